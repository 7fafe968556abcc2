// The archive engine's free space, MFT and directory on their own: best fit and merging
// against a simple model, deferred frees, chains and free entry numbers, linked ids, the
// directory's hash sizing and its load checks.
#include "FileSys/ExeArchive.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Extent = CArchiveSpace::Extent;

// Probes each 512-aligned offset and size below upTo and collects the pairs HasFree accepts, in
// offset order. HasFree matches whole free extents only: for a gap at 1024 of 1024 bytes the list
// gets one pair, not its 512-byte parts as well.
std::vector<std::pair<uint64_t, uint32_t>> FreeList(const CArchiveSpace& s, uint64_t upTo) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (uint64_t off = 0; off < upTo; off += 512)
        for (uint32_t size = 512; off + size <= upTo; size += 512)
            if (s.HasFree(off, size)) out.push_back({off, size});
    return out;
}

// Frees that go through a whole commit: pending, ready, applied.
void FreeNow(CArchiveSpace& s, uint64_t offset, uint32_t size) {
    // The three calls must stay in this order, since a free becomes usable space only after it has
    // been made ready and then applied.
    s.Free(offset, size);
    s.MakeReady();
    s.ApplyReady();
}

TEST(ArchiveSpace, FreeingTheLastExtentMovesTheEndPastOneFreeExtentEndingThere) {
    CArchiveSpace s;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Allocate(512), uint64_t(i) * 512);
    FreeNow(s, 1024, 512); // inside: becomes free space
    EXPECT_TRUE(s.HasFree(1024, 512));
    EXPECT_EQ(s.LogicalEnd(), 2048u);
    // The size 300 counts as a whole 512-byte block, so the extent reaches 2048, the current end.
    FreeNow(s, 1536, 300); // the last extent: the end moves to 1536, then past 1024..1536
    EXPECT_EQ(s.LogicalEnd(), 1024u);
    EXPECT_EQ(s.FreeCount(), 0u);
    EXPECT_EQ(s.Allocate(1), 1024u); // grows at the end again
}

TEST(ArchiveSpace, FreedNeighboursJoinOnBothSides) {
    CArchiveSpace s;
    // Six blocks fill 0 to 3072. The block at 2560 stays in use throughout, so the frees below
    // make free extents and never move the end.
    for (int i = 0; i < 6; ++i) s.Allocate(512);
    FreeNow(s, 512, 512);
    FreeNow(s, 2048, 512);
    EXPECT_EQ(s.FreeCount(), 2u);
    FreeNow(s, 1024, 1024); // touches both
    EXPECT_EQ(s.FreeCount(), 1u);
    EXPECT_TRUE(s.HasFree(512, 2048));
    EXPECT_EQ(s.LogicalEnd(), 3072u);
    // The joined extent is half open: 512 and 2559 are free, while 511 and 2560 lie just outside
    // it.
    for (uint64_t at : {511u, 512u, 1800u, 2559u, 2560u}) EXPECT_EQ(s.IsFree(at), at >= 512 && at < 2560) << at;
    // Exact size at the lowest offset wins over a larger extent.
    FreeNow(s, 0, 512); // joins: 0..2560
    EXPECT_TRUE(s.HasFree(0, 2560));
    EXPECT_EQ(s.Allocate(2560), 0u);
    EXPECT_EQ(s.FreeCount(), 0u);
}

TEST(ArchiveSpace, FreesWaitForTheCommitThatMadeThemReady) {
    CArchiveSpace s;
    s.Allocate(512);
    s.Allocate(512);
    s.Free(0, 512);
    EXPECT_EQ(s.Allocate(512), 1024u); // pending: not reusable
    // Only the free of offset 0 becomes ready here; the one for 1024 comes later and stays
    // pending.
    s.MakeReady();
    s.Free(1024, 512); // freed while the commit runs: waits for the next one
    EXPECT_EQ(s.Allocate(512), 1536u);
    // The ready free goes back among the pending ones, so the next MakeReady picks up both
    // offsets, 0 and 1024.
    s.ReadyToPending(); // that commit failed: nothing applied
    s.MakeReady();
    s.ApplyReady();
    EXPECT_TRUE(s.HasFree(0, 512));
    EXPECT_TRUE(s.HasFree(1024, 512));
    // The block at 1536 is still in use and holds the end at 2048.
    EXPECT_EQ(s.LogicalEnd(), 2048u);
}

TEST(ArchiveSpace, SpareRecordsAreCappedAtSixteen) {
    CArchiveSpace s;
    for (int i = 0; i < 40; ++i) s.Allocate(512);
    // Every second block is freed, so no two free extents touch, and block 39, the last, stays in
    // use. All twenty frees therefore remain separate extents, more than the sixteen spare records
    // kept.
    for (int i = 0; i < 40; i += 2) s.Free(uint64_t(i) * 512, 512);
    s.MakeReady();
    s.ApplyReady();
    EXPECT_EQ(s.SpareRecords(), 16u);
    EXPECT_EQ(s.FreeCount(), 20u);
}

TEST(ArchiveSpace, RebuildKeepsTheGapsAndRefusesOverlapsAndExtentsPastTheFile) {
    CArchiveSpace s;
    Array<Extent> extents;
    // The extents are out of order on purpose. Sizes are padded to 512, so 4096 plus 100 ends at
    // 4608, and the empty extent at 9000 is ignored although it lies past the file size of 5000.
    for (Extent e : {Extent{4096, 100}, Extent{0, 32}, Extent{512, 384}, Extent{9000, 0}, Extent{2048, 1024}})
        extents.Add(e);
    ASSERT_TRUE(s.Rebuild(extents, 5000));
    EXPECT_EQ(s.LogicalEnd(), 4608u);
    EXPECT_EQ(FreeList(s, 8192), (std::vector<std::pair<uint64_t, uint32_t>>{{1024, 1024}, {3072, 1024}}));
    EXPECT_FALSE(s.Rebuild(extents, 4150)); // the last extent ends past the file
    // A refused rebuild leaves no free extents behind from the earlier successful one.
    EXPECT_EQ(s.FreeCount(), 0u);
    extents.Add({2560, 512});
    EXPECT_FALSE(s.Rebuild(extents, 5000)); // overlaps 2048..3072
}

// Random allocations and committed frees against a plain model of best fit.
TEST(ArchiveSpace, RandomWorkMatchesASimpleModel) {
    // The fixed seed makes each run repeat the same steps, so a step number printed on failure can
    // be reached again.
    std::mt19937 rng(3);
    CArchiveSpace s;
    std::map<uint64_t, uint32_t> used;
    std::map<uint64_t, uint32_t> free; // model: offset -> size
    uint64_t end = 0;
    for (int step = 0; step < 4000; ++step) {
        // About two steps in three allocate. With nothing in use an allocation is forced, because
        // the other branch takes a remainder by used.size().
        if (used.empty() || rng() % 3 != 0) {
            uint32_t size = 1 + rng() % 4000;
            // Rounds up to whole 512-byte blocks: 512 stays 512 and 513 becomes 1024.
            uint32_t padded = (size + 511) / 512 * 512;
            // Model: exact size at the lowest offset, else the smallest larger extent (lowest offset).
            auto best = free.end();
            // The map runs by rising offset and the comparison is strict, so among equal sizes the
            // lowest offset is kept. An exact fit needs no case of its own, being the smallest
            // size that can qualify.
            for (auto it = free.begin(); it != free.end(); ++it)
                if (it->second >= padded && (best == free.end() || it->second < best->second)) best = it;
            uint64_t want;
            if (best == free.end()) {
                want = end;
                end += padded;
            } else {
                want = best->first;
                // The front of the extent is used and the rest stays free: 512 taken from 1536
                // bytes at 1024 leaves 1024 bytes at 1536.
                uint32_t rest = best->second - padded;
                free.erase(best);
                if (rest) free[want + padded] = rest;
            }
            // The unpadded size is passed, so the class has to do the same rounding as the model.
            ASSERT_EQ(s.Allocate(size), want) << step;
            used[want] = padded;
        } else {
            auto it = used.begin();
            std::advance(it, rng() % used.size());
            uint64_t off = it->first;
            uint32_t size = it->second;
            used.erase(it);
            FreeNow(s, off, size);
            uint64_t lo = off, hi = off + size;
            // The freed offset was in use and cannot be a key in free, so this finds the first
            // free extent after it.
            auto next = free.lower_bound(off);
            if (next != free.end() && next->first == hi) {
                hi += next->second;
                free.erase(next);
            }
            // Searched afresh because next may just have been erased, which makes that iterator
            // invalid.
            auto prev = free.lower_bound(off);
            if (prev != free.begin() && std::prev(prev)->first + std::prev(prev)->second == lo) {
                --prev;
                lo = prev->first;
                free.erase(prev);
            }
            // By now lo includes a free neighbour below, so the end drops past both at once and
            // the model never keeps a free extent touching the end.
            if (hi >= end)
                end = lo;
            else
                free[lo] = uint32_t(hi - lo);
        }
        ASSERT_EQ(s.LogicalEnd(), end) << step;
        ASSERT_EQ(s.FreeCount(), free.size()) << step;
    }
    // The counts already agree, so finding each model extent in the class shows that both hold the
    // same free extents.
    for (auto& [off, size] : free) EXPECT_TRUE(s.HasFree(off, size));
}

HV_CHILD_CASE(ArchiveSpaceDoubleFree) {
    CArchiveSpace s;
    for (int i = 0; i < 4; ++i) s.Allocate(512);
    // Blocks on both sides stay in use, so this leaves a free extent at 512 for the second call to
    // hit instead of moving the end.
    FreeNow(s, 512, 512);
    FreeNow(s, 512, 512);
}

TEST(ArchiveSpace, FreeingFreeSpaceAgainIsAnAssertionFailure) {
    // The string has to match the name given to HV_CHILD_CASE above.
    HvChildResult r = HvRunChild("ArchiveSpaceDoubleFree");
    EXPECT_TRUE(HvChildAsserted(r, "ExeArchive"));
}

// ---- MFT ---------------------------------------------------------------------------------

struct MftFixture : ::testing::Test {
    // Must be declared before mft, which is constructed with a reference to it; members are
    // initialised in declaration order.
    CArchiveSpace space;
    CArchiveMft mft{space};
    void SetUp() override {
        mft.Reset(kArchiveFirstFile);
        for (uint32_t n : {1u, 3u, 2u}) mft.ReserveFixed(n);
    }
    // Follows next from the head until 0, which ends a chain and so is no usable entry number.
    std::vector<uint32_t> Chain(uint32_t head) {
        std::vector<uint32_t> out;
        for (uint32_t n = head; n; n = mft[n].next) out.push_back(n);
        return out;
    }
};

TEST_F(MftFixture, ChainsKeepTheNewestStreamAfterTheHead) {
    uint32_t head = mft.NewEntry(0, 4);
    uint32_t b = mft.NewEntry(head, 7);
    // Inserted directly after the head, ahead of b, so the chain runs 16, 18, 17.
    uint32_t c = mft.NewEntry(head, 9);
    EXPECT_EQ(head, 16u);
    EXPECT_EQ(Chain(head), (std::vector<uint32_t>{head, c, b}));
    // Bit 2 is set on the head alone; the other entries of a chain carry only bit 1.
    EXPECT_EQ(mft[head].flags, 3);
    EXPECT_EQ(mft[b].flags, 1);
    EXPECT_EQ(mft.FindStream(head, 7), b);
    EXPECT_EQ(mft.FindStream(head, 8), 0u);
    EXPECT_EQ(mft.ChainHead(b), head);
    EXPECT_EQ(mft.ChainHead(head), head);
    // The reserved entries 1, 2 and 3 are passed over and the search begins with the first file
    // entry.
    EXPECT_EQ(mft.NextInUse(0, false), head);
    EXPECT_EQ(mft.NextInUse(head, false), 17u);
    // With true only chain heads count, so 17 and 18 are skipped and 0 reports that none is left.
    EXPECT_EQ(mft.NextInUse(head, true), 0u);
}

TEST_F(MftFixture, FreedChainsShrinkTheArrayOrGoOnTheFreeStack) {
    uint32_t a = mft.NewEntry(0, 0);      // 16
    uint32_t a1 = mft.NewEntry(a, 1);     // 17
    uint32_t b = mft.NewEntry(0, 0);      // 18
    uint64_t at = mft.SetData(a1, 700, 8, 0x1234);
    EXPECT_EQ(mft[a1].offset, at);
    EXPECT_EQ(mft[a1].tagLength, 8);
    mft.FreeChain(b); // the last entry: the array shrinks
    EXPECT_EQ(mft.Count(), 18u);
    mft.FreeChain(a); // 16 is not last: free stack; then 17 is last: shrinks
    // Entry 16 is free too, yet the array keeps it because its number is already on the free
    // stack, from which the next NewEntry takes it.
    EXPECT_EQ(mft.Count(), 17u);
    EXPECT_EQ(mft.NewEntry(0, 0), 16u);
    EXPECT_EQ(mft.NewEntry(0, 0), 17u);
    // The chain's extent waits as a pending free.
    space.MakeReady();
    space.ApplyReady();
    // The 700 bytes were the only extent, so freeing them brings the end back to 0.
    EXPECT_EQ(space.LogicalEnd(), 0u);
}

TEST_F(MftFixture, LoadedEntriesReuseTheHighestFreeNumberFirst) {
    Array<MftEntry> loaded(22);
    loaded.ZeroRange(0, 22);
    // Zeroed flags mark an entry as free. That leaves 16, 18, 19 and 20 to reuse; 4 to 15 are zero
    // as well but lie below the first file number and are not handed out.
    for (uint32_t n : {1u, 2u, 3u, 17u, 21u}) loaded[n].flags = 3;
    mft.Swap(loaded);
    EXPECT_EQ(loaded.Count(), 16u); // the previous entries
    EXPECT_EQ(mft.NewEntry(0, 0), 20u);
    EXPECT_EQ(mft.NewEntry(0, 0), 19u);
    EXPECT_EQ(mft.NewEntry(0, 0), 18u);
    EXPECT_EQ(mft.NewEntry(0, 0), 16u);
    // With the free numbers used up, the array grows past its 22 loaded entries.
    EXPECT_EQ(mft.NewEntry(0, 0), 22u);
}

HV_CHILD_CASE(ArchiveMftStreamTwice) {
    CArchiveSpace space;
    CArchiveMft mft(space);
    mft.Reset(kArchiveFirstFile);
    uint32_t head = mft.NewEntry(0, 3);
    // Stream 3 belongs to the head itself, so the check for duplicates covers the head and not
    // only the entries after it.
    mft.NewEntry(head, 3);
}

TEST_F(MftFixture, AStreamTwiceInAChainIsAnAssertionFailure) {
    HvChildResult r = HvRunChild("ArchiveMftStreamTwice");
    EXPECT_TRUE(HvChildAsserted(r, "ExeArchive", 202));
}

// ---- Directory ---------------------------------------------------------------------------

TEST(ArchiveDirectory, LinkedIdsSlotsAndRemoval) {
    CArchiveDirectory d;
    d.Add(50, 16);
    d.Add(7, 16);
    d.Add(90, 16);
    d.Add(8, 17);
    EXPECT_EQ(d.Lookup(7), 16u);
    EXPECT_EQ(d.Lookup(9), 0u);
    FileId lo = 0, hi = 0;
    // Any id of an index can be asked for; the answer is the smallest and largest id naming that
    // index, here neither of them 50.
    ASSERT_EQ(d.LinkedIds(50, &lo, &hi), 1);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 90u);
    ASSERT_EQ(d.LinkedIds(8, &lo, &hi), 1);
    EXPECT_EQ(lo, 8u);
    EXPECT_EQ(hi, 8u);
    EXPECT_EQ(d.LinkedIds(9, &lo, &hi), 0);

    Array<CArchiveDirectory::IndexRecord> records;
    d.IndexRecords(records);
    ASSERT_EQ(records.Count(), 2u);
    for (const auto& r : records) {
        // The test branches on the index because it relies on no order among the records.
        if (r.index == 16) {
            EXPECT_EQ(r.smallest, 7u);
            EXPECT_EQ(r.largest, 90u);
        } else {
            EXPECT_EQ(r.index, 17u);
            EXPECT_EQ(r.smallest, 8u);
            EXPECT_EQ(r.largest, 8u);
        }
    }

    // Remove returns the index only when its last id goes, and 0 otherwise or for an unknown id.
    EXPECT_EQ(d.Remove(7), 0u); // other ids still name 16
    EXPECT_EQ(d.SlotCount(), 4u);
    // The slot is blanked in place, so the slots after it keep their positions. Only removing the
    // last slot shortens the array.
    EXPECT_EQ(d.Slots()[1].fileId, 0u);
    EXPECT_EQ(d.Remove(8), 17u); // the last slot and the last id of 17
    EXPECT_EQ(d.SlotCount(), 3u);
    EXPECT_EQ(d.Remove(8), 0u);
    d.Add(60, 18); // takes the freed slot 1
    EXPECT_EQ(d.Slots()[1].fileId, 60u);
    EXPECT_EQ(d.Slots()[1].mftIndex, 18u);
    d.RemoveIndex(16);
    EXPECT_EQ(d.Lookup(50), 0u);
    EXPECT_EQ(d.Lookup(90), 0u);
    EXPECT_EQ(d.IdCount(16), 0u);
    // Id 60 names index 18, so removing index 16 leaves it alone.
    EXPECT_EQ(d.Lookup(60), 18u);
}

TEST(ArchiveDirectory, BucketsFollowTheSlotCountAndNodesGrowInSteps) {
    CArchiveDirectory d;
    EXPECT_EQ(d.BucketCount(), 512u);
    d.Add(1, 16);
    EXPECT_EQ(d.NodeCapacity(), 1024u); // (512 buckets + 256) padded to 512
    for (FileId id = 2; id <= 1024; ++id) d.Add(id, 16 + id % 5);
    // 1,024 slots just fill the nodes; the next id forces the growth checked below.
    EXPECT_EQ(d.NodeCapacity(), 1024u);
    EXPECT_EQ(d.BucketCount(), 1024u);
    d.Add(1025, 16);
    EXPECT_EQ(d.NodeCapacity(), 1536u); // (1,025 slots + 256) padded to 512
    for (FileId id = 1; id <= 1025; ++id) {
        // Ids 1 and 1025 were added by hand with index 16. For id 1 the formula would give 17.
        // Looking up all ids shows that none was lost as buckets and nodes grew.
        uint32_t want = (id == 1 || id == 1025) ? 16u : 16u + id % 5;
        ASSERT_EQ(d.Lookup(id), want) << id;
    }
    d.Clear();
    EXPECT_EQ(d.BucketCount(), 1024u); // never shrinks
    EXPECT_EQ(d.Lookup(5), 0u);
}

TEST(ArchiveDirectory, LoadKeepsFreeSlotsIgnoresBadIndexesAndRefusesTwiceUsedIds) {
    CArchiveDirectory d;
    const DirSlot slots[] = {{5, 16}, {0, 0}, {6, 0x80000001u}, {7, 40}, {8, 16}, {0, 0}};
    Array<uint32_t> outside;
    ASSERT_TRUE(d.Load(slots, 6, 30, outside));
    // Only 40, which is past the limit of 30, is reported. The index with its top bit set is
    // dropped without being listed.
    EXPECT_EQ(outside.Count(), 1u);
    EXPECT_EQ(outside[0], 40u);
    EXPECT_EQ(d.SlotCount(), 6u);
    EXPECT_EQ(d.Slots()[3].fileId, 0u); // the id naming an index past the MFT is gone
    EXPECT_EQ(d.Lookup(6), 0u);
    EXPECT_EQ(d.Lookup(7), 0u);
    EXPECT_EQ(d.IdCount(16), 2u);
    d.Add(9, 17); // the most recently freed slot first
    EXPECT_EQ(d.Slots()[3].fileId, 9u);
    d.Add(10, 17);
    // Slot 3 was freed last and went first; among the slots that were empty in the loaded data, 5
    // is taken before 1.
    EXPECT_EQ(d.Slots()[5].fileId, 10u);

    const DirSlot twice[] = {{5, 16}, {5, 17}};
    EXPECT_FALSE(d.Load(twice, 2, 30, outside));
    // The refused load also drops what the directory held before, leaving it empty.
    EXPECT_EQ(d.SlotCount(), 0u);
    EXPECT_EQ(d.Lookup(5), 0u);
}

HV_CHILD_CASE(ArchiveDirectoryIdTwice) {
    CArchiveDirectory d;
    d.Add(3, 16);
    // The second index differs, yet the call still fails: an id may appear once in the whole
    // directory, not once per index.
    d.Add(3, 17);
}

TEST(ArchiveDirectory, AddingAnIdTwiceIsAnAssertionFailure) {
    HvChildResult r = HvRunChild("ArchiveDirectoryIdTwice");
    EXPECT_TRUE(HvChildAsserted(r, "ExeArchive", 282));
}

} // namespace
