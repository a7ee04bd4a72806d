// What a folder holds, read with one search: the checks before the first
// change look every old file up here instead of asking the drive once or
// twice for each of the suite's names (under Wine a lookup of a name that
// is not there reads the whole folder each time).
#ifndef TOLVO_FOLDER_LISTING_H
#define TOLVO_FOLDER_LISTING_H

#include <windows.h>

struct ListedEntry {
    char name[MAX_PATH];        // the name as the drive spells it
    DWORD attributes;
    unsigned long long size;
    unsigned long long lastWrite;   // its last-write time (a FILETIME)
};

// The install folder holds the suite's 109 files, up to 64 user
// dictionaries and whatever the user keeps there; a drive root, anything.
const int kMaxListedEntries = 512;

struct FolderListing {
    char folder[MAX_PATH];      // "X:\folder" or "X:" for a root, no trailing backslash
    bool whole;                 // every entry is here: a name not listed is not there
    int count;
    ListedEntry entries[kMaxListedEntries];
};

// The entry a search found, as a listing keeps it.
void NoteFoundEntry(ListedEntry* entry, const WIN32_FIND_DATAA& found);

// Reads `folder` ("X:\folder", or "X:" for the drive root) into `listing`.
// A search that fails, or a folder with more entries than fit, leaves the
// listing not whole: names it lacks must then be asked of the drive.
void ListFolder(FolderListing* listing, const char* folder);

// What a listing tells of a whole path.
enum ListedPresence {
    ListedThere,      // *entry describes it
    ListedAbsent,     // its folder was read whole and it is not there
    ListedUnknown,    // no listing covers it: ask the drive
};

// Looks `path` up in the listings (`count` of them), the name compared
// without regard to letter case. Touches no system state.
ListedPresence FindListed(const FolderListing* listings, int count, const char* path, const ListedEntry** entry);

#endif
