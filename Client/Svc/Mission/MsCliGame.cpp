// MsCliGame: the road into a map (requests, connection events, map entry, redirects), the
// reconnect record's use and the disconnect reset.
#include "Client/Svc/Mission/MsCliGame.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliMan.h"
#include "Client/Svc/Mission/MsCliRecord.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Time.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"

#include <cmath>
#include <cstring>
#include <vector>

// Takes the player from a request for a map to standing in it. A request is noted in the context
// and sent through a table of functions; the server's reply arrives as a posted event and opens
// the game connection. Once that attempt has ended and the instance information is in, whichever
// comes last, the ready message goes out. Entering the world starts a timer that rewrites the
// reconnect record, and closing the connection stops it and resets the context. The bits in
// entryState and playFlags tell each step what is still running.
static_assert(sizeof(ExeSockAddr) == 24, "game-server address is 24 bytes");

namespace {

constexpr uint32_t kPrefLanguage = 10;
constexpr uint32_t kPrefLanguageAudio = 11;
constexpr uint32_t kSkillCount = 3422;
// One above 16, the largest code RedirectMission accepts, so passing it on by mistake is refused
// there.
constexpr uint32_t kRedirectNone = 17;

void SetEventMapId(uint32_t mapId) { EvtSetMapId(mapId); }
uint32_t Minutes() { return TimeGetMinutes(); }
uint32_t Build() { return AppGetBuild(); }
int LinkedIds(uint32_t id, uint32_t* first, uint32_t* last) { return FileGetLinkedIds(HArchive::None, id, first, last); }
int DeleteId(uint32_t id) { return FileDeleteId(HArchive::None, id); }

// The table starts out all null and is filled by MsCliRoadGet. Code that calls Road() directly,
// such as ReadRecord and LanguageOrZero, relies on its caller having gone through MsCliRoadGet
// first.
MsCliRoad& Road() {
    static MsCliRoad s_road{};
    return s_road;
}

// The map's type (0 for an id outside the table).
uint32_t MapType(uint32_t mapId) {
    const ConstMissionRow* row = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
    return row ? row->type : 0;
}
// These are the types for which a reconnect record may be kept; MsCliOnErrorRedirect uses the same
// test to choose the flagged rows of the redirect table.
bool IsResumeType(uint32_t type) { return type == 2 || type == 14 || type == 18; }

void Broadcast(uint32_t code, const void* record) {
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// Wipes the previous request, so callers must fill in their fields after this call and must not
// pass arguments that point into the old one.
void BeginRequest(MissionCliContext* ctx, uint32_t kind) {
    std::memset(&ctx->mapServerRequest, 0, sizeof ctx->mapServerRequest);
    ctx->mapServerRequest.kind = kind;
    ctx->entryState |= kMsCliEntryMapServerRequest;
}

// The refresh of the reconnect record while entry bit 3 stays set.
void RefreshTimer(const EvtMessage*, const void*) {
    MissionCliContext* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    // Returning without adding the timer again ends the chain, as does a context that no longer
    // exists.
    if (!ctx || !(ctx->entryState & kMsCliEntryReconnectRefresh)) return;
    MissionCliWriteReconnectRecord();
    MsCliRoadGet().timerAdd(&RefreshTimer, 0, kMsCliReconnectRefreshSeconds);
}

// The result is zeroed first, so a caller that reads it after a failed load finds zeros. The raw
// bytes are overwritten whether the check passed or not.
bool ReadRecord(MsCliReconnect* out) {
    std::memset(out, 0, sizeof *out);
    std::vector<uint8_t> bytes;
    if (!MsCliReconnectLoadBytes(&bytes)) return false;
    const MsCliReconnectCheck check =
        MsCliReconnectUnpack(bytes.data(), uint32_t(bytes.size()), Road().build(), Road().minutesNow(), out);
    std::memset(bytes.data(), 0, bytes.size());
    return check == MsCliReconnectCheck::Ok;
}

void BuildSkillFiles(MissionCliContext* ctx) {
    // Built once while the flag stays set, at the first successful game connection. A skill can
    // add two images, hence room for 6844 ids; an image id of 0 is left out.
    if (ctx->skillFilesBuilt) return;
    ctx->skillFilesBuilt = true;
    std::vector<uint32_t> ids;
    ids.reserve(2 * kSkillCount);
    for (uint32_t i = 0; i < kSkillCount; ++i) {
        const ConstSkillRow* row = ConstSkillGet(i);
        if (!row) continue;
        if (row->image) ids.push_back(row->image);
        if (row->image2) ids.push_back(row->image2);
    }
    IdCacheRebuild(&ctx->skillFiles, uint32_t(ids.size()), ids.data());
}

uint32_t LanguageOrZero(uint32_t pref, uint32_t (*accepts)(uint32_t)) {
    const uint32_t v = Road().prefNumber(pref);
    // The range test comes first, so a preference of 11 or more becomes 0 without accepts being
    // asked.
    return v <= 10 && accepts(v) ? v : 0;
}

void OnMapServer(MissionCliContext* ctx, const GcMapServerResult& r) {
    // The reply ends the request, so both bits go before anything below can start a new one and
    // set the request bit again.
    ctx->entryState &= ~(kMsCliEntryCancelMapServer | kMsCliEntryMapServerRequest);
    uint8_t address[24];
    std::memcpy(address, &r.address, 24);
    if (r.result == 0) {
        // A creation session is never resumed: no reconnect record names it.
        const bool creation = ctx->mapServerRequest.kind == 4;
        // A map of type 14 reached by travel gives 1; the same map in a creation request (kind 4)
        // gives 0, and MissionCliWriteReconnectRecord then deletes the record instead of writing
        // it.
        const uint32_t resume = !creation && IsResumeType(MapType(r.second)) ? 1 : 0;
        MissionCliConnectGame(r.kind, r.second, resume, address, r.extra, ctx->mapServerRequest.playFlag, 1);
        return;
    }
    const MsCliMapServerRequest& q = ctx->mapServerRequest;
    // Result 20 on travel, or on a redirect to a named map, is answered with a redirect to map 0.
    // That one is stored as kind 3 with mapId 0 and fails this test, so a second result 20 is
    // broadcast as a failure instead of looping.
    if (r.result == 20 && (q.kind == 2 || (q.kind == 3 && q.mapId != 0))) {
        RedirectMission(1, 0, -3, 0, -1);
        return;
    }
    // Result 1 ends the request quietly: the bits are cleared and nothing is broadcast.
    if (r.result == 1) return;
    struct {
        uint32_t result;
        uint8_t address[24];
        uint32_t extra;
    } out{uint32_t(r.result), {}, r.third};
    std::memcpy(out.address, address, 24);
    Broadcast(kUiMapServerFailed, &out);
}

void OnGameConnect(MissionCliContext* ctx, const GcGameConnectResult& r) {
    // A repeated success must not run the steps below, which would broadcast again and could start
    // a waiting redirect. A failure reported while in the game still passes.
    if (r.result == 0 && (ctx->playFlags & kMsCliPlayInGame)) {
        LogPrintfA(LogProblem, "Game connection reported again while in the game");
        return;
    }
    ctx->entryState &= ~(kMsCliEntryCancelGame | kMsCliEntryGameRequest);
    if (r.result == 0) {
        ctx->playFlags |= kMsCliPlayInGame;
        SvcLinksGuildMapStart();
        BuildSkillFiles(ctx);
    }
    struct {
        uint32_t result;
        uint8_t address[24];
        uint32_t extra;
    } out{uint32_t(r.result), {}, 0};
    std::memcpy(out.address, &r.address, 24);
    // Sent for success too, with result 0, so a receiver has to read the result and not go by the
    // code alone.
    Broadcast(kUiMapServerFailed, &out);
    // A redirect that came during the attempt is performed now, whether the attempt succeeded or
    // failed. The function returns before marking the attempt as ended, because the ready message
    // has to wait for the new connection; MissionCliConnectGame sets the request bit again, and
    // the next result comes back through here.
    if (ctx->entryState & kMsCliEntryRedirectWaiting) {
        ctx->entryState &= ~kMsCliEntryRedirectWaiting;
        const MsCliPendingConnection d = ctx->deferred;
        MissionCliConnectGame(d.key, d.mapId, d.resume, d.address, d.value, d.playFlag, 1);
        return;
    }
    ctx->entryState |= kMsCliEntryGameAttemptEnded;
    MissionCliSendReady();
}

void OnGameClosed(MissionCliContext* ctx, uint32_t reason) {
    ctx->entryState |= kMsCliEntryGameAttemptEnded;
    const bool refreshing = (ctx->entryState & kMsCliEntryReconnectRefresh) != 0;
    // A connection lost after the world was entered gets one last write, so the record carries the
    // current minute. Closing for another reason, or before entry, deletes it. This has to happen
    // before the reset at the end, since the record is built from the context.
    if (reason == kGcGameLost && refreshing)
        MissionCliWriteReconnectRecord();
    else
        MissionCliDeleteReconnectRecord();
    if (refreshing) {
        ctx->entryState &= ~kMsCliEntryReconnectRefresh;
        MsCliRoadGet().timerRemove(&RefreshTimer, 0);
    }
    const uint32_t out[1] = {reason};
    Broadcast(kUiGameConnectionClosed, out);
    MissionCliDisconnectReset();
}

} // namespace

MsCliRoad& MsCliRoadGet() {
    // connectGame serves as the mark that the table is filled. Anyone installing other functions
    // must set it too, or the next call here overwrites them all with the defaults.
    if (!Road().connectGame) MsCliRoadSetDefaults();
    return Road();
}

void MsCliRoadSetDefaults() {
    MsCliRoad& r = Road();
    r.requestDefaultMapServer = &GcRequestDefaultMapServer;
    r.requestMapServer = &GcRequestMapServer;
    r.connectGame = &GcConnectGame;
    r.cancelRequests = &GcCancelRequests;
    r.leaveGame = &GcLeaveGame;
    r.setTerritory = &GcSetTerritory;
    r.getMachineId = &GcGetMachineId;
    r.setEventMapId = &SetEventMapId;
    r.prefNumber = &PrGetNumber;
    r.isTextLanguage = &LangIsTextLanguage;
    r.isAudioLanguage = &LangIsAudioLanguage;
    r.minutesNow = &Minutes;
    r.build = &Build;
    r.linkedIds = &LinkedIds;
    r.deleteId = &DeleteId;
    r.timerAdd = &EvtTimerAdd;
    r.timerRemove = &EvtTimerRemove;
}

// ---- Lifecycle ----------------------------------------------------------------------------------

void MissionCliStart() { EvtHandlerRegister(kEvtPosted, &MissionCliOnServerEvent, 0); }

void MissionCliStop() {
    // The handler goes first so that no event can start a connection during the teardown. The
    // record goes last: after an orderly stop there is nothing to resume.
    EvtHandlerUnregister(kEvtPosted, &MissionCliOnServerEvent);
    MissionCliDisconnectReset();
    MissionCliDeleteReconnectRecord();
}

// ---- Requests -----------------------------------------------------------------------------------

void MissionCliRequestPlay(uint32_t flag) {
    MissionCliContext* ctx = MsCliCtx();
    BeginRequest(ctx, 1);
    // The request itself carries no argument; the flag waits here until OnMapServer passes it on
    // to the game connection.
    ctx->mapServerRequest.playFlag = flag != 0 ? 1 : 0;
    MsCliRoadGet().requestDefaultMapServer();
}

void MissionCliRequestTravel(uint32_t code, const uint8_t destination[16]) {
    MissionCliContext* ctx = MsCliCtx();
    BeginRequest(ctx, 2);
    ctx->mapServerRequest.redirectCode = code;
    // Without a destination the 16 bytes stay zero from BeginRequest and are sent that way.
    if (destination) std::memcpy(ctx->mapServerRequest.destination, destination, 16);
    MsCliRoadGet().requestMapServer(code, 0, 0, -3, ctx->characterName, ctx->selectedCharacter,
                                    ctx->mapServerRequest.destination, uint32_t(-1));
}

void MissionCliStartCreation(uint32_t pvp) {
    MissionCliContext* ctx = MsCliCtx();
    BeginRequest(ctx, 4);
    MsCliMapServerRequest& q = ctx->mapServerRequest;
    q.playFlag = pvp != 0 ? 1 : 0;
    q.mapId = kMsCliCreationMapAny;
    const uint8_t zero[16] = {};
    // Creation sends an empty name and a zero character id in place of the context's. The flag
    // travels here and is also stored, for the game connection and for a retry.
    MsCliRoadGet().requestMapServer(kMsCliCreationKind, kMsCliCreationMapAny, q.playFlag, -3, L"", zero, zero, 0);
}

void RedirectMission(uint32_t code, uint32_t mapId, int32_t territory, uint32_t extra, int32_t value) {
    // Only the low five bits are tested: 0x25 counts as 5 and passes, 0x31 counts as 17 and is
    // refused. A refused call leaves the earlier request untouched, so it can still be retried.
    if ((code & 31) > 16) {
        LogPrintfA(LogProblem, "RedirectMission: %d %08x", int(mapId), code);
        return;
    }
    MissionCliContext* ctx = MsCliCtx();
    BeginRequest(ctx, 3);
    MsCliMapServerRequest& q = ctx->mapServerRequest;
    q.redirectCode = code;
    q.mapId = mapId;
    q.territory = territory;
    q.extra = extra;
    q.value = value;
    const uint8_t zero[16] = {};
    MsCliRoadGet().requestMapServer(code, mapId, extra, territory, ctx->characterName, ctx->selectedCharacter, zero,
                                    uint32_t(value));
}

void MissionCliRetryMapServerRequest() {
    // A copy is needed, because each function called below first wipes the stored request and
    // would otherwise read its own arguments as zeros.
    const MsCliMapServerRequest q = MsCliCtx()->mapServerRequest;
    switch (q.kind) {
    case 1: MissionCliRequestPlay(q.playFlag); break;
    case 2: MissionCliRequestTravel(q.redirectCode, q.destination); break;
    case 3: RedirectMission(q.redirectCode, q.mapId, q.territory, q.extra, q.value); break;
    case 4: MissionCliStartCreation(q.playFlag); break;
    default: break;
    }
}

uint32_t MissionCliGetRedirectKind(uint32_t mapId, uint32_t flag) {
    struct Row {
        bool flag;
        uint32_t code;
        uint32_t count;
        uint32_t types[5];
    };
    static const Row kRows[] = {
        {false, 5, 5, {1, 0, 6, 7, 15}}, {false, 15, 1, {19}},         {false, 0, 1, {13}},
        {false, 3, 5, {5, 8, 9, 10, 11}}, {false, 2, 1, {4}},           {false, 7, 1, {12}},
        {true, 16, 1, {20}},              {true, 6, 5, {16, 1, 0, 6, 7}}, {true, 4, 4, {5, 8, 9, 11}},
        {true, 1, 3, {2, 14, 18}},        {true, 10, 1, {3}},           {true, 8, 1, {12}},
    };
    // MapType gives 0 for an id outside the table, and 0 is also a real type with rows here, so
    // such ids must be stopped first.
    if (mapId >= kConstMissionCount) return kRedirectNone;
    const uint32_t type = MapType(mapId);
    // The same type can lead to different codes by flag: type 1 gives 5 without it and 6 with it.
    // Type 4 has no flagged row, so with the flag it gives 17.
    for (const Row& row : kRows) {
        if (row.flag != (flag != 0)) continue;
        // The search must stop at count, because unused places hold 0 and would match type 0: with
        // the flag, the row for type 20 would answer 16 instead of the proper 6.
        for (uint32_t i = 0; i < row.count; ++i)
            if (row.types[i] == type) return row.code;
    }
    return kRedirectNone;
}

void MissionCliCancelConnecting() {
    MissionCliContext* ctx = MsCliCtx();
    // The cancel bit lets a cancel go out once per request. Both bits stay until the result event
    // clears them, so a second click does nothing. The game request below follows the same rule.
    if ((ctx->entryState & kMsCliEntryMapServerRequest) && !(ctx->entryState & kMsCliEntryCancelMapServer)) {
        ctx->entryState |= kMsCliEntryCancelMapServer;
        MsCliRoadGet().cancelRequests(kMsCliMapServerRequestNumber);
    }
    if ((ctx->entryState & kMsCliEntryGameRequest) && !(ctx->entryState & kMsCliEntryCancelGame)) {
        ctx->entryState |= kMsCliEntryCancelGame;
        MsCliRoadGet().cancelRequests(kMsCliGameRequestNumber);
    }
}

void MissionCliCancelGameConnection() {
    MissionCliContext* ctx = MsCliCtx();
    if ((ctx->entryState & kMsCliEntryGameRequest) && !(ctx->entryState & kMsCliEntryCancelGame)) {
        ctx->entryState |= kMsCliEntryCancelGame;
        MsCliRoadGet().cancelRequests(kMsCliGameRequestNumber);
    }
    // Called whatever the bits say, so this also ends a connection that is already established.
    MsCliRoadGet().leaveGame();
}

void MissionCliConnectGame(uint32_t key, uint32_t mapId, uint32_t resume, const uint8_t address[24], uint32_t value,
                           uint32_t playFlag, uint32_t hint) {
    MissionCliContext* ctx = MsCliCtx();
    // Is 1 when all four conditions hold: a loaded map, the same id, instance type 0 and a
    // resumable target. The same map with resume 0 gives 0.
    const uint32_t same =
        SvcN().MapIsLoaded() && ctx->mapId == mapId && ctx->instanceType == 0 && resume == 1 ? 1 : 0;
    const uint32_t note[3] = {mapId, same, hint};
    Broadcast(kUiGameConnecting, note);
    // From here on pending describes this connection, and the reconnect record is later written
    // from it. An earlier target is overwritten.
    MsCliPendingConnection& p = ctx->pending;
    p.key = key;
    p.mapId = mapId;
    p.resume = resume;
    std::memcpy(p.address, address, 24);
    // Set before the connection is started: while it stands, MsCliOnRedirect puts a new redirect
    // aside instead of starting a second attempt.
    ctx->entryState |= kMsCliEntryGameRequest;
    p.value = value;
    // Asked for anew at each connection and not written to the reconnect record, so a resumed
    // connection uses the value of that moment.
    p.guildValue = SvcLinksGuildGetMapRequestValue();
    p.playFlag = playFlag;
    MsCliRoadGet().setEventMapId(mapId);
    ExeSockAddr addr;
    std::memcpy(&addr, address, 24);
    MsCliRoadGet().connectGame(key, mapId, &addr, value, p.guildValue, playFlag);
}

// ---- Reconnect record ---------------------------------------------------------------------------

void MissionCliWriteReconnectRecord() {
    MissionCliContext* ctx = MsCliCtx();
    // Where resuming is not possible the old record is removed as well, so that a later start does
    // not lead back to an earlier instance.
    if (!ctx->pending.resume || (ctx->entryState & kMsCliEntrySpecialMode)) {
        MissionCliDeleteReconnectRecord();
        return;
    }
    MsCliReconnect r{};
    r.build = MsCliRoadGet().build();
    r.key = ctx->pending.key;
    r.mapId = ctx->pending.mapId;
    r.resume = ctx->pending.resume;
    std::memcpy(r.address, ctx->pending.address, 24);
    r.value = ctx->pending.value;
    r.playFlag = ctx->pending.playFlag;
    std::memcpy(r.character, ctx->selectedCharacter, 16);
    // Stamped at each write; ReadRecord hands the unpacker the current minute and build to check
    // against. The periodic refresh therefore keeps the stamp recent while the player is in the
    // world.
    r.minutes = MsCliRoadGet().minutesNow();
    uint8_t bytes[kMsCliReconnectSize];
    MsCliReconnectPack(r, bytes);
    MsCliReconnectStore(bytes);
    // The packed bytes and the struct hold the connection key, so both are overwritten before the
    // stack space is given up.
    std::memset(bytes, 0, sizeof bytes);
    std::memset(&r, 0, sizeof r);
}

void MissionCliDeleteReconnectRecord() { MsCliReconnectDeleteFile(); }

int MissionCliResume() {
    // Called for its side effect: ReadRecord uses the table directly, and its pointers are null
    // until this has run once.
    MsCliRoadGet();
    MsCliReconnect r;
    if (!ReadRecord(&r)) return 0;
    // Must come before the connection, which asks the guild service for a value of its own.
    SvcLinksGuildFullReset();
    MissionCliConnectGame(r.key, r.mapId, r.resume, r.address, r.value, r.playFlag, 0);
    std::memset(&r, 0, sizeof r);
    return 1;
}

int MissionCliHasResumeFor(const uint8_t character[16]) {
    MsCliRoadGet();
    MsCliReconnect r;
    // The record belongs to one character: a valid one with another 16-byte id counts as none.
    const bool ok = ReadRecord(&r) && std::memcmp(r.character, character, 16) == 0;
    std::memset(&r, 0, sizeof r);
    return ok ? 1 : 0;
}

int MissionCliGetSavedServerAddress(uint8_t out[24]) {
    MsCliRoadGet();
    MsCliReconnect r;
    const bool ok = ReadRecord(&r);
    // Copied even when the read failed; with no record loaded that is 24 zeros. Callers have to go
    // by the return value.
    std::memcpy(out, r.address, 24);
    std::memset(&r, 0, sizeof r);
    return ok ? 1 : 0;
}

void MissionCliGetGameServerAddress(uint8_t out[24]) { std::memcpy(out, MsCliCtx()->pending.address, 24); }

// ---- Events -------------------------------------------------------------------------------------

void MissionCliOnServerEvent(const EvtMessage* msg, const void* payload) {
    if (!msg || !payload || msg->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    std::memcpy(&h, payload, sizeof h);
    if (h.code != kGcEventMapServer && h.code != kGcEventGameConnect && h.code != kGcEventGameLost) return;
    MissionCliContext* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    if (!ctx) return;
    MsCliRoadGet();
    const uint8_t* data = static_cast<const uint8_t*>(payload) + sizeof h;
    // The smaller of the size the header claims and the bytes really there: a claim of 100 with 36
    // bytes after the header gives 36. The size test at the top keeps the subtraction from going
    // below zero.
    const uint32_t size = std::min<uint32_t>(h.size, msg->size - uint32_t(sizeof h));
    switch (h.code) {
    case kGcEventMapServer: {
        GcMapServerResult r{};
        if (size < sizeof r) break;
        std::memcpy(&r, data, sizeof r);
        OnMapServer(ctx, r);
        return;
    }
    case kGcEventGameConnect: {
        GcGameConnectResult r{};
        if (size < 36) break;
        // A result of 36 bytes is enough; whatever part of the struct was not received stays zero.
        std::memcpy(&r, data, std::min<uint32_t>(size, sizeof r));
        OnGameConnect(ctx, r);
        return;
    }
    // Only the lost-connection event can reach this, since other codes were turned away above. A
    // break leads to the message about short data.
    default: {
        uint32_t reason = 0;
        if (size < 4) break;
        std::memcpy(&reason, data, 4);
        OnGameClosed(ctx, reason);
        return;
    }
    }
    LogPrintfA(LogProblem, "Mission: event %u: %u bytes are too short", h.code, size);
}

void MissionCliSendReady() {
    MissionCliContext* ctx = MsCliCtx();
    const uint32_t both = kMsCliEntryGameAttemptEnded | kMsCliEntryInstanceInfo;
    // Called after the attempt's end, after the instance information and after the special mode.
    // The calls that come too early return here, and the one that completes the pair sends, so the
    // two may arrive in either order.
    if ((ctx->entryState & both) != both) return;
    // The special mode sends 143 alone, without the two languages.
    if (ctx->entryState & kMsCliEntrySpecialMode) {
        const uint32_t record[1] = {143};
        SvcSend(sizeof record, record);
        return;
    }
    MsCliRoad& road = MsCliRoadGet();
    const uint32_t record[3] = {152, LanguageOrZero(kPrefLanguage, road.isTextLanguage),
                                LanguageOrZero(kPrefLanguageAudio, road.isAudioLanguage)};
    SvcSend(sizeof record, record);
}

float MsCliHeadingRadians(uint32_t headingByte) {
    const float step = 3.14159265358979f / 255.0f;
    // Doubled because the step is half a turn over 255: 0 gives 0, 128 gives about 3.154, and 255
    // gives a full turn, the same direction as 0.
    return float(headingByte * 2) * step;
}

void MissionCliEnterMap(uint32_t mapFile, float x, float y, uint32_t plane, uint32_t headingByte, uint32_t spawn,
                        bool sendMachineId) {
    (void)plane;
    MissionCliContext* ctx = MsCliCtx();
    wchar_t name[8] = {};
    FileIdToName(mapFile, name);
    // Receivers refuse the map by writing 0 through the pointer in the entry. If nobody touches
    // it, the entry counts as accepted.
    uint32_t result = 1;
    MsCliMapEntry entry{name, ctx->mapId, ctx->instanceType, x, y, MsCliHeadingRadians(headingByte), spawn, &result};
    Broadcast(kUiMapEntry, &entry);
    // After a refusal the files linked to the map are deleted and 146 is sent in place of the
    // machine id. A failed lookup sets both ids to 0, so nothing is deleted.
    if (result == 0) {
        uint32_t first = 0, last = 0;
        MsCliRoad& road = MsCliRoadGet();
        if (!road.linkedIds(mapFile, &first, &last)) first = last = 0;
        if (first) road.deleteId(first);
        if (last) road.deleteId(last);
        const uint32_t record[1] = {146};
        SvcSend(sizeof record, record);
        return;
    }
    if (sendMachineId) {
        struct {
            uint32_t code;
            uint8_t id[16];
        } record{151, {}};
        MsCliRoadGet().getMachineId(record.id);
        SvcSend(sizeof record, &record);
    }
}

void MissionCliDisconnectReset() {
    MissionCliContext* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    // The in-game bit guards the whole reset and is cleared at its end, so a second call, such as
    // MissionCliStop after a closed connection, does nothing here.
    if (!ctx || !(ctx->playFlags & kMsCliPlayInGame)) return;
    MissionCliManifestCancel();
    MsCliContextReset(ctx);
    SvcLinksRunDisconnectReset();
    ctx->playFlags &= ~kMsCliPlayInGame;
}

// ---- Messages -----------------------------------------------------------------------------------

namespace {
uint32_t Word(const void* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}
float Float(const void* record, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}
int64_t FileTimeAt(const void* record, uint32_t offset) {
    uint64_t v;
    // Copied bytewise because the offset need not be a multiple of 8: message 407 has its time at
    // 28.
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 8);
    return int64_t(v);
}

// The fields that 411 and 422 share: player, map id, instance type, district, its language,
// observer flag.
void StoreInstance(MissionCliContext* ctx, const void* record) {
    const uint32_t mapId = Word(record, 8);
    const uint32_t type = Word(record, 12);
    ctx->playerNumber = Word(record, 4);
    ctx->mapId = mapId;
    ctx->instanceType = type;
    ctx->district = int32_t(Word(record, 16));
    ctx->districtLanguage = Word(record, 20);
}
void StoreObserver(MissionCliContext* ctx, const void* record) {
    // Must run after StoreInstance, as it copies the map and type just stored. While observing,
    // the own values keep the last map the player entered for himself.
    if (Word(record, 24)) {
        ctx->playFlags |= kMsCliPlayObserving;
    } else {
        ctx->ownMapId = ctx->mapId;
        ctx->ownInstanceType = ctx->instanceType;
    }
}
bool KnownMap(const char* op, uint32_t mapId) {
    if (mapId < kConstMissionCount) return true;
    SvcLogDropped(op, mapId, "unknown map id");
    return false;
}
// A map file id from the server must name a file (an id of 0 or past the largest is refused).
bool KnownFile(const char* op, uint32_t file) {
    if (file != 0 && file <= kFileIdLargest) return true;
    SvcLogDropped(op, file, "invalid map file id");
    return false;
}
} // namespace

// 371: three play flags and the path-data check.
int MsCliOnFlags(const void* record, void*) {
    MissionCliContext* ctx = MsCliCtx();
    const uint32_t b = Word(record, 4);
    // All three are cleared first, so a bit that is 0 in the message switches its flag off: 5 sets
    // flags 0 and 3 and clears flag 2.
    ctx->playFlags &= ~(kMsCliPlayFlag0 | kMsCliPlayFlag2 | kMsCliPlayFlag3);
    if (b & 1) ctx->playFlags |= kMsCliPlayFlag0;
    if (b & 2) ctx->playFlags |= kMsCliPlayFlag2;
    if (b & 4) ctx->playFlags |= kMsCliPlayFlag3;
    if (!SvcN().MapIsPathDataInSync()) {
        LogPrintfA(LogProblem, "Client pathing data out of sync with server.  You may observe your character "
                               "'warping' during movement.");
        SvcN().AgentWorldSetOutOfSync();
    }
    FrameBroadcast(kUiMissionFlagsArrived, 0, 0);
    return 1;
}

// 395: the instance was entered in the special mode.
int MsCliOnSpecialMode(const void*, void*) {
    // Sets the instance-information bit as well, so the ready message waits only for the end of
    // the connection attempt. The mode bit also keeps a reconnect record from being written.
    MsCliCtx()->entryState |= kMsCliEntrySpecialMode | kMsCliEntryInstanceInfo;
    MissionCliSendReady();
    return 1;
}

// 400: the world is entered; the reconnect record is refreshed from now on.
int MsCliOnWorldEntered(const void*, void*) {
    MissionCliContext* ctx = MsCliCtx();
    if (ctx->instanceType == 0 && !(ctx->playFlags & kMsCliPlayObserving)) MissionCliManifestSync();
    // Read before the bit is set. If a refresh is already running, its timer is removed first,
    // otherwise two would run side by side.
    const bool wasRefreshing = (ctx->entryState & kMsCliEntryReconnectRefresh) != 0;
    ctx->entryState |= kMsCliEntryReconnectRefresh;
    MissionCliWriteReconnectRecord();
    if (wasRefreshing) MsCliRoadGet().timerRemove(&RefreshTimer, 0);
    MsCliRoadGet().timerAdd(&RefreshTimer, 0, kMsCliReconnectRefreshSeconds);
    return 1;
}

// 403: the server sends the player elsewhere after an error.
int MsCliOnErrorRedirect(const void* record, void*) {
    const uint32_t mapId = Word(record, 4);
    if (!KnownMap("OnErrorRedirect", mapId)) return 1;
    // Type 14 gives flag 1 and code 1; type 13 gives flag 0 and code 0. Type 3 has only a flagged
    // row, so it ends in the log without a redirect.
    const uint32_t flag = IsResumeType(MapType(mapId)) ? 1 : 0;
    const uint32_t code = MissionCliGetRedirectKind(mapId, flag);
    if (code == kRedirectNone) {
        LogPrintfA(LogProblem, "OnErrorRedirect: ms%d mp%d", int(mapId), int(flag));
        return 1;
    }
    RedirectMission(code, mapId, -3, 0, -1);
    return 1;
}

// 407: map entry in the instance already known.
int MsCliOnMapEntryShort(const void* record, void*) {
    if (!KnownFile("MapEntry", Word(record, 4))) return 1;
    MissionCliContext* ctx = MsCliCtx();
    // Server time minus local time; adding it to the local clock gives the server's. A server at
    // 1500 and a client at 1000 give 500.
    ctx->serverTimeOffset = FileTimeAt(record, 28) - int64_t(TimeGetFileTime());
    MissionCliEnterMap(Word(record, 4), Float(record, 8), Float(record, 12), Word(record, 16), Word(record, 20),
                       Word(record, 24), true);
    return 1;
}

// 411: the instance information.
int MsCliOnInstanceInfo(const void* record, void*) {
    // A refused id leaves the instance-information bit alone, so this message does not bring the
    // ready message closer.
    if (!KnownMap("InstanceInfo", Word(record, 8))) return 1;
    MissionCliContext* ctx = MsCliCtx();
    StoreInstance(ctx, record);
    StoreObserver(ctx, record);
    ctx->entryState |= kMsCliEntryInstanceInfo;
    MissionCliSendReady();
    return 1;
}

// 422: the map entry with the instance information and the character's name.
int MsCliOnMapEntry(const void* record, void*) {
    // Both ids are tested before anything is stored, so a refused message leaves the context as it
    // was.
    if (!KnownMap("MapEntry", Word(record, 8)) || !KnownFile("MapEntry", Word(record, 28))) return 1;
    MissionCliContext* ctx = MsCliCtx();
    // Has to precede MissionCliEnterMap, which takes the map id and instance type from the
    // context.
    StoreInstance(ctx, record);
    ctx->serverTimeOffset = FileTimeAt(record, 92) - int64_t(TimeGetFileTime());
    wchar_t name[kMsCliNameUnits];
    std::memcpy(name, static_cast<const uint8_t*>(record) + 52, sizeof name);
    // A name that fills the whole field has no terminator, so the last unit is given up for one.
    name[kMsCliNameUnits - 1] = 0;
    SvcCopyText(ctx->characterName, kMsCliNameUnits, name);
    StoreObserver(ctx, record);
    MissionCliEnterMap(Word(record, 28), Float(record, 32), Float(record, 36), Word(record, 40), Word(record, 44),
                       Word(record, 48), false);
    return 1;
}

// 423: another game server; performed at once or when the current attempt ends.
int MsCliOnRedirect(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    // The low byte is taken as signed: 0xFD gives -3, which leaves the territory as it is, and 2
    // gives 2.
    const int32_t territory = int8_t(uint8_t(Word(record, 32)));
    if (territory != -3) MsCliRoadGet().setTerritory(territory);
    MissionCliContext* ctx = MsCliCtx();
    const uint32_t key = Word(record, 28);
    const uint32_t mapId = Word(record, 36);
    const uint32_t resume = Word(record, 40);
    const uint32_t value = Word(record, 44);
    // There is a single place for a waiting redirect, so a newer one replaces the older.
    // OnGameConnect performs it when the running attempt reports its result.
    if (ctx->entryState & kMsCliEntryGameRequest) {
        ctx->entryState |= kMsCliEntryRedirectWaiting;
        MsCliPendingConnection& d = ctx->deferred;
        d.key = key;
        d.mapId = mapId;
        d.resume = resume;
        std::memcpy(d.address, r + 4, 24);
        d.value = value;
        d.playFlag = 0;
        return 1;
    }
    MissionCliConnectGame(key, mapId, resume, r + 4, value, 0, 1);
    return 1;
}
