// GmViewInput: the in-game view's input (prefix GmViewInput): the hot keys it registers, key
// commands (toolkit messages 30 and 32), mouse buttons, pointer moves, drags, the wheel and
// drops onto the world, turned into camera moves (Ui/Game/GmCam.h), walking (Ui/Game/GmWalk.h),
// core actions on agents (Ui/Game/GmCoreAction.h), targeting through the agent view, window
// toggles of the window table and requests to the character, item and chat services. With the
// mission service's session flag 3 the developer keys (raw key codes) act as well.
//
// The view (Ui/Game/GmView.cpp) hands its messages here. The module reaches the services, the
// engine and the window table through its link table (GmViewInputLinks), which the program
// binds and tests replace (Ui/Game/GmViewTest.h); an empty entry does nothing and answers 0.
// Skill slots of the controlled agent (commands 164-171) go through a hook the skill bar sets
// (GmViewSetSkillSlotHook); until one is set the command is logged and does nothing.
//
// Agents named by keys, clicks and drops may be gone: an invalid agent does nothing. Dragged
// records are checked for a payload. Click flags with bit 2, or with bit 0 without bit 1, are
// programming errors (asserted, source "GmViewInput").
// Threads: the main thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"

#include <cstdint>

// Key commands the view handles itself (the rest are in GmViewInput.cpp's tables).
enum : uint32_t {
    kGmCmdAction = 128,
    kGmCmdCloseAll = 133,
    kGmCmdChat = 136,
    kGmCmdLabelsB = 137,
    kGmCmdWorldMap = 140,
    kGmCmdLookBehind = 144,
    kGmCmdLabelsA = 148,
    kGmCmdCameraOnly = 176,
    kGmCmdForceAttack = 204,
    kGmCmdSignal = 208,
    kGmCmdBothLabels = 304,
    kGmCmdClearOrClose = 302,
};

// The drag kinds the world accepts (FrameDragMsg::kind) and the acceptance codes.
enum : uint32_t {
    kGmDragCompass = 0,
    kGmDragGold = 3,
    kGmDragItem = 5,
    kGmDragContainer = 6,
    kGmDragGadgetItem = 15,
};

// Hint text of the idle ground clicks on a mission map, and the clicks that show it.
constexpr uint32_t kGmIdleClickHint = 2243;
constexpr float kGmIdleClickLimit = 5.0f;

// The post-processing presets: -1 (off) and 0-8.
constexpr int32_t kGmPostProcPresetCount = 9;
struct GmPostProcPreset {
    float motionBlur, motionZoom;
    float glow1, glow2, glow3;
    float tintAmount;
    uint8_t r, g, b;
};
const GmPostProcPreset& GmPostProcPresetGet(int32_t preset); // preset 0-8 (asserted)

// Registers the view's hot keys: the player's commands unless observing, the ones always
// registered, the developer keys with session flag 3, and the free camera's keys while it runs.
// Removes every hot key of the view first.
void GmViewRegisterKeys(FrameId view);

// A new view: no pointer position yet.
void GmViewInputReset();

// Messages of the view, handed over by GmViewProc.
void GmViewInputKeyDown(FrameId view, const FrameKeyMsg* key);
void GmViewInputKeyUp(FrameId view, const FrameKeyMsg* key);
void GmViewInputMouseDown(FrameId view, const FrameMouseMsg* m);
void GmViewInputMouseUp(FrameId view, const FrameMouseMsg* m);
void GmViewInputMouseMove(FrameId view, const FrameMouseMsg* m);
void GmViewInputDrag(FrameId view, const FrameMouseMsg* m);
void GmViewInputWheel(FrameId view, const FrameMouseMsg* m);
// Message 40: writes the acceptance code into the drag record's result word.
void GmViewInputDragOver(FrameId view, const FrameDragMsg* d);
void GmViewInputDrop(FrameId view, const FrameDragMsg* d);

// The action on an agent chosen by a key, a click or a list. clickFlags: bit 0 the click's
// modifier, bit 1 a mouse click (bit 1 without bit 0: a signal click), bit 2 never.
void GmViewAgentAction(AgentId agent, uint32_t forceAttack, uint32_t clickFlags);

// Post-processing: the developer cycle (-1 .. 8, then off again) and a preset applied at an
// intensity (0: faded out); a preset outside 0-8 is clamped to the presets that exist.
void GmViewPostProcCycle();
void GmViewPostProcApply(int32_t preset, float intensity);

// The skill-slot hook of commands 164-171 (null: none, logged).
void GmViewSetSkillSlotHook(void (*useSlot)(AgentId agent, uint32_t slot));

// The links: services, engine and the window table.
struct GmViewInputLinks {
    // ---- Mission, cinematics ----
    uint32_t (*SessionFlag3)();
    uint32_t (*CinematicRuns)();
    uint32_t (*MapCountsIdleClicks)(uint32_t map); // definition without flag 0x40000, area 7 or 11
    uint32_t (*MissionAllowsCameraPick)();
    uint32_t (*PlayerFlag11)();
    // ---- Start menu (entries 0-16; 17 = none) ----
    uint32_t (*StartMenuFindEntryByAction)(uint32_t command, uint32_t* n);
    uint32_t (*StartMenuEntryAvailable)(uint32_t entry);
    // ---- Window table ----
    FrameId (*WindowOpen)(FrameId view, uint32_t index, uint32_t show, intptr_t argument);
    void (*CloseAllWindows)(FrameId view);
    void (*WorldMapToggle)(FrameId view);
    void (*PartyWindowToggle)(FrameId view);
    void (*LeaveObserverPrompt)(FrameId view);
    void (*ShowHint)(uint32_t text);
    // ---- Agent view: selection ----
    AgentId (*GetSelected)();
    AgentId (*GetHovered)();
    AgentId (*GetSelectedOrHovered)();
    AgentId (*GetLastSelected)();
    void (*SetSelected)(AgentId id);
    AgentId (*TargetNearest)(uint32_t mask);
    AgentId (*TargetNext)(uint32_t mask);
    AgentId (*TargetPrevious)(uint32_t mask);
    AgentId (*TargetRule3)(uint32_t mask);
    AgentId (*TargetRule4)(uint32_t mask);
    uint32_t (*AgentMatches)(AgentId id, uint32_t mask);
    uint32_t (*AgentViewFlags)(AgentId id);
    // ---- Characters ----
    uint32_t (*ControlledAlive)();
    uint32_t (*CharacterKnownDead)(AgentId id);        // known and dead
    uint32_t (*PlayerName)(AgentId id, wchar_t* out, uint32_t size); // 1: a known player with a name
    void (*StopMoving)();
    void (*CancelAction)();
    void (*DropBundle)();
    void (*SendAgentSignal)(uint32_t kind, AgentId agent);
    uint32_t (*CoreActionDefault)(AgentId agent);
    void (*CoreActionPerform)(uint32_t action, AgentId agent);
    uint32_t (*SignalKeyHeld)();
    // ---- Heroes, pets, party ----
    AgentId (*HeroAgent)(uint32_t hero);               // 0: none
    AgentId (*PetOf)(uint32_t owner);                  // 0 the player, 1-7 heroes 0-6
    uint32_t (*SkillBarSlot)(AgentId agent, uint32_t slot); // the skill, 0 = empty
    void (*SlotSignal)(uint32_t hero, uint32_t slot);
    uint32_t (*SlotNeedsTarget)(AgentId agent, uint32_t slot);
    void (*UseSkill)(AgentId agent, uint32_t slot, AgentId target);
    // Party entries in cycle order: players, agents, henchmen, heroes (kind 0 player, 1 agent).
    uint32_t (*PartyCount)();
    void (*PartyEntry)(uint32_t index, uint32_t* kind, uint32_t* id, AgentId* agent);
    AgentId (*PartyFirstAgent)();
    // ---- Items ----
    uint32_t (*ItemQuantity)(uint32_t item);
    uint32_t (*ItemInfoFlags)(uint32_t item);
    uint32_t (*ItemIsEmptyContainer)(uint32_t item);
    void (*DropGold)(uint32_t amount);
    void (*UseItemOn)(uint32_t item, AgentId agent);
    // ---- Chat ----
    void (*ChatCommand)(const wchar_t* text);
    const wchar_t* (*LastWhisperName)();
    // ---- Post-processing ----
    uint32_t (*PostProcAvailable)();
    void (*PostProcMotionBlur)(float amount, float zoom);
    void (*PostProcTint)(uint8_t r, uint8_t g, uint8_t b, float amount, float saturation);
    void (*PostProcGlow)(float g1, float g2, float g3);
    void (*PostProcFadeIn)(float seconds);
    void (*PostProcFadeOut)(float seconds);
    // ---- Developer switches ----
    void (*DevSwitch)(uint32_t key); // map, model, renderer and agent-world debug steps
    uint32_t (*MapPointCount)();     // map points of kind 1
    void (*PropPick)(float x, float y);
    void (*WriteAgentLog)();
    void (*SetPrefFlag)(uint32_t flag, uint32_t on);
    // ---- Walking beyond the view's links ----
    void (*WalkBeginAuto)();
    void (*WalkClickGround)(float x, float y);
    void (*WalkPointerMoved)(float x, float y);
    void (*WalkButtons)(uint32_t buttons, uint32_t pressed);
    void (*WalkWorldPress)();
    void (*WalkWorldRelease)();
    void (*WalkDevWarpToCursor)(float x, float y);
    void (*WalkDevWarpToMapPoint)(uint32_t index);
    // ---- Toolkit ----
    uint32_t (*LockCursor)(uint32_t button);
};
const GmViewInputLinks& GmViewInputL();
