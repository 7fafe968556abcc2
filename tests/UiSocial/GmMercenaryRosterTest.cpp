// The mercenary roster in the UI harness over hero records, slot features and a player name the
// test describes: the usable slots give the picker's rows (never more than 8), a selected slot
// offers creation or removal, the chatter spinner wraps both ways, the removal waits for the
// typed name to match after normalisation, and requests that were not sent change nothing.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSpinner.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmPickerIcons.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// The hooks below read and write this one record, so a test sets the scene by changing it before
// opening the window and afterwards checks what was sent.
struct MercenaryWorld {
    CharCliHero heroes[8] = {};
    // The defaults add up to three usable slots, 0 to 2, which the tests that leave them alone
    // rely on.
    uint32_t features[3] = {1, 1, 1}; // 119, 120, 121
    std::wstring player = L"Aria Vel";
    // When false, the create and remove hooks return 0 before they record or change anything,
    // which stands for a request that did not go out.
    bool sends = true;
    std::vector<std::pair<uint32_t, int32_t>> sent; // hero, chatter (-1: removal)
    uint32_t visibility = 0;
};
// The hook lambdas capture nothing, so they reach the state through this function; assigning a
// fresh MercenaryWorld resets it between tests.
MercenaryWorld& Mw() {
    static MercenaryWorld w;
    return w;
}
// A look of 0 marks the slot as free, and any other look marks it as holding a mercenary. The hero
// id is 28 plus the slot, so slot 1 is hero 29.
void MercenarySetHero(uint32_t slot, uint32_t look, const wchar_t* name) {
    CharCliHero& h = Mw().heroes[slot];
    h.hero = 28 + slot;
    h.look = look;
    // At most one unit less than the limit is copied, so the last unit keeps the zero from the
    // value-initialised record and a long name stays terminated.
    std::wcsncpy(h.name, name, kCharCliHeroNameUnits - 1);
    h.models[1] = 0x00050000u | 77; // a dyed part
    h.dyes[1] = 0x1234;
}

const GmMercenaryHooks kMercenaryHooks = {
    .Hero = [](uint32_t hero) -> const CharCliHero* {
        // The range is checked before the id becomes an index: 28 gives record 0 and 35 gives
        // record 7. A record whose hero id was never set also answers null.
        return hero >= 28 && hero < 36 && Mw().heroes[hero - 28].hero ? &Mw().heroes[hero - 28] : nullptr;
    },
    .FeatureTotal = [](uint32_t f) { return f >= 119 && f <= 121 ? Mw().features[f - 119] : 0u; },
    .PlayerName = []() -> const wchar_t* { return Mw().player.c_str(); },
    .Create = [](uint32_t hero, uint32_t chatter) -> int {
        if (!Mw().sends) return 0;
        Mw().sent.push_back({hero, int32_t(chatter)});
        // The record is filled before the hook returns, so the roster can read the new mercenary
        // at once. It carries the player's name, which makes the other free slots report that the
        // character already fills one.
        MercenarySetHero(hero - 28, 0x3000 + hero, Mw().player.c_str());
        return 1;
    },
    .Remove = [](uint32_t hero) -> int {
        if (!Mw().sends) return 0;
        Mw().sent.push_back({hero, -1});
        // Only the look is cleared and the old name stays in the record, so a roster that judged a
        // slot by its name would still take it as filled.
        Mw().heroes[hero - 28].look = 0;
        return 1;
    },
    .Look = [] { return 0x777u; },
    .Equipped = [](uint32_t slot) { return 500 + slot; },
    .Visibility = [] { return Mw().visibility; },
};

class GmMercenaryRosterTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // setup would go on without a working harness.
        if (HasFatalFailure()) return;
        Mw() = MercenaryWorld{};
        // Every slot gets a hero id even though it is free; otherwise the Hero hook would answer
        // null for it.
        for (uint32_t i = 0; i < 8; ++i) MercenarySetHero(i, 0, L"");
        MercenarySetHero(0, 0x1001, L"McRae");
        GmMercenarySetHooks(&kMercenaryHooks);
    }
    void TearDown() override {
        // The window goes first, while the hooks and the harness it was built on are still in
        // place. A test may leave it already destroyed, hence the validity check.
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        GmMercenarySetHooks(nullptr);
        UiHarness::TearDown();
    }
    // Replaces any earlier window, so a loop can call it once per case. Changes to the features,
    // player or visibility are made before the call, and one step lets the new window settle.
    FrameId Open() {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        m_window = CreateAt(&GmMercenaryRosterProc, FrameRect{40, 40, 760, 560}, 0x20, 42, 0, L"Mercenaries");
        Step(0.016f);
        return m_window;
    }
    FrameId Child(uint32_t id) const { return FrameGetChild(m_window, id); }
    // A failed read is reported but does not stop the test, since gtest's fatal assertions cannot
    // be used in a function that returns a value; the caller then gets the zeroed state.
    GmMercenaryState State() const {
        GmMercenaryState s{};
        EXPECT_EQ(GmMercenaryRead(m_window, &s), 1u);
        return s;
    }
    GmMercenaryPickerState PickerState() const {
        GmMercenaryPickerState s{};
        EXPECT_EQ(GmMercenaryPickerRead(Child(kGmMercenaryChildPicker), &s), 1u);
        return s;
    }
    std::wstring Source(uint32_t child) const {
        Array<wchar_t> text;
        CtlTextMlGetSource(Child(child), &text);
        return std::wstring(text.Count() ? text.Data() : L"");
    }
    // Raises the picker's row notification directly, without pressing a row, so a slot that has no
    // row can be asked for too.
    void Pick(uint32_t slot) { FrameNotify(Child(kGmMercenaryChildPicker), kGmMercenaryPickerNotifyRow, slot, 0); }
    bool Enabled(uint32_t child) const { return FrameIsEnabled(Child(child)) != 0; }
    bool Shown(uint32_t child) const { return FrameIsShown(Child(child)) != 0; }
    FrameId m_window = 0;
};

TEST_F(GmMercenaryRosterTest, TheRulesCapTheSlotsNameTheChattersAndNormaliseBothNames) {
    struct Slots {
        // The sum is capped at 8 and must not wrap: 0xFFFFFFFF + 2 would be 1 in 32 bits, and the
        // last case would come to 0, yet both have to give 8.
        uint32_t a, b, c, usable;
    } slots[] = {{0, 0, 0, 0}, {1, 1, 1, 3}, {11, 0, 0, 8}, {3, 3, 3, 8}, {0xFFFFFFFFu, 2, 0, 8}, {0xFFFFFFFFu, 0xFFFFFFFFu, 2, 8}};
    for (const Slots& s : slots) EXPECT_EQ(GmMercenaryUsableSlots(s.a, s.b, s.c), s.usable) << s.a << " " << s.b << " " << s.c;
    struct Chatter {
        // The ids rise by 16 from index 0 to 9, but the sequence then continues with 12 and 13
        // before 10 and 11, so one formula over the index would be wrong. Index 14 is past the end
        // and gives 0.
        uint32_t index, text;
    } chatters[] = {{0, 93735}, {1, 93751}, {9, 93879}, {10, 93927}, {11, 93943}, {12, 93895}, {13, 93911}, {14, 0}};
    for (const Chatter& c : chatters) EXPECT_EQ(GmMercenaryChatterText(c.index), c.text) << c.index;
    for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(GmMercenaryHeroId(slot), 28 + slot);
    // Case, outer spaces and repeated inner spaces are ignored, but a missing inner space still
    // counts: "aria  vel" matches and "ariavel" does not. An empty name on either side matches
    // nothing here.
    struct Name {
        const wchar_t *typed, *stored;
        bool matches;
    } names[] = {
        {L"McRae", L"McRae", true},     {L"mcrae", L"McRae", true},       {L"  mcrae ", L"McRae", true},
        {L"McRa", L"McRae", false},     {L"", L"McRae", false},           {L"aria  vel", L"Aria Vel", true},
        {L"ariavel", L"Aria Vel", false}, {L"x", L"", false},
    };
    for (const Name& n : names) EXPECT_EQ(GmMercenaryNameMatches(n.typed, n.stored), n.matches) << n.typed << "|" << n.stored;
}

TEST_F(GmMercenaryRosterTest, TheUsableSlotsGiveThePickerRowsAndSlotZeroIsSelected) {
    struct Case {
        uint32_t f119, f120, f121, rows;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 3}, {11, 0, 0, 8}, {0xFFFFFFFFu, 1, 0, 8}};
    for (const Case& c : cases) {
        Mw().features[0] = c.f119;
        Mw().features[1] = c.f120;
        Mw().features[2] = c.f121;
        Open();
        ASSERT_TRUE(FrameIsValid(m_window));
        EXPECT_EQ(PickerState().rows, c.rows) << c.f119;
        EXPECT_EQ(State().usable, c.rows);
        // Slot 0 is selected even in the first case, where the picker has no rows at all.
        EXPECT_EQ(State().selected, 0);
        EXPECT_EQ(GmMercenaryPreviewSlot(Child(kGmMercenaryChildPreview)), 0);
        // Nine rows are probed, one more than the cap, so a ninth row would be noticed when all
        // eight slots are usable.
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(GmPickerIconsRow(Child(kGmMercenaryChildPicker), i) != 0, i < c.rows) << i;
        EXPECT_EQ(PickerState().highlighted, 0);
    }
    // The spinner keeps its record.
    UiSpinnerRecord r{9, 9};
    // The record starts as {9, 9}, which differs from both expected values, so a read that left it
    // untouched would fail.
    ASSERT_EQ(UiCtlSpinnerGetRecord(Child(kGmMercenaryChildSpinner), &r), 1u);
    EXPECT_EQ(r.first, 0u);
    EXPECT_EQ(r.second, 10u);
}

TEST_F(GmMercenaryRosterTest, ASelectedSlotOffersRemovalCreationOrNeither) {
    struct Case {
        const wchar_t* player;
        uint32_t slot;
        bool apply, random;
        uint32_t info; // 0: the stored name's text
    } cases[] = {
        {L"Aria Vel", 0, true, false, 0},
        {L"Aria Vel", 1, false, true, kGmMercenaryTextFree},
        {L"McRae", 1, false, false, kGmMercenaryTextAlreadyFilled}, // the character already fills slot 0
        {L"mcrae", 1, false, true, kGmMercenaryTextFree},            // raw names compare case-sensitively
        {L"Aria Vel", 3, true, false, 0},                            // one past the usable slots: slot 0
    };
    for (const Case& c : cases) {
        Mw().player = c.player;
        Open();
        Pick(c.slot);
        // Three slots are usable, so picking slot 3 falls back to slot 0 and shows its mercenary.
        const uint32_t expected = c.slot >= 3 ? 0 : c.slot;
        EXPECT_EQ(State().selected, int32_t(expected)) << c.player << " " << c.slot;
        EXPECT_EQ(PickerState().highlighted, int32_t(expected));
        EXPECT_EQ(GmMercenaryPreviewSlot(Child(kGmMercenaryChildPreview)), int32_t(expected));
        EXPECT_EQ(Enabled(kGmMercenaryChildApply), c.apply) << c.player << " " << c.slot;
        EXPECT_EQ(Enabled(kGmMercenaryChildRandom), c.random) << c.player << " " << c.slot;
        // The spinner and the cost line belong to creation, so they are shown exactly when the
        // create button is enabled.
        EXPECT_EQ(Shown(kGmMercenaryChildSpinner), c.random);
        EXPECT_EQ(Shown(kGmMercenaryChildCost), c.random);
        // Both cases with info 0 end on slot 0, so the expected text can name "McRae" outright.
        const std::wstring info = c.info ? std::wstring(TextEncode(c.info))
                                         : std::wstring(TextEncodeParams(8, uint32_t(kTextParamStr1), L"McRae", uint32_t(kTextParamEnd)));
        EXPECT_EQ(Source(kGmMercenaryChildInfo), info) << c.player << " " << c.slot;
    }
}

TEST_F(GmMercenaryRosterTest, TheChatterSpinnerWrapsBothWaysAndCreationSendsIt) {
    Open();
    Pick(1);
    const FrameId spinner = Child(kGmMercenaryChildSpinner);
    ASSERT_NE(spinner, FrameId(0));
    // The spinner's own arrows: previous from 0 wraps to 13, next from 13 back to 0.
    const FrameId prev = FrameGetChild(spinner, kUiSpinnerChildPrev), next = FrameGetChild(spinner, kUiSpinnerChildNext);
    ASSERT_TRUE(prev && next);
    EXPECT_EQ(Source(kGmMercenaryChildCost), std::wstring(TextEncode(93735)));
    FrameNotify(prev, 6, 0, 0);
    EXPECT_EQ(State().chatter, 13u);
    // The cost line follows the spinner and shows the chatter's own text; index 13 has 93911.
    EXPECT_EQ(Source(kGmMercenaryChildCost), std::wstring(TextEncode(93911)));
    FrameNotify(next, 6, 0, 0);
    EXPECT_EQ(State().chatter, 0u);
    FrameNotify(next, 6, 0, 0);
    FrameNotify(next, 6, 0, 0);
    EXPECT_EQ(State().chatter, 2u);
    // Two steps on from 0 give chatter 2, whose text is 93735 + 2 * 16 = 93767.
    EXPECT_EQ(Source(kGmMercenaryChildCost), std::wstring(TextEncode(93767)));

    // Not sent: nothing changes.
    Mw().sends = false;
    FrameNotify(Child(kGmMercenaryChildRandom), 6, 0, 0);
    EXPECT_TRUE(Mw().sent.empty());
    EXPECT_TRUE(Enabled(kGmMercenaryChildRandom));
    EXPECT_FALSE(Enabled(kGmMercenaryChildApply));
    // Sent: slot 1's hero (29) with chatter 2; the slot now holds a mercenary and offers removal.
    Mw().sends = true;
    FrameNotify(Child(kGmMercenaryChildRandom), 6, 0, 0);
    ASSERT_EQ(Mw().sent.size(), 1u);
    EXPECT_EQ(Mw().sent[0], (std::pair<uint32_t, int32_t>{29, 2}));
    // The selection stays on the slot just filled, and its buttons swap from creation to removal
    // without another pick.
    EXPECT_EQ(State().selected, 1);
    EXPECT_TRUE(Enabled(kGmMercenaryChildApply));
    EXPECT_FALSE(Enabled(kGmMercenaryChildRandom));
    EXPECT_FALSE(Shown(kGmMercenaryChildSpinner));
    // Another free slot now knows the character fills one.
    Pick(2);
    EXPECT_EQ(Source(kGmMercenaryChildInfo), std::wstring(TextEncode(kGmMercenaryTextAlreadyFilled)));
    // The create button is disabled here, so a notification raised from it anyway must not add a
    // second request.
    FrameNotify(Child(kGmMercenaryChildRandom), 6, 0, 0);
    EXPECT_EQ(Mw().sent.size(), 1u);
}

TEST_F(GmMercenaryRosterTest, RemovalWaitsForTheTypedNameToMatchAfterNormalisation) {
    struct Case {
        const wchar_t* typed;
        bool matches;
    } cases[] = {{L"McRa", false}, {L"McRae", true}, {L"mcrae", true}, {L"mc rae", false}};
    for (const Case& c : cases) {
        // A matching case before this one removed the mercenary, so the record is filled again for
        // each case.
        MercenarySetHero(0, 0x1001, L"McRae");
        Mw().sent.clear();
        Open();
        FrameNotify(Child(kGmMercenaryChildApply), 6, 0, 0);
        const FrameId confirm = Child(kGmMercenaryChildConfirm);
        ASSERT_NE(confirm, FrameId(0));
        const FrameId ok = FrameGetChild(confirm, kGmMercenaryConfirmChildOk);
        EXPECT_FALSE(FrameIsEnabled(ok));
        TypeText(c.typed);
        Step(0.016f);
        EXPECT_EQ(FrameIsEnabled(ok) != 0, c.matches) << c.typed;
        // The button is clicked in the mismatching cases as well, to prove that a disabled OK
        // sends nothing.
        ClickOn(ok);
        Step(0.016f);
        EXPECT_EQ(Mw().sent.size(), c.matches ? 1u : 0u) << c.typed;
        // After a mismatch the confirmation is still open; the next Open destroys it together with
        // the window.
        if (!c.matches) continue;
        EXPECT_EQ(Mw().sent[0], (std::pair<uint32_t, int32_t>{28, -1}));
        EXPECT_EQ(Child(kGmMercenaryChildConfirm), FrameId(0));
        // The slot is free again: creation is offered.
        EXPECT_FALSE(Enabled(kGmMercenaryChildApply));
        EXPECT_TRUE(Enabled(kGmMercenaryChildRandom));
    }
    // Cancel sends nothing; a removal that was not sent keeps the mercenary.
    MercenarySetHero(0, 0x1001, L"McRae");
    Mw().sent.clear();
    Open();
    FrameNotify(Child(kGmMercenaryChildApply), 6, 0, 0);
    FrameNotify(FrameGetChild(Child(kGmMercenaryChildConfirm), kGmMercenaryConfirmChildCancel), 6, 0, 0);
    EXPECT_EQ(Child(kGmMercenaryChildConfirm), FrameId(0));
    EXPECT_TRUE(Mw().sent.empty());
    Mw().sends = false;
    FrameNotify(Child(kGmMercenaryChildApply), 6, 0, 0);
    // The notification is raised from the confirmation itself, so no name has to be typed and only
    // the roster's answer to an unsent removal is tested.
    FrameNotify(Child(kGmMercenaryChildConfirm), 6, 0, 0);
    EXPECT_EQ(Mw().heroes[0].look, 0x1001u);
    EXPECT_TRUE(Enabled(kGmMercenaryChildApply));
}

TEST_F(GmMercenaryRosterTest, ThePreviewDressesAFreeSlotAsTheCharacterAndAUsedOneAsTheMercenary) {
    struct Case {
        // Bit 0x10 lets slot 7 show and bit 0x40 slot 8, each with its equipped value of 500 plus
        // the slot; 0x50 shows both.
        uint32_t visibility, slot7, slot8;
    } cases[] = {{0, 0, 0}, {0x10, 507, 0}, {0x40, 0, 508}, {0x50, 507, 508}};
    for (const Case& c : cases) {
        Mw().visibility = c.visibility;
        Open();
        Pick(1);
        const FrameId doll = FrameGetChild(Child(kGmMercenaryChildPreview), 0);
        ASSERT_NE(doll, FrameId(0));
        uint32_t dye = 0;
        // Slots 0 and 1 stay empty although the Equipped hook would answer 500 and 501 for them.
        EXPECT_EQ(GmDollGetSlot(doll, 0, &dye), 0u);
        EXPECT_EQ(GmDollGetSlot(doll, 1, &dye), 0u);
        for (uint32_t s = 2; s < 7; ++s) EXPECT_EQ(GmDollGetSlot(doll, s, &dye), 500 + s) << s;
        EXPECT_EQ(GmDollGetSlot(doll, 7, &dye), c.slot7) << c.visibility;
        EXPECT_EQ(GmDollGetSlot(doll, 8, &dye), c.slot8) << c.visibility;
        // The mercenary of slot 0 wears nothing of the character's.
        Pick(0);
        // The doll id from before the pick is used again, so the preview has to redress the same
        // doll rather than replace it.
        for (uint32_t s = 0; s < 9; ++s) EXPECT_EQ(GmDollGetSlot(doll, s, &dye), 0u) << s;
    }
    // The picker's rows fade in over a second; a row press selects its slot.
    Open();
    EXPECT_LT(PickerState().opacity, 0.5f);
    // Half a second of steps puts the fade near 0.5, inside the loose bounds; the next 40 steps
    // pass the full second, where the opacity must stop at exactly 1.
    for (int i = 0; i < 30; ++i) Step(1.0f / 60.0f);
    EXPECT_GT(PickerState().opacity, 0.3f);
    EXPECT_LT(PickerState().opacity, 0.8f);
    for (int i = 0; i < 40; ++i) Step(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(PickerState().opacity, 1.0f);
    const FrameId row2 = GmPickerIconsRow(Child(kGmMercenaryChildPicker), 2);
    ASSERT_NE(row2, FrameId(0));
    // The press is raised from the row's own child, so it has to travel through the picker to the
    // roster, and both must end on slot 2.
    FrameNotify(FrameGetChild(row2, 0), kGmDollNotifyPress, 0, 0);
    EXPECT_EQ(State().selected, 2);
    EXPECT_EQ(PickerState().highlighted, 2);
}

} // namespace
