// The journal, the moves aside and their undo.
#include "install/transaction.h"

#include <cstdio>
#include <cstring>
#include <libdeflate.h>

#include "install/file_names.h"
#include "install/payload.h"

const char kJournalName[] = "TolvoUsbSetup.journal";
const char kAsideFolderName[] = "TolvoUsbSetup.old";

namespace {

const char kJournalHeader[] = "TolvoUsbSetup journal 2\r\n";
// The bits an old file of the suite may carry; a journal that gives any
// other (a folder's, a device's, a reparse point's) is not ours.
const DWORD kPlausibleBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                             FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

unsigned long Crc(const void* bytes, size_t size, unsigned long crc = 0)
{
    return libdeflate_crc32(static_cast<uint32_t>(crc), bytes, size);
}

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

// The path without its "X:\".
const char* RelativePath(const SuiteTransaction& transaction, const char* path)
{
    return path + strlen(transaction.root);
}

// Appends `body` as one checked line: its CRC-32, a blank, the body, CR LF.
bool AppendCheckedLine(char* text, size_t capacity, size_t* length, const char* body)
{
    int written = snprintf(text + *length, capacity - *length, "%08lx %s\r\n", Crc(body, strlen(body)), body);
    if (written < 0 || static_cast<size_t>(written) >= capacity - *length) {
        return false;
    }
    *length += static_cast<size_t>(written);
    return true;
}

bool IsDigits(const char* start, const char* end, int base)
{
    if (start == end) {
        return false;
    }
    for (const char* c = start; c < end; ++c) {
        bool digit = (*c >= '0' && *c <= '9') || (base == 16 && ((*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F')));
        if (!digit) {
            return false;
        }
    }
    return true;
}

// Adds one change line's change (its body, after the CRC); the verdict it
// gives the journal: JournalWhole when it reads as one of the suite's.
JournalVerdict ParseChangeLine(SuiteTransaction* transaction, const char* body, SuitePathTest isSuitePath)
{
    int index = -1;
    const char* path = nullptr;
    unsigned long bits = 0;
    bool inPlace = body[0] == 'B';
    if ((body[0] == 'A' || inPlace) && body[1] == ' ') {
        const char* end = strchr(body + 2, ' ');
        if (end == nullptr || !IsDigits(body + 2, end, 10) || end - (body + 2) > 3) {
            return JournalDamaged;
        }
        index = atoi(body + 2);
        if (inPlace) {
            const char* start = end + 1;
            end = strchr(start, ' ');
            if (end == nullptr || !IsDigits(start, end, 16) || end - start > 8) {
                return JournalDamaged;
            }
            bits = strtoul(start, nullptr, 16);
        }
        path = end + 1;
    } else if (body[0] == 'N' && body[1] == ' ') {
        path = body + 2;
    } else {
        return JournalDamaged;
    }
    if (transaction->count >= kMaxSuiteChanges || (index >= 0 && index != transaction->count) ||
        *path == '\0') {
        return JournalDamaged;
    }
    if ((bits & ~kPlausibleBits) != 0) {
        return JournalForeign;
    }
    for (const char* c = path; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) {
            return JournalForeign;
        }
    }
    SuiteChange& change = transaction->changes[transaction->count];
    int length = snprintf(change.path, MAX_PATH, "%s%s", transaction->root, path);
    if (length < 0 || length >= MAX_PATH || !isSuitePath(change.path)) {
        return JournalForeign;
    }
    for (int i = 0; i < transaction->count; ++i) {
        if (SameFileName(transaction->changes[i].path, change.path)) {
            return JournalForeign;   // the install names each path once
        }
    }
    change.existed = index >= 0;
    change.movedAside = change.existed;
    change.written = 1;
    // Whether it stayed in place or not, its old bits are the ones to have.
    change.kept = 0;
    change.bitsSet = inPlace;
    change.bitsDiffer = inPlace;
    change.oldAttributes = static_cast<DWORD>(bits);
    change.oldSize = 0;
    ++transaction->count;
    return JournalWhole;
}

// The commit mark for a journal whose end line carries `crc`.
int FormatCommitLine(char* line, size_t capacity, unsigned long crc)
{
    return snprintf(line, capacity, "COMMIT %08lx\r\n", crc);
}

// What follows the end line: nothing, the commit mark, or the commit mark
// cut short while it was written (nothing committed).
JournalVerdict JudgeAfterEnd(const char* rest, size_t size, unsigned long crc)
{
    char commit[32];
    size_t length = static_cast<size_t>(FormatCommitLine(commit, sizeof(commit), crc));
    if (size == length && memcmp(rest, commit, length) == 0) {
        return JournalCommitted;
    }
    return size < length && memcmp(rest, commit, size) == 0 ? JournalWhole : JournalDamaged;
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

// Whether `text` (which may hold any bytes) names the file of `path`, in
// any letter case.
bool TextNamesFile(const char* text, size_t size, const char* path)
{
    const char* slash = strrchr(path, '\\');
    const char* name = slash != nullptr ? slash + 1 : path;
    return FindFileName(text, size, name, strlen(name)) != nullptr;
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

// Keeps what proves nothing: the aside folder renamed to its dated name (or
// that folder made), the journal moved into it, and the word base's files
// in place too when the journal names them. Nothing else is touched.
void SetAside(SuiteTransaction* transaction, bool asideThere, bool journalThere, const char* text, size_t size,
              const char* const* wordBasePaths, int wordBaseCount, JournalReport* report)
{
    CloseJournal(transaction);
    if (!FindKeptFolder(*transaction, report->keptFolder)) {
        Fail(report, transaction->asideFolder, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    bool made = asideThere ? MoveFileA(transaction->asideFolder, report->keptFolder) != 0
                           : CreateDirectoryA(report->keptFolder, nullptr) != 0;
    if (!made) {
        Fail(report, asideThere ? transaction->asideFolder : report->keptFolder, GetLastError());
        return;
    }
    char target[MAX_PATH];
    int length = snprintf(target, sizeof(target), "%s\\%s", report->keptFolder, kJournalName);
    if (journalThere && (length < 0 || length >= MAX_PATH || !MoveFileA(transaction->journalPath, target))) {
        Fail(report, transaction->journalPath, length < 0 || length >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE
                                                                                 : GetLastError());
        return;
    }
    for (int i = 0; journalThere && i < wordBaseCount; ++i) {
        const char* path = wordBasePaths[i];
        if (!TextNamesFile(text, size, path) || LookUp(path) != PresenceFile) {
            continue;
        }
        length = snprintf(target, sizeof(target), "%s\\%s", report->keptFolder, strrchr(path, '\\') + 1);
        if (length < 0 || length >= MAX_PATH || !MoveFileA(path, target)) {
            Fail(report, path, length < 0 || length >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
            return;
        }
        report->wordBaseKept = true;
    }
    report->replay = JournalSetAside;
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
    }
    change.movedAside = 0;
    change.written = 0;
    change.kept = 0;
    change.bitsSet = 0;
    change.bitsDiffer = 0;
    return transaction->count++;
}

size_t FormatJournal(const SuiteTransaction& transaction, char* text, size_t capacity, unsigned long* crc)
{
    size_t length = strlen(kJournalHeader);
    if (length >= capacity) {
        return 0;
    }
    memcpy(text, kJournalHeader, length);
    bool ok = true;
    for (int i = 0; ok && i < transaction.count; ++i) {
        const SuiteChange& change = transaction.changes[i];
        const char* relative = RelativePath(transaction, change.path);
        char body[MAX_PATH + 32];
        int bodyLength = change.existed && change.bitsDiffer
                             ? snprintf(body, sizeof(body), "B %d %lx %s", i,
                                        static_cast<unsigned long>(change.oldAttributes), relative)
                         : change.existed ? snprintf(body, sizeof(body), "A %d %s", i, relative)
                                          : snprintf(body, sizeof(body), "N %s", relative);
        ok = bodyLength > 0 && bodyLength < static_cast<int>(sizeof(body)) &&
             AppendCheckedLine(text, capacity, &length, body);
    }
    unsigned long sum = Crc(text, length);
    int end = ok ? snprintf(text + length, capacity - length, "END %d %08lx\r\n", transaction.count, sum) : -1;
    if (end < 0 || static_cast<size_t>(end) >= capacity - length) {
        return 0;
    }
    if (crc != nullptr) {
        *crc = sum;
    }
    return length + static_cast<size_t>(end);
}

JournalVerdict ParseJournal(SuiteTransaction* transaction, const char* text, size_t size, SuitePathTest isSuitePath)
{
    transaction->count = 0;
    if (size > kLargestJournalBytes || memchr(text, '\0', size) != nullptr) {
        return JournalDamaged;
    }
    size_t header = strlen(kJournalHeader);
    if (size < header) {
        return memcmp(text, kJournalHeader, size) == 0 ? JournalCutShort : JournalDamaged;
    }
    if (memcmp(text, kJournalHeader, header) != 0) {
        return JournalDamaged;   // damaged, or another version's
    }
    size_t start = header;
    while (start < size) {
        const char* feed = static_cast<const char*>(memchr(text + start, '\n', size - start));
        if (feed == nullptr) {
            return JournalCutShort;   // a last line without its end
        }
        size_t end = static_cast<size_t>(feed - text);
        if (end == start || text[end - 1] != '\r') {
            return JournalDamaged;
        }
        char line[MAX_PATH + 48];
        size_t lineLength = end - 1 - start;
        if (lineLength >= sizeof(line)) {
            return JournalDamaged;
        }
        memcpy(line, text + start, lineLength);
        line[lineLength] = '\0';
        if (strncmp(line, "END ", 4) == 0) {
            transaction->journalCrc = Crc(text, start);
            char expected[48];
            snprintf(expected, sizeof(expected), "END %d %08lx", transaction->count, transaction->journalCrc);
            if (strcmp(line, expected) != 0) {
                return JournalDamaged;
            }
            return JudgeAfterEnd(text + end + 1, size - end - 1, transaction->journalCrc);
        }
        if (lineLength < 10 || line[8] != ' ' || !IsDigits(line, line + 8, 16) ||
            strtoul(line, nullptr, 16) != Crc(line + 9, lineLength - 9)) {
            return JournalDamaged;
        }
        JournalVerdict verdict = ParseChangeLine(transaction, line + 9, isSuitePath);
        if (verdict != JournalWhole) {
            return verdict;
        }
        start = end + 1;
    }
    return JournalCutShort;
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

void ReplayJournal(SuiteTransaction* transaction, const char* installPath, SuitePathTest isSuitePath,
                   const char* const* wordBasePaths, int wordBaseCount, JournalReport* report)
{
    report->replay = JournalNone;
    report->outcome = TransactionRolledBack;
    report->journalFound = false;
    report->verdict = JournalWhole;
    report->failedPath = nullptr;
    report->failedError = 0;
    report->keptFolder[0] = '\0';
    report->wordBaseKept = false;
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
    bool asideHoldsCopies = asideThere && FolderHoldsAnything(transaction->asideFolder);
    report->journalFound = journal == PresenceFile;
    if (journal == PresenceNone) {
        // Copies without a journal prove nothing about a commit: they stay.
        if (asideHoldsCopies) {
            SetAside(transaction, true, false, nullptr, 0, wordBasePaths, wordBaseCount, report);
        } else if (asideThere) {
            RemoveDirectoryA(transaction->asideFolder);
        }
        return;
    }
    transaction->journal = CreateFileA(transaction->journalPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (transaction->journal == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            report->replay = JournalInUse;
            report->failedPath = transaction->journalPath;
            report->failedError = error;
            return;
        }
        Fail(report, transaction->journalPath, error);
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
        // A journal longer than any of ours reads as damaged.
        report->verdict = ParseJournal(transaction, text, static_cast<size_t>(size), isSuitePath);
        switch (report->verdict) {
        case JournalWhole:
            report->replay = JournalReplayed;
            report->outcome = RollBackTransaction(transaction, &report->failedPath, &report->failedError);
            break;
        case JournalCommitted:
            report->replay = JournalCommitFinished;
            report->outcome = FinishCommit(transaction, &report->failedPath, &report->failedError);
            break;
        case JournalCutShort:
            // Written before the first change: while no copy was moved
            // aside it can have changed nothing worth undoing.
            if (!asideHoldsCopies) {
                CloseJournal(transaction);
                if (!DeleteNewFile(transaction->journalPath)) {
                    Fail(report, transaction->journalPath, GetLastError());
                    break;
                }
                if (asideThere) {
                    RemoveDirectoryA(transaction->asideFolder);
                }
                report->replay = JournalDropped;
                break;
            }
            // Copies were moved, so the journal was whole once.
            [[fallthrough]];
        default:
            transaction->count = 0;
            SetAside(transaction, asideThere, true, text, static_cast<size_t>(size), wordBasePaths, wordBaseCount,
                     report);
            break;
        }
    }
    CloseJournal(transaction);
    if (text != nullptr) {
        HeapFree(GetProcessHeap(), 0, text);
    }
}
