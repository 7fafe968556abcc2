// The compass in the in-game view on the whole stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): the view makes it as its child 13, placed by the view's form in
// the top-right corner, where it draws over the world, and nowhere else.
#include "tests/support/UiGameWindow.h"

#include "Dn/Dn.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPlayer = 1;
constexpr AgentId kAgent = 40;
constexpr uint32_t kMission = 10;
constexpr Vector2 kStart{-800.0f, 0.0f};

class CompassWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0);
        BindClientUi();
        CreateGame();
    }
    void TearDown() override {
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }
    void Enter() {
        const UiLoadingArgs loading{kMission, 0, 0};
        Broadcast(kUiMsgLoadingScreen, &loading);
        EnterDemoMap(kPlayer, kMission, kStart.x, kStart.y);
        if (HasFatalFailure()) return;
        AnnouncePlayer(kPlayer, kAgent, kStart.x, kStart.y, Vector2{-1.0f, 0.0f});
    }
};

TEST_F(CompassWindowTest, TheViewPlacesItsCompassInTheTopRightCorner) {
    ASSERT_TRUE(ConnectGame()) << gamePeer.Error();
    Enter();
    if (HasFatalFailure()) return;
    const FrameId view = FrameGetChild(Game(), kUiGameView);
    ASSERT_NE(view, 0u);
    Advance(2.0f);
    const FrameId compass = FrameGetChild(view, kGmViewChildCompass);
    ASSERT_NE(compass, 0u);
    EXPECT_TRUE(FrameHasProc(compass, &CompassFrameProc));
    // 170 x 187 units 8 from the top and right edges, whatever the screen's size in units.
    const struct FrameRect r = FrameGetFrameRect(compass), screen = FrameGetFrameRect(root);
    EXPECT_NEAR(r.x2 - r.x1, 170.0f, 0.5f);
    EXPECT_NEAR(r.y2 - r.y1, 187.0f, 0.5f);
    EXPECT_NEAR(screen.x2 - r.x2, 8.0f, 0.5f);
    EXPECT_NEAR(screen.y2 - r.y2, 8.0f, 0.5f);
    // The picture with and without the compass: they differ over the compass's face and not
    // beyond its rectangle.
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(compass, &x1, &y1, &x2, &y2);
    ASSERT_LT(x1 + 40, x2);
    ASSERT_LT(y1 + 40, y2);
    const UiGamePicture with = Shot(0.0f);
    FrameShow(compass, 0);
    const UiGamePicture without = Shot(0.0f);
    FrameShow(compass, 1);
    auto differing = [&](uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb) {
        uint32_t n = 0;
        for (uint32_t y = ya; y < yb; ++y)
            for (uint32_t x = xa; x < xb; ++x) n += with.At(x, y) != without.At(x, y) ? 1 : 0;
        return n;
    };
    // The minimap's disc (radius 0.40625 of the side) covers about half of the upper square.
    const uint32_t face = (x2 - x1) * (x2 - x1);
    EXPECT_GE(differing(x1, y1, x2, y1 + (x2 - x1)), face * 2 / 5) << "the compass is not drawn where it is placed";
    EXPECT_EQ(differing(0, 0, x1, kHeight), 0u) << "the compass draws beyond its rectangle";
    EXPECT_EQ(differing(x1, y2, kWidth, kHeight), 0u) << "the compass draws below its rectangle";
}

} // namespace
