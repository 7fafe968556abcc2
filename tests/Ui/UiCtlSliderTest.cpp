// The client's skins of small controls and its tiny controls: the slider's art by enabled state,
// the text styles of the control and header texts, the button host, the separator line by style,
// the skinned toggle button, the shared bullet list, the chat edit's completion metrics and its
// pop-up mirrored in the upper half, the options row and the caption strip.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlTest.h"

namespace {

// Entry 8 consists only of its parameter; the options row and caption tests use it to show a
// literal text.
class UiCtlSliderTest : public UiArtHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n8 %str1%\n"; }
};

// Element draws that reach the recorder above a procedure: {element, state, layer}.
struct ElementDraw {
    // All three values take part in the comparison, so a whole log can be compared with an
    // expected list, order included.
    uint32_t element, state, layer;
    bool operator==(const ElementDraw& o) const {
        return element == o.element && state == o.state && layer == o.layer;
    }
};
// The log outlives a single draw and a single test, so a test clears it just before the draw it
// wants to examine.
std::vector<ElementDraw>& ElementLog() {
    static std::vector<ElementDraw> log;
    return log;
}
// Holds the procedure that the recorder sits on. It is read while a frame is being created, so it
// must be set before CreateAt is called with the recorder.
FrameProc& RecorderBase() {
    static FrameProc base = nullptr;
    return base;
}
// Sits above the procedure under test by naming it as the base in the traits answer. Element draws
// are noted on their way through and then passed on like any other message, so recording does not
// replace the normal handling.
intptr_t ElementRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = RecorderBase();
        return 0;
    }
    if (msg->code == kFrameMsgDrawElement) {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wp);
        // Element 0 is the frame's own background, drawn by the toolkit for every frame.
        if (e->element != 0) ElementLog().push_back(ElementDraw{e->element, e->state, e->layer});
    }
    return FrameDefaultProc(msg, wp, lp);
}

// "At once" means without a cross-fade: in the first draw after each change the textures of the
// former state must already be gone.
TEST_F(UiCtlSliderTest, SliderArtFollowsTheEnabledStateAtOnce) {
    const CtlSliderRange range{0, 10};
    // The range 0 to 10 travels as the creation parameter, so the slider has it from the start.
    FrameId s = CreateAt(&UiSliderSkinProc, FrameRect{100, 100, 300, 132}, 0, 1, reinterpret_cast<intptr_t>(&range));
    Draw();
    EXPECT_EQ(ModelsOf(s, kUiSliderTrack).size(), 1u);
    EXPECT_EQ(ModelsOf(s, kUiSliderThumb).size(), 1u);
    EXPECT_TRUE(ModelsOf(s, kUiSliderTrackDisabled).empty());
    FrameEnable(s, 0);
    Draw();
    EXPECT_EQ(ModelsOf(s, kUiSliderTrackDisabled).size(), 1u);
    EXPECT_EQ(ModelsOf(s, kUiSliderThumbDisabled).size(), 1u);
    EXPECT_TRUE(ModelsOf(s, kUiSliderTrack).empty());
    EXPECT_TRUE(ModelsOf(s, kUiSliderThumb).empty());
    FrameEnable(s, 1);
    Draw();
    EXPECT_EQ(ModelsOf(s, kUiSliderTrack).size(), 1u);
    SliderMetrics m{0, 0, 0};
    FrameSend(s, 73, 0, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.trackThickness, 16.0f);
    EXPECT_EQ(m.thumbHeight, 32.0f);
    EXPECT_EQ(m.thumbWidth, 32.0f);
}

// Compares the header text with and without the padded style: plain it has no margins, padded it
// gets half a text height above and below and nothing at the sides.
TEST_F(UiCtlSliderTest, ControlAndHeaderTextStylesAndMargins) {
    FrameId c = Create(&UiControlTextProc);
    EXPECT_EQ(FrameGetTextStyle(c), 3u);
    FrameId h = Create(&UiHeaderTextProc);
    EXPECT_EQ(FrameGetTextStyle(h), 8u);
    FrameMargins m = FrameGetMargins(h);
    EXPECT_EQ(m.left + m.bottom + m.right + m.top, 0.0f);
    FrameId padded = Create(&UiHeaderTextProc, kUiHeaderStylePadded);
    const float half = FrameStyleTextHeight(8) / 2;
    // A text height of 0 would make the padded margins equal to the plain ones, and the checks
    // below would show nothing.
    ASSERT_GT(half, 0.0f);
    m = FrameGetMargins(padded);
    EXPECT_EQ(m.left, 0.0f);
    EXPECT_EQ(m.bottom, half);
    EXPECT_EQ(m.right, 0.0f);
    EXPECT_EQ(m.top, half);
}

// Runs one separator per style and checks its texture, wanted size, margins and length.
// Thicknesses and margins are multiples of the pixel size, so the expectations hold at any
// interface scale.
TEST_F(UiCtlSliderTest, SeparatorByStyle) {
    const float p = FramePixelSize();
    struct Case {
        uint32_t style;
        uint32_t texture;
        bool vertical;
        float thickness;
        FrameMargins margins;
    } cases[] = {
        {0, kUiSeparatorThin, false, p, {0, 3 * p, 0, 4 * p}},
        {kUiSeparatorStyleThin2, kUiSeparatorThin2, false, p, {0, 3 * p, 0, 4 * p}},
        {kUiSeparatorStyleWide, kUiSeparatorWide, false, 12 * p, {0, 0, 0, 0}},
        {kUiSeparatorStyleVertical, kUiSeparatorThin, true, p, {3 * p, 0, 3 * p, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Each separator is 50 long and 1 across; the vertical one has the two sides exchanged.
        const FrameRect area = c.vertical ? FrameRect{200, 100, 201, 150} : FrameRect{200, 100, 250, 101};
        FrameId s = CreateAt(&UiSeparatorProc, area, c.style, 7);
        Draw();
        // The wanted size holds the thickness and the margins across it.
        const FrameSize want = FrameCalcSize(s, FrameSize{100, 100});
        const FrameMargins m = FrameGetMargins(s);
        // Worked in pixels p: a thin line wants 1 + 3 + 4 = 8p in height, the wide one 12 + 0 =
        // 12p, and the vertical one 1 + 3 + 3 = 7p in width.
        EXPECT_EQ(c.vertical ? want.w : want.h,
                  c.thickness + (c.vertical ? m.left + m.right : m.bottom + m.top));
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.bottom, c.margins.bottom);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.top, c.margins.top);
        const auto lines = ModelsOf(s, c.texture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].layer, 0u);
        // Built horizontally: 50 long whichever way it is turned.
        const FrameRect r = lines[0].model.rect;
        // The vertical line is also 50 along x, because its model's rectangle is the one before
        // turning. The wide style is 15 longer than its frame, 65 in all. The tolerance leaves
        // room for about one unit of rounding.
        EXPECT_NEAR(r.x2 - r.x1, c.style == kUiSeparatorStyleWide ? 50 + 15 : 50, 1.01f);
        EXPECT_EQ(FrameGetMouseFlags(s), 0u);
        // Every case uses child id 7, so the frame is removed before the next one is made.
        FrameDestroy(s);
    }
}

// Checks the toggle through the elements it asks for instead of its textures, with the recorder on
// top. The steps build on each other: the two clicks bring it back to untoggled, and messages 72,
// 70 and 71 then change its look.
TEST_F(UiCtlSliderTest, ToggleButtonNotifiesAndDrawsItsElements) {
    // Has to come before CreateAt, because the recorder hands this procedure over while the frame
    // is created.
    RecorderBase() = &UiToggleButtonProc;
    // The value arrives through the creation parameter and shows up as the state of the value
    // element, hence {5, 5, 1} below.
    uint32_t value = 5;
    FrameId t = CreateAt(&ElementRecorderProc, FrameRect{100, 100, 124, 124}, 0, 3, reinterpret_cast<intptr_t>(&value));
    ElementLog().clear();
    Draw();
    // Not toggled: element 2 on layer 0, element 5 with the value on layer 1, no highlight.
    std::vector<ElementDraw> want = {{2, 0, 0}, {5, 5, 1}};
    EXPECT_EQ(ElementLog(), want);
    ClickOn(t);
    ClickOn(t);
    std::vector<uint32_t> toggles;
    for (uint32_t code : NoticeCodes(t))
        if (code == 6 || code == 7) toggles.push_back(code);
    // The first click toggles on and raises 7, the second toggles off and raises 6. Other notices
    // of the clicks are filtered out.
    EXPECT_EQ(toggles, (std::vector<uint32_t>{7, 6}));
    // Message 72 changes the look without a notification.
    ClearNotices();
    FrameSend(t, 72, 1, 0);
    // The clicks left the pointer on the button; moving it to the parent keeps a hover from
    // affecting the recorded draw.
    HoverOn(Parent());
    ElementLog().clear();
    Draw();
    // Toggled, elements 1 and 4 take the places of 2 and 5, on the same layers and with the value
    // unchanged.
    want = {{1, 0, 0}, {4, 5, 1}};
    EXPECT_EQ(ElementLog(), want);
    EXPECT_TRUE(NoticesOf(6, t).empty());
    EXPECT_TRUE(NoticesOf(7, t).empty());
    // Untoggled and highlighted (70): the highlight element on layer 2.
    FrameSend(t, 72, 0, 0);
    FrameSend(t, 70, 1, 0);
    FrameSend(t, 71, 9, 0);
    ElementLog().clear();
    Draw();
    // Message 71 has replaced the value 5 by 9, and the highlight comes last, on its own layer.
    want = {{2, 0, 0}, {5, 9, 1}, {3, 0, 2}};
    EXPECT_EQ(ElementLog(), want);
    EXPECT_EQ(FrameCalcSize(t, FrameSize{100, 40}).w, 24.0f);
    EXPECT_EQ(FrameCalcSize(t, FrameSize{100, 18}).h, 18.0f);
    // A display-only toggle draws no face and takes no mouse input.
    FrameId shown = CreateAt(&ElementRecorderProc, FrameRect{200, 100, 224, 124}, kUiToggleStyleDisplayOnly, 4);
    EXPECT_EQ(FrameGetMouseFlags(shown), 0u);
    ElementLog().clear();
    FrameInvalidate(shown);
    FrameInvalidate(t);
    // The first toggle would write to the same log; with it gone, the single entry expected below
    // can only come from the display-only one.
    FrameDestroy(t);
    Draw();
    want = {{5, 0, 1}};
    EXPECT_EQ(ElementLog(), want);
}

// The shared list must stay the same handle however many bullets exist, while each bullet keeps
// its own cell.
TEST_F(UiCtlSliderTest, BulletsShareOneListAndShowCellOneWhenClear) {
    FrameId a = CreateAt(&UiBulletProc, FrameRect{100, 100, 110, 110}, 0, 1);
    FrameId b = CreateAt(&UiBulletProc, FrameRect{120, 100, 130, 110}, 0, 2);
    const HFrameImageList list = UiBulletSharedList();
    ASSERT_NE(list, HFrameImageList::None);
    HFrameImageList la = HFrameImageList::None, lb = HFrameImageList::None;
    // 99 is neither of the two cells, so reading 0 or 1 afterwards shows that the query wrote an
    // answer.
    uint32_t ca = 99, cb = 99;
    CtlImageListGetImage(a, &la, &ca);
    CtlImageListGetImage(b, &lb, &cb);
    EXPECT_NE(la, HFrameImageList::None);
    EXPECT_NE(lb, HFrameImageList::None);
    EXPECT_EQ(ca, 0u);
    // A third bullet: still the one list.
    CreateAt(&UiBulletProc, FrameRect{140, 100, 150, 110}, 0, 3);
    EXPECT_EQ(UiBulletSharedList(), list);
    // Message 74 with 0 clears bullet a, which then shows cell 1; with 1 bullet b stays on cell 0.
    FrameSend(a, 74, 0, 0);
    FrameSend(b, 74, 1, 0);
    CtlImageListGetImage(a, &la, &ca);
    CtlImageListGetImage(b, &lb, &cb);
    EXPECT_EQ(ca, 1u);
    EXPECT_EQ(cb, 0u);
    // Offered 100 by 100, the bullet wants only its 10-unit cell plus the right margin of 2, so 12
    // by 10.
    EXPECT_EQ(FrameCalcSize(a, FrameSize{100, 100}).w, 10.0f + 2.0f);
    EXPECT_EQ(FrameCalcSize(a, FrameSize{100, 100}).h, 10.0f);
    EXPECT_EQ(FrameGetMargins(a).right, 2.0f);
}

// Clicks and messages are tried from both ends: what happens on the inner button must be visible
// at the host, and what is sent to the host must reach the button.
TEST_F(UiCtlSliderTest, ButtonHostRaisesTheButtonsNotificationsAsItsOwn) {
    // The host's own low style bits (here clipping) stay with the host.
    FrameId host = CreateAt(&UiButtonHostProc, FrameRect{100, 100, 220, 140}, 0x8000 | kFrameStyleClip, 5);
    const FrameId button = FrameGetChild(host, 0);
    ASSERT_NE(button, 0u);
    EXPECT_NE(FrameHasProc(button, &UiCtlBtnProc), 0u);
    // The low twelve bits are exactly 0x280, so the host's clip bit was not copied, whereas 0x8000
    // was handed on to the button.
    EXPECT_EQ(FrameGetStyle(button) & 0xFFF, 0x280u);
    EXPECT_NE(FrameGetStyle(button) & 0x8000, 0u);
    ClickOn(button);
    // The click went to the child, yet both notices are looked up under the host's id.
    EXPECT_FALSE(NoticesOf(6, host).empty());
    EXPECT_FALSE(NoticesOf(7, host).empty());
    // Control messages go to the button.
    CtlSend71(host, 0);
    // Sent to the host and read from the button here; the next pair reads through the host as
    // well, which covers both directions.
    EXPECT_EQ(CtlGet72(button), 0u);
    CtlSend71(host, 1);
    EXPECT_EQ(CtlGet72(host), 1u);
    FrameEnable(host, 0);
    EXPECT_EQ(FrameIsEnabled(button), 0u);
    // Disabling has two effects: the button is disabled too, and the host itself stops taking the
    // mouse. Enabling must bring back both mouse bits, 16 and 1, on the button.
    EXPECT_EQ(FrameGetMouseFlags(host), 0u);
    FrameEnable(host, 1);
    EXPECT_EQ(FrameIsEnabled(button), 1u);
    EXPECT_EQ(FrameGetMouseFlags(button) & 17u, 17u);
}

// The texture v at the lowest and the highest vertex of a model.
std::pair<float, float> VAtBottomAndTop(HGrModel handle) {
    // Reads back the vertices of the model's first part, because mirroring shows only in the
    // texture coordinates and not in the model's rectangle.
    GrModel* model = GrModelFromHandle(handle);
    const GrModelPart& part = model->parts[0];
    uint32_t count = 0, fvf = 0;
    const auto* data = static_cast<const uint8_t*>(DdiVertexDataGet(part.vertexDataId, &count, &fvf));
    // The format gives the texture coordinate's offset in bytes, while the vertex is read as
    // floats, hence the division by 4. With an offset of 12, u would be float 3 and v float 4.
    const uint32_t stride = GrFvfVertexSize(fvf), uvAt = GrFvfItemOffset(fvf, GrFvfTexCoord0) / 4;
    float lowY = 1e9f, highY = -1e9f, lowV = 0, highV = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const float* v = reinterpret_cast<const float*>(data + k * stride);
        // The start values of 1e9 and -1e9 make the first vertex set both ends. The comparisons
        // are strict, so among vertices of equal height the first one counts.
        if (v[1] < lowY) lowY = v[1], lowV = v[uvAt + 1];
        if (v[1] > highY) highY = v[1], highV = v[uvAt + 1];
    }
    return {lowV, highV};
}

// A frame whose own drawing asks its procedures for element 0 (as the completion list does).
intptr_t ElementZeroProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // Puts the completion popup's procedure beneath this one, so the element request made below is
    // answered by the skin under test.
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &UiCompletionPopupProc;
        return 0;
    }
    if (msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wp);
        // Asks for the element only when layer 0 is among the layers being drawn, so other passes
        // do not request it again.
        if (rec->layerMask & 1) FrameDrawElement(msg->frame, 0, 0, rec->frame, 0, nullptr);
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The box is 400 high and y grows upwards: a popup from 320 to 380 is in its upper half, one from
// 20 to 80 in the lower. The half decides both the margins and the direction of the frame's
// texture.
TEST_F(UiCtlSliderTest, CompletionPopupMirrorsInTheUpperHalf) {
    FrameId box = CreateAt(&UiParentProc, FrameRect{100, 100, 500, 500}, 0, 9);
    struct Case {
        float y;
        bool upper;
    } cases[] = {{320, true}, {20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        FrameId pop = CreateAt(&ElementZeroProc, FrameRect{50, c.y, 250, c.y + 60}, 0, 1, 0, nullptr, box);
        Draw();
        EXPECT_EQ(UiCompletionPopupInUpperHalf(pop), c.upper);
        const FrameMargins m = FrameGetMargins(pop);
        // Mirroring exchanges the two margins: 2 below and 4 above in the upper half, the reverse
        // in the lower.
        EXPECT_EQ(m.bottom, c.upper ? 2.0f : 4.0f);
        EXPECT_EQ(m.top, c.upper ? 4.0f : 2.0f);
        const auto frames = ModelsOf(pop, kUiCompletionFrame);
        ASSERT_FALSE(frames.empty());
        for (const auto& f : frames) {
            // Mirrored, v is smaller at the bottom edge than at the top, so the comparison must be
            // true exactly for the upper case.
            const auto [bottomV, topV] = VAtBottomAndTop(f.model.handle);
            // Unmirrored, the texture's top (v 0) is at the top edge.
            EXPECT_EQ(bottomV < topV, c.upper);
        }
        FrameDestroy(pop);
    }
}

// Both procedures sit on the one frame, the edit box skin and the completion control. Message 83
// then names the row and popup procedures that the neighbouring tests examine on their own.
TEST_F(UiCtlSliderTest, ChatEditAsksForTheClientsCompletionList) {
    FrameId e = CreateAt(&UiChatEditProc, FrameRect{100, 100, 300, 124}, 0, 1);
    EXPECT_NE(FrameHasProc(e, &UiCtlEditBoxProc), 0u);
    EXPECT_NE(FrameHasProc(e, &CtlEditAutoCompleteProc), 0u);
    AutoCompleteMetrics m{};
    FrameSend(e, 83, 0, reinterpret_cast<intptr_t>(&m));
    EXPECT_EQ(m.rowProc, &OptionsRowProc);
    EXPECT_EQ(m.listProc, &UiCompletionPopupProc);
    EXPECT_EQ(m.x, 1.0f);
    EXPECT_EQ(m.extraWidth, -1.0f);
    EXPECT_EQ(m.offsetY2, 0.0f);
    EXPECT_EQ(m.offsetY1, 0.0f);
    EXPECT_EQ(m.height, 100.0f);
}

// Follows one row through normal, selected and disabled, reading the colour from the drawn text
// each time.
TEST_F(UiCtlSliderTest, OptionsRowColoursByState) {
    const std::wstring text = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Row", uint32_t(kTextParamEnd));
    FrameId r = CreateAt(&OptionsRowProc, FrameRect{100, 100, 300, 124}, 0, 1, reinterpret_cast<intptr_t>(text.c_str()));
    // The text must be decoded before the draw, or there would be no glyphs on layer 6 to read a
    // colour from.
    PumpTexts();
    Draw();
    const FrameMargins m = FrameGetMargins(r);
    EXPECT_EQ(m.left, 1.0f);
    EXPECT_EQ(m.bottom, 0.0f);
    EXPECT_EQ(m.right, 1.0f);
    EXPECT_EQ(m.top, 2.0f);
    // The text's colour is baked into its glyph texture: its red channel is the colour's red.
    auto red = [&] {
        const std::vector<UiModel> t = Models(r, 6);
        EXPECT_FALSE(t.empty());
        // Returns 0 for a missing model, so the failure is reported by the expectation above and
        // the empty vector is never indexed.
        return t.empty() ? 0u : (t[0].texel >> 16) & 0xFFu;
    };
    EXPECT_NEAR(double(red()), 0xF0, 8);
    CtlCmd71(r); // selected
    FrameInvalidate(r);
    Draw();
    EXPECT_NEAR(double(red()), 0xFF, 8);
    EXPECT_FALSE(Models(r, 5).empty()) << "the selection highlight";
    // The row is still selected at this point, so the darker red of 0xA0 shows that the disabled
    // colour takes precedence over the selected one.
    FrameEnable(r, 0);
    FrameInvalidate(r);
    Draw();
    EXPECT_NEAR(double(red()), 0xA0, 8);
}

// The strip procedure is pushed onto an ordinary frame, which gains a top margin, the strip's art
// and the drawn caption.
TEST_F(UiCtlSliderTest, CaptionStripAlongTheTopEdge) {
    FrameId w = CreateAt(&UiParentProc, FrameRect{100, 100, 400, 300}, 0, 4);
    FramePushProc(w, &UiCaptionStripProc, 0);
    FrameSetTitle(w, TextEncodeParams(8, uint32_t(kTextParamStr1), L"Bag", uint32_t(kTextParamEnd)));
    // The caption is decoded by the text system (on its workers).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls until the title is no longer empty, driving the text system and yielding to its
    // workers. The deadline keeps a lost decode from hanging the run; the assertion after the loop
    // then fails.
    while (!*FrameGetTitle(w) && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_STREQ(FrameGetTitle(w), L"Bag");
    // The title arrived after the frame was created, so a redraw is requested to be sure the
    // caption is in the next draw.
    FrameInvalidate(w);
    Draw();
    // The strip's top lies 12 above the frame and it is 32 high, so 32 - 12 = 20 of it covers the
    // frame, which is the margin kept free.
    EXPECT_EQ(FrameGetMargins(w).top, 20.0f);
    const auto strips = ModelsOf(w, kUiCaptionStrip);
    ASSERT_EQ(strips.size(), 1u);
    // E = frame rectangle grown {3, 5, 3, 12}; the strip is 32 high along E's top, 8 in from its sides.
    const FrameRect r = strips[0].model.rect;
    EXPECT_NEAR(r.y2 - r.y1, 32, 1.01f);
    // The frame is 300 wide; growing it by 3 on both sides gives 306, and 8 in from either side
    // leaves 290.
    EXPECT_NEAR(r.x2 - r.x1, 300 + 6 - 16, 1.01f);
    EXPECT_FALSE(Models(w, 3).empty()) << "the caption";
}

} // namespace
