// Start-up hardening of the DLL search and the run-time loading of the
// system DLLs that the import table must not name.
#include "shell/dll_search.h"

#include <cstring>

#include "install/system_calls.h"

// Measured under Wine's load trace: uxtheme delay-loads msimg32 by bare name
// when the wizard first paints. The others are the ones that the system's
// shell, theme, security and common-dialog DLLs are known to load that way
// on Windows before 8 (each loaded only where it exists).
const char* const kPreloadedDlls[] = {
    "uxtheme.dll", "dwmapi.dll",  "msimg32.dll",   "version.dll", "userenv.dll",
    "setupapi.dll", "apphelp.dll", "propsys.dll",  "cryptbase.dll", "oleacc.dll",
    "profapi.dll", "comres.dll",  "clbcatq.dll",  "ntmarta.dll",  nullptr,
};

void NarrowDllSearch(BOOL(WINAPI* setDefaultDirectories)(DWORD))
{
    if (setDefaultDirectories != nullptr) {
        setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Present from XP SP1: the empty string takes the current directory out
    // of the search, which the folder chooser moves onto the USB drive.
    LATE_CALL(SetDllDirectoryA) setDllDirectory =
        FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), SetDllDirectoryA);
    if (setDllDirectory != nullptr) {
        setDllDirectory("");
    }
    // A DLL that is not there is simply not loaded; the loader's own error
    // box for a damaged one must not appear either.
    UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (int i = 0; kPreloadedDlls[i] != nullptr; ++i) {
        LoadSystemDllByPath(kPreloadedDlls[i]);
    }
    SetErrorMode(previousMode);
}

void HardenDllSearch()
{
    // Present from Windows 8, and on Vista and 7 with update KB2533623.
    NarrowDllSearch(FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), SetDefaultDllDirectories));
}

int BuildSystemDllPath(const char* systemFolder, const char* name, char* path, size_t size)
{
    if (size > 0) {
        path[0] = '\0';
    }
    size_t folderLength = strlen(systemFolder);
    if (folderLength == 0) {
        return 0;
    }
    bool needsBackslash = systemFolder[folderLength - 1] != '\\';
    size_t length = folderLength + (needsBackslash ? 1 : 0) + strlen(name);
    if (length >= size) {
        return 0;
    }
    strcpy(path, systemFolder);
    if (needsBackslash) {
        strcat(path, "\\");
    }
    strcat(path, name);
    return 1;
}

HMODULE LoadSystemDllByPath(const char* name)
{
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    if (length == 0 || length >= sizeof(folder)) {
        return nullptr;
    }
    char path[MAX_PATH];
    if (!BuildSystemDllPath(folder, name, path, sizeof(path))) {
        return nullptr;
    }
    // The altered order looks for the DLL's own dependencies beside it, in
    // the system folder, instead of in the program's folder.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemDll(const char* name)
{
    // Where the system has the narrow search, it also covers the DLL's own
    // dependencies.
    if (FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), SetDefaultDllDirectories) != nullptr) {
        return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return LoadSystemDllByPath(name);
}

FARPROC FindSystemProc(const char* dllName, const char* procName)
{
    // The DLL stays loaded for the rest of the process, as an imported one
    // would, so the routine found stays valid.
    return late_bound::FindProc(LoadSystemDll(dllName), procName);
}

BOOL CallInitCommonControlsEx(const INITCOMMONCONTROLSEX* controls)
{
    LATE_CALL(InitCommonControlsEx) init =
        FIND_LATE_CALL(LoadSystemDll("comctl32.dll"), InitCommonControlsEx);
    return init != nullptr ? init(controls) : FALSE;
}

BOOL CallGetOpenFileName(OPENFILENAMEA* chooser)
{
    LATE_CALL(GetOpenFileNameA) open = FIND_LATE_CALL(LoadSystemDll("comdlg32.dll"), GetOpenFileNameA);
    return open != nullptr ? open(chooser) : FALSE;
}
