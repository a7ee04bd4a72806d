// Atlas building: GB2312 rows 0xA1-0xA7 and 0xB0-0xF7 in order, the box
// drawing of row 0xA9 in the cells of row 0xA6, and two extra cells.
#include "atlas/atlas.h"

#include <iconv.h>

#include <cstdio>
#include <sstream>

namespace tolvo_atlas {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBoxDrawing(std::uint32_t codePoint) {
    return codePoint >= 0x2500 && codePoint <= 0x257F;
}

// Row 0xA6's cells that carry row 0xA9's box drawing: trail bytes
// 0xA4-0xA9 and 0xB0-0xEF; the rest of the row stays blank.
bool CarriesBoxDrawing(unsigned trail) {
    return (trail >= 0xA4 && trail <= 0xA9) || (trail >= 0xB0 && trail <= 0xEF);
}

std::string CodeText(std::uint16_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

}  // namespace

bool ParseUnifontHex(std::istream& in, GlyphMap* glyphs, std::string* error) {
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || colon > 8) {
            *error = "line " + std::to_string(lineNumber) + ": not a \"code:glyph\" line";
            return false;
        }
        std::uint32_t codePoint = 0;
        for (std::size_t i = 0; i < colon; ++i) {
            int v = HexValue(line[i]);
            if (v < 0) {
                *error = "line " + std::to_string(lineNumber) + ": bad code point";
                return false;
            }
            codePoint = codePoint * 16 + static_cast<std::uint32_t>(v);
        }
        std::string bits = line.substr(colon + 1);
        if (bits.size() != 32 && bits.size() != 64) continue;
        HexGlyph glyph;
        glyph.width = bits.size() == 32 ? 8 : 16;
        std::size_t digitsPerRow = bits.size() / 16;
        for (int row = 0; row < 16; ++row) {
            std::uint16_t value = 0;
            for (std::size_t d = 0; d < digitsPerRow; ++d) {
                int v = HexValue(bits[row * digitsPerRow + d]);
                if (v < 0) {
                    *error = "line " + std::to_string(lineNumber) + ": bad glyph digits";
                    return false;
                }
                value = static_cast<std::uint16_t>(value * 16 + v);
            }
            glyph.rows[row] = value;
        }
        (*glyphs)[codePoint] = glyph;
    }
    return true;
}

Cell PlaceInCell(std::uint32_t codePoint, const HexGlyph& glyph) {
    Cell cell{};
    for (int y = 0; y < 16; ++y) {
        std::uint16_t row = glyph.rows[y];
        if (glyph.width == 16) {
            cell[y] = row;
        } else if (IsBoxDrawing(codePoint)) {
            std::uint16_t wide = 0;
            for (int x = 0; x < 8; ++x) {
                if (row & (0x80 >> x)) wide |= static_cast<std::uint16_t>(0xC000 >> (2 * x));
            }
            cell[y] = wide;
        } else {
            cell[y] = static_cast<std::uint16_t>((row & 0xFF) << 4);
        }
    }
    return cell;
}

Cell ThinBarCell() {
    Cell cell{};
    cell[9] = 0xFFFF;
    cell[10] = 0xFFFF;
    return cell;
}

int GlyphIndexOf(std::uint16_t code) {
    unsigned lead = code >> 8, trail = code & 0xFF;
    if (trail < 0xA1 || trail > 0xFE) return -1;
    if (lead >= 0xA1 && lead <= 0xA7) return 94 * (lead - 0xA1) + (trail - 0xA1);
    if (lead >= 0xB0 && lead <= 0xF7) return 94 * (lead - 0xB0) + (trail - 0xA1) + 658;
    return -1;
}

std::size_t CellRowOffset(int index, int y) {
    int gridRow = index / kSheetColumns;
    int sheet = gridRow / kSheetRows;
    int rowInSheet = gridRow % kSheetRows;
    int column = index % kSheetColumns;
    return static_cast<std::size_t>(sheet) * kSheetBytes +
           static_cast<std::size_t>(rowInSheet * kCellPixels + y) * kRowBytes +
           static_cast<std::size_t>(column) * 2;
}

void PutCell(std::vector<std::uint8_t>* atlas, int index, const Cell& cell) {
    for (int y = 0; y < 16; ++y) {
        std::size_t at = CellRowOffset(index, y);
        // Stored bits are 1 for background.
        (*atlas)[at] = static_cast<std::uint8_t>(~(cell[y] >> 8));
        (*atlas)[at + 1] = static_cast<std::uint8_t>(~cell[y]);
    }
}

Cell GetCell(const std::vector<std::uint8_t>& atlas, int index) {
    Cell cell{};
    for (int y = 0; y < 16; ++y) {
        std::size_t at = CellRowOffset(index, y);
        cell[y] = static_cast<std::uint16_t>(~((atlas[at] << 8) | atlas[at + 1]));
    }
    return cell;
}

std::uint32_t DecodeCode(const char* charset, std::uint16_t code) {
    iconv_t cd = iconv_open("UTF-32BE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 2, outLeft = sizeof out;
    std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || outLeft != 4) return 0;
    return (std::uint32_t(out[0]) << 24) | (std::uint32_t(out[1]) << 16) |
           (std::uint32_t(out[2]) << 8) | out[3];
}

bool BuildAtlas(const GlyphMap& glyphs, std::vector<std::uint8_t>* atlas, std::string* error) {
    atlas->assign(kAtlasBytes, 0xFF);
    auto placeCode = [&](int index, const char* charset, std::uint16_t code) {
        std::uint32_t codePoint = DecodeCode(charset, code);
        if (codePoint == 0) return true;  // unassigned: the cell stays blank
        auto it = glyphs.find(codePoint);
        if (it == glyphs.end()) {
            std::ostringstream m;
            m << "no Unifont glyph for " << CodeText(code) << " (U+" << std::hex
              << std::uppercase << codePoint << ")";
            *error = m.str();
            return false;
        }
        PutCell(atlas, index, PlaceInCell(codePoint, it->second));
        return true;
    };
    const unsigned leads[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    for (unsigned lead : leads) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            std::uint16_t code = static_cast<std::uint16_t>((lead << 8) | trail);
            if (lead == 0xA6) {
                if (!CarriesBoxDrawing(trail)) continue;
                code = static_cast<std::uint16_t>((0xA9 << 8) | trail);
            }
            if (!placeCode(GlyphIndexOf(static_cast<std::uint16_t>((lead << 8) | trail)),
                           "GB2312", code)) {
                return false;
            }
        }
    }
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            std::uint16_t code = static_cast<std::uint16_t>((lead << 8) | trail);
            if (!placeCode(GlyphIndexOf(code), "GB2312", code)) return false;
        }
    }
    if (DecodeCode("GBK", kCodeRong) == 0) {
        *error = "the host's iconv cannot decode code page 936 (GBK)";
        return false;
    }
    if (!placeCode(kCellRongGlyph, "GBK", kCodeRong)) return false;
    PutCell(atlas, kCellThinBar, ThinBarCell());
    if (DecodeCode("GB2312", 0xB0A1) != 0x554A) {
        *error = "the host's iconv does not decode GB2312";
        return false;
    }
    return true;
}

}  // namespace tolvo_atlas
