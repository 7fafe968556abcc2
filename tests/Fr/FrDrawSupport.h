// Drawing fixture of the frame toolkit tests: a device on the recording stub back end with
// the renderer's texture, material and model entries installed, a 1024 x 768 virtual screen of
// whole pixels and a root frame; helpers that run the content pass and the render cache and
// read the draws back from the stub's log.
#pragma once

#include "tests/support/HvLogLines.h"
#include "FrTestSupport.h"

#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Frames/FrInternal.h"

#include <map>
#include <string>
#include <vector>

// The model ids of each draw call's part records, in the order they were logged: one entry
// per GrDeviceDrawModels call that drew anything (a batch header starts each).
inline std::vector<std::vector<uint32_t>> FrDrawBatches() {
    std::vector<std::vector<uint32_t>> batches;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        DxStubRecord r = DxStubGetRecord(i);
        if (r.code == GrDdiCmdDrawBatch) batches.emplace_back();
        if (r.code == GrDdiCmdDrawStatic && !batches.empty()) batches.back().push_back(r.words[0]);
    }
    return batches;
}

inline uint32_t FrModelId(HGrModel m) { return GrModelFromHandle(m)->Id(); }


// Opens a device on the recording stub with the renderer's entries installed.
inline HGrDevice FrOpenStubDevice() {
    GrHooksGet() = GrHooks{};
    DxStubRegister();
    DxStubRecordBegin();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    HGrDevice device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    GrDeviceSetDefault(device);
    GrDeviceApplySettings(device);
    return device;
}

inline void FrCloseStubDevice(HGrDevice device) {
    if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
    DxStubRecordEnd();
    GrHooksGet() = GrHooks{};
}

class FrDrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FrLog().clear();
        device = FrOpenStubDevice();
        ASSERT_NE(device, HGrDevice::None);
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        root = FrStartup();
        Color32 white = 0xFFFFFFFFu;
        solid = GrMaterialCreateSolid(&white, 0x3E0, 0);
        DxStubLogClear();
    }
    void TearDown() override {
        FrShutdown();
        FrModelTextureCacheFlush();
        GrMaterialClose(solid);
        FrCloseStubDevice(device);
        FrLog().clear();
    }
    // One drawn frame without the event loop: layout, content, render cache, end of frame.
    void Frame(float step = 0.016f) {
        FrameLayoutPass();
        FrameContentPass(step);
        FrameCacheDraw(step);
        GrDeviceEndFrame(HGrDevice::None);
    }
    HGrDevice device = HGrDevice::None;
    FrameId root = 0;
    HGrMaterial solid = HGrMaterial::None;
};

// What a drawing test procedure adds: per frame id, the layers to fill with one quad each on
// message 8, and the models it made (by layer).
struct FrPaint {
    uint32_t layers = 0;             // bit n: add a quad to layer n when it is rebuilt
    uint32_t invalidateOnDraw = 0;   // message 8 calls FrameInvalidate this many more times
    std::vector<uint32_t> drawMasks; // the masks of message 8
    uint32_t elements = 0;           // message 1 count
    std::map<uint32_t, uint32_t> made; // layer -> renderer id of its model
    std::vector<FrameCustomDrawRecord> custom;
    std::vector<float> opacity;      // message 33
};

inline std::map<FrameId, FrPaint>& FrPaintTable() {
    static std::map<FrameId, FrPaint> table;
    return table;
}

inline HGrMaterial& FrPaintMaterial() {
    static HGrMaterial m = HGrMaterial::None;
    return m;
}

inline intptr_t FrPaintProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawElement || msg->code == kFrameMsgDrawContent) FrLogAdd("paint", msg);
    FrPaint& p = FrPaintTable()[msg->frame];
    switch (msg->code) {
    case kFrameMsgDrawElement:
        ++p.elements;
        return 0;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wp);
        p.drawMasks.push_back(rec->layerMask);
        for (uint32_t n = 0; n < kFrameLayerCount; ++n) {
            if (!((rec->layerMask >> n) & 1) || !((p.layers >> n) & 1)) continue;
            HGrModel m = HGrModel::None;
            FrameAddImage(msg->frame, {0, 0, 10, 10}, FrPaintMaterial(), FramePoint{0, 0}, FramePoint{1, 1}, n,
                          &m);
            p.made[n] = FrModelId(m);
            GrModelClose(m); // the layer keeps its own reference
        }
        if (p.invalidateOnDraw) {
            --p.invalidateOnDraw;
            FrameInvalidate(msg->frame);
        }
        return 0;
    }
    case kFrameMsgCustomDraw:
        p.custom.push_back(*reinterpret_cast<const FrameCustomDrawRecord*>(wp));
        return 0;
    case kFrameMsgOpacity:
        p.opacity.push_back(*reinterpret_cast<const float*>(wp));
        return 0;
    default:
        return FrameDefaultProc(msg, wp, lp);
    }
}

// A painting frame placed at (x, y) with size (w, h).
inline FrameId FrPaintCreate(FrameId parent, uint32_t layers, struct FrameRect r, uint32_t style = 0) {
    FrameId f = FrameCreate(parent, style, 0, FrPaintProc, 0, nullptr);
    FrPaintTable()[f].layers = layers;
    FrameSetRect(f, FramePoint{r.x1, r.y1}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
    return f;
}

// The drawing fixture with the painting procedure's table and material.
class FrPaintFixture : public FrDrawFixture {
protected:
    void SetUp() override {
        FrDrawFixture::SetUp();
        FrPaintTable().clear();
        FrPaintMaterial() = solid;
    }
    void TearDown() override {
        FrDrawFixture::TearDown();
        FrPaintTable().clear();
    }
};
