// FrCache: the render cache, the toolkit's retained draw list. It keeps the visible frames in
// drawing order (collected by a walk that numbers frames by depth and sibling layer, then the
// popups in window order and the overlays by layer) and the device commands that draw their
// content layers: viewport changes, model draws and custom draws. Both live until something
// they depend on changes; a steady frame only replays the commands. Models that commands
// refer to are pinned in the renderer (its cache count) exactly while the commands exist.
// Within one sequence number and one clip rectangle, the first non-empty layers of all frames
// are drawn in one batch, then their second ones, and so on.
// Also the UI-shown counter with which the whole UI, except frames marked to stay, is hidden.
// Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kSource[] = "FrCache";

// Any one of these bits takes a frame and its whole subtree out of the walk, so they are tested as
// a group, not singly.
constexpr uint32_t kHiddenBits = kFrameStateClipped | kFrameStateHidden | kFrameStateTransparent;

enum : uint32_t {
    kCmdModels = 0,   // a = first model index, b = count
    kCmdCustom = 1,   // a = frame slot
    kCmdOwnClip = 2,  // a = frame slot
    kCmdParentClip = 3,
};

struct FrameDrawCommand {
    uint32_t kind, a, b;
};
static_assert(sizeof(FrameDrawCommand) == 12, "three words");

struct PassInfo {
    uint32_t firstLayer, lastLayer;
    uint32_t ownClip;
};
// Layers 0 to 3 are drawn under the parent's clip, 4 to 8 under the frame's own clip and 9 under
// the parent's again, so layer 9 lies on top but is not cut to the frame's own clip. FrContent
// projects the layers by the same split, and the two must agree.
constexpr PassInfo kPasses[3] = {{0, 3, 0}, {4, 8, 1}, {9, 9, 0}};

struct CacheState {
    uint32_t frameCount = 0;
    Array<FrameRecord*> collected;
    Array<FrameDrawCommand> commands;
    Array<HGrModel> models; // pinned while here
    // Commands name frames by index into this array. A frame gets a new entry with every command
    // that needs it, so duplicates are normal.
    Array<FrameRecord*> slots;
    Array<HGrModel> buckets[kFrameLayerCount];
    // One more than the highest bucket index used so far. It only grows, and FlushBuckets looks at
    // no bucket beyond it.
    uint32_t bucketCount = 0;
    Array<FrameId> popups;
    Array<FrameRecord*> overlays;
    // The UI counts as shown while this is zero or more.
    int32_t uiShown = 0;
    uint32_t generation = 0; // changes whenever commands or the order are dropped
    CacheState() {
        collected.SetStep(64);
        commands.SetStep(21);
        models.SetStep(64);
        slots.SetStep(64);
        for (Array<HGrModel>& b : buckets) b.SetStep(64);
        popups.SetStep(64);
        overlays.SetStep(64);
    }
};

CacheState& St() {
    static CacheState s;
    return s;
}

bool UiShown() { return St().uiShown >= 0; }

// Gives r the number s and raises *m to the highest number used in its subtree. Siblings on one
// layer share a number; a change of layer starts above everything numbered so far. With root 0,
// children A and B on the first layer both get 1 and A's child gets 2, so a child C on the next
// layer gets 3.
void Walk(FrameRecord* r, int32_t s, int32_t* m) {
    if (r->state & kHiddenBits) return;
    CacheState& st = St();
    // With the UI hidden, a frame carrying the bit is left out itself, but its children are still
    // walked and can be drawn.
    if (UiShown() || !(r->state & kFrameStateHideWithUi)) {
        st.collected.Add(r);
        r->cache.sequence = s;
    }
    int32_t t = s, c = s + 1;
    FrameRecord* prev = nullptr;
    for (FrameRecord* child = FrRelative(&r->rel, kFrameRelFirstLayered, nullptr); child;
         child = FrRelative(&r->rel, kFrameRelNextLayered, child)) {
        if (prev && prev->rel.layer != child->rel.layer) c = t + 1;
        prev = child;
        // Popups and overlays are walked separately by Collect, above the main tree; following
        // them here would list them twice.
        if (child->style & (kFrameStylePopup | kFrameStyleOverlay)) continue;
        Walk(child, c, &t);
    }
    *m = std::max(*m, t);
}

// Rebuilds the drawing order from nothing. Without a root frame the order stays empty.
void Collect() {
    CacheState& st = St();
    st.collected.Truncate(0);
    FrameRecord* root = FrRootRecord();
    if (!root) return;
    const uint32_t popupCount = FrameListWindows(nullptr, 0);
    st.popups.Truncate(0);
    if (popupCount) {
        st.popups.Extend(popupCount, true);
        FrameListWindows(st.popups.Data(), popupCount);
    }
    Array<FrameId> overlayIds;
    const uint32_t overlayCount = FrameListOverlays(nullptr, 0);
    st.overlays.Truncate(0);
    if (overlayCount) {
        overlayIds.Extend(overlayCount, true);
        FrameListOverlays(overlayIds.Data(), overlayCount);
        for (FrameId id : overlayIds) st.overlays.Add(FrameGetRecord(id));
    }

    int32_t max = 0;
    Walk(root, 0, &max);
    // Each popup starts one above the highest number used so far, so its whole subtree is drawn
    // over the main tree and over the popups before it.
    for (FrameId id : st.popups) {
        FrameRecord* p = FrameGetRecord(id);
        if (FrIsVisible(p)) Walk(p, max + 1, &max);
    }
    // A stable sort, so overlays on the same layer keep the order in which they were listed.
    std::stable_sort(st.overlays.begin(), st.overlays.end(),
                     [](const FrameRecord* a, const FrameRecord* b) { return a->rel.layer < b->rel.layer; });
    for (FrameRecord* o : st.overlays)
        if (FrIsVisible(o)) Walk(o, max + 1, &max);
    // The walk goes depth first and so does not yield ascending numbers: A (1), its child (2), B
    // (1) becomes A, B, child. Stability keeps the walk order among frames with equal numbers.
    std::stable_sort(st.collected.begin(), st.collected.end(),
                     [](const FrameRecord* a, const FrameRecord* b) { return a->cache.sequence < b->cache.sequence; });
}

uint32_t Slot(FrameRecord* r) { return St().slots.Add(r) - 1; }

void AddCommand(uint32_t kind, uint32_t a, uint32_t b) { St().commands.Add(FrameDrawCommand{kind, a, b}); }

// Turns each non-empty bucket into one draw command, lowest bucket first, and pins its models. The
// command stores an index, not a pointer, because the model array may move as it grows.
void FlushBuckets() {
    CacheState& st = St();
    for (uint32_t k = 0; k < st.bucketCount; ++k) {
        Array<HGrModel>& bucket = st.buckets[k];
        if (bucket.Count() == 0) continue;
        const uint32_t first = st.models.Count();
        for (HGrModel m : bucket) st.models.Add(m);
        GrModelCacheAdd(bucket.Count(), st.models.Data() + first);
        AddCommand(kCmdModels, first, bucket.Count());
        bucket.Truncate(0);
    }
}

bool RectsDiffer(const FrameRect& a, const FrameRect& b) {
    return a.x1 != b.x1 || a.y1 != b.y1 || a.x2 != b.x2 || a.y2 != b.y2;
}

FrameRect PassRect(FrameRecord* r, uint32_t ownClip) {
    return ownClip ? FrameGetClipSnapped(r->proc.id) : FrameGetParentClipSnapped(r->proc.id);
}

// Turns the collected order into commands. Models gather in buckets as long as sequence number and
// viewport stay the same; a change of either writes them out first.
void Build() {
    CacheState& st = St();
    const FrameSize screen = FrScreenSize();
    int32_t group = 0;
    // An all-zero rectangle equals this starting value and leaves visible false, which is also
    // what the test below would give for it.
    FrameRect current{0.0f, 0.0f, 0.0f, 0.0f};
    bool visible = false;
    for (FrameRecord* f : st.collected) {
        // Index of the next bucket for this frame. It moves on only when a layer added something,
        // so a frame with models in layers 1 and 3 fills buckets 0 and 1, and one with models only
        // in layer 2 shares bucket 0 with it.
        uint32_t k = 0;
        if (f->cache.sequence != group) {
            group = f->cache.sequence;
            // A higher number must cover a lower one, so the two may not share a batch.
            FlushBuckets();
        }
        bool custom = (f->style & kFrameStyleClip) != 0;
        bool stop = false;
        for (uint32_t pass = 0; pass < 3 && !stop; ++pass) {
            const PassInfo& info = kPasses[pass];
            const FrameRect r = PassRect(f, info.ownClip);
            if (RectsDiffer(r, current)) {
                current = r;
                // True if the part of the rectangle on the screen has an area. On a screen 800
                // wide, -20 to 10 passes in x (0 < 10), while 900 to 950 fails (900 < 800).
                visible = std::max(r.x1, 0.0f) < std::min(r.x2, screen.w) &&
                          std::max(r.y1, 0.0f) < std::min(r.y2, screen.h);
                if (visible) {
                    // The waiting models belong to the old viewport, so they must be written
                    // before the new clip command.
                    FlushBuckets();
                    AddCommand(info.ownClip ? kCmdOwnClip : kCmdParentClip, Slot(f), 0);
                }
            }
            if (!visible) continue;
            // The custom draw belongs to the own-clip pass and is queued at most once per frame.
            if (pass == 1 && custom) {
                custom = false;
                AddCommand(kCmdCustom, Slot(f), 0);
            }
            for (uint32_t n = info.firstLayer; n <= info.lastLayer; ++n) {
                if (k >= st.bucketCount) st.bucketCount = k + 1;
                Array<HGrModel>& bucket = st.buckets[k];
                const uint32_t before = bucket.Count();
                const uint32_t has = FrameContentAppendLayer(f, n, &bucket);
                // The count is compared instead of using the return value, because a dimming quad
                // can be added for layer 0 of a frame that has no layers yet.
                if (bucket.Count() != before) ++k;
                if (!has) {
                    // No layer means no higher one either, so the remaining passes are skipped,
                    // unless a custom draw still waits for the own-clip pass.
                    if (!custom) stop = true;
                    break;
                }
            }
        }
    }
    if (visible) FlushBuckets();
}

// Converts screen units to fractions from 0 to 1 and leaves them in v for later custom draws: 200
// to 600 on a screen 800 wide becomes 0.25 to 0.75. If the clamped edges cross, the device keeps
// its previous viewport.
void SetViewport(const FrameRect& r, uint32_t ownClip, float v[4]) {
    const FrameSize screen = FrScreenSize();
    v[0] = std::max(0.0f, r.x1 / screen.w);
    v[1] = std::max(0.0f, r.y1 / screen.h);
    v[2] = std::min(1.0f, r.x2 / screen.w);
    v[3] = std::min(1.0f, r.y2 / screen.h);
    if (v[0] > v[2] || v[1] > v[3]) {
        LogPrintfA(LogInfo,
                   ownClip ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)\n"
                           : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)\n",
                   v[0], v[1], v[2], v[3]);
        return;
    }
    const Rect rect{v[0], v[1], v[2], v[3]};
    GrDeviceSetViewport(HGrDevice::None, &rect);
}

void Execute(float step) {
    CacheState& st = St();
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Compared after each command, since a message sent from this loop can drop the very arrays
    // being read.
    const uint32_t generation = st.generation;
    for (uint32_t i = 0; i < st.commands.Count(); ++i) {
        // Copied, because the array may be emptied while the command runs.
        const FrameDrawCommand cmd = st.commands[i];
        switch (cmd.kind) {
        case kCmdModels:
            // Added in 64 bits so that the sum cannot wrap and slip past the check.
            ED_ASSERT(static_cast<uint64_t>(cmd.a) + cmd.b <= st.models.Count(), kSource, 500);
            GrDeviceDrawModels(HGrDevice::None, cmd.b, st.models.Data() + cmd.a, 1);
            break;
        case kCmdCustom: {
            FrameRecord* f = st.slots[cmd.a];
            // Tested at replay, so switching this bit needs no new commands.
            if (f->state & kFrameStateNoCustomDraw) break;
            FrameCustomDrawRecord rec{step, v[0], v[1], v[2], v[3]};
            FrameMsgSend(f->proc.id, kFrameMsgCustomDraw, reinterpret_cast<intptr_t>(&rec), 0);
            break;
        }
        case kCmdOwnClip:
        case kCmdParentClip:
            SetViewport(PassRect(st.slots[cmd.a], cmd.kind == kCmdOwnClip), cmd.kind == kCmdOwnClip, v);
            break;
        default:
            ED_ASSERT(false, kSource, 501);
        }
        // A custom draw that changed frames or content ends this replay; the next frame
        // draws from fresh commands.
        if (st.generation != generation) break;
    }
    // Restores the full viewport for whoever draws next, also when the replay was cut short.
    const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(HGrDevice::None, &whole);
}

} // namespace

// --- Part hooks ---------------------------------------------------------------------------

void FrCachePartInit(FrameRecord* r) {
    r->cache.sequence = 0;
    ++St().frameCount;
    FrameCacheInvalidateOrder();
}

void FrCachePartDestroy(FrameRecord* r) {
    (void)r;
    CacheState& st = St();
    // Takes the record out of the order before it goes away. Slots may still point to it, but an
    // empty order makes the next draw drop the commands before replaying them.
    FrameCacheInvalidateOrder();
    ED_ASSERT(st.frameCount != 0, kSource, 100);
    if (--st.frameCount == 0) {
        FrameCacheDropCommands();
        st.collected.Release();
        // The UI hidden by frames that are gone stays hidden for nobody: the next frame system
        // starts with the UI shown.
        st.uiShown = 0;
    }
}

void FrCacheStateChanged(FrameRecord* r, uint32_t state, uint32_t changed) {
    (void)r;
    // XOR with the changed bits gives back the state before the change.
    const uint32_t old = state ^ changed;
    // Only the step between no hidden bit and at least one matters: a hidden frame that also
    // becomes clipped was out of the order before and stays out.
    if (((old & kHiddenBits) != 0) != ((state & kHiddenBits) != 0) || (changed & kFrameStateHideWithUi))
        FrameCacheInvalidateOrder();
}

// --- Order and commands ---------------------------------------------------------------------

void FrameCacheInvalidateOrder() {
    CacheState& st = St();
    st.collected.Truncate(0);
    ++st.generation;
    // The mouse hit-tests in drawing order: the frame under the cursor may be another now.
    FrMouseRequestRefresh();
}

// Forgets the commands but keeps the order, so the next draw only needs Build. The models must
// still be open here, as they are unpinned before the list is emptied; code that closes models
// therefore calls this first.
void FrameCacheDropCommands() {
    CacheState& st = St();
    if (st.models.Count()) GrModelCacheRemove(st.models.Count(), st.models.Data());
    st.models.Truncate(0);
    st.commands.Truncate(0);
    st.slots.Truncate(0);
    ++st.generation;
}

// Rebuilds as little as possible: a missing order costs a walk and new commands, missing commands
// only a Build, and otherwise the old commands are replayed.
void FrameCacheDraw(float step) {
    CacheState& st = St();
    if (st.collected.Count() == 0) {
        Collect();
        FrameCacheDropCommands();
    }
    if (st.commands.Count() == 0) Build();
    Execute(step);
}

// Returns the drawing order, collecting it if needed. The pointer leads into the cache's own array
// and is good only until the order is next dropped or rebuilt.
FrameRecord* const* FrameCacheFrames(uint32_t* count) {
    ED_ASSERT(count != nullptr, kSource, 200);
    CacheState& st = St();
    if (st.collected.Count() == 0) {
        Collect();
        // Commands built from the previous order would not match the new one.
        FrameCacheDropCommands();
    }
    *count = st.collected.Count();
    return st.collected.Data();
}

uint32_t FrameCacheFrameCount() {
    uint32_t n = 0;
    FrameCacheFrames(&n);
    return n;
}

uint32_t FrameCachePartCount() { return St().frameCount; }
uint32_t FrameCachePinnedCount() { return St().models.Count(); }

// --- Public calls ---------------------------------------------------------------------------

void FrameUiShow(uint32_t show) {
    CacheState& st = St();
    const bool before = UiShown();
    st.uiShown += show ? 1 : -1;
    if (UiShown() != before) FrameCacheInvalidateOrder();
}

uint32_t FrameUiIsShown() { return UiShown() ? 1 : 0; }

// Despite the name, this sets or clears the bit that leaves the frame out while the UI is hidden.
void FrameSetNoCache(FrameId frame, uint32_t flag) {
    FrameRecord* r = FrameRecordOf(frame);
    if (flag) FrStateChange(r, kFrameStateHideWithUi, 0, 0);
    else FrStateChange(r, 0, kFrameStateHideWithUi, 0);
}

void FrameSetHideWithUi(FrameId frame, uint32_t on) { FrameSetNoCache(frame, on); }

// Writes at most max ids but returns the full count, so a call with max 0 just asks for the size.
uint32_t FrameGetDrawOrder(FrameId* ids, uint32_t max) {
    uint32_t n = 0;
    FrameRecord* const* frames = FrameCacheFrames(&n);
    for (uint32_t i = 0; i < n && i < max; ++i) ids[i] = frames[i]->proc.id;
    return n;
}

// Chains a checksum over the frames in drawing order, so a mere change of order alters it too.
// With no frames it returns previous unchanged.
uint32_t FrameCacheCheckWord(uint32_t previous) {
    uint32_t n = 0;
    FrameRecord* const* frames = FrameCacheFrames(&n);
    uint32_t crc = previous;
    for (uint32_t i = 0; i < n; ++i) {
        const FrameRecord* f = frames[i];
        uint32_t words[6];
        words[0] = static_cast<uint32_t>(f->proc.id);
        const float rect[4] = {f->rect.frame.x1, f->rect.frame.y1, f->rect.frame.x2, f->rect.frame.y2};
        // The raw float bits are hashed, so even 0.0 and -0.0 count as different.
        std::memcpy(&words[1], rect, sizeof rect);
        uint32_t models = 0;
        // Only the total per frame goes in: a model moved from one layer to another does not
        // change this word.
        for (uint32_t layer = 0; layer < f->content.layerCount && layer < kFrameLayerCount; ++layer)
            models += f->content.layers[layer].Count();
        words[5] = models;
        crc = CrcCompute(crc, words, sizeof words);
    }
    return crc;
}
