// The reinstall's safety net. Every file the install replaces or deletes is
// first moved aside by a rename into a folder on the same drive; a journal
// written before the first change lists every path the install touches and
// stays open, sharing nothing, until the run ends. Success writes a commit
// mark into the journal, deletes the aside copies and then the journal; a
// failure removes what is new and moves the aside copies back, bits and
// all. A journal that a pulled drive left behind is played back the same
// way by the next run, before it does anything else, but only when it
// proves itself: every line carries its CRC-32, the end line the count and
// the CRC of all before it, and every path it names is one of the suite's.
// A journal that does not prove itself is acted on in no way: it and the
// aside copies are kept under a dated name for the user, with the word
// base's files in place when it names them (they may be half written).
#ifndef TOLVO_TRANSACTION_H
#define TOLVO_TRANSACTION_H

#include <windows.h>
#include <cstddef>

#include "install/folder_listing.h"
#include "install/payload_catalogue.h"
#include "install/suite_paths.h"

// One path the install touches.
struct SuiteChange {
    char path[MAX_PATH];
    unsigned char existed;     // an old file was there: it is moved aside before it goes
    unsigned char movedAside;  // it is in the aside folder now
    unsigned char written;     // the install has made a new file there (it may be cut short)
    unsigned char kept;        // the old file already holds the new bytes and stays in place
    unsigned char bitsSet;     // ... and its bits were set as catalogued: the roll-back sets
                               // oldAttributes again
    unsigned char bitsDiffer;  // the old file's bits are not those the install gives it
    DWORD oldAttributes;       // the old file's attributes when the run began
    unsigned long long oldSize;
};

// Every path a run can touch: each row, each stale user dictionary, each
// link. A journal of more lines is not one this installer wrote.
const int kMaxSuiteChanges = kPayloadRows + kUserDictionaryNames * kUserDictionarySuffixes + kLinkFiles;

struct SuiteTransaction {
    char root[4];                    // "X:\"
    char journalPath[MAX_PATH];
    char asideFolder[MAX_PATH];
    bool asideFolderMade;
    HANDLE journal;                  // the journal, held open without sharing; INVALID_HANDLE_VALUE when closed
    unsigned long journalCrc;        // the CRC of the journal's text before its end line
    int count;
    SuiteChange changes[kMaxSuiteChanges];
};

// Names inside the install folder.
extern const char kJournalName[];
extern const char kAsideFolderName[];
// A journal of the full suite is about 12 KB; a larger file is not ours.
const unsigned long kLargestJournalBytes = 64 * 1024;

// Sets the journal and aside paths for `installPath` ("X:\folder"); false
// when they do not fit.
bool BeginTransaction(SuiteTransaction* transaction, const char* installPath);

// Adds `path` (once, whatever its letter case) and notes whether a file is
// there now (a folder is no suite file and is left alone), from `listings`
// where one covers its folder, else from the drive. The change's index, or
// -1 when the path does not fit or the list is full.
int AddSuiteChange(SuiteTransaction* transaction, const char* path, const FolderListing* listings = nullptr,
                   int listingCount = 0);

// Whether `path` (a whole path on the transaction's drive) is one the
// install may touch: the replay acts on no other.
typedef bool (*SuitePathTest)(const char* path);

// The journal's text. A header line, "TolvoUsbSetup journal 2"; one line per
// change, "crc A n path" for a file that will be moved aside as aside file
// n, "crc B n bits path" for one that may instead stay in place with other
// bits (bits its old attributes in hex), "crc N path" for a new one, each
// path relative to the drive root so that another letter next time still
// finds it, crc the CRC-32 (8 hex digits) of the rest of the line; and an
// end line "END count crc", count the changes and crc the CRC-32 of every
// byte before the end line. The commit appends "COMMIT crc" with the same
// crc. The length, or 0 when it did not fit; *crc (when given) gets the
// end line's crc.
size_t FormatJournal(const SuiteTransaction& transaction, char* text, size_t capacity, unsigned long* crc = nullptr);

// What a journal's text proves.
enum JournalVerdict {
    JournalWhole,      // every line checks out, the end line too: the run may have changed anything it names
    JournalCommitted,  // ... and the commit mark follows: the new suite is whole, only the clean-up may be left
    JournalCutShort,   // every whole line checks out but the end line never came: cut short while written
    JournalDamaged,    // a line or the end fails its check, does not read, or text follows the end
    JournalForeign,    // it checks out but names a path outside the suite or bits no file of it has
};

// Reads a journal's text onto `transaction`'s drive: for a whole or
// committed journal the changes, each marked as moved aside or written, so
// that a roll-back undoes whatever of them had happened. `isSuitePath`
// judges every path named.
JournalVerdict ParseJournal(SuiteTransaction* transaction, const char* text, size_t size, SuitePathTest isSuitePath);

// The journal on the drive, flushed and held open without sharing; false
// (with nothing left behind) when the drive refused it. ERROR_FILE_EXISTS or
// ERROR_SHARING_VIOLATION: another run has a journal there.
bool WriteJournal(SuiteTransaction* transaction);

// Moves change `index`'s old file aside, when it has one; false when the
// rename was refused.
bool MoveAside(SuiteTransaction* transaction, int index);

// Keeps change `index`'s old file in place, as it already holds the new
// bytes, and gives it exactly the suite bits `bits` (kSuiteFileBits: a
// system bit it carries is cleared); false when the drive refused them.
bool KeepInPlace(SuiteTransaction* transaction, int index, DWORD bits);

// How a transaction, or the play-back of an earlier one, ended.
enum TransactionOutcome {
    TransactionCommitted,            // the new suite is kept and the old copies are gone
    TransactionCommitUnfinished,     // the new suite is kept; old copies stay, and the journal with its
                                     // commit mark, for the next run to delete
    TransactionRolledBack,           // the old suite is back as it was
    TransactionRollBackUnfinished,   // the drive refused part of the undo; the journal stays for the next run
    TransactionNotCommitted,         // the commit mark could not be written: nothing was committed
};

// The commit: the commit mark, flushed, then the aside copies and the
// journal go. TransactionNotCommitted when the mark was refused (the
// install did not take place and must be rolled back);
// TransactionCommitUnfinished when a copy or the journal stayed.
TransactionOutcome CommitTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError);

// Removes every new file and moves every aside copy back.
// TransactionRolledBack when the drive is as it was; then the journal and
// the aside folder are gone too. Otherwise TransactionRollBackUnfinished,
// with *failedPath and *failedError naming the first change the drive
// refused, and the journal kept.
TransactionOutcome RollBackTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError);

// Closes the journal's handle, if open.
void CloseJournal(SuiteTransaction* transaction);

// What the start of a run found, and what it did about it.
enum JournalReplay {
    JournalNone,          // no journal and no aside copies: nothing to do
    JournalDropped,       // a journal cut short before the first change was removed
    JournalReplayed,      // an interrupted install was undone (see `outcome`)
    JournalCommitFinished,// the clean-up of a committed install was finished (see `outcome`)
    JournalSetAside,      // a journal or aside copies that prove nothing were kept under `keptFolder`
    JournalInUse,         // another run holds the journal: it is installing to this drive now
    JournalBlocked,       // `failedPath`, a folder where the journal goes or a file where the aside
                          // folder goes, is in the way: nothing can start
    JournalReplayFailed,  // the journal could not be read, or set aside: `failedPath`, `failedError`
};

struct JournalReport {
    JournalReplay replay;
    TransactionOutcome outcome;      // for JournalReplayed and JournalCommitFinished
    bool journalFound;               // there was a journal
    JournalVerdict verdict;          // what it proved
    const char* failedPath;
    DWORD failedError;
    char keptFolder[MAX_PATH];       // for JournalSetAside
    bool wordBaseKept;               // ... and the word-base files in place went there too
};

// Plays back a journal left in `installPath`, using `transaction` as room.
// `isSuitePath` judges its paths; `wordBasePaths` (`wordBaseCount` whole
// paths) are the word base's files: when a journal that proves nothing
// names one of them, the file in place may be half written, and it is kept
// with the journal rather than judged.
void ReplayJournal(SuiteTransaction* transaction, const char* installPath, SuitePathTest isSuitePath,
                   const char* const* wordBasePaths, int wordBaseCount, JournalReport* report);

// Dated name `attempt` (1 to 99) under which untrusted state is kept:
// `asideFolder`, "-YYYYMMDD-hhmmss", and from attempt 2 on "-2" to "-99".
// False when `attempt` is out of range or the name, with the journal's name
// inside it, would not fit. Touches no system state.
bool FormatKeptFolder(char* kept, const char* asideFolder, const SYSTEMTIME& time, int attempt);

// Whether the lookup of `path` failed only because nothing is there: the
// only failure that counts as a file already gone.
bool IsAbsence(DWORD error);

// Deletes a file the install made, whatever its bits; leaves folders and
// missing paths alone. False when a file stays or the drive cannot tell.
bool DeleteNewFile(const char* path);

#endif
