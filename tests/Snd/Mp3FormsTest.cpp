// The decoder's SSE2 forms against its plain forms: each transform and the dequantisation's
// scaling on the same inputs give the same bits, and whole reference streams decode to the same
// samples with either set of forms.
#include "Engine/Snd/Mp3Int.h"
#include "tests/Snd/Mp3TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#if defined(__i386__) || defined(__x86_64__)

namespace {

// Random lines with zeros among them (the plain forms skip zero inputs), occasionally large.
void Fill(std::mt19937& rnd, float* v, size_t n, float scale) {
    std::uniform_real_distribution<float> value(-scale, scale);
    for (size_t i = 0; i < n; ++i) {
        // One value in eight is zero and one in eight is drawn a thousandfold larger; the other
        // six stay within scale.
        const uint32_t kind = rnd() % 8;
        v[i] = kind == 0 ? 0.0f : kind == 1 ? value(rnd) * 1000.0f : value(rnd);
    }
}

// Comparing bytes is stricter than ==: 0.0f and -0.0f differ here, while two NaNs with the same
// bits match.
bool SameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(Mp3Forms, ImdctLongGivesThePlainBits) {
    Mp3Startup();
    std::mt19937 rnd(11);
    for (int round = 0; round < 400; ++round) {
        alignas(16) float in[18];
        float overlapA[18], overlapB[18], outA[18], outB[18];
        Fill(rnd, in, 18, 1.0f);
        Fill(rnd, overlapA, 18, 1.0f);
        // The transform reads the overlap and leaves the next one in it, so each form needs its
        // own copy of the same start.
        std::memcpy(overlapB, overlapA, sizeof overlapA);
        const uint32_t sb = uint32_t(round % 32);
        // The window changes every 32 rounds, after sb has run through all subbands. Index 2 is
        // replaced by 0, as the short transform has its own function without a window argument:
        // rounds 64-95 use window 0, rounds 96-127 window 3.
        const float* window = g_mp3.imdctWin[(round / 32) % 4 == 2 ? 0 : (round / 32) % 4];
        Mp3ImdctLong(in, sb, outA, overlapA, window);
        Mp3ImdctLongSse2(in, sb, outB, overlapB, window);
        ASSERT_TRUE(SameBits(outA, outB, sizeof outA)) << round;
        ASSERT_TRUE(SameBits(overlapA, overlapB, sizeof overlapA)) << round;
    }
}

TEST(Mp3Forms, SynthMatrixGivesThePlainBits) {
    Mp3Startup();
    std::mt19937 rnd(12);
    for (int round = 0; round < 400; ++round) {
        alignas(16) float samples[32];
        Fill(rnd, samples, 32, 0.5f);
        if (round % 5 == 0) std::memset(samples + 16, 0, 16 * sizeof(float)); // silent upper half
        float rowA[64], rowB[64];
        // Both rows start with the same pattern, so an element that neither form writes compares
        // equal and one that only one form writes shows up.
        std::memset(rowA, 0x5A, sizeof rowA);
        std::memcpy(rowB, rowA, sizeof rowA);
        Mp3SynthMatrix(samples, rowA);
        Mp3SynthMatrixSse2(samples, rowB);
        ASSERT_TRUE(SameBits(rowA, rowB, sizeof rowA)) << round;
    }
}

TEST(Mp3Forms, SynthWindowGivesThePlainSamples) {
    // Every ring position, both strides, sums far beyond the 16-bit range and values that are
    // not numbers.
    Mp3Startup();
    std::mt19937 rnd(13);
    std::vector<float> store(16 * 64 + 4);
    // Rounds the address up to a multiple of 16; the four spare floats cover the shift. An address
    // ending in 4 moves by 12 bytes, or three floats.
    float* ring = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t(15));
    for (int round = 0; round < 192; ++round) {
        // As 3 and 16 share no factor, every ring position meets both scales within 48 rounds.
        const float scale = round % 3 == 0 ? 8.0f : 0.1f;
        Fill(rnd, ring, 16 * 64, scale);
        if (round % 16 == 15) ring[rnd() % (16 * 64)] = std::numeric_limits<float>::quiet_NaN();
        const uint32_t pos = uint32_t(round % 16);
        for (uint32_t stride : {2u, 4u}) {
            // The stride is in bytes. With stride 4 the last of the 32 samples takes bytes 126 and
            // 127 counted from outA, so the gaps between samples and the 16 bytes behind them must
            // keep their 0x33.
            alignas(16) uint8_t outA[128 + 16], outB[128 + 16];
            std::memset(outA, 0x33, sizeof outA);
            std::memset(outB, 0x33, sizeof outB);
            Mp3SynthWindow(ring, pos, outA + 2, stride);
            Mp3SynthWindowSse2(ring, pos, outB + 2, stride);
            ASSERT_TRUE(SameBits(outA, outB, sizeof outA)) << round << " stride " << stride;
        }
    }
}

TEST(Mp3Forms, ScaleLinesGivesThePlainBits) {
    Mp3Startup();
    std::mt19937 rnd(14);
    for (uint32_t count = 0; count < 24; ++count) {
        int16_t values[24];
        // Magnitudes end at 8206, below 0x4000, so the OR adds a separate bit and leaves the
        // magnitude alone: 5 becomes 0x4005.
        for (int16_t& v : values) v = int16_t((rnd() % 3 ? rnd() % 16 : rnd() % 8207) | (rnd() % 2 ? 0x4000 : 0));
        // The constant keeps the factor from being a plain power of two, so that the products have
        // to be rounded.
        const float factor = std::ldexp(1.0f, int(rnd() % 40) - 20) * 0.8408964f;
        float a[24], b[24];
        std::memset(a, 0x77, sizeof a);
        std::memcpy(b, a, sizeof a);
        Mp3ScaleLines(values, count, factor, a);
        Mp3ScaleLinesSse2(values, count, factor, b);
        // The whole arrays are compared, not just count elements: a write past count by one form
        // alone fails too.
        ASSERT_TRUE(SameBits(a, b, sizeof a)) << count;
    }
}

TEST(Mp3Forms, ReferenceStreamsDecodeAlikeWithEitherForm) {
    Mp3Startup();
    auto ctx = std::make_unique<Mp3Context>();
    for (const char* name : {"joint44", "stereo44crc", "mono48", "dual32", "clip44", "vbr44", "joint22", "mono24",
                             "stereo16crc", "mono11", "joint12", "mono8", "joint8"}) {
        SCOPED_TRACE(name);
        const std::string mp3 = Mp3RefFile(std::string(name) + ".mp3");
        ASSERT_FALSE(mp3.empty());
        Mp3SelectForms(0);
        const std::vector<int16_t> plain = Mp3DecodeAll(ctx.get(), mp3);
        Mp3SelectForms(1);
        const std::vector<int16_t> fast = Mp3DecodeAll(ctx.get(), mp3);
        // The selection is not tied to the context and would outlast this test, so it is restored
        // before the next assertion can return.
        Mp3SelectForms(g_mp3.hasSse2);
        // Two empty results would also compare equal.
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain, fast);
    }
}

} // namespace

#endif
