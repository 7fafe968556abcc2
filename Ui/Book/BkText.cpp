// BkText: see BkText.h.
#include "Ui/Book/BkText.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <set>

namespace {

// Gives the book its text styles, its scrolling view with a skinned bar, the fold shading and the
// page icon. The text and view procedures name a control procedure as their base when asked for
// traits and hand on what they do not treat themselves. The view answers the skin query with the
// bar procedure, whose arrow list lives from the first-use message to the last-frame message. The
// fold flags and the arrow list are file-wide state, shared by the frames that use a procedure.
// The icon instead keeps its picture in an image child and changes it on control message 70.
constexpr char kSource[] = "BkArt";

// baseProc is itself a pointer, so the base is written through it to where the sender keeps it.
void NameBase(intptr_t wparam, FrameProc base) {
    if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) *t->baseProc = base;
}

// First use and last frame end here and do not reach the base. Attach sets the style first and
// then still goes on to the default procedure, so the base sees the message with the style in
// place.
intptr_t StyledText(const FrameMsg* msg, intptr_t wparam, intptr_t lparam, FrameProc base, uint32_t style, bool noMouse) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, base); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        FrameSetTextStyle(msg->frame, style);
        if (noMouse) FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// None means the arrows are left undrawn; the bar still works.
HFrameImageList g_arrows = HFrameImageList::None;

uint32_t g_foldFlag[2] = {0, 0};

// Handles drawing and message 70 and answers 0 to the rest, so nothing goes to a default
// procedure. Without loaded art or a material the fold is simply not shaded.
intptr_t FoldShade(const FrameMsg* msg, intptr_t wparam, uint32_t which) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec || !BkArtIsLoaded()) return 0;
        const HGrMaterial m = BkArtGet(which == 0 ? kBkArtFoldA : kBkArtFoldB);
        if (m == HGrMaterial::None) return 0;
        FrameRect r = rec->frame;
        // Swapping the edges while the texture corners stay put mirrors the picture: edges 10 and
        // 50 become 50 and 10.
        if (g_foldFlag[which]) std::swap(r.x1, r.x2);
        FrameAddImage(msg->frame, r, m, FramePoint{0, 0}, FramePoint{1, 1}, 0, nullptr);
        GrMaterialClose(m);
        return 0;
    }
    case 70: {
        const uint32_t flag = wparam ? 1u : 0u;
        // Any nonzero parameter counts as 1, and repeating the current flag causes no redraw.
        if (flag != g_foldFlag[which]) {
            FrameInvalidate(msg->frame);
            g_foldFlag[which] = flag;
        }
        return 0;
    }
    default: return 0;
    }
}

// Pictures that did not load are logged once each.
void LogMissing(uint32_t fileId) {
    // The set lives as long as the program, so a second failure of the same id stays silent.
    static std::set<uint32_t> logged;
    if (logged.insert(fileId).second)
        LogPrintfA(LogProblem, "Book: page picture %u did not load\n", unsigned(fileId));
}

// A shell around one image child with id 0: layout stretches the child over the client area and
// the size query passes on the child's own answer.
class CBookIcon : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x380, 0, &CtlImgProc, 0, nullptr);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId c = FrameGetChild(m_frame, 0))
            FrameSetRect(c, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (const FrameId c = FrameGetChild(m_frame, 0))
            *q->answer = FrameCalcSize(c, FrameSize{q->availableWidth, q->availableHeight});
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code == 70 && a) Show(*reinterpret_cast<const BookIconImage*>(a));
        return 0;
    }

private:
    // Builds a texture, wraps it in a material and gives that to the child. File id 0 or a failed
    // load passes on no material, so the former picture does not stay behind; only the failed load
    // is logged.
    void Show(const BookIconImage& image) {
        const FrameId c = FrameGetChild(m_frame, 0);
        if (!c) return;
        float size[2], scale[2];
        BookIconSize(image.sizeKind, size, scale);
        const float origin[2] = {0, 0};
        HGrTexture texture = HGrTexture::None;
        if (image.fileId) {
            if (!image.fromFile) {
                texture = CompositeLoadUiTexture(image.fileId);
            } else {
                wchar_t name[kFilePackedNameSize] = {};
                FileIdToName(image.fileId, name);
                texture = GrTextureCreateFromFile(name, image.dim ? 0x70 : 0x30);
            }
            if (texture == HGrTexture::None) LogMissing(image.fileId);
        }
        HGrMaterial material = HGrMaterial::None;
        if (texture != HGrTexture::None) {
            if (image.dim) GrTextureAdjustColor(texture, 0, 1.0f, 0, 0.3f, 0.8f);
            const uint32_t op = 7, sort = 402;
            material = GrMaterialCreate(1, &texture, &op, &sort, nullptr, nullptr, 0x3E0, 0);
            // The handles obtained here are closed here: the texture once the material is made,
            // the material once the child has received it.
            GrTextureClose(texture);
        }
        CtlImgSetImage(c, material, scale, origin, size);
        if (material != HGrMaterial::None) GrMaterialClose(material);
    }
};

} // namespace

intptr_t BkTextStyle12Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return StyledText(msg, wparam, lparam, &CtlTextProc, 12, false);
}
intptr_t BkTextStyle13Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return StyledText(msg, wparam, lparam, &CtlTextProc, 13, false);
}
intptr_t BkTextStyle14Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return StyledText(msg, wparam, lparam, &CtlTextProc, 14, false);
}
intptr_t BkMarkupTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return StyledText(msg, wparam, lparam, &CtlTextMlProc, 12, true);
}

intptr_t BkScrollViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlViewProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // The answer goes through lparam, and returning 1 keeps the query from the default procedure.
    case kCtlViewMsgSkinQuery:
        if (auto* proc = reinterpret_cast<FrameProc*>(lparam)) *proc = &BkScrollBarProc;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Cells 0 and 1 are the resting arrows, 2 and 3 the pressed ones. Pressed 1 belongs to the forward
// arrow and 2 to the back arrow, so with pressed 1 forward gives 3 and back gives 0.
uint32_t BkScrollArrowCell(uint32_t element, uint32_t pressed) {
    if (element == kCtlScrollElementForward) return pressed == 1 ? 3 : 1;
    return pressed == 2 ? 2 : 0;
}

intptr_t BkScrollBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: return 0;
    case kFrameMsgFirstUse:
        ED_ASSERT(g_arrows == HFrameImageList::None, kSource, 393);
        // A list still held would be lost when the handle is overwritten, so it is closed first.
        UiSkinListClose(&g_arrows);
        g_arrows = UiSkinListLoad(17, 7, 18, 16, 16, 64, 16, 329770, 4);
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&g_arrows); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        switch (e->element) {
        case kCtlScrollElementForward:
        case kCtlScrollElementBack:
            if (g_arrows != HFrameImageList::None)
                FrameAddImageListCell(frame, e->rect, g_arrows, BkScrollArrowCell(e->element, CtlGet71(frame)), e->layer,
                                      e->out);
            // Also returned when the list is missing, so the default procedure does not draw
            // arrows instead.
            return 1;
        case kCtlScrollElementTrack: UiSkinTexture(frame, e->rect, 329771, 16, 16, 7, 0, e->layer, e->out); return 1;
        case kCtlScrollElementThumb: UiSkinNineSlice(frame, e->rect, 329772, 16, 16, e->layer, e->out); return 1;
        default: break;
        }
        break;
    }
    case 70:
        // Equal to the 16 by 16 passed when drawing track and thumb; change them together.
        if (auto* m = reinterpret_cast<CtlScrollMetrics*>(lparam)) *m = CtlScrollMetrics{16, 16};
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t BkFoldShadeAProc(const FrameMsg* msg, intptr_t wparam, intptr_t) { return FoldShade(msg, wparam, 0); }
intptr_t BkFoldShadeBProc(const FrameMsg* msg, intptr_t wparam, intptr_t) { return FoldShade(msg, wparam, 1); }
// Invalidates no frame, so a shading already drawn changes only at its next redraw.
void BkFoldShadeReset() { g_foldFlag[0] = g_foldFlag[1] = 0; }

void BookIconSize(uint32_t sizeKind, float size[2], float scale[2]) {
    if (sizeKind == 0) {
        size[0] = size[1] = 64;
        scale[0] = scale[1] = 1;
    } else if (sizeKind == 1) {
        size[0] = 240;
        size[1] = 330;
        // The picture fills part of a larger texture: 240 / 256 = 0.9375 across and 330 / 512 =
        // 0.64453125 down.
        scale[0] = 0.9375f;
        scale[1] = 0.64453125f;
    } else {
        size[0] = size[1] = scale[0] = scale[1] = 0;
    }
}

intptr_t BookIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookIcon>(msg, wparam, lparam);
}
