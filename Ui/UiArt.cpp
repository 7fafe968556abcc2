// UiArt: see UiArt.h.
#include "Ui/UiArt.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <vector>

namespace {

// Draws shared screen decorations and supplies frame procedures for small buttons, a marker and a
// panel. The banner path measures the frame, builds one indexed mesh from the result and passes it
// to the textured-mesh routine, which makes a model, adds it to the frame and closes its own
// handles. The two button procedures take their behaviour from CtlBtnProc and replace the drawing
// with cells of an image list. Each list is shared by the frames of its procedure, opened on the
// first-use message and closed on the last-frame message.
constexpr const char* kSource = "UiArt";

// None outside the span between the first-use and last-frame messages, and the drawing code tests
// for that before it adds a cell.
HFrameImageList s_toggle = HFrameImageList::None;
HFrameImageList s_windowButtons = HFrameImageList::None;

// Handed to the mesh builder as a bare float pointer (&v[0].x), so the five floats must stay
// contiguous and in this order, matching vertex format 0x101.
struct PosTex {
    float x, y, z, u, v;
};

} // namespace

void UiArtDrawHighlight(FrameId frame, FrameRect rect, uint32_t layer, uint32_t flag, uint32_t state,
                        HGrModel* out) {
    if (!flag && !state) return;
    // Reached with at least one of the two set, so the last choice means state alone.
    const uint32_t texture = flag && state ? kUiArtHighlightBoth : flag ? kUiArtHighlightFlag : kUiArtHighlightState;
    const FrameRect r{rect.x1 - 2, rect.y1 - 2, rect.x2 + 2, rect.y2 + 2};
    UiSkinNineSlice(frame, r, texture, 16, 16, layer, out);
}

// A width of 1000 gives ends of 384, edges at 0, 384, 616 and 1000, and a middle from 384 to 616.
// At exactly 768 both inner edges fall on 384 and there is no middle.
UiArtBannerLayout UiArtBannerMeasure(FrameSize size) {
    const float w = size.w;
    const float end = w < 768.0f ? w / 2.0f : 384.0f;
    UiArtBannerLayout b{};
    b.x[0] = FrameSnapToPixel(0.0f);
    b.x[1] = FrameSnapToPixel(end);
    b.x[2] = FrameSnapToPixel(w - end);
    b.x[3] = FrameSnapToPixel(w);
    // y grows upward, so this is the lower edge of a band hung from the top. A frame lower than
    // 128 gets a negative y1 and the band reaches below its bottom edge.
    b.y1 = FrameSnapToPixel(size.h - 128.0f);
    b.y2 = FrameSnapToPixel(size.h);
    b.endU = w < 768.0f ? w / 2.0f / 384.0f : 0.75f;
    // Compares the snapped edges, so a gap that rounds away to nothing adds no empty quad.
    b.middle = b.x[2] > b.x[1];
    return b;
}

void UiArtAddBanner(FrameId frame, FrameSize size, uint32_t layer) {
    const UiArtBannerLayout b = UiArtBannerMeasure(size);
    // The v range stops just inside the texture's top and bottom. The larger value goes with the
    // lower edge y1, because v runs downward while y runs upward.
    const float v1 = 1.0f / 256.0f, v2 = 255.0f / 256.0f;
    // Left end, right end (mirrored), then the middle: each its own quad so that every piece
    // keeps its own texture columns.
    std::vector<PosTex> v = {
        {b.x[0], b.y1, 0, 0, v2},      {b.x[1], b.y1, 0, b.endU, v2}, {b.x[0], b.y2, 0, 0, v1},
        {b.x[1], b.y2, 0, b.endU, v1}, {b.x[2], b.y1, 0, b.endU, v2}, {b.x[3], b.y1, 0, 0, v2},
        {b.x[2], b.y2, 0, b.endU, v1}, {b.x[3], b.y2, 0, 0, v1},
    };
    // Two triangles per quad. The right end keeps the same corner order as the left and is
    // mirrored by its u values alone, so its winding does not change.
    std::vector<uint16_t> idx = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
    if (b.middle) {
        // Taken before the four vertices are added: n is 8 here, so the new indices are 8, 10, 9,
        // 9, 10, 11.
        const uint16_t n = static_cast<uint16_t>(v.size());
        v.push_back({b.x[1], b.y1, 0, 0.75f, v2});
        v.push_back({b.x[2], b.y1, 0, 0.99609375f, v2});
        v.push_back({b.x[1], b.y2, 0, 0.75f, v1});
        v.push_back({b.x[2], b.y2, 0, 0.99609375f, v1});
        for (uint16_t k : {0, 2, 1, 1, 2, 3}) idx.push_back(static_cast<uint16_t>(n + k));
    }
    UiArtAddTexturedMesh(frame, kUiArtBanner, static_cast<uint32_t>(v.size()), &v[0].x,
                         static_cast<uint32_t>(idx.size()), idx.data(), layer);
}

// The local handles are closed as soon as the next object has been built from them; the added
// model carries the mesh from then on. If the geometry or the material cannot be made, the one
// that exists is closed and nothing is drawn.
void UiArtAddTexturedMesh(FrameId frame, uint32_t fileId, uint32_t vertexCount, const float* vertices,
                          uint32_t indexCount, const uint16_t* indices, uint32_t layer) {
    HGrTexture texture = GrTextureCreateFromFile(UiFileName(fileId), 0);
    const uint32_t op = 7, textureFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &textureFlags, nullptr, nullptr, 992, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    HGrGeoset geoset = GrGeosetCreate(vertexCount, 0x101, vertices, indexCount, indices, 0);
    if (geoset == HGrGeoset::None || material == HGrMaterial::None) {
        if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
        if (material != HGrMaterial::None) GrMaterialClose(material);
        return;
    }
    const uintptr_t g = static_cast<uintptr_t>(geoset);
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    GrMaterialClose(material);
    if (model == HGrModel::None) return;
    FrameAddModels(frame, 1, &model, layer);
    GrModelClose(model);
}

// Each vertex is x, y, z followed by n pairs of u and v. With n = 2 the stride is 7 floats and the
// format is 1 | 0x100 | 0x200 = 0x301. The caller closes the returned geometry.
HGrGeoset UiArtQuadGeometry(FramePoint extent, uint32_t n, const FramePoint* sizes, const FramePoint* origins) {
    ED_ASSERT(n >= 1 && n <= 8 && sizes != nullptr && origins != nullptr, kSource, 100);
    const uint32_t stride = 3 + 2 * n;
    std::vector<float> v(4 * stride, 0.0f);
    const float xs[4] = {0, extent.x, 0, extent.x}, ys[4] = {0, 0, extent.y, extent.y};
    for (uint32_t k = 0; k < 4; ++k) {
        float* p = &v[k * stride];
        p[0] = xs[k];
        p[1] = ys[k];
        // Bit 0 of k means the right side and bit 1 the top. The top corners take the origin's v
        // and the bottom ones origin plus size, so the image stands upright with y growing upward.
        for (uint32_t i = 0; i < n; ++i) {
            p[3 + 2 * i] = origins[i].x + (k & 1 ? sizes[i].x : 0.0f);
            p[4 + 2 * i] = origins[i].y + (k & 2 ? 0.0f : sizes[i].y);
        }
    }
    static const uint16_t kIndices[6] = {0, 2, 1, 1, 2, 3};
    uint32_t fvf = 1;
    for (uint32_t i = 0; i < n; ++i) fvf |= 0x100u << i;
    return GrGeosetCreate(4, fvf, v.data(), 6, kIndices, 0);
}

void UiArtAddHeader(FrameId frame, float width, uint32_t value) {
    const uint32_t size[2] = {256, 64};
    const FrameTextureArgs args{0, 0, 256, 64, value, 18};
    FrameAddTexture(frame, FrameRect{0, 0, width, 64}, UiFileName(kUiArtHeader), size, &args, 7, nullptr);
}

// Drawing is an addition: the message still goes on to the default procedure. The marker lies
// wholly left of the frame's rectangle, and with a top edge at 100 it covers y 88 to 104.
intptr_t UiFieldMarkerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 0x10)) { // the marker's layer 4
            // Beside the frame's first line: from 12 below its top edge to 4 above it (y grows
            // upward). Hung from the bottom edge it sat below a one-line label.
            const FrameRect& f = rec->frame;
            UiSkinTexture(msg->frame, FrameRect{f.x1 - 16, f.y2 - 12, f.x1, f.y2 + 4}, kUiArtFieldMarker, 16, 16, 7,
                          0, 4, nullptr);
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiArtToggleButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlBtnProc; return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_toggle, UiSkinListLoad(0, 7, 18, 32, 16, 64, 32, kUiArtToggleList, 4));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_toggle); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || e->element != 0) break;
        // Cell 0 is the resting look, 1 the lit one and 2 the disabled one. The disabled test
        // comes first, so a disabled button does not light up under the mouse.
        uint32_t cell = 0;
        if (!FrameIsEnabled(frame)) cell = 2;
        else if (FrameIsMouseOver(frame) || CtlGet73(frame) || CtlGet72(frame)) cell = 1;
        if (s_toggle != HFrameImageList::None) FrameAddImageListCell(frame, e->rect, s_toggle, cell, e->layer, e->out);
        return 1;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{32, 16};
        return 0;
    }
    case kFrameMsgNonclientMargins: return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiWindowButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlBtnProc; return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_windowButtons, UiSkinListLoad(0, 7, 18, 21, 21, 128, 32, kUiArtWindowButtons, 6));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_windowButtons); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || e->element != 0) break;
        // The cells come in pairs: 0 and 1 exit, 2 and 3 restore, 4 and 5 minimise. The odd cell
        // is chosen here and the even one taken when CtlGet73 gives 0. Restore wins if both style
        // bits are set.
        uint32_t cell = (msg->style & kUiWindowButtonRestore) ? 3 : (msg->style & kUiWindowButtonMinimise) ? 5 : 1;
        if (CtlGet73(frame) == 0) cell -= 1;
        if (s_windowButtons != HFrameImageList::None)
            FrameAddImageListCell(frame, e->rect, s_windowButtons, cell, e->layer, e->out);
        return 1;
    }
    case kFrameMsgNonclientMargins: return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool background = (msg->flags & kUiPanelOnBackground) != 0;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const uint32_t layer = background ? 0 : 7;
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The tested bit and the layer passed to the drawing call come from the same variable, so
        // the panel is added just in the pass for its own layer.
        if (rec && (rec->layerMask & (1u << layer)))
            UiSkinNineSlice(msg->frame, rec->frame, kUiArtPanel, 128, 128, layer, nullptr);
        break;
    }
    case kFrameMsgNonclientMargins: {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = kUiPanelMargins;
        return 0;
    }
    case kFrameMsgFrameHit:
        if (background) break;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
