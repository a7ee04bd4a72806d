// The Browse command and its folder chooser on template 168: the drive of
// the folder that is open when the user confirms reaches edit 1002.
#include <gtest/gtest.h>
#include <windows.h>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"
#include "text/owner_draw.h"

using namespace shell_testing;
using testing_support::TestDrive;

namespace {

enum Confirm { OkButton, EnterKey, CancelButton, EscapeKey };

struct ChooserCase {
    const char* name;
    int drive;              // test drive whose folder is opened
    const char* folder;     // below its root, "" for the root itself
    Confirm confirm;
};

std::ostream& operator<<(std::ostream& out, const ChooserCase& c) { return out << c.name; }

// What a user does in the chooser, run from a timer inside its modal loop.
struct ChooserScript {
    HWND chooser = nullptr;
    char driveLetter;
    std::string folder;
    Confirm confirm;
    bool ran = false;
    bool cancelOwnerDrawn = false;
    bool okPlain = false;
    bool focusInDirectories = false;
    bool cancelAsDrawnByProgram = false;
    bool cancelHasCaption = false;
    std::string shownFolder;
    std::string failure;
};

ChooserScript* chooserScript = nullptr;

// Pixels of a button rendered into a memory bitmap, either by the button
// itself (which asks its dialog to draw it) or by DrawOwnerButton directly.
std::vector<COLORREF> RenderButton(HWND button, bool direct)
{
    RECT box;
    GetClientRect(button, &box);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, box.right, box.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &box, white);
    if (direct) {
        HGDIOBJ previousFont = SelectObject(
            dc, reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)));
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = GetDlgCtrlID(button);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = button;
        item.hDC = dc;
        item.rcItem = box;
        DrawOwnerButton(&item, GetParent(button));
        SelectObject(dc, previousFont);
    } else {
        SendMessageA(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    std::vector<COLORREF> pixels;
    for (int y = 0; y < box.bottom; ++y) {
        for (int x = 0; x < box.right; ++x) {
            pixels.push_back(GetPixel(dc, x, y));
        }
    }
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Dark pixels inside the frame: the strokes of a caption.
int CaptionPixels(HWND button, const std::vector<COLORREF>& pixels)
{
    RECT box;
    GetClientRect(button, &box);
    int dark = 0;
    for (int y = 4; y < box.bottom - 4; ++y) {
        for (int x = 4; x < box.right - 4; ++x) {
            COLORREF c = pixels[y * box.right + x];
            dark += GetRValue(c) + GetGValue(c) + GetBValue(c) < 200;
        }
    }
    return dark;
}

std::string Lower(std::string text)
{
    for (char& ch : text) {
        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    }
    return text;
}

bool SelectDrive(HWND chooser, char letter)
{
    HWND drives = GetDlgItem(chooser, IDC_CHOOSER_DRV_LIST);
    LRESULT count = SendMessageA(drives, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char item[260] = "";
        SendMessageA(drives, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        // Items read like "[-m-]" or "m: label".
        const char* at = item[0] == '[' ? item + 2 : item;
        if (tolower(static_cast<unsigned char>(*at)) == tolower(letter)) {
            SendMessageA(drives, CB_SETCURSEL, i, 0);
            SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_DRV_LIST, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(drives));
            return true;
        }
    }
    return false;
}

bool OpenSubfolder(HWND chooser, const std::string& name)
{
    HWND folders = GetDlgItem(chooser, IDC_CHOOSER_DIR_LIST);
    std::string item = "[" + name + "]";
    LRESULT index = SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(item.c_str()));
    if (index == LB_ERR) {
        index = SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(name.c_str()));
    }
    if (index == LB_ERR) {
        return false;
    }
    SendMessageA(folders, LB_SETCURSEL, index, 0);
    SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_DIR_LIST, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(folders));
    return true;
}

void CALLBACK DriveChooser(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    ChooserScript& script = *chooserScript;
    HWND chooser = script.chooser;
    if (chooser == nullptr || !IsWindow(chooser)) {
        script.failure = "no chooser";
        return;
    }
    script.ran = true;
    HWND cancel = GetDlgItem(chooser, IDC_CANCEL);
    script.cancelOwnerDrawn = (GetWindowLongA(cancel, GWL_STYLE) & 0x0F) == BS_OWNERDRAW;
    script.okPlain = (GetWindowLongA(GetDlgItem(chooser, IDC_OK), GWL_STYLE) & 0x0F) ==
                     BS_DEFPUSHBUTTON;
    script.focusInDirectories = GetFocus() == GetDlgItem(chooser, IDC_CHOOSER_DIR_LIST);
    std::vector<COLORREF> drawn = RenderButton(cancel, false);
    std::vector<COLORREF> expected = RenderButton(cancel, true);
    script.cancelAsDrawnByProgram = drawn == expected;
    script.cancelHasCaption = CaptionPixels(cancel, drawn) > 20;

    if (!SelectDrive(chooser, script.driveLetter)) {
        script.failure = "drive not in the list";
    }
    size_t start = 0;
    while (script.failure.empty() && start < script.folder.size()) {
        size_t end = script.folder.find('\\', start);
        if (end == std::string::npos) {
            end = script.folder.size();
        }
        std::string name = script.folder.substr(start, end - start);
        if (!OpenSubfolder(chooser, name)) {
            script.failure = "folder " + name + " not in the list";
        }
        start = end + 1;
    }
    script.shownFolder = WindowText(GetDlgItem(chooser, IDC_CHOOSER_FOLDER));

    HWND folders = GetDlgItem(chooser, IDC_CHOOSER_DIR_LIST);
    switch (script.confirm) {
    case OkButton:
        testing_support::PressButton(chooser, IDC_OK);
        break;
    case EnterKey:
        PostMessageA(folders, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        break;
    case CancelButton:
        testing_support::PressButton(chooser, IDC_CANCEL);
        break;
    case EscapeKey:
        PostMessageA(folders, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        break;
    }
}

class FolderChooser : public WizardTest, public testing::WithParamInterface<ChooserCase> {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, savedDirectory_);
        // Start elsewhere, so that only the user's moves lead to the drive.
        SetCurrentDirectoryA("C:\\");
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(savedDirectory_);
        chooserScript = nullptr;
        WizardTest::TearDown();
    }
    char savedDirectory_[MAX_PATH] = "";
};

TEST_P(FolderChooser, PutsTheDriveLetterAloneIntoTheEdit)
{
    const ChooserCase& c = GetParam();
    std::string root = TestDrive(c.drive);
    testing_support::EmptyFolder(root);
    std::string path = root;
    size_t start = 0;
    std::string folder = c.folder;
    while (start < folder.size()) {
        size_t end = folder.find('\\', start);
        if (end == std::string::npos) {
            end = folder.size();
        }
        path += "\\" + folder.substr(start, end - start);
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
        start = end + 1;
    }

    SetDriveText("QZ");
    strcpy(installer.installPath, "K:\\Kept");
    ChooserScript script;
    script.driveLetter = root[0];
    script.folder = c.folder;
    script.confirm = c.confirm;
    chooserScript = &script;
    testing_support::DialogAnswerer answerer(
        [](HWND dialog, void*) {
            if (GetDlgItem(dialog, IDC_CHOOSER_DIR_LIST) != nullptr && chooserScript->chooser == nullptr) {
                chooserScript->chooser = dialog;
                SetTimer(nullptr, 0, 1, DriveChooser);
            }
        },
        nullptr);
    Click(IDC_BROWSE);

    ASSERT_TRUE(script.ran) << c.name;
    EXPECT_EQ("", script.failure) << c.name;
    EXPECT_TRUE(script.cancelOwnerDrawn) << c.name;
    EXPECT_TRUE(script.okPlain) << c.name;
    EXPECT_TRUE(script.focusInDirectories) << c.name;
    EXPECT_TRUE(script.cancelAsDrawnByProgram) << c.name;
    EXPECT_TRUE(script.cancelHasCaption) << c.name;
    EXPECT_EQ(0, installer.currentStep) << c.name;
    // The folder shown when the user confirmed is the one asked for.
    std::string shown = Lower(script.shownFolder);
    EXPECT_EQ(Lower(root + (folder.empty() ? "\\" : "\\" + folder)), shown) << c.name;
    // Back in the wizard, the keyboard goes on in the drive box, its whole
    // text selected, however the chooser was left.
    EXPECT_EQ(wizard_, GetActiveWindow()) << c.name;
    EXPECT_EQ(Item(IDC_DRIVE_EDIT), GetFocus()) << c.name;
    DWORD selStart = 0;
    DWORD selEnd = 0;
    SendMessageA(Item(IDC_DRIVE_EDIT), EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    EXPECT_EQ(0u, selStart) << c.name;
    EXPECT_EQ(WindowText(Item(IDC_DRIVE_EDIT)).size(), selEnd) << c.name;
    bool confirmed = c.confirm == OkButton || c.confirm == EnterKey;
    if (confirmed) {
        EXPECT_EQ(std::string(1, root[0]), WindowText(Item(IDC_DRIVE_EDIT))) << c.name;
        // The hand-over buffer keeps the drive as the system spelt it.
        EXPECT_EQ(1u, strlen(installer.installPath)) << c.name;
        EXPECT_EQ(root[0], toupper(static_cast<unsigned char>(installer.installPath[0]))) << c.name;
    } else {
        EXPECT_EQ("QZ", WindowText(Item(IDC_DRIVE_EDIT))) << c.name;
        EXPECT_STREQ("K:\\Kept", installer.installPath) << c.name;
    }
    testing_support::EmptyFolder(root);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderChooser,
    testing::Values(ChooserCase{"OK in a drive root", 1, "", OkButton},
                    ChooserCase{"OK three levels deep", 2, "one\\two\\three", OkButton},
                    ChooserCase{"Enter one level deep", 3, "sub", EnterKey},
                    ChooserCase{"Cancel deep down", 2, "one\\two", CancelButton},
                    ChooserCase{"Escape in a root", 4, "", EscapeKey}));

}  // namespace
