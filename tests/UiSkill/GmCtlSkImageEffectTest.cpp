// The skill image effects on their own frames: the adrenaline fill's rectangles and blinking,
// the time bar's value and rate, the key label's cells, the badges' layers and replies, the
// recharge clock's end and the capture burst's brightness and life; and the selection highlight
// (its three images are told apart by pixels in the window cases).
#include "Engine/Frames/FrTest.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"

#include "Engine/Controls/CtlProgress.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmCtlTest.h"
#include "tests/support/HvAssertCases.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_sk_image_effect_test {

namespace {

// A remaining time that never ends; the time bar must then stand full and still.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs an effect without a skill image around it. The host takes the image's place as parent and
// records the notices an effect sends, which the recharge clock test reads.
class GmCtlSkEffectTest : public UiSkillHarness {
protected:
    // The effect over a 56 x 56 host, as a skill image's child (style 0x80 covers the host).
    FrameId Make(FrameProc proc, intptr_t argument = 0) {
        const FrameId host = CreateAt(&UiParentProc, FrameRect{100, 0, 156, 56}); // records notices too
        const FrameId f = Create(proc, 0x80, 0, argument, nullptr, host);
        // The first draw happens here, so 0.016 s of an effect's life has already passed when Make
        // returns.
        Step(0.016f);
        return f;
    }
};

} // namespace

TEST_F(GmCtlSkEffectTest, TheFillDrawsTheCellUpToItsFractionAndNothingWhileBlinking) {
    const FrameId f = Make(&SkImageAdrenalineFill);
    auto drawn = [&] {
        const HGrModel* models = nullptr;
        return FrameGetLayerModels(f, 0, &models);
    };
    // The fraction is held between 0 and 1 and the height is its share of the 56 high frame: 0.25
    // gives 14, while 3.0 counts as 1 and gives 56.
    const struct { float fraction, stored, height; } cases[] = {
        {1.0f, 1.0f, 56.0f}, {0.5f, 0.5f, 28.0f}, {3.0f, 1.0f, 56.0f}, {-1.0f, 0.0f, 0.0f}, {0.25f, 0.25f, 14.0f},
    };
    for (const auto& c : cases) {
        FrameSend(f, 70, reinterpret_cast<intptr_t>(&c.fraction), 0);
        Step(0.016f);
        const GmCtlSkEffectState s = GmCtlSkEffectRead(f);
        EXPECT_FLOAT_EQ(s.f0, c.stored) << c.fraction;
        EXPECT_FLOAT_EQ(s.f2, c.height) << c.fraction;
        // One model is drawn even at fraction 0; the height changes, not the number of models.
        EXPECT_EQ(drawn(), 1u);
    }
    // The blink ends set: the filled part then has no height (the stretched first row fills the
    // frame).
    const float shortBlink = 0.05f;
    // The last fraction was 0.25 with a height of 14, so the 0 below is the work of the blink
    // flag. The 0.05 s are long over after 0.2 s.
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&shortBlink), 0);
    Advance(0.2f);
    EXPECT_EQ(GmCtlSkEffectRead(f).u1, 1u);
    EXPECT_FLOAT_EQ(GmCtlSkEffectRead(f).f2, 0.0f);
}

TEST_F(GmCtlSkEffectTest, BlinkingStartsFourSecondsBeforeTheEndAndQuickens) {
    const FrameId f = Make(&SkImageAdrenalineFill);
    const float ten = 10.0f;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&ten), 0);
    std::vector<float> toggles;
    uint32_t flag = GmCtlSkEffectRead(f).u1;
    float t = 0.0f;
    // Runs half a second past the end, so that the final check on the flag also covers the time
    // after the blinking. With steps of 0.01 s a toggle is timed to about one step, which the
    // tolerances below allow for.
    while (t < 10.5f) {
        Step(0.01f);
        t += 0.01f;
        const uint32_t now = GmCtlSkEffectRead(f).u1;
        if (now != flag) toggles.push_back(t);
        flag = now;
    }
    // Fatal, because the lines below index the first two and the last two toggles.
    ASSERT_GE(toggles.size(), 10u);
    // 10 s less the last 4 s puts the first toggle at 6 s.
    EXPECT_NEAR(toggles[0], 6.0f, 0.05f) << "the first toggle with 4 s left";
    EXPECT_NEAR(toggles[1] - toggles[0], 0.3333f, 0.03f) << "steps capped to a third of a second";
    const float last = toggles.back() - toggles[toggles.size() - 2];
    EXPECT_LT(last, 0.1f) << "quicker near the end";
    EXPECT_EQ(flag, 1u) << "set and staying set at the end";
}

TEST_F(GmCtlSkEffectTest, TheTimeBarRunsDownFromItsShare) {
    // The inner bar replies through the second message argument, unlike the effects, whose queries
    // write through the first. Code 70 reads the value and 71 the maximum.
    auto read = [](FrameId bar, uint32_t code) {
        uint32_t v = 0;
        FrameSend(bar, code, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    };
    // The value is the remaining share of 10000: 5 of 10 s gives 5000. An endless time gives the
    // full 10000 and does not run, and a total of 0 gives 0, so no division by zero reaches the
    // bar.
    const struct { float remaining, total; uint32_t value; bool flash, still; } cases[] = {
        {5.0f, 10.0f, 5000, true, false},
        {kInf, 10.0f, 10000, true, true},
        {3.0f, 0.0f, 0, false, true},
    };
    for (const auto& c : cases) {
        const FrameId e = Make(&SkImageTimeBar);
        const FrameId bar = FrameGetChild(e, 0);
        ASSERT_NE(bar, 0u);
        EXPECT_EQ(read(bar, 71), 10000u);
        const GmCtlSkTimes t{c.remaining, c.total};
        FrameSend(e, 71, reinterpret_cast<intptr_t>(&t), 0);
        EXPECT_EQ(read(bar, 70), c.value) << c.remaining;
        EXPECT_EQ(UiProgressThinHighlight(bar) > 0.0f, c.flash) << c.remaining;
        Advance(0.5f);
        if (c.still) {
            EXPECT_EQ(read(bar, 70), c.value) << "a still bar";
        } else {
            EXPECT_LT(read(bar, 70), c.value) << "running down";
        }
        // A lower share later does not flash.
        const GmCtlSkTimes lower{1.0f, 10.0f};
        FrameSend(e, 71, reinterpret_cast<intptr_t>(&lower), 0);
        // 1 of 10 s is 1000, read before any step so that the bar has not begun to run down.
        EXPECT_EQ(read(bar, 70), 1000u);
        // The next row needs a new bar, since its flash depends on the value the bar had before.
        FrameDestroy(e);
    }
}

// Needs no frame, so it is a plain test. The mapping is that of the item image's key labels, but
// "no cell" is -1 here. For example 0x39 - 0x31 = 8, and 0x3A is already outside.
TEST(GmCtlSkEffectRules, KeyLabelCells) {
    const struct { uint32_t key; int32_t cell; } cases[] = {
        {0x31, 0}, {0x39, 8}, {0x60, 0}, {0x68, 8}, {0x30, 9}, {0x5F, 9}, {0x20, 10},
        {0x2B, 21}, {0x2C, -1}, {0x3A, -1}, {0, -1}, {117, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(SkImageKeyCell(c.key), c.cell) << c.key;
}

TEST_F(GmCtlSkEffectTest, KeyLabelDrawsItsCellOrNothing) {
    const FrameId f = Make(&SkImageKeyLabel);
    EXPECT_TRUE(Models(f, 0).empty()) << "key 117 draws nothing";
    FrameSend(f, 70, 0x30, 0);
    Step(0.016f);
    EXPECT_EQ(Models(f, 0).size(), 1u);
    FrameSize answer{0, 0};
    // The width is held at 24 although 100 are offered, while the offered height of 10 is kept.
    FrameSizeQuery q{100.0f, 10.0f, &answer};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_EQ(answer.w, 24.0f);
    EXPECT_EQ(answer.h, 10.0f);
}

TEST_F(GmCtlSkEffectTest, BadgesDrawTheirLayersAndReplyWhetherTheyChanged) {
    const FrameId f = Make(&SkImageStateBadges);
    EXPECT_TRUE(Models(f, 5).empty()) << "(6, 6, 9) draws nothing on layer 5";
    EXPECT_EQ(Models(f, 0).size(), 1u) << "the warning frame still draws";
    uint32_t warn = 0;
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&warn), 0);
    EXPECT_EQ(warn, 1u);
    // The three badge values differ from their "none" values 6, 6 and 9, so three models are due
    // on layer 5. The last member turns the warning off, which empties layer 0.
    const GmCtlSkBadges all{0, 1, 2, 0};
    uint32_t reply = 7;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&all), reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 1u);
    // Draws the first change. Without this step the layers would still be dirty from it, and the
    // last check could not tell whether the repeated message invalidates.
    Step(0.016f);
    EXPECT_EQ(Models(f, 5).size(), 3u);
    EXPECT_TRUE(Models(f, 0).empty());
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&all), reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply, 0u);
    EXPECT_EQ(FrameGetDirtyLayers(f), 0u) << "unchanged values do not invalidate";
}

TEST_F(GmCtlSkEffectTest, TheRechargeClockReportsItsEnd) {
    const FrameId f = Make(&SkImageRechargeClock);
    const GmCtlSkTimes t{0.2f, 2.0f};
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&t), 0);
    // The clock keeps the elapsed time: 2.0 - 0.2 = 1.8.
    EXPECT_FLOAT_EQ(GmCtlSkEffectRead(f).f0, 1.8f);
    const HGrModel* drawn = nullptr;
    EXPECT_EQ(FrameGetLayerModels(f, 0, &drawn), 1u);
    ClearNotices();
    Advance(0.1f);
    EXPECT_TRUE(NoticesOf(6, f).empty());
    // 0.3 s have now passed against 0.2 s remaining, so the end lies inside this advance. The
    // elapsed time stops at the total of 2.0 and does not run past it.
    Advance(0.2f);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u);
    EXPECT_FLOAT_EQ(GmCtlSkEffectRead(f).f0, 2.0f);
    Advance(0.2f);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u) << "once";
    // A remaining time above the total starts from 0.
    const GmCtlSkTimes over{5.0f, 2.0f};
    FrameSend(f, 70, reinterpret_cast<intptr_t>(&over), 0);
    // 2 - 5 would be -3 s elapsed; it is held at 0.
    EXPECT_FLOAT_EQ(GmCtlSkEffectRead(f).f0, 0.0f);
}

TEST_F(GmCtlSkEffectTest, TheCaptureBurstBrightensHoldsFadesAndEnds) {
    const FrameId f = Make(&GmCtlSkCaptureProc);
    // The burst's brightness is the alpha byte of its first model on layer 4. With nothing drawn
    // the result is -1, which fails the lower bound of every row.
    auto level = [&] {
        const auto m = Models(f, 4);
        return m.empty() ? -1 : int((m[0].color >> 24) & 0xFF);
    };
    // 0.15 s and 2.85 s lie equally far from the start and from the end at 3 s, and both expect
    // about half alpha; in between the burst holds 255. The wide bounds leave room for the step
    // size.
    const struct { float until; int low, high; } cases[] = {
        {0.15f, 100, 160}, {0.32f, 255, 255}, {2.6f, 255, 255}, {2.85f, 100, 160},
    };
    // Starts at the step that Make has already taken.
    float t = 0.016f;
    for (const auto& c : cases) {
        // The small margin keeps rounding in the summed steps from adding one step too many.
        while (t < c.until - 1e-4f) {
            Step(0.01f);
            t += 0.01f;
        }
        EXPECT_GE(level(), c.low) << c.until;
        EXPECT_LE(level(), c.high) << c.until;
    }
    EXPECT_TRUE(FrameIsValid(f));
    Advance(0.4f);
    EXPECT_FALSE(FrameIsValid(f)) << "gone after 3 s";
}

TEST_F(GmCtlSkEffectTest, TheSelectionHighlightShowsOneImagePerState) {
    const FrameId f = Make(&GmCtlSelectionProc);
    const struct { intptr_t hover, selected; bool drawn; } cases[] = {
        {0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}, {0, 0, false},
    };
    for (const auto& c : cases) {
        FrameSend(f, 70, c.hover, 0);
        FrameSend(f, 71, c.selected, 0);
        // Bit 0 is hover and bit 1 is selected, so both together read 3. The last row returns to 0
        // after that, to show that the image goes away again.
        EXPECT_EQ(GmCtlSelectionFlags(f), uint32_t((c.hover ? 1 : 0) | (c.selected ? 2 : 0)));
        Step(0.016f);
        const auto m = Models(f, 0);
        EXPECT_EQ(!m.empty(), c.drawn) << c.hover << c.selected;
    }
    // An unchanged flag does not invalidate.
    FrameSend(f, 70, 0, 0);
    // Rests on the step at the end of the loop, which has left no layer dirty.
    EXPECT_EQ(FrameGetDirtyLayers(f), 0u);
}

// The child cases below each break one precondition and are expected to assert. Here 10 is one
// above 9, the highest weapon value, while the other two badges keep their valid "none" value.
HV_CHILD_CASE(GmCtlSkBadgeWeaponAbove9) {
    UiHarnessChild h;
    const FrameId f = h.Create(&SkImageStateBadges);
    const GmCtlSkBadges b{6, 6, 10, 0};
    uint32_t reply = 0;
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(&reply));
}
HV_CHILD_CASE(GmCtlSkKeyAbove117) {
    UiHarnessChild h;
    // 117 is the accepted key for "no label", so 118 is the first one refused.
    FrameSend(h.Create(&SkImageKeyLabel), 70, 118, 0);
}
HV_CHILD_CASE(GmCtlSkMarkWithoutFile) {
    UiHarnessChild h;
    // The last argument is the mark's icon file, and 0 means there is none.
    h.Create(&SkImageDownloadMark, 0x80, 0, 0);
}

TEST(GmCtlSkEffectMisuse, Asserted) {
    // The cases are looked up by these strings, so renaming one above means renaming it here as
    // well.
    HvExpectAsserts({{"GmCtlSkBadgeWeaponAbove9", "GmCtlSkImageEffect", 510},
                     {"GmCtlSkKeyAbove117", "GmCtlSkImageEffect", 400},
                     {"GmCtlSkMarkWithoutFile", "GmCtlSkImageEffect", 450}});
}

} // namespace uiskill_gm_ctl_sk_image_effect_test
