// The generated sample suite: the files other parts of the installer read
// (settings file, licences, word index) in the form they rely on, and the
// stand-ins of each kind real of their kind: pages in the language of
// their names, pictures that decode, programs that are Windows programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pack/pack.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using host_test::DecodesAs;
using host_test::ReadBytes;

namespace {

std::string SampleFile(const std::string& name) {
    return host_test::RequiredPath("TOLVO_SAMPLE_DIR") + "/" + name;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, at;
    while ((at = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Every line ends in CR LF; no lone CR or LF anywhere.
bool OnlyCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

bool HasDoubleByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::vector<std::string> CatalogueFiles() {
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    tolvo_pack::BuildInstallerPackList(&items, &error);
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.source);
    return names;
}

std::vector<std::string> FilesEndingIn(std::initializer_list<const char*> endings) {
    std::vector<std::string> out;
    for (const std::string& name : CatalogueFiles()) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        for (const char* e : endings) {
            std::size_t n = std::strlen(e);
            if (lower.size() > n && lower.compare(lower.size() - n, n, e) == 0) out.push_back(name);
        }
    }
    return out;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST(SampleSuite, HoldsEveryFileThePackerNeeds) {
    for (const std::string& name : CatalogueFiles()) {
        std::error_code ec;
        EXPECT_TRUE(fs::is_regular_file(SampleFile(name), ec)) << name;
        EXPECT_GT(fs::file_size(SampleFile(name), ec), 0u) << name;
    }
}

TEST(SampleSuite, SettingsFileEndsWithItsConfigSection) {
    std::string ini = ReadBytes(SampleFile("chipadui.ini"));
    const std::string tail = "\r\n[Config]\r\nUseBmpFont=0\r\n\r\n";
    ASSERT_GE(ini.size(), tail.size());
    EXPECT_EQ(ini.substr(ini.size() - tail.size()), tail);
    EXPECT_EQ(ini.rfind("[UI_STR]\r\n", 0), 0u) << "the file begins with its interface strings";
    EXPECT_EQ(ini.find("[Config]"), ini.size() - tail.size() + 2) << "one [Config] section, at the end";
    EXPECT_EQ(ini.find("ForceLanguage"), std::string::npos);
    EXPECT_EQ(ini.find("UseBmpFont="), ini.size() - tail.size() + 12) << "one UseBmpFont key";
    EXPECT_TRUE(OnlyCrLf(ini));
    EXPECT_TRUE(DecodesAs(ini, "GB2312"));
    EXPECT_TRUE(HasDoubleByte(ini));
    EXPECT_GE(ini.size(), 30000u);
    EXPECT_LE(ini.size(), 40000u);
    // The installer edits it through a 256-byte line buffer.
    for (const std::string& line : SplitCrLf(ini)) EXPECT_LT(line.size(), 255u) << line.substr(0, 40);
}

TEST(SampleSuite, ChineseLicenceFitsTheWizardList) {
    std::string text = ReadBytes(SampleFile("License_cn.txt"));
    EXPECT_TRUE(OnlyCrLf(text));
    EXPECT_TRUE(DecodesAs(text, "GB2312"));
    EXPECT_TRUE(HasDoubleByte(text));
    std::vector<std::string> lines = SplitCrLf(text);
    EXPECT_EQ(lines.size(), 63u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 54u) << line;
    EXPECT_LE(text.size(), 65535u);
}

TEST(SampleSuite, EnglishLicenceIsPlainText) {
    std::string text = ReadBytes(SampleFile("License_en.txt"));
    EXPECT_TRUE(OnlyCrLf(text));
    EXPECT_TRUE(DecodesAs(text, "ASCII"));
    EXPECT_NE(text.find("GNU Unifont"), std::string::npos) << "the glyphs' licence is credited";
    EXPECT_LE(text.size(), 65535u);
}

TEST(SampleSuite, WordIndexMarksATrainableWordBase) {
    std::string idx = ReadBytes(SampleFile("pycizudic.idx"));
    ASSERT_FALSE(idx.empty());
    EXPECT_GE(static_cast<unsigned char>(idx[0]), 0x80);
}

TEST(SampleSuite, IsTheSameEveryTimeItIsGenerated) {
    host_test::ScratchFolder a, b;
    std::string tool = host_test::RequiredPath("TOLVO_SAMPLE_BIN");
    std::string text = host_test::RequiredPath("TOLVO_SAMPLE_TEXT_DIR");
    std::string atlas = SampleFile("ChnBmp.bin");
    ASSERT_EQ(host_test::Run({tool, "--atlas", atlas, text, a.Path()}).exitCode, 0);
    ASSERT_EQ(host_test::Run({tool, "--atlas", atlas, text, b.Path()}).exitCode, 0);
    std::vector<std::string> names = host_test::FilesBelow(a.Path());
    ASSERT_EQ(names, host_test::FilesBelow(b.Path()));
    EXPECT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        EXPECT_EQ(ReadBytes(a / name), ReadBytes(b / name)) << name;
        EXPECT_EQ(ReadBytes(a / name), ReadBytes(SampleFile(name))) << name << " differs from the build's";
    }
}

class HelpPage : public ::testing::TestWithParam<std::string> {};

TEST_P(HelpPage, IsHtmlInTheLanguageOfItsName) {
    const std::string& name = GetParam();
    std::string page = ReadBytes(SampleFile(name));
    std::string stem = fs::path(name).stem().string();
    bool english = stem.size() > 3 && stem.compare(stem.size() - 3, 3, "_en") == 0;
    bool big5 = stem.size() > 3 && stem.compare(stem.size() - 3, 3, "_b5") == 0;
    const char* lang = english ? "en" : big5 ? "zh-TW" : "zh-CN";
    const char* charset = english ? "us-ascii" : big5 ? "big5" : "gb2312";
    EXPECT_EQ(page.rfind("<!DOCTYPE HTML", 0), 0u) << name;
    EXPECT_NE(page.find(std::string("<html lang=\"") + lang + "\">"), std::string::npos) << name;
    EXPECT_NE(page.find(std::string("charset=") + charset + "\""), std::string::npos) << name;
    EXPECT_NE(page.find("<title>"), std::string::npos) << name;
    EXPECT_NE(page.find("</body>\r\n</html>\r\n"), std::string::npos) << name;
    if (english) {
        EXPECT_TRUE(DecodesAs(page, "ASCII")) << name;
    } else {
        EXPECT_TRUE(HasDoubleByte(page)) << name;
        EXPECT_TRUE(DecodesAs(page, big5 ? "BIG5" : "GB2312")) << name;
    }
    if (big5) {
        EXPECT_FALSE(DecodesAs(page, "GB2312")) << name << " holds Big5 text, not GB2312";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, HelpPage, ::testing::ValuesIn(FilesEndingIn({".htm"})), TestName);

class Picture : public ::testing::TestWithParam<std::string> {};

TEST_P(Picture, DecodesAsTheFormatOfItsExtension) {
    const std::string& name = GetParam();
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    const char* format = ext == ".bmp" ? "BMP3" : ext == ".png" ? "PNG" : "JPEG";
    // ImageMagick decodes the whole picture; -regard-warnings turns any
    // damage into a failure.
    host_test::RunResult r = host_test::Run({"identify", "-regard-warnings", "-format", "%m %w %h", SampleFile(name)});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
    EXPECT_EQ(r.output.rfind(std::string(format) + " ", 0), 0u) << name << ": " << r.output;
}

INSTANTIATE_TEST_SUITE_P(Pictures, Picture, ::testing::ValuesIn(FilesEndingIn({".bmp", ".png", ".jpg"})), TestName);

class Program : public ::testing::TestWithParam<std::string> {};

TEST_P(Program, IsAWindowsProgramThatSaysWhatItStandsFor) {
    const std::string& name = GetParam();
    std::string bytes = ReadBytes(SampleFile(name));
    ASSERT_GT(bytes.size(), 0x100u) << name;
    ASSERT_EQ(bytes.substr(0, 2), "MZ") << name;
    std::uint32_t pe = *reinterpret_cast<const std::uint32_t*>(&bytes[0x3C]);
    ASSERT_LT(pe + 0x60u, bytes.size()) << name;
    EXPECT_EQ(bytes.substr(pe, 4), std::string("PE\0\0", 4)) << name;
    std::uint16_t machine = *reinterpret_cast<const std::uint16_t*>(&bytes[pe + 4]);
    std::uint16_t characteristics = *reinterpret_cast<const std::uint16_t*>(&bytes[pe + 22]);
    std::uint16_t subsystem = *reinterpret_cast<const std::uint16_t*>(&bytes[pe + 24 + 68]);
    EXPECT_EQ(machine, 0x14C) << name << " is a 32-bit x86 program";
    bool dll = fs::path(name).extension() == ".dll";
    if (!dll) {
        EXPECT_EQ(subsystem, 2) << name << " is a GUI program";
    }
    EXPECT_EQ((characteristics & 0x2000) != 0, dll) << name;
    EXPECT_NE(bytes.find(dll ? "keyhook.dll - keyboard hook" : name + " - "), std::string::npos)
        << name << " names what it stands for";
}

INSTANTIATE_TEST_SUITE_P(Programs, Program, ::testing::ValuesIn(FilesEndingIn({".exe", ".dll"})), TestName);

class TextFile : public ::testing::TestWithParam<std::string> {};

TEST_P(TextFile, IsTextInItsEncoding) {
    const std::string& name = GetParam();
    std::string text = ReadBytes(SampleFile(name));
    EXPECT_EQ(text.find('\0'), std::string::npos) << name;
    EXPECT_TRUE(OnlyCrLf(text)) << name;
    bool english = name.find("_en") != std::string::npos;
    EXPECT_TRUE(DecodesAs(text, english ? "ASCII" : "GB2312")) << name;
}

INSTANTIATE_TEST_SUITE_P(Texts, TextFile, ::testing::ValuesIn(FilesEndingIn({".txt", ".igb", ".map", ".ini", ".tab"})),
                         TestName);

TEST(SampleSuite, CedictLinesHaveTheirFourParts) {
    std::string text = ReadBytes(SampleFile("cedict_ts.u8"));
    EXPECT_TRUE(DecodesAs(text, "UTF-8"));
    int entries = 0;
    std::size_t start = 0, at;
    while ((at = text.find('\n', start)) != std::string::npos) {
        std::string line = text.substr(start, at - start);
        start = at + 1;
        if (line.empty() || line[0] == '#') continue;
        ++entries;
        std::size_t open = line.find(" ["), close = line.find("] /");
        EXPECT_NE(open, std::string::npos) << line;
        EXPECT_NE(close, std::string::npos) << line;
        EXPECT_EQ(line.back(), '/') << line;
    }
    EXPECT_GT(entries, 200);
}

}  // namespace

namespace {

// The benchmark payload: the real build's sizes, files still of their kind.
TEST(FullSizePayload, HasTheRealBuildsSizesAndStaysValid) {
    host_test::ScratchFolder folder;
    host_test::RunResult r = host_test::Run({host_test::RequiredPath("TOLVO_SAMPLE_BIN"), "--full-size", "--atlas",
                                             SampleFile("ChnBmp.bin"), host_test::RequiredPath("TOLVO_SAMPLE_TEXT_DIR"),
                                             folder.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<tolvo_pack::PackItem> items;
    std::string error;
    ASSERT_TRUE(tolvo_pack::BuildInstallerPackList(&items, &error)) << error;
    unsigned long long installed = 0, smallest = ~0ull, largest = 0;
    std::string largestName;
    for (std::size_t i = 0; i < items.size(); ++i) {
        unsigned long long size = fs::file_size(folder / items[i].source);
        if (i < 113) installed += size;
        smallest = std::min(smallest, size);
        if (size > largest) {
            largest = size;
            largestName = items[i].source;
        }
    }
    EXPECT_EQ(installed, 66997287ull);
    EXPECT_EQ(largest, 38013217ull);
    EXPECT_EQ(largestName, "pycizudic.idx");
    EXPECT_EQ(smallest, 1091ull);
    EXPECT_TRUE(tolvo_pack::CheckSources(folder.Path(), items, &error)) << error;

    std::string ini = ReadBytes(folder / "chipadui.ini");
    const std::string tail = "\r\n[Config]\r\nUseBmpFont=0\r\n\r\n";
    EXPECT_EQ(ini.substr(ini.size() - tail.size()), tail);
    EXPECT_EQ(ini.find("[Config]"), ini.size() - tail.size() + 2);
    for (const char* picture : {"PYSAMP1.PNG", "KeypadOnKeyboard.jpg", "keymapSP.bmp"}) {
        host_test::RunResult id = host_test::Run({"identify", "-regard-warnings", folder / picture});
        EXPECT_EQ(id.exitCode, 0) << picture << ": " << id.output;
    }
    std::string page = ReadBytes(folder / "tolvoguide_b5.htm");
    EXPECT_TRUE(DecodesAs(page, "BIG5"));
    EXPECT_NE(page.find("</body>\r\n</html>\r\n"), std::string::npos);
    EXPECT_GE(static_cast<unsigned char>(ReadBytes(folder / "pycizudic.idx")[0]), 0x80);
}

}  // namespace
