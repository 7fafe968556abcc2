// The connection client's test surroundings: a current event context whose posted events
// are recorded, a default archive in a temporary folder of its own, the client started
// against loopback peers, a bounded pump, and the account peer's opening exchange.
#pragma once

#include "tests/Net/NetTestUtil.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Os/OsCmd.h"
#include "Os/OsPath.h"
#include "tests/support/HvTempDir.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace nettest {

// The challenge the opening's greeting carries.
constexpr uint32_t kGcTestChallenge = 0xABCD;

// Bytes of the two greeting messages the client sends once keyed (user and computer name,
// then the build and the machine identity).
inline uint32_t GcHelloSize() {
    wchar_t user[32], computer[32];
    const uint32_t u = OsGetUserName(32, user), c = OsGetComputerName(32, computer);
    return (2 + 2 + 2 * u + 2 + 2 * c) + (2 + 4 + 16);
}

// Accept, key, the client's greeting messages, the server's greeting (with `value` as its
// second word), then the keep-alive and chat-filter CRC the client answers with.
inline std::vector<AuthPeerStep> GcOpening(uint32_t value) {
    return {{AuthPeerStep::Accept},
            {AuthPeerStep::Preamble},
            {AuthPeerStep::ClientValue},
            {AuthPeerStep::Key},
            {AuthPeerStep::Expect, "", GcHelloSize()},
            {AuthPeerStep::Send, AuthPeerMessage(1).U32(kGcTestChallenge).U32(value).U32(0).U32(0).Bytes()},
            {AuthPeerStep::Expect, "", 12}};
}

// The system information the first login exchange sends is gathered once per process, on the
// spot. The gathering probes the graphics adapter, the video memory and the processor's speed,
// which under Wine on a busy machine takes seconds; done inside an exchange it would count
// against the peer's bounded reads. Fixtures gather it before any peer starts.
inline void GcGatherSystemInfoBeforePeers() { (void)GcSystemInfo(); }

// A current event context of the test's own, its queue drained, whose posted events reach
// `recorder`; and its end.
inline EvtContext* GcTestContextOpen(EvtHandler recorder) {
    EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
    EvtContext* ctx = EvtContextCreate(0, p);
    EvtHostPropSetCurrent(ctx->prop);
    EvtDrainQueue(ctx, 0);
    EvtHandlerRegister(kEvtPosted, recorder, 2);
    return ctx;
}
inline void GcTestContextClose(EvtContext* ctx, EvtHandler recorder) {
    EvtHandlerUnregister(kEvtPosted, recorder);
    EvtContextDestroy(ctx);
    EvtHostPropSetCurrent(nullptr);
}

class GcClientEnv : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GcGatherSystemInfoBeforePeers(); }
    void SetUp() override {
        m_dir = m_tmp.Root();
        m_dir.pop_back(); // paths below add their own separator
        int err = -1;
        HArchive a = FileOpenArchive((m_dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, HArchive::None);
        FileSetDefaultArchive(a);
        Posted() = &m_posted;
        m_ctx = GcTestContextOpen(&Recorder);
    }
    void TearDown() override {
        GcShutdown();
        GcTestContextClose(m_ctx, &Recorder);
        Posted() = nullptr;
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
    }
    // The client with the account server at `authPort` and game servers on `gamePort`.
    void Start(uint16_t authPort, uint32_t gamePort = kGcDefaultPort) {
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(authPort);
        GcSetStartOptions({server.c_str(), false, nullptr});
        ASSERT_EQ(GcInitialize(gamePort), 1);
    }
    // Dispatches events and flushes messages until the condition holds (bounded).
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const DWORD start = GetTickCount();
        for (;;) {
            EvtDrainQueue(m_ctx, 0);
            GcFlushMessages();
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }
    size_t Count(uint32_t code) const {
        size_t n = 0;
        for (auto& e : m_posted) n += e.first == code;
        return n;
    }
    // The payloads of the events of that code, in order.
    std::vector<std::string> All(uint32_t code) const {
        std::vector<std::string> out;
        for (auto& e : m_posted)
            if (e.first == code) out.push_back(e.second);
        return out;
    }
    // The payload of the first event of that code, or null.
    const std::string* First(uint32_t code) const {
        for (auto& e : m_posted)
            if (e.first == code) return &e.second;
        return nullptr;
    }
    // The payload of the last event of that code.
    std::string Last(uint32_t code) const {
        for (auto it = m_posted.rbegin(); it != m_posted.rend(); ++it)
            if (it->first == code) return it->second;
        return "<none>";
    }
    std::string Codes() const {
        std::string out;
        for (auto& e : m_posted) out += std::to_string(e.first) + " ";
        return out;
    }

    HvTempDir m_tmp; // removed with everything in it when the test ends
    std::wstring m_dir;
    EvtContext* m_ctx = nullptr;
    std::vector<std::pair<uint32_t, std::string>> m_posted;

private:
    static std::vector<std::pair<uint32_t, std::string>>*& Posted() {
        static std::vector<std::pair<uint32_t, std::string>>* s_posted = nullptr;
        return s_posted;
    }
    static void Recorder(const EvtMessage*, const void* payload) {
        const auto* h = static_cast<const EvtPostHeader*>(payload);
        if (Posted())
            Posted()->emplace_back(h->code, std::string(static_cast<const char*>(payload) + sizeof *h, h->size));
    }
};

} // namespace nettest
