// The built installer carries its payload: 119 "TEXT" resources, one for
// each catalogue row and each carried-only resource, each one complete zlib
// stream that inflates to exactly its source file in the payload folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "install/payload.h"
#include "install/payload_catalogue.h"
#include "install/payload_manifest.h"
#include "resource_ids.h"
#include "shell/installer_state.h"

namespace {

std::string WindowsPath(const char* variable) {
    const char* unixPath = std::getenv(variable);
    if (unixPath == nullptr) {
        ADD_FAILURE() << variable << " is not set";
        return std::string();
    }
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ReadSource(const std::string& name) {
    std::string path = WindowsPath("TOLVO_PAYLOAD_SOURCE") + "\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << path << " cannot be opened";
        return bytes;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

struct Resource {
    unsigned id;
    std::string source;
};

std::vector<Resource> ExpectedResources() {
    std::vector<Resource> all;
    for (int i = 0; i < kPayloadRows; ++i) {
        std::string file = payloadCatalogue[i].file;
        if (payloadCatalogue[i].driveRoot) file = file.substr(4);  // "%c:\"
        all.push_back(Resource{payloadCatalogue[i].resourceId, file});
    }
    for (int i = 0; i < kCarriedOnly; ++i) {
        all.push_back(Resource{carriedOnlyResources[i].resourceId, carriedOnlyResources[i].file});
    }
    return all;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::vector<unsigned>*>(list)->push_back(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return TRUE;
}

class BuiltInstaller : public testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = LoadLibraryExA(WindowsPath("TOLVO_INSTALLER_EXE").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "the installer cannot be loaded"; }

    static HMODULE module_;
};

HMODULE BuiltInstaller::module_ = nullptr;

// The payload's 119 streams, and beside them the manifest of them all.
TEST_F(BuiltInstaller, Carries119TextResourcesFrom106To1040AndTheManifest) {
    std::vector<unsigned> ids;
    EnumResourceNamesA(module_, "TEXT", CollectName, reinterpret_cast<LONG_PTR>(&ids));
    std::set<unsigned> found(ids.begin(), ids.end()), expected;
    for (const Resource& r : ExpectedResources()) expected.insert(r.id);
    EXPECT_EQ(ids.size(), 120u);
    ASSERT_EQ(found.count(IDR_PAYLOAD_MANIFEST), 1u);
    found.erase(IDR_PAYLOAD_MANIFEST);
    EXPECT_EQ(found, expected);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(*found.begin(), 106u);
    EXPECT_EQ(*found.rbegin(), 1040u);
}

// The installer as built passes its own start-up check, and its manifest
// gives every file's size as the payload folder has it.
TEST_F(BuiltInstaller, PassesItsIntegrityCheckAndListsEverySourceSize) {
    HINSTANCE own = installer.instance;
    installer.instance = module_;
    EXPECT_EQ(CheckInstallerIntegrity(nullptr), IntegrityOk);
    for (const Resource& r : ExpectedResources()) {
        ManifestEntry entry;
        ASSERT_TRUE(FindManifestEntry(r.id, &entry)) << r.id;
        EXPECT_EQ(entry.inflatedSize, ReadSource(r.source).size()) << r.id << " " << r.source;
    }
    installer.instance = own;
}

TEST_F(BuiltInstaller, EveryStreamInflatesToItsSourceFile) {
    for (const Resource& r : ExpectedResources()) {
        HRSRC info = FindResourceA(module_, MAKEINTRESOURCEA(r.id), "TEXT");
        ASSERT_NE(info, nullptr) << "resource " << r.id;
        DWORD size = SizeofResource(module_, info);
        const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module_, info)));
        ASSERT_NE(bytes, nullptr) << r.id;
        ASSERT_GE(size, 6u) << r.id;
        EXPECT_EQ(bytes[0], 0x78) << r.id;
        EXPECT_EQ(bytes[1], 0xDA) << r.id;

        std::string source = ReadSource(r.source);
        std::vector<unsigned char> out(source.size() + 1);  // room to show a longer stream
        uLongf length = static_cast<uLongf>(out.size());
        uLong consumed = size;
        ASSERT_EQ(uncompress2(out.data(), &length, bytes, &consumed), Z_OK) << r.id << " " << r.source;
        EXPECT_EQ(consumed, size) << r.id << ": bytes after the stream";
        ASSERT_EQ(length, source.size()) << r.id << " " << r.source;
        EXPECT_EQ(std::memcmp(source.data(), out.data(), source.size()), 0) << r.id << " " << r.source;
    }
}

// The three resources the program reads itself, through its own routines
// and with the buffer sizes it uses.
struct OwnRead {
    unsigned id;
    unsigned long capacity;
    unsigned long exactSize;  // 0: any size that leaves room for the NUL
};

class OwnReads : public BuiltInstaller, public testing::WithParamInterface<OwnRead> {
protected:
    void SetUp() override {
        BuiltInstaller::SetUp();
        saved_ = installer.instance;
        installer.instance = module_;
    }
    void TearDown() override { installer.instance = saved_; }
    HINSTANCE saved_ = nullptr;
};

TEST_P(OwnReads, InflatesIntoTheProgramsBuffer) {
    const OwnRead& c = GetParam();
    const unsigned char* bytes = nullptr;
    unsigned long size = 0;
    ASSERT_TRUE(FindPayloadResource(c.id, &bytes, &size)) << c.id;
    std::vector<unsigned char> buffer(c.capacity);
    unsigned long length = c.capacity;
    ASSERT_EQ(InflateBuffer(buffer.data(), &length, bytes, size), 0) << c.id;
    if (c.exactSize != 0) {
        EXPECT_EQ(length, c.exactSize) << c.id;
    } else {
        EXPECT_LT(length, c.capacity) << c.id << " leaves no room for the terminating zero";
        EXPECT_GT(length, 0u) << c.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, OwnReads,
                         testing::Values(OwnRead{IDR_GLYPH_ATLAS, 307200, 241664},
                                         OwnRead{IDR_LICENSE_CN, 65536, 0}, OwnRead{IDR_LICENSE_EN, 65536, 0}),
                         [](const testing::TestParamInfo<OwnRead>& info) { return "Id" + std::to_string(info.param.id); });

}  // namespace
