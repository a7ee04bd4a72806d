// Pictures of the sample suite: a small RGB canvas with box, line and text
// drawing (a built-in 5 x 7 font for ASCII, the glyph atlas for GB2312),
// and writers for BMP, PNG and baseline JPEG files.
#ifndef TOLVO_SAMPLE_IMAGES_H
#define TOLVO_SAMPLE_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tolvo_sample {

struct Rgb {
    std::uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int width, int height, Rgb fill);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Set(int x, int y, Rgb c);
    Rgb Get(int x, int y) const;
    void Fill(int x, int y, int w, int h, Rgb c);
    void Frame(int x, int y, int w, int h, Rgb c);
    void Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom);
    // ASCII in the 5 x 7 font, each pixel `scale` x `scale`; returns the width.
    int Text(int x, int y, const std::string& ascii, Rgb c, int scale = 1);
    // A GB2312/ASCII mixed string: ASCII as Text, double-byte characters as
    // 16 x 16 atlas cells (blank boxes when no atlas was given).
    int MixedText(int x, int y, const std::string& gb, Rgb c);
    static void SetAtlas(const std::vector<std::uint8_t>* atlas);
private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

std::vector<std::uint8_t> EncodeBmp(const Canvas& canvas);
std::vector<std::uint8_t> EncodePng(const Canvas& canvas);
// Greyscale baseline JPEG with the standard tables at quality 75-ish.
std::vector<std::uint8_t> EncodeJpeg(const Canvas& canvas);

}  // namespace tolvo_sample

#endif
