// The payload manifest: its bytes as the packer writes them and the
// installer reads them, the manifest a packed folder gets, and
// `tolvo-pack --verify` on the real built installer with one fault at a
// time, each planted in the file as a damaged download would carry it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>

#include "install/payload_manifest_layout.h"
#include "pack/verify.h"
#include "resources/resource_ids.h"
#include "tests/test_support.h"

using host_test::ReadBytes;
using host_test::WriteBytes;

namespace {

const unsigned char* Data(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string Manifest(const std::vector<ManifestEntry>& rows) {
    std::string bytes(ManifestBytes(rows.size()), '\0');
    WriteManifest(rows.data(), rows.size(), reinterpret_cast<unsigned char*>(&bytes[0]));
    return bytes;
}

const std::vector<ManifestEntry> kRows = {
    {106, 344, 0xDEADBEEF, 12000, 0x89ABCDEF}, {110, 70000, 0x01234567, 241664, 0xFEDCBA98},
    {1040, 1, 0, 0xFFFFFFFF, 0}};

TEST(ManifestLayout, RowsComeBackAsWrittenUnderTheDocumentedLayout) {
    std::string bytes = Manifest(kRows);
    ASSERT_EQ(bytes.size(), 16u + 20u * kRows.size());
    EXPECT_EQ(bytes.substr(0, 4), "TVMF");
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x02\0\0\0\x03\0\0\0", 8));
    // Row 2, field by field, little-endian, the inflated bytes' CRC last.
    EXPECT_EQ(bytes.substr(12 + 20, 20),
              std::string("\x6E\0\0\0\x70\x11\x01\0\x67\x45\x23\x01\0\xB0\x03\0\x98\xBA\xDC\xFE", 20));
    uLong crc = crc32(0, Data(bytes), static_cast<uInt>(bytes.size() - 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 4),
              std::string({char(crc), char(crc >> 8), char(crc >> 16), char(crc >> 24)}));
    unsigned long count = 0;
    ASSERT_TRUE(ReadManifestHeader(Data(bytes), bytes.size(), &count));
    ASSERT_EQ(count, kRows.size());
    for (unsigned long i = 0; i < count; ++i) {
        ManifestEntry row;
        ReadManifestRow(Data(bytes), i, &row);
        EXPECT_EQ(row.resourceId, kRows[i].resourceId);
        EXPECT_EQ(row.storedSize, kRows[i].storedSize);
        EXPECT_EQ(row.storedCrc, kRows[i].storedCrc);
        EXPECT_EQ(row.inflatedSize, kRows[i].inflatedSize);
        EXPECT_EQ(row.inflatedCrc, kRows[i].inflatedCrc);
    }
    std::string empty = Manifest({});
    EXPECT_TRUE(ReadManifestHeader(Data(empty), empty.size(), &count));
    EXPECT_EQ(count, 0u);
}

TEST(ManifestLayout, EveryFlippedBitAndEveryWrongLengthIsRefused) {
    const std::string good = Manifest(kRows);
    unsigned long count = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = good;
            bad[i] ^= char(1 << bit);
            EXPECT_FALSE(ReadManifestHeader(Data(bad), bad.size(), &count)) << "byte " << i << " bit " << bit;
        }
    }
    for (std::size_t length = 0; length < good.size() + 20; ++length) {
        if (length == good.size()) continue;
        std::string other = length < good.size() ? good.substr(0, length) : good + std::string(length - good.size(), '\0');
        EXPECT_FALSE(ReadManifestHeader(Data(other), other.size(), &count)) << length << " bytes";
    }
    EXPECT_FALSE(ReadManifestHeader(nullptr, 0, &count));
    // A row count so large that its size would wrap, with a matching CRC.
    std::string huge = good.substr(0, 16);
    huge[8] = huge[9] = huge[10] = huge[11] = '\xFF';
    uLong crc = crc32(0, Data(huge), 12);
    for (int k = 0; k < 4; ++k) huge[12 + k] = char(crc >> (8 * k));
    EXPECT_FALSE(ReadManifestHeader(Data(huge), huge.size(), &count));
}

// A manifest of the first layout (16-byte rows, version 1), whole and with
// its own CRC right, is not one this installer reads: its rows lack the
// inflated CRCs that the read-back needs.
TEST(ManifestLayout, AFirstLayoutManifestIsRefused) {
    std::string old("TVMF\x01\0\0\0\x01\0\0\0", 12);
    old += std::string("\x6A\0\0\0\x0A\0\0\0\0\0\0\0\x0A\0\0\0", 16);
    uLong crc = crc32(0, Data(old), static_cast<uInt>(old.size()));
    for (int k = 0; k < 4; ++k) old += char(crc >> (8 * k));
    unsigned long count = 0;
    EXPECT_FALSE(ReadManifestHeader(Data(old), old.size(), &count));
    // The same row with its version made 2 is still one row short of its
    // own size.
    old[4] = '\x02';
    EXPECT_FALSE(ReadManifestHeader(Data(old), old.size(), &count));
}

// ---- tolvo-pack --verify on the built installer -----------------------------

// The built installer's bytes and where its TEXT resources lie, with the
// faults a damaged copy can carry.
struct BuiltInstaller {
    std::string exe;
    std::map<unsigned, tolvo_pack::ResourceSpan> spans;

    std::string Flipped(unsigned id, std::size_t where) const {
        std::string bytes = exe;
        const tolvo_pack::ResourceSpan& span = spans.at(id);
        bytes[span.offset + where % span.size] ^= 0x20;
        return bytes;
    }
    // The resource's directory entry given another, unused id: the
    // executable no longer has it, and the entries stay sorted.
    std::string Renumbered(unsigned id, unsigned to) const {
        std::string bytes = exe;
        std::size_t at = spans.at(id).idEntry;
        bytes[at] = char(to);
        bytes[at + 1] = char(to >> 8);
        return bytes;
    }
    // The resource's data entry one byte shorter: a stream cut short.
    std::string Shortened(unsigned id) const {
        std::string bytes = exe;
        std::size_t at = spans.at(id).sizeField;
        unsigned size = static_cast<unsigned>(spans.at(id).size) - 1;
        for (int k = 0; k < 4; ++k) bytes[at + k] = char(size >> (8 * k));
        return bytes;
    }
};

class VerifyInstaller : public ::testing::Test {
protected:
    void SetUp() override {
        built_.exe = ReadBytes(host_test::RequiredPath("TOLVO_INSTALLER_EXE"));
        std::vector<unsigned char> file(built_.exe.begin(), built_.exe.end());
        std::string error;
        ASSERT_TRUE(tolvo_pack::ReadTextResources(file, &built_.spans, &error)) << error;
    }

    host_test::RunResult VerifyCopy(const std::string& bytes) {
        WriteBytes(scratch_ / "copy.exe", bytes);
        return host_test::Run({host_test::RequiredPath("TOLVO_PACK_BIN"), "--verify", scratch_ / "copy.exe"});
    }

    BuiltInstaller built_;
    host_test::ScratchFolder scratch_;
};

TEST_F(VerifyInstaller, FindsEveryPackedStreamByteForByte) {
    std::string folder = host_test::RequiredPath("TOLVO_PAYLOAD_RC_DIR");
    std::string rc = ReadBytes(folder + "/payload.rc");
    int listed = 0;
    for (std::size_t at = rc.find(" TEXT \""); at != std::string::npos; at = rc.find(" TEXT \"", at + 1)) {
        std::size_t line = rc.rfind('\n', at) + 1;
        unsigned id = std::stoul(rc.substr(line, at - line));
        std::string name = rc.substr(at + 7, rc.find('"', at + 7) - at - 7);
        ASSERT_EQ(built_.spans.count(id), 1u) << id;
        EXPECT_EQ(built_.exe.substr(built_.spans[id].offset, built_.spans[id].size), ReadBytes(folder + "/" + name))
            << name;
        ++listed;
    }
    EXPECT_EQ(listed, 120);  // 119 streams and the manifest
}

struct VerifyCase {
    const char* name;
    std::string (*damage)(const BuiltInstaller&);
    int exitCode;
    const char* said;
};

class VerifyFaults : public VerifyInstaller, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyFaults, ExitsOneNamingTheFirstFault) {
    const VerifyCase& c = GetParam();
    host_test::RunResult r = VerifyCopy(c.damage(built_));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << ": " << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VerifyFaults,
    ::testing::Values(
        VerifyCase{"the installer as built", [](const BuiltInstaller& b) { return b.exe; }, 0,
                   "all 119 resources of the manifest match"},
        VerifyCase{"a byte flipped in the first row's stream",
                   [](const BuiltInstaller& b) { return b.Flipped(106, 100); }, 1,
                   "resource 106 has a CRC-32 that differs"},
        VerifyCase{"a byte flipped in the atlas", [](const BuiltInstaller& b) { return b.Flipped(110, 5000); }, 1,
                   "resource 110 has a CRC-32 that differs"},
        VerifyCase{"a stream one byte short", [](const BuiltInstaller& b) { return b.Shortened(128); }, 1,
                   "resource 128 has "},
        VerifyCase{"a resource missing", [](const BuiltInstaller& b) { return b.Renumbered(106, 105); }, 1,
                   "resource 106 is missing"},
        VerifyCase{"a byte flipped in the manifest",
                   [](const BuiltInstaller& b) { return b.Flipped(IDR_PAYLOAD_MANIFEST, 40); }, 1,
                   "the payload manifest (resource 2000) is damaged"},
        VerifyCase{"the manifest missing",
                   [](const BuiltInstaller& b) { return b.Renumbered(IDR_PAYLOAD_MANIFEST, IDR_PAYLOAD_MANIFEST - 1); },
                   1, "the payload manifest (resource 2000) is missing"},
        VerifyCase{"the download cut short inside the payload",
                   [](const BuiltInstaller& b) { return b.exe.substr(0, b.spans.at(1040).offset + 10); }, 1,
                   "the payload manifest (resource 2000) is damaged"},
        VerifyCase{"not an executable at all", [](const BuiltInstaller& b) { return b.exe.substr(0, 60); }, 1,
                   "not a PE file"}));

}  // namespace
