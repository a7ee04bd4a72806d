// The settings-file update on a freshly mapped test drive: the file as the
// payload ships it, the other layouts it may meet, and its attributes.
#include <gtest/gtest.h>
#include <windows.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/install.h"
#include "shell/installer_state.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// The settings file as the payload writes it: a long [UI_STR] section of
// GB2312 strings (one line longer than the 255-character read), then
// [Config] with UseBmpFont=0 and one empty line.
std::string ShippedHead()
{
    std::string text = "[UI_STR]\r\n";
    char line[160];
    for (int i = 0; i < 560; ++i) {
        snprintf(line, sizeof(line), "Str%03d=中文界面字符串第%d项 (interface string %d)\r\n", i, i, i);
        text += line;
    }
    text += "LongTip=";
    for (int i = 0; i < 40; ++i) {
        text += "拼音输入 ";
    }
    text += "\r\n";
    return text;
}

std::string Shipped() { return ShippedHead() + "[Config]\r\nUseBmpFont=0\r\n\r\n"; }

struct SettingsCase {
    const char* name;
    std::string before;
    int chineseDisplayOk;
    int forceLanguage;
    std::string after;
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) { return out << c.name; }

std::vector<SettingsCase> SettingsCases()
{
    // 255 characters: one whole read, so the next read begins with the key
    // while the key is only the tail of the line.
    std::string filler = "Note=" + std::string(250, 'n');
    return {
        {"shipped, display not ok, traditional", Shipped(), 0, 2,
         ShippedHead() + "[Config]\r\nUseBmpFont=1\r\n\r\n\r\nForceLanguage=2\r\n"},
        {"shipped, display ok, english", Shipped(), 1, 0,
         ShippedHead() + "[Config]\r\nUseBmpFont=0\r\n\r\n\r\nForceLanguage=0\r\n"},
        {"shipped, display ok, simplified", Shipped(), 1, 1,
         ShippedHead() + "[Config]\r\nUseBmpFont=0\r\n\r\n\r\nForceLanguage=1\r\n"},
        // A reader takes the first copy of a key: a stray later copy goes.
        {"both keys after [Config], one twice",
         "[UI_STR]\r\nA=1\r\n[Config]\r\nForceLanguage=0\r\nUseBmpFont=1\r\nUseBmpFont=1\r\n", 1, 2,
         "[UI_STR]\r\nA=1\r\n[Config]\r\nForceLanguage=2\r\nUseBmpFont=0\r\n"},
        {"both keys, last line without line end", "[Config]\r\nUseBmpFont=0\r\nForceLanguage=1", 0, 0,
         "[Config]\r\nUseBmpFont=1\r\nForceLanguage=0"},
        {"empty file", "", 0, 1,
         "\r\n\r\n[Config]\r\n\r\n\r\nUseBmpFont=1\r\n\r\nForceLanguage=1\r\n"},
        {"no [Config] and no key", "[UI_STR]\r\nA=1\r\n", 1, 2,
         "[UI_STR]\r\nA=1\r\n\r\n\r\n[Config]\r\n\r\n\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n"},
        // Keys of another section are not the suite's settings: they stay,
        // and the values go to [Config], which ends the file here.
        {"both keys before [Config]",
         "[UI_STR]\r\nUseBmpFont=0\r\nForceLanguage=0\r\nB=2\r\n[Config]\r\nC=3\r\n", 0, 2,
         "[UI_STR]\r\nUseBmpFont=0\r\nForceLanguage=0\r\nB=2\r\n[Config]\r\nC=3\r\n"
         "\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n"},
        // Here the header must land at the end, not after the second key.
        {"both keys before any section, no [Config]",
         "UseBmpFont=0\r\nForceLanguage=0\r\nTail=1\r\n", 0, 1,
         "UseBmpFont=0\r\nForceLanguage=0\r\nTail=1\r\n\r\n\r\n[Config]\r\n\r\n\r\nUseBmpFont=1\r\n"
         "\r\nForceLanguage=1\r\n"},
        {"keys that do not begin their line",
         "[Config]\r\n; UseBmpFont=0 is the default\r\nOldForceLanguage=0\r\n", 0, 2,
         "[Config]\r\n; UseBmpFont=0 is the default\r\nOldForceLanguage=0\r\n"
         "\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n"},
        {"key at the start of a later piece of a long line",
         "[Config]\r\n" + filler + "UseBmpFont=0\r\nForceLanguage=0\r\n", 0, 1,
         "[Config]\r\n" + filler + "UseBmpFont=0\r\nForceLanguage=1\r\n\r\nUseBmpFont=1\r\n"},
        // Values of another width: the file shrinks or grows, the rest
        // stays as it was.
        {"old values wider than the new ones",
         "[Config]\r\nUseBmpFont=10\r\nForceLanguage=12\r\nTail=1\r\n", 0, 2,
         "[Config]\r\nUseBmpFont=1\r\nForceLanguage=2\r\nTail=1\r\n"},
        {"old values narrower than the new ones", "[Config]\r\nUseBmpFont=\r\nForceLanguage=\r\n", 1, 0,
         "[Config]\r\nUseBmpFont=0\r\nForceLanguage=0\r\n"},
        {"a wide old value on the last line, no line end", "[Config]\r\nForceLanguage=10", 1, 1,
         "[Config]\r\nForceLanguage=1\r\nUseBmpFont=0\r\n"},
        {"several copies of both keys, of every width",
         "[Config]\r\nUseBmpFont=1\r\nX=1\r\nUseBmpFont=\r\nForceLanguage=0\r\nForceLanguage=11\r\n"
         "UseBmpFont=0\r\n", 0, 2,
         "[Config]\r\nUseBmpFont=1\r\nX=1\r\nForceLanguage=2\r\n"},
        // A profile reader skips blanks and ignores case in names.
        {"keys with blanks and in other case",
         "[config]\r\n  usebmpfont = 0\r\n\tFORCELANGUAGE=12\r\n", 0, 1,
         "[config]\r\nUseBmpFont=1\r\nForceLanguage=1\r\n"},
        // The missing key goes into [Config], before the next section.
        {"[Config] followed by another section",
         "[Config]\r\nUseBmpFont=0\r\n[Other]\r\nA=1\r\n", 0, 0,
         "[Config]\r\nUseBmpFont=1\r\n\r\nForceLanguage=0\r\n[Other]\r\nA=1\r\n"},
        {"LF only, [Config] followed by another section",
         "[UI_STR]\nA=1\n[Config]\nUseBmpFont=0\n[Other]\nB=2\n", 0, 2,
         "[UI_STR]\nA=1\n[Config]\nUseBmpFont=1\n\r\nForceLanguage=2\r\n[Other]\nB=2\n"},
        {"LF only, old values wider", "[Config]\nUseBmpFont=10\nForceLanguage=12\n[Other]\n", 1, 0,
         "[Config]\nUseBmpFont=0\nForceLanguage=0\n[Other]\n"},
        {"empty [Config] before another section", "[Config]\r\n[Other]\r\nUseBmpFont=0\r\n", 1, 2,
         "[Config]\r\n\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n[Other]\r\nUseBmpFont=0\r\n"},
        // Readers use the first [Config]; a later one is left as it is.
        {"two [Config] sections", "[Config]\r\nA=1\r\n[Config]\r\nUseBmpFont=0\r\n", 0, 2,
         "[Config]\r\nA=1\r\n\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n[Config]\r\nUseBmpFont=0\r\n"},
    };
}

// The values a profile reader finds for `key` in the first [Config]
// section: names compared without case, blanks around them skipped.
std::vector<std::string> ConfigValues(const std::string& text, const std::string& key)
{
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto trim = [](const std::string& s) {
        size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    std::vector<std::string> values;
    int sections = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line[0] == '[') {
            // 0 before the first [Config], 1 inside it, 2 after it.
            bool config = lower(line).compare(0, 8, "[config]") == 0;
            sections = sections == 0 ? (config ? 1 : 0) : 2;
            continue;
        }
        size_t equals = line.find('=');
        if (sections == 1 && equals != std::string::npos && lower(trim(line.substr(0, equals))) == lower(key)) {
            values.push_back(line.substr(equals + 1));
        }
    }
    return values;
}

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        folder_ = drive_ + "\\TolvoUsb";
        path_ = folder_ + "\\chipadui.ini";
        EmptyFolder(drive_);
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        snprintf(installer.installPath, MAX_PATH, "%s", folder_.c_str());
    }
    void TearDown() override { EmptyFolder(drive_); }

    int Update(int chineseDisplayOk, int forceLanguage)
    {
        installer.chineseDisplayOk = chineseDisplayOk;
        installer.forceLanguage = forceLanguage;
        return UpdateSettingsFile();
    }

    std::string drive_;
    std::string folder_;
    std::string path_;
};

class SettingsLayouts : public SettingsFileTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsLayouts, FinalBytesAndProtection)
{
    const SettingsCase& c = GetParam();
    // Row 7 leaves the file read-only and hidden.
    ASSERT_TRUE(WriteProtectedFile(path_, c.before, kBoth)) << c.name;
    EXPECT_EQ(1, Update(c.chineseDisplayOk, c.forceLanguage)) << c.name;
    std::string after = ReadFileBytes(path_);
    EXPECT_EQ(c.after, after) << c.name;
    EXPECT_EQ(kBoth, Attributes(path_) & kBoth) << c.name;
    // Whatever the layout, a reader finds each answer once, with its value.
    const std::vector<std::string> display = {c.chineseDisplayOk ? "0" : "1"};
    const std::vector<std::string> language = {std::to_string(c.forceLanguage)};
    EXPECT_EQ(display, ConfigValues(after, "UseBmpFont")) << c.name;
    EXPECT_EQ(language, ConfigValues(after, "ForceLanguage")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, SettingsLayouts, testing::ValuesIn(SettingsCases()));

TEST_F(SettingsFileTest, ShippedFileEndsWithTheListedBytes)
{
    ASSERT_TRUE(WriteProtectedFile(path_, Shipped(), kBoth));
    ASSERT_EQ(1, Update(0, 2));
    std::string bytes = ReadFileBytes(path_);
    const std::string tail = "\r\nUseBmpFont=1\r\n\r\n\r\nForceLanguage=2\r\n";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(tail, bytes.substr(bytes.size() - tail.size()));
    EXPECT_EQ(Shipped().size() + 19, bytes.size());
}

TEST_F(SettingsFileTest, PlainFileBecomesReadOnlyAndHiddenKeepingOtherBits)
{
    ASSERT_TRUE(WriteProtectedFile(path_, Shipped(), 0));
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_SYSTEM));
    ASSERT_EQ(1, Update(1, 1));
    DWORD attributes = Attributes(path_);
    EXPECT_EQ(kBoth, attributes & kBoth);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
}

TEST_F(SettingsFileTest, MissingFileIsNotCreated)
{
    EXPECT_EQ(1, Update(0, 2));
    EXPECT_FALSE(FileExists(path_));
}

TEST_F(SettingsFileTest, SecondRunRewritesBothKeysInPlace)
{
    ASSERT_TRUE(WriteProtectedFile(path_, Shipped(), kBoth));
    ASSERT_EQ(1, Update(0, 2));
    ASSERT_EQ(1, Update(1, 0));
    EXPECT_EQ(ShippedHead() + "[Config]\r\nUseBmpFont=0\r\n\r\n\r\nForceLanguage=0\r\n",
              ReadFileBytes(path_));
}

// A file with bare line feeds defeats the text-mode offsets; whatever the
// update does there, it must not damage a line or leave the file unreadable.
TEST_F(SettingsFileTest, BareLineFeedsAreNeverOverwrittenOutOfPlace)
{
    const std::string before = "[UI_STR]\nA=1\nB=2\n[Config]\nUseBmpFont=0\nC=3\n";
    ASSERT_TRUE(WriteProtectedFile(path_, before, kBoth));
    ASSERT_EQ(1, Update(0, 2));
    std::string bytes = ReadFileBytes(path_);
    ASSERT_GE(bytes.size(), before.size());
    std::string head = bytes.substr(0, before.size());
    const std::string rewritten = "[UI_STR]\nA=1\nB=2\n[Config]\nUseBmpFont=1\nC=3\n";
    ASSERT_TRUE(head == before || head == rewritten) << head;
    std::string appended = bytes.substr(before.size());
    std::string expected = head == before ? "\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n"
                                          : "\r\nForceLanguage=2\r\n";
    EXPECT_EQ(expected, appended);
}

}  // namespace

namespace {

// Another program (a running suite) holds the file open and shares nothing:
// the update is refused, and says so.
TEST_F(SettingsFileTest, FileHeldOpenByAnotherProgramIsARefusal)
{
    ASSERT_TRUE(WriteProtectedFile(path_, Shipped(), kBoth));
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
    HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(0, Update(0, 2));
    CloseHandle(held);
    EXPECT_EQ(Shipped(), ReadFileBytes(path_));
}

// A settings file in a folder that is gone (the drive pulled) is not the
// same as no settings file.
TEST_F(SettingsFileTest, FolderGoneIsARefusal)
{
    ASSERT_TRUE(RemoveDirectoryA(folder_.c_str()));
    EXPECT_EQ(0, Update(0, 2));
    EXPECT_FALSE(FileExists(path_));
}

struct EditCase {
    const char* name;
    const char* before;
    const char* after;
};

// The edit into a buffer of `slack` bytes more than the text.
std::string EditedText(const std::string& before, char display, int language,
                       size_t slack = kSettingsEditSlack)
{
    std::vector<char> out(before.size() + slack);
    size_t length = EditSettingsText(before.data(), before.size(), display, language, out.data(), out.size());
    return std::string(out.data(), length);
}

// The edit itself, without a file: answers 1 (UseBmpFont=0) and language 2.
TEST(EditSettingsText, KeysOutsideConfigAndLookalikesStay)
{
    const EditCase cases[] = {
        {"key name longer than ours", "[Config]\r\nUseBmpFontSize=3\r\n",
         "[Config]\r\nUseBmpFontSize=3\r\n\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n"},
        {"no '=' after the name", "[Config]\r\nUseBmpFont\r\nForceLanguage 2\r\n",
         "[Config]\r\nUseBmpFont\r\nForceLanguage 2\r\n\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n"},
        {"comment", "[Config]\r\n;UseBmpFont=1\r\nUseBmpFont=1\r\n",
         "[Config]\r\n;UseBmpFont=1\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n"},
        {"[Configuration] is another section", "[Configuration]\r\nUseBmpFont=1\r\n",
         "[Configuration]\r\nUseBmpFont=1\r\n\r\n\r\n[Config]\r\n\r\n\r\nUseBmpFont=0\r\n\r\nForceLanguage=2\r\n"},
    };
    for (const EditCase& c : cases) {
        EXPECT_EQ(c.after, EditedText(c.before, '0', 2)) << c.name;
    }
}


// The text that grows most: bare key lines and the longest language value,
// or no [Config] at all. The promised slack holds it; a buffer one byte
// short of the result is refused with 0, never cut short.
TEST(EditSettingsText, GrowthFitsTheSlackAndAShortBufferIsRefused)
{
    const char* const texts[] = {"[Config]\nUseBmpFont=\nForceLanguage=", "", "x", "[Other]\r\nA=1"};
    for (const char* text : texts) {
        std::string edited = EditedText(text, '1', -2147483647 - 1);
        ASSERT_FALSE(edited.empty()) << text;
        EXPECT_NE(std::string::npos, edited.find("ForceLanguage=-2147483648")) << text;
        size_t needed = edited.size();
        std::vector<char> out(needed - 1);
        EXPECT_EQ(0u, EditSettingsText(text, strlen(text), '1', -2147483647 - 1, out.data(), out.size()))
            << text;
        std::vector<char> exact(needed);
        EXPECT_EQ(needed, EditSettingsText(text, strlen(text), '1', -2147483647 - 1, exact.data(), exact.size()))
            << text;
    }
}

// ---- reading the answers back -------------------------------------------------------

struct ValueCase {
    const char* name;
    std::string text;
    const char* key;
    size_t capacity;
    const char* expected;   // null: not found
};

std::ostream& operator<<(std::ostream& out, const ValueCase& c) { return out << c.name; }

class SettingsValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValue, IsWhatTheProfileReaderFindsInTheFirstConfigSection)
{
    const ValueCase& c = GetParam();
    char value[64];
    memset(value, 0x5A, sizeof(value));
    bool found = FindSettingsValue(c.text.data(), c.text.size(), c.key, value, c.capacity);
    EXPECT_EQ(c.expected != nullptr, found);
    if (found && c.expected != nullptr) {
        EXPECT_STREQ(c.expected, value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsValue,
    testing::Values(
        ValueCase{"the shipped file", Shipped(), "UseBmpFont", 64, "0"},
        ValueCase{"the shipped file has no language", Shipped(), "ForceLanguage", 64, nullptr},
        ValueCase{"after the update", ShippedHead() + "[Config]\r\nUseBmpFont=1\r\n\r\n\r\nForceLanguage=2\r\n",
                  "ForceLanguage", 64, "2"},
        ValueCase{"blanks and case as the reader takes them", "[config]\r\n  usebmpfont \t= 1 \t\r\n",
                  "UseBmpFont", 64, "1"},
        ValueCase{"LF only, last line without line end", "[Config]\nA=1\nUseBmpFont=1", "UseBmpFont", 64, "1"},
        ValueCase{"an empty value", "[Config]\r\nUseBmpFont=\r\n", "UseBmpFont", 64, ""},
        ValueCase{"the first line of the key counts", "[Config]\r\nUseBmpFont=1\r\nUseBmpFont=0\r\n",
                  "UseBmpFont", 64, "1"},
        ValueCase{"a key outside [Config] is not it",
                  "[UI_STR]\r\nUseBmpFont=1\r\n[Config]\r\nUseBmpFont=0\r\n", "UseBmpFont", 64, "0"},
        ValueCase{"only the first [Config] section",
                  "[Config]\r\nA=1\r\n[Other]\r\n[Config]\r\nUseBmpFont=1\r\n", "UseBmpFont", 64, nullptr},
        ValueCase{"lookalikes", "[Config]\r\n;UseBmpFont=1\r\nUseBmpFontSize=3\r\nUseBmpFont 1\r\n",
                  "UseBmpFont", 64, nullptr},
        ValueCase{"no [Config]", "[Configuration]\r\nUseBmpFont=1\r\n", "UseBmpFont", 64, nullptr},
        ValueCase{"an empty text", "", "UseBmpFont", 64, nullptr},
        ValueCase{"the value exactly fits", "[Config]\r\nForceLanguage=12\r\n", "ForceLanguage", 3, "12"},
        ValueCase{"one byte short", "[Config]\r\nForceLanguage=12\r\n", "ForceLanguage", 2, nullptr}));

class SettingsReadBack : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestDrive(2);
        EmptyFolder(folder_);
        path_ = folder_ + "\\chipadui.ini";
    }
    void TearDown() override { EmptyFolder(folder_); }
    std::string folder_;
    std::string path_;
};

// The file the update leaves, read back whatever the answers were: the
// values come from the file, not from the state it was written from.
TEST_F(SettingsReadBack, GivesWhatTheFileHoldsEvenReadOnlyAndHidden)
{
    ASSERT_TRUE(WriteProtectedFile(path_, ShippedHead() + "[Config]\r\nUseBmpFont=1\r\n\r\nForceLanguage=2\r\n",
                                   kBoth));
    installer.chineseDisplayOk = 1;   // would be UseBmpFont=0
    installer.forceLanguage = 0;
    SettingsAnswers answers;
    memset(&answers, 0x5A, sizeof(answers));
    ASSERT_TRUE(ReadSettingsAnswers(path_.c_str(), &answers));
    EXPECT_TRUE(answers.displayFound);
    EXPECT_STREQ("1", answers.display);
    EXPECT_TRUE(answers.languageFound);
    EXPECT_STREQ("2", answers.language);

    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(WriteFileBytes(path_, Shipped()));
    ASSERT_TRUE(ReadSettingsAnswers(path_.c_str(), &answers));
    EXPECT_TRUE(answers.displayFound);
    EXPECT_STREQ("0", answers.display);
    EXPECT_FALSE(answers.languageFound);
}

TEST_F(SettingsReadBack, AMissingFileIsRefusedWithItsReason)
{
    SettingsAnswers answers;
    SetLastError(0);
    EXPECT_FALSE(ReadSettingsAnswers(path_.c_str(), &answers));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

}  // namespace
