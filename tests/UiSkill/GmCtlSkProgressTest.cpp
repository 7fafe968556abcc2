// The skill progress control in the UI harness: where the bar lies against the icon by the
// control's shape and screen half (and again after a move across the middle), the bar's timing
// messages, the glows fading on the harness's clock, and the icon-less style.
#include "UiSkillSupport.h"

#include "Ui/Skill/GmCtlSkProgress.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <algorithm>
#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_sk_progress_test {

namespace {

// Each test builds its control through Make and reads the bar child's state back by message, so
// the checks see only what the frames report.
class GmCtlSkProgressTest : public UiSkillHarness {
protected:
    FrameId Make(FrameRect r, uint32_t style = 0) {
        const FrameId f = CreateAt(&GmCtlSkProgressProc, r, style, 3);
        FrameLayoutPass();
        FrameLayoutPass();
        return f;
    }
    static FrameId Bar(FrameId f) { return FrameGetChild(f, kGmCtlSkProgressChildBar); }
    // The bar writes its answer through the pointer in the last argument. The preset 0xFFFFFFFF
    // makes a message that goes unanswered differ from a real 0.
    static uint32_t Read(FrameId f, uint32_t code) {
        uint32_t v = 0xFFFFFFFFu;
        FrameSend(Bar(f), code, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
    // Codes 70 and 71 go to the bar here. Sent to the control itself, the same numbers mean
    // something else: 71 there completes the bar.
    static uint32_t Value(FrameId f) { return Read(f, 70); }
    static uint32_t Maximum(FrameId f) { return Read(f, 71); }
};

TEST_F(GmCtlSkProgressTest, TheBarLiesUnderOverOrBesideTheIcon) {
    struct Case {
        const char* what;
        FrameRect rect;
        enum { Under, Over, Beside } where;
    };
    // Y grows upward, so 600 to 640 is the upper half. A 48 x 40 control is 1.2 times as wide as
    // high and already puts the bar beside the icon, while 30 x 40 keeps it above, as a square
    // does in the lower half.
    const Case cases[] = {
        {"square, upper half", {100, 600, 140, 640}, Case::Under},
        {"square, lower half", {100, 100, 140, 140}, Case::Over},
        {"1.2 times as wide", {100, 100, 148, 140}, Case::Beside},
        {"wide, upper half", {100, 600, 200, 640}, Case::Beside},
        {"taller than wide", {100, 100, 130, 140}, Case::Over},
    };
    for (const Case& c : cases) {
        const FrameId f = Make(c.rect);
        const FrameRect ctl = FrameGetFrameRect(f);
        const FrameRect icon = FrameGetFrameRect(FrameGetChild(f, kGmCtlSkProgressChildIcon));
        const FrameRect bar = FrameGetFrameRect(Bar(f));
        // The icon is a square on the control's shorter side: 40 for a 100 x 40 control, 30 for a
        // 30 x 40 one.
        const float e = std::min(ctl.x2 - ctl.x1, ctl.y2 - ctl.y1);
        EXPECT_NEAR(icon.x2 - icon.x1, e, 0.01f) << c.what;
        EXPECT_NEAR(icon.y2 - icon.y1, e, 0.01f) << c.what;
        EXPECT_GT(bar.y2 - bar.y1, 0.0f) << c.what;
        switch (c.where) {
        case Case::Under:
            // With y growing upward, a bar under the icon has its top edge on the icon's bottom
            // edge.
            EXPECT_NEAR(bar.y2, icon.y1, 0.01f) << c.what;
            EXPECT_NEAR(bar.x2 - bar.x1, e, 0.01f) << c.what;
            break;
        case Case::Over:
            EXPECT_NEAR(bar.y1, icon.y2, 0.01f) << c.what;
            EXPECT_NEAR(bar.x2 - bar.x1, e, 0.01f) << c.what;
            break;
        case Case::Beside:
            EXPECT_NEAR(bar.x1, icon.x2, 0.01f) << c.what;
            EXPECT_NEAR(bar.x2, ctl.x2, 0.01f) << c.what;
            EXPECT_NEAR((bar.y1 + bar.y2) / 2, (ctl.y1 + ctl.y2) / 2, 0.01f) << c.what;
            break;
        }
        FrameDestroy(f);
    }
}

TEST_F(GmCtlSkProgressTest, MovingAcrossTheMiddleLaysTheBarOutAgain) {
    const FrameId f = Make({100, 100, 140, 140});
    const FrameId icon = FrameGetChild(f, kGmCtlSkProgressChildIcon);
    EXPECT_NEAR(FrameGetFrameRect(Bar(f)).y1, FrameGetFrameRect(icon).y2, 0.01f);
    // The size stays 40 x 40, so only the new screen half can turn the bar from over to under.
    FrameSetRect(f, FramePoint{100, 600}, FrameSize{40, 40});
    FrameLayoutPass();
    FrameLayoutPass();
    EXPECT_NEAR(FrameGetFrameRect(Bar(f)).y2, FrameGetFrameRect(icon).y1, 0.01f);
}

TEST_F(GmCtlSkProgressTest, StartCompleteAndFinishDriveTheBar) {
    for (uint32_t style : {0u, uint32_t(kGmCtlSkProgressNoIcon)}) {
        const FrameId f = Make({100, 100, 140, 140}, style);
        EXPECT_EQ(FrameGetChild(f, kGmCtlSkProgressChildIcon) != 0, style == 0);
        const float seconds = 2.5f;
        // Message 75 takes a pointer to the duration in seconds, and the bar counts in
        // thousandths: 2.5 becomes a maximum of 2500.
        FrameSend(f, 75, reinterpret_cast<intptr_t>(&seconds), 0);
        EXPECT_EQ(Maximum(f), 2500u) << style;
        EXPECT_EQ(Value(f), 0u) << style;
        Advance(0.5f);
        EXPECT_NEAR(double(Value(f)), 500.0, 60.0) << "the bar runs at 1000 a second";
        FrameSend(f, 71, 0, 0); // complete at once
        // Completing sets value and maximum both to 1, so the bar is full whatever duration it was
        // started with.
        EXPECT_EQ(Maximum(f), 1u) << style;
        EXPECT_EQ(Value(f), 1u) << style;
        // Started again so that the finish message meets a running bar, not the completed one at 1
        // of 1.
        FrameSend(f, 75, reinterpret_cast<intptr_t>(&seconds), 0);
        FrameSend(f, 72, 0, 0); // finish: the bar halts
        // Half a second would add about 500 to a running bar, so an unchanged value shows that it
        // has halted.
        const uint32_t halted = Value(f);
        Advance(0.5f);
        EXPECT_EQ(Value(f), halted) << style;
        for (uint32_t g = 1; g <= 3; ++g)
            EXPECT_EQ(FrameGetChild(f, g) != 0, style == 0) << "glow " << g << " style " << style;
        // With an icon, glow 1 is still there after message 70; without one, the message must not
        // create it.
        FrameSend(f, 70, 0, 0);
        EXPECT_EQ(FrameGetChild(f, 1) != 0, style == 0);
        FrameDestroy(f);
    }
}

TEST_F(GmCtlSkProgressTest, GlowsFadeInToTheirPeakAndOutAgain) {
    const FrameId f = Make({100, 100, 140, 140});
    FrameSend(f, 72, 0, 0);
    const FrameId fast = FrameGetChild(f, 2), slow = FrameGetChild(f, 3);
    ASSERT_TRUE(fast && slow);
    EXPECT_NEAR(FrameGetAlpha(fast), 0.0f, 0.01f);
    // Sampled every 50 ms: each glow's highest opacity and when it is gone again.
    float peak[2] = {0, 0}, gone[2] = {0, 0};
    for (float t = 0.05f; t < 5.0f; t += 0.05f) {
        Step(0.05f);
        const float a[2] = {FrameGetAlpha(fast), FrameGetAlpha(slow)};
        for (int i = 0; i < 2; ++i) {
            peak[i] = std::max(peak[i], a[i]);
            // A glow starts at opacity 0, so it counts as gone only after its peak has passed 0.1.
            // The zero in gone marks "not yet", which keeps the first such time.
            if (gone[i] == 0 && peak[i] > 0.1f && a[i] < 0.01f) gone[i] = t;
        }
    }
    EXPECT_GT(peak[0], 0.4f); // the fade-out may start before the fade-in has run its last tick
    EXPECT_LE(peak[0], 1.0f + 1e-4f);
    EXPECT_GT(peak[1], 0.4f);
    EXPECT_LE(peak[1], 0.7f + 1e-4f);
    // The fades add up to 0.9 s for the fast glow and 3.8 s for the slow one; the bounds leave
    // room for overlapping fades and the 50 ms sampling.
    EXPECT_GT(gone[0], 0.5f);
    EXPECT_LT(gone[0], 1.2f) << "0.2 s in and 0.7 s out";
    EXPECT_GT(gone[1], 3.0f);
    EXPECT_LT(gone[1], 4.2f) << "1.3 s in and 2.5 s out";
    EXPECT_NE(FrameGetChild(f, 3), 0u) << "a faded glow stays until the control goes";
}

TEST_F(GmCtlSkProgressTest, TheSkillSetsTheIconItsTooltipAndAnswers73) {
    const FrameId f = Make({100, 100, 140, 140});
    FrameSend(f, 74, 5, 0);
    uint32_t skill = 0;
    // Unlike the bar's reads, the control's message 73 takes the result pointer in its first
    // argument.
    FrameSend(f, 73, reinterpret_cast<intptr_t>(&skill), 0);
    EXPECT_EQ(skill, 5u);
    EXPECT_EQ(FrameHasTooltip(FrameGetChild(f, kGmCtlSkProgressChildIcon)), 1u);
    // A skill beyond the table is no skill.
    FrameSend(f, 74, 90000, 0);
    // The variable still holds 5 from the first read, so the 0 must come from the control.
    FrameSend(f, 73, reinterpret_cast<intptr_t>(&skill), 0);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(FrameHasTooltip(FrameGetChild(f, kGmCtlSkProgressChildIcon)), 0u);
}

} // namespace

} // namespace uiskill_gm_ctl_sk_progress_test
