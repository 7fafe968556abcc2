// Transform combiner: slot homes, the emitted instruction sections, averaging, a corrupted
// instruction recovered by a rebuild, and the part bounds.
#include "Engine/Gr/GrCombiner.h"

#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "GrTestSupport.h"

#include <vector>

namespace {

// Takes combiners through their cycle: GrCombinerBuild lays out matrices and an instruction list
// for the parts, the tests write slot matrices through GrCombinerSlot, and GrCombinerUpdate
// combines them and refreshes each part's bound. The parts wrap either a small geoset with one
// vertex per group or a dynamic object. The tests read the combiner's arrays directly, and one
// damages the instruction list to make the update rebuild it.
constexpr uint32_t E = GrCombinerEnd;

struct V3 {
    float x, y, z;
    uint32_t group;
};

// A set with one vertex per group at (group, 0, 0) and the given blends and table.
GrGeoset* GroupSet(std::vector<uint32_t> blend, std::vector<uint32_t> table) {
    // blend[g] is the number of table entries group g takes, and the table lists the slots group
    // after group: blend {2} with table {0, 1} is one group fed by slots 0 and 1.
    std::vector<V3> v;
    for (uint32_t g = 0; g < blend.size(); ++g) v.push_back({static_cast<float>(g), 0, 0, g});
    uint32_t groups = static_cast<uint32_t>(blend.size());
    return GrGeosetNew(groups, groups > 1 ? 0x003 : 0x001, v.data(), 0, nullptr, groups, blend.data(),
                       static_cast<uint32_t>(table.size()), table.data(), 0);
}

std::vector<uint32_t> Instructions(const GrCombiner& c) {
    return std::vector<uint32_t>(c.instructions.begin(), c.instructions.end());
}

// The offsets go in the fourth column, so a combined matrix shows its translation in m[0..2][3].
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

TEST(GrCombiner, SlotHomesAndSections) {
    // E closes a section. In {E, E, E, 0, 1, E} three sections are empty and the last holds a copy
    // into matrix 0 from matrix 1, where shared slot 0 lives. In {E, E, 0, 0, 1, E, E} the third
    // section averages matrices 0 and 1 into matrix 0. With table {2}, slot 2 takes the group's
    // matrix 0 and unused slots 1 and 0 get matrices 1 and 2.
    const struct {
        const char* name;
        std::vector<uint32_t> blend, table;
        std::vector<uint32_t> instructions;
        std::vector<uint32_t> slotMatrix;
    } cases[] = {
        {"one group, one slot", {1}, {0}, {E, E, E, E}, {0}},
        {"two groups share slot 0", {1, 1}, {0, 0}, {E, E, E, 0, 1, E}, {1}},
        {"one group of blend 2", {2}, {0, 1}, {E, E, 0, 0, 1, E, E}, {0, 1}},
        {"unused slots get matrices", {1}, {2}, {E, E, E, E}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        GrGeoset* g = GroupSet(c.blend, c.table);
        ASSERT_NE(g, nullptr) << c.name;
        GrCombinerPart part{g, nullptr, {}};
        GrCombiner comb;
        GrCombinerBuild(&comb, 1, &part);
        EXPECT_EQ(Instructions(comb), c.instructions) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(comb.slotMatrix.begin(), comb.slotMatrix.end()), c.slotMatrix) << c.name;
        EXPECT_EQ(comb.changed, 1u);
        GrGeosetRelease(g);
    }
}

TEST(GrCombiner, BlendedGroupAveragesItsSlots) {
    GrGeoset* g = GroupSet({2}, {0, 1});
    GrCombinerPart part{g, nullptr, {}};
    GrCombiner comb;
    GrCombinerBuild(&comb, 1, &part);
    *GrCombinerSlot(&comb, 0) = Translation(2, 0, 0);
    *GrCombinerSlot(&comb, 1) = Translation(4, 2, 0);
    GrCombinerUpdate(&comb, 1, &part, 0x1234);
    EXPECT_EQ(comb.changed, 0u);
    // The average is written in place, so the 2 stored in slot 0 is gone: (2 + 4) / 2 = 3.
    EXPECT_FLOAT_EQ(GrCombinerSlot(&comb, 0)->m[0][3], 3.0f); // slot 0 lives in the group's matrix
    EXPECT_FLOAT_EQ(comb.matrices[0].m[1][3], 1.0f);
    EXPECT_FLOAT_EQ(comb.matrices[0].m[0][0], 1.0f);
    // The one group's sphere moved by the averaged translation: centre (0, 0, 0) + (3, 1, 0).
    EXPECT_FLOAT_EQ(part.bound.center.x, 3.0f);
    EXPECT_FLOAT_EQ(part.bound.center.y, 1.0f);

    Array<GrMatrix> saved;
    GrCombinerSaveSlots(&comb, &saved);
    ASSERT_EQ(saved.Count(), 2u);
    GrCombinerRestoreSlots(&comb, 2, saved.Data());
    // Restored slots must raise the flag that the update cleared, or the next update would refresh
    // nothing but the bounds.
    EXPECT_EQ(comb.changed, 1u);
    GrGeosetRelease(g);
}

TEST(GrCombiner, CorruptInstructionIsLoggedAndRebuilt) {
    GrGeoset* g = GroupSet({1, 1}, {0, 0});
    GrCombinerPart part{g, nullptr, {}};
    GrCombiner comb;
    GrCombinerBuild(&comb, 1, &part);
    // Words 0 to 2 close empty sections, word 3 is the destination and word 4 the source; this
    // two-group set has no matrix 99.
    comb.instructions[4] = 99; // the copy record's source
    {
        GrLogCapture log;
        GrCombinerUpdate(&comb, 1, &part, 0xABC);
        // The first line gives the start of the bad record, 3, not the damaged word; the second
        // dumps the list in hex, where 99 is 63.
        ASSERT_EQ(GrLogCapture::Lines().size(), 2u);
        EXPECT_NE(GrLogCapture::Lines()[0].find(L"Invalid combine instruction at 3 of 6 for model 0xabc"),
                  std::wstring::npos);
        EXPECT_NE(GrLogCapture::Lines()[1].find(L"GrCombiner: All instructions: ffffffff ffffffff ffffffff 00000000 00000063 ffffffff"),
                  std::wstring::npos);
    }
    EXPECT_EQ(Instructions(comb), (std::vector<uint32_t>{E, E, E, 0, 1, E}));
    *GrCombinerSlot(&comb, 0) = Translation(5, 0, 0);
    GrCombinerUpdate(&comb, 1, &part, 0xABC);
    EXPECT_FLOAT_EQ(comb.matrices[0].m[0][3], 5.0f);
    GrGeosetRelease(g);
}

TEST(GrCombiner, DynamicPartBoundsFollowTheObject) {
    HGrDynaset h = GrDynasetCreate(0x001, 0);
    GrDynObject* d = GrDynasetFromHandle(h);
    GrDynasetLockVertices(h, 0);
    // The unlock hands over the new box: its centre is (1, 1, 1), which the slot moves to x = 11.
    GrDynasetUnlockVertices(h, {0, 0, 0}, {2, 2, 2});
    GrCombinerPart part{nullptr, d, {}};
    GrCombiner comb;
    GrCombinerBuild(&comb, 1, &part);
    *GrCombinerSlot(&comb, 0) = Translation(10, 0, 0);
    GrCombinerUpdate(&comb, 1, &part, 0);
    EXPECT_FLOAT_EQ(part.bound.center.x, 11.0f); // rigid: the box moved by the translation
    GrDynasetLockVertices(h, 0);
    GrDynasetUnlockVertices(h, {0, 0, 0}, {4, 4, 4});
    GrCombinerUpdate(&comb, 1, &part, 0); // unchanged slots: only the bounds are refreshed
    EXPECT_FLOAT_EQ(part.bound.center.x, 12.0f);
    GrDynasetClose(h);
}

} // namespace
