// One installation per drive. A drive is known by its volume where the
// system can name it: on Windows two letters (or a letter and a folder
// mount) of one volume reach one TolvoUsb folder, and they share one lock.
// Wine names each drive letter its own volume ("Volume{...00004d}" for M:,
// whatever folder the letter is linked to), so under Wine the lock is one
// per letter.
#include "shell/drive_lock.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "shell/install_log.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

// Held, never closed before the process ends: the system releases it also
// when the process ends abnormally, so a crashed run never blocks the next.
HANDLE driveLock = nullptr;
char driveLockLetter = 0;

// A name with a namespace prefix is refused by systems without namespaces
// (9x, NT 4): there the plain name is the whole machine's.
HANDLE CreateLockMutex(const char* name, DWORD* error)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    *error = GetLastError();
    if (mutex == nullptr && *error != ERROR_ACCESS_DENIED) {
        mutex = CreateMutexA(nullptr, FALSE, name + strlen(kDriveLockNamespace));
        *error = GetLastError();
    }
    return mutex;
}

}  // namespace

bool ClaimDriveLock(char letter)
{
    if (driveLock != nullptr && driveLockLetter == letter) {
        return true;
    }
    wchar_t volume[MAX_PATH];
    char name[MAX_PATH];
    if (!FormatDriveLockName(letter, FindDriveVolumeName(letter, volume, MAX_PATH) ? volume : nullptr,
                             name, sizeof(name))) {
        return true;   // no drive letter, no drive to share: creating the folder fails and says so
    }
    if (driveLock != nullptr) {
        CloseHandle(driveLock);
        driveLock = nullptr;
        driveLockLetter = 0;
    }
    DWORD error = 0;
    HANDLE mutex = CreateLockMutex(name, &error);
    bool claimed = HoldCreatedMutex(mutex, error, &driveLock);
    if (driveLock != nullptr) {
        driveLockLetter = letter;
    }
    return claimed;
}

bool ClaimWizardDriveLock(HWND dialog)
{
    SetInstallLogDrive(installer.installPath[0]);
    if (ClaimDriveLock(installer.installPath[0])) {
        return true;
    }
    LogInstallEvent("drive %c: is being installed by another installer", installer.installPath[0]);
    static const char format[] =
        "Drive %c: is being installed by another installer. Please wait until it has finished and "
        "try again.";
    // The letter takes the place of its two-character conversion.
    char english[sizeof(format)];
    snprintf(english, sizeof(english), format, installer.installPath[0]);
    ShowInstallMessage("另一个安装程序正在向此驱动器安装。请等它完成后再试。", english, MB_OK,
                       dialog);
    return false;
}
