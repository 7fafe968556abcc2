// ActDlgChooseAcct: the account choice (frame name "ChooseAccount"): the portal user's game
// accounts, one row each sorted by name, a Cancel and an OK button. An account can be chosen
// once per dialog.
//
// No creation argument. Notifications: 6 an account was chosen (wparam the name, UTF-16); 7
// cancelled. Rows (GameAccountRowProc, creation argument a pointer to a pointer to the name):
// control messages 70 not selected, 71 selected, 72 (wparam Array<wchar_t>*) the name;
// notifications 7 pressed, 8 double-clicked.
//
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The characters a chosen name keeps, terminator included (longer names are cut and logged).
constexpr uint32_t kActAccountNameChars = 64;

enum : uint32_t {
    kActChooseChildText = 0,
    kActChooseChildList = 1,
    kActChooseChildCancel = 2,
    kActChooseChildOk = 3,
};

intptr_t ActDlgChooseAcctProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GameAccountRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
