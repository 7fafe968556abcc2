// UiTest: test hooks of the interface's core (prefix UiTest). Each hook, when set, answers in
// place of the outside fact or call it names: the native alerts (which would otherwise wait for
// a person), the installation's territory (the registry), the account connection's territories,
// its state and its requests, the end of the event context. An empty hook uses the real call.
//
// Threads: tests only, main thread.
#pragma once

#include <cstdint>

struct UiTestHooks {
    void (*alertShow)(const char* text, int pageId);
    int (*alertAsk)(const char* text, const char* question, int pageId); // 1 yes, 0 no
    int32_t (*installTerritory)();
    int32_t (*loginTerritory)();
    int32_t (*territory)();
    bool (*accountConnectionUp)();
    void (*login)(); // a login with the stored credentials
    void (*requestDistrictCounts)(uint32_t kind, uint32_t map, uint32_t territory);
    void (*stop)(); // ends the event context (EvtQuit)
    // Installs the string-file loader and the string files (UiLanguageSetupTexts; the text
    // system takes them once per context).
    void (*setupTexts)();
    // The shell's "open" verb for a web address (UrlOpenA).
    void (*urlOpen)(const char* url);
    // The user data folder (InGetUserDataDir), for the screenshots' folder.
    void (*userDataDir)(wchar_t* out, uint32_t size);
    // Stores the login territory in the installation's registry key (InSetTerritory).
    void (*storeTerritory)(int32_t territory);
};

// Copies the hooks (null: none).
void UiTestSetHooks(const UiTestHooks* hooks);

// The login screens' call of GcLogin (account, password, character or null, security name):
// when set it answers instead of the connection client. Null restores GcLogin.
using UiTestLoginCall = int (*)(const wchar_t* account, const wchar_t* password, const wchar_t* character,
                                const wchar_t* second);
void UiTestSetLoginCall(UiTestLoginCall call);

// The account choice's list of game accounts: when set it answers instead of GcGetGameAccounts.
struct GcPortalAccountList;
using UiTestAccountListCall = void (*)(GcPortalAccountList* out);
void UiTestSetAccountListCall(UiTestAccountListCall call);

// The login screens' account operations (Ui/Account/ActAccountCalls.h): each set entry answers
// instead of the connection client. Null restores them all.
struct ActAccountCalls;
void UiTestSetAccountCalls(const ActAccountCalls* calls);
