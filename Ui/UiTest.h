// UiTest: test hooks of the interface's core (prefix UiTest), and parts of its state read back.
// Each hook, when set, answers in place of the outside fact or call it names: the native alerts
// (which would otherwise wait for a person), the installation's territory (the registry), the
// account connection's territories, its state and its requests, the end of the event loop and of the event context. An
// empty hook uses the real call.
//
// Threads: tests only, main thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiScreens.h"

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
    void (*stop)(); // ends the event loop (EvtQuit)
    // Ends the current event context (EvtShutdown), which a replay obeys as well.
    void (*endContext)();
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

// The number of card controls holding the shared card art.
uint32_t UiCardSharedArtUsers();

// The shared card frame mesh's vertices and indices.
void UiCardFrameMesh(uint32_t* vertexCount, const UiCardFrameVertex** vertices, uint32_t* indexCount,
                     const uint16_t** indices);

// The named colours sampled, in order.
const wchar_t* UiDevTextColourName(uint32_t index);

// The frame queue's frame shown now (0 = none) and the number of registered containers.
FrameId UiFrameQueueShown();
uint32_t UiFrameQueueContainerCount();

// The "Game" frame's state flags and connect flags.
uint32_t UiGameFlags();
uint32_t UiGameConnectFlags();

// The name of a neighbour table's entry (null past the end).
const char* UiNeighbourName(uint32_t index);

// Whether the table in force has the entry from the installed table (false: the empty answer).
bool UiNeighbourIsBound(uint32_t index);

// The pre-game scene's slot being created (-1 none) and its pending requests.
int32_t UiPregameCreatingSlot();
uint32_t UiPregamePendingCount();

// 1 while the UI is hidden by Ctrl+Shift+H; 1 while the performance graphs are on.
uint32_t UiRootUiHidden();
uint32_t UiRootGraphsOn();

// Whether an owner set the screen procedure's entry.
bool UiScreenProcIsSet(UiScreenProcId id);

// Whether a screenshot was begun and waits for the frame to be drawn.
bool UiScreenshotPending();

// The number of live tabard ids.
uint32_t UiTabardLiveCount();
