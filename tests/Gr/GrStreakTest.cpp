// Streaks: the sample ring, laying down samples on the smooth curve, fading and drifting, strip
// output, bounds and refused ribbons.
#include "Engine/Gr/GrStreak.h"

#include "Engine/Gr/GrTest.h"
#include "GrTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_streak_test {

namespace {

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

const Vector3 kStill{0, 0, 0};

void Update(HGrStreak h, uint32_t ribbon, float advance, Vector3 a, Vector3 b = {0, 1, 0}, Vector3 va = kStill,
            Vector3 vb = kStill) {
    GrStreakUpdateRibbon(h, ribbon, advance, &a, &va, &b, &vb);
}

struct Output {
    std::vector<Vertex> v;
    std::vector<uint16_t> i;
    uint32_t transformed = 7;
};

Output Draw(GrStreak* s, uint32_t extra = 0) {
    Output o;
    o.v.resize(s->GetVertexCount());
    o.i.resize(s->GetIndexCount());
    s->OutputVertices(s->GetVertexCount(), o.v.data(), s->GetFvf(), s->GetIndexCount(), o.i.data(), nullptr,
                      nullptr, &o.transformed, extra);
    return o;
}

TEST(GrStreak, FirstUpdatesLayTheHeadAndTheFirstQuad) {
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    ASSERT_EQ(GrStreakAddRibbon(h, 0, 1.0f, 0.25f, 1.0f), 0u);
    EXPECT_EQ(s->ribbons[0]->capacity, 7u);
    EXPECT_EQ(s->GetFvf(), 0x109u);
    Update(h, 0, 0.0f, {0, 0, 0});
    EXPECT_EQ(s->sampleTotal, 1u);
    EXPECT_EQ(s->GetVertexCount(), 2u);
    EXPECT_EQ(s->GetIndexCount(), 0u);
    Update(h, 0, 0.0f, {0, 0, 1});
    EXPECT_EQ(s->sampleTotal, 2u);
    EXPECT_EQ(s->GetIndexCount(), 6u);
    // A third update replaces the head.
    Update(h, 0, 0.0f, {0, 0, 2});
    EXPECT_EQ(s->sampleTotal, 2u);
    Output o = Draw(s);
    EXPECT_EQ(o.transformed, 0u);
    ASSERT_EQ(o.v.size(), 4u);
    EXPECT_EQ(o.v[0].z, 0.0f); // the first head stays as the first committed sample
    EXPECT_EQ(o.v[2].z, 2.0f);
    EXPECT_EQ(o.v[3].y, 1.0f);
    const uint16_t idx[6] = {0, 2, 3, 0, 3, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(o.i[k], idx[k]);
    GrStreakClose(h);
}

TEST(GrStreak, LongAdvanceLaysOnlyTheSamplesThatStillShow) {
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    GrStreakAddRibbon(h, 0, 1.0f, 0.25f, 0.5f);
    Update(h, 0, 0.0f, {0, 0, 0});
    Update(h, 0, 10.0f, {10, 0, 0});
    GrStreakRibbon& r = *s->ribbons[0];
    EXPECT_EQ(r.accumulator, 0.0f);
    ASSERT_EQ(r.count, 6u); // the faded first head, four samples, the new head
    const float fs[4] = {0.925f, 0.95f, 0.975f, 1.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        const GrStreakSample& x = r.At(k + 1);
        const float f = fs[k], c = 0.75f * f * f - 0.25f * f * f * f;
        EXPECT_NEAR(x.a.x, 10.0f * (0.5f * f + c), 1e-4f) << k;
        EXPECT_FLOAT_EQ(x.fade, 0.25f * static_cast<float>(k + 1)) << k;
        EXPECT_FLOAT_EQ(x.distance, 0.25f * static_cast<float>(k + 1)) << k;
    }
    EXPECT_EQ(r.At(0).fade, 0.0f);
    EXPECT_EQ(r.At(5).fade, 1.0f);
    EXPECT_EQ(r.At(5).a.x, 10.0f);
    // The head has u 1; the sample one length behind it has u 1 - texture scale.
    Output o = Draw(s);
    EXPECT_FLOAT_EQ(o.v[10].u, 1.0f);
    EXPECT_FLOAT_EQ(o.v[0].u, 0.5f);
    EXPECT_EQ(o.v[0].v, 0.0f);
    EXPECT_EQ(o.v[1].v, 1.0f);
    // Fixed to the path: u = distance x scale / length.
    r.flags |= GrStreakFixedTexture;
    o = Draw(s);
    EXPECT_FLOAT_EQ(o.v[10].u, 0.5f);
    EXPECT_FLOAT_EQ(o.v[2].u, 0.125f);

    // The next update drops the oldest sample once its newer neighbour has faded to the step.
    Update(h, 0, 0.3f, {10.3f, 0, 0});
    EXPECT_EQ(r.At(0).distance, 0.25f);
    EXPECT_EQ(r.At(0).fade, 0.0f);
    EXPECT_EQ(s->sampleTotal, r.count);
    GrStreakClose(h);
}

TEST(GrStreak, DistanceAdvanceAtRestLaysNothing) {
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    GrStreakAddRibbon(h, GrStreakDistance, 1.0f, 0.25f, 1.0f);
    Update(h, 0, 5.0f, {1, 2, 3}, {1, 2, 4}, {1, 0, 0});
    Update(h, 0, 5.0f, {1, 2, 3}, {1, 2, 4}, {1, 0, 0}); // the caller's advance is not used
    GrStreakRibbon& r = *s->ribbons[0];
    ASSERT_EQ(r.count, 2u);
    EXPECT_EQ(r.At(0).fade, 1.0f);
    EXPECT_EQ(r.At(0).a.x, 1.0f); // no drift
    EXPECT_EQ(r.accumulator, 0.0f);
    // Point A moving 0.6: two samples from the measured distance, older ones drift with it.
    Update(h, 0, 0.0f, {1.6f, 2, 3}, {1.6f, 2, 4}, {1, 0, 0});
    EXPECT_EQ(r.count, 4u);
    EXPECT_FLOAT_EQ(r.At(0).a.x, 1.6f);
    EXPECT_NEAR(r.accumulator, 0.1f, 1e-6f);
    GrStreakClose(h);
}

TEST(GrStreak, ColoursFadeWithTheSamples) {
    const struct {
        uint32_t flags;
        uint32_t extra;
        Color32 color;
        Color32 expected;
    } cases[] = {
        {0, 0, 0x80123456u, 0x40123456u},
        {GrStreakFullAlpha, 0, 0x80123456u, 0xFF123456u},
        {0, 0x2000, 0x80FFFFFFu, 0x207F7F7Fu},
    };
    for (const auto& c : cases) {
        HGrStreak h = GrStreakCreate(0);
        GrStreak* s = GrStreakFromHandle(h);
        GrStreakAddRibbon(h, c.flags, 1.0f, 0.25f, 1.0f);
        GrStreakSetColor(h, 0, c.color);
        Update(h, 0, 0.0f, {0, 0, 0});
        s->ribbons[0]->At(0).fade = 0.5f;
        EXPECT_EQ(Draw(s, c.extra).v[1].color, c.expected) << std::hex << c.color;
        GrStreakClose(h);
    }
}

TEST(GrStreak, RibbonsShareTheBuffersAndTheBounds) {
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    GrStreakUpdateBounds(h); // no ribbon: no bound
    EXPECT_EQ(s->bound.radius, 0.0f);
    GrStreakAddRibbon(h, 0, 1.0f, 0.5f, 1.0f);
    GrStreakAddRibbon(h, 0, 1.0f, 0.5f, 1.0f);
    GrStreakAddRibbon(h, 0, 1.0f, 0.5f, 1.0f); // never updated: adds nothing
    Update(h, 0, 0.0f, {0, 0, 0}, {0, 1, 0});
    Update(h, 0, 0.0f, {1, 0, 0}, {1, 1, 0});
    Update(h, 1, 0.0f, {5, 5, 5}, {5, 5, 6});
    Update(h, 1, 0.0f, {6, 5, 5}, {6, 5, 6});
    GrStreakUpdateBounds(h);
    EXPECT_FLOAT_EQ(s->bound.center.x, 3.0f);
    EXPECT_FLOAT_EQ(s->bound.half.z, 3.0f);
    Output o = Draw(s);
    ASSERT_EQ(o.v.size(), 8u);
    ASSERT_EQ(o.i.size(), 12u);
    const uint16_t second[6] = {4, 6, 7, 4, 7, 5};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(o.i[6 + k], second[k]);
    GrStreakClose(h);
}

TEST(GrStreak, OutsideRibbonsAreRefusedNotAsserted) {
    GrLogCapture log;
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float length, spacing, scale;
    } refused[] = {{0, 0.25f, 1}, {1, 0, 1}, {-1, 0.25f, 1}, {nan, 0.25f, 1}, {1, nan, 1}, {1, 0.25f, nan},
                   {1e6f, 1e-6f, 1}, {1, 1e-5f, 1}};
    for (const auto& r : refused) EXPECT_EQ(GrStreakAddRibbon(h, 0, r.length, r.spacing, r.scale), 0xFFFFFFFFu);
    EXPECT_EQ(log.Lines().size(), 8u);
    // Rings of all ribbons together stay within 16-bit indices.
    uint32_t added = 0;
    while (GrStreakAddRibbon(h, 0, 1.0f, 1.0f / 1000, 1.0f) != 0xFFFFFFFFu) ++added;
    EXPECT_EQ(added, GrStreakMaxSamples / 1003);
    EXPECT_LE(s->capacityTotal * 2, 65536u);
    // A negative or broken advance counts as none.
    Update(h, 0, 0.0f, {0, 0, 0});
    Update(h, 0, -5.0f, {0, 0, 0});
    Update(h, 0, nan, {0, 0, 0});
    EXPECT_EQ(s->ribbons[0]->At(0).fade, 1.0f);
    EXPECT_EQ(s->ribbons[0]->accumulator, 0.0f);
    GrStreakClose(h);
}

// Random swings with a seeded sequence: the ring stays within its capacity, the total matches,
// fades stay in 0..1, indices in range, and a pinned result of this implementation.
TEST(GrStreak, SeededSwingsKeepTheirInvariants) {
    std::srand(31337);
    HGrStreak h = GrStreakCreate(0);
    GrStreak* s = GrStreakFromHandle(h);
    GrStreakAddRibbon(h, 0, 0.5f, 0.02f, 1.0f);
    GrStreakAddRibbon(h, GrStreakDistance | GrStreakFixedTexture, 3.0f, 0.1f, 2.0f);
    auto rnd = [] { return static_cast<float>(std::rand()) / 32767.0f; };
    for (int frame = 0; frame < 300; ++frame) {
        const float angle = static_cast<float>(frame) * 0.1f;
        const Vector3 a{std::cos(angle), std::sin(angle), 0}, b{2 * std::cos(angle), 2 * std::sin(angle), 0};
        const Vector3 drift{0, 0, rnd() - 0.5f};
        for (uint32_t r = 0; r < 2; ++r) Update(h, r, rnd() * 0.1f, a, b, drift, drift);
        uint32_t total = 0;
        for (const GrStreakRibbon* r : s->ribbons) {
            ASSERT_LE(r->count, r->capacity);
            total += r->count;
            for (uint32_t i = 0; i < r->count; ++i) {
                const GrStreakSample& x = const_cast<GrStreakRibbon*>(r)->At(i);
                ASSERT_GE(x.fade, 0.0f);
                ASSERT_LE(x.fade, 1.0f);
            }
        }
        ASSERT_EQ(total, s->sampleTotal);
    }
    GrStreakUpdateBounds(h);
    Output o = Draw(s);
    for (uint16_t i : o.i) ASSERT_LT(i, o.v.size());
    // The bound holds every head and every sample that has aged at least once.
    const GrBound& bound = s->bound;
    EXPECT_GT(bound.radius, 0.0f);
    for (uint32_t v = 0, r = 0; r < 2; ++r) {
        v += 2 * s->ribbons[r]->count;
        for (uint32_t k = v - 2; k < v; ++k) {
            EXPECT_LE(std::fabs(o.v[k].x - bound.center.x), bound.half.x + 1e-4f);
            EXPECT_LE(std::fabs(o.v[k].z - bound.center.z), bound.half.z + 1e-4f);
        }
    }
    // Pinned from this implementation (the runtime's rand sequence from seed 31337).
    EXPECT_EQ(s->sampleTotal, 59u);
    EXPECT_EQ(GrTestBits(o.v[0].z), 1037412134u);
    GrStreakClose(h);
}

HV_CHILD_CASE(GrStreakRibbonBeyond) {
    HGrStreak h = GrStreakCreate(0);
    GrStreakSetColor(h, 0, 0);
}
HV_CHILD_CASE(GrStreakOutputWrongCount) {
    HGrStreak h = GrStreakCreate(0);
    uint32_t flag;
    GrStreakFromHandle(h)->OutputVertices(2, nullptr, 0x109, 0, nullptr, nullptr, nullptr, &flag, 0);
}

TEST(GrStreak, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrStreakRibbonBeyond", "GrStreak", 120}, {"GrStreakOutputWrongCount", "GrStreak", 200}});
}

} // namespace

} // namespace gr_gr_streak_test
