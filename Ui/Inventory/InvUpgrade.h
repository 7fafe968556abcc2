// InvUpgrade: the upgrade window (CInvUpgradeFrame, procedure InvUpgradeProc), window row
// "InvUpgrade" of the in-game view. After an upgrade component was dropped on an item and the
// item service answered, it names the two items, shows the item the answer names, and offers
// Cancel and Apply.
//
// Creation argument: a pointer to InvUpgradeCreate. Children: 0 cancel, 1 apply, 2 the sentence
// naming the upgrade and its target, 3 the answer item's description, 4 its image, 5 its name.
//
// Apply sends the upgrade (request 136) and closes the window; every other way the window ends
// (the cancel button, its close decoration, the view destroying its windows) cancels the
// pending upgrade (request 135) exactly once, and never after an apply. A request that could not
// be sent leaves the window open and enabled.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct InvUpgradeCreate {
    uint32_t target, state, answer, upgrade;
};
static_assert(sizeof(InvUpgradeCreate) == 16, "upgrade record is four words");

enum : uint32_t {
    kInvUpgradeChildCancel = 0,
    kInvUpgradeChildApply = 1,
    kInvUpgradeChildSentence = 2,
    kInvUpgradeChildText = 3,
    kInvUpgradeChildImage = 4,
    kInvUpgradeChildName = 5,
};

intptr_t InvUpgradeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
