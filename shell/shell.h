// The installer shell: start-up, wizard, message dialog, folder chooser.
#ifndef TOLVO_SHELL_H
#define TOLVO_SHELL_H

#include <windows.h>

// ---- start-up and message loop ----------------------------------------------

int InstallerMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
void CreateSampleFont();
// installerFolder := the folder of the running executable, ending with a
// backslash ("A:\" when the module name has none).
void FindInstallerFolder();

// Cuts a module path right after its last backslash, so that the backslash
// stays last; a path without one (or an empty one) becomes "A:\".
void TrimToFolder(char* path);

// One message of the wizard's loop: the Enter-key rule, then the dialog
// manager, then the usual translate and dispatch.
void HandleLoopMessage(MSG* message);

// The command that Enter posts for a focus window of this class name (null
// when there is no focus or its class cannot be read), style and control id.
// *keyGoesOn tells whether the key message still goes to the dialog manager.
int ChooseEnterCommand(const char* className, LONG style, int controlId, bool* keyGoesOn);

// ---- clicks and keys meant for what was on the screen before -----------------

// What the loop knows of the page or message on the screen. Times are tick
// counts (GetTickCount, MSG.time).
struct InputGate {
    bool pending;          // on its way to the screen, not painted yet
    bool painted;          // paintedAt holds the tick of its first paint
    DWORD paintedAt;
    bool openedByClick;    // brought by a click pressed at openingClickAt
    DWORD openingClickAt;
};

// One press of a mouse button or key, as its message tells it.
struct GateInput {
    DWORD time;            // MSG.time
    bool onButton;         // a mouse press on a push button or check box
    bool buttonKey;        // Enter or Space going down: it presses a button
    bool repeated;         // Enter, Space or Escape held down and repeating
                           // (bit 30 of lParam); other keys repeat freely
};

// Whether the input may act on the page or message behind `gate`: not a
// repeat of a held key, not while the page is still to be painted, not one
// made before its first paint, and no press on a button or button key
// within the double-click time of the click that brought it. Tick
// differences are taken as DWORDs, so the count's wrap after 49.7 days
// changes nothing. Touches no window.
bool InputActsOnPage(const InputGate& gate, const GateInput& input, DWORD now,
                     DWORD doubleClickTime);

// The filter the wizard's loop and the message's modal loop run every
// message through: false for a press or key that must be dropped. Every
// other message passes. A press or key that passes is remembered as the
// input in hand.
bool InputReachesPage(const MSG& message);
// Whether the input being handled is a click (a mouse button message that
// passed the filter), so that the page it brings opens as brought by a click.
bool ClickInHand();
// A page has just been painted for the user; `byClick`: a click brought it.
void MarkPageShown(bool byClick);
// A message is on its way to the screen: no press or key acts until
// MarkPagePainted, which notes its first paint (later calls do nothing).
void MarkPageComing(bool byClick);
void MarkPagePainted();

// What a damaged installer says, and whether the check at start-up lets
// the wizard go on: false when a listed resource or the manifest is
// damaged, after the message (the atlas's when the atlas itself checked
// out, otherwise a plain system box in English).
extern const char kDamagedInstallerChinese[];
extern const char kDamagedInstallerEnglish[];
bool PassesIntegrityCheck();

// ---- one installer at a time -----------------------------------------------

// The wizard's caption, which the system's own boxes carry too.
extern const char kWizardCaption[];

// False when another installer holds the named mutex
// "TolvoUsbSetup.Instance"; otherwise true, and this process keeps the
// mutex (where the system could make it) until it ends.
bool ClaimInstallerInstance();
// CreateMutexA of `name` (not owned, default security) with its
// GetLastError in *error; where the system refuses a name with a namespace
// prefix ("Global\\...") for any reason but access, the name after the
// prefix instead.
HANDLE CreateNamedMutex(const char* name, DWORD* error);
// Keeps `mutex`, just created with `error` as GetLastError gave it, in
// *held when this process made it; false when another process holds one of
// that name (also one made under other security, which cannot be opened).
bool HoldCreatedMutex(HANDLE mutex, DWORD error, HANDLE* held);
// Finds the running wizard and brings it (or the message it shows) to the front.
void BringRunningInstallerToFront();

// ---- wizard -----------------------------------------------------------------

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowWizardPage(HWND dialog, int page);

// windowsFolder := the Windows folder, ending with a backslash.
void FindWindowsFolder();
// Whether drive `letter` (either case) holds `windowsFolder` ("C:\\WINDOWS\\");
// false for a folder without a drive letter (a network path) or none.
bool IsWindowsDrive(char letter, const char* windowsFolder);
// The question asked before installing to the drive that holds Windows;
// each buffer holds 80 bytes, the Chinese line at most the 79 the message
// dialog draws.
void FormatSystemDriveQuestion(char letter, char* chinese, char* english);
// Creates installPath and its "doc" folder when installPath does not exist
// yet (an existing one is used as it is and becomes the current directory);
// false when it cannot be created. Touches no window.
bool CreateInstallFolder();
// After an install that ended with `installResult` (an InstallResult):
// unless the suite landed, the install folder and its doc folder go again
// when this run made them and they are still empty, so an install that
// did not happen, or failed and was undone, leaves nothing behind. The
// wizard's final step and /S alike.
void RemoveUnusedInstallFolder(int installResult);
// The wizard's last message after an install that ended with
// `installResult`: success, success whose read-back could not bypass the
// system's cache, failure, or failure whose roll-back did not finish.
// The Chinese line fits the 79 bytes the message dialog draws.
struct FinalMessage {
    const char* chinese;
    const char* english;
};
FinalMessage ChooseFinalMessage(int installResult, bool rollBackUnfinished, bool readBackCached);
// What the log adds to a successful install's line when its read-back
// could not bypass the system's cache.
extern const char kReadBackCachedNote[];
// The control that gets the focus when `page` opens: the drive letter, the
// first answer, the licence text shown, the language list; Next otherwise.
int ChoosePageFocus(int page, bool englishChecked);

const int kMaxLicenseLines = 500;

// Cuts `text` in place at every CR (skipping one LF after it) and stores the
// start of each finished line, at most maxLines; text after the last CR is
// not a line. Returns the number of lines.
int SplitLicenseLines(char* text, const char** lines, int maxLines);

// ---- message dialog ---------------------------------------------------------

// Chinese line, optional English line, style 0 (OK) or 4 (Yes/No), owner.
int ShowInstallMessage(const char* chineseText, const char* englishText, int style, HWND owner);
INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The button that a command of the message dialog answers: Enter arrives as
// IDOK (1) whatever has the focus, so IDOK answers the focused answer button
// (2, 6 or 7) when there is one; every other command answers itself.
int ChooseMessageAnswer(int command, int focusedButton);

// Removes the keyboard and mouse messages waiting in this thread's queue.
void DiscardQueuedInput();

// What the message dialog measured, in pixels.
struct MessageMetrics {
    int style;            // messageStyle: 0 OK, 4 Yes/No, other OK/Cancel
    int chineseWidth;     // cw
    int chineseHeight;    // ch
    int chineseLength;    // byte count of the Chinese text
    int englishWidth;     // ew
    int englishHeight;    // eh
    int buttonWidth;      // w
    int buttonHeight;     // h
    int frameWidth;       // SM_CXDLGFRAME
    int captionHeight;    // SM_CYCAPTION
    int screenWidth;      // SM_CXSCREEN
    int screenHeight;     // SM_CYSCREEN
    int captionTextWidth; // the dialog's title in the title-bar font (0: none)
    int closeBoxWidth;    // SM_CXSIZE, the close box in the title bar
    int englishBlockHeight; // the English line broken over lines; 0: two heights of eh
};

struct Placement {
    int x;
    int y;
    int width;
    int height;
};

struct MessageLayout {
    int layoutWidth;      // W
    int layoutHeight;     // H
    int minimumWidth;     // m: the button sets' minimum, or the title's if wider
    Placement window;     // screen position and outer size
    int firstButton;      // control ids of the button set
    int secondButton;     // 0 when the set is OK alone
    Placement first;
    Placement second;
};

MessageLayout ComputeMessageLayout(const MessageMetrics& metrics);
// The width of `dialog`'s title in the title-bar font, which follows the DPI
// and the user's settings rather than the dialog font; 0 without a title.
int MeasureCaptionText(HWND dialog);
// The Chinese label and the English line across the client rectangle; the
// English line is two heights of `englishHeight` tall unless it was broken
// over lines that need `englishBlockHeight`.
void ComputeMessageLabels(int chineseHeight, int englishHeight, const RECT& client,
                          Placement* chinese, Placement* english, int englishBlockHeight = 0);

// An English line too wide for the screen is broken over lines no wider
// than this, in the dialog's font.
int MaxEnglishLineWidth(int screenWidth);
// Whether the dialog laid out for an English line `englishWidth` wide would
// be wider than the screen.
bool NeedsLineBreaks(const MessageMetrics& metrics);

// Width in pixels of the first `length` bytes of `text`.
typedef int (*TextWidthMeasure)(const char* text, int length, void* context);
// Copies `text` into `out` (capacity bytes) with a CR LF wherever a line
// would grow wider than `maxWidth`: after the last space or backslash that
// still fits, or, in a word without either, after the last character that
// fits (a line holds at least one character; a double-byte character is
// never cut). Removing the CR LFs gives `text` back. Returns the number of
// lines (an empty text is one empty line); the output is cut short, whole
// lines kept, when it would not fit.
int BreakTextLines(const char* text, int maxWidth, TextWidthMeasure measure, void* context, char* out,
                   size_t capacity);

// ---- folder chooser ---------------------------------------------------------

// The Browse command: lets the user pick a folder and puts its drive letter
// into edit 1002 of the wizard.
void BrowseForDrive(HWND dialog);
UINT_PTR CALLBACK FolderChooserHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
