/*
 * Checks how frames get their rectangles and what is derived from them: client areas, clips, hit
 * tests, point mapping and projection matrices. A typical test creates frames, sets positions or
 * sizes, runs FrameLayoutPass and only then reads the result, because the setters leave the
 * placing to that pass. FrGeoTable holds a record per frame of what the frame was told or asked,
 * plus the answers it should give. y grows upwards, so y1 is the lower edge, and the screen is
 * 1024 by 768 unless a test changes it. The projection tests add a recording device, and misuse
 * runs in child processes.
 */
#include "Engine/Frames/FrTest.h"
#include "FrGeoSupport.h"

#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrTrans.h"
#include "tests/support/HvChild.h"

#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_rect_test {

namespace {

using FrRect = FrGeoFixture;

// Covers all 16 pairings of horizontal and vertical anchors. Anchors only matter when the parent
// changes size later, so each frame must first land at the same place: 100 + 10 = 110 and 100 + 20
// = 120, with size 30 by 40.
TEST_F(FrRect, EveryAnchorChoiceResolvesToTheRequestedRectangle) {
    // Parent takes two corners, not a size, so this one is 200 wide and 100 high.
    FrameId p = Parent(100, 100, 300, 200);
    FrameLayoutPass();
    const uint32_t horizontal[] = {0, kFramePlaceLeft, kFramePlaceRight, kFramePlaceLeft | kFramePlaceRight};
    const uint32_t vertical[] = {0, kFramePlaceBottom, kFramePlaceTop, kFramePlaceBottom | kFramePlaceTop};
    std::vector<std::pair<FrameId, uint32_t>> frames;
    for (uint32_t h : horizontal)
        for (uint32_t v : vertical) {
            FrameId f = FrGeoCreate(p);
            FrameSetRectEx(f, FramePoint{10, 20}, FrameSize{30, 40}, h | v);
            frames.push_back({f, h | v});
        }
    FrameLayoutPass();
    for (auto [f, flags] : frames) {
        std::string what = "flags " + std::to_string(flags);
        FrExpectRect(FrameGetFrameRect(f), 110, 120, 140, 160, what.c_str());
        FramePoint pos;
        FrameSize size, parent;
        uint32_t word = 0;
        // Reads back the request and not the resolved rectangle: pos is still relative to the
        // parent.
        FrameGetGeometry(f, &pos, &size, &parent, &word);
        EXPECT_EQ(word, flags);
        EXPECT_FLOAT_EQ(pos.x, 10);
        EXPECT_FLOAT_EQ(size.h, 40);
        EXPECT_FLOAT_EQ(parent.w, 200);
    }
}

// The parent grows from 200 to 300 wide. The left-anchored frame stays, and the right-anchored one
// shifts by the full 100. The one anchored on both sides keeps its gaps of 10 and 160, so it
// widens from 30 to 130.
TEST_F(FrRect, WideningTheParentMovesOnlyRightAnchoredFrames) {
    FrameId p = Parent(100, 100, 300, 200);
    FrameLayoutPass();
    FrameId a = FrGeoCreate(p);
    FrameId b = FrGeoCreate(p);
    FrameId c = FrGeoCreate(p);
    FrameSetRect(a, FramePoint{10, 20}, FrameSize{30, 40});
    FrameSetRectEx(b, FramePoint{10, 20}, FrameSize{30, 40}, kFramePlaceRight | kFramePlaceTop);
    FrameSetRectEx(c, FramePoint{10, 20}, FrameSize{30, 40}, kFramePlaceLeft | kFramePlaceRight | kFramePlaceBottom);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(b), 110, 120, 140, 160);
    FrameSetSize(p, FrameSize{300, 100});
    FrameLayoutPass();
    FrExpectRect(FrameGetClientRect(p), 100, 100, 400, 200);
    FrExpectRect(FrameGetFrameRect(a), 110, 120, 140, 160, "left and bottom");
    FrExpectRect(FrameGetFrameRect(b), 210, 120, 240, 160, "right and top");
    FrExpectRect(FrameGetFrameRect(c), 110, 120, 240, 160, "stretched");
}

// Each frame starts at x 10 to 40 and its width is then set. At 50, a left anchor gives 10 to 60,
// and a right anchor keeps 40 and gives -10 to 40. No horizontal anchor keeps the centre at 25 and
// gives 0 to 50. With both anchors the parent decides the width and the setter has no effect.
TEST_F(FrRect, SizeSettersKeepTheAnchoredEdge) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameLayoutPass();
    struct Case { uint32_t flags; float w; FrameRect want; };
    const Case cases[] = {
        {kFramePlaceLeft | kFramePlaceBottom, 50, {10, 20, 60, 60}},
        {kFramePlaceRight | kFramePlaceBottom, 50, {-10, 20, 40, 60}},
        {kFramePlaceBottom, 50, {0, 20, 50, 60}},                         // the centre stays
        {kFramePlaceLeft | kFramePlaceRight | kFramePlaceBottom, 50, {10, 20, 40, 60}}, // follows the parent
        {kFramePlaceLeft | kFramePlaceBottom, -5, {10, 20, 11, 60}},      // negative becomes 1
    };
    for (const Case& c : cases) {
        FrameId f = FrGeoCreate(p);
        FrameSetRectEx(f, FramePoint{10, 20}, FrameSize{30, 40}, c.flags);
        FrameSetWidth(f, c.w);
        FrameLayoutPass();
        std::string what = "flags " + std::to_string(c.flags) + " width " + std::to_string(c.w);
        FrExpectRect(FrameGetFrameRect(f), c.want.x1, c.want.y1, c.want.x2, c.want.y2, what.c_str());
        FrameDestroy(f);
    }
}

// A zero size means the frame is asked for its content size, here 50 by 60, and the margins go
// around it. The outer width is 1 + 50 + 3 = 54, so x2 is 59; the outer height is 2 + 60 + 4 = 66,
// so y2 is 71.
TEST_F(FrRect, ZeroSizeAsksTheFrameWithinItsMargins) {
    FrameId p = Parent(0, 0, 400, 300);
    FrameId f = FrGeoCreate(p, 0, 0, FrameSize{50, 60});
    FrGeoTable()[f].margins = FrameMargins{1, 2, 3, 4};
    FrameSetRect(f, FramePoint{5, 5}, FrameSize{0, 0});
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(f), 5, 5, 59, 71);
    FrExpectRect(FrameGetClientRect(f), 6, 7, 56, 67);
    ASSERT_FALSE(FrGeoTable()[f].queries.empty());
    // The space on offer is the screen less the margins, not the parent's 400 by 300.
    EXPECT_FLOAT_EQ(FrGeoTable()[f].queries[0].availableWidth, 1024 - 4);
    EXPECT_FLOAT_EQ(FrGeoTable()[f].queries[0].availableHeight, 768 - 6);

    // A default size is a minimum.
    const int16_t def[2] = {80, 0};
    // The minimum applies to the outer size: 80 beats 54 and moves x2 to 85. The zero height
    // leaves 66 in force.
    FrameSetDefaultSize(f, def);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(f), 5, 5, 85, 71);
    uint32_t got[2];
    FrameGetDefaultSize(got, f);
    EXPECT_EQ(got[0], 80u);
    EXPECT_EQ(got[1], 0u);
}

// The height comes from the content, 30. With a top anchor the top edge stays at 50 and the frame
// grows down to 20.
TEST_F(FrRect, TopAnchoredFrameWithoutHeightHangsDown) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameLayoutPass();
    FrameId f = FrGeoCreate(p, 0, 0, FrameSize{0, 30});
    FrameSetRectEx(f, FramePoint{10, 50}, FrameSize{20, 0}, kFramePlaceLeft | kFramePlaceTop);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(f), 10, 20, 30, 50);
}

// A popup is shifted back before anything else is given up: 900 + 200 overshoots the screen by 76,
// so x1 becomes 824. Only one larger than the screen is cut, as with the width of 2000 that
// becomes 1024.
TEST_F(FrRect, PopupsStayOnTheScreen) {
    struct Case { float x, y, w, h; FrameRect want; };
    const Case cases[] = {
        {900, 10, 200, 100, {824, 10, 1024, 110}},
        {-30, -20, 100, 50, {0, 0, 100, 50}},
        {-50, 700, 2000, 100, {0, 668, 1024, 768}},
    };
    for (const Case& c : cases) {
        FrameId f = FrGeoCreate(0, kFrameStylePopup);
        FrameSetRect(f, FramePoint{c.x, c.y}, FrameSize{c.w, c.h});
        FrameLayoutPass();
        FrExpectRect(FrameGetFrameRect(f), c.want.x1, c.want.y1, c.want.x2, c.want.y2);
        FrExpectRect(FrameGetClipRect(f), 0, 0, 1024, 768, "popups clip to the screen");
        FrameDestroy(f);
    }
    // A modal popup's own position of (5, 5) is ignored: (1024 - 100) / 2 = 462 and (768 - 60) / 2
    // = 354.
    FrameId modal = FrGeoCreate(0, kFrameStylePopup | kFrameStyleModal);
    FrameSetRect(modal, FramePoint{5, 5}, FrameSize{100, 60});
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(modal), 462, 354, 562, 414, "modal popups are centred");
}

struct Counts {
    int rebuilt = 0;
    int recaptured = 0;
};
// The hooks are plain functions without a context argument, so they find the counters through this
// pointer.
Counts* g_counts;
void CountRebuild(FrameRecord*) { ++g_counts->rebuilt; }
void CountRecapture(FrameRecord*) { ++g_counts->recaptured; }

// Separates three outcomes: a tiny change does nothing, a move only recaptures content, and a
// resize lays the frame out again and rebuilds content.
TEST_F(FrRect, ChangesBelowATenthOfAUnitAreNoChanges) {
    Counts counts;
    g_counts = &counts;
    // The hooks are global and count into a local of this test, so the previous set is kept here
    // and put back at the end.
    FrPartHooks saved = FrHooks();
    FrHooks().contentRebuild = CountRebuild;
    FrHooks().contentRecapture = CountRecapture;
    FrameId p = Parent(0, 0, 400, 300);
    FrameId f = FrGeoCreate(p);
    FrameSetRect(f, FramePoint{10, 10}, FrameSize{30, 30});
    FrameLayoutPass();
    FrGeo& g = FrGeoTable()[f];
    ASSERT_EQ(g.moved.size(), 1u);
    ASSERT_EQ(g.laidOut.size(), 1u);
    EXPECT_FLOAT_EQ(g.laidOut[0].clientWidth, 30);
    counts = Counts{};

    // A shift of 0.05 is under the threshold: the old position stays and the frame hears nothing.
    FrameSetRect(f, FramePoint{10.05f, 10}, FrameSize{30, 30});
    FrameLayoutPass();
    EXPECT_EQ(g.moved.size(), 1u);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(f).x1, 10);

    // Now 0.2 away from the position in force, which is enough to count as a move.
    FrameSetRect(f, FramePoint{10.2f, 10}, FrameSize{30, 30});
    FrameLayoutPass();
    ASSERT_EQ(g.moved.size(), 2u);
    EXPECT_NEAR(g.moved[1].x, 10.2f, 1e-4f);
    EXPECT_EQ(g.laidOut.size(), 1u) << "moved, not resized";
    EXPECT_EQ(counts.rebuilt, 0);
    EXPECT_GE(counts.recaptured, 1);

    FrameSetSize(f, FrameSize{40, 30});
    FrameLayoutPass();
    EXPECT_EQ(g.laidOut.size(), 2u);
    EXPECT_GE(counts.rebuilt, 1);
    FrHooks() = saved;
}

// The child comes up first in the queue but needs its parent's rectangle, so it has to wait for
// it: 50 + 5 = 55. A single move message shows it was not placed once too early and then
// corrected.
TEST_F(FrRect, ChildOfAnUnplacedParentIsPlacedRightAfterIt) {
    FrameId p = Parent(50, 50, 150, 150);
    FrameId c = FrGeoCreate(p);
    FrameSetRect(c, FramePoint{5, 5}, FrameSize{10, 10});
    FrameInvalidateLayout(p); // now queued behind its child
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(c), 55, 55, 65, 65);
    EXPECT_EQ(FrGeoTable()[c].moved.size(), 1u);
    EXPECT_TRUE(FrameGetState(c) & kFrameStateLaidOut);
    EXPECT_EQ(FrGeoTable()[p].laidOut.size(), 1u);
}

TEST_F(FrRect, ScrollOffsetRoundsAndShiftsTheChildren) {
    FrameId p = Parent(0, 0, 200, 200);
    FrameId c = FrGeoCreate(p);
    FrameSetRect(c, FramePoint{10, 10}, FrameSize{10, 10});
    FrameLayoutPass();
    // Rounds to (0, 1), so the child moves up by one unit and not sideways.
    FrameSetScrollOffset(p, FramePoint{0.4f, 0.6f});
    EXPECT_TRUE(FrameGetState(p) & kFrameStateScrolled);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(c), 10, 11, 20, 21);
    size_t moves = FrGeoTable()[c].moved.size();
    // Equal to the offset already in force after rounding, so the child must not be moved again.
    FrameSetScrollOffset(p, FramePoint{0, 1});
    FrameLayoutPass();
    EXPECT_EQ(FrGeoTable()[c].moved.size(), moves);
    FrExpectRect(FrameGetClipRect(p), 0, 0, 200, 200);
}

// The rectangle is 110 to 140 by 120 to 160. The left and bottom edges belong to it and the right
// and top edges do not, so neighbouring frames never both own a shared edge.
TEST_F(FrRect, HitTestIsHalfOpenAndAsksTheFrame) {
    FrameId p = Parent(100, 100, 300, 200, kFrameStyleClip);
    FrameId f = FrGeoCreate(p);
    FrameSetRect(f, FramePoint{10, 20}, FrameSize{30, 40});
    FrameLayoutPass();
    struct Case { float x, y; uint32_t want; };
    const Case cases[] = {{110, 120, 1}, {139.9f, 159.9f, 1}, {140, 130, 0}, {120, 160, 0}, {109.9f, 130, 0}};
    for (const Case& c : cases) EXPECT_EQ(FrameHitTest(f, FramePoint{c.x, c.y}), c.want) << c.x << "," << c.y;
    FrGeo& g = FrGeoTable()[f];
    g.hits.clear();
    FrameHitTest(f, FramePoint{115, 125});
    EXPECT_EQ(g.hits, (std::vector<uint32_t>{kFrameMsgFrameHit, kFrameMsgClientHit}));
    g.hits.clear();
    // The frame is asked about its whole area first, and a zero there ends the test before the
    // client question.
    g.frameHit = 0;
    EXPECT_EQ(FrameHitTest(f, FramePoint{115, 125}), 0u);
    EXPECT_EQ(g.hits, (std::vector<uint32_t>{kFrameMsgFrameHit}));
    g.frameHit = 1;
    EXPECT_EQ(FrameHitTest(f, FramePoint{150, 125}), 1u) << "a frame may claim points outside its rectangle";
    g.hits.clear();
    // The parent's clip ends at x = 300. It is checked before the frame is asked, so even a frame
    // that claims everything gets no message.
    EXPECT_EQ(FrameHitTest(f, FramePoint{350, 125}), 0u) << "outside the parent's clip";
    EXPECT_TRUE(g.hits.empty());
}

// Edges go outward to whole pixels, apart from a tiny excess: the right edge 20.02 becomes 21, but
// the top edge 30.004 stays at 30.
TEST_F(FrRect, ClipEdgesSnapOutwardToPixels) {
    FrameId f = FrGeoCreate(0, kFrameStyleClip);
    FrameSetRect(f, FramePoint{10.004f, 10.02f}, FrameSize{10.016f, 19.984f});
    FrameLayoutPass();
    FrExpectRect(FrameGetClipSnapped(f), 10, 10, 21, 30);
    FrameId child = FrGeoCreate(f);
    FrameLayoutPass();
    FrExpectRect(FrameGetParentClipSnapped(child), 10, 10, 21, 30);
    // The last argument sets the snapping step. At 0.5 the right edge 20.02 goes to 20.5, and no
    // layout pass is needed for the new step to show.
    FrameScreenStateSet(1024.0f, 768.0f, 0.5f);
    FrExpectRect(FrameGetClipSnapped(f), 10, 10, 20.5f, 30);
}

// The child starts at x = 150, past the parent's clip edge of 100. The clipped flag is settled by
// the layout pass, so it clears only after the move to 50 and another pass.
TEST_F(FrRect, FramesOutsideTheParentClipAreClippedAway) {
    FrameId p = Parent(0, 0, 100, 100, kFrameStyleClip);
    FrameId c = FrGeoCreate(p);
    FrameSetRect(c, FramePoint{150, 10}, FrameSize{10, 10});
    FrameLayoutPass();
    EXPECT_TRUE(FrameGetState(c) & kFrameStateClipped);
    EXPECT_EQ(FrameIsVisible(c), 0u);
    FrameSetRect(c, FramePoint{50, 10}, FrameSize{10, 10});
    FrameLayoutPass();
    EXPECT_FALSE(FrameGetState(c) & kFrameStateClipped);
}

TEST_F(FrRect, ResetAllPlacesEveryFrameAgain) {
    FrameId p = Parent(10, 10, 110, 110);
    FrameId c = FrGeoCreate(p);
    FrameSetRect(c, FramePoint{1, 2}, FrameSize{3, 4});
    FrameLayoutPass();
    // Clears the resolved rectangles at once but keeps the requested ones, which is why the next
    // pass can place c at 10 + 1 and 10 + 2 again.
    FrameRectResetAll();
    FrExpectRect(FrameGetFrameRect(c), 0, 0, 0, 0);
    EXPECT_FALSE(FrameGetState(p) & kFrameStateLaidOut);
    FrameScreenStateSet(800.0f, 600.0f, 1.0f);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(0), 0, 0, 800, 600);
    FrExpectRect(FrameGetFrameRect(c), 11, 12, 14, 16);
}

// The parent is laid out once on its own, then once more for each event on a child with this
// style: its creation, a size invalidation and its destruction, giving 2, 3 and 4.
TEST_F(FrRect, SizeChangesQueueTheParentOfLayoutChildren) {
    FrameId p = Parent(0, 0, 100, 100);
    FrameLayoutPass();
    FrameId c = FrGeoCreate(p, kFrameStyleLayoutParent);
    FrameLayoutPass();
    EXPECT_EQ(FrGeoTable()[p].laidOut.size(), 2u) << "the child's creation queued the parent with layout";
    FrameInvalidateSize(c);
    FrameLayoutPass();
    EXPECT_EQ(FrGeoTable()[p].laidOut.size(), 3u);
    FrameDestroy(c);
    FrameLayoutPass();
    EXPECT_EQ(FrGeoTable()[p].laidOut.size(), 4u);
}

// Mapping adds the source's client origin and subtracts the target's: 10 + 1 - 100 = -89 and 20 +
// 2 - 200 = -178. The root's origin is zero, hence 1 - 10 = -9.
TEST_F(FrRect, MapPointBetweenClientSpaces) {
    FrameId a = Parent(10, 20, 50, 60);
    FrameId b = Parent(100, 200, 150, 260);
    FrameLayoutPass();
    FramePoint p = FrameMapPoint(a, FramePoint{1, 2}, b);
    EXPECT_FLOAT_EQ(p.x, -89);
    EXPECT_FLOAT_EQ(p.y, -178);
    p = FrameMapPoint(0, FramePoint{1, 2}, a);
    EXPECT_FLOAT_EQ(p.x, -9);
    // Unit coordinates run from -1 to 1 across the client area, so x = 0 is the middle of 40 and y
    // = 1 is its top.
    p = FrameMapFromUnit(a, FramePoint{0, 1});
    EXPECT_FLOAT_EQ(p.x, 20);
    EXPECT_FLOAT_EQ(p.y, 40);
}

// The projections run through the renderer's transform stacks on a recording device.
class FrProject : public FrGeoFixture {
protected:
    // The stub back end has to be registered before the device is created on it. Each stack then
    // gets an extra identity level for the test to overwrite.
    void SetUp() override {
        FrGeoFixture::SetUp();
        GrHooksGet() = GrHooks{};
        DxStubRegister();
        DxStubRecordBegin();
        device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        ASSERT_NE(device, HGrDevice::None);
        GrDeviceSetDefault(device);
        for (uint32_t s = 0; s <= GrStackView; ++s) {
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
    }
    void TearDown() override {
        // Takes off the one level per stack that SetUp pushed, while the device still exists.
        for (uint32_t s = 0; s <= GrStackView; ++s) GrTransPop(s, 1);
        // TearDown also runs when SetUp stopped at its assertion, and then there is no device to
        // close.
        if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
        DxStubRecordEnd();
        FrGeoFixture::TearDown();
    }
    HGrDevice device = HGrDevice::None;
};

TEST_F(FrProject, OwnClipMapsOntoTheViewportWithClientLocalCoordinates) {
    FrameId f = FrGeoCreate(0, kFrameStyleClip);
    FrameSetRect(f, FramePoint{10.3f, 20}, FrameSize{100, 50});
    FrameLayoutPass();
    // The snapped clip {10, 20, 111, 70} spans -k..k on both axes, k being the depth of the
    // near point under identity transforms.
    Vector3 nearPoint;
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    // Has to be read while both stacks hold identity, because FrameProjectOwnClip replaces their
    // tops.
    GrTransUnprojectPoint(&nearPoint, 0, 0, 0);
    FrameProjectOwnClip(f);
    float k = nearPoint.z;
    const GrMatrix* proj = GrTransGetTop(GrStackProjection);
    Vector3 lo, hi;
    // Checking two opposite corners fixes both scale and offset on each axis.
    proj->TransformPoint(&lo, Vector3{10, 20, 0});
    proj->TransformPoint(&hi, Vector3{111, 70, 0});
    EXPECT_NEAR(lo.x, -k, 1e-6f);
    EXPECT_NEAR(lo.y, -k, 1e-6f);
    EXPECT_NEAR(hi.x, k, 1e-6f);
    EXPECT_NEAR(hi.y, k, 1e-6f);
    // The view puts client (0, 0) at the client's corner snapped to a whole pixel, at depth 1.
    const GrMatrix* view = GrTransGetTop(GrStackView);
    Vector3 origin;
    view->TransformPoint(&origin, Vector3{0, 0, 0});
    EXPECT_FLOAT_EQ(origin.x, 10);
    EXPECT_FLOAT_EQ(origin.y, 20);
    EXPECT_FLOAT_EQ(origin.z, 1);
}

// The frame is 300 by 100, a ratio of 3. The angle is nevertheless converted as for a 4:3 view,
// while the matrix itself is built with the real ratio.
TEST_F(FrProject, PerspectiveKeepsAFourToThreeView) {
    FrameId f = FrGeoCreate(0, kFrameStyleClip);
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{300, 100});
    FrameLayoutPass();
    for (uint32_t kind = 0; kind <= 2; ++kind) {
        GrTransLoadIdentity(GrStackProjection);
        float angle = kind == 0 ? 1.0f : GrTransConvertFov(0, kind, 1.0f, 1.3333334f);
        GrTransPerspectiveFov(GrStackProjection, kind, angle, 5.0f, 3.0f);
        // Copied by value, since FrameSetPerspective writes to the same stack top and a pointer
        // would then compare the matrix with itself.
        GrMatrix want = *GrTransGetTop(GrStackProjection);
        FrameSetPerspective(f, kind, 1.0f, 5.0f);
        const GrMatrix* got = GrTransGetTop(GrStackProjection);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got->m[r][c], want.m[r][c]) << kind << " " << r << c;
    }
}

} // namespace

// Child cases run without a fixture, so each starts the frame system itself. Here the misuse lies
// in the value of the first limits field, and the layout code is expected to assert.
HV_CHILD_CASE(FrPlaceLimitFlags) {
    FrStartup();
    FrameLayoutPass();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{10, 10});
    FrameLayoutPass();
    FramePlaceLimits limits{64, 0, 0, 0, 0, 0, 0};
    FrameRect r{0, 0, 10, 10};
    FramePlace(f, kFrameAlignLeft | kFrameAlignLower, &r, &limits);
}
// Mapping a point from a frame to itself counts as a caller's mistake, not as an identity mapping.
HV_CHILD_CASE(FrMapPointToItself) {
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameMapPoint(f, FramePoint{1, 2}, f);
}
HV_CHILD_CASE(FrNullPlacementOut) {
    FrStartup();
    FrameGetPlacement(0, nullptr);
}

// The names have to match the child cases above, as they are looked up by string. Besides seeing
// each child assert, the check wants the assertion to come from the named source, so a failure
// elsewhere does not pass.
TEST(FrRectMisuse, IsAnAssertion) {
    struct Case { const char* name; const char* source; };
    const Case cases[] = {{"FrPlaceLimitFlags", "FrLayout"}, {"FrNullPlacementOut", "FrRect"},
                         {"FrMapPointToItself", "FrRect"}};
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.name), c.source)) << c.name;
}

} // namespace fr_fr_rect_test
