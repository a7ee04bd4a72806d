// The install sequence when the drive refuses a write: a file held open by
// a running suite program, a folder standing where a file must go, a link
// that cannot be saved, a settings file locked at the moment of its update.
// The run stops there, removes what it wrote and returns 0 (a held file is
// found before anything is written). The copy into the Windows folder stays
// best-effort.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/install.h"
#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

class WriteRefused : public InstallRunTest {
protected:
    // Every row written, and the links when `links`: what a run that
    // completes leaves.
    void ExpectEverything(bool links = true)
    {
        for (int i = 0; i < kPayloadRows; ++i) {
            ExpectRowWritten(i);
        }
        EXPECT_EQ(FullRunPositions(), Positions());
        EXPECT_EQ(100, SendMessageA(bar_, PBM_GETPOS, 0, 0));
        if (links) {
            ExpectLinks();
        }
    }
    // A fresh drive after a refused run: no row but `keep` (an index, or
    // -1), no link, no journal, no aside copies.
    void ExpectNothingLeft(int keep = -1)
    {
        for (int i = 0; i < kPayloadRows; ++i) {
            if (i != keep) {
                ExpectRowAbsent(i);
            }
        }
        EXPECT_FALSE(FileExists(Root() + "\\Tolvo Uninstall.lnk"));
        EXPECT_FALSE(FileExists(InstallPath("TolvoUsbSetup.journal")));
        EXPECT_FALSE(FileExists(InstallPath("TolvoUsbSetup.old")));
    }
};

struct BlockedRowCase {
    const char* name;
    int row;        // catalogue row number
};

std::ostream& operator<<(std::ostream& out, const BlockedRowCase& c) { return out << c.name; }

class BlockedRow : public WriteRefused, public testing::WithParamInterface<BlockedRowCase> {};

// A folder where the row's file must go: the drive cannot create the file.
// An abort row's refusal is no fault of the installer's payload, but like
// any refusal it ends the run: what was written goes again, the folder stays.
TEST_P(BlockedRow, RunStopsAndRemovesWhatItWrote)
{
    const BlockedRowCase& c = GetParam();
    const int index = c.row - 1;
    std::string path = RowPath(payloadCatalogue[index]);
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    EXPECT_EQ(0, Run()) << c.name;
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_DIRECTORY) << c.name;
    EXPECT_EQ(0u, Attributes(path) & kBoth) << c.name;
    ExpectNothingLeft(index);
    EXPECT_FALSE(FileExists(Root() + "\\Tolvo.lnk")) << c.name;
    EXPECT_GT(100, SendMessageA(bar_, PBM_GETPOS, 0, 0)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, BlockedRow, testing::Values(
    BlockedRowCase{"row 1, first abort row", 1},
    BlockedRowCase{"row 9, ignored row", 9},
    BlockedRowCase{"row 39, the launcher", 39},
    BlockedRowCase{"row 40, the uninstall launcher", 40},
    BlockedRowCase{"row 102, abort row", 102},
    BlockedRowCase{"row 113, last row", 113}));

// A folder named like a link file: the link cannot be saved.
TEST_F(WriteRefused, ShortcutThatCannotBeSavedFailsTheRun)
{
    ASSERT_TRUE(CreateDirectoryA((Root() + "\\Tolvo.lnk").c_str(), nullptr));
    EXPECT_EQ(0, Run());
    ExpectNothingLeft();
    EXPECT_TRUE(Attributes(Root() + "\\Tolvo.lnk") & FILE_ATTRIBUTE_DIRECTORY);
}

// The settings file, written by row 7, locked by another program at the
// moment of the update (position 90) and released after it (94).
WNDPROC recordingBarProc = nullptr;
HANDLE heldSettings = INVALID_HANDLE_VALUE;
std::string settingsPath;
bool settingsHeld = false;

LRESULT CALLBACK HoldSettingsAt90(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PBM_SETPOS && wParam == 90) {
        heldSettings = CreateFileA(settingsPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        settingsHeld = heldSettings != INVALID_HANDLE_VALUE;
    }
    if (message == PBM_SETPOS && wParam == 94 && heldSettings != INVALID_HANDLE_VALUE) {
        CloseHandle(heldSettings);
        heldSettings = INVALID_HANDLE_VALUE;
    }
    return CallWindowProcA(recordingBarProc, bar, message, wParam, lParam);
}

TEST_F(WriteRefused, SettingsUpdateRefusedFailsTheRun)
{
    settingsPath = InstallPath("chipadui.ini");
    recordingBarProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HoldSettingsAt90)));
    settingsHeld = false;
    int result = Run();
    ASSERT_TRUE(settingsHeld) << "the settings file could not be held at position 90";
    bool stillHeld = heldSettings != INVALID_HANDLE_VALUE;
    if (stillHeld) {
        CloseHandle(heldSettings);
        heldSettings = INVALID_HANDLE_VALUE;
    }
    EXPECT_EQ(0, result);
    // The bar stops at the edit; the new file, held, could not go, so the
    // journal stays for the next run, which removes it before it installs.
    EXPECT_EQ(90, Positions().back());
    EXPECT_TRUE(FileExists(InstallPath("TolvoUsbSetup.journal")));
    SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingBarProc));
    EXPECT_EQ(1, Run());
    ExpectEverything();
    EXPECT_FALSE(FileExists(InstallPath("TolvoUsbSetup.journal")));
}

// An ordinary user may not write into the Windows folder: the suite on the
// drive is complete all the same.
TEST_F(WriteRefused, WindowsFolderRefusingTheCopyIsNoFailure)
{
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), "control settings"));
    snprintf(installer.windowsFolder, MAX_PATH, "%s\\NoWindowsHere\\", Root().c_str());
    EXPECT_EQ(1, Run());
    EXPECT_FALSE(FileExists(Root() + "\\NoWindowsHere"));
    ExpectEverything();
}

}  // namespace
