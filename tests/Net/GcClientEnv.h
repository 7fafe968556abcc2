// The connection client's test surroundings: a current event context whose posted events
// are recorded, a default archive in a temporary folder of its own, the client started
// against loopback peers, a bounded pump, and the account peer's opening exchange.
#pragma once

#include "tests/Net/GcOpening.h"
#include "tests/Net/NetTestUtil.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Time.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Os/OsCmd.h"
#include "Os/OsPath.h"
#include "tests/support/HvTempDir.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nettest {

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
        const uint32_t start = TimeGetRealMs();
        for (;;) {
            EvtDrainQueue(m_ctx, 0);
            GcFlushMessages();
            if (cond()) return true;
            if (TimeGetRealMs() - start > ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
