// The login dialog on the UI harness: the login button, the name check, the login request with
// its network-wait dialog, and the replies (success, refusal, several game accounts) posted as
// the connection client posts them. The connection client's GcLogin is replaced by a recorder.
#include "Engine/Frames/FrTest.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/HvWorldForms.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/Gc.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>
#include <array>
#include <cwchar>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_dlg_login_test {

namespace {

struct LoginCall {
    std::wstring account, password, character, second;
};
std::vector<LoginCall>& Calls() {
    static std::vector<LoginCall> calls;
    return calls;
}
int RecordLogin(const wchar_t* a, const wchar_t* p, const wchar_t* c, const wchar_t* s) {
    Calls().push_back(LoginCall{a ? a : L"", p ? p : L"", c ? c : L"(none)", s ? s : L""});
    return 0;
}

class ActDlgLoginTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        PrSetFlag(45, 0);
        Calls().clear();
        UiTestSetLoginCall(&RecordLogin);
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
    }
    void TearDown() override {
        UiTestSetLoginCall(nullptr);
        UiTestSetHooks(nullptr);
        UiHarness::TearDown();
    }
    FrameId MakeDialog() {
        FrameId d = FrameCreate(Parent(), 0, 1, &ActDlgLoginProc, 0, L"Login");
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
    void PostLoginReply(int32_t result, const wchar_t* account = L"alice@example.com", const wchar_t* second = L"Hero") {
        GcLoginResult reply;
        MemZero(&reply, sizeof reply);
        reply.result = result;
        wcsncpy(reply.accountName, account, 63);
        wcsncpy(reply.secondValue, second, 19);
        std::vector<uint8_t> bytes(sizeof reply);
        std::memcpy(bytes.data(), &reply, sizeof reply);
        PostEvent(kGcEventLogin, 0, bytes);
    }
    static std::wstring MessageOfBox(FrameId box) {
        const FrameId dialog = FrameGetChild(box, 0);
        const FrameId view = dialog ? FrameGetChild(dialog, kDlgMsgChildMessage) : 0;
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActDlgLoginTest, LoginButtonFollowsCompleteness) {
    const FrameId dialog = MakeDialog();
    const FrameId button = FrameGetChildByName(dialog, L"BtnLogin");
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
    Type(dialog, kLoginChildAccount, L"alice@example.com");
    EXPECT_FALSE(FrameIsEnabled(button));
    Type(dialog, kLoginChildPassword, L"secret");
    EXPECT_TRUE(FrameIsEnabled(button));
    FrameSend(dialog, 72, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(ActDlgLoginTest, RefusedNameNeverReachesTheServer) {
    const FrameId dialog = MakeDialog();
    Type(dialog, kLoginChildAccount, L"a..b@c");
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    const FrameId box = FrameGetChild(dialog, kActLoginChildError);
    ASSERT_NE(box, 0u);
    const std::wstring expected(TextEncodeParams(1276, kTextParamStr1, L"a.#b@c", 0u));
    EXPECT_EQ(MessageOfBox(box), expected);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    // Closing the box enables the dialog again with the password cleared.
    FrameNotify(box, 6, 0, 0);
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildPassword)), 0u);
    EXPECT_EQ(FrameGetFocus(), Field(dialog, kLoginChildPassword));
}

TEST_F(ActDlgLoginTest, SuccessfulLoginStoresNamesAndRaisesSix) {
    PrSetString(0, L"old@example.com");
    PrSetFlag(45, 0);
    const FrameId dialog = MakeDialog();
    Type(dialog, kLoginChildAccount, L"alice@example.com");
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].account, L"alice@example.com");
    EXPECT_EQ(Calls()[0].password, L"secret");
    EXPECT_EQ(Calls()[0].character, L"(none)");
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_EQ(HvLogLines::Count(L"secret"), 0u);

    uint32_t validation = 2;
    PostEvent(kGcEventAccountValue, 0, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&validation),
                                                            reinterpret_cast<uint8_t*>(&validation) + 4));
    ClearNotices();
    PostLoginReply(0);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_EQ(HvLogLines::Count(L"OnAccountLogin err=0"), 1u);
    const auto done = NoticesOf(6, dialog);
    ASSERT_EQ(done.size(), 1u);
    // "EmailAddress" is clear: both names are stored empty.
    EXPECT_STREQ(PrGetString(0), L"");
    EXPECT_STREQ(PrGetString(2), L"");
    EXPECT_EQ(HvLogLines::Count(L"secret"), 0u);
}

TEST_F(ActDlgLoginTest, RememberedNamesAreStored) {
    PrSetFlag(45, 1);
    PrSetString(0, L"alice@example.com");
    const FrameId dialog = MakeDialog();
    // The remembered name is prefilled.
    EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildAccount)), 17u);
    Type(dialog, kLoginChildPassword, L"secret");
    wchar_t given[] = L"other";
    FrameSend(dialog, 70, reinterpret_cast<intptr_t>(given), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].password, L"other");
    // The given password is wiped once used.
    for (wchar_t ch : given) EXPECT_EQ(ch, 0);
    PostLoginReply(0, L"alice@example.com", L"Hero");
    EXPECT_STREQ(PrGetString(0), L"alice@example.com");
    EXPECT_STREQ(PrGetString(2), L"Hero");
}

TEST_F(ActDlgLoginTest, RepliesByErrorCode) {
    struct Case {
        int32_t result;
        bool waiting;      // the network-wait dialog stays
        uint32_t notice;   // a notification raised (0: none)
        uint32_t errorChild;
        bool enabled;
    };
    const Case cases[] = {
        {1, false, 0, 0, true},
        {17, false, 0, kActLoginChildError, false},
        {999999, false, 0, kActLoginChildError, false},  // unknown: the generic error dialog
        {3039, false, 0, kActLoginChildErrorAsOther, true},
        {kGcLoginTooManyGameAccounts, true, 9, 0, false},
    };
    for (const Case& c : cases) {
        const FrameId dialog = MakeDialog();
        Type(dialog, kLoginChildAccount, L"alice@example.com");
        Type(dialog, kLoginChildPassword, L"secret");
        FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
        ClearNotices();
        PostLoginReply(c.result);
        EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait) != 0, c.waiting) << c.result;
        if (c.notice) {
            EXPECT_EQ(NoticesOf(c.notice, dialog).size(), 1u) << c.result;
        }
        EXPECT_TRUE(NoticesOf(6, dialog).empty()) << c.result;
        if (c.errorChild) {
            EXPECT_NE(FrameGetChild(dialog, c.errorChild), 0u) << c.result;
        }
        EXPECT_EQ(FrameIsEnabled(dialog) != 0, c.enabled) << c.result;
        if (c.enabled) {
            EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildPassword)), 0u) << c.result;
        }
        // Only a code without a text of its own is logged as unknown.
        EXPECT_EQ(HvLogLines::Count(L"login error " + std::to_wstring(c.result) + L" unknown"),
                  c.result == 999999 ? 1u : 0u)
            << c.result;
        FrameDestroy(dialog);
        Step(0.016f);
    }
}

TEST_F(ActDlgLoginTest, SeveralGameAccountsKeepWaitingUntilTheLoginEnds) {
    const FrameId dialog = MakeDialog();
    Type(dialog, kLoginChildAccount, L"many@example.com");
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    ClearNotices();
    PostLoginReply(kGcLoginTooManyGameAccounts);
    EXPECT_EQ(NoticesOf(9, dialog).size(), 1u);
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildError), 0u);
    // The owner hands the chosen account to the portal; the login then ends as any other.
    PostLoginReply(0, L"game-2");
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_EQ(NoticesOf(6, dialog).size(), 1u);
}

TEST_F(ActDlgLoginTest, CancelledAccountChoiceEnablesTheDialogAgain) {
    const FrameId dialog = MakeDialog();
    Type(dialog, kLoginChildAccount, L"many@example.com");
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    PostLoginReply(kGcLoginTooManyGameAccounts);
    ASSERT_FALSE(FrameIsEnabled(dialog));
    FrameSend(dialog, 74, 0, 0);
    EXPECT_EQ(FrameGetChild(dialog, kActLoginChildWait), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(CtlEditGetTextLength(Field(dialog, kLoginChildPassword)), 0u);
    // A late reply no longer reaches the dialog.
    ClearNotices();
    PostLoginReply(0);
    EXPECT_TRUE(NoticesOf(6, dialog).empty());
}

TEST_F(ActDlgLoginTest, ShortEventsAreLoggedAndIgnored) {
    const FrameId dialog = MakeDialog();
    Type(dialog, kLoginChildAccount, L"alice@example.com");
    Type(dialog, kLoginChildPassword, L"secret");
    FrameNotify(FrameGetChildByName(dialog, L"BtnLogin"), 6, 0, 0);
    ClearNotices();
    const std::vector<uint8_t> two{1, 0};
    PostEvent(kGcEventSecondStep, 0, two);
    PostEvent(kGcEventAccountValue, 0, two);
    PostEvent(kGcEventLogin, 0, std::vector<uint8_t>(40, 0));
    EXPECT_TRUE(NoticesOf(10, dialog).empty());
    EXPECT_EQ(HvLogLines::Count(L"event 205 of 2 bytes ignored"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"event 15 of 2 bytes ignored"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"login reply of 40 bytes ignored"), 1u);
    // Still waiting for a reply that can be read; its validation state is the default.
    EXPECT_NE(FrameGetChild(dialog, kActLoginChildWait), 0u);
    PostLoginReply(0);
    const auto done = NoticesOf(6, dialog);
    ASSERT_EQ(done.size(), 1u);
}

// The territory controls of the dialog by text language and install territory (the connection
// territory is unknown here: no greeting arrived), and the selected item's value as the
// credentials control's suffix choice (1076): the dialog's record matches that of a control
// sent the same choice.
TEST_F(ActDlgLoginTest, TerritoryControlsByLanguageAndInstallTerritory) {
    struct Case {
        uint32_t language;
        int32_t install;
        bool shown;
        int32_t item; // selected: 0 territory 7, 1 territory 5
    };
    const Case cases[] = {{0, 0, false, 0}, {0, 4, false, 0}, {0, 5, true, 0}, {0, 6, true, 0},
                          {7, 0, true, 1},  {7, 4, true, 1}};
    for (const Case& c : cases) {
        static int32_t s_install = 0;
        s_install = c.install;
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return s_install; };
        UiTestSetHooks(&hooks);
        TextSetLanguage(c.language);
        const FrameId dialog = MakeDialog();
        const FrameId list = FrameGetChildByName(dialog, L"DrpTerritory");
        ASSERT_NE(list, 0u);
        EXPECT_EQ(FrameIsShown(list) != 0, c.shown) << c.language << " " << c.install;
        EXPECT_EQ(FrameIsShown(FrameGetChildByName(dialog, L"TxtTerritory")) != 0, c.shown);
        EXPECT_EQ(CtlDropListGetSel(list), c.item) << c.language << " " << c.install;

        LoginPrefill prefill{L"alice", nullptr};
        const FrameId control = FrameCreate(Parent(), 0, 9, &CtlLoginProc, reinterpret_cast<intptr_t>(&prefill), nullptr);
        FrameSend(control, kLoginMsgSuffix, CtlDropListGetItemData(list, c.item), 0);
        Type(dialog, kLoginChildAccount, L"alice");
        LoginCredentials fromDialog, fromControl;
        FrameSend(dialog, 73, reinterpret_cast<intptr_t>(&fromDialog), 0);
        FrameSend(control, kLoginMsgFill, reinterpret_cast<intptr_t>(&fromControl), 0);
        EXPECT_STREQ(fromDialog.accountName, fromControl.accountName) << c.language << " " << c.install;
        // The first item adds no suffix; the second does.
        EXPECT_EQ(std::wstring(fromDialog.accountName) == L"alice", c.item == 0) << c.language << " " << c.install;
        MemWipe(&fromDialog, sizeof fromDialog);
        MemWipe(&fromControl, sizeof fromControl);
        FrameDestroy(control);
        FrameDestroy(dialog);
        Step(0.016f);
    }
    TextSetLanguage(0);
}

// The local world's forms lay the credentials out inside their panel: the credentials form is
// made for the inside of the page that the login dialog's form gives the credentials control, and
// every field, label and the Remember box lie within it (the form was once laid out for a larger
// page: the box crossed the panel's lower edge and the boxes ran past its right). The forms are
// read as text, not loaded: loaded forms stay for the program's other tests.
TEST_F(ActDlgLoginTest, WorldFormsKeepTheCredentialsInsideTheirPanel) {
    std::wistringstream forms(HvWorldFormSections({"ActDlgLogin", "ActCtlLogin"}));
    std::wstring line, section;
    float control[2] = {0, 0}, page[2] = {0, 0};
    std::vector<std::pair<std::wstring, std::array<float, 4>>> children;
    while (std::getline(forms, line)) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!line.empty() && line[0] == L'[') {
            section = line;
            continue;
        }
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        const std::wstring key = line.substr(0, eq);
        std::array<float, 4> v{};
        if (std::swscanf(line.c_str() + eq + 1, L"%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) < 2) continue;
        if (section == L"[ActDlgLogin]" && key == L"Login") control[0] = v[2], control[1] = v[3];
        if (section == L"[ActCtlLogin]" && key == L"DefSize") page[0] = v[0], page[1] = v[1];
        else if (section == L"[ActCtlLogin]") children.emplace_back(key, v);
    }
    ASSERT_GT(control[0], 0.0f);
    ASSERT_EQ(children.size(), 8u);

    LoginPrefill prefill{L"alice", nullptr};
    const FrameId credentials = FrameCreate(Parent(), 0, 9, &CtlLoginProc, reinterpret_cast<intptr_t>(&prefill), nullptr);
    FrameSetRect(credentials, FramePoint{100, 100}, FrameSize{control[0], control[1]});
    Step(0.016f);
    const FrameId inside = CtlLoginPage(credentials);
    ASSERT_NE(inside, 0u);
    const FrameRect r = FrameGetClientRect(inside);
    EXPECT_NEAR(r.x2 - r.x1, page[0], 0.5f) << "the credentials form's width";
    EXPECT_NEAR(r.y2 - r.y1, page[1], 0.5f) << "the credentials form's height";
    for (const auto& [name, v] : children)
        EXPECT_TRUE(v[0] >= 0 && v[1] >= 0 && v[0] + v[2] <= page[0] && v[1] + v[3] <= page[1])
            << std::string(name.begin(), name.end()) << " lies outside the " << page[0] << " x " << page[1] << " page";
    FrameDestroy(credentials);
    Step(0.016f);
}

TEST(ActLoginTerritory, ChoiceAndVisibility) {
    struct Case {
        uint32_t language;
        int32_t connect, install;
        int32_t territory;
        bool shown;
    };
    const Case cases[] = {
        {0, -1, 0, 7, false}, {0, 5, 2, 5, false}, {0, 6, 6, 6, true}, {7, 0, 0, 5, true},
        {7, 6, 4, 5, true},   {0, 3, 5, 7, true},  {1, 1, 1, 7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActLoginTerritoryFor(c.language, c.connect), c.territory) << c.language << " " << c.connect;
        EXPECT_EQ(ActLoginTerritoryShown(c.install, c.language), c.shown) << c.install << " " << c.language;
    }
}

} // namespace

} // namespace uiaccount_act_dlg_login_test
