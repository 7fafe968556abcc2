// The developer's text-style dialog: the name tables, the effect flags in words, the description
// of a style (colour channels with two digits each) and the dialog's rows.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiDevText.h"
#include "Ui/UiTest.h"

namespace {

// Calls the text helpers directly and compares their output with literal strings, then builds the
// real dialog through the harness. The helpers fill an Array<wchar_t>, which Text turns into a
// std::wstring for comparison. The dialog test goes from the dialog to its view, the view's
// content list and that list's rows, and then pumps the text system before it reads any text.
class UiDevTextTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n8 %str1%\n41 Sample\n"; }
    // Strips trailing zeros, so an expected literal matches whether or not Count() includes the
    // terminator. A zero inside the text stays and makes the comparison fail.
    static std::wstring Text(const Array<wchar_t>& a) {
        std::wstring s(a.Data(), a.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
};

// The two tables are indexed separately: 2 is BODY_DEEMPHASIS as a style but TITLEBAR as a font,
// and 11 names only a style. Numbers past a table's end, up to 0xFFFFFFFF, must give "?".
TEST_F(UiDevTextTest, NameTables) {
    struct Case {
        uint32_t n;
        const wchar_t* style;
        const wchar_t* font;
    } cases[] = {{0, L"BODY", L"BODY"},          {2, L"BODY_DEEMPHASIS", L"TITLEBAR"}, {7, L"HEADER_1", L"BANNER"},
                 {11, L"CINECAPTION", L"?"},      {12, L"?", L"?"},                     {14, L"?", L"?"},
                 {0xFFFFFFFFu, L"?", L"?"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(UiDevTextStyleName(c.n), c.style) << c.n;
        EXPECT_STREQ(UiDevTextFontName(c.n), c.font) << c.n;
    }
    EXPECT_STREQ(UiDevTextColourName(0), L"@CinName");
    EXPECT_STREQ(UiDevTextColourName(14), L"@Warning");
}

// Names follow bit order: 0x11 is bit 0 (Bold) plus bit 4 (Shadow). Bit 9 has no name and adds "?"
// after the named ones, while zero has no bracketed list.
TEST_F(UiDevTextTest, EffectFlagsInWords) {
    struct Case {
        uint32_t flags;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {0x11, L"0x11 (Bold, Shadow)"},
        {0x200, L"0x200 (?)"},
        {0x201, L"0x201 (Bold, ?)"},
        {0x100, L"0x100 (Underline)"},
        {0x1FF, L"0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, Shadow Soft, Strikeout, Underline)"},
    };
    for (const Case& c : cases) {
        Array<wchar_t> out;
        UiDevTextEffects(c.flags, &out);
        EXPECT_EQ(Text(out), c.text) << c.flags;
    }
}

TEST_F(UiDevTextTest, DescriptionKeepsTwoDigitsPerColourChannel) {
    Array<wchar_t> out;
    // Without padding, channels 5, 0 and 255 would run together as 50FF. Style 13 has no name, so
    // its number is what identifies it.
    UiDevTextDescribe(UiDevTextStyleInfo{13, 2, 0x11, 5, 0, 255, 12.5f}, &out);
    EXPECT_EQ(Text(out), L"    * Style: ? (13)\n    * Font: TITLEBAR (2)\n"
                         L"    * Effects: 0x11 (Bold, Shadow)\n"
                         L"    * Color (RGB): 0x0500FF (5, 0, 255)\n"
                         L"    * Height: 12.5\n\n");
}

TEST_F(UiDevTextTest, DialogListsEveryStyleAndColour) {
    FrameId d = CreateAt(&UiDevTextDialogProc, FrameRect{100, 100, 600, 600}, 0, 1);
    EXPECT_NE(FrameGetStyle(d) & 0x20, 0u);
    EXPECT_NE(FrameHasProc(d, &UiCtlDlgProc), 0u);
    const FrameId view = FrameGetChild(d, 0);
    ASSERT_NE(view, 0u);
    EXPECT_NE(FrameHasProc(view, &UiViewSkinProc), 0u);
    EXPECT_EQ(FrameGetStyle(view) & 0x20380, 0x20380u);
    const FrameId list = CtlViewGetContent(view);
    ASSERT_NE(list, 0u);
    std::vector<FrameId> rows;
    // Every row has child id 0 (as the dialog adds them): walk the list's children.
    for (FrameId row = FrameGetRelative(list, kFrameRelFirstChild, 0); row && rows.size() < 100;
         row = FrameGetRelative(list, kFrameRelNextChild, row))
        rows.push_back(row);
    // 15 styles with two rows each, then 15 colour rows. The assert also guards the fixed indexes
    // below.
    ASSERT_EQ(rows.size(), 45u);
    for (uint32_t n = 0; n < 15; ++n) {
        EXPECT_NE(FrameHasProc(rows[2 * n], &CtlTextProc), 0u);
        EXPECT_EQ(FrameGetTextStyle(rows[2 * n]), n);
    }
    for (uint32_t i = 30; i < 45; ++i) {
        EXPECT_NE(FrameHasProc(rows[i], &CtlTextMlProc), 0u);
        EXPECT_EQ(FrameGetTextStyle(rows[i]), 9u);
    }
    PumpTexts();
    Array<wchar_t> text;
    // Row 27 is 2 * 13 + 1, the description that follows style 13's sample.
    CtlTextGetText(rows[27], &text);
    EXPECT_NE(Text(text).find(L"    * Style: ? (13)\n"), std::wstring::npos) << "style 13's description";
    // The title may resolve late, so text updates are polled for up to 30 seconds. On timeout the
    // loop just ends and the comparison below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!*FrameGetTitle(d) && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(FrameGetTitle(d), L"DlgDevText");
    const FrameSize want = FrameCalcSize(d, FrameSize{500, 500});
    EXPECT_GT(want.w, 0.0f);
}

} // namespace
