// ApplyFileAttributes from every start to every wanted set of the two
// protective bits, with another bit that must survive. Run as an ordinary
// user, Wine keeps the hidden bit only when read-only comes last, so the
// table fails there if the order is wrong; as root it checks the values.
#include <gtest/gtest.h>
#include <windows.h>
#include <ostream>
#include <string>
#include <tuple>

#include "install/payload.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

const char* BitsName(DWORD bits)
{
    switch (bits & kBoth) {
    case 0: return "none";
    case FILE_ATTRIBUTE_READONLY: return "read-only";
    case FILE_ATTRIBUTE_HIDDEN: return "hidden";
    default: return "both";
    }
}

class FileAttributesTest : public testing::TestWithParam<std::tuple<DWORD, DWORD>> {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        EmptyFolder(drive_);
        path_ = drive_ + "\\chipadui.ini";
    }
    void TearDown() override { EmptyFolder(drive_); }

    std::string drive_;
    std::string path_;
};

TEST_P(FileAttributesTest, EndsWithExactlyTheWantedBits)
{
    DWORD before = std::get<0>(GetParam());
    DWORD wanted = std::get<1>(GetParam());
    ASSERT_TRUE(WriteProtectedFile(path_, "[Config]\r\n", before)) << BitsName(before);
    DWORD archive = Attributes(path_) & FILE_ATTRIBUTE_ARCHIVE;
    DWORD others = Attributes(path_) & ~kBoth;

    EXPECT_TRUE(ApplyFileAttributes(path_.c_str(), Attributes(path_), others | wanted));
    EXPECT_EQ(wanted, Attributes(path_) & kBoth)
        << BitsName(before) << " -> " << BitsName(wanted);
    EXPECT_EQ(archive, Attributes(path_) & FILE_ATTRIBUTE_ARCHIVE) << "other bits preserved";
}

// FILE_ATTRIBUTE_NORMAL beside other bits is invalid for SetFileAttributes;
// the routine drops it rather than failing or losing the bits. The file's
// attributes unknown: the routine must not rely on them.
TEST_P(FileAttributesTest, NormalBesideOtherBitsIsDropped)
{
    DWORD before = std::get<0>(GetParam());
    DWORD wanted = std::get<1>(GetParam());
    ASSERT_TRUE(WriteProtectedFile(path_, "[Config]\r\n", before));
    EXPECT_TRUE(ApplyFileAttributes(path_.c_str(), INVALID_FILE_ATTRIBUTES, FILE_ATTRIBUTE_NORMAL | wanted));
    EXPECT_EQ(wanted, Attributes(path_) & kBoth) << BitsName(before) << " -> " << BitsName(wanted);
}

const DWORD kBitSets[] = {0, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, kBoth};

INSTANTIATE_TEST_SUITE_P(FromTo, FileAttributesTest,
                         testing::Combine(testing::ValuesIn(kBitSets), testing::ValuesIn(kBitSets)),
                         [](const testing::TestParamInfo<std::tuple<DWORD, DWORD>>& info) {
                             std::string name = std::string(BitsName(std::get<0>(info.param))) +
                                                "_to_" + BitsName(std::get<1>(info.param));
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(FileAttributes, MissingFileFails)
{
    std::string path = TestDrive(0) + "\\absent.ini";
    EXPECT_FALSE(ApplyFileAttributes(path.c_str(), INVALID_FILE_ATTRIBUTES, kBoth));
    EXPECT_FALSE(FileExists(path));
}

// What a protected file is for: as an ordinary user (and on Windows) a
// read-only file refuses to be opened for writing.
TEST(FileAttributes, ReadOnlyAndHiddenFileRefusesWritesWhereTheSystemDoes)
{
    std::string drive = TestDrive(0);
    EmptyFolder(drive);
    std::string path = drive + "\\pykeys.dic";
    ASSERT_TRUE(WriteFileBytes(path, "words"));
    ASSERT_TRUE(ApplyFileAttributes(path.c_str(), Attributes(path), kBoth));
    EXPECT_EQ(kBoth, Attributes(path) & kBoth);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    // Wine run by root opens it anyway; everywhere else the open is refused.
    bool wineAsRoot = GetEnvironmentVariableA("TOLVO_HOST_ROOT", nullptr, 0) != 0;
    if (!wineAsRoot) {
        EXPECT_EQ(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    }
    EmptyFolder(drive);
}

}  // namespace
