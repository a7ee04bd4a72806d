// Measuring and drawing mixed ASCII / GB2312 strings, checked pixel by pixel
// on 32-bit DIB sections against the cells of the atlas in resource 110.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <ostream>
#include <string>

#include "shell/installer_state.h"
#include "tests/text/text_test_support.h"
#include "text/glyph_atlas.h"
#include "text/mixed_text.h"

using namespace text_testing;

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

// ---- ReadMixedChar ----------------------------------------------------------

struct CharCase {
    const char* name;
    const char* text;
    int position;
    int isDoubleByte;
    unsigned short code;
    int length;
};

std::ostream& operator<<(std::ostream& out, const CharCase& c) { return out << c.name; }

class ReadMixedCharTable : public testing::TestWithParam<CharCase> {};

TEST_P(ReadMixedCharTable, KindCodeAndLength)
{
    const CharCase& c = GetParam();
    MixedChar ch = ReadMixedChar(c.text, c.position);
    EXPECT_EQ(c.isDoubleByte, ch.isDoubleByte) << c.name;
    EXPECT_EQ(c.code, ch.code) << c.name;
    EXPECT_EQ(c.length, ch.length) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadMixedCharTable, testing::Values(
    CharCase{"ascii_letter", "A", 0, 0, 0x41, 1},
    CharCase{"highest_single_byte", "\x7F", 0, 0, 0x7F, 1},
    CharCase{"hanzi", "中", 0, 1, 0xD6D0, 2},
    CharCase{"hanzi_after_a_letter", "A文", 1, 1, 0xCEC4, 2},
    CharCase{"lowest_lead_byte", "\x80\x80", 0, 1, 0x8080, 2},
    CharCase{"ascii_trail_byte", "\xB0\x41", 0, 1, 0xB041, 2},
    CharCase{"terminator_as_trail_byte", "A\xD6", 1, 1, 0xD600, 2}),
    [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

// ---- drawing ----------------------------------------------------------------

class MixedTextTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(AtlasLoaded, LoadGlyphAtlas()); }
    static void TearDownTestSuite() { ReleaseGlyphAtlas(); }

    void SetUp() override
    {
        ASSERT_EQ(static_cast<size_t>(kAtlasBytes), AtlasImage().size());
        ASSERT_NE(nullptr, installer.atlas.sheetDc[0]) << "atlas not loaded";
    }

    static int LetterWidth(HDC dc, char letter)
    {
        SIZE size = {};
        EXPECT_TRUE(GetTextExtentPointA(dc, &letter, 1, &size));
        return size.cx;
    }

    // `expected` := `before` with the cell of `code` combined in at (x, y).
    static void ApplyCell(Canvas& expected, const Canvas& before, int x, int y,
                          unsigned short code, COLORREF text, COLORREF background, DWORD rop)
    {
        GlyphLocation cell = LocateGlyph(code);
        for (int py = 0; py < 16; ++py) {
            for (int px = 0; px < 16; ++px) {
                expected.SetPixelColour(x + px, y + py,
                                        CombineCellPixel(before.Pixel(x + px, y + py),
                                                         CellInk(cell, px, py), text,
                                                         background, rop));
            }
        }
    }
};

struct WidthCase {
    const char* name;
    const char* text;
    int cells;
    const char* letters;   // the single-byte characters, in order
};

std::ostream& operator<<(std::ostream& out, const WidthCase& c) { return out << c.name; }

class MixedWidthTable : public MixedTextTest, public testing::WithParamInterface<WidthCase> {
protected:
    int ExpectedWidth(HDC dc) const
    {
        int width = 16 * GetParam().cells;
        for (const char* p = GetParam().letters; *p != '\0'; ++p) {
            width += LetterWidth(dc, *p);
        }
        return width;
    }
};

TEST_P(MixedWidthTable, MeasureCountsCellsAndLetters)
{
    const WidthCase& c = GetParam();
    Canvas canvas(8, 8);
    TextExtent extent = MeasureMixedText(canvas.Dc(), c.text);
    EXPECT_EQ(ExpectedWidth(canvas.Dc()), extent.width) << c.name;
    EXPECT_EQ(16, extent.height) << c.name;
}

TEST_P(MixedWidthTable, DrawReturnsTheMeasuredWidth)
{
    const WidthCase& c = GetParam();
    Canvas canvas(800, 24);
    TextExtent measured = MeasureMixedText(canvas.Dc(), c.text);
    TextExtent drawn = DrawMixedText(canvas.Dc(), 3, 2, c.text, 0);
    EXPECT_EQ(measured.width, drawn.width) << c.name;
    EXPECT_EQ(16, drawn.height) << c.name;
    // The same again in another font: widths follow the context's font.
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ previous = SelectObject(canvas.Dc(), font);
    EXPECT_EQ(ExpectedWidth(canvas.Dc()), MeasureMixedText(canvas.Dc(), c.text).width) << c.name;
    EXPECT_EQ(ExpectedWidth(canvas.Dc()), DrawMixedText(canvas.Dc(), 3, 2, c.text, 1).width)
        << c.name;
    SelectObject(canvas.Dc(), previous);
    DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Strings, MixedWidthTable, testing::Values(
    WidthCase{"empty", "", 0, ""},
    WidthCase{"two_hanzi", "中文", 2, ""},
    WidthCase{"letter_then_hanzi", "A中", 1, "A"},
    WidthCase{"caption", "下一步 Next", 3, " Next"},
    WidthCase{"ascii_trail_byte", "\xB0\x41", 1, ""},
    WidthCase{"trailing_lead_byte", "ab\xD6", 1, "ab"},
    WidthCase{"ascii_only", "Install Path", 0, "Install Path"}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// Colours of the cells: the target context's text and background colours
// over what was there before, by the raster operation of `highlight`.
struct ColourCase {
    const char* name;
    bool patternFill;
    int fillColour;      // system colour index, or -1 for white
    int textColour;      // system colour index, or -1 for black
    int backgroundColour;
    int highlight;
};

std::ostream& operator<<(std::ostream& out, const ColourCase& c) { return out << c.name; }

COLORREF ColourOf(int index, COLORREF fallback)
{
    return index < 0 ? fallback : GetSysColor(index);
}

class CellColours : public MixedTextTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(CellColours, TwoHanziLandOnTheirCells)
{
    const ColourCase& c = GetParam();
    const int x = 7, y = 5;
    Canvas canvas(60, 30);
    if (c.patternFill) {
        canvas.FillPattern();
    } else {
        canvas.Fill(ColourOf(c.fillColour, kWhite));
    }
    COLORREF text = ColourOf(c.textColour, kBlack);
    COLORREF background = ColourOf(c.backgroundColour, kWhite);
    SetTextColor(canvas.Dc(), text);
    SetBkColor(canvas.Dc(), background);
    Canvas before(60, 30);
    before.CopyFrom(canvas);

    DrawMixedText(canvas.Dc(), x, y, "中文", c.highlight);

    DWORD rop = c.highlight ? SRCPAINT : SRCAND;
    EXPECT_EQ("", CheckCell(canvas, before, x, y, GlyphLocation{2, 336, 240}, text, background, rop))
        << c.name << ": cell of 中";
    EXPECT_EQ("", CheckCell(canvas, before, x + 16, y, GlyphLocation{1, 400, 800}, text,
                            background, rop))
        << c.name << ": cell of 文";
    Canvas expected(60, 30);
    expected.CopyFrom(canvas);
    for (int py = y; py < y + 16; ++py) {
        for (int px = x; px < x + 32; ++px) {
            expected.SetPixelColour(px, py, before.Pixel(px, py));
        }
    }
    EXPECT_EQ("", FirstDifference(expected, before, Rect(0, 0, 60, 30)))
        << c.name << ": drawn outside the two cells";
    EXPECT_EQ(text, GetTextColor(canvas.Dc())) << c.name;
    EXPECT_EQ(background, GetBkColor(canvas.Dc())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Fills, CellColours, testing::Values(
    ColourCase{"black_on_white", false, -1, -1, -1, 0},
    ColourCase{"black_over_a_pattern", true, -1, -1, -1, 0},
    ColourCase{"window_text_on_window", false, COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_WINDOW, 0},
    ColourCase{"highlight_text_on_highlight", false, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
               COLOR_HIGHLIGHT, 1},
    ColourCase{"highlight_over_a_pattern", true, -1, COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT, 1}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST_F(MixedTextTest, BlackOnWhiteInkIsBlackAndBackgroundStaysWhite)
{
    Canvas canvas(40, 20);
    DrawMixedText(canvas.Dc(), 0, 0, "中", 0);
    GlyphLocation cell = LocateGlyph(0xD6D0);
    int ink = 0, paper = 0;
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            bool isInk = CellInk(cell, px, py);
            (isInk ? ink : paper) += 1;
            EXPECT_EQ(isInk ? kBlack : kWhite, canvas.Pixel(px, py)) << px << ", " << py;
        }
    }
    EXPECT_GT(ink, 0) << "the cell of 中 has no ink to check";
    EXPECT_GT(paper, 0);
}

TEST_F(MixedTextTest, HighlightStrokesTakeTheHighlightTextColour)
{
    COLORREF fill = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    Canvas canvas(40, 20);
    canvas.Fill(fill);
    SetTextColor(canvas.Dc(), text);
    SetBkColor(canvas.Dc(), fill);
    DrawMixedText(canvas.Dc(), 0, 0, "中", 1);
    GlyphLocation cell = LocateGlyph(0xD6D0);
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            EXPECT_EQ(CellInk(cell, px, py) ? (fill | text) : fill, canvas.Pixel(px, py))
                << px << ", " << py;
        }
    }
}

TEST_F(MixedTextTest, LetterSitsOnePixelLowerAndTheCellFollowsIt)
{
    const int x = 4, y = 3;
    Canvas canvas(60, 24);
    canvas.FillPattern();
    Canvas expected(60, 24);
    expected.CopyFrom(canvas);
    int letter = LetterWidth(canvas.Dc(), 'A');
    ASSERT_GT(letter, 0);

    TextExtent extent = DrawMixedText(canvas.Dc(), x, y, "A中", 0);

    SetBkMode(expected.Dc(), TRANSPARENT);
    TextOutA(expected.Dc(), x, y + 1, "A", 1);
    Canvas letterOnly(60, 24);
    letterOnly.CopyFrom(expected);
    ApplyCell(expected, letterOnly, x + letter, y, 0xD6D0, kBlack, kWhite, SRCAND);
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 60, 24)));
    EXPECT_EQ(letter + 16, extent.width);

    // The comparison tells the two heights apart.
    Canvas atY(60, 24);
    atY.FillPattern();
    SetBkMode(atY.Dc(), TRANSPARENT);
    TextOutA(atY.Dc(), x, y, "A", 1);
    EXPECT_NE("", FirstDifference(atY, letterOnly, Rect(0, 0, 60, 24)));
}

struct SingleCellCase {
    const char* name;
    const char* text;
    unsigned short code;
};

std::ostream& operator<<(std::ostream& out, const SingleCellCase& c) { return out << c.name; }

class SingleCell : public MixedTextTest, public testing::WithParamInterface<SingleCellCase> {};

TEST_P(SingleCell, DrawsOneCellAndNothingElse)
{
    const SingleCellCase& c = GetParam();
    Canvas canvas(60, 24);
    canvas.FillPattern();
    Canvas before(60, 24);
    before.CopyFrom(canvas);
    Canvas expected(60, 24);
    expected.CopyFrom(canvas);
    // Bytes after the terminator would show if the walk ran past it.
    char text[8] = {};
    strcpy(text, c.text);
    text[strlen(c.text) + 1] = 'Z';
    text[strlen(c.text) + 2] = '\xD6';
    text[strlen(c.text) + 3] = '\xD0';

    TextExtent extent = DrawMixedText(canvas.Dc(), 5, 4, text, 0);

    ApplyCell(expected, before, 5, 4, c.code, kBlack, kWhite, SRCAND);
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 60, 24))) << c.name;
    EXPECT_EQ(16, extent.width) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, SingleCell, testing::Values(
    SingleCellCase{"ascii_trail_byte", "\xB0\x41", 0xB041},
    SingleCellCase{"trailing_lead_byte", "\xD6", 0xD600},
    SingleCellCase{"extension_code", "\xE9\x46", 0xE946}),
    [](const testing::TestParamInfo<SingleCellCase>& info) { return std::string(info.param.name); });

TEST_F(MixedTextTest, EmptyStringDrawsNothingAndKeepsTheBackgroundMode)
{
    Canvas canvas(30, 20);
    canvas.FillPattern();
    Canvas before(30, 20);
    before.CopyFrom(canvas);
    SetBkMode(canvas.Dc(), OPAQUE);
    TextExtent extent = DrawMixedText(canvas.Dc(), 2, 2, "", 0);
    EXPECT_EQ(0, extent.width);
    EXPECT_EQ(16, extent.height);
    EXPECT_EQ(OPAQUE, GetBkMode(canvas.Dc()));
    EXPECT_EQ("", FirstDifference(canvas, before, Rect(0, 0, 30, 20)));
}

TEST_F(MixedTextTest, DrawingPutsTheBackgroundModeBack)
{
    Canvas canvas(80, 20);
    SetBkMode(canvas.Dc(), OPAQUE);
    DrawMixedText(canvas.Dc(), 0, 0, "A中b", 0);
    EXPECT_EQ(OPAQUE, GetBkMode(canvas.Dc()));
    SetBkMode(canvas.Dc(), TRANSPARENT);
    DrawMixedText(canvas.Dc(), 0, 0, "A中b", 1);
    EXPECT_EQ(TRANSPARENT, GetBkMode(canvas.Dc()));
}

TEST_F(MixedTextTest, LettersAreDrawnTransparently)
{
    // An opaque letter would paint its cell box in the background colour.
    Canvas canvas(40, 24);
    canvas.FillPattern();
    Canvas expected(40, 24);
    expected.CopyFrom(canvas);
    SetBkColor(canvas.Dc(), RGB(255, 0, 0));
    SetBkMode(canvas.Dc(), OPAQUE);
    DrawMixedText(canvas.Dc(), 2, 2, "W", 0);
    SetBkMode(expected.Dc(), TRANSPARENT);
    TextOutA(expected.Dc(), 2, 3, "W", 1);
    EXPECT_EQ("", FirstDifference(canvas, expected, Rect(0, 0, 40, 24)));
}

// ---- DrawSampleText -----------------------------------------------------------

class SampleTextTest : public testing::Test {
protected:
    void SetUp() override { savedNt_ = installer.isNtPlatform; }
    void TearDown() override { installer.isNtPlatform = savedNt_; }
    int savedNt_;
};

const char kSample[] = "日出江花红胜火";
const wchar_t kSampleWide[] = L"日出江花红胜火";

TEST_F(SampleTextTest, NineXFamilyConvertsThroughCodePage936)
{
    // In the stock font the ANSI bytes read as code page 1252 would draw
    // accented letters, unlike the converted hanzi.
    installer.isNtPlatform = 0;
    Canvas canvas(200, 24), wide(200, 24), ansi(200, 24);
    DrawSampleText(canvas.Dc(), 3, 2, kSample, static_cast<int>(strlen(kSample)));
    TextOutW(wide.Dc(), 3, 2, kSampleWide, 7);
    TextOutA(ansi.Dc(), 3, 2, kSample, static_cast<int>(strlen(kSample)));
    EXPECT_EQ("", FirstDifference(canvas, wide, Rect(0, 0, 200, 24)));
    EXPECT_NE("", FirstDifference(wide, ansi, Rect(0, 0, 200, 24)))
        << "this font cannot tell the conversions apart";
}

TEST_F(SampleTextTest, NtHandsTheBytesToTextOutUnchanged)
{
    // In the stock font the bytes draw as code page 1252 letters, not as the
    // hanzi a conversion would give.
    installer.isNtPlatform = 1;
    Canvas canvas(200, 24), ansi(200, 24), wide(200, 24);
    SetTextColor(canvas.Dc(), RGB(0, 0, 128));
    SetTextColor(ansi.Dc(), RGB(0, 0, 128));
    SetTextColor(wide.Dc(), RGB(0, 0, 128));
    DrawSampleText(canvas.Dc(), 3, 2, kSample, static_cast<int>(strlen(kSample)));
    TextOutA(ansi.Dc(), 3, 2, kSample, static_cast<int>(strlen(kSample)));
    TextOutW(wide.Dc(), 3, 2, kSampleWide, 7);
    EXPECT_EQ("", FirstDifference(canvas, ansi, Rect(0, 0, 200, 24)));
    EXPECT_NE("", FirstDifference(canvas, wide, Rect(0, 0, 200, 24))) << "converted on NT";
    EXPECT_EQ(OPAQUE, GetBkMode(canvas.Dc())) << "the context's mode is the caller's";
    EXPECT_EQ(RGB(0, 0, 128), GetTextColor(canvas.Dc()));
}

struct SampleLengthCase {
    const char* name;
    int letters;
    bool drawn;
};

std::ostream& operator<<(std::ostream& out, const SampleLengthCase& c) { return out << c.name; }

class SampleLength : public SampleTextTest, public testing::WithParamInterface<SampleLengthCase> {};

TEST_P(SampleLength, ConversionStaysInsideTheSharedBuffer)
{
    const SampleLengthCase& c = GetParam();
    installer.isNtPlatform = 0;
    std::string text(c.letters, 'M');
    Canvas canvas(64, 24), blank(64, 24);
    DrawSampleText(canvas.Dc(), 2, 2, text.data(), c.letters);
    EXPECT_EQ(c.drawn, FirstDifference(canvas, blank, Rect(0, 0, 64, 24)) != "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Lengths, SampleLength, testing::Values(
    SampleLengthCase{"nothing", 0, false},
    SampleLengthCase{"one", 1, true},
    SampleLengthCase{"the_whole_buffer", 600, true},
    SampleLengthCase{"one_unit_too_many", 601, false},
    SampleLengthCase{"far_too_long", 5000, false}),
    [](const testing::TestParamInfo<SampleLengthCase>& info) { return std::string(info.param.name); });

}  // namespace
