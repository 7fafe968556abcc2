// Impostors: view sizes and view indices, records shared per direction class, the fade on first
// sight and its steps, render flag 0x2, the quad's alpha and the opacity left for the model.
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTex.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_impostor_test {

namespace {

TEST(MdlImpostorViews, SizesFromTheBounds) {
    struct {
        float radius, height;
        uint32_t width, h;
    } cases[] = {{20, 72, 32, 32}, {50, 20, 64, 32}, {10, 95, 32, 64}, {46, 92, 64, 64}, {45, 90, 32, 32},
                 {45.5f, 30, 64, 64}, {100, 49, 64, 32}};
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        ModelImpostorViewSize(c.radius, c.height, &w, &h);
        EXPECT_EQ(w, c.width) << c.radius << " " << c.height;
        EXPECT_EQ(h, c.h) << c.radius << " " << c.height;
    }
}

TEST(MdlImpostorViews, IndexBySector) {
    struct {
        float a, b;
        uint32_t view;
    } cases[] = {{1, 0, 4}, {1, 0.0001f, 3}, {0, 1, 2}, {-1, -1, 6}, {-1, 1, 1}, {-1, 0.5f, 0}, {1, -1, 5},
                 {-1, -0.5f, 7}, {0.5f, 1, 2}, {0, 0, 5}};
    for (const auto& c : cases) EXPECT_EQ(ModelImpostorViewIndex(c.a, c.b), c.view) << c.a << ", " << c.b;
}

// A bounded model of two parts (radius 20, top 72) with an impostor distance of 500 inches.
const char kModel[] = R"(geometry
  signature 0x71
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  0 10 0  0 0 -72
    normalv 0 -1 0  1 0 0  0 1 0  0 0 -1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
  geoset material=0
    positions -10 -10 0  10 -10 0  0 10 0  0 0 -72
    normalv 0 -1 0  1 0 0  0 1 0  0 0 -1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
end
animation
  signature 0x71
  flags 0x6
  impostor 500
  bounds 0 20 72 0
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
)";

class MdlImpostorTest : public ModelGraphicsTest {
protected:
    static constexpr uint32_t kAlphaTargetCaps = 0x100000;
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        // The recording device reports an alpha render-target format, so that sheets are made.
        for (uint32_t set = 0; set < 3; ++set)
            DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, kAlphaTargetCaps, 0);
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        ModelImpostorsInitialize();
    }
    void TearDown() override {
        for (HModel h : handles) HandleClose(reinterpret_cast<HandleRecord*>(h));
        handles.clear();
        ModelImpostorsShutdown();
        ModelTexShutdown();
        ModelGraphicsTest::TearDown();
    }
    static uint32_t Index(ModelInstance* m) { return uint32_t(reinterpret_cast<uintptr_t>(m->impostor)); }
};

TEST_F(MdlImpostorTest, RecordsAreSharedPerDirectionClass) {
    const std::wstring name = Model(0x7101, kModel);
    ModelInstance* a = Make(name);
    ModelInstance* b = Make(name, 0, {100, 0, 0});
    ASSERT_NE(a->impostor, nullptr);
    EXPECT_EQ(ModelImpostorRecordOf(Index(a)), ModelImpostorRecordOf(Index(b)));
    // Forward (0, 1) and (1, 0) lie in different sectors.
    HModel hb = handles.back();
    ModelSetPosition(hb, {100, 0, 0}, {1, 0, 0});
    EXPECT_NE(ModelImpostorRecordOf(Index(a)), ModelImpostorRecordOf(Index(b)));
    EXPECT_EQ(ModelImpostorLiveRecords(), 2u);
    ModelSetPosition(hb, {100, 0, 0}, {0, 1, 0});
    EXPECT_EQ(ModelImpostorRecordOf(Index(a)), ModelImpostorRecordOf(Index(b)));
    EXPECT_EQ(ModelImpostorLiveRecords(), 1u);
}

TEST_F(MdlImpostorTest, FadeOnFirstSightAndItsSteps) {
    const std::wstring name = Model(0x7102, kModel);
    ModelInstance* distant = Make(name);
    ModelInstance* close = Make(name, 0, {0, 0, 0});
    ASSERT_NE(distant->impostor, nullptr);
    uint32_t counted = 0;
    ASSERT_NE(ModelImpostorsEnabled(), 0u); // the fixture's device has an alpha target
    // Seen first from 1000 inches: fully faded at once; from 100 inches: 0.
    ModelImpostorUpdate(distant->impostor, {0, -1000, 0}, 500 * 500, 1000, 0, &counted);
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(ModelImpostorGetFade(distant->impostor), kModelImpostorFadeFull);
    ModelImpostorUpdate(close->impostor, {0, -100, 0}, 500 * 500, 1000, 0, &counted);
    EXPECT_EQ(ModelImpostorGetFade(close->impostor), 0);
    // Coming closer takes the fade down by the elapsed model time; flag 0x2 leaves it alone.
    ModelImpostorUpdate(distant->impostor, {0, -100, 0}, 500 * 500, 1000 + 75000, 0, &counted);
    EXPECT_EQ(ModelImpostorGetFade(distant->impostor), 75000);
    ModelImpostorUpdate(distant->impostor, {0, -100, 0}, 500 * 500, 1000 + 100000, 0x2, &counted);
    EXPECT_EQ(ModelImpostorGetFade(distant->impostor), 75000);
    // Requested opacity 255 at fade 75000: quad alpha 127, the model keeps 128.
    uint8_t left = 0;
    EXPECT_EQ(ModelImpostorFade(distant->impostor, &left, 255.0f), 0u);
    EXPECT_EQ(left, 128u);
    // With flag 0x1 inside the distance: 0, counted untouched.
    counted = 7;
    EXPECT_EQ(ModelImpostorUpdate(close->impostor, {0, -100, 0}, 500 * 500, 2000, 0x1, &counted), 0u);
    EXPECT_EQ(counted, 7u);
}

// Without an alpha render-target format no sheets are made: impostors stay disabled and a
// distant instance counts as near (drawn as the model).
TEST_F(MdlImpostorTest, NoAlphaTargetNoImpostors) {
    ModelImpostorsShutdown();
    for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, 0, 0);
    ModelImpostorsInitialize();
    EXPECT_EQ(ModelImpostorsEnabled(), 0u);
    const std::wstring name = Model(0x7104, kModel);
    ModelInstance* m = Make(name);
    ASSERT_NE(m->impostor, nullptr);
    uint32_t counted = 0;
    EXPECT_EQ(ModelImpostorUpdate(m->impostor, {0, -1000, 0}, 500 * 500, 1000, 0, &counted), 0u);
    EXPECT_EQ(ModelImpostorGetFade(m->impostor), 0);
}

TEST_F(MdlImpostorTest, FullyFadedLeavesTheModelNothing) {
    const std::wstring name = Model(0x7103, kModel);
    ModelInstance* m = Make(name);
    uint32_t counted = 0;
    ModelImpostorUpdate(m->impostor, {0, -1000, 0}, 500 * 500, 1000, 0, &counted);
    ASSERT_EQ(ModelImpostorGetFade(m->impostor), kModelImpostorFadeFull);
    uint8_t left = 9;
    EXPECT_EQ(ModelImpostorFade(m->impostor, &left, 255.0f), 1u);
    EXPECT_EQ(left, 1u); // alpha 254: truncated
}

} // namespace

} // namespace model_mdl_impostor_test
