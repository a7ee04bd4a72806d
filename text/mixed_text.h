// Measuring and drawing of mixed ASCII / GB2312 byte strings.
#ifndef TOLVO_MIXED_TEXT_H
#define TOLVO_MIXED_TEXT_H

#include <windows.h>

struct TextExtent {
    int width;
    int height;   // always 16
};

// One character of a mixed string. A byte with bit 7 set leads a
// double-byte character whatever follows it, even the terminating NUL.
struct MixedChar {
    int isDoubleByte;
    unsigned short code;   // lead x 256 + trail, or the single byte
    int length;            // bytes consumed: 1 or 2
};

// The character that starts at `position` of `text` (position < its length).
MixedChar ReadMixedChar(const char* text, int position);

TextExtent MeasureMixedText(HDC dc, const char* text);
TextExtent DrawMixedText(HDC dc, int x, int y, const char* text, int highlight);
void DrawSampleText(HDC dc, int x, int y, const char* text, int length);

#endif
