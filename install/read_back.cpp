// Reading files back past the system's cache.
#include "install/read_back.h"

#include "install/system_calls.h"

#include <libdeflate.h>

namespace {

bool unbufferedRefused = false;

// What is done with each piece read; false stops the reading.
class PieceSink {
public:
    virtual bool Take(const unsigned char* bytes, unsigned long count, unsigned long long offset) = 0;

protected:
    ~PieceSink() = default;
};

class CrcSink : public PieceSink {
public:
    bool Take(const unsigned char* bytes, unsigned long count, unsigned long long) override
    {
        crc = libdeflate_crc32(crc, bytes, count);
        return true;
    }
    unsigned long crc = 0;
};

class CompareSink : public PieceSink {
public:
    CompareSink(const unsigned char* data, unsigned long length) : data_(data), length_(length) {}
    bool Take(const unsigned char* bytes, unsigned long count, unsigned long long offset) override
    {
        unsigned long long left = offset < length_ ? length_ - offset : 0;
        unsigned long compared = count < left ? count : static_cast<unsigned long>(left);
        unsigned long at = FirstDifferingByte(bytes, data_ + offset, compared);
        if (at < compared || compared < count) {
            differs = true;
            firstDifference = offset + at;
            return false;
        }
        return true;
    }
    bool differs = false;
    unsigned long long firstDifference = 0;

private:
    const unsigned char* data_;
    unsigned long length_;
};

HANDLE OpenPlain(const char* path)
{
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
}

// Unbuffered where the drive's sector size is known and the system takes
// the flag; a missing file is missing either way.
HANDLE OpenForReadBack(const char* path, const DriveReader& reader, bool* unbuffered)
{
    *unbuffered = false;
    if (reader.sectorBytes != 0) {
        HANDLE file = INVALID_HANDLE_VALUE;
        if (unbufferedRefused) {
            SetLastError(ERROR_INVALID_PARAMETER);
        } else {
            file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        }
        if (file != INVALID_HANDLE_VALUE) {
            *unbuffered = true;
            return file;
        }
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return OpenPlain(path);
}

// Unbuffered reads take whole sectors into the aligned buffer; the piece
// is a whole number of them, so only the last read of a file rounds up.
DWORD ReadRequest(unsigned long long left, DWORD sectorBytes, bool unbuffered, DWORD piece)
{
    DWORD want = left < piece ? static_cast<DWORD>(left) : piece;
    if (unbuffered) {
        want = (want + sectorBytes - 1) / sectorBytes * sectorBytes;
    }
    return want;
}

// The system refused an unbuffered read (a sector size it does not
// keep to): the rest is read plainly from the same place.
bool ReopenPlain(HANDLE* file, const char* path, unsigned long long done)
{
    CloseHandle(*file);
    *file = OpenPlain(path);
    // SetFilePointer with its high part: SetFilePointerEx is not on 9x or NT 4.
    LONG high = static_cast<LONG>(done >> 32);
    return *file != INVALID_HANDLE_VALUE &&
           (SetFilePointer(*file, static_cast<LONG>(done & 0xFFFFFFFFu), &high, FILE_BEGIN) !=
                INVALID_SET_FILE_POINTER ||
            GetLastError() == NO_ERROR);
}

// `firstPiece` (a whole number of sectors) is read first, then whole pieces.
ReadBack ReadPieces(DriveReader* reader, const char* path, PieceSink* sink, PieceObserver* observer,
                    DWORD firstPiece = kReadBackPieceBytes)
{
    ReadBack result = {};
    HANDLE file = OpenForReadBack(path, *reader, &result.unbuffered);
    if (file == INVALID_HANDLE_VALUE) {
        result.error = GetLastError();
        return result;
    }
    result.opened = true;
    if (!ReadFileSize(file, &result.size)) {
        result.error = GetLastError();
        CloseHandle(file);
        return result;
    }
    unsigned long long done = 0;
    bool failed = false;
    while (done < result.size) {
        unsigned long long left = result.size - done;
        DWORD got = 0;
        DWORD piece = done == 0 ? firstPiece : kReadBackPieceBytes;
        if (!ReadFile(file, reader->buffer, ReadRequest(left, reader->sectorBytes, result.unbuffered, piece), &got,
                      nullptr)) {
            DWORD error = GetLastError();
            if (result.unbuffered && error == ERROR_INVALID_PARAMETER) {
                result.unbuffered = false;
                if (ReopenPlain(&file, path, done)) {
                    continue;
                }
                error = GetLastError();
            }
            result.error = error;
            failed = true;
            break;
        }
        // A whole last sector comes back; the file ends at its size.
        unsigned long useful = got < left ? got : static_cast<unsigned long>(left);
        if (useful == 0) {
            result.error = ERROR_HANDLE_EOF;   // shorter than its size says
            failed = true;
            break;
        }
        if (!sink->Take(reader->buffer, useful, done)) {
            break;
        }
        done += useful;
        if (observer != nullptr) {
            observer->PieceDone(static_cast<unsigned long>(done));
        }
    }
    result.read = !failed;
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return result;
}

}  // namespace

void RefuseUnbufferedReadsForTesting(bool refuse)
{
    unbufferedRefused = refuse;
}

DWORD UsableSectorBytes(DWORD bytesPerSector)
{
    bool powerOfTwo = bytesPerSector != 0 && (bytesPerSector & (bytesPerSector - 1)) == 0;
    return powerOfTwo && bytesPerSector <= 65536 && kReadBackPieceBytes % bytesPerSector == 0 ? bytesPerSector : 0;
}

bool OpenDriveReader(DriveReader* reader, char letter)
{
    reader->sectorBytes = 0;
    // VirtualAlloc gives whole pages at an allocation boundary: aligned for
    // any sector size the drive can have.
    reader->buffer = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kReadBackPieceBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (reader->buffer == nullptr) {
        return false;
    }
    char root[4] = {letter, ':', '\\', '\0'};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        reader->sectorBytes = UsableSectorBytes(bytesPerSector);
    }
    return true;
}

void CloseDriveReader(DriveReader* reader)
{
    if (reader->buffer != nullptr) {
        VirtualFree(reader->buffer, 0, MEM_RELEASE);
        reader->buffer = nullptr;
    }
}

ReadBack ReadFileBack(DriveReader* reader, const char* path, PieceObserver* observer)
{
    CrcSink sink;
    ReadBack result = ReadPieces(reader, path, &sink, observer);
    result.crc = sink.crc;
    return result;
}

bool FileReadsBackAs(DriveReader* reader, const char* path, unsigned long long size, unsigned long crc,
                     ReadBack* found, PieceObserver* observer)
{
    ReadBack result = {};
    // A file of another size differs whatever its bytes: not read at all.
    WIN32_FILE_ATTRIBUTE_DATA facts;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &facts) &&
        ((static_cast<unsigned long long>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow) != size) {
        result.opened = true;
        result.size = (static_cast<unsigned long long>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    } else {
        result = ReadFileBack(reader, path, observer);
    }
    if (found != nullptr) {
        *found = result;
    }
    return result.opened && result.read && result.size == size && result.crc == crc;
}

bool FindFirstDifference(DriveReader* reader, const char* path, const unsigned char* data, unsigned long length,
                         unsigned long long* offset)
{
    CompareSink sink(data, length);
    ReadBack result = ReadPieces(reader, path, &sink, nullptr);
    if (!result.opened || (!result.read && !sink.differs)) {
        return false;
    }
    if (sink.differs) {
        *offset = sink.firstDifference;
        return true;
    }
    if (result.size != length) {
        *offset = result.size < length ? result.size : length;
        return true;
    }
    return false;
}

bool FileHolds(DriveReader* reader, const char* path, const unsigned char* data, unsigned long length,
               PieceObserver* observer)
{
    CompareSink sink(data, length);
    ReadBack result = ReadPieces(reader, path, &sink, observer, kFirstComparePieceBytes);
    return result.opened && result.read && !sink.differs && result.size == length;
}

unsigned long FirstDifferingByte(const unsigned char* a, const unsigned char* b, unsigned long length)
{
    unsigned long at = 0;
    while (at < length && a[at] == b[at]) {
        ++at;
    }
    return at;
}
