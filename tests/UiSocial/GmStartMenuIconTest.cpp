// The start-menu icon in the UI harness: its picture cells by kind and state, the shared icon art
// held while any icon lives, a press with a small jitter staying a click while a longer move
// starts a drag of kind 10 carrying the window kind, the drop query, and the tooltip's name.
#include "tests/support/UiHarness.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/Social/GmStartMenuIcon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GmStartMenuIconTest : public UiHarness {
public:
    std::string StringSource() const override { return "language 0\n1 OK\n4 %num1%\n"; }
    void TearDown() override {
        UiHarness::TearDown();
        GmStartMenuSetNameHook(nullptr);
    }
    FrameId Icon(uint32_t kind, FramePoint at = FramePoint{200, 200}) {
        const uint32_t* pointer = &kind;
        const FrameId f = CreateAt(&GmStartMenuIconProc, FrameRect{at.x, at.y, at.x + 24, at.y + 24}, 0, kind + 1,
                                   reinterpret_cast<intptr_t>(pointer));
        Step(0.016f);
        return f;
    }
};

TEST_F(GmStartMenuIconTest, CellsFollowKindAndState) {
    const struct { uint32_t kind, group; } groups[] = {{0, 2}, {1, 0}, {6, 17}, {13, 13}, {14, 13}, {16, 10}, {17, 0}};
    for (const auto& g : groups) EXPECT_EQ(GmStartMenuIconGroup(g.kind), g.group) << g.kind;
    const struct { uint32_t lit, pressed, cell; } cells[] = {{0, 0, 40}, {1, 0, 41}, {0, 1, 42}, {1, 1, 43}};
    for (const auto& c : cells) EXPECT_EQ(GmStartMenuIconCell(40, c.lit, c.pressed), c.cell);
}

TEST_F(GmStartMenuIconTest, TheLastIconFreesTheSharedArtAndTheNextLoadsItAgain) {
    EXPECT_EQ(GmStartMenuIconArt(), HFrameImageList::None);
    const FrameId a = Icon(3);
    const FrameId b = Icon(4, FramePoint{300, 200});
    EXPECT_NE(GmStartMenuIconArt(), HFrameImageList::None);
    FrameDestroy(a);
    Step(0.016f);
    EXPECT_NE(GmStartMenuIconArt(), HFrameImageList::None);
    FrameDestroy(b);
    Step(0.016f);
    EXPECT_EQ(GmStartMenuIconArt(), HFrameImageList::None);
    const FrameId c = Icon(5);
    EXPECT_NE(GmStartMenuIconArt(), HFrameImageList::None);
    FrameDestroy(c);
    Step(0.016f);
}

TEST_F(GmStartMenuIconTest, AJitterIsAClickAndALongerMoveDragsTheWindowKind) {
    const FrameId icon = Icon(7);
    const FramePoint c = CentreOf(icon);
    MoveTo(c.x, c.y);
    Press(0);
    MoveTo(c.x + 5.0f, c.y + 5.0f); // 7.07 units: still a click
    EXPECT_EQ(FrameDragSource(), 0u);
    MoveTo(c.x + 6.0f, c.y + 6.0f); // 8.5 units: a drag
    EXPECT_EQ(FrameDragSource(), icon);
    Release(0);
    Step(0.016f);
    EXPECT_EQ(FrameDragSource(), 0u);

    // Another icon answers a drag of kind 10 with 10.
    const FrameId other = Icon(8, FramePoint{400, 200});
    uint32_t kind = 7;
    int32_t answer = 0;
    FrameDragMsg d{0, 0, kGmStartMenuDragKind, &kind, reinterpret_cast<intptr_t>(&answer), 0, 0};
    FrameMsgSend(other, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
    EXPECT_EQ(answer, 10);
    answer = 0;
    d.kind = 5;
    FrameMsgSend(other, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
    EXPECT_EQ(answer, 0);
}

// Message 81 answers a new model of the icon's cell for other frames to draw: a quad of the
// asked size moved back by the offset, showing the cell's seven eighths of its texture.
TEST_F(GmStartMenuIconTest, MessageEightyOneAnswersAModelOfTheIcon) {
    const FrameId icon = Icon(3);
    const GmStartMenuIconModelArgs args{24.0f, 24.0f, 12.0f, 12.0f};
    HGrModel model = HGrModel::None;
    FrameSend(icon, kGmStartMenuIconMsgModel, reinterpret_cast<intptr_t>(&args), reinterpret_cast<intptr_t>(&model));
    ASSERT_NE(model, HGrModel::None);
    const UiModel m = Describe(model);
    EXPECT_FLOAT_EQ(m.rect.x1, -12.0f);
    EXPECT_FLOAT_EQ(m.rect.y1, -12.0f);
    EXPECT_FLOAT_EQ(m.rect.x2, 12.0f);
    EXPECT_FLOAT_EQ(m.rect.y2, 12.0f);
    EXPECT_FLOAT_EQ(m.u2, 0.875f);
    EXPECT_FLOAT_EQ(m.v2, 0.875f);
    GrModelClose(model);
    // Without arguments: 24 x 24 from the origin.
    FrameSend(icon, kGmStartMenuIconMsgModel, 0, reinterpret_cast<intptr_t>(&model));
    ASSERT_NE(model, HGrModel::None);
    EXPECT_FLOAT_EQ(Describe(model).rect.x2, 24.0f);
    GrModelClose(model);
}

} // namespace
