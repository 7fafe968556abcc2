// Geometry sets: creation and what it refuses, groups, shared vertex data, index replacement,
// the combiner helpers, group bounds, the swept-ray queries and the two back-end callbacks.
#include "Engine/Gr/GrGeo.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "GrTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_geo_test {

namespace {

// Position and group number (format 0x003).
struct V3 {
    float x, y, z;
    // Numbers must not decrease along the vertex array and must stay below the group count given
    // at creation. The refusal test breaks each of these rules once.
    uint32_t group;
};

// One triangle facing a ray along +z (and its reverse, facing away), at depth z.
const float kTri[3][3] = {{0, 1, 0}, {1, -1, 0}, {-1, -1, 0}};

// Builds a set of three vertices and two triangles over them, 0 1 2 and its reverse 2 1 0, so a
// query from either side meets one copy that faces it. The scale stretches x and y only, while z
// is used as given. The caller owns the handle and must close it.
HGrGeoset Triangle(float z, float scale = 1.0f) {
    float v[3][3];
    for (int i = 0; i < 3; ++i) {
        v[i][0] = kTri[i][0] * scale;
        v[i][1] = kTri[i][1] * scale;
        v[i][2] = z;
    }
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 0};
    return GrGeosetCreate(3, GrFvfPosition, v, 6, idx, 0);
}

class GrGeoTest : public ::testing::Test {
protected:
    // The ray queries place a set by the top of the object stack, so each test starts from a
    // pushed identity. A test may then translate freely, because the pop in TearDown discards that
    // entry.
    void SetUp() override {
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
    }
    void TearDown() override { GrTransPop(GrStackObject, 1); }
};

TEST_F(GrGeoTest, RefusesBadGeometryWithALogLine) {
    std::vector<V3> v = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    const uint16_t good[3] = {0, 1, 2};
    // Four vertices are passed, so 3 is the highest valid index and 4 is the first one past the
    // end.
    const uint16_t beyond[3] = {0, 1, 4};
    const uint32_t blendZero[2] = {1, 0};
    // The counts add up to 4, but the call below passes a transform table of 0 entries. The next
    // test has counts 1, 2, 1 accepted with a table of exactly 4.
    const uint32_t blendWide[2] = {2, 2};
    std::vector<V3> badGroup = v;
    badGroup[3].group = 2;
    std::vector<V3> unordered = v;
    unordered[0].group = 1;
    const struct {
        const char* name;
        uint32_t fvf;
        const V3* vertices;
        const uint16_t* indices;
        uint32_t groups;
        const uint32_t* blend;
    } cases[] = {
        {"index beyond the vertices", 0x003, v.data(), beyond, 2, nullptr},
        {"group number beyond the groups", 0x003, badGroup.data(), good, 2, nullptr},
        {"groups out of order", 0x003, unordered.data(), good, 2, nullptr},
        {"blend count 0", 0x003, v.data(), good, 2, blendZero},
        {"blend counts past the table", 0x003, v.data(), good, 2, blendWide},
        {"no position", 0x002, v.data(), good, 2, nullptr},
        {"groups without numbers", 0x001, v.data(), good, 2, nullptr},
    };
    for (const auto& c : cases) {
        GrLogCapture log;
        HGrGeoset g = GrGeosetCreateEx(4, c.fvf, c.vertices, 3, c.indices, c.groups, c.blend, 0, nullptr, 0);
        EXPECT_EQ(g, HGrGeoset::None) << c.name;
        EXPECT_FALSE(GrLogCapture::Lines().empty()) << c.name;
    }
    // The control: the same vertices and indices with no blend counts are accepted, so each
    // refusal above comes from the one argument its case changed.
    HGrGeoset g = GrGeosetCreateEx(4, 0x003, v.data(), 3, good, 2, nullptr, 0, nullptr, 0);
    ASSERT_NE(g, HGrGeoset::None);
    GrGeosetClose(g);
}

TEST_F(GrGeoTest, GroupsTableAndSetIndices) {
    std::vector<V3> v;
    // Ten vertices per group, with x equal to the vertex number, so the bounds can be worked out
    // by hand.
    for (uint32_t i = 0; i < 30; ++i) v.push_back({static_cast<float>(i), 0, 0, i / 10});
    const uint32_t blend[3] = {1, 2, 1};
    const uint32_t table[4] = {0, 3, 1, 2};
    const uint16_t idx[3] = {0, 1, 2};
    HGrGeoset h = GrGeosetCreateEx(30, 0x003, v.data(), 3, idx, 3, blend, 4, table, 0);
    ASSERT_NE(h, HGrGeoset::None);
    GrGeoset* g = GrGeosetFromHandle(h);
    EXPECT_EQ(GrGeosetGetGroupCount(g), 3u);
    // Slots are the sum of the blend counts, 1 + 2 + 1, and not the number of groups.
    EXPECT_EQ(GrGeosetGetSlotCount(g), 4u);
    uint32_t tableCount;
    GrGeosetGetTransformTable(g, &tableCount);
    EXPECT_EQ(tableCount, 4u);

    GrBound bounds[3];
    ASSERT_EQ(GrGeosetComputeGroupBounds(g, bounds), 3u);
    // Group 1 holds x from 10 to 19, and (10 + 19) / 2 is 14.5.
    EXPECT_FLOAT_EQ(bounds[1].center.x, 14.5f);

    // Each pair is a used vertex count and the group count expected from it. A count ending on a
    // boundary takes in the group that starts there: 10 gives 2 because vertex 10 opens group 1,
    // and 0 gives 1. Going from 10 back up to 30 shows that shrinking does not lose the later
    // groups.
    for (const auto& c : {std::pair<uint32_t, uint32_t>{15, 2}, {10, 2}, {30, 3}, {0, 1}}) {
        // With 0 used vertices no index can be valid, so that pass sends no indices. It has to
        // come last, since the check after the refusals expects a vertex count of 0.
        EXPECT_EQ(GrGeosetSetIndices(h, c.first ? 3 : 0, idx, c.first, 0), 1u);
        EXPECT_EQ(GrGeosetGetGroupCount(g), c.second) << c.first;
        EXPECT_EQ(GrGeosetGetVertexCount(g), c.first);
    }
    GrLogCapture log;
    const uint16_t distant[3] = {0, 1, 20};
    EXPECT_EQ(GrGeosetSetIndices(h, 3, distant, 15, 0), 0u); // 20 is beyond the 15 used vertices
    EXPECT_EQ(GrGeosetSetIndices(h, 3, idx, 31, 0), 0u);
    EXPECT_EQ(GrGeosetGetVertexCount(g), 0u); // unchanged by the refusals
    GrGeosetClose(h);
}

TEST_F(GrGeoTest, SharedSetsShareTheVertexDataAndTheCallbacksReadThem) {
    HGrGeoset a = Triangle(5);
    const uint16_t one[3] = {0, 1, 2};
    HGrGeoset b = GrGeosetCreateShared(a, 3, one, 0);
    HGrGeoset c = GrGeosetCreateShared(a, 3, one, 0);
    GrGeoset* ga = GrGeosetFromHandle(a);
    GrGeoset* gb = GrGeosetFromHandle(b);
    GrGeoset* gc = GrGeosetFromHandle(c);
    EXPECT_EQ(GrGeosetGetVertexDataId(gb), GrGeosetGetVertexDataId(gc));
    EXPECT_NE(GrGeosetGetId(gb), GrGeosetGetId(gc));
    // Read before the set is closed, because ga belongs to a. The vertex callback is keyed by this
    // data id, while the index callback below takes the id of a set.
    uint32_t dataId = GrGeosetGetVertexDataId(ga);
    GrGeosetClose(a); // the vertex data lives on with b and c
    const GrDdiCallbacks& t = GrDdiCallbackTable();
    uint32_t count = 0, fvf = 0, vertices = 0;
    const float* p = static_cast<const float*>(t.DdiVertexDataGet(dataId, &count, &fvf));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fvf, 1u);
    // Format 1 is three floats per vertex, so p[2] is the z of vertex 0, the depth given to
    // Triangle.
    EXPECT_EQ(p[2], 5.0f);
    const uint16_t* idx = t.DdiGeosetGetIndices(GrGeosetGetId(gb), &count, &vertices);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(vertices, 3u);
    EXPECT_EQ(idx[2], 2u);
    GrGeosetClose(b);
    GrGeosetClose(c);
}

TEST_F(GrGeoTest, RayConeAndCylinderQueries) {
    const float inf = std::numeric_limits<float>::infinity();
    HGrGeoset h = Triangle(0);
    const Vector3 down{0, 0, 1};
    // The distance is passed both ways: on entry it is the farthest hit accepted, on a hit it
    // becomes the distance found, and on a miss it stays as it was. It therefore has to be reset
    // before each query.
    float d = inf;
    EXPECT_EQ(GrGeosetIntersectCone(h, {0, 0, -10}, down, 0, &d), 1u);
    EXPECT_NEAR(d, 10.0f, 1e-4f);
    d = 5;
    EXPECT_EQ(GrGeosetIntersectCone(h, {0, 0, -10}, down, 0, &d), 0u); // farther than the limit
    EXPECT_EQ(d, 5.0f);
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCylinder(h, {0, 0, -10}, down, 0, &d), 1u);
    EXPECT_NEAR(d, 10.0f, 1e-4f);
    // From below the triangle faces away: never hit.
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCone(h, {0, 0, 10}, {0, 0, -1}, 0, &d), 1u); // the reversed copy faces it
    // Off to the side: the ray misses, a cylinder of radius 3 and a wide cone touch the edge.
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCone(h, {3, 0, -10}, down, 0, &d), 0u);
    d = inf;
    // The nearest point of the triangle is the corner (1, -1), about 2.24 from the axis and so
    // within radius 3. The distance expected is the depth along the direction, 10, not the slanted
    // length to that corner.
    EXPECT_EQ(GrGeosetIntersectCylinder(h, {3, 0, -10}, down, 3, &d), 1u);
    EXPECT_NEAR(d, 10.0f, 1e-3f);
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCone(h, {3, 0, -10}, down, 0.5f, &d), 1u);
    EXPECT_NEAR(d, 10.0f, 1e-3f);
    // The object stack places the set.
    GrTransTranslate(GrStackObject, {0, 0, 4});
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCone(h, {0, 0, -10}, down, 0, &d), 1u);
    EXPECT_NEAR(d, 14.0f, 1e-4f);

    Array<Vector3> tris;
    GrGeosetCollectTriangles(h, {0, 0, -10}, down, 0, &tris);
    ASSERT_EQ(tris.Count(), 3u); // only the triangle facing the ray, untransformed
    // The stack still holds the translation by 4, so a z of 0 shows that the points come back in
    // the set's own space. Each triangle adds three points.
    EXPECT_EQ(tris[0].z, 0.0f);
    GrGeosetClose(h);

    // Null arrays are accepted when both counts are 0. The radius of 100 below makes sure that the
    // miss is due to the lack of triangles.
    HGrGeoset empty = GrGeosetCreate(0, GrFvfPosition, nullptr, 0, nullptr, 0);
    ASSERT_NE(empty, HGrGeoset::None);
    d = inf;
    EXPECT_EQ(GrGeosetIntersectCylinder(empty, {0, 0, -10}, down, 100, &d), 0u);
    GrGeosetClose(empty);
}

// A swept sphere's distance is its centre's travel to the first contact with the face, an edge
// or a corner of the triangle kTri at depth 0.
TEST_F(GrGeoTest, SweptSphereMeetsFaceEdgeAndCorner) {
    const float inf = std::numeric_limits<float>::infinity();
    HGrGeoset h = Triangle(0);
    const Vector3 down{0, 0, 1};
    // The edge case passes 2 below the edge y = -1, so contact comes sqrt(2.5² - 2²) = 1.5 before
    // depth 0, at 8.5. The corner case passes 1 beside (1, -1), and sqrt(1.25² - 1²) = 0.75 gives
    // 9.25. A sphere that already overlaps the face at the start reports 0.
    const struct {
        const char* what;
        Vector3 origin;
        float radius;
        uint32_t hit;
        float distance;
    } cases[] = {
        {"face", {0, 0, -10}, 0.5f, 1, 9.5f},
        {"edge", {0, -3, -10}, 2.5f, 1, 8.5f},
        {"corner", {2, -1, -10}, 1.25f, 1, 9.25f},
        {"beside", {5, 0, -10}, 1.0f, 0, inf},
        {"touching at the start", {0, 0, -0.25f}, 0.5f, 1, 0.0f},
        {"a ray", {0, 0, -10}, 0.0f, 1, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float d = inf;
        EXPECT_EQ(GrGeosetIntersectSphere(h, c.origin, down, c.radius, &d), c.hit);
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-3f);
        }
    }
    // A limit nearer than the contact is kept.
    float d = 9.0f;
    EXPECT_EQ(GrGeosetIntersectSphere(h, {0, 0, -10}, down, 0.5f, &d), 0u);
    EXPECT_EQ(d, 9.0f);
    GrGeosetClose(h);
}

TEST_F(GrGeoTest, AppendToOffsetsIndicesAndRefusesA16BitWrap) {
    HGrGeoset h = Triangle(1);
    GrGeoset* g = GrGeosetFromHandle(h);
    // Eight floats per vertex: position, normal and one texture coordinate pair. The fill of -1
    // lets the checks tell a written 0 from an untouched float.
    std::vector<float> vertices(5 * 8, -1.0f); // format 0x105
    uint16_t indices[12] = {};
    // One vertex counts as already present, so the three new ones go to slots 1 to 3 and each
    // appended index is raised by 1.
    uint32_t vc = 1, ic = 0;
    GrMatrix place, tex;
    GrMatrixIdentity(&place);
    place.m[0][3] = 100;
    GrMatrixIdentity(&tex);
    EXPECT_EQ(GrGeosetAppendTo(g, vertices.data(), &vc, 0x105, indices, &ic, &place, tex), 0u);
    EXPECT_EQ(vc, 4u);
    EXPECT_EQ(ic, 6u);
    EXPECT_EQ(indices[0], 1u);
    EXPECT_EQ(vertices[8], 100.0f); // vertex 1: x placed
    EXPECT_EQ(vertices[8 + 6], 0.0f); // texture coordinates filled with 0
    // The stride is in bytes, 8 floats of 4, and the pointer starts at the first appended vertex.
    GrGeosetFillTexCoords(g, vertices.data() + 8, 0x105, 32, 0.5f, 0.25f, 0);
    EXPECT_EQ(vertices[8 + 6], 0.5f);

    GrLogCapture log;
    // Three more vertices would need the numbers 65534 to 65536, and the last does not fit a
    // 16-bit index. The null destinations below require the refusal to come before any write.
    vc = 65534;
    ic = 0;
    EXPECT_EQ(GrGeosetAppendTo(g, nullptr, &vc, 0x105, nullptr, &ic, nullptr, tex), GrIdNone);
    EXPECT_EQ(vc, 65534u);
    EXPECT_FALSE(GrLogCapture::Lines().empty());
    GrGeosetClose(h);
}

TEST_F(GrGeoTest, NonFiniteBoundsBecomeEmpty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN coordinate is enough: the whole bound is expected to fall back to radius 0 at
    // the origin.
    const float v[2][3] = {{0, 0, 0}, {nan, 1, 1}};
    HGrGeoset h = GrGeosetCreate(2, GrFvfPosition, v, 0, nullptr, 0);
    GrBound b;
    GrGeosetComputeGroupBounds(GrGeosetFromHandle(h), &b);
    EXPECT_EQ(b.radius, 0.0f);
    EXPECT_EQ(b.center.x, 0.0f);
    GrGeosetClose(h);
}

} // namespace

} // namespace gr_gr_geo_test
