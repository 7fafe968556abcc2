// The id manager, the tag list and the id cache.
#include "Base/rtl/IdCache.h"
#include "Base/rtl/IdMgr.h"
#include "Base/rtl/TagList.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests three containers: a manager that hands out ids for pointers, a tag list that takes its
// nodes from growing blocks, and a cache that stores ids in a probed slot array. Obj just gives
// the manager something to point at. The child cases each break one rule, and ExpectAssert runs
// them by name and matches the source and line of the failed check. The other tests pin exact ids,
// block sizes and slot counts, so a change in growth or reuse policy shows up here.
struct Obj {
    int v;
};

void ExpectAssert(const char* child, const char* source, int line) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild(child), source, line)) << child;
}

// Follows the next pointers alone, so a wrong prev goes unnoticed here and has to be checked
// separately.
std::vector<uintptr_t> Tags(const TagList& l) {
    std::vector<uintptr_t> out;
    for (TagListNode* n = l.First(); n; n = n->next) out.push_back(n->tag);
    return out;
}

} // namespace

HV_CHILD_CASE(IdMgrRemoveZero) { IdMgr<Obj> m; m.Remove(0); }
HV_CHILD_CASE(IdMgrAddNull) { IdMgr<Obj> m; m.Add(nullptr); }
// With one object added, id 1 is the last valid one; 2 lies outside the entries.
HV_CHILD_CASE(IdMgrGetPastEnd) { IdMgr<Obj> m; Obj o; m.Add(&o); m.Get(2); }
// Here the id is within range but its entry is free, which a different check catches than for an
// id past the end.
HV_CHILD_CASE(IdMgrGetRemoved) { IdMgr<Obj> m; Obj o; m.Add(&o); m.Remove(1); m.Get(1); }
HV_CHILD_CASE(IdMgrRemoveTwice) { IdMgr<Obj> m; Obj o; m.Add(&o); m.Remove(1); m.Remove(1); }
HV_CHILD_CASE(TagListRemoveNull) { TagList l; l.Remove(nullptr); }
// Destroy demands an empty list, so RemoveAll or single removals must come first.
HV_CHILD_CASE(TagListDestroyNotEmpty) { TagList l; l.AddTail(1); l.Destroy(); }

TEST(IdMgr, FreedIdsAreReusedLastFreedFirst) {
    IdMgr<Obj> m;
    Obj o[4];
    EXPECT_EQ(m.Add(&o[0]), 1u);
    EXPECT_EQ(m.Add(&o[1]), 2u);
    EXPECT_EQ(m.Add(&o[2]), 3u);
    m.Remove(2);
    m.Remove(1);
    // Id 1 was freed last and comes back first, then 2. A new id, 4, is made once no freed one is
    // left.
    EXPECT_EQ(m.Add(&o[0]), 1u);
    EXPECT_EQ(m.Add(&o[1]), 2u);
    EXPECT_EQ(m.Add(&o[3]), 4u);
    EXPECT_EQ(m.Get(4), &o[3]);
    // Zero is never handed out; Get answers it with null, while Remove asserts on it.
    EXPECT_EQ(m.Get(0), nullptr);
    EXPECT_EQ(m.Items().Step(), 64u);
    // Four ids plus the reserved entry 0.
    EXPECT_EQ(m.Items().Count(), 5u);
}

TEST(IdMgr, NextWalksLiveIdsAndIsValidNeverAsserts) {
    IdMgr<Obj> m;
    EXPECT_EQ(m.Next(0), 0u);
    Obj o;
    // The same pointer may be added many times; each Add gives an id of its own.
    for (int i = 0; i < 8; ++i) m.Add(&o);
    for (uint32_t id : {1u, 2u, 4u, 5u, 6u, 8u}) m.Remove(id);
    // Ids 3 and 7 are left. Next gives the first live id above its argument, so a walk starts from
    // 0 and ends when 0 comes back.
    EXPECT_EQ(m.Next(0), 3u);
    EXPECT_EQ(m.Next(3), 7u);
    EXPECT_EQ(m.Next(7), 0u);
    EXPECT_EQ(m.IsValid(3), 1u);
    EXPECT_EQ(m.IsValid(2), 0u);
    EXPECT_EQ(m.IsValid(0), 0u);
    // An id far out of range just gives 0 here, where Get would assert.
    EXPECT_EQ(m.IsValid(1000), 0u);
    // An owner's marker in an entry counts as live.
    m.Items()[2] = reinterpret_cast<Obj*>(~uintptr_t(0));
    EXPECT_EQ(m.IsValid(2), 1u);
    EXPECT_EQ(m.Get(2), reinterpret_cast<Obj*>(~uintptr_t(0)));
    m.Remove(2);
    EXPECT_EQ(m.IsValid(2), 0u);
}

TEST(IdMgr, MisuseNamesIdMgrAndTheLine) {
    ExpectAssert("IdMgrRemoveZero", "IdMgr", 89);
    ExpectAssert("IdMgrAddNull", "IdMgr", 109);
    ExpectAssert("IdMgrGetPastEnd", "IdMgr", 72);
    ExpectAssert("IdMgrGetRemoved", "IdMgr", 73);
    ExpectAssert("IdMgrRemoveTwice", "IdMgr", 89);
}

TEST(TagList, BlocksOf21DoublingAndResetByRemoveAll) {
    TagList l;
    EXPECT_EQ(l.BlockNodes(), 1u);
    TagListNode* first = l.AddTail(1);
    EXPECT_EQ(l.BlockNodes(), 21u);
    std::vector<TagListNode*> nodes = {first};
    for (uintptr_t i = 2; i <= 21; ++i) nodes.push_back(l.AddTail(i));
    EXPECT_EQ(nodes[1], nodes[0] + 1); // a new block hands out nodes in address order
    EXPECT_EQ(l.BlockNodes(), 21u);
    l.AddTail(22);
    EXPECT_EQ(l.BlockNodes(), 42u);
    // Tags 23 to 63 use up the block of 42 and tag 64 opens the third block, which has 84 nodes.
    for (uintptr_t i = 23; i <= 21 + 42 + 1; ++i) l.AddTail(i);
    EXPECT_EQ(l.BlockNodes(), 84u);
    l.RemoveAll();
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    l.AddTail(5);
    // RemoveAll also resets the growth: the next block is 21 nodes again, not 168.
    EXPECT_EQ(l.BlockNodes(), 21u);
    l.RemoveAll();
}

TEST(TagList, BlockSizesCapAt2730) {
    TagList l;
    std::vector<uint32_t> sizes;
    uint32_t last = l.BlockNodes();
    for (uint32_t i = 0; i < 21 + 42 + 84 + 168 + 336 + 672 + 1344 + 2688 + 2730 + 1; ++i) {
        l.AddTail(i);
        // The tenth block has the same size as the ninth, so a change of size can't reveal it. The
        // second condition records it by position instead: the nine blocks hold 8,085 nodes, and i
        // == 8085 is the first node after them.
        if (l.BlockNodes() != last || (i > 0 && sizes.size() == 9 && i == 21u + 42 + 84 + 168 + 336 + 672 + 1344 + 2688 + 2730)) {
            sizes.push_back(l.BlockNodes());
            last = l.BlockNodes();
        }
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}));
    l.RemoveAll();
}

TEST(TagList, InsertAfterAndRemoveRecyclesTheNode) {
    TagList l;
    TagListNode* a = l.NewNode();
    a->tag = 1;
    l.InsertAfter(nullptr, a);
    EXPECT_EQ(l.First(), a);
    EXPECT_EQ(l.Last(), a);
    TagListNode* c = l.AddTail(3);
    TagListNode* b = l.NewNode();
    b->tag = 2;
    l.InsertAfter(a, b);
    EXPECT_EQ(Tags(l), (std::vector<uintptr_t>{1, 2, 3}));
    // Tags has shown the forward order; this confirms that inserting b also updated the back link
    // of its follower.
    EXPECT_EQ(c->prev, b);
    l.Remove(b);
    EXPECT_EQ(Tags(l), (std::vector<uintptr_t>{1, 3}));
    // A removed node is handed out before an unused one from the block. This b stays unlinked, so
    // below just a and c are recycled, the last removed first.
    EXPECT_EQ(l.NewNode(), b);
    l.Remove(a);
    l.Remove(c);
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    EXPECT_EQ(l.NewNode(), c);
}

TEST(TagList, MisuseNamesTagListAndTheLine) {
    ExpectAssert("TagListRemoveNull", "TagList", 267);
    ExpectAssert("TagListDestroyNotEmpty", "TagList", 122);
}

TEST(IdCache, ResetSizesForTwiceTheIds) {
    struct Case { uint32_t n, slots; };
    // The slot count is the smallest power of two that is at least twice n: 3 gives 6 and so 8, 5
    // gives 10 and so 16, 100 gives 200 and so 256.
    for (Case c : {Case{3, 8}, Case{4, 8}, Case{5, 16}, Case{1, 2}, Case{100, 256}}) {
        IdCache s;
        IdCacheReset(&s, c.n);
        EXPECT_EQ(s.slots.Count(), c.slots) << c.n;
    }
}

TEST(IdCache, ProbingAddsAndFinds) {
    IdCache s;
    EXPECT_EQ(IdCacheContains(&s, 5), 0u); // empty: no probing
    IdCacheReset(&s, 4);
    EXPECT_EQ(IdCacheAdd(&s, 1), 1u);
    EXPECT_EQ(IdCacheAdd(&s, 1), 0u);
    // With 8 slots, 9 starts at slot 1 like the id 1 (9 mod 8 is 1), finds it taken and goes to
    // slot 2.
    EXPECT_EQ(IdCacheAdd(&s, 9), 1u);
    // The count is set by hand to the two ids that were new, so the lookups below work on a cache
    // that counts as filled.
    s.count = 2;
    EXPECT_EQ(s.slots[1], 1u);
    EXPECT_EQ(s.slots[2], 9u);
    EXPECT_EQ(IdCacheContains(&s, 1), 1u);
    EXPECT_EQ(IdCacheContains(&s, 9), 1u);
    // 17 starts at slot 1 too, passes 1 and 9 and stops at the empty slot 3.
    EXPECT_EQ(IdCacheContains(&s, 17), 0u);
    IdCacheClear(&s);
    // Clearing drops the ids but keeps the slots.
    EXPECT_EQ(s.slots.Count(), 8u);
    EXPECT_EQ(IdCacheContains(&s, 1), 0u);
}

TEST(IdCache, AddManyRebuildsBeforePassingTwoThirds) {
    IdCache s;
    IdCacheReset(&s, 4); // 8 slots
    const uint32_t ids[] = {3, 4, 5, 6, 7, 8};
    // 3 x 6 = 18 is not below 2 x 8 = 16, so the cache is rebuilt first: twice 6 ids is 12,
    // rounded up to 16 slots.
    IdCacheAddMany(&s, 6, ids);
    EXPECT_EQ(s.slots.Count(), 16u);
    EXPECT_EQ(s.count, 6u);
    const uint32_t more[] = {8, 9, 3, 9};
    IdCacheAddMany(&s, 4, more); // 3 x (4 + 6) = 30 >= 32? no: added one by one
    EXPECT_EQ(s.slots.Count(), 16u);
    // Just 9 is new: 8 and 3 are already present, and the second 9 repeats the first.
    EXPECT_EQ(s.count, 7u);
    std::vector<uint32_t> big;
    for (uint32_t i = 1; i <= 100; ++i) big.push_back(i * 7919u);
    IdCacheAddMany(&s, 100, big.data());
    EXPECT_EQ(s.count, 107u);
    // Twice the 107 ids is 214, rounded up to 256. The smallest new id is 7919, so none repeats a
    // stored one.
    EXPECT_EQ(s.slots.Count(), 256u);
    for (uint32_t id : big) ASSERT_EQ(IdCacheContains(&s, id), 1u);
    for (uint32_t id : ids) ASSERT_EQ(IdCacheContains(&s, id), 1u);
    EXPECT_EQ(IdCacheContains(&s, 2), 0u);
}
