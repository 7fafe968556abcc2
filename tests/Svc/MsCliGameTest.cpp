// The road into a map: map-server and game-connection requests and their events, the ready
// message, the map entry, redirects, the reconnect record and the disconnect reset. The
// connection client, the timers and the preferences are replaced by recorders; what the
// service sends is caught at the request gate.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/Mission/MsCliRecord.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "tests/support/HvTempDir.h"

#include <cmath>
#include <sstream>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ms_cli_game_test {

namespace {

// ---- Recorders -----------------------------------------------------------------------------------

struct RoadLog {
    // Calls the service makes through the replaced road functions, as text in the order they
    // happen. Tests compare the whole list, so an extra, missing or misplaced call fails them.
    std::vector<std::string> calls;
    std::vector<std::vector<uint32_t>> sent; // records at the gate, in u32 words (bytes padded)
    // Zero makes RecordSend refuse a record and keep nothing, which stands for having no keyed
    // game connection.
    int keyed = 1;
    // The language preferences that the replaced prefNumber hands out for indices 10 and 11.
    uint32_t text = 0, audio = 0;
    // The minute clock and the build start with the same values as SampleRecord, so a record
    // written under the defaults is neither stale nor from another build.
    uint32_t minutes = 5000;
    uint32_t build = 36850;
    // The callback of the last timerAdd, or null after timerRemove. No time passes by itself here:
    // a test fires the timer by calling this pointer.
    void (*timer)(const EvtMessage*, const void*) = nullptr;
    uint32_t linkedFirst = 0, linkedLast = 0;
    // Reset and start hooks of the neighbouring services, kept apart from calls so that each order
    // can be checked without the other mixed in.
    std::vector<std::string> steps;
};
// The recorders are plain functions and captureless lambdas, so they reach the running test's log
// through this pointer. It has to be set before any of them runs.
RoadLog* g_log = nullptr;

// Joins numbers with commas. The elements are long long so that a uint32_t prints unsigned and an
// int32_t keeps its sign; a caller that wants 0xFFFFFFFF shown as -1 casts it to int32_t first.
std::string Str(std::initializer_list<long long> v) {
    std::ostringstream o;
    bool first = true;
    for (long long x : v) {
        o << (first ? "" : ",") << x;
        first = false;
    }
    return o.str();
}

int RecordSend(uint32_t size, const void* record) {
    if (!g_log->keyed) return 0;
    // Rounds the size up to whole words and zero-fills first, so a record of 6 bytes becomes two
    // words whose last two bytes are 0 instead of leftovers.
    std::vector<uint32_t> w((size + 3) / 4, 0);
    std::memcpy(w.data(), record, size);
    g_log->sent.push_back(w);
    return 1;
}

void InstallRoad() {
    MsCliRoadSetDefaults();
    MsCliRoad& r = MsCliRoadGet();
    r.requestDefaultMapServer = [] { g_log->calls.push_back("play"); };
    // Name and keys are left out of the text; the creation test puts in its own recorder to see
    // them. The last value is printed signed, so the "no value" argument reads -1 in the expected
    // strings.
    r.requestMapServer = [](uint32_t kind, uint32_t second, uint32_t third, int32_t territory, const wchar_t*,
                            const uint8_t*, const uint8_t*, uint32_t fourth) {
        g_log->calls.push_back("map(" + Str({kind, second, third, territory, int32_t(fourth)}) + ")");
    };
    // Only the port of the address is logged. It occupies bytes 2 and 3, low byte first: an
    // address counting 1, 2, 3, 4 and so on gives 0x0403, printed as 1027.
    r.connectGame = [](uint32_t key, uint32_t map, const ExeSockAddr* a, uint32_t value, uint32_t guild,
                       uint32_t play) {
        g_log->calls.push_back("connect(" + Str({key, map, a->port, value, guild, play}) + ")");
    };
    r.cancelRequests = [](uint32_t n) { g_log->calls.push_back("cancel(" + std::to_string(n) + ")"); };
    r.leaveGame = [] { g_log->calls.push_back("leave"); };
    r.setTerritory = [](int32_t t) { g_log->calls.push_back("territory(" + std::to_string(t) + ")"); };
    r.getMachineId = [](uint8_t out[16]) {
        for (int i = 0; i < 16; ++i) out[i] = uint8_t(0xA0 + i);
    };
    // Deliberately does not record: an entry in calls would upset the tests that compare the whole
    // list.
    r.setEventMapId = [](uint32_t) {};
    // An index other than 10 or 11 yields 99, which is outside the accepted language range, so
    // reading the wrong preference would not produce a plausible language.
    r.prefNumber = [](uint32_t i) { return i == 10 ? g_log->text : i == 11 ? g_log->audio : 99u; };
    // Text refuses only 7 and audio refuses only 6. The difference shows whether each preference
    // is checked against its own function.
    r.isTextLanguage = [](uint32_t l) { return l == 7 ? 0u : 1u; };
    r.isAudioLanguage = [](uint32_t l) { return l == 6 ? 0u : 1u; };
    r.minutesNow = [] { return g_log->minutes; };
    r.build = [] { return g_log->build; };
    r.timerAdd = [](void (*cb)(const EvtMessage*, const void*), uint32_t, float s) {
        g_log->timer = cb;
        g_log->calls.push_back("timer(" + std::to_string(int(s)) + ")");
    };
    r.timerRemove = [](void (*)(const EvtMessage*, const void*), uint32_t) {
        g_log->timer = nullptr;
        g_log->calls.push_back("untimer");
    };
    // Reports the two ids set by the test whatever id is asked about. Both are 0 by default, which
    // the service takes as nothing to delete.
    r.linkedIds = [](uint32_t, uint32_t* f, uint32_t* l) {
        *f = g_log->linkedFirst;
        *l = g_log->linkedLast;
        return 1;
    };
    r.deleteId = [](uint32_t id) {
        g_log->calls.push_back("delete(" + std::to_string(id) + ")");
        return 1;
    };
}

// A map id of the given type, or 877.
uint32_t MapOfType(uint32_t type) {
    // The first match wins, so tests that use this may depend on the map's type but not on a
    // particular map.
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (ConstMissionGet(m)->type == type) return m;
    // One past the last valid id. Callers must compare with kConstMissionCount before using the
    // result as a map.
    return kConstMissionCount;
}

// Fixture that gives each test a fresh log, recorders in place of the road and the neighbour
// links, and an archive of its own. Its helpers feed the service the events a real connection
// would post, so a test drives it by posting events and messages and then reads the log, the
// broadcasts and the context.
class MsCliGameTest : public SvcFixture {
protected:
    void SetUp() override {
        int err = -1;
        // The reconnect record is stored by file id in the default archive. A new archive in the
        // temporary directory keeps records of one test from being found by another.
        HArchive a = FileOpenArchive(m_tmp.Path(L"arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, HArchive::None);
        FileSetDefaultArchive(a);
        SvcFixture::SetUp();
        g_log = &m_log;
        InstallRoad();
        SvcTestSetSendHook(&RecordSend);
        SvcLinks& l = SvcLinksGet();
        // Starts from empty links so that only the hooks assigned below are in place.
        l = SvcLinks{};
        l.accountReset = [] { g_log->steps.push_back("account"); };
        l.cinematicReset = [] { g_log->steps.push_back("cinematic"); };
        l.commHistoryReset = [] { g_log->steps.push_back("comm"); };
        l.partyReset = [] { g_log->steps.push_back("party"); };
        l.characterReset = [] { g_log->steps.push_back("character"); };
        l.itemReset = [] { g_log->steps.push_back("item"); };
        l.guildMapEnd = [] { g_log->steps.push_back("guildEnd"); };
        l.tradeReset = [] { g_log->steps.push_back("trade"); };
        l.guildMapStart = [] { g_log->steps.push_back("guildStart"); };
        l.guildFullReset = [] { g_log->steps.push_back("guildReset"); };
        // A recognisable number: it comes back as the fifth value of the connect entries in calls.
        l.guildGetMapRequestValue = [] { return 77u; };
    }
    void TearDown() override {
        // The send hook and the road recorders go before g_log is cleared, because they
        // dereference it without a check.
        SvcTestSetSendHook(nullptr);
        MsCliRoadSetDefaults();
        g_log = nullptr;
        SvcFixture::TearDown();
        // SetUp can stop at its assertion before a default archive is set, and TearDown still runs
        // then, so there may be nothing to close.
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
    }
    // Builds a posted event as the service receives it: an EvtPostHeader with the payload right
    // behind it in one buffer. The message size covers both parts, which lets a test post a
    // payload that is too short for its code.
    static void Post(uint32_t code, const void* data, uint32_t size) {
        std::vector<uint8_t> p(sizeof(EvtPostHeader) + size);
        const EvtPostHeader h{code, 0, size};
        std::memcpy(p.data(), &h, sizeof h);
        // An event without payload may come with a null pointer, which must not reach memcpy even
        // for zero bytes.
        if (size) std::memcpy(p.data() + sizeof h, data, size);
        uint32_t stop = 0;
        EvtMessage msg{kEvtMsgLive, kEvtPosted, uint32_t(p.size()), &stop, nullptr};
        MissionCliOnServerEvent(&msg, p.data());
    }
    // Posts the answer to a map-server request. The parameter extra goes into the reply's third
    // field, which the failure broadcast passes on, while the reply's own extra field is fixed at
    // 44 and turns up as the value of the connect call.
    static void MapServer(int32_t result, uint32_t key, uint32_t map, uint32_t extra = 0, uint16_t port = 9) {
        GcMapServerResult r{};
        r.result = result;
        r.kind = key;
        r.second = map;
        r.third = extra;
        r.address.port = port;
        r.extra = 44;
        Post(kGcEventMapServer, &r, sizeof r);
    }
    static void GameConnect(int32_t result) {
        GcGameConnectResult r{};
        r.result = result;
        r.address.port = 9;
        Post(kGcEventGameConnect, &r, sizeof r);
    }
    static void Closed(uint32_t reason) { Post(kGcEventGameLost, &reason, 4); }
    // The first word of a recorded message is its code, so this counts messages by code whatever
    // their other contents.
    size_t SentCount(uint32_t code) const {
        size_t n = 0;
        for (auto& s : m_log.sent) n += s[0] == code;
        return n;
    }
    MissionCliContext* Ctx() { return MsCliCtx(); }
    // Connects through a play request and event 29 (game request outstanding afterwards).
    void Connect(uint32_t map = 10) {
        MissionCliRequestPlay(0);
        // Result 0 makes the service issue the game connection itself, with key 5 and the given
        // map, so no separate connect step is needed here.
        MapServer(0, 5, map);
        // Drops the play and connect entries so that tests see only what follows. Sent records and
        // steps are not cleared.
        m_log.calls.clear();
    }
    static std::vector<uint32_t> Words(uint32_t a, uint32_t b, uint32_t c) { return {a, b, c}; }

    // Destroyed after TearDown has run, so the archive inside the directory is closed before the
    // directory goes.
    HvTempDir m_tmp;
    RoadLog m_log;
    SvcTestLinksScope m_links;
};

// ---- Map server and game connection -------------------------------------------------------------

TEST_F(MsCliGameTest, MapServerFoundConnectsAndAnnouncesIt) {
    Rec().Watch(kUiGameConnecting, 3);
    MissionCliRequestPlay(1);
    EXPECT_EQ(MissionCliIsConnecting(), 1u);
    EXPECT_EQ(Ctx()->entryState & kMsCliEntryMapServerRequest, kMsCliEntryMapServerRequest);
    MapServer(0, 5, 10);
    ASSERT_EQ(m_log.calls.size(), 2u);
    EXPECT_EQ(m_log.calls[0], "play");
    EXPECT_EQ(m_log.calls[1], "connect(5,10,9,44,77,1)"); // key, map, address, value, guild value, play flag
    EXPECT_EQ(Rec().Count(kUiGameConnecting), 1u);
    // The words are the map, the same-map flag and the hint. The hint is 1 for a connection that
    // follows a map-server reply, and 0 for a resumed one.
    EXPECT_EQ(Rec().Last(kUiGameConnecting).words, Words(10, 0, 1));
    // The successful reply swaps one outstanding request for the other: the map-server bit goes
    // off and the game bit goes on.
    EXPECT_EQ(Ctx()->entryState & (kMsCliEntryMapServerRequest | kMsCliEntryGameRequest), kMsCliEntryGameRequest);
    uint8_t address[24];
    MissionCliGetGameServerAddress(address);
    EXPECT_EQ(address[2], 9);
}

TEST_F(MsCliGameTest, SameMapFlagOnlyForALoadedResumableMapOfTheSameInstance) {
    Rec().Watch(kUiGameConnecting, 3);
    SvcFakeNeighbours fake;
    int loaded = 1;
    fake.On<kSvcN_MapIsLoaded>([&] { return loaded; });
    const uint8_t addr[24] = {};
    // The first row meets every condition for the flag. Each later row breaks exactly one: map not
    // loaded, another map in the context, instance type 1, and a connection that is not resumable.
    struct Case {
        int loaded;
        uint32_t ctxMap, instance, map, resume, want;
    } cases[] = {
        {1, 10, 0, 10, 1, 1}, {0, 10, 0, 10, 1, 0}, {1, 11, 0, 10, 1, 0}, {1, 10, 1, 10, 1, 0}, {1, 10, 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        loaded = c.loaded;
        Ctx()->mapId = c.ctxMap;
        Ctx()->instanceType = c.instance;
        MissionCliConnectGame(1, c.map, c.resume, addr, 0, 0, 7);
        EXPECT_EQ(Rec().Last(kUiGameConnecting).words, Words(c.map, c.want, 7)) << c.loaded << c.ctxMap << c.instance;
    }
}

TEST_F(MsCliGameTest, MapServerResultsByRequestKind) {
    Rec().Watch(kUiMapServerFailed, 8);
    // Result 20 sends a travel or redirect to the default destination instead of reporting a
    // failure; a play request, which names no destination, reports it. Result 1 ends the request
    // silently, with neither a broadcast nor a new call. Results 58 and 26 are reported as
    // failures.
    struct Case {
        int kind; // 1 play, 2 travel, 3 redirect to map 12
        int32_t result;
        const char* call; // what follows the request's own call; "" nothing
        bool failure;     // 0x1000010F broadcast
    } cases[] = {
        {1, 20, "", true},  {2, 20, "map(1,0,0,-3,-1)", false}, {3, 20, "map(1,0,0,-3,-1)", false},
        {1, 1, "", false},  {2, 1, "", false},                   {1, 58, "", true}, {3, 26, "", true},
    };
    const uint8_t dest[16] = {1};
    for (const Case& c : cases) {
        m_log.calls.clear();
        // The recorder's count runs on across the cases, so each case looks at the difference.
        const size_t before = Rec().Count(kUiMapServerFailed);
        if (c.kind == 1) MissionCliRequestPlay(0);
        if (c.kind == 2) MissionCliRequestTravel(4, dest);
        if (c.kind == 3) RedirectMission(2, 12, 3, 0, -1);
        MapServer(c.result, 5, 10, 0x1234);
        // The first entry is the request's own call; a second one exists only when the reply
        // caused a new request.
        const std::string after = m_log.calls.size() > 1 ? m_log.calls[1] : "";
        EXPECT_EQ(after, c.call) << c.kind << " " << c.result;
        EXPECT_EQ(Rec().Count(kUiMapServerFailed) - before, c.failure ? 1u : 0u) << c.kind << " " << c.result;
        if (c.failure) {
            EXPECT_EQ(Rec().Last(kUiMapServerFailed).words[0], uint32_t(c.result));
            EXPECT_EQ(Rec().Last(kUiMapServerFailed).words[7], 0x1234u); // the reply's fourth word
        }
        // A fall-back to the default destination is a new map-server request.
        EXPECT_EQ(Ctx()->entryState & kMsCliEntryMapServerRequest, *c.call ? kMsCliEntryMapServerRequest : 0u);
    }
}

TEST_F(MsCliGameTest, RequestsPassTheirArgumentsAndRetryRepeatsThem) {
    const uint8_t dest[16] = {};
    MissionCliRequestTravel(4, dest);
    MissionCliRetryMapServerRequest();
    // The third and fourth arguments change places on the way: territory 2 and third word 6 are
    // passed as 2, 6 here and appear as 6, 2 in the recorded map(3,12,6,2,8).
    RedirectMission(3, 12, 2, 6, 8);
    MissionCliRetryMapServerRequest();
    MissionCliRequestPlay(1);
    MissionCliRetryMapServerRequest();
    const std::vector<std::string> want = {"map(4,0,0,-3,-1)", "map(4,0,0,-3,-1)", "map(3,12,6,2,8)",
                                           "map(3,12,6,2,8)",  "play",             "play"};
    EXPECT_EQ(m_log.calls, want);
    // A retry of a play request needs the flag it was made with, so the flag stays in the stored
    // request. The recorder cannot show this, since it logs only "play".
    EXPECT_EQ(Ctx()->mapServerRequest.playFlag, 1u);
}

// A creation session asks for the server's creation map with no character, the player-versus-
// player flag as its third word; the answer connects with that flag as the play flag and never
// as a resumable session (no reconnect record names a creation map), whatever the map's type.
TEST_F(MsCliGameTest, CreationSessionAsksForTheCreationMapWithoutACharacterAndConnectsWithItsFlag) {
    // Static, because the road holds plain function pointers and a lambda that captured locals
    // could not be stored there.
    static std::wstring s_name;
    static std::string s_key;
    MsCliRoad& r = MsCliRoadGet();
    r.requestMapServer = [](uint32_t kind, uint32_t second, uint32_t third, int32_t territory, const wchar_t* name,
                            const uint8_t* key, const uint8_t*, uint32_t fourth) {
        g_log->calls.push_back("map(" + Str({kind, second, third, territory, int32_t(fourth)}) + ")");
        // A null name gets its own text, so that it cannot be mistaken for an empty one.
        s_name = name ? name : L"(null)";
        // Copies a fixed 16 bytes, since the key is binary and may contain zeros.
        s_key.assign(reinterpret_cast<const char*>(key), 16);
    };
    std::memcpy(Ctx()->selectedCharacter, "0123456789abcdef", 16);
    for (uint32_t pvp : {1u, 0u}) {
        m_log.calls.clear();
        // Overwrites what the previous round left, so the name check can pass only if the request
        // really arrived again.
        s_name = L"?";
        MissionCliStartCreation(pvp ? 7 : 0); // any non-zero flag is 1
        MissionCliRetryMapServerRequest();
        const std::string want = "map(12,0," + std::to_string(pvp) + ",-3,0)";
        EXPECT_EQ(m_log.calls, (std::vector<std::string>{want, want}));
        EXPECT_EQ(s_name, L"");
        EXPECT_EQ(s_key, std::string(16, '\0'));
        // A map of a resumable type: a play request there would connect with resume 1.
        const uint32_t resumable = MapOfType(2);
        ASSERT_LT(resumable, kConstMissionCount);
        m_log.calls.clear();
        MapServer(0, kMsCliCreationKind, resumable);
        ASSERT_EQ(m_log.calls.size(), 1u);
        EXPECT_EQ(m_log.calls[0], "connect(12," + std::to_string(resumable) + ",9,44,77," + std::to_string(pvp) + ")");
        EXPECT_EQ(Ctx()->pending.resume, 0u);
    }
}

// Only the low five bits of the code count: 17 and 0x1F give 17 and 31, above the limit of 16,
// while 0x30 gives 16 and passes. The log shows the map in decimal and the code as eight hex
// digits, so 17 appears as 00000011.
TEST_F(MsCliGameTest, RedirectCodesAboveSixteenAreLoggedAndRequestNothing) {
    SvcLog log;
    RedirectMission(17, 12, -3, 0, -1);
    RedirectMission(0x1F, 5, -3, 0, -1);
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(log.Problems(L"RedirectMission: 12 00000011"), 1u);
    EXPECT_EQ(log.Problems(L"RedirectMission: 5 0000001f"), 1u);
    RedirectMission(0x30, 5, -3, 0, -1); // low five bits 16: allowed
    EXPECT_EQ(m_log.calls.size(), 1u);
}

TEST_F(MsCliGameTest, RedirectKindTable) {
    // The same type can lead to different codes depending on the flag: type 10 gives 3 with flag 0
    // but 17 with flag 1. The value 17 means there is no code, and it is just above the highest
    // one RedirectMission accepts.
    struct Case {
        uint32_t type, flag, code;
    } cases[] = {
        {1, 0, 5},  {15, 0, 5}, {19, 0, 15}, {13, 0, 0},  {10, 0, 3}, {4, 0, 2},  {12, 0, 7}, {3, 0, 17},
        {20, 1, 16}, {16, 1, 6}, {0, 1, 6},  {11, 1, 4},  {10, 1, 17}, {2, 1, 1}, {18, 1, 1}, {3, 1, 10},
        {12, 1, 8}, {2, 0, 17},
    };
    for (const Case& c : cases) {
        const uint32_t map = MapOfType(c.type);
        if (map == kConstMissionCount) continue; // no map of this type in the table
        EXPECT_EQ(MissionCliGetRedirectKind(map, c.flag), c.code) << "type " << c.type << " flag " << c.flag;
    }
    // An id one past the table gets the "no code" answer as well, so it must not be looked up.
    EXPECT_EQ(MissionCliGetRedirectKind(877, 0), 17u);
}

TEST_F(MsCliGameTest, ErrorRedirectWithoutACodeOrForAnUnknownMapIsLoggedAndRequestsNothing) {
    SvcLog log;
    const uint32_t resumable = MapOfType(2);  // flag 1, code 1
    const uint32_t noCode = MapOfType(3);     // flag 0, no code
    ASSERT_LT(resumable, kConstMissionCount);
    ASSERT_LT(noCode, kConstMissionCount);
    // Deliver returns 1 although the message leads nowhere: refusing a redirect does not count as
    // failing to handle the message.
    EXPECT_EQ(SvcMsg(403).U(noCode).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"OnErrorRedirect: ms" + std::to_wstring(noCode) + L" mp0"), 1u);
    EXPECT_EQ(SvcMsg(403).U(900).Deliver(), 1);
    EXPECT_EQ(SvcMsg(403).U(0xFFFF).Deliver(), 1);
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(SvcMsg(403).U(resumable).Deliver(), 1);
    ASSERT_EQ(m_log.calls.size(), 1u);
    // The code found for the map becomes the request's kind and the map its second word; the
    // remaining values are the defaults of a redirect.
    EXPECT_EQ(m_log.calls[0], "map(1," + std::to_string(resumable) + ",0,-3,-1)");
}

TEST_F(MsCliGameTest, CancellingAsksOncePerRequest) {
    Connect();
    // Connect leaves the game request open and this adds a map-server request, so there are two
    // things to cancel.
    MissionCliRequestPlay(0); // both requests outstanding now
    m_log.calls.clear();
    MissionCliCancelConnecting();
    MissionCliCancelConnecting();
    MissionCliCancelGameConnection();
    // Two cancels in a row still produce a single call for each of the two requests. Leaving the
    // game connection is a call of its own.
    const std::vector<std::string> want = {"cancel(15)", "cancel(16)", "leave"};
    EXPECT_EQ(m_log.calls, want);
}

// ---- Ready message ----------------------------------------------------------------------------------

TEST_F(MsCliGameTest, ReadyMessageGoesOutOnceBothTheConnectionAndTheInstanceAreKnown) {
    m_log.text = 3;
    m_log.audio = 4;
    // Event 30, then 411.
    Connect();
    GameConnect(0);
    // The connection alone is not enough: the ready message also needs the instance information
    // from 411.
    EXPECT_TRUE(m_log.sent.empty());
    // Fields 1, 2 and 4 are the player number, the map and the district; the last one is the
    // observer flag, which is 0 here, so the map also becomes the own map.
    EXPECT_EQ(SvcMsg(411).U(6).U(10).U(0).U(2).U(1).U(0).Deliver(), 1);
    ASSERT_EQ(SentCount(152), 1u);
    EXPECT_EQ(m_log.sent[0], Words(152, 3, 4));
    EXPECT_EQ(MissionCliIsInGame(), 1u);
    EXPECT_EQ(MissionCliGetPlayerNumber(), 6u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 2);
    EXPECT_EQ(MissionCliGetOwnMapId(), 10u);
    EXPECT_EQ(m_log.steps, std::vector<std::string>{"guildStart"});
}

TEST_F(MsCliGameTest, InstanceInformationBeforeTheConnectionWaitsForIt) {
    Connect();
    EXPECT_EQ(SvcMsg(411).U(6).U(10).U(0).U(2).U(1).U(1).Deliver(), 1);
    EXPECT_TRUE(m_log.sent.empty());
    EXPECT_EQ(MissionCliIsObserving(), 1u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 877u); // an observer keeps the own map
    GameConnect(0);
    EXPECT_EQ(SentCount(152), 1u);
    // The ready message is the only one sent, and the order in which the two conditions arrive
    // does not change it.
    EXPECT_EQ(m_log.sent.size(), 1u);
}

TEST_F(MsCliGameTest, SpecialModeSends143InsteadOfTheLanguages) {
    Connect();
    // Message 395 switches the special mode on. It has to arrive before both conditions are met,
    // since it decides which message goes out at that moment.
    EXPECT_EQ(SvcMsg(395).Deliver(), 1);
    GameConnect(0);
    ASSERT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(m_log.sent[0], std::vector<uint32_t>{143});
}

TEST_F(MsCliGameTest, LanguagesTheLanguageServiceRefusesOrOutOfRangeGoOutAsZero) {
    struct Case {
        // Language 10 is the last one in range and 11 is already sent as 0. The row 6 and 7 is
        // accepted because each refused number is tried on the other preference, which would fail
        // if the two checks were swapped.
        uint32_t text, audio, wantText, wantAudio;
    } cases[] = {{7, 6, 0, 0}, {3, 4, 3, 4}, {11, 12, 0, 0}, {10, 10, 10, 10}, {6, 7, 6, 7}, {0xFFFFFFFF, 0, 0, 0}};
    for (const Case& c : cases) {
        m_log.text = c.text;
        m_log.audio = c.audio;
        m_log.sent.clear();
        // Sets both conditions of the ready message by hand, so each row can send again without a
        // new connection.
        Ctx()->entryState = kMsCliEntryGameAttemptEnded | kMsCliEntryInstanceInfo;
        MissionCliSendReady();
        ASSERT_EQ(m_log.sent.size(), 1u);
        EXPECT_EQ(m_log.sent[0], Words(152, c.wantText, c.wantAudio)) << c.text << "/" << c.audio;
    }
}

TEST_F(MsCliGameTest, WithoutAKeyedConnectionNothingIsSentOrRecorded) {
    m_log.keyed = 0;
    Connect();
    GameConnect(0);
    EXPECT_EQ(SvcMsg(411).U(6).U(10).U(0).U(2).U(1).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(407).U(5).F(1).F(2).U(0).U(0).U(0).Bytes(std::string(8, '\0')).Deliver(), 1);
    EXPECT_TRUE(m_log.sent.empty());
}

// ---- Redirects ------------------------------------------------------------------------------------

TEST_F(MsCliGameTest, RedirectWhileConnectingIsPerformedWhenTheAttemptEndsWhateverItsResult) {
    Rec().Watch(kUiGameConnecting, 3);
    for (int32_t result : {0, 5}) {
        MissionCliContext* ctx = Ctx();
        // The second round must not inherit the finished redirect or the connection state of the
        // first.
        MsCliContextReset(ctx);
        Connect();
        std::string addr(24, '\0');
        addr[2] = 33;
        // The territory byte 253 is read as the signed value -3, which leaves the territory alone,
        // so no territory call is expected here or after the attempt ends.
        EXPECT_EQ(SvcMsg(423).Bytes(addr).U(71).U(uint8_t(-3)).U(12).U(1).U(88).Deliver(), 1);
        EXPECT_TRUE(m_log.calls.empty()) << result; // deferred, territory kept
        GameConnect(result);
        ASSERT_EQ(m_log.calls.size(), 1u) << result;
        EXPECT_EQ(m_log.calls[0], "connect(71,12,33,88,77,0)") << result;
        EXPECT_EQ(Rec().Last(kUiGameConnecting).words[2], 1u) << result;
        EXPECT_EQ(ctx->entryState & kMsCliEntryRedirectWaiting, 0u);
        EXPECT_TRUE(m_log.sent.empty()); // no ready message for the redirected attempt
    }
}

TEST_F(MsCliGameTest, RedirectWithoutARequestConnectsAtOnceAndSetsTheTerritory) {
    Rec().Watch(kUiGameConnecting, 3);
    EXPECT_EQ(SvcMsg(423).Bytes(std::string(24, '\x01')).U(71).U(4).U(12).U(0).U(88).Deliver(), 1);
    // All 24 address bytes are 1, so the port is 0x0101, which is 257. Territory 4, unlike -3, is
    // applied, and this happens before the connection is made.
    const std::vector<std::string> want = {"territory(4)", "connect(71,12,257,88,77,0)"};
    EXPECT_EQ(m_log.calls, want);
    EXPECT_EQ(Rec().Last(kUiGameConnecting).words, Words(12, 0, 1));
}

// ---- Connection events ----------------------------------------------------------------------------

TEST_F(MsCliGameTest, ConnectionReportedAgainWhileInTheGameIsLoggedAndChangesNothing) {
    Rec().Watch(kUiMapServerFailed, 8);
    Connect();
    GameConnect(0);
    // Snapshots for the second report: it must leave both flag words as they are, make no
    // broadcast and not run guildStart again.
    const uint32_t entry = Ctx()->entryState, play = Ctx()->playFlags;
    const size_t notes = Rec().Count(kUiMapServerFailed);
    SvcLog log;
    GameConnect(0);
    EXPECT_EQ(log.Problems(L"while in the game"), 1u);
    EXPECT_EQ(Ctx()->entryState, entry);
    EXPECT_EQ(Ctx()->playFlags, play);
    EXPECT_EQ(Rec().Count(kUiMapServerFailed), notes);
    EXPECT_EQ(m_log.steps, std::vector<std::string>{"guildStart"});
}

TEST_F(MsCliGameTest, ClosingRunsTheDisconnectStepsOnceInTheirOrder) {
    Rec().Watch(kUiGameConnectionClosed, 1);
    Connect();
    GameConnect(0);
    // No map entry was delivered in this test, so a map is set by hand to show that the reset
    // returns it to 877, the id that means no map.
    Ctx()->mapId = 10;
    m_log.steps.clear();
    Closed(3);
    const std::vector<std::string> want = {"account", "cinematic", "comm", "party",
                                           "character", "item", "guildEnd", "trade"};
    EXPECT_EQ(m_log.steps, want);
    EXPECT_EQ(Rec().Last(kUiGameConnectionClosed).words, std::vector<uint32_t>{3});
    EXPECT_EQ(MissionCliIsInGame(), 0u);
    EXPECT_EQ(MissionCliGetMapId(), 877u);
    m_log.steps.clear();
    // A repeated close is still broadcast, but the reset steps do not run again because the first
    // close already ended the session.
    Closed(3);
    EXPECT_TRUE(m_log.steps.empty());
    EXPECT_EQ(Rec().Count(kUiGameConnectionClosed), 2u);
}

TEST_F(MsCliGameTest, ShortOrForeignEventsAreIgnored) {
    SvcLog log;
    Connect();
    // Eight bytes are too few for either result structure, and two are too few for the four-byte
    // close reason, so three problems are logged. The login event belongs to someone else and is
    // passed over without a log entry.
    const uint8_t bytes[8] = {};
    Post(kGcEventMapServer, bytes, 8);
    Post(kGcEventGameConnect, bytes, 8);
    Post(kGcEventGameLost, bytes, 2);
    Post(kGcEventLogin, bytes, 8);
    EXPECT_EQ(log.Problems(L"too short"), 3u);
    EXPECT_EQ(Ctx()->entryState & kMsCliEntryGameRequest, kMsCliEntryGameRequest);
    EXPECT_TRUE(m_log.calls.empty());
    uint32_t stop = 0;
    // Four bytes cannot even hold the event header, so the handler has to return on the size
    // alone, before it reads a code.
    EvtMessage tiny{kEvtMsgLive, kEvtPosted, 4, &stop, nullptr};
    MissionCliOnServerEvent(&tiny, bytes);
}

TEST_F(MsCliGameTest, SkillImagesAreGatheredOnceOnTheFirstEntry) {
    Connect();
    GameConnect(0);
    EXPECT_TRUE(Ctx()->skillFilesBuilt);
    for (uint32_t i = 0; i < 3422; ++i) {
        const ConstSkillRow* row = ConstSkillGet(i);
        // An image id of 0 means the skill has no such image and is not expected in the cache.
        if (row->image) { EXPECT_EQ(IdCacheContains(&Ctx()->skillFiles, row->image), 1u) << i; }
        if (row->image2) { EXPECT_EQ(IdCacheContains(&Ctx()->skillFiles, row->image2), 1u) << i; }
    }
    // A second entry in the same context does not gather them again.
    const uint32_t marker = 0x12345;
    // The marker belongs to no gathering step, so it would vanish if the second entry cleared and
    // rebuilt the cache.
    IdCacheAddMany(&Ctx()->skillFiles, 1, &marker);
    Closed(7);
    Connect();
    GameConnect(0);
    EXPECT_EQ(IdCacheContains(&Ctx()->skillFiles, 0x12345), 1u);
}

// ---- Map entry -------------------------------------------------------------------------------------

SvcMsg MapEntry422(uint32_t map, uint32_t observer, uint32_t heading, uint64_t serverTime) {
    std::string ft(8, '\0');
    // The server time travels as eight raw bytes rather than as two numbers, so it is copied in
    // unchanged.
    std::memcpy(&ft[0], &serverTime, 8);
    // The chained calls end in a reference to a temporary message, so its contents are moved into
    // the return value before the temporary is gone.
    return std::move(SvcMsg(422).U(6).U(map).U(0).U(3).U(2).U(observer).U(kSvcTestFileTime ? 0x1234 : 0)
                         .F(100.5f).F(-20.25f).U(1).U(heading).U(9).Str(L"Ione Vantry").Bytes(ft));
}

TEST_F(MsCliGameTest, MapEntryStoresTheInstanceAndBroadcastsTheEntryRecord) {
    Rec().Watch(kUiMapEntry, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* e = reinterpret_cast<const MsCliMapEntry*>(first);
        note.text = e->fileName;
        // Keeps the float's bit pattern in a word, because a note holds only whole numbers; the
        // check further down copies the bits back.
        float h = e->heading;
        uint32_t hw;
        std::memcpy(&hw, &h, 4);
        // Quarter units keep the fractions exact: 100.5 becomes 402 and -20.25 becomes -81. The
        // negative value goes through int32_t first, since converting a negative float straight to
        // an unsigned type is undefined.
        note.words = {e->mapId, e->instanceType, uint32_t(e->x * 4), uint32_t(int32_t(e->y * 4)), hw, e->spawn,
                      *e->result};
    });
    const uint64_t server = kSvcTestFileTime + 50000000ull;
    EXPECT_EQ(MapEntry422(10, 0, 255, server).Deliver(), 1);
    ASSERT_EQ(Rec().Count(kUiMapEntry), 1u);
    const SvcNote& n = Rec().Last(kUiMapEntry);
    wchar_t name[8];
    FileIdToName(0x1234, name);
    EXPECT_EQ(n.text, name);
    EXPECT_EQ(n.words[0], 10u);
    EXPECT_EQ(n.words[1], 0u);
    EXPECT_EQ(n.words[2], 402u);
    EXPECT_EQ(int32_t(n.words[3]), -81);
    float heading;
    std::memcpy(&heading, &n.words[4], 4);
    // The heading byte 255 is a full turn and 0 is zero, so one step is 2 pi / 255 and not 2 pi /
    // 256.
    EXPECT_NEAR(heading, 6.2831853f, 1e-5f);
    EXPECT_EQ(n.words[5], 9u);
    // The result starts as 1 and stays so unless a receiver of the broadcast writes 0 into it.
    EXPECT_EQ(n.words[6], 1u);
    EXPECT_EQ(MissionCliGetMapId(), 10u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 10u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 3);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 2u);
    EXPECT_EQ(MissionCliGetPlayerNumber(), 6u);
    EXPECT_EQ(std::wstring(MissionCliGetCharacterName()), L"Ione Vantry");
    // The offset is server time minus local time, so a server that is ahead gives a positive
    // number.
    EXPECT_EQ(Ctx()->serverTimeOffset, 50000000);
    EXPECT_TRUE(m_log.sent.empty()); // 422 sends no identifier
    EXPECT_EQ(MsCliHeadingRadians(0), 0.0f);
}

TEST_F(MsCliGameTest, AMapThatFailsToLoadHasItsLinkedFilesDeletedAndIsReported) {
    Rec().Watch(kUiMapEntry, 0, [](intptr_t first, intptr_t, SvcNote&) {
        *reinterpret_cast<const MsCliMapEntry*>(first)->result = 0;
    });
    // The two linked ids are separate files and not the ends of a range: 500 and 502 are deleted,
    // 501 is not.
    m_log.linkedFirst = 500;
    m_log.linkedLast = 502;
    EXPECT_EQ(MapEntry422(10, 0, 0, kSvcTestFileTime).Deliver(), 1);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"delete(500)", "delete(502)"}));
    ASSERT_EQ(m_log.sent.size(), 1u);
    // The failure is reported with message 146, which has no further words.
    EXPECT_EQ(m_log.sent[0], std::vector<uint32_t>{146});
    // 407 after a failure: 146 again, no identifier.
    m_log.calls.clear();
    m_log.linkedFirst = m_log.linkedLast = 0;
    EXPECT_EQ(SvcMsg(407).U(5).F(1).F(2).U(0).U(0).U(0).Bytes(std::string(8, '\0')).Deliver(), 1);
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(SentCount(146), 2u);
    EXPECT_EQ(SentCount(151), 0u);
}

TEST_F(MsCliGameTest, ShortMapEntrySendsTheInstallationIdentifier) {
    // Set by hand because 407 carries a file, a position and a time but no map id.
    Ctx()->mapId = 10;
    std::string ft(8, '\0');
    const uint64_t server = kSvcTestFileTime - 70000000ull;
    std::memcpy(&ft[0], &server, 8);
    EXPECT_EQ(SvcMsg(407).U(5).F(1).F(2).U(0).U(128).U(0).Bytes(ft).Deliver(), 1);
    ASSERT_EQ(m_log.sent.size(), 1u);
    // One word for the code and four for the 16-byte identifier.
    ASSERT_EQ(m_log.sent[0].size(), 5u);
    EXPECT_EQ(m_log.sent[0][0], 151u);
    // The identifier starts with the bytes A0, A1, A2, A3, which read as one little-endian word
    // give this number.
    EXPECT_EQ(m_log.sent[0][1], 0xA3A2A1A0u);
    EXPECT_EQ(Ctx()->serverTimeOffset, -70000000);
}

TEST_F(MsCliGameTest, UnknownMapIdsInInstanceMessagesAreLoggedAndIgnored) {
    SvcLog log;
    EXPECT_EQ(SvcMsg(411).U(6).U(900).U(0).U(2).U(1).U(0).Deliver(), 1);
    EXPECT_EQ(MapEntry422(0xFFFF, 0, 0, 0).Deliver(), 1);
    EXPECT_EQ(MissionCliGetMapId(), 877u);
    // The rejected 411 must not count as instance information, or the ready message could go out
    // for a map that does not exist.
    EXPECT_EQ(Ctx()->entryState & kMsCliEntryInstanceInfo, 0u);
    EXPECT_EQ(log.Problems(L"unknown map id"), 2u);
    // Map file ids that name no file: nothing is entered, nothing is sent.
    Rec().Watch(kUiMapEntry);
    // Zero, the first id above the largest and the largest 32-bit number cover both ends of the
    // invalid range. Each is sent in a 407 and in a 422, which makes the six log entries expected
    // below.
    for (uint32_t file : {0u, kFileIdLargest + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(SvcMsg(407).U(file).F(1).F(2).U(0).U(0).U(0).Bytes(std::string(8, '\0')).Deliver(), 1);
        EXPECT_EQ(SvcMsg(422).U(6).U(10).U(0).U(3).U(2).U(0).U(file).F(1).F(2).U(0).U(0).U(0).Str(L"x")
                      .Bytes(std::string(8, '\0')).Deliver(), 1);
    }
    EXPECT_EQ(Rec().Count(kUiMapEntry), 0u);
    EXPECT_TRUE(m_log.sent.empty());
    EXPECT_EQ(log.Problems(L"invalid map file id"), 6u);
}

TEST_F(MsCliGameTest, FlagsMessageSetsPlayFlagsAndReportsPathData) {
    Rec().Watch(kUiMissionFlagsArrived);
    SvcFakeNeighbours fake;
    int inSync = 1;
    fake.On<kSvcN_MapIsPathDataInSync>([&] { return inSync; });
    SvcLog log;
    EXPECT_EQ(SvcMsg(371).U(7).Deliver(), 1);
    // The message's bits are translated, not copied: 7 sets play flags 0, 2 and 3, and the later
    // value 2 sets only play flag 2.
    EXPECT_EQ(Ctx()->playFlags, kMsCliPlayFlag0 | kMsCliPlayFlag2 | kMsCliPlayFlag3);
    EXPECT_EQ(fake.CountOf("AgentWorldSetOutOfSync"), 0u);
    inSync = 0;
    EXPECT_EQ(SvcMsg(371).U(2).Deliver(), 1);
    // The flags are replaced and not added to, so flags 0 and 3 from the first message are gone.
    EXPECT_EQ(Ctx()->playFlags, kMsCliPlayFlag2);
    EXPECT_EQ(fake.CountOf("AgentWorldSetOutOfSync"), 1u);
    EXPECT_EQ(log.Problems(L"Client pathing data out of sync with server.  You may observe"), 1u);
    EXPECT_EQ(Rec().Count(kUiMissionFlagsArrived), 2u);
}

// ---- Reconnect record -------------------------------------------------------------------------------

MsCliReconnect SampleRecord() {
    MsCliReconnect r{};
    r.build = 36850;
    r.key = 0x11223344;
    r.mapId = 10;
    r.resume = 1;
    // Neighbouring bytes differ in the address and in the character, so a field that is packed one
    // byte off shows up in the layout test.
    for (int i = 0; i < 24; ++i) r.address[i] = uint8_t(i + 1);
    r.value = 0x55;
    r.playFlag = 1;
    for (int i = 0; i < 16; ++i) r.character[i] = uint8_t(0xC0 + i);
    r.minutes = 5000;
    return r;
}

TEST(MsCliRecordTest, LayoutIsLittleEndianAtTheFixedOffsets) {
    uint8_t b[kMsCliReconnectSize];
    MsCliReconnectPack(SampleRecord(), b);
    // Puts the number together byte by byte, so the check does not depend on the byte order of the
    // machine.
    auto u32 = [&](int o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(u32(1), 36850u);
    EXPECT_EQ(u32(5), 0x11223344u);
    EXPECT_EQ(u32(9), 10u);
    EXPECT_EQ(u32(13), 1u);
    EXPECT_EQ(b[17], 1);
    EXPECT_EQ(b[40], 24);
    EXPECT_EQ(u32(41), 0x55u);
    EXPECT_EQ(u32(45), 1u);
    EXPECT_EQ(b[49], 0xC0);
    EXPECT_EQ(b[64], 0xCF);
    EXPECT_EQ(u32(65), 5000u);
    // The checksum covers bytes 0 to 68, everything before it, and takes the last four of the 73
    // bytes.
    EXPECT_EQ(u32(69), CrcCompute(0, b, 69));
}

TEST(MsCliRecordTest, ReaderChecks) {
    uint8_t good[kMsCliReconnectSize];
    MsCliReconnectPack(SampleRecord(), good);
    struct Case {
        const char* what;
        // The size told to the reader, which differs from 73 in the rows that test the length.
        uint32_t size;
        int flip;          // byte to change (-1 none)
        bool fixCrc;       // recompute the CRC after the change
        uint32_t build, now;
        MsCliReconnectCheck want;
    } cases[] = {
        {"valid", 73, -1, false, 36850, 5000, MsCliReconnectCheck::Ok},
        {"ten minutes", 73, -1, false, 36850, 5010, MsCliReconnectCheck::Ok},
        {"eleven minutes", 73, -1, false, 36850, 5011, MsCliReconnectCheck::Age},
        {"future", 73, -1, false, 36850, 4999, MsCliReconnectCheck::Age},
        {"short", 72, -1, false, 36850, 5000, MsCliReconnectCheck::Size},
        {"long", 74, -1, false, 36850, 5000, MsCliReconnectCheck::Size},
        {"empty", 0, -1, false, 36850, 5000, MsCliReconnectCheck::Size},
        {"version", 73, 0, true, 36850, 5000, MsCliReconnectCheck::Version},
        {"other build", 73, -1, false, 36851, 5000, MsCliReconnectCheck::Build},
        {"damaged key", 73, 6, false, 36850, 5000, MsCliReconnectCheck::Crc},
        {"damaged CRC", 73, 72, false, 36850, 5000, MsCliReconnectCheck::Crc},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b(good, good + 73);
        // Keeps at least one byte so that data() points at something even in the empty case; the
        // reader is still told the size is 0.
        b.resize(std::max<uint32_t>(c.size, 1));
        // Flips one bit. The version byte 1 becomes 0x41, byte 6 lies inside the key, and byte 72
        // is the last byte of the checksum itself.
        if (c.flip >= 0) b[c.flip] ^= 0x40;
        // Without a matching checksum the version row could be turned down as damaged and would
        // prove nothing about the version check.
        if (c.fixCrc) {
            const uint32_t crc = CrcCompute(0, b.data(), 69);
            std::memcpy(&b[69], &crc, 4);
        }
        MsCliReconnect out;
        // Filled with junk so that the comparison below shows a rejected record being cleared and
        // not merely left alone.
        std::memset(&out, 0xEE, sizeof out);
        EXPECT_EQ(MsCliReconnectUnpack(b.data(), c.size, c.build, c.now, &out), c.want) << c.what;
        if (c.want == MsCliReconnectCheck::Ok) {
            EXPECT_EQ(out.key, 0x11223344u) << c.what;
            EXPECT_EQ(out.character[15], 0xCF) << c.what;
        } else {
            const MsCliReconnect zero{};
            EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << c.what;
        }
    }
}

// The whole stored file as bytes.
std::string StoredFile() {
    // Returns an empty string when the file is missing or cannot be read, so the tests take an
    // empty result to mean that no record is stored.
    int err = 0;
    HFile f = FileOpenId(kMsCliReconnectFile, kFileAccessRead, &err);
    if (f == HFile::None) return {};
    uint32_t size = 0;
    const void* data = FileReadAll(f, &size);
    std::string out = data ? std::string(static_cast<const char*>(data), size) : std::string();
    // The data belongs to the open file, so it is copied out and released before the handle is
    // closed.
    if (data) FileReleaseData(f, data);
    HandleClose(f);
    return out;
}
// Writes the bytes exactly as given, past the packing and the protection, so a test can plant a
// record the service would never write itself.
void StoreRaw(const std::string& bytes) {
    int err = 0;
    HFile f = FileOpenId(kMsCliReconnectFile, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    FileWriteAll(f, bytes.data(), uint32_t(bytes.size()));
    HandleClose(f);
}

TEST_F(MsCliGameTest, WorldEnteredKeepsAProtectedRecordFreshAndResumeUsesIt) {
    // The record names the selected character, so it has to be set before the record is written.
    MissionCliSetCharacter(SampleRecord().character);
    MissionCliConnectGame(0x11223344, 10, 1, SampleRecord().address, 0x55, 1, 1);
    m_log.calls.clear();
    EXPECT_EQ(SvcMsg(400).Deliver(), 1);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"timer(60)"});
    const std::string stored = StoredFile();
    // Searches for the key as its little-endian bytes, the form it has in the packed record.
    ASSERT_FALSE(stored.empty());
    // The key and the address are not readable in the file.
    EXPECT_EQ(stored.find("\x44\x33\x22\x11"), std::string::npos);
    EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(SampleRecord().address), 24)), std::string::npos);
    EXPECT_EQ(MissionCliHasResumeFor(SampleRecord().character), 1);
    uint8_t other[16] = {};
    EXPECT_EQ(MissionCliHasResumeFor(other), 0);
    uint8_t address[24] = {};
    EXPECT_EQ(MissionCliGetSavedServerAddress(address), 1);
    EXPECT_EQ(address[23], 24);
    // The timer writes it again with the new minute and schedules itself again.
    m_log.minutes = 5030;
    ASSERT_NE(m_log.timer, nullptr);
    m_log.calls.clear();
    m_log.timer(nullptr, nullptr);
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"timer(60)"});
    EXPECT_EQ(MissionCliHasResumeFor(SampleRecord().character), 1);
    // Resume: guild reset, then the connection with hint 0.
    Rec().Watch(kUiGameConnecting, 3);
    m_log.calls.clear();
    EXPECT_EQ(MissionCliResume(), 1);
    EXPECT_EQ(m_log.steps, std::vector<std::string>{"guildReset"});
    // 287454020 is 0x11223344, 1027 is the port from address bytes 3 and 4, and 85 is 0x55, so the
    // values come from the stored record. The guild value 77 is asked for afresh.
    EXPECT_EQ(m_log.calls, std::vector<std::string>{"connect(287454020,10,1027,85,77,1)"});
    EXPECT_EQ(Rec().Last(kUiGameConnecting).words[2], 0u);
    // Stale after eleven minutes.
    m_log.minutes = 5041;
    EXPECT_EQ(MissionCliResume(), 0);
}

TEST_F(MsCliGameTest, ARecordThatIsMissingDamagedOrNotProtectedIsIgnored) {
    uint8_t plain[kMsCliReconnectSize];
    MsCliReconnectPack(SampleRecord(), plain);
    const std::string cases[] = {
        std::string(),                                                   // missing
        std::string(reinterpret_cast<const char*>(plain), 73),           // stored in clear
        std::string(5, '\x01'),                                          // short
        std::string(400, '\x7F'),                                        // garbage
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Removes what the previous round stored; the first case then runs with no file at all.
        FileDeleteId(HArchive::None, kMsCliReconnectFile);
        if (!cases[i].empty()) StoreRaw(cases[i]);
        uint8_t address[24];
        // Junk in the output shows that a failed call clears the address and does not leave the
        // caller's old bytes.
        std::memset(address, 0xEE, 24);
        EXPECT_EQ(MissionCliResume(), 0) << i;
        EXPECT_EQ(MissionCliHasResumeFor(SampleRecord().character), 0) << i;
        EXPECT_EQ(MissionCliGetSavedServerAddress(address), 0) << i;
        EXPECT_EQ(address[0], 0) << i;
        EXPECT_TRUE(m_log.calls.empty()) << i;
    }
    // A protected blob with one byte changed does not unprotect.
    MissionCliConnectGame(1, 10, 1, plain, 0, 0, 1);
    MissionCliWriteReconnectRecord();
    std::string blob = StoredFile();
    ASSERT_GT(blob.size(), 40u);
    blob[blob.size() / 2] ^= 0x55;
    StoreRaw(blob);
    EXPECT_EQ(MissionCliHasResumeFor(SampleRecord().character), 0);
}

TEST_F(MsCliGameTest, ClosingKeepsTheRecordOnlyForALostConnectionWhileRefreshing) {
    // The record survives only when the connection is lost with reason 7 while refreshing is on.
    // Reason 1 deletes it despite the refresh, and without a refresh even reason 7 does.
    struct Case {
        bool refreshing;
        uint32_t reason;
        bool kept;
    } cases[] = {{true, 7, true}, {true, 1, false}, {false, 7, false}};
    for (const Case& c : cases) {
        MissionCliSetCharacter(SampleRecord().character);
        MissionCliConnectGame(0x11223344, 10, 1, SampleRecord().address, 0x55, 1, 1);
        // Puts a record in place without message 400, so that the row without refreshing has
        // something that can be deleted.
        MissionCliWriteReconnectRecord(); // an older record
        if (c.refreshing) SvcMsg(400).Deliver();
        m_log.calls.clear();
        Closed(c.reason);
        EXPECT_EQ(MissionCliHasResumeFor(SampleRecord().character), c.kept ? 1 : 0) << c.reason << c.refreshing;
        EXPECT_EQ(Ctx()->entryState & kMsCliEntryReconnectRefresh, 0u);
        // The timer is removed only if message 400 had started it.
        EXPECT_EQ(m_log.calls, c.refreshing ? std::vector<std::string>{"untimer"} : std::vector<std::string>{});
    }
}

TEST_F(MsCliGameTest, NoRecordForANonResumableMapOrTheSpecialMode) {
    MissionCliSetCharacter(SampleRecord().character);
    MissionCliConnectGame(1, 10, 0, SampleRecord().address, 0, 0, 1);
    MissionCliWriteReconnectRecord();
    EXPECT_TRUE(StoredFile().empty());
    // The same connection, now resumable, so that the special mode alone is what keeps the record
    // from being written.
    MissionCliConnectGame(1, 10, 1, SampleRecord().address, 0, 0, 1);
    Ctx()->entryState |= kMsCliEntrySpecialMode;
    MissionCliWriteReconnectRecord();
    EXPECT_TRUE(StoredFile().empty());
}

TEST_F(MsCliGameTest, StopResetsTheServicesAndDeletesTheRecord) {
    SvcLog log;
    MissionCliSetCharacter(SampleRecord().character);
    MissionCliConnectGame(0x11223344, 10, 1, SampleRecord().address, 0x55, 1, 1);
    GameConnect(0);
    MissionCliWriteReconnectRecord();
    ASSERT_FALSE(StoredFile().empty());
    m_log.steps.clear();
    MissionCliStop();
    EXPECT_TRUE(StoredFile().empty());
    // As many steps as a close runs: stopping while in the game goes through the disconnect reset
    // too.
    EXPECT_EQ(m_log.steps.size(), 8u);
    EXPECT_EQ(MissionCliIsInGame(), 0u);
    // The connection key never reaches the log.
    EXPECT_EQ(log.Problems(L"287454020"), 0u);
    EXPECT_EQ(log.Problems(L"11223344"), 0u);
}

} // namespace

} // namespace svc_ms_cli_game_test
