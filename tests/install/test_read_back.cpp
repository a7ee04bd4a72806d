// Reading files back from the drive past the system's cache: the size and
// CRC-32 of what the drive holds, and the first byte at which a planted
// file differs from the bytes that were meant to be there.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>
#include <string>
#include <vector>

#include "install/read_back.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Over one piece and not a whole number of sectors: the last read rounds up.
const unsigned long kSize = kReadBackPieceBytes + 777;

std::string Pattern(unsigned long size)
{
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (unsigned long i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
}

unsigned long Crc(const std::string& bytes)
{
    return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

const unsigned char* Data(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

class PieceCounter : public PieceObserver {
public:
    void PieceDone(unsigned long done) override { seen.push_back(done); }
    std::vector<unsigned long> seen;
};

class ReadBackTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        EmptyFolder(drive_);
        ASSERT_TRUE(OpenDriveReader(&reader_, drive_[0]));
        expected_ = Pattern(kSize);
    }
    void TearDown() override
    {
        CloseDriveReader(&reader_);
        EmptyFolder(drive_);
    }
    std::string Path(const char* name) const { return drive_ + "\\" + name; }

    std::string drive_;
    std::string expected_;
    DriveReader reader_ = {};
};

TEST_F(ReadBackTest, GivesTheSizeAndCrcOfWhatTheDriveHolds)
{
    ASSERT_TRUE(WriteFileBytes(Path("a.bin"), expected_));
    PieceCounter pieces;
    ReadBack found = ReadFileBack(&reader_, Path("a.bin").c_str(), &pieces);
    EXPECT_TRUE(found.opened);
    EXPECT_TRUE(found.read);
    EXPECT_EQ(kSize, found.size);
    EXPECT_EQ(Crc(expected_), found.crc);
    // One whole piece, then the tail up to the file's size, not its sector.
    EXPECT_EQ((std::vector<unsigned long>{kReadBackPieceBytes, kSize}), pieces.seen);
    EXPECT_TRUE(FileReadsBackAs(&reader_, Path("a.bin").c_str(), kSize, Crc(expected_), nullptr, nullptr));
    EXPECT_FALSE(FileReadsBackAs(&reader_, Path("a.bin").c_str(), kSize, Crc(expected_) ^ 1, nullptr, nullptr));
    EXPECT_FALSE(FileReadsBackAs(&reader_, Path("a.bin").c_str(), kSize + 1, Crc(expected_), nullptr, nullptr));
    // A protected file reads back alike.
    ASSERT_TRUE(SetFileAttributesA(Path("a.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(FileReadsBackAs(&reader_, Path("a.bin").c_str(), kSize, Crc(expected_), nullptr, nullptr));
    SetFileAttributesA(Path("a.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ReadBackTest, EmptyAndMissingFiles)
{
    ASSERT_TRUE(WriteFileBytes(Path("empty.bin"), ""));
    ReadBack empty = ReadFileBack(&reader_, Path("empty.bin").c_str(), nullptr);
    EXPECT_TRUE(empty.opened && empty.read);
    EXPECT_EQ(0u, empty.size);
    EXPECT_EQ(0u, empty.crc);
    ReadBack missing = ReadFileBack(&reader_, Path("absent.bin").c_str(), nullptr);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missing.error);
    ReadBack found;
    EXPECT_FALSE(FileReadsBackAs(&reader_, Path("absent.bin").c_str(), 0, 0, &found, nullptr));
    EXPECT_FALSE(found.opened);
    unsigned long long offset = 99;
    EXPECT_FALSE(FindFirstDifference(&reader_, Path("absent.bin").c_str(), Data(expected_), 10, &offset));
}

// Where the system refuses the unbuffered open, the same file is read
// plainly, whole, and the read says it did not get past the cache; where
// it takes it (Windows, and Wine, which opens without O_DIRECT), the read
// says it did. A missing file is missing either way.
TEST_F(ReadBackTest, AReadThatCouldNotBypassTheCacheSaysSo)
{
    ASSERT_TRUE(WriteFileBytes(Path("a.bin"), expected_));
    ASSERT_NE(0u, reader_.sectorBytes) << "the test drive tells no sector size";
    ReadBack past = ReadFileBack(&reader_, Path("a.bin").c_str(), nullptr);
    EXPECT_TRUE(past.unbuffered);
    RefuseUnbufferedReadsForTesting(true);
    ReadBack cached = ReadFileBack(&reader_, Path("a.bin").c_str(), nullptr);
    ReadBack missing = ReadFileBack(&reader_, Path("absent.bin").c_str(), nullptr);
    bool holds = FileHolds(&reader_, Path("a.bin").c_str(), Data(expected_), kSize, nullptr);
    RefuseUnbufferedReadsForTesting(false);
    EXPECT_TRUE(cached.opened && cached.read);
    EXPECT_FALSE(cached.unbuffered);
    EXPECT_EQ(kSize, cached.size);
    EXPECT_EQ(Crc(expected_), cached.crc);
    EXPECT_TRUE(holds);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missing.error);
}

// A file planted with one byte changed at a known offset: the offset comes
// back, also where it lies in the second piece or in the last sector.
struct DifferenceCase {
    const char* name;
    unsigned long changedAt;   // ~0: no byte changed
    long sizeDelta;            // the planted file is this much longer or shorter
    bool differs;
    unsigned long long offset;
};

class Difference : public ReadBackTest, public testing::WithParamInterface<DifferenceCase> {};

TEST_P(Difference, FindsTheFirstByteThatDiffers)
{
    const DifferenceCase& c = GetParam();
    std::string planted = expected_;
    if (c.changedAt != ~0ul) {
        planted[c.changedAt] = static_cast<char>(planted[c.changedAt] ^ 0x40);
    }
    if (c.sizeDelta < 0) {
        planted.resize(planted.size() - static_cast<size_t>(-c.sizeDelta));
    } else {
        planted += std::string(static_cast<size_t>(c.sizeDelta), 'x');
    }
    ASSERT_TRUE(WriteFileBytes(Path("planted.bin"), planted));
    unsigned long long offset = 0xDEADBEEF;
    EXPECT_EQ(c.differs, FindFirstDifference(&reader_, Path("planted.bin").c_str(), Data(expected_),
                                             static_cast<unsigned long>(expected_.size()), &offset))
        << c.name;
    if (c.differs) {
        EXPECT_EQ(c.offset, offset) << c.name;
    }
    EXPECT_EQ(!c.differs, FileReadsBackAs(&reader_, Path("planted.bin").c_str(), kSize, Crc(expected_), nullptr,
                                          nullptr))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Planted, Difference,
    testing::Values(DifferenceCase{"the same", ~0ul, 0, false, 0},
                    DifferenceCase{"first byte", 0, 0, true, 0},
                    DifferenceCase{"last byte of the first sector", 511, 0, true, 511},
                    DifferenceCase{"first byte of the second piece", kReadBackPieceBytes, 0, true, kReadBackPieceBytes},
                    DifferenceCase{"last byte", kSize - 1, 0, true, kSize - 1},
                    DifferenceCase{"cut short", ~0ul, -100, true, kSize - 100},
                    DifferenceCase{"longer", ~0ul, 3, true, kSize},
                    DifferenceCase{"changed and cut short", 1000, -100, true, 1000}),
    [](const testing::TestParamInfo<DifferenceCase>& info) { return "case" + std::to_string(info.index); });

// A drive whose sectors are of a size the unbuffered reads cannot use is
// read plainly.
TEST(ReadBackSectors, OnlyPowersOfTwoThatDivideThePieceAreUsed)
{
    const DWORD usable[] = {512, 1024, 2048, 4096, 65536};
    for (DWORD size : usable) {
        EXPECT_EQ(size, UsableSectorBytes(size)) << size;
    }
    const DWORD refused[] = {0, 520, 3000, 131072, 0x80000000u};
    for (DWORD size : refused) {
        EXPECT_EQ(0u, UsableSectorBytes(size)) << size;
    }
}

TEST(ReadBackBytes, FirstDifferingByte)
{
    const unsigned char a[] = {1, 2, 3, 4};
    const unsigned char b[] = {1, 2, 9, 4};
    EXPECT_EQ(2u, FirstDifferingByte(a, b, 4));
    EXPECT_EQ(2u, FirstDifferingByte(a, b, 2));
    EXPECT_EQ(0u, FirstDifferingByte(a, b, 0));
    EXPECT_EQ(4u, FirstDifferingByte(a, a, 4));
}

}  // namespace
