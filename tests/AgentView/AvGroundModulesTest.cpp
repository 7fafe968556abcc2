// Shadows, footprints and decals started, run and stopped by the agent view facade through its
// module table: the shadow level behind the preference getter and the cinematic presentation,
// decals aging with the update, footprint cells in the render pass, and everything released
// at the stop.
#include "Engine/AgentView/AvDecal.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/Gr/GrDev.h"
#include "tests/AgentView/AvGroundTestSupport.h"
#include "tests/AgentView/AvViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

using avground::Fake;

class AvGroundModulesTest : public avtest::AgentViewFixture {
protected:
    void SetUp() override {
        avtest::AgentViewFixture::SetUp();
        AgentViewShutdown();
        avground::InstallFakeMap();
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        for (uint32_t set = 0; set < 3; ++set)
            DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, kAgentShadowCapPictures, 0);
        AgentShadowBindModule();
        FootprintBindModule();
        DecalBindModule();
        AgentShadowSetLevel(kAgentShadowDefaultLevel);
        AgentViewInit();
    }
    void TearDown() override {
        AgentViewShutdown();
        avground::RemoveFakeMap();
        AgentViewModulesReset();
        avtest::InstallRecorders();
        AgentViewInit();
        avtest::AgentViewFixture::TearDown();
    }
};

TEST_F(AvGroundModulesTest, TheFacadeStartsRunsAndStopsTheGroundModules) {
    EXPECT_EQ(AgentShadowGetStats().initialised, 1u);
    EXPECT_EQ(AgentShadowGetStats().slotCount, 9u);
    uint32_t w = 0, h = 0;
    EXPECT_NE(AgentTrailGetGrid(&w, &h), nullptr);
    EXPECT_NE(FootprintGetMaterial(), HGrMaterial::None);
    // The preference getter answers the shadow level; the cinematic lowers it to 1 and back.
    EXPECT_EQ(AgentViewGetPref(kAgentViewPrefShadowQuality), 3u);
    AgentViewBeginCinematic();
    EXPECT_EQ(AgentShadowGetLevel(), 1u);
    EXPECT_EQ(AgentShadowGetStats().slotCount, 0u);
    EXPECT_EQ(AgentShadowGetStats().target, HGrTexture::None);
    AgentViewEndCinematic();
    EXPECT_EQ(AgentShadowGetLevel(), 3u);
    EXPECT_EQ(AgentShadowGetStats().slotCount, 9u);
    EXPECT_NE(AgentShadowGetStats().target, HGrTexture::None);
    // Decals age with the update.
    DecalInsert(1, avground::MakeOverlay(), 0);
    AgentViewUpdate(31.0f);
    EXPECT_EQ(DecalCount(), 0u);
    // Footprint cells join the render pass before the views' models.
    FootprintAdd(PathPos{30.0f, 60.0f, 0, 0}, Vector3{30.0f, 60.0f, 0.0f}, FootprintStep{{1, 0, 0}, 1.0f, 0});
    Array<HGrModel> list;
    uint32_t first = 0, count = 0;
    AgentViewRender(&list, &first, 0.016f, &count);
    EXPECT_EQ(first, 1u);
    for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    // The stop releases everything.
    DecalInsert(0, avground::MakeOverlay(), 0);
    AgentViewShutdown();
    EXPECT_EQ(AgentShadowGetStats().initialised, 0u);
    EXPECT_EQ(AgentShadowGetStats().slotCount, 0u);
    EXPECT_EQ(FootprintCellCount(), 0u);
    EXPECT_EQ(DecalCount(), 0u);
    EXPECT_EQ(AgentTrailGetGrid(&w, &h), nullptr);
    EXPECT_TRUE(Fake().live.empty());
    AgentViewInit(); // the fixture stops it again
}

} // namespace
