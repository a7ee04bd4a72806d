// The install sequence in a program whose payload lacks resource 128, the
// word-base index of row 103, an abort row.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const SIZE_T kMiB = 1024 * 1024;
const int kMissingRow = 102;   // row 103, pycizudic.idx

class MissingAbortRow : public InstallRunTest {};

TEST_F(MissingAbortRow, ProgramLacksOnlyThatRow)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        EXPECT_EQ(i != kMissingRow, HasPayload(payloadCatalogue[i].resourceId)) << "row " << i + 1;
    }
}

TEST_F(MissingAbortRow, StopsAtTheRowWithTheBarWhereItWas)
{
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), "control settings"));
    PayloadBytes(106);  // the test's own inflate buffer, outside the measurement
    SIZE_T before = CommittedPrivateBytes();
    EXPECT_EQ(0, Run());
    EXPECT_LT(CommittedPrivateBytes(), before + 8 * kMiB) << "payload buffer not freed";

    const std::vector<int> positions = {10, 15, 20, 25, 30, 35, 45, 50, 55, 65};
    EXPECT_EQ(positions, Positions());
    EXPECT_EQ(65, SendMessageA(bar_, PBM_GETPOS, 0, 0));
    // The rows written before it are removed again: a fresh drive is left
    // as it was, with no settings, no links, no journal and no copy.
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowAbsent(i);
    }
    EXPECT_FALSE(FileExists(Root() + "\\Tolvo.lnk"));
    EXPECT_FALSE(FileExists(Root() + "\\Tolvo Uninstall.lnk"));
    EXPECT_FALSE(FileExists(InstallPath("TolvoUsbSetup.journal")));
    EXPECT_FALSE(FileExists(ControlSettingsTarget()));
}

// With the old word base kept, the missing row is skipped, not failed, and
// the positions before it are still set.
TEST_F(MissingAbortRow, KeptWordBaseSkipsTheMissingRow)
{
    ASSERT_TRUE(WriteFileBytes(InstallPath("CiZuFlat.igb"), "old word base"));
    ASSERT_TRUE(WriteFileBytes(InstallPath("pycizudic.idx"), "\x80old index"));
    ASSERT_TRUE(WriteFileBytes(InstallPath("py2_3ZiCi1stZuMu.idx"), "old 2-3 index"));
    ASSERT_EQ(1, Run(IDNO));
    EXPECT_EQ(1u, messages_.size());
    EXPECT_EQ(FullRunPositions(), Positions());
    EXPECT_EQ("\x80old index", ReadFileBytes(InstallPath("pycizudic.idx")));
    for (int i = kMissingRow + 2; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    ExpectLinks();
}

}  // namespace
