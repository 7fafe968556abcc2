// Named shader constants, matrices and bounding volumes.
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Gr/GrTestSupport.h"

#include <cmath>
#include <limits>

// ---- Named constants ---------------------------------------------------------------------------

TEST(GrMatConst, NamesGetIdsInOrderAndCaseMatters) {
    // The count is read first because the table may already hold names, so each expected id is
    // relative to it.
    uint32_t first = GrMaterialConstantCount();
    EXPECT_EQ(GrMaterialConstantRegister("waterFresnel", 1), first);
    EXPECT_EQ(GrMaterialConstantRegister("WaterFresnel", 1), first + 1);
    EXPECT_EQ(GrMaterialConstantGet("waterFresnel"), first);
    EXPECT_STREQ(DdiConstantGetName(first + 1), "WaterFresnel");
    // The id one past the last registered name answers an empty string, not null; EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(DdiConstantGetName(first + 2), "");
    // Enough names to grow the hash table several times; every one still found.
    for (int i = 0; i < 200; ++i) {
        std::string name = "grTestConst" + std::to_string(i);
        // Two names were added above, so index 0 gets first + 2 and ids go on without gaps.
        EXPECT_EQ(GrMaterialConstantRegister(name.c_str(), 2), first + 2 + i);
    }
    // Registering a known name again answers its old id, so this call doubles as a lookup. The
    // step of 37 samples indexes 0, 37, 74, 111, 148 and 185, and the count stays 2 so that
    // nothing mismatches.
    for (int i = 0; i < 200; i += 37) {
        std::string name = "grTestConst" + std::to_string(i);
        EXPECT_EQ(GrMaterialConstantRegister(name.c_str(), 2), first + 2 + i);
    }
}

TEST(GrMatConst, ADifferentRegisterCountLogsOnceAndTheSmallerWins) {
    GrLogCapture log;
    uint32_t id = GrMaterialConstantRegister("skyHazeScale", 4);
    // Each call is compared with the count kept so far. 4 then 2 logs and keeps 2, the next 2
    // matches and is silent, and 3 logs again but leaves 2. That makes two lines from four calls.
    EXPECT_EQ(GrMaterialConstantRegister("skyHazeScale", 2), id);
    EXPECT_EQ(GrMaterialConstantRegister("skyHazeScale", 2), id);
    EXPECT_EQ(GrMaterialConstantRegister("skyHazeScale", 3), id);
    EXPECT_EQ(GrMaterialConstantGetRegisters(id), 2u);
    ASSERT_EQ(GrLogCapture::Lines().size(), 2u);
    EXPECT_EQ(GrLogCapture::Lines()[0], L"Constant skyHazeScale already specified as 4 registers not 2.\n");
    // Asking for 4 still leaves 1, as happens when the name is already held with the smaller
    // count. This comes after the check on the number of lines, since a mismatch here may log too.
    GrMaterialConstantRegister("trnShinyScale", 4);
    EXPECT_EQ(GrMaterialConstantGetRegisters(GrMaterialConstantGet("trnShinyScale")), 1u);
}

// ---- Matrices ------------------------------------------------------------------------------------

namespace {

// Fills the three rows of four in reading order, translation last in each row. The list must hold
// at least 12 values, as the iterator is not checked against its end. The kind is stored as given,
// not worked out from the values, so the caller must pass flags that suit them.
GrMatrix Rows(std::initializer_list<float> v, uint32_t kind) {
    GrMatrix m = {};
    auto it = v.begin();
    for (auto& row : m.m)
        for (float& x : row) x = *it++;
    m.kind = kind;
    return m;
}

// diag(s) . rotation about z by the angle, then a translation.
GrMatrix ScaledRotation(float sx, float sy, float sz, float angle, Vector3 t, uint32_t kind) {
    // Each scale multiplies a whole row, so the row lengths are sx, sy and sz whatever the angle;
    // the tests below rely on this. The translation is not scaled.
    float c = std::cos(angle), s = std::sin(angle);
    return Rows({sx * c, -sx * s, 0, t.x, sy * s, sy * c, 0, t.y, 0, 0, sz, t.z}, kind);
}

// Takes 12 values in the same order as Rows. An eps of 0 demands exact equality. The kind is not
// compared, so callers check it themselves.
void ExpectNear(const GrMatrix& m, std::initializer_list<float> v, float eps) {
    auto it = v.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], *it++, eps) << r << "," << c;
}

} // namespace

TEST(GrMatrix, RigidInverseOfAScaledRotationIsExact) {
    // The scale has to be uniform here: the inverse of a rotation scaled by 2 is its transpose
    // divided by 4, which one factor can express only when all rows have the same length.
    GrMatrix m = ScaledRotation(2, 2, 2, 0.7f, {3, -4, 5}, GrMatrixRotated | GrMatrixScaled);
    GrMatrix inv = m;
    GrMatrixInvertRigid(&inv);
    EXPECT_EQ(inv.kind, m.kind);
    GrMatrix product;
    GrMatrixMultiply(&product, inv, m);
    ExpectNear(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1e-5f);
    // The kind follows the factors' flags, not the resulting values: this product is the identity
    // within rounding, yet still counts as rotated and scaled.
    EXPECT_EQ(product.kind, m.kind);
    GrMatrix general = m;
    GrMatrixInvertGeneral(&general);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(general.m[r][c], inv.m[r][c], 1e-5f);
}

TEST(GrMatrix, GeneralInverse) {
    struct Case {
        GrMatrix in;
        std::vector<float> out;
    };
    // The first case inverts each axis alone: scale 2 with translation 1 gives 0.5 and -0.5. The
    // others expect twelve zeros, translation included. Their determinants are -1, 0 (the second
    // row is twice the first) and 1e-9, so a mirrored or very small matrix is turned down even
    // though an inverse exists.
    const Case cases[] = {
        {Rows({2, 0, 0, 1, 0, 3, 0, 1, 0, 0, 4, 1}, GrMatrixScaled | GrMatrixNonUniform),
         {0.5f, 0, 0, -0.5f, 0, 1.0f / 3, 0, -1.0f / 3, 0, 0, 0.25f, -0.25f}},
        {Rows({1, 0, 0, 7, 0, 1, 0, 8, 0, 0, -1, 9}, 0), std::vector<float>(12, 0.0f)}, // mirrored
        {Rows({1, 2, 3, 1, 2, 4, 6, 1, 0, 0, 1, 1}, 0), std::vector<float>(12, 0.0f)},  // singular
        {Rows({1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0}, 0), std::vector<float>(12, 0.0f)}, // det 1e-9
    };
    for (const Case& c : cases) {
        GrMatrix m = c.in;
        GrMatrixInvertGeneral(&m);
        EXPECT_EQ(m.kind, c.in.kind);
        // The flat index walks the rows: i = 7 is row 1, column 3.
        for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(m.m[i / 4][i % 4], c.out[i]) << i;
    }
}

TEST(GrMatrix, KindFromRows) {
    struct Case {
        float l0, l1, l2; // squared row lengths on the diagonal
        float offDiagonal;
        uint32_t kind;
    };
    // The unit test has a tolerance on squared length: 1.009 still counts as unscaled while 1.02
    // does not. One differing row adds the non-uniform flag. Rotation has far less slack, as an
    // off-diagonal value of 1e-6 already sets it.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0, 0},
        {1.009f, 1.009f, 1.009f, 0, 0},
        {1.02f, 1.02f, 1.02f, 0, GrMatrixScaled},
        {1.0f, 1.02f, 1.0f, 0, GrMatrixScaled | GrMatrixNonUniform},
        {4.0f, 4.0f, 4.0f, 0, GrMatrixScaled},
        {1.0f, 1.0f, 1.0f, 0.0f, 0},
        {1.0f, 1.0f, 1.0f, 1e-6f, GrMatrixRotated},
    };
    for (const Case& c : cases) {
        // Lengths are given squared, so the diagonal takes their roots. The last column is a
        // translation, which must not affect the kind.
        const float rows[3][4] = {{std::sqrt(c.l0), c.offDiagonal, 0, 5}, {0, std::sqrt(c.l1), 0, 6},
                                  {0, 0, std::sqrt(c.l2), 7}};
        GrMatrix m;
        GrMatrixFromRows(&m, rows);
        EXPECT_EQ(m.kind, c.kind) << c.l0 << " " << c.l1 << " " << c.offDiagonal;
        EXPECT_EQ(m.m[2][3], 7.0f);
    }
    // The third number of each 2D row is its translation and moves to the fourth column, so {0, 2,
    // 10} becomes {0, 2, 0, 10}. The z row is filled in as 0, 0, 1, 0.
    const float a[3] = {0, 2, 10}, b[3] = {-2, 0, 20};
    GrMatrix m;
    GrMatrixFrom2D(&m, a, b);
    EXPECT_EQ(m.kind, GrMatrixRotated | GrMatrixScaled);
    ExpectNear(m, {0, 2, 0, 10, -2, 0, 0, 20, 0, 0, 1, 0}, 0);
}

TEST(GrMatrix, RemovingComponents) {
    const float angle = 0.4f;
    GrMatrix m = ScaledRotation(2, 3, 4, angle, {1, 2, 3}, GrMatrixRotated | GrMatrixScaled | GrMatrixNonUniform);
    GrMatrix keepScale = m;
    GrMatrixRemoveComponents(&keepScale, GrMatrixRemoveRotation);
    // With the rotation gone, each row's length lands on the diagonal (2, 3, 4) and the
    // translation stays. The wide tolerance leaves room for an approximate length.
    ExpectNear(keepScale, {2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3}, 0.02f);
    EXPECT_EQ(keepScale.kind, GrMatrixScaled | GrMatrixNonUniform);
    GrMatrix bare = m;
    GrMatrixRemoveComponents(&bare, GrMatrixRemoveRotation | GrMatrixRemoveScale | GrMatrixRemoveTranslation);
    // Removing all three parts must give the exact identity, hence the tolerance of 0.
    ExpectNear(bare, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0);
    EXPECT_EQ(bare.kind, 0u);
    GrMatrix unit = m;
    GrMatrixRemoveComponents(&unit, GrMatrixRemoveScale);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(unit.m[r][0] * unit.m[r][0] + unit.m[r][1] * unit.m[r][1] + unit.m[r][2] * unit.m[r][2], 1.0f,
                    0.01f);
    // Dividing the scale out clears both scale flags together, leaving only the rotation.
    EXPECT_EQ(unit.kind, GrMatrixRotated);
}

TEST(GrMatrix, MaxScale) {
    GrMatrix m = ScaledRotation(2, 5, 3, 0.3f, {0, 0, 0}, GrMatrixRotated | GrMatrixScaled | GrMatrixNonUniform);
    EXPECT_NEAR(GrMatrixGetMaxScale(m), 5.0f, 0.05f);
    // The flags decide how much is measured. The same rows of length 2, 5 and 3 give 5 when marked
    // non-uniform, the first row's 2 when marked only scaled, and exactly 1 without a scale flag.
    // A wrong kind therefore gives a wrong scale.
    m.kind = GrMatrixScaled;
    EXPECT_NEAR(GrMatrixGetMaxScale(m), 2.0f, 0.02f);
    m.kind = GrMatrixRotated;
    EXPECT_EQ(GrMatrixGetMaxScale(m), 1.0f);
}

TEST(GrMatrix, ProductsTranslationsAndPoints) {
    GrMatrix a = ScaledRotation(2, 2, 2, 0.5f, {1, 2, 3}, GrMatrixRotated | GrMatrixScaled);
    GrMatrix b = ScaledRotation(1, 1, 1, -1.1f, {-4, 0, 2}, GrMatrixRotated);
    GrMatrix ab;
    GrMatrixMultiply(&ab, a, b);
    const Vector3 p = {0.5f, -2, 7};
    Vector3 viaB, viaAB, viaA;
    // The product a, b applies b first and then a, so the point goes through them in that order to
    // match ab.
    b.TransformPoint(&viaB, p);
    a.TransformPoint(&viaA, viaB);
    ab.TransformPoint(&viaAB, p);
    EXPECT_NEAR(viaA.x, viaAB.x, 1e-4f);
    EXPECT_NEAR(viaA.z, viaAB.z, 1e-4f);
    GrMatrix into = a;
    GrMatrixMultiplyInto(&into, into, b); // may alias a factor
    ExpectNear(into, {ab.m[0][0], ab.m[0][1], ab.m[0][2], ab.m[0][3], ab.m[1][0], ab.m[1][1], ab.m[1][2], ab.m[1][3],
                      ab.m[2][0], ab.m[2][1], ab.m[2][2], ab.m[2][3]},
               0);
    GrMatrix rowsProduct;
    // Bare rows carry no kind, so the caller passes their flags, which are joined to those of the
    // matrix factor. The call below puts the bare rows on the left instead.
    GrMatrixMultiplyRows(&rowsProduct, a, b.m, GrMatrixSheared);
    EXPECT_EQ(rowsProduct.kind, a.kind | GrMatrixSheared);
    GrMatrixPreMultiplyRows(&rowsProduct, a.m, GrMatrixOrtho, b);
    EXPECT_EQ(rowsProduct.m[1][3], ab.m[1][3]);
    EXPECT_EQ(rowsProduct.kind, b.kind | GrMatrixOrtho);

    Vector3 back;
    a.InverseTransformPoint(&back, viaA);
    EXPECT_NEAR(back.x, viaB.x, 1e-4f);
    EXPECT_NEAR(back.y, viaB.y, 1e-4f);
    EXPECT_NEAR(back.z, viaB.z, 1e-4f);

    GrMatrix local, world;
    // A local offset is first turned and scaled by the matrix: x becomes 1 + 2cos(0.5), about
    // 2.755. A world offset is added to the translation as it is, so x becomes 2.
    GrMatrixTranslateLocal(&local, a, {1, 0, 0});
    GrMatrixTranslateWorld(&world, a, {1, 0, 0});
    EXPECT_FLOAT_EQ(local.m[0][3], a.m[0][3] + a.m[0][0]);
    EXPECT_FLOAT_EQ(local.m[1][3], a.m[1][3] + a.m[1][0]);
    EXPECT_FLOAT_EQ(world.m[0][3], a.m[0][3] + 1);
    EXPECT_EQ(world.kind, a.kind);
}

TEST(GrMatrix, LookFrameMapsThePositionToTheOrigin) {
    GrMatrix m;
    const Vector3 eye = {10, 20, -30}, dir = {0, 1, 0}, up = {0, 0, -1};
    GrMatrixLookFrame(&m, eye, dir, up);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(GrMatrixRotated));
    Vector3 o, ahead;
    m.TransformPoint(&o, eye);
    // This point lies 5 units from the eye along dir, and distance along dir becomes z: 25 - 20 =
    // 5.
    m.TransformPoint(&ahead, {10, 25, -30});
    EXPECT_NEAR(o.x, 0, 1e-5f);
    EXPECT_NEAR(o.y, 0, 1e-5f);
    EXPECT_NEAR(o.z, 0, 1e-5f);
    EXPECT_NEAR(ahead.z, 5, 1e-5f);
    // s = normalise(up x dir) = (1, 0, 0); u = dir x s = (0, 0, -1)
    ExpectNear(m, {1, 0, 0, -10, 0, 0, -1, -30, 0, 1, 0, -20}, 1e-6f);
}

TEST(GrVector, NegateLengthAndTriangleNormal) {
    Vector3 v = {1, -2, 3}, n;
    v.Negate(&n);
    EXPECT_EQ(n.y, 2.0f);
    EXPECT_EQ(v.LengthSquared(), 14.0f);
    Vector3::TriangleNormal(&n, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // (c - b) x (a - b) = (-1, 1, 0) x (-1, 0, 0) = (0, 0, 1)
    EXPECT_NEAR(n.z, 1.0f, 0.01f);
    // Normalising can only rescale the vector, so a zero component stays zero and gets a tighter
    // tolerance than z.
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
}

HV_CHILD_CASE(GrMatrixRigidOfNonUniform) {
    GrMatrix m = {};
    // The elements all stay zero; the flag alone marks the matrix as non-uniform.
    m.kind = GrMatrixNonUniform;
    GrMatrixInvertRigid(&m);
}
HV_CHILD_CASE(GrMatrixInversePointNonUniform) {
    GrMatrix m = {};
    m.kind = GrMatrixScaled | GrMatrixNonUniform;
    Vector3 out;
    m.InverseTransformPoint(&out, {0, 0, 0});
}

// With rows of different lengths no single factor turns the transpose into the inverse, so both
// shortcuts refuse such a matrix. The strings repeat the names of the child cases above and must
// change with them.
TEST(GrMatrix, MatricesThatNeedTheGeneralInverseAreRefused) {
    HvExpectAsserts({
        {"GrMatrixRigidOfNonUniform", "GrMatrix", 120},
        {"GrMatrixInversePointNonUniform", "GrMatrix", 60},
    });
}

// ---- Bounding volumes ----------------------------------------------------------------------------

TEST(GrBound, FromBoxPointsAndBounds) {
    GrBound b;
    GrBoundFromBox(&b, {0, 0, 0}, {2, 4, 4});
    EXPECT_EQ(b.center.x, 1.0f);
    EXPECT_EQ(b.center.z, 2.0f);
    EXPECT_EQ(b.half.y, 2.0f);
    // The radius is the length of the half extents: sqrt(1 + 4 + 4) = 3.
    EXPECT_EQ(b.radius, 3.0f);

    const Vector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
    GrBoundFromPoints(&b, 4, square, sizeof(Vector3));
    EXPECT_EQ(b.center.x, 1.0f);
    EXPECT_EQ(b.center.y, 1.0f);
    EXPECT_NEAR(b.radius, std::sqrt(2.0f), 0.01f);
    // Strided positions inside bigger vertices.
    struct Vertex {
        Vector3 p;
        uint32_t color;
    };
    const Vertex one[1] = {{{5, 6, 7}, 0}};
    GrBoundFromPoints(&b, 1, &one[0].p, sizeof(Vertex));
    EXPECT_EQ(b.center.y, 6.0f);
    EXPECT_EQ(b.radius, 0.0f);
    // A count of zero accepts a null pointer and gives an all-zero bound.
    GrBoundFromPoints(&b, 0, nullptr, 12);
    EXPECT_EQ(b.radius + b.center.x + b.half.z, 0.0f);

    const GrSphere spheres[2] = {{{0, 0, 0}, 1}, {{4, 0, 0}, 1}};
    GrBoundFromBounds(&b, 2, spheres);
    // The box encloses whole spheres, not just centres: x runs from -1 to 5, so the centre is 2
    // and the half extent 3.
    EXPECT_EQ(b.center.x, 2.0f);
    EXPECT_EQ(b.half.x, 3.0f);
    EXPECT_EQ(b.half.y, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const GrSphere broken[1] = {{{nan, 0, 0}, 1}};
    GrBoundFromBounds(&b, 1, broken);
    // A NaN centre collapses the bound to radius 0 instead of keeping the sphere's 1.
    EXPECT_EQ(b.radius, 0.0f);
    EXPECT_EQ(b.center.y, 0.0f);
}

TEST(GrBound, BoxConeAndRayTests) {
    GrBound b;
    GrBoundFromBox(&b, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(GrBoundTouchesBox(b, {2, 0, 0}, {3, 2, 2}), 0u); // only a shared face
    EXPECT_EQ(GrBoundTouchesBox(b, {1.9f, 0, 0}, {3, 2, 2}), 1u);
    // Overlap is needed on every axis: x and y coincide here, but z leaves a gap of 0.5.
    EXPECT_EQ(GrBoundTouchesBox(b, {0, 0, 2.5f}, {2, 2, 3}), 0u);

    const GrSphere s = {{10, 0, 0}, 1};
    // The distance is to the surface, 10 - 1 = 9, not to the centre.
    EXPECT_EQ(GrBoundRayDistance(s, {0, 0, 0}, {1, 0, 0}), 9.0f);
    EXPECT_EQ(GrBoundRayDistance(s, {10, 0.5f, 0}, {1, 0, 0}), 0.0f); // from inside
    EXPECT_EQ(GrBoundRayDistance(s, {0, 0, 0}, {-1, 0, 0}), std::numeric_limits<float>::infinity());
    EXPECT_EQ(GrBoundRayDistance(s, {0, 2, 0}, {1, 0, 0}), std::numeric_limits<float>::infinity());
    EXPECT_EQ(GrBoundTouchesCone(s, {0, 2, 0}, {1, 0, 0}, 0.0f), 0u);  // a ray that misses
    // Ten units along, a spread of 0.11 widens the cone by about 1.1, enough to close the gap of 1
    // between its axis and the sphere.
    EXPECT_EQ(GrBoundTouchesCone(s, {0, 2, 0}, {1, 0, 0}, 0.11f), 1u); // a cone that reaches it
    EXPECT_EQ(GrBoundTouchesCone(s, {0, 0, 0}, {-1, 0, 0}, 0.5f), 0u); // behind the origin
}

namespace {

// A box frustum |x| <= 10, |y| <= 10, looking down +z from z = 0 to depth 100.
GrFrustum BoxFrustum() {
    // A positive plane value means outside: x = -12 gives 12 - 10 = 2 on plane 0. No plane closes
    // the far end; the tests pass the depth of 100 to GrBoundCull.
    GrFrustum f;
    f.planes[0] = {-1, 0, 0, -10}; // outside when x < -10
    f.planes[1] = {0, -1, 0, -10};
    f.planes[2] = {1, 0, 0, -10};  // outside when x > 10
    f.planes[3] = {0, 1, 0, -10};
    f.planes[4] = {0, 0, -1, 0};   // view plane: outside (behind) when z < 0; d4 = -z
    return f;
}

GrBound Box(Vector3 lo, Vector3 hi) {
    GrBound b;
    GrBoundFromBox(&b, lo, hi);
    return b;
}

} // namespace

TEST(GrBound, CullAgainstFrustumAndOccluders) {
    const GrFrustum f = BoxFrustum();
    struct Case {
        const char* what;
        GrBound bound;
        uint32_t visible;
    };
    // In the corner case the centre is 3.25 beyond plane 0, well within the sphere's radius of
    // about 30.1, but the half extent of 2.75 falls short of the plane. Only the box test can
    // reject it.
    const Case cases[] = {
        {"inside", Box({-1, -1, 10}, {1, 1, 12}), 1},
        {"beyond the far end", Box({-1, -1, 150}, {1, 1, 152}), 0},
        {"wholly behind the view plane however large", {{0, 0, -1000}, 900, {500, 500, 500}}, 0},
        {"left of plane 0", Box({-14, -1, 10}, {-12, 1, 12}), 0},
        {"right of plane 2", Box({12, -1, 10}, {14, 1, 12}), 0},
        {"below plane 1", Box({-1, -14, 10}, {1, -12, 12}), 0},
        // A long thin box past the corner: its sphere crosses planes 0 and 1 but the box lies
        // wholly outside plane 0.
        {"sphere crosses, box outside", Box({-16, -30, 50}, {-10.5f, 30, 51}), 0},
        {"straddling plane 2", Box({9, -1, 10}, {11, 1, 12}), 1},
    };
    for (const Case& c : cases) {
        // Starting below zero makes a visible bound fail the check if its depth is never written.
        float depth = -1;
        EXPECT_EQ(GrBoundCull(c.bound, f, 100.0f, 0, nullptr, &depth), c.visible) << c.what;
        if (c.visible) {
            EXPECT_GT(depth, 0.0f) << c.what;
        }
    }
    // Depth: d4 = -11 for the first box, radius sqrt(3).
    GrBound inside = Box({-1, -1, 10}, {1, 1, 12});
    float depth = 0;
    // The nearest point of the sphere sets the depth, and nearer means larger: (-11 + 100 - 1.732)
    // / 100, scaled and shifted by 1/1024, is about 0.873. The shift keeps a bound at the far
    // limit above zero.
    GrBoundCull(inside, f, 100.0f, 0, nullptr, &depth);
    EXPECT_NEAR(depth, ((-11.0f + 100.0f - std::sqrt(3.0f)) * (1023.0f / 1024.0f)) / 100.0f + 1.0f / 1024.0f, 1e-6f);
    // An occluder: the slab 20 <= z <= 40 within |x|, |y| <= 5.
    GrOccluder o;
    o.planes[0] = {-1, 0, 0, -5};
    o.planes[1] = {1, 0, 0, -5};
    o.planes[2] = {0, -1, 0, -5};
    o.planes[3] = {0, 1, 0, -5};
    // Negative values lie within the hidden region: z = 25 gives -25 + 20 = -5. A bound is culled
    // only when it is wholly on the negative side of all five planes.
    o.planes[4] = {0, 0, -1, 20};
    EXPECT_EQ(GrBoundCull(Box({-1, -1, 25}, {1, 1, 27}), f, 100.0f, 1, &o, &depth), 0u);
    // The face at x = 5 lies right on plane 1, and the sphere around the box reaches past it.
    EXPECT_EQ(GrBoundCull(Box({3, -1, 25}, {5, 1, 27}), f, 100.0f, 1, &o, &depth), 1u); // pokes out
}
