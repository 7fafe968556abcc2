// UiCtlPlace: see UiCtlPlace.h.
#include "Ui/Controls/UiCtlPlace.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiMsg.h"
#include "Ui/UiPrefPlacement.h"

#include <new>

namespace {

// Lets the player move and resize a sibling frame through an overlay frame. Geometry flows both
// ways: Follow copies the target's rectangle to the overlay, and TargetFollows copies the
// overlay's to the target while a part is dragged. The waiting flag decides between them: while it
// is set, each time tick runs Follow and TargetFollows does nothing. Save stores the placement the
// target ended up with, and Restore puts back the one read at attach.
constexpr const char* kSource = "UiCtlPlace";

// The x1 and y1 edges count as inside, the x2 and y2 edges do not.
bool Contains(FrameRect r, float x, float y) { return r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2; }

// Looked up by child id on each use instead of keeping the frame id, so a target that is created
// late or replaced is still found. Gives 0 when there is no parent or no such child.
FrameId Target(const UiPlaceEditor* e) {
    const FrameId parent = FrameGetParent(e->frame);
    return parent ? FrameGetChild(parent, e->targetId) : 0;
}

uint32_t AnchorOf(FrameId target, FramePoint pos, FrameSize size, FrameSize parentSize) {
    return UiPlacementAnchors(pos, size, parentSize, (FrameGetStyle(target) & 0x800u) ? 1 : 0);
}

// Keeps the flag and the tick subscription in step. The early return prevents a second
// subscription, and the tick handler asserts that the flag is set.
void Wait(UiPlaceEditor* e, bool on) {
    if (on == (e->waiting != 0)) return;
    e->waiting = on ? 1 : 0;
    if (on) FrameSubscribe(e->frame, kFrameMsgTimeTick);
    else FrameUnsubscribe(e->frame, kFrameMsgTimeTick);
}

void Follow(UiPlaceEditor* e) {
    const FrameId target = Target(e);
    FramePoint pos{0, 0};
    FrameSize size{0, 0}, parentSize{0, 0};
    if (target) FrameGetGeometry(target, &pos, &size, &parentSize, nullptr);
    // One positive extent is enough to count as laid out; a target with both at zero is waited
    // for.
    if (target && (size.w > 0 || size.h > 0)) {
        // When this is reached from a tick, waiting is still set during the call, so a rectangle
        // message raised inside it would be ignored by TargetFollows.
        FrameSetRectEx(e->frame, pos, size, AnchorOf(target, pos, size, parentSize));
        Wait(e, false);
        return;
    }
    Wait(e, true);
}

// Guards each use of the placement preferences. With a bad index the control still outlines and
// moves its target, but nothing is read or stored.
bool ValidIndex(const UiPlaceEditor* e) {
    if (e->placementIndex < kPrPlacementCount) return true;
    LogPrintfA(LogProblem, "UiCtlPlace: placement %u is not a window's\n", e->placementIndex);
    return false;
}

void Save(UiPlaceEditor* e) {
    const FrameId target = Target(e);
    if (!target || !ValidIndex(e)) return;
    FramePlacement fp{};
    // Reads the placement back from the target, so the stored value is what the target really has
    // and not what the overlay asked for.
    FrameGetPlacement(target, &fp);
    PrPlacement p{};
    UiPlacementFromFrame(e->placementIndex, &fp, &p);
    PrSetPlacement(e->placementIndex, &p);
}

void TargetFollows(UiPlaceEditor* e, const FrameRectChangedRecord* r) {
    const FrameId target = Target(e);
    if (e->waiting || !target || !r) return;
    // The target may want another size than the overlay was dragged to, for instance because of a
    // minimum.
    FrameSize want = FrameCalcSize(target, FrameSize{r->width, r->height});
    // A wanted extent of 0 is taken as no preference, and the overlay's own is used.
    if (want.w == 0) want.w = r->width;
    if (want.h == 0) want.h = r->height;
    const uint32_t g = e->grabbed;
    const bool x1Side = g == kUiPlacePartX1Y2 || g == kUiPlacePartX1Y1 || g == kUiPlacePartX1Mid;
    const bool y2Side = g == kUiPlacePartX1Y2 || g == kUiPlacePartX2Y2 || g == kUiPlacePartMidY2;
    // Holds the edge opposite the grabbed one still. With the overlay at x 100 and 200 wide and a
    // target that wants 180, an x1 handle gives 120, so the x2 edge stays at 300; other parts give
    // 100.
    const float x = x1Side ? r->x + r->width - want.w : r->x;
    // For y the fallback is the other way round: without a y2 handle the y2 edge is held. At y 50
    // and height 100 with 80 wanted, a y2 handle gives 50, the rest 70.
    const float y = y2Side ? r->y : r->y + r->height - want.h;
    const FrameSize parentSize{r->parentWidth, r->parentHeight};
    FrameSetRectEx(target, FramePoint{x, y}, want, AnchorOf(target, FramePoint{x, y}, want, parentSize));
    // The outline is drawn from the target's rectangle, which has just changed.
    FrameInvalidateLayers(e->frame, 1);
}

// Moves both frames to the same rectangle, starting from the overlay's. It saves at once, whereas
// a drag is saved by the move or size end message.
void Nudge(UiPlaceEditor* e, uint32_t key) {
    const float p = FramePixelSize();
    FramePoint pos{0, 0};
    FrameSize size{0, 0}, parentSize{0, 0};
    FrameGetGeometry(e->frame, &pos, &size, &parentSize, nullptr);
    switch (key) {
    case 28: pos.y -= p; break;
    case 29: pos.x -= p; break;
    case 30: pos.x += p; break;
    case 31: pos.y += p; break;
    default: return;
    }
    const FrameId target = Target(e);
    if (!target) return;
    const uint32_t anchors = AnchorOf(target, pos, size, parentSize);
    FrameSetRectEx(target, pos, size, anchors);
    FrameSetRectEx(e->frame, pos, size, anchors);
    Save(e);
}

void Restore(UiPlaceEditor* e) {
    if (!ValidIndex(e)) return;
    // Read before and written back after the restore, so that a show or hide made during editing
    // is kept. Neither frame is moved here; the overlay catches up through Follow.
    const uint32_t shown = PrGetPlacementVisible(e->placementIndex);
    PrSetPlacement(e->placementIndex, &e->saved);
    PrSetPlacementVisible(e->placementIndex, shown);
}

void Draw(UiPlaceEditor* e, const FrameDrawRecord* rec) {
    const FrameId frame = e->frame;
    uint32_t pressed = 0, hover = 0;
    FrameGetNonclientState(frame, &pressed, &hover);
    const bool focused = FrameGetFocus() == frame;
    const Color32 c = focused ? kUiPlaceFocused : hover ? kUiPlaceHover : kUiPlaceNormal;
    const FrameId target = Target(e);
    if (!target) return;
    const FrameRect own{0, 0, rec->clientWidth, rec->clientHeight};
    if (rec->layerMask & 1) {
        const FrameRect t = FrameGetFrameRect(target);
        // The target's rectangle is mapped from the space of frame 0 into the overlay's own
        // coordinates.
        const FramePoint a = FrameMapPoint(0, FramePoint{t.x1, t.y1}, frame);
        const FramePoint b = FrameMapPoint(0, FramePoint{t.x2, t.y2}, frame);
        FrameAddOutline(frame, FrameRect{a.x, a.y, b.x, b.y}, c, 0xFFFFFFFFu, 0, nullptr);
        const float dw = rec->clientWidth - (t.x2 - t.x1), dh = rec->clientHeight - (t.y2 - t.y1);
        // Outlines the overlay as well when its size is more than 8 units off the target's (64 is
        // 8 squared). Differences of 6 and 6 give 72 and show it, 5 and 5 give 50 and do not.
        if (dw * dw + dh * dh > 64.0f) FrameAddOutline(frame, own, c, 0x0F0F0F0Fu, 0, nullptr);
        if (focused)
            for (uint32_t part = kUiPlacePartX1Y2; part <= kUiPlacePartX1Mid; ++part)
                FrameAddOutline(frame, UiPlaceHandleBox(part, own), c, 0xFFFFFFFFu, 0, nullptr);
    }
    if (rec->layerMask & 8) {
        const wchar_t* title = FrameGetTitle(target);
        if (title && *title) {
            FrameTextArgs args{FrameRect{own.x1 + 1, own.y1 + 1, own.x2 + 1, own.y2 + 1}, 0x40, -1, 0, 0xFFFFFF00u,
                               0xFFFFFFFFu, nullptr};
            FrameAddText(frame, title, &args, nullptr, 3);
        }
    }
}

} // namespace

// An 8 by 8 box centred on a corner or edge middle, so half of it lies outside the rectangle. For
// {0, 0, 100, 60} part 9 gives {96, 26, 104, 34}. An unknown part gets the centre.
FrameRect UiPlaceHandleBox(uint32_t part, FrameRect r) {
    const float mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
    FramePoint p{mx, my};
    switch (part) {
    case kUiPlacePartX1Y2: p = {r.x1, r.y2}; break;
    case kUiPlacePartX2Y2: p = {r.x2, r.y2}; break;
    case kUiPlacePartX2Y1: p = {r.x2, r.y1}; break;
    case kUiPlacePartX1Y1: p = {r.x1, r.y1}; break;
    case kUiPlacePartMidY2: p = {mx, r.y2}; break;
    case kUiPlacePartX2Mid: p = {r.x2, my}; break;
    case kUiPlacePartMidY1: p = {mx, r.y1}; break;
    case kUiPlacePartX1Mid: p = {r.x1, my}; break;
    default: break;
    }
    return FrameRect{p.x - 4, p.y - 4, p.x + 4, p.y + 4};
}

uint32_t UiPlaceHitCode(float x, float y, float width, float height) {
    const FrameRect r{0, 0, width, height};
    // Handles go before the interior, and lower codes first, so corners win over edge middles when
    // a small rectangle makes the boxes overlap. In a 100 by 60 rectangle the point (102, 30)
    // still hits part 9.
    for (uint32_t part = kUiPlacePartX1Y2; part <= kUiPlacePartX1Mid; ++part)
        if (Contains(UiPlaceHandleBox(part, r), x, y)) return part;
    return Contains(r, x, y) ? static_cast<uint32_t>(kUiPlacePartMove) : 0u;
}

intptr_t UiPlaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    // During attach the instance word holds no editor yet, so e stays null and that case works on
    // its own pointer.
    auto* e = (msg->instance && msg->code != kFrameMsgAttach) ? reinterpret_cast<UiPlaceEditor*>(*msg->instance)
                                                              : nullptr;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        if (t && t->style) *t->style |= 0x20u;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 100);
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        const auto* rec = word ? reinterpret_cast<const UiPlaceRecord*>(*word) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 101);
        auto* editor = new (MemAlloc(sizeof(UiPlaceEditor), 0, kSource, 102)) UiPlaceEditor{};
        editor->frame = frame;
        if (rec) {
            editor->targetId = rec->targetId;
            editor->placementIndex = rec->placementIndex;
        }
        *msg->instance = reinterpret_cast<uintptr_t>(editor);
        // Taken before any dragging is possible; this is the state Restore goes back to.
        if (ValidIndex(editor)) PrGetPlacement(editor->placementIndex, &editor->saved);
        // Starts the tick subscription by itself if the target is not ready.
        Follow(editor);
        FrameSubscribe(frame, kUiMsgPlacementEditEnd);
        FrameSubscribe(frame, kUiMsgPlaceControlsShow);
        FrameSubscribe(frame, kUiMsgPlacementChanged);
        break;
    }
    case kFrameMsgDetach: FrameInstanceFree(msg); break;
    case kFrameMsgDrawContent:
        if (e && wparam) Draw(e, reinterpret_cast<const FrameDrawRecord*>(wparam));
        break;
    case kFrameMsgFrameHit: {
        const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam);
        if (hit && hit->result) {
            const uint32_t code = UiPlaceHitCode(hit->x, hit->y, hit->width, hit->height);
            // A miss leaves the result as the caller set it.
            if (code) *hit->result = code;
        }
        return 0;
    }
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (e && key && key->code >= 28 && key->code <= 31) Nudge(e, key->code);
        break;
    }
    case kFrameMsgFocus: FrameInvalidate(frame); break;
    case kFrameMsgNonclient: {
        const auto* n = reinterpret_cast<const FrameNonclientMsg*>(wparam);
        if (!e || !n || !Target(e)) break;
        // Focus is what brings the arrow keys to this frame.
        if (n->pressed != 0) FrameSetFocus(frame);
        if ((n->word & 1) && n->pressed == kUiPlacePartMove) Restore(e);
        // TargetFollows reads this to know which edge to hold still.
        e->grabbed = n->pressed;
        FrameInvalidateLayers(frame, 1);
        break;
    }
    case kFrameMsgRectChanged:
        if (e) TargetFollows(e, reinterpret_cast<const FrameRectChangedRecord*>(wparam));
        break;
    case kFrameMsgMoveEnd:
    case kFrameMsgSizeEnd:
        if (e) {
            // Snaps the overlay to the size the target accepted.
            Follow(e);
            Save(e);
        }
        break;
    case kFrameMsgTimeTick:
        if (e) {
            ED_ASSERT(e->waiting, kSource, 103);
            Follow(e);
        }
        break;
    case kUiMsgPlacementChanged: {
        const auto* rec = reinterpret_cast<const PrPlacementNotifyRecord*>(wparam);
        // Until the next tick this also keeps the overlay's outdated rectangle from being pushed
        // onto the target.
        if (e && rec && rec->index == e->placementIndex && !e->waiting) Wait(e, true);
        break;
    }
    // Returns without the default procedure, because the frame has just been destroyed.
    case kUiMsgPlacementEditEnd: FrameDestroy(frame); return 0;
    case kUiMsgPlaceControlsShow: FrameShow(frame, wparam != 0); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
