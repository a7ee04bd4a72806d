// The packer: what it writes for a good payload folder, what it refuses
// (with a message naming the file, exit code 1 and nothing written), the
// limits on names, and that the same inputs give the same bytes.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "install/payload_catalogue.h"
#include "install/payload_manifest_layout.h"
#include "pack/pack.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using host_test::ReadBytes;
using host_test::WriteBytes;

namespace {

const unsigned long long kBuffer = 0x3000000;  // the installer's 48 MiB

std::string Inflate(const std::string& stream, std::size_t expected) {
    std::string out(expected + 1, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(stream.data()),
                   static_cast<uLong>(stream.size())) != Z_OK) {
        return "<does not inflate>";
    }
    out.resize(length);
    return out;
}

// A payload folder the packer accepts: every catalogue file, small and
// distinct, with the atlas and licences at sizes the installer takes.
class PayloadFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tolvo_pack::BuildInstallerPackList(&items_, &error)) << error;
        for (const auto& item : items_) {
            std::string content;
            if (item.id == 110) {
                content.assign(241664, '\xFF');
                for (std::size_t i = 0; i < content.size(); i += 97) content[i] = static_cast<char>(i);
            } else {
                for (int k = 0; k < 20; ++k) content += item.source + " line " + std::to_string(k * item.id) + "\r\n";
            }
            WriteBytes(in_ / item.source, content);
        }
        fs::create_directories(out_.Path());
        WriteBytes(out_ / "payload.rc", "old");
    }

    host_test::RunResult Pack() {
        return host_test::Run({host_test::RequiredPath("TOLVO_PACK_BIN"), "--depfile", out_ / "payload.d",
                               in_.Path(), out_.Path()});
    }

    std::vector<tolvo_pack::PackItem> items_;
    host_test::ScratchFolder in_;
    host_test::ScratchFolder out_;
};

TEST_F(PayloadFolder, WritesOneInflatableStreamPerResourceAndTheList) {
    host_test::RunResult r = Pack();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string rc = ReadBytes(out_ / "payload.rc");
    std::size_t at = 0;
    for (const auto& item : items_) {
        std::string name = "res" + std::to_string(item.id) + ".z";
        std::string line = std::to_string(item.id) + " TEXT \"" + name + "\"\n";
        std::size_t found = rc.find(line, at);
        ASSERT_NE(found, std::string::npos) << "payload.rc lacks, or misorders, " << line;
        at = found + line.size();

        std::string stream = ReadBytes(out_ / name);
        std::string source = ReadBytes(in_ / item.source);
        ASSERT_GE(stream.size(), 2u) << name;
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78) << name;
        EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0xDA) << name;
        EXPECT_EQ(Inflate(stream, source.size()), source) << name << " from " << item.source;
    }
    EXPECT_EQ(rc.substr(at), "2000 TEXT \"manifest.bin\"\n");
    EXPECT_EQ(items_.size(), 119u);
    EXPECT_EQ(host_test::FilesBelow(out_.Path()).size(), 119u + 3u);  // streams, manifest, list, depfile
    std::string deps = ReadBytes(out_ / "payload.d");
    EXPECT_NE(deps.find("payload.rc:"), std::string::npos) << deps.substr(0, 200);
    EXPECT_NE(deps.find("pycizudic.idx"), std::string::npos);
    EXPECT_NE(deps.find("extra/res188.tab"), std::string::npos);
}

// Every packed stream has its row, in packing order, with sizes and a CRC
// taken here through zlib, not the packer's own CRC routine.
TEST_F(PayloadFolder, TheManifestListsEveryStreamWithItsSizesAndCrc) {
    ASSERT_EQ(Pack().exitCode, 0);
    std::string manifest = ReadBytes(out_ / "manifest.bin");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(manifest.data());
    unsigned long rows = 0;
    ASSERT_TRUE(ReadManifestHeader(bytes, manifest.size(), &rows));
    ASSERT_EQ(rows, items_.size());
    for (unsigned long i = 0; i < rows; ++i) {
        ManifestEntry row;
        ReadManifestRow(bytes, i, &row);
        EXPECT_EQ(row.resourceId, items_[i].id) << "row " << i;
        std::string stream = ReadBytes(out_ / ("res" + std::to_string(items_[i].id) + ".z"));
        EXPECT_EQ(row.storedSize, stream.size()) << items_[i].id;
        EXPECT_EQ(row.storedCrc, crc32(0, reinterpret_cast<const Bytef*>(stream.data()),
                                       static_cast<uInt>(stream.size())))
            << items_[i].id;
        std::string file = ReadBytes(in_ / items_[i].source);
        EXPECT_EQ(row.inflatedSize, file.size()) << items_[i].id;
        EXPECT_EQ(row.inflatedCrc, crc32(0, reinterpret_cast<const Bytef*>(file.data()),
                                         static_cast<uInt>(file.size())))
            << items_[i].id;
    }
}

TEST_F(PayloadFolder, SameInputsGiveTheSameBytesWhateverTheThreads) {
    std::vector<tolvo_pack::PackedResource> one, many;
    std::string error;
    tolvo_pack::PackOptions single, parallel;
    single.threads = 1;
    parallel.threads = 16;
    ASSERT_TRUE(tolvo_pack::PackFolder(in_.Path(), items_, single, &one, &error)) << error;
    ASSERT_TRUE(tolvo_pack::PackFolder(in_.Path(), items_, parallel, &many, &error)) << error;
    ASSERT_EQ(one.size(), many.size());
    EXPECT_EQ(tolvo_pack::ResourceList(one), tolvo_pack::ResourceList(many));
    for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].stream, many[i].stream) << "resource " << one[i].id;

    host_test::ScratchFolder second;
    ASSERT_EQ(Pack().exitCode, 0);
    ASSERT_EQ(host_test::Run({host_test::RequiredPath("TOLVO_PACK_BIN"), in_.Path(), second.Path()}).exitCode, 0);
    for (const std::string& name : host_test::FilesBelow(second.Path())) {
        EXPECT_EQ(ReadBytes(out_ / name), ReadBytes(second / name)) << name << " differs between two runs";
    }
}

TEST_F(PayloadFolder, SizesAtTheLimitsAreAccepted) {
    fs::resize_file(in_ / "pycizudic.idx", kBuffer);
    WriteBytes(in_ / "License_cn.txt", std::string(65535, 'x'));
    WriteBytes(in_ / "License_en.txt", std::string(65535, 'y'));
    std::string error;
    EXPECT_TRUE(tolvo_pack::CheckSources(in_.Path(), items_, &error)) << error;
}

void* RefuseMemory(std::size_t) { return nullptr; }

// The compressors get no memory: every thread, several of them on pieces of
// one large file at once, records the failure. The packer refuses, naming
// the first file in catalogue order, and keeps nothing.
TEST_F(PayloadFolder, CompressorsWithoutMemoryRefuseNamingTheFirstFile) {
    std::string large(5 * tolvo_pack::kPieceBytes + 123, 'p');
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i >> 12);
    WriteBytes(in_ / "pycizudic.idx", large);
    std::vector<tolvo_pack::PackedResource> packed;
    std::string error;
    tolvo_pack::PackOptions parallel;
    parallel.threads = 8;
    libdeflate_set_memory_allocator(RefuseMemory, free);
    bool ok = tolvo_pack::PackFolder(in_.Path(), items_, parallel, &packed, &error);
    libdeflate_set_memory_allocator(malloc, free);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(packed.empty());
    EXPECT_NE(error.find(items_[0].source + ": no memory for the compressor"), std::string::npos) << error;
}

struct Refusal {
    const char* label;
    const char* file;      // the file the message must name
    const char* phrase;    // and what it must say about it
    std::function<void(const std::string& folder)> spoil;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.label; }

class PackRefusal : public PayloadFolder, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PackRefusal, NamesTheFileExitsNonZeroAndWritesNothing) {
    const Refusal& c = GetParam();
    c.spoil(in_.Path());
    host_test::RunResult r = Pack();
    EXPECT_EQ(r.exitCode, 1) << c.label << ": " << r.output;
    EXPECT_NE(r.output.find(in_ / c.file), std::string::npos) << c.label << ": " << r.output;
    EXPECT_NE(r.output.find(c.phrase), std::string::npos) << c.label << ": " << r.output;
    EXPECT_EQ(host_test::FilesBelow(out_.Path()), std::vector<std::string>{"payload.rc"}) << c.label;
    EXPECT_EQ(ReadBytes(out_ / "payload.rc"), "old") << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, PackRefusal,
    ::testing::Values(
        Refusal{"missing catalogue file", "pycizudic.idx", "missing payload file",
                [](const std::string& f) { fs::remove(f + "/pycizudic.idx"); }},
        Refusal{"missing launcher", "TvoUsbLauncher_Uninstall.exe", "missing payload file",
                [](const std::string& f) { fs::remove(f + "/TvoUsbLauncher_Uninstall.exe"); }},
        Refusal{"missing carried-only resource", "extra/res186.png", "missing payload file",
                [](const std::string& f) { fs::remove(f + "/extra/res186.png"); }},
        Refusal{"folder in place of a file", "tips.txt", "not a regular file",
                [](const std::string& f) {
                    fs::remove(f + "/tips.txt");
                    fs::create_directory(f + "/tips.txt");
                }},
        Refusal{"file one byte above the install buffer", "cedict_ts.u8", "50331649 bytes",
                [](const std::string& f) { fs::resize_file(f + "/cedict_ts.u8", kBuffer + 1); }},
        Refusal{"Chinese licence one byte too long", "License_cn.txt", "65536 bytes",
                [](const std::string& f) { WriteBytes(f + "/License_cn.txt", std::string(65536, 'x')); }},
        Refusal{"English licence one byte too long", "License_en.txt", "at most 65535",
                [](const std::string& f) { WriteBytes(f + "/License_en.txt", std::string(65536, 'x')); }},
        Refusal{"atlas one byte short", "ChnBmp.bin", "exactly 241664",
                [](const std::string& f) { fs::resize_file(f + "/ChnBmp.bin", 241663); }},
        Refusal{"atlas one byte long", "ChnBmp.bin", "241665 bytes",
                [](const std::string& f) { fs::resize_file(f + "/ChnBmp.bin", 241665); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Names are checked against the installer's 260-character buffers: an
// install folder "X:\TolvoUsb", a backslash, the name and the NUL; or for a
// launcher its "%c:\name" format with the drive letter put in.
struct NameCase {
    const char* label;
    std::string file;
    bool driveRoot;
    bool accepted;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.label; }

class PackNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PackNames, FitsThePathBuffersOrIsRefused) {
    const NameCase& c = GetParam();
    PayloadEntry row = {300, c.file.c_str(), 1, 0, 0, 0, static_cast<unsigned char>(c.driveRoot), {0, 0}};
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    bool ok = tolvo_pack::BuildPackList(&row, 1, nullptr, 0, &items, &error);
    EXPECT_EQ(ok, c.accepted) << c.label << ": " << error;
    if (!c.accepted) {
        EXPECT_NE(error.find("catalogue row 1 (resource 300"), std::string::npos) << c.label << ": " << error;
    } else {
        ASSERT_EQ(items.size(), 1u) << c.label;
        EXPECT_EQ(items[0].source, c.driveRoot ? c.file.substr(4) : c.file) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PackNames,
    ::testing::Values(NameCase{"name of 247 fits", std::string(247, 'a'), false, true},
                      NameCase{"name of 248 does not", std::string(248, 'a'), false, false},
                      NameCase{"launcher of 256 fits", "%c:\\" + std::string(256, 'b'), true, true},
                      NameCase{"launcher of 257 does not", "%c:\\" + std::string(257, 'b'), true, false},
                      NameCase{"launcher without drive format", "TvoUsbLauncher.exe", true, false},
                      NameCase{"launcher with a second conversion", "%c:\\%s.exe", true, false},
                      NameCase{"name with a folder", "doc\\guide.htm", false, false},
                      NameCase{"empty name", "", false, false}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(PackList, RefusesAnIdListedTwice) {
    PayloadEntry rows[] = {{120, "a.ini", 1, 0, 0, 0, 0, {0, 0}}, {121, "b.ini", 1, 0, 0, 0, 0, {0, 0}}};
    CarriedResource carried[] = {{120, "extra/a.txt"}};
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    EXPECT_FALSE(tolvo_pack::BuildPackList(rows, 2, carried, 1, &items, &error));
    EXPECT_NE(error.find("resource 120 is listed twice"), std::string::npos) << error;
}

TEST(PackList, RefusesTheManifestsOwnId) {
    PayloadEntry rows[] = {{120, "a.ini", 1, 0, 0, 0, 0, {0, 0}}};
    CarriedResource carried[] = {{2000, "extra/a.txt"}};
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    EXPECT_FALSE(tolvo_pack::BuildPackList(rows, 1, carried, 1, &items, &error));
    EXPECT_NE(error.find("resource 2000 is the payload manifest's"), std::string::npos) << error;
}

TEST(PackList, TheInstallerCatalogueCarries119ResourcesFrom106To1040) {
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    ASSERT_TRUE(tolvo_pack::BuildInstallerPackList(&items, &error)) << error;
    ASSERT_EQ(items.size(), 119u);
    unsigned low = 0xFFFF, high = 0;
    for (const auto& item : items) {
        low = std::min(low, item.id);
        high = std::max(high, item.id);
    }
    EXPECT_EQ(low, 106u);
    EXPECT_EQ(high, 1040u);
}

// The verification that every stream goes through before anything is written.
struct StreamCase {
    const char* label;
    std::function<void(std::vector<unsigned char>* stream, std::string* data)> change;
    bool good;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.label; }

class StreamCheck : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamCheck, AcceptsOnlyOneWholeStreamOfTheFile) {
    const StreamCase& c = GetParam();
    std::string data;
    for (int i = 0; i < 500; ++i) data += "ni3 hao3 " + std::to_string(i * i) + "\n";
    std::vector<unsigned char> stream =
        tolvo_pack::CompressZlib(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    c.change(&stream, &data);
    EXPECT_EQ(tolvo_pack::StreamInflatesTo(stream, reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              c.good)
        << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamCheck,
    ::testing::Values(
        StreamCase{"as compressed", [](std::vector<unsigned char>*, std::string*) {}, true},
        StreamCase{"byte after the stream", [](std::vector<unsigned char>* s, std::string*) { s->push_back(0); }, false},
        StreamCase{"last trailer byte cut", [](std::vector<unsigned char>* s, std::string*) { s->pop_back(); }, false},
        StreamCase{"trailer byte altered", [](std::vector<unsigned char>* s, std::string*) { s->back() ^= 1; }, false},
        StreamCase{"file longer than the stream", [](std::vector<unsigned char>*, std::string* d) { *d += "x"; }, false},
        StreamCase{"file differs", [](std::vector<unsigned char>*, std::string* d) { (*d)[7] = '#'; }, false},
        StreamCase{"zlib level 6 header", [](std::vector<unsigned char>* s, std::string* d) {
            uLongf n = compressBound(static_cast<uLong>(d->size()));
            s->assign(n, 0);
            compress2(s->data(), &n, reinterpret_cast<const Bytef*>(d->data()), static_cast<uLong>(d->size()), 6);
            s->resize(n);
        }, false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) {
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

}  // namespace
