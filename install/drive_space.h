// The room on a drive, asked of the system in one place: the install
// sequence's space check and the install log's drive line both read it.
#ifndef TOLVO_DRIVE_SPACE_H
#define TOLVO_DRIVE_SPACE_H

struct DriveRoom {
    unsigned long long free;    // bytes this user may still write (quotas included)
    unsigned long long total;   // the drive's size as this user sees it
    unsigned long cluster;      // bytes per cluster, 0 when the drive does not tell
};

// The room of the drive `letter` ('A' to 'Z' in either case), from its root.
// False when the drive does not tell its free space (an unmapped or absent
// drive, a letter that is no drive letter); GetLastError then tells why.
bool QueryDriveRoom(char letter, DriveRoom* room);

// A FAT directory is a file of 32-byte entries, in clusters like any file.
// A name that is not a short one takes, besides its short entry, one
// long-name entry per 13 of its characters.
const unsigned long kDirectoryEntryBytes = 32;
const unsigned long kLongNameEntryChars = 13;

// The entries that `name` (one name, no folders; in the system's code
// page) takes in a FAT directory: 1 for a short name (1 to 8 characters,
// optionally a dot and 1 to 3 more, all capitals, digits or the short
// names' marks), else 1 + one per 13 characters (a byte counted as a
// character: never fewer). Touches no system state.
unsigned long DirectoryEntriesOfName(const char* name);

// What `entries` entries added to a directory of `cluster`-byte clusters
// may take on the drive, whatever its last cluster holds already: whole
// clusters of their bytes (`cluster` 0: the bytes themselves).
unsigned long long DirectoryGrowthBytes(unsigned long entries, unsigned long cluster);

#endif
