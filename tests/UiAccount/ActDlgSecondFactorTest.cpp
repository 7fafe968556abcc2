// The second-factor dialog on the UI harness: its text by kind, the code box, and how it
// closes on the login reply and on Cancel.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Account/ActDlgSecondFactor.h"

#include <gtest/gtest.h>

namespace {

// A test creates the dialog under the harness parent with a kind. It then drives it in two ways:
// notifications sent in the name of its child controls, and login replies posted as raw event
// bytes. The outcome is read back from the children's state and from the notices the harness
// collected for the dialog.
class ActDlgSecondFactorTest : public UiHarness {
public:
    FrameId MakeDialog(uint32_t kind) {
        // The dialog is created with the address of m_kind, not its value, so the kind lives in
        // the fixture. A second call overwrites it, and the first test destroys one dialog before
        // making the next.
        m_kind = kind;
        FrameId d = FrameCreate(Parent(), 0, 6, &ActDlgSecondFactorProc, reinterpret_cast<intptr_t>(&m_kind), nullptr);
        Step(0.016f);
        return d;
    }
    static std::wstring Source(FrameId text) {
        Array<wchar_t> source;
        CtlTextMlGetSource(text, &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    void PostReply(int32_t result) {
        GcLoginResult reply;
        MemZero(&reply, sizeof reply);
        reply.result = result;
        std::vector<uint8_t> bytes(sizeof reply);
        std::memcpy(bytes.data(), &reply, sizeof reply);
        PostEvent(kGcEventLogin, 0, bytes);
    }
    uint32_t m_kind = 0;
};

TEST_F(ActDlgSecondFactorTest, TextByKindAndEightCharacterCode) {
    const FrameId four = MakeDialog(4);
    EXPECT_EQ(Source(FrameGetChild(four, kActFactorChildText)), std::wstring(TextEncode(99707)));
    const FrameId code = FrameGetChild(four, kActFactorChildCode);
    // Twelve characters go in and eight stay.
    CtlEditSetText(code, L"123456789012");
    EXPECT_EQ(CtlEditGetTextLength(code), 8u);
    uint32_t checked = 0;
    FrameSend(FrameGetChild(four, kActFactorChildRemember), 72, 0, reinterpret_cast<intptr_t>(&checked));
    EXPECT_NE(checked, 0u);
    FrameNotify(FrameGetChild(four, kActFactorChildOk), 6, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(four, kActFactorChildOk)));
    FrameDestroy(four);
    const FrameId other = MakeDialog(2);
    EXPECT_EQ(Source(FrameGetChild(other, kActFactorChildText)), std::wstring(TextEncode(88922)));
}

TEST_F(ActDlgSecondFactorTest, LoginReplyAndCancelClose) {
    struct Case {
        int32_t result;
        bool cancelEnabled;
    };
    // All four results raise notice 6 exactly once. They differ in Cancel: 42 and 244 leave it
    // enabled, 17 and 0 leave it disabled.
    for (const Case& c : {Case{42, true}, Case{244, true}, Case{17, false}, Case{0, false}}) {
        const FrameId dialog = MakeDialog(4);
        ClearNotices();
        PostReply(c.result);
        EXPECT_EQ(NoticesOf(6, dialog).size(), 1u) << c.result;
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(dialog, kActFactorChildCancel)) != 0, c.cancelEnabled) << c.result;
        FrameDestroy(dialog);
    }
    const FrameId dialog = MakeDialog(4);
    ClearNotices();
    // A reply too short to hold its code is logged and leaves the dialog open.
    PostEvent(kGcEventLogin, 0, std::vector<uint8_t>{7, 0});
    EXPECT_TRUE(NoticesOf(6, dialog).empty());
    EXPECT_EQ(HvLogLines::Count(L"login reply of 2 bytes ignored"), 1u);
    FrameNotify(FrameGetChild(dialog, kActFactorChildCancel), 6, 0, 0);
    // The short reply raised nothing since ClearNotices, so this single notice comes from Cancel.
    EXPECT_EQ(NoticesOf(6, dialog).size(), 1u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, kActFactorChildCancel)));
}

} // namespace
