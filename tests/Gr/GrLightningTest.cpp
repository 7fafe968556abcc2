// Lightning: firing, target choice, bolt shapes, re-shaping, bounds, ribbon output, colour tables,
// broken bolts and refused settings.
#include "Engine/Gr/GrLightning.h"

#include "GrTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_lightning_test {

namespace {

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kNoSpread[2] = {0, 0};

struct Params {
    float life[2] = {10, 10};
    float rejitter = 0;
    uint32_t segments = 1;
    float scroll = 0;
    float textureLength = 5;
    float halfWidth = 1;
    float jaggedness = 0;
    uint32_t flags = 0;
};

HGrLightning Make(const Params& s = {}) {
    return GrLightningCreate(0, s.life, s.rejitter, s.segments, s.scroll, s.textureLength, s.halfWidth,
                             s.jaggedness, s.flags);
}

// A source at a, a target at b, both without spread; the source's accumulator emptied.
GrLightning* Pair(HGrLightning h, Vector3 a, Vector3 b, float interval = 0.25f) {
    GrLightningAddSource(h, GrLightningBall, interval, kNoSpread, &a, 0xFFFFFFFFu);
    GrLightningAddTarget(h, GrLightningBall, kNoSpread, &b);
    GrLightning* l = GrLightningFromHandle(h);
    l->sources[l->sources.Count() - 1].accumulator = 0;
    return l;
}

struct Output {
    std::vector<Vertex> v;
    std::vector<uint16_t> i;
    uint32_t transformed = 7;
};

// The camera at `eye` looking along the world axes; the object placed by the identity.
Output Draw(GrLightning* l, Vector3 eye = {5, 0, 10}, uint32_t extra = 0) {
    GrMatrix view, palette;
    GrMatrixIdentity(&view);
    GrMatrixIdentity(&palette);
    view.m[0][3] = -eye.x;
    view.m[1][3] = -eye.y;
    view.m[2][3] = -eye.z;
    Output o;
    o.v.resize(l->GetVertexCount());
    o.i.resize(l->GetIndexCount());
    l->OutputVertices(l->GetVertexCount(), o.v.data(), l->GetFvf(), l->GetIndexCount(), o.i.data(), &palette,
                      &view, &o.transformed, extra);
    return o;
}

TEST(GrLightning, SourcesFireAtTheirIntervals) {
    HGrLightning h = Make();
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0});
    // 1 s at 0.25: the loop stops when the accumulator equals the interval.
    EXPECT_EQ(GrLightningUpdate(h, 1, 1.0f, 1), 1);
    EXPECT_EQ(l->bolts.Count(), 3u);
    EXPECT_FLOAT_EQ(l->sources[0].accumulator, 0.25f);
    // 2.5 s steps by 1 s only.
    GrLightningUpdate(h, 1, 2.5f, 1);
    EXPECT_FLOAT_EQ(l->bolts[0].age, 1.0f);
    EXPECT_EQ(l->bolts.Count(), 7u);
    EXPECT_FLOAT_EQ(l->sources[0].accumulator, 0.25f);
    GrLightningClose(h);

    // Interval 0 is raised to 0.01; the accumulator starts within the interval.
    h = Make();
    const Vector3 p{0, 0, 0};
    EXPECT_EQ(GrLightningAddSource(h, GrLightningDisc, 0.0f, kNoSpread, &p, 1), 0u);
    l = GrLightningFromHandle(h);
    EXPECT_EQ(l->sources[0].interval, 0.01f);
    EXPECT_GE(l->sources[0].accumulator, 0.0f);
    EXPECT_LE(l->sources[0].accumulator, 0.01f);
    GrLightningSetSource(h, 0, GrLightningDisc, -3.0f, kNoSpread, &p, 1);
    EXPECT_EQ(l->sources[0].interval, 0.01f);
    GrLightningClose(h);
}

TEST(GrLightning, TargetMasksChooseOrPreventBolts) {
    const struct {
        uint32_t sourceTargets, updateTargets;
        uint32_t bolts;
    } cases[] = {{0xFFFFFFFFu, 0, 0}, {0x2, 0x1, 0}, {0x2, 0x3, 3}, {0x3, 0x2, 3}};
    for (const auto& c : cases) {
        HGrLightning h = Make();
        const Vector3 a{0, 0, 0}, b{10, 0, 0}, d{0, 10, 0};
        GrLightningAddSource(h, GrLightningBall, 0.25f, kNoSpread, &a, c.sourceTargets);
        GrLightningAddTarget(h, GrLightningBall, kNoSpread, &b);
        GrLightningAddTarget(h, GrLightningBall, kNoSpread, &d);
        GrLightning* l = GrLightningFromHandle(h);
        l->sources[0].accumulator = 0;
        GrLightningUpdate(h, 1, 1.0f, c.updateTargets);
        ASSERT_EQ(l->bolts.Count(), c.bolts) << c.sourceTargets << " " << c.updateTargets;
        for (const GrLightningBolt& bolt : l->bolts) EXPECT_EQ(bolt.target, 1u); // only target 1 is shared
        EXPECT_FLOAT_EQ(l->sources[0].accumulator, 0.25f); // decremented even without a target
        GrLightningClose(h);
    }

    // 32 targets: the update's mask keeps all 32 bits; a 33rd target is refused.
    GrLogCapture log;
    HGrLightning h = Make();
    const Vector3 a{0, 0, 0};
    GrLightningAddSource(h, GrLightningBall, 0.25f, kNoSpread, &a, 0x80000000u);
    for (int k = 0; k < 33; ++k) {
        const Vector3 t{static_cast<float>(k), 1, 0};
        GrLightningAddTarget(h, GrLightningBall, kNoSpread, &t);
    }
    GrLightning* l = GrLightningFromHandle(h);
    EXPECT_EQ(l->targets.Count(), 32u);
    EXPECT_EQ(log.Lines().size(), 1u);
    l->sources[0].accumulator = 0;
    GrLightningUpdate(h, 1, 0.3f, 0xFFFFFFFFu);
    ASSERT_EQ(l->bolts.Count(), 1u);
    EXPECT_EQ(l->bolts[0].target, 31u);
    EXPECT_EQ(l->bolts[0].end.x, 31.0f);
    GrLightningClose(h);
}

TEST(GrLightning, OneSegmentBoltShapeAndRibbon) {
    HGrLightning h = Make({.jaggedness = 0.5f});
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0});
    // Draws: target pick, then r1 and r2 of the one split, then the phase (no spread, no
    // lifetime extent: nothing else).
    std::srand(99);
    std::rand();
    const float r1 = static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
    const float r2 = static_cast<float>(std::rand()) * 2.0f / 32767.0f - 1.0f;
    const float phase = static_cast<float>(std::rand()) / 32767.0f;
    std::srand(99);
    GrLightningUpdate(h, 1, 0.3f, 1);
    ASSERT_EQ(l->bolts.Count(), 1u);
    const GrLightningBolt& b = l->bolts[0];
    EXPECT_FLOAT_EQ(b.offsets[1].x, 0.5f * r2 * 2.0f);
    EXPECT_FLOAT_EQ(b.offsets[1].y, 0.5f * r1 * 2.0f);
    EXPECT_EQ(b.offsets[0].x, 0.0f);
    EXPECT_EQ(b.offsets[2].y, 0.0f);
    EXPECT_FLOAT_EQ(b.phase, phase);

    // Straight (no displacement): the centre at the middle, the edges across the view.
    b.offsets[1] = {0, 0};
    Output o = Draw(l);
    EXPECT_EQ(o.transformed, 0u);
    ASSERT_EQ(o.v.size(), 4u);
    ASSERT_EQ(o.i.size(), 6u);
    const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(o.i[k], idx[k]);
    EXPECT_EQ(o.v[0].x, 0.0f);
    EXPECT_EQ(o.v[0].u, 0.0f);
    EXPECT_EQ(o.v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(o.v[1].x, 5.0f);
    EXPECT_NEAR(o.v[1].y, 1.0f, 1.0f / 128); // the side comes from the fast inverse square root
    EXPECT_NEAR(o.v[2].y, -1.0f, 1.0f / 128);
    EXPECT_EQ(o.v[1].u, 1.0f);
    EXPECT_EQ(o.v[1].v, 0.0f);
    EXPECT_EQ(o.v[2].v, 1.0f);
    EXPECT_EQ(o.v[3].x, 10.0f);
    EXPECT_FLOAT_EQ(o.v[3].u, 2.0f); // a texture repeat every 5 units
    EXPECT_EQ(o.v[3].color, 0xFFFFFFFFu);
    // Displacement is across the bolt: o.y along h1 = (0, -1, 0), o.x along h2 = (0, 0, -1).
    b.offsets[1] = {0.1f, 0.2f};
    o = Draw(l);
    EXPECT_FLOAT_EQ(o.v[1].z, -1.0f);
    EXPECT_NEAR(o.v[1].y, -2.0f + 1.0f, 1.0f / 128);
    GrLightningClose(h);
}

TEST(GrLightning, LongBoltIndicesCloseAtBothEnds) {
    HGrLightning h = Make({.segments = 4, .jaggedness = 0.3f});
    GrLightning* l = Pair(h, {0, 0, 0}, {0, 10, 0});
    GrLightningUpdate(h, 1, 0.6f, 1);
    ASSERT_EQ(l->bolts.Count(), 2u);
    Output o = Draw(l);
    ASSERT_EQ(o.v.size(), 2u * 10);
    ASSERT_EQ(o.i.size(), 2u * 24);
    // Second bolt, b = 10: (b, b+2, b+1), (m, m+1, m+2), (m+1, m+3, m+2) for m = b+1, b+3, b+5,
    // then (b+7, b+8, b+9).
    const uint16_t second[24] = {10, 12, 11, 11, 12, 13, 12, 14, 13, 13, 14, 15,
                                 14, 16, 15, 15, 16, 17, 16, 18, 17, 17, 18, 19};
    for (int k = 0; k < 24; ++k) EXPECT_EQ(o.i[24 + k], second[k]) << k;
    GrLightningClose(h);
}

TEST(GrLightning, TextureScrollPhaseColourAndHalving) {
    HGrLightning h = Make({.life = {1, 1}, .scroll = 2, .flags = GrLightningPhaseOffset});
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0});
    GrLightningUpdate(h, 1, 0.3f, 1);
    GrLightningBolt& b = l->bolts[0];
    b.age = 0.25f;
    b.phase = 0.125f;
    // fmod(-0.25, 0.5) * 2 = -0.5, plus the phase.
    Output o = Draw(l);
    EXPECT_FLOAT_EQ(o.v[0].u, -0.375f);

    // One key: that colour; three keys over a life of 1 s: 16 entries at 15 a second.
    const float t1[1] = {0};
    const Color32 green[1] = {0xFF00FF00u};
    GrLightningSetColorKeys(h, 1, t1, green);
    EXPECT_EQ(Draw(l).v[2].color, 0xFF00FF00u);
    const float t3[3] = {0, 0.5f, 1};
    const Color32 keys[3] = {0xFFFFFFFFu, 0x80808080u, 0};
    GrLightningSetColorKeys(h, 3, t3, keys);
    EXPECT_EQ(l->colors.Count(), 16u);
    EXPECT_FLOAT_EQ(l->tableRate, 15.0f);
    EXPECT_EQ(l->colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(l->colors[15], 0u);
    b.age = 0.0f;
    EXPECT_EQ(Draw(l, {5, 0, 10}, 0x2000).v[0].color, 0x7F7F7F7Fu);
    GrLightningClose(h);
}

TEST(GrLightning, ReshapingAndBounds) {
    // Without a re-jitter rate a bolt keeps its shape and the texture offset stays 0.
    HGrLightning h = Make({.segments = 3, .jaggedness = 0.5f});
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0});
    GrLightningUpdate(h, 1, 0.3f, 1);
    ASSERT_EQ(l->bolts.Count(), 1u);
    // Bolts fired in an update enter the bounds at the next one.
    EXPECT_EQ(l->bound.radius, 0.0f);
    const Vector2 kept = l->bolts[0].offsets[2];
    for (int k = 0; k < 5; ++k) GrLightningUpdate(h, 0, 0.5f, 0);
    EXPECT_EQ(l->bolts[0].offsets[2].x, kept.x);
    EXPECT_EQ(l->textureOffset, 0.0f);
    EXPECT_FLOAT_EQ(l->bound.center.x, 5.0f);
    EXPECT_FLOAT_EQ(l->bound.half.x, 5.0f);
    // Moving the anchors drags the bolt's ends; its offsets stay.
    const Vector3 q{0, 4, 0};
    GrLightningSetSource(h, 0, GrLightningBall, 0.25f, kNoSpread, &q, 1);
    EXPECT_EQ(l->bolts[0].start.y, 4.0f);
    EXPECT_EQ(l->bolts[0].offsets[2].x, kept.x);
    GrLightningClose(h);

    // With a rate of 2 the countdown of 0.5 s runs out and every bolt is re-shaped.
    h = Make({.rejitter = 2, .segments = 3, .jaggedness = 0.5f});
    l = Pair(h, {0, 0, 0}, {10, 0, 0});
    std::srand(3);
    GrLightningUpdate(h, 1, 0.3f, 1);
    const Vector2 before = l->bolts[0].offsets[2];
    GrLightningUpdate(h, 0, 0.3f, 0);
    EXPECT_TRUE(l->bolts[0].offsets[2].x != before.x || l->bolts[0].offsets[2].y != before.y);
    EXPECT_NE(l->textureOffset, 0.0f);
    EXPECT_FLOAT_EQ(l->countdown, 0.5f);
    GrLightningClose(h);
}

TEST(GrLightning, DeadBoltsLendTheirOffsets) {
    HGrLightning h = Make({.life = {0.5f, 0.5f}, .segments = 8});
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0});
    GrLightningUpdate(h, 1, 1.0f, 1); // three bolts
    Vector2* lists[3] = {l->bolts[0].offsets, l->bolts[1].offsets, l->bolts[2].offsets};
    EXPECT_EQ(GrLightningUpdate(h, 0, 0.6f, 0), 0);
    EXPECT_EQ(l->freeOffsets.Count(), 3u);
    GrLightningUpdate(h, 1, 0.35f, 1); // fires two, reusing two lists
    ASSERT_EQ(l->bolts.Count(), 2u);
    EXPECT_EQ(l->freeOffsets.Count(), 1u);
    for (const GrLightningBolt& b : l->bolts)
        EXPECT_TRUE(b.offsets == lists[0] || b.offsets == lists[1] || b.offsets == lists[2]);
    GrLightningClose(h);
}

// Zero-length and broken bolts neither assert nor reach the picture.
TEST(GrLightning, BrokenBoltsAreSkipped) {
    HGrLightning h = Make({.segments = 2});
    GrLightning* l = Pair(h, {3, 3, 3}, {3, 3, 3}); // zero length
    l->sources[0].targetMask = 1;
    const Vector3 a{0, 0, 0}, b{1, 0, 0};
    GrLightningAddSource(h, GrLightningBall, 0.25f, kNoSpread, &a, 2);
    GrLightningAddTarget(h, GrLightningBall, kNoSpread, &b);
    l->sources[1].accumulator = 0;
    GrLightningUpdate(h, 3, 0.3f, 3);
    ASSERT_EQ(l->bolts.Count(), 2u);
    const Vector3 broken{kNan, 0, 0};
    GrLightningSetSource(h, 1, GrLightningBall, 0.25f, kNoSpread, &broken, 2);
    GrLightningUpdate(h, 0, 0.1f, 0);
    EXPECT_FLOAT_EQ(l->bound.center.x, 2.0f); // from the finite ends only: 1 and 3
    Output o = Draw(l);
    ASSERT_EQ(o.v.size(), 12u);
    for (const Vertex& v : o.v) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_EQ(v.color >> 24, 0u);
    }
    for (uint16_t i : o.i) EXPECT_LT(i, 12u);
    GrLightningClose(h);
}

TEST(GrLightning, BoltsAreCappedForSixteenBitIndices) {
    GrLogCapture log;
    HGrLightning h = Make({.life = {100, 100}, .segments = 64});
    GrLightning* l = Pair(h, {0, 0, 0}, {10, 0, 0}, 0.01f);
    for (int k = 0; k < 6; ++k) GrLightningUpdate(h, 1, 1.0f, 1);
    EXPECT_EQ(l->bolts.Count(), 65536u / 130);
    EXPECT_GT(l->dropped, 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
    Output o = Draw(l);
    for (uint16_t i : o.i) ASSERT_LT(i, o.v.size());
    GrLightningClose(h);
}

TEST(GrLightning, OutsideSettingsAreRefusedOrClamped) {
    GrLogCapture log;
    const Params refused[] = {{.life = {2, 1}}, {.life = {kNan, 1}}, {.halfWidth = kNan}, {.textureLength = 1e30f}};
    for (const Params& s : refused) EXPECT_EQ(Make(s), HGrLightning::None);
    EXPECT_EQ(log.Lines().size(), 4u);
    const struct {
        uint32_t asked, kept;
    } segments[] = {{0, 1}, {1000, GrLightningMaxSegments}, {7, 7}};
    for (const auto& s : segments) {
        HGrLightning h = Make({.segments = s.asked});
        EXPECT_EQ(GrLightningFromHandle(h)->segments, s.kept);
        GrLightningClose(h);
    }
    EXPECT_EQ(log.Lines().size(), 6u);
    HGrLightning h = Make();
    const Vector3 p{0, 0, 0};
    const float reversed[2] = {2, 1};
    EXPECT_EQ(GrLightningAddSource(h, 3, 0.1f, kNoSpread, &p, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GrLightningAddSource(h, 0, 0.1f, reversed, &p, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GrLightningAddSource(h, 0, kNan, kNoSpread, &p, 1), 0xFFFFFFFFu);
    GrLightningAddTarget(h, 9, kNoSpread, &p);
    GrLightning* l = GrLightningFromHandle(h);
    EXPECT_EQ(l->sources.Count(), 0u);
    EXPECT_EQ(l->targets.Count(), 0u);
    // A bad kind in a set call keeps the old kind and spread; the move happens.
    GrLightningAddSource(h, GrLightningHemisphere, 0.1f, kNoSpread, &p, 1);
    const Vector3 q{1, 1, 1};
    GrLightningSetSource(h, 0, 7, 0.1f, kNoSpread, &q, 1);
    EXPECT_EQ(l->sources[0].kind, GrLightningHemisphere);
    EXPECT_EQ(l->sources[0].position.x, 1.0f);
    GrLightningSetColorKeys(h, 0, nullptr, nullptr); // refused, logged
    EXPECT_EQ(l->colors.Count(), 1u);
    GrLightningClose(h);
}

// Every spread kind with a seeded sequence: ends within their spreads, index ranges, and a
// pinned result of this implementation.
TEST(GrLightning, SeededBoltsKeepTheirInvariants) {
    std::srand(2024);
    HGrLightning h = Make({.life = {0.2f, 0.6f}, .rejitter = 10, .segments = 5, .jaggedness = 0.4f});
    const float spread[2] = {0.5f, 1.0f};
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const Vector3 s{0, static_cast<float>(kind) * 3, 0}, t{8, static_cast<float>(kind) * 3, 2};
        GrLightningAddSource(h, kind, 0.05f, spread, &s, 0x7);
        GrLightningAddTarget(h, kind, spread, &t);
    }
    GrLightning* l = GrLightningFromHandle(h);
    uint32_t most = 0;
    for (int frame = 0; frame < 30; ++frame) {
        GrLightningUpdate(h, 0x7, 0.033f, 0x7);
        most = l->bolts.Count() > most ? l->bolts.Count() : most;
        for (const GrLightningBolt& b : l->bolts) {
            const GrLightningSource& s = l->sources[b.source];
            const GrLightningTarget& t = l->targets[b.target];
            const Vector3 ds = GrV3Sub(b.start, s.position), dt = GrV3Sub(b.end, t.position);
            ASSERT_LE(std::sqrt(GrV3Dot(ds, ds)), 1.0f * 1.01f);
            ASSERT_LE(std::sqrt(GrV3Dot(dt, dt)), 1.0f * 1.01f);
            if (s.kind == GrLightningDisc) {
                EXPECT_EQ(b.start.z, s.position.z);
            }
            if (s.kind == GrLightningHemisphere) {
                EXPECT_GE(GrV3Dot(ds, GrV3Sub(t.position, s.position)), 0.0f);
            }
            ASSERT_LE(b.age, b.lifetime);
        }
    }
    Output o = Draw(l, {4, 3, 20});
    EXPECT_EQ(o.v.size(), l->bolts.Count() * 12u);
    for (uint16_t i : o.i) ASSERT_LT(i, o.v.size());
    // Pinned from this implementation (the runtime's rand sequence from seed 2024).
    EXPECT_EQ(most, 25u);
    EXPECT_EQ(l->bolts.Count(), 23u);
    EXPECT_EQ(GrTestBits(o.v[1].x), 1057802085u);
    GrLightningClose(h);
}

HV_CHILD_CASE(GrLightningSetSourceBeyond) {
    const float life[2] = {1, 1};
    HGrLightning h = GrLightningCreate(0, life, 0, 1, 0, 1, 1, 0, 0);
    const Vector3 p{0, 0, 0};
    const float spread[2] = {0, 0};
    GrLightningSetSource(h, 0, 0, 0.1f, spread, &p, 1);
}
HV_CHILD_CASE(GrLightningOutputWrongCount) {
    const float life[2] = {1, 1};
    HGrLightning h = GrLightningCreate(0, life, 0, 1, 0, 1, 1, 0, 0);
    uint32_t flag;
    GrMatrix m;
    GrMatrixIdentity(&m);
    GrLightningFromHandle(h)->OutputVertices(4, nullptr, 0x109, 0, nullptr, &m, &m, &flag, 0);
}

TEST(GrLightning, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrLightningSetSourceBeyond", "GrLightning", 110},
                     {"GrLightningOutputWrongCount", "GrLightning", 201}});
}

} // namespace

} // namespace gr_gr_lightning_test
