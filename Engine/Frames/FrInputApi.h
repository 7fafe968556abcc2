// FrInputApi: the frame toolkit's public calls for input: mouse, drag and drop, keyboard
// focus and keys, cursors and the drag image, tooltips and the non-client parts (captions,
// close box, move and resize borders). Included by FrApi.h; the same thread rules apply.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Message codes of the input layer (the toolkit's range 0 to 69).
enum : uint32_t {
    kFrameMsgImeCandidates = 22,    // wp: FrameImeBlockMsg*
    kFrameMsgImeCandidateClose = 23,
    kFrameMsgImeCandidateOpen = 24, // wp: FrameImeBlockMsg*
    kFrameMsgImeOpenState = 25,     // wp: uint32_t[2] {open-and-mode word, input-method kind}
    kFrameMsgImeReadingClear = 26,
    kFrameMsgImeReading = 27,       // wp: FrameImeBlockMsg* (four header words)
    kFrameMsgImeSelection = 28,     // wp: uint32_t[3] {caret, selection start, selection end}
    kFrameMsgImeComposition = 29,   // wp: FrameImeBlockMsg* (nine header words)
    kFrameMsgMouseDown = 34,        // wp: FrameMouseMsg*
    kFrameMsgMouseHover = 35,       // wp: 1 entered, 0 left
    kFrameMsgDragEnd = 36,          // wp: FrameDragMsg* (result: the drop-result value)
    kFrameMsgDragMove = 37,         // wp: FrameDragMsg* (result: the drop-result value)
    kFrameMsgDrop = 38,             // wp: FrameDragMsg* (result: int32_t* drop-result word)
    kFrameMsgDropTarget = 39,       // wp: 1 became the drop target, 0 no longer
    kFrameMsgDragOver = 40,         // wp: FrameDragMsg* (result: int32_t* drop-result word)
    kFrameMsgMouseMove = 42,        // wp: FrameMouseMsg*
    kFrameMsgMouseRelative = 43,    // wp: FrameMouseMsg* with the movement in UI units
    kFrameMsgMouseUp = 44,          // wp: FrameMouseMsg*
    kFrameMsgWheel = 45,            // wp: FrameMouseMsg* (button: the wheel amount)
};

// Notification raised by a frame after a button press reached it (46/47, wp FrameMouseMsg*).
inline constexpr uint32_t kFrameNotifyMouseDown = 5;

// Style bit of a frame that closes when the user presses outside it or presses Escape.
inline constexpr uint32_t kFrameStyleAutoClose = 0x8;

// FrameModifierKeys.
enum : uint32_t {
    kFrameModAlt = 0x1,
    kFrameModCtrl = 0x2,
    kFrameModShift = 0x4,
};

// FrameMouseFlags: which mouse traffic a frame takes (17 at creation, 0 = transparent).
enum : uint32_t {
    kFrameMouseLeft = 0x1,
    kFrameMouseMiddle = 0x2,
    kFrameMouseRight = 0x4,
    kFrameMouseDropTarget = 0x8,
    kFrameMouseHover = 0x10,
    kFrameMouseWheel = 0x20,
    kFrameMouseInitial = 0x11,
};

// The first argument of messages 34, 42, 43, 44 and 45. x and y are in the receiving frame's
// coordinates (from its frame rectangle's lower-left corner; -1 to 1 across the rectangle for
// frames of style 0x40).
struct FrameMouseMsg {
    uint32_t button; // the wheel amount for message 45
    uint32_t doubleClick;
    float x, y;
    uint32_t over;    // the pointer is over the receiving frame
    uint32_t pressed; // the frame's pressed-button mask after this message
    uint32_t modifiers;
};
static_assert(sizeof(FrameMouseMsg) == 28, "mouse message record is seven words");

// The first argument of messages 36, 37, 38 and 40. result is the drop-result value for the
// drag source and a pointer to the int32_t drop-result word for the drop target, which accepts
// a drop by storing a non-zero value there during message 40.
struct FrameDragMsg {
    float x, y;
    uint32_t kind;
    const void* payload;
    intptr_t result;
    uint32_t modifiers;
    uint32_t doubleClick;
};

// The first argument of messages 30 and 32.
struct FrameKeyMsg {
    uint32_t code;   // the delivered key code (after bindings)
    uint32_t repeat; // 0x4000 for an auto-repeat
    uint32_t modifiers;
};
static_assert(sizeof(FrameKeyMsg) == 12, "key message record is three words");

// The first argument of messages 22, 24, 27 and 29: the input-method event's header words
// and its trailing data.
struct FrameImeBlockMsg {
    uint32_t words[9];
    const void* data;
};

// The first argument of message 41: what of the non-client area is pressed and hovered.
struct FrameNonclientMsg {
    uint32_t word;    // the event's double-click flag for a press, else 0
    uint32_t changed; // bit n: hit code n was or became pressed or hovered
    uint32_t pressed; // hit code of the pressed part, 0 = none
    uint32_t hover;   // hit code under the pointer
};
static_assert(sizeof(FrameNonclientMsg) == 16, "non-client message record is four words");

// Hit codes of the non-client area (answers of the frame's hit test messages 20 and 21).
enum : uint32_t {
    kFrameHitClient = 1,
    kFrameHitClose = 2,
    kFrameHitTopLeft = 4,
    kFrameHitTopRight = 5,
    kFrameHitBottomRight = 6,
    kFrameHitBottomLeft = 7,
    kFrameHitTop = 8,
    kFrameHitRight = 9,
    kFrameHitBottom = 10,
    kFrameHitLeft = 11,
    kFrameHitCaption = 12,
};

// FrameHotKeyFlags.
enum : uint32_t {
    kFrameHotKeyFirst = 0x1,  // takes precedence over the focus frame
    kFrameHotKeyAlt = 0x2,
    kFrameHotKeyAnyMods = 0x4,
    kFrameHotKeyCtrl = 0x8,
    kFrameHotKeyRepeat = 0x10, // also receives auto-repeats
    kFrameHotKeyShift = 0x20,
    kFrameHotKeyRegistered = 0x40, // set on every hot-key registration
};

// --- Mouse and drag and drop ------------------------------------------------------------------
// new = set | (old & ~clear); returns the new FrameMouseFlags word.
uint32_t FrameSetMouseFlags(FrameId frame, uint32_t set, uint32_t clear);
uint32_t FrameIsMouseOver(FrameId frame);
// The hover frame, or 0.
FrameId FrameGetMouseOver();
// Starts a drag from the frame (ending any running drag first). Flags bit 0: the drop happens
// on the next press of the button instead of its release. The payload is copied when size > 0,
// otherwise kept by pointer.
void FrameDragBegin(FrameId frame, uint32_t button, uint32_t flags, uint32_t kind, const void* payload,
                    uint32_t size);
// Ends the current drag without a drop (the source's message 36 carries 0).
void FrameDragCancel();
// The running drag's source, or 0.
FrameId FrameDragSource();
// Relative mouse mode while the button (1 or 2) is held.
uint32_t FrameLockCursor(uint32_t button);
uint32_t FrameMouseButtonIsDown(uint32_t button);

// --- Keyboard -----------------------------------------------------------------------------------
FrameId FrameGetFocus();
// Gives the frame (0: nobody) the keyboard focus; a hidden frame is refused.
void FrameSetFocus(FrameId frame);
uint32_t FrameHasFocus(FrameId frame);
// The input method's last reported state: its open-and-mode word and its kind (0: none).
void FrameImeGetState(uint32_t* mode, uint32_t* kind);
void FrameHotKeyAdd(FrameId frame, uint32_t key, uint32_t flags);
void FrameHotKeyRemove(FrameId frame, uint32_t key, uint32_t flags);
// Removes every hot key and the character hook of the frame.
void FrameHotKeyClear(FrameId frame);
// Typed characters reach the frame ahead of the focus frame; replaces its previous hook.
void FrameCharHookAdd(FrameId frame, uint32_t flags);
void FrameCharHookRemove(FrameId frame);
// The next binding-table entry from *cursor on that equals bound: 1 with its index in *key and
// the cursor moved past it, 0 at the end of the table.
uint32_t FrameKeyFindBound(uint32_t bound, uint32_t* cursor, uint32_t* key);
uint32_t FrameKeyIsDown(uint32_t key);
uint32_t FrameKeyIsToggled(uint32_t key);

// --- Cursors and the drag image ----------------------------------------------------------------
constexpr uint32_t kFrameStdCursorCount = 6;
// Standard cursor n (0 arrow, 1 hand, 2 to 5 the resize cursors) from a named image.
void FrameStdCursorSetImage(uint32_t n, const wchar_t* name, const int32_t hotSpot[2]);
void FrameSetStdCursor(FrameId frame, uint32_t n);
void FrameCursorAdd(FrameId frame, const wchar_t* name, const int32_t hotSpot[2]);
void FrameCursorSetImage(FrameId frame, const wchar_t* name);
void FrameCursorSetTexture(FrameId frame, HGrTexture texture);
// Removes the frame's cursor image when FrameCursorAdd set it from that name (else nothing).
void FrameCursorRemove(FrameId frame, const wchar_t* name);
void FrameCursorClear(FrameId frame);
// Visibility counter: 1 counts up, 0 down; the cursor shows while it is not negative.
void FrameCursorShow(uint32_t on);
// A frame that follows the pointer during a drag, hot spot offset {x, y} in UI units.
FrameId FrameDragImageCreate(uint32_t style, FrameProc proc, intptr_t argument, FrameSize size, FramePoint offset);
void FrameDragImageDestroy();

// --- Tooltips ------------------------------------------------------------------------------------
// The tooltip frame (style | 0x20, the procedure with the data as its argument) is built when
// the frame becomes the tooltip owner; size > 0 copies the data.
void FrameSetTooltip(FrameId frame, uint32_t style, FrameProc proc, const void* data, uint32_t size);
// Owner anchor, tooltip anchor (bits 0x1 bottom, 0x2 left, 0x4 right, 0x8 top) and an offset.
void FrameSetTooltipPlacement(FrameId frame, uint32_t ownerAnchor, uint32_t tipAnchor, FramePoint offset);
void FrameClearTooltip(FrameId frame);
uint32_t FrameHasTooltip(FrameId frame);

// --- Non-client parts ------------------------------------------------------------------------------
// Coded texts (Text module) of the caption and of its key hint; the decoded texts are asked for
// at once and the frame is redrawn when they arrive.
uint32_t FrameSetTitle(FrameId frame, const wchar_t* coded);
uint32_t FrameSetTitleKey(FrameId frame, const wchar_t* coded);
// The decoded texts, empty while none.
const wchar_t* FrameGetTitle(FrameId frame);
const wchar_t* FrameGetTitleKey(FrameId frame);
// The pressed and hovered hit codes of the frame's non-client area (0 when the pointer is
// over another frame).
void FrameGetNonclientState(FrameId frame, uint32_t* pressed, uint32_t* hover);

// --- Record, switches and helpers -------------------------------------------------------------
// The frame's record as an opaque pointer, and the owner's one pointer-sized value.
void* FrameGetHandle(FrameId frame);
void FrameSetUserData(FrameId frame, intptr_t value);
intptr_t FrameGetUserData(FrameId frame);
// on = 0: no custom-draw message 49 (state 0x1000); 1: the message again.
void FrameSetCustomDraw(FrameId frame, uint32_t on);
// on = 1: the frame applies its opacity itself (state 0x400, message 33).
void FrameSetSelfOpacity(FrameId frame, uint32_t on);
FrameSize* FrameCalcSizeUnbounded(FrameSize* out, FrameId frame);
// Each coordinate rounded to the nearest whole pixel.
FramePoint* FrameSnapPointToPixel(FramePoint* out, FramePoint point);
// Asks the frame's procedures to add standard element `element` (message 1) to the layer; out
// (optional) receives the model.
intptr_t FrameDrawElement(FrameId frame, uint32_t element, uint32_t state, struct FrameRect rect, uint32_t layer,
                          HGrModel* out);

// --- The stock skin --------------------------------------------------------------------------------
// Draws each standard element as a solid rectangle in the colour of its layer.
intptr_t FrameSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
