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

#endif
