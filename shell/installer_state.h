// The program's one state record, held in a process-wide global.
#ifndef TOLVO_INSTALLER_STATE_H
#define TOLVO_INSTALLER_STATE_H

#include <windows.h>
#include "text/glyph_atlas.h"

// Room for the English line of a message: the longest names a file or a
// path of 259 characters with the words around it.
const int kMessageSubTextBytes = 512;

struct InstallerState {
    HINSTANCE instance;
    HWND mainDialog;
    int currentStep;             // -1 quit, 0..3 wizard pages, 99 final step
    char installPath[MAX_PATH];  // drive letter + ":\TolvoUsb"
    char installerFolder[MAX_PATH];
    // The same folder in UTF-16: its name may hold letters that the ANSI
    // code page cannot. Empty where the system has no wide calls (9x).
    wchar_t installerFolderWide[MAX_PATH];
    char windowsFolder[MAX_PATH];
    int forceLanguage;           // 0 English, 1 Simplified, 2 Traditional
    int chineseDisplayOk;
    int keepOldWordBase;
    int licenseLoaded;
    int isNtPlatform;
    HFONT sampleFont;
    HICON appIcon;
    int defaultCommandId;        // always 1001, the Next/Install button
    WNDPROC savedButtonProc;
    int messageStyle;
    char messageSubText[kMessageSubTextBytes];
    GlyphAtlas atlas;
    int installFolderMade;       // this run created installPath (and its doc folder)
    int rollBackUnfinished;      // the last install could not put the old suite back whole
    int readBackCached;          // the last install's read-back could not bypass the system's cache
};

const int kStepQuit = -1;
const int kStepFinal = 99;

extern InstallerState installer;

#endif
