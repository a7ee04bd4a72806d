// Mixed ASCII / GB2312 strings: single bytes through the context's font, one
// byte at a time; double-byte characters as 16 x 16 cells of the atlas.
#include "text/mixed_text.h"

#include <cstring>

#include "shell/installer_state.h"
#include "text/glyph_atlas.h"

namespace {

const int kCellSize = 16;
const int kSampleUnits = 600;

// The one conversion buffer of the display-test sample (single GUI thread).
WCHAR sampleWide[kSampleUnits];

// Width of one single-byte character; a failed query counts as 0 pixels, so
// that drawing advances exactly as far as measuring does.
int SingleByteWidth(HDC dc, const char* byte)
{
    SIZE size;
    return GetTextExtentPointA(dc, byte, 1, &size) ? size.cx : 0;
}

}  // namespace

MixedChar ReadMixedChar(const char* text, int position)
{
    unsigned char lead = static_cast<unsigned char>(text[position]);
    MixedChar ch;
    if (lead & 0x80) {
        unsigned char trail = static_cast<unsigned char>(text[position + 1]);
        ch.isDoubleByte = 1;
        ch.code = static_cast<unsigned short>(lead << 8 | trail);
        ch.length = 2;
    } else {
        ch.isDoubleByte = 0;
        ch.code = lead;
        ch.length = 1;
    }
    return ch;
}

TextExtent MeasureMixedText(HDC dc, const char* text)
{
    int n = static_cast<int>(strlen(text));
    int width = 0;
    for (int position = 0; position < n;) {
        MixedChar ch = ReadMixedChar(text, position);
        width += ch.isDoubleByte ? kCellSize : SingleByteWidth(dc, text + position);
        position += ch.length;
    }
    return TextExtent{width, kCellSize};
}

TextExtent DrawMixedText(HDC dc, int x, int y, const char* text, int highlight)
{
    int previousMode = SetBkMode(dc, TRANSPARENT);
    int n = static_cast<int>(strlen(text));
    int penX = x;
    int total = 0;
    for (int position = 0; position < n;) {
        MixedChar ch = ReadMixedChar(text, position);
        int w;
        if (ch.isDoubleByte) {
            w = kCellSize;
            GlyphLocation cell = LocateGlyph(ch.code);
            BitBlt(dc, penX, y, kCellSize, kCellSize, installer.atlas.sheetDc[cell.sheet],
                   cell.x, cell.y, highlight ? SRCPAINT : SRCAND);
        } else {
            w = SingleByteWidth(dc, text + position);
            // Letters sit one pixel lower than the cells to line up with the glyphs.
            TextOutA(dc, penX, y + 1, text + position, 1);
        }
        total += w;
        penX += w;
        position += ch.length;
    }
    SetBkMode(dc, previousMode);
    return TextExtent{total, kCellSize};
}

void DrawSampleText(HDC dc, int x, int y, const char* text, int length)
{
    if (installer.isNtPlatform) {
        // The font's GB2312 character set tells the platform how to read the bytes.
        TextOutA(dc, x, y, text, length);
        return;
    }
    // Fails (0 units) without code page 936 or past 600 units: a blank sample
    // is then the answer of the display test.
    int units = MultiByteToWideChar(936, 0, text, length, sampleWide, kSampleUnits);
    TextOutW(dc, x, y, sampleWide, units);
}
