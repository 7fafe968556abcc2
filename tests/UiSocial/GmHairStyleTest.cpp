// The stylist window in the UI harness over a look, choice counts and credits the test describes:
// "Apply" follows whether a choice differs, the sex-change box recounts and clamps the choices,
// the credit kinds pick the confirmation or the refusal, indices wrap, a request that is not sent
// keeps the window, and the hair-colour rows hide the styles that hide the colour.
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmPickerIcons.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_hair_style_test {

namespace {

// Packs a look word the way the tests expect it back, so whole looks can be compared with one
// equality. The first argument of each pack call is the field: 0 face, 1 colour, 2 style, 3
// profession, 5 size, 6 sex, 7 skin.
uint32_t Look(uint32_t profession, uint32_t sex, uint32_t style, uint32_t color, uint32_t face, uint32_t skin,
              uint32_t size) {
    // The size is stored relative to 8 in four bits: size 10 is stored as 2, size 12 as 4, and
    // size 8 as 0. A size below 8 would wrap, 7 becoming 15.
    return CharCliPackAppearanceField(3, profession) | CharCliPackAppearanceField(6, sex) |
           CharCliPackAppearanceField(2, style) | CharCliPackAppearanceField(1, color) |
           CharCliPackAppearanceField(0, face) | CharCliPackAppearanceField(7, skin) |
           CharCliPackAppearanceField(5, (size - 8) & 15);
}

// Everything the stylist hooks answer from. The defaults describe a look with profession 3, sex 0,
// style 17, colour 2, face 4, skin 1 and size 10, with both kinds of credit at hand. Assigning a
// fresh StylistWorld is how a test, or one round of a loop, starts over.
struct StylistWorld {
    uint32_t look = Look(3, 0, 17, 2, 4, 1, 10);
    uint32_t credits101 = 2, credits102 = 1, session = 0;
    // When false, the Apply hook returns 0 and records nothing.
    bool sends = true;
    // Handed out from the front, one per draw; once it is empty the Random hook answers 0.
    std::vector<uint32_t> randoms;
    std::vector<uint32_t> sent;
    uint32_t visibility = 0x20;
};
// The hook lambdas capture nothing, so they reach the state through this function instead of the
// fixture. The object outlives each test, which is why SetUp assigns a new one.
StylistWorld& W() {
    static StylistWorld w;
    return w;
}

// Sex 0: 20 hair styles, 8 colours, 5 faces, 4 skins; sex 1: 10 styles, 3 faces.
uint32_t Count(uint32_t field, uint32_t profession, uint32_t sex) {
    // The other professions have no choices at all in this table; a test that wants a different
    // profession to offer some has to bind another Count.
    if (profession != 3) return 0;
    switch (field) {
    case 0: return sex ? 3 : 5;
    case 1: return 8;
    case 2: return sex ? 10 : 20;
    case 7: return 4;
    default: return 0;
    }
}

// The hooks read W() at the time of the call, so a test can change the state after they are
// installed. Equipped answers 500 plus the slot, which lets an expected value such as 504 name its
// slot. HeadSlot puts type 45 in slot 7 and type 16 in slot 4, and answers 99 for other types.
const GmStylistHooks kHooks = {
    .Look = [] { return W().look; },
    .Count = &Count,
    .Credits = [](uint32_t kind) { return kind == 101 ? W().credits101 : kind == 102 ? W().credits102 : 0u; },
    .SessionFlag = [] { return W().session; },
    .Apply = [](uint32_t look) -> int {
        // Returning before the push keeps the list to requests that were accepted, so its size
        // counts the looks really sent.
        if (!W().sends) return 0;
        W().sent.push_back(look);
        return 1;
    },
    .Random = []() -> uint32_t {
        if (W().randoms.empty()) return 0;
        const uint32_t r = W().randoms.front();
        W().randoms.erase(W().randoms.begin());
        return r;
    },
    .Equipped = [](uint32_t slot) { return 500 + slot; },
    .Visibility = [] { return W().visibility; },
    .HeadSlot = [](uint32_t type) -> uint32_t { return type == 45 ? 7 : type == 16 ? 4 : 99; },
};

// Owns one stylist window at a time and talks to it by notifying its children, as the controls
// would. A test sets W() first and then calls Open, so that the window is built from that state.
class GmHairStyleTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        W() = StylistWorld{};
        GmStylistSetHooks(&kHooks);
    }
    void TearDown() override {
        // The window may have closed itself after Apply or Cancel, which leaves a stale id in
        // m_window; the validity check keeps it from being destroyed twice.
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        // Comes after the window is destroyed, so the window has its hooks for as long as it
        // exists.
        GmStylistSetHooks(nullptr);
        UiHarness::TearDown();
    }
    FrameId Open() {
        // Loops call Open once per case, so a window left over from the previous case goes first
        // and its choices do not carry over.
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        m_window = CreateAt(&GmHairStyleProc, FrameRect{50, 50, 700, 500}, 0x20, 15, 0, L"Hair");
        Step(0.016f);
        return m_window;
    }
    FrameId Child(uint32_t id) const { return FrameGetChild(m_window, id); }
    bool ApplyEnabled() const { return FrameIsEnabled(Child(kGmStylistChildApply)) != 0; }
    bool CostShown() const { return FrameIsShown(Child(kGmStylistChildCost)) != 0; }
    // Sends the picker the notification for a chosen row. The index is passed on unchecked, which
    // lets a test choose past the last row.
    void Pick(uint32_t picker, uint32_t index) { FrameNotify(Child(picker), kGmStylistPickerNotifyRow, index, 0); }
    // The method returns a value, so it can only use EXPECT; the state starts zeroed to give the
    // caller defined values even when the read fails.
    GmStylistPickerState Picker(uint32_t picker) const {
        GmStylistPickerState s{};
        EXPECT_EQ(GmStylistPickerRead(Child(picker), &s), 1u) << picker;
        return s;
    }
    uint32_t PreviewLook() const { return GmStylistPreviewLook(Child(kGmStylistChildPreview), nullptr); }
    // Keeps its id after the window closes itself, so a test can ask FrameIsValid whether it is
    // gone.
    FrameId m_window = 0;
};

TEST_F(GmHairStyleTest, ApplyStaysDisabledUntilAChoiceDiffersFromTheLook) {
    Open();
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CostShown());
    // Every picker counts its field's choices and highlights the look's own one.
    struct Row {
        uint32_t picker, highest;
        int32_t highlighted;
    } rows[] = {{kGmStylistChildHairStylePicker, 19, 17},
                {kGmStylistChildHairColorPicker, 7, 2},
                {kGmStylistChildFacePicker, 4, 4},
                {kGmStylistChildSkinColorPicker, 3, 1}};
    for (const Row& r : rows) {
        const GmStylistPickerState s = Picker(r.picker);
        EXPECT_EQ(s.highest, r.highest) << r.picker;
        // The highest is an index and not a count: 20 styles give highest 19 and 20 rows.
        EXPECT_EQ(s.rows, r.highest + 1) << r.picker;
        EXPECT_EQ(s.highlighted, r.highlighted) << r.picker;
    }
    EXPECT_EQ(PreviewLook(), W().look);

    Pick(kGmStylistChildHairColorPicker, 5);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(Picker(kGmStylistChildHairColorPicker).highlighted, 5);
    // Only the colour field moves from 2 to 5; the remaining fields must come through unchanged.
    EXPECT_EQ(PreviewLook(), Look(3, 0, 17, 5, 4, 1, 10));
    // Back to the look's own colour: nothing differs any more.
    Pick(kGmStylistChildHairColorPicker, 2);
    // Apply compares the choices with the look itself; having touched a picker is not enough to
    // keep it enabled.
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CostShown());
    // The size slider counts too.
    FrameNotify(Child(kGmStylistChildSizeSlider), 7, 12, 0);
    EXPECT_TRUE(ApplyEnabled());
    // The slider sends the size itself, 12, and the look stores it as 4.
    EXPECT_EQ(PreviewLook(), Look(3, 0, 17, 2, 4, 1, 12));
}

// The look word is the character record's: a profession or sex outside the appearance tables
// opens the window with no choices (logged) instead of stopping in the tables' checks.
TEST_F(GmHairStyleTest, ALookOutsideTheAppearanceTablesOffersNoChoices) {
    // Static because the hooks are installed by address and stay installed until TearDown, after
    // this function has returned.
    static GmStylistHooks bound = kHooks;
    bound.Count = &GmStylistAppearanceCount;
    GmStylistSetHooks(&bound);
    // Shows that the real tables do hold styles for profession 3, so the zeros below come from the
    // lookup and not from empty tables.
    EXPECT_GT(GmStylistAppearanceCount(kGmStylistFieldHairStyle, 3, 0), 0u);
    struct Case {
        uint32_t profession, sex;
    } cases[] = {{0, 0}, {11, 0}, {15, 1}};
    for (const Case& c : cases) {
        W().look = Look(c.profession, c.sex, 2, 1, 0, 0, 8);
        // Makes sure the packed field really holds the out-of-range value; had packing cut 15
        // down, the case would test a valid profession.
        ASSERT_EQ(GmStylistField(W().look, kGmStylistFieldProfession), c.profession);
        EXPECT_EQ(GmStylistAppearanceCount(kGmStylistFieldFace, c.profession, c.sex), 0u) << c.profession;
        Open();
        ASSERT_TRUE(FrameIsValid(m_window)) << c.profession;
        // With a count of 0 the highest must read 0, not the wrapped result of 0 - 1.
        for (uint32_t picker : {kGmStylistChildHairStylePicker, kGmStylistChildHairColorPicker,
                                kGmStylistChildFacePicker, kGmStylistChildSkinColorPicker})
            EXPECT_EQ(Picker(picker).highest, 0u) << c.profession << " " << picker;
        // The sex change and Random recount and draw over the same empty tables.
        FrameNotify(Child(kGmStylistChildSexChange), 7, 0, 0);
        // The draws are reduced by the number of choices, which is 0 here, so Random must get by
        // without taking a remainder.
        FrameNotify(Child(kGmStylistChildRandom), 6, 0, 0);
        EXPECT_TRUE(FrameIsValid(m_window)) << c.profession;
    }
}

TEST_F(GmHairStyleTest, PickedIndicesWrapPastTheHighestAndClampBeyond) {
    struct Case {
        uint32_t picker;
        uint32_t index;
        int32_t chosen;
    } cases[] = {
        {kGmStylistChildHairColorPicker, 8, 0},  // highest + 1 wraps to 0
        {kGmStylistChildHairColorPicker, 30, 7}, // further is the highest
        {kGmStylistChildFacePicker, 5, 0},
        {kGmStylistChildSkinColorPicker, 3, 3},
        {kGmStylistChildHairStylePicker, 20, 0},
    };
    for (const Case& c : cases) {
        // A new window per case starts from the look's own choices again, so one pick cannot
        // influence the next.
        Open();
        Pick(c.picker, c.index);
        EXPECT_EQ(Picker(c.picker).highlighted, c.chosen) << c.picker << " " << c.index;
    }
    struct Fit {
        // Only highest + 1 wraps: 16 over 15 gives 0, while 17 is clamped to 15. A negative value
        // gives 0, and with highest 0 the value 1 wraps to 0 as well.
        int32_t value, highest, fitted;
    } fits[] = {{16, 15, 0}, {17, 15, 15}, {15, 15, 15}, {0, 0, 0}, {1, 0, 0}, {-1, 4, 0}};
    for (const Fit& f : fits) EXPECT_EQ(GmStylistFit(f.value, f.highest), f.fitted) << f.value << " " << f.highest;
}

TEST_F(GmHairStyleTest, TheSexChangeBoxAloneEnablesApplyAndRecountsThePickers) {
    Open();
    // Code 7 is the box being checked and 8, further down, its being unchecked.
    FrameNotify(Child(kGmStylistChildSexChange), 7, 0, 0);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CostShown());
    // The other sex has fewer styles and faces: the choices are clamped to the new highest.
    const GmStylistPickerState style = Picker(kGmStylistChildHairStylePicker);
    EXPECT_EQ(style.highest, 9u);
    // Style 17 lies beyond the new highest by more than one, so it is clamped to 9 and does not
    // wrap to 0. Face 4 becomes 2 in the same way.
    EXPECT_EQ(style.highlighted, 9);
    // The base is the look the picker's rows are built on; it already carries the other sex.
    EXPECT_EQ(CharCliUnpackAppearanceField(6, style.base), 1u);
    EXPECT_EQ(CharCliUnpackAppearanceField(5, style.base), 0u); // neutral size
    EXPECT_EQ(Picker(kGmStylistChildFacePicker).highlighted, 2);
    // The purchase spends a credit of kind 102 and sends the other sex's look.
    FrameNotify(Child(kGmStylistChildApply), 6, 0, 0);
    const FrameId dialog = Child(kGmStylistChildDialog);
    ASSERT_NE(dialog, FrameId(0));
    EXPECT_TRUE(FrameHasProc(dialog, &UiDlgMsgSkinProc)) << "the UI's message dialog";
    // These style bits mark the confirmation; the refusal carries 0x88000 instead, as the credits
    // test checks.
    EXPECT_EQ(FrameGetStyle(dialog) & 0x254000u, 0x254000u);
    // Code 11 is the dialog's confirmation; only now is a look sent.
    FrameNotify(dialog, 11, 0, 0);
    // Style and face are the clamped ones. Colour 2 and skin 1 fit both sexes and stay, and the
    // size is the real 10 although the picker rows use the neutral one.
    EXPECT_EQ(W().sent, std::vector<uint32_t>{Look(3, 1, 9, 2, 2, 1, 10)});
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_window));
    // Unchecking it again brings the first sex's counts back.
    Open();
    FrameNotify(Child(kGmStylistChildSexChange), 7, 0, 0);
    FrameNotify(Child(kGmStylistChildSexChange), 8, 0, 0);
    EXPECT_EQ(Picker(kGmStylistChildHairStylePicker).highest, 19u);
    // Style 9 and face 2 still differ from the look's 17 and 4, so Apply stays enabled with the
    // box unchecked.
    EXPECT_TRUE(ApplyEnabled()) << "the choices clamped for the other sex are kept";
}

TEST_F(GmHairStyleTest, CreditsDecideBetweenTheConfirmationAndTheRefusal) {
    // The arguments are the sex change and the number of 101 credits. Kind 101 is used only for a
    // plain change while one is left; everything else falls to kind 102.
    EXPECT_EQ(GmStylistCreditKind(false, 1), 101u);
    EXPECT_EQ(GmStylistCreditKind(false, 0), 102u);
    EXPECT_EQ(GmStylistCreditKind(true, 5), 102u);
    struct Case {
        // Three 101 credits do not pay for a sex change, so that case is refused. A set session
        // flag asks even with no credits of either kind, and a count of 0xFFFFFFFF is taken as
        // credits at hand.
        uint32_t c101, c102, session;
        bool sexChange;
        bool asks; // the confirmation, else the refusal (text 87741)
    } cases[] = {
        {1, 0, 0, false, true},  {0, 1, 0, false, true},  {0, 0, 0, false, false}, {3, 0, 0, true, false},
        {0, 0, 1, false, true},  {0, 0, 1, true, true},   {0xFFFFFFFFu, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        W() = StylistWorld{};
        W().credits101 = c.c101;
        W().credits102 = c.c102;
        W().session = c.session;
        Open();
        if (c.sexChange) FrameNotify(Child(kGmStylistChildSexChange), 7, 0, 0);
        else Pick(kGmStylistChildSkinColorPicker, 3);
        FrameNotify(Child(kGmStylistChildApply), 6, 0, 0);
        const FrameId dialog = Child(kGmStylistChildDialog);
        ASSERT_NE(dialog, FrameId(0));
        // The two masks share no bit, so comparing against both at once also proves that the other
        // dialog's bits are absent.
        const uint32_t style = FrameGetStyle(dialog) & (0x254000u | 0x88000u);
        EXPECT_EQ(style, c.asks ? 0x254000u : 0x88000u) << c.c101 << " " << c.c102 << " " << c.session;
        // The dialog's message: 87543 for a plain credit, 87544 for one that allows the change of
        // sex, 87741 when none is left.
        const uint32_t text = !c.asks ? 87741 : GmStylistCreditKind(c.sexChange, c.c101) == 101 ? 87543 : 87544;
        Array<wchar_t> shown;
        // The message text sits three levels down: child 1 of the dialog, its child 0, and that
        // one's child 0.
        CtlTextMlGetSource(FrameGetChild(FrameGetChild(FrameGetChild(dialog, 1), 0), 0), &shown);
        EXPECT_EQ(std::wstring(shown.Count() ? shown.Data() : L""), std::wstring(TextEncode(text)))
            << c.c101 << " " << c.c102 << " " << c.session;
        // The refusal's only button reports code 10: nothing is sent, the window stays.
        FrameNotify(dialog, c.asks ? 11 : 10, 0, 0);
        EXPECT_EQ(W().sent.size(), c.asks ? 1u : 0u) << c.c101 << " " << c.c102 << " " << c.session;
        Step(0.016f);
        // The window is gone only after a confirmed and sent request.
        EXPECT_EQ(FrameIsValid(m_window) != 0, !c.asks);
    }
}

TEST_F(GmHairStyleTest, TheCostAndCreditTextsFollowTheCreditsAndTheSexChange) {
    auto source = [this](uint32_t child) {
        Array<wchar_t> text;
        CtlTextMlGetSource(Child(child), &text);
        return std::wstring(text.Count() ? text.Data() : L"");
    };
    // With no credits at all the cost text is 87541, even though GmStylistCreditKind would answer
    // 102; 87542 needs either a sex change or 102 credits with no 101 left.
    struct Case {
        uint32_t c101, c102;
        bool sexChange;
        uint32_t cost;
    } cases[] = {
        {1, 0, false, 87541}, {0, 2, false, 87542}, {0, 0, false, 87541}, {4, 1, true, 87542}, {4, 1, false, 87541},
    };
    for (const Case& c : cases) {
        W() = StylistWorld{};
        W().credits101 = c.c101;
        W().credits102 = c.c102;
        Open();
        // One credit of either kind is enough for the text with both counts; the fixed text 87739
        // is for none at all.
        const std::wstring info = c.c101 || c.c102
                                      ? TextEncodeParams(87540, uint32_t(kTextParamNum1), c.c101,
                                                         uint32_t(kTextParamNum1 + 1), c.c102, uint32_t(kTextParamEnd))
                                      : TextEncode(87739);
        EXPECT_EQ(source(kGmStylistChildInfo), info) << c.c101 << " " << c.c102;
        // The cost is hidden until something differs, so each case changes a choice before reading
        // it.
        if (c.sexChange) FrameNotify(Child(kGmStylistChildSexChange), 7, 0, 0);
        else Pick(kGmStylistChildFacePicker, 0);
        EXPECT_TRUE(CostShown());
        EXPECT_EQ(source(kGmStylistChildCost), std::wstring(TextEncode(c.cost))) << c.c101 << " " << c.c102;
    }
}

TEST_F(GmHairStyleTest, ARequestNotSentKeepsTheWindowAndItsChoices) {
    W().sends = false;
    Open();
    Pick(kGmStylistChildFacePicker, 1);
    FrameNotify(Child(kGmStylistChildApply), 6, 0, 0);
    // The confirmation runs as usual, but the Apply hook answers 0, and that answer has to keep
    // the window open.
    FrameNotify(Child(kGmStylistChildDialog), 11, 0, 0);
    Step(0.016f);
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_TRUE(ApplyEnabled());
    // Face 1 is still chosen, so the player can try again without choosing anew.
    EXPECT_EQ(PreviewLook(), Look(3, 0, 17, 2, 1, 1, 10));
    // Cancel closes it.
    FrameNotify(Child(kGmStylistChildCancel), 6, 0, 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_window));
}

TEST_F(GmHairStyleTest, RandomDrawsFaceColourStyleAndSkinInTurn) {
    Open();
    // Gives face 2, colour 5, style 1 and skin 2. Another order would show in the look: drawn
    // first, the colour would be 7 % 8 = 7.
    W().randoms = {7, 13, 41, 2}; // face % 5, colour % 8, style % 20, skin % 4
    FrameNotify(Child(kGmStylistChildRandom), 6, 0, 0);
    EXPECT_EQ(PreviewLook(), Look(3, 0, 1, 5, 2, 2, 10));
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(GmHairStyleTest, HairColourRowsShowAStyleThatShowsTheColour) {
    // The replacement depends on profession and sex as well as style: style 19 becomes 15 for
    // profession 4 but stays for profession 5, and style 3 of profession 9 becomes 2 for sex 0 and
    // stays for sex 1.
    struct Case {
        uint32_t profession, sex, style, shown;
    } cases[] = {{4, 0, 19, 15}, {3, 0, 17, 3}, {3, 0, 2, 2},  {3, 1, 4, 3}, {1, 0, 21, 3}, {1, 1, 20, 10},
                 {2, 0, 20, 4},  {2, 1, 22, 2}, {10, 0, 1, 0}, {10, 1, 6, 3}, {8, 0, 2, 3}, {9, 0, 3, 2},
                 {9, 1, 3, 3},   {5, 0, 19, 19}};
    for (const Case& c : cases)
        EXPECT_EQ(GmStylistColorPreviewStyle(c.profession, c.sex, c.style), c.shown)
            << c.profession << " " << c.sex << " " << c.style;
    // In the window: the look has profession 3, sex 0, style 17, so every colour row shows style 3
    // with its own colour, while the hair-style rows keep their own styles.
    Open();
    const FrameId colours = Child(kGmStylistChildHairColorPicker);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t look = GmStylistRowLook(GmPickerIconsRow(colours, i));
        EXPECT_EQ(CharCliUnpackAppearanceField(2, look), 3u) << i;
        EXPECT_EQ(CharCliUnpackAppearanceField(1, look), i) << i;
    }
    const FrameId styles = Child(kGmStylistChildHairStylePicker);
    // The replacement belongs to the colour rows alone; style 17 is still offered as itself.
    EXPECT_EQ(CharCliUnpackAppearanceField(2, GmStylistRowLook(GmPickerIconsRow(styles, 17))), 17u);
}

TEST_F(GmHairStyleTest, ThePreviewWearsTheEquipmentAndShowsTheHeadOnlyWithTheHelmBox) {
    // With the box checked slot 4 shows whatever the visibility is, slot 7 needs bit 0x20 and slot
    // 8 needs bit 0x80. Without the box all three are empty.
    struct Case {
        uint32_t visibility;
        bool helm;
        uint32_t slot4, slot7, slot8;
    } cases[] = {
        {0x20, false, 0, 0, 0},   // head slots (4 and 7 here) emptied, slot 8 hidden
        {0x20, true, 504, 507, 0},
        {0xA0, true, 504, 507, 508},
        {0x00, true, 504, 0, 0},
    };
    for (const Case& c : cases) {
        W() = StylistWorld{};
        W().visibility = c.visibility;
        Open();
        const FrameId preview = Child(kGmStylistChildPreview);
        if (c.helm) FrameNotify(Child(kGmStylistChildHelm), 7, 0, 0);
        // Starts at a value neither case expects, so a call that leaves it untouched fails the
        // check.
        uint32_t helm = 9;
        GmStylistPreviewLook(preview, &helm);
        EXPECT_EQ(helm, c.helm ? 1u : 0u);
        const FrameId doll = FrameGetChild(preview, 0);
        uint32_t dye = 0;
        // Slot 2 is no head slot and has to keep its item in each case, whichever way the box
        // stands.
        EXPECT_EQ(GmDollGetSlot(doll, 2, &dye), 502u) << c.visibility;
        EXPECT_EQ(GmDollGetSlot(doll, 4, &dye), c.slot4) << c.visibility << " " << c.helm;
        EXPECT_EQ(GmDollGetSlot(doll, 7, &dye), c.slot7) << c.visibility << " " << c.helm;
        EXPECT_EQ(GmDollGetSlot(doll, 8, &dye), c.slot8) << c.visibility << " " << c.helm;
    }
}

TEST_F(GmHairStyleTest, TheScaleAndSkinColourLabelsHaveTheirOwnIds) {
    Open();
    const FrameId scale = Child(kGmStylistChildScaleLabel), skin = Child(kGmStylistChildSkinColorLabel);
    ASSERT_NE(scale, FrameId(0));
    ASSERT_NE(skin, FrameId(0));
    // Were the two ids the same, looking up one label would find the other.
    EXPECT_NE(scale, skin);
    EXPECT_EQ(kGmStylistChildScaleLabel, 7u);
    EXPECT_EQ(kGmStylistChildSkinColorLabel, 8u);
}

} // namespace

TEST_F(GmHairStyleTest, ThePickerRowsFadeInOverASecond) {
    Open();
    // Open has already run one step of 0.016 s, so the fade is under way but still near its start.
    EXPECT_LT(Picker(kGmStylistChildFacePicker).opacity, 0.5f);
    for (int i = 0; i < 30; ++i) Step(1.0f / 60.0f);
    const float half = Picker(kGmStylistChildFacePicker).opacity;
    // After 30 more steps about 0.52 s have passed; the bounds are wide so that the exact curve
    // does not matter.
    EXPECT_GT(half, 0.3f);
    EXPECT_LT(half, 0.8f);
    for (int i = 0; i < 40; ++i) Step(1.0f / 60.0f);
    // In all about 1.18 s have passed, so the opacity must have stopped at exactly 1 and not run
    // beyond it.
    EXPECT_FLOAT_EQ(Picker(kGmStylistChildFacePicker).opacity, 1.0f);
}

TEST_F(GmHairStyleTest, ThePickerRowsSitInAScrolledViewThatBringsTheHighlightedRowIntoSight) {
    Open();
    const FrameId styles = Child(kGmStylistChildHairStylePicker);
    ASSERT_NE(styles, FrameId(0));
    const FrameId view = FrameGetChild(styles, kGmPickerIconsChild);
    ASSERT_NE(view, FrameId(0));
    EXPECT_TRUE(FrameHasProc(view, &CtlViewProc));
    // A narrow picker: 20 rows of 84 units side by side, three in sight at a time.
    FrameSetRect(styles, FramePoint{10.0f, 10.0f}, FrameSize{252.0f, 100.0f});
    // The new size reaches the view and its rows with the step, so the rectangles are read after
    // it.
    Step(0.016f);
    const FrameRect v0 = FrameGetFrameRect(view);
    const FrameRect r0 = FrameGetFrameRect(GmPickerIconsRow(styles, 0)), r1 = FrameGetFrameRect(GmPickerIconsRow(styles, 1));
    EXPECT_FLOAT_EQ(r0.x2 - r0.x1, 84.0f);
    EXPECT_FLOAT_EQ(r1.x1, r0.x2);
    EXPECT_FLOAT_EQ(r0.y2, r1.y2);
    // The look's style (17) is highlighted; the rebuild scrolls it into the view.
    FrameSend(styles, kGmStylistPickerMsgRebuild, 0, 0);
    Step(0.016f);
    const FrameRect r17 = FrameGetFrameRect(GmPickerIconsRow(styles, 17));
    // Row 17 starts 17 * 84 = 1428 units after row 0, far outside a view 252 wide, so it can only
    // be in sight if the view has scrolled. Half a unit is left for rounding.
    EXPECT_GE(r17.x1, v0.x1 - 0.5f);
    EXPECT_LE(r17.x2, v0.x2 + 0.5f);
    // A press on a row's doll reaches the window through the list and the view.
    FrameNotify(FrameGetChild(GmPickerIconsRow(styles, 3), 0), kGmDollNotifyPress, 0, 0);
    EXPECT_EQ(Picker(kGmStylistChildHairStylePicker).highlighted, 3);
    EXPECT_TRUE(ApplyEnabled());
}

} // namespace uisocial_gm_hair_style_test
