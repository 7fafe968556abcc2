// FrMouse: the mouse events of the event context become frame messages 34 to 45. The layer
// finds the frame under the pointer (top-down through the drawing order), keeps the hover
// frame, the frame under the cursor (whose non-client part sees the traffic), the frames that
// hold pressed buttons (they keep receiving moves and get the release wherever the pointer
// is), the drag source and drop target of a drag, and one auto-close frame (a drop-down that
// closes on a press outside it or on Escape).
//
// Handlers re-enter the layer through the messages they receive: every send is followed by a
// check of the frame's id, and walks over the press list take one record out at a time.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

const char kSource[] = "FrMouse";

// One button held on one frame. The frame pointer is not counted, so ReleaseFrame has to remove
// the record before the frame goes away.
struct Press {
    uint32_t button;
    FrameRecord* frame;
};

// The frame pointers here are plain pointers. FrMouseFrameGoing clears those that name a dying
// frame, and its asserts check this.
struct MouseState {
    std::vector<Press> presses; // in press order
    // Infinity means that no position is known yet. HasPosition then fails and HitTest finds no
    // frame.
    EvtMousePayload lastMove{5, 0, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity(), 0, 0};
    FrameRecord* under = nullptr;
    FrameRecord* hover = nullptr;
    FrameRecord* drop = nullptr;
    FrameRecord* source = nullptr;
    FrameRecord* autoClose = nullptr;
    uint32_t dragButton = 0;
    uint32_t dragFlags = 0;
    uint32_t dragKind = 0;
    // Points either at ownedPayload or at memory of the caller who began the drag. Only
    // ownedPayload is ever freed here.
    const void* payload = nullptr;
    void* ownedPayload = nullptr;
    int32_t dropResult = 0;
    uint32_t refresh = 0;
};

MouseState& St() {
    static MouseState s;
    return s;
}

constexpr uint32_t kVisibilityBits = kFrameStateClipped | kFrameStateHidden | kFrameStateTransparent;

bool HasPosition(const EvtMousePayload& e) { return std::isfinite(e.x) && std::isfinite(e.y); }

// Event positions are fractions of the screen: x = 0.5 on a screen 1024 wide gives 512.
FramePoint RootPosition(const EvtMousePayload& e) {
    FrameSize screen = FrScreenSize();
    return FramePoint{e.x * screen.w, e.y * screen.h};
}

// Positions are relative to the frame's x1, y1 corner. Clip-style frames get them scaled to -1 to
// 1 instead: in a frame from 100 to 300, a pointer at 250 gives 150 / 200 * 2 - 1 = 0.5. An axis
// without size gives 0, and an unknown position passes through as it is.
FramePoint FramePosition(const FrameRecord* r, const EvtMousePayload& e) {
    if (!HasPosition(e)) return FramePoint{e.x, e.y};
    FramePoint p = RootPosition(e);
    const FrameRect& f = r->rect.frame;
    FramePoint local{p.x - f.x1, p.y - f.y1};
    if (r->style & kFrameStyleClip) {
        float w = f.x2 - f.x1, h = f.y2 - f.y1;
        local.x = w > 0.0f ? local.x / w * 2.0f - 1.0f : 0.0f;
        local.y = h > 0.0f ? local.y / h * 2.0f - 1.0f : 0.0f;
    }
    return local;
}

// Buttons 0, 1 and 2 give 1, 2 and 4. Others give 0, a mask that any frame would satisfy in
// HitTest, so the press and release handlers turn those buttons away first.
uint32_t ButtonMask(uint32_t button) { return button <= 2 ? 1u << button : 0u; }

// Top-down through the drawing order; a modal frame hides everything drawn below it.
FrameRecord* HitTest(const EvtMousePayload& e, uint32_t mask, uint32_t* code) {
    ED_ASSERT(code != nullptr, kSource, 200);
    *code = 0;
    if (!HasPosition(e)) return nullptr;
    FramePoint p = RootPosition(e);
    uint32_t n = 0;
    FrameRecord* const* frames = FrameCacheFrames(&n);
    // Hit-test messages may change the tree and with it the order: walk a copy of the ids.
    std::vector<FrameId> ids(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = frames[i]->proc.id;
    for (uint32_t i = n; i-- > 0;) {
        // A hit-test message sent to an earlier frame may have destroyed this one.
        if (!FrameIdIsLive(ids[i])) continue;
        FrameRecord* r = FrameGetRecord(ids[i]);
        // The frame must have every bit of the mask. One that lacks a bit is looked through, but
        // if it is modal the search still ends there.
        if ((r->input.mouseFlags & mask) == mask) {
            uint32_t c = FrameHitTest(ids[i], p);
            if (!FrameIdIsLive(ids[i])) continue;
            if (c != 0) {
                *code = c;
                return r;
            }
        }
        if (r->style & kFrameStyleModal) return nullptr;
    }
    return nullptr;
}

FrameMouseMsg MakeMouseMsg(const FrameRecord* r, const EvtMousePayload& e, uint32_t over) {
    FramePoint p = FramePosition(r, e);
    return FrameMouseMsg{e.button, (e.flags & 1) ? 1u : 0u, p.x, p.y, over, r->input.pressed, e.modifiers};
}

// One tracked slot (hover or drop target) moves from its old frame to the new one.
void TrackedChange(FrameRecord** slot, FrameRecord* now, uint32_t bit, uint32_t code) {
    FrameRecord* old = *slot;
    // Callers compare first: setting the same frame again would send it a leave followed by an
    // enter.
    ED_ASSERT(old != now, kSource, 300);
    *slot = nullptr;
    // Taken before the messages go out, because a handler may destroy the new frame and its record
    // could not be read afterwards.
    FrameId nowId = FrIdOf(now);
    if (old) {
        FrameId oldId = old->proc.id;
        FrStateChange(old, 0, bit, 0);
        if (FrameIdIsLive(oldId)) FrameMsgSend(oldId, code, 0, 0);
    }
    if (!now) return;
    // The slot was emptied before the old frame was told. If it is filled again by now, a handler
    // made a newer change, and that one stands.
    if (old && (*slot != nullptr || !FrameIdIsLive(nowId))) return;
    if (!FrameIdIsLive(nowId)) return;
    *slot = now;
    FrStateChange(now, bit, 0, 0);
    if (FrameIdIsLive(nowId)) FrameMsgSend(nowId, code, 1, 0);
}

// Moves the hover, then tells the frames which one has it and which one lost it, then updates the
// cursor's owner. The new id is read from s.hover and not from now, since handlers may have moved
// the hover on. An old frame that died in between is reported as 0.
void SetHover(FrameRecord* now) {
    MouseState& s = St();
    FrameId oldId = FrIdOf(s.hover);
    TrackedChange(&s.hover, now, kFrameStateHover, kFrameMsgMouseHover);
    uint32_t rec[2] = {FrIdOf(s.hover), FrameIdIsLive(oldId) ? oldId : 0};
    FrameMsgBroadcastCode(kFrameMsgMouseFrame, reinterpret_cast<intptr_t>(rec), 0);
    FrCursorSetOwner(s.hover);
}

void SetUnder(FrameRecord* now) {
    MouseState& s = St();
    FrameRecord* old = s.under;
    // Written before the leave call so that re-entrant code sees the new frame. The enter call is
    // skipped if the leave handler destroyed that frame or changed s.under.
    s.under = now;
    FrameId nowId = FrIdOf(now);
    if (old) FrNonclientLeave(old);
    if (now && FrameIdIsLive(nowId) && s.under == now) FrNonclientEnter(now);
}

// Updates the press record before sending, so the handler and the message's pressed field already
// show the new state. The two sides are not symmetrical: a press is added to the list here, while
// for a release the caller has already removed the record and lowered pressCount.
void SendToFrame(FrameRecord* r, uint32_t code, const EvtMousePayload& e, uint32_t over) {
    MouseState& s = St();
    FrameId id = r->proc.id;
    uint32_t bit = 1u << (e.button & 31);
    if (code == kFrameMsgMouseDown) {
        s.presses.push_back(Press{e.button, r});
        r->input.pressed |= bit;
        ++r->input.pressCount;
    } else if (code == kFrameMsgMouseUp) {
        ED_ASSERT(r->input.pressed & bit, kSource, 400);
        r->input.pressed &= ~bit;
    }
    FrameMouseMsg m = MakeMouseMsg(r, e, over);
    FrameMsgSend(id, code, reinterpret_cast<intptr_t>(&m), 0);
    // The handler may have destroyed the frame, so the notification needs the id to be live still.
    if (code == kFrameMsgMouseDown && FrameIdIsLive(id))
        FrNotify(r, kFrameNotifyMouseDown, reinterpret_cast<intptr_t>(&m), 0);
}

// Every frame holding a press of a held button gets the message once, in press order.
void SendToCapture(uint32_t code, const EvtMousePayload& e, FrameRecord* hit) {
    MouseState& s = St();
    ED_ASSERT(e.mask != 0, kSource, 420);
    // Ids are gathered first because handlers may change the press list. With mask 5, presses of
    // buttons 0 and 2 count and one of button 1 is passed over.
    std::vector<FrameId> targets;
    for (const Press& p : s.presses) {
        if (!((e.mask >> (p.button & 31)) & 1)) continue;
        FrameId id = p.frame->proc.id;
        bool seen = false;
        for (FrameId t : targets) seen = seen || t == id;
        if (!seen) targets.push_back(id);
    }
    FrameId hitId = FrIdOf(hit);
    FrameSize screen = FrScreenSize();
    for (FrameId id : targets) {
        if (!FrameIdIsLive(id)) continue;
        FrameRecord* r = FrameGetRecord(id);
        FrameMouseMsg m;
        if (code == kFrameMsgMouseRelative) {
            // A relative move is a distance, so it is scaled to the screen but no frame origin is
            // subtracted.
            m = FrameMouseMsg{e.button, (e.flags & 1) ? 1u : 0u, e.x * screen.w, e.y * screen.h, 0,
                              r->input.pressed, e.modifiers};
        } else {
            m = MakeMouseMsg(r, e, hitId != 0 && id == hitId ? 1 : 0);
        }
        FrameMsgSend(id, code, reinterpret_cast<intptr_t>(&m), 0);
    }
}

void SendDrag(FrameRecord* r, uint32_t code, const EvtMousePayload& e, intptr_t result) {
    MouseState& s = St();
    FramePoint p = FramePosition(r, e);
    // For drag-over and drop, result is the address of s.dropResult, through which the target
    // answers. For drag-move and drag-end it is the answer itself.
    FrameDragMsg m{p.x, p.y, s.dragKind, s.payload, result, e.modifiers, (e.flags & 1) ? 1u : 0u};
    FrameMsgSend(r->proc.id, code, reinterpret_cast<intptr_t>(&m), 0);
}

void SetDropTarget(FrameRecord* now) {
    MouseState& s = St();
    if (now != s.drop) TrackedChange(&s.drop, now, kFrameStateDropTarget, kFrameMsgDropTarget);
}

void EndDrag(const EvtMousePayload& e) {
    MouseState& s = St();
    FrameRecord* source = s.source;
    ED_ASSERT(source != nullptr, kSource, 500);
    // Moved to a local so that a drag started from the end message can store its own copy without
    // losing this one. The old payload stays readable during that message and is freed after it.
    void* owned = s.ownedPayload;
    s.ownedPayload = nullptr;
    // The source may start the next drag from its message 36: this one is over already.
    s.source = nullptr;
    SendDrag(source, kFrameMsgDragEnd, e, s.dropResult);
    if (owned) MemFree(owned);
    // Skipped when the handler began a new drag, since the payload, drag image and drop target
    // then belong to that drag.
    if (!s.source) {
        s.payload = nullptr;
        FrCursorDragImageDestroy();
        SetDropTarget(nullptr);
    }
    s.refresh = 1;
}

void ProcessMove(const EvtMousePayload& e) {
    MouseState& s = St();
    // Cleared before anything is sent, so a refresh requested by a handler stays pending for the
    // next FrMouseRefresh.
    s.refresh = 0;
    uint32_t code = 0;
    if (s.source) {
        FrameRecord* hit = HitTest(e, kFrameMouseDropTarget, &code);
        // Set before the enabled test, so a disabled frame can still own the tip although it
        // cannot be a drop target.
        FrTipSetOwner(hit);
        if (hit && !FrMouseIsEnabled(hit)) hit = nullptr;
        SetDropTarget(hit);
        // The target answers afresh on each move. Without a target the source is told 0.
        s.dropResult = 0;
        if (s.drop) SendDrag(s.drop, kFrameMsgDragOver, e, reinterpret_cast<intptr_t>(&s.dropResult));
        if (s.source) SendDrag(s.source, kFrameMsgDragMove, e, s.dropResult);
        return;
    }
    FrameRecord* hit = HitTest(e, kFrameMouseHover, &code);
    FrTipSetOwner(hit);
    if (hit && !FrMouseIsEnabled(hit)) hit = nullptr;
    FrameId hitId = FrIdOf(hit);
    if (e.mask != 0) {
        // Buttons held: hover and the frame under the cursor stay; the capture gets the move.
        SendToCapture(kFrameMsgMouseMove, e, hit);
    } else {
        if (hit != s.under) SetUnder(hit);
        // Uses s.under instead of hit, because the leave and enter calls may have changed it. Over
        // a non-client part there is no hover frame, though s.under is still set.
        FrameRecord* candidate = code == kFrameHitClient ? s.under : nullptr;
        if (candidate != s.hover) SetHover(candidate);
        if (s.hover) SendToFrame(s.hover, kFrameMsgMouseMove, e, 1);
    }
    if (s.under) FrNonclientMove(s.under, e, hitId != 0 && FrameIdIsLive(hitId) && s.under == hit ? code : 0);
}

// A drop is due on the release of the drag button (flags bit 0 clear) or on its next press
// (bit 0 set). Returns 1 when the drag ended.
uint32_t DropCheck(const EvtMousePayload& e) {
    MouseState& s = St();
    uint32_t held = (e.mask >> (s.dragButton & 31)) & 1;
    // With bit 0 clear the drag goes on while the button is held and ends once it is up. With bit
    // 0 set it goes on while the button is up and ends on the press.
    if ((s.dragFlags & 1) != held) return 0;
    s.dropResult = 0;
    // The target is asked once more at the final position, and the drop message follows only if
    // its answer is not 0. Each send may cancel the drag or clear the target, hence the repeated
    // tests.
    if (s.drop) SendDrag(s.drop, kFrameMsgDragOver, e, reinterpret_cast<intptr_t>(&s.dropResult));
    if (s.dropResult != 0 && s.drop) SendDrag(s.drop, kFrameMsgDrop, e, reinterpret_cast<intptr_t>(&s.dropResult));
    if (s.source) EndDrag(e);
    return 1;
}

bool Contains(const FrameRecord* outer, const FrameRecord* inner) {
    return outer && inner && FrIsAncestorOrSelf(outer, inner);
}

// Outside data: the event system hands over what a recording or the OS produced.
bool ReadPayload(const EvtMessage* msg, const void* payload, EvtMousePayload* e) {
    // The size must match exactly. On failure *e stays unset, so the handlers return at once.
    if (msg->size != sizeof(EvtMousePayload) || !payload) {
        LogPrintfA(LogProblem, "Frame: mouse event %u of %u bytes ignored\n", msg->type, msg->size);
        return false;
    }
    MemCopy(e, payload, sizeof *e);
    return true;
}

void OnMove(const EvtMessage* msg, const void* payload) {
    EvtMousePayload e;
    if (!ReadPayload(msg, payload, &e)) return;
    FrCursorMove(e.x, e.y);
    ProcessMove(e);
    // Stored after processing, so a handler that asks for the last position during a move gets the
    // one before it.
    St().lastMove = e;
}

void OnPress(const EvtMessage* msg, const void* payload) {
    EvtMousePayload e;
    if (!ReadPayload(msg, payload, &e)) return;
    MouseState& s = St();
    if (e.button >= 3) {
        // Buttons 3 and 4 are passed on as keys 110 and 111; higher numbers are dropped.
        if (e.button <= 4) FrKeyDown(107 + e.button, 0, e.modifiers);
        return;
    }
    // A press that ends the drag is used up by it and does not reach the frame below as a click.
    if (s.source && DropCheck(e)) return;
    uint32_t code = 0;
    FrameRecord* hit = HitTest(e, ButtonMask(e.button), &code);
    FrameId hitId = FrIdOf(hit);
    if (code != 0 && hit) {
        FrameActivate(hitId);
        if (!FrameIdIsLive(hitId)) hit = nullptr;
    }
    // A press on the auto-close frame, inside it or on its parent leaves it open. Destroying it
    // may take the hit frame along, so hit is checked again by its id.
    if (s.autoClose && hit != s.autoClose && !Contains(s.autoClose, hit) && hit != FrParentOf(s.autoClose)) {
        FrameRecordDestroy(s.autoClose);
        if (hit && !FrameIdIsLive(hitId)) hit = nullptr;
    }
    // True when this is the only button held. Further buttons do not move the hover, so their
    // presses go to the frame that got the first one.
    if (e.mask == ButtonMask(e.button)) {
        if (hit && !FrMouseIsEnabled(hit)) hit = nullptr;
        if (hit != s.under) SetUnder(hit);
        FrameRecord* candidate = code == kFrameHitClient ? s.under : nullptr;
        if (candidate != s.hover) SetHover(candidate);
    }
    if (s.hover) SendToFrame(s.hover, kFrameMsgMouseDown, e, 1);
    if (s.under) FrNonclientPress(s.under, e, code);
}

void OnRelease(const EvtMessage* msg, const void* payload) {
    EvtMousePayload e;
    if (!ReadPayload(msg, payload, &e)) return;
    MouseState& s = St();
    if (e.button >= 3) {
        if (e.button <= 4) FrKeyUp(107 + e.button, 0, e.modifiers);
        return;
    }
    s.dropResult = 0;
    // The result is not used: even when the release ends a drag, the presses below must still get
    // their mouse-up.
    if (s.source) DropCheck(e);
    uint32_t code = 0;
    FrameRecord* hit = HitTest(e, ButtonMask(e.button), &code);
    FrameId hitId = FrIdOf(hit);
    if (s.under) FrNonclientRelease(s.under, e, s.under == hit ? code : 0);
    if (hitId && !FrameIdIsLive(hitId)) hit = nullptr;
    // Searches from the start after each send, because a handler may have changed the list. The
    // record is erased before the message, so re-entrant code cannot release the same press twice.
    for (;;) {
        size_t i = 0;
        while (i < s.presses.size() && s.presses[i].button != e.button) ++i;
        if (i == s.presses.size()) break;
        FrameRecord* r = s.presses[i].frame;
        s.presses.erase(s.presses.begin() + static_cast<std::ptrdiff_t>(i));
        --r->input.pressCount;
        SendToFrame(r, kFrameMsgMouseUp, e, r == hit && FrameIdIsLive(hitId) ? 1 : 0);
    }
}

void OnWheel(const EvtMessage* msg, const void* payload) {
    EvtMousePayload e;
    if (!ReadPayload(msg, payload, &e)) return;
    uint32_t code = 0;
    FrameRecord* hit = HitTest(e, kFrameMouseWheel, &code);
    // The wheel goes to the frame under the pointer, not to the hover frame. A disabled frame
    // there swallows it; frames further down are not tried.
    if (hit && FrMouseIsEnabled(hit)) SendToFrame(hit, kFrameMsgWheel, e, 1);
}

void OnLeave(const EvtMessage*, const void*) {
    if (St().hover) SetHover(nullptr);
}

void OnRelative(const EvtMessage* msg, const void* payload) {
    EvtMousePayload e;
    if (!ReadPayload(msg, payload, &e)) return;
    // Relative moves come only while a button holds the lock; a recording may say otherwise.
    if (e.mask == 0 || !std::isfinite(e.x) || !std::isfinite(e.y)) {
        LogPrintfA(LogProblem, "Frame: relative mouse move without a held button ignored\n");
        return;
    }
    SendToCapture(kFrameMsgMouseRelative, e, nullptr);
}

void OnCursorShown(const EvtMessage* msg, const void* payload) {
    if (msg->size != 4 || !payload) return;
    uint32_t on;
    MemCopy(&on, payload, 4);
    FrameCursorShow(on ? 1 : 0);
}

// Takes a frame out of the mouse state when it is disabled or about to go. Its held buttons get a
// mouse-up made from the last known position, with the button filled in, flags 0 and over 0, so
// the frame is not left believing a button is down. If a handler destroys the frame, the rest is
// abandoned.
void ReleaseFrame(FrameRecord* r) {
    MouseState& s = St();
    FrameId id = r->proc.id;
    for (;;) {
        size_t i = 0;
        while (i < s.presses.size() && s.presses[i].frame != r) ++i;
        if (i == s.presses.size()) break;
        uint32_t button = s.presses[i].button;
        s.presses.erase(s.presses.begin() + static_cast<std::ptrdiff_t>(i));
        --r->input.pressCount;
        EvtMousePayload e = s.lastMove;
        e.button = button;
        e.flags = 0;
        SendToFrame(r, kFrameMsgMouseUp, e, 0);
        if (!FrameIdIsLive(id)) return;
    }
    // Cancelling the drag comes first, as its end message still goes to this frame and ending it
    // normally clears the drop target too.
    if (s.source == r) FrameDragCancel();
    if (s.drop == r) SetDropTarget(nullptr);
    if (s.hover == r) SetHover(nullptr);
    if (s.under == r) SetUnder(nullptr);
}

} // namespace

// --- Parts ---------------------------------------------------------------------------------------

uint32_t FrMouseIsEnabled(const FrameRecord* r) {
    // A disabled ancestor disables the frame as well, but only up to the nearest popup or overlay.
    // That frame's own state is tested before the walk stops, so a popup under a disabled parent
    // still works.
    for (; r; r = FrParentOf(r)) {
        if (r->state & kFrameStateDisabled) return 0;
        if (r->style & (kFrameStylePopup | kFrameStyleOverlay)) break;
    }
    return 1;
}

void FrMouseStackBuilt(FrameRecord* r) {
    MouseState& s = St();
    s.refresh = 1;
    if (!(r->style & kFrameStyleAutoClose)) return;
    FrameId id = r->proc.id;
    // A new auto-close frame inside the current one takes over the slot and leaves the outer one
    // open. An unrelated one closes it first, and that may destroy r too.
    if (s.autoClose && s.autoClose != r && !Contains(s.autoClose, r)) {
        FrameRecordDestroy(s.autoClose);
        if (!FrameIdIsLive(id)) return;
    }
    s.autoClose = r;
}

void FrMouseFrameGoing(FrameRecord* r) {
    MouseState& s = St();
    s.refresh = 1;
    // The slot passes to the nearest auto-close ancestor: when a nested menu closes, the menu
    // around it becomes the one that Escape or an outside press closes. This precedes
    // ReleaseFrame, whose messages may use the slot.
    if (s.autoClose == r) {
        FrameRecord* up = FrParentOf(r);
        while (up && !(up->style & kFrameStyleAutoClose)) up = FrParentOf(up);
        s.autoClose = up;
    }
    ReleaseFrame(r);
    ED_ASSERT(s.source != r && s.drop != r && s.autoClose != r && s.hover != r && s.under != r, kSource, 600);
    ED_ASSERT(r->input.pressed == 0 && r->input.pressCount == 0, kSource, 601);
}

void FrMouseStateChanged(FrameRecord* r, uint32_t state, uint32_t changed) {
    uint32_t old = state ^ changed;
    // XOR gives the state before the change. A refresh is needed only when the frame goes between
    // no such bit and some: hidden becoming hidden and clipped changes nothing for the pointer.
    if (((old & kVisibilityBits) != 0) != ((state & kVisibilityBits) != 0)) St().refresh = 1;
    if ((changed & kFrameStateDisabled) && (state & kFrameStateDisabled)) ReleaseFrame(r);
}

// Replays the last move when something has changed, so the hover follows frames that appear, move
// or vanish under a still pointer.
void FrMouseRefresh() {
    MouseState& s = St();
    if (!s.refresh) return;
    EvtMousePayload e = s.lastMove;
    ProcessMove(e);
}

void FrMouseRequestRefresh() { St().refresh = 1; }

void FrMouseForgetPosition() {
    MouseState& s = St();
    // With no position and no button held, the next ProcessMove outside a drag finds no frame and
    // clears both the hover and the frame under the cursor.
    s.lastMove.x = s.lastMove.y = std::numeric_limits<float>::infinity();
    s.lastMove.mask = 0;
}

// Undoes one thing per call, a drag before an auto-close frame. It returns 1 if there was
// something to undo, and 0 otherwise.
uint32_t FrMouseEscape() {
    MouseState& s = St();
    if (s.source) {
        FrameDragCancel();
        return 1;
    }
    if (s.autoClose) {
        FrameRecordDestroy(s.autoClose);
        return 1;
    }
    return 0;
}

void FrMouseLastPosition(float* x, float* y) {
    *x = St().lastMove.x;
    *y = St().lastMove.y;
}

void FrMouseRegisterHandlers() {
    struct Entry {
        uint32_t type;
        EvtHandler handler;
    };
    static const Entry kEntries[] = {
        {kEvtMouseRelative, &OnRelative}, {kEvtButtonDown, &OnPress}, {kEvtMouseLeave, &OnLeave},
        {kEvtMouseMove, &OnMove},         {kEvtButtonUp, &OnRelease}, {kEvtWheel, &OnWheel},
        {kEvtCursorShown, &OnCursorShown},
    };
    for (const Entry& e : kEntries) {
        // Removing the handler first keeps a repeated call from registering it twice.
        EvtHandlerUnregister(e.type, e.handler);
        EvtHandlerRegister(e.type, e.handler, 0);
    }
}

// --- Public calls --------------------------------------------------------------------------------

uint32_t FrameSetMouseFlags(FrameId frame, uint32_t set, uint32_t clear) {
    ED_ASSERT(frame != 0, kSource, 810);
    if (frame == 0) return 0;
    FrameRecord* r = FrameGetRecord(frame);
    // Bits are cleared before others are set, so a bit named in both ends up set. Flags 6 with set
    // 1 and clear 2 become 5.
    r->input.mouseFlags = set | (r->input.mouseFlags & ~clear);
    return r->input.mouseFlags;
}

uint32_t FrameGetMouseFlags(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 815);
    if (frame == 0) return 0;
    return FrameGetRecord(frame)->input.mouseFlags;
}

uint32_t FrameIsMouseOver(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 800);
    if (frame == 0) return 0;
    return (FrameGetRecord(frame)->state & kFrameStateHover) ? 1 : 0;
}

FrameId FrameGetMouseOver() { return FrIdOf(St().hover); }

// With a size the payload is copied and the caller may drop its own at once. With size 0 the
// pointer is kept as it is, so what it names must stay valid until the drag ends.
void FrameDragBegin(FrameId frame, uint32_t button, uint32_t flags, uint32_t kind, const void* payload,
                    uint32_t size) {
    ED_ASSERT(frame != 0, kSource, 820);
    ED_ASSERT(size == 0 || payload != nullptr, kSource, 821);
    if (frame == 0 || (size != 0 && payload == nullptr)) return;
    FrameRecord* r = FrameGetRecord(frame);
    MouseState& s = St();
    if (s.source) FrameDragCancel();
    // Cancelling the earlier drag sends messages, and one of them may have destroyed this frame.
    if (!FrameIdIsLive(frame)) return;
    s.source = r;
    s.dragButton = button;
    s.dragFlags = flags;
    s.dragKind = kind;
    s.dropResult = -1;
    if (size != 0) {
        s.ownedPayload = MemAlloc(size, 0, kSource, 830);
        MemCopy(s.ownedPayload, payload, size);
        s.payload = s.ownedPayload;
    } else {
        s.payload = payload;
    }
    // The source becomes the hover frame wherever the pointer is. The messages this sends may end
    // the drag, hence the test that follows.
    if (s.hover != r) SetHover(r);
    if (!s.source) return;
    // Runs a move at the last position, so the drop target is found at once and not only when the
    // mouse next moves.
    EvtMousePayload e = s.lastMove;
    ProcessMove(e);
}

void FrameDragCancel() {
    MouseState& s = St();
    if (!s.source) return;
    // Zero tells the source that nothing was accepted. No drop message is sent on this path.
    s.dropResult = 0;
    EvtMousePayload e = s.lastMove;
    EndDrag(e);
}

FrameId FrameDragSource() { return FrIdOf(St().source); }

uint32_t FrameLockCursor(uint32_t button) {
    ED_ASSERT(button == 1 || button == 2, kSource, 850);
    if (button != 1 && button != 2) return 0;
    return EvtLockCursor(button) ? 1 : 0;
}

uint32_t FrameMouseButtonIsDown(uint32_t button) {
    ED_ASSERT(button <= 4, kSource, 860);
    if (button > 4) return 0;
    return EvtMouseButtonIsDown(button) ? 1 : 0;
}
