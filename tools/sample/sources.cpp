#include "sample/sources.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sample/text_util.h"

namespace tolvo_sample {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be opened");
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& path, std::size_t columns) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : ReadSourceLines(path)) {
        std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() != columns) {
            throw std::runtime_error(path + ": \"" + line + "\" needs " + std::to_string(columns) + " tab-separated fields");
        }
        rows.push_back(fields);
    }
    return rows;
}

int LanguageOf(const std::string& tag, const std::string& path) {
    if (tag == "zh") return 0;
    if (tag == "tw") return 1;
    if (tag == "en") return 2;
    throw std::runtime_error(path + ": unknown language \"" + tag + "\"");
}

}  // namespace

Sources LoadSources(const std::string& folder) {
    Sources s;
    for (const auto& f : ReadTable(folder + "/words.tsv", 4)) s.words.push_back(Word{f[0], f[1], f[2], f[3]});
    for (const auto& f : ReadTable(folder + "/ui_strings.tsv", 3)) s.ui.push_back(UiString{f[0], f[1], f[2]});
    for (const auto& f : ReadTable(folder + "/tips.tsv", 2)) s.tips.emplace_back(f[0], f[1]);
    for (const std::string& line : ReadSourceLines(folder + "/syllables.txt")) {
        std::vector<std::string> f = Split(line, ' ');
        if (f.size() != 2) throw std::runtime_error("syllables.txt: \"" + line + "\" is not \"pinyin characters\"");
        s.syllables.push_back(Syllable{f[0], f[1]});
    }
    s.lessons = ReadSourceLines(folder + "/lessons.txt");
    for (const std::string& line : ReadSourceLines(folder + "/radicals.txt")) {
        std::vector<std::string> f = Split(line, ' ');
        if (f.size() != 2) throw std::runtime_error("radicals.txt: \"" + line + "\" is not \"radical name\"");
        s.radicals.emplace_back(f[0], f[1]);
    }
    std::vector<std::string> frequent = ReadSourceLines(folder + "/frequent.txt");
    for (const std::string& line : frequent) s.frequentChars += line;

    std::string help = folder + "/help.txt";
    for (const std::string& line : ReadSourceLines(help)) {
        if (line.rfind("@ ", 0) == 0) {
            s.topics.push_back(Topic{});
            s.topics.back().base = line.substr(2);
            continue;
        }
        if (s.topics.empty() || line.size() < 4 || (line[2] != ':' && line[2] != '>') || line[3] != ' ') {
            throw std::runtime_error(help + ": \"" + line + "\" is not a topic line");
        }
        int lang = LanguageOf(line.substr(0, 2), help);
        std::string text = line.substr(4);
        if (line[2] == ':') {
            s.topics.back().title[lang] = text;
        } else {
            s.topics.back().paragraphs[lang].push_back(text);
        }
    }
    s.licenseCn = ReadAll(folder + "/License_cn.txt");
    s.licenseEn = ReadAll(folder + "/License_en.txt");
    return s;
}

}  // namespace tolvo_sample
