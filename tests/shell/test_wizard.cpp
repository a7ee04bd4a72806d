// The wizard on its real template: initialisation, every page transition,
// the licence page, the language list, the Enter rule of the message loop
// and the final step.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <direct.h>
#include <ostream>
#include <string>
#include <vector>
#include <zlib.h>

#include "install/install.h"
#include "install/read_back.h"
#include "resources/resource_ids.h"
#include "shell/install_hosts.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"
#include "text/owner_draw.h"

using namespace shell_testing;
using testing_support::TestDrive;

namespace {

const char kDriveMessage[] = "请填好USB盘号.";
const char kAnswerMessage[] = "请您回答提问.";
const char kFolderMessage[] =
    "无法建目录。请检查所列目录是否合法（注意：子目录只能在已存在的目录下建）。";
const char kSuccessMessage[] = "祝贺您：安装顺利完成！";
const char kFailureMessage[] = "安装失败！请检查一下系统后，再重新安装。谢谢！";
const char kCachedMessage[] = "祝贺您：安装完成！但系统不允许绕过缓存读回，未能检查盘上所存的内容。";
const char kCachedEnglish[] =
    "Installation Success! But the system would not read past its cache, so what the drive keeps could not be "
    "checked.";

// A payload text of this program, inflated by zlib itself.
std::string StoredText(unsigned id)
{
    std::string stored = testing_support::ResourceBytes(id, "TEXT");
    std::string text(0x20000, '\0');
    uLongf length = text.size();
    EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&text[0]), &length,
                               reinterpret_cast<const Bytef*>(stored.data()), stored.size()));
    text.resize(length);
    return text;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// ---- WM_INITDIALOG ---------------------------------------------------------

TEST_F(WizardTest, OpensOnPageZeroWithTheDriveBoxReady)
{
    EXPECT_EQ(0, ShownPage());
    EXPECT_EQ("@", WindowText(Item(IDC_DRIVE_EDIT)));
    EXPECT_EQ(":\\TolvoUsb", WindowText(Item(IDC_PATH_REST)));
    EXPECT_EQ(Item(IDC_DRIVE_EDIT), GetFocus());
    EXPECT_FALSE(Shown(IDC_DESKTOP_ICON));
    EXPECT_FALSE(Shown(IDC_AUTOSTART));
    EXPECT_FALSE(Shown(IDC_BACK));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_BACK)));
    EXPECT_FALSE(Shown(IDC_PROGRESS));

    HWND edit = Item(IDC_DRIVE_EDIT);
    RECT box;
    GetWindowRect(edit, &box);
    EXPECT_EQ(box.bottom - box.top + 4, box.right - box.left);
    EXPECT_TRUE(HasStyle(edit, ES_UPPERCASE));
    EXPECT_FALSE(HasStyle(edit, ES_AUTOHSCROLL));
    EXPECT_TRUE(HasStyle(edit, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
}

TEST_F(WizardTest, TypedLetterShowsAsCapital)
{
    HWND edit = Item(IDC_DRIVE_EDIT);
    SetDriveText("");
    SendMessageA(edit, WM_CHAR, 'e', 1);
    EXPECT_EQ("E", WindowText(edit));
    Click(IDC_NEXT);
    EXPECT_STREQ("E:\\TolvoUsb", installer.installPath);
}

TEST_F(WizardTest, StoresWindowsFolderAndIcon)
{
    char expected[MAX_PATH];
    UINT length = GetWindowsDirectoryA(expected, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string folder = expected;
    if (folder.back() != '\\') {
        folder += '\\';
    }
    EXPECT_EQ(folder, installer.windowsFolder);
    ASSERT_NE(nullptr, installer.appIcon);
    EXPECT_EQ(reinterpret_cast<LRESULT>(installer.appIcon),
              SendMessageA(wizard_, WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(installer.appIcon),
              SendMessageA(wizard_, WM_GETICON, ICON_SMALL, 0));
}

TEST_F(WizardTest, SubclassesTheFourPaintedCheckBoxesOnly)
{
    const LONG_PTR subclass = reinterpret_cast<LONG_PTR>(CheckBoxSubclassProc);
    for (int id : {IDC_DESKTOP_ICON, IDC_AUTOSTART, IDC_ANSWER_OK, IDC_ANSWER_NO}) {
        EXPECT_EQ(subclass, GetWindowLongPtrA(Item(id), GWLP_WNDPROC)) << "control " << id;
    }
    EXPECT_NE(subclass, GetWindowLongPtrA(Item(IDC_ENGLISH), GWLP_WNDPROC));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(installer.savedButtonProc),
              GetWindowLongPtrA(Item(IDC_ENGLISH), GWLP_WNDPROC));
    // The subclassed boxes still behave as check boxes.
    SendMessageA(Item(IDC_ANSWER_OK), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(BST_CHECKED, SendMessageA(Item(IDC_ANSWER_OK), BM_GETCHECK, 0, 0));
}

TEST_F(WizardTest, LanguageListHasTheThreeChoicesWithTheirCodes)
{
    HWND list = Item(IDC_LANGUAGE_LIST);
    const char* texts[] = {"English 英文", "Chinese(Simplified)  中文简体",
                           "Chinese(Traditional) 中文繁体"};
    ASSERT_EQ(3, SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < 3; ++i) {
        char text[260] = "";
        SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(texts[i], text) << "item " << i;
        EXPECT_EQ(i, SendMessageA(list, CB_GETITEMDATA, i, 0)) << "item " << i;
    }
    EXPECT_EQ(0, SendMessageA(list, CB_GETCURSEL, 0, 0));
}

TEST_F(WizardTest, ListRowsAreTwentyThreePixelsHigh)
{
    EXPECT_EQ(23, SendMessageA(Item(IDC_LICENSE_CN), LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(23, SendMessageA(Item(IDC_LANGUAGE_LIST), CB_GETITEMHEIGHT, 0, 0));
}

// ---- transitions -----------------------------------------------------------

enum Event { Next, Back, English, Cancel };

struct TransitionCase {
    const char* name;
    int fromPage;
    const char* drive;     // drive text just before the event; null keeps it
    int answer;            // 0 none, IDC_ANSWER_OK or IDC_ANSWER_NO (page 1 only)
    Event event;
    int toStep;
    const char* message;   // Chinese line of the message shown, null for none
    const char* path;      // installPath afterwards, null when not looked at
};

std::ostream& operator<<(std::ostream& out, const TransitionCase& c) { return out << c.name; }

class WizardTransition : public WizardTest, public testing::WithParamInterface<TransitionCase> {};

TEST_P(WizardTransition, MovesAsTheTableSays)
{
    const TransitionCase& c = GetParam();
    GoToPage(c.fromPage);
    if (c.drive != nullptr) {
        SetDriveText(c.drive);
    }
    if (c.answer != 0) {
        Check(c.answer, true);
        Click(c.answer);
    }
    MessageRecorder recorder;
    const int ids[] = {IDC_NEXT, IDC_BACK, IDC_ENGLISH, IDC_CANCEL};
    Click(ids[c.event]);

    EXPECT_EQ(c.toStep, installer.currentStep) << c.name;
    if (c.message == nullptr) {
        EXPECT_EQ(0u, recorder.messages.size()) << c.name;
    } else {
        ASSERT_EQ(1u, recorder.messages.size()) << c.name;
        EXPECT_EQ(c.message, recorder.messages[0].chinese) << c.name;
        EXPECT_EQ(std::vector<int>{IDC_OK}, recorder.messages[0].buttons) << c.name;
    }
    if (c.path != nullptr) {
        EXPECT_STREQ(c.path, installer.installPath) << c.name;
    }
    if (c.toStep >= 0) {
        EXPECT_EQ(c.toStep, ShownPage()) << c.name;
        EXPECT_EQ(c.toStep != 0, Shown(IDC_BACK)) << c.name;
        EXPECT_EQ(c.toStep != 0, IsWindowEnabled(Item(IDC_BACK)) != 0) << c.name;
        EXPECT_TRUE(Shown(IDC_NEXT) && Shown(IDC_CANCEL)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WizardTransition,
    testing::Values(
        TransitionCase{"page0 Next with @", 0, "@", 0, Next, 0, kDriveMessage, nullptr},
        TransitionCase{"page0 Next empty", 0, "", 0, Next, 0, kDriveMessage, nullptr},
        TransitionCase{"page0 Next E@", 0, "E@", 0, Next, 0, kDriveMessage, nullptr},
        TransitionCase{"page0 Next @E", 0, "@E", 0, Next, 0, kDriveMessage, nullptr},
        TransitionCase{"page0 Next E", 0, "E", 0, Next, 1, nullptr, "E:\\TolvoUsb"},
        TransitionCase{"page0 Next EF", 0, "EF", 0, Next, 1, nullptr, "E:\\TolvoUsb"},
        TransitionCase{"page0 Next 7", 0, "7", 0, Next, 1, nullptr, "7:\\TolvoUsb"},
        TransitionCase{"page0 Back", 0, nullptr, 0, Back, 0, nullptr, nullptr},
        TransitionCase{"page0 Cancel", 0, nullptr, 0, Cancel, -1, nullptr, nullptr},
        TransitionCase{"page1 Next unanswered", 1, nullptr, 0, Next, 1, kAnswerMessage, nullptr},
        TransitionCase{"page1 Next with @", 1, "@", IDC_ANSWER_OK, Next, 1, kDriveMessage, nullptr},
        TransitionCase{"page1 Next answered OK", 1, "N", IDC_ANSWER_OK, Next, 2, nullptr,
                       "N:\\TolvoUsb"},
        TransitionCase{"page1 Next answered NO", 1, nullptr, IDC_ANSWER_NO, Next, 2, nullptr,
                       "M:\\TolvoUsb"},
        TransitionCase{"page1 Back", 1, nullptr, 0, Back, 0, nullptr, nullptr},
        TransitionCase{"page1 Cancel", 1, nullptr, 0, Cancel, -1, nullptr, nullptr},
        TransitionCase{"page2 English", 2, nullptr, 0, English, 2, nullptr, nullptr},
        TransitionCase{"page2 Next", 2, nullptr, 0, Next, 3, nullptr, nullptr},
        TransitionCase{"page2 Back", 2, nullptr, 0, Back, 1, nullptr, nullptr},
        TransitionCase{"page2 Cancel", 2, nullptr, 0, Cancel, -1, nullptr, nullptr},
        TransitionCase{"page3 Back", 3, nullptr, 0, Back, 2, nullptr, nullptr},
        TransitionCase{"page3 Cancel", 3, nullptr, 0, Cancel, -1, nullptr, nullptr}));

TEST_F(WizardTest, DisplayAnswerIsStoredFromPageOne)
{
    GoToPage(1);
    Check(IDC_ANSWER_NO, true);
    Click(IDC_ANSWER_NO);
    Click(IDC_NEXT);
    EXPECT_EQ(0, installer.chineseDisplayOk);
    Click(IDC_BACK);
    Check(IDC_ANSWER_OK, true);
    Click(IDC_ANSWER_OK);
    Click(IDC_NEXT);
    EXPECT_EQ(1, installer.chineseDisplayOk);
}

TEST_F(WizardTest, AnswersExcludeEachOtherButMayBothBeClear)
{
    GoToPage(1);
    Check(IDC_ANSWER_OK, true);
    Click(IDC_ANSWER_OK);
    Check(IDC_ANSWER_NO, true);
    Click(IDC_ANSWER_NO);
    EXPECT_FALSE(Checked(IDC_ANSWER_OK));
    EXPECT_TRUE(Checked(IDC_ANSWER_NO));
    Check(IDC_ANSWER_NO, false);
    Click(IDC_ANSWER_NO);
    EXPECT_FALSE(Checked(IDC_ANSWER_OK));
    EXPECT_FALSE(Checked(IDC_ANSWER_NO));
}

TEST_F(WizardTest, AnswersAreKeptOnBackAndClearedOnNextFromPageZero)
{
    GoToPage(2);
    Click(IDC_BACK);
    EXPECT_EQ(1, installer.currentStep);
    EXPECT_TRUE(Checked(IDC_ANSWER_OK));
    Click(IDC_BACK);
    EXPECT_EQ(0, installer.currentStep);
    Click(IDC_NEXT);
    EXPECT_EQ(1, installer.currentStep);
    EXPECT_FALSE(Checked(IDC_ANSWER_OK));
    EXPECT_FALSE(Checked(IDC_ANSWER_NO));
}

TEST_F(WizardTest, NextFromPageOneChecksEnglishAgain)
{
    GoToPage(2);
    Check(IDC_ENGLISH, false);
    Click(IDC_ENGLISH);
    EXPECT_TRUE(Shown(IDC_LICENSE_CN));
    Click(IDC_BACK);
    Click(IDC_NEXT);
    EXPECT_EQ(2, installer.currentStep);
    EXPECT_TRUE(Checked(IDC_ENGLISH));
    EXPECT_TRUE(Shown(IDC_LICENSE_EN));
    EXPECT_FALSE(Shown(IDC_LICENSE_CN));
}

// ---- licence page ----------------------------------------------------------

std::vector<std::string> ListLines(HWND list)
{
    std::vector<std::string> lines;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char line[260] = "";
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        lines.push_back(line);
    }
    return lines;
}

TEST_F(WizardTest, LicencePageShowsEnglishThenChineseAfterAnySwitches)
{
    const std::string english = StoredText(IDR_LICENSE_EN);
    const std::vector<std::string> chinese = LinesOf(StoredText(IDR_LICENSE_CN));
    ASSERT_EQ(63u, chinese.size()) << "the sample licence has 63 lines";

    GoToPage(2);
    EXPECT_EQ(1, installer.licenseLoaded);
    EXPECT_TRUE(Checked(IDC_ENGLISH));
    EXPECT_TRUE(Shown(IDC_LICENSE_EN));
    EXPECT_FALSE(Shown(IDC_LICENSE_CN));
    EXPECT_EQ(english, WindowText(Item(IDC_LICENSE_EN)));

    for (int round = 0; round < 4; ++round) {
        Check(IDC_ENGLISH, false);
        Click(IDC_ENGLISH);
        EXPECT_TRUE(Shown(IDC_LICENSE_CN)) << "round " << round;
        EXPECT_FALSE(Shown(IDC_LICENSE_EN)) << "round " << round;
        EXPECT_EQ(chinese, ListLines(Item(IDC_LICENSE_CN))) << "round " << round;
        Check(IDC_ENGLISH, true);
        Click(IDC_ENGLISH);
        EXPECT_TRUE(Shown(IDC_LICENSE_EN)) << "round " << round;
        EXPECT_FALSE(Shown(IDC_LICENSE_CN)) << "round " << round;
    }
    // Leaving and coming back loads nothing again.
    Click(IDC_NEXT);
    Click(IDC_BACK);
    EXPECT_EQ(chinese, ListLines(Item(IDC_LICENSE_CN)));
    EXPECT_EQ(english, WindowText(Item(IDC_LICENSE_EN)));
}

TEST_F(WizardTest, LicenceControlsStayHiddenOffPageTwo)
{
    GoToPage(3);
    EXPECT_FALSE(Shown(IDC_LICENSE_EN));
    EXPECT_FALSE(Shown(IDC_LICENSE_CN));
    // A step without a page hides the controls of all four.
    ShowWizardPage(wizard_, kStepFinal);
    for (int id : {IDC_DRIVE_EDIT, IDC_ANSWER_OK, IDC_ENGLISH, IDC_LICENSE_EN, IDC_LANGUAGE_LIST}) {
        EXPECT_FALSE(Shown(id)) << "control " << id;
    }
}

// ---- line splitting --------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* text;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

class LicenseSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(LicenseSplit, CutsAtCarriageReturns)
{
    const SplitCase& c = GetParam();
    std::string text = c.text;
    const char* lines[8];
    for (const char*& line : lines) {
        line = "(unset)";
    }
    int count = SplitLicenseLines(&text[0], lines, 8);
    ASSERT_EQ(static_cast<int>(c.lines.size()), count) << c.name;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(c.lines[i], lines[i]) << c.name << ", line " << i;
    }
    EXPECT_STREQ("(unset)", lines[count]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LicenseSplit,
    testing::Values(
        SplitCase{"empty text", "", {}},
        SplitCase{"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd"}},
        SplitCase{"tail without CR is dropped", "ab\r\ncd", {"ab"}},
        SplitCase{"bare CR ends a line", "ab\rcd\r", {"ab", "cd"}},
        SplitCase{"LF alone stays in its line", "a\nb\r\nc\r\n", {"a\nb", "c"}},
        SplitCase{"only one LF is skipped", "a\r\n\nb\r\n", {"a", "\nb"}},
        SplitCase{"empty lines count", "\r\n\r\nx\r\n", {"", "", "x"}},
        SplitCase{"GB2312 bytes pass through", "许可\r\n协议\r\n", {"许可", "协议"}}));

TEST(LicenseSplitLimit, StopsAtTheLineLimit)
{
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += "line" + std::to_string(i) + "\r\n";
    }
    const char* lines[5];
    EXPECT_EQ(5, SplitLicenseLines(&text[0], lines, 5));
    EXPECT_STREQ("line0", lines[0]);
    EXPECT_STREQ("line4", lines[4]);
}

// ---- the Enter rule of the message loop ------------------------------------

struct EnterCase {
    const char* name;
    int page;
    int focus;          // control id; 0 for no focus at all
    int command;        // expected posted command
    bool keyGoesOn;     // the key reaches the dialog manager
};

std::ostream& operator<<(std::ostream& out, const EnterCase& c) { return out << c.name; }

HWND dialogCodeTarget = nullptr;
int dialogCodeQueries = 0;

LRESULT CALLBACK WatchDialogCodes(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_GETDLGCODE && sent->hwnd == dialogCodeTarget &&
        sent->lParam != 0) {
        const MSG* key = reinterpret_cast<const MSG*>(sent->lParam);
        if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
            ++dialogCodeQueries;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class EnterKeyTest : public WizardTest {
protected:
    // Feeds one Enter key to the loop routine and returns the commands posted.
    std::vector<WPARAM> PressEnter(HWND focus)
    {
        DiscardQueue();
        SetFocus(focus);
        EXPECT_EQ(focus, GetFocus());
        dialogCodeTarget = focus != nullptr ? focus : wizard_;
        dialogCodeQueries = 0;
        characters_ = 0;
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchDialogCodes, nullptr,
                                       GetCurrentThreadId());
        MSG key = {dialogCodeTarget, WM_KEYDOWN, VK_RETURN, 0x001C0001, GetTickCount(), {0, 0}};
        HandleLoopMessage(&key);
        UnhookWindowsHookEx(hook);
        std::vector<WPARAM> commands;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_COMMAND) {
                EXPECT_EQ(wizard_, message.hwnd);
                EXPECT_EQ(0, message.lParam);
                commands.push_back(message.wParam);
            } else if (message.message == WM_PAINT) {
                DispatchMessageA(&message);
            } else if (message.message == WM_CHAR) {
                ++characters_;   // a control that wants Enter got it translated
            } else if (message.message != WM_TIMER) {
                ADD_FAILURE() << "unexpected message 0x" << std::hex << message.message;
            }
        }
        return commands;
    }
    int characters_ = 0;
};

class EnterRule : public EnterKeyTest, public testing::WithParamInterface<EnterCase> {};

TEST_P(EnterRule, PostsTheRightCommand)
{
    const EnterCase& c = GetParam();
    GoToPage(c.page);
    if (c.page == 2 && c.focus == IDC_LICENSE_CN) {
        Check(IDC_ENGLISH, false);
        Click(IDC_ENGLISH);
    }
    std::vector<WPARAM> commands = PressEnter(c.focus != 0 ? Item(c.focus) : nullptr);
    EXPECT_EQ(std::vector<WPARAM>{MAKEWPARAM(c.command, BN_CLICKED)}, commands) << c.name;
    EXPECT_EQ(c.keyGoesOn ? 1 : 0, dialogCodeQueries) << c.name;
    if (!c.keyGoesOn) {
        EXPECT_EQ(0, characters_) << c.name;
    }
    EXPECT_EQ(c.page, installer.currentStep) << c.name << ": the posted command ran early";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnterRule,
    testing::Values(
        EnterCase{"drive edit", 0, IDC_DRIVE_EDIT, IDC_NEXT, true},
        EnterCase{"Browse button", 0, IDC_BROWSE, IDC_BROWSE, false},
        EnterCase{"Next button", 0, IDC_NEXT, IDC_NEXT, false},
        EnterCase{"Cancel button", 0, IDC_CANCEL, IDC_CANCEL, false},
        EnterCase{"Back button", 1, IDC_BACK, IDC_BACK, false},
        EnterCase{"answer OK check box", 1, IDC_ANSWER_OK, IDC_NEXT, true},
        EnterCase{"answer NO check box", 1, IDC_ANSWER_NO, IDC_NEXT, true},
        EnterCase{"English check box", 2, IDC_ENGLISH, IDC_NEXT, true},
        EnterCase{"English licence text", 2, IDC_LICENSE_EN, IDC_NEXT, true},
        EnterCase{"Chinese licence list", 2, IDC_LICENSE_CN, IDC_NEXT, true},
        EnterCase{"language list", 3, IDC_LANGUAGE_LIST, IDC_NEXT, true},
        EnterCase{"no focus", 0, 0, IDC_NEXT, true}));

TEST_F(EnterKeyTest, CheckBoxStyleWithFurtherBitsCountsAsPushButton)
{
    // BS_LEFTTEXT with an auto check box: low byte 0x23.
    HWND button = CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x23, 0, 0,
                                  40, 16, wizard_, reinterpret_cast<HMENU>(1500), nullptr, nullptr);
    ASSERT_NE(nullptr, button);
    std::vector<WPARAM> commands = PressEnter(button);
    EXPECT_EQ(std::vector<WPARAM>{MAKEWPARAM(1500, BN_CLICKED)}, commands);
    EXPECT_EQ(0, dialogCodeQueries);
    DestroyWindow(button);
}

TEST_F(WizardTest, EnterInTheDriveBoxActsAsNext)
{
    SetDriveText("N");
    SetFocus(Item(IDC_DRIVE_EDIT));
    PostMessageA(Item(IDC_DRIVE_EDIT), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PumpLoop();
    EXPECT_EQ(1, installer.currentStep);
    EXPECT_STREQ("N:\\TolvoUsb", installer.installPath);
}

// ---- the drive that holds Windows ---------------------------------------------

TEST(SystemDrive, IsTheDriveOfTheWindowsFolder)
{
    struct Row {
        char letter;
        const char* folder;
        bool expected;
    };
    const Row rows[] = {
        {'C', "C:\\WINDOWS\\", true}, {'c', "C:\\WINDOWS\\", true}, {'W', "w:\\winnt\\", true},
        {'D', "C:\\WINDOWS\\", false}, {'C', "", false}, {'C', nullptr, false},
        {'\\', "\\\\server\\windows\\", false}, {'C', "C", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, IsWindowsDrive(row.letter, row.folder))
            << row.letter << " / " << (row.folder != nullptr ? row.folder : "(null)");
    }
}

TEST(SystemDrive, QuestionNamesTheRealLetter)
{
    char chinese[80];
    char english[80];
    memset(chinese, '#', sizeof(chinese));
    memset(english, '#', sizeof(english));
    FormatSystemDriveQuestion('d', chinese, english);
    EXPECT_STREQ("D盘是Windows所在的系统盘，不是USB盘。仍然安装到这里吗？", chinese);
    EXPECT_STREQ("Drive D: holds Windows, not a USB drive. Install there anyway?", english);
    EXPECT_LE(strlen(chinese), 79u);
}

struct SystemDriveCase {
    const char* name;
    int answer;        // the button pressed in the question
    int page;          // where the wizard is afterwards
};

std::ostream& operator<<(std::ostream& out, const SystemDriveCase& c) { return out << c.name; }

class SystemDriveAnswers : public WizardTest, public testing::WithParamInterface<SystemDriveCase> {};

// Next with the letter of the Windows folder asks Yes/No; Yes goes on to
// page 1, No and Escape (IDCANCEL) keep page 0 with the focus in the box.
TEST_P(SystemDriveAnswers, NextAsksFirst)
{
    const SystemDriveCase& c = GetParam();
    ASSERT_EQ(':', installer.windowsFolder[1]) << installer.windowsFolder;
    const char letter[2] = {installer.windowsFolder[0], '\0'};
    char chinese[80];
    char english[80];
    FormatSystemDriveQuestion(letter[0], chinese, english);
    MessageRecorder recorder;
    recorder.answer = c.answer;
    SetDriveText(letter);
    Click(IDC_NEXT);
    ASSERT_EQ(1u, recorder.messages.size()) << c.name;
    EXPECT_EQ(chinese, recorder.messages[0].chinese);
    EXPECT_EQ(english, recorder.messages[0].english);
    EXPECT_EQ((std::vector<int>{IDC_BUTTON_YES, IDC_BUTTON_NO}), recorder.messages[0].buttons);
    EXPECT_EQ(c.page, installer.currentStep) << c.name;
    EXPECT_EQ(c.page, ShownPage()) << c.name;
    if (c.page == 0) {
        EXPECT_EQ(Item(IDC_DRIVE_EDIT), GetFocus()) << c.name;
        EXPECT_EQ(MAKELRESULT(0, 1), SendMessageA(Item(IDC_DRIVE_EDIT), EM_GETSEL, 0, 0))
            << c.name << ": the letter is selected, so typing replaces it";
    } else {
        EXPECT_EQ(std::string(letter) + ":\\TolvoUsb", installer.installPath) << c.name;
        // Back and Next again from page 1 asks nothing more.
        Click(IDC_BACK);
        Click(IDC_NEXT);
        EXPECT_EQ(2u, recorder.messages.size()) << "asked again on page 0";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SystemDriveAnswers,
                         testing::Values(SystemDriveCase{"Yes", IDC_BUTTON_YES, 1},
                                         SystemDriveCase{"No", IDC_BUTTON_NO, 0},
                                         SystemDriveCase{"Escape", IDC_CANCEL, 0}));

TEST_F(WizardTest, OtherDrivesAreNotAskedAbout)
{
    MessageRecorder recorder;
    SetDriveText("N");
    Click(IDC_NEXT);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(1, installer.currentStep);
}

TEST_F(WizardTest, EnterOnCancelEndsTheWizard)
{
    SetFocus(Item(IDC_CANCEL));
    PostMessageA(Item(IDC_CANCEL), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PumpLoop();
    EXPECT_EQ(kStepQuit, installer.currentStep);
}

struct ClassCase {
    const char* name;
    const char* className;
    LONG style;
    int command;
    bool keyGoesOn;
};

std::ostream& operator<<(std::ostream& out, const ClassCase& c) { return out << c.name; }

class EnterClass : public testing::TestWithParam<ClassCase> {};

TEST_P(EnterClass, DecidesByClassAndLowStyleByte)
{
    const ClassCase& c = GetParam();
    bool keyGoesOn = !c.keyGoesOn;
    EXPECT_EQ(c.command, ChooseEnterCommand(c.className, c.style, 77, &keyGoesOn)) << c.name;
    EXPECT_EQ(c.keyGoesOn, keyGoesOn) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnterClass,
    testing::Values(
        ClassCase{"BUTTON owner-drawn", "BUTTON", 0x5001000B, 77, false},
        ClassCase{"Button owner-drawn", "Button", 0x5001000B, 77, false},
        ClassCase{"button push", "button", BS_PUSHBUTTON, 77, false},
        ClassCase{"default push", "Button", BS_DEFPUSHBUTTON, 77, false},
        ClassCase{"group box", "Button", BS_GROUPBOX, 77, false},
        ClassCase{"check box", "Button", BS_CHECKBOX, 1001, true},
        ClassCase{"auto check box", "BUTTON", 0x50014003, 1001, true},
        ClassCase{"radio", "Button", BS_RADIOBUTTON, 1001, true},
        ClassCase{"3-state", "Button", BS_3STATE, 1001, true},
        ClassCase{"auto 3-state", "Button", BS_AUTO3STATE, 1001, true},
        ClassCase{"auto radio", "Button", BS_AUTORADIOBUTTON, 1001, true},
        ClassCase{"left-text check box 0x23", "Button", 0x23, 77, false},
        ClassCase{"high bits ignored", "Button", 0x7FFF0103, 1001, true},
        ClassCase{"edit", "Edit", ES_AUTOHSCROLL, 1001, true},
        ClassCase{"longer name", "Buttons", 0x0B, 1001, true},
        ClassCase{"no class", nullptr, 0x0B, 1001, true}));

// ---- the final step ----------------------------------------------------------

class FinalStepTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, savedDirectory_);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(savedDirectory_);
        for (int i = 0; i < 3; ++i) {
            testing_support::EmptyFolder(TestDrive(i));
        }
        WizardTest::TearDown();
    }
    void ChooseLanguage(int index)
    {
        SendMessageA(Item(IDC_LANGUAGE_LIST), CB_SETCURSEL, index, 0);
    }
    // Moves the pointer and waits until the move has settled. Under Wine's
    // virtual desktop a pointer move shows at once, but for about 100 ms
    // afterwards GetCursorPos can give the position of the move before it
    // (the final step's own centring in an earlier case, say), which would
    // decide the centring of this one.
    static bool PlacePointer(POINT target)
    {
        DWORD start = GetTickCount();
        DWORD steadySince = start;
        SetCursorPos(target.x, target.y);
        while (GetTickCount() - start < 3000) {
            PumpLoop();
            POINT now;
            GetCursorPos(&now);
            if (now.x != target.x || now.y != target.y) {
                SetCursorPos(target.x, target.y);
                steadySince = GetTickCount();
            } else if (GetTickCount() - steadySince >= 300) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }
    char savedDirectory_[MAX_PATH] = "";
};

struct FinalCase {
    const char* name;
    int drive;
    bool folderExists;
    int language;          // index chosen in the language list
    bool pointerOutside;
    const char* blocker;   // a folder in the way of a file the installation must write, from the drive root
    bool unbufferedRefused;   // the system refuses unbuffered reads: the read-back reads its cache
};

std::ostream& operator<<(std::ostream& out, const FinalCase& c) { return out << c.name; }

class FinalStep : public FinalStepTest, public testing::WithParamInterface<FinalCase> {};

int strayNexts = 0;

// A Next that reaches the wizard while the result is shown.
void SendStrayNext(HWND, MessageRecorder*)
{
    if (strayNexts++ == 0) {
        SendMessageA(installer.mainDialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
    }
}

TEST_P(FinalStep, InstallsAndReportsNoSoonerThanFiveSeconds)
{
    const FinalCase& c = GetParam();
    std::string drive = TestDrive(c.drive);
    std::string folder = drive + "\\TolvoUsb";
    testing_support::EmptyFolder(drive);
    if (c.folderExists) {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    if (c.blocker != nullptr) {
        ASSERT_TRUE(CreateDirectoryA((drive + "\\" + c.blocker).c_str(), nullptr));
    }
    GoToPage(3, drive.substr(0, 1).c_str());
    ChooseLanguage(c.language);

    RECT frame;
    GetWindowRect(wizard_, &frame);
    POINT start = c.pointerOutside ? POINT{frame.right + 5, frame.bottom + 5}
                                   : POINT{frame.left + 10, frame.top + 10};
    if (c.pointerOutside && (start.x >= GetSystemMetrics(SM_CXSCREEN) ||
                             start.y >= GetSystemMetrics(SM_CYSCREEN))) {
        start = POINT{frame.left - 1, frame.top - 1};
        ASSERT_GE(start.x, 0) << "no room outside the wizard";
    }
    ASSERT_TRUE(PlacePointer(start));

    MessageRecorder recorder;
    strayNexts = 0;
    recorder.onMessage = SendStrayNext;
    DWORD pressed = GetTickCount();
    RefuseUnbufferedReadsForTesting(c.unbufferedRefused);
    Click(IDC_NEXT);
    RefuseUnbufferedReadsForTesting(false);

    ASSERT_EQ(1u, recorder.messages.size()) << c.name;
    if (c.blocker == nullptr && c.unbufferedRefused) {
        EXPECT_EQ(kCachedMessage, recorder.messages[0].chinese) << c.name;
        EXPECT_EQ(kCachedEnglish, recorder.messages[0].english) << c.name;
    } else if (c.blocker == nullptr) {
        EXPECT_EQ(kSuccessMessage, recorder.messages[0].chinese) << c.name;
        EXPECT_EQ("Congratulations! Installation Success!", recorder.messages[0].english) << c.name;
    } else {
        EXPECT_EQ(kFailureMessage, recorder.messages[0].chinese) << c.name;
        EXPECT_EQ("Installation failed. Please check your system (quit all Tolvo applications) "
                  "and try again.",
                  recorder.messages[0].english)
            << c.name;
    }
    EXPECT_GE(recorder.messages[0].tick - pressed, 5000u) << c.name;
    EXPECT_EQ(kStepQuit, installer.currentStep) << c.name;
    EXPECT_EQ(c.language, installer.forceLanguage) << c.name;

    // A folder this run made goes again when the installation failed, as
    // with /S; a folder that was there stays.
    bool folderKept = c.folderExists || c.blocker == nullptr;
    EXPECT_EQ(folderKept, testing_support::FileExists(folder)) << c.name;
    if (folderKept) {
        EXPECT_TRUE(testing_support::Attributes(folder) & FILE_ATTRIBUTE_DIRECTORY) << c.name;
    }
    EXPECT_EQ(!c.folderExists && c.blocker == nullptr, testing_support::FileExists(folder + "\\doc")) << c.name;
    if (c.blocker != nullptr) {
        EXPECT_TRUE(testing_support::Attributes(drive + "\\" + c.blocker) & FILE_ATTRIBUTE_DIRECTORY)
            << c.name << ": what was in the way stays";
    }
    if (c.blocker == nullptr) {
        // The installation ran after the language was stored.
        std::string settings = testing_support::ReadFileBytes(folder + "\\chipadui.ini");
        EXPECT_NE(std::string::npos, settings.find("ForceLanguage=" + std::to_string(c.language)))
            << c.name;
    }
    for (int id : {IDC_NEXT, IDC_BACK, IDC_CANCEL, IDC_UNUSED_LABEL}) {
        EXPECT_FALSE(Shown(id)) << c.name << ", control " << id;
    }
    EXPECT_TRUE(Shown(IDC_LANGUAGE_LIST)) << c.name << ": page 3 stays shown";

    POINT pointer;
    GetCursorPos(&pointer);
    if (c.pointerOutside) {
        EXPECT_EQ(frame.left + (frame.right - frame.left) / 2, pointer.x) << c.name;
        EXPECT_EQ(frame.top + (frame.bottom - frame.top) / 2, pointer.y) << c.name;
    } else {
        EXPECT_EQ(start.x, pointer.x) << c.name;
        EXPECT_EQ(start.y, pointer.y) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FinalStep,
    testing::Values(
        FinalCase{"new folder, Traditional, pointer outside", 0, false, 2, true, nullptr, false},
        FinalCase{"existing folder, Simplified, pointer inside", 1, true, 1, false, nullptr, false},
        // The first catalogue row cannot be written: the installation fails.
        FinalCase{"failing installation, English", 2, true, 0, false, "TolvoUsb\\pykeys.dic", false},
        // The launcher in the root cannot be written after 38 rows: the
        // installation fails and is undone, and the new folder goes too.
        FinalCase{"failing installation into a new folder", 0, false, 1, false, "TvoUsbLauncher.exe", false},
        FinalCase{"read-back through the cache, Simplified", 1, false, 1, false, nullptr, true}));

// The folder a run made goes again after any end but a landed suite, with
// its doc folder, when nothing else is in it; one that holds more (a
// journal that a roll-back left for the next run) stays as the run made
// it, its doc folder too; a folder the run found is never touched.
TEST(InstallFolderAfterTheRun, GoesOnlyWhenTheRunMadeItAndItIsEmpty)
{
    struct Case {
        const char* name;
        int result;
        bool made;
        bool somethingInside;
        bool folderStays;
    } const cases[] = {
        {"landed", InstallDone, true, false, true},
        {"failed, empty", InstallFailed, true, false, false},
        {"short of space, empty", InstallShortOfSpace, true, false, false},
        {"drive did not keep it, empty", InstallDriveUnreliable, true, false, false},
        {"failed, a journal left inside", InstallFailed, true, true, true},
        {"failed, folder found there", InstallFailed, false, false, true},
    };
    std::string drive = TestDrive(0);
    std::string folder = drive + "\\TolvoUsb";
    for (const Case& c : cases) {
        testing_support::EmptyFolder(drive);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << c.name;
        ASSERT_TRUE(CreateDirectoryA((folder + "\\doc").c_str(), nullptr)) << c.name;
        if (c.somethingInside) {
            ASSERT_TRUE(testing_support::WriteFileBytes(folder + "\\TolvoUsbSetup.journal", "journal")) << c.name;
        }
        snprintf(installer.installPath, MAX_PATH, "%s", folder.c_str());
        installer.installFolderMade = c.made ? 1 : 0;
        RemoveUnusedInstallFolder(c.result);
        EXPECT_EQ(c.folderStays, testing_support::FileExists(folder)) << c.name;
        EXPECT_EQ(c.folderStays, testing_support::FileExists(folder + "\\doc")) << c.name;
        EXPECT_EQ(0, installer.installFolderMade && c.result != InstallDone) << c.name;
    }
    testing_support::EmptyFolder(drive);
    installer.installPath[0] = '\0';
}

// The last message of the final step, for each way an installation ends:
// the Chinese line within the 79 bytes the message dialog draws.
TEST(FinalMessages, EachEndHasItsMessage)
{
    struct Case {
        const char* name;
        int result;
        bool rollBackUnfinished;
        bool readBackCached;
        const char* chinese;
    } const cases[] = {
        {"installed", InstallDone, false, false, kSuccessMessage},
        {"installed, read back through the cache", InstallDone, false, true, kCachedMessage},
        {"installed, a stale roll-back flag", InstallDone, true, false, kSuccessMessage},
        {"failed", InstallFailed, false, false, kFailureMessage},
        {"failed, a stale read-back flag", InstallFailed, false, true, kFailureMessage},
        {"failed, roll-back unfinished", InstallFailed, true, false,
         "安装失败，旧版本也未能完全恢复。请在此盘上再运行一次安装程序，以完成恢复。"},
    };
    for (const Case& c : cases) {
        FinalMessage message = ChooseFinalMessage(c.result, c.rollBackUnfinished, c.readBackCached);
        EXPECT_STREQ(c.chinese, message.chinese) << c.name;
        EXPECT_LE(strlen(message.chinese), kChineseLineBytes) << c.name;
        EXPECT_NE(nullptr, message.english) << c.name;
    }
    EXPECT_STREQ(kCachedEnglish, ChooseFinalMessage(InstallDone, false, true).english);
    EXPECT_LE(strlen(kCachedEnglish), kMessageEnglishChars);
}

// A suite program running from the drive: the message names its file,
// nothing is written, and page 3 is back with its buttons and without the
// bar, so that Agree/Install can be pressed again once it is closed.
TEST_F(FinalStepTest, FileInUseNamesItAndStaysOnPageThree)
{
    std::string drive = TestDrive(0);
    std::string folder = drive + "\\TolvoUsb";
    testing_support::EmptyFolder(drive);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(testing_support::WriteFileBytes(folder + "\\TVO.exe", "running"));
    HANDLE held = CreateFileA((folder + "\\TVO.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    GoToPage(3, drive.substr(0, 1).c_str());
    ChooseLanguage(1);
    MessageRecorder recorder;
    Click(IDC_NEXT);
    CloseHandle(held);
    ASSERT_EQ(1u, recorder.messages.size());
    EXPECT_EQ("TVO.exe is in use. Quit all Tolvo applications and try again.", recorder.messages[0].english);
    EXPECT_EQ("TVO.exe 正在使用中。请退出所有Tolvo程序后再试。", recorder.messages[0].chinese);
    EXPECT_EQ(3, installer.currentStep);
    EXPECT_EQ(3, ShownPage());
    for (int id : {IDC_NEXT, IDC_BACK, IDC_CANCEL}) {
        EXPECT_TRUE(Shown(id) && IsWindowEnabled(Item(id))) << "control " << id;
    }
    EXPECT_FALSE(Shown(IDC_PROGRESS));
    EXPECT_EQ("running", testing_support::ReadFileBytes(folder + "\\TVO.exe"));
    EXPECT_FALSE(testing_support::FileExists(folder + "\\chipadui.ini"));
}

TEST(HostMessages, SpaceMessageGivesWholeMegabytes)
{
    char chinese[kHostMessageBytes];
    char english[kHostMessageBytes];
    SpaceShortage fresh = {52 * 1048576ull + 1, 3 * 1048576ull + 1048575, false};
    FormatSpaceMessage(fresh, 'E', chinese, english);
    EXPECT_STREQ("Not enough space on drive E: 53 MB needed, 3 MB free.", english);
    EXPECT_STREQ("E盘空间不够：需要53MB，只有3MB。", chinese);
    SpaceShortage again = {52 * 1048576ull, 51 * 1048576ull, true};
    FormatSpaceMessage(again, 'F', chinese, english);
    EXPECT_STREQ("Not enough space on drive F: 52 MB needed, 51 MB free. Removing the old TolvoUsb folder frees its "
                 "space.",
                 english);
    EXPECT_STREQ("F盘空间不够：需要52MB，只有51MB。删除旧TolvoUsb目录可腾出空间。", chinese);
    // The message dialog shows 79 bytes of the Chinese line and 127 of the English.
    SpaceShortage large = {9999 * 1048576ull, 9998 * 1048576ull, true};
    FormatSpaceMessage(large, 'Z', chinese, english);
    EXPECT_LE(strlen(chinese), 79u);
    EXPECT_LE(strlen(english), 127u);
    FormatInUseMessage("mi_bihua1_dups_prefered_codes.bin", chinese, english);
    EXPECT_LE(strlen(chinese), 79u);
    EXPECT_LE(strlen(english), 127u);
}

// A name of any length up to 259 characters: the English line names it
// whole; the Chinese line names it while the line fits the 79 bytes the
// dialog draws, and points to the English line beyond that.
TEST(HostMessages, InUseMessageNamesAFileOfAnyLength)
{
    const std::string tail = " 正在使用中。请退出所有Tolvo程序后再试。";
    ASSERT_EQ(40u, tail.size());
    struct Row {
        size_t nameLength;
        bool namedInChinese;
    };
    for (Row row : {Row{7, true}, Row{39, true}, Row{40, false}, Row{MAX_PATH - 1, false}}) {
        std::string name(row.nameLength - 4, 'n');
        name += ".bin";
        char chinese[kHostMessageBytes];
        char english[kHostMessageBytes];
        memset(chinese, '#', sizeof(chinese));
        memset(english, '#', sizeof(english));
        FormatInUseMessage(name.c_str(), chinese, english);
        EXPECT_EQ(name + " is in use. Quit all Tolvo applications and try again.", english) << row.nameLength;
        EXPECT_LE(strlen(chinese), 79u) << row.nameLength;
        EXPECT_LT(strlen(english), static_cast<size_t>(kMessageSubTextBytes)) << row.nameLength;
        if (row.namedInChinese) {
            EXPECT_EQ(name + tail, chinese) << row.nameLength;
        } else {
            EXPECT_EQ(std::string("下列文件正在使用中。请退出所有Tolvo程序后再试。"), chinese) << row.nameLength;
        }
    }
    // Ten-digit megabyte counts, the most the message prints, still fit.
    char chinese[kHostMessageBytes];
    char english[kHostMessageBytes];
    SpaceShortage most = {4294967295ull * 1048576ull, 4294967295ull * 1048576ull, true};
    FormatSpaceMessage(most, 'Z', chinese, english);
    EXPECT_LE(strlen(chinese), 79u) << chinese;
    EXPECT_NE(nullptr, strstr(english, "Removing the old TolvoUsb folder frees its space.")) << english;
}

// The drive that did not keep a file: named where each line has room, by
// its name alone, in the longest form the dialog shows whole.
TEST(HostMessages, UnreliableDriveMessageNamesTheFileWhereItFits)
{
    struct Case {
        const char* path;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {"E:\\TolvoUsb\\TVO.exe", "E盘没有存好写入的内容(TVO.exe)，可能有故障或实际容量不足。请换一个盘再试。",
         "Drive E: did not keep what was written (TVO.exe). The drive may be faulty or smaller than it claims. "
         "Please try another drive."},
        {"E:\\TolvoUsb\\keymapPYStd.bmp", "E盘没存好写入的(keymapPYStd.bmp)，可能有故障或容量不足。请换盘再试。",
         "Drive E: did not keep what was written (keymapPYStd.bmp). It may be faulty or smaller than it claims. "
         "Please try another drive."},
        {"E:\\TolvoUsb\\mi_bihua1_dups_prefered_codes.bin", "E盘没有存好写入的内容，可能有故障或实际容量不足。请换一个盘再试。",
         "Drive E: did not keep what was written. It may be faulty or smaller than it claims. Please try another "
         "drive."},
    };
    for (const Case& c : cases) {
        char chinese[kHostMessageBytes];
        char english[kHostMessageBytes];
        FormatUnreliableDriveMessage('E', c.path, chinese, english);
        EXPECT_STREQ(c.chinese, chinese) << c.path;
        EXPECT_STREQ(c.english, english) << c.path;
        EXPECT_LE(strlen(chinese), 79u) << c.path;
        EXPECT_LE(strlen(english), 127u) << c.path;
    }
}

TEST_F(FinalStepTest, FailedFolderCreationReturnsToPageThree)
{
    GoToPage(3, "7");
    ChooseLanguage(2);
    MessageRecorder recorder;
    Click(IDC_NEXT);
    ASSERT_EQ(1u, recorder.messages.size());
    EXPECT_EQ(kFolderMessage, recorder.messages[0].chinese);
    EXPECT_EQ("Cannot create folder! Please check folder path.", recorder.messages[0].english);
    EXPECT_EQ(3, installer.currentStep);
    EXPECT_EQ(3, ShownPage());
    EXPECT_EQ(0, installer.forceLanguage) << "the language is stored only for an installation";
    for (int id : {IDC_NEXT, IDC_BACK, IDC_CANCEL}) {
        EXPECT_TRUE(Shown(id) && IsWindowEnabled(Item(id))) << "control " << id;
    }

    // Agree/Install tries again, with the same result.
    Click(IDC_NEXT);
    EXPECT_EQ(2u, recorder.messages.size());
    EXPECT_EQ(3, installer.currentStep);
    EXPECT_EQ(3, ShownPage());

    // Back leads through page 2 to the drive letter.
    Click(IDC_BACK);
    EXPECT_EQ(2, installer.currentStep);
    EXPECT_EQ(2, ShownPage());
    Click(IDC_BACK);
    Click(IDC_BACK);
    EXPECT_EQ(0, installer.currentStep);
    EXPECT_EQ(0, ShownPage());
}

}  // namespace

// The wizard's host shows steps between catalogue positions at most ten
// times a second; a step that comes sooner is held and shown once its time
// has come (the bar must not sit on the old position until the next step).
TEST_F(WizardTest, HostHoldsAStepThatComesTooSoonAndShowsItLater)
{
    HWND bar = Item(IDC_PROGRESS);
    WizardInstallHost host;
    host.ShowProgress(65);
    Sleep(150);
    host.ShowProgressBetween(66);
    EXPECT_EQ(66, SendMessageA(bar, PBM_GETPOS, 0, 0));
    host.ShowProgressBetween(67);   // too soon: held
    EXPECT_EQ(66, SendMessageA(bar, PBM_GETPOS, 0, 0));
    host.StayResponsive();
    EXPECT_EQ(66, SendMessageA(bar, PBM_GETPOS, 0, 0));
    Sleep(150);
    host.StayResponsive();          // the next piece: its time has come
    EXPECT_EQ(67, SendMessageA(bar, PBM_GETPOS, 0, 0));

    // A catalogue position passes a held step for good.
    Sleep(150);
    host.ShowProgressBetween(68);
    host.ShowProgressBetween(69);
    host.ShowProgress(70);
    Sleep(150);
    host.StayResponsive();
    EXPECT_EQ(70, SendMessageA(bar, PBM_GETPOS, 0, 0));
}

// What an earlier run left, kept under a dated folder, and what stands in
// the installer's way: the English line names the whole path, however
// deep; the Chinese line fits the 79 bytes the dialog draws.
TEST(HostMessages, KeptAndInTheWayMessagesNameTheWholePath)
{
    const std::string shortFolder = "E:\\TolvoUsb\\TolvoUsbSetup.old-20261218-234105";
    const std::string deepFolder = "E:\\" + std::string(200, 'd') + "\\TolvoUsbSetup.old-20261218-234105-99";
    for (const std::string& folder : {shortFolder, deepFolder}) {
        for (bool wordBase : {false, true}) {
            char chinese[kKeptMessageBytes];
            char english[kKeptMessageBytes];
            FormatKeptMessage('E', folder.c_str(), wordBase, chinese, english);
            std::string text = english;
            EXPECT_NE(std::string::npos, text.find("Its files are kept in " + folder + ".")) << text;
            EXPECT_EQ(wordBase, text.find("The word base that was on the drive is kept there too.") !=
                                    std::string::npos)
                << text;
            EXPECT_EQ(0u, text.find("An earlier install on drive E: was cut short")) << text;
            EXPECT_LT(text.size(), static_cast<size_t>(kMessageSubTextBytes)) << text;
            EXPECT_LE(strlen(chinese), 79u);
            EXPECT_EQ('E', chinese[0]);
        }
        char chinese[kKeptMessageBytes];
        char english[kKeptMessageBytes];
        FormatInTheWayMessage(folder.c_str(), chinese, english);
        EXPECT_EQ(0u, std::string(english).find(folder + " is in the installer's way")) << english;
        EXPECT_LT(strlen(english), static_cast<size_t>(kMessageSubTextBytes));
        EXPECT_LE(strlen(chinese), 79u);
    }
}
