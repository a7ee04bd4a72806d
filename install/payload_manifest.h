// The payload manifest: a resource the packer adds beside the payload, with
// one row for every resource it packed (id, stored size, CRC-32 of the
// stored bytes, inflated size and CRC-32) and a CRC of the manifest itself.
// The installer checks every listed resource against it before it shows or
// writes anything, takes the inflated sizes from it for the space check,
// and the inflated CRCs to prove what the drive holds.
#ifndef TOLVO_PAYLOAD_MANIFEST_H
#define TOLVO_PAYLOAD_MANIFEST_H

struct ManifestEntry {
    unsigned resourceId;
    unsigned long storedSize;     // bytes of the zlib stream as packed
    unsigned long storedCrc;      // CRC-32 of those bytes
    unsigned long inflatedSize;   // bytes of the file it inflates to
    unsigned long inflatedCrc;    // CRC-32 of those bytes: what the drive must give back
};

enum IntegrityResult {
    IntegrityOk,
    IntegrityManifestDamaged,     // the manifest is missing, short or fails its own CRC
    IntegrityResourceDamaged,     // a listed resource is missing or differs
};

// Checks every resource the manifest lists in installer.instance. On a
// damaged resource *badResourceId (when given) names it.
IntegrityResult CheckInstallerIntegrity(unsigned* badResourceId);

// True when `resourceId` is listed and present with its listed stored size
// and CRC: the atlas may then be trusted to tell a damaged installer.
bool ListedResourceIntact(unsigned resourceId);

// The manifest's row of `resourceId`; false when the packer did not pack it
// (or the manifest cannot be read).
bool FindManifestEntry(unsigned resourceId, ManifestEntry* entry);

#endif
