// Start-up and teardown of InstallerMain, run in-process on the real
// wizard template; the tests end the wizard from a timer as a user would.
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
#include "text/glyph_atlas.h"

using namespace shell_testing;

namespace {

// ---- installerFolder -------------------------------------------------------

struct FolderCase {
    const char* name;
    const char* modulePath;
    const char* folder;
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }

class InstallerFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(InstallerFolder, KeepsEverythingUpToTheLastBackslash)
{
    const FolderCase& c = GetParam();
    char path[MAX_PATH];
    memset(path, 'x', sizeof(path));
    strcpy(path, c.modulePath);
    TrimToFolder(path);
    EXPECT_STREQ(c.folder, path) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallerFolder,
    testing::Values(FolderCase{"setup folder", "C:\\Setup\\inst.exe", "C:\\Setup\\"},
                    FolderCase{"drive root", "E:\\inst.exe", "E:\\"},
                    FolderCase{"deep folder", "C:\\a\\b.c\\d\\inst.exe", "C:\\a\\b.c\\d\\"},
                    FolderCase{"no backslash", "inst.exe", "A:\\"},
                    FolderCase{"forward slashes only", "C:/Setup/inst.exe", "A:\\"},
                    FolderCase{"empty", "", "A:\\"}));

// ---- the sample font -------------------------------------------------------

TEST(SampleFont, IsTheSystemFontWithTheDisplayTestFields)
{
    LOGFONTA system;
    ASSERT_EQ(static_cast<int>(sizeof(system)),
              GetObjectA(GetStockObject(SYSTEM_FONT), sizeof(system), &system));
    installer.sampleFont = nullptr;
    CreateSampleFont();
    ASSERT_NE(nullptr, installer.sampleFont);
    LOGFONTA font;
    ASSERT_EQ(static_cast<int>(sizeof(font)), GetObjectA(installer.sampleFont, sizeof(font), &font));
    EXPECT_EQ(16, font.lfHeight);
    EXPECT_EQ(8, font.lfWidth);
    EXPECT_EQ(FW_NORMAL, font.lfWeight);
    EXPECT_EQ(GB2312_CHARSET, font.lfCharSet);
    EXPECT_EQ(FIXED_PITCH | FF_MODERN, font.lfPitchAndFamily);
    EXPECT_STREQ("Courier New", font.lfFaceName);
    EXPECT_EQ(system.lfEscapement, font.lfEscapement);
    EXPECT_EQ(system.lfOrientation, font.lfOrientation);
    EXPECT_EQ(system.lfItalic, font.lfItalic);
    EXPECT_EQ(system.lfUnderline, font.lfUnderline);
    EXPECT_EQ(system.lfStrikeOut, font.lfStrikeOut);
    EXPECT_EQ(system.lfOutPrecision, font.lfOutPrecision);
    EXPECT_EQ(system.lfClipPrecision, font.lfClipPrecision);
    EXPECT_EQ(system.lfQuality, font.lfQuality);
    DeleteObject(installer.sampleFont);
    installer.sampleFont = nullptr;
}

// ---- InstallerMain ---------------------------------------------------------

enum Ending { ClickCancel, EnterOnCancel, EscapeKey, CloseBox, QuitMessage };

struct MainCase {
    const char* name;
    Ending ending;
};

std::ostream& operator<<(std::ostream& out, const MainCase& c) { return out << c.name; }

// What the running wizard looked like, seen from the timer.
struct Seen {
    Ending ending;
    HWND wizard;
    HFONT font;
    int step;
    int forceLanguage;
    bool focusInDrive;
    bool acted;
    HDC sheets[kAtlasSheets];
};
Seen seen;

void CALLBACK EndWizard(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    HWND wizard = installer.mainDialog;
    seen.acted = true;
    seen.wizard = wizard;
    seen.font = installer.sampleFont;
    seen.step = installer.currentStep;
    seen.forceLanguage = installer.forceLanguage;
    seen.focusInDrive = GetFocus() == GetDlgItem(wizard, IDC_DRIVE_EDIT);
    for (int k = 0; k < kAtlasSheets; ++k) {
        seen.sheets[k] = installer.atlas.sheetDc[k];
    }
    switch (seen.ending) {
    case ClickCancel:
        testing_support::PressButton(wizard, IDC_CANCEL);
        break;
    case EnterOnCancel:
        SetFocus(GetDlgItem(wizard, IDC_CANCEL));
        PostMessageA(GetDlgItem(wizard, IDC_CANCEL), WM_KEYDOWN, VK_RETURN, 0x001C0001);
        break;
    case EscapeKey:
        PostMessageA(GetDlgItem(wizard, IDC_DRIVE_EDIT), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        break;
    case CloseBox:
        PostMessageA(wizard, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case QuitMessage:
        PostQuitMessage(0);
        break;
    }
}

class InstallerMainRun : public testing::TestWithParam<MainCase> {
protected:
    void SetUp() override
    {
        ResetInstallerState();
        installer.forceLanguage = 2;      // start-up must reset it
        installer.isNtPlatform = 7;
        installer.installerFolder[0] = '\0';
        previousErrorMode_ = SetErrorMode(0);
    }
    void TearDown() override
    {
        SetErrorMode(previousErrorMode_);
        installer.instance = GetModuleHandleA(nullptr);
        DiscardQueue();
    }
    UINT previousErrorMode_ = 0;
};

TEST_P(InstallerMainRun, EndsWithExitCodeZeroAndReleasesEverything)
{
    const MainCase& c = GetParam();
    seen = Seen{c.ending, nullptr, nullptr, -9, -9, false, false, {}};
    // The timer fires once the program's own loop runs.
    SetTimer(nullptr, 0, 50, EndWizard);

    int exitCode = InstallerMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW);

    EXPECT_EQ(0, exitCode) << c.name;
    ASSERT_TRUE(seen.acted) << c.name;
    EXPECT_NE(nullptr, seen.wizard) << c.name;
    EXPECT_FALSE(IsWindow(seen.wizard)) << c.name << ": the wizard must be destroyed";
    EXPECT_EQ(0, seen.step) << c.name;
    EXPECT_EQ(0, seen.forceLanguage) << c.name;
    EXPECT_TRUE(seen.focusInDrive) << c.name;
    ASSERT_NE(nullptr, seen.font) << c.name;
    EXPECT_EQ(0u, GetObjectType(seen.font)) << c.name << ": the sample font must be deleted";
    EXPECT_EQ(nullptr, installer.sampleFont) << c.name;
    EXPECT_EQ(SEM_FAILCRITICALERRORS, SetErrorMode(0) & SEM_FAILCRITICALERRORS) << c.name;
    for (int k = 0; k < kAtlasSheets; ++k) {
        ASSERT_NE(nullptr, seen.sheets[k]) << c.name << ": the wizard ran without its atlas";
        EXPECT_EQ(0u, GetObjectType(seen.sheets[k])) << c.name << ": sheet " << k << " kept";
        EXPECT_EQ(nullptr, installer.atlas.sheetDc[k]) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, InstallerMainRun,
                         testing::Values(MainCase{"Cancel clicked", ClickCancel},
                                         MainCase{"Enter on Cancel", EnterOnCancel},
                                         MainCase{"Escape", EscapeKey},
                                         MainCase{"close box", CloseBox},
                                         MainCase{"WM_QUIT", QuitMessage}));

TEST_F(InstallerMainRun, FillsTheStartupFields)
{
    seen = Seen{ClickCancel, nullptr, nullptr, -9, -9, false, false, {}};
    SetTimer(nullptr, 0, 50, EndWizard);
    ASSERT_EQ(0, InstallerMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW));

    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string folder = module;
    folder.erase(folder.rfind('\\') + 1);
    EXPECT_EQ(folder, installer.installerFolder);
    wchar_t moduleWide[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, moduleWide, MAX_PATH));
    std::wstring folderWide = moduleWide;
    folderWide.erase(folderWide.rfind(L'\\') + 1);
    EXPECT_TRUE(folderWide == installer.installerFolderWide) << "the wide folder ends with its backslash";

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0, installer.isNtPlatform);
    EXPECT_EQ(GetModuleHandleA(nullptr), installer.instance);
    EXPECT_NE(nullptr, installer.appIcon);
    EXPECT_EQ(1001, installer.defaultCommandId);
    EXPECT_EQ(kStepQuit, installer.currentStep);
}

// ---- atlas failures ----------------------------------------------------------

enum AtlasFault { NoScratchMemory, ThirdBitmapFails, FirstContextFails };

struct AtlasCase {
    const char* name;
    AtlasFault fault;
    bool memoryMessage;
};

std::ostream& operator<<(std::ostream& out, const AtlasCase& c) { return out << c.name; }

// What the failing atlas made before it gave up, and what start-up held.
struct AtlasFaultRun {
    AtlasFault fault;
    std::vector<HGDIOBJ> created;
    HFONT font;
    int bitmaps;
    bool wizardSeen;
};
AtlasFaultRun faultRun;

LPVOID WINAPI FailingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    faultRun.font = installer.sampleFont;
    if (faultRun.fault == NoScratchMemory) {
        return nullptr;
    }
    return HeapAlloc(heap, flags, bytes);
}

HBITMAP WINAPI FailingCreateBitmap(int width, int height, UINT planes, UINT bits, const void* data)
{
    if (faultRun.fault == ThirdBitmapFails && ++faultRun.bitmaps == 3) {
        return nullptr;
    }
    HBITMAP bitmap = CreateBitmap(width, height, planes, bits, data);
    faultRun.created.push_back(bitmap);
    return bitmap;
}

HDC WINAPI FailingCreateDc(HDC dc)
{
    if (faultRun.fault == FirstContextFails) {
        return nullptr;
    }
    HDC memory = CreateCompatibleDC(dc);
    faultRun.created.push_back(memory);
    return memory;
}

class AtlasFailure : public testing::TestWithParam<AtlasCase> {
protected:
    void SetUp() override
    {
        ResetInstallerState();
        saved_ = atlasCreationCalls;
        atlasCreationCalls.heapAlloc = FailingHeapAlloc;
        atlasCreationCalls.createBitmap = FailingCreateBitmap;
        atlasCreationCalls.createCompatibleDc = FailingCreateDc;
    }
    void TearDown() override
    {
        atlasCreationCalls = saved_;
        installer.instance = GetModuleHandleA(nullptr);
        DiscardQueue();
    }
    AtlasCreationCalls saved_;
};

// A wizard must not appear; if one does, it is closed so the test ends.
void CloseAnyWizard(HWND dialog)
{
    if (GetDlgItem(dialog, IDC_DRIVE_EDIT) != nullptr) {
        faultRun.wizardSeen = true;
        testing_support::PressButton(dialog, IDC_CANCEL);
    }
}

TEST_P(AtlasFailure, EndsWithExitCodeOneBeforeAnyWizard)
{
    const AtlasCase& c = GetParam();
    faultRun = AtlasFaultRun{c.fault, {}, nullptr, 0, false};
    HINSTANCE module = GetModuleHandleA(nullptr);
    int exitCode;
    std::vector<RecordedMessage> messages;
    {
        MessageRecorder recorder;
        recorder.onOtherDialog = CloseAnyWizard;
        exitCode = InstallerMain(module, nullptr, const_cast<LPSTR>(""), SW_SHOW);
        messages = recorder.messages;
    }
    EXPECT_EQ(1, exitCode) << c.name;
    EXPECT_FALSE(faultRun.wizardSeen) << c.name;
    if (c.memoryMessage) {
        ASSERT_EQ(1u, messages.size()) << c.name;
        EXPECT_EQ("内存不够。安装无法继续。", messages[0].chinese) << c.name;
        EXPECT_EQ("Memory not enough!", messages[0].english) << c.name;
    } else {
        EXPECT_EQ(0u, messages.size()) << c.name;
    }
    ASSERT_NE(nullptr, faultRun.font) << c.name;
    EXPECT_EQ(0u, GetObjectType(faultRun.font)) << c.name << ": the sample font must be deleted";
    EXPECT_EQ(nullptr, installer.sampleFont) << c.name;
    for (HGDIOBJ object : faultRun.created) {
        EXPECT_EQ(0u, GetObjectType(object)) << c.name << ": an atlas object was kept";
    }
    for (int k = 0; k < kAtlasSheets; ++k) {
        EXPECT_EQ(nullptr, installer.atlas.sheetDc[k]) << c.name;
        EXPECT_EQ(nullptr, installer.atlas.sheetBitmap[k]) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AtlasFailure,
    testing::Values(AtlasCase{"no scratch memory", NoScratchMemory, true},
                    AtlasCase{"third sheet bitmap fails", ThirdBitmapFails, false},
                    AtlasCase{"first memory context fails", FirstContextFails, false}));

// ---- a damaged installer -----------------------------------------------------
// The check runs before the atlas and before any window. The payload is
// looked up in the module InstallerMain is given: the system's own kernel
// carries neither manifest nor atlas, so nothing but a plain English box
// can tell it; a copy of this program with one stream damaged still has a
// sound atlas, which then draws the bilingual message.

struct DamagedRun {
    bool wizardSeen;
    std::string systemBoxText;
    int systemBoxes;
};
DamagedRun damagedRun;

// The system's box is a dialog too: its text is control 0xFFFF.
void AnswerSystemBox(HWND dialog)
{
    if (GetDlgItem(dialog, IDC_DRIVE_EDIT) != nullptr) {
        damagedRun.wizardSeen = true;
        testing_support::PressButton(dialog, IDC_CANCEL);
        return;
    }
    damagedRun.systemBoxText = WindowText(GetDlgItem(dialog, 0xFFFF));
    ++damagedRun.systemBoxes;
    testing_support::PressButton(dialog, IDOK);
}

class DamagedInstaller : public testing::Test {
protected:
    void SetUp() override
    {
        ResetInstallerState();
        damagedRun = DamagedRun{false, "", 0};
    }
    void TearDown() override
    {
        installer.instance = GetModuleHandleA(nullptr);
        DiscardQueue();
    }

    int RunMain(HINSTANCE module)
    {
        MessageRecorder recorder;
        recorder.onOtherDialog = AnswerSystemBox;
        int exitCode = InstallerMain(module, nullptr, const_cast<LPSTR>(""), SW_SHOW);
        messages_ = recorder.messages;
        return exitCode;
    }

    std::vector<RecordedMessage> messages_;
};

TEST_F(DamagedInstaller, WithoutManifestOrAtlasAPlainEnglishBoxAndExitOne)
{
    EXPECT_EQ(1, RunMain(GetModuleHandleA("kernel32.dll")));
    EXPECT_FALSE(damagedRun.wizardSeen);
    EXPECT_EQ(1, damagedRun.systemBoxes);
    EXPECT_EQ("This installer is damaged, perhaps by an incomplete download. Please get a new copy.",
              damagedRun.systemBoxText);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(nullptr, installer.sampleFont);
    EXPECT_EQ(nullptr, installer.atlas.sheetDc[0]);
}

TEST_F(DamagedInstaller, ADamagedStreamWithASoundAtlasGetsTheBilingualMessage)
{
    testing_support::DamagedCopy copy("damaged_installer.exe", {{106, testing_support::FlippedResource(106, 200)}});
    ASSERT_NE(nullptr, copy.Module());   // pykeys.dic, the first row
    EXPECT_EQ(1, RunMain(copy.Module()));
    EXPECT_FALSE(damagedRun.wizardSeen);
    EXPECT_EQ(0, damagedRun.systemBoxes) << damagedRun.systemBoxText;
    ASSERT_EQ(1u, messages_.size());
    EXPECT_EQ("安装程序已损坏，可能是下载不完整。请重新获取一份安装程序。", messages_[0].chinese);
    EXPECT_EQ("This installer is damaged, perhaps by an incomplete download. Please get a new copy.",
              messages_[0].english);
    EXPECT_EQ(std::vector<int>{IDC_OK}, messages_[0].buttons);
    EXPECT_EQ(nullptr, installer.atlas.sheetDc[0]) << "the atlas is released";
}

TEST_F(DamagedInstaller, ADamagedAtlasGetsThePlainEnglishBox)
{
    testing_support::DamagedCopy copy("damaged_installer.exe",
                                      {{IDR_GLYPH_ATLAS, testing_support::FlippedResource(IDR_GLYPH_ATLAS, 5000)}});
    ASSERT_NE(nullptr, copy.Module());
    EXPECT_EQ(1, RunMain(copy.Module()));
    EXPECT_FALSE(damagedRun.wizardSeen);
    EXPECT_EQ(1, damagedRun.systemBoxes);
    EXPECT_EQ("This installer is damaged, perhaps by an incomplete download. Please get a new copy.",
              damagedRun.systemBoxText);
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
