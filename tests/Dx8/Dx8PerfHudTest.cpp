// The performance HUD on a real Direct3D 8 window (the case of DxHudCase.h), and command 14's
// answers.
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"
#include "tests/Dx9/DxHudCase.h"

namespace {

using namespace IDx8;

// Opens a Direct3D 8 device and drives its HUD in two ways: the shared case draws it and sends it
// keys, and overlay records switch it through the command entry. The helper here reads the
// device's HUD list anew at each call, so a test sees null until a switch has made one, and null
// too when the slot has no device.
DxPerfHudList* Hud(uint32_t slot) {
    DxDevice* d = DxDdiGetDevice(slot);
    return d ? d->perfHud : nullptr;
}

class Dx8PerfHudTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        // Installed before the device fixture starts and removed after it has ended, so the case
        // is in place for the device's whole life.
        DxHudCaseInstall();
        Dx8DeviceTest::SetUp();
        Dx9Fake().Set(2, 10, 400);
        Dx9Fake().Set(2, 11, 300);
    }
    void TearDown() override {
        Dx8DeviceTest::TearDown();
        DxHudCaseUninstall();
    }
    uint32_t Overlay(uint32_t on) {
        GrDdiPerfOverlayRecord r{{sizeof r, GrDdiCmdPerfOverlay}, on};
        return DxDdiExecute(kSlot, sizeof r, &r);
    }
};

TEST_F(Dx8PerfHudTest, DrawsInItsBandAndTakesTheKeys) {
    ASSERT_EQ(Open(), GrDdiOk);
    DxDdiDeviceView v = View();
    ASSERT_EQ(v.backBufferWidth, 400u);
    DxHudCaseRun(kSlot, static_cast<HWND>(v.window), v.backBufferWidth, v.backBufferHeight, &Hud);
}

TEST_F(Dx8PerfHudTest, SwitchingAnswers) {
    ASSERT_EQ(Open(), GrDdiOk);
    EXPECT_EQ(Overlay(0), GrDdiOk);
    EXPECT_EQ(Hud(kSlot), nullptr) << "off before the first on makes nothing";
    DxDdiSetDeviceLost(kSlot, true);
    EXPECT_EQ(Overlay(1), GrDdiOk) << "lost: answered 2, reported as 0 by the entry";
    // Still null after the earlier off, so a HUD made while the device is lost would show here.
    EXPECT_EQ(Hud(kSlot), nullptr);
    DxDdiSetDeviceLost(kSlot, false);
    EXPECT_EQ(Overlay(1), GrDdiOk);
    ASSERT_NE(Hud(kSlot), nullptr);
    EXPECT_EQ(Hud(kSlot)->visible, 1u);
    // Samples of a graph the renderer does not know make no view; release kind 7 of it is fine.
    GrDdiPerfGraphDataRecord s{{sizeof s, GrDdiCmdPerfGraphData}, 9, nullptr};
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof s, &s), GrDdiOk);
    GrDdiReleaseObjectRecord r{{sizeof r, GrDdiCmdReleaseObject}, 7, 9};
    EXPECT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
}

} // namespace
