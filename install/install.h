// The install sequence, the settings-file update and shortcut creation.
#ifndef TOLVO_INSTALL_H
#define TOLVO_INSTALL_H

int RunInstallation();
int UpdateSettingsFile();
int CreateShortcut(const char* targetPath, const char* linkPath, const char* description);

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
