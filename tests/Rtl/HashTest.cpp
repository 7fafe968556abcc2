// The intrusive hash table: bucket sizing, growth on crowded chains, lookup and removal.
#include "Base/rtl/Hash.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises a hash table whose links live inside its elements. Entry is the element, found by its
// id, and kHashOff tells Init where its link sits. Add takes a hash from the caller, so tests can
// either steer entries into a chosen bucket or pass HashOf(id) to make Find work. The child cases
// break one rule each and are run by the last test.
struct Entry {
    uint32_t id = 0;
    HashLink hash;
    int payload = 0;
};
using EntryHash = Hash<Entry, HashByMember<Entry, uint32_t, &Entry::id>>;
constexpr uint32_t kHashOff = offsetof(Entry, hash);

} // namespace

HV_CHILD_CASE(HashFindUninitialised) {
    EntryHash h;
    h.Find(3);
}
HV_CHILD_CASE(HashInitNotEmpty) {
    EntryHash h;
    h.Init(kHashOff, 8);
    // Static, so it outlives the table declared before it; a local would be destroyed first while
    // still linked.
    static Entry e;
    h.Add(&e, 1);
    h.Init(kHashOff, 8);
}
HV_CHILD_CASE(HashResizeNotPowerOfTwo) {
    EntryHash h;
    h.Init(kHashOff, 8);
    h.Resize(12);
}

TEST(Hash, ByteHashMixesEveryByte) {
    EXPECT_EQ(HashBytes(nullptr, 0), 0x325D1EAEu);
    uint32_t key = 0x01020304;
    EXPECT_EQ(HashKey(key), HashBytes(&key, 4));
    EXPECT_NE(HashKey(1), HashKey(2));
    // The same byte value at two different positions: the hash must depend on where a byte stands,
    // not just on its value.
    EXPECT_NE(HashKey(0x100), HashKey(0x10000));
    // Values of the recurrence over the table, worked out apart from this code.
    const uint8_t bytes[] = {0x00, 0xFF, 0x7F, 0x80};
    EXPECT_EQ(HashBytes(bytes, 4), 0xF1469F2Au);
    EXPECT_EQ(HashBytes("abc", 3), 0xCA695569u);
    const uint8_t one = 1, two = 2;
    EXPECT_EQ(HashBytes(&one, 1), 0x1C8F0531u);
    EXPECT_EQ(HashBytes(&two, 1), 0xC15416F2u);
    EXPECT_EQ(HashKey(0x01020304), 0x929527E1u); // the bytes 04 03 02 01 in memory order
}

TEST(Hash, InitRoundsBucketsUpToAPowerOfTwoAtLeastEight) {
    struct Case { uint32_t n, buckets; };
    // 0 and 5 are raised to the minimum of 8, 8 stays as it is, and 9 and 100 go up to 16 and 128.
    for (Case c : {Case{0, 8}, Case{5, 8}, Case{8, 8}, Case{9, 16}, Case{100, 128}}) {
        EntryHash h;
        h.Init(kHashOff, c.n);
        EXPECT_EQ(h.BucketCount(), c.buckets) << c.n;
    }
}

TEST(Hash, FifthElementInAChainDoublesTheBucketsBeforeLinking) {
    EntryHash h;
    h.Init(kHashOff, 8);
    Entry e[6];
    // Hashes that all land in bucket 1 of 8; with 16 buckets they split between 1 and 9.
    const uint32_t hashes[] = {1, 9, 17, 25, 33, 41};
    for (int i = 0; i < 4; ++i) {
        e[i].id = i;
        h.Add(&e[i], hashes[i]);
    }
    EXPECT_EQ(h.BucketCount(), 8u);
    EXPECT_EQ(h.ChainLength(1), 4u);
    // Bucket 1 already holds four, so the table grows first and 33 is placed by the new size: 33
    // mod 16 is 1, while 9 and 25 move to bucket 9.
    h.Add(&e[4], hashes[4]);
    EXPECT_EQ(h.BucketCount(), 16u);
    EXPECT_EQ(h.ChainLength(1), 3u); // 1, 17, 33
    EXPECT_EQ(h.ChainLength(9), 2u); // 9, 25
}

TEST(Hash, ChainsGrowWithoutLimitAtTheLimit) {
    EntryHash h;
    h.Init(kHashOff, 1024);
    std::vector<Entry> e(10);
    // All ten hashes fall in bucket 5 of 1024. One more doubling would split them between 5 and
    // 1029, so a chain of ten shows that growth has stopped.
    for (uint32_t i = 0; i < 10; ++i) h.Add(&e[i], 5 + 1024 * i);
    EXPECT_EQ(h.BucketCount(), 1024u);
    EXPECT_EQ(h.ChainLength(5), 10u);
}

TEST(Hash, FindRemoveAndIterateInInsertionOrder) {
    std::vector<std::unique_ptr<Entry>> all; // outlives the table
    EntryHash h;
    h.Init(kHashOff, 8);
    for (uint32_t i = 0; i < 3000; ++i) {
        all.push_back(std::make_unique<Entry>());
        all.back()->id = i * 7;
        all.back()->payload = static_cast<int>(i);
        // The hash must be the one Find computes from the id, or Find would search another bucket.
        h.Add(all.back().get(), EntryHash::HashOf(i * 7));
    }
    EXPECT_EQ(h.BucketCount(), 1024u);
    for (uint32_t i = 0; i < 3000; ++i) {
        Entry* e = h.Find(i * 7);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->payload, static_cast<int>(i));
    }
    EXPECT_EQ(h.Find(1), nullptr);
    h.Remove(all[10].get());
    EXPECT_EQ(h.Find(70), nullptr);
    EXPECT_FALSE(h.Contains(all[10].get()));
    uint32_t n = 0;
    int last = -1;
    for (Entry* e = h.First(); e; e = h.Next(e)) {
        // Payloads rise with insertion, so this fails if any of the doublings from 8 to 1024
        // buckets disturbed the walking order.
        EXPECT_GT(e->payload, last);
        last = e->payload;
        ++n;
    }
    EXPECT_EQ(n, 2999u);
    // Changes the walking order alone: the second entry becomes First, while Find(0) still reaches
    // the moved one through its bucket.
    h.Reorder(all[0].get(), 2, nullptr);
    EXPECT_EQ(h.First(), all[1].get());
    EXPECT_EQ(h.Find(0), all[0].get());
}

TEST(Hash, MisuseNamesHashOrArrayAndTheLine) {
    HvChildResult r = HvRunChild("HashFindUninitialised");
    // Find before Init is caught by a check in Array, not by one of the table's own.
    EXPECT_TRUE(HvChildAsserted(r, "Array", 576));
    r = HvRunChild("HashInitNotEmpty");
    EXPECT_TRUE(HvChildAsserted(r, "Hash", 445));
    r = HvRunChild("HashResizeNotPowerOfTwo");
    EXPECT_TRUE(HvChildAsserted(r, "Hash", 459));
}
