// The countdown, the hide-UI button (the one-second wait, the ten-second countdown in its label,
// hiding the UI until the next input, one button at a time, the hidden state never outliving its
// button), the hover fade, the link button and the animated selection's ring.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Controls/UiCtlUrl.h"

#include <cmath>

namespace {

// Runs the controls through simulated clicks, keys and elapsed time, then checks the state they
// leave behind. The timed cases click the hide-UI button, move time on with Advance and read the
// live button through UiHideUiButtonCurrent. Its labels travel as coded strings: LabelRecorderProc
// stores them in LabelLog, and Decode turns them into display text using the table from
// StringSource. LabelLog and Opened are static and outlive a single test, so a test clears them
// before counting what they hold.
class UiCtlHideUiTest : public UiArtHarness {
public:
    std::string StringSource() const override {
        // These entries supply the literal texts expected below: 50513 is the button's plain
        // label, 1130 joins two parts with a colon as in 00:10, and 59044 and 87524 are the labels
        // of link rows 13 and 24.
        return "language 0\n1 OK\n8 %str1%\n1130 %str1%:%str2%\n50513 Hide\n59044 Forum\n87524 Shop\n12 Home\n";
    }
    // The display text of a coded text (the strings are decoded on the text system's workers).
    std::wstring Decode(const std::wstring& coded) {
        struct Result {
            bool done = false;
            std::wstring text;
        } result;
        TextDecodeRequest(
            coded.c_str(),
            [](void* p, const wchar_t* text) {
                auto* r = static_cast<Result*>(p);
                r->done = true;
                // A null text becomes an empty string, because a std::wstring cannot be assigned
                // from a null pointer.
                r->text = text ? text : L"";
            },
            &result);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The callback only sets done once the text system has been pumped, so the loop keeps
        // calling TextUpdate. The limit is 30 seconds of real time, not the harness's simulated
        // time, so a decode that never finishes fails the test instead of hanging it.
        while (!result.done && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            if (!result.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(result.done);
        return result.text;
    }
};

// Declared here because a test uses it before its definition further down.
void CtlSendFloatBlink(FrameId frame, float period);

// The labels the hide-UI button was given (its control message 76), seen by a recorder above it.
std::vector<std::wstring>& LabelLog() {
    static std::vector<std::wstring> log;
    return log;
}
// Names UiCtlHideUiProc as its base in answer to the traits message, so a frame created with this
// procedure behaves as the real button while its messages pass through here first.
intptr_t LabelRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &UiCtlHideUiProc;
        return 0;
    }
    // The coded string is copied into the log, so the entry does not depend on the sender's
    // buffer. A 76 without a string is not logged.
    if (msg->code == 76 && wp) LabelLog().push_back(reinterpret_cast<const wchar_t*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(UiCtlHideUiTest, CountdownSecondsAndText) {
    struct Case {
        float seconds;
        int32_t whole;
        const wchar_t* text;
    } cases[] = {{-10.0f, -10, L"00:10"}, {-9.5f, -10, L"00:10"}, {-0.25f, -1, L"00:01"},
                 {-65.0f, -65, L"01:05"}, {0.0f, 0, L"00:00"},    {125.5f, 125, L"02:05"}};
    for (const Case& c : cases) {
        UiCountdown d;
        d.UiCountdownSet(c.seconds);
        EXPECT_EQ(d.UiCountdownSeconds(), c.whole) << c.seconds;
        EXPECT_EQ(Decode(d.UiCountdownText()), c.text) << c.seconds;
    }
    UiCountdown d;
    d.UiCountdownSet(-3.0f);
    // Starts as true so that the first call has to write false itself.
    bool changed = true;
    // The steps add up to -2.6, -1.9 and 0.6, which round down to -3, -2 and 0. Only the last two
    // differ from the whole second before them.
    EXPECT_EQ(d.UiCountdownAdvance(0.4f, &changed), -3);
    EXPECT_FALSE(changed);
    EXPECT_EQ(d.UiCountdownAdvance(0.7f, &changed), -2);
    EXPECT_TRUE(changed);
    EXPECT_EQ(d.UiCountdownAdvance(2.5f, &changed), 0);
    EXPECT_TRUE(changed);
}

TEST_F(UiCtlHideUiTest, QuietSecondThenTenSecondCountdownHidesTheUi) {
    LabelLog().clear();
    FrameId b = CreateAt(&LabelRecorderProc, FrameRect{100, 100, 220, 124}, 0, 1);
    ASSERT_NE(UiHideUiButtonCurrent(), nullptr);
    EXPECT_NE(FrameGetStyle(b) & kCtlBtnStyleToggle, 0u);
    ClickOn(b);
    ASSERT_EQ(CtlGet72(b), 1u);
    CUiHideUiButton* button = UiHideUiButtonCurrent();
    EXPECT_TRUE(button->Watching());
    // 0.9 seconds stays inside the one-second wait; the further 0.15 makes 1.05 and crosses it.
    Advance(0.9f);
    EXPECT_FALSE(button->Counting());
    // Drops the labels set before the countdown, so the exact comparison below starts at 00:10.
    LabelLog().clear();
    Advance(0.15f);
    ASSERT_TRUE(button->Counting());
    // 00:10 down to 00:01, then hidden.
    Advance(9.95f);
    std::vector<std::wstring> shown;
    for (const std::wstring& label : LabelLog()) shown.push_back(Decode(label));
    std::vector<std::wstring> want;
    // Ten is spelled out because the other values need a leading zero. Comparing the whole list
    // also catches a second that is skipped or labelled twice.
    for (int s = 10; s >= 1; --s) want.push_back(s == 10 ? L"Hide 00:10" : L"Hide 00:0" + std::to_wstring(s));
    want.push_back(L"Hide");
    EXPECT_EQ(shown, want);
    EXPECT_FALSE(button->Counting());
    // The frame system's state and the button's own record of it have to agree, both here and
    // after the input below.
    EXPECT_EQ(FrameUiIsShown(), 0u);
    EXPECT_EQ(button->UiShown(), 0u);
    // Any input shows it again and restarts the wait.
    MoveTo(10, 10);
    EXPECT_EQ(FrameUiIsShown(), 1u);
    EXPECT_EQ(button->UiShown(), 1u);
    Advance(0.9f);
    EXPECT_FALSE(button->Counting());
    Advance(0.15f);
    EXPECT_TRUE(button->Counting());
}

TEST_F(UiCtlHideUiTest, InputDuringTheCountdownStopsItAndRestoresTheLabel) {
    LabelLog().clear();
    FrameId b = CreateAt(&LabelRecorderProc, FrameRect{100, 100, 220, 124}, 0, 1);
    ClickOn(b);
    CUiHideUiButton* button = UiHideUiButtonCurrent();
    Advance(3.0f);
    ASSERT_TRUE(button->Counting());
    // Of the three seconds one is the wait, so two have been counted: -10 + 2 = -8.
    EXPECT_EQ(button->Countdown().UiCountdownSeconds(), -8);
    Key('A');
    EXPECT_FALSE(button->Counting());
    EXPECT_EQ(Decode(LabelLog().back()), L"Hide");
    EXPECT_EQ(FrameUiIsShown(), 1u);
    Advance(0.9f);
    EXPECT_FALSE(button->Counting());
    // Without a restart the two 0.9 second stretches would make 1.8 and the countdown would be
    // running.
    Press(1);
    Release(1);
    Advance(0.9f);
    EXPECT_FALSE(button->Counting()) << "a press restarts the wait as well";
    Advance(0.2f);
    EXPECT_TRUE(button->Counting());
    // Only about a tenth of a second has been counted, and rounding down keeps that at -10.
    EXPECT_EQ(button->Countdown().UiCountdownSeconds(), -10);
    // Input is only counted as activity: the click still reaches the button, which unchecks.
    ClickOn(b);
    EXPECT_EQ(CtlGet72(b), 0u);
    EXPECT_FALSE(button->Watching());
    EXPECT_FALSE(button->Counting());
    // Message 71 starts and stops watching as well.
    FrameSend(b, 71, 1, 0);
    EXPECT_TRUE(button->Watching());
    FrameSend(b, 71, 0, 0);
    EXPECT_FALSE(button->Watching());
    EXPECT_FALSE(button->Counting());
    // Longer than the 11 seconds a full wait and countdown take, so a timer left running would
    // have hidden the UI by now.
    Advance(12.0f);
    EXPECT_EQ(FrameUiIsShown(), 1u);
}

TEST_F(UiCtlHideUiTest, OneButtonAtATimeAndTheHiddenStateEndsWithIt) {
    FrameId first = CreateAt(&UiCtlHideUiProc, FrameRect{100, 100, 220, 124}, 0, 1);
    // The button's own blink runs on its timer 0, beside the wait's timer 1.
    CtlSendFloatBlink(first, 0.1f);
    ClickOn(first);
    // Several blink periods pass within the wait, and none of them may end the watching.
    Advance(0.5f);
    EXPECT_TRUE(UiHideUiButtonCurrent()->Watching());
    // Creating a second button destroys the first, even while it is watching, and the current
    // button becomes the new one.
    FrameId second = CreateAt(&UiCtlHideUiProc, FrameRect{100, 200, 220, 224}, 0, 2);
    EXPECT_EQ(FrameIsValid(first), 0u);
    ASSERT_EQ(FrameIsValid(second), 1u);
    ASSERT_NE(UiHideUiButtonCurrent(), nullptr);
    EXPECT_EQ(UiHideUiButtonCurrent()->m_frame, second);
    ClickOn(second);
    Advance(11.5f);
    ASSERT_EQ(FrameUiIsShown(), 0u);
    // The button is destroyed while the UI is hidden, so its destruction has to show the UI again;
    // no later input could reach it to do so.
    FrameDestroy(second);
    EXPECT_EQ(UiHideUiButtonCurrent(), nullptr);
    EXPECT_EQ(FrameUiIsShown(), 1u);
    // Input after the button is gone reaches nobody.
    MoveTo(20, 20);
    Key('B');
    EXPECT_EQ(FrameUiIsShown(), 1u);
}

TEST_F(UiCtlHideUiTest, AKeyHeldAcrossAFrameSystemRestartLeavesLaterTypingAlone) {
    // The hide-UI path, ended by a key whose release never comes (the window lost it).
    FrameId b = CreateAt(&UiCtlHideUiProc, FrameRect{100, 100, 220, 124}, 0, 1);
    ClickOn(b);
    Advance(3.0f);
    ASSERT_TRUE(UiHideUiButtonCurrent()->Counting());
    Key('A');
    EXPECT_FALSE(UiHideUiButtonCurrent()->Counting());
    // The frame system stops and starts again, as between the screens of one program.
    TearDown();
    SetUp();
    // A fatal failure inside SetUp only returns from SetUp, so it has to be checked here before
    // going on.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(UiHideUiButtonCurrent(), nullptr);
    EXPECT_EQ(FrameUiIsShown(), 1u);
    FrameId edit = CreateAt(&CtlEditProc, FrameRect{100, 100, 300, 124}, 0, 2);
    FrameSetFocus(edit);
    ASSERT_EQ(FrameGetFocus(), edit);
    // The text uses the A key twice, the same key that was pressed before the restart.
    TypeText(L"Ab a");
    Step(0.016f);
    wchar_t text[16] = {};
    CtlEditGetText(edit, 16, text);
    EXPECT_STREQ(text, L"Ab a");
}

TEST_F(UiCtlHideUiTest, HoverFadeFollowsTheWindowAndItsChildren) {
    FrameId w = CreateAt(&UiParentProc, FrameRect{100, 100, 400, 400}, 0, 5);
    FrameId c = CreateAt(&UiParentProc, FrameRect{50, 50, 150, 150}, 0, 1, 0, nullptr, w);
    FrameSetMouseFlags(w, kFrameMouseInitial, 0);
    FrameSetMouseFlags(c, kFrameMouseInitial, 0);
    FramePushProc(w, &UiHoverFadeProc, 0);
    EXPECT_FLOAT_EQ(FrameGetAlpha(w), 0.6f);
    // x 300 is inside the window but to the right of the child, so the window itself is under the
    // mouse.
    MoveTo(300, 350);
    ASSERT_EQ(FrameGetMouseOver(), w);
    Advance(0.3f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(w), 1.0f);
    HoverOn(c);
    ASSERT_EQ(FrameGetMouseOver(), c);
    Step(0.1f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(w), 1.0f) << "a child of the window keeps it shown";
    MoveTo(800, 700);
    Advance(0.3f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(w), 0.6f);
}

// The period travels by address and lives only until this call returns, so it must be read during
// the send.
void CtlSendFloatBlink(FrameId frame, float period) { FrameSend(frame, 77, reinterpret_cast<intptr_t>(&period), 0); }

std::vector<uint32_t>& Opened() {
    static std::vector<uint32_t> links;
    return links;
}

TEST_F(UiCtlHideUiTest, LinkButtonOpensItsRowsLink) {
    // Row index, link and label are separate numbers: row 13 opens link 17 and shows label 59044.
    struct Row {
        uint32_t index, link, label;
    } rows[] = {{0, 26, 40153}, {1, 27, 13}, {7, 33, 89069}, {11, 4, 12}, {12, 8, 31412},
                {13, 17, 59044}, {14, 40, 87515}, {24, 50, 87524}, {25, 51, 87523}};
    for (const Row& r : rows) {
        EXPECT_EQ(UiCtlUrlRow(r.index).link, r.link) << r.index;
        EXPECT_EQ(UiCtlUrlRow(r.index).label, r.label) << r.index;
    }
    Opened().clear();
    UiCtlUrlSetOpener([](uint32_t link) { Opened().push_back(link); });
    FrameId l = CreateAt(&UiCtlUrlProc, FrameRect{100, 100, 300, 124}, 0, 1, 13);
    PumpTexts();
    wchar_t text[32] = {};
    CtlTextBtnGetText(l, text, 32);
    EXPECT_STREQ(text, L"Forum");
    ClickOn(l);
    // Message 81 moves the existing button to row 24. Both its label and the link it opens must
    // follow, hence 17 and then 50 in the log.
    FrameSend(l, 81, 24, 0);
    PumpTexts();
    CtlTextBtnGetText(l, text, 32);
    EXPECT_STREQ(text, L"Shop");
    ClickOn(l);
    EXPECT_EQ(Opened(), (std::vector<uint32_t>{17, 50}));
    // The opener is set for all link buttons, so it is taken back before other tests run.
    UiCtlUrlSetOpener(nullptr);
}

TEST_F(UiCtlHideUiTest, SelectionRingThicknessAndOffset) {
    struct Case {
        uint32_t style;
        float x, y; // border thickness of a 200 x 100 frame at its x and y edges
    } cases[] = {{0, 26.0f, 13.0f}, {kUiAnimSelectionStyleSlow, 10.4f, 5.2f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(SelectionRingThickness(c.style) * 200, c.x, 0.05f);
        EXPECT_NEAR(SelectionRingThickness(c.style) * 100, c.y, 0.05f);
    }
    SelectionRing a, b;
    SelectionRingBuild(&a, 0);
    SelectionRingBuild(&b, 0);
    EXPECT_NE(a.model, HGrModel::None);
    EXPECT_EQ(a.offset, 0.0f);
    EXPECT_EQ(a.speed, 0.5f);
    // A missed tick is made up by the next one's elapsed time.
    SelectionRingAdvance(&a, 0.02f);
    SelectionRingAdvance(&a, 0.02f);
    SelectionRingAdvance(&b, 0.04f);
    EXPECT_NEAR(a.offset, b.offset, 1e-6f);
    EXPECT_NEAR(a.offset, 0.02f, 1e-6f);
    // However long the frame lives, the offset stays within 0 to 1.
    for (float step : {1.3f, 1e5f, 3.7e7f, 0.02f}) {
        SelectionRingAdvance(&a, step);
        EXPECT_GE(a.offset, 0.0f);
        EXPECT_LT(a.offset, 1.0f);
    }
    SelectionRingFree(&a);
    SelectionRingFree(&b);
    SelectionRing slow;
    SelectionRingBuild(&slow, kUiAnimSelectionStyleSlow);
    EXPECT_EQ(slow.speed, 0.2f);
    SelectionRingFree(&slow);

    FrameId f = CreateAt(&UiAnimSelectionProc, FrameRect{100, 100, 300, 200}, 0, 1);
    Draw();
    const auto ring = ModelsOf(f, kUiAnimSelectionTexture);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].layer, 9u);
    // Ten seconds of animation must go on using the one ring model and not add more.
    Advance(10.0f);
    EXPECT_EQ(ModelsOf(f, kUiAnimSelectionTexture).size(), 1u);
}

} // namespace
