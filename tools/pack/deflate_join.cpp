// The block walk decodes Huffman codes the plain way (one bit at a time
// against canonical counts); it produces no output, it only has to find
// where each block ends.
#include "pack/deflate_join.h"

namespace tolvo_pack {

namespace {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    bool Bits(int count, unsigned* value) {
        if (position_ + static_cast<std::size_t>(count) > bits_) return false;
        unsigned v = 0;
        for (int i = 0; i < count; ++i, ++position_) {
            v |= static_cast<unsigned>((data_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        }
        *value = v;
        return true;
    }
    void AlignToByte() { position_ = (position_ + 7) & ~static_cast<std::size_t>(7); }
    std::size_t Position() const { return position_; }
    bool Skip(std::size_t bytes) {
        if (position_ + bytes * 8 > bits_) return false;
        position_ += bytes * 8;
        return true;
    }
private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t position_ = 0;
};

struct Huffman {
    unsigned short count[16] = {};
    unsigned short symbol[320] = {};
};

bool Build(Huffman* h, const unsigned char* lengths, int n) {
    for (int len = 0; len < 16; ++len) h->count[len] = 0;
    for (int s = 0; s < n; ++s) h->count[lengths[s]]++;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;  // over-subscribed
    }
    unsigned short offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<unsigned short>(offsets[len] + h->count[len]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) h->symbol[offsets[lengths[s]]++] = static_cast<unsigned short>(s);
    }
    return true;
}

bool Decode(BitReader* in, const Huffman& h, int* symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        unsigned bit;
        if (!in->Bits(1, &bit)) return false;
        code |= static_cast<int>(bit);
        int count = h.count[len];
        if (code - count < first) {
            *symbol = h.symbol[index + (code - first)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

const unsigned short kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned short kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool SkipCodes(BitReader* in, const Huffman& literals, const Huffman& distances) {
    for (;;) {
        int symbol;
        if (!Decode(in, literals, &symbol)) return false;
        if (symbol < 256) continue;
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29) return false;
        unsigned extra;
        if (!in->Bits(kLengthExtra[symbol], &extra)) return false;
        int distance;
        if (!Decode(in, distances, &distance) || distance >= 30) return false;
        if (!in->Bits(kDistanceExtra[distance], &extra)) return false;
    }
}

bool SkipFixed(BitReader* in) {
    static Huffman literals, distances;
    static bool built = [] {
        unsigned char lengths[288];
        for (int s = 0; s < 144; ++s) lengths[s] = 8;
        for (int s = 144; s < 256; ++s) lengths[s] = 9;
        for (int s = 256; s < 280; ++s) lengths[s] = 7;
        for (int s = 280; s < 288; ++s) lengths[s] = 8;
        Build(&literals, lengths, 288);
        for (int s = 0; s < 30; ++s) lengths[s] = 5;
        Build(&distances, lengths, 30);
        return true;
    }();
    (void)built;
    return SkipCodes(in, literals, distances);
}

bool SkipDynamic(BitReader* in) {
    static const unsigned char kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned nlen, ndist, ncode;
    if (!in->Bits(5, &nlen) || !in->Bits(5, &ndist) || !in->Bits(4, &ncode)) return false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > 286 || ndist > 30) return false;
    unsigned char lengths[320] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        unsigned v;
        if (!in->Bits(3, &v)) return false;
        lengths[kOrder[i]] = static_cast<unsigned char>(v);
    }
    Huffman lencode;
    if (!Build(&lencode, lengths, 19)) return false;
    unsigned index = 0;
    while (index < nlen + ndist) {
        int symbol;
        if (!Decode(in, lencode, &symbol)) return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned repeat, value = 0;
        if (symbol == 16) {
            if (index == 0 || !in->Bits(2, &repeat)) return false;
            value = lengths[index - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!in->Bits(3, &repeat)) return false;
            repeat += 3;
        } else {
            if (!in->Bits(7, &repeat)) return false;
            repeat += 11;
        }
        if (index + repeat > nlen + ndist) return false;
        while (repeat--) lengths[index++] = static_cast<unsigned char>(value);
    }
    Huffman literals, distances;
    if (!Build(&literals, lengths, static_cast<int>(nlen)) ||
        !Build(&distances, lengths + nlen, static_cast<int>(ndist))) {
        return false;
    }
    return SkipCodes(in, literals, distances);
}

}  // namespace

bool FindFinalBlock(const std::uint8_t* data, std::size_t size, std::size_t* finalHeaderBit,
                    std::size_t* endBit) {
    BitReader in(data, size);
    for (;;) {
        std::size_t header = in.Position();
        unsigned last, type;
        if (!in.Bits(1, &last) || !in.Bits(2, &type)) return false;
        bool ok = false;
        if (type == 0) {
            in.AlignToByte();
            unsigned length, complement;
            ok = in.Bits(16, &length) && in.Bits(16, &complement) && (length ^ 0xFFFF) == complement &&
                 in.Skip(length);
        } else if (type == 1) {
            ok = SkipFixed(&in);
        } else if (type == 2) {
            ok = SkipDynamic(&in);
        }
        if (!ok) return false;
        if (last) {
            *finalHeaderBit = header;
            *endBit = in.Position();
            return true;
        }
    }
}

std::vector<std::uint8_t> JoinDeflatePieces(const std::vector<std::vector<std::uint8_t>>& pieces,
                                            std::uint32_t adler32) {
    std::vector<std::uint8_t> out = {0x78, 0xDA};
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const std::vector<std::uint8_t>& piece = pieces[p];
        std::size_t finalHeader, end;
        if (!FindFinalBlock(piece.data(), piece.size(), &finalHeader, &end)) return {};
        std::size_t start = out.size();
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>((end + 7) / 8));
        if (p + 1 == pieces.size()) break;
        out[start + finalHeader / 8] &= static_cast<std::uint8_t>(~(1u << (finalHeader % 8)));
        // Clear the padding after the block, then a non-final stored block
        // of length 0: three zero header bits, zeros to the byte boundary,
        // LEN 0000 and NLEN FFFF.
        unsigned used = static_cast<unsigned>(end % 8);
        if (used != 0) out.back() &= static_cast<std::uint8_t>((1u << used) - 1);
        if (used == 0 || 8 - used < 3) out.push_back(0);
        out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    }
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler32 >> shift));
    return out;
}

}  // namespace tolvo_pack
