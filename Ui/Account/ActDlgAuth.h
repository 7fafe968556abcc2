// ActDlgAuth: the re-authentication dialog (form "ActDlgAuth"), with which a player already in
// the game confirms the login again: the logged-in account name, the password and the security
// character name (the base name of the character in play, else the remembered one).
//
// Notifications: 6 logged in again; 7 cancelled. The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kActAuthChildTitle = 0,
    kActAuthChildCredentials = 1,
    kActAuthChildLogin = 2,
    kActAuthChildCancel = 3,
    kActAuthChildWait = 4,
    kActAuthChildErrorRetry = 5,   // error 11: focus back to the password
    kActAuthChildErrorAsOther = 6, // error 3039 shown as 247
    kActAuthChildError = 7,
};

intptr_t ActDlgAuthProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
