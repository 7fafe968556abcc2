// The scroll bar: clamping, the geometry of arrows, track and thumb (fallback painting), presses
// with their repetition on the frame timer, thumb drags, keys, glides on the time tick, making a
// span visible, sizes and the metrics a skin may answer, and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlScroll.h"

#include <cmath>
#include <cstdlib>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_scroll_test {

namespace {

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

// Metrics a skin above the bar may answer.
CtlScrollMetrics g_skinMetrics{0, 0};
intptr_t SkinnedScrollProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlScrollProc;
        return 0;
    }
    if (msg->code == 70) {
        *reinterpret_cast<CtlScrollMetrics*>(lp) = g_skinMetrics;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

struct Parts {
    FrameRect forward{}, back{}, track{}, thumb{};
    bool hasTrack = false, hasThumb = false;
    int arrows = 0;
};

class CtlScrollTest : public UiHarness {
protected:
    // A bar placed at r with a range, a page and a position.
    FrameId Bar(FrameRect r, uint32_t style, CtlScrollRange range, uint32_t page, int32_t position = 0) {
        FrameId f = CreateAt(&CtlScrollProc, r, style, 3);
        CtlSend79(f, reinterpret_cast<intptr_t>(&range));
        CtlSend77(f, page);
        CtlSend78(f, position);
        Step(0.016f);
        return f;
    }
    // The bar's elements as drawn, in the bar's own coordinates (told apart by their colours).
    static Parts Drawn(FrameId f) {
        Parts p;
        auto local = [](FrameRect r) { return r; }; // models are in the bar's client coordinates
        for (const UiModel& m : Models(f, 4)) {
            if (Near(m.texel, kCtlScrollTrackColour)) {
                p.track = local(m.rect);
                p.hasTrack = true;
            } else if (Near(m.texel, kCtlScrollArrowColour)) {
                // The back arrow is drawn first, then the forward arrow.
                (p.arrows++ == 0 ? p.back : p.forward) = local(m.rect);
            }
        }
        const std::vector<UiModel> thumb = Models(f, 5);
        if (!thumb.empty()) {
            p.thumb = local(thumb[0].rect);
            p.hasThumb = Near(thumb[0].texel, kCtlScrollThumbColour);
        }
        return p;
    }
    static std::vector<intptr_t> Positions(FrameId f) {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(10, f)) out.push_back(n.wparam);
        return out;
    }
    static std::vector<uint32_t> Heard(FrameId f) {
        std::vector<uint32_t> out;
        for (uint32_t c : NoticeCodes(f))
            if (c >= 6) out.push_back(c);
        return out;
    }
    // One time tick of the given seconds, without drawing or timers.
    void Tick(float seconds) {
        const float rec[2] = {seconds, seconds};
        Broadcast(kFrameMsgTimeTick, rec);
    }
};

void ExpectRect(const FrameRect& got, const FrameRect& want, const char* what) {
    EXPECT_NEAR(got.x1, want.x1, 0.01f) << what;
    EXPECT_NEAR(got.y1, want.y1, 0.01f) << what;
    EXPECT_NEAR(got.x2, want.x2, 0.01f) << what;
    EXPECT_NEAR(got.y2, want.y2, 0.01f) << what;
}

TEST(CtlScrollClamp, KeepsThePositionWhereAPageCanStand) {
    struct Case {
        int32_t position;
        uint32_t page;
        CtlScrollRange range;
        int32_t want;
    } cases[] = {
        {5, 10, {0, 99}, 5},         {-3, 10, {0, 99}, 0},          {95, 10, {0, 99}, 90},
        {95, 100, {0, 99}, 0},       {50, 500, {0, 99}, 0},         {7, 1, {3, 3}, 3},
        {7, 0, {3, 3}, 4},           {-9, 0, {3, 3}, 3},            {150, 10, {100, 199}, 150},
        {250, 10, {100, 199}, 190},  {0, 10, {100, 199}, 100},      {0, 20, {-50, -1}, -20},
        {INT32_MAX, 1, {INT32_MIN, INT32_MAX}, INT32_MAX}, {INT32_MIN, 0xFFFFFFFFu, {INT32_MIN, INT32_MAX}, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CtlScrollClamp(c.position, c.page, c.range), c.want)
            << c.position << " page " << c.page << " in " << c.range.first << ".." << c.range.last;
}

// Arrows are square (the bar's thickness) unless a skin says otherwise; the track lies between
// them; the thumb is page / count of the track but at least 32 (or half a short track) and moves
// by (track - thumb) / (count - page) per position from the back arrow.
TEST_F(CtlScrollTest, ArrowsTrackAndThumbStandWhereTheGeometrySays) {
    struct Case {
        const char* name;
        FrameRect r;
        uint32_t style;
        CtlScrollRange range;
        uint32_t page;
        int32_t position;
        FrameRect forward, back, track, thumb;
    } cases[] = {
        // Vertical 12 x 200: arrows 12 long, track 12..188 (176), thumb 32, scale 144 / 90 = 1.6.
        {"top", {100, 100, 112, 300}, 0, {0, 99}, 10, 0, {0, 0, 12, 12}, {0, 188, 12, 200}, {0, 12, 12, 188},
         {0, 156, 12, 188}},
        {"middle", {100, 100, 112, 300}, 0, {0, 99}, 10, 45, {0, 0, 12, 12}, {0, 188, 12, 200}, {0, 12, 12, 188},
         {0, 84, 12, 116}},
        {"bottom", {100, 100, 112, 300}, 0, {0, 99}, 10, 90, {0, 0, 12, 12}, {0, 188, 12, 200}, {0, 12, 12, 188},
         {0, 12, 12, 44}},
        // A big page: the thumb is page / count of the track (176 x 50 / 100 = 88).
        {"big page", {100, 100, 112, 300}, 0, {0, 99}, 50, 25, {0, 0, 12, 12}, {0, 188, 12, 200},
         {0, 12, 12, 188}, {0, 56, 12, 144}},
        // A page covering the range: the thumb fills the track.
        {"whole", {100, 100, 112, 300}, 0, {0, 9}, 20, 0, {0, 0, 12, 12}, {0, 188, 12, 200}, {0, 12, 12, 188},
         {0, 12, 12, 188}},
        // Reversed: position 0 stands at the forward end.
        {"reversed", {100, 100, 112, 300}, kCtlScrollStyleReversed, {0, 99}, 10, 0, {0, 0, 12, 12},
         {0, 188, 12, 200}, {0, 12, 12, 188}, {0, 12, 12, 44}},
        // A track shorter than 64: the thumb is half of it (40 - 24 = 16, thumb 8).
        {"short track", {100, 100, 112, 140}, 0, {0, 99}, 10, 0, {0, 0, 12, 12}, {0, 28, 12, 40}, {0, 12, 12, 28},
         {0, 20, 12, 28}},
        // Horizontal 200 x 10: back arrow at the left, forward arrow at the right.
        {"horizontal", {100, 100, 300, 110}, kCtlScrollStyleHorizontal, {0, 99}, 10, 45, {190, 0, 200, 10},
         {0, 0, 10, 10}, {10, 0, 190, 10}, {84, 0, 116, 10}},
        {"horizontal reversed", {100, 100, 300, 110}, kCtlScrollStyleHorizontal | kCtlScrollStyleReversed,
         {0, 99}, 10, 90, {190, 0, 200, 10}, {0, 0, 10, 10}, {10, 0, 190, 10}, {10, 0, 42, 10}},
        // A range that does not start at 0 draws as the same range shifted to 0.
        {"first 100", {100, 100, 112, 300}, 0, {100, 199}, 10, 145, {0, 0, 12, 12}, {0, 188, 12, 200},
         {0, 12, 12, 188}, {0, 84, 12, 116}},
        {"first -50 reversed", {100, 100, 300, 110}, kCtlScrollStyleHorizontal | kCtlScrollStyleReversed,
         {-50, 49}, 10, 40, {190, 0, 200, 10}, {0, 0, 10, 10}, {10, 0, 190, 10}, {10, 0, 42, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Bar(c.r, c.style, c.range, c.page, c.position);
        const Parts p = Drawn(f);
        ASSERT_EQ(p.arrows, 2);
        ASSERT_TRUE(p.hasTrack);
        ASSERT_TRUE(p.hasThumb);
        ExpectRect(p.forward, c.forward, "forward arrow");
        ExpectRect(p.back, c.back, "back arrow");
        ExpectRect(p.track, c.track, "track");
        ExpectRect(p.thumb, c.thumb, "thumb");
        FrameDestroy(f);
    }
}

TEST_F(CtlScrollTest, ABarShorterThanItsArrowsHasTwoHalfArrowsAndNoTrack) {
    struct Case {
        FrameRect r;
        uint32_t style;
        FrameRect forward, back;
    } cases[] = {
        {{100, 100, 112, 120}, 0, {0, 0, 12, 10}, {0, 10, 12, 20}},
        {{100, 100, 116, 110}, kCtlScrollStyleHorizontal, {8, 0, 16, 10}, {0, 0, 8, 10}},
    };
    for (const Case& c : cases) {
        for (uint32_t page : {0u, 5u, 500u}) {
            FrameId f = 0;
            if (page == 0) {
                f = CreateAt(&CtlScrollProc, c.r, c.style, 3);
                CtlScrollRange one{4, 4}; // a range of one value with a page never set
                CtlSend79(f, reinterpret_cast<intptr_t>(&one));
                Step(0.016f);
            } else {
                f = Bar(c.r, c.style, CtlScrollRange{0, 99}, page);
            }
            const Parts p = Drawn(f);
            EXPECT_EQ(p.arrows, 2);
            EXPECT_FALSE(p.hasTrack);
            EXPECT_FALSE(p.hasThumb) << "an empty thumb is not drawn";
            ExpectRect(p.forward, c.forward, "forward");
            ExpectRect(p.back, c.back, "back");
            FrameDestroy(f);
        }
    }
}

TEST_F(CtlScrollTest, PageRangeAndPositionMessages) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 99}, 10, 40);
    EXPECT_EQ(CtlGet72(f), 10u);
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 40);
    CtlSend77(f, 0);
    EXPECT_EQ(CtlGet72(f), 1u) << "a page is at least 1";
    CtlSend78(f, 500);
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 99);
    CtlSend77(f, 30);
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 70) << "clamped again by the page";
    CtlScrollRange r{0, 49};
    CtlSend79(f, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 20) << "and by the range";
    CtlScrollRange got{-1, -1};
    CtlScrollGetRange(f, &got);
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.last, 49);
    EXPECT_EQ(CtlScrollCanScroll(f), 1u);
    CtlSend77(f, 50);
    EXPECT_EQ(CtlScrollCanScroll(f), 0u);
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 0);
    EXPECT_TRUE(Heard(f).empty()) << "the parent's own changes raise nothing";
}

TEST_F(CtlScrollTest, AHeldArrowRepeatsWhileThePointerStaysOnIt) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 99}, 10, 40);
    MoveTo(106, 106); // the forward arrow (the lower one)
    Press(0);
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartForward});
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{6})) << "one line at once";
    // Ticks of 40 ms keep every timer clear of a tick's boundary.
    Advance(0.48f, 0.04f);
    EXPECT_EQ(Heard(f).size(), 1u);
    Advance(0.04f, 0.04f);
    EXPECT_EQ(Heard(f).size(), 2u) << "again after half a second";
    Advance(0.36f, 0.04f);
    EXPECT_EQ(Heard(f).size(), 5u) << "then every tenth (every third tick of 40 ms)";
    MoveTo(106, 200); // off the arrow, still held
    Advance(0.5f, 0.04f);
    EXPECT_EQ(Heard(f).size(), 5u) << "no repetition off the arrow";
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartForward}) << "still pressed";
    MoveTo(106, 104);
    Advance(0.2f, 0.04f);
    EXPECT_GE(Heard(f).size(), 6u) << "back on: it resumes";
    const size_t heard = Heard(f).size();
    Release(0);
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartNone});
    Advance(1.0f);
    EXPECT_EQ(Heard(f).size(), heard);
    for (uint32_t c : Heard(f)) EXPECT_EQ(c, 6u);
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 40) << "the bar never moves itself";
}

TEST_F(CtlScrollTest, PressesOnEachPartRaiseTheirDirection) {
    // Vertical 12 x 200 at 100, 100, position 45: thumb 84..116 in the bar.
    struct Case {
        float y;
        uint32_t style;
        uint32_t part, code;
    } cases[] = {
        {106, 0, kCtlScrollPartForward, 6},
        {295, 0, kCtlScrollPartBack, 7},
        {150, 0, kCtlScrollPartTrackForward, 8},
        {260, 0, kCtlScrollPartTrackBack, 9},
        {200, 0, kCtlScrollPartThumb, 0},
        {106, kCtlScrollStyleReversed, kCtlScrollPartForward, 7},
        {295, kCtlScrollStyleReversed, kCtlScrollPartBack, 6},
        // Reversed, position 45 stands at 90 - 45 = 45 from the forward end: the thumb is at 84..116 too.
        {150, kCtlScrollStyleReversed, kCtlScrollPartTrackForward, 9},
        {260, kCtlScrollStyleReversed, kCtlScrollPartTrackBack, 8},
    };
    for (const Case& c : cases) {
        ClearNotices();
        FrameId f = Bar(FrameRect{100, 100, 112, 300}, c.style, CtlScrollRange{0, 99}, 10, 45);
        MoveTo(106, c.y);
        Press(0);
        EXPECT_EQ(CtlGet71(f), c.part) << c.y << " style " << c.style;
        EXPECT_EQ(Heard(f), c.code ? std::vector<uint32_t>{c.code} : std::vector<uint32_t>{}) << c.y;
        Release(0);
        FrameDestroy(f);
    }
}

TEST_F(CtlScrollTest, APressWithASecondButtonHeldDoesNothing) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 99}, 10, 45);
    MoveTo(106, 106);
    Press(1);
    Press(0);
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartNone});
    Advance(1.0f);
    EXPECT_TRUE(Heard(f).empty());
    Release(0);
    Release(1);
}

TEST_F(CtlScrollTest, DraggingTheThumbReportsPositionsOnly) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 99}, 10, 45);
    MoveTo(106, 200); // the thumb (184..216 on screen), 16 below its upper edge
    Press(0);
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartThumb});
    MoveTo(106, 199.5f); // less than one position (1.6 units)
    EXPECT_TRUE(Positions(f).empty()) << "less than a position raises nothing";
    MoveTo(106, 184); // 16 down: 10 positions
    EXPECT_EQ(Positions(f), (std::vector<intptr_t>{55}));
    MoveTo(106, 20); // far below: the last position
    EXPECT_EQ(Positions(f), (std::vector<intptr_t>{55, 90}));
    MoveTo(106, 250);
    EXPECT_EQ(Positions(f).back(), 14); // the thumb's edge at 166: (188 - 166) / 1.6 = 13.75
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 45) << "until the parent sets it";
    // The thumb follows the mouse inside the track.
    Step(0.016f);
    const Parts p = Drawn(f);
    ExpectRect(p.thumb, FrameRect{0, 134, 12, 166}, "thumb under the mouse");
    Release(0);
    Step(0.016f);
    ExpectRect(Drawn(f).thumb, FrameRect{0, 84, 12, 116}, "back at the position");
    for (uint32_t c : Heard(f)) EXPECT_EQ(c, 10u);
}

TEST_F(CtlScrollTest, DraggingAThumbThatFillsTheTrackRaisesNothing) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{5, 9}, 20);
    MoveTo(106, 200);
    Press(0);
    EXPECT_EQ(CtlGet71(f), uint32_t{kCtlScrollPartThumb});
    for (float y : {190.0f, 120.0f, 280.0f, 20.0f}) MoveTo(106, y);
    Release(0);
    EXPECT_TRUE(Heard(f).empty());
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 5);
}

TEST_F(CtlScrollTest, KeysRaiseLinesAndPages) {
    struct Case {
        uint32_t key;
        uint32_t plain, reversed;
    } cases[] = {{26, 8, 9}, {27, 9, 8}, {28, 6, 7}, {30, 6, 7}, {29, 7, 6}, {31, 7, 6}};
    for (uint32_t style : {0u, uint32_t{kCtlScrollStyleReversed}}) {
        FrameId f = Bar(FrameRect{100, 100, 112, 300}, style | kCtlStyleTabStop, CtlScrollRange{0, 99}, 10, 45);
        FrameSetFocus(f);
        for (const Case& c : cases) {
            ClearNotices();
            PressKey(c.key);
            EXPECT_EQ(Heard(f), (std::vector<uint32_t>{style ? c.reversed : c.plain})) << c.key;
        }
        ClearNotices();
        PressKey(65);
        EXPECT_TRUE(Heard(f).empty());
        FrameDestroy(f);
    }
}

TEST_F(CtlScrollTest, AGlideEasesOutOverAQuarterSecond) {
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 1000}, 10, 100);
    CtlSend75(f, 100);
    for (int i = 0; i < 7; ++i) Tick(0.05f);
    // f(t) = 1 - (1 - 4t)^2 at 0.05 steps: 0.36, 0.64, 0.84, 0.96, 1: steps 36, 28, 20, 12, 4.
    EXPECT_EQ(Positions(f), (std::vector<intptr_t>{136, 128, 120, 112, 104}));
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 100);

    // A second glide replaces the first and starts its quarter second anew; the steps are clamped.
    ClearNotices();
    CtlSend78(f, 980);
    CtlSend75(f, 100);
    Tick(0.05f);
    CtlSend75(f, -50);
    for (int i = 0; i < 6; ++i) Tick(0.05f);
    EXPECT_EQ(Positions(f), (std::vector<intptr_t>{991, 962, 966, 970, 974, 978}));

    // A long tick ends it at once; a press stops a running glide.
    ClearNotices();
    CtlSend78(f, 100);
    CtlSend75(f, 40);
    Tick(1.0f);
    Tick(0.05f);
    EXPECT_EQ(Positions(f), (std::vector<intptr_t>{140}));
    ClearNotices();
    CtlSend75(f, 40);
    MoveTo(106, 295);
    Press(0);
    Release(0);
    ClearNotices();
    Tick(0.05f);
    EXPECT_TRUE(Positions(f).empty());
}

TEST_F(CtlScrollTest, MakingASpanVisibleAsksForTheNearestPosition) {
    struct Case {
        CtlScrollRange span;
        int32_t want; // -1: nothing
    } cases[] = {
        {{52, 58}, -1},  // already inside [50, 60]
        {{40, 80}, -1},  // covers the window on both sides
        {{30, 35}, 30},  // before it and fitting: its start
        {{20, 45}, 35},  // before it and too long: its end
        {{62, 68}, 58},  // after it and fitting: its end
        {{65, 90}, 65},  // after it and too long: its start
        {{195, 199}, 189}, // clamped to the last position
    };
    FrameId f = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 199}, 10, 50);
    for (const Case& c : cases) {
        ClearNotices();
        CtlSend76(f, reinterpret_cast<intptr_t>(&c.span));
        if (c.want < 0) EXPECT_TRUE(Positions(f).empty()) << c.span.first;
        else EXPECT_EQ(Positions(f), (std::vector<intptr_t>{c.want})) << c.span.first;
    }
    EXPECT_EQ(static_cast<int32_t>(CtlGet73(f)), 50);
}

TEST_F(CtlScrollTest, SizesAndTheMetricsASkinMayAnswer) {
    FrameId v = Bar(FrameRect{100, 100, 112, 300}, 0, CtlScrollRange{0, 99}, 10);
    FrameId h = Bar(FrameRect{100, 400, 300, 410}, kCtlScrollStyleHorizontal, CtlScrollRange{0, 99}, 10);
    FrameId arrows = Bar(FrameRect{400, 400, 412, 500}, kCtlScrollStyleArrowsOnly, CtlScrollRange{0, 99}, 10);
    struct Case {
        FrameId f;
        FrameSize available, want;
    } cases[] = {
        {v, {500, 500}, {12, 500}}, {v, {500, 10}, {12, 24}},   {h, {500, 500}, {500, 12}},
        {h, {10, 500}, {24, 12}},   {arrows, {500, 500}, {12, 24}}, {arrows, {0, 0}, {12, 24}},
    };
    for (const Case& c : cases) {
        const FrameSize s = FrameCalcSize(c.f, c.available);
        EXPECT_EQ(s.w, c.want.w);
        EXPECT_EQ(s.h, c.want.h);
    }
    EXPECT_TRUE(Models(arrows, 5).empty()) << "arrows only: no thumb";
    EXPECT_FALSE(Drawn(arrows).hasTrack);
    EXPECT_EQ(Drawn(arrows).arrows, 2);

    g_skinMetrics = CtlScrollMetrics{20, 30};
    FrameId skinned = CreateAt(&SkinnedScrollProc, FrameRect{500, 100, 512, 300}, 0, 4);
    CtlScrollRange r{0, 99};
    CtlSend79(skinned, reinterpret_cast<intptr_t>(&r));
    CtlSend77(skinned, 10);
    Step(0.016f);
    const FrameSize s = FrameCalcSize(skinned, FrameSize{500, 10});
    EXPECT_EQ(s.w, 20.0f);
    EXPECT_EQ(s.h, 60.0f);
    const Parts p = Drawn(skinned);
    ExpectRect(p.forward, FrameRect{0, 0, 12, 30}, "the skin's arrow length");
    ExpectRect(p.track, FrameRect{0, 30, 12, 170}, "track");
}

// --- Misuse -----------------------------------------------------------------------------------

FrameId MisuseBar(UiHarnessChild& h) { return h.Create(&CtlScrollProc); }
HV_CHILD_CASE(CtlScrollPartWithoutReply) { UiHarnessChild h; FrameSend(MisuseBar(h), 71, 0, 0); }
HV_CHILD_CASE(CtlScrollRangeWithoutReply) { UiHarnessChild h; FrameSend(MisuseBar(h), 74, 0, 0); }
HV_CHILD_CASE(CtlScrollInvertedSpan) {
    UiHarnessChild h;
    CtlScrollRange r{5, 4};
    CtlSend76(MisuseBar(h), reinterpret_cast<intptr_t>(&r));
}
HV_CHILD_CASE(CtlScrollInvertedRange) {
    UiHarnessChild h;
    CtlScrollRange r{5, 4};
    CtlSend79(MisuseBar(h), reinterpret_cast<intptr_t>(&r));
}

TEST(CtlScrollMisuse, IsAsserted) {
    HvExpectAsserts({{"CtlScrollPartWithoutReply", "CtlScroll", 200},
                     {"CtlScrollRangeWithoutReply", "CtlScroll", 210},
                     {"CtlScrollInvertedSpan", "CtlScroll", 230},
                     {"CtlScrollInvertedRange", "CtlScroll", 240}});
}

} // namespace

} // namespace ctl_ctl_scroll_test
