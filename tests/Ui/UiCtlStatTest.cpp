// The stat control: the value as a coded number (the sign picks the text), the 23-unit minimum
// of the value box, a value of any size widening the box, and the label beside it.
#include "Engine/Frames/FrTest.h"
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlStat.h"

#include <climits>

namespace {

class UiCtlStatTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n4 %num1%\n5 -%num1%\n8 %str1%\n"; }
};

std::wstring SourceOf(FrameId f) {
    Array<wchar_t> text;
    CtlTextGetSource(f, &text);
    return std::wstring(text.Data());
}

TEST_F(UiCtlStatTest, NumberPicksTheTextBySign) {
    FrameId s = CreateAt(&UiStatProc, FrameRect{100, 100, 300, 124});
    const FrameId value = FrameGetChild(s, 1);
    ASSERT_NE(value, 0u);
    struct Case {
        int32_t n;
        uint32_t text;
        uint32_t shown;
    } cases[] = {{-5, 5, 5}, {0, 4, 0}, {7, 4, 7}, {INT_MAX, 4, uint32_t(INT_MAX)}, {INT_MIN, 5, 0x80000000u}};
    for (const Case& c : cases) {
        FrameSend(s, 72, c.n, 0);
        const std::wstring want(TextEncodeParams(c.text, kTextParamNum1, c.shown, kTextParamEnd));
        EXPECT_EQ(SourceOf(value), want) << c.n;
    }
}

TEST_F(UiCtlStatTest, ValueBoxIsAtLeast23UnitsAndGrowsWithItsText) {
    FrameId s = CreateAt(&UiStatProc, FrameRect{100, 100, 600, 124});
    const FrameId value = FrameGetChild(s, 1);
    const FrameId label = FrameGetChild(s, 0);
    ASSERT_NE(value, 0u);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(FrameGetMouseFlags(value), 0u);
    EXPECT_EQ(FrameGetMouseFlags(label), 0u);
    FrameSend(s, 72, 1, 0);
    PumpTexts();
    Step(0.016f);
    // The box's client area is 23 units wide; the panel skin's margins go around it.
    const FrameMargins m = FrameGetMargins(value);
    const FrameSize narrow = FrameCalcSize(value, FrameSize{0, 0});
    EXPECT_EQ(narrow.w - m.left - m.right, kUiStatMinBoxWidth);
    FrameSend(s, 72, INT_MIN, 0);
    PumpTexts();
    Step(0.016f);
    const FrameSize wide = FrameCalcSize(value, FrameSize{0, 0});
    EXPECT_GT(wide.w - m.left - m.right, kUiStatMinBoxWidth);
    // The value sits at the x2 side of the line, whole; the label takes what is left.
    FrameLayoutPass();
    const FrameRect line = FrameGetFrameRect(s);
    const FrameRect box = FrameGetFrameRect(value);
    EXPECT_NEAR(box.x2, line.x2, 0.01f);
    EXPECT_NEAR(box.x2 - box.x1, wide.w, 0.01f);
    const FrameRect lab = FrameGetFrameRect(label);
    EXPECT_LE(lab.x2, box.x1 + 0.01f);
    // The line's wanted width holds both and the 5-unit gap.
    const FrameSize want = FrameCalcSize(s, FrameSize{0, 0});
    EXPECT_GE(want.w, wide.w + 5.0f);
}

TEST_F(UiCtlStatTest, LabelAndValueTexts) {
    FrameId s = CreateAt(&UiStatProc, FrameRect{100, 100, 300, 124});
    const wchar_t* label = TextEncodeParams(8, kTextParamStr1, L"Vigour", kTextParamEnd);
    const std::wstring labelCopy(label);
    FrameSend(s, 70, reinterpret_cast<intptr_t>(labelCopy.c_str()), 0);
    EXPECT_EQ(SourceOf(FrameGetChild(s, 0)), labelCopy);
    const std::wstring valueCopy(TextEncodeParams(8, kTextParamStr1, L"high", kTextParamEnd));
    FrameSend(s, 71, reinterpret_cast<intptr_t>(valueCopy.c_str()), 0);
    EXPECT_EQ(SourceOf(FrameGetChild(s, 1)), valueCopy);
    // Margins of the line.
    const FrameMargins m = FrameGetMargins(s);
    EXPECT_EQ(m.bottom, 2.0f);
    EXPECT_EQ(m.top, 2.0f);
    EXPECT_EQ(m.left, 0.0f);
}

} // namespace
