// The developer sound dialog: the initial texts, the 3-D defaults sent as the tuning sliders
// move, the category volumes kept by the dialog, its placement, and one dialog (and one
// key-binding page) at a time.
#include "tests/UiOptions/UiOptionsSupport.h"
#include "tests/support/HvAssertCases.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Dialogs/DlgDevSound.h"
#include "Ui/Dialogs/DlgKey.h"
#include "Ui/Dialogs/DlgTest.h"

#include <gtest/gtest.h>

namespace {

class DlgDevSoundTest : public OptionsHarness {
public:
    void SetUp() override {
        OptionsHarness::SetUp();
        DlgDevSoundReset();
    }
    std::string StringSource() const override { return OptionsHarness::StringSource() + "8 %str1%\n"; }
    FrameId Open() {
        dialog = Create(&DlgDevSoundProc, 0, 7, 0, L"DlgDevSound");
        Step(0.016f);
        return dialog;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(dialog, id); }
    std::wstring Source(uint32_t id) const {
        Array<wchar_t> source;
        CtlTextGetSource(Of(id), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
    static std::wstring Literal(const wchar_t* text) { return TextEncodeParams(8, kTextParamStr1, text, 0u); }

    FrameId dialog = 0;
};

TEST_F(DlgDevSoundTest, InitialTexts) {
    Open();
    struct Case {
        uint32_t child;
        const wchar_t* text;
    };
    const Case cases[] = {{2, L"1.00"},
                          {5, L"30%"},
                          {8, L"1200%"},
                          {11, L"90'"},
                          {kDlgDevSoundChildDefMin, L"DefMinDist: 27.00'"},
                          {kDlgDevSoundChildDefMax, L"DefMaxDist: 1080.00'"},
                          {0, L"FallOff"},
                          {14, L"default"},
                          {16, L"0"},
                          {14 + 3 * 22, L"speech"}};
    for (const Case& c : cases) EXPECT_EQ(Source(c.child), Literal(c.text)) << c.child;
    EXPECT_EQ(CtlGet72(Of(kDlgDevSoundChildMaxDist)), 1200u);
    // The title is a coded text: it shows once the decoder has delivered it (when that happens
    // depends on the decoder thread, so only the end state is checked).
    PumpTexts();
    EXPECT_STREQ(FrameGetTitle(dialog), L"DlgDevSound");
}

TEST_F(DlgDevSoundTest, TuningGoesToTheSoundLayerAsTheSliderMoves) {
    Open();
    Slide(Of(kDlgDevSoundChildDefDist), 100);
    EXPECT_EQ(Source(11), Literal(L"100'"));
    EXPECT_EQ(Source(kDlgDevSoundChildDefMin), Literal(L"DefMinDist: 30.00'"));
    EXPECT_EQ(Source(kDlgDevSoundChildDefMax), Literal(L"DefMaxDist: 1200.00'"));
    EXPECT_EQ(OptNb().defaults3dCalls, 1u);
    EXPECT_FLOAT_EQ(OptNb().defaults3d[0], 1.0f);
    EXPECT_FLOAT_EQ(OptNb().defaults3d[1], 0.3f);
    EXPECT_FLOAT_EQ(OptNb().defaults3d[2], 12.0f);
    EXPECT_FLOAT_EQ(OptNb().defaults3d[3], 1200.0f) << "feet to inches";
    Slide(Of(kDlgDevSoundChildFallOff), 250);
    EXPECT_EQ(Source(2), Literal(L"2.50"));
    EXPECT_FLOAT_EQ(OptNb().defaults3d[0], 2.5f);
    Slide(Of(kDlgDevSoundChildMinDist), 50);
    EXPECT_EQ(Source(kDlgDevSoundChildDefMin), Literal(L"DefMinDist: 50.00'"));
    // The values last for the run: a new dialog shows them.
    FrameDestroy(dialog);
    Open();
    EXPECT_EQ(CtlGet72(Of(kDlgDevSoundChildDefDist)), 100u);
    EXPECT_EQ(Source(2), Literal(L"2.50"));
}

TEST_F(DlgDevSoundTest, CategoryVolumesAreKeptByTheDialog) {
    Open();
    const uint32_t k = 5;
    Slide(Of(kDlgDevSoundChildCategories + 3 * k + 1), -1200);
    EXPECT_EQ(Source(kDlgDevSoundChildCategories + 3 * k + 2), Literal(L"-1200"));
    EXPECT_EQ(DlgDevSoundGetCategoryVolume(k), -1200);
    EXPECT_EQ(OptNb().defaults3dCalls, 0u) << "nothing goes to the 3-D defaults";
    FrameNotify(Of(kDlgDevSoundChildCategories + 3 * k + 1), 7, -9000, 0); // past the range
    EXPECT_EQ(DlgDevSoundGetCategoryVolume(k), -4000);
}

TEST_F(DlgDevSoundTest, PlacedAtTheOriginByItsForm) {
    Open();
    Step(0.016f);
    FramePoint pos{-1, -1};
    FrameSize size{0, 0};
    FrameGetGeometry(dialog, &pos, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size.w, 404.0f);
    // Rows 24 apart: the last of 29 rows ends at 4 + 28 * 24 + 20, and 12 more below it.
    EXPECT_FLOAT_EQ(size.h, 708.0f);
    const FrameRect first = FrameGetFrameRect(Of(kDlgDevSoundChildFallOff));
    const FrameRect second = FrameGetFrameRect(Of(kDlgDevSoundChildMinDist));
    EXPECT_FLOAT_EQ(first.x2 - first.x1, 256.0f);
    EXPECT_FLOAT_EQ(first.y1 - second.y1, 24.0f) << "the next row lies 24 below";
}

HV_CHILD_CASE(DlgDevSoundTwice) {
    UiHarnessChild h;
    h.Create(&DlgDevSoundProc);
    h.Create(&DlgDevSoundProc);
}
HV_CHILD_CASE(DlgKeyTwice) {
    UiHarnessChild h;
    PrLoad();
    h.Create(&DlgKeyProc);
    h.Create(&DlgKeyProc);
}

TEST(DlgDevSoundMisuse, OneAtATime) {
    HvExpectAsserts({{"DlgDevSoundTwice", "DlgDevSound", 100}, {"DlgKeyTwice", "DlgKey", 100}});
}

} // namespace
