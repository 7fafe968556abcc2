// The "Game" frame's screen machine, driven by broadcasts and child notifications with recording
// screen procedures and the neighbour recorder: the screen-code query, the one automatic login,
// loading screens and the in-game view, errors and log-outs, entering the world, travel; and the
// reconnect dialog with and without its countdown.
#include "Engine/Frames/FrTest.h"
#include "tests/Ui/UiArtHarness.h"

#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiApi.h"
#include "Ui/UiApiInternal.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiGame.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiRoot.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_game_test {

namespace {

// What the recording screens saw: creations and control messages.
struct ScreenEvent {
    UiScreenProcId screen;
    uint32_t code; // 9 creation, else the message
    std::wstring text[3];
    uint32_t words[3]; // the loading screen's creation record
};
struct Recorder {
    std::vector<ScreenEvent> events;
    uint32_t preGameCode = 2;
    std::wstring account;
    uint32_t chatDrops = 0;
    uint32_t reconnectTarget = 0;
    std::string reconnectKey;          // the character key the stored reconnect record names
    std::vector<uint32_t> creations;   // the creation sessions asked for, by their flag
    std::string playKey;               // the character marked for play: key and name
    std::wstring playName;
    uint32_t needsMapServer = 0;
    uint32_t mapLoadResult = 1;
    std::vector<UiTravelRequest> sent, requested;
    std::vector<uint32_t> sentFlags;
    uint32_t ownMap = 877, mapId = 877, instanceType = 0, districtLanguage = 0;
    std::vector<int32_t> stored;
};
Recorder& Rec() {
    static Recorder r;
    return r;
}

template <UiScreenProcId Id>
intptr_t ScreenProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgAttach) {
        ScreenEvent e{Id, 9, {}, {}};
        const auto* word = reinterpret_cast<const intptr_t*>(wp);
        if (Id == kUiScreenLoading && word && *word) std::memcpy(e.words, reinterpret_cast<const void*>(*word), 12);
        Rec().events.push_back(e);
    }
    if (msg->code >= 70 && msg->code <= 83) {
        ScreenEvent e{Id, msg->code, {}, {}};
        if (Id == kUiScreenPreGame && msg->code == kUiPreGameAutoLogin && wp) {
            const auto* l = reinterpret_cast<const UiAutoLogin*>(wp);
            e.text[0] = l->account;
            e.text[1] = l->password;
            e.text[2] = l->character;
        }
        Rec().events.push_back(e);
        if (Id == kUiScreenPreGame && msg->code == kUiPreGameScreenCode && lp)
            *reinterpret_cast<uint32_t*>(lp) = Rec().preGameCode;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class UiGameTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        Rec() = Recorder{};
        UiScreenProcSet(kUiScreenPreGame, &ScreenProc<kUiScreenPreGame>);
        UiScreenProcSet(kUiScreenLoading, &ScreenProc<kUiScreenLoading>);
        UiScreenProcSet(kUiScreenGameView, &ScreenProc<kUiScreenGameView>);
        UiScreenProcSet(kUiScreenCharCreate, &ScreenProc<kUiScreenCharCreate>);
        UiScreenProcSet(kUiScreenStore, &ScreenProc<kUiScreenStore>);
        UiScreenProcSet(kUiScreenAccountEdit, &ScreenProc<kUiScreenAccountEdit>);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ChatDropState = [] { ++Rec().chatDrops; };
        t.MissionCliGetAccountName = [] { return Rec().account.c_str(); };
        t.MissionCliSetAccountName = [](const wchar_t* name) { Rec().account = name ? name : L""; };
        t.MissionCliHasReconnectTarget = [] { return Rec().reconnectTarget; };
        t.MissionCliClearReconnectTarget = [] {
            Rec().reconnectTarget = 0;
            Rec().reconnectKey.clear();
        };
        t.MissionCliHasReconnectFor = [](const uint8_t* key) {
            return key && Rec().reconnectKey == std::string(reinterpret_cast<const char*>(key), 16) ? 1u : 0u;
        };
        t.MissionCliStartCreation = [](uint32_t pvp) { Rec().creations.push_back(pvp); };
        t.MissionCliSetPlayCharacter = [](const uint8_t* key, const wchar_t* name) {
            Rec().playKey.assign(reinterpret_cast<const char*>(key), 16);
            Rec().playName = name ? name : L"(null)";
        };
        t.MissionCliTravelNeedsMapServer = [] { return Rec().needsMapServer; };
        t.MissionCliRequestMapServer = [](const UiTravelRequest* r) { Rec().requested.push_back(*r); };
        t.MissionCliSendTravel = [](const UiTravelRequest* r, uint32_t flag) {
            Rec().sent.push_back(*r);
            Rec().sentFlags.push_back(flag);
        };
        t.MissionCliGetOwnMapId = [] { return Rec().ownMap; };
        t.MissionCliGetMapId = [] { return Rec().mapId; };
        t.MissionCliGetInstanceType = [] { return Rec().instanceType; };
        t.MissionCliGetDistrictLanguage = [] { return Rec().districtLanguage; };
        t.MapLoad = [](const wchar_t*, uint32_t, MsProgressProc, void*) { return Rec().mapLoadResult; };
        UiNeighboursSet(&t);
        UiTestHooks hooks{};
        hooks.storeTerritory = [](int32_t territory) { Rec().stored.push_back(territory); };
        UiTestSetHooks(&hooks);
    }
    void TearDown() override {
        UiTestSetHooks(nullptr);
        if (game && FrameIsValid(game)) FrameDestroy(game);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        UiNeighboursSet(nullptr);
        UiTestSetStartRecord(nullptr);
        UiArtHarness::TearDown();
    }
    void Start() { game = Create(&UiGameProc, 0, 2, 0, L"Game"); }
    FrameId GameChild(uint32_t id) const { return FrameGetChild(game, id); }
    void Notify(uint32_t child, uint32_t code, intptr_t argument = 0) {
        FrameId c = GameChild(child);
        ASSERT_NE(c, 0u) << child;
        FrameNotify(c, code, argument, 0);
    }
    size_t Count(UiScreenProcId screen, uint32_t code) const {
        size_t n = 0;
        for (const ScreenEvent& e : Rec().events) n += e.screen == screen && e.code == code;
        return n;
    }
    void Send(uint32_t code, const void* record = nullptr, intptr_t lparam = 0) {
        FrameBroadcast(code, reinterpret_cast<intptr_t>(record), lparam);
    }
    FrameId game = 0;
};

TEST_F(UiGameTest, ScreenCodeFollowsTheChildOnShow) {
    EXPECT_EQ(UiGameGetState(), kUiScreenCodeNoGame);
    Start();
    EXPECT_EQ(UiGameGetState(), 2u); // the pre-game scene's own answer
    // A store visit answers 6 although the pre-game scene still exists.
    Notify(kUiGamePreGame, kUiPreGameNotifyStore);
    ASSERT_NE(GameChild(kUiGameStore), 0u);
    ASSERT_NE(GameChild(kUiGamePreGame), 0u);
    EXPECT_EQ(UiGameGetState(), 6u);
    Notify(kUiGameStore, 6);
    FrameDestroy(GameChild(kUiGameStore));
    EXPECT_EQ(UiGameGetState(), 2u);
    Notify(kUiGamePreGame, kUiPreGameNotifyAccountEdit);
    EXPECT_EQ(UiGameGetState(), 0u);
    // A loading screen replaces everything; the in-game view answers 8, then 9 while leaving.
    const UiLoadingArgs loading{1, 2, 3};
    Send(kUiMsgLoadingScreen, &loading);
    EXPECT_EQ(GameChild(kUiGamePreGame), 0u);
    EXPECT_EQ(UiGameGetState(), 7u);
    Send(kUiMsgPlayerReady);
    EXPECT_EQ(UiGameGetState(), 8u);
    const uint32_t leave[2] = {1, 0};
    Send(kUiMsgLeaveRequested, leave);
    EXPECT_EQ(UiGameGetState(), 9u);
}

// While the store is open over the pre-game scene, the scene does no custom drawing.
TEST_F(UiGameTest, TheSceneUnderTheStoreDrawsNothingOfItsOwn) {
    Start();
    const FrameId scene = GameChild(kUiGamePreGame);
    ASSERT_NE(scene, 0u);
    EXPECT_EQ(FrameGetState(scene) & kFrameStateNoCustomDraw, 0u);
    Notify(kUiGamePreGame, kUiPreGameNotifyStore);
    ASSERT_NE(GameChild(kUiGameStore), 0u);
    EXPECT_NE(FrameGetState(scene) & kFrameStateNoCustomDraw, 0u);
    // The store covers the whole "Game" frame.
    FrameSetRect(game, FramePoint{0, 0}, FrameSize{800, 600});
    Step(0.016f);
    const struct FrameRect store = FrameGetFrameRect(GameChild(kUiGameStore)), whole = FrameGetFrameRect(game);
    EXPECT_GT(whole.x2 - whole.x1, 0.0f);
    EXPECT_EQ(store.x1, whole.x1);
    EXPECT_EQ(store.y1, whole.y1);
    EXPECT_EQ(store.x2, whole.x2);
    EXPECT_EQ(store.y2, whole.y2);
    Notify(kUiGameStore, 6);
    EXPECT_EQ(FrameGetState(scene) & kFrameStateNoCustomDraw, 0u);
}

TEST_F(UiGameTest, TheStartPasswordServesOneAutomaticLogin) {
    UiStartRecord start{};
    std::wcscpy(start.email, L"wren@example.test");
    std::wcscpy(start.password, L"tern-and-gull");
    std::wcscpy(start.character, L"Aldra Fenn");
    UiTestSetStartRecord(&start);
    Start();
    ASSERT_EQ(Count(kUiScreenPreGame, kUiPreGameAutoLogin), 1u);
    const ScreenEvent* login = nullptr;
    for (const ScreenEvent& e : Rec().events)
        if (e.code == kUiPreGameAutoLogin) login = &e;
    EXPECT_EQ(login->text[0], L"wren@example.test");
    EXPECT_EQ(login->text[1], L"tern-and-gull");
    EXPECT_EQ(login->text[2], L"Aldra Fenn");
    // The UI's copy is zeroed once handed on.
    const UiStartRecord& kept = UiStartRecordGet();
    for (wchar_t c : kept.password) ASSERT_EQ(c, 0);
    // A log-out opens an empty login.
    const uint32_t error[8] = {1};
    Send(kUiMsgServerError, error);
    EXPECT_EQ(Rec().chatDrops, 1u);
    EXPECT_EQ(Count(kUiScreenPreGame, 9), 2u);
    EXPECT_EQ(Count(kUiScreenPreGame, kUiPreGameAutoLogin), 1u);
}

TEST_F(UiGameTest, CharacterCreationSessionHoldsOffLoadingScreensAndLogOuts) {
    Start();
    Notify(kUiGamePreGame, kUiPreGameNotifyCreateSession);
    EXPECT_EQ(UiGameFlags() & 1u, 1u);
    EXPECT_NE(GameChild(kUiGameSessionWait), 0u);
    const UiLoadingArgs loading{1, 2, 3};
    Send(kUiMsgLoadingScreen, &loading);
    EXPECT_EQ(GameChild(kUiGameLoading), 0u);
    // Code 1 does not log out while the session is open ...
    UiServerErrorArgs error{1, {}, 0};
    Send(kUiMsgServerError, &error);
    EXPECT_EQ(Rec().chatDrops, 0u);
    // ... the session opens character creation ...
    Rec().preGameCode = 3;
    Send(kUiMsgOpenCharCreate);
    EXPECT_NE(GameChild(kUiGameCharCreate), 0u);
    EXPECT_EQ(Count(kUiScreenPreGame, kUiPreGameCreateOpens), 1u);
    EXPECT_EQ(UiGameGetState(), 4u);
    // ... and leaving it ends the session: code 1 logs out again.
    Notify(kUiGameCharCreate, 7);
    EXPECT_EQ(UiGameFlags() & 1u, 0u);
    Send(kUiMsgServerError, &error);
    EXPECT_EQ(Rec().chatDrops, 1u);
}

// Starting a creation session asks the mission service for it, with the kind page's choice as
// the player-versus-player flag, which the session flags keep as bit 1.
TEST_F(UiGameTest, CreationSessionAsksTheMissionServiceWithTheKindChosen) {
    struct Case {
        intptr_t argument;
        uint32_t pvp, flags;
    } cases[] = {{0, 0, 1}, {1, 1, 3}};
    for (const Case& c : cases) {
        Start();
        Rec().creations.clear();
        Notify(kUiGamePreGame, kUiPreGameNotifyCreateSession, c.argument);
        EXPECT_EQ(Rec().creations, std::vector<uint32_t>{c.pvp}) << c.argument;
        EXPECT_EQ(UiGameFlags() & 3u, c.flags) << c.argument;
        EXPECT_NE(GameChild(kUiGameSessionWait), 0u);
        FrameDestroy(game);
        game = 0;
    }
}

TEST_F(UiGameTest, InGameViewAndTheLoadingScreen) {
    Start();
    // Without a loading screen and without connect flag bit 0: logged, the view comes anyway.
    const size_t lines = LogLines().size();
    Send(kUiMsgPlayerReady);
    EXPECT_NE(GameChild(kUiGameView), 0u);
    EXPECT_GT(LogLines().size(), lines);
    // With a loading screen the view tells it to finish (message 70) and keeps it. The screen
    // gets the service's words as they came: {map id, reuse flag, wait flag}.
    const UiLoadingArgs loading{1, 2, 3};
    Send(kUiMsgLoadingScreen, &loading);
    const ScreenEvent* created = nullptr;
    for (const ScreenEvent& e : Rec().events)
        if (e.screen == kUiScreenLoading && e.code == 9) created = &e;
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->words[0], 1u);
    EXPECT_EQ(created->words[1], 2u);
    EXPECT_EQ(created->words[2], 3u);
    EXPECT_EQ(GameChild(kUiGameView), 0u);
    uint32_t result = 7;
    UiMapLoadArgs load{L"map", 10, 0, 0, 0, 0, 0, &result};
    Send(kUiMsgMapLoad, &load);
    EXPECT_EQ(result, 1u);
    Send(kUiMsgAgentViewCreated);
    EXPECT_NE(GameChild(kUiGameView), 0u);
    EXPECT_NE(GameChild(kUiGameLoading), 0u);
    EXPECT_EQ(Count(kUiScreenLoading, 70), 1u);
    // A second agent-view notice does not make a second view.
    Send(kUiMsgAgentViewCreated);
    EXPECT_EQ(Count(kUiScreenGameView, 9), 2u);
    // Nor does the server's "own character ready" sent again (it asserted on the view there).
    const size_t before = LogLines().size();
    Send(kUiMsgPlayerReady);
    EXPECT_EQ(Count(kUiScreenGameView, 9), 2u);
    EXPECT_NE(GameChild(kUiGameView), 0u);
    EXPECT_GT(LogLines().size(), before);
}

TEST_F(UiGameTest, MapLoadWithConnectFlagBitZeroSkipsTheLoadingScreen) {
    Start();
    const UiLoadingArgs loading{1, 2, 3};
    Send(kUiMsgLoadingScreen, &loading);
    uint32_t result = 0;
    UiMapLoadArgs load{L"map", 10, 0, 0, 0, 0, 1, &result};
    Send(kUiMsgMapLoad, &load);
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(UiGameConnectFlags(), 1u);
    const size_t lines = LogLines().size();
    Send(kUiMsgPlayerReady);
    EXPECT_NE(GameChild(kUiGameView), 0u);
    EXPECT_EQ(Count(kUiScreenLoading, 70), 0u);
    EXPECT_EQ(LogLines().size(), lines);
    // A failed load leaves the result word 0 and the flags as they were.
    Rec().mapLoadResult = 0;
    result = 5;
    UiMapLoadArgs failed{L"map", 11, 0, 0, 0, 0, 0, &result};
    Send(kUiMsgMapLoad, &failed);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(UiGameConnectFlags(), 1u);
}

TEST_F(UiGameTest, EnteringTheWorldChoosesTheMap) {
    UiEnterWorld choose{877, {0, 0, 0, 0}, 1, 0, nullptr};
    struct Case {
        bool resetMap;
        uint32_t startMap;
        uint32_t kind, map;
    } cases[] = {
        {true, 0, kUiTravelMap, 0},     // "resetmap"
        {false, 10, kUiTravelMap, 10},  // option 53 with a valid map
        {true, 10, kUiTravelMap, 0},    // "resetmap" first
        {false, 877, kUiTravelMap, 0},  // 877 is no map: no summary either -> map 0
        {false, 900, kUiTravelMap, 0},  // above 876 -> map 0
    };
    for (const Case& c : cases) {
        const UiTravelRequest r = UiGameEnterTravelFor(choose, c.resetMap, c.startMap);
        EXPECT_EQ(r.kind, c.kind) << c.resetMap << " " << c.startMap;
        EXPECT_EQ(r.map, c.map) << c.resetMap << " " << c.startMap;
    }
    // A target wins over both; a given map is travelled to.
    UiEnterWorld target{877, {1, 2, 3, 4}, 1, 0, nullptr};
    const UiTravelRequest t = UiGameEnterTravelFor(target, true, 10);
    EXPECT_EQ(t.kind, uint32_t(kUiTravelTarget));
    EXPECT_EQ(t.c, 3u);
    UiEnterWorld given{12, {0, 0, 0, 0}, 1, 0, nullptr};
    EXPECT_EQ(UiGameEnterTravelFor(given, true, 10).map, 12u);
}

TEST_F(UiGameTest, TravelGoesThroughTheMapServerWhenTheServiceAsks) {
    Start();
    // A drawn frame holds its models until travel leaves the pre-game scene: they all go.
    const FrameId drawn = CreateAt(&UiRootRatingProc, FrameRect{0, 0, 40, 40}, 0, 7);
    Draw();
    ASSERT_EQ(FrameGetLayerModels(drawn, 7, nullptr), 1u);
    UiEnterWorld given{12, {0, 0, 0, 0}, 1, 0, nullptr};
    Notify(kUiGamePreGame, kUiPreGameNotifyEnterWorld, reinterpret_cast<intptr_t>(&given));
    EXPECT_EQ(FrameGetLayerModels(drawn, 7, nullptr), 0u);
    EXPECT_EQ(FrameGetDirtyLayers(drawn), 0xFFFFFFFFu);
    ASSERT_EQ(Rec().sent.size(), 1u);
    EXPECT_EQ(Rec().sent[0].map, 12u);
    Rec().needsMapServer = 1;
    Send(kUiMsgTravelOutpost);
    ASSERT_EQ(Rec().requested.size(), 1u);
    EXPECT_EQ(Rec().requested[0].map, 549u);
    ASSERT_NE(GameChild(kUiGameTravelWait), 0u);
    EXPECT_EQ(FrameIsEnabled(GameChild(kUiGamePreGame)), 0u);
    // Cancelling the wait enables the screens again.
    Notify(kUiGameTravelWait, 7);
    EXPECT_EQ(GameChild(kUiGameTravelWait), 0u);
    EXPECT_EQ(FrameIsEnabled(GameChild(kUiGamePreGame)), 1u);
}

TEST_F(UiGameTest, ReconnectOffersAndTheirAnswers) {
    Start();
    // Leaving with code 7 and a reconnect target offers to reconnect instead of logging out.
    Rec().reconnectTarget = 1;
    Send(kUiMsgPlayerReady);
    const uint32_t code7 = 7;
    Send(kUiMsgLeaveGame, &code7);
    ASSERT_NE(GameChild(kUiGameReconnectAccount), 0u);
    EXPECT_EQ(GameChild(kUiGameView), 0u);
    // No: the target is cleared and the player logged out.
    Notify(kUiGameReconnectAccount, 7);
    EXPECT_EQ(Rec().reconnectTarget, 0u);
    EXPECT_EQ(Rec().chatDrops, 1u);
    // Errors 5 and 187 offer it with the countdown; others show the error dialog.
    Rec().reconnectTarget = 1;
    UiServerErrorArgs e5{5, {}, 0};
    Send(kUiMsgServerError, &e5);
    EXPECT_NE(GameChild(kUiGameReconnectAccount), 0u);
    EXPECT_NE(ChildNamed(L"TxtTimer", GameChild(kUiGameReconnectAccount)), 0u);
    Rec().reconnectTarget = 0;
    UiServerErrorArgs e40{40, {}, 0};
    Send(kUiMsgServerError, &e40);
    EXPECT_NE(GameChild(kUiGameServerError), 0u);
}

TEST_F(UiGameTest, YesReconnectsUnlessTheServiceAnswersAnError) {
    static uint32_t s_answer = 0, s_calls = 0;
    s_calls = 0;
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.ChatDropState = [] { ++Rec().chatDrops; };
    t.MissionCliHasReconnectTarget = [] { return 1u; };
    t.MissionCliReconnect = [] {
        ++s_calls;
        return s_answer;
    };
    UiNeighboursSet(&t);
    Start();
    for (uint32_t answer : {5u, 0u}) {
        s_answer = answer;
        const uint32_t drops = Rec().chatDrops;
        UiReconnectCreate(game, kUiGameReconnectAccount, 0, 47342);
        Notify(kUiGameReconnectAccount, 6);
        EXPECT_EQ(GameChild(kUiGameReconnectAccount), 0u);
        // An error stops there; success logs out and tells the player with a message box.
        EXPECT_EQ(Rec().chatDrops, drops + (answer ? 0 : 1)) << answer;
        EXPECT_EQ(GameChild(kUiGameLeaveError) != 0, answer == 0) << answer;
    }
    EXPECT_EQ(s_calls, 2u);
}

TEST_F(UiGameTest, AnAccountLoggedInKeepsItsTerritoryAndOffersWhatWaits) {
    const bool had = UiContextExists();
    if (!had) UiContextCreate();
    Start();
    GcLoginResult reply{};
    std::wcscpy(reply.accountName, L"ferris@example.test");
    reply.territory = 2;
    reply.loginKey[0] = 9;
    // The reconnect record names another character than the one chosen in this process (none
    // was), the one the login reply names as current.
    Rec().reconnectTarget = 0;
    std::memset(reply.characterKey, 0x5A, 16);
    Rec().reconnectKey.assign(16, char(0x5A));
    PrSetFlag(37, 1);
    Notify(kUiGamePreGame, kUiPreGameNotifyLoggedIn, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(Rec().account, L"ferris@example.test");
    EXPECT_EQ(PrGetNumber(21), 2u);
    EXPECT_EQ(Rec().stored, std::vector<int32_t>{2});
    EXPECT_EQ(Count(kUiScreenPreGame, kUiPreGameLoggedIn), 1u);
    EXPECT_NE(GameChild(kUiGameReconnectCharacter), 0u);
    // The server-kept flags went with the blobs and no blob came: no skill-text offer.
    EXPECT_EQ(PrGetFlag(37), 0u);
    EXPECT_EQ(GameChild(kUiGameSkillTextOffer), 0u);
    // No: the dialog goes and the target is cleared; the player stays logged in.
    Notify(kUiGameReconnectCharacter, 7);
    EXPECT_EQ(GameChild(kUiGameReconnectCharacter), 0u);
    EXPECT_EQ(Rec().reconnectKey, "");
    EXPECT_EQ(Rec().chatDrops, 0u);
    // A record of another character offers nothing, whatever this process chose before.
    Rec().reconnectTarget = 1;
    Rec().reconnectKey.assign(16, char(0x5B));
    Notify(kUiGamePreGame, kUiPreGameNotifyLoggedIn, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(GameChild(kUiGameReconnectCharacter), 0u);
    // A territory out of range is logged and not stored.
    reply.territory = 40;
    const size_t lines = LogLines().size(), stored = Rec().stored.size();
    Notify(kUiGamePreGame, kUiPreGameNotifyLoggedIn, reinterpret_cast<intptr_t>(&reply));
    EXPECT_EQ(PrGetNumber(21), 2u);
    EXPECT_EQ(Rec().stored.size(), stored);
    EXPECT_GT(LogLines().size(), lines);
    EXPECT_EQ(UiContextGet()->Key()[0], 9u);
    PrSetFlag(37, 0);
    if (!had) UiContextDestroy();
}

// Yes to the character's reconnect offer marks the account's current character for play (its
// key and name go to the mission service) before reconnecting.
TEST_F(UiGameTest, ReconnectingTheCharacterMarksTheCurrentCharacterForPlay) {
    uint8_t key[16];
    std::memset(key, 0x33, sizeof key);
    GcLoginSetCurrentCharacter(L"Quillon Marr", key);
    Start();
    UiReconnectCreate(game, kUiGameReconnectCharacter, 0, 47344);
    Notify(kUiGameReconnectCharacter, 6);
    EXPECT_EQ(GameChild(kUiGameReconnectCharacter), 0u);
    EXPECT_EQ(Rec().playName, L"Quillon Marr");
    EXPECT_EQ(Rec().playKey, std::string(16, char(0x33)));
    const uint8_t none[16] = {};
    GcLoginSetCurrentCharacter(L"", none);
}

TEST_F(UiGameTest, AccountCreationOpensTheWebPageWhereAccountsAreMadeThere) {
    UiScreenProcSet(kUiScreenAccountCreate, &ScreenProc<kUiScreenAccountCreate>);
    Start();
    struct Case {
        uint32_t language;
        int32_t install;
        bool screen;
    } cases[] = {{7, 5, false}, {7, 6, false}, {7, 2, true}, {0, 5, true}};
    static int32_t s_install = 0;
    for (const Case& c : cases) {
        s_install = c.install;
        UiTestHooks hooks{};
        hooks.storeTerritory = [](int32_t) {};
        hooks.installTerritory = [] { return s_install; };
        UiTestSetHooks(&hooks);
        UiLanguageSelect(c.language, 0);
        if (GameChild(kUiGameAccountCreate)) FrameDestroy(GameChild(kUiGameAccountCreate));
        const size_t before = Count(kUiScreenAccountCreate, 9);
        Notify(kUiGamePreGame, kUiPreGameNotifyAccountCreate);
        EXPECT_EQ(Count(kUiScreenAccountCreate, 9), before + (c.screen ? 1 : 0)) << c.language << " " << c.install;
    }
    UiLanguageSelect(0, 0);
}

TEST_F(UiGameTest, ConnectStepGoesToTheMissionService) {
    static uint32_t s_steps = 0;
    s_steps = 0;
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.MissionCliFinishConnectStep = [] { ++s_steps; };
    UiNeighboursSet(&t);
    Start();
    FrameBroadcast(kUiMsgConnectStep, 0, 0);
    EXPECT_EQ(s_steps, 1u);
}

// Leaving observing travels back to the map last entered as a participant (kind 1, flag 0), and
// nowhere when there is none.
TEST_F(UiGameTest, LeavingObservingTravelsBackToTheMapLastEnteredAsAParticipant) {
    Start();
    Rec().ownMap = 877;
    Send(kUiMsgTravelLastEntered);
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_TRUE(Rec().requested.empty());
    Rec().ownMap = 12;
    Send(kUiMsgTravelLastEntered);
    ASSERT_EQ(Rec().sent.size(), 1u);
    EXPECT_EQ(Rec().sent[0].kind, uint32_t(kUiTravelMap));
    EXPECT_EQ(Rec().sent[0].map, 12u);
    EXPECT_EQ(Rec().sentFlags[0], 0u);
    // Observing, the request goes to the map-server lookup instead.
    Rec().needsMapServer = 1;
    Send(kUiMsgTravelLastEntered);
    ASSERT_EQ(Rec().requested.size(), 1u);
    EXPECT_EQ(Rec().requested[0].map, 12u);
}

// The summary's neighbours: the map in play (the recorder's), a map value of 31, a character of
// profession 3 without equipment; the summary written and the number sent are kept.
MsCliSummary s_written{};
uint32_t s_summariesSent = 0;
constexpr uint32_t kSummaryMapValue = 31;

// A map whose summary location is remembered (not of the types that never are), installed as the
// map in play with the summary's neighbours.
uint32_t SummaryMapInPlay() {
    uint32_t map = 0;
    for (uint32_t m = 1; m < 877 && !map; ++m) {
        const ConstMissionRow* row = ConstMissionGet(m);
        if (row->type != 0 && row->type != 4 && row->type != 19 && row->type != 21 && !(row->flags & kCharSummaryMapNotRemembered))
            map = m;
    }
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.MissionCliGetMapId = [] { return Rec().mapId; };
    t.MissionCliGetInstanceType = [] { return Rec().instanceType; };
    t.MissionCliGetMapValue = [] { return kSummaryMapValue; };
    t.MissionCliGetDistrictLanguage = [] { return Rec().districtLanguage; };
    t.CharCliGetSummaryValues = [](UiCharSummaryValues* out) {
        *out = UiCharSummaryValues{};
        out->profession = 3;
        return 1u;
    };
    t.MissionCliWriteSummary = [](const MsCliSummary* s, std::vector<uint8_t>* out) {
        s_written = *s;
        out->assign(24, 1);
    };
    t.MissionCliSendSummary = [](const uint8_t*, uint32_t, const wchar_t*) { ++s_summariesSent; };
    UiNeighboursSet(&t);
    Rec().mapId = map;
    return map;
}

// An instance (a non-zero instance type) is no district to remember, and a character left in an
// instance of type 1 is not placed back there: its summary keeps no map.
TEST_F(UiGameTest, InstancesAreNeitherRememberedDistrictsNorSummaryLocations) {
    const uint32_t map = SummaryMapInPlay();
    ASSERT_NE(map, 0u);
    struct Case {
        uint32_t instanceType;
        bool districtKept, mapKept;
    } cases[] = {{0, true, true}, {1, false, false}, {2, false, true}};
    for (const Case& c : cases) {
        Rec().instanceType = c.instanceType;
        Rec().districtLanguage = 5 + c.instanceType;
        PrSetNumber(3, 0);
        Start();
        Send(kUiMsgPlayerReady);
        ASSERT_NE(GameChild(kUiGameView), 0u);
        EXPECT_EQ(PrGetNumber(3), c.districtKept ? Rec().districtLanguage : 0u) << c.instanceType;
        s_written = MsCliSummary{};
        ASSERT_EQ(UiGameSendSummary(UiCharSummaryArgs{877, 0, 0}), 1u);
        EXPECT_EQ(s_written.words[23], c.mapKept ? map : 0u) << c.instanceType;
        FrameDestroy(game);
        game = 0;
    }
}

// Releasing the session (here: the game frame goes) sends the summary of the character in play
// with the current map and the map value the server gave for it (message 429).
TEST_F(UiGameTest, TheSummaryOnReleaseCarriesTheMapValue) {
    const uint32_t map = SummaryMapInPlay();
    ASSERT_NE(map, 0u);
    Rec().instanceType = 0;
    Start();
    Send(kUiMsgPlayerReady);
    s_written = MsCliSummary{};
    s_summariesSent = 0;
    FrameDestroy(game);
    game = 0;
    ASSERT_EQ(s_summariesSent, 1u);
    EXPECT_EQ(s_written.words[23], map);
    EXPECT_EQ(s_written.words[24], kSummaryMapValue);
}

// The server's message window and the party's notice come as records: {text} and {notice, text}.
TEST_F(UiGameTest, ServerMessageWindowsAndPartyNoticesShowTheirTexts) {
    Start();
    const auto message = [&](uint32_t child) {
        const FrameId dialog = GameChild(child);
        const FrameId view = dialog ? FrameGetChild(dialog, kDlgMsgChildMessage) : 0;
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    };
    // A record without a text, or none, opens nothing.
    const UiMessageWindowArgs none{nullptr};
    const UiConfirmArgs noText{3, nullptr};
    Send(kUiMsgMessageDialog, &none);
    Send(kUiMsgConfirmDialog, &noText);
    Send(kUiMsgMessageDialog, nullptr);
    Send(kUiMsgConfirmDialog, nullptr);
    EXPECT_EQ(GameChild(kUiGameMessage), 0u);
    EXPECT_EQ(GameChild(kUiGameConfirm), 0u);
    const UiMessageWindowArgs window{L"The gate is shut."};
    Send(kUiMsgMessageDialog, &window);
    ASSERT_NE(GameChild(kUiGameMessage), 0u);
    EXPECT_EQ(message(kUiGameMessage), L"The gate is shut.");
    const UiConfirmArgs notice{3, L"Your party travels."};
    Send(kUiMsgConfirmDialog, &notice);
    ASSERT_NE(GameChild(kUiGameConfirm), 0u);
    EXPECT_EQ(message(kUiGameConfirm), L"Your party travels.");
}

TEST_F(UiGameTest, CharacterSummaryOutOfRangeIsLoggedAndNotSent) {
    static UiCharSummaryValues s_values{};
    static uint32_t s_sent = 0;
    s_sent = 0;
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.CharCliGetSummaryValues = [](UiCharSummaryValues* out) {
        *out = s_values;
        return 1u;
    };
    t.ItemCliItemExists = [](uint32_t item) { return item != 0 && item < 1000 ? 1u : 0u; };
    t.MissionCliWriteSummary = [](const MsCliSummary*, std::vector<uint8_t>* out) { out->assign(24, 1); };
    t.MissionCliSendSummary = [](const uint8_t*, uint32_t size, const wchar_t*) {
        EXPECT_LE(size, 64u);
        ++s_sent;
    };
    UiNeighboursSet(&t);
    struct Case {
        uint32_t profession, count, item;
        bool sent;
    } cases[] = {{3, 2, 12, true}, {10, 0, 0, true}, {11, 1, 12, false}, {200, 0, 0, false},
                 {3, 2, 0, false}, {3, 1, 5000, false}, {3, 6, 12, false}};
    for (const Case& c : cases) {
        s_values = UiCharSummaryValues{};
        s_values.profession = c.profession;
        s_values.count = c.count;
        for (uint32_t i = 0; i < 5; ++i) s_values.items[i] = c.item;
        const uint32_t before = s_sent;
        const size_t lines = LogLines().size();
        EXPECT_EQ(UiGameSendSummary(UiCharSummaryArgs{10, 0, 0}), c.sent ? 1u : 0u) << c.profession << " " << c.item;
        EXPECT_EQ(s_sent, before + (c.sent ? 1 : 0));
        if (!c.sent) {
            EXPECT_GT(LogLines().size(), lines);
        }
    }
    // The notification reaches the frame; 877 without a current map sends nothing.
    s_values = UiCharSummaryValues{};
    Start();
    const uint32_t before = s_sent;
    const UiCharSummaryArgs here{877, 0, 0};
    Send(kUiMsgCharSummary, &here);
    EXPECT_EQ(s_sent, before);
    const UiCharSummaryArgs there{10, 0, 0};
    Send(kUiMsgCharSummary, &there);
    EXPECT_EQ(s_sent, before + 1);
}

// The services around the frame, as one log of calls.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& c : calls) all += c + ";";
    return all;
}
uint32_t s_mapLoaded = 0;
uint32_t s_connectFlags220 = 0;

void SessionNeighbours() {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.MapLoad = [](const wchar_t* name, uint32_t, MsProgressProc, void*) {
        Calls().push_back("load " + std::string(name, name + std::wcslen(name)));
        s_mapLoaded = Rec().mapLoadResult;
        return Rec().mapLoadResult;
    };
    t.MapIsLoaded = [] { return s_mapLoaded; };
    t.MapUnload = [] {
        Calls().push_back("unload");
        s_mapLoaded = 0;
    };
    t.SndStopAll = [](uint32_t ms) { Calls().push_back("fade " + std::to_string(ms)); };
    t.MapSetId = [](uint32_t map) { Calls().push_back("map id " + std::to_string(map)); };
    t.SndSetMapId = [](uint32_t map) { Calls().push_back("sound map " + std::to_string(map)); };
    t.SndSetMusicState = [](uint32_t state) { Calls().push_back("music " + std::to_string(state)); };
    t.MapGetRect = [](float rect[4]) {
        rect[0] = -100.0f;
        rect[1] = -200.0f;
        rect[2] = 300.0f;
        rect[3] = 400.0f;
    };
    t.AgentWorldInit = [](const float rect[4]) {
        Calls().push_back("world " + std::to_string(int(rect[0])) + " " + std::to_string(int(rect[3])));
    };
    t.AgentViewInit = [] { Calls().push_back("view init"); };
    t.GmCameraFromSpawn = [](const float spawn[2], uint32_t value, float eye[3], float target[3]) {
        Calls().push_back("camera " + std::to_string(int(spawn[0])) + " " + std::to_string(int(spawn[1])) + " " +
                          std::to_string(value));
        eye[0] = spawn[0];
        eye[1] = spawn[1];
        eye[2] = 0.0f;
        target[0] = spawn[0] + 10.0f;
        target[1] = spawn[1];
        target[2] = 0.0f;
    };
    t.MapUpdate = [](const float eye[3], const float target[3]) {
        Calls().push_back("update " + std::to_string(int(eye[0])) + " " + std::to_string(int(target[0])));
    };
    t.ModelViewChanged = [](float x, float, float, float dx, float, float) {
        Calls().push_back("model view " + std::to_string(int(x)) + " " + std::to_string(int(dx)));
    };
    t.MapDrawOnce = [] { Calls().push_back("draw"); };
    t.CompositeReleaseAll = [] { Calls().push_back("composite"); };
    t.AgentViewShutdown = [] { Calls().push_back("view shutdown"); };
    t.GmSkillImagesAcquire = [] { Calls().push_back("skills acquire"); };
    t.GmSkillImagesRelease = [] { Calls().push_back("skills release"); };
    t.GmSkillImagesTrim = [] { Calls().push_back("skills trim"); };
    t.GmSkillImagesRequest = [](uint32_t file) { Calls().push_back("icon " + std::to_string(file)); };
    t.FriendModuleStart = [] { Calls().push_back("friends start"); };
    t.FriendModuleStop = [] { Calls().push_back("friends stop"); };
    t.GuildCliRefresh = [] { Calls().push_back("guild refresh"); };
    t.CrashSetContact = [](const wchar_t* a) { Calls().push_back("contact " + std::string(a, a + std::wcslen(a))); };
    t.MissionCliConnectFlagsSet = [] { return s_connectFlags220; };
    t.MissionCliScreenStateEnd = [] { Calls().push_back("screen end"); };
    t.ChatDropState = [] { ++Rec().chatDrops; };
    UiNeighboursSet(&t);
}

class UiGameSessionTest : public UiGameTest {
public:
    void SetUp() override {
        UiGameTest::SetUp();
        Calls().clear();
        s_mapLoaded = 0;
        s_connectFlags220 = 0;
        SessionNeighbours();
    }
};

TEST_F(UiGameSessionTest, MapLoadPreparesTheFirstFrame) {
    Start();
    Calls().clear();
    uint32_t result = 7;
    UiMapLoadArgs load{L"outpost", 12, 1, 50.0f, 60.0f, 3, 0, &result};
    Send(kUiMsgMapLoad, &load);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Joined(Calls()), "fade 500;load outpost;map id 12;sound map 12;music 0;world -100 400;view init;"
                               "camera 50 60 3;update 50 60;model view 50 1;draw;");
    // A map entry again while the map is loaded (the server's, with no leave between): the
    // agent view and the map in play go first, then the map loads as before (starting the agent
    // view a second time asserted).
    Calls().clear();
    result = 5;
    Send(kUiMsgMapLoad, &load);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Joined(Calls()), "view shutdown;unload;fade 500;load outpost;map id 12;sound map 12;music 0;world -100 400;"
                               "view init;camera 50 60 3;update 50 60;model view 50 1;draw;");
    // Without the music flag the music state is 1 (the earlier map gone, as leaving it does).
    s_mapLoaded = 0;
    Calls().clear();
    UiMapLoadArgs quiet{L"outpost", 13, 0, 0.0f, 0.0f, 0, 0, &result};
    Send(kUiMsgMapLoad, &quiet);
    EXPECT_NE(Joined(Calls()).find("music 1;"), std::string::npos);
    // A failed load stops after the load: result 0, nothing else prepared.
    s_mapLoaded = 0;
    Rec().mapLoadResult = 0;
    Calls().clear();
    result = 5;
    Send(kUiMsgMapLoad, &load);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Joined(Calls()), "fade 500;load outpost;");
}

TEST_F(UiGameSessionTest, LeavingTheGameReleasesTheSession) {
    Start();
    uint32_t result = 0;
    UiMapLoadArgs load{L"outpost", 12, 0, 0.0f, 0.0f, 0, 0, &result};
    Send(kUiMsgMapLoad, &load);
    Send(kUiMsgPlayerReady);
    ASSERT_NE(GameChild(kUiGameView), 0u);
    Calls().clear();
    const uint32_t code0 = 0;
    Send(kUiMsgLeaveGame, &code0);
    EXPECT_EQ(GameChild(kUiGameView), 0u);
    EXPECT_EQ(Joined(Calls()), "skills trim;composite;view shutdown;unload;");
    // Back to the pre-game scene, the account still logged in.
    EXPECT_NE(GameChild(kUiGamePreGame), 0u);
    EXPECT_EQ(Rec().chatDrops, 0u);
    // With the mission service's connection flags 0x220 set the departure stops after the
    // release: no new scene, no log-out, no error dialog.
    s_connectFlags220 = 1;
    Send(kUiMsgPlayerReady);
    const size_t scenes = Count(kUiScreenPreGame, 9);
    const uint32_t code40 = 40;
    Send(kUiMsgLeaveGame, &code40);
    EXPECT_EQ(GameChild(kUiGameView), 0u);
    EXPECT_EQ(Count(kUiScreenPreGame, 9), scenes);
    EXPECT_EQ(GameChild(kUiGameLeaveError), 0u);
}

TEST_F(UiGameSessionTest, TheFrameHoldsItsServicesForItsLifetime) {
    UiStartRecord record{};
    std::wcscpy(record.email, L"quill@example.test");
    UiTestSetStartRecord(&record);
    Start();
    EXPECT_EQ(Joined(Calls()), "friends start;contact quill@example.test;skills acquire;");
    // Skill icon files are asked of the cache one by one; an empty list asks for nothing.
    Calls().clear();
    const uint32_t files[3] = {5, 17, 900};
    const UiSkillImagesArgs wanted{3, files};
    Send(kUiMsgSkillImages, &wanted);
    const UiSkillImagesArgs none{4, nullptr};
    Send(kUiMsgSkillImages, &none);
    EXPECT_EQ(Joined(Calls()), "icon 5;icon 17;icon 900;");
    // A login refreshes the guilds and gives the crash reporter the account.
    Calls().clear();
    GcLoginResult reply{};
    std::wcscpy(reply.accountName, L"ferris@example.test");
    reply.territory = 0;
    Notify(kUiGamePreGame, kUiPreGameNotifyLoggedIn, reinterpret_cast<intptr_t>(&reply));
    EXPECT_NE(Joined(Calls()).find("guild refresh;contact ferris@example.test;"), std::string::npos) << Joined(Calls());
    Calls().clear();
    FrameDestroy(game);
    game = 0;
    EXPECT_EQ(Joined(Calls()), "composite;screen end;friends stop;skills release;");
}

// The reconnect dialog on its own.
class UiReconnectTest : public UiArtHarness {
public:
    std::string StringSource() const override {
        return "language 0\n25 Yes\n26 No\n1130 %str1%:%str2%\n47342 Lost\n";
    }
    std::wstring TimerText(FrameId dialog) {
        const FrameId t = ChildNamed(L"TxtTimer", dialog);
        if (!t) return L"";
        PumpTexts();
        Array<wchar_t> text;
        CtlTextGetText(t, &text);
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
};

TEST_F(UiReconnectTest, WithoutTheCountdownYesIsEnabledAtOnce) {
    const FrameId d = UiReconnectCreate(Parent(), 9, 0, 47342);
    ASSERT_NE(d, 0u);
    for (const wchar_t* name : {L"ImgIcon", L"TxtMessage", L"BtnYes", L"BtnNo"})
        EXPECT_NE(ChildNamed(name, d), 0u) << std::string(name, name + std::wcslen(name));
    EXPECT_EQ(ChildNamed(L"TxtTimer", d), 0u);
    EXPECT_EQ(FrameIsEnabled(ChildNamed(L"BtnYes", d)), 1u);
    // Yes raises 6, No raises 7.
    FrameNotify(ChildNamed(L"BtnYes", d), 6, 0, 0);
    FrameNotify(ChildNamed(L"BtnNo", d), 6, 0, 0);
    std::vector<uint32_t> codes;
    for (const UiNotice& n : Notices())
        if (n.sender == d && n.code >= 6) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{6, 7}));
}

TEST_F(UiReconnectTest, TheCountdownHoldsYesForThreeSeconds) {
    const FrameId d = UiReconnectCreate(Parent(), 9, 1, 47342);
    ASSERT_NE(ChildNamed(L"TxtTimer", d), 0u);
    EXPECT_EQ(FrameIsEnabled(ChildNamed(L"BtnYes", d)), 0u);
    std::vector<std::wstring> shown{TimerText(d)};
    for (int i = 0; i < 2; ++i) {
        Advance(1.01f);
        shown.push_back(TimerText(d));
    }
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"00:03", L"00:02", L"00:01"}));
    EXPECT_EQ(FrameIsEnabled(ChildNamed(L"BtnYes", d)), 0u);
    Advance(1.01f);
    EXPECT_EQ(ChildNamed(L"TxtTimer", d), 0u);
    EXPECT_EQ(FrameIsEnabled(ChildNamed(L"BtnYes", d)), 1u);
}

} // namespace

} // namespace ui_ui_game_test
