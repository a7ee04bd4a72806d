// One installation per drive. A drive is known by its volume where the
// system can name it: on Windows two letters of one volume reach one
// TolvoUsb folder, and they share one lock.
// Wine names each drive letter its own volume ("Volume{...00004d}" for M:,
// whatever folder the letter is linked to), so under Wine the lock is one
// per letter.
#include "shell/drive_lock.h"

#include <windows.h>
#include <cstdio>

#include "shell/install_log.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

// Held until the process ends, another drive is claimed or the wizard goes
// back to a page: the system releases it also when the process ends
// abnormally, so a crashed run never blocks the next.
HANDLE driveLock = nullptr;
char driveLockLetter = 0;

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
    ReleaseDriveLock();
    DWORD error = 0;
    HANDLE mutex = CreateNamedMutex(name, &error);
    bool claimed = HoldCreatedMutex(mutex, error, &driveLock);
    if (driveLock != nullptr) {
        driveLockLetter = letter;
    }
    return claimed;
}

void ReleaseDriveLock()
{
    if (driveLock != nullptr) {
        CloseHandle(driveLock);
        driveLock = nullptr;
        driveLockLetter = 0;
    }
}

bool ClaimWizardDriveLock(HWND dialog)
{
    SetInstallLogDrive(installer.installPath[0]);
    if (ClaimDriveLock(installer.installPath[0])) {
        return true;
    }
    ShowDriveBusy(dialog);
    return false;
}

void ShowDriveBusy(HWND dialog)
{
    LogInstallEvent("drive %c: is being installed by another installer", installer.installPath[0]);
    static const char format[] =
        "Drive %c: is being installed by another installer. Please wait until it has finished and "
        "try again.";
    // The letter takes the place of its two-character conversion.
    char english[sizeof(format)];
    snprintf(english, sizeof(english), format, installer.installPath[0]);
    ShowInstallMessage("另一个安装程序正在向此驱动器安装。请等它完成后再试。", english, MB_OK,
                       dialog);
}
