// Shadows and footprints on the whole drawing stack: the shadow picture of a model written in
// the model tool's language, copied into its slot and shown on a quad, holds the caster's
// silhouette at its centre and nothing at its edges; prints laid on a flat fake terrain and
// drawn from above appear in the read-back.
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/window/AvWindowTestSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/AgentView/AvGroundTestSupport.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace avwindow;

namespace {

// A box 40 inches wide and 80 tall standing on the ground (z grows downward).
const char kBox[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -20 -20 0  20 -20 0  20 20 0  -20 20 0  -20 -20 -80  20 -20 -80  20 20 -80  -20 20 -80
    normalv 0 0 1  0 0 1  0 0 1  0 0 1  0 0 -1  0 0 -1  0 0 -1  0 0 -1
    indices 0 1 5  0 5 4  1 2 6  1 6 5  2 3 7  2 7 6  3 0 4  3 4 7  4 5 6  4 6 7  0 5 1  0 4 5  1 6 2  1 5 6  2 7 3  2 6 7  3 4 0  3 7 4  4 6 5  4 7 6
    groups 8:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 29 0 -80
  bounds 1 29 0 -80
  bone 0 0 0 flags=0x0
    t 0 0 0 0
    t 100000 0 0 0
  sequence 1 0 100000 0 0 0 0
end
)";

class AvGroundWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        StartContext();
        avground::InstallFakeMap();
        avground::Fake().sunRecord[4] = avground::FloatWord(1.0471976f); // 60 degrees
    }
    void TearDown() override {
        avground::RemoveFakeMap();
        WindowFixture::TearDown();
    }
    std::vector<uint32_t> ReadBack() {
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // The texture drawn over the whole back buffer.
    std::vector<uint32_t> ShowTexture(HGrTexture texture) {
        const uint32_t op = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        for (uint32_t s = GrStackProjection; s <= GrStackObject; ++s) {
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
        GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
        HGrModel quad = GrModelCreateQuad(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1, 0.0f, material);
        GrModelSetTransform(quad, 0);
        GrModelCaptureTransforms(quad);
        for (uint32_t s = GrStackProjection; s <= GrStackObject; ++s) GrTransPop(s, 1);
        GrMaterialClose(material);
        GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
        const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
        GrDeviceSetViewport(device, &whole);
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, 1, &quad, 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels = ReadBack();
        GrModelClose(quad);
        return pixels;
    }
    static uint32_t Luma(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); }
};

TEST_F(AvGroundWindowTest, TheShadowPictureHoldsTheCastersSilhouetteAndNothingAroundIt) {
    if (!(GrDeviceGetProperty(device, GrPropCaps) & kAgentShadowCapPictures))
        GTEST_SKIP() << "the device allows no picture shadows";
    const std::wstring name = Store(0xC7, kBox);
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HModel model = ModelCreate(name.c_str(), {0, 0, 0}, kModelReadyChecked, nullptr);
    ASSERT_NE(model, HModel::None);
    HShadow shadow = AgentShadowCreate(model, {0, 0, 0}, 1);
    ASSERT_EQ(AgentShadowFromHandle(shadow)->slot, 0);
    uint32_t drawn = 0;
    for (int i = 0; i < 2; ++i) AgentShadowDraw(shadow, model, {0, 0, 0}, 0, 0.016f, 1.0f, 100.0f, &drawn);
    EXPECT_EQ(drawn, 1u);
    // Back to the back buffer before the frame ends, as the agent view's pass does.
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    GrDeviceEndFrame(device);
    const std::vector<uint32_t> px = ShowTexture(AgentShadowGetSlotTexture(0));
    // The centre of the picture is the caster at half its height; the border is the clear colour.
    uint32_t centreLit = 0, borderLit = 0;
    for (uint32_t y = kHeight / 2 - 4; y < kHeight / 2 + 4; ++y)
        for (uint32_t x = kWidth / 2 - 4; x < kWidth / 2 + 4; ++x) centreLit += Luma(px[y * kWidth + x]) > 300;
    for (uint32_t x = 0; x < kWidth; ++x) {
        borderLit += Luma(px[x]) > 60;
        borderLit += Luma(px[(kHeight - 1) * kWidth + x]) > 60;
    }
    EXPECT_EQ(centreLit, 64u);
    EXPECT_EQ(borderLit, 0u);
    HandleClose(reinterpret_cast<HandleRecord*>(shadow));
    HandleClose(reinterpret_cast<HandleRecord*>(model));
    AgentShadowShutdown();
    AgentShadowSetLevel(kAgentShadowDefaultLevel);
}

TEST_F(AvGroundWindowTest, PrintsOnAFlatTerrainAppearFromAbove) {
    StoreTexture(kFootprintShaderTextureFile, 0xFFC0C0C0u);
    StoreTexture(kFootprintPlainTextureFile, 0xFFC0C0C0u);
    // The material the device allows first, then the plain one without the shader bits.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) GrDeviceRemoveCaps(device, 0x808000);
        FootprintInit();
        const uint32_t shader = FootprintUsesShader();
        const FootprintStep step{{1.0f, 0.0f, 0.0f}, 4.0f, 0};
        FootprintAdd(PathPos{100.0f, 40.0f, 0, 0}, Vector3{100.0f, 40.0f, 0.0f}, step);
        // Seen from 500 inches above, two inches a pixel.
        AvUtilStoreCamera({100, 40, -500}, {1, 0});
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, {-100, -40, 500});
        GrTransLoadIdentity(GrStackObject);
        Array<HGrModel> list;
        FootprintRender(&list);
        ASSERT_EQ(list.Count(), 1u);
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        const std::vector<uint32_t> px = ReadBack();
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        // The print is 28 x 56 inches: 14 x 28 pixels around the centre, and nothing far from it.
        uint32_t inside = 0, outside = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool changed = (px[y * kWidth + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
                const int dx = int(x) - int(kWidth / 2), dy = int(y) - int(kHeight / 2);
                if (std::abs(dx) <= 10 && std::abs(dy) <= 4) inside += changed;
                if (std::abs(dx) > 20 || std::abs(dy) > 12) outside += changed;
            }
        EXPECT_GT(inside, 100u) << "shader " << shader;
        EXPECT_EQ(outside, 0u) << "shader " << shader;
        FootprintShutdown();
    }
}

} // namespace
