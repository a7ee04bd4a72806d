// The facts of the drive a run installs to, in the log before its first change.
#include "shell/install_log.h"

#include <windows.h>
#include <cstring>

#include "install/drive_space.h"

void LogDriveFacts(char letter)
{
    // A drive root is ASCII: the A forms work on every system (9x has no
    // wide ones).
    char root[4] = {letter, ':', '\\', '\0'};
    DWORD serial = 0;
    char fileSystemText[MAX_PATH + 1] = "?";
    if (!GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, fileSystemText, MAX_PATH + 1)) {
        strcpy(fileSystemText, "?");
        LogInstallFailure(GetLastError(), "drive %c: file system unknown", letter);
    }
    DriveRoom room;
    if (QueryDriveRoom(letter, &room)) {
        LogInstallEvent("drive %c:\\ file system %s, serial %04lX-%04lX, free %I64u bytes of %I64u", letter,
                        fileSystemText, static_cast<unsigned long>(HIWORD(serial)),
                        static_cast<unsigned long>(LOWORD(serial)), room.free, room.total);
    } else {
        LogInstallFailure(GetLastError(), "drive %c:\\ file system %s, free space unknown", letter, fileSystemText);
    }
}
