// The timer queue: order by due time then tie-break word, advancing, the clock's wrap, moving
// every due time at once, and the give-up on an endless burst at one instant.
#include "Base/rtl/PriQ.h"
#include "Engine/Agent/agint.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One list is shared by the whole file and outlives each test, so a test has to clear it before
// the advance it means to check; words left by an earlier test would otherwise show up in the
// comparison.
std::vector<uint32_t>& Fired() {
    static std::vector<uint32_t> fired;
    return fired;
}

class Client : public CAgentTimerClient {
public:
    explicit Client(uint32_t word) { SetTieBreak(word); }
    // The client takes itself out of the queue here. The timer leaves a fired client queued, so
    // without Unqueue it would still be due at the same instant and fire again.
    void OnTimer() override {
        Fired().push_back(TieBreak());
        Unqueue();
    }
};

TEST(AgentTimer, OrdersByDueTimeThenTieBreakAcrossTheWrap) {
    struct Case {
        const char* name;
        uint32_t clock;
        std::vector<std::pair<uint32_t, uint32_t>> dueAndWord;
        uint32_t advance;
        std::vector<uint32_t> fired;
    };
    // In the wrap case the plain values would sort as 5, 0xFFFFFFF8, 0xFFFFFFFF, but the order
    // goes by distance from the clock. From 0xFFFFFFF0 the distances are 21, 8 and 15, so the
    // words fire as 2, 3, 1, and the advance of 32 reaches them all.
    const Case cases[] = {
        {"same due time, smaller word first", 100, {{150, 9}, {150, 2}, {150, 5}}, 50, {2, 5, 9}},
        {"earlier due first", 0, {{30, 1}, {10, 2}, {20, 3}}, 30, {2, 3, 1}},
        {"due times either side of the wrap", 0xFFFFFFF0u, {{0x00000005u, 1}, {0xFFFFFFF8u, 2}, {0xFFFFFFFFu, 3}}, 0x20, {2, 3, 1}},
        {"only what is due within the advance", 0, {{10, 1}, {30, 2}}, 20, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fired().clear();
        CAgentTimer timer;
        // The clock is set before anything is queued, because SetTime shifts the due times of
        // clients already in the queue and the table's values would no longer hold.
        timer.SetTime(c.clock);
        std::vector<std::unique_ptr<Client>> clients;
        for (auto [due, word] : c.dueAndWord) {
            clients.push_back(std::make_unique<Client>(word));
            clients.back()->SetDue(&timer, due);
        }
        timer.Advance(c.advance);
        EXPECT_EQ(Fired(), c.fired);
        // The sum is unsigned and wraps like the clock: 0xFFFFFFF0 + 0x20 gives 0x10.
        EXPECT_EQ(timer.Clock(), c.clock + c.advance);
    }
}

TEST(AgentTimer, AdvanceReturnsTheTimeToTheNextDueClient) {
    Fired().clear();
    CAgentTimer timer;
    timer.SetTime(1000);
    Client a(1), b(2);
    a.SetDue(&timer, 1010);
    b.SetDue(&timer, 1030);
    // The clock goes from 1000 to 1020 and passes a at 1010; b at 1030 is then 10 away, which is
    // the result.
    EXPECT_EQ(timer.Advance(20), 10);
    EXPECT_EQ(timer.Clock(), 1020u);
    EXPECT_EQ(Fired(), std::vector<uint32_t>{1});
    // This advance lands exactly on 1030, so b fires and leaves the queue. With nobody left to
    // wait for, the result is -1, which is distinct from 0, meaning a client is still due now.
    EXPECT_EQ(timer.Advance(10), -1);
    EXPECT_EQ(timer.Count(), 0u);
}

TEST(AgentTimer, AdvancingByZeroFiresWhatIsDueNowAndKeepsTheClock) {
    Fired().clear();
    CAgentTimer timer;
    timer.SetTime(500);
    Client a(1), b(2), later(3);
    a.SetDue(&timer, 500);
    b.SetDue(&timer, 500);
    later.SetDue(&timer, 501);
    // Due at the clock counts as due, so a and b fire without any time passing. The result 1 is
    // the distance from 500 to the client at 501.
    EXPECT_EQ(timer.Advance(0), 1);
    EXPECT_EQ(Fired(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(timer.Clock(), 500u);
}

TEST(AgentTimer, SetTimeMovesEveryDueTimeByTheSameAmount) {
    CAgentTimer timer;
    timer.SetTime(100);
    Client a(1), b(2);
    a.SetDue(&timer, 150);
    b.SetDue(&timer, 120);
    timer.SetTime(0xFFFFFFF0u);
    // The client was 50 ahead of the clock at 100 and stays 50 ahead after the jump. The new due
    // time wraps to 34, and that of b, which was 20 ahead, to 4; the advance of 60 from 16 before
    // the wrap ends at 44 and passes both.
    EXPECT_EQ(a.GetDueTime(), 0xFFFFFFF0u + 50);
    EXPECT_EQ(b.GetDueTime(), 0xFFFFFFF0u + 20);
    Fired().clear();
    timer.Advance(60);
    EXPECT_EQ(Fired(), (std::vector<uint32_t>{2, 1}));
}

TEST(AgentTimer, RequeueingAndDestroyingLeaveTheQueue) {
    CAgentTimer timer;
    auto a = std::make_unique<Client>(1);
    Client b(2);
    a->SetDue(&timer, 40);
    b.SetDue(&timer, 10);
    // Setting a due time on a queued client moves its one entry and adds no second. Were the old
    // entry kept, the count below would be 2 and b would fire for the time 10 as well.
    b.SetDue(&timer, 50); // moves behind a
    a.reset();            // leaves the queue
    Fired().clear();
    EXPECT_EQ(timer.Count(), 1u);
    timer.Advance(100);
    EXPECT_EQ(Fired(), std::vector<uint32_t>{2});
}

// A client that stays due at the clock fires again at once.
class Stubborn : public CAgentTimerClient {
public:
    uint32_t count = 0;
    void OnTimer() override { ++count; }
};

TEST(AgentTimer, AnEndlessBurstAtOneInstantIsLoggedOnceAndWaitsForTheNextAdvance) {
    HvLogLines log;
    CAgentTimer timer;
    timer.SetTime(1000);
    Stubborn s;
    s.SetDue(&timer, 1000);
    // The client never unqueues itself, so it is still due when the advance gives up, and the time
    // to the next due client is 0.
    EXPECT_EQ(timer.Advance(50), 0);
    // The clock already stands at 1000, so there is no firing on arrival and only the 4095 of the
    // burst are counted; a client reached by moving the clock adds one more, as in the next test.
    EXPECT_EQ(s.count, 4095u);
    EXPECT_EQ(timer.Clock(), 1000u) << "the advance stops at that instant";
    EXPECT_FALSE(timer.Burst());
    EXPECT_EQ(HvLogLines::Count(L"events due at 1000"), 1u);
    // The stubborn client is still queued and due at 1000, so it has to go before the next advance
    // can be seen to move on to 1005 and finish at 1010.
    s.Unqueue();
    Client later(7);
    later.SetDue(&timer, 1005);
    Fired().clear();
    timer.Advance(10);
    EXPECT_EQ(Fired(), std::vector<uint32_t>{7});
    EXPECT_EQ(timer.Clock(), 1010u);
}

TEST(AgentTimer, ManyClientsDueAtOneInstantFireOverTwoAdvances) {
    HvLogLines log;
    CAgentTimer timer;
    std::vector<std::unique_ptr<Client>> clients;
    for (uint32_t i = 0; i < 5000; ++i) {
        clients.push_back(std::make_unique<Client>(i));
        clients.back()->SetDue(&timer, 10);
    }
    Fired().clear();
    timer.Advance(20);
    EXPECT_EQ(Fired().size(), 4096u) << "the first on arriving at the instant, then 4095 more";
    EXPECT_EQ(timer.Clock(), 10u);
    // The part of the first advance that was cut off is not made up later: the clock goes from 10
    // by 20 to 30. The 904 clients left over fire first, still at their instant.
    timer.Advance(20);
    EXPECT_EQ(Fired().size(), 5000u);
    EXPECT_EQ(timer.Clock(), 30u);
    // The words were given in rising order, so a strict rise over the whole list shows that the
    // pause between the two advances neither repeated nor reordered a client.
    for (uint32_t i = 1; i < Fired().size(); ++i) ASSERT_LT(Fired()[i - 1], Fired()[i]);
    EXPECT_EQ(HvLogLines::Count(L"Agent timer"), 1u);
}

TEST(AgentTimer, DestroyingTheQueueLetsItsClientsGo) {
    Client a(1), b(2);
    {
        // The inner scope ends the queue while its clients live on. They must come out unqueued,
        // since a link kept to the dead queue would be followed when they are queued again or
        // destroyed.
        CAgentTimer timer;
        a.SetDue(&timer, 10);
        b.SetDue(&timer, 5);
        EXPECT_TRUE(a.IsQueued());
    }
    EXPECT_FALSE(a.IsQueued());
    EXPECT_FALSE(b.IsQueued());
    CAgentTimer other;
    a.SetDue(&other, 3);
    EXPECT_EQ(other.Count(), 1u);
}

TEST(AgentTimer, ANewTieBreakWordReordersAQueuedClient) {
    CAgentTimer timer;
    Client a(1), b(2), c(3);
    a.SetDue(&timer, 10);
    b.SetDue(&timer, 10);
    c.SetDue(&timer, 10);
    // The word is part of the sort key, so changing it on a queued client has to move the client
    // within the heap. It goes from first to last among the three while its due time stays 10.
    a.SetTieBreak(5);
    EXPECT_EQ(a.GetDueTime(), 10u);
    Fired().clear();
    timer.Advance(10);
    EXPECT_EQ(Fired(), (std::vector<uint32_t>{2, 3, 5}));
}

// Clients queued, requeued, unqueued, destroyed and made anew (their numbers reused), words
// changed and the clock moved, at random: every advance fires what a plain sort of the queued
// clients by (due time from the clock, word) says, and the count and due times agree.
TEST(AgentTimer, FiresAsAPlainSortOfTheQueuedClientsUnderRandomChanges) {
    constexpr uint32_t kClients = 400;
    uint32_t seed = 2024;
    // A fixed seed makes each run repeat the same steps, so a failing step number can be
    // reproduced. The low 8 bits are dropped because in such a generator they repeat after short
    // cycles.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    uint32_t words = 0; // every word given once: the order is total
    CAgentTimer timer;
    timer.SetTime(0xFFFF0000u); // the wrap comes within the run
    std::vector<std::unique_ptr<Client>> clients(kClients);
    for (auto& c : clients) c = std::make_unique<Client>(words++);
    for (int step = 0; step < 20000; ++step) {
        Client& c = *clients[next(kClients)];
        switch (next(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            // The 1 keeps each new due time strictly after the clock. The check below that no
            // queued client has distance 0 relies on it.
            c.SetDue(&timer, timer.Clock() + 1 + next(2000));
            break;
        case 4:
            c.Unqueue();
            break;
        case 5:
            // The replaced client may still be queued, so its destructor has to take it out of the
            // middle of the heap. It may also be c itself, which is why c is not used after this
            // line.
            clients[next(kClients)] = std::make_unique<Client>(words++);
            break;
        case 6:
            c.SetTieBreak(words++);
            break;
        case 7:
            if (next(8) == 0) timer.SetTime(timer.Clock() + next(100000));
            break;
        default: {
            const uint32_t ms = next(200);
            std::vector<std::pair<uint32_t, uint32_t>> due; // (due time from the clock, word)
            uint32_t queued = 0;
            for (const auto& k : clients) {
                if (!k->IsQueued()) continue;
                ++queued;
                // The unsigned difference gives the distance across the wrap too: due at 5 with
                // the clock at 0xFFFFFFF0 gives 21.
                const uint32_t d = k->GetDueTime() - timer.Clock();
                ASSERT_GT(d, 0u);
                if (d <= ms) due.push_back({d, k->TieBreak()});
            }
            ASSERT_EQ(timer.Count(), queued) << "step " << step;
            std::sort(due.begin(), due.end());
            std::vector<uint32_t> expected;
            for (auto [d, word] : due) expected.push_back(word);
            Fired().clear();
            timer.Advance(ms);
            ASSERT_EQ(Fired(), expected) << "step " << step;
            ASSERT_EQ(timer.Count(), queued - expected.size());
        }
        }
    }
}

// With many clients alike in due time and word, the order among them is the heap's own: the
// queue fires them in the order the plain intrusive binary heap of the base library gives for
// the same operations.
TEST(AgentTimer, FiresAlikeClientsInThePlainHeapsOrder) {
    struct Node {
        PriQLink link;
        uint32_t due = 0;
        uint32_t tie = 0;
        uint32_t id = 0;
    };
    class Marked : public CAgentTimerClient {
    public:
        // Only four words are shared by all clients, so the id is recorded instead of the word;
        // otherwise a swap among alike clients would go unseen.
        Marked(uint32_t i, uint32_t word) : id(i) { SetTieBreak(word); }
        void OnTimer() override {
            Fired().push_back(id);
            Unqueue();
        }
        uint32_t id;
    };
    constexpr uint32_t kClients = 300;
    uint32_t seed = 77;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    PriQ<Node, PriQOrderTimeThenWord> plain(0);
    // The heap holds pointers to these nodes, so the vector gets its full size at once and must
    // not grow afterwards.
    std::vector<Node> nodes(kClients);
    CAgentTimer timer;
    std::vector<std::unique_ptr<Marked>> clients;
    for (uint32_t i = 0; i < kClients; ++i) {
        nodes[i].id = i;
        nodes[i].tie = next(4);
        clients.push_back(std::make_unique<Marked>(i, nodes[i].tie));
    }
    uint32_t clock = 0, alike = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t i = next(kClients);
        switch (next(6)) {
        case 0:
        case 1:
        case 2: {
            const uint32_t due = clock + 1 + next(20);
            clients[i]->SetDue(&timer, due);
            // The node leaves the heap before its due time changes, since its place depends on
            // that key. Removing and adding again also settles the order among alike nodes, so
            // SetDue has to act in the same way to match.
            if (nodes[i].link.IsQueued()) plain.RemoveAtTyped(nodes[i].link.Index());
            nodes[i].due = due;
            plain.Add(&nodes[i]);
            break;
        }
        case 3:
            clients[i]->Unqueue();
            plain.Remove(&nodes[i]);
            break;
        default: {
            const uint32_t ms = next(6);
            std::vector<uint32_t> expected;
            while (Node* top = plain.Top()) {
                if (top->due - clock > ms) break;
                if (!expected.empty()) {
                    const Node& last = nodes[expected.back()];
                    // The id is also the index into nodes, and a popped node keeps its due time
                    // and word, so the last one taken can still be compared with the new top.
                    alike += last.due == top->due && last.tie == top->tie;
                }
                expected.push_back(top->id);
                plain.Pop();
            }
            Fired().clear();
            timer.Advance(ms);
            clock += ms;
            ASSERT_EQ(Fired(), expected) << "step " << step;
            ASSERT_EQ(timer.Count(), plain.Count());
        }
        }
    }
    EXPECT_GT(alike, 500u) << "the run fires many clients alike one after the other";
}

} // namespace
