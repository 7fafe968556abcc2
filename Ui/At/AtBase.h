// AtBase: what every agent tag shares (see AtApi.h): the tag object at the front of every tag,
// the projection of the agent's anchor onto the view, the tag rectangle with its horizontal
// clamp, the solid background, hit test, click and hover (AtBaseProc), and the reads of the
// outside world the tags make (AtHooks), which tests replace.
//
// Floating texts and model tags build on the same base: they derive from CAtBase, add their
// virtual operations after the destructor and fill the module's start and stop steps
// (AtSetModuleSteps).
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The tag flags (low byte of CAtBase::flags).
enum AtTagFlags : uint32_t {
    kAtFlagBackground = 0x01,  // the solid background on content layer 0
    kAtFlagDark = 0x02,        // the darker background (alpha 128 instead of 64)
    kAtFlagHidden = 0x04,      // the anchor is off screen or the agent's view is gone
    kAtFlagShort = 0x08,       // speech bubble: the short form
    kAtFlagInteractive = 0x10, // hit test, click and hover are answered
    kAtFlagAboveHead = 0x20,   // anchor 12 inches above the agent's head
    kAtFlagAboveBody = 0x40,   // anchor 12 inches above three quarters of the agent's height
    kAtFlagClass = 0x80,       // the class's own: a bubble's explicit time, a name tag's status mark
};

// Notifications the tags broadcast.
constexpr uint32_t kAtMsgSelectAgent = 0x100000B0; // {kind 2 or 3, agent}
constexpr uint32_t kAtMsgHoverAgent = 0x10000184;  // agent or 0, as the argument itself

// Child-id ranges of the tags under the in-game view: base + agent id, agent below the size.
constexpr uint32_t kAtRangeFloat = 0x1000000;
constexpr uint32_t kAtRangeBubble = 0x2000000;
constexpr uint32_t kAtRangeName = 0x3000000;
constexpr uint32_t kAtRangeParty = 0x4000000;
constexpr uint32_t kAtRangeSize = 0x1000000;

// The reads of the outside world. Defaults: the in-game view's client size and text time, the
// map camera's eye, the agent views, the mission, character and party services.
struct AtHooks {
    void (*ViewSize)(uint32_t* width, uint32_t* height);
    void (*CameraEye)(Vector3* eye);
    float (*TextSeconds)(const wchar_t* text);
    uint32_t (*AgentValid)(AgentId agent);
    void (*AgentPosition)(AgentId agent, Vector3* out); // inches, z grows downward
    float (*AgentHeight)(AgentId agent);
    uint32_t (*AgentStatusFlags)(AgentId agent); // bit 31: the status mark
    uint32_t (*PrefFlag)(uint32_t flag);         // 60: name tags keep full opacity
    uint32_t (*ChatFilterLevel)();
    // The party-tag rule's map and player reads.
    uint32_t (*MapWorldIndex)();
    uint32_t (*InstanceType)();
    uint32_t (*MapType)();
    uint32_t (*MapFlags)();
    uint32_t (*LocalPlayer)();
    AgentId (*PlayerAgent)(uint32_t player);
    // The player's party record: 1 with the player number it names and the party size, 0 when
    // the player has none.
    uint32_t (*PlayerParty)(uint32_t player, uint32_t* recordPlayer, uint32_t* partySize);
    // The floating tags' reads: an agent's allegiance (3 hostile) and numeric preferences (7:
    // the size of the model tags, 0-100).
    uint32_t (*AgentAllegiance)(AgentId agent);
    uint32_t (*PrefNumber)(uint32_t n);
    // The camera the anchors are projected through: 1 with its eye and target, 0 for none. Left
    // null (the default), the camera-view stack as it stands is used; the in-game view sets it
    // while it runs, so that a tag made or stepped outside its camera step still sees the camera.
    uint32_t (*CameraView)(Vector3* eye, Vector3* target);
};
AtHooks AtDefaultHooks();
void AtSetHooks(const AtHooks* hooks); // null: the defaults
const AtHooks& AtH();

// The player-name label a lone player's party tag shows (creation argument none; control
// messages 74 player number, 71 a Color32*, 73 effect flags). Until the owner sets it the tag
// shows no label (logged once).
void AtSetPartyLabelProc(FrameProc proc);
FrameProc AtPartyLabelProc();

// The start and stop steps of the tags built on this base (the float list, the animation
// curves, the digit atlas); an empty entry does nothing.
struct AtModuleSteps {
    void (*FloatListInit)();
    void (*DigitsInit)();
    void (*CurvesInit)();
    void (*DigitsShutdown)();
};
void AtSetModuleSteps(const AtModuleSteps* steps); // null: none
// The floating tags' steps (the module's own, set from the start).
AtModuleSteps AtFloatModuleSteps();

// The base of every tag object.
class CAtBase {
public:
    explicit CAtBase(FrameId frame);
    CAtBase(const CAtBase&) = delete;
    CAtBase& operator=(const CAtBase&) = delete;

    // Recomputes rect and pos (or hides the tag): 1 when placed, 0 when hidden.
    virtual uint32_t Place();
    virtual ~CAtBase();

    // The anchor projected into the parent (flags 0x20/0x40 lift it); 0 and hidden when the
    // agent has no view or the point is off screen.
    uint32_t ComputeAnchor();
    void HideTag();
    void ShowTag();
    // Moves the frame to pos (and gives it the size Place measured, when there is one).
    void ApplyPos();
    // The rectangle of a w x h tag centred on anchor + offset, clamped into [1, W - 1] in x.
    void SetRect(float w, float h);

    AgentId agent = 0;
    Vector2 pos{0.0f, 0.0f};
    float xMin = 0.0f, yMin = 0.0f, xMax = 0.0f, yMax = 0.0f;
    Vector2 anchor{0.0f, 0.0f};
    uint32_t flags = 0;
    FrameId frame = 0;
    Vector2 offset{0.0f, 0.0f};
    Vector2 extent{0.0f, 0.0f}; // the frame's size from the last Place: its whole measure + 3
    float scale = 1.0f;    // model tags: their model scale
    uint32_t word = 2;     // floating tags: the second word of their creation record
    int32_t value = 0;     // health numbers: their value
};

// The tag object of a tag frame (null before message 9 and after 11).
CAtBase* AtTagOf(const FrameMsg* msg);
// Stores a tag object for the frame (message 9) and takes it back (message 11).
void AtTagAttach(const FrameMsg* msg, CAtBase* tag);
CAtBase* AtTagDetach(const FrameMsg* msg);
// The creation argument of message 9 (a pointer to the word holding it).
intptr_t AtCreationArgument(intptr_t wparam);

// The background materials (None outside AtInitialize .. AtShutdown).
HGrMaterial AtBackgroundMaterial(uint32_t dark);
// The solid background over the draw record's client area (flag 0x01, layer bit 0).
void AtDrawBackground(const CAtBase* tag, const FrameDrawRecord* rec);

// Messages every tag shares: 8 background, 20 hit test, 34 click, 35 hover; others ignored.
intptr_t AtBaseProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// An agent id that fits the child-id ranges; logged at level 2 otherwise.
uint32_t AtAgentFits(AgentId agent, const char* what);
