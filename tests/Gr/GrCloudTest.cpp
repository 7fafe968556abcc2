// Particle clouds: random ranges, tables, emission along the path, the particle step and
// planes, output of quads and triangles, the particle limit and refused parameters.
#include "Engine/Gr/GrCloud.h"

#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"
#include "GrTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Draw hands raw storage of this type to OutputVertices, so the fields have to follow the cloud's
// vertex format exactly: position, packed colour, texture coordinates, 24 bytes with no padding.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Ordered comparisons with NaN are false, so a check written as "reject if below the limit" would
// let it through. The refusal tests use it to catch that.
const float kNan = std::numeric_limits<float>::quiet_NaN();

// The defaults describe a cloud without forces or drag, so a particle moves by its own velocity
// alone. Tests override fields with designated initialisers, which have to name them in the order
// declared here.
struct CloudSpec {
    uint32_t flags = GrCloudQuads;
    float size = 1.0f;
    // Equal ends leave the range without extent, so the lifetime does not depend on the random
    // sequence.
    float life[2] = {10.0f, 10.0f};
    Vector3 force{0, 0, 0};
    Vector3 gravity{0, 0, 0};
    float drag = 0.0f;
};

// Creates an unshared cloud: no partner handle and a share fraction of 0. The caller owns the
// handle and has to close it.
HGrCloud MakeCloud(const CloudSpec& s = {}) {
    return GrCloudCreate(0, &s.force, s.size, &s.gravity, s.drag, s.life, 0.0f, HGrCloud::None, s.flags);
}

// An emitter with zero ranges, unit mass and a base velocity.
uint32_t AddPlainEmitter(HGrCloud c, uint32_t shape, float interval, Vector3 velocity, float shape0 = 0,
                         float shape1 = 0) {
    // The zero ranges stand where the seeded test passes its path, out and rnd ranges, so
    // particles start exactly on the path with exactly the given velocity. Mass cannot be zeroed
    // the same way: a range that reaches 0 is refused.
    const float zero[2] = {0, 0}, one[2] = {1, 1}, range[2] = {shape0, shape1};
    return GrCloudAddEmitter(c, shape, interval, range, &velocity, zero, zero, zero, one);
}

// Builds a particle for direct insertion, bypassing emission. Value initialisation leaves
// acceleration and rotation at 0, so a test that wants gravity to act has to set the acceleration
// itself. The default life of 100 outlasts the steps used here.
GrCloudParticle Particle(Vector3 p, Vector3 v = {0, 0, 0}, float age = 0, float life = 100) {
    GrCloudParticle q{};
    q.position = p;
    q.velocity = v;
    q.inverseMass = 1;
    q.age = age;
    q.lifetime = life;
    return q;
}

GrMatrix Identity() {
    GrMatrix m;
    GrMatrixIdentity(&m);
    return m;
}

struct Output {
    std::vector<Vertex> v;
    std::vector<uint16_t> i;
    // Starts at a value that is neither 0 nor 1, so a test can tell that OutputVertices wrote the
    // flag.
    uint32_t transformed = 7;
};

// Sizes both arrays from the cloud's own counts before output, so they fit exactly and a test can
// check the counts through the array sizes. The bits in extra select output variants: 0x2000
// halves the colour, 0x40000 sorts the particles first.
Output Draw(GrCloud* c, uint32_t extra = 0, const GrMatrix& palette = Identity(), const GrMatrix& view = Identity()) {
    Output o;
    o.v.resize(c->GetVertexCount());
    o.i.resize(c->GetIndexCount());
    c->OutputVertices(c->GetVertexCount(), o.v.data(), c->GetFvf(), c->GetIndexCount(), o.i.data(), &palette, &view,
                      &o.transformed, extra);
    return o;
}

// The emitter takes its transform from the top of the object stack. Loading the identity first
// keeps translations from adding up over repeated calls, and loading it again afterwards leaves
// nothing behind for later code that reads the stack.
void SetEmitterAt(HGrCloud c, uint32_t e, Vector3 p) {
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, p);
    GrCloudSetEmitterTransform(c, e);
    GrTransLoadIdentity(GrStackObject);
}

TEST(GrCloud, RandomRanges) {
    GrRandomRange r{};
    // The last range is ordered and finite but still refused, so there is a limit on magnitude as
    // well as on order.
    const float ok[2] = {1, 3}, reversed[2] = {3, 1}, nan[2] = {0, kNan}, huge[2] = {0, 1e30f};
    EXPECT_TRUE(GrRandomRangeSet(&r, ok));
    EXPECT_EQ(r.min, 1.0f);
    EXPECT_EQ(r.extent, 2.0f);
    // The refused ranges have to leave r at minimum 1 and extent 2, because the sampling loop
    // further down draws from it.
    for (const float* bad : {reversed, nan, huge}) {
        EXPECT_FALSE(GrRandomRangeSet(&r, bad));
        EXPECT_EQ(r.extent, 2.0f); // untouched
    }
    // A range without extent draws nothing from the sequence.
    std::srand(77);
    // Notes the first number after seed 77. If the call below consumed one, the next rand would
    // return the second number and the comparison would fail.
    int expected = std::rand();
    std::srand(77);
    EXPECT_EQ(GrRandomRangeValue({2.5f, 0.0f}), 2.5f);
    EXPECT_EQ(std::rand(), expected);

    // A fixed seed makes a failing sample repeatable.
    std::srand(5);
    for (int k = 0; k < 200; ++k) {
        float v = GrRandomRangeValue(r);
        EXPECT_GE(v, 1.0f);
        // The small excess leaves room for rounding when the minimum and a nearly full extent are
        // added.
        EXPECT_LE(v, 3.0001f);
        Vector3 ball, shell;
        GrRandomRangeVector(&ball, {0.0f, 2.0f});
        // With minimum 0 and extent 2 the vector stays within a ball of radius 2, tested on the
        // squared length to avoid the root.
        EXPECT_LE(GrV3Dot(ball, ball), 4.0f);
        GrRandomRangeVector(&shell, {1.0f, 1.0f}); // direction times a length of 1..2
        float len = std::sqrt(GrV3Dot(shell, shell));
        // The tolerance of 1/128 allows for a direction that is not exactly of unit length.
        EXPECT_GE(len, 1.0f * (1 - 1.0f / 128));
        EXPECT_LE(len, 2.0f * (1 + 1.0f / 128));
    }
    // Filled with 9 so that a call which left the vector unwritten for an empty range would be
    // noticed.
    Vector3 zero{9, 9, 9};
    GrRandomRangeVector(&zero, {0, 0});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(GrCloud, TextureFramesPickCells) {
    // Starts without the quad flag, so finding it set below proves that the texture frames added
    // it.
    HGrCloud h = MakeCloud({.flags = 0});
    GrCloud* c = GrCloudFromHandle(h);
    GrCloudSetTextureFrames(h, 4, 4, 2, 8, 10.0f);
    ASSERT_NE(c->frames, nullptr);
    EXPECT_EQ(c->flags & GrCloudQuads, GrCloudQuads); // frames need quads
    // A 4 by 4 grid has cells 0.25 wide. Frame 0 shows the first cell, 2, in the top row, so u
    // runs from 0.5 to 0.75 and v from 0 to 0.25, listed as top left, top right, bottom right,
    // bottom left.
    const float frame0[8] = {0.5f, 0, 0.75f, 0, 0.75f, 0.25f, 0.5f, 0.25f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(c->frames->uv[k], frame0[k]) << k;
    // Frame 3 shows cell 5: second row.
    EXPECT_FLOAT_EQ(c->frames->uv[3 * 8 + 0], 0.25f);
    EXPECT_FLOAT_EQ(c->frames->uv[3 * 8 + 1], 0.25f);

    // A particle of age 0.1 at 10 frames a second: frame (1 + first cell 2) mod 8 = 3.
    c->particles.Add(Particle({0, 0, 0}, {0, 0, 0}, 0.1f));
    Output o = Draw(c);
    ASSERT_EQ(o.v.size(), 4u);
    EXPECT_FLOAT_EQ(o.v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(o.v[0].v, 0.25f);
    // Vertex 2 is the corner diagonally opposite vertex 0, one cell further on in both directions:
    // 0.25 + 0.25 = 0.5.
    EXPECT_FLOAT_EQ(o.v[2].u, 0.5f);
    EXPECT_FLOAT_EQ(o.v[2].v, 0.5f);
    GrCloudClose(h);
}

// The particle falls from z 1 at speed 10 for 0.2 s, so it meets the plane z = 0 halfway and has
// 0.1 s left. Stop leaves it there. Bounce reverses the speed and halves it to 5, ending at z 0.5.
// Damp lets it pass at half speed, ending at -0.5. Kill removes it.
TEST(GrCloud, PlanesStopKillBounceAndDamp) {
    const struct {
        uint32_t kind;
        float damping;
        bool alive;
        float z, vz;
    } cases[] = {
        {GrCloudStop, 0.0f, true, 0.0f, 0.0f},
        {GrCloudKill, 0.0f, false, 0, 0},
        {GrCloudBounce, 0.5f, true, 0.5f, 5.0f},
        {GrCloudDamp, 0.5f, true, -0.5f, -5.0f},
    };
    for (const auto& t : cases) {
        HGrCloud h = MakeCloud();
        GrCloud* c = GrCloudFromHandle(h);
        const float plane[1][4] = {{0, 0, 1, 0}};
        GrCloudSetPlanes(h, 1, plane, &t.kind, &t.damping);
        c->particles.Add(Particle({0, 0, 1}, {0, 0, -10}));
        // No emitters are passed, so the inserted particle is the only one that can be present
        // afterwards.
        GrCloudUpdate(h, nullptr, 0.2f, 0, nullptr);
        // Has to end the test on failure, since the lines below index particle 0.
        ASSERT_EQ(c->particles.Count(), t.alive ? 1u : 0u) << t.kind;
        if (t.alive) {
            EXPECT_NEAR(c->particles[0].position.z, t.z, 1e-5f) << t.kind;
            EXPECT_NEAR(c->particles[0].velocity.z, t.vz, 1e-5f) << t.kind;
        }
        if (t.kind == GrCloudStop) { // stays on the plane for good
            // With velocity and acceleration both zero nothing can move the particle, so the
            // position can be compared exactly.
            c->particles[0].acceleration = {0, 0, 0};
            GrCloudUpdate(h, nullptr, 0.2f, 0, nullptr);
            EXPECT_EQ(c->particles[0].position.z, 0.0f);
        }
        GrCloudClose(h);
    }
}

// Compares one step with values worked out by hand, and checks that a particle whose age passes
// its lifetime is removed in that same step.
TEST(GrCloud, ParticleStepAgesMovesAndRemoves) {
    HGrCloud h = MakeCloud({.gravity = {0, 0, -10}, .drag = 0.5f});
    GrCloud* c = GrCloudFromHandle(h);
    c->particles.Add(Particle({0, 0, 0}, {2, 0, 0}, 0, 1.0f));
    c->particles.Add(Particle({5, 5, 5}, {0, 0, 0}, 0.95f, 1.0f)); // dies in this step
    // The step uses the particle's own acceleration and does not add the cloud's gravity again:
    // with both, z would come out at -0.1 instead of -0.05.
    c->particles[0].acceleration = {0, 0, -10};
    // The second particle would reach age 1.05 with a life of 1, so one remains.
    EXPECT_EQ(GrCloudUpdate(h, nullptr, 0.1f, 0, nullptr), 1);
    ASSERT_EQ(c->particles.Count(), 1u);
    // The reference points into the particle array and is good only until the next update, which
    // may remove or move elements. The checks after the later updates index again.
    const GrCloudParticle& p = c->particles[0];
    // dv = (a - drag v) t = (-0.1, 0, -1); position += (v + dv / 2) t.
    EXPECT_NEAR(p.position.x, 0.195f, 1e-6f);
    EXPECT_NEAR(p.position.z, -0.05f, 1e-6f);
    EXPECT_NEAR(p.velocity.x, 1.9f, 1e-6f);
    EXPECT_NEAR(p.age, 0.1f, 1e-7f);
    // The bound holds the survivor, enlarged by 1.5 sizes.
    EXPECT_NEAR(c->bound.center.x, 0.195f, 1e-5f);
    // A single survivor has no extent of its own, so the half width is just the margin: 1.5 times
    // size 1.
    EXPECT_NEAR(c->bound.half.x, 1.5f, 1e-5f);

    // dt 0 steps nothing; the last particle dying clears the bounds.
    EXPECT_EQ(GrCloudUpdate(h, nullptr, 0.0f, 0, nullptr), 1);
    EXPECT_NEAR(c->particles[0].age, 0.1f, 1e-7f);
    // Age 0.1 plus 1.0 exceeds the life of 1, and the return value drops to 0 with the last
    // particle.
    EXPECT_EQ(GrCloudUpdate(h, nullptr, 1.0f, 0, nullptr), 0);
    EXPECT_EQ(c->bound.radius, 0.0f);
    GrCloudClose(h);
}

TEST(GrCloud, EmissionFollowsThePathWithinTheFrame) {
    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    // Emitter indices start at 0, and the flags passed to GrCloudUpdate are matched to emitters by
    // that index.
    ASSERT_EQ(AddPlainEmitter(h, GrCloudBall, 0.05f, {1, 0, 0}), 0u);
    const uint32_t on = 1;
    // The accumulator starts at the interval: 0.15 s gather, three particles at 0.10, 0.05 and
    // 0 s before the end of the frame, each already moved for its time.
    GrCloudUpdate(h, nullptr, 0.1f, 1, &on);
    ASSERT_EQ(c->particles.Count(), 3u);
    // At a velocity of 1 along x the distance covered equals the age, so one array checks both.
    // The oldest particle comes first.
    const float x[3] = {0.1f, 0.05f, 0.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(c->particles[i].position.x, x[i], 1e-6f) << i;
        EXPECT_NEAR(c->particles[i].age, x[i], 1e-6f) << i;
    }
    // A disabled emitter gathers nothing.
    const uint32_t off = 0;
    GrCloudUpdate(h, nullptr, 0.1f, 1, &off);
    EXPECT_EQ(c->particles.Count(), 3u);
    GrCloudClose(h);
}

// Interval 0.5, steps of 0.1. The start value of 0.5 makes the first step gather 0.6 and emit,
// leaving 0.1. The next four steps gather 0.2, 0.3, 0.4 and 0.5, and only the last of them emits.
TEST(GrCloud, SlowEmitterKeepsItsPreviousPositionUntilItEmits) {
    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    AddPlainEmitter(h, GrCloudLine, 0.5f, {0, 0, 0});
    SetEmitterAt(h, 0, {0, 0, 0}); // before the first update: the previous position too
    const uint32_t on = 1;
    GrCloudUpdate(h, nullptr, 0.1f, 1, &on); // 0.6 gathered: one particle
    EXPECT_EQ(c->particles.Count(), 1u);
    SetEmitterAt(h, 0, {4, 0, 0});
    // Overwriting the previous position here would lose the start of the path. The next particles
    // have to be spread from where the last emission happened, not from where the emitter was last
    // placed.
    EXPECT_EQ(c->emitters[0].previousPosition.x, 0.0f); // after the first update it stays
    GrCloudUpdate(h, nullptr, 0.1f, 1, &on);             // 0.2 gathered: nothing
    EXPECT_EQ(c->particles.Count(), 1u);
    EXPECT_EQ(c->emitters[0].previousPosition.x, 0.0f);
    EXPECT_NEAR(c->emitters[0].accumulator, 0.2f, 1e-6f);
    for (int k = 0; k < 3; ++k) GrCloudUpdate(h, nullptr, 0.1f, 1, &on); // reaches 0.5
    EXPECT_EQ(c->particles.Count(), 2u);
    // The previous position moves up to the emitter only in a step that emits.
    EXPECT_EQ(c->emitters[0].previousPosition.x, 4.0f);
    // The path ends at the emitter: the newest particle is at x 4.
    EXPECT_NEAR(c->particles[1].position.x, 4.0f, 1e-4f);
    GrCloudClose(h);
}

TEST(GrCloud, LongPauseSkipsParticlesThatWouldBeDead) {
    HGrCloud h = MakeCloud({.life = {1, 1}});
    GrCloud* c = GrCloudFromHandle(h);
    AddPlainEmitter(h, GrCloudBall, 0.1f, {0, 0, 0});
    const uint32_t on = 1;
    // A start value of 0.1 plus 5 s at an interval of 0.1 makes 51 due particles, but those born
    // more than 1 s before the end would already be dead. Ages 0 to 1 in steps of 0.1 give about
    // 11, and the bounds below allow for rounding at both ends.
    GrCloudUpdate(h, nullptr, 5.0f, 1, &on);
    EXPECT_GE(c->particles.Count(), 9u);
    EXPECT_LE(c->particles.Count(), 11u); // not the 51 of a burst
    for (const GrCloudParticle& p : c->particles) EXPECT_LE(p.age, p.lifetime);
    GrCloudClose(h);
}

// Four vertices per quad and 16-bit indices allow 65536 / 4 = 16384 particles. The emission here
// is due about 100000, and the long life keeps any from dying and making room.
TEST(GrCloud, ParticlesAreCappedForSixteenBitIndices) {
    GrLogCapture log;
    HGrCloud h = MakeCloud({.life = {1000, 1000}});
    GrCloud* c = GrCloudFromHandle(h);
    AddPlainEmitter(h, GrCloudBall, 1e-4f, {0, 0, 0});
    const uint32_t on = 1;
    GrCloudUpdate(h, nullptr, 10.0f, 1, &on);
    EXPECT_EQ(c->particles.Count(), GrCloudMaxParticles);
    EXPECT_GT(c->dropped, 0u);
    EXPECT_EQ(c->GetVertexCount(), 65536u);
    Output o = Draw(c);
    uint16_t largest = 0;
    for (uint16_t i : o.i) largest = i > largest ? i : largest;
    EXPECT_EQ(largest, 65535u);
    // The last quad starts at vertex 65532 and its index pattern ends with corner 2, giving 65534.
    EXPECT_EQ(o.i[o.i.size() - 1], 65534u);
    EXPECT_FALSE(log.Lines().empty());
    // Full, the emitter keeps its rhythm: the accumulator stays below the interval.
    EXPECT_LT(c->emitters[0].accumulator, 1e-4f);
    GrCloudClose(h);
}

TEST(GrCloud, QuadTriangleAndFlatOutput) {
    // Camera-facing quads with an identity view: corners (-+), (++), (+-), (--) times the size.
    HGrCloud h = MakeCloud({.size = 2.0f});
    GrCloud* c = GrCloudFromHandle(h);
    c->particles.Add(Particle({1, 2, 3}));
    // A second particle makes the index check cover the offset of 4 between quads.
    c->particles.Add(Particle({0, 0, 0}));
    Output o = Draw(c);
    EXPECT_EQ(o.transformed, 1u);
    ASSERT_EQ(o.v.size(), 8u);
    // Size 2 puts the corners 1 away from the centre (1, 2): x from 0 to 2, y from 3 to 1, z
    // unchanged.
    const float quad[4][3] = {{0, 3, 3}, {2, 3, 3}, {2, 1, 3}, {0, 1, 3}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(o.v[k].x, quad[k][0]);
        EXPECT_FLOAT_EQ(o.v[k].y, quad[k][1]);
        EXPECT_FLOAT_EQ(o.v[k].z, quad[k][2]);
        EXPECT_EQ(o.v[k].u, uv[k][0]);
        EXPECT_EQ(o.v[k].v, uv[k][1]);
        EXPECT_EQ(o.v[k].color, 0xFFFFFFFFu);
    }
    const uint16_t idx[12] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
    ASSERT_EQ(o.i.size(), 12u);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(o.i[k], idx[k]);

    // The palette places the particle and scales the corners by its first row's length.
    GrMatrix m = Identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[0][3] = 10.0f;
    // The elements above are written directly, so the kind has to be set by hand to agree with
    // them.
    m.kind = GrMatrixScaled;
    o = Draw(c, 0x2000, m);
    // The centre moves to 2 * 1 + 10 = 12 in x and 2 * 2 = 4 in y. The corner offset of 1 doubles
    // to 2, so the first corner lands at (10, 6).
    EXPECT_FLOAT_EQ(o.v[0].x, 12.0f - 2.0f);
    EXPECT_FLOAT_EQ(o.v[0].y, 4.0f + 2.0f);
    EXPECT_EQ(o.v[0].color, 0x7F7F7F7Fu); // halved
    GrCloudClose(h);

    // Triangles: three vertices, no indices.
    h = MakeCloud({.flags = 0, .size = 1.0f});
    c = GrCloudFromHandle(h);
    c->particles.Add(Particle({0, 0, 0}));
    EXPECT_EQ(c->GetIndexCount(), 0u);
    o = Draw(c);
    ASSERT_EQ(o.v.size(), 3u);
    // The triangle just encloses the unit quad: at y 0.5 it is exactly 1 wide. Texture coordinates
    // run beyond 0..1 so that this inner quad still shows the whole texture: u is x + 0.5 and v is
    // 0.5 - y, which gives -1 at the tip.
    const float tri[3][4] = {{0, 1.5f, 0.5f, -1}, {1, -0.5f, 1.5f, 1}, {-1, -0.5f, -0.5f, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(o.v[k].x, tri[k][0]);
        EXPECT_FLOAT_EQ(o.v[k].y, tri[k][1]);
        EXPECT_EQ(o.v[k].u, tri[k][2]);
        EXPECT_EQ(o.v[k].v, tri[k][3]);
    }
    GrCloudClose(h);

    // Flat rotated quads lie in the x-y plane: rotation 4 starts at (0, -0.5).
    h = MakeCloud({.flags = GrCloudFlat, .size = 2.0f});
    c = GrCloudFromHandle(h);
    // Flat output implies quads, so the flag is added although only GrCloudFlat was passed.
    EXPECT_EQ(c->flags, GrCloudFlat | GrCloudQuads);
    GrCloudParticle p = Particle({0, 0, 1});
    p.rotation = 4;
    c->particles.Add(p);
    o = Draw(c);
    // The start (0, -0.5) times size 2 gives (0, -1). The corners of a flat quad lie on a circle
    // of half the size, so it is smaller than a camera-facing quad, whose sides are as long as the
    // size.
    const float flat[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(o.v[k].x, flat[k][0], 1e-6f) << k;
        EXPECT_NEAR(o.v[k].y, flat[k][1], 1e-6f) << k;
        EXPECT_EQ(o.v[k].z, 1.0f);
    }
    GrCloudClose(h);
}

// The counts fall below, on and past multiples of four, so index code that fills several quads at
// a time would have its remainder tested too.
TEST(GrCloud, QuadIndicesForAnyCount) {
    const uint16_t pattern[6] = {0, 1, 3, 3, 1, 2};
    for (uint32_t n : {1u, 3u, 4u, 5u, 9u, 13u}) {
        HGrCloud h = MakeCloud();
        GrCloud* c = GrCloudFromHandle(h);
        for (uint32_t k = 0; k < n; ++k) c->particles.Add(Particle({static_cast<float>(k), 0, 0}));
        Output o = Draw(c);
        ASSERT_EQ(o.i.size(), n * 6);
        // Index 8, for example, belongs to quad 1 and pattern entry 2, so it has to be 4 + 3 = 7.
        for (uint32_t k = 0; k < n * 6; ++k) ASSERT_EQ(o.i[k], 4 * (k / 6) + pattern[k % 6]) << n << " " << k;
        // Vertex 1 of a quad is the top right corner, half a size to the right of its centre.
        for (uint32_t k = 0; k < n; ++k) EXPECT_FLOAT_EQ(o.v[4 * k + 1].x, static_cast<float>(k) + 0.5f);
        GrCloudClose(h);
    }
}

TEST(GrCloud, SortedOutputIsBackToFront) {
    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    // The value 7 appears twice, so the order is checked with "greater or equal" and ties may fall
    // either way.
    const float z[] = {3, -1, 7, 0, 7, 2, -5, 4};
    for (float v : z) c->particles.Add(Particle({0, 0, v}));
    // Sorting reorders the cloud's own particle array, not just the output, which is why the check
    // below can read the particles.
    Output o = Draw(c, 0x40000);
    for (uint32_t i = 1; i < c->particles.Count(); ++i)
        EXPECT_GE(c->particles[i - 1].position.z, c->particles[i].position.z);
    EXPECT_EQ(o.v[0].z, 7.0f);
    GrCloudClose(h);
}

TEST(GrCloud, ColourAndSizeTables) {
    // The tables cover the upper end of the life range, 1 s, so a particle of any permitted life
    // finds an entry.
    HGrCloud h = MakeCloud({.size = 3.0f, .life = {0.5f, 1.0f}});
    GrCloud* c = GrCloudFromHandle(h);
    // One key, no size table: one colour, constant size.
    const float t1[1] = {0};
    const Color32 red[1] = {0xFFFF0000u};
    GrCloudSetColorKeys(h, 1, t1, red);
    EXPECT_EQ(c->colors.Count(), 1u);
    // With rate 0 any age maps to entry 0, so drawing needs no special case for a single colour.
    EXPECT_EQ(c->tableRate, 0.0f);
    c->particles.Add(Particle({0, 0, 0}, {0, 0, 0}, 0.7f, 1.0f));
    Output o = Draw(c);
    EXPECT_EQ(o.v[0].color, 0xFFFF0000u);
    // The first two vertices are the upper corners, so their distance in x is the drawn size.
    EXPECT_FLOAT_EQ(o.v[1].x - o.v[0].x, 3.0f);

    // Two keys over the longest life of 1 s: 61 entries at 60 a second, black to blue.
    const float t2[2] = {0, 1};
    const Color32 ramp[2] = {0xFF000000u, 0xFF0000FFu};
    GrCloudSetColorKeys(h, 2, t2, ramp);
    ASSERT_EQ(c->colors.Count(), 61u);
    EXPECT_FLOAT_EQ(c->tableRate, 60.0f);
    EXPECT_EQ(c->colors[0], 0xFF000000u);
    // Halfway up the ramp blue is 127.5, hence the tolerance of 1.
    EXPECT_NEAR(static_cast<int>(c->colors[30] & 0xFF), 127, 1);
    // Shifting out blue leaves full alpha and zero red and green, so interpolation must not carry
    // into the neighbouring channels.
    EXPECT_EQ(c->colors[30] >> 8, 0xFF0000u);

    // Size keys: a table of the same length, the size becomes the largest key.
    const float sizes[3] = {1, 4, 2};
    const float t3[3] = {0, 0.5f, 1};
    GrCloudSetSizeKeys(h, 3, t3, sizes);
    ASSERT_EQ(c->sizes.Count(), 61u);
    // The cloud size follows the largest key rather than the first. The bound is enlarged by a
    // multiple of the size, so it has to cover a particle at its widest.
    EXPECT_EQ(c->size, 4.0f);
    EXPECT_FLOAT_EQ(c->sizes[0], 1.0f);
    // The middle key at 0.5 s falls on entry 30, since 0.5 * 60 = 30.
    EXPECT_NEAR(c->sizes[30], 4.0f, 1e-4f);
    EXPECT_NEAR(c->sizes[60], 2.0f, 1e-4f);
    // The particle of age 0.7 uses entry 42 of both tables.
    o = Draw(c);
    // Entry 42 comes from 0.7 * 60, indexed by age in seconds and not by the fraction of life.
    EXPECT_NEAR(o.v[1].x - o.v[0].x, c->sizes[42], 1e-5f);
    EXPECT_EQ(o.v[0].color, c->colors[42]);

    // One size key frees the table.
    GrCloudSetSizeKeys(h, 1, t1, sizes);
    // The colour keys set the table length on their own, so dropping the sizes leaves just the
    // constant size, taken from the one key that was read.
    EXPECT_EQ(c->sizes.Count(), 0u);
    EXPECT_EQ(c->size, 1.0f);
    GrCloudClose(h);
}

TEST(GrCloud, StopEmittersReturnsTheLongestRemainingLife) {
    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    // Without particles there is nothing to wait for.
    EXPECT_EQ(GrCloudStopEmitters(h), 0.0f);
    AddPlainEmitter(h, GrCloudRing, 0.5f, {0, 0, 0}, 1, 2);
    c->particles.Add(Particle({0, 0, 0}, {0, 0, 0}, 1.0f, 4.0f));
    c->particles.Add(Particle({0, 0, 0}, {0, 0, 0}, 0.5f, 2.0f));
    // Asking leaves the emitters; stopping removes them.
    EXPECT_FLOAT_EQ(GrCloudRemainingLife(h), 3.0f);
    EXPECT_EQ(c->emitters.Count(), 1u);
    EXPECT_FLOAT_EQ(GrCloudStopEmitters(h), 3.0f);
    EXPECT_EQ(c->emitters.Count(), 0u);
    const uint32_t on = 1;
    // A flag for an emitter that no longer exists is harmless: nothing is emitted. After 2 s the
    // first particle is 3 of 4 s old and stays, while the second passes its life of 2 and goes.
    EXPECT_EQ(GrCloudUpdate(h, nullptr, 2.0f, 1, &on), 1); // the particles live on
    EXPECT_EQ(c->particles.Count(), 1u);
    GrCloudClose(h);
}

// Every shape with ranges and a seeded sequence: counts, bounds holding every vertex, index
// ranges, and a pinned result of this implementation.
TEST(GrCloud, SeededCloudKeepsItsInvariants) {
    // The counter also holds what other clouds added in this frame, so only the difference is
    // compared.
    const uint32_t before = GrPerfGet(GrPerfClouds, GrPerfThisFrame);
    std::srand(4242);
    HGrCloud h = MakeCloud({.size = 0.5f, .life = {0.5f, 2.0f}, .gravity = {0, 0, -1}, .drag = 0.1f});
    GrCloud* c = GrCloudFromHandle(h);
    const float shape[2] = {0.5f, 1.0f}, path[2] = {0.2f, 0.8f}, out[2] = {0.0f, 1.0f}, rnd[2] = {0.0f, 0.5f},
                mass[2] = {0.5f, 2.0f};
    const Vector3 up{0, 0, 1};
    // The shape constants run from 0 to 4 in order, so the index returned for each emitter equals
    // its shape.
    for (uint32_t shapeKind = GrCloudRing; shapeKind <= GrCloudBall; ++shapeKind)
        ASSERT_EQ(GrCloudAddEmitter(h, shapeKind, 0.03f, shape, &up, path, out, rnd, mass), shapeKind);
    const uint32_t on[5] = {1, 1, 1, 1, 1};
    uint32_t counted = 0;
    for (int frame = 0; frame < 20; ++frame) {
        for (uint32_t e = 0; e < 5; ++e)
            SetEmitterAt(h, e, {static_cast<float>(frame) * 0.2f, static_cast<float>(e), 0});
        // Read before the update because the counter adds the particles present at its start, not
        // those emitted during it.
        counted += c->particles.Count();
        GrCloudUpdate(h, nullptr, 0.05f, 5, on);
    }
    EXPECT_EQ(GrPerfGet(GrPerfClouds, GrPerfThisFrame) - before, counted);
    ASSERT_GT(c->particles.Count(), 100u);
    for (const GrCloudParticle& p : c->particles) {
        EXPECT_LE(p.age, p.lifetime);
        EXPECT_LT(p.rotation, 16u);
    }
    // Drawn without a further update, so the bound still belongs to these particle positions.
    Output o = Draw(c);
    ASSERT_EQ(o.v.size(), c->particles.Count() * 4);
    for (uint16_t i : o.i) ASSERT_LT(i, o.v.size());
    const GrBound& b = c->bound;
    for (const Vertex& v : o.v) {
        EXPECT_LE(std::fabs(v.x - b.center.x), b.half.x + 1e-4f);
        EXPECT_LE(std::fabs(v.y - b.center.y), b.half.y + 1e-4f);
        EXPECT_LE(std::fabs(v.z - b.center.z), b.half.z + 1e-4f);
    }
    // Pinned from this implementation (the runtime's rand sequence from seed 4242).
    EXPECT_EQ(c->particles.Count(), 156u);
    // Changing the number or order of rand calls alters these two values even while the invariants
    // above still hold.
    EXPECT_EQ(GrTestBits(c->particles[0].position.x), 3192003267u);
    GrCloudClose(h);
}

TEST(GrCloud, OutsideParametersAreRefusedNotAsserted) {
    GrLogCapture log;
    const Vector3 zero{0, 0, 0};
    const struct {
        float life[2];
        float size;
        float fraction;
    } creates[] = {{{0, 1}, 1, 0}, {{2, 1}, 1, 0}, {{kNan, 1}, 1, 0}, {{1, 2}, kNan, 0}, {{1, 2}, 1, 0.5f}};
    for (const auto& k : creates)
        EXPECT_EQ(GrCloudCreate(0, &zero, k.size, &zero, 0, k.life, k.fraction, HGrCloud::None, 0), HGrCloud::None);
    size_t logged = log.Lines().size();
    EXPECT_EQ(logged, 5u);

    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    // The ranges ok and massless hold the same values: a lower end of 0 is fine for the shape and
    // motion ranges but refused for mass.
    const float ok[2] = {0, 1}, one[2] = {1, 1}, massless[2] = {0, 1}, reversed[2] = {1, 0}, inf[2] = {0, INFINITY};
    const struct {
        uint32_t shape;
        float interval;
        const float* range;
        const float* mass;
    } emitters[] = {{7, 0.1f, ok, one},        {GrCloudBall, 0, ok, one},  {GrCloudBall, kNan, ok, one},
                    {GrCloudBall, 0.1f, ok, massless}, {GrCloudBall, 0.1f, reversed, one},
                    {GrCloudBall, 0.1f, inf, one}};
    for (const auto& e : emitters)
        EXPECT_EQ(GrCloudAddEmitter(h, e.shape, e.interval, e.range, &zero, ok, ok, ok, e.mass), 0xFFFFFFFFu);
    EXPECT_EQ(c->emitters.Count(), 0u);

    const float plane[2][4] = {{0, 0, 1, 0}, {1, 0, 0, 0}};
    // Only the second kind is unknown, yet the valid first plane is not kept either: the set is
    // taken whole or not at all.
    const uint32_t kinds[2] = {0, 4};
    const float damp[2] = {0, 0};
    GrCloudSetPlanes(h, 2, plane, kinds, damp);
    EXPECT_EQ(c->planes.Count(), 0u);
    // Refused in turn for an empty grid dimension, too many frames and a negative rate.
    GrCloudSetTextureFrames(h, 0, 4, 0, 4, 1);
    GrCloudSetTextureFrames(h, 4, 4, 0, GrCloudMaxFrames + 1, 1);
    GrCloudSetTextureFrames(h, 4, 4, 0, 4, -1);
    EXPECT_EQ(c->frames, nullptr);
    GrCloudSetColorKeys(h, 0, nullptr, nullptr);
    GrCloudSetSizeKeys(h, 0, nullptr, nullptr);
    // Refusing zero keys leaves the single default colour in place, so there is still a colour to
    // draw with.
    EXPECT_EQ(c->colors.Count(), 1u);
    // One line per refusal: six emitters, one set of planes, three frame settings and two key
    // tables.
    EXPECT_EQ(log.Lines().size(), logged + 6 + 1 + 3 + 2);
    GrCloudClose(h);
}

TEST(GrCloud, ReachesTheBackEndThroughTheCallbacks) {
    HGrCloud h = MakeCloud();
    GrCloud* c = GrCloudFromHandle(h);
    c->particles.Add(Particle({0, 0, 0}));
    // The back end knows a cloud by its id rather than its handle and asks for format and counts
    // through this table.
    const GrDdiCallbacks& t = GrDdiCallbackTable();
    EXPECT_EQ(t.DdiDynasetGetFvf(c->Id()), 0x109u);
    EXPECT_EQ(t.DdiDynasetGetVertexCount(c->Id()), 4u);
    EXPECT_EQ(t.DdiDynasetGetIndexCount(c->Id()), 6u);
    EXPECT_EQ(c->GetOwnerTag(), 0u);
    GrCloudClose(h);
}

// Runs in a child process because the assertion ends it. The format 0x101 differs from the cloud's
// own 0x109. The buffers are null, so the format has to be checked before anything is written.
HV_CHILD_CASE(GrCloudOutputWrongFormat) {
    const Vector3 zero{0, 0, 0};
    const float life[2] = {1, 1};
    HGrCloud h = GrCloudCreate(0, &zero, 1, &zero, 0, life, 0, HGrCloud::None, 1);
    uint32_t flag;
    GrMatrix m;
    GrMatrixIdentity(&m);
    GrCloudFromHandle(h)->OutputVertices(0, nullptr, 0x101, 0, nullptr, &m, &m, &flag, 0);
}
// Passes the index that GrCloudAddEmitter returns on refusal, as a caller would who ignored the
// result.
HV_CHILD_CASE(GrCloudMeshIndexNone) {
    const Vector3 zero{0, 0, 0};
    const float life[2] = {1, 1};
    HGrCloud h = GrCloudCreate(0, &zero, 1, &zero, 0, life, 0, HGrCloud::None, 1);
    const uint32_t parts[1] = {0};
    GrCloudSetEmitterMesh(h, 0xFFFFFFFFu, HGrModel::None, 1, parts);
}

TEST(GrCloud, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrCloudOutputWrongFormat", "GrCloud", 200}, {"GrCloudMeshIndexNone", "GrCloud", 120}});
}

} // namespace

#include "GrModelTestSupport.h"

namespace {

// A separate suite is needed because GoogleTest does not allow TEST and TEST_F with different
// fixtures under one suite name.
class GrCloudMeshTest : public GrModelTest {};

// Mesh emitters start particles on the vertices of one of the model's parts, placed by the
// part's current transform; a part list longer than the model falls back to the path.
TEST_F(GrCloudMeshTest, ParticlesStartOnTheMeshVertices) {
    HGrModel model = Model({Triangle(0, 0, 50)}, {Mat({0})});
    // Moves the part by 10 along x, so the triangle's corners end up at x 9, 11 and 10. Reading
    // them without the part's transform would give -1, 1 and 0.
    Place(model, 0, 10, 0, 0);
    const struct {
        uint32_t partCount;
        bool allOnMesh;
    } cases[] = {{1, true}, {4, false}};
    for (const auto& t : cases) {
        // Seeded anew for both cases, so the choice of parts and vertices repeats from run to run.
        std::srand(11);
        HGrCloud h = MakeCloud();
        GrCloud* c = GrCloudFromHandle(h);
        AddPlainEmitter(h, GrCloudMesh, 0.01f, {0, 0, 0});
        const uint32_t parts[4] = {0, 0, 0, 0};
        GrCloudSetEmitterMesh(h, 0, model, t.partCount, parts);
        // The emitter keeps its own reference, so the model outlives its handle for as long as the
        // emitter needs it.
        EXPECT_EQ(c->emitters[0].mesh->RefCount(), 2u); // the handle's and the emitter's
        const uint32_t on = 1;
        // Ten steps at an interval of 0.01 emit about 100 particles. With zero velocity they stay
        // where they started, which allows the exact comparisons below.
        for (int k = 0; k < 10; ++k) GrCloudUpdate(h, nullptr, 0.1f, 1, &on);
        uint32_t onMesh = 0, onPath = 0;
        for (const GrCloudParticle& p : c->particles) {
            const Vector3& q = p.position;
            bool vertex = q.z == 50.0f && ((q.x == 9.0f && q.y == -1.0f) || (q.x == 11.0f && q.y == -1.0f) ||
                                           (q.x == 10.0f && q.y == 1.0f));
            bool path = q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
            onMesh += vertex;
            onPath += path;
            EXPECT_TRUE(vertex || path) << q.x << " " << q.y << " " << q.z;
        }
        EXPECT_GT(onMesh, 0u); // the part is picked once per emission
        // With four list entries for a one-part model, some emissions have to fall back to the
        // path. With one entry none may.
        EXPECT_EQ(onPath == 0, t.allOnMesh);
        GrCloudStopEmitters(h); // releases the mesh
        GrCloudClose(h);
    }
}

TEST(GrCloud, SharedCloudIsHeldUntilDestruction) {
    HGrCloud a = MakeCloud();
    GrCloud* shared = GrCloudFromHandle(a);
    const Vector3 zero{0, 0, 0};
    const float life[2] = {1, 2};
    HGrCloud b = GrCloudCreate(0, &zero, 1, &zero, 0, life, 0.25f, a, 0);
    ASSERT_NE(b, HGrCloud::None);
    // The fraction is stored in units of 1/32768: 0.25 * 32768 = 8192.
    EXPECT_EQ(GrCloudFromHandle(b)->shareFraction, 8192u);
    // One reference belongs to the handle and one to the second cloud.
    EXPECT_EQ(shared->RefCount(), 2u);
    GrCloudClose(a);
    // Reading through the pointer after its handle is closed is valid only because the second
    // cloud still holds a reference. Once that cloud is closed too, the pointer must not be used.
    EXPECT_EQ(shared->RefCount(), 1u);
    GrCloudClose(b);
}

} // namespace
