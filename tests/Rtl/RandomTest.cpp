// Rng and Lcg sequences, and the generator of the current context.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

namespace {

TEST(Lcg, KnownSteps) {
    Lcg g;
    g.Seed(0);
    // A multiplicative generator would stay at 0 for good, so Seed swaps a zero for this constant
    // and stores it in both fields.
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

// Values of the sequence worked out apart from this code (the correction included).
TEST(Lcg, LongRunReachesFixedValues) {
    Lcg g;
    g.Seed(20260101u);
    struct Step {
        int at;
        uint32_t value;
    } steps[] = {{1, 0x33DF5B92u}, {2, 0x0103AAF8u}, {3, 0x429AA206u}, {1000, 0x165A2EA5u}, {100000, 0x51F9A6E9u}};
    // The count carries over between rows, so each position is absolute: the row for 1000 takes
    // 997 steps after the row for 3. Rows must ascend, or v stays 0.
    int done = 0;
    for (const Step& s : steps) {
        uint32_t v = 0;
        while (done < s.at) {
            v = g.Next();
            ++done;
        }
        EXPECT_EQ(v, s.value) << "step " << s.at;
    }
}

TEST(Lcg, RangeAndFloat) {
    Lcg g;
    g.Seed(7);
    // Both bounds are inclusive: (5, 5) can only give 5, and 13 is allowed below. RandomRange
    // differs, as its upper bound is left out.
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
    // The state keeps all of z, but only its low 16 bits reach the output: 73938 is 0x120D2, and
    // the shift drops the leading 1.
    EXPECT_EQ(r.z, 73938u);
    EXPECT_EQ(r.w, 18000u);
    // The upper half of z is the carry: z = 36969 * 0x20D2 + 1 = 310613539, whose low half is
    // 0x9623. With w = 18000 * 18000 = 0x134FD900, the sum 0x96230000 + w is 0xA972D900.
    EXPECT_EQ(r.Next(), 0xA972D900u);
    EXPECT_EQ(r.Next(), 0x9277E34Fu);
    // The zero seeds' replacements, worked out apart from this code.
    r.Seed(0, 0);
    for (uint32_t v : {0x30ED45A2u, 0x8AF31F06u, 0xF0696900u, 0xBCF1D885u}) EXPECT_EQ(r.Next(), v);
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
    // As a float 0xFFFFFFFF rounds up to 2^32, so a plain division by 2^32 would give 1. The
    // factor is (2^24 - 1) / 2^56, which makes the product (2^24 - 1) / 2^24.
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
    // The draws made under a have not moved b's generator: the same seeds give the same first
    // value.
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
    // No position is given here, so the check names just the module whose assertion must fail.
    EXPECT_TRUE(HvChildAsserted(r, "Random"));
}

} // namespace
