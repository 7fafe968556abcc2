// The render cache: batching of sibling layers, viewports per clip rectangle, frames off the
// screen, hiding the UI, custom draws, popup and overlay order, and which changes rebuild
// the commands or the order.
#include "Engine/Frames/FrTest.h"
#include "FrDrawSupport.h"

#include <algorithm>

namespace {

// Builds small frame trees whose procedure adds one quad for each requested layer, runs them
// through Frame() and checks what reached the recording device stub. The painting procedure notes
// the renderer id of the models it makes, and the tests look those ids up in the logged batches.
// The stub's log grows from one Frame() to the next, so a test that wants the draws of a later
// frame alone clears it first. The draw order is read from the frame system itself, not from the
// log.
class FrCache : public FrPaintFixture {
protected:
    // Valid only after a Frame() that built the layer: at() throws for a layer that has no model
    // yet.
    uint32_t Id(FrameId f, uint32_t layer) { return FrPaintTable()[f].made.at(layer); }
    // Returns positions in the log, not viewport contents, so a test can tell whether a viewport
    // was set before a given draw.
    std::vector<uint32_t> Viewports() {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < DxStubRecordCount(); ++i)
            if (DxStubGetRecord(i).code == GrDdiCmdViewport) v.push_back(i);
        return v;
    }
    // The count is clamped to the array size, so a returned total above 64 cannot read past ids.
    std::vector<FrameId> Order() {
        FrameId ids[64];
        uint32_t n = FrameGetDrawOrder(ids, 64);
        return std::vector<FrameId>(ids, ids + std::min<uint32_t>(n, 64));
    }
};

// Sorts each batch: the renderer orders the parts of one draw by its own keys.
std::vector<std::vector<uint32_t>> Sorted(std::vector<std::vector<uint32_t>> batches) {
    for (auto& b : batches) std::sort(b.begin(), b.end());
    return batches;
}

// Layers pair up by position among those a frame has, not by number. Mask 0x41 gives a the layers
// 0 and 6, and 0x43 gives b the layers 0, 1 and 6. The second batch therefore joins a's layer 6
// with b's layer 1, and b's layer 6 is left for a third batch.
TEST_F(FrCache, SiblingsDrawTheirNthLayersTogether) {
    FrameId a = FrPaintCreate(0, 0x41, FrameRect{10, 10, 60, 60});
    FrameId b = FrPaintCreate(0, 0x43, FrameRect{100, 10, 150, 60});
    Frame();
    std::vector<std::vector<uint32_t>> expected = {
        {Id(a, 0), Id(b, 0)}, {Id(a, 6), Id(b, 1)}, {Id(b, 6)}};
    EXPECT_EQ(Sorted(FrDrawBatches()), Sorted(expected));
    // One viewport for the shared clip rectangle (the screen), then the whole screen again.
    std::vector<uint32_t> vp = Viewports();
    ASSERT_EQ(vp.size(), 2u);
    EXPECT_LT(vp[0], static_cast<uint32_t>(DxStubFindRecord(GrDdiCmdDrawBatch)));
    // Two models of a and three of b.
    EXPECT_EQ(FrameCachePinnedCount(), 5u) << "every drawn model stays pinned while commands refer to it";

    // A steady frame replays the same draws.
    DxStubLogClear();
    Frame();
    EXPECT_EQ(Sorted(FrDrawBatches()), Sorted(expected));
    EXPECT_EQ(FrPaintTable()[a].drawMasks.size(), 1u) << "clean frames are not asked again";
}

TEST_F(FrCache, FramesOutsideTheirClippingParentAreNeitherBuiltNorDrawn) {
    FrameId parent = FrPaintCreate(0, 0, FrameRect{100, 100, 200, 200}, kFrameStyleClip);
    FrameId inside = FrPaintCreate(parent, 0x201, FrameRect{10, 10, 20, 20});
    // Child rectangles are relative to the parent, which is 100 wide, so a left edge at 150 lies
    // wholly beyond its right edge.
    FrameId outside = FrPaintCreate(parent, 0x201, FrameRect{150, 10, 160, 20});
    Frame();
    std::vector<uint32_t> drawn;
    for (const auto& b : FrDrawBatches()) drawn.insert(drawn.end(), b.begin(), b.end());
    std::sort(drawn.begin(), drawn.end());
    std::vector<uint32_t> expected = {Id(inside, 0), Id(inside, 9)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
    EXPECT_TRUE(FrPaintTable()[outside].drawMasks.empty());
    EXPECT_EQ(Order(), (std::vector<FrameId>{root, parent, inside}));
    // The parent has no layers, yet it stays in the order and receives one custom draw for the one
    // frame run.
    EXPECT_EQ(FrPaintTable()[parent].custom.size(), 1u);
}

TEST_F(FrCache, HidingTheUiKeepsOnlyFramesMarkedToStay) {
    FrameId outer = FrPaintCreate(0, 0x1, FrameRect{10, 10, 200, 200});
    FrameId stays = FrPaintCreate(outer, 0x1, FrameRect{0, 0, 10, 10});
    FrameId goes = FrPaintCreate(outer, 0x1, FrameRect{20, 0, 30, 10});
    FrameSetHideWithUi(stays, 0);
    Frame();
    EXPECT_EQ(Order(), (std::vector<FrameId>{root, outer, stays, goes}));
    FrameUiShow(0);
    FrameUiShow(0);
    FrameUiShow(1);
    EXPECT_EQ(FrameUiIsShown(), 0u) << "two hides need two shows";
    DxStubLogClear();
    Frame();
    EXPECT_EQ(Order(), std::vector<FrameId>{stays}) << "the walk descends through frames left out";
    std::vector<std::vector<uint32_t>> drawn = FrDrawBatches();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], std::vector<uint32_t>{Id(stays, 0)});
    FrameUiShow(1);
    EXPECT_EQ(FrameUiIsShown(), 1u);
    // No Frame() runs between the last show and this query, so the order has to follow the change
    // by itself.
    EXPECT_EQ(Order().size(), 4u);
}

TEST_F(FrCache, CustomFramesGetMessage49WithTheirViewportEachFrame) {
    // On the 1024 x 768 screen this gives 256/1024 = 0.25 and 512/1024 = 0.5 across, and 192/768 =
    // 0.25 and 384/768 = 0.5 in height, the fractions expected below.
    FrameId f = FrPaintCreate(0, 0, FrameRect{256, 192, 512, 384}, kFrameStyleClip);
    FrameId off = FrPaintCreate(0, 0, FrameRect{2000, 0, 2010, 10}, kFrameStyleClip);
    Frame();
    Frame(0.02f);
    // A reference into the table, so the last check sees records added after this line; std::map
    // keeps it valid when other entries are inserted.
    const std::vector<FrameCustomDrawRecord>& seen = FrPaintTable()[f].custom;
    ASSERT_EQ(seen.size(), 2u) << "no content layers, still drawn";
    EXPECT_FLOAT_EQ(seen[1].step, 0.02f);
    EXPECT_FLOAT_EQ(seen[1].x1, 0.25f);
    EXPECT_FLOAT_EQ(seen[1].y1, 0.25f);
    EXPECT_FLOAT_EQ(seen[1].x2, 0.5f);
    EXPECT_FLOAT_EQ(seen[1].y2, 0.5f);
    EXPECT_TRUE(FrPaintTable()[off].custom.empty());
    // State 0x1000 silences it without rebuilding anything.
    FrStateChange(FrameGetRecord(f), kFrameStateNoCustomDraw, 0, 0);
    Frame();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FrCache, PopupsDrawAboveTheTreeInWindowOrderAndOverlaysAboveAll) {
    FrameId base = FrPaintCreate(0, 0x1, FrameRect{0, 0, 100, 100});
    FrameId p1 = FrPaintCreate(0, 0x1, FrameRect{0, 0, 50, 50}, kFrameStylePopup);
    FrameId p2 = FrPaintCreate(0, 0x1, FrameRect{0, 0, 50, 50}, kFrameStylePopup);
    FrameId over = FrPaintCreate(0, 0x1, FrameRect{0, 0, 20, 20}, kFrameStyleOverlay);
    // A child of the first popup: it has to move together with p1 when the popups change places.
    FrameId inner = FrPaintCreate(p1, 0x1, FrameRect{0, 0, 5, 5});
    Frame();
    EXPECT_EQ(Order(), (std::vector<FrameId>{root, base, p1, inner, p2, over}));
    FrameActivate(p1);
    EXPECT_EQ(Order(), (std::vector<FrameId>{root, base, p2, p1, inner, over}));
    DxStubLogClear();
    Frame();
    std::vector<std::vector<uint32_t>> drawn = FrDrawBatches();
    // Base, p2, p1, inner and over make one batch each, and the root paints nothing. Index 3, not
    // checked below, is inner.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[1], std::vector<uint32_t>{Id(p2, 0)});
    EXPECT_EQ(drawn[2], std::vector<uint32_t>{Id(p1, 0)});
    EXPECT_EQ(drawn[4], std::vector<uint32_t>{Id(over, 0)});
}

TEST_F(FrCache, ContentChangesRebuildCommandsButNotTheOrder) {
    FrameId a = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    Frame();
    const int32_t sequence = FrameGetRecord(a)->cache.sequence;
    FrameGetRecord(a)->cache.sequence = 99; // a recollection would write it again
    // Set before the frame runs, because the procedure fills only layers present both here and in
    // the mask it is sent. Layer 0 is not invalidated and keeps its model, which gives two batches
    // with the new layer 1.
    FrPaintTable()[a].layers = 0x3;
    FrameInvalidateLayers(a, 0x2);
    DxStubLogClear();
    Frame();
    EXPECT_EQ(FrameGetRecord(a)->cache.sequence, 99) << "the order was kept";
    EXPECT_EQ(FrDrawBatches().size(), 2u) << "the commands were rebuilt with the new layer";
    // Forces the recollection that the marker 99 would not survive, which shows that the check
    // above could have failed.
    FrameCacheInvalidateOrder();
    Frame();
    EXPECT_EQ(FrameGetRecord(a)->cache.sequence, sequence);
}

TEST_F(FrCache, DestroyingEveryFrameReleasesThePins) {
    FrPaintCreate(0, 0x41, FrameRect{0, 0, 10, 10});
    Frame();
    EXPECT_GT(FrameCachePinnedCount(), 0u);
    FrShutdown();
    EXPECT_EQ(FrameCachePinnedCount(), 0u);
    EXPECT_EQ(FrameCachePartCount(), 0u);
    // TearDown shuts the frame system down again, so it is started once more and root is replaced
    // by the new root's id.
    root = FrStartup();
}

} // namespace
