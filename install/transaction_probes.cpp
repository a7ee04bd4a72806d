// The transaction's probes: what stands at a path, the aside folder's
// names, a file read whole, and the dated name for untrusted state.
#include "install/transaction_probes.h"

#include <cstdio>
#include <cstring>

bool IsFile(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name that is not there counts as absent only while its drive is: a
// drive that is pulled out answers "path not found" for every name on it.
Presence LookUp(const char* path, DWORD* attributesFound)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributesFound != nullptr) {
        *attributesFound = attributes;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PresenceFolder : PresenceFile;
    }
    DWORD error = GetLastError();
    if (!IsAbsence(error)) {
        return PresenceUnknown;
    }
    char root[4] = {path[0], ':', '\\', '\0'};
    if (path[0] != '\0' && path[1] == ':' && GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_NOT_READY);
        return PresenceUnknown;
    }
    SetLastError(error);
    return PresenceNone;
}

bool FormatAsidePath(char* path, const SuiteTransaction& transaction, int index)
{
    int length = snprintf(path, MAX_PATH, "%s\\%03d", transaction.asideFolder, index);
    return length >= 0 && length < MAX_PATH;
}

long ReadWhole(HANDLE file, char* text, DWORD capacity)
{
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return -1;
    }
    if (high != 0 || size > capacity) {
        size = capacity;
    }
    DWORD done = 0;
    while (done < size) {
        DWORD read = 0;
        if (!ReadFile(file, text + done, size - done, &read, nullptr)) {
            return -1;
        }
        if (read == 0) {
            break;
        }
        done += read;
    }
    return static_cast<long>(done);
}

bool FolderHoldsAnything(const char* folder)
{
    char pattern[MAX_PATH];
    int length = snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    if (length < 0 || length >= MAX_PATH) {
        return true;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    bool anything = false;
    do {
        anything = strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0;
    } while (!anything && FindNextFileA(search, &found));
    FindClose(search);
    return anything;
}

bool FindKeptFolder(const SuiteTransaction& transaction, char* kept)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    for (int attempt = 1; FormatKeptFolder(kept, transaction.asideFolder, now, attempt); ++attempt) {
        if (LookUp(kept) == PresenceNone) {
            return true;
        }
    }
    return false;
}

void FailReplay(JournalReport* report, const char* path, DWORD error)
{
    report->replay = JournalReplayFailed;
    report->failedPath = path;
    report->failedError = error;
}

bool FormatInside(char* path, const char* folder, const char* name)
{
    int length = snprintf(path, MAX_PATH, "%s\\%s", folder, name);
    return length >= 0 && length < MAX_PATH;
}

Presence LookUpFile(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    Presence there = LookUp(path);
    if (there == PresenceFile && !GetFileAttributesExA(path, GetFileExInfoStandard, data)) {
        return PresenceUnknown;
    }
    return there;
}

bool IsAbsence(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
