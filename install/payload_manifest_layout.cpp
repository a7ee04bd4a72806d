// The payload manifest's byte layout (install/payload_manifest_layout.h).
#include "install/payload_manifest_layout.h"

#include <libdeflate.h>

#include <cstring>

namespace {

void PutWord(unsigned char* out, unsigned long value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

unsigned long GetWord(const unsigned char* in)
{
    return static_cast<unsigned long>(in[0]) | static_cast<unsigned long>(in[1]) << 8 |
           static_cast<unsigned long>(in[2]) << 16 | static_cast<unsigned long>(in[3]) << 24;
}

}  // namespace

unsigned long ManifestBytes(unsigned long rows)
{
    return kManifestHeaderBytes + kManifestRowBytes * rows + kManifestCrcBytes;
}

unsigned long PayloadCrc(const unsigned char* bytes, unsigned long size)
{
    return libdeflate_crc32(0, bytes, size);
}

void WriteManifest(const ManifestEntry* rows, unsigned long count, unsigned char* out)
{
    std::memcpy(out, kManifestMagic, sizeof kManifestMagic);
    PutWord(out + 4, kManifestVersion);
    PutWord(out + 8, count);
    unsigned char* row = out + kManifestHeaderBytes;
    for (unsigned long i = 0; i < count; ++i, row += kManifestRowBytes) {
        PutWord(row, rows[i].resourceId);
        PutWord(row + 4, rows[i].storedSize);
        PutWord(row + 8, rows[i].storedCrc);
        PutWord(row + 12, rows[i].inflatedSize);
        PutWord(row + 16, rows[i].inflatedCrc);
    }
    PutWord(row, PayloadCrc(out, static_cast<unsigned long>(row - out)));
}

bool ReadManifestHeader(const unsigned char* bytes, unsigned long size, unsigned long* rowCount)
{
    if (bytes == nullptr || size < ManifestBytes(0) ||
        std::memcmp(bytes, kManifestMagic, sizeof kManifestMagic) != 0 ||
        GetWord(bytes + 4) != kManifestVersion) {
        return false;
    }
    unsigned long rows = GetWord(bytes + 8);
    if (rows > kManifestMaxRows || size != ManifestBytes(rows)) {
        return false;
    }
    unsigned long covered = size - kManifestCrcBytes;
    if (PayloadCrc(bytes, covered) != GetWord(bytes + covered)) {
        return false;
    }
    *rowCount = rows;
    return true;
}

void ReadManifestRow(const unsigned char* bytes, unsigned long index, ManifestEntry* row)
{
    const unsigned char* at = bytes + kManifestHeaderBytes + kManifestRowBytes * index;
    row->resourceId = static_cast<unsigned>(GetWord(at));
    row->storedSize = GetWord(at + 4);
    row->storedCrc = GetWord(at + 8);
    row->inflatedSize = GetWord(at + 12);
    row->inflatedCrc = GetWord(at + 16);
}

RowCheck CheckManifestRow(const ManifestEntry& row, ResourceLookup lookup, void* context)
{
    const unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // A resource id is a 16-bit number: a row beyond that names nothing an
    // executable can hold.
    if (row.resourceId > 0xFFFF || !lookup(context, row.resourceId, &bytes, &size)) {
        return RowMissing;
    }
    if (size != row.storedSize) {
        return RowSizeDiffers;
    }
    return PayloadCrc(bytes, size) == row.storedCrc ? RowMatches : RowCrcDiffers;
}
