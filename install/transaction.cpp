// The journal, the moves aside and their undo.
#include "install/transaction.h"

#include <cstdio>
#include <cstring>

#include "install/file_names.h"
#include "install/journal_format.h"
#include "install/payload.h"

const char kJournalName[] = "TolvoUsbSetup.journal";
const char kAsideFolderName[] = "TolvoUsbSetup.old";
const char kSetAsideRecordName[] = "TolvoUsbSetup.setaside";

namespace {

bool IsFile(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What is at a path: nothing, a file, a folder, or the drive cannot tell.
enum Presence { PresenceNone, PresenceFile, PresenceFolder, PresenceUnknown };

// A name that is not there counts as absent only while its drive is: a
// drive that is pulled out answers "path not found" for every name on it.
Presence LookUp(const char* path, DWORD* attributesFound = nullptr)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributesFound != nullptr) {
        *attributesFound = attributes;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PresenceFolder : PresenceFile;
    }
    DWORD error = GetLastError();
    if (!IsAbsence(error)) {
        return PresenceUnknown;
    }
    char root[4] = {path[0], ':', '\\', '\0'};
    if (path[0] != '\0' && path[1] == ':' && GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_NOT_READY);
        return PresenceUnknown;
    }
    SetLastError(error);
    return PresenceNone;
}

bool FormatAsidePath(char* path, const SuiteTransaction& transaction, int index)
{
    int length = snprintf(path, MAX_PATH, "%s\\%03d", transaction.asideFolder, index);
    return length >= 0 && length < MAX_PATH;
}

// Reads the file behind `file` into `text`, at most `capacity` bytes: the
// bytes read (capacity for a file at least that long), or -1 with the
// system's error when it cannot be read.
long ReadWhole(HANDLE file, char* text, DWORD capacity)
{
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return -1;
    }
    if (high != 0 || size > capacity) {
        size = capacity;
    }
    DWORD done = 0;
    while (done < size) {
        DWORD read = 0;
        if (!ReadFile(file, text + done, size - done, &read, nullptr)) {
            return -1;
        }
        if (read == 0) {
            break;
        }
        done += read;
    }
    return static_cast<long>(done);
}

// Whether the folder holds anything but "." and "..": true also when it
// cannot be read, as then nothing may be assumed of it.
bool FolderHoldsAnything(const char* folder)
{
    char pattern[MAX_PATH];
    int length = snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    if (length < 0 || length >= MAX_PATH) {
        return true;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    bool anything = false;
    do {
        anything = strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0;
    } while (!anything && FindNextFileA(search, &found));
    FindClose(search);
    return anything;
}

// The first dated name for untrusted state that nothing holds yet.
bool FindKeptFolder(const SuiteTransaction& transaction, char* kept)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    for (int attempt = 1; FormatKeptFolder(kept, transaction.asideFolder, now, attempt); ++attempt) {
        if (LookUp(kept) == PresenceNone) {
            return true;
        }
    }
    return false;
}

void Fail(JournalReport* report, const char* path, DWORD error)
{
    report->replay = JournalReplayFailed;
    report->failedPath = path;
    report->failedError = error;
}

// Deletes the aside copies of a committed install, then the aside folder
// and the journal. Only ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND count
// as a copy already gone.
TransactionOutcome FinishCommit(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    bool whole = true;
    auto note = [&](const char* path, DWORD error) {
        if (whole) {
            *failedPath = path;
            *failedError = error;
        }
        whole = false;
    };
    for (int i = 0; i < transaction->count; ++i) {
        SuiteChange& change = transaction->changes[i];
        char aside[MAX_PATH];
        if (!change.movedAside || !FormatAsidePath(aside, *transaction, i)) {
            continue;
        }
        if (!DeleteNewFile(aside)) {
            note(change.path, GetLastError());
            continue;
        }
        change.movedAside = 0;
    }
    // A folder that still holds what is no copy of ours goes under a dated
    // name, so that the next run finds its place free.
    char kept[MAX_PATH];
    if (whole && !RemoveDirectoryA(transaction->asideFolder) && LookUp(transaction->asideFolder) != PresenceNone &&
        !(FindKeptFolder(*transaction, kept) && MoveFileA(transaction->asideFolder, kept))) {
        note(transaction->asideFolder, GetLastError());
    }
    CloseJournal(transaction);
    if (whole && !DeleteNewFile(transaction->journalPath)) {
        note(transaction->journalPath, GetLastError());
    }
    return whole ? TransactionCommitted : TransactionCommitUnfinished;
}

// `folder`, a backslash and `name` into `path` (MAX_PATH); false when it
// does not fit.
bool FormatInside(char* path, const char* folder, const char* name)
{
    int length = snprintf(path, MAX_PATH, "%s\\%s", folder, name);
    return length >= 0 && length < MAX_PATH;
}

// What a file is there, with its size and last-write time; the drive may
// not tell.
Presence LookUpFile(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    Presence there = LookUp(path);
    if (there == PresenceFile && !GetFileAttributesExA(path, GetFileExInfoStandard, data)) {
        return PresenceUnknown;
    }
    return there;
}

// Whether the file described by `data` is the one a change's old file was:
// its size and last-write time.
bool IsOldFile(const WIN32_FILE_ATTRIBUTE_DATA& data, const SuiteChange& change)
{
    unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    unsigned long long time = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                              data.ftLastWriteTime.dwLowDateTime;
    return size == change.oldSize && time == change.oldWriteTime;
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
    if ((data.dwFileAttributes & kSuiteFileBits) == (change.oldAttributes & kSuiteFileBits)) {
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
    if (change.existed) {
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
    if (copy == PresenceFile || !change.existed) {
        // The path's file goes, before the copy comes back.
        return JudgeDeleted(change.path, rules, stranger);
    }
    return change.bitsDiffer ? JudgeKeptInPlace(change, rules, stranger) : ChangeAsLeft;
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
            Fail(report, transaction.changes[i].path, GetLastError());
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
        Fail(report, transaction->asideFolder, GetLastError());
        return false;
    }
    char path[MAX_PATH];
    if (!FormatInside(path, transaction->asideFolder, kSetAsideRecordName)) {
        Fail(report, transaction->asideFolder, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(report, transaction->asideFolder, GetLastError());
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
            Fail(report, source, GetLastError());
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
    Fail(report, source, GetLastError());
    return false;
}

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
        Fail(report, transaction->asideFolder, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    if (!MoveFileA(transaction->asideFolder, report->keptFolder)) {
        Fail(report, transaction->asideFolder, GetLastError());
        return;
    }
    char record[MAX_PATH];
    if (FormatInside(record, report->keptFolder, kSetAsideRecordName)) {
        DeleteFileA(record);
    }
    report->replay = JournalSetAside;
}

}  // namespace

bool IsAbsence(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool FormatKeptFolder(char* kept, const char* asideFolder, const SYSTEMTIME& time, int attempt)
{
    if (attempt < 1 || attempt > 99) {
        return false;
    }
    char suffix[8] = "";
    if (attempt > 1) {
        snprintf(suffix, sizeof(suffix), "-%d", attempt);
    }
    int length = snprintf(kept, MAX_PATH, "%s-%04u%02u%02u-%02u%02u%02u%s", asideFolder, time.wYear, time.wMonth,
                          time.wDay, time.wHour, time.wMinute, time.wSecond, suffix);
    // The journal goes inside it.
    return length > 0 && length + 1 + sizeof(kJournalName) < MAX_PATH;
}

bool BeginTransaction(SuiteTransaction* transaction, const char* installPath)
{
    transaction->count = 0;
    transaction->asideFolderMade = false;
    transaction->journal = INVALID_HANDLE_VALUE;
    transaction->journalCrc = 0;
    snprintf(transaction->root, sizeof(transaction->root), "%c:\\", installPath[0]);
    int journal = snprintf(transaction->journalPath, MAX_PATH, "%s\\%s", installPath, kJournalName);
    int aside = snprintf(transaction->asideFolder, MAX_PATH, "%s\\%s", installPath, kAsideFolderName);
    // Paths inside the aside folder add a backslash and three digits.
    return installPath[1] == ':' && installPath[2] == '\\' && journal > 0 && journal < MAX_PATH &&
           aside > 0 && aside + 4 < MAX_PATH;
}

int AddSuiteChange(SuiteTransaction* transaction, const char* path, const FolderListing* listings, int listingCount)
{
    for (int i = 0; i < transaction->count; ++i) {
        if (SameFileName(transaction->changes[i].path, path)) {
            return i;
        }
    }
    size_t rootLength = strlen(transaction->root);
    if (transaction->count >= kMaxSuiteChanges || strlen(path) >= MAX_PATH ||
        !SameFileNamePrefix(path, transaction->root, rootLength)) {
        return -1;
    }
    SuiteChange& change = transaction->changes[transaction->count];
    strcpy(change.path, path);
    change.existed = 0;
    change.oldAttributes = INVALID_FILE_ATTRIBUTES;
    change.oldSize = 0;
    change.oldWriteTime = 0;
    // The old file's own spelling, so that a file put back keeps its name
    // letter for letter: from the folder's listing, or else from a search
    // asked only where a file is (under Wine a search for a name that is
    // not there reads the whole folder).
    const ListedEntry* listed = nullptr;
    ListedPresence presence = FindListed(listings, listingCount, path, &listed);
    WIN32_FIND_DATAA found;
    ListedEntry asked;
    if (presence == ListedUnknown) {
        WIN32_FILE_ATTRIBUTE_DATA there;
        bool fileThere = GetFileAttributesExA(path, GetFileExInfoStandard, &there) &&
                         (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        HANDLE search = fileThere ? FindFirstFileA(path, &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            NoteFoundEntry(&asked, found);
            listed = &asked;
        }
    }
    char* name = strrchr(change.path, '\\') + 1;
    if (listed != nullptr && (listed->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        strlen(listed->name) == strlen(name)) {
        strcpy(name, listed->name);
        change.existed = 1;
        change.oldAttributes = listed->attributes;
        change.oldSize = listed->size;
        change.oldWriteTime = listed->lastWrite;
    }
    change.movedAside = 0;
    change.written = 0;
    change.kept = 0;
    change.bitsSet = 0;
    change.bitsDiffer = 0;
    return transaction->count++;
}

bool WriteJournal(SuiteTransaction* transaction)
{
    const size_t capacity = kLargestJournalBytes;
    char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, capacity));
    size_t length = text != nullptr ? FormatJournal(*transaction, text, capacity, &transaction->journalCrc) : 0;
    bool ok = length != 0;
    if (!ok) {
        SetLastError(text == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FILENAME_EXCED_RANGE);
    }
    if (ok) {
        // Held open, sharing nothing, until the run ends: another run, by
        // whatever letter it reaches this folder, finds the journal in use
        // and never plays back one that a live run works by.
        HANDLE file = CreateFileA(transaction->journalPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = file != INVALID_HANDLE_VALUE;
        DWORD written = 0;
        if (ok) {
            ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) && written == length;
            ok = FlushFileBuffers(file) && ok;
            if (ok) {
                transaction->journal = file;
            } else {
                DWORD error = GetLastError();
                CloseHandle(file);
                DeleteFileA(transaction->journalPath);
                SetLastError(error);
            }
        }
    }
    if (text != nullptr) {
        DWORD error = GetLastError();
        HeapFree(GetProcessHeap(), 0, text);
        SetLastError(error);
    }
    return ok;
}

void CloseJournal(SuiteTransaction* transaction)
{
    if (transaction->journal != INVALID_HANDLE_VALUE) {
        CloseHandle(transaction->journal);
        transaction->journal = INVALID_HANDLE_VALUE;
    }
}

bool MoveAside(SuiteTransaction* transaction, int index)
{
    SuiteChange& change = transaction->changes[index];
    if (!change.existed || change.movedAside) {
        return true;
    }
    if (!transaction->asideFolderMade) {
        if (!CreateDirectoryA(transaction->asideFolder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        transaction->asideFolderMade = true;
    }
    char aside[MAX_PATH];
    if (!FormatAsidePath(aside, *transaction, index) || !MoveFileA(change.path, aside)) {
        return false;
    }
    change.movedAside = 1;
    return true;
}

bool KeepInPlace(SuiteTransaction* transaction, int index, DWORD bits)
{
    SuiteChange& change = transaction->changes[index];
    change.kept = 1;
    if ((change.oldAttributes & kSuiteFileBits) == (bits & kSuiteFileBits)) {
        return true;
    }
    // Noted first: bits half set are set back too.
    change.bitsSet = 1;
    return ApplyFileAttributes(change.path, change.oldAttributes,
                               ChangedAttributes(change.oldAttributes, bits & kSuiteFileBits,
                                                 kSuiteFileBits & ~bits)) != 0;
}

TransactionOutcome CommitTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    // The mark goes through the handle held since the journal was written;
    // until it is on the drive, the install has not taken place.
    char line[32];
    int length = FormatCommitLine(line, sizeof(line), transaction->journalCrc);
    DWORD written = 0;
    bool marked = transaction->journal != INVALID_HANDLE_VALUE &&
                  SetFilePointer(transaction->journal, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                  WriteFile(transaction->journal, line, static_cast<DWORD>(length), &written, nullptr) &&
                  written == static_cast<DWORD>(length) && FlushFileBuffers(transaction->journal);
    if (!marked) {
        *failedPath = transaction->journalPath;
        *failedError = transaction->journal == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
        return TransactionNotCommitted;
    }
    return FinishCommit(transaction, failedPath, failedError);
}

bool DeleteNewFile(const char* path)
{
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    Presence there = LookUp(path, &attributes);
    if (there != PresenceFile) {
        return there != PresenceUnknown;
    }
    // Only the read-only bit stands in a delete's way; a hidden or system
    // file goes as it is, without a write to the drive's file table first.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ApplyFileAttributes(path, attributes, ChangedAttributes(attributes, 0, FILE_ATTRIBUTE_READONLY));
    }
    BOOL deleted = DeleteFileA(path);
    DWORD error = GetLastError();
    // A drive mounted read-only may say yes and keep the file: what counts
    // is that it is gone.
    if (LookUp(path) == PresenceNone) {
        return true;
    }
    SetLastError(deleted ? ERROR_WRITE_PROTECT : error);
    return false;
}

TransactionOutcome RollBackTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    bool whole = true;
    auto note = [&](const char* path, DWORD error) {
        if (whole) {
            *failedPath = path;
            *failedError = error;
        }
        whole = false;
    };
    for (int i = transaction->count - 1; i >= 0; --i) {
        SuiteChange& change = transaction->changes[i];
        char aside[MAX_PATH];
        // Where an old file was, the path is touched only while its aside
        // copy is there: a journal lists old files that were never moved.
        // A copy the drive cannot tell about is not taken for gone.
        Presence copy = change.movedAside && FormatAsidePath(aside, *transaction, i) ? LookUp(aside) : PresenceNone;
        if (copy == PresenceUnknown || copy == PresenceFolder) {
            note(change.path, copy == PresenceFolder ? ERROR_DIRECTORY : GetLastError());
            continue;
        }
        bool asideThere = copy == PresenceFile;
        if (change.existed && !asideThere) {
            // The old file stayed in place; only its bits may have changed.
            DWORD now = INVALID_FILE_ATTRIBUTES;
            if (change.bitsSet && LookUp(change.path, &now) == PresenceUnknown) {
                note(change.path, GetLastError());
                continue;
            }
            if (IsFile(now) && now != change.oldAttributes &&
                !ApplyFileAttributes(change.path, now, change.oldAttributes)) {
                note(change.path, GetLastError());
                continue;
            }
            change.bitsSet = 0;
            continue;
        }
        if (change.written && !DeleteNewFile(change.path)) {
            note(change.path, GetLastError());
            continue;
        }
        if (asideThere) {
            if (!MoveFileA(aside, change.path)) {
                note(change.path, GetLastError());
                continue;
            }
            change.movedAside = 0;
        }
        change.written = 0;
    }
    CloseJournal(transaction);
    if (whole && !DeleteNewFile(transaction->journalPath)) {
        note(transaction->journalPath, GetLastError());
    }
    if (!whole) {
        return TransactionRollBackUnfinished;
    }
    // Every copy is back, so the folder holds nothing of the suite's; should
    // anything else keep it there, the next run keeps it for the user.
    RemoveDirectoryA(transaction->asideFolder);
    return TransactionRolledBack;
}

namespace {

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
        Fail(report, transaction->journalPath, error);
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
        Fail(report, transaction->journalPath, GetLastError());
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
            Fail(report, transaction->journalPath, GetLastError());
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
        Fail(report, journalUnknown ? transaction->journalPath : transaction->asideFolder,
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
