// The room on a drive as the space check and the log read it: a mapped test
// drive against the system's own figures, lower-case letters, and drives
// that do not tell; and what a FAT directory takes for the names a run adds.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

#include "install/drive_space.h"
#include "install/install.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const unsigned long long kMegabyte = 1024 * 1024;

// A letter no drive is mapped to: the first free one from Z: down.
char UnmappedLetter()
{
    DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter > 'C'; --letter) {
        if ((drives & (1u << (letter - 'A'))) == 0) {
            return letter;
        }
    }
    return 0;
}

TEST(DriveRoom, AMappedDriveTellsItsFreeBytesSizeAndCluster)
{
    std::string drive = TestDrive(0);
    DriveRoom room;
    room.free = room.total = 0x5A5A5A5A5A5A5A5Aull;
    room.cluster = 0x5A5A5A5Aul;
    ASSERT_TRUE(QueryDriveRoom(drive[0], &room)) << "error " << GetLastError();
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    ASSERT_TRUE(GetDiskFreeSpaceExA((drive + "\\").c_str(), &available, &total, nullptr));
    EXPECT_EQ(total.QuadPart, room.total);
    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(static_cast<double>(available.QuadPart), static_cast<double>(room.free), 64.0 * kMegabyte);
    EXPECT_LE(room.free, room.total);
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA((drive + "\\").c_str(), &sectors, &bytes, &freeClusters, &clusters));
    EXPECT_EQ(sectors * bytes, room.cluster);
    EXPECT_NE(0ul, room.cluster);
    EXPECT_EQ(0ul, room.cluster & (room.cluster - 1)) << "a cluster of " << room.cluster << " bytes";
}

TEST(DriveRoom, ALowerCaseLetterIsTheSameDrive)
{
    std::string drive = TestDrive(1);
    DriveRoom upper;
    DriveRoom lower;
    ASSERT_TRUE(QueryDriveRoom(drive[0], &upper));
    ASSERT_TRUE(QueryDriveRoom(static_cast<char>(drive[0] - 'A' + 'a'), &lower));
    EXPECT_EQ(upper.total, lower.total);
    EXPECT_EQ(upper.cluster, lower.cluster);
}

TEST(DriveRoom, ADriveThatDoesNotTellIsRefusedWithItsReason)
{
    char unmapped = UnmappedLetter();
    ASSERT_NE(0, unmapped) << "every letter is mapped";
    const char letters[] = {unmapped, '1', '\0', ':', '['};
    for (char letter : letters) {
        DriveRoom room = {};
        SetLastError(0);
        EXPECT_FALSE(QueryDriveRoom(letter, &room)) << "letter " << static_cast<int>(letter);
        EXPECT_NE(0u, GetLastError()) << "letter " << static_cast<int>(letter);
    }
}

// ---- a FAT directory's own room ----------------------------------------------------

struct NameCase {
    const char* name;
    unsigned long entries;
};

const NameCase kNames[] = {
    {"TVO.EXE", 1},                              // a short name as it stands
    {"README", 1},
    {"000", 1},                                  // an aside copy's name
    {"NAME~1.TXT", 1},                           // the short names' marks
    {"TVO.exe", 2},                              // small letters need a long name
    {"ABCDEFGHI", 2},                            // a base of 9
    {"ABC.DEFG", 2},                             // an extension of 4
    {"A.B.C", 2},                                // two dots
    {"ABC.", 2},                                 // a dot with nothing after it
    {"A+B", 2},                                  // a mark no short name holds
    {"TWO WORDS", 2},                            // a blank
    {"ABCDEFGHIJKLM", 2},                        // 13 characters: one long entry
    {"ABCDEFGHIJKLMN", 3},                       // 14: two
    {"pycizudic.idx", 2},
    {"py2_3ZiCi1stZuMu.idx", 3},
    {"TolvoUsbSetup.journal", 3},
    {"Tolvo Uninstall.lnk", 3},
    {"mi_bihua1_dups_prefered_codes.bin", 4},    // 33 characters
};

TEST(DirectoryRoom, EntriesOfAName)
{
    for (const NameCase& c : kNames) {
        EXPECT_EQ(c.entries, DirectoryEntriesOfName(c.name)) << c.name;
    }
}

struct GrowthCase {
    unsigned long entries;
    unsigned long cluster;
    unsigned long long bytes;
};

const GrowthCase kGrowths[] = {
    {0, 4096, 0},       {1, 4096, 4096},  {128, 4096, 4096}, {129, 4096, 8192}, {16, 512, 512},
    {17, 512, 1024},    {256, 4096, 8192}, {257, 4096, 12288}, {3, 0, 96},        {1000, 32768, 32768},
};

TEST(DirectoryRoom, EntriesTakeWholeClusters)
{
    for (const GrowthCase& c : kGrowths) {
        EXPECT_EQ(c.bytes, DirectoryGrowthBytes(c.entries, c.cluster))
            << c.entries << " entries in clusters of " << c.cluster;
    }
}

}  // namespace

TEST(SpaceArithmetic, FilesTakeWholeClusters)
{
    EXPECT_EQ(0u, RoundUpToCluster(0, 4096));
    EXPECT_EQ(4096u, RoundUpToCluster(1, 4096));
    EXPECT_EQ(4096u, RoundUpToCluster(4096, 4096));
    EXPECT_EQ(8192u, RoundUpToCluster(4097, 4096));
    EXPECT_EQ(4097u, RoundUpToCluster(4097, 0));
    EXPECT_EQ(0x140000000ull, RoundUpToCluster(0x13FFFFFFFull, 32768));
}
