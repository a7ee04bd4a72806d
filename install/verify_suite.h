// The check of an installed suite against this installer, without
// writing anything: every catalogue row's file there, with the bytes the
// installer would write (read from the drive past the system's cache) and
// the bits it would give. Knows no window and no log; each file's finding
// goes to an observer.
#ifndef TOLVO_VERIFY_SUITE_H
#define TOLVO_VERIFY_SUITE_H

#include <windows.h>

#include "install/transaction.h"

// What one file of the suite was found to be.
enum SuiteFileState {
    SuiteFileWhole,           // its row's bytes and bits
    SuiteFileMissing,         // not there (or a folder in its place)
    SuiteFileUnreadable,      // there, but the drive refused to give it back
    SuiteFileOtherBytes,      // another size or other bytes
    SuiteFileOtherBits,       // its row's bytes, other attribute bits
    SuiteFileUserSettings,    // chipadui.ini, which holds the user's answers
    SuiteFileTrainedWordBase, // a word-base file that the user has trained
};

struct SuiteFileCheck {
    const char* path;
    SuiteFileState state;
    DWORD error;                       // SuiteFileUnreadable: the system's code
    unsigned long long expectedBytes;  // the row's size
    unsigned long long foundBytes;     // the file's size
    unsigned long long firstDifference;  // SuiteFileOtherBytes: offset of the first byte that differs
    bool differenceKnown;              // ... when it could be found
    DWORD expectedBits;                // the row's bits (of kSuiteFileBits)
    DWORD foundBits;                   // the file's (of kSuiteFileBits)
    bool bitsDiffer;                   // also true for a file of other bytes whose bits differ
};

class SuiteCheckObserver {
public:
    virtual void FileChecked(const SuiteFileCheck& check) = 0;

protected:
    ~SuiteCheckObserver() = default;
};

struct SuiteCheckSummary {
    int files;        // rows checked
    int whole;        // SuiteFileWhole
    int userFiles;    // SuiteFileUserSettings and SuiteFileTrainedWordBase
    int damaged;      // every other state
    bool journal;     // an install was cut short: its journal or its copies are in the folder
    JournalReport leftOver;   // ... and what the next run does with them (failedPath unset)
    bool unbuffered;  // every file was read past the system's cache
};

// A state that is no damage of the suite.
bool IsSoundState(SuiteFileState state);

// Checks the suite in installer.installPath against the catalogue and the
// manifest of installer.instance. A row whose resource this build does not
// carry is no part of its suite and is left out. True when the suite is
// whole (every file sound, and no journal of an interrupted install); false
// also when memory for the check is short (summary.files is then 0).
bool CheckInstalledSuite(SuiteCheckObserver* observer, SuiteCheckSummary* summary);

#endif
