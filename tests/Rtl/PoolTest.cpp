// The node pool, the ring buffer, the bit set and the owner ring.
#include "Base/rtl/BitArray.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/OwnerRing.h"
#include "Base/rtl/Pool.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Drives the small containers through their public calls and pins exact capacities, addresses and
// word values, so a changed growth or trimming policy shows up here. Each test builds its own
// containers and shares no state with the others. Calls that must end in an assertion are kept
// apart as child cases: the last test starts each by name through HvRunChild and matches the tag
// and line that the child reported.
HV_CHILD_CASE(FifoPopEmpty) {
    Fifo<uint32_t> f;
    f.Pop();
}
// The arguments are first bit, width and value. Three bits hold at most 7, so 8 does not fit.
HV_CHILD_CASE(BitArrayValueTooWide) {
    BitArray b;
    b.SetBits(0, 3, 8);
}

TEST(Pool, BlocksDoubleBetweenTheBounds) {
    struct Case { uint32_t nodeSize; std::vector<uint32_t> blocks; };
    const Case cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048}},
        {100, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const Case& c : cases) {
        Pool p;
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            p.Alloc(c.nodeSize, "Test"); // the first node of a new block
            got.push_back(p.NodesPerBlock());
            // Uses up the rest of the block, so that the next round's first Alloc has to open a
            // new one. It starts at 1 because one node is already taken: a block of 16 needs 15
            // more.
            for (uint32_t k = 1; k < p.NodesPerBlock(); ++k) p.Alloc(c.nodeSize, "Test");
        }
        EXPECT_EQ(got, c.blocks) << c.nodeSize;
        p.FreeAll();
        EXPECT_EQ(p.NodesPerBlock(), 0u);
    }
}

TEST(Pool, HandsOutTheLastNodeOfABlockFirstAndRecyclesFreedNodes) {
    Pool p;
    auto* a = static_cast<char*>(p.Alloc(16, "Test"));
    auto* b = static_cast<char*>(p.Alloc(16, "Test"));
    // The first node lies 16 bytes above the second, so a block is handed out from its high end
    // downwards.
    EXPECT_EQ(a - b, 16);
    p.Free(a);
    EXPECT_EQ(p.Alloc(16, "Test"), a);
    // None of these nodes is freed, so every address must be new to the set, also across block
    // boundaries.
    std::set<void*> seen;
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(p.Alloc(16, "Test")).second);
}

TEST(Fifo, EightByteQueueGrowsByTheStepWithoutDoubling) {
    Fifo<uint64_t> f;
    std::vector<uint32_t> caps;
    for (uint64_t i = 0; i < 200; ++i) {
        uint32_t before = f.Capacity();
        f.Push(i);
        if (f.Capacity() != before) caps.push_back(f.Capacity());
    }
    // Capacity doubles up to 64 and then rises by 32 at a time. The 200 entries pass 192, so the
    // last step is 224.
    EXPECT_EQ(caps, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224}));
    for (uint64_t i = 0; i < 200; ++i) {
        ASSERT_EQ(*f.Peek(), i);
        f.Pop();
    }
    EXPECT_EQ(f.Peek(), nullptr);
}

TEST(Fifo, WrappedContentsSurviveGrowth) {
    // The pop and push pairs move the read position along before the queue grows. With shift = 5,
    // values 0 to 4 leave and 32 to 36 enter, so growth starts with 5 as the oldest. After 100
    // more pushes, `next` is 137 and the drain must reach it without a gap.
    for (uint32_t shift = 0; shift < 40; ++shift) {
        Fifo<uint32_t> f;
        uint32_t next = 0, expect = 0;
        for (uint32_t i = 0; i < 32; ++i) f.Push(next++);
        for (uint32_t i = 0; i < shift % 32; ++i) {
            ASSERT_EQ(*f.Peek(), expect++);
            f.Pop();
            f.Push(next++);
        }
        void* hold = MemAlloc(8, 0, "Test", 1);
        for (uint32_t i = 0; i < 100; ++i) f.Push(next++);
        MemFree(hold);
        while (f.Peek()) {
            ASSERT_EQ(*f.Peek(), expect++) << shift;
            f.Pop();
        }
        EXPECT_EQ(expect, next);
    }
}

TEST(Fifo, GrowDropsTheOldestAndClearKeepsStorage) {
    Fifo<uint32_t> f;
    for (uint32_t i = 0; i < 10; ++i) f.Push(i);
    // The second argument limits how many entries survive. Of 0 to 9 the newest four stay, so 6
    // becomes the front.
    f.Grow(f.Capacity(), 4);
    EXPECT_EQ(f.Count(), 4u);
    EXPECT_EQ(*f.Peek(), 6u);
    uint32_t cap = f.Capacity();
    f.Clear();
    EXPECT_EQ(f.Count(), 0u);
    EXPECT_EQ(f.Capacity(), cap);
    EXPECT_EQ(f.Peek(), nullptr);
}

TEST(BitArray, SetBitsFindAndTrim) {
    BitArray b;
    EXPECT_EQ(b.FindSet(0, 0xFFFFFFFF), -1);
    b.SetBits(37, 1, 1);
    EXPECT_EQ(b.FindSet(0, 0xFFFFFFFF), 37);
    EXPECT_EQ(b.WordCount(), 2u);
    EXPECT_EQ(b.FindClear(0, 0xFFFFFFFF), 0);
    b.SetBits(30, 4, 0xF); // straddles two words
    // Bits 30 and 31 give 0xC0000000 in word 0. Bits 32 and 33 give 3 in word 1, where bit 37
    // already set 0x20, hence 0x23.
    EXPECT_EQ(b.Words()[0], 0xC0000000u);
    EXPECT_EQ(b.Words()[1], 0x23u);
    std::vector<int> bits;
    for (int f = b.FindSet(0, 0xFFFFFFFF); f >= 0;) {
        bits.push_back(f);
        // The mask drops the bits up to and including f. After 33, sh is 2 and the mask
        // 0xFFFFFFFC, which leads to 37. After 31, sh is 32; shifting a 32-bit value that far is
        // undefined, so the mask is 0 and the search may have to go on in the next word.
        uint32_t sh = (f % 32) + 1;
        f = b.FindSet(f / 32, sh == 32 ? 0 : (0xFFFFFFFFu << sh));
        if (f < 0 && sh == 32) f = b.FindSet(bits.back() / 32 + 1, 0xFFFFFFFF);
    }
    EXPECT_EQ(bits, (std::vector<int>{30, 31, 32, 33, 37}));
    // Clearing the last word drops it from the count, since trailing zero words are not kept.
    b.SetBits(32, 32, 0);
    EXPECT_EQ(b.WordCount(), 1u);
    b.SetBits(0, 32, 0xFFFFFFFF);
    EXPECT_EQ(b.FindClear(0, 0xFFFFFFFF), -1); // bits beyond the words are not found
    b.SetBits(0, 32, 0);
    EXPECT_EQ(b.WordCount(), 0u);
}

// Set against SetBits with one bit on the same random bits: the same words, none trailing.
TEST(BitArray, SetGivesTheWordsOfSetBits) {
    uint32_t seed = 99;
    BitArray fast, plain;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The first 1000 bits fall in a small range and often repeat; the later ones reach up to
        // 4999 and force the arrays to grow.
        const uint32_t bit = (seed >> 8) % (i < 1000 ? 300u : 5000u);
        fast.Set(bit);
        plain.SetBits(bit, 1, 1);
        ASSERT_EQ(fast.WordCount(), plain.WordCount());
    }
    for (uint32_t w = 0; w < plain.WordCount(); ++w) EXPECT_EQ(fast.Words()[w], plain.Words()[w]) << w;
    EXPECT_NE(fast.Words()[fast.WordCount() - 1], 0u);
}

TEST(BitArray, SetBytesAndOr) {
    BitArray a, b;
    const uint8_t bytes[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x80};
    a.SetBytes(bytes, sizeof bytes);
    EXPECT_EQ(a.WordCount(), 2u);
    EXPECT_TRUE(a.Test(0));
    // Bit 7 of byte 5 is bit 5 * 8 + 7 = 47, in word 1. The six bytes therefore make two words.
    EXPECT_TRUE(a.Test(47));
    b.SetBits(100, 1, 1);
    b.Or(a);
    EXPECT_EQ(b.WordCount(), 4u);
    EXPECT_TRUE(b.Test(0));
    EXPECT_TRUE(b.Test(47));
    EXPECT_TRUE(b.Test(100));
    const uint8_t zeros[8] = {};
    a.SetBytes(zeros, 8);
    EXPECT_EQ(a.WordCount(), 0u);
}

TEST(OwnerRing, LifeOfABufferRing) {
    int buffer = 0;
    OwnerRing bufNode, alloc[3];
    bufNode.Init();
    bufNode.SetOwner(&buffer);
    // Inserting before the buffer node appends at the tail, so the ring runs alloc[0], alloc[1],
    // alloc[2]. The new nodes take their owner from the ring they join, as none is given one here.
    for (OwnerRing& a : alloc) OwnerRing::InsertBefore(&a, &bufNode);
    for (OwnerRing& a : alloc) EXPECT_EQ(a.Owner<int>(), &buffer);
    EXPECT_EQ(bufNode.next, &alloc[0]);
    EXPECT_EQ(bufNode.prev, &alloc[2]);
    OwnerRing::Remove(&alloc[1]);
    EXPECT_TRUE(alloc[1].IsAlone());
    EXPECT_EQ(alloc[1].owner, nullptr);
    EXPECT_EQ(alloc[0].next, &alloc[2]);
    // Takes the whole ring apart from one node and clears the owner of each, its own included.
    // That is why SetOwner is called again before the node is reused.
    bufNode.UnlinkAll();
    for (OwnerRing* n : {&bufNode, &alloc[0], &alloc[2]}) {
        EXPECT_TRUE(n->IsAlone());
        EXPECT_EQ(n->owner, nullptr);
    }
    bufNode.SetOwner(&buffer);
    EXPECT_EQ(bufNode.owner, &buffer);
}

// Unlike in a ring of several nodes, the owner stays set when there is nothing to unlink.
TEST(OwnerRing, UnlinkAllOnALoneNodeChangesNothing) {
    int owner = 0;
    OwnerRing n;
    n.owner = &owner;
    n.UnlinkAll();
    EXPECT_EQ(n.owner, &owner);
    EXPECT_TRUE(n.IsAlone());
}

TEST(Containers, MisuseOfFifoAndBitArray) {
    HvChildResult r = HvRunChild("FifoPopEmpty");
    EXPECT_TRUE(HvChildAsserted(r, "Fifo", 249));
    r = HvRunChild("BitArrayValueTooWide");
    EXPECT_TRUE(HvChildAsserted(r, "Array", 198));
}
