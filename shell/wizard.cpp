// The wizard dialog: four pages on one template.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "install/payload.h"
#include "install/system_calls.h"
#include "resources/resource_ids.h"
#include "shell/command_line.h"
#include "shell/drive_lock.h"
#include "shell/install_log.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/owner_draw.h"

namespace {

const int kPageSlots = 16;

// Controls of each page, row index = page; a row whose first slot is 0 ends it.
const int pageControls[][kPageSlots] = {
    {IDC_DRIVE_EDIT, IDC_PATH_LABEL, IDC_BROWSE, IDC_DRIVE_HINT, IDC_PATH_REST},
    {IDC_SAMPLE_FRAME, IDC_QUESTION, IDC_SAMPLE, IDC_ANSWER_OK, IDC_ANSWER_NO},
    {IDC_ENGLISH, IDC_LICENSE_CN, IDC_LICENSE_EN},
    {IDC_LANGUAGE_LABEL, IDC_LANGUAGE_LIST},
    {0},
};

struct LanguageChoice {
    const char* text;
    int code;
};

const LanguageChoice languageChoices[] = {
    {"English 英文", 0},
    {"Chinese(Simplified)  中文简体", 1},
    {"Chinese(Traditional) 中文繁体", 2},
};

const char kPathRest[] = ":\\TolvoUsb";
const unsigned long kLicenseBufferBytes = 0x10000;
const int kListItemHeight = 23;
const int kListItemWidth = 1024;
const double kInstallFloorSeconds = 5.0;

void ShowMessage(HWND owner, const char* chinese, const char* english)
{
    ShowInstallMessage(chinese, english, 0, owner);
}

void ShowControl(HWND dialog, int id, int command)
{
    ShowWindow(GetDlgItem(dialog, id), command);
}

bool IsChecked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void SetCheck(HWND dialog, int id, WPARAM state)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, state, 0);
}

}  // namespace

// ---- WM_INITDIALOG ---------------------------------------------------------

bool IsWindowsDrive(char letter, const char* windowsFolder)
{
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return windowsFolder != nullptr && windowsFolder[0] != '\0' && windowsFolder[1] == ':' &&
           upper(letter) == upper(windowsFolder[0]);
}

void FormatSystemDriveQuestion(char letter, char* chinese, char* english)
{
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    snprintf(chinese, 80, "%c盘是Windows所在的系统盘，不是USB盘。仍然安装到这里吗？", letter);
    snprintf(english, 80, "Drive %c: holds Windows, not a USB drive. Install there anyway?", letter);
}

void FormatMissingDriveMessage(char letter, char* chinese, char* english)
{
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    snprintf(chinese, 80, "%c盘不存在。请填好USB盘号。", letter);
    snprintf(english, 80, "Drive %c: does not exist. Please put in USB drive letter.", letter);
}

POINT PlaceInArea(const RECT& window, const RECT& area)
{
    auto place = [](LONG size, LONG low, LONG high) {
        LONG start = low + (high - low - size) / 2;
        // One too big keeps its left or top edge, with the caption, in view.
        return start < low ? low : start;
    };
    POINT corner = {place(window.right - window.left, area.left, area.right),
                    place(window.bottom - window.top, area.top, area.bottom)};
    return corner;
}

void FindWindowsFolder()
{
    UINT length = GetWindowsDirectoryA(installer.windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        installer.windowsFolder[0] = '\0';
        return;
    }
    if (installer.windowsFolder[length - 1] != '\\' && length + 1 < MAX_PATH) {
        strcat(installer.windowsFolder, "\\");
    }
}

DriveKeyAction ChooseDriveKeyAction(unsigned typed, const char* boxText)
{
    auto isLetter = [](unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (typed < 0x20 || typed == 0x7F) {
        return DriveKeyEdits;   // Backspace, Ctrl+Backspace, and Ctrl+C, Ctrl+V, Ctrl+X
    }
    if (isLetter(typed)) {
        return DriveKeyReplaces;
    }
    if ((typed == ':' || typed == '\\') && isLetter(static_cast<unsigned char>(boxText[0])) &&
        boxText[1] == '\0') {
        return DriveKeyIgnored;
    }
    return DriveKeyRefused;
}

bool DriveLetterExists(char letter)
{
    // The root itself is asked: GetLogicalDrives' list lags behind a letter
    // just mapped under Wine. A removable drive without a medium has a type.
    char root[4] = {letter, ':', '\\', '\0'};
    return GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR;
}

namespace {

// The text a paste would put into the drive box, or "" when the clipboard
// holds no text.
void ReadClipboardText(HWND owner, char* text, size_t capacity)
{
    text[0] = '\0';
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(owner)) {
        return;
    }
    HANDLE data = GetClipboardData(CF_TEXT);
    const char* locked = data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
    if (locked != nullptr) {
        lstrcpynA(text, locked, static_cast<int>(capacity));
        GlobalUnlock(data);
    }
    CloseClipboard();
}

// A pasted drive ("e", "E:", "E:\\") leaves its letter in the box;
// anything else leaves the box as it was.
void PasteDriveLetter(HWND edit, WNDPROC classProc)
{
    char text[8];
    ReadClipboardText(edit, text, sizeof(text));
    char letter[2] = {ParseDriveValue(text), '\0'};
    if (letter[0] == 0) {
        MessageBeep(MB_OK);
        return;
    }
    CallWindowProcA(classProc, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(letter));
    CallWindowProcA(classProc, edit, EM_SETSEL, 1, 1);
}

// The box holds the single letter that Next uses: a typed letter replaces
// the one there, the rest of "E:\\" typed after it is taken as part of
// the drive, and every other character is refused. The class procedure is
// kept in the edit's own user data.
LRESULT CALLBACK DriveEditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC classProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_USERDATA));
    if (message == WM_PASTE) {
        PasteDriveLetter(edit, classProc);
        return 0;
    }
    if (message == WM_CHAR) {
        char text[4] = "";
        CallWindowProcA(classProc, edit, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
        switch (ChooseDriveKeyAction(static_cast<unsigned>(wParam), text)) {
        case DriveKeyReplaces:
            CallWindowProcA(classProc, edit, EM_SETSEL, 0, -1);
            break;
        case DriveKeyIgnored:
            return 0;
        case DriveKeyRefused:
            MessageBeep(MB_OK);
            return 0;
        case DriveKeyEdits:
        default:
            break;
        }
    }
    return CallWindowProcA(classProc, edit, message, wParam, lParam);
}

// One character wide, capitals only; edit 1038 right of it shows the rest.
// An edit keeps scrolling when ES_AUTOHSCROLL is cleared after creation, so
// the box is made anew without it: same id, place, font and tab position.
void NarrowDriveEdit(HWND dialog)
{
    HWND old = GetDlgItem(dialog, IDC_DRIVE_EDIT);
    RECT box;
    GetWindowRect(old, &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    int height = box.bottom - box.top;
    // The edit class moves WS_BORDER out of the live style into its own
    // drawing, so the template's border is asked for again.
    LONG style = (GetWindowLongA(old, GWL_STYLE) | WS_BORDER | ES_UPPERCASE) & ~ES_AUTOHSCROLL;
    HWND edit = CreateWindowExA(GetWindowLongA(old, GWL_EXSTYLE), "EDIT", "", style, box.left,
                                box.top, height + 4, height, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_DRIVE_EDIT)),
                                installer.instance, nullptr);
    if (edit == nullptr) {
        // Without a new box the old one still works, scrolling as before.
        SetWindowPos(old, nullptr, 0, 0, height + 4, height, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowLongA(old, GWL_STYLE, style);
        return;
    }
    SetWindowPos(edit, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(edit, WM_SETFONT, SendMessageA(old, WM_GETFONT, 0, 0), FALSE);
    DestroyWindow(old);
    SendMessageA(edit, EM_LIMITTEXT, 1, 0);
    SetWindowLongPtrA(edit, GWLP_USERDATA,
                      SetWindowLongPtrA(edit, GWLP_WNDPROC,
                                        reinterpret_cast<LONG_PTR>(DriveEditSubclassProc)));
}

// The current language comes first and is selected.
void FillLanguageList(HWND dialog)
{
    for (const LanguageChoice& choice : languageChoices) {
        LRESULT index;
        if (choice.code == installer.forceLanguage) {
            index = SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_INSERTSTRING, 0,
                                        reinterpret_cast<LPARAM>(choice.text));
        } else {
            index = SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(choice.text));
        }
        SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_SETITEMDATA, index, choice.code);
    }
    SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_SETCURSEL, 0, 0);
    // The closed list shows the chosen entry in its selection field. Wine
    // sizes that field from the dialog font once the font is set, whatever
    // WM_MEASUREITEM answered, which cuts the bottom rows off the 16-pixel
    // glyphs; give the field the item height explicitly.
    SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                        kListItemHeight);
}

void SubclassCheckBoxes(HWND dialog)
{
    const int ids[] = {IDC_DESKTOP_ICON, IDC_AUTOSTART, IDC_ANSWER_OK, IDC_ANSWER_NO};
    for (int id : ids) {
        installer.savedButtonProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            GetDlgItem(dialog, id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CheckBoxSubclassProc)));
    }
}

// The template places the wizard in dialog units from the screen's corner,
// which at a high DPI runs past the screen or under the taskbar.
void PlaceWizardInWorkArea(HWND dialog)
{
    RECT frame;
    RECT area;
    if (!GetWindowRect(dialog, &frame)) {
        return;
    }
    FindWorkArea(dialog, &area);
    POINT corner = PlaceInArea(frame, area);
    SetWindowPos(dialog, nullptr, corner.x, corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitializeWizard(HWND dialog)
{
    PlaceWizardInWorkArea(dialog);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(installer.appIcon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(installer.appIcon));
    FindWindowsFolder();
    ShowControl(dialog, IDC_DESKTOP_ICON, SW_HIDE);
    ShowControl(dialog, IDC_AUTOSTART, SW_HIDE);
    ShowControl(dialog, IDC_DRIVE_HINT, SW_SHOW);
    ShowControl(dialog, IDC_PATH_REST, SW_SHOW);
    NarrowDriveEdit(dialog);
    SetDlgItemTextA(dialog, IDC_PATH_REST, kPathRest);
    SetDlgItemTextA(dialog, IDC_DRIVE_EDIT, "@");
    ShowControl(dialog, IDC_BACK, SW_HIDE);
    EnableWindow(GetDlgItem(dialog, IDC_BACK), FALSE);
    FillLanguageList(dialog);
    SubclassCheckBoxes(dialog);
}

// ---- licence texts ---------------------------------------------------------

void FillLicenseList(HWND dialog, char* text)
{
    const char* lines[kMaxLicenseLines];
    int count = SplitLicenseLines(text, lines, kMaxLicenseLines);
    // A load that failed part-way may already have filled the list.
    SendDlgItemMessageA(dialog, IDC_LICENSE_CN, LB_RESETCONTENT, 0, 0);
    // The list is already shown; repainting it after every line is slow.
    SendDlgItemMessageA(dialog, IDC_LICENSE_CN, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < count; ++i) {
        SendDlgItemMessageA(dialog, IDC_LICENSE_CN, LB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(lines[i]));
    }
    SendDlgItemMessageA(dialog, IDC_LICENSE_CN, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(GetDlgItem(dialog, IDC_LICENSE_CN), nullptr, TRUE);
}

// Puts one licence text into its control. Returns false when the page must
// stop here (no memory, a missing or damaged text, one too long to fit).
bool LoadLicenseText(HWND dialog, unsigned resourceId)
{
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    if (!FindPayloadResource(resourceId, &stored, &storedSize)) {
        return false;
    }
    char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, kLicenseBufferBytes));
    if (buffer == nullptr) {
        ShowMessage(installer.mainDialog, "内存不够。安装无法继续。", "Memory not enough!");
        return false;
    }
    // One byte stays free for the terminator, so a text of 64 KiB is refused.
    unsigned long length = kLicenseBufferBytes - 1;
    bool loaded = InflateBuffer(reinterpret_cast<unsigned char*>(buffer), &length, stored,
                                storedSize) == 0;
    if (loaded) {
        buffer[length] = '\0';
        if (resourceId == IDR_LICENSE_CN) {
            FillLicenseList(dialog, buffer);
        } else {
            SendDlgItemMessageA(dialog, IDC_LICENSE_EN, WM_SETTEXT, 0,
                                reinterpret_cast<LPARAM>(buffer));
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return loaded;
}

bool LoadLicenseTexts(HWND dialog)
{
    if (!LoadLicenseText(dialog, IDR_LICENSE_CN) || !LoadLicenseText(dialog, IDR_LICENSE_EN)) {
        return false;
    }
    installer.licenseLoaded = 1;
    return true;
}

// ---- Next ------------------------------------------------------------------

// Hiding the page that held the focus leaves it wherever the platform puts
// it (Back, say); the new page's own control takes it instead.
void FocusPage(HWND dialog, int page)
{
    HWND target = GetDlgItem(dialog, ChoosePageFocus(page, IsChecked(dialog, IDC_ENGLISH)));
    if (target == nullptr || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
        target = GetDlgItem(dialog, IDC_NEXT);
    }
    SetFocus(target);
    if (page == 0) {
        SendMessageA(target, EM_SETSEL, 0, -1);
    }
}

void GoToStep(HWND dialog, int step)
{
    installer.currentStep = step;
    ShowWizardPage(dialog, step);
    FocusPage(dialog, step);
    // The page is painted: what was clicked or typed before was meant for
    // the one it replaced.
    MarkPageShown(ClickInHand());
}

// The drive that holds Windows is no USB drive: Next from page 0 asks
// first, and anything but Yes keeps page 0 with the focus in the drive box.
bool ConfirmSystemDrive(HWND dialog, char letter)
{
    if (!IsWindowsDrive(letter, installer.windowsFolder)) {
        return true;
    }
    char chinese[80];
    char english[80];
    FormatSystemDriveQuestion(letter, chinese, english);
    if (ShowInstallMessage(chinese, english, MB_YESNO, dialog) == IDYES) {
        return true;
    }
    FocusPage(dialog, 0);
    return false;
}

// A letter of no drive is told on page 0, not as a folder that cannot be
// made at the end; the focus goes back to the box.
bool ConfirmDriveExists(HWND dialog, char letter)
{
    if (DriveLetterExists(letter)) {
        return true;
    }
    char chinese[80];
    char english[80];
    FormatMissingDriveMessage(letter, chinese, english);
    ShowMessage(dialog, chinese, english);
    FocusPage(dialog, 0);
    return false;
}

// Next on page 0 or 1: the drive letter, and on page 1 the display answer.
void AdvanceFromDrivePages(HWND dialog)
{
    char text[MAX_PATH] = "";
    GetDlgItemTextA(dialog, IDC_DRIVE_EDIT, text, sizeof(text));
    char letter = ParseDriveValue(text);
    if (letter == 0) {
        ShowMessage(dialog, "请填好USB盘号.", "Please put in USB drive letter.");
        if (installer.currentStep == 0) {
            FocusPage(dialog, 0);
        }
        return;
    }
    if (installer.currentStep == 0 &&
        (!ConfirmDriveExists(dialog, letter) || !ConfirmSystemDrive(dialog, letter))) {
        return;
    }
    snprintf(installer.installPath, MAX_PATH, "%c%s", letter, kPathRest);
    if (installer.currentStep == 1) {
        installer.chineseDisplayOk = IsChecked(dialog, IDC_ANSWER_OK) ? 1 : 0;
        if (!IsChecked(dialog, IDC_ANSWER_OK) && !IsChecked(dialog, IDC_ANSWER_NO)) {
            ShowMessage(dialog, "请您回答提问.", "Please select a choice.");
            return;
        }
        SetCheck(dialog, IDC_ENGLISH, BST_CHECKED);
    }
    GoToStep(dialog, installer.currentStep + 1);
    if (installer.currentStep == 1) {
        SetCheck(dialog, IDC_ANSWER_OK, BST_UNCHECKED);
        SetCheck(dialog, IDC_ANSWER_NO, BST_UNCHECKED);
    }
}

// The install folder, or its message when it cannot be created.
bool PrepareInstallFolder(HWND dialog)
{
    if (!CreateInstallFolder()) {
        LogInstallFailure(GetLastError(), "cannot create the folder %s", installer.installPath);
        char english[128];
        snprintf(english, sizeof(english), "%s Please check folder path.", "Cannot create folder!");
        ShowMessage(dialog,
                    "无法建目录。请检查所列目录是否合法（注意：子目录只能在已存在的目录下建）。",
                    english);
        return false;
    }
    return true;
}

void StoreLanguageChoice(HWND dialog)
{
    LRESULT selection = SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_GETCURSEL, 0, 0);
    if (selection == CB_ERR) {
        return;   // the list always has a selection; keep the current language
    }
    installer.forceLanguage = static_cast<int>(
        SendDlgItemMessageA(dialog, IDC_LANGUAGE_LIST, CB_GETITEMDATA, selection, 0));
}

void HideWizardButtons(HWND dialog)
{
    const int ids[] = {IDC_NEXT, IDC_BACK, IDC_CANCEL, IDC_UNUSED_LABEL};
    for (int id : ids) {
        HWND control = GetDlgItem(dialog, id);
        ShowWindow(control, SW_HIDE);
        UpdateWindow(control);
    }
}

// The pointer goes to the wizard's centre when it is outside the wizard.
void CentrePointerOnWizard(HWND dialog)
{
    RECT frame;
    POINT pointer;
    if (!GetWindowRect(dialog, &frame) || !GetCursorPos(&pointer)) {
        return;
    }
    if (!PtInRect(&frame, pointer)) {
        SetCursorPos(frame.left + (frame.right - frame.left) / 2,
                     frame.top + (frame.bottom - frame.top) / 2);
    }
}

// Holds the result back until the floor has passed since `start`. A tick
// count, not the calendar: whole calendar seconds would let the floor shrink
// towards 4 s, and a clock change would stretch or skip it. Input stays
// queued; peeking only tells the system that the program is alive.
void WaitForInstallFloor(DWORD start)
{
    const DWORD floor = static_cast<DWORD>(kInstallFloorSeconds * 1000);
    while (GetTickCount() - start < floor) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(10);
    }
}

// The page again, with its buttons and without the bar. A wizard that
// waits on a page holds no drive.
void ReturnFromFinalStep(HWND dialog, int page)
{
    ReleaseDriveLock();
    ShowWindow(GetDlgItem(dialog, IDC_PROGRESS), SW_HIDE);
    ShowControl(dialog, IDC_NEXT, SW_SHOW);
    ShowControl(dialog, IDC_CANCEL, SW_SHOW);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    installer.currentStep = 3;
    GoToStep(dialog, page);
}

void RunFinalStep(HWND dialog)
{
    ShowWizardPage(dialog, installer.currentStep);
    installer.currentStep = kStepFinal;
    // The drive is known now; another run may be installing to it.
    if (!ClaimWizardDriveLock(dialog)) {
        installer.currentStep = 3;
        return;
    }
    LogDriveFacts(installer.installPath[0]);
    if (!PrepareInstallFolder(dialog)) {
        // Page 3 stays usable: Back leads to page 2, Agree/Install tries again.
        ReleaseDriveLock();
        installer.currentStep = 3;
        return;
    }
    StoreLanguageChoice(dialog);
    HideWizardButtons(dialog);
    DWORD start = GetTickCount();
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    CentrePointerOnWizard(dialog);
    installer.rollBackUnfinished = 0;
    installer.readBackCached = 0;
    int result = RunInstallation();
    RemoveUnusedInstallFolder(result);
    if (result == InstallShortOfSpace || result == InstallFileInUse || result == InstallDriveBusy ||
        result == InstallBlocked) {
        // Nothing was written: another drive may be chosen on page 0, or
        // Agree/Install pressed again on page 3 once the file is closed,
        // the other run has ended or what is in the way is moved.
        ReturnFromFinalStep(dialog, result == InstallShortOfSpace ? 0 : 3);
        return;
    }
    if (result == InstallDriveUnreliable) {
        // The host has said which file the drive did not keep; the old
        // suite is back.
        LogInstallEvent("wizard: the drive did not keep what was written");
        installer.currentStep = kStepQuit;
        return;
    }
    if (result == InstallDone) {
        LogInstallEvent("wizard: installed%s", installer.readBackCached ? kReadBackCachedNote : "");
    } else {
        LogInstallEvent("wizard: the installation failed");
    }
    WaitForInstallFloor(start);
    FinalMessage message = ChooseFinalMessage(result, installer.rollBackUnfinished != 0, installer.readBackCached != 0);
    ShowMessage(dialog, message.chinese, message.english);
    installer.currentStep = kStepQuit;
}

}  // namespace

namespace {

void FormatDocFolder(char* docFolder)
{
    size_t length = strlen(installer.installPath);
    const char* separator = length > 0 && installer.installPath[length - 1] == '\\' ? "" : "\\";
    snprintf(docFolder, MAX_PATH, "%s%sdoc", installer.installPath, separator);
}

}  // namespace

bool CreateInstallFolder()
{
    installer.installFolderMade = 0;
    if (SetCurrentDirectoryA(installer.installPath)) {
        return true;
    }
    if (!CreateDirectoryA(installer.installPath, nullptr)) {
        return false;
    }
    installer.installFolderMade = 1;
    char docFolder[MAX_PATH];
    FormatDocFolder(docFolder);
    CreateDirectoryA(docFolder, nullptr);
    return true;
}

const char kReadBackCachedNote[] =
    ", but the read-back could not bypass the system's cache (it refused unbuffered reads), so it proves nothing "
    "of what the drive keeps";

FinalMessage ChooseFinalMessage(int installResult, bool rollBackUnfinished, bool readBackCached)
{
    if (installResult == InstallDone) {
        return readBackCached ? FinalMessage{"祝贺您：安装完成！但系统不允许绕过缓存读回，未能检查盘上所存的内容。",
                                             "Installation Success! But the system would not read past its cache, "
                                             "so what the drive keeps could not be checked."}
                              : FinalMessage{"祝贺您：安装顺利完成！", "Congratulations! Installation Success!"};
    }
    if (rollBackUnfinished) {
        return {"安装失败，旧版本也未能完全恢复。请在此盘上再运行一次安装程序，以完成恢复。",
                "Installation failed, and the old suite could not be put back whole. Run the installer on this "
                "drive again to finish putting it back."};
    }
    return {"安装失败！请检查一下系统后，再重新安装。谢谢！",
            "Installation failed. Please check your system (quit all Tolvo applications) and try again."};
}

void RemoveUnusedInstallFolder(int installResult)
{
    if (!installer.installFolderMade || installResult == InstallDone) {
        return;
    }
    char docFolder[MAX_PATH];
    FormatDocFolder(docFolder);
    RemoveDirectoryA(docFolder);
    // A folder that holds more (a roll-back left its journal for the next
    // run) stays as the run made it.
    if (!RemoveDirectoryA(installer.installPath)) {
        CreateDirectoryA(docFolder, nullptr);
    }
    installer.installFolderMade = 0;
}

namespace {

// ---- commands: one verb per button -------------------------------------------

// Next on the last page (Agree/Install): the installation itself.
void OnInstall(HWND dialog)
{
    RunFinalStep(dialog);
}

void OnNext(HWND dialog)
{
    // Messages shown during the final step run nested loops; a stray Next
    // there must not start a second installation.
    if (installer.currentStep == kStepFinal) {
        return;
    }
    if (installer.currentStep < 2) {
        AdvanceFromDrivePages(dialog);
    } else if (installer.currentStep == 2) {
        GoToStep(dialog, 3);
    } else {
        OnInstall(dialog);
    }
}

void OnBack(HWND dialog)
{
    if (installer.currentStep > 0 && installer.currentStep != kStepFinal) {
        GoToStep(dialog, installer.currentStep - 1);
    }
}

void OnBrowse(HWND dialog)
{
    BrowseForDrive(dialog);
}

// The message loop ends the wizard when it sees the quit step.
void OnCancel()
{
    installer.currentStep = kStepQuit;
}

// The two answers exclude each other, but either may be cleared again.
void OnAnswer(HWND dialog, int clicked, int other)
{
    if (IsChecked(dialog, clicked)) {
        SetCheck(dialog, other, BST_UNCHECKED);
    }
    InvalidateRect(GetDlgItem(dialog, IDC_ANSWER_OK), nullptr, FALSE);
    InvalidateRect(GetDlgItem(dialog, IDC_ANSWER_NO), nullptr, FALSE);
}

// A click and Space send BN_CLICKED; a quick second click on a BS_NOTIFY
// check box sends BN_DOUBLECLICKED, which toggles it again. The focus
// notifications of the same ids arrive while pages are hidden and must do
// nothing.
bool IsClick(int notification)
{
    return notification == BN_CLICKED || notification == BN_DOUBLECLICKED;
}

void OnCommand(HWND dialog, int id, int notification)
{
    // An owner-drawn push button sends BN_DOUBLECLICKED, not BN_CLICKED, for
    // the second click of a double-click: Next must take one step, never skip
    // the licence page or start the installation. Enter, Escape and the
    // close box arrive as BN_CLICKED (0).
    bool pushed = notification == BN_CLICKED;
    switch (id) {
    case IDC_CANCEL:
        if (pushed) {
            OnCancel();
        }
        break;
    case IDC_BACK:
        if (pushed) {
            OnBack(dialog);
        }
        break;
    case IDC_NEXT:
        if (pushed) {
            OnNext(dialog);
        }
        break;
    case IDC_BROWSE:
        if (pushed) {
            OnBrowse(dialog);
        }
        break;
    case IDC_ANSWER_OK:
        if (IsClick(notification)) {
            OnAnswer(dialog, IDC_ANSWER_OK, IDC_ANSWER_NO);
        }
        break;
    case IDC_ANSWER_NO:
        if (IsClick(notification)) {
            OnAnswer(dialog, IDC_ANSWER_NO, IDC_ANSWER_OK);
        }
        break;
    case IDC_ENGLISH:
        if (IsClick(notification)) {
            ShowWizardPage(dialog, 2);
        }
        break;
    default:
        break;
    }
}

void OnDrawItem(HWND dialog, int id, const DRAWITEMSTRUCT* item)
{
    switch (id) {
    case IDC_LICENSE_CN:
        DrawOwnerListItem(id, 0, item, dialog);
        break;
    case IDC_LANGUAGE_LIST:
        DrawOwnerListItem(id, 1, item, dialog);
        break;
    default:
        DrawOwnerButton(item, dialog);
        break;
    }
}

BOOL OnMeasureItem(int id, MEASUREITEMSTRUCT* item)
{
    if (id != IDC_LICENSE_CN && id != IDC_LANGUAGE_LIST) {
        return FALSE;
    }
    item->itemHeight = kListItemHeight;
    item->itemWidth = kListItemWidth;
    return TRUE;
}

}  // namespace

int ChoosePageFocus(int page, bool englishChecked)
{
    switch (page) {
    case 0:
        return IDC_DRIVE_EDIT;
    case 1:
        return IDC_ANSWER_OK;
    case 2:
        // The text being read, so the arrow and page keys scroll it.
        return englishChecked ? IDC_LICENSE_EN : IDC_LICENSE_CN;
    case 3:
        return IDC_LANGUAGE_LIST;
    default:
        return IDC_NEXT;
    }
}

int SplitLicenseLines(char* text, const char** lines, int maxLines)
{
    int count = 0;
    char* start = text;
    while (count < maxLines) {
        char* end = start;
        while (*end != '\r' && *end != '\0') {
            ++end;
        }
        if (*end == '\0') {
            break;
        }
        *end = '\0';
        lines[count++] = start;
        start = end + 1;
        if (*start == '\n') {
            ++start;
        }
    }
    return count;
}

void ShowWizardPage(HWND dialog, int page)
{
    for (int row = 0; pageControls[row][0] != 0; ++row) {
        for (int slot = 0; slot < kPageSlots && pageControls[row][slot] != 0; ++slot) {
            ShowControl(dialog, pageControls[row][slot], row == page ? SW_SHOW : SW_HIDE);
        }
    }
    if (installer.licenseLoaded == 0 && page == 2 && !LoadLicenseTexts(dialog)) {
        return;
    }
    ShowControl(dialog, IDC_LICENSE_CN, SW_HIDE);
    ShowControl(dialog, IDC_LICENSE_EN, SW_HIDE);
    if (page == 2) {
        ShowControl(dialog, IsChecked(dialog, IDC_ENGLISH) ? IDC_LICENSE_EN : IDC_LICENSE_CN,
                    SW_SHOW);
    }
    if (installer.currentStep >= 0 && installer.currentStep < kStepFinal) {
        HWND back = GetDlgItem(dialog, IDC_BACK);
        ShowWindow(back, page != 0 ? SW_SHOW : SW_HIDE);
        EnableWindow(back, page != 0);
    }
    InvalidateRect(dialog, nullptr, TRUE);
    UpdateWindow(dialog);
}

INT_PTR CALLBACK WizardDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        InitializeWizard(dialog);
        return TRUE;
    }
    case WM_DRAWITEM: {
        OnDrawItem(dialog, static_cast<int>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    case WM_MEASUREITEM: {
        return OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    }
    case WM_COMMAND: {
        OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        return FALSE;
    }
    default:
        return FALSE;
    }
}
