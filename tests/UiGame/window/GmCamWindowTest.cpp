// The game camera on the whole drawing stack (Direct3D 9 in a window): a map written with the map
// tool, its ground rising westward from the centre, and an agent at the centre whose view is a
// standing panel, drawn by a small loop (map update and render, agent view render) from the
// eye, look-at point and field of view that GmCamUpdate gives in the follow, orbit and free
// modes. The ground fills the lower part of the picture, the agent stands where the camera
// looks, and the eye never goes below the ground.
#include "tests/AgentView/window/AvWindowTestSupport.h"

#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/Map/MapTestSupport.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace avwindow;

namespace {

constexpr AgentId kAgent = 5;
constexpr FileId kMapFile = 0x93, kPanelFile = 0xC5;

// Two standing panels 40 wide and 100 high crossing at the origin (both faces), seen from any side.
const std::string kPanel = avtest::MeshModel(
    "0 -20 0  0 20 0  0 20 -100  0 -20 -100  -20 0 0  20 0 0  20 0 -100  -20 0 -100",
    "-1 0 0  -1 0 0  -1 0 0  -1 0 0  0 -1 0  0 -1 0  0 -1 0  0 -1 0",
    "0 1 2  0 2 3  0 2 1  0 3 2  4 5 6  4 6 7  4 6 5  4 7 6", "8:1",
    "  bounds 0 36 72 0\n" + avtest::StillBone(100000, "0x0") + "  sequence 1 0 100000 0 0 0 0\n");

class CPanelView : public CAgentView {
public:
    explicit CPanelView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
    uint32_t Draw(bool, float elapsed, Array<HGrModel>* list) override {
        if (model == HModel::None) return 0;
        Array<HGrModel> rendered;
        ModelRender(model, &rendered, elapsed, 0);
        for (HGrModel m : rendered)
            list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
        flags |= kAvFlagDrawn;
        return rendered.Count() != 0;
    }
};

class GmCamWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        StartContext();
        MapRecorder::Install();
        // The sample map with its ground at z = 0 in the middle column, rising 48 a column westward.
        std::string desc = MapSampleDesc("bloated", kMapFile);
        const std::string flat = "flat -160";
        const size_t at = desc.find(flat);
        ASSERT_NE(at, std::string::npos);
        desc.replace(at, flat.size(), "plane -2304 48 0");
        const MapBytes bytes = MapFromDesc(desc);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, kMapFile, 1, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
        wchar_t name[kFilePackedNameSize];
        FileIdToName(kMapFile, name);
        ASSERT_EQ(MapLoad(name, 0, nullptr, nullptr), 1u);
        ASSERT_EQ(MapIsDefault(), 0u);
        MapGetRect(&rect);
        centre = Vector3{0.5f * (rect.left + rect.right), 0.5f * (rect.top + rect.bottom), 0.0f};
        // The agent world and the agent at the centre, facing east (the camera behind it, uphill).
        AgentWorldInit();
        AgentWorldSetBounds(rect);
        AgentRegisterType(1, &agtest::TypeProc);
        AgentViewRegisterEffects();
        AgentViewInit();
        agtest::Create c;
        c.id = kAgent;
        c.x = centre.x;
        c.y = centre.y;
        agtest::Deliver(c.Record());
        auto* v = new CPanelView(kAgent);
        ASSERT_EQ(AgentViewAdd(v), 1u);
        const std::wstring panel = Store(kPanelFile, kPanel);
        HModel m = ModelCreate(panel.c_str(), v->position, kModelReadyChecked, nullptr);
        v->AttachModel(m);
        HandleClose(reinterpret_cast<HandleRecord*>(m));
        AgentViewUpdate(0.016f);
        GmCamTestSetLinks(nullptr);
        GmCamReset();
        GmCamSetTarget(kAgent);
    }
    void TearDown() override {
        GmCamReset();
        AgentViewShutdown();
        MapSetCurrent(nullptr);
        MapRecorder::Remove();
        GrTransShutdown();
        WindowFixture::TearDown();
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
    std::vector<uint32_t> Frame(bool agents, uint32_t* clear) {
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
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        for (uint32_t i = mapModels; i < list.Count(); ++i) HandleClose(reinterpret_cast<HandleRecord*>(list[i]));
        *clear = colour & 0xFFFFFFu;
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[y * kWidth + x] & 0xFFFFFFu; }
    // The ground below the horizon; with `agentAtCentre`, the agent drawn at the centre of the
    // picture (where the camera looks) and nowhere near the edges.
    void ExpectPicture(bool agentAtCentre) {
        uint32_t clear = 0;
        const std::vector<uint32_t> without = Frame(false, &clear);
        uint32_t ground = 0;
        for (uint32_t x = 0; x < kWidth; x += 8) ground += At(without, x, kHeight - 2) != clear;
        EXPECT_GE(ground, kWidth / 8 - 1) << "the ground fills the bottom row";
        if (!agentAtCentre) return;
        const std::vector<uint32_t> with = Frame(true, &clear);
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
        EXPECT_NEAR(float(sx) / float(changed), kWidth / 2.0f, 8.0f);
        EXPECT_NEAR(float(sy) / float(changed), kHeight / 2.0f, 12.0f);
        EXPECT_NE(At(with, kWidth / 2, kHeight / 2), At(without, kWidth / 2, kHeight / 2)) << "the agent at the centre";
        EXPECT_EQ(At(with, 4, 4), At(without, 4, 4));
        EXPECT_EQ(At(with, kWidth - 4, kHeight - 4), At(without, kWidth - 4, kHeight - 4));
    }

    Rect rect{};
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
