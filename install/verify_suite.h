// The check of an installed suite against this installer, without
// writing anything: every catalogue row's file there, with the bytes the
// installer would write (read from the drive past the system's cache) and
// the bits it would give. The settings file and a trained word base are
// the user's, and judged by what the install knows of them: the answers it
// writes into the one, the mark and the three whole files of the other;
// a file whose bytes are a start of its row's is a write cut short, trained
// or not. Knows no window and no log; each file's finding goes to an
// observer.
#ifndef TOLVO_VERIFY_SUITE_H
#define TOLVO_VERIFY_SUITE_H

#include <windows.h>

#include "install/transaction.h"
#include "install/word_base.h"

// What one file of the suite was found to be.
enum SuiteFileState {
    SuiteFileWhole,           // its row's bytes and bits
    SuiteFileMissing,         // not there (or a folder in its place)
    SuiteFileUnreadable,      // there, but the drive refused to give it back
    SuiteFileEmpty,           // no bytes where its row has some
    SuiteFileCut,             // a start of its row's bytes, shorter: a write cut short
    SuiteFileOtherBytes,      // another size or other bytes
    SuiteFileOtherBits,       // its row's bytes, other attribute bits
    SuiteFileUserSettings,    // chipadui.ini, which holds the user's answers
    SuiteFileNoAnswers,       // chipadui.ini without an answer that the install writes into it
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
    bool folder;                       // SuiteFileMissing: a folder is in its place
    // chipadui.ini (SuiteFileUserSettings, SuiteFileNoAnswers): the answers it holds.
    bool displayAnswer;                // UseBmpFont is in its [Config] section ...
    bool languageAnswer;               // ... ForceLanguage
    char display[16];
    char language[16];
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
    // The word base: why it is no trained one (the first file that makes
    // it so, in the catalogue's order), and whether any of its files was
    // found of other bytes than its row's, which only a trained one may hold.
    WordBaseFlaw wordBaseFlaw;
    char wordBaseFlawPath[MAX_PATH];
    bool wordBaseOtherBytes;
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
