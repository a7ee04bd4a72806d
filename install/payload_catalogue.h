// The payload catalogue: every file the installer writes, in extraction
// order. Pure data, compiled both into the installer and into the host
// packer, so the two can never disagree about ids and names.
#ifndef TOLVO_PAYLOAD_CATALOGUE_H
#define TOLVO_PAYLOAD_CATALOGUE_H

struct PayloadEntry {
    unsigned short resourceId;
    const char* file;          // name inside the install folder, or for a
                               // drive-root launcher a "%c:\\name" format
    unsigned char readOnly;
    unsigned char hidden;
    unsigned char abortOnFailure;   // 0: the row's result is ignored
    unsigned char wordBase;         // skipped when the old word base is kept
    unsigned char driveRoot;        // `file` is a drive-root format
    unsigned char progressBefore[2];// positions set before the row, 0 = none
};

const int kPayloadRows = 113;
extern const PayloadEntry payloadCatalogue[kPayloadRows];

// Resources carried by the executable but not installed by this edition.
struct CarriedResource {
    unsigned short resourceId;
    const char* file;          // name of the source file in the payload folder
};
const int kCarriedOnly = 6;
extern const CarriedResource carriedOnlyResources[kCarriedOnly];

const unsigned long kPayloadBufferBytes = 0x3000000;  // 48 MiB
const unsigned long kLicenseBufferBytes = 0x10000;

#endif
