// Vertex formats: sizes, building, packing, conversion (every fast path against the generic
// path), texture-coordinate transforms and the two back-end callbacks.
#include "Engine/Gr/GrFvf.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTest.h"
#include "GrTestSupport.h"

#include <cstring>
#include <vector>

namespace {

struct Rng {
    uint32_t seed;
    uint32_t Next() { return seed = seed * 1664525u + 1013904223u; }
    float Float(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 8) / 16777216.0f; }
};

// Random vertices: floats in [-1, 1] everywhere, matrix indices 0-299 (beyond the palette too).
std::vector<uint8_t> RandomVertices(uint32_t fvf, uint32_t count, Rng& rng) {
    uint32_t size = GrFvfVertexSize(fvf);
    std::vector<uint8_t> v(static_cast<size_t>(size) * count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = v.data() + static_cast<size_t>(i) * size;
        for (uint32_t k = 0; k < size; k += 4) {
            float f = rng.Float(-1, 1);
            std::memcpy(p + k, &f, 4);
        }
        if (fvf & GrFvfMatrixIndex) {
            uint32_t index = rng.Next() % 300;
            std::memcpy(p + GrFvfItemOffset(fvf, GrFvfMatrixIndex), &index, 4);
        }
        if (fvf & GrFvfColor) {
            uint32_t c = rng.Next();
            std::memcpy(p + GrFvfItemOffset(fvf, GrFvfColor), &c, 4);
        }
    }
    return v;
}

std::vector<GrMatrix> RandomPalette(uint32_t n, Rng& rng) {
    std::vector<GrMatrix> palette(n);
    for (GrMatrix& m : palette) {
        for (auto& row : m.m)
            for (float& f : row) f = rng.Float(-2, 2);
        m.kind = GrMatrixRotated;
    }
    return palette;
}

TEST(GrFvf, SizesOffsetsAndMake) {
    const struct {
        uint32_t fvf, size;
    } sizes[] = {{0x0080, 0}, {0xFFFF, 132}, {0x001, 12}, {0x005, 24}, {0x007, 28}, {0x105, 32},
                 {0x107, 36}, {0x305, 40},   {0x705, 48}, {0xF05, 56}, {0x141, 32}, {0x135, 56}, {0x337, 68}};
    for (const auto& c : sizes) EXPECT_EQ(GrFvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    EXPECT_EQ(GrFvfItemOffset(0x337, GrFvfTexCoord0), 52u);
    EXPECT_EQ(GrFvfItemOffset(0x337, GrFvfNormal), 16u);

    const struct {
        uint32_t normal, sets, matrices, fvf, size;
    } makes[] = {{1, 2, 1, 0x305, 40}, {0, 0, 2, 0x003, 16}, {1, 8, 4, 0xFF07, 92}};
    for (const auto& c : makes) {
        uint32_t fvf = 0, size = 0;
        GrFvfMake(c.normal, c.sets, c.matrices, &fvf, &size);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(size, c.size);
    }
}

TEST(GrFvf, PackVector) {
    EXPECT_EQ(GrFvfPackVector(0, 0, 1), 0x008080FFu);
    EXPECT_EQ(GrFvfPackVector(-1, 0, 1), 0x000080FFu);
    EXPECT_EQ(GrFvfPackVector(0.5f, -1, 0), 0x00BF0080u);
}

float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The three-at-once packing used by the fast paths gives the scalar packing's words for any floats:
// zeros of both signs, +-1, values past +-1, huge values, infinities, NaNs, denormals, byte edges.
TEST(GrFvf, PackFrameEqualsPackVector) {
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.0000001f, -1.0000001f, 0.99999994f,
                                 -0.99999994f, 1.5f, -1.5f, 2.0f, -2.0f, 3.0f, -3.0f, 4.0f, -5.0f, 100.0f, -100.0f,
                                 1e20f, -1e20f, 3.4028235e38f, -3.4028235e38f};
    const uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FBFFFFFu,
                                 0xFFFFFFFFu, 0x00000001u, 0x80000001u, 0x007FFFFFu, 0x807FFFFFu, 0x00800000u,
                                 0x80800000u, 0x00400000u};
    for (uint32_t bits : specials) values.push_back(FloatOfBits(bits));
    // Every byte boundary k/128 - 1 and its float neighbours, where the rounding decides the byte.
    for (int k = -256; k <= 512; ++k) {
        float edge = static_cast<float>(k) / 128.0f - 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &edge, 4);
        for (int d = -3; d <= 3; ++d) values.push_back(FloatOfBits(bits + static_cast<uint32_t>(d)));
    }
    auto check = [](const float n[3], const float t[3], const float b[3]) {
        uint32_t out[3] = {0xCDCDCDCDu, 0xCDCDCDCDu, 0xCDCDCDCDu};
        GrFvfPackFrame(out, n, t, b);
        const float* v[3] = {n, t, b};
        for (int k = 0; k < 3; ++k) {
            uint32_t want = GrFvfPackVector(v[k][0], v[k][1], v[k][2]);
            if (out[k] != want) {
                ADD_FAILURE() << std::hex << "word " << k << " got 0x" << out[k] << " want 0x" << want;
                return false;
            }
        }
        return true;
    };
    // Each listed value in every lane position.
    for (size_t i = 0; i < values.size(); ++i) {
        float a[3] = {values[i], 0.25f, -0.75f}, b[3] = {0.1f, values[i], 0.9f}, c[3] = {-0.3f, 0.6f, values[i]};
        ASSERT_TRUE(check(a, b, c)) << "value index " << i;
        ASSERT_TRUE(check(c, a, b)) << "value index " << i;
    }
    // Random mixes of the listed values, random floats in and past [-1, 1], and random bit patterns.
    Rng rng{99};
    for (int i = 0; i < 200000; ++i) {
        float v[9];
        for (float& f : v) {
            switch (rng.Next() >> 30) {
            case 0: f = values[rng.Next() % values.size()]; break;
            case 1: f = rng.Float(-1.0f, 1.0f); break;
            case 2: f = rng.Float(-4.0f, 4.0f); break;
            default: f = FloatOfBits(rng.Next()); break;
            }
        }
        ASSERT_TRUE(check(v, v + 3, v + 6)) << "random case " << i;
    }
}

// The invariant that matters most: every fast path writes exactly what the generic path writes.
TEST(GrFvf, EveryFastPathEqualsTheGenericPath) {
    Rng rng{7};
    std::vector<GrMatrix> palette = RandomPalette(40, rng);
    for (uint32_t k = 0; k < GrFvfFastPathCount(); ++k) {
        uint32_t d, s, t;
        GrFvfFastPathKey(k, &d, &s, &t);
        EXPECT_EQ(GrFvfHasFastPath(d, s, t), 1u);
        const uint32_t n = 37;
        std::vector<uint8_t> src = RandomVertices(s, n, rng);
        size_t bytes = static_cast<size_t>(GrFvfVertexSize(d)) * (n + 2);
        std::vector<uint8_t> fast(bytes, 0xCD), generic(bytes, 0xCD);
        ConvertFvf(fast.data(), 1, d, src.data(), s, n, palette.data(), 40, t);
        GrFvfConvertGeneric(generic.data() + GrFvfVertexSize(d), d, src.data(), s, n, palette.data(), 40, t);
        EXPECT_EQ(fast, generic) << std::hex << "0x" << d << " from 0x" << s << " transform " << t;
    }
}

TEST(GrFvf, ConversionItems) {
    GrMatrix palette[45];
    for (int i = 0; i < 45; ++i) {
        GrMatrixIdentity(&palette[i]);
        palette[i].m[0][3] = static_cast<float>(i); // x moves by the matrix number
    }
    // 0x107 -> 0x105 without the flag still transforms: the index is consumed.
    struct V107 {
        float p[3];
        uint32_t index;
        float n[3];
        float uv[2];
    } src107{{1, 2, 3}, 300, {0, 0, 1}, {0.25f, 0.5f}};
    float out105[8];
    EXPECT_EQ(GrFvfHasFastPath(0x105, 0x107, 0), 1u);
    ConvertFvf(out105, 0, 0x105, &src107, 0x107, 1, palette, 45, 0);
    EXPECT_FLOAT_EQ(out105[0], 1 + 44.0f); // 300 mod 256 = 44
    EXPECT_FLOAT_EQ(out105[5], 1.0f);
    EXPECT_FLOAT_EQ(out105[6], 0.25f);
    // An index beyond the palette is clamped to its last matrix.
    ConvertFvf(out105, 0, 0x105, &src107, 0x107, 1, palette, 10, 0);
    EXPECT_FLOAT_EQ(out105[0], 1 + 9.0f);

    // 0x005 -> 0x105 adds (0, 0) coordinates (generic path); 0x105 -> 0x005 drops them.
    const float src005[6] = {1, 2, 3, 4, 5, 6};
    float out[8];
    std::memset(out, 0xCD, sizeof out);
    EXPECT_EQ(GrFvfHasFastPath(0x105, 0x005, 0), 0u);
    ConvertFvf(out, 0, 0x105, src005, 0x005, 1, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(out[5], 6.0f);
    EXPECT_EQ(out[6], 0.0f);
    EXPECT_EQ(out[7], 0.0f);
    float back[6];
    ConvertFvf(back, 0, 0x005, out, 0x105, 1, nullptr, 0, 0);
    EXPECT_EQ(std::memcmp(back, src005, sizeof back), 0);

    // 0x141 -> 0x141 with the flag moves the position but keeps the packed frame.
    struct V141 {
        float p[3];
        uint32_t frame[3];
        float uv[2];
    } a{{1, 1, 1}, {0x11, 0x22, 0x33}, {7, 8}}, b{};
    ConvertFvf(&b, 0, 0x141, &a, 0x141, 1, palette + 5, 1, 1);
    EXPECT_FLOAT_EQ(b.p[0], 6.0f);
    EXPECT_EQ(b.frame[2], 0x33u);

    // A count of 0 writes nothing.
    std::memset(out, 0xCD, sizeof out);
    ConvertFvf(out, 0, 0x105, src005, 0x005, 0, nullptr, 0, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(out)[0], 0xCD);
}

TEST(GrFvf, TexCoordTransformByKind) {
    float v[2][5] = {{0, 0, 0, 1, 2}, {0, 0, 0, 3, 4}}; // 0x101
    GrMatrix m;
    GrMatrixIdentity(&m);
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 2, m); // identity: nothing
    EXPECT_EQ(v[1][3], 3.0f);
    m.m[0][3] = 10;
    m.m[1][3] = 20;
    GrFvfTransformTexCoords(v, 1, 0x101, 0, 1, m); // kind 0: offset, from vertex 1 only
    EXPECT_EQ(v[0][3], 1.0f);
    EXPECT_EQ(v[1][3], 13.0f);
    EXPECT_EQ(v[1][4], 24.0f);
    m.kind = GrMatrixScaled;
    m.m[0][0] = 2;
    m.m[0][1] = 100; // ignored for a scale
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 1, m);
    EXPECT_EQ(v[0][3], 12.0f);
    m.kind = GrMatrixRotated;
    GrFvfTransformTexCoords(v, 0, 0x101, 0, 1, m);
    EXPECT_EQ(v[0][3], 12 * 2 + 22 * 100 + 10.0f);
}

TEST(GrFvf, CallbacksPlaneDistancesAndConvert) {
    GrDdiCallbacks& t = GrDdiCallbackTable();
    ASSERT_NE(t.DdiFvfPlaneDistances, nullptr);
    ASSERT_NE(t.DdiFvfConvert, nullptr);
    std::vector<float> planes(301 * 4, 0.0f);
    planes[0] = 1;              // row 0: x
    planes[300 * 4 + 1] = 1;    // row 300: y + 5
    planes[300 * 4 + 3] = 5;
    struct V3 {
        float p[3];
        uint32_t index;
    } v[2] = {{{1, 2, 3}, 0}, {{1, 2, 3}, 300}};
    float out[2];
    t.DdiFvfPlaneDistances(out, v, 0x003, 2, planes.data());
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 7.0f); // the full index selects the row
    float p[3];
    t.DdiFvfConvert(p, 0x001, v, 0x003, 1, [] {
        static GrMatrix m[1];
        GrMatrixIdentity(&m[0]);
        return m;
    }());
    EXPECT_EQ(p[2], 3.0f);
}

HV_CHILD_CASE(GrFvfTransformKeepsIndex) {
    float v[8] = {};
    GrMatrix m;
    GrMatrixIdentity(&m);
    ConvertFvf(v, 0, 0x003, v, 0x001, 1, &m, 1, 1);
}
HV_CHILD_CASE(GrFvfTexCoordSetBeyond) {
    float v[8] = {};
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.kind = 1;
    GrFvfTransformTexCoords(v, 0, 0x301, 2, 1, m);
}

TEST(GrFvf, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrFvfTransformKeepsIndex", "GrFvf", 200}, {"GrFvfTexCoordSetBeyond", "GrFvf", 400}});
}

} // namespace
