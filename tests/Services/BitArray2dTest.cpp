// The chain of word layers: adding layers and words keeps every layer the same length, old
// words kept and new ones zero.
#include "Engine/Services/BitArray2d.h"

#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

namespace {

// Every layer's words: word i of layer l must be expected(l, i).
template <class F>
void ExpectWords(BitArray2d& b, uint32_t layers, uint32_t words, F expected) {
    ASSERT_EQ(b.LayerCount(), layers);
    ASSERT_EQ(b.WordCount(), words);
    for (uint32_t l = 0; l < layers; ++l)
        for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(b.Layer(l)[i], expected(l, i)) << l << "," << i;
}

uint32_t Pattern(uint32_t l, uint32_t i) {
    return 0x1000u * (l + 1) + i;
}

TEST(BitArray2dTest, LayersAndWordsGrowTogether) {
    BitArray2d b;
    EXPECT_EQ(b.LayerCount(), 1u);
    EXPECT_EQ(b.WordCount(), 0u);
    b.EnsureWords(9);
    ExpectWords(b, 1, 10, [](uint32_t, uint32_t) { return 0u; });
    for (uint32_t i = 0; i < 10; ++i) b.Layer(0)[i] = Pattern(0, i);

    b.EnsureLayers(0);
    EXPECT_EQ(b.LayerCount(), 1u);
    b.EnsureLayers(3); // layers 0 to 3
    ExpectWords(b, 4, 10, [](uint32_t l, uint32_t i) { return l == 0 ? Pattern(0, i) : 0u; });
    for (uint32_t l = 1; l < 4; ++l)
        for (uint32_t i = 0; i < 10; ++i) b.Layer(l)[i] = Pattern(l, i);

    uint32_t* before = b.Layer(2);
    b.EnsureWords(9); // already there
    EXPECT_EQ(b.Layer(2), before);
    ExpectWords(b, 4, 10, Pattern);

    b.EnsureWords(10);
    ExpectWords(b, 4, 11, [](uint32_t l, uint32_t i) { return i < 10 ? Pattern(l, i) : 0u; });

    b.EnsureLayers(2); // nothing missing
    EXPECT_EQ(b.LayerCount(), 4u);
    b.EnsureLayers(5);
    ExpectWords(b, 6, 11, [](uint32_t l, uint32_t i) { return l < 4 && i < 10 ? Pattern(l, i) : 0u; });

    // Large growth: old words kept, every new word zero in every layer.
    for (uint32_t l = 0; l < 6; ++l) b.Layer(l)[10] = Pattern(l, 10);
    b.EnsureWords(1000);
    ExpectWords(b, 6, 1001, [](uint32_t l, uint32_t i) {
        if (i == 10) return Pattern(l, 10);
        return l < 4 && i < 10 ? Pattern(l, i) : 0u;
    });
}

TEST(BitArray2dTest, LayersWithoutWordsStayEmpty) {
    BitArray2d b;
    b.EnsureLayers(2);
    EXPECT_EQ(b.LayerCount(), 3u);
    EXPECT_EQ(b.WordCount(), 0u);
    b.EnsureWords(0);
    ExpectWords(b, 3, 1, [](uint32_t, uint32_t) { return 0u; });
}

HV_CHILD_CASE(BitArray2dLayerPastTheChain) {
    BitArray2d b;
    b.EnsureWords(3);
    b.EnsureLayers(1);
    b.Layer(2);
}

TEST(BitArray2dTest, ALayerPastTheChainFailsItsAssertion) {
    HvExpectAsserts({{"BitArray2dLayerPastTheChain", "BitArray2d", 74}});
}

} // namespace
