// The character selection screen against the account peer, through the real connection client:
// after a login that lists two characters, playing the other character sends the select request
// and enters with the peer's answer, deleting one sends the delete request and frees its row,
// and a paid rename sends the old and the new name and reaches the scene. The bytes the peer
// reads are packed here field by field as the server reads them. Every wait is bounded.
#include "tests/Net/GcOpening.h"
#include "tests/UiChar/UiChSupport.h"

#include "App/ClientEvents.h"
#include "Evt/EvtInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/UiNameCreator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace uich;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uichar_ui_ch_select_peer_test {

namespace {

// A portal library of the test: every call answers with the next notice at once.
const uint8_t kUserId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kToken[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
const wchar_t* const kGameAccounts[] = {L"game-one"};
GcPortalNotify s_notify = nullptr;

void PortalNotice(uint32_t code, const void* at8, uint32_t size, uint32_t at12) {
    uint8_t record[32] = {};
    if (size) std::memcpy(record + 8, at8, size);
    if (at12) std::memcpy(record + 12, &at12, 4);
    s_notify(code, 0, record);
}
void __stdcall PRegister(GcPortalNotify cb, uintptr_t) { s_notify = cb; }
uint32_t __stdcall PLogin(const wchar_t*, const wchar_t*, const wchar_t*) {
    PortalNotice(0, nullptr, 0, 0);
    return 0;
}
const uint8_t* __stdcall PUserId() { return kUserId; }
uint32_t __stdcall PList(const wchar_t*) {
    PortalNotice(4, nullptr, 0, 1);
    return 0;
}
uint32_t __stdcall PToken(const wchar_t*, const wchar_t*) {
    PortalNotice(2, kToken, 16, 0);
    return 0;
}
uint32_t __stdcall PCancel(uint32_t) { return 0; }
uint32_t __stdcall PAccounts(void* pair) {
    auto* list = static_cast<GcPortalAccountList*>(pair);
    list->names = kGameAccounts;
    list->count = 1;
    return 0;
}
const GcPortalCalls kPortal = {nullptr, nullptr,  nullptr, nullptr, &PRegister, &PLogin,    nullptr,
                               &PUserId, &PList, &PToken, &PCancel, &PAccounts};

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A client message on the wire: the code with bit 15 set, then its fields.
AuthPeerMessage Client(uint16_t code) { return AuthPeerMessage(uint16_t(code | 0x8000)); }

std::string Address(uint16_t port) {
    ExeSockAddr a{};
    a.family = 2;
    a.port = port;
    a.ip = 0x0100007F;
    return std::string(reinterpret_cast<const char*>(&a), 24);
}

// The login's answers: the account record (feature counts {9: 4, 2: 1, 7: 8}: two slots), two
// characters, the preferences blob, the account value and the result.
std::string LoginAnswers() {
    const std::string login = AuthPeerMessage(17).U32(101).U32(2).U32(0).Raw(U32(0x3) + U32(1u << 30))
                                  .Raw(U32(0x10) + U32(0)).Raw(std::string(16, 'L')).Raw(std::string(16, 'K'))
                                  .U32(3).U16(12).U16(9).U16(4).U16(2).U16(1).U16(7).U16(8).U8(5).U32(2).Bytes();
    auto character = [](const std::u16string& name, char key) {
        return AuthPeerMessage(7).U32(101).Raw(std::string(16, key)).U32(0).Text(name).U16(3).Raw("abc").Bytes();
    };
    return login + character(u"Tavin", 't') + character(u"Orm", 'o') + AuthPeerMessage(22).U32(101).U16(2).Raw("pf").Bytes() +
           AuthPeerMessage(20).U32(101).U32(2).Bytes() + AuthPeerMessage(3).U32(101).U32(0).Bytes();
}

// The account server's answer to a select request: the login data with the character key, then
// the game server's address.
std::string Selected(uint32_t serial) {
    return AuthPeerMessage(17).U32(serial).U32(4).U32(0).Raw(std::string(16, 0)).Raw(std::string(16, 'L'))
               .Raw(std::string(16, 'N')).U32(0).U16(0).U8(0).U32(0).Bytes() +
           AuthPeerMessage(8).U32(serial).U32(4).Raw(Address(0x1234)).U32(0).Bytes();
}

class UiChSelectPeerTest : public Fixture {
public:
    static void SetUpTestSuite() { nettest::GcGatherSystemInfoBeforePeers(); }
    void SetUp() override {
        Fixture::SetUp();
        ClientEventsBind();
        GcAuthResetForTest();
        GcLoginResetForTest();
        // The connection client answers for the account; only the preferences stay scripted.
        const UiChCalls all = Recorder();
        UiChCalls calls{};
        calls.sortOrder = all.sortOrder;
        calls.setSortOrder = all.setSortOrder;
        calls.slotOrder = all.slotOrder;
        calls.setSlotOrder = all.setSlotOrder;
        UiChCallsSet(&calls);
        UiChSetRecordSource(nullptr);
        GcPortalSetCalls(&kPortal);
    }
    void TearDown() override {
        GcShutdown();
        GcEventsSetTable(nullptr);
        GcPortalSetCalls(nullptr);
        Fixture::TearDown();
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
    FrameId Of(uint32_t id) const { return FrameGetChild(screen, id); }
    // The peer's opening, the login with its answers and the system information, then `more`;
    // the client logs in and the screen is created.
    void Begin(AuthPeer& peer, const std::vector<AuthPeerStep>& more) {
        std::vector<AuthPeerStep> steps = nettest::GcOpening(1);
        steps.push_back({AuthPeerStep::Expect, "", 2 + 4 + 16 + 16 + 2 + 2}); // the login
        steps.push_back({AuthPeerStep::Send, LoginAnswers()});
        steps.push_back({AuthPeerStep::Expect, "", 2 + 2 + 92 + 16}); // the system information
        opened = uint32_t(steps.size());
        steps.insert(steps.end(), more.begin(), more.end());
        ASSERT_TRUE(peer.Listen());
        peer.Run(steps);
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
        GcSetStartOptions({server.c_str(), false, nullptr});
        ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
        ASSERT_TRUE(Pump([] { return GcAuthStatus(nullptr) == 0; })) << peer.Error();
        GcSetSerialForTest(100);
        ASSERT_EQ(GcLogin(L"Ab", L"pw", L"", L""), 1);
        ASSERT_TRUE(Pump([&] { return GcGetCharacterCount() == 2 && peer.StepsDone() >= opened; })) << peer.Error();
        GcSetSerialForTest(500);
        screen = Create(&UiChSelectProc, 128, 1, 0, nullptr, owner);
        FrameSetRect(screen, FramePoint{0, 0}, FrameSize{1024, 768});
        Step(0.016f);
    }

    FrameId screen = 0;
    uint32_t opened = 0; // the peer's steps up to the system information
};

TEST_F(UiChSelectPeerTest, SelectDeleteAndPaidRenameTravelToThePeer) {
    const std::string select = Client(10).U32(501).Text(u"Orm").Bytes();
    const std::string erase = Client(7).U32(502).Text(u"Tavin").Bytes();
    const std::string rename = Client(55).U32(503).Text(u"Orm").Text(u"Nyra").Bytes();
    const std::string selected = Selected(501);
    AuthPeer peer;
    ASSERT_NO_FATAL_FAILURE(Begin(peer, {{AuthPeerStep::Expect, "", uint32_t(select.size())},
                                         {AuthPeerStep::Send, selected},
                                         {AuthPeerStep::Expect, "", uint32_t(erase.size())},
                                         {AuthPeerStep::Send, AuthPeerMessage(3).U32(502).U32(0).Bytes()},
                                         {AuthPeerStep::Expect, "", uint32_t(rename.size())},
                                         {AuthPeerStep::Send, AuthPeerMessage(3).U32(503).U32(0).Bytes()}}));
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Orm", L"Tavin"}));

    // Play the character that is not current: the select request, then the entry.
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Orm"), 0);
    Press(Of(kUiChSelChildPlay));
    EXPECT_FALSE(FrameIsEnabled(screen));
    ASSERT_TRUE(Pump([] { return !OwnedOf(14).empty(); })) << peer.Error();
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_EQ(Bounded(OwnedOf(14)[0].enter.name, 20), L"Orm");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(OwnedOf(14)[0].enter.key), 16), std::string(16, 'o'));

    // Delete the other one through its dialog.
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Tavin"), 0);
    Press(Of(kUiChSelChildDelete));
    const FrameId dialog = Of(kUiChSelChildDeleteDialog);
    ASSERT_NE(dialog, 0u);
    TypeInto(FrameGetChild(dialog, kUiChDeleteChildEdit), L"tavin");
    Press(FrameGetChild(dialog, kUiChDeleteChildDelete));
    ASSERT_TRUE(Pump([] { return !OwnedOf(10).empty(); })) << peer.Error();
    EXPECT_EQ(OwnedOf(10)[0].name, L"Tavin");
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Orm", L""}));

    // A paid rename of the one left.
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Orm"), 0);
    Press(Of(kUiChSelChildRename));
    const FrameId paid = Of(kUiChSelChildPaidRenameDialog);
    ASSERT_NE(paid, 0u);
    TypeInto(FrameGetChild(paid, kUiChPaidChildTyped), L"orm");
    TypeInto(FrameGetChild(FrameGetChild(paid, kUiChPaidChildCreator), kUiNameChildEdit), L"Nyra");
    Press(FrameGetChild(paid, kUiChRenameChildOk));
    ASSERT_NE(FrameGetChild(paid, kUiChPaidChildConfirm), 0u);
    FrameNotify(FrameGetChild(paid, kUiChPaidChildConfirm), 11, 0, 0);
    ASSERT_TRUE(Pump([] { return !OwnedOf(13).empty(); })) << peer.Error();
    EXPECT_EQ(OwnedOf(13)[0].name, L"Orm");
    EXPECT_EQ(OwnedOf(13)[0].second, L"Nyra");

    ASSERT_TRUE(peer.Wait()) << peer.Error();
    const std::string got = peer.Received();
    ASSERT_GE(got.size(), select.size() + erase.size() + rename.size());
    EXPECT_EQ(got.substr(got.size() - select.size() - erase.size() - rename.size()), select + erase + rename);
}

} // namespace

namespace {

TEST_F(UiChSelectPeerTest, CancelledEntryIgnoresTheLateAnswer) {
    // The select request goes out and stays unanswered; the player cancels from the wait dialog
    // and deletes a character instead; only then does the peer answer both.
    const std::string select = Client(10).U32(501).Text(u"Orm").Bytes();
    const std::string erase = Client(7).U32(502).Text(u"Tavin").Bytes();
    AuthPeer peer;
    ASSERT_NO_FATAL_FAILURE(Begin(peer, {{AuthPeerStep::Expect, "", uint32_t(select.size())},
                                         {AuthPeerStep::Expect, "", uint32_t(erase.size())},
                                         {AuthPeerStep::Send, Selected(501) + AuthPeerMessage(3).U32(502).U32(0).Bytes()}}));
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Orm"), 0);
    Press(Of(kUiChSelChildPlay));
    ASSERT_NE(Of(kUiChSelChildPlayWait), 0u);
    ASSERT_TRUE(Pump([&] { return peer.StepsDone() >= opened + 1; })) << peer.Error(); // the select read
    FrameNotify(Of(kUiChSelChildPlayWait), 7, 0, 0);
    ASSERT_TRUE(Pump([&] { return Of(kUiChSelChildPlayWait) == 0; })) << peer.Error();
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_EQ(Of(kUiChSelChildError), 0u);
    FrameSend(screen, 72, reinterpret_cast<intptr_t>(L"Tavin"), 0);
    Press(Of(kUiChSelChildDelete));
    FrameNotify(Of(kUiChSelChildDeleteDialog), 6, reinterpret_cast<intptr_t>(L"Tavin"), 0);
    FrameDestroy(Of(kUiChSelChildDeleteDialog));
    ASSERT_TRUE(Pump([] { return !OwnedOf(10).empty(); })) << peer.Error();
    // The late select answer came before the delete's, in the same send.
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    EXPECT_TRUE(OwnedOf(14).empty());
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Orm", L""}));
    const std::string got = peer.Received();
    EXPECT_EQ(got.substr(got.size() - select.size() - erase.size()), select + erase);
}

} // namespace

} // namespace uichar_ui_ch_select_peer_test
