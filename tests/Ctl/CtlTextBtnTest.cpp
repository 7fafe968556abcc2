// The text button: activation by mouse, key and message; hover colour and cursor; encoded and
// literal texts across decoding and language changes; kept models; and misuse.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextBtn.h"

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ctl_ctl_text_btn_test {

namespace {

constexpr TextId kLateText = 2101; // of this file only: no other test decodes it first
const char kLateSource[] = "language 0\n2101 Later\n";

// The glyph texture carries the text colour in 4 bits per channel.
bool SameRgb(uint32_t texel, Color32 colour) {
    // The loop stops at 24 bits, so alpha is ignored. Four bits per channel move in steps of 17,
    // and rounding can put a channel 8 off; 12 covers that and still tells the button's colours
    // apart.
    for (int s = 0; s < 24; s += 8) {
        // Signed values are needed, since either difference may be negative and would wrap to a
        // large number if unsigned.
        const int a = int((texel >> s) & 0xFF), b = int((colour >> s) & 0xFF);
        if (a - b > 12 || b - a > 12) return false;
    }
    return true;
}

class CtlTextBtnTest : public UiHarness {
protected:
    FrameId Button(uint32_t style = 0, const wchar_t* encoded = nullptr) {
        // The creation argument is the encoded text itself, or null for a button without text. The
        // child id 9 is what the activation notice is later checked for.
        return CreateAt(&CtlTextBtnProc, FrameRect{100, 100, 300, 130}, style, 9, reinterpret_cast<intptr_t>(encoded));
    }
    static std::wstring Text(FrameId f) {
        // The question mark makes an empty result meaningful: an empty string comes back only if
        // the call wrote one.
        wchar_t buffer[64] = {L'?', 0};
        CtlTextBtnGetText(f, buffer, 64);
        return buffer;
    }
    // Keeps the button's own notices, from code 6 up, and drops the lower codes, so that a test
    // can compare the whole sequence exactly.
    static std::vector<uint32_t> Heard(FrameId b) {
        std::vector<uint32_t> out;
        for (uint32_t c : NoticeCodes(b))
            if (c >= 6) out.push_back(c);
        return out;
    }
    static size_t Activations(FrameId b) { return NoticesOf(6, b).size(); }
};

TEST_F(CtlTextBtnTest, ActivatesOnAReleaseOverItOnly) {
    FrameId b = Button();
    CtlTextBtnSetLiteral(b, L"Go");
    Step(0.016f);
    PressOn(b);
    EXPECT_EQ(Activations(b), 0u) << "nothing on the press";
    MoveTo(700, 700);
    Release(0);
    EXPECT_EQ(Activations(b), 0u) << "released outside";
    // The press before this one ended outside and must leave nothing behind. Here the pointer
    // leaves and comes back while held, and only its place at the release counts.
    PressOn(b);
    MoveTo(700, 700);
    HoverOn(b);
    Release(0);
    ASSERT_EQ(Activations(b), 1u) << "dragged back inside before the release";
    EXPECT_EQ(NoticesOf(6, b)[0].childId, 9u);
    EXPECT_EQ(NoticesOf(6, b)[0].wparam, 0);
}

TEST_F(CtlTextBtnTest, Style2000ActivatesOnThePressAndTheReleaseRaisesNothing) {
    FrameId b = Button(kCtlTextBtnStyleOnPress);
    Step(0.016f);
    // With this style the press alone raises notice 6. The counts after the two releases stay at 1
    // and 2, which shows that a click is never reported twice.
    PressOn(b);
    ASSERT_EQ(Activations(b), 1u);
    EXPECT_EQ(NoticesOf(6, b)[0].lparam, 0) << "single click";
    Release(0);
    EXPECT_EQ(Activations(b), 1u);
    Press(0, 1); // a double click: bit 0 of the record's second word
    Release(0);
    ASSERT_EQ(Activations(b), 2u);
    EXPECT_EQ(NoticesOf(6, b)[1].lparam, 1);
}

TEST_F(CtlTextBtnTest, MessageSeventyActivatesUnlessHeld) {
    FrameId b = Button();
    Step(0.016f);
    CtlCmd70(b);
    EXPECT_EQ(Activations(b), 1u);
    // Message 70 is refused while the button is held with the pointer over it. Once the pointer is
    // dragged off it is accepted again, although the mouse button is still down.
    PressOn(b);
    CtlCmd70(b);
    EXPECT_EQ(Activations(b), 1u) << "held: nothing";
    MoveTo(700, 700);
    CtlCmd70(b);
    EXPECT_EQ(Activations(b), 2u) << "dragged off: the look is released";
    Release(0);
}

TEST_F(CtlTextBtnTest, ActivationKeys) {
    // The counts are totals, not increases: onUp includes what the key press already raised. Enter
    // under the press style is therefore 1 and 1, and a key that does not activate is 0 and 0.
    struct Case {
        uint32_t style, key;
        size_t onDown, onUp;
    } cases[] = {
        {0, kCtlKeyEnter, 0, 1},         {0, kCtlKeySpace, 0, 1}, {0, kCtlKeyPadEnter, 0, 1},
        {kCtlTextBtnStyleOnPress, kCtlKeyEnter, 1, 1}, {0, 'A', 0, 0},
    };
    for (const Case& c : cases) {
        // The counts of each case start from zero, so activations of the previous button cannot be
        // taken for this one's.
        ClearNotices();
        FrameId b = Button(c.style | kCtlStyleTabStop);
        Step(0.016f);
        FrameSetFocus(b);
        Key(c.key);
        EXPECT_EQ(Activations(b), c.onDown) << c.key;
        KeyUp(c.key);
        EXPECT_EQ(Activations(b), c.onUp) << c.key;
        FrameDestroy(b);
    }
}

TEST_F(CtlTextBtnTest, HoverRecoloursAndReportsEnterAndLeave) {
    FrameId b = Button();
    CtlTextBtnSetLiteral(b, L"Link");
    Step(0.016f);
    std::vector<UiModel> m = Models(b, 6);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(SameRgb(m[0].texel, kCtlTextBtnNormal)) << std::hex << m[0].texel;
    HoverOn(b);
    // The hover colour appears when the text is drawn again, so a step is needed before the texel
    // is read.
    Step(0.016f);
    m = Models(b, 6);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(SameRgb(m[0].texel, kCtlTextBtnHover)) << std::hex << m[0].texel;
    MoveTo(700, 700);
    // Entering and leaving share notice 7. Its wparam tells them apart, 1 for entering and 0 for
    // leaving.
    EXPECT_EQ(Heard(b), (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(NoticesOf(7, b)[0].wparam, 1);
    EXPECT_EQ(NoticesOf(7, b)[1].wparam, 0);
    const Color32 green = 0xFF00FF00u, blue = 0xFFFF0000u;
    // Both messages take the address of a colour. What 75 sets is read back with 71, and what 77
    // sets with 72.
    FrameSend(b, 75, reinterpret_cast<intptr_t>(&green), 0);
    FrameSend(b, 77, reinterpret_cast<intptr_t>(&blue), 0);
    EXPECT_EQ(CtlGet71(b), green);
    EXPECT_EQ(CtlGet72(b), blue);
}

TEST_F(CtlTextBtnTest, EncodedTextsDecodeLiteralsStayAndLateTextsDoNotReplaceThem) {
    // The source of the late text is not loaded yet, so buttons made with it stay undecoded until
    // LoadStrings below.
    const std::wstring ok = TextEncode(1), late = TextEncode(kLateText);
    FrameId encoded = Button(0, ok.c_str());
    FrameId literal = Button();
    FrameId overtaken = Button(0, late.c_str());
    CtlTextBtnSetLiteral(literal, L"Plain and long", 5);
    FrameId pending = Button(0, late.c_str());
    EXPECT_EQ(Text(pending), L"") << "undecoded: an empty text";
    // The drop list's helper is borrowed because it sends message 74, which the button answers
    // with the length of its text: 0 here, 2 for "OK" further down.
    EXPECT_EQ(CtlDropListGetCount(pending), 0u) << "74 on an undecoded text";
    // The literal is set while the decoding of the late text is still outstanding. That result
    // must then be dropped, with neither a new text nor notice 8.
    CtlTextBtnSetLiteral(overtaken, L"Mine");
    LoadStrings(kLateSource);
    PumpTexts();
    EXPECT_EQ(Text(encoded), L"OK");
    EXPECT_EQ(CtlDropListGetCount(encoded), 2u);
    EXPECT_EQ(Text(literal), L"Plain") << "at most five characters";
    EXPECT_EQ(Text(overtaken), L"Mine") << "a late decoded text never replaces a literal";
    EXPECT_EQ(Text(pending), L"Later");
    EXPECT_EQ(NoticesOf(8, encoded).size(), 1u);
    EXPECT_TRUE(NoticesOf(8, overtaken).empty());
    // From here on, the notices counted are those of the language change alone.
    ClearNotices();
    FrameLanguageSet(0, 1 | 2);
    // Checked before the texts are pumped as well: a literal has no decoding to wait for and must
    // not be blank in between.
    EXPECT_EQ(Text(literal), L"Plain");
    PumpTexts();
    EXPECT_EQ(Text(encoded), L"OK");
    ASSERT_EQ(NoticesOf(8, encoded).size(), 1u);
    EXPECT_EQ(NoticesOf(8, encoded)[0].wparam, 1) << "the broadcast's second word is the slot";
    EXPECT_EQ(NoticesOf(8, pending).size(), 1u);
    EXPECT_TRUE(NoticesOf(8, literal).empty()) << "a literal is not decoded again";
    // An encoded text does replace a literal, as long as it is set after it.
    CtlTextBtnSetText(literal, ok.c_str());
    PumpTexts();
    EXPECT_EQ(Text(literal), L"OK");
    wchar_t shortBuffer[3] = {};
    // The size of 2 counts the terminator, so one character fits and "OK" becomes "O".
    CtlTextBtnGetText(literal, shortBuffer, 2);
    EXPECT_EQ(std::wstring(shortBuffer), L"O") << "truncated to the buffer";
}

TEST_F(CtlTextBtnTest, AnUndecodableTextStaysEmptyAndMeasuresNothing) {
    const std::wstring missing = TextEncode(4000);
    FrameId b = Button(0, missing.c_str());
    // No notice will tell that this text is ready, so the test gives the decoder a fixed twenty
    // rounds. After them the text is empty for good and not merely late.
    for (int i = 0; i < 20; ++i) {
        TextUpdate(10);
        Step(0.016f);
    }
    EXPECT_EQ(Text(b), L"");
    EXPECT_EQ(CtlDropListGetCount(b), 0u);
    const FrameSize s = FrameCalcSize(b, FrameSize{300, 200});
    EXPECT_EQ(s.w, 0.0f);
    EXPECT_EQ(s.h, 0.0f);
    EXPECT_TRUE(Models(b, 6).empty());
}

TEST_F(CtlTextBtnTest, MeasuresTheTextAndTheFormatWord) {
    FrameId b = Button();
    CtlTextBtnSetLiteral(b, L"Measure me");
    const FrameSize s = FrameCalcSize(b, FrameSize{500, 200});
    EXPECT_GT(s.w, 30.0f);
    EXPECT_EQ(s.h, 14.0f);
    CtlTextBtnSetFormat(b, 0x1); // bold is wider
    // Equality is allowed, as the test only needs bold not to come out narrower.
    EXPECT_GE(FrameCalcSize(b, FrameSize{500, 200}).w, s.w);
}

TEST_F(CtlTextBtnTest, KeptModelsTakeTheModelColourAtOnce) {
    FrameId b = Button(kCtlTextBtnStyleKeepModels);
    CtlTextBtnSetLiteral(b, L"Kept");
    Step(0.016f);
    ASSERT_EQ(Models(b, 6).size(), 1u);
    EXPECT_EQ(Models(b, 6)[0].color, 0u) << "the initial model colour";
    const Color32 c = 0x80112233u;
    FrameSend(b, 78, reinterpret_cast<intptr_t>(&c), 0);
    // No step is taken after message 78. The clean layers and the new colour together show that
    // the existing model was changed in place.
    EXPECT_EQ(FrameGetDirtyLayers(b), 0u) << "recoloured without a new drawing";
    EXPECT_EQ(Models(b, 6)[0].color, c);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlTextBtnAttachTwice) {
    // A word that is not zero stands for a record already attached. The procedure is called
    // directly, without a frame, since the message alone has to trigger the assertion.
    uintptr_t word = 1;
    FrameMsg msg{0, kFrameMsgAttach, &word, 0, 0, 0};
    intptr_t arg = 0;
    CtlTextBtnProc(&msg, reinterpret_cast<intptr_t>(&arg), 0);
}
HV_CHILD_CASE(CtlTextBtnDetachWithoutRecord) {
    // The opposite case: a zero word means that there is no record to release.
    uintptr_t word = 0;
    FrameMsg msg{0, kFrameMsgDetach, &word, 0, 0, 0};
    CtlTextBtnProc(&msg, 0, 0);
}
// Frame 1 is never created in these three cases. The null pointer has to be caught before the
// frame is looked up, or another assertion than the listed one would end the child.
HV_CHILD_CASE(CtlTextBtnNullText) { CtlTextBtnSetText(1, nullptr); }
HV_CHILD_CASE(CtlTextBtnNullLiteral) { CtlTextBtnSetLiteral(1, nullptr); }
HV_CHILD_CASE(CtlTextBtnNullBuffer) { CtlTextBtnGetText(1, nullptr, 4); }
HV_CHILD_CASE(CtlTextBtnLengthWithoutReply) {
    UiHarnessChild h;
    // A real frame is needed here, because the message has to reach the button. Both arguments are
    // zero, so there is nowhere to put the length.
    FrameSend(h.Create(&CtlTextBtnProc), 74, 0, 0);
}

TEST(CtlTextBtnMisuse, IsAsserted) {
    HvExpectAsserts({{"CtlTextBtnAttachTwice", "CtlTextBtn", 100},
                     {"CtlTextBtnDetachWithoutRecord", "CtlTextBtn", 110},
                     {"CtlTextBtnNullText", "CtlTextBtn", 300},
                     {"CtlTextBtnNullLiteral", "CtlTextBtn", 310},
                     {"CtlTextBtnNullBuffer", "CtlTextBtn", 320},
                     {"CtlTextBtnLengthWithoutReply", "CtlTextBtn", 220}});
}

} // namespace

} // namespace ctl_ctl_text_btn_test
