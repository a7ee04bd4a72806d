// Text helpers of the sample-suite generator: the UTF-8 sources become
// GB2312, Big5 or ASCII files with CR LF line ends.
#ifndef TOLVO_SAMPLE_TEXT_UTIL_H
#define TOLVO_SAMPLE_TEXT_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace tolvo_sample {

// Converts UTF-8 text to `charset` (an iconv name). Throws, naming the
// text, when a character has no code in that charset.
std::string Encode(const std::string& utf8, const char* charset);

// "\n" line ends become "\r\n".
std::string ToCrLf(const std::string& text);

// Lines of a UTF-8 source file, without their line ends, skipping empty
// lines and lines that start with '#'.
std::vector<std::string> ReadSourceLines(const std::string& path);

std::vector<std::string> Split(const std::string& line, char separator);

// Deterministic pseudo-random numbers (splitmix64), seeded per file.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    // 0 .. bound - 1
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }
private:
    std::uint64_t state_;
};

std::uint64_t SeedOf(const std::string& name);

// Every GB2312 hanzi code, rows 0xB0-0xF7, in code order.
std::vector<std::uint16_t> Gb2312Hanzi();

// Two code bytes as a string.
std::string CodeBytes(std::uint16_t code);

}  // namespace tolvo_sample

#endif
