// The game connection against the game peer: the 64-byte preamble, the handshake answering
// the game-connection request, latency samples, the frame-rate query, leaving (message 9
// once, the close 4 s later on the driven context clock) and the server's end reason; the
// map-server request's messages against the account peer.
#include "tests/Net/GcClientEnv.h"

#include "Base/rtl/Log.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcTest.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"
#include "tests/peers/GamePeer.h"
#include "Os/OsCmd.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace nettest;

namespace {

class GcGameTest : public GcClientEnv {
protected:
    // The pointer leads into m_posted, so it holds only until the next recorded event or clear;
    // the tests copy the payload out before pumping again. Null means no such event yet.
    const std::string* Posted(uint32_t code) const { return First(code); }
    // Advances the event context's clock and runs its due timers.
    void Advance(uint32_t ms) {
        EvtDispatch(m_ctx, kEvtTime, 4, &ms, 0, 1);
        EvtDispatch(m_ctx, kEvtFrame, 4, &ms, 0, 1);
    }
};

// The layout adds up to 24 + 16 + 16 + 8 = 64 bytes. Every argument has a value of its own, so two
// swapped fields would show; 0xA, 0xB and 0xC land as little-endian words at offsets 12, 16 and
// 20.
TEST(GcGamePreamble, GoldenBytes) {
    uint8_t login[16], character[16], out[kGcGamePreambleSize];
    std::memset(login, 0x11, 16);
    std::memset(character, 0x22, 16);
    GcGamePreamble(0xA, 0xB, 0xC, login, character, 0xD, 0xE, out);
    const std::string p(reinterpret_cast<char*>(out), sizeof out);
    EXPECT_EQ(Hex(p.substr(0, 24)), "00 05 0C 00 F2 8F 00 00 01 00 00 00 0A 00 00 00 0B 00 00 00 0C 00 00 00");
    EXPECT_EQ(p.substr(24, 16), std::string(16, '\x11'));
    EXPECT_EQ(p.substr(40, 16), std::string(16, '\x22'));
    EXPECT_EQ(Hex(p.substr(56)), "0D 00 00 00 0E 00 00 00");
}

TEST_F(GcGameTest, ConnectLatencyFrameQueryAndLeave) {
    // The client is always started against an account server, so one that merely accepts stands by
    // while the game peer does the work.
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}}); // accepted, and closed when the peer ends
    GamePeer game;
    ASSERT_TRUE(game.Listen());
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    std::string samples;
    for (uint32_t ms : {300u, 0u, 200u, 100u, 5001u}) samples += GamePeerMessage(13).U32(ms).Bytes();
    // Samples and frame-rate query leave in one send, with the query behind the samples in the
    // stream.
    steps.push_back({AuthPeerStep::Send, samples + GamePeerMessage(12).Bytes()});
    steps.push_back({AuthPeerStep::Expect, "", 6});   // frame-rate answer
    steps.push_back({AuthPeerStep::Expect, "", 2});   // message 9, once
    game.Run(steps);
    Start(idle.Port(), game.Port());
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
    // The address text has no port; the game peer's port went in through Start. The arguments 1, 2
    // and 3 come back in the preamble checked below, and 5 in the result's fifth field.
    GcConnectGame(1, 2, &address, 3, 4, 5);
    EXPECT_TRUE(GcGameRequestActive());
    ASSERT_TRUE(Pump([&] { return Posted(kGcEventGameConnect) != nullptr; })) << game.Error();
    GcGameConnectResult r;
    ASSERT_EQ(Posted(kGcEventGameConnect)->size(), sizeof r);
    std::memcpy(&r, Posted(kGcEventGameConnect)->data(), sizeof r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.fifth, 5u);
    ASSERT_NE(GcGetGameConnection(), nullptr);
    ASSERT_TRUE(Pump([&] {
        uint32_t latest = 0;
        GcGetLatency(&latest, nullptr);
        return latest == 100 && game.StepsDone() >= 6;
    })) << game.Error();
    uint32_t latest = 0, average = 0;
    GcGetLatency(&latest, &average);
    EXPECT_EQ(latest, 100u);
    // The 5001 sample is dropped, so the latest stays 100. The average fits (200 + 100) / 2, the
    // samples after the zero; merely skipping the zero would give 600 / 3 = 200.
    EXPECT_EQ(average, 150u);
    // The second call must send nothing: the peer's bytes below are the six-byte frame-rate answer
    // (code 11, value 40) and a single 09 80.
    GcLeaveGame();
    GcLeaveGame();
    ASSERT_TRUE(game.Wait()) << game.Error();
    EXPECT_EQ(Hex(game.Preamble().substr(0, 24)),
              "00 05 0C 00 F2 8F 00 00 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00");
    EXPECT_EQ(Hex(game.Received()), "0B 80 28 00 00 00 09 80");
    EXPECT_EQ(GcGameState(), uint32_t(kGcGameLeft));
    // 3990 + 10 makes the 4000 ms after which the connection closes. The pump with a true
    // condition makes exactly one pass, giving a close that came too early the chance to show
    // before the check.
    Advance(3990);
    EXPECT_TRUE(Pump([&] { return true; }));
    EXPECT_NE(GcGetGameConnection(), nullptr);
    Advance(10);
    ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr; }));
    EXPECT_FALSE(GcGameRequestActive());
}

TEST_F(GcGameTest, TheServersEndReasonIsKeptAndReportedAsLost) {
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}}); // accepted, and closed when the peer ends
    GamePeer game;
    ASSERT_TRUE(game.Listen());
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    steps.push_back({AuthPeerStep::Send, GamePeerMessage(11).U32(33).Bytes()});
    game.Run(steps);
    Start(idle.Port(), game.Port());
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
    GcConnectGame(0, 0, &address, 0, 0, 0);
    // Both conditions are awaited, so the checks below don't depend on whether the event or the
    // cleared connection comes first. The reason 33 from message 11 must then be both the game
    // state and the event's first word.
    ASSERT_TRUE(Pump([&] { return GcGetGameConnection() == nullptr && Posted(kGcEventGameLost); })) << game.Error();
    EXPECT_EQ(GcGameState(), 33u);
    uint32_t state;
    std::memcpy(&state, Posted(kGcEventGameLost)->data(), 4);
    EXPECT_EQ(state, 33u);
    ASSERT_TRUE(game.Wait()) << game.Error();
}

// A server that closes the connection without a reason: reported as lost, and the log says so
// (the only trace of a session the server ended, for a maintainer reading a long play's log).
TEST_F(GcGameTest, AConnectionClosedWithoutAReasonIsLostAndLogged) {
    // The sink is a lambda without captures, so what it writes to must be static. The mutex covers
    // lines logged from another thread, and the clear drops what an earlier run of this test in
    // the same process left.
    static std::mutex mutex;
    static std::vector<std::wstring> lines;
    lines.clear();
    const LogSink sink = [](int, const wchar_t* text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text);
    };
    LogAddSink(sink);
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    GamePeer game;
    ASSERT_TRUE(game.Listen());
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    steps.push_back({AuthPeerStep::Close});
    game.Run(steps);
    Start(idle.Port(), game.Port());
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
    GcConnectGame(0, 0, &address, 0, 0, 0);
    // The outcome is kept in a variable so that the sink is removed before an assertion can return
    // from the test; otherwise it would stay registered for the tests that follow.
    const bool lost = Pump([&] { return GcGetGameConnection() == nullptr && Posted(kGcEventGameLost); });
    LogRemoveSink(sink);
    ASSERT_TRUE(lost) << game.Error();
    size_t logged = 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::wstring& l : lines) logged += l.find(L"Game server connection lost") != std::wstring::npos;
    EXPECT_EQ(logged, 1u);
    ASSERT_TRUE(game.Wait()) << game.Error();
}

TEST_F(GcGameTest, WellFormedMessagesWithAnyValuesAreTakenWithoutEndingTheConnection) {
    // Every game message but the server's end reason, with values out of every range the
    // handlers expect: each is taken or logged and ignored, and the connection goes on, as
    // the text message sent last shows.
    uint32_t rowCount = 0;
    // The messages are built from the client's own table of incoming messages, so a row added
    // there is drawn here too. The first element of a row's format is the message number.
    const MsgInDef* rows = GcGameInRowsForTest(&rowCount);
    ASSERT_GT(rowCount, 0u);
    AuthPeer idle;
    ASSERT_TRUE(idle.Listen());
    idle.Run({{AuthPeerStep::Accept}});
    GamePeer game;
    ASSERT_TRUE(game.Listen());
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    HvFuzz fuzz(0x4743474D);
    std::string burst;
    for (uint32_t i = 0; i < HvFuzz::Iterations(300); ++i) {
        const MsgInDef& row = rows[fuzz.Below(rowCount)];
        // Message 11 is the end reason and would close the connection, so its draws are skipped
        // and the burst can hold fewer messages than there are iterations.
        if (row.format[0] != 11) burst += RowWriter(fuzz, row).Write();
    }
    constexpr uint32_t kMarker = 0x600DF00D;
    // The marker is last in the byte stream, so its arrival shows that the client got through
    // everything before it. Random texts post the same event, which is why the wait looks through
    // all of them for the marker.
    burst += GamePeerMessage(14).U32(kMarker).U32(0).Text(u"").Text(u"").Bytes();
    steps.push_back({AuthPeerStep::Send, burst});
    game.Run(steps);
    Start(idle.Port(), game.Port());
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"127.0.0.1", 1));
    GcConnectGame(0, 0, &address, 0, 0, 0);
    ASSERT_TRUE(Pump([&] {
        for (const std::string& e : All(kGcEventServerText)) {
            uint32_t first;
            std::memcpy(&first, e.data(), 4);
            if (first == kMarker) return true;
        }
        return false;
    })) << "seed " << fuzz.Seed() << ": " << game.Error();
    EXPECT_NE(GcGetGameConnection(), nullptr);
    // The marker accounts for one event, so a second one must come from a random message.
    EXPECT_GT(All(kGcEventServerText).size(), 1u) << "the random texts reached their handler too";
}

// The latency samples outlive a connection and are shared by the tests in this process; ten zeros
// first keep older ones out of the result. The limit is inclusive: 5000 is kept and 5001 is not.
// Zeros don't count in the average, or it would be far below 5000.
TEST(GcGameLatency, OnlySamplesUpToFiveSecondsAreKept) {
    for (int k = 0; k < 10; ++k) GcGameAddLatency(0);
    GcGameAddLatency(5000);
    GcGameAddLatency(5001);
    uint32_t latest = 0, average = 0;
    GcGetLatency(&latest, &average);
    EXPECT_EQ(latest, 5000u);
    EXPECT_EQ(average, 5000u);
}

TEST_F(GcGameTest, MapServerRequestsPickTheirMessageAndTakeEitherAnswer) {
    wchar_t user[32], computer[32];
    // The size of the client's two greeting messages: a two-byte code and two length-prefixed
    // UTF-16 names, then 22 fixed bytes. With names of 2 and 3 characters that is 16 + 22 = 38.
    // The same sum later finds the requests in the received bytes.
    const uint32_t hello = (2 + 2 + 2 * OsGetUserName(32, user) + 2 + 2 * OsGetComputerName(32, computer)) + 22;
    ExeSockAddr address{};
    ASSERT_TRUE(ExeAddrParse(&address, L"10.1.2.3:9000", 1));
    const std::string addr(reinterpret_cast<const char*>(&address), 24);
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run({{AuthPeerStep::Accept},
              {AuthPeerStep::Preamble},
              {AuthPeerStep::ClientValue},
              {AuthPeerStep::Key},
              {AuthPeerStep::Expect, "", hello},
              {AuthPeerStep::Send, AuthPeerMessage(1).U32(1).U32(1).U32(0).U32(0).Bytes()},
              {AuthPeerStep::Expect, "", 12},
              {AuthPeerStep::Expect, "", 38}, // message 37
              {AuthPeerStep::Send, AuthPeerMessage(9).U32(201).U32(7).U32(8).Raw(addr).U32(99).Bytes()},
              {AuthPeerStep::Expect, "", 26}, // message 41
              {AuthPeerStep::Send, AuthPeerMessage(8).U32(202).U32(5).Raw(addr).U32(0).Bytes()}});
    Start(peer.Port(), 1);
    ASSERT_TRUE(Pump([&] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    // The next request takes 201 and the one after it 202, the serials that the scripted answers
    // carry.
    GcSetSerialForTest(200);
    uint8_t key[16], value[16];
    std::memset(key, 'k', 16);
    std::memset(value, 'v', 16);
    GcRequestMapServer(34, 2, 3, 4, L"Tav", key, value, 6);
    ASSERT_TRUE(Pump([&] { return Posted(kGcEventMapServer) != nullptr; })) << peer.Error();
    GcMapServerResult r;
    std::memcpy(&r, Posted(kGcEventMapServer)->data(), sizeof r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.kind, 7u);
    EXPECT_EQ(r.second, 8u);
    EXPECT_EQ(r.extra, 99u);
    EXPECT_EQ(std::memcmp(&r.address, &address, 24), 0);
    EXPECT_EQ(GcGetTerritory(), 4);
    // Without this the next wait would end at once on the first request's event.
    m_posted.clear();
    // The territory -3 is not sent as such: message 41 carries 4, the territory the first request
    // left. The answer then names territory 5, which becomes the current one.
    GcRequestMapServer(11, 0, 0, -3, nullptr, nullptr, nullptr, 6);
    ASSERT_TRUE(Pump([&] { return Posted(kGcEventMapServer) != nullptr; })) << peer.Error();
    std::memcpy(&r, Posted(kGcEventMapServer)->data(), sizeof r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.territory, 5);
    EXPECT_EQ(GcGetTerritory(), 5);
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    const std::string got = peer.Received();
    // The requests start after the greeting messages and the 12 bytes that answer the server's
    // greeting. Message 37 is code, serial and four words, 22 bytes, then the 16 bytes of value
    // ('v' is 0x76), 38 in all.
    const std::string m37 = got.substr(hello + 12, 38);
    EXPECT_EQ(Hex(m37.substr(0, 26)),
              "25 80 C9 00 00 00 22 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 76 76 76 76");
    EXPECT_EQ(Hex(got.substr(hello + 12 + 38)),
              "29 80 CA 00 00 00 0B 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 06 00 00 00");
}

} // namespace
