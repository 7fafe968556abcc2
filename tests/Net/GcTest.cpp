// The connection client against the account peer on 127.0.0.1: the "authsrv" override, the
// preamble, the key agreement and cipher over a real socket, refusals and malformed frames,
// retries and the connect-failed event, the request queue with its serials, waits and
// cancel masks, and shutdown.
#include "tests/Net/GcChannelTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcTest.h"
#include "Net/Msg/MsgTest.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace nettest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace net_gc_test {

namespace {

// ---- What the test's command channel and event recorder saw -----------------------------------

struct Seen {
    std::mutex m;
    std::vector<std::string> lines; // log lines
    std::vector<uint32_t> proto;    // protocol callback events
    std::vector<uint32_t> handshakes;
    std::vector<uint32_t> greetings; // values of incoming message 1
    int statusDuringRetry = 0;

    size_t Lines(const std::string& part) {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::string Tail(size_t n) {
        std::lock_guard<std::mutex> g(m);
        std::string out;
        for (size_t k = lines.size() > n ? lines.size() - n : 0; k < lines.size(); ++k) out += lines[k] + "\n";
        return out;
    }
    size_t Proto(uint32_t e) {
        size_t n = 0;
        for (uint32_t x : proto) n += x == e;
        return n;
    }
};
Seen* s_seen = nullptr;

void Sink(int, const wchar_t* text) {
    if (!s_seen) return;
    std::string narrow;
    for (const wchar_t* p = text; *p; ++p) narrow.push_back(static_cast<char>(*p));
    // The retry is logged under the manager's lock (a recursive one): what would a request
    // asking at this moment be told?
    const int status = narrow.find("Retrying") != std::string::npos ? GcConnStatus() : 0;
    std::lock_guard<std::mutex> g(s_seen->m);
    s_seen->lines.push_back(narrow);
    if (status) s_seen->statusDuringRetry = status;
}

int OnGreeting(const void* record, void*) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4, 4);
    s_seen->greetings.push_back(v);
    return 1;
}

int HandshakeDone(void*, uint32_t status) {
    s_seen->handshakes.push_back(status);
    if (status) return 0;
    GcTestChannel& ch = *GcTestChannelCurrent();
    ch.keyed = true;
    const MsgWord words[] = {0, TimeGetRealMs() | 1};
    MsgConnSendWords(ch.conn, words, 2);
    MsgConnFlush(ch.conn);
    MsgConnSetNagle(ch.conn, 0);
    MsgConnSetFlushQueue(ch.conn, GcGetFlushQueue());
    MsgConnSetSendLimit(ch.conn, 3000, 12);
    return 1;
}

int AuthCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    s_seen->proto.push_back(event);
    return GcTestChannelEvent(event, socket, size, data, word);
}

int AuthStatus(uint32_t* id) {
    const GcTestChannel& ch = *GcTestChannelCurrent();
    if (ch.conn && ch.keyed) {
        *id = ch.connectionId;
        return 0;
    }
    const int s = GcConnStatus();
    return s == 0 ? -1 : s;
}

const GcProtocol kAuth = {&AuthCallback, &AuthStatus, nullptr, nullptr, nullptr};

// Holds the platform's lookup thread in the reply to a lookup of its own until Release, so
// that the outcome of the lookups a test starts meanwhile waits behind it. A failed lookup of
// the account servers' name is over in a moment, and on a busy machine it would otherwise end
// before the test's next step, which then rightly starts another.
class LookupHold {
public:
    LookupHold() {
        uint32_t key = 0;
        ExeAddrLookup(&key, &Held, L"127.0.0.1", 1, this);
        Await(m_entered);
    }
    ~LookupHold() { Release(); }
    LookupHold(const LookupHold&) = delete;
    LookupHold& operator=(const LookupHold&) = delete;
    bool Holding() const { return m_entered && !m_release; }
    void Release() {
        if (!m_entered) return;
        m_release = true;
        Await(m_done);
    }

private:
    static void Await(const std::atomic<bool>& flag) {
        const uint32_t start = TimeGetRealMs();
        while (!flag && TimeGetRealMs() - start < 20000) Sleep(1);
    }
    static void Held(void* user, const wchar_t*, uint32_t, const ExeSockAddr*) {
        auto* hold = static_cast<LookupHold*>(user);
        hold->m_entered = true;
        Await(hold->m_release);
        hold->m_done = true;
    }
    std::atomic<bool> m_entered{false}, m_release{false}, m_done{false};
};

class GcTest : public GcChannelTest<> {
protected:
    void SetUp() override {
        s_seen = &m_seen;
        LogAddSink(&Sink);
        m_channel = GcTestChannel{&HandshakeDone, &OnGreeting};
        GcChannelTest::SetUp();
        GcSrvSetProtocol(3, &kAuth);
    }
    void TearDown() override {
        GcShutdown();
        EXPECT_EQ(GcConnOutstanding(), 0);
        GcSrvSetProtocol(3, nullptr);
        GcChannelTest::TearDown();
        LogRemoveSink(&Sink);
        s_seen = nullptr;
    }
    void Start(const std::wstring& authsrv) {
        GcSetStartOptions({authsrv.c_str(), false});
        Init(kGcDefaultPort);
    }
    // The dispatcher and the queue are tested on their own, without the account server's
    // tables or a game channel.
    void Init(uint32_t port) { StartWithTestChannel(port, &kAuth); }

    Seen m_seen;
};

} // namespace

TEST_F(GcTest, AuthServerOverrideTakesOneAddressAndAnInvalidTextIsIgnored) {
    GcSetAuthServer(L"127.0.0.1:7000");
    ASSERT_EQ(GcConnAddressCount(), 1u);
    ExeSockAddr a{};
    ASSERT_TRUE(GcConnAddress(0, &a));
    EXPECT_EQ(ExeAddrGetPort(&a), 7000);
    wchar_t text[32];
    ExeAddrToString(&a, text, 32, 0);
    EXPECT_STREQ(text, L"127.0.0.1");
    EXPECT_TRUE(GcConnIsOverridden());
    EXPECT_EQ(m_seen.Lines("AuthSrv (127.0.0.1:7000)"), 1u);
    GcSetAuthServer(L"10.0.0.1");
    ASSERT_TRUE(GcConnAddress(0, &a));
    EXPECT_EQ(ExeAddrGetPort(&a), 6112); // the default port
    GcSetAuthServer(L"not an address!");
    EXPECT_FALSE(GcConnIsOverridden());
    EXPECT_EQ(GcConnAddressCount(), 1u); // nothing else changes
}

TEST_F(GcTest, PreambleIsTheGoldenSixteenBytes) {
    uint8_t p[kGcAuthPreambleSize];
    GcConnAuthPreamble(p);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(p), 16)), "00 04 0C 00 F2 8F 00 00 01 00 00 00 04 00 00 00");
}

TEST_F(GcTest, ClientAndPeerHoldTheSameServerValues) {
    uint32_t n = 0;
    const void* blob = MsgGetServerKeyParams(&n);
    ASSERT_EQ(n, 136u);
    EXPECT_EQ(Hex(std::string(static_cast<const char*>(blob), n)), Hex(AuthPeerKeys::ServerKeyBlob()));
}

TEST_F(GcTest, HandshakeAndEncipheredMessagesOverLoopback) {
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    const uint32_t lookups = ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED);
    peer.Run({{AuthPeerStep::Accept},
              {AuthPeerStep::Preamble},
              {AuthPeerStep::ClientValue},
              {AuthPeerStep::Key},
              {AuthPeerStep::Expect, "", 6},
              {AuthPeerStep::Send, AuthPeerMessage(1).U32(0xC0FFEE).Bytes()},
              {AuthPeerStep::Expect, "", 6}});
    const uint32_t before = TimeGetRealMs();
    Start(Loopback(peer.Port()));
    ASSERT_TRUE(Pump([&] { return m_seen.greetings.size() == 1; })) << peer.Error();
    // A message sent after keying goes out through the shared flush queue.
    const MsgWord words[] = {0, 0x12345678};
    MsgConnSendWords(m_channel.conn, words, 2);
    GcFlushMessages();
    const uint32_t unsent = m_channel.conn ? MsgConnPendingBytes(m_channel.conn) : 0;
    ASSERT_TRUE(peer.Wait()) << peer.Error() << "; steps done " << peer.StepsDone() << ", bytes left unflushed "
                             << unsent << ", connection closed " << m_channel.closed << ", log:\n"
                             << m_seen.Tail(20);
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED), lookups); // no lookup with "authsrv"
    EXPECT_EQ(Hex(peer.Preamble()), "00 04 0C 00 F2 8F 00 00 01 00 00 00 04 00 00 00");
    const std::string rec = peer.ClientRecord();
    ASSERT_GE(rec.size(), 6u);
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(static_cast<uint8_t>(rec[1]), rec.size());
    // The first message the peer deciphers is code 0 with the clock value ORed with 1.
    const std::string got = peer.Received();
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(Hex(got.substr(0, 2)), "00 80");
    uint32_t clock;
    std::memcpy(&clock, got.data() + 2, 4);
    EXPECT_EQ(clock & 1, 1u);
    EXPECT_LE(clock - (before | 1), 60000u);
    EXPECT_EQ(Hex(got.substr(6)), "00 80 78 56 34 12");
    EXPECT_EQ(m_seen.greetings, std::vector<uint32_t>{0xC0FFEE});
    EXPECT_EQ(m_seen.handshakes, std::vector<uint32_t>{0});
    EXPECT_EQ(EventCount(kGcEventConnected), 1u);
}

TEST_F(GcTest, RefusalReachesTheHandshakeCallbackAndClosesTheConnection) {
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run({{AuthPeerStep::Accept}, {AuthPeerStep::Preamble}, {AuthPeerStep::ClientValue},
              {AuthPeerStep::Refuse, "", 0x1F}});
    Start(Loopback(peer.Port()));
    ASSERT_TRUE(Pump([&] { return m_seen.Proto(kGcProtoClosed) == 1; })) << peer.Error();
    EXPECT_TRUE(peer.Wait()) << peer.Error();
    EXPECT_EQ(m_seen.handshakes, std::vector<uint32_t>{0x1F});
    EXPECT_EQ(EventCount(kGcEventDisconnected), 1u);
    EXPECT_EQ(EventCount(kGcEventClosed), 1u);
}

TEST_F(GcTest, MalformedFramesCloseTheConnection) {
    struct Case {
        const char* what;
        AuthPeerStep step;
    } cases[] = {
        {"unknown code", {AuthPeerStep::Send, AuthPeerMessage(77).U32(1).Bytes()}},
        {"handshake record after keying", {AuthPeerStep::SendRaw, Bytes({1, 22})}},
    };
    for (const Case& c : cases) {
        AuthPeer peer;
        ASSERT_TRUE(peer.Listen());
        peer.Run({{AuthPeerStep::Accept}, {AuthPeerStep::Preamble}, {AuthPeerStep::ClientValue},
                  {AuthPeerStep::Key}, {AuthPeerStep::Expect, "", 6}, c.step});
        m_seen.proto.clear();
        Start(Loopback(peer.Port()));
        ASSERT_TRUE(Pump([&] { return m_seen.Proto(kGcProtoClosed) == 1; })) << c.what << peer.Error();
        EXPECT_TRUE(peer.Wait()) << c.what << peer.Error();
        GcShutdown();
    }
}

TEST_F(GcTest, OneRetryThenConnectFailed) {
    const uint16_t port = LoopbackPeer::RefusedPort();
    Start(Loopback(port));
    ASSERT_TRUE(Pump([&] { return EventCount(kGcEventConnectFailed) == 1; }, 30000));
    EXPECT_EQ(m_seen.Lines("Retrying auth server connection"), 1u);
    EXPECT_EQ(m_seen.Proto(kGcProtoConnectFailed), 1u);
    // While the retry runs the attempt is still pending: requests wait rather than fail.
    EXPECT_EQ(m_seen.statusDuringRetry, -1);
    // The address stays known: requests now fail as unreachable.
    EXPECT_EQ(GcConnStatus(), kGcResultUnreachable);
}

// ---- Request queue ---------------------------------------------------------------------------

namespace {

struct Script {
    int start = 1;
    int status = 0;
    uint32_t id = 1;
    std::vector<std::string> log;
};
Script* s_script = nullptr;

int ScriptStatus(uint32_t* id) {
    *id = s_script->id;
    return s_script->status;
}
const GcProtocol kScripted = {&AuthCallback, &ScriptStatus, nullptr, nullptr, nullptr};

class TestRequest;
TestRequest* MakeFollower();

class TestRequest : public GcRequest {
public:
    TestRequest(uint32_t kind, std::string name) : GcRequest(kind, 3), m_name(std::move(name)) {}
    int Start() override { return s_script->start; }
    void Execute() override { s_script->log.push_back(m_name + ":execute"); }
    void Complete() override {
        s_script->log.push_back(m_name + ":complete " + std::to_string(result));
        GcPost(100, 0, &result, 4);
        if (m_follow) GcQueueRequest(MakeFollower());
    }
    bool m_follow = false;

private:
    std::string m_name;
};

TestRequest* MakeFollower() { return new TestRequest(kGcKindRequest | 4, "f"); }

} // namespace

TEST_F(GcTest, ARequestQueuedWhileCompletingRunsAfterItOnce) {
    Script script;
    s_script = &script;
    Start(Loopback(LoopbackPeer::RefusedPort()));
    GcSrvSetProtocol(3, &kScripted);
    script.status = kGcResultUnreachable;
    auto* a = new TestRequest(kGcKindRequest | 3, "a");
    a->m_follow = true;
    GcQueueRequest(a);
    EXPECT_EQ(script.log, (std::vector<std::string>{"a:complete 58", "f:complete 58"}));
    s_script = nullptr;
}

TEST_F(GcTest, RequestsRunOneAfterAnotherAndEndWithTheirEvent) {
    Script script;
    s_script = &script;
    Start(Loopback(LoopbackPeer::RefusedPort()));
    GcSrvSetProtocol(3, &kScripted);
    GcSetSerialForTest(0xFFFFFFFEu);
    auto* a = new TestRequest(kGcKindRequest | 1, "a");
    auto* b = new TestRequest(kGcKindRequest | 2, "b");
    GcQueueRequest(a);
    GcQueueRequest(b);
    EXPECT_EQ(a->serial, 0xFFFFFFFFu);
    EXPECT_EQ(b->serial, 1u); // never 0
    EXPECT_EQ(GcFindRequest(1), b);
    // a executes and waits for its answer; b does not start.
    EXPECT_EQ(script.log, (std::vector<std::string>{"a:execute"}));
    GcRunRequests();
    EXPECT_EQ(script.log.size(), 1u);
    // The answer moves a to state 1; the next run completes it and starts b.
    a->state = kGcStateAnswered;
    GcRunRequests();
    EXPECT_EQ(script.log, (std::vector<std::string>{"a:execute", "a:complete 0", "b:execute"}));
    // b's connection changes under it: result 7.
    script.id = 2;
    GcRunRequests();
    EXPECT_EQ(script.log.back(), "b:complete 7");
    EXPECT_EQ(GcFindRequest(1), nullptr);
    ASSERT_TRUE(Pump([&] { return EventCount(100) == 2; }));
    s_script = nullptr;
}

TEST_F(GcTest, ChannelFailuresAndCancelMasksCompleteRequests) {
    Script script;
    s_script = &script;
    Start(Loopback(LoopbackPeer::RefusedPort()));
    GcSrvSetProtocol(3, &kScripted);
    // No address known: the request completes at once with the channel's failure.
    script.status = kGcResultNoAddress;
    GcQueueRequest(new TestRequest(kGcKindRequest | 3, "n"));
    EXPECT_EQ(script.log.back(), "n:complete 26");
    // Waiting requests complete as cancelled by mask.
    script.status = -1;
    struct Case {
        uint32_t mask;
        int32_t x, y;
    } cases[] = {
        {0xFFFFFFFFu, 1, 1},
        {0xDFFFFFFFu, 1, 1},
        {0x40000000u, 0, 1}, // only the bit-30 requests
        {2u, 1, 0},          // a bare request number
        {15u, 0, 1},
    };
    for (const Case& c : cases) {
        auto* x = new TestRequest(kGcKindRequest | 2, "x");
        auto* y = new TestRequest(kGcKindRequest | kGcKindGameRoad | 15, "y");
        GcQueueRequest(x);
        GcQueueRequest(y);
        GcMarkCancelled(c.mask);
        EXPECT_EQ(x->result, c.x) << std::hex << c.mask;
        EXPECT_EQ(y->result, c.y) << std::hex << c.mask;
        script.log.clear();
        GcCancelRequests(0xFFFFFFFFu); // cancelled requests still complete, with result 1
        EXPECT_EQ(script.log, (std::vector<std::string>{"x:complete 1", "y:complete 1"}));
    }
    s_script = nullptr;
}

TEST_F(GcTest, ShutdownPostsNoCompletionAndWaitsForTheConnection) {
    Script script;
    script.status = -1;
    s_script = &script;
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run({{AuthPeerStep::Accept}, {AuthPeerStep::Preamble}, {AuthPeerStep::ClientValue},
              {AuthPeerStep::Key}, {AuthPeerStep::Expect, "", 6}});
    Start(Loopback(peer.Port()));
    ASSERT_TRUE(Pump([&] { return m_channel.keyed; })) << peer.Error();
    GcSrvSetProtocol(3, &kScripted);
    GcQueueRequest(new TestRequest(kGcKindRequest | 5, "w"));
    EXPECT_TRUE(peer.Wait()) << peer.Error();
    GcSrvSetProtocol(3, &kAuth);
    GcShutdown();
    EXPECT_EQ(GcConnOutstanding(), 0);
    EXPECT_TRUE(script.log.empty());
    EXPECT_EQ(m_seen.Proto(kGcProtoClosed), 1u);
    s_script = nullptr;
}

TEST_F(GcTest, RequestsQueuedOutsideTheClientsLifeAreDroppedUnrun) {
    Script script;
    s_script = &script;
    // Before the start: destroyed at once, so the first run after the start does not see it.
    GcQueueRequest(new TestRequest(kGcKindRequest | 22, "before"));
    Start(Loopback(LoopbackPeer::RefusedPort()));
    GcSrvSetProtocol(3, &kScripted);
    script.status = kGcResultUnreachable;
    GcQueueRequest(new TestRequest(kGcKindRequest | 3, "during"));
    EXPECT_EQ(script.log, (std::vector<std::string>{"during:complete 58"}));
    // A waiting request goes with the shutdown, unrun; one queued after it is dropped too.
    script.status = -1;
    auto* waiting = new TestRequest(kGcKindRequest | 3, "waiting");
    GcQueueRequest(waiting);
    const uint32_t serial = waiting->serial;
    ASSERT_EQ(GcFindRequest(serial), waiting);
    GcShutdown();
    GcQueueRequest(new TestRequest(kGcKindRequest | 22, "after"));
    EXPECT_EQ(GcFindRequest(serial), nullptr);
    EXPECT_EQ(script.log.size(), 1u);
    EXPECT_EQ(m_seen.Lines("not running"), 2u);
    s_script = nullptr;
}

TEST_F(GcTest, GameConnectionUsesTheManagersPortAndItsPreamble) {
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run({{AuthPeerStep::Accept}, {AuthPeerStep::Preamble}});
    GcSetStartOptions({Loopback(LoopbackPeer::RefusedPort()).c_str(), false});
    Init(peer.Port());
    ExeSockAddr game{};
    ASSERT_EQ(ExeAddrParse(&game, L"127.0.0.1:1", 0), 1); // its own port is replaced
    std::string preamble = Bytes({0, 5, 12, 0});
    preamble.resize(16, 'g');
    GcConnConnectGame(0, &game, preamble.data(), static_cast<uint32_t>(preamble.size()));
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    EXPECT_EQ(peer.Preamble(), preamble);
    // No game channel is registered here: the dispatcher refuses the connection.
    ASSERT_TRUE(Pump([&] { return EventCount(kGcEventClosed) >= 1; }));
}

TEST_F(GcTest, TwoQuickConnectsStartOneLookup) {
    GcSetAuthServer(nullptr); // no override: the account servers are looked up by name
    LookupHold hold; // the first lookup is still running at the second connect
    ASSERT_TRUE(hold.Holding());
    const uint32_t before = ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED);
    Init(kGcDefaultPort);
    EXPECT_FALSE(GcConnConnect(0, nullptr));
    EXPECT_EQ(ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED), before + 1);
    EXPECT_EQ(GcConnStatus(), -1);
    hold.Release();
}

namespace {
int Replaying() { return 1; }
} // namespace

// A replaying context makes no connection or host lookup of its own (its connections' events
// come from the recording); an account attempt counts as in progress until the recording's
// outcome of the account channel comes, as it did in the recorded run. A live context, for
// comparison, starts the lookup or the connection at once.
TEST_F(GcTest, AReplayMakesNoConnectionOrLookupAndWaitsForTheRecordedOutcome) {
    struct Case {
        const char* name;
        bool overridden; // an "authsrv" address, else the account servers are looked up
        bool replay;
    };
    const Case cases[] = {
        {"lookup, live", false, false},
        {"lookup, replay", false, true},
        {"address, live", true, false},
        {"address, replay", true, true},
    };
    const GcEventTable live = GcEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcEventTable table = live;
        if (c.replay) table.isPlayback = &Replaying;
        GcEventsSetTable(&table);
        if (c.overridden)
            GcSetStartOptions({Loopback(LoopbackPeer::RefusedPort()).c_str(), false});
        else
            GcSetAuthServer(nullptr);
        // The live lookup's outcome must not come before the second connect below.
        LookupHold hold;
        ASSERT_TRUE(hold.Holding());
        const uint32_t lookups = ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED);
        Init(kGcDefaultPort);
        GcConnConnect(0, nullptr);
        ExeSockAddr game{};
        ASSERT_EQ(ExeAddrParse(&game, L"127.0.0.1:1", 0), 1);
        GcConnConnectGame(0, &game, nullptr, 0);
        EXPECT_EQ(ExeGetCounter(EXE_COUNTER_LOOKUPS_STARTED), lookups + (!c.overridden && !c.replay ? 1u : 0u));
        hold.Release();
        if (c.replay) {
            // Nothing runs beside a replay: its attempt stays in progress until the recording
            // says otherwise. (A live attempt's worker threads may already have ended it here.)
            EXPECT_EQ(GcConnStatus(), -1) << "the account attempt is in progress";
            EXPECT_EQ(GcConnOutstanding(), 0) << "no connection record and no lookup";
            EXPECT_EQ(m_seen.Lines("a replay makes no connection of its own"), 1u);
            // The recording's connect-failed event of the game channel leaves the account
            // attempt in progress; the account channel's ends it.
            const uint32_t gameChannel = 0, accountChannel = 3;
            GcEvents().post(GcEvents().contextCurrent(), 0, kGcEventConnectFailed, &gameChannel, 4);
            ASSERT_TRUE(Pump([&] { return EventCount(kGcEventConnectFailed) >= 1; }));
            EXPECT_EQ(GcConnStatus(), -1);
            GcEvents().post(GcEvents().contextCurrent(), 0, kGcEventConnectFailed, &accountChannel, 4);
            ASSERT_TRUE(Pump([&] { return EventCount(kGcEventConnectFailed) >= 2; }));
            EXPECT_NE(GcConnStatus(), -1);
        } else {
            // A live run starts the account's lookup or connection and the game's; on a busy
            // machine a refused connection or a failed lookup may be over already.
            EXPECT_LE(GcConnOutstanding(), 2);
            EXPECT_EQ(m_seen.Lines("a replay makes no connection of its own"), 0u);
        }
        GcShutdown();
        EXPECT_EQ(GcConnOutstanding(), 0);
        // What this case's connections posted before the shutdown stopped them is still queued
        // in the context the cases share. The next case must not be handed it: a live case's
        // connect-failed event of the account channel, dispatched in a replay, would be taken
        // for the recording's outcome and end the replay's attempt. The client no longer
        // listens here, so draining hands these events to nobody.
        EvtDrainQueue(m_ctx, 0);
        GcEventsSetTable(&live);
        m_events.clear();
        std::lock_guard<std::mutex> g(m_seen.m);
        m_seen.lines.clear();
    }
}

} // namespace net_gc_test
