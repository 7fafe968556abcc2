// GmView: the in-game view frame (GmViewProc), the "Game" frame's child 6 while the player's
// character is in a map; at most one exists. It draws the world every frame from the game
// camera (Ui/Game/GmCam.h): the pre-render tick (60) steps the downloader, the text cache and
// the server connection, updates the camera and applies the projection; the update tick (61)
// steps walking, the agent views and the mission service; the render message (67) advances
// the model clock, updates the map and fills the two draw lists with the agents and the map;
// the post-processing draw (49) hands the lists to the post-processing chain. It creates the
// HUD children (their procedures come from the parts table, Ui/Game/GmViewParts.h), keeps the
// hide mask of its children and the agent label masks, and sets the cursor over agents.
//
// The view reaches the engine and the services through its link table (GmViewLinks), which
// the program binds to the modules and tests replace (Ui/Game/GmViewTest.h). The window table
// (Ui/Game/GmViewWindows.h) answers the reopening, the HUD placements and the window entry, and
// the view hands it its child notifications, the bindings message and the window-move and
// placement broadcasts. An entry no module answers stays empty and does nothing; the client's
// bindings test names each with its reason.
//
// Agents named by the services may be gone: an agent without a view yields nothing (no pick,
// no cursor). An implausible frustum (a bound beyond 1,000,000) is logged at level 2 and the
// frame still draws. A zero field of view and a child id beyond its range are programming
// errors (asserted, source "GmView").
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct PathPos;

// The view's flag word (GmViewState::flags).
enum GmViewFlags : uint32_t {
    kGmViewHoverFollows = 0x1,       // hover follows the pointer
    kGmViewHoverPinned = 0x2,        // hover pinned to an agent
    kGmViewSkillChat = 0x4,          // skill activity messages go to the chat (developer)
    kGmViewExamine = 0x8,            // examine mode
    kGmViewIntroShown = 0x10,        // the match intro has been shown once
    kGmViewStartedHidden = 0x20,     // the interface started hidden (creation bit 0)
    kGmViewLabelsDeferred = 0x40,    // labels deferred until the guild notifications
    kGmViewNoClickAttack = 0x80,     // click-to-attack disabled
    kGmViewPointerOver = 0x100,      // the pointer is over the view: the cursor step picks
    kGmViewPickLimited = 0x200,      // picking limited to filter mask 0x200
    kGmViewNoGroundMove = 0x400,     // clicking the ground does not move the character
    kGmViewAgentEnv = 0x800,         // the agent draw list goes to the map's agent environment
    kGmViewColourClear = 0x1000,     // the map asked for a colour clear
    kGmViewLabelsB = 0x4000,         // labels of agent class B shown
    kGmViewLabelsA = 0x8000,         // labels of agent class A shown
    kGmViewSignal = 0x10000,         // signal modifier held
    kGmViewConciseToggle = 0x20000,  // concise skill descriptions toggled (developer)
    kGmViewNoPostProc = 0x40000,     // no post-processing, score summary raised (creation bit 0)
    kGmViewWorldMapShown = 0x80000,  // the full-screen world map has faded in
};

// The reasons a child is hidden: bit numbers in the hide mask.
enum GmHideReason : uint32_t {
    kGmHideRule = 0,      // a window rule (trade button, party window)
    kGmHideInterface = 1, // interface hidden (children 10-133)
    kGmHideWorldMap = 2,  // full-screen world map (children 11-131)
    kGmHidePlacement = 3, // the stored placement says hidden
};

// View child ids.
enum : uint32_t {
    kGmViewChildCinematic = 1,
    kGmViewChildErrorText = 4,
    kGmViewChildPerf = 7,
    kGmViewChildBundle = 11,
    kGmViewChildChat = 12,
    kGmViewChildCompass = 13,
    kGmViewChildDamageMonitor = 14,
    kGmViewChildClock = 15,
    kGmViewChildWindowFirst = 18, // window table index + 18
    kGmViewChildWindowLast = 74,
    kGmViewChildEffects = 75,
    kGmViewChildDistrict = 76,
    kGmViewChildDnStat = 77,
    kGmViewChildLevelProgress = 79,
    kGmViewChildMissionProgress = 84,
    kGmViewChildMissionStatus = 85,
    kGmViewChildObserveAuto = 86,
    kGmViewChildLeaveObserver = 87, // the view's prompts: text dialogs (UiCtlTextDialogProc)
    kGmViewChildObservedParties = 88,
    kGmViewChildPartyWindow = 89,
    kGmViewChildDropConfirm = 91,
    kGmViewChildNpcDialogue1 = 92,
    kGmViewChildNpcDialogue2 = 93,
    kGmViewChildBlurb = 94,
    kGmViewChildHint = 95,
    kGmViewChildNotifyText = 96,
    kGmViewChildUnlockBlurb = 97,
    kGmViewChildSalvage = 98,
    kGmViewChildSalvageAlt = 99,
    kGmViewChildScoreSummary = 100,
    kGmViewChildSkillBar = 101,
    kGmViewChildSkillMonitor = 102,
    kGmViewChildSkillUpkeep = 103,
    kGmViewChildSkillWarmup = 104,
    kGmViewChildItemSplitMove = 107, // the split dialog of an item moved into a bag
    kGmViewChildStatEnergy = 108,
    kGmViewChildStatHealth = 109,
    kGmViewChildStartMenuBar = 110,
    kGmViewChildTarget = 111,
    kGmViewChildBtnTrade = 112,
    kGmViewChildWeaponBar = 113,
    kGmViewChildStartMenuFirst = 114, // detached start-menu entries 0-16
    kGmViewChildStartMenuLast = 130,
    kGmViewChildWorldMap = 133,
    kGmViewChildPartyMember = 134,
    kGmViewChildPromotion = 270,
};
// Children 0-133 have a byte in the hide mask.
constexpr uint32_t kGmViewHideCount = 134;

// The ranges of per-agent floating frames: base + offset, offset below kGmViewRangeSize.
enum : uint32_t {
    kGmViewRange1 = 0x1000000,
    kGmViewRange2 = 0x2000000,
    kGmViewRange3 = 0x3000000,
    kGmViewRange4 = 0x4000000, // + agent id
};
constexpr uint32_t kGmViewRangeSize = 0x1000000;

// Agent classes for labels and targeting (filter masks handed to the agent view).
constexpr uint32_t kGmClassA = 0x2000001;
constexpr uint32_t kGmClassAInstance1 = 0x2008;
constexpr uint32_t kGmClassB = 0x6A0;
constexpr uint32_t kGmClassBInstance1 = 0xA000693;
constexpr uint32_t kGmClassBInstance1Observing = 0x8000693;
constexpr uint32_t kGmClassC = 0x1000600;
// Agent view flags the label masks set.
constexpr uint32_t kGmAgentFlagLabel = 1024;
constexpr uint32_t kGmAgentFlagLabel2 = 4096;

// The archive files of the agent cursors.
constexpr uint32_t kGmCursorHostileFile = 9077;
constexpr uint32_t kGmCursorAgentFile = 9075;
// The sound of leaving the map.
constexpr uint32_t kGmViewLeaveSoundFile = 265626;

// The pending upgrade: kept from the item slots' upgrade drop (0x100001A0 {unused, state, target,
// upgrade}), the answer item filled in from the item service's answer (0x10000105), and handed
// as it is to the upgrade window, whose creation record has this layout.
struct GmItemUseTarget {
    uint32_t target;  // the item the upgrade component was dropped on
    uint32_t state;   // 0-3, from the component's kind
    uint32_t answer;  // the item the item service's answer names
    uint32_t upgrade; // the upgrade component
};

// The view's module state: one instance, reset each time a view is created.
struct GmViewState {
    uint32_t flags;                     // GmViewFlags
    uint8_t hideMask[kGmViewHideCount]; // a child is shown only while its byte is 0
    Color32 clearColour;                // from the map renderer, for the post-processing draw
    Array<HGrModel> sceneList;          // the frame's two draw lists (growth step 64)
    Array<HGrModel> extraList;
    // sceneList's entries from agentFirst on, agentModels of them, are the agent views' models,
    // references of the list's own.
    uint32_t agentFirst;
    uint32_t agentModels;
    Vector3 eye;
    Vector3 target;
    float fieldOfView;
    Vector2 clientSize;   // from the last layout; (0, 0) after destruction
    Vector2 pointer;      // the last mouse position in view coordinates
    uint32_t cursorKind;  // agent kind under the pointer when the cursor was last set
    uint32_t cursorTick;  // frame counter of the cursor step
    uint32_t labelMask;   // the filter last applied for name labels (agent flag 1024)
    uint32_t labelMask2;  // and for the second label class (agent flag 4096)
    AgentId placeAgent;   // agent of the open skill-capture, skill-place or NPC window
    uint32_t partyFrameCount;
    uint32_t lastTradeTime; // ms
    float idleClicks;
    int32_t mapCursor;
    GmItemUseTarget lastItemUse;
    uint32_t salvageKit[2]; // the pending salvage (0x100000FF): {item, kit}
};

// The link table: the engine, the services and the other parts of the view. An empty
// entry does nothing (answers 0).
struct GmViewLinks {
    // ---- Map ----
    uint32_t (*MapIsLoaded)();
    uint32_t (*MapGetId)(); // the current map (877: none)
    void (*MapUpdate)(const Vector3& eye, const Vector3& target, float seconds, Vector3* direction);
    void (*MapAgentPassBegin)();
    void (*MapAgentPassEnd)();
    // The map's agent-environment step with the agents' models (null list: none).
    void (*MapAgentEnvironment)(Array<HGrModel>* agents, float seconds);
    void (*MapRender)(Array<HGrModel>* scene, Array<HGrModel>* extra, float seconds, uint32_t* clear,
                      Color32* colour);
    // ---- Models, renderer, post-processing ----
    void (*ModelAdvanceTime)(float seconds);
    // The composites' step of a frame (the UI neighbours' entry): once a frame, with the models'
    // clock.
    void (*CompositeAdvanceTime)(float seconds);
    void (*ModelViewChanged)(const Vector3& eye, const Vector3& direction);
    void (*ModelPushAnimationLevel)();
    void (*ModelPopAnimationLevel)();
    void (*GrDeviceEndScene)();
    void (*PostProcRender)(Array<HGrModel>* scene, Array<HGrModel>* extra, uint32_t clear, Color32 colour);
    // 1 when the graphics device's active settings set is the full-screen one (set 0).
    uint32_t (*GrIsFullScreen)();
    // The projection: the camera-view stack (1) loaded with a look-at (up (0, 0, -1)) or the
    // identity, the frame's perspective, and a screen corner unprojected at depth 0 or 1.
    void (*TransViewLookAt)(const Vector3& eye, const Vector3& target);
    void (*TransViewIdentity)();
    void (*FrameSetPerspective)(FrameId view, uint32_t mode, float fov, float nearDistance);
    void (*TransUnproject)(float x, float y, float depth, Vector3* out);
    // ---- Agent views ----
    void (*AgentViewUpdate)(float seconds);
    // The agents' models appended; first and count delimit the views' own references among them
    // (the ghosts', footprints' and the like before and after them are lent).
    void (*AgentViewRender)(Array<HGrModel>* list, float seconds, uint32_t* first, uint32_t* count);
    void (*AgentViewSetCamera)(const Vector3& eye, const Vector3& target);
    // The frame's second check word (camera and every agent view), set after the camera moved.
    uint32_t (*AgentViewCheckWord)();
    AgentId (*AgentViewPickAt)(uint32_t mask, float x, float y); // x, y from -1 to 1
    uint32_t (*AgentViewIsValid)(AgentId id);
    uint32_t (*AgentViewGetType)(AgentId id);
    uint32_t (*AgentViewGetAllegiance)(AgentId id);
    void (*AgentViewSetHovered)(AgentId id);
    int32_t (*AgentViewHideAll)();
    int32_t (*AgentViewShowAll)();
    // The ids of every agent view, whether a view accepts a filter, and its label flags.
    void (*AgentViewListIds)(Array<AgentId>* out);
    uint32_t (*AgentViewMatchesFilter)(AgentId id, uint32_t mask);
    void (*AgentViewSetFlag)(AgentId id, uint32_t flag, uint32_t on);
    void (*AgentViewSetSelectionOptions)(uint32_t facing, uint32_t nearest);
    uint32_t (*AgentViewInCinematic)();
    // ---- Cursor and mouse ----
    void (*CursorSet)(FrameId view, uint32_t fileId);
    void (*CursorClear)(FrameId view);
    uint32_t (*MouseButtonsDown)(); // bits 0-2
    // ---- Services ----
    void (*DnPump)();
    void (*TextCacheTick)(uint32_t ms);
    void (*ServerPump)(); // the text scratch buffers recycled, the server connection pumped
    void (*MissionCliTick)(float seconds); // the mission's progress bars advance
    AgentId (*CharCliGetControlledAgent)();
    AgentId (*CharCliGetPlayerAgent)();
    uint32_t (*MissionCliGetPlayerNumber)();
    uint32_t (*MissionCliGetInstanceType)();
    uint32_t (*MissionCliIsObserving)();
    uint32_t (*MissionCliGetMapFlags)();
    uint32_t (*MissionCliMapKindIs5)();
    int32_t (*MissionCliGetDistrictNumber)();
    int32_t (*GcGetTerritory)();
    uint32_t (*MissionCliGetDistrictLanguage)();
    void (*CharCliSetCameraOption)(uint32_t on);
    uint32_t (*PrGetFlag)(uint32_t flag);
    uint32_t (*ParamGetSwitch)(uint32_t index); // 21 "oldfov", 22 "perf"
    uint32_t (*TimeGetMs)();
    uint32_t (*Random)();
    uintptr_t (*SndPlay)(const wchar_t* name, uint32_t flags);
    // The post-processing weight toward 1 or 0 over the seconds, and the tint (colour, amount,
    // saturation) it fades in (the own character's death).
    void (*PostProcFadeIn)(float seconds);
    void (*PostProcFadeOut)(float seconds);
    void (*PostProcSetTint)(Color32 colour, float amount, float saturation);
    void (*UiIconRelease)(); // the icon caches emptied
    // ---- Walking (Ui/Game/GmWalk.h) ----
    void (*WalkUpdate)(float seconds);
    void (*WalkSetPlayer)(uint32_t player);
    void (*WalkReset)();
    // Walking's state and its mode flags and player number cleared (the view's creation and end).
    void (*WalkShutdown)();
    void (*WalkSetDoubleTap)(uint32_t on);
    void (*WalkSetAnalog)(float x, float y);
    void (*WalkRegisterKeys)(FrameId view);
    void (*WalkCommandDown)(uint32_t command, uint32_t* handled);
    void (*WalkCommandUp)(uint32_t command, uint32_t* handled);
    // ---- Other parts of the view ----
    void (*ChatMapEntered)(uint32_t entered); // 1 entered, 0 left
    void (*CreatePlayerTags)(FrameId view);
    void (*CreateLabels)(FrameId view);
    void (*WindowsReopen)(FrameId view);
    void (*PlacementsRestore)(FrameId view);
    void (*HotKeysRegister)(FrameId view);
    void (*NotificationsSubscribe)(FrameId view);
    void (*MatchShow)(FrameId view);
    void (*GuildAnnounceCounts)();
    void (*HeroEntryHints)(FrameId view); // the character hints of every active hero
    void (*HelpGuideMapEntered)(uint32_t map, uint32_t instanceType);
    void (*AgentTagsStart)(); // at creation, before any tag exists
    void (*AgentTagsStep)(float seconds);
    void (*PersonListStep)(float seconds);
    void (*AgentTagsStop)();
    void (*PartyTagsReset)();
    void (*SkillListRefreshAttributes)();
    void (*OpenWindow)(FrameId view, uint32_t windowIndex);
    uint32_t (*ItemCliGetBagItemCount)(uint32_t bag); // the auxiliary inventory opens when bag 6 holds items
};
const GmViewLinks& GmViewL();

intptr_t GmViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The view frame (0 when none) and its state.
FrameId GmViewGet();
GmViewState& GmViewStateGet();

// base + offset for a per-agent floating frame or a detached start-menu entry (base 114);
// asserted not to wrap nor reach base + kGmViewRangeSize.
uint32_t GmViewChildId(uint32_t base, uint32_t offset);

// Sets or clears a hide reason on the children first..last (inside 0-133) and shows or hides
// each existing child whose byte became or stopped being 0.
void GmViewSetHidden(uint32_t first, uint32_t last, GmHideReason reason, uint32_t hidden);
// 1 while any reason hides the child (ids outside 0-133: never).
uint32_t GmViewIsHidden(uint32_t childId);

// Whether the arrival labels wait for the guild service (notifications 0x100000C8 and 0x100000C9)
// on a map: a map of type 4 or one with a holding number, whose holder they name.
struct ConstMissionRow;
uint32_t GmViewLabelsDeferredOn(const ConstMissionRow* def);

// The label masks from the flags and the map; applying walks the agent views only for a mask
// that changed.
uint32_t GmViewLabelMask();
uint32_t GmViewLabelMask2();
void GmViewApplyLabelMasks();

// Tells the district selector (child 76) the current map, territory and district language with
// a district number; nothing without a selector.
void GmViewSendDistrict(FrameId view, int32_t district);

// The projection from the stored eye, target and field of view (the frustum check included).
void GmViewApplyProjection(FrameId view);
