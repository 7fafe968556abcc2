// FrFade: frame opacity, fades and modal dimming. A frame's own opacity multiplies down its
// subtree (stopping at popups and overlays, which start afresh); opacity is applied by
// rewriting the alpha byte of the frame's existing models, or, for frames that draw opacity
// themselves (state 0x400), by message 33. Fades move the own opacity over time and may
// destroy or focus the frame when they end. A modal frame (style 0x10) owns a dimming overlay:
// a black quad over the whole screen, drawn just before the frame's layer 0, that fades in to
// 20 % over its first quarter second. Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <new>

// Steps fades and dimming overlays over time and writes the resulting opacity into models.
// FrFadePass moves each running fade on through FrameContentFadeStep, which sets the frame's own
// opacity, multiplies it with its ancestors' and pushes the product down the subtree. Frames that
// should go when their fade ends are only queued there; FrFadeDestroyPending destroys them in a
// separate call. Messages and hooks on the way can destroy frames, so the code keeps the frame's
// id and tests it before touching the record again. Overlays have their own list and share one
// material that lives as long as one of them does.
struct FrameDimOverlay {
    float elapsed; // seconds since creation
    HGrModel quad; // none until first built
    ListLink link; // in the animation list while it animates
};

namespace {

const char kSource[] = "FrFade";

// The lists run through a link inside each element, and these offsets say where that link lies.
constexpr uint32_t kFadeOffset = static_cast<uint32_t>(offsetof(FrameContentPart, fadeLink));
constexpr uint32_t kOverlayOffset = static_cast<uint32_t>(offsetof(FrameDimOverlay, link));
constexpr float kDimSeconds = 0.25f;

// A part has a single link for fades and destroy, so it is in at most one of them, and inserting
// it in one takes it out of the other.
struct FadeState {
    List<FrameContentPart> fades{kFadeOffset};
    List<FrameContentPart> destroy{kFadeOffset};
    List<FrameDimOverlay> animating{kOverlayOffset};
    HGrMaterial dimMaterial = HGrMaterial::None;
    // The shared material is created when this leaves zero and closed when it returns there.
    uint32_t liveOverlays = 0;
};

FadeState& St() {
    static FadeState s;
    return s;
}

bool IsPopupOrOverlay(const FrameRecord* r) { return (r->style & (kFrameStylePopup | kFrameStyleOverlay)) != 0; }

// How far into the fade the current opacity lies.
float FadeElapsed(const FrameContentPart& p) {
    const FrameFadeRecord& f = p.fade;
    // Avoids a division by zero. Such a fade counts as fully elapsed and ends at its next step.
    if (!(f.duration > 0.0f) || f.end == f.start) return f.duration;
    // Inverse of the formula in FrameContentFadeStep: from 0 to 1 in 2 seconds, opacity 0.25 gives
    // 0.5 seconds. An opacity before the start gives a negative time, so the fade runs on from
    // there without a jump.
    return f.duration * (p.opacity - f.start) / (f.end - f.start);
}

// Rises quickly, then levels off: alpha is 0 at the start, 38 after 0.125 seconds (x = 0.5, 0.15 *
// 255 = 38.25) and 51 from 0.25 seconds on.
uint8_t DimAlpha(float elapsed) {
    // The factor 4 is 1 / kDimSeconds and brings x into the range 1 to 0; the two must change
    // together.
    const float x = std::max(0.0f, (kDimSeconds - elapsed) * 4.0f);
    return static_cast<uint8_t>(MathRoundU((0.2f - 0.2f * x * x) * 255.0f));
}

void DimMaterialCreate() {
    FadeState& s = St();
    ED_ASSERT(s.dimMaterial == HGrMaterial::None, kSource, 400);
    const Color32 black = 0xFF000000u;
    HGrTexture texture = GrTextureCreateSolidFlags(&black, 0);
    const uint32_t op = 7, perTexture = 18;
    s.dimMaterial = GrMaterialCreate(1, &texture, &op, &perTexture, nullptr, nullptr, 0x3E0, 10);
    GrTextureClose(texture);
    ED_ASSERT(s.dimMaterial != HGrMaterial::None, kSource, 401);
}

} // namespace

// --- Opacity ------------------------------------------------------------------------------

float FrameContentEffectiveAlpha(FrameRecord* r) {
    float a = r->content.opacity;
    // The test comes before the step up, so a popup's own opacity counts for itself and its
    // children, but its parent's does not. A frame at 0.5 under a parent at 0.8 gets 0.4.
    for (const FrameRecord* p = r; !IsPopupOrOverlay(p);) {
        p = FrParentOf(p);
        if (!p) break;
        a *= p->content.opacity;
    }
    return std::clamp(a, 0.0f, 1.0f);
}

// Takes the finished product for this frame, not its own opacity, and hands each child that
// product times the child's own.
void FrameContentApplyAlpha(FrameRecord* r, float x) {
    const FrameId id = r->proc.id;
    const uint32_t b = std::min(255u, MathRoundU(std::clamp(x, 0.0f, 1.0f) * 255.0f));
    // Goes by the rounded byte, so an opacity of 0.001 already counts as transparent. The state
    // changes only when the byte passes to or from zero.
    if ((b == 0) != ((r->state & kFrameStateTransparent) != 0)) {
        FrStateChange(r, 0, 0, kFrameStateTransparent);
        // The state change can destroy the frame, after which r must not be read.
        if (!FrameIdIsLive(id)) return;
    }
    if (r->state & kFrameStateSelfOpacity) {
        float rec = x;
        FrameMsgSend(id, kFrameMsgOpacity, reinterpret_cast<intptr_t>(&rec), 0);
        if (!FrameIdIsLive(id)) return;
    } else {
        FrameContentPart& p = r->content;
        for (uint32_t n = 0; n < p.layerCount; ++n)
            for (HGrModel m : p.layers[n]) GrModelSetAlpha(m, static_cast<uint8_t>(b));
    }
    FrameRelationPart cursor;
    FrChildCursorInit(&cursor);
    while (FrameRecord* c = FrChildCursorStep(&r->rel, kFrameRelNextChild, &cursor)) {
        if (IsPopupOrOverlay(c)) continue;
        FrameContentApplyAlpha(c, x * c->content.opacity);
        // Leaves by break, not return, so that the child cursor is still destroyed below.
        if (!FrameIdIsLive(id)) break;
    }
    FrChildCursorDestroy(&cursor);
}

void FrameContentSetAlpha(FrameRecord* r, float a) {
    ED_ASSERT(a >= 0.0f && a <= 1.0f, kSource, 100);
    FrameContentPart& p = r->content;
    if (a == p.opacity) return;
    p.opacity = a;
    // Sets a running fade to the point that matches the new opacity, or the next step would jump
    // back. From 0 to 1 in 2 seconds, setting 0.75 leaves half a second.
    if (ListCore::IsLinked(&p.fadeLink)) p.fade.elapsed = FadeElapsed(p);
    FrameContentApplyAlpha(r, FrameContentEffectiveAlpha(r));
}

float FrameContentGetAlpha(FrameRecord* r) { return r->content.opacity; }

// --- Fades --------------------------------------------------------------------------------

void FrameContentFade(FrameRecord* r, float from, float to, float seconds, uint32_t flags) {
    ED_ASSERT(from >= 0.0f && from <= 1.0f && to >= 0.0f && to <= 1.0f, kSource, 200);
    ED_ASSERT(seconds >= 0.0f, kSource, 201);
    FrameContentPart& p = r->content;
    // Changes only the number; the models follow at the next step.
    if (flags & kFrameFadeStartNow) p.opacity = from;
    p.fade.flags = flags;
    p.fade.end = to;
    p.fade.duration = seconds;
    p.fade.start = from;
    // Must come after the opacity and the other fade members are set, since FadeElapsed reads
    // them. Without kFrameFadeStartNow the fade thus begins at the current opacity.
    p.fade.elapsed = FadeElapsed(p);
    // A part that is already linked is moved, so a new fade replaces the old one and also takes
    // the frame out of the destroy queue.
    St().fades.InsertTail(&p);
}

uint32_t FrameContentFadeStep(FrameRecord* r, float step) {
    FrameContentPart& p = r->content;
    FrameFadeRecord& f = p.fade;
    f.elapsed += step;
    p.opacity = f.duration > 0.0f ? f.start + std::min(f.elapsed / f.duration, 1.0f) * (f.end - f.start) : f.end;
    // Copied because applying the opacity can destroy the frame and its part with it.
    const float elapsed = f.elapsed, duration = f.duration;
    FrameContentApplyAlpha(r, FrameContentEffectiveAlpha(r));
    return elapsed < duration ? 1 : 0;
}

void FrFadeUnlink(FrameRecord* r) {
    ListLink* link = &r->content.fadeLink;
    ListCore::Unlink(link);
    // A fresh link lets the part be tested and inserted again later.
    ListCore::InitElementLink(link, kFadeOffset);
}

void FrFadeDestroyPending() {
    FadeState& s = St();
    // Starts from the head each time, because destroying one frame can take others out of the
    // list.
    while (FrameContentPart* p = s.destroy.First()) {
        FrameRecord* r = FrRecordOfContent(p);
        const FrameId id = r->proc.id;
        FrameRecordDestroy(r);
        // A frame whose destruction is already under way leaves the list here.
        if (FrameIdIsLive(id) && s.destroy.First() == p) s.destroy.Remove(p);
    }
}

void FrFadePass(float step) {
    FadeState& s = St();
    // Each part is walked once even when steps destroy frames or start other fades.
    List<FrameContentPart> walk(kFadeOffset);
    while (FrameContentPart* p = s.fades.First()) walk.InsertTail(p);
    while (FrameContentPart* p = walk.First()) {
        // Put back before the step, so a fade started meanwhile lands in the same list and waits
        // for the next pass.
        s.fades.InsertTail(p);
        FrameRecord* r = FrRecordOfContent(p);
        const FrameId id = r->proc.id;
        // Goes on only if the fade has ended, the frame lives and its part is still in the list.
        if (FrameContentFadeStep(r, step) || !FrameIdIsLive(id) || !s.fades.IsLinked(p)) continue;
        const uint32_t flags = p->fade.flags;
        if ((flags & kFrameFadeFocus) && FrHooks().setFocus) {
            FrHooks().setFocus(r);
            if (!FrameIdIsLive(id)) continue;
        }
        // Queued rather than destroyed here, so the pass does not tear down frames itself.
        if (flags & kFrameFadeDestroy) s.destroy.InsertTail(p);
        else s.fades.Remove(p);
    }
    List<FrameDimOverlay> overlays(kOverlayOffset);
    while (FrameDimOverlay* o = s.animating.First()) overlays.InsertTail(o);
    while (FrameDimOverlay* o = overlays.First()) {
        // Must precede the step, which takes a finished overlay out of its list.
        s.animating.InsertTail(o);
        FrameDimOverlayStep(o, step);
    }
}

// --- Dimming overlays ---------------------------------------------------------------------

FrameDimOverlay* FrameDimOverlayCreate() {
    FadeState& s = St();
    auto* o = new (MemAlloc(sizeof(FrameDimOverlay), 0, kSource, 300)) FrameDimOverlay();
    o->elapsed = 0.0f;
    // The quad waits for FrameDimOverlayBuild, but the time already runs.
    o->quad = HGrModel::None;
    ListCore::InitElementLink(&o->link, kOverlayOffset);
    s.animating.InsertTail(o);
    if (s.liveOverlays++ == 0) DimMaterialCreate();
    return o;
}

void FrameDimOverlayDestroy(FrameDimOverlay* o) {
    FadeState& s = St();
    ED_ASSERT(o != nullptr && s.liveOverlays != 0, kSource, 310);
    if (o->quad != HGrModel::None) {
        // Cached commands may still refer to the quad, so they are dropped before it is closed.
        FrameCacheDropCommands();
        GrModelClose(o->quad);
    }
    ListCore::Unlink(&o->link);
    // Called by hand to match the placement new, as the memory comes from MemAlloc.
    o->~FrameDimOverlay();
    MemFree(o);
    if (--s.liveOverlays == 0) {
        ED_ASSERT(s.dimMaterial != HGrMaterial::None, kSource, 311);
        GrMaterialClose(s.dimMaterial);
        s.dimMaterial = HGrMaterial::None;
    }
}

void FrameDimOverlayBuild(FrameDimOverlay* o) {
    FadeState& s = St();
    ED_ASSERT(s.dimMaterial != HGrMaterial::None, kSource, 320);
    if (o->quad != HGrModel::None) {
        FrameCacheDropCommands();
        GrModelClose(o->quad);
        o->quad = HGrModel::None;
    }
    FrameRecord* root = FrRootRecord();
    ED_ASSERT(root != nullptr, kSource, 321);
    const FrameRect& f = root->rect.frame;
    const FrameRect& c = root->rect.client;
    // Moves the root's frame into client coordinates: with the frame from 0 to 1600 and the client
    // starting at 10, x runs from -10 to 1590.
    const FrameRect r{f.x1 - c.x1, f.y1 - c.y1, f.x2 - c.x1, f.y2 - c.y1};
    o->quad = FrModelQuadCreate(r, 0.0f, 0.0f, 1.0f, 1.0f, s.dimMaterial);
    FrameProjectOwnClip(root->proc.id);
    GrModelCaptureTransforms(o->quad);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(o->quad, 0);
    // Uses the time already elapsed, so a quad rebuilt halfway keeps its darkness instead of
    // starting over.
    GrModelSetAlpha(o->quad, DimAlpha(o->elapsed));
}

void FrameDimOverlayStep(FrameDimOverlay* o, float step) {
    o->elapsed += step;
    if (o->quad != HGrModel::None) GrModelSetAlpha(o->quad, DimAlpha(o->elapsed));
    // The alpha is set before the overlay leaves the list, so the last step leaves it at its full
    // 51.
    if (o->elapsed >= kDimSeconds) {
        ListCore::Unlink(&o->link);
        ListCore::InitElementLink(&o->link, kOverlayOffset);
    }
}

HGrModel FrameDimOverlayQuad(const FrameDimOverlay* o) { return o->quad; }


// --- Public calls ---------------------------------------------------------------------------

void FrameSetAlpha(FrameId frame, float alpha) { FrameContentSetAlpha(FrameRecordOf(frame), alpha); }
float FrameGetAlpha(FrameId frame) { return FrameContentGetAlpha(FrameRecordOf(frame)); }

// The flags come second here but last in FrameContentFade.
void FrameFadeAlpha(FrameId frame, uint32_t flags, float from, float to, float seconds) {
    FrameContentFade(FrameRecordOf(frame), from, to, seconds, flags);
}
