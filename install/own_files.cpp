// The test of a file's bytes against what this installer writes.
#include "install/own_files.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <cstdio>
#include <cstring>

#include "install/file_names.h"
#include "install/install.h"
#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "shell/installer_state.h"

namespace {

// Read in pieces of this many bytes.
const DWORD kComparePieceBytes = 64 * 1024;
// A link file is a few hundred bytes; a larger file is none of ours.
const DWORD kLargestLinkBytes = 64 * 1024;

// The file's size; false when it cannot be opened (GetLastError).
HANDLE OpenToCompare(const char* path, unsigned long long* size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD high = 0;
    DWORD low = file != INVALID_HANDLE_VALUE ? GetFileSize(file, &high) : INVALID_FILE_SIZE;
    if (file != INVALID_HANDLE_VALUE && low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    *size = (static_cast<unsigned long long>(high) << 32) | low;
    return file;
}

// The whole file, when it is at most `capacity` bytes: its size, or -1
// (GetLastError) when it cannot be read, -2 when it is larger.
long ReadSmallFile(const char* path, unsigned char* bytes, DWORD capacity)
{
    unsigned long long size = 0;
    HANDLE file = OpenToCompare(path, &size);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD read = 0;
    long result = size > capacity ? -2
                  : ReadFile(file, bytes, static_cast<DWORD>(size), &read, nullptr) && read == size
                      ? static_cast<long>(size)
                      : -1;
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return result;
}

// Whether `file` (`size` bytes) holds, at every offset, `edited`'s byte or
// `row`'s, and is no longer than the longer of them.
bool IsMixOf(const unsigned char* file, unsigned long size, const unsigned char* edited, size_t editedLength,
             const unsigned char* row, unsigned long length)
{
    if (size > editedLength && size > length) {
        return false;
    }
    for (unsigned long i = 0; i < size; ++i) {
        bool fromEdit = i < editedLength && file[i] == edited[i];
        bool fromRow = i < length && file[i] == row[i];
        if (!fromEdit && !fromRow) {
            return false;
        }
    }
    return true;
}

// Whether the path a link gives is `folder`'s `name` on any drive letter.
bool IsSuiteTarget(const char* target, const char* folder, const char* name)
{
    char expected[MAX_PATH];
    int length = snprintf(expected, sizeof(expected), "%s\\%s", folder, name);
    return length > 0 && length < MAX_PATH && target[0] != '\0' && SameFileName(target + 1, expected + 1);
}

// Loads the link and reads its target and description.
bool LoadShortcut(const char* path, char* target, char* description)
{
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) <= 0) {
        return false;
    }
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    IPersistFile* file = nullptr;
    bool loaded = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
                  SUCCEEDED(file->Load(wide, STGM_READ));
    if (file != nullptr) {
        file->Release();
    }
    // The raw path: nothing is resolved, nothing searched for.
    loaded = loaded && SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
             SUCCEEDED(link->GetDescription(description, MAX_PATH));
    link->Release();
    return loaded;
}

}  // namespace

OwnBytes CompareFileWithBytes(const char* path, const unsigned char* bytes, unsigned long length)
{
    unsigned long long size = 0;
    HANDLE file = OpenToCompare(path, &size);
    if (file == INVALID_HANDLE_VALUE) {
        return OwnBytesUnknown;
    }
    if (size > length) {
        CloseHandle(file);
        return OwnBytesOther;
    }
    unsigned char piece[kComparePieceBytes];
    OwnBytes result = size == length ? OwnBytesWhole : OwnBytesStart;
    for (unsigned long long done = 0; done < size && result != OwnBytesOther;) {
        DWORD want = size - done < kComparePieceBytes ? static_cast<DWORD>(size - done) : kComparePieceBytes;
        DWORD read = 0;
        if (!ReadFile(file, piece, want, &read, nullptr) || read != want) {
            result = OwnBytesUnknown;
            break;
        }
        if (memcmp(piece, bytes + done, want) != 0) {
            result = OwnBytesOther;
        }
        done += want;
    }
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return result;
}

OwnBytes CompareSettingsBytes(const unsigned char* file, unsigned long size, const unsigned char* row,
                              unsigned long length)
{
    if (size == length && memcmp(file, row, size) == 0) {
        return OwnBytesWhole;
    }
    if (size <= length && memcmp(file, row, size) == 0) {
        return OwnBytesStart;
    }
    size_t capacity = length + kSettingsEditSlack;
    char* edited = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, capacity));
    OwnBytes result = OwnBytesOther;
    for (int display = 0; edited != nullptr && display < 2 && result == OwnBytesOther; ++display) {
        for (int language = 0; language < 3 && result == OwnBytesOther; ++language) {
            size_t editedLength = EditSettingsText(reinterpret_cast<const char*>(row), length,
                                                   static_cast<char>('0' + display), language, edited, capacity);
            const unsigned char* text = reinterpret_cast<const unsigned char*>(edited);
            if (editedLength == size && memcmp(file, text, size) == 0) {
                result = OwnBytesWhole;
            } else if (editedLength != 0 && IsMixOf(file, size, text, editedLength, row, length)) {
                result = OwnBytesStart;
            }
        }
    }
    if (edited != nullptr) {
        HeapFree(GetProcessHeap(), 0, edited);
    }
    return result;
}

OwnBytes CompareShortcut(const char* path, const char* installFolder, const LinkFile& link)
{
    unsigned long long size = 0;
    HANDLE file = OpenToCompare(path, &size);
    if (file == INVALID_HANDLE_VALUE) {
        return OwnBytesUnknown;
    }
    CloseHandle(file);
    if (size == 0) {
        return OwnBytesStart;
    }
    if (size > kLargestLinkBytes) {
        return OwnBytesOther;
    }
    char target[MAX_PATH] = "";
    char description[MAX_PATH] = "";
    HRESULT com = CoInitialize(nullptr);
    bool loaded = SUCCEEDED(com) && LoadShortcut(path, target, description);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return loaded && IsSuiteTarget(target, installFolder, link.target) && strcmp(description, link.description) == 0
               ? OwnBytesWhole
               : OwnBytesOther;
}

SuiteOwnFiles::~SuiteOwnFiles()
{
    if (owned_) {
        HeapFree(GetProcessHeap(), 0, buffer_);
    }
}

OwnBytes SuiteOwnFiles::CompareRow(const char* path, unsigned resourceId)
{
    if (buffer_ == nullptr) {
        buffer_ = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, kPayloadBufferBytes));
        owned_ = buffer_ != nullptr;
    }
    unsigned long length = kPayloadBufferBytes;
    if (buffer_ == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return OwnBytesUnknown;
    }
    // A row this build cannot inflate writes nothing.
    if (InflatePayload(resourceId, buffer_, &length) != PayloadInflated) {
        return OwnBytesOther;
    }
    if (resourceId != kSettingsResource) {
        return CompareFileWithBytes(path, buffer_, length);
    }
    // The settings file is small: it and the row's edits fit behind the row.
    unsigned char* file = buffer_ + length;
    long size = ReadSmallFile(path, file, static_cast<DWORD>(length + kSettingsEditSlack));
    if (size == -1) {
        return OwnBytesUnknown;
    }
    return size < 0 ? OwnBytesOther : CompareSettingsBytes(file, static_cast<unsigned long>(size), buffer_, length);
}

OwnBytes SuiteOwnFiles::Compare(const char* path)
{
    char own[MAX_PATH];
    for (int i = 0; i < kPayloadRows; ++i) {
        if (FormatRowPath(own, payloadCatalogue[i]) && SameFileName(own, path)) {
            return CompareRow(path, payloadCatalogue[i].resourceId);
        }
    }
    for (const LinkFile& link : kLinks) {
        if (FormatLinkPath(own, link) && SameFileName(own, path)) {
            return CompareShortcut(path, installer.installPath, link);
        }
    }
    return OwnBytesOther;
}
