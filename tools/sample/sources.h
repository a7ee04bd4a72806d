// The UTF-8 sources of the sample suite, read from tools/sample/text.
#ifndef TOLVO_SAMPLE_SOURCES_H
#define TOLVO_SAMPLE_SOURCES_H

#include <string>
#include <utility>
#include <vector>

namespace tolvo_sample {

struct Word {
    std::string simplified, traditional, pinyin, english;
};

struct UiString {
    std::string key, zh, en;
};

struct Syllable {
    std::string pinyin, chars;
};

// A help page or text document: title and paragraphs in Simplified
// Chinese [0], Traditional Chinese [1] and English [2]; any may be empty.
struct Topic {
    std::string base;
    std::string title[3];
    std::vector<std::string> paragraphs[3];
};

struct Sources {
    std::vector<Word> words;
    std::vector<UiString> ui;
    std::vector<Syllable> syllables;
    std::vector<Topic> topics;
    std::vector<std::pair<std::string, std::string>> tips;  // Chinese, English
    std::vector<std::string> lessons;
    std::vector<std::pair<std::string, std::string>> radicals;  // radical, its name
    std::string frequentChars;
    std::string licenseCn, licenseEn;  // with "\n" line ends
};

Sources LoadSources(const std::string& folder);

}  // namespace tolvo_sample

#endif
