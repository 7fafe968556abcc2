// The account name page: the character list's names and the current character's own name,
// sorted, the display name marked and not settable again; the confirmation's button waits for
// the exact name; request 84 is sent once and its answers are taken only while it is pending.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Vendor/VnAcctName.h"
#include "Ui/Vendor/VnFrame.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_acct_name_test {

namespace {

using itemtest::Words;

// The fixture opens one vendor window with the account name page already in it, and the tests
// drive that page by child id. Because SetUp feeds the names first, each test starts with the same
// three rows.
class VnAcctNameTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "967 Leave\n58766 Set\n58767 Choose\n58768 Type %str1%\n58769 Now %str1%\n"
                                             "58770 Refused\n58771 Taken\n63278 (current)\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // checked here before anything is built on top of it.
        if (HasFatalFailure()) return;
        const uint8_t key[16] = {};
        GcLoginSetCharacter(L"Brannoc Vale", key, 0, nullptr);
        GcLoginSetCharacter(L"Aila Thorn", key, 0, nullptr);
        GcLoginSetAccountName(L"Brannoc Vale");
        // The current character is not one of the two listed above, so a row for Corwen Ash can
        // only come from the player's own name.
        vendorfeed::PlayerName(L"Corwen Ash");
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageAcctNameSet, &VnAcctNameSetProc);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
        const VnPageRecord record{kVnPageAcctNameSet, 5, 0, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
        PumpTexts();
    }
    void TearDown() override {
        VnPageSetProc(kVnPageAcctNameSet, nullptr);
        vendorfeed::Controlled(false);
        // A successful answer closes the vendor during a test, so the handle may already be dead
        // here.
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_page, kVnAcctChildList)); }
    // Walks the rows in child order, lets each row write its name into a buffer and appends a star
    // if it has the current mark. One comparison of the result thus checks order, content and mark
    // together.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (FrameId row = FrameGetFirstChild(List()); row; row = FrameGetNextChild(row)) {
            wchar_t name[kVnAcctNameMax + 1] = {};
            FrameSend(row, kVnAcctRowMsgName, reinterpret_cast<intptr_t>(name), 0);
            names.push_back(std::wstring(name) + (FrameGetChild(row, kVnAcctRowChildCurrent) ? L"*" : L""));
        }
        return names;
    }
    FrameId RowNamed(const std::wstring& wanted) const {
        for (FrameId row = FrameGetFirstChild(List()); row; row = FrameGetNextChild(row)) {
            wchar_t name[kVnAcctNameMax + 1] = {};
            FrameSend(row, kVnAcctRowMsgName, reinterpret_cast<intptr_t>(name), 0);
            if (wanted == name) return row;
        }
        return 0;
    }
    // The list is told the child id of the row, not its frame, so the name is first looked up with
    // RowNamed.
    void Select(const std::wstring& name) {
        FrameSend(List(), 88, intptr_t(FrameGetChildId(RowNamed(name))), 0);
        Step(0.016f);
    }
    bool SetEnabled() const { return FrameIsEnabled(FrameGetChild(m_page, kVnAcctChildSet)) != 0; }
    void Click(FrameId f) {
        FrameNotify(f, 6, 0, 0);
        Step(0.016f);
    }
    FrameId Confirm() const { return FrameGetChild(m_page, kVnAcctChildConfirm); }
    // Counts over everything sent since the test began, so a second request shows as 2 and not as
    // 1.
    size_t Requests84() const {
        size_t n = 0;
        for (const Words& w : Sent()) n += !w.empty() && w[0] == 84;
        return n;
    }
    // The first word names the page kind the answer is for and the second the error; the page has
    // to compare the kind with its own.
    void Answer(uint32_t code, uint32_t kind, uint32_t error = 0) {
        const uint32_t words[2] = {kind, error};
        Broadcast(code, words);
        Step(0.016f);
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnAcctNameTest, TheOwnNameIsOfferedAndTheDisplayNameCannotBeSetAgain) {
    ASSERT_NE(m_page, 0u);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Aila Thorn", L"Brannoc Vale*", L"Corwen Ash"}));
    EXPECT_TRUE(SetEnabled()) << "the first row is selected";
    Select(L"Brannoc Vale");
    EXPECT_FALSE(SetEnabled());
    Select(L"Corwen Ash");
    EXPECT_TRUE(SetEnabled());
}

TEST_F(VnAcctNameTest, TheConfirmationWaitsForTheExactNameAndAnswersCountOnlyWhilePending) {
    Select(L"Aila Thorn");
    Click(FrameGetChild(m_page, kVnAcctChildSet));
    ASSERT_NE(Confirm(), 0u);
    EXPECT_FALSE(SetEnabled()) << "one confirmation at a time";
    const FrameId edit = FrameGetChild(Confirm(), kVnAcctConfirmChildEdit);
    const FrameId ok = FrameGetChild(Confirm(), kVnAcctConfirmChildOk);
    // One letter too many, one too few, then the exact name. The matching case stands last because
    // the button must be left enabled for the click below.
    struct Case {
        const wchar_t* typed;
        bool enabled;
    } cases[] = {{L"", false}, {L"Aila Thorne", false}, {L"Aila Thor", false}, {L"Aila Thorn", true}};
    for (const Case& c : cases) {
        Typed(edit, c.typed);
        EXPECT_EQ(FrameIsEnabled(ok) != 0, c.enabled) << std::string(c.typed, c.typed + wcslen(c.typed));
    }
    // A stray answer before anything was sent is not this page's.
    Answer(0x100000B8, kVnPageAcctNameSet);
    // The same code closes the vendor at the end of this test, so a page that still stands proves
    // the early answer was ignored.
    EXPECT_TRUE(FrameIsValid(m_page));
    Click(ok);
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_EQ(Requests84(), 1u);
    EXPECT_FALSE(SetEnabled()) << "pending";
    // Both failures carry error 1 and differ only in the kind, so the kind alone decides that the
    // first one leaves the request pending.
    Answer(0x100000B3, 11, 1); // another page's failure
    EXPECT_FALSE(SetEnabled());
    Answer(0x100000B3, kVnPageAcctNameSet, 1);
    EXPECT_NE(FrameGetChild(m_page, kVnAcctChildError), 0u);
    EXPECT_TRUE(SetEnabled());
    // Again, and this time it is done: the vendor closes.
    Click(FrameGetChild(m_page, kVnAcctChildSet));
    // The first confirmation is gone, so its edit and button are looked up again; the handles
    // taken above belong to the old one.
    Typed(FrameGetChild(Confirm(), kVnAcctConfirmChildEdit), L"Aila Thorn");
    Click(FrameGetChild(Confirm(), kVnAcctConfirmChildOk));
    EXPECT_EQ(Requests84(), 2u);
    Answer(0x100000B8, kVnPageAcctNameSet);
    EXPECT_FALSE(FrameIsValid(m_vendor));
}

TEST_F(VnAcctNameTest, ARequestThatWasNotSentLeavesNothingPending) {
    // SetUp turned control on; without it the request cannot go out, and the page must drop its
    // pending state at once instead of waiting for an answer.
    vendorfeed::Controlled(false);
    Select(L"Aila Thorn");
    Click(FrameGetChild(m_page, kVnAcctChildSet));
    Typed(FrameGetChild(Confirm(), kVnAcctConfirmChildEdit), L"Aila Thorn");
    Click(FrameGetChild(Confirm(), kVnAcctConfirmChildOk));
    EXPECT_EQ(Requests84(), 0u);
    EXPECT_NE(FrameGetChild(m_page, kVnAcctChildError), 0u) << "the generic error is shown";
    EXPECT_TRUE(SetEnabled()) << "nothing waits";
}

} // namespace

} // namespace uivendor_vn_acct_name_test
