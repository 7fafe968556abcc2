// The credentials control on the UI harness: completeness, Tab order, the credentials record,
// the character marks and the account-name suffix.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Account/ActCtlLogin.h"

#include <gtest/gtest.h>

namespace {

// Drives the credentials control through frame messages and typed input, then checks what it
// reports back. The fixture makes the control from a prefill and finds its boxes through the page
// frame; the tests read the result from notice 6, from the record filled by kLoginMsgFill and from
// the child frames. A test that sets the account name by code sends kCtlEditNotifyChanged by hand
// afterwards, as typing is not involved. The list of marks is static and outlives a test, so it is
// cleared before each case.
std::vector<uint32_t>& Marks() {
    static std::vector<uint32_t> marks;
    return marks;
}

// Records the character marks an edit is sent (message 73) and passes them on.
intptr_t MarkRecorder(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The attributes arrive as a pointer in wparam, and a null pointer leaves the list alone.
    // Assigning replaces the list, so after several messages the last set of marks is the one
    // compared.
    if (msg->code == 73) {
        if (const auto* a = reinterpret_cast<const CtlEditAttributes*>(wparam))
            Marks().assign(a->attributes, a->attributes + a->count);
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class ActCtlLoginTest : public UiHarness {
public:
    // Being a member, it is constructed before SetUp runs and before a control is made.
    PrefsOnTempFile m_prefs;
    FrameId MakeControl(uint32_t style, const wchar_t* account = nullptr, const wchar_t* security = nullptr) {
        // The control is given the address of this member rather than of a local, so the prefill
        // stays valid after MakeControl returns. A second call in the same test overwrites it.
        m_prefill = LoginPrefill{account, security};
        FrameId f = FrameCreate(Parent(), style, 1, &CtlLoginProc, reinterpret_cast<intptr_t>(&m_prefill), L"Login");
        FrameSetRect(f, FramePoint{100, 100}, FrameSize{400, 300});
        Step(0.016f);
        return f;
    }
    // The boxes are children of the page inside the control, not of the control itself, hence the
    // two lookups. A box that was not made gives 0.
    static FrameId Field(FrameId control, uint32_t id) { return FrameGetChild(CtlLoginPage(control), id); }
    static uint32_t LastCompleteness() {
        auto n = NoticesOf(6);
        // 99 means that no notice 6 arrived. It differs from both real values, 0 and 1, so a
        // missing notice fails either comparison.
        return n.empty() ? 99u : uint32_t(n.back().wparam);
    }
    LoginPrefill m_prefill{};
};

TEST_F(ActCtlLoginTest, CompletenessFollowsBothFields) {
    const FrameId control = MakeControl(0);
    ASSERT_NE(CtlLoginPage(control), 0u);
    EXPECT_EQ(FrameSend(control, kLoginMsgComplete, 0, 0), 0);
    FrameSend(control, kLoginMsgFocus, 0, 0);
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildAccount));
    ClearNotices();
    TypeText(L"alice");
    // Each of the five letters raises a notice, although completeness stays 0 while the password
    // box is empty.
    EXPECT_EQ(NoticesOf(6).size(), 5u);
    EXPECT_EQ(LastCompleteness(), 0u);
    PressKey(kCtlKeyTab);  // to the password box
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildPassword));
    TypeText(L"pw");
    EXPECT_EQ(LastCompleteness(), 1u);
    EXPECT_EQ(FrameSend(control, kLoginMsgComplete, 0, 0), 1);
    // Dropping the earlier notices makes the 0 checked below come from the clearing message and
    // not from the typing.
    ClearNotices();
    FrameSend(control, kLoginMsgClearPassword, 0, 0);
    EXPECT_EQ(LastCompleteness(), 0u);
    EXPECT_EQ(CtlEditGetTextLength(Field(control, kLoginChildPassword)), 0u);
    // The focus message picks the box by content: with both boxes empty it chose the account box
    // above, and with "alice" still there it now chooses the password box.
    FrameSend(control, kLoginMsgFocus, 0, 0);
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildPassword));
    // Clearing everything moves the focus to the account box by itself; no focus message is sent
    // after it.
    FrameSend(control, kLoginMsgClearAll, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(Field(control, kLoginChildAccount)), 0u);
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildAccount));
}

TEST_F(ActCtlLoginTest, TabSkipsDisabledBoxes) {
    const FrameId control = MakeControl(kLoginStyleSecurityFixed | kLoginStyleNoRemember, L"alice", L"Hero");
    EXPECT_EQ(Field(control, kLoginChildRemember), 0u);
    EXPECT_FALSE(FrameIsEnabled(Field(control, kLoginChildSecurity)));
    // A prefilled account name puts the focus in the password box.
    FrameSend(control, kLoginMsgFocus, 0, 0);
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildPassword));
    // Tab goes from the password box back round to the account box, because the security box is
    // disabled and the Remember box does not exist under these styles.
    PressKey(kCtlKeyTab);
    EXPECT_EQ(FrameGetFocus(), Field(control, kLoginChildAccount));
}

TEST_F(ActCtlLoginTest, RecordHoldsSuffixedNameAndCutPassword) {
    const FrameId control = MakeControl(0, L"alice", L"Hero");
    // 150 characters are well over the limit of 100, and they are set by code, so the cut is
    // checked without typing.
    std::wstring longPassword(150, L'p');
    CtlEditSetText(Field(control, kLoginChildPassword), longPassword.c_str());
    // The box takes 100 characters: the player sees the cut while typing.
    EXPECT_EQ(CtlEditGetTextLength(Field(control, kLoginChildPassword)), kLoginPasswordMax);
    FrameSend(control, kLoginMsgSuffix, 1, 0);
    LoginCredentials record;
    // The pattern makes untouched memory visible: if the fill message skipped the end of the
    // password field, the check of its last character would not find 0.
    MemFill(&record, 0x55, sizeof record);
    FrameSend(control, kLoginMsgFill, reinterpret_cast<intptr_t>(&record), 0);
    EXPECT_STREQ(record.accountName, L"alice@liancheng");
    EXPECT_EQ(std::wstring(record.password), std::wstring(kLoginPasswordMax, L'p'));
    EXPECT_STREQ(record.securityName, L"Hero");
    EXPECT_EQ(record.password[kLoginPasswordChars - 1], 0);  // zeroed before filling
    // An "@" in the name removes the suffix.
    CtlEditSetText(Field(control, kLoginChildAccount), L"alice@example.com");
    FrameNotify(Field(control, kLoginChildAccount), kCtlEditNotifyChanged, 0, 0);
    FrameSend(control, kLoginMsgFill, reinterpret_cast<intptr_t>(&record), 0);
    EXPECT_STREQ(record.accountName, L"alice@example.com");
    // A suffix that does not fit whole is not appended (a cut one would name another account).
    for (const size_t length : {size_t(53), size_t(54), size_t(63)}) {
        const std::wstring name(length, L'n');
        CtlEditSetText(Field(control, kLoginChildAccount), name.c_str());
        FrameNotify(Field(control, kLoginChildAccount), kCtlEditNotifyChanged, 0, 0);
        FrameSend(control, kLoginMsgFill, reinterpret_cast<intptr_t>(&record), 0);
        EXPECT_EQ(std::wstring(record.accountName), length == 53 ? name + L"@liancheng" : name) << length;
    }
    // The record holds the password as readable text, so it is wiped before its stack space is
    // given up.
    MemWipe(&record, sizeof record);
}

TEST_F(ActCtlLoginTest, SuffixLabelFollowsTheTypedName) {
    const FrameId control = MakeControl(0);
    const FrameId account = Field(control, kLoginChildAccount);
    FrameSend(control, kLoginMsgSuffix, 2, 0);
    CtlEditSetText(account, L"al");
    FrameNotify(account, kCtlEditNotifyChanged, 0, 0);
    Step(0.016f);
    // The suffix label is child 0 of the account box, and it exists while a suffix is shown.
    const FrameId label = FrameGetChild(account, 0);
    ASSERT_NE(label, 0u);
    // The offset is taken from the box's own left edge, so the comparison does not depend on where
    // the control stands.
    const float shortX = FrameGetFrameRect(label).x1 - FrameGetFrameRect(account).x1;
    CtlEditSetText(account, L"alexandra");
    FrameNotify(account, kCtlEditNotifyChanged, 0, 0);
    Step(0.016f);
    // The same frame id is expected after the longer name: the label is moved, not destroyed and
    // made again.
    ASSERT_EQ(FrameGetChild(account, 0), label);
    const float longX = FrameGetFrameRect(label).x1 - FrameGetFrameRect(account).x1;
    EXPECT_GT(longX, shortX);
    // An "@" removes the label.
    CtlEditSetText(account, L"al@x");
    FrameNotify(account, kCtlEditNotifyChanged, 0, 0);
    EXPECT_EQ(FrameGetChild(account, 0), 0u);
}

TEST_F(ActCtlLoginTest, RefusedCharactersAreMarked) {
    const FrameId control = MakeControl(0);
    const FrameId account = Field(control, kLoginChildAccount);
    // The recorder is pushed onto the edit after the control is built, so it sees the marks that
    // the control sends from here on.
    FramePushProc(account, &MarkRecorder, 0);
    struct Case {
        const wchar_t* text;
        std::vector<uint32_t> marks;
    };
    // One mark belongs to each character, 0 for accepted and 1 for refused. In "A!b" the middle
    // one is refused, giving 0, 1, 0; a letter outside ASCII is refused too, while the backslash
    // and the semicolon pass.
    const Case cases[] = {
        {L"a+b-c.d@e_f", std::vector<uint32_t>(11, 0)},
        {L"A!b", {0, 1, 0}},
        {L"x\x00e9", {0, 1}},
        {L"dom\\u;x", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Without this, marks left by the previous case could pass for the answer to this one.
        Marks().clear();
        CtlEditSetText(account, c.text);
        FrameNotify(account, kCtlEditNotifyChanged, 0, 0);
        EXPECT_EQ(Marks(), c.marks) << (const wchar_t*)c.text;
    }
}

TEST(ActLoginSuffix, KindByChoiceLanguageAndTerritory) {
    struct Case {
        uint32_t choice, language;
        int32_t territory;
        uint32_t kind;
    };
    // Each row is choice, language, territory, then the expected kind. Under choice 3 the language
    // counts before the territory: language 1 with territory 3 gives 1, while language 0 leaves it
    // to the territory and gives 3. Choice 1 with the same language 1 and territory 3 gives 5, so
    // it does not look at them.
    const Case cases[] = {
        {3, 1, 0, 1}, {3, 1, 3, 1}, {3, 0, 3, 3}, {3, 0, 0, 7}, {3, 0, -1, 7}, {3, 6, 0, 3},
        {3, 8, 0, 4},  {3, 0, 4, 4}, {3, 0, 1, 1}, {1, 1, 3, 5}, {2, 0, 0, 6}, {0, 0, 5, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActLoginSuffixKind(c.choice, c.language, c.territory), c.kind)
            << c.choice << " " << c.language << " " << c.territory;
    EXPECT_STREQ(ActLoginSuffixLiteral(1), L"@pelmor");
    EXPECT_STREQ(ActLoginSuffixLiteral(3), L"@vqtaiwan");
    EXPECT_STREQ(ActLoginSuffixLiteral(4), L"@vqjapan");
    // A kind without a fixed text gives null, so a caller must test the result before using it.
    EXPECT_EQ(ActLoginSuffixLiteral(2), nullptr);
}

} // namespace
