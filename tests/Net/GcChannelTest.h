// Surroundings of the connection-manager tests that run the client with an account channel
// of their own in place of the account server's: message 0 {u32} out, message 1 {u32} in, no
// game channel. Holds the test's message connection (made when the client connects, fed what
// arrives, destroyed when the connection closes), a current event context whose posted event
// codes are recorded, and a bounded pump.
#pragma once

#include "tests/Net/GcClientEnv.h"

#include "Net/Gc/GcGame.h"

#include <cstdint>
#include <vector>

namespace nettest {

inline const uint32_t kGcTestOut0[] = {0, kMsgU32};
inline const uint32_t kGcTestIn1[] = {1, kMsgU32};

// The test's account connection as the client holds it, and what the test plugs into it.
struct GcTestChannel {
    MsgHandshakeProc handshake = nullptr; // the message connection's handshake callback
    MsgHandler greeting = nullptr;        // the handler of message 1
    MsgConn* conn = nullptr;
    uint32_t connectionId = 0;
    bool keyed = false;  // set by the test's handshake callback
    bool closed = false; // the client closed the connection
};

inline GcTestChannel*& GcTestChannelCurrent() {
    static GcTestChannel* s_channel = nullptr;
    return s_channel;
}

// The protocol callback's connection work on the current test channel.
inline int GcTestChannelEvent(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    GcTestChannel& ch = *GcTestChannelCurrent();
    switch (event) {
    case kGcProtoConnected: {
        EXPECT_EQ(size, sizeof(GcConnected));
        const auto* c = static_cast<const GcConnected*>(data);
        uint32_t blobLength = 0;
        const void* blob = MsgGetServerKeyParams(&blobLength);
        ch.conn = MsgConnCreate(socket, 3, ch.handshake, blobLength, blob, 20, c->key);
        ch.connectionId = c->connectionId;
        *word = reinterpret_cast<uintptr_t>(ch.conn);
        return ch.conn != nullptr;
    }
    case kGcProtoData: return MsgConnReceive(reinterpret_cast<MsgConn*>(*word), data, size, nullptr);
    case kGcProtoClosed:
        if (*word) MsgConnDestroy(reinterpret_cast<MsgConn*>(*word), false, 0);
        *word = 0;
        ch.conn = nullptr;
        ch.keyed = false;
        ch.closed = true;
        return 1;
    default: return 1;
    }
}

template <class Base = ::testing::Test>
class GcChannelTest : public Base {
protected:
    void SetUp() override {
        GcTestChannelCurrent() = &m_channel;
        Events() = &m_events;
        m_ctx = GcTestContextOpen(&Recorder);
    }
    void TearDown() override {
        GcTestContextClose(m_ctx, &Recorder);
        Events() = nullptr;
        GcTestChannelCurrent() = nullptr;
    }
    // Starts the client with the test's channel in place of the account server's, registered
    // before the connection's first event is dispatched (GcShutdown unregisters it).
    void StartWithTestChannel(uint32_t port, const GcProtocol* auth) {
        ASSERT_EQ(GcInitialize(port), 1);
        GcAuthUnregister();
        GcGameUnregister();
        const MsgOutDef out[] = {{kGcTestOut0, 2}};
        const MsgInDef in[] = {{kGcTestIn1, 2, m_channel.greeting}};
        MsgChannelRegister(3, 0, out, 1, in, 1);
        GcSrvSetProtocol(3, auth);
    }
    static std::wstring Loopback(uint16_t port) { return L"127.0.0.1:" + std::to_wstring(port); }
    // Dispatches the main context's events until the condition holds (at most ms).
    template <class F>
    bool Pump(F cond, uint32_t ms = 10000) {
        const uint32_t start = TimeGetRealMs();
        for (;;) {
            EvtDrainQueue(m_ctx, 0);
            if (cond()) return true;
            if (TimeGetRealMs() - start > ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // How many posted events of that code reached the main context.
    size_t EventCount(uint32_t code) const {
        size_t n = 0;
        for (uint32_t e : m_events) n += e == code;
        return n;
    }

    GcTestChannel m_channel;
    std::vector<uint32_t> m_events;
    EvtContext* m_ctx = nullptr;

private:
    static std::vector<uint32_t>*& Events() {
        static std::vector<uint32_t>* s_events = nullptr;
        return s_events;
    }
    static void Recorder(const EvtMessage*, const void* payload) {
        if (Events()) Events()->push_back(static_cast<const EvtPostHeader*>(payload)->code);
    }
};

} // namespace nettest
