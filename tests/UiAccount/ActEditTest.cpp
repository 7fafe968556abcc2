// The account edit screen on the UI harness: the menu page by account type, the choices and the
// web site, the password reset with its answers and the web notice. The account operations are
// replaced by a recorder; answers are posted as events; opened web links are heard as the UI's
// URL broadcast.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActEdit.h"
#include "Ui/Account/ActTest.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_edit_test {

namespace {

// Holds both sides of the replaced account operations: type is set by a test and read by the
// screen, while the vectors collect what the screen asked for. Resets and cancels arrive through
// the calls installed in SetUp, and urls through a listener frame subscribed to the URL broadcast.
// Answers are not automatic: after a reset request the screen waits until the test posts one with
// Answer.
struct Recorded {
    uint32_t type = 0;
    std::vector<std::wstring> resets;
    std::vector<uint32_t> cancels;
    std::vector<std::string> urls;
};
Recorded& Rec() {
    static Recorded r;
    return r;
}

// The address comes as a narrow string in wparam and is copied into the record, so the pointer is
// not kept after the message. Everything else goes to the default handler.
intptr_t UrlListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgUrlOpen) {
        Rec().urls.emplace_back(reinterpret_cast<const char*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class ActEditTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        // The record is static and shared by the tests, so it is emptied before the calls and the
        // listener can write to it.
        Rec() = Recorded{};
        ActAccountCalls calls{};
        calls.accountType = [] { return Rec().type; };
        calls.requestPasswordReset = [](const wchar_t* account) { Rec().resets.emplace_back(account); };
        calls.cancelRequests = [](uint32_t n) { Rec().cancels.push_back(n); };
        calls.getAccountName = [](wchar_t* out, uint32_t size) { std::wcsncpy(out, L"kestrel@mail.example", size); };
        UiTestSetAccountCalls(&calls);
        FrameSubscribe(Create(&UrlListenerProc, 0, 90), kUiMsgUrlOpen);
    }
    void TearDown() override {
        UiTestSetAccountCalls(nullptr);
        UiHarness::TearDown();
    }
    FrameId MakeScreen(uint32_t style, uint32_t type = 0) {
        // The type must be set before the screen is created, because the screen picks its menu
        // page from the account type.
        Rec().type = type;
        const FrameId s = Create(&ActEditProc, style, 2, 0, nullptr);
        FrameSetRect(s, FramePoint{0, 0}, FrameSize{1024, 768});
        Step(0.016f);
        return s;
    }
    static FrameId Part(FrameId s, uint32_t id) { return FrameGetChild(s, id); }
    // The message goes to the button itself, not to the screen as a notification, so the button's
    // own state counts: pressing a disabled Next does nothing.
    static void Press(FrameId s, uint32_t id) { FrameSend(Part(s, id), 70, 0, 0); }
    // The body is the result in the first 4 bytes and the text after it, padded with zeros. The
    // default 132 bytes leave 128 for the text, which is 64 characters of two bytes. Longer text
    // is cut there and has no terminator. The size must be at least 4, or the subtraction wraps
    // around.
    void Answer(int32_t result, const std::wstring& text, size_t size = 132) {
        std::vector<uint8_t> bytes(size, 0);
        std::memcpy(bytes.data(), &result, 4);
        const size_t n = std::min(text.size() * 2, size - 4);
        std::memcpy(bytes.data() + 4, text.data(), n);
        PostEvent(kGcEventAccountText, 0, bytes);
    }
    // Goes down from the box through its dialog, view and content to the text, and gives an empty
    // string if a step is missing.
    static std::wstring MessageOfBox(FrameId box) {
        const FrameId dialog = FrameGetChild(box, 0);
        const FrameId view = dialog ? FrameGetChild(dialog, kDlgMsgChildMessage) : 0;
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
};

TEST(ActEditPagesTest, MenuPageFormAndTitleByAccountType) {
    struct Case {
        uint32_t type;
        int32_t page;
        const wchar_t* form;
        uint32_t title;
    };
    // Types 4 and 13 share page 19. Pages 18 and 19 share a form but not a title (151 and 150).
    // Type 7 gets the same page as type 0.
    const Case cases[] = {
        {0, 15, L"ActEdit-TypeDefault", 149}, {9, 18, L"ActEdit-TypeVQCoin", 151},
        {4, 19, L"ActEdit-TypeVQCoin", 150},  {13, 19, L"ActEdit-TypeVQCoin", 150},
        {8, 21, L"ActEdit-TypeZuvetta", 153}, {7, 15, L"ActEdit-TypeDefault", 149},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActEditMenuPage(c.type), c.page) << c.type;
        EXPECT_EQ(std::wstring(ActEditPageForm(c.page)), c.form) << c.type;
        EXPECT_EQ(ActEditPageTitle(c.page), c.title) << c.type;
    }
    EXPECT_EQ(std::wstring(ActEditPageForm(13)), L"ActEdit-Base");
    EXPECT_EQ(ActEditPageTitle(14), 339u);
}

TEST(ActEditPagesTest, ChoicesLeadToTheWebPagesOfTheMenu) {
    struct Case {
        uint32_t child;
        int32_t page, target;
    };
    // The target depends on the choice and the page together: the address choice leads to 7, 6, 10
    // or 2 on pages 18, 19, 21 and 15. The password choice gives 3 on both 15 and 21. Cancel has
    // no target, shown as -1.
    const Case cases[] = {
        {kActEditChildAccountName, 15, 11}, {kActEditChildPassword, 18, 7},  {kActEditChildPassword, 19, 6},
        {kActEditChildPassword, 15, 3},     {kActEditChildPassword, 21, 3},  {kActEditChildAddress, 18, 7},
        {kActEditChildAddress, 19, 6},      {kActEditChildAddress, 21, 10},  {kActEditChildAddress, 15, 2},
        {kActEditChildCancel, 15, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ActEditChoiceTarget(c.child, c.page), c.target) << c.child << " " << c.page;
}

TEST_F(ActEditTest, ZuvettaMenuHasNoAccountNameChoiceAndItsOwnForm) {
    const FrameId s = MakeScreen(0, 8);
    EXPECT_EQ(ActEditGetPage(s), kActEditPageMenuZuvetta);
    Array<wchar_t> title;
    CtlTextGetSource(Part(s, kActEditChildTopBar), &title);
    EXPECT_EQ(std::wstring(title.Count() ? title.Data() : L""), std::wstring(TextEncode(153)));
    EXPECT_EQ(Part(s, kActEditChildAccountName), 0u);
    EXPECT_TRUE(Shown(Part(s, kActEditChildPassword)));
    EXPECT_TRUE(Shown(Part(s, kActEditChildAddress)));
    // The log line about the missing form shows which form the screen asked for; the choices
    // checked above are there without it.
    EXPECT_GE(LogCount(L"form \"ActEdit-TypeZuvetta\" is missing"), 1u);
    // The contrast case: a type 0 screen does have the account name choice, so its absence above
    // comes from the type.
    const FrameId other = MakeScreen(0, 0);
    EXPECT_TRUE(Shown(Part(other, kActEditChildAccountName)));
}

TEST_F(ActEditTest, NextWaitsForAChoiceAndEveryChoiceOpensTheWebSiteOnThePage) {
    const FrameId s = MakeScreen(0, 9);
    EXPECT_FALSE(Enabled(Part(s, kActEditChildNext)));
    Press(s, kActEditChildNext);
    EXPECT_TRUE(Rec().urls.empty());
    for (uint32_t child : {kActEditChildPassword, kActEditChildAddress}) {
        Press(s, child);
        EXPECT_TRUE(Enabled(Part(s, kActEditChildNext))) << child;
        // The addresses add up over the loop, so each round compares with the count just before
        // its own press.
        const size_t before = Rec().urls.size();
        Press(s, kActEditChildNext);
        EXPECT_EQ(Rec().urls.size(), before + 1) << child;
        EXPECT_EQ(ActEditGetPage(s), kActEditPageMenuCoin);
    }
    ClearNotices();
    Press(s, kActEditChildCancel);
    EXPECT_EQ(NoticesOf(6, s).size(), 1u);
    // Cancel raises the notice at once, but the screen is only checked to be gone after time has
    // passed.
    Advance(0.4f);
    EXPECT_FALSE(FrameIsValid(s));
}

TEST_F(ActEditTest, ResetRefusedWith84OffersTheWebSiteOnPage14) {
    const FrameId s = MakeScreen(kActEditStyleReset);
    EXPECT_EQ(ActEditGetPage(s), kActEditPageReset);
    EXPECT_EQ(ActEditWebGetPage(Part(s, kActEditChildWeb)), kActEditPageReset);
    ASSERT_NE(Part(s, kActEditChildReset), 0u);
    EXPECT_TRUE(Enabled(Part(s, kActEditChildReset)));
    Press(s, kActEditChildReset);
    EXPECT_EQ(Rec().resets, std::vector<std::wstring>{L"kestrel@mail.example"});
    // The wait dialog's child id is a base plus the number of the request it belongs to.
    const FrameId wait = Part(s, kActEditChildWait + kActEditRequestReset);
    ASSERT_NE(wait, 0u);
    EXPECT_FALSE(Enabled(Part(s, kActEditChildCancel)));
    FrameNotify(wait, 7, 0, 0);
    EXPECT_EQ(Rec().cancels, std::vector<uint32_t>{kActEditRequestReset});
    // The request was already cancelled, but its answer still counts: 84 removes the wait and
    // moves the screen to the web page.
    Answer(84, L"");
    EXPECT_FALSE(FrameIsValid(wait));
    EXPECT_EQ(ActEditGetPage(s), kActEditPageResetWeb);
    // Reaching this page opens the web site once without a press. The two presses of Next below
    // bring the count to 3.
    EXPECT_EQ(Rec().urls.size(), 1u);
    EXPECT_TRUE(Shown(Part(s, kActEditChildNext)));
    EXPECT_TRUE(Enabled(Part(s, kActEditChildNext)));
    EXPECT_FALSE(Shown(Part(s, kActEditChildReset)));
    EXPECT_TRUE(Shown(Part(s, kActEditChildWeb)));
    Press(s, kActEditChildNext);
    Press(s, kActEditChildNext);
    EXPECT_EQ(Rec().urls.size(), 3u);
    EXPECT_EQ(ActEditGetPage(s), kActEditPageResetWeb);
}

TEST_F(ActEditTest, ResetSuccessNamesTheServersTextAndItsBoxCloses) {
    const FrameId s = MakeScreen(kActEditStyleReset);
    Press(s, kActEditChildReset);
    // A text that fills its field to the end is cut inside it.
    Answer(0, std::wstring(80, L'q'));
    const FrameId box = Part(s, kActEditChildDone);
    ASSERT_NE(box, 0u);
    // Of the 80 characters sent, 64 fill the field and leave no terminator. The screen shows 63,
    // the last place being given up for the end of the string.
    EXPECT_EQ(MessageOfBox(box), std::wstring(TextEncodeParams(341, kTextParamStr1, std::wstring(63, L'q').c_str(), 0u)));
    EXPECT_TRUE(Enabled(Part(s, kActEditChildCancel)));
    ClearNotices();
    FrameNotify(box, 6, 0, 0);
    // Closing the success box makes the screen itself raise 6, unlike the error box in the next
    // test, which returns to the reset page.
    EXPECT_EQ(NoticesOf(6, s).size(), 1u);
}

TEST_F(ActEditTest, ResetErrorShowsTheDialogAndClosingItEnablesThePage) {
    const FrameId s = MakeScreen(kActEditStyleReset);
    Press(s, kActEditChildReset);
    Answer(17, L"");
    const FrameId error = Part(s, kActEditChildError);
    ASSERT_NE(error, 0u);
    FrameNotify(error, 6, 0, 0);
    EXPECT_FALSE(FrameIsValid(error));
    EXPECT_TRUE(Enabled(Part(s, kActEditChildReset)));
    EXPECT_EQ(ActEditGetPage(s), kActEditPageReset);
    // Cancelled: nothing more; an answer with no request running is ignored.
    Press(s, kActEditChildReset);
    Answer(1, L"");
    EXPECT_EQ(Part(s, kActEditChildError), 0u);
    EXPECT_EQ(Part(s, kActEditChildDone), 0u);
    Answer(0, L"late");
    EXPECT_EQ(Part(s, kActEditChildDone), 0u);
    // Just the two presses sent a request; closing the error dialog did not retry.
    EXPECT_EQ(Rec().resets.size(), 2u);
}

} // namespace

} // namespace uiaccount_act_edit_test
