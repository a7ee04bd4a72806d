// The suite's settings file: the display-test answer and the language
// choice, stored in the [Config] section of "chipadui.ini".
#include "install/install.h"

#include <windows.h>
#include <io.h>
#include <cstdio>
#include <cstring>

#include "install/payload.h"
#include "shell/installer_state.h"

namespace {

const char kSettingsName[] = "chipadui.ini";
const char kConfigHeader[] = "[Config]";
const char kDisplayKey[] = "UseBmpFont";
const char kLanguageKey[] = "ForceLanguage";
// The shipped file has about 34 KB; anything far larger is not the file
// the payload wrote, and is left alone rather than read whole.
const long kLargestSettingsBytes = 4 * 1024 * 1024;

// The settings text being read: plain bytes, no terminator.
struct SettingsText {
    const char* bytes;
    size_t size;
};

// The edited text being written into a buffer of the caller's; `full` once
// something did not fit.
struct SettingsOut {
    char* bytes;
    size_t capacity;
    size_t size;
    bool full;
};

void Append(SettingsOut* out, const char* bytes, size_t count)
{
    if (out->full || count > out->capacity - out->size) {
        out->full = true;
        return;
    }
    memcpy(out->bytes + out->size, bytes, count);
    out->size += count;
}

void Append(SettingsOut* out, const char* text)
{
    Append(out, text, strlen(text));
}

// One line of the text: [start, contentEnd) is its text without the line
// end, [contentEnd, next) the line end ("\r\n", "\n" or nothing at the end).
struct SettingsLineSpan {
    size_t start;
    size_t contentEnd;
    size_t next;
};

SettingsLineSpan LineAt(const SettingsText& text, size_t start)
{
    const void* feed = memchr(text.bytes + start, '\n', text.size - start);
    size_t end = feed == nullptr ? text.size : static_cast<const char*>(feed) - text.bytes;
    SettingsLineSpan line = {start, end, feed == nullptr ? text.size : end + 1};
    if (line.contentEnd > start && text.bytes[line.contentEnd - 1] == '\r') {
        --line.contentEnd;
    }
    return line;
}

bool SameLetters(char a, char b)
{
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
}

// Whether the line, past any blanks, begins with `prefix` in either case.
bool LineBeginsWith(const SettingsText& text, const SettingsLineSpan& line, const char* prefix,
                    size_t* after)
{
    size_t at = line.start;
    while (at < line.contentEnd && (text.bytes[at] == ' ' || text.bytes[at] == '\t')) {
        ++at;
    }
    for (const char* p = prefix; *p != '\0'; ++p, ++at) {
        if (at == line.contentEnd || !SameLetters(text.bytes[at], *p)) {
            return false;
        }
    }
    *after = at;
    return true;
}

// A header line opens a section: '[' after any blanks.
bool IsHeaderLine(const SettingsText& text, const SettingsLineSpan& line, bool* config)
{
    size_t after = 0;
    if (!LineBeginsWith(text, line, "[", &after)) {
        return false;
    }
    *config = LineBeginsWith(text, line, kConfigHeader, &after);
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line of `key` as the suite's profile reader sees one: the name in
// either case, blanks around it, then '='. *valueStart, when asked for, is
// the offset just past the '='.
bool IsKeyLine(const SettingsText& text, const SettingsLineSpan& line, const char* key,
               size_t* valueStart = nullptr)
{
    size_t at = 0;
    if (!LineBeginsWith(text, line, key, &at)) {
        return false;
    }
    while (at < line.contentEnd && IsBlank(text.bytes[at])) {
        ++at;
    }
    if (at == line.contentEnd || text.bytes[at] != '=') {
        return false;
    }
    if (valueStart != nullptr) {
        *valueStart = at + 1;
    }
    return true;
}

struct SettingsEdit {
    char displayLine[32];
    char languageLine[32];
    bool displayDone;
    bool languageDone;
};

// The keys the section still lacks, as the suite's own appends write them.
void AddMissingKeys(SettingsOut* out, SettingsEdit* edit)
{
    if (!edit->displayDone) {
        Append(out, "\r\n");
        Append(out, edit->displayLine);
        Append(out, "\r\n");
    }
    if (!edit->languageDone) {
        Append(out, "\r\n");
        Append(out, edit->languageLine);
        Append(out, "\r\n");
    }
    edit->displayDone = true;
    edit->languageDone = true;
}

// A key line of the [Config] section: the first of its key takes the new
// value, every later one is dropped so that no reader finds an old value.
void EditKeyLine(SettingsOut* out, const SettingsText& text, const SettingsLineSpan& line,
                 const char* newText, bool* done)
{
    if (*done) {
        return;
    }
    Append(out, newText);
    Append(out, text.bytes + line.contentEnd, line.next - line.contentEnd);
    *done = true;
}

// Opens the settings file, puts the edited text in, and writes only from
// the first byte that changed: for the shipped file that is the tail of
// the [Config] section. False when the drive refused any of it.
bool RewriteSettings(const char* path, char displayValue, int languageValue)
{
    FILE* file = fopen(path, "r+b");
    if (file == nullptr) {
        return false;
    }
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long size = ok ? ftell(file) : -1;
    ok = ok && size >= 0 && size <= kLargestSettingsBytes && fseek(file, 0, SEEK_SET) == 0;
    size_t beforeSize = ok ? static_cast<size_t>(size) : 0;
    size_t capacity = beforeSize + kSettingsEditSlack;
    char* before = ok ? static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, beforeSize + capacity)) : nullptr;
    ok = ok && before != nullptr && (beforeSize == 0 || fread(before, 1, beforeSize, file) == beforeSize);
    if (ok) {
        char* after = before + beforeSize;
        size_t afterSize = EditSettingsText(before, beforeSize, displayValue, languageValue, after, capacity);
        ok = afterSize != 0;
        size_t same = 0;
        while (ok && same < beforeSize && same < afterSize && before[same] == after[same]) {
            ++same;
        }
        if (ok && (same < afterSize || afterSize != beforeSize)) {
            size_t rest = afterSize - same;
            ok = fseek(file, static_cast<long>(same), SEEK_SET) == 0 &&
                 (rest == 0 || fwrite(after + same, 1, rest, file) == rest);
            ok = fflush(file) == 0 && ok;
            if (ok && afterSize < beforeSize) {
                ok = _chsize(_fileno(file), static_cast<long>(afterSize)) == 0;
            }
            // On the drive before the commit that follows.
            ok = ok && _commit(_fileno(file)) == 0;
        }
    }
    if (before != nullptr) {
        HeapFree(GetProcessHeap(), 0, before);
    }
    bool closed = fclose(file) == 0;
    return ok && closed;
}

void ProtectSettingsFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    ApplyFileAttributes(path, attributes,
                        ChangedAttributes(attributes, kProtectiveBits, 0));
}

// The whole settings file into a heap buffer of the caller's to free;
// null when it cannot be read or is far larger than the shipped one.
char* ReadSettingsBytes(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    long length = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    bool ok = length >= 0 && length <= kLargestSettingsBytes && fseek(file, 0, SEEK_SET) == 0;
    char* bytes = ok ? static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(length) + 1))
                     : nullptr;
    *size = static_cast<size_t>(length);
    if (bytes != nullptr && length > 0 && fread(bytes, 1, *size, file) != *size) {
        HeapFree(GetProcessHeap(), 0, bytes);
        bytes = nullptr;
    }
    fclose(file);
    return bytes;
}

}  // namespace

bool FindSettingsValue(const char* bytes, size_t size, const char* key, char* value, size_t capacity)
{
    SettingsText text = {bytes, size};
    bool inConfig = false;
    bool configSeen = false;
    for (size_t start = 0; start < text.size;) {
        SettingsLineSpan line = LineAt(text, start);
        bool config = false;
        size_t at = 0;
        if (IsHeaderLine(text, line, &config)) {
            if (inConfig) {
                return false;   // the first [Config] section ended without the key
            }
            inConfig = config && !configSeen;
            configSeen = configSeen || config;
        } else if (inConfig && IsKeyLine(text, line, key, &at)) {
            size_t end = line.contentEnd;
            while (at < end && IsBlank(text.bytes[at])) {
                ++at;
            }
            while (end > at && IsBlank(text.bytes[end - 1])) {
                --end;
            }
            if (end - at >= capacity) {
                return false;
            }
            memcpy(value, text.bytes + at, end - at);
            value[end - at] = '\0';
            return true;
        }
        start = line.next;
    }
    return false;
}

bool ReadSettingsAnswers(const char* path, SettingsAnswers* answers)
{
    size_t size = 0;
    char* bytes = ReadSettingsBytes(path, &size);
    if (bytes == nullptr) {
        return false;
    }
    answers->displayFound =
        FindSettingsValue(bytes, size, kDisplayKey, answers->display, sizeof(answers->display));
    answers->languageFound =
        FindSettingsValue(bytes, size, kLanguageKey, answers->language, sizeof(answers->language));
    HeapFree(GetProcessHeap(), 0, bytes);
    return true;
}

size_t EditSettingsText(const char* bytes, size_t size, char displayValue, int languageValue, char* out,
                        size_t capacity)
{
    SettingsEdit edit = {};
    snprintf(edit.displayLine, sizeof(edit.displayLine), "UseBmpFont=%c", displayValue);
    snprintf(edit.languageLine, sizeof(edit.languageLine), "ForceLanguage=%d", languageValue);
    SettingsText text = {bytes, size};
    SettingsOut edited = {out, capacity, 0, false};
    bool configSeen = false;
    bool inConfig = false;
    for (size_t start = 0; start < text.size;) {
        SettingsLineSpan line = LineAt(text, start);
        bool config = false;
        if (IsHeaderLine(text, line, &config)) {
            if (inConfig) {
                AddMissingKeys(&edited, &edit);
            }
            inConfig = config && !configSeen;
            configSeen = configSeen || config;
            Append(&edited, text.bytes + line.start, line.next - line.start);
        } else if (inConfig && IsKeyLine(text, line, kDisplayKey)) {
            EditKeyLine(&edited, text, line, edit.displayLine, &edit.displayDone);
        } else if (inConfig && IsKeyLine(text, line, kLanguageKey)) {
            EditKeyLine(&edited, text, line, edit.languageLine, &edit.languageDone);
        } else {
            Append(&edited, text.bytes + line.start, line.next - line.start);
        }
        start = line.next;
    }
    if (!configSeen) {
        Append(&edited, "\r\n\r\n[Config]\r\n\r\n");
    }
    AddMissingKeys(&edited, &edit);
    return edited.full ? 0 : edited.size;
}

int UpdateSettingsFile()
{
    char path[MAX_PATH];
    if (!FormatInstallFilePath(path, kSettingsName)) {
        return 0;
    }
    // No settings file is nothing to update; any other reason the file
    // cannot be seen (a pulled drive) is a refusal.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    ClearProtectiveAttributes(path, 1, 1);
    bool updated = RewriteSettings(path, installer.chineseDisplayOk ? '0' : '1',
                                   installer.forceLanguage);
    ProtectSettingsFile(path);
    return updated ? 1 : 0;
}
