// Reading a file back as the drive itself holds it, past the system's
// cache: a stick that is counterfeit or worn accepts every write and gives
// other bytes back, and only a read that reaches it shows that.
#ifndef TOLVO_READ_BACK_H
#define TOLVO_READ_BACK_H

#include <windows.h>

#include "install/payload.h"

// Read in pieces of this many bytes, a whole number of sectors of any
// drive up to 64 KiB sectors.
const unsigned long kReadBackPieceBytes = 1024 * 1024;

// One buffer, aligned as unbuffered reads want it, and the sector size of
// the drive it reads.
struct DriveReader {
    unsigned char* buffer;   // kReadBackPieceBytes, from VirtualAlloc
    DWORD sectorBytes;       // 0: the drive did not tell, plain reads only
};

// Takes the buffer and the sector size of the drive `letter`; false when
// memory is short.
bool OpenDriveReader(DriveReader* reader, char letter);
void CloseDriveReader(DriveReader* reader);

// For the tests: from now on every unbuffered open is refused as a system
// refuses one that cannot read past its cache (ERROR_INVALID_PARAMETER),
// so the reads are plain ones; false gives the system its say again.
void RefuseUnbufferedReadsForTesting(bool refuse);

// The sector size that unbuffered reads may use for a drive that gives
// `bytesPerSector`: a power of two that divides the piece, or 0 when the
// drive's answer is none of those (reads are then plain ones).
DWORD UsableSectorBytes(DWORD bytesPerSector);

// What the drive gave back for one file.
struct ReadBack {
    bool opened;                  // false: *error tells why it could not be opened
    bool read;                    // every byte up to its size came back
    DWORD error;                  // the system's code when it could not be opened or read
    unsigned long long size;      // its size on the drive
    unsigned long crc;            // CRC-32 of its bytes, when read
    bool unbuffered;              // read past the cache (false: the drive refused unbuffered reads)
};

// Reads the file at `path` from the drive in whole sectors and gives its
// size and the CRC-32 of its bytes; the last piece counts only up to the
// file's size. Where the system refuses an unbuffered open or read, the
// file is read plainly. `observer` is told the bytes done after each piece.
ReadBack ReadFileBack(DriveReader* reader, const char* path, PieceObserver* observer);

// True when the file at `path` gives back exactly `size` bytes whose
// CRC-32 is `crc`; *found (when given) says what came back.
bool FileReadsBackAs(DriveReader* reader, const char* path, unsigned long long size, unsigned long crc,
                     ReadBack* found, PieceObserver* observer);

// The offset of the first byte at which the file at `path`, read from the
// drive as ReadFileBack reads it, differs from the `length` bytes at
// `data`: the shorter length when one is a beginning of the other. False
// when they are the same or the file cannot be read.
bool FindFirstDifference(DriveReader* reader, const char* path, const unsigned char* data, unsigned long length,
                         unsigned long long* offset);

// True when the file at `path`, read from the drive as ReadFileBack reads
// it, holds exactly the `length` bytes at `data`. The reading stops at the
// first difference, and its first piece is kFirstComparePieceBytes, so a
// file that differs early costs one small read.
const unsigned long kFirstComparePieceBytes = 64 * 1024;
bool FileHolds(DriveReader* reader, const char* path, const unsigned char* data, unsigned long length,
               PieceObserver* observer);

// The first offset in the `length` bytes at which `a` and `b` differ, or
// `length` when they do not.
unsigned long FirstDifferingByte(const unsigned char* a, const unsigned char* b, unsigned long length);

#endif
