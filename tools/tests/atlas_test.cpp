// The built glyph atlas (ChnBmp.bin) against GNU Unifont itself: the cells
// of the edge-case codes hold those characters' Unifont glyphs, the row of
// 0xA6 holds the box drawing of row 0xA9, and the cells without a glyph
// are blank. Cells are read here with their own arithmetic: sheet k starts
// at k x 60,416 bytes, rows of 64 bytes, 0 bits are ink.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/test_support.h"

namespace {

using Rows = std::array<std::uint16_t, 16>;  // bit 15 leftmost, set = ink

struct Unifont {
    std::map<std::uint32_t, std::string> hex;

    static const Unifont& Get() {
        static Unifont font = Load();
        return font;
    }

    static Unifont Load() {
        Unifont f;
        std::ifstream in(host_test::RequiredPath("TOLVO_UNIFONT_HEX"));
        std::string line;
        while (std::getline(in, line)) {
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            f.hex[static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = line.substr(colon + 1);
        }
        return f;
    }

    // The glyph as it must sit in a 16 x 16 cell: full-width glyphs as they
    // are; half-width ones centred, box drawing stretched to join its
    // neighbours.
    Rows Cell(std::uint32_t codePoint) const {
        Rows rows{};
        auto it = hex.find(codePoint);
        if (it == hex.end()) {
            ADD_FAILURE() << "Unifont has no glyph U+" << std::hex << codePoint;
            return rows;
        }
        const std::string& h = it->second;
        bool wide = h.size() == 64;
        bool box = codePoint >= 0x2500 && codePoint <= 0x257F;
        for (int y = 0; y < 16; ++y) {
            unsigned v = static_cast<unsigned>(std::stoul(h.substr(wide ? 4 * y : 2 * y, wide ? 4 : 2), nullptr, 16));
            if (wide) {
                rows[y] = static_cast<std::uint16_t>(v);
            } else if (box) {
                std::uint16_t stretched = 0;
                for (int x = 0; x < 8; ++x)
                    if (v & (0x80u >> x)) stretched |= static_cast<std::uint16_t>(0xC000u >> (2 * x));
                rows[y] = stretched;
            } else {
                rows[y] = static_cast<std::uint16_t>(v << 4);
            }
        }
        return rows;
    }
};

const std::string& Atlas() {
    static std::string atlas = host_test::ReadBytes(host_test::RequiredPath("TOLVO_ATLAS"));
    return atlas;
}

Rows CellAt(int sheet, int x, int y) {
    Rows rows{};
    for (int r = 0; r < 16; ++r) {
        std::size_t at = static_cast<std::size_t>(sheet) * 60416 + static_cast<std::size_t>(y + r) * 64 + x / 8;
        unsigned bits = (static_cast<unsigned char>(Atlas()[at]) << 8) | static_cast<unsigned char>(Atlas()[at + 1]);
        rows[r] = static_cast<std::uint16_t>(~bits);
    }
    return rows;
}

Rows CellOfIndex(int index) {
    int g = index / 32;
    return CellAt(g / 59, 16 * (index % 32), 16 * (g % 59));
}

int IndexOf(unsigned code) {
    unsigned h = code >> 8, l = code & 0xFF;
    return h < 0xB0 ? static_cast<int>(94 * (h - 0xA1) + (l - 0xA1)) : static_cast<int>(94 * (h - 0xB0) + (l - 0xA1) + 658);
}

std::uint32_t Decode(unsigned code, const char* charset) {
    iconv_t cd = iconv_open("UTF-32BE", charset);
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 2, ol = 4;
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || ol != 0) return 0;
    return (std::uint32_t(out[0]) << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
}

std::string Picture(const Rows& rows) {
    std::ostringstream s;
    for (std::uint16_t row : rows) {
        s << "\n";
        for (int x = 0; x < 16; ++x) s << ((row & (0x8000 >> x)) ? '#' : '.');
    }
    return s.str();
}

const Rows kBlank{};

TEST(GlyphAtlas, HasTheSizeOfFourSheets) { EXPECT_EQ(Atlas().size(), 241664u); }

enum Expect { UnifontGlyph, Blank, ThinBar };

struct EdgeCase {
    unsigned code;
    const char* what;
    int sheet, x, y;
    Expect expect;
    std::uint32_t codePoint;
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c) { return os << std::hex << "0x" << c.code << " " << c.what; }

class AtlasEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(AtlasEdgeCases, CellHoldsTheUnifontGlyph) {
    const EdgeCase& c = GetParam();
    Rows cell = CellAt(c.sheet, c.x, c.y);
    Rows expected = c.expect == Blank ? kBlank : c.expect == ThinBar ? Rows{} : Unifont::Get().Cell(c.codePoint);
    if (c.expect == ThinBar) expected[9] = expected[10] = 0xFFFF;
    EXPECT_EQ(cell, expected) << c.what << " at sheet " << c.sheet << ", " << c.x << ", " << c.y << "; holds"
                              << Picture(cell) << "\nwanted" << Picture(expected);
    if (c.expect == UnifontGlyph) {
        EXPECT_NE(cell, kBlank) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCodes, AtlasEdgeCases,
    ::testing::Values(EdgeCase{0xA1A1, "ideographic space", 0, 0, 0, Blank, 0},
                      EdgeCase{0xA1A2, "ideographic comma", 0, 16, 0, UnifontGlyph, 0x3001},
                      EdgeCase{0xA3C1, "full-width A", 0, 448, 96, UnifontGlyph, 0xFF21},
                      EdgeCase{0xA6A4, "Greek Delta's cell: box drawing light horizontal", 0, 400, 224, UnifontGlyph, 0x2500},
                      EdgeCase{0xA7F1, "Cyrillic ya", 0, 64, 320, UnifontGlyph, 0x044F},
                      EdgeCase{0xB0A1, "first hanzi", 0, 288, 320, UnifontGlyph, 0x554A},
                      EdgeCase{0xA8A1, "pinyin a-macron shows the cell of 0xB0A1", 0, 288, 320, UnifontGlyph, 0x554A},
                      EdgeCase{0xBDA8, "last cell of sheet 0", 0, 496, 928, UnifontGlyph, 0x5EFA},
                      EdgeCase{0xBDA9, "first cell of sheet 1", 1, 0, 0, UnifontGlyph, 0x50F5},
                      EdgeCase{0xCEC4, "wen", 1, 400, 800, UnifontGlyph, 0x6587},
                      EdgeCase{0xD6D0, "zhong", 2, 336, 240, UnifontGlyph, 0x4E2D},
                      EdgeCase{0xF7FE, "last GB2312 code", 3, 16, 880, UnifontGlyph, 0x9F44},
                      EdgeCase{0xE946, "code page 936 rong, outside GB2312", 3, 0, 896, UnifontGlyph, 0x9555},
                      EdgeCase{0xA9A4, "the 2-pixel bar", 3, 16, 896, ThinBar, 0}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
        std::ostringstream s;
        s << std::hex << std::uppercase << "Code" << info.param.code;
        return s.str();
    });

TEST(GlyphAtlas, RowA6HoldsTheBoxDrawingOfRowA9) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
        bool box = (trail >= 0xA4 && trail <= 0xA9) || (trail >= 0xB0 && trail <= 0xEF);
        Rows cell = CellOfIndex(IndexOf(0xA600 | trail));
        if (!box) {
            EXPECT_EQ(cell, kBlank) << std::hex << "cell of 0xA6" << trail << " holds" << Picture(cell);
            continue;
        }
        std::uint32_t codePoint = Decode(0xA900 | trail, "GB2312");
        ASSERT_GE(codePoint, 0x2500u) << std::hex << "0xA9" << trail;
        ASSERT_LE(codePoint, 0x257Fu) << std::hex << "0xA9" << trail;
        EXPECT_EQ(cell, Unifont::Get().Cell(codePoint)) << std::hex << "cell of 0xA6" << trail << " holds" << Picture(cell);
    }
}

TEST(GlyphAtlas, CellsWithoutAGlyphAreBlank) {
    struct Range {
        unsigned first, last;
    };
    const Range codes[] = {{0xA1A1, 0xA1A1}, {0xA2A2, 0xA2B0}, {0xA4F4, 0xA4FE}, {0xA7C2, 0xA7D0}, {0xD7FA, 0xD7FE}};
    for (const Range& r : codes) {
        for (unsigned code = r.first; code <= r.last; ++code) {
            Rows cell = CellOfIndex(IndexOf(code));
            EXPECT_EQ(cell, kBlank) << std::hex << "cell of 0x" << code << " holds" << Picture(cell);
        }
    }
    for (int index = 7426; index < 7552; ++index) {
        if (index == 7456 || index == 7457) continue;
        EXPECT_EQ(CellOfIndex(index), kBlank) << "cell " << index << " holds" << Picture(CellOfIndex(index));
    }
}

TEST(GlyphAtlas, EveryHanziHasItsGlyph) {
    int checked = 0;
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            unsigned code = (lead << 8) | trail;
            std::uint32_t codePoint = Decode(code, "GB2312");
            if (codePoint == 0) continue;
            ++checked;
            Rows cell = CellOfIndex(IndexOf(code));
            ASSERT_EQ(cell, Unifont::Get().Cell(codePoint)) << std::hex << "cell of 0x" << code << " holds" << Picture(cell);
        }
    }
    EXPECT_EQ(checked, 6763);
}

}  // namespace
