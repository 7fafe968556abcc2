// Opacity, fades and modal dimming: effective alpha down the tree (popups start afresh), fades
// that destroy their frame, resumed fades, frames that apply opacity themselves, and the
// dimming overlay's ease-in and its shared material.
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrTest.h"
#include "FrDrawSupport.h"

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_fade_test {

namespace {


// Reads opacity back from the models as a byte from 0 to 255, so an opacity of 0.5 (127.5) is
// expected as 128.
class FrFade : public FrPaintFixture {
protected:
    static uint32_t Alpha(HGrModel m) { return GrModelFromHandle(m)->parts[0].color >> 24; }
    // A layer without models gives 0xFFFFFFFF. No alpha byte can equal that, so a frame that
    // painted nothing fails the comparison.
    static uint32_t LayerAlpha(FrameId f, uint32_t layer = 0) {
        const HGrModel* models = nullptr;
        if (FrameGetLayerModels(f, layer, &models) == 0) return 0xFFFFFFFFu;
        return Alpha(models[0]);
    }
};

TEST_F(FrFade, AFadeThatDestroysEndsWithTheFrameGoneAtTheNextPass) {
    FrameId f = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    Frame(0.0f);
    FrameFadeAlpha(f, kFrameFadeDestroy, 1.0f, 0.0f, 0.5f);
    Frame(0.25f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.5f);
    EXPECT_EQ(LayerAlpha(f), 128u);
    // The two quarter seconds use up the half-second fade. The frame is now transparent but its id
    // still works; the destroy flag takes effect in the following pass.
    Frame(0.25f);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.0f);
    EXPECT_TRUE(FrameGetState(f) & kFrameStateTransparent);
    EXPECT_FALSE(FrameIsVisible(f));
    Frame(0.016f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(FrFade, AZeroLengthFadeLandsAtItsEndOnTheFirstStep) {
    FrameId f = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    Frame(0.0f);
    // The call itself leaves the alpha at 1.0. The next step, however short, moves it to 0.4, and
    // 0.4 x 255 = 102.
    FrameFadeAlpha(f, 0, 1.0f, 0.4f, 0.0f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 1.0f);
    Frame(0.016f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.4f);
    EXPECT_EQ(LayerAlpha(f), 102u);
    Frame(0.016f);
    EXPECT_TRUE(FrameIsValid(f)) << "without flag 1 the frame stays";
}

TEST_F(FrFade, OpacityMultipliesDownToPopups) {
    FrameId parent = FrPaintCreate(0, 0x1, FrameRect{0, 0, 100, 100});
    FrameId child = FrPaintCreate(parent, 0x1, FrameRect{0, 0, 10, 10});
    FrameId popup = FrPaintCreate(parent, 0x1, FrameRect{0, 0, 10, 10}, kFrameStylePopup);
    // Both alphas are set before the first paint, so the child's models are made under them: 0.5 x
    // 0.5 x 255 = 63.75, expected as 64.
    FrameSetAlpha(child, 0.5f);
    FrameSetAlpha(parent, 0.5f);
    Frame(0.0f);
    EXPECT_EQ(LayerAlpha(parent), 128u);
    EXPECT_EQ(LayerAlpha(child), 64u) << "models added later take the effective alpha";
    EXPECT_EQ(LayerAlpha(popup), 255u) << "a popup draws at its own opacity";
    // No pass follows, so the child's new 128 has to come from the setter reaching down the tree.
    // The single drawMasks entry shows the child was not painted again.
    FrameSetAlpha(parent, 1.0f);
    EXPECT_EQ(LayerAlpha(child), 128u) << "existing models are rewritten, not rebuilt";
    EXPECT_EQ(FrPaintTable()[child].drawMasks.size(), 1u);
}

TEST_F(FrFade, SettingTheAlphaDuringAFadeResumesFromThere) {
    FrameId f = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    FrStateChange(FrameGetRecord(f), kFrameStateSelfOpacity, 0, 0);
    Frame(0.0f);
    FrameSetAlpha(f, 1.0f);
    EXPECT_TRUE(FrPaintTable()[f].opacity.empty()) << "the same value changes nothing";
    FrameFadeAlpha(f, kFrameFadeStartNow, 0.0f, 1.0f, 1.0f);
    // In a one-second fade from 0 to 1, 0.75 is the point reached after 0.75 s. The fade goes on
    // from there: 0.125 s later it stands at 0.875.
    FrameSetAlpha(f, 0.75f);
    Frame(0.125f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 0.875f) << "0.25 s were left";
    Frame(0.125f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(f), 1.0f);
    const std::vector<float>& seen = FrPaintTable()[f].opacity;
    ASSERT_GE(seen.size(), 3u) << "a frame with state 0x400 hears message 33";
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(LayerAlpha(f), 255u) << "and its models are left alone";
}

TEST_F(FrFade, ModalFramesDimTheScreenBehindThem) {
    FrameId other = FrPaintCreate(0, 0x1, FrameRect{0, 0, 10, 10});
    FrameId modal = FrPaintCreate(0, 0x1, FrameRect{20, 20, 40, 40}, kFrameStyleModal);
    FrameId second = FrPaintCreate(0, 0x1, FrameRect{50, 20, 60, 40}, kFrameStyleModal);
    FrameDimOverlay* dim = FrameGetRecord(modal)->content.dim;
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(FrameGetRecord(other)->content.dim, nullptr);
    Frame(0.0f);
    HGrModel quad = FrameDimOverlayQuad(dim);
    ASSERT_NE(quad, HGrModel::None);
    EXPECT_EQ(Alpha(quad), 0u);
    EXPECT_EQ(GrModelFromHandle(quad)->parts[0].material,
              GrModelFromHandle(FrameDimOverlayQuad(FrameGetRecord(second)->content.dim))->parts[0].material)
        << "one shared material";
    Frame(0.125f);
    // The end value 51 is a fifth of 255 and is reached after 0.25 s. Halfway there a straight
    // ramp would give about 26; 38 is three quarters, so the curve starts fast and slows down.
    EXPECT_EQ(Alpha(quad), 38u);
    Frame(0.125f);
    EXPECT_EQ(Alpha(quad), 51u);
    Frame(0.5f);
    EXPECT_EQ(Alpha(quad), 51u);
    // The quad is drawn with the frame's layer 0, after the frames before it.
    DxStubLogClear();
    FrameCacheInvalidateOrder();
    Frame(0.0f);
    // Starts false so that a quad missing from every batch fails as well.
    bool withLayer0 = false;
    for (const auto& batch : FrDrawBatches())
        for (uint32_t id : batch)
            if (id == FrModelId(quad))
                withLayer0 = std::find(batch.begin(), batch.end(), FrPaintTable()[modal].made[0]) != batch.end();
    EXPECT_TRUE(withLayer0);
    // Taken while both overlays live, so the first destruction must leave it unchanged and the
    // second must lower it.
    const uint32_t live = GrMaterialLiveCount();
    FrameDestroy(modal);
    EXPECT_EQ(GrMaterialLiveCount(), live) << "the second overlay keeps the material";
    FrameDestroy(second);
    EXPECT_LT(GrMaterialLiveCount(), live) << "the last one closes it";
}

} // namespace

} // namespace fr_fr_fade_test
