// System calls found at run time, with the fallbacks of older systems.
#include "install/system_calls.h"

namespace {

// GetProcAddress gives a generic pointer; the routine's real type is known.
template <typename Call>
Call FindSystemCall(const char* module, const char* name)
{
    HMODULE handle = GetModuleHandleA(module);
    if (handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

typedef BOOL(WINAPI* MoveFileExCall)(LPCSTR, LPCSTR, DWORD);
typedef HWND(WINAPI* AncestorCall)(HWND, UINT);
typedef DWORD(WINAPI* LongPathNameCall)(LPCSTR, LPSTR, DWORD);
typedef DWORD(WINAPI* FinalPathNameCall)(HANDLE, LPSTR, DWORD, DWORD);

// Each looked up once, at its first use. Plain variables, not function
// statics: their guarded initialisation would bring in runtime code that
// imports calls of later systems.
struct LateCalls {
    bool found;
    FileSizeExCall fileSizeEx;
    MoveFileExCall moveFileEx;
    AncestorCall ancestor;
    LongPathNameCall longPathName;
    FinalPathNameCall finalPathName;
};
LateCalls lateCalls = {false, nullptr, nullptr, nullptr, nullptr, nullptr};

const LateCalls& Calls()
{
    if (!lateCalls.found) {
        lateCalls.fileSizeEx = FindFileSizeExCall();
        lateCalls.moveFileEx = FindSystemCall<MoveFileExCall>("kernel32.dll", "MoveFileExA");
        lateCalls.ancestor = FindSystemCall<AncestorCall>("user32.dll", "GetAncestor");
        lateCalls.longPathName = FindSystemCall<LongPathNameCall>("kernel32.dll", "GetLongPathNameA");
        lateCalls.finalPathName = FindSystemCall<FinalPathNameCall>("kernel32.dll", "GetFinalPathNameByHandleA");
        lateCalls.found = true;
    }
    return lateCalls;
}

}  // namespace

FileSizeExCall FindFileSizeExCall()
{
    return FindSystemCall<FileSizeExCall>("kernel32.dll", "GetFileSizeEx");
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
    MoveFileExCall call = Calls().moveFileEx;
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
    AncestorCall call = Calls().ancestor;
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

DWORD FindLongPathName(const char* path, char* longPath, DWORD capacity)
{
    LongPathNameCall call = Calls().longPathName;
    if (call == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return call(path, longPath, capacity);
}

DWORD FindFinalPathName(HANDLE file, char* path, DWORD capacity)
{
    FinalPathNameCall call = Calls().finalPathName;
    if (call == nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS: "\\\\?\\X:\\..." by long names.
    return call(file, path, capacity, 0);
}
