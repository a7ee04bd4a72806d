// The set-aside: a journal, or aside copies, that prove nothing kept under
// a dated name for the user, in the steps transaction.h gives.
#include "install/transaction_probes.h"

#include <cstdio>
#include <cstring>

namespace {

// The set-aside's record: the verdict and whether the word base goes too.
int FormatSetAsideRecord(char* text, size_t capacity, JournalVerdict verdict, bool wordBase)
{
    return snprintf(text, capacity, "TolvoUsbSetup set-aside %d %c\r\n", static_cast<int>(verdict),
                    wordBase ? 'W' : '-');
}

// A record found: the set-aside is decided. One that does not read (a
// death while it was written) takes the word base, the side that loses
// nothing.
void ReadSetAsideRecord(const char* path, JournalReport* report)
{
    report->verdict = JournalDamaged;
    report->wordBaseGoes = true;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char text[64] = "";
    long size = file != INVALID_HANDLE_VALUE ? ReadWhole(file, text, sizeof(text) - 1) : -1;
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    for (int verdict = JournalWhole; size > 0 && verdict <= JournalNotOurs; ++verdict) {
        for (int wordBase = 0; wordBase < 2; ++wordBase) {
            char expected[64];
            int length = FormatSetAsideRecord(expected, sizeof(expected), static_cast<JournalVerdict>(verdict),
                                              wordBase != 0);
            if (length == size && memcmp(text, expected, static_cast<size_t>(length)) == 0) {
                report->verdict = static_cast<JournalVerdict>(verdict);
                report->wordBaseGoes = wordBase != 0;
            }
        }
    }
}

// Steps 1 and 2: the aside folder, and the record in it. Only its create
// must succeed: a record whose text the drive refused still says the
// set-aside is decided.
bool BeginSetAside(SuiteTransaction* transaction, JournalReport* report)
{
    if (!CreateDirectoryA(transaction->asideFolder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        FailReplay(report, transaction->asideFolder, GetLastError());
        return false;
    }
    char path[MAX_PATH];
    if (!FormatInside(path, transaction->asideFolder, kSetAsideRecordName)) {
        FailReplay(report, transaction->asideFolder, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FailReplay(report, transaction->asideFolder, GetLastError());
        return false;
    }
    char text[64];
    int length = FormatSetAsideRecord(text, sizeof(text), report->verdict, report->wordBaseGoes);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    return true;
}

// Moves the file at `source`, when there is one, into `folder` under its
// own name, or a numbered one where that is taken (an earlier set-aside's
// leftovers, or a planted file). *moved tells whether one went.
bool MoveInto(const char* source, const char* folder, JournalReport* report, bool* moved = nullptr)
{
    Presence there = LookUp(source);
    if (there != PresenceFile) {
        if (there == PresenceUnknown) {
            FailReplay(report, source, GetLastError());
        }
        return there != PresenceUnknown;
    }
    const char* name = strrchr(source, '\\') + 1;
    char target[MAX_PATH];
    for (int attempt = 0; attempt < 10; ++attempt) {
        char numbered[MAX_PATH];
        snprintf(numbered, sizeof(numbered), attempt == 0 ? "%s" : "%s.%d", name, attempt);
        if (!FormatInside(target, folder, numbered)) {
            break;
        }
        if (MoveFileA(source, target)) {
            if (moved != nullptr) {
                *moved = true;
            }
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    FailReplay(report, source, GetLastError());
    return false;
}

}  // namespace

// Keeps what proves nothing, in the order the header gives: the journal
// and the word base's files in place (when the record says so) moved into
// the aside folder, which then takes its dated name. A set-aside that an
// earlier run began goes on from where it stopped. Nothing is deleted.
void SetAside(SuiteTransaction* transaction, const ReplayRules& rules, JournalReport* report)
{
    CloseJournal(transaction);
    if (!report->finished && !BeginSetAside(transaction, report)) {
        return;
    }
    if (!MoveInto(transaction->journalPath, transaction->asideFolder, report)) {
        return;
    }
    report->wordBaseKept = false;
    for (int i = 0; report->wordBaseGoes && i < rules.wordBaseCount; ++i) {
        char inside[MAX_PATH];
        const char* path = rules.wordBasePaths[i];
        if (!MoveInto(path, transaction->asideFolder, report, &report->wordBaseKept)) {
            return;
        }
        // Moved by this run or by the one that began the set-aside.
        report->wordBaseKept = report->wordBaseKept ||
                               (FormatInside(inside, transaction->asideFolder, strrchr(path, '\\') + 1) &&
                                LookUp(inside) == PresenceFile);
    }
    if (!FindKeptFolder(*transaction, report->keptFolder)) {
        FailReplay(report, transaction->asideFolder, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    if (!MoveFileA(transaction->asideFolder, report->keptFolder)) {
        FailReplay(report, transaction->asideFolder, GetLastError());
        return;
    }
    char record[MAX_PATH];
    if (FormatInside(record, report->keptFolder, kSetAsideRecordName)) {
        DeleteFileA(record);
    }
    report->replay = JournalSetAside;
}

// A set-aside that an earlier run began: its record in the aside folder.
bool FindUnfinishedSetAside(const SuiteTransaction& transaction, JournalReport* report)
{
    char record[MAX_PATH];
    char journal[MAX_PATH];
    if (!FormatInside(record, transaction.asideFolder, kSetAsideRecordName) || LookUp(record) != PresenceFile) {
        return false;
    }
    ReadSetAsideRecord(record, report);
    report->replay = JournalSetAside;
    report->finished = true;
    report->journalFound = report->journalFound || (FormatInside(journal, transaction.asideFolder, kJournalName) &&
                                                    LookUp(journal) == PresenceFile);
    return true;
}
