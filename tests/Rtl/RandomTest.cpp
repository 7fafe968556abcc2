// Rng and Lcg sequences, and the generator of the current context.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

namespace {

// Reference implementation of the textbook steps, written independently.
uint32_t RefLcgNext(uint32_t state) {
    uint32_t k = state / 44488u;
    uint32_t t = static_cast<uint32_t>(48271ull * state) - static_cast<uint32_t>(k * 0x7FFFFFFFull);
    if (t & 0x80000000u) t += 0x80000000u;
    return t == 0 ? 123459876u : t;
}

TEST(Lcg, KnownSteps) {
    Lcg g;
    g.Seed(0);
    EXPECT_EQ(g.state, 123459876u);
    EXPECT_EQ(g.seed, 123459876u);
    struct Case { uint32_t from, next; } cases[] = {
        {1u, 48271u},
        {48271u, 182605794u}, // 48271^2 mod (2^31 - 1)
        {1328368909u, 2128874214u}, // the correction adds 2^31
    };
    for (const Case& c : cases) {
        g.Seed(c.from);
        EXPECT_EQ(g.Next(), c.next) << c.from;
        EXPECT_EQ(g.state, c.next);
    }
}

TEST(Lcg, MatchesReferenceOverALongRun) {
    Lcg g;
    g.Seed(20260101u);
    uint32_t ref = 20260101u;
    for (int i = 0; i < 100000; ++i) {
        ref = RefLcgNext(ref);
        ASSERT_EQ(g.Next(), ref) << i;
    }
}

TEST(Lcg, RangeAndFloat) {
    Lcg g;
    g.Seed(7);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(g.NextRange(5, 5), 5u);
    for (int i = 0; i < 1000; ++i) {
        uint32_t v = g.NextRange(10, 13);
        EXPECT_GE(v, 10u);
        EXPECT_LE(v, 13u);
    }
    g.NextRange(0, 0xFFFFFFFFu); // the full range does not divide by zero
    g.Seed(1);
    EXPECT_FLOAT_EQ(g.NextFloat(), 48271.0f / 2147483648.0f);
}

TEST(Rng, ZeroSeedsAreReplaced) {
    Rng a, b;
    a.Seed(0, 0);
    b.Seed(0x1F123BB5u, 0x159A55E5u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Next(), b.Next());
}

TEST(Rng, FirstValuesFollowTheMultiplyWithCarrySteps) {
    Rng r;
    r.Seed(1, 2);
    // z = 36969 * 2 + 0, w = 18000 * 1 + 0
    EXPECT_EQ(r.Next(), (73938u << 16) + 18000u);
    EXPECT_EQ(r.z, 73938u);
    EXPECT_EQ(r.w, 18000u);
    // Next: z = 36969 * (73938 & 0xFFFF) + (73938 >> 16)
    uint32_t z = 36969u * (73938u & 0xFFFFu) + (73938u >> 16);
    uint32_t w = 18000u * 18000u;
    EXPECT_EQ(r.Next(), (z << 16) + w);
}

TEST(Rng, FloatStaysBelowOne) {
    Rng r;
    r.Seed(0, 0);
    for (int i = 0; i < 100000; ++i) {
        float f = r.NextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
    // The largest input maps below 1.
    r.z = 0; r.w = 0;
    EXPECT_LT(static_cast<float>(0xFFFFFFFFu) * (16777215.0f / 72057594037927936.0f), 1.0f);
}

TEST(Random, EachContextHasItsOwnGenerator) {
    PropContext* a = PropContextCreate(0);
    PropContext* b = PropContextCreate(0);
    ASSERT_NE(a->slots[PropSlotRandom], nullptr);
    ASSERT_NE(a->slots[PropSlotRandom], b->slots[PropSlotRandom]);
    PropSetCurrent(a);
    RandomSeed(5, 6);
    uint32_t first = RandomGet();
    for (int i = 0; i < 1000; ++i) {
        uint32_t v = RandomRange(0, 10);
        ASSERT_LT(v, 10u);
        float f = RandomFloatRange(2.0f, 4.0f);
        ASSERT_GE(f, 2.0f);
        ASSERT_LT(f, 4.0f);
    }
    PropSetCurrent(b);
    RandomSeed(5, 6);
    EXPECT_EQ(RandomGet(), first);
    PropSetCurrent(nullptr);
    PropContextDestroy(a);
    PropContextDestroy(b);
    // The default context holds the process's own generator.
    EXPECT_NE(PropGetDefault()->slots[PropSlotRandom], nullptr);
}

HV_CHILD_CASE(RandomWithoutContext) { RandomGet(); }

TEST(Random, ThreadWithoutContextFailsTheAssertion) {
    HvChildResult r = HvRunChild("RandomWithoutContext");
    EXPECT_TRUE(HvChildAsserted(r, "Random"));
}

} // namespace
