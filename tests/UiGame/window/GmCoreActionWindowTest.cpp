// The core-action control on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): pressed, its menu opens beside it with one row per action of
// the target, each row's name drawn in the entry colour inside that row; the row under the
// pointer takes the hover colour, and a target with no actions shows one greyed row.
#include "tests/support/UiGameWindow.h"

#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Game/GmCoreActionTest.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tools/fnt/FntBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_core_action_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr AgentId kOwn = 10, kGadget = 20;
constexpr uint32_t kGadgetKind = 512;
// The control's square, left of the middle of the screen (UI rectangles are y-up).
constexpr struct FrameRect kAt{60, 160, 84, 184};

// The entry colours as the back buffer holds them (the text's edges blend with the clear
// colour: only pixels close to the colour count).
bool Near(uint32_t c, Color32 colour, uint32_t slack = 12) {
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int a = int(UiGamePicture::Channel(c, shift)), b = int(UiGamePicture::Channel(colour, shift));
        if (a - b > int(slack) || b - a > int(slack)) return false;
    }
    return true;
}
bool Normal(uint32_t c) { return Near(c, kUiDropMenuEntryNormal); }
bool Hover(uint32_t c) { return Near(c, kUiDropMenuEntryHover); }
bool Disabled(uint32_t c) { return Near(c, kUiDropMenuEntryDisabled); }

// A gadget the player stands apart from: use, go to, signal.
GmCoreActionLinks GadgetLinks() {
    GmCoreActionLinks l = GmCoreActionBoundLinks();
    l.IsValid = [](AgentId a) -> uint32_t { return a == kOwn || a == kGadget ? 1 : 0; };
    l.GetType = [](AgentId a) -> uint32_t { return a == kGadget ? kGadgetKind : 219; };
    l.GetStatusFlags = [](AgentId) -> uint32_t { return 0; };
    l.GetAllegiance = [](AgentId) -> uint32_t { return 1; };
    l.IsCharacterKnown = [](AgentId a) -> uint32_t { return a == kOwn ? 1 : 0; };
    l.GetControlledAgent = []() -> uint32_t { return kOwn; };
    l.GetCarriedBundle = [](uint32_t) -> uint32_t { return 0; };
    l.IsObserving = []() -> uint32_t { return 0; };
    l.Key148Held = []() -> uint32_t { return 0; };
    return l;
}

class GmCoreActionWindowTest : public UiGameWindowFixture {
protected:
    std::string StringSource() const override {
        return "language 0\n38887 Attack\n38888 Signal\n38889 No actions\n38890 Follow\n38891 Go to\n"
               "38892 Talk\n38893 Pick up\n38894 Trade\n38895 Use\n";
    }
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        m_links = GadgetLinks();
        GmCoreActionTestSetLinks(&m_links);
        UseBlockFont();
    }
    // The texts in a font of solid blocks (made by the fnt tool's encoder), one per printable
    // character, so that a name's pixels carry its colour whole, not blended at glyph edges.
    void UseBlockFont() {
        FntToolFont font;
        font.first = 0x21;
        for (uint32_t c = 0x21; c < 0x7F; ++c) {
            FntToolGlyph g;
            g.rows.assign(10, std::string(4, 'F'));
            g.top = 1;
            font.glyphs.push_back(g);
        }
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(FntToolEncode(font, &bytes, &error)) << error;
        m_fontPath = m_dir.Path(L"menu.fnt");
        ASSERT_TRUE(HvWriteFile(m_fontPath, std::string(bytes.begin(), bytes.end())));
        const wchar_t* names[1] = {m_fontPath.c_str()};
        const uint32_t ranges[1][2] = {{0x21, 0x7E}};
        const uint32_t size[2] = {12, 12};
        FrameFontDefine(0, 0, 0, 0, size, 1, names, ranges);
        FrameFontSetLanguage(0);
    }
    void TearDown() override {
        GmCoreActionTestSetLinks(nullptr);
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    // Presses the control's menu button and waits for the rows' names.
    FrameId Open(FrameId control) {
        const FrameId menu = FrameGetChild(control, 0);
        FrameId button = 0;
        FrameSend(menu, 73, 0, reinterpret_cast<intptr_t>(&button));
        EXPECT_NE(button, 0u);
        if (!button) return 0;
        ClickOn(button);
        PumpTexts();
        Step(0.016f);
        return FrameGetChild(menu, 1);
    }
    static std::vector<FrameId> Rows(FrameId list) {
        std::vector<FrameId> rows;
        for (FrameId r = list ? FrameGetFirstChild(list) : 0; r; r = FrameGetNextChild(r)) rows.push_back(r);
        return rows;
    }
    struct Box {
        uint32_t x1, y1, x2, y2;
    };
    Box PixelsOf(FrameId f) {
        Box b{};
        Pixels(f, &b.x1, &b.y1, &b.x2, &b.y2);
        return b;
    }

    GmCoreActionLinks m_links{};
    HvTempDir m_dir;
    std::wstring m_fontPath;
};

TEST_F(GmCoreActionWindowTest, TheOpenMenuDrawsEachActionInItsRowAndTheHoveredRowInTheHoverColour) {
    const FrameId control = CreateAt(&GmCoreActionControlProc, kAt, 0, 0);
    ASSERT_NE(control, 0u);
    FrameSend(control, kGmCoreActionSetAgent, intptr_t(kGadget), 0);
    Step(0.016f);
    const UiGamePicture closed = Cleared();
    EXPECT_EQ(closed.Count(0, 0, kWidth, kHeight, &Normal), 0u) << "entry text before the menu opened";

    const FrameId list = Open(control);
    ASSERT_NE(list, 0u) << "the menu did not open";
    const std::vector<FrameId> rows = Rows(list);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(FrameGetUserData(rows[0]), 24 + kCoreActionUse);
    EXPECT_EQ(FrameGetUserData(rows[1]), 24 + kCoreActionGoTo);
    EXPECT_EQ(FrameGetUserData(rows[2]), intptr_t(kCoreActionMenuSignal));
    // Park the pointer away from the menu: no row is hovered.
    MoveTo(4.0f, 4.0f);
    Step(0.016f);
    const UiGamePicture open = Cleared();
    // The list stands on the screen, away from the control's own square.
    const Box whole = PixelsOf(list), own = PixelsOf(control);
    ASSERT_LT(whole.x1 + 10, whole.x2);
    ASSERT_LT(whole.y1 + 10, whole.y2);
    ASSERT_LE(whole.x2, kWidth);
    ASSERT_LE(whole.y2, kHeight);
    // Each row, stacked top to bottom, holds its name in the entry colour; nothing of that
    // colour lies outside the rows.
    uint32_t inRows = 0, lastTop = 0, inked[3] = {};
    for (size_t i = 0; i < rows.size(); ++i) {
        const Box r = PixelsOf(rows[i]);
        EXPECT_GE(r.y1, lastTop) << "row " << i << " is not below the one before";
        lastTop = r.y1;
        inked[i] = open.Count(r.x1, r.y1, r.x2, r.y2, &Normal);
        EXPECT_GE(inked[i], 8u) << "row " << i << ": no name drawn in the entry colour";
        EXPECT_EQ(open.Count(r.x1, r.y1, r.x2, r.y2, &Hover), 0u) << "row " << i << " drawn hovered";
        inRows += inked[i];
    }
    EXPECT_EQ(open.Count(0, 0, kWidth, kHeight, &Normal), inRows) << "entry text outside the rows";
    // Each row its own name: "Signal" has twice the blocks of "Use".
    EXPECT_NEAR(double(inked[2]) / double(inked[0] ? inked[0] : 1), 2.0, 0.4) << inked[0] << " " << inked[2];
    EXPECT_EQ(open.Count(own.x1, own.y1, own.x2, own.y2, &Normal), 0u) << "entry text over the control";
    // The pointer on the middle row: its name turns to the hover colour, the others keep theirs.
    HoverOn(rows[1]);
    Step(0.016f);
    const UiGamePicture hovered = Cleared();
    const Box middle = PixelsOf(rows[1]);
    EXPECT_GE(hovered.Count(middle.x1, middle.y1, middle.x2, middle.y2, &Hover), 8u) << "the hovered row's colour";
    EXPECT_EQ(hovered.Count(middle.x1, middle.y1, middle.x2, middle.y2, &Normal), 0u);
    for (size_t i : {size_t(0), size_t(2)}) {
        const Box r = PixelsOf(rows[i]);
        EXPECT_GE(hovered.Count(r.x1, r.y1, r.x2, r.y2, &Normal), 8u) << "row " << i;
        EXPECT_EQ(hovered.Count(r.x1, r.y1, r.x2, r.y2, &Hover), 0u) << "row " << i;
    }
}

// A target that is gone: the menu shows its one greyed row, in the disabled colour, and no
// entry in the enabled colour.
TEST_F(GmCoreActionWindowTest, AGoneTargetOpensAMenuWithOneGreyedRow) {
    const FrameId control = CreateAt(&GmCoreActionControlProc, kAt, 0, 0);
    ASSERT_NE(control, 0u);
    constexpr AgentId kGone = 77;
    FrameSend(control, kGmCoreActionSetAgent, intptr_t(kGone), 0);
    Step(0.016f);
    const FrameId list = Open(control);
    ASSERT_NE(list, 0u) << "the menu did not open";
    const std::vector<FrameId> rows = Rows(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FrameIsEnabled(rows[0]), 0u);
    MoveTo(4.0f, 4.0f);
    Step(0.016f);
    const UiGamePicture p = Cleared();
    const Box r = PixelsOf(rows[0]);
    EXPECT_GE(p.Count(r.x1, r.y1, r.x2, r.y2, &Disabled), 8u) << "the greyed row's name";
    EXPECT_EQ(p.Count(0, 0, kWidth, kHeight, &Normal), 0u) << "an enabled entry drawn";
}

} // namespace

} // namespace uigame_gm_core_action_window_test
