#include "tests/shell/shell_harness.h"

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/glyph_atlas.h"

namespace shell_testing {

namespace {

// The page sets as the user sees them; on page 2 exactly one of the two
// licence controls is shown, so they are checked apart.
const std::vector<std::vector<int>> kPageSets = {
    {IDC_DRIVE_EDIT, IDC_PATH_LABEL, IDC_BROWSE, IDC_DRIVE_HINT, IDC_PATH_REST},
    {IDC_SAMPLE_FRAME, IDC_QUESTION, IDC_SAMPLE, IDC_ANSWER_OK, IDC_ANSWER_NO},
    {IDC_ENGLISH},
    {IDC_LANGUAGE_LABEL, IDC_LANGUAGE_LIST},
};

}  // namespace

void ResetInstallerState()
{
    installer.currentStep = 0;
    installer.forceLanguage = 0;
    installer.chineseDisplayOk = 0;
    installer.licenseLoaded = 0;
    installer.mainDialog = nullptr;
    installer.installPath[0] = '\0';
    installer.appIcon = LoadIconA(installer.instance, MAKEINTRESOURCEA(IDI_APP));
}

void PumpLoop()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        HandleLoopMessage(&message);
    }
}

void DiscardQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A paint message stays queued until the window is painted.
        if (message.message == WM_PAINT) {
            DispatchMessageA(&message);
        }
    }
}

bool HasStyle(HWND window, LONG bits)
{
    return window != nullptr && (GetWindowLongA(window, GWL_STYLE) & bits) == bits;
}

std::string WindowText(HWND window)
{
    char text[70000] = "";
    SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    return text;
}

namespace {

// Dialogs activated but not yet looked at. A modal dialog can be activated
// before its WM_INITDIALOG, so the recorder looks once its loop runs.
MessageRecorder* activeRecorder = nullptr;
std::vector<HWND> pendingDialogs;

void CALLBACK AnswerPending(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    std::vector<HWND> dialogs;
    dialogs.swap(pendingDialogs);
    for (HWND dialog : dialogs) {
        if (activeRecorder != nullptr && IsWindow(dialog)) {
            activeRecorder->Record(dialog);
        }
    }
}

}  // namespace

MessageRecorder::MessageRecorder() : answerer_(&MessageRecorder::Answer, this)
{
    activeRecorder = this;
}

MessageRecorder::~MessageRecorder()
{
    activeRecorder = nullptr;
    pendingDialogs.clear();
}

void MessageRecorder::Answer(HWND dialog, void*)
{
    pendingDialogs.push_back(dialog);
    SetTimer(nullptr, 0, 1, AnswerPending);
}

void MessageRecorder::Record(HWND dialog)
{
    if (GetDlgItem(dialog, IDC_MESSAGE_CHINESE) == nullptr) {
        // Not a message: the wizard being activated, for one.
        if (onOtherDialog != nullptr) {
            onOtherDialog(dialog);
        }
        return;
    }
    RecordedMessage message;
    message.chinese = WindowText(GetDlgItem(dialog, IDC_MESSAGE_CHINESE));
    message.english = WindowText(GetDlgItem(dialog, IDC_MESSAGE_ENGLISH));
    message.englishShown = HasStyle(GetDlgItem(dialog, IDC_MESSAGE_ENGLISH), WS_VISIBLE);
    for (int id : {IDC_OK, IDC_CANCEL, IDC_BUTTON_YES, IDC_BUTTON_NO}) {
        if (HasStyle(GetDlgItem(dialog, id), WS_VISIBLE)) {
            message.buttons.push_back(id);
        }
    }
    message.tick = GetTickCount();
    messages.push_back(message);
    if (onMessage != nullptr) {
        onMessage(dialog, this);
    }
    int press = answer;
    if (press == 0) {
        press = message.buttons.empty() ? IDC_OK : message.buttons.front();
    }
    testing_support::PressButton(dialog, press);
}

void WizardTest::SetUp()
{
    ResetInstallerState();
    // Draw with the real atlas where this program carries one.
    if (installer.atlas.sheetDc[0] == nullptr) {
        LoadGlyphAtlas();
    }
    wizard_ = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                 WizardDialogProc, 0);
    ASSERT_NE(nullptr, wizard_);
    installer.mainDialog = wizard_;
    // As InstallerMain does: page 0 is painted, and no click or key of an
    // earlier test's wizard counts for it.
    UpdateWindow(wizard_);
    MarkPageShown(false);
    PumpLoop();
}

void WizardTest::TearDown()
{
    DestroyWindow(wizard_);
    installer.mainDialog = nullptr;
    DiscardQueue();
}

bool WizardTest::Checked(int id) const
{
    return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WizardTest::Check(int id, bool on)
{
    SendMessageA(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void WizardTest::SetDriveText(const char* text)
{
    SendMessageA(Item(IDC_DRIVE_EDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void WizardTest::Click(int id)
{
    testing_support::PressButton(wizard_, id);
    PumpLoop();
}

void WizardTest::GoToPage(int page, const char* drive)
{
    SetDriveText(drive);
    for (int step = 0; step < page; ++step) {
        if (step == 1) {
            Check(IDC_ANSWER_OK, true);
            Click(IDC_ANSWER_OK);
        }
        Click(IDC_NEXT);
    }
    ASSERT_EQ(page, installer.currentStep) << "could not reach page " << page;
}

int WizardTest::ShownPage() const
{
    int found = -1;
    for (int page = 0; page < static_cast<int>(kPageSets.size()); ++page) {
        bool all = true;
        bool any = false;
        for (int id : kPageSets[page]) {
            all = all && Shown(id);
            any = any || Shown(id);
        }
        if (page == 2) {
            bool english = Shown(IDC_LICENSE_EN);
            bool chinese = Shown(IDC_LICENSE_CN);
            all = all && english != chinese;
            any = any || english || chinese;
        }
        if (all && found == -1) {
            found = page;
        } else if (any) {
            return -1;
        }
    }
    return found;
}

}  // namespace shell_testing
