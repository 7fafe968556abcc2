// The e-mail validation notice and the change-e-mail dialog on the UI harness: the ways on, the
// resend with its wait and error dialogs, the local checks before a change and the change's
// answer. The account operations are replaced by a recorder; answers are posted as events.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCtlChangeEmail.h"
#include "Ui/Account/ActDlgValidationError.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <cwchar>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_dlg_validation_test {

namespace {

// Stands in for the account operations: the calls installed by SetUp write here instead of
// reaching a server. A test presses something in a dialog, reads here what would have been
// requested, then posts the answer itself as an event. Nothing is answered on its own, so a dialog
// stays in its waiting state until the test calls Answer or PostEvent.
struct Recorded {
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    uint32_t resends = 0;
    std::vector<uint32_t> cancels;
};
// A function-local static lets the lambdas in SetUp reach the record without capturing anything.
Recorded& Rec() {
    static Recorded r;
    return r;
}

class ActDlgValidationTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        // The record outlives a single test, so it is emptied here; otherwise counts such as
        // resends would carry over from the test before.
        Rec() = Recorded{};
        ActAccountCalls calls{};
        calls.changeEmail = [](const wchar_t* e, const wchar_t* p) { Rec().changes.emplace_back(e, p); };
        calls.requestValidation = [] { ++Rec().resends; };
        calls.cancelRequests = [](uint32_t n) { Rec().cancels.push_back(n); };
        // This is the account's current address, which the local checks compare a new one with.
        // wcsncpy ends the text only if there is room: the 15 characters need a size of at least
        // 16.
        calls.getAccountName = [](wchar_t* out, uint32_t size) { std::wcsncpy(out, L"old@example.com", size); };
        UiTestSetAccountCalls(&calls);
    }
    void TearDown() override {
        UiTestSetAccountCalls(nullptr);
        UiHarness::TearDown();
    }
    // The notice receives a pointer to m_arg, which in turn points to m_reply. Both are members so
    // that they outlive this call and stay valid while the test works with the notice.
    FrameId MakeNotice(uint32_t state = 3) {
        MemZero(&m_reply, sizeof m_reply);
        std::wcsncpy(m_reply.accountName, L"old@example.com", 63);
        m_arg = ActValidationArg{&m_reply, state};
        const FrameId n = FrameCreate(Parent(), 0, 4, &ActDlgValidationErrorProc, reinterpret_cast<intptr_t>(&m_arg), nullptr);
        FrameSetRect(n, FramePoint{100, 100}, FrameSize{400, 300});
        Step(0.016f);
        return n;
    }
    FrameId MakeChange() {
        const FrameId d = FrameCreate(Parent(), 0, 3, &ActCtlChangeEmailProc, 0, L"Rename");
        FrameSetRect(d, FramePoint{100, 100}, FrameSize{400, 300});
        Step(0.016f);
        return d;
    }
    // Text goes in as typing, which lands in the focused frame, so each box must get the focus
    // before its text.
    void Fill(FrameId dialog, const wchar_t* one, const wchar_t* two, const wchar_t* pass) {
        const std::pair<uint32_t, const wchar_t*> fields[] = {
            {kActEmailChildEmail1, one}, {kActEmailChildEmail2, two}, {kActEmailChildPass, pass}};
        for (const auto& [id, text] : fields) {
            FrameSetFocus(FrameGetChild(dialog, id));
            TypeText(text);
        }
    }
    // The size is separate from the result so that a test can post a truncated answer. Below 4
    // bytes the result is not copied and the body is only zeros; from 4 bytes on it stands at
    // offset 0.
    void Answer(uint32_t code, int32_t result, size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        if (size >= 4) std::memcpy(bytes.data(), &result, 4);
        PostEvent(code, 0, bytes);
    }
    // Walks from the box to its dialog (child 0), the message view, the view's content and finally
    // that text's source. If one of these is absent the result is an empty string, so a comparison
    // fails instead of using a null frame.
    static std::wstring MessageOfBox(FrameId box) {
        const FrameId dialog = FrameGetChild(box, 0);
        const FrameId view = dialog ? FrameGetChild(dialog, kDlgMsgChildMessage) : 0;
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    GcLoginResult m_reply;
    ActValidationArg m_arg{};
};

TEST_F(ActDlgValidationTest, NoticeNamesTheAccountAndRaisesEachWayOn) {
    const FrameId notice = MakeNotice();
    Array<wchar_t> source;
    CtlTextGetSource(FrameGetChild(notice, kActValidChildText), &source);
    EXPECT_EQ(std::wstring(source.Data()), std::wstring(TextEncodeParams(334, kTextParamStr1, L"old@example.com", 0u)));
    struct Case {
        uint32_t child, code, raised;
    };
    // Each case pairs the code a child sends with the notice expected from the dialog. The two
    // differ: Logout sends 6 and raises 7, while Change sends 7 and raises 6.
    for (const Case& c : {Case{kActValidChildChange, 7, 6}, Case{kActValidChildContinue, 7, 8},
                          Case{kActValidChildLogout, 6, 7}}) {
        ClearNotices();
        FrameNotify(FrameGetChild(notice, c.child), c.code, 1, 0);
        EXPECT_EQ(NoticesOf(c.raised, notice).size(), 1u) << c.child;
    }
    EXPECT_EQ(Rec().resends, 0u);
}

TEST_F(ActDlgValidationTest, ResendRunsBehindTheWaitAndRetriesAfterAnError) {
    const FrameId notice = MakeNotice();
    FrameNotify(FrameGetChild(notice, kActValidChildResend), 7, 1, 0);
    EXPECT_EQ(Rec().resends, 1u);
    EXPECT_FALSE(FrameIsEnabled(notice));
    ASSERT_NE(FrameGetChild(notice, kActValidChildWait), 0u);
    // Cancelling the wait cancels the request; its answer (1) enables the notice again.
    FrameNotify(FrameGetChild(notice, kActValidChildWait), 7, 0, 0);
    // The number tells which request is cancelled: 3 for the validation mail here, 2 for the
    // address change in the last test.
    EXPECT_EQ(Rec().cancels, std::vector<uint32_t>{3u});
    Answer(kGcEventValidation, 1, 4);
    EXPECT_EQ(FrameGetChild(notice, kActValidChildWait), 0u);
    EXPECT_TRUE(FrameIsEnabled(notice));
    // A failure shows the error dialog; its retry sends again; success raises 9.
    FrameNotify(FrameGetChild(notice, kActValidChildResend), 7, 1, 0);
    Answer(kGcEventValidation, 17, 4);
    const FrameId error = FrameGetChild(notice, kActValidChildError);
    ASSERT_NE(error, 0u);
    FrameNotify(error, 7, 0, 0);
    // The three sends are the one cancelled, the one answered with 17, and the retry from the
    // error dialog.
    EXPECT_EQ(Rec().resends, 3u);
    EXPECT_FALSE(FrameIsValid(error));
    ClearNotices();
    Answer(kGcEventValidation, 0, 4);
    EXPECT_EQ(NoticesOf(9, notice).size(), 1u);
    // A short answer is a failure, never a success.
    FrameNotify(FrameGetChild(notice, kActValidChildResend), 7, 1, 0);
    ClearNotices();
    // The two bytes posted are both zero, just as a success would begin, so only the length can
    // tell this answer from a success.
    Answer(kGcEventValidation, 0, 2);
    EXPECT_TRUE(NoticesOf(9, notice).empty());
    EXPECT_NE(FrameGetChild(notice, kActValidChildError), 0u);
}

TEST_F(ActDlgValidationTest, SubmitNeedsAllThreeBoxes) {
    const FrameId dialog = MakeChange();
    const FrameId submit = FrameGetChildByName(dialog, L"BtnSubmit");
    ASSERT_NE(submit, 0u);
    EXPECT_FALSE(FrameIsEnabled(submit));
    FrameSetFocus(FrameGetChild(dialog, kActEmailChildEmail1));
    TypeText(L"new@example.com");
    FrameSetFocus(FrameGetChild(dialog, kActEmailChildEmail2));
    TypeText(L"new@example.com");
    // Both addresses are filled and match, yet the button stays disabled until the password has
    // text too.
    EXPECT_FALSE(FrameIsEnabled(submit));
    FrameSetFocus(FrameGetChild(dialog, kActEmailChildPass));
    TypeText(L"pw");
    EXPECT_TRUE(FrameIsEnabled(submit));
}

TEST_F(ActDlgValidationTest, LocalChecksRefuseBeforeTheServer) {
    struct Case {
        const wchar_t* one;
        const wchar_t* two;
        std::wstring message;
    };
    // Each row trips one check. The first repeats the current account name from the recorder, the
    // second has two different addresses, and the third has equal, new addresses without an at
    // sign. The password is filled each time, so it cannot be the cause.
    const Case cases[] = {
        {L"old@example.com", L"old@example.com", TextEncode(317)},
        {L"new@example.com", L"other@example.com", TextEncode(316)},
        {L"no-at-sign", L"no-at-sign", TextEncodeParams(1276, kTextParamStr1, L"no-at-sign", 0u)},
    };
    for (const Case& c : cases) {
        const FrameId dialog = MakeChange();
        Fill(dialog, c.one, c.two, L"pw");
        FrameNotify(FrameGetChildByName(dialog, L"BtnSubmit"), 6, 0, 0);
        EXPECT_TRUE(Rec().changes.empty()) << c.one;
        const FrameId box = FrameGetChild(dialog, kActEmailChildBox);
        ASSERT_NE(box, 0u) << c.one;
        EXPECT_EQ(MessageOfBox(box), c.message) << c.one;
        // Closing the box empties the password and focuses it.
        FrameNotify(box, 6, 0, 0);
        EXPECT_FALSE(FrameIsValid(box));
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(dialog, kActEmailChildPass)), 0u);
        EXPECT_EQ(FrameGetFocus(), FrameGetChild(dialog, kActEmailChildPass));
        // Each case starts with a new dialog, so text and focus from one row cannot affect the
        // next.
        FrameDestroy(dialog);
    }
}

TEST_F(ActDlgValidationTest, ChangeIsSentAndItsAnswerHandled) {
    const FrameId dialog = MakeChange();
    Fill(dialog, L"new@example.com", L"new@example.com", L"pw");
    FrameNotify(FrameGetChildByName(dialog, L"BtnSubmit"), 6, 0, 0);
    ASSERT_EQ(Rec().changes.size(), 1u);
    EXPECT_EQ(Rec().changes[0].first, L"new@example.com");
    EXPECT_EQ(Rec().changes[0].second, L"pw");
    // While the request runs the whole dialog is disabled, and the wait dialog is the child that
    // takes the cancel.
    EXPECT_FALSE(FrameIsEnabled(dialog));
    ASSERT_NE(FrameGetChild(dialog, kActEmailChildWait), 0u);
    FrameNotify(FrameGetChild(dialog, kActEmailChildWait), 7, 0, 0);
    EXPECT_EQ(Rec().cancels, std::vector<uint32_t>{2u});
    Answer(kGcEventEmailChanged, 1, 260);
    // The cancel alone does not end the wait here; the test posts answer 1 and then finds the
    // dialog enabled and the wait gone.
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(FrameGetChild(dialog, kActEmailChildWait), 0u);
    // An error shows the error dialog; its retry submits again.
    FrameNotify(FrameGetChildByName(dialog, L"BtnSubmit"), 6, 0, 0);
    Answer(kGcEventEmailChanged, 23, 260);
    const FrameId error = FrameGetChild(dialog, kActEmailChildBox);
    ASSERT_NE(error, 0u);
    FrameNotify(error, 7, 0, 0);
    // The three requests are the first submit, the submit after the cancel, and the retry. The
    // boxes kept their text throughout, as the test types nothing again.
    EXPECT_EQ(Rec().changes.size(), 3u);
    // Success without the two addresses is not reported as a change.
    ClearNotices();
    Answer(kGcEventEmailChanged, 0, 4);
    EXPECT_TRUE(NoticesOf(6, dialog).empty());
    // Removes the box by hand, without the close notification that would empty the password, so
    // the next submit still has all three texts.
    FrameDestroy(FrameGetChild(dialog, kActEmailChildBox));
    FrameNotify(FrameGetChildByName(dialog, L"BtnSubmit"), 6, 0, 0);
    ClearNotices();
    // Value-initialised, so whatever is not set below stays zero. Copying the whole struct then
    // gives an answer of exactly its size, unlike the 4-byte one above.
    ActEmailChanged changed{};
    std::wcsncpy(changed.oldEmail, L"old@example.com", 63);
    std::wcsncpy(changed.newEmail, L"new@example.com", 63);
    std::vector<uint8_t> bytes(sizeof changed);
    std::memcpy(bytes.data(), &changed, sizeof changed);
    PostEvent(kGcEventEmailChanged, 0, bytes);
    const auto six = NoticesOf(6, dialog);
    ASSERT_EQ(six.size(), 1u);
    // Cancel raises 7.
    ClearNotices();
    FrameNotify(FrameGetChildByName(dialog, L"BtnCancel"), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, dialog).size(), 1u);
}

} // namespace

} // namespace uiaccount_act_dlg_validation_test
