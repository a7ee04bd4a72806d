// The wizard and the message dialog under real input: keys and clicks go in
// through SendInput, as the system delivers a user's, and the wizard's
// messages run through the program's own loop routine.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"

using namespace shell_testing;

namespace {

// ---- input --------------------------------------------------------------------

bool IsExtendedKey(WORD key)
{
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

INPUT KeyInput(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

// The key events of one named key: "Tab", "S-Tab" (with Shift), "A-F4"
// (with Alt), "Space", "Enter", "Escape", "Down", "Home", "End" or a letter.
std::vector<INPUT> KeyEvents(const std::string& name)
{
    WORD modifier = 0;
    std::string key = name;
    if (key.size() > 2 && key[1] == '-') {
        modifier = key[0] == 'S' ? VK_SHIFT : VK_MENU;
        key = key.substr(2);
    }
    WORD vk = 0;
    if (key == "Tab") vk = VK_TAB;
    else if (key == "Space") vk = VK_SPACE;
    else if (key == "Enter") vk = VK_RETURN;
    else if (key == "Escape") vk = VK_ESCAPE;
    else if (key == "Down") vk = VK_DOWN;
    else if (key == "Home") vk = VK_HOME;
    else if (key == "End") vk = VK_END;
    else if (key == "F4") vk = VK_F4;
    else if (key.size() == 1) vk = static_cast<WORD>(VkKeyScanA(key[0]) & 0xFF);
    std::vector<INPUT> events;
    EXPECT_NE(0, vk) << "no key named " << name;
    if (modifier != 0) events.push_back(KeyInput(modifier, false));
    events.push_back(KeyInput(vk, false));
    events.push_back(KeyInput(vk, true));
    if (modifier != 0) events.push_back(KeyInput(modifier, true));
    return events;
}

void SendEvents(std::vector<INPUT> events)
{
    ASSERT_EQ(events.size(), SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT)));
}

void SendKeys(const std::vector<std::string>& keys)
{
    std::vector<INPUT> events;
    for (const std::string& key : keys) {
        std::vector<INPUT> one = KeyEvents(key);
        events.insert(events.end(), one.begin(), one.end());
    }
    SendEvents(events);
}

// Screen pixel -> absolute mouse coordinate (0..65535) that maps back to it.
LONG AbsoluteCoordinate(LONG pixel, int screen)
{
    return static_cast<LONG>((static_cast<LONGLONG>(pixel) * 65536 + screen - 1) / screen);
}

// Every event carries its position: under load the X server reports
// pointer positions late, and one of those must not move the click.
void SendClick(POINT at)
{
    INPUT move = {};
    move.type = INPUT_MOUSE;
    move.mi.dx = AbsoluteCoordinate(at.x, GetSystemMetrics(SM_CXSCREEN));
    move.mi.dy = AbsoluteCoordinate(at.y, GetSystemMetrics(SM_CYSCREEN));
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down = move;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    INPUT up = move;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendEvents({move, down, up});
}

// Runs the loop until the input has been read and nothing more arrives.
void PumpInput()
{
    for (int round = 0; round < 4; ++round) {
        PumpLoop();
        Sleep(15);
    }
    PumpLoop();
}

// Runs the loop for `ms` milliseconds, as it runs while a user's hand moves.
void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        PumpLoop();
        Sleep(5);
    }
    PumpLoop();
}

// A key held down: one press, `repeats` more as the keyboard repeats it
// (the system marks them held, bit 30), the loop running in between, then
// the release.
void HoldKey(WORD key, int repeats)
{
    SendEvents({KeyInput(key, false)});
    PumpFor(300);
    for (int i = 0; i < repeats; ++i) {
        SendEvents({KeyInput(key, false)});
        PumpFor(40);
    }
    SendEvents({KeyInput(key, true)});
}

// Where a user clicks a control: the box of a check box, the middle of the rest.
POINT ClickPoint(HWND control, bool checkBox)
{
    RECT rect;
    GetWindowRect(control, &rect);
    POINT at = {checkBox ? rect.left + 6 : (rect.left + rect.right) / 2,
                (rect.top + rect.bottom) / 2};
    return at;
}

// ---- the wizard: (page, keys) -> (page, focus, checks, licence shown) ------------

const int kAny = -1;

struct KeyCase {
    const char* name;
    int page;                         // reached with Next, as a user would
    std::vector<std::string> keys;    // keys, or "click:ID", "dblclick:ID"
    int shownPage;
    int focus;                        // control id with the focus
    int answerOk, answerNo, english;  // check states, kAny when not looked at
    int licence;                      // 1014 or 1019 shown on page 2; 0 elsewhere
    const char* drive;                // text of edit 1002, null when not looked at
    int selection;                    // language list selection, kAny when not looked at
    int messages;                     // message dialogs shown
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

// The wizard in front, where the system sends the keys and clicks.
class ForegroundWizardTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        SetForegroundWindow(wizard_);
        PumpInput();
        ASSERT_EQ(wizard_, GetForegroundWindow()) << "the wizard must take the input";
    }
};

class WizardKeys : public ForegroundWizardTest, public testing::WithParamInterface<KeyCase> {
protected:

    void Act(const std::string& step)
    {
        if (step == "hold:Enter") {
            HoldKey(VK_RETURN, 5);
            PumpInput();
            return;
        }
        size_t plus = step.find('+');
        if (plus != std::string::npos) {
            // Typed at once: the second key is in the queue before the
            // first one's page is painted.
            SendKeys({step.substr(0, plus), step.substr(plus + 1)});
            PumpInput();
            return;
        }
        size_t colon = step.find(':');
        if (colon == std::string::npos) {
            SendKeys({step});
            PumpInput();
            return;
        }
        std::string kind = step.substr(0, colon);
        int id = std::stoi(step.substr(colon + 1));
        bool checkBox = id == IDC_ENGLISH || id == IDC_ANSWER_OK || id == IDC_ANSWER_NO;
        POINT at = ClickPoint(Item(id), checkBox);
        // Two separate clicks are further apart than a double click.
        Sleep(GetDoubleClickTime() + 100);
        DWORD first = GetTickCount();
        SendClick(at);
        if (kind == "dblclick") {
            Sleep(50);
            SendClick(at);
        } else if (kind == "tripleclick") {
            // 80 ms apart, the loop running meanwhile: the new page is on
            // the screen when the third click comes.
            for (int i = 0; i < 2; ++i) {
                PumpFor(80);
                SendClick(at);
            }
        }
        // A loaded machine can hold this thread so long that the last click
        // comes past the double-click time: that is no double click at all.
        if (kind != "click" && GetTickCount() - first + kClickSlackMs >= GetDoubleClickTime()) {
            clicksSpread_ = true;
        }
        PumpInput();
    }

    // The case's steps from its page, again on a new wizard while a loaded
    // machine spread the clicks of a double or triple click apart.
    // `recorder` records the messages of the last attempt's steps.
    void ActOnCase(const KeyCase& c, std::unique_ptr<MessageRecorder>* recorder)
    {
        for (int attempt = 1; attempt <= kClickAttempts; ++attempt) {
            if (attempt > 1) {
                recorder->reset();
                TearDown();
                SetUp();
            }
            if (c.page > 0) {
                GoToPage(c.page);
            }
            recorder->reset(new MessageRecorder);
            clicksSpread_ = false;
            for (const std::string& step : c.keys) {
                Act(step);
            }
            if (!clicksSpread_) {
                return;
            }
        }
    }

    static const DWORD kClickSlackMs = 50;
    static const int kClickAttempts = 3;
    bool clicksSpread_ = false;

    int FocusId() const
    {
        HWND focus = GetFocus();
        return focus != nullptr && GetParent(focus) == wizard_ ? GetDlgCtrlID(focus) : 0;
    }
};

TEST_P(WizardKeys, EndsWhereAUserExpects)
{
    const KeyCase& c = GetParam();
    std::unique_ptr<MessageRecorder> recorder;
    ActOnCase(c, &recorder);
    ASSERT_FALSE(clicksSpread_) << c.name << ": each of " << kClickAttempts
                                << " tries sent its clicks further apart than a double click";
    EXPECT_EQ(c.shownPage, installer.currentStep) << c.name;
    EXPECT_EQ(c.shownPage, ShownPage()) << c.name << ": controls of another page are shown";
    EXPECT_EQ(c.focus, FocusId()) << c.name;
    const int checks[] = {c.answerOk, c.answerNo, c.english};
    const int ids[] = {IDC_ANSWER_OK, IDC_ANSWER_NO, IDC_ENGLISH};
    for (int i = 0; i < 3; ++i) {
        if (checks[i] != kAny) {
            EXPECT_EQ(checks[i] == 1, Checked(ids[i])) << c.name << ", check box " << ids[i];
        }
    }
    EXPECT_EQ(c.licence == IDC_LICENSE_EN, Shown(IDC_LICENSE_EN)) << c.name;
    EXPECT_EQ(c.licence == IDC_LICENSE_CN, Shown(IDC_LICENSE_CN)) << c.name;
    if (c.shownPage == 2) {
        // The text shown is the one the check box names.
        EXPECT_EQ(Checked(IDC_ENGLISH), Shown(IDC_LICENSE_EN)) << c.name;
    }
    if (c.drive != nullptr) {
        EXPECT_EQ(c.drive, WindowText(Item(IDC_DRIVE_EDIT))) << c.name;
    }
    if (c.selection != kAny) {
        EXPECT_EQ(c.selection, SendMessageA(Item(IDC_LANGUAGE_LIST), CB_GETCURSEL, 0, 0)) << c.name;
    }
    EXPECT_EQ(static_cast<size_t>(c.messages), recorder->messages.size()) << c.name;
}

using Keys = std::vector<std::string>;
const int EN = IDC_LICENSE_EN;
const int CN = IDC_LICENSE_CN;

INSTANTIATE_TEST_SUITE_P(
    Page0, WizardKeys,
    testing::Values(
        KeyCase{"opens on the drive box", 0, {}, 0, IDC_DRIVE_EDIT, kAny, kAny, kAny, 0, "@", kAny, 0},
        KeyCase{"n replaces the selected @", 0, {"n"}, 0, IDC_DRIVE_EDIT, kAny, kAny, kAny, 0, "N",
                kAny, 0},
        KeyCase{"n typed after the @ replaces it", 0, {"End", "n"}, 0, IDC_DRIVE_EDIT, kAny, kAny,
                kAny, 0, "N", kAny, 0},
        KeyCase{"n typed before the @ replaces it", 0, {"Home", "n"}, 0, IDC_DRIVE_EDIT, kAny, kAny,
                kAny, 0, "N", kAny, 0},
        KeyCase{"a second letter replaces the first", 0, {"n", "f"}, 0, IDC_DRIVE_EDIT, kAny, kAny,
                kAny, 0, "F", kAny, 0},
        KeyCase{"Enter on @ asks for the letter", 0, {"Enter"}, 0, IDC_DRIVE_EDIT, kAny, kAny, kAny,
                0, "@", kAny, 1},
        KeyCase{"n typed after @, Enter", 0, {"End", "n", "Enter"}, 1, IDC_ANSWER_OK, 0, 0, kAny, 0,
                "N", kAny, 0},
        KeyCase{"Tab leaves the drive box", 0, {"Tab", "Tab"}, 0, IDC_BROWSE, kAny, kAny, kAny, 0,
                nullptr, kAny, 0},
        KeyCase{"Shift+Tab reaches Cancel", 0, {"S-Tab"}, 0, IDC_CANCEL, kAny, kAny, kAny, 0,
                nullptr, kAny, 0},
        KeyCase{"Space on Next", 0, {"n", "S-Tab", "S-Tab", "Space"}, 1, IDC_ANSWER_OK, 0, 0, kAny,
                0, "N", kAny, 0},
        // An owner-drawn button's second click is BN_DOUBLECLICKED.
        KeyCase{"a double click on Next takes one step", 0, {"n", "dblclick:1001"}, 1,
                IDC_ANSWER_OK, 0, 0, kAny, 0, "N", kAny, 0},
        // Without an answer a second step would ask for one.
        KeyCase{"a triple click on Next takes one step", 0, {"n", "tripleclick:1001"}, 1,
                IDC_ANSWER_OK, 0, 0, kAny, 0, "N", kAny, 0},
        KeyCase{"Enter held down takes one step", 0, {"n", "hold:Enter"}, 1, IDC_ANSWER_OK, 0, 0,
                kAny, 0, "N", kAny, 0},
        KeyCase{"Enter twice at once takes one step", 0, {"n", "Enter+Enter"}, 1, IDC_ANSWER_OK,
                0, 0, kAny, 0, "N", kAny, 0}));

INSTANTIATE_TEST_SUITE_P(
    Page1, WizardKeys,
    testing::Values(
        KeyCase{"opens on the first answer", 1, {}, 1, IDC_ANSWER_OK, 0, 0, kAny, 0, nullptr, kAny, 0},
        KeyCase{"Space answers OK", 1, {"Space"}, 1, IDC_ANSWER_OK, 1, 0, kAny, 0, nullptr, kAny, 0},
        KeyCase{"Space twice clears it", 1, {"Space", "Space"}, 1, IDC_ANSWER_OK, 0, 0, kAny, 0,
                nullptr, kAny, 0},
        KeyCase{"Tab, Space answers NO", 1, {"Tab", "Space"}, 1, IDC_ANSWER_NO, 0, 1, kAny, 0,
                nullptr, kAny, 0},
        KeyCase{"the answers exclude each other", 1, {"Space", "Tab", "Space"}, 1, IDC_ANSWER_NO, 0,
                1, kAny, 0, nullptr, kAny, 0},
        KeyCase{"Enter without an answer asks for one", 1, {"Enter"}, 1, IDC_ANSWER_OK, 0, 0, kAny,
                0, nullptr, kAny, 1},
        KeyCase{"Space, Enter opens the licence text", 1, {"Space", "Enter"}, 2, EN, 1, 0, 1, EN,
                nullptr, kAny, 0},
        KeyCase{"Space, Enter, Enter reaches page 3", 1, {"Space", "Enter", "Enter"}, 3,
                IDC_LANGUAGE_LIST, 1, 0, 1, 0, nullptr, 0, 0},
        KeyCase{"Shift+Tab reaches Cancel", 1, {"S-Tab"}, 1, IDC_CANCEL, 0, 0, kAny, 0, nullptr,
                kAny, 0},
        KeyCase{"Enter on Back", 1, {"S-Tab", "S-Tab", "S-Tab", "Enter"}, 0, IDC_DRIVE_EDIT, kAny,
                kAny, kAny, 0, "M", kAny, 0},
        KeyCase{"a double click on Next shows the licence", 1, {"Space", "dblclick:1001"}, 2, EN,
                1, 0, 1, EN, nullptr, kAny, 0},
        KeyCase{"a double click on Back takes one step", 1, {"dblclick:3"}, 0, IDC_DRIVE_EDIT,
                kAny, kAny, kAny, 0, "M", kAny, 0},
        KeyCase{"a triple click on Next shows the licence", 1, {"Space", "tripleclick:1001"}, 2,
                EN, 1, 0, 1, EN, nullptr, kAny, 0},
        KeyCase{"Enter held down shows the licence", 1, {"Space", "hold:Enter"}, 2, EN, 1, 0, 1,
                EN, nullptr, kAny, 0},
        KeyCase{"a triple click on Back takes one step", 1, {"tripleclick:3"}, 0, IDC_DRIVE_EDIT,
                kAny, kAny, kAny, 0, "M", kAny, 0}));

INSTANTIATE_TEST_SUITE_P(
    Page2, WizardKeys,
    testing::Values(
        KeyCase{"opens on the English text", 2, {}, 2, EN, 1, 0, 1, EN, nullptr, kAny, 0},
        KeyCase{"Shift+Tab reaches English", 2, {"S-Tab"}, 2, IDC_ENGLISH, kAny, kAny, 1, EN,
                nullptr, kAny, 0},
        KeyCase{"Space on English shows the Chinese list", 2, {"S-Tab", "Space"}, 2, IDC_ENGLISH,
                kAny, kAny, 0, CN, nullptr, kAny, 0},
        KeyCase{"Tab leaves English for the text", 2, {"S-Tab", "Tab"}, 2, EN, kAny, kAny, 1, EN,
                nullptr, kAny, 0},
        KeyCase{"Tab leaves English for the list", 2, {"S-Tab", "Space", "Tab"}, 2, CN, kAny, kAny,
                0, CN, nullptr, kAny, 0},
        KeyCase{"Tab goes round the page", 2, {"Tab", "Tab", "Tab", "Tab", "Tab"}, 2, EN, kAny,
                kAny, 1, EN, nullptr, kAny, 0},
        KeyCase{"Tab four times reaches English", 2, {"Tab", "Tab", "Tab", "Tab"}, 2, IDC_ENGLISH,
                kAny, kAny, 1, EN, nullptr, kAny, 0},
        KeyCase{"Shift+Tab goes round the page", 2, {"S-Tab", "S-Tab", "S-Tab", "S-Tab", "S-Tab"},
                2, EN, kAny, kAny, 1, EN, nullptr, kAny, 0},
        KeyCase{"Enter on English", 2, {"S-Tab", "Enter"}, 3, IDC_LANGUAGE_LIST, kAny, kAny, 1, 0,
                nullptr, 0, 0},
        KeyCase{"one click on English", 2, {"click:1010"}, 2, IDC_ENGLISH, kAny, kAny, 0, CN,
                nullptr, kAny, 0},
        KeyCase{"a click into the list keeps the focus there", 2, {"click:1010", "click:1019"}, 2,
                CN, kAny, kAny, 0, CN, nullptr, kAny, 0},
        KeyCase{"a click into the text keeps the focus there", 2, {"click:1014"}, 2, EN, kAny, kAny,
                1, EN, nullptr, kAny, 0},
        KeyCase{"two clicks on English, Enter", 2, {"click:1010", "click:1010", "Enter"}, 3,
                IDC_LANGUAGE_LIST, kAny, kAny, 1, 0, nullptr, 0, 0},
        KeyCase{"a double click on English, Enter", 2, {"dblclick:1010", "Enter"}, 3,
                IDC_LANGUAGE_LIST, kAny, kAny, kAny, 0, nullptr, 0, 0},
        KeyCase{"Enter on Back", 2, {"Tab", "Enter"}, 1, IDC_ANSWER_OK, 1, 0, kAny, 0, nullptr,
                kAny, 0},
        KeyCase{"a double click on Next takes one step", 2, {"dblclick:1001"}, 3,
                IDC_LANGUAGE_LIST, kAny, kAny, 1, 0, nullptr, 0, 0},
        // A second step would start the final one: drive M: cannot take the
        // folder, and its message would be recorded.
        KeyCase{"a triple click on Next shows page 3 and installs nothing", 2,
                {"tripleclick:1001"}, 3, IDC_LANGUAGE_LIST, kAny, kAny, 1, 0, nullptr, 0, 0},
        KeyCase{"Enter held down shows page 3 and installs nothing", 2, {"hold:Enter"}, 3,
                IDC_LANGUAGE_LIST, kAny, kAny, 1, 0, nullptr, 0, 0},
        KeyCase{"Enter twice at once shows page 3 and installs nothing", 2, {"Enter+Enter"}, 3,
                IDC_LANGUAGE_LIST, kAny, kAny, 1, 0, nullptr, 0, 0}));

INSTANTIATE_TEST_SUITE_P(
    Page3, WizardKeys,
    testing::Values(
        KeyCase{"opens on the language list", 3, {}, 3, IDC_LANGUAGE_LIST, kAny, kAny, kAny, 0,
                nullptr, 0, 0},
        KeyCase{"Down picks Simplified", 3, {"Down"}, 3, IDC_LANGUAGE_LIST, kAny, kAny, kAny, 0,
                nullptr, 1, 0},
        KeyCase{"Down twice picks Traditional", 3, {"Down", "Down"}, 3, IDC_LANGUAGE_LIST, kAny,
                kAny, kAny, 0, nullptr, 2, 0},
        KeyCase{"Tab reaches Back", 3, {"Tab"}, 3, IDC_BACK, kAny, kAny, kAny, 0, nullptr, kAny, 0},
        KeyCase{"Shift+Tab reaches Cancel", 3, {"S-Tab"}, 3, IDC_CANCEL, kAny, kAny, kAny, 0,
                nullptr, kAny, 0},
        KeyCase{"Enter on Back", 3, {"Down", "Tab", "Enter"}, 2, EN, kAny, kAny, 1, EN, nullptr, 1,
                0},
        KeyCase{"a double click on Back takes one step", 3, {"dblclick:3"}, 2, EN, kAny, kAny, 1,
                EN, nullptr, kAny, 0}));

// ---- Alt+F4: (page, keys to the focus) -> the wizard ends ---------------------------

struct CloseCase {
    const char* name;
    int page;
    std::vector<std::string> keys;
    int focus;
};

std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.name; }

class WizardCloseKey : public ForegroundWizardTest,
                       public testing::WithParamInterface<CloseCase> {};

TEST_P(WizardCloseKey, EndsTheWizardAsTheCloseBoxDoes)
{
    const CloseCase& c = GetParam();
    if (c.page > 0) {
        GoToPage(c.page);
    }
    SendKeys(c.keys);
    PumpInput();
    HWND focus = GetFocus();
    ASSERT_EQ(c.focus, focus != nullptr ? GetDlgCtrlID(focus) : 0) << c.name;
    MessageRecorder recorder;
    SendKeys({"A-F4"});
    PumpInput();
    EXPECT_EQ(kStepQuit, installer.currentStep) << c.name;
    EXPECT_EQ(0u, recorder.messages.size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WizardCloseKey,
    testing::Values(CloseCase{"page 0, the drive box", 0, {}, IDC_DRIVE_EDIT},
                    CloseCase{"page 0, Browse", 0, {"Tab", "Tab"}, IDC_BROWSE},
                    CloseCase{"page 1, the first answer", 1, {}, IDC_ANSWER_OK},
                    CloseCase{"page 2, the English text", 2, {}, EN},
                    CloseCase{"page 2, the Chinese list", 2, {"S-Tab", "Space", "Tab"}, CN},
                    CloseCase{"page 3, the language list", 3, {}, IDC_LANGUAGE_LIST},
                    CloseCase{"page 3, Back", 3, {"Tab"}, IDC_BACK}));

// The mouse walk of a user who read the Chinese licence: after the English
// box was used, the language list opens with a click on page 3 and the
// licence page stays away.
TEST_F(WizardTest, LanguageListOpensWithTheMouseAfterTheEnglishBox)
{
    SetForegroundWindow(wizard_);
    GoToPage(2);
    for (int round = 0; round < 2; ++round) {
        Sleep(GetDoubleClickTime() + 100);
        SendClick(ClickPoint(Item(IDC_ENGLISH), true));
        PumpInput();
    }
    SendKeys({"Enter"});
    PumpInput();
    ASSERT_EQ(3, installer.currentStep);
    SendClick(ClickPoint(Item(IDC_LANGUAGE_LIST), false));
    PumpInput();
    EXPECT_EQ(3, installer.currentStep);
    EXPECT_EQ(3, ShownPage());
    EXPECT_TRUE(SendMessageA(Item(IDC_LANGUAGE_LIST), CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Item(IDC_LANGUAGE_LIST), GetFocus());
    // Down and Enter in the open list choose there.
    SendKeys({"Down", "Down"});
    PumpInput();
    SendMessageA(Item(IDC_LANGUAGE_LIST), CB_SHOWDROPDOWN, FALSE, 0);
    PumpInput();
    EXPECT_EQ(3, ShownPage());
    EXPECT_EQ(2, SendMessageA(Item(IDC_LANGUAGE_LIST), CB_GETCURSEL, 0, 0));
    EXPECT_FALSE(Shown(IDC_ENGLISH) || Shown(IDC_LICENSE_EN) || Shown(IDC_LICENSE_CN));
}

TEST_F(WizardTest, DriveBoxOpensWithItsTextSelected)
{
    DWORD start = 1;
    DWORD end = 0;
    SendMessageA(Item(IDC_DRIVE_EDIT), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(1u, end);
}

// The box is made anew without ES_AUTOHSCROLL; it must stand where the
// template put it, in the template's font and first in the tab order.
TEST_F(WizardTest, DriveBoxIsRebuiltInPlace)
{
    HWND edit = Item(IDC_DRIVE_EDIT);
    ASSERT_NE(nullptr, edit);
    RECT box;
    GetWindowRect(edit, &box);
    MapWindowPoints(nullptr, wizard_, reinterpret_cast<POINT*>(&box), 2);
    // Where the template's rectangle (167, 43, 169 x 12) lands: the rest of
    // the path (182, 43) shares its top and height.
    RECT rest;
    GetWindowRect(Item(IDC_PATH_REST), &rest);
    MapWindowPoints(nullptr, wizard_, reinterpret_cast<POINT*>(&rest), 2);
    RECT origin = {167, 43, 0, 0};
    MapDialogRect(wizard_, &origin);
    EXPECT_EQ(origin.left, box.left);
    EXPECT_EQ(rest.top, box.top);
    EXPECT_EQ(rest.bottom - rest.top, box.bottom - box.top);
    EXPECT_EQ(box.bottom - box.top + 4, box.right - box.left);
    EXPECT_EQ(SendMessageA(wizard_, WM_GETFONT, 0, 0), SendMessageA(edit, WM_GETFONT, 0, 0));
    EXPECT_EQ(edit, GetWindow(wizard_, GW_CHILD)) << "first in the tab order";
    EXPECT_EQ(edit, GetNextDlgTabItem(wizard_, Item(IDC_CANCEL), FALSE));
    EXPECT_TRUE(HasStyle(edit, WS_TABSTOP | ES_UPPERCASE));
    EXPECT_EQ(1, SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
    EXPECT_EQ(0, GetWindowLongA(edit, GWL_STYLE) & ES_AUTOHSCROLL);
}

// ---- the message dialog under keys ---------------------------------------------

struct MessageKeyCase {
    const char* name;
    int style;
    std::vector<std::string> queued;   // typed before the message opens
    std::vector<std::string> keys;     // typed once it is on the screen
    int initialFocus;
    int result;                        // kStayedOpen when the keys did not end it
};

const int kStayedOpen = 99;

std::ostream& operator<<(std::ostream& out, const MessageKeyCase& c) { return out << c.name; }

struct MessageRun {
    HWND dialog = nullptr;
    int initialFocus = -1;
    bool openBeforeKeys = false;
    std::vector<std::string> keys;
    UINT_PTR typing = 0;
    UINT_PTR giveUp = 0;
};
MessageRun messageRun;

void CALLBACK GiveUp(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (IsWindow(messageRun.dialog)) {
        EndDialog(messageRun.dialog, kStayedOpen);
    }
}

void CALLBACK TypeIntoMessage(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    HWND focus = GetFocus();
    messageRun.initialFocus = focus != nullptr ? GetDlgCtrlID(focus) : 0;
    messageRun.openBeforeKeys = IsWindow(messageRun.dialog) && IsWindowVisible(messageRun.dialog);
    if (!messageRun.keys.empty()) {
        SendKeys(messageRun.keys);
    }
    messageRun.giveUp = SetTimer(nullptr, 0, 1500, GiveUp);
}

void WatchMessage(HWND dialog, void*)
{
    if (dialog == installer.mainDialog || messageRun.dialog != nullptr) {
        return;   // the wizard taking the activation back
    }
    messageRun.dialog = dialog;
    // Long enough for queued input to have reached the dialog, had it stayed.
    messageRun.typing = SetTimer(nullptr, 0, 400, TypeIntoMessage);
}

class MessageKeys : public WizardTest, public testing::WithParamInterface<MessageKeyCase> {};

TEST_P(MessageKeys, AnswersWithTheFocusedButton)
{
    const MessageKeyCase& c = GetParam();
    SetForegroundWindow(wizard_);
    PumpInput();
    ASSERT_EQ(wizard_, GetForegroundWindow());
    messageRun = MessageRun();
    messageRun.keys = c.keys;
    if (!c.queued.empty()) {
        // The wizard is busy and reads nothing meanwhile.
        SendKeys(c.queued);
        Sleep(50);
    }
    int result;
    {
        testing_support::DialogAnswerer watcher(WatchMessage, nullptr);
        result = ShowInstallMessage("安装目录有老词库。是否安装新词库(会冲掉老词库)?",
                                    "Old CiKu (Word Base) is detected. Replace it with new CiKu?",
                                    c.style, wizard_);
    }
    KillTimer(nullptr, messageRun.typing);
    KillTimer(nullptr, messageRun.giveUp);
    EXPECT_TRUE(messageRun.openBeforeKeys) << c.name << ": queued input closed the message";
    EXPECT_EQ(c.initialFocus, messageRun.initialFocus) << c.name;
    EXPECT_EQ(c.result, result) << c.name << (messageRun.dialog == nullptr ? ": no dialog seen" : "");
    DiscardQueue();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageKeys,
    testing::Values(
        MessageKeyCase{"Yes/No: Enter keeps the word base", 4, {}, {"Enter"}, IDC_BUTTON_NO,
                       IDC_BUTTON_NO},
        MessageKeyCase{"Yes/No: Tab, Enter answers Yes", 4, {}, {"Tab", "Enter"}, IDC_BUTTON_NO,
                       IDC_BUTTON_YES},
        MessageKeyCase{"Yes/No: Shift+Tab, Enter answers Yes", 4, {}, {"S-Tab", "Enter"},
                       IDC_BUTTON_NO, IDC_BUTTON_YES},
        MessageKeyCase{"Yes/No: Tab twice, Enter answers No", 4, {}, {"Tab", "Tab", "Enter"},
                       IDC_BUTTON_NO, IDC_BUTTON_NO},
        MessageKeyCase{"Yes/No: Tab, Space answers Yes", 4, {}, {"Tab", "Space"}, IDC_BUTTON_NO,
                       IDC_BUTTON_YES},
        MessageKeyCase{"Yes/No: Space answers No", 4, {}, {"Space"}, IDC_BUTTON_NO, IDC_BUTTON_NO},
        MessageKeyCase{"Yes/No: Escape on Yes is Cancel", 4, {}, {"Tab", "Escape"}, IDC_BUTTON_NO,
                       IDC_CANCEL},
        MessageKeyCase{"OK: Enter", 0, {}, {"Enter"}, IDC_OK, IDC_OK},
        MessageKeyCase{"OK/Cancel: Tab, Enter answers Cancel", 1, {}, {"Tab", "Enter"}, IDC_OK,
                       IDC_CANCEL},
        MessageKeyCase{"Yes/No: Enter typed ahead is dropped", 4, {"Enter", "Enter", "Escape"},
                       {"Tab", "Enter"}, IDC_BUTTON_NO, IDC_BUTTON_YES},
        MessageKeyCase{"OK: Enter and Escape typed ahead are dropped", 0, {"Enter", "Enter", "Escape"},
                       {}, IDC_OK, kStayedOpen},
        MessageKeyCase{"OK: Alt+F4 typed ahead is dropped", 0, {"A-F4"}, {}, IDC_OK, kStayedOpen}));

// ---- the message under input that came with it -------------------------------------

// How the drive-letter message comes up on page 0: a click on Next, Enter
// (pressed and let go), or Enter held down (let go by a later step).
enum MessageOpener { OpenedByClick, OpenedByEnter, OpenedByHeldEnter };

struct TimedInput {
    DWORD at;            // ms after the press that opened the message
    const char* what;    // "click:ID" (a button of the message), "Enter", "Enter-down",
                         // "Enter-held" (a repeat), "Enter-up"
};

struct MessageInputCase {
    const char* name;
    MessageOpener opener;
    const char* onShow;               // sent as the message is shown, before it is painted
    std::vector<TimedInput> steps;
    bool answered;                    // the input closed the message
    int messages;                     // messages shown in all
    bool nextUnderOk = false;         // the wizard moved so that Next lies under OK
};

std::ostream& operator<<(std::ostream& out, const MessageInputCase& c) { return out << c.name; }

struct MessageInputRun {
    const MessageInputCase* c = nullptr;
    DWORD start = 0;
    size_t next = 0;
    HWND first = nullptr;
    HWND current = nullptr;
    RECT buttons[8] = {};            // screen rectangles of the answer buttons by id
    int messages = 0;
    bool firstOpenAtEnd = false;
    bool done = false;
};
MessageInputRun inputRun;

void SendNamedInput(const char* what)
{
    std::string step = what;
    if (step.compare(0, 6, "click:") == 0) {
        const RECT& box = inputRun.buttons[std::stoi(step.substr(6))];
        SendClick(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    } else if (step == "Enter-down") {
        SendEvents({KeyInput(VK_RETURN, false)});
    } else if (step == "Enter-up") {
        SendEvents({KeyInput(VK_RETURN, true)});
    } else if (step == "Enter-held") {
        // The keyboard's repeat of a held Enter. Wine forgets a key that
        // SendInput holds down once another window is activated (X never
        // saw it pressed), so the repeat is posted as the system sends it:
        // bit 30 set, the key was down before.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0x401C0001);
    } else {
        SendKeys({step});
    }
}

void CALLBACK RunTimedInput(HWND, UINT, UINT_PTR timer, DWORD)
{
    DWORD elapsed = GetTickCount() - inputRun.start;
    const std::vector<TimedInput>& steps = inputRun.c->steps;
    while (inputRun.next < steps.size() && steps[inputRun.next].at <= elapsed) {
        SendNamedInput(steps[inputRun.next++].what);
    }
    DWORD last = steps.empty() ? 0 : steps.back().at;
    if (inputRun.next < steps.size() || elapsed < last + 800) {
        return;
    }
    KillTimer(nullptr, timer);
    inputRun.firstOpenAtEnd = IsWindow(inputRun.first) != FALSE;
    if (IsWindow(inputRun.current)) {
        EndDialog(inputRun.current, kStayedOpen);
    }
    inputRun.done = true;
}

void WatchInputMessage(HWND dialog, void*)
{
    if (GetDlgItem(dialog, IDC_MESSAGE_CHINESE) == nullptr) {
        return;   // the wizard taking the activation back
    }
    ++inputRun.messages;
    inputRun.current = dialog;
    if (inputRun.first != nullptr) {
        return;
    }
    inputRun.first = dialog;
    for (int id : {IDC_OK, IDC_CANCEL, IDC_BUTTON_YES, IDC_BUTTON_NO}) {
        GetWindowRect(GetDlgItem(dialog, id), &inputRun.buttons[id]);
    }
    if (inputRun.c->nextUnderOk) {
        RECT next;
        RECT wizard;
        const RECT& ok = inputRun.buttons[IDC_OK];
        GetWindowRect(GetDlgItem(installer.mainDialog, IDC_NEXT), &next);
        GetWindowRect(installer.mainDialog, &wizard);
        int dx = (ok.left + ok.right - next.left - next.right) / 2;
        int dy = (ok.top + ok.bottom - next.top - next.bottom) / 2;
        SetWindowPos(installer.mainDialog, nullptr, wizard.left + dx, wizard.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Laid out and shown, not yet painted.
    if (inputRun.c->onShow != nullptr) {
        SendNamedInput(inputRun.c->onShow);
    }
    SetTimer(nullptr, 0, 5, RunTimedInput);
}

class MessageInput : public ForegroundWizardTest,
                     public testing::WithParamInterface<MessageInputCase> {};

TEST_P(MessageInput, TakesOnlyInputMadeForIt)
{
    const MessageInputCase& c = GetParam();
    ASSERT_LT(GetDoubleClickTime(), 650u) << "the steps assume the default double-click time";
    inputRun = MessageInputRun();
    inputRun.c = &c;
    SetDriveText("@");
    Sleep(GetDoubleClickTime() + 100);
    testing_support::DialogAnswerer watcher(WatchInputMessage, nullptr);
    inputRun.start = GetTickCount();
    switch (c.opener) {
    case OpenedByClick:
        SendClick(ClickPoint(Item(IDC_NEXT), false));
        break;
    case OpenedByEnter:
        SendKeys({"Enter"});
        break;
    case OpenedByHeldEnter:
        SendEvents({KeyInput(VK_RETURN, false)});
        break;
    }
    while (!inputRun.done && GetTickCount() - inputRun.start < 6000) {
        PumpLoop();
        Sleep(5);
    }
    PumpInput();
    ASSERT_TRUE(inputRun.done) << c.name << (inputRun.first == nullptr ? ": no message" : "");
    EXPECT_EQ(c.answered, !inputRun.firstOpenAtEnd) << c.name;
    EXPECT_EQ(c.messages, inputRun.messages) << c.name;
    EXPECT_EQ(0, installer.currentStep) << c.name << ": the wizard left page 0";
    EXPECT_EQ(0, ShownPage()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageInput,
    testing::Values(
        MessageInputCase{"a click on OK within the double-click time of the opening click", OpenedByClick,
                         nullptr, {{150, "click:1"}}, false, 1},
        MessageInputCase{"a click on OK after the double-click time", OpenedByClick, nullptr,
                         {{700, "click:1"}}, true, 1},
        MessageInputCase{"Enter within the double-click time of the opening click", OpenedByClick,
                         nullptr, {{150, "Enter"}}, false, 1},
        MessageInputCase{"Enter after the double-click time", OpenedByClick, nullptr,
                         {{700, "Enter"}}, true, 1},
        MessageInputCase{"Enter as the message is shown", OpenedByEnter, "Enter", {}, false, 1},
        MessageInputCase{"Enter held down", OpenedByHeldEnter, nullptr,
                         {{400, "Enter-held"}, {440, "Enter-held"}, {480, "Enter-held"},
                          {520, "Enter-up"}},
                         false, 1},
        MessageInputCase{"Enter let go and pressed again", OpenedByHeldEnter, nullptr,
                         {{300, "Enter-up"}, {400, "Enter"}}, true, 1},
        // The second and third clicks fall on the wizard under the message:
        // Next there would ask for the letter again.
        MessageInputCase{"a triple click on OK over Next", OpenedByEnter, nullptr,
                         {{300, "click:1"}, {380, "click:1"}, {460, "click:1"}}, true, 1, true},
        MessageInputCase{"a click on Next after a click on OK over it", OpenedByEnter, nullptr,
                         {{300, "click:1"}, {900, "click:1"}}, true, 2, true}));

// ---- the answer rule alone -------------------------------------------------------

struct AnswerCase {
    int command;
    int focused;
    int answer;
};

class MessageAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(MessageAnswer, FollowsTheFocusForIdokOnly)
{
    const AnswerCase& c = GetParam();
    EXPECT_EQ(c.answer, ChooseMessageAnswer(c.command, c.focused))
        << "command " << c.command << ", focus on " << c.focused;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageAnswer,
    testing::Values(AnswerCase{IDC_OK, 0, IDC_OK},                          // no button focused
                    AnswerCase{IDC_OK, IDC_OK, IDC_OK},
                    AnswerCase{IDC_OK, IDC_BUTTON_YES, IDC_BUTTON_YES},
                    AnswerCase{IDC_OK, IDC_BUTTON_NO, IDC_BUTTON_NO},
                    AnswerCase{IDC_OK, IDC_CANCEL, IDC_CANCEL},
                    AnswerCase{IDC_OK, IDC_MESSAGE_CHINESE, IDC_OK},       // not an answer
                    AnswerCase{IDC_CANCEL, IDC_BUTTON_YES, IDC_CANCEL},    // Escape stays Cancel
                    AnswerCase{IDC_BUTTON_YES, IDC_BUTTON_NO, IDC_BUTTON_YES},
                    AnswerCase{IDC_BUTTON_NO, IDC_BUTTON_YES, IDC_BUTTON_NO},
                    AnswerCase{3, IDC_BUTTON_YES, 3}));

// ---- the input gate alone ----------------------------------------------------------

struct GateCase {
    const char* name;
    InputGate gate;
    GateInput input;
    DWORD now;
    bool acts;
};

std::ostream& operator<<(std::ostream& out, const GateCase& c) { return out << c.name; }

class InputGateRule : public testing::TestWithParam<GateCase> {};

TEST_P(InputGateRule, DropsInputNotMadeForThePage)
{
    const GateCase& c = GetParam();
    EXPECT_EQ(c.acts, InputActsOnPage(c.gate, c.input, c.now, 500)) << c.name;
}

// gate: pending, painted, paintedAt, openedByClick, openingClickAt
// input: time, onButton, buttonKey, repeated
const InputGate kNoGate = {false, false, 0, false, 0};
const InputGate kPainted = {false, true, 10000, false, 0};
const InputGate kClicked = {false, true, 10040, true, 10000};
// Painted 256 ms before the count wraps; opened by a click 384 ms before.
const InputGate kPaintedAtWrap = {false, true, 0xFFFFFF00u, false, 0};
const InputGate kClickedAtWrap = {false, true, 0xFFFFFF40u, true, 0xFFFFFE80u};

INSTANTIATE_TEST_SUITE_P(
    Rows, InputGateRule,
    testing::Values(
        GateCase{"no page change seen: a click acts", kNoGate, {5, true, false, false}, 9, true},
        GateCase{"no page change seen: held Enter does not", kNoGate, {5, false, true, true}, 9,
                 false},
        GateCase{"held Escape after the paint does not", kPainted, {10100, false, false, true},
                 10200, false},
        GateCase{"a page not painted yet takes no key", {true, false, 0, false, 0},
                 {10100, false, false, false}, 10200, false},
        GateCase{"a page not painted yet takes no click", {true, true, 9000, false, 0},
                 {10100, true, false, false}, 10200, false},
        GateCase{"a key made before the paint", kPainted, {9999, false, false, false}, 10200,
                 false},
        GateCase{"a click made before the paint", kPainted, {9990, true, false, false}, 10200,
                 false},
        GateCase{"a click in the paint's tick", kPainted, {10000, true, false, false}, 10200, true},
        GateCase{"a key made after the paint", kPainted, {10001, false, true, false}, 10200, true},
        GateCase{"a stamp ahead of the clock counts as now", kPainted, {10210, true, false, false},
                 10200, true},
        GateCase{"a click on a button 160 ms after the opening click", kClicked,
                 {10160, true, false, false}, 10300, false},
        GateCase{"Enter 300 ms after the opening click", kClicked, {10300, false, true, false},
                 10400, false},
        GateCase{"a click on a button 499 ms after the opening click", kClicked,
                 {10499, true, false, false}, 10600, false},
        GateCase{"a click on a button 500 ms after the opening click", kClicked,
                 {10500, true, false, false}, 10600, true},
        GateCase{"a click beside the buttons soon after the opening click", kClicked,
                 {10100, false, false, false}, 10300, true},
        GateCase{"a letter or Escape soon after the opening click", kClicked,
                 {10100, false, false, false}, 10300, true},
        GateCase{"the same click on a page brought by a key", kPainted, {10160, true, false, false},
                 10300, true},
        GateCase{"across the wrap: a click after the paint", kPaintedAtWrap,
                 {0x00000010u, true, false, false}, 0x00000020u, true},
        GateCase{"across the wrap: a click before the paint", kPaintedAtWrap,
                 {0xFFFFFEF0u, true, false, false}, 0x00000020u, false},
        GateCase{"across the wrap: a click on a button 400 ms after the opening one",
                 kClickedAtWrap, {0x00000010u, true, false, false}, 0x00000030u, false},
        GateCase{"across the wrap: a click on a button 600 ms after the opening one",
                 kClickedAtWrap, {0x000000D8u, true, false, false}, 0x00000100u, true},
        GateCase{"a page painted 30 days ago takes a click", {false, true, 0x10000000u, false, 0},
                 {0x10000000u + 2592000000u, true, false, false}, 0x10000000u + 2592000100u,
                 true}));

// ---- the filter in front of the gate: which messages it asks about ------------------

enum FeedTime { MadeBeforePaint, MadeAfterPaint };

struct FeedCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool toButton;        // sent to a button, else to a plain window
    bool pageByClick;     // the page was brought by a click just before
    FeedTime made;
    bool passes;
};

std::ostream& operator<<(std::ostream& out, const FeedCase& c) { return out << c.name; }

class InputFilter : public testing::TestWithParam<FeedCase> {};

TEST_P(InputFilter, AsksTheGateAboutPressesAndKeysOnly)
{
    const FeedCase& c = GetParam();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND button = CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20,
                                  window, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, button);
    if (c.pageByClick) {
        MSG click = {button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), GetTickCount(), {5, 5}};
        ASSERT_TRUE(InputReachesPage(click));
    }
    Sleep(30);
    DWORD before = GetTickCount() - 20;
    MarkPageShown(c.pageByClick);
    Sleep(30);
    DWORD time = c.made == MadeBeforePaint ? before : GetTickCount();
    MSG message = {c.toButton ? button : window, c.message, c.wParam, c.lParam, time, {5, 5}};
    EXPECT_EQ(c.passes, InputReachesPage(message)) << c.name;
    MarkPageShown(false);
    DestroyWindow(window);
}

const LPARAM kHeld = 0x40000001;

INSTANTIATE_TEST_SUITE_P(
    Rows, InputFilter,
    testing::Values(
        FeedCase{"held Enter", WM_KEYDOWN, VK_RETURN, kHeld, false, false, MadeAfterPaint, false},
        FeedCase{"held Space", WM_KEYDOWN, VK_SPACE, kHeld, true, false, MadeAfterPaint, false},
        FeedCase{"held Escape", WM_KEYDOWN, VK_ESCAPE, kHeld, false, false, MadeAfterPaint, false},
        FeedCase{"held Down scrolls", WM_KEYDOWN, VK_DOWN, kHeld, false, false, MadeAfterPaint, true},
        FeedCase{"held letter", WM_KEYDOWN, 'E', kHeld, false, false, MadeAfterPaint, true},
        FeedCase{"Enter after the paint", WM_KEYDOWN, VK_RETURN, 1, false, false, MadeAfterPaint,
                 true},
        FeedCase{"Enter before the paint", WM_KEYDOWN, VK_RETURN, 1, false, false, MadeBeforePaint,
                 false},
        FeedCase{"Alt+F4 before the paint", WM_SYSKEYDOWN, VK_F4, 0x20000001, false, false,
                 MadeBeforePaint, false},
        FeedCase{"a press on a button before the paint", WM_LBUTTONDOWN, MK_LBUTTON, 0, true,
                 false, MadeBeforePaint, false},
        FeedCase{"a press on the caption before the paint", WM_NCLBUTTONDOWN, HTCAPTION, 0,
                 false, false, MadeBeforePaint, false},
        FeedCase{"a release before the paint", WM_LBUTTONUP, 0, 0, true, false, MadeBeforePaint,
                 true},
        FeedCase{"a character before the paint", WM_CHAR, 'e', 1, false, false, MadeBeforePaint,
                 true},
        FeedCase{"a pointer move before the paint", WM_MOUSEMOVE, 0, 0, true, false,
                 MadeBeforePaint, true},
        FeedCase{"a press on a button just after the opening click", WM_LBUTTONDOWN, MK_LBUTTON,
                 0, true, true, MadeAfterPaint, false},
        FeedCase{"a second click's press on it", WM_LBUTTONDBLCLK, MK_LBUTTON, 0, true, true,
                 MadeAfterPaint, false},
        FeedCase{"a press beside the buttons just after it", WM_LBUTTONDOWN, MK_LBUTTON, 0, false,
                 true, MadeAfterPaint, true},
        FeedCase{"a press on the caption just after it", WM_NCLBUTTONDOWN, HTCAPTION, 0, true,
                 true, MadeAfterPaint, true},
        FeedCase{"Enter just after it", WM_KEYDOWN, VK_RETURN, 1, false, true, MadeAfterPaint,
                 false},
        FeedCase{"Space just after it", WM_KEYDOWN, VK_SPACE, 1, true, true, MadeAfterPaint, false},
        FeedCase{"Escape just after it leaves", WM_KEYDOWN, VK_ESCAPE, 1, false, true,
                 MadeAfterPaint, true},
        FeedCase{"a letter just after it", WM_KEYDOWN, 'E', 1, false, true, MadeAfterPaint,
                 true}));

// A repaint and a request to quit are not input: both must survive the
// discard, or the window stays unpainted and the program does not end.
TEST(DiscardQueuedInput, RemovesKeysAndClicksAndKeepsOtherMessages)
{
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    UpdateWindow(window);
    const UINT input[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSCHAR,
                          WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_NCLBUTTONDOWN};
    for (UINT message : input) {
        PostMessageA(window, message, 0, 0);
    }
    PostMessageA(window, WM_APP, 7, 0);
    PostMessageA(window, WM_COMMAND, 1001, 0);
    InvalidateRect(window, nullptr, TRUE);
    PostQuitMessage(5);
    DiscardQueuedInput();
    std::vector<UINT> left;
    WPARAM quitCode = 0;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitCode = message.wParam;
        } else if (message.message == WM_PAINT) {
            ValidateRect(message.hwnd, nullptr);
            if (message.hwnd != window) {
                continue;
            }
        } else if (message.hwnd != window || message.message == WM_TIMER) {
            continue;
        }
        left.push_back(message.message);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_QUIT, WM_COMMAND, WM_APP}), left);
    EXPECT_EQ(5u, quitCode);
    DestroyWindow(window);
}

}  // namespace
