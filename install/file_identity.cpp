// Files known by their volume and index, and links found by them.
#include "install/file_identity.h"

#include <cstring>

#include "install/file_names.h"
#include "install/system_calls.h"

namespace {

// Folders open only with backup semantics. A system that knows neither
// flag (9x) may refuse them as a bad parameter: then the plain open.
HANDLE OpenWithFlagsA(const char* path, DWORD flags)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return file;
}

}  // namespace

HANDLE OpenForIdentityA(const char* path)
{
    return OpenWithFlagsA(path, FILE_FLAG_BACKUP_SEMANTICS);
}

HANDLE OpenForIdentityW(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return file;
}

HANDLE OpenLinkForIdentityA(const char* path)
{
    return OpenWithFlagsA(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

bool ReadFileIdentity(HANDLE file, FileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        return false;
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    identity->attributes = information.dwFileAttributes;
    identity->created = information.ftCreationTime;
    identity->written = information.ftLastWriteTime;
    identity->size = (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

bool ReadPathIdentity(const char* path, FileIdentity* identity)
{
    HANDLE file = OpenForIdentityA(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool read = ReadFileIdentity(file, identity);
    CloseHandle(file);
    return read;
}

bool IsSameIdentity(const FileIdentity& first, const FileIdentity& second)
{
    return first.volume == second.volume && first.indexHigh == second.indexHigh &&
           first.indexLow == second.indexLow;
}

bool IsSameFile(HANDLE first, HANDLE second)
{
    FileIdentity a;
    FileIdentity b;
    return ReadFileIdentity(first, &a) && ReadFileIdentity(second, &b) && IsSameIdentity(a, b);
}

bool IsOneFile(const FileIdentity& first, const FileIdentity& second)
{
    if (first.indexHigh != second.indexHigh || first.indexLow != second.indexLow) {
        return false;
    }
    return first.volume == second.volume ||
           (CompareFileTime(&first.created, &second.created) == 0 &&
            CompareFileTime(&first.written, &second.written) == 0 && first.size == second.size);
}

bool ReadDriveIdentity(char letter, FileIdentity* root)
{
    char path[4] = {letter, ':', '\\', '\0'};
    return ReadPathIdentity(path, root);
}

bool HasLinkBits(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// Whether the open handle holds a file of another name than the last part
// of `path`: Wine opens a link to a file as what it names, and the
// system's name of the handle is then that file's. The last part alone,
// as a folder that another letter reaches is named by that letter. False
// where the system cannot name a handle (before Vista).
bool IsNamedOtherwise(HANDLE file, const char* path)
{
    char held[MAX_PATH];
    DWORD length = FindFinalPathName(file, held, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const char* heldName = strrchr(held, '\\');
    const char* ownName = strrchr(path, '\\');
    heldName = heldName != nullptr ? heldName + 1 : held;
    ownName = ownName != nullptr ? ownName + 1 : path;
    // The root has no last part.
    if (*ownName == '\0' || *heldName == '\0') {
        return false;
    }
    return !SameFileName(heldName, ownName);
}

}  // namespace

bool IsLink(const char* path, DWORD attributes, const FileIdentity* folder)
{
    if (HasLinkBits(attributes)) {
        return true;
    }
    HANDLE file = OpenLinkForIdentityA(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FileIdentity own;
    bool link = ReadFileIdentity(file, &own) &&
                (HasLinkBits(own.attributes) || (folder != nullptr && own.volume != folder->volume) ||
                 IsNamedOtherwise(file, path));
    CloseHandle(file);
    return link;
}

namespace {

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

size_t PathRootLength(const char* path)
{
    size_t prefix = 0;
    if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
        prefix = 4;
    }
    const char* root = path + prefix;
    return IsLetter(root[0]) && root[1] == ':' && root[2] == '\\' ? prefix + 3 : 0;
}

char PathDriveLetter(const char* path)
{
    size_t root = PathRootLength(path);
    return root != 0 ? path[root - 3] : '\0';
}

bool CutToParent(char* path)
{
    size_t root = PathRootLength(path);
    size_t length = strlen(path);
    if (root == 0 || length <= root) {
        return false;
    }
    while (length > root && path[length - 1] == '\\') {
        --length;   // "X:\a\" is the folder "X:\a"
    }
    while (length > root && path[length - 1] != '\\') {
        --length;
    }
    while (length > root && path[length - 1] == '\\') {
        --length;
    }
    path[length] = '\0';
    return true;
}

void DropStreamName(char* path)
{
    size_t root = PathRootLength(path);
    if (root == 0) {
        return;
    }
    char* last = strrchr(path + root, '\\');
    char* colon = strchr(last != nullptr ? last : path + root, ':');
    if (colon != nullptr) {
        *colon = '\0';
    }
}
