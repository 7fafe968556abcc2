// The drop menu: the owner fills the list when it opens, choosing an entry reports its value
// and closes the list with the button off, disabled entries, the just-closed guard, disabling
// the menu, emptying and asking again (74); the entry row's colours.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSlider.h"

namespace {

class UiCtlDropMenuTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n8 %str1%\n"; }
    FrameId Menu() {
        m_button = UiDropMenuButton{&UiToggleButtonProc, 0};
        FrameId m = CreateAt(&UiDropMenuProc, FrameRect{100, 600, 124, 624}, 0, 9, reinterpret_cast<intptr_t>(&m_button));
        return m;
    }
    static FrameId List(FrameId menu) { return FrameGetChild(menu, 1); }
    static FrameId Button(FrameId menu) {
        FrameId b = 0;
        FrameSend(menu, 73, 0, reinterpret_cast<intptr_t>(&b));
        return b;
    }
    static std::vector<FrameId> Rows(FrameId list) {
        std::vector<FrameId> rows;
        for (FrameId r = FrameGetFirstChild(list); r; r = FrameGetNextChild(r)) rows.push_back(r);
        return rows;
    }
    static Color32 TextColour(FrameId row) {
        uint32_t c = 0;
        FrameSend(FrameGetChild(row, 1), 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    }
    void Fill(FrameId menu) {
        FrameSend(menu, 70, reinterpret_cast<intptr_t>(&m_entries[0]), 0);
        FrameSend(menu, 72, 0, 0);
        FrameSend(menu, 71, reinterpret_cast<intptr_t>(&m_entries[1]), 0);
    }
    void SetUp() override {
        UiArtHarness::SetUp();
        m_texts[0] = TextEncodeParams(8, kTextParamStr1, L"Keep", kTextParamEnd);
        m_texts[1] = TextEncodeParams(8, kTextParamStr1, L"Drop", kTextParamEnd);
        m_entries[0] = UiDropMenuEntry{11, nullptr, nullptr, 0, m_texts[0].c_str()};
        m_entries[1] = UiDropMenuEntry{12, nullptr, nullptr, 0, m_texts[1].c_str()};
    }
    UiDropMenuButton m_button{};
    std::wstring m_texts[2];
    UiDropMenuEntry m_entries[2]{};
};

TEST_F(UiCtlDropMenuTest, ChoosingAnEntryReportsItsValueAndClosesTheList) {
    FrameId menu = Menu();
    const FrameId button = Button(menu);
    ASSERT_NE(button, 0u);
    ClickOn(button);
    ASSERT_NE(List(menu), 0u);
    EXPECT_EQ(NoticesOf(6, menu).size(), 1u);
    Fill(menu);
    std::vector<FrameId> rows = Rows(List(menu));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(FrameGetUserData(rows[0]), 11);
    EXPECT_FALSE(Enabled(rows[2]));
    PumpTexts();
    Step(0.016f);
    EXPECT_EQ(TextColour(rows[0]), kUiDropMenuEntryNormal);
    EXPECT_EQ(TextColour(rows[2]), kUiDropMenuEntryDisabled);
    // The disabled entry cannot be chosen.
    ClickOn(rows[2]);
    EXPECT_TRUE(NoticesOf(7, menu).empty());
    EXPECT_NE(List(menu), 0u);
    // Under the mouse the enabled entry lights up; a click chooses it.
    HoverOn(rows[0]);
    EXPECT_EQ(TextColour(rows[0]), kUiDropMenuEntryHover);
    ClickOn(rows[0]);
    ASSERT_EQ(NoticesOf(7, menu).size(), 1u);
    EXPECT_EQ(NoticesOf(7, menu)[0].wparam, 11);
    EXPECT_EQ(List(menu), 0u);
    // The button is off: after the frame's update a click opens the list again.
    Step(0.016f);
    ClickOn(button);
    EXPECT_NE(List(menu), 0u);
    EXPECT_EQ(NoticesOf(6, menu).size(), 2u);
    // A click on the button of the open menu closes it and does not reopen it.
    ClickOn(button);
    EXPECT_EQ(List(menu), 0u);
    Step(0.016f);
    EXPECT_EQ(List(menu), 0u);
    EXPECT_EQ(NoticesOf(6, menu).size(), 2u);
}

TEST_F(UiCtlDropMenuTest, JustClosedGuardDisablingAndAskingAgain) {
    FrameId menu = Menu();
    const FrameId button = Button(menu);
    ClickOn(button);
    ASSERT_NE(List(menu), 0u);
    // The list goes (a click elsewhere); the same frame's toggle-on of the button opens nothing.
    FrameDestroy(List(menu));
    EXPECT_EQ(FrameGetUserData(button), 1);
    FrameNotify(button, 7, 0, 0);
    EXPECT_EQ(List(menu), 0u);
    // After the frame's update the mark is gone.
    Step(0.016f);
    EXPECT_EQ(FrameGetUserData(button), 0);
    ClickOn(button);
    ASSERT_NE(List(menu), 0u);
    Fill(menu);
    // 74 empties the open list and asks the owner again.
    ClearNotices();
    FrameSend(menu, 74, 0, 0);
    EXPECT_TRUE(Rows(List(menu)).empty());
    EXPECT_EQ(NoticesOf(6, menu).size(), 1u);
    // Disabling the menu closes the list and disables the button.
    FrameEnable(menu, 0);
    EXPECT_EQ(List(menu), 0u);
    EXPECT_FALSE(Enabled(button));
    // 74 on a closed menu does nothing.
    ClearNotices();
    FrameSend(menu, 74, 0, 0);
    EXPECT_TRUE(NoticesOf(6, menu).empty());
    // The menu's wanted size is its button's.
    const FrameSize a = FrameCalcSize(menu, FrameSize{100, 100});
    const FrameSize b = FrameCalcSize(button, FrameSize{100, 100});
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.h, b.h);
}

} // namespace
