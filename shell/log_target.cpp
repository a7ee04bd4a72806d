// Where a /LOG may not go, judged by the files its path reaches on the
// drives rather than by its spelling: "\\?\" and "\\.\" prefixes, short
// names, a second letter linked to the same folder and a stream name all
// reach a suite file or the install folder under another spelling.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/file_identity.h"
#include "install/suite_paths.h"
#include "install/system_calls.h"
#include "shell/command_line.h"

namespace {

// The suite's files in a drive root: two launchers, two links, room to spare.
const int kRootSuiteFilesMost = 8;

// A drive's suite by identity: what of it exists.
struct SuiteOnDrive {
    FileIdentity root;
    bool rootKnown;
    FileIdentity folder;        // X:\TolvoUsb
    bool folderThere;
    FileIdentity files[kRootSuiteFilesMost];
    int fileCount;
};

void ReadSuiteOnDrive(char letter, SuiteOnDrive* suite)
{
    suite->rootKnown = ReadDriveIdentity(letter, &suite->root);
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%c:\\TolvoUsb", letter);
    suite->folderThere = ReadPathIdentity(path, &suite->folder);
    suite->fileCount = 0;
    for (int i = 0; suite->fileCount < kRootSuiteFilesMost && FormatRootSuitePath(letter, i, path); ++i) {
        if (ReadPathIdentity(path, &suite->files[suite->fileCount])) {
            ++suite->fileCount;
        }
    }
}

// Whether the whole path `path` (its stream dropped) reaches `suite`: it
// is one of the root's suite files, or it or a folder above it is the
// install folder; with `wholeDrive`, also when it or the nearest place
// above it that exists lies on the drive's volume, or a folder above it
// is the drive's root.
bool ReachesSuite(const char* path, const SuiteOnDrive& suite, bool wholeDrive)
{
    char walk[MAX_PATH];
    snprintf(walk, sizeof(walk), "%s", path);
    FileIdentity file;
    if (ReadPathIdentity(walk, &file)) {
        for (int i = 0; i < suite.fileCount; ++i) {
            if (IsOneFile(file, suite.files[i])) {
                return true;
            }
        }
    }
    bool nearest = true;
    do {
        FileIdentity place;
        if (!ReadPathIdentity(walk, &place)) {
            continue;   // a file or folder not made yet
        }
        if (suite.folderThere && IsOneFile(place, suite.folder)) {
            return true;
        }
        if (wholeDrive && suite.rootKnown &&
            (IsOneFile(place, suite.root) || (nearest && place.volume == suite.root.volume))) {
            return true;
        }
        nearest = false;
    } while (CutToParent(walk));
    return false;
}

// The drives whose suites a log may reach: the one /D= names, the log's
// own, and every local drive, as a second letter may lead to another
// drive's folder and the wizard learns its drive only later. A: and B:
// are left out: asking a floppy drive takes seconds.
DWORD DrivesToCheck(const CommandLineOptions& options, const char* full)
{
    DWORD drives = 0;
    char own[2] = {options.driveLetter, PathDriveLetter(full)};
    for (char letter : own) {
        char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
        if (upper >= 'A' && upper <= 'Z') {
            drives |= 1u << (upper - 'A');
        }
    }
    DWORD mapped = GetLogicalDrives();
    for (int i = 2; i < 26; ++i) {
        char root[4] = {static_cast<char>('A' + i), ':', '\\', '\0'};
        if ((mapped & (1u << i)) == 0) {
            continue;
        }
        UINT type = GetDriveTypeA(root);
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_RAMDISK) {
            drives |= 1u << i;
        }
    }
    return drives;
}

// The log's whole path, its stream dropped; false when it does not fit.
bool FindWholeLogPath(const char* logPath, char* full)
{
    char* name = nullptr;
    DWORD length = GetFullPathNameA(logPath, MAX_PATH, full, &name);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    DropStreamName(full);
    return true;
}

// The path as the suite's names spell it: no prefix, the folders that
// exist by their long names ("TOLVOU~1" is the same folder).
void SpellAsSuite(const char* full, char* spelled)
{
    size_t root = PathRootLength(full);
    snprintf(spelled, MAX_PATH, "%s", root > 3 ? full + root - 3 : full);
    char* slash = strrchr(spelled, '\\');
    if (slash == nullptr || slash <= spelled + 2) {
        return;
    }
    *slash = '\0';
    char folder[MAX_PATH];
    DWORD length = FindLongPathName(spelled, folder, MAX_PATH);
    *slash = '\\';
    if (length > 0 && length + strlen(slash) < MAX_PATH) {
        strcat(folder, slash);
        strcpy(spelled, folder);
    }
}

}  // namespace

bool IsLogInsideSuite(const CommandLineOptions& options)
{
    char full[MAX_PATH];
    if (!FindWholeLogPath(options.logPath, full)) {
        return false;
    }
    char spelled[MAX_PATH];
    SpellAsSuite(full, spelled);
    char letter = PathDriveLetter(spelled);
    bool onChecked = options.verify && letter != '\0' && (letter & ~0x20) == options.driveLetter;
    if (IsInsideSuite(spelled) || onChecked) {
        return true;
    }
    // No drive without a medium may raise the system's box.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
    DWORD drives = DrivesToCheck(options, full);
    bool reaches = false;
    for (int i = 0; i < 26 && !reaches; ++i) {
        if ((drives & (1u << i)) != 0) {
            SuiteOnDrive suite;
            char drive = static_cast<char>('A' + i);
            ReadSuiteOnDrive(drive, &suite);
            reaches = ReachesSuite(full, suite, options.verify && drive == options.driveLetter);
        }
    }
    SetErrorMode(mode);
    return reaches;
}
