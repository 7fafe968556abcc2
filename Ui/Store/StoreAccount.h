// StoreAccount: the store's billing account pages. "LinkExisting" (CStoreLinkAccountPage) links
// an existing billing account by name and password or chooses to create one; "CreateNew"
// (CStoreNewAccountPage) collects the holder's name, address, birth date, phone number and
// e-mail address; "CreateLogin" (CStoreNewLoginPage) the new account's login name, password and
// two further fields. Each page tells its store frame with notification 6 whether its data is
// complete and fills the frame's record when asked; the frame sends it with StoreLinkSend or
// StoreAccountSend.
//
// Secrets: the passwords never reach a log; StoreLinkSend and StoreAccountSend wipe the record
// once the request is queued, and the pages clear their password edits once a record is filled
// and when they go. The password confirmation must equal the password exactly (letter case
// included). Countries and states come from the compiled tables only.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Os/OsTime.h"

#include <cstdint>

struct StoreLinkForm {
    wchar_t accountName[36];
    wchar_t password[16];
};
static_assert(sizeof(StoreLinkForm) == 104, "link form is 52 characters");

struct StoreAccountForm {
    uint32_t birthYear;  // 1900 + year index
    uint32_t birthMonth; // 1-12
    uint32_t birthDay;   // 1-31
    uint32_t radioChoice;
    wchar_t loginName[36];
    wchar_t password[16];
    wchar_t fieldA[256];
    wchar_t fieldB[32];
    wchar_t name1[28];
    wchar_t name2[28];
    wchar_t address1[32];
    wchar_t address2[32];
    wchar_t city[28];
    wchar_t stateCode[32];
    wchar_t stateText[32];
    wchar_t countryCode[28];
    wchar_t countryText[28];
    wchar_t postalCode[12];
    wchar_t phone[20];
    wchar_t email[64];
    uint32_t optionBox;
};
static_assert(sizeof(StoreAccountForm) == 1428, "account form is 1,428 bytes");

// Control messages and notifications of the pages.
enum : uint32_t {
    kStoreAccountFill = 70,   // "CreateNew", "CreateLogin": lparam StoreAccountForm*;
                              // "LinkExisting": clears the password edit
    kStoreLinkFill = 71,      // "LinkExisting": lparam StoreLinkForm*
    kStoreAccountBits = 72,   // reply: the requirement bits ("CreateNew", "CreateLogin")
};
constexpr uint32_t kStoreNewAccountComplete = 31; // name, birth date, address, phone, e-mail
constexpr uint32_t kStoreNewLoginComplete = 7;    // login name, password, fields A and B

intptr_t StoreLinkAccountPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreNewAccountPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreNewLoginPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Rules ------------------------------------------------------------------------------------
// 1 when a holder born on the date is at least 13 years old on `today`.
int StoreAgeAllowed(uint32_t year, uint32_t month, uint32_t day, const OsDate& today);
// Removes every character that may not stand in a phone number (digits, space, "(", ")", "+",
// "-", "/", "X", "\", "x" stay); returns how many were removed.
uint32_t StorePhoneFilter(wchar_t* text);
// 1 when a filtered phone number holds more than 8 digits.
int StorePhoneAllowed(const wchar_t* text);
// A login name: longer than 4 characters, beginning with an ASCII letter.
int StoreLoginNameAllowed(const wchar_t* name);
// A password: longer than 7 characters, beginning with an ASCII letter, holding a character
// that is not an ASCII letter after the first; the confirmation equal to it exactly (at most
// 16 characters compared).
int StorePasswordAllowed(const wchar_t* password, const wchar_t* confirmation);

// ---- Sending ---------------------------------------------------------------------------------
// Send the record (each text bounded into the request's width: the state and country codes
// into 4) and wipe it once the request is queued.
void StoreLinkSend(StoreLinkForm* form);
void StoreAccountSend(StoreAccountForm* form);
