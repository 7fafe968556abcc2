// ActCtlLogin: the credentials control, the fields in which the player types an account name, a
// password and a security character name. An outer frame (CtlLoginProc) holds a page control
// with one page (ActCtlLoginProc) that holds the labels, the three edit boxes and the remember
// check box. Windows talk to it only through the credentials messages below, which the outer
// frame forwards to the current page. The account name box (AccountNameEditProc) shows the
// account-name suffix the language or the connection territory asks for and marks characters
// an account name may not contain (they are only marked: the login dialog refuses them).
//
// Notification of the outer frame: 6 with the completeness (1 when the account name and the
// password are both non-empty) whenever a field changes, the password is cleared or the page
// changes; codes above 5 a page raises are raised again with the page's argument.
//
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The creation argument of the outer frame (by pointer, read once at creation).
struct LoginPrefill {
    const wchar_t* accountName;  // may be null
    const wchar_t* securityName; // may be null
};

constexpr uint32_t kLoginAccountChars = 64;
constexpr uint32_t kLoginPasswordChars = 202;
constexpr uint32_t kLoginPasswordMax = 100; // characters the password box takes and the record keeps
constexpr uint32_t kLoginSecurityChars = 20;

// The record message 1070 fills (zeroed first). Holds a password: wipe it (MemWipe) once used.
struct LoginCredentials {
    wchar_t accountName[kLoginAccountChars];   // with its suffix
    wchar_t password[kLoginPasswordChars];     // at most 100 characters, terminated
    wchar_t securityName[kLoginSecurityChars];
};
static_assert(sizeof(LoginCredentials) == 572, "credentials record is 286 UTF-16 characters");

// Credentials messages (to the outer frame; the page's reply is returned).
enum : uint32_t {
    kLoginMsgFill = 1070,          // wparam LoginCredentials*
    kLoginMsgClearAll = 1071,      // clear the password and the account name, focus the account name
    kLoginMsgClearPassword = 1072,
    kLoginMsgComplete = 1073,      // reply 1 or 0
    kLoginMsgFocusAccount = 1074,
    kLoginMsgFocus = 1075,         // password when the account name is filled (or fixed), else account
    kLoginMsgSuffix = 1076,        // wparam suffix choice 0-2
};

// Style bits of the outer frame, handed on to the page.
enum : uint32_t {
    kLoginStyleAccountFixed = 0x1000,
    kLoginStyleSecurityFixed = 0x2000,
    kLoginStyleNoRemember = 0x4000,
};

// Children of the page.
enum : uint32_t {
    kLoginChildAccountLabel = 0,
    kLoginChildAccount = 1,
    kLoginChildRemember = 2,
    kLoginChildPasswordLabel = 3,
    kLoginChildPassword = 4,
    kLoginChildSecurityTitle = 5,
    kLoginChildSecurityDesc = 6,
    kLoginChildSecurity = 7,
};

// Account name box messages besides the edit's: 82 (wparam size n, lparam buffer) the typed
// name with the shown suffix, at most n characters with the terminator; 83 suffix choice 0-2.
enum : uint32_t {
    kAccountEditMsgName = 82,
    kAccountEditMsgChoice = 83,
};

// Suffix kinds and their literals (null for a kind without one).
const wchar_t* ActLoginSuffixLiteral(uint32_t kind);
// The suffix kind the account name box shows for a choice, a text language and a connection
// territory (-1 when the greeting has not arrived); 7 = none.
uint32_t ActLoginSuffixKind(uint32_t choice, uint32_t language, int32_t territory);

intptr_t CtlLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ActCtlLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AccountNameEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The page of the outer frame (0 when none).
FrameId CtlLoginPage(FrameId frame);
