// ActDlgSecondFactor: the second-factor code dialog, opened when the portal asks for a code
// after the password: a text by the factor's kind, the support address, the code box (8
// characters), a "remember this computer" check box, OK and Cancel. OK hands the code and the
// check box to the connection client (GcLoginSecondStep); the login reply closes the dialog.
//
// Creation argument: a pointer to the second-factor kind (u32). Notification 6 to the parent
// when it closes for any reason. The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kActFactorChildText = 0,
    kActFactorChildSupport = 1,
    kActFactorChildLabel = 2,
    kActFactorChildCode = 3,
    kActFactorChildRemember = 4,
    kActFactorChildOk = 5,
    kActFactorChildCancel = 6,
};

intptr_t ActDlgSecondFactorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
