// The options window: its pages before and in the game, the remembered page, the
// customisation broadcast and the remembered position.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/Dialogs/DlgTest.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uioptions_dlg_options_test {

namespace {

// Opens the options window in its style variants, clicks through its tabs, and checks which pages
// are enabled, which page is remembered and where the window reappears. The dialog keeps its last
// page and page procedures outside any one window, so the fixture resets them around each test. A
// listener frame subscribed in SetUp collects the customisation broadcasts in g_customise, which
// tests compare as a sequence.
std::vector<intptr_t> g_customise;

// Records the wparam of each broadcast in order: 1 when the customisation page comes up, 0 when it
// is left.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgPlaceControlsShow) g_customise.push_back(wparam);
    return FrameDefaultProc(msg, wparam, lparam);
}

// Adds nothing to the default handling; a page needs a procedure to be enabled, and this one
// supplies it.
intptr_t TestPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return FrameDefaultProc(msg, wparam, lparam); }

class DlgOptionsTest : public OptionsHarness {
public:
    // The base class goes first because it loads the preferences and sets up the device that
    // UseWindow changes. The height of 768 matters later: the placement test computes its stored
    // edges from it.
    void SetUp() override {
        OptionsHarness::SetUp();
        DlgOptionsReset();
        UseWindow(1024, 768);
        for (uint32_t page : {0u, 3u, 4u}) DlgOptionsSetPageProc(page, &TestPageProc);
        g_customise.clear();
        const FrameId listener = Create(&ListenerProc, 0, 90);
        FrameSubscribe(listener, kUiMsgPlaceControlsShow);
    }
    void TearDown() override {
        for (uint32_t page : {0u, 3u, 4u}) DlgOptionsSetPageProc(page, nullptr);
        DlgOptionsReset();
        OptionsHarness::TearDown();
    }
    // In these tests style 0x20 is the window in the game, 0x1020 the one before the game, and
    // 0x2020 opens on the customisation page.
    FrameId Open(uint32_t style) {
        window = CreateAt(&DlgOptionsProc, FrameRect{100, 100, 700, 700}, style, 0, 0, L"Options");
        Step(0.016f);
        return window;
    }
    FrameId Pages() const { return FrameGetChild(window, kDlgOptionsChildPages); }
    uint32_t Current() const { return CtlGet73(Pages()); }
    // Plays a click in two steps, as Choose does for a list: switch the page control, then send
    // the notification carrying the page number.
    void ClickTab(uint32_t page) {
        CtlSend77(Pages(), page);
        FrameNotify(Pages(), 6, page, 0);
    }

    FrameId window = 0;
};

TEST_F(DlgOptionsTest, BeforeTheGameTheLastTwoPagesAreDisabled) {
    Open(0x20);
    // Page 3 is remembered while it is still enabled, so the next window, opened before the game,
    // finds a remembered page it cannot show.
    ClickTab(3);
    EXPECT_EQ(DlgOptionsGetLastPage(), 3u);
    FrameDestroy(window);
    Open(0x1020);
    EXPECT_FALSE(CtlQuery76(Pages(), 3));
    EXPECT_FALSE(CtlQuery76(Pages(), 4));
    EXPECT_TRUE(CtlQuery76(Pages(), 1));
    EXPECT_NE(Current(), 3u) << "a remembered page that is disabled is not shown";
    // Which page replaces it is left open; it only has to be an enabled one.
    EXPECT_TRUE(CtlQuery76(Pages(), intptr_t(Current())));
}

TEST_F(DlgOptionsTest, PagesWithoutContentAreDisabled) {
    DlgOptionsSetPageProc(0, nullptr);
    Open(0x20);
    EXPECT_FALSE(CtlQuery76(Pages(), 0));
    EXPECT_EQ(Current(), 1u) << "the first page that can be shown";
    // The graphics page is a row of a frame list in a scrolling view.
    const FrameId view = FrameId(CtlQuery74(Pages(), 1));
    ASSERT_TRUE(view);
    const FrameId list = CtlViewGetContent(view);
    ASSERT_TRUE(list);
    const FrameId graphics = FrameGetChild(list, 0);
    ASSERT_TRUE(graphics);
    // SetUp supplies procedures for pages 0, 3 and 4 only, so the graphics content of page 1 comes
    // from the window itself.
    EXPECT_TRUE(FrameHasProc(graphics, &DlgOptGrProc));
}

TEST_F(DlgOptionsTest, TheCustomisationPageIsAnnounced) {
    Open(0x20);
    ClickTab(4);
    ClickTab(2);
    EXPECT_EQ(g_customise, (std::vector<intptr_t>{1, 0}));
    // Reopened: the page shown last.
    FrameDestroy(window);
    Open(0x20);
    EXPECT_EQ(Current(), 2u);
    // Opened on the customisation page: announced, and not remembered.
    FrameDestroy(window);
    g_customise.clear();
    Open(0x2020);
    EXPECT_EQ(Current(), 4u);
    EXPECT_EQ(g_customise, (std::vector<intptr_t>{1}));
    ClickTab(1);
    // The click on page 1 is not remembered either: in a window opened with 0x2020 the last page
    // stays 2, from the earlier ClickTab(2).
    EXPECT_EQ(DlgOptionsGetLastPage(), 2u);
}

TEST_F(DlgOptionsTest, ThePositionIsKeptPerVariant) {
    struct Case {
        uint32_t style, placement;
    };
    // Each variant has its own placement preference, so moving the window before the game does not
    // move the one in the game.
    const Case cases[] = {{0x1020, 70}, {0x20, 69}};
    for (const Case& c : cases) {
        Open(c.style);
        FrameSetRect(window, FramePoint{150, 120}, FrameSize{500, 400});
        Step(0.016f);
        // Moving the frame from code is not a player's drag, so the end of the move is sent by
        // hand before the stored placement is read.
        FrameMsgSend(window, kFrameMsgMoveEnd, 0, 0);
        PrPlacement stored{};
        PrGetPlacement(c.placement, &stored);
        // Bit 0 is masked out, so 12 and 13 both pass.
        EXPECT_EQ(stored.flags & ~1u, 12u) << c.placement;
        EXPECT_FLOAT_EQ(stored.f[0], 150.0f);
        // Vertical edges are stored measured from the bottom of the 768-high window. The frame
        // spans 120 to 520 from the top, so 248 and 648 are stored.
        EXPECT_FLOAT_EQ(stored.f[1], 768.0f - 520.0f);
        EXPECT_FLOAT_EQ(stored.f[2], 650.0f);
        EXPECT_FLOAT_EQ(stored.f[3], 768.0f - 120.0f);
        FrameDestroy(window);
        // Reopened where it was.
        window = Create(&DlgOptionsProc, c.style, 0, 0, L"Options");
        Step(0.016f);
        // Create was given no rectangle, so these edges come from the stored placement, flipped
        // back: 768 - 648 = 120 for the top.
        const FrameRect r = FrameGetFrameRect(window);
        EXPECT_FLOAT_EQ(r.x1, 150.0f) << c.placement;
        EXPECT_FLOAT_EQ(r.y1, 120.0f) << c.placement;
        EXPECT_FLOAT_EQ(r.x2, 650.0f) << c.placement;
        EXPECT_FLOAT_EQ(r.y2, 520.0f) << c.placement;
        FrameDestroy(window);
    }
    // A placement some other window wrote (flags not 12 or 13) is not used.
    const PrPlacement other{0x14, {10, 10, 300, 300}};
    // Placement 69 is the one style 0x20 uses. With flags 0x14 it must be ignored, so the left
    // edge stays at the requested 100 instead of 10.
    PrSetPlacement(69, &other);
    window = CreateAt(&DlgOptionsProc, FrameRect{100, 100, 700, 700}, 0x20, 0, 0, L"Options");
    Step(0.016f);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(window).x1, 100.0f);
}

} // namespace

} // namespace uioptions_dlg_options_test
