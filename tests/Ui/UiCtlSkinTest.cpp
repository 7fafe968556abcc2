// The control skins on their engine controls: the edit box (field by focus and read-only,
// input-mode cell only while focused, margins, child procedures), the drop-down list (field by
// open and enabled state), the page control's metrics, the list's and view's answers, the
// scroll bar, the panel and the hint box.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

// Both test controls that need text take it from entry 6510, so the number in StringSource and the
// one in Literal must stay the same.
class UiCtlSkinTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n6510 %str1%\n"; }
    // Encodes plain text as a reference to entry 6510, whose whole body is its parameter, so it
    // decodes to the text itself. Decoding is not immediate; a test that shows such text pumps the
    // text system before it draws.
    static std::wstring Literal(const std::wstring& text) { return TextEncodeParams(6510, 7u, text.c_str(), 0u); }
};

// Takes one edit box through three states in an order that matters: unfocused, focused, then
// read-only with the focus still on it. Only that last step can show that read-only outranks the
// focus.
TEST_F(UiCtlSkinTest, EditBoxFieldFollowsFocusAndReadOnly) {
    FrameId e = CreateAt(&UiEditHostProc, FrameRect{100, 100, 300, 124}, 0, 1);
    Draw();
    EXPECT_EQ(ModelsOf(e, kUiEditField).size(), 1u);
    const FrameMargins m = FrameGetMargins(e);
    EXPECT_EQ(m.left, 6.0f);
    EXPECT_EQ(m.bottom, 3.0f);
    FrameSetFocus(e);
    Draw();
    EXPECT_EQ(ModelsOf(e, kUiEditFieldFocused).size(), 1u);
    EXPECT_TRUE(ModelsOf(e, kUiEditField).empty());
    // Read-only (its message 70 answers non-zero): the unfocused field even with the focus.
    CtlSend75(e, 1);
    // Guards the premise of the next checks: if message 70 did not report read-only, the field
    // they see would prove nothing about it.
    ASSERT_NE(CtlGet70(e), 0u);
    // Asks for the redraw explicitly, so the check does not depend on whether message 75 repaints
    // the box by itself.
    FrameInvalidate(e);
    Draw();
    EXPECT_EQ(ModelsOf(e, kUiEditField).size(), 1u);
    EXPECT_TRUE(ModelsOf(e, kUiEditFieldFocused).empty());
    // The edit's queries: the Caps Lock hint and the input-method windows' procedures.
    CtlEditWarningDef def{0, nullptr};
    // The record goes in by pointer with its members zero, so the non-zero values found afterwards
    // were written by the skin's answer.
    FrameSend(e, 80, 0, reinterpret_cast<intptr_t>(&def));
    EXPECT_NE(def.argument, 0);
    EXPECT_EQ(def.proc, &UiCtlTipProc);
    CtlEditChildProcs procs{nullptr, nullptr, nullptr};
    FrameSend(e, 81, 0, reinterpret_cast<intptr_t>(&procs));
    EXPECT_EQ(procs.candidates, &UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, &UiImeReadingSkinProc);
    EXPECT_EQ(procs.scrollBar, &UiScrollSkinProc);
}

// First checks the pure mapping from kind and mode to a cell, where -1 means no cell, then checks
// on a real edit box that the cell is drawn with the focus and missing without it.
TEST_F(UiCtlSkinTest, InputModeCellOnlyWhileFocused) {
    struct Case {
        uint32_t kind, mode;
        int32_t cell;
    } cases[] = {
        {0, 1, -1}, {5, 1, -1}, {1, 0, 0}, {1, 1, 1}, {4, 7, 4},
        {2, 0x20001, 6}, {3, 0x10001, 16}, {2, 0x140000, -1}, // past the 24 cells
        {1, 0x10000, -1},                                    // a kind without mode pages: logged, nothing drawn
    };
    for (const Case& c : cases) EXPECT_EQ(UiCtlEditBoxModeCell(c.kind, c.mode), c.cell) << c.kind << " " << c.mode;

    FrameId e = CreateAt(&UiEditHostProc, FrameRect{100, 100, 300, 124}, 0, 1);
    Draw();
    // Counts the drawn models that use the mode list's texture: 1 when a cell shows, 0 when none
    // does.
    auto modeCells = [&] { return ModelsOf(e, kUiEditModeList).size(); };
    // The same three words are dispatched before and after focusing, so the differing result can
    // only come from the focus.
    uint32_t words[3] = {0, 1, 1};
    Dispatch(kEvtImeState, words, sizeof words);
    Draw();
    EXPECT_EQ(modeCells(), 0u) << "not focused";
    FrameSetFocus(e);
    Dispatch(kEvtImeState, words, sizeof words);
    FrameInvalidate(e);
    Draw();
    EXPECT_EQ(modeCells(), 1u);
    // No new state is dispatched here: the cell has to disappear because of the lost focus alone.
    FrameSetFocus(0);
    FrameInvalidate(e);
    Draw();
    EXPECT_EQ(modeCells(), 0u);
}

// Walks the field's texture through closed, disabled, and open. The list is enabled again before
// the click, because the open state has to be reached by ordinary mouse input.
TEST_F(UiCtlSkinTest, DropListFieldByOpenAndEnabledState) {
    FrameId d = CreateAt(&UiDropListSkinProc, FrameRect{100, 500, 300, 524}, 0, 1);
    CtlDropListAddItem(d, Literal(L"One").c_str(), 1);
    CtlDropListAddItem(d, Literal(L"Two").c_str(), 2);
    PumpTexts();
    Draw();
    EXPECT_EQ(ModelsOf(d, 134713).size(), 1u);
    const FrameMargins m = FrameGetMargins(d);
    EXPECT_EQ(m.left, 14.0f);
    EXPECT_EQ(m.right, 36.0f);
    FrameEnable(d, 0);
    Draw();
    EXPECT_EQ(ModelsOf(d, 300838).size(), 1u);
    FrameEnable(d, 1);
    ClickOn(d);
    Draw();
    // Stops the test if the click did not open the list, since the texture expected next belongs
    // to the open state.
    ASSERT_NE(CtlDropListIsOpen(d), 0u);
    EXPECT_EQ(ModelsOf(d, 134715).size(), 1u);
    // Disabled while open: still the open-list texture.
    FrameEnable(d, 0);
    Draw();
    // Whether disabling closes the list is left open here; the texture is checked only when the
    // list is still open.
    if (CtlDropListIsOpen(d)) {
        EXPECT_EQ(ModelsOf(d, 134715).size(), 1u);
    }
    // The popup's skin and offsets.
    CtlDropListPopupStyle style{};
    // Message 75 fills the caller's record with the popup's skin and its offsets, which come in
    // opposite pairs: 4 and -4, 5 and -5.
    FrameSend(d, 75, 0, reinterpret_cast<intptr_t>(&style));
    EXPECT_EQ(style.proc, &UiListBoxSkinProc);
    EXPECT_EQ(style.x1, 4.0f);
    EXPECT_EQ(style.x2, -4.0f);
    EXPECT_EQ(style.first, 5.0f);
    EXPECT_EQ(style.second, -5.0f);
}

// Sends each skin its metrics query and compares the filled record. The scroll bar is also drawn,
// to check its art.
TEST_F(UiCtlSkinTest, MetricsAnswers) {
    FrameId page = CreateAt(&UiPageSkinProc, FrameRect{100, 100, 400, 300}, 0, 1);
    CtlPageMetrics m{};
    // With a first argument of 1 the record stays zero. This has to run before the query with 0,
    // because both use the same record and the second one fills it.
    FrameSend(page, 78, 1, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.pageProc, nullptr);
    EXPECT_EQ(m.tabProc, nullptr);
    EXPECT_EQ(m.firstX + m.tabGap + m.pageGap + m.tabHeight + m.minTabWidth, 0.0f);
    FrameSend(page, 78, 0, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.pageProc, &UiPageFrameSkinProc);
    EXPECT_EQ(m.tabProc, &UiPageTabSkinProc);
    EXPECT_EQ(m.firstX, 8.0f);
    EXPECT_EQ(m.pageGap, -2.0f);
    EXPECT_EQ(m.tabHeight, 26.0f);

    const float shares[1] = {1.0f};
    // The list receives its layout as the creation parameter: one column with a share of 1.0.
    const CtlListCreate create{1, shares, nullptr};
    FrameId list = CreateAt(&UiListSkinProc, FrameRect{500, 100, 700, 300}, 0, 2, reinterpret_cast<intptr_t>(&create));
    CtlListMetrics lm{};
    FrameSend(list, 78, 0, reinterpret_cast<intptr_t>(&lm));
    EXPECT_EQ(lm.scrollBarProc, &UiScrollSkinProc);
    EXPECT_EQ(lm.x1, 4.0f);
    EXPECT_EQ(lm.y1, 2.0f);
    EXPECT_EQ(lm.rowGap, 2.0f);

    FrameId bar = CreateAt(&UiScrollSkinProc, FrameRect{750, 100, 766, 300}, 0, 3);
    CtlScrollMetrics sm{};
    FrameSend(bar, 70, 0, reinterpret_cast<intptr_t>(&sm));
    EXPECT_EQ(sm.thickness, 16.0f);
    EXPECT_EQ(sm.arrowLength, 16.0f);
    // The range 0 to 99 and the value of message 77 are set before the bar's only draw, so thumb,
    // track and arrows are all checked in one state.
    const CtlScrollRange range{0, 99};
    CtlSend79(bar, reinterpret_cast<intptr_t>(&range));
    CtlSend77(bar, 10);
    Draw();
    EXPECT_EQ(ModelsOf(bar, 134727).size(), 1u) << "thumb";
    EXPECT_FALSE(ModelsOf(bar, 134725).empty()) << "track";
    EXPECT_EQ(ModelsOf(bar, 134723).size(), 2u) << "arrows";
}

// Pushes the panel skin onto a plain frame once for each background flag, then checks the hint box
// with both of its flags at once.
TEST_F(UiCtlSkinTest, PanelAndHintBackgroundsByEntryFlags) {
    // The frame variant is the exception among the rows: it has no margins and draws on layer 9,
    // while the others draw on layer 0.
    struct Case {
        uint32_t flags, texture;
        FrameMargins margins;
        uint32_t layer;
    } cases[] = {
        {0, 134698, {6, 4, 6, 4}, 0},
        {kUiPanelLight, 134696, {6, 4, 6, 4}, 0},
        {kUiPanelDark, 134697, {6, 4, 6, 4}, 0},
        {kUiPanelPlain, 191395, {6, 4, 6, 4}, 0},
        {kUiPanelPlate, 156340, {4, 9, 4, 10}, 0},
        {kUiPanelFrame, 144524, {0, 0, 0, 0}, 9},
    };
    for (const Case& c : cases) {
        FrameId f = CreateAt(&FrameDefaultProc, FrameRect{100, 100, 300, 300}, 0, 1);
        // The translucent flag is added to every case, so each background is expected in white
        // with alpha 0x80, whatever its texture.
        FramePushProc(f, &UiPanelSkinProc, c.flags | kUiPanelTranslucent);
        Draw();
        const auto art = ModelsOf(f, c.texture);
        ASSERT_EQ(art.size(), 1u) << c.flags;
        EXPECT_EQ(art[0].layer, c.layer);
        EXPECT_EQ(art[0].model.color, 0x80FFFFFFu);
        const FrameMargins m = FrameGetMargins(f);
        EXPECT_EQ(m.left, c.margins.left) << c.flags;
        EXPECT_EQ(m.top, c.margins.top) << c.flags;
        // The next case creates its frame with the same id and rectangle, so this one has to go
        // first.
        FrameDestroy(f);
    }
    FrameId hint = CreateAt(&FrameDefaultProc, FrameRect{400, 100, 600, 200}, 0, 2);
    // Two flags together give two separate models, one for each texture checked below.
    FramePushProc(hint, &UiCtlHintProc, kUiHintClose | kUiHintVariantB);
    Draw();
    EXPECT_EQ(ModelsOf(hint, 344369).size(), 1u);
    EXPECT_EQ(ModelsOf(hint, 151820).size(), 1u);
    EXPECT_EQ(FrameGetMargins(hint).top, 26.0f);
    const FrameRect r = FrameGetFrameRect(hint);
    // y grows upwards, so y2 is the top edge: the point lies 10 in from the right and 18 below the
    // top, inside the top margin of 26.
    EXPECT_EQ(FrameHitTest(hint, FramePoint{r.x2 - 10, r.y2 - 18}), uint32_t{kFrameHitClose});
}

// Asks the view for its scroll bar's skin and the dialog for the skins of its button and text. The
// dialog names the view skin for its text, so that text gets the same scroll bar.
TEST_F(UiCtlSkinTest, MessageDialogAndViewNameTheirSkins) {
    FrameId v = CreateAt(&UiViewSkinProc, FrameRect{100, 100, 300, 300}, 0, 1);
    FrameProc proc = nullptr;
    FrameSend(v, kCtlViewMsgSkinQuery, 0, reinterpret_cast<intptr_t>(&proc));
    EXPECT_EQ(proc, &UiScrollSkinProc);
    FrameId d = CreateAt(&UiDlgMsgSkinProc, FrameRect{400, 100, 700, 300}, 0, 2);
    DlgMsgSkinReply reply{nullptr, nullptr};
    FrameSend(d, 70, 0, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(reply.button, &UiCtlBtnProc);
    EXPECT_EQ(reply.text, &UiViewSkinProc);
}

} // namespace
