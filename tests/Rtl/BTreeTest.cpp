// The B-tree: splits, borrowing and merging, searches with another order, iteration.
#include "Base/rtl/BTree.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct Extent {
    uint32_t size;
    uint32_t offset;
};

// A total order by size, then offset. Items with equal size and different offsets stay distinct,
// so Find and Remove can pick out one of them.
int BySize(const void* key, const void* item, uintptr_t) {
    const auto* a = static_cast<const Extent*>(key);
    const auto* b = static_cast<const Extent*>(item);
    if (a->size != b->size) return a->size < b->size ? -1 : 1;
    if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
    return 0;
}

// A non-zero user word replaces the size in the key, and the key may then be null. With a zero
// word the key is read, so it must be valid. Since BySize sorts by size first, this order also
// fits trees built with BySize.
int SizeOnly(const void* key, const void* item, uintptr_t user) {
    uint32_t size = static_cast<const Extent*>(item)->size;
    uint32_t want = static_cast<uint32_t>(user) ? static_cast<uint32_t>(user) : static_cast<const Extent*>(key)->size;
    return want < size ? -1 : (want > size ? 1 : 0);
}

// Checks order and node fill; returns the item count.
uint32_t Check(const BTreeNode* node, bool root, const Extent* lo, const Extent* hi, int depth, int* leafDepth) {
    if (!node) return 0;
    // A node holds at most 16 items and, unless it is the root, at least 8. The root may go down
    // to one; an empty tree has a null root instead of an empty node.
    EXPECT_LE(node->count, 16u);
    if (!root) {
        EXPECT_GE(node->count, 8u);
    }
    EXPECT_GE(node->count, 1u);
    uint32_t n = node->count;
    if (!node->child[0]) {
        // The first leaf reached sets the depth that the other leaves must share.
        if (*leafDepth < 0) *leafDepth = depth;
        EXPECT_EQ(*leafDepth, depth);
    }
    // Items are numbered from 1, so that item i stands between child i - 1 and child i.
    for (uint32_t i = 1; i <= node->count; ++i) {
        const auto* it = static_cast<const Extent*>(node->item[i]);
        if (lo) {
            // Equality with a bound is accepted, because equal items may end up on both sides of a
            // separator.
            EXPECT_GE(BySize(it, lo, 0), 0);
        }
        if (hi) {
            EXPECT_LE(BySize(it, hi, 0), 0);
        }
    }
    for (uint32_t i = 0; i <= node->count; ++i) {
        // Child i lies between items i and i + 1. The first and last child have no item on one
        // side and inherit the bound of this node there.
        const Extent* clo = i ? static_cast<const Extent*>(node->item[i]) : lo;
        const Extent* chi = i < node->count ? static_cast<const Extent*>(node->item[i + 1]) : hi;
        // A node has either all its children or none, which is why looking at child 0 is enough to
        // recognise a leaf.
        EXPECT_EQ(node->child[i] == nullptr, node->child[0] == nullptr);
        n += Check(node->child[i], false, clo, chi, depth + 1, leafDepth);
    }
    return n;
}

uint32_t CheckTree(const BTree& t) {
    // A depth of -1 means that no leaf has been seen yet.
    int leafDepth = -1;
    return Check(t.Root(), true, nullptr, nullptr, 0, &leafDepth);
}

std::vector<uint32_t> WalkSizes(BTree& t) {
    std::vector<uint32_t> out;
    BTreeIterator it;
    // Running the loop until Next returns null also ends the iteration, so the tree can be changed
    // again afterwards.
    for (void* p = it.Begin(&t); p; p = it.Next()) out.push_back(static_cast<Extent*>(p)->size);
    return out;
}

} // namespace

HV_CHILD_CASE(BTreeInsertWhileIterating) {
    BTree t(BySize, sizeof(Extent));
    Extent e = {1, 1};
    // The tree needs an item first: Begin on an empty tree returns null and leaves no iterator
    // active, so the second Insert would be allowed.
    t.Insert(&e);
    BTreeIterator it;
    it.Begin(&t);
    t.Insert(&e);
}

TEST(BTree, SeventeenAscendingInsertsSplitTheRootOnce) {
    BTree t(BySize, sizeof(Extent));
    // The root is full at 16 items. The 17th splits it: item 9 moves up, with 1 to 8 on its left
    // and 10 to 17 on its right.
    for (uint32_t i = 1; i <= 17; ++i) {
        Extent e = {i, 0};
        t.Insert(&e);
    }
    const BTreeNode* root = t.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->count, 1u);
    EXPECT_EQ(root->child[0]->count, 8u);
    EXPECT_EQ(root->child[1]->count, 8u);
    EXPECT_EQ(static_cast<Extent*>(root->item[1])->size, 9u);
    EXPECT_EQ(CheckTree(t), 17u);
}

TEST(BTree, InsertsAndRemovalsKeepOrderAndFill) {
    std::mt19937 rng(7);
    BTree t(BySize, sizeof(Extent));
    std::vector<Extent> live;
    for (uint32_t i = 0; i < 3000; ++i) {
        // The running number as offset makes the items unique even where sizes repeat, so a Find
        // after the removal must fail.
        Extent e = {rng() % 500, i};
        t.Insert(&e);
        live.push_back(e);
    }
    EXPECT_EQ(CheckTree(t), 3000u);
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(t.Remove(&live[i]), 1u);
        // The check walks the whole tree, so it runs on one removal in 97 to keep the test fast.
        if (i % 97 == 0) {
            ASSERT_EQ(CheckTree(t), live.size() - i - 1);
        }
        ASSERT_EQ(t.Find(&live[i]), nullptr);
    }
    EXPECT_EQ(t.Root(), nullptr);
    Extent none = {1, 1};
    EXPECT_EQ(t.Remove(&none), 0u);
}

TEST(BTree, EqualItemsAreAllKeptAndRemovedOneAtATime) {
    BTree t(SizeOnly, sizeof(Extent));
    for (uint32_t i = 0; i < 100; ++i) {
        Extent e = {i % 3, i};
        t.Insert(&e);
    }
    Extent key = {1, 0};
    uint32_t removed = 0;
    while (t.Remove(&key)) ++removed;
    // Of 0 to 99, 33 numbers leave remainder 1; the 34 with remainder 0 and 33 with remainder 2
    // make up the 67 left over.
    EXPECT_EQ(removed, 33u);
    EXPECT_EQ(t.Find(&key), nullptr);
    std::vector<uint32_t> sizes = WalkSizes(t);
    EXPECT_EQ(sizes.size(), 67u);
    // The iterator goes from largest to smallest, so the sizes are sorted when read backwards.
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
}

TEST(BTree, FindWithAnotherOrderMeetsItemsOnTheSearchPath) {
    BTree t(BySize, sizeof(Extent));
    for (uint32_t i = 0; i < 200; ++i) {
        Extent e = {i, 1000 + i};
        t.Insert(&e);
    }
    // Size 0 cannot be sought through the user word, since zero means that the key is used; it is
    // looked up separately below.
    for (uint32_t s = 13; s < 200; s += 13) { // a non-zero user word is the size sought
        auto* hit = static_cast<Extent*>(t.Find(nullptr, SizeOnly, s));
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->size, s);
        EXPECT_EQ(hit->offset, 1000 + s);
    }
    Extent k = {0, 0};
    auto* zero = static_cast<Extent*>(t.Find(&k, SizeOnly, 0));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->offset, 1000u);
}

TEST(BTree, IteratorWalksLargestToSmallestAndReleasesTheTree) {
    BTree t(BySize, sizeof(Extent));
    BTreeIterator it;
    EXPECT_EQ(it.Begin(&t), nullptr);
    EXPECT_EQ(t.ActiveIterators(), 0u);
    // The counts cover a single item, a full root, the first split and taller trees.
    for (uint32_t n : {1u, 16u, 17u, 200u, 1000u}) {
        // Also removes the extra item that the previous round inserted at its end.
        t.Clear();
        for (uint32_t i = 0; i < n; ++i) {
            // 7919 is a prime that divides none of these counts, so the products modulo n give the
            // sizes 0 to n - 1 once each, in mixed order.
            Extent e = {(i * 7919u) % n, 0};
            t.Insert(&e);
        }
        std::vector<uint32_t> got;
        for (void* p = it.Begin(&t); p; p = it.Next()) {
            EXPECT_EQ(t.ActiveIterators(), 1u);
            got.push_back(static_cast<Extent*>(p)->size);
        }
        // Reaching the end releases the tree without a call to End.
        EXPECT_EQ(t.ActiveIterators(), 0u);
        ASSERT_EQ(got.size(), n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], n - 1 - i) << n;
        Extent e = {5, 5};
        t.Insert(&e); // allowed again
    }
    it.Begin(&t);
    // End is needed when a walk is given up early; otherwise the tree would stay locked against
    // changes.
    it.End();
    EXPECT_EQ(t.ActiveIterators(), 0u);
}

TEST(BTree, ChangingWhileIteratingIsAnAssertionFailure) {
    HvChildResult r = HvRunChild("BTreeInsertWhileIterating");
    EXPECT_TRUE(HvChildAsserted(r, "BTree"));
}

// The bound searches against a sorted model, on trees of several heights (also with equal
// items and keys between, below and above every item).
TEST(BTree, BoundSearchesAndEndsMatchASortedModel) {
    std::mt19937 rng(11);
    for (uint32_t count : {0u, 1u, 16u, 17u, 300u, 5000u}) {
        BTree t(BySize, sizeof(Extent));
        std::vector<Extent> model;
        for (uint32_t i = 0; i < count; ++i) {
            // The sizes are even numbers up to 798, so odd keys fall into the gaps between items.
            Extent e = {(rng() % 400) * 2, rng() % 3}; // even sizes, few offsets: many equal items
            t.Insert(&e);
            model.push_back(e);
        }
        auto less = [](const Extent& a, const Extent& b) { return BySize(&a, &b, 0) < 0; };
        std::sort(model.begin(), model.end(), less);
        auto* first = static_cast<Extent*>(t.First());
        auto* last = static_cast<Extent*>(t.Last());
        if (count == 0) {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(last, nullptr);
        } else {
            ASSERT_NE(first, nullptr);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(BySize(first, &model.front(), 0), 0);
            EXPECT_EQ(BySize(last, &model.back(), 0), 0);
        }
        for (uint32_t size = 0; size <= 802; ++size) {
            // Offset 1 is the middle of the three offsets, so an even size also tests a bound
            // within a run of equal sizes. Sizes from 799 on lie above the whole tree.
            Extent key = {size, 1};
            auto lo = std::lower_bound(model.begin(), model.end(), key, less);
            auto* got = static_cast<Extent*>(t.LowerBound(&key));
            if (lo == model.end()) {
                EXPECT_EQ(got, nullptr) << count << " " << size;
            } else {
                ASSERT_NE(got, nullptr) << count << " " << size;
                // Compared by order and not by address, since equal items cannot be told apart in
                // the model.
                EXPECT_EQ(BySize(got, &*lo, 0), 0) << count << " " << size;
            }
            // Below gives the last item smaller than the key, which in the model is the one just
            // before the lower bound.
            auto* below = static_cast<Extent*>(t.Below(&key));
            if (lo == model.begin()) {
                EXPECT_EQ(below, nullptr) << count << " " << size;
            } else {
                ASSERT_NE(below, nullptr) << count << " " << size;
                EXPECT_EQ(BySize(below, &*(lo - 1), 0), 0) << count << " " << size;
            }
        }
        // Another order through the user word: the first item of at least that size.
        if (count) {
            // No item has the odd size 101, so the search has to settle on the next larger size
            // present, if there is one.
            auto* hit = static_cast<Extent*>(t.LowerBound(nullptr, SizeOnly, 101));
            auto want = std::find_if(model.begin(), model.end(), [](const Extent& e) { return e.size >= 101; });
            if (want == model.end()) {
                EXPECT_EQ(hit, nullptr);
            } else {
                ASSERT_NE(hit, nullptr);
                EXPECT_EQ(hit->size, want->size);
            }
        }
    }
}
