// The collision polygons of a map expansion and the sight occluders: parsing, the path input
// conversion, the sight builder's tree and the line-of-sight query.
#include "Engine/Map/CollApi.h"
#include "Engine/Map/StApi.h"

#include "Engine/Services/MsChunk.h"
#include "MapTestSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_sight_collision_test {

namespace {

// ---- Collision ----

struct CollBytes {
    std::vector<uint8_t> b;
    // Keeps the low eight bits of v. The wider writers below are built on it, so the byte order is
    // decided in U16 and U32 alone.
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    // The comma operator fixes the order: the low byte goes out before the high one. U32 does the
    // same with its halves, so 0x01020304 is written as 04 03 02 01.
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v), U16(v >> 16); }
    // Nine bytes: magic, a version byte of 0, the number of polygons, and the number of vertices
    // summed over the polygons. Neither count is checked against what is appended later, which
    // lets a test write a header that disagrees with its body.
    void Header(uint32_t polygons, uint32_t total) { U32(CollisionMagic), U8(0), U16(polygons), U16(total); }
    // Nine bytes: two signed 32-bit coordinates and a flags byte. The cast keeps the two's
    // complement bits, so -3 goes out as FD FF FF FF.
    void Vertex(int32_t x, int32_t y, uint32_t flags) { U32(uint32_t(x)), U32(uint32_t(y)), U8(flags); }
};

// Each bad payload differs from a well-formed one in a single respect, so a wrong result points at
// one check. A polygon is a count byte followed by that many vertices.
TEST(Collision, ParsingRefusesMalformedPayloads) {
    CollBytes good;
    good.Header(1, 2);
    good.U8(2), good.Vertex(1, 2, 0), good.Vertex(-3, 4, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back({"good", good.b, true});
    CollBytes none;
    none.Header(0, 0);
    cases.push_back({"no polygons", none.b, true});
    // Eight bytes, one fewer than the header needs.
    cases.push_back({"short header", std::vector<uint8_t>(good.b.begin(), good.b.begin() + 8), false});
    std::vector<uint8_t> badMagic = good.b;
    badMagic[0] ^= 1;
    cases.push_back({"magic", badMagic, false});
    std::vector<uint8_t> version = good.b;
    version[4] = 1;
    cases.push_back({"version", version, false});
    // Drops the flags byte of the last vertex; both its coordinates are still complete.
    cases.push_back({"truncated vertex", std::vector<uint8_t>(good.b.begin(), good.b.end() - 1), false});
    CollBytes overflow;
    // The header promises 3 vertices but the two polygons carry 2 + 2 = 4, so the total is passed
    // inside the second polygon although its bytes are all present.
    overflow.Header(2, 3);
    overflow.U8(2), overflow.Vertex(0, 0, 0), overflow.Vertex(1, 1, 0);
    overflow.U8(2), overflow.Vertex(2, 2, 0), overflow.Vertex(3, 3, 0);
    cases.push_back({"vertices past the total", overflow.b, false});
    CollBytes missingCount;
    // Two polygons are announced and the data ends after the first, exactly where the second count
    // byte should stand.
    missingCount.Header(2, 4);
    missingCount.U8(1), missingCount.Vertex(0, 0, 0);
    cases.push_back({"second polygon missing", missingCount.b, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionData* d = CollisionLoad(uint32_t(c.bytes.size()), c.bytes.data(), 1);
        EXPECT_EQ(d != nullptr, c.ok);
        // Also reached for the refused payloads, where d is null.
        CollisionDestroy(d);
        // The loader's pass never parses: always an empty object.
        CollisionData* e = CollisionLoad(uint32_t(c.bytes.size()), c.bytes.data(), 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->polygons.Count(), 0u);
        CollisionDestroy(e);
    }
    CollisionData* d = CollisionLoad(uint32_t(good.b.size()), good.b.data(), 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->polygons.Count(), 1u);
    EXPECT_EQ(d->polygons[0]->count, 2u);
    // The file holds integers while the parsed vertex holds floats; a negative value shows that
    // the sign survives the conversion.
    EXPECT_EQ(d->polygons[0]->first[1].x, -3.0f);
    EXPECT_EQ(d->polygons[0]->first[1].flags, 1u);
    CollisionDestroy(d);
}

TEST(Collision, PolygonsBecomeGroundVerticesAndPairedLinkPoints) {
    CollBytes c;
    // 3 + 4 = 7 vertices in total, which must agree with the polygons written below.
    c.Header(2, 7);
    c.U8(3), c.Vertex(0, 0, 0), c.Vertex(10, 0, 1), c.Vertex(10, 10, 0);
    // The second polygon's last edge (back to its first vertex) is a portal open on both sides.
    c.U8(4), c.Vertex(100, 100, 2), c.Vertex(110, 100, 0), c.Vertex(110, 110, 0), c.Vertex(100, 110, 3);
    CollisionData* d = CollisionLoad(uint32_t(c.b.size()), c.b.data(), 1);
    ASSERT_NE(d, nullptr);
    Array<PropPathVertex> v;
    Array<PropPoint2> p;
    CollisionToPathInput(d, &v, &p);
    // The arrays are examined after the source is gone, so the conversion must leave nothing in
    // them that depends on d.
    CollisionDestroy(d);
    ASSERT_EQ(v.Count(), 7u);
    // An edge belongs to the vertex it starts from. Input bit 1 becomes 0x08 and bit 2 becomes
    // 0x10, with 0x04 added when either is set: 1 gives 0x0C, 2 gives 0x14, 3 gives 0x1C. The last
    // vertex of each polygon also gets 0x02, which is how the flat list keeps the polygons apart.
    const uint32_t flags[7] = {0, 0x0C, 0x02, 0x14, 0, 0, 0x1C | 0x02};
    // Portal edges are numbered in order across both polygons, with 0x8000 set on the number.
    // Vertices without a portal keep link 0.
    const uint16_t links[7] = {0, 0x8000, 0, 0x8001, 0, 0, 0x8002};
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].flags, flags[i]);
        EXPECT_EQ(v[i].link, links[i]);
        EXPECT_EQ(v[i].plane, 0u);
        EXPECT_EQ(v[i].z, 0.0f);
    }
    // Start and end point of each portal edge, so link 0x8000 + n owns entries 2n and 2n + 1. The
    // third pair runs from (100, 110) back to (100, 100), the closing edge of the second polygon.
    const float points[][2] = {{10, 0}, {10, 10}, {100, 100}, {110, 100}, {100, 110}, {100, 100}};
    ASSERT_EQ(p.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i].x, points[i][0]) << i;
        EXPECT_EQ(p[i].y, points[i][1]) << i;
    }
}

// ---- Sight ----

// A cube of half size 10 around the model's origin, and a second model of the same shape.
uint32_t TestHulls(const wchar_t* model, Array<SightModelHull*>* hulls) {
    // Lower-casing a copy makes \"BOX\" and \"box\" give the same hull. The result is 0 for an
    // unknown name and 1 for a known one; \"empty\" is known yet adds no hull, so a caller must
    // look at the array as well as the result.
    std::wstring name(model);
    for (wchar_t& ch : name) ch = wchar_t(towlower(ch));
    uint32_t flags;
    if (name == L"box" || name == L"box2") flags = 0x8;
    else if (name == L"kind4") flags = 0x4;
    else if (name == L"door") flags = 0x8 | 0x1;
    else if (name == L"empty") return 1;
    else return 0;
    auto* h = new SightModelHull;
    h->flags = flags;
    // A plane is a normal and an offset, and a point is inside while n.p + d <= 0 holds for all
    // six. The first row reads x - 10 <= 0, so the cube spans -10 to 10 on each axis.
    const float planes[6][4] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                                {0, -1, 0, -10}, {0, 0, 1, -10}, {0, 0, -1, -10}};
    for (const auto& pl : planes)
        for (float f : pl) h->planes.Add(f);
    hulls->Add(h);
    return 1;
}

// Places a model at z = 0. The key is the number SightSetState uses to find the occluder again,
// and scale multiplies the hull: 60 turns the half size of 10 into 600.
SightSource At(const wchar_t* model, float x, float y, int32_t key = -1, float scale = 1.0f) {
    return {model, {x, y, 0}, {0, 1, 0}, {0, 0, 1}, scale, key};
}

// 2000 x 2000 units. The size matters to the tree, because how high an occluder is kept depends on
// its share of this area.
const Rect kRect = {-1000, -1000, 1000, 1000};

std::vector<uint8_t> Chunk(const std::vector<SightSource>& sources) {
    Array<uint8_t> out;
    // Four magic bytes and then version 2, both little-endian. The builder appends only its
    // sections, so the header and the end section are added here around them.
    const uint8_t head[8] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
    MsChunkAppend(&out, head, 8);
    SightBuildSections(kRect, sources.data(), uint32_t(sources.size()), &TestHulls, &out);
    // A section starts with a one-byte id and a four-byte length; the end section has id 0xFF and
    // length 0.
    const uint8_t end[5] = {0xFF, 0, 0, 0, 0};
    MsChunkAppend(&out, end, 5);
    return std::vector<uint8_t>(out.begin(), out.end());
}

SightRecord* Load(const std::vector<uint8_t>& b) {
    const uint32_t id[4] = {1, 2, 3, 4};
    return SightLoad(id, kRect, b.data(), uint32_t(b.size()));
}

// Copies the bytes out instead of casting the pointer, since a byte array gives no alignment
// guarantee for a 32-bit read.
uint32_t U32At(const Array<uint8_t>& a, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, a.Data() + at, 4);
    return v;
}

TEST(Sight, QueriesFindTheEntryFractionOfActiveHullsOfTheKinds) {
    SightRecord* s = Load(Chunk({At(L"box", 0, 0), At(L"kind4", 200, 0), At(L"door", 0, 200, 7)}));
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* what;
        float a[3], b[3];
        uint32_t kinds;
        float radius;
        uint32_t blocked;
        float fraction;
    };
    // The fraction is the distance to the hull's near face over the length of the line. Going from
    // x = -50 to 50, the face at -10 is met after 40 of 100 units, 0.4; ending at 0 makes it 40 of
    // 50, 0.8. A radius of 5 moves the face out to -15, giving 35 of 100, 0.35. A start at -12 is
    // already within that widened hull, so the fraction is 0 even though the line leads away. A
    // line wholly inside a hull is not blocked.
    const Case cases[] = {
        {"through", {-50, 0, 0}, {50, 0, 0}, 8, 0, 1, 0.4f},
        {"outside to inside", {-50, 0, 0}, {0, 0, 0}, 8, 0, 1, 0.8f},
        {"wholly inside", {-5, 0, 0}, {5, 0, 0}, 8, 0, 0, 1.0f},
        {"beside", {-50, 30, 0}, {50, 30, 0}, 8, 0, 0, 1.0f},
        {"kind mask 0 acts as 8", {150, 0, 0}, {250, 0, 0}, 0, 0, 0, 1.0f},
        {"kind 4 asked", {150, 0, 0}, {250, 0, 0}, 4, 0, 1, 0.4f},
        {"start within the radius", {-12, 0, 0}, {-50, 0, 0}, 8, 5, 1, 0.0f},
        {"wide walk through", {-50, 0, 0}, {50, 0, 0}, 8, 5, 1, 0.35f},
        {"door closed: state 0", {-50, 200, 0}, {50, 200, 0}, 8, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no query returns, so an unblocked line must really write 1.0 to pass.
        float f = -7;
        EXPECT_EQ(SightQueryLine(s, c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2], c.kinds, &f, c.radius), c.blocked);
        EXPECT_NEAR(f, c.fraction, 1e-4f);
    }
    float f = 0;
    // The door's hull carries flag 0x1 besides its kind, and it blocks in state 1 but not in
    // states 0 or 2. The same line is asked each time, so only the state can change the answer.
    SightSetState(s, 7, 1);
    EXPECT_EQ(SightQueryLine(s, -50, 200, 0, 50, 200, 0, 8, &f, 0), 1u);
    EXPECT_NEAR(f, 0.4f, 1e-4f);
    SightSetState(s, 7, 2);
    EXPECT_EQ(SightQueryLine(s, -50, 200, 0, 50, 200, 0, 8, &f, 0), 0u);
    SightSetState(s, 99, 1); // unknown: nothing changes
    EXPECT_EQ(SightQueryLine(s, -50, 200, 0, 50, 200, 0, 8, &f, 0), 0u);
    SightDestroy(s);
}

TEST(Sight, ACreatedRecordBlocksNothing) {
    const uint32_t id[4] = {};
    SightRecord* s = SightCreate(id, kRect);
    // Neither 0 nor 1, so any write by the query would show. A loaded record with an empty tree
    // behaves differently and sets the fraction to 1.
    float f = 0.25f;
    EXPECT_EQ(SightQueryLine(s, -50, 0, 0, 50, 0, 0, 8, &f, 0), 0u);
    EXPECT_EQ(f, 0.25f); // no node block: left as it was
    SightDestroy(s);
}

TEST(Sight, TheTreeKeepsFiveOccludersPerLeafAndLargeOnesHigh) {
    // No occluder models: the root alone and empty sections.
    SightRecord* s = Load(Chunk({At(L"unknown", 0, 0), At(L"empty", 5, 5)}));
    ASSERT_NE(s, nullptr);
    // A node has a 16-byte head: child offsets at 0 and 4, the number of occluders at 12, and the
    // occluder indices after the head. A lone root without occluders is therefore 16 bytes.
    EXPECT_EQ(s->data->nodes.Count(), 16u);
    EXPECT_EQ(U32At(s->data->nodes, 12), 0u);
    EXPECT_EQ(s->data->occluders.Count(), 0u);
    EXPECT_EQ(s->data->hulls.Count(), 0u);
    SightDestroy(s);

    std::vector<SightSource> five;
    for (int i = 0; i < 5; ++i) five.push_back(At(L"box", -500.0f + 100 * i, -500));
    s = Load(Chunk(five));
    ASSERT_NE(s, nullptr);
    // Child offset 0 means no child. That is unambiguous because the root sits at offset 0 and is
    // nobody's child.
    EXPECT_EQ(U32At(s->data->nodes, 0), 0u);
    EXPECT_EQ(U32At(s->data->nodes, 12), 5u);
    // One model: one hull set (count, one offset, flags, plane count, six planes).
    EXPECT_EQ(s->data->hulls.Count(), 4u + 4u + 8u + 6u * 16u);
    SightDestroy(s);

    // Ends up with seven entries, the five small boxes and the two added below, which is more than
    // one leaf holds.
    std::vector<SightSource> six = five;
    six.push_back(At(L"BOX", 500, 500)); // the name compares without case
    six.push_back(At(L"box2", 0, 0, -1, 60.0f)); // 1200 x 1200: more than a quarter of the map
    s = Load(Chunk(six));
    ASSERT_NE(s, nullptr);
    EXPECT_NE(U32At(s->data->nodes, 0), 0u);
    EXPECT_NE(U32At(s->data->nodes, 4), 0u);
    EXPECT_EQ(U32At(s->data->nodes, 12), 1u); // the large one stays in the root
    EXPECT_EQ(s->data->occluders.Count(), 7u * SightOccluderSize);
    // Seven occluders but two model names, box and box2, so two sets of 112 bytes. A set made for
    // \"BOX\" separately would add a third.
    EXPECT_EQ(s->data->hulls.Count(), 2u * (4u + 4u + 8u + 6u * 16u));
    float f = 0;
    EXPECT_EQ(SightQueryLine(s, 450, 500, 0, 550, 500, 0, 8, &f, 0), 1u);
    EXPECT_NEAR(f, 0.4f, 1e-4f);
    EXPECT_EQ(SightQueryLine(s, -900, 0, 0, 900, 0, 0, 8, &f, 0), 1u);
    // The scaled box reaches from -600 to 600, so a line starting at -900 meets it after 300 of
    // its 1800 units. The small boxes lie near y = -500 and y = 500, off this line.
    EXPECT_NEAR(f, 300.0f / 1800.0f, 1e-4f);
    SightDestroy(s);
}

TEST(Sight, AStraddlingOccluderIsListedTwiceAndTestedOnce) {
    std::vector<SightSource> src;
    for (float x : {-400.0f, -200.0f, 200.0f, 400.0f, 600.0f}) src.push_back(At(L"box", x, -500));
    src.push_back(At(L"box", 0, 300)); // straddles the root's split at x = 0
    SightRecord* s = Load(Chunk(src));
    ASSERT_NE(s, nullptr);
    // Child offsets count bytes from the start of the node block, so they can be added directly to
    // a field's position.
    const uint32_t lower = U32At(s->data->nodes, 0), upper = U32At(s->data->nodes, 4);
    ASSERT_NE(lower, 0u);
    // Two boxes lie left of the split and three right of it. The straddling one is listed on both
    // sides: (2 + 1) + (3 + 1) = 7 entries for six occluders.
    EXPECT_EQ(U32At(s->data->nodes, lower + 12) + U32At(s->data->nodes, upper + 12), 7u);
    float f = 0;
    EXPECT_EQ(SightQueryLine(s, -50, 300, 0, 50, 300, 0, 8, &f, 0), 1u);
    EXPECT_NEAR(f, 0.4f, 1e-4f);
    // Parallel to the split and within the radius of it: both sides are walked.
    EXPECT_EQ(SightQueryLine(s, 0.5f, 250, 0, 0.5f, 350, 0, 8, &f, 2.0f), 1u);
    // The box's face at y = 290 moves out by the radius to 288, which is 38 of the 100 units from
    // y = 250.
    EXPECT_NEAR(f, 0.38f, 1e-3f);
    SightDestroy(s);
}

TEST(Sight, TheLoaderRefusesBrokenReferences) {
    std::vector<SightSource> src;
    // Six boxes are one more than a leaf holds, so the root has children whose offsets the cases
    // can damage.
    for (int i = 0; i < 6; ++i) src.push_back(At(L"box", -500.0f + 100 * i, -500, i));
    const std::vector<uint8_t> good = Chunk(src);
    SightRecord* s = Load(good);
    ASSERT_NE(s, nullptr);
    // Section lengths come from a loaded record instead of being written as constants, so the
    // positions below stay right if the builder lays out a different tree.
    const uint32_t nodeLen = s->data->nodes.Count();
    const uint32_t occLen = s->data->occluders.Count();
    SightDestroy(s);
    // Positions of the section bodies in the chunk: 8 bytes of chunk header, then a 5-byte section
    // header before each of nodes, occluders and hulls. The length of a section is the four bytes
    // just before its body.
    const uint32_t nodes = 8 + 5, occs = nodes + nodeLen + 5, hulls = occs + occLen + 5;
    auto U32At2 = [](const std::vector<uint8_t>& b, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // Takes the chunk by value, so good stays intact and calls can be nested to damage two places.
    auto Put = [](std::vector<uint8_t> b, uint32_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Most cases break one link of the chain from node to occluder to hull set to hull. Six
    // occluders allow indices 0 to 5, so 6 is the first bad one; a child equal to nodeLen is the
    // first offset past the block. The second nested Put makes the node at 16 its own child, which
    // a walk down the tree would never leave. The plane count of 7 claims one plane more than the
    // six stored.
    const Case cases[] = {
        {"version", Put(good, 4, 3)},
        {"magic", Put(good, 0, 0x53474855)},
        {"no end section", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"two parents of one node", Put(good, nodes + 0, U32At2(good, nodes + 4))},
        {"child before its parent", Put(Put(good, nodes + 0, 16), nodes + 16 + 0, 16)},
        {"child past the block", Put(good, nodes + 4, nodeLen)},
        {"occluder index", Put(good, nodes + 16 + 16, 6)},
        {"node count past the block", Put(good, nodes + 12, 1000)},
        {"hull set offset", Put(good, occs, 1u << 20)},
        {"hull count", Put(good, hulls, 1000)},
        {"hull offset", Put(good, hulls + 4, 0xFFFFFFF0u)},
        {"plane count", Put(good, hulls + 12, 7)},
        {"occluder length", Put(good, occs - 4, occLen - 4)},
    };
    HvLogLines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.bytes), nullptr);
    }
}

TEST(Sight, MutatedChunksAreRefusedOrQueriedSafely) {
    std::vector<SightSource> src;
    // Every third source, i = 0, 3 and 6, is a door, so states matter to the queries, and nine
    // sources are enough to split the tree.
    for (int i = 0; i < 9; ++i) src.push_back(At(i % 3 ? L"box" : L"door", -600.0f + 130 * i, 40.0f * i, i));
    const std::vector<uint8_t> good = Chunk(src);
    HvLogLines log;
    HvFuzz fuzz(0x51647);
    for (uint32_t i = 0; i < fuzz.Iterations(1500); ++i) {
        std::vector<uint8_t> b = fuzz.Mutate(good);
        // Puts the mutation into the failure message, so a failing round can be told from the
        // others.
        SCOPED_TRACE(fuzz.Describe(i));
        if (b.empty()) continue;
        SightRecord* s = Load(b);
        // Refusal is an accepted result; a record that does load must survive the calls below.
        if (!s) continue;
        float f;
        // The results are ignored because a mutated chunk has no known answer. The point is to
        // walk the tree with both kinds, 0xC = 4 | 8, and then with a radius.
        SightQueryLine(s, -900, -900, 0, 900, 900, 0, 0xC, &f, 0);
        SightQueryLine(s, -900, 300, 0, 900, 0, 0, 8, &f, 3.0f);
        SightSetState(s, 2, 1);
        SightDestroy(s);
    }
}

// ---- In a map expansion ----

class SightCollisionMapTest : public testing::Test {
protected:
    // Installed and removed around each test, so no recorder outlives the test that needed it.
    void SetUp() override { MapRecorder::Install(); }
    void TearDown() override { MapRecorder::Remove(); }
};

TEST_F(SightCollisionMapTest, TheExpansionParsesCollisionAndBuildsTheSightChunk) {
    struct Case {
        const char* what;
        const char* collision; // hex of the Collision chunk
        const char* sight;     // hex of the Sight chunk
        uint32_t ok;
        const wchar_t* line;
    };
    // The good collision hex is the nine-byte header for one polygon of three vertices, the count
    // 03, and three nine-byte vertices. The sight hex is magic, version and a lone ff as its end.
    // A malformed collision chunk only costs the polygons, while a bad sight chunk fails the whole
    // expansion.
    const Case cases[] = {
        {"good polygons", "5085 9afa 00 0100 0300 03 0000000000000000 00 0a00000000000000 01 0a0000000a000000 00",
         "5448 4753 0200 0000 ff", 1, nullptr},
        {"malformed polygons: carried on without them", "00", "5448 4753 0200 0000 ff", 1,
         L"Collision chunk is malformed"},
        {"sight version 3", "00", "5448 4753 0300 0000 ff", 0, L"corrupt chunk 'Sight Stripped Data'"},
        {"sight without its end", "00", "5448 4753 0200 0000", 0, L"corrupt chunk 'Sight Stripped Data'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string desc = MapSampleDesc("stripped");
        // Must match the sample text exactly: if it is not found, replace gets npos as its
        // position and throws std::out_of_range.
        const std::string coll = "raw 14 stripped\n  hex 00\n";
        desc.replace(desc.find(coll), coll.size(), std::string("raw 14 stripped\n  hex ") + c.collision + "\n");
        const std::string sightAt = "raw 17 stripped\n";
        const size_t at = desc.find(sightAt);
        // Replaces two whole lines, the heading and the hex line under it. The search starts just
        // past the heading's newline, so it finds the end of the hex line whatever that line
        // holds.
        desc.replace(at, desc.find('\n', at + sightAt.size()) + 1 - at,
                     std::string("raw 17 stripped\n  hex ") + c.sight + "\n");
        const MapBytes stripped = MapFromDesc(desc);
        // Created anew for each case: the last two expect the same message, and each must count it
        // exactly once.
        HvLogLines log;
        Array<uint8_t> out;
        MsProgress progress(nullptr, nullptr);
        EXPECT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                           &progress, &out),
                  c.ok);
        if (c.line) {
            EXPECT_EQ(HvLogLines::Count(c.line), 1u);
        } else {
            EXPECT_EQ(HvLogLines::Count(L"Collision chunk is malformed"), 0u);
        }
        // A failed expansion leaves no map to load.
        if (!c.ok) continue;
        const MapBytes bloated(out.Data(), out.Data() + out.Count());
        MapRecord* r = MapLoadFromMemory(MapFormClient, L"m", 0, uint32_t(bloated.size()), bloated.data(), &progress);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->collision, nullptr);
        EXPECT_EQ(static_cast<CollisionData*>(r->collision)->polygons.Count(), 0u); // never parsed on load
        ASSERT_NE(r->sight, nullptr);
        float f = 0;
        EXPECT_EQ(SightQueryLine(static_cast<SightRecord*>(r->sight), -100, 0, 0, 100, 0, 0, 8, &f, 0), 0u);
        // The fraction went from 0 to 1, so the query found a root node to walk, unlike a record
        // from SightCreate, which leaves the value alone.
        EXPECT_EQ(f, 1.0f);
        MapDestroy(r);
    }
}

} // namespace

} // namespace map_sight_collision_test

#include "Engine/Map/PathData.h"

namespace map_sight_collision_test {

namespace {

TEST(PathData, SeedsAreRoundedAndCutToMultiplesOfFour) {
    // Rounding comes first and then a cut toward zero: 1001.6 becomes 1002 and then 1000, while
    // -999.4 becomes -999 and then -996, not -1000. 131070 is still in range and ends as 131068.
    const PropPoint2 points[] = {{1001.6f, -999.4f}, {-2.5f, 3.9f}, {131070.0f, -131070.0f}};
    Array<PathBuildSeed> seeds;
    ASSERT_EQ(PathDataConvertSeeds(points, 3, &seeds), 1u);
    ASSERT_EQ(seeds.Count(), 3u);
    EXPECT_EQ(seeds[0].x, 1000.0);
    EXPECT_EQ(seeds[0].y, -996.0);
    EXPECT_EQ(seeds[2].x, 131068.0);
    EXPECT_EQ(seeds[2].y, -131068.0);
    EXPECT_EQ(seeds[0].plane, 0);
    // One unit beyond the accepted 131070 is refused, on either axis and with either sign. A
    // refused seed is reported once and nothing is added to the output.
    for (PropPoint2 bad : {PropPoint2{131071.0f, 0}, PropPoint2{0, -131071.0f}, PropPoint2{0, 1e30f}}) {
        HvLogLines log;
        Array<PathBuildSeed> none;
        EXPECT_EQ(PathDataConvertSeeds(&bad, 1, &none), 0u);
        EXPECT_EQ(none.Count(), 0u);
        EXPECT_EQ(HvLogLines::Count(L"lies outside the map's range"), 1u);
    }
}

TEST(PathData, VerticesBecomeSegmentsPortalsAndSeeds) {
    // The fields are x, y, z, plane, flags, link and other plane. Flag 0x02 ends an outline
    // without an edge back to its start, which is why three vertices give two segments.
    const PropPathVertex v[] = {
        // A prop outline of three vertices: two segments.
        {0, 0, 0, 1, 0, 0, 0},
        {10, 0, 0, 1, 0, 0, 0},
        {10, 10, 0, 1, 0x02, 0, 0},
        // A portal drawn from its lower end (side 0x08 -> 2), then from its upper end (-> 1).
        {0, 0, 0, 2, 0x0C, 5, 1},
        {0, 10, 0, 2, 0x0C, 6, 1},
        {0, 0, 0, 2, 0x02, 0, 0},
        // A seed, and two vertices at one point.
        {3, 4, 0, 2, 0x01, 0, 0},
        {7, 7, 0, 2, 0, 0, 0},
        {7, 7, 0, 2, 0x02, 0, 0},
    };
    Array<PathBuildSegment> segs;
    Array<PathBuildPortalDef> portals;
    Array<PathBuildSeed> seeds;
    HvLogLines log;
    PathDataConvertVertices(v, 9, &segs, &portals, &seeds);
    // Two from the outline and two from the portals. The seed and the pair at (7, 7) add none.
    ASSERT_EQ(segs.Count(), 4u);
    EXPECT_EQ(segs[0].upperX, 10.0); // same y: the larger x is the upper end
    // The deltas run from the upper end to the lower one, here 0 - 10.
    EXPECT_EQ(segs[0].dx, -10.0);
    EXPECT_EQ(segs[1].upperY, 10.0);
    EXPECT_EQ(segs[1].dy, -10.0);
    EXPECT_EQ(segs[1].portal, PathNoPortal);
    ASSERT_EQ(portals.Count(), 2u);
    EXPECT_EQ(segs[2].portal, 0u); // the plane's portal base starts at its first vertex
    EXPECT_EQ(segs[3].portal, 1u);
    // The same input side, 0x08, gives 2 when the edge starts at its lower end and 1 when it
    // starts at the upper. Segments are stored from the upper end, so the side has to be swapped
    // whenever the drawing direction is turned round.
    EXPECT_EQ(portals[0].sideFlags, 2u);
    EXPECT_EQ(portals[1].sideFlags, 1u);
    EXPECT_EQ(portals[0].pairId, 5);
    EXPECT_EQ(portals[0].otherPlane, 1);
    EXPECT_EQ(portals[0].plane, 2);
    // A vertex with flag 0x01 yields a seed in its own plane and takes no part in an outline.
    ASSERT_EQ(seeds.Count(), 1u);
    EXPECT_EQ(seeds[0].plane, 2);
    EXPECT_EQ(HvLogLines::Count(L"Degenerate pathing segment at (7, 7)"), 1u);
}

} // namespace

} // namespace map_sight_collision_test
