// Effects, markers, auras, glows, streaks, costumes (strides that do not overlap), the
// composite atlas and the agent pairs.
#include "Const/ConstEffect.h"
#include "Const/ConstGenerated.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Reads the constant tables through their accessors and compares the results with literals pinned
// here or with the generated arrays. The Find calls for effects and costumes are expected to
// return null or 0 for ids they do not know, while the Get calls tried with a bad index must
// assert. Those bad calls are therefore written as named child cases near the end, and the last
// test starts each one in a child process by its name. The costume and composite tests also
// recompute the table layout, so a changed stride shows up even when the values look plausible.
TEST(ConstEffect, RowsAndOutsideIds) {
    for (uint32_t e = 0; e < kConstEffectCount; ++e) {
        ASSERT_EQ(ConstEffectGet(e)->id, e);
        // 1677721600 is 0x64000000: 100 in the top byte and zeros below. The aura test checks the
        // same top byte but leaves the lower bits open.
        ASSERT_EQ(ConstEffectGet(e)->word3, 1677721600u);
    }
    EXPECT_EQ(ConstEffectFind(2076), ConstEffectGet(2076));
    ConstTestLog log;
    // The none id and 5000 both give null, but only 5000 has to leave a message. The log object
    // must exist before these calls for Holds to see it.
    EXPECT_EQ(ConstEffectFind(kConstEffectNone), nullptr);
    EXPECT_EQ(ConstEffectFind(5000), nullptr);
    EXPECT_TRUE(log.Holds(L"effect id 5000 is out of range"));
    EXPECT_FALSE(log.Holds(L"effect id 2077"));
}

TEST(ConstEffect, MarkersAurasAndGlows) {
    // Rows 0 and 5 are identical, and so are rows 3 and 4, so the file ids alone cannot reveal a
    // swap between them; the index check does that.
    const uint32_t bangs[8][3] = {{22568, 330414, 330418},  {266103, 330415, 330419}, {266104, 330416, 330420},
                                  {275832, 330417, 330421}, {275832, 330417, 330421}, {22568, 330414, 330418},
                                  {333482, 333484, 333486}, {333483, 333485, 333487}};
    for (uint32_t i = 0; i < kConstNpcBangCount; ++i) {
        const ConstNpcBangRow* r = ConstNpcBangGet(i);
        EXPECT_EQ(r->index, i);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(r->files[k], bangs[i][k]) << i;
    }
    const uint32_t auras[] = {281627, 39112, 8365, 39628};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ConstAuraGet(i)->file, auras[i]);
    // Every aura has its index and top byte checked, but file ids are pinned for the first four
    // rows only.
    for (uint32_t i = 0; i < kConstAuraCount; ++i) {
        EXPECT_EQ(ConstAuraGet(i)->index, i);
        EXPECT_EQ(ConstAuraGet(i)->word2 >> 24, 100u);
    }
    // The expected colours use 24 bits, so the comparison also requires a zero top byte in each
    // glow colour.
    const uint32_t glows[] = {0x005E94, 0x409400, 0xC00000, 0x008000, 0x800080, 0x0000C0,
                              0xE987A7, 0xC8C800, 0x848EB5, 0x8CF7F7, 0x606000};
    for (uint32_t i = 0; i < kConstGlowCount; ++i) {
        EXPECT_EQ(ConstGlowGet(i)->index, i);
        EXPECT_EQ(ConstGlowGet(i)->color, glows[i]) << i;
    }
}

TEST(ConstEffect, Streaks) {
    struct Row { float width; uint32_t texture, color; };
    // Holds the rows from table row 1 onwards, hence rows[i - 1] below: table row 5 is compared
    // with rows[4], texture 9192 and colour 0xC01E0A23. Row 0 is the empty streak and is checked
    // separately.
    const Row rows[] = {{0.1f, 0, 0x20649C00},   {0.1f, 0, 0x40649C00},    {0.3f, 0, 0x80F60013},
                        {0.3f, 0, 0x800A3206},   {0.2f, 9192, 0xC01E0A23}, {0.2f, 9192, 0xC0000000},
                        {0.2f, 85014, 0xC0F9045B}, {0.2f, 85014, 0xC0006227}, {1.5f, 9192, 0xC8888888},
                        {0.5f, 0, 0x647D142E},   {1.0f, 9192, 0x807878FE}};
    const ConstStreakRow* empty = ConstStreakGet(0);
    EXPECT_EQ(empty->flags, 0u);
    EXPECT_EQ(empty->width, 0.0f);
    EXPECT_EQ(empty->texture, 0u);
    EXPECT_EQ(empty->color, 0u);
    for (uint32_t i = 1; i < kConstStreakCount; ++i) {
        const ConstStreakRow* r = ConstStreakGet(i);
        EXPECT_EQ(r->flags, 0x80u) << i;
        // Exact equality works because the expected widths are float literals; 0.1 as a double
        // would not equal the stored float.
        EXPECT_EQ(r->width, rows[i - 1].width) << i;
        EXPECT_EQ(r->texture, rows[i - 1].texture) << i;
        EXPECT_EQ(r->color, rows[i - 1].color) << i;
    }
}

TEST(ConstCostume, EveryEntryHasASlotOfItsOwn) {
    // Sets are 44 files apart (11 professions x 4 slots) and pieces 11 apart, so no two
    // (set, slot, profession) or (piece, profession) share a file entry.
    std::set<uint32_t> setSlots, pieceSlots;
    for (uint32_t set = 1; set <= kConstCostumeSetCount; ++set) {
        EXPECT_EQ(ConstCostumeGetSetValue(set), 44u);
        for (uint32_t p = 0; p <= 10; ++p) {
            for (uint32_t slot = 0; slot < kConstCostumeSlotCount; ++slot) {
                // Set 2, profession 3, slot 1 gives 44 + 12 + 1 = 57. The largest offset within a
                // set is 10 * 4 + 3 = 43, one short of the next set.
                uint32_t i = (set - 1) * 44 + p * 4 + slot;
                EXPECT_EQ(ConstCostumeGetSetFile(set, slot, p), kConstCostumeSetFiles[i]);
                setSlots.insert(i);
            }
        }
    }
    // As many distinct indexes as the table has entries, with the last entry as the highest, means
    // that the sets cover the whole table without a gap.
    EXPECT_EQ(setSlots.size(), kConstCostumeSetFilesCount);
    EXPECT_EQ(*setSlots.rbegin(), kConstCostumeSetFilesCount - 1);
    for (uint32_t piece = 1; piece <= kConstCostumePieceCount; ++piece) {
        uint32_t v = ConstCostumeGetPieceValue(piece);
        EXPECT_TRUE(v >= 41 && v <= 44) << piece;
        for (uint32_t p = 0; p <= 10; ++p) {
            // Piece 3 with profession 5 reads 22 + 5 = 27. These indexes run on from 0 without
            // gaps, so the size check below is enough to show full coverage.
            uint32_t i = (piece - 1) * 11 + p;
            EXPECT_EQ(ConstCostumeGetPieceFile(piece, p), kConstCostumePieceFiles[i]);
            pieceSlots.insert(i);
        }
    }
    EXPECT_EQ(pieceSlots.size(), kConstCostumePieceFilesCount);
}

TEST(ConstCostume, FindGivesTheFirstMatch) {
    for (uint32_t p = 0; p <= 10; ++p) {
        for (uint32_t set = 1; set <= kConstCostumeSetCount; ++set) {
            uint32_t file = ConstCostumeGetSetFile(set, 0, p);
            // 0 marks an entry without a file. It must be skipped, because a search for file 0 has
            // to return 0 and not the first empty entry.
            if (file == 0) continue;
            // Several sets may share a file, and the search must return the lowest number: if sets
            // 2 and 5 share one, both expect 2. The loop ends at the current set at the latest.
            uint32_t first = 1;
            while (ConstCostumeGetSetFile(first, 0, p) != file) ++first;
            EXPECT_EQ(ConstCostumeFindSet(file, p), first);
        }
        for (uint32_t piece = 1; piece <= kConstCostumePieceCount; ++piece) {
            uint32_t file = ConstCostumeGetPieceFile(piece, p);
            if (file == 0) continue;
            uint32_t first = 1;
            while (ConstCostumeGetPieceFile(first, p) != file) ++first;
            EXPECT_EQ(ConstCostumeFindPiece(file, p), first);
        }
        // No file, and a file no entry names.
        EXPECT_EQ(ConstCostumeFindSet(0, p), 0u);
        // Sets and pieces are numbered from 1, which leaves 0 free to mean that nothing was found.
        EXPECT_EQ(ConstCostumeFindPiece(0, p), 0u);
        EXPECT_EQ(ConstCostumeFindSet(1, p), 0u);
        EXPECT_EQ(ConstCostumeFindPiece(0xFFFFFFFFu, p), 0u);
    }
    // A file of slot 1 is not a set's file.
    for (uint32_t set = 1; set <= kConstCostumeSetCount; ++set) {
        uint32_t file = ConstCostumeGetSetFile(set, 1, 3);
        bool slot0 = false;
        // The same file may also stand in slot 0 of some set, where finding it would be correct.
        // Such files are left out of the check.
        for (uint32_t s = 1; s <= kConstCostumeSetCount; ++s) slot0 |= ConstCostumeGetSetFile(s, 0, 3) == file;
        if (file && !slot0) {
            EXPECT_EQ(ConstCostumeFindSet(file, 3), 0u);
        }
    }
}

TEST(ConstComposite, TablesAndRegions) {
    const uint32_t layers[] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(ConstCompositeGetLayer(i), layers[i]);
    // Layers 3 to 5 have no texture size, and the region loop below requires an empty list for
    // them.
    const uint32_t sizes[6][2] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
    const uint32_t values[] = {15, 19, 19, 23, 23, 23};
    for (uint32_t l = 0; l < kConstCompositeLayerCount; ++l) {
        EXPECT_EQ(ConstCompositeGetSize(l)->width, sizes[l][0]);
        EXPECT_EQ(ConstCompositeGetSize(l)->height, sizes[l][1]);
        EXPECT_EQ(ConstCompositeGetValue(l), values[l]);
    }
    // Every region lies inside its layer's texture on the 128-pixel grid; the columns of one
    // list follow each other.
    for (uint32_t p = 0; p <= 10; ++p) {
        for (uint32_t sex = 0; sex <= 1; ++sex) {
            for (uint32_t l = 0; l < kConstCompositeLayerCount; ++l) {
                const ConstCompositeSize* size = ConstCompositeGetSize(l);
                const ConstAtlasRegion* next = nullptr;
                for (uint32_t col = 0; col < kConstCompositeColumnCount; ++col) {
                    // Starts at a value that is not a plausible count, so a call that fails to
                    // write n is noticed.
                    uint32_t n = 99;
                    const ConstAtlasRegion* r = ConstCompositeGetRegions(p, sex, l, col, &n);
                    // Column 0 has no predecessor. Each later column must start where the previous
                    // one ended, and an empty column leaves the pointer unchanged.
                    if (next) {
                        EXPECT_EQ(r, next);
                    }
                    next = r + n;
                    if (size->width == 0) {
                        EXPECT_EQ(n, 0u);
                    }
                    for (uint32_t k = 0; k < n; ++k) {
                        // One check covers four fields: x 128 with width 256 adds 0, while x 130
                        // would add 2.
                        EXPECT_EQ(r[k].x % 128 + r[k].y % 128 + r[k].width % 128 + r[k].height % 128, 0u);
                        // Touching the edge is allowed: x 384 with width 128 ends at exactly 512.
                        EXPECT_LE(r[k].x + r[k].width, size->width);
                        EXPECT_LE(r[k].y + r[k].height, size->height);
                    }
                }
            }
        }
    }
}

TEST(ConstAgentPair, FirstWords) {
    // Rows 0 to 21 hold 4 and the one after them holds 0.
    for (uint32_t i = 0; i < kConstAgentPairCount; ++i) EXPECT_EQ(ConstAgentPairGet(i)->first, i < 22 ? 4u : 0u);
}

TEST(ConstAgentPair, MusicThemesInRowOrder) {
    // Sized by the table's count, so surplus values do not compile, and missing ones become 0 and
    // fail against a nonzero theme.
    const uint32_t themes[kConstAgentPairCount] = {
        0x3060A72D, 0x30000644, 0xDEC204ED, 0x301455B5, 0x8F9F524F, 0x38971ACC, 0x38AD32DA, 0x746F4345,
        0x8F7126FE, 0x9CF5CEBB, 0x30028B4E, 0xF87CE8BA, 0x36E8942E, 0x30034C44, 0x30079165, 0x300BD686,
        0x36F128D3, 0x3FC40204, 0x4896DB35, 0x5169B466, 0x5A3C8D97, 0x5443E1CD, 0x3000074B};
    for (uint32_t i = 0; i < kConstAgentPairCount; ++i) EXPECT_EQ(ConstAgentPairGet(i)->second, themes[i]) << i;
}

// The macro argument is the name that the test below passes to HvRunChild as a string, so the two
// must be renamed together.
HV_CHILD_CASE(ConstEffectNone) { ConstEffectGet(kConstEffectNone); }
// Set numbers start at 1; 0 would make the (set - 1) offset wrap around.
HV_CHILD_CASE(ConstCostumeSetZero) { ConstCostumeGetSetFile(0, 0, 0); }
HV_CHILD_CASE(ConstCompositeColumnEight) { uint32_t n; ConstCompositeGetRegions(0, 0, 0, 8, &n); }
// 23 is the first index after the 23 pairs listed above.
HV_CHILD_CASE(ConstAgentPairTwentyThree) { ConstAgentPairGet(23); }

TEST(ConstEffect, BadIndexesAssert) {
    struct Case { const char* name; const char* source; };
    const Case cases[] = {{"ConstEffectNone", "ConstEffect"}, {"ConstCostumeSetZero", "ConstCostume"},
                          {"ConstCompositeColumnEight", "ConstComposite"}, {"ConstAgentPairTwentyThree", "ConstAgentPair"}};
    // Each case gets its own child, so one assertion cannot hide the next. Matching the source
    // name ties the failure to the expected module.
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
}

} // namespace
