// The room on a drive: free bytes and size from GetDiskFreeSpaceExA, the
// cluster size from GetDiskFreeSpaceA. A drive root is ASCII, and the A
// forms work on every system (9x has no wide ones).
#include "install/drive_space.h"

#include <windows.h>

bool QueryDriveRoom(char letter, DriveRoom* room)
{
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        SetLastError(ERROR_INVALID_DRIVE);
        return false;
    }
    char root[4] = {letter, ':', '\\', '\0'};
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    if (!GetDiskFreeSpaceExA(root, &available, &total, nullptr)) {
        return false;
    }
    room->free = available.QuadPart;
    room->total = total.QuadPart;
    // The older call's free cluster count stops at 2 GB on large drives;
    // only its cluster size is taken.
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    room->cluster = GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)
                        ? sectorsPerCluster * bytesPerSector
                        : 0;
    return true;
}
