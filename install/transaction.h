// The reinstall's safety net. Every file the install replaces or deletes is
// first moved aside by a rename into a folder on the same drive; a journal
// written before the first change lists every path the install touches and
// stays open, sharing nothing, until the run ends. Success writes a commit
// mark into the journal, deletes the aside copies and then the journal; a
// failure removes what is new and moves the aside copies back, bits and
// all. A journal that a pulled drive left behind is played back the same
// way by the next run, before it does anything else, but only when it
// proves itself (its text: install/journal_format.h) and the drive holds
// what the run left: every aside copy is the file that was moved (its size
// and last-write time as the journal gives them), and every file the
// replay would delete holds this installer's bytes for its path, whole or
// a start of them. Anything else is acted on in no way: the journal and
// the aside copies are set aside under a dated name for the user, with the
// word base's three files in place when the journal names any of them or
// there is no journal (they may be half written, and the word base is one
// unit).
//
// The set-aside survives a death at any step, because its decision is on
// the drive before its first move and its last step is one rename:
//   1. the aside folder is made when there is none;
//   2. a record, kSetAsideRecordName, is written into it and flushed: it
//      names the verdict and whether the word base goes too;
//   3. the journal is moved into the aside folder;
//   4. the word base's files in place are moved into it, one by one;
//   5. the aside folder is renamed to its dated name;
//   6. the record is deleted from the dated folder.
// A run that finds the record in the aside folder finishes steps 3 to 6
// before anything else, skipping what is done; before step 2 nothing has
// moved, and the next run judges the same state again. So a journal never
// leaves the aside copies it describes (the two move together in step 5),
// and no word-base file can be left in place for a later run to judge while
// its journal is elsewhere. A record left in a dated folder by a death
// after step 5 is harmless: no run looks there.
#ifndef TOLVO_TRANSACTION_H
#define TOLVO_TRANSACTION_H

#include <windows.h>
#include <cstddef>

#include "install/folder_listing.h"
#include "install/journal_format.h"
#include "install/payload_catalogue.h"
#include "install/suite_paths.h"

// What the run found at a path before its first change, and what it means
// to do there.
struct SuiteChangePlan {
    unsigned char existed;     // an old file was there: it is moved aside before it goes
    unsigned char bitsDiffer;  // the old file's bits are not those the install gives it
    DWORD oldAttributes;       // the old file's attributes when the run began
    unsigned long long oldSize;
    unsigned long long oldWriteTime;   // its last-write time (a FILETIME)
};

// How far the run has got at a path: what the roll-back undoes.
struct SuiteChangeProgress {
    unsigned char movedAside;  // the old file is in the aside folder now
    unsigned char written;     // the install has made a new file there (it may be cut short)
    unsigned char kept;        // the old file already holds the new bytes and stays in place
    unsigned char bitsSet;     // ... and its bits were set as catalogued: the roll-back sets
                               // plan.oldAttributes again
};

// One path the install touches. Only the transaction's routines set its
// fields.
struct SuiteChange {
    char path[MAX_PATH];
    SuiteChangePlan plan;
    SuiteChangeProgress progress;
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
// The set-aside's record, inside the aside folder.
extern const char kSetAsideRecordName[];

// Sets the journal and aside paths for `installPath` ("X:\folder"); false
// when they do not fit.
bool BeginTransaction(SuiteTransaction* transaction, const char* installPath);

// Adds `path` (once, whatever its letter case) and notes whether a file is
// there now (a folder is no suite file and is left alone), from `listings`
// where one covers its folder, else from the drive. The change's index, or
// -1 when the path does not fit or the list is full.
int AddSuiteChange(SuiteTransaction* transaction, const char* path, const FolderListing* listings = nullptr,
                   int listingCount = 0);

// The journal on the drive, flushed and held open without sharing; false
// (with nothing left behind) when the drive refused it. ERROR_FILE_EXISTS or
// ERROR_SHARING_VIOLATION: another run has a journal there.
bool WriteJournal(SuiteTransaction* transaction);

// Notes the bits the install gives change `index`'s file (kSuiteFileBits
// of them), so the plan tells whether an old file's bits differ.
void NoteCataloguedBits(SuiteTransaction* transaction, int index, DWORD bits);

// Notes that the install made a new file at change `index`'s path (it may
// be cut short): the roll-back removes it. A file the run did not make is
// never noted.
void NoteFileWritten(SuiteTransaction* transaction, int index);

// Moves change `index`'s old file aside, when it has one; false when the
// rename was refused. Nothing flushes the rename: the file system writes
// it back when it will.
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
// TransactionRolledBack when the drive is as it was; then the journal is
// gone too, and the aside folder is removed when nothing else stays in it
// (that removal's result is not checked: what keeps the folder there, the
// next run keeps for the user). Otherwise TransactionRollBackUnfinished,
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
    JournalVerdict verdict;          // what it proved (JournalNotOurs: what the drive showed)
    const char* failedPath;
    DWORD failedError;
    char strangerPath[MAX_PATH];     // JournalNotOurs: the first file that is not what the run left
    char keptFolder[MAX_PATH];       // for JournalSetAside
    bool wordBaseGoes;               // ... the word base's files in place go there too
    bool wordBaseKept;               // ... and went (or had gone)
    bool finished;                   // ... a set-aside that an earlier run had begun, finished
};

// How a file on the drive compares with the bytes this installer writes
// for its path.
enum OwnBytes {
    OwnBytesWhole,     // all of them
    OwnBytesStart,     // a start of them: a file cut short while written (an empty file too)
    OwnBytesOther,     // other bytes, more bytes, or a path this installer writes nothing to
    OwnBytesUnknown,   // the drive did not give it back (GetLastError tells why)
};

class OwnFileTest {
public:
    virtual OwnBytes Compare(const char* path) = 0;

protected:
    ~OwnFileTest() = default;
};

// What the replay goes by: the suite's paths, the word base's files
// (`wordBaseCount` whole paths, one unit), and the test of a file's bytes.
struct ReplayRules {
    SuitePathTest isSuitePath;
    const char* const* wordBasePaths;
    int wordBaseCount;
    OwnFileTest* ownFiles;
};

// What the replay would do with what an earlier run left in
// `installPath`, judged without changing anything: `report->replay` names
// the action (JournalSetAside also for a set-aside to finish). The
// journal, when there is one, is left open in `transaction`, sharing
// nothing, until ReplayJudged or CloseJournal.
void JudgeLeftOverState(SuiteTransaction* transaction, const char* installPath, const ReplayRules& rules,
                        JournalReport* report);

// Plays back what an earlier run left in `installPath`, using
// `transaction` as room: the judgement, then the action it names.
void ReplayJournal(SuiteTransaction* transaction, const char* installPath, const ReplayRules& rules,
                   JournalReport* report);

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
