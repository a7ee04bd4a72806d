// Which file a path names, asked of the file system rather than read from
// the path's spelling: letter case, short names, "\\?\" prefixes and a
// second letter all name one file, and a link names another place than
// its spelling says.
#ifndef TOLVO_FILE_IDENTITY_H
#define TOLVO_FILE_IDENTITY_H

#include <windows.h>

// What the file system says of an open file.
struct FileIdentity {
    DWORD volume;        // the volume's serial number
    DWORD indexHigh;     // the file's index on that volume
    DWORD indexLow;
    DWORD attributes;
    FILETIME created;
    FILETIME written;
    unsigned long long size;
};

// Opens an existing file or folder only to learn which it is: no read or
// write access and sharing all but deletion, so that a file another
// program holds open opens too. OpenForIdentityA follows a link to what
// it names; OpenLinkForIdentityA opens a link itself, where the system
// has links.
HANDLE OpenForIdentityA(const char* path);
HANDLE OpenForIdentityW(const wchar_t* path);
HANDLE OpenLinkForIdentityA(const char* path);

// False when the system cannot tell (9x opens no folder).
bool ReadFileIdentity(HANDLE file, FileIdentity* identity);
// The identity of `path` opened as OpenForIdentityA opens it.
bool ReadPathIdentity(const char* path, FileIdentity* identity);

// Same volume, same file index. Touches no system state.
bool IsSameIdentity(const FileIdentity& first, const FileIdentity& second);
// Two open handles name one file, whatever the spellings of their paths.
bool IsSameFile(HANDLE first, HANDLE second);
// The same file, perhaps reached through two drive letters. Wine gives
// every letter a volume serial of its own, even two letters linked to one
// folder, and keeps the file index: where the serials differ, the index
// must agree with the creation and last-write times and the size, which
// a file of another volume under the same index does not share. Touches
// no system state.
bool IsOneFile(const FileIdentity& first, const FileIdentity& second);

// The drive root of `letter` ("X:\"), whose volume every file of the
// drive shares; false where the system cannot open a folder.
bool ReadDriveIdentity(char letter, FileIdentity* root);

// Whether `attributes` (GetFileAttributes', or a folder listing's) mark a
// link of any kind: a junction, a symbolic link, a mount point.
bool HasLinkBits(DWORD attributes);

// Whether `path`, where something exists, is a link: the reparse bit in
// `attributes` (INVALID_FILE_ATTRIBUTES: not known) or in the link's own
// handle, that handle on another volume than `folder`, the folder that
// holds it (null: not known), or the handle named by the system with
// another last part than `path` (Vista and later). Wine marks a link to a
// folder with the bit but a link to a file with nothing; its handle is the
// file the link names, with the volume of the drive letter where that
// lies and that file's name. False when nothing is there or the system
// cannot open it.
bool IsLink(const char* path, DWORD attributes, const FileIdentity* folder);

// How long the root of a whole path is: "X:\", or "\\?\X:\" and "\\.\X:\"
// with their prefix; 0 for any other path. Touches no system state.
size_t PathRootLength(const char* path);
// The drive letter of a whole path that PathRootLength measures, else 0.
char PathDriveLetter(const char* path);
// Cuts a whole path to its parent folder ("X:\a\b" to "X:\a", "X:\a" to
// "X:\"); false, with the path as it was, at the root or for a path
// PathRootLength does not measure. Touches no system state.
bool CutToParent(char* path);
// Cuts a stream name from the last part of a whole path ("X:\a\f:s" and
// "X:\a\f:s:$DATA" to "X:\a\f"): a stream is written into its file.
// Touches no system state.
void DropStreamName(char* path);

#endif
