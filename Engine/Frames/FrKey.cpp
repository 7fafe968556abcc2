// FrKey: keyboard, character and input-method input to frames. The layer keeps the keyboard
// focus, the stack of modal frames that confine keyboard input, the frames' hot-key and
// character-hook registrations, the binding table that turns a physical key into the key
// code delivered, and the keys that are down with the frames their presses went to, so that
// every release reaches the frame that got the press.
//
// Which frame receives a key: the focus frame, unless a registration for the key (or for
// the code it is bound to) is preferred; see Prefer(). Handlers may change the focus,
// register or destroy frames while a key is delivered: walks run over copies and every send
// is followed by a check of the frame's id.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

const char kSource[] = "FrKey";

constexpr uint32_t kKeyEscape = 9;
// Marks a Registration that sits in KeyState::hooks instead of the hot-key map. OnChar also passes
// it to Prefer() as the code, where it falls outside 32 to 43 and so skips the rule for those
// codes.
constexpr uint32_t kHookCode = 0xFFFFFFFFu;
constexpr uint32_t kRepeatWord = 0x4000;
// One or more of these bits makes a frame count as not shown when FrKeyStateChanged compares the
// old state with the new one.
constexpr uint32_t kVisibilityBits = kFrameStateClipped | kFrameStateHidden | kFrameStateTransparent;

// Allocated by NewRegistration, held by exactly one list and freed by RemoveRegistration. The
// frame is not owned; FrKeyFrameGoing removes a frame's registrations so that the pointer does not
// outlive it.
struct Registration {
    uint32_t code; // kHookCode for a character hook
    uint32_t flags;
    FrameRecord* frame;
};

struct Delivery {
    uint32_t code;  // delivered key code
    uint32_t flags; // flags of the registration that won, 0 for the focus frame
    FrameRecord* frame;
};

// One entry per physical key that is down, even when no frame took the press. The code here is the
// physical key, while Delivery::code is what the frame was sent, so the two differ for a bound
// key.
struct HeldKey {
    uint32_t code;
    std::vector<Delivery> deliveries;
};

struct KeyState {
    FrameRecord* focus = nullptr;
    std::vector<FrameRecord*> modal;      // bottom to top
    // Runs parallel to modal: entry i belongs to modal[i], so both are pushed and erased together.
    std::vector<FrameRecord*> savedFocus; // the focus when each modal frame came
    // A code without registrations has no entry, because RemoveRegistration erases a list once it
    // is empty.
    std::unordered_map<uint32_t, std::vector<Registration*>> hotKeys; // in registration order
    std::vector<Registration*> hooks;
    std::vector<HeldKey> held; // in press order
    uint32_t bindings[kFrameKeyBindingCount];
    uint32_t imeState = 0;
    uint32_t imeMode = 0;
    // Each key starts out bound to itself, which FrKeyDown treats as having no binding.
    KeyState() {
        for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) bindings[i] = i;
    }
};

KeyState& St() {
    static KeyState s;
    return s;
}

// Shown, enabled, and inside the top modal frame when there is one. The focus frame is not
// exempt: a frame outside the modal frame gets no key input even while it holds the focus.
bool Eligible(const FrameRecord* r) {
    // A null frame is accepted and is not eligible. Prefer() relies on this to let callers pass
    // nullptr for "no choice yet".
    if (!r || !FrameIdIsLive(r->proc.id)) return false;
    if (!FrIsVisible(r) || !FrMouseIsEnabled(r)) return false;
    const KeyState& s = St();
    return s.modal.empty() || FrIsAncestorOrSelf(s.modal.back(), r);
}

// The match is exact unless the registration takes any modifiers: one with the Ctrl flag does not
// match Ctrl+Shift. Codes 0, 1 and 2 demand their own modifier without a flag, so a plain
// registration for code 1 matches when modifiers equal kFrameModCtrl and nothing else.
bool ModifiersMatch(uint32_t flags, uint32_t code, uint32_t modifiers) {
    if (flags & kFrameHotKeyAnyMods) return true;
    uint32_t required = 0;
    if ((flags & kFrameHotKeyAlt) || code == 0) required |= kFrameModAlt;
    if ((flags & kFrameHotKeyCtrl) || code == 1) required |= kFrameModCtrl;
    if ((flags & kFrameHotKeyShift) || code == 2) required |= kFrameModShift;
    return modifiers == required;
}

// Position in the frame cache counted from 1, or 0 for a frame that is not in it, so such a frame
// loses the last tie-break in Prefer() to one that is.
uint32_t DrawIndex(const FrameRecord* r) {
    uint32_t n = 0;
    FrameRecord* const* frames = FrameCacheFrames(&n);
    for (uint32_t i = 0; i < n; ++i)
        if (frames[i] == r) return i + 1;
    return 0;
}

// True when candidate b (flags bf) is preferred over the current choice a (flags af).
bool Prefer(const FrameRecord* a, uint32_t af, const FrameRecord* b, uint32_t bf, uint32_t code) {
    // The rules run from strongest to weakest and the first that tells the two apart decides. An
    // ineligible candidate cannot win, and an eligible one beats a null or ineligible current
    // choice, so a search that starts from nullptr ends on an eligible frame or on nothing.
    if (!Eligible(b)) return false;
    if (!Eligible(a)) return true;
    uint32_t d = af ^ bf;
    // FrKeyDown enters the focus frame with flags 0, while FrameHotKeyAdd sets the registered bit
    // on its entries. For codes 32 to 43 an eligible hot key therefore beats the focus frame, even
    // without kFrameHotKeyFirst.
    if (code >= 32 && code <= 43 && (d & kFrameHotKeyRegistered)) return (bf & kFrameHotKeyRegistered) != 0;
    if (d & kFrameHotKeyFirst) return (bf & kFrameHotKeyFirst) != 0;
    const FrameRecord* focus = St().focus;
    // Past this point the focus frame wins from either side. Testing a before b also keeps the
    // earlier registration when both belong to the focus frame.
    if (a == focus) return false;
    if (b == focus) return true;
    // The registration with exact modifiers beats the one that takes any: b wins when a is the one
    // carrying the flag.
    if (d & kFrameHotKeyAnyMods) return (af & kFrameHotKeyAnyMods) != 0;
    // The frame later in the cache wins. Equal positions keep a, so among equals the earliest
    // registration stays.
    return DrawIndex(b) > DrawIndex(a);
}

// Finds the preferred eligible registration for a code, or nullptr. The code selects the list and
// the modifier rule, while tieCode is what Prefer() sees. FrKeyDown passes the physical key as
// tieCode in both of its lookups, so the 32 to 43 rule follows the key pressed and not the code it
// is bound to.
Registration* Lookup(uint32_t code, uint32_t modifiers, uint32_t tieCode) {
    KeyState& s = St();
    auto it = s.hotKeys.find(code);
    if (it == s.hotKeys.end()) return nullptr;
    std::vector<Registration*> copy = it->second;
    Registration* best = nullptr;
    for (Registration* n : copy) {
        ED_ASSERT(n->code == code, kSource, 300);
        if (!ModifiersMatch(n->flags, code, modifiers)) continue;
        if (Prefer(best ? best->frame : nullptr, best ? best->flags : 0, n->frame, n->flags, tieCode)) best = n;
    }
    return best;
}

// The pointer goes into the held vector and is valid until a key is added to or erased from it.
HeldKey* FindHeld(uint32_t code) {
    for (HeldKey& h : St().held)
        if (h.code == code) return &h;
    return nullptr;
}

// The message lives on this stack frame, so a receiver must not keep the pointer past the call.
void SendKey(FrameId id, uint32_t msgCode, uint32_t code, uint32_t repeat, uint32_t modifiers) {
    FrameKeyMsg m{code, repeat, modifiers};
    FrameMsgSend(id, msgCode, reinterpret_cast<intptr_t>(&m), 0);
}

// The registration must still be in its list, because the result of find goes straight to erase.
// Removing the last one for a code also erases the map entry, which invalidates iterators and
// references to that list; callers therefore collect what they want to remove before calling this.
void RemoveRegistration(Registration* n) {
    KeyState& s = St();
    if (n->code == kHookCode) {
        s.hooks.erase(std::find(s.hooks.begin(), s.hooks.end(), n));
    } else {
        auto it = s.hotKeys.find(n->code);
        ED_ASSERT(it != s.hotKeys.end(), kSource, 320);
        it->second.erase(std::find(it->second.begin(), it->second.end(), n));
        if (it->second.empty()) s.hotKeys.erase(it);
    }
    --n->frame->input.registrations;
    MemFree(n);
}

// Raises the frame's count but does not link the result; the caller must put it into hotKeys or
// hooks. RemoveRegistration lowers the count again, and FrKeyFrameGoing asserts that it has
// reached zero.
Registration* NewRegistration(FrameRecord* r, uint32_t code, uint32_t flags) {
    auto* n = static_cast<Registration*>(MemAlloc(sizeof(Registration), 0, kSource, 330));
    *n = Registration{code, flags, r};
    ++r->input.registrations;
    return n;
}

// Collects first and removes afterwards, since removal changes the very lists being walked.
// Character hooks go too, so FrameHotKeyClear also drops the frame's hook.
void ClearRegistrations(FrameRecord* r) {
    KeyState& s = St();
    std::vector<Registration*> mine;
    for (auto& entry : s.hotKeys)
        for (Registration* n : entry.second)
            if (n->frame == r) mine.push_back(n);
    for (Registration* n : s.hooks)
        if (n->frame == r) mine.push_back(n);
    for (Registration* n : mine) RemoveRegistration(n);
}

// Takes the frame's deliveries out of the held keys, oldest press first, and tells it.
void ReleaseDeliveries(FrameRecord* r) {
    KeyState& s = St();
    std::vector<Delivery> mine;
    // The HeldKey stays in the list even when its last delivery is taken out. The key still counts
    // as down, so another fresh press is ignored, and its real release later finds nobody left to
    // tell.
    for (HeldKey& h : s.held) {
        for (size_t i = 0; i < h.deliveries.size();) {
            if (h.deliveries[i].frame == r) {
                mine.push_back(h.deliveries[i]);
                h.deliveries.erase(h.deliveries.begin() + static_cast<std::ptrdiff_t>(i));
                // The counts are brought down before the first message goes out, so a handler sees
                // the frame with no keys outstanding.
                --r->input.deliveryCount;
            } else {
                ++i;
            }
        }
    }
    FrameId id = r->proc.id;
    for (const Delivery& d : mine) {
        if (!FrameIdIsLive(id)) return;
        // The frame gets the code it was sent on the press, with repeat and modifiers 0 because no
        // real key event lies behind this release.
        SendKey(id, kFrameMsgKeyUp, d.code, 0, 0);
    }
}

// Moves the focus in two steps: the old frame loses it and is told, then the new one gains it.
// Handlers run in between and may move the focus themselves or destroy either frame. A frame that
// is not visible is refused and the present focus stays.
void SetFocus(FrameRecord* f) {
    KeyState& s = St();
    if (f == s.focus) return;
    if (f && !FrIsVisible(f)) return;
    FrameRecord* old = s.focus;
    // Cleared before the old frame is told, so that a focus set by its handler shows up as
    // non-null in the test further down.
    s.focus = nullptr;
    FrameId fId = FrIdOf(f);
    if (old) {
        FrameId oldId = old->proc.id;
        FrStateChange(old, 0, kFrameStateFocus, 0);
        if (FrameIdIsLive(oldId)) FrameMsgSend(oldId, kFrameMsgFocus, 0, 0);
    }
    if (!f) return;
    // A handler of the old frame has already chosen another focus, or f has been destroyed. The
    // nested choice stands.
    if (old && (s.focus != nullptr || !FrameIdIsLive(fId))) return;
    if (!FrameIdIsLive(fId)) return;
    // Stored before the state change and the message, so handlers that ask for the focus already
    // see f.
    s.focus = f;
    FrStateChange(f, kFrameStateFocus, 0, 0);
    if (FrameIdIsLive(fId)) FrameMsgSend(fId, kFrameMsgFocus, 1, 0);
}

// --- Event handlers ------------------------------------------------------------------------------

bool ReadWords(const EvtMessage* msg, const void* payload, uint32_t count, uint32_t* out) {
    // Payloads are arrays of 32-bit words: a count of 3 needs at least 12 bytes. Longer payloads
    // are accepted and the rest is left to the caller; shorter ones are logged and dropped.
    if (!payload || msg->size < count * 4) {
        LogPrintfA(LogProblem, "Frame: input event %u of %u bytes ignored\n", msg->type, msg->size);
        return false;
    }
    MemCopy(out, payload, count * 4);
    return true;
}

void OnKeyDown(const EvtMessage* msg, const void* payload) {
    uint32_t w[3];
    if (ReadWords(msg, payload, 3, w)) FrKeyDown(w[0], w[1], w[2]);
}

void OnKeyUp(const EvtMessage* msg, const void* payload) {
    uint32_t w[3];
    if (ReadWords(msg, payload, 3, w)) FrKeyUp(w[0], w[1], w[2]);
}

// Offers a character to the hooks first and to the focus frame if no hook is eligible. The walk
// starts from nullptr, so best is set only to a registration whose frame is eligible.
void OnChar(const EvtMessage* msg, const void* payload) {
    uint32_t w[3];
    if (!ReadWords(msg, payload, 3, w)) return;
    KeyState& s = St();
    FrameKeyMsg rec{w[0], w[1], w[2]};
    std::vector<Registration*> copy = s.hooks;
    Registration* best = nullptr;
    for (Registration* n : copy)
        if (Prefer(best ? best->frame : nullptr, best ? best->flags : 0, n->frame, n->flags, kHookCode)) best = n;
    if (best) {
        // The winning hook consumes the character even when this test fails: a repeat that the
        // hook did not ask for is dropped and not passed on to the focus frame.
        if (rec.repeat == 0 || (best->flags & kFrameHotKeyRepeat))
            FrameMsgSend(best->frame->proc.id, kFrameMsgChar, reinterpret_cast<intptr_t>(&rec), 0);
        return;
    }
    // A character whose key press went to another frame (a hot key) is not typed.
    if (s.focus && Eligible(s.focus) && s.focus->input.deliveryCount != 0)
        FrameMsgSend(s.focus->proc.id, kFrameMsgChar, reinterpret_cast<intptr_t>(&rec), 0);
}

FrameRecord* ImeTarget() {
    FrameRecord* f = St().focus;
    return f && Eligible(f) ? f : nullptr;
}

// Sends the same message code as OnChar, but consults no character hooks and does not ask for an
// outstanding key press on the focus frame.
void OnImeChar(const EvtMessage* msg, const void* payload) {
    uint32_t w[3];
    if (!ReadWords(msg, payload, 3, w)) return;
    if (FrameRecord* f = ImeTarget()) {
        FrameKeyMsg rec{w[0], w[1], w[2]};
        FrameMsgSend(f->proc.id, kFrameMsgChar, reinterpret_cast<intptr_t>(&rec), 0);
    }
}

// Header words, then the trailing data, as the event carries them.
void SendImeBlock(const EvtMessage* msg, const void* payload, uint32_t words, uint32_t code) {
    FrameImeBlockMsg m{};
    if (!ReadWords(msg, payload, words, m.words)) return;
    // The data begins right after the header, at byte 32 for a header of 8 words. It points into
    // the event's payload and is not copied, so it lasts no longer than the payload does.
    m.data = static_cast<const uint8_t*>(payload) + words * 4;
    if (FrameRecord* f = ImeTarget()) FrameMsgSend(f->proc.id, code, reinterpret_cast<intptr_t>(&m), 0);
}

void OnImeCandidates(const EvtMessage* msg, const void* p) { SendImeBlock(msg, p, 8, kFrameMsgImeCandidates); }
void OnImeCandidateOpen(const EvtMessage* msg, const void* p) { SendImeBlock(msg, p, 8, kFrameMsgImeCandidateOpen); }
void OnImeComposition(const EvtMessage* msg, const void* p) { SendImeBlock(msg, p, 9, kFrameMsgImeComposition); }

void OnImeCandidateClose(const EvtMessage*, const void*) {
    if (FrameRecord* f = ImeTarget()) FrameMsgSend(f->proc.id, kFrameMsgImeCandidateClose, 0, 0);
}

void OnImeReading(const EvtMessage* msg, const void* payload) {
    uint32_t w[4];
    if (!ReadWords(msg, payload, 4, w)) return;
    // A zero second word means there is no reading to show, and the frame gets the same clear
    // message as from OnImeReadingClose.
    if (w[1] == 0) {
        if (FrameRecord* f = ImeTarget()) FrameMsgSend(f->proc.id, kFrameMsgImeReadingClear, 0, 0);
        return;
    }
    SendImeBlock(msg, payload, 4, kFrameMsgImeReading);
}

void OnImeReadingClose(const EvtMessage*, const void*) {
    if (FrameRecord* f = ImeTarget()) FrameMsgSend(f->proc.id, kFrameMsgImeReadingClear, 0, 0);
}

void OnImeNotice(const EvtMessage* msg, const void* payload) {
    uint32_t w[3];
    if (!ReadWords(msg, payload, 3, w)) return;
    if (FrameRecord* f = ImeTarget()) FrameMsgSend(f->proc.id, kFrameMsgImeSelection, reinterpret_cast<intptr_t>(w), 0);
}

} // namespace

// --- The key layer's entries -------------------------------------------------------------------

void FrKeyDown(uint32_t code, uint32_t repeat, uint32_t modifiers) {
    KeyState& s = St();
    // When the mouse layer takes the escape key, no held entry is made, so the release finds
    // nothing in FrKeyUp and is dropped as well.
    if (code == kKeyEscape && FrMouseEscape()) return;
    const bool fresh = repeat == 0;
    if (fresh) {
        if (FindHeld(code)) return;
        // Recorded before a target is known. A press that nobody takes still blocks a second fresh
        // press until the key is released.
        s.held.push_back(HeldKey{code, {}});
    }
    FrameRecord* target = s.focus && Eligible(s.focus) ? s.focus : nullptr;
    uint32_t delivered = code, flags = 0;
    if (Registration* n = Lookup(code, modifiers, code)) {
        if (Prefer(target, flags, n->frame, n->flags, code)) {
            target = n->frame;
            flags = n->flags;
        }
    }
    // Codes beyond the binding table stand for themselves.
    uint32_t bound = code < kFrameKeyBindingCount ? s.bindings[code] : code;
    if (bound != code) {
        if (Registration* n = Lookup(bound, modifiers, code)) {
            if (Prefer(target, flags, n->frame, n->flags, code)) {
                target = n->frame;
                flags = n->flags;
                // The bound code is delivered only when its registration wins. With key 5 bound to
                // 70, a winning hot key on 70 receives 70, while the focus frame would receive 5.
                delivered = bound;
            }
        }
    }
    if (!target) return;
    // Repeats go to the focus frame without a flag, also when one of its own registrations won.
    // Another frame needs kFrameHotKeyRepeat.
    if (!fresh && target != s.focus && !(flags & kFrameHotKeyRepeat)) return;
    if (fresh) {
        HeldKey* h = FindHeld(code);
        ED_ASSERT(h != nullptr, kSource, 400);
        // Entered before the send, so if the handler disables or destroys the frame,
        // ReleaseDeliveries already finds this press.
        h->deliveries.push_back(Delivery{delivered, flags, target});
        ++target->input.deliveryCount;
    }
    SendKey(target->proc.id, kFrameMsgKeyDown, delivered, repeat, modifiers);
}

void FrKeyUp(uint32_t code, uint32_t repeat, uint32_t modifiers) {
    KeyState& s = St();
    auto it = std::find_if(s.held.begin(), s.held.end(), [code](const HeldKey& h) { return h.code == code; });
    if (it == s.held.end()) return;
    // The entry leaves the held list before anyone is told, so a handler that feeds in the same
    // key again starts a new press.
    std::vector<Delivery> deliveries = std::move(it->deliveries);
    s.held.erase(it);
    std::vector<FrameId> ids;
    // Frame pointers are used in this pass alone, before handlers run. The sends below go by id,
    // since an earlier handler may have destroyed a later frame.
    for (const Delivery& d : deliveries) {
        --d.frame->input.deliveryCount;
        ids.push_back(d.frame->proc.id);
    }
    for (size_t i = 0; i < deliveries.size(); ++i)
        if (FrameIdIsLive(ids[i])) SendKey(ids[i], kFrameMsgKeyUp, deliveries[i].code, repeat, modifiers);
}

void FrKeyStackBuilt(FrameRecord* r) {
    if (!(r->style & kFrameStyleModal)) return;
    KeyState& s = St();
    // The frame is on the stack before the focus is taken away, so handlers told of the loss
    // already find the keyboard confined to it. The old focus is saved first, as SetFocus(nullptr)
    // clears it.
    s.modal.push_back(r);
    s.savedFocus.push_back(s.focus);
    SetFocus(nullptr);
}

void FrKeyFrameGoing(FrameRecord* r) {
    KeyState& s = St();
    FrameId id = r->proc.id;
    if (r->style & kFrameStyleModal) {
        // Modal frames need not go in stack order, so the search runs down from the top. With A
        // below B and A going, i ends at 1 and entry 0 leaves both vectors.
        size_t i = s.modal.size();
        while (i > 0 && s.modal[i - 1] != r) --i;
        ED_ASSERT(i > 0, kSource, 500);
        FrameRecord* saved = s.savedFocus[i - 1];
        s.modal.erase(s.modal.begin() + static_cast<std::ptrdiff_t>(i - 1));
        s.savedFocus.erase(s.savedFocus.begin() + static_cast<std::ptrdiff_t>(i - 1));
        SetFocus(saved);
        if (!FrameIdIsLive(id)) return;
    }
    if (s.focus == r) SetFocus(nullptr);
    // A modal frame still open may have saved this frame as the focus to restore. Without this its
    // closing would hand a dangling pointer to SetFocus.
    for (FrameRecord*& f : s.savedFocus)
        if (f == r) f = nullptr;
    ClearRegistrations(r);
    ReleaseDeliveries(r);
    // A handler may have given the frame the focus again while it was told of its keys.
    if (s.focus == r) {
        // Cleared by hand, because SetFocus would send the frame one more focus message, whose
        // handler could start the round again.
        FrStateChange(r, 0, kFrameStateFocus, 0);
        s.focus = nullptr;
    }
    ED_ASSERT(s.focus != r && r->input.deliveryCount == 0 && r->input.registrations == 0, kSource, 510);
}

// Takes the new state and the mask of bits that changed. A frame that has just become disabled
// gets its key releases now.
void FrKeyStateChanged(FrameRecord* r, uint32_t state, uint32_t changed) {
    if ((changed & kFrameStateDisabled) && (state & kFrameStateDisabled)) ReleaseDeliveries(r);
    uint32_t old = state ^ changed;
    // Reacts when the bits as a group go from none set to some or back; a hidden frame that also
    // becomes clipped is no change. The check then looks at the focus frame, which need not be r.
    if (((old & kVisibilityBits) != 0) != ((state & kVisibilityBits) != 0)) {
        KeyState& s = St();
        if (s.focus && !FrIsVisible(s.focus)) SetFocus(nullptr);
    }
}

void FrKeySetFocus(FrameRecord* r) { SetFocus(r); }

// Drops the held keys, focus and modal stack without sending messages. Registrations, bindings and
// the input-method words stay.
void FrKeyReset() {
    KeyState& s = St();
    s.held.clear();
    s.focus = nullptr;
    s.modal.clear();
    s.savedFocus.clear();
}

void FrameImeGetState(uint32_t* mode, uint32_t* kind) {
    const KeyState& s = St();
    if (mode) *mode = s.imeMode;
    if (kind) *kind = s.imeState;
}

// The words are stored even when no frame can take the message, so FrameImeGetState stays current.
// words[0] is not used.
void FrKeyImeState(const uint32_t words[3]) {
    KeyState& s = St();
    s.imeState = words[2];
    s.imeMode = words[1];
    if (FrameRecord* f = ImeTarget()) {
        uint32_t rec[2] = {words[1], words[2]};
        FrameMsgSend(f->proc.id, kFrameMsgImeOpenState, reinterpret_cast<intptr_t>(rec), 0);
    }
}

void FrKeyRegisterHandlers() {
    struct Entry {
        uint32_t type;
        EvtHandler handler;
    };
    static const Entry kEntries[] = {
        {kEvtChar, &OnChar},
        {kEvtImeCandidateChange, &OnImeCandidates},
        {kEvtImeCandidateClose, &OnImeCandidateClose},
        {kEvtImeCandidateOpen, &OnImeCandidateOpen},
        {kEvtImeChar, &OnImeChar},
        {kEvtImeReading, &OnImeReading},
        {kEvtImeReadingClose, &OnImeReadingClose},
        {kEvtImeNotice, &OnImeNotice},
        {kEvtImeComposition, &OnImeComposition},
        {kEvtKeyDown, &OnKeyDown},
        {kEvtKeyUp, &OnKeyUp},
    };
    for (const Entry& e : kEntries) {
        // Unregistering first lets this run again without leaving a handler registered twice.
        EvtHandlerUnregister(e.type, e.handler);
        EvtHandlerRegister(e.type, e.handler, 0);
    }
}

// --- Public calls --------------------------------------------------------------------------------

FrameId FrameGetFocus() { return FrIdOf(St().focus); }

void FrameSetFocus(FrameId frame) { SetFocus(frame ? FrameGetRecord(frame) : nullptr); }

// Reads the frame's state bit, not the focus pointer. SetFocus sets the pointer first and the bit
// just after it.
uint32_t FrameHasFocus(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 600);
    if (frame == 0) return 0;
    return (FrameGetRecord(frame)->state & kFrameStateFocus) ? 1 : 0;
}

void FrameHotKeyAdd(FrameId frame, uint32_t key, uint32_t flags) {
    ED_ASSERT(frame != 0, kSource, 610);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    KeyState& s = St();
    std::vector<Registration*>& list = s.hotKeys[key];
    std::vector<Registration*> mine;
    for (Registration* n : list)
        if (n->frame == r) mine.push_back(n);
    // Nothing is added when the same flags are already there or when an any-modifiers entry covers
    // the new one.
    for (Registration* n : mine)
        if (n->flags == (flags | kFrameHotKeyRegistered) || (n->flags & kFrameHotKeyAnyMods)) return;
    // An any-modifiers entry replaces the frame's others for this key: separate Ctrl and Shift
    // entries shrink to one.
    if (flags & kFrameHotKeyAnyMods)
        for (Registration* n : mine) RemoveRegistration(n);
    // Looked up again on purpose: removing the last registration erases the map entry and leaves
    // list dangling.
    s.hotKeys[key].push_back(NewRegistration(r, key, flags | kFrameHotKeyRegistered));
}

void FrameHotKeyRemove(FrameId frame, uint32_t key, uint32_t flags) {
    ED_ASSERT(frame != 0, kSource, 620);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    KeyState& s = St();
    auto it = s.hotKeys.find(key);
    if (it == s.hotKeys.end()) return;
    std::vector<Registration*> gone;
    // The flags must equal those given to FrameHotKeyAdd; the registered bit added there is masked
    // out first.
    for (Registration* n : it->second)
        if (n->frame == r && (n->flags & ~kFrameHotKeyRegistered) == flags) gone.push_back(n);
    for (Registration* n : gone) RemoveRegistration(n);
}

void FrameHotKeyClear(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 630);
    if (frame == 0) return;
    ClearRegistrations(FrameGetRecord(frame));
}

void FrameCharHookAdd(FrameId frame, uint32_t flags) {
    ED_ASSERT(frame != 0, kSource, 640);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    // A frame has at most one hook. Adding again replaces the old one and moves the frame to the
    // end of the list.
    FrameCharHookRemove(frame);
    St().hooks.push_back(NewRegistration(r, kHookCode, flags));
}

void FrameCharHookRemove(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 650);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    KeyState& s = St();
    for (Registration* n : s.hooks)
        if (n->frame == r) {
            RemoveRegistration(n);
            // Leaving at once matters, as the removal has invalidated the loop's iterators.
            return;
        }
}

void FrameKeyBindingsSet(uint32_t count, const uint32_t* table) {
    ED_ASSERT(count == kFrameKeyBindingCount && table != nullptr, kSource, 700);
    if (count != kFrameKeyBindingCount || !table) return;
    KeyState& s = St();
    // Keys already down are not affected: their release uses the code stored with the delivery,
    // not this table.
    std::memcpy(s.bindings, table, sizeof(s.bindings));
    FrameMsgBroadcastCode(kFrameMsgBindings, static_cast<intptr_t>(count), reinterpret_cast<intptr_t>(s.bindings));
}

void FrameKeyBindingsGet(uint32_t count, uint32_t* table) {
    ED_ASSERT(count == kFrameKeyBindingCount && table != nullptr, kSource, 710);
    if (count != kFrameKeyBindingCount || !table) return;
    std::memcpy(table, St().bindings, sizeof(St().bindings));
}

// Walks the keys bound to one code, one per call; start with *cursor at 0. If keys 3 and 5 are
// bound to 7, the calls give key 3 with cursor 4, key 5 with cursor 6, then return 0 with the
// cursor at the end.
uint32_t FrameKeyFindBound(uint32_t bound, uint32_t* cursor, uint32_t* key) {
    ED_ASSERT(cursor != nullptr && key != nullptr, kSource, 720);
    if (!cursor || !key) return 0;
    const KeyState& s = St();
    for (uint32_t i = *cursor; i < kFrameKeyBindingCount; ++i) {
        if (s.bindings[i] == bound) {
            *key = i;
            *cursor = i + 1;
            return 1;
        }
    }
    *cursor = kFrameKeyBindingCount;
    return 0;
}

// Asks the event layer for the physical key; neither the bindings nor the held list play a part.
uint32_t FrameKeyIsDown(uint32_t key) {
    ED_ASSERT(key < kFrameKeyBindingCount, kSource, 730);
    if (key >= kFrameKeyBindingCount) return 0;
    return EvtKeyIsDown(key) ? 1 : 0;
}

uint32_t FrameKeyIsToggled(uint32_t key) {
    ED_ASSERT(key < kFrameKeyBindingCount, kSource, 740);
    if (key >= kFrameKeyBindingCount) return 0;
    return EvtKeyIsToggled(key) ? 1 : 0;
}
