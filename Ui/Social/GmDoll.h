// GmDoll: the character doll, the 3-D view of one character that many windows embed (the
// equipment pane, the command windows, the stylist and dye windows, character creation, the
// notices with a speaking character). GmDollProc is a frame's own procedure or is pushed on an
// existing frame; it shows a composite player it builds from an appearance word, or a composite
// handed in from outside, dressed with up to nine items, a tabard, two lights and an optional
// animated backdrop, seen by a camera that orbits the model and frames preset body parts.
//
// Control messages (codes 70-83; the records below):
//   70 const float* seconds            pause the model's animation for that long
//   71 u32 appearance word             new look (0: the default look, appearance field 3 = 1)
//   72 const GmDollTint*               backdrop tint target (frame style 0x1000 only)
//   73 u32 mask                        part mask; -1 leaves the model out of the picture
//   74 const uintptr_t* composite      show that outside composite (duplicated); null: own one
//   75 as 74                           as 74, and the model is not a character
//   76 const GmDollSlot*               one equipment slot
//   77 const GmDollInteraction*        drag, cursor and interactive preset
//   78 float opacity 0-1               passed by value: GmDollFloatArg(opacity)
//   79 const GuildTabard*, or null     tabard design (copied)
//   80 u32                             tabard source
//   81 const GmDollVisibility*         hide bits = set OR (bits AND NOT clear)
//   82 const GmDollShowPreset*         show a camera preset
//   83 const GmDollPart*               add a composite part (part ids from 3803 up ignored)
// Notifications to the parent: 6 on every mouse press (argument the toolkit's FrameMouseMsg*),
// 7 on entering (argument non-zero) and leaving (0) the doll.
//
// Frame styles: 0x1000 backdrop; 0x2000 second composite option; 0x4000 character scale (the
// model scaled to a height of 72, base distance 34); 0x8000 backdrop in its own pass; 0x10000
// composite kind 7 instead of 6; 0x20000 equipment changes ignored.
//
// The agent doll (GmAgentDollProc) wraps a doll bound to an agent: see GmAgentDoll.h.
//
// The doll reaches composites, models and the item service through GmDollHooks, which tests
// replace. Threads: the main thread only (frame procedures).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <cstring>

enum GmDollMsg : uint32_t {
    kGmDollMsgPause = 70,
    kGmDollMsgAppearance = 71,
    kGmDollMsgTint = 72,
    kGmDollMsgPartMask = 73,
    kGmDollMsgShowComposite = 74,
    kGmDollMsgShowModel = 75,
    kGmDollMsgSlot = 76,
    kGmDollMsgInteraction = 77,
    kGmDollMsgOpacity = 78,
    kGmDollMsgTabard = 79,
    kGmDollMsgTabardSource = 80,
    kGmDollMsgVisibility = 81,
    kGmDollMsgPreset = 82,
    kGmDollMsgPart = 83,
};

enum GmDollNotify : uint32_t {
    kGmDollNotifyPress = 6,
    kGmDollNotifyHover = 7,
};

enum GmDollStyle : uint32_t {
    kGmDollStyleBackdrop = 0x1000,
    kGmDollStyleOption = 0x2000,
    kGmDollStyleCharScale = 0x4000,
    kGmDollStyleBackdropPass = 0x8000,
    kGmDollStyleKind7 = 0x10000,
    kGmDollStyleFixedEquipment = 0x20000,
};

// Visibility bits: bit 0 hides the tabard, bits 1-3 hide slots 4, 7 and 8.
enum GmDollHide : uint32_t {
    kGmDollHideTabard = 0x1,
    kGmDollHideSlot4 = 0x2,
    kGmDollHideSlot7 = 0x4,
    kGmDollHideSlot8 = 0x8,
};

constexpr uint32_t kGmDollSlotCount = 9;
constexpr uint32_t kGmDollPresetCount = 14;
constexpr uint32_t kGmDollPresetNone = 14;
constexpr uint32_t kGmDollPartLimit = 3803; // part ids from here up are ignored
constexpr uint32_t kGmDollAllParts = 0xFFFFFFFFu;

struct GmDollTint {
    uint8_t channels[4]; // red, green, blue, alpha
    uint32_t snap;
};
static_assert(sizeof(GmDollTint) == 8, "tint record is two words");
struct GmDollSlot {
    uint32_t item, slot, dye;
};
static_assert(sizeof(GmDollSlot) == 12, "slot record is three words");
struct GmDollInteraction {
    uint32_t dragEnabled, cursorFlag, interactivePreset;
};
static_assert(sizeof(GmDollInteraction) == 12, "interaction record is three words");
struct GmDollVisibility {
    uint32_t clearMask, setMask;
};
static_assert(sizeof(GmDollVisibility) == 8, "visibility record is two words");
struct GmDollShowPreset {
    uint32_t preset, snap;
};
static_assert(sizeof(GmDollShowPreset) == 8, "preset record is two words");
struct GmDollPart {
    uint32_t partId, second, dye;
};
static_assert(sizeof(GmDollPart) == 12, "part record is three words");

// One camera preset: the link the camera looks at (z minus drop), its field of view (infinity:
// fit the model's height), the eye height offset and whether the yaw turns to face the link.
struct GmDollPreset {
    uint32_t linkKey;
    float drop;
    float fieldOfView;
    float height;
    uint32_t face;
};
extern const GmDollPreset kGmDollPresets[kGmDollPresetCount];

// Message 78's float travels as its bits in the first argument.
inline intptr_t GmDollFloatArg(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return intptr_t(bits);
}

// The composites, models and items the doll uses. Composite handles are uintptr_t (a player
// composite or an outside one).
struct GmDollHooks {
    // A player composite of kind 6 or 7 with the option (0 or 1); its drawable model out.
    uintptr_t (*PlayerCreate)(uint32_t kind, uint32_t option, uint32_t appearance, HModel* model);
    uint32_t (*PlayerSetAppearance)(uintptr_t composite, uint32_t appearance); // 0: refused
    void (*PlayerSetPart)(uintptr_t composite, uint32_t part, uint32_t second, uint32_t dye);
    void (*PlayerSetMasks)(uintptr_t composite, uint32_t mask); // parts in the mask hidden
    void (*PlayerSetTabard)(uintptr_t composite, const GuildTabard* design, uint32_t source);
    void (*PlayerSetTabardSource)(uintptr_t composite, uint32_t source);
    void (*PlayerClearTabard)(uintptr_t composite);
    uintptr_t (*CompositeDuplicate)(uintptr_t composite);
    HModel (*CompositeModel)(uintptr_t composite);
    void (*CompositeClose)(uintptr_t composite);
    // Dresses one slot (the UI core's character-model routine).
    void (*ApplySlot)(uintptr_t composite, HModel model, const uint32_t* ids, const uint32_t* dyes, uint32_t slot,
                      uint32_t flags);
    uint32_t (*ItemExists)(uint32_t item);
    uint32_t (*ModelHasGraphics)(HModel model);
    uint32_t (*ModelIsPosed)(HModel model);
    void (*ModelRender)(HModel model, Array<HGrModel>* models, float seconds, uint32_t renderFlags);
    void (*ModelLinks)(HModel model, uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions);
    void (*ModelBounds)(HModel model, uint32_t index, float* radius, float* top, float* bottom);
    float (*ModelCameraHeight)(HModel model);
    float (*ModelGetScale)(HModel model);
    void (*ModelSetScale)(HModel model, float scale);
    void (*ModelSetOpacity)(HModel model, uint32_t opacity);
    uint32_t (*ModelLightFlag)(); // the models' lighting is doubled: the doll's lights halve
    // Closes a model reference the composite calls handed out (the player's created model, an
    // outside composite's model); null: nothing to close.
    void (*ModelClose)(HModel model);
};
GmDollHooks GmDollDefaultHooks();
// Composites the doll's users hand it (74/75; the caller closes them; 0 when none can be made):
// the figure a look's two part lists make, and the agent view's look of an agent.
uintptr_t GmDollPartsComposite(uint32_t partList, uint32_t secondPartList);
uintptr_t GmDollAgentViewComposite(uint32_t agent);

intptr_t GmDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
