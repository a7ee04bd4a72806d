// Files known by their volume and index: the parts of a whole path, one
// file under several spellings, the same file through two letters, and
// the look for links on a drive's plain files and folders (the links
// themselves are made by the end-to-end cases, from the host's side).
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

#include "install/file_identity.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

struct RootCase {
    const char* path;
    size_t root;
    char letter;
};

TEST(PathParts, RootLengthAndLetter)
{
    const RootCase cases[] = {
        {"E:\\TolvoUsb\\tips.txt", 3, 'E'}, {"e:\\", 3, 'e'},          {"\\\\?\\E:\\TolvoUsb", 7, 'E'},
        {"\\\\.\\E:\\x.log", 7, 'E'},       {"E:x.log", 0, '\0'},      {"\\\\server\\share\\x", 0, '\0'},
        {"\\\\?\\UNC\\server\\x", 0, '\0'}, {"x.log", 0, '\0'},        {"1:\\x", 0, '\0'},
    };
    for (const RootCase& c : cases) {
        EXPECT_EQ(c.root, PathRootLength(c.path)) << c.path;
        EXPECT_EQ(c.letter, PathDriveLetter(c.path)) << c.path;
    }
}

TEST(PathParts, CutToParentWalksUpToTheRoot)
{
    const char* const walks[][5] = {
        {"E:\\TolvoUsb\\doc\\x.log", "E:\\TolvoUsb\\doc", "E:\\TolvoUsb", "E:\\", nullptr},
        {"\\\\?\\E:\\TolvoUsb\\TVO.exe", "\\\\?\\E:\\TolvoUsb", "\\\\?\\E:\\", nullptr, nullptr},
        {"E:\\TolvoUsb\\\\", "E:\\", nullptr, nullptr, nullptr},
        {"E:\\", nullptr, nullptr, nullptr, nullptr},
        {"relative\\x.log", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& walk : walks) {
        char path[MAX_PATH];
        strcpy(path, walk[0]);
        int step = 1;
        for (; step < 5 && walk[step] != nullptr; ++step) {
            ASSERT_TRUE(CutToParent(path)) << walk[0] << " step " << step;
            EXPECT_STREQ(walk[step], path) << walk[0] << " step " << step;
        }
        char last[MAX_PATH];
        strcpy(last, path);
        EXPECT_FALSE(CutToParent(path)) << walk[0];
        EXPECT_STREQ(last, path) << walk[0];
    }
}

TEST(PathParts, DropStreamNameKeepsTheFile)
{
    const char* const cases[][2] = {
        {"E:\\TolvoUsb\\tips.txt:log", "E:\\TolvoUsb\\tips.txt"},
        {"E:\\TolvoUsb\\TVO.exe:log:$DATA", "E:\\TolvoUsb\\TVO.exe"},
        {"\\\\?\\E:\\TolvoUsb\\tips.txt:x", "\\\\?\\E:\\TolvoUsb\\tips.txt"},
        {"E:\\TolvoUsb\\tips.txt", "E:\\TolvoUsb\\tips.txt"},
        {"E:\\tips.txt:s", "E:\\tips.txt"},
        {"\\\\.\\E:\\x", "\\\\.\\E:\\x"},
        {"E:x:y", "E:x:y"},
    };
    for (const auto& c : cases) {
        char path[MAX_PATH];
        strcpy(path, c[0]);
        DropStreamName(path);
        EXPECT_STREQ(c[1], path) << c[0];
    }
}

FileIdentity Identity(DWORD volume, DWORD index, DWORD written, unsigned long long size)
{
    FileIdentity identity = {};
    identity.volume = volume;
    identity.indexLow = index;
    identity.created.dwLowDateTime = 1000;
    identity.written.dwLowDateTime = written;
    identity.size = size;
    return identity;
}

TEST(FileIdentityCompare, AnotherLetterNeedsTheTimesAndSizeToAgree)
{
    struct Case {
        const char* what;
        FileIdentity other;
        bool same;
        bool sameStrict;
    };
    FileIdentity file = Identity(0x45000000, 7, 2000, 12);
    const Case cases[] = {
        {"the same volume and index", Identity(0x45000000, 7, 9999, 99), true, true},
        {"another letter's volume, same index, times and size", Identity(0x47000000, 7, 2000, 12), true, false},
        {"another volume, same index, another write time", Identity(0x47000000, 7, 2001, 12), false, false},
        {"another volume, same index, another size", Identity(0x47000000, 7, 2000, 13), false, false},
        {"the same volume, another index", Identity(0x45000000, 8, 2000, 12), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.same, IsOneFile(file, c.other)) << c.what;
        EXPECT_EQ(c.same, IsOneFile(c.other, file)) << c.what;
        EXPECT_EQ(c.sameStrict, IsSameIdentity(file, c.other)) << c.what;
    }
}

class DriveFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestDrive(0) + "\\identity";
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(folder_ + "\\a long file name.txt", "one"));
        ASSERT_TRUE(WriteFileBytes(folder_ + "\\other.txt", "two"));
    }
    void TearDown() override
    {
        DeleteFileA((folder_ + "\\a long file name.txt").c_str());
        DeleteFileA((folder_ + "\\other.txt").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string folder_;
};

// Letter case, the short name and the "\\?\" and "\\.\" prefixes reach one
// file; another file is another.
TEST_F(DriveFiles, SpellingsOfOneFileShareItsIdentity)
{
    std::string path = folder_ + "\\a long file name.txt";
    FileIdentity file;
    ASSERT_TRUE(ReadPathIdentity(path.c_str(), &file)) << GetLastError();
    char shortPath[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameA(path.c_str(), shortPath, MAX_PATH));
    ASSERT_NE(path, shortPath);
    std::string upper = path;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    const std::string spellings[] = {upper, shortPath, "\\\\?\\" + path, "\\\\.\\" + path};
    for (const std::string& spelling : spellings) {
        FileIdentity found;
        ASSERT_TRUE(ReadPathIdentity(spelling.c_str(), &found)) << spelling;
        EXPECT_TRUE(IsSameIdentity(file, found)) << spelling;
        EXPECT_TRUE(IsOneFile(file, found)) << spelling;
    }
    FileIdentity other;
    ASSERT_TRUE(ReadPathIdentity((folder_ + "\\other.txt").c_str(), &other));
    EXPECT_FALSE(IsOneFile(file, other));
    FileIdentity none;
    EXPECT_FALSE(ReadPathIdentity((folder_ + "\\not there.txt").c_str(), &none));
}

// A plain file and folder are no links; the reparse bit makes one, and so
// does a handle on another volume than the folder that holds it.
TEST_F(DriveFiles, LinksAreSeenByTheirBitOrTheirVolume)
{
    std::string file = folder_ + "\\other.txt";
    FileIdentity holder;
    ASSERT_TRUE(ReadPathIdentity(folder_.c_str(), &holder)) << GetLastError();
    FileIdentity root;
    ASSERT_TRUE(ReadDriveIdentity(folder_[0], &root)) << GetLastError();
    EXPECT_EQ(root.volume, holder.volume);
    DWORD fileBits = GetFileAttributesA(file.c_str());
    DWORD folderBits = GetFileAttributesA(folder_.c_str());
    EXPECT_FALSE(IsLink(file.c_str(), fileBits, &holder));
    EXPECT_FALSE(IsLink(file.c_str(), INVALID_FILE_ATTRIBUTES, nullptr));
    EXPECT_FALSE(IsLink(folder_.c_str(), folderBits, &root));
    EXPECT_TRUE(IsLink(file.c_str(), fileBits | FILE_ATTRIBUTE_REPARSE_POINT, &holder));
    EXPECT_TRUE(IsLink(folder_.c_str(), folderBits | FILE_ATTRIBUTE_REPARSE_POINT, nullptr));
    FileIdentity elsewhere = holder;
    elsewhere.volume ^= 0x01000000;
    EXPECT_TRUE(IsLink(file.c_str(), fileBits, &elsewhere));
    // Nothing there is nothing to go through.
    EXPECT_FALSE(IsLink((folder_ + "\\not there.txt").c_str(), INVALID_FILE_ATTRIBUTES, &elsewhere));
}

}  // namespace
