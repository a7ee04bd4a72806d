// The packer: turns a folder of suite files into one zlib stream per
// resource and the resource list that the installer links in.
#ifndef TOLVO_PACK_H
#define TOLVO_PACK_H

#include <cstddef>
#include <string>
#include <vector>

struct PayloadEntry;
struct CarriedResource;

namespace tolvo_pack {

// One resource to pack: its id, the name of its source file inside the
// payload folder, and the largest size the installer can take for it.
struct PackItem {
    unsigned id;
    std::string source;
    unsigned long long maxBytes;
    unsigned long long exactBytes;  // 0: any size up to maxBytes
    const char* role;               // how the refusal message names the limit
};

// The installer's paths are built in 260-character buffers: "%s\%s" from
// an install folder of the form "X:\TolvoUsb", and the launchers' "%c:\..."
// formats expanded with the drive letter.
const std::size_t kMaxPath = 260;
const char kLongestInstallPath[] = "X:\\TolvoUsb";

// Builds the pack list from a catalogue. Returns false and sets *error when
// a name cannot become a path the installer can hold, or an id repeats.
bool BuildPackList(const PayloadEntry* rows, int rowCount,
                   const CarriedResource* carried, int carriedCount,
                   std::vector<PackItem>* items, std::string* error);

// The pack list of the installer's own catalogue.
bool BuildInstallerPackList(std::vector<PackItem>* items, std::string* error);

struct PackedResource {
    unsigned id;
    std::string source;
    std::vector<unsigned char> stream;
    std::size_t inflatedBytes;
    unsigned long inflatedCrc;   // CRC-32 of the file's bytes, for the manifest
};

struct PackOptions {
    int threads = 0;           // 0: one per processor
};

// Reads, compresses and verifies every item. Nothing is written. Returns
// false with a message naming the file on the first refusal.
bool PackFolder(const std::string& folder, const std::vector<PackItem>& items,
                const PackOptions& options, std::vector<PackedResource>* packed,
                std::string* error);

// Checks the sizes of every source file without reading them.
bool CheckSources(const std::string& folder, const std::vector<PackItem>& items,
                  std::string* error);

// Name of the stream file of a resource inside the output folder.
std::string StreamFileName(unsigned id);

// The manifest of every packed resource (install/payload_manifest_layout.h),
// in packing order, and the file that carries it in the output folder.
std::vector<unsigned char> BuildManifest(const std::vector<PackedResource>& packed);
const char kManifestFileName[] = "manifest.bin";

// The resource script listing every stream, one `ID TEXT "file"` line each,
// and last the manifest.
std::string ResourceList(const std::vector<PackedResource>& packed);

// Writes the streams and the manifest, then the resource list (last, through a temporary
// name, so a build never sees a list whose streams are not all there), and
// a make-style dependency file when depfile is not empty.
bool WriteOutputs(const std::string& outFolder, const std::string& sourceFolder,
                  const std::vector<PackedResource>& packed, const std::string& depfile,
                  std::string* error);

// Highest libdeflate level: its zlib output is a standard stream.
const int kCompressionLevel = 12;

// Files larger than this are compressed in pieces of this size on several
// processors and joined into one stream (pack/deflate_join.h); each piece
// starts without the previous one's history, which costs a few bytes.
const std::size_t kPieceBytes = std::size_t(4) << 20;

// Compresses one buffer into one complete zlib stream.
std::vector<unsigned char> CompressZlib(const unsigned char* data, std::size_t size);

// True when `stream` is exactly one zlib stream (nothing before or after it)
// that inflates, through zlib itself, to exactly `size` bytes equal to `data`.
bool StreamInflatesTo(const std::vector<unsigned char>& stream,
                      const unsigned char* data, std::size_t size);

}  // namespace tolvo_pack

#endif
