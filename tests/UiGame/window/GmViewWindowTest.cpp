// The in-game view on the whole stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the services announce the demo map and the player's character as the server's messages do,
// the "Game" frame shows the loading screen, loads the map and, once the character is ready,
// creates the view, which draws the world through the map, terrain, agent-view, model and sound
// modules (sound on the null device) from the game camera; the loading screen fades. Holding
// the forward key steers the character along the camera's heading.
#include "tests/support/UiGameWindow.h"

#include "Const/ConstKey.h"
#include "Dn/Dn.h"
#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmWalk.h"

#include <gtest/gtest.h>


namespace {

constexpr uint32_t kPlayer = 1;
constexpr AgentId kAgent = 40;
constexpr uint32_t kMission = 10;
// On the ground west of the water line at the map's centre.
constexpr Vector2 kStart{-800.0f, 0.0f};
// The demo's haze colour, which the map clears to above the horizon.
constexpr uint32_t kHaze = 0x608080u;

// The water of the demo: blue well above red and green.
bool IsWater(uint32_t c) {
    const uint32_t r = UiGamePicture::Channel(c, 16), g = UiGamePicture::Channel(c, 8), b = UiGamePicture::Channel(c, 0);
    return b > r + 30 && b > g + 10;
}
// Neither the haze nor the water: the character or the ground.
bool IsSolid(uint32_t c) { return c != kHaze && !IsWater(c); }

class GmViewWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        BindClientUi();
        FrameKeyBindingsSet(kFrameKeyBindingCount, ConstKeyGetDefaults());
        CreateGame();
    }
    void TearDown() override {
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
    }
    // The loading screen, the map entry at the map's centre (the map lies around the origin),
    // the player's character there facing west, up the slope from the water line.
    void Enter() {
        const UiLoadingArgs loading{kMission, 0, 0}; // {map id, reuse the view, wait for files}
        Broadcast(kUiMsgLoadingScreen, &loading);
        ASSERT_NE(FrameGetChild(Game(), kUiGameLoading), 0u) << "no loading screen";
        EnterDemoMap(kPlayer, kMission, kStart.x, kStart.y);
        if (HasFatalFailure()) return;
        AnnouncePlayer(kPlayer, kAgent, kStart.x, kStart.y, Vector2{-1.0f, 0.0f});
    }
    // The physical key the default bindings give a command.
    static uint32_t KeyOfCommand(uint32_t command) {
        uint32_t cursor = 0, key = 0;
        EXPECT_EQ(FrameKeyFindBound(command, &cursor, &key), 1u) << command;
        return key;
    }
    // The character's pixels: the solid pixels of the picture's middle third.
    static bool CharacterAtCentre(const UiGamePicture& p, float* cx, float* cy) {
        const UiGamePicture middle = [&] {
            UiGamePicture m = p;
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x)
                    if (x < p.width / 3 || x >= 2 * p.width / 3 || y < p.height / 4 || y >= 3 * p.height / 4)
                        m.pixels[y * p.width + x] = kHaze;
            return m;
        }();
        uint32_t n = 0;
        return middle.Centre(&IsSolid, cx, cy, &n) && n > 50;
    }
};

TEST_F(GmViewWindowTest, TheLoadingScreenFadesTheViewShowsTheCharacterAndForwardSteersAlongTheCameraHeading) {
    Enter();
    if (HasFatalFailure()) return;
    EXPECT_EQ(CharCliGetControlledAgent(), kAgent);
    EXPECT_EQ(AgentViewGetType(kAgent), uint32_t(kAgentViewCharacter));
    ASSERT_NE(FrameGetChild(Game(), kUiGameView), 0u) << "no in-game view";
    // The loading screen was told to close when the view came: it fades over 1.5 s.
    Advance(1.0f);
    EXPECT_NE(FrameGetChild(Game(), kUiGameLoading), 0u) << "the loading screen went before its fade ended";
    Advance(1.0f);
    EXPECT_EQ(FrameGetChild(Game(), kUiGameLoading), 0u) << "the loading screen is still there after its fade";
    // The camera behind the character (east of it, toward the water), looking west at it.
    const GmViewState& view = GmViewStateGet();
    EXPECT_GT(view.eye.x, kStart.x + 100.0f);
    EXPECT_NEAR(view.eye.y, kStart.y, 1.0f);
    float cx = 0, cy = 0;
    ASSERT_TRUE(CharacterAtCentre(Shot(), &cx, &cy)) << "no character in the middle of the picture";
    EXPECT_NEAR(cx, kWidth / 2.0f, kWidth / 20.0f);
    EXPECT_NEAR(cy, kHeight / 2.0f, kHeight / 6.0f);
    // Forward held: walking steers toward a goal 768 inches ahead along the camera's heading.
    const uint32_t forward = KeyOfCommand(kGmWalkCmdForward);
    Key(forward);
    Advance(0.5f);
    const GmWalkState& walk = GmWalkGetState();
    EXPECT_EQ(walk.held.forward, 1u);
    EXPECT_NEAR(walk.lastGoal.x, kStart.x - kGmWalkGoalDistance, 5.0f);
    EXPECT_NEAR(walk.lastGoal.y, kStart.y, 5.0f);
    KeyUp(forward);
    Advance(0.1f);
    EXPECT_EQ(walk.held.forward, 0u);
    // The camera still looks at the character.
    ASSERT_TRUE(CharacterAtCentre(Shot(), &cx, &cy)) << "the character left the middle of the picture";
    EXPECT_NEAR(cx, kWidth / 2.0f, kWidth / 20.0f);
}

} // namespace
