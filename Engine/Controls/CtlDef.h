// CtlDef: what every control shares: the two base procedures that lie beneath controls and
// beneath the windows that hold them (keyboard focus, tab order, enabling), the call wrappers
// that send control messages, and the key and style words the controls read.
//
// Controls are frame procedures: like every frame call they run on the thread of the frame
// system's event context and take no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Style bits shared by all controls.
enum : uint32_t {
    kCtlStyleTabStop = 0x1000, // takes part in tab order; a first-button press gives it the focus
    kCtlStyleTopLevel = 0x20,  // a top-level window: stops enabling and the enabled-in-window test
};

// Key codes of the toolkit's key set that the controls react to.
enum : uint32_t {
    kCtlKeyEscape = 9,
    kCtlKeyEnter = 20,
    kCtlKeySpace = 21,
    kCtlKeyTab = 22,
    kCtlKeyPadEnter = 105,
};

// The control base procedure: focus on a first-button press (style 0x1000), Tab and
// Shift+Tab inside the nearest container, and element 0 kept from the element drawing
// procedure beneath it (which it names as its base).
intptr_t CtlDefControlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The container base procedure (dialogs and windows that hold controls): the focus goes to the
// first focusable control on activation, mouse down and focus gain; enabling reaches every
// control below it except top-level windows and what they hold.
intptr_t CtlDefContainerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A frame that can take the focus by tab order: it carries the control base procedure, is
// enabled within its window, visible, and has style 0x1000.
uint32_t CtlIsFocusable(FrameId frame);
// The tab-order walk from start, forward (1) or backward (0); skipSubtree leaves the start's
// own children out. The first focusable frame found gets the focus; 1 when one did.
uint32_t CtlTabWalk(FrameId start, uint32_t forward, uint32_t skipSubtree);

// Call wrappers: one function per shape and control code, shared by every control.
//   CtlCmd<N>(frame)          code N, argument 0, no reply
//   CtlSend<N>(frame, word)   code N with the word, no reply
//   CtlGet<N>(frame)          code N, argument 0; returns the reply word (preset 0)
//   CtlQuery<N>(frame, word)  code N with the word; returns the reply word (preset 0)
// A control that does not answer leaves the preset 0.
#define CTL_WRAPPERS_DECLARE(N)                       \
    void CtlCmd##N(FrameId frame);                    \
    void CtlSend##N(FrameId frame, intptr_t word);    \
    uint32_t CtlGet##N(FrameId frame);                \
    uint32_t CtlQuery##N(FrameId frame, intptr_t word);
CTL_WRAPPERS_DECLARE(70)
CTL_WRAPPERS_DECLARE(71)
CTL_WRAPPERS_DECLARE(72)
CTL_WRAPPERS_DECLARE(73)
CTL_WRAPPERS_DECLARE(74)
CTL_WRAPPERS_DECLARE(75)
CTL_WRAPPERS_DECLARE(76)
CTL_WRAPPERS_DECLARE(77)
CTL_WRAPPERS_DECLARE(78)
CTL_WRAPPERS_DECLARE(79)
CTL_WRAPPERS_DECLARE(80)
CTL_WRAPPERS_DECLARE(81)
CTL_WRAPPERS_DECLARE(82)
CTL_WRAPPERS_DECLARE(83)
CTL_WRAPPERS_DECLARE(84)
CTL_WRAPPERS_DECLARE(85)
CTL_WRAPPERS_DECLARE(86)
CTL_WRAPPERS_DECLARE(87)
CTL_WRAPPERS_DECLARE(88)
CTL_WRAPPERS_DECLARE(89)
CTL_WRAPPERS_DECLARE(90)
#undef CTL_WRAPPERS_DECLARE
// The same reply-preset calls under the names of the controls that state the preset.
inline uint32_t CtlGetZ73(FrameId frame) { return CtlGet73(frame); }
inline uint32_t CtlGetZ74(FrameId frame) { return CtlGet74(frame); }

// The record a control keeps in its instance word (null when none).
template <class T>
inline T* CtlRecordOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
// The procedure's instance word holds nothing yet (message 9) / holds a record (message 11).
inline bool CtlInstanceEmpty(const FrameMsg* msg) { return msg->instance != nullptr && *msg->instance == 0; }
inline bool CtlInstanceSet(const FrameMsg* msg) { return msg->instance != nullptr && *msg->instance != 0; }

// Replaces the contents of a wide-character array by the text and its terminator.
void CtlArraySetText(Array<wchar_t>* out, const wchar_t* text, uint32_t length);
// Keeps the array's first string (a source with its terminator), appends the text with its
// terminator after it and returns where the appended text starts.
uint32_t CtlArrayAppendAfterSource(Array<wchar_t>* buffer, const wchar_t* text);
// Gives a coded text to the text system for the slot (FrameSetText). A text that is not a
// valid coded text (content, names from the servers) is logged and not given: it stays
// undecoded. Returns 1 when the text was given.
uint32_t CtlGiveCodedText(FrameId frame, const wchar_t* coded, uint32_t slot, const char* source);
