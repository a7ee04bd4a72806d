// The glyph atlas: 7,552 cells of 16 x 16 pixels on four 512 x 944 sheets,
// one bit per pixel, 0 = ink, top row first, bit 7 leftmost. Built from
// GNU Unifont's .hex glyphs.
#ifndef TOLVO_ATLAS_H
#define TOLVO_ATLAS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace tolvo_atlas {

const int kCellPixels = 16;
const int kSheetColumns = 32;
const int kSheetRows = 59;
const int kSheetCount = 4;
const int kCellCount = kSheetColumns * kSheetRows * kSheetCount;  // 7,552
const std::size_t kRowBytes = 64;
const std::size_t kSheetBytes = kRowBytes * kSheetRows * kCellPixels;  // 60,416
const std::size_t kAtlasBytes = kSheetBytes * kSheetCount;             // 241,664

// Cells outside the two GB2312 ranges.
const int kCellRongGlyph = 7456;  // code-page-936 0xE946
const int kCellThinBar = 7457;    // the 2-pixel bar drawn for 0xA9A4
const std::uint16_t kCodeRong = 0xE946;

// One Unifont glyph: 8 or 16 pixels wide, 16 rows; bit set = ink, bit 15
// of a row (or bit 7 of an 8-wide row) is the leftmost pixel.
struct HexGlyph {
    int width = 0;
    std::array<std::uint16_t, 16> rows{};
};
using GlyphMap = std::map<std::uint32_t, HexGlyph>;

// A cell in atlas form: 16 rows of 16 pixels, bit 15 leftmost, bit set = ink.
using Cell = std::array<std::uint16_t, 16>;

// Reads "XXXX:hex" lines. Lines of other glyph widths are skipped.
bool ParseUnifontHex(std::istream& in, GlyphMap* glyphs, std::string* error);

// Half-width glyphs are centred in their cell, except the box-drawing
// block, which is stretched to the full width so lines join their
// neighbours as they do in full-width Chinese text.
Cell PlaceInCell(std::uint32_t codePoint, const HexGlyph& glyph);

// The 2-pixel bar over the full cell width, pixel rows 9 and 10.
Cell ThinBarCell();

// Glyph index of a GB2312 code in a row the atlas holds, or -1.
int GlyphIndexOf(std::uint16_t code);

// Byte offset of pixel row `y` (0..15) of cell `index` in the atlas.
std::size_t CellRowOffset(int index, int y);

void PutCell(std::vector<std::uint8_t>* atlas, int index, const Cell& cell);
Cell GetCell(const std::vector<std::uint8_t>& atlas, int index);

// Unicode code point of a two-byte code in the given iconv charset, or 0.
std::uint32_t DecodeCode(const char* charset, std::uint16_t code);

// Builds the whole atlas. Fails, naming the code, when Unifont lacks a
// glyph that a GB2312 character needs.
bool BuildAtlas(const GlyphMap& glyphs, std::vector<std::uint8_t>* atlas, std::string* error);

}  // namespace tolvo_atlas

#endif
