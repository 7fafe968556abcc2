// Occluder quads: the chunk reader, the two-pivot tree and the gathering within 20000 units.
#include "Base/rtl/LeBytes.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Services/MsChunk.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_occluders_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, so 0x01020304 goes out as 04 03 02 01 whatever the host's byte order.
void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
// Copies the float's bits instead of converting its value, so 100.0f is stored as the four bytes
// of its bit pattern.
void PutF(Bytes* b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// One record to write. x and y give the corner with the lowest coordinates, and count says how
// many vertices follow, so a count other than 4 makes a well-formed record that is no quad.
struct Quad {
    uint8_t count;
    uint32_t value;
    float x, y;
};

// A chunk with the records (one-byte section tags).
Bytes Chunk(const std::vector<Quad>& quads) {
    Bytes body;
    body.push_back(uint8_t(quads.size()));
    body.push_back(uint8_t(quads.size() >> 8));
    for (const Quad& q : quads) {
        body.push_back(q.count);
        Put32(&body, q.value);
        // Bit 0 of k moves x and bit 1 moves y: (0,0), (10,0), (0,10), (10,10). Four vertices
        // therefore have their centroid at x + 5, y + 5.
        for (uint32_t k = 0; k < q.count; ++k) {
            PutF(&body, q.x + float(k & 1) * 10.0f);
            PutF(&body, q.y + float(k >> 1) * 10.0f);
            PutF(&body, -50.0f);
        }
    }
    // Offsets the damage cases rely on: magic at 0, version at 4, section tag at 8, record count
    // at 9 and 10, the first record's vertex count at 11, and the end tag last.
    Bytes b;
    Put32(&b, OccludersMagic);
    Put32(&b, OccludersVersion);
    b.push_back(0);
    b.insert(b.end(), body.begin(), body.end());
    b.push_back(255);
    return b;
}

OccluderSet* Load(const Bytes& b) {
    return OccludersLoad(uint32_t(b.size()), b.data(), nullptr);
}

// Adds a 2 x 2 quad at z 0 whose centroid is exactly (x, y, 0), so distances in the tests can be
// read off the arguments.
void AddAt(OccluderSet* set, float x, float y, uint32_t value) {
    const Vector3 v[4] = {{x - 1, y - 1, 0}, {x + 1, y - 1, 0}, {x + 1, y + 1, 0}, {x - 1, y + 1, 0}};
    OccludersAdd(set, value, 4, v);
}

TEST(OccludersTest, TheChunkLoadsAndSkipsWhatIsNotAQuad) {
    {
        HvLogLines log;
        // The middle record is complete but has three vertices. The loader has to step over all 36
        // bytes of them, or the third record would not come out with value 9.
        OccluderSet* set = Load(Chunk({{4, 7, 100, 200}, {3, 8, 0, 0}, {4, 9, -100, 0}}));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->occluders.Count(), 2u);
        EXPECT_EQ(set->occluders[0]->value, 7u);
        EXPECT_EQ(set->occluders[1]->value, 9u);
        EXPECT_FLOAT_EQ(set->occluders[0]->centroid.x, 105.0f);
        EXPECT_FLOAT_EQ(set->occluders[0]->centroid.y, 205.0f);
        EXPECT_FLOAT_EQ(set->occluders[0]->centroid.z, -50.0f);
        // Loading only marks the tree as out of date; it is built later.
        EXPECT_EQ(set->rebuild, 1u);
        EXPECT_EQ(HvLogLines::Count(L"Occluder 1 skipped: 3 vertices"), 1u);
        OccludersDestroy(set);
    }
}

TEST(OccludersTest, MalformedChunksAreRefused) {
    const Bytes good = Chunk({{4, 1, 0, 0}, {4, 2, 50, 50}});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes b = good;
    b[0] ^= 1;
    cases.push_back({"magic", b});
    b = good;
    b[4] = 2;
    cases.push_back({"version", b});
    b = good;
    b.back() = 254;
    cases.push_back({"another end tag", b});
    b = good;
    b[8] = 1;
    cases.push_back({"another first tag", b});
    b = good;
    b[9] = 3; // three records where two stand
    cases.push_back({"more records than bytes", b});
    b = good;
    b[11] = 5; // a vertex count beyond the data
    cases.push_back({"vertices beyond the data", b});
    // Every proper prefix, from no bytes at all up to the chunk without its end tag.
    for (size_t n = 0; n < good.size(); ++n) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + n)});
    for (const Case& c : cases) {
        HvLogLines log;
        OccluderSet* set = Load(c.bytes);
        EXPECT_EQ(set, nullptr) << c.what << " " << c.bytes.size();
        OccludersDestroy(set);
    }
}

TEST(OccludersTest, ThreeInsertsFillBothPivotsAndGoToTheNearerSide) {
    struct Case {
        float x;
        bool right;
    } cases[] = {{90, true}, {10, false}, {50, true}}; // A at 0, B at 100; a tie goes right
    for (const Case& c : cases) {
        OccluderSet* set = OccludersCreate();
        AddAt(set, 0, 0, 1);
        AddAt(set, 100, 0, 2);
        AddAt(set, c.x, 0, 3);
        // The tree takes the occluders in the order they were added: the first two become the
        // root's pivots, the third opens a child.
        OccludersRebuildTree(set);
        EXPECT_EQ(set->rebuild, 0u);
        EXPECT_EQ(set->root.a->value, 1u);
        EXPECT_EQ(set->root.b->value, 2u);
        const OccluderNode* child = c.right ? set->root.right : set->root.left;
        ASSERT_NE(child, nullptr) << c.x;
        EXPECT_EQ(c.right ? set->root.left : set->root.right, nullptr);
        EXPECT_EQ(child->a->value, 3u);
        // A side's radius is the distance from its pivot to what lies under it: x = 90 is 10 from
        // B, x = 10 is 10 from A, and the tie at 50 gives 50.
        const float radius = c.right ? set->root.radiusB : set->root.radiusA;
        EXPECT_NEAR(radius, c.right ? 100.0f - c.x : c.x, 0.5f);
        OccludersDestroy(set);
    }
}

TEST(OccludersTest, GatheringReachesExactly20000) {
    OccluderSet* set = OccludersCreate();
    Array<Vector3> vertices;
    // Starts non-zero to show that gathering from an empty set writes the count.
    uint32_t count = 7;
    OccludersGather(set, Vector3{0, 0, 0}, &vertices, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(vertices.Count(), 0u);
    // The limit is inclusive and measured to the centroid: this one lies at exactly 20000, the
    // next one unit beyond.
    AddAt(set, 20000.0f, 0.0f, 1);
    AddAt(set, 0.0f, -20001.0f, 2);
    for (int i = 0; i < 40; ++i) AddAt(set, float(i * 997 % 50000) - 25000.0f, float(i * 331 % 50000) - 25000.0f, 10 + i);
    // No rebuild is asked for here, so gathering itself must take in the occluders added since the
    // last call.
    OccludersGather(set, Vector3{0, 0, 0}, &vertices, &count);
    EXPECT_EQ(vertices.Count(), 4u * count);
    // The gathered set is the brute-force one.
    uint32_t expected = 0;
    bool first = false, second = false;
    for (uint32_t i = 0; i < set->occluders.Count(); ++i) {
        const Vector3& c = set->occluders[i]->centroid;
        if (c.x * c.x + c.y * c.y + c.z * c.z <= 20000.0f * 20000.0f) ++expected;
    }
    for (uint32_t i = 0; i < vertices.Count(); i += 4) {
        // The first corner of the quad at (20000, 0); the check below looks for the same corner of
        // the one at (0, -20001).
        if (vertices[i].x == 19999.0f && vertices[i].y == -1.0f) first = true;
        if (vertices[i].y == -20002.0f) second = true;
    }
    EXPECT_EQ(count, expected);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // The display flag without display models adds nothing.
    set->display = 1;
    Array<HGrModel> list;
    OccludersAddDisplayModels(set, &list);
    EXPECT_EQ(list.Count(), 0u);
    OccludersDestroy(set);
}

} // namespace

} // namespace map_occluders_test
