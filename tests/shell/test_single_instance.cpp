// One installer at a time: the named mutex that marks a running installer.
#include <gtest/gtest.h>
#include <windows.h>

#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

const char kMutexName[] = "TolvoUsbSetup.Instance";

// The tests run in this order: once this process holds the mutex it keeps it.

// A second installer shows nothing and writes nothing: it ends before the
// atlas and the wizard exist.
TEST(SingleInstance, InstallerEndsAtOnceWithCodeZeroWhileAnotherRuns)
{
    HANDLE other = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, other);
    installer.currentStep = 42;
    installer.mainDialog = nullptr;
    EXPECT_EQ(0, InstallerMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW));
    EXPECT_EQ(nullptr, installer.mainDialog);
    EXPECT_EQ(42, installer.currentStep) << "the wizard was started";
    EXPECT_EQ(nullptr, installer.atlas.sheetDc[0]) << "the atlas was built";
    CloseHandle(other);
}

TEST(SingleInstance, RefusedWhileAnotherHoldsTheMutexThenClaimedAndKept)
{
    // Another installer, as far as the name goes.
    HANDLE other = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, other);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "left over from elsewhere";
    EXPECT_FALSE(ClaimInstallerInstance());
    EXPECT_FALSE(ClaimInstallerInstance()) << "a refused claim must not take the mutex over";
    CloseHandle(other);

    // That installer has ended: the name is free again.
    EXPECT_TRUE(ClaimInstallerInstance());
    EXPECT_TRUE(ClaimInstallerInstance()) << "claiming again in the same process";

    // The claim holds the name for the rest of the process.
    HANDLE later = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    CloseHandle(later);
}

// With no other installer on the desktop there is nothing to bring forward;
// the call must come back (after its search) without touching this process.
TEST(SingleInstance, BringToFrontWithoutAWizardReturns)
{
    HWND before = GetForegroundWindow();
    BringRunningInstallerToFront();
    EXPECT_EQ(before, GetForegroundWindow());
}

}  // namespace
