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

// Gives a freshly written file the protective bits its row asks for, and
// only those: a file that was opened over an old one (Wine run by root
// writes read-only files) may still carry bits the row does not want. The
// outcome does not change the write's result: the bytes are on the drive.
void SetRequestedAttributes(const char* path, int readOnly, int hidden)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    DWORD requested = (readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
    DWORD wanted = ChangedAttributes(attributes, requested, kProtectiveBits & ~requested);
    if (wanted != attributes) {
        ApplyFileAttributes(path, attributes, wanted);
    }
}

// Opens the target for writing. Most targets are new or plain, so the open
// is tried first; only an open that fails looks at the old file's bits: a
// protected file is made writable and visible, whatever its bits are, and
// opened again. A drive that refuses even that refuses the write too.
FILE* OpenTarget(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (file != nullptr) {
        return file;
    }
    // A folder in the way is no file of ours: its bits stay as they are.
    DWORD existing = GetFileAttributesA(path);
    if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (existing & kProtectiveBits) == 0 ||
        !ApplyFileAttributes(path, existing, ChangedAttributes(existing, 0, kProtectiveBits))) {
        return nullptr;
    }
    return fopen(path, "wb");
}

}  // namespace

DWORD ChangedAttributes(DWORD current, DWORD set, DWORD clear)
{
    DWORD changed = ((current & ~FILE_ATTRIBUTE_NORMAL) | set) & ~clear;
    return changed != 0 ? changed : FILE_ATTRIBUTE_NORMAL;
}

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

PayloadOutcome InflatePayload(unsigned resourceId, unsigned char* buffer, unsigned long* length)
{
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    if (!FindPayloadResource(resourceId, &stored, &storedSize) ||
        InflateBuffer(buffer, length, stored, storedSize) != kInflateOk) {
        return PayloadResourceBad;
    }
    return PayloadWritten;
}

PayloadOutcome ExtractPayloadFile(unsigned resourceId, const char* fileName, unsigned char* buffer,
                                  unsigned long capacity, int readOnly, int hidden,
                                  const char* explicitPath)
{
    unsigned long length = capacity;
    if (InflatePayload(resourceId, buffer, &length) != PayloadWritten) {
        return PayloadResourceBad;
    }
    return WritePayloadFile(fileName, buffer, length, readOnly, hidden, explicitPath)
               ? PayloadWritten
               : PayloadWriteRefused;
}

int ExtractPayload(unsigned resourceId, const char* fileName, unsigned char* buffer,
                   unsigned long capacity, int readOnly, int hidden, const char* explicitPath)
{
    return ExtractPayloadFile(resourceId, fileName, buffer, capacity, readOnly, hidden,
                              explicitPath) == PayloadWritten;
}

int WritePayloadFile(const char* fileName, const unsigned char* data, unsigned long length,
                     int readOnly, int hidden, const char* explicitPath)
{
    char path[MAX_PATH];
    if (!FormatTargetPath(path, fileName, explicitPath)) {
        return 0;
    }

    FILE* file = OpenTarget(path);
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

    SetRequestedAttributes(path, readOnly, hidden);
    return 1;
}

// Wine, run by an ordinary user, records the hidden bit only while the file
// is still writable: one call with READONLY | HIDDEN leaves the file
// read-only but visible, and a read-only file keeps a hidden bit that the
// same call clears. So where read-only is wanted and the other bits change,
// they go first and read-only comes last; every system ends as asked. Where
// only read-only is added one call does it, as the second call costs a
// round trip per file.
BOOL ApplyFileAttributes(const char* path, DWORD current, DWORD attributes)
{
    // FILE_ATTRIBUTE_NORMAL means "no other bit" and is valid only alone.
    attributes &= ~FILE_ATTRIBUTE_NORMAL;
    DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    bool othersChange = current == INVALID_FILE_ATTRIBUTES || (current & FILE_ATTRIBUTE_READONLY) != 0 ||
                        (current & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL)) != writable;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && othersChange) {
        if (!SetFileAttributesA(path, writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
            return FALSE;
        }
    }
    return SetFileAttributesA(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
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
    ApplyFileAttributes(path, attributes, cleared);
    return 1;
}

int DeleteFileForced(const char* path)
{
    ClearProtectiveAttributes(path, 1, 1);
    return DeleteFileA(path) ? 0 : -1;
}
