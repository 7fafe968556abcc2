// The button: clicks by mouse, key, hot key and message; press tracking; toggles and radio
// groups; the fallback face; sizes; labels with their hot keys; blinking; and misuse.
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Controls/CtlText.h"

#include <cstdlib>

namespace {

// Drives the button the way a user or a parent control would and checks its state, the
// notifications it sends and the models it draws. In the notifications 6 is a click, 7 a change to
// checked and 8 a change to unchecked, with the change sent before the click. Messages 70 and 71
// click the button or set its state, and 72 and 73 read whether it is checked or pressed. Further
// tests measure sizes and follow the hot key a label brings with it. Misuse runs in child
// processes, because it ends in an assertion.
class CtlBtnTest : public UiHarness {
protected:
    FrameId Button(FrameRect r, uint32_t style = 0, uint32_t id = 0, const wchar_t* label = nullptr) {
        return CreateAt(&CtlBtnProc, r, style, id, reinterpret_cast<intptr_t>(label));
    }
    // The short form places a button of 100 by 30 with id 7; tests that need several buttons side
    // by side use the longer form.
    FrameId Button(uint32_t style = 0, const wchar_t* label = nullptr) {
        return Button(FrameRect{100, 100, 200, 130}, style, 7, label);
    }
    // The control notifications (6 and up) the parent heard from the button, in order.
    static std::vector<uint32_t> Heard(FrameId b) {
        std::vector<uint32_t> out;
        for (uint32_t c : NoticeCodes(b))
            if (c >= 6) out.push_back(c);
        return out;
    }
};

bool Near(uint32_t a, uint32_t b) {
    // Each of the four 8-bit channels, alpha included, may differ by up to 8: 0x40 and 0x48 pass,
    // 0x40 and 0x49 do not.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

TEST_F(CtlBtnTest, APressAndReleaseOverTheButtonClicksIt) {
    FrameId b = Button();
    Step(0.016f);
    PressOn(b);
    EXPECT_EQ(CtlGet73(b), 1u);
    EXPECT_TRUE(Heard(b).empty()) << "nothing until the release";
    Release(0);
    EXPECT_EQ(CtlGet73(b), 0u);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6}));
    EXPECT_EQ(NoticesOf(6, b)[0].childId, 7u);
}

TEST_F(CtlBtnTest, ReleasingOutsideDoesNotClickAndComingBackPressesAgain) {
    FrameId b = Button();
    Step(0.016f);
    PressOn(b);
    MoveTo(600, 600);
    EXPECT_EQ(CtlGet73(b), 0u) << "off the button while held";
    // The press belongs to the button for as long as the mouse is held, so coming back shows it
    // pressed again without a new mouse press.
    HoverOn(b);
    EXPECT_EQ(CtlGet73(b), 1u) << "back over it while still holding";
    MoveTo(600, 600);
    // Where the mouse is on release decides, not where it went down, so nothing is sent although
    // the button was pressed twice on the way.
    Release(0);
    EXPECT_EQ(CtlGet73(b), 0u);
    EXPECT_TRUE(Heard(b).empty());
}

TEST_F(CtlBtnTest, ClicksOnMouseDownWithStyle10000) {
    FrameId b = Button(kCtlBtnStyleClickOnDown);
    Step(0.016f);
    PressOn(b);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6}));
    Release(0);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6})) << "not again on the release";
}

TEST_F(CtlBtnTest, MessagesClickOrSetWithoutNotifying) {
    FrameId b = Button(kCtlBtnStyleToggle);
    Step(0.016f);
    CtlSend71(b, 1);
    EXPECT_EQ(CtlGet72(b), 1u);
    CtlSend71(b, 0);
    EXPECT_TRUE(Heard(b).empty()) << "71 never notifies, even when it changes the state";
    // Message 70 acts like a full click: the toggle changes state first and reports it, then the
    // click follows. That gives 7, 6 when it turns on and 8, 6 when it turns off.
    CtlCmd70(b);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{7, 6}));
    CtlCmd70(b);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{7, 6, 8, 6}));
    EXPECT_EQ(CtlGet72(b), 0u);
    ClearNotices();
    PressOn(b);
    CtlCmd70(b);
    EXPECT_TRUE(Heard(b).empty()) << "70 on a pressed button does nothing";
    // Leaving the button before the release ends the press without a click, so the list is still
    // empty when the disabled case starts.
    MoveTo(600, 600);
    Release(0);
    FrameEnable(b, 0);
    CtlCmd70(b);
    ClickOn(b);
    EXPECT_TRUE(Heard(b).empty()) << "a disabled button ignores clicks";
    EXPECT_EQ(CtlGet73(b), 0u);
}

TEST_F(CtlBtnTest, RadioGroupsEndAtBoundariesAndNonButtons) {
    const uint32_t radio = kCtlBtnStyleRadio, first = kCtlBtnStyleRadio | kCtlBtnStyleGroup;
    // r0 | r1 r2 r3 | r4 text r5: groups {r0}, {r1 r2 r3}, {r4}, {r5}
    FrameId r[6];
    // The group style marks the first button of a group, so a group runs from there up to the next
    // such button or to a sibling that is no button.
    const uint32_t styles[6] = {first, first, radio, radio, first, radio};
    for (int i = 0; i < 5; ++i) r[i] = Button(FrameRect{10, 700.0f - 40 * i, 110, 730.0f - 40 * i}, styles[i], 10 + i);
    // The text is created between r[4] and r[5], so it stands between them among the siblings and
    // ends the group of r[4].
    FrameId text = CreateAt(&CtlTextProc, FrameRect{10, 400, 110, 430}, 0, 20);
    r[5] = Button(FrameRect{10, 350, 110, 380}, styles[5], 15);
    (void)text;
    Step(0.016f);
    // Message 71 sets one button without clearing its neighbours, so all six start checked. Each
    // button that a click clears, and each one it leaves alone, can then be told apart.
    for (FrameId f : r) CtlSend71(f, 1);
    ClickOn(r[2]);
    // The click on r[2] walks back to r[1], which starts the group, and forward to r[3], stopping
    // before r[4]. Those two are cleared and the other groups keep their 1.
    const uint32_t after[6] = {1, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CtlGet72(r[i]), after[i]) << "button " << i;
    EXPECT_EQ(Heard(r[2]), (std::vector<uint32_t>{6})) << "already checked: only notification 6";
    ClearNotices();
    ClickOn(r[3]);
    EXPECT_EQ(Heard(r[3]), (std::vector<uint32_t>{7, 6}));
    EXPECT_EQ(CtlGet72(r[2]), 0u);
    EXPECT_EQ(CtlGet72(r[1]), 0u);
    EXPECT_EQ(CtlGet72(r[4]), 1u) << "the next group's first button is not touched";
    ClickOn(r[1]);
    EXPECT_EQ(CtlGet72(r[3]), 0u) << "a group's first button clears forward";
    EXPECT_EQ(CtlGet72(r[0]), 1u) << "and walks no further back";
    ClickOn(r[4]);
    EXPECT_EQ(CtlGet72(r[5]), 1u) << "past a sibling that is no button";
    // A radio button cleared by its neighbour's click stays silent; a parent hears only from the
    // button that was clicked.
    for (FrameId f : r)
        for (const UiNotice& n : NoticesOf(8, f)) ADD_FAILURE() << "radio clears never notify " << n.sender;
}

TEST_F(CtlBtnTest, TheFallbackFaceIsInsetAndColouredByState) {
    FrameId b = Button(kCtlBtnStyleToggle | kCtlBtnStyleNoMark);
    Step(0.016f);
    std::vector<UiModel> face = Models(b, 0);
    ASSERT_EQ(face.size(), 1u);
    // The element's rectangle is the frame rectangle in client units: the margins of 4 lie
    // outside the client area.
    EXPECT_EQ(face[0].rect.x1, -4.0f + 1.0f);
    EXPECT_EQ(face[0].rect.y1, -4.0f + 1.0f);
    EXPECT_EQ(face[0].rect.x2, 100.0f - 4.0f - 1.0f);
    EXPECT_EQ(face[0].rect.y2, 30.0f - 4.0f - 1.0f);
    // The rows depend on their order, because each action starts from the state the previous one
    // left. The press stays held until the "checked" row releases it over the button, which
    // toggles it on, and the last row toggles it off again.
    struct Case {
        const char* state;
        std::function<void()> act;
        uint32_t colour;
    } cases[] = {
        {"normal", [&] { MoveTo(600, 600); }, kCtlBtnFaceNormal},
        {"under the mouse", [&] { HoverOn(b); }, kCtlBtnFaceHover},
        {"pressed", [&] { Press(0); }, kCtlBtnFaceActive},
        {"checked", [&] { Release(0), MoveTo(600, 600); }, kCtlBtnFaceActive},
        {"unchecked", [&] { CtlCmd70(b); }, kCtlBtnFaceNormal},
    };
    for (const Case& c : cases) {
        c.act();
        Step(0.016f);
        face = Models(b, 0);
        ASSERT_EQ(face.size(), 1u) << c.state;
        EXPECT_TRUE(Near(face[0].texel, c.colour)) << c.state << std::hex << " " << face[0].texel;
    }
}

TEST_F(CtlBtnTest, WithoutLabelOrImagesAButtonIsASquareOfTheFontHeight) {
    // The font height is 14, and the style bits choose the width as a multiple of it: 1, 3, 4.5 or
    // 6 times, giving 14, 42, 63 or 84. The height stays at one line in every case.
    struct Case {
        uint32_t style;
        float w;
    } cases[] = {{0, 14}, {0x100000, 42}, {0x200000, 63}, {0x300000, 84}, {kCtlBtnStyleToggle, 14}};
    for (const Case& c : cases) {
        FrameId b = Button(c.style);
        const FrameSize s = FrameCalcSize(b, FrameSize{500, 500});
        EXPECT_FLOAT_EQ(s.w, c.w + 8.0f) << std::hex << c.style << " (margins of 4 on each side)";
        EXPECT_FLOAT_EQ(s.h, 14.0f + 8.0f) << std::hex << c.style;
        FrameDestroy(b);
    }
}

TEST_F(CtlBtnTest, AnImageListGivesItsCellSizeAndDrawsTheCell) {
    const uint32_t cell[2] = {16, 8};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    // Two cells are allocated so that index 1, sent below with message 74, exists.
    FrameImageListAllocCell(list);
    FrameImageListAllocCell(list);
    FrameId b = Button();
    CtlSend75(b, static_cast<intptr_t>(list));
    FrameImageListClose(list); // the button keeps a reference of its own
    CtlSend74(b, 1);
    const FrameSize s = FrameCalcSize(b, FrameSize{500, 500});
    EXPECT_FLOAT_EQ(s.w, 16.0f + 8.0f);
    EXPECT_FLOAT_EQ(s.h, 8.0f + 8.0f);
    Step(0.016f);
    std::vector<UiModel> image = Models(b, 4);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_FLOAT_EQ(image[0].rect.x2 - image[0].rect.x1, 16.0f);
    // Sending 0 takes the list away, and the element that showed the image must disappear with it.
    CtlSend75(b, 0);
    Step(0.016f);
    EXPECT_TRUE(Models(b, 4).empty());
}

// A skin above a check box: answers the check-mark metrics and lets everything else through.
intptr_t MarkSkinProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // Message 80 is answered only when there is somewhere to write; without a pointer it goes on
    // to the default procedure. The three numbers show up in the test below as height 10, width 12
    // and gap 3.
    if (msg->code == 80 && lp) {
        *reinterpret_cast<CtlBtnMarkMetrics*>(lp) = CtlBtnMarkMetrics{10, 12, 3};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(CtlBtnTest, ACheckMarkTakesItsMetricsFromTheSkin) {
    FrameId bare = Button(FrameRect{100, 300, 300, 340}, kCtlBtnStyleToggle, 8);
    FrameId skinned = Button(FrameRect{100, 100, 300, 140}, kCtlBtnStyleToggle, 9);
    // The skin is pushed over the button's own procedure, so it sees message 80 first, and what it
    // passes on still reaches the button.
    FramePushProc(skinned, &MarkSkinProc, 0);
    const FrameSize plain = FrameCalcSize(bare, FrameSize{500, 500});
    const FrameSize marked = FrameCalcSize(skinned, FrameSize{500, 500});
    EXPECT_FLOAT_EQ(plain.w, 14.0f + 8.0f) << "unanswered metrics stay 0";
    // The mark adds 12 + 3 = 15 to the square of 14, and with the margins the width is 37. The
    // height does not grow, since a mark of 10 fits in a line of 14.
    EXPECT_FLOAT_EQ(marked.w, 14.0f + 15.0f + 8.0f) << "the mark's width and gap are added";
    EXPECT_FLOAT_EQ(marked.h, 14.0f + 8.0f);
    Step(0.016f);
    std::vector<UiModel> mark = Models(skinned, 4);
    ASSERT_EQ(mark.size(), 1u) << "element 1 drawn by the stock skin beneath";
    EXPECT_FLOAT_EQ(mark[0].rect.x1, 0.0f);
    EXPECT_FLOAT_EQ(mark[0].rect.x2, 12.0f);
    EXPECT_FLOAT_EQ(mark[0].rect.y2 - mark[0].rect.y1, 10.0f);
    // The frame is 40 high and loses 4 at the top and bottom, which leaves 32. A mark of 10
    // therefore runs from 11 to 21 and is centred on 16.
    EXPECT_FLOAT_EQ((mark[0].rect.y1 + mark[0].rect.y2) / 2, 16.0f) << "centred in the client height of 32";
}

TEST_F(CtlBtnTest, ALabelMeasuresItsTextWithTheMinimumWidth) {
    FrameId b = Button(0x300000);
    CtlBtnSetLiteral(b, L"OK");
    const FrameSize s = FrameCalcSize(b, FrameSize{500, 500});
    EXPECT_FLOAT_EQ(s.h, 14.0f + 8.0f) << "one line";
    // Style 0x300000 acts as a lower limit here: 6 * 14 + 8 = 92, however short the text is.
    EXPECT_FLOAT_EQ(s.w, 6 * 14.0f + 8.0f) << "a short label is widened to six heights";
    CtlBtnSetLiteral(b, L"A label much longer than six times its height");
    const FrameSize wide = FrameCalcSize(b, FrameSize{1000, 500});
    EXPECT_GT(wide.w, 6 * 14.0f + 8.0f);
    EXPECT_FLOAT_EQ(wide.h, 14.0f + 8.0f) << "still one line";
}

TEST(CtlBtnLabel, TheHotKeyIsALetterOrDigitAfterTheFirstUnderscore) {
    // Only the character right after the first underscore counts. "a_b_c" gives B, and "__a" gives
    // nothing because the second underscore is neither a letter nor a digit and the search does
    // not go on. ASCII letters come back in upper case, while 0x00E9 and 0x4E00 come back
    // unchanged.
    struct Case {
        const wchar_t* label;
        uint32_t key;
    } cases[] = {
        {L"_Cancel", 'C'}, {L"a_bc", 'B'}, {L"_9 lives", '9'}, {L"x_", 0},     {L"_ x", 0},
        {L"_%d", 0},       {L"__a", 0},    {L"no key", 0},     {L"_\x00E9t\x00E9", 0x00E9},
        {L"_\x4E00", 0x4E00}, {L"a_b_c", 'B'}, {L"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CtlBtnLabelHotKey(c.label), c.key) << "label \"" << c.label << "\"";
    // A null label is allowed here and means no key, unlike the label setters, which assert on it.
    EXPECT_EQ(CtlBtnLabelHotKey(nullptr), 0u);
}

TEST_F(CtlBtnTest, LabelHotKeysClickWithAltFromAnywhere) {
    // This button takes the focus, so the key presses below show that Alt with the label's letter
    // works while another control is focused.
    FrameId other = Create(&CtlBtnProc, kCtlStyleTabStop);
    FrameId b = Button(0, nullptr);
    CtlBtnSetLiteral(b, L"_Cancel");
    FrameId none = Button(FrameRect{300, 100, 400, 130}, 0, 8);
    CtlBtnSetLiteral(none, L"_#Xyz");
    Step(0.016f);
    FrameSetFocus(other);
    ClearNotices();
    PressKey('C', kFrameModAlt);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6})) << "Alt+C over the focused control";
    PressKey('X', kFrameModAlt);
    EXPECT_TRUE(Heard(none).empty()) << "an underscore before '#' gives no key";
    // Changing the label must drop the old key as well as add the new one; otherwise Alt+C would
    // still click the button.
    CtlBtnSetLiteral(b, L"_Other");
    ClearNotices();
    PressKey('C', kFrameModAlt);
    EXPECT_TRUE(Heard(b).empty()) << "the old label's key is gone";
    PressKey('O', kFrameModAlt);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6}));
}

TEST_F(CtlBtnTest, ADecodedLabelRegistersItsKeyWhenItArrives) {
    const std::wstring coded = TextEncode(2); // "_Cancel"
    FrameId b = Button(0, coded.c_str());
    // The label is coded text, so its letter is unknown until the decoded string is delivered.
    // Pumping has to come before the key press.
    PumpTexts();
    PressKey('C', kFrameModAlt);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6}));
    EXPECT_FALSE(Models(b, 6).empty()) << "the label is drawn";
}

TEST_F(CtlBtnTest, ALanguageChangeBringsTheNewLabelsKey) {
    // The string literal is split after \xBC because c is a hex digit and would otherwise be read
    // as part of the escape. The two bytes before the split are the UTF-8 form of the u with two
    // dots.
    LoadStrings("language 1\n2 _Zur\xC3\xBC" "ck\n");
    const std::wstring coded = TextEncode(2);
    FrameId b = Button(0, coded.c_str());
    FrameId literal = Button(FrameRect{300, 100, 400, 130}, 0, 8);
    CtlBtnSetLiteral(literal, L"_Literal");
    PumpTexts();
    // The order matters: the text language is switched, the frames are told, and pumping then
    // delivers the new string that carries the new key.
    TextSetLanguage(1);
    FrameLanguageSet(1, 1);
    PumpTexts();
    ClearNotices();
    PressKey('C', kFrameModAlt);
    EXPECT_TRUE(Heard(b).empty()) << "the old label's key went with it";
    PressKey('Z', kFrameModAlt);
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{6}));
    // A literal label is not looked up by language, so the change leaves its text and its key
    // alone.
    PressKey('L', kFrameModAlt);
    EXPECT_EQ(Heard(literal), (std::vector<uint32_t>{6})) << "a literal label keeps its key";
}

TEST_F(CtlBtnTest, StyleHotKeys) {
    // The first three rows give the focus to another button to show that Escape and both Enter
    // keys work from there. The Space row runs with no control focused, and the last row shows
    // that a button without these styles ignores Escape.
    struct Case {
        uint32_t style;
        uint32_t key;
        bool focusElsewhere;
        bool clicks;
    } cases[] = {
        {kCtlBtnStyleCancel, kCtlKeyEscape, true, true},
        {kCtlBtnStyleDefault, kCtlKeyEnter, true, true},
        {kCtlBtnStyleDefault, kCtlKeyPadEnter, true, true},
        {kCtlBtnStyleEnterKeys, kCtlKeySpace, false, true},
        {0, kCtlKeyEscape, false, false},
    };
    for (const Case& c : cases) {
        FrameId other = Create(&CtlBtnProc, kCtlStyleTabStop);
        FrameId b = Button(c.style);
        Step(0.016f);
        FrameSetFocus(c.focusElsewhere ? other : 0);
        ClearNotices();
        PressKey(c.key);
        EXPECT_EQ(!Heard(b).empty(), c.clicks) << std::hex << c.style << " key " << std::dec << c.key;
        // Both buttons go before the next row, so a button from an earlier row cannot answer the
        // key meant for a later one.
        FrameDestroy(b);
        FrameDestroy(other);
    }
}

// A dialog (a container, so that Tab moves among its controls) that keeps its children's
// control notifications.
std::vector<uint32_t> s_dialogHeard;
intptr_t DialogProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // The traits request is answered by naming the container procedure as the base, which is what
    // gives this dialog its Tab handling.
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &CtlDefContainerProc;
        return 0;
    }
    // The code is recorded and the message still goes on to the default procedure, so listening
    // does not change how the dialog behaves.
    if (msg->code == kFrameMsgChildNotify)
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp); n && n->code >= 6) s_dialogHeard.push_back(n->code);
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(CtlBtnTest, OnlyItsOwnKeysClickTheFocusedButton) {
    const FrameId d = CreateAt(&DialogProc, FrameRect{0, 0, 500, 500}, 0, 1);
    const FrameId b = CreateAt(&CtlBtnProc, FrameRect{100, 100, 200, 130},
                               uint32_t{kCtlStyleTabStop} | kCtlBtnStyleToggle, 7, 0, nullptr, d);
    CtlBtnSetLiteral(b, L"_Go");
    const FrameId next = CreateAt(&CtlBtnProc, FrameRect{100, 200, 200, 230}, kCtlStyleTabStop, 8, 0, nullptr, d);
    Step(0.016f);
    // The click gives the button the focus and also toggles it on, which is why the first key
    // below turns it off.
    ClickOn(b);
    ASSERT_EQ(Focus(), b);
    s_dialogHeard.clear();
    for (uint32_t key : {uint32_t('Q'), uint32_t{kCtlKeyEscape}}) PressKey(key);
    EXPECT_TRUE(s_dialogHeard.empty()) << "a key the button does not name";
    // Starting from checked, Space gives 8, 6, Enter gives 7, 6 and G gives 8, 6. The label's
    // letter needs no Alt while the button itself has the focus.
    PressKey(kCtlKeySpace);
    PressKey(kCtlKeyEnter);
    PressKey('G');
    EXPECT_EQ(s_dialogHeard, (std::vector<uint32_t>{8, 6, 7, 6, 8, 6})) << "Space, Enter and the label's key";
    s_dialogHeard.clear();
    PressKey(kCtlKeyTab);
    EXPECT_TRUE(s_dialogHeard.empty()) << "Tab moves on without clicking";
    EXPECT_EQ(Focus(), next);
    // Tab moved the focus to the other button, so it is put back first; without that, Space would
    // go elsewhere and the check would prove nothing.
    FrameSetFocus(b);
    FrameEnable(b, 0);
    PressKey(kCtlKeySpace);
    EXPECT_TRUE(s_dialogHeard.empty()) << "not while disabled";
}

TEST_F(CtlBtnTest, StoppingTheBlinkAlwaysLeavesTheLabelShown) {
    // The two rounds stop the blink in both phases. After 0 periods the label is still hidden from
    // the start, and after 1 period it is visible again.
    for (int ticks = 0; ticks < 2; ++ticks) {
        FrameId b = Button();
        CtlBtnSetLiteral(b, L"Blink");
        Step(0.016f);
        ASSERT_FALSE(Models(b, 6).empty());
        const float period = 0.5f;
        // The period in seconds is passed by address, and a null pointer in the same message stops
        // the blinking.
        CtlSend77(b, reinterpret_cast<intptr_t>(&period));
        Step(0.016f);
        EXPECT_TRUE(Models(b, 6).empty()) << "starting hides the label";
        for (int i = 0; i < ticks; ++i) Advance(0.5f);
        EXPECT_EQ(Models(b, 6).empty(), ticks % 2 == 0) << ticks << " periods";
        CtlSend77(b, 0);
        // The wait covers two more periods of 0.5, so a blink that was still running would have
        // had time to act.
        Advance(1.2f);
        EXPECT_FALSE(Models(b, 6).empty()) << "stopped after " << ticks << " periods";
        FrameDestroy(b);
    }
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlBtnAttachTwice) {
    // A word that is not 0 says the frame already has a button record, so attaching again must
    // assert. The message is built by hand, with no frame behind it.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlBtnProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}
HV_CHILD_CASE(CtlBtnDetachWithoutRecord) {
    // A word of 0 means there is no record to release.
    uintptr_t word = 0;
    FrameMsg msg{0, kFrameMsgDetach, &word, 0, 0, 0};
    CtlBtnProc(&msg, 0, 0);
}
// No frame is created in this child, so the null label has to be caught before the frame id is put
// to use.
HV_CHILD_CASE(CtlBtnNullLabel) { CtlBtnSetText(1, nullptr); }
HV_CHILD_CASE(CtlBtnNullLiteral) { CtlBtnSetLiteral(1, nullptr); }
HV_CHILD_CASE(CtlBtnCheckedWithoutReply) {
    // This case needs a real button, since the message has to reach its procedure. The last
    // argument is where the answer would be written, and it is null.
    UiHarnessChild h;
    FrameSend(h.Create(&CtlBtnProc), 72, 0, 0);
}

TEST(CtlBtnMisuse, IsAsserted) {
    // The first name in each row must match one of the child cases above, because that name
    // selects the code the child process runs.
    HvExpectAsserts({{"CtlBtnAttachTwice", "CtlBtn", 100},
                     {"CtlBtnDetachWithoutRecord", "CtlBtn", 110},
                     {"CtlBtnNullLabel", "CtlBtn", 300},
                     {"CtlBtnNullLiteral", "CtlBtn", 310},
                     {"CtlBtnCheckedWithoutReply", "CtlBtn", 200}});
}

} // namespace
