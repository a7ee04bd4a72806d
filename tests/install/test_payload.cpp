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
    int Extract(unsigned id, const char* name, unsigned long capacity, int readOnly, int hidden,
                const char* explicitPath = nullptr)
    {
        return ExtractPayload(id, name, buffer_.data(), capacity, readOnly, hidden, explicitPath);
    }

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

// ---- ExtractPayload ----------------------------------------------------------

TEST_F(PayloadTest, ValidStreamWritesExactBytes)
{
    EXPECT_EQ(1, Extract(kValid, "pykeys.dic", buffer_.size(), 0, 0));
    EXPECT_EQ(expected_, ReadFileBytes(Path("pykeys.dic")));
    EXPECT_EQ(0u, Attributes(Path("pykeys.dic")) & kBoth);
}

struct FlagCase {
    int readOnly;
    int hidden;
    DWORD bits;
};

class FlagTable : public PayloadTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTable, FreshFileGetsExactlyTheRequestedBits)
{
    const FlagCase& c = GetParam();
    EXPECT_EQ(1, Extract(kValid, "sort.dic", buffer_.size(), c.readOnly, c.hidden));
    EXPECT_EQ(c.bits, Attributes(Path("sort.dic")) & kBoth);
}

TEST_P(FlagTable, OverAReadOnlyHiddenFileGetsExactlyTheRequestedBits)
{
    const FlagCase& c = GetParam();
    ASSERT_TRUE(WriteProtectedFile(Path("sort.dic"), std::string(40000, 'x'), kBoth));
    EXPECT_EQ(1, Extract(kValid, "sort.dic", buffer_.size(), c.readOnly, c.hidden));
    EXPECT_EQ(expected_, ReadFileBytes(Path("sort.dic")));
    EXPECT_EQ(c.bits, Attributes(Path("sort.dic")) & kBoth);
}

INSTANTIATE_TEST_SUITE_P(Flags, FlagTable, testing::Values(
    FlagCase{0, 0, 0},
    FlagCase{1, 0, FILE_ATTRIBUTE_READONLY},
    FlagCase{0, 1, FILE_ATTRIBUTE_HIDDEN},
    FlagCase{1, 1, kBoth}));

TEST_F(PayloadTest, OtherAttributeBitsSurviveTheRewrite)
{
    ASSERT_TRUE(WriteProtectedFile(Path("tips.txt"), "old", kBoth));
    DWORD before = Attributes(Path("tips.txt"));
    ASSERT_TRUE(SetFileAttributesA(Path("tips.txt").c_str(), before | FILE_ATTRIBUTE_ARCHIVE));
    DWORD others = Attributes(Path("tips.txt")) & ~kBoth;
    EXPECT_EQ(1, Extract(kValid, "tips.txt", buffer_.size(), 1, 0));
    EXPECT_EQ(others | FILE_ATTRIBUTE_READONLY, Attributes(Path("tips.txt")));
}

struct FailureCase {
    const char* name;
    unsigned id;
    long capacityDelta;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class FailureTable : public PayloadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, NoFileIsCreated)
{
    const FailureCase& c = GetParam();
    EXPECT_EQ(0, Extract(c.id, "gbkflat.dic", expected_.size() + c.capacityDelta, 1, 1)) << c.name;
    EXPECT_FALSE(FileExists(Path("gbkflat.dic"))) << c.name;
}

TEST_P(FailureTable, AnExistingFileKeepsItsBytesAndBits)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(WriteProtectedFile(Path("gbkflat.dic"), "trained words", kBoth));
    EXPECT_EQ(0, Extract(c.id, "gbkflat.dic", expected_.size() + c.capacityDelta, 0, 0)) << c.name;
    EXPECT_EQ("trained words", ReadFileBytes(Path("gbkflat.dic"))) << c.name;
    EXPECT_EQ(kBoth, Attributes(Path("gbkflat.dic")) & kBoth) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Bad, FailureTable, testing::Values(
    FailureCase{"capacity one byte short", kValid, -1},
    FailureCase{"altered Adler-32 byte", kBadAdler, 4096},
    FailureCase{"truncated stream", kTruncated, 4096},
    FailureCase{"missing resource", kMissing, 4096}));

TEST_F(PayloadTest, EmptyPayloadGivesEmptyFile)
{
    ASSERT_TRUE(WriteFileBytes(Path("cikuguide.txt"), "previous content"));
    EXPECT_EQ(1, Extract(kEmpty, "cikuguide.txt", buffer_.size(), 1, 1));
    EXPECT_TRUE(FileExists(Path("cikuguide.txt")));
    EXPECT_EQ("", ReadFileBytes(Path("cikuguide.txt")));
    EXPECT_EQ(kBoth, Attributes(Path("cikuguide.txt")) & kBoth);
}

TEST_F(PayloadTest, ExplicitPathIgnoresTheMissingName)
{
    std::string launcher = drive_ + "\\TvoUsbLauncher.exe";
    EXPECT_EQ(1, Extract(kValid, nullptr, buffer_.size(), 1, 0, launcher.c_str()));
    EXPECT_EQ(expected_, ReadFileBytes(launcher));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), Attributes(launcher) & kBoth);
    EXPECT_FALSE(FileExists(folder_ + "\\(null)"));
}

TEST_F(PayloadTest, ExplicitPathWinsOverTheName)
{
    std::string launcher = drive_ + "\\TvoUsbLauncher_Uninstall.exe";
    EXPECT_EQ(1, Extract(kValid, "TVO.exe", buffer_.size(), 0, 0, launcher.c_str()));
    EXPECT_TRUE(FileExists(launcher));
    EXPECT_FALSE(FileExists(Path("TVO.exe")));
}

TEST_F(PayloadTest, NullNameWithoutExplicitPathIsRefused)
{
    EXPECT_EQ(0, Extract(kValid, nullptr, buffer_.size(), 0, 0));
}

TEST_F(PayloadTest, TargetInAMissingFolderFails)
{
    EXPECT_EQ(0, Extract(kValid, "doc\\nothing\\here.htm", buffer_.size(), 0, 0));
}

TEST_F(PayloadTest, TargetThatIsAFolderFails)
{
    ASSERT_TRUE(CreateDirectoryA(Path("doc").c_str(), nullptr));
    EXPECT_EQ(0, Extract(kValid, "doc", buffer_.size(), 0, 0));
}

TEST_F(PayloadTest, PathThatWouldNotFitIsRefusedNotTruncated)
{
    // installPath + "\" + name is 260 characters: one more than fits.
    std::string name(MAX_PATH - 1 - folder_.size(), 'a');
    ASSERT_EQ(static_cast<size_t>(MAX_PATH), folder_.size() + 1 + name.size());
    // The truncated form of the path would name this file.
    std::string truncated = (folder_ + "\\" + name).substr(0, MAX_PATH - 1);
    EXPECT_EQ(0, Extract(kValid, name.c_str(), buffer_.size(), 0, 0));
    EXPECT_FALSE(FileExists(truncated));

    std::string explicitPath(MAX_PATH, 'b');
    EXPECT_EQ(0, Extract(kValid, nullptr, buffer_.size(), 0, 0, explicitPath.c_str()));
}

TEST_F(PayloadTest, LongestPathThatFitsIsWritten)
{
    std::string name(MAX_PATH - 2 - folder_.size(), 'a');
    name.replace(name.size() - 4, 4, ".txt");
    // Wine and Windows both cap a component at 255 characters, so stay below.
    if (name.size() > 255) {
        GTEST_SKIP();
    }
    EXPECT_EQ(1, Extract(kValid, name.c_str(), buffer_.size(), 0, 0));
    EXPECT_TRUE(FileExists(folder_ + "\\" + name));
}

// ---- WritePayloadFile --------------------------------------------------------

TEST_F(PayloadTest, WritePayloadFileWritesGivenBytes)
{
    const unsigned char data[] = {0, 1, 2, 0xFF, '\r', '\n', 0x1A, 'z'};
    EXPECT_EQ(1, WritePayloadFile("bytes.bin", data, sizeof(data), 0, 1, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), sizeof(data)),
              ReadFileBytes(Path("bytes.bin")));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), Attributes(Path("bytes.bin")) & kBoth);
}

// An old file of every combination of protective bits, overwritten for a
// row of every combination: the new bytes land and the file ends with
// exactly the row's bits, whichever the old ones were (Windows refuses to
// open a read-only or hidden file for overwriting; Wine run by root opens
// a read-only one, which then still has its old bits after the write).
struct OverwriteCase {
    DWORD before;
    int readOnly;
    int hidden;
};

std::ostream& operator<<(std::ostream& out, const OverwriteCase& c)
{
    return out << "old bits " << c.before << ", row read-only " << c.readOnly << " hidden " << c.hidden;
}

class OverwriteTable : public PayloadTest, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteTable, NewBytesAndExactlyTheRowsBits)
{
    const OverwriteCase& c = GetParam();
    ASSERT_TRUE(WriteProtectedFile(Path("ch2py.bin"), "old bytes, longer than the new", c.before));
    const unsigned char data[] = {'n', 'e', 'w', 0};
    EXPECT_EQ(1, WritePayloadFile("ch2py.bin", data, sizeof(data), c.readOnly, c.hidden, nullptr));
    EXPECT_EQ(std::string("new", 4), ReadFileBytes(Path("ch2py.bin")));
    DWORD wanted = (c.readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (c.hidden ? FILE_ATTRIBUTE_HIDDEN : 0);
    EXPECT_EQ(wanted, Attributes(Path("ch2py.bin")) & kBoth);
}

INSTANTIATE_TEST_SUITE_P(Bits, OverwriteTable, testing::Values(
    OverwriteCase{0, 0, 0}, OverwriteCase{0, 1, 1}, OverwriteCase{0, 1, 0}, OverwriteCase{0, 0, 1},
    OverwriteCase{FILE_ATTRIBUTE_READONLY, 0, 0}, OverwriteCase{FILE_ATTRIBUTE_READONLY, 1, 1},
    OverwriteCase{FILE_ATTRIBUTE_READONLY, 0, 1}, OverwriteCase{FILE_ATTRIBUTE_HIDDEN, 0, 0},
    OverwriteCase{FILE_ATTRIBUTE_HIDDEN, 1, 0}, OverwriteCase{FILE_ATTRIBUTE_HIDDEN, 1, 1},
    OverwriteCase{kBoth, 0, 0}, OverwriteCase{kBoth, 1, 0}, OverwriteCase{kBoth, 0, 1},
    OverwriteCase{kBoth, 1, 1}));

// ---- WriteNewFile and FileHoldsBytes -------------------------------------------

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

struct HoldsCase {
    const char* name;
    long sizeDelta;          // of the file on the drive against the bytes compared
    long changedByte;        // the file's byte that differs, -1 for none
    bool expected;
    size_t piecesTold;       // pieces that compared equal
};

std::ostream& operator<<(std::ostream& out, const HoldsCase& c) { return out << c.name; }

class HoldsTable : public PayloadTest, public testing::WithParamInterface<HoldsCase> {};

// Every byte counts, in the last piece as in the first; read-only and
// hidden old files are read all the same.
TEST_P(HoldsTable, SameSizeAndEveryByte)
{
    const HoldsCase& c = GetParam();
    const unsigned long kSize = 2 * kFilePieceBytes + 100;
    std::string bytes = PatternBytes(kSize);
    std::string onDrive = PatternBytes(kSize + c.sizeDelta);
    if (c.changedByte >= 0) {
        onDrive[c.changedByte] ^= 1;
    }
    std::string path = Path("pycizudic.idx");
    ASSERT_TRUE(WriteProtectedFile(path, onDrive, kBoth));
    std::vector<unsigned char> scratch(kFilePieceBytes);
    PieceRecorder recorder;
    EXPECT_EQ(c.expected, FileHoldsBytes(path.c_str(), Data(bytes), kSize, scratch.data(), &recorder));
    EXPECT_EQ(c.piecesTold, recorder.pieces.size());
    EXPECT_EQ(onDrive, ReadFileBytes(path));
    EXPECT_EQ(kBoth, Attributes(path) & kBoth);
}

INSTANTIATE_TEST_SUITE_P(Files, HoldsTable, testing::Values(
    HoldsCase{"the same bytes", 0, -1, true, 3},
    HoldsCase{"first byte differs", 0, 0, false, 0},
    HoldsCase{"a byte of the second piece differs", 0, 1024 * 1024 + 5, false, 1},
    HoldsCase{"last byte differs", 0, 2 * 1024 * 1024 + 99, false, 2},
    HoldsCase{"one byte longer", 1, -1, false, 0},
    HoldsCase{"one byte shorter", -1, -1, false, 0}));

TEST_F(PayloadTest, MissingFileHoldsNothing)
{
    std::vector<unsigned char> scratch(kFilePieceBytes);
    const unsigned char data[] = {0};
    EXPECT_FALSE(FileHoldsBytes(Path("absent").c_str(), data, 0, scratch.data(), nullptr));
    ASSERT_TRUE(WriteFileBytes(Path("empty"), ""));
    EXPECT_TRUE(FileHoldsBytes(Path("empty").c_str(), data, 0, scratch.data(), nullptr));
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

// ---- why a payload file did not land ------------------------------------------

struct OutcomeCase {
    const char* name;
    unsigned id;
    const char* file;
    long capacityDelta;      // relative to the inflated size of the valid stream
    PayloadOutcome expected;
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& c) { return out << c.name; }

class OutcomeTable : public PayloadTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTable, ReasonAndTheOneOrZeroAgree)
{
    const OutcomeCase& c = GetParam();
    ASSERT_TRUE(CreateDirectoryA(Path("folder").c_str(), nullptr));
    unsigned long capacity = expected_.size() + c.capacityDelta;
    EXPECT_EQ(c.expected, ExtractPayloadFile(c.id, c.file, buffer_.data(), capacity, 1, 1, nullptr))
        << c.name;
    EXPECT_EQ(c.expected == PayloadWritten ? 1 : 0, Extract(c.id, c.file, capacity, 1, 1)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Reasons, OutcomeTable, testing::Values(
    OutcomeCase{"written", kValid, "a.bin", 0, PayloadWritten},
    OutcomeCase{"resource missing", kMissing, "a.bin", 0, PayloadResourceBad},
    OutcomeCase{"check value wrong", kBadAdler, "a.bin", 4096, PayloadResourceBad},
    OutcomeCase{"stream ends early", kTruncated, "a.bin", 4096, PayloadResourceBad},
    OutcomeCase{"buffer one byte short", kValid, "a.bin", -1, PayloadResourceBad},
    OutcomeCase{"folder missing", kValid, "gone\\a.bin", 0, PayloadWriteRefused},
    OutcomeCase{"target is a folder", kValid, "folder", 0, PayloadWriteRefused}));

// A suite program running from the drive holds its file open, sharing
// nothing: the write is refused and the file keeps its bytes.
TEST_F(PayloadTest, FileHeldOpenWithoutSharingIsARefusal)
{
    ASSERT_TRUE(WriteProtectedFile(Path("TVO.exe"), "running program", FILE_ATTRIBUTE_READONLY));
    HANDLE held = CreateFileA(Path("TVO.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(PayloadWriteRefused,
              ExtractPayloadFile(kValid, "TVO.exe", buffer_.data(), buffer_.size(), 1, 0, nullptr));
    CloseHandle(held);
    EXPECT_EQ("running program", ReadFileBytes(Path("TVO.exe")));
}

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
