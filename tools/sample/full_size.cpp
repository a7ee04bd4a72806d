#include "sample/full_size.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "sample/text_util.h"

namespace tolvo_sample {

namespace {

// Sizes of the real build's files, by resource id. Row 104 takes what the
// installed total leaves.
const std::map<unsigned, unsigned long long>& Sizes() {
    static const std::map<unsigned, unsigned long long> sizes = {
        {106, 45312},   {131, 412674},  {143, 28776},   {111, 96512},    {114, 18433},   {115, 9872},
        {120, 34116},   {122, 27941},   {203, 7382},    {204, 5913},     {165, 6410},    {110, 241664},
        {136, 230454},  {138, 230454},  {140, 230454},  {141, 230454},   {149, 230454},  {151, 230454},
        {150, 230454},  {152, 230454},  {127, 2874310}, {130, 187944},   {191, 95232},   {192, 95232},
        {132, 622080},  {144, 141267},  {162, 43776},   {189, 27470},    {173, 311296},  {241, 1091},
        {240, 2316},    {248, 18754},   {249, 1204566}, {250, 86016},    {251, 164352},  {252, 408960},
        {253, 172032},  {254, 41602},   {1039, 61440},  {1040, 57344},   {175, 24310},   {176, 11802},
        {177, 19655},   {178, 14207},   {179, 38940},   {174, 16118},    {180, 9433},    {181, 21764},
        {182, 27390},   {183, 12871},   {184, 8125},    {194, 23118},    {195, 10904},   {196, 18210},
        {197, 13466},   {198, 35722},   {193, 15230},   {199, 8817},     {200, 20402},   {201, 7650},
        {294, 24512},   {295, 11950},   {296, 19871},   {297, 14330},    {298, 39206},   {293, 16287},
        {299, 9512},    {300, 21948},   {301, 8204},    {205, 64388},    {206, 48921},   {207, 51230},
        {208, 71006},   {258, 1418240}, {119, 154542},  {171, 98304},    {164, 3236},    {163, 2066},
        {210, 41220},   {211, 18934},   {212, 37512},   {213, 39047},    {214, 36880},   {215, 52611},
        {216, 40366},   {217, 38105},   {218, 29874},   {219, 31260},    {220, 30447},   {221, 28918},
        {222, 33502},   {223, 32077},   {224, 29640},   {225, 31895},    {226, 44310},   {227, 26733},
        {310, 88213},   {312, 6942},    {313, 7316},    {314, 104877},   {315, 83519},   {139, 2957312},
        {128, 38013217}, {133, 14562},  {134, 11873},   {135, 8960},     {159, 49152},   {160, 1531904},
        {271, 409600},  {272, 164352},  {145, 1716224}, {146, 3412876},
        // carried, not installed
        {124, 12480},   {161, 9216},    {185, 22544},   {186, 19872},    {187, 5120},    {188, 7424},
    };
    return sizes;
}

const unsigned kRemainderId = 129;
const unsigned kCarried[] = {124, 161, 185, 186, 187, 188};

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    }
    return true;
}

// Pseudo-random text in the words of the sources: Chinese (as GB2312 or
// Big5), English, or UTF-8 dictionary lines. Skewed choices, as real
// text repeats its common words.
class TextSource {
public:
    TextSource(const Sources& s, std::uint64_t seed) : src_(s), random_(seed) {}

    std::size_t Skewed(std::size_t n) {
        double u = static_cast<double>(random_.Below(1u << 20)) / (1u << 20);
        return std::min(n - 1, static_cast<std::size_t>(n * u * u * u));
    }

    std::string ChineseSentence(const char* charset) {
        std::string utf8;
        int words = 3 + static_cast<int>(random_.Below(8));
        for (int i = 0; i < words; ++i) {
            const Word& w = src_.words[Skewed(src_.words.size())];
            utf8 += std::string(charset[0] == 'B' ? w.traditional : w.simplified);
            if (i + 1 < words && random_.Below(4) == 0) utf8 += "，";
        }
        utf8 += random_.Below(6) == 0 ? "？" : "。";
        return Encode(utf8, charset);
    }

    std::string EnglishSentence() {
        std::string s;
        int words = 5 + static_cast<int>(random_.Below(10));
        for (int i = 0; i < words; ++i) {
            const Word& w = src_.words[Skewed(src_.words.size())];
            std::string word = Split(w.english, ' ')[0];
            word.erase(std::remove(word.begin(), word.end(), ';'), word.end());
            if (i == 0 && !word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            s += (i ? " " : "") + word;
            if (random_.Below(3) == 0) s += i % 2 ? " the" : " and";
        }
        return s + ".";
    }

    std::string DictionaryLine() {
        const Word& w = src_.words[Skewed(src_.words.size())];
        const Word& v = src_.words[Skewed(src_.words.size())];
        return w.traditional + v.traditional + " " + w.simplified + v.simplified + " [" + w.pinyin + " " + v.pinyin +
               "] /" + w.english + " " + v.english + "/\n";
    }

    Random& random() { return random_; }

private:
    const Sources& src_;
    Random random_;
};

// Every GB2312 hanzi gets one reading, about 17 homophones a syllable, the
// common ones first in each set.
std::vector<std::vector<std::uint16_t>> Homophones(const Sources& src) {
    std::vector<std::vector<std::uint16_t>> sets(src.syllables.size());
    std::vector<std::uint16_t> hanzi = Gb2312Hanzi();
    for (std::size_t i = 0; i < hanzi.size(); ++i) sets[(i * 7919) % sets.size()].push_back(hanzi[i]);
    return sets;
}

// A word base in pinyin order, as the suite's word indexes hold it: for
// each first syllable the words that begin with it, 2 to 4 characters
// picked from the homophones of each syllable, with frequency and offset.
class WordBaseSource {
public:
    WordBaseSource(const Sources& src, std::uint64_t seed)
        : src_(src), sets_(Homophones(src)), pick_(src, seed), random_(seed ^ 0x5A5A) {}

    // The next entry as "pinyin" and "GB2312 word"; words under one first
    // syllable mostly begin with its few common characters.
    void Next(std::string* pinyin, std::string* gb) {
        if (++inFirst_ > perFirst_) {
            first_ = (first_ + 1) % src_.syllables.size();
            inFirst_ = 0;
            perFirst_ = 20 + random_.Below(400);
            second_ = 0;
        }
        second_ = (second_ + 1 + random_.Below(3)) % src_.syllables.size();
        std::vector<std::size_t> syllables = {first_, second_};
        for (int extra = static_cast<int>(random_.Below(6)); extra >= 4; --extra) {
            syllables.push_back(pick_.Skewed(src_.syllables.size()));
        }
        pinyin->clear();
        gb->clear();
        for (std::size_t k = 0; k < syllables.size(); ++k) {
            const auto& set = sets_[syllables[k]];
            if (k) *pinyin += '\'';
            *pinyin += src_.syllables[syllables[k]].pinyin;
            std::size_t choice = pick_.Skewed(k == 0 ? std::min<std::size_t>(3, set.size()) : set.size());
            *gb += CodeBytes(set[choice]);
        }
    }

    unsigned Frequency() { return static_cast<unsigned>(60000 >> pick_.Skewed(16)); }

private:
    const Sources& src_;
    std::vector<std::vector<std::uint16_t>> sets_;
    TextSource pick_;
    Random random_;
    std::size_t first_ = 0, second_ = 0;
    std::uint32_t inFirst_ = 0, perFirst_ = 0;
};

std::string DictionaryRecords(std::size_t bytes, std::uint64_t seed, const Sources& src) {
    WordBaseSource words(src, seed);
    std::string records, pinyin, gb;
    records.reserve(bytes + 64);
    std::uint32_t offset = 0;
    while (records.size() < bytes) {
        words.Next(&pinyin, &gb);
        records += static_cast<char>(pinyin.size());
        records += pinyin;
        records += static_cast<char>(gb.size());
        records += gb;
        unsigned freq = words.Frequency();
        records += static_cast<char>(freq & 0xFF);
        records += static_cast<char>(freq >> 8);
        // Offset of the next record, so the index can be walked both ways.
        offset += static_cast<std::uint32_t>(pinyin.size() + gb.size() + 8);
        for (int i = 0; i < 4; ++i) records += static_cast<char>((offset >> (8 * i)) & 0xFF);
    }
    records.resize(bytes);
    return records;
}

// Machine code, string tables, alignment gaps and resources in the
// proportions of a small Win32 program.
std::string ProgramBytes(std::size_t bytes, std::uint64_t seed, const Sources& src) {
    static const std::vector<std::vector<int>> kInstructions = {
        {0x55}, {0x8B, 0xEC}, {0x83, 0xEC, -1}, {0x8B, 0x45, -1}, {0x8B, 0x4D, -1}, {0x89, 0x45, -1},
        {0xE8, -1, -1, 0x00, 0x00}, {0x85, 0xC0}, {0x74, -1}, {0x75, -1}, {0x33, 0xC0}, {0x5D}, {0xC3},
        {0x6A, -1}, {0x50}, {0xFF, 0x15, -1, -1, 0x40, 0x00}, {0x8D, 0x45, -1}, {0x3B, 0xC1}, {0xC2, -1, 0x00},
        {0x56}, {0x57}, {0x5E}, {0x5F}, {0x8B, 0xF0}, {0x0F, 0x84, -1, -1, 0x00, 0x00}, {0xB8, -1, -1, 0x00, 0x00},
    };
    Random r(seed);
    TextSource text(src, seed);
    std::string out = std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xFF\xFF\0\0", 16);
    out += "This program cannot be run in DOS mode.\r\r\n$";
    while (out.size() < bytes) {
        std::uint32_t kind = r.Below(100);
        std::string piece;
        if (kind < 55) {
            for (int n = 0; n < 200; ++n) {
                for (int b : kInstructions[text.Skewed(kInstructions.size())]) {
                    piece += static_cast<char>(b < 0 ? static_cast<int>(r.Below(64)) * 4 : b);
                }
            }
        } else if (kind < 68) {
            for (int n = 0; n < 12; ++n) piece += text.EnglishSentence() + std::string(1, '\0');
        } else if (kind < 76) {
            // Resource strings and dialog texts are UTF-16.
            for (int n = 0; n < 8; ++n) {
                for (char c : text.EnglishSentence()) {
                    piece += c;
                    piece += '\0';
                }
                piece.append(2, '\0');
            }
        } else if (kind < 82) {
            // A block of base relocations: page, size, then 12-bit offsets.
            std::uint32_t page = r.Below(4096) * 4096, offset = 0;
            for (int i = 0; i < 4; ++i) piece += static_cast<char>((page >> (8 * i)) & 0xFF);
            piece += std::string("\x88\x00\x00\x00", 4);
            for (int n = 0; n < 64; ++n) {
                offset = std::min<std::uint32_t>(offset + 4 + r.Below(60), 0xFFF);
                unsigned entry = 0x3000 | offset;
                piece += static_cast<char>(entry & 0xFF);
                piece += static_cast<char>(entry >> 8);
            }
        } else if (kind < 88) {
            piece.assign(64 + r.Below(900), '\0');
        } else {
            for (int n = 0; n < 48; ++n) {
                std::uint8_t v = static_cast<std::uint8_t>(r.Below(256));
                piece.append(8 + r.Below(24), static_cast<char>(v));
            }
        }
        out += piece;
    }
    out.resize(bytes);
    return out;
}

std::string RandomBytes(std::size_t bytes, Random& r) {
    std::string out;
    out.reserve(bytes + 8);
    while (out.size() < bytes) {
        std::uint64_t v = r.Next();
        out.append(reinterpret_cast<const char*>(&v), 8);
    }
    out.resize(bytes);
    return out;
}

void PutBe32(std::string* s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) *s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PNG grown by one private ancillary chunk of compressed-looking bytes
// before IEND; readers skip it.
std::string GrowPng(const std::string& png, std::size_t bytes, Random& r) {
    const std::size_t iend = png.size() - 12, overhead = 12;
    if (bytes < png.size() + overhead) throw std::runtime_error("PNG sample larger than its full size");
    std::string data = RandomBytes(bytes - png.size() - overhead, r);
    std::string chunk;
    PutBe32(&chunk, static_cast<std::uint32_t>(data.size()));
    std::string body = "tpAd" + data;
    chunk += body;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    PutBe32(&chunk, crc ^ 0xFFFFFFFFu);
    return png.substr(0, iend) + chunk + png.substr(iend);
}

// A JPEG grown by comment segments after its JFIF header.
std::string GrowJpeg(const std::string& jpeg, std::size_t bytes, Random& r) {
    const std::size_t afterApp0 = 2 + 2 + 16;
    std::string segments;
    std::size_t need = bytes - jpeg.size();
    while (need > 0) {
        if (need < 4) throw std::runtime_error("JPEG full size cannot be reached by whole segments");
        std::size_t payload = std::min<std::size_t>(need - 4, 65533);
        if (need - 4 - payload > 0 && need - 4 - payload < 4) payload -= 4;
        segments += '\xFF';
        segments += '\xFE';
        segments += static_cast<char>((payload + 2) >> 8);
        segments += static_cast<char>((payload + 2) & 0xFF);
        segments += RandomBytes(payload, r);
        need -= payload + 4;
    }
    return jpeg.substr(0, afterApp0) + segments + jpeg.substr(afterApp0);
}

// Fills `bytes` with whole text lines from `line`, padding the last with blanks.
std::string TextLines(std::size_t bytes, const std::function<std::string()>& line) {
    std::string out;
    while (true) {
        std::string next = line() + "\r\n";
        if (out.size() + next.size() > bytes) break;
        out += next;
    }
    if (out.size() < bytes) {
        std::size_t gap = bytes - out.size();
        out += gap >= 2 ? std::string(gap - 2, ' ') + "\r\n" : std::string(gap, ' ');
    }
    return out;
}

}  // namespace

unsigned long long FullSizeOf(unsigned id) {
    if (id == kRemainderId) {
        unsigned long long known = 0;
        for (const auto& e : Sizes()) {
            if (std::find(std::begin(kCarried), std::end(kCarried), e.first) == std::end(kCarried)) known += e.second;
        }
        return kFullSizeInstalledBytes - known;
    }
    auto it = Sizes().find(id);
    if (it == Sizes().end()) throw std::runtime_error("no full size for resource " + std::to_string(id));
    return it->second;
}

std::string FullSizeFile(unsigned id, const std::string& name, const Sources& sources,
                         const std::function<std::string(const std::string&)>& sample,
                         const std::string& atlas) {
    const std::size_t size = static_cast<std::size_t>(FullSizeOf(id));
    const std::uint64_t seed = SeedOf(name) ^ id;
    Random r(seed);
    TextSource text(sources, seed);
    bool english = name.find("_en") != std::string::npos;
    bool big5 = name.find("_b5") != std::string::npos;

    if (name == "ChnBmp.bin") {
        if (atlas.size() != size) throw std::runtime_error("the full-size payload needs the glyph atlas (--atlas)");
        return atlas;
    }
    if (EndsWithNoCase(name, ".exe") || EndsWithNoCase(name, ".dll")) return ProgramBytes(size, seed, sources);
    if (EndsWithNoCase(name, ".chm")) {
        // LZX-compressed content sections between the uncompressed parts
        // of a compiled help file: directory chunks, topic and URL tables,
        // the full-text index.
        std::string out = "ITSF";
        while (out.size() < size) {
            out += RandomBytes(3000 + r.Below(4000), r);
            out += "PMGL";
            for (int i = 0; i < 24; ++i) {
                std::uint32_t topic = r.Below(400);
                out += "/html/topic" + std::to_string(topic) + ".htm";
                out += std::string(1, '\0') + static_cast<char>(topic & 0xFF) + static_cast<char>(topic >> 8);
                out += text.EnglishSentence() + std::string(1, '\0');
            }
        }
        out.resize(size);
        return out;
    }
    std::string base = sample(name);
    if ((name == "chipadui.ini" || name == "chipadui_en.ini") && base.size() > size) {
        // Fewer interface strings; [Config] must stay last, whole.
        std::size_t config = base.rfind("\r\n[Config]");
        std::string strings = base.substr(0, config), tail = base.substr(config);
        while (strings.size() + tail.size() > size) {
            std::size_t lastLine = strings.rfind("\r\n", strings.size() - 3);
            if (lastLine == std::string::npos) break;
            strings.resize(lastLine + 2);
        }
        base = strings + tail;
    }
    if (base.size() > size) {
        // The few sample files larger than the real ones keep their head.
        base.resize(size);
        return base;
    }
    std::size_t grow = size - base.size();
    if (EndsWithNoCase(name, ".png")) return GrowPng(base, size, r);
    if (EndsWithNoCase(name, ".jpg")) return GrowJpeg(base, size, r);
    if (EndsWithNoCase(name, ".bmp")) {
        if (grow != 0) throw std::runtime_error(name + ": full size is not its picture's size");
        return base;
    }
    if (EndsWithNoCase(name, ".htm")) {
        // More paragraphs before the end of the body, so the page stays whole.
        std::size_t at = base.rfind("<p><a href=");
        if (at == std::string::npos) throw std::runtime_error(name + ": page without its closing link");
        std::string extra = TextLines(grow, [&] {
            std::string p = english ? text.EnglishSentence() : text.ChineseSentence(big5 ? "BIG5" : "GB2312");
            return "<p>" + p + "</p>";
        });
        return base.substr(0, at) + extra + base.substr(at);
    }
    if (name == "chipadui.ini" || name == "chipadui_en.ini") {
        // More interface strings ahead of [Config], which must stay last.
        std::size_t at = base.rfind("\r\n[Config]");
        int n = 0;
        std::string extra = TextLines(grow, [&] {
            std::string value = english ? text.EnglishSentence() : text.ChineseSentence("GB2312");
            return "Msg" + std::to_string(1000 + n++) + "=" + value;
        });
        return base.substr(0, at) + extra + base.substr(at);
    }
    if (name == "License_cn.txt") {
        return base + TextLines(grow, [&] { return std::string(Encode("本协议条款的补充说明。", "GB2312")); });
    }
    if (EndsWithNoCase(name, ".u8")) {
        return base + TextLines(grow, [&] {
            std::string l = text.DictionaryLine();
            return l.substr(0, l.size() - 1);
        });
    }
    if (EndsWithNoCase(name, ".txt") || EndsWithNoCase(name, ".map") || EndsWithNoCase(name, ".tab") ||
        (EndsWithNoCase(name, ".igb") && name != "CiZuFlat.igb")) {
        return base + TextLines(grow, [&] {
            return english || EndsWithNoCase(name, ".map") ? text.EnglishSentence() : text.ChineseSentence("GB2312");
        });
    }
    if (name == "CiZuFlat.igb") {
        WordBaseSource words(sources, seed);
        return base + TextLines(grow, [&] {
            std::string pinyin, gb;
            words.Next(&pinyin, &gb);
            std::replace(pinyin.begin(), pinyin.end(), '\'', ' ');
            return gb + "\t" + pinyin + "\t" + std::to_string(words.Frequency());
        });
    }
    // Dictionaries, indexes and tables: their sample records, then more.
    return base + DictionaryRecords(grow, seed, sources);
}

}  // namespace tolvo_sample
