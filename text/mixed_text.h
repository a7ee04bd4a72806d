// Measuring and drawing of mixed ASCII / GB2312 byte strings.
#ifndef TOLVO_MIXED_TEXT_H
#define TOLVO_MIXED_TEXT_H

#include <windows.h>

struct TextExtent {
    int width;
    int height;   // always 16
};

TextExtent MeasureMixedText(HDC dc, const char* text);
TextExtent DrawMixedText(HDC dc, int x, int y, const char* text, int highlight);
void DrawSampleText(HDC dc, int x, int y, const char* text, int length);

#endif
