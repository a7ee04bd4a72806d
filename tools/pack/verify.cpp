// Reading a PE32 file's resource tree on the build machine, and checking
// the resources against the payload manifest with the installer's own
// row check (install/payload_manifest_layout.h).
#include "pack/verify.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "install/payload_manifest_layout.h"
#include "resources/resource_ids.h"

namespace tolvo_pack {

namespace {

const unsigned kSubdirectory = 0x80000000u;

// Bounds-checked little-endian reads over the whole file: any offset a
// damaged file gives lands inside it or fails.
class Image {
public:
    explicit Image(const std::vector<unsigned char>& file) : file_(file) {}
    bool Word(std::size_t at, unsigned* value) const {
        if (at > file_.size() || file_.size() - at < 4) return false;
        *value = file_[at] | file_[at + 1] << 8 | file_[at + 2] << 16 | unsigned(file_[at + 3]) << 24;
        return true;
    }
    bool Half(std::size_t at, unsigned* value) const {
        if (at > file_.size() || file_.size() - at < 2) return false;
        *value = file_[at] | file_[at + 1] << 8;
        return true;
    }
    bool Holds(std::size_t at, std::size_t size) const {
        return at <= file_.size() && file_.size() - at >= size;
    }
private:
    const std::vector<unsigned char>& file_;
};

struct Section {
    unsigned virtualAddress, virtualSize, rawSize, rawPointer;
};

// The file offset of `size` bytes at `rva`, when one section holds them all.
bool FileOffset(const std::vector<Section>& sections, unsigned rva, unsigned size, std::size_t* offset) {
    for (const Section& s : sections) {
        unsigned long long start = s.virtualAddress, end = start + s.rawSize;
        if (rva >= start && rva + static_cast<unsigned long long>(size) <= end) {
            *offset = s.rawPointer + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

// One resource directory: its entries' name/id and offset words.
bool DirectoryEntries(const Image& image, std::size_t directory,
                      std::vector<std::pair<unsigned, unsigned>>* entries) {
    unsigned named = 0, ids = 0;
    if (!image.Half(directory + 12, &named) || !image.Half(directory + 14, &ids)) return false;
    entries->clear();
    for (unsigned i = 0; i < named + ids; ++i) {
        unsigned name = 0, target = 0;
        if (!image.Word(directory + 16 + 8 * i, &name) || !image.Word(directory + 20 + 8 * i, &target)) {
            return false;
        }
        entries->emplace_back(name, target);
    }
    return true;
}

bool IsTypeText(const std::vector<unsigned char>& file, const Image& image, std::size_t base,
                unsigned name) {
    if (!(name & kSubdirectory)) return false;
    std::size_t at = base + (name & ~kSubdirectory);
    unsigned length = 0;
    if (!image.Half(at, &length) || length != 4 || !image.Holds(at + 2, 8)) return false;
    const char text[] = "TEXT";
    for (int k = 0; k < 4; ++k) {
        if (file[at + 2 + 2 * k] != text[k] || file[at + 3 + 2 * k] != 0) return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

struct FileLookup {
    const std::vector<unsigned char>* file;
    const std::map<unsigned, ResourceSpan>* resources;
};

bool LookUpInFile(void* context, unsigned id, const unsigned char** bytes, unsigned long* size) {
    const FileLookup* lookup = static_cast<const FileLookup*>(context);
    auto found = lookup->resources->find(id);
    if (found == lookup->resources->end()) return false;
    *bytes = lookup->file->data() + found->second.offset;
    *size = static_cast<unsigned long>(found->second.size);
    return true;
}

}  // namespace

bool ReadTextResources(const std::vector<unsigned char>& file,
                       std::map<unsigned, ResourceSpan>* resources, std::string* error) {
    Image image(file);
    resources->clear();
    unsigned pe = 0, signature = 0, sectionCount = 0, optionalSize = 0, magic = 0;
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z' || !image.Word(0x3C, &pe) ||
        !image.Word(pe, &signature) || signature != 0x00004550) {
        *error = "not a PE file";
        return false;
    }
    std::size_t optional = std::size_t(pe) + 24;
    if (!image.Half(pe + 6, &sectionCount) || !image.Half(pe + 20, &optionalSize) ||
        !image.Half(optional, &magic) || magic != 0x10B) {
        *error = "not a PE32 image";
        return false;
    }
    unsigned rsrcRva = 0, rsrcSize = 0;
    if (optionalSize < 96 + 3 * 8 || !image.Word(optional + 96 + 16, &rsrcRva) ||
        !image.Word(optional + 96 + 20, &rsrcSize)) {
        *error = "no resource directory in the PE header";
        return false;
    }
    std::vector<Section> sections;
    std::size_t table = optional + optionalSize;
    for (unsigned i = 0; i < sectionCount; ++i) {
        Section s;
        std::size_t at = table + 40 * i;
        if (!image.Word(at + 8, &s.virtualSize) || !image.Word(at + 12, &s.virtualAddress) ||
            !image.Word(at + 16, &s.rawSize) || !image.Word(at + 20, &s.rawPointer)) {
            *error = "the section table leaves the file";
            return false;
        }
        sections.push_back(s);
    }
    std::size_t base = 0;
    if (rsrcRva == 0 || !FileOffset(sections, rsrcRva, 16, &base)) {
        *error = "no resource section";
        return false;
    }
    std::vector<std::pair<unsigned, unsigned>> types, ids, languages;
    if (!DirectoryEntries(image, base, &types)) {
        *error = "the resource directory leaves the file";
        return false;
    }
    for (const auto& type : types) {
        if (!IsTypeText(file, image, base, type.first)) continue;
        if (!(type.second & kSubdirectory) ||
            !DirectoryEntries(image, base + (type.second & ~kSubdirectory), &ids)) {
            *error = "the TEXT resource directory is damaged";
            return false;
        }
        std::size_t idDirectory = base + (type.second & ~kSubdirectory);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const auto& id = ids[k];
            if (id.first & kSubdirectory) continue;   // a named resource: not the payload's
            unsigned rva = 0, size = 0;
            std::size_t data = 0;
            if (!(id.second & kSubdirectory) ||
                !DirectoryEntries(image, base + (id.second & ~kSubdirectory), &languages) ||
                languages.empty() || (languages[0].second & kSubdirectory) ||
                !image.Word(base + languages[0].second, &rva) ||
                !image.Word(base + languages[0].second + 4, &size) ||
                !FileOffset(sections, rva, size, &data)) {
                *error = "TEXT resource " + std::to_string(id.first) + ": its entry is damaged";
                return false;
            }
            std::size_t held = data >= file.size() ? 0 : std::min<std::size_t>(size, file.size() - data);
            (*resources)[id.first] =
                ResourceSpan{data, held, idDirectory + 16 + 8 * k, base + languages[0].second + 4};
        }
    }
    return true;
}

bool VerifyInstaller(const std::string& path, std::string* report) {
    std::vector<unsigned char> file;
    if (!ReadWholeFile(path, &file)) {
        *report = path + ": cannot be read";
        return false;
    }
    std::map<unsigned, ResourceSpan> resources;
    std::string error;
    if (!ReadTextResources(file, &resources, &error)) {
        *report = path + ": " + error;
        return false;
    }
    const std::string manifestName = "the payload manifest (resource " + std::to_string(IDR_PAYLOAD_MANIFEST) + ")";
    auto manifest = resources.find(IDR_PAYLOAD_MANIFEST);
    if (manifest == resources.end()) {
        *report = path + ": " + manifestName + " is missing";
        return false;
    }
    const unsigned char* bytes = file.data() + manifest->second.offset;
    unsigned long rows = 0;
    if (!ReadManifestHeader(bytes, static_cast<unsigned long>(manifest->second.size), &rows)) {
        *report = path + ": " + manifestName + " is damaged";
        return false;
    }
    FileLookup lookup{&file, &resources};
    for (unsigned long i = 0; i < rows; ++i) {
        ManifestEntry row;
        ReadManifestRow(bytes, i, &row);
        std::ostringstream fault;
        switch (CheckManifestRow(row, LookUpInFile, &lookup)) {
        case RowMatches:
            continue;
        case RowMissing:
            fault << "is missing";
            break;
        case RowSizeDiffers:
            fault << "has " << resources[row.resourceId].size << " bytes; the manifest lists "
                  << row.storedSize;
            break;
        case RowCrcDiffers:
            fault << "has a CRC-32 that differs from the manifest's";
            break;
        }
        *report = path + ": resource " + std::to_string(row.resourceId) + " " + fault.str();
        return false;
    }
    *report = path + ": all " + std::to_string(rows) + " resources of the manifest match";
    return true;
}

}  // namespace tolvo_pack
