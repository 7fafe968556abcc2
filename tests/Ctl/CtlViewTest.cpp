// The scrollable view: scroll bars made on layout passes (only while needed with 0x80000), the
// content's place, scrolling by line steps, the wheel, bar notifications and position messages,
// making a rectangle visible, the extra frame, the pass-through of control messages and
// notifications, a skin's bar procedure, and misuse.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlView.h"

#include <cmath>
#include <deque>

namespace {

// Content of a fixed wanted size (its creation argument points at it); it records the control
// messages it gets and answers each with 0x55.
struct ContentLog {
    // Control message codes in order of arrival, so a test can check the order as well as the set.
    std::vector<uint32_t> codes;
    // The wp of each focus message, kept apart because focus is a frame message and not a control
    // message.
    std::vector<uint32_t> focus;
};
// One record shared by every frame that runs SizedProc, an extra frame included; SetUp() empties
// it before each test.
ContentLog g_content;

// The frame's instance word holds a pointer to a FrameSize, not a copy of it. The size query reads
// through that pointer each time, so a test can change the wanted size in place and invalidate the
// layout. The FrameSize must therefore outlive the frame.
intptr_t SizedProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0) {
        if (msg->code == kFrameMsgAttach) {
            *msg->instance = static_cast<uintptr_t>(*reinterpret_cast<const intptr_t*>(wp));
            return 0;
        }
        // An instance word of zero, as after a null creation argument, falls through to the
        // default procedure instead of being dereferenced.
        if (msg->code == kFrameMsgSizeQuery && *msg->instance) {
            *reinterpret_cast<FrameSizeQuery*>(wp)->answer = *reinterpret_cast<const FrameSize*>(*msg->instance);
            return 0;
        }
        // Focus is only noted; there is no return here, so the default procedure still handles it.
        if (msg->code == kFrameMsgFocus) g_content.focus.push_back(static_cast<uint32_t>(wp));
        if (msg->code >= kCtlMsgFirst) {
            g_content.codes.push_back(msg->code);
            // The answer goes both into the reply, when lp gives one, and into the return value,
            // so a sender sees 0x55 whichever of the two it reads.
            if (lp) *reinterpret_cast<uint32_t*>(lp) = 0x55;
            return 0x55;
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

// A skin above the view names a procedure for its scroll bars, which records their control
// messages.
std::vector<uint32_t> g_barCodes;
// Codes 70, 72, 73 and 74 are left out of the record, and everything, recorded or not, goes on to
// the default procedure so that the bar keeps working.
intptr_t RecordingBarProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code >= kCtlMsgFirst && msg->code != 70 && msg->code != 72 && msg->code != 73 &&
        msg->code != 74)
        g_barCodes.push_back(msg->code);
    return FrameDefaultProc(msg, wp, lp);
}
// Naming CtlViewProc as the base makes the default procedure lead on to the real view, so this
// skin has to answer only the query for the bar procedure and can leave the rest alone.
intptr_t SkinnedViewProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlViewProc;
        return 0;
    }
    if (msg->code == kCtlViewMsgSkinQuery) {
        *reinterpret_cast<FrameProc*>(lp) = &RecordingBarProc;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class CtlViewTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        // The records are globals and outlive a test, so what an earlier test left must go before
        // the first frame is made.
        g_content = ContentLog{};
        g_barCodes.clear();
    }
    // A view of w x h at (100, 100) with a content of the given size.
    FrameId View(uint32_t style, FrameSize box, FrameSize content, FrameProc proc = &CtlViewProc) {
        // The content keeps the address of this element for its lifetime. sizes.back() is the
        // content size of the latest view, which is how tests resize it later.
        sizes.push_back(content);
        def = CtlFrameDef{0, &SizedProc, reinterpret_cast<intptr_t>(&sizes.back())};
        FrameId v = CreateAt(proc, FrameRect{100, 100, 100 + box.w, 100 + box.h}, style, 5,
                             reinterpret_cast<intptr_t>(&def));
        // Bars and places come from a layout pass, so the view is stepped once before a test looks
        // at its children.
        Step(0.016f);
        return v;
    }
    static FramePoint PosOf(FrameId f) {
        // Starts at -1 so that a call that writes nothing does not look like a place at the
        // origin. Places are relative to the parent: the clip of a view at (100, 100) can be at
        // (0, 16).
        FramePoint p{-1, -1};
        FrameGetGeometry(f, &p, nullptr, nullptr, nullptr);
        return p;
    }
    static FrameSize SizeOf(FrameId f) {
        FrameSize s{-1, -1};
        FrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return s;
    }
    static CtlScrollState Vert(FrameId v) {
        // Filled with 9 so that a zero read back shows the view wrote it; the test without content
        // relies on this.
        CtlScrollState s{9, 9, 9, 9};
        CtlViewGetVertScroll(v, &s);
        return s;
    }
    static CtlScrollState Horz(FrameId v) {
        CtlScrollState s{9, 9, 9, 9};
        CtlViewGetHorzScroll(v, &s);
        return s;
    }
    void Tick(float seconds) {
        const float rec[2] = {seconds, seconds};
        Broadcast(kFrameMsgTimeTick, rec);
    }
    // Runs a glide to its end on five ticks of 50 ms, then lays out.
    void Glide() {
        // The ticks advance the scroll position, and the layout pass after them moves the content
        // to it. Reading PosOf() without that pass could give the old place.
        for (int i = 0; i < 6; ++i) Tick(0.05f);
        FrameLayoutPass();
    }

    // A deque, because push_back leaves references to its existing elements valid. A vector could
    // move them and leave the contents of earlier views with dangling pointers.
    std::deque<FrameSize> sizes;
    // A member, so that the pointer passed as the creation argument stays valid after View()
    // returns; each call of View() overwrites it.
    CtlFrameDef def{};
};

TEST_F(CtlViewTest, WithoutContentNothingIsLaidOutMeasuredOrPassedOn) {
    // Both bars are asked for, but no creation argument is given, so there is no content to lay
    // out.
    FrameId v = CreateAt(&CtlViewProc, FrameRect{100, 100, 300, 200}, kCtlViewStyleVertAtX2 | kCtlViewStyleHorzAtY1, 5);
    Step(0.016f);
    EXPECT_NE(FrameGetChild(v, kCtlViewChildClip), 0u);
    EXPECT_EQ(FrameGetChild(v, kCtlViewChildVert), 0u) << "no layout without content";
    EXPECT_EQ(FrameGetChild(v, kCtlViewChildHorz), 0u);
    // The 7s are a marker: they survive only if the view leaves the answer alone.
    FrameSize answer{7, 7};
    FrameSizeQuery q{500, 500, &answer};
    FrameMsgSend(v, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(answer.w, 7.0f) << "no answer written";
    EXPECT_EQ(answer.h, 7.0f);
    EXPECT_EQ(CtlViewGetContent(v), 0u);
    EXPECT_EQ(CtlViewGetExtra(v), 0u);
    EXPECT_EQ(CtlQuery85(v, 3), 0u) << "no content to pass a control message to";
    // With nothing to scroll, the position and the rectangle are dropped, and the state read below
    // stays all zero.
    CtlViewSetVertScrollPos(v, 20);
    const FrameRect r{0, 0, 10, 10};
    CtlViewMakeVisible(v, &r);
    const CtlScrollState none = Vert(v);
    EXPECT_EQ(none.page, 0u);
    EXPECT_EQ(none.last, 0);
    EXPECT_EQ(none.position, 0);
    for (uint32_t code : NoticeCodes(v)) EXPECT_LT(code, 6u);
}

TEST_F(CtlViewTest, BarsExistOnlyWhileNeededWithStyle80000) {
    // The view is 200 x 100. With 0x80000 a content height of 100 fits, 100.05 is still within the
    // tolerance and 101 brings the bar. Without 0x80000 the bar is there even for a height of 20,
    // and without an edge style there is none even for 300 x 300.
    struct Case {
        uint32_t style;
        FrameSize content;
        bool vert, horz;
    } cases[] = {
        {kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, {50, 100}, false, false},
        {kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, {50, 100.05f}, false, false},
        {kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, {50, 101}, true, false},
        {kCtlViewStyleVertAtX2, {50, 20}, true, false},
        {kCtlViewStyleHorzAtY1 | kCtlViewStyleBarsWhenNeeded, {200, 50}, false, false},
        {kCtlViewStyleHorzAtY1 | kCtlViewStyleBarsWhenNeeded, {201, 50}, false, true},
        {kCtlViewStyleHorzAtY2 | kCtlViewStyleVertAtX1 | kCtlViewStyleBarsWhenNeeded, {300, 300}, true, true},
        {0, {300, 300}, false, false},
    };
    for (const Case& c : cases) {
        FrameId v = View(c.style, FrameSize{200, 100}, c.content);
        EXPECT_EQ(FrameGetChild(v, kCtlViewChildVert) != 0, c.vert) << c.style << " " << c.content.h;
        EXPECT_EQ(FrameGetChild(v, kCtlViewChildHorz) != 0, c.horz) << c.style << " " << c.content.w;
        EXPECT_EQ((FrameGetMouseFlags(v) & kFrameMouseWheel) != 0, c.vert || c.horz) << "wheel while a bar is shown";
        FrameDestroy(v);
    }
    // A bar goes away again when the content shrinks.
    FrameId v = View(kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, FrameSize{200, 100}, FrameSize{50, 300});
    ASSERT_NE(FrameGetChild(v, kCtlViewChildVert), 0u);
    // The content reads its size through the pointer, so this write and the invalidation are
    // enough: 40 fits into 100 and the bar is removed on the next pass.
    sizes.back() = FrameSize{50, 40};
    FrameInvalidateLayout(v);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(v, kCtlViewChildVert), 0u);
}

TEST_F(CtlViewTest, BarsAndContentArePlacedAndConfigured) {
    // 200 x 100 with a vertical bar at x2 and a horizontal bar at y1: bars 12 thick, each
    // followed by a gap of 4, leaving a clip area of 184 x 84 at (0, 16).
    FrameId v = View(kCtlViewStyleVertAtX2 | kCtlViewStyleHorzAtY1, FrameSize{200, 100}, FrameSize{300, 400});
    const FrameId vbar = FrameGetChild(v, kCtlViewChildVert), hbar = FrameGetChild(v, kCtlViewChildHorz);
    ASSERT_NE(vbar, 0u);
    ASSERT_NE(hbar, 0u);
    // The mask drops the low byte and the top byte. Both bars carry 0x100, and the horizontal one
    // also 0x2000.
    EXPECT_EQ(FrameGetStyle(vbar) & 0xFFFF00, 0x100u);
    EXPECT_EQ(FrameGetStyle(hbar) & 0xFFFF00, 0x2100u);
    // The vertical bar is placed first and takes the full height. It leaves 200 - 12 - 4 = 184 for
    // the horizontal bar, and that one leaves 100 - 12 - 4 = 84 for the clip. y grows upwards, so
    // a bar at y1 has y 0.
    struct Where {
        FrameId f;
        FramePoint pos;
        FrameSize size;
    } where[] = {
        {vbar, {188, 0}, {12, 100}},
        {hbar, {0, 0}, {184, 12}}, // across the area the vertical bar left
        {FrameGetChild(v, kCtlViewChildClip), {0, 16}, {184, 84}},
        // Taller than the area: its top at the area's top.
        {CtlViewGetContent(v), {0, 84 - 400}, {300, 400}},
    };
    for (const Where& w : where) {
        EXPECT_EQ(PosOf(w.f).x, w.pos.x);
        EXPECT_EQ(PosOf(w.f).y, w.pos.y);
        EXPECT_EQ(SizeOf(w.f).w, w.size.w);
        EXPECT_EQ(SizeOf(w.f).h, w.size.h);
    }
    // The page is the clip's extent and not the view's, and last is the content's extent: 84 of
    // 400 vertically, 184 of 300 horizontally.
    const CtlScrollState vs = Vert(v), hs = Horz(v);
    EXPECT_EQ(vs.page, 84u);
    EXPECT_EQ(vs.first, 0);
    EXPECT_EQ(vs.last, 400);
    EXPECT_EQ(hs.page, 184u);
    EXPECT_EQ(hs.last, 300);

    // The other edges: vertical bar at x1, horizontal at y2.
    FrameId w = View(kCtlViewStyleVertAtX1 | kCtlViewStyleHorzAtY2, FrameSize{200, 100}, FrameSize{300, 400});
    // The mirrored layout: the vertical bar fills x 0 to 12 and the rest starts at 16 after the
    // gap. The horizontal bar at y2 starts at 100 - 12 = 88, so the clip keeps y 0.
    EXPECT_EQ(PosOf(FrameGetChild(w, kCtlViewChildVert)).x, 0.0f);
    EXPECT_EQ(PosOf(FrameGetChild(w, kCtlViewChildHorz)).x, 16.0f);
    EXPECT_EQ(PosOf(FrameGetChild(w, kCtlViewChildHorz)).y, 88.0f);
    EXPECT_EQ(PosOf(FrameGetChild(w, kCtlViewChildClip)).x, 16.0f);
    EXPECT_EQ(PosOf(FrameGetChild(w, kCtlViewChildClip)).y, 0.0f);
}

TEST_F(CtlViewTest, ASmallContentSitsAgainstY2OrByItsStyles) {
    // There are no bars, so the area is the full 200 x 100. By default the 50 x 40 content sits at
    // the top left, y = 100 - 40 = 60. The styles move it to y 0 or to x = 200 - 50 = 150, and
    // each works without the other.
    struct Case {
        uint32_t style;
        FramePoint pos;
    } cases[] = {
        {0, {0, 60}},
        {kCtlViewStyleShortAtBottom, {0, 0}},
        {kCtlViewStyleNarrowAtRight, {150, 60}},
        {kCtlViewStyleShortAtBottom | kCtlViewStyleNarrowAtRight, {150, 0}},
    };
    for (const Case& c : cases) {
        FrameId v = View(c.style, FrameSize{200, 100}, FrameSize{50, 40});
        EXPECT_EQ(PosOf(CtlViewGetContent(v)).x, c.pos.x) << c.style;
        EXPECT_EQ(PosOf(CtlViewGetContent(v)).y, c.pos.y) << c.style;
        FrameDestroy(v);
    }
}

TEST_F(CtlViewTest, TheWheelGlidesByOneLineStep) {
    FrameId v = View(kCtlViewStyleVertAtX2, FrameSize{200, 100}, FrameSize{100, 400});
    const FrameId content = CtlViewGetContent(v);
    // Starts at -300. The position counts from the content's top, so a position of 32 raises the
    // content to -268.
    const float top = PosOf(content).y; // 100 - 400
    // Only the sign of the amount counts: -1 and -120 both go 32 forward and 120 goes 32 back,
    // while 0 counts as forward. The last notch repeats at position 0 to show that the position
    // does not go below it.
    struct Notch {
        int32_t amount;
        int32_t position;
    } notches[] = {{-1, 32}, {0, 64}, {-120, 96}, {1, 64}, {120, 32}, {1, 0}, {1, 0}};
    for (const Notch& n : notches) {
        WheelOn(v, n.amount);
        Glide();
        EXPECT_EQ(Vert(v).position, n.position) << n.amount;
        EXPECT_EQ(PosOf(content).y, top + float(n.position)) << "the content follows";
    }
    // The position is 0 again here, so the result is the new step itself.
    CtlViewSetLineStep(v, 10);
    WheelOn(v, -1);
    Glide();
    EXPECT_EQ(Vert(v).position, 10);

    // Without a vertical bar the horizontal one scrolls.
    FrameId h = View(kCtlViewStyleHorzAtY1, FrameSize{200, 100}, FrameSize{400, 50});
    // A growing horizontal position moves the content towards negative x, whereas a growing
    // vertical one raises its y.
    WheelOn(h, -1);
    Glide();
    EXPECT_EQ(Horz(h).position, 32);
    EXPECT_EQ(PosOf(CtlViewGetContent(h)).x, -32.0f);
}

TEST_F(CtlViewTest, BarNotificationsMoveByLinesPagesAndPositions) {
    FrameId v = View(kCtlViewStyleVertAtX2, FrameSize{200, 100}, FrameSize{100, 1000});
    const FrameId bar = FrameGetChild(v, kCtlViewChildVert);
    // Drops what creation and the first layout raised, so that the check at the end sees only the
    // effects of the bar's notifications.
    ClearNotices();
    // The cases build on each other. Code 6 adds a line of 32. Code 8 adds a page less one line,
    // 100 - 32 = 68, giving 100. Codes 7 and 9 take the same steps back, to 68 and 0. Code 10 sets
    // the position, with 5000 limited to 1000 - 100 + 1 = 901. Code 11 moves nothing, whatever its
    // value.
    struct Case {
        uint32_t code;
        intptr_t value;
        int32_t position;
    } cases[] = {{6, 0, 32}, {8, 0, 100}, {7, 0, 68}, {9, 0, 0}, {10, 250, 250}, {10, 5000, 901}, {11, 7, 901}};
    for (const Case& c : cases) {
        FrameNotify(bar, c.code, c.value, 0);
        // Each move is run to its end before the next case, since the expected positions assume
        // the previous one was reached.
        Glide();
        EXPECT_EQ(Vert(v).position, c.position) << c.code;
    }
    for (uint32_t code : NoticeCodes(v)) EXPECT_LT(code, 6u) << "the bars' notifications stay inside";
}

TEST_F(CtlViewTest, PositionMessagesTouchTheBarOnlyOnAChange) {
    FrameId v = View(kCtlViewStyleVertAtX2 | kCtlViewStyleHorzAtY1, FrameSize{200, 100}, FrameSize{400, 400},
                     &SkinnedViewProc);
    const FrameId content = CtlViewGetContent(v);
    const FramePoint start = PosOf(content);
    // The first layout already sent the bars messages, so the record is emptied only after the
    // view is set up.
    g_barCodes.clear();
    CtlViewSetVertScrollPos(v, 0);
    CtlViewSetHorzScrollPos(v, 0);
    EXPECT_TRUE(g_barCodes.empty()) << "the same position again";
    CtlViewSetVertScrollPos(v, 50);
    CtlViewSetHorzScrollPos(v, 30);
    // One message 78 for each bar that changed, and no other recorded code.
    EXPECT_EQ(g_barCodes, (std::vector<uint32_t>{78, 78}));
    // The position messages change the scroll state at once, but the content moves only on a
    // layout pass.
    FrameLayoutPass();
    EXPECT_EQ(PosOf(content).y, start.y + 50);
    EXPECT_EQ(PosOf(content).x, start.x - 30);

    // Hidden bars: the view still scrolls by the position messages, and takes no wheel.
    CtlViewShowScrollBars(v, 0);
    Step(0.016f);
    // Hiding leaves the bar frame in place as a child, unlike a bar that is not needed, which is
    // gone.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(v, kCtlViewChildVert)));
    EXPECT_EQ(FrameGetMouseFlags(v) & kFrameMouseWheel, 0u);
    // Measured again, because the layout with hidden bars may place the content differently. The
    // position is still 50, so going to 80 raises the content by 30.
    const FramePoint hidden = PosOf(content);
    CtlViewSetVertScrollPos(v, 80);
    FrameLayoutPass();
    EXPECT_EQ(PosOf(content).y, hidden.y + 30);
    CtlViewShowScrollBars(v, 1);
    Step(0.016f);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(v, kCtlViewChildVert)));
    EXPECT_NE(FrameGetMouseFlags(v) & kFrameMouseWheel, 0u);
}

TEST_F(CtlViewTest, MakingARectangleVisibleScrollsBothWays) {
    FrameId v = View(kCtlViewStyleVertAtX2 | kCtlViewStyleHorzAtY1, FrameSize{200, 100}, FrameSize{400, 400});
    // Clip area 184 x 84; vertical positions count from the content's y2 edge.
    const FrameRect low{300.2f, 10.5f, 330.7f, 30.2f};
    CtlViewMakeVisible(v, &low);
    // Horizontal span {300, 331} after [0, 184]: its end, 331 - 184. Vertical span
    // {400 - 31, 400 - 10} = {369, 390} after [0, 84]: 390 - 84.
    EXPECT_EQ(Horz(v).position, 147);
    EXPECT_EQ(Vert(v).position, 306);
    // Now the rectangle lies before the visible range on both axes: {0, 10} against [147, 331]
    // horizontally and, from the top, {0, 10} against [306, 390]. In this case its start is
    // aligned, which gives 0 twice.
    const FrameRect top{0, 390, 10, 400};
    CtlViewMakeVisible(v, &top);
    EXPECT_EQ(Horz(v).position, 0);
    EXPECT_EQ(Vert(v).position, 0);
}

TEST_F(CtlViewTest, TheExtraFrameTakesTheTopAndItsNotificationsStayInside) {
    FrameId v = View(kCtlViewStyleVertAtX2, FrameSize{200, 100}, FrameSize{100, 400});
    // Like the sizes of the contents, this must stay alive while the extra frame can still be
    // asked for its size.
    FrameSize extraSize{30, 20};
    const CtlFrameDef extra{0, &SizedProc, reinterpret_cast<intptr_t>(&extraSize)};
    CtlViewSetExtra(v, &extra);
    Step(0.016f);
    const FrameId e = CtlViewGetExtra(v);
    ASSERT_NE(e, 0u);
    // The extra frame's height of 20 comes off the top: it sits at 100 - 20 = 80, and the clip and
    // the page shrink to 80.
    EXPECT_EQ(PosOf(e).y, 80.0f);
    EXPECT_EQ(SizeOf(e).w, 184.0f) << "across the area left by the bar";
    EXPECT_EQ(SizeOf(FrameGetChild(v, kCtlViewChildClip)).h, 80.0f);
    EXPECT_EQ(Vert(v).page, 80u);
    // Hiding gives the 20 back to the clip but keeps the frame, which still sends a notification
    // below.
    CtlViewShowExtra(v, 0);
    Step(0.016f);
    EXPECT_EQ(SizeOf(FrameGetChild(v, kCtlViewChildClip)).h, 100.0f);

    // Notifications: the content's reach the parent with their arguments, the extra frame's do not.
    ClearNotices();
    FrameNotify(e, 6, 1, 2);
    FrameNotify(CtlViewGetContent(v), 6, 3, 4);
    FrameNotify(CtlViewGetContent(v), 21, 5, 6);
    // Code 6 was sent by both frames. One entry, with the arguments 3 and 4, shows that the extra
    // frame's was held back and the content's was passed on. Code 21 shows the same for a second
    // code.
    const std::vector<UiNotice> heard = NoticesOf(6, v);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].wparam, 3);
    EXPECT_EQ(heard[0].lparam, 4);
    ASSERT_EQ(NoticesOf(21, v).size(), 1u);
    EXPECT_EQ(NoticesOf(21, v)[0].wparam, 5);
}

TEST_F(CtlViewTest, ControlMessagesAndFocusGoToTheContent) {
    FrameId v = View(kCtlViewStyleVertAtX2, FrameSize{200, 100}, FrameSize{100, 400});
    // The content answers, not the view: 0x55 is SizedProc's reply.
    EXPECT_EQ(CtlQuery85(v, 1), 0x55u);
    CtlCmd70(v);
    FrameMsgSend(v, kFrameMsgFocus, 1, 0);
    EXPECT_EQ(g_content.codes, (std::vector<uint32_t>{85, 70}));
    EXPECT_EQ(g_content.focus, (std::vector<uint32_t>{1}));
    // A new content replaces the old one.
    const FrameId old = CtlViewGetContent(v);
    // The old content is still attached and points at an earlier element, which this push_back
    // leaves in place.
    sizes.push_back(FrameSize{60, 30});
    const CtlFrameDef next{0, &SizedProc, reinterpret_cast<intptr_t>(&sizes.back())};
    CtlViewSetContent(v, &next);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(old));
    EXPECT_EQ(SizeOf(CtlViewGetContent(v)).h, 30.0f);
    // The new content wants 60 x 30. The width is cut to the 40 available, while the height stays
    // at 30 and does not grow to the 500 offered.
    EXPECT_EQ(FrameCalcSize(v, FrameSize{40, 500}).w, 40.0f) << "limited to the available size";
    EXPECT_EQ(FrameCalcSize(v, FrameSize{40, 500}).h, 30.0f);
}

TEST_F(CtlViewTest, ALayoutThatChangesTheContentSizeIsAnnounced) {
    FrameId v = View(kCtlViewStyleVertAtX2, FrameSize{200, 100}, FrameSize{100, 400});
    // The first layout of the view may have announced itself too, so counting starts after it.
    ClearNotices();
    sizes.back() = FrameSize{100, 500};
    FrameInvalidateLayout(v);
    Step(0.016f);
    ASSERT_EQ(NoticesOf(kCtlViewNotifyLayout, v).size(), 1u);
    // A layout pass alone is not enough for an announcement: the height went from 400 to 500
    // before, but stays at 500 now, so the count stays at one.
    FrameInvalidateLayout(v);
    Step(0.016f);
    EXPECT_EQ(NoticesOf(kCtlViewNotifyLayout, v).size(), 1u) << "the same size again";
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlViewTwoVerticalEdges) {
    // The two styles name opposite edges for the one vertical bar, so creation itself has to
    // assert.
    UiHarnessChild h;
    h.Create(&CtlViewProc, kCtlViewStyleVertAtX1 | kCtlViewStyleVertAtX2);
}
HV_CHILD_CASE(CtlViewShowMissingExtra) {
    UiHarnessChild h;
    // No extra frame was ever set on this view.
    CtlViewShowExtra(h.Create(&CtlViewProc), 1);
}
HV_CHILD_CASE(CtlViewInvertedRectangle) {
    UiHarnessChild h;
    // Only the x span is inverted, 5 to 4; the y span is in order, so it cannot be what raises the
    // assertion.
    const FrameRect r{5, 5, 4, 6};
    CtlViewMakeVisible(h.Create(&CtlViewProc), &r);
}
HV_CHILD_CASE(CtlViewScrollWithoutReply) {
    UiHarnessChild h;
    // Sent directly with a null lp, since the Vert() helper would supply a reply to write to.
    FrameSend(h.Create(&CtlViewProc), kCtlViewMsgGetVertScroll, 0, 0);
}

TEST(CtlViewMisuse, IsAsserted) {
    // The names are plain strings and must match the HV_CHILD_CASE names above exactly.
    HvExpectAsserts({{"CtlViewTwoVerticalEdges", "CtlView", 101},
                     {"CtlViewShowMissingExtra", "CtlView", 200},
                     {"CtlViewInvertedRectangle", "CtlView", 400},
                     {"CtlViewScrollWithoutReply", "CtlView", 210}});
}

} // namespace
