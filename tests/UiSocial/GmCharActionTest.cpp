// The character action button in the UI harness: a mask of 0 opens no list, the list holds one
// row per set bit with the action's text, pressing again closes it, a small jitter after the
// press highlights nothing and releasing then sends nothing, a drag onto a row and release sends
// that action (notification 9), and a click on a row sends its action and closes the list.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Social/GmCharAction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GmCharActionTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n439 Befriend %str1%\n440 Remove %str1%\n441 Ignore %str1%\n442 Drop %str1%\n"
               "443 Whisper %str1%\n";
    }
    FrameId Button(uint32_t mask) {
        const GmCharActionRecord rec{mask, L"Mira Stone of the Long Name Hills"};
        const FrameId b = CreateAt(&GmCharActionButtonProc, FrameRect{200, 400, 240, 420}, 0, 3, reinterpret_cast<intptr_t>(&rec));
        PumpTexts();
        Step(0.016f);
        return b;
    }
    static FrameId List(FrameId b) { return FrameGetChild(b, 0); }
    std::vector<uint32_t> Rows(FrameId b) {
        std::vector<uint32_t> ids;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(List(b), kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(List(b), kCtlFrameListFindNext, id, &row, &id))
            ids.push_back(id);
        return ids;
    }
    std::vector<intptr_t> Chosen() {
        std::vector<intptr_t> out;
        for (const UiNotice& n : Notices())
            if (n.code == kGmCharActionNotifyChosen) out.push_back(n.wparam);
        return out;
    }
    void Settle() {
        PumpTexts();
        Step(0.016f);
    }
};

TEST_F(GmCharActionTest, MaskGivesRowsAndPressingAgainCloses) {
    const FrameId none = Button(0);
    PressOn(none);
    Release(0);
    EXPECT_EQ(List(none), 0u);

    const FrameId b = Button(0x0D); // actions 0, 2, 3
    PressOn(b);
    Release(0);
    Settle();
    ASSERT_NE(List(b), 0u);
    EXPECT_EQ(Rows(b), (std::vector<uint32_t>{0, 2, 3}));
    Array<wchar_t> text;
    CtlTextGetText(FrameGetChild(FrameGetChild(List(b), 2), 0), &text);
    EXPECT_EQ(std::wstring(text.Data()), L"Remove Mira Stone of the Lo") << "the name is cut at 20";
    const FrameRect lr = FrameGetFrameRect(List(b));
    EXPECT_FLOAT_EQ(lr.y2, FrameMapPoint(b, FramePoint{0, 0}, 0).y) << "the list hangs from the button's client bottom";
    EXPECT_LT(lr.y1, FrameGetFrameRect(b).y1);

    PressOn(b);
    Release(0);
    Settle();
    EXPECT_EQ(List(b), 0u);
    EXPECT_TRUE(Chosen().empty());
}

TEST_F(GmCharActionTest, JitterHighlightsNothingDragAndReleaseSendsTheRow) {
    const FrameId b = Button(0x1F);
    const FramePoint c = CentreOf(b);
    MoveTo(c.x, c.y);
    Press(0);
    Settle();
    ASSERT_NE(List(b), 0u);
    MoveTo(c.x + 2, c.y - 2); // under 4 units
    Release(0);
    Settle();
    EXPECT_TRUE(Chosen().empty());
    EXPECT_NE(List(b), 0u) << "a click leaves the list open";

    PressOn(b); // closes
    Release(0);
    Settle();
    const FramePoint again = CentreOf(b);
    MoveTo(again.x, again.y);
    Press(0);
    Settle();
    ASSERT_NE(List(b), 0u);
    const FrameId row3 = FrameGetChild(List(b), 3);
    HoverOn(row3);
    Release(0);
    Settle();
    EXPECT_EQ(Chosen(), (std::vector<intptr_t>{3}));
    EXPECT_EQ(List(b), 0u);
}

TEST_F(GmCharActionTest, ClickingARowSendsItsAction) {
    const FrameId b = Button(0x06);
    PressOn(b);
    Release(0);
    Settle();
    ASSERT_NE(List(b), 0u);
    ClickOn(FrameGetChild(List(b), 2));
    Settle();
    EXPECT_EQ(Chosen(), (std::vector<intptr_t>{2}));
    EXPECT_EQ(List(b), 0u);
}

} // namespace
