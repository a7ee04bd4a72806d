// Drawing takes no GDI object it does not give back: every owner-drawn
// control of the real wizard, under the real dialog procedure, painted a
// thousand times, leaves the process's count of GDI objects where it was.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "text/glyph_atlas.h"
#include "text/owner_draw.h"

namespace {

// GDI objects this process holds, as two counts: the system's own
// (GetGuiResources; Wine's is a stub that answers 0) and the handles still
// to be had, found by creating regions until the system refuses one. A
// leak lowers the second count wherever the first is not kept.
struct GdiCount {
    DWORD held;
    size_t free;
};

GdiCount CountGdiObjects()
{
    GdiCount count = {GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), 0};
    std::vector<HRGN> made;
    made.reserve(70000);
    for (;;) {
        HRGN region = CreateRectRgn(0, 0, 1, 1);
        if (region == nullptr || made.size() >= 1000000) {
            break;
        }
        made.push_back(region);
    }
    count.free = made.size();
    for (HRGN region : made) {
        DeleteObject(region);
    }
    return count;
}

int drawItems = 0;

INT_PTR CALLBACK CountingWizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        ++drawItems;
    }
    return WizardDialogProc(dialog, message, wParam, lParam);
}

bool IsOwnerDrawn(HWND control)
{
    char className[32] = "";
    GetClassNameA(control, className, sizeof(className));
    LONG style = GetWindowLongA(control, GWL_STYLE);
    std::string name = className;
    if (lstrcmpiA(className, "Button") == 0) {
        return (style & 0xF) == BS_OWNERDRAW ||
               GetWindowLongPtrA(control, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(CheckBoxSubclassProc);
    }
    if (lstrcmpiA(className, "ListBox") == 0) {
        return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    }
    if (lstrcmpiA(className, "ComboBox") == 0) {
        return (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    }
    return false;
}

class GdiBalance : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(AtlasLoaded, LoadGlyphAtlas()); }
    static void TearDownTestSuite() { ReleaseGlyphAtlas(); }
    void SetUp() override
    {
        ASSERT_NE(nullptr, installer.atlas.sheetDc[0]) << "atlas not loaded";
        savedFont_ = installer.sampleFont;
        LOGFONTA font = {};
        font.lfHeight = -16;
        font.lfCharSet = GB2312_CHARSET;
        lstrcpyA(font.lfFaceName, "Courier New");
        installer.sampleFont = CreateFontIndirectA(&font);
        dialog_ = CreateDialogParamA(installer.instance, MAKEINTRESOURCEA(IDD_WIZARD), nullptr,
                                     CountingWizardProc, 0);
        ASSERT_NE(nullptr, dialog_);
        installer.mainDialog = dialog_;
    }
    void TearDown() override
    {
        if (dialog_ != nullptr) {
            DestroyWindow(dialog_);
        }
        installer.mainDialog = nullptr;
        DeleteObject(installer.sampleFont);
        installer.sampleFont = savedFont_;
    }

    HFONT savedFont_ = nullptr;
    HWND dialog_ = nullptr;
};

// The count itself must see a leak, or its sameness below would prove
// nothing.
TEST_F(GdiBalance, CountSeesObjectsKept)
{
    GdiCount before = CountGdiObjects();
    HPEN pens[5];
    for (HPEN& pen : pens) {
        pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    }
    GdiCount during = CountGdiObjects();
    for (HPEN pen : pens) {
        DeleteObject(pen);
    }
    GdiCount after = CountGdiObjects();
    EXPECT_EQ(before.free, during.free + 5);
    EXPECT_EQ(before.free, after.free);
    if (before.held != 0) {
        EXPECT_EQ(before.held + 5, during.held);
    }
}

TEST_F(GdiBalance, ThousandPaintsOfEveryOwnerDrawnControl)
{
    // Every page's controls at once, the licence list with lines to draw,
    // a focus rectangle on one button.
    HWND list = GetDlgItem(dialog_, IDC_LICENSE_CN);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 20; ++i) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("第一条 licence line"));
    }
    SendMessageA(list, LB_SETCURSEL, 3, 0);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        ShowWindow(child, SW_SHOWNA);
        if (IsOwnerDrawn(child)) {
            controls.push_back(child);
        }
    }
    ShowWindow(dialog_, SW_SHOWNA);
    UpdateWindow(dialog_);
    SetFocus(GetDlgItem(dialog_, IDC_NEXT));
    ASSERT_GE(controls.size(), 20u) << "owner-drawn controls of the wizard";
    for (int id : {IDC_NEXT, IDC_CANCEL, IDC_SAMPLE, IDC_ANSWER_OK, IDC_LICENSE_CN, IDC_LANGUAGE_LIST}) {
        bool listed = false;
        for (HWND c : controls) {
            listed = listed || GetDlgCtrlID(c) == id;
        }
        EXPECT_TRUE(listed) << "control " << id << " is not owner-drawn";
    }

    // One round first: whatever is made once and kept for the process
    // (the system's own caches) is made before the count.
    for (HWND c : controls) {
        RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    GdiCount before = CountGdiObjects();
    drawItems = 0;
    for (int round = 0; round < 1000; ++round) {
        for (HWND c : controls) {
            RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
    GdiCount after = CountGdiObjects();
    // Every owner-drawn button, list and combo box asked for its drawing
    // each round (the check boxes paint themselves).
    EXPECT_GE(drawItems, 1000 * 15);
    EXPECT_EQ(before.free, after.free) << "GDI handles taken and not given back";
    EXPECT_EQ(before.held, after.held);
}

}  // namespace
