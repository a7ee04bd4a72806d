// SCtrlSet1.bin beside the installer, copied into the Windows folder at the
// end of a run: found whatever letters the installer's folder has, never
// copied onto itself, never into an unknown Windows folder, and an old copy
// survives a copy that fails; the host is told each outcome, the log
// records it.
#include <gtest/gtest.h>
#include <windows.h>
#include <cwchar>
#include <ostream>
#include <string>

#include "install/install.h"
#include "install/install_host.h"
#include "install/payload.h"
#include "shell/install_hosts.h"
#include "shell/installer_state.h"
#include "tests/install/install_run.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const std::string kFresh = "control settings from the distributor";
const std::string kOld = "control settings of this machine";

std::wstring Widen(const std::string& text)
{
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, MAX_PATH);
    return wide;
}

// The folder name as GetModuleFileNameA gives it: letters outside the ANSI
// code page become '?'.
std::string Narrow(const std::wstring& text)
{
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
    return narrow;
}

bool WriteWide(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return CloseHandle(file) && ok && written == bytes.size();
}

std::string ReadWide(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "(missing)";
    }
    char buffer[4096];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// Records what the run tells of SCtrlSet1.bin; otherwise the unattended
// host, which shows nothing and replaces the word base.
class ControlSettingsHost : public UnattendedInstallHost {
public:
    ControlSettingsHost() : UnattendedInstallHost(true) {}
    void ControlSettingsDone(ControlSettingsCopy what, const char* from, const char* to, DWORD code) override
    {
        ++calls;
        outcome = what;
        source = from != nullptr ? from : "(none)";
        target = to != nullptr ? to : "(none)";
        error = code;
    }

    InstallResult Run()
    {
        DialogAnswerer answerer([](HWND dialog, void*) { PressButton(dialog, IDOK); }, nullptr);
        return RunInstallation(*this);
    }

    int calls = 0;
    ControlSettingsCopy outcome = static_cast<ControlSettingsCopy>(-1);
    std::string source;
    std::string target;
    DWORD error = 0x5A5A5A5A;
};

// ---- the installer's folder, whatever its letters ---------------------------

struct FolderCase {
    const char* name;
    const wchar_t* folder;   // below the second test drive
    bool wideCalls;          // false: a system without them (9x), ANSI names only
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }

class InstallerFolderLetters : public InstallRunTest, public testing::WithParamInterface<FolderCase> {
protected:
    void TearDown() override
    {
        InstallRunTest::TearDown();
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring folder_;
};

TEST_P(InstallerFolderLetters, SourceIsFoundAndCopied)
{
    const FolderCase& c = GetParam();
    folder_ = Widen(TestDrive(1)) + L"\\" + c.folder;
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << c.name;
    ASSERT_TRUE(WriteWide(folder_ + L"\\SCtrlSet1.bin", kFresh)) << c.name;
    std::wstring folder = folder_ + L"\\";
    snprintf(installer.installerFolder, MAX_PATH, "%s", Narrow(folder).c_str());
    if (c.wideCalls) {
        wcscpy(installer.installerFolderWide, folder.c_str());
    } else {
        installer.installerFolderWide[0] = L'\0';
    }

    ControlSettingsHost host;
    ASSERT_EQ(InstallDone, host.Run()) << c.name;
    EXPECT_EQ(kFresh, ReadFileBytes(ControlSettingsTarget())) << c.name;
    EXPECT_EQ(kFresh, ReadWide(folder_ + L"\\SCtrlSet1.bin")) << c.name << ": the source stays";
    EXPECT_EQ(1, host.calls) << c.name;
    EXPECT_EQ(ControlSettingsCopied, host.outcome) << c.name;
    // The ANSI name, as the log takes it.
    EXPECT_EQ(Narrow(folder) + "SCtrlSet1.bin", host.source) << c.name;
    EXPECT_EQ(ControlSettingsTarget(), host.target) << c.name;
    DeleteFileW((folder_ + L"\\SCtrlSet1.bin").c_str());
}

INSTANTIATE_TEST_SUITE_P(All, InstallerFolderLetters, testing::Values(
    FolderCase{"ASCII letters", L"Setup files", true},
    FolderCase{"accented letters", L"Programme f\u00fcr B\u00fcro \u00c9t\u00e9", true},
    FolderCase{"Chinese letters on an English system", L"\u5b89\u88c5\u7a0b\u5e8f \u5f20\u4f1f", true},
    FolderCase{"no wide calls, ANSI folder", L"Setup 9x", false}));

// The test's premise: under code page 1252 the Chinese folder has no ANSI
// name, so only the wide name can find the file.
TEST(InstallerFolderLettersPremise, ChineseFolderHasNoAnsiName)
{
    if (GetACP() == 936) {
        GTEST_SKIP() << "a Chinese system names the folder in ANSI too";
    }
    std::string narrow = Narrow(L"\u5b89\u88c5\u7a0b\u5e8f");
    EXPECT_NE(std::string::npos, narrow.find('?')) << narrow;
}

// ---- where nothing may be copied or deleted ---------------------------------

class ControlSettingsKept : public InstallRunTest {
protected:
    void SetUp() override
    {
        InstallRunTest::SetUp();
        windows_ = installer.windowsFolder;
    }
    void TearDown() override
    {
        snprintf(installer.windowsFolder, MAX_PATH, "%s", windows_.c_str());
        InstallRunTest::TearDown();
    }
    std::string windows_;
};

// An installer started from the Windows folder: source and target are one
// file, however the folder is spelled.
TEST_F(ControlSettingsKept, InstallerInTheWindowsFolderLeavesTheFileAlone)
{
    const char* spellings[] = {"as GetWindowsDirectory gives it", "upper case"};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(WriteProtectedFile(ControlSettingsTarget(), kOld, FILE_ATTRIBUTE_READONLY));
        std::string folder = windows_;
        if (k == 1) {
            CharUpperA(&folder[0]);
        }
        snprintf(installer.installerFolder, MAX_PATH, "%s", folder.c_str());
        MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, installer.installerFolderWide, MAX_PATH);
        ControlSettingsHost host;
        ASSERT_EQ(InstallDone, host.Run()) << spellings[k];
        EXPECT_EQ(ControlSettingsSameFile, host.outcome) << spellings[k];
        EXPECT_EQ(kOld, ReadFileBytes(ControlSettingsTarget())) << spellings[k];
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), Attributes(ControlSettingsTarget()) & kBoth)
            << spellings[k];
    }
}

// An unknown Windows folder would leave the bare name, a file in the
// current folder: that one is neither replaced nor deleted.
TEST_F(ControlSettingsKept, UnknownWindowsFolderCopiesNothing)
{
    std::string current = TestDrive(2);
    EmptyFolder(current);
    char saved[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, saved));
    ASSERT_TRUE(SetCurrentDirectoryA((current + "\\").c_str()));
    ASSERT_TRUE(WriteFileBytes(current + "\\SCtrlSet1.bin", kOld));
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), kFresh));
    installer.windowsFolder[0] = '\0';

    ControlSettingsHost host;
    int result = host.Run();
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(1, result);
    EXPECT_EQ(ControlSettingsNoWindowsFolder, host.outcome);
    EXPECT_EQ(ControlSettingsSource(), host.source);
    EXPECT_EQ("(none)", host.target);
    EXPECT_EQ(kOld, ReadFileBytes(current + "\\SCtrlSet1.bin"));
    EXPECT_EQ(kFresh, ReadFileBytes(ControlSettingsSource()));
    EmptyFolder(current);
}

// A copy that fails (the source is held open by another program) keeps the
// old copy with its bits; the run still succeeds: the copy is optional.
TEST_F(ControlSettingsKept, FailedCopyKeepsTheOldCopy)
{
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), kFresh));
    ASSERT_TRUE(WriteProtectedFile(ControlSettingsTarget(), kOld, kBoth));
    HANDLE held = CreateFileA(ControlSettingsSource().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ControlSettingsHost host;
    int result = host.Run();
    CloseHandle(held);
    EXPECT_EQ(1, result);
    EXPECT_EQ(ControlSettingsFailed, host.outcome);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), host.error);
    EXPECT_EQ(kOld, ReadFileBytes(ControlSettingsTarget()));
    EXPECT_EQ(kBoth, Attributes(ControlSettingsTarget()) & kBoth);
}

// A hidden, read-only old copy is replaced by the distributor's file.
TEST_F(ControlSettingsKept, ProtectedOldCopyIsReplaced)
{
    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), kFresh));
    ASSERT_TRUE(WriteProtectedFile(ControlSettingsTarget(), kOld, kBoth));
    ControlSettingsHost host;
    ASSERT_EQ(InstallDone, host.Run());
    EXPECT_EQ(ControlSettingsCopied, host.outcome);
    EXPECT_EQ(kFresh, ReadFileBytes(ControlSettingsTarget()));
    EXPECT_EQ(kFresh, ReadFileBytes(ControlSettingsSource()));
}

// Without a file beside the installer nothing is copied, and the host is
// told so once; a failed run tells nothing of it.
TEST_F(ControlSettingsKept, NoSourceIsToldAsNone)
{
    ControlSettingsHost host;
    ASSERT_EQ(InstallDone, host.Run());
    EXPECT_EQ(1, host.calls);
    EXPECT_EQ(ControlSettingsNone, host.outcome);
    EXPECT_EQ(ControlSettingsSource(), host.source);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), host.error);
    EXPECT_FALSE(FileExists(ControlSettingsTarget()));

    ASSERT_TRUE(WriteFileBytes(ControlSettingsSource(), kFresh));
    ASSERT_TRUE(SetFileAttributesA(InstallPath("TVO.exe").c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileA(InstallPath("TVO.exe").c_str()));
    ASSERT_TRUE(CreateDirectoryA(InstallPath("TVO.exe").c_str(), nullptr));
    ControlSettingsHost failed;
    EXPECT_NE(InstallDone, failed.Run());
    EXPECT_EQ(0, failed.calls);
    EXPECT_FALSE(FileExists(ControlSettingsTarget()));
    RemoveDirectoryA(InstallPath("TVO.exe").c_str());
}

}  // namespace
