// The preference getter (the shadow level through the module table) and the link-point
// queries over a posed model written with the model tool.
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlSeq.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

namespace {

// Any level but 0 would do here, because 0 is what the getter gives while the table has no call
// for it.
uint32_t ShadowLevel() { return 4; }

TEST(AvPrefs, ThePreferenceIsTheShadowLevel) {
    AgentViewModulesReset();
    EXPECT_EQ(AgentViewGetPref(0), 0u); // no shadows in the program
    AgentViewModules().AgentShadowGetLevel = &ShadowLevel;
    EXPECT_EQ(AgentViewGetPref(0), 4u);
    AgentViewModulesReset();
}

// The test below names this case in a string, so a rename has to be made in both places.
HV_CHILD_CASE(AvPrefsUnknownPreference) { AgentViewGetPref(1); }

TEST(AvPrefs, AnyOtherPreferenceIsAnErrorOfTheCaller) {
    HvExpectAsserts({{"AvPrefsUnknownPreference", "AvPrefs", 10}});
}

// Link 7 once, 8 twice, on the one bone (flags bits 8 to 12: the bone's three link locations).
const std::string kLinked = avtest::BoxModel(1, "  link 7 0 0 8 0 1\n  link 8 0 4 8 0 1\n  link 8 0 -4 6 0 1\n");

class AvLinkPointTest : public ModelGraphicsTest {
protected:
    // Places the model at x = 5 and renders it once with its sequence playing. The links sit at x
    // = 0 on the bone, so the tests expect 5 in x and the link's own y and z.
    HModel Posed() {
        Make(Model(0xA1, kLinked), kModelReadyChecked, {5, 0, 0});
        ModelPlaySequence(handles.back(), 1, kModelPlayCut);
        Array<HGrModel> list;
        ModelRender(handles.back(), &list, 0, 0);
        return handles.back();
    }
    void TearDown() override {
        AgentViewHelpersShutdown();
        ModelGraphicsTest::TearDown();
    }
};

TEST_F(AvLinkPointTest, OnePointIsTheFirstOfTheKeyOrTheOrigin) {
    HModel m = Posed();
    // Values no link has, so a query that reports success without writing is caught.
    Vector3 p{9, 9, 9};
    EXPECT_EQ(AgentViewGetLinkPoint(m, 8, &p), 1u);
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    // The model has two links of key 8, at (0, 4, 8) and (0, -4, 6); y = 4 proves that the first
    // was taken.
    EXPECT_NEAR(p.y, 4.0f, 1e-4f);
    EXPECT_NEAR(p.z, 8.0f, 1e-4f);
    EXPECT_EQ(AgentViewGetLinkPoint(m, 7, &p), 1u);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    // Filled again so that the zeros below can only come from the failed query, which writes the
    // origin.
    p = {9, 9, 9};
    EXPECT_EQ(AgentViewGetLinkPoint(m, 0x5151, &p), 0u);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST_F(AvLinkPointTest, SeveralPointsOnlyWhenTheModelHasThemAll) {
    HModel m = Posed();
    const Vector3 untouched{9, 9, 9};
    const struct {
        uint32_t key, count, result;
    } cases[] = {{8, 2, 1}, {8, 1, 1}, {8, 3, 0}, {7, 1, 1}, {7, 2, 0}, {0x5151, 1, 0}, {0x5151, 0, 1}};
    for (auto c : cases) {
        Vector3 out[4] = {untouched, untouched, untouched, untouched};
        EXPECT_EQ(AgentViewGetLinkPoints(m, c.key, c.count, out), c.result) << c.key << " " << c.count;
        // A failed query leaves the whole output alone, unlike the single-point query, and a
        // successful one writes nothing past its count.
        const uint32_t written = c.result ? c.count : 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (i < written) {
                EXPECT_NEAR(out[i].x, 5.0f, 1e-4f) << c.key << " " << i;
            } else {
                EXPECT_EQ(out[i].x, 9.0f) << c.key << " " << c.count << " " << i;
                EXPECT_EQ(out[i].z, 9.0f) << c.key << " " << c.count << " " << i;
            }
        }
        if (c.key == 8 && c.count == 2) {
            EXPECT_NEAR(out[1].y, -4.0f, 1e-4f);
            EXPECT_NEAR(out[1].z, 6.0f, 1e-4f);
        }
    }
    // The scratch array is empty between queries and after it is freed.
    AgentViewHelpersShutdown();
    // No call sets the helpers up again after the shutdown, so the query has to manage by itself.
    // TearDown then shuts them down a second time.
    Vector3 p;
    EXPECT_EQ(AgentViewGetLinkPoint(m, 8, &p), 1u);
}

} // namespace
