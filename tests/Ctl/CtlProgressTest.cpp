// The progress bar: its texts, values, percentages, the run towards an end on the clock, the
// fill (horizontal and quarter-turned), the requests it raises to its own frame, and misuse.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlProgress.h"

#include <string>

namespace {

// What a procedure above the bar (where a skin sits) saw of the requests the bar raises.
struct BarSpyLog {
    std::vector<std::wstring> barTexts; // per 78: the text or "<none>"
    // These are copies of the records, but their text member is still the bar's pointer and may
    // not outlast the request. The characters are therefore kept apart in barTexts.
    std::vector<CtlProgressBarRecord> bars;
    std::vector<std::wstring> drawnTexts; // per 77
    std::vector<intptr_t> invalidations;  // per 79
    bool answerBars = false;               // answers 78 itself: nothing beneath draws
};
// Global because the procedure has no other place to report to. Bars in one test share it, so the
// order of its entries is the order of their requests.
BarSpyLog g_spy;

// Names CtlProgressProc as its base, so it sees the requests before the bar's own handling does.
// It records and passes on, except for 78 when answerBars is set.
intptr_t BarSpyProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlProgressProc; return 0;
    case 77: g_spy.drawnTexts.push_back(reinterpret_cast<const FrameTextDrawRecord*>(wp)->text); break;
    case 78: {
        const auto* bar = reinterpret_cast<const CtlProgressBarRecord*>(wp);
        g_spy.bars.push_back(*bar);
        g_spy.barTexts.push_back(bar->text ? bar->text : L"<none>");
        // Ending here keeps the request from the bar's procedure, so neither the fill nor the text
        // is drawn.
        if (g_spy.answerBars) return 0;
        break;
    }
    case 79: g_spy.invalidations.push_back(wp); break;
    default: break;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Builds bars with the spy on top. The log is emptied for each test, which also turns answerBars
// off again.
class CtlProgressTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g_spy = BarSpyLog{};
    }
    // The default bar is 200 x 30, so one percent of the fill is 2 wide.
    FrameId Bar(uint32_t style = 0, FrameRect r = FrameRect{100, 100, 300, 130}) {
        return CreateAt(&BarSpyProc, r, style, 4);
    }
    // The text the bar shows after a drawing of its text layer.
    std::wstring ShownText(FrameId f) {
        g_spy.barTexts.clear();
        FrameInvalidate(f);
        Step(0.016f);
        return g_spy.barTexts.empty() ? L"<not drawn>" : g_spy.barTexts.back();
    }
};

// Values use the full unsigned 32-bit range: 3000000000 x 100 is 300000000000, far beyond 32 bits,
// so the product needs a wider type. A maximum of 0 gives 0% instead of a division, and the plain
// values text still shows it as it is.
TEST_F(CtlProgressTest, NumberTextsOfEachStyle) {
    struct Case {
        uint32_t style, value, maximum;
        const wchar_t* text;
    } cases[] = {
        {kCtlProgressStylePercent, 50, 200, L"25%"},
        {kCtlProgressStyleValues, 50, 200, L"50 / 200"},
        {kCtlProgressStylePercent, 7, 0, L"0%"},                         // no division by 0
        {kCtlProgressStylePercent, 3000000000u, 4000000000u, L"75%"},    // x 100 without overflow
        {kCtlProgressStylePercent, 4294967295u, 4294967295u, L"100%"},
        {kCtlProgressStyleValues, 4294967295u, 0, L"4294967295 / 0"},
        {0, 50, 200, L"<none>"},
    };
    for (const Case& c : cases) {
        FrameId f = Bar(c.style);
        CtlSend74(f, static_cast<intptr_t>(c.maximum));
        CtlSend72(f, static_cast<intptr_t>(c.value));
        EXPECT_EQ(ShownText(f), c.text) << c.value << " of " << c.maximum;
        EXPECT_EQ(CtlGet70(f), c.value);
        EXPECT_EQ(CtlGet71(f), c.maximum);
        FrameDestroy(f);
    }
    // Percentages are cut off, not rounded: 100 / 3 gives 33.
    EXPECT_EQ(CtlProgressPercent(1, 3), 33u);
}

// The value is maximum x percent / 100, cut to a whole number: 10 x 33 / 100 = 3.3 becomes 3. 150%
// of 100 gives 150, so the value may exceed the maximum.
TEST_F(CtlProgressTest, PercentRequestsSetTheValue) {
    struct Case {
        uint32_t maximum, percent, value;
    } cases[] = {{10, 33, 3}, {0, 50, 0}, {4000000000u, 50, 2000000000u}, {200, 100, 200}, {100, 150, 150}};
    for (const Case& c : cases) {
        FrameId f = Bar();
        // Starts from 1, so that the case with maximum 0 proves the value was really set to 0 and
        // did not merely stay there.
        CtlSend72(f, 1);
        CtlSend74(f, static_cast<intptr_t>(c.maximum));
        CtlSend75(f, static_cast<intptr_t>(c.percent));
        EXPECT_EQ(CtlGet70(f), c.value) << c.percent << "% of " << c.maximum;
        FrameDestroy(f);
    }
}

// Three values are sent but two requests are expected, as the repeated 5 changes nothing. The
// dirty masks have one bit per layer: 0x10 is layer 4, the fill, and 0x50 adds layer 6, the text.
TEST_F(CtlProgressTest, ChangesInvalidateOnlyWhenTheyChangeSomething) {
    FrameId plain = Bar(), numbered = Bar(kCtlProgressStylePercent);
    Step(0.016f);
    // The step before this draws the new bars. Clearing afterwards leaves just the requests caused
    // by the messages below.
    g_spy.invalidations.clear();
    CtlSend72(plain, 5);
    CtlSend72(numbered, 5);
    CtlSend72(numbered, 5);
    EXPECT_EQ(g_spy.invalidations, (std::vector<intptr_t>{3, 7})) << "fill only / fill and number text";
    EXPECT_EQ(FrameGetDirtyLayers(plain), 0x10u);
    EXPECT_EQ(FrameGetDirtyLayers(numbered), 0x50u);
}

// Each bar raises two requests: the one a changed value would raise (3 or 7), then 4 for the text.
// This is how the plain bar also gets its text layer dirty, 0x50, where a new value alone leaves
// 0x10.
TEST_F(CtlProgressTest, ATextStyleChangeInvalidatesFillTextAndSize) {
    FrameId plain = Bar(), numbered = Bar(kCtlProgressStyleValues);
    Step(0.016f);
    g_spy.invalidations.clear();
    FrameSetTextStyle(plain, 7);
    FrameSetTextStyle(numbered, 7);
    EXPECT_EQ(g_spy.invalidations, (std::vector<intptr_t>{3, 4, 7, 4}));
    EXPECT_EQ(FrameGetDirtyLayers(plain), 0x50u);
    EXPECT_EQ(FrameCalcSize(plain, FrameSize{250, 100}).h, 1.5f * FrameStyleTextHeight(7));
}

// At 2.5 units a second, 0.8 s gives 2 units and each further 0.4 s gives 1, so the maximum of 4
// is reached after 1.6 s. The last step would be worth 5 more units; the unchanged notice count
// shows that the run has ended.
TEST_F(CtlProgressTest, ARunningBarTakesWholeUnitsOnTheClockAndStopsAtItsEnd) {
    FrameId f = Bar();
    CtlSend74(f, 4);
    CtlSendFloat73(f, 2.5f);
    Step(0.8f);
    EXPECT_EQ(CtlGet70(f), 2u) << "two units in the first 0.8 s";
    Step(0.4f);
    EXPECT_EQ(CtlGet70(f), 3u) << "a third in the next 0.4 s";
    EXPECT_TRUE(NoticesOf(6, f).empty());
    Step(0.4f);
    EXPECT_EQ(CtlGet70(f), 4u);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u) << "the end reached";
    Step(2.0f);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u) << "stopped";
}

// Half a unit is left over after 0.5 s. Sending -1 again must not drop it: 0.5 + 0.6 = 1.1 holds a
// whole unit, while 0.6 alone would not, and no notice would come.
TEST_F(CtlProgressTest, RunningDownAndTheSameSpeedAgain) {
    FrameId f = Bar();
    CtlSendFloat73(f, -1.0f);
    Step(0.5f);
    EXPECT_TRUE(NoticesOf(6, f).empty()) << "no whole unit yet";
    CtlSendFloat73(f, -1.0f); // the same speed keeps the remainder
    Step(0.6f);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u) << "down from 0: the end at the first whole unit";
    EXPECT_EQ(CtlGet70(f), 0u);
    // 150 lies above the bar's initial maximum of 100. An upward run from there is over at once,
    // and the value is left at 150 instead of being pulled down to the maximum.
    CtlSend72(f, 150);
    CtlSendFloat73(f, 1.0f);
    Step(0.016f);
    EXPECT_EQ(NoticesOf(6, f).size(), 2u) << "started above the maximum: finished at once";
    EXPECT_EQ(CtlGet70(f), 150u);
}

// One step at this speed is about 1.6e28 units. Converting such a float to an integer is undefined
// in C++, so the step has to be limited to what is left before the conversion.
TEST_F(CtlProgressTest, AHugeSpeedFillsTheBarWithoutOverflow) {
    FrameId f = Bar();
    CtlSend74(f, 4000000000u);
    CtlSendFloat73(f, 1e30f);
    Step(0.016f);
    EXPECT_EQ(CtlGet70(f), 4000000000u);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u);
}

// The width is 200 x value / maximum: 50 of 200 gives 50. A maximum of 0 draws an empty fill. 300
// of 100 stops at the full 200, so the drawing is limited even though the value itself is not.
TEST_F(CtlProgressTest, TheFillFollowsTheFraction) {
    struct Case {
        uint32_t value, maximum;
        float width; // of the fill in a bar 200 wide
    } cases[] = {{50, 200, 50}, {0, 100, 0}, {100, 100, 200}, {5, 0, 0}, {300, 100, 200}};
    for (const Case& c : cases) {
        FrameId f = Bar();
        CtlSend74(f, static_cast<intptr_t>(c.maximum));
        CtlSend72(f, static_cast<intptr_t>(c.value));
        Step(0.016f);
        std::vector<UiModel> m = Models(f, 4);
        ASSERT_EQ(m.size(), 1u) << c.value;
        EXPECT_NEAR(m[0].rect.x2 - m[0].rect.x1, c.width, 1.0f) << c.value << " of " << c.maximum;
        EXPECT_NEAR(m[0].rect.y2 - m[0].rect.y1, 30.0f, 1.0f);
        FrameDestroy(f);
    }
}

// The bar is 100 wide and 300 high, and being taller than wide is what turns it. The fill runs
// along the long side: 25 of 100 over 300 gives 75. The percent style is set to show that a
// vertical bar leaves out even a text it was asked for.
TEST_F(CtlProgressTest, ATallBarIsVerticalAndShowsNoText) {
    FrameId f = Bar(kCtlProgressStylePercent, FrameRect{100, 100, 200, 400});
    CtlSend72(f, 25);
    Step(0.016f);
    std::vector<UiModel> m = Models(f, 4);
    ASSERT_EQ(m.size(), 1u);
    // Built along x in the turned rectangle {y1, -x2, y2, -x1}, then turned a quarter.
    EXPECT_NEAR(m[0].rect.x1, 0.0f, 1.0f);
    EXPECT_NEAR(m[0].rect.x2, 75.0f, 1.0f) << "a quarter of the long side";
    EXPECT_NEAR(m[0].rect.y1, -100.0f, 1.0f);
    EXPECT_NEAR(m[0].rect.y2, 0.0f, 1.0f);
    EXPECT_TRUE(g_spy.drawnTexts.empty());
    EXPECT_TRUE(Models(f, 6).empty());
}

// The two bars are 12 and 11 high, on either side of 0.85 x 14 = 11.9. A single "0%" in the log
// means that the low one raised no text request at all.
TEST_F(CtlProgressTest, TheTextNeedsRoom) {
    FrameId high = Bar(kCtlProgressStylePercent, FrameRect{100, 100, 300, 112});
    FrameId low = Bar(kCtlProgressStylePercent, FrameRect{100, 200, 300, 211});
    Step(0.016f);
    EXPECT_EQ(g_spy.drawnTexts, (std::vector<std::wstring>{L"0%"})) << "12 is at least 0.85 x 14; 11 is not";
    EXPECT_EQ(Models(high, 6).size(), 1u);
    EXPECT_TRUE(Models(low, 6).empty());
    EXPECT_EQ(FrameCalcSize(high, FrameSize{250, 100}).h, 21.0f) << "1.5 font heights";
    // The wanted width is simply the width offered, while the height comes from the font.
    EXPECT_EQ(FrameCalcSize(high, FrameSize{250, 100}).w, 250.0f);
}

TEST_F(CtlProgressTest, ASkinAnsweringTheBarRequestDrawsInstead) {
    // Set before the bar is created, so that its first drawing is already answered by the spy.
    g_spy.answerBars = true;
    FrameId f = Bar(kCtlProgressStylePercent);
    Step(0.016f);
    ASSERT_EQ(g_spy.bars.size(), 1u);
    // The rectangle is in the bar's own coordinates: 200 is its width, not its right edge at 300.
    EXPECT_EQ(g_spy.bars[0].rect.x2, 200.0f);
    EXPECT_TRUE(Models(f, 4).empty());
    EXPECT_TRUE(Models(f, 6).empty());
}

// A label arrives encoded and becomes visible after its text is decoded, hence PumpTexts before
// each look at a new one. Changing the language decodes it again from the encoded form, without
// the label being sent a second time.
TEST_F(CtlProgressTest, TheLabelIsDecodedAndClearedAndIgnoresALateText) {
    const std::wstring ok = TextEncode(1);
    FrameId f = Bar();
    CtlSend76(f, reinterpret_cast<intptr_t>(ok.c_str()));
    PumpTexts();
    EXPECT_EQ(ShownText(f), L"OK");
    FrameLanguageSet(0, 1 | 2);
    PumpTexts();
    EXPECT_EQ(ShownText(f), L"OK") << "decoded again";
    CtlSend76(f, 0);
    EXPECT_EQ(ShownText(f), L"<none>");
    const std::wstring late = TextEncode(2103);
    // Text 2103 is not loaded yet, so its decoding is still open when the label is cleared.
    // Loading the strings after that lets the text come in late, and it must not bring the label
    // back. Loading them earlier would no longer test this.
    CtlSend76(f, reinterpret_cast<intptr_t>(late.c_str()));
    CtlSend76(f, 0);
    LoadStrings("language 0\n2103 Later\n");
    PumpTexts();
    EXPECT_EQ(ShownText(f), L"<none>") << "a decoded text after the label was cleared";
}

// The press is counted at the bar and at its parent, so the test also fails if the bar merely
// hands the click upwards.
TEST_F(CtlProgressTest, TakesNoMouseInput) {
    FrameId f = Bar();
    Step(0.016f);
    FrameLayoutPass();
    ClickOn(f);
    EXPECT_EQ(NoticesOf(kFrameNotifyMouseDown, Parent()).size() + NoticesOf(kFrameNotifyMouseDown, f).size(), 0u);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlProgressLabelOnANumberBar) {
    // A bar that shows numbers makes its own text, so giving it a label as well is a misuse.
    UiHarnessChild h;
    const std::wstring ok = TextEncode(1);
    CtlSend76(h.Create(&CtlProgressProc, kCtlProgressStylePercent), reinterpret_cast<intptr_t>(ok.c_str()));
}
HV_CHILD_CASE(CtlProgressValueWithoutReply) {
    UiHarnessChild h;
    // Message 70 reads the value through a reply pointer, and here there is none.
    FrameSend(h.Create(&CtlProgressProc), 70, 0, 0);
}
HV_CHILD_CASE(CtlProgressSpeedWithoutFloat) {
    UiHarnessChild h;
    // The speed is passed by pointer, because a float does not fit the integer parameters as it
    // is. A 0 here is a missing speed, not a speed of 0.
    FrameSend(h.Create(&CtlProgressProc), 73, 0, 0);
}

// Each case runs under the name given in its HV_CHILD_CASE, so the strings here must match those
// names.
TEST(CtlProgressMisuse, IsAsserted) {
    HvExpectAsserts({{"CtlProgressLabelOnANumberBar", "CtlProgress", 260},
                     {"CtlProgressValueWithoutReply", "CtlProgress", 200},
                     {"CtlProgressSpeedWithoutFloat", "CtlProgress", 230}});
}

} // namespace
