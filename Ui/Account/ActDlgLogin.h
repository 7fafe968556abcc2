// ActDlgLogin: the login dialog (frame name "Login"): the credentials control, the territory
// choice, the links to account creation, password help, the network diagnostic and support,
// and the login request itself with its network-wait dialog and its error dialogs.
//
// Creation argument: ignored (the prefill comes from the preferences and the command line).
// Control messages: 70 (wparam wchar_t* password, wiped once used) log in with the credentials
// on screen but this password; 71 clear account name and password; 72 clear the password; 73 (wparam
// LoginCredentials*) fill the record.
// Notifications: 6 logged in (wparam ActLoginDone*); 7 create an account; 9 the portal account
// has several game accounts (the dialog keeps waiting; the owner opens the account choice and
// hands the chosen name to GcRequestPortalToken); 10 a second-factor code is needed (wparam
// the kind).
//
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcLogin.h"

// The argument of notification 6.
struct ActLoginDone {
    const GcLoginResult* reply;
    uint32_t validation; // the account's e-mail validation state (event 15)
};

// Children of the login dialog.
enum : uint32_t {
    kActLoginChildCredentials = 1,
    kActLoginChildLogin = 2,
    kActLoginChildCreate = 3,
    kActLoginChildTerritory = 4,
    kActLoginChildTerritoryLabel = 5,
    kActLoginChildForgot = 6,
    kActLoginChildSupport = 8,
    kActLoginChildNetDiag = 9,
    kActLoginChildErrorAsOther = 10,
    kActLoginChildWait = 11,
    kActLoginChildError = 12,
};

intptr_t ActDlgLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The territory item selected for a text language and a connection territory (-1 none yet):
// the item's territory 5, 6 or 7.
int32_t ActLoginTerritoryFor(uint32_t language, int32_t connectTerritory);
// Whether the territory controls show for an install territory and a text language.
bool ActLoginTerritoryShown(int32_t installTerritory, uint32_t language);
