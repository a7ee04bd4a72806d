// The installer's side of the payload manifest: every listed resource
// checked against its row before anything is shown or written, and the
// rows' inflated sizes for the space check.
#include "install/payload_manifest.h"

#include "install/payload.h"
#include "install/payload_manifest_layout.h"
#include "resources/resource_ids.h"

namespace {

struct Manifest {
    const unsigned char* bytes;
    unsigned long rows;
};

bool OpenManifest(Manifest* manifest)
{
    unsigned long size = 0;
    return FindPayloadResource(IDR_PAYLOAD_MANIFEST, &manifest->bytes, &size) &&
           ReadManifestHeader(manifest->bytes, size, &manifest->rows);
}

bool FindRow(const Manifest& manifest, unsigned resourceId, ManifestEntry* entry)
{
    for (unsigned long i = 0; i < manifest.rows; ++i) {
        ReadManifestRow(manifest.bytes, i, entry);
        if (entry->resourceId == resourceId) {
            return true;
        }
    }
    return false;
}

bool LookUpOwnResource(void*, unsigned id, const unsigned char** bytes, unsigned long* size)
{
    return FindPayloadResource(id, bytes, size);
}

bool ResourceMatches(const ManifestEntry& row)
{
    return CheckManifestRow(row, LookUpOwnResource, nullptr) == RowMatches;
}

}  // namespace

IntegrityResult CheckInstallerIntegrity(unsigned* badResourceId)
{
    Manifest manifest;
    if (!OpenManifest(&manifest)) {
        return IntegrityManifestDamaged;
    }
    for (unsigned long i = 0; i < manifest.rows; ++i) {
        ManifestEntry row;
        ReadManifestRow(manifest.bytes, i, &row);
        if (!ResourceMatches(row)) {
            if (badResourceId != nullptr) {
                *badResourceId = row.resourceId;
            }
            return IntegrityResourceDamaged;
        }
    }
    return IntegrityOk;
}

bool ListedResourceIntact(unsigned resourceId)
{
    Manifest manifest;
    ManifestEntry row;
    return OpenManifest(&manifest) && FindRow(manifest, resourceId, &row) && ResourceMatches(row);
}

bool FindManifestEntry(unsigned resourceId, ManifestEntry* entry)
{
    Manifest manifest;
    ManifestEntry row;
    if (!OpenManifest(&manifest) || !FindRow(manifest, resourceId, &row)) {
        return false;
    }
    *entry = row;
    return true;
}
