// The spatial partition: cell layout, world-to-cell conversion and its clamping, gathering, the
// order of tags under updates, a randomized run against a plain model, and the assertions.
#include "Engine/Services/Partition.h"

#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace IPartition {
// Printed in failure messages.
std::ostream& operator<<(std::ostream& os, const CellRect& r) {
    // Lives in the namespace of CellRect so that argument-dependent lookup finds it from the
    // tests. x1 and y1 are one past the last column and row.
    return os << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}
} // namespace IPartition

// Own namespace: this file shares a compile unit with its neighbours.
namespace services_partition_test {

namespace {

using IPartition::CellRect;
using IPartition::Tag;

// The object the tests put into the grid. The entry is embedded and lies behind value, so its
// offset is not zero, and the partition can only reach it through the offset it was constructed
// with.
struct Thing {
    int value = 0;
    IPartition::Entry entry;
};

constexpr uint32_t kEntry = static_cast<uint32_t>(offsetof(Thing, entry));
// Converting an infinity or a NaN to an integer is undefined in C++, so world rectangles holding
// one have to be clipped or refused before cell numbers are made from them.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares the corners as they are, so two empty rectangles with different corners count as
// different. Expectations for "no cells" therefore name {0, 0, 0, 0} exactly.
bool Same(const CellRect& a, const CellRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Copies the entry's corners one by one into a CellRect, so that Same and the stream operator can
// take them.
CellRect EntryCells(const Thing& t) {
    return {t.entry.cells.x0, t.entry.cells.y0, t.entry.cells.x1, t.entry.cells.y1};
}

// The values of the objects in a cell, front to back.
std::vector<int> CellValues(CPartition& p, uint32_t column, uint32_t row) {
    std::vector<int> v;
    // The order of this list is part of what the tests check, so it is returned unsorted. The cast
    // back to Thing holds because the tests insert nothing else.
    const List<Tag>& tags = p.CellAt(column, row).tags;
    for (Tag* t = tags.First(); t; t = tags.Next(t)) v.push_back(static_cast<Thing*>(t->object)->value);
    return v;
}

// Walks the object's own list, while CellValues walks a cell's; the same tag hangs on both.
// Returning the pointers lets a test tell a tag that stayed from one that was taken out and added
// again.
std::vector<Tag*> ObjectTags(Thing& t) {
    std::vector<Tag*> v;
    for (Tag* tag = t.entry.tags.First(); tag; tag = t.entry.tags.Next(tag)) v.push_back(tag);
    return v;
}

// Sorted, because callers check which objects come back and not their order. Duplicates are left
// in, so an object gathered twice shows up as a repeated value. The returned count can equal the
// array's count because the array starts empty.
std::vector<int> GatheredValues(CPartition& p, const Rect& area) {
    Array<void*> out;
    uint32_t n = p.Gather(area, &out);
    EXPECT_EQ(n, out.Count());
    std::vector<int> values;
    for (void* o : out) values.push_back(static_cast<Thing*>(o)->value);
    std::sort(values.begin(), values.end());
    return values;
}

TEST(PartitionTest, BoundsGiveCellsWrittenRowByRowFromTheTop) {
    // A cell is n * 96 world units wide: n = 16 gives 1536, and 6144 / 1536 gives 4 cells each
    // way. The last row is 255 cells across, the largest count BoundsFit accepts.
    const struct {
        Rect bounds;
        uint32_t n, across, down;
        float size;
    } cases[] = {
        {{0, 0, 6144, 6144}, 16, 4, 4, 1536},
        {{0, 0, 6144, 6144}, 8, 8, 8, 768},
        {{-3072, -1536, 3072, 1536}, 2, 32, 16, 192},
        {{0, 0, 6144, 3072}, 32, 2, 1, 3072},
        {{1000, 2000, 1000 + 255 * 384, 2384}, 4, 255, 1, 384},
    };
    for (const auto& c : cases) {
        CPartition p(kEntry);
        EXPECT_EQ(p.IsConfigured(), 0u);
        p.SetBounds(c.bounds, c.n);
        EXPECT_EQ(p.IsConfigured(), 1u);
        ASSERT_EQ(p.CellsAcross(), c.across);
        ASSERT_EQ(p.CellsDown(), c.down);
        EXPECT_EQ(p.CellSize(), c.size);
        for (uint32_t row = 0; row < c.down; ++row) {
            for (uint32_t column = 0; column < c.across; ++column) {
                const Rect& r = p.CellAt(column, row).rect;
                // Rows count down from bounds.bottom, the larger y. With n = 16, row 1 has its
                // bottom at 6144 - 1536 = 4608 and its top at 3072. Exact comparison works here
                // since the coordinates are whole numbers a float holds exactly.
                const float top = c.bounds.bottom - static_cast<float>(row) * c.size;
                EXPECT_EQ(r.left, c.bounds.left + static_cast<float>(column) * c.size) << column << "," << row;
                EXPECT_EQ(r.right, r.left + c.size);
                EXPECT_EQ(r.bottom, top);
                EXPECT_EQ(r.top, top - c.size);
                EXPECT_TRUE(p.CellAt(column, row).tags.Empty());
            }
        }
    }
}

TEST(PartitionTest, AnEntryStartsOutsideTheGrid) {
    Thing t;
    EXPECT_TRUE(t.entry.tags.Empty());
    EXPECT_TRUE(Same(EntryCells(t), {0, 0, 0, 0}));
    // -1 means never visited by a query; the counter skips this value when it wraps round.
    EXPECT_EQ(t.entry.stampA, -1);
    EXPECT_EQ(t.entry.stampB, -1);
}

TEST(PartitionTest, CellsMoveWithTheirRectangleAndFlagsButNoTags) {
    // Raw aligned storage, because ConstructN and MoveN create cells in memory that holds none
    // yet.
    alignas(IPartition::Cell) unsigned char from[2 * sizeof(IPartition::Cell)];
    alignas(IPartition::Cell) unsigned char to[2 * sizeof(IPartition::Cell)];
    auto* a = reinterpret_cast<IPartition::Cell*>(from);
    auto* b = reinterpret_cast<IPartition::Cell*>(to);
    IPartition::Cell::ConstructN(a, 2);
    a[1].rect = {1, 2, 3, 4};
    a[1].flags = 3;
    IPartition::Cell::MoveN(b, a, 2);
    EXPECT_EQ(b[1].rect.left, 1.0f);
    EXPECT_EQ(b[1].rect.bottom, 4.0f);
    EXPECT_EQ(b[1].flags, 3u);
    EXPECT_TRUE(b[1].tags.Empty());
    EXPECT_EQ(b[0].flags, 0u);
    // The byte buffers run no destructors of their own, so the cells are destroyed by hand, the
    // moved-from ones in the first buffer included.
    for (int i = 0; i < 2; ++i) {
        IPartition::Cell::Destroy(a + i);
        IPartition::Cell::Destroy(b + i);
    }
}

TEST(PartitionTest, ReconfiguringEmptiesEveryCellAndResetsEveryEntry) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 16);
    Thing things[3];
    for (int i = 0; i < 3; ++i) {
        things[i].value = i;
        p.UpdateRect(&things[i], {100.0f * i, 100, 2000.0f + 1000 * i, 4000});
        // Values other than -1, so that the reset by the second SetBounds can be seen.
        things[i].entry.stampA = 7;
        things[i].entry.stampB = 8;
    }
    // Makes sure there is something to empty: the first object reaches up to y = 4000, and (6144 -
    // 4000) / 1536 = 1.4 puts its top row at 1.
    ASSERT_FALSE(p.CellAt(0, 1).tags.Empty());
    p.SetBounds({0, 0, 6144, 6144}, 8);
    EXPECT_EQ(p.CellsAcross(), 8u);
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t column = 0; column < 8; ++column) EXPECT_TRUE(p.CellAt(column, row).tags.Empty());
    for (Thing& t : things) {
        EXPECT_TRUE(t.entry.tags.Empty());
        EXPECT_TRUE(Same(EntryCells(t), {0, 0, 0, 0}));
        EXPECT_EQ(t.entry.stampA, -1);
        EXPECT_EQ(t.entry.stampB, -1);
    }
    // Objects go back in on the new grid.
    p.UpdateRect(&things[0], {0, 0, 10, 10});
    // y = 0..10 lies at the far end from row 0: (6144 - 10) / 768 = 7.99 gives row 7.
    EXPECT_EQ(CellValues(p, 0, 7), std::vector<int>{0});
    // Back to fewer cells: the array shrinks and the remaining cells are laid out anew.
    p.SetBounds({-3072, -3072, 3072, 3072}, 32);
    // A cell is now 32 * 96 = 3072 wide, so 6144 gives two columns, and cell (1, 1) runs from 0 to
    // 3072 in x and from -3072 to 0 in y.
    EXPECT_EQ(p.CellsAcross(), 2u);
    EXPECT_EQ(p.CellAt(1, 1).rect.left, 0.0f);
    EXPECT_EQ(p.CellAt(1, 1).rect.top, -3072.0f);
    EXPECT_TRUE(things[0].entry.tags.Empty());
}

TEST(PartitionTest, WorldRectanglesToCells) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8); // 8 x 8 cells of 768; row 0 is at the top
    // The low corner rounds down and the high corner rounds up, with y flipped. For {768, 768,
    // 2304, 1536}: x gives 1 and 3, y0 is (6144 - 1536) / 768 = 6 and y1 is (6144 - 768) / 768 =
    // 7. Moving the y edges outward by one unit, to 767 and 1537, adds a row on either side, 5 and
    // 7, while moving the x edges inward changes no column.
    const struct {
        Rect world;
        CellRect cells;
    } cases[] = {
        {{7000, 0, 8000, 100}, {0, 0, 0, 0}}, // wholly outside
        {{-50, -50, -1, 7000}, {0, 0, 0, 0}},
        {{6144, 0, 7000, 100}, {0, 0, 0, 0}},   // touches the bounds only
        {{300, 300, 300, 400}, {0, 0, 0, 0}},   // no width
        {{768, 768, 2304, 1536}, {1, 6, 3, 7}}, // edges on cell borders
        {{0, 0, 6144, 6144}, {0, 0, 8, 8}},
        {{769, 767, 2303, 1537}, {1, 5, 3, 8}},
        {{-100, -100, 100, 100}, {0, 7, 1, 8}}, // clamped at the corner
        {{-1e30f, -1e30f, 1e30f, 1e30f}, {0, 0, 8, 8}},
        {{-kInf, -kInf, kInf, kInf}, {0, 0, 8, 8}},
        {{6000, 6000, 6100, 6100}, {7, 0, 8, 1}},
    };
    for (const auto& c : cases) {
        CellRect got = p.RectToCells(c.world);
        EXPECT_TRUE(Same(got, c.cells)) << c.world.left << "," << c.world.top << " -> " << got;
    }
}

TEST(PartitionTest, AnUnconfiguredPartitionConvertsToNoCellsAndClearsNothing) {
    CPartition p(kEntry);
    // Conversion and Clear accept a partition without bounds, whereas GatherCells, UpdateRect and
    // Remove assert on one, as the child cases below show.
    EXPECT_TRUE(Same(p.RectToCells({-10, -10, 10, 10}), {0, 0, 0, 0}));
    p.Clear();
    EXPECT_EQ(p.IsConfigured(), 0u);
}

// Bounds that are not a whole number of cells leave a strip no cell covers: a rectangle reaching
// into it lands in the last column or row, in conversion, in updates and in gathering.
TEST(PartitionTest, TheUncoveredStripBelongsToTheLastColumnAndRow) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 2000, 2000}, 2); // 10.4 cells of 192 round to 10, covering 0..1920 and 80..2000
    ASSERT_EQ(p.CellsAcross(), 10u);
    ASSERT_EQ(p.CellsDown(), 10u);
    // Corners are held inside the grid after rounding. For {1950, 10, 1990, 50}: 1950 / 192 = 10.2
    // gives column 10, held at 9, and 1990 / 192 = 10.4 rounds up to 11, held at 10. The rows come
    // from 2000 - 50 and 2000 - 10 in the same way, so the result is {9, 9, 10, 10}.
    const struct {
        Rect world;
        CellRect cells;
    } cases[] = {
        {{1950, 1950, 1990, 1990}, {9, 0, 10, 1}}, // right strip, top row
        {{1950, 10, 1990, 50}, {9, 9, 10, 10}},    // right and bottom strips
        {{10, 10, 50, 50}, {0, 9, 1, 10}},         // bottom strip
        {{1900, 60, 5000, 70}, {9, 9, 10, 10}},    // from the last column into the strip and beyond
        {{-10, -10, 3000, 3000}, {0, 0, 10, 10}},
    };
    // One object goes through all the cases, so each update also has to take it out of the cells
    // of the case before.
    Thing t;
    t.value = 1;
    for (const auto& c : cases) {
        EXPECT_TRUE(Same(p.RectToCells(c.world), c.cells)) << c.world.left << "," << c.world.top;
        p.UpdateRect(&t, c.world);
        EXPECT_TRUE(Same(EntryCells(t), c.cells));
        // An object has exactly one tag per cell of its rectangle, so the number of tags is the
        // rectangle's area.
        uint32_t area = (c.cells.x1 - c.cells.x0) * (c.cells.y1 - c.cells.y0);
        EXPECT_EQ(ObjectTags(t).size(), area);
        EXPECT_EQ(CellValues(p, c.cells.x0, c.cells.y0), std::vector<int>{1});
        EXPECT_EQ(GatheredValues(p, c.world), std::vector<int>{1});
    }
    // A cell rectangle past the grid gathers only the grid's cells.
    p.UpdateRect(&t, {1950, 10, 1990, 50});
    // The rectangle is cut to columns and rows 5..9, where only cell (9, 9) holds a tag.
    p.GatherCells({5, 5, 255, 255});
    ASSERT_EQ(p.Result().Count(), 1u);
    EXPECT_EQ(p.Result()[0], &p.CellAt(9, 9));
    // Locals are destroyed in reverse order, so t goes before p. Taking it out first leaves no
    // cell with a tag for an object that is gone.
    p.Remove(&t);
}

// A light zone's bounds with a cell count that rounds up: the last cells reach past the bounds.
TEST(PartitionTest, CellCountsRoundToTheNearestWholeNumber) {
    CPartition p(kEntry);
    // 11 columns of 192 end at 2112, past the right bound of 2100. 5 rows cover only y = 40..1000,
    // so this grid overshoots one way and falls short the other.
    p.SetBounds({0, 0, 2100, 1000}, 2); // 10.9 and 5.2 cells
    EXPECT_EQ(p.CellsAcross(), 11u);
    EXPECT_EQ(p.CellsDown(), 5u);
    // Clipping is against the bounds, not the cells: x stops at 2100, and 2100 / 192 = 10.9 rounds
    // up to 11.
    EXPECT_TRUE(Same(p.RectToCells({2050, 990, 2200, 1200}), {10, 0, 11, 1}));
    // y = 0..10 lies in the strip under the last row: (1000 - 10) / 192 = 5.2 gives row 5, held at
    // 4.
    EXPECT_TRUE(Same(p.RectToCells({0, 0, 10, 10}), {0, 4, 1, 5}));
}

TEST(PartitionTest, GatherCellsListsOnlyCellsWithTagsRowByRow) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8);
    Thing a, b;
    a.value = 1;
    b.value = 2;
    p.UpdateRect(&a, {800, 5000, 1000, 5300}); // cell (1, 1)
    p.UpdateRect(&b, {800, 4000, 1600, 5300}); // cells (1..2, 1..2)
    p.GatherCells({0, 0, 8, 8});
    // Row 1 comes before row 2, and columns ascend within a row. Cell (1, 1) holds both objects
    // and is still listed once.
    const IPartition::Cell* expected[] = {&p.CellAt(1, 1), &p.CellAt(2, 1), &p.CellAt(1, 2), &p.CellAt(2, 2)};
    ASSERT_EQ(p.Result().Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.Result()[i], expected[i]) << i;
    EXPECT_EQ(CellValues(p, 1, 1), (std::vector<int>{1, 2}));

    // In turn: an empty rectangle, an area without tags, reversed corners, and a column without
    // tags. The count of 0 also shows that a gather replaces the previous result, which still held
    // four cells.
    const CellRect nothing[] = {{0, 0, 0, 0}, {3, 3, 8, 8}, {2, 2, 1, 1}, {0, 0, 1, 8}};
    for (const CellRect& c : nothing) {
        p.GatherCells(c);
        EXPECT_EQ(p.Result().Count(), 0u) << c;
    }
    p.GatherCells(p.RectToCells({1600, 4000, 1700, 4500}));
    ASSERT_EQ(p.Result().Count(), 1u);
    EXPECT_EQ(p.Result()[0], &p.CellAt(2, 2));
    p.Clear();
    // Clearing unlinks the tags on both sides, so the object's own list is empty as well as the
    // cells'.
    EXPECT_TRUE(a.entry.tags.Empty());
    p.GatherCells({0, 0, 8, 8});
    EXPECT_EQ(p.Result().Count(), 0u);
}

TEST(PartitionTest, GatherVisitsEachObjectOnce) {
    CPartition p(kEntry);
    p.SetBounds({-1536, -1536, 1536, 1536}, 2); // 16 x 16 cells of 192
    // c is declared with the others but stays outside the bounds, so it never needs removing at
    // the end.
    Thing a, b, c;
    a.value = 1;
    b.value = 2;
    c.value = 3;
    // The circle is taken as its square, -500..500. (-500 + 1536) / 192 = 5.4 and (500 + 1536) /
    // 192 = 10.6 give columns 5..10, and the rows come out alike, so a has 36 tags and would come
    // back 36 times without the stamp.
    p.UpdateCircle(&a, {0, 0}, 500); // many cells
    p.UpdateCircle(&b, {1000, 1000}, 10);
    p.UpdateCircle(&c, {5000, -5000}, 10); // misses the bounds: not in the grid
    EXPECT_TRUE(c.entry.tags.Empty());
    EXPECT_EQ(GatheredValues(p, {-1536, -1536, 1536, 1536}), (std::vector<int>{1, 2}));
    EXPECT_EQ(GatheredValues(p, {-1536, -1536, 1536, 1536}), (std::vector<int>{1, 2})); // a new stamp each time
    // Gathering writes the query's stamp into stampA, and an object that already carries it is
    // skipped. The stamp is signed in the entry and unsigned in the counter, hence the cast.
    EXPECT_EQ(a.entry.stampA, static_cast<int32_t>(p.QueryStamp()));
    EXPECT_EQ(GatheredValues(p, {-10, -10, 10, 10}), std::vector<int>{1});
    EXPECT_EQ(GatheredValues(p, {900, 900, 1100, 1100}), std::vector<int>{2});
    // A NaN corner makes the query empty; infinite corners, below, are clipped to the bounds and
    // find everything.
    EXPECT_TRUE(GatheredValues(p, {kNaN, -10, 10, 10}).empty());
    EXPECT_TRUE(GatheredValues(p, {3000, 3000, 4000, 4000}).empty());
    EXPECT_EQ(GatheredValues(p, {-kInf, -kInf, kInf, kInf}), (std::vector<int>{1, 2}));
    p.Remove(&a);
    p.Remove(&a); // removing twice is harmless
    EXPECT_EQ(GatheredValues(p, {-1536, -1536, 1536, 1536}), std::vector<int>{2});
    p.Remove(&b);
}

// Should the counter come round to -1 ("never visited"), every linked object starts unvisited
// again, so an old stamp can never make a later query skip an object.
TEST(PartitionTest, TheQueryStampRestartsWithEveryObjectUnvisited) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 1536, 1536}, 2);
    Thing a, b;
    p.UpdateCircle(&a, {100, 100}, 10);
    p.UpdateCircle(&b, {1000, 1000}, 300);
    // The counter starts at 0 and is raised before use, so the first stamp is 1. In the same way,
    // a gather after SetQueryStamp(5) marks its objects with 6.
    EXPECT_EQ(p.NextQueryStamp(), 1);
    p.SetQueryStamp(5);
    Array<void*> out;
    p.Gather({0, 0, 1536, 1536}, &out);
    EXPECT_EQ(a.entry.stampA, 6);
    // Set by hand, since the gather above is only checked for stampA; the wrap has to reset both
    // stamps.
    b.entry.stampB = 6;
    // One more than 0xFFFFFFFE is 0xFFFFFFFF, which reads as -1 in the signed stamp. That value is
    // passed over, so the next stamp is 0 and the linked objects are set back to -1.
    p.SetQueryStamp(0xFFFFFFFEu);
    EXPECT_EQ(p.NextQueryStamp(), 0);
    for (Thing* t : {&a, &b}) {
        EXPECT_EQ(t->entry.stampA, -1);
        EXPECT_EQ(t->entry.stampB, -1);
    }
    // The first gather had marked a with 6. Had that mark survived the wrap, this second query
    // numbered 6 would take a for visited and miss it.
    p.SetQueryStamp(5); // the count reaching 6 again finds both
    out.Truncate(0);
    EXPECT_EQ(p.Gather({0, 0, 1536, 1536}, &out), 2u);
    p.Clear();
}

TEST(PartitionTest, AnUnchangedCellRectangleTouchesNothing) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8);
    Thing t;
    // Covers columns 1..2 and rows 5..6 of the 768-unit cells. The later rectangle and the square
    // of the circle, 810..1990, round to the same cells.
    p.UpdateRect(&t, {800, 800, 2000, 2000});
    t.entry.stampA = 5;
    t.entry.stampB = 9;
    std::vector<Tag*> before = ObjectTags(t);
    p.UpdateRect(&t, {810, 790, 2100, 2250}); // other corners in the same cells
    // Compares tag pointers in list order, so taking the object out and putting it back is not
    // accepted even where the cells come out equal.
    EXPECT_EQ(ObjectTags(t), before);
    EXPECT_EQ(t.entry.stampA, 5);
    EXPECT_EQ(t.entry.stampB, 9);
    p.UpdateCircle(&t, {1400, 1400}, 590);
    EXPECT_EQ(ObjectTags(t), before);
    EXPECT_EQ(t.entry.stampA, 5);
    p.Remove(&t);
}

TEST(PartitionTest, MovingOneCellRightReplacesOnlyTheEdgeColumns) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8);
    Thing mover, other;
    mover.value = 1;
    other.value = 2;
    p.UpdateRect(&mover, {800, 4000, 2300, 5300}); // columns 1..2, rows 1..2
    p.UpdateRect(&other, {0, 4000, 6144, 5300});   // every column of rows 1..2, after the mover
    // The mover's tags in column 2, the column shared by the old and the new rectangle. Comparing
    // these pointers after the move shows that the tags themselves stayed.
    std::map<std::pair<uint32_t, uint32_t>, Tag*> kept;
    for (Tag* tag : ObjectTags(mover))
        if (tag->column == 2) kept[{tag->column, tag->row}] = tag;
    mover.entry.stampA = 4;

    p.UpdateRect(&mover, {1600, 4000, 3000, 5300}); // columns 2..3
    EXPECT_TRUE(Same(EntryCells(mover), {2, 1, 4, 3}));
    for (uint32_t row = 1; row <= 2; ++row) {
        EXPECT_EQ(CellValues(p, 1, row), std::vector<int>{2});      // left column gone
        EXPECT_EQ(CellValues(p, 2, row), (std::vector<int>{1, 2})); // kept in place
        EXPECT_EQ(CellValues(p, 3, row), (std::vector<int>{2, 1})); // appended at the back
        // The mover entered first, so its kept tag must still be the front one. Adding it again
        // would have put it behind the other object.
        EXPECT_EQ(p.CellAt(2, row).tags.First(), (kept[{2, row}]));
    }
    EXPECT_EQ(ObjectTags(mover).size(), 4u);
    EXPECT_EQ(mover.entry.stampA, 4); // an object that stays in the grid keeps its stamps
    p.Clear();
}

TEST(PartitionTest, GrowingAroundTheOldRectangleRetagsAtTheBack) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8);
    Thing grower, other;
    grower.value = 1;
    other.value = 2;
    p.UpdateRect(&grower, {1600, 1600, 2300, 2300}); // cell (2, 5)
    // Covers the whole grid, so every cell the grower gets into already holds another object to be
    // ordered against.
    p.UpdateRect(&other, {0, 0, 6144, 6144});
    EXPECT_EQ(CellValues(p, 2, 5), (std::vector<int>{1, 2}));
    // The old cell (2, 5) lies wholly inside the new rectangle. In that case nothing is kept: the
    // object leaves its old cell and is added at the back of all nine, so (2, 5) changes from {1,
    // 2} to {2, 1}.
    p.UpdateRect(&grower, {800, 800, 3000, 3000}); // columns 1..3, rows 4..6
    EXPECT_TRUE(Same(EntryCells(grower), {1, 4, 4, 7}));
    for (uint32_t row = 4; row <= 6; ++row)
        for (uint32_t column = 1; column <= 3; ++column)
            EXPECT_EQ(CellValues(p, column, row), (std::vector<int>{2, 1})) << column << "," << row;
    EXPECT_EQ(ObjectTags(grower).size(), 9u);
    p.Clear();
}

TEST(PartitionTest, AnUpdateThatMissesTheBoundsTakesTheObjectOut) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 8);
    Thing t;
    t.value = 1;
    p.UpdateRect(&t, {100, 100, 900, 900});
    t.entry.stampA = 3;
    t.entry.stampB = 3;
    // Right of the bounds, beyond their y = 0 side, and only touching the right edge.
    const Rect misses[] = {{7000, 100, 8000, 900}, {100, -900, 900, -100}, {6144, 0, 6200, 100}};
    for (const Rect& r : misses) {
        // Puts the object back in, since the miss before took it out. The stamps are set again for
        // the same reason: the miss reset them to -1.
        p.UpdateRect(&t, {100, 100, 900, 900});
        t.entry.stampA = 3;
        t.entry.stampB = 3;
        p.UpdateRect(&t, r);
        EXPECT_TRUE(t.entry.tags.Empty());
        EXPECT_TRUE(Same(EntryCells(t), {0, 0, 0, 0}));
        EXPECT_EQ(t.entry.stampA, -1);
        EXPECT_EQ(t.entry.stampB, -1);
        EXPECT_TRUE(CellValues(p, 0, 7).empty());
    }
    // Back into the grid first, so that the negative radius has something to take out. Radius -10
    // around 100 gives a left edge of 110 and a right edge of 90.
    p.UpdateCircle(&t, {100, 100}, 10);
    p.UpdateCircle(&t, {100, 100}, -10); // a negative radius is an empty square
    EXPECT_TRUE(t.entry.tags.Empty());
}

// The plain model: per cell the objects in list order, per object its cell rectangle. Cells are
// worked out in integers, independently of the partition's float arithmetic.
struct Model {
    int left = 0, top = 0, right = 0, bottom = 0, size = 0;
    uint32_t across = 0, down = 0;
    // Stored row by row, cell (x, y) at y * across + x. Each holds object ids front to back, in
    // the order the partition's tag list must have.
    std::vector<std::vector<int>> cells;
    // Indexed by object id, which is the value member of the Thing. All zeros means not in the
    // grid.
    std::vector<CellRect> rects;

    void Configure(int l, int t, int r, int b, uint32_t n, size_t objects) {
        left = l;
        top = t;
        right = r;
        bottom = b;
        size = static_cast<int>(n * 96);
        // Rounds to the nearest count as the partition does: 2000 / 192 = 10.4 gives 10, 2100 /
        // 192 = 10.9 gives 11.
        across = static_cast<uint32_t>(std::nearbyint(static_cast<double>(r - l) / size));
        down = static_cast<uint32_t>(std::nearbyint(static_cast<double>(b - t) / size));
        cells.assign(across * down, {});
        rects.assign(objects, {0, 0, 0, 0});
    }
    // Integer division cuts towards zero, which equals rounding down only for values of 0 or more.
    // Cells clips to the bounds before dividing, so nothing negative arrives here. CeilDiv relies
    // on the same: 193 / 192 becomes 384 / 192 = 2, while 192 / 192 becomes 383 / 192 = 1.
    static uint32_t FloorDiv(int a, int s) { return static_cast<uint32_t>(a / s); }
    static uint32_t CeilDiv(int a, int s) { return static_cast<uint32_t>((a + s - 1) / s); }
    CellRect Cells(int l, int t, int r, int b) const {
        l = std::max(l, left);
        t = std::max(t, top);
        r = std::min(r, right);
        b = std::min(b, bottom);
        // After clipping, this one test catches rectangles outside the bounds, ones that only
        // touch them, and ones without area.
        if (l >= r || t >= b) return {0, 0, 0, 0};
        // y is flipped because row 0 lies at the bottom coordinate: the larger y, b, gives the
        // first row and t the end row.
        CellRect c = {FloorDiv(l - left, size), FloorDiv(bottom - b, size), CeilDiv(r - left, size),
                      CeilDiv(bottom - t, size)};
        // The start is held one lower than the end, so a rectangle wholly inside the uncovered
        // strip still gets the last column or row and does not come out empty.
        c.x0 = std::min(c.x0, across - 1);
        c.y0 = std::min(c.y0, down - 1);
        c.x1 = std::min(c.x1, across);
        c.y1 = std::min(c.y1, down);
        return c;
    }
    static bool In(const CellRect& c, uint32_t x, uint32_t y) { return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1; }
    // With all set the rectangle is not looked at, and the id leaves every cell.
    void Take(int id, const CellRect& c, bool all) {
        for (uint32_t y = 0; y < down; ++y)
            for (uint32_t x = 0; x < across; ++x)
                if (all || In(c, x, y)) {
                    std::vector<int>& v = cells[y * across + x];
                    v.erase(std::remove(v.begin(), v.end(), id), v.end());
                }
    }
    void Update(int id, int l, int t, int r, int b) {
        const CellRect n = Cells(l, t, r, b);
        const CellRect o = rects[id];
        // The same cells mean that the order in their lists must not change either.
        if (Same(n, o)) return;
        // The overlap of the new and the old rectangle. If they are apart, it comes out with an
        // end at or before its start, which the next line tests for.
        const CellRect in = {std::max(n.x0, o.x0), std::max(n.y0, o.y0), std::min(n.x1, o.x1), std::min(n.y1, o.y1)};
        // True when nothing overlaps or the old rectangle lies wholly inside the new one; then the
        // object is taken out everywhere and added anew. Otherwise the shared cells keep their
        // place. From {1, 1, 3, 3} to {2, 1, 4, 3} the overlap is {2, 1, 3, 3}, not the old
        // rectangle, so only column 1 goes and column 3 is added. An object not in the grid has no
        // overlap and is simply added.
        const bool whole = in.x1 <= in.x0 || in.y1 <= in.y0 || Same(in, o);
        // Taking out comes before adding; the other way round, the id just appended would be
        // erased again. An empty new rectangle ends here, as the loop below has no cells.
        for (uint32_t y = 0; y < down; ++y) {
            for (uint32_t x = 0; x < across; ++x) {
                std::vector<int>& v = cells[y * across + x];
                const bool wasIn = In(o, x, y), isIn = In(n, x, y);
                if (wasIn && (!isIn || whole)) v.erase(std::remove(v.begin(), v.end(), id), v.end());
            }
        }
        for (uint32_t y = n.y0; y < n.y1; ++y)
            for (uint32_t x = n.x0; x < n.x1; ++x)
                if (whole || !In(o, x, y)) cells[y * across + x].push_back(id);
        rects[id] = n;
    }
    void Remove(int id) {
        Take(id, {}, true);
        rects[id] = {0, 0, 0, 0};
    }
    void Clear() {
        for (auto& v : cells) v.clear();
        for (auto& r : rects) r = {0, 0, 0, 0};
    }
};

// Compares the two from both sides, cells to tags and objects to tags. The ASSERT macros only
// leave this function, so the caller has to ask for a fatal failure itself. Object values must
// equal their index in the model.
void CheckAgainstModel(CPartition& p, std::vector<Thing>& things, const Model& m) {
    ASSERT_EQ(p.CellsAcross(), m.across);
    ASSERT_EQ(p.CellsDown(), m.down);
    std::set<Tag*> inCells;
    for (uint32_t y = 0; y < m.down; ++y) {
        for (uint32_t x = 0; x < m.across; ++x) {
            const List<Tag>& tags = p.CellAt(x, y).tags;
            std::vector<int> got;
            for (Tag* t = tags.First(); t; t = tags.Next(t)) {
                got.push_back(static_cast<Thing*>(t->object)->value);
                ASSERT_EQ(t->column, x);
                ASSERT_EQ(t->row, y);
                inCells.insert(t);
            }
            // Compares the order too, not just which objects are present.
            ASSERT_EQ(got, m.cells[y * m.across + x]) << "cell " << x << "," << y;
        }
    }
    size_t tagged = 0;
    for (Thing& t : things) {
        // Looked up by value, not by position in the vector.
        const CellRect& want = m.rects[t.value];
        ASSERT_TRUE(Same(EntryCells(t), want)) << "object " << t.value << " " << EntryCells(t) << " " << want;
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (Tag* tag : ObjectTags(t)) {
            ASSERT_EQ(tag->object, &t);
            ASSERT_TRUE(Model::In(want, tag->column, tag->row));
            ASSERT_TRUE(seen.insert({tag->column, tag->row}).second) << "two tags in one cell";
            ASSERT_TRUE(inCells.count(tag)) << "a tag of the object's list that no cell holds";
        }
        // With no cell seen twice and all inside the rectangle, equal counts mean that every cell
        // of it has its tag.
        ASSERT_EQ(seen.size(), static_cast<size_t>((want.x1 - want.x0) * (want.y1 - want.y0)));
        tagged += seen.size();
        // A rectangle with cells has x1 of at least 1, so 0 means outside the grid. Stamps of
        // objects inside are not checked, because queries change them.
        if (want.x1 == 0) {
            ASSERT_EQ(t.entry.stampA, -1);
            ASSERT_EQ(t.entry.stampB, -1);
        }
    }
    // Each object's tags were found in cells above; equal totals rule out the reverse, a tag left
    // in a cell that is on no object's list.
    ASSERT_EQ(tagged, inCells.size());
}

TEST(PartitionTest, RandomUpdatesMatchAPlainModelAfterEveryStep) {
    // A fixed seed makes a failing step repeatable. The distribution's mapping is up to the
    // standard library, so another library may run a different sequence.
    std::mt19937 rng(20261214);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Thing> things(24);
    for (size_t i = 0; i < things.size(); ++i) things[i].value = static_cast<int>(i);
    // Where each object was last asked to be, as left, top, right, bottom. It is kept through
    // removals, clears and new bounds, so a later small move goes on from there.
    std::vector<std::array<int, 4>> last(things.size(), {0, 0, 1, 1});
    CPartition p(kEntry);
    Model m;
    const uint32_t sizes[] = {2, 4, 8, 16, 32};

    // Gives the partition and the model the same bounds and cell size. Both drop all objects, so
    // the lists start equal again. The coordinates are whole numbers small enough for a float to
    // hold exactly.
    auto configure = [&] {
        uint32_t n = sizes[pick(0, 4)];
        int s = static_cast<int>(n * 96);
        int l = pick(-40, 40) * 32, t = pick(-40, 40) * 32;
        // From 1 to 20 cells, often not a whole number of them.
        int w = std::max(s * 3 / 4, pick(1, 20) * s + (pick(0, 1) ? pick(-s / 3, s / 3) : 0));
        // At least three quarters of a cell, which still rounds to one; under half a cell there
        // would be no row and SetBounds would assert. The random part is at most a third of a
        // cell, so the count never falls on a tie.
        int h = std::max(s * 3 / 4, pick(1, 20) * s + (pick(0, 1) ? pick(-s / 3, s / 3) : 0));
        p.SetBounds(
            {static_cast<float>(l), static_cast<float>(t), static_cast<float>(l + w), static_cast<float>(t + h)}, n);
        m.Configure(l, t, l + w, t + h, n, things.size());
    };
    // Has to come before the loop, since updates and removals assert on a partition without
    // bounds.
    configure();
    for (int step = 0; step < 3000; ++step) {
        // Out of 100: 45 small moves, 15 jumps, 12 removals, 2 new bounds, 1 clear and 25 queries.
        int op = pick(0, 99);
        int id = pick(0, static_cast<int>(things.size()) - 1);
        if (op < 60) {
            std::array<int, 4>& r = last[id];
            if (op < 45) {
                // A small move or resize of the last rectangle.
                int dx = pick(-120, 120), dy = pick(-120, 120);
                // dx and dy shift the whole rectangle, and each edge gets its own extra of up to
                // 40, so the size changes as well.
                r = {r[0] + dx + pick(-40, 40), r[1] + dy + pick(-40, 40), r[2] + dx + pick(-40, 40),
                     r[3] + dy + pick(-40, 40)};
                // Edges that crossed or met are set one unit apart, so a move never yields an
                // empty rectangle.
                if (r[2] <= r[0]) r[2] = r[0] + 1;
                if (r[3] <= r[1]) r[3] = r[1] + 1;
            } else {
                // Anywhere, partly or wholly outside the bounds too.
                int x = pick(m.left - 1500, m.right + 1500), y = pick(m.top - 1500, m.bottom + 1500);
                r = {x, y, x + pick(1, 3000), y + pick(1, 3000)};
            }
            // Holds for 12 of the 60 update values, one update in five.
            if (op % 5 == 0) {
                // The same through the circle form (a square of half-size radius).
                int radius = pick(0, 900);
                int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
                // The stored rectangle becomes the square, so the model gets exactly what the
                // circle covers and the next small move starts from it.
                r = {cx - radius, cy - radius, cx + radius, cy + radius};
                p.UpdateCircle(&things[id], {static_cast<float>(cx), static_cast<float>(cy)},
                               static_cast<float>(radius));
            } else {
                p.UpdateRect(&things[id], {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                                           static_cast<float>(r[3])});
            }
            // Radius 0 gives a square without area, which takes the object out of the partition,
            // so the model removes it too.
            if (r[2] > r[0] && r[3] > r[1])
                m.Update(id, r[0], r[1], r[2], r[3]);
            else
                m.Remove(id);
        } else if (op < 72) {
            // The object may already be outside the grid, so removing an absent one is exercised
            // here as well.
            p.Remove(&things[id]);
            m.Remove(id);
        } else if (op < 74) {
            configure();
        } else if (op < 75) {
            p.Clear();
            m.Clear();
        } else {
            // A query: each object under the area once, exactly those in its cells.
            int x = pick(m.left - 500, m.right), y = pick(m.top - 500, m.bottom);
            int x1 = x + pick(0, 2500), y1 = y + pick(0, 2500);
            std::vector<int> got = GatheredValues(
                p, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x1), static_cast<float>(y1)});
            // A set holds each id once and in ascending order, the form GatheredValues returns for
            // a correct query; an object gathered twice makes the vectors differ.
            std::set<int> want;
            CellRect c = m.Cells(x, y, x1, y1);
            for (uint32_t cy = c.y0; cy < c.y1; ++cy)
                for (uint32_t cx = c.x0; cx < c.x1; ++cx)
                    for (int o : m.cells[cy * m.across + cx]) want.insert(o);
            ASSERT_EQ(got, std::vector<int>(want.begin(), want.end())) << "step " << step;
        }
        CheckAgainstModel(p, things, m);
        // A failed ASSERT in the check or in a called helper does not end this loop, so it is
        // ended here, with the operation that led to the mismatch.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step << " (operation " << op << ", object " << id << ")";
            return;
        }
    }
    p.Clear();
}

TEST(PartitionTest, CellRectanglesInAVisibilityWindow) {
    // The expected corners are the cell plus (12 - cx) * 2^(4 - level), and the same for y with
    // cy. At level 2 with cx = 1, column 9 becomes 9 + 11 * 4 = 53. In the second case 0 + 12 - 20
    // = -8 is held at 0, and x1 is then 2 and not -6: the width is kept.
    const struct {
        CellRect cells;
        int32_t cx, cy;
        uint32_t level;
        CellRect window;
    } cases[] = {
        {{5, 6, 7, 8}, 0, 0, 0, {197, 198, 199, 200}},
        {{0, 0, 2, 2}, 20, 0, 4, {0, 12, 2, 14}}, // x0 held at 0
        {{9, 3, 11, 5}, 1, 2, 2, {53, 43, 55, 45}},
        {{33, 17, 40, 20}, 2, 1, 1, {113, 105, 120, 108}},
        {{5, 6, 7, 9}, 5, 6, 4, {12, 12, 14, 15}}, // level 4: a coarse unit is one cell
        {{33, 2, 40, 3}, 2, 0, 0, {1 + 16 * 12, 2 + 16 * 12, 8 + 16 * 12, 3 + 16 * 12}},
        {{3, 3, 4, 4}, 0, 0, 3, {1 + 2 * 13, 1 + 2 * 13, 2 + 2 * 13, 2 + 2 * 13}},
    };
    for (const auto& c : cases) {
        CellRect w = PartitionCellRectToWindow(c.cells, c.cx, c.cy, c.level);
        EXPECT_TRUE(Same(w, c.window)) << c.cells << " level " << c.level << " -> " << w;
    }
}

TEST(PartitionTest, BoundsFitTellsOwnersWhatSetBoundsAccepts) {
    // Accepted are cell sizes that are powers of two from 2 to 32, with 1 to 255 cells each way
    // after rounding. 90 / 192 = 0.47 rounds to 0 and fails. Reversed, empty, NaN and infinite
    // bounds fail too, and so does -3e38..3e38: both ends are finite, but the width of 6e38 is
    // beyond a float.
    const struct {
        Rect bounds;
        uint32_t n;
        uint32_t fits;
    } cases[] = {
        {{0, 0, 6144, 6144}, 8, 1},        {{0, 0, 255 * 192, 192}, 2, 1},
        {{0, 0, 2000, 2000}, 2, 1},        // not a whole number of cells
        {{0, 0, 256 * 192, 192}, 2, 0},    // 256 cells across
        {{0, 0, 192, 255.6f * 192}, 2, 0}, // rounds to 256 down
        {{0, 0, 6144, 6144}, 3, 0},        {{0, 0, 6144, 6144}, 1, 0},
        {{0, 0, 6144, 6144}, 0, 0},        {{0, 0, 6144, 6144}, 64, 0},
        {{0, 0, 6144, 6144}, 33, 0},       {{0, 0, 90, 6144}, 2, 0}, // under half a cell: no column
        {{10, 0, 10, 6144}, 2, 0},         {{6144, 0, 0, 6144}, 2, 0},
        {{0, kNaN, 6144, 6144}, 2, 0},     {{0, 0, kInf, 6144}, 32, 0},
        {{-3e38f, 0, 3e38f, 6144}, 32, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPartition::BoundsFit(c.bounds, c.n), c.fits) << c.bounds.right << " n " << c.n;
}

// Each child case breaks one rule, and its name must match a string in the table of
// MisuseFailsItsAssertion. Here 12 lies within 2..32 but is not a power of two.
HV_CHILD_CASE(PartitionNotPowerOfTwo) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 12);
}
HV_CHILD_CASE(PartitionZeroSize) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 0);
}
// 1 is a power of two, so it fails only for being below the smallest size.
HV_CHILD_CASE(PartitionSizeOne) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 6144, 6144}, 1);
}
// The bounds are larger here so that 64 * 96 = 6144 still gives 10 cells each way, leaving the
// cell size as the only thing wrong.
HV_CHILD_CASE(PartitionSize64) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 61440, 61440}, 64);
}
HV_CHILD_CASE(PartitionTooManyColumns) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 256 * 192, 192}, 2);
}
// 4 * 96 = 384 gives one column and 256 rows, one more than allowed.
HV_CHILD_CASE(PartitionTooManyRows) {
    CPartition p(kEntry);
    p.SetBounds({0, 0, 384, 256 * 384}, 4);
}
HV_CHILD_CASE(PartitionGatherUnconfigured) {
    CPartition p(kEntry);
    p.GatherCells({0, 0, 1, 1});
}
HV_CHILD_CASE(PartitionUpdateUnconfigured) {
    CPartition p(kEntry);
    Thing t;
    p.UpdateRect(&t, {0, 0, 1, 1});
}
// Removing an object that is not in the grid is fine once bounds are set; without bounds it
// asserts.
HV_CHILD_CASE(PartitionRemoveUnconfigured) {
    CPartition p(kEntry);
    Thing t;
    p.Remove(&t);
}
// Level 4, where a coarse unit is a single cell, is the last one; 5 is one past it.
HV_CHILD_CASE(PartitionWindowLevel) {
    PartitionCellRectToWindow({0, 0, 1, 1}, 0, 0, 5);
}

TEST(PartitionTest, MisuseFailsItsAssertion) {
    HvExpectAsserts({
        {"PartitionNotPowerOfTwo", "Partition", 121},
        {"PartitionZeroSize", "Partition", 121},
        {"PartitionSizeOne", "Partition", 122},
        {"PartitionSize64", "Partition", 123},
        {"PartitionTooManyColumns", "Partition", 138},
        {"PartitionTooManyRows", "Partition", 138},
        {"PartitionGatherUnconfigured", "Partition", 214},
        {"PartitionUpdateUnconfigured", "Partition", 236},
        {"PartitionRemoveUnconfigured", "Partition", 311},
        {"PartitionWindowLevel", "Partition", 402},
    });
}

} // namespace

} // namespace services_partition_test
