// The local world's servers (LocalPortal, LocalAccount) in this process against the real
// connection client and the portal stand-in library pointed at the local portal: the account
// server's layout table agrees with the client's registered formats; a wrong password gets
// error 7 and no token; the right one logs in and lists the stored characters; a token the
// portal never issued is refused; the game server takes only a game connection with the keys
// issued for the session, and its map entry places the own character at the spawn, under the
// client's control, with walkers that move on the server clock.
#include "Base/crypt/Cpt.h"
#include "App/ClientEvents.h"
#include "Exe/ExeAddr.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcPortal.h"
#include "Net/Gc/GcTest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Msg/Msg.h"
#include "Text/TextApi.h"
#include "tests/peers/LocalAccount.h"
#include "tests/peers/LocalGame.h"
#include "tests/peers/LocalGameChat.h"
#include "tests/peers/LocalKey.h"
#include "tests/peers/LocalPortal.h"
#include "tests/peers/LocalStore.h"
#include "tests/support/HvLogLines.h"
#include "tests/world/WorldContent.h"
#include "Text/TextApi.h"
#include "Ui/Store/StorePrice.h"

#include <gtest/gtest.h>

#include "tests/Net/GcClientEnv.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace nettest;

namespace {

// The stand-in library as it is built, its entry points looked up directly.
struct StandIn {
    HMODULE module = nullptr;
    GcPortalCalls calls{};
};

template <class T>
bool Lookup(HMODULE module, const char* name, T* out) {
    FARPROC p = GetProcAddress(module, name);
    std::memcpy(out, &p, sizeof p);
    return p != nullptr;
}

const StandIn* LoadStandIn() {
    static StandIn s;
    static bool tried = false;
    if (!tried) {
        tried = true;
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring path = exe;
        path = path.substr(0, path.rfind(L'\\') + 1) + L"..\\standins\\HvPortalStandIn.dll";
        s.module = LoadLibraryW(path.c_str());
        if (!s.module) return nullptr;
        GcPortalCalls& c = s.calls;
        const bool all = Lookup(s.module, "PortalInitialize", &c.initialize) &&
                         Lookup(s.module, "PortalInitializeWithParams", &c.initializeWithParams) &&
                         Lookup(s.module, "PortalStartCleanup", &c.startCleanup) &&
                         Lookup(s.module, "PortalDestroy", &c.destroy) &&
                         Lookup(s.module, "PortalRegisterNotify", &c.registerNotify) &&
                         Lookup(s.module, "PortalLogin", &c.login) &&
                         Lookup(s.module, "PortalLoginSecondaryAuth", &c.loginSecondaryAuth) &&
                         Lookup(s.module, "PortalGetUserId", &c.getUserId) &&
                         Lookup(s.module, "PortalListGameAccounts", &c.listGameAccounts) &&
                         Lookup(s.module, "PortalRequestGameToken", &c.requestGameToken) &&
                         Lookup(s.module, "PortalCancelLogin", &c.cancelLogin) &&
                         Lookup(s.module, "PortalGetGameAccountList", &c.getGameAccountList);
        if (!all) s.module = nullptr;
    }
    return s.module ? &s : nullptr;
}

const wchar_t kEmail[] = L"tester@example.test";
const char kPassword[] = "Lanternfield-42";

LocalStoredAccount MakeAccount() {
    LocalStoredAccount a;
    a.email = "tester@example.test";
    a.salt.assign(kLocalSaltSize, '\0');
    CptRandomBytes(&a.salt[0], kLocalSaltSize);
    a.iterations = kLocalMinIterations;
    a.key = LocalPbkdf2Sha256(kPassword, a.salt, a.iterations);
    a.characters.push_back({u"Ilvara", 0x4D00, std::string("\x06\x01\x02\x03", 4)});
    a.characters.push_back({u"Brannoc", 0x4D00, std::string("\x06\x04\x05", 3)});
    return a;
}

// The fields of a layout: each one's kind letter and number.
std::vector<std::pair<char, uint32_t>> Fields(const char* fields) {
    std::vector<std::pair<char, uint32_t>> out;
    for (const char* p = fields; *p;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char kind = *p++;
        char* end = nullptr;
        out.emplace_back(kind, uint32_t(std::strtoul(p, &end, 10)));
        p = end;
    }
    return out;
}

// The field words a layout of the account server's table stands for.
std::vector<uint32_t> Words(uint16_t code, const char* fields) {
    std::vector<uint32_t> w{code};
    for (const auto& [kind, n] : Fields(fields)) {
        switch (kind) {
        case 'U': w.push_back(kMsgU32); break;
        case 'u': w.push_back(n == 1 ? kMsgU8 : kMsgU16); break;
        case 'T': w.push_back(MsgString(n)); break;
        case 'B': w.push_back(MsgBytes(n)); break;
        case 'L': w.push_back(MsgListCount(n, 0)); break;
        case 'W': w.push_back(MsgListCount(n, 2)); break;
        case '*': w.push_back(kMsgListBlock); break;
        default: w.push_back(~0u); break;
        }
    }
    return w;
}

// The wire shape of a format: one entry per field ("4" fixed bytes, "T20" a text, "L16x4" a count
// of 4-byte elements, "*" its block); the game server's layouts are compared by it, since a float
// and a word read alike.
std::vector<std::string> WireOfFormat(const uint32_t* format, uint32_t count) {
    std::vector<std::string> w;
    for (uint32_t k = 1; k < count; ++k) {
        const uint32_t word = format[k], n = MsgFieldN(word);
        uint32_t type = MsgFieldType(word);
        if (type >= kMsgFieldInt2 && type <= kMsgFieldBlock2) type -= kMsgFieldInt2 - kMsgFieldInt; // read alike
        switch (type) {
        case kMsgFieldU32:
        case kMsgFieldWord: w.push_back("4"); break;
        case kMsgFieldTwoWords: w.push_back("8"); break;
        case kMsgFieldThreeWords: w.push_back("12"); break;
        case kMsgFieldInt: w.push_back(std::to_string(n)); break;
        case kMsgFieldBytes: w.push_back(std::to_string(n)); break;
        case kMsgFieldBlock: w.push_back("*"); break;
        case kMsgFieldString: w.push_back("T" + std::to_string(n)); break;
        case kMsgFieldCount: w.push_back("L" + std::to_string(n) + "x" + std::to_string(1u << MsgFieldShift(word))); break;
        case kMsgFieldRepeat: w.push_back("R" + std::to_string(n)); break;
        default: w.push_back("?" + std::to_string(type)); break;
        }
    }
    return w;
}

std::vector<std::string> WireOfLayout(const char* fields) {
    std::vector<std::string> w;
    for (const auto& [kind, n] : Fields(fields)) {
        switch (kind) {
        case 'U':
        case 'F': w.push_back("4"); break;
        case 'V': w.push_back("8"); break;
        case 'u':
        case 'B': w.push_back(std::to_string(n)); break;
        case 'T': w.push_back("T" + std::to_string(n)); break;
        case 'L': w.push_back("L" + std::to_string(n) + "x1"); break;
        case 'H': w.push_back("L" + std::to_string(n) + "x2"); break;
        case 'W': w.push_back("L" + std::to_string(n) + "x4"); break;
        case 'R': w.push_back("R" + std::to_string(n)); break;
        case '*': w.push_back("*"); break;
        default: w.push_back("?"); break;
        }
    }
    return w;
}

std::string Hex(const std::string& b) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// The character agents the agent world creates in the test, and the control notifications they
// get (the character service's part, which the test stands in for).
struct Characters {
    std::vector<uint32_t> created;
    std::vector<uint32_t> controlled;
};
Characters s_characters;
int s_characterData;

void CharacterNotify(const AgentNotifyRecord* r, int32_t) {
    if (r->code == kAgentNotifyValue && (r->value & 1)) s_characters.controlled.push_back(r->agent);
}

void CreateCharacter(AgentId id, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    s_characters.created.push_back(id);
    *notify = &CharacterNotify;
    *data = &s_characterData;
}


// The messages a client sends on each channel, as the protocol lists them by service: ranges of
// codes (first, last), the codes no message has left out.
struct ClientCodes {
    const char* channel;
    const LocalAccountLayout* layouts;
    uint32_t count;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    std::vector<uint16_t> Codes() const {
        std::vector<uint16_t> codes;
        for (const auto& [first, last] : ranges)
            for (uint32_t c = first; c <= last; ++c) codes.push_back(uint16_t(c));
        return codes;
    }
};

const ClientCodes& AccountCodes() {
    // Account, characters, friends, the store, preferences, map servers, the login.
    static const ClientCodes c{"account", kLocalAccountLayouts, kLocalAccountLayoutCount,
                               {{0, 18}, {20, 20}, {22, 27}, {29, 29}, {31, 46}, {48, 56}}};
    return c;
}

const ClientCodes& GameCodes() {
    // Trade 0-7; the connection's 9 and 11; the agent world's 12 and 13; the character's 14-104
    // (without 17, 21, 26, 29, 34, 41 and 51) and 199; the cinematic's 105; chat 106; items
    // 107-141 (without 124); the mission's 142-157 (without 149); the party's 159-185; the
    // guild's 186-198.
    static const ClientCodes c{"game", kLocalGameLayouts, kLocalGameLayoutCount,
                               {{0, 7}, {9, 9}, {11, 16}, {18, 20}, {22, 25}, {27, 28}, {30, 33}, {35, 40},
                                {42, 50}, {52, 123}, {125, 148}, {150, 157}, {159, 199}}};
    return c;
}

// Sends a message by the client's own format with every number 0 and every text, list and
// repeated group empty (blocks of zeros): a well-formed message of that code.
void SendEmpty(MsgConn* conn, MsgChannel* channel, uint32_t code) {
    static const uint8_t zeros[512] = {};
    const MsgOutDef* def = MsgChannelGetOutDef(channel, code);
    std::vector<MsgWord> words{code};
    for (uint32_t k = 1; k < def->wordCount; ++k) {
        switch (MsgFieldType(def->format[k])) {
        case kMsgFieldTwoWords: words.insert(words.end(), 2, 0); break;
        case kMsgFieldThreeWords: words.insert(words.end(), 3, 0); break;
        case kMsgFieldBytes:
        case kMsgFieldBytes2:
        case kMsgFieldBlock:
        case kMsgFieldBlock2: words.push_back(MsgWord(zeros)); break;
        case kMsgFieldString: words.push_back(MsgWord(L"")); break;
        case kMsgFieldRepeat: // no copies of the group: the message ends with its count
            words.push_back(0);
            k = def->wordCount;
            break;
        default: words.push_back(0); break;
        }
    }
    MsgConnSendWords(conn, words.data(), uint32_t(words.size()));
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A map the test entered: its game server, and the display clock's last frame (Frame advances
// it by the real time since).
struct MapRun {
    DWORD last = 0;
    void Frame() {
        const DWORD now = GetTickCount();
        AgentAdvanceTime(int32_t(now - last));
        last = now;
    }
};

class LocalWorldPeerTest : public GcClientEnv {
protected:
    static void SetUpTestSuite() {
        // The client on the event loop, bound to it as the program binds it at start-up.
        ClientEventsBind();
        GcClientEnv::SetUpTestSuite();
    }
    void SetUp() override {
        GcClientEnv::SetUp();
        GcAuthResetForTest();
        GcLoginResetForTest();
        m_standIn = LoadStandIn();
        ASSERT_NE(m_standIn, nullptr) << "the portal stand-in (tests/standins) is built beside the tests";
        m_account = MakeAccount();
    }
    void TearDown() override {
        if (m_peer) m_peer->StopDrain();
        GcClientEnv::TearDown();
        GcPortalSetCalls(nullptr);
        if (m_peer) m_peer->Wait(5000);
        if (m_gameRun) {
            m_game.StopDrain();
            m_game.Wait(5000);
        }
        m_world.reset(); // only once its script, which logs through it, has ended
        if (m_portal) m_portal->Stop();
    }

    // The portal and the account server listening; the client started against them with the
    // stand-in pointed at the portal (or scripted, without an address); returns once greeted.
    void StartWorld(bool portalAddress) {
        m_portal = std::make_unique<LocalPortal>(m_account, ServerLog());
        ASSERT_TRUE(m_portal->Start());
        m_local = std::make_unique<LocalAccount>(m_account, m_portal.get(), "[Everyone]\r\nheader=Hello\r\n", ServerLog());
        m_peer = std::make_unique<AuthPeer>();
        ASSERT_TRUE(m_peer->Listen());
        ASSERT_TRUE(m_game.Listen());
        m_peer->Run(m_local->Script(), 20000);
        if (portalAddress) {
            ExeSockAddr a{};
            const std::wstring text = L"127.0.0.1:" + std::to_wstring(m_portal->Port());
            ASSERT_EQ(ExeAddrParse(&a, text.c_str(), kGcPortalAddressPort), 1);
            m_standIn->calls.initializeWithParams(1, 0, &a, kGcPortalAddressPort, L"hv1");
        } else {
            m_standIn->calls.initialize(kGcPortalDefaultPort);
        }
        GcPortalSetCalls(&m_standIn->calls);
        Start(m_peer->Port(), m_game.Port());
        ASSERT_TRUE(Pump([&] { return Count(kGcEventGreeting) == 1; })) << m_peer->Error();
    }
    // Logs in and waits for the login result.
    GcLoginResult LogIn(const wchar_t* password, const wchar_t* account = kEmail) {
        const size_t before = Count(kGcEventLogin);
        GcLogin(account, password, L"Ilvara", L"");
        GcLoginResult r{};
        r.result = -1;
        if (!Pump([&] { return Count(kGcEventLogin) > before; }, 30000)) return r;
        const std::string last = Last(kGcEventLogin);
        if (last.size() == sizeof r) std::memcpy(&r, last.data(), sizeof r);
        return r;
    }

    // The servers' log lines (they log from their own threads).
    std::function<void(const std::string&)> ServerLog() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> g(m_serverLogMutex);
            m_serverLog.push_back(line);
        };
    }
    std::vector<std::string> ServerLines() {
        std::lock_guard<std::mutex> g(m_serverLogMutex);
        return m_serverLog;
    }

    // The client's context as the program sets it up for a map (the agent world with the demo
    // map's rectangle, the services' message tables, the character service's part standing in),
    // the game server started for the world, and the client connected to it: returns once the
    // own character and the first walker exist and the own character is under the client's
    // control.
    void EnterMap(MapRun& run, const char* worldText) {
        FrStartup();
        AgentInit();
        SvcTestRegisterTablesAgain();
        s_characters = Characters{};
        AgentRegisterType(1, &CreateCharacter);
        MsCliRoadGet().prefNumber = [](uint32_t) { return 0u; };
        MsCliRoadGet().isTextLanguage = [](uint32_t) { return 1u; };
        MsCliRoadGet().isAudioLanguage = [](uint32_t) { return 1u; };
        StartWorld(true);
        ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
        AgentWorldSetBounds(Rect{-3072, -3072, 3072, 3072});
        LocalGameWorld world;
        std::string why;
        ASSERT_TRUE(LocalParseGame(worldText, &world, &why)) << why;
        m_world = std::make_unique<LocalGame>(world, m_local.get(), ServerLog());
        m_game.Run(m_world->Script(), 20000);
        m_gameRun = true;
        MissionCliStart();
        ExeSockAddr address{};
        ASSERT_EQ(ExeAddrParse(&address, L"127.0.0.1", m_game.Port()), 1);
        uint8_t bytes[24];
        std::memcpy(bytes, &address, 24);
        MissionCliConnectGame(1, 244, 0, bytes, 3, 0, 1);
        run.last = GetTickCount();
        ASSERT_TRUE(Pump([&] {
            run.Frame();
            return AgentIsValid(kLocalGameOwnAgent) && AgentIsValid(kLocalGameOwnAgent + 1) &&
                   !s_characters.controlled.empty();
        }, 20000)) << m_game.Error();
    }
    static void LeaveMap() {
        MissionCliStop();
        MsCliRoadSetDefaults();
        AgentWorldClear(1);
        FrShutdown();
    }

    const StandIn* m_standIn = nullptr;
    std::mutex m_serverLogMutex;
    std::vector<std::string> m_serverLog;
    LocalStoredAccount m_account;
    std::unique_ptr<LocalPortal> m_portal;
    std::unique_ptr<LocalAccount> m_local;
    std::unique_ptr<AuthPeer> m_peer;
    AuthPeer m_game; // the game server's socket (LocalGame's scripts run on it)
    // The world the game server's script plays: it lives until the script has ended (a test's
    // end does not end the script's thread, which still logs through it).
    std::unique_ptr<LocalGame> m_world;
    bool m_gameRun = false;
};

TEST_F(LocalWorldPeerTest, AccountLayoutsAreTheClientsRegisteredFormats) {
    ASSERT_EQ(GcInitialize(kGcDefaultPort), 1); // registers the account tables
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolAuth, 0, &largest);
    ASSERT_NE(ch, nullptr);
    for (uint32_t k = 0; k < kLocalAccountLayoutCount; ++k) {
        const LocalAccountLayout& l = kLocalAccountLayouts[k];
        const MsgOutDef* def = MsgChannelGetOutDef(ch, l.code);
        const std::vector<uint32_t> mine = Words(l.code, l.fields);
        EXPECT_EQ(std::vector<uint32_t>(def->format, def->format + def->wordCount), mine) << "message " << l.code;
    }
    MsgChannelRelease(ch);
}

TEST_F(LocalWorldPeerTest, GameLayoutsReadAsTheClientsRegisteredFormatsWrite) {
    ASSERT_EQ(GcInitialize(kGcDefaultPort), 1); // the connection's own game messages
    SvcTestRegisterTablesAgain();               // the services'
    AgentMsgRegister();                         // the agent world's
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    ASSERT_NE(ch, nullptr);
    for (uint32_t k = 0; k < kLocalGameLayoutCount; ++k) {
        const LocalAccountLayout& l = kLocalGameLayouts[k];
        const MsgOutDef* def = MsgChannelGetOutDef(ch, l.code);
        EXPECT_EQ(WireOfFormat(def->format, def->wordCount), WireOfLayout(l.fields)) << "message " << l.code;
    }
    MsgChannelRelease(ch);
}

TEST_F(LocalWorldPeerTest, GameWorldEntryAndWalkersAreTheProtocolsBytes) {
    LocalGameWorld world;
    std::string why;
    ASSERT_TRUE(LocalParseGame("map 244 0x4D00\nspawn -900 0 0 0\nplayer 6\nappearance 0x00700000\nclock 5000\n"
                               "walker 7 Wen 0x00700001 100 500 0 0 100 0\n",
                               &world, &why)) << why;
    LocalGame game(world, nullptr);
    // The agent at the spawn: id 1, identity 0x30000006, a character (1), flags 0, at (-900, 0)
    // plane 0 facing (1, 0), facing its moves (1), speed 288, factor 1, radius 24, team 0, team
    // radius 24, not moving or turning, state time 5000, no side-steps, velocity 0, destinations
    // at the spawn, no target.
    const std::string own =
        "2100" "01000000" "06000030" "01" "00" "000061c4" "00000000" "0000" "0000803f" "00000000" "01"
        "00009043" "0000803f" "0000c041" "00000000" "0000c041" "00000000" "00000000" "88130000" "00000000"
        "00000000" "00000000" "000061c4" "00000000" "0000" "00000000" "000061c4" "00000000" "0000";
    const std::string entry = Hex(game.WorldEntry(u"Ilvara"));
    // The clock (32), the player record (89: number 6, agent 1, appearance, no second profession,
    // flags 0, name), the agent, its speed (40), its morale (157: neutral, 100).
    const std::string start = "2000" "88130000" "5900" "06000000" "01000000" "00007000" "00" "00000000" "00000000"
                              "0600" "49006c007600610072006100" + own + "2800" "01000000" "00009043" +
                              "9d00" "01000000" "64000000";
    EXPECT_EQ(entry.substr(0, start.size()), start);
    // Control of agent 1 (35, bit 0), the character ready (172) and the world entered (400) last.
    const std::string end = "2300" "01000000" "01000000" "ac00" "9001";
    EXPECT_EQ(entry.substr(entry.size() - end.size()), end);
    EXPECT_NE(entry.find("5900" "07000000" "02000000" "01007000"), std::string::npos) << "the walker's record";
    // The own name (176) as the windows show it, after the morale: a coded text, the display
    // name's text (2729) with the name as its literal argument.
    EXPECT_EQ(entry.substr(start.size(), 20), "b000" "0900" "a90b" "0701" "4900");

    // The walker: stands 500 ms at (0, 0), walks 1000 ms to (100, 0), stands, walks back. Each
    // event comes after the client's server clock is advanced (31) to its time.
    const std::string to100 = "2a00" "02000000" "0000c842" "00000000" "0000" "0000";
    const std::string to0 = "2a00" "02000000" "00000000" "00000000" "0000" "0000";
    const std::string stop = "2900" "02000000";
    struct Case {
        uint32_t last, now;
        std::string hex;
    } cases[] = {
        {0, 100, "1f00" "64000000"},
        {0, 1600, "1f00" "f4010000" + to100 + "1f00" "e8030000" + stop + "1f00" "64000000"},
        {1500, 1600, "1f00" "64000000"}, // the stop at 1500 went with the earlier tick
        {1900, 2100, "1f00" "64000000" + to0 + "1f00" "64000000"},
        {6000, 6600, "1f00" "f4010000" + to100 + "1f00" "64000000"}, // the second loop
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(game.WalkersBetween(c.last, c.now)), c.hex) << c.last << ".." << c.now;

    // Walker lines that break the world are refused.
    for (const char* bad : {"walker 7 Wen 0x1 100 500 0 0\n",          // one point
                            "walker 7 Wen 0x1 0 500 0 0 100 0\n",      // no speed
                            "walker 0 Wen 0x1 100 500 0 0 100 0\n",    // no player number
                            "walker 7 Wen 0x1 100 500 0 0 0 0\n",      // a leg of no length
                            "walker 7 Wen 0x1 100 500 0 0 100\n",      // half a point
                            "walker 1 Wen 0x1 100 500 0 0 100 0\n",    // the own player's number
                            "walker 7 Wen 0x1 100 500 0 0 100 0\nwalker 7 Ada 0x1 100 500 0 0 0 100\n"}) {
        EXPECT_FALSE(LocalParseGame(std::string("map 244 0x4D00\nspawn -900 0 0 0\n") + bad, &world, &why)) << bad;
    }
}

// The character's lines of a world: bags, gold, professions and attributes out of their ranges
// or given twice are refused with their line; good ones are taken.
TEST_F(LocalWorldPeerTest, WorldCharacterLinesOutOfRangeAreRefused) {
    const std::string head = "map 244 0x4D00\nspawn -900 0 0 0\n";
    struct Case {
        const char* lines;
        bool ok;
    } cases[] = {
        {"gold 1250\nbag 0 20\nbag 4 5\nprofession 7 3\npoints 0 0\nattribute 0 12 40\n", true},
        {"gold -5\n", false},
        {"bag 5 20\n", false},       // positions 0 to 4
        {"bag 0 0\n", false},        // a bag of no slots
        {"bag 0 256\n", false},      // the slot count is a byte
        {"bag 1 5\nbag 1 8\n", false}, // one bag a position
        {"profession 0 0\n", false}, // no primary profession
        {"profession 7 7\n", false}, // the secondary is another
        {"profession 7 11\n", false},
        {"points 10 5\n", false},    // more unspent than earned
        {"points 0 256\n", false},
        {"points 1 9\nattribute 51 0 0\n", false},
        {"points 1 9\nattribute 29 13 13\n", false}, // ranks bought 0 to 12
        {"points 1 9\nattribute 29 5 4\n", false},   // fewer ranks than bought
        {"points 1 9\nattribute 29 1 1\nattribute 29 2 2\n", false},
        {"attribute 29 1 1\n", false}, // attributes without points
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nitem 2 24 0x4E31 0 4 Kite_Shield\nweapons 0 1 2\nweapons 3 0 2\n"
         "skills 16 0 16 3421\n", true},
        {"bag 0 5\nitem 0 2 0x4E30 0 0 Axe\n", false},      // item ids from 1
        {"bag 0 5\nitem 256 2 0x4E30 0 0 Axe\n", false},    // to 255
        {"bag 0 5\nitem 1 46 0x4E30 0 0 Axe\n", false},     // item types 0 to 45
        {"bag 0 5\nitem 1 2 0 0 0 Axe\n", false},           // a model file
        {"bag 0 5\nitem 1 2 0x4E30 1 0 Axe\n", false},      // in a bag of the world
        {"bag 0 5\nitem 1 2 0x4E30 0 5 Axe\n", false},      // in one of its slots
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nitem 2 2 0x4E30 0 0 Pick\n", false}, // one item a slot
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nitem 1 2 0x4E30 0 1 Pick\n", false}, // one item an id
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nweapons 4 1 0\n", false},  // sets 0 to 3
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nweapons 0 2 0\n", false},  // an item of the world
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nweapons 0 0 1\n", false},  // held in its own hand
        {"bag 0 5\nitem 1 2 0x4E30 0 0 Axe\nweapons 0 0 0\n", false},  // an empty set
        {"bag 0 5\nbag 2 8\nitem 1 3 0x4E33 bag 0 Backpack\nitem 2 3 0x4E33 bag 2 Pouch\n", true},
        {"bag 0 5\nitem 1 2 0x4E33 bag 0 Backpack\n", false},                          // a bag item's type
        {"bag 0 5\nitem 1 3 0x4E33 bag 1 Backpack\n", false},                          // a bag of the world
        {"bag 0 5\nitem 1 3 0x4E33 bag 0 Backpack\nitem 2 3 0x4E33 bag 0 Pouch\n", false}, // one a bag
        {"skills 16 16 16 16 16 16 16 16 16\n", false}, // eight slots
        {"skills 3422\n", false},
        {"skills 16\nskills 49\n", false},
        {"walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\nlevel 7 20\nlevel 1 1\ntitles\n", true},
        {"level 7 20\n", false}, // a walker listed above or the own player
        {"walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\nlevel 7 0\n", false}, // levels 1 to 20
        {"level 1 21\n", false},
        {"level 1 3\nlevel 1 4\n", false}, // one level a character
        {"titles\ntitles\n", false},
        {"markers\nmarkers\n", false},
    };
    for (const Case& c : cases) {
        LocalGameWorld world;
        std::string why;
        EXPECT_EQ(LocalParseGame(head + c.lines, &world, &why), c.ok) << c.lines << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.lines;
        }
    }
}

TEST_F(LocalWorldPeerTest, ParseTakesWholeMessagesAndRefusesBrokenOnes) {
    const std::string login = AuthPeerMessage(0x8000 | 56).U32(7).Raw(std::string(32, 'x')).Text(u"Ilvara").Text(u"").Bytes();
    LocalAccountMessage m;
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {login, 1},
        {login.substr(0, login.size() - 1), 0},                               // cut: more bytes needed
        {AuthPeerMessage(56).U32(7).Bytes(), -1},                              // no client bit
        {AuthPeerMessage(0x8000 | 120).U32(7).Bytes(), -1},                    // no layout
        {AuthPeerMessage(0x8000 | 10).U32(7).U16(20).Raw(std::string(40, 'a')).Bytes(), -1}, // text too long
        {AuthPeerMessage(0x8000 | 15).U16(93).Bytes(), -1},                    // list over its limit
        {AuthPeerMessage(0x8000 | 15).U16(2).Raw("ab").Raw(std::string(16, 'm')).Bytes(), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalAccountParse(c.bytes, &m), c.result) << c.bytes.size();

    // The game server's layouts with a repeated group (119: u8, then up to 6 copies of u8 u32)
    // and a list of 2-byte elements (140: u16 u16, up to 4 u16, u8 u8 u8).
    const std::string twice = AuthPeerMessage(0x8000 | 119).U8(9).U8(2).U8(1).U32(10).U8(2).U32(20).Bytes();
    const std::string pvp = AuthPeerMessage(0x8000 | 140).U16(1).U16(2).U16(4).Raw(std::string(8, 'u')).U8(1).U8(2).U8(3).Bytes();
    struct GameCase {
        std::string bytes;
        int result;
        size_t size;
    } games[] = {
        {AuthPeerMessage(0x8000 | 119).U8(9).U8(0).Bytes(), 1, 4}, // no copies: the count ends it
        {twice + "tail", 1, twice.size()},
        {twice.substr(0, twice.size() - 2), 0, 0},                  // the second copy cut
        {AuthPeerMessage(0x8000 | 119).U8(9).U8(7).Bytes(), -1, 0}, // more copies than allowed
        {pvp, 1, pvp.size()},
        {pvp.substr(0, pvp.size() - 4), 0, 0},
        {AuthPeerMessage(0x8000 | 140).U16(1).U16(2).U16(5).Bytes(), -1, 0}, // list over its limit
        {AuthPeerMessage(0x8000 | 124).Bytes(), -1, 0},                     // no such message
    };
    for (const GameCase& c : games) {
        EXPECT_EQ(LocalLayoutParse(c.bytes, kLocalGameLayouts, kLocalGameLayoutCount, &m), c.result) << Hex(c.bytes);
        if (c.result == 1) {
            EXPECT_EQ(m.size, c.size) << Hex(c.bytes);
        }
    }
    ASSERT_EQ(LocalAccountParse(login + "tail", &m), 1);
    EXPECT_EQ(m.size, login.size());
    EXPECT_EQ(m.numbers[0], 7u);
    EXPECT_EQ(m.fields[3].size(), 12u);
}

TEST_F(LocalWorldPeerTest, WrongPasswordGetsErrorSevenAndNoToken) {
    StartWorld(true);
    const GcLoginResult wrong = LogIn(L"Lanternfield-43");
    EXPECT_EQ(wrong.result, 7);
    EXPECT_EQ(m_portal->TokensIssued(), 0u);
    EXPECT_EQ(m_local->Logins(), 0u);

    // The right password on the same run: the token is the portal's, the characters the account's.
    const GcLoginResult right = LogIn(L"Lanternfield-42");
    ASSERT_EQ(right.result, 0) << m_peer->Error();
    EXPECT_EQ(m_portal->TokensIssued(), 1u);
    EXPECT_EQ(m_local->Logins(), 1u);
    EXPECT_EQ(std::memcmp(right.characterKey, m_local->CharacterKey().data(), 16), 0);
    EXPECT_EQ(std::memcmp(right.loginKey, m_local->LoginKey().data(), 16), 0);
    GcCharacterSummary s{};
    ASSERT_TRUE(GcGetCharacterSummaryAt(0, &s));
    EXPECT_EQ(std::wstring(s.name), L"Ilvara");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.appearance), s.appearanceLength), m_account.characters[0].summary);
    ASSERT_TRUE(GcGetCharacterSummaryAt(1, &s));
    EXPECT_EQ(std::wstring(s.name), L"Brannoc");
    EXPECT_FALSE(GcGetCharacterSummaryAt(2, &s));
}

// Neither the servers nor the client log the password, the stored key, a game token or the
// session's keys: no line holds the password in either form, or any run of hex digits as long as
// a token's, the keys' own hex among them.
TEST_F(LocalWorldPeerTest, NoLogLineHoldsThePasswordAKeyOrAToken) {
    std::vector<std::wstring> clientLines;
    std::string loginKey, characterKey;
    {
        HvLogLines log;
        StartWorld(true);
        EXPECT_EQ(LogIn(L"Lanternfield-43").result, 7);
        ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
        m_local->SetGameServer(0x7F000003u, 4321, 244);
        const size_t mapBefore = Count(kGcEventMapServer);
        GcRequestDefaultMapServer();
        EXPECT_TRUE(Pump([&] { return Count(kGcEventMapServer) > mapBefore; })) << m_peer->Error();
        loginKey = m_local->LoginKey();
        characterKey = m_local->CharacterKey();
        clientLines = HvLogLines::Lines();
    }
    std::vector<std::string> lines = ServerLines();
    ASSERT_FALSE(lines.empty());
    bool accepted = false;
    for (const std::string& l : lines) accepted = accepted || l.find("login accepted") != std::string::npos;
    EXPECT_TRUE(accepted) << "the servers log each step";
    for (const std::wstring& w : clientLines) {
        std::string narrow;
        for (wchar_t c : w) narrow.push_back(c < 0x80 ? char(c) : '?');
        lines.push_back(narrow);
    }
    auto upper = [](std::string h) {
        for (char& c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
        return h;
    };
    const std::string secrets[] = {"Lanternfield-4", Hex(m_account.key), Hex(loginKey), Hex(characterKey),
                                   upper(Hex(m_account.key)), upper(Hex(loginKey)), upper(Hex(characterKey))};
    for (const std::string& l : lines) {
        for (const std::string& secret : secrets) EXPECT_EQ(l.find(secret), std::string::npos) << l;
        size_t run = 0, longest = 0;
        for (char c : l) longest = std::max(longest, run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0);
        EXPECT_LT(longest, 2 * kLocalTokenSize) << "a token-sized hex run: " << l;
    }
}

// The login lists the account's friends as the account server tells them: the shared content's
// first friend online and first offline, each under its name with its character name and status.
TEST_F(LocalWorldPeerTest, LoginListsTheAccountsFriendsWithTheirStatus) {
    FriendStartup();
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    EXPECT_TRUE(Pump([] { return FriendCountOfType(1) == 2; }));
    const struct {
        const wchar_t *name, *character;
        uint32_t status;
    } friends[] = {{L"Ailsa", L"Ailsa Brook", 1}, {L"Doran", L"Doran Quay", 0}};
    for (const auto& want : friends) {
        SCOPED_TRACE(want.character);
        const FriendEntry* e = FriendFindByName(want.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->listType, 1u);
        EXPECT_EQ(e->status, want.status);
        EXPECT_STREQ(e->characterName, want.character);
    }
    EXPECT_EQ(FriendCountOfType(2), 0u);
    FriendShutdown();
}

TEST_F(LocalWorldPeerTest, TokenThePortalNeverIssuedIsRefused) {
    StartWorld(false); // the scripted stand-in makes up its token
    const GcLoginResult r = LogIn(L"Lanternfield-42");
    EXPECT_EQ(r.result, int32_t(kLocalAccountLoginRefused));
    EXPECT_EQ(m_local->Logins(), 0u);
    GcCharacterSummary s{};
    EXPECT_FALSE(GcGetCharacterSummaryAt(0, &s));
}

TEST_F(LocalWorldPeerTest, UnknownAccountGetsTheWrongPasswordError) {
    // An e-mail the portal does not know gets the same error as a wrong password.
    StartWorld(true);
    EXPECT_EQ(LogIn(L"Lanternfield-42", L"nobody@example.test").result, 7);
    EXPECT_EQ(m_portal->TokensIssued(), 0u);
}

TEST_F(LocalWorldPeerTest, GameConnectionNeedsTheSessionsKeys) {
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    LocalGameWorld world;
    std::string why;
    ASSERT_TRUE(LocalParseGame("map 244 0x4D00\nspawn -900 0 0 0\n", &world, &why)) << why;
    LocalGame game(world, m_local.get());
    ExeSockAddr address{};
    ASSERT_EQ(ExeAddrParse(&address, L"127.0.0.1", 1), 1);
    const uint8_t other[16] = {9, 9, 9}, zeros[16] = {};
    struct Case {
        const char* what;
        const uint8_t* key; // null: the session's
        bool keyed;
    } cases[] = {{"the character key of the session", nullptr, true},
                 {"another character key", other, false},
                 {"a character key of zeros", zeros, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key) GcLoginSetCurrentCharacter(L"Brannoc", c.key);
        const size_t before = Count(kGcEventGameConnect);
        m_game.ResetError();
        m_game.Run(game.Script(), 10000);
        m_gameRun = true;
        GcConnectGame(1, 2, &address, 3, 4, 5);
        if (c.keyed) {
            EXPECT_TRUE(Pump([] {
                MsgConn* conn = GcGetGameConnection();
                return conn && MsgConnGetState(conn) == kMsgStateKeyed;
            })) << m_game.Error();
        } else {
            ASSERT_TRUE(Pump([&] { return Count(kGcEventGameConnect) > before; }, 30000));
            GcGameConnectResult r{};
            const std::string last = Last(kGcEventGameConnect);
            ASSERT_GE(last.size(), 4u);
            std::memcpy(&r.result, last.data(), 4);
            EXPECT_NE(r.result, 0);
            EXPECT_EQ(m_game.StepsDone(), 2u); // accepted, the preamble read, then closed
        }
        // The server ends the connection; the next one starts afresh.
        m_game.StopDrain();
        EXPECT_TRUE(Pump([&] { return m_game.Finished(); }));
        m_game.Wait(1000);
        m_game.CloseClient();
        EXPECT_TRUE(Pump([&] { return !GcGameRequestActive() && !GcGetGameConnection(); }, 20000));
        m_game.ResumeDrain();
    }
}

// The client runs its account requests one at a time: the preferences upload, which the client
// sends whenever the account's preferences change (at a moment set by its save timer), is
// answered, and the map-server request queued behind it is answered in turn.
TEST_F(LocalWorldPeerTest, PreferencesUploadIsAnsweredAndTheRequestsBehindItRun) {
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    m_local->SetGameServer(0x7F000003u, 4321, 244);
    // Sizes: two chunks, the largest blob in four whole chunks, an empty blob (one empty chunk).
    for (const uint32_t size : {700u, 2048u, 0u}) {
        SCOPED_TRACE(size);
        std::string blob(size, '\0');
        for (uint32_t k = 0; k < size; ++k) blob[k] = char(k * 13 + size);
        const size_t prefsBefore = Count(kGcEventPrefsStored), mapBefore = Count(kGcEventMapServer);
        ASSERT_EQ(GcPutAccountPrefs(size, blob.data()), 1);
        GcRequestDefaultMapServer();
        ASSERT_TRUE(Pump([&] { return Count(kGcEventMapServer) > mapBefore; }))
            << "the map-server request waits behind the upload; events: " << Codes() << m_peer->Error();
        ASSERT_EQ(Count(kGcEventPrefsStored), prefsBefore + 1);
        int32_t stored = -1;
        std::memcpy(&stored, Last(kGcEventPrefsStored).data(), 4);
        EXPECT_EQ(stored, 0);
        GcMapServerResult map{};
        const std::string last = Last(kGcEventMapServer);
        ASSERT_GE(last.size(), sizeof map);
        std::memcpy(&map, last.data(), sizeof map);
        EXPECT_EQ(map.result, 0);
    }
}


// The preferences a client uploaded are the account's: the keeper gets the account with them
// (and the store balance), a later login hands them back, and the stored account's text carries
// them and the balance through its parse (a server that starts from the kept file has them).
TEST_F(LocalWorldPeerTest, UploadedPreferencesAreKeptAndComeBackAtTheNextLogin) {
    StartWorld(true);
    std::vector<LocalStoredAccount> kept;
    std::mutex keptMutex;
    m_local->SetKeeper([&](const LocalStoredAccount& a) {
        std::lock_guard<std::mutex> g(keptMutex);
        kept.push_back(a);
    });
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    std::string blob(700, '\0');
    for (uint32_t k = 0; k < blob.size(); ++k) blob[k] = char(k * 7 + 3);
    ASSERT_EQ(GcPutAccountPrefs(uint32_t(blob.size()), blob.data()), 1);
    ASSERT_TRUE(Pump([&] { return Count(kGcEventPrefsStored) == 1; })) << m_peer->Error();
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> g(keptMutex);
        return !kept.empty();
    }));
    LocalStoredAccount last;
    {
        std::lock_guard<std::mutex> g(keptMutex);
        last = kept.back();
    }
    EXPECT_EQ(last.prefs, blob);
    EXPECT_TRUE(last.hasBalance);
    EXPECT_EQ(last.balance, localstore::kBalance);
    EXPECT_EQ(last.characters.size(), m_account.characters.size());

    // The next login of the account brings them back (its message 22 replaces the client's copy).
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    std::string back(2048, '\0');
    uint32_t size = 0;
    ASSERT_TRUE(GcGetAccountPrefs(back.data(), &size));
    EXPECT_EQ(back.substr(0, size), blob);

    // Through the stored account's text and back, as the kept file holds it.
    last.balance = 4321;
    LocalStoredAccount parsed;
    std::string why;
    ASSERT_TRUE(LocalParseAccount(LocalFormatAccount(last), &parsed, &why)) << why;
    EXPECT_EQ(parsed.prefs, blob);
    EXPECT_TRUE(parsed.hasBalance);
    EXPECT_EQ(parsed.balance, 4321u);
    LocalAccount again(parsed, nullptr, "", nullptr);
    EXPECT_EQ(again.StoreBalance(), 4321u);
}

// Every message a client can send on a channel has a layout in that channel's server: a server
// that met one it lacks could not tell where the next message starts, and would end the
// connection. No code has two rows (the second would never be read).
TEST_F(LocalWorldPeerTest, EveryClientMessageOfEachChannelHasALayoutInItsServer) {
    for (const ClientCodes* channel : {&AccountCodes(), &GameCodes()}) {
        std::set<uint16_t> table;
        for (uint32_t k = 0; k < channel->count; ++k)
            EXPECT_TRUE(table.insert(channel->layouts[k].code).second)
                << channel->channel << " server: two rows for message " << channel->layouts[k].code;
        for (const uint16_t code : channel->Codes())
            EXPECT_TRUE(table.count(code)) << channel->channel << " server: no layout for client message " << code;
    }
}

// The account server reads every account message with a well-formed body (numbers 0, texts and
// lists empty) and keeps the connection: a map-server request sent after them all is answered.
TEST_F(LocalWorldPeerTest, AccountServerReadsEveryAccountMessageAndStaysConnected) {
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    m_local->SetGameServer(0x7F000003u, 4321, 244);
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolAuth, 0, &largest);
    ASSERT_NE(ch, nullptr);
    MsgConn* conn = GcAuthConnectionForTest();
    ASSERT_NE(conn, nullptr);
    for (const uint16_t code : AccountCodes().Codes()) SendEmpty(conn, ch, code);
    MsgConnFlush(conn);
    MsgChannelRelease(ch);
    const size_t mapBefore = Count(kGcEventMapServer);
    GcRequestDefaultMapServer();
    ASSERT_TRUE(Pump([&] { return Count(kGcEventMapServer) > mapBefore; })) << m_peer->Error();
    GcMapServerResult map{};
    const std::string last = Last(kGcEventMapServer);
    ASSERT_GE(last.size(), sizeof map);
    std::memcpy(&map, last.data(), sizeof map);
    EXPECT_EQ(map.result, 0);
    EXPECT_EQ(GcAuthConnectionForTest(), conn);
    const std::vector<std::string> lines = ServerLines();
    EXPECT_FALSE(AnyLineHas(lines, "closing")) << "the account server closed the connection";
    EXPECT_TRUE(AnyLineHas(lines, "message 55 read and dropped")) << "each message not acted on is logged";
}

// The game server reads every game message with a well-formed body, twice over, and keeps the
// connection: a whisper sent after them all is still handed on to the account server (its
// index comes back), each message the server does not act on is logged once, and the
// connection is still the client's.
TEST_F(LocalWorldPeerTest, GameServerReadsEveryGameMessageAndStaysConnected) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nwalker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    ASSERT_NE(ch, nullptr);
    MsgConn* conn = GcGetGameConnection();
    ASSERT_NE(conn, nullptr);
    for (int pass = 0; pass < 2; ++pass)
        for (const uint16_t code : GameCodes().Codes()) {
            // A chat line goes through the chat service, whose history the whisper's index names.
            if (code == 106) CommCliSendChat(L"", 0);
            else SendEmpty(conn, ch, code);
        }
    ASSERT_NE(CommCliSendChat(L"\"Nobody,still there?", 0), 0);
    MsgConnFlush(conn);
    MsgChannelRelease(ch);
    EXPECT_TRUE(Pump([&] { run.Frame(); return AnyLineHas(ServerLines(), "nobody has answered"); }, 20000))
        << m_game.Error();
    const std::vector<std::string> lines = ServerLines();
    EXPECT_FALSE(AnyLineHas(lines, "closing")) << "the game server closed the connection";
    EXPECT_EQ(GcGetGameConnection(), conn);
    EXPECT_FALSE(m_game.Finished());
    for (const uint16_t code : {uint16_t(9), uint16_t(46), uint16_t(119), uint16_t(140), uint16_t(199)}) {
        size_t said = 0;
        for (const std::string& l : lines) said += l.find("client message " + std::to_string(code) + " read") != std::string::npos;
        EXPECT_EQ(said, 1u) << "message " << code;
    }
    LeaveMap();
}

// A chat line on a channel the local world has comes back as that character's line on that
// channel: the text in chunks (93: text 1643, the name and the line as its literal arguments),
// then the speaker and the channel (94); a whisper gets the line's index in the client's history
// (265), and so does the whisper command; a gesture comes back from its speaker around it (text 8
// with the line); other channels and empty lines get nothing.
TEST_F(LocalWorldPeerTest, ChatLinesOnTheWorldsChannelsComeBackFromTheirSpeaker) {
    LocalGameWorld world;
    std::string why;
    ASSERT_TRUE(LocalParseGame("map 244 0x4D00\nspawn -900 0 0 0\nplayer 6\n", &world, &why)) << why;
    const LocalGame game(world, nullptr);
    // "Ab" and "h[i": text 1643 (0x76b), mark 7, the name, 1, mark 8, the line (brackets escaped), 1.
    const std::string chunk = "5d00" "0b00" "6b07" "0701" "41006200" "0100" "0801" "68005c005b006900" "0100";
    struct Case {
        std::u16string line;
        uint32_t index;
        std::string hex;
    } cases[] = {
        {u"!h[i", 0, chunk + "5e00" "0600" "03"},
        {u"#h[i", 3, chunk + "5e00" "0600" "0b"},
        {u"\"Brannoc,hello", 5, "0901" "05000000"},
        {u"%guild line", 1, ""},
        {u"@guild line", 1, ""},
        {u"/wave", 1,
         "5d00" "0c00" "0801" "0701" "41006200200077006100760065007300" "2e00" "0100" "5e00" "0600" "03"},
        {u"/whisper Brannoc, hello", 7, "0901" "07000000"},
        {u"!   ", 1, ""},
        {u"", 1, ""},
    };
    for (const Case& c : cases) {
        std::string said;
        EXPECT_EQ(Hex(game.ChatAnswer(c.line, u"Ab", c.index, &said)), c.hex) << LocalUtf8(c.line);
        EXPECT_FALSE(said.empty());
    }
    // A long line's text travels in chunks of at most 121 units.
    const std::u16string longLine = u"!" + std::u16string(200, u'x');
    const std::string bytes = game.ChatAnswer(longLine, u"Ab", 0, &why);
    // 1 id word, 2 marks, 2 name units, 200 line units, 2 ends: 207 units in chunks of 121 and 86.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(Hex(bytes.substr(0, 4)), "5d00" "7900");
    EXPECT_EQ(Hex(bytes.substr(4 + 242, 4)), "5d00" "5600");
    EXPECT_EQ(bytes.size(), 4u + 242 + 4 + 172 + 5);
}

// Chat commands: "/who" lists everyone in the world, a whisper command with a name and a comma
// is handed on, an emote and a gesture are said around the character by it, and any other
// command, or one without what it needs, gets a notice from the server.
TEST_F(LocalWorldPeerTest, ChatCommandsAreAnsweredAsAServerDoes) {
    const std::vector<std::u16string> present = {u"Orsolt", u"Brannoc"};
    struct Case {
        std::u16string line;
        bool forward;
        uint8_t channel;
        bool bySpeaker;
        std::u16string text;
    } cases[] = {
        {u"/who", false, 10, false, u"In the world: Ab, Orsolt, Brannoc"},
        {u"/WHO  ", false, 10, false, u"In the world: Ab, Orsolt, Brannoc"},
        {u"/whisper Orsolt, hi", true, 0, false, u""},
        {u"/w Orsolt,hi", true, 0, false, u""},
        {u"/whisper Orsolt hi", false, 10, false, u"Whisper to whom? Write /whisper name, text"},
        {u"/whisper , hi", false, 10, false, u"Whisper to whom? Write /whisper name, text"},
        {u"/emote waves", false, 3, true, u"Ab waves"},
        {u"/me  sits by the fire ", false, 3, true, u"Ab sits by the fire"},
        {u"/emote", false, 10, false, u"Emote what? Write /emote text"},
        {u"/wave", false, 3, true, u"Ab waves."},
        {u"/Bow", false, 3, true, u"Ab bows."},
        {u"/party", false, 10, false, u"Unknown command: /party"},
        {u"/", false, 10, false, u"Unknown command: /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LocalUtf8(c.line));
        const LocalChatReply r = LocalChatCommand(c.line, u"Ab", present);
        EXPECT_FALSE(r.why.empty());
        EXPECT_EQ(r.forward, c.forward);
        if (c.forward) {
            EXPECT_TRUE(r.lines.empty());
            continue;
        }
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].channel, c.channel);
        EXPECT_EQ(r.lines[0].bySpeaker, c.bySpeaker);
        EXPECT_EQ(LocalUtf8(r.lines[0].text), LocalUtf8(c.text));
    }
    // A notice is the server's: speaker 0 on the notice channel, after the text.
    LocalGameWorld world;
    std::string why;
    ASSERT_TRUE(LocalParseGame("map 244 0x4D00\nspawn -900 0 0 0\nplayer 6\n", &world, &why)) << why;
    const std::string notice = Hex(LocalGame(world, nullptr).ChatAnswer(u"/party", u"Ab", 0, &why));
    ASSERT_GE(notice.size(), 10u);
    EXPECT_EQ(notice.substr(notice.size() - 10), "5e00" "0000" "0a");
}

// The character's preferences (75) are logged with their bytes and kept: the character's next
// map entry carries them back (182: the count and the bytes); another character's carries none.
TEST_F(LocalWorldPeerTest, CharacterPreferencesAreKeptForTheCharactersNextMapEntry) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nwalker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    uint32_t record[2 + 64] = {75, 3};
    const uint8_t blob[3] = {0x05, 0x00, 0x66};
    std::memcpy(&record[2], blob, sizeof blob);
    ASSERT_NE(SvcSend(sizeof record, record), 0);
    MsgConnFlush(GcGetGameConnection());
    EXPECT_TRUE(Pump([&] {
        run.Frame();
        return AnyLineHas(ServerLines(), "character preferences received (3 bytes: 050066)");
    }, 20000)) << m_game.Error();
    const std::u16string name = m_local->CharacterName();
    EXPECT_EQ(Hex(m_world->CharacterPrefs(name)), "b600" "0300" "050066");
    EXPECT_EQ(m_world->CharacterPrefs(name + u"x"), "");
    EXPECT_FALSE(AnyLineHas(ServerLines(), "closing"));
    LeaveMap();
}

// A flag request is told back as the flag's new place: the party's (31) as 103 {x, y, plane},
// a hero's (30) as 102 {agent, x, y, plane}, a removal (+infinity) alike; a plane beyond 16 bits
// gets nothing.
TEST_F(LocalWorldPeerTest, FlagRequestsAreToldBackAsTheFlagsNewPlace) {
    const auto message = [](uint16_t code, const std::string& hex) {
        LocalAccountMessage m;
        const std::string bytes = Unhex(hex);
        EXPECT_EQ(LocalLayoutParse(bytes, kLocalGameLayouts, kLocalGameLayoutCount, &m), 1) << hex;
        EXPECT_EQ(m.code, code);
        return m;
    };
    struct Case {
        uint16_t code;
        const char* request;
        const char* answer;
    } cases[] = {
        // The party's flag at (1.0, -2.0) on plane 3, then removed.
        {31, "1f80 0000803f 000000c0 03000000", "6700 0000803f 000000c0 0300"},
        {31, "1f80 0000807f 0000807f 00000000", "6700 0000807f 0000807f 0000"},
        // Hero agent 0x201's flag at (0.5, 4.0), then removed.
        {30, "1e80 01020000 0000003f 00008040 00000000", "6600 01020000 0000003f 00008040 0000"},
        {30, "1e80 01020000 0000807f 0000807f 00000000", "6600 01020000 0000807f 0000807f 0000"},
        // A plane no map has.
        {31, "1f80 0000803f 000000c0 00000100", ""},
        {30, "1e80 01020000 0000803f 000000c0 00000100", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Hex(LocalGame::FlagAnswer(message(c.code, c.request), &why)), Hex(Unhex(c.answer))) << c.request;
        EXPECT_FALSE(why.empty());
    }
}

// On a real connection: the party's flag the world plants comes with the map entry, and the flags
// the player plants and removes, the party's and a hero's, come back as the server tells them.
TEST_F(LocalWorldPeerTest, TheWorldsFlagComesWithTheEntryAndThePlayersFlagsComeBack) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nflag -700 -300\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    const auto party = [](float x, float y) {
        return [x, y] {
            SvcPathPos p{};
            CharCliGetTargetPosition(&p);
            return p.x == x && p.y == y;
        };
    };
    EXPECT_TRUE(Pump(party(-700.0f, -300.0f), 10000)) << "the world's flag";
    // The client sends flag requests on a mission map only; a hero of its own, agent 0x201.
    MsCliCtx()->instanceType = 1;
    CharCliHeroArgs hero{};
    hero.code = 116;
    hero.fields[0] = 1;
    hero.name = L"Tamsin";
    HeroDataAdd(&hero);
    HeroActivate(1, 0x201, 0, 1);
    const auto heroAt = [](float x, float y) {
        return [x, y] {
            const CharCliHeroAgent* h = CharCliHeroFindByAgent(0x201);
            return h && h->point.x == x && h->point.y == y;
        };
    };
    const float inf = INFINITY;
    ASSERT_NE(CharCliPingPoint(-500.0f, 120.0f, 0), 0);
    EXPECT_TRUE(Pump(party(-500.0f, 120.0f), 10000)) << "the party's flag planted";
    ASSERT_NE(CharCliPingAgent(0x201, 250.0f, -75.0f, 0), 0);
    EXPECT_TRUE(Pump(heroAt(250.0f, -75.0f), 10000)) << "the hero's flag planted";
    ASSERT_NE(CharCliPingPoint(inf, inf, 0), 0);
    EXPECT_TRUE(Pump(party(inf, inf), 10000)) << "the party's flag removed";
    ASSERT_NE(CharCliPingAgent(0x201, inf, inf, 0), 0);
    EXPECT_TRUE(Pump(heroAt(inf, inf), 10000)) << "the hero's flag removed";
    EXPECT_FALSE(AnyLineHas(ServerLines(), "closing"));
    LeaveMap();
}

// A whisper the client hands to the account server, written with a double quote or with the
// whisper command, reaches a character of the account or of the world: the result "sent" names
// the recipient as the world spells it and the text, then the recipient's answer arrives as a
// whisper from it; a name nobody has gets the "not found" result with the name and the text.
TEST_F(LocalWorldPeerTest, WhispersReachTheWorldsCharactersAndOtherNamesAreNotFound) {
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    m_local->SetPresentNames({u"Orsolt"});
    struct Case {
        const wchar_t* line;
        bool found;
        const wchar_t* name; // the recipient as the result names it
        const wchar_t* text;
    } cases[] = {
        {L"\"Brannoc,evening", true, L"Brannoc", L"evening"},
        {L"\"orsolt,a word, or two", true, L"Orsolt", L"a word, or two"},
        {L"/whisper Orsolt, hi", true, L"Orsolt", L"hi"},
        {L"/W  orsolt ,hi there", true, L"Orsolt", L"hi there"},
        {L"\"Nobody,hello?", false, L"Nobody", L"hello?"},
        {L"/whisper Nobody, hello?", false, L"Nobody", L"hello?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line);
        const size_t lines = Count(kGcEventTextLine), results = Count(kGcEventPairTexts);
        ASSERT_EQ(GcSendStoredText(c.line), 0);
        ASSERT_TRUE(Pump([&] { return Count(kGcEventPairTexts) > results && (!c.found || Count(kGcEventTextLine) > lines); }))
            << m_peer->Error();
        ASSERT_EQ(Count(kGcEventPairTexts), results + 1);
        GcPairTexts r{};
        const std::string e = Last(kGcEventPairTexts);
        ASSERT_EQ(e.size(), sizeof r);
        std::memcpy(&r, e.data(), sizeof r);
        EXPECT_EQ(r.first, c.found ? kLocalAccountWhisperSent : kLocalAccountWhisperNotFound);
        EXPECT_EQ(std::wstring(r.firstText), c.name);
        EXPECT_EQ(std::wstring(r.secondText), c.text);
        if (!c.found) {
            EXPECT_EQ(Count(kGcEventTextLine), lines);
            continue;
        }
        // The answer: a whisper from the recipient that quotes the line.
        ASSERT_EQ(Count(kGcEventTextLine), lines + 1);
        const std::string w = Last(kGcEventTextLine);
        ASSERT_GE(w.size(), 4u + 40);
        const wchar_t* from = reinterpret_cast<const wchar_t*>(w.data() + 4);
        const std::wstring said(reinterpret_cast<const wchar_t*>(w.data() + 44), wcsnlen(reinterpret_cast<const wchar_t*>(w.data() + 44), (w.size() - 44) / 2));
        EXPECT_EQ(std::wstring(from), c.name);
        EXPECT_NE(said.find(std::wstring(L"You said: ") + c.text), std::wstring::npos) << std::string(said.begin(), said.end());
    }
}

} // namespace

TEST_F(LocalWorldPeerTest, MapEntryPlacesTheCharacterAtTheSpawnAndWalkersMoveOnTheServerClock) {
    // The agent world of the client's context, with the demo map's rectangle as the UI's map
    // start gives it, and the services' message tables; the character service's part stands in.
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nplayer 6\nclock 50000\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    auto frame = [&] { run.Frame(); };
    constexpr uint32_t own = kLocalGameOwnAgent, walker = kLocalGameOwnAgent + 1;
    EXPECT_EQ(s_characters.created, (std::vector<uint32_t>{own, walker}));
    EXPECT_EQ(s_characters.controlled, std::vector<uint32_t>{own});
    const PathPos at = AgentGetPosition(own);
    EXPECT_LE(std::hypot(at.x - -900.0f, at.y - 40.0f), 1.0f);
    EXPECT_EQ(AgentGetTeamCode(own), 0u);

    // The walker sets off at once (no stand) along y = -250 at 200 units per second: one second
    // of the server clock later it stands elsewhere on that line.
    const uint32_t t0 = AgentGetServerTime();
    const PathPos before = AgentGetPosition(walker);
    ASSERT_TRUE(Pump([&] { frame(); return AgentGetServerTime() - t0 >= 1000; }, 10000));
    ASSERT_TRUE(Pump([&] { frame(); return AgentGetPosition(walker).x != before.x; }, 5000));
    const PathPos after = AgentGetPosition(walker);
    EXPECT_NEAR(after.y, -250.0f, 1.0f);
    EXPECT_GE(after.x, -600.0f);
    EXPECT_LE(after.x, -300.0f);
    // The own character was not moved by anything the server sent.
    EXPECT_LE(std::hypot(AgentGetPosition(own).x - -900.0f, AgentGetPosition(own).y - 40.0f), 1.0f);

    LeaveMap();
}

// At the map entry the own character gets its inventory: the equipment set (nine slots), the
// world's carried bags at their positions with their slot counts and the items that provide them
// (the inventory opens only a bag that has one), and the world's gold; and its attribute points
// and attributes with their ranks, in the order of their ids.
TEST_F(LocalWorldPeerTest, MapEntryGivesTheCharacterItsBagsGoldAndAttributes) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\ngold 1250\nbag 0 20\nbag 3 5\nitem 9 3 0x4E33 bag 3 Herb_Sack\n"
                  "profession 7 0\npoints 6 45\nattribute 35 10 11\nattribute 29 9 9\nattribute 31 0 1\nattribute 30 3 5\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    ItemCliContext* ctx = ItemCliGetContext();
    ASSERT_NE(ctx, nullptr);
    ItemClient::CInventory* inv = ItemCliInventoryFind(kLocalGameOwnAgent);
    ASSERT_NE(inv, nullptr) << "the own character has no inventory";
    EXPECT_EQ(ctx->own, inv);
    EXPECT_EQ(inv->gold, 1250u);
    ASSERT_NE(inv->equipment, nullptr);
    EXPECT_EQ(inv->equipment->slots.size(), 9u);
    const uint32_t slots[5] = {20, 0, 0, 5, 0};
    for (uint32_t kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        if (!slots[kind]) {
            EXPECT_EQ(inv->bags[kind], nullptr);
            continue;
        }
        ASSERT_NE(inv->bags[kind], nullptr);
        EXPECT_EQ(inv->bags[kind]->type, 1u);
        EXPECT_EQ(inv->bags[kind]->slots.size(), slots[kind]);
    }
    // Bag 3 is provided by its bag item, which lies in no slot; bag 0 has none in this world.
    EXPECT_EQ(ItemCliGetBagItem(3), 9u);
    EXPECT_EQ(ItemCliGetBagItem(0), 0u);
    for (const ItemClient::CItem* item : inv->bags[3]->slots) EXPECT_EQ(item, nullptr);
    // A walker carries nothing the client is told of.
    EXPECT_EQ(ItemCliInventoryFind(kLocalGameOwnAgent + 1), nullptr);

    EXPECT_EQ(CharCliAttribGetUnspent(kLocalGameOwnAgent), 6);
    EXPECT_EQ(CharCliAttribGetTotal(kLocalGameOwnAgent), 45);
    const struct {
        uint32_t id;
        int32_t base, current;
    } listed[] = {{29, 9, 9}, {30, 3, 5}, {31, 0, 1}, {35, 10, 11}};
    uint32_t cursor = 0;
    for (const auto& want : listed) {
        SCOPED_TRACE(want.id);
        const CharCliAttribEntry* e = CharCliAttribEnumListed(kLocalGameOwnAgent, &cursor);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->attribute, want.id);
        EXPECT_EQ(e->base, want.base);
        EXPECT_EQ(e->current, want.current);
    }
    EXPECT_EQ(CharCliAttribEnumListed(kLocalGameOwnAgent, &cursor), nullptr);
    LeaveMap();
}

// At the map entry the own character's items lie in their bag slots, described with their
// model, type and name; the weapon sets hold them in their hands; the skill bar holds the
// world's skills in its slots (a skill twice as copies 0 and 1) and the character owns them; the
// character's own name is told.
TEST_F(LocalWorldPeerTest, MapEntryGivesTheCharacterItsItemsWeaponSetsAndSkillBar) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nbag 0 20\nbag 2 5\n"
                  "item 4 2 0x4E30 0 0 Ashen_Axe\nitem 9 24 0x4E31 2 3 Kite_[Shield]\nitem 5 22 0x4E32 0 7 Brass_Mace\n"
                  "weapons 0 4 9\nweapons 2 5 0\nskills 16 49 0 16\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    ItemClient::CInventory* inv = ItemCliInventoryFind(kLocalGameOwnAgent);
    ASSERT_NE(inv, nullptr);
    const struct {
        uint32_t id, kind, slot, model, type;
        const wchar_t* name;
    } items[] = {{4, 0, 0, 0x4E30, 2, L"Ashen Axe"}, {9, 2, 3, 0x4E31, 24, L"Kite \\[Shield\\]"}, {5, 0, 7, 0x4E32, 22, L"Brass Mace"}};
    for (const auto& want : items) {
        SCOPED_TRACE(want.id);
        ASSERT_NE(inv->bags[want.kind], nullptr);
        ASSERT_GT(inv->bags[want.kind]->slots.size(), want.slot);
        const ItemClient::CItem* item = inv->bags[want.kind]->slots[want.slot];
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->itemId, want.id);
        EXPECT_EQ(item->look.model, want.model);
        EXPECT_EQ(item->look.type, want.type);
        EXPECT_EQ(item->quantity, 1u);
        // Described: the server's name string holds the name as a literal (brackets escaped).
        EXPECT_NE(item->state & 2, 0u);
        EXPECT_NE(item->nameString.find(want.name), std::wstring::npos);
    }
    uint32_t placed = 0;
    for (uint32_t kind = 0; kind < 5; ++kind)
        for (const ItemClient::CItem* item : inv->bags[kind] ? inv->bags[kind]->slots : std::vector<ItemClient::CItem*>())
            placed += item != nullptr;
    EXPECT_EQ(placed, 3u);
    const struct {
        uint32_t main, off;
    } sets[4] = {{4, 9}, {0, 0}, {5, 0}, {0, 0}};
    for (uint32_t set = 0; set < 4; ++set) {
        SCOPED_TRACE(set);
        EXPECT_EQ(inv->sets[set].main ? inv->sets[set].main->itemId : 0u, sets[set].main);
        EXPECT_EQ(inv->sets[set].off ? inv->sets[set].off->itemId : 0u, sets[set].off);
    }

    const uint32_t bar[8][2] = {{16, 0}, {49, 0}, {0, 0}, {16, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (uint32_t slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        uint32_t skill = 99, copy = 99;
        CharCliSkillGetSlot(kLocalGameOwnAgent, slot, &skill, &copy);
        EXPECT_EQ(skill, bar[slot][0]);
        EXPECT_EQ(copy, bar[slot][1]);
    }
    EXPECT_EQ(CharCliSkillGetCopies(16), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(49), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(86), 0u);
    // The own name as the windows show it (the friends list's header, the attributes window,
    // the tag over the character): a valid coded text showing the name.
    ASSERT_NE(CharCliGetOwnName(), nullptr);
    EXPECT_TRUE(TextIsValid(CharCliGetOwnName()));
    // (text 2729, one number word; literal argument 1; the name; its end)
    EXPECT_STREQ(CharCliGetOwnName(), L"\x0BA9" L"\x0107" L"Ilvara" L"\x0001");
    LeaveMap();
}

// The items the world puts in the character's hands lie in the equipment's slots (the doll shows
// them) and fill the active weapon set; the others lie in their bags.
TEST_F(LocalWorldPeerTest, WornItemsLieInTheEquipmentAndTheActiveWeaponSet) {
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nbag 0 20\n"
                  "item 1 2 0x4E30 worn 0 Ashwood_Axe\nitem 2 24 0x4E31 worn 1 Kite_Shield\nitem 3 22 0x4E32 0 4 Brass_Mace\n"
                  "weapons 0 1 2\nweapons 1 3 0\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n");
    if (HasFatalFailure()) return;
    ItemClient::CInventory* inv = ItemCliInventoryFind(kLocalGameOwnAgent);
    ASSERT_NE(inv, nullptr);
    ASSERT_NE(inv->equipment, nullptr);
    const uint32_t worn[9] = {1, 2, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t slot = 0; slot < 9; ++slot) {
        SCOPED_TRACE(slot);
        const ItemClient::CItem* item = inv->equipment->slots[slot];
        EXPECT_EQ(item ? item->itemId : 0u, worn[slot]);
        uint32_t active = 0;
        EXPECT_EQ(ItemCliGetEquippedItem(kLocalGameOwnAgent, slot, &active), worn[slot]);
        EXPECT_EQ(active, worn[slot] ? 1u : 0u);
    }
    ASSERT_NE(inv->bags[0], nullptr);
    ASSERT_NE(inv->bags[0]->slots[4], nullptr);
    EXPECT_EQ(inv->bags[0]->slots[4]->itemId, 3u);
    EXPECT_EQ(inv->bags[0]->slots[0], nullptr);
    EXPECT_EQ(inv->sets[0].main ? inv->sets[0].main->itemId : 0u, 1u);
    EXPECT_EQ(inv->sets[0].off ? inv->sets[0].off->itemId : 0u, 2u);
    EXPECT_EQ(inv->sets[1].main ? inv->sets[1].main->itemId : 0u, 3u);
    LeaveMap();
}

// A worn item goes in an equipment slot its type is held in; a main-hand item in the off hand,
// or a slot past the equipment's nine, is refused.
TEST_F(LocalWorldPeerTest, WornItemsOutOfTheirSlotsAreRefused) {
    const char* const kBad[] = {
        "item 1 24 0x4E31 worn 0 Kite_Shield\n", // an off-hand type in the main hand
        "item 1 2 0x4E30 worn 1 Ashwood_Axe\n",  // a main-hand type in the off hand
        "item 1 4 0x4E30 worn 9 Coat\n",         // past the equipment's slots
        "item 1 2 0x4E30 worn 0 Axe\nitem 2 22 0x4E32 worn 0 Mace\n", // one slot twice
        "item 1 2 0x4E30 wornout 0 Axe\n",
    };
    for (const char* bad : kBad) {
        SCOPED_TRACE(bad);
        LocalGameWorld world;
        std::string why;
        EXPECT_FALSE(LocalParseGame(std::string("map 244 0x4D00\nspawn 0 0 0 0\nbag 0 20\n") + bad, &world, &why));
    }
    const char* const kBadLines[] = {"quests 6 0 0\n", "quests 1 0\n", "explored 100 192 0 0 1 1\n",
                                     "explored 256 192 5 0 4 1\n", "explored 256 192 5 0 6 9\n", "explored 256 192 0 0 256 1\n", "known 0\n",
                                     "guild 1\n", "listings x\n", "factions\nfactions\n"};
    for (const char* bad : kBadLines) {
        SCOPED_TRACE(bad);
        LocalGameWorld world;
        std::string why;
        EXPECT_FALSE(LocalParseGame(std::string("map 244 0x4D00\nspawn 0 0 0 0\n") + bad, &world, &why));
    }
}

// At the map entry the character's windows get their content as a game server sends it: the
// shared content's quests in the log with their texts, the active one's marker on the world's
// map; the explored cells around the outpost and the outpost reached; the guild the character
// leads with its members, alliance, message of the day and history; the parties the search
// lists; the points and faction caps; the skills it knows beside the bar's.
TEST_F(LocalWorldPeerTest, MapEntryGivesTheWindowsTheirContent) {
    using namespace worldcontent;
    MapRun run;
    EnterMap(run, "map 244 0x4D00\nspawn -900 40 0 0\nplayer 6\nskills 16 49\nknown 13 155\nfactions\ntitles\nmarkers\n"
                  "quests 2 -1500 200\nexplored 256 192 94 40 98 44\nguild\nlistings\n"
                  "walker 7 Orsolt 0x00700001 200 0 -600 -250 -300 -250\n"
                  "walker 8 Mirabet 0x00700001 200 0 -500 -250 -200 -250\nlevel 7 20\nlevel 6 12\n");
    if (HasFatalFailure()) return;
    // The levels the world tells, as the agents' values a server sends: the own character's and
    // the first walker's; the second walker's is not told.
    EXPECT_EQ(CharCliGetAgentLevel(kLocalGameOwnAgent), 12u);
    EXPECT_EQ(CharCliGetAgentLevel(kLocalGameOwnAgent + 1), 20u);
    EXPECT_EQ(CharCliGetAgentLevel(kLocalGameOwnAgent + 2), 0u);
    // The titles: each track with its values, label and description; each rank with its flags,
    // points and name.
    for (const TitleTrack& t : kTitleTracks) {
        SCOPED_TRACE(t.title);
        const CharCliTitleTrack* track = CharCliGetTitleTrack(t.title);
        ASSERT_NE(track, nullptr);
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(track->t[k], t.values[k]) << k;
        EXPECT_EQ(track->name1, std::wstring(TextEncode(kTitleLabelText)));
        EXPECT_EQ(track->name2, std::wstring(TextEncode(kTitleDescriptionText)));
    }
    // The world markers: each at its place with its icon and name, shown unexplored.
    for (const Marker& m : kMarkers) {
        SCOPED_TRACE(m.id);
        CharCliMarker marker{};
        ASSERT_EQ(CharCliGetMarker(m.id, &marker), 1);
        EXPECT_FLOAT_EQ(marker.position.x, m.x);
        EXPECT_FLOAT_EQ(marker.position.y, m.y);
        EXPECT_EQ(marker.valueA & 1, 1u);
        EXPECT_EQ(marker.valueB, kMarkerIcon);
        EXPECT_EQ(marker.label, std::wstring(TextEncode(m.name)));
    }
    for (const TitleRank& r : kTitleRanks) {
        SCOPED_TRACE(r.id);
        const CharCliTitleName* rank = CharCliGetTitleName(r.id);
        ASSERT_NE(rank, nullptr);
        EXPECT_EQ(rank->a, r.flags);
        EXPECT_EQ(rank->b, r.points);
        EXPECT_EQ(rank->name, std::wstring(TextEncode(r.name)));
    }
    // The quests, in the log's order, each with its texts.
    std::vector<uint32_t> logged;
    uint32_t cursor = 0;
    for (int32_t q; (q = CharCliEnumQuests(&cursor)) >= 0;) logged.push_back(uint32_t(q));
    std::vector<uint32_t> ids;
    for (const Quest& q : kQuests) ids.push_back(q.id);
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, ids);
    for (const Quest& q : kQuests) {
        SCOPED_TRACE(q.id);
        CharCliQuestTexts texts{};
        ASSERT_EQ(CharCliGetQuestTexts(q.id, &texts), 1);
        EXPECT_EQ(std::wstring(texts.text1), std::wstring(TextEncode(kQuestRegionText)));
        EXPECT_EQ(std::wstring(texts.text2), std::wstring(TextEncode(q.name)));
        CharCliQuestDetails details{};
        ASSERT_EQ(CharCliGetQuestDetails(q.id, &details), 1);
        EXPECT_EQ(std::wstring(details.description), std::wstring(TextEncode(kQuestDescriptionText)));
        EXPECT_EQ(std::wstring(details.objectives), std::wstring(TextEncode(kQuestObjectiveText)));
        EXPECT_EQ(std::wstring(details.location), std::wstring(TextEncode(kQuestPlaceText)));
        EXPECT_EQ(details.mapId, 244u);
    }
    uint32_t active = 0, mapId = 0;
    SvcPathPos at{};
    ASSERT_EQ(CharCliGetActiveQuestMarker(&active, &at, &mapId), 1);
    EXPECT_EQ(active, kQuests[1].id);
    EXPECT_EQ(mapId, 244u);
    EXPECT_FLOAT_EQ(at.x, -1500.0f);
    EXPECT_FLOAT_EQ(at.y, 200.0f);

    // The explored grid: the rectangle's cells and none beside it; the outpost reached.
    uint32_t width = 0, height = 0;
    CharCliGetExploredMapSize(&width, &height);
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 192u);
    const CharCliBitSet* grid = CharCliGetExploredMap();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->size(), 256u * 192u / 32u);
    uint32_t explored = 0, outside = 0;
    for (uint32_t y = 0; y < 192; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const uint32_t bit = y * 256 + x;
            if (!((*grid)[bit / 32] >> (bit % 32) & 1)) continue;
            (x >= 94 && x <= 98 && y >= 40 && y <= 44 ? explored : outside) += 1;
        }
    EXPECT_EQ(explored, 25u);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(CharCliGetMapBits01(244), 2u);
    EXPECT_EQ(CharCliGetMapBits01(243), 0u);

    // The guild: the own one, its members, the alliance's guilds, the message of the day.
    EXPECT_EQ(GuildCliGetMyGuildIndex(), kGuilds[0].index);
    EXPECT_EQ(GuildCliGetMyRank(), kGuildOwnRank);
    for (const Guild& g : kGuilds) {
        ASSERT_NE(GuildCliGetGuildName(g.index), nullptr);
        EXPECT_STREQ(GuildCliGetGuildName(g.index), g.name);
        EXPECT_STREQ(GuildCliGetGuildTag(g.index), g.tag);
    }
    std::set<std::wstring> members;
    cursor = 0;
    for (const wchar_t* m; (m = GuildCliNextMember(&cursor));) members.insert(m);
    EXPECT_EQ(members.size(), size_t(kGuildMembers));
    for (const Member& m : kMembers) EXPECT_EQ(members.count(m.name), 1u) << m.rank;
    ASSERT_NE(GuildCliGetMotd(), nullptr);
    EXPECT_STREQ(GuildCliGetMotd(), kGuildMotd);
    EXPECT_STREQ(GuildCliGetMotdAuthor(), kGuildMotdAuthor);

    // The party search's listings.
    std::vector<std::wstring> leaders;
    cursor = 0;
    for (const PartySearchEntry* e; (e = PartyCliNextSearchEntry(&cursor));) {
        leaders.push_back(e->name);
        EXPECT_EQ(e->mapWord, kListedDistrict);
    }
    ASSERT_EQ(leaders.size(), size_t(kListedCount));
    for (uint32_t i = 0; i < kListedCount; ++i) EXPECT_EQ(leaders[i], kListed[i].leader);

    // The points and the factions' caps; the skills known beside the bar's.
    for (uint32_t kind = 0; kind < kPointKinds; ++kind) EXPECT_EQ(CharCliGetPoints(kind), int32_t(kPoints[kind])) << kind;
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(CharCliGetCounter(k), kFactionCaps[k]) << k;
    for (uint32_t skill : {16u, 49u, 13u, 155u}) EXPECT_EQ(CharCliSkillGetCopies(skill), 1u) << skill;
    EXPECT_EQ(CharCliSkillGetCopies(86), 0u);
    LeaveMap();
}

namespace {

// The creation notices the mission service broadcasts, as a frame subscribed to them sees them.
struct CreationNotes {
    uint32_t opened = 0;               // 0x10000092
    std::vector<std::wstring> created; // 0x10000093: the names
    std::vector<std::string> data;     // ... and their summary bytes
    std::vector<uint32_t> refused;     // 0x10000094: the codes
};
CreationNotes s_creation;

intptr_t CreationWatchProc(const FrameMsg* msg, intptr_t first, intptr_t second) {
    switch (msg->code) {
    case 0x10000092: ++s_creation.opened; return 0;
    case 0x10000093: {
        const auto* info = reinterpret_cast<const MsCliCreationInfo*>(first);
        s_creation.created.push_back(info->name);
        s_creation.data.emplace_back(reinterpret_cast<const char*>(info->data), info->length);
        return 0;
    }
    case 0x10000094: s_creation.refused.push_back(*reinterpret_cast<const uint32_t*>(first)); return 0;
    default: return FrameDefaultProc(msg, first, second);
    }
}

} // namespace

// A creation session: the mission service asks the account server for the creation map without
// a character, the game server takes the connection without a character key and opens the
// creation screen; the names the screen submits are refused (empty, or a name the account has)
// or create the character, whose summary is the account's with the submitted look word; the
// account server then records it under a key of its own, so that the account lists it and it can
// be selected, and has no slot for another.
TEST_F(LocalWorldPeerTest, CreationSessionCreatesACharacterTheAccountThenListsAndSelects) {
    FrStartup();
    AgentInit();
    SvcTestRegisterTablesAgain();
    s_characters = Characters{};
    AgentRegisterType(1, &CreateCharacter);
    MsCliRoadGet().prefNumber = [](uint32_t) { return 0u; };
    MsCliRoadGet().isTextLanguage = [](uint32_t) { return 1u; };
    MsCliRoadGet().isAudioLanguage = [](uint32_t) { return 1u; };
    s_creation = CreationNotes{};
    const FrameId watch = FrameCreate(0, 0, 0, &CreationWatchProc, 0, L"CreationWatch");
    for (uint32_t code : {0x10000092u, 0x10000093u, 0x10000094u}) FrameSubscribe(watch, code);
    // The first character's summary in its current form (37 bytes, no equipment): the model of
    // the created one's.
    std::string model(37, '\0');
    model[0] = 6;
    model[8] = 0x11;
    m_account.characters[0].summary = model;
    StartWorld(true);
    const GcLoginResult login = LogIn(L"Lanternfield-42");
    ASSERT_EQ(login.result, 0) << m_peer->Error();
    EXPECT_EQ(GcGetAccountFeatureCount(1), 1u) << "one character slot beside the two";
    AgentWorldSetBounds(Rect{-3072, -3072, 3072, 3072});
    LocalGameWorld world;
    std::string why;
    ASSERT_TRUE(LocalParseGame("map 244 0x4D00\nspawn -900 40 0 0\nplayer 6\n", &world, &why)) << why;
    m_world = std::make_unique<LocalGame>(world, m_local.get(), ServerLog());
    m_local->SetGameServer(0x7F000001u, uint16_t(m_game.Port()), 244);
    m_game.Run(m_world->Script(), 20000);
    m_gameRun = true;
    MissionCliStart();
    MissionCliStartCreation(1);
    MapRun run;
    run.last = GetTickCount();
    ASSERT_TRUE(Pump([&] {
        run.Frame();
        return s_creation.opened == 1;
    }, 20000)) << m_game.Error() << " events: " << Codes();
    // The servers write their lines after sending, so the client may have read the answer first.
    EXPECT_TRUE(Pump([&] {
        run.Frame();
        const std::vector<std::string> lines = ServerLines();
        return AnyLineHas(lines, "account: map-server request answered") && AnyLineHas(lines, "game: creation session");
    }, 5000)) << "the account's and the game server's lines of the creation session";
    EXPECT_EQ(s_characters.controlled, std::vector<uint32_t>{kLocalGameOwnAgent}) << "the preview character";

    struct Case {
        const wchar_t* name;
        uint32_t refused; // 0: created
    } cases[] = {{L"", kLocalGameNameEmpty}, {L"bRANNOC", kLocalGameNameTaken}, {L"Ardent", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
        const size_t refused = s_creation.refused.size(), created = s_creation.created.size();
        const uint32_t words[2] = {0x00700123u, 0};
        ASSERT_EQ(MissionCliSendCreationName(c.name, words), 1);
        ASSERT_TRUE(Pump([&] { return s_creation.refused.size() > refused || s_creation.created.size() > created; }));
        if (c.refused) {
            ASSERT_EQ(s_creation.refused.size(), refused + 1);
            EXPECT_EQ(s_creation.refused.back(), c.refused);
            continue;
        }
        ASSERT_EQ(s_creation.created.size(), created + 1);
        EXPECT_EQ(s_creation.created.back(), c.name);
        std::string want = model;
        want[8] = char(0x23), want[9] = char(0x01), want[10] = char(0x70), want[11] = 0;
        EXPECT_EQ(s_creation.data.back(), want);
    }

    // The account server records it; the account lists it; it is selected like the others.
    const std::string& data = s_creation.data.back();
    const uint8_t zero[16] = {};
    GcCreateCharacter(L"Ardent", zero, uint32_t(data.size()), data.data());
    ASSERT_TRUE(Pump([&] { return Count(kGcEventCharacterCreated) == 1; })) << m_peer->Error();
    int32_t result = -1;
    std::memcpy(&result, Last(kGcEventCharacterCreated).data(), 4);
    EXPECT_EQ(result, 0);
    std::vector<std::wstring> names;
    GcCharacterSummary entry{};
    for (uint32_t i = 0; GcGetCharacterSummaryAt(i, &entry); ++i) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Ilvara", L"Brannoc", L"Ardent"}));
    GcSelectCharacter(L"Ardent");
    ASSERT_TRUE(Pump([&] { return Count(kGcEventCharacterSelected) == 1; })) << m_peer->Error();
    std::memcpy(&result, Last(kGcEventCharacterSelected).data(), 4);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_local->CharacterName(), u"Ardent");
    // The slots are full now.
    GcCreateCharacter(L"Bellwin", zero, uint32_t(data.size()), data.data());
    ASSERT_TRUE(Pump([&] { return Count(kGcEventCharacterCreated) == 2; })) << m_peer->Error();
    std::memcpy(&result, Last(kGcEventCharacterCreated).data(), 4);
    EXPECT_EQ(uint32_t(result), kLocalAccountCreateRefused);

    FrameDestroy(watch);
    LeaveMap();
}

// The store of the local account: the price answer prices the catalogue's products; a cart's
// quote gives its price and the one way to pay, the account's balance, with the balance as its
// value; an order paid from it goes through with an order number and the debit, and the balance
// goes down by the cart's price, as the next quote shows; an order the balance does not cover,
// one of another payment kind and one of an unpriced product are refused, and leave it as it is.
TEST_F(LocalWorldPeerTest, StoreSellsACartFromTheAccountsBalance) {
    StartWorld(true);
    ASSERT_EQ(LogIn(L"Lanternfield-42").result, 0) << m_peer->Error();
    GcStoreOpen(0);
    ASSERT_TRUE(Pump([&] { return Count(kGcEventStore) == 1; })) << m_peer->Error();
    int32_t result = -1;
    std::memcpy(&result, Last(kGcEventStore).data(), 4);
    ASSERT_EQ(result, 0);
    GcStoreGetCatalog(0);
    ASSERT_TRUE(Pump([&] { return Count(kGcEventCatalog) == 1; })) << m_peer->Error();
    GcStoreCatalog catalog;
    ASSERT_EQ(Last(kGcEventCatalog).size(), sizeof catalog);
    std::memcpy(&catalog, Last(kGcEventCatalog).data(), sizeof catalog);
    ASSERT_EQ(catalog.result, 0);
    EXPECT_EQ(catalog.second, localstore::kCurrency) << "the currency type";
    ASSERT_EQ(catalog.count, localstore::Catalogue().size());
    // Product 2 (the second chapter's campaign) at its price in the currency's slot.
    uint32_t line = 0;
    while (line < catalog.count && catalog.values[line] != 2) ++line;
    ASSERT_LT(line, catalog.count);
    float price = 0;
    std::memcpy(&price, &catalog.planes[0][localstore::kCurrency][line], 4);
    EXPECT_FLOAT_EQ(price, localstore::kPrice);

    // The cart's quote, as the checkout page reads it.
    auto quote = [&](std::vector<uint32_t> codes, std::vector<uint32_t> quantities) {
        const size_t before = Count(kGcEventCheckout);
        GcStoreCheckout(uint32_t(codes.size()), codes.data(), quantities.data());
        StoreCartQuote q{};
        q.status = ~0u;
        if (!Pump([&] { return Count(kGcEventCheckout) > before; })) return q;
        const std::string last = Last(kGcEventCheckout);
        if (last.size() == sizeof q) std::memcpy(&q, last.data(), sizeof q);
        return q;
    };
    // An order of the cart paid by a kind.
    auto order = [&](std::vector<uint32_t> codes, std::vector<uint32_t> quantities, uint32_t kind) {
        const size_t before = Count(kGcEventCardPayment);
        GcCardPayment p{};
        p.count = uint32_t(codes.size());
        p.listA = codes.data();
        p.listB = quantities.data();
        p.words[1] = kind;
        GcStorePayByCard(p);
        StoreCartQuote r{};
        r.status = ~0u;
        if (!Pump([&] { return Count(kGcEventCardPayment) > before; })) return r;
        const std::string last = Last(kGcEventCardPayment);
        if (last.size() == 36) std::memcpy(&r, last.data(), 36);
        return r;
    };
    const float cart = localstore::kPrice * 2;
    StoreCartQuote q = quote({2}, {2});
    ASSERT_EQ(q.status, 0u) << m_peer->Error();
    EXPECT_EQ(q.currencyType, localstore::kCurrency);
    EXPECT_FLOAT_EQ(q.amounts[0], cart);
    EXPECT_FLOAT_EQ(q.total, cart);
    ASSERT_EQ(q.kindCount, 1u);
    EXPECT_EQ(q.kinds[0], localstore::kBalanceKind);
    EXPECT_EQ(q.values[0], int32_t(localstore::kBalance));

    StoreCartQuote paid = order({2}, {2}, localstore::kBalanceKind);
    ASSERT_EQ(paid.status, 0u);
    EXPECT_EQ(paid.orderNumber, 1u);
    EXPECT_EQ(paid.currencyType, localstore::kCurrency);
    EXPECT_FLOAT_EQ(paid.amounts[2], cart) << "the debit, which notes the purchase";
    EXPECT_FLOAT_EQ(paid.total, cart);
    const uint32_t left = localstore::kBalance - localstore::Hundredths(cart);
    EXPECT_EQ(m_local->StoreBalance(), left);
    q = quote({2}, {2});
    ASSERT_EQ(q.status, 0u);
    EXPECT_EQ(q.values[0], int32_t(left)) << "the balance went down by the cart's price";

    struct Refusal {
        const char* what;
        std::vector<uint32_t> codes, quantities;
        uint32_t kind, result;
    } refusals[] = {
        {"beyond the balance", {2, 3}, {4, 2}, localstore::kBalanceKind, kLocalAccountStoreNoFunds},
        {"a card", {2}, {1}, 1, kLocalAccountStoreRefused},
        {"an unpriced product", {31}, {1}, localstore::kBalanceKind, kLocalAccountStoreRefused},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(order(r.codes, r.quantities, r.kind).status, r.result);
        EXPECT_EQ(m_local->StoreBalance(), left);
    }
    paid = order({3}, {1}, localstore::kBalanceKind);
    EXPECT_EQ(paid.status, 0u);
    EXPECT_EQ(paid.orderNumber, 2u);
    EXPECT_EQ(m_local->StoreBalance(), left - localstore::Hundredths(localstore::kPrice));
}
