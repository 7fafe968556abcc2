// The login screens against the account peer (tests/peers) and the portal stand-in library
// (tests/standins/PortalStandIn.cpp) through the real connection client: the login dialog's
// request, its replies, the account choice and the second factor, end to end. The test plays
// the login screen frame that owns the dialogs: it opens the account choice and the
// second-factor dialog on the login dialog's notifications and hands the chosen name on.
#include "Engine/Frames/FrTest.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "App/ClientEvents.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Net/Gc/GcPortal.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/Account/ActDlgChooseAcct.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActDlgSecondFactor.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <gtest/gtest.h>

// Last: the platform's headers declare a function of the frame rectangle's name.
#include "Ui/Account/ActTest.h"
#include "tests/Net/GcClientEnv.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace nettest;

namespace {

// ---- The portal stand-in, loaded as it is built -------------------------------------------
// The binding's own loading (signature check, write guard) has its tests with the connection
// client; here the library's entry points are looked up directly.
struct StandIn {
    HMODULE module = nullptr;
    GcPortalCalls calls{};
    uint32_t(__stdcall* callCount)() = nullptr;
};

template <class T>
bool Lookup(HMODULE module, const char* name, T* out) {
    FARPROC p = GetProcAddress(module, name);
    std::memcpy(out, &p, sizeof p);
    return p != nullptr;
}

const StandIn* LoadStandIn() {
    static StandIn s;
    static bool tried = false;
    if (!tried) {
        tried = true;
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring path = exe;
        path = path.substr(0, path.rfind(L'\\') + 1) + L"..\\standins\\HvPortalStandIn.dll";
        s.module = LoadLibraryW(path.c_str());
        if (!s.module) return nullptr;
        GcPortalCalls& c = s.calls;
        const bool all = Lookup(s.module, "PortalInitialize", &c.initialize) &&
                         Lookup(s.module, "PortalInitializeWithParams", &c.initializeWithParams) &&
                         Lookup(s.module, "PortalStartCleanup", &c.startCleanup) &&
                         Lookup(s.module, "PortalDestroy", &c.destroy) &&
                         Lookup(s.module, "PortalRegisterNotify", &c.registerNotify) &&
                         Lookup(s.module, "PortalLogin", &c.login) &&
                         Lookup(s.module, "PortalLoginSecondaryAuth", &c.loginSecondaryAuth) &&
                         Lookup(s.module, "PortalGetUserId", &c.getUserId) &&
                         Lookup(s.module, "PortalListGameAccounts", &c.listGameAccounts) &&
                         Lookup(s.module, "PortalRequestGameToken", &c.requestGameToken) &&
                         Lookup(s.module, "PortalCancelLogin", &c.cancelLogin) &&
                         Lookup(s.module, "PortalGetGameAccountList", &c.getGameAccountList) &&
                         Lookup(s.module, "PortalGetCallCount", &s.callCount);
        if (!all) s.module = nullptr;
        else c.initialize(kGcPortalDefaultPort);
    }
    return s.module ? &s : nullptr;
}

// ---- The owner of the login dialogs --------------------------------------------------------
// What the login dialog's success notification carried, copied while it is valid.
struct Done {
    int32_t result;
    std::wstring account;
    uint32_t validation;
};
std::vector<Done>& Dones() {
    static std::vector<Done> dones;
    return dones;
}

constexpr uint32_t kLoginId = 1, kChoiceId = 5, kFactorId = 6;

// Records as the harness's parent does, and keeps a copy of notification 6 of the login dialog.
intptr_t OwnerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n->childId == kLoginId && n->code == 6) {
            const auto* done = reinterpret_cast<const ActLoginDone*>(n->wparam);
            Dones().push_back(Done{done->reply->result, done->reply->accountName, done->validation});
        }
    }
    return UiParentProc(msg, wp, lp);
}

// The login's serial: the peer's answers name it.
constexpr uint32_t kSerial = 101;

// The account server's answers to a login: the login data (17), a character (7), the account's
// validation state (20, event 15), the preference blob (22) and the result (3).
std::string LoginAnswers(uint32_t validation) {
    return AuthPeerMessage(17).U32(kSerial).U32(2).U32(0).Raw(std::string(16, 0)).Raw(std::string(32, 'K'))
               .U32(3).U16(0).U8(0).U32(0).Bytes() +
           AuthPeerMessage(7).U32(kSerial).Raw(std::string(16, 'c')).U32(11).Text(u"Tav").U16(3).Raw("abc").Bytes() +
           AuthPeerMessage(20).U32(kSerial).U32(validation).Bytes() +
           AuthPeerMessage(22).U32(kSerial).U16(2).Raw("pf").Bytes() + AuthPeerMessage(3).U32(kSerial).U32(0).Bytes();
}

// The login message the client sends once the portal issued its token: code 56, the serial,
// the user id, the token and two empty names.
constexpr uint32_t kLoginMessageSize = 2 + 4 + 16 + 16 + 2 + 2;

class ActLoginPeerTest : public UiHarness {
public:
    static void SetUpTestSuite() {
        // The client on the event loop, bound to it as the program binds it at start-up.
        ClientEventsBind();
        GcGatherSystemInfoBeforePeers();
    }
    void SetUp() override {
        UiHarness::SetUp();
        m_standIn = LoadStandIn();
        ASSERT_NE(m_standIn, nullptr) << "the portal stand-in (tests/standins) is built beside the tests";
        PrSetFlag(45, 0);
        Dones().clear();
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.GmCtlSelectionProc = &GmCtlSelectionProc;
        UiNeighboursSet(&t);
        GcLoginResetForTest();
        m_owner = FrameCreate(Parent(), 0, 0, &OwnerProc, 0, L"LoginOwner");
        FrameSetRect(m_owner, FramePoint{0, 0}, FrameSize{1024, 768});
    }
    void TearDown() override {
        GcShutdown();
        GcPortalSetCalls(nullptr);
        UiNeighboursSet(nullptr);
        UiTestSetHooks(nullptr);
        UiHarness::TearDown();
    }

    // The client against the peer (which runs `steps`), with the stand-in as its portal
    // library; returns once the server's greeting arrived.
    void StartClient(AuthPeer& peer, std::vector<AuthPeerStep> steps) {
        ASSERT_TRUE(peer.Listen());
        peer.Run(std::move(steps));
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(peer.Port());
        GcSetStartOptions({server.c_str(), false, nullptr});
        ASSERT_EQ(GcInitialize(kGcDefaultPort), 1);
        GcPortalSetCalls(&m_standIn->calls);
        uint32_t value = 0;
        ASSERT_TRUE(Pump([&] { return GcGetServerGreeting(&value) == 0; })) << peer.Error();
        GcSetSerialForTest(kSerial - 1);
    }
    // Hands posted events to the frames and flushes the client's messages until the condition
    // holds (bounded: the peer answers on a thread of its own).
    template <class F>
    bool Pump(F cond, uint32_t ms = 15000) {
        const DWORD start = GetTickCount();
        for (;;) {
            EvtDrainQueue(m_context, 0);
            GcFlushMessages();
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }

    FrameId MakeDialog() {
        const FrameId d = FrameCreate(m_owner, 0, kLoginId, &ActDlgLoginProc, 0, L"Login");
        FrameSetRect(d, FramePoint{100, 100}, FrameSize{500, 400});
        // Without the form files the credentials control is placed here.
        FrameSetRect(FrameGetChild(d, kActLoginChildCredentials), FramePoint{0, 100}, FrameSize{400, 300});
        Step(0.016f);
        return d;
    }
    static FrameId Field(FrameId dialog, uint32_t id) {
        return FrameGetChild(CtlLoginPage(FrameGetChild(dialog, kActLoginChildCredentials)), id);
    }
    void Type(FrameId dialog, uint32_t field, const wchar_t* text) {
        FrameSetFocus(Field(dialog, field));
        TypeText(text);
    }
    // Types the credentials and presses "BtnLogin" (which is enabled only once both are typed).
    void LogIn(FrameId dialog, const wchar_t* account, const wchar_t* password) {
        const FrameId button = FrameGetChildByName(dialog, L"BtnLogin");
        ASSERT_NE(button, 0u);
        EXPECT_FALSE(FrameIsEnabled(button));
        Type(dialog, kLoginChildAccount, account);
        EXPECT_FALSE(FrameIsEnabled(button));
        Type(dialog, kLoginChildPassword, password);
        ASSERT_TRUE(FrameIsEnabled(button));
        FrameNotify(button, 6, 0, 0); // pressed

    }
    static std::wstring MessageOfBox(FrameId box) {
        const FrameId dialog = FrameGetChild(box, 0);
        const FrameId view = dialog ? FrameGetChild(dialog, kDlgMsgChildMessage) : 0;
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    static std::wstring RowName(FrameId row) {
        Array<wchar_t> text;
        FrameSend(row, 72, reinterpret_cast<intptr_t>(&text), 0);
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    // The login message the peer received last: its code and serial and the stand-in's token.
    static void ExpectLoginMessage(const AuthPeer& peer) {
        const std::string got = peer.Received();
        ASSERT_GE(got.size(), kLoginMessageSize);
        const std::string m56 = got.substr(got.size() - kLoginMessageSize);
        EXPECT_EQ(Hex(m56.substr(0, 6)), "38 80 65 00 00 00");
        std::string token;
        for (int k = 0; k < 16; ++k) token.push_back(char(0xB0 + k));
        EXPECT_EQ(m56.substr(22, 16), token);
    }

    PrefsOnTempFile m_prefs;
    const StandIn* m_standIn = nullptr;
    FrameId m_owner = 0;
};

std::vector<AuthPeerStep> Script(std::initializer_list<AuthPeerStep> more) {
    std::vector<AuthPeerStep> steps = GcOpening(1);
    steps.insert(steps.end(), more);
    return steps;
}

TEST_F(ActLoginPeerTest, LoginAnsweredByTheServerRaisesSixWithTheReplyAndValidation) {
    PrSetString(0, L"old@example.test");
    PrSetString(2, L"OldHero");
    AuthPeer peer;
    StartClient(peer, Script({{AuthPeerStep::Expect, "", kLoginMessageSize},
                              {AuthPeerStep::Send, LoginAnswers(2)}}));
    const FrameId dialog = MakeDialog();
    LogIn(dialog, L"alice@example.test", L"secret");
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    ASSERT_TRUE(Pump([] { return !Dones().empty(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    ExpectLoginMessage(peer);
    ASSERT_EQ(Dones().size(), 1u);
    EXPECT_EQ(Dones()[0].result, 0);
    EXPECT_EQ(Dones()[0].account, L"alice@example.test");
    EXPECT_EQ(Dones()[0].validation, 2u);
    EXPECT_EQ(LogCount(L"OnAccountLogin err=0"), 1u);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    // "EmailAddress" is clear: both names are stored empty.
    EXPECT_STREQ(PrGetString(0), L"");
    EXPECT_STREQ(PrGetString(2), L"");
    // The password reached the portal library and no log line.
    EXPECT_EQ(LogCount(L"secret"), 0u);
}

TEST_F(ActLoginPeerTest, RefusedPasswordAndRefusedNames) {
    AuthPeer peer;
    StartClient(peer, Script({}));
    const FrameId dialog = MakeDialog();
    // The stand-in refuses the password "bad": the error dialog as child 12.
    LogIn(dialog, L"alice@example.test", L"bad");
    ASSERT_TRUE(Pump([&] { return FrameGetChild(dialog, kActLoginChildError) != 0; }));
    EXPECT_EQ(LogCount(L"OnAccountLogin err=7"), 1u);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    // Closing it enables the dialog again with the password cleared and the focus in its box.
    const FrameId box = FrameGetChild(dialog, kActLoginChildError);
    FrameNotify(box, 6, 0, 0);
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildPassword)), 0u);
    EXPECT_EQ(FrameGetFocus(), Field(dialog, kLoginChildPassword));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnLogin")) == 0);

    // A name the rules refuse never reaches the portal library nor the server.
    const uint32_t calls = m_standIn->callCount();
    FrameSend(dialog, 71, 0, 0);
    LogIn(dialog, L"a..b@c", L"secret");
    EXPECT_EQ(m_standIn->callCount(), calls);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    const FrameId refused = FrameGetChild(dialog, kActLoginChildError);
    ASSERT_NE(refused, 0u);
    EXPECT_EQ(MessageOfBox(refused), std::wstring(TextEncodeParams(1276, kTextParamStr1, L"a.#b@c", 0u)));
    FrameNotify(refused, 6, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(m_standIn->callCount(), calls);
    // Nothing beyond the opening reached the server.
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    EXPECT_TRUE(Dones().empty());
}

TEST_F(ActLoginPeerTest, SeveralGameAccountsAreChosenFromAndTheLoginEndsAtTheDialog) {
    AuthPeer peer;
    StartClient(peer, Script({{AuthPeerStep::Expect, "", kLoginMessageSize},
                              {AuthPeerStep::Send, LoginAnswers(1)}}));
    const FrameId dialog = MakeDialog();
    ClearNotices();
    LogIn(dialog, L"many@example.test", L"secret");
    // The client ends the portal's part with "too many game accounts": the dialog raises 9 and
    // keeps waiting, with no error dialog.
    ASSERT_TRUE(Pump([&] { return !NoticesOf(9, dialog).empty(); }));
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildError), 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));

    // The owner opens the account choice: the stand-in's names, in name order.
    const FrameId choice = FrameCreate(m_owner, 0, kChoiceId, &ActDlgChooseAcctProc, 0, L"ChooseAccount");
    FrameSetRect(choice, FramePoint{100, 100}, FrameSize{400, 300});
    Step(0.016f);
    EXPECT_EQ(RowName(ActChooseAcctRow(choice, 0)), L"game-1");
    EXPECT_EQ(RowName(ActChooseAcctRow(choice, 1)), L"game-2");
    EXPECT_EQ(ActChooseAcctRow(choice, 2), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(choice, kActChooseChildOk)));
    // A double click on "game-2" chooses it.
    FrameNotify(ActChooseAcctRow(choice, 1), 8, 0, 0);
    const auto chosen = NoticesOf(6, choice);
    ASSERT_EQ(chosen.size(), 1u);
    const std::wstring name = reinterpret_cast<const wchar_t*>(chosen[0].wparam);
    EXPECT_EQ(name, L"game-2");
    FrameDestroy(choice);

    // The chosen name goes to the portal; the login then ends at the login dialog.
    GcRequestPortalToken(name.c_str());
    ASSERT_TRUE(Pump([] { return !Dones().empty(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    ExpectLoginMessage(peer);
    EXPECT_EQ(Dones()[0].result, 0);
    EXPECT_EQ(Dones()[0].validation, 1u);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_EQ(LogCount(L"OnAccountLogin err=0"), 1u);
}

TEST_F(ActLoginPeerTest, CancelledAccountChoiceEnablesTheDialogAgain) {
    AuthPeer peer;
    StartClient(peer, Script({}));
    const FrameId dialog = MakeDialog();
    ClearNotices();
    LogIn(dialog, L"many@example.test", L"secret");
    ASSERT_TRUE(Pump([&] { return !NoticesOf(9, dialog).empty(); }));
    // The owner's account choice is cancelled: it tells the login dialog (74), which stops
    // waiting at once (no request is queued, so no answer would come).
    FrameSend(dialog, 74, 0, 0);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildPassword)), 0u);
    ASSERT_TRUE(peer.Wait()) << peer.Error();
}

TEST_F(ActLoginPeerTest, SecondFactorRefusedThenAccepted) {
    AuthPeer peer;
    StartClient(peer, Script({{AuthPeerStep::Expect, "", kLoginMessageSize},
                              {AuthPeerStep::Send, LoginAnswers(0)}}));
    const FrameId dialog = MakeDialog();
    ClearNotices();
    LogIn(dialog, L"twostep@example.test", L"secret");
    // The portal asks for a code of kind 4: the login dialog raises 10 with the kind.
    ASSERT_TRUE(Pump([&] { return !NoticesOf(10, dialog).empty(); }));
    EXPECT_EQ(NoticesOf(10, dialog)[0].wparam, 4);
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);

    // The owner opens the second-factor dialog; the stand-in refuses the code "000000" (the
    // code box takes digits only).
    uint32_t kind = 4;
    FrameId factor = FrameCreate(m_owner, 0, kFactorId, &ActDlgSecondFactorProc, reinterpret_cast<intptr_t>(&kind),
                                 nullptr);
    Step(0.016f);
    CtlEditSetText(FrameGetChild(factor, kActFactorChildCode), L"000000");
    ASSERT_EQ(CtlEditGetTextLength(FrameGetChild(factor, kActFactorChildCode)), 6u);
    FrameNotify(FrameGetChild(factor, kActFactorChildOk), 6, 0, 0);
    ASSERT_TRUE(Pump([&] { return !NoticesOf(6, factor).empty(); }));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(factor, kActFactorChildCancel)));
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildError), 0u);
    EXPECT_EQ(LogCount(L"OnAccountLogin err=7"), 1u);
    FrameDestroy(factor);
    FrameNotify(FrameGetChild(dialog, kActLoginChildError), 6, 0, 0);
    ASSERT_TRUE(FrameIsEnabled(dialog));

    // Again, with a good code: the login ends at the login dialog.
    ClearNotices();
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    ASSERT_TRUE(Pump([&] { return !NoticesOf(10, dialog).empty(); }));
    factor = FrameCreate(m_owner, 0, kFactorId, &ActDlgSecondFactorProc, reinterpret_cast<intptr_t>(&kind), nullptr);
    Step(0.016f);
    CtlEditSetText(FrameGetChild(factor, kActFactorChildCode), L"123456");
    FrameNotify(FrameGetChild(factor, kActFactorChildOk), 6, 0, 0);
    ASSERT_TRUE(Pump([] { return !Dones().empty(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    ExpectLoginMessage(peer);
    EXPECT_EQ(Dones()[0].result, 0);
    EXPECT_EQ(LogCount(L"OnAccountLogin err=0"), 1u);
}

TEST_F(ActLoginPeerTest, ReauthenticationLogsInAgain) {
    // A player logged in as "alice@example.test" confirms the login again.
    AuthPeer peer;
    StartClient(peer, Script({{AuthPeerStep::Expect, "", kLoginMessageSize},
                              {AuthPeerStep::Send, LoginAnswers(2)}}));
    GcLoginSetAccountName(L"alice@example.test");
    const FrameId dialog = FrameCreate(m_owner, 0, 2, &ActDlgAuthProc, 0, nullptr);
    FrameSetRect(dialog, FramePoint{100, 100}, FrameSize{500, 400});
    FrameSetRect(FrameGetChild(dialog, kActAuthChildCredentials), FramePoint{0, 100}, FrameSize{400, 300});
    Step(0.016f);
    const FrameId page = CtlLoginPage(FrameGetChild(dialog, kActAuthChildCredentials));
    wchar_t account[64] = {};
    CtlEditGetText(FrameGetChild(page, kLoginChildAccount), 64, account);
    EXPECT_STREQ(account, L"alice@example.test");
    const FrameId button = FrameGetChild(dialog, kActAuthChildLogin);
    EXPECT_FALSE(FrameIsEnabled(button));
    FrameSetFocus(FrameGetChild(page, kLoginChildPassword));
    TypeText(L"secret");
    ASSERT_TRUE(FrameIsEnabled(button));
    ClearNotices();
    const uint32_t calls = m_standIn->callCount();
    FrameNotify(button, 6, 0, 0);
    EXPECT_GT(m_standIn->callCount(), calls); // the password went to the portal library
    EXPECT_NE(FrameGetChild(dialog, kActAuthChildWait), 0u);
    ASSERT_TRUE(Pump([&] { return !NoticesOf(6, dialog).empty(); })) << peer.Error();
    ASSERT_TRUE(peer.Wait()) << peer.Error();
    ExpectLoginMessage(peer);
    EXPECT_EQ(FrameGetChild(dialog, kActAuthChildWait), 0u);
    EXPECT_EQ(LogCount(L"secret"), 0u);
}

} // namespace
