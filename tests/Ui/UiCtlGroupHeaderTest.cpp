// The group header (clicking the name opens and closes the group, the quiet set, the fixed
// style) and the labelled edit box (the field's notifications raised by the box, enabling,
// the row's height, messages passed through).
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlEditBox.h"

namespace {

class UiCtlGroupHeaderTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n8 %str1%\n"; }
};

uint32_t OpenState(FrameId header) {
    uint32_t open = 7;
    FrameSend(header, 70, 0, reinterpret_cast<intptr_t>(&open));
    return open;
}

std::vector<intptr_t> OpenNotices(FrameId header) {
    std::vector<intptr_t> out;
    for (const UiNotice& n : UiHarness::NoticesOf(6, header)) out.push_back(n.wparam);
    return out;
}

TEST_F(UiCtlGroupHeaderTest, ClickingTheNameOpensAndClosesTheGroup) {
    const std::wstring name(TextEncodeParams(8, kTextParamStr1, L"Wardens", kTextParamEnd));
    FrameId h = CreateAt(&UiGroupHeaderProc, FrameRect{100, 100, 400, 124}, 0, 3,
                         reinterpret_cast<intptr_t>(name.c_str()));
    const FrameId check = ChildNamed(L"CheckOpen", h);
    const FrameId label = ChildNamed(L"TxtName", h);
    ASSERT_NE(check, 0u);
    ASSERT_NE(label, 0u);
    FrameSetRect(check, FramePoint{0, 0}, FrameSize{16, 16});
    FrameSetRect(label, FramePoint{20, 0}, FrameSize{200, 20});
    EXPECT_EQ(OpenState(h), 0u);
    ClickOn(label);
    EXPECT_EQ(OpenState(h), 1u);
    EXPECT_EQ(OpenNotices(h), (std::vector<intptr_t>{1}));
    ClickOn(label);
    EXPECT_EQ(OpenState(h), 0u);
    EXPECT_EQ(OpenNotices(h), (std::vector<intptr_t>{1, 0}));
    // The check box itself opens it too.
    ClickOn(check);
    EXPECT_EQ(OpenNotices(h), (std::vector<intptr_t>{1, 0, 1}));
    // Message 72 changes the check box quietly.
    ClearNotices();
    FrameSend(h, 72, 0, 0);
    EXPECT_EQ(OpenState(h), 0u);
    FrameSend(h, 72, 1, 0);
    EXPECT_EQ(OpenState(h), 1u);
    EXPECT_TRUE(NoticesOf(6, h).empty());
    // The name reads back as shown.
    PumpTexts();
    Array<wchar_t> shown;
    FrameSend(h, 71, 0, reinterpret_cast<intptr_t>(&shown));
    EXPECT_EQ(std::wstring(shown.Data()), L"Wardens");
}

TEST_F(UiCtlGroupHeaderTest, FixedHeaderHasNoCheckBoxAndCannotBeClicked) {
    const std::wstring name(TextEncodeParams(8, kTextParamStr1, L"Stewards", kTextParamEnd));
    struct Case {
        uint32_t style;
        bool checkShown, nameEnabled, nameMouse;
    } cases[] = {
        {0, true, true, true},
        {kUiGroupHeaderStyleFixed, false, false, true},
        {kUiGroupHeaderStyleNoMouse, true, true, false},
    };
    for (const Case& c : cases) {
        ClearNotices();
        FrameId h = CreateAt(&UiGroupHeaderProc, FrameRect{100, 100, 400, 124}, c.style, 4,
                             reinterpret_cast<intptr_t>(name.c_str()));
        const FrameId check = ChildNamed(L"CheckOpen", h);
        const FrameId label = ChildNamed(L"TxtName", h);
        FrameSetRect(check, FramePoint{0, 0}, FrameSize{16, 16});
        FrameSetRect(label, FramePoint{20, 0}, FrameSize{200, 20});
        EXPECT_EQ(Shown(check) != 0, c.checkShown) << c.style;
        EXPECT_EQ(Enabled(label) != 0, c.nameEnabled) << c.style;
        EXPECT_EQ(FrameGetMouseFlags(label) != 0, c.nameMouse) << c.style;
        ClickOn(label);
        EXPECT_EQ(OpenNotices(h).size(), (c.nameEnabled && c.nameMouse) ? 1u : 0u) << c.style;
        FrameDestroy(h);
    }
}

TEST_F(UiCtlGroupHeaderTest, LabelledEditRaisesTheFieldsNotifications) {
    const std::wstring caption(TextEncodeParams(8, kTextParamStr1, L"Street", kTextParamEnd));
    UiLabelledEditRecord record{0, caption.c_str()};
    FrameId box = CreateAt(&UiLabelledEditProc, FrameRect{100, 100, 500, 130}, 0, 5,
                           reinterpret_cast<intptr_t>(&record));
    const FrameId edit = FrameGetChild(box, 0);
    ASSERT_NE(edit, 0u);
    // The field's focus notifications reach the owner from the box. (Typed text is not used
    // here: after the hide-UI cases in this program key input does not reach the field.)
    FrameSetFocus(edit);
    FrameSend(box, 78, reinterpret_cast<intptr_t>(L"ab"), 0);
    FrameSetFocus(0);
    const std::vector<uint32_t> codes = NoticeCodes(box);
    EXPECT_NE(std::find(codes.begin(), codes.end(), kCtlEditNotifyFocusGained), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), kCtlEditNotifyFocusLost), codes.end());
    // The field's messages pass through: the text set with 78 has length 2.
    uint32_t length = 0;
    FrameSend(box, 72, 0, reinterpret_cast<intptr_t>(&length));
    EXPECT_EQ(length, 2u);
    // Nothing reaches the owner from the field itself.
    EXPECT_TRUE(NoticeCodes(edit).empty());
    // Disabling the box disables the field.
    FrameEnable(box, 0);
    EXPECT_EQ(Enabled(edit), 0u);
    FrameEnable(box, 1);
    EXPECT_EQ(Enabled(edit), 1u);
}

TEST_F(UiCtlGroupHeaderTest, LabelledEditRowIsAsTallAsItsTallerChild) {
    const std::wstring caption(TextEncodeParams(8, kTextParamStr1, L"Postcode", kTextParamEnd));
    UiLabelledEditRecord record{0, caption.c_str()};
    FrameId box = CreateAt(&UiLabelledEditProc, FrameRect{100, 100, 500, 200}, 0, 6,
                           reinterpret_cast<intptr_t>(&record));
    PumpTexts();
    Step(0.016f);
    const FrameId edit = FrameGetChild(box, 0);
    const FrameId cap = FrameGetChild(box, 1);
    const FrameSize editWant = FrameCalcSize(edit, FrameSize{400, 100});
    const FrameSize capWant = UiLabelledEditGetCaptionSize(box);
    EXPECT_GT(capWant.w, 0.0f);
    const FrameSize row = FrameCalcSize(box, FrameSize{400, 100});
    EXPECT_GE(row.h, std::max(editWant.h, capWant.h));
    // A caption much taller than the field leaves the field's height alone.
    FrameSetTextStyle(cap, 12);
    FrameInvalidateSize(cap);
    PumpTexts();
    Step(0.016f);
    FrameLayoutPass();
    const FrameRect field = FrameGetFrameRect(edit);
    EXPECT_NEAR(field.y2 - field.y1, FrameCalcSize(edit, FrameSize{400, 100}).h, 0.01f);
    const FrameRect c = FrameGetFrameRect(cap);
    EXPECT_LE(c.x2, field.x1 + 0.01f);
    EXPECT_EQ(FrameGetMouseFlags(cap), 0u);
}

} // namespace
