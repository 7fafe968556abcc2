// Math helpers: bit scans, rounding with range checks, geometry and the fast approximations.
#include "Base/rtl/RtlMath.h"
#include "tests/support/HvChild.h"
#include "Base/rtl/RtlTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Copies the bytes because reading a float through an integer pointer is undefined in C++. For
// example, 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

// The signed limit is 2^21: this is the first whole value refused, while 2097151 is still accepted
// in the rounding table.
HV_CHILD_CASE(MathRoundTooLarge) { MathRound(2097152.0f); }
HV_CHILD_CASE(MathRoundNaN) { MathRound(std::numeric_limits<float>::quiet_NaN()); }
// The floor of -0.25 is -1, which has no unsigned result. Rounding or ceiling -0.5 gives 0 and is
// therefore allowed.
HV_CHILD_CASE(MathFloorUNegative) { MathFloorU(-0.25f); }
// The unsigned limit is 2^22, twice the signed one; 4194303 still passes.
HV_CHILD_CASE(MathRoundUTooLarge) { MathRoundU(4194304.0f); }

TEST(Math, BitScans) {
    EXPECT_EQ(MathBitHigh(0x80000000u), 31u);
    // Zero has no set bit, yet both scans return a value: 0 here and 31 from MathBitLow. A caller
    // must test for zero itself, since 1 and 0x80000000 give those same answers.
    EXPECT_EQ(MathBitHigh(0), 0u);
    EXPECT_EQ(MathBitHigh(1), 0u);
    EXPECT_EQ(MathBitHigh(0x00012345u), 16u);
    EXPECT_EQ(MathBitLow(0), 31u);
    EXPECT_EQ(MathBitLow(0x80000000u), 31u);
    EXPECT_EQ(MathBitLow(0x00012340u), 6u);
}

TEST(Math, RoundingTable) {
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and 1000000.5 gives 1000000.
    // Adding a half and truncating would fail these rows.
    struct Case { float f; int32_t round, ceil, floor; };
    const Case cases[] = {
        {2.5f, 2, 3, 2},     {3.5f, 4, 4, 3},       {-2.5f, -2, -2, -3}, {-0.5f, 0, 0, -1},
        {0.0f, 0, 0, 0},     {1.25f, 1, 2, 1},      {-1.75f, -2, -1, -2}, {7.0f, 7, 7, 7},
        {2097151.0f, 2097151, 2097151, 2097151},    {-2097151.0f, -2097151, -2097151, -2097151},
        {1000000.5f, 1000000, 1000001, 1000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathRound(c.f), c.round) << c.f;
        EXPECT_EQ(MathCeil(c.f), c.ceil) << c.f;
        EXPECT_EQ(MathFloor(c.f), c.floor) << c.f;
        EXPECT_EQ(MathRoundF(c.f), static_cast<float>(c.round)) << c.f;
        EXPECT_EQ(MathCeilF(c.f), static_cast<float>(c.ceil)) << c.f;
        EXPECT_EQ(MathFloorF(c.f), static_cast<float>(c.floor)) << c.f;
    }
}

TEST(Math, UnsignedRounding) {
    EXPECT_EQ(MathRoundU(-0.5f), 0u);
    EXPECT_EQ(MathRoundU(2.5f), 2u);
    EXPECT_EQ(MathRoundU(3.5f), 4u);
    EXPECT_EQ(MathRoundU(4194303.0f), 4194303u);
    EXPECT_EQ(MathCeilU(0.1f), 1u);
    EXPECT_EQ(MathCeilU(-0.5f), 0u);
    EXPECT_EQ(MathFloorU(0.0f), 0u);
    EXPECT_EQ(MathFloorU(2.99f), 2u);
    EXPECT_EQ(MathFloorU(4194303.0f), 4194303u);
}

TEST(Math, OutOfRangeAndNaNAreAssertionFailures) {
    // Each check has its own line: the lower bound (NaN included) first, then the upper.
    struct Case { const char* child; int line; };
    const Case cases[] = {{"MathRoundTooLarge", 31}, {"MathRoundNaN", 30}, {"MathFloorUNegative", 110},
                          {"MathRoundUTooLarge", 91}};
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "Math", c.line)) << c.child;
    }
}

TEST(Math, FastApproximations) {
    // The fast helpers overwrite their argument, and even an exact input gives an inexact result:
    // the reciprocal of 1 comes out near 0.99805.
    float r = 1.0f;
    MathFastRecip(&r);
    EXPECT_NEAR(r, 0.99805f, 1e-4);
    float s = 4.0f;
    MathFastSqrt(&s);
    EXPECT_NEAR(s, 2.0078f, 1e-4);
    float q = 4.0f;
    MathFastInvSqrt(&q);
    EXPECT_NEAR(q, 0.49806f, 1e-4);
    // Steps by a factor, not a fixed amount, so that small and large magnitudes are sampled alike
    // from 0.001 up to a million.
    for (float x = 0.001f; x < 1e6f; x *= 1.37f) {
        float a = x, b = -x, c = x, d = x;
        MathFastRecip(&a);
        MathFastRecip(&b);
        MathFastSqrt(&c);
        MathFastInvSqrt(&d);
        // The products and quotients compare against 1, which makes the bounds relative: 0.25% for
        // the reciprocal and about 0.83% for the two roots.
        ASSERT_NEAR(a * x, 1.0f, 1.0f / 400) << x;
        ASSERT_NEAR(b * -x, 1.0f, 1.0f / 400) << x;
        ASSERT_NEAR(c / std::sqrt(x), 1.0f, 1.0f / 120) << x;
        ASSERT_NEAR(d * std::sqrt(x), 1.0f, 1.0f / 120) << x;
    }
}

TEST(Math, ApproximationTablesTellingRows) {
    const uint32_t* R = MathRecipTable();
    const uint32_t* Q = MathInvSqrtTable();
    const uint32_t* S = MathSqrtTable();
    EXPECT_EQ(R[0], 0x7F8040u);
    EXPECT_EQ(R[255], 0x002008u);
    EXPECT_EQ(Q[0], 0xB450FDu);
    EXPECT_EQ(Q[127], 0x800000u);
    EXPECT_EQ(Q[128], 0x7F017Fu);
    EXPECT_EQ(Q[255], 0x3504F4u);
    EXPECT_EQ(S[0], 0x35B99Du);
    EXPECT_EQ(S[127], 0x7FFFFFu);
    EXPECT_EQ(S[128], 0x807FC0u);
    EXPECT_EQ(S[255], 0xB504F3u);
    // Every row within one unit of the rule.
    for (uint32_t i = 0; i < 256; ++i) {
        // The two halves of the table follow different formulas. Row 127 gives sqrt(2) / sqrt(2) =
        // 1, and row 128 starts again near 2 with 2 / sqrt(1 + 1/128).
        double q = i < 128 ? std::sqrt(2.0) / std::sqrt(1 + (i + 1) / 128.0) : 2 / std::sqrt(1 + (i - 127) / 128.0);
        double s = i < 128 ? std::sqrt(2 * (1 + (i + 1) / 128.0)) : std::sqrt(1 + (i - 127) / 128.0);
        // The rows hold float bits less a base that depends on the half. For row 127, 0x3F800000 -
        // 0x3F000000 is 0x800000, the value checked above. Signed 64-bit arithmetic lets the
        // difference go either way.
        int64_t qWant = static_cast<int64_t>(Bits(static_cast<float>(q))) - (i < 128 ? 0x3F000000 : 0x3F800000);
        int64_t sWant = static_cast<int64_t>(Bits(static_cast<float>(s))) - (i < 128 ? 0x3F800000 : 0x3F000000);
        ASSERT_LE(std::llabs(static_cast<int64_t>(Q[i]) - qWant), 1) << i;
        // The one-unit tolerance is needed: in row 127 the rule gives sqrt(4) = 2, hence 0x800000,
        // while the table holds 0x7FFFFF.
        ASSERT_LE(std::llabs(static_cast<int64_t>(S[i]) - sWant), 1) << i;
    }
}

TEST(Math, NormalizeZeroAndUnit) {
    Vector3 out;
    // Dividing by a zero length would give NaN, so a zero vector must come back as zero.
    MathNormalize3(&out, {0, 0, 0});
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    MathNormalize3(&out, {-0.0f, 0, 0}); // a negative zero is still a zero vector
    EXPECT_FALSE(std::isnan(out.x));
    MathNormalize3(&out, {3, 0, 4});
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    Vector2 v = {0, 0};
    // Vector2 normalizes in place and returns 0 when there is no direction to keep, nonzero
    // otherwise.
    EXPECT_EQ(v.Normalize(), 0u);
    v = {0, -5};
    EXPECT_NE(v.Normalize(), 0u);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
    Vector2 w;
    MathNormalize2(&w, {1, 1});
    EXPECT_FLOAT_EQ(w.x, std::sqrt(0.5f));
}

TEST(Math, PlaneAndClosestPoint) {
    MathPlane pl;
    // Point order sets the side the normal faces. Here (-1, 1, 0) x (-1, 0, 0) is (0, 0, 1);
    // swapping two points would turn it round. Points on the plane satisfy normal * p + d = 0,
    // hence d = -5.
    MathPlaneFromPoints(&pl, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    EXPECT_FLOAT_EQ(std::fabs(pl.z), 1.0f);
    EXPECT_FLOAT_EQ(pl.z * 5 + pl.d, 0.0f);
    // The normal is (p2 - p1) x (p0 - p1).
    EXPECT_FLOAT_EQ(pl.z, 1.0f);
    EXPECT_FLOAT_EQ(pl.d, -5.0f);
    Vector3 c;
    MathClosestPointOnSegment(&c, {5, 5, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 5.0f);
    EXPECT_FLOAT_EQ(c.y, 0.0f);
    // The projection falls at -0.5 of the segment and is clamped to its start; the next case falls
    // at 1.5 and is clamped to its end.
    MathClosestPointOnSegment(&c, {-5, 5, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    MathClosestPointOnSegment(&c, {15, 5, 0}, {0, 0, 0}, {10, 0, 0});
    EXPECT_FLOAT_EQ(c.x, 10.0f);
}

TEST(Math, SegmentDistancesAndIntersections) {
    float t = -1;
    EXPECT_FLOAT_EQ(MathDistSqToSegment2Ex({5, 3}, {0, 0}, {10, 0}, &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The nearest point is the end (0, 0), so the squared distance is 9 + 16 = 25; no root is
    // taken.
    EXPECT_FLOAT_EQ(MathDistSqToSegment2({-3, 4}, {0, 0}, {10, 0}), 25.0f);
    EXPECT_FLOAT_EQ(MathDistSqToSegment2({1, 1}, {2, 2}, {2, 2}), 2.0f); // zero length: distance to b
    // Each segment is a start point and a direction, not two end points. These two meet at (1, 1),
    // halfway along both.
    EXPECT_EQ(MathSegmentsCross2({0, 0}, {2, 2}, {0, 2}, {2, -2}), 1u);
    // The lines meet at (1, 1), but the second segment would need 1 / 0.9, about 1.11 of its
    // length, to get there.
    EXPECT_EQ(MathSegmentsCross2({0, 0}, {1, 1}, {0, 2}, {0.9f, -0.9f}), 0u);
    EXPECT_EQ(MathSegmentsCross2({0, 0}, {1, 0}, {0, 1}, {1, 0}), 0u); // parallel
    EXPECT_EQ(MathSegmentsCross2({0, 0}, {1, 0}, {1, -1}, {0, 1}), 1u); // ends touch
    float s, u;
    EXPECT_EQ(MathLineIntersect2({0, 0}, {1, 0}, {3, -1}, {0, 2}, &s, &u), 1u);
    // Lines have no ends, so a parameter beyond 1 is a valid hit: (0, 0) + 3 * (1, 0) equals (3,
    // -1) + 0.5 * (0, 2).
    EXPECT_FLOAT_EQ(s, 3.0f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_EQ(MathLineIntersect2({0, 0}, {1, 1}, {3, 0}, {2, 2}, &s, &u), 0u);
}

TEST(Math, SegmentAndLineAgainstACircle) {
    const MathCircle c = {0, 0, 10};
    float t1, t2;
    // Being inside counts as a hit although the rim is not crossed. The parameters are those of
    // the endless line, (-10 + 1) / 2 = -4.5 and (10 + 1) / 2 = 5.5.
    EXPECT_EQ(MathSegmentCircle2(c, {-1, 0}, {2, 0}, &t1, &t2), 1u); // wholly inside
    EXPECT_LT(t1, 0.0f);
    EXPECT_GT(t2, 1.0f);
    EXPECT_EQ(MathSegmentCircle2(c, {-20, 0}, {15, 0}, &t1, &t2), 1u); // enters
    EXPECT_FLOAT_EQ(t1, 10.0f / 15.0f);
    // The segment ends at x = -20, short of the rim at -10. The endless line below goes on and
    // meets it at t = 2 and t = 4.
    EXPECT_EQ(MathSegmentCircle2(c, {-30, 0}, {10, 0}, &t1, &t2), 0u); // stops short
    EXPECT_EQ(MathLineCircle2(c, {-30, 0}, {10, 0}, &t1, &t2), 1u);
    EXPECT_FLOAT_EQ(t1, 2.0f);
    EXPECT_FLOAT_EQ(t2, 4.0f);
    EXPECT_EQ(MathLineCircle2(c, {-30, 20}, {10, 0}, &t1, &t2), 0u); // misses
    EXPECT_EQ(MathSegmentCircle2(c, {1, 1}, {0, 0}, &t1, &t2), 0u);  // no direction
}
