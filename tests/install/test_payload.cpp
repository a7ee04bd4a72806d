// Payload container, payload file writing and the attribute helpers, on a
// freshly mapped test drive.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>
#include <ostream>
#include <string>
#include <vector>

#include "install/payload.h"
#include "shell/installer_state.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

const unsigned kValid = 501;
const unsigned kEmpty = 502;
const unsigned kBadAdler = 503;
const unsigned kTruncated = 504;
const unsigned kMissing = 599;
const DWORD kBoth = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

class PayloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        drive_ = TestDrive(0);
        folder_ = drive_ + "\\TolvoUsb";
        EmptyFolder(drive_);
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        snprintf(installer.installPath, MAX_PATH, "%s", folder_.c_str());
        expected_ = ResourceBytes(kValid, "RAW");
        ASSERT_FALSE(expected_.empty());
        buffer_.assign(expected_.size() + 4096, 0xCD);
    }
    void TearDown() override { EmptyFolder(drive_); }

    std::string Path(const char* name) const { return folder_ + "\\" + name; }

    std::string drive_;
    std::string folder_;
    std::string expected_;
    std::vector<unsigned char> buffer_;
};

// ---- InflateBuffer ---------------------------------------------------------

struct InflateCase {
    const char* name;
    unsigned id;
    long capacityDelta;   // relative to the inflated size of the valid stream
    int expected;
};

std::ostream& operator<<(std::ostream& out, const InflateCase& c) { return out << c.name; }

class InflateTable : public PayloadTest, public testing::WithParamInterface<InflateCase> {};

TEST_P(InflateTable, ResultAndLength)
{
    const InflateCase& c = GetParam();
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    ASSERT_TRUE(FindPayloadResource(c.id, &stored, &storedSize)) << c.name;
    unsigned long length = expected_.size() + c.capacityDelta;
    int result = InflateBuffer(buffer_.data(), &length, stored, storedSize);
    EXPECT_EQ(c.expected, result) << c.name;
    if (result == Z_OK && c.id == kValid) {
        EXPECT_EQ(expected_.size(), length);
        EXPECT_EQ(expected_, std::string(buffer_.begin(), buffer_.begin() + length));
    }
    if (result == Z_OK && c.id == kEmpty) {
        EXPECT_EQ(0u, length);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateTable, testing::Values(
    InflateCase{"valid, exact capacity", kValid, 0, Z_OK},
    InflateCase{"valid, roomy capacity", kValid, 4096, Z_OK},
    InflateCase{"valid, one byte short", kValid, -1, Z_BUF_ERROR},
    InflateCase{"empty stream", kEmpty, 0, Z_OK},
    InflateCase{"altered Adler-32 byte", kBadAdler, 4096, Z_DATA_ERROR},
    InflateCase{"truncated stream", kTruncated, 4096, Z_DATA_ERROR}));

TEST_F(PayloadTest, EveryTestStreamStartsWithTheBestCompressionHeader)
{
    for (unsigned id : {kValid, kEmpty}) {
        std::string stored = ResourceBytes(id, "TEXT");
        ASSERT_GE(stored.size(), 2u);
        EXPECT_EQ(0x78, static_cast<unsigned char>(stored[0]));
        EXPECT_EQ(0xDA, static_cast<unsigned char>(stored[1]));
    }
}

// ---- WriteNewFile -----------------------------------------------------------------

// Records the pieces of a file as they are done.
struct PieceRecorder : PieceObserver {
    void PieceDone(unsigned long done) override { pieces.push_back(done); }
    std::vector<unsigned long> pieces;
};

std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    }
    return bytes;
}

const unsigned char* Data(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Each combination of bits, on a file of several pieces: the bytes land,
// the bits are exactly the ones given (the hidden bit too where Wine run
// by an ordinary user drops it from a file created read-only), and each
// piece was told.
TEST_F(PayloadTest, NewFileHasItsBytesItsBitsAndItsPieces)
{
    const unsigned long kSize = 2 * kFilePieceBytes + 12345;
    std::string bytes = PatternBytes(kSize);
    const DWORD bitsTable[] = {0, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, kBoth, kBoth};
    int n = 0;
    for (DWORD bits : bitsTable) {
        std::string path = Path(("new" + std::to_string(n++)).c_str());
        PieceRecorder recorder;
        ASSERT_TRUE(WriteNewFile(path.c_str(), Data(bytes), kSize, bits, &recorder)) << bits;
        EXPECT_EQ(bits, Attributes(path) & kBoth) << bits;
        EXPECT_EQ(bytes, ReadFileBytes(path)) << bits;
        EXPECT_EQ((std::vector<unsigned long>{kFilePieceBytes, 2 * kFilePieceBytes, kSize}), recorder.pieces);
    }
    std::string empty = Path("empty");
    ASSERT_TRUE(WriteNewFile(empty.c_str(), nullptr, 0, kBoth, nullptr));
    EXPECT_EQ(kBoth, Attributes(empty) & kBoth);
    EXPECT_EQ("", ReadFileBytes(empty));
}

// Something in the way: an old file keeps its bytes and bits, a folder
// stays a folder; either way the caller learns that something is there.
TEST_F(PayloadTest, NewFileRefusesWhatIsThere)
{
    ASSERT_TRUE(WriteProtectedFile(Path("TVO.exe"), "old program", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA(Path("folder").c_str(), nullptr));
    const unsigned char data[] = {'n', 'e', 'w'};
    EXPECT_FALSE(WriteNewFile(Path("TVO.exe").c_str(), data, sizeof(data), 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), GetLastError());
    EXPECT_EQ("old program", ReadFileBytes(Path("TVO.exe")));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), Attributes(Path("TVO.exe")) & kBoth);
    EXPECT_FALSE(WriteNewFile(Path("folder").c_str(), data, sizeof(data), kBoth, nullptr));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY),
              Attributes(Path("folder")) & (kBoth | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(WriteNewFile(Path("gone\\a.bin").c_str(), data, sizeof(data), 0, nullptr));
}

// ---- ClearProtectiveAttributes ---------------------------------------------

struct ClearCase {
    DWORD before;
    int clearReadOnly;
    int clearHidden;
    int result;
    DWORD after;
};

class ClearTable : public PayloadTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(ClearTable, ClearsOnlyWhatWasAskedAndSet)
{
    const ClearCase& c = GetParam();
    std::string path = Path("chipadui.ini");
    ASSERT_TRUE(WriteProtectedFile(path, "[Config]\r\n", c.before));
    EXPECT_EQ(c.result, ClearProtectiveAttributes(path.c_str(), c.clearReadOnly, c.clearHidden));
    EXPECT_EQ(c.after, Attributes(path) & kBoth);
}

INSTANTIATE_TEST_SUITE_P(Bits, ClearTable, testing::Values(
    ClearCase{kBoth, 1, 1, 1, 0},
    ClearCase{kBoth, 1, 0, 1, FILE_ATTRIBUTE_HIDDEN},
    ClearCase{kBoth, 0, 1, 1, FILE_ATTRIBUTE_READONLY},
    ClearCase{kBoth, 0, 0, 0, kBoth},
    ClearCase{FILE_ATTRIBUTE_HIDDEN, 1, 0, 0, FILE_ATTRIBUTE_HIDDEN},
    ClearCase{FILE_ATTRIBUTE_READONLY, 0, 1, 0, FILE_ATTRIBUTE_READONLY},
    ClearCase{0, 1, 1, 0, 0}));

TEST_F(PayloadTest, ClearOnMissingFileReturnsZero)
{
    EXPECT_EQ(0, ClearProtectiveAttributes(Path("absent.ini").c_str(), 1, 1));
    EXPECT_FALSE(FileExists(Path("absent.ini")));
}

// ---- DeleteFileForced --------------------------------------------------------

TEST_F(PayloadTest, DeleteForcedRemovesReadOnlyHiddenFile)
{
    std::string path = Path("pykeys.dic0101");
    ASSERT_TRUE(WriteProtectedFile(path, "stale", kBoth));
    EXPECT_EQ(0, DeleteFileForced(path.c_str()));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(PayloadTest, DeleteForcedOnMissingFileReturnsMinusOne)
{
    EXPECT_EQ(-1, DeleteFileForced(Path("flatAuto.dic1111").c_str()));
}

TEST_F(PayloadTest, DeleteForcedOnAFolderReturnsMinusOne)
{
    ASSERT_TRUE(CreateDirectoryA(Path("doc").c_str(), nullptr));
    EXPECT_EQ(-1, DeleteFileForced(Path("doc").c_str()));
    EXPECT_TRUE(FileExists(Path("doc")));
}

}  // namespace

namespace {

// ---- attribute values ------------------------------------------------------------

struct AttributeCase {
    DWORD current;
    DWORD set;
    DWORD clear;
    DWORD expected;
};

TEST(ChangedAttributes, NormalStandsAlone)
{
    const DWORD N = FILE_ATTRIBUTE_NORMAL, R = FILE_ATTRIBUTE_READONLY, H = FILE_ATTRIBUTE_HIDDEN,
                A = FILE_ATTRIBUTE_ARCHIVE, S = FILE_ATTRIBUTE_SYSTEM;
    const AttributeCase cases[] = {
        {N, R, 0, R},          {N, R | H, 0, R | H},  {N, 0, R | H, N},  {R | H, 0, R | H, N},
        {A | R | H, 0, R | H, A}, {A, R | H, 0, A | R | H}, {S | H, R, 0, S | H | R},
        {R, 0, R, N},          {A | R, 0, H, A | R},  {0, 0, 0, N},
    };
    for (const AttributeCase& c : cases) {
        EXPECT_EQ(c.expected, ChangedAttributes(c.current, c.set, c.clear))
            << std::hex << c.current << " +" << c.set << " -" << c.clear;
    }
    // Every combination of the low bits: NORMAL never comes with another bit.
    for (DWORD current = 0; current < 0x100; ++current) {
        for (DWORD set : {0ul, 1ul, 2ul, 3ul}) {
            DWORD value = ChangedAttributes(current, set, current & 3);
            EXPECT_TRUE(value == N || (value & N) == 0) << std::hex << current << " +" << set;
        }
    }
}

}  // namespace
