// File names compared as the file system compares them: byte for byte,
// with only the ASCII letters folded. The suite's names are ASCII, and a
// linguistic compare (lstrcmpiA, CompareString) is no file-name compare:
// it takes "ß" for "ss" and ignores a soft hyphen (0xAD), so a name the
// drive keeps apart from one of the suite's would pass for it.
#ifndef TOLVO_FILE_NAMES_H
#define TOLVO_FILE_NAMES_H

#include <cstddef>

// 'A' to 'Z' as 'a' to 'z'; every other byte, a lead or trail byte of a
// double-byte character included, as it is.
inline unsigned char FoldFileNameByte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` name the same file: the same bytes, ASCII letters in
// either case.
bool SameFileName(const char* a, const char* b);

// Whether the first `length` bytes of `a` and `b` are alike in the same
// way (a string shorter than `length` must end where the other does).
bool SameFileNamePrefix(const char* a, const char* b, size_t length);

// Where `name` (`length` bytes) first occurs in `text` (`size` bytes, any
// bytes), compared alike; nullptr when it does not, or `length` is 0.
const char* FindFileName(const char* text, size_t size, const char* name, size_t length);

#endif
