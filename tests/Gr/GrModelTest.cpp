// Graphics models: the transform plausibility rule, part constants, clones, slots read by the
// back end (zero-filled until written), geometry changes that keep the slot transforms,
// picking, merged geometry, content refused with a log line, and misuse that asserts.
#include "Engine/Gr/GrTest.h"
#include "GrModelTestSupport.h"

#include <cmath>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_model_test {

namespace {

// Drives the model interface through handles, then turns a handle into the GrModel behind it to
// check parts, slots and constants directly. Most cases build their model with the fixture's
// Model, Mat, Triangle and Groups, which record each handle so that TearDown can close it; a
// handle made or closed by hand must be added to or taken out of those lists. Transforms reach a
// slot from the top of a matrix stack, so a case sets the stack first and writes the slot
// afterwards. The misuse cases at the end build their own model without the fixture, because each
// is meant to end its process.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Returns a copy, so the result keeps the value read here even if the slot is written later. The
// pointer is dereferenced unchecked: the slot must exist in the model.
GrMatrix SlotOf(HGrModel model, uint32_t slot) {
    return *GrModelGetTransformSlot(GrModelFromHandle(model), slot);
}

// Compares exactly, without a tolerance. A NaN differs from every number, so a matrix holding one
// is not the identity.
bool IsIdentity(const GrMatrix& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

// Tells a slot that was never written from one set to the identity, whose diagonal is 1. Negative
// zero also counts as zero here.
bool IsZero(const GrMatrix& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != 0.0f) return false;
    return true;
}

// Each captured line adds 0 or 1, the value of the comparison, so the rows logged after a "Bad
// transform" line are not counted.
size_t BadLines() {
    size_t n = 0;
    for (const std::wstring& l : GrLogCapture::Lines()) n += l.find(L"Bad transform") != std::wstring::npos;
    return n;
}

// Covers both sides of the translation limit: 999999 is kept and 1000000 is replaced, with the
// sign making no difference. NaN and infinity are tried in the rotation part as well as in the
// translation.
TEST_F(GrModelTest, ImplausibleTransformsBecomeTheIdentity) {
    HGrModel model = Model({Triangle(0, 0, 50)}, {Mat({0})});
    struct Case {
        const char* name;
        float rows[3][4];
        bool kept;
    } cases[] = {
        {"far translation", {{1, 0, 0, 1000000}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {"just inside", {{1, 0, 0, 999999}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true},
        {"negative far z", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -1000000}}, false},
        {"NaN in row 0", {{kNan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {"infinity in row 0", {{1, kInf, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
        {"NaN translation", {{1, 0, 0, 0}, {0, 1, 0, kNan}, {0, 0, 1, 0}}, false},
        {"NaN in row 2", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, kNan, 0}}, false},
        {"plain translation", {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}}, true},
    };
    for (const Case& c : cases) {
        // Gives every case a fresh allowance of log lines; otherwise the count left by earlier
        // cases or tests could use it up and BadLines would return 0.
        GrModelTestResetBadTransforms();
        GrLogCapture log;
        // Place can only make translations, so the case's rows go on the stack by hand.
        // Multiplying onto a fresh identity makes the top equal to the rows, and the pop leaves
        // the stack as it was for the next case.
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrTransMultiply(GrStackObject, c.rows);
        GrModelSetTransform(model, 0);
        GrTransPop(GrStackObject, 1);
        GrMatrix m = SlotOf(model, 0);
        if (c.kept) {
            // Exact equality is fine: 999999 and 5 are whole numbers below 2^24, which a float
            // holds without rounding.
            EXPECT_EQ(m.m[0][3], c.rows[0][3]) << c.name;
            EXPECT_EQ(BadLines(), 0u) << c.name;
        } else {
            EXPECT_TRUE(IsIdentity(m)) << c.name;
            EXPECT_EQ(BadLines(), 1u) << c.name;
            EXPECT_EQ(GrLogCapture::Lines().size(), 4u) << c.name; // the line and three rows
        }
    }
    // Only the first eight of the process are logged.
    GrModelTestResetBadTransforms();
    GrLogCapture log;
    // The ninth call is still replaced by the identity and still counted, but no longer logged:
    // nine in the counter against eight lines.
    for (int i = 0; i < 9; ++i) Place(model, 0, 2000000, 0, 0);
    EXPECT_EQ(BadLines(), 8u);
    EXPECT_TRUE(IsIdentity(SlotOf(model, 0)));
    EXPECT_EQ(GrModelTestBadTransformCount(), 9u);
}

// The ids arrive as 9, 3, 5 and must be listed as 3, 5, 9, whatever the order of the calls.
TEST_F(GrModelTest, PartConstantsStaySortedAndUnique) {
    HGrModel model = Model({Triangle(0, 0, 50)}, {Mat({0})});
    for (uint32_t id : {9u, 3u, 5u}) {
        const float v[4] = {float(id), 0, 0, 0};
        GrModelSetPartConstant(model, 0, id, v);
    }
    const float again[4] = {42, 1, 2, 3};
    // Id 5 is already present, so its value is replaced in place: the count stays 3, entry 1
    // changes from 5 to 42 and its neighbour keeps 9.
    GrModelSetPartConstant(model, 0, 5, again);
    const Array<GrModelConstant>& list = GrModelFromHandle(model)->parts[0].constants;
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].id, 3u);
    EXPECT_EQ(list[1].id, 5u);
    EXPECT_EQ(list[2].id, 9u);
    EXPECT_EQ(list[1].value[0], 42.0f);
    EXPECT_EQ(list[2].value[0], 9.0f);
}

TEST_F(GrModelTest, CloneSharesObjectsAndResetsTagAndLayer) {
    HGrModel model = Model({Triangle(0, 0, 50), Triangle(3, 0, 50)}, {Mat({0}), Mat({3})});
    // Tag and layer get values other than zero first; otherwise the zeros found in the clone would
    // not show that they were reset.
    GrModelSetTag(model, 0x1234);
    GrModelSetLayer(model, 7);
    const float v[4] = {1, 2, 3, 4};
    GrModelSetPartConstant(model, 1, 8, v);
    Place(model, 0, 1, 2, 3);
    GrTransformSnapshot* s = GrTransGetSnapshot();
    // The result serves as the snapshot's reference count before cloning. The clone holds the same
    // snapshot, so the count must then be exactly one higher.
    uint32_t refs = GrModelCaptureTransforms(model);
    HGrModel clone = GrModelClone(model);
    // The clone was not made by Model, so it is recorded here for TearDown to close.
    models.push_back(clone);
    GrModel* a = GrModelFromHandle(model);
    GrModel* b = GrModelFromHandle(clone);
    EXPECT_EQ(b->tag, 0u);
    EXPECT_EQ(b->layer, 0u);
    EXPECT_NE(a->Id(), b->Id());
    ASSERT_EQ(b->parts.Count(), 2u);
    for (uint32_t j = 0; j < 2; ++j) {
        // Parts share geometry and material with the original but must carry the id of the model
        // they belong to; a plain copy would leave the original's id in them.
        EXPECT_EQ(b->parts[j].modelId, b->Id());
        EXPECT_EQ(b->parts[j].geometrySet, a->parts[j].geometrySet);
        EXPECT_EQ(b->parts[j].material, a->parts[j].material);
    }
    EXPECT_EQ(b->parts[1].constants.Count(), 1u);
    EXPECT_EQ(b->snapshot, s);
    EXPECT_EQ(GrTransSnapshotRefCount(s), refs + 1);
    EXPECT_EQ(SlotOf(clone, 0).m[1][3], 2.0f);
    // The clone lives on after the original closes.
    GrModelClose(model);
    // The original was the first model recorded. Its entry must go, or TearDown would close the
    // same handle a second time.
    models.erase(models.begin());
    uint32_t count;
    // Reads through the clone after the original is gone: the z of 3 set by Place before cloning
    // must still be there.
    const GrMatrix* t = GrModelGetPartTransforms(b, 0, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(t[0].m[2][3], 3.0f);
}

TEST_F(GrModelTest, SlotsStartZeroAndGrowZeroFilled) {
    // A material with two texture transforms: the texture slots exist before anything is set.
    HGrMaterial mat = Mat({0, 1}, 0, 0, {kGrStageUsesTransform, kGrStageUsesTransform}, {0, 1});
    HGrModel model = Model({Groups({0, 1})}, {mat});
    GrModel* m = GrModelFromHandle(model);
    ASSERT_EQ(m->textureSlots.Count(), 2u);
    for (const GrMatrix& t : m->textureSlots) EXPECT_TRUE(IsZero(t));
    EXPECT_TRUE(IsZero(SlotOf(model, 0)));
    // Two slots exist because the geometry's groups are bound to slots 0 and 1; neither has been
    // placed yet.
    EXPECT_TRUE(IsZero(SlotOf(model, 1)));
    // Writing slot 4 grows the slots; 2 and 3 are zero.
    GrTransScale(GrStackTexture, 2.0f);
    // Writing index 4 takes the count from 2 to 5, the index plus one.
    GrModelSetTextureTransform(model, 4);
    ASSERT_EQ(m->textureSlots.Count(), 5u);
    EXPECT_TRUE(IsZero(m->textureSlots[3]));
    EXPECT_EQ(m->textureSlots[4].m[0][0], 2.0f);
    // SetUp left an identity on the bump stack, so the written slot has 1 on its diagonal, while
    // the skipped slot 0 stays zero.
    GrModelSetBumpMatrix(model, 2);
    ASSERT_EQ(m->bumpSlots.Count(), 3u);
    EXPECT_TRUE(IsZero(m->bumpSlots[0]));
    EXPECT_EQ(m->bumpSlots[2].m[0][0], 1.0f);
}

TEST_F(GrModelTest, BackEndReadsTextureAndBumpSlots) {
    HGrModel model = Model({Triangle(0, 0, 50)}, {Mat({0})});
    // Each row ends in its translation, so a point (u, v) maps to (u + 2v + 5, 3u + 4v + 6).
    const float rows[3][4] = {{1, 2, 0, 5}, {3, 4, 0, 6}, {0, 0, 1, 0}};
    GrTransMultiply(GrStackTexture, rows);
    GrModelSetTextureTransform(model, 1);
    GrTransMultiply(GrStackBump, rows);
    GrModelSetBumpMatrix(model, 0);
    const uint32_t id = GrModelFromHandle(model)->Id();
    GrDdiCallbacks& cb = GrDdiCallbackTable();

    const int32_t sel[3] = {1, -1, 0x101}; // the slot is the low byte
    const uint32_t flat[3] = {0, 0, 1};
    // Selectors 1 and 0x101 both name slot 1, as 0x101 & 0xFF is 1, so the first and third results
    // differ only through the flat entry. Every result takes 16 floats, which puts the third at
    // t[32].
    const float* t = cb.DdiGetModelTextureMatrices(id, 3, sel, flat);
    // Transposed for row vectors, with the translation in the third row: (u, v, 1, 0) gives 1u +
    // 2v + 5 in the first column. With a flat entry of 1 the translation stays in the fourth row
    // instead, as in the plain table below.
    const float twoD[16] = {1, 3, 0, 0, 2, 4, 0, 0, 5, 6, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t[k], twoD[k]) << k;
    const float plain[16] = {1, 3, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t[32 + k], plain[k]) << k;

    const int32_t bsel[1] = {0};
    // Only the 2x2 part is passed on, transposed: rows (1, 2) and (3, 4) arrive as 1, 3, 2, 4.
    const float* b = cb.DdiGetModelBumpMatrices(id, 1, bsel);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 3.0f);
    EXPECT_EQ(b[2], 2.0f);
    EXPECT_EQ(b[3], 4.0f);

    // A slot from material data beyond the model's slots is logged and reads as the identity.
    GrLogCapture log;
    const int32_t bad[1] = {9};
    b = cb.DdiGetModelBumpMatrices(id, 1, bad);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[3], 1.0f);
    EXPECT_EQ(GrLogCapture::Lines().size(), 1u);
    EXPECT_EQ(cb.DdiGetModelTag(id), 0u);
}

TEST_F(GrModelTest, TransformCallbacksGiveMatricesAndDepthPlanes) {
    HGrModel model = Model({Groups({0, 1})}, {Mat({0})});
    Place(model, 0, 0, 0, 20);
    Place(model, 1, 1, 2, 40);
    // Captures after both slots are placed; the capture also gives the model the snapshot that the
    // depth planes are asked for below.
    GrModelCaptureTransforms(model);
    GrModel* m = GrModelFromHandle(model);
    GrDdiCallbacks& cb = GrDdiCallbackTable();
    const GrMatrix* t = cb.DdiGetModelTransforms(m->Id(), 0);
    EXPECT_EQ(t[1].m[2][3], 40.0f);
    uint32_t count = 0;
    const float* four = cb.DdiGetModelMatrices(m->Id(), 0, &count);
    ASSERT_EQ(count, 2u);
    // A 4x4 matrix takes 16 floats, so the second starts at 16 and its fourth row at 16 + 12.
    EXPECT_EQ(four[16 + 12], 1.0f); // translation in the fourth row
    EXPECT_EQ(four[16 + 13], 2.0f);
    EXPECT_EQ(four[16 + 15], 1.0f);
    const float* rows = DdiGetModelTransformRows(m->Id(), 0, &count);
    // Here a transform takes 12 floats, three rows of four. Index 11 of the second one is the z
    // translation.
    EXPECT_EQ(rows[12 + 11], 40.0f);
    // Each plane dotted with an object-space point gives that point's w'.
    uint32_t snapshotId;
    const float(*planes)[4];
    const float(*occ)[4];
    float depthLength;
    uint32_t occCount;
    // Only the snapshot's id is used afterwards; the other results are taken because the call
    // returns them together.
    GrTransSnapshotGetInfo(m->snapshot, &snapshotId, &planes, &depthLength, &occCount, &occ);
    const float* dp = cb.DdiGetModelDepthPlanes(snapshotId, m->Id(), 0);
    const float* p2 = GrTransGetTop(GrStackProjection)->m[2];
    // The local point (0.5, 0.5, 0) after each placement: adding (0, 0, 20) gives the first entry,
    // adding (1, 2, 40) the second.
    const float world[2][3] = {{0.5f, 0.5f, 20}, {1.5f, 2.5f, 40}};
    for (int i = 0; i < 2; ++i) {
        // With an identity view, world space is camera space, so the third projection row dotted
        // with the world point is the w' that the object-space plane must reproduce. There is one
        // plane of four floats per transform.
        const float w = p2[0] * world[i][0] + p2[1] * world[i][1] + p2[2] * world[i][2] + p2[3];
        const float local[3] = {0.5f, 0.5f, 0};
        const float* plane = dp + 4 * i;
        EXPECT_NEAR(plane[0] * local[0] + plane[1] * local[1] + plane[2] * local[2] + plane[3], w, 1e-4f) << i;
    }
}

TEST_F(GrModelTest, NewGeometryKeepsSlotTransforms) {
    HGrModel model = Model({Groups({0})}, {Mat({0})});
    Place(model, 0, 7, 0, 0);
    HGrGeoset more = Groups({0, 1, 2});
    const uintptr_t g = static_cast<uintptr_t>(more);
    // The new geometry needs three slots where the old one needed one. Slot 0 keeps its x of 7 and
    // the added slots are zero, so a caller has to place them before use.
    GrModelSetGeometry(model, 1, &g);
    EXPECT_EQ(SlotOf(model, 0).m[0][3], 7.0f);
    EXPECT_TRUE(IsZero(SlotOf(model, 1)));
    EXPECT_TRUE(IsZero(SlotOf(model, 2)));
    // A count beyond the parts is refused with a log line; the model is unchanged.
    GrLogCapture log;
    const uintptr_t two[2] = {g, g};
    // Both handles are valid, so the count of two on a model of one part is the only reason to
    // refuse.
    GrModelSetGeometry(model, 2, two);
    EXPECT_EQ(GrLogCapture::Lines().size(), 1u);
    EXPECT_EQ(GrModelFromHandle(model)->parts[0].geometrySet, GrGeosetFromHandle(more));
}

TEST_F(GrModelTest, ContentIndicesOutOfRangeAreRefused) {
    // Opened before the first refused call, since the total of eight includes the failed creation.
    GrLogCapture log;
    const uintptr_t noGeometry = 0;
    const HGrMaterial noMaterial = HGrMaterial::None;
    // The pointers are valid and only the count of zero is wrong; no handle comes back, so there
    // is nothing to close.
    EXPECT_EQ(GrModelCreate(0, &noGeometry, &noMaterial, nullptr, nullptr), HGrModel::None);
    HGrModel model = Model({Triangle(0, 0, 50)}, {Mat({0})});
    const Color32 red = 0xFFFF0000;
    const float v[4] = {};
    GrModelSetPartColor(model, 1, &red);
    GrModelShowPart(model, 5, 0);
    GrModelSetPartConstant(model, 2, 1, v);
    GrModelSetPartMaterial(model, 1, materials[0]);
    Place(model, 3, 0, 0, 0); // the model has one slot
    // The largest index is a case of its own: adding one to get the new slot count would wrap to
    // 0.
    GrModelSetTextureTransform(model, 0xFFFFFFFF);
    GrModelSetBumpMatrix(model, 256);
    EXPECT_EQ(GrLogCapture::Lines().size(), 8u); // one per refusal
    GrModel* m = GrModelFromHandle(model);
    // Still the values a new part starts with, so no refused call fell through to part 0.
    EXPECT_EQ(m->parts[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(m->parts[0].visible, 1u);
    EXPECT_EQ(m->parts[0].constants.Count(), 0u);
    EXPECT_EQ(m->textureSlots.Count(), 0u);
    EXPECT_EQ(m->bumpSlots.Count(), 0u);
}

TEST_F(GrModelTest, PickingSkipsTranslucentPartsOnRequest) {
    HGrModel model = Model({Triangle(0, 0, 50, 2)}, {Mat({3})});
    // A precondition for the rest: were the part opaque, the request to skip translucent parts
    // would have nothing to skip.
    ASSERT_TRUE(GrModelFromHandle(model)->parts[0].implementationState & kGrMatStateTranslucent);
    Place(model, 0, 0, 0, 0); // a new model's slots are zero until set
    const Vector3 origin{0, 0, 0}, down{0, 0, 1};
    // Goes in as the farthest distance that still counts and comes out as the distance of the hit;
    // a miss leaves it alone.
    float nearest = 1000;
    EXPECT_EQ(GrModelIntersect(model, origin, down, 0, &nearest, 1), 0u);
    EXPECT_EQ(nearest, 1000.0f);
    EXPECT_NE(GrModelIntersect(model, origin, down, 0, &nearest, 0), 0u);
    EXPECT_NEAR(nearest, 50.0f, 1e-3f);
    // Hidden parts are never hit; a farther model does not replace a nearer hit.
    HGrModel distant = Model({Triangle(0, 0, 80, 2)}, {Mat({0})});
    Place(distant, 0, 0, 0, 0);
    // nearest is still about 50 from the hit above, so the triangle at 80 is too far to count.
    EXPECT_EQ(GrModelIntersect(distant, origin, down, 0, &nearest, 0), 0u);
    GrModelShowParts(model, 0);
    // Back to 1000, so that the miss below can only come from hiding the parts and not from the
    // earlier hit.
    nearest = 1000;
    EXPECT_EQ(GrModelIntersect(model, origin, down, 0, &nearest, 0), 0u);
}

TEST_F(GrModelTest, CylinderAroundModels) {
    HGrModel a = Model({Triangle(0, 0, 10, 1)}, {Mat({0})});
    // Lies off the axis and higher up, so it decides the radius and the upper end, while a, on the
    // axis at z 10, decides the lower end. Neither model is placed: the expected values use the
    // parts' own bounds, not the slots.
    HGrModel b = Model({Triangle(4, 3, 30, 1)}, {Mat({0})});
    const HGrModel list[2] = {a, b};
    float radius, z[2];
    GrBoundModelsCylinder(2, list, 0, 0, &radius, z);
    const GrBound& bb = GrModelFromHandle(b)->parts[0].bounds;
    const GrBound& ab = GrModelFromHandle(a)->parts[0].bounds;
    EXPECT_NEAR(radius, std::hypot(bb.center.x, bb.center.y) + bb.radius, 1e-4f);
    EXPECT_NEAR(z[0], ab.center.z - ab.radius, 1e-4f);
    EXPECT_NEAR(z[1], bb.center.z + bb.radius, 1e-4f);
    // With no models the lower end lies above the upper one, which tells an empty range from a
    // flat one.
    GrBoundModelsCylinder(0, list, 0, 0, &radius, z);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_GT(z[0], z[1]); // empty range
}

TEST_F(GrModelTest, MergedGeometryPlacesEachSet) {
    HGrGeoset sets[2] = {Triangle(0, 0, 0), Triangle(0, 0, 0)};
    // Entry k of r0, r1 and r2 together form placement k: the first moves its set by (10, 1, 50),
    // the second by (20, 2, 60).
    const float r0[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 20}};
    const float r1[2][4] = {{0, 1, 0, 1}, {0, 1, 0, 2}};
    const float r2[2][4] = {{0, 0, 1, 50}, {0, 0, 1, 60}};
    const Vector3 ta[2] = {{1, 0, 0}, {1, 0, 0}}, tb[2] = {{0, 1, 0}, {0, 1, 0}};
    // The last argument holds one hex digit per texture coordinate set, lowest first: 1 for set 0
    // and 2 for set 1.
    HGrModel model = GrModelCreateMerged(2, sets, Mat({0}), r0, r1, r2, ta, tb, 0x21);
    ASSERT_NE(model, HGrModel::None);
    models.push_back(model);
    GrModel* m = GrModelFromHandle(model);
    ASSERT_EQ(m->parts.Count(), 1u);
    uint32_t vertexCount, fvf;
    const auto* v = static_cast<const float*>(DdiVertexDataGet(m->parts[0].vertexDataId, &vertexCount, &fvf));
    // Two triangles of three vertices give 6. The indices come to 12 because Triangle lists each
    // face from both sides.
    ASSERT_EQ(vertexCount, 6u);
    EXPECT_EQ(GrGeosetGetIndexCount(m->parts[0].geometrySet), 12u);
    ASSERT_TRUE(fvf & (GrFvfTexCoord0 << 1));
    // Sizes and offsets come in bytes, and dividing by 4 turns them into float indices. Vertex 3,
    // the first of the second set, therefore starts at v[3 * stride].
    const uint32_t stride = GrFvfVertexSize(fvf) / 4;
    const uint32_t set1 = GrFvfItemOffset(fvf, GrFvfTexCoord0 << 1) / 4;
    EXPECT_EQ(v[0], 9.0f);                // placed: x - 1 + 10
    EXPECT_EQ(v[3 * stride + 2], 60.0f);  // second set's z
    EXPECT_EQ(v[set1], 0.0f);             // code 2: zeros
    const uint32_t set0 = GrFvfItemOffset(fvf, GrFvfTexCoord0) / 4;
    EXPECT_EQ(v[3 * stride + set0], 20.0f); // code 1: the placement's x, y translation
    EXPECT_EQ(v[3 * stride + set0 + 1], 2.0f);
}

// ---- Misuse ----------------------------------------------------------------------------------

// For child cases: a device and a one-triangle model.
HGrModel ChildModel() {
    // Child cases run without the fixture, so the device and the modules are set up here. Nothing
    // is recorded for closing.
    GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 0;
    HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t i[3] = {0, 1, 2};
    uintptr_t g = static_cast<uintptr_t>(GrGeosetCreate(3, GrFvfPosition, v, 3, i, 0));
    return GrModelCreate(1, &g, &mat, nullptr, nullptr);
}

HV_CHILD_CASE(GrModelNonUnitDirection) {
    HGrModel model = ChildModel();
    float nearest = 10;
    // The direction has length 2 where a unit vector is required.
    GrModelIntersect(model, {0, 0, 0}, {0, 0, 2}, 0, &nearest, 0);
}

HV_CHILD_CASE(GrModelCacheRemoveBelowZero) {
    HGrModel model = ChildModel();
    // The model was never added to the cache, so there is no earlier add for this removal to undo.
    GrModelCacheRemove(1, &model);
}

HV_CHILD_CASE(GrModelClosedWhileCached) {
    HGrModel model = ChildModel();
    // Without a matching GrModelCacheRemove the model still counts as cached when it is closed.
    GrModelCacheAdd(1, &model);
    GrModelClose(model);
}

TEST(GrModelContract, MisuseEndsTheProcess) {
    // The first string of each entry must match the name of an HV_CHILD_CASE above, so rename both
    // together.
    HvExpectAsserts({{"GrModelNonUnitDirection", "GrModel", 130},
                     {"GrModelCacheRemoveBelowZero", "GrModel", 120},
                     {"GrModelClosedWhileCached", "GrModel", 51}});
}

} // namespace

} // namespace gr_gr_model_test
