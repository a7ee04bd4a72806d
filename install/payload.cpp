// Payload resources and the file attribute helpers.
#include "install/payload.h"

#include <cstdio>
#include <cstring>
#include <libdeflate.h>

#include "shell/installer_state.h"

namespace {

// Whether a file created read-only keeps the hidden bit it is created
// with. Windows and Wine run by root keep both bits; Wine run by an
// ordinary user records the hidden bit only on a writable file, so there
// a read-only and hidden file is created hidden and made read-only after
// its close. Learnt from the first such file written to a drive, and
// learnt again for another drive (whose file system may differ).
enum HiddenAtCreate { HiddenAtCreateUnknown, HiddenAtCreateKept, HiddenAtCreateLost };
HiddenAtCreate hiddenAtCreate = HiddenAtCreateUnknown;
char hiddenAtCreateDrive = 0;

// What is known of `path`'s drive.
HiddenAtCreate HiddenAtCreateFor(const char* path)
{
    char drive = path[0] != '\0' && path[1] == ':' ? static_cast<char>(path[0] & ~0x20) : 0;
    if (drive == 0 || drive != hiddenAtCreateDrive) {
        hiddenAtCreate = HiddenAtCreateUnknown;
        hiddenAtCreateDrive = drive;
    }
    return hiddenAtCreate;
}

// Writes `length` bytes to `file` in pieces; false, with the system's
// error, when the drive refuses one.
bool WritePieces(HANDLE file, const unsigned char* data, unsigned long length, PieceObserver* observer)
{
    for (unsigned long done = 0; done < length;) {
        DWORD piece = length - done < kFilePieceBytes ? length - done : kFilePieceBytes;
        DWORD written = 0;
        if (!WriteFile(file, data + done, piece, &written, nullptr)) {
            return false;
        }
        if (written != piece) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += piece;
        if (observer != nullptr) {
            observer->PieceDone(done);
        }
    }
    return true;
}

// Closes a written file; false, with the error of the first failure, when
// the write or the close failed.
bool CloseWritten(HANDLE file, bool written)
{
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    bool closed = CloseHandle(file) != 0;
    if (written && !closed) {
        error = GetLastError();
    }
    SetLastError(error);
    return written && closed;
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
    return PayloadInflated;
}

bool WriteNewFile(const char* path, const unsigned char* data, unsigned long length, DWORD bits,
                  PieceObserver* observer, bool* created)
{
    bits &= kProtectiveBits;
    bool both = bits == kProtectiveBits;
    DWORD atCreate = both && HiddenAtCreateFor(path) == HiddenAtCreateLost ? FILE_ATTRIBUTE_HIDDEN : bits;
    // Reading its attributes back through the handle needs the right to.
    HANDLE file = CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                              atCreate != 0 ? atCreate : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != nullptr) {
        *created = file != INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // On the drive, not only in the system's cache, before the close: the
    // commit that follows the last file must not reach the drive first.
    bool written = WritePieces(file, data, length, observer) && FlushFileBuffers(file);
    bool hiddenLost = false;
    BY_HANDLE_FILE_INFORMATION info;
    if (written && both && hiddenAtCreate == HiddenAtCreateUnknown && GetFileInformationByHandle(file, &info)) {
        hiddenLost = (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0;
        hiddenAtCreate = hiddenLost ? HiddenAtCreateLost : HiddenAtCreateKept;
    }
    if (!CloseWritten(file, written)) {
        return false;
    }
    if (hiddenLost) {
        // This file alone was created read-only without its hidden bit.
        return ApplyFileAttributes(path, FILE_ATTRIBUTE_READONLY, bits) != 0;
    }
    return atCreate == bits || SetFileAttributesA(path, bits) != 0;
}

bool FlushFileToDrive(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool flushed = FlushFileBuffers(file) != 0;
    return CloseWritten(file, flushed);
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
