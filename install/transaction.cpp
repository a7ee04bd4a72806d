// The journal, the moves aside and their undo.
#include "install/transaction.h"

#include <cstdio>
#include <cstring>

#include "install/payload.h"

const char kJournalName[] = "TolvoUsbSetup.journal";
const char kAsideFolderName[] = "TolvoUsbSetup.old";

namespace {

const char kJournalHeader[] = "TolvoUsbSetup journal 1";
const char kJournalEnd[] = "END";
// The journal of a full suite is about 8 KB; a larger file is not ours.
const DWORD kLargestJournalBytes = 64 * 1024;

bool IsFile(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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

// One journal line into the text, CR LF ended.
bool AppendLine(char* text, size_t capacity, size_t* length, const char* format, int index, const char* path)
{
    int written = path == nullptr ? snprintf(text + *length, capacity - *length, "%s\r\n", format)
                  : index < 0    ? snprintf(text + *length, capacity - *length, format, path)
                                 : snprintf(text + *length, capacity - *length, format, index, path);
    if (written < 0 || static_cast<size_t>(written) >= capacity - *length) {
        return false;
    }
    *length += static_cast<size_t>(written);
    return true;
}

// Adds one journal line's change; false for a line that is none.
bool ParseJournalLine(SuiteTransaction* transaction, const char* line)
{
    int index = -1;
    const char* path = nullptr;
    unsigned long bits = 0;
    bool inPlace = line[0] == 'B';
    if ((line[0] == 'A' || inPlace) && line[1] == ' ') {
        char* end = nullptr;
        index = static_cast<int>(strtol(line + 2, &end, 10));
        if (end == line + 2 || *end != ' ') {
            return false;
        }
        if (inPlace) {
            const char* start = end + 1;
            bits = strtoul(start, &end, 16);
            if (end == start || *end != ' ') {
                return false;
            }
        }
        path = end + 1;
    } else if (line[0] == 'N' && line[1] == ' ') {
        path = line + 2;
    } else {
        return false;
    }
    if (transaction->count >= kMaxSuiteChanges || (index >= 0 && index != transaction->count) ||
        *path == '\0') {
        return false;
    }
    SuiteChange& change = transaction->changes[transaction->count];
    int length = snprintf(change.path, MAX_PATH, "%s%s", transaction->root, path);
    if (length < 0 || length >= MAX_PATH) {
        return false;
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
    return true;
}

// Deletes every file in the aside folder and the folder itself.
void RemoveAsideFolder(const char* folder)
{
    char pattern[MAX_PATH];
    int length = snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    if (length < 0 || length >= MAX_PATH) {
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        char path[MAX_PATH];
        length = snprintf(path, sizeof(path), "%s\\%s", folder, found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && length > 0 && length < MAX_PATH) {
            DeleteFileForced(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    RemoveDirectoryA(folder);
}

// Reads the journal whole into `text` (capacity bytes); its length, or -1
// when there is none or it cannot be read.
long ReadJournal(const char* path, char* text, DWORD capacity)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD read = 0;
    BOOL ok = ReadFile(file, text, capacity, &read, nullptr);
    CloseHandle(file);
    return ok && read < capacity ? static_cast<long>(read) : -1;
}

}  // namespace

bool BeginTransaction(SuiteTransaction* transaction, const char* installPath)
{
    transaction->count = 0;
    transaction->asideFolderMade = false;
    snprintf(transaction->root, sizeof(transaction->root), "%c:\\", installPath[0]);
    int journal = snprintf(transaction->journalPath, MAX_PATH, "%s\\%s", installPath, kJournalName);
    int aside = snprintf(transaction->asideFolder, MAX_PATH, "%s\\%s", installPath, kAsideFolderName);
    // Paths inside the aside folder add a backslash and three digits.
    return installPath[1] == ':' && installPath[2] == '\\' && journal > 0 && journal < MAX_PATH &&
           aside > 0 && aside + 4 < MAX_PATH;
}

int AddSuiteChange(SuiteTransaction* transaction, const char* path)
{
    for (int i = 0; i < transaction->count; ++i) {
        if (lstrcmpiA(transaction->changes[i].path, path) == 0) {
            return i;
        }
    }
    size_t rootLength = strlen(transaction->root);
    if (transaction->count >= kMaxSuiteChanges || strlen(path) >= MAX_PATH ||
        _strnicmp(path, transaction->root, rootLength) != 0) {
        return -1;
    }
    SuiteChange& change = transaction->changes[transaction->count];
    strcpy(change.path, path);
    // The old file's own spelling, so that a file put back keeps its name
    // letter for letter. The search is asked only where a file is: under
    // Wine a search for a name that is not there reads the whole folder.
    WIN32_FILE_ATTRIBUTE_DATA there;
    bool fileThere = GetFileAttributesExA(path, GetFileExInfoStandard, &there) &&
                     (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    WIN32_FIND_DATAA found;
    HANDLE search = fileThere ? FindFirstFileA(path, &found) : INVALID_HANDLE_VALUE;
    change.existed = 0;
    change.oldAttributes = INVALID_FILE_ATTRIBUTES;
    change.oldSize = 0;
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        char* name = strrchr(change.path, '\\') + 1;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && strlen(found.cFileName) == strlen(name)) {
            strcpy(name, found.cFileName);
            change.existed = 1;
            change.oldAttributes = found.dwFileAttributes;
            change.oldSize = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    }
    change.movedAside = 0;
    change.written = 0;
    change.kept = 0;
    change.bitsSet = 0;
    change.bitsDiffer = 0;
    return transaction->count++;
}

size_t FormatJournal(const SuiteTransaction& transaction, char* text, size_t capacity)
{
    size_t length = 0;
    bool ok = AppendLine(text, capacity, &length, kJournalHeader, -1, nullptr);
    for (int i = 0; ok && i < transaction.count; ++i) {
        const SuiteChange& change = transaction.changes[i];
        const char* relative = RelativePath(transaction, change.path);
        if (change.existed && change.bitsDiffer) {
            char line[MAX_PATH + 32];
            int lineLength = snprintf(line, sizeof(line), "B %d %lx %s\r\n", i,
                                      static_cast<unsigned long>(change.oldAttributes), relative);
            ok = lineLength > 0 && lineLength < static_cast<int>(sizeof(line)) &&
                 AppendLine(text, capacity, &length, "%s", -1, line);
        } else {
            ok = change.existed ? AppendLine(text, capacity, &length, "A %d %s\r\n", i, relative)
                                : AppendLine(text, capacity, &length, "N %s\r\n", -1, relative);
        }
    }
    ok = ok && AppendLine(text, capacity, &length, kJournalEnd, -1, nullptr);
    return ok ? length : 0;
}

bool ParseJournal(SuiteTransaction* transaction, const char* text, size_t size)
{
    transaction->count = 0;
    bool header = false;
    size_t start = 0;
    while (start < size) {
        const char* feed = static_cast<const char*>(memchr(text + start, '\n', size - start));
        if (feed == nullptr) {
            return false;   // a last line without its end: cut short
        }
        size_t end = static_cast<size_t>(feed - text);
        size_t contentEnd = end > start && text[end - 1] == '\r' ? end - 1 : end;
        char line[MAX_PATH + 16];
        size_t lineLength = contentEnd - start;
        if (lineLength >= sizeof(line)) {
            return false;
        }
        memcpy(line, text + start, lineLength);
        line[lineLength] = '\0';
        start = end + 1;
        if (!header) {
            if (strcmp(line, kJournalHeader) != 0) {
                return false;
            }
            header = true;
        } else if (strcmp(line, kJournalEnd) == 0) {
            return start == size;
        } else if (!ParseJournalLine(transaction, line)) {
            return false;
        }
    }
    return false;
}

bool WriteJournal(const SuiteTransaction& transaction)
{
    const size_t capacity = 32 * 1024;
    char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, capacity));
    size_t length = text != nullptr ? FormatJournal(transaction, text, capacity) : 0;
    bool ok = length != 0;
    if (ok) {
        HANDLE file = CreateFileA(transaction.journalPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = file != INVALID_HANDLE_VALUE;
        DWORD written = 0;
        if (ok) {
            ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) && written == length;
            ok = FlushFileBuffers(file) && ok;
            ok = CloseHandle(file) && ok;
            if (!ok) {
                DWORD error = GetLastError();
                DeleteFileA(transaction.journalPath);
                SetLastError(error);
            }
        }
    }
    if (text != nullptr) {
        HeapFree(GetProcessHeap(), 0, text);
    }
    return ok;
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

bool CommitTransaction(SuiteTransaction* transaction)
{
    if (!DeleteFileA(transaction->journalPath)) {
        return false;
    }
    if (transaction->asideFolderMade) {
        RemoveAsideFolder(transaction->asideFolder);
    }
    return true;
}

bool DeleteNewFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (!IsFile(attributes)) {
        return true;
    }
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) != 0) {
        ApplyFileAttributes(path, attributes, FILE_ATTRIBUTE_NORMAL);
    }
    return DeleteFileA(path) != 0;
}

bool RollBackTransaction(SuiteTransaction* transaction, const char** failedPath, DWORD* failedError)
{
    bool whole = true;
    auto note = [&](const char* path) {
        if (whole) {
            *failedPath = path;
            *failedError = GetLastError();
        }
        whole = false;
    };
    for (int i = transaction->count - 1; i >= 0; --i) {
        SuiteChange& change = transaction->changes[i];
        char aside[MAX_PATH];
        // Where an old file was, the path is touched only while its aside
        // copy is there: a journal lists old files that were never moved.
        bool asideThere = change.movedAside && FormatAsidePath(aside, *transaction, i) &&
                          IsFile(GetFileAttributesA(aside));
        if (change.existed && !asideThere) {
            // The old file stayed in place; only its bits may have changed.
            DWORD now = change.bitsSet ? GetFileAttributesA(change.path) : INVALID_FILE_ATTRIBUTES;
            if (IsFile(now) && now != change.oldAttributes &&
                !ApplyFileAttributes(change.path, now, change.oldAttributes)) {
                note(change.path);
                continue;
            }
            change.bitsSet = 0;
            continue;
        }
        if (change.written && !DeleteNewFile(change.path)) {
            note(change.path);
            continue;
        }
        if (asideThere) {
            if (!MoveFileA(aside, change.path)) {
                note(change.path);
                continue;
            }
            change.movedAside = 0;
        }
        change.written = 0;
    }
    if (whole && !DeleteFileA(transaction->journalPath)) {
        note(transaction->journalPath);
    }
    if (!whole) {
        return false;
    }
    RemoveAsideFolder(transaction->asideFolder);
    return true;
}

JournalReplay ReplayJournal(SuiteTransaction* transaction, const char* installPath, const char** failedPath,
                            DWORD* failedError)
{
    if (!BeginTransaction(transaction, installPath)) {
        return JournalNone;
    }
    DWORD attributes = GetFileAttributesA(transaction->journalPath);
    if (!IsFile(attributes)) {
        // A commit cut short after the journal went leaves aside copies.
        if (GetFileAttributesA(transaction->asideFolder) != INVALID_FILE_ATTRIBUTES) {
            RemoveAsideFolder(transaction->asideFolder);
        }
        return JournalNone;
    }
    char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kLargestJournalBytes));
    long size = text != nullptr ? ReadJournal(transaction->journalPath, text, kLargestJournalBytes) : -1;
    bool complete = size > 0 && ParseJournal(transaction, text, static_cast<size_t>(size));
    if (text != nullptr) {
        HeapFree(GetProcessHeap(), 0, text);
    }
    if (size < 0) {
        *failedPath = transaction->journalPath;
        *failedError = GetLastError();
        return JournalReplayFailed;
    }
    if (!complete) {
        // Cut short while it was written: nothing had been changed yet.
        transaction->count = 0;
    }
    return RollBackTransaction(transaction, failedPath, failedError) ? JournalReplayed : JournalReplayFailed;
}
