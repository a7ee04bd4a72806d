// System calls found at run time, with the fallbacks of older systems.
//
// The SDK declares the calls of later systems only for programs that
// require them; their prototypes are wanted here for the pointers' types
// alone (decltype imports nothing).
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include "install/system_calls.h"

namespace {

// Each looked up once, at its first use. Plain variables, not function
// statics: their guarded initialisation would bring in runtime code that
// imports calls of later systems.
struct LateCalls {
    bool found;
    FileSizeExCall fileSizeEx;
    LATE_CALL(MoveFileExA) moveFileEx;
    LATE_CALL(GetAncestor) ancestor;
    LATE_CALL(MonitorFromWindow) monitorFromWindow;
    LATE_CALL(GetMonitorInfoA) monitorInfo;
    LATE_CALL(GetLongPathNameA) longPathName;
    LATE_CALL(GetFinalPathNameByHandleA) finalPathName;
};
LateCalls lateCalls = {false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const LateCalls& Calls()
{
    if (!lateCalls.found) {
        HMODULE kernel = FindLoadedSystemDll("kernel32.dll");
        HMODULE user = FindLoadedSystemDll("user32.dll");
        lateCalls.fileSizeEx = FindFileSizeExCall();
        lateCalls.moveFileEx = FIND_LATE_CALL(kernel, MoveFileExA);
        lateCalls.ancestor = FIND_LATE_CALL(user, GetAncestor);
        lateCalls.monitorFromWindow = FIND_LATE_CALL(user, MonitorFromWindow);
        lateCalls.monitorInfo = FIND_LATE_CALL(user, GetMonitorInfoA);
        lateCalls.longPathName = FIND_LATE_CALL(kernel, GetLongPathNameA);
        lateCalls.finalPathName = FIND_LATE_CALL(kernel, GetFinalPathNameByHandleA);
        lateCalls.found = true;
    }
    return lateCalls;
}

}  // namespace

FileSizeExCall FindFileSizeExCall()
{
    return FIND_LATE_CALL(FindLoadedSystemDll("kernel32.dll"), GetFileSizeEx);
}

bool ReadFileSizeWith(FileSizeExCall call, HANDLE file, unsigned long long* size)
{
    if (call != nullptr) {
        LARGE_INTEGER value;
        if (!call(file, &value)) {
            return false;
        }
        *size = static_cast<unsigned long long>(value.QuadPart);
        return true;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // A low part of all ones is also a real size; only the error says.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return false;
    }
    *size = (static_cast<unsigned long long>(high) << 32) | low;
    return true;
}

bool ReadFileSize(HANDLE file, unsigned long long* size)
{
    return ReadFileSizeWith(Calls().fileSizeEx, file, size);
}

BOOL MoveFileReplacing(const char* from, const char* to)
{
    LATE_CALL(MoveFileExA) call = Calls().moveFileEx;
    if (call != nullptr) {
        if (call(from, to, MOVEFILE_REPLACE_EXISTING)) {
            return TRUE;
        }
        // 9x exports the name as a stub that does nothing.
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
            return FALSE;
        }
    }
    if (GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(to)) {
        return FALSE;
    }
    return MoveFileA(from, to);
}

HWND FindRootOwner(HWND window)
{
    LATE_CALL(GetAncestor) call = Calls().ancestor;
    if (call != nullptr) {
        return call(window, GA_ROOTOWNER);
    }
    if (window == nullptr) {
        return nullptr;
    }
    // GetParent gives a child's parent and a popup's owner.
    for (HWND up = GetParent(window); up != nullptr; up = GetParent(up)) {
        window = up;
    }
    return window;
}

void FindWorkArea(HWND window, RECT* area)
{
    const LateCalls& calls = Calls();
    if (calls.monitorFromWindow != nullptr && calls.monitorInfo != nullptr) {
        MONITORINFO info;
        info.cbSize = sizeof(info);
        HMONITOR monitor = calls.monitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (monitor != nullptr && calls.monitorInfo(monitor, &info)) {
            *area = info.rcWork;
            return;
        }
    }
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, area, 0)) {
        area->left = 0;
        area->top = 0;
        area->right = GetSystemMetrics(SM_CXSCREEN);
        area->bottom = GetSystemMetrics(SM_CYSCREEN);
    }
}

DWORD FindLongPathName(const char* path, char* longPath, DWORD capacity)
{
    LATE_CALL(GetLongPathNameA) call = Calls().longPathName;
    if (call == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return call(path, longPath, capacity);
}

DWORD FindFinalPathName(HANDLE file, char* path, DWORD capacity)
{
    LATE_CALL(GetFinalPathNameByHandleA) call = Calls().finalPathName;
    if (call == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS: "\\\\?\\X:\\..." by long names.
    return call(file, path, capacity, 0);
}
