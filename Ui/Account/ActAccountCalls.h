// ActAccountCalls: the login screens' calls of the account operations besides the login
// (change the e-mail address, ask for the validation e-mail again, cancel requests, the
// logged-in account name), and the two territory guesses of the login screen (the locale's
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
