// Ghosts: their timing on the trigger clock, the table under anchors, following, beams and
// facing, the unready file and the recycling of records.
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"

#include <cmath>
#include <limits>

using namespace avtest;

namespace {

// Passed as a duration it means no end of its own: the ghost lives until GhostEnd or GhostDestroy,
// however far the clock is moved.
constexpr float kForever = std::numeric_limits<float>::infinity();

// A one-second sequence 0 and the link location key 8 (where it hangs on its anchor).
std::string GhostText() {
    return BoxModel(0, "", "8");
}

// An anchor's model: link 8 at (0, 4, 8) from its origin.
std::string AnchorText() {
    return BoxModel(1, "  link 8 0 4 8 0 1\n");
}

// The lambda in WaterMap reads this at each call, so a test changes the water level by assigning
// it. SetUp does not reset it, so a test that sets it must put 0 back.
float s_water = 0.0f;

// Only the water level call is filled; the value-initialised rest of the table is null. The table
// is static because its address is handed over in SetUp and has to stay valid until TearDown
// passes null.
const AgentMapCalls& WaterMap() {
    static const AgentMapCalls calls = [] {
        AgentMapCalls c{};
        c.MapGetWaterLevel = []() { return s_water; };
        return c;
    }();
    return calls;
}

class AvGhostTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        AgentSetMapCalls(&WaterMap());
        m_ghostName = Model(0xB1, GhostText());
        m_anchorName = Model(0xB2, AnchorText());
    }
    void TearDown() override {
        // Ghosts are shut down while the base fixture is still up, and the map table is taken away
        // last, after everything that could ask it for the water level.
        GhostShutdown();
        AgentViewFixture::TearDown();
        AgentSetMapCalls(nullptr);
    }
    // Each call makes a new model, so two ghosts in one test never share one. The new handle is
    // the last one in the fixture's list.
    HModel GhostModel() {
        Make(m_ghostName, kModelReadyChecked);
        return handles.back();
    }
    // A view of the kind whose model is drawn (loaded) at (x, y).
    CTestView* LoadedView(AgentId id, float x, float y) {
        CTestView* v = AddView(id, kAgentViewGadget, x, y);
        Make(m_anchorName, kModelReadyChecked, v->position);
        v->AttachModel(handles.back());
        // Sequence 1 is the one AnchorText gives the model. The Draw below then completes the
        // loading, which the link point and beam tests rely on.
        ModelPlaySequence(v->model, 1, kModelPlayCut);
        Array<HGrModel> list;
        v->Draw(false, 0, &list);
        // Draw hands over handles that the caller must close, unlike GhostRenderAll, whose handles
        // are borrowed.
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        return v;
    }
    // Counts running ghosts only; destroyed records waiting in the recycle or free list have
    // counts of their own.
    static uint32_t Live() {
        uint32_t live, recycle, freeRecords;
        GhostGetCounts(&live, &recycle, &freeRecords);
        return live;
    }
    // A frame of zero length: positions and facings are brought up to date and recycled records
    // move on, but no time passes.
    static void Render() {
        Array<HGrModel> list;
        GhostRenderAll(&list, 0.0f); // borrowed handles
    }
    std::wstring m_ghostName;
    std::wstring m_anchorName;
};

TEST_F(AvGhostTest, GhostsEndOnTheTriggerClock) {
    // liveUntil counts from creation, or from the GhostEnd call for the ghost that is ended by
    // hand. A duration of 0 takes the length of the sequence.
    const struct {
        const char* what;
        uint32_t sequence;
        float duration;
        float endDelay; // < 0: not ended by hand
        double liveUntil;
    } cases[] = {
        {"own sequence length", 0, 0.0f, -1, 1.0},
        {"a sequence the model lacks plays index 0", 77, 0.0f, -1, 1.0},
        {"given duration", 0, 3.0f, -1, 3.0},
        {"forever, ended with delay 2", 0, kForever, 2.0f, 2.0},
    };
    // Each case ends with no live ghost, which is what lets the next one expect exactly one.
    for (auto c : cases) {
        AgentGhost* g = GhostCreate(GhostModel(), c.sequence, c.duration, {1, 2, 3}, 0);
        ASSERT_NE(g, nullptr) << c.what;
        if (c.endDelay >= 0) {
            AgentTriggerAdvance(1000.0);
            EXPECT_EQ(Live(), 1u) << c.what << ": never ends by itself";
            GhostEnd(g, c.endDelay);
        }
        // The end must fall within 0.05 s on either side of liveUntil. For the given duration of 3
        // s, the ghost is still live at 2.95 s and gone at 3.05 s.
        AgentTriggerAdvance(c.liveUntil - 0.05);
        EXPECT_EQ(Live(), 1u) << c.what;
        AgentTriggerAdvance(0.1);
        EXPECT_EQ(Live(), 0u) << c.what;
    }
}

TEST_F(AvGhostTest, EffectsFinishWithRenderFlag0x10BeforeTheGhostGoes) {
    // A half-second sequence 2 besides the emitter's sequence 1.
    Make(Model(0xB7, EmitterModel("", SequenceLine(2, 50000))), kModelReadyChecked);
    AgentGhost* g = GhostCreate(handles.back(), 2, 0.0f, {0, 0, 0}, 0);
    ASSERT_NE(g, nullptr);
    // Frames of 0.1 s: the model emits while its half-second sequence plays.
    double t = 0;
    // Renders first and then moves the trigger clock by the same 0.1 s, so the model's effects and
    // the ghost's timing advance together.
    auto frame = [&] {
        Array<HGrModel> list;
        GhostRenderAll(&list, 0.1f);
        AgentTriggerAdvance(0.1);
        t += 0.1;
    };
    // Four frames reach 0.4 s, short of the sequence's end at 0.5 s, so the ghost must not be
    // ending yet.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(g->flags & kGhostEnding);
    frame();
    frame(); // the sequence ended at 0.5 s: particles still live
    ASSERT_EQ(Live(), 1u);
    EXPECT_TRUE(g->flags & kGhostEnding) << "drawn with render flag 0x10 while its effects finish";
    while (Live() && t < 5.0) frame();
    // The loop above gives up at 5 s, so a ghost that never goes fails here instead of hanging the
    // test.
    EXPECT_EQ(Live(), 0u);
    // 0.5 s of sequence and at most 2 s of effects make 2.5 s; the other 0.3 s allows for the 0.1
    // s frame steps.
    EXPECT_LE(t, 2.8) << "gone once the effects time (at most 2 s) has passed";
}

TEST_F(AvGhostTest, TheEndCallbackRunsWhenTheSequenceEnds) {
    // The callbacks capture nothing, so the pointer they write has to be static. It is cleared by
    // assignment because a static initialiser would run only once.
    static AgentGhost* s_ended;
    s_ended = nullptr;
    AgentGhost* g = GhostCreate(GhostModel(), 0, 0.5f, {0, 0, 0}, 0);
    GhostSetEndCallback(g, [](AgentGhost* ghost) { s_ended = ghost; });
    // The given duration of 0.5 s cuts the one-second sequence short, so 0.6 s is enough to reach
    // the end.
    AgentTriggerAdvance(0.6);
    EXPECT_EQ(s_ended, g);
    // Destroying never calls it.
    s_ended = nullptr;
    AgentGhost* h = GhostCreate(GhostModel(), 0, 0.5f, {0, 0, 0}, 0);
    GhostSetEndCallback(h, [](AgentGhost* ghost) { s_ended = ghost; });
    GhostDestroy(h);
    // Goes past the 0.5 s at which the destroyed ghost would have ended, so an end still waiting
    // on the clock would show up as a call.
    AgentTriggerAdvance(1.0);
    EXPECT_EQ(s_ended, nullptr);
}

// A destroyed record goes to the recycle list, the next GhostRenderAll moves it to the free list,
// and only from there does GhostCreate take it again. The old pointer g is only compared, never
// read.
TEST_F(AvGhostTest, RecordsWaitAFrameBeforeReuse) {
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    GhostDestroy(g);
    uint32_t live, recycle, freeRecords;
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(recycle, 1u);
    AgentGhost* h = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    EXPECT_NE(h, g) << "not reused in the same frame";
    Render();
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(recycle, 0u);
    EXPECT_EQ(freeRecords, 1u);
    AgentGhost* k = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    EXPECT_EQ(k, g) << "reused after a frame";
}

TEST_F(AvGhostTest, AGhostOnTheWaterIsListedUnderItsAnchor) {
    s_water = 20.0f;
    AddView(7, kAgentViewGadget, 50, 60);
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, kGhostOnWater);
    // Without an anchor the ghost is live but cannot be found; GhostAttach is what lists it under
    // the agent's id.
    EXPECT_EQ(GhostFind(7), nullptr);
    GhostAttach(g, 7);
    EXPECT_EQ(GhostFind(7), g);
    Render();
    EXPECT_EQ(g->position.x, 50.0f);
    EXPECT_EQ(g->position.y, 60.0f);
    // Up is -z, so half an inch above a level of 20 is 20 - 0.5 = 19.5.
    EXPECT_EQ(g->position.z, 19.5f) << "half an inch above the water";
    // Ending takes the ghost out of the lookup at once, although its delay still has 5 s to run.
    // That leaves anchor 7 free for the next ghost.
    GhostEnd(g, 5.0f);
    EXPECT_EQ(GhostFind(7), nullptr) << "ended";
    AgentGhost* h = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, kGhostOnWater);
    GhostAttach(h, 7);
    EXPECT_EQ(GhostFind(7), h);
    GhostDestroy(h);
    EXPECT_EQ(GhostFind(7), nullptr) << "destroyed";
    s_water = 0.0f;
}

TEST_F(AvGhostTest, FollowingRaisesToTheMiddleAndTakesTheFacing) {
    CTestView* v = LoadedView(3, 100, 0);
    v->direction = {0, 1};
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    GhostAttach(g, 3);
    Render();
    Vector3 link;
    ASSERT_EQ(AgentViewGetLinkPoint(v->model, 8, &link), 1u);
    // The link must lie away from the view's origin, or the checks below would also pass for a
    // ghost placed at the origin.
    EXPECT_NE(link.x, v->position.x);
    EXPECT_EQ(g->position.x, link.x) << "the anchor's link point under the ghost's key";
    EXPECT_EQ(g->position.y, link.y);
    EXPECT_EQ(g->position.z, link.z);
    EXPECT_NEAR(g->direction.y, 1.0f, 1e-6f);
    // Without a view the ghost stays where it was.
    AgentViewRemove(v);
    // The position is set by hand to a value no anchor would give, so finding it unchanged shows
    // that Render wrote nothing.
    g->position = {1, 1, 1};
    Render();
    EXPECT_EQ(g->position.x, 1.0f);
}

TEST_F(AvGhostTest, ABeamWithoutALoadedTargetFollowsTheAnchorsLinkPoint) {
    CTestView* anchor = LoadedView(3, 100, 0);
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    GhostAttach(g, 3);
    // Agent 4 has no view yet. The test goes through three states of the target: no view, a view
    // without a model, and a loaded view; only the last makes the ghost a beam.
    GhostSetBeamTarget(g, 4);
    Render();
    Vector3 link;
    ASSERT_EQ(AgentViewGetLinkPoint(anchor->model, 8, &link), 1u);
    EXPECT_NE(link.x, anchor->position.x);
    EXPECT_EQ(g->position.x, link.x) << "no target view: the link point";
    AddView(4, kAgentViewGadget, 300, 0); // a view without a model is not loaded
    Render();
    EXPECT_EQ(g->position.x, link.x);
    // The id has to be free before a loaded view can take the place of the empty one.
    AgentViewRemove(AgentViewFind(4));
    LoadedView(4, 300, 0);
    Render();
    EXPECT_EQ(g->position.x, anchor->position.x) << "a beam sits at its anchor";
    EXPECT_EQ(g->position.y, anchor->position.y);
}

TEST_F(AvGhostTest, CreatedAtAnAgentRaisedToItsMiddle) {
    CTestView* v = LoadedView(3, 40, 50);
    const float height = v->bounds[1].height;
    // With a height of 0 both cases below would expect the same z and the flag would go untested.
    ASSERT_GT(height, 0.0f);
    const struct {
        uint32_t flags;
        float z;
    } cases[] = {{0, v->position.z}, {kGhostRaiseToMiddle, v->position.z - height * 0.5f}};
    // The middle is at z minus half the height because up is -z; without the flag the ghost keeps
    // the agent's own z.
    for (auto c : cases) {
        AgentGhost* g = GhostCreateAtAgent(GhostModel(), 0, kForever, 3, c.flags);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->position.x, 40.0f);
        EXPECT_EQ(g->position.y, 50.0f);
        EXPECT_EQ(g->position.z, c.z) << c.flags;
    }
    // An agent without a view still gives a ghost, which is placed at the origin rather than
    // refused.
    AgentGhost* none = GhostCreateAtAgent(GhostModel(), 0, kForever, 99, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->position.x, 0.0f) << "no view: the origin";
    GhostSetScale(none, 0.0f); // ignored
    EXPECT_EQ(ModelGetScale(none->model), 1.0f);
    GhostSetScale(none, 2.0f);
    EXPECT_EQ(ModelGetScale(none->model), 2.0f);
}

TEST_F(AvGhostTest, FacingATargetAndAZeroDirection) {
    // The target lies 100 along +y from a ghost at the origin, so the facing must come out as (0,
    // 1).
    AddView(5, kAgentViewGadget, 0, 100);
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    GhostFaceAgent(g, 5);
    Render();
    EXPECT_NEAR(g->direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(g->direction.y, 1.0f, 1e-6f);
    // Setting a direction also drops the face target flag; otherwise the next Render would turn
    // the ghost back to agent 5.
    GhostSetDirection(g, 0, 0);
    EXPECT_FALSE(g->flags & kGhostFaceTarget);
    Render();
    EXPECT_EQ(g->direction.x, 1.0f) << "a zero direction becomes (1, 0)";
    EXPECT_EQ(g->direction.y, 0.0f);
}

TEST_F(AvGhostTest, AFileStillLoadingGivesNoGhostUnlessAsked) {
    const std::wstring name = Model(0xB5, GhostText());
    // With the probe answering 0 the plain call returns null, while kGhostNoPreloadWait creates
    // the ghost without waiting for the data.
    ModelPreloadSetReadyProbe([](FileId, HFile) { return 0; }); // the data has not arrived
    EXPECT_EQ(GhostCreateFromFile(name.c_str(), 0, kForever, {0, 0, 0}, 0), nullptr);
    AgentGhost* g = GhostCreateFromFile(name.c_str(), 0, kForever, {0, 0, 0}, kGhostNoPreloadWait);
    EXPECT_NE(g, nullptr);
    ModelPreloadShutdown();
    // The probe would outlast this test, so it is put back, after the preloads that were waiting
    // on it have been shut down.
    ModelPreloadSetReadyProbe(nullptr);
}

TEST_F(AvGhostTest, QueuedSequencesPlayAndTheirRecordsAreFreed) {
    AgentGhost* g = GhostCreate(GhostModel(), 0, kForever, {0, 0, 0}, 0);
    // The trigger fires 0.5 s from now, and the action must be attached before the clock gets
    // there. p[0] holds the sequence to play.
    IAgentView::CTrigger* t = GhostAddTrigger(g, kGhostTriggerPlayQueued, 0.5f);
    IAgentView::ActionChar* a = ActionCharAlloc();
    a->kind = kGhostActionPlaySequence;
    a->p[0] = 0;
    t->attached.InsertTail(a);
    AgentTriggerAdvance(0.6);
    // A trigger that has fired leaves the ghost's list, while the ghost itself lives on.
    EXPECT_TRUE(g->triggers.Empty());
    EXPECT_EQ(Live(), 1u);
    // Actions waiting on a ghost's trigger are freed with the ghost.
    IAgentView::CTrigger* u = GhostAddTrigger(g, kGhostTriggerPlayQueued, 0.5f);
    u->attached.InsertTail(ActionCharAlloc());
    GhostDestroy(g);
    // Passes the time of the second trigger, which must have gone with its ghost and must not
    // fire.
    AgentTriggerAdvance(1.0);
}

} // namespace
