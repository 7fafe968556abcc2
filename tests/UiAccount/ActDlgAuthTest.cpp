// The re-authentication dialog on the UI harness: the security name from the character in play
// or from the preferences, the login without a character name, and the replies.
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

namespace {

// Opens the re-authentication dialog, presses its buttons by sending their notices, and feeds it
// server replies as posted login events. The login call is replaced by a recorder that keeps
// copies of its arguments, and a neighbours table supplies the character in play when a test wants
// one. The table and the security name in the preferences must be set before the dialog is made.
// Recorder, calls and table are global, so SetUp empties the calls and TearDown removes both
// hooks.
struct AuthCall {
    std::wstring account, password, character, second;
};
std::vector<AuthCall>& Calls() {
    static std::vector<AuthCall> calls;
    return calls;
}
int RecordLogin(const wchar_t* a, const wchar_t* p, const wchar_t* c, const wchar_t* s) {
    // A null character name is recorded as "(none)", which keeps it apart from an empty one. Null
    // in the other arguments becomes an empty string, since a wstring cannot be built from null.
    Calls().push_back(AuthCall{a ? a : L"", p ? p : L"", c ? c : L"(none)", s ? s : L""});
    return 0;
}
uint32_t PlayerInPlay() { return 3; }
// Answers for player 3 alone, the number PlayerInPlay gives, so a dialog asking for another player
// would get no name.
const wchar_t* RawName(uint32_t player) { return player == 3 ? L"Mira Stone" : nullptr; }
// Copies the name unchanged, so the expected security name is exactly the raw one.
void BaseName(wchar_t* dest, const wchar_t* name, uint32_t size) { StrCopyW(dest, name, size); }

class ActDlgAuthTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        Calls().clear();
        UiTestSetLoginCall(&RecordLogin);
    }
    void TearDown() override {
        UiTestSetLoginCall(nullptr);
        // TearDown also runs when an ASSERT leaves a test early, so the table, a local of the test
        // that set it, does not stay installed for the next one.
        UiNeighboursSet(nullptr);
        UiHarness::TearDown();
    }
    FrameId MakeDialog() {
        FrameId d = FrameCreate(Parent(), 0, 1, &ActDlgAuthProc, 0, nullptr);
        FrameSetRect(d, FramePoint{100, 100}, FrameSize{500, 400});
        FrameSetRect(FrameGetChild(d, kActAuthChildCredentials), FramePoint{0, 100}, FrameSize{400, 300});
        Step(0.016f);
        return d;
    }
    static FrameId Field(FrameId dialog, uint32_t id) {
        return FrameGetChild(CtlLoginPage(FrameGetChild(dialog, kActAuthChildCredentials)), id);
    }
    static std::wstring Text(FrameId edit) {
        wchar_t buffer[64] = {};
        CtlEditGetText(edit, 64, buffer);
        return buffer;
    }
    void PostReply(int32_t result) {
        GcLoginResult reply;
        // Zeroing first leaves the names in the reply empty, so the result code is the only thing
        // a test varies.
        MemZero(&reply, sizeof reply);
        reply.result = result;
        std::vector<uint8_t> bytes(sizeof reply);
        std::memcpy(bytes.data(), &reply, sizeof reply);
        PostEvent(kGcEventLogin, 0, bytes);
    }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActDlgAuthTest, SecurityNameFromPreferencesWithoutACharacter) {
    // No neighbours table is set in this test, so there is no character in play and the name has
    // to come from preference string 2.
    PrSetString(2, L"Remembered");
    const FrameId dialog = MakeDialog();
    EXPECT_EQ(Text(Field(dialog, kLoginChildSecurity)), L"Remembered");
    EXPECT_TRUE(FrameIsEnabled(Field(dialog, kLoginChildSecurity)));
    EXPECT_FALSE(FrameIsEnabled(Field(dialog, kLoginChildAccount)));
    EXPECT_EQ(Field(dialog, kLoginChildRemember), 0u);
}

TEST_F(ActDlgAuthTest, CharacterInPlayFixesTheSecurityName) {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.MissionCliGetPlayerNumber = &PlayerInPlay;
    t.CharCliGetPlayerRawName = &RawName;
    t.ChatCopyBaseName = &BaseName;
    UiNeighboursSet(&t);
    // The preference is filled as well, to show that the character's name wins over it.
    PrSetString(2, L"Remembered");
    GcLoginSetAccountName(L"mira@example.com");
    const FrameId dialog = MakeDialog();
    // The account name is emptied straight after creation, yet the box must still show it: the
    // dialog takes the name when it is made. This also leaves no name behind for later tests.
    GcLoginSetAccountName(L"");
    EXPECT_EQ(Text(Field(dialog, kLoginChildAccount)), L"mira@example.com");
    EXPECT_EQ(Text(Field(dialog, kLoginChildSecurity)), L"Mira Stone");
    EXPECT_FALSE(FrameIsEnabled(Field(dialog, kLoginChildSecurity)));

    // Typed text goes to the focused box, so the password box is given the focus first.
    FrameSetFocus(Field(dialog, kLoginChildPassword));
    TypeText(L"secret");
    const FrameId button = FrameGetChild(dialog, kActAuthChildLogin);
    EXPECT_TRUE(FrameIsEnabled(button));
    FrameNotify(button, 6, 0, 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].account, L"mira@example.com");
    EXPECT_EQ(Calls()[0].password, L"secret");
    // The login is sent without a character name; the security name travels as the fourth argument
    // instead.
    EXPECT_EQ(Calls()[0].character, L"(none)");
    EXPECT_EQ(Calls()[0].second, L"Mira Stone");
    EXPECT_NE(FrameGetChild(dialog, kActAuthChildWait), 0u);
    // Clearing here makes the single notice 6 counted below the dialog's own answer to the reply.
    ClearNotices();
    PostReply(0);
    EXPECT_EQ(FrameGetChild(dialog, kActAuthChildWait), 0u);
    EXPECT_EQ(NoticesOf(6, dialog).size(), 1u);
}

TEST_F(ActDlgAuthTest, RepliesOpenTheirErrorDialogs) {
    struct Case {
        int32_t result;
        uint32_t child; // 0: none
        bool enabled;
    };
    // Result 1 brings no error child and leaves the dialog usable. 17 and 999999 open the same
    // child and differ in the log line alone, while 11 and 3039 have children of their own.
    const Case cases[] = {{1, 0, true}, {11, kActAuthChildErrorRetry, false}, {3039, kActAuthChildErrorAsOther, false},
                          {17, kActAuthChildError, false}, {999999, kActAuthChildError, false}};
    for (const Case& c : cases) {
        const FrameId dialog = MakeDialog();
        FrameSetFocus(Field(dialog, kLoginChildPassword));
        TypeText(L"pw");
        FrameNotify(FrameGetChild(dialog, kActAuthChildLogin), 6, 0, 0);
        PostReply(c.result);
        EXPECT_EQ(FrameIsEnabled(dialog) != 0, c.enabled) << c.result;
        // A code without a text of its own gets the generic error, and a log line.
        EXPECT_EQ(HvLogLines::Count(L"login error " + std::to_wstring(c.result) + L" unknown"),
                  c.result == 999999 ? 1u : 0u)
            << c.result;
        if (c.child) {
            const FrameId error = FrameGetChild(dialog, c.child);
            ASSERT_NE(error, 0u) << c.result;
            // Notice 6 from the error box closes it: its frame is gone and the dialog beneath is
            // enabled again.
            FrameNotify(error, 6, 0, 0);
            EXPECT_FALSE(FrameIsValid(error));
            EXPECT_TRUE(FrameIsEnabled(dialog)) << c.result;
        }
        // Each case gets a fresh dialog, so the typed password and the disabled state do not carry
        // over.
        FrameDestroy(dialog);
        Step(0.016f);
    }
    // Cancel raises 7.
    const FrameId dialog = MakeDialog();
    ClearNotices();
    FrameNotify(FrameGetChild(dialog, kActAuthChildCancel), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, dialog).size(), 1u);
}

} // namespace
