// The name of a drive's install lock. Apart from the rest of the lock so
// that a test's helper program names a lock as the installer does.
#include "shell/drive_lock.h"

#include <windows.h>
#include <cstdio>
#include <cwchar>

#include "install/system_calls.h"

namespace {

const char kLockPrefix[] = "TolvoUsbSetup.Drive.";

bool IsNameCharacter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
           c == L'{' || c == L'}' || c == L'-' || c == L'.';
}

}  // namespace

bool FormatDriveLockName(char letter, const wchar_t* volumeName, char* name, size_t capacity)
{
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        return false;
    }
    int length = snprintf(name, capacity, "%s%s", kDriveLockNamespace, kLockPrefix);
    if (length < 0 || static_cast<size_t>(length) >= capacity) {
        return false;
    }
    size_t at = static_cast<size_t>(length);
    const wchar_t* start = volumeName;
    size_t count = volumeName != nullptr ? wcslen(volumeName) : 0;
    if (count >= 4 && wcsncmp(start, L"\\\\?\\", 4) == 0) {
        start += 4;
        count -= 4;
    }
    if (count > 0 && start[count - 1] == L'\\') {
        --count;
    }
    if (count == 0) {
        if (at + 1 >= capacity) {
            return false;
        }
        name[at++] = letter;
    }
    for (size_t i = 0; i < count; ++i, ++at) {
        if (at + 1 >= capacity) {
            return false;
        }
        name[at] = IsNameCharacter(start[i]) ? static_cast<char>(start[i]) : '_';
    }
    name[at] = '\0';
    return true;
}

bool FindDriveVolumeName(char letter, wchar_t* volumeName, DWORD capacity)
{
    // Null where the system has no such call: the program must still start there.
    LATE_CALL(GetVolumeNameForVolumeMountPointW) call =
        FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), GetVolumeNameForVolumeMountPointW);
    if (call == nullptr || capacity == 0) {
        return false;
    }
    wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    volumeName[0] = L'\0';
    return call(root, volumeName, capacity) && volumeName[0] != L'\0';
}

