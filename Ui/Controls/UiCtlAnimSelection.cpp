// UiCtlAnimSelection: see UiCtlAnimSelection.h.
#include "Ui/Controls/UiCtlAnimSelection.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <cmath>
#include <new>

namespace {

constexpr const char* kSource = "UiCtlAnimSelection";

struct PosTex {
    float x, y, z, u, v;
};

HGrGeoset RingGeoset(float t, float vOuter, float vInner) {
    const float xs[5] = {0, 1, 1, 0, 0}, ys[5] = {1, 1, 0, 0, 1};
    const float ix[5] = {t, 1 - t, 1 - t, t, t}, iy[5] = {1 - t, 1 - t, t, t, 1 - t};
    PosTex v[10];
    for (int k = 0; k < 5; ++k) {
        const float u = 0.25f * static_cast<float>(k);
        v[k] = PosTex{xs[k], ys[k], 0, u, vOuter};
        v[5 + k] = PosTex{ix[k], iy[k], 0, u, vInner};
    }
    uint16_t idx[24];
    for (uint16_t s = 0; s < 4; ++s) {
        const uint16_t o = s, o1 = static_cast<uint16_t>(s + 1), i = static_cast<uint16_t>(5 + s),
                       i1 = static_cast<uint16_t>(6 + s);
        const uint16_t tri[6] = {o, i, o1, o1, i, i1};
        for (int k = 0; k < 6; ++k) idx[s * 6 + k] = tri[k];
    }
    return GrGeosetCreate(10, 0x101, v, 24, idx, 0);
}

void ApplyOffset(SelectionRing* ring) {
    if (ring->model == HGrModel::None) return;
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransTranslate(GrStackTexture, Vector3{-ring->offset, 0.0f, 0.0f});
    GrModelSetTextureTransform(ring->model, 0);
    GrTransPop(GrStackTexture, 1);
}

} // namespace

float SelectionRingThickness(uint32_t style) {
    return (style & kUiAnimSelectionStyleSlow) ? 0.051948052f : 0.12987013f;
}

void SelectionRingBuild(SelectionRing* ring, uint32_t style) {
    ring->offset = 0.0f;
    ring->speed = (style & kUiAnimSelectionStyleSlow) ? 0.2f : 0.5f;
    const float t = SelectionRingThickness(style);
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(kUiAnimSelectionTexture), 32);
    const uint32_t op = 4;
    const uint32_t stages[2] = {0x31A, 0xB1A};
    HGrMaterial materials[2] = {HGrMaterial::None, HGrMaterial::None};
    for (int k = 0; k < 2; ++k) materials[k] = GrMaterialCreate(1, &texture, &op, &stages[k], nullptr, nullptr, 0x1E0, 15);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    HGrGeoset geosets[2] = {RingGeoset(t, 0.5f, 1.0f), RingGeoset(t, 0.0f, 0.5f)};
    const bool ok = geosets[0] != HGrGeoset::None && geosets[1] != HGrGeoset::None &&
                    materials[0] != HGrMaterial::None && materials[1] != HGrMaterial::None;
    if (ok) {
        const uintptr_t g[2] = {static_cast<uintptr_t>(geosets[0]), static_cast<uintptr_t>(geosets[1])};
        ring->model = GrModelCreate(2, g, materials, nullptr, nullptr);
    }
    for (int k = 0; k < 2; ++k) {
        if (geosets[k] != HGrGeoset::None) GrGeosetClose(geosets[k]);
        if (materials[k] != HGrMaterial::None) GrMaterialClose(materials[k]);
    }
    ApplyOffset(ring);
}

void SelectionRingAdvance(SelectionRing* ring, float elapsed) {
    // Only the fractional part is kept, so a long-lived frame never loses precision and a
    // missed tick is made up by the next one's elapsed time.
    const double next = static_cast<double>(ring->offset) + static_cast<double>(elapsed) * ring->speed;
    double whole = 0.0;
    double fraction = std::modf(next, &whole);
    if (fraction < 0.0) fraction += 1.0;
    float f = static_cast<float>(fraction);
    if (!(f >= 0.0f && f < 1.0f)) f = 0.0f; // not a number, or rounded up to 1
    ring->offset = f;
    ApplyOffset(ring);
}

void SelectionRingFree(SelectionRing* ring) {
    if (ring->model != HGrModel::None) GrModelClose(ring->model);
    ring->model = HGrModel::None;
}

intptr_t UiAnimSelectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 100);
        auto* sel = new (MemAlloc(sizeof(UiAnimSelection), 0, kSource, __LINE__)) UiAnimSelection();
        sel->frame = frame;
        *msg->instance = reinterpret_cast<uintptr_t>(sel);
        SelectionRingBuild(&sel->ring, msg->style);
        FrameSetTimer(frame, 0, 0.02f);
        break;
    }
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) {
            auto* sel = reinterpret_cast<UiAnimSelection*>(*msg->instance);
            SelectionRingFree(&sel->ring);
            sel->~UiAnimSelection();
            MemFree(sel);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        auto* sel = msg->instance ? reinterpret_cast<UiAnimSelection*>(*msg->instance) : nullptr;
        if (!rec || !sel || sel->ring.model == HGrModel::None || !(rec->layerMask & 0x200)) break;
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        const float scale[3] = {rec->clientWidth, rec->clientHeight, 1.0f};
        GrTransScale3(GrStackObject, scale);
        GrModelSetTransform(sel->ring.model, 0);
        GrTransPop(GrStackObject, 1);
        FrameAddModels(frame, 1, &sel->ring.model, 9);
        break;
    }
    case kFrameMsgTimer: {
        const auto* timer = reinterpret_cast<const FrameTimerRecord*>(wparam);
        auto* sel = msg->instance ? reinterpret_cast<UiAnimSelection*>(*msg->instance) : nullptr;
        if (!timer || !sel || timer->id != 0) break;
        FrameSetTimer(frame, 0, 0.02f);
        SelectionRingAdvance(&sel->ring, timer->accumulated);
        FrameInvalidate(frame);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
