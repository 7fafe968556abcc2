// GmPosseRoster: two small controls.
//
// The posse roster (GmPosseRosterProc) is a row of eight portrait slots: the local player's own
// character and the player's own heroes in the party, each an agent doll (GmAgentDoll.h),
// padded with empty slots. One portrait is selected; the selection is shared by every roster
// open at the same time (a change is broadcast as kGmPosseRosterSelect and every roster follows).
//   Children: a portrait of agent a has child id kGmPosseRosterPortrait + a (agents 1 to
//   0xFFFFFF; other ids from the server are logged and get no portrait); empty slots 0-7.
//   Control messages: 70 the selected agent into the reply word (uint32_t*); 71 select an agent.
//   Notification 6 to the parent with the new agent when the selection moves between agents.
//
// The agent name label (CGmAgentLabelFrame, GmAgentLabelProc) shows an agent's name and, for
// characters, a line with professions and level.
//   Children: 0 the name (not with style 0x2000), 1 the line; both marked-up texts.
//   Control messages:
//     70 agent id                 show that agent (texts cleared, then refreshed)
//     71 const Color32*           text colour of both texts
//     72 word                     0 freezes the texts; non-zero unfreezes and refreshes them
//     73 word                     effect flags of both texts
//     74 player number            show that player's character, remembering the number
//     75 coded text               set the name directly
//     76 const GmProfessionLine*  set the line directly
//   Styles: 0x1000 no level in the line; 0x2000 no name; 0x4000 half opacity; 0x8000 the agent
//   counts as a character whatever its view is.
//
// The service reads go through GmPosseHooks, which tests replace.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

constexpr uint32_t kGmPosseRosterPortrait = 0x1000000;
constexpr uint32_t kGmPosseRosterMaxAgent = 0xFFFFFF;
constexpr uint32_t kGmPosseRosterSlots = 8;
// Broadcast when the shared selection changed (argument: the agent).
constexpr uint32_t kGmPosseRosterSelect = 0x100001AF;

enum : uint32_t {
    kGmPosseRosterMsgGet = 70,
    kGmPosseRosterMsgSelect = 71,
    kGmPosseRosterNotifySelected = 6,
};

enum : uint32_t {
    kGmAgentLabelMsgAgent = 70,
    kGmAgentLabelMsgColour = 71,
    kGmAgentLabelMsgFreeze = 72,
    kGmAgentLabelMsgEffects = 73,
    kGmAgentLabelMsgPlayer = 74,
    kGmAgentLabelMsgName = 75,
    kGmAgentLabelMsgLine = 76,
};

enum : uint32_t {
    kGmAgentLabelChildName = 0,
    kGmAgentLabelChildLine = 1,
};

enum : uint32_t {
    kGmAgentLabelStyleNoLevel = 0x1000,
    kGmAgentLabelStyleNoName = 0x2000,
    kGmAgentLabelStyleFaint = 0x4000,
    kGmAgentLabelStyleCharacter = 0x8000,
};

// The record of label message 76.
struct GmProfessionLine {
    uint32_t primary, secondary;
    int32_t level; // -1: none
};
static_assert(sizeof(GmProfessionLine) == 12, "profession line record is three words");

struct GmPosseHooks {
    uint32_t (*PlayerNumber)();
    uint32_t (*PlayerAgent)(uint32_t player);
    uint32_t (*ControlledAgent)();
    uint32_t (*HeroCount)(uint32_t party);
    // The hero member's agent and owner; 0 when there is no such member.
    uint32_t (*Hero)(uint32_t party, uint32_t index, uint32_t* agent, uint32_t* owner);
    uint32_t (*AgentKind)(uint32_t agent); // the agent view's kind (219 character, 512 gadget, 1024 item)
    void (*Professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    uint32_t (*Level)(uint32_t agent);
    const wchar_t* (*PlayerName)(uint32_t player); // coded
    const wchar_t* (*AgentName)(uint32_t agent);   // coded
    const wchar_t* (*GadgetName)(uint32_t agent);  // coded
    uint32_t (*ItemOfAgent)(uint32_t agent);
    const wchar_t* (*ItemName)(uint32_t item); // coded
    FrameProc PortraitProc;                    // the agent doll
};
GmPosseHooks GmPosseDefaultHooks();

// The line text: professions by their abbreviations, the level unless -1.
CodedString GmProfessionText(uint32_t primary, uint32_t secondary, int32_t level);
CodedString GmAgentProfessionText(uint32_t agent, uint32_t withLevel);

intptr_t GmPosseRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAgentLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
