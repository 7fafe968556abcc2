// CtlDef: the control and container base procedures, the tab-order walk and the shared call
// wrappers.
#include "Engine/Controls/CtlDef.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"

namespace {

// Supplies the behaviour that controls and containers share: keyboard focus, Tab order and passing
// the enabled state down. Both base procedures move the focus through CtlTabWalk, which searches
// subtrees with SearchSubtree and accepts only frames that pass CtlIsFocusable. A container bounds
// the walk, which wraps around inside it. The rest are small helpers for sending numbered control
// messages and for keeping label text in arrays.
const char kSource[] = "CtlDef";

uint32_t IsContainer(FrameId frame) { return frame != 0 && FrameHasProc(frame, &CtlDefContainerProc); }

FrameId FirstChild(FrameId frame, uint32_t forward) {
    return FrameGetRelative(frame, forward ? kFrameRelFirstChild : kFrameRelLastChild, 0);
}

FrameId Sibling(FrameId frame, uint32_t forward) {
    FrameId parent = FrameGetParent(frame);
    return FrameGetRelative(parent, forward ? kFrameRelNextChild : kFrameRelPrevChild, frame);
}

// Searches the subtree of f, children before their parent; reaching stop ends the walk.
// Returns 1 when a frame took the focus.
uint32_t SearchSubtree(FrameId f, FrameId stop, uint32_t forward, uint32_t* stopped) {
    // Tested before the children, so a walk that comes round to its starting frame does not search
    // that frame's subtree. A stop of 0 matches no frame.
    if (f == stop) {
        *stopped = 1;
        return 0;
    }
    for (FrameId c = FirstChild(f, forward); c != 0; c = Sibling(c, forward)) {
        if (SearchSubtree(c, stop, forward, stopped)) return 1;
        // The stop has to end the search at every level; without this check the siblings after the
        // starting frame would be searched again.
        if (*stopped) return 0;
    }
    // The frame itself comes after its children, so a focusable child is preferred to its
    // focusable parent, in both directions.
    if (CtlIsFocusable(f)) {
        FrameSetFocus(f);
        return 1;
    }
    return 0;
}

// The container that holds the frame (the nearest ancestor carrying the container procedure).
FrameId ContainerOf(FrameId frame) {
    // Starts at the parent, so a container does not count as its own.
    for (FrameId p = FrameGetParent(frame); p != 0; p = FrameGetParent(p))
        if (IsContainer(p)) return p;
    return 0;
}

// Gives the focus to the first focusable frame inside the container, unless the focus is
// already there.
void FocusFirstInside(FrameId container) {
    if (FrameContains(container, FrameGetFocus())) return;
    FrameId first = FirstChild(container, 1);
    if (first != 0) CtlTabWalk(first, 1, 0);
}

// Sets all descendants but not the frame itself; a top-level child is skipped with everything
// below it. Earlier states are not remembered, so enabling a container also enables a child that
// had been disabled on its own.
void EnableTree(FrameId frame, uint32_t on) {
    for (FrameId c = FrameGetFirstChild(frame); c != 0; c = FrameGetNextChild(c)) {
        if (FrameGetStyle(c) & kCtlStyleTopLevel) continue;
        FrameEnable(c, on);
        EnableTree(c, on);
    }
}

} // namespace

// Requires a valid frame with the tab-stop style and the control procedure, visible and enabled
// together with its ancestors. Validity is tested first because the other queries need a live
// frame.
uint32_t CtlIsFocusable(FrameId frame) {
    if (frame == 0 || !FrameIsValid(frame)) return 0;
    if (!(FrameGetStyle(frame) & kCtlStyleTabStop)) return 0;
    if (!FrameHasProc(frame, &CtlDefControlProc)) return 0;
    return FrameIsEnabledInTree(frame) && FrameIsVisible(frame) ? 1 : 0;
}

// Moves the focus to the next focusable frame and returns 1, or returns 0 when none is found. With
// A, B and C in a container, forward from C wraps to A; if only C can take the focus, the walk
// meets C again and returns 0. skipSubtree leaves out the start and its children at first, as Tab
// needs.
uint32_t CtlTabWalk(FrameId start, uint32_t forward, uint32_t skipSubtree) {
    uint32_t stopped = 0;
    if (!skipSubtree && SearchSubtree(start, 0, forward, &stopped)) return 1;
    FrameId r = start;
    for (;;) {
        FrameId p = FrameGetParent(r);
        if (p == 0) return 0;
        FrameId n = Sibling(r, forward);
        if (n == 0) {
            // At the last sibling a plain parent is climbed out of, so its own siblings come next;
            // a container instead wraps to its first or last child, which keeps the focus inside.
            if (!IsContainer(p)) {
                r = p;
                continue;
            }
            n = FirstChild(p, forward);
        }
        stopped = 0;
        if (SearchSubtree(n, start, forward, &stopped)) return 1;
        if (stopped) return 0;
        r = n;
    }
}

intptr_t CtlDefControlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* rec = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (rec && rec->element == 0) return 0; // the face is the control's own or nobody's
        break;
    }
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &FrameSkinProc;
        return 0;
    }
    case kFrameMsgAttach:
        ED_ASSERT(FrameHasProc(msg->frame, &CtlDefControlProc), kSource, 100);
        return 0;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        // Tab moves the focus only inside a container, and only alone or with Shift, which
        // reverses the direction. Other modifier combinations start no walk.
        if (key && key->code == kCtlKeyTab && ContainerOf(msg->frame) != 0) {
            if (key->modifiers == 0) CtlTabWalk(msg->frame, 1, 1);
            else if (key->modifiers == kFrameModShift) CtlTabWalk(msg->frame, 0, 1);
        }
        break;
    }
    case kFrameMsgMouseDown: {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // A click with the first button gives the focus only to a control with the tab-stop style.
        if (mouse && mouse->button == 0 && (FrameGetStyle(msg->frame) & kCtlStyleTabStop)) FrameSetFocus(msg->frame);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CtlDefContainerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgActivate:
        // Activation leaves a focus that is already inside the container alone, so the user
        // returns to the same control.
        if (wparam == 1) FocusFirstInside(msg->frame);
        break;
    case kFrameMsgAttach:
        ED_ASSERT(FrameHasProc(msg->frame, &CtlDefContainerProc), kSource, 200);
        return 0;
    case kFrameMsgEnabled: EnableTree(msg->frame, wparam != 0 ? 1 : 0); break;
    case kFrameMsgFocus:
        if (wparam == 1) {
            FrameId first = FirstChild(msg->frame, 1);
            if (first != 0) CtlTabWalk(first, 1, 0);
            // The container does not keep the focus: if no child took it, the focus is cleared.
            if (FrameGetFocus() == msg->frame) FrameSetFocus(0);
        }
        break;
    case kFrameMsgMouseDown: FocusFirstInside(msg->frame); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Defines four senders for message N: without arguments, with a word, with a reply, and with both.
// The reply starts at 0, which is the result when nobody answers. Its storage is a single
// uint32_t, so a receiver must not write more than that through lparam.
#define CTL_WRAPPERS_DEFINE(N)                                                   \
    void CtlCmd##N(FrameId frame) { FrameSend(frame, N, 0, 0); }                 \
    void CtlSend##N(FrameId frame, intptr_t word) { FrameSend(frame, N, word, 0); } \
    uint32_t CtlGet##N(FrameId frame) {                                          \
        uint32_t reply = 0;                                                      \
        FrameSend(frame, N, 0, reinterpret_cast<intptr_t>(&reply));              \
        return reply;                                                            \
    }                                                                            \
    uint32_t CtlQuery##N(FrameId frame, intptr_t word) {                         \
        uint32_t reply = 0;                                                      \
        FrameSend(frame, N, word, reinterpret_cast<intptr_t>(&reply));           \
        return reply;                                                            \
    }
// A number has no meaning of its own here; the receiving control gives it one. CtlGet72 on a
// button, for example, reads whether it is checked.
CTL_WRAPPERS_DEFINE(70)
CTL_WRAPPERS_DEFINE(71)
CTL_WRAPPERS_DEFINE(72)
CTL_WRAPPERS_DEFINE(73)
CTL_WRAPPERS_DEFINE(74)
CTL_WRAPPERS_DEFINE(75)
CTL_WRAPPERS_DEFINE(76)
CTL_WRAPPERS_DEFINE(77)
CTL_WRAPPERS_DEFINE(78)
CTL_WRAPPERS_DEFINE(79)
CTL_WRAPPERS_DEFINE(80)
CTL_WRAPPERS_DEFINE(81)
CTL_WRAPPERS_DEFINE(82)
CTL_WRAPPERS_DEFINE(83)
CTL_WRAPPERS_DEFINE(84)
CTL_WRAPPERS_DEFINE(85)
CTL_WRAPPERS_DEFINE(86)
CTL_WRAPPERS_DEFINE(87)
CTL_WRAPPERS_DEFINE(88)
CTL_WRAPPERS_DEFINE(89)
CTL_WRAPPERS_DEFINE(90)

void CtlArraySetText(Array<wchar_t>* out, const wchar_t* text, uint32_t length) {
    // length does not count the terminator, so length + 1 elements are made. text must not point
    // into out, which is emptied before the copy.
    out->Truncate(0);
    out->Extend(length + 1, false);
    for (uint32_t i = 0; i < length; ++i) (*out)[i] = text[i];
    (*out)[length] = 0;
}

// Keeps the source with its terminator, replaces whatever follows it and returns the offset of the
// new text. A source of 5 and a text of 7 characters give offset 6 and 14 elements. The buffer
// must already hold a terminated source.
uint32_t CtlArrayAppendAfterSource(Array<wchar_t>* buffer, const wchar_t* text) {
    const uint32_t start = StrLenW(buffer->Data()) + 1;
    const uint32_t n = StrLenW(text);
    buffer->Truncate(start);
    buffer->Extend(start + n + 1, false);
    for (uint32_t i = 0; i < n; ++i) (*buffer)[start + i] = text[i];
    (*buffer)[start + n] = 0;
    return start;
}

uint32_t CtlGiveCodedText(FrameId frame, const wchar_t* coded, uint32_t slot, const char* source) {
    // A null or invalid text is logged and refused with 0, and the frame's slot is left as it was.
    if (!coded || !TextIsValid(coded)) {
        LogPrintfA(2, "%s: a text that is not a coded text stays undecoded (slot %u)", source ? source : "Ctl", slot);
        return 0;
    }
    FrameSetText(frame, coded, slot);
    return 1;
}
