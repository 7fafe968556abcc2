// The compass frame and its agent dots: the face rectangle and the size rule, placing world
// positions on the face, one dot per agent and matching mask with the dot styles, the player
// skipped and drawn as the arrow while north is up, the dot cap, the centre's following, and the
// frame under the UI harness as the view's child 13 (content, control messages).
#include "Engine/Frames/FrTest.h"
#include "tests/UiGame/GmPrefsHarness.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ui/Compass/Compass.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Compass/CompassMap.h"
#include "Ui/Compass/CompassModel.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Compass/CompassTest.h"

#include <cmath>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uicompass_compass_target_test {

namespace {

// ---- Layout ------------------------------------------------------------------------------------

TEST(CompassLayout, SizeQueryKeepsTheStripBelowTheFace) {
    struct Case {
        FrameSize offered, answer;
    };
    // The answer is the largest size of proportion 1 to 1.1 that fits the offer. For 200 x 200 the
    // height limits it, so the width is 200 / 1.1 = 181.8; for 100 x 300 the width limits it, so
    // the height is 100 x 1.1 = 110.
    const Case cases[] = {
        {{200.0f, 200.0f}, {200.0f * 0.9090909f, 200.0f}},
        {{100.0f, 300.0f}, {100.0f, 110.0f}},
        {{100.0f, 110.0f}, {100.0f, 110.0f}},
    };
    for (const Case& c : cases) {
        const FrameSize a = CompassAnswerSize(c.offered.w, c.offered.h);
        EXPECT_FLOAT_EQ(a.w, c.answer.w) << c.offered.w << " x " << c.offered.h;
        EXPECT_FLOAT_EQ(a.h, c.answer.h) << c.offered.w << " x " << c.offered.h;
    }
    // At the preferred proportion the face is the upper square and one eleventh stays free.
    float side = 0.0f;
    // The y axis points up, so a top of 10 and a bottom of 110 leave the strip from 0 to 10 free
    // under the face.
    const Rect face = CompassFaceRect(100.0f, 110.0f, &side);
    EXPECT_FLOAT_EQ(side, 100.0f);
    EXPECT_FLOAT_EQ(face.top, 10.0f);
    EXPECT_FLOAT_EQ(face.bottom, 110.0f);
    EXPECT_FLOAT_EQ(face.right - face.left, 100.0f);
}

TEST(CompassLayout, InsideTheCircle) {
    const Rect face = CompassFaceRect(100.0f, 110.0f, nullptr); // {0, 10, 100, 110}
    struct Case {
        float x, y;
        bool inside;
    };
    // The centre is (50, 60) and the radius is 0.40625 of the side, 40.625 here. A point 40 away
    // is therefore inside and one 41 away outside; the last point lies in the strip under the
    // face.
    const Case cases[] = {{50.0f, 60.0f, true},  {50.0f, 100.0f, true},  {50.0f, 101.0f, false},
                          {90.0f, 60.0f, true},  {91.0f, 60.0f, false},  {50.0f, 5.0f, false}};
    for (const Case& c : cases) EXPECT_EQ(CompassInsideFace(face, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(CompassLayout, WorldToFace) {
    const Rect face{0.0f, 20.0f, 200.0f, 220.0f};
    const Vector2 centre{1000.0f, 2000.0f};
    struct Case {
        const char* what;
        Vector2 pos, up, point;
        bool inside;
    };
    // 4500 inches is 0.40625 of the side: 81.25 units.
    const Case cases[] = {
        {"the centre", {1000.0f, 2000.0f}, {0.0f, 1.0f}, {100.0f, 120.0f}, true},
        {"north, north up", {1000.0f, 6500.0f}, {0.0f, 1.0f}, {100.0f, 201.25f}, true},
        {"east, north up", {5500.0f, 2000.0f}, {0.0f, 1.0f}, {181.25f, 120.0f}, true},
        {"east while looking east: up the face", {5500.0f, 2000.0f}, {1.0f, 0.0f}, {100.0f, 201.25f}, true},
        {"beyond the rim", {1000.0f, 6600.0f}, {0.0f, 1.0f}, {100.0f, 203.0556f}, false},
    };
    // The point is written even when the answer is false, and the last row depends on that: 4600
    // inches x 0.40625 / 4500 x 200 = 83.0556 units, added to the centre's y of 120.
    for (const Case& c : cases) {
        Vector2 p;
        EXPECT_EQ(CompassWorldToFace(c.pos, centre, c.up, face, &p), c.inside) << c.what;
        EXPECT_NEAR(p.x, c.point.x, 1e-3f) << c.what;
        EXPECT_NEAR(p.y, c.point.y, 1e-3f) << c.what;
    }
}

// ---- Agents ------------------------------------------------------------------------------------

struct FakeAgent {
    // Tests set these fields directly. A mask bit stands for an index into kCompassDotMasks, not
    // for the mask value itself, so 1u << 3 means the fourth entry of the table.
    Vector2 pos;
    Color32 colour;
    uint32_t masks; // bit i: matches kCompassDotMasks[i]
};
// The map is ordered by id, so agents that match the same mask are collected in rising id order,
// which keeps the expected dot order fixed.
std::map<AgentId, FakeAgent> g_agents;
AgentId g_player = 0, g_selected = 0;

// Turns the mask value back into its table index by searching kCompassDotMasks, then adds the
// agents that carry that bit. A mask that is not in the table adds nothing.
void FakeCollect(uint32_t mask, Array<AgentId>* out) {
    for (uint32_t i = 0; i < kCompassDotMaskCount; ++i)
        if (kCompassDotMasks[i].mask == mask)
            for (const auto& [id, a] : g_agents)
                if (a.masks & (1u << i)) out->Add(id);
}
// For an unknown id, which includes 0 when there is no player, this answers 0 and leaves the
// output untouched.
uint32_t FakePosition(AgentId id, Vector2* out) {
    auto it = g_agents.find(id);
    if (it == g_agents.end()) return 0;
    *out = it->second.pos;
    return 1;
}
// The count check comes first because operator[] on a map would insert an agent for an unknown id.
Color32 FakeColour(AgentId id) { return g_agents.count(id) ? g_agents[id].colour : 0; }
AgentId FakePlayer() { return g_player; }
AgentId FakeSelected() { return g_selected; }
// The initialisers are positional, so their order has to follow the member order of
// CompassAgentSource.
const CompassAgentSource kFake = {&FakeCollect, &FakePosition, &FakeColour, &FakePlayer, &FakeSelected};

class CompassDots : public GmPrefsHarness {
protected:
    // The agents, the player and the selection are globals that outlive a test, so they are
    // emptied before each one. The north-up flag is cleared here and again in TearDown, because a
    // test may leave it switched on.
    void SetUp() override {
        GmPrefsHarness::SetUp();
        g_agents.clear();
        g_player = g_selected = 0;
        CompassSetAgentSource(&kFake);
        PrSetFlag(kCompassNorthUpFlag, 0);
    }
    void TearDown() override {
        CompassSetAgentSource(nullptr);
        PrSetFlag(kCompassNorthUpFlag, 0);
        GmPrefsHarness::TearDown();
    }
    // A side of 256 keeps the dot sizes whole: 256 x 0.0234375 is exactly 6.
    const Rect face{0.0f, 0.0f, 256.0f, 256.0f};
};

TEST_F(CompassDots, OneDotPerAgentAndMatchingMask) {
    // With north up switched off the player is an ordinary dot, drawn last here because its mask
    // has the highest index of those in use.
    g_player = 1;
    g_agents[1] = {{0.0f, 0.0f}, 0xFF00FF00u, 1u << 6};
    g_agents[2] = {{1000.0f, 0.0f}, 0xFFFF0000u, (1u << 0) | (1u << 4)}; // two masks: two dots
    g_agents[3] = {{0.0f, 1000.0f}, 0xFF2040FFu, 1u << 3};               // style 2
    g_agents[4] = {{9000.0f, 0.0f}, 0xFFFFFFFFu, 1u << 0};               // off the compass
    g_selected = 3;
    CompassTarget t(0);
    t.SetRect(face);
    t.Update({0.0f, 0.0f}, {0.0f, 1.0f}, 0.016f);
    // Agent 2 counts twice for its two masks, agents 3 and 1 once each, and agent 4 at 9000 inches
    // falls outside the 4500 inch rim.
    ASSERT_EQ(t.DotCount(), 4u);
    // Draw order follows the masks: 0 (agent 2), 3 (agent 3), 4 (agent 2), 6 (the player).
    const AgentId order[] = {2, 3, 2, 1};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.Dot(i).agent, order[i]) << i;
    // Each dot takes four vertices in draw order, so v[0] belongs to agent 2 under mask 0, v[4] to
    // agent 3, and v[8] to agent 2 again under mask 4.
    const CompassDotVertex* v = t.Vertices();
    ASSERT_NE(v, nullptr);
    // The red channel goes from 255 to 127, which is 0x7F, while alpha stays at 0xFF.
    EXPECT_EQ(v[0].colour, 0xFF7F0000u) << "style 1 halves the channels";
    EXPECT_EQ(v[8].colour, 0xFFFF0000u) << "style 0 keeps them";
    EXPECT_FLOAT_EQ(v[4].u, 0.5f) << "style 2 takes the right half";
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    // Half size 256 x 0.0234375 = 6 around the point.
    const Vector2 p = t.Dot(0).point;
    // Vertex 0 lies on the left edge of the quad and vertex 3 on the bottom edge, each a half size
    // from the dot's point.
    EXPECT_FLOAT_EQ(v[0].x, p.x - 6.0f);
    EXPECT_FLOAT_EQ(v[3].y, p.y - 6.0f);
    EXPECT_TRUE(t.SelectShown());
    EXPECT_FALSE(t.ArrowShown());
}

// The player and agent 5 share the same mask, so the one dot left shows that the player is skipped
// by id and not by what it matches.
TEST_F(CompassDots, NorthUpSkipsThePlayerAndShowsTheArrow) {
    PrSetFlag(kCompassNorthUpFlag, 1);
    g_player = 1;
    g_agents[1] = {{0.0f, 0.0f}, 0xFF00FF00u, 1u << 6};
    g_agents[5] = {{100.0f, 0.0f}, 0xFF00FF00u, 1u << 6};
    CompassTarget t(0);
    t.SetRect(face);
    t.Update({0.0f, 0.0f}, {0.0f, 1.0f}, 0.016f);
    ASSERT_EQ(t.DotCount(), 1u);
    EXPECT_EQ(t.Dot(0).agent, 5u);
    EXPECT_TRUE(t.ArrowShown());
    EXPECT_FALSE(t.SelectShown()) << "nothing selected";
}

TEST_F(CompassDots, DotsBeyondTheSetAreDroppedAndLoggedOnce) {
    // All agents stand on the centre and match mask 0, so nothing but the cap can drop any of
    // them. Five more are made than the set holds.
    for (AgentId id = 1; id <= kCompassMaxDots + 5; ++id) g_agents[id] = {{0.0f, 0.0f}, 0xFFFFFFFFu, 1u};
    CompassTarget t(0);
    t.SetRect(face);
    // Both updates overflow the set, so the single log line expected below shows that the second
    // one does not log again.
    for (int frame = 0; frame < 2; ++frame) {
        t.Update({0.0f, 0.0f}, {0.0f, 1.0f}, 0.016f);
        EXPECT_EQ(t.DotCount(), kCompassMaxDots);
    }
    uint32_t lines = 0;
    // The comparison adds 0 or 1, which makes this a count of the log lines that name
    // CompassTarget.
    for (const std::wstring& l : LogLines()) lines += l.find(L"CompassTarget") != std::wstring::npos;
    EXPECT_EQ(lines, 1u);
}

// ---- Following ---------------------------------------------------------------------------------

TEST(CompassFollowing, ObservingFollowsAJumpSmoothly) {
    Compass c;
    c.target = {10000.0f, 0.0f};
    float last = 0.0f;
    // Sixty steps of 1/60 s make one second. Each step checks that the centre moves neither back
    // nor past the target, and the first one that it covers less than a tenth of the way.
    for (int i = 0; i < 60; ++i) {
        CompassFollow(&c, true, 1.0f / 60.0f);
        EXPECT_GE(c.center.x, last) << "no step back";
        EXPECT_LE(c.center.x, 10000.0f) << "no overshoot";
        if (i == 0) {
            EXPECT_LT(c.center.x, 1000.0f) << "not a jump";
        }
        last = c.center.x;
    }
    EXPECT_GT(c.center.x, 9000.0f) << "within about a second";
    // After a second second the centre has to be within 50 inches, since easing need not land
    // exactly on the target.
    for (int i = 0; i < 60; ++i) CompassFollow(&c, true, 1.0f / 60.0f);
    EXPECT_NEAR(c.center.x, 10000.0f, 50.0f);
    // Not observing: the centre is the target.
    c.target = {-5.0f, 7.0f};
    // The exact comparisons below hold because without observing the target is taken over in one
    // step, whatever the distance.
    CompassFollow(&c, false, 0.016f);
    EXPECT_EQ(c.center.x, -5.0f);
    EXPECT_EQ(c.center.y, 7.0f);
}

// ---- The frame ---------------------------------------------------------------------------------

class CompassFrame : public CompassDots {
protected:
    // The rectangle has the preferred proportion of 1 to 1.1, so the face fills the full width of
    // 200. One step is run before the frame is handed to the test.
    FrameId Make() {
        const FrameId f = Create(&CompassFrameProc, 0, 13, 0, L"Compass");
        FrameSetRect(f, FramePoint{100, 100}, FrameSize{200, 220});
        Step(0.016f);
        return f;
    }
    // Sends a control message and returns what it wrote. The value starts at 99, so a message that
    // nobody answers cannot pass for an answer of 0.
    uint32_t Ask(FrameId f, uint32_t code, intptr_t wp = 0) {
        uint32_t out = 99;
        // This message carries the slot in its first parameter, so the result pointer moves to the
        // second; the other queries take the pointer first.
        if (code == kCompassCtlIsPlaced) FrameSend(f, code, wp, reinterpret_cast<intptr_t>(&out));
        else FrameSend(f, code, reinterpret_cast<intptr_t>(&out), 0);
        return out;
    }
};

TEST_F(CompassFrame, DrawsFaceMinimapAndDots) {
    g_player = 1;
    g_agents[1] = {{0.0f, 0.0f}, 0xFF00FF00u, 1u << 6};
    const FrameId f = Make();
    EXPECT_EQ(Models(f, 5).size(), 1u) << "the face";
    const HGrModel* models = nullptr;
    EXPECT_EQ(FrameGetLayerModels(f, 4, &models), 4u) << "the drawings, the disc, the dots and the selection ring";
    EXPECT_EQ(FrameGetLayerModels(f, 8, &models), 2u) << "the player's arrow and the quest marker";
    FrameSize answer{0.0f, 0.0f};
    // The query holds a pointer to the answer, which the frame fills in during the send. An offer
    // of 200 x 200 comes back with the height kept and the width cut to 181.8.
    FrameSizeQuery q{200.0f, 200.0f, &answer};
    FrameMsgSend(f, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(answer.w, 200.0f * 0.9090909f);
    EXPECT_FLOAT_EQ(answer.h, 200.0f);
}

TEST_F(CompassFrame, ControlMessagesWithNothingArmed) {
    const FrameId f = Make();
    EXPECT_EQ(Ask(f, kCompassCtlIsArmed), 0u);
    EXPECT_EQ(Ask(f, kCompassCtlArmedSlot), kCompassNoSlot);
    for (uint32_t slot : {0u, 1u, 7u, 8u}) EXPECT_EQ(Ask(f, kCompassCtlIsPlaced, slot), 0u) << slot;
    uint32_t handled = 99;
    const float point[2] = {10.0f, 10.0f};
    // Here the first parameter is the point, and whether the placing was handled comes back
    // through the second.
    FrameSend(f, kCompassCtlPlaceAtScreen, reinterpret_cast<intptr_t>(point), reinterpret_cast<intptr_t>(&handled));
    EXPECT_EQ(handled, 0u) << "nothing was armed";
    // A slot above 8 from the key table is logged and ignored.
    FrameSend(f, kCompassCtlKey, 9, 0);
    uint32_t lines = 0;
    for (const std::wstring& l : LogLines()) lines += l.find(L"Compass: flag key for slot 9") != std::wstring::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Ask(f, kCompassCtlArmedSlot), kCompassNoSlot);
}

TEST_F(CompassFrame, KeepsItsLastCentreWithoutAPlayer) {
    // CompassUpdate is run on a bare Compass with no frame, but the map has to be created by hand
    // first.
    Compass c;
    c.map = std::make_unique<CompassMap>();
    g_player = 1;
    // The agent matches no mask and so has no dot; the centre needs only its position.
    g_agents[1] = {{300.0f, 400.0f}, 0xFF00FF00u, 0};
    CompassUpdate(&c, 0.016f);
    EXPECT_EQ(c.center.x, 300.0f);
    // Id 0 is not among the agents, so the position lookup fails and the update has to leave the
    // centre at (300, 400).
    g_player = 0;
    CompassUpdate(&c, 0.016f);
    EXPECT_EQ(c.center.x, 300.0f);
    EXPECT_EQ(c.center.y, 400.0f);
}

TEST_F(CompassFrame, NorthUpKeepsTheFaceStill) {
    Compass c;
    c.map = std::make_unique<CompassMap>();
    // The camera looks east, which differs from north in both components, so a mix-up of the
    // stored and the shown direction would fail the checks.
    c.upX = 1.0f;
    c.upY = 0.0f;
    PrSetFlag(kCompassNorthUpFlag, 1);
    CompassUpdate(&c, 0.016f);
    // The stored camera direction is kept, but the map is drawn with north up.
    EXPECT_EQ(c.shownUp.x, 0.0f);
    EXPECT_EQ(c.shownUp.y, 1.0f);
    // The direction is not set again before this update, so it can come only from the stored upX
    // and upY.
    PrSetFlag(kCompassNorthUpFlag, 0);
    CompassUpdate(&c, 0.016f);
    EXPECT_EQ(c.shownUp.x, c.upX);
    EXPECT_EQ(c.shownUp.y, c.upY);
}

// The face quad's texture corners run from -1 to 1: each layer's texture transform maps them onto
// the whole texture, the ring and glass still (slot 1) and the rose turned with the camera (slot
// 0). Left at identity, a layer shows a quarter of its texture and stretches the edge texels
// over the rest, which hides the dots and the minimap under the face.
TEST_F(CompassFrame, FaceTexturesCoverTheFaceAndTheRoseTurns) {
    CompassModel face;
    ASSERT_NE(face.Model(), HGrModel::None);
    struct Case {
        const char* what;
        Vector2 up;
        uint32_t slot;
        Vector3 corner;
        float u, v;
    };
    // The still layers map x to 0.5 + 0.5x and y to 0.5 - 0.5y, so (-1, 1) becomes (0, 0). With
    // the camera to the east the rose's top edge samples u = 1, the right side of the texture, and
    // its right edge samples v = 1, the bottom.
    const Case cases[] = {
        {"still layers: the centre", {0.0f, 1.0f}, 1, {0.0f, 0.0f, 0.0f}, 0.5f, 0.5f},
        {"still layers: the top left", {0.0f, 1.0f}, 1, {-1.0f, 1.0f, 0.0f}, 0.0f, 0.0f},
        {"still layers: the bottom right", {0.0f, 1.0f}, 1, {1.0f, -1.0f, 0.0f}, 1.0f, 1.0f},
        {"still layers do not turn", {1.0f, 0.0f}, 1, {-1.0f, 1.0f, 0.0f}, 0.0f, 0.0f},
        {"rose, north up: the top left", {0.0f, 1.0f}, 0, {-1.0f, 1.0f, 0.0f}, 0.0f, 0.0f},
        {"rose, looking east: the right edge", {1.0f, 0.0f}, 0, {1.0f, 0.0f, 0.0f}, 0.5f, 1.0f},
        {"rose, looking east: the top edge", {1.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        face.Update(c.up);
        uint32_t count = 0;
        const GrMatrix* slots = GrModelGetTextureSlots(GrModelFromHandle(face.Model()), &count);
        // The slot has to exist before it is indexed below, so a shortfall ends the test here.
        ASSERT_GT(count, c.slot) << c.what;
        Vector3 texel{};
        slots[c.slot].TransformPoint(&texel, c.corner);
        EXPECT_NEAR(texel.x, c.u, 1e-5f) << c.what;
        EXPECT_NEAR(texel.y, c.v, 1e-5f) << c.what;
    }
}

// ---- Quest marker ------------------------------------------------------------------------------

uint32_t g_activeQuest = 0;
// Stands in for the quest lookup, so a test picks the active quest by setting the global; SetUp
// puts it back to 0.
uint32_t FakeActiveQuest() { return g_activeQuest; }

class CompassQuest : public CompassDots {
protected:
    void SetUp() override {
        CompassDots::SetUp();
        g_activeQuest = 0;
        CompassSetActiveQuestSource(&FakeActiveQuest);
    }
    void TearDown() override {
        CompassSetActiveQuestSource(nullptr);
        CompassDots::TearDown();
    }
    // The note is zeroed first, so fields that a test does not name have a known value.
    static CharCliQuestNote Note(uint32_t quest, float x, float y) {
        CharCliQuestNote n{};
        n.quest = quest;
        n.position.x = x;
        n.position.y = y;
        return n;
    }
    static intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }
};

TEST_F(CompassQuest, NotesForTheActiveQuestOnly) {
    const FrameId f = Create(&CompassFrameProc, 0, 13, 0, L"Compass");
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{200, 220});
    // This target is separate from the one the compass frame may own. It is given the frame's id
    // because the flash is opened as that frame's child 0, which the checks below look for.
    CompassTarget t(f);
    t.SetRect(face);
    EXPECT_FALSE(t.QuestShown());
    // The active quest is chosen before any note is sent, because a note is compared with it on
    // arrival.
    g_activeQuest = 7;
    const CharCliQuestNote other = Note(8, 100.0f, 100.0f);
    t.OnQuestNote(kUiCharQuestSet, Arg(&other));
    EXPECT_FALSE(t.QuestShown()) << "another quest than the active one";
    const CharCliQuestNote active = Note(7, 100.0f, 100.0f);
    t.OnQuestNote(kUiCharQuestMarked, Arg(&active));
    EXPECT_TRUE(t.QuestShown());
    EXPECT_NE(FrameGetChild(f, 0), 0u) << "a new marker opens the flash";
    // A removal of another quest keeps it; a position that is not finite hides it.
    const uint32_t removedOther = 8;
    t.OnQuestNote(kUiCharQuestRemoved, Arg(&removedOther));
    EXPECT_TRUE(t.QuestShown());
    const CharCliQuestNote nowhere = Note(7, INFINITY, INFINITY);
    t.OnQuestNote(kUiCharQuestMoved, Arg(&nowhere));
    EXPECT_FALSE(t.QuestShown());
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
    t.OnQuestNote(kUiCharQuestActive, Arg(&active));
    // Clearing the active quest needs no argument and hides the marker whichever quest it stood
    // for.
    t.OnQuestNote(kUiCharQuestActiveCleared, 0);
    EXPECT_FALSE(t.QuestShown());
    // The flash ends by itself.
    t.OnQuestNote(kUiCharQuestSet, Arg(&active));
    // 1.2 s is longer than the flash's life of one second, so the child has to be gone while the
    // marker is still shown.
    Advance(1.2f);
    EXPECT_EQ(FrameGetChild(f, 0), 0u);
    EXPECT_TRUE(t.QuestShown()) << "the marker stays";
}

TEST_F(CompassQuest, BehindThePlayerAnArrowPulsesOnTheRim) {
    CompassTarget t(0);
    t.SetRect(face);
    // The goal is 20,000 inches south while the view looks north, far beyond the 4500 inch rim, so
    // the marker has to be held at the rim.
    t.ShowQuest(1, Vector2{0.0f, -20000.0f}, false);
    // Both start outside the pulse's range of 1.4 to 1.6, so the first sample replaces them.
    float low = 10.0f, high = 0.0f;
    // 400 steps of 0.05 s cover 20 seconds, enough samples to come within 0.01 of both ends of the
    // pulse.
    for (int i = 0; i < 400; ++i) {
        t.Update({0.0f, 0.0f}, {0.0f, 1.0f}, 0.05f);
        ASSERT_TRUE(t.QuestOnRim());
        low = std::fmin(low, t.QuestPulse());
        high = std::fmax(high, t.QuestPulse());
    }
    EXPECT_NEAR(low, 1.4f, 0.01f);
    EXPECT_NEAR(high, 1.6f, 0.01f);
    EXPECT_EQ(t.QuestAlpha(), 255);
}

TEST_F(CompassQuest, FadesNearTheCentre) {
    CompassTarget t(0);
    t.SetRect(face);
    struct Case {
        float distance; // inches north of the centre
        uint8_t alpha;
    };
    // |o| = d x 0.40625 / 4500; below 0.1015625 (1125 inches) alpha is floor(|o| x 2510.7693).
    const Case cases[] = {{0.0f, 0}, {562.5f, 127}, {2000.0f, 255}, {4000.0f, 255}};
    // For 562.5 inches |o| is 0.05078, and x 2510.7693 gives 127.5, so alpha is 127. At 1125
    // inches the ramp reaches 255 and stays there. Even the farthest row, 4000 inches, is inside
    // the rim, so none of them turns into the arrow.
    for (const Case& c : cases) {
        t.ShowQuest(1, Vector2{0.0f, c.distance}, false);
        t.Update({0.0f, 0.0f}, {0.0f, 1.0f}, 0.016f);
        EXPECT_FALSE(t.QuestOnRim()) << c.distance;
        EXPECT_NEAR(float(t.QuestAlpha()), float(c.alpha), 1.0f) << c.distance;
    }
}

} // namespace

} // namespace uicompass_compass_target_test
