// The capture burst: three textured quads that spin and shrink over the skill image while the
// burst brightens in 0.3 s, holds and fades in its last 0.3 s; the frame destroys itself after
// 3 s.
#include "Base/rtl/File.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Game/FadeRamp.h"
#include "Ui/Skill/GmCtlSkEffectBase.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmCtlSkCapture";
constexpr uint32_t kTexture = 85012;
constexpr uint32_t kFvf = 0x103; // position, matrix index, one coordinate pair
constexpr float kLife = 3.0f;

// The field order and size must match kFvf, because the geoset receives just that format and raw
// vertices. The slot is the matrix index that ties a corner to its quad's transform.
struct CaptureVertex {
    float x, y, z;
    uint32_t slot;
    float u, v;
};
static_assert(sizeof(CaptureVertex) == 24, "a burst vertex is six words");

// Owns the model: the destructor closes it if one was built, so no copy of this record may outlive
// it with the same handle.
struct CaptureRecord {
    FrameId frame = 0;
    HGrModel model = HGrModel::None;
    float elapsed = 0.0f;
    ~CaptureRecord() {
        if (model != HGrModel::None) GrModelClose(model);
    }
};

// Returns None when the texture, material or geoset can't be made. The texture, material and
// geoset handles are closed here on success and failure alike, and the caller owns the model
// handle returned.
HGrModel BuildModel() {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kTexture, name);
    const HGrTexture texture = GrTextureCreateFromFile(name, 0);
    if (texture == HGrTexture::None) return HGrModel::None;
    const uint32_t op = 4, flags = 410;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
    GrTextureClose(texture);
    // Each row is u0, v0, u1, v1. The first two quads share one square of 0.40625 a side, and the
    // third takes a square of 0.625.
    const float uv[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                            {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                            {0.390625f, 0.375f, 1.015625f, 1.0f}};
    CaptureVertex v[12];
    uint16_t indices[18];
    for (uint32_t q = 0; q < 3; ++q) {
        const float u0 = uv[q][0], v0 = uv[q][1], u1 = uv[q][2], v1 = uv[q][3];
        // Corners lie at -1 and 1, so the scale set in Animate is half the side of the drawn quad.
        v[q * 4 + 0] = CaptureVertex{-1.0f, 1.0f, 0.0f, q, u0, v1};
        v[q * 4 + 1] = CaptureVertex{1.0f, 1.0f, 0.0f, q, u1, v1};
        v[q * 4 + 2] = CaptureVertex{1.0f, -1.0f, 0.0f, q, u1, v0};
        v[q * 4 + 3] = CaptureVertex{-1.0f, -1.0f, 0.0f, q, u0, v0};
        const uint16_t b = static_cast<uint16_t>(q * 4);
        // Two triangles share the diagonal from b to b + 2; for the second quad b is 4, giving 4,
        // 6, 5 and 4, 7, 6.
        const uint16_t tri[6] = {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)};
        std::copy(tri, tri + 6, indices + q * 6);
    }
    // Three vertex groups (one per quad), each bound to one transform slot.
    const uint32_t blends[3] = {1, 1, 1}, table[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreateEx(12, kFvf, v, 18, indices, 3, blends, 3, table, 0);
    HGrModel model = HGrModel::None;
    if (geoset != HGrGeoset::None && material != HGrMaterial::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (model != HGrModel::None) GrModelSetLayer(model, 6);
    }
    if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    return model;
}

void Animate(CaptureRecord* r, float step) {
    r->elapsed += step;
    const float c = std::min(r->elapsed * 0.33333334f, 1.0f);
    if (r->model != HGrModel::None) {
        const uint32_t level = MathFloorU(std::clamp(FadeRamp(c), 0.0f, 1.0f) * 255.0f);
        // The same level goes into all four bytes, so colour and alpha fade together: a ramp of
        // 0.5 gives 127, or 0x7F7F7F7F.
        const Color32 colour = level << 24 | level << 16 | level << 8 | level;
        GrModelSetColor(r->model, &colour);
        FrameSize size{0.0f, 0.0f};
        FrameGetGeometry(r->frame, nullptr, &size, nullptr, nullptr);
        // The third quad starts at 1.5 and the others at 1, yet all three end at 0.75.
        const float scales[3] = {1.0f - c * 0.25f, 1.0f - c * 0.25f, (2.0f - c) * 0.75f};
        const float angles[3] = {c * 3.1415927f, c * -1.8849556f, c * 1.5707964f};
        for (uint32_t i = 0; i < 3; ++i) {
            // In a 64 by 64 frame the first quad starts with a half side of 51.2, so it reaches
            // beyond the frame.
            const float s = (size.w + size.h) / 2.0f * scales[i] * 0.8f;
            // Starting from identity keeps the previous quad's scale and turn out of this one.
            // Index i must equal the slot written into that quad's vertices.
            GrTransLoadIdentity(2);
            GrTransScaleTranslate(2, Vector3{s, s, s}, Vector3{size.w / 2.0f, size.h / 2.0f, 0.0f});
            GrTransRotateAxis(2, Vector3{0.0f, 0.0f, -1.0f}, angles[i]);
            GrModelSetTransform(r->model, i);
        }
    }
    // Kept last, because destroying the frame leads to the detach that releases the record r
    // points to.
    if (r->elapsed > kLife) FrameDestroy(r->frame);
}

} // namespace

intptr_t GmCtlSkCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        CaptureRecord* r = SkEffectAttach<CaptureRecord>(msg, kSource);
        r->model = BuildModel();
        FrameSetMouseFlags(msg->frame, 0, ~0u);
        // Animate runs from this notice alone; without the subscription the burst would neither
        // move nor end.
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<CaptureRecord>(msg); break;
    case kFrameMsgPreDraw: Animate(SkEffectRecord<CaptureRecord>(msg, kSource), SkEffectStep(wparam)); break;
    case kFrameMsgDrawContent: {
        const CaptureRecord* r = SkEffectRecord<CaptureRecord>(msg, kSource);
        if (r->model != HGrModel::None) FrameAddModels(msg->frame, 1, &r->model, 4);
        break;
    }
    case kGmCtlSkMsgRead: {
        const CaptureRecord* r = SkEffectRecord<CaptureRecord>(msg, kSource);
        return SkEffectAnswer(lparam, GmCtlSkEffectState{r->elapsed, 0, 0, 0, 0, 0, 0});
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
