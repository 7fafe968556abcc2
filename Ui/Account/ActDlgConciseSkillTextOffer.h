// ActDlgConciseSkillTextOffer: the dialog that, after a login, asks the player once whether skill
// descriptions are to be shown in their concise or their full form, with one skill's description
// shown both ways. The choice is stored in the account's flag preference 50 (1 concise), flag 37
// (the offer is pending) is cleared, the parent hears 6 (concise) or 7 (full) and the dialog
// removes itself. The "Game" frame opens it as its child 7 while flag 37 is set.
//
// ActDlgConciseSkillTextOfferProc: no creation argument. The descriptions come from the UI
// neighbour table's skill description entry.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kActOfferChildConcise = 0,      // button: the concise form
    kActOfferChildFull = 1,         // button: the full form
    kActOfferChildQuestion = 2,
    kActOfferChildConciseText = 3,  // the example in its concise form
    kActOfferChildFullText = 4,     // the example in its full form
    kActOfferSkill = 345,           // the example skill
    kActOfferFlagConcise = 50,
    kActOfferFlagPending = 37,
};

constexpr float kActOfferMinimumWidth = 400.0f;

intptr_t ActDlgConciseSkillTextOfferProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
