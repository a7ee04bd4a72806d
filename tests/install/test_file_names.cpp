// Names compared as the drive compares them: ASCII letters in either case
// and nothing else alike. A linguistic compare takes "ß" for "ss" and skips
// a soft hyphen, so a user's folder "Tolvo<0xAD>Usb" would pass for the
// suite's own; these tables hold the suite-path tests to file names.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>

#include "install/file_names.h"
#include "install/suite_paths.h"
#include "shell/installer_state.h"

namespace {

struct NameCase {
    const char* a;
    const char* b;
    bool same;
};

const NameCase kNameCases[] = {
    {"TolvoUsb", "TolvoUsb", true},
    {"TolvoUsb", "TOLVOUSB", true},
    {"pycizudic.idx", "PyCiZuDic.IDX", true},
    {"", "", true},
    {"Strasse", "Stra\xDF" "e", false},           // "ß" (0xDF) is no "ss"
    {"TolvoUsb", "Tolvo\xAD" "Usb", false},       // a soft hyphen is a letter of the name
    {"TolvoUsb", "TOLVOU~1", false},              // a short alias is another spelling, not the name
    {"tips.txt", "tips.txt.", false},
    {"tips.txt", "tips.txt ", false},
    {"tips.txt", "tips", false},
    {"tips", "tips.txt", false},
    {"\xC9t\xE9", "\xE9t\xE9", false},            // letters beyond ASCII are kept as they are
    {"\xB0\xA1.txt", "\xB0\xA1.TXT", true},       // a GB2312 character, then ASCII
    {"\xB0\xA1", "\xB0\xC1", false},              // trail bytes that differ in ASCII's case bit only
    {"[", "{", false},                            // 0x5B and 0x7B: no letters
    {"@", "`", false},
};

TEST(FileNames, AreAlikeOnlyInAsciiLetterCase)
{
    for (const NameCase& c : kNameCases) {
        EXPECT_EQ(c.same, SameFileName(c.a, c.b)) << "\"" << c.a << "\" against \"" << c.b << "\"";
        EXPECT_EQ(c.same, SameFileName(c.b, c.a)) << "\"" << c.b << "\" against \"" << c.a << "\"";
        size_t longer = strlen(c.a) > strlen(c.b) ? strlen(c.a) : strlen(c.b);
        EXPECT_EQ(c.same, SameFileNamePrefix(c.a, c.b, longer + 1)) << "\"" << c.a << "\" against \"" << c.b << "\"";
    }
}

TEST(FileNames, PrefixComparesOnlyItsLength)
{
    EXPECT_TRUE(SameFileNamePrefix("E:\\TolvoUsb\\tips.txt", "e:\\tolvousb", 11));
    EXPECT_FALSE(SameFileNamePrefix("E:\\Tolvo\xADUsb\\tips.txt", "e:\\tolvousb", 11));
    EXPECT_TRUE(SameFileNamePrefix("abc", "abd", 2));
    EXPECT_TRUE(SameFileNamePrefix("anything", "other", 0));
    // A string that ends inside the length is alike only where the other ends too.
    EXPECT_FALSE(SameFileNamePrefix("ab", "abc", 3));
}

TEST(FileNames, FindsANameInAnyBytes)
{
    const char text[] = "crc A 0 TolvoUsb\\PYCIZUDIC.IDX\r\n\0tail";
    size_t size = sizeof(text) - 1;
    const char* found = FindFileName(text, size, "pycizudic.idx", 13);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(17, found - text);
    EXPECT_EQ(nullptr, FindFileName(text, size, "py2_3ZiCi1stZuMu.idx", 20));
    // Past a NUL and up to the last byte.
    EXPECT_EQ(text + size - 4, FindFileName(text, size, "TAIL", 4));
    EXPECT_EQ(nullptr, FindFileName(text, size - 1, "TAIL", 4));
    EXPECT_EQ(nullptr, FindFileName(text, size, "", 0));
    EXPECT_EQ(nullptr, FindFileName("pycizudic.id", 12, "pycizudic.idx", 13));
}

struct SuitePathCase {
    const char* path;
    bool suitePath;     // a path the install itself writes or removes
    bool insideSuite;   // in the folder, or a launcher or link of the root
};

const SuitePathCase kSuitePathCases[] = {
    {"E:\\TolvoUsb\\pycizudic.idx", true, true},
    {"e:\\tolvousb\\PYCIZUDIC.IDX", true, true},
    {"E:\\TolvoUsb\\pykeys.dic0101", true, true},
    {"E:\\TolvoUsb\\pykeys.dic1112", false, true},
    {"E:\\TolvoUsb\\doc\\notes.txt", false, true},
    {"E:\\TolvoUsb", false, true},
    {"E:\\TvoUsbLauncher.exe", true, true},
    {"E:\\tvousblauncher_uninstall.EXE", true, true},
    {"E:\\Tolvo.lnk", true, true},
    {"E:\\Tolvo Uninstall.lnk", true, true},
    {"E:\\Tolvo\xADUsb\\tips.txt", false, false},
    {"E:\\Tolvo\xADUsb", false, false},
    {"E:\\TolvoUsb\\tips.txt\xAD", false, true},
    {"E:\\TolvoUsbX\\tips.txt", false, false},
    {"E:\\Tvo\xADUsbLauncher.exe", false, false},
    {"E:\\Tolvo\xAD.lnk", false, false},
    {"E:\\TolvoUsb\\Stra\xDF" "e.txt", false, true},
    {"F:\\TolvoUsb\\tips.txt", false, true},   // the suite of another drive
    {"E:\\tips.txt", false, false},
};

TEST(SuitePaths, AreJudgedAsFileNames)
{
    strcpy(installer.installPath, "E:\\TolvoUsb");
    for (const SuitePathCase& c : kSuitePathCases) {
        EXPECT_EQ(c.suitePath, IsSuitePath(c.path)) << c.path;
        EXPECT_EQ(c.insideSuite, IsInsideSuite(c.path)) << c.path;
    }
}

}  // namespace
