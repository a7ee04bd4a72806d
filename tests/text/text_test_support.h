// Pixel helpers of the text tests: 32-bit DIB sections in memory device
// contexts, and the expected bits of atlas cells read from resource 110 of
// the test program itself.
#ifndef TOLVO_TEXT_TEST_SUPPORT_H
#define TOLVO_TEXT_TEST_SUPPORT_H

#include <windows.h>
#include <string>
#include <vector>

#include "text/glyph_atlas.h"

namespace text_testing {

// A top-down 32-bit DIB section selected into its own memory DC. The DC has
// the defaults of a fresh context (black text, white background, opaque,
// the stock font).
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Pixel(int x, int y) const;
    void SetPixelColour(int x, int y, COLORREF colour);
    void Fill(COLORREF colour);
    // A different colour in every pixel, so that any change shows.
    void FillPattern();
    void CopyFrom(const Canvas& other);

private:
    int width_;
    int height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    DWORD* bits_;
};

// Empty when the two canvases agree inside `area`; else names the first
// differing pixel with both colours.
std::string FirstDifference(const Canvas& actual, const Canvas& expected, RECT area);
// Empty when every pixel inside `area` has `colour`.
std::string FirstPixelNotOf(const Canvas& canvas, RECT area, COLORREF colour);

// The inflated bytes of resource 110 of the test program.
const std::string& AtlasImage();
// True when pixel (px, py) of the cell at `location` is ink (a 0 bit).
bool CellInk(GlyphLocation location, int px, int py);

// What a cell copied with `rop` (SRCAND or SRCPAINT) from a monochrome sheet
// makes of `before`, with the target context's text and background colours.
COLORREF CombineCellPixel(COLORREF before, bool ink, COLORREF text, COLORREF background,
                          DWORD rop);
// Expects the 16 x 16 cell at `location` combined into `after` at (x, y)
// over what `before` held there. Empty when it matches.
std::string CheckCell(const Canvas& after, const Canvas& before, int x, int y,
                      GlyphLocation location, COLORREF text, COLORREF background, DWORD rop);

RECT Rect(int left, int top, int right, int bottom);
std::string RectText(const RECT& r);

}  // namespace text_testing

#endif
