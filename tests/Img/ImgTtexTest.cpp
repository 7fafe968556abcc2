// The texture container: probe, codecs, tile borders, expansion, malformed files.
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgTtex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace img_img_ttex_test {

namespace {

using F = ImgFormat;

std::vector<uint8_t> Bytes(const ImgBytes& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Count()); }

// A DXT level compressed from a picture with flat areas, transparent holes and noise.
std::vector<uint8_t> MakeLevel(F format, ImgSize size, uint32_t seed) {
    std::vector<uint32_t> px(size_t(size.width) * size.height);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x) {
            uint32_t v;
            if ((x / 8 + y / 8) % 3 == 0) v = 0xFF3060C0;          // one solid colour
            else if ((x / 8 + y / 8) % 3 == 1) v = 0x00000000;     // transparent
            else v = (rng() & 0xFFFFFF) | (x & 4 ? 0xFF000000u : 0x80000000u);
            px[size_t(y) * size.width + x] = v;
        }
    std::vector<uint8_t> level(ImgCalcLevelBytes(format, size, 0));
    uint8_t* d[1] = {level.data()};
    const uint8_t* s[1] = {reinterpret_cast<const uint8_t*>(px.data())};
    ImgBltChain(d, nullptr, format, nullptr, s, nullptr, F::Argb8888, nullptr, size, 1, 0, nullptr);
    return level;
}

std::vector<uint32_t> Pixels(F format, ImgSize size, const uint8_t* level) {
    std::vector<uint32_t> px(size_t(size.width) * size.height);
    uint8_t* d[1] = {reinterpret_cast<uint8_t*>(px.data())};
    const uint8_t* s[1] = {level};
    ImgBltChain(d, nullptr, F::Argb8888, nullptr, s, nullptr, format, nullptr, size, 1, 0, nullptr);
    // A DXT1 block of transparent texels is stored as one canonical block: only its
    // (invisible) colour may change.
    if (format == F::Dxt1)
        for (auto& v : px)
            if (!(v >> 24)) v = 0;
    return px;
}

struct Decoded {
    bool ok;
    ImgProbe probe;
    std::vector<std::vector<uint8_t>> levels;
};

Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d{};
    d.ok = ImgTtexProbe(file.data(), uint32_t(file.size()), &d.probe);
    if (!d.ok) return d;
    ImgMipChain* c = ImgMemCreate(d.probe.format, d.probe.size, 0, nullptr);
    ImgTtexDecode(file.data(), uint32_t(file.size()), d.probe.format, d.probe.size, d.probe.info, ImgMemLevels(c),
                  nullptr);
    for (uint32_t i = 0; i < d.probe.info; ++i) {
        const uint8_t* l = ImgMemLevels(c)[i];
        d.levels.emplace_back(l, l + ImgCalcLevelBytes(d.probe.format, d.probe.size, i));
    }
    ImgMemFree(c);
    return d;
}

TEST(ImgTtex, ProbeChunkRules) {
    std::vector<uint8_t> f = {'T', 'T', 'E', 'X', 'D', 'X', 'T', '1', 4, 0, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    ImgProbe p;
    EXPECT_FALSE(ImgTtexProbe(f.data(), uint32_t(f.size()), &p));
    f[12] = 9;
    f.push_back(0x5A);
    ASSERT_TRUE(ImgTtexProbe(f.data(), uint32_t(f.size()), &p));
    EXPECT_EQ(p.format, F::Dxt1);
    EXPECT_EQ(p.info, 1u);
    Decoded d = Decode(f);
    EXPECT_EQ(d.levels[0], std::vector<uint8_t>(8, 0));
    f[16] = 32; // flags too large
    EXPECT_FALSE(ImgTtexProbe(f.data(), uint32_t(f.size()), &p));
    f[16] = 0;
    // Zero sizes and sizes beyond the dimension cap are refused; the cap itself is accepted.
    struct Dim {
        uint32_t w, h;
        bool ok;
    };
    for (Dim d : {Dim{0, 4, false}, Dim{4, 0, false}, Dim{65535, 4, false}, Dim{4, kImgTtexMaxDimension + 1, false},
                  Dim{8, 4, true}}) {
        f[8] = uint8_t(d.w), f[9] = uint8_t(d.w >> 8), f[10] = uint8_t(d.h), f[11] = uint8_t(d.h >> 8);
        EXPECT_EQ(ImgTtexProbe(f.data(), uint32_t(f.size()), &p), d.ok) << d.w << "x" << d.h;
    }
}

struct RoundCase {
    F format;
    ImgSize size;
};

class ImgTtexRoundTrip : public ::testing::TestWithParam<RoundCase> {};

TEST_P(ImgTtexRoundTrip, DecodesToTheSamePixels) {
    const RoundCase& c = GetParam();
    uint32_t n = ImgCalcLevelCount(c.size);
    std::vector<std::vector<uint8_t>> levels;
    std::vector<const uint8_t*> ptrs;
    for (uint32_t i = 0; i < n; ++i) {
        ImgSize ls{std::max(1u, c.size.width >> i), std::max(1u, c.size.height >> i)};
        levels.push_back(MakeLevel(c.format, ls, i));
    }
    for (auto& l : levels) ptrs.push_back(l.data());
    ImgBytes out;
    ASSERT_EQ(ImgTtexEncode(ptrs.data(), c.format, c.size, n, kImgTtexMagic, &out), 1u);
    uint32_t raw = 12;
    for (auto& l : levels) raw += uint32_t(l.size()) + 8;
    EXPECT_LT(out.Count(), raw);
    Decoded d = Decode(Bytes(out));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.probe.info, n);
    for (uint32_t i = 0; i < n; ++i) {
        ImgSize ls{std::max(1u, c.size.width >> i), std::max(1u, c.size.height >> i)};
        EXPECT_EQ(Pixels(c.format, ls, d.levels[i].data()), Pixels(c.format, ls, levels[i].data()))
            << ImgFormatIndex(c.format) << " level " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImgTtexRoundTrip,
                         ::testing::Values(RoundCase{F::Dxt1, {64, 32}}, RoundCase{F::Dxt3, {32, 32}},
                                           RoundCase{F::Dxt5, {64, 64}}, RoundCase{F::Dxta, {16, 16}},
                                           RoundCase{F::Dxt2, {16, 8}}, RoundCase{F::Dxt4, {8, 8}}));

TEST(ImgTtex, TransparentLevelIsBitsOnly) {
    std::vector<uint8_t> level(19 * 8);
    for (size_t b = 0; b < 19; ++b) {
        uint32_t w0 = 0xFFFF0000u, w1 = 0xFFFFFFFFu;
        std::memcpy(level.data() + 8 * b, &w0, 4);
        std::memcpy(level.data() + 8 * b + 4, &w1, 4);
    }
    // 76x4 pixels: 19 blocks in one row.
    const uint8_t* l[1] = {level.data()};
    ImgBytes out;
    ASSERT_EQ(ImgTtexEncode(l, F::Dxt1, {76, 4}, 1, kImgTtexMagic, &out), 1u);
    std::vector<uint8_t> f = Bytes(out);
    ASSERT_EQ(f.size(), 12u + 8 + 4);
    uint32_t flags, word;
    std::memcpy(&flags, f.data() + 16, 4);
    std::memcpy(&word, f.data() + 20, 4);
    EXPECT_EQ(flags, uint32_t(kImgTtexTransparentBlocks));
    // "01" "1" (18 transparent), then "1" "1" (1 transparent).
    EXPECT_EQ(word, 0x78000000u);
}

TEST(ImgTtex, TiledBordersMirror) {
    std::vector<uint8_t> level = MakeLevel(F::Dxt3, {256, 256}, 4);
    const uint8_t* l[1] = {level.data()};
    ImgBytes plain, tiled;
    ASSERT_EQ(ImgTtexEncode(l, F::Dxt3, {256, 256}, 1, kImgTtexMagic, &plain), 1u);
    ASSERT_EQ(ImgTtexEncode(l, F::Dxt3, {256, 256}, 1, kImgTtexMagicTiled, &tiled), 1u);
    uint32_t f1, f2;
    std::memcpy(&f1, plain.Data() + 16, 4);
    std::memcpy(&f2, tiled.Data() + 16, 4);
    EXPECT_FALSE(f1 & kImgTtexMirroredTileBorders);
    EXPECT_TRUE(f2 & kImgTtexMirroredTileBorders);
    Decoded d = Decode(Bytes(tiled));
    ASSERT_TRUE(d.ok);
    const std::vector<uint8_t>& t = d.levels[0];
    // Column 0 mirrors column 3 and column 1 mirrors column 2 (row 5, an inner row).
    auto block = [&](uint32_t col, uint32_t row) { return t.data() + (row * 64 + col) * 16; };
    for (uint32_t pair : {0u, 1u}) {
        const uint8_t* b = block(pair, 5);
        const uint8_t* s = block(3 - pair, 5);
        EXPECT_EQ(std::memcmp(b + 8, s + 8, 4), 0); // endpoints copied
        for (int r = 0; r < 4; ++r) {
            uint8_t ib = b[12 + r], is = s[12 + r];
            uint8_t rev = uint8_t((is & 3) << 6 | (is & 0xC) << 2 | (is & 0x30) >> 2 | (is & 0xC0) >> 6);
            EXPECT_EQ(ib, rev);
        }
    }
    // Inner blocks are stored exactly.
    EXPECT_EQ(std::memcmp(block(5, 5), level.data() + (5 * 64 + 5) * 16, 16), 0);
}

TEST(ImgTtex, BloatBuildsTheFullChain) {
    std::vector<uint8_t> level = MakeLevel(F::Dxt5, {256, 256}, 8);
    const uint8_t* l[1] = {level.data()};
    ImgBytes stored;
    ASSERT_EQ(ImgTtexEncode(l, F::Dxt5, {256, 256}, 1, kImgTtexMagic, &stored), 1u);
    ImgBytes whole;
    ASSERT_EQ(ImgTtexBloat(stored.Count(), stored.Data(), &whole, nullptr), 1u);
    Decoded d = Decode(Bytes(whole));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.probe.info, 9u);
    EXPECT_EQ(Pixels(F::Dxt5, {256, 256}, d.levels[0].data()), Pixels(F::Dxt5, {256, 256}, level.data()));
    // Step by step gives the same file.
    ImgBytes stepped;
    TtexBloatState* state = nullptr;
    uint32_t calls = 0, result = 0;
    do {
        result = ImgTtexBloat(stored.Count(), stored.Data(), &stepped, &state);
        ++calls;
    } while (state);
    EXPECT_EQ(result, 1u);
    EXPECT_GT(calls, 9u);
    EXPECT_EQ(Bytes(stepped), Bytes(whole));
    // Only "TTEX" is expanded.
    std::vector<uint8_t> tttx = Bytes(stored);
    tttx[2] = 'T';
    ImgBytes none;
    EXPECT_EQ(ImgTtexBloat(uint32_t(tttx.size()), tttx.data(), &none, nullptr), 0u);
}

// A container may hold a tiny first level of a texture whose full chain, or its ARGB 8888
// working copy, is beyond the image limit: the expansion refuses it instead of ending.
// One level chunk of zeros with the given payload size.
std::vector<uint8_t> OneChunkContainer(uint16_t side, uint32_t payload) {
    std::vector<uint8_t> f = {'T', 'T', 'E', 'X', 'D', 'X', 'T', '5'};
    for (int k = 0; k < 2; ++k) f.insert(f.end(), {uint8_t(side), uint8_t(side >> 8)});
    uint32_t chunk = 8 + payload;
    f.insert(f.end(), {uint8_t(chunk), uint8_t(chunk >> 8), uint8_t(chunk >> 16), uint8_t(chunk >> 24)});
    f.resize(f.size() + 4 + payload, 0);
    return f;
}

TEST(ImgTtex, BloatRefusesTexturesBeyondTheImageLimit) {
    for (uint16_t side : {20000, 30000}) { // ARGB chain 2.1 GB; DXT5 chain 1.2 GB
        // The least payload that can stand for a level of that size (6 blocks per bit).
        uint32_t blocks = uint32_t(side / 4) * uint32_t(side / 4);
        std::vector<uint8_t> f = OneChunkContainer(side, (blocks / 48 + 3) & ~3u);
        ImgProbe p;
        // Sides beyond the dimension cap are refused by the probe already.
        EXPECT_FALSE(ImgTtexProbe(f.data(), uint32_t(f.size()), &p)) << side;
        ImgBytes out;
        EXPECT_EQ(ImgTtexBloat(uint32_t(f.size()), f.data(), &out, nullptr), 0u) << side;
        TtexBloatState* state = nullptr;
        EXPECT_EQ(ImgTtexBloat(uint32_t(f.size()), f.data(), &out, &state), 0u) << side;
        EXPECT_EQ(state, nullptr);
    }
}

// A few bytes naming a huge first level are refused before anything is created for them.
TEST(ImgTtex, ProbeRefusesLevelsLargerThanTheirChunk) {
    ImgProbe p;
    std::vector<uint8_t> tiny = OneChunkContainer(8000, 4);
    EXPECT_FALSE(ImgTtexProbe(tiny.data(), uint32_t(tiny.size()), &p));
    // 4,000,000 blocks need 83,332 payload bytes (whole words) or more.
    std::vector<uint8_t> shortChunk = OneChunkContainer(8000, 83328), enough = OneChunkContainer(8000, 83332);
    EXPECT_FALSE(ImgTtexProbe(shortChunk.data(), uint32_t(shortChunk.size()), &p));
    EXPECT_TRUE(ImgTtexProbe(enough.data(), uint32_t(enough.size()), &p));
}

TEST(ImgTtex, MalformedContainers) {
    std::vector<uint8_t> a = MakeLevel(F::Dxt5, {32, 32}, 1), b = MakeLevel(F::Dxt5, {16, 16}, 2);
    const uint8_t* l[2] = {a.data(), b.data()};
    ImgBytes out;
    ASSERT_EQ(ImgTtexEncode(l, F::Dxt5, {32, 32}, 2, kImgTtexMagic, &out), 1u);
    std::vector<uint8_t> file = Bytes(out);
    // Bytes after the chunk of the 1x1 level (a terrain trailer) are ignored.
    std::vector<uint8_t> tiny = MakeLevel(F::Dxt1, {1, 1}, 3);
    const uint8_t* tl[1] = {tiny.data()};
    ImgBytes t;
    ASSERT_EQ(ImgTtexEncode(tl, F::Dxt1, {1, 1}, 1, kImgTtexMagic, &t), 1u);
    std::vector<uint8_t> trailer = Bytes(t);
    trailer.insert(trailer.end(), {'a', 'b', 'X', 'T', 'T', 'T'});
    ImgProbe p;
    ASSERT_TRUE(ImgTtexProbe(trailer.data(), uint32_t(trailer.size()), &p));
    EXPECT_EQ(p.info, 1u);
    for (size_t n = 0; n < file.size(); n += 3) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        Decode(cut);
    }
    std::mt19937 rng(5);
    for (int k = 0; k < 500; ++k) {
        std::vector<uint8_t> bad = file;
        for (int j = 0; j < 3; ++j) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        Decode(bad);
    }
}

} // namespace

} // namespace img_img_ttex_test
