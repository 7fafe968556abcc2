// GmAgentDoll: the agent doll (GmAgentDollProc), a character doll (GmDoll.h) bound to an agent.
// It keeps the doll's look, equipment, tabard and hide bits in step with the character and item
// services, shows a tooltip with the agent's name, draws two highlight frames, and takes
// dropped items (equip by use) and storage gold.
//
// Messages (the doll's own 70-83 are not for the agent doll and are asserted):
//   84 u32 agent (0 = none)                  show that agent; the same agent again changes nothing
//   85 const GmDollTint*                     backdrop tint (style 0x1000); without an agent the
//                                            doll shows the default look with every part hidden
//   86 u32 on/off                            highlight A
//   87 u32 on/off                            highlight B
//   88 const GmDollInteraction*              passed to the doll
//   89 const GuildTabard*, or null           own tabard design (copied)
//   90 const GmAgentDollPreset*              camera preset; flag with preset 3 hides the lower parts
// Notifications: the doll's 6 and 7 raised again as 8 and 9 with the same argument.
// Children: 0 the panel background (style 0x2000), 1 the doll, 2 the highlight frame (made on
// first use). Styles: 0x1000 the doll gets a backdrop; 0x2000 the panel background; 0x4000 the
// name tooltip.
//
// Broadcast: 0x1000019C {item, agent} when an accepted item is dropped (the in-game view equips
// it). The reads of the services go through GmAgentDollHooks, which tests replace; where a
// service does not offer a read yet its default answers "none".
// Threads: the main thread only (frame procedures).
#pragma once

#include "Const/ConstGameTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Social/GmDoll.h"

#include <cstdint>

enum GmAgentDollMsg : uint32_t {
    kGmAgentDollMsgAgent = 84,
    kGmAgentDollMsgTint = 85,
    kGmAgentDollMsgHighlightA = 86,
    kGmAgentDollMsgHighlightB = 87,
    kGmAgentDollMsgInteraction = 88,
    kGmAgentDollMsgTabard = 89,
    kGmAgentDollMsgPreset = 90,
};

enum GmAgentDollNotify : uint32_t {
    kGmAgentDollNotifyPress = 8,
    kGmAgentDollNotifyHover = 9,
};

enum : uint32_t {
    kGmAgentDollChildPanel = 0,
    kGmAgentDollChildDoll = 1,
    kGmAgentDollChildHighlight = 2,
};

constexpr uint32_t kGmAgentDollStyleBackdrop = 0x1000;
constexpr uint32_t kGmAgentDollStylePanel = 0x2000;
constexpr uint32_t kGmAgentDollStyleTooltip = 0x4000;

constexpr uint32_t kGmAgentDollEquipItem = 0x1000019C; // {item, agent}
constexpr uint32_t kGmAgentDollHeroOutsideModel = 16;  // the hero whose composite is no character
constexpr uint32_t kGmAgentDollLowerParts = 0xFFFFFF70u;

// Drag kinds the agent doll answers and its answers.
constexpr uint32_t kGmAgentDollDragGold = 4;
constexpr uint32_t kGmAgentDollDragItem = 5;
constexpr int32_t kGmAgentDollAcceptGold = 5;
constexpr int32_t kGmAgentDollAcceptItem = 6;

struct GmAgentDollPreset {
    uint32_t preset, flag;
};
static_assert(sizeof(GmAgentDollPreset) == 8, "preset record is two words");

struct GmAgentDollHooks {
    uint32_t (*ControlledAgent)();
    // The first word of the current player composite's equipment record.
    uint32_t (*OwnLook)();
    // Another player's look entry: the appearance word, then five parts and five dyes; null when
    // the agent has none.
    const uint32_t* (*LookEntry)(uint32_t agent);
    uint32_t (*HeroOf)(uint32_t agent); // the roster id of a hero agent, else 0
    uint32_t (*IsPet)(uint32_t agent);
    // Composites made for the doll (the caller closes them); 0 when none can be made.
    uintptr_t (*HeroComposite)(uint32_t hero);
    uintptr_t (*PetComposite)(uint32_t agent);
    uintptr_t (*AgentComposite)(uint32_t agent);
    void (*CompositeClose)(uintptr_t composite);
    const GuildTabard* (*OwnGuildTabard)();
    uint32_t (*VisibilityFlags)();
    uint32_t (*InstanceType)();
    uint32_t (*MapFlags)();
    uint32_t (*InventoryOf)(uint32_t agent);
    uint32_t (*EquippedItem)(uint32_t agent, uint32_t slot, uint32_t* state);
    uint32_t (*IsEquippable)(uint32_t item);
    uint32_t (*EquipSlotMask)(uint32_t item);
    const wchar_t* (*AgentName)(uint32_t agent);
    uint32_t (*MaxWithdraw)();
};
GmAgentDollHooks GmAgentDollDefaultHooks();

// The hide bits the doll gets for an agent (the controlled agent's by its preferences and the
// map; 0 for others).
uint32_t GmAgentDollHideBits(uint32_t agent, uint32_t hasOwnDesign);

intptr_t GmAgentDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
