// ActCtlChangeEmail: the change-e-mail dialog. It asks for the new address twice and the
// password, checks them locally (the name rules, not the current address, both boxes equal)
// and sends the change request behind the network-wait dialog. Refusals show a message box,
// server errors the error dialog; both keep the dialog open for another try.
//
// Notifications to the parent: 6 changed (argument: the event's record, which begins with the
// result word and holds the old and the new address), 7 cancelled.
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kActEmailChildTitle = 0,
    kActEmailChildEmail1 = 1,
    kActEmailChildEmail2 = 2,
    kActEmailChildPass = 3,
    kActEmailChildLabel1 = 4,
    kActEmailChildLabel2 = 5,
    kActEmailChildLabelPass = 6,
    kActEmailChildSubmit = 7,
    kActEmailChildCancel = 8,
    kActEmailChildWait = 9,
    kActEmailChildBox = 10,
};

// The answer of the change (event 16): result, then the old and the new address.
struct ActEmailChanged {
    int32_t result;
    wchar_t oldEmail[64];
    wchar_t newEmail[64];
};
static_assert(sizeof(ActEmailChanged) == 260, "the change answer is 260 bytes");

intptr_t ActCtlChangeEmailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
