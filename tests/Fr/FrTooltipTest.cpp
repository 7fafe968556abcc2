// Tooltips and the drag image: the one tooltip frame, its anchors and offset, its data, and the
// frame that follows the pointer during a drag.
#include "Engine/Frames/FrTest.h"
#include "FrInputHarness.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_tooltip_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

// Shared by the tests in this file and emptied in SetUp, so back() is the argument of the latest
// attach within the running test.
std::vector<intptr_t> g_tipArguments;

// A tooltip procedure that wants 40 x 20 units and remembers the argument it was given.
intptr_t TipProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    // On attach, wp points at the argument rather than holding it, hence the dereference. The
    // message still goes on to FrameDefaultProc below.
    if (msg->code == kFrameMsgAttach) g_tipArguments.push_back(*reinterpret_cast<intptr_t*>(wp));
    // The size is returned through the query's answer pointer, and the default procedure is not
    // asked. The expected corners below all depend on this 40 x 20.
    if (msg->code == kFrameMsgSizeQuery) {
        *reinterpret_cast<FrameSizeQuery*>(wp)->answer = FrameSize{40.0f, 20.0f};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class FrTooltip : public FrInputFixture {
protected:
    void SetUp() override {
        FrInputFixture::SetUp();
        g_tipArguments.clear();
    }
    // Runs a layout pass before reading the rectangle, so a placement or size changed just before
    // is measured. With no tooltip it records a failure and returns an empty rectangle, so the
    // test goes on.
    FrameRect TipRect() {
        FrameLayoutPass();
        FrameId tip = FrameGetTooltipFrame();
        EXPECT_NE(tip, 0u);
        return tip ? FrameGetFrameRect(tip) : FrameRect{};
    }
};

// The owner spans 100..300 by 100..200. Anchor 0 is the centre, 3 the bottom-left corner and 12
// the top-right. Centred on (200, 150), the tip starts at 200 - 20 = 180 and 150 - 10 = 140; with
// its top-right corner on (100, 100) it starts at 60, 80.
TEST_F(FrTooltip, TheTooltipSitsAtItsAnchors) {
    struct Case {
        uint32_t ownerAnchor, tipAnchor;
        FramePoint offset;
        float left, bottom;
    } cases[] = {
        {12, 3, {0, 0}, 300, 200},         // defaults: bottom-left corner on the owner's top-right
        {0, 0, {0, 0}, 180, 140},          // centred on the owner's centre
        {0x2 | 0x1, 0x4 | 0x8, {0, 0}, 60, 80}, // top-right corner on the owner's bottom-left
        {12, 3, {5, -7}, 305, 193},        // the offset is added
    };
    FrameId owner = FrRecCreate(0, 100, 100, 200, 100);
    FrameSetTooltip(owner, 0, TipProc, nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownerAnchor << "/" << c.tipAnchor);
        FrameSetTooltipPlacement(owner, c.ownerAnchor, c.tipAnchor, c.offset);
        MoveTo(150, 150);
        FrameRect r = TipRect();
        EXPECT_FLOAT_EQ(r.x1, c.left);
        EXPECT_FLOAT_EQ(r.y1, c.bottom);
        EXPECT_FLOAT_EQ(r.x2 - r.x1, 40.0f);
        EXPECT_FLOAT_EQ(r.y2 - r.y1, 20.0f);
        // Leaving the owner ends this case's tooltip, so the next case opens a new one under its
        // own placement.
        MoveTo(900, 700);
        EXPECT_EQ(FrameGetTooltipFrame(), 0u) << "leaving the owner hides it";
    }
}

TEST_F(FrTooltip, ThereIsOneTooltipAndItTakesNoMouse) {
    FrameId a = FrRecCreate(0, 100, 100, 100, 100);
    FrameId b = FrRecCreate(0, 300, 100, 100, 100);
    FrameSetTooltip(a, 0, TipProc, nullptr, 0);
    FrameSetTooltip(b, 0, TipProc, nullptr, 0);
    MoveTo(150, 150);
    FrameId tipA = FrameGetTooltipFrame();
    ASSERT_NE(tipA, 0u);
    EXPECT_EQ(FrameGetChildId(tipA), 0xFFFFFFFFu);
    EXPECT_TRUE(FrameStyleTest(tipA, kFrameStylePopup));
    EXPECT_EQ(FrameGetMouseFlags(tipA), 0u);
    // The pointer goes straight from one owner to the other. The first tip's frame must be gone,
    // not merely moved, while another one shows.
    MoveTo(350, 150);
    EXPECT_FALSE(FrameIsValid(tipA));
    EXPECT_NE(FrameGetTooltipFrame(), 0u);
    EXPECT_EQ(FrameGetMouseOver(), b);
    FrameClearTooltip(b);
    EXPECT_EQ(FrameGetTooltipFrame(), 0u) << "clearing the owner's tooltip hides it";
    EXPECT_FALSE(FrameHasTooltip(b));
    EXPECT_TRUE(FrameHasTooltip(a));
}

TEST_F(FrTooltip, APlacementAloneShowsNothingAndSurvivesNewData) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100);
    FrameSetTooltipPlacement(a, 0, 0, FramePoint{0, 0});
    MoveTo(150, 150);
    EXPECT_EQ(FrameGetTooltipFrame(), 0u);
    EXPECT_FALSE(FrameHasTooltip(a));
    uint8_t small[4] = {1, 2, 3, 4};
    // The pointer already rests on the owner, so no further move is needed for the tooltip to
    // appear.
    FrameSetTooltip(a, 0, TipProc, small, sizeof small);
    EXPECT_NE(FrameGetTooltipFrame(), 0u) << "setting the owner's tooltip shows it at once";
    uint8_t large[64] = {};
    large[63] = 0x5A;
    FrameSetTooltip(a, 0, TipProc, large, sizeof large);
    // Changing the source after the call tells a copy from a kept pointer: only a copy still reads
    // 0x5A at the end.
    large[63] = 0;
    FrameRect r = TipRect();
    EXPECT_FLOAT_EQ(r.x1, 180.0f) << "the centred placement set before the data stays";
    ASSERT_FALSE(g_tipArguments.empty());
    const auto* copy = reinterpret_cast<const uint8_t*>(g_tipArguments.back());
    EXPECT_NE(copy, large) << "the data is copied";
    EXPECT_EQ(copy[63], 0x5A);
}

TEST_F(FrTooltip, DestroyingTheOwnerHidesItsTooltip) {
    FrameId a = FrRecCreate(0, 100, 100, 200, 100);
    FrameSetTooltip(a, 0, TipProc, nullptr, 0);
    MoveTo(150, 150);
    // The id is kept from before the owner is destroyed, so the check is on the tip's frame
    // itself.
    FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(tip, 0u);
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(tip));
}

TEST_F(FrTooltip, TheDragImageFollowsThePointer) {
    FrameId source = FrRecCreate(0, 100, 100, 100, 100);
    FrameId target = FrRecCreate(0, 400, 100, 100, 100);
    FrameSetMouseFlags(target, kFrameMouseDropTarget, 0);
    MoveTo(150, 150);
    Press(0);
    FrameDragBegin(source, 0, 0, 1, nullptr, 0);
    // The last point is the pointer's place within the image: 150 - 16 = 134 on both axes, and
    // after the move 450 - 16 = 434 and 160 - 16 = 144.
    FrameId image = FrameDragImageCreate(0, FrRecProc, 0, FrameSize{32, 32}, FramePoint{16, 16});
    ASSERT_NE(image, 0u);
    EXPECT_EQ(FrameGetMouseFlags(image), 0u);
    FrameLayoutPass();
    FrameRect r = FrameGetFrameRect(image);
    EXPECT_FLOAT_EQ(r.x1, 134.0f);
    EXPECT_FLOAT_EQ(r.y1, 134.0f);
    MoveTo(450, 160);
    FrameLayoutPass();
    r = FrameGetFrameRect(image);
    EXPECT_FLOAT_EQ(r.x1, 434.0f);
    EXPECT_FLOAT_EQ(r.y1, 144.0f);
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 32.0f);
    // The image now covers 434..466 by 144..176, so it lies between the pointer and the target.
    // Its mouse flags of 0 keep it from taking the drop.
    EXPECT_TRUE(FrameGetState(target) & kFrameStateDropTarget) << "the image under the pointer hides nothing";
    Release(0);
    EXPECT_FALSE(FrameIsValid(image)) << "the end of the drag closes the image";
}

} // namespace

} // namespace fr_fr_tooltip_test
