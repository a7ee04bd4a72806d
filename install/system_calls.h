// System calls that Windows 98 SE or NT 4 lacks, found at run time with a
// fallback that works there, so that the program loads on every system of
// the 9x and NT families.
#ifndef TOLVO_SYSTEM_CALLS_H
#define TOLVO_SYSTEM_CALLS_H

#include <windows.h>

// GetFileSizeEx (Windows 2000 and later), null where the system has none.
typedef BOOL(WINAPI* FileSizeExCall)(HANDLE, PLARGE_INTEGER);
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

// GetLongPathNameA (98, 2000 and later): 0 where the system has none.
DWORD FindLongPathName(const char* path, char* longPath, DWORD capacity);

// GetFinalPathNameByHandleA (Vista and later): the path of the file an open
// handle holds, by its long names; 0 where the system has none.
DWORD FindFinalPathName(HANDLE file, char* path, DWORD capacity);

#endif
