// The key capture box (key names, notification 12, the keys that go on to the page, key 116,
// codes outside the key table) and the small controls: the focus-releasing edit box and the
// plus button.
#include "tests/support/UiHarness.h"

#include "Const/ConstKey.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Game/GmKeyCapture.h"
#include "Ui/Game/GmSmallCtl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_small_ctl_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

class GmSmallCtlTest : public UiHarness {
public:
    std::string StringSource() const override {
        std::string s = UiHarness::StringSource();
        s += "8 %str1%\n";
        for (uint32_t id = 1500; id < 1620; ++id) s += std::to_string(id) + " K" + std::to_string(id) + "\n";
        return s;
    }
    void Bindings() {
        uint32_t identity[kFrameKeyBindingCount];
        for (uint32_t k = 0; k < kFrameKeyBindingCount; ++k) identity[k] = k;
        FrameKeyBindingsSet(kFrameKeyBindingCount, identity);
    }
    FrameId Box() {
        Bindings();
        const FrameId box = CreateAt(&KeyCaptureProc, FrameRect{10, 10, 110, 30}, 0x100, 8, 0, L"KeyCapture");
        Step(0.016f);
        FrameSetFocus(box);
        Step(0.016f);
        return box;
    }
    void Press(uint32_t key) {
        PressKey(key);
        PumpTexts();
    }
    static std::wstring Text(FrameId box) {
        wchar_t buffer[64] = {};
        CtlEditGetText(box, 64, buffer);
        return buffer;
    }
    static std::vector<intptr_t> Captured(FrameId box) {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(kGmKeyCaptureNotify, box)) out.push_back(n.wparam);
        return out;
    }
};

TEST_F(GmSmallCtlTest, KeyCaptureNamesKeysAndReportsThem) {
    const FrameId box = Box();
    ASSERT_EQ(Focus(), box);
    // In an empty box Backspace binds itself.
    Press(18);
    EXPECT_EQ(Captured(box), (std::vector<intptr_t>{18}));
    EXPECT_FALSE(Text(box).empty());
    // Escape, Enter and Tab go on while the box holds text: not reported, the name stays.
    const std::wstring shown = Text(box);
    for (uint32_t key : {9u, 20u, 22u}) Press(key);
    EXPECT_EQ(Captured(box), (std::vector<intptr_t>{18}));
    // Key 116 changes nothing; Backspace now empties the box and reports -1.
    Press(116);
    EXPECT_EQ(Text(box), shown);
    Press(18);
    EXPECT_EQ(Text(box), L"");
    EXPECT_EQ(Captured(box), (std::vector<intptr_t>{18, -1}));
    // In the empty box Tab is bound like any key, and letters show their names.
    Press(22);
    Press('A');
    EXPECT_EQ(Captured(box), (std::vector<intptr_t>{18, -1, 22, 'A'}));
    EXPECT_FALSE(Text(box).empty());
}

TEST_F(GmSmallCtlTest, KeyCaptureIgnoresCodesOutsideTheKeyTable) {
    const FrameId box = Box();
    FrameKeyMsg key{kConstKeyCodeCount + 3, 0, 0};
    FrameMsgSend(box, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0);
    PumpTexts();
    EXPECT_TRUE(Captured(box).empty());
    EXPECT_EQ(LogCount(L"key code 120"), 1u);
}

TEST_F(GmSmallCtlTest, FocusReleasingEditGivesUpTheFocus) {
    struct Case {
        uint32_t key;
        uint32_t keepFlags;
        bool keeps;
    };
    const Case cases[] = {{20, 0, false}, {9, 0, false}, {20, kGmEditKeepOnEnter, true}, {9, kGmEditKeepOnEscape, true},
                          {9, kGmEditKeepOnEnter, false}};
    for (const Case& c : cases) {
        const FrameId edit = CreateAt(&GmEditReleaseFocusProc, FrameRect{10, 40, 200, 60}, 0, 3, 0, L"Edit");
        if (c.keepFlags) FrameProcSetFlags(edit, &GmEditReleaseFocusProc, c.keepFlags, 0);
        Step(0.016f);
        FrameSetFocus(edit);
        ASSERT_EQ(Focus(), edit);
        PressKey(c.key);
        Step(0.016f);
        EXPECT_EQ(Focus(), c.keeps ? edit : FrameId(0)) << c.key << " " << c.keepFlags;
        FrameDestroy(edit);
        Step(0.016f);
    }
}

TEST_F(GmSmallCtlTest, PlusButtonIsSixteenWiderThanItsCaption) {
    const FrameId plus = Create(&GmPlusButtonProc, 0, 4);
    const FrameId plain = Create(&UiCtlBtnProc, kCtlBtnStyleNoMark, 5);
    CtlBtnSetText(plain, TextEncodeParams(8, uint32_t(kTextParamStr1), L"+", uint32_t(kTextParamEnd)));
    FrameProcSetFlags(plain, &UiCtlBtnProc, kUiBtnSmall, 0);
    PumpTexts();
    FrameSize a{}, b{};
    FrameSizeQuery qa{1000, 1000, &a}, qb{1000, 1000, &b};
    FrameMsgSend(plus, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&qa), 0);
    FrameMsgSend(plain, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&qb), 0);
    EXPECT_GT(b.w, 0.0f);
    EXPECT_FLOAT_EQ(a.w, b.w + kGmPlusButtonExtra);
    EXPECT_FLOAT_EQ(a.h, b.h);
}

} // namespace

} // namespace uigame_gm_small_ctl_test
