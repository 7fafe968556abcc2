// The account creation wizard on the UI harness: the way through the pages with the buttons'
// states, the request behind the wait, its answers (success with the address after it, refusal,
// cancel) and closing. The account operations are replaced by a recorder; answers are posted as
// events.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCrAddress.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Account/ActTest.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_create_test {

namespace {

// The calls share one list, so a test can check the order between different operations and not
// only that each took place.
struct Recorded {
    std::vector<std::string> calls; // in order
    std::wstring email, password;
    std::vector<std::wstring> address;
    std::vector<uint32_t> cancels;
};
// The recorder functions are lambdas without captures and cannot reach the fixture, so the record
// is kept in a static that both sides can see.
Recorded& Rec() {
    static Recorded r;
    return r;
}

const wchar_t kPassword[] = L"hazel-wren-7";

class ActCreateTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        // The static record outlives a test, so it is emptied before each one.
        Rec() = Recorded{};
        ActAccountCalls calls{};
        calls.createAccount = [](const wchar_t* e, const wchar_t* p) {
            Rec().calls.push_back("create");
            Rec().email = e;
            Rec().password = p;
        };
        // The seven texts are copied into strings at once, so the checks do not rely on the
        // wizard's buffers after the call.
        calls.setAccountAddress = [](const wchar_t* const texts[7]) {
            Rec().calls.push_back("address");
            Rec().address.assign(texts, texts + 7);
        };
        calls.cancelRequests = [](uint32_t n) { Rec().cancels.push_back(n); };
        calls.logout = [] { Rec().calls.push_back("logout"); };
        UiTestSetAccountCalls(&calls);
    }
    // The replacement is taken out before the harness goes down, so it does not reach the tests
    // that follow.
    void TearDown() override {
        UiTestSetAccountCalls(nullptr);
        UiHarness::TearDown();
    }
    FrameId MakeWizard() {
        // The wizard receives the address of a fixture member, which lives until after TearDown
        // and so outlasts the wizard.
        const FrameId w = Create(&ActCreateProc, 0, 1, reinterpret_cast<intptr_t>(&m_territory), nullptr);
        FrameSetRect(w, FramePoint{0, 0}, FrameSize{1024, 768});
        Step(0.016f);
        return w;
    }
    static FrameId Part(FrameId w, uint32_t id) { return FrameGetChild(w, id); }
    // Returns the stored source text and not the resolved one, so titles are compared with
    // TextEncode of their id and need no loaded strings. An empty source gives an empty title.
    static std::wstring Title(FrameId w) {
        Array<wchar_t> source;
        CtlTextGetSource(Part(w, kActCreateChildTopBar), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    // Sends the press message straight to the part, without a mouse click. Whether the player
    // could press it is a separate question, which the tests ask with Enabled.
    static void Press(FrameId w, uint32_t id) { FrameSend(Part(w, id), 70, 0, 0); }
    void TypeInto(FrameId page, uint32_t box, const std::wstring& text) {
        FrameSetFocus(FrameGetChild(page, box));
        TypeText(text);
    }
    // Leaves the first address line empty and fills the second, which is enough for a complete
    // address and lets a test see that the two are not mixed up.
    void FillAddress(FrameId w) {
        const FrameId page = Part(w, kActCreateChildAddress);
        TypeInto(page, kActCrAddrChildFirst, L"Ida");
        TypeInto(page, kActCrAddrChildLast, L"Brenner");
        TypeInto(page, kActCrAddrChildAddress2, L"Flat 2");
        TypeInto(page, kActCrAddrChildPostal, L"1234");
        TypeInto(page, kActCrAddrChildCity, L"Oxmoor");
        const FrameId list = FrameGetChild(page, kActCrAddrChildCountry);
        // The player picks the second item (the first country): message 81 would not tell the
        // page, so the list's change notice is raised as the list does.
        FrameSend(list, 81, 1, 0);
        FrameNotify(list, 6, 1, 0);
    }
    // The confirmation can be replaced by a differing text to keep the page incomplete.
    void FillEmail(FrameId w, const wchar_t* confirmation = L"kestrel@mail.example") {
        const FrameId page = Part(w, kActCreateChildEmail);
        TypeInto(page, kActCrEmailChildEmail, L"kestrel@mail.example");
        TypeInto(page, kActCrEmailChildEmailVerify, confirmation);
        TypeInto(page, kActCrEmailChildPassword, kPassword);
        TypeInto(page, kActCrEmailChildPasswordVerify, kPassword);
    }
    // Goes from the introduction to a complete e-mail page.
    FrameId ToCreate() {
        // The order matters: a page is filled only after the button before it has opened it, and
        // each step makes the next button usable.
        const FrameId w = MakeWizard();
        FrameSend(FrameGetChild(Part(w, kActCreateChildIntro), kActCreateIntroChildChoose), 70, 0, 0);
        Press(w, kActCreateChildNext);
        FillAddress(w);
        Press(w, kActCreateChildNext);
        FillEmail(w);
        return w;
    }
    void Answer(int32_t result) {
        // The result is the first four bytes of a 184-byte payload and the rest stays zero: 17 is
        // stored as 11 00 00 00.
        std::vector<uint8_t> bytes(184, 0);
        std::memcpy(bytes.data(), &result, 4);
        PostEvent(kGcEventAccountCreated, 0, bytes);
    }
    int32_t m_territory = 0;
};

TEST_F(ActCreateTest, PagesOpenInTurnAndKeepWhatWasTyped) {
    const FrameId w = MakeWizard();
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageIntro);
    EXPECT_EQ(Title(w), std::wstring(TextEncode(78)));
    ASSERT_NE(Part(w, kActCreateChildNext), 0u);
    // Next exists from the start but stays off until a choice is made on the introduction.
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildNext)));
    EXPECT_TRUE(Shown(Part(w, kActCreateChildCancel)));
    FrameSend(FrameGetChild(Part(w, kActCreateChildIntro), kActCreateIntroChildChoose), 70, 0, 0);
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildNext)));
    Press(w, kActCreateChildNext);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageAddress);
    EXPECT_EQ(Title(w), std::wstring(TextEncode(75)));
    EXPECT_FALSE(Shown(Part(w, kActCreateChildIntro)));
    // Cancel belongs to the introduction; on the address page Previous is shown instead.
    EXPECT_FALSE(Shown(Part(w, kActCreateChildCancel)));
    EXPECT_TRUE(Shown(Part(w, kActCreateChildPrev)));
    // Next stays off until the address is complete.
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildNext)));
    FillAddress(w);
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildNext)));
    Press(w, kActCreateChildNext);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageEmail);
    EXPECT_EQ(Title(w), std::wstring(TextEncode(76)));
    EXPECT_FALSE(Shown(Part(w, kActCreateChildAddress)));
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildCreate)));
    // Two letters are swapped in the confirmation, so three of the four rules hold and Create must
    // still be off.
    FillEmail(w, L"kestrel@mail.exampel");
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildCreate)));
    // Typing into the box again replaces the wrong confirmation, and the page's new notice turns
    // Create on.
    TypeInto(Part(w, kActCreateChildEmail), kActCrEmailChildEmailVerify, L"kestrel@mail.example");
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildCreate)));
    // Back and forth again: both pages as they were.
    Press(w, kActCreateChildPrev);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageAddress);
    // Next is on without any new typing, so the wizard has to remember the completeness of a page
    // that was left.
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildNext)));
    AccountAddress address;
    FrameSend(Part(w, kActCreateChildAddress), kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&address));
    EXPECT_EQ(std::wstring(address.lastName), L"Brenner");
    Press(w, kActCreateChildNext);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageEmail);
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildCreate)));
    Press(w, kActCreateChildPrev);
    Press(w, kActCreateChildPrev);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageIntro);
    // Walking through the pages in both directions must not start any request, not even a logout.
    EXPECT_TRUE(Rec().calls.empty());
}

TEST_F(ActCreateTest, SuccessSendsTheAddressOnceAfterTheRequestAndClosingLogsOut) {
    const FrameId w = ToCreate();
    Press(w, kActCreateChildCreate);
    // Only the creation has gone out at this point. The address waits for the answer, so a refused
    // creation never sends it.
    EXPECT_EQ(Rec().calls, std::vector<std::string>{"create"});
    EXPECT_EQ(Rec().email, L"kestrel@mail.example");
    EXPECT_EQ(Rec().password, kPassword);
    ASSERT_NE(Part(w, kActCreateChildWait), 0u);
    // Create and Previous are off during the wait, so the request cannot be doubled and its data
    // cannot be changed.
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildCreate)));
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildPrev)));
    Answer(0);
    EXPECT_EQ(Part(w, kActCreateChildWait), 0u);
    // Both the removal of the wait and the address call follow from this one answer.
    EXPECT_EQ(Rec().calls, (std::vector<std::string>{"create", "address"}));
    ASSERT_EQ(Rec().address.size(), 7u);
    EXPECT_EQ(Rec().address[0], L"Ida");
    EXPECT_EQ(Rec().address[1], L"Brenner");
    EXPECT_EQ(Rec().address[2], L"");
    EXPECT_EQ(Rec().address[3], L"Flat 2");
    EXPECT_EQ(Rec().address[4], L"1234");
    EXPECT_EQ(Rec().address[5], L"Oxmoor");
    // A second answer changes nothing: no request runs.
    Answer(0);
    EXPECT_EQ(Rec().calls.size(), 2u);
    const FrameId box = Part(w, kActCreateChildDone);
    ASSERT_NE(box, 0u);
    // Clears the notices raised on the way here, so the count below covers the closing alone.
    ClearNotices();
    // Notice 6 from the success box closes the wizard: the parent is told and the logout is called
    // at once, while the frame itself goes only after the fade.
    FrameNotify(box, 6, 0, 0);
    EXPECT_EQ(NoticesOf(6, w).size(), 1u);
    EXPECT_EQ(Rec().calls.back(), "logout");
    Advance(0.4f);
    EXPECT_FALSE(FrameIsValid(w));
    for (const std::wstring& line : LogLines()) EXPECT_EQ(line.find(kPassword), std::wstring::npos) << line;
}

TEST_F(ActCreateTest, RefusalShowsTheErrorAndKeepsTheFields) {
    const FrameId w = ToCreate();
    Press(w, kActCreateChildCreate);
    // A result other than success or cancellation: the wait gives way to the error box, and no
    // address is sent.
    Answer(17);
    EXPECT_EQ(Part(w, kActCreateChildWait), 0u);
    const FrameId error = Part(w, kActCreateChildError);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(ActCreateGetPage(w), kActCreatePageEmail);
    // Create stays off while the error box is open and comes back when the box is closed by its
    // notice 6.
    EXPECT_FALSE(Enabled(Part(w, kActCreateChildCreate)));
    EXPECT_EQ(Rec().calls, std::vector<std::string>{"create"});
    FrameNotify(error, 6, 0, 0);
    EXPECT_FALSE(FrameIsValid(error));
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildCreate)));
    AccountPassword typed;
    // Read from the page after the refusal, which shows that the player can try again without
    // typing everything anew.
    FrameSend(Part(w, kActCreateChildEmail), kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&typed));
    EXPECT_EQ(std::wstring(typed.email), L"kestrel@mail.example");
    EXPECT_EQ(std::wstring(typed.password), kPassword);
    // The record holds the password in plain text, so it is overwritten before it goes out of
    // scope.
    MemWipe(&typed, sizeof typed);
}

TEST_F(ActCreateTest, CancellingTheWaitCancelsTheRequestAndItsAnswerEnablesTheParts) {
    const FrameId w = ToCreate();
    Press(w, kActCreateChildCreate);
    // Notice 7 is the wait's cancel. It only asks for the request to be cancelled; the parts are
    // enabled when the answer arrives.
    FrameNotify(Part(w, kActCreateChildWait), 7, 0, 0);
    EXPECT_EQ(Rec().cancels, std::vector<uint32_t>{0u});
    // Result 1 is the answer to a cancelled request: unlike 17 it opens no error box, since the
    // player asked for it.
    Answer(1);
    EXPECT_EQ(Part(w, kActCreateChildWait), 0u);
    EXPECT_EQ(Part(w, kActCreateChildError), 0u);
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildCreate)));
    EXPECT_TRUE(Enabled(Part(w, kActCreateChildPrev)));
    // A short answer is a failure, never a success.
    Press(w, kActCreateChildCreate);
    // Two zero bytes are too few for the four-byte result. Taken as a number they would look like
    // 0, the success, so the size has to be checked before the value.
    PostEvent(kGcEventAccountCreated, 0, std::vector<uint8_t>(2, 0));
    EXPECT_NE(Part(w, kActCreateChildError), 0u);
    // Two creations and no address: neither the cancelled nor the short answer counted as a
    // success.
    EXPECT_EQ(Rec().calls, (std::vector<std::string>{"create", "create"}));
}

TEST_F(ActCreateTest, CancelOnTheIntroductionFadesOutTellsTheParentAndLogsOut) {
    const FrameId w = MakeWizard();
    ClearNotices();
    Press(w, kActCreateChildCancel);
    // The notice and the logout come with the press and do not wait for the fade.
    EXPECT_EQ(NoticesOf(6, w).size(), 1u);
    EXPECT_EQ(Rec().calls, std::vector<std::string>{"logout"});
    // The wizard is disabled while it fades, so a second press cannot close it twice.
    EXPECT_FALSE(Enabled(w));
    // After 0.1 seconds the fade is under way, and after 0.4 in all the frame is gone.
    Step(0.1f);
    EXPECT_LT(FrameGetAlpha(w), 1.0f);
    Advance(0.3f);
    EXPECT_FALSE(FrameIsValid(w));
    // The count is still one after the frame is gone, so its removal does not tell the parent
    // again.
    EXPECT_EQ(NoticesOf(6, w).size(), 1u);
}

} // namespace

} // namespace uiaccount_act_create_test
