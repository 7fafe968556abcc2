// The start menu bar on the whole drawing stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): a bar in the lower right quarter, drawn from a uiart-made bar
// picture list, opens its menu above itself over the uiart-made menu background.
#include "tests/support/UiGameWindow.h"

#include "Ui/Game/GmTest.h"
#include "Ui/Game/StartMenuBar.h"
#include "tests/support/UiArtStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_start_menu_bar_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr uint32_t kBar = 0x20A020u, kMenu = 0x3060C0u;

StartMenuState Outpost() { return StartMenuState{}; }

class StartMenuBarWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        StartMenuSetStateHook(&Outpost);
    }
    void TearDown() override {
        StartMenuSetStateHook(nullptr);
        for (HGrTexture t : textures) GrTextureClose(t);
        textures.clear();
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    std::map<uint32_t, UiArtColours> art;
    std::vector<HGrTexture> textures;
};

TEST_F(StartMenuBarWindowTest, ABarInTheLowerRightQuarterOpensItsMenuAboveIt) {
    UiArtStore("texture 143780 128 128 ARGB8888\n  cells 128 27 FF20A020 FF20A020 FF20A020 FF20A020\nend\n"
               "texture 143778 128 128 ARGB8888\n  fill FF3060C0\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    const FrameSize screen = FrameGetScreenSize();
    const struct FrameRect at{screen.w - 120, 20, screen.w - 36, 41};
    const FrameId bar = CreateAt(&StartMenuBarProc, at, 0x20, 110, 0, L"StartMenuBar");
    ASSERT_NE(bar, 0u);
    Advance(0.1f); // placed before it is pressed
    StartMenuToggle(bar);
    Advance(0.2f);
    const FrameId menu = FrameGetChild(bar, 0);
    ASSERT_NE(menu, 0u);
    uint32_t bx1 = 0, by1 = 0, bx2 = 0, by2 = 0, mx1 = 0, my1 = 0, mx2 = 0, my2 = 0;
    Pixels(bar, &bx1, &by1, &bx2, &by2);
    Pixels(menu, &mx1, &my1, &mx2, &my2);
    // Above the bar on the screen (pixel rows grow downward), overlapping it a little, and its
    // right edge on the bar's.
    EXPECT_LT(my1, by1);
    EXPECT_GT(my2, by1);
    EXPECT_LE(my2, by2);
    EXPECT_NEAR(double(mx2), double(bx2), 2.0);
    EXPECT_GT(mx2 - mx1, bx2 - bx1) << "the menu is wider than the bar";
    const UiGamePicture p = Cleared();
    // The menu's background fills its margin strip beside the lines; the bar's art shows below
    // the menu's overlap.
    EXPECT_EQ(p.At(mx1 + 1, (my1 + my2) / 2), kMenu) << std::hex << p.At(mx1 + 1, (my1 + my2) / 2);
    const auto green = [](uint32_t c) { return ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 8 && ((c >> 8) & 0xFF) > (c & 0xFF) + 8; };
    EXPECT_GT(p.Count(bx1, my2, bx2, by2, green), 0u) << "the bar's art below the menu";
    EXPECT_EQ(p.Count(mx1, my1, mx2, my2, [](uint32_t c) { return c == kBar; }), 0u) << "the menu covers the bar";
    // Nothing left of the menu and the bar.
    EXPECT_EQ(p.At(mx1 > 20 ? mx1 - 20 : 0, (my1 + my2) / 2), kClear & 0xFFFFFFu);
}

// The bar's art shows in its own colour over whatever lies beneath (a list that modulated the
// ground by the cells' colour drew the bar at a fraction of its brightness). The art is 128/21 of
// the bar's height wide, wider than the bar itself, and reaches 3/21 of its height above and
// below it; in the left half it starts at the bar's left edge.
TEST_F(StartMenuBarWindowTest, TheArtShowsInItsOwnColourOverItsWholeRectangle) {
    UiArtStore("texture 143780 128 128 ARGB8888\n  cells 128 27 FF20A020 FF20A020 FF20A020 FF20A020\nend\n"
               "texture 143778 128 128 ARGB8888\n  fill FF3060C0\nend\n",
               &art, &textures);
    if (HasFatalFailure()) return;
    const struct FrameRect at{20, 20, 272, 83}; // three times its own size: big enough in pixels
    const FrameId bar = CreateAt(&StartMenuBarProc, at, 0x20, 110, 0, L"StartMenuBar");
    ASSERT_NE(bar, 0u);
    Advance(0.1f);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(bar, &x1, &y1, &x2, &y2);
    ASSERT_GT(y2, y1 + 14);
    const Color32 ground = 0xFF8090A0u;
    GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &ground);
    const UiGamePicture p = Shot();
    const auto near = [](uint32_t a, uint32_t b) {
        for (uint32_t shift : {0u, 8u, 16u})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
        return true;
    };
    // The art's width in pixels: 128/21 of the bar's height in units (the screen may scale the
    // two axes apart), 384 units for a bar of 63.
    const uint32_t h = y2 - y1, artRight = x1 + (x2 - x1) * 384 / 252, over = h * 3 / 21, mid = (y1 + y2) / 2;
    ASSERT_LT(artRight + 4, p.width);
    EXPECT_PRED2(near, p.At((x1 + x2) / 2, mid), kBar) << std::hex << p.At((x1 + x2) / 2, mid);
    EXPECT_PRED2(near, p.At(x2 + (artRight - x2) / 2, mid), kBar) << "the art reaches past the bar";
    EXPECT_PRED2(near, p.At(x1 + 4, y1 - over + 1), kBar) << "the art reaches above the bar";
    EXPECT_PRED2(near, p.At(x1 + 4, y2 + over - 2), kBar) << "the art reaches below the bar";
    EXPECT_EQ(p.At(artRight + 3, mid), ground & 0xFFFFFFu) << "nothing right of the art";
    EXPECT_EQ(p.At(x1 + 4, y1 - over - 3), ground & 0xFFFFFFu) << "nothing above the art";
    // The bar's own rectangle shows the art but where its caption is written.
    EXPECT_GE(p.Count(x1, y1, x2, y2, [&](uint32_t c) { return near(c, kBar); }) * 5, (x2 - x1) * (y2 - y1) * 4);
}

} // namespace

} // namespace uigame_start_menu_bar_window_test
