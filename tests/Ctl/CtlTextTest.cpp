// The static text control: measuring, encoded texts decoded by the toolkit (and again on a
// language change), literal texts, colour, effects and the tinted variant, and misuse.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrModel.h"

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_text_test {

namespace {

std::wstring Str(const Array<wchar_t>& a) { return a.Count() ? std::wstring(a.Data()) : std::wstring(L"<none>"); }

// A string whose string file is stored only when the test says so: its decode stays pending.
constexpr TextId kLateText = 2000;
// The number in this source has to stay equal to kLateText, or the pending text would never
// arrive.
const char kLateSource[] = "language 0\n2000 Later\n";

class CtlTextTest : public UiHarness {
protected:
    // Returns the text as displayed, which is empty while a decode is pending. Source below
    // returns what the control was given: the encoded string or the literal.
    std::wstring Shown(FrameId f) {
        Array<wchar_t> a;
        CtlTextGetText(f, &a);
        return Str(a);
    }
    std::wstring Source(FrameId f) {
        Array<wchar_t> a;
        CtlTextGetSource(f, &a);
        return Str(a);
    }
    // Creates the control with child id 5 in a frame 300 wide and 40 high; the alignment checks
    // further down rely on that size. The initial text is passed encoded as the creation argument,
    // and null means none.
    FrameId Text(uint32_t style = 0, const wchar_t* initial = nullptr) {
        return CreateAt(&CtlTextProc, FrameRect{100, 100, 400, 140}, style, 5, reinterpret_cast<intptr_t>(initial));
    }
};

TEST_F(CtlTextTest, AnEmptyTextMeasuresNothingOrOneLine) {
    // Only the one-line style reserves height without a text: 14, one line. The others measure 0,
    // and the width is 0 in all three cases.
    struct Case {
        uint32_t style;
        float h;
    } cases[] = {{0, 0.0f}, {kCtlTextStyleOneLine, 14.0f}, {kCtlTextStyleTinted, 0.0f}};
    for (const Case& c : cases) {
        FrameId f = Text(c.style);
        const FrameSize s = FrameCalcSize(f, FrameSize{300, 200});
        EXPECT_EQ(s.w, 0.0f) << std::hex << c.style;
        EXPECT_EQ(s.h, c.h) << std::hex << c.style;
        EXPECT_EQ(Shown(f), L"");
        EXPECT_EQ(Source(f), L"");
        FrameDestroy(f);
    }
}

// Follows one encoded text from request to arrival. Until the string is loaded and pumped, the
// shown text is empty and nothing is drawn, while the source is available from the start and stays
// the same after decoding.
TEST_F(CtlTextTest, AnEncodedTextIsPendingUntilDecoded) {
    const std::wstring coded = TextEncode(kLateText);
    FrameId f = Text(kCtlTextStyleOneLine, coded.c_str());
    Step(0.016f);
    EXPECT_EQ(Shown(f), L"") << "72 before the decoded text arrives";
    EXPECT_EQ(Source(f), coded) << "70 yields the encoded source";
    // The one-line style already holds its 14 units of height while the text is pending, so the
    // arrival changes the width but not the height.
    EXPECT_EQ(FrameCalcSize(f, FrameSize{300, 200}).h, 14.0f);
    EXPECT_TRUE(Models(f, 6).empty());
    LoadStrings(kLateSource);
    PumpTexts();
    EXPECT_EQ(Shown(f), L"Later");
    EXPECT_EQ(Source(f), coded);
    ASSERT_EQ(NoticesOf(6, f).size(), 1u) << "text ready";
    EXPECT_EQ(NoticesOf(6, f)[0].wparam, 0) << "request word 0";
    EXPECT_EQ(NoticesOf(6, f)[0].childId, 5u);
    EXPECT_GT(FrameCalcSize(f, FrameSize{300, 200}).w, 20.0f);
    EXPECT_EQ(Models(f, 6).size(), 1u) << "one line drawn into layer 6";
}

// A language change has to repeat the decode of encoded texts only. The three frames differ in
// where their text comes from: an encoded string, a literal, and nothing.
TEST_F(CtlTextTest, ALanguageChangeDecodesAgainAndLeavesLiteralsAlone) {
    const std::wstring coded = TextEncode(1);
    FrameId encoded = Text(0, coded.c_str());
    FrameId literal = Text();
    FrameId empty = Text();
    CtlTextSetLiteral(literal, L"Plain");
    PumpTexts();
    ASSERT_EQ(Shown(encoded), L"OK");
    // Drops the notice of the first decode. The count further down covers all frames, so it would
    // otherwise include that notice.
    ClearNotices();
    FrameLanguageSet(0, 1 | 2); // keep the fonts; word 1 travels in message 64
    EXPECT_EQ(Shown(literal), L"Plain");
    EXPECT_EQ(Shown(empty), L"");
    PumpTexts();
    EXPECT_EQ(Shown(encoded), L"OK");
    ASSERT_EQ(NoticesOf(6).size(), 1u) << "only the encoded text is decoded again";
    EXPECT_EQ(NoticesOf(6)[0].sender, encoded);
    EXPECT_EQ(NoticesOf(6)[0].wparam, 1) << "the record's second word is the request word";
}

TEST_F(CtlTextTest, ALiteralSetWhileADecodeIsPendingStays) {
    const std::wstring coded = TextEncode(kLateText);
    FrameId f = Text(0, coded.c_str());
    // The literal replaces the encoded request and becomes the source as well. The string loaded
    // afterwards must not overwrite it, and no notice 6 may be sent.
    CtlTextSetLiteral(f, L"Mine");
    LoadStrings(kLateSource);
    PumpTexts();
    EXPECT_EQ(Shown(f), L"Mine");
    EXPECT_EQ(Source(f), L"Mine");
    EXPECT_TRUE(NoticesOf(6, f).empty());
}

TEST_F(CtlTextTest, AnyCharacterOfALiteralIsShownAsItIs) {
    // Each entry has characters that a formatter, the markup or the text coding could take as
    // special, or characters outside Latin script, or a line break. A literal passes through none
    // of those steps, so it has to come back unchanged.
    const wchar_t* texts[] = {L"%s%n%x", L"_", L"<c=@Warning>x</c>", L"\\[the]", L"\x65E5\x672C\x8A9E", L"a\nb"};
    for (const wchar_t* t : texts) {
        FrameId f = Text();
        CtlTextSetLiteral(f, t);
        Step(0.016f);
        EXPECT_EQ(Shown(f), t);
        // Tests for at least one model rather than exactly one, because a text with a line break
        // can need several.
        EXPECT_FALSE(Models(f, 6).empty());
        FrameDestroy(f);
    }
}

TEST_F(CtlTextTest, TheStyleWordGivesTheLayoutFlags) {
    const wchar_t* text = L"several words that do not fit";
    struct Case {
        uint32_t style;
        bool oneLine;
        const char* align; // where the line sits in a 300 x 40 frame
    } cases[] = {
        {0, false, "left top"},
        {kCtlTextStyleOneLine, true, "left top"},
        {kCtlTextStyleOneLine | kCtlTextStyleCentre, true, "centre"},
        {kCtlTextStyleOneLine | kCtlTextStyleRight | kCtlTextStyleBottom, true, "right bottom"},
        {kCtlTextStyleOneLine | kCtlTextStyleMiddle, true, "left middle"},
    };
    for (const Case& c : cases) {
        FrameId f = Text(c.style);
        CtlTextSetLiteral(f, text);
        // At a width of 60 the text cannot fit on one line, so it wraps and grows taller than 14
        // unless the one-line style forbids it.
        const FrameSize narrow = FrameCalcSize(f, FrameSize{60, 200});
        EXPECT_EQ(narrow.h == 14.0f, c.oneLine) << c.align << ": height " << narrow.h;
        Step(0.016f);
        std::vector<UiModel> m = Models(f, 6);
        ASSERT_FALSE(m.empty()) << c.align;
        // Model rectangles are relative to the frame and y grows upwards: a line at the top has y2
        // near 40, and one at the bottom has y1 near 0.
        const FrameRect r = m[0].rect;
        const std::string where = c.align;
        if (where.find("left") != std::string::npos) {
            EXPECT_LT(r.x1, 2.0f) << where;
        }
        // Centring is horizontal only, so the middle of the line lies at 300 / 2 = 150 while the
        // line stays at the top, which a later check confirms.
        if (where == "centre") {
            EXPECT_NEAR((r.x1 + r.x2) / 2, 150.0f, 2.0f) << where;
        }
        if (where.find("right") != std::string::npos) {
            EXPECT_NEAR(r.x2, 300.0f, 2.0f) << where;
        }
        if (where.find("top") != std::string::npos || where == "centre") {
            EXPECT_NEAR(r.y2, 40.0f, 3.0f) << where;
        }
        if (where.find("bottom") != std::string::npos) {
            EXPECT_NEAR(r.y1, 0.0f, 3.0f) << where;
        }
        // Vertical centring puts the middle of the line at 40 / 2 = 20.
        if (where.find("middle") != std::string::npos) {
            EXPECT_NEAR((r.y1 + r.y2) / 2, 20.0f, 3.0f) << where;
        }
        FrameDestroy(f);
    }
}

TEST_F(CtlTextTest, ColourAndEffectsInvalidateOnlyWhenTheyChange) {
    FrameId f = Text();
    CtlTextSetLiteral(f, L"Plain");
    Step(0.016f);
    const Color32 red = 0xFF0000FFu;
    CtlSend74(f, reinterpret_cast<intptr_t>(&red));
    // Bit 6 (0x40) marks layer 6, where the text is drawn. A new colour or new effects make that
    // layer dirty, so the next step draws it again.
    EXPECT_EQ(FrameGetDirtyLayers(f), 0x40u);
    EXPECT_EQ(CtlGet71(f), red);
    // Stepping clears the dirty layer. Without this, the check after sending the same colour again
    // would still see the old bit.
    Step(0.016f);
    EXPECT_EQ(Models(f, 6).size(), 1u) << "redrawn";
    CtlSend74(f, reinterpret_cast<intptr_t>(&red));
    EXPECT_EQ(FrameGetDirtyLayers(f), 0u) << "the same colour again";
    CtlSend75(f, 0x10);
    EXPECT_EQ(FrameGetDirtyLayers(f), 0x40u);
    Step(0.016f);
    CtlSend75(f, 0x10);
    EXPECT_EQ(FrameGetDirtyLayers(f), 0u) << "the same effects again";
}

// The tint belongs to the control and not only to its current models: a change reaches the
// existing models at once, and models built for later text take it over.
TEST_F(CtlTextTest, TheTintedVariantColoursItsModels) {
    FrameId f = Text(kCtlTextStyleTinted);
    CtlTextSetLiteral(f, L"one\ntwo");
    Step(0.016f);
    std::vector<UiModel> models = Models(f, 6);
    // The line break gives two models, one for each line, so the test can show that the tint
    // reaches both.
    ASSERT_EQ(models.size(), 2u);
    for (const UiModel& m : models) EXPECT_EQ(m.color, 0xFFFFFFFFu) << "default tint";
    const Color32 tint = 0x80402010u;
    CtlSend73(f, reinterpret_cast<intptr_t>(&tint));
    EXPECT_EQ(FrameGetDirtyLayers(f), 0u) << "the models are tinted in place";
    // The models are fetched again without a step in between, which shows that the existing ones
    // changed colour and that no redraw was needed.
    for (const UiModel& m : Models(f, 6)) EXPECT_EQ(m.color, tint);
    CtlTextSetLiteral(f, L"three");
    Step(0.016f);
    ASSERT_EQ(Models(f, 6).size(), 1u);
    EXPECT_EQ(Models(f, 6)[0].color, tint) << "new text models get the tint";
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlTextAttachTwice) {
    // The message is built by hand with a word that is already nonzero, as if a record were
    // attached, so attaching has to assert.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlTextProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}
HV_CHILD_CASE(CtlTextDetachWithoutRecord) {
    // The reverse case: the word is zero, so there is no record to detach.
    uintptr_t word = 0;
    FrameMsg msg{0, kFrameMsgDetach, &word, 0, 0, 0};
    CtlTextProc(&msg, 0, 0);
}
// This case and the next two run without a harness, because the null argument has to be caught
// before frame 1 is looked at.
HV_CHILD_CASE(CtlTextGetTextWithoutArray) { CtlTextGetText(1, nullptr); }
HV_CHILD_CASE(CtlTextSetNullText) { CtlTextSetText(1, nullptr); }
HV_CHILD_CASE(CtlTextSetNullLiteral) { CtlTextSetLiteral(1, nullptr); }

TEST(CtlTextMisuse, IsAsserted) {
    HvExpectAsserts({{"CtlTextAttachTwice", "CtlText", 100},
                     {"CtlTextDetachWithoutRecord", "CtlText", 110},
                     {"CtlTextGetTextWithoutArray", "CtlText", 310},
                     {"CtlTextSetNullText", "CtlText", 320},
                     {"CtlTextSetNullLiteral", "CtlText", 330}});
}

// Message 73 is meant for the tinted style. This control is created without it, so sending a tint
// has to assert.
HV_CHILD_CASE(CtlTextTintOnAPlainText) {
    UiHarnessChild h;
    const Color32 c = 0xFFFFFFFFu;
    CtlSend73(h.Create(&CtlTextProc), reinterpret_cast<intptr_t>(&c));
}
HV_CHILD_CASE(CtlTextColourReplyMissing) {
    UiHarnessChild h;
    // Message 71 returns the colour through a pointer, and here that pointer is null. A real frame
    // is needed so that the message reaches the control.
    FrameSend(h.Create(&CtlTextProc), 71, 0, 0);
}

TEST(CtlTextMisuse, WrongMessagesAreAsserted) {
    HvExpectAsserts({{"CtlTextTintOnAPlainText", "CtlText", 230}, {"CtlTextColourReplyMissing", "CtlText", 210}});
}

TEST(CtlTextCompareNumericTest, DigitRunsCompareByValue) {
    struct Case {
        const wchar_t *a, *b;
        int order;
    };
    // Runs of digits count as numbers: t2 comes before t10, and t007 equals t7. Letters outweigh
    // them: t10a comes before t2b because a precedes b, although 10 is greater than 2. With equal
    // letters the first differing number decides, so a1b2 comes before a2b1. Case matters, and a
    // longer text follows its own beginning. The last pair has more digits than a 64-bit integer
    // can hold, so the values cannot be compared by converting them to one.
    const Case cases[] = {
        {L"t2", L"t10", -1},       {L"t10", L"t2", 1},     {L"t10", L"t10", 0},    {L"t007", L"t7", 0},
        {L"t10a", L"t2b", -1},     {L"a1b2", L"a2b1", -1}, {L"a2b", L"a10b", -1},  {L"abc", L"ab", 1},
        {L"Ab", L"ab", -1},        {L"", L"", 0},          {L"1", L"a", -1},       {L"x2", L"x", 1},
        {L"n99999999999999999999999", L"n100000000000000000000000", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtlTextCompareNumeric(c.a, c.b), c.order) << "\"" << std::wstring(c.a) << "\" vs \"" << std::wstring(c.b);
        // Swapping the arguments has to flip the sign, and 0 stays 0. Sorting depends on this
        // symmetry.
        EXPECT_EQ(CtlTextCompareNumeric(c.b, c.a), -c.order) << std::wstring(c.b);
    }
}

} // namespace

} // namespace ctl_ctl_text_test
