// Transform stacks: marks and in-place edits, the inverse projection kept on the side,
// unprojection, snapshots and their pool, the back end's camera callback.
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTrans.h"

#include "Engine/Gr/GrId.h"
#include "GrTestSupport.h"

#include <cmath>
#include <cstring>

namespace {

// The tolerance is the caller's, because the expected values range from a far plane at 100 down to
// a near plane around 0.1.
void ExpectNear3(const Vector3& v, float x, float y, float z, float tol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Every test leaves the process-wide stacks as it found them: one push at the start, a pop to it.
class GrTransTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop includes GrStackBump, so marks and outerTop need GrStackBump + 1 entries; a
        // further stack would need their size of five raised as well.
        for (uint32_t s = 0; s <= GrStackBump; ++s) {
            marks[s] = GrTransGetMarkCount(s);
            // Both values are read before the push. The identity is loaded after it, so it goes
            // into a copy above the new mark and the matrix found here stays intact.
            outerTop[s] = GrTransGetTopIndex(s);
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
    }
    void TearDown() override {
        for (uint32_t s = 0; s <= GrStackBump; ++s) {
            // Pops whatever number of marks the test left, so a test that stops early at a failed
            // assert does not disturb the next one. A test must not pop below the count saved in
            // SetUp.
            GrTransPop(s, GrTransGetMarkCount(s) - marks[s]);
            EXPECT_EQ(GrTransGetMarkCount(s), marks[s]);
        }
    }
    uint32_t marks[5] = {};
    uint32_t outerTop[5] = {};
};

TEST_F(GrTransTest, TranslateCopiesOnceThenEditsInPlaceAndPopRestores) {
    GrTransTranslate(GrStackObject, {1, 2, 3});
    // The first translation edits the fixture's own identity, which already lies above a mark. The
    // index is taken after it, so base is the entry that the next push protects.
    uint32_t base = GrTransGetTopIndex(GrStackObject);
    GrMatrix before = *GrTransGetTop(GrStackObject);
    GrTransPush(GrStackObject);
    GrTransTranslate(GrStackObject, {1, 0, 0});
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), base + 1); // the top belonged to the mark: copied
    GrTransTranslate(GrStackObject, {0, 5, 0});
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), base + 1); // edited in place
    // The translation sits in the last column: x is 1 + 1 = 2 and y is 2 + 5 = 7, so the second
    // edit added to the first one's result.
    EXPECT_FLOAT_EQ(GrTransGetTop(GrStackObject)->m[0][3], 2.0f);
    EXPECT_FLOAT_EQ(GrTransGetTop(GrStackObject)->m[1][3], 7.0f);
    GrTransPop(GrStackObject, 1);
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), base);
    // The index alone would not show a write through the mark; comparing the bytes proves that the
    // in-place edits never touched the protected matrix.
    EXPECT_EQ(std::memcmp(GrTransGetTop(GrStackObject), &before, sizeof before), 0);
}

TEST_F(GrTransTest, PopAndRestoreCounts) {
    uint32_t marks0 = GrTransGetMarkCount(GrStackObject);
    uint32_t top0 = GrTransGetTopIndex(GrStackObject);
    // A quarter turn about z with an offset of (4, 5, 6), so neither multiplication leaves the
    // matrix as it was.
    const float rows[3][4] = {{0, 1, 0, 4}, {-1, 0, 0, 5}, {0, 0, 1, 6}};
    GrTransPush(GrStackObject);
    GrTransMultiply(GrStackObject, rows);
    GrTransMultiply(GrStackObject, rows);
    GrTransPush(GrStackObject);
    // Removes both marks at once: the inner one has nothing above it, the outer one has the
    // product of the two multiplications.
    GrTransPop(GrStackObject, 2);
    EXPECT_EQ(GrTransGetMarkCount(GrStackObject), marks0);
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), top0);

    GrTransPush(GrStackObject);
    uint32_t markTop = GrTransGetTopIndex(GrStackObject);
    GrTransMultiply(GrStackObject, rows);
    GrTransRestore(GrStackObject, 1); // back to the innermost mark, which stays
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), markTop);
    EXPECT_EQ(GrTransGetMarkCount(GrStackObject), marks0 + 1);
    GrTransMultiply(GrStackObject, rows);
    GrTransRestore(GrStackObject, 2); // and one mark popped as well: back to the outer mark
    EXPECT_EQ(GrTransGetMarkCount(GrStackObject), marks0);
    // Restoring to the fixture's own mark also drops the identity that SetUp loaded above it,
    // which is why the top is outerTop and not top0.
    EXPECT_EQ(GrTransGetTopIndex(GrStackObject), outerTop[GrStackObject]);
    // Puts an identity back above the fixture's mark, as SetUp had left it.
    GrTransLoadIdentity(GrStackObject);
}

// top0 . top5 is the identity after any sequence of operations on the projection stack.
TEST_F(GrTransTest, InverseProjectionFollowsEveryOperation) {
    // A small generator with a fixed start, so the rounds do not depend on a library's random
    // numbers. The shift keeps 24 bits, which a float holds exactly, and dividing by 2 to the
    // power 24 gives a fraction from 0 to just below 1.
    uint32_t seed = 99;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int round = 0; round < 40; ++round) {
        GrTransPush(GrStackProjection);
        // One to six operations: round 0 does one, round 5 does six, round 6 does one again.
        int ops = 1 + round % 6;
        for (int k = 0; k < ops; ++k) {
            // The cast cuts off the fraction, so 0 to 8 pick the numbered cases and 9 goes to the
            // default. The arguments in all cases keep the matrix invertible: scales are at least
            // 0.5 and window edges lie on opposite sides of zero.
            switch (static_cast<int>(rnd(0, 10))) {
            case 0: GrTransPerspective(0, {rnd(-2, -0.5f), rnd(-2, -0.5f), rnd(0.5f, 2), rnd(0.5f, 2)}, rnd(10, 500)); break;
            case 1: GrTransOrtho(0, {rnd(-9, -1), rnd(-9, -1), rnd(1, 9), rnd(1, 9)}, rnd(1, 100)); break;
            case 2: GrTransScale(0, rnd(0.5f, 3)); break;
            case 3: GrTransTranslate(0, {rnd(-5, 5), rnd(-5, 5), rnd(-5, 5)}); break;
            case 4: {
                // The z part is at least 0.2, so the axis has a usable length to normalize.
                Vector3 axis{rnd(-1, 1), rnd(-1, 1), rnd(0.2f, 1)};
                axis.Normalize();
                GrTransRotateAxis(0, axis, rnd(-3, 3));
                break;
            }
            // The first point stays within 9 of the origin on each axis and the second has z = 20,
            // so they are at least 11 apart and the line between them is never parallel to (0, 1,
            // 0).
            case 5: GrTransLookAt(0, {rnd(-9, 9), rnd(-9, 9), rnd(-9, 9)}, {0, 0, 20}, {0, 1, 0}); break;
            case 6: {
                const float s[2] = {rnd(0.5f, 2), rnd(0.5f, 2)};
                GrTransRemapViewport(0, {0, 0, 640, 480}, {10, 20, 330, 260}, {rnd(-1, 1), rnd(-1, 1)}, s,
                                     static_cast<uint32_t>(rnd(0, 2)));
                break;
            }
            case 7: {
                // This pair has to leave the mark count unchanged, because the round ends with a
                // pop of a single mark.
                GrTransPush(0);
                GrTransTranslate(0, {rnd(-5, 5), 1, 2});
                GrTransPopApplyInverse(0);
                break;
            }
            case 8: {
                const float s3[3] = {rnd(0.5f, 2), rnd(0.5f, 2), rnd(0.5f, 2)};
                GrTransScale3(0, s3);
                break;
            }
            default: GrTransScaleTranslate(0, {rnd(0.5f, 2), rnd(0.5f, 2), rnd(0.5f, 2)}, {rnd(-3, 3), 1, 2}); break;
            }
        }
        GrMatrix product;
        const GrMatrix& a = *GrTransGetTop(0);
        const GrMatrix& b = *GrTransGetInverseProjection();
        GrMatrixMultiply(&product, a, b);
        // Float rounding grows with the sizes of the two factors.
        float na = 1.0f, nb = 1.0f;
        // Both sizes start at 1, so the tolerance never falls below 1e-5. With entries up to 500
        // in one matrix and 10 in the other it becomes 1e-5 * 500 * 10 = 0.05.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                na = std::fmax(na, std::fabs(a.m[r][c]));
                nb = std::fmax(nb, std::fabs(b.m[r][c]));
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                float want = r == c ? 1.0f : 0.0f;
                EXPECT_NEAR(product.m[r][c], want, 1e-5f * na * nb) << "round " << round << " " << r << c;
            }
        GrTransPop(GrStackProjection, 1);
    }
}

TEST_F(GrTransTest, UnprojectOnFarAndNearPlanes) {
    // The window is given at the far distance of 100, as the unprojected corner (1, 0.75, 100)
    // shows.
    GrTransPerspective(0, {-1, -0.75f, 1, 0.75f}, 100);
    Vector3 p;
    GrTransUnprojectPoint(&p, 1, 1, 1);
    ExpectNear3(p, 1, 0.75f, 100, 1e-4f);
    // The first number selects the depth, 0 for near and 1 for far. The near plane lies at far /
    // 1024, here about 0.098, and the corner shrinks by the same factor.
    GrTransUnprojectPoint(&p, 0, 1, 1);
    ExpectNear3(p, 1 / 1024.0f, 0.75f / 1024.0f, 100 / 1024.0f, 1e-6f);
    Vector3 d;
    GrTransUnprojectDirection(&d, 0, 0);
    ExpectNear3(d, 0, 0, 1, 5e-3f); // fast inverse square root
    Vector2 slopes;
    GrTransGetFrustumSlopes(&slopes);
    // The slopes are half the window divided by the far distance: 1 / 100 and 0.75 / 100.
    EXPECT_NEAR(slopes.x, 0.01f, 1e-6f);
    EXPECT_NEAR(slopes.y, 0.0075f, 1e-6f);

    float pts[2][4] = {{0, 0, 100.0f / 1024.0f, 1}, {0, 0, 100, 1}}; // near and far plane
    // The points are replaced in place and still need the division by w; after it the near plane
    // is at depth 0 and the far plane at 1.
    GrTransProjectPoints(2, pts);
    EXPECT_NEAR(pts[0][2] / pts[0][3], 0.0f, 1e-5f);
    EXPECT_NEAR(pts[1][2] / pts[1][3], 1.0f, 1e-5f);
}

TEST(GrTransFov, ConversionsRoundTripAndDiagonalClamp) {
    const float fov = 1.1f, aspect = 1.6f;
    // Converts from a to b and back for all nine pairs, those with a equal to b included.
    for (uint32_t a = 0; a < 3; ++a)
        for (uint32_t b = 0; b < 3; ++b)
            EXPECT_NEAR(GrTransConvertFov(b, a, GrTransConvertFov(a, b, fov, aspect), aspect), fov, 1e-5f) << a << b;
    // This test has no fixture, so it protects the projection stack with its own push and pop.
    GrTransPush(0);
    GrTransLoadIdentity(0);
    GrTransPerspectiveFov(0, 0, 1.0f, 100, 2.0f); // vertical extent with 16/9, horizontal with 2
    // Half the angle of 1.0 gives a half diagonal of tan(0.5) * 100 = 54.6 at the far plane.
    // Dividing by 2.04, the diagonal for a height of 1 at 16/9, leaves a half height g of about
    // 26.8. The half width is then 2 * g, from the real aspect of 2.
    float g = std::tan(0.5f) * 100 / std::sqrt((16.0f / 9) * (16.0f / 9) + 1);
    EXPECT_NEAR(GrTransGetTop(0)->m[1][1], 2 / (2 * g), 1e-5f);
    EXPECT_NEAR(GrTransGetTop(0)->m[0][0], 2 / (4 * g), 1e-5f);
    GrTransPop(0, 1);
}

class GrTransSnapshotTest : public GrDeviceTest {
protected:
    void SetUp() override {
        // The device comes first because taking a snapshot without one asserts, as a child case
        // below shows.
        GrDeviceTest::SetUp();
        GrTransPush(0);
        GrTransPush(1);
        GrTransLoadIdentity(0);
        GrTransLoadIdentity(1);
    }
    void TearDown() override {
        GrTransPop(0, 1);
        GrTransPop(1, 1);
        // Drops the current snapshot and empties the pool while the device still exists; the two
        // checks prove that nothing stays behind for the next test.
        GrTransShutdown();
        EXPECT_EQ(GrTransPoolCount(), 0u);
        EXPECT_EQ(GrTransHasSnapshot(), 0u);
        GrDeviceTest::TearDown();
    }
};

TEST_F(GrTransSnapshotTest, FrustumPlanesAndRebuildAfterAChange) {
    GrTransPerspective(0, {-1, -0.75f, 1, 0.75f}, 100);
    GrTransformSnapshot* s = GrTransGetSnapshot();
    EXPECT_EQ(GrTransGetSnapshot(), s); // built once
    const float (*planes)[4];
    const Vector3* points;
    GrTransSnapshotGetFrustum(s, &planes, &points);
    ExpectNear3(points[0], 0, 0, 0, 1e-5f);
    ExpectNear3(points[3], 1, 0.75f, 100, 1e-4f); // (1, 1) on the far plane
    // The planes face outward: the point (0, 0, 50) inside the frustum is on the negative side of
    // all five. The next check shows that plane 4 is the far one, since z = 150 is on its positive
    // side.
    for (int i = 0; i < 5; ++i) EXPECT_LT(planes[i][0] * 0 + planes[i][1] * 0 + planes[i][2] * 50 + planes[i][3], 0) << i;
    EXPECT_GT(planes[4][2] * 150 + planes[4][3], 0); // beyond the far plane
    uint32_t id;
    float depth;
    uint32_t occCount;
    const float (*occ)[4];
    GrTransSnapshotGetInfo(s, &id, &planes, &depth, &occCount, &occ);
    // The depth is the distance between the planes, far minus near, so about 99.9.
    EXPECT_NEAR(depth, 100 - 100 / 1024.0f, 1e-3f);
    EXPECT_EQ(occCount, 0u);

    // A model keeps the old snapshot; a change of the view builds a new one with a new id.
    GrTransSnapshotAddRef(s);
    GrTransTranslate(1, {0, 0, -10});
    // The change only drops the current snapshot; the next one is built when it is asked for.
    EXPECT_EQ(GrTransHasSnapshot(), 0u);
    GrTransformSnapshot* t = GrTransGetSnapshot();
    EXPECT_NE(t, s);
    uint32_t id2;
    GrTransSnapshotGetInfo(t, &id2, &planes, &depth, &occCount, &occ);
    EXPECT_NE(id2, id);
    GrTransSnapshotGetFrustum(s, &planes, &points);
    ExpectNear3(points[0], 0, 0, 0, 1e-5f); // unchanged
    GrTransSnapshotRelease(s);              // last reference: pooled
    EXPECT_EQ(GrTransPoolCount(), 1u);
    GrTransPush(1); // invalidates t, which also goes to the pool
    EXPECT_EQ(GrTransPoolCount(), 2u);
    GrTransformSnapshot* u = GrTransGetSnapshot(); // recycled, with a fresh id
    // Two snapshots are pooled by now, and s, the first one released, is the one handed out.
    EXPECT_EQ(u, s);
    uint32_t id3;
    GrTransSnapshotGetInfo(u, &id3, &planes, &depth, &occCount, &occ);
    EXPECT_NE(id3, GrIdNone);
    GrTransPop(1, 1);
}

TEST_F(GrTransSnapshotTest, OccludersFacingTheEye) {
    GrTransPerspective(0, {-1, -1, 1, 1}, 100);
    const Vector3 quad[4] = {{-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, {-1, 1, 10}};
    GrTransSetOccluders(1, quad);
    uint32_t id, count;
    const float (*planes)[4];
    const float (*occ)[4];
    float depth;
    GrTransSnapshotGetInfo(GrTransGetSnapshot(), &id, &planes, &depth, &count, &occ);
    // One quad gives five planes, its own at index 0. At the origin, where the eye is, a plane's
    // value is just its last number, so that sign alone tells the side.
    ASSERT_EQ(count, 5u);
    // The eye is on the positive side of the quad plane; a point behind the quad is inside all five.
    EXPECT_GT(occ[0][3], 0.0f);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_LT(occ[i][0] * 0 + occ[i][1] * 0 + occ[i][2] * 20 + occ[i][3], 0) << i;
}

TEST_F(GrTransSnapshotTest, CameraCallbackGivesDepthZeroToOne) {
    GrTransPerspective(0, {-1, -1, 1, 1}, 100);
    GrTransTranslate(1, {0, 0, -5}); // view: eye at z = 5
    uint32_t id, count;
    const float (*planes)[4];
    const float (*occ)[4];
    float depth;
    GrTransSnapshotGetInfo(GrTransGetSnapshot(), &id, &planes, &depth, &count, &occ);
    float view[16], proj[16], eye[3];
    // The back end passes only the id from the snapshot, and the callback finds the matrices and
    // the eye for it.
    GrDdiCallbackTable().DdiGetSnapshotCamera(id, view, proj, eye);
    EXPECT_NEAR(eye[2], 5.0f, 1e-5f);
    // The callback's matrices are for row vectors: the translation is in elements 12 to 14, not in
    // the last column as in GrMatrix. Element 11 of the projection being 1 copies z into w.
    EXPECT_FLOAT_EQ(view[14], -5.0f);
    EXPECT_FLOAT_EQ(proj[11], 1.0f);
    for (float z : {100.0f / 1024.0f, 100.0f}) {
        float v[4] = {0, 0, z, 1}, out[4];
        // The points are already in view space, so the view matrix is left out and only the
        // projection is applied, row vector times matrix.
        for (int c = 0; c < 4; ++c) out[c] = v[0] * proj[c] + v[1] * proj[4 + c] + v[2] * proj[8 + c] + v[3] * proj[12 + c];
        EXPECT_NEAR(out[2] / out[3], z == 100.0f ? 1.0f : 0.0f, 1e-5f);
    }
}

HV_CHILD_CASE(GrTransScaleZero) {
    GrTransScale(GrStackTexture, 0.0f); // accepted on the texture stack
    GrTransScale(GrStackObject, 0.0f);
}
HV_CHILD_CASE(GrTransScaleHuge) {
    GrTransScale(GrStackObject, 10000.0f);
}
HV_CHILD_CASE(GrTransScaleView) {
    GrTransScale(GrStackView, 2.0f);
}
HV_CHILD_CASE(GrTransTooManyMarks) {
    for (int i = 0; i < 30; ++i) GrTransPush(GrStackObject);
}
HV_CHILD_CASE(GrTransPopBelowZero) {
    // No fixture runs here and nothing was pushed, so the first pop already finds no mark.
    GrTransPop(GrStackObject, 1);
}
HV_CHILD_CASE(GrTransSnapshotWithoutDevice) {
    GrTransGetSnapshot();
}
HV_CHILD_CASE(GrTransNegativeScale3) {
    const float s[3] = {-1, 1, 1};
    GrTransScale3(GrStackTexture, s);
    GrTransScale3(GrStackBump, s);
    GrTransScaleTranslate(GrStackTexture, {-1, 1, 1}, {0, 0, 0});
    GrTransScaleTranslate(GrStackBump, {-1, 1, 1}, {0, 0, 0});
}

// Every row names a child case and the assert that must end it. Scales of zero and 10000 end in
// the same assert, while scaling the view stack is stopped by another one, whatever the factor.
TEST(GrTransAsserts, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrTransScaleZero", "GrTrans", 272},
                     {"GrTransScaleHuge", "GrTrans", 272},
                     {"GrTransScaleView", "GrTrans", 271},
                     {"GrTransTooManyMarks", "GrTrans", 200},
                     {"GrTransPopBelowZero", "GrTrans", 210},
                     {"GrTransSnapshotWithoutDevice", "GrTrans", 500},
                     {"GrTransNegativeScale3", "GrTrans", 292}});
}

} // namespace
