// Joining separately compressed pieces into one zlib stream: whatever
// block types the pieces end with and wherever in a byte they end, zlib
// inflates the join to the whole data.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "pack/deflate_join.h"
#include "pack/pack.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RawDeflate(const Bytes& data, int level = 12) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Pieces of the three kinds deflate ends a stream with: stored blocks
// (random bytes), fixed codes (a few bytes), dynamic codes (text).
Bytes PieceData(int k) {
    std::mt19937 random(static_cast<unsigned>(k));
    Bytes data;
    switch (k % 3) {
        case 0:
            for (int i = 0; i < 3000 + k * 37; ++i) data.push_back(static_cast<std::uint8_t>(random()));
            break;
        case 1:
            for (int i = 0; i < 1 + k % 7; ++i) data.push_back(static_cast<std::uint8_t>('a' + i));
            break;
        default:
            for (int i = 0; i < 400 + k * 13; ++i) {
                std::string word = "zhong" + std::to_string(random() % 50) + " ";
                data.insert(data.end(), word.begin(), word.end());
            }
    }
    return data;
}

TEST(DeflateJoin, InflatesToAllPiecesWhereverEachEnds) {
    std::vector<Bytes> pieces;
    Bytes whole;
    std::set<std::string> endings;
    for (int k = 0; k < 90; ++k) {
        Bytes data = PieceData(k);
        whole.insert(whole.end(), data.begin(), data.end());
        pieces.push_back(RawDeflate(data));
        std::size_t header, end;
        ASSERT_TRUE(tolvo_pack::FindFinalBlock(pieces.back().data(), pieces.back().size(), &header, &end)) << k;
        EXPECT_EQ((end + 7) / 8, pieces.back().size()) << k;
        unsigned used = end % 8;
        endings.insert(used == 0 ? "on a byte boundary" : 8 - used < 3 ? "under 3 bits left" : "3 or more bits left");
    }
    EXPECT_EQ(endings.size(), 3u) << "the pieces do not cover every way a piece can end";
    Bytes stream = tolvo_pack::JoinDeflatePieces(
        pieces, static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), whole.data(), static_cast<uInt>(whole.size()))));
    EXPECT_TRUE(tolvo_pack::StreamInflatesTo(stream, whole.data(), whole.size()));
}

TEST(DeflateJoin, OnePieceIsTheCompressorsOwnZlibStream) {
    Bytes data = PieceData(5);
    libdeflate_compressor* c = libdeflate_alloc_compressor(12);
    Bytes own(libdeflate_zlib_compress_bound(c, data.size()));
    own.resize(libdeflate_zlib_compress(c, data.data(), data.size(), own.data(), own.size()));
    libdeflate_free_compressor(c);
    Bytes joined = tolvo_pack::JoinDeflatePieces({RawDeflate(data)}, libdeflate_adler32(1, data.data(), data.size()));
    EXPECT_EQ(joined, own);
}

TEST(DeflateJoin, RefusesAPieceThatIsNotWholeDeflate) {
    Bytes data = PieceData(8);
    Bytes piece = RawDeflate(data);
    piece.resize(piece.size() / 2);
    std::size_t header, end;
    EXPECT_FALSE(tolvo_pack::FindFinalBlock(piece.data(), piece.size(), &header, &end));
    EXPECT_TRUE(tolvo_pack::JoinDeflatePieces({RawDeflate(PieceData(2)), piece}, 1).empty());
}

TEST(DeflateJoin, AFileOfSeveralPiecesPacksToOneStream) {
    host_test::ScratchFolder folder;
    std::string text;
    std::mt19937 random(7);
    while (text.size() < 2 * tolvo_pack::kPieceBytes + 12345) {
        text += "ci2zu3 " + std::to_string(random() % 100000) + "\r\n";
    }
    host_test::WriteBytes(folder / "big.idx", text);
    std::vector<tolvo_pack::PackItem> items = {{128, "big.idx", 0x3000000, 0, "install buffer"}};
    std::vector<tolvo_pack::PackedResource> packed;
    std::string error;
    ASSERT_TRUE(tolvo_pack::PackFolder(folder.Path(), items, tolvo_pack::PackOptions{}, &packed, &error)) << error;
    ASSERT_EQ(packed.size(), 1u);
    std::string back(text.size(), '\0');
    uLongf length = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&back[0]), &length, packed[0].stream.data(),
                         static_cast<uLong>(packed[0].stream.size())),
              Z_OK);
    EXPECT_EQ(length, text.size());
    EXPECT_TRUE(back == text);
}

}  // namespace
