// Content layers: only dirty layers are rebuilt, models only go into layers being rebuilt,
// hidden frames free their models and rebuild everything when shown, frames that invalidate
// themselves while drawing are logged and capped per pass, the caret layer blinks, and moves
// re-capture projections while resizes rebuild.
#include "Engine/Frames/FrTest.h"
#include "FrDrawSupport.h"

#include "tests/support/HvChild.h"

namespace {

// Checks when the content pass asks a frame to draw and what models its layers hold afterwards.
// The painting procedure records the layer mask of each draw message, so the length of drawMasks
// counts rebuilds and its last entry tells which layers the latest one covered. The helpers read
// the models back from the frame system, which shows whether old ones were kept, replaced or
// freed. Changes such as invalidating, moving or resizing are made between calls to Frame(), and
// their effect on the masks is checked after the next one.
class FrContent : public FrPaintFixture {
protected:
    static uint32_t LayerCount(FrameId f, uint32_t layer) { return FrameGetLayerModels(f, layer, nullptr); }
    // Expects exactly one model in the layer and reads its first part. A failed EXPECT does not
    // stop the test, so the null check keeps an empty layer from being dereferenced and reports it
    // as 0.
    static uint32_t Visible(FrameId f, uint32_t layer) {
        const HGrModel* models = nullptr;
        EXPECT_EQ(FrameGetLayerModels(f, layer, &models), 1u);
        return models ? GrModelFromHandle(models[0])->parts[0].visible : 0;
    }
};

TEST_F(FrContent, OnlyTheDirtyLayersAreRebuilt) {
    FrameId f = FrPaintCreate(0, 0x41, FrameRect{10, 10, 60, 60});
    Frame();
    FrPaint& p = FrPaintTable()[f];
    ASSERT_EQ(p.drawMasks, std::vector<uint32_t>{kFrameLayersAll});
    EXPECT_EQ(p.elements, 1u);
    const uint32_t first0 = p.made[0];
    // 0x40 is bit 6, so only layer 6 is due.
    FrameInvalidateLayers(f, 0x40);
    Frame();
    EXPECT_EQ(p.drawMasks, (std::vector<uint32_t>{kFrameLayersAll, 0x40u}));
    EXPECT_EQ(p.elements, 1u) << "layer 0's skin element is not asked for again";
    EXPECT_EQ(p.made[0], first0);
    EXPECT_EQ(LayerCount(f, 0), 1u);
    // Still one model: the rebuild replaced the old one instead of adding to it.
    EXPECT_EQ(LayerCount(f, 6), 1u);
}

// Adds to layer 5 whatever mask the message carries, which is right only while layer 5 is among
// the layers being rebuilt.
intptr_t WrongLayerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        Color32 c = 0xFF000000u;
        HGrMaterial m = GrMaterialCreateSolid(&c, 0x3E0, 0);
        FrameAddImage(msg->frame, FrameRect{0, 0, 1, 1}, m, FramePoint{0, 0}, FramePoint{1, 1}, 5, nullptr);
    }
    return FrameDefaultProc(msg, wp, lp);
}

HV_CHILD_CASE(FrContentAddToALayerNotBeingRebuilt) {
    HGrDevice device = FrOpenStubDevice();
    (void)device;
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, WrongLayerProc, 0, nullptr);
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{10, 10});
    FrameLayoutPass();
    FrameContentPass(0.0f); // every layer: works
    // Mask 0x40 leaves out bit 5 (0x20), the layer the procedure insists on.
    FrameInvalidateLayers(f, 0x40);
    FrameContentPass(0.0f); // only layer 6: layer 5 is refused
}

TEST(FrContentChild, AddingToALayerNotBeingRebuiltAsserts) {
    // The failing call runs as a separate child case looked up by name, so this string has to
    // match the HV_CHILD_CASE above.
    EXPECT_TRUE(HvChildAsserted(HvRunChild("FrContentAddToALayerNotBeingRebuilt"), "FrContent", 101));
}

TEST_F(FrContent, HidingFreesTheSubtreesModelsAndShowingRebuildsAll) {
    FrameId parent = FrPaintCreate(0, 0x3, FrameRect{10, 10, 200, 200});
    FrameId child = FrPaintCreate(parent, 0x1, FrameRect{0, 0, 10, 10});
    Frame();
    ASSERT_EQ(LayerCount(child, 0), 1u);
    FrameShow(parent, 0);
    DxStubLogClear();
    Frame();
    // The counts are unsigned, so a sum of 0 means that all three layers are empty, the child's
    // included, although only the parent was hidden.
    EXPECT_EQ(LayerCount(parent, 0) + LayerCount(parent, 1) + LayerCount(child, 0), 0u);
    EXPECT_TRUE(FrDrawBatches().empty());
    FrLog().clear();
    FrameShow(parent, 1);
    Frame();
    // One content message covers both layers of mask 0x3, and the element message comes before it.
    EXPECT_EQ(FrLogCodes("paint", parent), (std::vector<uint32_t>{kFrameMsgDrawElement, kFrameMsgDrawContent}));
    EXPECT_EQ(FrPaintTable()[child].drawMasks.back(), kFrameLayersAll);
    EXPECT_EQ(LayerCount(child, 0), 1u);
}

TEST_F(FrContent, FramesWithoutAreaNeverDraw) {
    // Both x edges are 10, so the width is 0 while the height is 50; one missing dimension is
    // enough.
    FrameId f = FrPaintCreate(0, 0x1, FrameRect{10, 10, 10, 60});
    Frame();
    EXPECT_TRUE(FrPaintTable()[f].drawMasks.empty());
    EXPECT_EQ(FrameGetDirtyLayers(f), kFrameLayersAll) << "it stays dirty until a resize";
    FrameSetWidth(f, 5);
    Frame();
    EXPECT_EQ(FrPaintTable()[f].drawMasks.size(), 1u);
}

TEST_F(FrContent, SelfInvalidationIsLoggedAndCappedPerPass) {
    HvLogLines log;
    FrameId once = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    FrameId always = FrPaintCreate(0, 0x1, FrameRect{20, 0, 30, 10});
    FrPaintTable()[once].invalidateOnDraw = 1;
    // Far more than the passes below use up, so this frame invalidates itself on every draw of the
    // test.
    FrPaintTable()[always].invalidateOnDraw = 1000;
    Frame();
    EXPECT_EQ(FrPaintTable()[once].drawMasks.size(), 2u) << "rebuilt again in the same pass";
    EXPECT_EQ(FrPaintTable()[always].drawMasks.size(), 4u) << "at most four rebuilds in one pass";
    // The first frame invalidates itself in its first draw only, and the second in all four of its
    // draws. The number in the text is 0xFFFFFFFF, all 32 bits set.
    EXPECT_EQ(HvLogLines::Count(L"Cyclical model invalidation detected (layers:4294967295)"), 1u + 4u);
    EXPECT_EQ(HvLogLines::Count(L"wait for the next pass"), 1u);
    EXPECT_EQ(FrameGetDirtyLayers(always), kFrameLayersAll) << "left dirty";
    EXPECT_EQ(LayerCount(always, 0), 1u) << "what it drew last is kept and drawn";
    // The second frame gets another four draws, 4 + 4 = 8, while the first is clean and stays at
    // 2.
    Frame();
    EXPECT_EQ(FrPaintTable()[always].drawMasks.size(), 8u) << "the next pass takes it up again";
    EXPECT_EQ(FrPaintTable()[once].drawMasks.size(), 2u);
}

TEST_F(FrContent, TheCaretLayerBlinksOnlyWhileFocused) {
    FrameId f = FrPaintCreate(0, 0x80, FrameRect{0, 0, 10, 10});
    Frame();
    EXPECT_EQ(Visible(f, 7), 0u) << "hidden without the focus";
    FrStateChange(FrameGetRecord(f), kFrameStateFocus, 0, 0);
    EXPECT_EQ(Visible(f, 7), 1u) << "shown at once on gaining the focus";
    // The rebuild makes a new model for layer 7, which has to take over the current blink phase
    // instead of starting hidden.
    FrameInvalidateLayers(f, 0x80);
    Frame(0.1f);
    EXPECT_EQ(Visible(f, 7), 1u) << "a rebuild in the shown phase stays shown";
    Frame(0.45f); // 0.55 s
    EXPECT_EQ(Visible(f, 7), 0u);
    // Only 0.3 s after the hide, so the hidden phase is not over; the next step brings it to 0.6 s
    // and the caret returns.
    Frame(0.3f);
    EXPECT_EQ(Visible(f, 7), 0u);
    Frame(0.3f); // 0.6 s after the hide
    EXPECT_EQ(Visible(f, 7), 1u);
    // Losing the focus hides the caret at once, with no Frame() in between.
    FrStateChange(FrameGetRecord(f), 0, kFrameStateFocus, 0);
    EXPECT_EQ(Visible(f, 7), 0u);
}

TEST_F(FrContent, MovesRecaptureWhileResizesRebuild) {
    FrameId f = FrPaintCreate(0, 0x41, FrameRect{0, 0, 10, 10});
    Frame();
    const HGrModel* models = nullptr;
    FrameGetLayerModels(f, 6, &models);
    // The pointer stays usable across the move because a move keeps the model. The resize further
    // down rebuilds the layer, so m is not read after it.
    GrModel* m = GrModelFromHandle(models[0]);
    const auto* before = m->snapshot;
    FrameSetPos(f, FramePoint{50, 50});
    Frame();
    EXPECT_EQ(FrPaintTable()[f].drawMasks.size(), 1u) << "a move does not ask the frame";
    EXPECT_NE(m->snapshot, before) << "but its models take the new projection";
    FrameSetSize(f, FrameSize{20, 20});
    Frame();
    EXPECT_EQ(FrPaintTable()[f].drawMasks.size(), 2u);
    EXPECT_EQ(FrPaintTable()[f].drawMasks.back(), kFrameLayersAll);
}

TEST_F(FrContent, ReleasingAllModelsEmptiesEveryFrameUntilTheNextPass) {
    FrameId parent = FrPaintCreate(0, 0x3, FrameRect{10, 10, 200, 200});
    FrameId child = FrPaintCreate(parent, 0x1, FrameRect{0, 0, 10, 10});
    FrameId other = FrPaintCreate(0, 0x41, FrameRect{300, 10, 360, 60});
    Frame();
    ASSERT_EQ(LayerCount(child, 0), 1u);
    ASSERT_EQ(LayerCount(other, 6), 1u);
    FrameModelsReleaseAll();
    // Covers a nested frame and an unrelated sibling, since the release is not limited to one
    // subtree.
    for (FrameId f : {parent, child, other}) {
        for (uint32_t layer = 0; layer < 10; ++layer) EXPECT_EQ(LayerCount(f, layer), 0u) << f << " " << layer;
        EXPECT_EQ(FrameGetDirtyLayers(f), kFrameLayersAll) << f;
    }
    // No invalidation is needed here: the release left the frames fully dirty, so an ordinary pass
    // refills them.
    Frame();
    EXPECT_EQ(FrPaintTable()[child].drawMasks.back(), kFrameLayersAll);
    EXPECT_EQ(LayerCount(child, 0), 1u);
    EXPECT_EQ(LayerCount(other, 6), 1u);
}

} // namespace
