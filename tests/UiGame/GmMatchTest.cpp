// The match intro: team order by rating, start delays, the circle layout and the intro's end,
// against teams behind the intro's links.
#include "tests/support/UiHarness.h"

#include "Ui/Game/GmMatch.h"
#include "Ui/Game/GmTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_match_test {

namespace {

struct Teams {
    uint32_t instanceType = 1, mapType = 3;
    std::vector<uint32_t> keys;
    std::map<uint32_t, uint32_t> ratings; // by key
};
Teams& T() {
    static Teams t;
    return t;
}

class GmMatchTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        T() = Teams{};
        GmMatchLinks l{};
        l.InstanceType = [] { return T().instanceType; };
        l.MapType = [] { return T().mapType; };
        l.TeamKeys = [](std::vector<uint32_t>* out) { out->insert(out->end(), T().keys.begin(), T().keys.end()); };
        // Party 100 + key plays for team key; key 9 has no party.
        l.TeamMember = [](uint32_t key, uint32_t n) -> uint32_t { return n == 0 && key != 9 ? 100 + key : 0; };
        l.Rating = [](uint32_t party) { return T().ratings[party - 100]; };
        l.Rank = [](uint32_t) { return 0u; };
        l.TeamName = [](uint32_t) -> CodedString { return TextEncode(3); };
        l.Region = [](uint32_t) { return 7u; };
        l.Team = [](uint32_t party) { return party - 100; };
        m_links = l;
        GmMatchSetLinks(&m_links);
    }
    void TearDown() override {
        GmMatchSetLinks(nullptr);
        UiHarness::TearDown();
    }
    FramePoint CentreRel(FrameId child, FrameId intro) {
        FrameLayoutPass();
        const FrameRect r = FrameGetFrameRect(child), p = FrameGetFrameRect(intro);
        return FramePoint{(r.x1 + r.x2) / 2 - (p.x1 + p.x2) / 2, (r.y1 + r.y2) / 2 - (p.y1 + p.y2) / 2};
    }
    std::vector<FrameId> Children(FrameId f) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c)) out.push_back(c);
        return out;
    }

private:
    GmMatchLinks m_links{};
};

TEST_F(GmMatchTest, ThreeTeamsAppearFromTheLowestRatingRoundACircleOf200) {
    T().keys = {1, 2, 3};
    T().ratings = {{1, 0}, {2, 5}, {3, 3}};
    const FrameId intro = GmMatchShow(Parent());
    ASSERT_NE(intro, 0u);
    const std::vector<FrameId> teams = Children(intro);
    ASSERT_EQ(teams.size(), 3u);
    EXPECT_EQ(FrameGetChildId(teams[0]), 3u);
    EXPECT_EQ(FrameGetChildId(teams[1]), 2u);
    EXPECT_EQ(FrameGetChildId(teams[2]), 1u) << "unrated last";
    // The first below the centre, then 120 and 240 degrees round.
    const struct {
        float x, y;
    } at[] = {{0, -200}, {173.2f, 100}, {-173.2f, 100}};
    for (uint32_t i = 0; i < 3; ++i) {
        const FramePoint c = CentreRel(teams[i], intro);
        EXPECT_NEAR(c.x, at[i].x, 1.0f) << i;
        EXPECT_NEAR(c.y, at[i].y, 1.0f) << i;
    }
    // Delays 2.0, 2.2 and 2.4 seconds.
    Advance(2.1f);
    EXPECT_GT(FrameGetAlpha(teams[0]), 0.0f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(teams[1]), 0.0f);
    Advance(0.2f);
    EXPECT_GT(FrameGetAlpha(teams[1]), 0.0f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(teams[2]), 0.0f);
    Advance(0.2f);
    EXPECT_GT(FrameGetAlpha(teams[2]), 0.0f);
    // Each holds ten seconds from its fade-in and fades out over half a second; the intro goes
    // with its last team.
    Advance(10.0f);
    EXPECT_TRUE(FrameIsValid(intro));
    Advance(1.0f);
    EXPECT_FALSE(FrameIsValid(teams[2]));
    Advance(0.1f);
    EXPECT_FALSE(FrameIsValid(intro));
}

TEST_F(GmMatchTest, TwoTeamsAppearTogetherBelowAndAboveTheCentre) {
    T().keys = {4, 5, 5}; // two parties play for team 5
    T().ratings = {{4, 7}, {5, 2}};
    const FrameId intro = GmMatchShow(Parent());
    ASSERT_NE(intro, 0u);
    const std::vector<FrameId> teams = Children(intro);
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(FrameGetChildId(teams[0]), 5u);
    EXPECT_NEAR(CentreRel(teams[0], intro).y, -100.0f, 1.0f);
    EXPECT_NEAR(CentreRel(teams[1], intro).y, 100.0f, 1.0f);
    Advance(1.9f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(teams[0]), 0.0f);
    Advance(0.2f);
    EXPECT_GT(FrameGetAlpha(teams[0]), 0.0f);
    EXPECT_GT(FrameGetAlpha(teams[1]), 0.0f);
}

TEST_F(GmMatchTest, OnlyTeamMatchesWithSeveralTeamsShowAnIntro) {
    const struct {
        uint32_t instanceType, mapType;
        std::vector<uint32_t> keys;
        bool shown;
    } cases[] = {
        {1, 3, {1, 2}, true}, {1, 12, {1, 2}, true}, {1, 16, {1, 2}, true}, {0, 3, {1, 2}, false},
        {1, 4, {1, 2}, false}, {1, 3, {1}, false},  {1, 3, {1, 1}, false},
    };
    for (const auto& c : cases) {
        T().instanceType = c.instanceType;
        T().mapType = c.mapType;
        T().keys = c.keys;
        const FrameId intro = GmMatchShow(Parent());
        EXPECT_EQ(intro != 0, c.shown) << c.instanceType << " " << c.mapType << " " << c.keys.size();
        if (intro) FrameDestroy(intro);
    }
    // A team without a member from the server is left out, not asserted.
    T() = Teams{};
    T().keys = {1, 9};
    const FrameId intro = GmMatchShow(Parent());
    ASSERT_NE(intro, 0u);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(intro, 9), 0u);
    EXPECT_NE(FrameGetChild(intro, 1), 0u);
}

} // namespace

} // namespace uigame_gm_match_test
