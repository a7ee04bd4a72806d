// The command line: the switch parser over a table of command lines, and
// the unattended install run in-process on a test drive, watched by a hook
// that sees every window the thread creates.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "resources/resource_ids.h"
#include "shell/command_line.h"
#include "install/install.h"
#include "shell/installer_state.h"
#include "shell/shell.h"
#include "tests/shell/shell_harness.h"
#include "tests/support/test_support.h"

using namespace shell_testing;
using namespace testing_support;

namespace {

// ---- the parser ------------------------------------------------------------

const int kDetect = kDisplayAnswerDetect;

struct ParseCase {
    const char* name;
    const char* commandLine;
    CommandLineAction action;
    int silent;
    char drive;
    int language;
    int replaceWordBase;
    int displayAnswer;
    const char* logPath = nullptr;   // null: no /LOG
    int verify = 0;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

class ParseSwitches : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSwitches, GivesTheActionAndTheAnswers)
{
    const ParseCase& c = GetParam();
    CommandLineOptions options;
    memset(&options, 0x5A, sizeof(options));   // a field never written shows up
    CommandLineAction action = ParseCommandLine(c.commandLine, &options);
    EXPECT_EQ(c.action, action) << c.name;
    if (c.action == CommandLineUsage || c.action == CommandLineRefused) {
        return;   // the answers of a refused line are not used
    }
    EXPECT_EQ(c.silent, options.silent) << c.name;
    EXPECT_EQ(c.drive, options.driveLetter) << c.name;
    EXPECT_EQ(c.language, options.language) << c.name;
    EXPECT_EQ(c.replaceWordBase, options.replaceWordBase) << c.name;
    EXPECT_EQ(c.displayAnswer, options.displayAnswer) << c.name;
    EXPECT_STREQ(c.logPath != nullptr ? c.logPath : "", options.logPath) << c.name;
    EXPECT_EQ(c.verify, options.verify) << c.name;
}

const CommandLineAction W = CommandLineWizard;
const CommandLineAction S = CommandLineSilent;
const CommandLineAction U = CommandLineUsage;
const CommandLineAction R = CommandLineRefused;
const CommandLineAction V = CommandLineVerify;

// /VERIFY takes a drive and at most a log; with anything of the install it
// is refused without a window, as /S is.
INSTANTIATE_TEST_SUITE_P(
    Verify, ParseSwitches,
    testing::Values(
        ParseCase{"verify a drive", "/VERIFY /D=E", V, 0, 'E', 0, 0, kDetect, nullptr, 1},
        ParseCase{"verify in lower case, any order", "/d=f: /verify", V, 0, 'F', 0, 0, kDetect, nullptr, 1},
        ParseCase{"verify with a log", "/VERIFY /LOG=C:\\v.log /D=E:\\", V, 0, 'E', 0, 0, kDetect, "C:\\v.log", 1},
        ParseCase{"verify without a drive", "/VERIFY", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with /S", "/VERIFY /S /D=E", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with a language", "/VERIFY /D=E /L=1", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with a word-base answer", "/VERIFY /D=E /WORDBASE=KEEP", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with a display answer", "/VERIFY /D=E /DISPLAY=OK", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with the usage", "/VERIFY /D=E /?", R, 0, 0, 0, 0, 0},
        ParseCase{"verify twice", "/VERIFY /VERIFY /D=E", R, 0, 0, 0, 0, 0},
        ParseCase{"verify with a value", "/VERIFY=1 /D=E", U, 0, 0, 0, 0, 0},
        ParseCase{"verify with an unknown switch", "/VERIFY /D=E /X", R, 0, 0, 0, 0, 0}));

INSTANTIATE_TEST_SUITE_P(
    Valid, ParseSwitches,
    testing::Values(
        ParseCase{"empty", "", W, 0, 0, 0, 0, kDetect},
        ParseCase{"blanks only", "  \t ", W, 0, 0, 0, 0, kDetect},
        ParseCase{"silent with a drive", "/S /D=E", S, 1, 'E', 0, 0, kDetect},
        ParseCase{"drive with colon", "/S /D=E:", S, 1, 'E', 0, 0, kDetect},
        ParseCase{"drive with colon and backslash", "/S /D=E:\\", S, 1, 'E', 0, 0, kDetect},
        ParseCase{"lower case everything", "/s /d=e /l=2 /wordbase=replace /display=ok", S, 1, 'E',
                  2, 1, 1},
        ParseCase{"any order", "/DISPLAY=NO /L=1 /D=F /WORDBASE=KEEP /S", S, 1, 'F', 1, 0, 0},
        ParseCase{"mixed case names", "/Wordbase=Replace /S /d=G /Display=Ok", S, 1, 'G', 0, 1, 1},
        ParseCase{"tabs and runs of blanks", "\t/S\t\t/D=E   /L=1  ", S, 1, 'E', 1, 0, kDetect},
        ParseCase{"a quoted switch", "\"/S\" \"/D=E:\\\"", S, 1, 'E', 0, 0, kDetect},
        ParseCase{"quotes inside a word", "/S /D=\"E\":", S, 1, 'E', 0, 0, kDetect},
        ParseCase{"drive alone presets the wizard", "/D=e", W, 0, 'E', 0, 0, kDetect},
        ParseCase{"wizard ignores the install answers", "/D=E /L=2 /DISPLAY=OK", W, 0, 'E', 2, 0,
                  1},
        ParseCase{"a log", "/S /D=E /LOG=C:\\logs\\e.log", S, 1, 'E', 0, 0, kDetect, "C:\\logs\\e.log"},
        ParseCase{"a log in lower case", "/log=e.txt /s /d=e", S, 1, 'E', 0, 0, kDetect, "e.txt"},
        ParseCase{"a quoted log switch with blanks", "/S /D=E \"/LOG=C:\\My Logs\\e.log\"", S, 1, 'E', 0,
                  0, kDetect, "C:\\My Logs\\e.log"},
        ParseCase{"a quoted log path", "/S /D=E /LOG=\"C:\\My Logs\\e.log\"", S, 1, 'E', 0, 0, kDetect,
                  "C:\\My Logs\\e.log"},
        ParseCase{"an = in the log path", "/S /D=E /LOG=C:\\a=b.log", S, 1, 'E', 0, 0, kDetect,
                  "C:\\a=b.log"},
        ParseCase{"a log for the wizard", "/LOG=\\\\server\\share\\w.log", W, 0, 0, 0, 0, kDetect,
                  "\\\\server\\share\\w.log"}));

INSTANTIATE_TEST_SUITE_P(
    Wrong, ParseSwitches,
    testing::Values(
        ParseCase{"usage", "/?", U, 0, 0, 0, 0, 0},
        ParseCase{"usage beside a drive", "/D=E /?", U, 0, 0, 0, 0, 0},
        ParseCase{"usage with /S stays silent", "/S /D=E /?", R, 0, 0, 0, 0, 0},
        ParseCase{"silent without a drive", "/S", R, 0, 0, 0, 0, 0},
        ParseCase{"unknown switch", "/X", U, 0, 0, 0, 0, 0},
        ParseCase{"unknown switch with /S", "/S /D=E /X", R, 0, 0, 0, 0, 0},
        ParseCase{"unknown switch before /S", "/QUIET /S /D=E", R, 0, 0, 0, 0, 0},
        ParseCase{"a bare word", "E:", U, 0, 0, 0, 0, 0},
        ParseCase{"a dash switch", "-S -D=E", U, 0, 0, 0, 0, 0},
        ParseCase{"slash alone", "/", U, 0, 0, 0, 0, 0},
        ParseCase{"repeated /S", "/S /S /D=E", R, 0, 0, 0, 0, 0},
        ParseCase{"repeated drive, same letter", "/S /D=E /D=E", R, 0, 0, 0, 0, 0},
        ParseCase{"repeated drive, other letter", "/S /D=E /d=F", R, 0, 0, 0, 0, 0},
        ParseCase{"repeated language without /S", "/L=1 /L=2", U, 0, 0, 0, 0, 0},
        ParseCase{"empty drive", "/S /D=", R, 0, 0, 0, 0, 0},
        ParseCase{"empty drive without /S", "/D=", U, 0, 0, 0, 0, 0},
        ParseCase{"empty quoted drive", "/S \"/D=\"", R, 0, 0, 0, 0, 0},
        ParseCase{"empty language", "/S /D=E /L=", R, 0, 0, 0, 0, 0},
        ParseCase{"empty word-base answer", "/S /D=E /WORDBASE=", R, 0, 0, 0, 0, 0},
        ParseCase{"empty display answer", "/S /D=E /DISPLAY=", R, 0, 0, 0, 0, 0},
        ParseCase{"drive without =", "/S /D E", R, 0, 0, 0, 0, 0},
        ParseCase{"/S with a value", "/S=1 /D=E", U, 0, 0, 0, 0, 0},
        ParseCase{"drive a folder", "/S /D=E:\\Stick", R, 0, 0, 0, 0, 0},
        ParseCase{"drive two letters", "/S /D=EF", R, 0, 0, 0, 0, 0},
        ParseCase{"drive a digit", "/S /D=7", R, 0, 0, 0, 0, 0},
        ParseCase{"drive @", "/S /D=@", R, 0, 0, 0, 0, 0},
        ParseCase{"blank inside a quoted drive", "/S \"/D=E \"", R, 0, 0, 0, 0, 0},
        ParseCase{"language 3", "/S /D=E /L=3", R, 0, 0, 0, 0, 0},
        ParseCase{"language 01", "/S /D=E /L=01", R, 0, 0, 0, 0, 0},
        ParseCase{"language a word", "/S /D=E /L=EN", R, 0, 0, 0, 0, 0},
        ParseCase{"word-base yes", "/S /D=E /WORDBASE=YES", R, 0, 0, 0, 0, 0},
        ParseCase{"word-base prefix", "/S /D=E /WORDBASE=REPL", R, 0, 0, 0, 0, 0},
        ParseCase{"display yes", "/S /D=E /DISPLAY=YES", R, 0, 0, 0, 0, 0},
        ParseCase{"display prefix", "/S /D=E /DISPLAY=O", R, 0, 0, 0, 0, 0},
        ParseCase{"name prefix", "/S /D=E /WORD=KEEP", R, 0, 0, 0, 0, 0},
        ParseCase{"name with blank before =", "/S /D=E /L =1", R, 0, 0, 0, 0, 0},
        ParseCase{"empty log", "/S /D=E /LOG=", R, 0, 0, 0, 0, 0},
        ParseCase{"empty quoted log", "/S /D=E /LOG=\"\"", R, 0, 0, 0, 0, 0},
        ParseCase{"log without a path", "/S /D=E /LOG", R, 0, 0, 0, 0, 0},
        ParseCase{"log without a path, wizard", "/LOG", U, 0, 0, 0, 0, 0},
        ParseCase{"repeated log", "/S /D=E /LOG=a.log /LOG=b.log", R, 0, 0, 0, 0, 0},
        ParseCase{"log name prefix", "/S /D=E /LO=a.log", R, 0, 0, 0, 0, 0},
        ParseCase{"log path split by a blank", "/S /D=E /LOG=C:\\My Logs\\e.log", R, 0, 0, 0, 0, 0}));

TEST(ParseSwitches, NullCommandLineIsTheWizard)
{
    CommandLineOptions options;
    memset(&options, 0x5A, sizeof(options));
    EXPECT_EQ(CommandLineWizard, ParseCommandLine(nullptr, &options));
    EXPECT_EQ(0, options.driveLetter);
    EXPECT_EQ(kDisplayAnswerDetect, options.displayAnswer);
}

TEST(ParseSwitches, AWordLongerThanAPathIsRefused)
{
    std::string line = "/S /D=E /L=1" + std::string(MAX_PATH * 2, 'x');
    CommandLineOptions options;
    EXPECT_EQ(CommandLineRefused, ParseCommandLine(line.c_str(), &options));
    // The same length made of switches that are each fine is fine.
    std::string blanks = "/S" + std::string(MAX_PATH * 2, ' ') + "/D=E";
    EXPECT_EQ(CommandLineSilent, ParseCommandLine(blanks.c_str(), &options));
}

struct DriveCase {
    const char* value;
    char letter;
};

std::ostream& operator<<(std::ostream& out, const DriveCase& c) { return out << '"' << c.value << '"'; }

class DriveValue : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveValue, IsALetterWithAnOptionalColonAndBackslash)
{
    EXPECT_EQ(GetParam().letter, ParseDriveValue(GetParam().value)) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DriveValue,
    testing::Values(DriveCase{"E", 'E'}, DriveCase{"e", 'E'}, DriveCase{"E:", 'E'},
                    DriveCase{"E:\\", 'E'}, DriveCase{"a", 'A'}, DriveCase{"Z:\\", 'Z'},
                    DriveCase{"", 0}, DriveCase{":", 0}, DriveCase{"E\\", 0},
                    DriveCase{"E:\\\\", 0}, DriveCase{"E:/", 0}, DriveCase{"E::", 0},
                    DriveCase{"EF", 0}, DriveCase{"7", 0}, DriveCase{"@", 0},
                    DriveCase{"\xD6\xD0", 0}, DriveCase{"E:\\TolvoUsb", 0}));

// ---- the usage message -----------------------------------------------------

TEST(Usage, FitsWhatTheMessageDialogShows)
{
    ResetInstallerState();
    MessageRecorder recorder;
    static RECT frame;
    recorder.onMessage = [](HWND message, MessageRecorder*) { GetWindowRect(message, &frame); };
    ShowCommandLineUsage();
    ASSERT_EQ(1u, recorder.messages.size());
    const RecordedMessage& shown = recorder.messages[0];
    // The dialog draws the window text of 1013 from an 80-byte buffer and
    // keeps 511 characters of the English line: both must arrive whole.
    EXPECT_EQ(std::string(kUsageChinese), shown.chinese);
    // Wider than the screen, the English line is broken over lines.
    std::string english = shown.english;
    EXPECT_NE(std::string::npos, english.find("\r\n"));
    for (size_t at; (at = english.find("\r\n")) != std::string::npos;) {
        english.erase(at, 2);
    }
    EXPECT_EQ(std::string(kUsageEnglish), english);
    EXPECT_TRUE(shown.englishShown);
    EXPECT_EQ(std::vector<int>{IDC_OK}, shown.buttons);
    EXPECT_GE(frame.left, 0);
    EXPECT_LE(frame.right, GetSystemMetrics(SM_CXSCREEN));
    // The Chinese line names each switch, the English one gives its values
    // too; e2e_usage_en holds both against the README's tables.
    for (const char* name : {"/S ", "/D= ", "/L= ", "/WORDBASE= ", "/DISPLAY= ", "/LOG= ", "/VERIFY ", "/?"}) {
        EXPECT_NE(nullptr, strstr(kUsageChinese, name)) << name;
    }
    for (const char* needle : {"/S ", "/D=X ", "/L=0|1|2 ", "/WORDBASE=KEEP|REPLACE ", "/DISPLAY=OK|NO ", "/LOG=file ",
                               "/VERIFY ", "/?"}) {
        EXPECT_NE(nullptr, strstr(kUsageEnglish, needle)) << needle;
    }
    for (const char* code : {": 0 ", ", 1 ", ", 2 ", ", 3 ", ", 4 ", ", 5 ", ", 6 ", ", 7 ", ", 8 ", ", 9 "}) {
        EXPECT_NE(nullptr, strstr(kUsageEnglish, code)) << code;
    }
}

// ---- the unattended install ------------------------------------------------

// Every window the thread creates, except message-only ones (which are
// never shown; the shell's COM apartment makes one).
std::vector<std::string>* createdWindows = nullptr;
HWND messageOnlyRoot = nullptr;

// The parent that message-only windows really get.
HWND FindMessageOnlyRoot()
{
    HWND probe = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND root = GetAncestor(probe, GA_PARENT);
    DestroyWindow(probe);
    return root;
}

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && createdWindows != nullptr) {
        const CBT_CREATEWNDA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
        HWND parent = create->lpcs->hwndParent;
        if (parent != HWND_MESSAGE && (parent == nullptr || parent != messageOnlyRoot)) {
            char name[64] = "";
            GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof(name));
            createdWindows->push_back(name);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class SilentInstall : public testing::Test {
protected:
    void SetUp() override
    {
        ResetInstallerState();
        installer.mainDialog = nullptr;
        drive_ = TestDrive(0);
        EmptyFolder(drive_);
        folder_ = drive_ + "\\TolvoUsb";
    }
    void TearDown() override
    {
        installer.instance = GetModuleHandleA(nullptr);
        SetCurrentDirectoryA("C:\\");
        EmptyFolder(drive_);
    }

    int Install(const char* commandLine, HINSTANCE module = GetModuleHandleA(nullptr))
    {
        CommandLineOptions options;
        std::string line = commandLine;
        size_t at = line.find("%c");
        if (at != std::string::npos) {
            line.replace(at, 2, std::string(1, drive_[0]));
        }
        EXPECT_EQ(CommandLineSilent, ParseCommandLine(line.c_str(), &options)) << line;
        std::vector<std::string> created;
        createdWindows = &created;
        messageOnlyRoot = FindMessageOnlyRoot();
        EXPECT_NE(nullptr, messageOnlyRoot);
        HHOOK hook = SetWindowsHookExA(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
        EXPECT_NE(nullptr, hook);
        int code = RunSilentInstall(module, options);
        UnhookWindowsHookEx(hook);
        createdWindows = nullptr;
        std::string names;
        for (const std::string& name : created) {
            names += name + " ";
        }
        EXPECT_TRUE(created.empty()) << line << " created windows: " << names;
        return code;
    }

    std::string Settings() const { return ReadFileBytes(folder_ + "\\chipadui.ini"); }

    std::string drive_;
    std::string folder_;
};

// The watch itself: it must see the windows a message brings.
TEST_F(SilentInstall, TheWatchSeesTheWindowsOfAMessage)
{
    messageOnlyRoot = FindMessageOnlyRoot();
    std::vector<std::string> created;
    createdWindows = &created;
    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
    {
        MessageRecorder recorder;
        ShowCommandLineUsage();
    }
    UnhookWindowsHookEx(hook);
    createdWindows = nullptr;
    ASSERT_FALSE(created.empty());
    EXPECT_EQ("#32770", created[0]);
}

// The trained word base of a user, which a reinstall must not lose unasked.
const char* const kWordBaseFiles[] = {"CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"};
const unsigned kWordBaseResources[] = {127, 128, 129};

void SeedTrainedWordBase(const std::string& folder)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : kWordBaseFiles) {
        ASSERT_TRUE(WriteFileBytes(folder + "\\" + name, std::string("\x9Ctrained ") + name));
    }
}

std::string Inflated(unsigned resourceId)
{
    std::string stored = ResourceBytes(resourceId, "TEXT");
    std::string out(kPayloadBufferBytes, '\0');
    unsigned long length = static_cast<unsigned long>(out.size());
    EXPECT_EQ(0, InflateBuffer(reinterpret_cast<unsigned char*>(&out[0]), &length,
                               reinterpret_cast<const unsigned char*>(stored.data()),
                               static_cast<unsigned long>(stored.size())))
        << "resource " << resourceId;
    out.resize(length);
    return out;
}

TEST_F(SilentInstall, InstallsWithoutAWindowAndWritesTheAnswers)
{
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c /L=1 /DISPLAY=NO"));
    EXPECT_EQ(Inflated(106), ReadFileBytes(folder_ + "\\pykeys.dic"));
    EXPECT_EQ(Inflated(160), ReadFileBytes(folder_ + "\\TVO.exe"));
    EXPECT_EQ(Inflated(1039), ReadFileBytes(drive_ + "\\TvoUsbLauncher.exe"));
    EXPECT_TRUE(FileExists(folder_ + "\\doc"));
    EXPECT_TRUE(FileExists(drive_ + "\\Tolvo.lnk"));
    EXPECT_TRUE(FileExists(drive_ + "\\Tolvo Uninstall.lnk"));
    std::string settings = Settings();
    EXPECT_NE(std::string::npos, settings.find("ForceLanguage=1\r\n")) << settings.substr(0, 200);
    EXPECT_NE(std::string::npos, settings.find("UseBmpFont=1\r\n"));
    EXPECT_EQ(1, installer.forceLanguage);
    EXPECT_EQ(0, installer.chineseDisplayOk);
}

TEST_F(SilentInstall, DisplayAnswerOkClearsTheBitmapFont)
{
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c /DISPLAY=OK /L=2"));
    std::string settings = Settings();
    EXPECT_NE(std::string::npos, settings.find("UseBmpFont=0\r\n"));
    EXPECT_NE(std::string::npos, settings.find("ForceLanguage=2\r\n"));
}

// The test machine shows no font of the GB2312 character set; a Chinese font
// added for this process (WenQuanYi Micro Hei) makes one.
class ChineseFontAdded {
public:
    ChineseFontAdded()
    {
        const char* unixPath = getenv("TOLVO_CJK_FONT");
        if (unixPath == nullptr) {
            ADD_FAILURE() << "TOLVO_CJK_FONT is not set";
            return;
        }
        path_ = std::string("Z:") + unixPath;
        std::replace(path_.begin(), path_.end(), '/', '\\');
        added_ = AddFontResourceExA(path_.c_str(), FR_PRIVATE, nullptr);
    }
    ~ChineseFontAdded()
    {
        if (added_ > 0) {
            RemoveFontResourceExA(path_.c_str(), FR_PRIVATE, nullptr);
        }
    }
    int added() const { return added_; }

private:
    std::string path_;
    int added_ = 0;
};

TEST_F(SilentInstall, WithoutADisplayAnswerNoChineseFontMeansTheBitmapFont)
{
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c"));
    EXPECT_EQ(0, installer.chineseDisplayOk);
    EXPECT_NE(std::string::npos, Settings().find("UseBmpFont=1\r\n"));
    EXPECT_NE(std::string::npos, Settings().find("ForceLanguage=0\r\n"));
}

TEST_F(SilentInstall, WithoutADisplayAnswerAnInstalledChineseFontIsUsed)
{
    ChineseFontAdded font;
    ASSERT_GT(font.added(), 0);
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c"));
    EXPECT_EQ(1, installer.chineseDisplayOk);
    EXPECT_NE(std::string::npos, Settings().find("UseBmpFont=0\r\n"));
    // An explicit answer wins over the font.
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c /DISPLAY=NO"));
    EXPECT_NE(std::string::npos, Settings().find("UseBmpFont=1\r\n"));
}

TEST_F(SilentInstall, KeepsATrainedWordBaseByDefault)
{
    SeedTrainedWordBase(folder_);
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c"));
    for (const char* name : kWordBaseFiles) {
        EXPECT_EQ(std::string("\x9Ctrained ") + name, ReadFileBytes(folder_ + "\\" + name)) << name;
    }
    EXPECT_EQ(1, installer.keepOldWordBase);
    EXPECT_EQ(Inflated(106), ReadFileBytes(folder_ + "\\pykeys.dic"));
}

TEST_F(SilentInstall, KeepIsTheSameAsNoAnswer)
{
    SeedTrainedWordBase(folder_);
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c /WORDBASE=KEEP"));
    EXPECT_EQ(std::string("\x9Ctrained pycizudic.idx"), ReadFileBytes(folder_ + "\\pycizudic.idx"));
}

TEST_F(SilentInstall, ReplacesATrainedWordBaseWhenAsked)
{
    SeedTrainedWordBase(folder_);
    EXPECT_EQ(kExitInstalled, Install("/S /D=%c /WORDBASE=REPLACE"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Inflated(kWordBaseResources[i]), ReadFileBytes(folder_ + "\\" + kWordBaseFiles[i]))
            << kWordBaseFiles[i];
    }
    EXPECT_EQ(0, installer.keepOldWordBase);
}

// A damaged installer: exit 4 before the install folder exists, no window.
TEST_F(SilentInstall, ADamagedInstallerExitsFourAndWritesNothing)
{
    const std::pair<const char*, std::vector<std::pair<unsigned, std::string>>> faults[] = {
        {"the first row's stream", {{106, FlippedResource(106, 123)}}},
        {"the atlas", {{IDR_GLYPH_ATLAS, FlippedResource(IDR_GLYPH_ATLAS, 4567)}}},
        {"the manifest", {{IDR_PAYLOAD_MANIFEST, FlippedResource(IDR_PAYLOAD_MANIFEST, 20)}}},
    };
    for (const auto& fault : faults) {
        testing_support::DamagedCopy copy("silent_damaged.exe", fault.second);
        ASSERT_NE(nullptr, copy.Module()) << fault.first;
        EXPECT_EQ(kExitInstallerDamaged, Install("/S /D=%c", copy.Module())) << fault.first;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str())) << fault.first;
    }
    EXPECT_EQ(kExitInstallerDamaged, Install("/S /D=%c", GetModuleHandleA("kernel32.dll")));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str()));
}

// A suite program running from the drive: exit 6 before anything is
// written, the old suite and its bits as they were.
TEST_F(SilentInstall, AHeldSuiteFileExitsSixAndWritesNothing)
{
    SeedTrainedWordBase(folder_);
    ASSERT_TRUE(WriteProtectedFile(folder_ + "\\TVO.exe", "running", FILE_ATTRIBUTE_READONLY));
    HANDLE held = CreateFileA((folder_ + "\\TVO.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(kExitFileInUse, Install("/S /D=%c /WORDBASE=REPLACE"));
    CloseHandle(held);
    EXPECT_EQ("running", ReadFileBytes(folder_ + "\\TVO.exe"));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, Attributes(folder_ + "\\TVO.exe") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    for (const char* name : kWordBaseFiles) {
        EXPECT_EQ(std::string("\x9Ctrained ") + name, ReadFileBytes(folder_ + "\\" + name)) << name;
    }
    EXPECT_FALSE(FileExists(folder_ + "\\chipadui.ini"));
    EXPECT_FALSE(FileExists(folder_ + "\\TolvoUsbSetup.journal"));
}

// The README's table of exit codes, row for row, as the user reads it.
TEST(SilentExitCodes, EachResultHasItsCode)
{
    const struct {
        int result;
        int code;
    } kReadmeTable[] = {
        {InstallDone, 0},      {InstallFailed, 1},          {InstallDriveBusy, 3}, {InstallShortOfSpace, 5},
        {InstallFileInUse, 6}, {InstallDriveUnreliable, 7}, {InstallBlocked, 9},
    };
    for (const auto& row : kReadmeTable) {
        EXPECT_EQ(row.code, ExitCodeOf(row.result)) << "result " << row.result;
    }
}

TEST_F(SilentInstall, AnUnmappedDriveExitsTwoAndWritesNothing)
{
    char letter = 0;
    for (char c = 'Z'; c > 'D' && letter == 0; --c) {
        char root[] = {c, ':', '\\', '\0'};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) {
            letter = c;
        }
    }
    ASSERT_NE(0, letter) << "every drive letter is mapped";
    std::string line = std::string("/S /D=") + letter;
    CommandLineOptions options;
    ASSERT_EQ(CommandLineSilent, ParseCommandLine(line.c_str(), &options));
    std::vector<std::string> created;
    createdWindows = &created;
    messageOnlyRoot = FindMessageOnlyRoot();
    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
    EXPECT_EQ(kExitNoInstallFolder, RunSilentInstall(GetModuleHandleA(nullptr), options));
    UnhookWindowsHookEx(hook);
    createdWindows = nullptr;
    EXPECT_TRUE(created.empty());
    char root[] = {letter, ':', '\\', '\0'};
    EXPECT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR), GetDriveTypeA(root)) << "the drive appeared";
}

// ---- the log's place -----------------------------------------------------------

// A suite on a test drive: the guard of /LOG judges spellings by the files
// they reach there, and for /VERIFY by the drive they lie on.
class LogPlace : public testing::Test {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        other_ = TestDrive(1);
        CreateDirectoryA((drive_ + "\\TolvoUsb").c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(drive_ + "\\TolvoUsb\\tips.txt", "tips"));
        ASSERT_TRUE(WriteFileBytes(drive_ + "\\TvoUsbLauncher_Uninstall.exe", "launcher"));
        char shortName[MAX_PATH];
        ASSERT_NE(0u, GetShortPathNameA((drive_ + "\\TvoUsbLauncher_Uninstall.exe").c_str(), shortName, MAX_PATH));
        launcherShort_ = shortName;
        ASSERT_NE(std::string::npos, launcherShort_.find('~')) << launcherShort_;
    }
    void TearDown() override
    {
        DeleteFileA((drive_ + "\\TolvoUsb\\tips.txt").c_str());
        DeleteFileA((drive_ + "\\TvoUsbLauncher_Uninstall.exe").c_str());
        RemoveDirectoryA((drive_ + "\\TolvoUsb").c_str());
    }
    bool Refused(const std::string& log, bool verify)
    {
        CommandLineOptions options = {};
        snprintf(options.logPath, sizeof(options.logPath), "%s", log.c_str());
        options.verify = verify ? 1 : 0;
        options.driveLetter = drive_[0];
        return IsLogInsideSuite(options);
    }
    std::string drive_;
    std::string other_;
    std::string launcherShort_;
};

TEST_F(LogPlace, ASpellingThatReachesTheSuiteIsRefused)
{
    struct Case {
        std::string log;
        bool install;   // refused under /S and in the wizard
        bool verify;    // refused under /VERIFY of the drive
    };
    const Case cases[] = {
        {drive_ + "\\TolvoUsb\\tips.txt", true, true},
        {"\\\\?\\" + drive_ + "\\TolvoUsb\\tips.txt", true, true},
        {"\\\\.\\" + drive_ + "\\TolvoUsb\\tips.txt", true, true},
        {drive_ + "\\TolvoUsb\\tips.txt:log", true, true},
        {drive_ + "\\TOLVOUSB\\new.log", true, true},
        {"\\\\?\\" + drive_ + "\\TolvoUsb\\new.log", true, true},
        {launcherShort_, true, true},
        {launcherShort_ + ":log:$DATA", true, true},
        {drive_ + "\\Other\\..\\TvoUsbLauncher_Uninstall.exe", true, true},
        {drive_ + "\\TolvoUsbX\\new.log", false, true},
        {drive_ + "\\setup.log", false, true},
        {"\\\\?\\" + drive_ + "\\setup.log", false, true},
        {other_ + "\\setup.log", false, false},
        {other_ + "\\TolvoUsb.log", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.install, Refused(c.log, false)) << c.log;
        EXPECT_EQ(c.verify, Refused(c.log, true)) << c.log;
    }
}

}  // namespace
