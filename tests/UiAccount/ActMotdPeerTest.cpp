// The announcements end to end: the account peer greets the connection client with a
// territory and sends the announcements as its chat-filter transfer; the client stores the
// file and tells the login screen, whose panel shows the entries for that territory. Every wait
// on the peer is bounded.
#include "tests/Net/GcOpening.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/peers/AuthPeerTransfer.h"
#include "tests/support/UiHarness.h"

#include "Client/Main/ClientEvents.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcTest.h"
#include "Os/OsTime.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

// Runs the connection client against a scripted account peer and waits for the peer's
// announcements to appear in the login screen's panel. The peer must be listening before the
// client starts, since its port goes into the client's start options. Pump then turns messages and
// frames until Headers finds the expected entry, and TearDown stops the client before it clears
// the event table. The fixed time held here keeps the panel's seasonal and weekly entries the same
// in each run.
uint64_t s_now = 0;

// The first section has no flags and is meant for all players, the second passes for the greeted
// territory, and the Korean one must be left out.
const char kAnnouncements[] =
    "[Everyone]\r\n"
    "header=Welcome back\r\n"
    "text=The servers are up.\r\n"
    "[Europe]\r\n"
    "exact=LocEurope\r\n"
    "header=European event\r\n"
    "[Korea]\r\n"
    "exact=LocKorea\r\n"
    "header=Korean event\r\n";

class ActMotdPeerTest : public UiHarness {
public:
    static void SetUpTestSuite() { nettest::GcGatherSystemInfoBeforePeers(); }
    void SetUp() override {
        UiHarness::SetUp();
        ClientEventsBind();
        GcAuthResetForTest();
        GcLoginResetForTest();
        // 1 June 2027 falls in no season, so only the two weekly entries join those from the file.
        const OsDate date{2027, 6, 1, 0, 12, 0, 0};
        s_now = OsTimeFromDate(&date);
        ActMotdSetClock([] { return s_now; });
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
    }
    void TearDown() override {
        GcShutdown();
        GcEventsSetTable(nullptr);
        UiTestSetHooks(nullptr);
        ActMotdSetClock(nullptr);
        UiHarness::TearDown();
    }
    // Runs the client's messages and the frame system until the condition holds (bounded).
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Messages come first, then frames, so the condition sees what this pass brought. It
            // is tested before the deadline, which gives at least one full pass.
            EvtDrainQueue(m_context, 0);
            GcFlushMessages();
            Step(0.016f);
            if (cond()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::vector<std::wstring> Headers(FrameId panel) {
        std::vector<std::wstring> out;
        const FrameId view = FrameGetChild(panel, kMotdChildList);
        const FrameId list = view ? CtlViewGetContent(view) : 0;
        // Entry ids run from 0 without gaps, so the first missing child ends the list. Without a
        // view there are no entries.
        for (uint32_t id = 0; list && FrameGetChild(list, id); ++id) {
            Array<wchar_t> text;
            CtlTextMlGetSource(FrameGetChild(FrameGetChild(list, id), kMotdEntryChildHeader), &text);
            out.emplace_back(text.Count() ? text.Data() : L"");
        }
        return out;
    }
    // Text 8 wraps a plain string as its parameter, the form in which the panel keeps file texts,
    // so coded sources can be compared directly.
    static std::wstring Literal(const wchar_t* text) { return TextEncodeParams(8, kTextParamStr1, text, 0u); }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActMotdPeerTest, TransferredAnnouncementsShowForTheGreetedTerritory) {
    std::vector<AuthPeerStep> steps = nettest::GcOpening(2); // Europe
    steps.push_back({AuthPeerStep::Send, AuthPeerTransfer(kAnnouncements, 40)});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    const FrameId frame = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    FrameSetRect(frame, FramePoint{0, 0}, FrameSize{1024, 768});
    Step(0.016f);
    const FrameId panel = FrameGetChild(frame, kActFrLoginChildMotd);
    ASSERT_NE(panel, 0u);
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
    GcSetStartOptions({server.c_str(), false, nullptr});
    ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
    const std::wstring europe = Literal(L"European event");
    // The European entry needs both the greeted territory and the stored file, so its arrival
    // shows that both have worked.
    auto shown = [&] {
        const auto h = Headers(panel);
        return std::find(h.begin(), h.end(), europe) != h.end();
    };
    ASSERT_TRUE(Pump(shown)) << peer.Error();
    const auto headers = Headers(panel);
    ASSERT_EQ(headers.size(), 4u); // the two file entries for Europe and the two weekly ones
    EXPECT_EQ(headers[0], Literal(L"Welcome back"));
    EXPECT_EQ(headers[1], europe);
    Advance(0.5f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(panel), 1.0f);
    EXPECT_TRUE(peer.Wait()) << peer.Error();
}

} // namespace
