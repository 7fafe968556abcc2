// Failing the Nth socket call of an account-server connection: the connect (refused) or a
// send (the socket reported closed), for N = 1, 2, ... until a connection runs without a
// failure. Every run ends cleanly: the greeting arrives and the client's messages reach the
// peer, or the client reports the failure (connect-failed, or the connection closed); no
// assertion, no hang, and every connection record, socket and handle is released again.
#include "tests/Net/GcChannelTest.h"

#include "Base/rtl/RtlTest.h"
#include "Exe/ExeApi.h"
#include "tests/support/HvPlatform.h"
#include "Net/Gc/GcTest.h"

#include <cstring>
#include <string>
#include <vector>

using namespace nettest;

namespace {

std::vector<uint32_t>* s_greetings = nullptr;

int OnGreeting(const void* record, void*) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4, 4);
    s_greetings->push_back(v);
    // The answer to the greeting: the client's second message.
    const MsgWord words[] = {0, v + 1};
    MsgConnSendWords(GcTestChannelCurrent()->conn, words, 2);
    MsgConnFlush(GcTestChannelCurrent()->conn);
    return 1;
}

int HandshakeDone(void*, uint32_t status) {
    if (status) return 0;
    GcTestChannel& ch = *GcTestChannelCurrent();
    ch.keyed = true;
    const MsgWord words[] = {0, 7};
    MsgConnSendWords(ch.conn, words, 2);
    MsgConnFlush(ch.conn);
    return 1;
}

int AuthStatus(uint32_t* id) {
    *id = 0;
    const int s = GcConnStatus();
    return s == 0 ? -1 : s;
}

const GcProtocol kAuth = {&GcTestChannelEvent, &AuthStatus, nullptr, nullptr, nullptr};

class GcFault : public GcChannelTest<::testing::TestWithParam<uint32_t>> {
protected:
    void TearDown() override {
        HvFaultDisarm();
        GcChannelTest::TearDown();
        s_greetings = nullptr;
    }
};

} // namespace

// The run: connect, key, the client's first message, the greeting, the client's answer.
TEST_P(GcFault, EveryFailedSocketCallEndsCleanly) {
    const uint32_t ops = GetParam();
    uint32_t n = 1;
    for (; n < 50; ++n) {
        std::vector<uint32_t> greetings;
        s_greetings = &greetings;
        m_channel = GcTestChannel{&HandshakeDone, &OnGreeting};
        m_events.clear();
        AuthPeer peer;
        ASSERT_TRUE(peer.Listen());
        // A peer whose client stopped talking gives up after a short wait.
        peer.Run({{AuthPeerStep::Accept},
                  {AuthPeerStep::Preamble},
                  {AuthPeerStep::ClientValue},
                  {AuthPeerStep::Key},
                  {AuthPeerStep::Expect, "", 6},
                  {AuthPeerStep::Send, AuthPeerMessage(1).U32(41).Bytes()},
                  {AuthPeerStep::Expect, "", 6}},
                 3000);
        const uint32_t handles = HandleLiveCount();
        HvFaultArm(ops, n);
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
        GcSetStartOptions({server.c_str(), false});
        StartWithTestChannel(kGcDefaultPort, &kAuth);
        // Done: the whole exchange, or the client's report of the failure.
        const bool ended = Pump(
            [&] {
                const bool exchanged = greetings.size() == 1 && peer.StepsDone() == 7;
                return exchanged || m_channel.closed || EventCount(kGcEventConnectFailed) != 0;
            },
            20000);
        const bool fired = HvFaultFired() != 0;
        HvFaultDisarm();
        EXPECT_TRUE(ended) << "failing call " << n << ": the client neither finished nor reported the failure";
        if (!fired) {
            EXPECT_EQ(greetings, std::vector<uint32_t>{41});
            EXPECT_TRUE(peer.Wait()) << peer.Error();
            EXPECT_EQ(Hex(peer.Received()), "00 80 07 00 00 00 00 80 2A 00 00 00");
        }
        GcShutdown();
        EXPECT_TRUE(Pump([] { return GcConnOutstanding() == 0; }, 10000)) << "failing call " << n;
        EXPECT_EQ(HandleLiveCount(), handles) << "failing call " << n;
        peer.Wait(); // bounded: the peer ends its script or gives up
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "failing call " << n;
            return;
        }
        if (!fired) break;
    }
    EXPECT_GT(n, 1u) << "no socket call was made";
    EXPECT_LT(n, 50u) << "never ran without a failure";
}

INSTANTIATE_TEST_SUITE_P(Calls, GcFault, ::testing::Values(uint32_t(kHvFaultConnect), uint32_t(kHvFaultSend)),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == kHvFaultConnect ? "Connect" : "Send");
                         });
