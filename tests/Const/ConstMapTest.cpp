// Maps: map rows and outside map ids, chapter starts and groups, world layouts and tiles, the
// keyed text rows, chapters, feats, titles, emblems and the weekly rotations.
#include "Base/rtl/File.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstMap.h"
#include "tests/Const/ConstTestSupport.h"
#include "tests/support/HvChild.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The two lookups differ in how they treat a bad id: Find returns null, while Get asserts. Rows
// run from 0 to 876, and 877 is the value for no map.
TEST(ConstMission, OutsideMapIdsNeverAssert) {
    EXPECT_EQ(ConstMissionFind(0), ConstMissionGet(0));
    EXPECT_EQ(ConstMissionFind(876), ConstMissionGet(876));
    ConstTestLog log;
    EXPECT_EQ(ConstMissionFind(kConstMissionNone), nullptr);
    // This is checked straight after the lookup of no map, before the lookups that do log a
    // message.
    EXPECT_FALSE(log.Holds(L"877")) << "no map is a valid answer, not a fault";
    EXPECT_EQ(ConstMissionFind(878), nullptr);
    EXPECT_EQ(ConstMissionFind(0xFFFFFFFFu), nullptr);
    // Ids past the no-map value still give null but leave a message, with the id printed as an
    // unsigned number.
    EXPECT_TRUE(log.Holds(L"map id 878 is out of range"));
    EXPECT_TRUE(log.Holds(L"map id 4294967295 is out of range"));
}

// The names of these cases are looked up as strings by BadIndexesAssert below, so a case that is
// renamed or added must be changed there too. Each one passes an index just past the valid range.
HV_CHILD_CASE(ConstMissionGetNone) { ConstMissionGet(kConstMissionNone); }
HV_CHILD_CASE(ConstMissionChapterSix) { ConstMissionGetChapterStart(6); }
HV_CHILD_CASE(ConstWorldLayoutNine) { ConstWorldGet(9); }
// Layout 1 has a level-0 grid 4 cells wide, so x may be 0 to 3 and 4 is the first column outside
// it.
HV_CHILD_CASE(ConstWorldTileOutsideGrid) { ConstWorldMapGetTile(1, 0, 4, 0); }
// Levels are 0 to 2; the cell 0, 0 itself would be valid, so only the level is at fault.
HV_CHILD_CASE(ConstWorldTileLevelThree) { ConstWorldMapGetTile(0, 3, 0, 0); }
HV_CHILD_CASE(ConstFeatThirteen) { ConstFeatGet(13); }
HV_CHILD_CASE(ConstTitleFortyEight) { ConstTitleGet(48); }
HV_CHILD_CASE(ConstChapterSix) { ConstChapterGetName(6); }

// The sealed maps are single ids, not a range: the neighbours 795, 797, 822 and 837 must give
// false. An id outside the table is answered with false instead of an assertion.
TEST(ConstMission, SealedDeckMaps) {
    const struct {
        uint32_t map;
        bool sealed;
    } cases[] = {{795, false}, {796, true}, {797, false}, {822, false}, {823, true}, {836, true}, {837, false},
                 {0xFFFFFFFFu, false}};
    for (const auto& c : cases) EXPECT_EQ(ConstMissionIsSealedDeck(c.map), c.sealed) << c.map;
}

// A failed assertion ends the process, so each bad index runs in a child process and its exit code
// of 1 is the proof. In the test process itself the first case would stop the whole run.
TEST(ConstMission, BadIndexesAssert) {
    for (const char* name : {"ConstMissionGetNone", "ConstMissionChapterSix", "ConstWorldLayoutNine",
                             "ConstWorldTileOutsideGrid", "ConstWorldTileLevelThree", "ConstFeatThirteen",
                             "ConstTitleFortyEight", "ConstChapterSix"}) {
        EXPECT_EQ(HvRunChild(name).exitCode, 1) << name;
    }
}

// Each chapter has exactly three maps and a list of varying length. Chapters 4 and 5 hold 877, no
// map, in all three places, so callers must be ready for that value.
TEST(ConstMission, ChapterStarts) {
    struct Case { uint32_t maps[3]; std::vector<uint32_t> list; };
    const Case cases[] = {{{248, 315, 280}, {3, 0, 8}}, {{55, 316, 148}, {0, 1}}, {{194, 317, 416}, {2}},
                          {{449, 498, 514}, {4, 5}},   {{877, 877, 877}, {0, 2, 4}}, {{877, 877, 877}, {0, 2, 4}}};
    for (uint32_t c = 0; c < kConstChapterCount; ++c) {
        const ConstChapterStart* s = ConstMissionGetChapterStart(c);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s->maps[i], cases[c].maps[i]) << c;
        // Copying by the stored count makes the comparison cover the length of the list as well as
        // its ids.
        EXPECT_EQ(std::vector<uint32_t>(s->list.ids, s->list.ids + s->list.count), cases[c].list) << c;
    }
}

// The ids go into a set while their number is added up. A set drops duplicates, so when both come
// to 875 no map is listed twice, neither within a group nor across two groups. Ids 0 to 876 are
// 877 maps, which leaves two in no group.
TEST(ConstMission, GroupsHoldDistinctMaps) {
    const uint32_t counts[] = {362, 15, 168, 174, 123, 24, 9};
    std::set<uint32_t> all;
    uint32_t total = 0;
    for (uint32_t g = 0; g < kConstMissionGroupCount; ++g) {
        uint32_t n = 0;
        const uint32_t* ids = ConstMissionGetGroup(g, &n);
        EXPECT_EQ(n, counts[g]) << g;
        for (uint32_t i = 0; i < n; ++i) {
            // The no-map value must not appear in a group, since ids read from it are used as
            // table indexes.
            EXPECT_LT(ids[i], kConstMissionCount);
            all.insert(ids[i]);
        }
        total += n;
    }
    EXPECT_EQ(total, 875u);
    EXPECT_EQ(all.size(), 875u);
    uint32_t n = 0;
    const uint32_t* g1 = ConstMissionGetGroup(1, &n);
    EXPECT_EQ(std::vector<uint32_t>(g1, g1 + 3), (std::vector<uint32_t>{143, 145, 146}));
    // The call also sets n to the length of group 6, which is 9, so the loop below expects the
    // maps 797 to 805 in order.
    const uint32_t* g6 = ConstMissionGetGroup(6, &n);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(g6[i], 797 + i);
}

// All nine rows are compared in full. Layouts 7 and 8 repeat the values of layouts 0 and 3. The
// origin and size are in the same unit as the tile size: layout 1 is 4 tiles of 512 = 2048 wide,
// and 286 + 1536 = 1822 stays within that.
TEST(ConstWorld, Layouts) {
    // kind, level-0 grid, level-1 grid, tile size, level-2 grid, origin, size.
    const uint32_t rows[9][12] = {
        {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},     {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
        {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},     {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
        {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},     {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
        {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},      {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
        {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
    };
    for (uint32_t l = 0; l < kConstWorldLayoutCount; ++l) {
        // The row is read as twelve consecutive 32-bit words starting at kind. This holds only
        // while the struct has exactly these fields in this order without padding, so a new or
        // moved field breaks the comparison.
        const uint32_t* got = &ConstWorldGet(l)->kind;
        for (uint32_t w = 0; w < 12; ++w) EXPECT_EQ(got[w], rows[l][w]) << l << " word " << w;
    }
}

TEST(ConstWorld, TilesCoverEveryGridCell) {
    // Every cell of layouts 0 to 6 is a packed file name or null; the grids of one level
    // together hold the documented array lengths.
    const uint32_t lengths[3][7] = {{512, 32, 192, 32, 192, 32, 128}, {32, 2, 12, 8, 12, 8, 8}, {8, 2, 4, 2, 4, 2, 8}};
    for (uint32_t level = 0; level < kConstWorldLevelCount; ++level) {
        for (uint32_t l = 0; l < 7; ++l) {
            const ConstWorldRow* r = ConstWorldGet(l);
            // Each level has its own grid size, and the loops below must stay inside it because a
            // cell outside asserts.
            uint32_t w = level == 0 ? r->width0 : level == 1 ? r->width1 : r->width2;
            uint32_t h = level == 0 ? r->height0 : level == 1 ? r->height1 : r->height2;
            // For layout 0 this is 16 * 32 = 512 cells on level 0, 4 * 8 = 32 on level 1 and 2 * 4
            // = 8 on level 2.
            EXPECT_EQ(w * h, lengths[level][l]);
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const wchar_t* name = ConstWorldMapGetTile(l, level, x, y);
                    // A null cell is valid and means that there is no tile there, so callers must
                    // test for it before they use the name.
                    if (name) {
                        ASSERT_NE(FileIdFromName(name), 0u) << l << " " << x << "," << y;
                    }
                }
            }
        }
        // Layouts 7 and 8 have a grid like the others, but their first cell gives null on every
        // level.
        for (uint32_t l : {7u, 8u}) EXPECT_EQ(ConstWorldMapGetTile(l, level, 0, 0), nullptr);
    }
}

TEST(ConstWorld, KeyedRowsComeInTableOrder) {
    // Walk every key that the table may hold and compare with a plain scan.
    uint32_t seen = 0;
    for (uint32_t key = 0; key <= 200; ++key) {
        // Both lists hold pointers to rows, so the walk must return the table's own rows in table
        // order, not equal copies.
        std::vector<const ConstWorldTextRow*> want, got;
        for (const ConstWorldTextRow& r : kConstWorldTextRows) {
            if (r.key == key) want.push_back(&r);
        }
        // The cursor belongs to the caller and must start at 0 for each new key; every call moves
        // it past the row that it returns.
        uint32_t cursor = 0;
        while (const ConstWorldTextRow* r = ConstWorldMapFindRows(key, &cursor)) {
            // Ends the test if the cursor does not advance, since the loop would otherwise run
            // forever.
            ASSERT_LE(got.size(), kConstWorldTextRowCount);
            got.push_back(r);
        }
        EXPECT_EQ(ConstWorldMapFindRows(key, &cursor), nullptr) << "stays at the end";
        EXPECT_EQ(got, want) << key;
        seen += static_cast<uint32_t>(got.size());
    }
    // The rows found for keys 0 to 200 add up to the whole table. A row with a larger key would
    // leave this count short.
    EXPECT_EQ(seen, kConstWorldTextRowCount);
    // A cursor that already lies beyond the table must end the walk instead of reading past the
    // last row.
    uint32_t past = kConstWorldTextRowCount + 5;
    EXPECT_EQ(ConstWorldMapFindRows(0, &past), nullptr);
}

// The chapters chosen are two without rows, 0 and 201, and two that are read from the table itself
// so that they surely have some.
TEST(ConstCredits, NextWalksTheChapterRows) {
    // The credits walk is the keyed walk of the same table: every chapter's rows, in order.
    for (uint32_t chapter : {0u, kConstWorldTextRows[0].key, kConstWorldTextRows[100].key, 201u}) {
        // Each walk has a cursor of its own, because sharing one would make the two calls skip
        // each other's rows.
        uint32_t a = 0, b = 0;
        for (;;) {
            const ConstCreditsRow* r = ConstCreditsNext(chapter, &a);
            // The comparison comes before the break, so both walks must also end on the same step.
            EXPECT_EQ(r, ConstWorldMapFindRows(chapter, &b)) << chapter;
            if (!r) break;
            EXPECT_EQ(r->key, chapter);
        }
    }
}

// After each call the cursor is the index of the returned row plus 1, which serves as the list id.
// The three chapters lie one after the other in the table: chapter 3 begins at 1 + 41 = 42 and
// ends at 42 + 85 - 1 = 126.
TEST(ConstCredits, ChaptersTwoToFourHoldTheRows) {
    // Rows by chapter and the list ids the credits give them (table index + 1).
    const struct {
        uint32_t chapter, count, firstId;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 41, 1}, {3, 85, 42}, {4, 83, 127}, {5, 0, 0}, {6, 0, 0}};
    for (const auto& c : cases) {
        uint32_t cursor = 0, count = 0, first = 0, last = 0;
        while (ConstCreditsNext(c.chapter, &cursor)) {
            // The cursor is read after the call has moved it, so the first row of the table gives
            // 1 and not 0.
            if (!count) first = cursor;
            last = cursor;
            ++count;
        }
        EXPECT_EQ(count, c.count) << c.chapter;
        // Chapters without rows have no first or last id to compare.
        if (c.count) {
            EXPECT_EQ(first, c.firstId) << c.chapter;
            EXPECT_EQ(last, c.firstId + c.count - 1) << c.chapter;
        }
    }
}

// The three texts of a chapter are listed one by one because no fixed offset links them: the name
// follows the second text for chapter 0 (2153, 2154) but not for chapter 1 (2155, 40923).
TEST(ConstChapter, Texts) {
    const uint32_t first[] = {41844, 41845, 41846, 41847, 57896, 72577};
    const uint32_t second[] = {2153, 2155, 40924, 40926, 57897, 72578};
    const uint32_t name[] = {2154, 40923, 40925, 40927, 57898, 72579};
    for (uint32_t c = 0; c < kConstChapterCount; ++c) {
        EXPECT_EQ(ConstChapterGetFirst(c), first[c]);
        EXPECT_EQ(ConstChapterGetSecond(c), second[c]);
        EXPECT_EQ(ConstChapterGetName(c), name[c]);
    }
}

// The feat number is also the row index. The second view holds pointers to the rows in rising
// order of key and leaves the table itself as it is.
TEST(ConstFeat, RowsAndKeyIndex) {
    const uint32_t rows[13][4] = {{0, 3, 100298, 10},    {1, 272, 32475, 50},  {2, 230, 32476, 50},
                                  {3, 273, 32474, 50},   {4, 234, 32477, 50},  {5, 274, 32473, 50},
                                  {6, 545, 40966, 50},   {7, 554, 40968, 50},  {8, 555, 40970, 50},
                                  {9, 467, 58567, 100},  {10, 467, 58567, 100}, {11, 37, 62388, 50},
                                  {12, 868, 97484, 100}};
    for (uint32_t f = 0; f < kConstFeatCount; ++f) {
        const ConstFeatRow* r = ConstFeatGet(f);
        EXPECT_EQ(r->feat, rows[f][0]);
        EXPECT_EQ(r->key, rows[f][1]);
        EXPECT_EQ(r->name, rows[f][2]);
        EXPECT_EQ(r->points, rows[f][3]);
    }
    const ConstFeatRow* const* byKey = ConstFeatSortedByKey();
    // Keys 3, 37, 230 and 234 put feats 0, 11, 2 and 4 first. Feats 9 and 10 share key 467 and
    // keep their table order, so a search by key can meet more than one row.
    const uint32_t order[] = {0, 11, 2, 4, 1, 3, 5, 9, 10, 6, 7, 8, 12};
    for (uint32_t i = 0; i < kConstFeatCount; ++i) EXPECT_EQ(byKey[i]->feat, order[i]) << i;
}

TEST(ConstTitle, DocumentedAndOutsideTitles) {
    EXPECT_EQ(ConstTitleGet(0)->name, 16419u);
    EXPECT_EQ(ConstTitleGet(47)->name, 88535u);
    // Each row stores its own index, so a title number can be used to look up its row directly.
    for (uint32_t t = 0; t < kConstTitleCount; ++t) EXPECT_EQ(ConstTitleGet(t)->title, t);
    EXPECT_EQ(ConstTitleFind(47), ConstTitleGet(47));
    ConstTestLog log;
    // Find gives null and logs a message for the same index that ends the process in
    // ConstTitleGet.
    EXPECT_EQ(ConstTitleFind(48), nullptr);
    EXPECT_TRUE(log.Holds(L"title 48 is out of range"));
}

TEST(ConstEmblem, TablesAndOutsideIndexes) {
    EXPECT_EQ(ConstEmblemImageCount(), 174u);
    EXPECT_EQ(ConstEmblemBackgroundCount(), 9u);
    EXPECT_EQ(ConstEmblemExtraCount(), 32u);
    EXPECT_EQ(ConstEmblemGetImage(0), 64335u);
    EXPECT_EQ(ConstEmblemGetImage(1), 64337u);
    EXPECT_EQ(ConstEmblemGetImage(2), 64339u);
    EXPECT_EQ(ConstEmblemGetBackground(0)->first, 90043u);
    EXPECT_EQ(ConstEmblemGetBackground(0)->second, 170907u);
    EXPECT_EQ(ConstEmblemGetExtra(0), 64405u);
    // Indexes beyond a table give its first entry.
    EXPECT_EQ(ConstEmblemGetImage(174), 64335u);
    EXPECT_EQ(ConstEmblemGetImage(0xFFFFFFFFu), 64335u);
    EXPECT_EQ(ConstEmblemGetBackground(9), ConstEmblemGetBackground(0));
    EXPECT_EQ(ConstEmblemGetExtra(32), 64405u);
    // The last valid index must give its own entry, which shows that the fallback does not begin
    // one index too early.
    EXPECT_NE(ConstEmblemGetImage(173), 64335u);
}

// Both lists advance once a week from the start minute, each modulo its own length of 9 and 6
// entries. Week 8 is the last entry of the first list and 8 % 6 = 2 in the second; in week 9 the
// first list starts again while the second is at 3. The pair repeats after 18 weeks.
TEST(ConstRotation, WeeksFromTheStartMinute) {
    struct Case { uint32_t minutes, first, second; };
    // A week is 7 * 24 * 60 = 10080 minutes. The entry changes exactly at the start plus a
    // multiple of this, so start + week - 1 still belongs to week 0.
    const uint32_t start = 222660, week = 10080;
    const Case cases[] = {
        {start, 12, 28},                   {start + week - 1, 12, 28},     {start + week, 130, 9},
        {start + 5 * week, 129, 30},       {start + 6 * week, 23, 28},     {start + 8 * week, 128, 14},
        {start + 9 * week, 12, 92},        {start - 1, 128, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstRotationGetFirst(c.minutes), c.first) << c.minutes;
        EXPECT_EQ(ConstRotationGetSecond(c.minutes), c.second) << c.minutes;
    }
    // Clocks set before the start still give an entry of the lists.
    const std::set<uint32_t> firsts = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    const std::set<uint32_t> seconds = {28, 9, 14, 92, 6, 30};
    // Only membership is tested for these clocks, from 0 up to the largest value; that one minute
    // before the start gives the last entry of both lists is fixed by the table above.
    for (uint32_t m : {0u, 1u, 222659u, 0xFFFFFFFFu}) {
        EXPECT_EQ(firsts.count(ConstRotationGetFirst(m)), 1u) << m;
        EXPECT_EQ(seconds.count(ConstRotationGetSecond(m)), 1u) << m;
    }
    // These take no minute, so the expected entry is not fixed and the test can only ask whether
    // it is in the list.
    EXPECT_EQ(firsts.count(ConstRotationCurrentFirst()), 1u);
    EXPECT_EQ(seconds.count(ConstRotationCurrentSecond()), 1u);
}

} // namespace
