// The agent tags in the UI harness: tag frames made under the recording parent as the in-game
// view makes them (child ids, styles, layers), the test's agents, camera eye, view width,
// preferences and party records behind the tags' hooks, identity camera transforms (a point
// (x, y, 1) projects to u = x, v = y), broadcasts caught by a subscribed frame, the harness's
// clock for the bubble timer and fade.
#include "Engine/Frames/FrTest.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtAvoid.h"
#include "Ui/At/AtBase.h"
#include "Ui/At/AtMonolog.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/At/AtTest.h"
#include "Ui/Game/GmViewNotify.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiat_at_tag_test {

namespace {

// What the hooks report for one agent. The hooks look agents up by id, so erasing an entry from
// the map is how a test makes an agent's view go away.
struct TestAgent {
    Vector3 pos;
    float height;
    uint32_t status;
};

// One caught broadcast. A selection fills both words from its record; a hover puts the agent id in
// w0 and leaves w1 at 0.
struct Heard {
    uint32_t code;
    uint32_t w0, w1;
};

// State behind the hooks and the two recording procs. Tests change it between updates, and the
// hooks read it afresh on each call, so a new value needs no reinstalling of the hooks. The
// defaults describe a map on which the party tag rule makes tags.
struct AtWorld {
    std::map<AgentId, TestAgent> agents;
    uint32_t width = 800, height = 600;
    Vector3 eye{0.0f, 0.0f, 0.0f};
    uint32_t pref60 = 0;
    uint32_t level = 1;
    uint32_t worldIndex = 2, instanceType = 0, mapType = 0, mapFlags = 0, local = 1;
    std::map<uint32_t, AgentId> playerAgents;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> parties; // player -> record player, size
    std::vector<Heard> heard;
    std::vector<std::pair<uint32_t, intptr_t>> labelMsgs; // the name label's control messages
};
// Points at the running fixture's world, because the hooks and frame procs capture nothing and
// have no other way to reach it. It is null outside SetUp to TearDown, so W() must not be called
// there.
AtWorld* s_w = nullptr;
AtWorld& W() { return *s_w; }

// Starts from the default hooks and replaces those the tests control; a hook not set here keeps
// its default behaviour.
AtHooks TestHooks() {
    AtHooks h = AtDefaultHooks();
    h.ViewSize = [](uint32_t* w, uint32_t* hh) {
        *w = W().width;
        *hh = W().height;
    };
    h.CameraEye = [](Vector3* e) { *e = W().eye; };
    // A fixed formula, one second plus 0.075 for each character, so that the bubble tests can work
    // out when the fade has to start.
    h.TextSeconds = [](const wchar_t* t) { return 1.0f + 0.075f * float(std::wcslen(t)); };
    h.AgentValid = [](AgentId a) -> uint32_t { return W().agents.count(a) ? 1 : 0; };
    // at() throws for an unknown id, as it does in AgentHeight below. A tag whose agent may be
    // gone therefore has to ask AgentValid before it asks for position or height.
    h.AgentPosition = [](AgentId a, Vector3* out) { *out = W().agents.at(a).pos; };
    h.AgentHeight = [](AgentId a) { return W().agents.at(a).height; };
    // Unlike position and height, the status is answered with 0 for an unknown agent, so it may be
    // asked without a validity check.
    h.AgentStatusFlags = [](AgentId a) { return W().agents.count(a) ? W().agents.at(a).status : 0u; };
    h.PrefFlag = [](uint32_t f) { return f == 60 ? W().pref60 : 0u; };
    h.ChatFilterLevel = [] { return W().level; };
    h.MapWorldIndex = [] { return W().worldIndex; };
    h.InstanceType = [] { return W().instanceType; };
    h.MapType = [] { return W().mapType; };
    h.MapFlags = [] { return W().mapFlags; };
    h.LocalPlayer = [] { return W().local; };
    // The count check keeps operator[] from adding an empty entry for a player the test never
    // named; such a player gets agent 0.
    h.PlayerAgent = [](uint32_t p) { return W().playerAgents.count(p) ? W().playerAgents[p] : AgentId(0); };
    // Returns 0 and leaves both outputs unwritten when the player has no party record, so the
    // caller may read them only after a result of 1.
    h.PlayerParty = [](uint32_t p, uint32_t* rp, uint32_t* size) -> uint32_t {
        if (!W().parties.count(p)) return 0;
        *rp = W().parties[p].first;
        *size = W().parties[p].second;
        return 1;
    };
    return h;
}

// Records the two broadcasts the fixture subscribes to and hands every message on to the default
// proc. The selection's wparam points at two words, which are copied here and not kept as a
// pointer; the hover's wparam is the agent id itself.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kAtMsgSelectAgent && wp) {
        const auto* w = reinterpret_cast<const uint32_t*>(wp);
        W().heard.push_back(Heard{msg->code, w[0], w[1]});
    }
    if (msg->frame && msg->code == kAtMsgHoverAgent) W().heard.push_back(Heard{msg->code, uint32_t(wp), 0});
    return FrameDefaultProc(msg, wp, lp);
}

// Takes the place of the party tag's name label and notes what it is told, in order. Message 71
// passes a pointer to the colour, so the colour is read out at once; 73 and 74 carry their value
// directly in wparam.
intptr_t LabelProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == 71 && wp) W().labelMsgs.emplace_back(71, intptr_t(*reinterpret_cast<Color32*>(wp)));
    if (msg->frame && (msg->code == 73 || msg->code == 74)) W().labelMsgs.emplace_back(msg->code, wp);
    return FrameDefaultProc(msg, wp, lp);
}

// A tag with a fixed rectangle, for the overlap avoidance.
class FixedTag : public CAtAvoidTag {
public:
    // Shown unless told otherwise. The tests flip the visible member between updates to take a tag
    // off the screen and bring it back.
    FixedTag(FrameId f, FrameRect r, bool shown = true) : CAtAvoidTag(f), box(r), visible(shown) {}
    // Returns 0 for a tag that takes no part in the ordering and 1 for a placed one. The rectangle
    // is copied from box again at each call, so a push from the last update does not carry over: a
    // tag at 105 pushed to 120 starts from 105 next time.
    uint32_t Place() override {
        if (!visible) {
            flags |= kAtFlagHidden;
            return 0;
        }
        flags &= ~uint32_t(kAtFlagHidden);
        xMin = box.x1;
        yMin = box.y1;
        xMax = box.x2;
        yMax = box.y2;
        // Kept equal to the rectangle's corner, since the tests expect a push to move pos and the
        // rectangle together.
        pos = Vector2{xMin, yMin};
        return 1;
    }
    FrameRect box;
    bool visible;
};

// Fixture for the tag tests: it owns the world behind the hooks, starts the tag module on it, and
// offers helpers that place agents, make tags and send pointer messages.
class AtTagTest : public UiHarness {
protected:
    // Adds two strings to the harness's table. String 8 yields its text parameter unchanged, which
    // lets Coded turn a literal into coded text that decodes back to that literal.
    std::string StringSource() const override { return UiHarness::StringSource() + "4 %num1%\n8 %str1%\n"; }
    // The world pointer is set before the hooks go in and the module starts, because either step
    // may lead to a hook that reads it.
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        s_w = &world;
        // The chat filter's user lists: none, in a folder of the test's own.
        ChatTestSetUserDir(userDir.Root().c_str());
        const AtHooks hooks = TestHooks();
        AtSetHooks(&hooks);
        AtSetPartyLabelProc(nullptr);
        AtInitialize();
        // Made outside the view's own frames, so it neither takes a child id among the tags nor
        // disappears with them. It hears the tags through the subscriptions below.
        listener = FrameCreate(0, 0, 0, &ListenerProc, 0, L"Listener");
        FrameSubscribe(listener, kAtMsgSelectAgent);
        FrameSubscribe(listener, kAtMsgHoverAgent);
        Step(0.016f);
    }
    // Runs even when SetUp stopped early, hence the check that the module is running. The module
    // is shut down while the hooks and world still answer, and the world pointer is cleared after
    // both are out of use.
    void TearDown() override {
        if (AtIsRunning()) AtShutdown();
        AtSetHooks(nullptr);
        AtSetPartyLabelProc(nullptr);
        ChatTestSetUserDir(nullptr);
        s_w = nullptr;
        UiHarness::TearDown();
    }

    // An agent whose name-tag anchor (2 inches below its position) projects to (u, v).
    void PutForName(AgentId a, float u, float v, float depth = 1.0f) {
        // Multiplying u and v by the depth cancels the division of the projection. With u 0.5 and
        // depth 1 the agent stands at (0.5, v, -1), its anchor has z 1, and x / z is 0.5. A
        // negative depth gives the same u and v for a point behind the camera.
        world.agents[a] = TestAgent{{u * depth, v * depth, depth - 2.0f}, 70.0f, 0};
    }
    // An agent whose head anchor (12 inches above its height) projects to (u, v).
    void PutForHead(AgentId a, float u, float v) { world.agents[a] = TestAgent{{u, v, 1.0f + 82.0f}, 70.0f, 0}; }

    static const wchar_t* Coded(const wchar_t* literal) { return TextEncodeParams(8, 7u, literal, 0u); }

    // Makes a name tag and decodes its texts. A null or empty description is passed on as it is,
    // not coded, so a test can tell the two apart. The record is a local, so what the tag needs
    // from it must be taken while the frame is created.
    FrameId Name(AgentId a, const wchar_t* name, const wchar_t* desc = nullptr, uint32_t interactive = 1,
                 uint32_t background = 1, int32_t layer = -6) {
        const AtNameInfo info{a, background, interactive, name ? Coded(name) : nullptr, layer, 0, 0, 0,
                              desc && desc[0] ? Coded(desc) : desc, 0, 0};
        const FrameId f = FrameCreate(Parent(), 0x100, kAtRangeName + a, &AtNameProc, reinterpret_cast<intptr_t>(&info),
                                      nullptr);
        PumpTexts();
        return f;
    }
    // Makes a bubble on the agent. With ms 0 the display time follows from the text's length; any
    // other value is the time in milliseconds. A null text reaches the proc as null.
    FrameId Bubble(AgentId a, const wchar_t* text, uint32_t ms = 0, uint32_t isShort = 0) {
        const AtMonologInfo info{a, text ? Coded(text) : nullptr, ms, isShort};
        const FrameId f = FrameCreate(Parent(), 0, kAtRangeBubble + a, &AtMonologProc, reinterpret_cast<intptr_t>(&info),
                                      nullptr);
        if (f) FrameSetLayer(f, -7);
        PumpTexts();
        return f;
    }
    // The tags' frame step as the in-game view runs it: the camera's transforms, then the update.
    void Update() {
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        AtUpdate(0);
    }
    // Finds the tag through the avoidance registry, which holds hidden tags too. The result is
    // null when the frame has no registered tag, as after a refused record.
    static CAtBase* TagOf(FrameId f) {
        for (CAtAvoidTag* t = AtAvoidFirst(); t; t = t->regNext)
            if (t->frame == f) return t;
        return nullptr;
    }
    FrameSize ParentSize() const {
        const FrameRect r = FrameGetClientRect(Parent());
        return FrameSize{r.x2 - r.x1, r.y2 - r.y1};
    }
    // Sends a button press at (1, 1) straight to the frame. The sixth field is the bit of the
    // button held down; a release has 0 there.
    static void Press(FrameId f, uint32_t button, uint32_t doubleClick) {
        FrameMouseMsg m{button, doubleClick, 1.0f, 1.0f, 1, 1u << button, 0};
        FrameMsgSend(f, 34, reinterpret_cast<intptr_t>(&m), 0);
    }
    // Sends a hit test at a point relative to the frame, with y growing upward, and returns the
    // answer. It uses the frame's laid-out size, so the callers run Update and Step first. The
    // result starts at 7 so that an answer of 0 differs from no answer.
    static uint32_t Hit(FrameId f, float x, float y) {
        const FrameRect r = FrameGetFrameRect(f);
        uint32_t result = 7;
        FrameHitRecord hit{x, y, r.x2 - r.x1, r.y2 - r.y1, &result};
        FrameMsgSend(f, kFrameMsgClientHit, reinterpret_cast<intptr_t>(&hit), 0);
        return result;
    }

    AtWorld world;
    // Must outlive the chat filter's use of its path; TearDown takes the path back before this
    // member is destroyed.
    HvTempDir userDir;
    FrameId listener = 0;
};

// ---- Placement ----------------------------------------------------------------------------------

TEST_F(AtTagTest, AnchorOnTheScreenEdgeShowsAndBehindTheCameraHides) {
    struct Case {
        float u, v, depth;
        bool shown;
    };
    // The edge itself counts as on screen: 1.0 shows and 1.001 hides. The row with depth -1
    // projects to (0.5, 0.5), well inside the view, so only the sign of the depth can hide it. A
    // tiny positive depth still shows.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, true},     {-1.0f, -1.0f, 1.0f, true}, {0.0f, 1.0f, 1.0f, true},
        {1.001f, 0.0f, 1.0f, false},  {0.0f, -1.01f, 1.0f, false}, {0.5f, 0.5f, -1.0f, false},
        {0.0f, 0.0f, 0.0001f, true},
    };
    // Made before agent 5 exists in the world: creating a name tag needs no live view, and each
    // update decides anew whether it shows.
    const FrameId f = Name(5, L"Vessa");
    ASSERT_TRUE(f);
    const FrameSize p = ParentSize();
    for (const Case& c : cases) {
        PutForName(5, c.u, c.v, c.depth);
        Update();
        EXPECT_EQ(FrameIsShown(f) != 0, c.shown) << c.u << " " << c.v << " " << c.depth;
        EXPECT_EQ((TagOf(f)->flags & kAtFlagHidden) == 0, c.shown);
        // The exact comparison is kept to depth 1. At 0.0001, taking off the 2 inches and adding
        // them back rounds in float.
        if (c.shown && c.depth == 1.0f) {
            // Maps -1..1 onto the parent's size: u 0 gives half the width, u 1 the full width.
            EXPECT_EQ(TagOf(f)->anchor.x, (c.u + 1.0f) / 2 * p.w);
            EXPECT_EQ(TagOf(f)->anchor.y, (c.v + 1.0f) / 2 * p.h);
        }
    }
    // Hidden behind the camera, then back: shown again with the same placement.
    PutForName(5, 0.25f, 0.5f);
    Update();
    const Vector2 before = TagOf(f)->pos;
    PutForName(5, 0.25f, 0.5f, -3.0f);
    Update();
    EXPECT_FALSE(FrameIsShown(f));
    PutForName(5, 0.25f, 0.5f);
    Update();
    EXPECT_TRUE(FrameIsShown(f));
    EXPECT_EQ(TagOf(f)->pos.x, before.x);
    EXPECT_EQ(TagOf(f)->pos.y, before.y);
    // An agent whose view went is hidden.
    world.agents.erase(5);
    Update();
    EXPECT_FALSE(FrameIsShown(f));
}

// SetRect centres the rectangle on the anchor and keeps its x range within 1 to 799 of the 800
// wide view.
TEST_F(AtTagTest, RectangleIsClampedIntoTheViewInXOnly) {
    struct Case {
        float ax, ay, w, h;
        float xMin, xMax, yMin;
    };
    // In the first row the centred range is -50 to 850. Both edges stick out, and the result is
    // -101 to 799, so the right limit has the last word. In the second, -10 to 30 moves to 1 to
    // 41.
    const Case cases[] = {
        {400.0f, 300.0f, 900.0f, 20.0f, -101.0f, 799.0f, 290.0f}, // wider than the view: the right edge wins
        {10.0f, 300.0f, 40.0f, 20.0f, 1.0f, 41.0f, 290.0f},       // near the left edge
        {790.0f, 300.0f, 40.0f, 20.0f, 759.0f, 799.0f, 290.0f},   // near the right edge
        {400.0f, -50.0f, 40.0f, 20.0f, 380.0f, 420.0f, -60.0f},   // no clamp in y
        {400.0f, 900.0f, 40.0f, 20.0f, 380.0f, 420.0f, 890.0f},
    };
    for (const Case& c : cases) {
        // Frame 0 is enough here: SetRect works from the anchor, the offset, the given size and
        // the view size from the hooks.
        CAtBase t(0);
        t.anchor = Vector2{c.ax, c.ay};
        t.SetRect(c.w, c.h);
        EXPECT_EQ(t.xMin, c.xMin) << c.ax << " " << c.w;
        EXPECT_EQ(t.xMax, c.xMax);
        EXPECT_EQ(t.yMin, c.yMin);
        EXPECT_EQ(t.yMax, c.yMin + c.h);
        EXPECT_EQ(t.pos.x, t.xMin);
        EXPECT_EQ(t.pos.y, t.yMin);
    }
    // The offset moves the rectangle before the clamp.
    CAtBase t(0);
    t.anchor = Vector2{100.0f, 100.0f};
    // Centred, x starts at 90; the offset takes it to -5, and the clamp brings it to 1. Clamping
    // first would leave -5. In y, 95 plus 5 gives 100.
    t.offset = Vector2{-95.0f, 5.0f};
    t.SetRect(20.0f, 10.0f);
    EXPECT_EQ(t.xMin, 1.0f);
    EXPECT_EQ(t.yMin, 100.0f);
}

// ---- Click, hover, hit test ---------------------------------------------------------------------

TEST_F(AtTagTest, InteractiveTagsSelectAndHoverTheirAgent) {
    PutForName(7, 0.0f, 0.0f);
    const FrameId f = Name(7, L"Vessa");
    Update();
    Step(0.016f);
    // Of the messages that follow, four are heard: the click as 2, the double click as 3, then
    // hover on and hover off. The press of button 1 and the release add nothing.
    Press(f, 0, 0);
    Press(f, 0, 1);
    Press(f, 1, 0); // another button
    FrameMouseMsg release{0, 0, 1.0f, 1.0f, 1, 0, 0};
    FrameMsgSend(f, 34, reinterpret_cast<intptr_t>(&release), 0);
    FrameMsgSend(f, 35, 1, 0);
    FrameMsgSend(f, 35, 0, 0);
    ASSERT_EQ(world.heard.size(), 4u);
    EXPECT_EQ(world.heard[0].code, kAtMsgSelectAgent);
    EXPECT_EQ(world.heard[0].w0, 2u);
    EXPECT_EQ(world.heard[0].w1, 7u);
    EXPECT_EQ(world.heard[1].w0, 3u);
    EXPECT_EQ(world.heard[2].code, kAtMsgHoverAgent);
    EXPECT_EQ(world.heard[2].w0, 7u);
    // Leaving the tag is reported as a hover of agent 0.
    EXPECT_EQ(world.heard[3].w0, 0u);
    EXPECT_EQ(Hit(f, 1.0f, 1.0f), 1u);
    // Once the agent's view is gone nothing is broadcast.
    world.heard.clear();
    // The tag's frame is still there, so this shows that the agent is checked when the message
    // arrives and not just when the tag is made.
    world.agents.erase(7);
    Press(f, 0, 0);
    FrameMsgSend(f, 35, 1, 0);
    EXPECT_TRUE(world.heard.empty());
}

TEST_F(AtTagTest, BubblesAndPlainNameTagsIgnoreThePointer) {
    PutForName(8, 0.0f, 0.0f);
    PutForHead(9, 0.2f, 0.0f);
    const FrameId name = Name(8, L"Orlan", nullptr, 0);
    const FrameId bubble = Bubble(9, L"Well met");
    Update();
    Step(0.016f);
    for (FrameId f : {name, bubble}) {
        Press(f, 0, 0);
        FrameMsgSend(f, 35, 1, 0);
        // An answer of 0, not the preset 7: these tags do reply to the hit test, and their reply
        // lets the pointer through.
        EXPECT_EQ(Hit(f, 1.0f, 1.0f), 0u);
    }
    EXPECT_TRUE(world.heard.empty());
}

// A tag with a second line takes the pointer only around its name: the name's size plus a border
// whose last hit is at 9 and first miss at 10, in both directions.
TEST_F(AtTagTest, DescribedTagsAnswerTheHitTestInTheNameCorner) {
    PutForName(10, 0.0f, 0.0f);
    const FrameId f = Name(10, L"Quartermaster Ilse", L"Merchant");
    Update();
    Step(0.016f);
    const FrameRect r = FrameGetFrameRect(f);
    const FrameSize s0 = FrameCalcSize(FrameGetChild(f, 0), FrameSize{0.0f, 0.0f});
    // The hit test counts y from the bottom and the name is at the top, so distances from the top
    // edge are subtracted from the height.
    const float h = r.y2 - r.y1;
    EXPECT_EQ(Hit(f, 1.0f, h - 1.0f), 1u);
    EXPECT_EQ(Hit(f, s0.w + 10.0f, h - 1.0f), 0u);        // right of the corner
    EXPECT_EQ(Hit(f, 1.0f, h - (s0.h + 10.0f)), 0u);      // below it
    EXPECT_EQ(Hit(f, s0.w + 9.0f, h - (s0.h + 9.0f)), 1u);
}

// ---- Overlap avoidance --------------------------------------------------------------------------

class AtAvoidTest : public AtTagTest {
protected:
    // The caller owns the returned tag and has to delete it, which also takes it out of the
    // avoidance registry.
    FixedTag* Tag(FrameRect r, bool shown = true) {
        const FrameId f = FrameCreate(Parent(), 0, 0, nullptr, 0, nullptr);
        return new FixedTag(f, r, shown);
    }
};

// Tags are settled from the lowest centre up, with registration order breaking ties. "same" and
// "first" both have centre 110, so the later one moves to 120, the top of the other. Rectangles
// that share just an edge do not overlap, in x or in y.
TEST_F(AtAvoidTest, LaterTagsArePushedUpPastEveryEarlierOverlap) {
    FixedTag* first = Tag({100, 100, 200, 120});
    FixedTag* same = Tag({150, 100, 250, 120});   // same centre: registered later, pushed
    FixedTag* touchY = Tag({400, 120, 500, 140}); // touches nothing that stays below it
    FixedTag* below = Tag({400, 100, 500, 120});
    FixedTag* touchX = Tag({500, 100, 600, 120}); // shares only an edge with "below"
    Update();
    EXPECT_EQ(first->yMin, 100.0f);
    EXPECT_EQ(same->yMin, 120.0f);
    EXPECT_EQ(same->pos.y, 120.0f);
    // Registered after touchY, yet it keeps its place, as its centre is 110 against 130; touchY
    // starts exactly at its top, 120, and needs no push either.
    EXPECT_EQ(below->yMin, 100.0f);
    EXPECT_EQ(touchY->yMin, 120.0f);
    EXPECT_EQ(touchX->yMin, 100.0f);
    for (FixedTag* t : {first, same, touchY, below, touchX}) delete t;
    EXPECT_EQ(AtAvoidCount(), 0u);
}

TEST_F(AtAvoidTest, ThirdOfAStackEndsAboveBoth) {
    FixedTag* a = Tag({100, 100, 200, 120});
    FixedTag* b = Tag({120, 105, 220, 125});
    FixedTag* c = Tag({110, 110, 210, 130});
    FixedTag* hidden = Tag({100, 100, 200, 120}, false);
    Update();
    EXPECT_EQ(a->yMin, 100.0f);
    // b is pushed from 105 to 120, the top of a. c then clears a at 120, meets b, which now covers
    // 120 to 140, and ends at 140. The hidden tag has the same box as a but pushes nobody.
    EXPECT_EQ(b->yMin, 120.0f);
    EXPECT_EQ(c->yMin, 140.0f);
    EXPECT_EQ(c->yMax, 160.0f);
    // The frames moved to the pushed positions.
    FrameLayoutPass();
    FramePoint pos{};
    // Asks the frame system and not the tag, so it proves that the pushed position reached the
    // frame.
    FrameGetGeometry(c->frame, &pos, nullptr, nullptr, nullptr);
    EXPECT_EQ(pos.y, 140.0f);
    // A tag that goes off screen leaves the ordering until it comes back.
    a->visible = false;
    Update();
    // Without a, b is back at its own 105 and covers up to 125, which is where c has to go from
    // 110.
    EXPECT_EQ(b->yMin, 105.0f);
    EXPECT_EQ(c->yMin, 125.0f);
    hidden->visible = true;
    a->visible = true;
    Update();
    EXPECT_EQ(hidden->yMin, 120.0f); // the later of two equal centres
    // The order is now a, hidden, b, c: they stack at 100, 120, 140 and 160, each 20 high.
    EXPECT_EQ(c->yMin, 160.0f);
    for (FixedTag* t : {a, b, c, hidden}) delete t;
}

TEST_F(AtAvoidTest, ShutdownTakesTheFramesOfRemainingTagsAlong) {
    PutForName(11, 0.0f, 0.0f);
    const FrameId f = Name(11, L"Vessa");
    EXPECT_EQ(AtAvoidCount(), 1u);
    // The test never deletes the tag: shutdown has to clear the registry and destroy the frame.
    AtShutdown();
    EXPECT_EQ(AtAvoidCount(), 0u);
    EXPECT_FALSE(FrameIsValid(f));
    AtInitialize();
}

// ---- Name tags ---------------------------------------------------------------------------------

TEST_F(AtTagTest, NameTagMeasuresTheNameAloneWithoutADescription) {
    // Null and empty descriptions must behave alike. The second line's child exists in both cases
    // and is merely hidden, so a later update can fill and show it.
    for (const wchar_t* desc : {static_cast<const wchar_t*>(nullptr), L""}) {
        const FrameId f = Name(12, L"Vessa", desc);
        ASSERT_TRUE(f);
        const FrameId c1 = FrameGetChild(f, 1);
        ASSERT_TRUE(c1);
        EXPECT_FALSE(FrameIsShown(c1)) << (desc ? "empty" : "null");
        // The expected sizes come from the children measured at a width of 400, so the test does
        // not depend on the font's metrics.
        const FrameSize s0 = FrameCalcSize(FrameGetChild(f, 0), FrameSize{400.0f, 0.0f});
        const FrameSize s = FrameCalcSize(f, FrameSize{0.0f, 0.0f});
        EXPECT_EQ(s.w, s0.w + 2.0f);
        EXPECT_EQ(s.h, s0.h + 1.0f);
        FrameDestroy(f);
    }
    const FrameId f = Name(12, L"Vessa", L"Keeper of the Gate");
    const FrameId c1 = FrameGetChild(f, 1);
    EXPECT_TRUE(FrameIsShown(c1));
    const FrameSize s0 = FrameCalcSize(FrameGetChild(f, 0), FrameSize{400.0f, 0.0f});
    const FrameSize s1 = FrameCalcSize(c1, FrameSize{400.0f, 0.0f});
    const FrameSize s = FrameCalcSize(f, FrameSize{0.0f, 0.0f});
    // The second line adds its own height and 5 more than the single line's border of 1; the width
    // follows the wider of the two lines.
    EXPECT_EQ(s.h, s0.h + s1.h + 6.0f);
    EXPECT_EQ(s.w, std::max(s0.w, s1.w) + 2.0f);
    // An update without a description hides the second line again.
    const AtNameInfo update{12, 1, 1, Coded(L"Vessa"), -2, 0, 0, 0, nullptr, 0, 0};
    FrameSend(f, 0x1000001C, reinterpret_cast<intptr_t>(&update), 0);
    EXPECT_FALSE(FrameIsShown(c1));
    EXPECT_EQ(FrameGetLayer(f), -2);
    // The update moved the tag to layer -2, which brings the dark flag; the next test shows layer
    // -5 without it.
    EXPECT_TRUE(TagOf(f)->flags & kAtFlagDark);
}

TEST_F(AtTagTest, NameTagTakesItsLayerAndFlagsFromTheRecord) {
    PutForName(13, 0.0f, 0.0f);
    // The status bit is set before the tag is made, so the mark has to come from the agent's
    // current status, not from a notice.
    world.agents[13].status = 0x80000000u;
    const AtNameInfo info{13, 0, 1, Coded(L"Vessa"), -5, 0x00123456u, 0, 0, nullptr, 0, 0};
    const FrameId f = FrameCreate(Parent(), 0x100, kAtRangeName + 13, &AtNameProc, reinterpret_cast<intptr_t>(&info),
                                  nullptr);
    EXPECT_EQ(FrameGetLayer(f), -5);
    // Background 0 in the record leaves that flag off. The hidden flag is still set because no
    // update has placed the tag yet.
    const uint32_t flags = TagOf(f)->flags;
    EXPECT_EQ(flags & (kAtFlagBackground | kAtFlagDark | kAtFlagInteractive | kAtFlagClass | kAtFlagHidden),
              uint32_t(kAtFlagInteractive | kAtFlagClass | kAtFlagHidden));
}

TEST_F(AtTagTest, StatusMarkFollowsTheStatusNotice) {
    PutForName(16, 0.0f, 0.0f);
    const FrameId f = Name(16, L"Vessa");
    EXPECT_FALSE(TagOf(f)->flags & kAtFlagClass);
    struct Case {
        uint32_t value;
        bool marked;
    };
    // Bit 0x80000000 of the new status alone decides: all bits set marks the tag, 5 lacks the bit
    // and clears it. The cases alternate, so each one has to change the state left by the one
    // before.
    for (const Case c : {Case{0x80000000u, true}, Case{0, false}, Case{0xFFFFFFFFu, true}, Case{5, false}}) {
        // Three words: the agent, its new status, and the bits that changed.
        const uintptr_t record[3] = {16, c.value, 0x80000000u};
        FrameSend(f, 0x10000009, reinterpret_cast<intptr_t>(record), 0);
        EXPECT_EQ((TagOf(f)->flags & kAtFlagClass) != 0, c.marked) << c.value;
        // The flag changes with the message, but the models of layer 5 are looked at only after
        // the tag has been placed and a frame has run.
        Update();
        Step(0.016f);
        const HGrModel* models = nullptr;
        EXPECT_EQ(FrameGetLayerModels(f, 5, &models) != 0, c.marked) << c.value;
    }
}

TEST_F(AtTagTest, NameTagFadesWithDistanceUnlessThePreferenceKeepsItOpaque) {
    PutForName(17, 0.0f, 0.0f);
    const FrameId f = Name(17, L"Vessa");
    const Vector3 at = world.agents[17].pos;
    // The fade is linear in the squared distance. At 2000 it is 3,000,000 past the start at 1000
    // squared; times 1.25e-7 that is 0.375, so alpha is 0.45 x 0.625 + 0.55 = 0.83125. At 3000 the
    // product reaches 1, and alpha stays at 0.55 from there on.
    const float d2000 = 0.45f * (1.0f - (4000000.0f - 1000000.0f) * 1.25e-7f) + 0.55f;
    struct Case {
        float distance;
        float alpha;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1000.0f, 1.0f}, Case{2000.0f, d2000}, Case{3000.0f, 0.55f},
                         Case{9000.0f, 0.55f}}) {
        // Moved along x alone, so the distance to the agent is exactly the case's number.
        world.eye = Vector3{at.x + c.distance, at.y, at.z};
        Step(0.016f);
        EXPECT_EQ(FrameGetAlpha(f), c.alpha) << c.distance;
    }
    world.pref60 = 1;
    const uint32_t pref[2] = {60, 1};
    // The value behind the hook and the broadcast are changed together. The alpha is checked with
    // no step in between, so the tag has to react to the message itself.
    Broadcast(0x1000013E, pref);
    EXPECT_EQ(FrameGetAlpha(f), 1.0f);
    world.eye = Vector3{at.x + 5000.0f, at.y, at.z};
    Step(0.016f);
    EXPECT_EQ(FrameGetAlpha(f), 1.0f) << "no longer subscribed to the time tick";
    // Made while the preference is set: opaque at any distance.
    PutForName(18, 0.0f, 0.0f);
    const FrameId g = Name(18, L"Orlan");
    Step(0.016f);
    EXPECT_EQ(FrameGetAlpha(g), 1.0f);
    world.pref60 = 0;
    const uint32_t off[2] = {60, 0};
    Broadcast(0x1000013E, off);
    // The eye is still 5000 away, so switching the preference off has to bring back the floor
    // value at once, again without a step.
    EXPECT_EQ(FrameGetAlpha(f), 0.55f);
}

TEST_F(AtTagTest, NameRecordsWithoutANameOrOutOfRangeAreLoggedAndDropped) {
    HvLogLines log;
    struct Case {
        AgentId agent;
        const wchar_t* name;
    };
    // Covers a null name, an empty one, an agent id outside the child-id range, and agent 0. The
    // names go in uncoded, and the fixed child id 77 keeps the frame's own id valid whatever the
    // agent.
    for (const Case c : {Case{19, nullptr}, Case{19, L""}, Case{0x1000000, L"Vessa"}, Case{0, L"Vessa"}}) {
        const size_t lines = log.Lines().size();
        const AtNameInfo info{c.agent, 1, 1, c.name, -6, 0, 0, 0, nullptr, 0, 0};
        const FrameId f = FrameCreate(Parent(), 0x100, 77, &AtNameProc, reinterpret_cast<intptr_t>(&info), nullptr);
        EXPECT_EQ(AtAvoidCount(), 0u);
        EXPECT_GT(log.Lines().size(), lines);
        EXPECT_FALSE(FrameIsShown(f));
        FrameDestroy(f);
    }
    // An update without a name leaves the tag as it was.
    const FrameId f = Name(20, L"Vessa");
    // The record asks for interactive 0; were it applied in spite of the missing name, the flag
    // checked below would be gone.
    const AtNameInfo bad{20, 0, 0, nullptr, 0, 0, 0, 0, nullptr, 0, 0};
    FrameSend(f, 0x1000001C, reinterpret_cast<intptr_t>(&bad), 0);
    EXPECT_TRUE(TagOf(f)->flags & kAtFlagInteractive);
}

// ---- Party tags --------------------------------------------------------------------------------

TEST_F(AtTagTest, PartyTagShowsTheLabelAloneOrTheIconAndTheSize) {
    AtSetPartyLabelProc(&LabelProc);
    world.playerAgents = {{2, 21}, {3, 22}};
    // Player 2 is alone in a party of one; player 3 leads a party of three. The size selects which
    // form of the tag is built.
    world.parties = {{2, {2, 1}}, {3, {3, 3}}};
    PutForHead(21, 0.0f, 0.0f);
    PutForHead(22, 0.5f, 0.0f);
    AtPartyTagRule(Parent(), 2);
    AtPartyTagRule(Parent(), 3);
    PumpTexts();
    const FrameId lone = FrameGetChild(Parent(), kAtRangeParty + 21);
    const FrameId party = FrameGetChild(Parent(), kAtRangeParty + 22);
    ASSERT_TRUE(lone);
    ASSERT_TRUE(party);
    EXPECT_EQ(FrameGetLayer(party), -7);
    // Child 5 is the name label of a lone player. A party has child 4 for the count and child 6
    // for the icon instead.
    EXPECT_TRUE(FrameGetChild(lone, 5));
    EXPECT_FALSE(FrameGetChild(lone, 4));
    // Exactly one label's messages are recorded, so the party of three made no name label.
    EXPECT_EQ(world.labelMsgs, (std::vector<std::pair<uint32_t, intptr_t>>{{74, 2}, {71, intptr_t(0xFFFFFFFFu)}, {73, 16}}));
    const FrameId count = FrameGetChild(party, 4);
    ASSERT_TRUE(count);
    EXPECT_TRUE(FrameGetChild(party, 6));
    Array<wchar_t> shown;
    CtlTextGetText(count, &shown);
    EXPECT_STREQ(shown.Data(), L"3");
    uint32_t colour = 0;
    // With a null wparam and a pointer in lparam, message 71 reads the colour back instead of
    // setting it.
    FrameSend(count, 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, 0xFF00FFFFu);
    EXPECT_EQ(TagOf(party)->flags & 0x31u, 0x31u);
    // Size: the text, 17 for the icon, 4 around.
    const FrameSize text = FrameCalcSize(count, FrameSize{0.0f, 0.0f});
    const FrameSize s = FrameCalcSize(party, FrameSize{0.0f, 0.0f});
    EXPECT_EQ(s.w, text.w + 17.0f + 4.0f);
    EXPECT_EQ(s.h, std::max(text.h, 16.0f) + 4.0f);
    // A party tag draws no background of its own.
    Update();
    Step(0.016f);
    const HGrModel* models = nullptr;
    EXPECT_EQ(FrameGetLayerModels(party, 0, &models), 0u);
}

TEST_F(AtTagTest, PartyTagRuleFollowsTheMapAndThePlayerRecord) {
    world.playerAgents = {{4, 23}, {1, 24}, {5, 0x1000000}, {6, 25}};
    // Player 4 meets every condition. The others are each meant to get no tag: 1 is the local
    // player, 5 has an agent id out of range, and the record of 6 names player 7.
    world.parties = {{4, {4, 2}}, {1, {1, 2}}, {5, {5, 2}}, {6, {7, 2}}};
    PutForHead(23, 0.0f, 0.0f);
    PutForHead(24, 0.0f, 0.0f);
    PutForHead(25, 0.0f, 0.0f);
    struct Case {
        uint32_t worldIndex, instanceType, mapType, mapFlags;
        bool made;
    };
    // Each refused row changes a single field of the first one, so a failure points at one
    // condition. The last row shows that other map types and flag bits do not get in the way.
    const Case cases[] = {
        {2, 0, 0, 0, true},   {1, 0, 0, 0, false},      {2, 1, 0, 0, false}, {2, 0, 19, 0, false},
        {2, 0, 13, 0, false}, {2, 0, 0, 0x10, false},   {2, 0, 0, 0x80000, false}, {2, 0, 5, 0x20, true},
    };
    for (const Case& c : cases) {
        while (const FrameId old = FrameGetChild(Parent(), kAtRangeParty + 23)) FrameDestroy(old);
        world.worldIndex = c.worldIndex;
        world.instanceType = c.instanceType;
        world.mapType = c.mapType;
        world.mapFlags = c.mapFlags;
        AtPartyTagRule(Parent(), 4);
        EXPECT_EQ(FrameGetChild(Parent(), kAtRangeParty + 23) != 0, c.made) << c.worldIndex << " " << c.mapType;
    }
    // Made again, not added; gone when the party record goes.
    AtPartyTagRule(Parent(), 4);
    AtPartyTagRule(Parent(), 4);
    // The second call replaces the tag of the first, so the registry still holds one.
    EXPECT_EQ(AtAvoidCount(), 1u);
    world.parties.erase(4);
    AtPartyTagRule(Parent(), 4);
    EXPECT_FALSE(FrameGetChild(Parent(), kAtRangeParty + 23));
    // The local player, an agent without a view, a record of another player: no tag.
    AtPartyTagRule(Parent(), 1);
    EXPECT_FALSE(FrameGetChild(Parent(), kAtRangeParty + 24));
    AtPartyTagRule(Parent(), 6);
    EXPECT_FALSE(FrameGetChild(Parent(), kAtRangeParty + 25));
    world.agents.erase(23);
    // The record is put back, so the missing view is the only reason left for having no tag.
    world.parties[4] = {4, 2};
    AtPartyTagRule(Parent(), 4);
    EXPECT_FALSE(FrameGetChild(Parent(), kAtRangeParty + 23));
    // An agent id out of the child-id range is logged and skipped.
    HvLogLines log;
    AtPartyTagRule(Parent(), 5);
    EXPECT_EQ(AtAvoidCount(), 0u);
    EXPECT_FALSE(log.Lines().empty());
}

// ---- Speech bubbles ------------------------------------------------------------------------------

TEST(AtMonologText, LinksAndParagraphMarksAreCleanedUpToTheFirstIncompleteForm) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // A complete link loses its part from the semicolon on, and complete paragraph marks are
    // dropped. The clean-up of a form ends at the first incomplete one: after "[x;]" even the
    // well-formed "[Ann;7]" stays untouched.
    const Case cases[] = {
        {L"Hello [Bob;42] and [Ann;7]!", L"Hello [Bob] and [Ann]!"},
        {L"a[;b]", L"a[;b]"},                             // ";" right after "["
        {L"[Bob;]x", L"[Bob;]x"},                         // "]" right after ";"
        {L"[Bob;42] then [Ann", L"[Bob] then [Ann"},      // no ";" after the last "["
        {L"[Bob;42] [x;] [Ann;7]", L"[Bob] [x;] [Ann;7]"}, // the rest stays after an incomplete form
        {L"<p>Hi<p>there", L"Hithere"},
        {L"<p>Hi<b>there<p>x", L"Hi<b>there<p>x"},          // a "<" of another kind stops the removal
        {L"Hi <p", L"Hi <p"},
        {L"", L""},
        {L"[Bob;42]<p>!", L"[Bob]!"},
    };
    for (const Case& c : cases) {
        std::wstring s = c.in;
        // The text is edited in place in a writable buffer, so the terminator is made part of the
        // string's contents. c_str() then compares up to the terminator wherever the clean-up has
        // moved it.
        s.push_back(0);
        AtMonologCleanMarkup(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << std::string(c.in, c.in + std::wcslen(c.in));
    }
}

// The size passed counts the terminator. 31 characters stay as they are; 32 become the first 28
// and three dots, 31 again.
TEST(AtMonologText, ShortFormKeeps31Characters) {
    const std::wstring exact(31, L'a');
    std::wstring s = exact;
    s.push_back(0);
    AtMonologShorten(s.data(), uint32_t(s.size()));
    EXPECT_STREQ(s.c_str(), exact.c_str());
    std::wstring longer(32, L'b');
    longer.push_back(0);
    AtMonologShorten(longer.data(), uint32_t(longer.size()));
    EXPECT_STREQ(longer.c_str(), (std::wstring(28, L'b') + L"...").c_str());
}

TEST(AtMonologText, TailPointsAtTheAnchorWithinTheBubble) {
    struct Case {
        float anchorX, posX, tagWidth, frameWidth, offset;
    };
    // The offset is the anchor minus 4 minus the bubble's x, held between 4 and the width minus
    // 12. The rows give -54, raised to 4; 396, lowered to 68; and 36, which is within the limits.
    const Case cases[] = {
        {50.0f, 100.0f, 80.0f, 80.0f, 4.0f},  // anchor left of the bubble
        {500.0f, 100.0f, 80.0f, 80.0f, 68.0f}, // far right: width - 12
        {140.0f, 100.0f, 80.0f, 80.0f, 36.0f}, // under the bubble: 4 before the anchor
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtMonologTailOffset(c.anchorX, c.posX, c.tagWidth, c.frameWidth), c.offset) << c.anchorX;
}

TEST_F(AtTagTest, BubbleShowsItsCleanedTextForItsTimeThenFades) {
    PutForHead(30, 0.0f, 0.0f);
    const FrameId f = Bubble(30, L"Hello [Bob;42] and [Ann;7]!");
    ASSERT_TRUE(f);
    EXPECT_STREQ(AtMonologShownText(f), L"Hello [Bob] and [Ann]!");
    EXPECT_EQ(TagOf(f)->flags & (kAtFlagAboveHead | kAtFlagInteractive), uint32_t(kAtFlagAboveHead));
    EXPECT_FALSE(FrameIsEnabled(f));
    // 22 characters: 1 + 0.075 x 22 = 2.65 seconds.
    Advance(2.6f);
    EXPECT_EQ(FrameGetAlpha(f), 1.0f);
    Advance(0.1f);
    Advance(0.5f);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_LT(FrameGetAlpha(f), 1.0f);
    EXPECT_GT(FrameGetAlpha(f), 0.0f);
    Advance(0.6f);
    EXPECT_FALSE(FrameIsValid(f)) << "gone once the fade ended";
    EXPECT_EQ(AtAvoidCount(), 0u);
}

TEST_F(AtTagTest, ExplicitDurationHoldsWhateverTheLength) {
    PutForHead(31, 0.0f, 0.0f);
    // By its 64 characters the line would stay for 1 + 0.075 x 64 = 5.8 seconds. The fade seen at
    // 4.55 shows that the 4000 milliseconds replace that time and are not a minimum.
    const FrameId f = Bubble(31, L"A long line that would stay up for much longer than four seconds", 4000);
    Advance(3.95f);
    EXPECT_EQ(FrameGetAlpha(f), 1.0f);
    Advance(0.1f);
    Advance(0.5f);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_LT(FrameGetAlpha(f), 1.0f);
    Advance(0.6f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(AtTagTest, FilterLevelChangesRefilterFromTheRawText) {
    PutForHead(32, 0.0f, 0.0f);
    PutForHead(33, 0.5f, 0.0f);
    const FrameId a = Bubble(32, L"a frunk and frunk");
    const FrameId b = Bubble(33, L"frunk [Bob;42] frunk frunk frunk frunk frunk", 0, 1);
    EXPECT_STREQ(AtMonologShownText(a), L"a frunk and frunk");
    // The link is cleaned before the text is shortened: 28 characters of the cleaned line, ending
    // in "frun", and then the dots.
    EXPECT_STREQ(AtMonologShownText(b), L"frunk [Bob] frunk frunk frun...");
    const uint32_t two = 2, one = 1;
    // The message carries a pointer to the new level. The level behind the hook stays 1
    // throughout, so the bubble must use the one it is sent.
    Broadcast(0x1000013C, &two);
    EXPECT_STREQ(AtMonologShownText(a), L"a ----- and -----");
    // Filtering comes before shortening. Cut first, the last word would be "frun", which the
    // filter would not match; here its four remaining letters are dashes too.
    EXPECT_STREQ(AtMonologShownText(b), L"----- [Bob] ----- ----- ----...");
    Broadcast(0x1000013C, &one);
    // Going back to level 1 restores the words, which works only if the unfiltered text was kept.
    EXPECT_STREQ(AtMonologShownText(a), L"a frunk and frunk");
    Broadcast(0x1000013C, &two);
    Broadcast(0x1000013C, &two);
    EXPECT_STREQ(AtMonologShownText(a), L"a ----- and -----");
}

TEST_F(AtTagTest, BubbleRecordsWithoutTextAreLoggedAndDropped) {
    HvLogLines log;
    // The empty text is passed raw, as Bubble would code it and the record would no longer be
    // empty.
    for (const wchar_t* text : {static_cast<const wchar_t*>(nullptr), L""}) {
        const size_t lines = log.Lines().size();
        const AtMonologInfo info{34, text, 0, 0};
        const FrameId f = FrameCreate(Parent(), 0, kAtRangeBubble + 34, &AtMonologProc, reinterpret_cast<intptr_t>(&info),
                                      nullptr);
        EXPECT_EQ(AtAvoidCount(), 0u);
        EXPECT_GT(log.Lines().size(), lines);
        FrameDestroy(f);
    }
}

TEST_F(AtTagTest, BubbleDrawsItsMeshAndTextOnTheContentLayers) {
    PutForHead(35, 0.0f, 0.0f);
    const FrameId f = Bubble(35, L"Well met");
    Update();
    Step(0.016f);
    FrameMargins m = FrameGetMargins(f);
    EXPECT_EQ(m.left, 4.0f);
    EXPECT_EQ(m.bottom, 10.0f);
    EXPECT_EQ(m.right, 4.0f);
    EXPECT_EQ(m.top, 4.0f);
    const HGrModel* models = nullptr;
    // Layer 0 holds one model, the bubble's mesh, and layer 6 the models of its text.
    EXPECT_EQ(FrameGetLayerModels(f, 0, &models), 1u);
    EXPECT_GE(FrameGetLayerModels(f, 6, &models), 1u);
}

// ---- The in-game view's notifications -------------------------------------------------------

// The view turns the agent view's notifications into tags as the client binds them: the name
// tag from the agent view's eleven-word record with its own layer, its update, the status mark
// only when the status word that changed is the mark's, the removal, and a bubble from a line.
TEST_F(AtTagTest, ViewMakesAndRemovesTagsOnTheAgentViewsNotifications) {
    const FrameId view = Parent();
    PutForName(40, 0.0f, 0.0f);
    const wchar_t* name = Coded(L"Vessa");
    // The record is made of pointer-sized words, so the name's address fits. The layer goes
    // through intptr_t first to keep its sign when widened.
    const uintptr_t added[11] = {40, 1, 1, reinterpret_cast<uintptr_t>(name), uintptr_t(intptr_t(-5)), 0, 0, 0, 0, 0, 0};
    GmViewNotifyHandle(view, 0x10000019, reinterpret_cast<intptr_t>(added), 0);
    PumpTexts();
    const FrameId f = FrameGetChild(view, kAtRangeName + 40);
    ASSERT_TRUE(f);
    EXPECT_TRUE(FrameHasProc(f, &AtNameProc));
    EXPECT_EQ(FrameGetLayer(f), -5);
    EXPECT_EQ(AtAvoidCount(), 1u);
    const wchar_t* desc = Coded(L"Keeper");
    const uintptr_t changed[11] = {40, 1, 1, reinterpret_cast<uintptr_t>(name), uintptr_t(intptr_t(-4)), 0, 0, 0x100,
                                   reinterpret_cast<uintptr_t>(desc), 0, 0};
    GmViewNotifyHandle(view, 0x1000001B, reinterpret_cast<intptr_t>(changed), 0);
    // The same frame id proves an update in place; the new layer and the visible second line prove
    // that the record was applied.
    EXPECT_EQ(FrameGetChild(view, kAtRangeName + 40), f) << "updated, not made again";
    EXPECT_EQ(FrameGetLayer(f), -4);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(f, 1)));
    // The new status does contain the mark's bit, but the third word says that another bit
    // changed, so the view has to leave the tag alone.
    const uintptr_t otherBit[3] = {40, 0x80000000u, 0x10};
    GmViewNotifyHandle(view, 0x10000009, reinterpret_cast<intptr_t>(otherBit), 0);
    EXPECT_FALSE(TagOf(f)->flags & kAtFlagClass);
    const uintptr_t mark[3] = {40, 0x80000000u, 0x80000000u};
    GmViewNotifyHandle(view, 0x10000009, reinterpret_cast<intptr_t>(mark), 0);
    EXPECT_TRUE(TagOf(f)->flags & kAtFlagClass);
    // A record without a name makes no frame.
    HvLogLines log;
    const uintptr_t nameless[11] = {42, 1, 1, 0, uintptr_t(intptr_t(-6)), 0, 0, 0, 0, 0, 0};
    GmViewNotifyHandle(view, 0x10000019, reinterpret_cast<intptr_t>(nameless), 0);
    EXPECT_FALSE(FrameGetChild(view, kAtRangeName + 42));
    EXPECT_FALSE(log.Lines().empty());
    // The removal carries the agent id directly in wparam, not a pointer to a record.
    GmViewNotifyHandle(view, 0x1000001A, 40, 0);
    EXPECT_FALSE(FrameGetChild(view, kAtRangeName + 40));
    EXPECT_EQ(AtAvoidCount(), 0u);
    // A speech line: the bubble of the agent, replaced by the next one.
    struct AgentText {
        uint32_t agent;
        const wchar_t* text;
    };
    PutForHead(41, 0.0f, 0.0f);
    const AgentText line{41, Coded(L"Well met")};
    // Sent twice on purpose: the second line must replace the first bubble, which the registry
    // count of one confirms.
    GmViewNotifyHandle(view, 0x10000017, reinterpret_cast<intptr_t>(&line), 0);
    GmViewNotifyHandle(view, 0x10000017, reinterpret_cast<intptr_t>(&line), 0);
    PumpTexts();
    const FrameId b = FrameGetChild(view, kAtRangeBubble + 41);
    ASSERT_TRUE(b);
    EXPECT_TRUE(FrameHasProc(b, &AtMonologProc));
    EXPECT_EQ(FrameGetLayer(b), -7);
    EXPECT_EQ(AtAvoidCount(), 1u);
    EXPECT_STREQ(AtMonologShownText(b), L"Well met");
}

} // namespace

// An agent view whose tag shows a name and, while marked, a second line.
class AtTagReportingView : public CAgentView {
public:
    // Keeps the two pointers without copying, so the strings must outlive the view.
    AtTagReportingView(AgentId id, const wchar_t* name, const wchar_t* second)
        : CAgentView(0, kAgentViewCharacter), m_name(name), m_second(second) {
        agentId = id;
    }
    // Either line may be left out by passing null. The second line is offered at any time; whether
    // the tag shows it is up to the agent view's mark.
    void GetTagText(AvTagLine* line1, AvTagLine* line2) override {
        if (line1) *line1 = {m_name, 0, 0xFF20C040u, 0, 3};
        if (line2) *line2 = {m_second, 0, 0xFFC04020u, 0, 5};
    }
    uint32_t Draw(bool, float, Array<HGrModel>*) override { return 0; }

private:
    const wchar_t* m_name;
    const wchar_t* m_second;
};

// Passes broadcast codes, those from 0x10000000 up, to the view that is this frame's parent, and
// ignores ordinary frame messages. It has to be a child of the view for that to work.
intptr_t AtTagReportRelayProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code >= 0x10000000u) GmViewNotifyHandle(FrameGetParent(msg->frame), msg->code, wparam, lparam);
    return 0;
}

// From the agent view's tag reports through the in-game view to the name tag: the tag shows
// the name and the second line the agent view wrote, takes the layer of its style, and goes
// when the agent is no longer tagged.
TEST_F(AtTagTest, TheAgentViewsTagReportsMakeANameTagWithItsTextsAndLayer) {
    PutForName(40, 0.0f, 0.0f);
    const FrameId relay = FrameCreate(Parent(), 0, 0, &AtTagReportRelayProc, 0, nullptr);
    for (uint32_t code : {0x10000019u, 0x1000001Au, 0x1000001Bu}) FrameSubscribe(relay, code);
    // Copied into strings because the view keeps only pointers, and because the coded texts are
    // compared again at the end. Declared before the view, they are destroyed after it.
    const std::wstring name = Coded(L"Vessa");
    const std::wstring second = Coded(L"Keeper");
    AtTagReportingView v(40, name.c_str(), second.c_str());
    // Reads a text control's coded source, so no decoding is needed before comparing. Trailing
    // terminators are cut off, since the expected strings have none, and a null buffer gives an
    // empty text.
    auto source = [](FrameId f) {
        Array<wchar_t> out;
        CtlTextMlGetSource(f, &out);
        std::wstring text(out.Data() ? out.Data() : L"", out.Data() ? out.Count() : 0);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    };

    // The report travels through the relay to the view during this call: the tag is looked up
    // right after it with no step in between.
    v.SetHoverMark(true);
    const FrameId tag = FrameGetChild(Parent(), kAtRangeName + 40);
    ASSERT_TRUE(tag);
    EXPECT_TRUE(FrameHasProc(tag, &AtNameProc));
    EXPECT_EQ(source(FrameGetChild(tag, 0)), name);
    EXPECT_EQ(FrameGetLayer(tag), -6);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tag, 1)));
    EXPECT_TRUE(TagOf(tag)->flags & kAtFlagBackground);
    EXPECT_TRUE(TagOf(tag)->flags & kAtFlagInteractive);

    // Marked: the same tag, updated with the second line and the marked style.
    v.SetMarked(true);
    EXPECT_EQ(FrameGetChild(Parent(), kAtRangeName + 40), tag);
    EXPECT_EQ(FrameGetLayer(tag), -4);
    ASSERT_TRUE(FrameIsShown(FrameGetChild(tag, 1)));
    EXPECT_EQ(source(FrameGetChild(tag, 1)), second);
    EXPECT_EQ(source(FrameGetChild(tag, 0)), name);

    // The tag is expected to be gone once both marks are off, again without a step.
    v.SetMarked(false);
    v.SetHoverMark(false);
    EXPECT_FALSE(FrameGetChild(Parent(), kAtRangeName + 40));
    FrameDestroy(relay);
}

} // namespace uiat_at_tag_test
