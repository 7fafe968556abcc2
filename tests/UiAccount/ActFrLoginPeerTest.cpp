// The login screen against the account peer, through the real connection client. The
// announcements: the peer greets with a territory and sends them as its chat-filter transfer;
// the client stores the file and tells the login screen, whose panel shows the entries for that
// territory. The matrix card: the code typed on the keypad reaches the peer as the account-code
// request, a refusal keeps the challenge open, an acceptance completes the login. Every wait on
// the peer is bounded.
#include "tests/Net/GcOpening.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/peers/AuthPeerTransfer.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "App/ClientEvents.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcTest.h"
#include "Os/OsTime.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMatrixCard.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/Account/ActTest.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

uint64_t s_now = 0;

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

class ActFrLoginPeerTest : public UiHarness {
public:
    static void SetUpTestSuite() { nettest::GcGatherSystemInfoBeforePeers(); }
    void SetUp() override {
        UiHarness::SetUp();
        ClientEventsBind();
        GcAuthResetForTest();
        GcLoginResetForTest();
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
        UiTestSetAccountCalls(nullptr);
        UiTestSetHooks(nullptr);
        ActMotdSetClock(nullptr);
        UiHarness::TearDown();
    }
    // Runs the client's messages and the frame system until the condition holds (bounded).
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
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
        for (uint32_t id = 0; list && FrameGetChild(list, id); ++id) {
            Array<wchar_t> text;
            CtlTextMlGetSource(FrameGetChild(FrameGetChild(list, id), kMotdEntryChildHeader), &text);
            out.emplace_back(text.Count() ? text.Data() : L"");
        }
        return out;
    }
    static std::wstring Literal(const wchar_t* text) { return TextEncodeParams(8, kTextParamStr1, text, 0u); }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActFrLoginPeerTest, TransferredAnnouncementsShowForTheGreetedTerritory) {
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

TEST_F(ActFrLoginPeerTest, MatrixCardCodeReachesThePeerAndItsAnswerDecides) {
    GcSetSerialForTest(500);
    const std::string first = AuthPeerMessage(0x8000 | 50).U32(501).Text(u"72").Bytes();
    const std::string second = AuthPeerMessage(0x8000 | 50).U32(502).Text(u"7251").Bytes();
    std::vector<AuthPeerStep> steps = nettest::GcOpening(2);
    steps.push_back({AuthPeerStep::Expect, "", uint32_t(first.size())});
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(3).U32(501).U32(5).Bytes()});
    steps.push_back({AuthPeerStep::Expect, "", uint32_t(second.size())});
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(3).U32(502).U32(0).Bytes()});
    AuthPeer peer;
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
    GcSetStartOptions({server.c_str(), false, nullptr});
    ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
    ASSERT_TRUE(Pump([] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    // No licence to agree to in this test; every other call goes to the connection client.
    ActAccountCalls calls{};
    calls.loginTerritory = [] { return int32_t(-1); };
    UiTestSetAccountCalls(&calls);
    const FrameId frame = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    Step(0.016f);
    // The login dialog's success with a challenge (the login itself is the login dialog's).
    GcLoginResult reply;
    MemZero(&reply, sizeof reply);
    reply.has34 = 1;
    const uint32_t cells[3] = {0, 40, 80};
    std::memcpy(reply.block34, cells, sizeof cells);
    ActLoginDone done{&reply, 0};
    FrameNotify(FrameGetChild(frame, kActFrLoginFirstDialog + uint32_t(kLoginKindLogin)), 6,
                reinterpret_cast<intptr_t>(&done), 0);
    const FrameId card = FrameGetChild(frame, kActFrLoginFirstDialog + uint32_t(kLoginKindMatrixCard));
    ASSERT_NE(card, 0u);
    const FrameId keypad = FrameGetChild(card, kMatrixCardChildKeypad);
    auto type = [&](const char* digits) {
        for (const char* d = digits; *d; ++d) FrameNotify(FrameGetChild(keypad, uint32_t(*d - '0')), 6, 0, 0);
        FrameNotify(FrameGetChild(card, kMatrixCardChildOk), 6, 0, 0);
    };
    ClearNotices();
    type("72");
    EXPECT_FALSE(FrameIsEnabled(card));
    // Refused: the error dialog, the challenge open again.
    ASSERT_TRUE(Pump([&] { return FrameGetChild(frame, kActFrLoginChildError) != 0; })) << peer.Error();
    EXPECT_TRUE(FrameIsEnabled(card));
    EXPECT_TRUE(NoticesOf(6, frame).empty());
    FrameDestroy(FrameGetChild(frame, kActFrLoginChildError));
    type("7251");
    ASSERT_TRUE(Pump([&] { return !NoticesOf(6, frame).empty(); })) << peer.Error();
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginFirstDialog + uint32_t(kLoginKindMatrixCard)), 0u);
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    const std::string got = peer.Received().substr(nettest::GcHelloSize() + 12);
    EXPECT_EQ(got, first + second);
}

} // namespace
