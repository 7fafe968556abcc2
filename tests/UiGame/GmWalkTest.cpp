// Walking: the keyboard's commands with double taps and the held-key rule, the turn ramp, the
// directions of combined axes, about-face, the analog stick, ground clicks and mouse steering,
// the camera switches that walking owns, and a player agent the server removed. The character
// service is the real one (its agent world a recording fake of the services' neighbour table);
// the clock, the camera, the map's ray and the keys are a small world of the test's own behind
// walking's links (Ui/Game/GmWalkTest.h). Requests are the records the service sends, and on a
// real game connection the bytes a loopback game server receives.
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/GmWalkTest.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "tests/Svc/SvcKit.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_walk_test {

namespace {

constexpr uint32_t kPlayer = 4;
constexpr uint32_t kAgent = 40;
constexpr uint32_t kOwnSide = 0x41424344;
constexpr float kDegrees = 180.0f / 3.14159265f;


// ---- The test's world ------------------------------------------------------------------------------

struct WalkWorld {
    uint32_t now = 1000;
    bool agentValid = true;
    Vector3 view{1.0f, 0.0f, -0.4f}; // the camera looks along +x, a little down
    Vector3 motion{0.0f, 0.0f, 0.0f};
    uint32_t cameraOnly = 0;
    uint32_t noteTurns = 0;
    uint32_t hitPlane = 0;
    bool rayHits = true;
    std::map<uint32_t, uint32_t> switches;
    std::vector<std::string> switchCalls;
    std::map<uint32_t, uint32_t> timers; // slot -> due ms
    std::set<uint32_t> keysDown;         // commands with a bound key held
    std::vector<std::pair<FrameId, uint32_t>> hotKeys;
    std::map<uint32_t, PathPos> mapPoints;
    std::vector<PathPos> markers; // walk-target markers shown
};
WalkWorld* s_world = nullptr;
WalkWorld& W() { return *s_world; }
SvcFakeNeighbours* s_fake = nullptr;

// The ray through a screen point falls straight down onto the ground at 1000 x the point.
const GmWalkLinks kLinks = {
    [] { return W().now; },
    [](AgentId id) -> uint32_t { return id == kAgent && W().agentValid ? 1 : 0; },
    [](AgentId id, PathPos* out) {
        const SvcPathPos p = s_fake->agents.at(id).pos;
        *out = PathPos{p.x, p.y, p.plane, 0};
    },
    [](AgentId, Vector3* out) { *out = W().motion; },
    [](Vector3* out) { *out = W().view; },
    [](uint32_t index, uint32_t value) {
        W().switches[index] = value;
        W().switchCalls.push_back(std::to_string(index) + "=" + std::to_string(value));
    },
    [] { return W().cameraOnly; },
    [] { ++W().noteTurns; },
    [](Vector3* out, uint32_t farFlag, float x, float y) { *out = Vector3{1000 * x, 1000 * y, farFlag ? 500.0f : -500.0f}; },
    [](const Vector3& origin, const Vector3&, Vector3* hit, uint32_t* plane) -> uint32_t {
        if (!W().rayHits) return 0;
        *hit = Vector3{origin.x, origin.y, 0.0f};
        *plane = W().hitPlane;
        return 1;
    },
    [](uint32_t kind, uint32_t index, PathPos* out) -> uint32_t {
        if (kind != 1 || !W().mapPoints.count(index)) return 0;
        *out = W().mapPoints[index];
        return 1;
    },
    [](uint32_t slot, float seconds) { W().timers[slot] = W().now + uint32_t(seconds * 1000 + 0.5f); },
    [](uint32_t slot) { W().timers.erase(slot); },
    [](uint32_t command) -> uint32_t { return W().keysDown.count(command) ? 1 : 0; },
    [](FrameId frame, uint32_t key, uint32_t flags) {
        EXPECT_EQ(flags, 4u);
        W().hotKeys.push_back({frame, key});
    },
    [](const PathPos& at) { W().markers.push_back(at); },
};

// The world, the character service's agent world and the player's own character (player 4,
// agent 40 at the origin, facing +x), walking set to the player with the test's links.
class WalkScene {
public:
    WalkScene() {
        s_world = &m_world;
        s_fake = &m_fake;
        m_fake.On<kSvcN_AgentGetTeamCode>([](uint32_t) -> uint32_t { return kOwnSide; });
        m_fake.On<kSvcN_AgentGetFacing>([](float* out, uint32_t) {
            out[0] = 1;
            out[1] = 0;
        });
        m_fake.On<kSvcN_AgentGetVelocity>([](float* out, uint32_t) {
            out[0] = 0;
            out[1] = 0;
        });
        m_fake.On<kSvcN_MapPathLength>([](const SvcPathPos* a, const SvcPathPos* b, float limit, uint32_t) {
            return std::min(std::hypot(a->x - b->x, a->y - b->y), limit + 1.0f);
        });
        m_fake.On<kSvcN_MapGetRect>([](float* r) {
            r[0] = r[1] = -5000;
            r[2] = r[3] = 5000;
        });
        m_fake.pathPoints = {SvcPathPos{4000, 0, 0, 0}};
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        CharCliCtx()->ownSideCode = kOwnSide;
        CharCliPlayerAt(kPlayer, "test")->agent = kAgent;
        MsCliCtx()->playerNumber = kPlayer;
        void* data = nullptr;
        SvcAgentNotifyProc proc = CharCliCreateAgent(kAgent, 0x30000000 + kPlayer, &data);
        m_fake.agents[kAgent] = {1, data, SvcPathPos{0, 0, 0, 0}};
        proc(0, kAgent, data, 0);
        proc(2, kAgent, data, 1); // control given
        GmWalkTestFresh();
        GmWalkTestSetLinks(&kLinks);
        GmWalkSetPlayer(kPlayer);
    }
    ~WalkScene() {
        GmWalkShutdown();
        GmWalkTestSetLinks(nullptr);
        GmWalkTestFresh();
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        s_world = nullptr;
        s_fake = nullptr;
    }
    WalkScene(const WalkScene&) = delete;
    WalkScene& operator=(const WalkScene&) = delete;

    // One frame of `ms`: the clock moves, due tap timers fire, walking steps.
    void Frame(uint32_t ms = 16) {
        m_world.now += ms;
        for (auto it = m_world.timers.begin(); it != m_world.timers.end();) {
            if (int32_t(m_world.now - it->second) >= 0) {
                const uint32_t slot = it->first;
                it = m_world.timers.erase(it);
                GmWalkTestTapTimer(slot);
            } else {
                ++it;
            }
        }
        GmWalkUpdate(float(ms) / 1000.0f);
    }
    uint32_t Down(uint32_t command) {
        uint32_t handled = 9;
        m_world.keysDown.insert(command);
        GmWalkCommandDown(command, &handled);
        return handled;
    }
    uint32_t Up(uint32_t command) {
        uint32_t handled = 9;
        m_world.keysDown.erase(command);
        GmWalkCommandUp(command, &handled);
        return handled;
    }
    // The character service's heading of the character, as an angle in degrees.
    static float HeadingDegrees() {
        float f[2] = {0, 0};
        CharCliGetDesiredFacing(f);
        return std::atan2(f[1], f[0]) * kDegrees;
    }
    void MoveAgent(float x, float y) { m_fake.agents[kAgent].pos = SvcPathPos{x, y, 0, 0}; }

    WalkWorld m_world;
    SvcFakeNeighbours m_fake;
};

// ---- Requests as records ----------------------------------------------------------------------------

std::vector<std::vector<uint32_t>>& Sent() { return SvcSentRecords(); }

// Movement requests 67: {code, x, y, plane, vector x, vector y, kind}.
struct Move {
    float vx, vy;
    uint32_t kind;
    float Degrees() const { return std::atan2(vy, vx) * kDegrees; }
};
std::vector<Move> Moves() {
    std::vector<Move> out;
    for (auto& r : Sent())
        if (r[0] == 67) out.push_back(Move{SvcFloat(r[4]), SvcFloat(r[5]), r[6]});
    return out;
}
size_t CountOf(uint32_t code) {
    size_t n = 0;
    for (auto& r : Sent()) n += r[0] == code;
    return n;
}

class GmWalkTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Sent().clear();
        SvcTestSetSendHook(&SvcRecordSend);
        m_scene = new WalkScene();
    }
    void TearDown() override {
        delete m_scene;
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    WalkScene& Scene() { return *m_scene; }
    WalkWorld& World() { return m_scene->m_world; }
    WalkScene* m_scene = nullptr;
};

TEST_F(GmWalkTest, TheMovementKeysAreRegisteredInTheirOrder) {
    GmWalkRegisterKeys(7);
    std::vector<uint32_t> keys;
    for (auto& [frame, key] : World().hotKeys) {
        EXPECT_EQ(frame, 7u);
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{145, 146, 162, 163, 172, 177, 173, 183}));
    uint32_t handled = 9;
    GmWalkCommandDown(130, &handled);
    EXPECT_EQ(handled, 0u) << "not a movement command";
    EXPECT_EQ(Scene().Up(183), 0u) << "autorun is not handled on release";
    EXPECT_EQ(Scene().Up(177), 0u);
}

TEST_F(GmWalkTest, ForwardTwiceWithinTheTapTimeTurnsAutorunOn) {
    struct Case {
        uint32_t gapMs;
        bool doubleTap;
        uint32_t autorun;
    } cases[] = {{100, true, 1}, {180, true, 1}, {260, true, 0}, {100, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gapMs << " ms, double tap " << c.doubleTap);
        GmWalkSetDoubleTap(c.doubleTap);
        EXPECT_EQ(Scene().Down(173), 1u);
        Scene().Frame(40);
        Scene().Up(173);
        Scene().Frame(c.gapMs - 40);
        Scene().Down(173);
        EXPECT_EQ(GmWalkGetState().held.autorun, c.autorun);
        Scene().Up(173);
        Scene().Frame();
        EXPECT_EQ(World().switches[4], c.autorun) << "autorun keeps the character moving";
        GmWalkAutorunOff();
        Scene().Frame();
        GmWalkSetDoubleTap(0);
        Scene().Frame(300);
    }
}

TEST_F(GmWalkTest, AutorunWalksAlongTheCameraUntilToggledOff) {
    World().view = Vector3{0.0f, 2.0f, -1.0f}; // the camera looks along +y
    Scene().Down(183);
    Scene().Up(183);
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_NEAR(Moves()[0].Degrees(), 90.0f, 0.1f) << "the heading became the camera's";
    EXPECT_NEAR(std::hypot(Moves()[0].vx, Moves()[0].vy), 768.0f, 768.0f / 128);
    EXPECT_EQ(Moves()[0].kind, 1u);
    EXPECT_EQ(World().switches[4], 1u);
    Scene().Down(183);
    Scene().Frame();
    EXPECT_EQ(CountOf(77), 1u) << "stopped where it stands";
    EXPECT_EQ(World().switches[4], 0u);
}

TEST_F(GmWalkTest, BackwardTwiceTurnsTheCharacterAround) {
    GmWalkSetDoubleTap(1);
    Scene().Down(172);
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves()[0].kind, 4u) << "walking backward";
    Scene().Up(172);
    Scene().Frame(100);
    Sent().clear();
    EXPECT_EQ(Scene().Down(172), 1u);
    EXPECT_EQ(GmWalkGetState().held.backward, 0u) << "the second tap only turns";
    EXPECT_EQ(GmWalkGetState().tapPending[2], 0u);
    EXPECT_EQ(World().timers.count(2), 0u);
    Scene().Up(172);
    Scene().Frame();
    // The character turns toward the camera: a short step back along the view.
    EXPECT_NEAR(std::fabs(WalkScene::HeadingDegrees()), 180.0f, 0.1f);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_NEAR(std::fabs(Moves()[0].Degrees()), 180.0f, 0.1f);
    EXPECT_NEAR(std::hypot(Moves()[0].vx, Moves()[0].vy), 2.0f, 0.02f);
    // The camera counts it as moving for half a second.
    EXPECT_EQ(World().switches[4], 1u);
    Scene().Frame(480);
    EXPECT_EQ(World().switches[4], 1u);
    Scene().Frame(30);
    EXPECT_EQ(World().switches[4], 0u);
}

TEST_F(GmWalkTest, CombinedAxesWalkAlongTheirDiagonals) {
    struct Case {
        uint32_t forwardKey, sideKey;
        float degrees;
        uint32_t kind;
    } cases[] = {
        {173, 146, -26.565f, 3},  // normalise(2 x heading + right)
        {173, 145, 26.565f, 2},   // and left
        {172, 146, -135.0f, 6},   // backward with a strafe: the 45-degree diagonal
        {172, 145, 135.0f, 5},
        {0, 146, -90.0f, 8},      // strafing alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forwardKey << " with " << c.sideKey);
        Sent().clear();
        if (c.forwardKey) Scene().Down(c.forwardKey);
        Scene().Down(c.sideKey);
        Scene().Frame();
        ASSERT_EQ(Moves().size(), 1u);
        EXPECT_NEAR(Moves()[0].Degrees(), c.degrees, 0.1f);
        EXPECT_EQ(Moves()[0].kind, c.kind);
        if (c.forwardKey) Scene().Up(c.forwardKey);
        Scene().Up(c.sideKey);
        Scene().Frame();
        EXPECT_EQ(World().switches[4], 0u);
    }
}

TEST_F(GmWalkTest, ATurnKeyHeldWhileMovingRampsUpToFullRate) {
    Scene().Down(173);
    Scene().Frame();
    EXPECT_EQ(World().noteTurns, 0u);
    Scene().Down(162); // turn left
    struct Case {
        float from, to, rate;
    } ramp[] = {{0.0f, 0.5f, 0.425f}, {0.5f, 0.75f, 0.565f}, {0.75f, 1.0f, 0.752f}, {1.0f, 1.5f, 1.0f}};
    // Frames of 125 ms: the ramp's steps fall on frame boundaries.
    float held = 0.0f;
    for (const Case& c : ramp) {
        for (; held < c.to; held += 0.125f) {
            const float before = WalkScene::HeadingDegrees();
            Scene().Frame(125);
            float turned = WalkScene::HeadingDegrees() - before;
            if (turned < -180.0f) turned += 360.0f;
            EXPECT_NEAR(turned / kDegrees, c.rate * 0.125f * 2.0943952f, 1e-4f) << "held " << held;
        }
    }
    EXPECT_EQ(World().noteTurns, 1u) << "the camera hears of the turn once";
    // The service follows each change of rate.
    EXPECT_FLOAT_EQ(GmWalkGetState().lastTurnRate, 1.0f);
    EXPECT_FLOAT_EQ(CharCliGetAgentBase(kAgent)->turnInput, 1.0f);
    // Released: the turn stops and the ramp starts again next time.
    Scene().Up(162);
    Scene().Frame(50);
    EXPECT_FLOAT_EQ(CharCliGetAgentBase(kAgent)->turnInput, 0.0f);
    EXPECT_EQ(GmWalkGetState().turnTime, 0.0f);
    // Turning in place is at full rate.
    Scene().Up(173);
    Scene().Frame();
    Scene().Down(163);
    const float before = WalkScene::HeadingDegrees();
    Scene().Frame(50);
    EXPECT_NEAR((before - WalkScene::HeadingDegrees()) / kDegrees, 0.05f * 2.0943952f, 1e-4f);
}

TEST_F(GmWalkTest, ReleasingOneStrafeKeyResumesTheOtherWhileItIsHeld) {
    Scene().Down(146);
    Scene().Down(145); // the later key wins
    EXPECT_EQ(GmWalkGetState().held.strafeRight, 0u);
    EXPECT_EQ(Scene().Up(145), 1u);
    EXPECT_EQ(GmWalkGetState().held.strafeRight, 1u) << "strafe right is still held";
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves().back().kind, 8u);
    EXPECT_NEAR(Moves().back().Degrees(), -90.0f, 0.1f);
    // Released while the other is up: nothing resumes.
    Scene().Down(145);
    World().keysDown.erase(146);
    Scene().Up(145);
    EXPECT_EQ(GmWalkGetState().held.strafeRight, 0u);
    EXPECT_EQ(GmWalkGetState().held.strafeLeft, 0u);
    // Forward and backward likewise.
    Scene().Down(173);
    Scene().Down(172);
    Scene().Up(172);
    EXPECT_EQ(GmWalkGetState().held.forward, 1u);
}

TEST_F(GmWalkTest, SteadyWalkingResendsOnlyWhenTheGoalComesNear) {
    Scene().Down(173);
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    // 300 inches a second: the goal 768 ahead comes within 256 after about 1.7 s.
    for (int i = 1; i <= 150; ++i) {
        Scene().MoveAgent(300.0f * 0.016f * float(i), 0.0f);
        Scene().Frame();
        if (Moves().size() > 1) {
            EXPECT_GT(i * 16, 1650) << "resent early";
            break;
        }
    }
    EXPECT_EQ(Moves().size(), 2u);
    // A drifting heading is re-aimed after half a second.
    Sent().clear();
    const float turn[2] = {std::cos(0.05f), std::sin(0.05f)};
    CharCliSetDesiredFacing(turn);
    Scene().Frame(100);
    EXPECT_EQ(Moves().size(), 0u);
    Scene().Frame(400);
    EXPECT_EQ(Moves().size(), 1u);
}

TEST_F(GmWalkTest, ResendingWaitsForTimeAndDrift) {
    struct Case {
        uint32_t ms;
        float drift;
        uint32_t resend;
    } cases[] = {{249, 2.0f, 0}, {250, 0.52f, 1}, {499, 0.51f, 0}, {499, 0.52f, 1}, {500, 0.018f, 1}, {900, 0.017f, 0}};
    for (const Case& c : cases) EXPECT_EQ(GmWalkShouldResend(c.ms, Vector2{c.drift, 0}), c.resend) << c.ms << " " << c.drift;
}

TEST_F(GmWalkTest, BothButtonsWalkForwardAndButtonTwoTurnsTurnKeysIntoStrafes) {
    GmWalkWorldPress();
    GmWalkButtons(kGmWalkPointerButton2, 1);
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves()[0].kind, 1u);
    Sent().clear();
    Scene().Down(163); // turn right strafes while button 2 is held
    Scene().Frame();
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves()[0].kind, 3u);
    EXPECT_EQ(World().noteTurns, 0u);
    // With camera-only rotation the key turns again.
    World().cameraOnly = 1;
    Sent().clear();
    Scene().Frame();
    EXPECT_EQ(World().noteTurns, 1u);
    EXPECT_EQ(Moves().back().kind, 1u);
}

TEST_F(GmWalkTest, AGroundClickWalksThereAndHoldingSteers) {
    World().hitPlane = 2;
    GmWalkClickGround(0.3f, 0.1f);
    ASSERT_EQ(CountOf(68), 1u);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{68, SvcBits(300.0f), SvcBits(100.0f), 2}));
    EXPECT_EQ(GmWalkGetState().modeFlags & kGmWalkModeAuto, 0u);
    ASSERT_EQ(World().markers.size(), 1u) << "the walk-target marker on the ground point";
    EXPECT_EQ(World().markers[0].x, 300.0f);
    EXPECT_EQ(World().markers[0].y, 100.0f);
    EXPECT_EQ(World().markers[0].plane, 2u);
    GmWalkClickGround(0.3f, 0.1f);
    EXPECT_EQ(CountOf(68), 1u) << "the same goal is not asked for again";
    EXPECT_EQ(World().markers.size(), 2u) << "every click shows the marker again";
    // Held on: after 750 ms the character steers toward the cursor, re-aimed every 100 ms.
    Scene().Frame(700);
    EXPECT_EQ(World().switches[6], 0u);
    Scene().Frame(60);
    EXPECT_EQ(World().switches[6], 1u);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_NEAR(Moves()[0].Degrees(), std::atan2(100.0f, 300.0f) * kDegrees, 0.1f);
    GmWalkPointerMoved(-0.3f, 0.1f);
    Scene().Frame(50);
    EXPECT_EQ(Moves().size(), 1u);
    Scene().Frame(50);
    ASSERT_EQ(Moves().size(), 2u);
    EXPECT_NEAR(Moves()[1].Degrees(), std::atan2(100.0f, -300.0f) * kDegrees, 0.1f);
    // Released: steering ends with a stop and the heading back to the camera's.
    GmWalkWorldRelease();
    EXPECT_EQ(World().switches[6], 0u);
    EXPECT_EQ(CountOf(77), 1u);
    EXPECT_NEAR(WalkScene::HeadingDegrees(), 0.0f, 0.1f);
    // A click without a hit walks nowhere.
    World().rayHits = false;
    GmWalkClickGround(0.5f, 0.5f);
    EXPECT_EQ(CountOf(68), 1u);
    EXPECT_EQ(World().markers.size(), 2u) << "nor shows a marker";
}

TEST_F(GmWalkTest, TheAnalogStickSteersAlongTheCameraAtMostEvery16Ms) {
    GmWalkSetAnalog(1.0f, 0.0f); // right of the camera's direction (+x): -y
    Scene().Frame(16);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_NEAR(Moves()[0].Degrees(), -90.0f, 0.1f);
    EXPECT_EQ(World().switches[3], 1u);
    Scene().Frame(8);
    EXPECT_EQ(Moves().size(), 1u);
    Scene().Frame(8);
    EXPECT_EQ(Moves().size(), 1u) << "the same goal from the same place";
    Scene().MoveAgent(0, -5);
    Scene().Frame(16);
    EXPECT_EQ(Moves().size(), 2u);
    GmWalkSetAnalog(0.0f, 0.0f);
    Scene().Frame(16);
    EXPECT_EQ(World().switches[3], 0u);
    EXPECT_EQ(CountOf(77), 1u);
    EXPECT_EQ(GmWalkGetState().analogActive, 0u);
}

TEST_F(GmWalkTest, AutomaticMovementSendsNothingOfItsOwn) {
    const PathPos goal{200, 50, 0, 0};
    GmWalkMoveToPoint(goal);
    EXPECT_EQ(CountOf(68), 1u);
    EXPECT_EQ(CharCliIsControllerMoving(), 1u);
    EXPECT_EQ(GmWalkGetState().modeFlags & kGmWalkModeAuto, uint32_t(kGmWalkModeAuto));
    for (int i = 0; i < 10; ++i) Scene().Frame();
    EXPECT_EQ(CountOf(67) + CountOf(77) + CountOf(70), 0u) << "the walk of its own goes on";
    GmWalkMoveToPoint(goal);
    EXPECT_EQ(CountOf(68), 1u);
    // A movement key takes over.
    EXPECT_EQ(Scene().Down(172), 1u);
    EXPECT_EQ(GmWalkGetState().modeFlags & kGmWalkModeAuto, 0u);
    Scene().Frame();
    EXPECT_EQ(CountOf(67), 1u);
}

TEST_F(GmWalkTest, ResetLowersTheSwitchesWalkingRaised) {
    Scene().Down(173);
    GmWalkSetAnalog(0.0f, 1.0f);
    Scene().Frame();
    GmWalkClickGround(0.1f, 0.1f);
    Scene().Frame(800);
    EXPECT_EQ(World().switches[3], 1u);
    EXPECT_EQ(World().switches[6], 1u);
    World().switchCalls.clear();
    GmWalkReset();
    EXPECT_EQ(World().switches[3], 0u);
    EXPECT_EQ(World().switches[6], 0u);
    EXPECT_EQ(World().switches[4], 0u);
    EXPECT_EQ(GmWalkGetState().held.forward, 0u);
    GmWalkReset();
    EXPECT_EQ(World().switchCalls.size(), 2u) << "only the raised ones, once";
}

TEST_F(GmWalkTest, APlayerAgentTheServerRemovedMovesNothing) {
    World().agentValid = false;
    HvLogLines log;
    Scene().Down(173);
    Scene().Frame();
    Scene().Frame();
    GmWalkSetAnalog(0.0f, 1.0f);
    Scene().Frame();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(World().switches[4], 0u);
    EXPECT_EQ(log.Count(L"GmWalk: player 4 has no valid agent"), 1u) << "logged once";
    // An unknown player: no agent at all.
    GmWalkSetPlayer(9);
    Scene().Frame();
    EXPECT_TRUE(Sent().empty());
    // Without a player a click does nothing.
    GmWalkShutdown();
    GmWalkClickGround(0.1f, 0.1f);
    const PathPos goal{10, 10, 0, 0};
    GmWalkMoveToPoint(goal);
    EXPECT_TRUE(Sent().empty());
    // The agent back: walking goes on.
    World().agentValid = true;
    GmWalkSetPlayer(kPlayer);
    Scene().Down(173);
    Scene().Frame();
    EXPECT_EQ(CountOf(67), 1u);
}

TEST_F(GmWalkTest, DeveloperWarps) {
    World().hitPlane = 1;
    GmWalkDevWarpToCursor(0.2f, -0.1f);
    World().mapPoints[3] = PathPos{-40, 60, 0, 0};
    GmWalkDevWarpToMapPoint(3);
    HvLogLines log;
    GmWalkDevWarpToMapPoint(4);
    EXPECT_EQ(log.Count(L"no warp point 4"), 1u);
    ASSERT_EQ(CountOf(78), 2u);
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{78, SvcBits(200.0f), SvcBits(-100.0f), 1}));
    EXPECT_EQ(Sent()[1], (std::vector<uint32_t>{78, SvcBits(-40.0f), SvcBits(60.0f), 0}));
}

HV_CHILD_CASE(WalkTapTimerSlotSeven) { GmWalkTestTapTimer(7); }

// The tap timer only ever runs for slots 1 and 2.
TEST(GmWalkMisuse, ATapSlotAboveSixStopsTheProgram) { HvExpectAsserts({{"WalkTapTimerSlotSeven", "GmWalk", 1}}); }

// ---- On a real game connection ---------------------------------------------------------------------

// The connection client bound to the event loop as the program binds it at start-up.
class GmWalkPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        ClientEventsBind();
        SvcPeerFixture::SetUp();
    }
};

// The requests in what a game server received: {code, payload bytes}.
std::vector<std::pair<uint16_t, std::string>> Split(const std::string& bytes) {
    const std::map<uint16_t, size_t> kSize = {{67, 24}, {68, 12}, {70, 8}, {77, 12}};
    std::vector<std::pair<uint16_t, std::string>> out;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const uint16_t code = uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8) & 0x7FFF;
        auto it = kSize.find(code);
        if (it == kSize.end() || at + 2 + it->second > bytes.size()) {
            ADD_FAILURE() << "unexpected request " << code;
            break;
        }
        out.push_back({code, bytes.substr(at + 2, it->second)});
        at += 2 + it->second;
    }
    return out;
}
float FloatAt(const std::string& payload, size_t offset) {
    float f;
    std::memcpy(&f, payload.data() + offset, 4);
    return f;
}

TEST_F(GmWalkPeerTest, HeldForwardSendsMovementAndAGroundClickOneWalkToPoint) {
    SvcTestSetSendHook(nullptr);
    // 70 (no turn yet), 67 (forward), 77 (stopped on release), 68 (the click).
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Expect, "", 10},
                                             {AuthPeerStep::Expect, "", 26},
                                             {AuthPeerStep::Expect, "", 14},
                                             {AuthPeerStep::Expect, "", 14}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    {
        WalkScene scene;
        scene.Down(173);
        for (int i = 1; i <= 30; ++i) {
            scene.MoveAgent(10.0f * float(i), 0.0f); // 30 frames, 300 inches: the goal stays far
            scene.Frame();
        }
        scene.Up(173);
        scene.Frame();
        GmWalkClickGround(0.5f, 0.25f);
        ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    }
    const auto requests = Split(m_game.Received());
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].first, 70);
    EXPECT_EQ(FloatAt(requests[0].second, 4), 1.0f) << "turning stopped, at full rate";
    EXPECT_EQ(requests[1].first, 67);
    EXPECT_EQ(FloatAt(requests[1].second, 0), 10.0f) << "from where the character stood";
    EXPECT_NEAR(FloatAt(requests[1].second, 12), 768.0f, 6.0f);
    EXPECT_NEAR(FloatAt(requests[1].second, 16), 0.0f, 1e-3f);
    EXPECT_EQ(requests[2].first, 77);
    EXPECT_EQ(FloatAt(requests[2].second, 0), 300.0f);
    EXPECT_EQ(requests[3].first, 68);
    EXPECT_EQ(FloatAt(requests[3].second, 0), 500.0f);
    EXPECT_EQ(FloatAt(requests[3].second, 4), 250.0f);
}

} // namespace

} // namespace uigame_gm_walk_test
