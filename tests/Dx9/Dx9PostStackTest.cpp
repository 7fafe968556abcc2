// Post-processing on a real window: the renderer's passes (scene texture, downsample, blurs,
// composites) run their built-in shader programs on Direct3D 9 under Wine, and the frame read
// back shows what the composites compute.
#include "Engine/Gr/GrTest.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Img/ImgFmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 256, kHeight = 192;

// Problems logged while a test runs: a refused program or pass would show here.
std::vector<std::wstring>& Problems() {
    static std::vector<std::wstring> lines;
    return lines;
}
void ProblemSink(int level, const wchar_t* text) {
    if (level == LogProblem) Problems().push_back(text);
}

class Dx9PostStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        Problems().clear();
        LogAddSink(&ProblemSink);
        device = Dx9StackOpenDevice(kWidth, kHeight);
        ASSERT_NE(device, HGrDevice::None);
        PostProcTestRestart();
        PostProcInit();
        ASSERT_NE(PostProcGetState().allowedPasses, 0u) << "the device does not qualify for post-processing";
    }
    void TearDown() override {
        for (HGrModel m : models) GrModelClose(m);
        PostProcShutdown();
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
        LogRemoveSink(&ProblemSink);
        for (const std::wstring& line : Problems()) ADD_FAILURE() << "logged: " << std::string(line.begin(), line.end());
    }
    // A quad of one solid colour over the middle of the window, in pixels with y up.
    void AddQuad(Color32 colour) {
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{0, 0, float(kWidth), float(kHeight)}, 1.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
        HGrMaterial material = GrMaterialCreateSolidColor(&colour);
        HGrModel m = GrModelCreateQuad(Rect{96, 64, 160, 128}, 1, 0.5f, material);
        GrMaterialClose(material);
        ASSERT_NE(m, HGrModel::None);
        GrModelSetTransform(m, 0);
        GrModelCaptureTransforms(m);
        models.push_back(m);
    }
    // Settles the effects, draws one frame through post-processing and reads it back.
    std::vector<uint32_t> Frame(uint32_t expectedPasses) {
        for (int i = 0; i < 120; ++i) PostProcUpdate(1.0f / 60.0f);
        EXPECT_EQ(PostProcGetState().framePasses, expectedPasses);
        Array<HGrModel> scene;
        for (HGrModel m : models) scene.Add(m);
        const Color32 black = 0xFF000000u;
        PostProcRender(scene, nullptr, 1, &black);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[y * kWidth + x] & 0xFFFFFFu; }

    HGrDevice device = HGrDevice::None;
    std::vector<HGrModel> models;
};

TEST_F(Dx9PostStackTest, BloomKeepsTheSceneAndGlowsAroundBrightShapes) {
    PostProcSetBaseBloom(0, 0.5f);
    AddQuad(0xFFFFFFFFu);
    std::vector<uint32_t> pixels = Frame(PostProcBloom);
    // The quad covers x 96..160 and back-buffer rows 64..128.
    EXPECT_EQ(At(pixels, 128, 96), 0xFFFFFFu) << "the scene under the composite";
    const uint32_t glow = At(pixels, 162, 96);
    EXPECT_NE(glow, 0u) << "the blurred bright pass reaches past the quad's edge";
    EXPECT_EQ(glow & 0xFF, (glow >> 8) & 0xFF) << "a white glow stays grey";
    EXPECT_EQ(At(pixels, 4, 4), 0u) << "far from any bright shape the black clear stays black";
}

TEST_F(Dx9PostStackTest, TintWithoutSaturationTurnsColoursGrey) {
    const Color32 white = 0xFFFFFFFFu;
    PostProcSetBaseTint(&white, 0.5f, 0.0f);
    AddQuad(0xFFFF0000u);
    std::vector<uint32_t> pixels = Frame(PostProcTint);
    const uint32_t c = At(pixels, 128, 96);
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    EXPECT_GT(r, 20) << std::hex << c;
    EXPECT_LE(std::abs(r - g), 6) << std::hex << c;
    EXPECT_LE(std::abs(g - b), 6) << std::hex << c;
    EXPECT_EQ(At(pixels, 4, 4), 0u);
}

TEST_F(Dx9PostStackTest, EveryCompositeAndTheMotionBlurDrawTheScene) {
    // Each pass program runs on the device (no refusal is logged) and the quad still shows.
    struct Case {
        const char* name;
        void (*set)();
        uint32_t passes;
        bool distortion; // chosen by the enabled effects, not by a pass bit
    };
    const Case cases[] = {
        {"screen bloom", [] { PostProcSetBaseBloom(1, 0.5f); }, PostProcBloom, false},
        {"saturation", [] {
             const Color32 white = 0xFFFFFFFFu;
             PostProcSetBaseTint(&white, 0.0f, 0.5f);
         }, PostProcTint, false},
        {"distortion", [] {
             PostProcSetBaseBloom(0, 0.5f);
             PostProcFadeIn(0.0f);
             PostProcSetDistortion(0.05f, 4.0f, 1.0f);
         }, PostProcBloom, true},
        {"motion blur", [] {
             PostProcFadeIn(0.0f);
             PostProcSetMotionBlur(0.5f, 1.2f);
         }, PostProcMotionBlur, false},
    };
    AddQuad(0xFFFF00FFu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostProcReset();
        PostProcFadeOut(0.0f);
        PostProcUpdate(0.0f);
        c.set();
        std::vector<uint32_t> pixels = Frame(c.passes);
        EXPECT_EQ((PostProcGetState().enabledEffects & PostProcDistortion) != 0, c.distortion);
        EXPECT_NE(At(pixels, 128, 96), 0u);
        EXPECT_NE(At(pixels, 128, 96), 0x345678u);
    }
}

} // namespace
