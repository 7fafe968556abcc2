// UiGame: see UiGame.h.
#include "Ui/UiGame.h"

#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Const/ConstMap.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcOps.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/UiApi.h"
#include "Ui/UiContext.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiError.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Runs the top-level screens of the client as children of one game frame and moves between login,
// character creation, loading and play. Notifications from the screens arrive in ChildNotify and
// broadcasts from the services in UiGameProc. Entering the world goes through EnterWorld and
// Travel to the mission service, whose later messages bring the loading screen, LoadMap and
// InGameView; LeaveGame releases the session and reopens the pre-game scene. The flags, the
// connect flags and the pending travel request are shared by these steps, so a flag has to be set
// before the message that reads it arrives.
constexpr char kSource[] = "UiGame";
// One past the last map id, 876, so a test for map >= kNoMap catches both the mark itself and ids
// out of range.
constexpr uint32_t kNoMap = 877;
constexpr ParamIndex kParamStartMap = static_cast<ParamIndex>(53);
constexpr uint32_t kNumTerritory = 21;
constexpr uint32_t kFlagSkillTextOffer = 37;

// s_flags
constexpr uint32_t kFlagCreateSession = 1u << 0;
// Set along with the create-session flag when the request carries a record; OpenCharCreate passes
// it to the creation screen.
constexpr uint32_t kFlagCreateForRecord = 1u << 1;
// Makes LeaveGame do a full Logout instead of returning to the pre-game scene with the account
// still logged in.
constexpr uint32_t kFlagLogoutToLogin = 1u << 2;
// Changes what ScreenCode answers while the game view is still up; opening the pre-game scene or a
// loading screen clears it.
constexpr uint32_t kFlagLeaving = 1u << 3;

uint32_t s_created = 0;
uint32_t s_flags = 0;
// Taken from the last successful map load. Bit 0 decides whether InGameView or the map-entered
// message sends 70 to the loading screen.
uint32_t s_missionConnectFlags = 0;
uint32_t s_downloadMode = 0;
uint32_t s_downloadTicks = 0;
// Kept after sending, so that the confirmation dialog can repeat the same journey.
UiTravelRequest s_pending{0, 0, 0, 0, 0, -1, kNoMap, -3, kUiTravelNone, 0};

// Create subscribes the game frame to each code here and UiGameProc has a case for each, so a new
// broadcast needs an entry in both places.
const uint32_t kSubscriptions[] = {
    kUiMsgPlayerReady, kUiMsgAgentViewCreated, kUiMsgMapEntered, kUiMsgConnectStep, kUiMsgOpenCharCreate,
    kUiMsgMapLoad, kUiMsgCharSummary, kUiMsgLeaveRequested, kUiMsgLeaveGame, kUiMsgServerError,
    kUiMsgLoadingScreen, kUiMsgSkillImages, kUiMsgConfirmDialog, kUiMsgMessageDialog, kUiMsgScreenQuery,
    kUiMsgTravelOutpost, kUiMsgTravelTarget, kUiMsgTravelLastEntered, kUiMsgTravelThird, kUiMsgTravelDistrict,
};

// A child that counts: it exists and is not being destroyed.
FrameId Live(FrameId game, uint32_t id) {
    const FrameId c = FrameGetChild(game, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

void DestroyChild(FrameId game, uint32_t id) {
    if (const FrameId c = FrameGetChild(game, id)) FrameDestroy(c);
}

// Locks the screens beneath a wait dialog. ChildNotify unlocks them when that dialog is cancelled
// or destroyed.
void EnableScreens(FrameId game, uint32_t on) {
    for (uint32_t id : {kUiGameCharCreate, kUiGamePreGame, kUiGameView})
        if (const FrameId c = FrameGetChild(game, id)) FrameEnable(c, on);
}

// The mode is not applied here but on the second time tick. Another call before then replaces the
// mode and restarts the count, so of two quick changes the last one wins.
void SetDownloadMode(FrameId game, uint32_t mode) {
    s_downloadMode = mode;
    s_downloadTicks = 0;
    FrameSubscribe(game, kFrameMsgTimeTick);
}

void DownloadTick(FrameId game) {
    ++s_downloadTicks;
    ED_ASSERT(s_downloadTicks <= 2, kSource, 100);
    // The first tick raises the count to 1 and returns; the second makes it 2, applies the mode
    // and ends the subscription.
    if (s_downloadTicks < 2) return;
    DnSetMode(s_downloadMode);
    if (s_downloadMode == 1) DnRequestManifests();
    FrameUnsubscribe(game, kFrameMsgTimeTick);
}

uint32_t Query(uint32_t code) {
    // Preset to 0, so a query that nobody answers reads as no.
    uint32_t reply = 0;
    FrameBroadcast(code, 0, reinterpret_cast<intptr_t>(&reply));
    return reply;
}

void BroadcastSession(uint32_t a, uint32_t b) {
    // The record lives on the stack, so receivers must not keep the pointer after the broadcast.
    const uint32_t record[2] = {a, b};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(record), 0);
}

FrameId CreateScreen(FrameId game, uint32_t id, uint32_t style, UiScreenProcId proc, intptr_t argument,
                     int32_t layer) {
    const FrameId c = FrameCreate(game, style, id, UiScreenProcGet(proc), argument, nullptr);
    if (c && layer) FrameSetLayer(c, layer);
    return c;
}

// Start of a fresh login: flags and children are dropped before the new scene is made. Anything
// that has to be visible over the scene must therefore be created after this call.
void OpenPreGame(FrameId game) {
    s_flags = 0;
    SetDownloadMode(game, 1);
    FrameDestroyChildren(game);
    const wchar_t* account = UiNb().MissionCliGetAccountName();
    if (!account) account = L"";
    const FrameId scene = CreateScreen(game, kUiGamePreGame, 0x80, kUiScreenPreGame,
                                       reinterpret_cast<intptr_t>(account), 0);
    const UiStartRecord& start = UiStartRecordGet();
    // All three parts are needed for the automatic login; with one missing the scene waits for the
    // player.
    if (scene && account[0] && start.password[0] && start.character[0]) {
        // The login holds pointers into the start record, so the password can be forgotten only
        // after the scene has handled the message.
        const UiAutoLogin login{account, start.password, start.character};
        FrameSend(scene, kUiPreGameAutoLogin, reinterpret_cast<intptr_t>(&login), 0);
        // One automatic login only: a later log-out opens an empty login.
        UiStartRecordForgetPassword();
    }
    FrameBroadcast(kUiMsgRatingStop, 0, 0);
}

// Unlike Logout this neither calls GcLogout nor drops the chat state, and the scene gets no
// account name.
void BackToPreGame(FrameId game) {
    UiNb().FriendSetStatus(0);
    BroadcastSession(0, 0);
    s_flags = 0;
    SetDownloadMode(game, 1);
    FrameDestroyChildren(game);
    CreateScreen(game, kUiGamePreGame, 0x80, kUiScreenPreGame, 0, 0);
}

void Logout(FrameId game) {
    UiNb().ChatDropState();
    UiNb().FriendSetStatus(0);
    GcLogout();
    BroadcastSession(0, 0);
    OpenPreGame(game);
}

// The order of the tests is the answer when several screens exist. The pre-game scene can stay
// alive under the store or the account screens, so it is asked last; with the store open over it
// the result is the store's code.
uint32_t ScreenCode(FrameId game) {
    if (Live(game, kUiGameCharCreate)) return kUiScreenCodeCharCreate;
    if (Live(game, kUiGameStore)) return kUiScreenCodeStore;
    if (Live(game, kUiGameView)) return (s_flags & kFlagLeaving) ? kUiScreenCodeLeaving : kUiScreenCodeInGame;
    if (Live(game, kUiGameLoading)) return kUiScreenCodeLoading;
    if (Live(game, kUiGameAccountEdit)) return kUiScreenCodeAccountEdit;
    if (const FrameId scene = Live(game, kUiGamePreGame)) {
        uint32_t code = kUiScreenCodeNone;
        FrameSend(scene, kUiPreGameScreenCode, 0, reinterpret_cast<intptr_t>(&code));
        return code;
    }
    return kUiScreenCodeNone;
}

void LoadingScreen(FrameId game, const UiLoadingArgs* args) {
    // While a creation session is being set up the screens must survive, because OpenCharCreate
    // still uses the pre-game scene and the flag.
    if (s_flags & kFlagCreateSession) return;
    s_flags = 0;
    UiNb().LdSetIdle(0);
    UiNb().DnStatSetEnabled(0);
    FrameDestroyChildren(game);
    // Handed on as the service gives them: {map id, reuse flag, wait flag}.
    UiLoadingArgs arg{kNoMap, 0, 0};
    if (args) arg = *args;
    CreateScreen(game, kUiGameLoading, 0x80, kUiScreenLoading, reinterpret_cast<intptr_t>(&arg), 0);
    SetDownloadMode(game, 3);
}

// Stores the district of the map just entered. Maps of two row types, and instances of a type
// other than 0, leave the stored values as they were.
void RememberDistrict() {
    const uint32_t map = UiNb().MissionCliGetMapId ? UiNb().MissionCliGetMapId() : kNoMap;
    if (map >= kNoMap) return;
    const ConstMissionRow* row = ConstMissionGet(map);
    if (!row || row->type == 4 || row->type == 19 || UiNb().MissionCliGetInstanceType() != 0) return;
    const uint32_t language = UiNb().MissionCliGetDistrictLanguage();
    const int32_t region = GcGetTerritory();
    // Checked before storing, so a bad value from the service cannot become a preference. Accepted
    // are languages 0 to 17 and regions 0 to 6 or -2.
    if (language > 17 || !(region == -2 || (region >= 0 && region <= 6))) {
        LogPrintfA(LogProblem, "UiGame: district language %u or region %d out of range\n", unsigned(language),
                   int(region));
        return;
    }
    PrSetNumber(3, language);
    PrSetNumber(4, uint32_t(region));
    // Numbers 3 and 4 follow the latest district, while 5 and 6 keep the latest one with a region
    // other than -2. Going from region 2 to region -2 changes 3 and 4 and leaves 2 in number 6.
    if (region != -2) {
        PrSetNumber(5, language);
        PrSetNumber(6, uint32_t(region));
    }
}

// Callers check first that no view exists, since two messages can lead here.
void InGameView(FrameId game) {
    ED_ASSERT(!FrameGetChild(game, kUiGameView), kSource, 110);
    for (uint32_t id = 1; id <= 17; ++id) DestroyChild(game, id);
    UiNb().DnStatSetEnabled(1);
    CreateScreen(game, kUiGameView, 0x80, kUiScreenGameView, intptr_t(s_missionConnectFlags), -1);
    // With bit 0 clear the loading screen is told now; with it set UiGameProc tells it when the
    // map-entered message comes.
    if (!(s_missionConnectFlags & 1)) {
        if (const FrameId loading = FrameGetChild(game, kUiGameLoading)) {
            FrameSend(loading, 70, 0, 0);
        } else {
            // Reported by the services: logged, and the view stays.
            LogPrintfA(LogProblem,
                       "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                       "(s_missionConnectFlags = %u)\n",
                       unsigned(s_flags), unsigned(s_missionConnectFlags));
        }
    }
    UiNb().LdSetIdle(1);
    RememberDistrict();
}

// Replaces the map in play and prepares the world for the first frame. The outcome goes to
// args->result when the caller gave one; on failure the steps after the load are skipped and the
// old connect flags stay.
void LoadMap(FrameId game, UiMapLoadArgs* args) {
    if (!args) return;
    if (UiNb().MapIsLoaded()) {
        // A map entry while a map is in play (the server moved the player on without closing the
        // connection between): the agents and the map in play go first, as when a session ends,
        // so the agent view starts once on the new map.
        LogPrintfA(LogProblem, "UiGame: a map load while a map is loaded; the map in play is released first\n");
        UiNb().AgentViewShutdown();
        UiNb().MapUnload();
    }
    // Stops a mode change still waiting for its second tick. LoadingScreen asks for mode 3, which
    // would otherwise overwrite the mode 4 set next.
    FrameUnsubscribe(game, kFrameMsgTimeTick);
    DnSetMode(4);
    UiNb().SndStopAll(500);
    const uint32_t loaded = args->fileName ? UiNb().MapLoad(args->fileName, 0, nullptr, nullptr) : 0;
    if (args->result) *args->result = loaded;
    if (!loaded) return;
    s_missionConnectFlags = args->connectFlags;
    const UiNeighbours& nb = UiNb();
    nb.MapSetId(args->map);
    nb.SndSetMapId(args->map);
    nb.SndSetMusicState(args->musicFlag ? 0 : 1);
    // The agent world is sized from the rectangle of the loaded map, so this has to follow the
    // load and come before the agent view starts.
    float rect[4] = {};
    nb.MapGetRect(rect);
    nb.AgentWorldInit(rect);
    nb.AgentViewInit();
    // One update and one drawing from the spawn camera, so that the first frame finds the map,
    // its models and their textures loaded.
    const float spawn[2] = {args->spawnX, args->spawnY};
    float eye[3] = {}, target[3] = {};
    nb.GmCameraFromSpawn(spawn, args->spawnValue, eye, target);
    nb.MapUpdate(eye, target);
    float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // When eye and target coincide the direction stays zero, which avoids a division by zero. A
    // difference of (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (length > 0.0f)
        for (float& d : dir) d /= length;
    nb.ModelViewChanged(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);
    nb.MapDrawOnce();
}

uint32_t MapTypeFlag(uint32_t map) {
    if (map >= kNoMap) return 0;
    const ConstMissionRow* row = ConstMissionGet(map);
    return row && (row->type == 2 || row->type == 14 || row->type == 18) ? 1 : 0;
}

// A journey to a map by id. The -1 and -3 stand for no particular district; callers that know one
// overwrite territory, language and district afterwards.
UiTravelRequest MapRequest(uint32_t map) {
    return UiTravelRequest{0, 0, 0, 0, 0, -1, map, -3, kUiTravelMap, MapTypeFlag(map)};
}

// Every journey started from this file's messages or from EnterWorld comes through here, apart
// from the one ChildNotify requests after a server error. The request may be s_pending itself, as
// when the player confirms.
void Travel(FrameId game, const UiTravelRequest& request, uint32_t flag) {
    // The pre-game scene's character models go before the map comes.
    if (FrameGetChild(game, kUiGamePreGame)) FrameModelsReleaseAll();
    s_pending = request;
    // When a map server is needed first, the player waits behind a cancel dialog with the screens
    // locked. The flag takes no part in that branch; it goes along just with a direct send.
    if (UiNb().MissionCliTravelNeedsMapServer()) {
        DlgNetCancelCreate(game, kUiGameTravelWait);
        EnableScreens(game, 0);
        UiNb().MissionCliRequestMapServer(&s_pending);
        return;
    }
    UiNb().MissionCliSendTravel(&s_pending, flag);
}

void EnterWorld(FrameId game, const UiEnterWorld* enter) {
    if (!enter) {
        LogPrintfA(LogProblem, "UiGame: entering the world without a record\n");
        return;
    }
    const uint32_t a = 1, b = enter->playKind;
    BroadcastSession(a, b);
    // Play kind 4 is reported to friends as status 1; other kinds are passed on unchanged.
    UiNb().FriendSetStatus(enter->playKind == 4 ? 1 : enter->playKind);
    Travel(game, UiGameBuildEnterTravel(*enter), 0);
}

// The session goes: the summary of the character in play (unless a character creation holds
// it) with the current map and the map value the server gave for it, the current composite, the
// agent view and the map, and the renderer's released objects.
void ReleaseSession() {
    const UiNeighbours& nb = UiNb();
    // The summary goes out before the agent view and map are released. kNoMap as the map makes
    // UiGameSendSummary look up the current one.
    if (!(s_flags & kFlagCreateSession) && Query(kUiMsgCreationQuery) == 0)
        UiGameSendSummary(UiCharSummaryArgs{kNoMap, nb.MissionCliGetMapValue(), 2});
    nb.CompositeReleaseAll();
    if (nb.MapIsLoaded()) {
        // The agent view goes before the map it stands on, in the same order as in LoadMap.
        nb.AgentViewShutdown();
        nb.MapUnload();
    }
    if (GrDeviceExists()) GrDeviceFlush(HGrDevice::None);
}

// Tears down play, then decides where the player lands. The tests run from the narrowest case to
// the general one: staying connected, returning to character creation, an offer to reconnect, and
// last a logout or the pre-game scene.
void LeaveGame(FrameId game, uint32_t code) {
    DestroyChild(game, kUiGameView);
    UiNb().GmSkillImagesTrim();
    if (UiDistrictCountsExist()) UiDistrictCountsPrune();
    ReleaseSession();
    // Another journey or connection is under way, so the session is released but no pre-game scene
    // is opened.
    if (Query(kUiMsgStayQuery) != 0 || UiNb().MissionCliConnectFlagsSet()) return;
    // The creation screen is closed and the existing pre-game scene restarts, without a logout.
    if (Query(kUiMsgCreationQuery) != 0) {
        DestroyChild(game, kUiGameCharCreate);
        if (const FrameId scene = FrameGetChild(game, kUiGamePreGame)) FrameSend(scene, kUiPreGameRestart, 0, 0);
        SetDownloadMode(game, 1);
        return;
    }
    // With something to reconnect to, code 7 ends in an offer to the player, and ChildNotify
    // carries out the answer.
    if (code == 7 && UiNb().MissionCliHasReconnectTarget()) {
        UiReconnectCreate(game, kUiGameReconnectAccount, 0, 47342);
        return;
    }
    // Either flag leads to a full logout. Both are cleared here although Logout resets all flags
    // through OpenPreGame.
    if (s_flags & (kFlagCreateSession | kFlagLogoutToLogin)) {
        s_flags &= ~(kFlagCreateSession | kFlagLogoutToLogin);
        Logout(game);
    } else {
        BackToPreGame(game);
    }
    // Opened last, because Logout and BackToPreGame both destroy every child of the game frame and
    // would take the dialog along. Codes 0 and 1 end without a dialog.
    if (code != 0 && code != 1) UiErrorDialogForCode(game, kUiGameLeaveError, code);
}

void ServerError(FrameId game, const UiServerErrorArgs* args) {
    if (!args) return;
    DestroyChild(game, kUiGameTravelWait);
    // Code 0 means no error: the travel wait has been closed and nothing else changes.
    if (args->code == 0) return;
    DestroyChild(game, kUiGameSessionWait);
    // These two codes offer a reconnection when there is a target. Without one they go on to the
    // ordinary error dialog.
    if ((args->code == 5 || args->code == 187) && UiNb().MissionCliHasReconnectTarget()) {
        UiReconnectCreate(game, kUiGameReconnectAccount, 1, 47343);
        return;
    }
    UiNb().MissionCliErrorHandled();
    // Code 1 logs the player out without a dialog, unless a creation session is under way, in
    // which case nothing more happens.
    if (args->code == 1) {
        if (!(s_flags & kFlagCreateSession)) Logout(game);
        return;
    }
    UiErrorRecord record;
    // Clearing the whole record makes the fields this event does not carry read as absent, such as
    // the address and the diagnostic numbers.
    std::memset(&record, 0, sizeof record);
    record.type = args->code;
    record.detail = args->words[0];
    record.flag = args->words[1];
    const UiErrorEvent event{29, &record};
    UiErrorDialogCreate(game, kUiGameServerError, &event);
}

// A dialog with the same id is replaced, so a second message does not stack on the first.
FrameId MessageDialog(FrameId game, uint32_t id, uint32_t style, const wchar_t* text) {
    DestroyChild(game, id);
    const wchar_t* word = text;
    // The argument is the address of a local that holds the text pointer, so the skin procedure
    // has to read it during creation.
    const FrameId d = FrameCreate(game, style, id, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (d) FramePushProc(d, &UiCtlDlgProc, 0);
    return d;
}

void Button(FrameId dialog, uint32_t message, TextId text) {
    FrameSend(dialog, message, reinterpret_cast<intptr_t>(TextEncode(text)), 0);
}

void StartCreateSession(FrameId game, intptr_t record) {
    DlgNetCancelCreate(game, kUiGameSessionWait);
    EnableScreens(game, 0);
    // Set before the service is asked, since the flag is what lets OpenCharCreate react to the
    // answer and keeps LoadingScreen from clearing the screens.
    s_flags |= kFlagCreateSession | (record ? kFlagCreateForRecord : 0);
    UiNb().MissionCliStartCreation(record ? 1 : 0);
}

void OpenCharCreate(FrameId game) {
    DestroyChild(game, kUiGameSessionWait);
    // The open message has no effect unless StartCreateSession came before it.
    if (!(s_flags & kFlagCreateSession)) return;
    DnCancelRequests();
    SetDownloadMode(game, 2);
    // The scene stays alive beneath the creation screen, and its id is handed over as the second
    // word of the argument, or 0 when there is no scene.
    const FrameId scene = FrameGetChild(game, kUiGamePreGame);
    if (scene) FrameSend(scene, kUiPreGameCreateOpens, 0, 0);
    if (FrameGetChild(game, kUiGameCharCreate)) {
        LogPrintfA(LogProblem, "UiGame: character creation is already open\n");
        return;
    }
    const intptr_t arg[2] = {intptr_t((s_flags & kFlagCreateForRecord) ? 1 : 0), intptr_t(scene)};
    CreateScreen(game, kUiGameCharCreate, 0x80, kUiScreenCharCreate, reinterpret_cast<intptr_t>(arg), 1);
}

// Applies a successful login in a fixed order: the old server preferences are reset, the account's
// own are loaded, and then the scene, the territory, the language and the offers follow, since
// these may read preferences.
void AccountLoggedIn(FrameId game, const GcLoginResult* reply) {
    if (!reply) return;
    if (UiContextExists()) UiContextGet()->SetKey(reply->loginKey);
    PrResetServerPrefs();
    UiNb().GuildCliRefresh();
    UiNb().MissionCliSetAccountName(reply->accountName);
    UiNb().CrashSetContact(reply->accountName);
    std::vector<uint8_t> blob(kGcPrefsMax);
    // On the way in this is the buffer's capacity and on the way out the blob's length. A length
    // beyond the buffer is rejected, as loading it would read past the end.
    uint32_t size = uint32_t(blob.size());
    if (GcGetAccountPrefs(blob.data(), &size) && size <= blob.size()) PrLoadAccountBlob(size, blob.data());
    if (const FrameId scene = FrameGetChild(game, kUiGamePreGame))
        FrameSend(scene, kUiPreGameLoggedIn, reinterpret_cast<intptr_t>(reply), 0);
    // The login territory, kept for the next start.
    const int32_t territory = reply->territory;
    // A territory outside 0 to 6 is logged, and the one stored earlier stays in force for the next
    // start.
    if (territory >= 0 && territory <= 6) {
        UiOutsideStoreTerritory(territory);
        PrSetNumber(kNumTerritory, uint32_t(territory));
    } else {
        LogPrintfA(LogProblem, "UiGame: login territory %d not stored\n", int(territory));
    }
    const int32_t text = UiLanguageGet(0);
    // Read after the account's preferences are in; a negative or unusable text language is
    // replaced by the defaults.
    if (text < 0 || !UiLanguageCheck(uint32_t(text), 0, nullptr)) UiLanguageSelectDefaults();
    // The character the account server names as current (the reply's character key), not the
    // one chosen earlier in this process.
    if (UiNb().MissionCliHasReconnectFor(reply->characterKey))
        UiReconnectCreate(game, kUiGameReconnectCharacter, 0, 47344);
    if (PrGetFlag(kFlagSkillTextOffer))
        CreateScreen(game, kUiGameSkillTextOffer, 0, kUiScreenSkillTextOffer, 0, 0);
}

// The account's current character goes to the mission service as the one to play: its name
// and its key.
void PlayCurrentCharacter() {
    wchar_t name[20] = {};
    GcGetCurrentCharacterName(name, 20);
    // Guarantees a terminator when the name fills all 20 characters.
    name[19] = 0;
    uint8_t key[16] = {};
    GcGetCharacterKey(key);
    UiNb().MissionCliSetPlayCharacter(key, name);
}

// The mission service reconnects; an error it answers ends here (it reports it itself).
void Reconnect(FrameId game) {
    // A result other than 0 means the attempt goes on or was already reported.
    if (UiNb().MissionCliReconnect() != 0) return;
    // The logout comes first because it destroys the children, the message box included.
    Logout(game);
    UiMessageBoxCreate(game, kUiGameLeaveError, TextEncode(47358), false, false);
}

// Chosen by child id first and by code second, because a code has its meaning from its sender: 6
// from the creation screen logs out, while 6 from a reconnect dialog accepts.
void ChildNotify(FrameId game, const FrameNotifyRecord& n) {
    const uint32_t id = n.childId, code = n.code;
    const FrameId scene = FrameGetChild(game, kUiGamePreGame);
    switch (id) {
    case kUiGameAccountCreate:
    case kUiGameAccountEdit:
        if (code == 6 && scene) FrameSend(scene, kUiPreGameShow, 1, 0);
        break;
    case kUiGameCharCreate:
        if (code == 6) Logout(game);
        else if (code == 7) {
            s_flags &= ~kFlagCreateSession;
            // The first word is 0, so this frame's own handler for the message returns at once;
            // the broadcast matters to other subscribers.
            const uint32_t record[2] = {0, 0};
            FrameBroadcast(kUiMsgLeaveRequested, reinterpret_cast<intptr_t>(record), 0);
        } else if (code == 8) {
            // Cleared before entering the world, because LoadingScreen ignores its message as long
            // as the flag is set.
            s_flags &= ~kFlagCreateSession;
            EnterWorld(game, reinterpret_cast<const UiEnterWorld*>(n.wparam));
        }
        break;
    case kUiGameStore:
        if (code == 6 && scene) {
            FrameSetCustomDraw(scene, 1); // the scene draws itself again
            FrameSend(scene, kUiPreGameShow, 1, 0);
            FrameSend(scene, kUiPreGameStoreClosed, 0, 0);
        }
        break;
    case kUiGamePreGame:
        switch (code) {
        case kUiPreGameNotifyAccountCreate:
            // Where accounts are made on the web, the web page opens instead.
            if (UiLanguageCurrent(0) == 7) {
                // Both conditions must hold, language 7 and an install territory of 5 or 6. In any
                // other case the creation screen opens inside the client.
                const int32_t install = UiOutsideInstallTerritory();
                if (install == 5 || install == 6) {
                    UiWebLinkOpen(26);
                    break;
                }
            }
            if (scene) FrameSend(scene, kUiPreGameShow, 0, 0);
            CreateScreen(game, kUiGameAccountCreate, 0, kUiScreenAccountCreate, n.wparam, 0);
            break;
        case kUiPreGameNotifyAccountEdit:
        case kUiPreGameNotifyAccountEditAlt:
            if (scene) FrameSend(scene, kUiPreGameShow, 0, 0);
            CreateScreen(game, kUiGameAccountEdit, code == kUiPreGameNotifyAccountEdit ? 0 : 0x2000,
                         kUiScreenAccountEdit, 0, 0);
            break;
        case kUiPreGameNotifyStore:
            // Outstanding requests are cancelled before the store's download mode is scheduled.
            DnCancelRequests();
            SetDownloadMode(game, 2);
            if (scene) {
                // No custom drawing of the scene under the store.
                FrameSetCustomDraw(scene, 0);
                FrameSend(scene, kUiPreGameShow, 0, 0);
            }
            // The store covers the whole screen, as the other screens do (with the clip style
            // alone it had no size and drew nothing).
            CreateScreen(game, kUiGameStore, kFrameStyleClip | kFrameStyleFill, kUiScreenStore, n.wparam, 0);
            break;
        case kUiPreGameNotifyLoggedIn: AccountLoggedIn(game, reinterpret_cast<const GcLoginResult*>(n.wparam)); break;
        case kUiPreGameNotifyEnterWorld: EnterWorld(game, reinterpret_cast<const UiEnterWorld*>(n.wparam)); break;
        case kUiPreGameNotifyAccountName:
            UiNb().MissionCliSetAccountName(reinterpret_cast<const wchar_t*>(n.wparam));
            break;
        case kUiPreGameNotifyCreateSession: StartCreateSession(game, n.wparam); break;
        default: break;
        }
        break;
    case kUiGameSessionWait:
    case kUiGameTravelWait:
        // Code 7 is the player's cancel and tells the service as well. The destroying notice also
        // covers dialogs closed by other code, such as OpenCharCreate or ServerError, so the
        // screens do not stay locked.
        if (code == 7) {
            UiNb().MissionCliCancelRequest();
            EnableScreens(game, 1);
            FrameDestroy(n.sender);
            if (id == kUiGameTravelWait) FrameBroadcast(kUiMsgTravelDeclined, 0, 0);
        } else if (code == kFrameNotifyDestroying) {
            EnableScreens(game, 1);
        }
        break;
    case kUiGameReconnectAccount:
        if (code == 7) {
            UiNb().MissionCliClearReconnectTarget();
            // No separate destroy is needed in this branch, as Logout removes the dialog with the
            // other children.
            Logout(game);
        } else if (code == 6) {
            FrameDestroy(n.sender);
            Reconnect(game);
        }
        break;
    case kUiGameReconnectCharacter:
        if (code == 7) {
            FrameDestroy(n.sender);
            UiNb().MissionCliClearReconnectTarget();
        } else if (code == 6) {
            FrameDestroy(n.sender);
            // The service must know which character to resume before Reconnect asks it to connect.
            PlayCurrentCharacter();
            BroadcastSession(1, 0);
            UiNb().FriendSetStatus(1);
            Reconnect(game);
        }
        break;
    case kUiGameConfirm:
        // Repeats the stored request, this time with flag 0, where the travel broadcasts mostly
        // send 1.
        if (code == 11) Travel(game, s_pending, 0);
        else if (code == 9) FrameBroadcast(kUiMsgTravelDeclined, 0, 0);
        break;
    case kUiGameOtherDialog:
        if (code == 6) Logout(game);
        else if (code == 7) BackToPreGame(game);
        break;
    case kUiGameServerError:
        if (code == 6) {
            Logout(game);
            FrameBroadcast(kUiMsgTravelDeclined, 0, 0);
        } else if (code == 7) {
            DlgNetCancelCreate(game, kUiGameTravelWait);
            EnableScreens(game, 0);
            // A local request, so s_pending still holds the journey that failed.
            const UiTravelRequest third{0, 0, 0, 0, 0, -1, 0, -3, kUiTravelThird, 0};
            UiNb().MissionCliRequestMapServer(&third);
        }
        break;
    default: break;
    }
}

// Starts the services the screens lean on, then subscribes, then opens the first scene, so that
// the frame already hears broadcasts sent while the scene is being made. Destroy undoes the friend
// module, the screen state and the skill images.
void Create(FrameId game) {
    ED_ASSERT(s_created == 0, kSource, 120);
    ++s_created;
    s_flags = 0;
    s_missionConnectFlags = 0;
    UiNb().FriendModuleStart();
    UiNb().MissionCliScreenStateReset();
    if (UiNb().MapIsLoaded()) LogPrintfA(LogProblem, "UiGame: a map is loaded when the screens start\n");
    for (uint32_t code : kSubscriptions) FrameSubscribe(game, code);
    UiNb().MissionCliSetAccountName(UiStartRecordGet().email);
    UiNb().CrashSetContact(UiStartRecordGet().email);
    UiNb().GmSkillImagesAcquire();
    OpenPreGame(game);
}

void Destroy() {
    // Comes first, because sending the last summary still needs the mission service's state.
    ReleaseSession();
    UiNb().MissionCliScreenStateEnd();
    UiNb().FriendModuleStop();
    UiNb().GmSkillImagesRelease();
    // Guarded so that an unmatched detach cannot wrap the unsigned count.
    if (s_created) --s_created;
}

} // namespace

// Collects the character's values, checks them, encodes them and hands the bytes to the mission
// service. Returns 1 when they were sent and 0 when any step declined.
uint32_t UiGameSendSummary(const UiCharSummaryArgs& args) {
    const UiNeighbours& nb = UiNb();
    UiCharSummaryValues v{};
    if (!nb.CharCliGetSummaryValues(&v)) return 0;
    // The values come from the services: out of range is logged and nothing is sent.
    if (v.profession > 10 || v.count > kCharSummaryMaxEquipment) {
        LogPrintfA(LogProblem, "UiGame: Character summary profession invalid (%u, %u items)\n", unsigned(v.profession),
                   unsigned(v.count));
        return 0;
    }
    // A single unknown item stops the whole summary, so a partial equipment list is not sent.
    for (uint32_t i = 0; i < v.count; ++i)
        if (!nb.ItemCliItemExists(v.items[i])) {
            LogPrintfA(LogProblem, "UiGame: Character summary item invalid (%u)\n", unsigned(v.items[i]));
            return 0;
        }
    uint32_t map = args.map, playable = 1;
    // A map named by the caller is taken as playable. For the current map playable drops to 0 when
    // its row is missing or of type 0, or when the instance type is 1.
    if (map == kNoMap) {
        map = nb.MissionCliGetMapId ? nb.MissionCliGetMapId() : kNoMap;
        if (map >= kNoMap) return 0;
        const ConstMissionRow* row = ConstMissionGet(map);
        if (!row || row->type == 0 || nb.MissionCliGetInstanceType() == 1) playable = 0;
    }
    // Applies to caller-supplied maps too, which have not been checked up to here.
    if (map > kCharSummaryLastMap) return 0;
    CCharSummary summary;
    summary.Update(v.pvp, playable, map, args.mapValue, nullptr, v.look, v.campaign, v.count, v.components,
                   v.colours, v.extras, v.secondary, v.level, v.extraFlag);
    std::vector<uint8_t> bytes;
    summary.Encode(&bytes);
    // An encoding that is empty or exceeds the limit is dropped and logged instead of being cut,
    // since a shortened one could not be read back.
    if (bytes.empty() || bytes.size() > kCharSummaryMaxData) {
        LogPrintfA(LogProblem, "UiGame: a character summary of %u bytes was not sent\n", unsigned(bytes.size()));
        return 0;
    }
    nb.MissionCliSendSummary(bytes.data(), uint32_t(bytes.size()), nb.MissionCliGetAccountName());
    return 1;
}

// A missing record gives null, on which UiGameProc opens no dialog.
const wchar_t* UiGameMessageWindowText(intptr_t record) {
    return record ? reinterpret_cast<const UiMessageWindowArgs*>(record)->text : nullptr;
}

const wchar_t* UiGameConfirmText(intptr_t record) {
    return record ? reinterpret_cast<const UiConfirmArgs*>(record)->text : nullptr;
}

uint32_t UiGameFlags() { return s_flags; }
uint32_t UiGameConnectFlags() { return s_missionConnectFlags; }
const UiTravelRequest& UiGamePendingTravel() { return s_pending; }

UiTravelRequest UiGameBuildEnterTravel(const UiEnterWorld& enter) {
    return UiGameEnterTravelFor(enter, ParamGetSwitch(kParamResetMap) != 0, ParamGetNumber(kParamStartMap));
}

// Picks the destination by precedence: an explicit map, a target key, the reset switch, the start
// map, then the place in the character's summary. Whatever yields nothing usable ends at map 0.
// The switch and start map come in as arguments, so the choice can be made for given values.
UiTravelRequest UiGameEnterTravelFor(const UiEnterWorld& enter, bool resetMap, uint32_t startMap) {
    UiTravelRequest r = MapRequest(0);
    if (enter.map != kNoMap) {
        r = MapRequest(enter.map);
    } else if (enter.target[0] | enter.target[1] | enter.target[2] | enter.target[3]) {
        // One nonzero word is enough: {0, 0, 5, 0} counts as a target, while four zeros mean none
        // was given.
        r = UiTravelRequest{enter.target[0], enter.target[1], enter.target[2], enter.target[3], 0, -1, kNoMap, -3,
                            kUiTravelTarget, 0};
    } else if (resetMap) {
        r = MapRequest(0);
    } else if (startMap != 0 && startMap != kNoMap) {
        r = MapRequest(startMap);
    } else {
        CCharSummary summary;
        uint32_t error = 0;
        // A missing or unreadable summary leaves the request for map 0 made at the top.
        if (enter.summary && summary.Parse(enter.summaryLength, enter.summary, &error)) {
            const uint32_t* key = summary.LocationKey();
            // A location key in the summary outranks its map id, provided it is not all zero.
            if (summary.HasLocationKey() && (key[0] | key[1] | key[2] | key[3])) {
                r = UiTravelRequest{key[0], key[1], key[2], key[3], 0, -1, kNoMap, -3, kUiTravelTarget, 0};
            } else {
                r = MapRequest(summary.Map());
                int32_t region = -3;
                uint32_t language = 0;
                UiTravelDistrictDefaults(summary.Map(), &region, &language);
                // The remembered district is used only if it fits the login territory; otherwise
                // the request keeps its placeholders.
                if (TerritoryCompatible(UiOutsideLoginTerritory(), region)) {
                    r.territory = region;
                    r.language = int32_t(language);
                }
            }
        }
    }
    // The range test stands first so that the row lookup is not made with an id beyond the table:
    // a start map of 900 turns into map 0 here. Rows of type 21 are redirected in the same way.
    if (r.kind == kUiTravelMap && (r.map > 876 || ConstMissionGet(r.map)->type == 21)) r = MapRequest(0);
    return r;
}

// Broadcasts handled here return 0, while attach, detach, ticks and child notices go on to the
// default procedure as well.
intptr_t UiGameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId game = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: Create(game); break;
    case kFrameMsgDetach: Destroy(); break;
    case kFrameMsgTimeTick: DownloadTick(game); break;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) ChildNotify(game, *n);
        break;
    case kUiMsgScreenQuery:
        ED_ASSERT(lparam != 0, kSource, 130);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = ScreenCode(game);
        return 0;
    case kUiMsgLoadingScreen: LoadingScreen(game, reinterpret_cast<const UiLoadingArgs*>(wparam)); return 0;
    case kUiMsgPlayerReady:
        // The server's "own character ready" can come again while the view is up: one view.
        if (FrameGetChild(game, kUiGameView))
            LogPrintfA(LogProblem, "UiGame: the player is ready again with the game view up; ignored\n");
        else
            InGameView(game);
        return 0;
    case kUiMsgAgentViewCreated:
        // This message and the player-ready one may come in either order. The first to arrive
        // builds the view and the second finds it there.
        if (!FrameGetChild(game, kUiGameView)) InGameView(game);
        return 0;
    case kUiMsgMapEntered:
        // The other half of the choice in InGameView: with bit 0 set the loading screen hears 70
        // at this point.
        if ((s_missionConnectFlags & 1))
            if (const FrameId loading = FrameGetChild(game, kUiGameLoading)) FrameSend(loading, 70, 0, 0);
        return 0;
    case kUiMsgOpenCharCreate: OpenCharCreate(game); return 0;
    case kUiMsgConnectStep: UiNb().MissionCliFinishConnectStep(); return 0;
    case kUiMsgCharSummary:
        if (const auto* a = reinterpret_cast<const UiCharSummaryArgs*>(wparam)) UiGameSendSummary(*a);
        return 0;
    case kUiMsgMapLoad: LoadMap(game, reinterpret_cast<UiMapLoadArgs*>(wparam)); return 0;
    case kUiMsgSkillImages:
        if (const auto* r = reinterpret_cast<const UiSkillImagesArgs*>(wparam); r && r->fileIds)
            for (uint32_t i = 0; i < r->count; ++i) UiNb().GmSkillImagesRequest(r->fileIds[i]);
        return 0;
    case kUiMsgLeaveGame:
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam)) LeaveGame(game, *r);
        else LogPrintfA(LogProblem, "UiGame: leaving the game without a code\n");
        return 0;
    case kUiMsgLeaveRequested: {
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // The first word says whether to leave at all, the second where to go: {1, 0} leads to a
        // full logout, {1, 1} back to the pre-game scene.
        if (!r || r[0] == 0) return 0;
        // Recorded before the connection is given up, because LeaveGame reads the flags when the
        // resulting notification arrives.
        s_flags |= kFlagLeaving;
        if (r[1] == 0) s_flags |= kFlagLogoutToLogin;
        else s_flags &= ~kFlagLogoutToLogin;
        // The departure itself: the game server is left, and its closed connection brings the
        // leave-game notification that carries the flags above out.
        if (Live(game, kUiGameView)) UiNb().MissionCliFinishConnectStep();
        return 0;
    }
    case kUiMsgServerError: ServerError(game, reinterpret_cast<const UiServerErrorArgs*>(wparam)); return 0;
    case kUiMsgMessageDialog:
        if (const wchar_t* text = UiGameMessageWindowText(wparam))
            Button(MessageDialog(game, kUiGameMessage, 0x288000, text), 77, 23);
        return 0;
    case kUiMsgConfirmDialog:
        if (const wchar_t* text = UiGameConfirmText(wparam)) {
            // Its buttons come back as child notices from this id: 11 travels with the pending
            // request and 9 reports the journey as declined.
            const FrameId d = MessageDialog(game, kUiGameConfirm, 0x294000, text);
            Button(d, 76, 26);
            Button(d, 78, 25);
        }
        return 0;
    case kUiMsgTravelOutpost: Travel(game, MapRequest(549), 1); return 0;
    case kUiMsgTravelTarget:
        if (const auto* t = reinterpret_cast<const uint32_t*>(wparam))
            Travel(game, UiTravelRequest{t[0], t[1], t[2], t[3], 0, -1, kNoMap, -3, kUiTravelTarget, 0}, 1);
        return 0;
    case kUiMsgTravelLastEntered:
        // Leaving observing: back to the map last entered as a participant, when there is one.
        if (const uint32_t map = UiNb().MissionCliGetOwnMapId(); map < kNoMap) Travel(game, MapRequest(map), 0);
        return 0;
    case kUiMsgTravelThird:
        Travel(game, UiTravelRequest{0, 0, 0, 0, 0, -1, 0, -3, kUiTravelThird, 0}, 1);
        return 0;
    case kUiMsgTravelDistrict:
        if (const auto* c = reinterpret_cast<const uint32_t*>(wparam)) {
            // The record is four words in the order map, territory, language, district. MapRequest
            // supplies the rest, including the flag derived from the map's type.
            UiTravelRequest r = MapRequest(c[0]);
            r.territory = int32_t(c[1]);
            r.language = int32_t(c[2]);
            r.district = c[3];
            Travel(game, r, 1);
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
