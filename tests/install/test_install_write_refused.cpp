// The install sequence when the drive refuses a write: a file held open by
// a running suite program, a folder standing where a file must go, a link
// that cannot be saved, a settings file locked at the moment of its update.
// The run goes on to its end, writes everything else, and returns 0. The
// copy into the Windows folder stays best-effort.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

class WriteRefused : public InstallRunTest {
protected:
    // Every row but `skip` (an index, or -1) landed with its bytes and bits,
    // the bar went all the way, and the links were made unless refused.
    void ExpectEverythingElse(int skip, bool links = true)
    {
        for (int i = 0; i < kPayloadRows; ++i) {
            if (i != skip) {
                ExpectRowWritten(i);
            }
        }
        EXPECT_EQ(FullRunPositions(), Positions());
        EXPECT_EQ(100, SendMessageA(bar_, PBM_GETPOS, 0, 0));
        if (links) {
            ExpectLinks();
        }
    }
};

// Rows are given by their number in the catalogue (1 to 113).
int RowIndexOf(const char* file)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        if (strcmp(payloadCatalogue[i].file, file) == 0) {
            return i;
        }
    }
    ADD_FAILURE() << file << " is no catalogue row";
    return 0;
}

// A suite program still running from the drive during a reinstall: its
// file is open without sharing. TVO.exe is an ignored row.
TEST_F(WriteRefused, FileHeldOpenByARunningProgramFailsTheRun)
{
    const int row = RowIndexOf("TVO.exe");
    ASSERT_EQ(109, row + 1);
    ASSERT_TRUE(WriteProtectedFile(InstallPath("TVO.exe"), "the running suite", FILE_ATTRIBUTE_READONLY));
    HANDLE held = CreateFileA(InstallPath("TVO.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    int result = Run();
    CloseHandle(held);
    EXPECT_EQ(0, result);
    EXPECT_EQ("the running suite", ReadFileBytes(InstallPath("TVO.exe")));
    ExpectEverythingElse(row);
    EXPECT_EQ(UpdatedSettingsBytes(), ReadFileBytes(InstallPath("chipadui.ini")));
}

struct BlockedRowCase {
    const char* name;
    int row;        // catalogue row number
};

std::ostream& operator<<(std::ostream& out, const BlockedRowCase& c) { return out << c.name; }

class BlockedRow : public WriteRefused, public testing::WithParamInterface<BlockedRowCase> {};

// A folder where the row's file must go: the drive cannot create the file.
// An abort row's refusal is no fault of the installer's payload, so the
// run still goes on; it fails all the same.
TEST_P(BlockedRow, RunGoesOnAndFails)
{
    const BlockedRowCase& c = GetParam();
    const int index = c.row - 1;
    std::string path = RowPath(payloadCatalogue[index]);
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    EXPECT_EQ(0, Run()) << c.name;
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_DIRECTORY) << c.name;
    ExpectEverythingElse(index);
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
    ExpectEverythingElse(-1, false);
    EXPECT_TRUE(Attributes(Root() + "\\Tolvo.lnk") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FileExists(Root() + "\\Tolvo Uninstall.lnk"));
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
    EXPECT_EQ(INVALID_HANDLE_VALUE, heldSettings) << "the settings file was still held after the run";
    EXPECT_EQ(0, result);
    // Row 7's bytes, not updated, and protected again.
    EXPECT_EQ(PayloadBytes(120), ReadFileBytes(settingsPath));
    EXPECT_EQ(kBoth, Attributes(settingsPath) & kBoth);
    ExpectLinks();
    EXPECT_EQ(FullRunPositions(), Positions());
}

// An ordinary user may not write into the Windows folder: the suite on the
// drive is complete all the same.
TEST_F(WriteRefused, WindowsFolderRefusingTheCopyIsNoFailure)
{
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), "control settings"));
    snprintf(installer.windowsFolder, MAX_PATH, "%s\\NoWindowsHere\\", Root().c_str());
    EXPECT_EQ(1, Run());
    EXPECT_FALSE(FileExists(Root() + "\\NoWindowsHere"));
    ExpectEverythingElse(-1);
}

}  // namespace
