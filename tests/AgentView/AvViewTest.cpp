// The view base class: heading and position following, the distance fade, rings, flags and tag
// notifications, floating texts, picking tests.
#include "tests/AgentView/AvViewTestSupport.h"
#include "Const/ConstSkill.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

using namespace avtest;

namespace {

// Drives a CTestView directly, step by step, and checks what it leaves behind: its heading,
// opacity, position and bounds, the rings still live, and the notifications it sends. The tests
// build on AgentViewFixture, whose recorder frame and replaced module calls fill HeardLog, Calls
// and LiveRings. These lists are shared by the whole process, so a test clears HeardLog just
// before the calls it wants to count. Distance cases move the camera relative to the view instead
// of moving the agent, and then call the method under test without drawing a frame.
constexpr float kPi = 3.14159265358979f;

class AvViewTest : public AgentViewFixture {
protected:
    // A view showing heading 0 of an agent that faces (dx, dy).
    static CTestView* FacingFrom(AgentId id, float dx, float dy) {
        // The agent must exist before the view is constructed for its id. Heading and direction
        // are then overwritten together, so that the view shows angle 0 whatever facing it took
        // from the agent, and the next UpdateHeading has the full angle to turn.
        MakeAgent(id, 0, 0, dx, dy);
        auto* v = new CTestView(id, kAgentViewGadget);
        EXPECT_EQ(AgentViewAdd(v), 1u);
        v->heading = 0;
        v->direction = {1, 0};
        return v;
    }
};

// Covers both ways to start at heading 0: the default facing (1, 0) and a facing without length.
// The second view is a local that is not given to the manager, so it is destroyed at the end of
// the body, before TearDown shuts the agent view down.
TEST_F(AvViewTest, AgentFacingNowhereShowsHeadingZero) {
    CTestView* v = AddView(1, kAgentViewGadget);
    EXPECT_EQ(v->heading, 0.0f);
    MakeAgent(2, 0, 0, 0, 0);
    CTestView w(2, kAgentViewGadget);
    EXPECT_EQ(w.heading, 0.0f);
    EXPECT_EQ(w.direction.x, 1.0f);
    EXPECT_EQ(w.UpdateHeading(0.1f), 0u) << "a (0, 0) facing counts as (1, 0)";
}

// The turn rate is proportional to the remaining angle, with a floor. At 179 degrees, 3.124 rad
// times 6.366 gives about 19.9 rad/s, so 0.01 s turns 0.199 rad. At 10 degrees the product is only
// 1.11 rad/s, so the floor of 5 applies and the step is 0.05 rad. With a full second that floor
// would turn 5 rad, and the step stops at the target, 0.1745 rad.
TEST_F(AvViewTest, HeadingSnapsOrTurnsAtItsRate) {
    struct Case {
        float degrees;  // the agent's new facing; the view shows 0
        float elapsed;
        float expected; // the heading after one step
        uint32_t flag;
    } cases[] = {
        {0.5f, 0.01f, 0.5f * kPi / 180, kAvFlagTurnUp},         // within one degree: snaps
        {-0.5f, 0.01f, -0.5f * kPi / 180, kAvFlagTurnDown},
        {179.0f, 0.01f, 179.0f * kPi / 180 * 6.3661976f * 0.01f, kAvFlagTurnUp}, // about 20 rad/s
        {10.0f, 0.01f, 5.0f * 0.01f, kAvFlagTurnUp},               // the 5 rad/s floor
        {-10.0f, 0.01f, -5.0f * 0.01f, kAvFlagTurnDown},
        {10.0f, 1.0f, 10.0f * kPi / 180, kAvFlagTurnUp},           // never past the target
    };
    // Each case takes a fresh id because the views of earlier cases stay in the manager until
    // TearDown.
    AgentId id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * kPi / 180;
        CTestView* v = FacingFrom(id, std::cos(a), std::sin(a));
        EXPECT_EQ(v->UpdateHeading(c.elapsed), 1u);
        EXPECT_NEAR(v->heading, c.expected, 1e-4f);
        // The direction vector has to be kept in step with the heading angle, also in the middle
        // of a turn.
        EXPECT_NEAR(v->direction.x, std::cos(v->heading), 1e-5f);
        EXPECT_EQ(v->flags & (kAvFlagTurnUp | kAvFlagTurnDown), c.flag);
        ++id;
    }
    // A half turn of 180 degrees turns at 20 rad/s.
    CTestView* v = FacingFrom(id, -1, 0);
    v->UpdateHeading(0.01f);
    // Both ways round are equally short for a half turn, so only the size of the step is checked,
    // not its sign.
    EXPECT_NEAR(std::fabs(v->heading), 0.2f, 1e-4f);
    // Reaching the facing clears both turn bits.
    for (int i = 0; i < 100; ++i) v->UpdateHeading(0.05f);
    EXPECT_EQ(v->UpdateHeading(0.05f), 0u);
    EXPECT_EQ(v->flags & (kAvFlagTurnUp | kAvFlagTurnDown), 0u);
}

// Full opacity holds up to 4750 and reaches 0 at 5000, scaled by maxOpacity and truncated: at 4875
// half the band is left, so 255 gives 127 and 100 gives 50. The full-opacity mode puts 255 in
// place of a maxOpacity of 100.
TEST_F(AvViewTest, OpacityFadesOverTheLast250Inches) {
    struct Case {
        float distance;
        uint8_t maxOpacity;
        uint32_t fullMode;
        uint8_t expected;
    } cases[] = {
        {4000, 255, 0, 255}, {4750, 255, 0, 255}, {4875, 255, 0, 127}, {4999, 255, 0, 1},
        {5001, 255, 0, 0},   {4000, 100, 0, 100}, {4000, 100, 1, 255}, {4875, 100, 0, 50},
    };
    CTestView* v = AddView(1, kAgentViewGadget);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        AgentViewSetCamera({v->position.x + c.distance, v->position.y, v->position.z}, {0, 0, 0});
        v->maxOpacity = c.maxOpacity;
        if (c.fullMode) AgentViewSetModes(kAgentViewModeFullOpacity);
        v->FadeWithDistance();
        // Cleared in every round so that the mode of one case does not reach the next, which may
        // expect its own maxOpacity.
        AgentViewClearModes(kAgentViewModeFullOpacity);
        EXPECT_EQ(v->opacity, c.expected);
    }
    // The keep flag holds maxOpacity in the full-opacity mode.
    AgentViewSetCamera({v->position.x + 100, v->position.y, v->position.z}, {0, 0, 0});
    v->maxOpacity = 90;
    v->SetKeepOpacity(true);
    AgentViewSetModes(kAgentViewModeFullOpacity);
    v->FadeWithDistance();
    EXPECT_EQ(v->opacity, 90);
}

// A view has at most one ring, and the highlight wins over the mark. The recorded style numbers
// come from CTestView::GetHighlight: 1 when highlighted, 0 otherwise.
TEST_F(AvViewTest, HighlightRingReplacesTheMarkRing) {
    CTestView* v = AddView(1, kAgentViewCharacter);
    v->SetMarked(true);
    ASSERT_EQ(LiveRings().size(), 1u);
    v->SetHighlighted(true);
    EXPECT_EQ(LiveRings().size(), 1u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ring 0", "ring 1"}));
    v->SetHighlighted(false);
    EXPECT_EQ(LiveRings().size(), 1u);
    EXPECT_EQ(Calls().back(), "ring 0") << "the mark ring comes back";
    v->SetMarked(false);
    EXPECT_TRUE(LiveRings().empty());
    v->SetHighlighted(true);
    AgentViewRemove(v);
    EXPECT_TRUE(LiveRings().empty()) << "the destructor removes the ring";
}

TEST_F(AvViewTest, TagNotificationsFollowTheFlags) {
    CTestView* v = AddView(7, kAgentViewCharacter);
    HeardLog().clear();
    v->SetFlag(kAvFlagHoverCandidate, true);
    ASSERT_EQ(HeardLog().size(), 1u);
    EXPECT_EQ(HeardLog()[0].code, kAvNotifyTagAdded);
    // This reference points into the HeardLog vector, so it may be used only until the next
    // notification is recorded, which can move the elements.
    const std::vector<uintptr_t>& w = HeardLog()[0].words;
    EXPECT_EQ(w[0], 7u);
    EXPECT_EQ(w[1], 1u);
    EXPECT_EQ(w[2], 1u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(w[3])), L"name");
    EXPECT_EQ(intptr_t(w[4]), -6);
    EXPECT_EQ(w[5], 0xFFFFFFFFu);
    EXPECT_EQ(w[6], 7u);
    EXPECT_EQ(w[7], 0u);
    EXPECT_EQ(w[8], 0u) << "no second line without the mark";

    v->SetFlag(kAvFlagHoverCandidate, true);
    EXPECT_EQ(HeardLog().size(), 1u) << "a bit that is already set sends nothing";
    v->SetFlag(kAvFlagHoverMark, true);
    EXPECT_EQ(HeardLog().size(), 1u) << "same style, same tagged state";

    v->SetMarked(true);
    ASSERT_EQ(HeardLog().size(), 2u);
    EXPECT_EQ(HeardLog()[1].code, kAvNotifyTagChanged);
    // The mark changes the style from -6 to -4 and brings in the second line, so the tag is
    // announced as changed and not as added again.
    EXPECT_EQ(intptr_t(HeardLog()[1].words[4]), -4);
    EXPECT_EQ(HeardLog()[1].words[7], 0x100u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(HeardLog()[1].words[8])), L"second");

    AgentViewHideAll();
    ASSERT_EQ(HeardLog().back().code, kAvNotifyTagRemoved);
    EXPECT_FALSE(v->IsTagged()) << "a hidden view is never tagged";
    // The flag is set while the view is hidden: it must not send a tag by itself, and showing the
    // views again then announces the tag once more.
    const size_t n = HeardLog().size();
    v->SetFlag(kAvFlagHighlighted, true);
    EXPECT_EQ(HeardLog().size(), n);
    AgentViewShowAll();
    EXPECT_EQ(HeardLog().back().code, kAvNotifyTagAdded);
    AgentViewRemove(v);
    EXPECT_EQ(HeardLog().back().code, kAvNotifyTagRemoved) << "a tagged view says so when it goes";
}

// The three reports pass or are dropped together, so a case hears 3 or 0. The distance limit is
// inclusive: 5000 still passes and 5001 does not.
TEST_F(AvViewTest, FloatingTextsOnlyWhenShownAndNear) {
    CTestView* v = AddView(3, kAgentViewCharacter);
    const uint32_t ref = 44;
    struct Case {
        float distance;
        uint8_t maxOpacity;
        bool hidden;
        size_t heard;
    } cases[] = {{100, 255, false, 3}, {5000, 255, false, 3}, {5001, 255, false, 0}, {100, 1, false, 0},
                 {100, 255, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        AgentViewSetCamera({v->position.x + c.distance, v->position.y, v->position.z}, {0, 0, 0});
        v->maxOpacity = c.maxOpacity;
        if (c.hidden) AgentViewHideAll();
        HeardLog().clear();
        v->ReportNumber(1, &ref, &ref, 2, 3);
        v->ReportEvent(4, 5, 6);
        v->ReportEffect(7, 8, 9, 10);
        if (c.hidden) AgentViewShowAll();
        size_t n = 0;
        // Hiding and showing views can send tag notifications of their own, so these are left out
        // of the count.
        for (const Heard& h : HeardLog()) n += h.code != kAvNotifyTagRemoved && h.code != kAvNotifyTagAdded;
        EXPECT_EQ(n, c.heard);
    }
    AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
    HeardLog().clear();
    v->ReportNumber(1, &ref, &ref, 2, 3);
    v->ReportEvent(4, 5, 6);
    v->ReportEffect(7, 8, 9, 10);
    ASSERT_EQ(HeardLog().size(), 3u);
    // The number record carries both the caller's pointer and the value 44 read through it. In the
    // event record the arguments 4, 5, 6 land as value, source and kind, hence 6 in second place
    // and 5, 4 at the end.
    EXPECT_EQ(HeardLog()[0].words, (std::vector<uintptr_t>{3, 1, uintptr_t(&ref), 44, 2, 3}));
    EXPECT_EQ(HeardLog()[1].words, (std::vector<uintptr_t>{3, 6, 0, 0, 0, 0, 0, 0, 5, 4}));
    EXPECT_EQ(HeardLog()[2].code, kAvNotifyEffect);
    // The model text's text is the coded text of the id given.
    std::vector<uintptr_t> effect = HeardLog()[2].words;
    // The text pointer differs from run to run, so it is checked for presence and then zeroed to
    // let the remaining words be compared as a whole. The text itself was copied by the recorder
    // during delivery.
    EXPECT_NE(effect[2], 0u);
    EXPECT_EQ(HeardLog()[2].text, std::wstring(TextEncode(7)));
    effect[2] = 0;
    EXPECT_EQ(effect, (std::vector<uintptr_t>{3, 10, 0, 8, 9, 0, 0, 0, 0, 0}));
}

TEST_F(AvViewTest, SkillTextCarriesTheSkillsNameAndTheModesVariant) {
    HvLogLines log;
    CTestView* v = AddView(3, kAgentViewCharacter);
    struct Case {
        uint32_t mode, variant;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}};
    for (const Case& c : cases) {
        AgentViewSetFloatingTextMode(c.mode);
        HeardLog().clear();
        v->ReportSkill(3421, 11, 12, 13);
        ASSERT_EQ(HeardLog().size(), 1u);
        const std::vector<uintptr_t>& w = HeardLog()[0].words;
        EXPECT_EQ(HeardLog()[0].code, kAvNotifyEvent);
        EXPECT_EQ(w[0], 3u);
        EXPECT_EQ(w[1], 13u);
        EXPECT_NE(w[2], 0u) << "the coded name";
        EXPECT_EQ(w[3], 0u);
        EXPECT_EQ(w[4], 7u);
        EXPECT_EQ(w[6], 3421u);
        // Mode 0 selects variant 1, while modes 1 and 2 share variant 2.
        EXPECT_EQ(w[7], c.variant);
        EXPECT_EQ(w[8], 12u);
        EXPECT_EQ(w[9], 11u);
    }
    AgentViewSetFloatingTextMode(0);
    HeardLog().clear();
    v->ReportSkill(kConstSkillNone, 1, 2, 3);
    EXPECT_TRUE(HeardLog().empty()) << "a skill id without a row (server data) sends nothing";
    EXPECT_EQ(HvLogLines::Count(L"has no row"), 1u);
}

TEST_F(AvViewTest, HoverAndCylinderTests) {
    CTestView* v = AddView(1, kAgentViewGadget, 100, 0);
    // Radius 10 and height 50 at z 0 span z from -50 up to 0, so a ray at -20 crosses the body and
    // one at -80 passes over it.
    v->bounds[1] = {10, 50};
    v->position.z = 0;
    // Horizontal rays along +x at heights around the cylinder (z grows downward).
    EXPECT_TRUE(v->HoverTest({0, 0, -20}, {1, 0, 0}, 1000, 0));
    EXPECT_FALSE(v->HoverTest({0, 30, -20}, {1, 0, 0}, 1000, 0)) << "passes 30 to the side";
    EXPECT_TRUE(v->HoverTest({0, 30, -20}, {1, 0, 0}, 1000, 0.25f)) << "the spread widens with distance";
    EXPECT_FALSE(v->HoverTest({0, 0, -80}, {1, 0, 0}, 1000, 0)) << "above the top";
    EXPECT_FALSE(v->HoverTest({0, 0, 0}, {0, 0, 1}, 1000, 0.1f)) << "a vertical ray hits nothing";
    float d = 1000;
    EXPECT_EQ(v->IntersectRay({0, 0, -20}, {1, 0, 0}, &d), 1u);
    // The entry point is 100 - 10 = 90 along the ray.
    EXPECT_NEAR(d, 90, 1e-3f);
    v->opacity = 0;
    // The distance is both limit and result, and the hit above left 90 in it. It is reset so that
    // the miss below comes from the zero opacity alone.
    d = 1000;
    EXPECT_EQ(v->IntersectRay({0, 0, -20}, {1, 0, 0}, &d), 0u);
    EXPECT_FALSE(v->HoverTest({0, 0, -20}, {1, 0, 0}, 1000, 0));
}

TEST_F(AvViewTest, PositionFollowsTheAgentOnTheGround) {
    CTestView* v = AddView(1, kAgentViewGadget, 10, 20);
    Vector3 n{};
    EXPECT_EQ(v->UpdatePosition(&n), 0u) << "standing still where it was made costs nothing";
    EXPECT_EQ(n.z, -1.0f);
    EXPECT_EQ(v->GroundHeight({10, 20, 0, 0}, &n), -1.0f) << "one inch above the flat ground at 0";
    EXPECT_EQ(v->cacheX, 10.0f);
    v->bounds[1] = {5, 30};
    v->position.z = -1;
    Vector3 a{};
    v->GetAttachPoint(3, &a);
    EXPECT_EQ(a.x, 10.0f);
    // Half of 30 is 15, and up is negative: -1 - 15 = -16.
    EXPECT_EQ(a.z, -16.0f) << "no drawn model: half the height above the position";
}

TEST_F(AvViewTest, ScaleKeepsBoundsInProportion) {
    CTestView* v = AddView(1, kAgentViewGadget);
    v->bounds[1] = {10, 40};
    v->SetScale(2, false);
    EXPECT_EQ(v->bounds[1].radius, 20.0f);
    EXPECT_EQ(v->bounds[1].height, 80.0f);
    // The bounds follow the ratio of new to old scale and do not compound: from scale 2 back to 1,
    // radius 20 becomes 10 again.
    v->SetScale(0, false);
    EXPECT_EQ(v->scale, 1.0f) << "0 means 1";
    EXPECT_EQ(v->bounds[1].radius, 10.0f);
}

} // namespace
