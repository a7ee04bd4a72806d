#include "tests/text/text_test_support.h"

#include <cstdio>

#include "install/payload.h"
#include "resources/resource_ids.h"

namespace text_testing {

namespace {

// DIB pixels are 0x00RRGGBB, COLORREF is 0x00BBGGRR.
DWORD ToDib(COLORREF c)
{
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

COLORREF FromDib(DWORD p)
{
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

std::string Hex(COLORREF c)
{
    char text[16];
    snprintf(text, sizeof(text), "%06lX", static_cast<unsigned long>(c));
    return text;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), dc_(nullptr), bitmap_(nullptr), previous_(nullptr),
      bits_(nullptr)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<DWORD*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    previous_ = SelectObject(dc_, bitmap_);
    Fill(RGB(255, 255, 255));
}

Canvas::~Canvas()
{
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

COLORREF Canvas::Pixel(int x, int y) const
{
    GdiFlush();
    return FromDib(bits_[y * width_ + x] & 0xFFFFFF);
}

void Canvas::SetPixelColour(int x, int y, COLORREF colour)
{
    GdiFlush();
    bits_[y * width_ + x] = ToDib(colour);
}

void Canvas::Fill(COLORREF colour)
{
    GdiFlush();
    for (int i = 0; i < width_ * height_; ++i) {
        bits_[i] = ToDib(colour);
    }
}

void Canvas::FillPattern()
{
    GdiFlush();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            bits_[y * width_ + x] = ((x * 37 + 11) & 0xFF) << 16 | ((y * 53 + 7) & 0xFF) << 8 |
                                    ((x * 7 + y * 13) & 0xFF);
        }
    }
}

void Canvas::CopyFrom(const Canvas& other)
{
    GdiFlush();
    for (int i = 0; i < width_ * height_ && i < other.width_ * other.height_; ++i) {
        bits_[i] = other.bits_[i];
    }
}

std::string FirstDifference(const Canvas& actual, const Canvas& expected, RECT area)
{
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            COLORREF a = actual.Pixel(x, y);
            COLORREF e = expected.Pixel(x, y);
            if (a != e) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       Hex(a) + ", expected " + Hex(e);
            }
        }
    }
    return std::string();
}

std::string FirstPixelNotOf(const Canvas& canvas, RECT area, COLORREF colour)
{
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            COLORREF a = canvas.Pixel(x, y);
            if (a != colour) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       Hex(a) + ", expected " + Hex(colour);
            }
        }
    }
    return std::string();
}

const std::string& AtlasImage()
{
    static std::string image;
    if (image.empty()) {
        const unsigned char* stored = nullptr;
        unsigned long storedSize = 0;
        HINSTANCE self = GetModuleHandleA(nullptr);
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(IDR_GLYPH_ATLAS), "TEXT");
        if (found != nullptr) {
            stored = static_cast<const unsigned char*>(LockResource(LoadResource(self, found)));
            storedSize = SizeofResource(self, found);
            std::string buffer(kAtlasScratchBytes, '\0');
            unsigned long length = buffer.size();
            if (InflateBuffer(reinterpret_cast<unsigned char*>(&buffer[0]), &length, stored,
                              storedSize) == 0 &&
                length >= static_cast<unsigned long>(kAtlasBytes)) {
                image = buffer.substr(0, kAtlasBytes);
            }
        }
    }
    return image;
}

bool CellInk(GlyphLocation location, int px, int py)
{
    const std::string& image = AtlasImage();
    int x = location.x + px;
    int y = location.y + py;
    size_t offset = static_cast<size_t>(location.sheet) * kSheetBytes + y * (kSheetWidth / 8) + x / 8;
    if (offset >= image.size()) {
        return false;
    }
    unsigned char byte = static_cast<unsigned char>(image[offset]);
    return ((byte >> (7 - x % 8)) & 1) == 0;
}

COLORREF CombineCellPixel(COLORREF before, bool ink, COLORREF text, COLORREF background,
                          DWORD rop)
{
    COLORREF source = ink ? text : background;
    return rop == SRCAND ? (before & source) : (before | source);
}

std::string CheckCell(const Canvas& after, const Canvas& before, int x, int y,
                      GlyphLocation location, COLORREF text, COLORREF background, DWORD rop)
{
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            bool ink = CellInk(location, px, py);
            COLORREF expected =
                CombineCellPixel(before.Pixel(x + px, y + py), ink, text, background, rop);
            COLORREF actual = after.Pixel(x + px, y + py);
            if (actual != expected) {
                return "cell pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                       ") at (" + std::to_string(x + px) + ", " + std::to_string(y + py) +
                       ") is " + Hex(actual) + ", expected " + Hex(expected) +
                       (ink ? " (ink)" : " (background)");
            }
        }
    }
    return std::string();
}

RECT Rect(int left, int top, int right, int bottom)
{
    RECT r = {left, top, right, bottom};
    return r;
}

std::string RectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

}  // namespace text_testing
