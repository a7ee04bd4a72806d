// The payload manifest's bytes, written by the packer on the build machine
// and read by the installer: one definition of the layout for both. Touches
// no window and no file, so the host tools compile it too.
//
// Resource IDR_PAYLOAD_MANIFEST, type "TEXT"; every number is 32-bit
// little-endian:
//   offset 0            magic "TVMF"
//   offset 4            layout version, 2
//   offset 8            row count N
//   offset 12           N rows of 20 bytes: resource id, stored size,
//                       CRC-32 of the stored bytes, inflated size, CRC-32
//                       of the inflated bytes (what the file on the drive
//                       must hold)
//   offset 12 + 20 N    CRC-32 of the 12 + 20 N bytes before it
// The resource is exactly 16 + 20 N bytes; anything else, a version-1
// manifest of 16-byte rows included, is a damaged manifest. The CRC is the one of zlib and PNG (libdeflate_crc32).
#ifndef TOLVO_PAYLOAD_MANIFEST_LAYOUT_H
#define TOLVO_PAYLOAD_MANIFEST_LAYOUT_H

#include "install/payload_manifest.h"

const unsigned char kManifestMagic[4] = {'T', 'V', 'M', 'F'};
const unsigned long kManifestVersion = 2;
const unsigned long kManifestHeaderBytes = 12;
const unsigned long kManifestRowBytes = 20;
const unsigned long kManifestCrcBytes = 4;
// Far more than the catalogue's rows, and small enough that the size
// arithmetic cannot overflow 32 bits.
const unsigned long kManifestMaxRows = 0x10000;

// Bytes of a manifest of `rows` rows.
unsigned long ManifestBytes(unsigned long rows);

// Writes the manifest of `rows` into `out`, which holds ManifestBytes(count).
void WriteManifest(const ManifestEntry* rows, unsigned long count, unsigned char* out);

// True when `bytes` is a whole manifest: magic, version, a size that fits
// its row count, and its own CRC; *rowCount is then its number of rows.
bool ReadManifestHeader(const unsigned char* bytes, unsigned long size, unsigned long* rowCount);

// Row `index` of a manifest that ReadManifestHeader accepted.
void ReadManifestRow(const unsigned char* bytes, unsigned long index, ManifestEntry* row);

// CRC-32 of a stored stream, as the manifest records it.
unsigned long PayloadCrc(const unsigned char* bytes, unsigned long size);

// Finds resource `id` of type "TEXT": false when it is missing. The
// installer looks in its own module, the packer's verifier in a PE file.
typedef bool (*ResourceLookup)(void* context, unsigned id, const unsigned char** bytes,
                               unsigned long* size);

enum RowCheck {
    RowMatches,
    RowMissing,
    RowSizeDiffers,
    RowCrcDiffers,
};

// What became of one listed resource against its row.
RowCheck CheckManifestRow(const ManifestEntry& row, ResourceLookup lookup, void* context);

#endif
