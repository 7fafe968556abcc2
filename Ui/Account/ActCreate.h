// ActCreate: the account creation wizard, the "Game" frame's child 1. A paged screen: the
// introduction (the player chooses to make a new account), the address page and the e-mail and
// password page, with Next, Back, Cancel and Create along the bottom and the page's title in the
// top bar; the pages keep what was typed while the player goes back and forth. Create sends
// the request behind the network-wait dialog; after a success the address follows, a message
// box says so and closing it (or Cancel at any time) fades the wizard out, tells the parent
// (6) and logs out, so the player is back at the login screen.
//
// ActCreateProc: creation argument a pointer to the effective territory (not used). The
// password is read from the e-mail page only for the request and wiped at once.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// Pages of the wizard.
enum : int32_t {
    kActCreatePageIntro = 0,
    kActCreatePageAddress = 1,
    kActCreatePageEmail = 2,
    kActCreatePageCount = 3,
};

// Children of the wizard (the parts are the rows of its part table).
enum : uint32_t {
    kActCreateChildAddress = 0,
    kActCreateChildBottomBar = 1,
    kActCreateChildEmail = 5,
    kActCreateChildCancel = 7,
    kActCreateChildCreate = 8,
    kActCreateChildIntro = 9,
    kActCreateChildNext = 11,
    kActCreateChildPrev = 13,
    kActCreateChildTopBar = 14,
    kActCreateChildWait = 16,
    kActCreateChildError = 18,
    kActCreateChildDone = 19,
};

// Children of the introduction page.
enum : uint32_t {
    kActCreateIntroChildBorder = 1,
    kActCreateIntroChildChoose = 3,
    kActCreateIntroChildBanner = 4,
    kActCreateIntroChildHeader = 6,
};

// Seconds of the fade-out when the wizard closes.
constexpr float kActCreateFadeSeconds = 0.25f;

intptr_t ActCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The introduction page: raises 8 with 1 when the player chooses to create an account.
intptr_t ActCreateIntroProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
