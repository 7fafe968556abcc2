// Fr: the frame toolkit. A frame is one rectangular element of the user interface; frames
// form one tree under the root frame (the screen). Code outside the toolkit holds FrameIds
// only and calls the functions below.
//
// Frames belong to the thread that runs the frame system's event context: no frame call
// takes a lock and no other thread may make one.
//
// Geometry is in f32 UI units with the origin at the bottom-left corner of the virtual
// screen and y growing upward: a rectangle {x1, y1, x2, y2} has y1 as its lower edge.
// Geometry is lazy: setters queue the frame, and the layout pass (once per drawn frame)
// computes the rectangles. Forms measure y downward from the top instead.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

#include <cstdint>

using FrameId = uint32_t;

struct FramePoint {
    float x, y;
};
struct FrameSize {
    float w, h;
};
// Headers name this type `struct FrameRect`: <windows.h> declares a function FrameRect, which
// hides the bare name in every unit that includes both.
struct FrameRect {
    float x1, y1, x2, y2;
};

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

// The wparam of messages 20 and 21: the point relative to the rectangle's lower-left corner.
struct FrameHitRecord {
    float x, y;
    float width, height;
    uint32_t* result;
};

// The wparam of message 48: the frame rectangle relative to the parent's client lower-left.
struct FrameRectChangedRecord {
    float x, y;
    float width, height;
    float parentWidth, parentHeight;
};

// The wparam of message 51: the client size, then the frame rectangle relative to the
// client's lower-left corner.
struct FrameLayoutRecord {
    float clientWidth, clientHeight;
    float x1, y1, x2, y2;
};

// The wparam of message 52: the frame fills the answer (preset {0, 0}).
struct FrameSizeQuery {
    float availableWidth, availableHeight;
    FrameSize* answer;
};

// The lparam of message 19, preset to zeros.
struct FrameMargins {
    float left, bottom, right, top;
};

// Where a frame wants to be in its parent's client area; see FramePlacementFlags.
struct FramePlacement {
    uint32_t flags;
    float p0, p1, p2, p3;
};
static_assert(sizeof(FramePlacement) == 20, "placement record is 20 bytes");

enum : uint32_t {
    kFramePlaceForm = 0x1,   // placed by the frame's form entry
    kFramePlaceLeft = 0x2,
    kFramePlaceBottom = 0x4,
    kFramePlaceRight = 0x8,
    kFramePlaceTop = 0x10,
};

// Placement flags of FramePlace / FramePlaceStack, and edge flags of FrameRectInset.
enum : uint32_t {
    kFrameAlignLower = 0x1,
    kFrameAlignCentre = 0x2,
    kFrameAlignLeft = 0x4,
    kFrameAlignRight = 0x8,
    kFrameAlignUpper = 0x10,
    kFrameFillWidth = 0x20,
    kFrameFillHeight = 0x40,
    kFrameConsumeWidth = 0x80,
    kFrameConsumeHeight = 0x100,
};

// Optional limits of a placement; the last four fields receive the result.
struct FramePlaceLimits {
    uint32_t flags; // 1 width fixed, 2 width maximum, 4 width minimum, 8/0x10/0x20 the same for height
    float width, height;
    float x, y, resultWidth, resultHeight;
};

// Layout item flags (FrameLayoutAdd).
enum : uint32_t {
    kFrameLayoutAbove = 0x1,
    kFrameLayoutRightOf = 0x2,
    kFrameLayoutLeftOf = 0x4,
    kFrameLayoutBelow = 0x8,
    kFrameLayoutBand = 0x10,
    kFrameLayoutGap = 0x20,
    kFrameLayoutLower = 0x40,
    kFrameLayoutCentred = 0x80,
    kFrameLayoutLeft = 0x100,
    kFrameLayoutRight = 0x200,
    kFrameLayoutUpper = 0x400,
    kFrameLayoutContainer = 0x800,
    kFrameLayoutFullWidth = 0x10000,
    kFrameLayoutFullHeight = 0x20000,
    kFrameLayoutNoHeight = 0x40000,
    kFrameLayoutNoWidth = 0x80000,
    kFrameLayoutRefSize = 0x100000,
    kFrameLayoutRefLimit = 0x200000,
    kFrameLayoutRefMinimum = 0x400000,
    kFrameLayoutMaximum = 0x800000,
    kFrameLayoutMinimum = 0x1000000,
    kFrameLayoutOffset = 0x2000000,
    kFrameLayoutSkipHidden = 0x4000000,
};

// Relation kinds of FrameGetRelative.
enum FrameRelationKind : uint32_t {
    kFrameRelFirstLayered = 0,
    kFrameRelFirstChild = 1,
    kFrameRelNextLayered = 2,
    kFrameRelLastChild = 3,
    kFrameRelPrevLayered = 4,
    kFrameRelNextChild = 5,
    kFrameRelPrevChild = 6,
    kFrameRelLastLayered = 7,
};

// Anchor flags of form controls.
enum : uint32_t {
    kFormAnchorBottom = 0x1,
    kFormAnchorLeft = 0x2,
    kFormAnchorRight = 0x4,
    kFormAnchorTop = 0x8,
    kFormAnchorScreen = 0x10,
};

// The wparam of message 1 (draw element): the procedure adds the element to the layer and,
// when out is given, hands the model back there as well.
struct FrameDrawElementRecord {
    uint32_t element;
    uint32_t state;
    struct FrameRect rect; // client coordinates
    uint32_t layer;
    HGrModel* out;
};

// The wparam of message 8 (draw content): rebuild the layers of the mask.
struct FrameDrawRecord {
    uint32_t layerMask;
    float clientWidth, clientHeight;
    struct FrameRect client; // {0, 0, width, height}
    struct FrameRect frame;  // the frame rectangle in client coordinates
    uint32_t nonclient[2];
};

// The wparam of message 49 (custom draw): the drawing step and the current viewport as
// fractions of the virtual screen.
struct FrameCustomDrawRecord {
    float step;
    float x1, y1, x2, y2;
};

// Flags of FrameFadeAlpha.
enum FrameFadeFlags : uint32_t {
    kFrameFadeDestroy = 0x1,  // destroy the frame when the fade ends
    kFrameFadeFocus = 0x2,    // give it the keyboard focus when the fade ends
    kFrameFadeStartNow = 0x4, // the opacity takes the start value at once
};

// --- Frame system ---------------------------------------------------------------------
// Starts the toolkit for a graphics device: holds the device (FrameDeviceHold), registers
// the handlers of the current event context, sizes the virtual screen from the window and
// creates the root frame. During playback with a "Capture" folder in the current folder every
// drawn frame is also written there as a numbered bitmap.
void FrameSystemStart(HGrDevice device);
// The interactive context's graphics device: the frame system takes a handle of its own,
// applies the device's pending settings (a refusal is fatal: "Failed to validate Gr device")
// and releases it when the event context ends (FrameDeviceRelease, the context's end callback).
void FrameDeviceHold(HGrDevice device);
void FrameDeviceRelease();
// The handle the frame system holds, or null.
HGrDevice FrameDeviceGet();
// Destroys every frame and releases the named textures and fonts; nothing when not started.
void FrameSystemStop();
// The screen size rule: the virtual screen of a window of width x height pixels.
void FrameScreenSetSize(uint32_t width, uint32_t height);
// The UI size step (at least -9) and the display language of the fonts; both re-place every
// frame. Language flags: bit 0 keeps the fonts, bit 1 is passed on in message 64.
void FrameUiSizeSet(int32_t step);
int32_t FrameUiSizeGet();
// The text scale of the UI size step (1.0 for the default size).
float FrameGetTextScale();
void FrameLanguageSet(uint32_t language, uint32_t flags);
// Rounds up to whole screen pixels (what every content add does to its rectangle).
float FrameSnapToPixel(float x);

// The core's own start and stop (FrameSystemStart and FrameSystemStop call them): the root
// frame (id 1 as the first frame), and the destruction of every frame.
FrameId FrStartup();
void FrShutdown();
// The time tick's share: dead ids become free for reuse.
void FrameIdReleaseDead();

// The virtual screen: its size in UI units and the UI units per screen pixel.
void FrameScreenStateSet(float width, float height, float pixelSize);
FrameSize FrameGetScreenSize();
float FramePixelSize();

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

uint32_t FrameGetStyle(FrameId frame);
uint32_t FrameStyleTest(FrameId frame, uint32_t mask);
// Shows or hides (enables or disables) the frame; when the state changes the frame gets
// message 50 (12) and its result is returned, else the current state (1 or 0).
intptr_t FrameShow(FrameId frame, uint32_t on);
intptr_t FrameEnable(FrameId frame, uint32_t on);
uint32_t FrameIsShown(FrameId frame);
uint32_t FrameIsEnabled(FrameId frame);
// No bit 0x2, 0x200 or 0x20000 on the frame or any ancestor.
uint32_t FrameIsVisible(FrameId frame);
// The frame and its ancestors up to the nearest popup or overlay are enabled.
uint32_t FrameIsEnabledInTree(FrameId frame);
// Text style number, copied from the parent at creation; setting it sends message 53.
uint32_t FrameGetTextStyle(FrameId frame);
void FrameSetTextStyle(FrameId frame, uint32_t style);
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
// The frame named by kind relative to the reference child (kinds 2, 4, 5, 6), or 0.
FrameId FrameGetRelative(FrameId frame, uint32_t kind, FrameId reference);
// The earliest created child with the child id (parent 0 = the root), or 0.
FrameId FrameGetChild(FrameId parent, uint32_t childId);
// 1 when other is frame or one of its descendants.
uint32_t FrameContains(FrameId frame, FrameId other);
// Moves the frame in its parent's child order: before = 1 before the reference (or last),
// before = 0 after it (or first).
void FrameSetOrder(FrameId frame, uint32_t before, FrameId reference);
// Activates the popup that holds the frame (deactivating the front window).
void FrameActivate(FrameId frame);
// The popup windows from back to front, and the overlays in registration order; each
// returns the count and fills at most max ids.
uint32_t FrameListWindows(FrameId* ids, uint32_t max);
uint32_t FrameListOverlays(FrameId* ids, uint32_t max);
// Children in creation order.
FrameId FrameGetFirstChild(FrameId frame);
FrameId FrameGetNextChild(FrameId child);
int32_t FrameGetLayer(FrameId frame);
void FrameSetLayer(FrameId frame, int32_t layer);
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

// --- Rectangles and placement ------------------------------------------------------------
// Placement flags 6 (left and bottom): x1 = x, y1 = y, size {w, h}.
void FrameSetRect(FrameId frame, FramePoint pos, FrameSize size);
void FrameSetRectEx(FrameId frame, FramePoint pos, FrameSize size, uint32_t flags);
void FrameSetPos(FrameId frame, FramePoint pos);
void FrameSetSize(FrameId frame, FrameSize size);
void FrameSetWidth(FrameId frame, float width);
void FrameSetHeight(FrameId frame, float height);
void FrameSetPlacement(FrameId frame, const FramePlacement* placement);
void FrameGetPlacement(FrameId frame, FramePlacement* out);
void FrameSetScrollOffset(FrameId frame, FramePoint offset);
// 0 keeps the form value.
void FrameSetDefaultSize(FrameId frame, const int16_t size[2]);
void FrameGetDefaultSize(uint32_t out[2], FrameId frame);
void FrameSetLayoutSizeHint(FrameId frame, const int16_t size[2]);
// The largest size dragging the frame's borders gives (0 in a component: no limit); the same
// pair as the layout size hint.
void FrameSetMaxSize(FrameId frame, const int16_t size[2]);
// Position relative to the parent's client lower-left corner, size, the parent's client size
// (the virtual screen for the root) and the placement flags; each out argument optional.
void FrameGetGeometry(FrameId frame, FramePoint* pos, FrameSize* size, FrameSize* parentSize,
                      uint32_t* placementFlags);
struct FrameRect FrameGetFrameRect(FrameId frame);
struct FrameRect FrameGetClientRect(FrameId frame);
struct FrameRect FrameGetClipRect(FrameId frame);
FrameMargins FrameGetMargins(FrameId frame);
// The size the frame wants within the available size (0 = unbounded).
FrameSize FrameCalcSize(FrameId frame, FrameSize available);
void FrameInvalidateSize(FrameId frame);
void FrameInvalidateLayout(FrameId frame);
// A point in one frame's client space (0 = the root) in another's.
FramePoint FrameMapPoint(FrameId from, FramePoint point, FrameId to);
FramePoint FrameMapFromUnit(FrameId frame, FramePoint unit);
// 0 (miss), 1 (hit) or what the frame's procedures answer for a screen point.
uint32_t FrameHitTest(FrameId frame, FramePoint screen);
// Runs the placement queue: every queued frame gets its rectangles (parents first).
void FrameLayoutPass();
// Every frame is re-placed by the next layout pass.
void FrameRectResetAll();
// The renderer's transforms for drawing the frame's content clipped to its own clip
// rectangle (or its parent's), with client-local coordinates.
void FrameProjectOwnClip(FrameId frame);
void FrameProjectParentClip(FrameId frame);
// Perspective for models drawn in the frame: kind 0 diagonal, 1 horizontal, 2 vertical.
void FrameSetPerspective(FrameId frame, uint32_t kind, float angle, float nearDistance);
// The clip rectangles rounded outward to whole pixels.
struct FrameRect FrameGetClipSnapped(FrameId frame);
struct FrameRect FrameGetParentClipSnapped(FrameId frame);

// --- Placement functions and layout items ----------------------------------------------------
void FramePlace(FrameId frame, uint32_t flags, struct FrameRect* rect, FramePlaceLimits* limits);
void FramePlaceStack(FrameId frame, uint32_t flags, struct FrameRect* rect, FrameSize* extent,
                     FramePlaceLimits* limits);
void FrameRectInset(uint32_t edges, struct FrameRect* rect, float amount);
void FrameRectInsetTrack(uint32_t edges, struct FrameRect* rect, float amount, FrameSize* total);
void FrameLayoutAdd(FrameId frame, uint32_t childId, uint32_t flags, uint32_t referenceChildId);

// --- Forms ----------------------------------------------------------------------------------
// Loads a form file (profile format) and adds its forms. Returns 1 when the file was read
// (odd values are read as 0, clamped or ignored, with one logged line for the file); 0, with a
// logged error and nothing added, when the file cannot be read.
uint32_t FrameFormLoad(const wchar_t* fileName);
// Assigns a form to the frame (0 = the root): each child the form names is placed by its
// entry. Returns the index after the form's last control entry, or 0 for an unknown form.
uint32_t FrameSetForm(FrameId frame, const wchar_t* formName);
// One control of a form defined in code: child id, x, y, width, height, anchors, default
// width, default height.
struct FrameFormControlDef {
    uint32_t childId;
    int32_t x, y;
    uint32_t width, height;
    uint32_t anchors;
    uint32_t defWidth, defHeight;
};
static_assert(sizeof(FrameFormControlDef) == 32, "a control record is eight words");
// Defines the form (nothing when a form of that name exists) and assigns it.
uint32_t FrameSetFormData(FrameId frame, const wchar_t* formName, const uint32_t defSize[2],
                          uint32_t count, const FrameFormControlDef* controls);

// --- Key bindings -------------------------------------------------------------------------------
// The binding table: one entry per key code (117), naming the action the key performs.
constexpr uint32_t kFrameKeyBindingCount = 117;
// Entry i is the key code that a press of physical key i is delivered as (i at start).
// Installs the table (count must be 117) and sends message 63 to the subscribed frames.
void FrameKeyBindingsSet(uint32_t count, const uint32_t* table);
// Copies the installed table (count must be 117).
void FrameKeyBindingsGet(uint32_t count, uint32_t* table);

// --- Content and drawing ----------------------------------------------------------------------
// Models are added to a content layer (0 to 9) only from the frame's handling of messages 1
// and 8 for the layers being rebuilt; the frame keeps them until the layer is rebuilt.
void FrameInvalidate(FrameId frame);
void FrameInvalidateLayers(FrameId frame, uint32_t mask);
// Adds references to the models (the caller keeps its own). Returns 1.
uint32_t FrameAddModels(FrameId frame, uint32_t count, const HGrModel* models, uint32_t layer);
// A quad of the material over the rectangle (snapped to pixels), texture coordinates from the
// top-left (u, v) to the bottom-right (u, v).
uint32_t FrameAddImage(FrameId frame, struct FrameRect rect, HGrMaterial material, FramePoint uvTopLeft,
                       FramePoint uvBottomRight, uint32_t layer, HGrModel* out);
// Texture arguments of the named-texture adds: texel origin and size, operation and flags.
struct FrameTextureArgs {
    uint32_t originX, originY;
    uint32_t width, height;
    uint32_t operation;
    uint32_t flags;
};
// A part of a named texture (width and height powers of two, width >= height).
uint32_t FrameAddTexture(FrameId frame, struct FrameRect rect, const wchar_t* name, const uint32_t size[2],
                         const FrameTextureArgs* args, uint32_t layer, HGrModel* out);
// A nine-part frame of a named texture; borders {left, bottom, right, top} in units.
uint32_t FrameAddNineSlice(FrameId frame, struct FrameRect rect, struct FrameRect borders, const wchar_t* name,
                           const uint32_t size[2], const FrameTextureArgs* args, uint32_t layer, HGrModel* out);
uint32_t FrameAddNineSliceThirds(FrameId frame, struct FrameRect rect, const wchar_t* name, const uint32_t size[2],
                                 const FrameTextureArgs* args, uint32_t layer, HGrModel* out);
// A one-unit outline of the rectangle in the colour, dashed by the 32-bit pattern.
uint32_t FrameAddOutline(FrameId frame, struct FrameRect rect, Color32 color, uint32_t pattern, uint32_t layer,
                         HGrModel* out);
// Releases every named texture.
void FrameClearTextureCache();
// Releases every model the toolkit keeps for frames (every frame's content layers, rebuilt at
// the next content pass) and the named textures.
void FrameModelsReleaseAll();

// Opacity 0 to 1 of the frame itself; it multiplies down the subtree (up to popups and overlays).
void FrameSetAlpha(FrameId frame, float alpha);
float FrameGetAlpha(FrameId frame);
void FrameFadeAlpha(FrameId frame, uint32_t flags, float from, float to, float seconds);

// The UI-shown counter: while it is negative only frames without state 0x4000 are drawn.
void FrameUiShow(uint32_t show);
uint32_t FrameUiIsShown();
// Sets (1) or clears (0) a frame's state 0x4000; every frame starts with it set. While the UI is
// hidden the render cache collects only the frames with it clear (the game view's world, the
// world map, the loading screen's picture). FrameSetHideWithUi is the same call.
void FrameSetNoCache(FrameId frame, uint32_t flag);
void FrameSetHideWithUi(FrameId frame, uint32_t on);

// --- Image lists --------------------------------------------------------------------------------
// Cells of one size on shared texture pages; see FrImgList.cpp. Handles of type
// "HFrameImageList"; every call asserts its handle and its cell index.
enum class HFrameImageList : uintptr_t { None = 0 };
HFrameImageList FrameImageListCreate(ImgFormat format, uint32_t operation, uint32_t flags, const uint32_t cell[2]);
HFrameImageList FrameImageListLoad(ImgFormat format, uint32_t operation, uint32_t flags, const uint32_t cell[2],
                                   const uint32_t page[2], const wchar_t* textureName, uint32_t cellCount);
void FrameImageListAddLayer(HFrameImageList list, ImgFormat format, uint32_t operation, uint32_t flags);
void FrameImageListSetMaterialFlags(HFrameImageList list, uint32_t flags, uint32_t sortOrder);
void FrameImageListGetCellSize(HFrameImageList list, float size[2]);
uint32_t FrameImageListAllocCell(HFrameImageList list);
void FrameImageListReleaseCell(HFrameImageList list, uint32_t cell);
// Flags: bit 0 goes to the blit, bit 1 selects the second layer.
void FrameImageListSetCell(HFrameImageList list, uint32_t cell, HGrTexture source, const uint32_t origin[2],
                           uint32_t option, uint32_t flags);
void FrameImageListSetCellPart(HFrameImageList list, uint32_t cell, const uint32_t offset[2], HGrTexture source,
                               const uint32_t rect[4], uint32_t option, uint32_t flags);
void FrameImageListCopyCell(HFrameImageList list, uint32_t cell, HFrameImageList source, uint32_t sourceCell,
                            uint32_t flags);
// A new reference to the material of the cell's page, with the cell's texture rectangle kept
// half a texel inside it.
HGrMaterial FrameImageListGetCellTexture(HFrameImageList list, uint32_t cell, float size[2], float origin[2]);
// A new texture holding only the cell.
HGrTexture FrameImageListGetCellImage(HFrameImageList list, uint32_t cell, float scale[2], float halfTexel[2]);
void FrameImageListClose(HFrameImageList list);
uint32_t FrameAddImageListCell(FrameId frame, struct FrameRect rect, HFrameImageList list, uint32_t cell, uint32_t layer,
                               HGrModel* out);

// --- Fonts ----------------------------------------------------------------------------------------
// One font record of a set (language), size level and style: extra text flags, {nominal size,
// line height in pixels}, and per face a name (null: none) and a code range {first, last}.
void FrameFontDefine(uint32_t set, uint32_t level, uint32_t style, uint32_t extraFlags, const uint32_t size[2],
                     uint32_t faceCount, const wchar_t* const* faceNames, const uint32_t (*ranges)[2]);

// --- Text -----------------------------------------------------------------------------------------
// The wparam of message 54: the decoded text of a slot, valid only during the message.
struct FrTextReadyRecord {
    uint32_t slot;
    const wchar_t* text;
};

// Layout flags of a text rectangle.
enum : uint32_t {
    kFrameTextCentre = 0x1,     // centred horizontally (left otherwise)
    kFrameTextRight = 0x2,      // aligned right
    kFrameTextMiddle = 0x4,     // centred vertically (top otherwise)
    kFrameTextBottom = 0x8,     // aligned to the bottom
    kFrameTextSingleLine = 0x10, // one line, no wrapping
};

// One laid-out line: its first character, the characters shown, the characters it took
// (the shown ones plus the blanks and line break taken with it) and its rectangle.
struct FrTextLineRecord {
    const wchar_t* start;
    uint32_t visible;
    uint32_t consumed;
    float x1, y1, x2, y2;
};

// What a layout reports (flags say which outputs are wanted).
enum : uint32_t {
    kFrameTextLayoutBounds = 0x1,
    kFrameTextLayoutConsumed = 0x2,
    kFrameTextLayoutLines = 0x4,
    kFrameTextLayoutContinue = 0x8, // continuation is given: the text goes on where another ended
};
struct FrTextLayoutRecord {
    uint32_t flags;
    struct FrameRect* bounds;
    uint32_t* consumed;
    Array<FrTextLineRecord>* lines;
    FramePoint* continuation;
};

// The text arguments of FrameAddText and FrameMeasureText.
struct FrameTextArgs {
    struct FrameRect rect;       // client coordinates
    uint32_t layoutFlags;
    int32_t style;        // -1: the frame's text style
    uint32_t effects;
    Color32 color;        // alpha 0: the style's colour
    uint32_t maxChars;    // 0xFFFFFFFF: up to the terminator
    FrTextLayoutRecord* record; // or null
};

// Text styles 0 to 14; a colour with alpha 0 is refused. The name must outlive the style.
void FrTextStyleDefine(uint32_t n, uint32_t fontStyle, uint32_t effects, const uint8_t color[4], const wchar_t* name);
// The number of the first style of that name (ignoring case), -1 when none.
int32_t FrTextStyleFind(const wchar_t* name);
float FrameGetFontHeight(FrameId frame);
float FrameStyleTextHeight(uint32_t style);
// Decodes the coded text and sends it to the frame in message 54 for the slot; a newer text
// for the same slot replaces a pending one.
void FrameSetText(FrameId frame, const wchar_t* codedText, uint32_t slot);
// Lays the text out and adds one model per line to the layer (out, when given, receives
// references of its own). Returns 1.
uint32_t FrameAddText(FrameId frame, const wchar_t* text, const FrameTextArgs* args, Array<HGrModel>* out,
                      uint32_t layer);
// The size of the laid-out text ({0, 0} without frame, text or lines); a layout record in the
// arguments receives the layout's outputs as with FrameAddText.
FrameSize FrameMeasureText(FrameId frame, const wchar_t* text, const FrameTextArgs* args);
// Lays the text out into models of the caller's (one reference each) without adding them to a
// content layer.
void FrameBuildText(FrameId frame, const wchar_t* text, const FrameTextArgs* args, Array<HGrModel>* out);

// The request that text-drawing controls receive: what to draw and where, in the frame's style
// colour. The text and the pointers belong to the sender and are valid during the message.
struct FrameTextDrawRecord {
    const wchar_t* text;
    uint32_t maxChars;           // 0xFFFFFFFF: up to the terminator
    struct FrameRect rect;              // client coordinates
    uint32_t layoutFlags;
    int32_t style;               // -1: the frame's text style
    uint32_t effects;
    FrTextLayoutRecord* record;  // or null
    Array<HGrModel>* models;     // receives references of its own, or null
    uint32_t extra = 0;          // the receiving control's own word (a button: its blink phase)
};
// Sends the code (70 or above) with a text-draw record made of the arguments (its address is
// the first argument); the answer of the frame's procedure.
intptr_t FrameSendTextRecord(FrameId frame, uint32_t code, const wchar_t* text, uint32_t maxChars,
                             const struct FrameRect& rect, uint32_t layoutFlags, int32_t style, uint32_t effects,
                             FrTextLayoutRecord* record, Array<HGrModel>* models, uint32_t extra = 0);
// Draws a text-draw record into content layer 6. Returns 1.
uint32_t FrameAddTextFromRecord(FrameId frame, const FrameTextDrawRecord* record);

#include "Engine/Frames/FrInputApi.h"
