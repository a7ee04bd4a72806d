// The reinstall's safety net. Every file the install replaces or deletes is
// first moved aside by a rename into a folder on the same drive; a journal
// written before the first change lists every path the install touches.
// Success deletes the journal (the commit) and then the aside copies; a
// failure removes what is new and moves the aside copies back, bits and
// all. A journal that a pulled drive left behind is played back the same
// way by the next run, before it does anything else.
#ifndef TOLVO_TRANSACTION_H
#define TOLVO_TRANSACTION_H

#include <windows.h>
#include <cstddef>

// One path the install touches.
struct SuiteChange {
    char path[MAX_PATH];
    unsigned char existed;     // an old file was there: it is moved aside before it goes
    unsigned char movedAside;  // it is in the aside folder now
    unsigned char written;     // the install has (tried to) put a new file there
    unsigned char kept;        // the old file already holds the new bytes and stays in place
    unsigned char bitsSet;     // ... and its bits were set as catalogued: the roll-back sets
                               // oldAttributes again
    unsigned char bitsDiffer;  // the old file's bits are not those the install gives it
    DWORD oldAttributes;       // the old file's attributes when the run began
    unsigned long long oldSize;
};

// 113 rows, 64 user dictionaries, 2 links, with room to spare.
const int kMaxSuiteChanges = 192;

struct SuiteTransaction {
    char root[4];                    // "X:\"
    char journalPath[MAX_PATH];
    char asideFolder[MAX_PATH];
    bool asideFolderMade;
    int count;
    SuiteChange changes[kMaxSuiteChanges];
};

// Names inside the install folder.
extern const char kJournalName[];
extern const char kAsideFolderName[];

// Sets the journal and aside paths for `installPath` ("X:\folder"); false
// when they do not fit.
bool BeginTransaction(SuiteTransaction* transaction, const char* installPath);

// Adds `path` (once, whatever its letter case) and notes whether a file is
// there now (a folder is no suite file and is left alone). The change's
// index, or -1 when the path does not fit or the list is full.
int AddSuiteChange(SuiteTransaction* transaction, const char* path);

// The journal's text: a header line, one line per change ("A n path" for a
// file that will be moved aside as aside file n, "B n bits path" for one
// that may instead stay in place with other bits, bits being its old
// attributes in hex, "N path" for a new one, each path relative to the
// drive root so that another letter next time still finds it), and an end
// line; a journal without its end line was cut short before the first
// change. The length, or 0 when it did not fit.
size_t FormatJournal(const SuiteTransaction& transaction, char* text, size_t capacity);
// The changes a journal lists, rebuilt on `transaction`'s drive, each
// marked as moved aside or written, so that a roll-back undoes whatever of
// them had happened. False for a journal without its end line or with a
// line it cannot read.
bool ParseJournal(SuiteTransaction* transaction, const char* text, size_t size);

// The journal on the drive, flushed; false (with nothing left behind) when
// the drive refused it.
bool WriteJournal(const SuiteTransaction& transaction);

// Moves change `index`'s old file aside, when it has one; false when the
// rename was refused.
bool MoveAside(SuiteTransaction* transaction, int index);

// Keeps change `index`'s old file in place, as it already holds the new
// bytes, and gives it exactly the suite bits `bits` (kSuiteFileBits: a
// system bit it carries is cleared); false when the drive refused them.
bool KeepInPlace(SuiteTransaction* transaction, int index, DWORD bits);

// The commit: deletes the journal, then the aside copies. False when the
// journal could not be deleted (the install did not take place).
bool CommitTransaction(SuiteTransaction* transaction);

// Removes every new file and moves every aside copy back. True when the
// drive is as it was; then the journal and the aside folder are gone too.
// *failedPath and *failedError name the first change the drive refused.
bool RollBackTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError);

// What the start of a run found.
enum JournalReplay {
    JournalNone,          // no journal: nothing to do (left-over aside copies are removed)
    JournalReplayed,      // an interrupted install was undone
    JournalReplayFailed,  // the drive refused part of the undo; the journal stays for the next run
};

// Plays back a journal left in `installPath`, using `transaction` as room.
JournalReplay ReplayJournal(SuiteTransaction* transaction, const char* installPath, const char** failedPath,
                            DWORD* failedError);

// Deletes a file the install made, whatever its bits; leaves folders and
// missing paths alone. False when a file stays.
bool DeleteNewFile(const char* path);

#endif
