// Every system call that the program binds at run time instead of importing
// it: the calls that Windows 98 SE or NT 4 lacks, each with a fallback that
// works there, and the calls of DLLs that must not load with the program.
// So the program loads on every system of the 9x and NT families.
#ifndef TOLVO_SYSTEM_CALLS_H
#define TOLVO_SYSTEM_CALLS_H

#include <windows.h>

// The whole list, with the oldest system of each family that has the call
// (No9x, NoNt: none). Binding a call that is not listed fails to compile,
// and the import test checks that no listed call is imported.
// X(dll, call, oldest 9x, oldest NT)
#define TOLVO_LATE_BOUND_CALLS(X)                                   \
    X("kernel32.dll", GetFileSizeEx, No9x, Nt50)                    \
    X("kernel32.dll", MoveFileExA, No9x, Nt31)                      \
    X("user32.dll", GetAncestor, Win98, Nt40Sp4)                    \
    X("user32.dll", MonitorFromWindow, Win98, Nt50)                 \
    X("user32.dll", GetMonitorInfoA, Win98, Nt50)                   \
    X("kernel32.dll", GetLongPathNameA, Win98, Nt50)                \
    X("kernel32.dll", GetFinalPathNameByHandleA, No9x, Nt60)        \
    X("kernel32.dll", GetVolumeNameForVolumeMountPointW, No9x, Nt50) \
    X("kernel32.dll", SetDllDirectoryA, No9x, Nt50)                 \
    X("kernel32.dll", SetDefaultDllDirectories, No9x, Nt50)         \
    X("comctl32.dll", InitCommonControlsEx, Win95, Nt40)            \
    X("comdlg32.dll", GetOpenFileNameA, Win95, Nt31)

namespace late_bound {

#define TOLVO_LATE_BOUND_NAME(dll, call, nineX, nt) #call,
constexpr const char* kNames[] = {TOLVO_LATE_BOUND_CALLS(TOLVO_LATE_BOUND_NAME)};
#undef TOLVO_LATE_BOUND_NAME

constexpr bool SameName(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row of `name` in the list, -1 when the list lacks it.
constexpr int RowOf(const char* name)
{
    for (int i = 0; i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
        if (SameName(kNames[i], name)) {
            return i;
        }
    }
    return -1;
}

// Routine `name` of `module` (null: null) as a generic pointer. Inline, so
// that a test's helper built from one of the program's files binds alike.
inline FARPROC FindProc(HMODULE module, const char* name)
{
    return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

// GetProcAddress gives a generic pointer; the routine's real type is the
// one the SDK declares for it.
template <typename Call, int row>
Call Bind(HMODULE module, const char* name)
{
    static_assert(row >= 0, "a late-bound call missing from TOLVO_LATE_BOUND_CALLS");
    return reinterpret_cast<Call>(reinterpret_cast<void*>(FindProc(module, name)));
}

}  // namespace late_bound

// The pointer type of late-bound call `Name`: the SDK's own prototype, so a
// call through it with the wrong arguments fails to compile. Naming the
// call in decltype imports nothing.
#define LATE_CALL(Name) decltype(&::Name)
// Call `Name` of `module`, or null where the module or the call is missing.
#define FIND_LATE_CALL(module, Name) \
    (late_bound::Bind<LATE_CALL(Name), late_bound::RowOf(#Name)>((module), #Name))

// A system DLL that every process of the program has loaded (kernel32,
// user32: both imported), found without loading anything.
inline HMODULE FindLoadedSystemDll(const char* name)
{
    return GetModuleHandleA(name);
}

// GetFileSizeEx (Windows 2000 and later), null where the system has none.
typedef LATE_CALL(GetFileSizeEx) FileSizeExCall;
FileSizeExCall FindFileSizeExCall();

// The size of an open file through `call`, or through GetFileSize when
// `call` is null; false when the system cannot tell it.
bool ReadFileSizeWith(FileSizeExCall call, HANDLE file, unsigned long long* size);
// The same through the system's own GetFileSizeEx where it has one.
bool ReadFileSize(HANDLE file, unsigned long long* size);

// MoveFileExA with MOVEFILE_REPLACE_EXISTING where the system has it (the
// NT family); on 9x, which has only MoveFileA, the old file is deleted first.
BOOL MoveFileReplacing(const char* from, const char* to);

// The root of a window's chain of parents and owners: GetAncestor with
// GA_ROOTOWNER where the system has it (98, NT 4 with its later service
// packs), otherwise the same chain walked with GetParent.
HWND FindRootOwner(HWND window);

// The work area (the screen less the taskbar and docked bars) of the
// monitor that holds most of `window`, where the system knows monitors (98,
// 2000 and later); otherwise the primary one's, or the whole screen.
void FindWorkArea(HWND window, RECT* area);

// GetLongPathNameA (98, 2000 and later): 0 where the system has none.
DWORD FindLongPathName(const char* path, char* longPath, DWORD capacity);

// GetFinalPathNameByHandleA (Vista and later): the path of the file an open
// handle holds, by its long names; 0 where the system has none.
DWORD FindFinalPathName(HANDLE file, char* path, DWORD capacity);

#endif
