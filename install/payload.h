// Payload resources: one zlib stream per file, type "TEXT", numeric id.
#ifndef TOLVO_PAYLOAD_H
#define TOLVO_PAYLOAD_H

#include <windows.h>

// Results of InflateBuffer: zlib's codes, so that any zlib-minded caller
// reads them alike.
const int kInflateOk = 0;            // Z_OK
const int kInflateStreamError = -2;  // Z_STREAM_ERROR: no input or no length
const int kInflateDataError = -3;    // Z_DATA_ERROR: damaged, truncated, wrong check value
const int kInflateMemError = -4;     // Z_MEM_ERROR
const int kInflateBufError = -5;     // Z_BUF_ERROR: the output does not fit

// One-shot inflate of one complete zlib stream (RFC 1950, Adler-32 checked),
// through libdeflate: 0 on success, a negative zlib code otherwise.
// *length holds the capacity on entry and the inflated size on success.
int InflateBuffer(unsigned char* dest, unsigned long* length,
                  const unsigned char* source, unsigned long sourceLength);

// Finds resource `id` of type "TEXT" in installer.instance. Returns false
// when it is missing; otherwise *bytes and *size describe the stored stream.
bool FindPayloadResource(unsigned id, const unsigned char** bytes, unsigned long* size);

// `installPath`, a backslash and `fileName` into `path` (MAX_PATH); false,
// and nothing to open, when the result would not fit.
bool FormatInstallFilePath(char* path, const char* fileName);

// What became of one payload resource: inflated, or missing or not
// inflating (a fault of the installer itself).
enum PayloadOutcome {
    PayloadInflated,
    PayloadResourceBad,
};

// Inflates resource `resourceId` into `buffer`; *length holds the capacity
// on entry and the inflated size on success. PayloadInflated when it
// inflated, PayloadResourceBad otherwise.
PayloadOutcome InflatePayload(unsigned resourceId, unsigned char* buffer, unsigned long* length);

// The attribute value that adds `set` to and removes `clear` from
// `current`: FILE_ATTRIBUTE_NORMAL stands alone or not at all, as
// SetFileAttributes wants it.
DWORD ChangedAttributes(DWORD current, DWORD set, DWORD clear);

// The attribute bits that a suite file carries as its row decides them,
// read-only and hidden or neither, the others clear: a system bit that a
// virus or a tool set is no bit of the suite's. The file system's own bits
// (archive, compressed, ...) are left as it keeps them.
const DWORD kSuiteFileBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The two bits a row gives its file: read-only and hidden.
const DWORD kProtectiveBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Files are written and compared in pieces of at most this many bytes, so
// that between pieces a bar can move and a window can answer.
const unsigned long kFilePieceBytes = 1024 * 1024;

// Told after each piece of a file written or compared: the file's bytes
// done so far.
class PieceObserver {
public:
    virtual void PieceDone(unsigned long done) = 0;

protected:
    ~PieceObserver() = default;
};

// A new file at `path`, where nothing may be, holding the `length` bytes
// at `data` and ending with exactly the attributes `bits` (read-only,
// hidden or neither). The bits go with the create, so that a file takes
// one create, its data and one close; only where the system drops the
// hidden bit of a file created read-only (Wine run by an ordinary user)
// read-only follows in one call after the close. False when the drive
// refused any of it, GetLastError telling why (ERROR_DISK_FULL for a full
// drive, ERROR_FILE_EXISTS when something is there); a file cut short may
// be left behind. Its data is flushed to the drive before the close; the
// read-only bit set after the close is not (the system writes it back when
// it will).
// *created (when given) tells whether the file was made, so that a caller
// never removes what was there before.
bool WriteNewFile(const char* path, const unsigned char* data, unsigned long length, DWORD bits,
                  PieceObserver* observer, bool* created = nullptr);

// Flushes what the system still holds of the (writable) file at `path` to
// the drive; false when it cannot be opened or the drive refused.
bool FlushFileToDrive(const char* path);

// SetFileAttributesA that ends with exactly `attributes` on Windows and on
// Wine, root or not: where read-only is wanted and other bits change, those
// first, then all of them. `current` is the file's attributes as last read
// (INVALID_FILE_ATTRIBUTES when unknown). FILE_ATTRIBUTE_NORMAL is dropped
// where other bits are given. FALSE when a call fails.
BOOL ApplyFileAttributes(const char* path, DWORD current, DWORD attributes);
int ClearProtectiveAttributes(const char* path, int clearReadOnly, int clearHidden);
int DeleteFileForced(const char* path);

#endif
