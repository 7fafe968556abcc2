// UiGame: the "Game" frame (child 2 of the root frame), which shows one screen at a time as its
// child and replaces it on the notifications of the client services and of its own children:
// the pre-game scene, account creation and edit, character creation, the store, the loading
// screen and the in-game view, with the dialogs that go with them. It answers the screen-code
// query, hands the downloader its mode for each screen and starts travel.
//
// The screens themselves come from the screen table (Ui/UiScreens.h); the services it calls go
// through the UI's neighbour table (Ui/UiNeighbours.h).
//
// Threads: main thread only (no lock, as every frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcLogin.h"

#include <cstdint>

// The children of the "Game" frame.
enum UiGameChild : uint32_t {
    kUiGameLoading = 0,
    kUiGameAccountCreate = 1,
    kUiGameAccountEdit = 2,
    kUiGameCharCreate = 3,
    kUiGameStore = 4,
    kUiGamePreGame = 5,
    kUiGameView = 6,
    kUiGameSkillTextOffer = 7,
    kUiGameSessionWait = 8,
    kUiGameReconnectAccount = 9,
    kUiGameReconnectCharacter = 10,
    kUiGameMessage = 11,
    kUiGameConfirm = 12,
    kUiGameTravelWait = 13,
    kUiGameOtherDialog = 15,
    kUiGameServerError = 16,
    kUiGameLeaveError = 17,
};

// The answers of the screen-code query (UiGameGetState); the pre-game scene answers its own.
enum UiScreenCode : uint32_t {
    kUiScreenCodeAccountEdit = 0,
    kUiScreenCodePreGameCreate = 3, // the pre-game scene while character creation opens
    kUiScreenCodeCharCreate = 4,
    kUiScreenCodeStore = 6,
    kUiScreenCodeLoading = 7,
    kUiScreenCodeInGame = 8,
    kUiScreenCodeLeaving = 9,
    kUiScreenCodeNone = 10,
};

// The UI's own notifications the frame exchanges (on the toolkit's base).
enum : uint32_t {
    // Records travel as wparam (a pointer), texts as the pointer itself.
    kUiMsgSession = kUiMsgBase + 0x50,          // {a, b}: a game session starts / ends ({0, 0})
    kUiMsgLeaveRequested = kUiMsgBase + 0x9A,   // {a, b}
    kUiMsgMessageDialog = kUiMsgBase + 0xA7,    // const UiMessageWindowArgs*
    kUiMsgLeaveGame = kUiMsgBase + 0x10D,       // {code}
    kUiMsgLoadingScreen = kUiMsgBase + 0x10E,   // UiLoadingArgs*
    kUiMsgServerError = kUiMsgBase + 0x10F,     // UiServerErrorArgs*
    kUiMsgSkillImages = kUiMsgBase + 0x110,     // {count, list}
    kUiMsgConfirmDialog = kUiMsgBase + 0x13B,   // const UiConfirmArgs*
    kUiMsgRatingStart = kUiMsgBase + 0x141,
    kUiMsgRatingStop = kUiMsgBase + 0x142,
    kUiMsgCreationQuery = kUiMsgBase + 0x166,   // reply word preset 0: a character creation is open
    kUiMsgStayQuery = kUiMsgBase + 0x167,       // reply word preset 0: leaving keeps the game
    kUiMsgTravelOutpost = kUiMsgBase + 0x175,
    kUiMsgTravelTarget = kUiMsgBase + 0x176,    // {four words}
    kUiMsgTravelLastEntered = kUiMsgBase + 0x177,
    kUiMsgTravelThird = kUiMsgBase + 0x178,
};

// Notifications of the services the frame listens to.
enum : uint32_t {
    kUiMsgPlayerReady = kUiMsgBase + 0x13,      // the player's own character is ready
    kUiMsgAgentViewCreated = kUiMsgBase + 0x6F, // the controlled agent's view was created
    kUiMsgMapEntered = kUiMsgBase + 0x75,
    kUiMsgConnectStep = kUiMsgBase + 0x8C,
    kUiMsgOpenCharCreate = kUiMsgBase + 0x92,
    kUiMsgMapLoad = kUiMsgBase + 0x95,          // UiMapLoadArgs*
    kUiMsgCharSummary = kUiMsgBase + 0x98,      // const UiCharSummaryArgs*
};

// Messages to the pre-game scene.
enum : uint32_t {
    kUiPreGameRestart = 70,    // start again after an aborted character creation
    kUiPreGameCreateOpens = 71,
    kUiPreGameScreenCode = 78, // reply: its screen code
    kUiPreGameAutoLogin = 79,  // const UiAutoLogin*
    kUiPreGameLoggedIn = 80,   // const GcLoginResult*
    kUiPreGameStoreClosed = 82,
    kUiPreGameShow = 83,       // 0 hide, 1 show
};

// Notifications of the pre-game scene (child 5).
enum : uint32_t {
    kUiPreGameNotifyAccountCreate = 6,
    kUiPreGameNotifyAccountEdit = 7,
    kUiPreGameNotifyAccountEditAlt = 9,
    kUiPreGameNotifyStore = 10,      // argument: const UiStoreOpenRecord*
    kUiPreGameNotifyLoggedIn = 11,   // argument: const GcLoginResult*
    kUiPreGameNotifyEnterWorld = 12, // argument: const UiEnterWorld*
    kUiPreGameNotifyAccountName = 13,
    kUiPreGameNotifyCreateSession = 14,
};

// The store's opening record (the pre-game scene's notification 10, handed on from the
// character selection's store button): the opening value sent with the store's opening
// request, the offer flags and whether it opens on the promotion page. A plain opening is all
// zero.
struct UiStoreOpenRecord {
    uint32_t openingValue;
    uint32_t offerFlags;
    uint32_t openOnPromo;
};
static_assert(sizeof(UiStoreOpenRecord) == 12, "three words");

// The automatic login the pre-game scene gets once (message 79).
struct UiAutoLogin {
    const wchar_t* account;
    const wchar_t* password;
    const wchar_t* character;
};

// A loading screen starts (0x1000010E): its three words, the loading screen's creation record.
struct UiLoadingArgs {
    uint32_t map;   // the destination
    uint32_t reuse; // the destination is the map on show
    uint32_t wait;  // for the downloader's progress tracking
};
static_assert(sizeof(UiLoadingArgs) == 12, "the loading screen's record is three words");

// A server error (0x1000010F, the mission service's eight words): {code, the 24-byte address as
// six words, extra}.
struct UiServerErrorArgs {
    uint32_t code;
    uint32_t words[6];
    uint32_t extra;
};
static_assert(sizeof(UiServerErrorArgs) == 32, "the server error record is eight words");

// Skill images wanted (0x10000110): the file ids of skill icons the mission service lists for a
// map it prepares; each is asked of the skill image cache.
struct UiSkillImagesArgs {
    uint32_t count;
    const uint32_t* fileIds;
};

// The mission service's map-load request (0x10000095).
struct UiMapLoadArgs {
    const wchar_t* fileName;
    uint32_t map;
    uint32_t musicFlag;
    float spawnX, spawnY;
    uint32_t spawnValue;
    uint32_t connectFlags;
    uint32_t* result;
};

// Entering the world (pre-game notification 12, character creation notification 8): the map
// (877 = choose), a 16-byte target and the character's summary bytes.
struct UiEnterWorld {
    uint32_t map;
    uint32_t target[4];
    uint32_t playKind;
    uint32_t summaryLength;
    const uint8_t* summary;
};

enum UiTravelKind : uint32_t {
    kUiTravelTarget = 0,
    kUiTravelMap = 1,
    kUiTravelThird = 2,
    kUiTravelNone = 3,
};

struct UiTravelRequest {
    uint32_t a, b, c, d;     // 16-byte target id, zero when none
    uint32_t district;       // 0 any
    int32_t language;        // -1 not given
    uint32_t map;            // 877 none
    int32_t territory;       // -3 not given
    uint32_t kind;           // UiTravelKind
    uint32_t mapTypeFlag;    // kind 1: the map's record type is 2, 14 or 18
};
static_assert(sizeof(UiTravelRequest) == 40, "travel request record");

// The character in play as its summary needs it (filled by the character service).
struct UiCharSummaryValues {
    uint32_t pvp;        // the controlled player's flag
    uint32_t profession; // 0 to 10
    uint32_t look, campaign, secondary, level, extraFlag;
    uint32_t count;      // equipment entries, at most 5
    uint32_t items[5], components[5], colours[5], extras[5];
};

// The character summary request (0x10000098, the mission service's three words): map (877 = the
// current one), map value, kind.
struct UiCharSummaryArgs {
    uint32_t map;
    uint32_t mapValue;
    uint32_t kind;
};
static_assert(sizeof(UiCharSummaryArgs) == 12, "the summary request is three words");

// A server message window (0x100000A7): the record holds the text's address.
struct UiMessageWindowArgs {
    const wchar_t* text;
};

// A party notice to confirm (0x1000013B): {notice code, coded text}.
struct UiConfirmArgs {
    uint32_t notice;
    const wchar_t* text;
};

// The texts the frame shows for these two records (null record or text: none).
const wchar_t* UiGameMessageWindowText(intptr_t record);
const wchar_t* UiGameConfirmText(intptr_t record);
// Builds and sends the summary of the character in play; 0 when nothing was sent (no character,
// no map, or values out of range, which are logged).
uint32_t UiGameSendSummary(const UiCharSummaryArgs& args);

intptr_t UiGameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

const UiTravelRequest& UiGamePendingTravel();
// The travel request entering the world builds (before it is sent), from the "resetmap" switch
// and number option 53, and the same rule with those two given.
UiTravelRequest UiGameBuildEnterTravel(const UiEnterWorld& enter);
UiTravelRequest UiGameEnterTravelFor(const UiEnterWorld& enter, bool resetMap, uint32_t startMap);
