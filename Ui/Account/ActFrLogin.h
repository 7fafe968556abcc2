// ActFrLogin: the login screen frame. It holds the login dialog for its whole life and, one at
// a time, the dialogs that follow a login on the account server, in this order: the e-mail
// validation notice (state 2 or 3), the licence agreement (when the login territory's row asks
// for a version the account has not accepted), the matrix-card challenge, then notification 6
// to the parent. Every cancel after a login logs out and shows the login dialog again. The
// message-of-the-day panel (child 4) is shown beside the login dialog and hidden with it; it is
// made at creation; when the announcements file arrives (event 51) it is made if missing, else
// built again from the new file.
//
// Creation argument: a pointer to the automatic-login data (its first word goes on to the login
// dialog) or 0. Notifications: 6 logged in (argument: a pointer to a word holding the stored
// GcLoginResult's address), 7 create an account (argument: a pointer to the territory), 8 passed
// on from the login dialog. The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

// The login dialogs: the dialog of kind k is child kActFrLoginFirstDialog + k.
enum : uint32_t {
    kLoginKindEula = 0,
    kLoginKindLogin = 1,
    kLoginKindMatrixCard = 2,
    kLoginKindChangeEmail = 3,
    kLoginKindValidation = 4,
    kLoginKindChooseAccount = 5,
    kLoginKindSecondFactor = 6,
    kLoginKindCount = 7,
};

enum : uint32_t {
    kActFrLoginChildBar = 0,
    kActFrLoginChildHideUi = 1,
    kActFrLoginChildRating = 2,
    kActFrLoginChildRatingReason = 3,
    kActFrLoginChildMotd = 4,
    kActFrLoginChildOptions = 5,
    kActFrLoginChildNoticeDone = 6,
    kActFrLoginChildError = 7,
    kActFrLoginChildRatingText = 9,
    kActFrLoginFirstDialog = 10,
};

struct LoginDialogKind {
    FrameProc proc; // null: not available in this build (the step refuses the login)
    const wchar_t* name;
    uint32_t decoration;
    uint32_t title;
};
const LoginDialogKind* ActLoginDialogKind(uint32_t kind);

// Opens the dialog of a kind (which must not exist yet); its frame, 0 when the kind has no
// procedure.
FrameId OpenLoginDialog(FrameId frame, uint32_t kind, uint32_t style, intptr_t argument);

intptr_t ActFrLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
