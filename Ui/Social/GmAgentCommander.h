// GmAgentCommander: the agent commander window (CAgentCommanderFrame, procedure
// GmAgentCommanderProc), the control panel of one hero of the player's party: the hero's number,
// profession and name in the title, an agent doll, health bars and effects, three behaviour
// buttons (CAgentBehaviourButtonFrame, GmAgentBehaviourButtonProc) and a target button
// (CAgentTargetButtonFrame, GmAgentTargetButtonProc: attack the selected foe, cancel the attack,
// or drop a carried bundle). The in-game view opens it in the agent commander rows and hands it
// the hero's agent with control message 70.
//
// Children: 0-2 behaviour buttons, 3 the doll, 4 and 9 the effect bars, 5 the skill bar (the
// player may rearrange it in instance type 0), 6 and 7 the status bars, 8 the target button.
// Message 70 with a new agent re-announces the window (0x10000182, the agent by value),
// the same agent again changes nothing; closing announces 0x10000180 (the agent by value);
// 0x10000181 {agent, the out word's address} is answered with 1. The target button works only in instance type 1 for a hero; in
// instance type 0 it is disabled with tooltip 56288.
//
// A hero record missing for the agent leaves the buttons idle (nothing sent, logged at level 2);
// a behaviour from the server above 2 draws no button active. Requests that were not sent leave
// the buttons as they were.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmAgentCommanderChildDoll = 3,
    kGmAgentCommanderChildEffects = 4,
    kGmAgentCommanderChildSkills = 5,
    kGmAgentCommanderChildEnergy = 6,
    kGmAgentCommanderChildHealth = 7,
    kGmAgentCommanderChildTarget = 8,
    kGmAgentCommanderChildUpkeep = 9,
    kGmAgentCommanderMsgAgent = 70,
    kGmAgentCommanderClosed = 0x10000180, // the agent, by value
    kGmAgentCommanderQuery = 0x10000181,  // {agent, the out word's address}
    kGmAgentCommanderOpened = 0x10000182, // the agent, by value
};

// What the window reads and sends (tests replace them; null: the services).
struct GmAgentCommanderHooks {
    // 1 with the hero's behaviour and current target when the agent is a hero.
    uint32_t (*Hero)(AgentId agent, uint32_t* hero, uint32_t* behaviour, AgentId* target);
    uint32_t (*Bundle)(AgentId agent);           // the carried bundle item, 0 when none
    const wchar_t* (*BundleName)(uint32_t item); // its name as a text; null: text 704
    AgentId (*Controlled)();
    uint32_t (*InstanceType)();
    AgentId (*SelectedOrHovered)();
    uint32_t (*IsFoe)(AgentId agent);
    const wchar_t* (*AgentName)(AgentId agent);
    int (*CommandBehaviour)(AgentId agent, uint32_t behaviour); // 1 when sent
    int (*CommandTarget)(AgentId agent, AgentId target);
    int (*DropBundle)();                  // the player's own character
    int (*HeroDropBundle)(AgentId agent); // a hero
};

intptr_t GmAgentCommanderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAgentBehaviourButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAgentTargetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The target button's image cell: 2 disabled; enabled: 3 carrying a bundle, 1 with a target, 0.
uint32_t GmAgentTargetCell(uint32_t enabled, uint32_t bundle, AgentId target);
