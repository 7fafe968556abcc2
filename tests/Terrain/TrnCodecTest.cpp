// The bit reader and writer, the canonical Huffman tables, the height codec and the shadow
// mask codec, with hand-built streams.
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnHuffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ITerrain;

namespace {

// MSB-first bits written from a string of '0' and '1' (spaces ignored), padded with 0.
std::vector<uint8_t> BitsOf(const std::string& s) {
    std::vector<uint8_t> out;
    uint32_t n = 0;
    for (char c : s) {
        if (c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

std::string Binary(uint32_t v, uint32_t n) {
    std::string s;
    for (uint32_t i = n; i-- > 0;) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

// A block header: DC base and width, escape base and width, padded to the byte.
std::string BlockHead(int32_t dc, uint32_t dcWidth, int32_t esc, uint32_t escWidth) {
    return Binary(uint32_t(dc) & 0xFFFF, 16) + Binary(dcWidth - 1, 4) + Binary(uint32_t(esc) & 0xFFFF, 16) +
           Binary(escWidth - 1, 4); // 40 bits: already on a byte boundary
}

// A table whose codes are the given symbols, all of the given length (counts 11 bits wide).
std::string Table(const std::vector<uint32_t>& symbols, uint32_t length) {
    std::string s = Binary(10, 8);
    for (uint32_t l = 1; l <= 18; ++l) s += Binary(l == length ? uint32_t(symbols.size()) : 0, 11);
    for (uint32_t sym : symbols) s += Binary(sym, 10);
    return s;
}

} // namespace

TEST(TrnBitStoreTest, ReadsAcrossWordsAndEnds) {
    const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34};
    TrnBitReader r;
    r.Init(data.data(), data.data() + data.size());
    EXPECT_EQ(r.Read(4), 0xDu);
    EXPECT_EQ(r.Read(12), 0xEADu);
    EXPECT_EQ(r.Read(24), 0xBEEF12u);
    EXPECT_EQ(r.Consumed(), 5u);
    EXPECT_GT(r.Valid(), 0u);
    r.Align();
    EXPECT_EQ(r.Read(8), 0x34u);
    EXPECT_EQ(r.Consumed(), 6u);
    r.Skip(31);
    r.Skip(31);
    EXPECT_EQ(r.Valid(), 0u); // past the end the window has no data
    EXPECT_EQ(r.Read(16), 0u);
    // Short inputs: 1 to 3 bytes, and none.
    for (uint32_t n = 0; n <= 3; ++n) {
        TrnBitReader s;
        s.Init(data.data(), data.data() + n);
        EXPECT_EQ(s.Valid(), 8 * n);
        if (n) {
            EXPECT_EQ(s.Read(8), 0xDEu);
        }
    }
}

TEST(TrnBitStoreTest, WriterStoresMostSignificantFirstAndStopsAtItsEnd) {
    uint8_t buffer[6] = {0, 0, 0, 0, 0, 0x77};
    TrnBitWriter w;
    w.Init(buffer, buffer + 5);
    w.Write(3, 5);
    w.Write(31, 0x7FFFFFFF);
    w.Write(6, 0);
    w.Flush();
    EXPECT_EQ(buffer[0], 0xBF);
    EXPECT_EQ(buffer[3], 0xFF);
    EXPECT_EQ(buffer[4], 0xC0);
    EXPECT_EQ(buffer[5], 0x77); // never past the end
    EXPECT_EQ(w.Written(), 5u);
}

TEST(TrnHuffmanTest, CanonicalCodesDecodeShortAndLong) {
    // Lengths: one code of 1, one of 2, 512 of 11 bits... keep it small: codes 0, 10, and
    // 2^9 - 2 codes of 10 bits beginning at 1100000000.
    std::string s = Binary(4, 8);
    for (uint32_t l = 1; l <= 18; ++l) s += Binary(l == 1 || l == 2 ? 1 : l == 10 ? 3 : 0, 5);
    const uint32_t symbols[] = {7, 900, 1, 2, 1023};
    for (uint32_t sym : symbols) s += Binary(sym, 10);
    // Then the codes: 0 (7), 10 (900), 1100000000 (1), 1100000010 (1023), 1111111111 (none).
    const std::string body = "0" + std::string("10") + "1100000000" + "1100000010" + "1111111111";
    std::vector<uint8_t> data = BitsOf(s + body);
    TrnBitReader r;
    r.Init(data.data(), data.data() + data.size());
    CHuffmanTable table;
    table.Init(1024, 18);
    ASSERT_TRUE(table.Read(&r, 8));
    EXPECT_EQ(table.present, 5u);
    CHuffmanDecoder d;
    ASSERT_TRUE(d.Build(table));
    EXPECT_EQ(d.Decode(&r), 7);
    EXPECT_EQ(d.Decode(&r), 900);
    EXPECT_EQ(d.Decode(&r), 1);
    EXPECT_EQ(d.Decode(&r), 1023);
    EXPECT_EQ(d.Decode(&r), -1); // a code the table does not hold
}

TEST(TrnHuffmanTest, TablesAStreamCannotDescribeAreRefused) {
    struct Case {
        const char* name;
        std::string bits;
    } cases[] = {
        {"count width above 30", Binary(31, 8) + std::string(18 * 32, '0') + "1"},
        {"more symbols than the alphabet", Binary(10, 8) + Binary(1025, 11) + std::string(17 * 11, '0') + "1"},
        {"three codes of length 1", Binary(1, 8) + "11" + std::string(34, '0') + std::string(30, '1')},
        {"the stream ends in the counts", Binary(10, 8)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = BitsOf(c.bits);
        TrnBitReader r;
        r.Init(data.data(), data.data() + data.size());
        CHuffmanTable table;
        table.Init(1024, 18);
        CHuffmanDecoder d;
        EXPECT_FALSE(table.Read(&r, 8) && d.Build(table)) << c.name;
    }
}

TEST(TrnHeightTest, InverseTransform) {
    struct Case {
        std::vector<int32_t> c;
        std::vector<float> rows;
    } cases[] = {
        {{8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {6, 6, 10, 10, 6, 6, 10, 10, 6, 6, 10, 10, 6, 6, 10, 10}},
        {{-5}, std::vector<float>(16, -5.0f)},
        {{0, 0, 0, 0, 1}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{0, 0, 1}, {-1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0}},
    };
    for (Case& c : cases) {
        c.c.resize(16, 0);
        float out[4 * 32];
        HeightInverseTransform4x4(c.c.data(), out);
        for (int r = 0; r < 4; ++r)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(out[r * 32 + j], c.rows[size_t(r * 4 + j)]) << r << "," << j;
    }
}

TEST(TrnHeightTest, SubBlocksWithTheirCoefficients) {
    // Table: symbols 512 (0) and 1023 (escape), both 1 bit: 0 -> 512, 1 -> escape.
    const std::string table = Table({512, 1023}, 1);
    // DC base -1000, width 4; escape base -1000, width 4. C0 = -1000 + 0101 = -995 and C1 an
    // escape of 0101 = -995; the rest 0.
    const std::string sub = "0101" + std::string("1") + "0101" + std::string(14, '0');
    std::vector<uint8_t> data = BitsOf(BlockHead(-1000, 4, -1000, 4) + table + sub);
    TrnBitReader r;
    r.Init(data.data(), data.data() + data.size());
    EXPECT_EQ(int32_t(int16_t(r.Read(16))), -1000);
    r.Read(4);
    r.Read(16);
    r.Read(4);
    r.Align();
    CHuffmanTable t;
    t.Init(1024, 18);
    ASSERT_TRUE(t.Read(&r, 8));
    CHuffmanDecoder d;
    ASSERT_TRUE(d.Build(t));
    float out[4 * 32];
    ASSERT_TRUE(HeightSubBlockDecode(&r, -1000, 4, -1000, 4, d, out));
    // C0 = -995, C1 = -995: every row (-995 + 995, -995 + 995, -995 - 995, -995 - 995).
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], -1990.0f);
    EXPECT_EQ(out[96 + 3], -1990.0f);
}

TEST(TrnHeightTest, AOneSymbolTableGivesFlatSubBlocks) {
    // Symbol 512 with length 1, DC width 1: each sub-block is DC base + its DC bit; every
    // other coefficient is 0.
    std::string bits = BlockHead(40, 1, 0, 1) + Table({512}, 1);
    for (int sb = 0; sb < 64; ++sb) bits += std::string(sb % 2 ? "1" : "0") + std::string(15, '0');
    std::vector<uint8_t> data = BitsOf(bits);
    const uint8_t* cursor = data.data();
    Array<uint8_t> out;
    ASSERT_TRUE(HeightSectionDecode({32, 32}, &cursor, data.data() + data.size(), &out));
    EXPECT_EQ(cursor, data.data() + data.size());
    ASSERT_EQ(out.Count(), 4096u);
    const float* h = reinterpret_cast<const float*>(out.Data());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(h[y * 32 + x], ((y / 4) * 8 + x / 4) % 2 ? 41.0f : 40.0f);
    // The same stream cut inside the block fails it; so does an unmatched code.
    for (size_t cut : {size_t(3), size_t(20), data.size() - 9}) {
        const uint8_t* c = data.data();
        Array<uint8_t> o;
        EXPECT_FALSE(HeightSectionDecode({32, 32}, &c, data.data() + cut, &o)) << cut;
        EXPECT_EQ(o.Count(), 4096u); // the output is sized once
    }
    std::string bad = BlockHead(40, 1, 0, 1) + Table({512}, 2); // code 00 only: 1x is unmatched
    bad += "0" + std::string("01") + std::string(14 * 2, '0');
    for (int sb = 1; sb < 64; ++sb) bad += "0" + std::string(30, '0');
    std::vector<uint8_t> badData = BitsOf(bad);
    const uint8_t* c = badData.data();
    Array<uint8_t> o;
    EXPECT_FALSE(HeightSectionDecode({32, 32}, &c, badData.data() + badData.size(), &o));
}

TEST(TrnShadowTest, RowsEncodeAsRuns) {
    struct Case {
        const char* name;
        std::vector<uint32_t> setBits; // of a 272-bit row
        std::vector<uint8_t> coded;
    } cases[] = {
        {"all clear", {}, {255, 18}},
        {"one set bit first", {0}, {0, 1, 255, 17}},
        {"a run of 254", {254}, {254, 1, 17}},
        {"a run of 255", {255}, {255, 1, 1, 16}},
    };
    for (const Case& c : cases) {
        uint8_t row[34] = {};
        for (uint32_t b : c.setBits) row[b / 8] |= uint8_t(0x80 >> (b % 8));
        uint8_t out[300];
        uint32_t length = 0;
        ASSERT_TRUE(ShadowCompress(row, 272, 34, 1, out, out + sizeof out, &length));
        EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.coded) << c.name;
        uint8_t back[35];
        back[34] = 0x5A;
        EXPECT_TRUE(ShadowDecompress(length, out, back, 272, 34, 1)) << c.name;
        EXPECT_EQ(0, memcmp(back, row, 34)) << c.name;
    }
    // All set: 0, 255, 18. A run of 508: 255, 254.
    uint8_t ones[64];
    memset(ones, 0xFF, sizeof ones);
    uint8_t out[300];
    uint32_t length = 0;
    ShadowCompress(ones, 272, 34, 1, out, out + sizeof out, &length);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), (std::vector<uint8_t>{0, 255, 18}));
    ShadowCompress(ones, 508, 64, 1, out, out + sizeof out, &length);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), (std::vector<uint8_t>{0, 255, 254}));
    // A full mask of zeros: 544 bytes.
    std::vector<uint8_t> zero(9248, 0), coded(272 * 273);
    ShadowCompress(zero.data(), 272, 34, 272, coded.data(), coded.data() + coded.size(), &length);
    EXPECT_EQ(length, 544u);
}

TEST(TrnShadowTest, RowsThatDoNotAddUpFailWithoutWritingPastTheRow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> coded;
    } cases[] = {
        {"short (271)", {255, 17}},
        {"over (273)", {255, 19}},
        {"far over", {254, 254, 254}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mask(34 + 8, 0xEE);
        EXPECT_FALSE(ShadowDecompress(uint32_t(c.coded.size()), c.coded.data(), mask.data(), 272, 34, 1)) << c.name;
        for (size_t k = 34; k < mask.size(); ++k) EXPECT_EQ(mask[k], 0xEE) << c.name;
    }
    // The rows before a failing row are written.
    const std::vector<uint8_t> two = {0, 255, 18, 255, 17};
    std::vector<uint8_t> mask(68, 0);
    EXPECT_FALSE(ShadowDecompress(uint32_t(two.size()), two.data(), mask.data(), 272, 34, 2));
    EXPECT_EQ(mask[0], 0xFF);
    EXPECT_EQ(mask[33], 0xFF);
}
