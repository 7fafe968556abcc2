// Picking under the cursor and target cycling on a perspective camera set up on the transform
// stacks, with test views carrying a tools/mdl model (radius 36, 72 high).
#include "Engine/AgentView/AvPick.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrTrans.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace avtest;

namespace {

const std::string kBody =
    TetraModel(kSmallTetra, "  bounds 0 36 72 0\n  bone 0 0 0 flags=0x300\n    t 0 0 0 0\n" + SequenceLine(1, 100000));

float s_terrain = -1.0f; // distance where the pick ray meets the terrain; < 0 none

const AgentMapCalls& TerrainMap() {
    static const AgentMapCalls calls = [] {
        AgentMapCalls c{};
        c.MapRayHitTerrain = [](const Vector3&, const Vector3&, float* d) -> uint32_t {
            if (s_terrain < 0 || s_terrain >= *d) return 0;
            *d = s_terrain;
            return 1;
        };
        return c;
    }();
    return calls;
}

// The map's visibility as the view manager reads it: the masks of level 2 (100 rows of 4 words
// a layer, one bit per 768-inch cell) over the window of 25 x 25 blocks of 3,072 inches whose
// thirteenth block holds the camera, blocks counted from the map rectangle's smallest x and
// largest y, rows from its largest y.
constexpr Rect kVisMapRect{-6144, -6144, 6144, 6144};
uint32_t s_visMasks[2][100 * 4];

const AgentMapCalls& VisibilityMap() {
    static const AgentMapCalls calls = [] {
        AgentMapCalls c = TerrainMap();
        c.MapGetRect = [](Rect* r) -> uint32_t {
            *r = kVisMapRect;
            return 1;
        };
        c.MapGetVisMask = [](uint32_t layer, uint32_t level) -> const uint32_t* {
            EXPECT_EQ(level, 2u);
            return layer < 2 ? s_visMasks[layer] : nullptr;
        };
        return c;
    }();
    return calls;
}

// Every cell of both layers seen but those of the room, the square of 200 inches around
// (x, y), which are in the layers given.
void SeeAllBut(float x, float y, const Vector3& eye, bool ground, bool water) {
    for (auto& layer : s_visMasks)
        for (uint32_t& w : layer) w = ~0u;
    const int bx = int(std::floor((eye.x - kVisMapRect.left) / 3072.0f));
    const int by = int(std::floor((kVisMapRect.bottom - eye.y) / 3072.0f));
    const auto column = [&](float at) { return int(std::floor((at - kVisMapRect.left) / 768.0f)) - (bx - 12) * 4; };
    const auto row = [&](float at) { return int(std::floor((kVisMapRect.bottom - at) / 768.0f)) - (by - 12) * 4; };
    for (int r = row(y + 100); r <= row(y - 100); ++r)
        for (int c = column(x - 100); c <= column(x + 100); ++c) {
            ASSERT_TRUE(c >= 0 && c < 100 && r >= 0 && r < 100);
            const uint32_t word = uint32_t(r) * 4 + uint32_t(c) / 32, bit = 1u << (c % 32);
            if (!ground) s_visMasks[0][word] &= ~bit;
            if (!water) s_visMasks[1][word] &= ~bit;
        }
}

class AvPickTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        s_terrain = -1.0f;
        AgentSetMapCalls(&TerrainMap());
        m_body = Model(0xC1, kBody);
        AgentViewCycleReset();
        AgentViewModules().AgentViewCycleForget = &AgentViewCycleForget;
        // The camera at the player's middle height looking along +x, 90 degrees wide.
        GrTransLoadIdentity(GrStackProjection);
        GrTransPerspectiveFov(GrStackProjection, 1, 1.5707964f, 10000.0f, 1.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, kEye, {kEye.x + 1000, kEye.y, kEye.z}, {0, 0, -1});
        AgentViewSetCamera(kEye, {kEye.x + 1000, kEye.y, kEye.z});
    }
    void TearDown() override {
        AgentViewCycleReset();
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        AgentViewFixture::TearDown();
        AgentSetMapCalls(nullptr);
    }
    CTestView* Body(AgentId id, uint32_t kind, float x, float y, float dx = 1, float dy = 0) {
        MakeAgent(id, x, y, dx, dy);
        auto* v = new CTestView(id, kind);
        EXPECT_EQ(AgentViewAdd(v), 1u);
        Make(m_body, kModelReadyChecked, v->position);
        v->AttachModel(handles.back());
        return v;
    }
    // One render pass: stamps the visible views.
    static void RenderPass() {
        Array<HGrModel> list;
        uint32_t first = 0, count = 0;
        AgentViewRender(&list, &first, 0.0f, &count);
        for (uint32_t i = first; i < first + count; ++i) HandleClose(reinterpret_cast<HandleRecord*>(list[i]));
    }
    // The lateral offset that shows at screen x sx at the depth.
    static float Lateral(float sx, float depth) {
        Vector3 probe{depth, 100.0f, 0.0f};
        GrTransTransformPoints(GrStackView, 0, 1, &probe);
        GrTransTransformPoints(GrStackProjection, 0, 1, &probe);
        const float per100 = probe.x / probe.z; // screen x of 100 inches to the side
        return sx / per100 * 100.0f;
    }
    static constexpr Vector3 kEye{0, 0, -36};
    std::wstring m_body;
};

TEST_F(AvPickTest, CycleScoreIsAngleWeightAndDistance) {
    Body(1, kAgentViewCharacter, 0, 0); // the player, facing +x
    AgentViewSetControlled(1);
    CAgentView* ahead = Body(2, kAgentViewGadget, 1000, 0);
    CAgentView* behind = Body(3, kAgentViewGadget, -1000, 0);
    CAgentView* distant = Body(4, kAgentViewGadget, 4600, 0);
    EXPECT_EQ(AgentViewCycleNearest(kAgentViewGadget), ahead);
    float score = 0;
    EXPECT_EQ(AgentViewCycleScore(ahead, &score), 1u);
    EXPECT_NEAR(score, 1000.0f, 0.01f);
    EXPECT_EQ(AgentViewCycleScore(behind, &score), 1u);
    EXPECT_NEAR(score, 1010.0f, 0.01f);
    EXPECT_EQ(AgentViewCycleScore(distant, &score), 0u);
    // The one at 4,600 is never chosen, whatever the order.
    AgentViewRemove(AgentViewFind(2));
    AgentViewRemove(AgentViewFind(3));
    EXPECT_EQ(AgentViewCycleNearest(kAgentViewGadget), nullptr);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), nullptr);
    EXPECT_EQ(AgentViewCyclePrevious(kAgentViewGadget), nullptr);
}

TEST_F(AvPickTest, NextAndPreviousWalkTheScoreOrderAndWrap) {
    Body(1, kAgentViewCharacter, 0, 0);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), nullptr) << "no controlled view";
    AgentViewSetControlled(1);
    CAgentView* a = Body(2, kAgentViewGadget, 300, 0);
    CAgentView* b = Body(3, kAgentViewGadget, 100, 0);
    CAgentView* c = Body(4, kAgentViewGadget, 200, 0);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), b);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), c);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), a);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), b) << "wraps to the first visited";
    EXPECT_EQ(AgentViewCyclePrevious(kAgentViewGadget), a);
    EXPECT_EQ(AgentViewCyclePrevious(kAgentViewGadget), c);
    // Another mask restarts the cycle: the nearest item, then none besides.
    CAgentView* item = Body(5, kAgentViewItem, 500, 0);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewItem), item);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewItem), item);
    // Previous from scratch takes the highest score.
    AgentViewCycleReset();
    EXPECT_EQ(AgentViewCyclePrevious(kAgentViewGadget), a);
}

TEST_F(AvPickTest, RemovingTheCurrentTargetMovesItToTheNextVisited) {
    Body(1, kAgentViewCharacter, 0, 0);
    AgentViewSetControlled(1);
    CAgentView* a = Body(2, kAgentViewGadget, 100, 0);
    CAgentView* b = Body(3, kAgentViewGadget, 200, 0);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), a);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), b);
    EXPECT_EQ(AgentViewCycleNext(kAgentViewGadget), a); // visited: b, a
    AgentViewRemove(a);
    EXPECT_EQ(AgentViewCycleCurrent(), b) << "the nearest still-accepted entry before it";
    AgentViewRemove(b);
    EXPECT_EQ(AgentViewCycleCurrent(), nullptr);
}

TEST_F(AvPickTest, RightAndLeftGoBySideOnScreenAndWrap) {
    Body(1, kAgentViewCharacter, 0, 0);
    AgentViewSetControlled(1);
    const float depth = 1000.0f;
    CAgentView* left = Body(2, kAgentViewGadget, depth, Lateral(-0.5f, depth));
    CAgentView* middle = Body(3, kAgentViewGadget, depth - 400, Lateral(0.1f, depth - 400));
    CAgentView* right = Body(4, kAgentViewGadget, depth, Lateral(0.6f, depth));
    Body(5, kAgentViewGadget, depth, Lateral(1.5f, depth)); // off screen
    EXPECT_EQ(AgentViewCycleNearest(kAgentViewGadget), middle);
    EXPECT_EQ(AgentViewCycleRight(kAgentViewGadget), right);
    EXPECT_EQ(AgentViewCycleRight(kAgentViewGadget), left) << "wraps to the far side";
    EXPECT_EQ(AgentViewCycleLeft(kAgentViewGadget), right) << "wraps the other way";
    EXPECT_EQ(AgentViewCycleLeft(kAgentViewGadget), middle);
}

TEST_F(AvPickTest, PickStopsAtTheTerrainAndSkipsViewsNearTheCamera) {
    const struct {
        const char* what;
        float terrain;   // < 0: no terrain on the ray
        bool withPlayer; // a controlled view 1,000 inches ahead
        float x;         // the gadget's distance ahead
        bool picked;
    } cases[] = {
        {"clear ray", -1, false, 1000, true},
        {"behind the terrain", 800, false, 1000, false},
        {"before the terrain", 800, false, 600, true},
        {"closer than 90 % of the player", -1, true, 500, false},
        {"beyond 90 % of the player", -1, true, 1000, true},
        {"closer than 500 without a player", -1, false, 300, false},
    };
    AgentId id = 10;
    for (auto c : cases) {
        s_terrain = c.terrain;
        CAgentView* player = nullptr;
        if (c.withPlayer) {
            player = Body(id++, kAgentViewCharacter, 1000, 300);
            AgentViewSetControlled(player->agentId);
        }
        CAgentView* v = Body(id++, kAgentViewGadget, c.x, 0);
        RenderPass();
        EXPECT_EQ(AgentViewPick(kAgentViewGadget, 0.0f, 0.0f), c.picked ? v : nullptr) << c.what;
        AgentViewRemove(v);
        if (player) {
            AgentViewSetControlled(0);
            AgentViewRemove(player);
        }
    }
}

TEST_F(AvPickTest, HoverTagIsGainedNarrowAndKeptWide) {
    // At 1,000 inches the ray gains the tag within 36 + 25 inches and keeps it within 36 + 125.
    CAgentView* v = Body(1, kAgentViewGadget, 1000, 50);
    CAgentView* w = Body(2, kAgentViewGadget, 1000, -100);
    RenderPass();
    AgentViewPick(kAgentViewGadget, 0.0f, 0.0f);
    EXPECT_TRUE(v->flags & kAvFlagHoverCandidate);
    EXPECT_FALSE(w->flags & kAvFlagHoverCandidate) << "within the wide spread only";
    v->position.y = 100; // the cursor drifts away within the wide spread
    AgentViewPick(kAgentViewGadget, 0.0f, 0.0f);
    EXPECT_TRUE(v->flags & kAvFlagHoverCandidate);
    EXPECT_EQ(AgentViewHoverCandidates().Count(), 1u);
    v->position.y = 200; // beyond it
    AgentViewPick(kAgentViewGadget, 0.0f, 0.0f);
    EXPECT_FALSE(v->flags & kAvFlagHoverCandidate);
    EXPECT_EQ(AgentViewHoverCandidates().Count(), 0u);
    // Hidden views gain no tag.
    v->position.y = 0;
    AgentViewHideAll();
    AgentViewPick(kAgentViewGadget, 0.0f, 0.0f);
    EXPECT_FALSE(v->flags & kAvFlagHoverCandidate);
    AgentViewShowAll();
}

// A room the map's visibility hides: the agent standing in it is culled (the manager still
// hands its view the frame, culled, so that it animates) and the pick ray passes it by, hover
// tag and all; seen by either layer (the water's reflection alone included) it is drawn and
// picked. Another agent in sight is drawn either way.
TEST_F(AvPickTest, AnAgentInACellTheMapsVisibilityHidesIsCulledAndCannotBeHovered) {
    AgentViewShutdown();
    AgentSetMapCalls(&VisibilityMap());
    AgentViewInit();
    AgentViewSetCamera(kEye, {kEye.x + 1000, kEye.y, kEye.z});
    const struct {
        const char* what;
        bool ground, water;
    } cases[] = {
        {"seen on the ground and in the water", true, true},
        {"seen on the ground", true, false},
        {"seen in the water's reflection", false, true},
        {"hidden from both", false, false},
    };
    AgentId id = 10;
    for (auto c : cases) {
        CTestView* v = Body(id++, kAgentViewCharacter, 1000, 0);
        CTestView* other = Body(id++, kAgentViewCharacter, 1000, 2000);
        SeeAllBut(1000, 0, kEye, c.ground, c.water);
        if (HasFatalFailure()) return;
        const bool seen = c.ground || c.water;
        const uint32_t draws = v->draws;
        RenderPass();
        EXPECT_EQ(v->draws, draws + 1) << c.what << ": culled or not, the view has its frame";
        EXPECT_EQ(v->lastCulled, !seen) << c.what;
        EXPECT_FALSE(other->lastCulled) << c.what;
        EXPECT_EQ(AgentViewPick(kAgentViewCharacter, 0.0f, 0.0f), seen ? v : nullptr) << c.what;
        EXPECT_EQ((v->flags & kAvFlagHoverCandidate) != 0, seen) << c.what;
        AgentViewRemove(v);
        AgentViewRemove(other);
    }
}

// The camera's rectangle query between the render pass and the pick (a camera mode gathers the
// agents around it every frame) leaves the views it visits as the pass stamped them: an agent
// seen on the ground alone stays pickable, each agent of the rectangle is listed once.
TEST_F(AvPickTest, ARectangleQueryAfterTheRenderPassLeavesTheAgentsPickable) {
    AgentViewShutdown();
    AgentSetMapCalls(&VisibilityMap());
    AgentViewInit();
    AgentViewSetCamera(kEye, {kEye.x + 1000, kEye.y, kEye.z});
    CTestView* v = Body(10, kAgentViewCharacter, 1000, 0);
    Body(11, kAgentViewCharacter, 1100, 300);
    SeeAllBut(1000, 0, kEye, true, false);
    if (HasFatalFailure()) return;
    RenderPass();
    Array<AgentId> ids;
    AgentViewQueryRect({500, -2000, 2000, 2000}, kAgentViewCharacter, &ids);
    std::vector<AgentId> got(ids.begin(), ids.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<AgentId>{10, 11}));
    EXPECT_EQ(AgentViewPick(kAgentViewCharacter, 0.0f, 0.0f), v);
}

} // namespace
