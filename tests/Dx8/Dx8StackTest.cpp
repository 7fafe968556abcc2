// The Direct3D 8 back end under the renderer: a device of type 2 opened through the renderer on
// a real window clears and reads its frame back, and the automatic choice falls back to it.
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgFmt.h"
#include "Base/rtl/Handle.h"
#include "Os/OsWin.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kWidth = 96, kHeight = 72;

HGrDevice OpenDevice(uint32_t backEnd) {
    DxDdiRegister();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrFontInstall();
    HGrDevice device = GrDeviceCreate(backEnd, 0, HGrDevice::None);
    if (device == HGrDevice::None) return device;
    GrDeviceSetDefault(device);
    GrDeviceSetProperty(device, GrSettingsWindowed, GrPropWidth, kWidth);
    GrDeviceSetProperty(device, GrSettingsWindowed, GrPropHeight, kHeight);
    GrDeviceSelectSettings(device, GrSettingsWindowed);
    if (GrDeviceApplySettings(device)) return device;
    HandleClose(reinterpret_cast<HandleRecord*>(device));
    return HGrDevice::None;
}

TEST(Dx8Stack, DeviceOfTypeTwoClearsAndReadsBack) {
    HGrDevice device = OpenDevice(GrBackEndDx8);
    ASSERT_NE(device, HGrDevice::None);
    EXPECT_EQ(GrDeviceGetBackEnd(device), static_cast<uint32_t>(GrBackEndDx8));
    ASSERT_EQ(DxDdiSlotCount() > 0, true);
    // The window is the shared class's.
    bool found = false;
    for (uint32_t slot = 0; slot < DxDdiSlotCount(); ++slot) {
        DxDdiDeviceView v{};
        if (!DxDdiGetDeviceView(slot, &v)) continue;
        wchar_t cls[64] = {};
        GetClassNameW(static_cast<HWND>(v.window), cls, 64);
        EXPECT_STREQ(cls, L"Torvelin_Dx_Window_Class");
        EXPECT_EQ(v.hasDirect3D, 1u);
        found = true;
    }
    EXPECT_TRUE(found);
    for (int frame = 0; frame < 2; ++frame) {
        const Color32 clear = 0xFF336699u;
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &clear);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        for (uint32_t i : {0u, kWidth - 1, kWidth * kHeight / 2 + kWidth / 2, kWidth * kHeight - 1})
            EXPECT_EQ(pixels[i] | 0xFF000000u, 0xFF336699u) << std::hex << pixels[i] << " at " << std::dec << i;
    }
    HandleClose(reinterpret_cast<HandleRecord*>(device));
    EXPECT_EQ(DxDdiSlotCount(), 0u);
}

// Without a Direct3D 9 entry the automatic choice passes over the stub and ends at type 2.
TEST(Dx8Stack, AutomaticChoiceFallsBackToTypeTwo) {
    DxStubRegister();
    DxDdiRegister();
    EXPECT_EQ(GrDeviceSelectBackEnd(), static_cast<uint32_t>(GrBackEndDx8));
    EXPECT_EQ(DxDdiSlotCount(), 0u);
    EXPECT_EQ(DxDdiOwnerThread(), 0u);
}

} // namespace
