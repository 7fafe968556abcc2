// The standard button skin and the skins above it: the face texture by state and entry flags,
// the hover overlay, check-mark cells, margins with the pressed shift, minimum widths, label
// colours and the check-mark metrics; the small, arrow and expand buttons.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlBtnExpand.h"

namespace {

// Suppresses the check mark, so the skin draws a full button face. Without it a toggle button
// shows only its mark, as the check box test relies on.
constexpr uint32_t kPush = kCtlBtnStyleNoMark;

class UiCtlBtnTest : public UiArtHarness {
public:
    // Draws once before returning, because the tests look at the models a frame has produced and a
    // new button has none until then. The default rectangle is 160 by 40.
    FrameId Button(uint32_t style, FrameProc proc = &UiCtlBtnProc, FrameRect r = FrameRect{100, 100, 260, 140}) {
        FrameId f = CreateAt(proc, r, style, 1);
        Draw();
        return f;
    }
    static FrameRect FrameInClient(FrameId f) {
        const FrameRect fr = FrameGetFrameRect(f), cr = FrameGetClientRect(f);
        return FrameRect{fr.x1 - cr.x1, fr.y1 - cr.y1, fr.x2 - cr.x1, fr.y2 - cr.y1};
    }
    // The face textures among the frame's models.
    std::vector<uint32_t> Faces(FrameId f) {
        // An id goes in once per model that uses it, so comparing the result with a one-element
        // vector proves both that the face was drawn exactly once and that no other face was. The
        // order is that of the list below, not of drawing.
        std::vector<uint32_t> out;
        for (uint32_t id : {kUiBtnSmallDisabled, kUiBtnSmallActive, kUiBtnSmallNormal, kUiBtnDisabled,
                            kUiBtnDefaultActive, kUiBtnDefault, kUiBtnActive, kUiBtnNormal})
            for (size_t n = ModelsOf(f, id).size(); n > 0; --n) out.push_back(id);
        return out;
    }
};

TEST_F(UiCtlBtnTest, FaceTextureByFlagsStyleAndState) {
    struct Case {
        uint32_t flags, style;
        bool enabled, active;
        uint32_t want;
    } cases[] = {
        {1, 0, false, true, kUiBtnSmallDisabled}, {1, 0, true, true, kUiBtnSmallActive},
        {1, 0x4000, true, false, kUiBtnSmallNormal}, {0, 0x4000, false, true, kUiBtnDisabled},
        {0, 0x4000, true, true, kUiBtnDefaultActive}, {0, 0x400000, true, false, kUiBtnDefault},
        {0, 0, true, true, kUiBtnActive}, {0, 0, true, false, kUiBtnNormal},
    };
    // The rows fix the precedence: the small flag picks the set first, then disabled beats active,
    // and only then does the style matter. The style 0x4000 changes nothing in the small set or on
    // a disabled button.
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlBtnFaceTexture(c.flags, c.style, c.enabled, c.active), c.want) << c.flags << " " << c.style;

    // Drawn: an enabled, checked button of style 0x24000 shows the default pressed face.
    FrameId f = Button(kPush | kCtlBtnStyleDefault | kCtlBtnStyleToggle);
    CtlSend71(f, 1);
    ASSERT_NE(CtlGet72(f), 0u);
    FrameInvalidate(f);
    Draw();
    EXPECT_EQ(Faces(f), std::vector<uint32_t>{kUiBtnDefaultActive});
    // The button is still checked here, so this also shows the disabled face winning over the
    // pressed one.
    FrameEnable(f, 0);
    Draw();
    EXPECT_EQ(Faces(f), std::vector<uint32_t>{kUiBtnDisabled});
    // Entry flag 0x01: the small set.
    FrameEnable(f, 1);
    // Still checked and still of the default style: the small set has no default variant, so the
    // plain small active face is expected.
    FrameProcSetFlags(f, &UiCtlBtnProc, kUiBtnSmall, 0);
    FrameInvalidate(f);
    Draw();
    EXPECT_EQ(Faces(f), std::vector<uint32_t>{kUiBtnSmallActive});
}

TEST_F(UiCtlBtnTest, HoverOverlayOnlyUnderTheMouse) {
    FrameId f = Button(kPush);
    EXPECT_TRUE(ModelsOf(f, kUiBtnHover).empty());
    HoverOn(f);
    Draw();
    const auto hover = ModelsOf(f, kUiBtnHover);
    const auto face = ModelsOf(f, kUiBtnNormal);
    ASSERT_EQ(hover.size(), 1u);
    ASSERT_EQ(face.size(), 1u);
    // The overlay is an extra model on the face's own layer and rectangle; it does not replace the
    // face.
    EXPECT_EQ(hover[0].layer, face[0].layer);
    EXPECT_TRUE(NearRect(hover[0].model.rect, face[0].model.rect));
    // Pressed: the pressed face, its margins shifted by {+1, -1, -1, +1}.
    const FrameMargins before = FrameGetMargins(f);
    EXPECT_EQ(before.left, 10.0f);
    EXPECT_EQ(before.bottom, 11.0f);
    EXPECT_EQ(before.right, 10.0f);
    EXPECT_EQ(before.top, 9.0f);
    Press(0);
    FrameInvalidateLayout(f);
    Draw();
    EXPECT_EQ(Faces(f), std::vector<uint32_t>{kUiBtnActive});
    // Left goes 10 to 11 and right 10 to 9, top 9 to 10 and bottom 11 to 10. Each pair still sums
    // to 20, so the content keeps its size and only moves one unit right and down.
    const FrameMargins pressed = FrameGetMargins(f);
    EXPECT_EQ(pressed.left, 11.0f);
    EXPECT_EQ(pressed.bottom, 10.0f);
    EXPECT_EQ(pressed.right, 9.0f);
    EXPECT_EQ(pressed.top, 10.0f);
    Release(0);
}

TEST_F(UiCtlBtnTest, CheckBoxShowsOnlyItsMarkAndNoSkinMargins) {
    FrameId f = Button(kCtlBtnStyleToggle);
    EXPECT_TRUE(Faces(f).empty());
    const FrameMargins m = FrameGetMargins(f);
    EXPECT_EQ(m.left + m.bottom + m.right + m.top, 0.0f);
    // The mark: a cell of the shared list by state.
    auto markCell = [&] {
        const auto marks = ModelsOf(f, kUiBtnMarkList);
        EXPECT_EQ(marks.size(), 1u);
        // Cells are 21 wide in a 128-wide texture, six in a row.
        return marks.empty() ? -1 : int(marks[0].model.u1 * 128.0f / 21.0f + 0.5f);
    };
    EXPECT_EQ(markCell(), 0);
    CtlSend71(f, 1);
    FrameInvalidate(f);
    Draw();
    EXPECT_EQ(markCell(), 2);
    FrameEnable(f, 0);
    Draw();
    EXPECT_EQ(markCell(), 4);
    // The check state can be changed by message while the button is disabled. The disabled cells
    // run checked 4, unchecked 5, the reverse of the enabled order 0 and 2.
    CtlSend71(f, 0);
    FrameInvalidate(f);
    Draw();
    EXPECT_EQ(markCell(), 5);
    CtlBtnMarkMetrics metrics{};
    FrameSend(f, 80, 0, reinterpret_cast<intptr_t>(&metrics));
    EXPECT_EQ(metrics.height, 18.0f);
    EXPECT_EQ(metrics.width, 18.0f);
    EXPECT_EQ(metrics.gap, 4.0f);
}

TEST_F(UiCtlBtnTest, LabelColoursAndMinimumWidths) {
    FrameId f = Button(kPush);
    CtlBtnSetLiteral(f, L"Go");
    Draw();
    // The text's colour is baked into its glyph texture: its red channel is the colour's red
    // (to the glyph texture's precision).
    auto labelRed = [&] {
        const std::vector<UiModel> text = Models(f, 6);
        EXPECT_FALSE(text.empty());
        return text.empty() ? 0u : (text[0].texel >> 16) & 0xFFu;
    };
    const uint32_t enabledRed = labelRed();
    EXPECT_GE(enabledRed, 0xE0u);
    FrameEnable(f, 0);
    Draw();
    const uint32_t disabledRed = labelRed();
    // This range ends well below the enabled minimum of 0xE0, so passing both checks proves that
    // the colour changed.
    EXPECT_GE(disabledRed, 0x90u);
    EXPECT_LE(disabledRed, 0xB0u);

    struct Case {
        uint32_t flags;
        float min;
    } cases[] = {{0, 0}, {kUiBtnMin100, 100}, {kUiBtnMin120, 120}, {kUiBtnMin100 | kUiBtnMin120, 120}};
    for (const Case& c : cases) {
        // The frame is only 20 wide and the label one letter, so a width of 100 or more can come
        // only from the flags. With both flags set the larger minimum wins.
        FrameId b = Button(kPush, &UiCtlBtnProc, FrameRect{100, 300, 120, 320});
        CtlBtnSetLiteral(b, L"a");
        FrameProcSetFlags(b, &UiCtlBtnProc, c.flags, 0);
        const FrameSize s = FrameCalcSize(b, FrameSize{0, 0});
        if (c.min > 0) EXPECT_GE(s.w, c.min) << c.flags;
        else EXPECT_LT(s.w, 100.0f);
        FrameDestroy(b);
    }
}

TEST_F(UiCtlBtnTest, SmallArrowAndExpandButtons) {
    FrameId small = Button(kPush, &UiSmallButtonSkinProc);
    EXPECT_TRUE(AllModels(small).empty() || Faces(small).empty());
    EXPECT_TRUE(ModelsOf(small, 134696).empty());
    HoverOn(small);
    Draw();
    EXPECT_EQ(ModelsOf(small, 134696).size(), 1u);
    Press(0);
    FrameInvalidateLayout(small);
    Draw();
    EXPECT_EQ(ModelsOf(small, 134698).size(), 1u);
    // Read while the button is still held, so these are the pressed margins; left with right and
    // top with bottom each sum to 20.
    const FrameMargins m = FrameGetMargins(small);
    EXPECT_EQ(m.left, 12.0f);
    EXPECT_EQ(m.bottom, 8.0f);
    EXPECT_EQ(m.right, 8.0f);
    EXPECT_EQ(m.top, 12.0f);
    Release(0);
    CtlBtnMarkMetrics metrics{};
    // The same message gets different numbers from this skin: width 32 and gap 8, against 18 and 4
    // for the check box.
    FrameSend(small, 80, 0, reinterpret_cast<intptr_t>(&metrics));
    EXPECT_EQ(metrics.width, 32.0f);
    EXPECT_EQ(metrics.gap, 8.0f);

    FrameId next = Button(0, &UiArrowNextProc, FrameRect{300, 100, 340, 140});
    const FrameMargins a = FrameGetMargins(next);
    EXPECT_EQ(a.left, 4.0f);
    EXPECT_EQ(a.top, 4.0f);

    FrameId expand = Button(0, &UiCtlBtnExpandProc, FrameRect{400, 100, 416, 116});
    // The button was created with style 0, so both bits were added by the expand procedure itself.
    EXPECT_EQ(FrameGetStyle(expand) & 0x18000u, 0x18000u);
    const auto cells = ModelsOf(expand, 193142);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_LT(cells[0].model.u2, 0.51f);
    CtlSend71(expand, 1);
    FrameInvalidate(expand);
    Draw();
    const auto checked = ModelsOf(expand, 193142);
    ASSERT_EQ(checked.size(), 1u);
    // The sum is twice the cell's middle height, whichever of v1 and v2 is larger. With two equal
    // rows it is 0.5 in the first and 1.5 in the second, so 0.9 separates them.
    EXPECT_GT(checked[0].model.v1 + checked[0].model.v2, 0.9f) << "cell 2 is in the second row";
}

} // namespace
