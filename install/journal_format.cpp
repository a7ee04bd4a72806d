// The journal's text format and its parser.
#include "install/journal_format.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>

#include "install/file_names.h"
#include "install/transaction.h"

namespace {

const char kJournalHeader[] = "TolvoUsbSetup journal 3\r\n";
// The bits an old file of the suite may carry; a journal that gives any
// other (a folder's, a device's, a reparse point's) is not ours.
const DWORD kPlausibleBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                             FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

unsigned long Crc(const void* bytes, size_t size, unsigned long crc = 0)
{
    return libdeflate_crc32(static_cast<uint32_t>(crc), bytes, size);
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

// One blank-ended field of at most `longest` digits in `base` at *at: its
// value, *at moved past the blank. False when it is not one.
bool TakeNumber(const char** at, int base, size_t longest, unsigned long long* value)
{
    const char* start = *at;
    const char* end = strchr(start, ' ');
    if (end == nullptr || !IsDigits(start, end, base) || static_cast<size_t>(end - start) > longest) {
        return false;
    }
    // By hand: the C library's strtoull is no part of the oldest msvcrt.
    *value = 0;
    for (const char* c = start; c < end; ++c) {
        int digit = *c <= '9' ? *c - '0' : (*c | 0x20) - 'a' + 10;
        *value = *value * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(digit);
    }
    *at = end + 1;
    return true;
}

// The fields of one change line's body, after the CRC.
struct ChangeFields {
    bool existed;
    bool inPlace;
    unsigned long long index;
    unsigned long long bits;
    unsigned long long size;
    unsigned long long time;
    const char* path;
};

// Splits a body into its fields; false when it reads as no change line.
bool SplitChangeLine(const char* body, ChangeFields* fields)
{
    *fields = ChangeFields{};
    fields->inPlace = body[0] == 'B';
    fields->existed = body[0] == 'A' || fields->inPlace;
    if (body[0] == 'N' && body[1] == ' ') {
        fields->path = body + 2;
        return true;
    }
    const char* at = body + 2;
    if (!fields->existed || body[1] != ' ' || !TakeNumber(&at, 10, 3, &fields->index)) {
        return false;
    }
    if (fields->inPlace && !TakeNumber(&at, 16, 8, &fields->bits)) {
        return false;
    }
    if (!TakeNumber(&at, 10, 20, &fields->size)) {
        return false;
    }
    // The time takes all 16 digits, as written.
    const char* time = at;
    if (!TakeNumber(&at, 16, 16, &fields->time) || at - time != 17) {
        return false;
    }
    fields->path = at;
    return true;
}

// Adds one change line's change (its body, after the CRC); the verdict it
// gives the journal: JournalWhole when it reads as one of the suite's.
JournalVerdict ParseChangeLine(SuiteTransaction* transaction, const char* body, SuitePathTest isSuitePath)
{
    ChangeFields fields;
    if (!SplitChangeLine(body, &fields) || transaction->count >= kMaxSuiteChanges ||
        (fields.existed && fields.index != static_cast<unsigned long long>(transaction->count)) ||
        *fields.path == '\0') {
        return JournalDamaged;
    }
    if ((fields.bits & ~static_cast<unsigned long long>(kPlausibleBits)) != 0) {
        return JournalForeign;
    }
    for (const char* c = fields.path; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) {
            return JournalForeign;
        }
    }
    SuiteChange& change = transaction->changes[transaction->count];
    int length = snprintf(change.path, MAX_PATH, "%s%s", transaction->root, fields.path);
    if (length < 0 || length >= MAX_PATH || !isSuitePath(change.path)) {
        return JournalForeign;
    }
    for (int i = 0; i < transaction->count; ++i) {
        if (SameFileName(transaction->changes[i].path, change.path)) {
            return JournalForeign;   // the install names each path once
        }
    }
    change.plan.existed = fields.existed;
    change.progress.movedAside = change.plan.existed;
    change.progress.written = 1;
    // Whether it stayed in place or not, its old bits are the ones to have.
    change.progress.kept = 0;
    change.progress.bitsSet = fields.inPlace;
    change.plan.bitsDiffer = fields.inPlace;
    change.plan.oldAttributes = static_cast<DWORD>(fields.bits);
    change.plan.oldSize = fields.size;
    change.plan.oldWriteTime = fields.time;
    ++transaction->count;
    return JournalWhole;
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

// One change's line body into `body` (`capacity` bytes); false when it
// did not fit.
bool FormatChangeLine(const SuiteTransaction& transaction, int index, char* body, size_t capacity)
{
    const SuiteChange& change = transaction.changes[index];
    const char* relative = change.path + strlen(transaction.root);
    int length = 0;
    if (!change.plan.existed) {
        length = snprintf(body, capacity, "N %s", relative);
    } else if (change.plan.bitsDiffer) {
        length = snprintf(body, capacity, "B %d %lx %llu %016llx %s", index,
                          static_cast<unsigned long>(change.plan.oldAttributes), change.plan.oldSize, change.plan.oldWriteTime,
                          relative);
    } else {
        length = snprintf(body, capacity, "A %d %llu %016llx %s", index, change.plan.oldSize, change.plan.oldWriteTime,
                          relative);
    }
    return length > 0 && static_cast<size_t>(length) < capacity;
}

}  // namespace

int FormatCommitLine(char* line, size_t capacity, unsigned long crc)
{
    return snprintf(line, capacity, "COMMIT %08lx\r\n", crc);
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
        char body[MAX_PATH + 64];
        ok = FormatChangeLine(transaction, i, body, sizeof(body)) && AppendCheckedLine(text, capacity, &length, body);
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
        char line[MAX_PATH + 80];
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

bool TextNamesFile(const char* text, size_t size, const char* path)
{
    const char* slash = strrchr(path, '\\');
    const char* name = slash != nullptr ? slash + 1 : path;
    return FindFileName(text, size, name, strlen(name)) != nullptr;
}
