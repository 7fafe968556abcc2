// The selectable text: selection requests and choices by mouse, the highlight, the label
// column, coded and literal texts, sizes, the row order of sorted lists, and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextSelectable.h"

#include <cstdlib>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_text_selectable_test {

namespace {

// The late-text test needs this id undecoded when it creates its row, so the number has to match
// the entry in kLateSource and stay out of other string sources.
constexpr TextId kLateText = 2102; // of this file only: no other test decodes it first
const char kLateSource[] = "language 0\n2102 Later\n";

// Compares two packed colours one 8-bit channel at a time and allows a difference of up to 8 in
// each. For example 0x10 against 0x18 passes and 0x10 against 0x19 fails. The channels are cast to
// int before subtracting, because an unsigned difference would wrap instead of going negative.
bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

class CtlTextSelectableTest : public UiHarness {
protected:
    // Creates the control with child id 3 in a frame 300 wide and 20 high. The coded text travels
    // as the creation argument, and null creates the row without one. Rows share one place unless
    // y is given.
    FrameId Row(uint32_t style = 0, const wchar_t* coded = nullptr, float y = 100) {
        return CreateAt(&CtlTextSelectableProc, FrameRect{100, y, 400, y + 20}, style, 3,
                        reinterpret_cast<intptr_t>(coded));
    }
    static std::wstring Text(FrameId f) {
        Array<wchar_t> a;
        a.Add(L'?');
        CtlGetText75(f, &a);
        return a.Count() ? std::wstring(a.Data()) : L"<none>";
    }
    // Keeps the notice codes from 6 upwards in the order they were sent, so a test can compare the
    // exact sequence. Codes accumulate until ClearNotices is called.
    static std::vector<uint32_t> Heard(FrameId f) {
        std::vector<uint32_t> out;
        for (uint32_t c : NoticeCodes(f))
            if (c >= 6) out.push_back(c);
        return out;
    }
};

// A press on an unselected row sends 7, the request, and then 8, the choice. The control does not
// select itself: the flag read by CtlGetZ74 stays 0 until CtlCmd71 sets it, after which a click
// sends 8 alone.
TEST_F(CtlTextSelectableTest, APressAsksToBeSelectedThenChooses) {
    FrameId f = Row();
    CtlSend79(f, reinterpret_cast<intptr_t>(L"Row"));
    Step(0.016f);
    ClickOn(f);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(CtlGetZ74(f), 0u) << "selecting is the parent's answer";
    ClearNotices();
    CtlCmd71(f);
    ClickOn(f);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{8})) << "already selected: only the choice";
    ClearNotices();
    ClickOn(f, 1);
    EXPECT_TRUE(Heard(f).empty()) << "only the first button";
}

// With this style the press still sends 7 at once, but 8 waits for the release and depends on
// where the pointer is by then.
TEST_F(CtlTextSelectableTest, Style2000ChoosesOnAReleaseOverTheControlOnly) {
    FrameId f = Row(kCtlSelStyleChooseOnRelease);
    Step(0.016f);
    PressOn(f);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{7}));
    // The point is far outside the row, which covers 100 to 400 across and 100 to 120 down.
    MoveTo(800, 700);
    Release(0);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{7})) << "released elsewhere";
    // Nothing selected the row after the first 7, so a second press asks again. The list was not
    // cleared, hence 7, 7, 8.
    PressOn(f);
    Release(0);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{7, 7, 8}));
}

TEST_F(CtlTextSelectableTest, AnUnselectableControlIgnoresTheMouseAndIsNotHighlighted) {
    FrameId f = Row();
    // Takes selectability away, which is what CtlGetZ73 reads back.
    CtlSend77(f, 0);
    EXPECT_EQ(CtlGetZ73(f), 0u);
    HoverOn(f);
    ClickOn(f);
    Step(0.016f);
    EXPECT_TRUE(Heard(f).empty());
    // Layer 0 holds the highlight. The pointer is over the row and a frame has been stepped, so a
    // hover highlight would be visible here if one were drawn.
    EXPECT_TRUE(Models(f, 0).empty());
}

TEST_F(CtlTextSelectableTest, LosingSelectabilityOrTheEnabledStateWhileSelectedReportsSix) {
    FrameId f = Row();
    // The row has to be selected before it loses selectability, since CtlCmd71 on an unselectable
    // row asserts.
    CtlCmd71(f);
    CtlSend77(f, 0);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{6}));
    EXPECT_EQ(CtlGetZ74(f), 1u) << "stays flagged selected until told otherwise";
    CtlSend77(f, 0);
    EXPECT_EQ(Heard(f).size(), 1u) << "no change: nothing";
    // Selectability comes back before the notices are cleared, so the next 6 can only stem from
    // disabling the frame.
    CtlSend77(f, 1);
    ClearNotices();
    FrameEnable(f, 0);
    EXPECT_EQ(Heard(f), (std::vector<uint32_t>{6}));
    // Unselects the row and repeats the change from enabled to disabled. The count stays at 1
    // because the earlier 6 is still in the list.
    CtlCmd70(f);
    FrameEnable(f, 1);
    FrameEnable(f, 0);
    EXPECT_EQ(Heard(f).size(), 1u) << "not selected: nothing";
}

TEST_F(CtlTextSelectableTest, TheHighlightFollowsSelectionAndPointer) {
    FrameId f = Row();
    CtlSend79(f, reinterpret_cast<intptr_t>(L"Row"));
    // Covers the four combinations of selection and pointer. Selection carries over from one entry
    // to the next, so the loop changes it only where an entry differs from the current state.
    struct Case {
        bool selected, over;
        Color32 colour; // 0: none
    } cases[] = {{false, false, 0},
                 {false, true, kCtlSelHighlightHover},
                 {true, false, kCtlSelHighlightSelected},
                 {true, true, kCtlSelHighlightBoth}};
    for (const Case& c : cases) {
        // The state is tested first because selecting twice and unselecting an unselected row both
        // assert.
        if (c.selected && !CtlGetZ74(f)) CtlCmd71(f);
        if (!c.selected && CtlGetZ74(f)) CtlCmd70(f);
        if (c.over) HoverOn(f);
        else MoveTo(900, 700);
        Step(0.016f);
        std::vector<UiModel> m = Models(f, 0);
        if (!c.colour) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_EQ(m.size(), 1u);
        EXPECT_TRUE(Near(m[0].texel, c.colour)) << std::hex << m[0].texel << " for " << c.colour;
        // The row runs from 100 to 400, so a highlight that fills it is 300 wide.
        EXPECT_EQ(m[0].rect.x2 - m[0].rect.x1, 300.0f) << "the frame rectangle";
    }
}

TEST_F(CtlTextSelectableTest, CodedTextsDecodeOnceAndLateTextsNeverReplaceLiterals) {
    // The encoded strings live in locals because the rows are given pointers into them, and the
    // first is sent again later in the test.
    const std::wstring ok = TextEncode(1), late = TextEncode(kLateText), missing = TextEncode(4000);
    FrameId coded = Row(0, ok.c_str());
    // This row asks for a text that is not loaded yet and then receives a literal. When the string
    // arrives later, its decode must neither replace "Mine" nor send notice 9.
    FrameId overtaken = Row(0, late.c_str(), 200);
    CtlSend79(overtaken, reinterpret_cast<intptr_t>(L"Mine"));
    LoadStrings(kLateSource);
    PumpTexts();
    EXPECT_EQ(Text(coded), L"OK");
    EXPECT_EQ(NoticesOf(9, coded).size(), 1u);
    EXPECT_EQ(Text(overtaken), L"Mine");
    EXPECT_TRUE(NoticesOf(9, overtaken).empty());
    FrameSend(coded, 78, reinterpret_cast<intptr_t>(ok.c_str()), 0);
    PumpTexts();
    EXPECT_EQ(NoticesOf(9, coded).size(), 1u) << "the same coded text again: no new request";
    ClearNotices();
    FrameLanguageSet(0, 1 | 2);
    PumpTexts();
    EXPECT_EQ(Text(coded), L"OK");
    ASSERT_EQ(NoticesOf(9, coded).size(), 1u) << "decoded again";
    EXPECT_EQ(NoticesOf(9, coded)[0].wparam, 1);
    EXPECT_TRUE(NoticesOf(9, overtaken).empty()) << "a literal is not touched";
    EXPECT_EQ(Text(overtaken), L"Mine");
    // A null pointer in message 78 clears the text. It also makes the row forget the coded string,
    // so sending the same one afterwards decodes it again, unlike the repeated send above.
    FrameSend(coded, 78, 0, 0);
    EXPECT_EQ(Text(coded), L"");
    FrameSend(coded, 78, reinterpret_cast<intptr_t>(ok.c_str()), 0);
    PumpTexts();
    EXPECT_EQ(Text(coded), L"OK") << "cleared, then set again";
    FrameId never = Row(0, missing.c_str(), 300);
    // Twenty rounds give a wrong late result time to appear before the row is checked for empty
    // text and for no models in layer 6.
    for (int i = 0; i < 20; ++i) {
        TextUpdate(10);
        Step(0.016f);
    }
    EXPECT_EQ(Text(never), L"") << "a text that never decodes stays empty";
    EXPECT_TRUE(Models(never, 6).empty());
}

TEST_F(CtlTextSelectableTest, SizesWithAndWithoutTextAndLabel) {
    // F is the height of one line and M the sum of the margins in each direction. An empty row is
    // therefore 2 high and a one-line row 14 + 2 = 16, cut to 10 when only 10 is available.
    const float F = 14.0f, M = 2.0f; // the margins: one on each side, two on top
    FrameId empty = Row();
    FrameId oneLine = Row(kCtlSelStyleOneLine);
    EXPECT_EQ(FrameCalcSize(empty, FrameSize{300, 100}).h, M);
    EXPECT_EQ(FrameCalcSize(oneLine, FrameSize{300, 100}).h, F + M);
    EXPECT_EQ(FrameCalcSize(oneLine, FrameSize{300, 10}).h, 10.0f) << "at most the available height";
    // Sets label number 12 in a column 30 wide. The label needs a line of its own even without
    // text, so the size becomes 30 + 2 by 14 + 2, and the width is cut to 20 when only 20 is
    // available.
    CtlSendPair76(empty, 12, 30.0f);
    FrameSize s = FrameCalcSize(empty, FrameSize{300, 100});
    EXPECT_EQ(s.w, 30.0f + M);
    EXPECT_EQ(s.h, F + M);
    EXPECT_EQ(FrameCalcSize(empty, FrameSize{20, 100}).w, 20.0f);
    // Starts at zero so that 12 and 30 can only have been written by message 72.
    CtlTextSelectableLabel label{0, 0};
    FrameSend(empty, 72, 0, reinterpret_cast<intptr_t>(&label));
    EXPECT_EQ(label.number, 12);
    EXPECT_EQ(label.width, 30.0f);
    CtlSend79(empty, reinterpret_cast<intptr_t>(L"Text"));
    const float withLabel = FrameCalcSize(empty, FrameSize{300, 100}).w;
    // A label number of -1 removes the column even though a width is still passed, so the row gets
    // narrower by exactly those 30 units.
    CtlSendPair76(empty, -1, 30.0f);
    EXPECT_EQ(FrameCalcSize(empty, FrameSize{300, 100}).w, withLabel - 30.0f);
}

TEST_F(CtlTextSelectableTest, TheLabelIsDrawnInItsColumnBeforeTheText) {
    FrameId f = Row();
    CtlSend79(f, reinterpret_cast<intptr_t>(L"Text"));
    CtlSendPair76(f, 42, 40.0f);
    Step(0.016f);
    // Layer 6 receives the label model first and the text model second. Their rectangles are
    // relative to the frame, so the column spans 0 to 40, and the checks allow half a unit for
    // rounding.
    std::vector<UiModel> m = Models(f, 6);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_LT(m[0].rect.x2, 40.5f) << "the label inside its column";
    EXPECT_GE(m[1].rect.x1, 39.5f) << "the text after it";
    // Disabling the row must not drop the label or the text: both models are still drawn.
    FrameEnable(f, 0);
    Step(0.016f);
    ASSERT_EQ(Models(f, 6).size(), 2u);
}

// The comparison answers 1 when the first row belongs after the second and 0 otherwise, equal rows
// included. Item9 comes before Item10 because 9 is less than 10, although the character '9' is
// greater than '1'. A row with text comes after an empty one.
TEST_F(CtlTextSelectableTest, RowsCompareByTheirNumbers) {
    FrameId a = Row(), b = Row(), empty = Row();
    CtlSend79(a, reinterpret_cast<intptr_t>(L"Item9"));
    CtlSend79(b, reinterpret_cast<intptr_t>(L"Item10"));
    EXPECT_EQ(CtlTextSelectableCompare(a, b), 0u);
    EXPECT_EQ(CtlTextSelectableCompare(b, a), 1u);
    EXPECT_EQ(CtlTextSelectableCompare(a, a), 0u);
    EXPECT_EQ(CtlTextSelectableCompare(a, empty), 1u);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlSelUnselectWhileUnselected) {
    UiHarnessChild h;
    CtlCmd70(h.Create(&CtlTextSelectableProc));
}
HV_CHILD_CASE(CtlSelSelectTwice) {
    UiHarnessChild h;
    FrameId f = h.Create(&CtlTextSelectableProc);
    CtlCmd71(f);
    CtlCmd71(f);
}
HV_CHILD_CASE(CtlSelSelectUnselectable) {
    UiHarnessChild h;
    FrameId f = h.Create(&CtlTextSelectableProc);
    CtlSend77(f, 0);
    CtlCmd71(f);
}
// No harness is created here, because the null array has to be caught before frame 1 is needed.
HV_CHILD_CASE(CtlSelTextWithoutArray) { CtlGetText75(1, nullptr); }
HV_CHILD_CASE(CtlSelAttachTwice) {
    // A nonzero word stands for a record that is already attached, so a second attach message has
    // to assert.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlTextSelectableProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}

TEST(CtlTextSelectableMisuse, IsAsserted) {
    // The first string of each entry has to match a child case name above. Selecting twice and
    // selecting an unselectable row expect the same assert, 210.
    HvExpectAsserts({{"CtlSelUnselectWhileUnselected", "CtlTextSelectable", 200},
                     {"CtlSelSelectTwice", "CtlTextSelectable", 210},
                     {"CtlSelSelectUnselectable", "CtlTextSelectable", 210},
                     {"CtlSelTextWithoutArray", "CtlTextSelectable", 300},
                     {"CtlSelAttachTwice", "CtlTextSelectable", 100}});
}

} // namespace

} // namespace ctl_ctl_text_selectable_test
