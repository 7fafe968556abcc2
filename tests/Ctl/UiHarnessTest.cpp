// The UI harness itself: what later UI tests rely on reaches frames the way the toolkit
// delivers it (pointer, keys and characters, broadcasts, posted events, the three clocks, texts,
// log lines).
#include "tests/support/UiHarness.h"

#include "Base/rtl/Log.h"

#include <cstring>

namespace {

// One message as WatchProc saw it. For many codes wparam is the address of a record that may be
// gone once the call returns, so tests read the copy in bytes and not the address.
struct Seen {
    FrameId frame;
    uint32_t code;
    intptr_t wparam;
    std::vector<uint8_t> bytes; // a copy of the record where the test reads one
};
std::vector<Seen> g_seen;

intptr_t WatchProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame == 0) return FrameDefaultProc(msg, wp, lp);
    Seen s{msg->frame, msg->code, wp, {}};
    switch (msg->code) {
    case kFrameMsgUiNotice: {
        const auto* r = reinterpret_cast<const UiEventRecord*>(wp);
        // The record's 12-byte head comes first and its data follows at offset 12, though the
        // record itself holds only a pointer to that data. Five bytes posted give 17 here.
        s.bytes.resize(12 + r->size);
        std::memcpy(s.bytes.data(), r, 12);
        if (r->size) std::memcpy(s.bytes.data() + 12, r->data, r->size);
        break;
    }
    case kFrameMsgTimeTick:
    case kFrameMsgTimer:
    case kFrameMsgChar:
    case kFrameMsgKeyDown:
    // Twelve bytes are three words, so index 2 is the highest that Word and Float may read for
    // these codes.
    case kFrameMsgWheel: s.bytes.assign(reinterpret_cast<const uint8_t*>(wp), reinterpret_cast<const uint8_t*>(wp) + 12); break;
    // The test broadcasts a single 4-byte word under this code, and copying more would read past
    // it.
    case 90: s.bytes.assign(reinterpret_cast<const uint8_t*>(wp), reinterpret_cast<const uint8_t*>(wp) + 4); break;
    default: break;
    }
    // Stored before the default procedure runs, so messages caused by this one are listed after
    // it. Drawing and size queries are left out.
    if (msg->code != kFrameMsgDrawContent && msg->code != kFrameMsgSizeQuery) g_seen.push_back(std::move(s));
    return FrameDefaultProc(msg, wp, lp);
}

// The pointers lead into g_seen and may dangle as soon as another message is recorded. Fetch them
// anew after each input or step.
std::vector<const Seen*> Of(FrameId f, uint32_t code) {
    std::vector<const Seen*> out;
    for (const Seen& s : g_seen)
        if (s.frame == f && s.code == code) out.push_back(&s);
    return out;
}

// The index counts 4-byte words and must lie inside the copied bytes, which are empty for codes
// that WatchProc does not copy.
uint32_t Word(const Seen* s, uint32_t i) {
    uint32_t w = 0;
    std::memcpy(&w, s->bytes.data() + 4 * i, 4);
    return w;
}
float Float(const Seen* s, uint32_t i) {
    float f = 0;
    std::memcpy(&f, s->bytes.data() + 4 * i, 4);
    return f;
}

int g_eventTimer = 0;
void EventTimer(const EvtMessage*, const void*) { ++g_eventTimer; }

class UiHarnessTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g_seen.clear();
        g_eventTimer = 0;
    }
};

TEST_F(UiHarnessTest, PointerInputFindsChildrenByIdOrName) {
    FrameId a = CreateAt(&WatchProc, FrameRect{100, 100, 200, 200}, 0, 4, 0, L"Alpha");
    FrameId b = CreateAt(&WatchProc, FrameRect{300, 100, 400, 200}, 0, 5);
    EXPECT_EQ(Child(4), a);
    // The frame was named with a capital A, so this also shows that the lookup ignores case.
    EXPECT_EQ(ChildNamed(L"alpha"), a);
    ClickOn(Child(5));
    EXPECT_EQ(Of(b, kFrameMsgMouseDown).size(), 1u);
    EXPECT_EQ(Of(b, kFrameMsgMouseUp).size(), 1u);
    EXPECT_TRUE(Of(a, kFrameMsgMouseDown).empty());
    WheelOn(a, 3);
    EXPECT_TRUE(Of(a, kFrameMsgWheel).empty()) << "frames start without the wheel flag";
    FrameSetMouseFlags(a, kFrameMouseWheel, 0);
    WheelOn(a, 3);
    ASSERT_EQ(Of(a, kFrameMsgWheel).size(), 1u) << "with its wheel flag the frame takes wheel turns";
    EXPECT_EQ(Word(Of(a, kFrameMsgWheel)[0], 0), 3u);
    DragTo(a, b);
    EXPECT_FALSE(Of(a, kFrameMsgMouseMove).empty()) << "the press holds the first frame while the pointer moves";
}

TEST_F(UiHarnessTest, KeysAndCharactersReachTheFocus) {
    FrameId f = Create(&WatchProc);
    FrameSetFocus(f);
    TypeText(L"h\x00E9");
    PressKey(20, kFrameModCtrl);
    ASSERT_EQ(Of(f, kFrameMsgChar).size(), 2u);
    // The character is in the low 16 bits of the first word, so the rest is masked off.
    EXPECT_EQ(Word(Of(f, kFrameMsgChar)[1], 0) & 0xFFFF, 0xE9u);
    ASSERT_EQ(Of(f, kFrameMsgKeyDown).size(), 3u) << "each character with its key, then Ctrl+Enter";
    // The key code is that of the capital letter, though a small h was typed.
    EXPECT_EQ(Word(Of(f, kFrameMsgKeyDown)[0], 0), uint32_t('H'));
    EXPECT_EQ(Word(Of(f, kFrameMsgKeyDown)[2], 0), 20u);
    EXPECT_EQ(Word(Of(f, kFrameMsgKeyDown)[2], 2) & 0xFF, uint32_t(kFrameModCtrl));
    EXPECT_EQ(Of(f, kFrameMsgKeyUp).size(), 3u);
}

TEST_F(UiHarnessTest, PostedEventsAndBroadcastsReachSubscribers) {
    FrameId f = Create(&WatchProc);
    FrameId other = Create(&WatchProc);
    // Only the first frame subscribes, and the second one must stay without the notice.
    FrameSubscribe(f, kFrameMsgUiNotice);
    PostEvent(0x1234, 7, {1, 2, 3, 4, 5});
    ASSERT_EQ(Of(f, kFrameMsgUiNotice).size(), 1u);
    const Seen* s = Of(f, kFrameMsgUiNotice)[0];
    EXPECT_EQ(Word(s, 0), 0x1234u);
    EXPECT_EQ(Word(s, 1), 7u);
    EXPECT_EQ(Word(s, 2), 5u);
    EXPECT_EQ(std::vector<uint8_t>(s->bytes.begin() + 12, s->bytes.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Of(other, kFrameMsgUiNotice).empty());
    FrameSubscribe(other, 90);
    const uint32_t word = 99;
    Broadcast(90, &word);
    ASSERT_EQ(Of(other, 90).size(), 1u);
    EXPECT_EQ(Word(Of(other, 90)[0], 0), 99u);
}

TEST_F(UiHarnessTest, TheClockDrivesTicksTimersAndEventTimers) {
    FrameId f = Create(&WatchProc);
    FrameSubscribe(f, kFrameMsgTimeTick);
    // The steps are chosen around the two intervals. After 0.2 neither timer is due, at 0.3 the
    // frame timer of 0.25 has run once, and at 0.6 the event timer of 0.5 has too.
    FrameSetTimer(f, 3, 0.25f);
    EvtTimerAdd(&EventTimer, 0, 0.5f);
    Step(0.2f);
    ASSERT_EQ(Of(f, kFrameMsgTimeTick).size(), 1u);
    EXPECT_NEAR(Float(Of(f, kFrameMsgTimeTick)[0], 1), 0.2f, 1e-6f) << "raw seconds";
    EXPECT_TRUE(Of(f, kFrameMsgTimer).empty());
    Step(0.1f);
    ASSERT_EQ(Of(f, kFrameMsgTimer).size(), 1u);
    EXPECT_EQ(Word(Of(f, kFrameMsgTimer)[0], 0), 3u);
    EXPECT_EQ(g_eventTimer, 0);
    Advance(0.3f);
    EXPECT_EQ(g_eventTimer, 1) << "event timers run on the same clock";
}

TEST_F(UiHarnessTest, TextsDecodeAndLogLinesAreKept) {
    // The table is loaded before the text is set, so that entry 10 can be found when PumpTexts
    // lets the decoding finish.
    LoadStrings("language 0\n10 Ten\n");
    FrameId f = Create(&WatchProc);
    FrameSetText(f, TextEncode(10), 4);
    PumpTexts();
    ASSERT_EQ(Of(f, kFrameMsgTextReady).size(), 1u);
    LogPrintfA(LogProblem, "UiHarness: a line of its own\n");
    EXPECT_EQ(LogCount(L"a line of its own"), 1u);
}

} // namespace
