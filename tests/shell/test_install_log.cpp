// The install log and the per-drive install lock: the line format, the
// appends beside other writers, the system's error text, and unattended
// runs in process with a log, with a log that cannot be opened and with the
// drive's lock held by another installer.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/read_back.h"
#include "shell/command_line.h"
#include "shell/drive_lock.h"
#include "shell/install_hosts.h"
#include "shell/install_log.h"
#include "shell/installer_version.h"
#include "shell/log_line.h"
#include "shell/logged_install_host.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"

using namespace shell_testing;
using namespace testing_support;

namespace {

// ---- one line ----------------------------------------------------------------

struct LineCase {
    const char* name;
    char drive;
    const wchar_t* text;
    size_t capacity;
    const char* expected;   // null: nothing fits
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class LogLine : public testing::TestWithParam<LineCase> {};

TEST_P(LogLine, IsTimeDriveProcessAndTextInUtf8)
{
    const LineCase& c = GetParam();
    SYSTEMTIME time = {2026, 3, 0, 7, 9, 5, 4, 32};
    std::string out(c.capacity, '\x5A');
    size_t length = FormatLogLine(time, c.drive, 1234, c.text, &out[0], c.capacity);
    if (c.expected == nullptr) {
        EXPECT_EQ(0u, length);
        return;
    }
    ASSERT_LE(length, c.capacity);
    EXPECT_EQ(std::string("2026-03-07 09:05:04.032 ") + c.expected + "\r\n", out.substr(0, length));
}

const size_t kRoom = 256;
const size_t kHead = strlen("2026-03-07 09:05:04.032 E: [1234] ");

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLine,
    testing::Values(
        LineCase{"plain", 'E', L"wrote TVO.exe, 3629056 bytes", kRoom, "E: [1234] wrote TVO.exe, 3629056 bytes"},
        LineCase{"no drive yet", 0, L"start", kRoom, "-: [1234] start"},
        LineCase{"Chinese in UTF-8", 'F', L"\x4E2D\x6587.log", kRoom, "F: [1234] \xE4\xB8\xAD\xE6\x96\x87.log"},
        LineCase{"line breaks inside become blanks", 'E', L"a\r\nb\tc", kRoom, "E: [1234] a  b c"},
        LineCase{"a system text's own line end is dropped", 'E', L"Access denied.\r\n", kRoom,
                 "E: [1234] Access denied."},
        LineCase{"cut at a whole character", 'E', L"ab\x4E2D\x6587", kHead + 2 + 4 + 2,
                 "E: [1234] ab\xE4\xB8\xAD"},
        LineCase{"cut before a character that does not fit", 'E', L"\x4E2D\x6587", kHead + 5 + 2,
                 "E: [1234] \xE4\xB8\xAD"},
        LineCase{"only the head fits", 'E', L"text", kHead + 2, "E: [1234]"},
        LineCase{"only the head without its blank fits", 'E', L"text", kHead + 1, "E: [1234]"},
        LineCase{"one byte less", 'E', L"text", kHead, nullptr},
        LineCase{"not even the time fits", 'E', L"text", 20, nullptr}));

// ---- the file ------------------------------------------------------------------

class InstallLog : public testing::Test {
protected:
    void SetUp() override
    {
        ResetInstallerState();
        folder_ = TestDrive(1);
        EmptyFolder(folder_);
        path_ = folder_ + "\\install.log";
    }
    void TearDown() override
    {
        CloseInstallLog();
        EmptyFolder(folder_);
    }

    std::vector<std::string> Lines() const
    {
        std::string text = ReadFileBytes(path_);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(text.size(), start) << "the file ends inside a line";
        return lines;
    }

    std::string folder_;
    std::string path_;
};

// What follows the head of a line ("time X: [pid] ").
std::string TextOf(const std::string& line)
{
    size_t at = line.find("] ");
    return at == std::string::npos ? "" : line.substr(at + 2);
}

TEST_F(InstallLog, AppendsAfterWhatIsThereAndBesideAnotherWriter)
{
    ASSERT_TRUE(WriteFileBytes(path_, "an earlier run\r\n"));
    ASSERT_TRUE(OpenInstallLog(path_.c_str()));
    // Another run appending to the same file at the same time.
    HANDLE other = CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    LogInstallEvent("first %d", 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(other, "the other run\r\n", 15, &written, nullptr));
    LogInstallEvent("second %s", "line");
    CloseHandle(other);
    CloseInstallLog();
    LogInstallEvent("after the close");   // no log: nothing happens
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("an earlier run", lines[0]);
    EXPECT_EQ("first 1", TextOf(lines[1]));
    EXPECT_EQ("the other run", lines[2]);
    EXPECT_EQ("second line", TextOf(lines[3]));
    char head[32];
    snprintf(head, sizeof(head), " -: [%lu] ", GetCurrentProcessId());
    EXPECT_NE(std::string::npos, lines[1].find(head)) << lines[1];
}

TEST_F(InstallLog, AFailureCarriesTheSystemsTextAndNumber)
{
    ASSERT_TRUE(OpenInstallLog(path_.c_str()));
    SetInstallLogDrive('E');
    LogInstallFailure(ERROR_ACCESS_DENIED, "cannot write %s", "TVO.exe");
    CloseInstallLog();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(1u, lines.size());
    std::string text = TextOf(lines[0]);
    const std::string start = "cannot write TVO.exe: ";
    const std::string end = " (error 5)";
    ASSERT_GT(text.size(), start.size() + end.size() + 3) << text;
    EXPECT_EQ(start, text.substr(0, start.size())) << text;
    EXPECT_EQ(end, text.substr(text.size() - end.size())) << text;
    EXPECT_NE(std::string::npos, lines[0].find(" E: [")) << lines[0];
}

TEST_F(InstallLog, APathThatCannotBeOpenedIsRefused)
{
    for (const std::string& path : {folder_ + "\\no such folder\\install.log", folder_, std::string(""),
                                    std::string("\\\\?\\Q:\\x:y\\install.log")}) {
        EXPECT_FALSE(OpenInstallLog(path.c_str())) << path;
        EXPECT_FALSE(IsInstallLogOpen()) << path;
    }
    EXPECT_FALSE(FileExists(folder_ + "\\no such folder"));
}

// The settings line tells what the file holds, read back from it, not what
// the run meant to write: here the run's answers differ from the file's.
TEST_F(InstallLog, TheSettingsLineTellsWhatTheFileHolds)
{
    const std::string settings = folder_ + "\\chipadui.ini";
    struct {
        const char* name;
        const char* bytes;   // null: no file
        const char* expected;
    } const cases[] = {
        {"both keys", "[UI_STR]\r\nA=1\r\n[Config]\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n",
         "holds UseBmpFont=1 and ForceLanguage=2"},
        {"the shipped file, not updated", "[UI_STR]\r\nA=1\r\n[Config]\r\nUseBmpFont=0\r\n\r\n",
         "holds UseBmpFont=0 and no ForceLanguage"},
        {"keys outside [Config] only", "[UI_STR]\r\nUseBmpFont=1\r\nForceLanguage=1\r\n",
         "holds no UseBmpFont and no ForceLanguage"},
        {"no file", nullptr, "cannot be read back: "},
    };
    installer.chineseDisplayOk = 1;   // UseBmpFont=0 if the log went by the run's state
    installer.forceLanguage = 0;
    ASSERT_TRUE(OpenInstallLog(path_.c_str()));
    UnattendedInstallHost unattended(false);
    LoggedInstallHost host(unattended);
    for (const auto& c : cases) {
        DeleteFileA(settings.c_str());
        if (c.bytes != nullptr) {
            ASSERT_TRUE(WriteProtectedFile(settings, c.bytes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
                << c.name;
        }
        host.SettingsUpdated(settings.c_str());
        SetFileAttributesA(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    DeleteFileA(settings.c_str());
    CloseInstallLog();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string start = "settings: " + settings + " " + cases[i].expected;
        EXPECT_EQ(start, TextOf(lines[i]).substr(0, start.size())) << cases[i].name;
    }
    EXPECT_EQ(" (error 2)", lines.back().substr(lines.back().size() - 10)) << lines.back();
}

// What became of SCtrlSet1.bin, each outcome in its own words, a failure
// with the system's text.
TEST_F(InstallLog, TheControlSettingsLineTellsWhatBecameOfTheCopy)
{
    struct {
        ControlSettingsCopy outcome;
        const char* target;
        DWORD error;
        const char* expected;
    } const cases[] = {
        {ControlSettingsCopied, "C:\\WINDOWS\\SCtrlSet1.bin", 0,
         "control settings: copied D:\\Setup\\SCtrlSet1.bin to C:\\WINDOWS\\SCtrlSet1.bin"},
        {ControlSettingsNone, nullptr, ERROR_FILE_NOT_FOUND,
         "control settings: no D:\\Setup\\SCtrlSet1.bin beside the installer, nothing copied"},
        {ControlSettingsSameFile, "C:\\WINDOWS\\SCtrlSet1.bin", 0,
         "control settings: D:\\Setup\\SCtrlSet1.bin not copied: the installer runs from the Windows folder, it "
         "is the file there"},
        {ControlSettingsNoWindowsFolder, nullptr, 0,
         "control settings: D:\\Setup\\SCtrlSet1.bin not copied: the Windows folder is not known"},
        {ControlSettingsFailed, "C:\\WINDOWS\\SCtrlSet1.bin", ERROR_ACCESS_DENIED,
         "control settings: D:\\Setup\\SCtrlSet1.bin could not be copied to C:\\WINDOWS\\SCtrlSet1.bin, an old "
         "copy stays as it was: "},
        {ControlSettingsFailed, nullptr, ERROR_SHARING_VIOLATION,
         "control settings: D:\\Setup\\SCtrlSet1.bin could not be opened, nothing copied: "},
    };
    ASSERT_TRUE(OpenInstallLog(path_.c_str()));
    UnattendedInstallHost unattended(false);
    LoggedInstallHost host(unattended);
    for (const auto& c : cases) {
        host.ControlSettingsDone(c.outcome, "D:\\Setup\\SCtrlSet1.bin", c.target, c.error);
    }
    CloseInstallLog();
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = TextOf(lines[i]);
        bool failure = cases[i].outcome == ControlSettingsFailed;
        EXPECT_EQ(cases[i].expected, failure ? text.substr(0, strlen(cases[i].expected)) : text) << i;
        if (failure) {
            std::string number = " (error " + std::to_string(cases[i].error) + ")";
            EXPECT_EQ(number, text.substr(text.size() - number.size())) << text;
        }
    }
}

// ---- the lock's name --------------------------------------------------------------

struct NameCase {
    const char* name;
    char letter;
    const wchar_t* volume;
    size_t capacity;
    const char* expected;   // null: refused
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.name; }

class DriveLockName : public testing::TestWithParam<NameCase> {};

TEST_P(DriveLockName, NamesTheVolumeWithoutBackslashes)
{
    const NameCase& c = GetParam();
    char name[128];
    memset(name, 0x5A, sizeof(name));
    bool made = FormatDriveLockName(c.letter, c.volume, name, c.capacity);
    EXPECT_EQ(c.expected != nullptr, made);
    if (made) {
        EXPECT_STREQ(c.expected, name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DriveLockName,
    testing::Values(
        NameCase{"a volume GUID path", 'E', L"\\\\?\\Volume{3b1f2c7a-0d4e-11e9-a1b2-806e6f6e6963}\\", 128,
                 "Global\\TolvoUsbSetup.Drive.Volume{3b1f2c7a-0d4e-11e9-a1b2-806e6f6e6963}"},
        NameCase{"no volume name: the letter", 'E', nullptr, 128, "Global\\TolvoUsbSetup.Drive.E"},
        NameCase{"an empty volume name: the letter", 'f', L"", 128, "Global\\TolvoUsbSetup.Drive.F"},
        NameCase{"backslashes and blanks inside", 'E', L"\\\\?\\Vol\\ume x\\", 128,
                 "Global\\TolvoUsbSetup.Drive.Vol_ume_x"},
        NameCase{"letters beyond ASCII", 'E', L"\\\\?\\Vol\x4E2D\\", 128, "Global\\TolvoUsbSetup.Drive.Vol_"},
        NameCase{"no drive letter", '1', nullptr, 128, nullptr},
        NameCase{"exactly fits", 'E', nullptr, 29, "Global\\TolvoUsbSetup.Drive.E"},
        NameCase{"one byte short", 'E', nullptr, 28, nullptr},
        NameCase{"a volume exactly fits", 'E', L"\\\\?\\Vol\\", 31, "Global\\TolvoUsbSetup.Drive.Vol"},
        NameCase{"a volume one byte short", 'E', L"\\\\?\\Vol\\", 30, nullptr}));

// Each test drive is a folder linked as a letter: they must lock apart,
// and the system's own volume name must give a valid mutex name.
TEST(DriveLock, EveryTestDriveHasItsOwnLockName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        char letter = TestDriveLetter(i);
        wchar_t volume[MAX_PATH];
        bool found = FindDriveVolumeName(letter, volume, MAX_PATH);
        char name[MAX_PATH];
        ASSERT_TRUE(FormatDriveLockName(letter, found ? volume : nullptr, name, sizeof(name)));
        EXPECT_EQ(nullptr, strchr(name + strlen("Global\\"), '\\')) << name;
        HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
        EXPECT_NE(nullptr, mutex) << name << " error " << GetLastError();
        CloseHandle(mutex);
        for (const std::string& other : names) {
            EXPECT_NE(other, name);
        }
        names.push_back(name);
    }
}

// ---- unattended runs with a log ------------------------------------------------------

class LoggedRun : public InstallLog {
protected:
    void SetUp() override
    {
        InstallLog::SetUp();
        installer.mainDialog = nullptr;
    }
    void TearDown() override
    {
        SetCurrentDirectoryA("C:\\");
        EmptyFolder(drive_);
        InstallLog::TearDown();
    }
    int Run(const std::string& arguments)
    {
        std::string line = arguments;
        return InstallerMain(GetModuleHandleA(nullptr), nullptr, &line[0], SW_SHOW);
    }
    std::string drive_;
};

TEST_F(LoggedRun, AnInstallLogsItsStartTheDriveAndTheResult)
{
    drive_ = TestDrive(0);
    EmptyFolder(drive_);
    std::string arguments = "/S /D=" + drive_.substr(0, 1) + " /LOG=\"" + path_ + "\"";
    ASSERT_EQ(kExitInstalled, Run(arguments));
    EXPECT_TRUE(FileExists(drive_ + "\\TolvoUsb\\TVO.exe"));
    EXPECT_FALSE(IsInstallLogOpen()) << "the log stays open after the run";
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    char version[32];
    FormatInstallerVersion(version, sizeof(version));
    EXPECT_EQ(std::string("start: TolvoUsbSetup ") + version + ", command line: " + arguments,
              TextOf(lines.front()));
    std::string facts = TextOf(lines[1]);
    std::string drive = "drive " + drive_.substr(0, 2) + "\\ file system ";
    EXPECT_EQ(drive, facts.substr(0, drive.size())) << facts;
    EXPECT_NE(std::string::npos, facts.find(", free ")) << facts;
    EXPECT_EQ("result: exit code 0, installed", TextOf(lines.back()));
    EXPECT_NE(std::string::npos, lines.back().find(" " + drive_.substr(0, 2) + " [")) << lines.back();
}

// Where the system refuses unbuffered reads, the read-back reads the
// cache and proves nothing of the drive: the run still installs (exit 0),
// but its read-back line and its result line say so.
TEST_F(LoggedRun, AReadBackThroughTheCacheIsSaidInTheResult)
{
    drive_ = TestDrive(0);
    EmptyFolder(drive_);
    std::string arguments = "/S /D=" + drive_.substr(0, 1) + " /LOG=\"" + path_ + "\"";
    RefuseUnbufferedReadsForTesting(true);
    int code = Run(arguments);
    RefuseUnbufferedReadsForTesting(false);
    ASSERT_EQ(kExitInstalled, code);
    EXPECT_TRUE(FileExists(drive_ + "\\TolvoUsb\\TVO.exe"));
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::string("result: exit code 0, installed") + kReadBackCachedNote, TextOf(lines.back()));
    EXPECT_NE(std::string::npos, TextOf(lines.back()).find("could not bypass the system's cache"));
    std::string readBack;
    for (const std::string& line : lines) {
        if (TextOf(line).compare(0, 11, "read-back: ") == 0) {
            readBack = TextOf(line);
        }
    }
    EXPECT_NE(std::string::npos, readBack.find("through the system's cache")) << readBack;
    EXPECT_NE(std::string::npos, readBack.find("nothing is proved")) << readBack;

    // The next run reads past the cache again, and its result says nothing more.
    EmptyFolder(drive_);
    DeleteFileA(path_.c_str());
    ASSERT_EQ(kExitInstalled, Run(arguments));
    lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("result: exit code 0, installed", TextOf(lines.back()));
}

TEST_F(LoggedRun, ALogThatCannotBeOpenedEndsTheRunWithTwoBeforeAnyWrite)
{
    drive_ = TestDrive(3);
    EmptyFolder(drive_);
    std::string arguments = "/S /D=" + drive_.substr(0, 1) + " /LOG=" + folder_ + "\\missing\\install.log";
    EXPECT_EQ(kExitBadArguments, Run(arguments));
    EXPECT_FALSE(FileExists(drive_ + "\\TolvoUsb"));
    EXPECT_FALSE(FileExists(folder_ + "\\missing"));
}

TEST_F(LoggedRun, ADriveThatAnotherInstallerHoldsExitsThreeAndWritesNothing)
{
    drive_ = TestDrive(2);
    EmptyFolder(drive_);
    char letter = drive_[0];
    wchar_t volume[MAX_PATH];
    char name[MAX_PATH];
    ASSERT_TRUE(FormatDriveLockName(letter, FindDriveVolumeName(letter, volume, MAX_PATH) ? volume : nullptr,
                                    name, sizeof(name)));
    HANDLE other = CreateMutexA(nullptr, FALSE, name);   // the other installer
    ASSERT_NE(nullptr, other);
    ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    std::string arguments = std::string("/S /D=") + letter + " /LOG=" + path_;
    EXPECT_EQ(kExitAlreadyRunning, Run(arguments));
    EXPECT_FALSE(FileExists(drive_ + "\\TolvoUsb"));
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(std::string("drive ") + letter + ": is being installed by another installer", TextOf(lines[1]));
    EXPECT_EQ("result: exit code 3, another installer is installing to the drive", TextOf(lines[2]));

    // Another drive is free meanwhile, and this one once the other run ended.
    EXPECT_TRUE(ClaimDriveLock(TestDriveLetter(3)));
    CloseHandle(other);
    EXPECT_TRUE(ClaimDriveLock(letter));
    HANDLE later = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "the claim does not hold the drive";
    CloseHandle(later);
}

}  // namespace
