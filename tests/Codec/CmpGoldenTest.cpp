// Compressed streams packed by hand from the stream format, field by field, so that an
// encoder and a decoder that agreed on a wrong format could not pass. The fixed code of the
// table records used here: byte 0 is 1001, 1 is 0000011011, 2 is 0000011010, 32 is 001101,
// 224 is 01000; table codes are the complemented canonical codes. Words are little-endian
// and filled from bit 31 down.
#include "Base/compress/Cmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct GoldenCase {
    const char* name;
    Bytes stream;
    Bytes expanded;
};

Bytes Repeat(const std::string& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Concat(Bytes a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Mode 0, X 2; table L: N 98, every length 0 (twelve runs of eight, one of two), so symbol 97
// is the only one and is read without bits; table D: N 0; K 0. Twenty symbols fill the output.
const Bytes kOnlySymbolWithoutBits = {0x42, 0x62, 0x00, 0x02, 0x08, 0x21, 0x84, 0x10,
                                      0x40, 0x83, 0x10, 0x42, 0x00, 0x00, 0x00, 0x00};

// 4,096 zero bytes. Mode 0, X 2; table L: N 285; 284 length 1, 283 length 0, 282 length 2,
// 281..1 length 0 (35 runs of eight, one of one), 0 length 2: codes 284 "1", 0 "01", 282 "00".
// Table D: N 1, symbol 0 length 0 (no bits). K 0. Symbols: literal 0; fifteen times 284
// (length 255 + 3, distance value 0); 282 (length code 26: base 192, five extra bits 11110,
// 222 + 3 = 225 bytes).
const Bytes kZeros4096 = {0x06, 0x1D, 0x01, 0x02, 0x10, 0x42, 0x1A, 0xE4, 0x42, 0x08, 0x21, 0x84,
                          0x08, 0x21, 0x84, 0x10, 0x21, 0x84, 0x10, 0x42, 0x84, 0x10, 0x42, 0x08,
                          0x11, 0x42, 0x08, 0x21, 0x0C, 0x00, 0xD0, 0x20, 0xF0, 0xFC, 0xFF, 0x83};

// Mode 0, X 2; table L: N 285, lengths 2 for 97, 98, 263 and 284 (codes 11, 10, 01, 00);
// table D: N 5, lengths 1 for 1 and 4 (codes 1 and 0). K 0. Symbols: 'a', 'b', 284 with
// distance code 1 (258 bytes from 2 back), 263 (length 7 + 3) with distance code 4 and its
// one extra bit 0 (distance value 4: 10 bytes from 5 back, overlapping what they produce).
const Bytes kTwoDistances = {0x06, 0x1D, 0x01, 0x02, 0x34, 0xA8, 0x80, 0x90, 0x42, 0x08, 0x21, 0x84, 0x08, 0x21,
                             0x84, 0x10, 0x21, 0x84, 0x10, 0x42, 0xA1, 0x0E, 0x50, 0x01, 0x84, 0x10, 0x42, 0x08,
                             0x80, 0x44, 0x08, 0x21, 0x83, 0x66, 0x83, 0x02, 0x00, 0x50, 0x1C, 0x72};

std::vector<GoldenCase> Cases() {
    return {
        {"OnlySymbolWithoutBits", kOnlySymbolWithoutBits, Repeat("a", 20)},
        {"Zeros4096", kZeros4096, Bytes(4096, 0)},
        {"TwoDistances", kTwoDistances, Concat(Repeat("ab", 130), "bababbabab")},
    };
}

TEST(CmpGolden, HandPackedStreamsExpandToTheirBytes) {
    for (const GoldenCase& c : Cases()) {
        Bytes out(c.expanded.size(), 0xCC);
        ASSERT_EQ(CmpDecompress(out.data(), uint32_t(out.size()), c.stream.data(), uint32_t(c.stream.size()),
                                nullptr, 0),
                  1)
            << c.name;
        EXPECT_EQ(out, c.expanded) << c.name;
    }
}

TEST(CmpGolden, CompressorWritesTheHandPackedStreamForZeros) {
    Bytes in(4096, 0);
    Bytes out(in.size());
    uint32_t size = 0;
    CmpCompress(out.data(), &size, in.data(), uint32_t(in.size()), nullptr, 0, 0);
    out.resize(size);
    EXPECT_EQ(out, kZeros4096);
}

} // namespace
