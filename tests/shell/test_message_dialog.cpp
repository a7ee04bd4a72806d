// The bilingual message dialog on template 112: button sets, results, the
// English line, and the layout arithmetic.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"
#include "text/mixed_text.h"

using namespace shell_testing;

// Placement lives in the global namespace, where lookup finds these.
bool operator==(const Placement& a, const Placement& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << "(" << p.x << ", " << p.y << ", " << p.width << " x " << p.height << ")";
}

namespace {

// ---- layout arithmetic -----------------------------------------------------

struct LayoutCase {
    const char* name;
    MessageMetrics metrics;
    int W, H, m;
    Placement window;
    int firstId, secondId;
    Placement first, second;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

class MessageLayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(MessageLayoutTable, GivesTheWindowAndButtonPlaces)
{
    const LayoutCase& c = GetParam();
    MessageLayout layout = ComputeMessageLayout(c.metrics);
    EXPECT_EQ(c.W, layout.layoutWidth) << c.name;
    EXPECT_EQ(c.H, layout.layoutHeight) << c.name;
    EXPECT_EQ(c.m, layout.minimumWidth) << c.name;
    EXPECT_EQ(c.window, layout.window) << c.name;
    EXPECT_EQ(c.firstId, layout.firstButton) << c.name;
    EXPECT_EQ(c.secondId, layout.secondButton) << c.name;
    EXPECT_EQ(c.first, layout.first) << c.name;
    if (c.secondId != 0) {
        EXPECT_EQ(c.second, layout.second) << c.name;
    }
}

// Metrics: style, cw, ch, Chinese bytes, ew, eh, w, h, frame, caption, screen,
// title text, close box (title 0: the title is not measured).
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageLayoutTable,
    testing::Values(
        // W = 300 + 6 + 54 = 360, H = 3 x 43 = 129; m = 220 < W.
        LayoutCase{"null English, OK", {0, 300, 16, 40, 0, 0, 110, 27, 3, 18, 1024, 768, 0, 0},
                   360, 129, 220, {332, 319, 360, 147}, IDC_OK, 0, {125, 75, 110, 27}, {}},
        // 80 bytes still gets the 2h margin: W = 480 + 6 + 54 = 540.
        LayoutCase{"Chinese 80 bytes", {0, 480, 16, 80, 400, 13, 110, 27, 3, 18, 1024, 768, 0, 0},
                   540, 155, 220, {242, 306, 540, 173}, IDC_OK, 0, {215, 101, 110, 27}, {}},
        // 81 bytes gets none: W = 486 + 6 = 492.
        LayoutCase{"Chinese 81 bytes", {0, 486, 16, 81, 400, 13, 110, 27, 3, 18, 1024, 768, 0, 0},
                   492, 155, 220, {266, 306, 492, 173}, IDC_OK, 0, {191, 101, 110, 27}, {}},
        // The English line decides the width when it is wider.
        LayoutCase{"English wider, Yes/No", {4, 100, 16, 20, 350, 13, 110, 27, 3, 18, 1024, 768, 0, 0},
                   410, 155, 330, {307, 306, 410, 173}, IDC_BUTTON_YES, IDC_BUTTON_NO, {77, 115, 110, 27},
                   {223, 115, 110, 27}},
        // m > W: the window is m wide but placed, with its buttons, as for W.
        // x1 = (W - 7w/3) / 2 = (160 - 256) / 2 = -48, truncated toward zero.
        LayoutCase{"short texts, OK/Cancel", {1, 100, 16, 10, 0, 0, 110, 27, 3, 18, 1024, 768, 0, 0},
                   160, 129, 330, {432, 319, 330, 147}, IDC_OK, IDC_CANCEL, {-48, 89, 110, 27},
                   {98, 89, 110, 27}},
        LayoutCase{"short texts, OK", {0, 20, 16, 4, 30, 13, 110, 27, 3, 18, 1024, 768, 0, 0},
                   90, 155, 220, {467, 306, 220, 173}, IDC_OK, 0, {-10, 101, 110, 27}, {}},
        // Odd sizes: 7w/3 and 4w/3 are formed before dividing.
        LayoutCase{"odd sizes, Yes/No", {4, 201, 16, 30, 0, 0, 101, 25, 4, 19, 1280, 1024, 0, 0},
                   259, 123, 303, {510, 450, 303, 142}, IDC_BUTTON_YES, IDC_BUTTON_NO, {12, 86, 101, 25},
                   {146, 86, 101, 25}},
        // The title needs 300 + 18 + 2 x 3 + 18 = 342 > 2w: m grows to it,
        // the window is placed and its button centred as for W = 160.
        LayoutCase{"title wider than the buttons, OK",
                   {0, 100, 16, 10, 0, 0, 110, 27, 3, 18, 1024, 768, 300, 18},
                   160, 129, 342, {432, 319, 342, 147}, IDC_OK, 0, {25, 75, 110, 27}, {}},
        // 100 + 18 + 6 + 18 = 142 < 2w = 220: the buttons decide.
        LayoutCase{"title narrower than the buttons, OK",
                   {0, 100, 16, 10, 0, 0, 110, 27, 3, 18, 1024, 768, 100, 18},
                   160, 129, 220, {432, 319, 220, 147}, IDC_OK, 0, {25, 75, 110, 27}, {}},
        // 500 + 18 + 6 + 18 = 542 beats both W = 460 and 3w = 330.
        LayoutCase{"title wider than the texts, Yes/No",
                   {4, 400, 16, 10, 0, 0, 110, 27, 3, 18, 1024, 768, 500, 18},
                   460, 129, 542, {282, 319, 542, 147}, IDC_BUTTON_YES, IDC_BUTTON_NO,
                   {102, 89, 110, 27}, {248, 89, 110, 27}},
        // At 192 DPI the title font doubles with the rest: 400 + 36 + 6 + 36 = 478.
        LayoutCase{"192 DPI, OK", {0, 180, 32, 14, 300, 26, 220, 54, 3, 36, 2048, 1536, 400, 36},
                   414, 310, 478, {817, 613, 478, 346}, IDC_OK, 0, {97, 202, 220, 54}, {}},
        LayoutCase{"other style 9", {9, 300, 16, 40, 0, 0, 110, 27, 3, 18, 1024, 768, 0, 0},
                   360, 129, 330, {332, 319, 360, 147}, IDC_OK, IDC_CANCEL, {52, 89, 110, 27},
                   {198, 89, 110, 27}},
        // An English line broken over five lines of 13: H = 3 x 43 + 65 =
        // 194 instead of two heights of eh; W from the widest line.
        LayoutCase{"English broken over lines, OK",
                   {0, 300, 16, 40, 512, 13, 110, 27, 3, 18, 1024, 768, 0, 0, 65},
                   572, 194, 220, {226, 287, 572, 212}, IDC_OK, 0, {231, 140, 110, 27}, {}}));

TEST(MessageLabels, SpanTheClientWidth)
{
    RECT client = {0, 0, 354, 120};
    Placement chinese = {-1, -1, -1, -1};
    Placement english = {-1, -1, -1, -1};
    ComputeMessageLabels(16, 13, client, &chinese, &english);
    EXPECT_EQ((Placement{0, 10, 354, 48}), chinese);
    EXPECT_EQ((Placement{0, 63, 354, 26}), english);

    ComputeMessageLabels(17, 0, client, &chinese, &english);
    EXPECT_EQ((Placement{0, 11, 354, 51}), chinese);
    EXPECT_EQ((Placement{0, 67, 354, 0}), english);

    // A line broken over lines is as tall as they are.
    ComputeMessageLabels(16, 13, client, &chinese, &english, 78);
    EXPECT_EQ((Placement{0, 10, 354, 48}), chinese);
    EXPECT_EQ((Placement{0, 63, 354, 78}), english);
}

// ---- breaking the English line ---------------------------------------------

// Every byte 6 pixels wide.
int FixedWidth(const char*, int length, void*)
{
    return 6 * length;
}

struct BreakCase {
    const char* name;
    const char* text;
    int maxWidth;
    const char* expected;
    int lines;
};

std::ostream& operator<<(std::ostream& out, const BreakCase& c) { return out << c.name; }

class LineBreaks : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, BreakAtSpacesBackslashesOrWhereTheLineIsFull)
{
    const BreakCase& c = GetParam();
    char out[256];
    memset(out, '#', sizeof(out));
    EXPECT_EQ(c.lines, BreakTextLines(c.text, c.maxWidth, FixedWidth, nullptr, out, sizeof(out))) << c.name;
    EXPECT_STREQ(c.expected, out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineBreaks,
    testing::Values(
        BreakCase{"fits", "Please select a choice.", 600, "Please select a choice.", 1},
        BreakCase{"exactly full", "abcdef", 36, "abcdef", 1},
        BreakCase{"empty", "", 36, "", 1},
        // The space stays at the end of its line.
        BreakCase{"at spaces", "The log file cannot be opened", 60, "The log \r\nfile \r\ncannot be \r\nopened", 4},
        BreakCase{"after backslashes", "C:\\abc\\defgh\\ij", 36, "C:\\\r\nabc\\\r\ndefgh\\\r\nij", 4},
        BreakCase{"a word without a break", "abcdefghij", 24, "abcd\r\nefgh\r\nij", 3},
        BreakCase{"narrower than a character", "abc", 3, "a\r\nb\r\nc", 3},
        BreakCase{"the later of a space and a backslash", "in C:\\folder", 42, "in C:\\\r\nfolder", 2}));

TEST(LineBreaks, LongPathComesBackWholeInLinesThatFit)
{
    std::string path = "C:\\no such folder";
    while (path.size() < 250) {
        path += "\\subfolder" + std::to_string(path.size() % 10);
    }
    std::string text = "The log file cannot be opened: " + path;
    char out[1024];
    int lines = BreakTextLines(text.c_str(), 300, FixedWidth, nullptr, out, sizeof(out));
    std::string joined;
    int counted = 0;
    for (std::string rest = out;; ++counted) {
        size_t end = rest.find("\r\n");
        std::string line = rest.substr(0, end);
        EXPECT_LE(6 * static_cast<int>(line.size()), 300) << "line " << counted << ": " << line;
        EXPECT_FALSE(line.empty()) << "line " << counted;
        joined += line;
        if (end == std::string::npos) {
            break;
        }
        rest = rest.substr(end + 2);
    }
    EXPECT_EQ(lines, counted + 1);
    EXPECT_EQ(text, joined);
    EXPECT_GE(lines, static_cast<int>(6 * text.size() / 300));
}

TEST(LineBreaks, OutputTooSmallKeepsWholeLines)
{
    char out[8];
    memset(out, '#', sizeof(out));
    EXPECT_EQ(1, BreakTextLines("abcdefghij", 24, FixedWidth, nullptr, out, sizeof(out)));
    EXPECT_STREQ("abcd", out);
    char one[1];
    EXPECT_EQ(0, BreakTextLines("abc", 24, FixedWidth, nullptr, one, sizeof(one)));
    EXPECT_STREQ("", one);
}

// Only a line that would make the dialog wider than the screen is broken:
// W = ew + 2 x frame (+ 2h for a Chinese line under 81 bytes).
TEST(LineBreaks, AreNeededOnlyWhenTheDialogWouldLeaveTheScreen)
{
    MessageMetrics metrics = {0, 300, 16, 40, 964, 13, 110, 27, 3, 18, 1024, 768, 0, 0};
    EXPECT_FALSE(NeedsLineBreaks(metrics)) << "964 + 6 + 54 = 1024";
    metrics.englishWidth = 965;
    EXPECT_TRUE(NeedsLineBreaks(metrics));
    metrics.chineseLength = 81;
    EXPECT_FALSE(NeedsLineBreaks(metrics)) << "no margin: 965 + 6";
    metrics.screenWidth = 640;
    EXPECT_TRUE(NeedsLineBreaks(metrics));
    EXPECT_EQ(512, MaxEnglishLineWidth(1024));
}

// ---- the live dialog -------------------------------------------------------

struct Seen {
    std::vector<int> shownButtons;
    std::string chinese;
    std::string english;
    bool englishShown;
    RECT window;
    RECT client;
    POINT firstButton;           // client coordinates
    POINT secondButton;
    RECT chineseLabel;           // client coordinates
    RECT englishLabel;
    HWND owner;
};

RECT ClientRectOf(HWND dialog, int id)
{
    RECT box;
    GetWindowRect(GetDlgItem(dialog, id), &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

struct Script {
    std::vector<UINT> keys;       // WM_KEYDOWN virtual keys posted first
    std::vector<int> commands;    // then WM_COMMAND ids, in order
    Seen seen;
};

Script* script = nullptr;

void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    HWND dialog = FindWindowA("#32770", "Nimbrel Install Message");
    if (dialog == nullptr || script == nullptr) {
        ADD_FAILURE() << "no message dialog";
        return;
    }
    Seen& seen = script->seen;
    for (int id : {IDC_OK, IDC_CANCEL, IDC_BUTTON_YES, IDC_BUTTON_NO}) {
        if (HasStyle(GetDlgItem(dialog, id), WS_VISIBLE)) {
            seen.shownButtons.push_back(id);
        }
    }
    seen.chinese = WindowText(GetDlgItem(dialog, IDC_MESSAGE_CHINESE));
    seen.english = WindowText(GetDlgItem(dialog, IDC_MESSAGE_ENGLISH));
    seen.englishShown = HasStyle(GetDlgItem(dialog, IDC_MESSAGE_ENGLISH), WS_VISIBLE);
    GetWindowRect(dialog, &seen.window);
    GetClientRect(dialog, &seen.client);
    int first = seen.shownButtons.empty() ? IDC_OK : seen.shownButtons.front();
    int second = seen.shownButtons.size() > 1 ? seen.shownButtons.back() : first;
    RECT box = ClientRectOf(dialog, first == IDC_CANCEL ? IDC_OK : first);
    seen.firstButton = POINT{box.left, box.top};
    box = ClientRectOf(dialog, second);
    seen.secondButton = POINT{box.left, box.top};
    seen.chineseLabel = ClientRectOf(dialog, IDC_MESSAGE_CHINESE);
    seen.englishLabel = ClientRectOf(dialog, IDC_MESSAGE_ENGLISH);
    seen.owner = GetWindow(dialog, GW_OWNER);
    for (UINT key : script->keys) {
        PostMessageA(dialog, WM_KEYDOWN, key, 0x00010001);
    }
    for (int id : script->commands) {
        testing_support::PressButton(dialog, id);
    }
}

int ShowScripted(Script* run, const char* chinese, const char* english, int style, HWND owner)
{
    script = run;
    testing_support::DialogAnswerer answerer(
        [](HWND, void*) { SetTimer(nullptr, 0, 1, RunScript); }, nullptr);
    int result = ShowInstallMessage(chinese, english, style, owner);
    script = nullptr;
    return result;
}

struct ButtonCase {
    const char* name;
    int style;
    std::vector<int> shown;
    std::vector<UINT> keys;
    std::vector<int> commands;
    int result;
};

std::ostream& operator<<(std::ostream& out, const ButtonCase& c) { return out << c.name; }

class MessageButtons : public testing::TestWithParam<ButtonCase> {};

TEST_P(MessageButtons, ShowsTheSetAndReturnsThePressedId)
{
    const ButtonCase& c = GetParam();
    Script run;
    run.keys = c.keys;
    run.commands = c.commands;
    int result = ShowScripted(&run, "请您回答提问.", "Please select a choice.", c.style, nullptr);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.shown, run.seen.shownButtons) << c.name;
    EXPECT_EQ(c.style, installer.messageStyle) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MessageButtons,
    testing::Values(
        ButtonCase{"style 0, OK", 0, {IDC_OK}, {}, {IDC_OK}, IDOK},
        ButtonCase{"style 4, Yes", 4, {IDC_BUTTON_YES, IDC_BUTTON_NO}, {}, {IDC_BUTTON_YES}, IDYES},
        ButtonCase{"style 4, No", 4, {IDC_BUTTON_YES, IDC_BUTTON_NO}, {}, {IDC_BUTTON_NO}, IDNO},
        ButtonCase{"style 1, Cancel", 1, {IDC_OK, IDC_CANCEL}, {}, {IDC_CANCEL}, IDCANCEL},
        ButtonCase{"style 1, OK", 1, {IDC_OK, IDC_CANCEL}, {}, {IDC_OK}, IDOK},
        ButtonCase{"ids 3, 4, 5 leave it open", 4, {IDC_BUTTON_YES, IDC_BUTTON_NO}, {}, {3, 4, 5, 1013, IDC_BUTTON_NO},
                   IDNO},
        ButtonCase{"Escape on Yes/No gives 2", 4, {IDC_BUTTON_YES, IDC_BUTTON_NO}, {VK_ESCAPE}, {}, IDCANCEL},
        ButtonCase{"Escape on OK gives 2", 0, {IDC_OK}, {VK_ESCAPE}, {}, IDCANCEL}));

INT_PTR CALLBACK InertDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The English line as given: without the CR LFs of its breaks.
std::string Unbroken(std::string shown)
{
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) {
        shown.erase(at, 2);
    }
    return shown;
}

// The inputs the dialog measures, taken from an instance of its template.
MessageMetrics MeasuredMetrics(const char* chinese, const char* english, int style)
{
    HWND probe = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_MESSAGE), nullptr,
                                    InertDialogProc, 0);
    EXPECT_NE(nullptr, probe);
    RECT buttonBox = {0, 0, 0, 0};
    GetClientRect(GetDlgItem(probe, style == 4 ? IDC_BUTTON_YES : IDC_OK), &buttonBox);
    HDC dc = GetDC(probe);
    TextExtent chineseExtent = MeasureMixedText(dc, chinese);
    SIZE englishExtent = {0, 0};
    if (english != nullptr) {
        GetTextExtentPoint32A(dc, english, static_cast<int>(strlen(english)), &englishExtent);
    }
    ReleaseDC(probe, dc);
    int title = MeasureCaptionText(probe);
    DestroyWindow(probe);
    return MessageMetrics{style,
                          chineseExtent.width,
                          chineseExtent.height,
                          static_cast<int>(strlen(chinese)),
                          static_cast<int>(englishExtent.cx),
                          static_cast<int>(englishExtent.cy),
                          static_cast<int>(buttonBox.right),
                          static_cast<int>(buttonBox.bottom),
                          GetSystemMetrics(SM_CXDLGFRAME),
                          GetSystemMetrics(SM_CYCAPTION),
                          GetSystemMetrics(SM_CXSCREEN),
                          GetSystemMetrics(SM_CYSCREEN),
                          title,
                          GetSystemMetrics(SM_CXSIZE)};
}

TEST(MessageDialog, NullEnglishHidesTheLineAndLaysOutForHeightZero)
{
    Script run;
    run.commands = {IDC_OK};
    const char chinese[] = "祝贺您：安装顺利完成！";
    ASSERT_EQ(IDOK, ShowScripted(&run, chinese, nullptr, 0, nullptr));
    EXPECT_STREQ("", installer.messageSubText);
    EXPECT_EQ(chinese, run.seen.chinese);
    EXPECT_FALSE(run.seen.englishShown);

    MessageMetrics metrics = MeasuredMetrics(chinese, nullptr, 0);
    const int ch = metrics.chineseHeight;
    const int h = metrics.buttonHeight;
    EXPECT_EQ(3 * (ch + h) + metrics.captionHeight, run.seen.window.bottom - run.seen.window.top);
    EXPECT_EQ(2 * ch / 3, run.seen.chineseLabel.top);
    EXPECT_EQ(3 * ch, run.seen.chineseLabel.bottom - run.seen.chineseLabel.top);
    EXPECT_EQ(run.seen.client.right, run.seen.chineseLabel.right - run.seen.chineseLabel.left);
}

TEST(MessageDialog, IsPlacedAsItsLayoutSays)
{
    Script run;
    run.commands = {IDC_BUTTON_NO};
    const char chinese[] = "安装目录有老词库。是否安装新词库(会冲掉老词库)?";
    const char english[] = "Old CiKu (Word Base) is detected. Replace it with new CiKu?";
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_EQ(IDNO, ShowScripted(&run, chinese, english, 4, owner));
    EXPECT_EQ(owner, run.seen.owner);
    EXPECT_EQ(english, run.seen.english);
    EXPECT_TRUE(run.seen.englishShown);

    MessageMetrics metrics = MeasuredMetrics(chinese, english, 4);
    MessageLayout layout = ComputeMessageLayout(metrics);
    EXPECT_EQ(layout.window.x, run.seen.window.left);
    EXPECT_EQ(layout.window.y, run.seen.window.top);
    EXPECT_EQ(layout.window.width, run.seen.window.right - run.seen.window.left);
    EXPECT_EQ(layout.window.height, run.seen.window.bottom - run.seen.window.top);
    EXPECT_EQ(layout.first.x, run.seen.firstButton.x);
    EXPECT_EQ(layout.first.y, run.seen.firstButton.y);
    EXPECT_EQ(layout.second.x, run.seen.secondButton.x);
    EXPECT_EQ(layout.second.y, run.seen.secondButton.y);
    Placement chineseLabel;
    Placement englishLabel;
    ComputeMessageLabels(metrics.chineseHeight, metrics.englishHeight, run.seen.client,
                         &chineseLabel, &englishLabel);
    EXPECT_EQ(chineseLabel.y, run.seen.chineseLabel.top);
    EXPECT_EQ(englishLabel.y, run.seen.englishLabel.top);
    EXPECT_EQ(englishLabel.height, run.seen.englishLabel.bottom - run.seen.englishLabel.top);
    EXPECT_EQ(englishLabel.width, run.seen.englishLabel.right - run.seen.englishLabel.left);
    DestroyWindow(owner);
}

// The title-bar font as a user with large title bars has it (or as 192 DPI
// gives it); the old font comes back at the end.
class LargeTitleFont {
public:
    explicit LargeTitleFont(LONG height)
    {
        saved_.cbSize = sizeof(saved_);
        ok_ = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(saved_), &saved_, 0) != 0;
        NONCLIENTMETRICSA large = saved_;
        large.lfCaptionFont.lfHeight = height;
        ok_ = ok_ && SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof(large), &large, 0);
    }
    ~LargeTitleFont() { SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof(saved_), &saved_, 0); }
    bool ok() const { return ok_; }

    // The title's width in that font, measured here without the dialog.
    int Measure(const char* title) const
    {
        NONCLIENTMETRICSA now;
        now.cbSize = sizeof(now);
        SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(now), &now, 0);
        HFONT font = CreateFontIndirectA(&now.lfCaptionFont);
        HDC dc = GetDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        SIZE extent = {0, 0};
        GetTextExtentPoint32A(dc, title, static_cast<int>(strlen(title)), &extent);
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        return extent.cx;
    }

private:
    NONCLIENTMETRICSA saved_;
    bool ok_ = false;
};

TEST(MessageDialog, IsAsWideAsItsTitleInTheTitleBarFont)
{
    LargeTitleFont font(-40);
    ASSERT_TRUE(font.ok());
    const int title = font.Measure("Nimbrel Install Message");
    Script run;
    run.commands = {IDC_OK};
    ASSERT_EQ(IDOK, ShowScripted(&run, "请您回答提问.", "Please select a choice.", 0, nullptr));
    const int need = title + GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    // The texts and buttons alone would give a dialog narrower than that.
    MessageMetrics untitled = MeasuredMetrics("请您回答提问.", "Please select a choice.", 0);
    untitled.captionTextWidth = 0;
    EXPECT_GT(need, ComputeMessageLayout(untitled).window.width);
    EXPECT_GE(run.seen.window.right - run.seen.window.left, need)
        << "title " << title << " px in the title-bar font";
}

TEST(MessageDialog, LongEnglishLineIsCutToFit)
{
    std::string english(kMessageSubTextBytes + 200, 'e');
    english[kMessageSubTextBytes - 2] = 'L';
    english[kMessageSubTextBytes - 1] = 'X';
    Script run;
    run.commands = {IDC_OK};
    ASSERT_EQ(IDOK, ShowScripted(&run, "内存不够。安装无法继续。", english.c_str(), 0, nullptr));
    EXPECT_EQ(static_cast<size_t>(kMessageSubTextBytes - 1), strlen(installer.messageSubText));
    EXPECT_EQ(english.substr(0, kMessageSubTextBytes - 1), Unbroken(run.seen.english));
}

// The log message with a path of 259 characters: the dialog stays on the
// screen and shows the whole line, broken over lines that each fit its
// label in the label's own font.
TEST(MessageDialog, LineWiderThanTheScreenIsBrokenOverLines)
{
    std::string path = "C:\\no such folder";
    for (int i = 0; path.size() < MAX_PATH - 1; ++i) {
        path += "\\subfolder" + std::to_string(i);
    }
    path.resize(MAX_PATH - 1);
    std::string english = "The log file cannot be opened: " + path;
    Script run;
    run.commands = {IDC_OK};
    ASSERT_EQ(IDOK, ShowScripted(&run, "无法打开日志文件。请检查 /LOG= 所给的路径。", english.c_str(), 0, nullptr));
    EXPECT_EQ(english, Unbroken(run.seen.english));
    EXPECT_NE(std::string::npos, run.seen.english.find("\r\n")) << "not broken: " << run.seen.english;
    EXPECT_GE(run.seen.window.left, 0);
    EXPECT_LE(run.seen.window.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GE(run.seen.window.top, 0);
    EXPECT_LE(run.seen.window.bottom, GetSystemMetrics(SM_CYSCREEN));

    // Measured in the font of the English label of a fresh instance.
    HWND probe = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_MESSAGE), nullptr,
                                    InertDialogProc, 0);
    ASSERT_NE(nullptr, probe);
    HDC dc = GetDC(probe);
    HGDIOBJ previous = SelectObject(
        dc, reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(probe, IDC_MESSAGE_ENGLISH, WM_GETFONT, 0, 0)));
    TEXTMETRICA font;
    ASSERT_TRUE(GetTextMetricsA(dc, &font));
    const int labelWidth = run.seen.englishLabel.right - run.seen.englishLabel.left;
    int lines = 0;
    std::string rest = run.seen.english;
    for (;; ++lines) {
        size_t end = rest.find("\r\n");
        std::string line = rest.substr(0, end);
        SIZE extent = {0, 0};
        GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &extent);
        EXPECT_LE(extent.cx, labelWidth) << "line " << lines << ": " << line;
        EXPECT_LE(extent.cx, GetSystemMetrics(SM_CXSCREEN) / 2) << "line " << lines;
        if (end == std::string::npos) {
            break;
        }
        rest = rest.substr(end + 2);
    }
    ++lines;
    SelectObject(dc, previous);
    ReleaseDC(probe, dc);
    DestroyWindow(probe);
    EXPECT_GE(lines, 3);
    EXPECT_GE(run.seen.englishLabel.bottom - run.seen.englishLabel.top, lines * font.tmHeight);
    // The buttons stay below the text.
    EXPECT_GE(run.seen.firstButton.y, run.seen.englishLabel.bottom);
}

struct ActivationSeen {
    bool yesShown;
    bool noShown;
    std::string chinese;
};

// Looks at the dialog at the moment it is activated, then answers No.
void InspectAtActivation(HWND dialog, void* context)
{
    auto* seen = static_cast<ActivationSeen*>(context);
    seen->yesShown = HasStyle(GetDlgItem(dialog, IDC_BUTTON_YES), WS_VISIBLE);
    seen->noShown = HasStyle(GetDlgItem(dialog, IDC_BUTTON_NO), WS_VISIBLE);
    seen->chinese = WindowText(GetDlgItem(dialog, IDC_MESSAGE_CHINESE));
    testing_support::PressButton(dialog, IDC_BUTTON_NO);
}

TEST(MessageDialog, IsActivatedOnlyOnceLaidOut)
{
    ActivationSeen seen = {false, false, ""};
    testing_support::DialogAnswerer answerer(InspectAtActivation, &seen);
    EXPECT_EQ(IDNO, ShowInstallMessage("是否安装新词库?", "Replace it?", 4, nullptr));
    EXPECT_EQ(1, answerer.Count());
    EXPECT_TRUE(seen.yesShown);
    EXPECT_TRUE(seen.noShown);
    EXPECT_EQ("是否安装新词库?", seen.chinese);
}

}  // namespace
