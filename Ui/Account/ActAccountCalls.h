// ActAccountCalls: the login screens' calls of the account operations besides the login
// (change the e-mail address, ask for the validation e-mail again, cancel requests, the
// logged-in account name and type, create an account and store its address, ask for a password
// reset), and the two territory guesses of the login screen (the locale's
// default country, the connection's greeting). The tests replace them (UiTestSetAccountCalls); an empty entry
// uses the connection client. The frame system's thread only.
#pragma once

#include <cstdint>

struct ActAccountCalls {
    void (*changeEmail)(const wchar_t* email, const wchar_t* password);
    void (*requestValidation)();
    void (*cancelRequests)(uint32_t number);
    void (*getAccountName)(wchar_t* out, uint32_t size);
    void (*logout)();
    int (*sendLoginChoice)(uint32_t value);
    int32_t (*loginTerritory)();
    void (*sendAccountCode)(const wchar_t* code);
    void (*requestPortalToken)(const wchar_t* gameAccount);
    int32_t (*defaultTerritory)();         // OsGetDefaultTerritory
    int (*serverGreeting)(uint32_t* value); // GcGetServerGreeting
    // The account screens: a new account (GcCreateAccount, no creation text), its address
    // (GcSetAccountAddress), the password reset request (GcSendAccountText) and the account
    // type of the login reply (GcGetAccountType).
    void (*createAccount)(const wchar_t* email, const wchar_t* password);
    void (*setAccountAddress)(const wchar_t* const texts[7]);
    void (*requestPasswordReset)(const wchar_t* account);
    uint32_t (*accountType)();
    // The announcements' transfer from the account server: -1 until it ended once, then 0
    // (GcGetChatFilterState).
    int (*announcementsState)();
};

void ActCallChangeEmail(const wchar_t* email, const wchar_t* password);
void ActCallRequestValidation();
void ActCallCancelRequests(uint32_t number);
void ActCallGetAccountName(wchar_t* out, uint32_t size);
void ActCallLogout();
int ActCallSendLoginChoice(uint32_t value);
int32_t ActCallLoginTerritory();
void ActCallSendAccountCode(const wchar_t* code);
void ActCallRequestPortalToken(const wchar_t* gameAccount);
int32_t ActCallDefaultTerritory();
int ActCallServerGreeting(uint32_t* value);
void ActCallCreateAccount(const wchar_t* email, const wchar_t* password);
void ActCallSetAccountAddress(const wchar_t* const texts[7]);
void ActCallRequestPasswordReset(const wchar_t* account);
uint32_t ActCallAccountType();
int ActCallAnnouncementsState();
