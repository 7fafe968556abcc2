// The in-game view on the whole stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// the services announce the demo map and the player's character, the "Game" frame shows the
// loading screen, loads the map and, once the character is ready, creates the view, which
// draws the world through the map, terrain, agent-view, model and sound modules (sound on the
// null device) from the game camera.
#include "tests/support/UiGameWindow.h"

#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmView.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPlayer = 1;
constexpr AgentId kAgent = 40;
constexpr uint32_t kMission = 10;

class GmViewWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        BindClientUi();
        CreateGame();
    }
    // The loading screen, the map entry at the map's centre, the player's character there.
    void Enter() {
        const UiLoadingArgs loading{0, kMission, 0};
        Broadcast(kUiMsgLoadingScreen, &loading);
        ASSERT_NE(FrameGetChild(Game(), kUiGameLoading), 0u) << "no loading screen";
        // The map's centre: the map is 8192 x 8192 around the origin.
        EnterDemoMap(kPlayer, kMission, 0.0f, 0.0f);
        if (HasFatalFailure()) return;
        AnnouncePlayer(kPlayer, kAgent, mapCentre.x, mapCentre.y);
    }
};

TEST_F(GmViewWindowTest, TheServicesRoadLoadsTheMapAndMakesTheViewOnceThePlayerIsReady) {
    Enter();
    if (HasFatalFailure()) return;
    EXPECT_EQ(CharCliGetControlledAgent(), kAgent);
    EXPECT_EQ(AgentViewGetType(kAgent), uint32_t(kAgentViewCharacter));
    EXPECT_NE(FrameGetChild(Game(), kUiGameView), 0u) << "no in-game view";
}

} // namespace
