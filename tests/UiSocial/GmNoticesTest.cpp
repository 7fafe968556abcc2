// The hint, unlock and speech notices in the UI harness under a recording queue parent that
// answers "is it current" and "does one wait" and records the finish: when a notice starts (on
// the queue's word or when its text is laid out), how long it shows on the harness clock, the
// hurry of a speech line, and the hint reaching the in-game view's record shape.
#include "tests/support/UiHarness.h"

#include "Fr/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QueueState {
    uint32_t current = 1;
    uint32_t waiting = 0;
    std::vector<FrameId> finished;
};
QueueState* q = nullptr;

intptr_t QueueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChildNotify && q) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        auto* answer = n ? reinterpret_cast<uint32_t*>(n->lparam) : nullptr;
        if (n && n->code == kGmNoticeNotifyIsCurrent && answer) *answer = q->current;
        if (n && n->code == kGmNoticeNotifyOneWaits && answer) *answer = q->waiting;
        if (n && n->code == kGmNoticeNotifyFinished) q->finished.push_back(n->sender);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmNoticesTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n1 OK\n3 Torvelin\n"
               "10 The old road north of Brannock floods every spring and nobody mends it\n"
               "1154 Item unlocked\n1157 Unlocked\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        q = &m_queue;
        m_parent = CreateAt(&QueueProc, FrameRect{0, 0, 1024, 768}, 0, 40);
    }
    void TearDown() override {
        UiHarness::TearDown();
        q = nullptr;
    }
    FrameId Notice(FrameProc proc, const void* record, uint32_t style = 0) {
        const FrameId f = CreateAt(proc, FrameRect{300, 300, 600, 400}, style, 1, reinterpret_cast<intptr_t>(record),
                                   nullptr, m_parent);
        return f;
    }
    // Steps the clock until the notice reports it finished; the seconds that took (or -1).
    float RunUntilFinished(FrameId f, float limit = 30.0f) {
        float t = 0.0f;
        while (t < limit) {
            Step(0.25f);
            t += 0.25f;
            for (FrameId done : m_queue.finished)
                if (done == f) return t;
        }
        return -1.0f;
    }
    QueueState m_queue;
    FrameId m_parent = 0;
};

TEST_F(GmNoticesTest, AHintWithoutATimeStartsOnlyWhenItsTextIsReady) {
    // The current notice starts as soon as its text is laid out, for the text's reading time.
    const GmHintRecord fromText{1, TextEncode(3), 0, 0, 0};
    const FrameId f = Notice(&GmHintProc, &fromText);
    PumpTexts();
    Step(0.016f);
    EXPECT_NEAR(GmNoticeShowSeconds(f), GmTextReadingTime(L"Torvelin") + 1.0f, 1e-4f);

    // A known time starts on the queue's word and shows that long plus one second.
    const GmHintRecord timed{2, TextEncode(3), 0, 2000, 7};
    const FrameId g = Notice(&GmHintProc, &timed);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), 0.0f);
    FrameSend(g, kGmNoticeMsgStart, 0, 0);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), 3.0f);
    const float took = RunUntilFinished(g);
    EXPECT_GE(took, 3.0f);
    EXPECT_LE(took, 3.5f);

    // A hint whose text is ready while another notice is current waits for the queue's word.
    m_queue.current = 0;
    const GmHintRecord waiting{3, TextEncode(10), 0, 0, 0};
    const FrameId h = Notice(&GmHintProc, &waiting);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(h), 0.0f);
    FrameSend(h, kGmNoticeMsgStart, 0, 0);
    EXPECT_NEAR(GmNoticeShowSeconds(h),
                GmTextReadingTime(L"The old road north of Brannock floods every spring and nobody mends it") + 1.0f,
                1e-4f);
}

TEST_F(GmNoticesTest, AnItemUnlockWithoutDescriptionShowsSixSecondsAndOneOfFade) {
    const GmUnlockItemData bare{0, TextEncode(3), L"", 0};
    const GmUnlockRecord record{kGmUnlockItem, reinterpret_cast<intptr_t>(&bare)};
    const FrameId f = Notice(&GmUnlockBlurbProc, &record);
    FrameSend(f, kGmNoticeMsgStart, 0, 0);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(f), kGmUnlockItemSeconds + 1.0f);
    const float took = RunUntilFinished(f);
    EXPECT_GE(took, 7.0f);
    EXPECT_LE(took, 7.5f);

    // A short description still shows at least six seconds.
    const GmUnlockItemData described{0, TextEncode(3), TextEncode(3), 0};
    const GmUnlockRecord second{kGmUnlockItem, reinterpret_cast<intptr_t>(&described)};
    const FrameId g = Notice(&GmUnlockBlurbProc, &second);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(g), kGmUnlockItemSeconds + 1.0f);
}

TEST_F(GmNoticesTest, ASpeechLineQueuedBehindAnotherCutsTheShownOneToFourSeconds) {
    const float reading = GmTextReadingTime(L"The old road north of Brannock floods every spring and nobody mends it");
    ASSERT_GT(reading, 4.0f);
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(10), 1};
    const FrameId alone = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    EXPECT_NEAR(GmNoticeShowSeconds(alone), reading + 1.0f, 1e-4f);
    FrameDestroy(alone);

    m_queue.waiting = 1;
    const FrameId cut = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    EXPECT_FLOAT_EQ(GmNoticeShowSeconds(cut), kGmSpeechHurrySeconds);
    const float took = RunUntilFinished(cut);
    EXPECT_GE(took, 3.9f);
    EXPECT_LE(took, 4.5f);

    // A hurry one second into a long line ends it four seconds after its start.
    m_queue.waiting = 0;
    const FrameId hurried = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    Step(1.0f);
    FrameSend(hurried, kGmNoticeMsgHurry, 0, 0);
    const float rest = RunUntilFinished(hurried);
    EXPECT_GE(rest, 2.75f);
    EXPECT_LE(rest, 3.25f);
}

TEST_F(GmNoticesTest, APressClosesASpeechLineAtOnce) {
    const GmSpeechRecord line{55, TextEncode(3), TextEncode(3), 1};
    const FrameId f = Notice(&GmAgentDialogueProc, &line);
    PumpTexts();
    Step(0.016f);
    ClickOn(f);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(f));
}

} // namespace
