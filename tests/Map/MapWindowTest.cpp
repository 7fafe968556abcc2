// Water and shore drawn on a real Direct3D 9 device (the water also on Direct3D 8) in a window
// (Xvfb), read back from the back buffer: the water disc covers the pixels within its radius and
// leaves the others to the clear colour; a shore strip shows along its chain and nowhere far from
// it.
#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/ShrApi.h"
#include "MapTestSupport.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include <cstring>

namespace {

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr Color32 kClear = 0xFF204060u;

class MapWindowTest : public MapContextTest {
protected:
    void SetUp() override {
        MapContextTest::SetUp();
        device = Dx9StackOpenDevice(kWidth, kHeight, BackEnd());
        ASSERT_NE(device, HGrDevice::None);
        // One unit per pixel seen from above, depth 0..1.
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{0, 0, float(kWidth), float(kHeight)}, 1.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLoadIdentity(GrStackObject);
    }
    void TearDown() override {
        GrTransShutdown();
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
        MapContextTest::TearDown();
    }
    std::vector<uint32_t> DrawFrame(Array<HGrModel>& models) {
        GrModelCaptureTransformsList(models.Count(), models.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[y * kWidth + x] & 0xFFFFFFu; }
    virtual uint32_t BackEnd() const { return GrBackEndDx9; }
    HGrDevice device = HGrDevice::None;
};

// The same on the Direct3D 8 back end.
class MapWindowDx8Test : public MapWindowTest {
protected:
    uint32_t BackEnd() const override { return GrBackEndDx8; }
};

TEST_F(MapWindowTest, WaterCoversItsDisc) {
    MapWater* w = MapWaterCreate();
    MapWaterSettings s{};
    s.level = -0.5f; // z 0.5, inside the depth range
    s.radius = 100;
    const uint8_t pattern[4] = {200, 100, 50, 255}, model[4] = {255, 255, 255, 255};
    std::memcpy(s.pattern, pattern, 4);
    std::memcpy(s.model, model, 4);
    const uint8_t sun[3] = {255, 255, 255};
    uint32_t reflect = 0;
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect);
    ASSERT_NE(w->model, HGrModel::None);
    Array<HGrModel> models;
    MapWaterRender(w, &models);
    ASSERT_EQ(models.Count(), 1u);
    const std::vector<uint32_t> pixels = DrawFrame(models);
    // Pixel rows count from the top (world y 120): pixel (x, y) shows world (x, 120 - y).
    EXPECT_NE(At(pixels, 30, 100), kClear & 0xFFFFFFu) << "inside the disc (kind " << w->kind << ")";
    EXPECT_NE(At(pixels, 60, 50), kClear & 0xFFFFFFu) << "inside the disc";
    EXPECT_EQ(At(pixels, 155, 115), kClear & 0xFFFFFFu) << "beyond the radius";
    EXPECT_EQ(At(pixels, 20, 10), kClear & 0xFFFFFFu) << "beyond the radius";
    MapWaterDestroy(w);
}

// Water with a fresnel value takes kind 3, on Direct3D 9 the stored material and its technique:
// an opaque pattern colour ("waterAbsorption", alpha 255) is what the surface shows, whatever
// the reflection and the base texture hold.
TEST_F(MapWindowTest, TheStoredWaterMaterialShowsItsColours) {
    MapWater* w = MapWaterCreate();
    MapWaterSettings s{};
    s.level = -0.5f;
    s.radius = 100;
    s.fresnel = 0.5f;
    const uint8_t pattern[4] = {200, 100, 50, 255}, model[4] = {255, 255, 255, 255}; // blue, green, red, alpha
    std::memcpy(s.pattern, pattern, 4);
    std::memcpy(s.model, model, 4);
    const uint8_t sun[3] = {255, 255, 255};
    uint32_t reflect = 0;
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect);
    ASSERT_NE(w->model, HGrModel::None);
    ASSERT_EQ(w->kind, 3u) << "the device takes the stored material";
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect); // the constants of the frame
    Array<HGrModel> models;
    MapWaterRender(w, &models);
    const std::vector<uint32_t> pixels = DrawFrame(models);
    for (const uint32_t at : {At(pixels, 30, 100), At(pixels, 60, 50)}) {
        EXPECT_NEAR(int(at >> 16 & 0xFF), 50, 3) << std::hex << at;
        EXPECT_NEAR(int(at >> 8 & 0xFF), 100, 3) << std::hex << at;
        EXPECT_NEAR(int(at & 0xFF), 200, 3) << std::hex << at;
    }
    EXPECT_EQ(At(pixels, 155, 115), kClear & 0xFFFFFFu) << "beyond the radius";
    MapWaterDestroy(w);
}

// The stored material's technique shifts the reflection's lookup by the bump map (texbem on
// stage 1): the draw gives that stage the water's bump matrix, the second slot-2 scale x 0.04.
TEST_F(MapWindowTest, TheStoredWaterMaterialGivesTheReflectionItsBumpMatrix) {
    Dx9Device* dx = Dx9DdiGetDevice(GrDeviceGetId(device));
    ASSERT_TRUE(dx && dx->device);
    MapWater* w = MapWaterCreate();
    MapWaterSettings s{};
    s.level = -0.5f;
    s.radius = 100;
    s.fresnel = 0.5f;
    s.slot2Second = 5.0f; // a bump matrix of 0.2 x the identity
    const uint8_t pattern[4] = {200, 100, 50, 128}, model[4] = {255, 255, 255, 255};
    std::memcpy(s.pattern, pattern, 4);
    std::memcpy(s.model, model, 4);
    const uint8_t sun[3] = {255, 255, 255};
    uint32_t reflect = 0;
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect);
    ASSERT_EQ(w->kind, 3u) << "the device takes the stored material";
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect);
    const float stale = 0.75f;
    DWORD bits;
    std::memcpy(&bits, &stale, 4);
    for (uint32_t k = 0; k < 4; ++k)
        dx->device->SetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(D3DTSS_BUMPENVMAT00 + k), bits);
    Array<HGrModel> models;
    MapWaterRender(w, &models);
    DrawFrame(models);
    const float want[4] = {0.2f, 0.0f, 0.0f, 0.2f}; // 00, 01, 10, 11
    for (uint32_t k = 0; k < 4; ++k) {
        DWORD got = 0;
        ASSERT_EQ(dx->device->GetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(D3DTSS_BUMPENVMAT00 + k), &got), D3D_OK);
        float v;
        std::memcpy(&v, &got, 4);
        EXPECT_NEAR(v, want[k], 1e-6f) << "BUMPENVMAT" << (k / 2) << (k % 2);
    }
    MapWaterDestroy(w);
}

// On Direct3D 8 water with a fresnel value takes kind 3 as a program material: its pixel program
// alone, the vertices on the fixed-function path. The pattern colour ("waterAbsorption", alpha
// 255) is what the surface shows; without its constants the program drew nothing but the clear
// colour behind a transparent surface.
TEST_F(MapWindowDx8Test, TheProgramWaterMaterialShowsItsColours) {
    MapWater* w = MapWaterCreate();
    MapWaterSettings s{};
    s.level = -0.5f;
    s.radius = 100;
    s.fresnel = 0.5f;
    const uint8_t pattern[4] = {200, 100, 50, 255}, model[4] = {255, 255, 255, 255}; // blue, green, red, alpha
    std::memcpy(s.pattern, pattern, 4);
    std::memcpy(s.model, model, 4);
    const uint8_t sun[3] = {255, 255, 255};
    uint32_t reflect = 0;
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect);
    ASSERT_NE(w->model, HGrModel::None);
    if (w->kind != 3u) {
        MapWaterDestroy(w);
        GTEST_SKIP() << "this adapter draws water of kind " << w->kind << " on Direct3D 8 (no pixel programs)";
    }
    MapWaterUpdate(w, 0.0f, {0, 0, 0}, {0, 0, 1}, sun, s, &reflect); // the constants of the frame
    Array<HGrModel> models;
    MapWaterRender(w, &models);
    const std::vector<uint32_t> pixels = DrawFrame(models);
    for (const uint32_t at : {At(pixels, 30, 100), At(pixels, 60, 50)}) {
        EXPECT_NEAR(int(at >> 16 & 0xFF), 50, 3) << std::hex << at;
        EXPECT_NEAR(int(at >> 8 & 0xFF), 100, 3) << std::hex << at;
        EXPECT_NEAR(int(at & 0xFF), 200, 3) << std::hex << at;
    }
    EXPECT_EQ(At(pixels, 155, 115), kClear & 0xFFFFFFu) << "beyond the radius";
    MapWaterDestroy(w);
}

TEST_F(MapWindowTest, AShoreStripShowsAlongItsChain) {
    // A closed chain (no fading ends) around a square; its strip lies outside the square.
    std::vector<uint8_t> chunk;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(ShoreMagic);
    u32(ShoreVersion);
    u32(1);
    u32(1);
    f32(1.5f); // vertices at z 0.25 and 0.5
    f32(1.0f);
    f32(0.0f); // no animation: both layers at intensity 0.9
    u32(4);
    for (float p : {60.0f, 40.0f, 60.0f, 80.0f, 100.0f, 80.0f, 100.0f, 40.0f}) f32(p);
    u32(0);
    chunk.push_back(255);
    u32(0);
    const wchar_t deps[] = {L'x', 0, 0}; // not a packed name: a white texture of 128 x 128
    Shore* shore = ShoreLoad({0, 0, 3072, 3072}, chunk.data(), uint32_t(chunk.size()), deps);
    ASSERT_NE(shore, nullptr);
    shore->chains[0]->width = shore->chains[0]->height = 14; // a strip 12 pixels wide
    ShoreUpdate(shore, {80, 60, -100}, 0.0f, 0.0f);
    MapVisFillMasks();
    Array<HGrModel> models;
    ASSERT_EQ(ShoreRender(shore, &models), 2u);
    const std::vector<uint32_t> pixels = DrawFrame(models);
    uint32_t changed = 0;
    // The side from (100, 40) to (60, 40) runs west: its strip lies south of it (world y 28 to
    // 40, pixel rows 80 to 92).
    for (uint32_t x = 62; x < 98; ++x) changed += At(pixels, x, 86) != (kClear & 0xFFFFFFu) ? 1u : 0u;
    EXPECT_GT(changed, 20u) << "the strip along the square's side at y = 40";
    EXPECT_EQ(At(pixels, 80, 60), kClear & 0xFFFFFFu) << "inside the square";
    EXPECT_EQ(At(pixels, 150, 110), kClear & 0xFFFFFFu) << "far away";
    ShoreDestroy(shore);
}

} // namespace
