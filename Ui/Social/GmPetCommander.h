// GmPetCommander: the pet commander window (CPetCommanderFrame, procedure GmPetCommanderProc),
// bound to one pet of the player or of one of the player's heroes. It shows the pet on an agent
// doll with its health and offers three buttons (CPetButtonFrame, GmPetButtonProc): attack the
// selected foe (mode 0) and the two behaviours (modes 1 and 2). The in-game view opens it in the
// rows of the pet commanders with the pet agent as the creation argument.
//
// Children: 0-2 the buttons (creation argument the mode), 4 the agent doll, 6 the health bar,
// 5 the effects on the pet and 7 those it upkeeps.
// Control message 70 answers the pet. The buttons ask the window through notifications (second
// argument an out word): 6 the pet, 7 with first argument 1: 0 while a target is set, else the
// behaviour; 7 with 0: the behaviour; 8 the target. Code 9 sets the window's target.
//
// A press of a behaviour button sends target 0 and that behaviour; the attack button sends the
// selected (or hovered) agent with behaviour 0, or cancels (target 0 with the current behaviour)
// when nothing is selected or the pet already attacks that agent. A request that was not sent
// leaves the buttons as they were (the window's target follows the server's 0x1000004C).
//
// Broadcasts: 0x100001AD {pet} when made, 0x100001AA {pet} when closed; answers 0x100001AB
// {pet, out word}. A pet record missing when the window opens, or gone later (0x1000004A), closes
// the window (logged, level 2); a pet behaviour from the server above 2 is logged and ignored.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmPetCommanderChildAttack = 0,
    kGmPetCommanderChildDoll = 4,
    kGmPetCommanderChildEffects = 5,
    kGmPetCommanderChildHealth = 6,
    kGmPetCommanderChildUpkeep = 7,
    kGmPetCommanderMsgPet = 70,
    kGmPetCommanderAskPet = 6,
    kGmPetCommanderAskBehaviour = 7,
    kGmPetCommanderAskTarget = 8,
    kGmPetCommanderSetTarget = 9,
    kGmPetCommanderGone = 0x1000004A,        // the pet, by value
    kGmPetCommanderBehaviour = 0x1000004B,   // {pet, behaviour}
    kGmPetCommanderTarget = 0x1000004C,      // {pet, target}
    kGmPetCommanderRenamed = 0x100000AA,     // the pet, by value
    kGmPetCommanderClosed = 0x100001AA,      // the pet, by value
    kGmPetCommanderQuery = 0x100001AB,       // {pet, the out word's address}
    kGmPetCommanderOpened = 0x100001AD,      // the pet, by value
    kGmPetCommanderNumberQuery = 0x100001A3, // {pet, the out number's address}
};

// The reads and requests of the window (tests replace them; null: the services).
struct GmPetCommanderHooks {
    // 1 with the pet's owner, name, behaviour and target; 0 when the agent is no pet.
    uint32_t (*Pet)(AgentId pet, uint32_t* behaviour, uint32_t* target, const wchar_t** name);
    AgentId (*SelectedOrHovered)();
    uint32_t (*IsFoe)(AgentId agent); // a character view of an enemy (allegiance 2 or 3)
    const wchar_t* (*AgentName)(AgentId agent);
    int (*CommandTarget)(AgentId pet, AgentId target); // 1 when sent
    int (*CommandBehaviour)(AgentId pet, uint32_t behaviour);
};

// The service reads and requests both commander windows bind to their hooks.
uint32_t GmCommanderIsFoe(AgentId agent); // a character view with allegiance 2 or 3
const wchar_t* GmCommanderAgentName(AgentId agent);
int GmCommanderCommandTarget(AgentId agent, AgentId target);      // request 24; 1 when sent
int GmCommanderCommandBehaviour(AgentId agent, uint32_t behaviour); // request 23; 1 when sent

intptr_t GmPetCommanderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmPetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The image cell of a button: 2 x mode + 1 when the mode is the active one, else 2 x mode.
uint32_t GmPetButtonCell(uint32_t mode, uint32_t active);
// The request a press of a button makes: {target, behaviour}. Attack (mode 0): the chosen agent
// with behaviour 0 when there is one and the pet does not already attack it, else a cancel.
struct GmPetCommand {
    AgentId target;
    uint32_t behaviour;
};
GmPetCommand GmPetButtonCommand(uint32_t mode, AgentId chosen, AgentId target, uint32_t behaviour);

// An agent's name as the commanders show it: the character service's name of an agent is a coded
// text (a hero's is its hero table's name) and is shown as it is; a plain name is shown as a
// literal, and none as text 704.
const wchar_t* GmCommanderNameText(const wchar_t* name);
