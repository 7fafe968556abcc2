// Fr: the frame toolkit. A frame is one rectangular element of the user interface; frames
// form one tree under the root frame (the screen). Code outside the toolkit holds FrameIds
// only and calls the functions below.
//
// Frames belong to the thread that runs the frame system's event context: no frame call
// takes a lock and no other thread may make one.
//
// What exists so far: ids (dead until the next time tick), procedure stacks and messages,
// notifications, subscriptions and broadcasts, creation/destruction/close, the child and
// layer-ordered child lists, and frame timers. Rectangles, layout and forms come later.
#pragma once

#include <cstdint>

using FrameId = uint32_t;

// Message codes of the toolkit (0 to 69). Codes from 70 up are private to each control.
enum FrameMsgCode : uint32_t {
    kFrameMsgDrawElement = 1,
    kFrameMsgActivate = 2,
    kFrameMsgChar = 3,
    kFrameMsgTraits = 4,     // class message: wp FrameProcTraits*
    kFrameMsgFirstUse = 5,   // class message
    kFrameMsgLastFrame = 6,  // class message
    kFrameMsgCloseQuery = 7, // lp: uint32_t* veto word
    kFrameMsgDrawContent = 8,
    kFrameMsgAttach = 9,     // wp: pointer to a word holding the procedure's argument
    kFrameMsgCreated = 10,
    kFrameMsgDetach = 11,
    kFrameMsgEnabled = 12,
    kFrameMsgNonclientMargins = 19,
    kFrameMsgClientHit = 20,
    kFrameMsgFrameHit = 21,
    kFrameMsgKeyDown = 30,
    kFrameMsgFocus = 31,
    kFrameMsgKeyUp = 32,
    kFrameMsgOpacity = 33,
    kFrameMsgNonclient = 41,
    kFrameMsgChildNotify = 46, // wp: FrameNotifyRecord*
    kFrameMsgSelfNotify = 47,  // wp: FrameNotifyRecord*, lp: uint32_t* result
    kFrameMsgRectChanged = 48,
    kFrameMsgCustomDraw = 49,
    kFrameMsgShown = 50,
    kFrameMsgLayout = 51,
    kFrameMsgSizeQuery = 52,
    kFrameMsgTextStyle = 53,
    kFrameMsgTextReady = 54,
    kFrameMsgTimer = 55, // wp: FrameTimerRecord*
    kFrameMsgMoveStart = 56,
    kFrameMsgMoveEnd = 57,
    kFrameMsgSizeStart = 58,
    kFrameMsgSizeEnd = 59,
    // 60 to 69 reach only subscribed frames.
    kFrameMsgUpdate = 60,
    kFrameMsgTimeTick = 61,
    kFrameMsgImeState = 62,
    kFrameMsgBindings = 63,
    kFrameMsgLanguage = 64,
    kFrameMsgMouseFrame = 65,
    kFrameMsgUiNotice = 66,
    kFrameMsgPreDraw = 67,
    kFrameMsgPostDraw = 68,
    kFrameMsgScreenSize = 69,
    kCtlMsgFirst = 70,
};

inline constexpr uint32_t kUiMsgBase = 0x10000000u;      // UiMsgCode: service notifications
inline constexpr uint32_t kUiPrivateMsgBase = 0x20000000u; // UiPrivateMsg: one component's own

// Notification codes raised by frames (46/47); codes from 6 up belong to the controls.
enum FrameNotifyCode : uint32_t {
    kFrameNotifyClose = 1,     // lp: uint32_t* veto word
    kFrameNotifyCreated = 2,
    kFrameNotifyDestroying = 3,
    kFrameNotifySize = 4,
};

// State bits.
enum : uint32_t {
    kFrameStateScrolled = 0x1,
    kFrameStateClipped = 0x2,
    kFrameStateCreated = 0x4,
    kFrameStateDestroying = 0x8,
    kFrameStateDisabled = 0x10,
    kFrameStateFocus = 0x20,
    kFrameStateHover = 0x40,
    kFrameStateDropTarget = 0x80,
    kFrameStateInitial = 0x100,
    kFrameStateHidden = 0x200,
    kFrameStateSelfOpacity = 0x400,
    kFrameStateLaidOut = 0x800,
    kFrameStateNoCustomDraw = 0x1000,
    kFrameStateLayoutQueued = 0x2000,
    kFrameStateHideWithUi = 0x4000,
    kFrameStateMoving = 0x8000,
    kFrameStateSizing = 0x10000,
    kFrameStateTransparent = 0x20000,
};

// Style bits read by the frame core.
enum : uint32_t {
    kFrameStyleHidden = 0x1,
    kFrameStyleDisabled = 0x2,
    kFrameStyleModal = 0x10,
    kFrameStylePopup = 0x20,
    kFrameStyleClip = 0x40,
    kFrameStyleFill = 0x80,
    kFrameStyleLayoutParent = 0x100,
    kFrameStyleSizeParent = 0x200,
    kFrameStyleOverlay = 0x400,
};

inline constexpr uint32_t kFrameProcLive = 0x80000000u;

// The first argument of every procedure call. For class messages (4, 5, 6) every field but
// the code is 0.
struct FrameMsg {
    FrameId frame;
    uint32_t code;
    uintptr_t* instance; // the called entry's instance word
    uint32_t style;
    uint32_t flags;      // the called entry's flags
    uint32_t level;      // stack level of the called entry
};

using FrameProc = intptr_t (*)(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The wparam of the traits query (4): a procedure names its base procedure here.
struct FrameProcTraits {
    FrameId parent;
    uint32_t* style;
    intptr_t argument;
    FrameProc* baseProc;    // preset null
    uint32_t* baseFlags;    // preset 0; bit 31 must stay clear
    intptr_t* baseArgument; // preset to the procedure's own argument
};

// The wparam of messages 46 and 47. A handler claims a notification with a non-zero result.
struct FrameNotifyRecord {
    FrameId sender;
    uint32_t childId;
    uint32_t code;
    intptr_t wparam;
    intptr_t lparam;
    uint32_t result;
};

// The wparam of message 55.
struct FrameTimerRecord {
    uint32_t id;
    float accumulated;
};
static_assert(sizeof(FrameTimerRecord) == 8, "timer record is two 32-bit words");

// --- Frame system ---------------------------------------------------------------------
// Creates the root frame (id 1 as the first frame). Returns its id.
FrameId FrStartup();
// Destroys every frame, releases dead ids and forgets the known procedures.
void FrShutdown();
// The time tick's share: dead ids become free for reuse.
void FrameIdReleaseDead();

// --- Ids --------------------------------------------------------------------------------
// 1 when the id names a live frame (never for a dead or free id).
uint32_t FrameIsValid(FrameId frame);
uint32_t FrameIsDestroying(FrameId frame);
uint32_t FrameLiveCount();

// --- Lifecycle --------------------------------------------------------------------------
// Creates a frame under parent (0 = the root) with the given procedure and its argument;
// name may be null. Returns the new id.
FrameId FrameCreate(FrameId parent, uint32_t style, uint32_t childId, FrameProc proc,
                    intptr_t argument, const wchar_t* name);
void FrameDestroy(FrameId frame);
void FrameDestroyChildren(FrameId frame);
// Asks the frame to close: 1 when it was destroyed (or died meanwhile), 0 when vetoed.
uint32_t FrameClose(FrameId frame);

uint32_t FrameGetState(FrameId frame);
uint32_t FrameGetStyle(FrameId frame);
uint32_t FrameGetChildId(FrameId frame);
intptr_t FrameGetUserValue(FrameId frame);
void FrameSetUserValue(FrameId frame, intptr_t value);

// --- Procedures and messages ------------------------------------------------------------
uint32_t FramePushProc(FrameId frame, FrameProc proc, uint32_t flags);
intptr_t FrameSetProc(FrameId frame, uint32_t level, FrameProc proc, uint32_t flags);
void FramePopProc(FrameId frame, uint32_t level);
uint32_t FrameHasProc(FrameId frame, FrameProc proc);
void FrameProcSetFlags(FrameId frame, FrameProc proc, uint32_t set, uint32_t clear);

// Sends any code but 9 and 11 to the frame's top live procedure; 0 when there is none.
intptr_t FrameMsgSend(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam);
// The public send, for control and user codes (70 and up).
intptr_t FrameSend(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam);
// Passes a message down to the next procedure of the stack.
intptr_t FrameDefaultProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Raises a notification: 47 to the frame itself, then 46 to its parent unless claimed.
intptr_t FrameNotify(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam);
void FrameSubscribe(FrameId frame, uint32_t code);
void FrameUnsubscribe(FrameId frame, uint32_t code);
void FrameMsgBroadcastCode(uint32_t code, intptr_t wparam, intptr_t lparam);
void FrameBroadcast(uint32_t code, intptr_t wparam, intptr_t lparam);

// --- Relations --------------------------------------------------------------------------
FrameId FrameGetParent(FrameId frame);
// Children in creation order.
FrameId FrameGetFirstChild(FrameId frame);
FrameId FrameGetNextChild(FrameId child);
// Children ordered by layer (lowest first; creation order within a layer).
FrameId FrameGetFirstLayered(FrameId frame);
FrameId FrameGetNextLayered(FrameId child);
uint32_t FrameGetLayer(FrameId frame);
void FrameSetLayer(FrameId frame, uint32_t layer);
// The child with the given child id, or 0.
FrameId FrameFindChild(FrameId parent, uint32_t childId);

// --- Timers -----------------------------------------------------------------------------
// One-shot: message 55 once interval seconds of frame time have passed. A timer set while
// timers are being advanced is first advanced on the next tick.
void FrameSetTimer(FrameId frame, uint32_t id, float interval);
// Removes every timer of the frame with that id.
void FrameKillTimer(FrameId frame, uint32_t id);
// Advances every frame's timers by step seconds (the frame system's per-frame step).
void FrTimersTick(float step);
