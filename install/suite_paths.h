// The suite's own paths on its drive: the catalogue rows' files, the stale
// user dictionaries, the root's launchers and links. One list, judged one
// way, for the install, the replay of a journal and the guard of /LOG.
// Names are compared as file names (install/file_names.h).
#ifndef TOLVO_SUITE_PATHS_H
#define TOLVO_SUITE_PATHS_H

#include <windows.h>

struct PayloadEntry;

// A shortcut the install places in the drive root.
struct LinkFile {
    const char* target;        // inside the install folder
    const char* link;          // in the drive root
    const char* description;
};
const int kLinkFiles = 2;
extern const LinkFile kLinks[kLinkFiles];

// The stale user dictionaries removed before the payload is written: four
// names, each bare (combination 0) and with the suffixes "0001" to "1111".
const int kUserDictionaryNames = 4;
const int kUserDictionarySuffixes = 16;
// Path of dictionary `name` (0 to 3) with suffix `combination` (0 to 15) in
// `folder`, into a MAX_PATH buffer; false when the indexes are out of range
// or the path does not fit.
bool FormatUserDictionaryPath(char* path, const char* folder, int combination, int name);

// The settings row: edited after it is written, so its file on the drive
// never holds the row's bytes.
const unsigned short kSettingsResource = 120;

// The bits a row's file is given (of kSuiteFileBits).
DWORD RowBits(const PayloadEntry& row);

// Where a row's file goes on the drive of installer.installPath, into a
// MAX_PATH buffer; false when it does not fit.
bool FormatRowPath(char* path, const PayloadEntry& row);
// Where a link goes: the root of the same drive.
bool FormatLinkPath(char* path, const LinkFile& link);

// The word base's files (the rows a kept word base leaves alone), as whole
// paths into `paths`, each listed in `list`: their count.
const int kWordBaseFiles = 8;
int FormatWordBasePaths(char paths[][MAX_PATH], const char** list);

// Whether `path` is one of the suite's own on the drive of
// installer.installPath: a row's file, a stale user dictionary, a link, in
// any letter case. A journal may name no other.
bool IsSuitePath(const char* path);
// Whether the whole path `path` lies inside the suite of its drive: in its
// TolvoUsb folder (or is that folder), or is one of the launchers and links
// of its root, in any letter case. Touches no system state.
bool IsInsideSuite(const char* path);
// Root suite file `index` (from 0) of drive `letter`, a launcher or a link,
// into `path` (MAX_PATH); false past the last. Touches no system state.
bool FormatRootSuitePath(char letter, int index, char* path);

#endif
