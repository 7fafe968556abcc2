// The placement container (children kept at the container's own edge in its parent, centred
// until the first rectangle change, layout requested only when the anchors change, the child
// calls) and the shy text (fading out and in with the mouse over the watched frame).
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/UiPlacementContainer.h"

namespace {

class UiPlacementContainerTest : public UiArtHarness {};

// A child of fixed wanted size 40 x 20 that counts the layouts of its parent.
int& LayoutCount() {
    static int n = 0;
    return n;
}
intptr_t FixedChildProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgSizeQuery) {
        if (auto* q = reinterpret_cast<const FrameSizeQuery*>(wp); q && q->answer) *q->answer = FrameSize{40, 20};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}
// The container with its layouts counted.
intptr_t CountingContainerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTraits) {
        *reinterpret_cast<FrameProcTraits*>(wp)->baseProc = &UiPlacementContainerProc;
        return 0;
    }
    if (msg->code == kFrameMsgLayout) ++LayoutCount();
    return FrameDefaultProc(msg, wp, lp);
}

FrameRect LocalRect(FrameId child, FrameId container) {
    const FrameRect c = FrameGetFrameRect(child);
    const FrameRect o = FrameGetFrameRect(container);
    return FrameRect{c.x1 - o.x1, c.y1 - o.y1, c.x2 - o.x1, c.y2 - o.y1};
}

TEST_F(UiPlacementContainerTest, ChildrenFollowTheContainersEdge) {
    FrameId box = Create(&CountingContainerProc);
    EXPECT_EQ(FrameGetMouseFlags(box), 0u);
    const FrameId a = UiPlacementContainerAdd(box, 0, 4, &FixedChildProc, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(UiPlacementContainerGetChild(box, 4), a);
    EXPECT_EQ(UiPlacementContainerGetChild(box, 5), 0u);
    EXPECT_TRUE(Shown(a));
    struct Case {
        FramePoint pos;
        float x1, y1; // the child's place inside the 200 x 100 container
    } cases[] = {
        {{412, 334}, 80, 40},   // the middle: centred, as before the first change
        {{0, 0}, 0, 0},         // parent's x1/y1 corner
        {{824, 668}, 160, 80},  // parent's x2/y2 corner
        {{412, 334}, 80, 40},   // the middle
        {{0, 668}, 0, 80},
    };
    for (const Case& c : cases) {
        FrameSetRect(box, c.pos, FrameSize{200, 100});
        FrameLayoutPass();
        const FrameRect r = LocalRect(a, box);
        EXPECT_NEAR(r.x1, c.x1, 0.5f) << c.pos.x << "," << c.pos.y;
        EXPECT_NEAR(r.y1, c.y1, 0.5f) << c.pos.x << "," << c.pos.y;
        EXPECT_NEAR(r.x2 - r.x1, 40.0f, 0.01f);
    }
    // A move that keeps the anchors asks for no layout: the child is not placed again.
    FrameSetRect(box, FramePoint{0, 668}, FrameSize{200, 100});
    FrameLayoutPass();
    const int before = LayoutCount();
    FrameSetRect(box, FramePoint{4, 660}, FrameSize{200, 100});
    FrameLayoutPass();
    EXPECT_EQ(LayoutCount(), before);
    FrameSend(box, 71, 4, 0);
    EXPECT_EQ(UiPlacementContainerGetChild(box, 4), 0u);
}

TEST_F(UiPlacementContainerTest, ShyTextFadesWithTheMouseOverTheWatchedFrame) {
    FrameId picture = CreateAt(&FixedChildProc, FrameRect{100, 100, 400, 300}, 0, 7);
    FrameId inner1 = FrameCreate(picture, 0, 1, &FixedChildProc, 0, nullptr);
    FrameId inner2 = FrameCreate(picture, 0, 2, &FixedChildProc, 0, nullptr);
    FrameSetRect(inner1, FramePoint{0, 0}, FrameSize{100, 100});
    FrameSetRect(inner2, FramePoint{150, 0}, FrameSize{100, 100});
    FrameId text = CreateAt(&UiShyTextProc, FrameRect{500, 500, 700, 520}, 0, 8);
    MoveTo(900, 700);
    Step(0.016f);
    // Without a watched frame nothing fades.
    HoverOn(picture);
    Advance(0.3f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(text), 1.0f);
    MoveTo(900, 700);
    Step(0.016f);
    FrameSend(text, 78, 7, 0);
    // The fade starts with the tick after the move; 0.2 s on it is done.
    HoverOn(inner1);
    Advance(0.25f);
    EXPECT_NEAR(FrameGetAlpha(text), kUiShyTextFaint, 0.01f);
    // Between two children of the watched frame: no change.
    HoverOn(inner2);
    Advance(0.1f);
    EXPECT_NEAR(FrameGetAlpha(text), kUiShyTextFaint, 0.01f);
    MoveTo(900, 700);
    Advance(0.3f);
    EXPECT_GT(FrameGetAlpha(text), kUiShyTextFaint + 0.05f);
    EXPECT_LT(FrameGetAlpha(text), 1.0f);
    Advance(0.35f);
    EXPECT_NEAR(FrameGetAlpha(text), 1.0f, 0.01f);
    // Changing the watched id while the mouse stays over the old one fades the text in.
    HoverOn(picture);
    Advance(0.25f);
    EXPECT_NEAR(FrameGetAlpha(text), kUiShyTextFaint, 0.01f);
    FrameSend(text, 78, 9, 0);
    Advance(0.65f);
    EXPECT_NEAR(FrameGetAlpha(text), 1.0f, 0.01f);
}

} // namespace
