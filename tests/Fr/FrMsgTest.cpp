/*
 * Drives frame messages through small test procedures that append each message to a shared log,
 * then checks that log and the values the calls return. The tests follow a message down a stack of
 * procedures, from a child to its parent, out to subscribed frames, and to a procedure at its
 * first and last use. Log entries pile up, so a test clears the log just before the step it wants
 * to look at. Return values carry a tag for the procedure that answered, which lets one number
 * show the route taken.
 */
#include "FrTestSupport.h"

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_msg_test {

namespace {

// The answer encodes the route: 1000 marks this procedure and the level is added to it, so 1000
// means it ran at level 0.
intptr_t BaseProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrLogAdd("base", msg);
    if (msg->code == 100) return 1000 + static_cast<intptr_t>(msg->level);
    (void)wp;
    (void)lp;
    return 0;
}

// Names BaseProc as its base with argument 77 and handles code 101 itself.
intptr_t TopProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // Logged before any branch, so messages that are then passed down show up under both names.
    FrLogAdd("top", msg);
    if (msg->code == kFrameMsgTraits) {
        // wp carries the address of a struct whose members point at the slots to fill, hence the
        // write through each member.
        auto* t = reinterpret_cast<FrameProcTraits*>(wp);
        *t->baseProc = BaseProc;
        *t->baseArgument = 77;
        *t->baseFlags = 5;
        return 0;
    }
    if (msg->code == kFrameMsgAttach) {
        // While attaching, wp points at the creation argument. It is stored in the entry's code
        // field so that FrLogCodes can read it back as 33.
        FrLog().push_back({"top-arg", msg->frame, static_cast<uint32_t>(*reinterpret_cast<intptr_t*>(wp)), true});
        // A send while attaching reaches the topmost procedure already attached.
        FrLog().push_back({"send-during-attach", msg->frame,
                           static_cast<uint32_t>(FrameSend(msg->frame, 100, 0, 0)), true});
        return 0;
    }
    if (msg->code == 101) return 2000 + static_cast<intptr_t>(msg->level);
    // Whatever is not answered here goes down the stack this way; without it code 100 would never
    // reach BaseProc.
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrFixture, BaseProcedureStacksBelowTheGivenOne) {
    FrLog().clear();
    FrameId f = FrameCreate(0, 0, 0, TopProc, 33, nullptr);
    // Attach bottom-up, each with its own argument.
    std::vector<FrLogEntry> attach;
    for (const FrLogEntry& e : FrLog())
        if (e.frame == f && e.code == kFrameMsgAttach) attach.push_back(e);
    // An assertion rather than an expectation, because the next lines index both entries.
    ASSERT_EQ(attach.size(), 2u);
    EXPECT_EQ(attach[0].who, "base");
    EXPECT_EQ(attach[1].who, "top");
    EXPECT_EQ(FrLogCodes("top-arg", f), std::vector<uint32_t>{33});
    EXPECT_EQ(FrLogCodes("send-during-attach", f), std::vector<uint32_t>{1000});

    EXPECT_EQ(FrameSend(f, 101, 0, 0), 2001) << "the top handles its own code at level 1";
    EXPECT_EQ(FrameSend(f, 100, 0, 0), 1000) << "passed down to the base at level 0";
    EXPECT_TRUE(FrameHasProc(f, BaseProc));

    // Drops the creation and send entries, leaving only what the destruction logs.
    FrLog().clear();
    FrameDestroy(f);
    std::vector<std::string> detach;
    for (const FrLogEntry& e : FrLog())
        if (e.frame == f && e.code == kFrameMsgDetach) detach.push_back(e.who);
    // Detaching runs top-down, the reverse of attaching, so the upper procedure still has its base
    // beneath it when it leaves.
    EXPECT_EQ(detach, (std::vector<std::string>{"top", "base"}));
}

// Claims a self notification by writing a non-zero result through lp, but only once the frame has
// a user value. With no user value nothing is written, and the parent's 5 becomes the result.
intptr_t ClaimProc(const FrameMsg* msg, intptr_t, intptr_t lp) {
    FrLogAdd("claim", msg);
    if (msg->code == kFrameMsgSelfNotify && FrameGetUserValue(msg->frame)) {
        *reinterpret_cast<uint32_t*>(lp) = 9;
        return 0;
    }
    if (msg->code == kFrameMsgChildNotify) return 5;
    return 0;
}

TEST_F(FrFixture, NotificationGoesToSelfThenUnclaimedToParent) {
    FrameId parent = FrameCreate(0, 0, 0, ClaimProc, 0, nullptr);
    FrameId child = FrameCreate(parent, 0, 4, ClaimProc, 0, nullptr);
    EXPECT_EQ(FrameNotify(child, 6, 1, 2), 5);
    // Switches the child to claiming, so the same call now yields its own 9 and not the parent's
    // 5.
    FrameSetUserValue(child, 1);
    EXPECT_EQ(FrameNotify(child, 6, 1, 2), 9);
    EXPECT_EQ(FrameNotify(0, 6, 0, 0), 0) << "the root has no parent to tell";
}

// Points at a vector local to the running test, so it has to be set before a broadcast of 200 can
// reach SubProc.
std::vector<FrameId>* g_seen;
FrameId g_unsubscribeOnFirst = 0;
FrameId g_subscribeOnFirst = 0;

intptr_t SubProc(const FrameMsg* msg, intptr_t, intptr_t) {
    if (msg->code == 200) {
        g_seen->push_back(msg->frame);
        // Both ids work once: they are zeroed after use so that later receivers don't repeat the
        // change. Zero means there is nothing to do.
        if (g_unsubscribeOnFirst) { FrameUnsubscribe(g_unsubscribeOnFirst, 200); g_unsubscribeOnFirst = 0; }
        if (g_subscribeOnFirst) { FrameSubscribe(g_subscribeOnFirst, 200); g_subscribeOnFirst = 0; }
    }
    return 0;
}

TEST_F(FrFixture, BroadcastsFollowSubscriptions) {
    std::vector<FrameId> seen;
    g_seen = &seen;
    FrameId a = FrameCreate(0, 0, 0, SubProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 0, SubProc, 0, nullptr);
    FrameId c = FrameCreate(0, 0, 0, SubProc, 0, nullptr);
    FrameBroadcast(200, 0, 0);
    EXPECT_TRUE(seen.empty());
    FrameSubscribe(a, 200);
    // Subscribing twice must not deliver twice; a appears once in the list below.
    FrameSubscribe(a, 200);
    FrameSubscribe(b, 200);
    FrameBroadcast(200, 0, 0);
    EXPECT_EQ(seen, (std::vector<FrameId>{a, b}));

    // a unsubscribes b (not yet reached) and subscribes c: neither gets this broadcast.
    seen.clear();
    g_unsubscribeOnFirst = b;
    g_subscribeOnFirst = c;
    FrameBroadcast(200, 0, 0);
    EXPECT_EQ(seen, (std::vector<FrameId>{a}));
    seen.clear();
    FrameBroadcast(200, 0, 0);
    // The changes made during the previous broadcast count from this one on: b is gone and c has
    // joined after a.
    EXPECT_EQ(seen, (std::vector<FrameId>{a, c}));

    // A destroyed frame's subscriptions go with it.
    seen.clear();
    FrameDestroy(a);
    FrameBroadcast(200, 0, 0);
    EXPECT_EQ(seen, (std::vector<FrameId>{c}));
}

// Two separate functions, because the order checked at shutdown depends on their addresses.
intptr_t ClassProcA(const FrameMsg* msg, intptr_t, intptr_t) { FrLogAdd("A", msg); return 0; }
intptr_t ClassProcB(const FrameMsg* msg, intptr_t, intptr_t) { FrLogAdd("B", msg); return 0; }

// A plain TEST without the fixture, since it starts and shuts down the frame system itself, twice.
TEST(FrClass, LastFrameGoneReachesEveryProcedureOnceHighestFirst) {
    FrLog().clear();
    FrStartup();
    FrameCreate(0, 0, 0, ClassProcA, 0, nullptr);
    FrameCreate(0, 0, 0, ClassProcB, 0, nullptr);
    FrameCreate(0, 0, 0, ClassProcA, 0, nullptr);
    // Two frames use A, yet first use is reported once, while the traits are asked for per frame.
    // These entries are logged under frame 0.
    EXPECT_EQ(FrLogCodes("A", 0), (std::vector<uint32_t>{kFrameMsgFirstUse, kFrameMsgTraits, kFrameMsgTraits}));
    FrLog().clear();
    FrShutdown();
    std::vector<std::string> six;
    for (const FrLogEntry& e : FrLog())
        if (e.code == kFrameMsgLastFrame) six.push_back(e.who);
    // Where the two functions end up in memory is not fixed by the source, so the expected order
    // is worked out at run time.
    bool aHigher = reinterpret_cast<uintptr_t>(&ClassProcA) > reinterpret_cast<uintptr_t>(&ClassProcB);
    EXPECT_EQ(six, aHigher ? (std::vector<std::string>{"A", "B"}) : (std::vector<std::string>{"B", "A"}));
    // Used again after that: first use again.
    FrLog().clear();
    FrStartup();
    FrameCreate(0, 0, 0, ClassProcA, 0, nullptr);
    EXPECT_EQ(FrLogCodes("A", 0).front(), static_cast<uint32_t>(kFrameMsgFirstUse));
    FrShutdown();
    FrLog().clear();
}

} // namespace

} // namespace fr_fr_msg_test
