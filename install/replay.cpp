// The replay: what an earlier run left judged against the drive, without
// changing anything, and then the action the judgement names.
#include "install/transaction_probes.h"

#include <cstdio>
#include <cstring>

#include "install/journal_format.h"
#include "install/payload.h"

namespace {

// Whether the file described by `data` is the one a change's old file was:
// its size and last-write time.
bool IsOldFile(const WIN32_FILE_ATTRIBUTE_DATA& data, const SuiteChange& change)
{
    unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    unsigned long long time = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime;
    return size == change.plan.oldSize && time == change.plan.oldWriteTime;
}

// What one change's state on the drive says of the journal.
enum ChangeState {
    ChangeAsLeft,      // what the run left there: the replay may act on it
    ChangeNotOurs,     // *stranger is a file the run did not leave so
    ChangeUnknown,     // the drive did not tell (GetLastError)
};

// A file the replay deletes: nothing, a folder (left alone), or a file
// with this installer's bytes for the path, whole or a start of them.
ChangeState JudgeDeleted(const char* path, const ReplayRules& rules, const char** stranger)
{
    *stranger = path;
    Presence there = LookUp(path);
    if (there == PresenceUnknown) {
        return ChangeUnknown;
    }
    if (there != PresenceFile) {
        return ChangeAsLeft;
    }
    switch (rules.ownFiles->Compare(path)) {
    case OwnBytesWhole:
    case OwnBytesStart:
        return ChangeAsLeft;
    case OwnBytesUnknown:
        return ChangeUnknown;
    default:
        return ChangeNotOurs;
    }
}

// An old file that stayed in place with other bits, which the replay sets
// back: the old file itself (its size and time), and where its bits were
// changed, one that the run kept for holding its row's whole bytes.
ChangeState JudgeKeptInPlace(const SuiteChange& change, const ReplayRules& rules, const char** stranger)
{
    *stranger = change.path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    Presence there = LookUpFile(change.path, &data);
    if (there != PresenceFile) {
        return there == PresenceUnknown ? ChangeUnknown : ChangeAsLeft;
    }
    if (!IsOldFile(data, change)) {
        return ChangeNotOurs;
    }
    if ((data.dwFileAttributes & kSuiteFileBits) == (change.plan.oldAttributes & kSuiteFileBits)) {
        return ChangeAsLeft;
    }
    OwnBytes own = rules.ownFiles->Compare(change.path);
    return own == OwnBytesWhole ? ChangeAsLeft : own == OwnBytesUnknown ? ChangeUnknown : ChangeNotOurs;
}

// Whether change `index` is as a run of this installer left it, for a
// roll-back or (`committed`) for the commit's clean-up, which deletes only
// the aside copies.
ChangeState JudgeChange(const SuiteTransaction& transaction, int index, bool committed, const ReplayRules& rules,
                        char* aside, const char** stranger)
{
    const SuiteChange& change = transaction.changes[index];
    *stranger = aside;
    WIN32_FILE_ATTRIBUTE_DATA data;
    Presence copy = PresenceNone;
    if (change.plan.existed) {
        if (!FormatAsidePath(aside, transaction, index)) {
            *stranger = change.path;
            return ChangeNotOurs;
        }
        copy = LookUpFile(aside, &data);
    }
    if (copy == PresenceUnknown) {
        return ChangeUnknown;
    }
    if (copy == PresenceFolder || (copy == PresenceFile && !IsOldFile(data, change))) {
        return ChangeNotOurs;
    }
    if (committed) {
        return ChangeAsLeft;
    }
    if (copy == PresenceFile || !change.plan.existed) {
        // The path's file goes, before the copy comes back.
        return JudgeDeleted(change.path, rules, stranger);
    }
    return change.plan.bitsDiffer ? JudgeKeptInPlace(change, rules, stranger) : ChangeAsLeft;
}

// Every change of a journal that proves itself, against the drive: the
// replay acts only when all are as a run left them. False when the drive
// did not tell; report->verdict becomes JournalNotOurs for a stranger.
bool JudgeChanges(const SuiteTransaction& transaction, bool committed, const ReplayRules& rules,
                  JournalReport* report)
{
    for (int i = 0; i < transaction.count; ++i) {
        char aside[MAX_PATH];
        const char* stranger = nullptr;
        switch (JudgeChange(transaction, i, committed, rules, aside, &stranger)) {
        case ChangeUnknown:
            FailReplay(report, transaction.changes[i].path, GetLastError());
            return false;
        case ChangeNotOurs:
            report->verdict = JournalNotOurs;
            snprintf(report->strangerPath, sizeof(report->strangerPath), "%s", stranger);
            return true;
        default:
            break;
        }
    }
    return true;
}

bool NamesWordBase(const char* text, size_t size, const ReplayRules& rules)
{
    for (int i = 0; i < rules.wordBaseCount; ++i) {
        if (TextNamesFile(text, size, rules.wordBasePaths[i])) {
            return true;
        }
    }
    return false;
}

void StartReport(JournalReport* report)
{
    report->replay = JournalNone;
    report->outcome = TransactionRolledBack;
    report->journalFound = false;
    report->verdict = JournalWhole;
    report->failedPath = nullptr;
    report->failedError = 0;
    report->strangerPath[0] = '\0';
    report->keptFolder[0] = '\0';
    report->wordBaseGoes = false;
    report->wordBaseKept = false;
    report->finished = false;
}

// A journal's text against the drive: what the replay does with it.
void JudgeJournalText(SuiteTransaction* transaction, const char* text, size_t size, bool asideHoldsCopies,
                      const ReplayRules& rules, JournalReport* report)
{
    // A journal longer than any of ours reads as damaged.
    report->verdict = ParseJournal(transaction, text, size, rules.isSuitePath);
    report->wordBaseGoes = NamesWordBase(text, size, rules);
    switch (report->verdict) {
    case JournalWhole:
    case JournalCommitted:
        if (!JudgeChanges(*transaction, report->verdict == JournalCommitted, rules, report)) {
            return;
        }
        report->replay = report->verdict == JournalWhole       ? JournalReplayed
                         : report->verdict == JournalCommitted ? JournalCommitFinished
                                                               : JournalSetAside;
        break;
    case JournalCutShort:
        // Written before the first change: while no copy was moved aside
        // it can have changed nothing worth undoing. Copies moved mean the
        // journal was whole once.
        report->replay = asideHoldsCopies ? JournalSetAside : JournalDropped;
        break;
    default:
        report->replay = JournalSetAside;
        break;
    }
}

// Opens the journal, sharing nothing (a live run's is refused), and judges
// its text; the journal stays open in `transaction`.
void JudgeJournal(SuiteTransaction* transaction, bool asideHoldsCopies, const ReplayRules& rules,
                  JournalReport* report)
{
    transaction->journal = CreateFileA(transaction->journalPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (transaction->journal == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        FailReplay(report, transaction->journalPath, error);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            report->replay = JournalInUse;
        }
        return;
    }
    char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kLargestJournalBytes + 1));
    long size = -1;
    if (text != nullptr) {
        size = ReadWhole(transaction->journal, text, kLargestJournalBytes + 1);
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (size < 0) {
        FailReplay(report, transaction->journalPath, GetLastError());
        CloseJournal(transaction);
    } else {
        JudgeJournalText(transaction, text, static_cast<size_t>(size), asideHoldsCopies, rules, report);
    }
    if (text != nullptr) {
        HeapFree(GetProcessHeap(), 0, text);
    }
}

// Does what the judgement names.
void ActOnJudgement(SuiteTransaction* transaction, const ReplayRules& rules, JournalReport* report)
{
    switch (report->replay) {
    case JournalNone:
        // An empty aside folder held nothing worth keeping.
        RemoveDirectoryA(transaction->asideFolder);
        break;
    case JournalDropped:
        CloseJournal(transaction);
        if (!DeleteNewFile(transaction->journalPath)) {
            FailReplay(report, transaction->journalPath, GetLastError());
            break;
        }
        RemoveDirectoryA(transaction->asideFolder);
        break;
    case JournalReplayed:
        report->outcome = RollBackTransaction(transaction, &report->failedPath, &report->failedError);
        break;
    case JournalCommitFinished:
        report->outcome = FinishCommit(transaction, &report->failedPath, &report->failedError);
        break;
    case JournalSetAside:
        transaction->count = 0;
        SetAside(transaction, rules, report);
        break;
    default:
        break;
    }
    CloseJournal(transaction);
}

}  // namespace

void JudgeLeftOverState(SuiteTransaction* transaction, const char* installPath, const ReplayRules& rules,
                        JournalReport* report)
{
    StartReport(report);
    if (!BeginTransaction(transaction, installPath)) {
        return;
    }
    Presence journal = LookUp(transaction->journalPath);
    DWORD journalError = GetLastError();
    Presence aside = LookUp(transaction->asideFolder);
    DWORD asideError = GetLastError();
    if (journal == PresenceFolder || aside == PresenceFile) {
        report->replay = JournalBlocked;
        report->failedPath = journal == PresenceFolder ? transaction->journalPath : transaction->asideFolder;
        report->failedError = journal == PresenceFolder ? ERROR_DIRECTORY : ERROR_ALREADY_EXISTS;
        return;
    }
    if (journal == PresenceUnknown || aside == PresenceUnknown) {
        bool journalUnknown = journal == PresenceUnknown;
        FailReplay(report, journalUnknown ? transaction->journalPath : transaction->asideFolder,
             journalUnknown ? journalError : asideError);
        return;
    }
    bool asideThere = aside == PresenceFolder;
    report->journalFound = journal == PresenceFile;
    if (asideThere && FindUnfinishedSetAside(*transaction, report)) {
        return;
    }
    bool asideHoldsCopies = asideThere && FolderHoldsAnything(transaction->asideFolder);
    if (journal == PresenceFile) {
        JudgeJournal(transaction, asideHoldsCopies, rules, report);
    } else if (asideHoldsCopies) {
        // Copies without a journal prove nothing about a commit, nor which
        // of them are the word base: they stay, the word base with them.
        report->replay = JournalSetAside;
        report->wordBaseGoes = true;
    }
}

void ReplayJournal(SuiteTransaction* transaction, const char* installPath, const ReplayRules& rules,
                   JournalReport* report)
{
    JudgeLeftOverState(transaction, installPath, rules, report);
    ActOnJudgement(transaction, rules, report);
}
