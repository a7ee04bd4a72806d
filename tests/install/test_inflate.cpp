// InflateBuffer against stock zlib: on streams made here by zlib itself,
// whole, cut short and with single bits flipped, the installer's inflater
// succeeds exactly where zlib's uncompress does, with the same bytes, and
// fails with the zlib codes its callers know.
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "install/payload.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Text-like data with long repeats and a noisy stretch, so that streams
// carry fixed and dynamic Huffman blocks and back-references.
Bytes MakeData(size_t size, unsigned seed)
{
    Bytes data(size);
    unsigned state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bool noisy = (i / 4096) % 3 == 2;
        data[i] = noisy ? static_cast<unsigned char>(state >> 16)
                        : static_cast<unsigned char>("pinyin ciku zi "[(i + (state >> 29)) % 15]);
    }
    return data;
}

// One zlib stream of `data`; `pieces` > 1 ends each piece with a full
// flush (an empty stored block, no back-reference across), as pieced
// streams are joined.
Bytes Deflate(const Bytes& data, int level, int pieces)
{
    z_stream z = {};
    EXPECT_EQ(Z_OK, deflateInit2(&z, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY));
    Bytes out(deflateBound(&z, data.size()) + 64 * pieces + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t step = data.size() / pieces + 1;
    for (size_t offset = 0; offset < data.size() || offset == 0; offset += step) {
        size_t length = std::min(step, data.size() - offset);
        bool last = offset + length >= data.size();
        z.next_in = const_cast<Bytef*>(data.data() + offset);
        z.avail_in = static_cast<uInt>(length);
        EXPECT_NE(Z_STREAM_ERROR, deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH));
        if (last) {
            break;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict and bytes for one input, with the given capacity.
struct Verdict {
    int result;
    Bytes bytes;
};

Verdict Zlib(const Bytes& stream, unsigned long capacity)
{
    Bytes out(capacity + 1);
    uLongf length = capacity;
    int result = uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
    out.resize(result == Z_OK ? length : 0);
    return {result, out};
}

Verdict Ours(const Bytes& stream, unsigned long capacity)
{
    Bytes out(capacity + 1, 0xCD);
    unsigned long length = capacity;
    int result = InflateBuffer(out.data(), &length, stream.data(), stream.size());
    out.resize(result == 0 ? length : 0);
    return {result, out};
}

struct StreamCase {
    const char* name;
    size_t size;
    int level;
    int pieces;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) { return out << c.name; }

class Streams : public testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override
    {
        data_ = MakeData(GetParam().size, static_cast<unsigned>(GetParam().size));
        stream_ = Deflate(data_, GetParam().level, GetParam().pieces);
        ASSERT_GE(stream_.size(), 6u);
        ASSERT_EQ(Z_OK, Zlib(stream_, data_.size()).result) << "zlib cannot read its own stream";
    }
    Bytes data_;
    Bytes stream_;
};

TEST_P(Streams, WholeStreamGivesTheDataAndItsLength)
{
    for (unsigned long spare : {0ul, 1ul, 4096ul}) {
        Verdict ours = Ours(stream_, data_.size() + spare);
        ASSERT_EQ(Z_OK, ours.result) << "spare room " << spare;
        EXPECT_TRUE(ours.bytes == data_) << "spare room " << spare;
    }
}

TEST_P(Streams, TooSmallABufferIsABufferError)
{
    if (data_.empty()) {
        GTEST_SKIP() << "an empty stream fits any buffer";
    }
    for (unsigned long capacity : {0ul, 1ul, static_cast<unsigned long>(data_.size() / 2),
                                   static_cast<unsigned long>(data_.size() - 1)}) {
        if (capacity >= data_.size()) {
            continue;
        }
        EXPECT_EQ(Z_BUF_ERROR, Ours(stream_, capacity).result) << "capacity " << capacity;
    }
}

TEST_P(Streams, EveryCutShortStreamFailsAsInZlib)
{
    // Every length on small streams; on large ones a spread of lengths and
    // every length that cuts into the last block or the check value.
    size_t step = std::max<size_t>(1, stream_.size() / 400);
    for (size_t kept = 0; kept < stream_.size(); kept += kept + 16 >= stream_.size() ? 1 : step) {
        Bytes cut(stream_.begin(), stream_.begin() + kept);
        Verdict zlib = Zlib(cut, data_.size() + 16);
        Verdict ours = Ours(cut, data_.size() + 16);
        ASSERT_NE(Z_OK, zlib.result) << kept << " bytes kept";
        EXPECT_NE(Z_OK, ours.result) << kept << " bytes kept";
        EXPECT_LT(ours.result, 0) << kept << " bytes kept";
    }
}

TEST_P(Streams, BytesAfterTheStreamAreLeftAsZlibLeavesThem)
{
    Bytes longer = stream_;
    longer.insert(longer.end(), {0x00, 0xFF, 0x78, 0xDA});
    Verdict zlib = Zlib(longer, data_.size());
    Verdict ours = Ours(longer, data_.size());
    EXPECT_EQ(zlib.result, ours.result);
    EXPECT_TRUE(zlib.bytes == ours.bytes);
}

INSTANTIATE_TEST_SUITE_P(Zlib, Streams, testing::Values(
    StreamCase{"empty", 0, 9, 1},
    StreamCase{"one byte", 1, 9, 1},
    StreamCase{"small, best compression", 1500, 9, 1},
    StreamCase{"small, stored blocks", 1500, 0, 1},
    StreamCase{"beyond the window, three pieces", 100000, 9, 3},
    StreamCase{"beyond the window, fast", 100000, 1, 1}));

// Every single bit flipped in a small stream: the installer accepts a
// stream exactly when zlib does (a flip in the padding after the last
// block is harmless to both), and then yields zlib's bytes.
TEST(InflateBitFlips, AgreeWithZlibOnEveryBit)
{
    for (int level : {0, 9}) {
        Bytes data = MakeData(700, 7);
        Bytes stream = Deflate(data, level, 1);
        int accepted = 0;
        for (size_t at = 0; at < stream.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes flipped = stream;
                flipped[at] ^= static_cast<unsigned char>(1 << bit);
                Verdict zlib = Zlib(flipped, data.size() + 64);
                Verdict ours = Ours(flipped, data.size() + 64);
                ASSERT_EQ(zlib.result == Z_OK, ours.result == 0)
                    << "level " << level << ", byte " << at << ", bit " << bit << ": zlib " << zlib.result
                    << ", ours " << ours.result;
                if (ours.result == 0) {
                    ++accepted;
                    EXPECT_TRUE(ours.bytes == zlib.bytes) << "byte " << at << ", bit " << bit;
                } else {
                    EXPECT_LT(ours.result, 0) << "byte " << at << ", bit " << bit;
                }
            }
        }
        // Beyond the padding bits hardly any flip may pass: the Adler-32 check sees the rest.
        EXPECT_LT(accepted * 100, static_cast<int>(stream.size() * 8))
            << "level " << level << ": " << accepted << " flips accepted";
    }
}

struct BadInput {
    const char* name;
    const unsigned char* source;
    unsigned long sourceLength;
    bool withLength;
    int expected;
};

std::ostream& operator<<(std::ostream& out, const BadInput& c) { return out << c.name; }

const unsigned char kEmptyStream[] = {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kPresetDictionary[] = {0x78, 0xF9, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kBadHeaderCheck[] = {0x78, 0xDB, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kNotDeflate[] = {0x79, 0xD5, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, FailWithTheZlibCode)
{
    const BadInput& c = GetParam();
    unsigned char out[64];
    memset(out, 0xCD, sizeof(out));
    unsigned long length = sizeof(out);
    int result = InflateBuffer(out, c.withLength ? &length : nullptr, c.source, c.sourceLength);
    EXPECT_EQ(c.expected, result) << c.name;
    EXPECT_EQ(sizeof(out), length) << c.name << ": the length is written on success only";
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputs, testing::Values(
    BadInput{"no source", nullptr, 8, true, Z_STREAM_ERROR},
    BadInput{"no length", kEmptyStream, sizeof(kEmptyStream), false, Z_STREAM_ERROR},
    BadInput{"zero source bytes", kEmptyStream, 0, true, Z_DATA_ERROR},
    BadInput{"header alone", kEmptyStream, 2, true, Z_DATA_ERROR},
    BadInput{"preset dictionary asked for", kPresetDictionary, sizeof(kPresetDictionary), true, Z_DATA_ERROR},
    BadInput{"header check fails", kBadHeaderCheck, sizeof(kBadHeaderCheck), true, Z_DATA_ERROR},
    BadInput{"method is not deflate", kNotDeflate, sizeof(kNotDeflate), true, Z_DATA_ERROR}));

TEST(InflateCodes, AreZlibsOwn)
{
    EXPECT_EQ(Z_OK, kInflateOk);
    EXPECT_EQ(Z_STREAM_ERROR, kInflateStreamError);
    EXPECT_EQ(Z_DATA_ERROR, kInflateDataError);
    EXPECT_EQ(Z_MEM_ERROR, kInflateMemError);
    EXPECT_EQ(Z_BUF_ERROR, kInflateBufError);
    unsigned char out[4];
    unsigned long length = sizeof(out);
    EXPECT_EQ(0, InflateBuffer(out, &length, kEmptyStream, sizeof(kEmptyStream)));
    EXPECT_EQ(0u, length);
}

}  // namespace
