// Map tests that draw: a property context of the test's own with a renderer device on the
// recording stub as the default device.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "MapTestSupport.h"

class MapDeviceTest : public MapContextTest {
protected:
    void SetUp() override {
        MapContextTest::SetUp();
        // Hooks are global, so they are reset here and again in TearDown to keep one test's hooks
        // out of the next.
        GrHooksGet() = GrHooks{};
        DxStubRegister();
        DxStubRecordBegin();
        device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        ASSERT_NE(device, HGrDevice::None);
        GrDeviceSetDefault(device);
        GrDeviceApplySettings(device);
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        // Comes last, so that the log holds the test's own calls and none of the setup's.
        DxStubLogClear();
    }
    void TearDown() override {
        // The base class drops the map too, but only after the device is closed; here it goes
        // while the device still exists.
        MapSetCurrent(nullptr);
        GrTransShutdown();
        // TearDown also runs when the ASSERT in SetUp has failed, and then there is no device to
        // close.
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
        DxStubRecordEnd();
        GrHooksGet() = GrHooks{};
        MapContextTest::TearDown();
    }
    HGrDevice device = HGrDevice::None;
};
