// FrContent: the frames' content layers. A frame keeps ten layers of renderer models from
// frame to frame; what changed is marked dirty, and once per drawn frame the content pass asks
// each dirty frame to rebuild exactly its dirty layers (message 1 for the skin element of
// layer 0, then message 8), fixes the models' projections, runs the destroy list, blinks the
// caret (layer 7) and advances fades and dimming overlays (FrFade).
//
// A frame that invalidates its own layers while drawing is logged and rebuilt again in the
// same pass, but at most kRebuildsPerPass times: after that it stays dirty and waits for the
// next pass, so a procedure that invalidates itself on every draw cannot stall the program.
// Main thread only; the lists are process-wide and unlocked.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

#include <new>

namespace {

const char kSource[] = "FrContent";

// The lists are intrusive and find the link inside the part by this offset. The waiting list of
// the content pass uses the same link as the dirty list, so a part can be in only one of them.
constexpr uint32_t kDirtyOffset = static_cast<uint32_t>(offsetof(FrameContentPart, dirtyLink));
constexpr uint32_t kFadeOffset = static_cast<uint32_t>(offsetof(FrameContentPart, fadeLink));
constexpr uint32_t kHiddenBits = kFrameStateClipped | kFrameStateHidden | kFrameStateTransparent;
constexpr uint32_t kCaretLayer = 7;
constexpr float kCaretPeriod = 0.5f;
// Together with the next mask this covers all ten layers exactly once (0x20F | 0x1F0 = 0x3FF).
constexpr uint32_t kParentClipLayers = 0x20F; // layers 0-3 and 9
constexpr uint32_t kOwnClipLayers = 0x1F0;    // layers 4-8
// How often one frame may be rebuilt within one content pass.
constexpr uint32_t kRebuildsPerPass = 4;

struct ContentState {
    List<FrameContentPart> dirty{kDirtyOffset};
    // The layers being rebuilt right now, zero outside Rebuild. FrameContentAddModels checks
    // against it.
    uint32_t rebuildMask = 0;
    FrameRecord* caretFrame = nullptr;
    uint32_t caretShown = 1;
    float caretTimer = 0.0f;
    // Number of the current pass. Comparing it with the number kept in a part shows whether that
    // part's rebuild count is from this pass, so no loop has to reset the counts.
    uint32_t passSerial = 0;
};

ContentState& St() {
    static ContentState s;
    return s;
}

void CloseModel(HGrModel m) { GrModelClose(m); }

// Gives the layer a reference of its own, so that the caller keeps his.
HGrModel Duplicate(HGrModel m) {
    return static_cast<HGrModel>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)))));
}

// Spares Commit from setting up a projection that no model would use.
uint32_t HasModels(const FrameContentPart& p, uint32_t mask) {
    for (uint32_t n = 0; n < p.layerCount; ++n)
        if ((mask >> n) & 1 && p.layers[n].Count()) return 1;
    return 0;
}

// Gives the models of the masked layers, highest layer first, the current projection.
void CaptureLayers(FrameContentPart& p, uint32_t mask) {
    for (uint32_t n = p.layerCount; n-- > 0;) {
        if (!((mask >> n) & 1)) continue;
        Array<HGrModel>& layer = p.layers[n];
        if (layer.Count()) GrModelCaptureTransformsList(layer.Count(), layer.Data());
    }
}

// Capturing takes whatever projection is current, so each group of layers needs its own projection
// set directly before it.
void Commit(FrameRecord* r, uint32_t mask) {
    FrameContentPart& p = r->content;
    if (mask & kParentClipLayers && HasModels(p, mask & kParentClipLayers)) {
        FrameProjectParentClip(r->proc.id);
        CaptureLayers(p, mask & kParentClipLayers);
    }
    if (mask & kOwnClipLayers && HasModels(p, mask & kOwnClipLayers)) {
        FrameProjectOwnClip(r->proc.id);
        CaptureLayers(p, mask & kOwnClipLayers);
    }
}

// Unlinking first keeps a part from being queued twice; one that is already queued moves to the
// tail.
void QueueDirty(FrameContentPart* p) {
    ListCore::Unlink(&p->dirtyLink);
    ListCore::InitElementLink(&p->dirtyLink, kDirtyOffset);
    St().dirty.InsertTail(p);
}

// Every descendant, depth first, then the frame: all layers dirty, queued at the tail.
void DirtyTree(FrameRecord* r) {
    for (FrameRecord* c = FrRelative(&r->rel, kFrameRelFirstChild, nullptr); c;
         c = FrRelative(&r->rel, kFrameRelNextChild, c))
        DirtyTree(c);
    r->content.dirty = kFrameLayersAll;
    QueueDirty(&r->content);
}

// Redraws the dirty layers of one frame through its message procedure. The order is release, clear
// the dirty bits, send the messages, then project the new models.
void Rebuild(FrameRecord* r) {
    FrameContentPart& p = r->content;
    const FrameRect& f = r->rect.frame;
    const FrameRect& c = r->rect.client;
    const float cw = c.x2 - c.x1, ch = c.y2 - c.y1;
    // Rectangles are given relative to the client area's corner, so the frame's own edges can be
    // negative: with the frame at 100 and the client at 110, the left edge is -10. The mask is
    // copied here because p.dirty is cleared before the messages go out.
    FrameDrawRecord rec{p.dirty, cw, ch, FrameRect{0.0f, 0.0f, cw, ch},
                        FrameRect{f.x1 - c.x1, f.y1 - c.y1, f.x2 - c.x1, f.y2 - c.y1}, {0, 0}};
    // Written as a negated comparison so that a size that is not a number also counts as empty.
    if (!FrIsVisible(r) || !(f.x2 - f.x1 > 0.0f && f.y2 - f.y1 > 0.0f)) {
        // Left dirty: a visibility or size change queues the frame again.
        FrameContentReleaseLayers(r, kFrameLayersAll);
        return;
    }
    ContentState& s = St();
    FrameContentReleaseLayers(r, p.dirty);
    s.rebuildMask = p.dirty;
    // Cleared before the messages, so any bit found afterwards was set by the frame's own drawing.
    // Clearing it later would lose that request.
    p.dirty = 0;
    // Kept apart from the record, because a message handler may destroy the frame.
    const FrameId id = r->proc.id;
    // Words 11 and 12: the non-client part pressed and the one under the pointer.
    FrameGetNonclientState(id, &rec.nonclient[0], &rec.nonclient[1]);
    if (rec.layerMask & 1) {
        if (p.dim) FrameDimOverlayBuild(p.dim);
        FrameDrawElementRecord element{0, 0, rec.frame, 0, nullptr};
        FrameMsgSend(id, kFrameMsgDrawElement, reinterpret_cast<intptr_t>(&element), 0);
    }
    // After each message r and p may be gone, so the id is checked before they are used again.
    if (FrameIdIsLive(id)) FrameMsgSend(id, kFrameMsgDrawContent, reinterpret_cast<intptr_t>(&rec), 0);
    if (FrameIdIsLive(id)) {
        Commit(r, rec.layerMask);
        if (p.dirty) LogPrintfA(LogInfo, "Frame: Cyclical model invalidation detected (layers:%u)\n", p.dirty);
    }
    s.rebuildMask = 0;
}

} // namespace

// --- Part hooks ---------------------------------------------------------------------------

void FrContentPartInit(FrameRecord* r) {
    // The part is constructed in place inside the record, which is why FrContentPartDestroy calls
    // its destructor by hand.
    FrameContentPart* p = new (&r->content) FrameContentPart();
    p->fade = FrameFadeRecord{0.0f, 0.0f, 0, 1.0f, 1.0f};
    p->dirty = kFrameLayersAll;
    p->dim = nullptr;
    for (Array<HGrModel>& layer : p->layers) layer.SetStep(64);
    p->layerCount = 0;
    p->opacity = 1.0f;
    ListCore::InitElementLink(&p->fadeLink, kFadeOffset);
    ListCore::InitElementLink(&p->dirtyLink, kDirtyOffset);
    p->passSerial = 0;
    p->passRebuilds = 0;
    // A new frame starts with all layers dirty and queued, so the next pass draws it without a
    // separate invalidation.
    St().dirty.InsertTail(p);
}

void FrContentAttach(FrameRecord* r) {
    // The check for an existing overlay keeps a repeated attach from creating a second one.
    if ((r->style & kFrameStyleModal) && !r->content.dim) r->content.dim = FrameDimOverlayCreate();
}

void FrContentStateChanged(FrameRecord* r, uint32_t state, uint32_t changed) {
    ContentState& s = St();
    if (changed & kFrameStateFocus) {
        const uint32_t focused = (state & kFrameStateFocus) ? 1 : 0;
        FrameCaretShow(r, focused);
        // Restarts the blink, so that a newly focused frame shows its caret for a full period.
        s.caretShown = 1;
        s.caretTimer = 0.0f;
        if (focused) s.caretFrame = r;
        else if (s.caretFrame == r) s.caretFrame = nullptr;
    }
    const uint32_t old = state ^ changed;
    // Descendants are queued too, since their visibility follows the parent's. On hiding, the
    // rebuild releases their models; on showing, it draws them again.
    if (((old & kHiddenBits) != 0) != ((state & kHiddenBits) != 0)) DirtyTree(r);
}

void FrContentPartDestroy(FrameRecord* r) {
    FrameContentPart& p = r->content;
    // Must come first: it drops the cached draw commands that name these models before the handles
    // are closed.
    FrameContentReleaseLayers(r, kFrameLayersAll);
    if (p.dim) {
        FrameDimOverlayDestroy(p.dim);
        p.dim = nullptr;
    }
    FrFadeUnlink(r);
    ListCore::Unlink(&p.dirtyLink);
    if (St().caretFrame == r) St().caretFrame = nullptr;
    for (Array<HGrModel>& layer : p.layers) layer.Release();
    p.~FrameContentPart();
}

// --- Layers -------------------------------------------------------------------------------

void FrameContentAddModels(FrameRecord* r, uint32_t n, const HGrModel* models, uint32_t layer, uint32_t take) {
    ED_ASSERT(n > 0 && models != nullptr, kSource, 100);
    // Models may be added only to layers now being rebuilt. With a mask of 0x81, only layers 0 and
    // 7 are open.
    ED_ASSERT(layer < kFrameLayerCount && ((St().rebuildMask >> layer) & 1), kSource, 101);
    FrameContentPart& p = r->content;
    // A high-water mark: a first model in layer 7 makes it 8 and leaves layers 0 to 6 present but
    // empty. Releasing models does not lower it.
    if (layer >= p.layerCount) p.layerCount = layer + 1;
    Array<HGrModel>& list = p.layers[layer];
    const uint32_t first = list.Count();
    for (uint32_t i = 0; i < n; ++i) {
        ED_ASSERT(models[i] != HGrModel::None, kSource, 102);
        // With take set, the caller's reference passes to the layer; otherwise the layer gets a
        // duplicate and the caller must still close his own.
        list.Add(take ? models[i] : Duplicate(models[i]));
    }
    if (!(r->state & kFrameStateSelfOpacity)) {
        // An alpha of 0.2 gives 51. It is applied from first on, so models already in the layer
        // are left alone.
        const uint32_t a = MathRoundU(FrameContentEffectiveAlpha(r) * 255.0f);
        if (a != 255)
            for (uint32_t i = first; i < list.Count(); ++i) GrModelSetAlpha(list[i], static_cast<uint8_t>(a));
    }
    // The commands hold a copy of the old model list and would not draw the new ones.
    FrameCacheDropCommands();
    // A caret drawn while the blink is in its dark half, or by a frame that does not own the
    // caret, must start out hidden.
    if (layer == kCaretLayer && !(St().caretFrame == r && St().caretShown)) FrameCaretShow(r, 0);
}

void FrameContentReleaseLayers(FrameRecord* r, uint32_t mask) {
    FrameContentPart& p = r->content;
    for (uint32_t n = 0; n < p.layerCount; ++n) {
        Array<HGrModel>& layer = p.layers[n];
        // Empty layers are passed over before the commands are dropped, so releasing nothing
        // leaves the render cache intact.
        if (!((mask >> n) & 1) || layer.Count() == 0) continue;
        // Unpins the models while their handles are still open. For further layers the list is
        // already empty and the call does little.
        FrameCacheDropCommands();
        for (uint32_t i = layer.Count(); i-- > 0;) {
            FrTextTraceForget(layer[i]);
            CloseModel(layer[i]);
        }
        layer.Truncate(0);
    }
}

namespace {
// Works from the deepest frames up and queues each one for a full redraw. An entry that is not a
// frame is skipped together with what lies under it, and the starting entry itself is not
// released.
void ReleaseModelsUnder(FrameRelationPart* rel) {
    for (FrameRelationPart* c = rel->children.First(); c; c = rel->children.Next(c)) {
        if (!c->isFrame) continue;
        ReleaseModelsUnder(c);
        FrameRecord* r = FrRecordOfRel(c);
        FrameContentReleaseLayers(r, kFrameLayersAll);
        FrameContentMarkDirty(r, kFrameLayersAll);
    }
}
} // namespace

void FrameModelsReleaseAll() {
    if (FrameRecord* root = FrRootRecord()) ReleaseModelsUnder(&root->rel);
    FrModelTextureCacheFlush();
}

// Returns 0 when the frame has no layer at this index or above, which lets the render cache stop
// early; a present but empty layer returns 1. The dimming quad goes in first and so lies beneath
// layer 0, and it is added even when the result is 0.
uint32_t FrameContentAppendLayer(FrameRecord* r, uint32_t layer, Array<HGrModel>* out) {
    FrameContentPart& p = r->content;
    if (layer == 0 && p.dim) {
        HGrModel quad = FrameDimOverlayQuad(p.dim);
        if (quad != HGrModel::None) out->Add(quad);
    }
    if (layer >= p.layerCount) return 0;
    for (HGrModel m : p.layers[layer]) out->Add(m);
    return 1;
}

// Adds to the bits already set. A frame marked during a content pass lands at the tail and is
// handled again in that same pass.
void FrameContentMarkDirty(FrameRecord* r, uint32_t mask) {
    ED_ASSERT(mask != 0, kSource, 200);
    r->content.dirty |= mask;
    QueueDirty(&r->content);
}

// Kinds 0 and 2 redraw everything, 1 and 3 keep the models and only renew their projections, and 4
// redraws the given layers. The mask is ignored for the others.
void FrameContentInvalidate(FrameRecord* r, uint32_t kind, uint32_t mask) {
    switch (kind) {
    case 0:
    case 2:
        FrameContentMarkDirty(r, kFrameLayersAll);
        break;
    case 1:
    case 3:
        Commit(r, kFrameLayersAll);
        break;
    case 4:
        FrameContentMarkDirty(r, mask);
        break;
    default:
        ED_ASSERT(false, kSource, 210);
    }
}

// Shows or hides the models already in the caret layer without rebuilding it; a frame that never
// reached that layer is left alone.
void FrameCaretShow(FrameRecord* r, uint32_t show) {
    FrameContentPart& p = r->content;
    if (kCaretLayer >= p.layerCount) return;
    for (HGrModel m : p.layers[kCaretLayer]) GrModelShowParts(m, show ? 1 : 0);
}

uint32_t FrameRebuildMask() { return St().rebuildMask; }

// --- The per-frame pass -------------------------------------------------------------------

void FrameContentPass(float step) {
    ContentState& s = St();
    // The first pass is number 1 while new parts hold 0, so a new part does not look already
    // counted.
    const uint32_t serial = ++s.passSerial;
    // Frames over the limit are parked here. Put back into the dirty list at once, they would keep
    // the loop from ending.
    List<FrameContentPart> waiting(kDirtyOffset);
    while (FrameContentPart* p = s.dirty.First()) {
        s.dirty.Remove(p);
        // The count is 1 to 4 after the allowed rebuilds, so the fifth visit within one pass parks
        // the frame with its dirty bits intact.
        if (p->passSerial == serial && p->passRebuilds >= kRebuildsPerPass) {
            LogPrintfA(LogInfo, "Frame: frame %u rebuilt %u times in one pass; layers %#x wait for the next pass\n",
                       FrRecordOfContent(p)->proc.id, p->passRebuilds, p->dirty);
            waiting.InsertTail(p);
            continue;
        }
        if (p->passSerial != serial) {
            p->passSerial = serial;
            p->passRebuilds = 0;
        }
        ++p->passRebuilds;
        Rebuild(FrRecordOfContent(p));
    }
    while (FrameContentPart* p = waiting.First()) s.dirty.InsertTail(p);

    FrFadeDestroyPending();

    s.caretTimer += step;
    // The excess is dropped at each flip: with steps of 0.3 the timer reads 0.3, then 0.6, flips
    // and restarts at 0, so a half period lasts a whole number of drawn frames.
    if (s.caretTimer > kCaretPeriod) {
        if (s.caretFrame) FrameCaretShow(s.caretFrame, s.caretShown ? 0 : 1);
        // Flips even when no frame owns the caret; gaining focus sets it back to shown.
        s.caretShown ^= 1;
        s.caretTimer = 0.0f;
    }

    FrFadePass(step);
}

// --- Public calls ---------------------------------------------------------------------------

void FrameInvalidate(FrameId frame) { FrameContentInvalidate(FrameRecordOf(frame), 4, kFrameLayersAll); }

void FrameInvalidateLayers(FrameId frame, uint32_t mask) {
    ED_ASSERT(mask != 0, kSource, 300);
    FrameContentInvalidate(FrameRecordOf(frame), 4, mask);
}

uint32_t FrameAddModels(FrameId frame, uint32_t count, const HGrModel* models, uint32_t layer) {
    // An empty request succeeds before the pointer is checked, so models may be null here.
    if (count == 0) return 1;
    ED_ASSERT(models != nullptr, kSource, 310);
    FrameContentAddModels(FrameRecordOf(frame), count, models, layer, 0);
    return 1;
}

// The pointer leads into the layer's own array and holds only until the layer changes. A layer the
// frame never reached gives null and 0, and models may be null if only the count is wanted.
uint32_t FrameGetLayerModels(FrameId frame, uint32_t layer, const HGrModel** models) {
    ED_ASSERT(layer < kFrameLayerCount, kSource, 320);
    const FrameContentPart& p = FrameRecordOf(frame)->content;
    if (models) *models = layer < p.layerCount ? p.layers[layer].Data() : nullptr;
    return layer < p.layerCount ? p.layers[layer].Count() : 0;
}

// Can be non-zero for a frame that is not queued: a hidden or empty one keeps its dirty bits after
// its rebuild was skipped.
uint32_t FrameGetDirtyLayers(FrameId frame) { return FrameRecordOf(frame)->content.dirty; }
