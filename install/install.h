// The install sequence, the settings-file update and shortcut creation.
#ifndef TOLVO_INSTALL_H
#define TOLVO_INSTALL_H

int RunInstallation();
int UpdateSettingsFile();
int CreateShortcut(const char* targetPath, const char* linkPath, const char* description);

// The stale user dictionaries removed before the payload is written: four
// names, each bare (combination 0) and with the suffixes "0001" to "1111".
const int kUserDictionaryNames = 4;
const int kUserDictionarySuffixes = 16;
// Path of dictionary `name` (0 to 3) with suffix `combination` (0 to 15) in
// `folder`, into a MAX_PATH buffer; false when the indexes are out of range
// or the path does not fit.
bool FormatUserDictionaryPath(char* path, const char* folder, int combination, int name);

// The part one piece of the settings file plays in the update. `piece` is
// what one read of at most 255 characters gave ("\n" at its end when the
// line ended there); `atLineStart` is 0 for the later pieces of a longer
// line. `languageWidth` is the number of characters of the new language value.
enum SettingsLine {
    SettingsLinePlain,          // nothing the update acts on
    SettingsLineConfigHeader,   // opens the "[Config]" section
    SettingsLineOtherHeader,    // opens any other section
    SettingsLineDisplayKey,     // "UseBmpFont=" and a value as wide as the new one
    SettingsLineLanguageKey,    // "ForceLanguage=" and a value as wide as the new one
};
SettingsLine ClassifySettingsLine(const char* piece, int atLineStart, int languageWidth);

#endif
