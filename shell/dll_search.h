// Where the installer takes its DLLs from. An installer runs from wherever
// it was saved (a Downloads folder, a shared USB drive), and Windows looks
// for a DLL that is not one of its KnownDLLs in the program's own folder
// first: a file there with a system name would run inside the installer.
// So the import table names KnownDLLs only, the search is narrowed to the
// system folder before anything else runs, and every other system DLL is
// loaded from the system folder at run time.
#ifndef TOLVO_DLL_SEARCH_H
#define TOLVO_DLL_SEARCH_H

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <cstddef>

// First thing in the process: later searches by name (ours and those of the
// system's own DLLs) look in the system folder only, where the system allows
// it, and never in the current directory.
void HardenDllSearch();

// `systemFolder` joined with `name` into `path` (`size` bytes), with one
// backslash between them. 0 when the folder is empty or the result would
// not fit; `path` then holds the empty string.
int BuildSystemDllPath(const char* systemFolder, const char* name, char* path, size_t size);

// The system's copy of DLL `name`, loaded for the rest of the process, or
// null. Its own dependencies are looked for in the system folder too.
HMODULE LoadSystemDll(const char* name);

// The same by the full path from GetSystemDirectory, for systems without
// the narrow search (before Windows 8 without update KB2533623).
HMODULE LoadSystemDllByPath(const char* name);

// Routine `procName` of the system's DLL `dllName`, or null.
FARPROC FindSystemProc(const char* dllName, const char* procName);

// The calls into comctl32 (no KnownDLL) and comdlg32 (a KnownDLL that
// imports comctl32, so loading it with the program would load comctl32 by
// the unsafe search). Each returns FALSE, as the platform call does on
// failure, when the DLL or the routine cannot be found.
BOOL CallInitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
BOOL CallGetOpenFileName(OPENFILENAMEA* chooser);

#endif
