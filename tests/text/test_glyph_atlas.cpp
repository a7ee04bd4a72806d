// The glyph atlas: the code-to-cell arithmetic over every 16-bit code, and
// loading and releasing the four sheets, including every failure path.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_support.h"
#include "text/glyph_atlas.h"

using namespace text_testing;

namespace {

// ---- LocateGlyph ------------------------------------------------------------

struct GlyphCase {
    const char* name;
    unsigned short code;
    int sheet;
    int x;
    int y;
    int index;
};

std::ostream& operator<<(std::ostream& out, const GlyphCase& c) { return out << c.name; }

class LocateGlyphTable : public testing::TestWithParam<GlyphCase> {};

TEST_P(LocateGlyphTable, SheetAndCell)
{
    const GlyphCase& c = GetParam();
    GlyphLocation location = LocateGlyph(c.code);
    EXPECT_EQ(c.sheet, location.sheet) << c.name;
    EXPECT_EQ(c.x, location.x) << c.name;
    EXPECT_EQ(c.y, location.y) << c.name;
    EXPECT_EQ(c.index, GlyphIndex(c.code)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, LocateGlyphTable, testing::Values(
    GlyphCase{"A1A1_ideographic_space", 0xA1A1, 0, 0, 0, 0},
    GlyphCase{"A1A2_comma", 0xA1A2, 0, 16, 0, 1},
    GlyphCase{"A3C1_fullwidth_A", 0xA3C1, 0, 448, 96, 220},
    GlyphCase{"A6A4_greek_delta_box_cell", 0xA6A4, 0, 400, 224, 473},
    GlyphCase{"A7F1_cyrillic_ya", 0xA7F1, 0, 64, 320, 644},
    GlyphCase{"B0A1_first_hanzi", 0xB0A1, 0, 288, 320, 658},
    GlyphCase{"A8A1_pinyin_folds_onto_B0A1", 0xA8A1, 0, 288, 320, 658},
    GlyphCase{"BDA8_last_cell_of_sheet_0", 0xBDA8, 0, 496, 928, 1887},
    GlyphCase{"BDA9_first_cell_of_sheet_1", 0xBDA9, 1, 0, 0, 1888},
    GlyphCase{"CEC4_wen", 0xCEC4, 1, 400, 800, 3513},
    GlyphCase{"D6D0_zhong", 0xD6D0, 2, 336, 240, 4277},
    GlyphCase{"F7FE_last_gb2312", 0xF7FE, 3, 16, 880, 7425},
    GlyphCase{"E946_rong_extension", 0xE946, 3, 0, 896, 7456},
    GlyphCase{"A9A4_box_bar", 0xA9A4, 3, 16, 896, 7457},
    GlyphCase{"8140_outside_gb2312", 0x8140, 3, 496, 160, 21119},
    GlyphCase{"A0A0_negative_fold", 0xA0A0, 3, 16, 624, 65441}),
    [](const testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

TEST(LocateGlyph, EveryCodeLandsOnACellInsideTheAtlas)
{
    int outside = 0;
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        GlyphLocation l = LocateGlyph(static_cast<unsigned short>(code));
        bool inside = l.sheet >= 0 && l.sheet <= 3 && l.x >= 0 && l.x <= 496 && l.x % 16 == 0 &&
                      l.y >= 0 && l.y <= 928 && l.y % 16 == 0;
        if (!inside && ++outside <= 5) {
            ADD_FAILURE() << "code 0x" << std::hex << code << std::dec << " gives sheet "
                          << l.sheet << ", x " << l.x << ", y " << l.y;
        }
    }
    EXPECT_EQ(0, outside);
}

// The cell of a glyph index, from the grid's definition: rows run on from
// one sheet into the next, 32 cells across and 59 down each.
GlyphLocation CellOfIndex(int i)
{
    int g = i / 32;
    return GlyphLocation{g / 59, 16 * (i % 32), 16 * (g % 59)};
}

TEST(LocateGlyph, EveryGb2312CodeGetsTheCellOfItsRowAndPosition)
{
    int wrong = 0;
    // Rows 0xF8 .. 0xFE are empty in GB2312; the last hanzi row is 0xF7.
    for (int h = 0xA1; h <= 0xF7; ++h) {
        for (int l = 0xA1; l <= 0xFE; ++l) {
            unsigned short code = static_cast<unsigned short>(h << 8 | l);
            if (code == 0xA9A4) {
                continue;  // has a cell of its own, in the table above
            }
            // Rows 0xA8 .. 0xAF have no cells: they show the row eight further on.
            int row = (h >= 0xA8 && h <= 0xAF) ? h + 8 : h;
            int index = row < 0xB0 ? 94 * (row - 0xA1) + (l - 0xA1)
                                   : 94 * (row - 0xB0) + (l - 0xA1) + 658;
            GlyphLocation expected = CellOfIndex(index);
            GlyphLocation actual = LocateGlyph(code);
            if ((GlyphIndex(code) != index || actual.sheet != expected.sheet ||
                 actual.x != expected.x || actual.y != expected.y) && ++wrong <= 5) {
                ADD_FAILURE() << "code 0x" << std::hex << code << std::dec << ": sheet "
                              << actual.sheet << ", x " << actual.x << ", y " << actual.y
                              << "; expected index " << index << " at sheet " << expected.sheet
                              << ", x " << expected.x << ", y " << expected.y;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

// ---- LoadGlyphAtlas and ReleaseGlyphAtlas -----------------------------------

// Records every allocation and creation of the loader, and fails the one a
// test asks for.
struct CreationLog {
    int failBitmapAt;   // call number (0-based) that returns null, -1 none
    int failDcAt;
    bool failAlloc;
    int bitmapCalls;
    int dcCalls;
    int allocCalls;
    int freeCalls;
    SIZE_T allocSize;
    LPVOID allocated;
    LPVOID freed;
    std::vector<HGDIOBJ> created;
};

CreationLog creationLog;

LPVOID WINAPI LoggingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    ++creationLog.allocCalls;
    creationLog.allocSize = bytes;
    if (creationLog.failAlloc) {
        return nullptr;
    }
    creationLog.allocated = HeapAlloc(heap, flags, bytes);
    return creationLog.allocated;
}

BOOL WINAPI LoggingHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    ++creationLog.freeCalls;
    creationLog.freed = block;
    return HeapFree(heap, flags, block);
}

HBITMAP WINAPI LoggingCreateBitmap(int width, int height, UINT planes, UINT bits,
                                   const void* data)
{
    if (creationLog.bitmapCalls++ == creationLog.failBitmapAt) {
        return nullptr;
    }
    HBITMAP bitmap = CreateBitmap(width, height, planes, bits, data);
    creationLog.created.push_back(bitmap);
    return bitmap;
}

HDC WINAPI LoggingCreateCompatibleDc(HDC dc)
{
    if (creationLog.dcCalls++ == creationLog.failDcAt) {
        return nullptr;
    }
    HDC created = CreateCompatibleDC(dc);
    creationLog.created.push_back(created);
    return created;
}

class AtlasTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(static_cast<size_t>(kAtlasBytes), AtlasImage().size())
            << "the test program carries no usable resource 110";
        saved_ = atlasCreationCalls;
        creationLog = CreationLog{-1, -1, false, 0, 0, 0, 0, 0, nullptr, nullptr, {}};
        atlasCreationCalls = AtlasCreationCalls{LoggingHeapAlloc, LoggingHeapFree,
                                                LoggingCreateBitmap, LoggingCreateCompatibleDc};
        instance_ = installer.instance;
        ExpectEmptyAtlas("before the test");
    }
    void TearDown() override
    {
        ReleaseGlyphAtlas();
        atlasCreationCalls = saved_;
        installer.instance = instance_;
    }

    static void ExpectEmptyAtlas(const char* when)
    {
        for (int k = 0; k < kAtlasSheets; ++k) {
            EXPECT_EQ(nullptr, installer.atlas.sheetBitmap[k]) << "sheet " << k << " " << when;
            EXPECT_EQ(nullptr, installer.atlas.sheetDc[k]) << "sheet " << k << " " << when;
        }
    }
    static void ExpectScratchFreed(const char* name)
    {
        EXPECT_EQ(1, creationLog.allocCalls) << name;
        EXPECT_EQ(static_cast<SIZE_T>(kAtlasScratchBytes), creationLog.allocSize) << name;
        EXPECT_EQ(1, creationLog.freeCalls) << name;
        EXPECT_EQ(creationLog.allocated, creationLog.freed) << name;
    }
    // Every object the loader created is gone.
    static void ExpectAllCreatedObjectsDeleted(const char* name)
    {
        for (HGDIOBJ object : creationLog.created) {
            EXPECT_EQ(0u, GetObjectType(object)) << name << ": object " << object << " survives";
        }
    }

    AtlasCreationCalls saved_;
    HINSTANCE instance_;
};

TEST_F(AtlasTest, LoadsFourSheetsThatHoldTheResourceBits)
{
    ASSERT_EQ(AtlasLoaded, LoadGlyphAtlas());
    ExpectScratchFreed("load");
    EXPECT_EQ(4, creationLog.bitmapCalls);
    EXPECT_EQ(4, creationLog.dcCalls);

    const std::string& image = AtlasImage();
    Canvas sheet(kSheetWidth, kSheetHeight);
    for (int k = 0; k < kAtlasSheets; ++k) {
        HDC dc = installer.atlas.sheetDc[k];
        ASSERT_NE(nullptr, dc) << "sheet " << k;
        EXPECT_EQ(installer.atlas.sheetBitmap[k], GetCurrentObject(dc, OBJ_BITMAP))
            << "sheet " << k << " is not selected into its context";
        EXPECT_NE(nullptr, installer.atlas.previousBitmap[k]) << "sheet " << k;
        BITMAP info = {};
        ASSERT_TRUE(GetObjectA(installer.atlas.sheetBitmap[k], sizeof(info), &info));
        EXPECT_EQ(512, info.bmWidth);
        EXPECT_EQ(944, info.bmHeight);
        EXPECT_EQ(1, info.bmBitsPixel);

        // Black text and white background: ink copies as black.
        ASSERT_TRUE(BitBlt(sheet.Dc(), 0, 0, kSheetWidth, kSheetHeight, dc, 0, 0, SRCCOPY));
        int wrong = 0;
        for (int y = 0; y < kSheetHeight && wrong < 5; ++y) {
            for (int x = 0; x < kSheetWidth && wrong < 5; ++x) {
                unsigned char byte = image[k * kSheetBytes + y * 64 + x / 8];
                bool ink = ((byte >> (7 - x % 8)) & 1) == 0;
                COLORREF expected = ink ? RGB(0, 0, 0) : RGB(255, 255, 255);
                if (sheet.Pixel(x, y) != expected) {
                    ++wrong;
                    ADD_FAILURE() << "sheet " << k << " pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

TEST_F(AtlasTest, ReleaseDeletesEverythingAndEmptiesTheAtlas)
{
    ASSERT_EQ(AtlasLoaded, LoadGlyphAtlas());
    ASSERT_EQ(8u, creationLog.created.size());
    HGDIOBJ previous = installer.atlas.previousBitmap[0];
    ReleaseGlyphAtlas();
    ExpectAllCreatedObjectsDeleted("release");
    ExpectEmptyAtlas("after the release");
    // The stock bitmap the contexts started with is put back, not deleted.
    EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(previous));
    ReleaseGlyphAtlas();  // nothing left to free: must not touch anything
    ExpectEmptyAtlas("after a second release");
}

TEST_F(AtlasTest, ReleaseOfAnEmptyAtlasDoesNothing)
{
    ReleaseGlyphAtlas();
    ExpectEmptyAtlas("after the release");
}

struct GdiFailureCase {
    const char* name;
    int failBitmapAt;
    int failDcAt;
    int completeSheets;   // sheets with bitmap and context
    bool bitmapOfFailedSheet;
};

std::ostream& operator<<(std::ostream& out, const GdiFailureCase& c) { return out << c.name; }

class AtlasGdiFailure : public AtlasTest, public testing::WithParamInterface<GdiFailureCase> {};

TEST_P(AtlasGdiFailure, LeavesTheBuiltSheetsForTheRelease)
{
    const GdiFailureCase& c = GetParam();
    creationLog.failBitmapAt = c.failBitmapAt;
    creationLog.failDcAt = c.failDcAt;
    ASSERT_EQ(AtlasGdiFailed, LoadGlyphAtlas()) << c.name;
    ExpectScratchFreed(c.name);

    int failed = c.completeSheets;
    for (int k = 0; k < kAtlasSheets; ++k) {
        bool complete = k < failed;
        bool hasBitmap = complete || (k == failed && c.bitmapOfFailedSheet);
        EXPECT_EQ(hasBitmap, installer.atlas.sheetBitmap[k] != nullptr) << c.name << " sheet " << k;
        EXPECT_EQ(complete, installer.atlas.sheetDc[k] != nullptr) << c.name << " sheet " << k;
        if (complete) {
            EXPECT_EQ(installer.atlas.sheetBitmap[k],
                      GetCurrentObject(installer.atlas.sheetDc[k], OBJ_BITMAP))
                << c.name << " sheet " << k;
        }
    }
    size_t expectedObjects = 2 * failed + (c.bitmapOfFailedSheet ? 1 : 0);
    EXPECT_EQ(expectedObjects, creationLog.created.size()) << c.name << ": built past the failure";

    ReleaseGlyphAtlas();
    ExpectAllCreatedObjectsDeleted(c.name);
    ExpectEmptyAtlas(c.name);
}

INSTANTIATE_TEST_SUITE_P(EverySheet, AtlasGdiFailure, testing::Values(
    GdiFailureCase{"bitmap_of_sheet_0", 0, -1, 0, false},
    GdiFailureCase{"context_of_sheet_0", -1, 0, 0, true},
    GdiFailureCase{"bitmap_of_sheet_1", 1, -1, 1, false},
    GdiFailureCase{"context_of_sheet_1", -1, 1, 1, true},
    GdiFailureCase{"bitmap_of_sheet_2", 2, -1, 2, false},
    GdiFailureCase{"context_of_sheet_2", -1, 2, 2, true},
    GdiFailureCase{"bitmap_of_sheet_3", 3, -1, 3, false},
    GdiFailureCase{"context_of_sheet_3", -1, 3, 3, true}),
    [](const testing::TestParamInfo<GdiFailureCase>& info) { return std::string(info.param.name); });

struct MessageSeen {
    bool englishLine;
    bool chineseLine;
};

void CollectChildText(HWND dialog, MessageSeen* seen)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char text[256] = "";
        GetWindowTextA(child, text, sizeof(text));
        if (strstr(text, "Memory not enough!") != nullptr) {
            seen->englishLine = true;
        }
        if (strstr(text, "内存不够。安装无法继续。") != nullptr) {
            seen->chineseLine = true;
        }
    }
}

void AnswerOutOfMemory(HWND dialog, void* context)
{
    CollectChildText(dialog, static_cast<MessageSeen*>(context));
    testing_support::PressButton(dialog, IDOK);
}

TEST_F(AtlasTest, OutOfMemoryTellsTheUserAndCreatesNothing)
{
    creationLog.failAlloc = true;
    MessageSeen seen = {false, false};
    AtlasLoadResult result;
    {
        testing_support::DialogAnswerer answerer(AnswerOutOfMemory, &seen);
        result = LoadGlyphAtlas();
        EXPECT_EQ(1, answerer.Count()) << "one message expected";
    }
    EXPECT_EQ(AtlasOutOfMemory, result);
    EXPECT_TRUE(seen.englishLine) << "the message does not say \"Memory not enough!\"";
    EXPECT_EQ(0, creationLog.bitmapCalls);
    EXPECT_EQ(0, creationLog.dcCalls);
    EXPECT_EQ(0, creationLog.freeCalls) << "freed a buffer that was never allocated";
    ExpectEmptyAtlas("after running out of memory");
}

TEST_F(AtlasTest, MissingResourceIsAnInflateFailure)
{
    // kernel32 has no resource 110 of type "TEXT".
    installer.instance = GetModuleHandleA("kernel32.dll");
    EXPECT_EQ(AtlasInflateFailed, LoadGlyphAtlas());
    ExpectScratchFreed("missing resource");
    EXPECT_EQ(0, creationLog.bitmapCalls);
    EXPECT_EQ(0, creationLog.dcCalls);
    ExpectEmptyAtlas("after a missing resource");
}

// A copy of the test program whose resource 110 is replaced, loaded as a
// data file so that the loader can look the resource up in it.
class ReplacedAtlasModule {
public:
    explicit ReplacedAtlasModule(const std::string& stream) : module_(nullptr)
    {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        path_ = testing_support::TestDrive(0) + "\\atlas_copy.exe";
        if (!CopyFileA(self, path_.c_str(), FALSE)) {
            ADD_FAILURE() << "cannot copy the test program";
            return;
        }
        HANDLE update = BeginUpdateResourceA(path_.c_str(), FALSE);
        if (update == nullptr ||
            !UpdateResourceA(update, "TEXT", MAKEINTRESOURCEA(IDR_GLYPH_ATLAS),
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                             const_cast<char*>(stream.data()), stream.size()) ||
            !EndUpdateResourceA(update, FALSE)) {
            ADD_FAILURE() << "cannot replace resource 110 in the copy";
            return;
        }
        module_ = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(nullptr, module_);
    }
    ~ReplacedAtlasModule()
    {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
        DeleteFileA(path_.c_str());
    }
    HMODULE Module() const { return module_; }

private:
    std::string path_;
    HMODULE module_;
};

std::string Compress(const std::string& bytes)
{
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
    out.resize(size);
    return out;
}

struct StreamCase {
    const char* name;
    std::string (*make)();
    AtlasLoadResult expected;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) { return out << c.name; }

std::string BadCheckValue()
{
    std::string stream = Compress(AtlasImage());
    stream[stream.size() - 1] ^= 0x55;
    return stream;
}

std::string Truncated()
{
    std::string stream = Compress(AtlasImage());
    return stream.substr(0, stream.size() / 2);
}

std::string OneByteOverTheScratch()
{
    return Compress(AtlasImage() + std::string(kAtlasScratchBytes - kAtlasBytes + 1, '\xFF'));
}

std::string ExactlyTheScratch()
{
    return Compress(AtlasImage() + std::string(kAtlasScratchBytes - kAtlasBytes, '\xFF'));
}

class AtlasStream : public AtlasTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(AtlasStream, ResultAndNothingLeftOver)
{
    const StreamCase& c = GetParam();
    ReplacedAtlasModule replaced(c.make());
    ASSERT_NE(nullptr, replaced.Module());
    installer.instance = replaced.Module();
    EXPECT_EQ(c.expected, LoadGlyphAtlas()) << c.name;
    installer.instance = instance_;
    ExpectScratchFreed(c.name);
    if (c.expected == AtlasLoaded) {
        EXPECT_EQ(8u, creationLog.created.size()) << c.name;
    } else {
        EXPECT_EQ(0u, creationLog.created.size()) << c.name << ": GDI objects after a failure";
        ExpectEmptyAtlas(c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AtlasStream, testing::Values(
    StreamCase{"bad_check_value", BadCheckValue, AtlasInflateFailed},
    StreamCase{"truncated", Truncated, AtlasInflateFailed},
    StreamCase{"one_byte_over_the_scratch", OneByteOverTheScratch, AtlasInflateFailed},
    StreamCase{"exactly_the_scratch", ExactlyTheScratch, AtlasLoaded}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
