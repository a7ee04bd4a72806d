// The install sequence over the payload that the installer itself carries
// (the packed suite): every row, the settings file as the suite ships it,
// the launchers and the links.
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

class PackedPayload : public InstallRunTest {};

TEST_F(PackedPayload, FullRunOnAnEmptyDrive)
{
    for (int i = 0; i < kPayloadRows; ++i) {
        ASSERT_TRUE(HasPayload(payloadCatalogue[i].resourceId)) << "row " << i + 1;
    }
    ASSERT_EQ(1, Run());
    EXPECT_TRUE(messages_.empty());
    for (int i = 0; i < kPayloadRows; ++i) {
        ExpectRowWritten(i);
    }
    EXPECT_EQ(UpdatedSettingsBytes(), ReadFileBytes(InstallPath("chipadui.ini")));
    for (const char* launcher : {"\\TvoUsbLauncher.exe", "\\TvoUsbLauncher_Uninstall.exe"}) {
        EXPECT_EQ(FILE_ATTRIBUTE_READONLY, Attributes(Root() + launcher) & kBoth) << launcher;
    }
    ExpectLinks();
    EXPECT_EQ(FullRunPositions(), Positions());
}

// The suite's own word-base index marks a trained word base, so installing
// again over it asks; No keeps the three word-base files of the first run.
TEST_F(PackedPayload, SecondInstallAsksAndKeepsTheWordBase)
{
    ASSERT_EQ(1, Run());
    const std::string index = ReadFileBytes(InstallPath("pycizudic.idx"));
    ASSERT_FALSE(index.empty());
    ASSERT_GE(static_cast<unsigned char>(index[0]), 0x80) << "the packed index should start with 0x80 or more";
    // The user has trained the word base since; the index stays as installed.
    ASSERT_TRUE(WriteProtectedFile(InstallPath("CiZuFlat.igb"), "trained since", 0));
    ASSERT_TRUE(WriteProtectedFile(InstallPath("py2_3ZiCi1stZuMu.idx"), "trained 2-3", 0));
    ASSERT_EQ(1, Run(IDNO));
    EXPECT_EQ(1u, messages_.size());
    EXPECT_EQ("trained since", ReadFileBytes(InstallPath("CiZuFlat.igb")));
    EXPECT_EQ("trained 2-3", ReadFileBytes(InstallPath("py2_3ZiCi1stZuMu.idx")));
    EXPECT_EQ(index, ReadFileBytes(InstallPath("pycizudic.idx")));
    ExpectRowWritten(0);
    ExpectRowWritten(1);
    EXPECT_EQ(FullRunPositions(), Positions());
}

}  // namespace
