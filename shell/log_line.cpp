// The install log's line format: pure, touching no file and no system state.
#include "shell/log_line.h"

#include <cstdio>
#include <cstring>

size_t FormatLogLine(const SYSTEMTIME& time, char drive, DWORD process, const wchar_t* text, char* out,
                     size_t capacity)
{
    char head[64];
    int headLength = snprintf(head, sizeof(head), "%04u-%02u-%02u %02u:%02u:%02u.%03u %c: [%lu] ",
                              time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                              time.wMilliseconds, drive != 0 ? drive : '-', static_cast<unsigned long>(process));
    if (headLength < 0 || static_cast<size_t>(headLength) + 1 > capacity) {
        return 0;   // the head without its blank, and CR LF
    }
    memcpy(out, head, headLength);
    size_t length = static_cast<size_t>(headLength);
    // The text's room before CR LF; without text the head's blank goes.
    size_t room = capacity >= length + 2 ? capacity - length - 2 : 0;
    // The characters whose UTF-8 fits; a surrogate pair stays whole.
    size_t chars = 0;
    size_t bytes = 0;
    while (text[chars] != L'\0') {
        wchar_t c = text[chars];
        bool pair = c >= 0xD800 && c < 0xDC00 && text[chars + 1] >= 0xDC00 && text[chars + 1] < 0xE000;
        size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (bytes + size > room) {
            break;
        }
        bytes += size;
        chars += pair ? 2 : 1;
    }
    size_t textLength = 0;
    if (chars > 0) {
        textLength = static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars),
                                                             out + length, static_cast<int>(bytes), nullptr, nullptr));
    }
    for (size_t i = 0; i < textLength; ++i) {
        unsigned char byte = static_cast<unsigned char>(out[length + i]);
        if (byte < 0x20 || byte == 0x7F) {
            out[length + i] = ' ';
        }
    }
    length += textLength;
    while (out[length - 1] == ' ') {
        --length;
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}
