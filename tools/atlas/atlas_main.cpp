// tolvo-atlas UNIFONT_HEX OUTPUT: writes the 241,664-byte glyph atlas.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "atlas/atlas.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvo-atlas UNIFONT_HEX OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "tolvo-atlas: %s: cannot be opened\n", argv[1]);
        return 1;
    }
    std::string error;
    tolvo_atlas::GlyphMap glyphs;
    if (!tolvo_atlas::ParseUnifontHex(in, &glyphs, &error)) {
        std::fprintf(stderr, "tolvo-atlas: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> atlas;
    if (!tolvo_atlas::BuildAtlas(glyphs, &atlas, &error)) {
        std::fprintf(stderr, "tolvo-atlas: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(atlas.data()), static_cast<std::streamsize>(atlas.size()));
    out.close();
    if (out.fail() || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "tolvo-atlas: %s: cannot be written\n", argv[2]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
