// Content of the sample suite. Every file is made from the UTF-8 sources in
// the text folder (words, interface strings, help texts, licences) and from
// GB2312 itself, so the suite shows real Chinese in the right encodings:
// GB2312 for the Chinese files, Big5 for the _b5 pages, ASCII for English.
#include "sample/suite.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "install/payload_catalogue.h"
#include "sample/full_size.h"
#include "sample/images.h"
#include "sample/sources.h"
#include "sample/text_util.h"

namespace fs = std::filesystem;

namespace tolvo_sample {

namespace {

using Bytes = std::string;

void Put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<char>(v & 0xFF));
    b->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(Bytes* b, unsigned long v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutCounted(Bytes* b, const std::string& s) {
    b->push_back(static_cast<char>(s.size()));
    *b += s;
}

Bytes Header(const char magic[4], unsigned version, unsigned long count) {
    Bytes b(magic, 4);
    Put16(&b, version);
    Put16(&b, 0);
    Put32(&b, count);
    return b;
}

std::string Gb(const std::string& utf8) { return Encode(utf8, "GB2312"); }

std::string StripTones(const std::string& pinyin) {
    std::string out;
    for (char c : pinyin) {
        if (c >= '0' && c <= '9') continue;
        out += c;
    }
    return out;
}

std::string JoinedPinyin(const std::string& pinyin) {
    std::string out;
    for (char c : StripTones(pinyin)) {
        if (c != ' ') out += c;
    }
    return out;
}

// Wraps GB2312 text at `width` bytes without splitting a character.
std::vector<std::string> WrapGb(const std::string& gb, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < gb.size();) {
        std::size_t n = static_cast<unsigned char>(gb[i]) >= 0x80 ? 2 : 1;
        if (line.size() + n > width) {
            lines.push_back(line);
            line.clear();
        }
        line.append(gb, i, n);
        i += n;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : Split(text, ' ')) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Shuangpin schemes: the final (and the initial zh/ch/sh) on each key a-z.
struct Scheme {
    const char* key;
    const char* nameUtf8;
    const char* finals[26];
};

const Scheme kSchemes[] = {
    {"Zrm", "自然码",
     {"a", "ou", "iao", "uang iang", "e", "en", "eng", "ang", "ch i", "an", "ao", "ai", "ian",
      "in", "uo o", "un", "iu", "uan", "ong iong", "ue ve", "sh u", "zh ui", "ua ia", "ie",
      "uai ing", "ei"}},
    {"Ms", "微软双拼",
     {"a", "ou", "iao", "uang iang", "e", "en", "eng", "ang", "ch i", "an", "ao", "ai", "ian",
      "in", "uo o", "un", "iu", "uan er", "ong iong", "ue", "sh u", "zh ui ve", "ua ia", "ie",
      "uai v", "ei"}},
    {"Tvo", "托尔沃兰双拼",
     {"a", "ou", "iao", "iang uang", "e", "en", "eng", "ang", "ch i", "an", "ao", "ai", "ian",
      "in", "o uo", "un", "iu", "uan", "iong ong", "ve ue", "sh u", "zh ui", "ia ua", "ie",
      "ing uai", "ei"}},
};

// GB2312 symbol rows offered by the soft keyboards: key, first and last code.
struct SymbolRange {
    const char* key;
    unsigned first, last;
};

const SymbolRange kSymbolRanges[] = {
    {"Punct", 0xA1A2, 0xA1FE},    {"Numbers", 0xA2B1, 0xA2FC},  {"FullWidth", 0xA3A1, 0xA3FE},
    {"Hiragana", 0xA4A1, 0xA4F3}, {"Katakana", 0xA5A1, 0xA5F6}, {"Greek", 0xA6A1, 0xA6D8},
    {"Russian", 0xA7A1, 0xA7F1},  {"Pinyin", 0xA8A1, 0xA8BA},   {"Bopomofo", 0xA8C5, 0xA8E9},
    {"Tabs", 0xA9A4, 0xA9EF},
};

// The GB2312 characters of a range that the host's iconv knows.
std::string SymbolRow(unsigned first, unsigned last) {
    std::string gb;
    for (unsigned code = first; code <= last; ++code) {
        if ((code & 0xFF) < 0xA1 || (code & 0xFF) > 0xFE) continue;
        std::string bytes = CodeBytes(static_cast<std::uint16_t>(code));
        try {
            Encode(Encode(bytes, "UTF-8"), "GB2312");  // round trip: assigned codes only
        } catch (const std::runtime_error&) {
            continue;
        }
        gb += bytes;
    }
    return gb;
}

class SuiteWriter {
public:
    SuiteWriter(const std::string& folder, const SuiteOptions& options)
        : folder_(folder), options_(options), src_(LoadSources(options.textFolder)) {
        if (!options.atlasPath.empty()) {
            std::ifstream in(options.atlasPath, std::ios::binary);
            atlas_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (atlas_.size() != 241664) throw std::runtime_error(options.atlasPath + ": not a glyph atlas");
            Canvas::SetAtlas(&atlas_);
        }
    }

    void WriteAll() {
        for (int i = 0; i < kPayloadRows; ++i) {
            std::string name = payloadCatalogue[i].file;
            if (payloadCatalogue[i].driveRoot) name = name.substr(4);  // "%c:\"
            WriteOne(payloadCatalogue[i].resourceId, name);
        }
        for (int i = 0; i < kCarriedOnly; ++i) {
            WriteOne(carriedOnlyResources[i].resourceId, carriedOnlyResources[i].file);
        }
    }

private:
    void WriteOne(unsigned id, const std::string& name) {
        bool program = EndsWith(name, ".exe") || EndsWith(name, ".dll");
        Bytes bytes;
        if (options_.fullSize) {
            bytes = FullSizeFile(id, name, src_, [&](const std::string& n) { return Make(n); },
                                 std::string(atlas_.begin(), atlas_.end()));
        } else {
            if (program || name == "ChnBmp.bin") return;
            bytes = Make(name);
        }
        fs::path path = fs::path(folder_) / name;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) throw std::runtime_error(path.string() + ": cannot be written");
    }

    static bool EndsWith(const std::string& s, const std::string& tail) {
        if (s.size() < tail.size()) return false;
        std::string end = s.substr(s.size() - tail.size());
        std::transform(end.begin(), end.end(), end.begin(), ::tolower);
        return end == tail;
    }

    // The sample content of one catalogue file.
    Bytes Make(const std::string& name) {
        static const std::map<std::string, Bytes (SuiteWriter::*)()> fixed = {
            {"pykeys.dic", &SuiteWriter::UserKeys},
            {"gbkflat.dic", &SuiteWriter::GbkFlat},
            {"py_1key.dic", &SuiteWriter::OneKey},
            {"sort.dic", &SuiteWriter::SortOrder},
            {"chipadui.ini", &SuiteWriter::SettingsCn},
            {"chipadui_en.ini", &SuiteWriter::SettingsEn},
            {"tips.txt", &SuiteWriter::TipsCn},
            {"tips_en.txt", &SuiteWriter::TipsEn},
            {"CiZuFlat.igb", &SuiteWriter::WordBaseFlat},
            {"ch2py.bin", &SuiteWriter::CharToPinyin},
            {"ch2pypz1.bin", &SuiteWriter::CharToPinyinTones},
            {"ch2pypz2.bin", &SuiteWriter::CharToInitials},
            {"bihuaku.bin", &SuiteWriter::StrokeBase},
            {"vmodewords.dic", &SuiteWriter::EnglishWords},
            {"gbk2b5.bin", &SuiteWriter::GbToBig5},
            {"b5gbk.bin", &SuiteWriter::Big5ToGb},
            {"fccdic.bin", &SuiteWriter::FourCorner},
            {"depend1.map", &SuiteWriter::ProgramDepends},
            {"depend2.map", &SuiteWriter::DataDepends},
            {"mi_bihua1_dups_prefered_codes.bin", &SuiteWriter::StrokePreferred},
            {"mi_bihua1.bin", &SuiteWriter::StrokeIndex},
            {"mi_bihua1_danjianzuhe.bin", &SuiteWriter::StrokeCombinations},
            {"ZiPartsBase.dat", &SuiteWriter::PartsBase},
            {"ZiParts.dat", &SuiteWriter::Parts},
            {"ZiPartsBaseStd.dat", &SuiteWriter::PartsBaseStd},
            {"ZiPartsStd.dat", &SuiteWriter::PartsStd},
            {"zi_ordered_by_usage.txt", &SuiteWriter::UsageOrder},
            {"TolvoInputEngineGuide.chm", &SuiteWriter::CompiledHelpStandIn},
            {"License_en.txt", &SuiteWriter::LicenseEn},
            {"License_cn.txt", &SuiteWriter::LicenseCn},
            {"pycizudic.idx", &SuiteWriter::WordIndex},
            {"py2_3ZiCi1stZuMu.idx", &SuiteWriter::InitialsIndex},
            {"ZiDef.dic", &SuiteWriter::CharDefinitions},
            {"cedict_ts.u8", &SuiteWriter::Cedict},
            {"extra/res187.tab", &SuiteWriter::SyllableTable},
            {"extra/res188.tab", &SuiteWriter::WordTable},
        };
        auto it = fixed.find(name);
        if (it != fixed.end()) return (this->*(it->second))();

        std::string stem = fs::path(name).stem().string();
        if (EndsWith(name, ".htm")) return HelpPage(stem);
        if (EndsWith(name, ".igb") || EndsWith(name, ".txt")) return TextDocument(stem);
        if (EndsWith(name, ".bmp")) return EncodeAsString(EncodeBmp(Picture(stem)));
        if (EndsWith(name, ".png")) return EncodeAsString(EncodePng(Picture(stem)));
        if (EndsWith(name, ".jpg")) return EncodeAsString(EncodeJpeg(Picture(stem)));
        throw std::runtime_error(name + ": the sample suite has no content for this file");
    }

    static Bytes EncodeAsString(const std::vector<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }

    // ---- dictionaries and tables --------------------------------------

    // Characters with their readings, from the syllable list and the words.
    std::vector<std::pair<std::string, std::string>> CharReadings() {
        std::vector<std::pair<std::string, std::string>> out;
        std::set<std::string> seen;
        for (const Syllable& s : src_.syllables) {
            std::string gb = Gb(s.chars);
            for (std::size_t i = 0; i + 1 < gb.size(); i += 2) {
                std::string c = gb.substr(i, 2);
                if (seen.insert(c + s.pinyin).second) out.emplace_back(c, s.pinyin);
            }
        }
        return out;
    }

    Bytes UserKeys() {
        Bytes b = Header("TVUK", 2, 24);
        for (std::size_t i = 0; i < 24 && i < src_.words.size(); ++i) {
            const Word& w = src_.words[i * 7 % src_.words.size()];
            PutCounted(&b, JoinedPinyin(w.pinyin));
            PutCounted(&b, Gb(w.simplified));
            Put16(&b, static_cast<unsigned>(900 - i * 31));
        }
        return b;
    }

    Bytes GbkFlat() {
        std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
        Bytes b = Header("TVGF", 3, hanzi.size());
        std::map<std::string, unsigned> rank = UsageRank();
        for (std::uint16_t code : hanzi) {
            Put16(&b, code);
            auto r = rank.find(CodeBytes(code));
            Put16(&b, r == rank.end() ? 0xFFFF : r->second);
        }
        for (const Syllable& s : src_.syllables) {
            PutCounted(&b, s.pinyin);
            PutCounted(&b, Gb(s.chars));
        }
        return b;
    }

    Bytes OneKey() {
        Bytes b = Header("TV1K", 1, 26);
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            std::string chars;
            for (const Syllable& s : src_.syllables) {
                if (s.pinyin[0] == letter) chars += Gb(s.chars).substr(0, 2);
            }
            b += letter;
            Put16(&b, static_cast<unsigned>(chars.size() / 2));
            b += chars;
        }
        return b;
    }

    std::string UsageOrderGb() {
        std::string order = Gb(src_.frequentChars);
        std::set<std::string> seen;
        std::string out;
        for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
            if (seen.insert(order.substr(i, 2)).second) out += order.substr(i, 2);
        }
        for (std::uint16_t code : Gb2312Hanzi()) {
            if (seen.insert(CodeBytes(code)).second) out += CodeBytes(code);
        }
        return out;
    }

    std::map<std::string, unsigned> UsageRank() {
        std::map<std::string, unsigned> rank;
        std::string order = UsageOrderGb();
        for (std::size_t i = 0; i + 1 < order.size(); i += 2) rank[order.substr(i, 2)] = static_cast<unsigned>(i / 2);
        return rank;
    }

    Bytes SortOrder() {
        std::string order = UsageOrderGb();
        Bytes b = Header("TVSO", 1, order.size() / 2);
        return b + order;
    }

    Bytes UsageOrder() {
        std::string order = UsageOrderGb();
        std::string text = Gb("# 汉字按使用频度排列，每行四十字") + "\n";
        for (std::size_t i = 0; i < order.size(); i += 80) text += order.substr(i, 80) + "\n";
        return ToCrLf(text);
    }

    Bytes WordBaseFlat() {
        std::string text = Gb("# 托尔沃兰词库（平面格式）：词语 拼音 词频") + "\n";
        unsigned freq = 60000;
        for (const Word& w : src_.words) {
            text += Gb(w.simplified) + "\t" + StripTones(w.pinyin) + "\t" + std::to_string(freq) + "\n";
            freq = freq * 97 / 100 + 3;
        }
        for (const auto& cr : CharReadings()) {
            text += cr.first + "\t" + cr.second + "\t" + std::to_string(freq) + "\n";
            freq = freq > 40 ? freq - 7 : 40;
        }
        return ToCrLf(text);
    }

    Bytes CharToPinyin() {
        std::vector<std::pair<std::string, std::string>> readings = CharReadings();
        std::sort(readings.begin(), readings.end());
        std::map<std::string, unsigned> syllableIndex;
        for (std::size_t i = 0; i < src_.syllables.size(); ++i) syllableIndex[src_.syllables[i].pinyin] = static_cast<unsigned>(i);
        Bytes b = Header("TVCP", 1, readings.size());
        for (const auto& cr : readings) {
            b += cr.first;
            Put16(&b, syllableIndex[cr.second]);
        }
        for (const Syllable& s : src_.syllables) PutCounted(&b, s.pinyin);
        return b;
    }

    Bytes CharToPinyinTones() {
        Bytes b = Header("TVCT", 1, src_.words.size());
        for (const Word& w : src_.words) {
            std::string gb = Gb(w.simplified);
            std::vector<std::string> syllables = Split(w.pinyin, ' ');
            for (std::size_t i = 0; i + 1 < gb.size() && i / 2 < syllables.size(); i += 2) {
                b += gb.substr(i, 2);
                PutCounted(&b, syllables[i / 2]);
            }
        }
        return b;
    }

    Bytes CharToInitials() {
        Bytes b = Header("TVCI", 1, 0);
        for (const auto& cr : CharReadings()) {
            b += cr.first;
            b += cr.second[0];
            b += cr.second.size() > 1 && cr.second[1] == 'h' ? 'h' : ' ';
        }
        return b;
    }

    // Five basic strokes, h s p d z, as the digits 1 to 5.
    std::string StrokesOf(std::uint16_t code) {
        Random r(code * 2654435761u);
        int count = 2 + static_cast<int>(r.Below(14));
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('1' + r.Below(5));
        return s;
    }

    Bytes StrokeBase() {
        std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
        Bytes b = Header("TVBH", 2, hanzi.size());
        for (std::uint16_t code : hanzi) {
            Put16(&b, code);
            PutCounted(&b, StrokesOf(code));
        }
        return b;
    }

    Bytes StrokeIndex() {
        // Characters grouped by their first two strokes.
        std::map<std::string, std::string> groups;
        for (std::uint16_t code : Gb2312Hanzi()) groups[StrokesOf(code).substr(0, 2)] += CodeBytes(code);
        Bytes b = Header("TVMB", 1, groups.size());
        for (const auto& g : groups) {
            b += g.first;
            Put16(&b, static_cast<unsigned>(g.second.size() / 2));
            b += g.second;
        }
        return b;
    }

    Bytes StrokePreferred() {
        std::map<std::string, std::uint16_t> first;
        for (std::uint16_t code : Gb2312Hanzi()) first.emplace(StrokesOf(code).substr(0, 4), code);
        Bytes b = Header("TVMP", 1, first.size());
        for (const auto& f : first) {
            PutCounted(&b, f.first);
            Put16(&b, f.second);
        }
        return b;
    }

    Bytes StrokeCombinations() {
        Bytes b = Header("TVMC", 1, 125);
        for (int a = 1; a <= 5; ++a)
            for (int c = 1; c <= 5; ++c)
                for (int d = 1; d <= 5; ++d) {
                    b += static_cast<char>('0' + a);
                    b += static_cast<char>('0' + c);
                    b += static_cast<char>('0' + d);
                    Put16(&b, static_cast<unsigned>((a * 31 + c * 7 + d) % 97));
                }
        return b;
    }

    Bytes EnglishWords() {
        std::set<std::string> words;
        for (const Word& w : src_.words) {
            std::string word;
            for (char c : w.english + " ") {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                } else {
                    if (word.size() > 2) words.insert(word);
                    word.clear();
                }
            }
        }
        Bytes b = Header("TVVM", 1, words.size());
        for (const std::string& w : words) PutCounted(&b, w);
        return b;
    }

    Bytes GbToBig5() {
        std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
        Bytes b = Header("TVG5", 1, hanzi.size());
        for (std::uint16_t code : hanzi) {
            std::string big5;
            try {
                big5 = Encode(Encode(CodeBytes(code), "UTF-8"), "BIG5");
            } catch (const std::runtime_error&) {
            }
            if (big5.size() == 2) {
                b += big5;
            } else {
                Put16(&b, 0);
            }
        }
        return b;
    }

    Bytes Big5ToGb() {
        Bytes b = Header("TV5G", 1, 0);
        for (unsigned lead = 0xA4; lead <= 0xF9; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail > 0x7E && trail < 0xA1) continue;
                std::string gbk;
                try {
                    gbk = Encode(Encode(CodeBytes(static_cast<std::uint16_t>((lead << 8) | trail)), "UTF-8"), "GBK");
                } catch (const std::runtime_error&) {
                }
                if (gbk.size() == 2) {
                    b += gbk;
                } else {
                    Put16(&b, 0);
                }
            }
        }
        return b;
    }

    Bytes FourCorner() {
        std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
        Bytes b = Header("TVFC", 1, hanzi.size());
        for (std::uint16_t code : hanzi) {
            Random r(code);
            Put16(&b, code);
            std::string digits;
            for (int i = 0; i < 5; ++i) digits += static_cast<char>('0' + r.Below(10));
            b += digits;
        }
        return b;
    }

    Bytes ProgramDepends() {
        return ToCrLf(
            "; Programs of the suite and the data files each one loads\n"
            "TVO.exe=pykeys.dic gbkflat.dic py_1key.dic sort.dic CiZuFlat.igb pycizudic.idx\n"
            "TVO.exe=py2_3ZiCi1stZuMu.idx ch2py.bin ChnBmp.bin chipadui.ini keyhook.dll\n"
            "Vexa7Show.exe=mi_bihua1.bin mi_bihua1_dups_prefered_codes.bin mi_bihua1_danjianzuhe.bin\n"
            "ChineseTypingTutorial.exe=zi_ordered_by_usage.txt ChnBmp.bin\n"
            "TVOUnInstall.exe=chipadui.ini\n");
    }

    Bytes DataDepends() {
        return ToCrLf(
            "; Data files built from others; rebuild the right side when the left changes\n"
            "ch2py.bin=ch2pypz1.bin ch2pypz2.bin\n"
            "bihuaku.bin=mi_bihua1.bin mi_bihua1_dups_prefered_codes.bin\n"
            "ZiPartsBase.dat=ZiParts.dat\n"
            "ZiPartsBaseStd.dat=ZiPartsStd.dat\n"
            "gbk2b5.bin=b5gbk.bin\n"
            "CiZuFlat.igb=pycizudic.idx py2_3ZiCi1stZuMu.idx\n");
    }

    Bytes PartsTable(const char magic[4], int componentsPerChar, unsigned salt) {
        std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
        Bytes b = Header(magic, 1, hanzi.size());
        for (std::uint16_t code : hanzi) {
            Random r(code ^ salt);
            Put16(&b, code);
            for (int i = 0; i < componentsPerChar; ++i) Put16(&b, hanzi[r.Below(400)]);
        }
        return b;
    }

    Bytes PartsBase() { return PartsTable("TVPB", 1, 0x1111); }
    Bytes Parts() { return PartsTable("TVPT", 3, 0x2222); }
    Bytes PartsBaseStd() { return PartsTable("TVPB", 1, 0x3333); }
    Bytes PartsStd() { return PartsTable("TVPT", 3, 0x4444); }

    Bytes WordIndex() {
        // Bit 7 of the first byte marks a word base the user can train;
        // the installer asks before it replaces one.
        Bytes b = "\x83TVI";
        Put16(&b, 3);
        Put16(&b, 0);
        Put32(&b, static_cast<unsigned long>(src_.words.size()));
        Bytes records;
        std::vector<unsigned long> offsets;
        for (const Word& w : src_.words) {
            offsets.push_back(static_cast<unsigned long>(records.size()));
            PutCounted(&records, JoinedPinyin(w.pinyin));
            PutCounted(&records, Gb(w.simplified));
            Put16(&records, static_cast<unsigned>(w.english.size() * 13 % 1000));
        }
        for (unsigned long o : offsets) Put32(&b, o);
        return b + records;
    }

    Bytes InitialsIndex() {
        std::map<std::string, std::string> byInitials;
        for (const Word& w : src_.words) {
            std::vector<std::string> syllables = Split(StripTones(w.pinyin), ' ');
            if (syllables.size() < 2 || syllables.size() > 3) continue;
            std::string initials;
            for (const std::string& s : syllables) initials += s[0];
            byInitials[initials] += Gb(w.simplified) + '\0';
        }
        Bytes b = Header("TVZM", 1, byInitials.size());
        for (const auto& e : byInitials) {
            PutCounted(&b, e.first);
            Put16(&b, static_cast<unsigned>(e.second.size()));
            b += e.second;
        }
        return b;
    }

    Bytes CharDefinitions() {
        std::string text = Gb("# 字义：汉字 读音 英文释义") + "\n";
        std::set<std::string> seen;
        for (const Word& w : src_.words) {
            std::string gb = Gb(w.simplified);
            if (gb.size() != 2 || !seen.insert(gb).second) continue;
            text += gb + "\t" + w.pinyin + "\t" + w.english + "\n";
        }
        for (const Word& w : src_.words) {
            std::string gb = Gb(w.simplified);
            std::vector<std::string> syllables = Split(w.pinyin, ' ');
            for (std::size_t i = 0; i + 1 < gb.size() && i / 2 < syllables.size(); i += 2) {
                std::string c = gb.substr(i, 2);
                if (!seen.insert(c).second) continue;
                text += c + "\t" + syllables[i / 2] + "\t(" + Gb(w.simplified) + ": " + w.english + ")\n";
            }
        }
        return ToCrLf(text);
    }

    Bytes Cedict() {
        std::string text =
            "# Sample dictionary in the CC-CEDICT line format:\n"
            "# Traditional Simplified [pin1 yin1] /English equivalent 1/equivalent 2/\n"
            "#! charset=UTF-8\n";
        std::vector<Word> sorted = src_.words;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Word& a, const Word& b) { return a.pinyin < b.pinyin; });
        for (const Word& w : sorted) {
            std::string english = w.english;
            std::replace(english.begin(), english.end(), ';', '/');
            std::string cleaned;
            for (std::size_t i = 0; i < english.size(); ++i) {
                if (english[i] == '/' && i + 1 < english.size() && english[i + 1] == ' ') {
                    cleaned += '/';
                    ++i;
                } else {
                    cleaned += english[i];
                }
            }
            text += w.traditional + " " + w.simplified + " [" + w.pinyin + "] /" + cleaned + "/\n";
        }
        return text;
    }

    Bytes SyllableTable() {
        std::string text = "# syllable\tcharacters\n";
        for (const Syllable& s : src_.syllables) text += s.pinyin + "\t" + Gb(s.chars) + "\n";
        return ToCrLf(text);
    }

    Bytes WordTable() {
        std::string text = "# word\tpinyin\tEnglish\n";
        for (const Word& w : src_.words) text += Gb(w.simplified) + "\t" + w.pinyin + "\t" + w.english + "\n";
        return ToCrLf(text);
    }

    // ---- settings, tips, licences, documents ---------------------------

    std::string UiSectionGb() {
        std::string s = "[UI_STR]\n";
        for (const UiString& u : src_.ui) s += u.key + "=" + Gb(u.zh) + "\n";
        for (std::size_t i = 0; i < src_.tips.size(); ++i) {
            s += "Tip" + std::to_string(i + 1) + "=" + Gb(src_.tips[i].first) + "\n";
        }
        for (std::size_t i = 0; i < src_.lessons.size(); ++i) {
            s += "TutorText" + std::to_string(i + 1) + "=" + Gb(src_.lessons[i]) + "\n";
        }
        for (const Scheme& scheme : kSchemes) {
            s += "SpScheme" + std::string(scheme.key) + "=" + Gb(scheme.nameUtf8) + "\n";
            for (int k = 0; k < 26; ++k) {
                s += "Sp" + std::string(scheme.key) + "_" + static_cast<char>('A' + k) + "=" +
                     scheme.finals[k] + "\n";
            }
        }
        for (const SymbolRange& r : kSymbolRanges) {
            std::string row = SymbolRow(r.first, r.last);
            int part = 1;
            for (std::size_t i = 0; i < row.size(); i += 64, ++part) {
                s += "SoftKbd" + std::string(r.key) + std::to_string(part) + "=" + row.substr(i, 64) + "\n";
            }
        }
        for (const Syllable& y : src_.syllables) s += "PySyl_" + y.pinyin + "=" + Gb(y.chars) + "\n";
        for (const Word& w : src_.words) {
            s += "CiHint_" + JoinedPinyin(w.pinyin) + "=" + Gb(w.simplified) + "\n";
        }
        for (std::size_t i = 0; i < src_.radicals.size(); ++i) {
            s += "Radical" + std::to_string(i + 1) + "=" + Gb(src_.radicals[i].first) + " " +
                 Gb(src_.radicals[i].second) + "\n";
        }
        // User phrases typed by the initials of their syllables.
        std::map<std::string, int> phraseCount;
        for (const Word& w : src_.words) {
            std::string initials;
            for (const std::string& syllable : Split(StripTones(w.pinyin), ' ')) initials += syllable[0];
            int n = ++phraseCount[initials];
            s += "Phrase_" + initials + (n > 1 ? std::to_string(n) : "") + "=" + Gb(w.simplified) + "\n";
        }
        for (const Topic& t : src_.topics) {
            if (t.title[0].empty()) continue;
            s += "HelpTitle_" + t.base + "=" + Gb(t.title[0]) + "\n";
            for (std::size_t i = 0; i < t.paragraphs[0].size(); ++i) {
                s += "HelpText_" + t.base + "_" + std::to_string(i + 1) + "=" + Gb(t.paragraphs[0][i]) + "\n";
            }
        }
        return s;
    }

    // The [Config] section as the installer expects it: its one key, then
    // one empty line; the installer edits the key and appends ForceLanguage.
    static std::string ConfigSection() { return "\n[Config]\nUseBmpFont=0\n\n"; }

    Bytes SettingsCn() { return ToCrLf(UiSectionGb() + ConfigSection()); }

    Bytes SettingsEn() {
        std::string s = "[UI_STR]\n";
        for (const UiString& u : src_.ui) s += u.key + "=" + u.en + "\n";
        for (std::size_t i = 0; i < src_.tips.size(); ++i) {
            s += "Tip" + std::to_string(i + 1) + "=" + src_.tips[i].second + "\n";
        }
        for (const Scheme& scheme : kSchemes) {
            for (int k = 0; k < 26; ++k) {
                s += "Sp" + std::string(scheme.key) + "_" + static_cast<char>('A' + k) + "=" +
                     scheme.finals[k] + "\n";
            }
        }
        for (const Topic& t : src_.topics) {
            if (t.title[2].empty()) continue;
            s += "HelpTitle_" + t.base + "=" + t.title[2] + "\n";
        }
        return ToCrLf(s + ConfigSection());
    }

    Bytes TipsCn() {
        std::string s;
        for (const auto& t : src_.tips) s += Gb(t.first) + "\n";
        return ToCrLf(s);
    }

    Bytes TipsEn() {
        std::string s;
        for (const auto& t : src_.tips) s += t.second + "\n";
        return ToCrLf(s);
    }

    Bytes LicenseCn() {
        std::string gb = Gb(src_.licenseCn);
        for (const std::string& line : Split(gb, '\n')) {
            if (line.size() > 54) throw std::runtime_error("License_cn.txt: a line is longer than 54 bytes");
        }
        return ToCrLf(gb);
    }

    Bytes LicenseEn() { return ToCrLf(Encode(src_.licenseEn, "ASCII")); }

    const Topic& FindTopic(const std::string& base) {
        for (const Topic& t : src_.topics) {
            if (t.base == base) return t;
        }
        throw std::runtime_error("help texts have no topic \"" + base + "\"");
    }

    // Plain-text documents: .igb and .txt files, Chinese unless named _en.
    Bytes TextDocument(const std::string& stem) {
        bool english = stem.size() > 3 && stem.compare(stem.size() - 3, 3, "_en") == 0;
        std::string base = english ? stem.substr(0, stem.size() - 3) : stem;
        const Topic& t = FindTopic(base);
        int lang = english ? 2 : 0;
        if (t.paragraphs[lang].empty()) throw std::runtime_error(stem + ": no text in its language");
        std::string s;
        if (english) {
            s = t.title[2] + "\n" + std::string(t.title[2].size(), '=') + "\n\n";
            for (const std::string& p : t.paragraphs[2]) {
                for (const std::string& line : WrapWords(Encode(p, "ASCII"), 72)) s += line + "\n";
                s += "\n";
            }
        } else {
            std::string title = Gb(t.title[0]);
            s = title + "\n" + std::string(title.size(), '=') + "\n\n";
            for (const std::string& p : t.paragraphs[0]) {
                for (const std::string& line : WrapGb(Gb(p), 72)) s += line + "\n";
                s += "\n";
            }
        }
        return ToCrLf(s);
    }

    static std::string HtmlEscape(const std::string& s) {
        std::string out;
        for (char c : s) {
            switch (c) {
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '&': out += "&amp;"; break;
                case '"': out += "&quot;"; break;
                default: out += c;
            }
        }
        return out;
    }

    // Chinese in an English (ASCII) page, as numeric character references.
    static std::string CharRefs(const std::string& utf8) {
        std::string ucs = Encode(utf8, "UTF-32BE");
        std::string out;
        for (std::size_t i = 0; i + 3 < ucs.size(); i += 4) {
            unsigned long cp = (static_cast<unsigned char>(ucs[i]) << 24) | (static_cast<unsigned char>(ucs[i + 1]) << 16) |
                               (static_cast<unsigned char>(ucs[i + 2]) << 8) | static_cast<unsigned char>(ucs[i + 3]);
            out += cp < 0x80 ? std::string(1, static_cast<char>(cp)) : "&#" + std::to_string(cp) + ";";
        }
        return out;
    }

    Bytes HelpPage(const std::string& stem) {
        int lang = 0;
        std::string base = stem;
        auto suffix = [&](const char* s) {
            std::size_t n = std::char_traits<char>::length(s);
            return base.size() > n && base.compare(base.size() - n, n, s) == 0;
        };
        if (suffix("_en")) {
            lang = 2;
            base.resize(base.size() - 3);
        } else if (suffix("_b5")) {
            lang = 1;
            base.resize(base.size() - 3);
        }
        const Topic& t = FindTopic(base);
        if (t.title[lang].empty() || t.paragraphs[lang].empty()) {
            throw std::runtime_error(stem + ".htm: the help texts lack this page's language");
        }
        static const char* const kLang[] = {"zh-CN", "zh-TW", "en"};
        static const char* const kCharset[] = {"gb2312", "big5", "us-ascii"};
        static const char* const kCharsetIconv[] = {"GB2312", "BIG5", "ASCII"};
        static const char* const kGlossary[] = {"常用词语", "常用詞語", "Common words"};
        static const char* const kColumns[3][3] = {
            {"词语", "拼音", "英文"}, {"詞語", "拼音", "英文"}, {"Word", "Pinyin", "English"}};
        static const char* const kBack[] = {"返回目录", "返回目錄", "Back to the contents"};

        // Build in UTF-8, then encode the whole page once.
        std::string h;
        h += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";
        h += std::string("<html lang=\"") + kLang[lang] + "\">\n<head>\n";
        h += std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + kCharset[lang] + "\">\n";
        h += "<title>" + HtmlEscape(t.title[lang]) + "</title>\n";
        h += "<style type=\"text/css\">\nbody { font-family: sans-serif; margin: 2em; }\n"
             "h1 { color: #1f4e8c; }\ntable { border-collapse: collapse; }\n"
             "td, th { border: 1px solid #99a; padding: 2px 8px; }\n</style>\n</head>\n<body>\n";
        h += "<h1>" + HtmlEscape(t.title[lang]) + "</h1>\n";
        for (const std::string& p : t.paragraphs[lang]) h += "<p>" + HtmlEscape(p) + "</p>\n";

        h += std::string("<h2>") + (lang == 2 ? kGlossary[2] : kGlossary[lang]) + "</h2>\n<table>\n";
        h += std::string("<tr><th>") + kColumns[lang][0] + "</th><th>" + kColumns[lang][1] + "</th><th>" +
             kColumns[lang][2] + "</th></tr>\n";
        std::size_t start = SeedOf(base) % src_.words.size();
        std::size_t count = base == "Chinese_input_samples" ? src_.words.size() : 40;
        for (std::size_t i = 0; i < count; ++i) {
            const Word& w = src_.words[(start + i) % src_.words.size()];
            std::string word = lang == 1 ? w.traditional : w.simplified;
            if (lang == 2) word = CharRefs(word);
            h += "<tr><td>" + word + "</td><td>" + HtmlEscape(w.pinyin) + "</td><td>" + HtmlEscape(w.english) +
                 "</td></tr>\n";
        }
        h += "</table>\n";
        std::string contents = lang == 2 ? "tolvoguide_en.htm" : lang == 1 ? "tolvoguide_b5.htm" : "tolvoguide.htm";
        h += "<p><a href=\"" + contents + "\">" + kBack[lang] + "</a></p>\n</body>\n</html>\n";
        return ToCrLf(Encode(h, kCharsetIconv[lang]));
    }

    Bytes CompiledHelpStandIn() {
        return ToCrLf(
            "Tolvoran Input Engine Guide (compiled help)\n"
            "\n"
            "This file stands in for the compiled HTML help of the suite in the\n"
            "sample build. The same topics are installed as plain HTML pages:\n"
            "tolvoguide.htm (Simplified Chinese), tolvoguide_en.htm (English) and\n"
            "tolvoguide_b5.htm (Traditional Chinese).\n");
    }

    // ---- pictures ------------------------------------------------------

    Canvas Picture(const std::string& stem) {
        if (stem.rfind("keymap", 0) == 0) return KeyboardMap(stem);
        if (stem == "welcome_tvo") return WelcomeBanner();
        if (stem.rfind("Keypad", 0) == 0) return KeypadPhoto(stem);
        if (stem == "Vexa7UI") return KeypadWindow();
        if (stem.rfind("HanZiInfo", 0) == 0) return CharacterInfo(stem == "HanZiInfo_en");
        return Screenshot(stem);
    }

    Canvas KeyboardMap(const std::string& stem) {
        static const char* const kRows[] = {"QWERTYUIOP", "ASDFGHJKL;", "ZXCVBNM,./"};
        const Scheme* scheme = nullptr;
        if (stem.find("SP") != std::string::npos) {
            char last = stem.back();
            scheme = &kSchemes[last == '1' ? 1 : last == '2' ? 2 : 0];
        }
        bool standard = stem.find("Std") != std::string::npos;
        Rgb face = standard ? Rgb{236, 236, 236} : Rgb{250, 244, 214};
        Rgb accent = standard ? Rgb{40, 40, 40} : Rgb{30, 70, 150};
        Canvas c(480, 160, Rgb{200, 204, 212});
        c.Text(8, 4, scheme ? std::string("DOUBLE PINYIN - ") + scheme->key : "FULL PINYIN", accent);
        for (int row = 0; row < 3; ++row) {
            for (int k = 0; k < 10; ++k) {
                int x = 4 + row * 12 + k * 46, y = 16 + row * 47;
                c.Fill(x, y, 44, 44, face);
                c.Frame(x, y, 44, 44, Rgb{90, 90, 100});
                char key = kRows[row][k];
                c.Text(x + 4, y + 4, std::string(1, key), accent, 2);
                if (scheme && key >= 'A' && key <= 'Z') {
                    std::string finals = scheme->finals[key - 'A'];
                    int line = 0;
                    for (const std::string& f : Split(finals, ' ')) c.Text(x + 4, y + 22 + 9 * line++, f, Rgb{160, 30, 30});
                }
            }
        }
        return c;
    }

    Canvas WelcomeBanner() {
        Canvas c(164, 314, Rgb{0, 0, 0});
        c.Gradient(0, 0, 164, 314, Rgb{24, 60, 130}, Rgb{120, 170, 230});
        c.Text(14, 40, "TOLVO", Rgb{255, 255, 255}, 4);
        c.Text(20, 80, "USB EDITION", Rgb{230, 240, 255}, 2);
        c.MixedText(18, 120, Gb("托尔沃兰输入法"), Rgb{255, 255, 255});
        c.MixedText(18, 144, Gb("中文输入引擎"), Rgb{255, 240, 200});
        for (int i = 0; i < 6; ++i) c.Frame(10 + i * 3, 200 + i * 3, 144 - i * 6, 90 - i * 6, Rgb{200, 220, 250});
        return c;
    }

    Canvas KeypadPhoto(const std::string& stem) {
        Random r(SeedOf(stem));
        Canvas c(320, 240, Rgb{0, 0, 0});
        c.Gradient(0, 0, 320, 240, Rgb{70, 70, 74}, Rgb{150, 150, 156});
        bool external = stem.find("External") != std::string::npos;
        int left = external ? 90 : 170, top = 30;
        c.Fill(left - 10, top - 10, 140, 190, Rgb{40, 40, 44});
        const char* labels = "789456123";
        for (int i = 0; i < 9; ++i) {
            int x = left + (i % 3) * 42, y = top + (i / 3) * 42;
            c.Gradient(x, y, 38, 38, Rgb{235, 235, 235}, Rgb{180, 180, 184});
            c.Text(x + 13, y + 12, std::string(1, labels[i]), Rgb{20, 20, 20}, 2);
        }
        c.Gradient(left, top + 126, 80, 38, Rgb{235, 235, 235}, Rgb{180, 180, 184});
        c.Text(left + 34, top + 138, "0", Rgb{20, 20, 20}, 2);
        if (!external) {
            for (int i = 0; i < 12; ++i) c.Gradient(8 + (i % 4) * 38, 40 + (i / 4) * 42, 34, 38, Rgb{225, 225, 225}, Rgb{170, 170, 174});
        }
        // Sensor noise, as a photograph has.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                Rgb p = c.Get(x, y);
                int n = static_cast<int>(r.Below(9)) - 4;
                auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
                c.Set(x, y, Rgb{clamp(p.r + n), clamp(p.g + n), clamp(p.b + n)});
            }
        return c;
    }

    Canvas KeypadWindow() {
        Canvas c(240, 300, Rgb{212, 208, 200});
        c.Gradient(0, 0, 240, 18, Rgb{10, 36, 106}, Rgb{166, 202, 240});
        c.Text(6, 6, "VEXA7 NUMBER PAD INPUT", Rgb{255, 255, 255});
        static const char* const kKeys[] = {"7 PQRS", "8 TUV", "9 WXYZ", "4 GHI", "5 JKL", "6 MNO", "1 ,.", "2 ABC", "3 DEF"};
        for (int i = 0; i < 9; ++i) {
            int x = 12 + (i % 3) * 74, y = 60 + (i / 3) * 74;
            c.Fill(x, y, 68, 68, Rgb{245, 245, 245});
            c.Frame(x, y, 68, 68, Rgb{128, 128, 128});
            std::vector<std::string> parts = Split(kKeys[i], ' ');
            c.Text(x + 26, y + 12, parts[0], Rgb{0, 0, 0}, 2);
            c.Text(x + 8, y + 44, parts[1], Rgb{80, 80, 160});
        }
        c.MixedText(12, 30, Gb("数字键输入：") + "2 6 4", Rgb{0, 0, 0});
        return c;
    }

    Canvas CharacterInfo(bool english) {
        Canvas c(360, 220, Rgb{255, 255, 255});
        c.Gradient(0, 0, 360, 18, Rgb{10, 36, 106}, Rgb{166, 202, 240});
        c.Text(6, 6, english ? "CHARACTER INFORMATION" : "HANZI INFO", Rgb{255, 255, 255});
        const Word& w = src_.words[0];
        std::string gb = Gb(w.simplified).substr(0, 2);
        c.Frame(12, 30, 100, 100, Rgb{200, 0, 0});
        c.MixedText(54, 72, gb, Rgb{0, 0, 0});
        const char* const zhLabels[] = {"读音：", "笔画数：", "部首：", "结构："};
        const char* const enLabels[] = {"READING:", "STROKES:", "RADICAL:", "STRUCTURE:"};
        for (int i = 0; i < 4; ++i) {
            if (english) {
                c.Text(130, 36 + 24 * i, enLabels[i], Rgb{0, 0, 0});
            } else {
                c.MixedText(130, 30 + 24 * i, Gb(zhLabels[i]), Rgb{0, 0, 0});
            }
        }
        c.Text(220, 36, Split(w.pinyin, ' ')[0], Rgb{0, 0, 160});
        c.Text(220, 60, "4", Rgb{0, 0, 160});
        return c;
    }

    // A desktop with an editor window, the typed text, and the candidate
    // window of the input method.
    Canvas Screenshot(const std::string& stem) {
        Random r(SeedOf(stem));
        Canvas c(400, 260, Rgb{0, 128, 128});
        c.Fill(10, 10, 380, 210, Rgb{255, 255, 255});
        c.Frame(10, 10, 380, 210, Rgb{64, 64, 64});
        c.Gradient(11, 11, 378, 18, Rgb{10, 36, 106}, Rgb{166, 202, 240});
        std::string title = stem;
        std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        c.Text(16, 17, title + " - NOTEPAD", Rgb{255, 255, 255});
        c.Fill(11, 29, 378, 14, Rgb{212, 208, 200});
        c.Text(16, 33, "FILE  EDIT  FORMAT  HELP", Rgb{0, 0, 0});
        int y = 48;
        std::string typed;
        for (int line = 0; line < 3; ++line) {
            std::string text;
            for (int k = 0; k < 4; ++k) text += Gb(src_.words[r.Below(static_cast<std::uint32_t>(src_.words.size()))].simplified);
            c.MixedText(16, y, text, Rgb{0, 0, 0});
            y += 20;
        }
        const Word& w = src_.words[r.Below(static_cast<std::uint32_t>(src_.words.size()))];
        int caretX = 16 + c.MixedText(16, y, Gb(w.simplified).substr(0, 2), Rgb{0, 0, 0});
        c.Fill(caretX + 1, y, 1, 16, Rgb{0, 0, 0});
        // Candidate window below the caret.
        int cx = std::min(caretX, 150), cy = y + 22;
        c.Fill(cx, cy, 236, 44, Rgb{255, 255, 225});
        c.Frame(cx, cy, 236, 44, Rgb{0, 0, 0});
        c.Text(cx + 4, cy + 4, JoinedPinyin(w.pinyin), Rgb{0, 0, 180});
        std::string candidates = "1." + Gb(w.simplified);
        for (int k = 2; k <= 4; ++k) {
            candidates += " " + std::to_string(k) + "." +
                          Gb(src_.words[r.Below(static_cast<std::uint32_t>(src_.words.size()))].simplified).substr(0, 2);
        }
        c.MixedText(cx + 4, cy + 20, candidates, Rgb{0, 0, 0});
        // Status bar of the input method.
        c.Fill(300, 232, 90, 22, Rgb{236, 236, 236});
        c.Frame(300, 232, 90, 22, Rgb{64, 64, 64});
        c.MixedText(304, 235, Gb("中") + " " + Gb("，") + " " + Gb("半"), Rgb{160, 0, 0});
        return c;
    }

    std::string folder_;
    SuiteOptions options_;
    Sources src_;
    std::vector<std::uint8_t> atlas_;
};

}  // namespace

void WriteSuite(const std::string& folder, const SuiteOptions& options) {
    SuiteWriter writer(folder, options);
    writer.WriteAll();
}

}  // namespace tolvo_sample
