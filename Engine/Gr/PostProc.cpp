// PostProc: render targets, target binding and the direct path of post-processing.
#include "Engine/Gr/PostProc.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kSlotCount = 5;
constexpr uint32_t kFullSizeBits = 8 | 16;
constexpr uint32_t kQuarterSizeBits = 2 | 4;

struct PostProcTargetSet {
    uint32_t failed = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    HGrTexture slots[kSlotCount] = {};
    uint32_t resetCount = 0xFFFFFFFFu; // -1: never validated
    uint32_t wanted = 0;
};

PostProcTargetSet gTargets;
HGrTexture gBound = HGrTexture::None;  // texture target bound now (none: the back buffer)
HGrModel gFallbackQuad = HGrModel::None;
std::vector<HGrModel> gDirectList; // the scene list plus the fallback quad, reused each frame

void ReleaseTargets() {
    for (HGrTexture& t : gTargets.slots) {
        if (t != HGrTexture::None) GrTextureClose(t);
        t = HGrTexture::None;
    }
}

bool ValidateTargets() {
    bool valid = true;
    static const uint32_t kOrder[] = {3, 4, 1, 2};
    for (uint32_t slot : kOrder) {
        HGrTexture t = gTargets.slots[slot];
        if (t == HGrTexture::None) continue;
        GrDeviceEndScene(HGrDevice::None);
        GrDeviceSetRenderTarget(HGrDevice::None, t, 0);
        if (!GrDeviceEndScene(HGrDevice::None)) {
            valid = false;
            break;
        }
    }
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    return valid;
}

bool FinishValidation() {
    if (ValidateTargets()) {
        GrDeviceReset(HGrDevice::None);
        gTargets.resetCount = GrDeviceGetResetCount(HGrDevice::None);
        return true;
    }
    gTargets.failed = 1;
    ReleaseTargets();
    return false;
}

bool PrepareTargets() {
    if (gTargets.failed) return false;
    uint32_t resetCount = GrDeviceGetResetCount(HGrDevice::None);
    uint32_t width = GrDeviceGetProperty(HGrDevice::None, GrPropWidth);
    uint32_t height = GrDeviceGetProperty(HGrDevice::None, GrPropHeight);
    if (width == gTargets.width && height == gTargets.height && width != 0 && height != 0) {
        if (resetCount == gTargets.resetCount) return true;
        if (ValidateTargets()) {
            gTargets.resetCount = resetCount;
            return true;
        }
    }
    gTargets.resetCount = resetCount;
    gTargets.width = width;
    gTargets.height = height;
    if (width == 0 || height == 0) return false;
    for (uint32_t slot = 1; slot < kSlotCount; ++slot) {
        uint32_t bit = 1u << slot;
        if (!(gTargets.wanted & bit)) continue;
        ImgSize size = (bit & kFullSizeBits) ? ImgSize{width, height} : ImgSize{width >> 2, height >> 2};
        if (bit & kQuarterSizeBits) size = {std::max(1u, size.width), std::max(1u, size.height)};
        if (gTargets.slots[slot] != HGrTexture::None)
            GrTextureResizeTarget(gTargets.slots[slot], size, ImgFormat::Xrgb8888);
        else
            gTargets.slots[slot] = GrTextureCreateTargetFormat(size, ImgFormat::Xrgb8888, 1);
    }
    return FinishValidation();
}

HGrModel FallbackQuad() {
    if (gFallbackQuad != HGrModel::None) return gFallbackQuad;
    Color32 white = 0xFFFFFFFFu;
    HGrTexture texture = GrTextureCreateSolid(&white);
    uint32_t op = 14, value = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0x3E0, 15);
    GrTextureClose(texture);
    const Rect unit{0.0f, 0.0f, 1.0f, 1.0f};
    GrTransPush(GrStackObject);
    GrTransPush(GrStackView);
    GrTransPush(GrStackProjection);
    GrTransLoadIdentity(GrStackObject);
    GrTransLoadIdentity(GrStackView);
    GrTransOrtho(GrStackProjection, unit, 1.0f);
    gFallbackQuad = GrModelCreateQuad(unit, 1, 0.0f, material);
    if (gFallbackQuad != HGrModel::None) {
        GrModelCaptureTransforms(gFallbackQuad);
        GrModelSetTransform(gFallbackQuad, 0);
    }
    GrTransPop(GrStackProjection, 1);
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackObject, 1);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    return gFallbackQuad;
}

void DrawDirect(const Array<HGrModel>& scene, bool debugActive, uint32_t clearFlags, const Color32* clearColor) {
    const PostProcState& s = PostProcGetState();
    const HGrModel* models = scene.Data();
    uint32_t count = scene.Count();
    if (s.bloomOut > 0.0f && !debugActive) {
        HGrModel quad = FallbackQuad();
        if (quad != HGrModel::None) {
            float level = (s.alternateComposite ? 0.125f : 0.25f) * s.bloomOut * 255.0f + 128.0f;
            uint32_t grey = level >= 255.0f ? 255u : static_cast<uint32_t>(level);
            Color32 color = grey * 0x01010101u;
            GrModelSetColor(quad, &color);
            // Drawn from a list of our own: the caller's scene array stays as it was.
            gDirectList.assign(models, models + count);
            gDirectList.push_back(quad);
            models = gDirectList.data();
            count = static_cast<uint32_t>(gDirectList.size());
        }
    }
    GrDeviceClear(HGrDevice::None, clearFlags, clearColor);
    GrDeviceDrawModels(HGrDevice::None, count, models, 0);
    GrDeviceEndScene(HGrDevice::None);
}

} // namespace

void PostProcTargetsRequest() {
    gTargets.wanted |= 2 | 4 | 8;
    gTargets.failed = 0;
    PrepareTargets();
}

void PostProcRenderRelease() {
    ReleaseTargets();
    gTargets.width = 0;
    gTargets.height = 0;
    gTargets.wanted = 0;
    gTargets.failed = 0;
    gTargets.resetCount = 0xFFFFFFFFu;
    gBound = HGrTexture::None;
    if (gFallbackQuad != HGrModel::None) GrModelClose(gFallbackQuad);
    gFallbackQuad = HGrModel::None;
    gDirectList.clear();
}

HGrModel PostProcTestFallbackQuad() {
    return gFallbackQuad;
}

HGrTexture PostProcGetTarget(int32_t slot) {
    if (slot <= 0 || slot >= static_cast<int32_t>(kSlotCount)) return HGrTexture::None;
    return gTargets.slots[slot];
}

void PostProcRender(const Array<HGrModel>& scene, const Array<HGrModel>* overlay, int32_t clearColorFlag,
                    const Color32* clearColor) {
    const PostProcState& s = PostProcGetState();
    uint32_t mask = s.framePasses;
    if (overlay && !overlay->Empty()) mask |= PostProcDistortion;
    mask &= s.allowedPasses;
    uint32_t debugMode = GrDeviceGetDebugMode(HGrDevice::None);
    bool debugActive = debugMode != 0 && debugMode != 1;
    if (GrDeviceGetProperty(HGrDevice::None, GrPropShaderQuality) == 0 || debugActive)
        mask = 0;
    else if (mask != 0 && !PrepareTargets())
        mask = 0;
    uint32_t clearFlags = clearColorFlag ? 3u : 2u;
    // The pass bodies come with the drawing back end; until then every frame is drawn directly.
    (void)mask;
    DrawDirect(scene, debugActive, clearFlags, clearColor);
}
