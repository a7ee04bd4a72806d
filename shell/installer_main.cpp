// Start-up, the message loop and teardown.
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <cwchar>

#include "install/payload_manifest.h"
#include "install/system_calls.h"
#include "resources/resource_ids.h"
#include "shell/command_line.h"
#include "shell/dll_search.h"
#include "shell/install_log.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/glyph_atlas.h"

namespace {

void ProbePlatform()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExA(&version)) {
        installer.isNtPlatform = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
    }
}

}  // namespace

void FindInstallerFolder()
{
    DWORD length = GetModuleFileNameA(installer.instance, installer.installerFolder, MAX_PATH);
    // Older systems leave a truncated name without its terminator.
    if (length >= MAX_PATH) {
        installer.installerFolder[MAX_PATH - 1] = '\0';
    }
    if (length == 0) {
        installer.installerFolder[0] = '\0';
    }
    TrimToFolder(installer.installerFolder);

    DWORD wide = GetModuleFileNameW(installer.instance, installer.installerFolderWide, MAX_PATH);
    wchar_t* last = wide > 0 && wide < MAX_PATH ? wcsrchr(installer.installerFolderWide, L'\\') : nullptr;
    if (last != nullptr) {
        last[1] = L'\0';
    } else {
        installer.installerFolderWide[0] = L'\0';
    }
}

namespace {

void DeleteSampleFont()
{
    if (installer.sampleFont != nullptr) {
        DeleteObject(installer.sampleFont);
        installer.sampleFont = nullptr;
    }
}

void ReleaseStartupObjects()
{
    ReleaseGlyphAtlas();
    DeleteSampleFont();
}

// The wizard names the progress bar class, which must exist before the
// template is instantiated.
void RegisterProgressClass()
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    CallInitCommonControlsEx(&controls);
}

bool IsCheckOrRadioStyle(LONG style)
{
    switch (style & 0xFF) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// Posts the command for an Enter key; returns whether the key goes on.
bool PostEnterCommand()
{
    HWND focus = GetFocus();
    char className[100] = "";
    const char* name = nullptr;
    LONG style = 0;
    int controlId = 0;
    if (focus != nullptr && GetClassNameA(focus, className, sizeof(className)) > 0) {
        name = className;
        style = GetWindowLongA(focus, GWL_STYLE);
        controlId = GetWindowLongA(focus, GWL_ID);
    }
    bool keyGoesOn = true;
    int command = ChooseEnterCommand(name, style, controlId, &keyGoesOn);
    PostMessageA(installer.mainDialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    return keyGoesOn;
}

void RunMessageLoop()
{
    MSG message;
    while (installer.currentStep > kStepQuit && GetMessageA(&message, nullptr, 0, 0) > 0) {
        HandleLoopMessage(&message);
    }
}

}  // namespace

void CreateSampleFont()
{
    LOGFONTA font;
    memset(&font, 0, sizeof(font));
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
    font.lfHeight = 16;
    font.lfWidth = 8;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    strcpy(font.lfFaceName, "Courier New");
    installer.sampleFont = CreateFontIndirectA(&font);
}

void TrimToFolder(char* path)
{
    char* last = strrchr(path, '\\');
    if (last == nullptr) {
        strcpy(path, "A:\\");
        return;
    }
    last[1] = '\0';
}

int ChooseEnterCommand(const char* className, LONG style, int controlId, bool* keyGoesOn)
{
    if (className != nullptr && lstrcmpiA(className, "button") == 0 && !IsCheckOrRadioStyle(style)) {
        *keyGoesOn = false;
        return controlId;
    }
    *keyGoesOn = true;
    return installer.defaultCommandId;
}

namespace {

bool IsCloseKey(const MSG& message)
{
    const LPARAM altDown = 1 << 29;
    return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 &&
           (message.lParam & altDown) != 0;
}

}  // namespace

// ---- the input gate ------------------------------------------------------------

namespace {

// The page or message on the screen; all zero (no page change seen yet)
// lets everything but held keys through.
InputGate inputGate;
// The press that last passed, and whether the last press, release or key
// that passed was a mouse button's. The wizard's loop forgets the latter
// once it has handled the message, so a page changed later by a command
// that no input brought does not count as clicked.
DWORD lastPressAt;
bool lastPassedWasClick;
// The window of the last mouse press, passed or dropped, and whether the
// gate dropped it; a double-click that passes after its first press was
// dropped is, to the user, one click.
HWND lastPressWindow;
bool lastPressDropped;
bool loneDoubleClick;

enum InputKind { NotInput, MousePress, MouseRelease, KeyPress };

InputKind KindOfInput(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONDBLCLK:
        return MousePress;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONUP:
    case WM_NCXBUTTONUP:
        return MouseRelease;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return KeyPress;
    default:
        return NotInput;
    }
}

// Push buttons and check boxes alike: both act on a click.
bool IsButtonWindow(HWND window)
{
    char className[16] = "";
    return window != nullptr && GetClassNameA(window, className, sizeof(className)) > 0 &&
           lstrcmpiA(className, "button") == 0;
}

// Enter and Space press a button of the page; Escape presses Cancel, of
// this page or of the one under a message that it closed.
bool PressesButton(WPARAM key)
{
    return key == VK_RETURN || key == VK_SPACE;
}

bool PressesButtonOrCancel(WPARAM key)
{
    return PressesButton(key) || key == VK_ESCAPE;
}

}  // namespace

bool InputActsOnPage(const InputGate& gate, const GateInput& input, DWORD now,
                     DWORD doubleClickTime)
{
    if (input.repeated) {
        return false;
    }
    if (gate.pending) {
        return false;
    }
    // Ages back from now: a time stamp a little ahead of the clock (one
    // given to SendInput, say) counts as made now.
    if (static_cast<LONG>(input.time - now) > 0) {
        now = input.time;
    }
    DWORD inputAge = now - input.time;
    if (gate.painted && inputAge > now - gate.paintedAt) {
        return false;
    }
    if (gate.openedByClick && (input.onButton || input.buttonKey)) {
        DWORD clickAge = now - gate.openingClickAt;
        if (clickAge >= inputAge && clickAge - inputAge < doubleClickTime) {
            return false;
        }
    }
    return true;
}

bool InputReachesPage(const MSG& message)
{
    InputKind kind = KindOfInput(message.message);
    if (kind == NotInput) {
        return true;
    }
    // A release acts only where its press did; it only tells which kind of
    // input is in hand.
    if (kind == MouseRelease) {
        lastPassedWasClick = true;
        return true;
    }
    GateInput input = {};
    input.time = message.time;
    if (kind == MousePress) {
        // A press on the caption or frame (WM_NC...) is on no button.
        bool inClientArea = message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST;
        input.onButton = inClientArea && IsButtonWindow(message.hwnd);
    } else {
        const LPARAM heldDown = 1 << 30;
        bool plainKey = message.message == WM_KEYDOWN;
        input.buttonKey = plainKey && PressesButton(message.wParam);
        input.repeated = plainKey && PressesButtonOrCancel(message.wParam) &&
                         (message.lParam & heldDown) != 0;
    }
    bool passes = InputActsOnPage(inputGate, input, GetTickCount(), GetDoubleClickTime());
    if (kind == MousePress) {
        loneDoubleClick = passes && PressOfDoubleClick(message.message) != message.message &&
                          lastPressDropped && lastPressWindow == message.hwnd;
        lastPressWindow = message.hwnd;
        lastPressDropped = !passes;
    }
    if (!passes) {
        return false;
    }
    lastPassedWasClick = kind == MousePress;
    if (kind == MousePress) {
        lastPressAt = message.time;
    }
    return true;
}

UINT PressOfDoubleClick(UINT message)
{
    switch (message) {
    case WM_LBUTTONDBLCLK:
        return WM_LBUTTONDOWN;
    case WM_RBUTTONDBLCLK:
        return WM_RBUTTONDOWN;
    case WM_MBUTTONDBLCLK:
        return WM_MBUTTONDOWN;
    case WM_XBUTTONDBLCLK:
        return WM_XBUTTONDOWN;
    case WM_NCLBUTTONDBLCLK:
        return WM_NCLBUTTONDOWN;
    case WM_NCRBUTTONDBLCLK:
        return WM_NCRBUTTONDOWN;
    case WM_NCMBUTTONDBLCLK:
        return WM_NCMBUTTONDOWN;
    case WM_NCXBUTTONDBLCLK:
        return WM_NCXBUTTONDOWN;
    default:
        return message;
    }
}

bool AdmitInput(MSG* message)
{
    if (!InputReachesPage(*message)) {
        return false;
    }
    // A button with BS_NOTIFY answers a double-click with BN_DOUBLECLICKED
    // alone, and a check box then keeps its state: the click whose first
    // half was dropped would be lost.
    if (loneDoubleClick) {
        message->message = PressOfDoubleClick(message->message);
        loneDoubleClick = false;
    }
    return true;
}

bool ClickInHand()
{
    return lastPassedWasClick;
}

void MarkPageShown(bool byClick)
{
    inputGate.pending = false;
    inputGate.painted = true;
    inputGate.paintedAt = GetTickCount();
    inputGate.openedByClick = byClick;
    inputGate.openingClickAt = lastPressAt;
}

void MarkPageShownAfterInput(DWORD inputAt)
{
    MarkPageShown(true);
    inputGate.openingClickAt = inputAt;
}

void MarkPageComing(bool byClick)
{
    inputGate.pending = true;
    inputGate.openedByClick = byClick;
    inputGate.openingClickAt = lastPressAt;
}

void MarkPagePainted()
{
    // Only the first paint counts: a later one (a focus moved) must not
    // turn away keys typed before it.
    if (!inputGate.pending) {
        return;
    }
    inputGate.pending = false;
    inputGate.painted = true;
    inputGate.paintedAt = GetTickCount();
}

namespace {

void DeliverLoopMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN && !PostEnterCommand()) {
        return;
    }
    // Alt+F4 closes the wizard as its close box does, whichever control has
    // the focus: a combo box keeps the key to itself (Wine's does).
    if (IsCloseKey(*message) && installer.mainDialog != nullptr &&
        FindRootOwner(message->hwnd) == installer.mainDialog) {
        PostMessageA(installer.mainDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    if (!IsDialogMessageA(installer.mainDialog, message)) {
        TranslateMessage(message);
        DispatchMessageA(message);
    }
}

}  // namespace

void HandleLoopMessage(MSG* message)
{
    if (AdmitInput(message)) {
        DeliverLoopMessage(message);
    }
    // The input in hand has been handled; what the next message brings
    // (a posted command, say) was not clicked.
    lastPassedWasClick = false;
}

const char kDamagedInstallerChinese[] = "安装程序已损坏，可能是下载不完整。请重新获取一份安装程序。";
const char kDamagedInstallerEnglish[] =
    "This installer is damaged, perhaps by an incomplete download. Please get a new copy.";

bool PassesIntegrityCheck()
{
    if (CheckIntegrityWithLog()) {
        return true;
    }
    // The atlas draws the Chinese line only when its own bytes are the ones
    // packed; otherwise English through the system, which every Windows reads.
    if (ListedResourceIntact(IDR_GLYPH_ATLAS) && LoadGlyphAtlas() == AtlasLoaded) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        ShowInstallMessage(kDamagedInstallerChinese, kDamagedInstallerEnglish, MB_OK, nullptr);
        ReleaseGlyphAtlas();
    } else {
        MessageBoxA(nullptr, kDamagedInstallerEnglish, kWizardCaption, MB_OK | MB_ICONERROR);
    }
    return false;
}

namespace {

// Wrong switches, /S and /VERIFY: no window, not even a cursor.
int RunWithoutWindow(HINSTANCE instance, CommandLineAction action, const CommandLineOptions& options,
                     LPSTR commandLine)
{
    if (action == CommandLineRefused) {
        return kExitBadArguments;
    }
    if (!StartInstallLog(options, commandLine)) {
        return kExitBadArguments;
    }
    if (action == CommandLineSilent) {
        return FinishInstallLog(RunSilentInstall(instance, options));
    }
    return FinishVerifyLog(RunSuiteVerify(instance, options));
}

// False when another wizard runs: it has been brought to the front.
bool ClaimWizardInstance(CommandLineAction action)
{
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Probing a removable drive without a medium must not raise a system box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // One wizard at a time: a second one brings the first to the front and
    // ends. The usage writes nothing, so it does not claim the instance.
    if (action != CommandLineUsage && !ClaimInstallerInstance()) {
        BringRunningInstallerToFront();
        return false;
    }
    return true;
}

// The installer's check, the sample font and the atlas; false when one
// failed, after its message.
bool LoadStartupObjects()
{
    // Nothing runs on payload bytes that are not the ones packed.
    if (!PassesIntegrityCheck()) {
        return false;
    }
    CreateSampleFont();
    FindInstallerFolder();

    switch (LoadGlyphAtlas()) {
    case AtlasLoaded:
        return true;
    case AtlasOutOfMemory:   // the atlas has shown its message
    case AtlasInflateFailed:
    case AtlasGdiFailed:
    default:
        ReleaseStartupObjects();
        return false;
    }
}

// The wizard's window until the user ends it; the process exit code.
int RunWizardWindow(HINSTANCE instance, const CommandLineOptions& options)
{
    installer.currentStep = 0;
    installer.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    RegisterProgressClass();
    installer.mainDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                              WizardDialogProc, 0);
    if (installer.mainDialog == nullptr) {
        ReleaseStartupObjects();
        return FinishInstallLog(1, true);
    }
    PresetDriveLetter(installer.mainDialog, options);
    // Keys and clicks made while the program started were made before page 0
    // could be seen.
    UpdateWindow(installer.mainDialog);
    MarkPageShown(false);
    RunMessageLoop();
    DestroyWindow(installer.mainDialog);
    installer.mainDialog = nullptr;
    ReleaseStartupObjects();
    return FinishInstallLog(0, true);
}

}  // namespace

int InstallerMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    CommandLineOptions options;
    CommandLineAction action = ParseCommandLine(commandLine, &options);
    if (action == CommandLineRefused || action == CommandLineSilent || action == CommandLineVerify) {
        return RunWithoutWindow(instance, action, options, commandLine);
    }
    if (!ClaimWizardInstance(action)) {
        return 0;
    }
    ProbePlatform();
    installer.forceLanguage = 0;
    installer.instance = instance;
    // The log first, so that it holds the integrity check; a log that
    // cannot be opened is told once the atlas can draw the message.
    bool logOpened = action != CommandLineWizard || StartInstallLog(options, commandLine);
    if (!LoadStartupObjects()) {
        return FinishInstallLog(1, true);
    }
    if (action == CommandLineUsage) {
        ShowCommandLineUsage();
        ReleaseStartupObjects();
        return kExitBadArguments;
    }
    if (!logOpened) {
        ShowLogRefused(options);
        ReleaseStartupObjects();
        return kExitBadArguments;
    }
    return RunWizardWindow(instance, options);
}
