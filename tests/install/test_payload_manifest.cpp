// The installer's check of its payload against the packer's manifest, on
// copies of this test program (which carries the sequence tests' payload
// and its manifest) with one fault each, loaded as data files in place of
// the program's own module. A listed resource that differs in one byte or
// in length, a listed one that is missing and a damaged manifest must each
// be caught and named; a resource the manifest does not list is not its
// business.
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "install/payload_manifest.h"
#include "install/payload_manifest_layout.h"
#include "resource_ids.h"
#include "shell/installer_state.h"
#include "tests/support/test_support.h"

using testing_support::DamagedCopy;
using testing_support::FlippedResource;
using testing_support::ResourceBytes;

namespace {

const unsigned kFirstRow = 106;     // pykeys.dic, row 1
const unsigned kLastCarried = 188;  // the last resource packed
const unsigned kIgnoredRow = 203;   // tips.txt

// The manifest this program carries, its rows decoded.
std::vector<ManifestEntry> OwnRows()
{
    std::string bytes = ResourceBytes(IDR_PAYLOAD_MANIFEST, "TEXT");
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned long count = 0;
    std::vector<ManifestEntry> rows;
    if (ReadManifestHeader(data, static_cast<unsigned long>(bytes.size()), &count)) {
        rows.resize(count);
        for (unsigned long i = 0; i < count; ++i) ReadManifestRow(data, i, &rows[i]);
    }
    return rows;
}

std::string ManifestOf(const std::vector<ManifestEntry>& rows)
{
    std::string bytes(ManifestBytes(rows.size()), '\0');
    WriteManifest(rows.data(), rows.size(), reinterpret_cast<unsigned char*>(&bytes[0]));
    return bytes;
}

// A fault: the resources of the copy to replace, id and new bytes.
using Replacements = std::vector<std::pair<unsigned, std::string>>;

struct IntegrityCase {
    const char* name;
    std::function<Replacements()> fault;
    IntegrityResult expected;
    unsigned badResource;   // when a resource is damaged
};

class IntegrityCheck : public testing::TestWithParam<IntegrityCase> {
protected:
    void TearDown() override { installer.instance = GetModuleHandleA(nullptr); }
};

TEST(ManifestOfThisProgram, ListsEveryPackedResourceWithItsStoredAndInflatedSize)
{
    installer.instance = GetModuleHandleA(nullptr);
    ASSERT_EQ(IntegrityOk, CheckInstallerIntegrity(nullptr));
    std::vector<ManifestEntry> rows = OwnRows();
    ASSERT_EQ(static_cast<size_t>(kPayloadRows + kCarriedOnly), rows.size());
    std::vector<unsigned char> buffer(kPayloadBufferBytes);
    for (int i = 0; i < kPayloadRows; ++i) {
        unsigned id = payloadCatalogue[i].resourceId;
        ManifestEntry entry;
        ASSERT_TRUE(FindManifestEntry(id, &entry)) << "row " << i + 1;
        std::string stored = ResourceBytes(id, "TEXT");
        EXPECT_EQ(stored.size(), entry.storedSize) << id;
        unsigned long length = kPayloadBufferBytes;
        ASSERT_EQ(kInflateOk, InflateBuffer(buffer.data(), &length,
                                            reinterpret_cast<const unsigned char*>(stored.data()),
                                            static_cast<unsigned long>(stored.size())));
        EXPECT_EQ(length, entry.inflatedSize) << id;
        EXPECT_EQ(PayloadCrc(buffer.data(), length), entry.inflatedCrc) << id;
    }
    ManifestEntry none;
    EXPECT_FALSE(FindManifestEntry(IDR_PAYLOAD_MANIFEST, &none));
    EXPECT_FALSE(FindManifestEntry(4321, &none));
}

TEST_P(IntegrityCheck, FindsTheFaultAndNamesTheResource)
{
    const IntegrityCase& c = GetParam();
    DamagedCopy copy("manifest_copy.exe", c.fault());
    ASSERT_NE(nullptr, copy.Module()) << c.name;
    installer.instance = copy.Module();
    unsigned bad = 0;
    EXPECT_EQ(c.expected, CheckInstallerIntegrity(&bad)) << c.name;
    if (c.expected == IntegrityResourceDamaged) {
        EXPECT_EQ(c.badResource, bad) << c.name;
        EXPECT_FALSE(ListedResourceIntact(c.badResource)) << c.name;
    }
    ManifestEntry entry;
    bool manifestReads = c.expected != IntegrityManifestDamaged;
    EXPECT_EQ(manifestReads, FindManifestEntry(kFirstRow, &entry)) << c.name;
    // What decides whether the damaged installer's message may use the atlas.
    EXPECT_EQ(manifestReads && c.badResource != IDR_GLYPH_ATLAS, ListedResourceIntact(IDR_GLYPH_ATLAS))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IntegrityCheck,
    testing::Values(
        IntegrityCase{"an untouched copy", [] { return Replacements{}; }, IntegrityOk, 0},
        IntegrityCase{"a byte flipped in the first row's stream",
                      [] { return Replacements{{kFirstRow, FlippedResource(kFirstRow, 40)}}; },
                      IntegrityResourceDamaged, kFirstRow},
        IntegrityCase{"a byte flipped in the atlas",
                      [] { return Replacements{{IDR_GLYPH_ATLAS, FlippedResource(IDR_GLYPH_ATLAS, 1000)}}; },
                      IntegrityResourceDamaged, IDR_GLYPH_ATLAS},
        IntegrityCase{"the last packed stream's final byte flipped",
                      [] { return Replacements{{kLastCarried, FlippedResource(kLastCarried, size_t(-1))}}; },
                      IntegrityResourceDamaged, kLastCarried},
        IntegrityCase{"the first row's stream cut short by one byte",
                      [] {
                          std::string s = ResourceBytes(kFirstRow, "TEXT");
                          return Replacements{{kFirstRow, s.substr(0, s.size() - 1)}};
                      },
                      IntegrityResourceDamaged, kFirstRow},
        IntegrityCase{"a listed resource missing from the executable",
                      [] {
                          std::vector<ManifestEntry> rows = OwnRows();
                          rows.insert(rows.begin() + 3, ManifestEntry{4321, 10, 0, 10, 0});
                          return Replacements{{IDR_PAYLOAD_MANIFEST, ManifestOf(rows)}};
                      },
                      IntegrityResourceDamaged, 4321},
        IntegrityCase{"an unlisted row damaged: not the manifest's to check",
                      [] {
                          std::vector<ManifestEntry> rows;
                          for (const ManifestEntry& r : OwnRows()) {
                              if (r.resourceId != kIgnoredRow) rows.push_back(r);
                          }
                          return Replacements{{IDR_PAYLOAD_MANIFEST, ManifestOf(rows)},
                                              {kIgnoredRow, FlippedResource(kIgnoredRow, 7)}};
                      },
                      IntegrityOk, 0},
        IntegrityCase{"a byte flipped in a manifest row",
                      [] { return Replacements{{IDR_PAYLOAD_MANIFEST, FlippedResource(IDR_PAYLOAD_MANIFEST, 30)}}; },
                      IntegrityManifestDamaged, 0},
        IntegrityCase{"the manifest's own CRC flipped",
                      [] { return Replacements{{IDR_PAYLOAD_MANIFEST, FlippedResource(IDR_PAYLOAD_MANIFEST, size_t(-1))}}; },
                      IntegrityManifestDamaged, 0},
        IntegrityCase{"the manifest cut by its last row",
                      [] {
                          std::string m = ResourceBytes(IDR_PAYLOAD_MANIFEST, "TEXT");
                          return Replacements{{IDR_PAYLOAD_MANIFEST, m.substr(0, m.size() - kManifestRowBytes)}};
                      },
                      IntegrityManifestDamaged, 0},
        IntegrityCase{"a manifest of another layout version",
                      [] {
                          std::string m = ResourceBytes(IDR_PAYLOAD_MANIFEST, "TEXT");
                          m[4] = 1;
                          return Replacements{{IDR_PAYLOAD_MANIFEST, m}};
                      },
                      IntegrityManifestDamaged, 0}));

TEST(IntegrityCheckWithoutManifest, AModuleWithoutOneIsADamagedInstaller)
{
    installer.instance = GetModuleHandleA("kernel32.dll");
    unsigned bad = 77;
    EXPECT_EQ(IntegrityManifestDamaged, CheckInstallerIntegrity(&bad));
    EXPECT_EQ(77u, bad);
    ManifestEntry entry;
    EXPECT_FALSE(FindManifestEntry(kFirstRow, &entry));
    installer.instance = GetModuleHandleA(nullptr);
}

}  // namespace
