// SCtrlSet1.bin, when it travels beside the installer, copied into the
// Windows folder once the suite has landed.
#include "install/install_run.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "install/file_identity.h"
#include "install/system_calls.h"
#include "install/transaction.h"
#include "shell/installer_state.h"

namespace {

// The copy goes to a name of its own beside the old file and replaces it
// only once it is whole; a copy that fails leaves the old file as it was.
// 0, or the system's code of the step that failed.
DWORD ReplaceControlSettings(const char* target, const wchar_t* sourceWide, const char* source)
{
    char temporary[MAX_PATH];
    int length = snprintf(temporary, sizeof(temporary), "%s.new", target);
    wchar_t temporaryWide[MAX_PATH];
    if (length < 0 || length >= MAX_PATH ||
        (sourceWide != nullptr && MultiByteToWideChar(CP_ACP, 0, temporary, -1, temporaryWide, MAX_PATH) <= 0)) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    DeleteNewFile(temporary);
    BOOL copied = sourceWide != nullptr ? CopyFileW(sourceWide, temporaryWide, FALSE)
                                        : CopyFileA(source, temporary, FALSE);
    if (!copied) {
        DWORD error = GetLastError();
        DeleteNewFile(temporary);
        return error;
    }
    // An old copy may be read-only or hidden; either bit refuses the rename.
    DWORD old = GetFileAttributesA(target);
    ClearProtectiveAttributes(target, 1, 1);
    if (!MoveFileReplacing(temporary, target)) {
        DWORD error = GetLastError();
        DeleteNewFile(temporary);
        if (old != INVALID_FILE_ATTRIBUTES) {
            ApplyFileAttributes(target, INVALID_FILE_ATTRIBUTES, old);
        }
        return error;
    }
    return 0;
}

// SCtrlSet1.bin beside the installer, opened to learn which file it is:
// by its UTF-16 name where the system has the wide calls, so a folder
// name outside the ANSI code page (a Chinese user name on an English
// Windows) still finds it. `source` gets the ANSI name (the log's), or the
// bare name when it does not fit.
HANDLE OpenControlSettingsSource(char* source, wchar_t* sourceWide, bool* wide)
{
    const wchar_t name[] = L"SCtrlSet1.bin";
    int sourceLength = snprintf(source, MAX_PATH, "%sSCtrlSet%c.bin", installer.installerFolder, '1');
    bool fits = sourceLength >= 0 && sourceLength < MAX_PATH;
    *wide = installer.installerFolderWide[0] != L'\0' &&
            wcslen(installer.installerFolderWide) + wcslen(name) < MAX_PATH;
    if (*wide) {
        wcscpy(sourceWide, installer.installerFolderWide);
        wcscat(sourceWide, name);
    }
    HANDLE file = *wide ? OpenForIdentityW(sourceWide) : fits ? OpenForIdentityA(source) : INVALID_HANDLE_VALUE;
    DWORD error = fits || *wide ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    if (!fits) {
        snprintf(source, MAX_PATH, "SCtrlSet%c.bin", '1');
    }
    SetLastError(error);
    return file;
}

}  // namespace

// SCtrlSet1.bin travels beside the installer when a distributor adds it.
// Best effort, and never at the cost of the file: nothing happens when the
// Windows folder is unknown (the name alone would land in the current
// folder) or when the installer runs from the Windows folder itself (the
// file would replace itself). The host is told what became of it.
void CopyControlSettings(InstallHost& host)
{
    char source[MAX_PATH];
    wchar_t sourceWide[MAX_PATH];
    bool wide = false;
    HANDLE sourceFile = OpenControlSettingsSource(source, sourceWide, &wide);
    if (sourceFile == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool none = IsAbsence(error);
        host.ControlSettingsDone(none ? ControlSettingsNone : ControlSettingsFailed, source, nullptr, error);
        return;
    }
    char target[MAX_PATH];
    int targetLength = snprintf(target, sizeof(target), "%sSCtrlSet%c.bin", installer.windowsFolder, '1');
    if (installer.windowsFolder[0] == '\0' || targetLength < 0 || targetLength >= MAX_PATH) {
        CloseHandle(sourceFile);
        host.ControlSettingsDone(ControlSettingsNoWindowsFolder, source, nullptr, 0);
        return;
    }
    HANDLE targetFile = OpenForIdentityA(target);
    bool same = targetFile != INVALID_HANDLE_VALUE && IsSameFile(sourceFile, targetFile);
    if (targetFile != INVALID_HANDLE_VALUE) {
        CloseHandle(targetFile);
    }
    CloseHandle(sourceFile);
    if (same) {
        host.ControlSettingsDone(ControlSettingsSameFile, source, target, 0);
        return;
    }
    DWORD error = ReplaceControlSettings(target, wide ? sourceWide : nullptr, source);
    host.ControlSettingsDone(error == 0 ? ControlSettingsCopied : ControlSettingsFailed, source, target, error);
}
