// The spatial partition: placing, moving, removing, gathering once per query, refused bounds.
#include "Engine/Services/Partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

struct Thing {
    int value = 0;
    IPartition::Entry link{};
};

constexpr uint32_t kLink = static_cast<uint32_t>(offsetof(Thing, link));

std::vector<int> Gathered(CPartition& p, Rect area) {
    Array<void*> out;
    uint32_t n = p.Gather(area, &out);
    EXPECT_EQ(n, out.Count());
    std::vector<int> values;
    for (void* o : out) values.push_back(static_cast<Thing*>(o)->value);
    std::sort(values.begin(), values.end());
    return values;
}

TEST(PartitionTest, UnconfiguredHoldsNothing) {
    CPartition p(kLink);
    Thing a;
    p.UpdateCircle(&a, 1, 1, 1);
    EXPECT_EQ(a.link.placed, 0u);
    EXPECT_TRUE(Gathered(p, {0, 0, 100, 100}).empty());
}

TEST(PartitionTest, GathersEachObjectOncePerQuery) {
    CPartition p(kLink);
    ASSERT_EQ(p.SetBounds({0, 0, 1024, 512}, 6), 1u); // 64-unit cells
    EXPECT_EQ(p.CellsX(), 16u);
    EXPECT_EQ(p.CellsY(), 8u);
    Thing a, b, c;
    a.value = 1;
    b.value = 2;
    c.value = 3;
    p.UpdateCircle(&a, 100, 100, 80); // spans several cells
    p.UpdateCircle(&b, 500, 300, 1);
    p.UpdateCircle(&c, 5000, -50, 1); // clamped onto the top-right border cell
    EXPECT_EQ(Gathered(p, {0, 0, 1024, 512}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Gathered(p, {0, 0, 1024, 512}), (std::vector<int>{1, 2, 3})); // a new stamp each query
    EXPECT_EQ(Gathered(p, {150, 150, 170, 170}), (std::vector<int>{1}));
    EXPECT_EQ(Gathered(p, {1000, 0, 1010, 10}), (std::vector<int>{3}));

    p.UpdateCircle(&a, 900, 400, 1); // moves away
    EXPECT_TRUE(Gathered(p, {150, 150, 170, 170}).empty());
    EXPECT_EQ(Gathered(p, {896, 384, 900, 400}), (std::vector<int>{1}));

    p.Remove(&b);
    p.Remove(&b); // removing twice is harmless
    EXPECT_EQ(Gathered(p, {0, 0, 1024, 512}), (std::vector<int>{1, 3}));

    p.UpdateCircle(&c, std::numeric_limits<float>::quiet_NaN(), 0, 1); // bad position: removed
    EXPECT_EQ(c.link.placed, 0u);

    p.Clear();
    EXPECT_EQ(a.link.placed, 0u);
    EXPECT_TRUE(Gathered(p, {0, 0, 1024, 512}).empty());
}

TEST(PartitionTest, RefusesBadBoundsAndKeepsTheOldGrid) {
    CPartition p(kLink);
    ASSERT_EQ(p.SetBounds({0, 0, 256, 256}, 6), 1u);
    Thing a;
    a.value = 7;
    p.UpdateCircle(&a, 10, 10, 1);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Rect world;
        uint32_t shift;
    } cases[] = {
        {{0, 0, inf, 10}, 4},
        {{10, 0, 10, 10}, 4},  // empty
        {{0, 0, 1e9f, 1e9f}, 0}, // far too many cells
        {{0, 0, 10, 10}, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(p.SetBounds(c.world, c.shift), 0u);
    EXPECT_EQ(p.CellsX(), 4u);
    EXPECT_EQ(Gathered(p, {0, 0, 20, 20}), (std::vector<int>{7}));
}

TEST(PartitionTest, ManyObjectsMatchABruteForceScan) {
    CPartition p(kLink);
    ASSERT_EQ(p.SetBounds({-512, -512, 512, 512}, 5), 1u);
    std::vector<Thing> things(300);
    uint32_t seed = 12345;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<Box> boxes(things.size());
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < things.size(); ++i) {
            things[i].value = static_cast<int>(i);
            float x = rnd(-500, 500), y = rnd(-500, 500), r = rnd(0, 40);
            p.UpdateCircle(&things[i], x, y, r);
            boxes[i] = {x - r, y - r, x + r, y + r};
        }
        Rect q{rnd(-500, 0), rnd(-500, 0), 0, 0};
        q.right = q.left + rnd(0, 400);
        q.bottom = q.top + rnd(0, 400);
        std::vector<int> got = Gathered(p, q);
        // Every object whose square overlaps the query must be found (cells may add neighbours).
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            if (b.x1 >= q.left && b.x0 <= q.right && b.y1 >= q.top && b.y0 <= q.bottom) {
                EXPECT_TRUE(std::binary_search(got.begin(), got.end(), static_cast<int>(i))) << i;
            }
        }
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
    }
}

} // namespace
