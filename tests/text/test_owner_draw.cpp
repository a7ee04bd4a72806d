// Owner-drawn buttons, list items and check boxes: real controls from the
// real templates, drawn into 32-bit DIB sections and compared pixel by pixel.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <ostream>
#include <string>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "tests/text/text_test_support.h"
#include "text/glyph_atlas.h"
#include "text/mixed_text.h"
#include "text/owner_draw.h"

using namespace text_testing;

namespace {

// The colour of the outline round a default button, and the ink expected for list box text. The
// other expected colours come from GetSysColor, because they follow the desktop's colour scheme.
const COLORREF kBlack = RGB(0, 0, 0);

std::string Text(const RECT& r) { return RectText(r); }

// RECT has no operator== in C++, so the four edges are compared here. Callers wrap this in
// EXPECT_TRUE and append the text of the actual rectangle, since a bare false would not tell which
// edge was wrong.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---- the arithmetic ---------------------------------------------------------

struct PlaceCase {
    // Streamed into failure messages and also used as the suffix of the generated test name, so it
    // must be unique within its table and hold just ASCII letters, digits and underscores. The
    // same holds for the other case tables.
    const char* name;
    RECT item;
    int width;
    int centred;
    int pressed;
    int x;
    int y;
};

// gtest prints a parameter through this operator when it finds one; without it a failing case
// would be shown as a dump of the struct's bytes. The case structs below have the same operator
// for the same reason.
std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.name; }

class PlaceButtonCaptionTable : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceButtonCaptionTable, TopLeftOfTheCaption)
{
    const PlaceCase& c = GetParam();
    POINT at = PlaceButtonCaption(c.item, c.width, c.centred, c.pressed);
    EXPECT_EQ(c.x, at.x) << c.name;
    EXPECT_EQ(c.y, at.y) << c.name;
}

// The x is left + (item width - text width) / 2 and the y is top + (item height - 16) / 2: for the
// first case 10 + (100 - 40) / 2 = 40 and 20 + (26 - 16) / 2 = 25. A press adds 2 to x and 1 to y.
// When the text does not fit, the remainder is negative and the division truncates towards zero,
// so (50 - 71) / 2 gives -10, not -11, and (9 - 16) / 2 gives -3. A shift instead of the division
// would break both cases.
INSTANTIATE_TEST_SUITE_P(Captions, PlaceButtonCaptionTable, testing::Values(
    PlaceCase{"centred", {10, 20, 110, 46}, 40, 1, 0, 40, 25},
    PlaceCase{"centred_odd_remainder", {0, 0, 101, 27}, 40, 1, 0, 30, 5},
    PlaceCase{"left_aligned", {10, 20, 110, 46}, 40, 0, 0, 10, 25},
    PlaceCase{"pressed_moves_right_and_down", {10, 20, 110, 46}, 40, 1, 1, 42, 26},
    PlaceCase{"pressed_left_aligned", {10, 20, 110, 46}, 40, 0, 1, 12, 26},
    PlaceCase{"wider_than_the_control", {0, 0, 50, 16}, 71, 1, 0, -10, 0},
    PlaceCase{"lower_than_the_text", {0, 0, 50, 9}, 10, 1, 0, 20, -3}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

struct FocusCase {
    const char* name;
    RECT item;
    RECT focus;
};

std::ostream& operator<<(std::ostream& out, const FocusCase& c) { return out << c.name; }

class ButtonFocusRectTable : public testing::TestWithParam<FocusCase> {};

// The item moves in by a tenth of its width on the left and right and by an eighth of its height
// at the top and bottom.
TEST_P(ButtonFocusRectTable, TenthAndEighthInset)
{
    const FocusCase& c = GetParam();
    RECT focus = ButtonFocusRect(c.item);
    EXPECT_TRUE(SameRect(c.focus, focus)) << c.name << ": " << Text(focus);
}

// Both insets truncate: 119 / 10 is 11 and 23 / 8 is 2, giving {11, 2, 108, 21}. An item narrower
// than 10 and lower than 8, such as the 9 by 7 one, gets insets of 0, so its focus rectangle is
// the item itself.
INSTANTIATE_TEST_SUITE_P(Buttons, ButtonFocusRectTable, testing::Values(
    FocusCase{"round_numbers", {0, 0, 100, 40}, {10, 5, 90, 35}},
    FocusCase{"offset_item", {4, 3, 124, 31}, {16, 6, 112, 28}},
    FocusCase{"truncates", {0, 0, 119, 23}, {11, 2, 108, 21}},
    FocusCase{"too_small_to_inset", {5, 5, 14, 12}, {5, 5, 14, 12}}),
    [](const testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

struct CheckLayoutCase {
    const char* name;
    int width;
    int height;
    // The full window style, as GetWindowLong would give it, not just the button type. The layout
    // has to pick the type out of it.
    LONG style;
    int checked;
    int enabled;
    RECT box;
    // Flags for DrawFrameControl: the kind of button, plus DFCS_CHECKED and DFCS_INACTIVE when
    // they apply.
    UINT state;
    int captionX;
    int captionY;
};

std::ostream& operator<<(std::ostream& out, const CheckLayoutCase& c) { return out << c.name; }

class LayOutCheckBoxTable : public testing::TestWithParam<CheckLayoutCase> {};

// The fill rectangle is not in the table because it follows from the size alone: 2 pixels beyond
// the control on each side, so the background covers the whole client area.
TEST_P(LayOutCheckBoxTable, BoxStateAndCaption)
{
    const CheckLayoutCase& c = GetParam();
    CheckBoxLayout layout = LayOutCheckBox(c.width, c.height, c.style, c.checked, c.enabled);
    EXPECT_TRUE(SameRect(Rect(-2, -2, c.width + 2, c.height + 2), layout.fill))
        << c.name << ": fill " << Text(layout.fill);
    EXPECT_TRUE(SameRect(c.box, layout.box)) << c.name << ": box " << Text(layout.box);
    EXPECT_EQ(c.state, layout.frameState) << c.name;
    EXPECT_EQ(c.captionX, layout.captionX) << c.name;
    EXPECT_EQ(c.captionY, layout.captionY) << c.name;
}

// Window bits mixed into each style, so that a layout which compared the whole style with a BS_
// value would fail the table.
const LONG kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The caption starts one box width to the right of the box, at 2 * right - left: 2 * 17 - 2 = 32
// for a check box 26 high and 2 * 20 + 1 = 41 for a radio button. The h in the notes below is the
// control's height plus 4. For 20 high the square runs from -2 to 22; shrunk by 6 it is 4 to 16,
// then the edges move singly: left 4 - 3 = 1, top 4 - 1 = 3, right and bottom 16 - 3 = 13.
// BS_3STATE shows that geometry and frame kind are chosen separately.
INSTANTIATE_TEST_SUITE_P(CheckBoxes, LayOutCheckBoxTable, testing::Values(
    CheckLayoutCase{"auto_check_box_26_high", 300, 26, kChild | BS_AUTOCHECKBOX, 0, 1,
                    {2, 4, 17, 18}, DFCS_BUTTONCHECK, 32, 1},
    CheckLayoutCase{"check_box_26_high", 300, 26, kChild | BS_CHECKBOX, 0, 1,
                    {2, 4, 17, 18}, DFCS_BUTTONCHECK, 32, 1},
    CheckLayoutCase{"auto_radio_26_high", 300, 26, kChild | BS_AUTORADIOBUTTON, 0, 1,
                    {-1, 1, 20, 24}, DFCS_BUTTONRADIO, 41, 1},
    CheckLayoutCase{"radio_26_high", 300, 26, kChild | BS_RADIOBUTTON, 0, 1,
                    {-1, 1, 20, 24}, DFCS_BUTTONRADIO, 41, 1},
    CheckLayoutCase{"three_state_gets_radio_geometry_but_a_box", 300, 26, kChild | BS_3STATE, 0, 1,
                    {-1, 1, 20, 24}, DFCS_BUTTONCHECK, 41, 1},
    CheckLayoutCase{"checked", 300, 26, kChild | BS_AUTOCHECKBOX, 1, 1,
                    {2, 4, 17, 18}, DFCS_BUTTONCHECK | DFCS_CHECKED, 32, 1},
    CheckLayoutCase{"disabled", 300, 26, kChild | BS_AUTOCHECKBOX, 0, 0,
                    {2, 4, 17, 18}, DFCS_BUTTONCHECK | DFCS_INACTIVE, 32, 1},
    CheckLayoutCase{"checked_disabled_radio", 300, 26, kChild | BS_AUTORADIOBUTTON, 1, 0,
                    {-1, 1, 20, 24}, DFCS_BUTTONRADIO | DFCS_CHECKED | DFCS_INACTIVE, 41, 1},
    // h = 24: shrink 6, then 1 up, 3 left, 3 off the right, 3 off the bottom.
    CheckLayoutCase{"check_box_20_high", 150, 20, kChild | BS_AUTOCHECKBOX, 0, 1,
                    {1, 3, 13, 13}, DFCS_BUTTONCHECK, 25, 1},
    // h = 24: shrink 2, then 1 left, 1 down, 4 off the right, 2 off the bottom.
    CheckLayoutCase{"radio_20_high", 150, 20, kChild | BS_AUTORADIOBUTTON, 0, 1,
                    {-1, 1, 16, 18}, DFCS_BUTTONRADIO, 33, 1}),
    [](const testing::TestParamInfo<CheckLayoutCase>& info) { return std::string(info.param.name); });

// For a caption at x 32, y 1 and 100 wide, the rectangle starts one pixel left of and above the
// text and ends 3 past its right edge: 32 + 100 + 3 = 135. The bottom is 1 + 18 = 19, which leaves
// 2 pixels under the 16 pixel high cells.
TEST(CheckBoxFocusRect, AroundTheCaption)
{
    RECT focus = CheckBoxFocusRect(32, 1, 100);
    EXPECT_TRUE(SameRect(Rect(31, 0, 135, 19), focus)) << Text(focus);
}

struct FitCase {
    LRESULT length;
    bool fits;
};

// The limit is 259 bytes, which with the terminating zero makes 260. LB_ERR is -1 and must be
// refused as well: a test for "less than 260" alone would accept it and go on to fetch an item
// that does not exist.
TEST(ListItemFits, OnlyWhatTheBufferHolds)
{
    const FitCase cases[] = {{0, true}, {54, true}, {259, true}, {260, false}, {5000, false},
                             {LB_ERR, false}};
    for (const FitCase& c : cases) {
        EXPECT_EQ(c.fits, ListItemFits(c.length)) << "length " << c.length;
    }
}

// These ids belong to the check boxes of the wizard and have a table apart from the one for
// owner-drawn buttons. The same number can be in both with different captions: 1008 is an answer
// here but the directories label in ButtonCaptionTable, and 1006 has a caption there but none
// here. A null result tells the painter to use the window text.
TEST(CaptionTables, CheckBoxCaptionsByIdAndWindowTextOtherwise)
{
    EXPECT_STREQ("建立桌面图标？  (Place an icon on Desktop)", LookupCheckBoxCaption(1004));
    EXPECT_STREQ("开机时自动启动？(Auto-start on boot)", LookupCheckBoxCaption(1005));
    EXPECT_STREQ("正确(OK)", LookupCheckBoxCaption(1007));
    EXPECT_STREQ("不正确(NO)", LookupCheckBoxCaption(1008));
    EXPECT_EQ(nullptr, LookupCheckBoxCaption(1010));
    EXPECT_EQ(nullptr, LookupCheckBoxCaption(1006));
}

// ---- drawing fixtures ---------------------------------------------------------

class OwnerDrawTest : public testing::Test {
protected:
    // gtest runs this pair once for each test suite built on the fixture, derived ones included,
    // so every suite loads the atlas for itself and releases it after its last test.
    static void SetUpTestSuite() { ASSERT_EQ(AtlasLoaded, LoadGlyphAtlas()); }
    static void TearDownTestSuite() { ReleaseGlyphAtlas(); }

    void SetUp() override
    {
        ASSERT_NE(nullptr, installer.atlas.sheetDc[0]) << "atlas not loaded";
        // The drawing code reads the global installer state. The copy is taken before a test
        // changes anything, and TearDown puts back just the fields that tests in this file write.
        // A test that sets a further field has to add it there, or the value leaks into later
        // tests.
        saved_ = installer;
        // A popup that is not shown; it is there to own the test buttons, since WS_CHILD windows
        // need a parent.
        parent_ = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 600, 200, nullptr,
                                  nullptr, installer.instance, nullptr);
        ASSERT_NE(nullptr, parent_);
    }
    void TearDown() override
    {
        // Destroys the buttons made by MakeButton too, as they are its children.
        DestroyWindow(parent_);
        installer.currentStep = saved_.currentStep;
        installer.sampleFont = saved_.sampleFont;
        installer.isNtPlatform = saved_.isNtPlatform;
        installer.savedButtonProc = saved_.savedButtonProc;
    }

    // Gives a real window, because DrawOwnerButton works from an item whose hwndItem may be asked
    // for its text. For a child window the menu argument of CreateWindowEx carries the control id.
    // The button stays hidden and is drawn by calling DrawOwnerButton directly. The parent owns
    // it, so callers need not destroy it.
    HWND MakeButton(int id, const char* text, DWORD style = BS_OWNERDRAW)
    {
        return CreateWindowExA(0, "BUTTON", text, WS_CHILD | style, 0, 0, 200, 30, parent_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               installer.instance, nullptr);
    }

    // Builds what the platform would pass with WM_DRAWITEM. The id is read back from the window,
    // so CtlID and hwndItem cannot disagree. The rectangle need not match the window's size: tests
    // place it away from the canvas edge to catch drawing outside the item.
    static DRAWITEMSTRUCT ButtonItem(HWND button, HDC dc, RECT rc, UINT action, UINT state)
    {
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = GetDlgCtrlID(button);
        item.itemID = 0;
        item.itemAction = action;
        item.itemState = state;
        item.hwndItem = button;
        item.hDC = dc;
        item.rcItem = rc;
        return item;
    }

    // The face of an owner-drawn button with `caption` where the table puts
    // it, without the frame.
    static void DrawExpectedFace(Canvas& canvas, RECT rc, const char* caption, bool centred,
                                 bool pressed)
    {
        FillRect(canvas.Dc(), &rc, GetSysColorBrush(COLOR_BTNFACE));
        // The position is worked out again here instead of through PlaceButtonCaption, so a
        // mistake in that function cannot cancel itself out in the comparison. The width is
        // measured in the context that is drawn to.
        int w = MeasureMixedText(canvas.Dc(), caption).width;
        int x = centred ? rc.left + (rc.right - rc.left - w) / 2 : rc.left;
        int y = rc.top + (rc.bottom - rc.top - 16) / 2;
        if (pressed) {
            x += 2;
            y += 1;
        }
        DrawMixedText(canvas.Dc(), x, y, caption, 0);
    }

    InstallerState saved_;
    HWND parent_ = nullptr;
};

// ---- DrawOwnerButton: the caption table ------------------------------------------

struct CaptionCase {
    const char* name;
    int id;
    int step;
    const char* windowText;
    const char* caption;   // what must be drawn
    bool framed;
    bool centred;
};

std::ostream& operator<<(std::ostream& out, const CaptionCase& c) { return out << c.name; }

// gtest needs one fixture that is both a test and parameter holder; WithParamInterface adds the
// parameter to OwnerDrawTest, which TestWithParam could not do as it derives from testing::Test
// itself.
class ButtonCaptionTable : public OwnerDrawTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(ButtonCaptionTable, CaptionFrameAndAlignment)
{
    const CaptionCase& c = GetParam();
    // Set before drawing, because the caption of button 1001 depends on the current step.
    installer.currentStep = c.step;
    HWND button = MakeButton(c.id, c.windowText);
    ASSERT_NE(nullptr, button);
    const RECT rc = Rect(4, 3, 524, 29);
    Canvas canvas(530, 34);
    canvas.FillPattern();
    Canvas expected(530, 34);
    // Copied before anything is drawn, so both canvases hold the same pattern and any pixel
    // touched outside the item shows up as a difference.
    expected.CopyFrom(canvas);

    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, ODA_DRAWENTIRE, 0);
    DrawOwnerButton(&item, parent_);

    DrawExpectedFace(expected, rc, c.caption, c.centred, false);
    // Inside the frame (or everywhere when there is none) only the face and
    // the caption; outside the item nothing.
    RECT inner = c.framed ? Rect(rc.left + 3, rc.top + 3, rc.right - 3, rc.bottom - 3) : rc;
    // The frame itself is left out of this comparison, as DrawExpectedFace does not draw one;
    // ButtonFrame checks its rings. The four strips after it cover all that lies above, left of,
    // below and right of the item.
    EXPECT_EQ("", FirstDifference(canvas, expected, inner)) << c.name;
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 530, rc.top))) << c.name;
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, rc.left, 34))) << c.name;
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, rc.bottom, 530, 34))) << c.name;
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(rc.right, 0, 530, 34))) << c.name;
    // One pixel in from the corner is (5, 4). A frame has its highlight there, while an unframed
    // label still has the plain face: captions start at y 3 + (26 - 16) / 2 = 8, so no text can
    // reach it.
    COLORREF leftRing = canvas.Pixel(rc.left + 1, rc.top + 1);   // above any caption
    EXPECT_EQ(c.framed ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNFACE), leftRing)
        << c.name << ": frame";
}

// The first 79 bytes of the longer window text used in the last case: 10 + 26 + 10 + 26 make 72,
// and 7 digits complete it. With the terminating zero that is 80.
const char k79Bytes[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456";

// Most window texts here are empty or differ from the caption, so a case fails if a listed id
// falls back to its window text. Id 1013 and the unlisted ids do show that text. Button 1001 reads
// as Next on steps 0 to 2 and as Agree/Install on steps 3 and 99, which bounds the switch from
// both sides. The labels are unframed, and four of them are left-aligned: 1006, 1008, 1010 and
// 1016.
INSTANTIATE_TEST_SUITE_P(EveryId, ButtonCaptionTable, testing::Values(
    CaptionCase{"ok_1", 1, 0, "OK", "确认 OK", true, true},
    CaptionCase{"cancel_2", 2, 0, "Cancel", "取消 Cancel", true, true},
    CaptionCase{"back_3", 3, 1, "&Back", "退一步 Back", true, true},
    CaptionCase{"yes_6", 6, 0, "", "是 Yes", true, true},
    CaptionCase{"no_7", 7, 0, "", "否 No", true, true},
    CaptionCase{"next_1001_page_0", 1001, 0, "Next", "下一步 Next", true, true},
    CaptionCase{"next_1001_page_1", 1001, 1, "Next", "下一步 Next", true, true},
    CaptionCase{"next_1001_page_2", 1001, 2, "Next", "下一步 Next", true, true},
    CaptionCase{"install_1001_page_3", 1001, 3, "Next", "同意/安装 Agree/Install", true, true},
    CaptionCase{"install_1001_final_step", 1001, 99, "Next", "同意/安装 Agree/Install", true, true},
    CaptionCase{"browse_1003", 1003, 0, "Browse ....", "改变 Browse ....", true, true},
    CaptionCase{"path_label_1006_left", 1006, 0, "Install Path", "安装路径： (Install Path)", false, false},
    CaptionCase{"directories_1008_left", 1008, 0, "", "路径 (Directories):", false, false},
    CaptionCase{"product_1009", 1009, 0, "Tolvo", "《拓沃》 Tolvo", false, true},
    CaptionCase{"drives_1010_left", 1010, 0, "", "磁盘 (Drives):", false, false},
    CaptionCase{"engine_1011", 1011, 0, "", "中文输入引擎 Input Engine", false, true},
    CaptionCase{"setup_1012", 1012, 0, "Setup", "安装程序", false, true},
    CaptionCase{"message_line_1013_window_text", 1013, 0, "请插入盘 Insert disk", "请插入盘 Insert disk", false, true},
    CaptionCase{"drive_hint_1016_left", 1016, 0, "x",
                "Please replace @ with USB drive letter. 请将以上@换成USB盘号.", false, false},
    CaptionCase{"question_1017", 1017, 0, "", "以上中文显示正确吗 (Is the Above Chinese Display OK)?", false, true},
    CaptionCase{"pinyin_1020", 1020, 0, "PinYin Only", "[ 拼音 PinYin Only ]", false, true},
    CaptionCase{"language_label_1030", 1030, 0, "", "User Interface Language 用户界面语言", false, true},
    CaptionCase{"unlisted_id_window_text", 1500, 0, "Plain 文字", "Plain 文字", true, true},
    CaptionCase{"unlisted_id_text_cut_at_79_bytes", 1501, 0,
                "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij",
                k79Bytes, true, true}),
    [](const testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

// Id 1021 is listed but has no caption. The window text is there to show that it does not fall
// back to it as an unlisted id would.
TEST_F(OwnerDrawTest, UnusedLabelShowsOnlyItsFace)
{
    HWND button = MakeButton(1021, "would show if read");
    Canvas canvas(200, 30);
    canvas.FillPattern();
    RECT rc = Rect(0, 0, 200, 30);
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, ODA_DRAWENTIRE, 0);
    DrawOwnerButton(&item, parent_);
    EXPECT_EQ("", FirstPixelNotOf(canvas, rc, GetSysColor(COLOR_BTNFACE)));
}

TEST_F(OwnerDrawTest, OtherControlTypesAreLeftAlone)
{
    HWND button = MakeButton(1001, "Next");
    Canvas canvas(200, 30);
    canvas.FillPattern();
    Canvas before(200, 30);
    before.CopyFrom(canvas);
    // The item asks for a full draw with focus, so a missing check of the control type would leave
    // a face, a caption or a focus rectangle on the pattern.
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), Rect(0, 0, 200, 30), ODA_DRAWENTIRE,
                                     ODS_FOCUS);
    item.CtlType = ODT_STATIC;
    DrawOwnerButton(&item, parent_);
    EXPECT_EQ("", FirstDifference(canvas, before, Rect(0, 0, 200, 30)));
}

TEST_F(OwnerDrawTest, DisabledLooksLikeEnabled)
{
    HWND button = MakeButton(1006, "");
    Canvas enabled(300, 30), disabled(300, 30);
    DRAWITEMSTRUCT item = ButtonItem(button, enabled.Dc(), Rect(0, 0, 300, 30), ODA_DRAWENTIRE, 0);
    DrawOwnerButton(&item, parent_);
    // The same item is used again with just the context and the state changed, so nothing else can
    // account for a difference.
    item.hDC = disabled.Dc();
    item.itemState = ODS_DISABLED;
    DrawOwnerButton(&item, parent_);
    EXPECT_EQ("", FirstDifference(disabled, enabled, Rect(0, 0, 300, 30)));
}

// ---- DrawOwnerButton: frame, pressed state, default outline -----------------------

enum Ring { Face, Highlight, Shadow, Black };

struct FramePixel {
    int x;
    int y;
    Ring ring;
};

struct FrameCase {
    const char* name;
    int id;
    UINT state;
    // A shorter list is filled up with zeros by aggregate initialisation, and the test stops at
    // the first (0, 0). That point can serve as the end mark because it lies outside the item.
    FramePixel pixels[13];
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) { return out << c.name; }

COLORREF RingColour(Ring ring)
{
    switch (ring) {
    case Face: return GetSysColor(COLOR_BTNFACE);
    case Highlight: return GetSysColor(COLOR_BTNHIGHLIGHT);
    case Shadow: return GetSysColor(COLOR_BTNSHADOW);
    default: return kBlack;
    }
}

class ButtonFrame : public OwnerDrawTest, public testing::WithParamInterface<FrameCase> {};

// Item (4, 3, 124, 31): L 4, T 3, R 124, B 31; the middle is x 60, y 17.
TEST_P(ButtonFrame, RingColours)
{
    const FrameCase& c = GetParam();
    // Under a colour scheme where these colours coincide the pixel checks could not tell raised
    // from pressed, so the test stops here instead of passing for nothing.
    ASSERT_NE(RingColour(Highlight), RingColour(Shadow));
    ASSERT_NE(RingColour(Face), RingColour(Shadow));
    HWND button = MakeButton(c.id, "");
    Canvas canvas(130, 36);
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), Rect(4, 3, 124, 31), ODA_SELECT, c.state);
    DrawOwnerButton(&item, parent_);
    for (const FramePixel& p : c.pixels) {
        if (p.x == 0 && p.y == 0) {
            break;
        }
        EXPECT_EQ(RingColour(p.ring), canvas.Pixel(p.x, p.y))
            << c.name << ": pixel (" << p.x << ", " << p.y << ") should be ring " << p.ring;
    }
}

// RECT edges are exclusive at the right and bottom, so the outermost ring is x 4 and 123, y 3 and
// 30. A plain button keeps the face colour on the outer left and top, has two highlight lines
// inside them and three shadow lines at the right and bottom. A press swaps highlight and shadow.
// The default button 1001 has black all round and a second black line at the right and bottom (x
// 122, y 29), and neither changes when it is pressed.
INSTANTIATE_TEST_SUITE_P(Buttons, ButtonFrame, testing::Values(
    FrameCase{"plain_button", 3, 0,
              {{4, 17, Face}, {60, 3, Face}, {5, 4, Highlight}, {5, 17, Highlight},
               {6, 17, Highlight}, {60, 4, Highlight}, {60, 5, Highlight}, {122, 17, Shadow},
               {121, 17, Shadow}, {60, 29, Shadow}, {60, 28, Shadow}, {123, 17, Shadow},
               {60, 30, Shadow}}},
    FrameCase{"plain_button_pressed", 3, ODS_SELECTED,
              {{4, 17, Face}, {60, 3, Face}, {5, 4, Shadow}, {5, 17, Shadow},
               {6, 17, Shadow}, {60, 4, Shadow}, {60, 5, Shadow}, {122, 17, Highlight},
               {121, 17, Highlight}, {60, 29, Highlight}, {60, 28, Highlight},
               {123, 17, Highlight}, {60, 30, Highlight}}},
    FrameCase{"default_button", 1001, 0,
              {{4, 17, Black}, {60, 3, Black}, {123, 17, Black}, {60, 30, Black},
               {4, 3, Black}, {123, 30, Black}, {122, 17, Black}, {60, 29, Black},
               {5, 17, Highlight}, {6, 17, Highlight}, {60, 5, Highlight}, {121, 17, Shadow},
               {60, 28, Shadow}}},
    FrameCase{"default_button_pressed", 1001, ODS_SELECTED,
              {{4, 17, Black}, {60, 3, Black}, {123, 17, Black}, {60, 30, Black},
               {4, 3, Black}, {123, 30, Black}, {122, 17, Black}, {60, 29, Black},
               {5, 17, Shadow}, {6, 17, Shadow}, {60, 5, Shadow}, {121, 17, Highlight},
               {60, 28, Highlight}}}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ODA_SELECT must redraw the whole face, since the caption moves and its old pixels have to go.
// The second comparison, against the caption at rest, proves that a shift of 2 and 1 is visible to
// FirstDifference. The inner rectangle is the item less 3 pixels of frame on each side.
TEST_F(OwnerDrawTest, PressedCaptionMovesTwoRightAndOneDown)
{
    HWND button = MakeButton(3, "");
    const RECT rc = Rect(4, 3, 124, 31);
    Canvas canvas(130, 36), expected(130, 36), unpressed(130, 36);
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, ODA_SELECT, ODS_SELECTED);
    DrawOwnerButton(&item, parent_);
    DrawExpectedFace(expected, rc, "退一步 Back", true, true);
    DrawExpectedFace(unpressed, rc, "退一步 Back", true, false);
    RECT inner = Rect(7, 6, 121, 28);
    EXPECT_EQ("", FirstDifference(canvas, expected, inner));
    EXPECT_NE("", FirstDifference(canvas, unpressed, inner));
}

// ---- DrawOwnerButton: the display-test sample ------------------------------------

class SampleButton : public OwnerDrawTest {
protected:
    void SetUp() override
    {
        OwnerDrawTest::SetUp();
        // Larger than a cell, so that placing by the font's own metrics
        // would put the sample elsewhere.
        font_ = CreateFontA(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0,
                            "Courier New");
        ASSERT_NE(nullptr, font_);
    }
    void TearDown() override
    {
        // The base class first puts the old sampleFont back, so the installer state does not refer
        // to the font when it is deleted.
        OwnerDrawTest::TearDown();
        DeleteObject(font_);
    }
    HFONT font_ = nullptr;
};

TEST_F(SampleButton, CentredByAtlasMetricsAndDrawnInTheSampleFont)
{
    const char* sample = "日出江花红胜火";
    const RECT rc = Rect(3, 2, 323, 46);
    // The platform flag is switched both ways, and the sample must be in the same place and look
    // the same as DrawSampleText's output each time.
    for (int nt = 0; nt <= 1; ++nt) {
        installer.isNtPlatform = nt;
        installer.sampleFont = font_;
        HWND button = MakeButton(1018, "");
        Canvas canvas(330, 50), expected(330, 50);
        canvas.FillPattern();
        expected.CopyFrom(canvas);
        // The font selected before the call. A context that still has the sample font selected
        // would draw later text in it, and the font could not be deleted while selected.
        HGDIOBJ stock = GetCurrentObject(canvas.Dc(), OBJ_FONT);
        DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, ODA_DRAWENTIRE, 0);
        DrawOwnerButton(&item, parent_);
        EXPECT_EQ(stock, GetCurrentObject(canvas.Dc(), OBJ_FONT)) << "font not put back";

        FillRect(expected.Dc(), &rc, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ previous = SelectObject(expected.Dc(), font_);
        SIZE inFont = {};
        GetTextExtentPoint32W(expected.Dc(), L"日出江花红胜火", 7, &inFont);
        // Seven characters at 16 pixels each make 112, the width used for centring. If this font
        // measured 112 too, a sample centred by the font's metrics would land in the same place
        // and the test would prove nothing.
        ASSERT_NE(112, inFont.cx) << "the font does not tell the metrics apart";
        // The left edge is 3 + (320 - 112) / 2 = 107 and the top 2 + (44 - 16) / 2 = 16, although
        // the font is 30 pixels high.
        DrawSampleText(expected.Dc(), 3 + (320 - 112) / 2, 2 + (44 - 16) / 2, sample,
                       static_cast<int>(strlen(sample)));
        SelectObject(expected.Dc(), previous);
        EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 330, 50))) << "nt " << nt;
        DestroyWindow(button);
    }
}

// Without a sample font nothing may be drawn in its place, neither in the context's current font
// nor from the atlas.
TEST_F(SampleButton, NoSampleFontLeavesThePlainFace)
{
    installer.sampleFont = nullptr;
    HWND button = MakeButton(1018, "");
    Canvas canvas(330, 50);
    RECT rc = Rect(0, 0, 330, 50);
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, ODA_DRAWENTIRE, 0);
    DrawOwnerButton(&item, parent_);
    EXPECT_EQ("", FirstPixelNotOf(canvas, rc, GetSysColor(COLOR_BTNFACE)));
}

// ---- DrawOwnerButton: focus --------------------------------------------------------

struct FocusDrawCase {
    const char* name;
    UINT action;
    UINT state;
    // Whether a full, unfocused face is expected. When both flags are false the pattern must be
    // left untouched.
    bool face;
    bool focus;
};

std::ostream& operator<<(std::ostream& out, const FocusDrawCase& c) { return out << c.name; }

class ButtonFocus : public OwnerDrawTest, public testing::WithParamInterface<FocusDrawCase> {};

TEST_P(ButtonFocus, FocusRectangleInsets)
{
    const FocusDrawCase& c = GetParam();
    HWND button = MakeButton(2, "");
    const RECT rc = Rect(4, 3, 124, 31);
    Canvas canvas(130, 36), expected(130, 36);
    canvas.FillPattern();
    expected.CopyFrom(canvas);
    DRAWITEMSTRUCT item = ButtonItem(button, canvas.Dc(), rc, c.action, c.state);
    DrawOwnerButton(&item, parent_);

    // The expected face comes from DrawOwnerButton itself, without focus, so this test judges just
    // the focus rectangle; the face and frame are checked by the tests above.
    if (c.face) {
        DRAWITEMSTRUCT plain = ButtonItem(button, expected.Dc(), rc, ODA_DRAWENTIRE, 0);
        DrawOwnerButton(&plain, parent_);
    }
    if (c.focus) {
        RECT focus = Rect(16, 6, 112, 28);   // a tenth of 120 and an eighth of 28 in
        // DrawFocusRect inverts pixels by XOR, so its result depends on what lies beneath and a
        // second call erases the first. It therefore has to come after the face, and once.
        DrawFocusRect(expected.Dc(), &focus);
    }
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 130, 36))) << c.name;
}

// ODA_FOCUS means that just the focus changed: with ODS_FOCUS the rectangle goes on top of what is
// already there, here the pattern, and without it nothing is drawn. ODA_DRAWENTIRE redraws the
// face and adds the rectangle if the button has the focus.
INSTANTIATE_TEST_SUITE_P(Notifications, ButtonFocus, testing::Values(
    FocusDrawCase{"gaining_focus_draws_over_the_existing_face", ODA_FOCUS, ODS_FOCUS, false, true},
    FocusDrawCase{"losing_focus_draws_nothing", ODA_FOCUS, 0, false, false},
    FocusDrawCase{"full_draw_with_focus", ODA_DRAWENTIRE, ODS_FOCUS, true, true},
    FocusDrawCase{"full_draw_without_focus", ODA_DRAWENTIRE, 0, true, false}),
    [](const testing::TestParamInfo<FocusDrawCase>& info) { return std::string(info.param.name); });

// ---- the wizard: list items, check boxes, the real WM_DRAWITEM path ---------------

struct WizardHost {
    int clicks;
};

// Global because a dialog procedure has no access to the fixture. WizardTest::SetUp clears it
// before each dialog is created.
WizardHost wizardHost;

INT_PTR CALLBACK HostDialogProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    // Sent while the dialog creates its owner-drawn lists, for fixed-height ones before
    // WM_INITDIALOG, so it cannot rely on anything set up there. The height of 23 is that of the
    // item rectangle in the ListItem test.
    case WM_MEASUREITEM: {
        MEASUREITEMSTRUCT* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemHeight = 23;
        measure->itemWidth = 1024;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // List items are accepted but not drawn: the ListItem tests call DrawOwnerListItem
        // themselves with their own context.
        if (item->CtlType == ODT_BUTTON) {
            DrawOwnerButton(item, nullptr);
        }
        return TRUE;
    }
    case WM_COMMAND:
        // The notification code is in the high word and the control id in the low word. Other
        // controls and other notifications are not counted.
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_DESKTOP_ICON) {
            ++wizardHost.clicks;
        }
        return TRUE;
    }
    return FALSE;
}

class WizardTest : public OwnerDrawTest {
protected:
    void SetUp() override
    {
        OwnerDrawTest::SetUp();
        wizardHost = WizardHost{0};
        dialog_ = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                     HostDialogProc, 0);
        ASSERT_NE(nullptr, dialog_);
    }
    void TearDown() override
    {
        // The dialog goes before the base class restores the installer state, because its controls
        // still receive messages while they are destroyed, and a subclassed check box has its
        // saved procedure in that state.
        DestroyWindow(dialog_);
        OwnerDrawTest::TearDown();
    }
    HWND dialog_ = nullptr;
};

struct ListCase {
    const char* name;
    int isCombo;
    int items;
    int longLength;   // length of item 0 when not 0
    // The index of the item to draw. 0xFFFFFFFF, which is -1 as a UINT, is what the platform
    // passes for a control with no item to show.
    UINT itemID;
    int selected;
    bool drawsText;
};

std::ostream& operator<<(std::ostream& out, const ListCase& c) { return out << c.name; }

class ListItem : public WizardTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListItem, FillColoursAndText)
{
    const ListCase& c = GetParam();
    int id = c.isCombo ? IDC_LANGUAGE_LIST : IDC_LICENSE_CN;
    HWND control = GetDlgItem(dialog_, id);
    ASSERT_NE(nullptr, control);
    std::string text;
    for (int i = 0; i < c.items; ++i) {
        std::string item = "第" + std::to_string(i) + "项 item " + std::to_string(i);
        if (i == 0 && c.longLength > 0) {
            // The first character is counted as two bytes, so a length of 259 takes 257 times x
            // after it.
            item = "长" + std::string(c.longLength - 2, 'x');
        }
        if (static_cast<UINT>(i) == c.itemID) {
            text = item;
        }
        SendMessageA(control, c.isCombo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(item.c_str()));
    }
    const RECT rc = Rect(3, 2, 303, 25);
    Canvas canvas(310, 30), expected(310, 30);
    canvas.FillPattern();
    expected.CopyFrom(canvas);
    HDC dc = canvas.Dc();
    // Colours and a mode that the drawing code would not choose itself, so the checks after the
    // call show whether it restored the context.
    SetTextColor(dc, RGB(200, 0, 0));
    SetBkColor(dc, RGB(0, 200, 0));
    SetBkMode(dc, OPAQUE);

    DRAWITEMSTRUCT item = {};
    item.CtlType = c.isCombo ? ODT_COMBOBOX : ODT_LISTBOX;
    item.CtlID = id;
    item.itemID = c.itemID;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = c.selected ? ODS_SELECTED : 0;
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = rc;
    DrawOwnerListItem(id, c.isCombo, &item, dialog_);

    EXPECT_EQ(RGB(200, 0, 0), GetTextColor(dc)) << c.name << ": context not restored";
    EXPECT_EQ(RGB(0, 200, 0), GetBkColor(dc)) << c.name;
    EXPECT_EQ(OPAQUE, GetBkMode(dc)) << c.name;

    // Just the combo box shows its selection by colour. A selected list box item keeps the window
    // background and black ink.
    bool highlight = c.isCombo && c.selected;
    COLORREF fill = GetSysColor(highlight ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    // List box text is plain black whatever the colour scheme, while combo box text follows the
    // system's window or highlight text colour.
    COLORREF ink = c.isCombo ? GetSysColor(highlight ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT) : kBlack;
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(expected.Dc(), &rc, brush);
    DeleteObject(brush);
    if (c.drawsText) {
        SetTextColor(expected.Dc(), ink);
        SetBkColor(expected.Dc(), fill);
        // The text starts 2 pixels in from the left and top of the item. The selected flag is
        // passed on for both kinds of control, even where the colours do not change.
        DrawMixedText(expected.Dc(), rc.left + 2, rc.top + 2, text.c_str(), c.selected);
    }
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 310, 30))) << c.name;
}

// With 3 items the valid indexes are 0 to 2, so index 3 has no text, and neither does 0xFFFFFFFF.
// These cases and the items of 260 bytes or more still get their background, in the highlight
// colour when a combo item is selected; just the text is left out. 259 bytes is the longest text
// that is drawn, as in ListItemFits.
INSTANTIATE_TEST_SUITE_P(Items, ListItem, testing::Values(
    ListCase{"combo_item", 1, 3, 0, 1, 0, true},
    ListCase{"combo_item_selected", 1, 3, 0, 2, 1, true},
    ListCase{"combo_empty_selection_field", 1, 0, 0, 0xFFFFFFFF, 0, false},
    ListCase{"combo_empty_selection_field_selected", 1, 0, 0, 0xFFFFFFFF, 1, false},
    ListCase{"combo_item_beyond_the_count", 1, 3, 0, 3, 0, false},
    ListCase{"combo_item_of_259_bytes", 1, 2, 259, 0, 0, true},
    ListCase{"combo_item_of_260_bytes_is_skipped", 1, 2, 260, 0, 0, false},
    ListCase{"combo_item_far_too_long_is_skipped", 1, 2, 4000, 0, 1, false},
    ListCase{"list_item", 0, 4, 0, 3, 0, true},
    ListCase{"list_item_selected_keeps_the_window_colours", 0, 4, 0, 1, 1, true},
    ListCase{"list_item_beyond_the_count", 0, 4, 0, 4, 0, false},
    ListCase{"list_item_of_259_bytes", 0, 1, 259, 0, 0, true},
    ListCase{"list_item_of_300_bytes_is_skipped", 0, 1, 300, 0, 0, false}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct CheckPaintCase {
    const char* name;
    int id;
    int type;            // button type to set, or -1 to keep the template's
    bool checked;
    bool enabled;
    bool focused;
    RECT box;
    UINT state;
    const char* caption;  // null: the window text
};

std::ostream& operator<<(std::ostream& out, const CheckPaintCase& c) { return out << c.name; }

class CheckBoxPaint : public WizardTest, public testing::WithParamInterface<CheckPaintCase> {};

// PaintCheckBox is given just the window and a context, so check mark, enabled state, focus and
// type have to be set on the real control first.
TEST_P(CheckBoxPaint, BoxCaptionAndFocus)
{
    const CheckPaintCase& c = GetParam();
    HWND box = GetDlgItem(dialog_, c.id);
    ASSERT_NE(nullptr, box);
    ShowWindow(dialog_, SW_SHOW);
    ShowWindow(box, SW_SHOW);
    // The expected boxes hold for a height of 26, whatever size the template gives. The assertion
    // on the client height catches a border that would make the client area smaller.
    SetWindowPos(box, nullptr, 0, 0, 300, 26, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(box, &client);
    ASSERT_EQ(26, client.bottom);
    if (c.type >= 0) {
        // The button type lies in the low byte of the style. Clearing it before setting the new
        // type keeps the window bits above it, such as WS_CHILD and WS_VISIBLE.
        SetWindowLongA(box, GWL_STYLE, (GetWindowLongA(box, GWL_STYLE) & ~0xFF) | c.type);
    }
    SendMessageA(box, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(box, c.enabled);
    // Other cases move the focus to an edit control explicitly, as the dialog may have given it to
    // the box when it was created. The assertion is needed because SetFocus can fail, and the
    // expected picture would then be the wrong one.
    SetFocus(c.focused ? box : GetDlgItem(dialog_, IDC_DRIVE_EDIT));
    ASSERT_EQ(c.focused, GetFocus() == box) << c.name;

    Canvas canvas(300, 26), expected(300, 26);
    // Just the painted canvas gets the pattern, so any part of the client area that PaintCheckBox
    // does not fill shows up as a difference.
    canvas.FillPattern();
    PaintCheckBox(box, canvas.Dc());

    char windowText[128] = "";
    GetWindowTextA(box, windowText, sizeof(windowText));
    const char* caption = c.caption != nullptr ? c.caption : windowText;
    RECT all = Rect(0, 0, 300, 26);
    FillRect(expected.Dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
    RECT frame = c.box;
    DrawFrameControl(expected.Dc(), &frame, DFC_BUTTON, c.state);
    // The caption starts a box width to the right of the box, 32 or 41, which is the same rule as
    // in LayOutCheckBox.
    int x = 2 * c.box.right - c.box.left;
    TextExtent extent = DrawMixedText(expected.Dc(), x, 1, caption, 0);
    if (c.focused) {
        // Same margins as CheckBoxFocusRect with a caption at y 1; the width is the one
        // DrawMixedText returned, so the rectangle follows the caption actually drawn.
        RECT focus = Rect(x - 1, 0, x + extent.width + 3, 19);
        DrawFocusRect(expected.Dc(), &focus);
    }
    EXPECT_EQ("", FirstDifference(canvas, expected, all)) << c.name;
}

// Id 1010 has no entry in the caption table and must show the template's window text. In the radio
// cases the type alone changes: the caption still goes by id.
INSTANTIATE_TEST_SUITE_P(WizardCheckBoxes, CheckBoxPaint, testing::Values(
    CheckPaintCase{"desktop_icon_1004", 1004, -1, false, true, false, {2, 4, 17, 18},
                   DFCS_BUTTONCHECK, "建立桌面图标？  (Place an icon on Desktop)"},
    CheckPaintCase{"autostart_1005_checked", 1005, -1, true, true, false, {2, 4, 17, 18},
                   DFCS_BUTTONCHECK | DFCS_CHECKED, "开机时自动启动？(Auto-start on boot)"},
    CheckPaintCase{"answer_ok_1007_focused", 1007, -1, false, true, true, {2, 4, 17, 18},
                   DFCS_BUTTONCHECK, "正确(OK)"},
    CheckPaintCase{"answer_no_1008_disabled", 1008, -1, false, false, false, {2, 4, 17, 18},
                   DFCS_BUTTONCHECK | DFCS_INACTIVE, "不正确(NO)"},
    CheckPaintCase{"radio_style", 1004, BS_AUTORADIOBUTTON, false, true, false, {-1, 1, 20, 24},
                   DFCS_BUTTONRADIO, "建立桌面图标？  (Place an icon on Desktop)"},
    CheckPaintCase{"radio_style_checked_focused", 1007, BS_RADIOBUTTON, true, true, true,
                   {-1, 1, 20, 24}, DFCS_BUTTONRADIO | DFCS_CHECKED, "正确(OK)"},
    CheckPaintCase{"unlisted_id_uses_its_window_text", 1010, -1, true, true, false, {2, 4, 17, 18},
                   DFCS_BUTTONCHECK | DFCS_CHECKED, nullptr}),
    [](const testing::TestParamInfo<CheckPaintCase>& info) { return std::string(info.param.name); });

class CheckBoxSubclass : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        box_ = GetDlgItem(dialog_, IDC_DESKTOP_ICON);
        ASSERT_NE(nullptr, box_);
        // The same steps as a real subclassing: SetWindowLongPtr returns the previous procedure,
        // which is kept in the installer state. OwnerDrawTest::TearDown restores that field after
        // the dialog is gone.
        installer.savedButtonProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            box_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CheckBoxSubclassProc)));
        ShowWindow(dialog_, SW_SHOW);
        UpdateWindow(dialog_);
    }
    // Runs until the queue is empty. WM_PAINT is retrieved only when nothing else is waiting and
    // comes back until the window is validated, so afterwards pending paints are done and Capture
    // sees the final picture.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
    }
    // What the window shows on the screen, read back from its own context.
    void Capture(Canvas& canvas)
    {
        HDC dc = GetDC(box_);
        BitBlt(canvas.Dc(), 0, 0, canvas.Width(), canvas.Height(), dc, 0, 0, SRCCOPY);
        ReleaseDC(box_, dc);
    }
    HWND box_ = nullptr;
};

TEST_F(CheckBoxSubclass, PaintMessagesArePaintedByPaintCheckBox)
{
    RECT client;
    GetClientRect(box_, &client);
    SendMessageA(box_, BM_SETCHECK, BST_CHECKED, 0);
    // UpdateWindow sends WM_PAINT only if there is something to update, so the window is
    // invalidated first.
    InvalidateRect(box_, nullptr, TRUE);
    UpdateWindow(box_);
    Pump();
    Canvas shown(client.right, client.bottom), expected(client.right, client.bottom);
    Capture(shown);
    PaintCheckBox(box_, expected.Dc());
    EXPECT_EQ("", FirstDifference(shown, expected, client));
    // The class's own drawing would show the template's English caption.
    Canvas classDrawn(client.right, client.bottom);
    SendMessageA(box_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(classDrawn.Dc()), PRF_CLIENT);
    // If the class's own picture were equal to the expected one, the comparison above would pass
    // even with the subclass never painting.
    EXPECT_NE("", FirstDifference(classDrawn, expected, client));
}

TEST_F(CheckBoxSubclass, ClicksKeepTheStandardBehaviour)
{
    RECT client;
    GetClientRect(box_, &client);
    LPARAM inside = MAKELPARAM(10, client.bottom / 2);
    // A click toggles the box, so the expected states below hold only from an unchecked start.
    ASSERT_EQ(BST_UNCHECKED, SendMessageA(box_, BM_GETCHECK, 0, 0));
    // The standard button acts on the release, and only if it is over the control; down and up
    // therefore use the same point, inside the box.
    SendMessageA(box_, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessageA(box_, WM_LBUTTONUP, 0, inside);
    Pump();
    EXPECT_EQ(BST_CHECKED, SendMessageA(box_, BM_GETCHECK, 0, 0));
    // The subclass must let the class send BN_CLICKED to the dialog, exactly once for a press and
    // release.
    EXPECT_EQ(1, wizardHost.clicks) << "the dialog was not told of the click";
    SendMessageA(box_, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessageA(box_, WM_LBUTTONUP, 0, inside);
    Pump();
    EXPECT_EQ(BST_UNCHECKED, SendMessageA(box_, BM_GETCHECK, 0, 0));
}

TEST_F(CheckBoxSubclass, ButtonDownInvalidatesTheWholeWindow)
{
    RECT client;
    GetClientRect(box_, &client);
    Pump();
    // Starts from an empty update region, so whatever GetUpdateRect reports was added by the
    // button press.
    ValidateRect(box_, nullptr);
    SendMessageA(box_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
    RECT update = {};
    // Asked before any message is dispatched, since a paint would validate the window and empty
    // the region again.
    ASSERT_TRUE(GetUpdateRect(box_, &update, FALSE));
    EXPECT_TRUE(SameRect(client, update)) << Text(update);
    // Ends the press, so that the button lets go of the mouse capture before the window is
    // destroyed.
    SendMessageA(box_, WM_LBUTTONUP, 0, MAKELPARAM(10, 5));
}

// The class draws its own focus rectangle and check mark straight onto the
// screen when the focus or the state changes; what stays on the screen must
// be the painted box, with the focus rectangle around the painted caption.
TEST_F(CheckBoxSubclass, FocusAndStateChangesLeaveThePaintedBox)
{
    RECT client;
    GetClientRect(box_, &client);
    struct Step {
        const char* what;
        void (*act)(HWND box);
    };
    // The steps run on one window and build on each other: the box is checked and pressed while it
    // has the focus, and cleared after losing it. Changing the order changes which states are
    // covered. The lambdas capture nothing, which lets them convert to plain function pointers.
    const Step steps[] = {
        {"focus gained", [](HWND box) { SetFocus(box); }},
        {"checked while focused", [](HWND box) { SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0); }},
        {"pressed", [](HWND box) { SendMessageA(box, BM_SETSTATE, TRUE, 0); }},
        {"released", [](HWND box) { SendMessageA(box, BM_SETSTATE, FALSE, 0); }},
        {"focus lost", [](HWND box) { SetFocus(GetDlgItem(GetParent(box), IDC_NEXT)); }},
        {"cleared", [](HWND box) { SendMessageA(box, BM_SETCHECK, BST_UNCHECKED, 0); }},
    };
    for (const Step& step : steps) {
        step.act(box_);
        Pump();
        Canvas shown(client.right, client.bottom), expected(client.right, client.bottom);
        Capture(shown);
        // Drawn after the step, so it shows the state the control has now. The screen must match
        // it without any extra invalidation by the test.
        PaintCheckBox(box_, expected.Dc());
        EXPECT_EQ("", FirstDifference(shown, expected, client)) << step.what;
    }
}

TEST_F(WizardTest, NextButtonOnScreenMatchesTheDrawnFace)
{
    // The dialog's own WM_DRAWITEM path: the button's font and colours as
    // the platform sets them up for an owner-drawn button.
    installer.currentStep = 0;
    HWND next = GetDlgItem(dialog_, IDC_NEXT);
    ShowWindow(dialog_, SW_SHOW);
    InvalidateRect(next, nullptr, TRUE);
    UpdateWindow(dialog_);
    RECT client;
    GetClientRect(next, &client);
    Canvas shown(client.right, client.bottom), expected(client.right, client.bottom);
    HDC dc = GetDC(next);
    BitBlt(shown.Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(next, dc);

    // The platform hands an owner-drawn button a context with the control's font selected, while a
    // new canvas has another one. Selecting the same font makes the two drawings comparable; it is
    // taken out again afterwards because it belongs to the dialog.
    HGDIOBJ previous = SelectObject(expected.Dc(),
                                    reinterpret_cast<HFONT>(SendMessageA(next, WM_GETFONT, 0, 0)));
    DRAWITEMSTRUCT item = ButtonItem(next, expected.Dc(), client, ODA_DRAWENTIRE, 0);
    DrawOwnerButton(&item, dialog_);
    SelectObject(expected.Dc(), previous);
    EXPECT_EQ("", FirstDifference(shown, expected, client));
    // A caption is there: the face is not plain.
    EXPECT_NE("", FirstPixelNotOf(shown, Rect(3, 3, client.right - 3, client.bottom - 3),
                                  GetSysColor(COLOR_BTNFACE)));
}

}  // namespace
