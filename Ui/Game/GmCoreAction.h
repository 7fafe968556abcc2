// GmCoreAction: the core actions, the six basic things the player does to another agent (attack
// it, go to or follow it, talk to it, pick it up, trade with it, use it): which of them apply to
// an agent, which one is the default, performing one, and the core-action menu control.
//
// The control (GmCoreActionControlProc) is a small frame whose child 0 is a drop-menu button;
// the menu is filled every time it opens, so it follows the target's allegiance, life state and
// the player's weapon. Control messages:
//   70 target agent (wparam; 0 clears every target without a reset)
//   71 target name (wparam: wide text; kept to 19 characters, a longer one is cut and logged;
//      empty or null clears)
//   72, 73 another target word (wparam; 0 clears)
// A new target resets the menu button (its message 74).
//
// Agents come from the server and may be gone by the time they are used: an invalid agent gives
// no action and an empty menu (logged at level 2), never an assertion. Action numbers above 5,
// menu ids other than 3 and 24-29, and reading a control's state that was never made are
// programming errors (asserted, source "GmCoreAction").
//
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct PathPos;

enum CoreAction : uint32_t {
    kCoreActionAttack = 0,
    kCoreActionGoTo = 1,
    kCoreActionTalk = 2,
    kCoreActionPickUp = 3,
    kCoreActionTrade = 4,
    kCoreActionUse = 5,
    kCoreActionNone = 6,
};

// Menu ids: an action's id is the action + 24; id 3 is the signal entry.
constexpr uint32_t kCoreActionMenuBase = 24;
constexpr uint32_t kCoreActionMenuSignal = 3;
// Broadcast by the trade action with the agent (the view opens its trade handling).
constexpr uint32_t kCoreActionTradeNotify = 0x1000019F;

// The control's messages.
enum : uint32_t {
    kGmCoreActionSetAgent = 70,
    kGmCoreActionSetName = 71,
    kGmCoreActionSetOther = 72,
    kGmCoreActionSetOther2 = 73,
};

// The control's state (its frame's instance record).
constexpr uint32_t kGmCoreActionNameMax = 20;
struct GmCoreActionState {
    FrameId frame;
    AgentId agent;
    wchar_t name[kGmCoreActionNameMax]; // empty: none
    intptr_t other[2];                  // the words of messages 72 and 73
};

// The default action on the agent (kCoreActionNone for an invalid agent, logged).
CoreAction GmCoreActionDefault(AgentId agent);
// Performs the action on the agent; unless noSignal is set, a held key of command 148 makes it
// a signal as well. An invalid agent is logged and nothing is done.
void GmCoreActionPerform(CoreAction action, AgentId agent, uint32_t noSignal);
// The menu ids for the control's target (empty without a valid target agent or while
// observing).
void GmCoreActionList(FrameId control, Array<uint32_t>* ids);
// Runs the chosen menu id on the control's target.
void GmCoreActionExecute(FrameId control, uint32_t menuId);

intptr_t GmCoreActionControlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// How "go to" walks to an agent that is not a living character: the view hands in its walking
// (the automatic walk to a point); until then the character service walks there directly.
void GmCoreActionSetWalkToPoint(void (*walkToPoint)(const PathPos& point));
