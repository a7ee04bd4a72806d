#include "text/mixed_text.h"

TextExtent MeasureMixedText(HDC, const char*)
{
    return TextExtent{0, 16};
}

TextExtent DrawMixedText(HDC, int, int, const char*, int)
{
    return TextExtent{0, 16};
}

void DrawSampleText(HDC, int, int, const char*, int)
{
}
