// Payload resources and the file attribute helpers.
#include "install/payload.h"

#include <cstdio>
#include <libdeflate.h>

#include "shell/installer_state.h"

namespace {

const DWORD kProtectiveBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Builds the target path of a payload file into `path` (MAX_PATH). Refuses a
// path that would not fit rather than opening a truncated one.
bool FormatTargetPath(char* path, const char* fileName, const char* explicitPath)
{
    if (explicitPath == nullptr) {
        return fileName != nullptr && FormatInstallFilePath(path, fileName);
    }
    int written = snprintf(path, MAX_PATH, "%s", explicitPath);
    return written >= 0 && written < MAX_PATH;
}

}  // namespace

bool FormatInstallFilePath(char* path, const char* fileName)
{
    int written = snprintf(path, MAX_PATH, "%s\\%s", installer.installPath, fileName);
    return written >= 0 && written < MAX_PATH;
}

int InflateBuffer(unsigned char* dest, unsigned long* length,
                  const unsigned char* source, unsigned long sourceLength)
{
    if (source == nullptr || length == nullptr || (dest == nullptr && *length != 0)) {
        return kInflateStreamError;
    }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) {
        return kInflateMemError;
    }
    size_t inflated = 0;
    libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, source, sourceLength, dest, *length, &inflated);
    libdeflate_free_decompressor(decompressor);
    switch (result) {
    case LIBDEFLATE_SUCCESS:
        *length = inflated;
        return kInflateOk;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return kInflateBufError;
    default:
        // A bad header, corrupt data, a check-value mismatch and a stream
        // cut short all read as damaged data, as zlib's uncompress reports
        // a stream that ends while output room is left.
        return kInflateDataError;
    }
}

bool FindPayloadResource(unsigned id, const unsigned char** bytes, unsigned long* size)
{
    HRSRC found = FindResourceA(installer.instance, MAKEINTRESOURCEA(id & 0xFFFF), "TEXT");
    if (found == nullptr) {
        return false;
    }
    HGLOBAL loaded = LoadResource(installer.instance, found);
    if (loaded == nullptr) {
        return false;
    }
    *bytes = static_cast<const unsigned char*>(LockResource(loaded));
    *size = SizeofResource(installer.instance, found);
    return *bytes != nullptr;
}

int ExtractPayload(unsigned resourceId, const char* fileName, unsigned char* buffer,
                   unsigned long capacity, int readOnly, int hidden, const char* explicitPath)
{
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    if (!FindPayloadResource(resourceId, &stored, &storedSize)) {
        return 0;
    }
    unsigned long length = capacity;
    if (InflateBuffer(buffer, &length, stored, storedSize) != kInflateOk) {
        return 0;
    }
    return WritePayloadFile(fileName, buffer, length, readOnly, hidden, explicitPath);
}

int WritePayloadFile(const char* fileName, const unsigned char* data, unsigned long length,
                     int readOnly, int hidden, const char* explicitPath)
{
    char path[MAX_PATH];
    if (!FormatTargetPath(path, fileName, explicitPath)) {
        return 0;
    }

    // An existing file may be protected: make it writable and visible first,
    // whatever its bits are now.
    DWORD existing = GetFileAttributesA(path);
    if (existing != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(path, existing & ~kProtectiveBits);
    }

    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        return 0;
    }
    size_t written = length != 0 ? fwrite(data, 1, length, file) : 0;
    // A full drive can accept the last buffer in fwrite and fail only when
    // it is flushed. Flush explicitly: msvcrt's fclose (Wine's, at least)
    // returns 0 even when its own final flush fails.
    int flushed = fflush(file);
    int closed = fclose(file);
    if (written < length || flushed != 0 || closed != 0) {
        return 0;
    }

    if (readOnly || hidden) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (readOnly) {
                attributes |= FILE_ATTRIBUTE_READONLY;
            }
            if (hidden) {
                attributes |= FILE_ATTRIBUTE_HIDDEN;
            }
            SetFileAttributesA(path, attributes);
        }
    }
    return 1;
}

int ClearProtectiveAttributes(const char* path, int clearReadOnly, int clearHidden)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    DWORD cleared = attributes;
    if (clearReadOnly) {
        cleared &= ~FILE_ATTRIBUTE_READONLY;
    }
    if (clearHidden) {
        cleared &= ~FILE_ATTRIBUTE_HIDDEN;
    }
    if (cleared == attributes) {
        return 0;
    }
    SetFileAttributesA(path, cleared);
    return 1;
}

int DeleteFileForced(const char* path)
{
    ClearProtectiveAttributes(path, 1, 1);
    return DeleteFileA(path) ? 0 : -1;
}
