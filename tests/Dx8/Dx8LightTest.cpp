// Lights on a real Direct3D 8 device: the slot as the device gets it, directions from outside
// that are refused, slots past the table that end the process, fixed-function enabling and the light constants of
// vertex-shader draws.
#include "tests/Dx8/Dx8TestSupport.h"

#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace IDx8;

constexpr float kInf = std::numeric_limits<float>::infinity();

// type, diffuse (blue, green, red), ambient (blue, green, red), vector, range start, end.
GrDdiLight Light(uint32_t slot, uint32_t type, float r, float g, float b, float ar, float ag, float ab, float x, float y,
                 float z, float start = kInf, float end = kInf) {
    GrDdiLight l{};
    l.h = {sizeof l, GrDdiCmdLight};
    l.slot = slot;
    l.words[0] = type;
    const float w[11] = {b, g, r, ab, ag, ar, x, y, z, start, end};
    std::memcpy(&l.words[1], w, sizeof w);
    return l;
}
uint32_t Send(uint32_t slot, const GrDdiLight& l) { return DxDdiExecute(slot, sizeof l, &l); }
uint32_t Dir(uint32_t slot, float ambient = 0.0f) {
    return Send(2, Light(slot, 0, 0.5f, 0.25f, 0.125f, ambient, ambient, ambient, 0, 0, 1));
}

class Dx8LightTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        Dx8DeviceTest::SetUp();
        ASSERT_EQ(Open(), GrDdiOk);
        Dx8Rec().ResetCounts();
    }
    const float* Staged(uint32_t reg) { return Dev()->staging[reg].v; }
};

TEST_F(Dx8LightTest, SlotsAsTheDeviceGetsThem) {
    ASSERT_EQ(Send(kSlot, Light(3, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 7, 8, 9, 10, 64)), GrDdiOk);
    ASSERT_EQ(Send(kSlot, Light(4, 1, 1, 1, 1, 0, 0, 0, 1, 2, 3)), GrDdiOk);      // range never set
    ASSERT_EQ(Send(kSlot, Light(5, 1, 1, 1, 1, 0, 0, 0, 1, 2, 3, 0, 1e30f)), GrDdiOk); // far reach
    ASSERT_EQ(Send(kSlot, Light(6, 0, 1, 1, 1, 0, 0, 0, 0, -1, 0)), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetLight), 4u);
    D3DLIGHT8 got{};
    ASSERT_EQ(Dev()->device->GetLight(3, &got), D3D_OK);
    EXPECT_EQ(got.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(got.Diffuse.r, 0.1f);
    EXPECT_FLOAT_EQ(got.Diffuse.b, 0.3f);
    EXPECT_FLOAT_EQ(got.Ambient.g, 0.5f);
    EXPECT_FLOAT_EQ(got.Position.z, 9.0f);
    EXPECT_FLOAT_EQ(got.Range, 64.0f);
    EXPECT_FLOAT_EQ(got.Attenuation1, 0.5f);
    const D3DLIGHT8& unset = Dev()->lights[4];
    EXPECT_EQ(unset.Attenuation0, 1.0f);
    EXPECT_EQ(unset.Attenuation1, 0.0f);
    EXPECT_EQ(unset.Range, 1e19f);
    EXPECT_EQ(Dev()->lights[5].Range, 1e19f);
    EXPECT_EQ(Dev()->lights[6].Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(Dev()->lights[6].Direction.y, -1.0f);
    EXPECT_EQ(Dev()->lights[6].Position.y, 0.0f);
}

TEST_F(Dx8LightTest, RefusedDirectionsReachNothing) {
    ASSERT_EQ(Dir(9), GrDdiOk);
    const D3DLIGHT8 before = Dev()->lights[9];
    Dx8Rec().ResetCounts();
    struct Case {
        GrDdiLight light;
        const wchar_t* line;
    };
    const Case cases[] = {
        {Light(9, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0), L"slot 9 has no direction"},
        {Light(9, 0, 1, 1, 1, 0, 0, 0, -0.0f, 0, 0), L"slot 9 has no direction"},
    };
    for (const Case& c : cases) {
        HvLogLines log;
        EXPECT_EQ(Send(kSlot, c.light), GrDdiOk);
        EXPECT_EQ(HvLogLines::Count(c.line), 1u) << c.light.slot;
    }
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetLight), 0u);
    EXPECT_EQ(std::memcmp(&Dev()->lights[9], &before, sizeof before), 0);
    // A point light at the origin is a light like any other.
    EXPECT_EQ(Send(kSlot, Light(9, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0)), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetLight), 1u);
    // While lost nothing is stored.
    Dev()->lost = 1;
    EXPECT_EQ(DxLightSet(Dev(), &cases[0].light), GrDdiDeviceLost);
    Dev()->lost = 0;
}

// The renderer hands out 32 light slots: a slot past them is its own fault and ends the process.
HV_CHILD_CASE(Dx8LightSlotPastTheTable) {
    Dx9TestUseEntry(&DxDdiExecute);
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    if (Dx9CreateDevice(2) != GrDdiOk || Dx9Apply(2, 0xFFFFFFFFu & ~0x80000u) != GrDdiOk) return;
    Send(2, Light(32, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1));
}

TEST(Dx8LightContract, SlotPastTheTableEndsTheProcess) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("Dx8LightSlotPastTheTable"), "DxLight", 110));
}

TEST_F(Dx8LightTest, FixedFunctionEnablesHighestSlotFirst) {
    for (uint32_t s : {1u, 4u, 7u}) ASSERT_EQ(Dir(s), GrDdiOk);
    DxLightEnableFixed(Dev(), true, 0x92); // slots 7, 4, 1
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::LightEnable), 3u);
    BOOL on = FALSE;
    ASSERT_EQ(Dev()->device->GetLightEnable(4, &on), D3D_OK);
    EXPECT_TRUE(on);
    DxLightEnableFixed(Dev(), true, 0x12); // 7 off
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::LightEnable), 4u);
    ASSERT_EQ(Dev()->device->GetLightEnable(7, &on), D3D_OK);
    EXPECT_FALSE(on);
    DxLightEnableFixed(Dev(), true, 0x12);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::LightEnable), 4u);
    Dx8Rec().ResetCounts();
    DxLightEnableFixed(Dev(), false, 0x80); // unlit: lighting off, nothing enabled
    DxLightEnableFixed(Dev(), false, 0x80);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetRenderState), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::LightEnable), 0u);
    EXPECT_EQ(Dx8Rec().Redundant(), 0u);
}

TEST_F(Dx8LightTest, TenDirectionalLightsLoadTheEightHighest) {
    uint32_t mask = 0;
    for (uint32_t s = 10; s < 20; ++s) {
        ASSERT_EQ(Dir(s, 0.01f * static_cast<float>(s)), GrDdiOk);
        mask |= 1u << s;
    }
    ASSERT_EQ(Send(kSlot, Light(25, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 4, 5, 6, 0, 64)), GrDdiOk);
    mask |= 1u << 25;
    uint32_t dir = 0, point = 0;
    DxLightLoadConstants(Dev(), mask, &dir, &point);
    EXPECT_EQ(dir, 8u);
    EXPECT_EQ(point, 1u);
    // Slot 19 first; slots 10 and 11 are not loaded but their ambient counts.
    EXPECT_FLOAT_EQ(Staged(18)[2], 1.0f);
    EXPECT_FLOAT_EQ(Staged(26)[0], 0.5f); // red
    EXPECT_FLOAT_EQ(Staged(26)[2], 0.125f);
    float sum = 1.0f;
    for (uint32_t s = 10; s < 20; ++s) sum += 0.01f * static_cast<float>(s);
    EXPECT_NEAR(Staged(17)[0], sum, 1e-5);
    EXPECT_EQ(Staged(17)[3], 1.0f);
    EXPECT_EQ(Staged(34)[0], 4.0f);
    EXPECT_FLOAT_EQ(Staged(34)[3], 2.0f); // 1 / (32 / 64)
    EXPECT_EQ(Staged(42)[3], 64.0f);
    // The same mask again: nothing reloaded; re-sending a slot in use reloads all of them.
    float old[4];
    std::memcpy(old, Staged(18), sizeof old);
    Dev()->staging[18].v[0] = 99.0f;
    DxLightLoadConstants(Dev(), mask, &dir, &point);
    EXPECT_EQ(Staged(18)[0], 99.0f);
    ASSERT_EQ(Dir(12), GrDdiOk);
    DxLightLoadConstants(Dev(), mask, &dir, &point);
    EXPECT_EQ(Staged(18)[0], old[0]);
    EXPECT_EQ(dir, 8u);
}

} // namespace
