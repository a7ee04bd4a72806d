#include "install/file_names.h"

bool SameFileNamePrefix(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = FoldFileNameByte(static_cast<unsigned char>(a[i]));
        unsigned char y = FoldFileNameByte(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
    return true;
}

bool SameFileName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = FoldFileNameByte(static_cast<unsigned char>(*a));
        if (x != FoldFileNameByte(static_cast<unsigned char>(*b))) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
}

const char* FindFileName(const char* text, size_t size, const char* name, size_t length)
{
    for (size_t at = 0; length > 0 && at + length <= size; ++at) {
        size_t i = 0;
        while (i < length && FoldFileNameByte(static_cast<unsigned char>(text[at + i])) ==
                                 FoldFileNameByte(static_cast<unsigned char>(name[i]))) {
            ++i;
        }
        if (i == length) {
            return text + at;
        }
    }
    return nullptr;
}
