// The install sequence in a program whose payload lacks resource 203,
// "tips.txt" of row 9, an ignored row.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

#include "install/payload_catalogue.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const int kMissingRow = 8;   // row 9, tips.txt

class MissingIgnoredRow : public InstallRunTest {};

TEST_F(MissingIgnoredRow, ProgramLacksOnlyThatRow)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        EXPECT_EQ(i != kMissingRow, HasPayload(payloadCatalogue[i].resourceId)) << "row " << i + 1;
    }
}

TEST_F(MissingIgnoredRow, OldCopyStaysAsItWas)
{
    const std::string old = "tips of the last install";
    ASSERT_TRUE(WriteProtectedFile(InstallPath("tips.txt"), old, FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(1, Run());
    EXPECT_EQ(old, ReadFileBytes(InstallPath("tips.txt")));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(InstallPath("tips.txt")) & kBoth);
    for (int i = 0; i < kPayloadRows; ++i) {
        if (i != kMissingRow) {
            ExpectRowWritten(i);
        }
    }
    ExpectLinks();
    EXPECT_EQ(FullRunPositions(), Positions());
}

TEST_F(MissingIgnoredRow, EmptyDriveGetsEverythingElse)
{
    ASSERT_EQ(1, Run());
    ExpectRowAbsent(kMissingRow);
    ExpectRowWritten(kMissingRow + 1);
    ExpectLinks();
    EXPECT_EQ(FullRunPositions(), Positions());
}

}  // namespace
