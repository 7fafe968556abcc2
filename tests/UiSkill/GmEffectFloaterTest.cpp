// The effect floater on the driven clock: key lists made absolute from 0, the interpolation kinds,
// the duration of the longest list, the end in one long tick with the parent destroying the
// floater at once, the drawing (colour from the opacity, the model's rectangle centred at the
// position, relative to the parent for effect pops) and the pop's keys.
#include "Engine/Frames/FrTest.h"
#include "Ui/Skill/GmEffectFloater.h"

#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTest.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_effect_floater_test {

namespace {

// A parent that destroys a floater as soon as it reports its end.
std::vector<FrameId>& Ends() {
    static std::vector<FrameId> ends;
    return ends;
}
intptr_t DestroyingParent(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n->code == kGmEffectFloaterDone) {
            Ends().push_back(n->sender);
            FrameDestroy(n->sender);
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

class GmEffectFloaterTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        Ends().clear();
        const Color32 white = 0xFFFFFFFF;
        material = GrMaterialCreateSolid(&white, 0x3E0, 0);
        const float rect[4] = {0, 0, 8, 4}, origin[2] = {0, 0}, size[2] = {1, 1};
        model = GmCtlSkImageCreateQuadModel(rect, material, origin, size);
        ASSERT_NE(model, HGrModel::None);
        host = CreateAt(&DestroyingParent, FrameRect{100, 100, 164, 164});
    }
    void TearDown() override {
        if (model != HGrModel::None) GrModelClose(model);
        if (material != HGrMaterial::None) GrMaterialClose(material);
        UiSkillHarness::TearDown();
    }
    FrameId Make(const GmFloaterKey* opacity, uint32_t no, const GmFloaterVecKey* position, uint32_t np,
                 const GmFloaterKey* scale, uint32_t ns, uint32_t style = kFrameStyleFill) {
        const GmEffectFloaterCreate c{model, 0, 0, 8, 4, 2.0f, 1.0f, opacity, no, position, np, scale, ns};
        return FrameCreate(host, style, 1, &GmEffectFloaterProc, reinterpret_cast<intptr_t>(&c), nullptr);
    }
    // One time tick of exactly dt seconds (the frame system's own ticks are smoothed).
    static void Tick(FrameId f, float dt) {
        const float record[2] = {dt, dt};
        FrameMsgSend(f, kFrameMsgTimeTick, reinterpret_cast<intptr_t>(record), 0);
    }
    HGrMaterial material = HGrMaterial::None;
    HGrModel model = HGrModel::None;
    FrameId host = 0;
};

const GmFloaterVecKey kCentre[] = {{0, 0, 32, 32}};

} // namespace

TEST(GmEffectFloaterRules, KindsInterpolateAsTheirCurves) {
    const struct {
        uint32_t kind;
        float f, expected;
    } cases[] = {
        {kGmFloaterLinear, 0.5f, 3.0f},  {kGmFloaterCubic, 0.5f, 1.0f + 0.125f * 4.0f},
        {kGmFloaterCubeRoot, 0.125f, 3.0f}, {kGmFloaterHold, 0.9f, 1.0f},
        {7, 0.9f, 1.0f}, // an unknown kind holds too
        {kGmFloaterCubeRoot, 1.0f, 5.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(GmFloaterInterpolate(c.kind, 1.0f, 5.0f, c.f), c.expected) << c.kind;
}

TEST_F(GmEffectFloaterTest, KeyTimesAreSummedFromZeroAndTheLongestListSetsTheDuration) {
    // The first key's 0.5 s and kind are ignored; the scale's intervals 0, 0.2, 0.3 end at 0.5.
    const GmFloaterKey opacity[] = {{0.5f, kGmFloaterLinear, 0.0f}, {0.2f, kGmFloaterLinear, 1.0f}};
    const GmFloaterKey scale[] = {{0.0f, 0, 1.0f}, {0.2f, kGmFloaterLinear, 3.0f}, {0.3f, kGmFloaterHold, 9.0f}};
    const FrameId f = Make(opacity, 2, kCentre, 1, scale, 3);
    GmEffectFloaterState s = GmEffectFloaterRead(f);
    EXPECT_FLOAT_EQ(s.duration, 0.5f);
    EXPECT_FLOAT_EQ(s.opacity, 0.0f) << "the values at time 0";
    EXPECT_FLOAT_EQ(s.scale, 1.0f);
    Tick(f, 0.1f);
    s = GmEffectFloaterRead(f);
    EXPECT_NEAR(s.opacity, 0.5f, 1e-3f);
    EXPECT_NEAR(s.scale, 2.0f, 2e-3f);
    EXPECT_FLOAT_EQ(s.x, 32.0f) << "a single key holds for the whole animation";
    Tick(f, 0.2f);
    s = GmEffectFloaterRead(f);
    EXPECT_FLOAT_EQ(s.opacity, 1.0f) << "past its last key the opacity stays";
    EXPECT_FLOAT_EQ(s.scale, 3.0f) << "a held stretch keeps the previous value until its key";
    EXPECT_EQ(s.finished, 0u);
    Tick(f, 0.1f);
    EXPECT_FLOAT_EQ(GmEffectFloaterRead(f).scale, 3.0f);
    EXPECT_TRUE(Ends().empty());
    Tick(f, 0.1f);
    EXPECT_EQ(Ends(), std::vector<FrameId>{f});
    EXPECT_FALSE(FrameIsValid(f)) << "the parent destroyed it";
}

TEST_F(GmEffectFloaterTest, ALongTickFinishesTheFloaterInThatTick) {
    const GmFloaterKey opacity[] = {{0, 0, 1.0f}};
    const GmFloaterKey scale[] = {{0, 0, 1.0f}, {0.5f, kGmFloaterLinear, 2.0f}};
    const FrameId f = Make(opacity, 1, kCentre, 1, scale, 2);
    Step(0.016f);
    ASSERT_TRUE(FrameIsValid(f));
    Step(1.0f);
    EXPECT_EQ(Ends(), std::vector<FrameId>{f});
    EXPECT_FALSE(FrameIsValid(f));
    Step(0.016f);
    EXPECT_EQ(Ends().size(), 1u) << "reported once";
}

TEST_F(GmEffectFloaterTest, TheModelIsDrawnCentredAtItsSizeWithTheOpacityAsAlpha) {
    const GmFloaterKey opacity[] = {{0, 0, 0.5f}};
    const GmFloaterKey scale[] = {{0, 0, 10.0f}, {1.0f, 0, 10.0f}};
    const FrameId f = Make(opacity, 1, kCentre, 1, scale, 2);
    Step(0.016f);
    const auto models = Models(f, 5);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].color >> 24, 128u) << "0.5 of 255, rounded";
    EXPECT_EQ(models[0].color & 0xFFFFFFu, 0xFFFFFFu);
    // x factor 2: 20 x 10 units about (32, 32).
    const FrameRect d = GmEffectFloaterRead(f).drawn;
    EXPECT_FLOAT_EQ(d.x1, 22.0f);
    EXPECT_FLOAT_EQ(d.x2, 42.0f);
    EXPECT_FLOAT_EQ(d.y1, 27.0f);
    EXPECT_FLOAT_EQ(d.y2, 37.0f);
}

TEST_F(GmEffectFloaterTest, ThePopGrowsFadesInAndSettlesRelativeToItsEntry) {
    for (const uint32_t compact : {0u, 1u}) {
        Ends().clear();
        const FrameId f = GmEffectStartFloater(host, 3, model, FrameRect{0, 0, 8, 4}, compact);
        EXPECT_EQ(FrameGetStyle(f) & 0x1080u, 0x1080u);
        EXPECT_EQ(FrameGetMouseFlags(f), 0u);
        GmEffectFloaterState s = GmEffectFloaterRead(f);
        EXPECT_FLOAT_EQ(s.duration, 0.5f);
        EXPECT_FLOAT_EQ(s.opacity, 0.0f);
        EXPECT_FLOAT_EQ(s.scale, 0.25f);
        Tick(f, 0.1f);
        s = GmEffectFloaterRead(f);
        EXPECT_NEAR(s.opacity, std::cbrt(0.5f), 1e-4f) << "quick at first";
        Tick(f, 0.1f);
        s = GmEffectFloaterRead(f);
        EXPECT_NEAR(s.opacity, 1.0f, 1e-4f);
        EXPECT_NEAR(s.scale, compact ? 1.6f : 4.0f, 1e-4f);
        // Position and size are fractions of the 64 x 64 entry.
        Step(0.016f);
        s = GmEffectFloaterRead(f);
        EXPECT_NEAR(s.drawn.x1, 32.0f - 32.0f * s.scale, 1e-3f);
        EXPECT_NEAR(s.drawn.x2 - s.drawn.x1, 64.0f * s.scale, 1e-3f);
        Tick(f, 0.1f);
        s = GmEffectFloaterRead(f);
        EXPECT_GT(s.scale, 1.0f) << "shrinking, slowly at first";
        EXPECT_LT(s.scale, compact ? 1.6f : 4.0f);
        Tick(f, 0.2f);
        EXPECT_EQ(Ends(), std::vector<FrameId>{f}) << compact;
    }
}

} // namespace uiskill_gm_effect_floater_test
