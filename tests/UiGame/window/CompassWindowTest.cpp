// The compass in the in-game view on the whole stack (Direct3D 9 in a window,
// tests/support/UiGameWindow.h): the view makes it as its child 13, placed by the view's form in
// the top-right corner, where it draws over the world, and nowhere else.
#include "tests/support/UiGameWindow.h"

#include "Dn/Dn.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"

#include <gtest/gtest.h>

#include <cmath>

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

// A drawing shown through control 73 is a yellow ribbon over the face: a line through the player
// and far beyond the map's reach both ways is a diameter of the rim, its middle on the face's
// centre and its ends near the rim.
TEST_F(CompassWindowTest, AShownDrawingIsAYellowLineAcrossTheFace) {
    ASSERT_TRUE(ConnectGame()) << gamePeer.Error();
    Enter();
    if (HasFatalFailure()) return;
    const FrameId view = FrameGetChild(Game(), kUiGameView);
    ASSERT_NE(view, 0u);
    Advance(2.0f);
    const FrameId compass = FrameGetChild(view, kGmViewChildCompass);
    ASSERT_NE(compass, 0u);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Pixels(compass, &x1, &y1, &x2, &y2);
    const uint32_t side = x2 - x1;
    ASSERT_GT(side, 40u);
    const float cx = 0.5f * float(x1 + x2), cy = float(y1) + 0.5f * float(side);
    auto yellow = [](uint32_t c) {
        return UiGamePicture::Channel(c, 16) > 200 && UiGamePicture::Channel(c, 8) > 200 &&
               UiGamePicture::Channel(c, 0) < 120;
    };
    const UiGamePicture before = Shot(0.0f);
    EXPECT_EQ(before.Count(x1, y1, x2, y1 + side, yellow), 0u) << "yellow on the face before any drawing";

    struct Point {
        float x, y, z, w;
    };
    const Point line[3] = {{kStart.x - 30000.0f, kStart.y, 0.0f, 0.0f},
                           {kStart.x, kStart.y, 0.0f, 0.0f},
                           {kStart.x + 30000.0f, kStart.y, 0.0f, 0.0f}};
    FrameSend(compass, kCompassCtlShowDrawing, 3, reinterpret_cast<intptr_t>(line));
    const UiGamePicture shot = Shot(0.0f);
    uint32_t n = 0;
    float mx = 0.0f, my = 0.0f, reach = 0.0f;
    for (uint32_t y = y1; y < y1 + side; ++y)
        for (uint32_t x = x1; x < x2; ++x)
            if (yellow(shot.At(x, y))) {
                ++n;
                mx += float(x);
                my += float(y);
                reach = std::fmax(reach, std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy));
            }
    ASSERT_GE(n, side / 2) << "no drawing on the face";
    EXPECT_NEAR(mx / float(n), cx, 0.05f * float(side));
    EXPECT_NEAR(my / float(n), cy, 0.05f * float(side));
    // The ends lie on the rim (0.375 of the side), the ribbon's half width beyond at most.
    EXPECT_NEAR(reach, 0.375f * float(side), 0.04f * float(side));
    EXPECT_EQ(shot.Count(0, 0, x1, kHeight, yellow), before.Count(0, 0, x1, kHeight, yellow))
        << "the drawing reaches beyond the compass";
}

} // namespace
