// The intrusive priority queue: the orderings in use, removal anywhere and link destruction.
#include "Base/rtl/PriQ.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

// The key must directly follow the link: the orderings find it through PriQLink::Key, not by a
// member name. A field put between the two would be taken for the key.
struct Sized {
    PriQLink link;
    uint32_t size = 0;
};
// `second` comes right after the time, where the orderings with a tie-break read their second
// word.
struct Timed {
    PriQLink link;
    uint32_t time = 0;
    uint32_t second = 0;
};
struct Costed {
    PriQLink link;
    float cost = 0;
};
// Handed to the queue so that it can get from an element to its embedded link.
constexpr uint32_t kSizedOff = offsetof(Sized, link);

// Pops until the queue gives null, so q is empty afterwards. The pointers are the caller's own
// elements; the queue does not own them.
template <class T, class O>
std::vector<T*> Drain(PriQ<T, O>& q) {
    std::vector<T*> out;
    while (T* e = q.Pop()) out.push_back(e);
    return out;
}

} // namespace

HV_CHILD_CASE(PriQAddTwice) {
    PriQ<Sized, PriQOrderLargestU32> q(kSizedOff);
    Sized a;
    q.Add(&a);
    q.Add(&a);
}
// The constructor that takes an offset has already set the queue up, so this Init is the second
// one.
HV_CHILD_CASE(PriQInitTwice) {
    PriQ<Sized, PriQOrderLargestU32> q(kSizedOff);
    q.Init(kSizedOff);
}
HV_CHILD_CASE(PriQAddUnset) {
    PriQ<Sized, PriQOrderLargestU32> q;
    Sized a;
    q.Add(&a);
}

TEST(PriQ, KeyLiesRightAfterTheLink) {
    Sized s;
    EXPECT_EQ(s.link.Key(), static_cast<const void*>(&s.size));
    Timed t;
    EXPECT_EQ(t.link.Key(), static_cast<const void*>(&t.time));
}

TEST(PriQ, ScratchOrderingPopsLargestFirst) {
    PriQ<Sized, PriQOrderLargestU32> q(kSizedOff);
    Sized s[4];
    // The two equal keys check that duplicates are both kept; which of them comes first is not
    // fixed.
    const uint32_t sizes[] = {5, 9, 9, 3};
    for (int i = 0; i < 4; ++i) {
        s[i].size = sizes[i];
        q.Add(&s[i]);
    }
    EXPECT_EQ(q.Count(), 4u);
    std::vector<uint32_t> got;
    for (Sized* e : Drain(q)) {
        got.push_back(e->size);
        EXPECT_FALSE(e->link.IsQueued());
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{9, 9, 5, 3}));
}

TEST(PriQ, TimesOrderBySignedDifferenceAcrossTheWrap) {
    PriQ<Timed, PriQOrderTime> q(offsetof(Timed, link));
    Timed t[4];
    // Read as signed, the times are 16, -16, 4096 and -256. The difference 0x10 - 0xFFFFFFF0 wraps
    // to 32, so 0x10 counts as later although it is the smaller unsigned number. This order holds
    // only while the times compared are less than half the range apart.
    const uint32_t times[] = {0x00000010, 0xFFFFFFF0, 0x00001000, 0xFFFFFF00};
    for (int i = 0; i < 4; ++i) {
        t[i].time = times[i];
        q.Add(&t[i]);
    }
    std::vector<uint32_t> got;
    for (Timed* e : Drain(q)) got.push_back(e->time);
    EXPECT_EQ(got, (std::vector<uint32_t>{0xFFFFFF00, 0xFFFFFFF0, 0x00000010, 0x00001000}));
}

TEST(PriQ, TieBreaksOfTheAgentAndSchedulerOrderings) {
    PriQ<Timed, PriQOrderTimeThenWord> agents(offsetof(Timed, link));
    PriQ<Timed, PriQOrderWakeSequence> sched(offsetof(Timed, link));
    Timed a[4], b[4];
    const uint32_t seconds[] = {7, 0xFFFFFFFF, 1, 3};
    for (int i = 0; i < 4; ++i) {
        // Equal times leave the decision to the second word. Unsigned, 0xFFFFFFFF is the largest
        // and comes last. By signed difference 1 - 0xFFFFFFFF is 2, so it comes before 1.
        a[i].time = b[i].time = 100;
        a[i].second = b[i].second = seconds[i];
        agents.Add(&a[i]);
        sched.Add(&b[i]);
    }
    std::vector<uint32_t> got;
    for (Timed* e : Drain(agents)) got.push_back(e->second);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 3, 7, 0xFFFFFFFF})); // unsigned
    got.clear();
    for (Timed* e : Drain(sched)) got.push_back(e->second);
    EXPECT_EQ(got, (std::vector<uint32_t>{0xFFFFFFFF, 1, 3, 7})); // signed difference
}

TEST(PriQ, FloatOrderings) {
    PriQ<Costed, PriQOrderLargestF32> big(offsetof(Costed, link));
    PriQ<Costed, PriQOrderSmallestF32> small(offsetof(Costed, link));
    Costed a[5], b[5];
    // The negative value matters: its bits read as an unsigned integer would rank above those of
    // 8.25f.
    const float costs[] = {1.5f, -2.0f, 8.25f, 0.0f, 3.0f};
    for (int i = 0; i < 5; ++i) {
        a[i].cost = b[i].cost = costs[i];
        big.Add(&a[i]);
        small.Add(&b[i]);
    }
    std::vector<float> got;
    for (Costed* e : Drain(big)) got.push_back(e->cost);
    EXPECT_EQ(got, (std::vector<float>{8.25f, 3.0f, 1.5f, 0.0f, -2.0f}));
    got.clear();
    for (Costed* e : Drain(small)) got.push_back(e->cost);
    EXPECT_EQ(got, (std::vector<float>{-2.0f, 0.0f, 1.5f, 3.0f, 8.25f}));
}

TEST(PriQ, RandomAddsAndRemovalsKeepTheHeapAndTheLinks) {
    std::mt19937 rng(12345);
    PriQ<Sized, PriQOrderLargestU32> q(kSizedOff);
    // Sized once and never grown, because the queue holds pointers into this vector.
    std::vector<Sized> pool(500);
    for (Sized& s : pool) {
        s.size = rng() % 1000;
        q.Add(&s);
    }
    // The picks can repeat, so Remove may also meet an element that has already left the queue and
    // must leave the heap intact.
    for (int i = 0; i < 200; ++i) q.Remove(&pool[rng() % pool.size()]);
    for (uint32_t i = 0; i < q.Count(); ++i) {
        Sized* e = q.At(i);
        ASSERT_EQ(e->link.Index(), i);
        ASSERT_EQ(e->link.Queue(), &q);
        if (i > 0) {
            // The parent of slot i is (i - 1) / 2, e.g. slot 2 for both 5 and 6, and must not be
            // smaller than its child.
            ASSERT_LE(e->size, q.At((i - 1) / 2)->size);
        }
    }
    uint32_t last = 0xFFFFFFFF;
    for (Sized* e : Drain(q)) {
        ASSERT_LE(e->size, last);
        last = e->size;
    }
}

TEST(PriQ, DestroyingAQueuedElementRemovesIt) {
    PriQ<Sized, PriQOrderLargestU32> q(kSizedOff);
    Sized keep;
    keep.size = 1;
    q.Add(&keep);
    {
        // At the end of this scope the link's destructor has to take the element out; otherwise
        // the queue would keep a pointer to a dead object at its top. `keep` is declared after q,
        // so it too goes before the queue does.
        Sized gone;
        gone.size = 50;
        q.Add(&gone);
        EXPECT_EQ(q.Top(), &gone);
    }
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.Top(), &keep);
}

TEST(PriQ, MisuseNamesPriQAndTheLine) {
    struct Case { const char* child; int line; };
    // The numbers are the assertion lines reported under the PriQ tag and must follow when those
    // lines move.
    for (Case c : {Case{"PriQAddTwice", 184}, Case{"PriQInitTwice", 304}, Case{"PriQAddUnset", 223}}) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "PriQ", c.line)) << c.child;
    }
}
