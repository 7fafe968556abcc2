// Ground decals: the two kinds' timelines (show, fades, expiry), removal by moving the last
// decal into the hole, a refused kind and the shutdown.
#include "Engine/AgentView/AvDecal.h"
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/AvGroundTestSupport.h"

#include <gtest/gtest.h>

namespace {

using avground::CFakeOverlay;
using avground::Fake;
using avground::Overlay;

class AvDecalTest : public ::testing::Test {
protected:
    void SetUp() override {
        avground::InstallFakeMap();
        DecalInit();
    }
    void TearDown() override {
        DecalShutdown();
        avground::RemoveFakeMap();
    }
};

TEST_F(AvDecalTest, KindsFadeOutAndExpireOnTheirTimelines) {
    struct Step {
        float age;
        uint32_t alpha;  // the last alpha set (kind 0, kind 1)
        uint32_t hidden; // after the step
        uint32_t count;  // decals left
    };
    HMapOverlay a = avground::MakeOverlay(), b = avground::MakeOverlay();
    CFakeOverlay* oa = Overlay(a);
    CFakeOverlay* ob = Overlay(b);
    DecalInsert(0, a, kDecalFadingIn | kDecalFadingOut | kDecalWaiting);
    DecalInsert(1, b, kDecalFadingOut | kDecalWaiting);
    oa->hidden = ob->hidden = 1;
    DecalUpdate(0.5f);
    EXPECT_EQ(oa->hidden, 0u); // shown once older than 0
    EXPECT_EQ(ob->hidden, 0u);
    EXPECT_EQ(oa->alpha, 128u); // kind 0 fades in over its first second: round(0.5 x 255)
    DecalUpdate(0.6f);
    EXPECT_EQ(oa->alpha, 255u);
    // Kind 1: full alpha 0x80, fading out from 20 to 30 seconds.
    DecalUpdate(23.9f); // age 25
    EXPECT_EQ(ob->alpha, 64u);
    EXPECT_EQ(ob->hidden, 0u);
    DecalUpdate(5.5f); // age 30.5: hidden and removed
    EXPECT_EQ(DecalCount(), 1u);
    EXPECT_EQ(DecalGet(0)->kind, 0u);
    EXPECT_EQ(Fake().closed, 1u);
    // Kind 0 fades out between 160 and 180 seconds.
    DecalUpdate(139.5f); // age 170
    EXPECT_EQ(oa->alpha, 128u);
    EXPECT_EQ(oa->hidden, 0u);
    DecalUpdate(9.9f); // 179.9
    EXPECT_EQ(DecalCount(), 1u);
    DecalUpdate(0.2f); // 180.1: hidden, then removed
    EXPECT_EQ(DecalCount(), 0u);
    EXPECT_EQ(Fake().closed, 2u);
    EXPECT_TRUE(Fake().live.empty());
}

TEST_F(AvDecalTest, ARemovedDecalsPlaceIsTakenByTheLastAndExaminedAtOnce) {
    DecalInsert(1, avground::MakeOverlay(), 0);
    DecalInsert(0, avground::MakeOverlay(), 0);
    DecalInsert(1, avground::MakeOverlay(), 0);
    DecalUpdate(31.0f); // both kind-1 decals go in one walk
    ASSERT_EQ(DecalCount(), 1u);
    EXPECT_EQ(DecalGet(0)->kind, 0u);
    EXPECT_FLOAT_EQ(DecalGet(0)->age, 31.0f);
}

TEST_F(AvDecalTest, AnUnknownKindIsRefusedAndShutdownClosesEveryOverlay) {
    DecalInsert(2, avground::MakeOverlay(), 0);
    EXPECT_EQ(DecalCount(), 0u);
    EXPECT_EQ(Fake().closed, 1u);
    DecalInsert(0, avground::MakeOverlay(), 0);
    DecalInsert(1, avground::MakeOverlay(), 0);
    DecalShutdown();
    EXPECT_EQ(DecalCount(), 0u);
    EXPECT_TRUE(Fake().live.empty());
    // Neither kind names a texture.
    EXPECT_EQ(DecalGetTexture(0), HGrTexture::None);
    EXPECT_EQ(DecalGetTexture(1), HGrTexture::None);
}

} // namespace
