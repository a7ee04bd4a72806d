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

// One line of the text: [start, contentEnd) is its text without the line
// end, [contentEnd, next) the line end ("\r\n", "\n" or nothing at the end).
struct SettingsLineSpan {
    size_t start;
    size_t contentEnd;
    size_t next;
};

SettingsLineSpan LineAt(const std::string& text, size_t start)
{
    size_t feed = text.find('\n', start);
    SettingsLineSpan line = {start, feed == std::string::npos ? text.size() : feed,
                             feed == std::string::npos ? text.size() : feed + 1};
    if (line.contentEnd > start && text[line.contentEnd - 1] == '\r') {
        --line.contentEnd;
    }
    return line;
}

bool SameLetters(char a, char b)
{
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
}

// Whether the line, past any blanks, begins with `prefix` in either case.
bool LineBeginsWith(const std::string& text, const SettingsLineSpan& line, const char* prefix,
                    size_t* after)
{
    size_t at = line.start;
    while (at < line.contentEnd && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    for (const char* p = prefix; *p != '\0'; ++p, ++at) {
        if (at == line.contentEnd || !SameLetters(text[at], *p)) {
            return false;
        }
    }
    *after = at;
    return true;
}

// A header line opens a section: '[' after any blanks.
bool IsHeaderLine(const std::string& text, const SettingsLineSpan& line, bool* config)
{
    size_t after = 0;
    if (!LineBeginsWith(text, line, "[", &after)) {
        return false;
    }
    *config = LineBeginsWith(text, line, kConfigHeader, &after);
    return true;
}

// A line of `key` as the suite's profile reader sees one: the name in
// either case, blanks around it, then '='.
bool IsKeyLine(const std::string& text, const SettingsLineSpan& line, const char* key)
{
    size_t at = 0;
    if (!LineBeginsWith(text, line, key, &at)) {
        return false;
    }
    while (at < line.contentEnd && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    return at < line.contentEnd && text[at] == '=';
}

struct SettingsEdit {
    char displayLine[32];
    char languageLine[32];
    bool displayDone;
    bool languageDone;
};

// The keys the section still lacks, as the suite's own appends write them.
void AddMissingKeys(std::string* out, SettingsEdit* edit)
{
    if (!edit->displayDone) {
        *out += "\r\n";
        *out += edit->displayLine;
        *out += "\r\n";
    }
    if (!edit->languageDone) {
        *out += "\r\n";
        *out += edit->languageLine;
        *out += "\r\n";
    }
    edit->displayDone = true;
    edit->languageDone = true;
}

// A key line of the [Config] section: the first of its key takes the new
// value, every later one is dropped so that no reader finds an old value.
void EditKeyLine(std::string* out, const std::string& text, const SettingsLineSpan& line,
                 const char* newText, bool* done)
{
    if (*done) {
        return;
    }
    *out += newText;
    out->append(text, line.contentEnd, line.next - line.contentEnd);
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
    std::string before(ok ? static_cast<size_t>(size) : 0, '\0');
    ok = ok && (size == 0 || fread(&before[0], 1, before.size(), file) == before.size());
    if (ok) {
        std::string after = EditSettingsText(before, displayValue, languageValue);
        size_t same = 0;
        while (same < before.size() && same < after.size() && before[same] == after[same]) {
            ++same;
        }
        if (same < after.size() || after.size() != before.size()) {
            size_t rest = after.size() - same;
            ok = fseek(file, static_cast<long>(same), SEEK_SET) == 0 &&
                 (rest == 0 || fwrite(after.data() + same, 1, rest, file) == rest);
            ok = fflush(file) == 0 && ok;
            if (ok && after.size() < before.size()) {
                ok = _chsize(_fileno(file), static_cast<long>(after.size())) == 0;
            }
        }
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
                        ChangedAttributes(attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0));
}

}  // namespace

std::string EditSettingsText(const std::string& text, char displayValue, int languageValue)
{
    SettingsEdit edit = {};
    snprintf(edit.displayLine, sizeof(edit.displayLine), "UseBmpFont=%c", displayValue);
    snprintf(edit.languageLine, sizeof(edit.languageLine), "ForceLanguage=%d", languageValue);
    std::string out;
    out.reserve(text.size() + 64);
    bool configSeen = false;
    bool inConfig = false;
    for (size_t start = 0; start < text.size();) {
        SettingsLineSpan line = LineAt(text, start);
        bool config = false;
        if (IsHeaderLine(text, line, &config)) {
            if (inConfig) {
                AddMissingKeys(&out, &edit);
            }
            inConfig = config && !configSeen;
            configSeen = configSeen || config;
            out.append(text, line.start, line.next - line.start);
        } else if (inConfig && IsKeyLine(text, line, kDisplayKey)) {
            EditKeyLine(&out, text, line, edit.displayLine, &edit.displayDone);
        } else if (inConfig && IsKeyLine(text, line, kLanguageKey)) {
            EditKeyLine(&out, text, line, edit.languageLine, &edit.languageDone);
        } else {
            out.append(text, line.start, line.next - line.start);
        }
        start = line.next;
    }
    if (!configSeen) {
        out += "\r\n\r\n[Config]\r\n\r\n";
    }
    AddMissingKeys(&out, &edit);
    return out;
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
