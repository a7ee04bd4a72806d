// The packer's check of a built installer: every resource its manifest
// lists present with the listed size and CRC, read from the PE file itself,
// so that a copy on a mirror or a stick can be checked without Windows.
#ifndef TOLVO_PACK_VERIFY_H
#define TOLVO_PACK_VERIFY_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tolvo_pack {

struct ResourceSpan {
    std::size_t offset;   // into the file
    std::size_t size;     // as much as the file holds of it
    std::size_t idEntry;  // file offset of its 8-byte entry in the TEXT directory
    std::size_t sizeField;  // file offset of the size word of its data entry
};

// The resources of type "TEXT" with numeric ids in the PE32 image `file`
// (the first language of each). A resource whose bytes run past the end of
// a cut file keeps what is left of them. False, with *error saying why,
// when the file is not a PE32 image or its resource tree is damaged.
bool ReadTextResources(const std::vector<unsigned char>& file,
                       std::map<unsigned, ResourceSpan>* resources, std::string* error);

// Checks the installer at `path` against its manifest: true when every
// listed resource matches; otherwise *report names the first fault.
// *report also says what matched.
bool VerifyInstaller(const std::string& path, std::string* report);

}  // namespace tolvo_pack

#endif
