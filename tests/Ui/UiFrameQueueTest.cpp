// The frame queue: one queued frame shown at a time across containers, by priority and then
// by order of queueing; message 72 to the shown frame; the turn handed on when the shown frame
// is done or destroyed; a container destroyed with waiting children; the self-destroying style;
// closing a child; the shown broadcast.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTest.h"

namespace {

struct QueueLog {
    std::vector<std::pair<FrameId, uint32_t>> messages; // control messages 70-72 by frame
    uint32_t closeReply = 1;
};
QueueLog& Log() {
    static QueueLog log;
    return log;
}

intptr_t PopupProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code >= 70 && msg->code <= 72) {
        Log().messages.push_back({msg->frame, msg->code});
        if (msg->code == 71 && lp) *reinterpret_cast<uint32_t*>(lp) = Log().closeReply;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// A frame done while it is made (nothing to show yet): it withdraws (6) from its attach.
intptr_t DoneAtOnceProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) FrameNotify(msg->frame, 6, 0, 0);
    return PopupProc(msg, wp, lp);
}

// Records the shown broadcast's values.
std::vector<intptr_t>& ShownLog() {
    static std::vector<intptr_t> log;
    return log;
}
intptr_t ShownRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) FrameSubscribe(msg->frame, kUiMsgQueuedFrameShown);
    if (msg->code == kUiMsgQueuedFrameShown) ShownLog().push_back(wp);
    return FrameDefaultProc(msg, wp, lp);
}

class UiFrameQueueTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        Log() = QueueLog{};
        ShownLog().clear();
    }
    FrameId Container(uint32_t priority, uint32_t style = 0) {
        m_priorities.push_back(std::make_unique<uint32_t>(priority));
        FrameId c = Create(&UiFrameQueueProc, style, 0, reinterpret_cast<intptr_t>(m_priorities.back().get()));
        FrameSetRect(c, FramePoint{0, 0}, FrameSize{1024, 768});
        return c;
    }
    static FrameId Queue(FrameId container, uint32_t childId) {
        const UiFrameQueueChildRecord rec{0, childId, &PopupProc, 0};
        FrameId child = 0;
        FrameSend(container, 75, reinterpret_cast<intptr_t>(&rec), reinterpret_cast<intptr_t>(&child));
        return child;
    }
    static bool Got(FrameId f, uint32_t code) {
        for (const auto& [frame, c] : Log().messages)
            if (frame == f && c == code) return true;
        return false;
    }
    // The frames shown in turn as each shown one is done (notification 6).
    static std::vector<FrameId> Drain() {
        std::vector<FrameId> order;
        while (FrameId shown = UiFrameQueueShown()) {
            order.push_back(shown);
            EXPECT_TRUE(FrameIsShown(shown));
            FrameNotify(shown, 6, 0, 0);
            if (order.size() > 16) break;
        }
        return order;
    }
    std::vector<std::unique_ptr<uint32_t>> m_priorities;
};

TEST_F(UiFrameQueueTest, OneShownAtATimeByPriorityThenOrder) {
    const uint32_t before = UiFrameQueueContainerCount();
    Create(&ShownRecorderProc, 0, 99);
    FrameId low1 = Container(1), low2 = Container(1), high = Container(5);
    EXPECT_EQ(UiFrameQueueContainerCount(), before + 3);
    const FrameId a = Queue(low1, 1); // shown at once
    const FrameId b = Queue(low2, 1);
    const FrameId c = Queue(low1, 2);
    const FrameId d = Queue(high, 1); // higher priority, queued last
    const FrameId e = Queue(low2, 2);
    EXPECT_EQ(UiFrameQueueShown(), a);
    EXPECT_TRUE(Got(a, 70));
    for (FrameId f : {b, c, d, e}) EXPECT_FALSE(FrameIsShown(f));
    // c was queued in a's container while a is shown: a heard of it (72); b and d did not go there.
    EXPECT_TRUE(Got(a, 72));
    EXPECT_EQ(Drain(), (std::vector<FrameId>{a, d, b, c, e}));
    // Each frame was announced shown (1) and then hidden (0).
    EXPECT_EQ(ShownLog(), (std::vector<intptr_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
    for (FrameId f : {a, b, c, d, e}) {
        EXPECT_FALSE(FrameIsShown(f));
        EXPECT_EQ(FrameGetUserData(f), kUiFrameQueueNotQueued);
    }
    FrameDestroy(low1);
    FrameDestroy(low2);
    FrameDestroy(high);
    EXPECT_EQ(UiFrameQueueContainerCount(), before);
}

TEST_F(UiFrameQueueTest, DestroyedOrWithdrawnFramesHandOnTheTurn) {
    FrameId q = Container(2);
    FrameId other = Container(2);
    const FrameId a = Queue(q, 1);
    const FrameId b = Queue(q, 2);
    const FrameId c = Queue(other, 1);
    ASSERT_EQ(UiFrameQueueShown(), a);
    // The shown frame destroyed: the next one is shown.
    FrameDestroy(a);
    EXPECT_EQ(UiFrameQueueShown(), b);
    EXPECT_TRUE(FrameIsShown(b));
    // Done but staying visible (7): withdrawn, still shown on screen, the turn moves on.
    FrameNotify(b, 7, 0, 0);
    EXPECT_TRUE(FrameIsShown(b));
    EXPECT_EQ(UiFrameQueueShown(), c);
    // Is it shown (10) / another queued behind (11).
    uint32_t reply = 7;
    FrameNotify(c, 10, 0, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 1u);
    FrameNotify(c, 11, 0, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 0u);
    // Queue again (9) while another is shown: it waits at the end.
    FrameNotify(b, 9, 0, 0);
    EXPECT_NE(FrameGetUserData(b), kUiFrameQueueNotQueued);
    // Hide only (8): hidden but still the shown frame.
    FrameNotify(c, 8, 0, 0);
    EXPECT_FALSE(FrameIsShown(c));
    EXPECT_EQ(UiFrameQueueShown(), c);
    FrameNotify(c, 6, 0, 0);
    EXPECT_EQ(UiFrameQueueShown(), b);
    // A container destroyed while its frame is shown and others wait: nothing stale stays shown.
    Queue(q, 3);
    FrameDestroy(q);
    EXPECT_EQ(UiFrameQueueShown(), 0u);
    const FrameId d = Queue(other, 2);
    EXPECT_EQ(UiFrameQueueShown(), d);
    FrameDestroy(other);
    EXPECT_EQ(UiFrameQueueShown(), 0u);
}

// A frame that is done before it is queued (an empty notice panel made with the HUD) takes no
// turn: queued with nothing shown, it stayed the one shown frame, hidden in effect, and every
// frame queued after it in any container waited for ever.
TEST_F(UiFrameQueueTest, AFrameDoneWhileMadeTakesNoTurnUntilItAsks) {
    FrameId quiet = Container(0), notices = Container(0);
    const UiFrameQueueChildRecord rec{0, 1, &DoneAtOnceProc, 0};
    FrameId empty = 0;
    FrameSend(quiet, 75, reinterpret_cast<intptr_t>(&rec), reinterpret_cast<intptr_t>(&empty));
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(UiFrameQueueShown(), 0u);
    EXPECT_FALSE(FrameIsShown(empty));
    EXPECT_EQ(FrameGetUserData(empty), kUiFrameQueueNotQueued);
    const FrameId notice = Queue(notices, 1);
    EXPECT_EQ(UiFrameQueueShown(), notice);
    EXPECT_TRUE(FrameIsShown(notice));
    // Once it has something to show it asks (9) and takes the next turn.
    FrameNotify(empty, 9, 0, 0);
    EXPECT_EQ(UiFrameQueueShown(), notice);
    FrameNotify(notice, 6, 0, 0);
    EXPECT_EQ(UiFrameQueueShown(), empty);
    EXPECT_TRUE(FrameIsShown(empty));
    FrameDestroy(quiet);
    FrameDestroy(notices);
}

TEST_F(UiFrameQueueTest, SelfDestroyingContainerAndClosingChildren) {
    FrameId q = Container(3, kUiFrameQueueStyleSelfDestroy);
    const FrameId a = Queue(q, 1);
    const FrameId b = Queue(q, 2);
    FrameId found = 0;
    FrameSend(q, 77, 2, reinterpret_cast<intptr_t>(&found));
    EXPECT_EQ(found, b);
    // Closing a hidden child destroys it.
    FrameSend(q, 74, 2, 0);
    EXPECT_FALSE(FrameIsValid(b));
    // Closing the shown child asks it (71); a veto (reply 0) keeps it on screen, withdrawn.
    Log().closeReply = 0;
    FrameSend(q, 74, 1, 0);
    EXPECT_TRUE(Got(a, 71));
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_EQ(UiFrameQueueShown(), 0u);
    EXPECT_TRUE(FrameIsValid(q));
    // The last child destroyed takes the container with it.
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(q));
    // A plain container stays.
    FrameId plain = Container(3);
    const FrameId p = Queue(plain, 1);
    FrameDestroy(p);
    EXPECT_TRUE(FrameIsValid(plain));
    Queue(plain, 2);
    Queue(plain, 3);
    FrameSend(plain, 73, 0, 0);
    EXPECT_EQ(FrameGetFirstChild(plain), 0u);
    EXPECT_EQ(UiFrameQueueShown(), 0u);
}

} // namespace
