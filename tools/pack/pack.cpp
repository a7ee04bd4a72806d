// Packing: check every source against the limits the installer has, then
// compress the files in parallel, prove each stream with zlib itself, and
// only then write anything.
#include "pack/pack.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "install/payload_catalogue.h"
#include "install/payload_manifest_layout.h"
#include "pack/deflate_join.h"
#include "resources/resource_ids.h"

namespace fs = std::filesystem;

namespace tolvo_pack {

namespace {

const unsigned long long kAtlasBytes = 241664;
const unsigned long long kLicenseMaxBytes = kLicenseBufferBytes - 1;  // room for the NUL

const char kLauncherPrefix[] = "%c:\\";

std::string SourcePath(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// Installed name of a catalogue row, as the installer's "%s\%s" forms it.
std::string InstalledPath(const char* file) {
    return std::string(kLongestInstallPath) + "\\" + file;
}

bool CheckRowName(int rowNumber, const PayloadEntry& row, std::string* source,
                  std::string* error) {
    std::ostringstream why;
    why << "catalogue row " << rowNumber << " (resource " << row.resourceId << ", \""
        << (row.file ? row.file : "") << "\"): ";
    if (row.file == nullptr || row.file[0] == '\0') {
        *error = why.str() + "no file name";
        return false;
    }
    std::string installed;
    if (row.driveRoot) {
        // The launcher rows are formats with exactly one %c, the drive letter.
        const std::size_t prefix = sizeof kLauncherPrefix - 1;
        if (std::strncmp(row.file, kLauncherPrefix, prefix) != 0 ||
            std::strchr(row.file + prefix, '%') != nullptr || row.file[prefix] == '\0') {
            *error = why.str() + "a drive-root launcher must be \"%c:\\name\"";
            return false;
        }
        *source = row.file + prefix;
        installed = std::string("X:\\") + source->c_str();
    } else {
        if (std::strpbrk(row.file, "\\/:%") != nullptr) {
            *error = why.str() + "a file name may hold no folder, drive or format";
            return false;
        }
        *source = row.file;
        installed = InstalledPath(row.file);
    }
    if (installed.size() + 1 > kMaxPath) {
        std::ostringstream m;
        m << "path " << installed << " needs " << installed.size() + 1
          << " characters with its NUL; the installer's buffers hold " << kMaxPath;
        *error = why.str() + m.str();
        return false;
    }
    return true;
}

PackItem ItemFor(unsigned id, const std::string& source) {
    PackItem item{id, source, kPayloadBufferBytes, 0, "install buffer"};
    if (id == IDR_GLYPH_ATLAS) {
        item.exactBytes = kAtlasBytes;
        item.role = "glyph atlas";
    } else if (id == IDR_LICENSE_CN || id == IDR_LICENSE_EN) {
        item.maxBytes = kLicenseMaxBytes;
        item.role = "licence buffer";
    }
    return item;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    bytes->resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return false;
    return in.peek() == std::char_traits<char>::eof();
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
}

std::string DepfileEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

bool BuildPackList(const PayloadEntry* rows, int rowCount,
                   const CarriedResource* carried, int carriedCount,
                   std::vector<PackItem>* items, std::string* error) {
    items->clear();
    std::map<unsigned, int> seen;
    auto noteId = [&](unsigned id, const std::string& what) {
        if (id == IDR_PAYLOAD_MANIFEST) {
            *error = what + ": resource " + std::to_string(id) + " is the payload manifest's";
            return false;
        }
        if (seen.count(id)) {
            *error = what + ": resource " + std::to_string(id) + " is listed twice";
            return false;
        }
        seen[id] = 1;
        return true;
    };
    for (int i = 0; i < rowCount; ++i) {
        std::string source;
        if (!CheckRowName(i + 1, rows[i], &source, error)) return false;
        if (!noteId(rows[i].resourceId, "catalogue row " + std::to_string(i + 1))) return false;
        items->push_back(ItemFor(rows[i].resourceId, source));
    }
    for (int i = 0; i < carriedCount; ++i) {
        std::string what = std::string("carried resource \"") + carried[i].file + "\"";
        if (carried[i].file[0] == '\0' || fs::path(carried[i].file).is_absolute()) {
            *error = what + ": needs a name relative to the payload folder";
            return false;
        }
        if (!noteId(carried[i].resourceId, what)) return false;
        items->push_back(ItemFor(carried[i].resourceId, carried[i].file));
    }
    return true;
}

bool BuildInstallerPackList(std::vector<PackItem>* items, std::string* error) {
    return BuildPackList(payloadCatalogue, kPayloadRows, carriedOnlyResources, kCarriedOnly,
                         items, error);
}

bool CheckSources(const std::string& folder, const std::vector<PackItem>& items,
                  std::string* error) {
    for (const PackItem& item : items) {
        std::string path = SourcePath(folder, item.source);
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        if (ec || !fs::exists(status)) {
            *error = path + ": missing payload file (resource " + std::to_string(item.id) + ")";
            return false;
        }
        if (!fs::is_regular_file(status)) {
            *error = path + ": not a regular file (resource " + std::to_string(item.id) + ")";
            return false;
        }
        unsigned long long size = fs::file_size(path, ec);
        if (ec) {
            *error = path + ": cannot read its size: " + ec.message();
            return false;
        }
        std::ostringstream m;
        if (item.exactBytes != 0 && size != item.exactBytes) {
            m << path << ": " << size << " bytes; the " << item.role << " must be exactly "
              << item.exactBytes << " bytes";
        } else if (size > item.maxBytes) {
            m << path << ": " << size << " bytes; the " << item.role << " holds at most "
              << item.maxBytes << " bytes";
        }
        if (!m.str().empty()) {
            *error = m.str();
            return false;
        }
    }
    return true;
}

std::vector<unsigned char> CompressZlib(const unsigned char* data, std::size_t size) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
    std::vector<unsigned char> out;
    if (compressor == nullptr) return out;
    out.resize(libdeflate_zlib_compress_bound(compressor, size));
    std::size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
    out.resize(written);
    libdeflate_free_compressor(compressor);
    return out;
}

bool StreamInflatesTo(const std::vector<unsigned char>& stream,
                      const unsigned char* data, std::size_t size) {
    if (stream.size() < 6 || stream[0] != 0x78 || stream[1] != 0xDA) return false;
    // One byte of spare room shows a stream that inflates to more than the file.
    std::vector<unsigned char> back(size + 1);
    uLongf backLength = static_cast<uLongf>(back.size());
    uLong consumed = static_cast<uLong>(stream.size());
    int result = uncompress2(back.data(), &backLength, stream.data(), &consumed);
    return result == Z_OK && consumed == stream.size() && backLength == size &&
           (size == 0 || std::memcmp(back.data(), data, size) == 0);
}

namespace {

// Runs `work` on `threads` threads, this one included.
void OnThreads(unsigned threads, const std::function<void()>& work) {
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

struct Piece {
    std::size_t item;
    std::size_t index;
    std::size_t offset;
    std::size_t length;
};

}  // namespace

bool PackFolder(const std::string& folder, const std::vector<PackItem>& items,
                const PackOptions& options, std::vector<PackedResource>* packed,
                std::string* error) {
    if (!CheckSources(folder, items, error)) return false;
    unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                           : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> failures(items.size());

    // Read every file.
    std::vector<std::vector<unsigned char>> data(items.size());
    std::atomic<std::size_t> next{0};
    OnThreads(threads, [&]() {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            std::string path = SourcePath(folder, items[i].source);
            std::error_code ec;
            unsigned long long expected = fs::file_size(path, ec);
            if (!ReadWholeFile(path, &data[i]) || data[i].size() != expected) {
                failures[i] = path + ": cannot be read, or changed while being read";
            }
        }
    });

    // Compress fixed-size pieces, largest first, so that one big file keeps
    // every processor busy. The cut depends on the file alone, never on
    // the threads, so the output does not either.
    std::vector<Piece> pieces;
    std::vector<std::vector<std::vector<unsigned char>>> raw(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t count = std::max<std::size_t>(1, (data[i].size() + kPieceBytes - 1) / kPieceBytes);
        raw[i].resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t offset = k * kPieceBytes;
            pieces.push_back(Piece{i, k, offset, std::min(kPieceBytes, data[i].size() - std::min(offset, data[i].size()))});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.length > b.length; });
    // Several threads may compress pieces of one file at once, so each
    // piece records its own failure; the file's failure is gathered from
    // them once the threads are joined.
    std::vector<std::string> pieceFailures(pieces.size());
    next = 0;
    OnThreads(threads, [&]() {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(kCompressionLevel);
        for (std::size_t k; (k = next.fetch_add(1)) < pieces.size();) {
            const Piece& piece = pieces[k];
            if (!failures[piece.item].empty()) continue;  // written only before these threads
            if (compressor == nullptr) {
                pieceFailures[k] = SourcePath(folder, items[piece.item].source) + ": no memory for the compressor";
                continue;
            }
            std::vector<unsigned char>& out = raw[piece.item][piece.index];
            out.resize(libdeflate_deflate_compress_bound(compressor, piece.length));
            std::size_t written = libdeflate_deflate_compress(compressor, data[piece.item].data() + piece.offset,
                                                              piece.length, out.data(), out.size());
            out.resize(written);
            if (written == 0) pieceFailures[k] = SourcePath(folder, items[piece.item].source) + ": compression failed";
        }
        libdeflate_free_compressor(compressor);
    });
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!pieceFailures[k].empty() && failures[pieces[k].item].empty()) {
            failures[pieces[k].item] = pieceFailures[k];
        }
    }

    // Join each file's pieces into its stream and prove it with zlib.
    packed->assign(items.size(), PackedResource{});
    next = 0;
    OnThreads(threads, [&]() {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            PackedResource& out = (*packed)[i];
            out.id = items[i].id;
            out.source = items[i].source;
            out.inflatedBytes = data[i].size();
            out.inflatedCrc = libdeflate_crc32(0, data[i].data(), data[i].size());
            if (!failures[i].empty()) continue;
            std::uint32_t adler = libdeflate_adler32(1, data[i].data(), data[i].size());
            out.stream = JoinDeflatePieces(raw[i], adler);
            std::vector<std::vector<unsigned char>>().swap(raw[i]);
            if (!StreamInflatesTo(out.stream, data[i].data(), data[i].size())) {
                failures[i] = SourcePath(folder, items[i].source) +
                              ": its compressed stream does not inflate back to the file";
            }
            std::vector<unsigned char>().swap(data[i]);
        }
    });

    // The first failure in catalogue order, whatever thread met it first.
    for (const std::string& failure : failures) {
        if (!failure.empty()) {
            *error = failure;
            packed->clear();
            return false;
        }
    }
    return true;
}

std::string StreamFileName(unsigned id) {
    return "res" + std::to_string(id) + ".z";
}

std::vector<unsigned char> BuildManifest(const std::vector<PackedResource>& packed) {
    std::vector<ManifestEntry> rows;
    for (const PackedResource& r : packed) {
        unsigned long size = static_cast<unsigned long>(r.stream.size());
        rows.push_back(ManifestEntry{r.id, size, PayloadCrc(r.stream.data(), size),
                                     static_cast<unsigned long>(r.inflatedBytes), r.inflatedCrc});
    }
    std::vector<unsigned char> bytes(ManifestBytes(rows.size()));
    WriteManifest(rows.data(), rows.size(), bytes.data());
    return bytes;
}

std::string ResourceList(const std::vector<PackedResource>& packed) {
    std::string rc =
        "// Generated by tolvo-pack: one zlib stream per payload resource, found\n"
        "// through the include path, and the manifest of them all. Do not edit.\n";
    for (const PackedResource& r : packed) {
        rc += std::to_string(r.id) + " TEXT \"" + StreamFileName(r.id) + "\"\n";
    }
    rc += std::to_string(IDR_PAYLOAD_MANIFEST) + " TEXT \"" + kManifestFileName + "\"\n";
    return rc;
}

bool WriteOutputs(const std::string& outFolder, const std::string& sourceFolder,
                  const std::vector<PackedResource>& packed, const std::string& depfile,
                  std::string* error) {
    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (ec) {
        *error = outFolder + ": cannot create the output folder: " + ec.message();
        return false;
    }
    for (const PackedResource& r : packed) {
        std::string path = (fs::path(outFolder) / StreamFileName(r.id)).string();
        if (!WriteWholeFile(path, r.stream.data(), r.stream.size())) {
            *error = path + ": cannot be written";
            return false;
        }
    }
    std::string manifestPath = (fs::path(outFolder) / kManifestFileName).string();
    std::vector<unsigned char> manifest = BuildManifest(packed);
    if (!WriteWholeFile(manifestPath, manifest.data(), manifest.size())) {
        *error = manifestPath + ": cannot be written";
        return false;
    }
    std::string rcPath = (fs::path(outFolder) / "payload.rc").string();
    std::string rc = ResourceList(packed);
    if (!WriteWholeFile(rcPath + ".tmp", rc.data(), rc.size())) {
        *error = rcPath + ".tmp: cannot be written";
        return false;
    }
    fs::rename(rcPath + ".tmp", rcPath, ec);
    if (ec) {
        *error = rcPath + ": cannot be replaced: " + ec.message();
        return false;
    }
    if (!depfile.empty()) {
        std::string deps = DepfileEscape(fs::absolute(rcPath).lexically_normal().string()) + ":";
        for (const PackedResource& r : packed) {
            fs::path source = fs::absolute(fs::path(sourceFolder) / r.source).lexically_normal();
            deps += " \\\n  " + DepfileEscape(source.string());
        }
        deps += "\n";
        if (!WriteWholeFile(depfile, deps.data(), deps.size())) {
            *error = depfile + ": cannot be written";
            return false;
        }
    }
    return true;
}

}  // namespace tolvo_pack
