// The step buttons and the top-bar title shared by the paged screens.
#include "Engine/Controls/CtlText.h"
#include "Ui/Char/CrWizard.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CrWizardTest : public UiHarness {};

// Returns the control's source text without its terminator. A wstring counts a stored null as a
// character, so leaving it in would make equal texts compare unequal.
std::wstring Source(FrameId text) {
    Array<wchar_t> out;
    CtlTextGetSource(text, &out);
    // The count is tested first, so an empty array is never indexed at -1. Three elements 'a',
    // 'b', 0 give length 2.
    return std::wstring(out.Data(), out.Count() && out.Data()[out.Count() - 1] == 0 ? out.Count() - 1 : out.Count());
}

TEST_F(CrWizardTest, StepButtonsAreStandardButtonsWithTheirStyles) {
    struct Case {
        FrameProc proc;
        uint32_t style;
    };
    const Case cases[] = {
        {&CrWizardBtnProc<27, kCrWizardBack>, 0x22000},
        {&CrWizardBtnProc<28, kCrWizardForward>, 0x24000},
        {&CrWizardBtnProc<447, kCrWizardForward>, 0x24000},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        // The id also sets the position: 1 spans x 100 to 190, 2 spans 200 to 290, so the buttons
        // never overlap.
        const FrameId b = CreateAt(c.proc, FrameRect{100.0f * float(id), 100, 100.0f * float(id) + 90, 140}, 0, id);
        ++id;
        ASSERT_NE(b, 0u);
        EXPECT_NE(FrameHasProc(b, &UiCtlBtnProc), 0u);
        // The mask covers 0x20000, 0x4000 and 0x2000, so a button carrying both lower bits fails
        // too.
        EXPECT_EQ(FrameGetStyle(b) & 0x26000, c.style);
    }
    // A press notifies the parent 6 as any standard button does.
    const FrameId next = Child(2);
    // Earlier notices are dropped so that the count below covers this click alone.
    ClearNotices();
    ClickOn(next);
    const auto notices = NoticesOf(6, next);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(CrWizardTest, TopBarStartsWithItsTextAndTakesAnother) {
    const FrameId title = Create(&CrTopBarTextProc, 0, 14);
    ASSERT_NE(title, 0u);
    EXPECT_NE(FrameHasProc(title, &UiTitleTextProc), 0u);
    // Masked, so other style bits may be set as well.
    EXPECT_EQ(FrameGetStyle(title) & kCrTopBarStyle, kCrTopBarStyle);
    EXPECT_EQ(Source(title), std::wstring(TextEncode(kCrTopBarText)));
    CrTopBarTextSet(title, 362);
    EXPECT_EQ(Source(title), std::wstring(TextEncode(362)));
}

} // namespace
