// Where the installer takes its DLLs from. An installer runs from wherever
// it was saved (a Downloads folder, a shared USB drive), and Windows looks
// for a DLL that is not one of its KnownDLLs in the program's own folder
// first (with SafeDllSearchMode 0 in the current directory next): a file
// there with a system name would run inside the installer. So the import
// table names KnownDLLs only, and before anything else runs:
// - where SetDefaultDllDirectories exists (Windows 8, Vista and 7 with
//   update KB2533623), searches by name look in the system folder only;
// - where it is missing, SetDllDirectory("") (XP SP1 on) takes out the
//   current directory only: the program's folder is still searched first;
// - either way, the system DLLs that the system's own DLLs load later by
//   bare name (delay loads, the theme, the folder chooser) are loaded from
//   the system folder by full path, so that the later load finds them
//   loaded. Wine's delay loads ignore the default directories, so this
//   matters there too.
// The installer's own run-time loads go by full path or the narrow search.
#ifndef TOLVO_DLL_SEARCH_H
#define TOLVO_DLL_SEARCH_H

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <cstddef>

// First thing in the process, before any window: later searches by name
// (ours and those of the system's own DLLs) look in the system folder only
// where the system has SetDefaultDllDirectories, and leave out the current
// directory where it has SetDllDirectory; the system DLLs of kPreloadedDlls
// are loaded from the system folder.
void HardenDllSearch();

// The same with SetDefaultDllDirectories given (null: as on a system that
// lacks it).
void NarrowDllSearch(BOOL(WINAPI* setDefaultDirectories)(DWORD));

// System DLLs that system DLLs load by bare name after start-up, loaded by
// HardenDllSearch where the system folder has them; null-terminated.
extern const char* const kPreloadedDlls[];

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
