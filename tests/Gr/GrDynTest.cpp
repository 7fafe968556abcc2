// Dynamic vertex sets: locking, bounds limits, groups and the back end's four callbacks.
#include "Engine/Gr/GrDyn.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "GrTestSupport.h"

#include <cstring>
#include <limits>

namespace {

// The second argument, 3, comes back as the only table entry, and slotCount is one more than it,
// 4.
TEST(GrDyn, GroupsOfASingleSlotSet) {
    HGrDynaset h = GrDynasetCreate(0x105, 3);
    GrDynObject* o = GrDynasetFromHandle(h);
    EXPECT_EQ(o->groupCount, 1u);
    EXPECT_EQ(o->slotCount, 4u);
    const uint32_t *blend, *table;
    GrDynObjectGetGroups(o, &blend, &table);
    EXPECT_EQ(blend[0], 1u);
    EXPECT_EQ(table[0], 3u);
    GrDynasetClose(h);
}

// Coordinates are kept up to a magnitude of 1e6 inclusive: -1e6 passes, -1000001 does not. A
// rejected bound shows as a radius of zero.
TEST(GrDyn, BoundsLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vector3 mn, mx;
        bool kept;
    } cases[] = {
        {{-1e6f, 0, 0}, {1e6f, 1, 1}, true},
        {{-1000001.0f, 0, 0}, {1, 1, 1}, false},
        {{nan, 0, 0}, {1, 1, 1}, false},
        {{0, 0, 0}, {1, nan, 1}, false}, // a non-finite maximum empties the bound as well
        {{0, 0, 0}, {1, 1, std::numeric_limits<float>::infinity()}, false},
    };
    HGrDynaset h = GrDynasetCreate(0x001, 0);
    GrDynObject* o = GrDynasetFromHandle(h);
    for (const auto& c : cases) {
        // One set serves each case, so the radius left by the first, kept case must be cleared by
        // the rejected ones after it.
        GrDynasetLockVertices(h, 1);
        GrDynasetUnlockVertices(h, c.mn, c.mx);
        // A NaN radius compares unequal to zero, so a NaN that reached the bound would fail the
        // rejected cases too.
        EXPECT_EQ(o->bound.radius != 0.0f, c.kept) << c.mn.x << " " << c.mx.y;
    }
    GrDynasetClose(h);
}

class GrDynDeviceTest : public GrDeviceTest {
protected:
    // The transform state goes first, while the base fixture's set-up is still in place.
    void TearDown() override {
        GrTransShutdown();
        GrDeviceTest::TearDown();
    }
};

TEST_F(GrDynDeviceTest, CallbacksOutputTheCurrentContents) {
    HGrDynaset h = GrDynasetCreate(0x101, 0); // position and one set: 20 bytes
    GrDynObject* o = GrDynasetFromHandle(h);
    uint32_t id = o->Id();
    const GrDdiCallbacks& t = GrDdiCallbackTable();

    // Two vertices of 20 bytes are ten floats. The pointer is read again after the unlock, for the
    // comparison with the output.
    auto* v = static_cast<float*>(GrDynasetLockVertices(h, 2));
    for (int i = 0; i < 10; ++i) v[i] = static_cast<float>(i);
    uint16_t* idx = GrDynasetLockIndices(h, 3); // indices may open while the vertices are open
    idx[0] = 0;
    idx[1] = 1;
    idx[2] = 1;
    GrDynasetUnlockIndices(h);
    // The maximum is the second vertex's position: with five floats a vertex, it starts at v[5].
    GrDynasetUnlockVertices(h, {0, 0, 0}, {5, 6, 7});

    EXPECT_EQ(t.DdiDynasetGetFvf(id), 0x101u);
    EXPECT_EQ(t.DdiDynasetGetVertexCount(id), 2u);
    EXPECT_EQ(t.DdiDynasetGetIndexCount(id), 3u);
    float out[10] = {};
    uint16_t outIdx[3] = {};
    // Starts nonzero so that the later check for 0 proves the callback wrote it.
    uint32_t transformed = 7;
    uint32_t snapshotId, count;
    const float (*planes)[4];
    const float (*occ)[4];
    float depth;
    GrTransSnapshotGetInfo(GrTransGetSnapshot(), &snapshotId, &planes, &depth, &count, &occ);
    t.DdiDynasetOutput(2, out, 0x101, 3, outIdx, id, snapshotId, nullptr, &transformed, 0);
    EXPECT_EQ(std::memcmp(out, v, sizeof out), 0);
    EXPECT_EQ(outIdx[2], 1u);
    EXPECT_EQ(transformed, 0u);

    GrDynasetSetIndices(h, 0, nullptr);
    EXPECT_EQ(t.DdiDynasetGetIndexCount(id), 0u);
    // Locking zero vertices and unlocking again empties the vertex side, as a null index list did
    // for the indices.
    GrDynasetLockVertices(h, 0);
    GrDynasetUnlockVertices(h, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(t.DdiDynasetGetVertexCount(id), 0u);
    GrDynasetClose(h);
}

HV_CHILD_CASE(GrDynLockTwice) {
    HGrDynaset h = GrDynasetCreate(0x001, 0);
    GrDynasetLockVertices(h, 1);
    GrDynasetLockVertices(h, 1);
}
HV_CHILD_CASE(GrDynUnlockClosed) {
    GrDynasetUnlockIndices(GrDynasetCreate(0x001, 0));
}
// The set has two vertices and three are requested. The buffer holds three positions of three
// floats, so its size is not the mismatch.
HV_CHILD_CASE(GrDynOutputMismatch) {
    HGrDynaset h = GrDynasetCreate(0x001, 0);
    GrDynasetLockVertices(h, 2);
    uint32_t flag;
    float out[9];
    GrDynasetFromHandle(h)->OutputVertices(3, out, 0x001, 0, nullptr, nullptr, nullptr, &flag, 0);
}

TEST(GrDyn, MisuseEndsTheProcess) {
    // Names are matched as strings, so renaming a child case means changing it here too.
    HvExpectAsserts({{"GrDynLockTwice", "GrDyn", 130},
                     {"GrDynUnlockClosed", "GrDyn", 120},
                     {"GrDynOutputMismatch", "GrDyn", 200}});
}

} // namespace
