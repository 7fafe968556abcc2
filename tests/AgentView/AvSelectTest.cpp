// Selection, hover and mark: the derived targets and their view flags, the notification, the
// hover picks, hiding and re-selection, the rings through the map table and the walk-target
// marker; the world flags.
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/avmap.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>
#include <limits>

using namespace avtest;

namespace {

// The map table's recorders: overlays are numbered, their calls logged; flat ground at z 0.
struct OverlayCall {
    uint32_t layers;
    std::vector<HGrTexture> textures;
    float radius;
    std::vector<uint32_t> flags;
    std::vector<MapOverlaySetting> settings;
};
// One list serves the whole test program, so calls from an earlier test stay in it until SetUp
// clears it.
std::vector<OverlayCall>& Overlays() {
    static std::vector<OverlayCall> o;
    return o;
}

// The table is built once and has static storage, because AgentSetMapCalls is given its address
// and the code under test calls through it long after SetUp returns. Entries that are not assigned
// here stay null.
const AgentMapCalls& MapRecorder() {
    static const AgentMapCalls calls = [] {
        AgentMapCalls c{};
        c.MapOverlayCreate = [](uint32_t n, const HGrTexture* t, float r, const uint32_t* f) {
            // The n textures and n flags are copied out of the caller's arrays, so the checks can
            // read them after the create call has returned.
            OverlayCall call{n, std::vector<HGrTexture>(t, t + n), r, std::vector<uint32_t>(f, f + n), {}};
            Overlays().push_back(call);
            // The handle is the list's size after the push: the first overlay gets 1, the second
            // 2, and 0 is never handed out as a valid overlay.
            return HMapOverlay(Overlays().size());
        };
        c.MapOverlaySetProperties = [](HMapOverlay o, uint32_t n, const MapOverlaySetting* s) {
            // Handle 2 maps back to entry 1. Settings are appended, so a ring whose properties
            // arrive in several calls ends up with one list in call order.
            auto& set = Overlays()[size_t(o) - 1].settings;
            set.insert(set.end(), s, s + n);
        };
        // Closing keeps the entry. Erasing it would shift the later ones and break the
        // handle-to-index mapping.
        c.MapOverlayClose = [](HMapOverlay) {};
        // The altitude differs from the z of 0 that the tests pass in, so a ghost standing at -7
        // proves that its height came from this call.
        c.MapGetAltitude = [](const PathPos&, float) { return -7.0f; };
        return c;
    }();
    return calls;
}

// Agent 30 is the one agent of a different allegiance, which is how the highlight test gets a
// hostile target. Other ids answer 1.
uint32_t Allegiance(CAgentView* v) { return v->agentId == 30 ? 3u : 1u; }

class AvSelectTest : public AgentViewFixture {
protected:
    // The base fixture comes first because the subscription needs its frame. The map table and the
    // allegiance call are in place before AgentSelectInit, so selection starts with both
    // available.
    void SetUp() override {
        AgentViewFixture::SetUp();
        FrameSubscribe(m_frame, kAvNotifySelection);
        Overlays().clear();
        AgentSetMapCalls(&MapRecorder());
        AgentViewRegisterSelection();
        AgentViewModules().AvCharGetAllegiance = &Allegiance;
        AgentSelectInit();
    }
    // The base fixture is torn down while the recorders are still installed, and only then is the
    // table taken away.
    void TearDown() override {
        AgentViewFixture::TearDown();
        AgentSetMapCalls(nullptr);
    }
    // Searches from the newest entry back and returns the words of the last selection
    // notification. With none heard the result is empty, so a comparison with six expected words
    // fails cleanly.
    static std::vector<uintptr_t> LastSelection() {
        for (auto h = HeardLog().rbegin(); h != HeardLog().rend(); ++h)
            if (h->code == kAvNotifySelection) return h->words;
        return {};
    }
    // Masks out flags that selection does not own, so tests can compare for equality. The view is
    // dereferenced unchecked: the id must have one.
    static uint32_t Flags(AgentId id) { return AgentViewFind(id)->flags & (kAvFlagHighlighted | kAvFlagHoverMark | kAvFlagMarked); }
};

TEST_F(AvSelectTest, HighlightAndHoverMarkFollowTheDerivedTargets) {
    AddView(1, kAgentViewGadget);
    AddView(2, kAgentViewGadget);
    AddView(30, kAgentViewCharacter); // hostile
    AgentSelectSet(0, 1);
    EXPECT_EQ(Flags(1), kAvFlagHighlighted) << "nothing selected: the hovered agent is highlighted";
    // The six words are three pairs of id and changed flag: highlighted target, hovered, selected.
    // Going from (0, 0) to (0, 1) moves the first two to agent 1 and leaves the selection at 0,
    // hence 1,1, 1,1, 0,0.
    EXPECT_EQ(LastSelection(), (std::vector<uintptr_t>{1, 1, 1, 1, 0, 0}));

    AgentSelectSet(1, 1);
    EXPECT_EQ(Flags(1), kAvFlagHighlighted) << "selecting the hovered agent keeps its highlight, no hover mark";
    // Only the last pair reports a change. The highlighted target was agent 1 through hovering and
    // is still agent 1 through selection.
    EXPECT_EQ(LastSelection(), (std::vector<uintptr_t>{1, 0, 1, 0, 1, 1}));

    const size_t heard = CountHeard(kAvNotifySelection);
    AgentSelectSet(1, 1);
    EXPECT_EQ(CountHeard(kAvNotifySelection), heard) << "unchanged ids broadcast nothing";

    AgentSelectSet(2, 1);
    EXPECT_EQ(Flags(2), kAvFlagHighlighted);
    EXPECT_EQ(Flags(1), kAvFlagHoverMark) << "hovered but not selected";
    // Selecting 2 moves the highlighted target and the selection, while agent 1 stays hovered:
    // 2,1, 1,0, 2,1.
    EXPECT_EQ(LastSelection(), (std::vector<uintptr_t>{2, 1, 1, 0, 2, 1}));

    // Agent 1 remains the hovered id here. Its mark goes because of the allegiance of the selected
    // agent, not because the hover ended.
    AgentSelectSet(30, 1);
    EXPECT_EQ(Flags(30), kAvFlagHighlighted);
    EXPECT_EQ(Flags(2), 0u);
    EXPECT_EQ(Flags(1), 0u) << "a hostile selection takes the hover mark away";
    EXPECT_EQ(AgentViewGetSelectedOrHovered(), 30u);

    AgentSelectSet(0, 0);
    EXPECT_EQ(Flags(30) | Flags(1), 0u);
    EXPECT_EQ(AgentViewGetSelectedOrHovered(), 0u);
}

TEST_F(AvSelectTest, IdsWithoutAViewAreLoggedAndChangeNothing) {
    HvLogLines log;
    AddView(1, kAgentViewGadget);
    AgentSelectSet(1, 0);
    AgentSelectSetMarked(1);
    // Counted after the valid calls, so that any broadcast from the four bad ones below would show
    // as a difference.
    const size_t heard = CountHeard(kAvNotifySelection);
    AgentSelectSet(99, 0);
    // The selected id is valid and only the hovered one lacks a view, which shows that both
    // arguments are checked.
    AgentSelectSet(1, 98);
    AgentSelectSetSelected(97);
    AgentSelectSetMarked(96);
    EXPECT_EQ(AgentSelectGetSelected(), 1u);
    EXPECT_EQ(AgentSelectGetHovered(), 0u);
    EXPECT_EQ(AgentSelectGetMarked(), 1u);
    EXPECT_EQ(CountHeard(kAvNotifySelection), heard);
    // One line for each of 99, 98, 97 and 96.
    EXPECT_EQ(HvLogLines::Count(L"has no view"), 4u);
}

TEST_F(AvSelectTest, MarkMovesBetweenViewsAndNotWhileHidden) {
    AddView(1, kAgentViewGadget);
    AddView(2, kAgentViewGadget);
    AgentSelectSetMarked(1);
    EXPECT_EQ(Flags(1), kAvFlagMarked);
    AgentSelectSetMarked(2);
    EXPECT_EQ(Flags(1), 0u);
    EXPECT_EQ(Flags(2), kAvFlagMarked);
    // Hiding saves and clears selection and mark; showing restores them.
    AgentSelectSet(1, 2);
    // At this point 1 is selected, 2 is hovered and 2 is marked. Selection and mark come back
    // after showing, the hover does not, so view 2 returns with the mark flag alone.
    AgentViewHideAll();
    EXPECT_EQ(AgentSelectGetSelected(), 0u);
    EXPECT_EQ(AgentSelectGetMarked(), 0u);
    EXPECT_EQ(Flags(1) | Flags(2), 0u);
    // These ids are the saved ones swapped. Had either call overwritten the saved state, showing
    // would give 2 and 1 in place of 1 and 2.
    AgentSelectSet(2, 0);
    AgentSelectSetMarked(1);
    EXPECT_EQ(AgentSelectGetSelected(), 0u) << "nothing is stored while hidden";
    EXPECT_EQ(AgentSelectGetMarked(), 0u);
    AgentViewShowAll();
    EXPECT_EQ(AgentSelectGetSelected(), 1u);
    EXPECT_EQ(AgentSelectGetHovered(), 0u);
    EXPECT_EQ(AgentSelectGetMarked(), 2u);
    EXPECT_EQ(Flags(1), kAvFlagHighlighted);
    EXPECT_EQ(Flags(2), kAvFlagMarked);
}

TEST_F(AvSelectTest, ARemovedCharacterIsSelectedAgainWhenItsViewReturns) {
    // In the first round nothing is selected while 5 is away, so 5 is selected again on its
    // return. In the second round the choice of 6 in between outranks the remembered 5.
    const struct {
        bool selectOtherBetween;
        AgentId expected;
    } cases[] = {{false, 5}, {true, 6}};
    for (auto c : cases) {
        MakeAgent(5, 0, 0);
        MakeAgent(6, 10, 0);
        AgentViewCreateNpc(5, 0x20000001);
        AgentViewCreateNpc(6, 0x20000001);
        AgentSelectSetSelected(5);
        // Removing the selected character clears the selection at once, but its id is kept for the
        // view's return.
        AgentViewRemoveCharacter(5);
        EXPECT_EQ(AgentSelectGetSelected(), 0u);
        if (c.selectOtherBetween) AgentSelectSetSelected(6);
        AgentViewCreateNpc(5, 0x20000001);
        EXPECT_EQ(AgentSelectGetSelected(), c.expected) << c.selectOtherBetween;
        // Deselecting first means that neither removal takes a selected character, so nothing is
        // remembered into the next round.
        AgentSelectSet(0, 0);
        AgentViewRemoveCharacter(5);
        AgentViewRemoveCharacter(6);
    }
    // A gadget's view going is not remembered.
    AddView(8, kAgentViewGadget);
    AgentSelectSetSelected(8);
    AgentViewRemove(AgentViewFind(8));
    AgentSelectOnViewAdded(8);
    EXPECT_EQ(AgentSelectGetSelected(), 0u);
}

TEST_F(AvSelectTest, NothingIsSelectableOnAMapOfInstanceType0) {
    static const AgentClientCalls calls = [] {
        AgentClientCalls c{};
        c.MissionCliGetInstanceType = []() -> uint32_t { return 0; };
        return c;
    }();
    AddView(1, kAgentViewGadget);
    EXPECT_EQ(AgentSelectIsSelectable(1), 1u);
    EXPECT_EQ(AgentSelectIsSelectable(2), 0u) << "no view";
    // Agent 1 is selected before the map turns to type 0, so hiding has a selection to save and
    // showing has to refuse it.
    AgentSelectSet(1, 0);
    AgentSetClientCalls(&calls);
    AgentViewMapInit();
    EXPECT_EQ(AgentSelectIsSelectable(1), 0u);
    AgentViewHideAll();
    AgentViewShowAll();
    EXPECT_EQ(AgentSelectGetSelected(), 0u) << "not restored";
    // A character whose appearance says so is never selectable.
    AgentSetClientCalls(nullptr);
    // With the client table gone the map is set up afresh. The refusal of agent 3 below then comes
    // from its appearance flags and not from the map, as agent 1 being selectable again confirms.
    AgentViewMapInit();
    AddView(3, kAgentViewCharacter);
    AgentViewModules().AvCharGetAppearanceFlags = [](AgentId id) -> uint32_t { return id == 3 ? 0x10000u : 0u; };
    EXPECT_EQ(AgentSelectIsSelectable(3), 0u);
    EXPECT_EQ(AgentSelectIsSelectable(1), 1u);
}

TEST_F(AvSelectTest, ARemovedViewLeavesEveryRoleItHad) {
    AddView(1, kAgentViewGadget);
    AddView(2, kAgentViewGadget);
    AddView(3, kAgentViewGadget);
    AgentSelectSet(1, 2);
    AgentSelectSetMarked(3);
    // The views go in the order hovered, marked, selected, so each removal ends exactly one role
    // and the others can be seen to survive.
    AgentViewRemove(AgentViewFind(2));
    EXPECT_EQ(AgentSelectGetSelected(), 1u);
    EXPECT_EQ(AgentSelectGetHovered(), 0u);
    // The hover pair changed from 2 to 0, while highlight and selection stay on 1 with their
    // changed flags at 0.
    EXPECT_EQ(LastSelection(), (std::vector<uintptr_t>{1, 0, 0, 1, 1, 0}));
    AgentViewRemove(AgentViewFind(3));
    EXPECT_EQ(AgentSelectGetMarked(), 0u);
    AgentViewRemove(AgentViewFind(1));
    EXPECT_EQ(AgentSelectGetSelected(), 0u);
    // Removing the selected view empties the highlighted target and the selection together. The
    // hover was already 0 and reports no change.
    EXPECT_EQ(LastSelection(), (std::vector<uintptr_t>{0, 1, 0, 0, 0, 1}));
}

TEST_F(AvSelectTest, ARebuiltViewGetsItsFlagsAgain) {
    AddView(1, kAgentViewGadget);
    AddView(2, kAgentViewGadget);
    AddView(3, kAgentViewGadget);
    AgentSelectSet(1, 2);
    AgentSelectSetMarked(3);
    // Strips the flags by hand while the stored ids stay as they are, the state a newly built view
    // is in. Calling AgentSelectSet with the same ids would not serve here;
    // AgentSelectOnViewReplaced has to derive the flags from the stored ids.
    for (AgentId id : {1u, 2u, 3u}) AgentViewFind(id)->flags &= ~(kAvFlagHighlighted | kAvFlagHoverMark | kAvFlagMarked);
    for (AgentId id : {1u, 2u, 3u}) AgentSelectOnViewReplaced(id);
    EXPECT_EQ(Flags(1), kAvFlagHighlighted);
    EXPECT_EQ(Flags(2), kAvFlagHoverMark);
    EXPECT_EQ(Flags(3), kAvFlagMarked);
}

// Facing pick from the reference point (0, 0) with the camera looking along +x.
TEST_F(AvSelectTest, FacingPickScoresByDistanceAndAngle) {
    // With the reference point at the origin and the view direction along +x, x is the distance
    // ahead and the angle follows from y / x. For (100, 174) that is atan(1.74), about 60.1
    // degrees.
    AgentViewSetCamera({0, 0, -100}, {1, 0, 0});
    AgentViewSetReferencePosition({0, 0, 0});
    // The second and third rows belong together: 170 inches at 90 degrees is refused, yet about
    // 141 inches at 135 degrees is picked, so being near enough makes up for a bad angle.
    const struct {
        float x, y;
        bool picked;
    } cases[] = {
        {1000, 0, true},         // ahead
        {0, 170, false},         // 90 degrees
        {-100, 100, true},       // behind but near
        {100.0f, 174.0f, false}, // 60.1 degrees at 200.7 inches
        {1300, 0, false},        // beyond 1,250 inches
    };
    AgentId id = 40;
    for (auto c : cases) {
        // Each case is alone in the world, as its view is removed before the next, and takes a new
        // id because the agents themselves stay behind.
        AddView(id, kAgentViewCharacter, c.x, c.y);
        EXPECT_EQ(AgentSelectPickFacing(), c.picked ? id : 0u) << c.x << " " << c.y;
        AgentViewRemove(AgentViewFind(id));
        ++id;
    }
    // The nearer of two ahead wins.
    AddView(50, kAgentViewCharacter, 1000, 0);
    AddView(51, kAgentViewCharacter, 600, 0);
    // The winner was added second, so the result comes from the distance and not from the order of
    // adding.
    EXPECT_EQ(AgentSelectPickFacing(), 51u);
}

TEST_F(AvSelectTest, HoverHoldKeepsTheHoveredAgentWhicheverComesFirst) {
    AgentViewSetCamera({0, 0, -100}, {1, 0, 0});
    AgentViewSetReferencePosition({0, 0, 0});
    // Hovered at 1,050 ahead, a rival at 1,000: the rival's score is less than 1.1 times higher.
    for (bool hoveredFirst : {true, false}) {
        // Round one has 60 hovered and 61 as rival, round two 63 hovered and 62 as rival. The
        // hovered agent therefore has once the lower and once the higher id, and the pick must not
        // depend on it.
        const AgentId low = hoveredFirst ? 60 : 62; // fresh agents: the world keeps old ones
        const AgentId hovered = hoveredFirst ? low : low + 1;
        const AgentId rival = hoveredFirst ? low + 1 : low;
        AddView(hovered, kAgentViewCharacter, 1050, 0);
        AddView(rival, kAgentViewCharacter, 1000, 0);
        AgentSelectSet(0, hovered);
        AgentSelectSetHoverHold(0.2f);
        EXPECT_EQ(AgentSelectPickFacing(), hovered) << hoveredFirst;
        // Without hold time the hovered agent loses its advantage, and the rival wins by being 50
        // inches nearer.
        AgentSelectSetHoverHold(0.0f);
        EXPECT_EQ(AgentSelectPickFacing(), rival) << hoveredFirst;
        AgentSelectSet(0, 0);
        AgentViewRemove(AgentViewFind(low));
        AgentViewRemove(AgentViewFind(low + 1));
    }
}

TEST_F(AvSelectTest, AutomaticPickRunsEverySecondFrame) {
    AgentViewSetCamera({0, 0, -100}, {1, 0, 0});
    AgentViewSetReferencePosition({0, 0, 0});
    AddView(1, kAgentViewCharacter, 500, 0);
    AgentViewSetHoverFacing(1);
    EXPECT_EQ(AgentSelectGetHovered(), 1u) << "switching a mode on picks at once";
    EXPECT_FLOAT_EQ(AgentSelectGetHoverHold(), 0.2f);
    AgentSelectUpdate(0.05f); // countdown 0: picks, countdown 2
    // The nearer agent appears just after a pick, so the next update must still report agent 1 and
    // the one after it must find agent 2.
    AddView(2, kAgentViewCharacter, 100, 0);
    AgentSelectUpdate(0.05f); // 2 -> 1
    EXPECT_EQ(AgentSelectGetHovered(), 1u);
    AgentSelectUpdate(0.05f); // 1 -> 0: picks
    EXPECT_EQ(AgentSelectGetHovered(), 2u);
    EXPECT_EQ(AgentSelectGetHoverHold(), 0.2f);
    // Hidden views pick nothing.
    AgentViewHideAll();
    // The facing mode is still on and both agents are in range, yet the refresh clears the hover
    // because the views are hidden.
    AgentSelectRefreshHover();
    EXPECT_EQ(AgentSelectGetHovered(), 0u);
    AgentViewShowAll();
}

TEST_F(AvSelectTest, NearestPickWithin200Inches) {
    AgentViewSetReferencePosition({0, 0, 0});
    AddView(1, kAgentViewGadget, 201, 0);
    // One inch beyond the limit, and nothing else is there to pick.
    EXPECT_EQ(AgentSelectPickNearest(), 0u);
    AddView(2, kAgentViewItem, 120, 0);
    AddView(3, kAgentViewCharacter, 0, -119);
    // The character at 119 inches beats the item at 120, although it was added last and lies in
    // another direction.
    EXPECT_EQ(AgentSelectPickNearest(), 3u);
    EXPECT_EQ(AgentViewSetHoverNearest(1), 0u) << "the previous state";
    EXPECT_EQ(AgentSelectGetHovered(), 3u);
    EXPECT_EQ(AgentViewSetHoverNearest(1), 1u);
    EXPECT_EQ(AgentViewSetHoverNearest(0), 1u);
    // The facing mode keeps its own state: switching the nearest mode on and off has not touched
    // it.
    EXPECT_EQ(AgentViewSetHoverFacing(0), 0u);
}

TEST_F(AvSelectTest, RingsOfEachStyle) {
    AgentSelectCreateRing(0, 0.25f);
    AgentSelectCreateRing(1, 30.0f);
    AgentSelectCreateRing(2, 12.0f);
    // An assertion, because the references below index the list. They stay valid since no further
    // ring is created in this test.
    ASSERT_EQ(Overlays().size(), 3u);
    const OverlayCall& a = Overlays()[0];
    EXPECT_EQ(a.layers, 1u);
    EXPECT_EQ(a.radius, 1.0f) << "raised to 1";
    EXPECT_EQ(a.flags, (std::vector<uint32_t>{18}));
    ASSERT_EQ(a.settings.size(), 1u);
    EXPECT_EQ(a.settings[0].layer, 0u);
    EXPECT_EQ(a.settings[0].index, 6u);
    // The value is pi / 4.
    EXPECT_FLOAT_EQ(a.settings[0].value, 0.7853982f);
    const OverlayCall& b = Overlays()[1];
    EXPECT_EQ(b.layers, 2u);
    // Both layers of style 1 share one texture, and style 2 uses it as well, so style 0 is the one
    // with a texture of its own.
    EXPECT_EQ(b.textures[0], b.textures[1]);
    EXPECT_NE(b.textures[0], a.textures[0]) << "styles 1 and 0 use the two different textures";
    EXPECT_EQ(b.flags, (std::vector<uint32_t>{6, 6}));
    const float third = 1.0f / 3.0f;
    // Rows are layer, index and value, in the order the calls arrived. Layer 1 gets one setting
    // more than layer 0.
    const MapOverlaySetting want[5] = {{0, 3, 0.25f}, {0, 5, third}, {1, 3, 0.25f}, {1, 5, third}, {1, 4, 1.5f}};
    ASSERT_EQ(b.settings.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b.settings[i].layer, want[i].layer) << i;
        EXPECT_EQ(b.settings[i].index, want[i].index) << i;
        EXPECT_FLOAT_EQ(b.settings[i].value, want[i].value) << i;
    }
    const OverlayCall& c = Overlays()[2];
    EXPECT_EQ(c.flags, (std::vector<uint32_t>{2}));
    EXPECT_EQ(c.textures[0], b.textures[0]);
    EXPECT_TRUE(c.settings.empty());
}

TEST_F(AvSelectTest, AHighlightedViewShowsTheRingOfItsStyle) {
    AddView(1, kAgentViewGadget);
    AgentSelectSet(1, 0);
    ASSERT_EQ(Overlays().size(), 1u);
    // Two layers identify style 1, since styles 0 and 2 create a single layer.
    EXPECT_EQ(Overlays()[0].layers, 2u) << "the test view answers style 1 when highlighted";
}

// The walk-target marker: a ghost of file 0x2389 that plays its sequence once.
const std::string kMarker = BoxModel(0);

TEST_F(AvSelectTest, ASecondWalkClickReplacesTheMarkerAtOnce) {
    // The model must be there before the marker is shown, since the ghost's life is measured by
    // this model's sequence.
    Model(kAgentSelectWalkMarkerFile, kMarker);
    AgentSelectShowWalkTarget({10, 20, 0, 0});
    AgentGhost* first = AgentSelectGetWalkMarker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position.z, -7.0f) << "the ground altitude";
    AgentSelectShowWalkTarget({30, 20, 0, 0});
    AgentGhost* second = AgentSelectGetWalkMarker();
    ASSERT_NE(second, nullptr);
    uint32_t live, recycle, freeRecords;
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 1u) << "the first marker went at once";
    // The replaced marker is now on the recycle list, so the first pointer must not be used any
    // more.
    EXPECT_EQ(recycle, 1u);
    EXPECT_EQ(second->position.x, 30.0f);
    // The marker's sequence lasts a second; then it is forgotten.
    AgentTriggerAdvance(0.9);
    EXPECT_EQ(AgentSelectGetWalkMarker(), second);
    // 0.9 and 0.2 add up to 1.1 seconds, past the end of the one-second sequence.
    AgentTriggerAdvance(0.2);
    EXPECT_EQ(AgentSelectGetWalkMarker(), nullptr);
    // While hidden, no marker.
    AgentViewHideAll();
    AgentSelectShowWalkTarget({1, 1, 0, 0});
    EXPECT_EQ(AgentSelectGetWalkMarker(), nullptr);
    AgentViewShowAll();
}

// ---- World flags --------------------------------------------------------------------------------

TEST_F(AvSelectTest, FlagsPlantReplaceAndRemove) {
    HvLogLines log;
    for (uint32_t slot = 0; slot < 4; ++slot) Model(AgentFlagModelFile(slot), kMarker);
    // Removing from an empty slot is allowed and does nothing.
    AgentFlagRemove(5); // never used
    AgentFlagPlace(2, {100, 200, 0, 0});
    AgentGhost* first = AgentFlagGet(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->position.z, -7.0f);
    AgentFlagPlace(2, {300, 200, 0, 0});
    AgentGhost* second = AgentFlagGet(2);
    ASSERT_NE(second, nullptr);
    uint32_t live, recycle, freeRecords;
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 1u) << "the old flag went at once";
    EXPECT_EQ(second->position.x, 300.0f);
    // A flag never ends by itself.
    AgentTriggerAdvance(1000.0);
    // The walk marker with the same model ends after a second. A flag outlasts it and keeps the
    // very same ghost.
    EXPECT_EQ(AgentFlagGet(2), second);
    // Planting while hidden only removes.
    AgentViewHideAll();
    AgentFlagPlace(2, {0, 0, 0, 0});
    // The old flag is taken away although no new one may be planted, so the slot is empty and
    // showing the views brings nothing back.
    EXPECT_EQ(AgentFlagGet(2), nullptr);
    AgentViewShowAll();
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 0u);
    AgentFlagRemove(2);
    // Slot 7 is the last valid one. Removing from it is quiet even when it is empty, while slot 8
    // logs an error.
    AgentFlagRemove(7);
    AgentFlagPlace(8, {0, 0, 0, 0});
    EXPECT_EQ(HvLogLines::Count(L"slot 8 out of range"), 1u);
    // The file numbers do not rise with the slot: slot 6 has a lower one than slot 3.
    EXPECT_EQ(AgentFlagModelFile(0), 0x3E2E2u);
    EXPECT_EQ(AgentFlagModelFile(3), 0x3E2E9u);
    EXPECT_EQ(AgentFlagModelFile(6), 0x3E2E7u);
}

} // namespace
