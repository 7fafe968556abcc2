// Cloth: the fixed step and its countdown, placing and jumps, inertia, constraints, colliders,
// pins, levels of detail, skinning, bounds, normals, the output a back end reads (single and
// double-sided, through a real draw) and the content checks of the set-up calls.
#include "Engine/Gr/GrCloth.h"

#include "Engine/Gr/GrTest.h"
#include "GrModelTestSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A w x h grid in the z = 0 plane, spacing s, t texture sets (set j: (column + j, row)), two
// triangles per cell; particle index = row * w + column.
struct Mesh {
    // Each particle takes 3 + 2 * t floats in vertices: the position, then t texture pairs. n has
    // to agree with that length, because Make passes n and the bare pointer.
    uint32_t n = 0;
    uint32_t t = 1;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};

// Grid(3, 2, 1) gives 6 particles, 30 floats and 2 cells with 12 indices. Particles of the first
// row come first, so attaching the first w particles holds one whole edge.
Mesh Grid(uint32_t w, uint32_t h, float s, uint32_t t = 1) {
    Mesh m;
    m.n = w * h;
    m.t = t;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            m.vertices.insert(m.vertices.end(), {float(c) * s, float(r) * s, 0.0f});
            for (uint32_t j = 0; j < t; ++j) m.vertices.insert(m.vertices.end(), {float(c + j), float(r)});
        }
    // Written as r + 1 < h so that an unsigned h of 0 gives no cells instead of wrapping round.
    for (uint32_t r = 0; r + 1 < h; ++r)
        for (uint32_t c = 0; c + 1 < w; ++c) {
            // a and b are neighbours in a row, d and e lie one row further. Both triangles turn
            // the same way and have a normal along +z; the cell is split along the edge b-d.
            // Indices are 16 bits wide, which limits w * h to 65536.
            const uint16_t a = uint16_t(r * w + c), b = uint16_t(a + 1), d = uint16_t(a + w), e = uint16_t(d + 1);
            m.indices.insert(m.indices.end(), {a, b, d, b, e, d});
        }
    return m;
}

// Free particles given one by one (one texture set of zeros), no triangles.
Mesh Points(std::vector<Vector3> points) {
    Mesh m;
    m.n = uint32_t(points.size());
    for (const Vector3& p : points) m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z, 0.0f, 0.0f});
    return m;
}

// The parameters are plain pointers despite the [4], so the copies spell out 16 bytes, four
// floats, instead of using sizeof.
GrMatrix Rows(float r0[4], float r1[4], float r2[4]) {
    float rows[3][4];
    std::memcpy(rows[0], r0, 16);
    std::memcpy(rows[1], r1, 16);
    std::memcpy(rows[2], r2, 16);
    GrMatrix m;
    GrMatrixFromRows(&m, rows);
    return m;
}

// Uniform scale s, rotation by angle (radians) about z, then translation.
GrMatrix Place3(float x, float y, float z, float s = 1.0f, float angle = 0.0f) {
    // The scale is folded into the cosine and sine, so the first two rows need no further factor
    // and the third carries s alone.
    const float c = std::cos(angle) * s, n = std::sin(angle) * s;
    float r0[4] = {c, -n, 0, x}, r1[4] = {n, c, 0, y}, r2[4] = {0, 0, s, z};
    return Rows(r0, r1, r2);
}

float Distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

::testing::AssertionResult VecNear(const Vector3& a, const Vector3& b, float eps) {
    // Each axis is compared by itself with an inclusive bound, so an eps of 0 asks for equal
    // values, as the level of detail test does. A NaN makes the comparison false and fails the
    // check.
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << eps
                                         << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
}

// Puts a cloth on a small model, steps it and reads back its particles or its output. SetSlot,
// Step and Read work through the model that Make created last, so a test with several cloths must
// finish with one before it makes the next.
class GrClothTest : public GrModelTest {
protected:
    void TearDown() override {
        // Models go first, newest to oldest, because they use the cloths as their geometry. The
        // list is cleared so that the base class finds no closed handles in it, and the global
        // enable flag is turned back on for the tests that follow.
        for (auto m = models.rbegin(); m != models.rend(); ++m) GrModelClose(*m);
        models.clear();
        for (HGrCloth c : cloths) GrClothClose(c);
        GrClothEnable(1);
        GrModelTest::TearDown();
    }

    // A cloth of the mesh with the first `attached` particles attached to slot 0 and two vertex
    // groups (slots 0 and 1 of the model), on a fresh one-part model placed at the identity.
    HGrCloth Make(const Mesh& m, uint32_t attached, uint32_t flags = 0, const uint32_t* slots = nullptr) {
        // Each of the two vertex groups has one entry in this table, so group 0 follows slot 0 and
        // group 1 follows slot 1.
        const uint32_t table[2] = {0, 1};
        HGrCloth c = GrClothCreate(m.t, m.n, m.vertices.data(), uint32_t(m.indices.size()), m.indices.data(),
                                   attached, slots, 2, nullptr, 2, table, flags);
        EXPECT_NE(c, HGrCloth::None);
        cloths.push_back(c);
        // The cloth's handle goes into the model's list of geometries as a plain integer, which
        // makes the cloth the geometry of the single part.
        const uintptr_t g = static_cast<uintptr_t>(c);
        HGrMaterial material = Mat({0});
        model = GrModelCreate(1, &g, &material, nullptr, nullptr);
        models.push_back(model);
        SetSlot(0, Place3(0, 0, 0));
        SetSlot(1, Place3(0, 0, 0));
        return c;
    }
    // Needs a call of Make first, since model is None until then. The new matrix takes effect at
    // the next Step.
    void SetSlot(uint32_t slot, const GrMatrix& m) { *GrModelGetTransformSlot(GrModelFromHandle(model), slot) = m; }
    // One call of the model's update; returns whether a step ran (the position blocks swap).
    bool Step(HGrCloth c, float dt, uint32_t iterations = 1, Vector3 a = {0, 0, 0}, float divisor = 1.0f) {
        GrCloth* o = GrClothFromHandle(c);
        // Only a difference is seen, so two swaps in one call would look like none. That is enough
        // because even a frame of one second runs a single step.
        const uint32_t before = o->levels[o->activeLevel].currentHalf;
        GrClothStep(c, iterations, dt, model, 0, a, divisor);
        return o->levels[o->activeLevel].currentHalf != before;
    }
    // The position after the last step, in world space and not interpolated; Read gives what is
    // drawn at the present countdown.
    static Vector3 At(HGrCloth c, uint32_t i) {
        GrCloth* o = GrClothFromHandle(c);
        return o->levels[o->activeLevel].Current()[i];
    }
    // Writes the current and the previous position alike. Motion is carried by the difference
    // between the two, so the particle starts the next step at rest.
    static void Put(HGrCloth c, uint32_t i, const Vector3& p) {
        GrCloth* o = GrClothFromHandle(c);
        o->levels[o->activeLevel].Current()[i] = p;
        o->levels[o->activeLevel].Previous()[i] = p;
    }
    // What a back end gets: counts, then the output with the part's matrices as the palette.
    struct Output {
        uint32_t fvf = 0, transformed = 0;
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        Vector3 Position(uint32_t i) const {
            const float* v = &vertices[i * Stride()];
            return {v[0], v[1], v[2]};
        }
        Vector3 Normal(uint32_t i) const {
            const float* v = &vertices[i * Stride() + 3];
            return {v[0], v[1], v[2]};
        }
        // The stride counts floats, not bytes: 8 for format 0x105 with one texture pair, 10 for
        // 0x305 with two. The normal starts at float 3 in both.
        uint32_t Stride() const { return GrFvfVertexSize(fvf) / 4; }
    };
    // Asks for format and counts through the callback table, as a back end does, and sizes the
    // buffers from the answers before it fetches the output.
    Output Read(HGrCloth c) {
        GrCloth* o = GrClothFromHandle(c);
        const GrDdiCallbacks& cb = GrDdiCallbackTable();
        Output out;
        out.fvf = cb.DdiDynasetGetFvf(o->Id());
        out.vertices.resize(cb.DdiDynasetGetVertexCount(o->Id()) * GrFvfVertexSize(out.fvf) / 4);
        out.indices.resize(cb.DdiDynasetGetIndexCount(o->Id()));
        // With cloth disabled the counts are 0. Leaving here keeps the division by the stride and
        // the output call for clothes that have something to draw.
        if (out.vertices.empty()) return out;
        const GrMatrix* palette = cb.DdiGetModelTransforms(GrModelFromHandle(model)->Id(), 0);
        o->OutputVertices(uint32_t(out.vertices.size() / out.Stride()), out.vertices.data(), out.fvf,
                          uint32_t(out.indices.size()), out.indices.data(), palette, nullptr, &out.transformed, 0);
        return out;
    }

    HGrModel model = HGrModel::None;
    std::vector<HGrCloth> cloths;
};

TEST_F(GrClothTest, StepsFollowTheCountdown) {
    const struct {
        const char* name;
        std::vector<float> dts;
        std::vector<bool> steps;
        // A negative value means that the countdown is not checked for this case.
        float countdownAfter;
    } cases[] = {
        // 30 steps a second: from a fresh countdown, steps on calls 1, 2, 4, then 6, 7, 9...
        {"50 Hz", {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f},
         {true, true, false, true, false, true, true, false, true, false}, -1},
        // A long frame steps once and leaves nothing owed.
        {"one second", {1.0f, 1.0f}, {true, true}, 0.0f},
        // The first step runs even with no time passed; later calls with none do nothing.
        {"no time", {0.0f, 0.0f, 1e-9f}, {true, false, false}, GrClothStepSeconds},
        {"after a long frame", {1.0f, 0.0f, 0.001f}, {true, false, true}, GrClothStepSeconds - 0.001f},
    };
    for (const auto& c : cases) {
        // Each case needs a new cloth, because the first step of a cloth runs whatever the time
        // passed. At 50 Hz the countdown after call 1 is 1/30 - 0.02 = 0.0133, after call 2 it is
        // 0.0267, call 3 leaves 0.0067 without a step, and call 4 steps and leaves 0.02. Call 5
        // brings it to about 0, which does not step yet, and call 6 begins the pattern again.
        HGrCloth cloth = Make(Grid(2, 2, 1), 1);
        std::vector<bool> steps;
        for (float dt : c.dts) steps.push_back(Step(cloth, dt));
        EXPECT_EQ(steps, c.steps) << c.name;
        if (c.countdownAfter >= 0) {
            EXPECT_FLOAT_EQ(GrClothFromHandle(cloth)->countdown, c.countdownAfter) << c.name;
        }
    }
}

TEST_F(GrClothTest, TheEnableFlagStopsStepsAndOutput) {
    HGrCloth cloth = Make(Grid(3, 3, 1), 3, GrClothDoubleSided);
    GrClothEnable(0);
    EXPECT_FALSE(Step(cloth, 0.1f));
    // The pending reset outlives the disabled call, so the first step after enabling still places
    // the cloth.
    EXPECT_EQ(GrClothFromHandle(cloth)->resetPending, 1u);
    const GrDdiCallbacks& cb = GrDdiCallbackTable();
    const uint32_t id = GrClothFromHandle(cloth)->Id();
    EXPECT_EQ(cb.DdiDynasetGetVertexCount(id), 0u);
    EXPECT_EQ(cb.DdiDynasetGetIndexCount(id), 0u);
    GrClothEnable(1);
    EXPECT_TRUE(Step(cloth, 0.1f));
    // Nine particles on two sides give 18 vertices; 4 cells of 6 indices on two sides give 48.
    EXPECT_EQ(cb.DdiDynasetGetVertexCount(id), 18u);
    EXPECT_EQ(cb.DdiDynasetGetIndexCount(id), 48u);
}

TEST_F(GrClothTest, TheFirstStepPlacesTheClothOnTheModel) {
    Mesh mesh = Grid(3, 2, 1);
    HGrCloth cloth = Make(mesh, 3);
    // In a grid three wide, 0-1 and 3-4 are neighbours within a row, one unit apart, so the given
    // lengths match the rest shape.
    const uint16_t pairs[4] = {0, 1, 3, 4};
    const float lengths[2] = {1.0f, 1.0f};
    ASSERT_EQ(GrClothSetConstraints(cloth, 0, 2, pairs, lengths), 1u);
    const GrMatrix m = Place3(100, 50, -20, 2.0f, 0.5f);
    SetSlot(0, m);
    // No time has passed, yet the first step runs. Zero iterations keep constraints and pins out
    // of it, so the positions come from the placement alone.
    Step(cloth, 0.0f, 0);
    GrCloth* o = GrClothFromHandle(cloth);
    for (uint32_t i = 0; i < mesh.n; ++i) {
        Vector3 want;
        m.TransformPoint(&want, o->rest[i]);
        EXPECT_TRUE(VecNear(At(cloth, i), want, 1e-4f)) << i;
        EXPECT_TRUE(VecNear(o->levels[0].Previous()[i], want, 1e-4f)) << i; // no velocity after placing
    }
    // The tolerance is wider than for positions because the scale found is only approximate. The
    // next check therefore compares the rest length with the stored scale and not with 2.
    EXPECT_NEAR(o->scale, 2.0f, 0.02f);
    EXPECT_NEAR(o->levels[0].constraints[0].rest, o->scale, 1e-6f);
    // A later change of scale rescales the rest lengths by the ratio.
    SetSlot(0, Place3(100, 50, -20, 3.0f, 0.5f));
    // 0.04 seconds is more than one step of 1/30, so this call is sure to step. The rest length
    // goes from about 2 to about 3, by the factor 3/2.
    Step(cloth, 0.04f, 0);
    EXPECT_NEAR(o->levels[0].constraints[1].rest, 3.0f, 0.03f);
    EXPECT_FLOAT_EQ(o->levels[0].constraints[1].rest, o->scale);
}

TEST_F(GrClothTest, LargeMovesDragTheClothSmallOnesAddInertia) {
    // Particle 0 is attached; particle 1 hangs free; no constraints, no gravity.
    const struct {
        // The limit for a jump lies between 39 and 41 units in one step and applies to both
        // directions.
        float move;
        bool jump;
    } cases[] = {{41.0f, true}, {39.0f, false}, {-41.0f, true}};
    for (const auto& c : cases) {
        HGrCloth cloth = Make(Points({{0, 0, 0}, {0, 5, 0}}), 1);
        const float divisor = 2.0f;
        Step(cloth, 0.0f, 1, {0, 0, 0}, divisor);
        const Vector3 start = At(cloth, 1);
        // The slot moves only after the first step has placed the cloth. Set earlier, the move
        // would be part of the placement and there would be nothing to drag.
        SetSlot(0, Place3(c.move, 0, 0));
        ASSERT_TRUE(Step(cloth, 0.04f, 1, {0, 0, 0}, divisor));
        GrCloth* o = GrClothFromHandle(cloth);
        if (c.jump) {
            // Moved along exactly, and at rest.
            EXPECT_EQ(At(cloth, 1).x, start.x + c.move) << c.move;
            EXPECT_EQ(o->levels[0].Previous()[1].x, At(cloth, 1).x) << c.move;
            // After a jump the previous matrix is the new one as well, so the next step sees no
            // leftover velocity. In the other branch it keeps the old place, 0.
            EXPECT_EQ(o->previous.m[0][3], c.move);
        } else {
            // Left behind by the model's velocity over one step, divided by the divisor:
            // a = -(move / h) / c, displacement a h^2.
            EXPECT_NEAR(At(cloth, 1).x, start.x - c.move * GrClothStepSeconds / divisor, 1e-4f) << c.move;
            EXPECT_EQ(o->previous.m[0][3], 0.0f);
        }
        EXPECT_EQ(At(cloth, 0).x, c.move); // pinned to the slot
        EXPECT_EQ(o->current.m[0][3], c.move);
    }
}

TEST_F(GrClothTest, ZeroIterationsIntegrateButNeitherRelaxCollideNorPin) {
    // Particle 0 attached; 1 and 2 free, 1 inside a sphere, 1-2 stretched to twice their length.
    const Vector3 accel = {0, 0, 30};
    for (uint32_t iterations : {0u, 1u}) {
        // Particles 1 and 2 are 4 apart against a rest length of 2, and particle 1 lies 1 unit
        // from the centre of a sphere of radius 3, so both relaxing and colliding have work to do.
        HGrCloth cloth = Make(Points({{0, 0, 0}, {10, 0, 0}, {14, 0, 0}}), 1);
        const uint16_t pairs[2] = {1, 2};
        const float length = 2.0f;
        ASSERT_EQ(GrClothSetConstraints(cloth, 0, 1, pairs, &length), 1u);
        ASSERT_EQ(GrClothAddCollider(cloth, GrClothColliderSphere, 1, {10, 0, 1}, {0, 0, 1}, 3.0f), 1u);
        Step(cloth, 0.0f, iterations, accel);
        SetSlot(0, Place3(0, 7, 0)); // the attachment moves, 7 units
        // Taken after the first step, so these are the placed positions, and the differences below
        // belong to the second step alone.
        const Vector3 before[3] = {At(cloth, 0), At(cloth, 1), At(cloth, 2)};
        Step(cloth, 0.04f, iterations, accel);
        GrCloth* o = GrClothFromHandle(cloth);
        EXPECT_TRUE(VecNear(o->levels[0].world[0], Vector3({0, 7, 0}), 1e-6f)); // computed either way
        const float h2 = GrClothStepSeconds * GrClothStepSeconds;
        if (iterations == 0) {
            // From rest (the first step placed the cloth): gravity, and the model's velocity
            // (7 units over one step) as inertia, on every particle, the attached one too.
            for (uint32_t i = 0; i < 3; ++i) {
                // 30 / 900 gives about 0.033 units along z. The inertia with a divisor of 1 is 7 /
                // 30, about 0.233 units against the move.
                EXPECT_NEAR(At(cloth, i).z, before[i].z + accel.z * h2, 1e-5f) << i;
                EXPECT_NEAR(At(cloth, i).y, before[i].y - 7.0f * GrClothStepSeconds, 1e-5f) << i;
            }
            // Gravity and inertia shift both particles equally, so the stretched distance of 4
            // stays and particle 1 is still about 1 unit from the sphere's centre.
            EXPECT_NEAR(Distance(At(cloth, 1), At(cloth, 2)), 4.0f, 1e-5f);
            EXPECT_LT(Distance(At(cloth, 1), Vector3({10, 0, 1})), 1.1f);
        } else {
            EXPECT_TRUE(VecNear(At(cloth, 0), Vector3({0, 7, 0}), 1e-6f));
            // One iteration need not finish the job: the pair only has to come closer and particle
            // 1 only has to move outwards, so the bounds are loose.
            EXPECT_LT(Distance(At(cloth, 1), At(cloth, 2)), 3.9f);
            EXPECT_GT(Distance(At(cloth, 1), Vector3({10, 0, 1})), 1.5f);
        }
    }
}

TEST_F(GrClothTest, ConstraintsPullTowardsTheirRestLength) {
    const struct {
        // Stretched, compressed, already at rest, and stretched to thirty times the rest length.
        float start, rest;
    } cases[] = {{4.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, 2.0f}, {30.0f, 1.0f}};
    for (const auto& c : cases) {
        // Particle 0 takes no part in the constraint. It is there because a cloth without skinning
        // needs at least one attached particle, and an attached one could not show that both ends
        // move alike.
        HGrCloth cloth = Make(Points({{0, 0, 0}, {0, 0, 0}, {c.start, 0, 0}}), 1);
        const uint16_t pairs[2] = {1, 2};
        ASSERT_EQ(GrClothSetConstraints(cloth, 0, 1, pairs, &c.rest), 1u);
        Step(cloth, 0.0f, 0);
        Step(cloth, 0.04f, 1);
        const float once = Distance(At(cloth, 1), At(cloth, 2));
        if (c.start == c.rest) {
            EXPECT_NEAR(once, c.rest, 1e-2f); // f = 0 up to the table precision
        } else {
            EXPECT_LT(std::fabs(once - c.rest), std::fabs(c.start - c.rest)) << c.start;
            // Each side moves by the same amount: the middle stays.
            EXPECT_NEAR((At(cloth, 1).x + At(cloth, 2).x) / 2, c.start / 2, 1e-3f) << c.start;
        }
        // 31 is the largest number of iterations a step accepts, so this is the best a single step
        // can do. Even 30 against 1 has to end within 2 percent of the rest length.
        Step(cloth, 0.04f, 31);
        EXPECT_NEAR(Distance(At(cloth, 1), At(cloth, 2)), c.rest, c.rest * 0.02f) << c.start;
    }
}

TEST_F(GrClothTest, ConstraintsAreSortedByParticles) {
    HGrCloth cloth = Make(Grid(3, 3, 1), 1);
    // Read as the pairs 4-2, 1-7, 4-1, 0-8 and 1-3 with the lengths 1 to 5.
    const uint16_t pairs[10] = {4, 2, 1, 7, 4, 1, 0, 8, 1, 3};
    const float lengths[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(GrClothSetConstraints(cloth, 0, 5, pairs, lengths), 1u);
    const Array<GrClothConstraint>& k = GrClothFromHandle(cloth)->levels[0].constraints;
    // Sorted by the first particle, then by the second, with each length moving along with its
    // pair. The order inside a pair is kept: 4-2 does not become 2-4.
    const GrClothConstraint want[5] = {{0, 8, 4}, {1, 3, 5}, {1, 7, 2}, {4, 1, 3}, {4, 2, 1}};
    ASSERT_EQ(k.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(k[i].first, want[i].first) << i;
        EXPECT_EQ(k[i].second, want[i].second) << i;
        EXPECT_EQ(k[i].rest, want[i].rest) << i;
    }
}

TEST_F(GrClothTest, CollidersPushFreeParticlesOut) {
    // Colliders on slot 1, which is translated by (0, 0, 100) and scaled (the radius scales too);
    // the particle (free, index 1) is given in slot-1 space through that matrix. A particle inside at
    // distance d from the axis or centre goes to d * 2R^2 / (d^2 + R^2): onto the surface to
    // first order (the length estimate (d^2 + R^2) / 2R), only part of the way from deep inside.
    const struct {
        const char* name;
        float scale;
        uint32_t kind;
        // For a sphere a is the centre. For a cylinder a is the base and b the direction of the
        // axis, for a plane a is a point on it and b its normal; neither has to be of unit length.
        Vector3 a, b;
        float radius;
        Vector3 particle; // in the collider's space
        // False also covers the edge cases: a particle on the surface, one at the exact centre,
        // where no direction leads out, and one behind the base of the cylinder.
        bool moves;
        // For the first sphere d = 2.8 - 1 = 1.8 and R = 2, so 1.8 * 8 / 7.24 = 1.99, almost the
        // surface. From d = 0.5 the same formula reaches only 4 / 4.25 = 0.94.
        float distance; // wanted distance from the axis, centre or plane (collider's space)
    } cases[] = {
        {"sphere near the surface", 2.0f, GrClothColliderSphere, {1, 0, 0}, {0, 0, 1}, 2.0f, {2.8f, 0, 0}, true,
         1.8f * 8 / (1.8f * 1.8f + 4)},
        {"sphere deep inside", 2.0f, GrClothColliderSphere, {1, 0, 0}, {0, 0, 1}, 2.0f, {1, 0.5f, 0}, true,
         0.5f * 8 / (0.25f + 4)},
        {"sphere outside", 2.0f, GrClothColliderSphere, {1, 0, 0}, {0, 0, 1}, 2.0f, {4, 0, 0}, false, 3.0f},
        {"sphere surface", 1.0f, GrClothColliderSphere, {0, 0, 0}, {0, 0, 1}, 2.0f, {0, 2, 0}, false, 2.0f},
        {"sphere centre", 1.0f, GrClothColliderSphere, {0, 0, 0}, {0, 0, 1}, 2.0f, {0, 0, 0}, false, 0.0f},
        {"cylinder inside", 2.0f, GrClothColliderCylinder, {0, 0, 0}, {0, 0, 5}, 1.0f, {0.9f, 0, 3}, true,
         0.9f * 2 / (0.81f + 1)},
        {"cylinder behind", 2.0f, GrClothColliderCylinder, {0, 0, 0}, {0, 0, 5}, 1.0f, {0.5f, 0, -1}, false, 0.5f},
        {"plane below", 2.0f, GrClothColliderPlane, {0, 0, 1}, {0, 0, 3}, 0.0f, {5, 5, -2}, true, 0.0f},
        {"plane above", 2.0f, GrClothColliderPlane, {0, 0, 1}, {0, 0, 3}, 0.0f, {5, 5, 4}, false, 3.0f},
    };
    for (const auto& c : cases) {
        const GrMatrix g = Place3(0, 0, 100, c.scale);
        HGrCloth cloth = Make(Points({{0, 0, 0}, {0, 0, 0}}), 1);
        ASSERT_EQ(GrClothAddCollider(cloth, c.kind, 1, c.a, c.b, c.radius), 1u);
        SetSlot(1, g);
        // Uses up the first step, which would otherwise place the cloth afresh and undo the
        // positions written by Put below.
        Step(cloth, 0.0f, 0);
        Vector3 world;
        g.TransformPoint(&world, c.particle);
        Put(cloth, 1, world);
        Put(cloth, 0, world); // attached particles are never pushed (pinned back anyway)
        Step(cloth, 0.04f, 1);
        Vector3 local;
        // Taking the result back into the collider's space removes translation and scale, so the
        // wanted distances can be given in the collider's own units.
        g.InverseTransformPoint(&local, At(cloth, 1));
        float d;
        if (c.kind == GrClothColliderSphere) {
            d = Distance(local, c.a);
        } else if (c.kind == GrClothColliderCylinder) {
            d = std::sqrt(local.x * local.x + local.y * local.y);
            EXPECT_NEAR(local.z, c.particle.z, 0.05f) << c.name; // pushed straight out
        } else {
            // The normal points along +z, so the height above the plane is a plain difference in
            // z.
            d = local.z - c.a.z;
        }
        if (c.moves) {
            EXPECT_NEAR(d, c.distance, 0.05f) << c.name; // the axis is normalised by table
        } else {
            EXPECT_TRUE(VecNear(local, c.particle, 1e-4f)) << c.name;
        }
    }
}

TEST_F(GrClothTest, ContentBeyondTheModelIsSkippedWithALogLine) {
    HGrCloth cloth = Make(Points({{0, 0, 0}, {0, 0, 0}}), 1);
    // The model has only slots 0 and 1. The particle is 1 unit from the centre of this sphere of
    // radius 5, so it would visibly move if the collider were used.
    ASSERT_EQ(GrClothAddCollider(cloth, GrClothColliderSphere, 9, {1, 0, 0}, {0, 0, 1}, 5.0f), 1u);
    GrLogCapture log;
    for (int i = 0; i < 3; ++i) Step(cloth, 0.04f, 40); // 40 iterations: clamped to 31
    EXPECT_EQ(At(cloth, 1).x, 0.0f); // the sphere was skipped
    // Three steps each meet two problems, the slot that does not exist and the iteration count
    // that is too high, yet only one line is logged for each.
    EXPECT_EQ(GrLogCapture::Lines().size(), 2u); // once each, not once a frame
}

TEST_F(GrClothTest, ContentThatCannotBeDrawnIsRefused) {
    const Mesh grid = Grid(3, 3, 1);
    const std::vector<uint16_t> badIndex = {0, 1, 9};
    // Group numbers start at 0, so 2 is the first one past the two groups.
    const uint32_t slots[2] = {0, 2}; // two groups only
    // Transforms per group: the first group has one, the second none.
    const uint32_t zeroBlend[2] = {1, 0};
    const struct {
        const char* name;
        uint32_t t, n, attached, flags;
        const std::vector<uint16_t>* indices;
        const uint32_t* slots;
        const uint32_t* blend;
        bool accepted;
    } cases[] = {
        {"plain", 1, 9, 2, 0, &grid.indices, nullptr, nullptr, true},
        {"no texture set", 0, 9, 2, 0, &grid.indices, nullptr, nullptr, false},
        {"five texture sets", 5, 9, 2, 0, &grid.indices, nullptr, nullptr, false},
        {"no particles", 1, 0, 0, 0, nullptr, nullptr, nullptr, false},
        {"index past the particles", 1, 9, 2, 0, &badIndex, nullptr, nullptr, false},
        {"more attached than particles", 1, 9, 10, 0, &grid.indices, nullptr, nullptr, false},
        {"nothing attached", 1, 9, 0, 0, &grid.indices, nullptr, nullptr, false},
        {"nothing attached, skinned", 1, 9, 0, GrClothSkinned, &grid.indices, nullptr, nullptr, true},
        {"slot past the groups", 1, 9, 2, 0, &grid.indices, slots, nullptr, false},
        {"group without transforms", 1, 9, 2, 0, &grid.indices, nullptr, zeroBlend, false},
    };
    const uint32_t table[2] = {0, 1};
    for (const auto& c : cases) {
        // No texture set is counted as one so that the buffer is never too short, and the extra
        // float keeps the vector from being empty when there are no particles.
        std::vector<float> v(size_t(c.n) * (3 + 2 * (c.t ? c.t : 1)) + 1, 0.0f);
        GrLogCapture log;
        const std::vector<uint16_t> none;
        const std::vector<uint16_t>& idx = c.indices ? *c.indices : none;
        HGrCloth h = GrClothCreate(c.t, c.n, v.data(), uint32_t(idx.size()), idx.data(), c.attached, c.slots, 2,
                                   c.blend, 2, table, c.flags);
        EXPECT_EQ(h != HGrCloth::None, c.accepted) << c.name;
        // A refusal logs exactly one line and an accepted cloth logs nothing, so a case that broke
        // several rules at once would still have to stop at the first.
        EXPECT_EQ(GrLogCapture::Lines().size(), c.accepted ? 0u : 1u) << c.name;
        // These clothes are not in the fixture's list, so they have to be closed here.
        if (h != HGrCloth::None) GrClothClose(h);
    }
}

TEST_F(GrClothTest, SizesMustFitSixteenBitIndices) {
    const struct {
        // Double-sided output has twice the particles as vertices: 32768 gives 65536, whose last
        // index 65535 still fits, while 32769 gives 65538. Single-sided cloth may use the whole
        // range itself.
        uint32_t n, flags;
        bool accepted;
    } cases[] = {
        {32768, GrClothDoubleSided, true}, {32769, GrClothDoubleSided, false}, {65536, 0, true}, {65537, 0, false}};
    for (const auto& c : cases) {
        std::vector<float> v(size_t(c.n) * 5, 0.0f);
        // The third index names the last particle. With 65537 particles it wraps to 0, a valid
        // index, so that case has to be refused for its count.
        const uint16_t idx[3] = {0, 1, uint16_t(c.n - 1)};
        GrLogCapture log;
        HGrCloth h = GrClothCreate(1, c.n, v.data(), 3, idx, 1, nullptr, 1, nullptr, 1, nullptr, c.flags);
        EXPECT_EQ(h != HGrCloth::None, c.accepted) << c.n;
        if (h == HGrCloth::None) continue;
        GrCloth* o = GrClothFromHandle(h);
        EXPECT_EQ(o->GetVertexCount(), c.flags ? 2 * c.n : c.n);
        if (c.flags) {
            // The twin of the first triangle starts with the third index of the front, because the
            // order is reversed: 32767 + 32768 = 65535.
            EXPECT_EQ(o->indices[0][3], 65535u); // (n - 1) + n, the last index there is
        }
        GrClothClose(h);
    }
}

TEST_F(GrClothTest, SetUpCallsRefuseOutOfRangeContent) {
    HGrCloth cloth = Make(Grid(3, 3, 1), 3);
    GrLogCapture log;
    // There are nine particles, 0 to 8. In bad the first pair is valid and only the second reaches
    // particle 9, so the call shows that one bad pair refuses the whole list.
    const uint16_t good[2] = {0, 8}, bad[4] = {0, 1, 2, 9};
    const float lengths[2] = {1, 1};
    ASSERT_EQ(GrClothSetConstraints(cloth, 0, 1, good, lengths), 1u);
    EXPECT_EQ(GrClothSetConstraints(cloth, 0, 2, bad, lengths), 0u);
    EXPECT_EQ(GrClothFromHandle(cloth)->levels[0].constraints.Count(), 1u); // the old ones stay
    EXPECT_EQ(GrClothSetConstraints(cloth, 1, 1, good, lengths), 0u);       // no coarse level yet
    EXPECT_EQ(GrClothAddCollider(cloth, 3, 0, {0, 0, 0}, {0, 0, 1}, 1), 0u);
    EXPECT_EQ(GrClothFromHandle(cloth)->colliders.Count(), 0u);
    const uint16_t tri[3] = {0, 1, 3};
    // Keeping 4 of 9 particles leaves 5 to rebuild, each from three weights and three particle
    // numbers.
    std::vector<float> w(3 * 5, 1.0f / 3);
    std::vector<uint16_t> triples(3 * 5, 0);
    EXPECT_EQ(GrClothSetCoarseLod(cloth, 2, 0, nullptr, w.data(), triples.data()), 0u);  // fewer than attached
    EXPECT_EQ(GrClothSetCoarseLod(cloth, 10, 0, nullptr, w.data(), triples.data()), 0u); // more than all
    EXPECT_EQ(GrClothSetCoarseLod(cloth, 4, 3, bad + 1, w.data(), triples.data()), 0u);  // index 9 of 4
    // Entry 7 is the second source of the third rebuilt particle. Sources have to be among the
    // coarse particles, here 0 to 3, or the rebuilding would read positions that the coarse level
    // does not have.
    triples[7] = 4;
    EXPECT_EQ(GrClothSetCoarseLod(cloth, 4, 3, tri, w.data(), triples.data()), 0u); // built from particle 4 of 4
    EXPECT_EQ(GrClothFromHandle(cloth)->levelCount, 1u);
    triples[7] = 3;
    // The refused attempts left no coarse level behind, so the call still works once the data is
    // right.
    EXPECT_EQ(GrClothSetCoarseLod(cloth, 4, 3, tri, w.data(), triples.data()), 1u);
    // One line for each refused call: one bad constraint list, one missing level, one collider
    // kind and four coarse levels.
    EXPECT_EQ(GrLogCapture::Lines().size(), 7u);
}

TEST_F(GrClothTest, DoubleSidedOutputMirrorsTheFrontSide) {
    // With two texture sets a vertex has 3 + 3 + 4 = 10 floats. The 12 particles give 24 vertices,
    // and the 36 front indices give 72.
    Mesh mesh = Grid(4, 3, 2.0f, 2);
    const uint32_t m = mesh.n, k = uint32_t(mesh.indices.size());
    HGrCloth cloth = Make(mesh, 4, GrClothDoubleSided | GrClothNormalize);
    SetSlot(0, Place3(5, 6, 7));
    Step(cloth, 0.0f, 4, {0, 0, 100});
    // The first step only places the cloth at rest. The second one moves it, so the output has two
    // different states to blend.
    Step(cloth, 0.04f, 4, {0, 0, 100});
    Output out = Read(cloth);
    EXPECT_EQ(out.fvf, 0x305u);
    EXPECT_EQ(out.transformed, 1u);
    ASSERT_EQ(out.vertices.size(), size_t(2 * m * 10));
    ASSERT_EQ(out.indices.size(), size_t(2 * k));
    for (uint32_t i = 0; i < m; ++i) {
        const float* front = &out.vertices[i * 10];
        const float* back = &out.vertices[(m + i) * 10];
        // Floats 0 to 2 are the position and 6 to 9 the two texture pairs, which both sides share.
        // Only the normal, floats 3 to 5, changes its sign.
        for (int j : {0, 1, 2, 6, 7, 8, 9}) EXPECT_EQ(back[j], front[j]) << i << " " << j;
        for (int j : {3, 4, 5}) EXPECT_EQ(back[j], -front[j]) << i << " " << j;
        EXPECT_EQ(front[6], float(i % 4)); // texture sets copied: set 1 is (column + 1, row)
        EXPECT_EQ(front[8], float(i % 4 + 1));
    }
    for (uint32_t t = 0; t < k / 3; ++t) {
        const uint16_t* a = &out.indices[3 * t];
        const uint16_t* b = &out.indices[k + 3 * t];
        // The reversed order turns the twin to face the other way. The first triangle 0, 1, 4
        // becomes 16, 13, 12 with the 12 particles added.
        EXPECT_EQ(b[0], a[2] + m);
        EXPECT_EQ(b[1], a[1] + m);
        EXPECT_EQ(b[2], a[0] + m);
    }
    // Normalised at each step, interpolated between the last two steps' normals.
    for (uint32_t i = 0; i < m; ++i) {
        const Vector3 n = out.Normal(i);
        // A blend of two unit normals that differ in direction is a little shorter than 1, so the
        // length is only checked loosely.
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 0.05f) << i;
    }
}

TEST_F(GrClothTest, APartialTriangleHasNoTwin) {
    Mesh mesh = Grid(2, 2, 1);
    mesh.indices = {0, 1, 2, 1, 3, 2, 3}; // seven indices
    HGrCloth cloth = Make(mesh, 1, GrClothDoubleSided);
    GrCloth* o = GrClothFromHandle(cloth);
    // All seven front indices come first, the odd one included. The twins follow with 4 added and
    // the order reversed: 0, 1, 2 gives 6, 5, 4 and 1, 3, 2 gives 6, 7, 5. A consumer reading
    // triangles in threes therefore does not find the twins on a multiple of three here.
    const std::vector<uint16_t> want = {0, 1, 2, 1, 3, 2, 3, 6, 5, 4, 6, 7, 5};
    ASSERT_EQ(o->GetIndexCount(), uint32_t(want.size()));
    EXPECT_EQ(std::vector<uint16_t>(o->indices[0].begin(), o->indices[0].end()), want);
    Step(cloth, 0.0f);
    EXPECT_EQ(Read(cloth).indices, want);
}

TEST_F(GrClothTest, OutputInterpolatesBetweenTheLastTwoSteps) {
    HGrCloth cloth = Make(Points({{0, 0, 0}, {3, 0, 0}}), 1);
    SetSlot(0, Place3(10, 0, 0));
    Step(cloth, 0.0f, 1, {0, 0, 90});
    Step(cloth, 0.04f, 1, {0, 0, 90});
    GrCloth* o = GrClothFromHandle(cloth);
    const Vector3 last = At(cloth, 1), before = o->levels[0].Previous()[1];
    // Gravity of 90 moves the particle 90 / 900 = 0.1 in the step. Without a clear distance
    // between the two states the shares below would all look alike.
    ASSERT_GT(last.z - before.z, 0.05f);
    const struct {
        float countdown;
        // The share is 1 - countdown / step length: a full countdown shows the older state, and an
        // empty one the newest.
        float share; // of the way from the step before to the last
    } cases[] = {{GrClothStepSeconds, 0.0f}, {0.0f, 1.0f}, {GrClothStepSeconds / 2, 0.5f}};
    for (const auto& c : cases) {
        // Set by hand so that the fraction is exact and no further step changes the two states.
        o->countdown = c.countdown;
        Output out = Read(cloth);
        EXPECT_TRUE(VecNear(out.Position(1), Vector3({before.x, 0, before.z + c.share * (last.z - before.z)}), 1e-4f));
        EXPECT_TRUE(VecNear(out.Position(0), Vector3({10, 0, 0}), 1e-5f)); // attached: from the palette
    }
}

TEST_F(GrClothTest, NormalsAreAreaWeightedAndOptionallyNormalised) {
    // Triangle 0-1-2 has the cross product (0, 0, 2); particle 3 is in no triangle.
    Mesh mesh = Points({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {5, 5, 5}});
    mesh.indices = {0, 1, 2};
    for (uint32_t flags : {0u, uint32_t(GrClothNormalize)}) {
        // The three corners are the attached particles, so the triangle keeps its shape.
        HGrCloth cloth = Make(mesh, 3, flags);
        Step(cloth, 0.0f);
        const Array<Vector3>& n = GrClothFromHandle(cloth)->normals;
        const float z = flags ? 1.0f : 2.0f;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(n[i].x, 0.0f);
            EXPECT_EQ(n[i].y, 0.0f);
            EXPECT_EQ(n[i].z, z) << flags; // exactly
        }
        EXPECT_EQ(n[3].x, 0.0f);
        EXPECT_EQ(n[3].y, 0.0f);
        // The sum for an unused particle is zero, and normalising has to leave it at zero instead
        // of dividing by its length.
        EXPECT_EQ(n[3].z, 0.0f);
    }
}

TEST_F(GrClothTest, SkinWeightsBlendTowardsTheSkinnedRestPosition) {
    // Every particle has a slot (skinned); slot 1 carries the skin.
    const uint32_t slots[3] = {0, 1, 1};
    for (float weight : {0.0f, 1.0f, 0.25f}) {
        HGrCloth cloth = Make(Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 1, GrClothSkinned, slots);
        // One weight for each particle that is not attached: three particles less one gives two,
        // and entry 1 belongs to particle 2.
        const float weights[2] = {weight, weight};
        ASSERT_EQ(GrClothSetSkinWeights(cloth, 2, weights), 1u);
        SetSlot(1, Place3(0, 0, 50));
        Step(cloth, 0.0f, 1, {0, 0, 300});
        Step(cloth, 0.04f, 1, {0, 0, 300});
        // An empty countdown makes the output show the last step without interpolation, so At
        // gives the simulated end of the blend.
        GrClothFromHandle(cloth)->countdown = 0.0f;
        const Vector3 simulated = At(cloth, 2);
        // The rest position (2, 0, 0) carried by slot 1, which is raised by 50. Weight 0 shows the
        // simulated place, 1 this one, and 0.25 a point a quarter of the way.
        const Vector3 skinned = {2, 0, 50};
        Output out = Read(cloth);
        EXPECT_TRUE(VecNear(out.Position(2),
                        Vector3({simulated.x + weight * (skinned.x - simulated.x), 0,
                                 simulated.z + weight * (skinned.z - simulated.z)}),
                        1e-4f))
            << weight;
        if (weight == 1.0f) {
            EXPECT_FLOAT_EQ(out.Position(2).z, 50.0f);
        }
    }
}

TEST_F(GrClothTest, ASkinnedClothWithoutWeightsDrawsAsSimulated) {
    const uint32_t slots[3] = {0, 1, 1};
    HGrCloth cloth = Make(Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 1, GrClothSkinned, slots);
    GrLogCapture log;
    // Two free particles need two weights, so three are refused, and the cloth goes on as one that
    // never got any.
    EXPECT_EQ(GrClothSetSkinWeights(cloth, 3, nullptr), 0u);
    SetSlot(1, Place3(0, 0, 50));
    Step(cloth, 0.0f);
    Step(cloth, 0.04f);
    GrClothFromHandle(cloth)->countdown = 0.0f;
    EXPECT_TRUE(VecNear(Read(cloth).Position(2), At(cloth, 2), 1e-5f));
    EXPECT_EQ(GrLogCapture::Lines().size(), 2u); // the refused weights, then the missing ones once
}

TEST_F(GrClothTest, LevelsOfDetailShareParticles) {
    // Fine: 3x3 grid. Coarse: the first 4 particles; the other 5 rebuilt from them.
    Mesh mesh = Grid(3, 3, 1);
    HGrCloth cloth = Make(mesh, 2, GrClothDoubleSided);
    const uint16_t coarse[6] = {0, 1, 3, 1, 2, 3};
    std::vector<float> weights;
    std::vector<uint16_t> triples;
    for (uint32_t i = 0; i < 5; ++i) {
        // The weights add up to 1, so a rebuilt particle stays within the triangle of its three
        // sources. The numbers are taken modulo 4 to stay among the coarse particles; the fourth
        // set is 3, 0, 1.
        weights.insert(weights.end(), {0.5f, 0.25f, 0.25f});
        triples.insert(triples.end(), {uint16_t(i % 4), uint16_t((i + 1) % 4), uint16_t((i + 2) % 4)});
    }
    ASSERT_EQ(GrClothSetCoarseLod(cloth, 4, 6, coarse, weights.data(), triples.data()), 1u);
    GrCloth* o = GrClothFromHandle(cloth);
    EXPECT_EQ(o->indices[1].Count(), 12u);
    // The first coarse triangle is 0, 1, 3, and its twin starts with the 3. The offset is 4 and
    // not the 9 of the fine level, because the back side follows directly after the vertices of
    // the active level.
    EXPECT_EQ(o->indices[1][6], 3u + 4u); // twins offset by the coarse count

    Step(cloth, 0.0f, 1, {0, 0, 60});
    const Vector3 normal3 = o->normals[3];
    ASSERT_NE(normal3.z, 0.0f);
    // Switching copies the shared particles into the coarse level, cuts the normals down to four
    // and empties the countdown, so the next call with any time at all runs a step.
    GrClothSetLod(cloth, 1);
    EXPECT_EQ(o->activeLevel, 1u);
    EXPECT_EQ(o->countdown, 0.0f);
    EXPECT_EQ(o->GetVertexCount(), 8u);
    EXPECT_EQ(o->GetIndexCount(), 12u);
    EXPECT_EQ(o->normals.Count(), 4u);
    EXPECT_TRUE(VecNear(o->normals[3], normal3, 0.0f)); // kept until the next step
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(VecNear(o->levels[1].Current()[i], o->levels[0].Current()[i], 0.0f));
    ASSERT_TRUE(Step(cloth, 0.001f, 1, {0, 0, 60})); // steps at once
    // Four particles on two sides, each vertex with 8 floats.
    EXPECT_EQ(Read(cloth).vertices.size(), size_t(8 * 8));

    GrClothSetLod(cloth, 0);
    EXPECT_EQ(o->GetVertexCount(), 18u);
    const Vector3* p = o->levels[0].Current();
    // Particles 4 to 8 do not exist on the coarse level, so the return to the fine one computes
    // them from the barycentrics. Both position blocks are filled, otherwise the rebuilt particles
    // would start with a false velocity and be drawn between unrelated places.
    for (uint32_t i = 4; i < 9; ++i) {
        const GrClothBarycentric& b = o->barycentrics[i - 4];
        const Vector3 want = {b.w0 * p[b.i0].x + b.w1 * p[b.i1].x + b.w2 * p[b.i2].x,
                              b.w0 * p[b.i0].y + b.w1 * p[b.i1].y + b.w2 * p[b.i2].y,
                              b.w0 * p[b.i0].z + b.w1 * p[b.i1].z + b.w2 * p[b.i2].z};
        EXPECT_TRUE(VecNear(p[i], want, 1e-5f)) << i;
        EXPECT_TRUE(VecNear(o->levels[0].Previous()[i], want, 1e-5f)) << i;
    }
    GrClothSetLod(cloth, 7); // beyond the levels: the coarsest
    EXPECT_EQ(o->activeLevel, 1u);
}

TEST_F(GrClothTest, BoundsHoldTheClothInModelSpace) {
    const struct {
        const char* name;
        GrMatrix m;
    } cases[] = {
        {"translated", Place3(40, -30, 20)},
        {"rotated", Place3(0, 0, 0, 1.0f, 0.7f)},
        {"half a turn", Place3(5, 5, 5, 1.0f, 3.14159265f)},
        {"scaled and rotated", Place3(1, 2, 3, 2.0f, 1.1f)},
    };
    for (const auto& c : cases) {
        Mesh mesh = Grid(3, 2, 2.0f);
        HGrCloth cloth = Make(mesh, 1);
        SetSlot(0, c.m);
        // Zero iterations and no gravity leave the cloth in its rest shape, so the mesh's own
        // vertices can be held against the bound in model space.
        Step(cloth, 0.0f, 0);
        const GrBound& b = GrClothFromHandle(cloth)->bound;
        ASSERT_GT(b.radius, 0.0f) << c.name;
        // Half a turn has matrix entries of -1, which would give negative extents if their signs
        // were carried over. The loop steps through x, y and z as three floats in a row.
        for (int a = 0; a < 3; ++a) EXPECT_GE((&b.half.x)[a], 0.0f) << c.name;
        for (uint32_t i = 0; i < mesh.n; ++i) {
            const float* v = &mesh.vertices[i * 5];
            EXPECT_LE(std::fabs(v[0] - b.center.x), b.half.x + 1e-3f) << c.name << " " << i;
            EXPECT_LE(std::fabs(v[1] - b.center.y), b.half.y + 1e-3f) << c.name << " " << i;
            EXPECT_LE(std::fabs(v[2] - b.center.z), b.half.z + 1e-3f) << c.name << " " << i;
        }
    }
    // A non-uniformly scaled model maps its bounds back through the general inverse.
    Mesh mesh = Grid(2, 2, 1.0f);
    HGrCloth cloth = Make(mesh, 1);
    float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 3, 0, 0}, r2[4] = {0, 0, 1, 0};
    SetSlot(0, Rows(r0, r1, r2));
    Step(cloth, 0.0f, 0);
    // The cloth reaches from 0 to 3 in world y, a half extent of 1.5, and dividing by the model's
    // scale of 3 gives 0.5 again.
    EXPECT_NEAR(GrClothFromHandle(cloth)->bound.half.y, 0.5f, 1e-4f);
}

TEST_F(GrClothTest, ABackEndDrawsTheClothThroughTheCallbacks) {
    Mesh mesh = Grid(3, 3, 1.0f);
    HGrCloth cloth = Make(mesh, 3, GrClothDoubleSided);
    SetSlot(0, Place3(0, 0, 50)); // in view of the test camera
    SetSlot(1, Place3(0, 0, 50));
    // The tag is given to the model before the step, and after the step the cloth reports it as
    // its owner's tag.
    GrModelSetTag(model, 0x1234);
    Step(cloth, 0.0f);
    EXPECT_EQ(GrClothFromHandle(cloth)->GetOwnerTag(), 0x1234u);
    struct Seen {
        uint32_t draws = 0, vertices = 0, indices = 0, transformed = 0;
        float firstZ = 0;
    };
    for (uint32_t enable : {1u, 0u}) {
        GrClothEnable(enable);
        // Static so that the callback can reach it without capturing anything. Its initialiser
        // would run only once, hence the separate reset in each pass.
        static Seen seen;
        seen = Seen{};
        DxStubOnCode(GrDdiCmdDrawDynamic, [](DxStubCall& call) {
            const auto* r = reinterpret_cast<const GrDdiDrawPartRecord*>(call.record);
            const GrDdiCallbacks* cb = call.callbacks;
            const uint32_t modelId = r->modelId, part = r->partIndex, dynId = r->geometryId;
            const uint32_t snapshot = r->snapshotId;
            const uint32_t fvf = cb->DdiDynasetGetFvf(dynId);
            seen.vertices = cb->DdiDynasetGetVertexCount(dynId);
            seen.indices = cb->DdiDynasetGetIndexCount(dynId);
            ++seen.draws;
            // While cloth is off the count is 0 and there is no first vertex to read, so the
            // callback stops before the output call.
            if (!seen.vertices) return;
            std::vector<float> v(seen.vertices * GrFvfVertexSize(fvf) / 4);
            std::vector<uint16_t> i(seen.indices);
            // The dynaset, the snapshot and the model part all come from the draw record, so this
            // covers the way from the model's draw call to the cloth's output.
            cb->DdiDynasetOutput(seen.vertices, v.data(), fvf, seen.indices, i.data(), dynId, snapshot,
                                 cb->DdiGetModelTransforms(modelId, part), &seen.transformed, 0);
            seen.firstZ = v[2];
        });
        // The transforms are captured before the draw, and the results are looked at only after
        // the scene has ended.
        GrModelCaptureTransformsList(1, &model);
        GrDeviceDrawModels(device, 1, &model, 0);
        GrDeviceEndScene(device);
        if (enable) {
            EXPECT_EQ(seen.draws, 1u);
            EXPECT_EQ(seen.vertices, 18u);
            EXPECT_EQ(seen.indices, 48u);
            EXPECT_EQ(seen.transformed, 1u);
            EXPECT_NEAR(seen.firstZ, 50.0f, 1e-4f);
        } else {
            EXPECT_EQ(seen.vertices, 0u); // nothing drawn while cloth is off
        }
    }
}

HV_CHILD_CASE(GrClothWrongObject) {
    GrChildDevice();
    HGrDynaset d = GrDynasetCreate(0x105, 0);
    // The handle is valid but belongs to a plain dynaset. The detour through an integer is what
    // lets it pass as a cloth's handle.
    GrClothSetLod(static_cast<HGrCloth>(static_cast<uintptr_t>(d)), 0);
}
HV_CHILD_CASE(GrClothCoarseTwice) {
    GrChildDevice();
    const float v[15] = {};
    HGrCloth c = GrClothCreate(1, 3, v, 0, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 0);
    // Keeping all three particles leaves none to rebuild, so weights and triples may be null. The
    // repeated call is the misuse: a cloth takes one coarse level.
    GrClothSetCoarseLod(c, 3, 0, nullptr, nullptr, nullptr);
    GrClothSetCoarseLod(c, 3, 0, nullptr, nullptr, nullptr);
}
HV_CHILD_CASE(GrClothOutputFormat) {
    GrChildDevice();
    const float v[15] = {};
    HGrCloth c = GrClothCreate(1, 3, v, 0, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 0);
    float out[64];
    uint32_t flag;
    GrMatrix palette;
    GrMatrixIdentity(&palette);
    // The cloth has one texture set and so the format 0x105; asking for 0x305 is the misuse. The
    // buffer of 64 floats would hold even three vertices of that larger format.
    GrClothFromHandle(c)->OutputVertices(3, out, 0x305, 0, nullptr, &palette, nullptr, &flag, 0);
}
HV_CHILD_CASE(GrClothWeightsUnskinned) {
    GrChildDevice();
    const float v[15] = {};
    HGrCloth c = GrClothCreate(1, 3, v, 0, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 0);
    const float w[2] = {};
    // The count of 2 suits the two free particles, so the missing GrClothSkinned flag is the only
    // thing wrong with the call.
    GrClothSetSkinWeights(c, 2, w);
}

// Bad content, as in the tests above, is logged and refused with a return value, while wrong use
// of the interface ends the process. The latter can only be observed from outside, so each case
// runs as a child, found by the name given first in its entry.
TEST(GrCloth, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrClothWrongObject", "GrCloth", 100},
                     {"GrClothCoarseTwice", "GrCloth", 120},
                     {"GrClothOutputFormat", "GrCloth", 400},
                     {"GrClothWeightsUnskinned", "GrCloth", 130}});
}

} // namespace
