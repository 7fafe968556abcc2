// ActDlgValidationError: the notice shown after a login while the account's e-mail address is
// not validated. It names the address and offers three links (change the address, send the
// validation e-mail again, continue for now) and a log-out button. Sending again runs behind
// the network-wait dialog; a failure shows the error dialog, whose retry sends once more.
//
// Creation argument: a pointer to an ActValidationArg. Notifications to the parent: 6 change
// the address, 7 log out, 8 continue, 9 the validation e-mail was sent again.
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

struct GcLoginResult;

struct ActValidationArg {
    const GcLoginResult* reply; // the stored login reply (its account name is shown)
    uint32_t state;             // 2 or 3: the address is not validated
};

enum : uint32_t {
    kActValidChildText = 0,
    kActValidChildChange = 1,
    kActValidChildResend = 2,
    kActValidChildContinue = 3,
    kActValidChildLogout = 4,
    kActValidChildError = 5,
    kActValidChildWait = 6,
};

// Whether a login reply's validation state asks for the notice (2 or 3).
bool ActValidationStateAsks(uint32_t state);

intptr_t ActDlgValidationErrorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
