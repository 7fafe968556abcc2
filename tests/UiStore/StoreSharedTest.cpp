// The store's shared controls on the harness's recording device: the button's cells, tint,
// label colours, press and highlight; the catalogue tabs; the panel, hover and edit filter
// procedures; the badge; the flying image; and the product codes.
#include "tests/UiStore/StoreSupport.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreShared.h"

#include <set>

namespace {

// Puts the store's shared controls on the screen one at a time, gives them input or messages, and
// reads the result from the drawn models, label colours, notices and broadcasts. A change is
// followed by Step before the models are read, because they show the last drawn frame. Which cell
// a button shows is judged by its texture coordinates, compared with those of an earlier frame.
// Pure rules such as product codes, looks and cells are checked as tables without the fixture.
// Procedures that are pushed onto a frame are tested over a bare one, so what is seen comes from
// them.
class StoreSharedTest : public StoreTestBase {
public:
    std::string StringSource() const override {
        return "language 0\n"
               "32943 Base\n"
               "32944 Extras\n"
               "80522 New\n"
               "88096 Sale\n"
               "90001 Buy\n";
    }
    FrameId Button(uint32_t style, FrameRect r, uint32_t id = 1) {
        // The label text goes in as the creation argument, already encoded.
        return CreateAt(&StoreButtonProc, r, style, id, reinterpret_cast<intptr_t>(TextEncode(90001)), L"BtnStore");
    }
    // Smallest rectangle around the models, for frames drawn in several pieces. The list must not
    // be empty, as at(0) throws then; callers assert that first.
    static FrameRect Extent(const std::vector<UiModel>& models) {
        FrameRect e = models.at(0).rect;
        for (const UiModel& m : models) {
            e.x1 = std::min(e.x1, m.rect.x1);
            e.y1 = std::min(e.y1, m.rect.y1);
            e.x2 = std::max(e.x2, m.rect.x2);
            e.y2 = std::max(e.y2, m.rect.y2);
        }
        return e;
    }
};

TEST(StoreProductCodes, TableOfEntries) {
    struct Case { uint32_t entry, code; };
    // The last two cases lie past the final entry, 99, and get 31 as the answer for an entry that
    // does not exist.
    const Case cases[] = {{0, 1},   {5, 1},   {6, 15},  {12, 2},  {13, 16}, {14, 13}, {18, 32}, {19, 3},
                          {28, 12}, {29, 14}, {30, 22}, {36, 18}, {42, 19}, {48, 20}, {49, 24}, {55, 30},
                          {56, 33}, {60, 36}, {63, 40}, {64, 42}, {70, 48}, {71, 50}, {72, 49}, {79, 57},
                          {83, 64}, {84, 58}, {86, 63}, {87, 65}, {95, 73}, {96, 75}, {97, 74}, {99, 77},
                          {100, 31}, {0xFFFFFFFF, 31}};
    for (const Case& c : cases) EXPECT_EQ(StoreEntryProductCode(c.entry), c.code) << c.entry;
    // Every code from 1 to 77 but 31 and 34 names an entry.
    std::set<uint32_t> codes;
    // The 100 entries share 75 codes, so a set is used and repeats such as entries 0 and 5, both
    // code 1, fall together. Code 31 must be missing here, or the out-of-range answer would be
    // mistaken for a real entry.
    for (uint32_t e = 0; e < 100; ++e) codes.insert(StoreEntryProductCode(e));
    for (uint32_t code = 1; code <= 77; ++code) EXPECT_EQ(codes.count(code), code == 31 || code == 34 ? 0u : 1u) << code;
}

TEST_F(StoreSharedTest, MaterialsPlainAndDimmed) {
    for (int dimmed : {0, 1}) {
        const HGrMaterial m = StoreMaterialCreate(UiFileName(200541), dimmed);
        ASSERT_NE(m, HGrMaterial::None) << dimmed;
        // The caller owns the created material and closes it.
        GrMaterialClose(m);
    }
    StorePlayClickSound(); // no sound device here: nothing plays, nothing fails
}

TEST(StoreButtonRules, LooksAndCells) {
    struct LookCase { uint32_t style, look; };
    // The last two cases carry two style bits and fix which one wins: 0x1000 over 0x10000, and
    // 0x4000 over 0x2000. A style without a look bit gets look 0.
    for (const LookCase& c : {LookCase{0x1000, 0}, LookCase{0x10000, 4}, LookCase{0x4000, 2}, LookCase{0x2000, 1},
                              LookCase{0x8000, 3}, LookCase{0, 0}, LookCase{0x11000, 0}, LookCase{0x6000, 2}})
        EXPECT_EQ(StoreButtonLook(c.style), c.look) << c.style;
    struct CellCase { uint32_t style; int enabled, over, selected; uint32_t cell; };
    // Disabled gives cell 0 whatever else is set. Otherwise the mouse over the button gives 1 and
    // comes before selection, which gives 2. Style 0x2000 shows no selection and stays at 0.
    const CellCase cells[] = {{0x1000, 1, 0, 0, 0}, {0x1000, 1, 1, 1, 1}, {0x1000, 1, 0, 1, 2}, {0x10000, 1, 0, 1, 2},
                              {0x2000, 1, 0, 1, 0}, {0x1000, 0, 1, 1, 0}, {0, 0, 1, 0, 0}};
    for (const CellCase& c : cells)
        EXPECT_EQ(StoreButtonCell(c.style, c.enabled, c.over, c.selected), c.cell) << c.style << c.enabled << c.over;
}

TEST_F(StoreSharedTest, ButtonCellsTintAndLabelColours) {
    const FrameId b = Button(0x1000, FrameRect{100, 100, 300, 164});
    Step(0.016f);
    std::vector<UiModel> plain = Models(b, 0);
    ASSERT_EQ(plain.size(), 1u);
    // The button is 200 wide and 64 high, so the model covers the square and not the whole width.
    EXPECT_EQ(plain[0].rect.x2 - plain[0].rect.x1, 64.0f); // a square as tall as the button, at the left
    const FrameId label = Child(0, b);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(uint32_t(CtlGet71(label)), kStoreButtonLabelNormal);

    HoverOn(b);
    Step(0.016f);
    const std::vector<UiModel> over = Models(b, 0);
    ASSERT_EQ(over.size(), 1u);
    // Folds both coordinates into one number, so a cell in another column or another row of the
    // image makes a difference.
    EXPECT_NE(over[0].u1 + over[0].v1 * 2, plain[0].u1 + plain[0].v1 * 2); // cell 1
    EXPECT_EQ(uint32_t(CtlGet71(label)), kStoreButtonLabelHover);

    // Disabled under the mouse: cell 0, tinted grey, the label grey.
    FrameEnable(b, 0);
    Step(0.016f);
    const std::vector<UiModel> off = Models(b, 0);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].u1, plain[0].u1);
    EXPECT_EQ(off[0].v1, plain[0].v1);
    EXPECT_EQ(off[0].color, kStoreButtonDisabledTint);
    // Makes sure the grey tint was not there from the start, which would leave the check above
    // without meaning.
    EXPECT_NE(plain[0].color, kStoreButtonDisabledTint);
    EXPECT_EQ(uint32_t(CtlGet71(label)), kStoreButtonLabelDisabled);
}

TEST_F(StoreSharedTest, PressSelectsNotifiesAndPlaysTheClick) {
    const FrameId b = Button(0x10000, FrameRect{100, 100, 300, 164}, 7);
    Step(0.016f);
    const UiModel before = Models(b, 0).at(0);
    ClickOn(b);
    ASSERT_EQ(NoticesOf(6, b).size(), 1u);
    EXPECT_EQ(NoticesOf(6, b)[0].childId, 7u);
    // The mouse has to leave first: hovering comes before selection, so cell 1 would hide cell 2.
    MoveTo(900, 700);
    Step(0.016f);
    const UiModel selected = Models(b, 0).at(0); // cell 2
    EXPECT_FALSE(selected.u1 == before.u1 && selected.v1 == before.v1);
    // Argument 0 takes the selection back, and the image returns to the one seen before the click.
    FrameSend(b, kStoreButtonSelect, 0, 0);
    Step(0.016f);
    EXPECT_EQ(Models(b, 0).at(0).u1, before.u1);
    EXPECT_EQ(Models(b, 0).at(0).v1, before.v1);
    // The message raises the same notice as a click, so the count goes from 1 to 2.
    FrameSend(b, kStoreButtonPress, 0, 0);
    EXPECT_EQ(NoticesOf(6, b).size(), 2u);
}

TEST_F(StoreSharedTest, HighlightPulsesAndStops) {
    const FrameId b = Button(0x2000, FrameRect{100, 100, 300, 164});
    // Stopping a highlight that never ran (no model) closes nothing.
    FrameSend(b, kStoreButtonHighlight, 0, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(b, 1).empty());
    FrameSend(b, kStoreButtonHighlight, 1, 0);
    Step(0.016f);
    ASSERT_EQ(Models(b, 1).size(), 1u);
    // The highlight is drawn as model 1 over the button's own model 0 and ends at the same right
    // edge.
    EXPECT_EQ(Models(b, 1)[0].rect.x2, Models(b, 0)[0].rect.x2); // look 1: the square at the right
    // The alpha rises toward 1, turns above 0.9 and falls below 0.1 again.
    std::vector<uint32_t> alphas;
    // 200 steps of 0.02 make 4 seconds, long enough for the alpha to rise and to fall again.
    for (int k = 0; k < 200; ++k) {
        Step(0.02f);
        // The top byte of the colour is the alpha, 0 to 255.
        alphas.push_back(Models(b, 1).at(0).color >> 24);
    }
    const uint32_t top = *std::max_element(alphas.begin(), alphas.end());
    // 0.9 of 255 is 229.5, cut to 229; the lower limit below, 0.1 of 255, is 25.5, raised to 26.
    EXPECT_GE(top, 229u);
    const auto peak = std::max_element(alphas.begin(), alphas.end()) - alphas.begin();
    // Searched from the peak onwards, because the low values at the start of the rise would
    // satisfy the check without any fall.
    EXPECT_LE(*std::min_element(alphas.begin() + peak, alphas.end()), 26u);
    FrameSend(b, kStoreButtonHighlight, 0, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(b, 1).empty());
    FrameSend(b, kStoreButtonHighlight, 0, 0);
}

TEST_F(StoreSharedTest, CategoryTabsShowTheirCatalogues) {
    const FrameId tabs = CreateAt(&StoreCategoryTabsProc, FrameRect{0, 600, 1024, 664}, 0, 4);
    PumpTexts();
    // Child 0 is the right-hand tab, so the order of ids runs from right to left.
    const FrameId extras = Child(0, tabs), base = Child(1, tabs);
    ASSERT_NE(extras, 0u);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(FrameGetStyle(extras) & 0x10000, 0x10000u);
    EXPECT_EQ(FrameGetStyle(base) & 0x1000, 0x1000u);
    // Side by side at the right edge, 50 units in.
    const FrameRect re = FrameGetFrameRect(extras), rb = FrameGetFrameRect(base);
    EXPECT_FLOAT_EQ(re.x2, 1024 - 50);
    EXPECT_FLOAT_EQ(rb.x2, re.x1 - 50);
    EXPECT_GT(re.x2 - re.x1, re.y2 - re.y1); // the label beside its square
    // The broadcast of a press reaches the store's frames at the next frame.
    ClickOn(extras);
    Step(0.016f);
    ClickOn(base);
    Step(0.016f);
    // The argument is the catalogue: 1 for the extras tab, 0 for the base tab, in the order of the
    // clicks.
    EXPECT_EQ(Args(StoreMsgShowCatalog), (std::vector<intptr_t>{1, 0}));
    // The background behind the buttons.
    EXPECT_EQ(Models(tabs, 0).size(), 1u);
}

// Draws nothing of its own, so the models found on such a frame belong to the procedure pushed
// onto it.
intptr_t PlainProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) { return FrameDefaultProc(msg, wp, lp); }

// Collects the characters that got past the filter. It is shared state, so a test clears it before
// typing.
std::wstring& Typed() {
    static std::wstring t;
    return t;
}
intptr_t TypedProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // The character arrives behind a pointer to a key record, not in the argument itself.
    if (msg->frame != 0 && msg->code == kFrameMsgChar) Typed().push_back(wchar_t(reinterpret_cast<const FrameKeyMsg*>(wp)->code));
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(StoreSharedTest, EditFilterSwallowsAngleBracketsOnly) {
    const FrameId edit = Create(&TypedProc, 0, 9);
    // The pushed procedure sees a message before TypedProc does, so a character it swallows never
    // reaches the list.
    FramePushProc(edit, &StoreEditFilterProc, 0);
    Typed().clear();
    // Besides the brackets the text holds other marks, such as the ampersand, quotes and
    // backslash, and a letter outside ASCII, which must pass unchanged.
    for (wchar_t c : std::wstring(L"a<b>c &;/\\\"'=\u00e9")) {
        const FrameKeyMsg k{uint32_t(c), 0, 0};
        FrameMsgSend(edit, kFrameMsgChar, reinterpret_cast<intptr_t>(&k), 0);
    }
    EXPECT_EQ(Typed(), L"abc &;/\\\"'=\u00e9");
}

TEST_F(StoreSharedTest, PanelFrameAndMargins) {
    for (uint32_t flags : {0u, 1u}) {
        const FrameId panel = CreateAt(&PlainProc, FrameRect{200, 200, 400, 300}, 0, 10 + flags);
        FramePushProc(panel, &StorePanelFrameProc, flags);
        // Starts at zero, so the sum of 20 is what the procedure put in. The split between the
        // sides is not checked.
        FrameMargins m{0, 0, 0, 0};
        FrameMsgSend(panel, kFrameMsgNonclientMargins, 0, reinterpret_cast<intptr_t>(&m));
        EXPECT_EQ(m.left + m.bottom + m.right + m.top, 20.0f);
        Step(0.016f);
        const std::vector<UiModel> models = Models(panel, 0);
        ASSERT_FALSE(models.empty());
        const FrameRect client = FrameGetClientRect(panel);
        const FrameRect e = Extent(models);
        // The frame is drawn beyond the client area: 24 units wider and 42 higher, with either
        // flag.
        EXPECT_FLOAT_EQ(e.x2 - e.x1, client.x2 - client.x1 + 24);
        EXPECT_FLOAT_EQ(e.y2 - e.y1, client.y2 - client.y1 + 42);
        FrameDestroy(panel);
    }
}

TEST_F(StoreSharedTest, HoverHighlightWhileTheMouseIsOver) {
    const FrameId tile = CreateAt(&PlainProc, FrameRect{500, 200, 600, 260}, 0, 12);
    FramePushProc(tile, &StoreHoverFrameProc, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(tile, 5).empty());
    HoverOn(tile);
    Step(0.016f);
    const std::vector<UiModel> on = Models(tile, 5);
    ASSERT_FALSE(on.empty());
    const FrameRect e = Extent(on);
    // The tile is 100 by 60, so the highlight is 8 units larger in both directions.
    EXPECT_FLOAT_EQ(e.x2 - e.x1, 108.0f);
    EXPECT_FLOAT_EQ(e.y2 - e.y1, 68.0f);
    MoveTo(10, 10);
    Step(0.016f);
    EXPECT_TRUE(Models(tile, 5).empty());
}

TEST_F(StoreSharedTest, BadgeTextAndSize) {
    for (intptr_t argument : {intptr_t(1), intptr_t(0)}) {
        // The badge of the first turn is not destroyed, so the ids differ: 21 for argument 1 and
        // 20 for argument 0.
        const FrameId badge = Create(&StoreBadgeProc, 0, 20 + uint32_t(argument), argument);
        const FrameSize size = FrameCalcSize(badge, FrameSize{1024, 768});
        EXPECT_EQ(size.w, 128.0f);
        EXPECT_EQ(size.h, 128.0f);
        const FrameId text = Child(0, badge);
        ASSERT_NE(text, 0u);
        EXPECT_EQ(FrameGetStyle(text) & 0x24000, 0x24000u);
        Array<wchar_t> source, want;
        CtlTextGetSource(text, &source);
        TextBufferEncode(want, argument ? 80522 : 88096);
        // Compares the encoded source, not the shown text, so no texts have to be pumped first.
        EXPECT_EQ(std::wstring(source.Data()), std::wstring(want.Data()));
        FrameSetRect(badge, FramePoint{10, 10}, FrameSize{128, 128});
        Step(0.016f);
        EXPECT_EQ(Models(badge, 0).size(), 1u);
        const FrameRect t = FrameGetFrameRect(text), b = FrameGetFrameRect(badge);
        EXPECT_FLOAT_EQ(t.x1 - b.x1, 5.0f);
        EXPECT_FLOAT_EQ(b.y2 - t.y2, 5.0f);
    }
}

TEST_F(StoreSharedTest, FlyingImageLoopsToItsEndAndGoes) {
    const StoreFlyingImageRecord record{200541, 100, 100, 64, 64, 800, 600, 0, 16};
    const FrameId flying = Create(&StoreFlyingImageProc, 0, 30, reinterpret_cast<intptr_t>(&record));
    // Without mouse flags the image does not catch clicks meant for what lies beneath it.
    EXPECT_EQ(FrameGetMouseFlags(flying), 0u);
    Step(0.016f);
    EXPECT_EQ(Models(flying, 0).size(), 1u);
    FrameRect last = FrameGetFrameRect(flying);
    bool shrank = false;
    // At most 200 steps, 3.2 seconds, so a frame that never goes away fails the test instead of
    // hanging it.
    for (int k = 0; k < 200 && FrameIsValid(flying); ++k) {
        Step(0.016f);
        // The frame can destroy itself during the step, and its rectangle must not be read after
        // that; last keeps the final one seen.
        if (!FrameIsValid(flying)) break;
        const FrameRect r = FrameGetFrameRect(flying);
        shrank = shrank || (r.x2 - r.x1) < (last.x2 - last.x1);
        last = r;
    }
    EXPECT_TRUE(shrank);
    EXPECT_FALSE(FrameIsValid(flying)) << "faded out and destroyed";
    // The last rectangle seen is from the step before the frame went, hence the wide tolerance
    // around the target 800, 600.
    EXPECT_NEAR(last.x1, 800, 20);
    EXPECT_NEAR(last.y1, 600, 20);
}

} // namespace
