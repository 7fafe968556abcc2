// The game camera: the rig's arithmetic, clearance over a slope and the line clamp at a wall,
// the push-out, the director's switches, effects, fade and view guard, and the modes. The map,
// the agents and the services are a small world of the test's own behind the camera's links
// (Ui/Game/GmCamTest.h); the clock is the elapsed time the tests pass in.
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"

#include "Base/rtl/Prop.h"
#include "Engine/Map/PathPos.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- The test's world -----------------------------------------------------------------------------

struct FakeAgent {
    // Heights are negative upward throughout these tests, so a point at z = -100 is 100 above the
    // flat ground at 0.
    Vector3 pos{0.0f, 0.0f, 0.0f};
    Vector2 dir{1.0f, 0.0f};
    float height = 100.0f;
    uint32_t status = 0;
    uint32_t team = 1;
    uint32_t mask = 136; // filter bits it matches
};

struct World {
    // Ground: flat at z = 0 for x < 0, rising by `slope` per inch (z = -slope x) for x >= 0.
    float slope = 0.0f;
    // The wall is the whole plane x = wallX, without limits in y or z, and the line query sees it
    // only while this is set.
    bool wall = false;
    float wallX = -1200.0f;
    // When cleared, the height grid query reports no columns or rows and returns 0, which stands
    // for a map without a grid. The altitude and profile links still answer from Ground.
    bool terrain = true;
    std::map<AgentId, FakeAgent> agents;
    AgentId player = 1;
    Vector2 heading{1.0f, 0.0f};
    std::map<uint32_t, Vector2> markers;
    Vector3 cineEye{0.0f, 0.0f, 0.0f}, cineLook{0.0f, 0.0f, 0.0f};
    uint32_t cineFlags = 0;
    uint32_t mapId = 10;
    // The links append what the camera asks of the services here, in call order, so tests can
    // check both the last call and the absence of calls.
    std::vector<std::string> calls;
    std::vector<std::wstring> lines;
};
// The links are plain functions without captures, so they reach the running test's world through
// this pointer. It is set only between SetUp and TearDown, and W() does not check it.
World* s_world = nullptr;
World& W() { return *s_world; }

// The map is 6144 on a side. At 96 per cell that is 64 cells, hence the 65 grid points per
// direction reported by the grid link.
constexpr Rect kRect{-3072.0f, -3072.0f, 3072.0f, 3072.0f};

// With a slope of 1.5 the ground at x = 100 is z = -150, that is 150 up; at negative x it is 0
// whatever the slope.
float Ground(float x, float) { return x < 0.0f ? 0.0f : -W().slope * x; }

// The entries are matched to the members of GmCamLinks by position, so their order must follow
// that struct's.
const GmCamLinks kLinks = {
    [] { return 1u; },
    [](Rect* out) { *out = kRect; },
    [](float x, float y) { return Ground(x, y); },
    [](const Vector3& from, const Vector3& to, uint32_t, float* fraction) -> uint32_t {
        const float x = W().wallX;
        // The wall is hit only if the ends lie strictly on opposite sides. From x = -1000 to -1300
        // with the wall at -1200 the offsets are 200 and -100, so the line crosses at fraction 200
        // / 300. The test also keeps the division below from a zero length, since equal ends give
        // a product of zero or more.
        if (!W().wall || (from.x - x) * (to.x - x) >= 0.0f) return 0;
        *fraction = (x - from.x) / (to.x - from.x);
        return 1;
    },
    [](const Vector2& from, const Vector2& to, Array<Vector3>* out) {
        // The caller may pass the same array again, and Add appends, so the old points go first.
        out->Truncate(0);
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // At least one segment is made, so t never divides by zero. A length of 100 gives 7
        // segments and 8 points; a length of 0 gives the same point twice.
        const int n = int(len / 16.0f) + 1;
        for (int i = 0; i <= n; ++i) {
            const float t = float(i) / float(n);
            const float x = from.x + dx * t, y = from.y + dy * t;
            out->Add(Vector3{x, y, Ground(x, y)});
        }
    },
    [](uint32_t* columns, uint32_t* rows) -> uint32_t {
        *columns = W().terrain ? 65 : 0;
        *rows = W().terrain ? 65 : 0;
        return W().terrain ? 1 : 0;
    },
    [](uint32_t column, uint32_t row) {
        // Row 0 lies at the rectangle's bottom edge, the largest y, and y falls by 96 with each
        // row, while x grows with the column. Column 32 is x = 0, where the slope begins.
        return Ground(kRect.left + 96.0f * float(column), kRect.bottom - 96.0f * float(row));
    },
    [](uint32_t kind) { W().calls.push_back("range " + std::to_string(kind)); },
    [](AgentId id) -> uint32_t { return W().agents.count(id) ? 1 : 0; },
    [](AgentId id, Vector3* out) { *out = W().agents.at(id).pos; },
    [](AgentId id, float* x, float* y) {
        *x = W().agents.at(id).dir.x;
        *y = W().agents.at(id).dir.y;
    },
    [](AgentId id) { return W().agents.at(id).height; },
    [](AgentId id) { return W().agents.at(id).status; },
    [] { return W().agents.count(W().player) ? W().player : 0u; },
    [](AgentId id, uint8_t alpha) { W().calls.push_back("alpha " + std::to_string(id) + " " + std::to_string(alpha)); },
    [](const Rect& r, uint32_t mask, Array<AgentId>* out) {
        // An agent must match every bit of the mask here and lie within the rectangle, edges
        // included. The query below without a rectangle accepts any one shared bit.
        for (auto& [id, a] : W().agents)
            if ((a.mask & mask) == mask && a.pos.x >= r.left && a.pos.x <= r.right && a.pos.y >= r.top &&
                a.pos.y <= r.bottom)
                out->Add(id);
    },
    [](uint32_t mask, Array<AgentId>* out) {
        for (auto& [id, a] : W().agents)
            if (a.mask & mask) out->Add(id);
    },
    [](AgentId id) { return W().agents.at(id).team; },
    [](Vector2* out) { *out = W().heading; },
    [](const Vector2& h) { W().heading = h; },
    [] { return 0u; },
    [](uint32_t marker, float* x, float* y) -> uint32_t {
        auto it = W().markers.find(marker);
        // The outputs stay untouched for an unknown marker, so the camera has to go by the return
        // value.
        if (it == W().markers.end()) return 0;
        *x = it->second.x;
        *y = it->second.y;
        return 1;
    },
    [](uint32_t inside) { W().calls.push_back("inside " + std::to_string(inside)); },
    [](Vector3* eye, Vector3* look, float, float* fov, uint32_t* flags) {
        *eye = W().cineEye;
        *look = W().cineLook;
        *fov = 1.0f;
        *flags = W().cineFlags;
        return 1;
    },
    [] { return W().mapId; },
    [](uint32_t) { return 0u; },
    [](const wchar_t* line) { W().lines.push_back(line); },
};

float Dist(const Vector3& a, const Vector3& b) { return std::sqrt(V3LengthSq(V3Sub(a, b))); }

class CameraTest : public ::testing::Test {
protected:
    // GmCamReset clears the switches but leaves the switch block and the rig alone, so those and
    // the camera settings are put back by hand. Otherwise a test that ended in first person or
    // with a key held would change the next one. Agent 1 is also the world's player.
    void SetUp() override {
        s_world = &m_world;
        GmCamTestSetLinks(&kLinks);
        GmCamReset();
        CameraSwitches* s = CameraSwitchBlock();
        s->freeKeys = 0;
        s->firstPerson = 0;
        s->firstPersonExit = 0.0f;
        s->freeSpeedScale = 1.0f;
        *GmCamRig() = CameraRig();
        CameraSettingSetFov(kCameraDefaultFov);
        CameraSettingSetSensitivity(1.0f);
        m_world.agents[1] = FakeAgent{};
    }
    // The reset runs while the links and the world are still in place, so whatever a mode calls as
    // it ends still finds them. The world pointer is cleared last.
    void TearDown() override {
        GmCamReset();
        GmCamTestSetLinks(nullptr);
        s_world = nullptr;
    }
    // Runs the director for `seconds` in frames of `step`; the last view in eye and lookAt.
    void Run(float seconds, float step = 1.0f / 60.0f) {
        // A step equal to the whole time gives exactly one update: Run(0.02f, 0.02f) runs at t = 0
        // and stops at t = 0.02. When an update writes no view, m_eye and m_lookAt keep their
        // earlier values.
        for (float t = 0.0f; t < seconds; t += step) {
            float fov = 0.0f;
            GmCamUpdate(&m_eye, &m_lookAt, step, &fov);
        }
    }
    // Runs a rig of the test's own toward the base point.
    static void RunRig(CameraRig* rig, const Vector3& base, const Vector2& facing, float seconds,
                       const std::function<void(const CameraRig&)>& check = nullptr) {
        // The check runs after every frame, so it also catches a bad position on the way that the
        // settled rig would no longer show.
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) {
            CameraRigUpdate(rig, 1.0f / 60.0f, 6.0f, base, facing, kCameraDefaultFov);
            if (check) check(*rig);
        }
    }

    World m_world;
    Vector3 m_eye{0.0f, 0.0f, 0.0f}, m_lookAt{0.0f, 0.0f, 0.0f};
};

// ---- Rig --------------------------------------------------------------------------------------------

TEST_F(CameraTest, DragZoomSlowsNearTheMinimumAndTheWheelStopsAtIt) {
    struct Case {
        float target;
        uint32_t buttons;
        float dy;
        int32_t wheel;
        float expected;
    };
    // The drag rows fit a change of 750 per unit of dy times the factor: 0.1 x 750 x 0.2 = 15
    // takes 100 to 85, and 75 at factor 1 takes 400 to 325. A wheel step takes 93.75 from 400,
    // which is more than 50 has above the minimum of 25, so that row ends at 25.
    const Case cases[] = {
        {100.0f, 2, 0.1f, 0, 85.0f},    // factor 0.2
        {400.0f, 2, 0.1f, 0, 325.0f},   // factor 1
        {800.0f, 2, 0.1f, 0, 725.0f},   // factor 1 above 400
        {400.0f, 2, -0.1f, 0, 475.0f},  // zooming out: factor 1
        {400.0f, 0, 0.0f, 1, 306.25f},  // one wheel step toward the scene
        {50.0f, 0, 0.0f, 1, 25.0f},     // never below the minimum
        {880.0f, 0, 0.0f, -1, 900.0f},  // nor above the maximum
    };
    for (const Case& c : cases) {
        CameraRig rig;
        rig.distanceTarget = c.target;
        // A row tests one input only: a nonzero wheel count means the buttons and dy are not used.
        if (c.wheel) CameraRigWheel(&rig, c.wheel);
        else CameraRigDrag(&rig, c.buttons, 0.0f, c.dy);
        EXPECT_NEAR(rig.distanceTarget, c.expected, 0.01f) << c.target << " " << c.dy << " " << c.wheel;
        EXPECT_EQ(rig.zoomTimer, 0.0f);
    }
}

TEST_F(CameraTest, PitchStopsAtTheLimitAndFollowsTheCurveInPitchMode0) {
    CameraRig rig;
    CameraRigRotatePitch(&rig, 2.0f, 1);
    // The limit is 0.3 of a half turn, 54 degrees, on either side. With 1 as the last argument the
    // current pitch is at the limit at once, along with the target.
    EXPECT_FLOAT_EQ(rig.pitchTarget, 0.9424779f);
    EXPECT_FLOAT_EQ(rig.pitch, 0.9424779f);
    CameraRigRotatePitch(&rig, -5.0f, 0);
    EXPECT_FLOAT_EQ(rig.pitchTarget, -0.9424779f);
    // Dragging 0.08 degrees per unit at sensitivity 1.
    CameraRigRotatePitch(&rig, 0.9424779f, 1);
    // The line before brings the target from the lower limit back to 0, as the overshoot of -5 was
    // not kept. Then 100 units x 0.08 degrees = 8 degrees, or 0.1396 radians; a negative dy raises
    // the pitch.
    CameraRigDrag(&rig, 4, 0.0f, -100.0f);
    EXPECT_NEAR(rig.pitchTarget, 0.13962634f, 1e-5f);
    // The curve is read at the two ends of the distance range: -22.5 degrees at 25 and 30 degrees
    // at 900.
    EXPECT_NEAR(CameraRigPitchForDistance(&rig, 25.0f), -0.3926991f, 1e-6f);
    EXPECT_NEAR(CameraRigPitchForDistance(&rig, 900.0f), 0.5235988f, 1e-6f);
}

TEST_F(CameraTest, SmoothersSnapOnJumpsOf500AndEaseOtherwise) {
    PointSmoother s;
    PointSmootherStep(&s, 0.01f, kGmUnset, 10.0f, V3(0, 0, 0), 1);
    EXPECT_EQ(s.current.x, 0.0f); // the first goal is taken
    PointSmootherStep(&s, 0.01f, kGmUnset, 10.0f, V3(100, 0, 0), 1);
    // Easing covers elapsed x rate of the remaining way: 0.01 x 10 = a tenth of 100.
    EXPECT_NEAR(s.current.x, 10.0f, 1e-4f);
    PointSmootherStep(&s, 0.01f, kGmUnset, 10.0f, V3(100, 600, 0), 1);
    // The goal jumped by 600 in y, beyond 500, so the point is there at once instead of easing a
    // tenth of the way.
    EXPECT_EQ(s.current.y, 600.0f);
    // A speed limit moves by exactly elapsed x speed.
    PointSmootherStep(&s, 0.1f, 50.0f, 10.0f, V3(100, 1000, 0), 0);
    // 0.1 s at 50 per second gives 5, so y goes from 600 to 605 although the goal lies 400 away.
    EXPECT_NEAR(s.current.y, 605.0f, 1e-3f);
}

TEST_F(CameraTest, TheLookAtAndEyesStayAboveThePlaneAt20) {
    // Without the terrain's clearance and push-out, only the plane guard keeps the eye up.
    CameraRig rig;
    rig.flags |= kCameraRigNoCollision | kCameraRigNoPitchRaise;
    rig.pitchTarget = -0.5f;
    rig.distanceTarget = 300.0f;
    // The base point is only 5 above the flat ground and the negative pitch puts the eye below the
    // look-at point, so both would end lower than 20 without the guard. As up is negative, "at
    // most -20" means at least 20 above.
    RunRig(&rig, V3(-1500.0f, 0.0f, -5.0f), Vector2{1.0f, 0.0f}, 3.0f);
    EXPECT_LE(rig.lookAt.current.z, -20.0f + 1e-3f);
    EXPECT_LE(rig.eye.current.z, -20.0f + 1e-3f);
    EXPECT_LE(rig.reverseEye.current.z, -20.0f + 1e-3f);
    // The eye (below the look-at point) raised the look-at point with it.
    EXPECT_LT(rig.lookAt.current.z, -20.5f);
}

TEST_F(CameraTest, TheEyeStopsInFrontOfTheWallUnlessCollisionIsOff) {
    m_world.wall = true;
    for (const bool noCollision : {false, true}) {
        CameraRig rig;
        if (noCollision) rig.flags |= kCameraRigNoCollision;
        // Facing +x, the eye trails toward smaller x, from the base at -1000 to the wall at -1200.
        // Without collision it has to pass -1300, which shows that the wall alone held it back.
        RunRig(&rig, V3(-1000.0f, 0.0f, -100.0f), Vector2{1.0f, 0.0f}, 3.0f);
        if (noCollision) EXPECT_LT(rig.eye.current.x, m_world.wallX - 100.0f);
        else EXPECT_NEAR(rig.eye.current.x, m_world.wallX, 0.5f);
    }
}

TEST_F(CameraTest, OnTheSlopeTheEyeNeverGoesBelowTheGround) {
    m_world.slope = 1.5f;
    for (const float pitch : {0.224f, 0.0f, -0.5f}) {
        for (const float distance : {200.0f, 400.0f, 900.0f}) {
            CameraRig rig;
            rig.pitchTarget = pitch;
            rig.distanceTarget = distance;
            // Facing -x from the flat part puts the eye over the rising ground at positive x,
            // where the terrain climbs 1.5 for each unit the eye moves back. Every frame is
            // checked, not just the settled one.
            RunRig(&rig, V3(-100.0f, 0.0f, -100.0f), Vector2{-1.0f, 0.0f}, 3.0f, [&](const CameraRig& r) {
                EXPECT_LT(r.eye.current.z, Ground(r.eye.current.x, r.eye.current.y)) << pitch << " " << distance;
            });
        }
    }
}

TEST_F(CameraTest, PushOutLiftsAPointNearTheGroundOnly) {
    struct Case {
        Vector3 point;
        bool terrain;
        float expectedZ;
    };
    // The sphere's radius is 50 and the ground under x = -500 is flat at 0, so a point that is
    // pushed rests at z = -50.
    const Case cases[] = {
        {V3(-500.0f, 100.0f, -20.0f), true, -50.0f},    // 20 above: rests 50 above
        {V3(-500.0f, 100.0f, 30.0f), true, -50.0f},     // under the ground
        {V3(-500.0f, 100.0f, -200.0f), true, -200.0f},  // clear
        {V3(5000.0f, 100.0f, -20.0f), true, -20.0f},    // outside the map
        {V3(-500.0f, 100.0f, -20.0f), false, -20.0f},   // no height grid
    };
    for (const Case& c : cases) {
        m_world.terrain = c.terrain;
        const Vector3 r = CameraTerrainPushOut(c.point, 50.0f);
        EXPECT_NEAR(r.z, c.expectedZ, 0.01f) << c.point.x << " " << c.point.z;
        EXPECT_EQ(r.x, c.point.x);
    }
}

TEST_F(CameraTest, ABrokenTerrainProfileIsLoggedAndTheSlopeKept) {
    // The replaced link cannot capture, so the loop picks its profile through a static variable.
    static uint32_t s_shape = 0;
    GmCamLinks links = kLinks;
    links.MapQueryTerrainProfile = [](const Vector2& from, const Vector2&, Array<Vector3>* out) {
        out->Truncate(0);
        // Shape 0 stops at this single point, too few to give a slope. Shape 1 goes 100 forward
        // and then back to 50, so its points are out of order along the line.
        out->Add(Vector3{from.x, from.y, -500.0f});
        if (s_shape == 1) {
            out->Add(Vector3{from.x + 100.0f, from.y, -500.0f});
            out->Add(Vector3{from.x + 50.0f, from.y, -500.0f});
        }
    };
    GmCamTestSetLinks(&links);
    for (uint32_t shape : {0u, 1u}) {
        s_shape = shape;
        // Each shape gets a log of its own, so the expected count of one does not include the line
        // of the shape before.
        HvLogLines log;
        CameraRig rig;
        EXPECT_EQ(CameraRigClearanceSlope(&rig, Vector2{-1.0f, 0.0f}, -0.2f, 400.0f, V3(0, 0, -100)), -0.2f);
        EXPECT_EQ(log.Count(L"terrain profile"), 1u);
    }
}

// ---- Director ----------------------------------------------------------------------------------------

TEST_F(CameraTest, SwitchPriorityPicksTheMode) {
    struct Case {
        std::vector<uint32_t> switches;
        uint32_t mode;
    };
    // Read together, the rows give the order 0, 1, 10, 6, 3, 4 from strongest to weakest, with 2
    // beating everything in its row and 8 turning the observer of switch 7 into the automatic one.
    // The order of raising does not decide: in {7, 3} the later switch loses.
    const Case cases[] = {
        {{4, 3, 6, 10, 1, 0, 7, 8, 2}, kCameraModeFree},
        {{7, 3}, kCameraModeObserve},
        {{7, 8}, kCameraModeAutoObserve},
        {{1, 0}, kCameraModeCinematic},
        {{10, 1}, kCameraModeOrbit},
        {{6, 10}, kCameraModeTwoShot},
        {{3, 6}, kCameraModeSteer},
        {{4, 3}, kCameraModeHold},
        {{4}, kCameraModeKeyboard},
        {{5, 9}, kCameraModeFollow},
    };
    for (const Case& c : cases) {
        // The switches of the row before must go first, or a stronger one left raised would decide
        // this row too.
        GmCamReset();
        GmCamSetTarget(1);
        for (uint32_t s : c.switches) GmCamSetSwitch(s, 1);
        EXPECT_EQ(GmCamModeNumber(), c.mode) << c.switches.size();
        EXPECT_EQ(GmCamCurrentMode(), c.mode);
    }
}

TEST_F(CameraTest, ASwitchThatKeepsTheModeNumberKeepsTheModeObject) {
    GmCamSetTarget(1);
    GmCamSetSwitch(7, 1);
    // The object's address is compared, because a mode made anew under the same number would lose
    // its state. Switches 3 and 5 rank below 7, so raising them changes nothing yet.
    const void* mode = GmCamModeObject();
    GmCamSetSwitch(3, 1);
    GmCamSetSwitch(5, 1);
    EXPECT_EQ(GmCamModeObject(), mode);
    GmCamSetSwitch(7, 0);
    // Switch 3 was remembered while outranked, so lowering 7 brings its mode up without raising it
    // again.
    EXPECT_EQ(GmCamCurrentMode(), uint32_t(kCameraModeHold));
}

TEST_F(CameraTest, ResetClearsOnlyTheSwitches) {
    GmCamSetTarget(1);
    GmCamSetSwitch(4, 1);
    CameraSwitchBlock()->firstPerson = 1;
    // The key is taken and recorded even though the free camera is not on. It is kept in the
    // switch block, which is why it outlives the reset below.
    EXPECT_EQ(GmCamFreeKeyDown(87), 1u);
    GmCamReset();
    for (uint32_t i = 0; i < kGmCamSwitchCount; ++i) EXPECT_EQ(GmCamGetSwitch(i), 0u);
    EXPECT_EQ(CameraSwitchBlock()->firstPerson, 1u);
    EXPECT_EQ(CameraSwitchBlock()->freeKeys, uint32_t(kCameraFreeForward));
    EXPECT_EQ(GmCamModeObject(), nullptr);
}

TEST_F(CameraTest, ObserveWithoutTargetOrMarkerHasNoModeAndKeepsTheCallersView) {
    GmCamSetSwitch(7, 1);
    EXPECT_EQ(GmCamModeObject(), nullptr);
    // The view is filled with values no camera would give, so any write to the outputs shows.
    Vector3 eye{1, 2, 3}, look{4, 5, 6};
    float fov = 7.0f;
    GmCamUpdate(&eye, &look, 0.1f, &fov);
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(look.z, 6.0f);
    EXPECT_EQ(fov, 7.0f);
}

TEST_F(CameraTest, AMissingObservedMarkerIsLoggedAndThePreviousViewKept) {
    HvLogLines log;
    GmCamSetTargetMarker(77);
    GmCamSetSwitch(7, 1);
    ASSERT_NE(GmCamModeObject(), nullptr);
    Vector3 eye{1, 2, 3}, look{4, 5, 6};
    float fov = 7.0f;
    GmCamUpdate(&eye, &look, 0.1f, &fov);
    // The marker is still missing in the second frame, but the log must hold one line, not one per
    // frame.
    GmCamUpdate(&eye, &look, 0.1f, &fov);
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(log.Count(L"marker 77"), 1u);
    m_world.markers[77] = Vector2{300.0f, 400.0f};
    // The marker is looked up again on each of these updates, so the mode recovers once it exists,
    // without touching the switch.
    GmCamUpdate(&eye, &look, 0.1f, &fov);
    EXPECT_NEAR(look.x, 300.0f, 1.0f);
    EXPECT_NEAR(look.y, 400.0f, 1.0f);
}

// The cinematic mode sets the view exactly: the fade and the view guard are seen directly.
TEST_F(CameraTest, ThePlayersAgentFadesAsTheCameraComesInside) {
    GmCamSetTarget(1);
    GmCamSetSwitch(0, 1);
    struct Case {
        float distance;
        AgentId agent;
        int alpha;
    };
    // The alpha rises linearly from 0 at 55 to 255 at 65, so 60 gives 127.5, about 128. Agent 0
    // means that nobody is faded. The order matters: 65 comes after 30 so that the fade has
    // something to undo.
    const Case cases[] = {{60.0f, 1, 128}, {55.0f, 1, 0}, {30.0f, 1, 0}, {65.0f, 0, 255}, {100.0f, 0, 255}};
    for (const Case& c : cases) {
        m_world.cineLook = V3(0, 0, -100);
        // Eye and look-at point share one height, so the distance between them is exactly the
        // row's.
        m_world.cineEye = V3(-c.distance, 0, -100);
        Run(0.02f, 0.02f);
        EXPECT_EQ(GmCamFadedAgent(), c.agent) << c.distance;
        // The distance comes from the fast square root: the alpha is about right.
        EXPECT_NEAR(int(GmCamFadedAlpha()), c.alpha, 4) << c.distance;
    }
    // The last change gave the character its full opacity back and told the service.
    ASSERT_GE(m_world.calls.size(), 2u);
    EXPECT_EQ(m_world.calls[m_world.calls.size() - 2], "alpha 1 255");
    EXPECT_EQ(m_world.calls.back(), "inside 0");
}

TEST_F(CameraTest, WhileTheFarEffectIsStoredThePlayerIsNeverFaded) {
    GmCamSetTarget(1);
    GmCamSetSwitch(0, 1);
    GmCamAddEffect({kCameraEffectFar, 0, 9});
    m_world.cineLook = V3(0, 0, -100);
    m_world.cineEye = V3(-20, 0, -100);
    // At 20 the camera is well inside the fading range, yet no service is called while the effect
    // is stored. Once it is removed, a single frame is enough to fade the player.
    Run(0.1f, 0.02f);
    EXPECT_EQ(GmCamFadedAgent(), 0u);
    EXPECT_TRUE(m_world.calls.empty());
    EXPECT_EQ(GmCamRemoveEffect(9), kCameraEffectFar);
    Run(0.02f, 0.02f);
    EXPECT_EQ(GmCamFadedAgent(), 1u);
}

TEST_F(CameraTest, AVerticalViewReturnsThePreviousView) {
    GmCamSetTarget(1);
    GmCamSetSwitch(0, 1);
    m_world.cineLook = V3(10, 20, -100);
    m_world.cineEye = V3(-300, 20, -300);
    // This frame stores the view that the next one falls back to.
    Run(0.02f, 0.02f);
    // The eye now stands straight above the look-at point, so the view has no horizontal direction
    // to take a heading from.
    m_world.cineEye = V3(10, 20, -600);
    Vector3 eye{}, look{};
    float fov = 0.0f;
    GmCamUpdate(&eye, &look, 0.02f, &fov);
    EXPECT_EQ(eye.x, -300.0f);
    EXPECT_EQ(eye.z, -300.0f);
    EXPECT_EQ(look.x, 10.0f);
}

TEST_F(CameraTest, TheShakeMovesEyeAndLookAtTogetherUntilItsTimeRunsOut) {
    // The shake draws from the property context's generator.
    PropContext* context = PropContextCreate(PropInteractive);
    PropSetCurrent(context);
    GmCamSetTarget(1);
    GmCamSetSwitch(0, 1);
    m_world.cineLook = V3(0, 0, -100);
    m_world.cineEye = V3(-300, 0, -200);
    for (const bool smooth : {false, true}) {
        if (smooth) GmCamShakeSmooth(10.0f, 0.25f, 0.5f);
        else GmCamShake(10.0f, 0.5f);
        bool moved = false;
        for (int frame = 0; frame < 20; ++frame) {
            // Twenty frames of 0.02 s make 0.4 s, still within the shake's 0.5 s. The further 0.2
            // s below takes it past the end.
            Run(0.02f, 0.02f);
            const Vector3 offset = V3Sub(m_eye, m_world.cineEye);
            const Vector3 lookOffset = V3Sub(m_lookAt, m_world.cineLook);
            EXPECT_NEAR(offset.x, lookOffset.x, 1e-3f);
            EXPECT_NEAR(offset.z, lookOffset.z, 1e-3f);
            // A strength of 10 moves each axis by at most half of it, 5, either way; the smooth
            // shake is allowed twice that.
            for (float o : {offset.x, offset.y, offset.z}) EXPECT_LE(std::fabs(o), 5.0f * (smooth ? 2.0f : 1.0f));
            moved = moved || offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f;
        }
        // Without this the bounds above would also hold for a shake that never moved the view.
        EXPECT_TRUE(moved) << smooth;
        Run(0.2f, 0.02f); // past the shake's time
        Run(0.02f, 0.02f);
        EXPECT_EQ(m_eye.x, m_world.cineEye.x) << smooth;
        EXPECT_EQ(m_lookAt.z, m_world.cineLook.z) << smooth;
    }
    // The context must stop being the current one before it is destroyed.
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
}

TEST_F(CameraTest, EffectsFromTheServerAreCheckedAndCapped) {
    HvLogLines log;
    GmCamSetTarget(1);
    // The first value is what GmCamRemoveEffect returns and the third is the instance key it
    // searches by.
    GmCamAddEffect({100, 0, 5});
    GmCamAddEffect({200, 0, 5}); // the same instance key: nothing replaced
    EXPECT_EQ(log.Count(L"stored already"), 1u);
    EXPECT_EQ(GmCamRemoveEffect(6), kGmCamNoEffect);
    // The effect stored first is returned, not the 200 that came later with the same key, and
    // removal frees the key, so the next call finds nothing.
    EXPECT_EQ(GmCamRemoveEffect(5), 100u);
    EXPECT_EQ(GmCamRemoveEffect(5), kGmCamNoEffect);
    // The store is empty again by now, so the first kGmCamEffectLimit effects fit and the last
    // three are dropped. The highest key still stored is 1000 + kGmCamEffectLimit - 1.
    for (uint32_t k = 0; k < kGmCamEffectLimit + 3; ++k) GmCamAddEffect({300, 0, 1000 + k});
    EXPECT_EQ(log.Count(L"dropped"), 3u);
    EXPECT_EQ(GmCamRemoveEffect(1000 + kGmCamEffectLimit), kGmCamNoEffect);
    EXPECT_EQ(GmCamRemoveEffect(1000 + kGmCamEffectLimit - 1), 300u);
}

TEST_F(CameraTest, TwoShotEffectsRaiseSwitch10OnTheirMaps) {
    GmCamSetTarget(1);
    // On the world's default map 10 this effect is stored without raising the switch. After the
    // change to map 687 the next effect raises it, and the mode follows at once.
    GmCamAddEffect({2310, 0, 1});
    EXPECT_EQ(GmCamGetSwitch(10), 0u);
    m_world.mapId = 687;
    GmCamAddEffect({2410, 0, 2});
    EXPECT_EQ(GmCamGetSwitch(10), 1u);
    EXPECT_EQ(GmCamCurrentMode(), uint32_t(kCameraModeTwoShot));
}

// The cases are found by these names, so they must match the strings in the test below. They run
// outside the fixture, with no world behind the links; 11 is the first number past the switches 0
// to 10.
HV_CHILD_CASE(GmCamSwitchEleven) { GmCamSetSwitch(11, 1); }
HV_CHILD_CASE(GmCamFovZero) { GmCamSetFov(0.0f); }
HV_CHILD_CASE(GmCamViewWithoutOutputs) { GmCamGetView(nullptr, nullptr, nullptr); }

TEST(CameraCallers, ASwitchAbove10AZeroFieldOfViewAndNullOutputsAreErrorsOfTheCaller) {
    HvExpectAsserts({{"GmCamSwitchEleven", "GmCam", 200}, {"GmCamFovZero", "GmCam", 300},
                     {"GmCamViewWithoutOutputs", "GmCam", 130}});
}

// ---- Modes ----------------------------------------------------------------------------------------------

TEST_F(CameraTest, FollowEntersFirstPersonAtTheMinimumAndThreeStepsOutLeaveIt) {
    GmCamSetTarget(1);
    Run(0.5f);
    CameraRig& rig = *GmCamRig();
    // The count is capped at four so that a camera that never enters first person fails the check
    // below instead of looping forever.
    for (int i = 0; i < 4 && !CameraSwitchBlock()->firstPerson; ++i) GmCamWheel(1);
    EXPECT_EQ(CameraSwitchBlock()->firstPerson, 1u);
    Run(1.0f);
    // First person takes the distance target below the normal minimum of 25. Leaving it must put
    // the target back to exactly 25, not to wherever the three outward steps would lead.
    EXPECT_LE(rig.distanceTarget, 2.0f);
    EXPECT_LE(rig.distance, 2.5f);
    // Three steps outward within about two seconds.
    for (int i = 0; i < 3; ++i) {
        GmCamWheel(-1);
        Run(0.5f);
    }
    EXPECT_EQ(CameraSwitchBlock()->firstPerson, 0u);
    Run(2.0f);
    EXPECT_EQ(rig.distanceTarget, 25.0f);
    EXPECT_NEAR(rig.distance, 25.0f, 0.5f);
}

TEST_F(CameraTest, SteerFollowIgnoresDragAndWheel) {
    GmCamSetTarget(1);
    GmCamSetSwitch(6, 1);
    Run(0.5f);
    const CameraRig& rig = *GmCamRig();
    // No frame runs between this and the checks, so a difference could only come from the drags
    // and the wheel, not from the mode's own steering.
    const float yaw = rig.yawTarget, pitch = rig.pitchTarget, distance = rig.distanceTarget;
    GmCamDrag(4, 50.0f, 50.0f);
    GmCamDrag(2, 0.0f, 50.0f);
    GmCamWheel(2);
    EXPECT_EQ(rig.yawTarget, yaw);
    EXPECT_EQ(rig.pitchTarget, pitch);
    EXPECT_EQ(rig.distanceTarget, distance);
}

TEST_F(CameraTest, TheFirstDragStopsTheOrbitForGood) {
    GmCamSetTarget(1);
    Run(0.5f);
    GmCamSetSwitch(1, 1);
    const CameraRig& rig = *GmCamRig();
    const float before = rig.yawTarget;
    Run(1.0f);
    EXPECT_NE(rig.yawTarget, before);
    GmCamDrag(4, 10.0f, 0.0f);
    const float after = rig.yawTarget;
    // Three more seconds would turn the yaw further if the orbit merely paused during the drag.
    Run(3.0f);
    EXPECT_EQ(rig.yawTarget, after);
}

TEST_F(CameraTest, TheFreeCameraSpeedStaysWithinItsLimits) {
    GmCamSetTarget(1);
    Run(0.5f);
    GmCamSetSwitch(2, 1);
    // Entering the free camera calls the range link with 1 and leaving it with 0, as the last line
    // of the test checks.
    EXPECT_EQ(m_world.calls.back(), "range 1");
    // Strafing moves the look-at point sideways by the speed times the horizontal part of the
    // view direction; frames of 0.1 s take the goal whole.
    const auto speed = [&] {
        const CameraRig& rig = *GmCamRig();
        const Vector3 view = V3Sub(rig.lookAt.current, rig.eye.current);
        const float horizontal = std::hypot(view.x, view.y) / std::sqrt(V3LengthSq(view));
        const Vector3 before = rig.lookAt.current;
        Run(0.1f, 0.1f);
        // Dividing by the horizontal part undoes the loss from a tilted view: a move of 400 in 0.1
        // s at a horizontal part of 0.8 is 4000 / 0.8 = 5000.
        return Dist(before, rig.lookAt.current) / 0.1f / horizontal;
    };
    for (const float scale : {1.0f, 0.75f}) {
        // Pressing 7 sets the scale to 0.75, which then stays, so the unscaled round has to come
        // first.
        if (scale != 1.0f) GmCamFreeKeyDown(7);
        GmCamFreeKeyDown(65);
        // Ten seconds of holding the key bring the speed to its upper limit, and ten without it
        // back to the lower one, which is measured on the first frame of a new press. The scale
        // applies to both: 3750 and 37.5 in the second round.
        Run(10.0f, 0.1f);
        EXPECT_NEAR(speed(), 5000.0f * scale, 5.0f) << scale;
        GmCamFreeKeyUp(65);
        Run(10.0f, 0.1f);
        GmCamFreeKeyDown(65);
        EXPECT_NEAR(speed(), 50.0f * scale, 0.5f) << scale;
        GmCamFreeKeyUp(65);
    }
    GmCamSetSwitch(2, 0);
    EXPECT_EQ(m_world.calls.back(), "range 0");
}

TEST_F(CameraTest, TheFreeCameraPrintsTheViewOncePerPress) {
    GmCamSetTarget(1);
    Run(0.5f);
    GmCamSetSwitch(2, 1);
    GmCamFreeKeyDown(0);
    // The key is held for about thirty frames, but only the first may print. The frames after the
    // release let the camera see the key up, so the second press prints again.
    Run(0.5f);
    GmCamFreeKeyUp(0);
    Run(0.1f);
    GmCamFreeKeyDown(0);
    Run(0.1f);
    ASSERT_EQ(m_world.lines.size(), 2u);
    // Searching backward from position 0 can match only at the start, so this checks how the line
    // begins.
    EXPECT_EQ(m_world.lines[0].rfind(L"TargetPos: (", 0), 0u);
    EXPECT_NE(m_world.lines[0].find(L"Fov: (75)"), std::wstring::npos);
}

TEST_F(CameraTest, TheAutomaticObserverLeadsTowardTheOpponents) {
    // No agent has id 0, so the player link returns 0 and the observer works without a player of
    // its own.
    m_world.player = 0;
    FakeAgent opponent;
    opponent.team = 2;
    // Each coordinate is 1500 times the cosine of 45 degrees, about 1060.7, which puts the
    // opponents about 1500 from agent 1 along the diagonal. Team 2 makes them opponents of agent
    // 1's team 1.
    const float k = 1500.0f * 0.70710678f;
    opponent.pos = V3(k, k, 0.0f);
    m_world.agents[2] = opponent;
    opponent.pos = V3(k + 10.0f, k - 10.0f, 0.0f);
    m_world.agents[3] = opponent;
    GmCamSetTarget(1);
    GmCamSetSwitch(7, 1);
    GmCamSetSwitch(8, 1);
    Run(0.5f);
    // A frame of a whole second turns the yaw target all the way to the wanted yaw: from the eye
    // toward the point 600 from the group along the 45-degree diagonal.
    const CameraRig& rig = *GmCamRig();
    const Vector3 eye = rig.eye.current;
    // The point 600 along the diagonal has both coordinates at about 424.3.
    const float lead = 600.0f * 0.70710678f;
    const float wanted = std::atan2(lead - eye.y, lead - eye.x);
    // The yaw must still be clearly off the wanted one, or the long frame below would prove
    // nothing.
    ASSERT_GT(std::fabs(CameraAngleWrap(wanted - rig.yawTarget)), 0.2f);
    Run(1.0f, 1.0f);
    EXPECT_NEAR(rig.yawTarget, wanted, 1e-3f);
    // Left alone, the camera settles looking along the diagonal over the group (it stops turning
    // once within a sixteenth of a half turn).
    Run(20.0f);
    EXPECT_NEAR(rig.yawTarget, 0.7853982f, 0.19634955f);
}

TEST_F(CameraTest, AnInvalidTargetEndsTheUpdateAndKeepsTheCallersView) {
    GmCamSetTarget(1);
    Run(0.5f);
    // The target's id stays set while its agent is gone. The links that read an agent throw for an
    // unknown id, so the update has to ask whether it exists before reading its position.
    m_world.agents.erase(1);
    Vector3 eye{1, 2, 3}, look{4, 5, 6};
    float fov = 7.0f;
    GmCamUpdate(&eye, &look, 0.1f, &fov);
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(fov, 7.0f);
}

TEST_F(CameraTest, ThePreviewEyeLies400BackAtTheFixedPitch) {
    Vector3 eye, look;
    GmCamPreviewEye(PathPos{-100.0f, 50.0f, 0, 0}, &eye, 0.0f, &look);
    // The ground at x = -100 is flat at 0, so the look-at point is 80 above it. The eye is another
    // 400 x sin(0.224), about 88.9, higher, at z of about -168.9.
    EXPECT_FLOAT_EQ(look.z, -80.0f);
    EXPECT_NEAR(Dist(eye, look), 400.0f, 0.01f);
    EXPECT_NEAR(look.z - eye.z, 400.0f * std::sin(0.224f), 0.01f);
    EXPECT_LT(eye.x, look.x);
}

} // namespace
