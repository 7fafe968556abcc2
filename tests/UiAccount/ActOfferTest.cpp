// The skill-text offer dialog on the UI harness: its example texts through the neighbour
// table's stand-in, its minimum width and the choice with its preference flags.
#include "tests/support/UiHarness.h"
#include "tests/UiAccount/UiAccountSupport.h"

#include "Core/PrApi.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Ui/UiNeighbours.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test makes the offer dialog through MakeOffer, which runs one 16 ms frame so the dialog is
// set up before it is examined. The tests then look at its children by id: the coded source of the
// texts, the vertical order after a layout pass, and what a click does. A choice is judged by two
// preference flags, the notices the dialog raised and whether its frame still exists. Flags and
// the neighbour table outlive a dialog, so the tests set the values they depend on and take the
// table out again.
class ActOfferTest : public UiHarness {
public:
    FrameId MakeOffer() {
        const FrameId d = Create(&ActDlgConciseSkillTextOfferProc, 0, 7, 0, nullptr);
        Step(0.016f);
        return d;
    }
    static std::wstring SourceOf(FrameId text) {
        // An empty source gives an empty string here, so Data() is not used when there are no
        // characters.
        Array<wchar_t> source;
        CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActOfferTest, ExamplesShowTheSkillsNameAndBothDescriptions) {
    const FrameId d = MakeOffer();
    const TextId name = ConstSkillGet(kActOfferSkill)->name;
    struct Case {
        uint32_t child;
        TextId text;
        uint32_t concise;
    };
    // The concise example must carry the number 1 and the full one 0, so swapped forms fail both
    // cases.
    for (const Case& c : {Case{kActOfferChildConciseText, 81868, 1}, Case{kActOfferChildFullText, 81869, 0}}) {
        // Without the skill texts the description is the name with the concise flag as its number.
        const std::wstring description(TextEncodeParams(name, kTextParamNum1, c.concise, kTextParamEnd));
        const std::wstring nameText(TextEncode(name));
        // The outer text takes two coded arguments, the name first and the description second.
        // Both are held in std::wstring copies, which keeps their c_str() pointers valid during
        // this call.
        const std::wstring expected(TextEncodeParams(c.text, kTextParamCoded1, nameText.c_str(), kTextParamCoded1 + 1,
                                                     description.c_str(), kTextParamEnd));
        EXPECT_EQ(SourceOf(FrameGetChild(d, c.child)), expected) << c.child;
    }
    EXPECT_EQ(SourceOf(FrameGetChild(d, kActOfferChildQuestion)), std::wstring(TextEncode(81867)));
    // A description entry bound later is asked for skill 345 in each form.
    static std::vector<std::pair<uint32_t, uint32_t>> asked;
    // The list is static because a lambda without captures must reach it, so entries of an earlier
    // run in the same process are dropped first.
    asked.clear();
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.GmSkillDescriptionText = [](uint32_t skill, uint32_t concise) {
        asked.emplace_back(skill, concise);
        return TextEncode(4);
    };
    UiNeighboursSet(&t);
    MakeOffer();
    // The table is a local of this test and must not stay registered after it ends.
    UiNeighboursSet(nullptr);
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{345u, 1u}, {345u, 0u}}));
}

TEST_F(ActOfferTest, AtLeast400WideWhateverTheTextsMeasure) {
    // The example texts are single letters, so the width has to come from the minimum and not from
    // the measured text.
    LoadStrings("language 0\n81865 Brief\n81866 Full\n81867 Which?\n81868 A\n81869 B\n" +
                std::to_string(ConstSkillGet(kActOfferSkill)->name) + " Ember\n");
    const FrameId d = MakeOffer();
    PumpTexts();
    const FrameSize size = FrameCalcSize(d, FrameSize{0, 0});
    EXPECT_GE(size.w, kActOfferMinimumWidth);
    EXPECT_GT(size.h, 6 * FrameGetFontHeight(d));
    // Laid out at that size, the question stands above both examples and each button below
    // its example.
    FrameSetRect(d, FramePoint{100, 100}, size);
    FrameLayoutPass();
    Step(0.016f);
    // y grows upwards, so a larger y2 means a higher top edge.
    auto top = [&](uint32_t child) { return FrameGetFrameRect(FrameGetChild(d, child)).y2; };
    EXPECT_GT(top(kActOfferChildQuestion), top(kActOfferChildFullText));
    EXPECT_GT(top(kActOfferChildFullText), top(kActOfferChildFull));
    EXPECT_GT(top(kActOfferChildFull), top(kActOfferChildConciseText));
    EXPECT_GT(top(kActOfferChildConciseText), top(kActOfferChildConcise));
}

TEST_F(ActOfferTest, EitherChoiceStoresTheFormClearsTheOfferAndLeaves) {
    struct Case {
        uint32_t button, flag, notice;
    };
    for (const Case& c : {Case{kActOfferChildConcise, 1, 6}, Case{kActOfferChildFull, 0, 7}}) {
        PrSetFlag(kActOfferFlagPending, 1);
        // The flag starts at the opposite value, for example 0 before the concise button that must
        // store 1, so a click that stores nothing is noticed.
        PrSetFlag(kActOfferFlagConcise, 1 - c.flag);
        const FrameId d = MakeOffer();
        ClearNotices();
        FrameSend(FrameGetChild(d, c.button), 70, 0, 0); // a click
        EXPECT_EQ(PrGetFlag(kActOfferFlagConcise), c.flag) << c.button;
        EXPECT_EQ(PrGetFlag(kActOfferFlagPending), 0u) << c.button;
        // The sum shows that just one of the two notices was raised, and the next check shows
        // which one.
        EXPECT_EQ(NoticesOf(6, d).size() + NoticesOf(7, d).size(), 1u) << c.button;
        EXPECT_EQ(NoticesOf(c.notice, d).size(), 1u) << c.button;
        EXPECT_FALSE(FrameIsValid(d)) << c.button;
    }
    // Other children's notices change nothing.
    PrSetFlag(kActOfferFlagPending, 1);
    const FrameId d = MakeOffer();
    FrameNotify(FrameGetChild(d, kActOfferChildQuestion), 6, 0, 0);
    EXPECT_EQ(PrGetFlag(kActOfferFlagPending), 1u);
    EXPECT_TRUE(FrameIsValid(d));
}

} // namespace
