// The journal, the moves aside and their undo.
#include "install/transaction.h"

#include "install/transaction_probes.h"

#include <cstdio>
#include <cstring>

#include "install/file_names.h"
#include "install/journal_format.h"
#include "install/payload.h"

const char kJournalName[] = "TolvoUsbSetup.journal";
const char kAsideFolderName[] = "TolvoUsbSetup.old";
const char kSetAsideRecordName[] = "TolvoUsbSetup.setaside";

namespace {

// The first step the drive refused, of a commit's clean-up or a roll-back
// whose later steps go on: the one the caller is told of.
struct FirstFailure {
    const char** path;
    DWORD* error;
    bool whole;

    void Note(const char* failed, DWORD code)
    {
        if (whole) {
            *path = failed;
            *error = code;
        }
        whole = false;
    }
};

}  // namespace

// Deletes the aside copies of a committed install, then the aside folder
// and the journal. Only an absence (IsAbsence, by way of DeleteNewFile)
// counts as a copy already gone.
TransactionOutcome FinishCommit(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    FirstFailure failure = {failedPath, failedError, true};
    for (int i = 0; i < transaction->count; ++i) {
        SuiteChange& change = transaction->changes[i];
        char aside[MAX_PATH];
        if (!change.progress.movedAside || !FormatAsidePath(aside, *transaction, i)) {
            continue;
        }
        if (!DeleteNewFile(aside)) {
            failure.Note(change.path, GetLastError());
            continue;
        }
        change.progress.movedAside = 0;
    }
    // A folder that still holds what is no copy of ours goes under a dated
    // name, so that the next run finds its place free.
    char kept[MAX_PATH];
    if (failure.whole && !RemoveDirectoryA(transaction->asideFolder) && LookUp(transaction->asideFolder) != PresenceNone &&
        !(FindKeptFolder(*transaction, kept) && MoveFileA(transaction->asideFolder, kept))) {
        failure.Note(transaction->asideFolder, GetLastError());
    }
    CloseJournal(transaction);
    if (failure.whole && !DeleteNewFile(transaction->journalPath)) {
        failure.Note(transaction->journalPath, GetLastError());
    }
    return failure.whole ? TransactionCommitted : TransactionCommitUnfinished;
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
    change.plan.existed = 0;
    change.plan.oldAttributes = INVALID_FILE_ATTRIBUTES;
    change.plan.oldSize = 0;
    change.plan.oldWriteTime = 0;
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
        change.plan.existed = 1;
        change.plan.oldAttributes = listed->attributes;
        change.plan.oldSize = listed->size;
        change.plan.oldWriteTime = listed->lastWrite;
    }
    change.progress.movedAside = 0;
    change.progress.written = 0;
    change.progress.kept = 0;
    change.progress.bitsSet = 0;
    change.plan.bitsDiffer = 0;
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
    if (!change.plan.existed || change.progress.movedAside) {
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
    change.progress.movedAside = 1;
    return true;
}

void NoteCataloguedBits(SuiteTransaction* transaction, int index, DWORD bits)
{
    SuiteChange& change = transaction->changes[index];
    change.plan.bitsDiffer = change.plan.existed && (change.plan.oldAttributes & kSuiteFileBits) != bits;
}

void NoteFileWritten(SuiteTransaction* transaction, int index)
{
    transaction->changes[index].progress.written = 1;
}

bool KeepInPlace(SuiteTransaction* transaction, int index, DWORD bits)
{
    SuiteChange& change = transaction->changes[index];
    change.progress.kept = 1;
    if ((change.plan.oldAttributes & kSuiteFileBits) == (bits & kSuiteFileBits)) {
        return true;
    }
    // Noted first: bits half set are set back too.
    change.progress.bitsSet = 1;
    return ApplyFileAttributes(change.path, change.plan.oldAttributes,
                               ChangedAttributes(change.plan.oldAttributes, bits & kSuiteFileBits,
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

namespace {

// Undoes change `i`: its new file removed, its aside copy moved back, or
// its old bits set again.
void RollBackChange(SuiteTransaction* transaction, int i, FirstFailure* failure)
{
    SuiteChange& change = transaction->changes[i];
    char aside[MAX_PATH];
    // Where an old file was, the path is touched only while its aside
    // copy is there: a journal lists old files that were never moved.
    // A copy the drive cannot tell about is not taken for gone.
    Presence copy = change.progress.movedAside && FormatAsidePath(aside, *transaction, i) ? LookUp(aside) : PresenceNone;
    if (copy == PresenceUnknown || copy == PresenceFolder) {
        failure->Note(change.path, copy == PresenceFolder ? ERROR_DIRECTORY : GetLastError());
        return;
    }
    bool asideThere = copy == PresenceFile;
    if (change.plan.existed && !asideThere) {
        // The old file stayed in place; only its bits may have changed.
        DWORD now = INVALID_FILE_ATTRIBUTES;
        if (change.progress.bitsSet && LookUp(change.path, &now) == PresenceUnknown) {
            failure->Note(change.path, GetLastError());
            return;
        }
        if (IsFile(now) && now != change.plan.oldAttributes &&
            !ApplyFileAttributes(change.path, now, change.plan.oldAttributes)) {
            failure->Note(change.path, GetLastError());
            return;
        }
        change.progress.bitsSet = 0;
        return;
    }
    if (change.progress.written && !DeleteNewFile(change.path)) {
        failure->Note(change.path, GetLastError());
        return;
    }
    if (asideThere) {
        if (!MoveFileA(aside, change.path)) {
            failure->Note(change.path, GetLastError());
            return;
        }
        change.progress.movedAside = 0;
    }
    change.progress.written = 0;
}

}  // namespace

TransactionOutcome RollBackTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    FirstFailure failure = {failedPath, failedError, true};
    for (int i = transaction->count - 1; i >= 0; --i) {
        RollBackChange(transaction, i, &failure);
    }
    CloseJournal(transaction);
    if (failure.whole && !DeleteNewFile(transaction->journalPath)) {
        failure.Note(transaction->journalPath, GetLastError());
    }
    if (!failure.whole) {
        return TransactionRollBackUnfinished;
    }
    // Every copy is back, so the folder holds nothing of the suite's; should
    // anything else keep it there, the next run keeps it for the user.
    RemoveDirectoryA(transaction->asideFolder);
    return TransactionRolledBack;
}
