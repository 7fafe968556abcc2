// Models on the whole drawing stack: an animated model file written by the model tool's
// language, built, posed by the model clock and drawn by the Direct3D 9 back end at two model
// times, seen from above through an orthographic projection; the placeholder column of a file
// that does not exist; an instance whose effect adds a colour stage; and a far model drawn as its
// impostor until the camera comes closer.
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTest.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"
#include "tools/tmet/TmetText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlImpostor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr Color32 kClear = 0xFF102030u;

// A 20-inch square (both faces) on bone 0; bone 0 slides 40 inches along x over the first second.
const char kSlider[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  10 10 0  -10 10 0
    normalv 0 0 -1  0 0 -1  0 0 -1  0 0 -1
    indices 0 1 2  0 2 3  0 2 1  0 3 2
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 14 1 0
  bone 0 0 0 flags=0x0
    t 0 0 0 0
    t 100000 40 0 0
  sequence 1 0 100000 0 0 0 0
end
)";

class MdlWindowTest : public testing::Test {
protected:
    void SetUp() override {
        device = Dx9StackOpenDevice(kWidth, kHeight);
        ASSERT_NE(device, HGrDevice::None);
        std::wstring dir = temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        TimeSetClockSource(&kClock);
        ModelSetKeepCache(1);
    }
    void TearDown() override {
        for (HModel m : models) HandleClose(reinterpret_cast<HandleRecord*>(m));
        ModelSetKeepCache(0);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a live model would hold records the cache frees";
        ModelCacheEmpty();
        FileSetDefaultArchive(HArchive::None);
        if (archive != HArchive::None) HandleClose(archive);
        TimeSetClockSource(nullptr);
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    }
    // Stores a model file from its description; its packed name.
    std::wstring Store(FileId id, const char* text) {
        MdlDescription d;
        std::string error;
        EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
        EXPECT_NE(f, HFile::None);
        if (f != HFile::None) {
            EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
            HandleClose(f);
        }
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }
    HModel Make(const wchar_t* name, const Vector3& at) {
        HModel m = ModelCreate(name, at, kModelReadyChecked, nullptr);
        models.push_back(m);
        return m;
    }
    // Renders the model after `seconds` of model time and reads the frame back. Two inches a
    // pixel, the world origin at pixel (80, 60), x to the right and y downwards.
    std::vector<uint32_t> Frame(HModel model, float seconds) {
        ModelAdvanceTime(seconds);
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, {0, 0, 500}); // in front of the camera, columns included
        GrTransLoadIdentity(GrStackObject);
        ModelViewChanged(0, 0, -500, 0, 0, 1);
        Array<HGrModel> list;
        ModelRender(model, &list, seconds, 0);
        EXPECT_GE(list.Count(), 1u);
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // The drawn pixels (not the clear colour): their count and the centre of their columns.
    static uint32_t Drawn(const std::vector<uint32_t>& pixels, float* centreX, float* centreY) {
        uint32_t n = 0;
        double sx = 0, sy = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if ((pixels[y * kWidth + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu)) {
                    ++n;
                    sx += x + 0.5;
                    sy += y + 0.5;
                }
        *centreX = n ? float(sx / n) : -1;
        *centreY = n ? float(sy / n) : -1;
        return n;
    }

    HGrDevice device = HGrDevice::None;
    std::vector<HModel> models;

private:
    static uint32_t Now() { return 1000; }
    static uint64_t FileTime() { return 0; }
    static constexpr TimeClockSource kClock = {&Now, &FileTime};
    HvTempDir temp;
    HArchive archive = HArchive::None;
};

TEST_F(MdlWindowTest, AnAnimatedModelIsDrawnWhereItsPlacementAndSkeletonPutIt) {
    // Placed 60 inches along x: the square is centred on pixel 110, then 20 inches (10 pixels)
    // further once bone 0 has moved half way.
    HModel m = Make(Store(0xC1, kSlider).c_str(), {60, 0, 0});
    ASSERT_TRUE(ModelFromHandle(m)->flags & kModelBuilt);
    ModelPlaySequence(m, 1, kModelPlayCut);
    float x0, y0, x1, y1;
    const uint32_t n0 = Drawn(Frame(m, 0), &x0, &y0);
    const uint32_t n1 = Drawn(Frame(m, 0.5f), &x1, &y1);
    EXPECT_NEAR(n0, 100u, 25u); // 10 x 10 pixels
    EXPECT_NEAR(n1, 100u, 25u);
    EXPECT_NEAR(x0, 110.0f, 1.0f);
    EXPECT_NEAR(y0, 60.0f, 1.0f);
    EXPECT_NEAR(x1, 120.0f, 1.0f);
    EXPECT_NEAR(y1, 60.0f, 1.0f);
}

TEST_F(MdlWindowTest, AMissingFileIsDrawnAsThePlaceholderColumn) {
    // The column (radius 36, four sides) seen from above at -80 inches: a square of about 51
    // inches a side (26 pixels) around pixel 40.
    HModel m = Make(L"no such model.mdl", {-80, 0, 0});
    ASSERT_FALSE(ModelFromHandle(m)->flags & kModelBuilt);
    float x, y;
    const uint32_t n = Drawn(Frame(m, 0), &x, &y);
    EXPECT_GT(n, 300u);
    EXPECT_LT(n, 1400u);
    EXPECT_NEAR(x, 40.0f, 1.5f);
    EXPECT_NEAR(y, 60.0f, 1.5f);
}

// A 20-inch square textured from blit slot 0 (the instance's replacement texture).
const char kTextured[] = R"(geometry
  signature 0x52
  blit 1
  texgroup 0 1 0 0
    texref 1 0 0 0 0 1
  geoset material=0
    positions -10 -10 0  10 -10 0  10 10 0  -10 10 0
    normalv 0 0 -1  0 0 -1  0 0 -1  0 0 -1
    texsets 1
    uv 0 0  1 0  1 1  0 1
    indices 0 1 2  0 2 3  0 2 1  0 3 2
    groups 4:1
    bones 0
  end
end
animation
  signature 0x52
  bone 0 0 0 flags=0x0
  sequence 1 0 100000 0 0 0 0
end
names 3003 skin.tex
)";

TEST_F(MdlWindowTest, AnEffectStageChangesTheDrawnColour) {
    // Effect 3 appends a stage of a pure red colour texture (stored operation 2).
    TmetDescription d;
    std::string error;
    ASSERT_TRUE(TmetParse("colour 0xffff0000\neffect 3\n  stage 2 0 0 0 -1\n", &d, &error)) << error;
    const std::vector<uint8_t> fx = TmetEncode(d);
    HvTempDir dir;
    const std::wstring path = dir.Path(L"fx.tmet");
    int err = -1;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    FileWriteAll(f, fx.data(), uint32_t(fx.size()));
    HandleClose(f);
    ASSERT_TRUE(ModelEffectsInitialize(ModelEffectTableOf(0), path.c_str()));

    const Color32 grey = 0xFF808080u;
    HGrTexture textures[6] = {GrTextureCreateSolid(&grey)};
    const std::wstring name = Store(0xC3, kTextured);
    HModel plain = ModelCreate(name.c_str(), {0, 0, 0}, kModelReadyChecked, textures);
    models.push_back(plain);
    HModel tinted = ModelCreate(name.c_str(), {0, 0, 0}, kModelReadyChecked, textures);
    models.push_back(tinted);
    GrTextureClose(textures[0]);
    ASSERT_TRUE(ModelFromHandle(tinted)->flags & kModelBuilt);
    ModelAddEffect(tinted, 3);
    ASSERT_EQ(ModelFromHandle(tinted)->effects[0], 3u);

    const std::vector<uint32_t> a = Frame(plain, 0), b = Frame(tinted, 0);
    // Both draw the square at the centre; its colour differs.
    const uint32_t centre = 60 * kWidth + 80;
    EXPECT_NE(a[centre] & 0xFFFFFFu, kClear & 0xFFFFFFu);
    EXPECT_NE(b[centre] & 0xFFFFFFu, kClear & 0xFFFFFFu);
    EXPECT_NE(a[centre] & 0xFFFFFFu, b[centre] & 0xFFFFFFu)
        << std::hex << a[centre] << " " << b[centre];
    ModelTexShutdown();
}

// Two crossed 40-inch boxes' worth of faces (a bounded model of two parts, radius 20, top 40,
// impostor distance 300 inches).
const char kFar[] = R"(geometry
  signature 0x53
  texgroup 0 1 0 0
  geoset material=0
    positions -20 -20 0  20 -20 0  20 20 0  -20 20 0  -20 -20 -40  20 -20 -40  20 20 -40  -20 20 -40
    normalv 0 0 1  0 0 1  0 0 1  0 0 1  0 0 -1  0 0 -1  0 0 -1  0 0 -1
    indices 4 5 6  4 6 7  4 6 5  4 7 6  0 1 5  0 5 4  0 5 1  0 4 5  1 2 6  1 6 5  1 6 2  1 5 6
    groups 8:1
    bones 0
  end
  geoset material=0
    positions -20 -20 0  20 -20 0  20 20 0  -20 20 0  -20 -20 -40  20 -20 -40  20 20 -40  -20 20 -40
    normalv 0 0 1  0 0 1  0 0 1  0 0 1  0 0 -1  0 0 -1  0 0 -1  0 0 -1
    indices 2 3 7  2 7 6  2 7 3  2 6 7  3 0 4  3 4 7  3 4 0  3 7 4
    groups 8:1
    bones 0
  end
end
animation
  signature 0x53
  flags 0x6
  impostor 300
  bounds 0 20 40 0
  bone 0 0 0 flags=0x0
  sequence 1 0 100000 0 0 0 0
end
)";

// Renders the model seen from the side (the camera on the -y axis at `distance`, looking along
// +y, two inches a pixel, orthographic) after `seconds` of model time.
std::vector<uint32_t> SideFrame(HGrDevice device, HModel model, float distance, float seconds) {
    ModelAdvanceTime(seconds);
    GrTransLoadIdentity(GrStackProjection);
    GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 4096.0f);
    GrTransLoadIdentity(GrStackView);
    GrTransLookAt(GrStackView, {0, -distance, -20}, {0, 0, -20}, {0, 0, -1});
    GrTransLoadIdentity(GrStackObject);
    ModelViewChanged(0, -distance, -20, 0, 1, 0);
    Array<HGrModel> list;
    ModelRender(model, &list, seconds, 0);
    GrModelCaptureTransformsList(list.Count(), list.Data());
    GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
    GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
    GrDeviceEndScene(device);
    std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
    const uint32_t size[2] = {kWidth, kHeight};
    GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
    GrDeviceEndFrame(device);
    return pixels;
}

TEST_F(MdlWindowTest, AFarModelIsDrawnAsItsImpostorUntilTheCameraComesCloser) {
    ModelImpostorsInitialize();
    if (!ModelImpostorsEnabled()) {
        ModelImpostorsShutdown();
        GTEST_SKIP() << "the device has no alpha render-target format";
    }
    const std::wstring name = Store(0xC4, kFar);
    HModel m = Make(name.c_str(), {0, 0, 0});
    ModelInstance* mi = ModelFromHandle(m);
    ASSERT_TRUE(mi->flags & kModelBuilt);
    ASSERT_NE(mi->impostor, nullptr);
    // From 1000 inches, beyond the impostor distance: the quad alone is drawn, its view resident.
    float x0, y0, x, y;
    const std::vector<uint32_t> far = SideFrame(device, m, 1000, 0);
    const uint32_t n0 = Drawn(far, &x0, &y0);
    Array<HGrModel> list;
    ModelRender(m, &list, 0, 0x2);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], ModelImpostorGetModel(mi->impostor));
    EXPECT_EQ(ModelImpostorGetFade(mi->impostor), kModelImpostorFadeFull);
    EXPECT_EQ(ModelImpostorResidentCount(), 1u);
    // The quad shows the captured picture: the model's 40-inch side (20 x 20 pixels) where the
    // model stands, in the model's own colour; the picture's empty rest adds nothing.
    EXPECT_NEAR(n0, 400u, 60u);
    EXPECT_NEAR(x0, 80.0f, 2.0f);
    EXPECT_NEAR(y0, 60.0f, 2.0f);
    // From 100 inches, after 2 s of model time the fade is back at 0 and the model is drawn.
    SideFrame(device, m, 100, 1.0f);
    const std::vector<uint32_t> near = SideFrame(device, m, 100, 1.0f);
    const uint32_t n1 = Drawn(near, &x, &y);
    EXPECT_EQ(ModelImpostorGetFade(mi->impostor), 0);
    list.Truncate(0);
    ModelRender(m, &list, 0, 0x2);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_NE(list.Count() ? list[0] : HGrModel::None, ModelImpostorGetModel(mi->impostor));
    EXPECT_NEAR(n1, 400u, 60u);
    EXPECT_NEAR(x, 80.0f, 2.0f);
    // The picture and the model agree in colour at the model's centre (pixel (80, 60)).
    const uint32_t centre = 60 * kWidth + 80;
    EXPECT_NE(near[centre] & 0xFFFFFFu, kClear & 0xFFFFFFu);
    for (uint32_t shift : {0u, 8u, 16u})
        EXPECT_NEAR(int(far[centre] >> shift & 0xFF), int(near[centre] >> shift & 0xFF), 12)
            << std::hex << far[centre] << " " << near[centre];
    ModelImpostorsShutdown();
}

} // namespace
