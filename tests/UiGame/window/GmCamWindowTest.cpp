// The game camera on the whole drawing stack (Direct3D 9 in a window): the map tool's demo map
// (tools/map/demo, expanded as on its first load; its textures and tower not stored), its
// ground rising westward from the water line at the centre, and an agent at the centre drawn as
// a player composite (composite data from the cps tool's language, skeleton and pieces from the
// model tool's, a red armour texture), drawn by a small loop (map update and render, agent view
// render) from the eye, look-at point and field of view that GmCamUpdate gives in the follow,
// orbit and free modes. The ground fills the lower part of the picture, the character stands in
// its own colour where the camera looks, and the eye never goes below the ground.
#include "tests/AgentView/window/AvWindowTestSupport.h"

#include "Client/Svc/Char/CharData.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Services/MsProgress.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/Composite/window/CpsWindowContent.h"
#include "tests/Map/MapTestSupport.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamRig.h"
#include "Ui/Game/GmCamTest.h"
#include "tools/cps/CpsText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace avwindow;

namespace {

constexpr AgentId kAgent = 5;
constexpr FileId kMapFile = 0x4D00;

// The player composite of the shared content (profession 1, race 0, sex 0, no item): its
// four base parts (components 3 to 6) each a standing cross 40 wide and 100 high textured from
// the component's own 64 x 64 rectangle of the armour texture, every component red.
constexpr uint32_t kArmour = 1; // the blit id of the armour composite texture
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr ImgRect kRects[] = {{0, 0, 64, 64}, {64, 0, 128, 64}, {128, 0, 192, 64}, {192, 0, 256, 64}};

uint32_t OwnedRects(uint32_t, uint32_t, uint32_t blitId, uint32_t component, ImgRect* out, uint32_t max) {
    if (blitId != kArmour || component < 3 || component > 6 || max == 0) return 0;
    out[0] = kRects[component - 3];
    return 1;
}

// A standing cross (both faces) textured from the armour rectangle.
std::string Piece(const ImgRect& rect) {
    char uv[160];
    const float l = rect.left / 512.0f, t = rect.top / 512.0f, r = rect.right / 512.0f, b = rect.bottom / 512.0f;
    std::snprintf(uv, sizeof uv, " %g %g  %g %g  %g %g  %g %g", l, b, r, b, r, t, l, t);
    const std::string positions = " 0 -20 0  0 20 0  0 20 -100  0 -20 -100  -20 0 0  20 0 0  20 0 -100  -20 0 -100";
    return cpswindow::ArmourPiece(positions, std::string(uv) + uv,
                                  " 0 1 2  0 2 3  0 2 1  0 3 2  4 5 6  4 6 7  4 6 5  4 7 6", 8);
}

class CModelView : public CAgentView {
public:
    explicit CModelView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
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

uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }

// Whether a lit pixel shows red: red strong, green and blue well below it.
bool ShowsRed(uint32_t pixel) {
    const uint32_t r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
    return r >= 96 && g * 2 < r && b * 2 < r;
}

class GmCamWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        StartContext();
        MapRecorder::Install();
        DnSetEnabled(0); // no file client: requests for missing files are dropped
        // The demo map (as downloaded: the load expands it), its ground at z = 0 at the centre
        // (the water line), rising westward; its textures and tower are not in the archive.
        std::ifstream in(HV_DEMO_MAP);
        ASSERT_TRUE(in.good()) << HV_DEMO_MAP;
        std::stringstream desc;
        desc << in.rdbuf();
        const MapBytes bytes = MapFromDesc(desc.str());
        Array<uint8_t> expanded;
        MsProgress progress(nullptr, nullptr);
        ASSERT_EQ(MapBloatAndStore(kMapFile, 0, uint32_t(bytes.size()), bytes.data(), &expanded, &progress), 1u);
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
        auto* v = new CModelView(kAgent);
        ASSERT_EQ(AgentViewAdd(v), 1u);
        StoreComposite();
        HModel m = HModel::None;
        float scale = 0.0f;
        const uint32_t appearance = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) |
                                    CharDataPackAppearanceField(6, 0);
        player = CompositePlayerCreate(0, 0, appearance, v->position, &m, &scale);
        ASSERT_NE(player, HCompositePlayer::None);
        ASSERT_NE(m, HModel::None);
        SettleAndBuild();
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
        if (player != HCompositePlayer::None) HandleClose(reinterpret_cast<HandleRecord*>(player));
        EXPECT_EQ(CompositeLiveCount(), 0u);
        CompositeCacheClear();
        CompositeDataFree();
        CompositeSetRectsProc(nullptr);
        DnSetEnabled(1);
        AgentSetClientCalls(nullptr);
        MapSetCurrent(nullptr);
        MapRecorder::Remove();
        GrTransShutdown();
        WindowFixture::TearDown();
    }
    void StoreFile(FileId id, uint32_t stream, const std::vector<uint8_t>& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    // The composite data, the skeleton, the four pieces and their red textures, in the archive.
    void StoreComposite() {
        AgentClientCalls calls{};
        calls.CharCliUnpackAppearanceField = &CharDataUnpackAppearanceField;
        AgentSetClientCalls(&calls);
        CompositeSetRectsProc(&OwnedRects);
        CpsDescription d;
        std::string error;
        ASSERT_TRUE(CpsParse(cpswindow::kData, &d, &error)) << error;
        StoreFile(kCompositeDataFileId, 0, CpsEncode(d));
        CompositeDataLoad(kCompositeDataFileId);
        Store(520, cpswindow::kSkeleton);
        ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, {64, 64}, 1, nullptr);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
        for (uint32_t i = 0; i < 64 * 64; ++i) p[i] = kRed;
        ImgBytes bytes;
        EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, {64, 64}, 1), 1u);
        GrImageFree(image);
        const std::vector<uint8_t> red(bytes.Data(), bytes.Data() + bytes.Count());
        for (uint32_t c = 0; c < 4; ++c) {
            Store(530 + 10 * c, Piece(kRects[c]));
            StoreFile(730 + 10 * c, 0, red);
        }
    }
    // Loads the component textures and rebuilds the composite, as frames in the game do.
    void SettleAndBuild() {
        const CICompositePlayer* p = static_cast<const CICompositePlayer*>(
            HandleGetObject(reinterpret_cast<HandleRecord*>(player), HandleTagCompositePlayer));
        ASSERT_NE(p, nullptr);
        for (uint32_t c = 0; c < kCompositeComponents; ++c)
            for (uint32_t i = 0; i < 4; ++i)
                if (p->Body(c).Texture(i) != HGrTexture::None) {
                    uint32_t w = 0, h = 0, n = 0, flags = 0;
                    DdiTextureDescribe(GrTextureGetId(p->Body(c).Texture(i)), &w, &h, &n, &flags);
                }
        CompositeUpdate();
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
        EXPECT_TRUE(ShowsRed(At(with, kWidth / 2, kHeight / 2)))
            << std::hex << At(with, kWidth / 2, kHeight / 2) << ": the character's colour at the centre";
        EXPECT_EQ(At(with, 4, 4), At(without, 4, 4));
        EXPECT_EQ(At(with, kWidth - 4, kHeight - 4), At(without, kWidth - 4, kHeight - 4));
    }

    HCompositePlayer player = HCompositePlayer::None;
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
