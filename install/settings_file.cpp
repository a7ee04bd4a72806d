// The suite's settings file: the display-test answer and the language
// choice, edited in place in "chipadui.ini".
#include "install/install.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/payload.h"
#include "shell/installer_state.h"

namespace {

const char kSettingsName[] = "chipadui.ini";
const char kConfigHeader[] = "[Config]";
const char kDisplayKey[] = "UseBmpFont=";
const char kLanguageKey[] = "ForceLanguage=";
const int kLineBytes = 256;

// Characters of the value that follows `key` at the start of `piece`, up to
// the line end; -1 when the piece does not begin with the key.
int ValueWidth(const char* piece, const char* key)
{
    size_t keyLength = strlen(key);
    if (strncmp(piece, key, keyLength) != 0) {
        return -1;
    }
    const char* value = piece + keyLength;
    const char* end = strchr(value, '\n');
    return static_cast<int>(end != nullptr ? end - value : strlen(value));
}

struct SettingsEdit {
    char displayValue;
    int languageValue;
    int languageWidth;
    int inConfig;       // the last header read opened "[Config]"
    int displayDone;
    int languageDone;
};

// Rewrites the key line just read, a whole line, with `text`, which is
// exactly as wide as the key and its old value, and leaves the stream just
// past it. The line's offsets come from the stream's position past it less
// the line's stored length, a CR LF having been read as one line feed.
// Asking the stream for its position is a system call, so this is done for
// key lines only; and the line is read again at the computed start before
// anything is written, so a file whose lines do not end in CR LF is left as
// it is rather than written at a wrong place. `previousEnd` keeps every
// move forward, so the scan cannot come back over a part it has done.
// False when the line was not found where expected.
bool RewriteKeyLine(FILE* file, const char* line, const char* text, long* previousEnd)
{
    size_t length = strlen(line);
    long lineEnd = ftell(file);
    long lineStart = lineEnd - static_cast<long>(length) - (line[length - 1] == '\n' ? 1 : 0);
    if (lineEnd < 0 || lineStart < *previousEnd) {
        return false;
    }
    char check[kLineBytes] = "";
    if (fseek(file, lineStart, SEEK_SET) != 0 || fgets(check, sizeof(check), file) == nullptr ||
        strcmp(check, line) != 0 || ftell(file) != lineEnd) {
        return false;
    }
    fseek(file, lineStart, SEEK_SET);
    fputs(text, file);
    *previousEnd = lineEnd;
    return fseek(file, lineEnd, SEEK_SET) == 0;
}

// One pass over the file, rewriting each key line of the [Config] section
// that can take the new value in place. Stops once both keys are written,
// at the end of the file, or where the file's offsets cannot be trusted.
void ScanSettings(FILE* file, SettingsEdit* edit)
{
    char line[kLineBytes];
    char text[32];
    int atLineStart = 1;
    long previousEnd = 0;
    for (;;) {
        line[0] = '\0';
        if (fgets(line, sizeof(line), file) == nullptr) {
            return;
        }
        switch (ClassifySettingsLine(line, atLineStart, edit->languageWidth)) {
        case SettingsLineConfigHeader:
            edit->inConfig = 1;
            break;
        case SettingsLineOtherHeader:
            edit->inConfig = 0;
            break;
        case SettingsLineDisplayKey:
            if (edit->inConfig) {
                snprintf(text, sizeof(text), "UseBmpFont=%c", edit->displayValue);
                if (!RewriteKeyLine(file, line, text, &previousEnd)) {
                    return;
                }
                edit->displayDone = 1;
            }
            break;
        case SettingsLineLanguageKey:
            if (edit->inConfig) {
                snprintf(text, sizeof(text), "ForceLanguage=%d", edit->languageValue);
                if (!RewriteKeyLine(file, line, text, &previousEnd)) {
                    return;
                }
                edit->languageDone = 1;
            }
            break;
        case SettingsLinePlain:
            break;
        }
        if (edit->displayDone && edit->languageDone) {
            return;
        }
        atLineStart = strchr(line, '\n') != nullptr;
    }
}

// Whatever the scan could not write in place goes at the very end of the
// file, under a fresh header unless the file already ends in [Config].
void AppendMissingSettings(FILE* file, const SettingsEdit& edit)
{
    if (edit.displayDone && edit.languageDone) {
        return;
    }
    fseek(file, 0, SEEK_END);
    if (!edit.inConfig) {
        fprintf(file, "\n\n[Config]\n\n");
    }
    if (!edit.displayDone) {
        fprintf(file, "\nUseBmpFont=%c\n", edit.displayValue);
    }
    if (!edit.languageDone) {
        fprintf(file, "\nForceLanguage=%d\n", edit.languageValue);
    }
}

void ProtectSettingsFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    ApplyFileAttributes(path, attributes, attributes | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

SettingsLine ClassifySettingsLine(const char* piece, int atLineStart, int languageWidth)
{
    if (!atLineStart) {
        return SettingsLinePlain;
    }
    const char* text = piece + strspn(piece, " \t");
    if (*text == '[') {
        return strncmp(text, kConfigHeader, strlen(kConfigHeader)) == 0 ? SettingsLineConfigHeader
                                                                        : SettingsLineOtherHeader;
    }
    if (ValueWidth(piece, kDisplayKey) == 1) {
        return SettingsLineDisplayKey;
    }
    if (ValueWidth(piece, kLanguageKey) == languageWidth) {
        return SettingsLineLanguageKey;
    }
    return SettingsLinePlain;
}

int UpdateSettingsFile()
{
    char path[MAX_PATH];
    if (!FormatInstallFilePath(path, kSettingsName)) {
        return 1;
    }
    ClearProtectiveAttributes(path, 1, 1);

    FILE* file = fopen(path, "r+");
    if (file != nullptr) {
        SettingsEdit edit = {};
        edit.displayValue = installer.chineseDisplayOk ? '0' : '1';
        edit.languageValue = installer.forceLanguage;
        char digits[16];
        edit.languageWidth = snprintf(digits, sizeof(digits), "%d", installer.forceLanguage);
        ScanSettings(file, &edit);
        AppendMissingSettings(file, edit);
        fclose(file);
    }
    ProtectSettingsFile(path);
    return 1;
}
