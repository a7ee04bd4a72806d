// One installation per drive: a named mutex per target volume, so that
// unattended runs to different drives go on side by side and two runs to
// one drive do not write it at once.
#ifndef TOLVO_DRIVE_LOCK_H
#define TOLVO_DRIVE_LOCK_H

#include <windows.h>
#include <cstddef>

// Global: an installer in another user's session writes the same drive.
const char kDriveLockNamespace[] = "Global\\";

// The lock's name: "Global\TolvoUsbSetup.Drive." and then the volume: its
// GUID path without the "\\?\" in front and the "\" behind
// ("Volume{...}"), or the capital drive letter when `volumeName` is null or
// empty. Every character of the volume part that is not a letter, digit,
// '{', '}', '-' or '.' becomes '_', so the name holds no backslash beyond
// its prefix. False when `letter` is no drive letter or the name does not
// fit `capacity`. Touches no system state.
bool FormatDriveLockName(char letter, const wchar_t* volumeName, char* name, size_t capacity);

// The volume GUID path of the drive's root ("\\?\Volume{...}\"), where the
// system has GetVolumeNameForVolumeMountPointW and knows the drive; false
// otherwise (no such call before Windows 2000, a substituted or network
// drive, an unmapped letter).
bool FindDriveVolumeName(char letter, wchar_t* volumeName, DWORD capacity);

// Takes the drive's lock and holds it until the process ends or claims
// another drive (a lock this process took for another drive is let go
// first). True when this process holds it now, when `letter` is no drive
// letter (no drive to share), or when the system cannot make the mutex for
// a reason other than access (the run goes on as without locks); false when
// another installer holds it.
bool ClaimDriveLock(char letter);

// Lets go of the drive's lock, if this process holds one.
void ReleaseDriveLock();

// The wizard's final step: the lock of the drive in installPath, or a
// message that another installer is installing to that drive.
bool ClaimWizardDriveLock(HWND dialog);
// The message that another installer is installing to the drive of
// installPath, in the log and over `dialog`.
void ShowDriveBusy(HWND dialog);

#endif
