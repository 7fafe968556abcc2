// The account creation wizard against the account peer, through the real connection client:
// the creation request carries the typed address lower-cased and only the password's digest;
// after the peer's success the address goes, once, after it; the success box appears. Every
// wait on the peer is bounded.
#include "tests/Net/GcOpening.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "App/ClientEvents.h"
#include "Const/ConstGenerated.h"
#include "Engine/Controls/CtlDropList.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Account/ActCrAddress.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Account/ActCreate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// One constant serves the expected digest, both password boxes and the search of the log, so these
// cannot drift apart.
const wchar_t kPassword[] = L"Hazel-Wren-7";

// Messages from the client carry the top bit in their code: 3 goes out as 0x8003 and 40 as 0x8028.
// Those the peer sends are built without it.
AuthPeerMessage Client(uint16_t code) { return AuthPeerMessage(uint16_t(code | 0x8000)); }
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Address(uint16_t port) {
    ExeSockAddr a{};
    a.family = 2;
    a.port = port;
    a.ip = 0x0100007F;
    return std::string(reinterpret_cast<const char*>(&a), 24);
}

class ActCreatePeerTest : public UiHarness {
public:
    // Runs once, before the first test of the suite starts a peer with its bounded waits.
    static void SetUpTestSuite() { nettest::GcGatherSystemInfoBeforePeers(); }
    // The login and authentication state outlives a single test, so it is reset here after the
    // harness is up and the events are bound.
    void SetUp() override {
        UiHarness::SetUp();
        ClientEventsBind();
        GcAuthResetForTest();
        GcLoginResetForTest();
    }
    void TearDown() override {
        // The connection is shut down first, while the event table and the harness are still
        // there; only then are these taken away.
        GcShutdown();
        GcEventsSetTable(nullptr);
        UiHarness::TearDown();
    }
    // Each round delivers events, flushes messages and steps the UI before the condition is asked.
    // The condition comes before the deadline, so at least one round runs and a success in the
    // last round still counts.
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            EvtDrainQueue(m_context, 0);
            GcFlushMessages();
            Step(0.016f);
            if (cond()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The short sleep leaves time to the peer and keeps the loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void TypeInto(FrameId page, uint32_t box, const std::wstring& text) {
        FrameSetFocus(FrameGetChild(page, box));
        TypeText(text);
    }
    // As a member it exists before SetUp and until after TearDown, so it covers the whole test.
    PrefsOnTempFile m_prefs;
};

TEST_F(ActCreatePeerTest, CreationThenTheAddressReachThePeerInTurn) {
    LoadStrings("language 0\n" + std::to_string(kConstCountryRows[0].name) + " Arvenland\n");
    uint8_t digest[20];
    LoginHashCredentials(L"kestrel@mail.example", kPassword, digest);
    // The request number is 501 because the serial is set to 500 before the wizard starts. The
    // request holds the address and the 20-byte digest, with no password text.
    const std::string create = Client(3).U32(501).Text(u"kestrel@mail.example")
                                   .Raw(std::string(reinterpret_cast<char*>(digest), 20)).Text(u"").Bytes();
    const std::string masks17 = AuthPeerMessage(17).U32(501).U32(3).U32(0).Raw(U32(7) + U32(0)).Raw(U32(9) + U32(1))
                                    .Raw(std::string(16, 0)).Raw(std::string(16, 0)).U32(0).U16(0).U8(0).U32(0).Bytes();
    // The three messages of the answer all carry 501 and go out in one step, so the client has to
    // take them apart from a single run of bytes.
    const std::string created = masks17 + AuthPeerMessage(4).U32(501).Text(u"Named").Bytes() +
                                AuthPeerMessage(8).U32(501).U32(3).Raw(Address(0x4321)).U32(0).Bytes();
    // The number 502 shows that the address is the next numbered request. The empty third text is
    // the unused first address line, which is sent and not skipped.
    const std::string address = Client(40).U32(502).Text(u"Ida").Text(u"Brenner").Text(u"").Text(u"Flat 2")
                                    .Text(u"1234").Text(u"Oxmoor").Text(u"Arvenland").Bytes();
    std::vector<AuthPeerStep> steps = nettest::GcOpening(1);
    // The Expect steps only count bytes. The contents are compared at the end, once everything has
    // been received.
    steps.push_back({AuthPeerStep::Expect, "", uint32_t(create.size())});
    steps.push_back({AuthPeerStep::Send, created});
    // The login data of the creation makes the client report its system information once
    // (message 15: the 92-byte record with its count, then the 16-byte machine id).
    const uint32_t kSystemInfoSize = 2 + 2 + 92 + 16;
    steps.push_back({AuthPeerStep::Expect, "", kSystemInfoSize});
    steps.push_back({AuthPeerStep::Expect, "", uint32_t(address.size())});
    steps.push_back({AuthPeerStep::Send, AuthPeerMessage(3).U32(502).U32(0).Bytes()});
    AuthPeer peer;
    // Listening comes before the server text is built, because the port is known only then.
    ASSERT_TRUE(peer.Listen());
    peer.Run(steps);
    const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
    GcSetStartOptions({server.c_str(), false, nullptr});
    ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
    ASSERT_TRUE(Pump([] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
    // Set after the connection has come up, so that the creation is the next request to take a
    // number.
    GcSetSerialForTest(500);

    int32_t territory = 0;
    const FrameId w = FrameCreate(Parent(), 0, 1, &ActCreateProc, reinterpret_cast<intptr_t>(&territory), nullptr);
    FrameSetRect(w, FramePoint{0, 0}, FrameSize{1024, 768});
    Step(0.016f);
    PumpTexts();
    FrameSend(FrameGetChild(FrameGetChild(w, kActCreateChildIntro), kActCreateIntroChildChoose), 70, 0, 0);
    FrameSend(FrameGetChild(w, kActCreateChildNext), 70, 0, 0);
    const FrameId page = FrameGetChild(w, kActCreateChildAddress);
    PumpTexts();
    TypeInto(page, kActCrAddrChildFirst, L"Ida");
    TypeInto(page, kActCrAddrChildLast, L"Brenner");
    TypeInto(page, kActCrAddrChildAddress2, L"Flat 2");
    TypeInto(page, kActCrAddrChildPostal, L"1234");
    TypeInto(page, kActCrAddrChildCity, L"Oxmoor");
    const FrameId list = FrameGetChild(page, kActCrAddrChildCountry);
    // The list is not in the table's order, so the item for row 0, the one named Arvenland, is
    // searched by its data. A value of -1 means it was not found.
    int32_t item = -1;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
        if (CtlDropListGetItemData(list, int32_t(i)) == 0) item = int32_t(i);
    ASSERT_GE(item, 0);
    FrameSend(list, 81, item, 0);
    // Message 81 selects the item without telling the page; the notice makes it judge its
    // completeness again.
    FrameNotify(list, 6, item, 0);
    FrameSend(FrameGetChild(w, kActCreateChildNext), 70, 0, 0);
    const FrameId email = FrameGetChild(w, kActCreateChildEmail);
    TypeInto(email, kActCrEmailChildEmail, L"Kestrel@Mail.example");
    TypeInto(email, kActCrEmailChildEmailVerify, L"Kestrel@Mail.example");
    TypeInto(email, kActCrEmailChildPassword, kPassword);
    TypeInto(email, kActCrEmailChildPasswordVerify, kPassword);
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(w, kActCreateChildCreate)));
    FrameSend(FrameGetChild(w, kActCreateChildCreate), 70, 0, 0);

    // Waits for both ends: the success box in the wizard and the peer's last step. The box alone
    // could appear while the address is still on its way.
    ASSERT_TRUE(Pump([&] { return FrameGetChild(w, kActCreateChildDone) != 0 && peer.StepsDone() == steps.size(); }))
        << peer.Error() << " steps " << peer.StepsDone() << " of " << steps.size();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    // Drops the opening, so that the offsets below start at the creation request.
    const std::string got = peer.Received().substr(nettest::GcHelloSize() + 12);
    // The total is fixed first, which leaves no room for a second address message and keeps the
    // cuts below within the text.
    ASSERT_EQ(got.size(), create.size() + kSystemInfoSize + address.size());
    EXPECT_EQ(got.substr(0, create.size()), create);
    // The contents depend on the machine, so only the code is compared: 15 with the client bit is
    // 0x800F, low byte first. The length 2 is passed explicitly.
    EXPECT_EQ(got.substr(create.size(), 2), std::string("\x0F\x80", 2));
    EXPECT_EQ(got.substr(create.size() + kSystemInfoSize), address);
    EXPECT_EQ(FrameGetChild(w, kActCreateChildWait), 0u);
    for (const std::wstring& line : LogLines()) EXPECT_EQ(line.find(kPassword), std::wstring::npos) << line;
}

} // namespace
