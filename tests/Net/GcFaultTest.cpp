// Failing the Nth socket call of an account-server connection: the connect (refused) or a
// send (the socket reported closed), for N = 1, 2, ... until a connection runs without a
// failure. Every run ends cleanly: the greeting arrives and the client's messages reach the
// peer, or the client reports the failure (connect-failed, or the connection closed); no
// assertion, no hang, and every connection record, socket and handle is released again.
#include "tests/Net/NetTestUtil.h"

#include "Base/rtl/RtlTest.h"
#include "Base/rtl/Time.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcGame.h"
#include "tests/support/HvPlatform.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace nettest;

namespace {

struct Seen {
    std::vector<uint32_t> events; // posted event codes reaching the main context
    std::vector<uint32_t> greetings;
    MsgConn* conn = nullptr;
    bool keyed = false;
    bool closed = false;

    size_t Events(uint32_t code) const {
        size_t n = 0;
        for (uint32_t e : events) n += e == code;
        return n;
    }
};
Seen* s_seen = nullptr;

void Recorder(const EvtMessage*, const void* payload) {
    s_seen->events.push_back(static_cast<const EvtPostHeader*>(payload)->code);
}

// The account channel of these tests: message 0 {u32} out, message 1 {u32} in.
const uint32_t kOut0[] = {0, kMsgU32};
const uint32_t kIn1[] = {1, kMsgU32};
int OnGreeting(const void* record, void*) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4, 4);
    s_seen->greetings.push_back(v);
    // The answer to the greeting: the client's second message.
    const MsgWord words[] = {0, v + 1};
    MsgConnSendWords(s_seen->conn, words, 2);
    MsgConnFlush(s_seen->conn);
    return 1;
}
const MsgOutDef kOutRows[] = {{kOut0, 2}};
const MsgInDef kInRows[] = {{kIn1, 2, &OnGreeting}};

int HandshakeDone(void*, uint32_t status) {
    if (status) return 0;
    s_seen->keyed = true;
    const MsgWord words[] = {0, 7};
    MsgConnSendWords(s_seen->conn, words, 2);
    MsgConnFlush(s_seen->conn);
    return 1;
}

int AuthCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    switch (event) {
    case kGcProtoConnected: {
        const auto* c = static_cast<const GcConnected*>(data);
        uint32_t blobLength = 0;
        const void* blob = MsgGetServerKeyParams(&blobLength);
        s_seen->conn = MsgConnCreate(socket, 3, &HandshakeDone, blobLength, blob, 20, c->key);
        *word = reinterpret_cast<uintptr_t>(s_seen->conn);
        return s_seen->conn != nullptr;
    }
    case kGcProtoData:
        return MsgConnReceive(reinterpret_cast<MsgConn*>(*word), data, size, nullptr);
    case kGcProtoClosed:
        if (*word) MsgConnDestroy(reinterpret_cast<MsgConn*>(*word), false, 0);
        *word = 0;
        s_seen->conn = nullptr;
        s_seen->keyed = false;
        s_seen->closed = true;
        return 1;
    default: return 1;
    }
}

int AuthStatus(uint32_t* id) {
    *id = 0;
    const int s = GcConnStatus();
    return s == 0 ? -1 : s;
}

const GcProtocol kAuth = {&AuthCallback, &AuthStatus, nullptr, nullptr, nullptr};

class GcFault : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_ctx = EvtContextCreate(0, p);
        EvtHostPropSetCurrent(m_ctx->prop);
        EvtDrainQueue(m_ctx, 0);
        EvtHandlerRegister(kEvtPosted, &Recorder, 2);
    }
    void TearDown() override {
        HvFaultDisarm();
        EvtHandlerUnregister(kEvtPosted, &Recorder);
        EvtContextDestroy(m_ctx);
        EvtHostPropSetCurrent(nullptr);
        s_seen = nullptr;
    }
    // Dispatches the main context's events until the condition holds (at most ms).
    template <class F>
    bool Pump(F cond, uint32_t ms) {
        const DWORD start = GetTickCount();
        for (;;) {
            EvtDrainQueue(m_ctx, 0);
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }

    EvtContext* m_ctx = nullptr;
};

} // namespace

// The run: connect, key, the client's first message, the greeting, the client's answer.
TEST_P(GcFault, EveryFailedSocketCallEndsCleanly) {
    const uint32_t ops = GetParam();
    uint32_t n = 1;
    for (; n < 50; ++n) {
        Seen seen;
        s_seen = &seen;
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
        ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
        // This test's protocol-3 channel in place of the account server's, before the
        // connection's first event is dispatched (GcShutdown unregisters it).
        GcAuthUnregister();
        GcGameUnregister();
        MsgChannelRegister(3, 0, kOutRows, 1, kInRows, 1);
        GcSrvSetProtocol(3, &kAuth);
        // Done: the whole exchange, or the client's report of the failure.
        const bool ended = Pump(
            [&] {
                const bool exchanged = seen.greetings.size() == 1 && peer.StepsDone() == 7;
                return exchanged || seen.closed || seen.Events(kGcEventConnectFailed) != 0;
            },
            20000);
        const bool fired = HvFaultFired() != 0;
        HvFaultDisarm();
        EXPECT_TRUE(ended) << "failing call " << n << ": the client neither finished nor reported the failure";
        if (!fired) {
            EXPECT_EQ(seen.greetings, std::vector<uint32_t>{41});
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
