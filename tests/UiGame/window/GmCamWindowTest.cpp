// The game camera on the whole drawing stack (Direct3D 9 in a window): the map tool's demo map
// (tools/map/demo, expanded as on its first load; its textures and tower not stored), its
// ground rising westward from the water line at the centre, and an agent at the centre drawn as
// a player composite (composite data from the cps tool's language, skeleton and pieces from the
// model tool's, a red armour texture), drawn by a small loop (map update and render, agent view
// render) from the eye, look-at point and field of view that GmCamUpdate gives in the follow,
// orbit and free modes. The ground fills the lower part of the picture, the character stands in
// its own colour where the camera looks, and the eye never goes below the ground.
// The game camera on the whole drawing stack (Direct3D 9 in a window): the demo map of the demo
// script (tools/map/demo, with its textures and tower), its ground rising westward from the
// water line at the centre, and an agent at the centre drawn as the window fixture's player
// composite, drawn by a small loop (map update and render, agent view render) from the eye,
// look-at point and field of view that GmCamUpdate gives in the follow, orbit and free modes.
// The ground fills the lower part of the picture, the character stands in its own colour where
// the camera looks, and the eye never goes below the ground.
#include "tests/support/UiGameWindow.h"

#include "Dn/Dn.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathPos.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_cam_window_test {

namespace {

constexpr AgentId kAgent = 5;
constexpr Color32 kClear = 0xFF102030u;

class GmCamWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        LoadDemoMap();
        if (HasFatalFailure()) return;
        // The agent at the centre, facing east (the camera behind it, uphill).
        StartAgents();
        AddPlayer(kAgent, mapCentre);
        if (HasFatalFailure()) return;
        centre = mapCentre;
        GmCamTestSetLinks(nullptr);
        GmCamReset();
        GmCamSetTarget(kAgent);
    }
    void TearDown() override {
        GmCamReset();
        DnSetEnabled(1);
        UiGameWindowFixture::TearDown();
        GrTransShutdown();
    }
    // Runs the camera for the seconds, checking the eye against the ground every frame.
    void RunCamera(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) {
            GmCamUpdate(&eye, &lookAt, 1.0f / 30.0f, &fov);
            ASSERT_LT(eye.z, MapGetAltitude(PathPos{eye.x, eye.y, 0, 0}, 0.0f)) << "eye below the ground";
            AgentViewUpdate(1.0f / 30.0f);
        }
    }
    // One frame from the camera's view, with or without the agents; the clear colour in *clear.
    UiGamePicture Frame(bool agents, uint32_t* clear) {
        const Vector3 up{0.0f, 0.0f, -1.0f};
        GrTransLoadIdentity(GrStackProjection);
        GrTransPerspectiveFovDevice(1, fov, 30000.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, eye, lookAt, up);
        GrTransLoadIdentity(GrStackObject);
        Vector3 direction{};
        MapUpdate(eye, lookAt, 0.016f, up, &direction);
        AgentViewSetCamera(eye, lookAt);
        Array<HGrModel> list, second;
        uint32_t haze = 0;
        Color32 colour = kClear;
        MapRender(&list, &second, 0.016f, &haze, &colour);
        const uint32_t mapModels = list.Count();
        if (agents) {
            uint32_t first = 0, count = 0;
            AgentViewRender(&list, &first, 0.016f, &count);
            GrModelCaptureTransformsList(list.Count() - mapModels, list.Data() + mapModels);
        }
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &colour);
        if (list.Count()) GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        if (second.Count()) GrDeviceDrawModels(device, second.Count(), second.Data(), 0);
        GrDeviceEndScene(device);
        UiGamePicture picture = Capture();
        for (uint32_t i = mapModels; i < list.Count(); ++i) HandleClose(reinterpret_cast<HandleRecord*>(list[i]));
        *clear = colour & 0xFFFFFFu;
        return picture;
    }
    static uint32_t At(const UiGamePicture& p, uint32_t x, uint32_t y) { return p.At(x, y); }
    // The ground below the horizon; with `agentAtCentre`, the agent drawn at the centre of the
    // picture (where the camera looks) and nowhere near the edges.
    void ExpectPicture(bool agentAtCentre) {
        uint32_t clear = 0;
        const UiGamePicture without = Frame(false, &clear);
        uint32_t ground = 0;
        for (uint32_t x = 0; x < kWidth; x += 8) ground += At(without, x, kHeight - 2) != clear;
        EXPECT_GE(ground, kWidth / 8 - 1) << "the ground fills the bottom row";
        if (!agentAtCentre) return;
        const UiGamePicture with = Frame(true, &clear);
        // The agent's pixels: the frames differ around the centre of the picture only.
        uint32_t changed = 0, sx = 0, sy = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (At(with, x, y) != At(without, x, y)) {
                    ++changed;
                    sx += x;
                    sy += y;
                }
        ASSERT_GT(changed, 20u);
        EXPECT_NEAR(float(sx) / float(changed), kWidth / 2.0f, kWidth / 20.0f);
        EXPECT_NEAR(float(sy) / float(changed), kHeight / 2.0f, kHeight / 10.0f);
        EXPECT_NE(At(with, kWidth / 2, kHeight / 2), At(without, kWidth / 2, kHeight / 2)) << "the agent at the centre";
        EXPECT_TRUE(UiGamePicture::ShowsPlayer(At(with, kWidth / 2, kHeight / 2)))
            << std::hex << At(with, kWidth / 2, kHeight / 2) << ": the character's colour at the centre";
        EXPECT_EQ(At(with, 4, 4), At(without, 4, 4));
        EXPECT_EQ(At(with, kWidth - 4, kHeight - 4), At(without, kWidth - 4, kHeight - 4));
    }

    Vector3 centre{};
    Vector3 eye{}, lookAt{};
    float fov = 0.0f;
};

TEST_F(GmCamWindowTest, FollowOrbitAndFreeCamerasShowTheGroundAndTheAgent) {
    ASSERT_EQ(GmCamCurrentMode(), uint32_t(kCameraModeFollow));
    RunCamera(3.0f);
    EXPECT_LT(eye.x, centre.x) << "behind the agent, uphill";
    ExpectPicture(true);
    // Orbit (the character died): the camera circles the agent, which stays in the middle.
    GmCamSetSwitch(1, 1);
    RunCamera(4.0f);
    ExpectPicture(true);
    GmCamSetSwitch(1, 0);
    // The free camera, moved sideways: the ground stays below the horizon.
    GmCamSetSwitch(2, 1);
    GmCamFreeKeyDown(65);
    RunCamera(2.0f);
    GmCamFreeKeyUp(65);
    RunCamera(1.0f);
    ExpectPicture(false);
    GmCamSetSwitch(2, 0);
}

} // namespace

} // namespace uigame_gm_cam_window_test
