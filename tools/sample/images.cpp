#include "sample/images.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tolvo_sample {

namespace {

const std::vector<std::uint8_t>* gAtlas = nullptr;

struct FontGlyph {
    char c;
    std::uint8_t rows[7];
};

// Classic 5 x 7 character-LCD shapes; bit 4 is the leftmost column.
const FontGlyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}}, {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
};

const FontGlyph* FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const FontGlyph& g : kFont) {
        if (g.c == c) return &g;
    }
    return nullptr;
}

// Glyph index of a GB2312 code in the atlas (rows 0xA1-0xA7, 0xB0-0xF7).
int AtlasIndex(unsigned lead, unsigned trail) {
    if (lead >= 0xA1 && lead <= 0xA7) return 94 * (lead - 0xA1) + (trail - 0xA1);
    if (lead >= 0xB0 && lead <= 0xF7) return 94 * (lead - 0xB0) + (trail - 0xA1) + 658;
    return -1;
}

void PutBe32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v >> 24));
    out->push_back(static_cast<std::uint8_t>(v >> 16));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
    out->push_back(static_cast<std::uint8_t>(v));
}

void PutLe(std::vector<std::uint8_t>* out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutChunk(std::vector<std::uint8_t>* png, const char type[4], const std::vector<std::uint8_t>& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    std::size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    uLong crc = crc32(0, png->data() + start, static_cast<uInt>(png->size() - start));
    PutBe32(png, static_cast<std::uint32_t>(crc));
}

}  // namespace

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

void Canvas::SetAtlas(const std::vector<std::uint8_t>* atlas) { gAtlas = atlas; }

void Canvas::Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
}

Rgb Canvas::Get(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

void Canvas::Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Set(i, j, c);
}

void Canvas::Frame(int x, int y, int w, int h, Rgb c) {
    Fill(x, y, w, 1, c);
    Fill(x, y + h - 1, w, 1, c);
    Fill(x, y, 1, h, c);
    Fill(x + w - 1, y, 1, h, c);
}

void Canvas::Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
    for (int j = 0; j < h; ++j) {
        auto mix = [&](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(a + (b - a) * j / std::max(1, h - 1));
        };
        Fill(x, y + j, w, 1, Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
    }
}

int Canvas::Text(int x, int y, const std::string& ascii, Rgb c, int scale) {
    int start = x;
    for (char ch : ascii) {
        const FontGlyph* g = FindGlyph(ch);
        if (g != nullptr) {
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col)) Fill(x + col * scale, y + row * scale, scale, scale, c);
        }
        x += 6 * scale;
    }
    return x - start;
}

int Canvas::MixedText(int x, int y, const std::string& gb, Rgb c) {
    int start = x;
    for (std::size_t i = 0; i < gb.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(gb[i]);
        if (lead < 0x80) {
            x += Text(x, y + 5, std::string(1, gb[i]), c);
            continue;
        }
        unsigned char trail = i + 1 < gb.size() ? static_cast<unsigned char>(gb[i + 1]) : 0;
        ++i;
        int index = AtlasIndex(lead, trail);
        if (gAtlas != nullptr && index >= 0) {
            int g = index / 32, sheet = g / 59, row = g % 59, col = index % 32;
            for (int py = 0; py < 16; ++py) {
                std::size_t at = static_cast<std::size_t>(sheet) * 60416 +
                                 static_cast<std::size_t>(row * 16 + py) * 64 + col * 2;
                unsigned bits = ((*gAtlas)[at] << 8) | (*gAtlas)[at + 1];
                for (int px = 0; px < 16; ++px)
                    if (!(bits & (0x8000 >> px))) Set(x + px, y + py, c);
            }
        } else {
            Frame(x + 2, y + 2, 12, 12, c);
        }
        x += 16;
    }
    return x - start;
}

std::vector<std::uint8_t> EncodeBmp(const Canvas& canvas) {
    int w = canvas.Width(), h = canvas.Height();
    int stride = (w * 3 + 3) & ~3;
    std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride) * h;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutLe(&out, 54 + pixelBytes, 4);
    PutLe(&out, 0, 4);
    PutLe(&out, 54, 4);
    PutLe(&out, 40, 4);
    PutLe(&out, static_cast<std::uint32_t>(w), 4);
    PutLe(&out, static_cast<std::uint32_t>(h), 4);
    PutLe(&out, 1, 2);
    PutLe(&out, 24, 2);
    PutLe(&out, 0, 4);            // BI_RGB
    PutLe(&out, pixelBytes, 4);
    PutLe(&out, 2835, 4);         // 72 dpi
    PutLe(&out, 2835, 4);
    PutLe(&out, 0, 4);
    PutLe(&out, 0, 4);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            Rgb c = canvas.Get(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (int pad = w * 3; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> EncodePng(const Canvas& canvas) {
    int w = canvas.Width(), h = canvas.Height();
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(h) * (w * 3 + 1));
    for (int y = 0; y < h; ++y) {
        // Filter "Sub": flat screenshot areas become runs of zeros.
        raw.push_back(1);
        Rgb left{0, 0, 0};
        for (int x = 0; x < w; ++x) {
            Rgb c = canvas.Get(x, y);
            raw.push_back(static_cast<std::uint8_t>(c.r - left.r));
            raw.push_back(static_cast<std::uint8_t>(c.g - left.g));
            raw.push_back(static_cast<std::uint8_t>(c.b - left.b));
            left = c;
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("PNG compression failed");
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    PutBe32(&ihdr, static_cast<std::uint32_t>(w));
    PutBe32(&ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    PutChunk(&png, "IHDR", ihdr);
    PutChunk(&png, "IDAT", packed);
    PutChunk(&png, "IEND", {});
    return png;
}

namespace {

const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const std::uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const std::uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::uint8_t kAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
const std::uint8_t kAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

struct HuffCode {
    std::uint16_t code = 0;
    std::uint8_t length = 0;
};

// Canonical codes from a DHT-style count/value list.
void BuildCodes(const std::uint8_t bits[16], const std::uint8_t* values, HuffCode table[256]) {
    std::uint16_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length - 1]; ++i) {
            table[values[k++]] = HuffCode{code++, static_cast<std::uint8_t>(length)};
        }
        code = static_cast<std::uint16_t>(code << 1);
    }
}

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}
    void Put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8) Emit();
        }
    }
    void Flush() {
        while (filled_ != 0) {
            acc_ = static_cast<std::uint8_t>((acc_ << 1) | 1);
            if (++filled_ == 8) Emit();
        }
    }
private:
    void Emit() {
        out_->push_back(acc_);
        if (acc_ == 0xFF) out_->push_back(0);  // byte stuffing
        acc_ = 0;
        filled_ = 0;
    }
    std::vector<std::uint8_t>* out_;
    std::uint8_t acc_ = 0;
    int filled_ = 0;
};

int Category(int v) {
    int a = v < 0 ? -v : v, n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    return n;
}

std::uint32_t ValueBits(int v, int category) {
    return static_cast<std::uint32_t>(v < 0 ? v + (1 << category) - 1 : v);
}

void PutMarker(std::vector<std::uint8_t>* out, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
    out->push_back(0xFF);
    out->push_back(marker);
    std::size_t length = body.size() + 2;
    out->push_back(static_cast<std::uint8_t>(length >> 8));
    out->push_back(static_cast<std::uint8_t>(length));
    out->insert(out->end(), body.begin(), body.end());
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Canvas& canvas) {
    int w = canvas.Width(), h = canvas.Height();
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    PutMarker(&out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    std::vector<std::uint8_t> dqt = {0};
    for (int i = 0; i < 64; ++i) dqt.push_back(kLumaQuant[kZigzag[i]]);
    PutMarker(&out, 0xDB, dqt);
    PutMarker(&out, 0xC0, {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                           static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
    std::vector<std::uint8_t> dht = {0x00};
    dht.insert(dht.end(), kDcBits, kDcBits + 16);
    dht.insert(dht.end(), kDcValues, kDcValues + 12);
    dht.push_back(0x10);
    dht.insert(dht.end(), kAcBits, kAcBits + 16);
    dht.insert(dht.end(), kAcValues, kAcValues + 162);
    PutMarker(&out, 0xC4, dht);
    PutMarker(&out, 0xDA, {1, 1, 0x00, 0, 63, 0});

    HuffCode dc[256], ac[256];
    BuildCodes(kDcBits, kDcValues, dc);
    BuildCodes(kAcBits, kAcValues, ac);
    double cosTable[8][8];
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) cosTable[x][u] = std::cos((2 * x + 1) * u * M_PI / 16.0);

    BitWriter bits(&out);
    int previousDc = 0;
    for (int by = 0; by < h; by += 8) {
        for (int bx = 0; bx < w; bx += 8) {
            double block[8][8];
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    Rgb c = canvas.Get(std::min(bx + x, w - 1), std::min(by + y, h - 1));
                    block[y][x] = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b - 128.0;
                }
            }
            int coefficients[64];
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    double sum = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) sum += block[y][x] * cosTable[x][u] * cosTable[y][v];
                    double cu = u == 0 ? M_SQRT1_2 : 1.0, cv = v == 0 ? M_SQRT1_2 : 1.0;
                    double value = 0.25 * cu * cv * sum / kLumaQuant[v * 8 + u];
                    coefficients[v * 8 + u] = static_cast<int>(std::lround(value));
                }
            }
            int diff = coefficients[0] - previousDc;
            previousDc = coefficients[0];
            int category = Category(diff);
            bits.Put(dc[category].code, dc[category].length);
            bits.Put(ValueBits(diff, category), category);
            int run = 0;
            for (int k = 1; k < 64; ++k) {
                int value = coefficients[kZigzag[k]];
                if (value == 0) {
                    ++run;
                    continue;
                }
                while (run > 15) {
                    bits.Put(ac[0xF0].code, ac[0xF0].length);
                    run -= 16;
                }
                category = Category(value);
                int symbol = (run << 4) | category;
                bits.Put(ac[symbol].code, ac[symbol].length);
                bits.Put(ValueBits(value, category), category);
                run = 0;
            }
            if (run > 0) bits.Put(ac[0x00].code, ac[0x00].length);
        }
    }
    bits.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace tolvo_sample
