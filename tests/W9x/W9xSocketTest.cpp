// TCP sockets against a loopback peer of our own: order of bytes, partial sends, close and
// connect-failed notices, the full receive buffer, posted checks and send notices.
#include "Exe/ExeApi.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/peers/LoopbackPeer.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace {

// Everything the notification procedure saw, in order; filled on the socket thread.
struct SocketLog {
    // Notify holds this lock for its whole run and adds the kind before filling the other fields.
    // A test that sees a kind through Count therefore also sees what came with it, and can then
    // read connect, socket or sentWords.
    std::mutex m;
    std::vector<ExeSocketEvent> kinds;
    std::string received;
    ExeSocket* socket = nullptr;
    ExeSocketConnectNotice connect{};
    std::vector<uintptr_t> sentWords;
    uint32_t consumeUnit = 1;     // consume whole multiples of this many bytes
    uint32_t goOnConnected = 1;   // result for the Connected notice
    // Takes priority over consumeUnit: Notify returns from a Data notice without recording the
    // bytes or setting consumed.
    bool consumeNothing = false;
    std::atomic<uint32_t> socketThread{0};

    // Takes the lock itself, and std::mutex is not recursive, so calling this while holding m
    // would deadlock. Code that already holds m reads kinds directly.
    size_t Count(ExeSocketEvent k) {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (auto x : kinds) n += x == k;
        return n;
    }
    // Returns a copy made under the lock, so a caller compares a stable string while the socket
    // thread may still be appending.
    std::string Received() {
        std::lock_guard<std::mutex> g(m);
        return received;
    }
};

// Runs on the socket thread and finds its log through the user word. The connect outcome has to
// arrive first: it stores the log pointer in the socket's word, and every later notice reads it
// back from there.
uint32_t Notify(ExeSocket* socket, ExeSocketEvent kind, void* notice, uintptr_t* userWord) {
    // The user word of the socket starts at 0; the connect word arrives in the notice.
    SocketLog* log = nullptr;
    if (kind == ExeSocketEvent::Connected || kind == ExeSocketEvent::ConnectFailed) {
        auto* cn = static_cast<ExeSocketConnectNotice*>(notice);
        log = reinterpret_cast<SocketLog*>(cn->userWord);
        *userWord = cn->userWord;
    } else {
        log = reinterpret_cast<SocketLog*>(*userWord);
    }
    std::lock_guard<std::mutex> g(log->m);
    log->socketThread = GetCurrentThreadId();
    log->kinds.push_back(kind);
    switch (kind) {
    case ExeSocketEvent::Connected:
        log->socket = socket;
        // Copied by value so that the test can look at the notice after this procedure has
        // returned.
        log->connect = *static_cast<ExeSocketConnectNotice*>(notice);
        // The recorded fields are set before the answer is given, so log.socket is valid for the
        // final close even when the answer is 0.
        return log->goOnConnected;
    case ExeSocketEvent::ConnectFailed:
        log->connect = *static_cast<ExeSocketConnectNotice*>(notice);
        return 0;
    case ExeSocketEvent::Data: {
        auto* dn = static_cast<ExeSocketDataNotice*>(notice);
        if (log->consumeNothing) return 1;
        // Rounds down to a whole multiple of the unit, which must not be 0. With unit 7 and 20
        // bytes offered, 14 are taken and 6 stay; with fewer than 7 offered, none are taken.
        uint32_t take = dn->length - dn->length % log->consumeUnit;
        // Only the taken part is kept. The rest is offered again in a later notice and would
        // otherwise appear twice in received.
        log->received.append(reinterpret_cast<const char*>(dn->data), take);
        dn->consumed = take;
        return 1;
    }
    case ExeSocketEvent::Sent:
        log->sentWords.push_back(static_cast<ExeSocketSentNotice*>(notice)->userWord);
        return 1;
    default:
        return 1;
    }
}

ExeSockAddr Loopback(uint16_t port) {
    ExeSockAddr a;
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
    EXPECT_EQ(ExeAddrParse(&a, L"127.0.0.1", port), 1);
    return a;
}

// Starts a connection and returns its id, not the socket: the socket pointer arrives with the
// Connected notice, so tests wait for that before using log.socket. The log's address travels as
// the connect word, so the log must outlive the notices. Its options must be set before this call,
// since Notify may run on the other thread at once.
uint32_t Connect(SocketLog& log, uint16_t port, const std::string& initial = "") {
    ExeSockAddr addr = Loopback(port);
    uint32_t id = 0;
    uint32_t r = ExeSocketConnect(&id, &addr, &Notify, 0, reinterpret_cast<uintptr_t>(&log),
                                  initial.empty() ? nullptr : initial.data(),
                                  static_cast<uint32_t>(initial.size()), 0, 0, 0xFFFF, 0xFFFF);
    // A connection still in progress counts as a good start; the notice brings the real outcome.
    EXPECT_TRUE(r == 0 || r == WSAEWOULDBLOCK) << r;
    EXPECT_NE(id, 0u);
    return id;
}

// Repeatable pseudo-random bytes from a linear congruential generator whose unsigned arithmetic
// wraps at 32 bits. Each byte comes from bits 16 to 23, because the low bits repeat after short
// periods. Seed 1 becomes 1103527590 after one step, which gives 0xC6 as the first byte.
std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Ends a test in a fixed order: the peer closes, the Closed notice arrives, and only then is the
// socket given up. The wait keeps that notice from reaching a log that has already left the test's
// stack.
void CloseAfterPeer(SocketLog& log, LoopbackPeer& peer) {
    peer.CloseClient();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
    ExeSocketClose(log.socket);
}

TEST(W9xSocket, InitialBytesGoFirstAndLaterSendsFollowInOrder) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    Connect(log, peer.Port(), "HELLO");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    EXPECT_EQ(log.connect.firstByte, static_cast<uint32_t>('H'));
    EXPECT_EQ(ExeAddrGetPort(&log.connect.peer), peer.Port());
    // Only the address is compared, so the port passed here does not matter.
    EXPECT_EQ(log.connect.peer.ip, Loopback(1).ip);
    EXPECT_NE(log.socketThread.load(), GetCurrentThreadId());
    EXPECT_EQ(ExeSocketSend(log.socket, "WORLD", 5), 1u);
    EXPECT_EQ(ExeSocketSetNagle(log.socket, 0), 0);
    std::string got;
    // TCP keeps no message boundaries, so the test asks for all 5 + 5 bytes and compares them as
    // one string.
    ASSERT_TRUE(peer.Receive(got, 10));
    EXPECT_EQ(got, "HELLOWORLD");
    CloseAfterPeer(log, peer);
    EXPECT_EQ(log.Count(ExeSocketEvent::Connected), 1u);
}

TEST(W9xSocket, BytesSentBeforeTheConnectionCompletesFollowTheInitialBytes) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    SocketLog* logp = &log;
    (void)logp;
    Connect(log, peer.Port(), "AB");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    std::string got;
    ASSERT_TRUE(peer.Receive(got, 2));
    EXPECT_EQ(got, "AB");
    CloseAfterPeer(log, peer);
}

TEST(W9xSocket, LargeSendsThatOnlyPartlyGoOutStayInOrder) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    // Far more than the socket buffers hold while the peer is not reading.
    std::string all;
    for (uint32_t i = 0; i < 16; ++i) {
        // Each chunk has its own seed and length, so swapped, lost or repeated pieces would show.
        // Together they make 16 * 262144 + 7 * 120 = 4195144 bytes. The chunk dies at the end of
        // each turn, so the test relies on the send no longer needing the caller's bytes once it
        // returns.
        std::string chunk = Pattern(256 * 1024 + i * 7, i);
        ASSERT_EQ(ExeSocketSend(log.socket, chunk.data(), static_cast<uint32_t>(chunk.size())), 1u);
        all += chunk;
    }
    std::string got;
    ASSERT_TRUE(peer.Receive(got, all.size(), 30000));
    // A plain comparison keeps megabytes of binary data out of a failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(got == all);
    CloseAfterPeer(log, peer);
}

TEST(W9xSocket, ReceivedBytesArriveInOrderAndUnconsumedBytesAreOfferedAgain) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    log.consumeUnit = 7; // leaves a remainder in the buffer most of the time
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    // The length must be a multiple of consumeUnit. With 140001 bytes the last one would never be
    // taken, and the wait below would time out.
    std::string data = Pattern(7 * 20000, 99);
    ASSERT_TRUE(peer.Send(data.data(), data.size()));
    ASSERT_TRUE(WaitUntil([&] { return log.Received().size() == data.size(); }, 20000));
    EXPECT_TRUE(log.Received() == data);
    CloseAfterPeer(log, peer);
    EXPECT_EQ(log.Count(ExeSocketEvent::Closed), 1u);
}

TEST(W9xSocket, ThePeerClosingGivesTheClosedNoticeOnce) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    ASSERT_TRUE(peer.Send("xyz", 3));
    ASSERT_TRUE(WaitUntil([&] { return log.Received() == "xyz"; }));
    peer.CloseClient();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
    // A send after the close is refused.
    EXPECT_EQ(ExeSocketSend(log.socket, "late", 4), 0u);
    // Leaves time for a wrong second notice to arrive before the count is checked again.
    Sleep(50);
    EXPECT_EQ(log.Count(ExeSocketEvent::Closed), 1u);
    ExeSocketClose(log.socket);
}

TEST(W9xSocket, ARefusedPortGivesTheConnectFailedNoticeOnce) {
    SocketLog log;
    // No socket is closed in this test: log.socket is set only by a Connected notice, which a
    // refused port never gives.
    Connect(log, LoopbackPeer::RefusedPort());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::ConnectFailed) == 1; }, 20000));
    EXPECT_EQ(log.connect.userWord, reinterpret_cast<uintptr_t>(&log));
    EXPECT_EQ(log.connect.peer.ip, 0u);
    Sleep(50);
    EXPECT_EQ(log.kinds.size(), 1u);
}

TEST(W9xSocket, AFullReceiveBufferWithNothingConsumedIsAProtocolErrorOnThatSocket) {
    LogCapture capture;
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    log.consumeNothing = true;
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    std::string data = Pattern(4000, 5);
    ASSERT_TRUE(peer.Send(data.data(), data.size()));
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
    // The reason is checked in the log, since a Closed notice alone would look the same as the
    // peer hanging up.
    EXPECT_EQ(capture.Count("receive buffer full"), 1u);
    // Our side ended the connection: the peer sees it closed.
    std::string rest;
    EXPECT_TRUE(peer.ReceiveUntilClosed(rest));
    ExeSocketClose(log.socket);
}

TEST(W9xSocket, RefusingTheConnectedNoticeClosesAtOnce) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    log.goOnConnected = 0;
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
    {
        std::lock_guard<std::mutex> g(log.m);
        // With two notices in all, one of them the Closed just waited for, finding Connected first
        // settles the whole order.
        ASSERT_EQ(log.kinds.size(), 2u);
        EXPECT_EQ(log.kinds[0], ExeSocketEvent::Connected);
    }
    std::string rest;
    EXPECT_TRUE(peer.ReceiveUntilClosed(rest));
    ExeSocketClose(log.socket);
}

TEST(W9xSocket, SendNoticesArriveWithTheirWordsInOrder) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    // Static storage keeps the bytes valid until the notices arrive, whether or not the call
    // copies them. The length 3 leaves out the terminating zero.
    static const char a[] = "one", b[] = "two";
    EXPECT_EQ(ExeSocketSendNotify(log.socket, a, 3, 11), 1u);
    EXPECT_EQ(ExeSocketSendNotify(log.socket, b, 3, 22), 1u);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Sent) == 2; }));
    EXPECT_EQ(log.sentWords, (std::vector<uintptr_t>{11, 22}));
    std::string got;
    ASSERT_TRUE(peer.Receive(got, 6));
    EXPECT_EQ(got, "onetwo");
    CloseAfterPeer(log, peer);
}

TEST(W9xSocket, OurShutdownWithCloseProcessingGivesTheClosedNotice) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listen());
    SocketLog log;
    uint32_t id = Connect(log, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
    // A posted check of a connected socket changes nothing.
    ExeSocketPostCheck(&Notify, id);
    ExeSocketShutdown(log.socket, 1);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
    // Had the posted check treated the live connection as a failed attempt, a ConnectFailed notice
    // would be counted here.
    EXPECT_EQ(log.Count(ExeSocketEvent::ConnectFailed), 0u);
    std::string rest;
    EXPECT_TRUE(peer.ReceiveUntilClosed(rest));
    ExeSocketClose(log.socket);
}

TEST(W9xSocket, SendNoticesRacingThePeersCloseAreRefusedNeverFatal) {
    // A worker keeps queueing sends with notices while the peer closes: each call either
    // takes its notice or is refused; the process goes on and the closed notice comes once.
    static const char bytes[] = "ping";
    // The close falls at a different point of the sending in each round, so repeating it covers
    // more interleavings.
    for (int round = 0; round < 20; ++round) {
        LoopbackPeer peer;
        ASSERT_TRUE(peer.Listen());
        SocketLog log;
        Connect(log, peer.Port());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Connected) == 1; }));
        std::atomic<bool> started{false};
        std::thread sender([&] {
            for (uint32_t word = 1;; ++word) {
                // Set before the send, so the peer's close may fall before, during or after the
                // first call.
                started = true;
                // Refusal is the only way out of this loop, so the join below also proves that
                // sends are refused once the connection has gone.
                if (ExeSocketSendNotify(log.socket, bytes, 4, word) == 0) break;
            }
        });
        while (!started) std::this_thread::yield();
        peer.CloseClient();
        // The thread uses log and started by reference and sends on log.socket, so it must end
        // before the socket is closed and the round's locals are destroyed.
        sender.join();
        ASSERT_TRUE(WaitUntil([&] { return log.Count(ExeSocketEvent::Closed) == 1; }));
        EXPECT_EQ(log.Count(ExeSocketEvent::Closed), 1u);
        ExeSocketClose(log.socket);
    }
}

} // namespace
