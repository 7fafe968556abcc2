// ActCrEmail: the account form pages' shared parts and the e-mail page. The e-mail page asks
// for the account's e-mail address and password, each typed twice, checks four rules as the
// player types (a tick or a cross beside each) and tells its parent whether all hold. Also here:
// the wizard background, a skin pushed on the form pages and on parts of the account edit
// screen that draws a tinted picture across the frame's top.
//
// ActCrEmailProc: no creation argument. Message 70 (reply: AccountPassword*) fills the record.
// Notifications to the parent: 6 the page is complete, 7 it is not (after every change).
// ActWizardBackgroundProc: pushed with its entry flags (bit 0 the second picture; bit 2 or bit 3
// a darker tint).
//
// The password leaves the page only through message 70; whoever reads it wipes its copy.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

constexpr uint32_t kActEmailChars = 64;
constexpr uint32_t kActPasswordChars = 101;
constexpr uint32_t kActPasswordMinimum = 7;

// What message 70 of the e-mail page fills.
struct AccountPassword {
    wchar_t email[kActEmailChars];
    wchar_t password[kActPasswordChars];
};
static_assert(sizeof(AccountPassword) == 330, "the e-mail record is 330 bytes");

// Messages of both form pages.
enum : uint32_t {
    kActCrMsgRead = 70, // reply: the page's record, filled
    kActCrMsgFill = 71, // argument: a record whose values go into the page (address page)
};

// Children of the e-mail page.
enum : uint32_t {
    kActCrEmailChildExplain = 0,
    kActCrEmailChildPolicy = 1,
    kActCrEmailChildEmailText = 2,
    kActCrEmailChildEmail = 3,
    kActCrEmailChildEmailVerifyText = 4,
    kActCrEmailChildEmailVerify = 5,
    kActCrEmailChildPasswordText = 6,
    kActCrEmailChildPassword = 7,
    kActCrEmailChildPasswordVerifyText = 8,
    kActCrEmailChildPasswordVerify = 9,
    kActCrEmailChildBorder = 10,
    kActCrEmailChildRuleImage = 11, // 11 to 14: the rules' images
    kActCrEmailChildRuleText = 16,  // 16 to 19: the rules' texts
};

// The rule images: four 32 x 32 cells of one 64 x 64 texture.
enum : uint32_t {
    kActCrRuleList = 157942,
    kActCrRuleCellHolds = 1,
    kActCrRuleCellBroken = 3,
};

intptr_t ActCrEmailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The rules of the typed texts: bit i set when rule i + 1 holds (1 a valid address, 2 rule 1
// and the confirmation equal, 3 at least kActPasswordMinimum characters, 4 rule 3 and the
// confirmation equal).
uint32_t ActCrEmailRules(const wchar_t* email, const wchar_t* emailAgain, const wchar_t* password,
                         const wchar_t* passwordAgain);

// ---- Wizard background ----
enum : uint32_t {
    kActWizardPictureFirst = 191398,
    kActWizardPictureSecond = 191400,
    kActWizardPictureHeight = 380,
};
// The hue and saturation the picture of the entry flags is drawn with.
struct ActWizardTint {
    float hue;
    float saturation;
};
uint32_t ActWizardBackgroundPicture(uint32_t flags);
ActWizardTint ActWizardBackgroundTint(uint32_t flags);
intptr_t ActWizardBackgroundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
