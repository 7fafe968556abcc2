/*
 * Records the messages that frame procedures receive while frames are created, closed and
 * destroyed, and compares the recorded order with the expected one. The procedures append to one
 * shared log, which tests clear after their setup so that it holds just what the action under test
 * caused. Cases that depend on unused ids, or that must end in an assertion, are named child cases
 * started in a separate process. The calling tests then judge that process by its exit code, its
 * printed text or the source its assertion names.
 */
#include "Engine/Frames/FrTest.h"
#include "FrTestSupport.h"

#include "tests/support/HvChild.h"

#include <cstdio>

namespace {

// Logs before forwarding, so anything the default procedure sets off is recorded after the message
// that caused it.
intptr_t LogProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrLogAdd("log", msg);
    return FrameDefaultProc(msg, wp, lp);
}

// Vetoes the close query when its user value says so; claims nothing else.
intptr_t VetoProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrLogAdd("veto", msg);
    // User value 1 refuses the frame's own close: lp points to the answer word, and a nonzero
    // answer is the veto.
    if (msg->code == kFrameMsgCloseQuery && FrameGetUserValue(msg->frame) == 1)
        *reinterpret_cast<uint32_t*>(lp) = 1;
    // User value 2 refuses a child's close. Here wp carries a notification record, and the answer
    // word lies behind the record's lparam, not behind lp.
    if (msg->code == kFrameMsgChildNotify) {
        auto* rec = reinterpret_cast<FrameNotifyRecord*>(wp);
        if (rec->code == kFrameNotifyClose && FrameGetUserValue(msg->frame) == 2)
            *reinterpret_cast<uint32_t*>(rec->lparam) = 1;
    }
    return 0;
}

// Destroys its own frame again while told that it is being destroyed.
intptr_t SelfDestroyProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrLogAdd("self", msg);
    if (msg->code == kFrameMsgSelfNotify &&
        reinterpret_cast<FrameNotifyRecord*>(wp)->code == kFrameNotifyDestroying)
        FrameDestroy(msg->frame);
    // Detach is a second point of re-entry, later in the same teardown, so the guard against
    // nested destruction has to hold through both.
    if (msg->code == kFrameMsgDetach) FrameDestroy(msg->frame);
    return FrameDefaultProc(msg, wp, lp);
}

using Fr = FrFixture;

TEST_F(Fr, RootIsFirstIdAndDeadIdsWaitForTheTick) {
    // The root's number is the one fixed id here. The others are compared with each other, because
    // ids used by earlier tests in this process can shift them.
    EXPECT_EQ(m_root, 1u);
    FrameId a = FrameCreate(0, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 2, LogProc, 0, nullptr);
    EXPECT_NE(a, b);
    EXPECT_GT(a, 1u);
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(a));
    // a is dead but not yet released. Handing its id out now would let a stale copy of a name the
    // new frame.
    FrameId c = FrameCreate(0, 0, 3, LogProc, 0, nullptr);
    EXPECT_NE(c, a) << "a dead id is not reused within the tick";
    FrameIdReleaseDead();
    FrameId d = FrameCreate(0, 0, 4, LogProc, 0, nullptr);
    EXPECT_EQ(d, a) << "after the tick the freed id comes before new ones";
    EXPECT_FALSE(FrameIsValid(0x7fff));
}

TEST_F(Fr, CreationOrderAndCreationStyles) {
    // Both styles must appear as state bits without adding messages of their own, so the expected
    // list stays at exactly three codes.
    FrameId f = FrameCreate(0, kFrameStyleHidden | kFrameStyleDisabled, 7, LogProc, 0, nullptr);
    std::vector<uint32_t> codes = FrLogCodes("log", f);
    std::vector<uint32_t> want = {kFrameMsgAttach, kFrameMsgSelfNotify, kFrameMsgCreated};
    EXPECT_EQ(codes, want);
    uint32_t state = FrameGetState(f);
    EXPECT_TRUE(state & kFrameStateCreated);
    EXPECT_TRUE(state & kFrameStateHidden);
    EXPECT_TRUE(state & kFrameStateDisabled);
    EXPECT_EQ(FrameGetChildId(f), 7u);
    EXPECT_EQ(FrameGetParent(f), m_root);
}

TEST_F(Fr, SubtreeDestroyedLastFirstWithIdsValidInDetach) {
    // The tree is top(a(a1), b(b1, b2)). Later siblings go first and children go before their
    // parent, which gives b2, b1, b, a1, a, top.
    FrameId top = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId a = FrameCreate(top, 0, 1, LogProc, 0, nullptr);
    FrameId a1 = FrameCreate(a, 0, 11, LogProc, 0, nullptr);
    FrameId b = FrameCreate(top, 0, 2, LogProc, 0, nullptr);
    FrameId b1 = FrameCreate(b, 0, 21, LogProc, 0, nullptr);
    FrameId b2 = FrameCreate(b, 0, 22, LogProc, 0, nullptr);
    FrLog().clear();
    FrameDestroy(top);
    std::vector<FrameId> detachOrder;
    for (const FrLogEntry& e : FrLog())
        if (e.code == kFrameMsgDetach) {
            detachOrder.push_back(e.frame);
            // Uses the flag stored with the log entry, because asking FrameIsValid at this point
            // would give false, as the loop below confirms.
            EXPECT_TRUE(e.live) << "frame " << e.frame;
        }
    std::vector<FrameId> want = {b2, b1, b, a1, a, top};
    EXPECT_EQ(detachOrder, want);
    for (FrameId f : want) EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(FrameGetFirstChild(m_root), 0u);
}

TEST_F(Fr, NestedDestroyDuringDestructionIsHarmless) {
    FrameId f = FrameCreate(0, 0, 0, SelfDestroyProc, 0, nullptr);
    // The child re-enters as well, so its nested calls run inside the teardown that its parent has
    // already started.
    FrameCreate(f, 0, 0, SelfDestroyProc, 0, nullptr);
    FrLog().clear();
    FrameDestroy(f);
    EXPECT_FALSE(FrameIsValid(f));
    int notifies = 0, detaches = 0;
    for (const FrLogEntry& e : FrLog()) {
        // The notification's code is not checked, so an extra self notification of whatever kind
        // would also break the count of one.
        if (e.frame == f && e.code == kFrameMsgSelfNotify) ++notifies;
        if (e.frame == f && e.code == kFrameMsgDetach) ++detaches;
    }
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(detaches, 1);
}

TEST_F(Fr, CloseVetoes) {
    FrameId parent = FrameCreate(0, 0, 0, VetoProc, 0, nullptr);
    struct Case { intptr_t selfVeto; intptr_t parentVeto; uint32_t result; bool notified; };
    // A close that goes through returns 1 and the frame is gone. With the frame's own veto the
    // result is 0 and the parent is not even told; with the parent's veto the result is 0 although
    // the parent was notified.
    const Case cases[] = {{0, 0, 1, true}, {1, 0, 0, false}, {0, 2, 0, true}};
    for (const Case& c : cases) {
        FrameSetUserValue(parent, c.parentVeto);
        FrameId f = FrameCreate(parent, 0, 0, VetoProc, 0, nullptr);
        FrameSetUserValue(f, c.selfVeto);
        // Cleared after the child is created, so a notification found below was raised by
        // FrameClose and not by the setup.
        FrLog().clear();
        EXPECT_EQ(FrameClose(f), c.result);
        EXPECT_EQ(FrameIsValid(f) != 0, c.result == 0);
        bool notified = false;
        for (const FrLogEntry& e : FrLog())
            if (e.frame == parent && e.code == kFrameMsgChildNotify) notified = true;
        EXPECT_EQ(notified, c.notified);
        // A vetoed frame is still alive and is removed here, so that the next case starts without
        // it under the parent.
        if (FrameIsValid(f)) FrameDestroy(f);
    }
}

TEST_F(Fr, DestroyChildrenKeepsTheFrameAndStaleIdsAreIgnored) {
    FrameId top = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId a = FrameCreate(top, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(top, 0, 2, LogProc, 0, nullptr);
    FrLog().clear();
    FrameDestroyChildren(top);
    std::vector<FrameId> detached;
    for (const FrLogEntry& e : FrLog())
        if (e.code == kFrameMsgDetach) detached.push_back(e.frame);
    EXPECT_EQ(detached, (std::vector<FrameId>{b, a}));
    EXPECT_TRUE(FrameIsValid(top));
    EXPECT_EQ(FrameGetFirstChild(top), 0u);
    FrLog().clear();
    // Both calls on a stale id return without sending a message. Reading state through a dead id
    // is treated differently: it asserts, as FrDeadIdLookup shows.
    FrameDestroy(a);
    FrameDestroyChildren(a);
    EXPECT_TRUE(FrLog().empty()) << "a dead id names nothing";
}

TEST_F(Fr, ChildAndLayerLists) {
    FrameId a = FrameCreate(0, 0, 1, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 2, LogProc, 0, nullptr);
    FrameId c = FrameCreate(0, 0, 3, LogProc, 0, nullptr);
    // b keeps its starting layer, which sorts below 1. The layered list therefore runs b, c (1), a
    // (2), while the child list keeps creation order.
    FrameSetLayer(a, 2);
    FrameSetLayer(c, 1);
    std::vector<FrameId> order, layered;
    for (FrameId f = FrameGetFirstChild(0); f; f = FrameGetNextChild(f)) order.push_back(f);
    for (FrameId f = FrameGetFirstLayered(0); f; f = FrameGetNextLayered(f)) layered.push_back(f);
    EXPECT_EQ(order, (std::vector<FrameId>{a, b, c}));
    EXPECT_EQ(layered, (std::vector<FrameId>{b, c, a}));
    EXPECT_EQ(FrameFindChild(0, 2), b);
    // An unknown child id gives 0, the same value that ends the two list walks above.
    EXPECT_EQ(FrameFindChild(0, 9), 0u);
}

} // namespace

// In a fresh process (no ids used before) the ids count up from the root's 1.
HV_CHILD_CASE(FrFreshIds) {
    FrameId root = FrStartup();
    FrameId a = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId b = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    // Up to here root, a and b hold 1, 2 and 3. Id 2 dies but waits for the release, so c gets 4;
    // after the release d takes 2 and e continues with 5.
    FrameDestroy(a);
    FrameId c = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameIdReleaseDead();
    FrameId d = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameId e = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    printf("ids %u %u %u %u %u %u\n", root, a, b, c, d, e);
    FrShutdown();
}

TEST(FrIds, FreshProcessCountsFromOne) {
    // The name must match the HV_CHILD_CASE above, and the text searched for must match its printf
    // format.
    HvChildResult r = HvRunChild("FrFreshIds");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("ids 1 2 3 4 2 5"), std::string::npos) << r.output;
}

HV_CHILD_CASE(FrSendToolkitCode) { FrStartup(); FrameSend(0, 10, 0, 0); }
HV_CHILD_CASE(FrSendAttach) { FrStartup(); FrameMsgSend(0, kFrameMsgAttach, 0, 0); }
// Creating and destroying the frame is legal; the lookup in the last line is the call that has to
// assert.
HV_CHILD_CASE(FrDeadIdLookup) {
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, LogProc, 0, nullptr);
    FrameDestroy(f);
    FrameGetState(f);
}
HV_CHILD_CASE(FrNegativeTimer) {
    FrStartup();
    FrameSetTimer(0, 1, -1.0f);
}

TEST(FrIds, MisuseIsAnAssertion) {
    // source is the name the assertion must report, so a child that fails somewhere else does not
    // count as a pass.
    struct Case { const char* name; const char* source; };
    const Case cases[] = {{"FrSendToolkitCode", "FrMsg"}, {"FrSendAttach", "FrMsg"},
                          {"FrDeadIdLookup", "FrMsg"}, {"FrNegativeTimer", "FrTimer"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
    }
}
