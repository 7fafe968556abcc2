// The network-wait and countdown dialogs on the UI harness, the clock driven by the harness.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Dialogs/DlgNetCancel.h"
#include "Ui/Dialogs/DlgTimeout.h"

#include <gtest/gtest.h>

namespace {

// The tests put a dialog on the harness, move the harness clock forward and read back visibility,
// focus, message text and notices, so no real time is waited. The wait dialog is checked on both
// sides of its three-second delay, and the countdown at each second until it answers. Button
// presses are imitated by sending notice 6 from the button's frame. This procedure hands
// everything to the default handling and serves the plain frame that holds the focus in the first
// test.
intptr_t PlainProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return FrameDefaultProc(msg, wparam, lparam); }

class DlgWaitTest : public UiHarness {
public:
    // The coded source of a message dialog's message.
    static std::wstring MessageOf(FrameId dialog) {
        // The message text is the content of a view inside the dialog, hence the two lookups. If
        // either is missing, the result is an empty string.
        const FrameId view = FrameGetChild(dialog, kDlgMsgChildMessage);
        const FrameId text = view ? CtlViewGetContent(view) : 0;
        Array<wchar_t> source;
        if (text) CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    // Building a std::wstring from a null pointer is undefined, so null becomes an empty string.
    static std::wstring Coded(const wchar_t* coded) { return coded ? std::wstring(coded) : std::wstring(); }
};

TEST_F(DlgWaitTest, NetworkWaitStaysHiddenForThreeSeconds) {
    // An answer after 2.9 s: never shown.
    FrameId quick = DlgNetCancelCreate(Parent(), 11);
    ASSERT_TRUE(FrameIsValid(quick));
    Advance(2.9f);
    EXPECT_FALSE(FrameIsShown(quick));
    FrameDestroy(quick);
    // This carries the clock to 3.4 s, past the moment at which the destroyed dialog would have
    // been shown.
    Advance(0.5f);

    // Something else holds the keyboard focus while the dialog is hidden.
    const FrameId holder = FrameCreate(Parent(), 0, 50, &PlainProc, 0, nullptr);
    FrameSetRect(holder, FramePoint{0, 0}, FrameSize{10, 10});
    Step(0.016f);
    FrameSetFocus(holder);
    ASSERT_EQ(FrameGetFocus(), holder);
    FrameId wait = DlgNetCancelCreate(Parent(), 11);
    EXPECT_EQ(MessageOf(wait), Coded(TextEncode(342)));
    EXPECT_TRUE(FrameGetChild(wait, kDlgMsgChildButton2));
    EXPECT_FALSE(FrameGetChild(wait, kDlgMsgChildButton4));
    EXPECT_FALSE(FrameGetChild(wait, kDlgMsgChildButton6));
    Advance(2.9f);
    EXPECT_FALSE(FrameIsShown(wait));
    // 2.9 s and 0.15 s make 3.05 s, just over the delay.
    Advance(0.15f);
    EXPECT_TRUE(FrameIsShown(wait));
    // The dialog took the focus (its container hands it on to a child that takes it, if any).
    EXPECT_NE(FrameGetFocus(), holder);
    // Either no frame has the focus or it lies within the dialog.
    EXPECT_TRUE(FrameGetFocus() == 0 || FrameContains(wait, FrameGetFocus()));

    // The button raises 7 and the dialog stays until its creator removes it.
    ClearNotices();
    FrameNotify(FrameGetChild(wait, kDlgMsgChildButton2), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, wait).size(), 1u);
    Advance(1.0f);
    EXPECT_TRUE(FrameIsValid(wait));
    FrameDestroy(wait);
}

TEST_F(DlgWaitTest, CountdownShowsEverySecondAndAnswersAtZero) {
    const std::wstring keep = Coded(TextEncode(3));
    // The dialog's creation parameter is the address of this pointer, not the text itself. Both
    // the pointer and the string behind it live until the test ends.
    const wchar_t* question = keep.c_str();
    FrameId dialog = FrameCreate(Parent(), 0, 3, &DlgTimeoutProc, reinterpret_cast<intptr_t>(&question), nullptr);
    ASSERT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(FrameGetChild(dialog, kDlgMsgChildButton4));
    EXPECT_TRUE(FrameGetChild(dialog, kDlgMsgChildButton6));
    DlgTimeoutStart(dialog, 15);
    ClearNotices();
    Step(0.016f);
    // The text is read shortly after each full second, so the seconds left appear rounded up:
    // about 1.016 s after the start it reads 14.
    for (uint32_t left = 15;; --left) {
        ASSERT_TRUE(FrameIsValid(dialog)) << left;
        EXPECT_EQ(MessageOf(dialog), Coded(TextEncodeParams(1416, kTextParamCoded1, keep.c_str(), kTextParamNum1, left, 0u)))
            << left;
        EXPECT_TRUE(NoticesOf(9).empty()) << left;
        // The loop stops before the last second passes, because the dialog is gone after it and
        // its message could no longer be read.
        if (left == 1) break;
        Advance(1.0f);
    }
    // Fourteen seconds passed in the loop, and this fifteenth brings the countdown to zero.
    Advance(1.0f);
    EXPECT_EQ(NoticesOf(9).size(), 1u);
    EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(DlgWaitTest, CountdownButtonCloses) {
    const std::wstring keep = Coded(TextEncode(3));
    const wchar_t* question = keep.c_str();
    FrameId dialog = FrameCreate(Parent(), 0, 3, &DlgTimeoutProc, reinterpret_cast<intptr_t>(&question), nullptr);
    DlgTimeoutStart(dialog, 15);
    Advance(2.0f);
    ClearNotices();
    FrameNotify(FrameGetChild(dialog, kDlgMsgChildButton6), 6, 0, 0);
    EXPECT_EQ(NoticesOf(11).size(), 1u);
    EXPECT_FALSE(FrameIsValid(dialog));
    // Thirteen seconds were left, so 20 s runs well past the old end and shows that a closed
    // countdown does not answer later.
    Advance(20.0f);
    EXPECT_TRUE(NoticesOf(9).empty());
}

} // namespace
