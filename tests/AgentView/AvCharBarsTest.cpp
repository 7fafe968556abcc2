// Character presentation: name colours, the target filter, the floating bar's geometry and
// drawing, the damage display, glows over team colours, fades, party interest with the engaged
// count and the shadow's distance limit.
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvCharPresentSupport.h"
#include "tests/support/HvLogLines.h"
#include "Ui/At/AtApi.h"

#include <cmath>
#include <string>
#include <vector>

using namespace avpresent;

namespace {

// These ids are only keys into the client double's identity map. The flag noted beside each one
// takes effect through the Identity() rows that SetUp enters, so a new kind needs both a constant
// and a row.
constexpr uint32_t kNpc = 0x20000001;
constexpr uint32_t kTargetableDead = 0x20000002; // identity flag 0x8
constexpr uint32_t kPartyKind = 0x20000003;      // identity flag 0x10
constexpr uint32_t kNeverTargeted = 0x20000004;  // identity flag 0x10000

// Adds four identities to the shared presentation fixture. They use the same model and differ only
// in the flags word of their record, so a different result between two of them comes from that
// word.
class AvCharBarsTest : public CharPresentFixture {
protected:
    void SetUp() override {
        // The base must run first: it installs the client double by assigning a fresh Client,
        // which would wipe any identity entered before it.
        CharPresentFixture::SetUp();
        TheClient().identities[kNpc] = Identity(kCharFile);
        TheClient().identities[kTargetableDead] = Identity(kCharFile, 0x8);
        TheClient().identities[kPartyKind] = Identity(kCharFile, 0x10);
        TheClient().identities[kNeverTargeted] = Identity(kCharFile, 0x10000);
    }
    // Changes only the view's own death bit. The status word in v->copy is separate, and the
    // damage test sets kCharStatusDead there itself.
    static void SetDead(CAgentViewChar* v, bool dead) {
        if (dead)
            v->viewFlags |= kCharViewDead;
        else
            v->viewFlags &= ~kCharViewDead;
    }
};

// Each row is instance type, allegiance, player number, death and the expected colour. In instance
// 0 the client's own player 7 gets one colour, and other players are told apart by the second word
// of their rank entry. Player 10 has no entry, so the double answers null, and the expected colour
// is that of player 9. Allegiance 3 stays red there too.
TEST_F(AvCharBarsTest, NameColoursFollowDeathAllegianceAndThePlayersOfTowns) {
    TheClient().playerNumber = 7;
    TheClient().ranks[8] = {0, 1};
    TheClient().ranks[9] = {0, 2};
    const struct {
        uint32_t instance, allegiance, player;
        bool dead;
        Color32 colour;
    } cases[] = {
        {1, 3, 0, true, 0xFFA0A0A0u},  {1, 3, 0, false, 0xFFFF0000u}, {1, 6, 0, false, 0xFFA0FF00u},
        {1, 1, 0, false, 0xFF00FF00u}, {1, 4, 0, false, 0xFF00FF00u}, {1, 1, 7, false, 0xFF00FF00u},
        {0, 1, 7, false, 0xFF40FF40u}, {0, 1, 8, false, 0xFF9BBEFFu}, {0, 1, 9, false, 0xFF6060FFu},
        {0, 1, 10, false, 0xFF6060FFu}, {0, 3, 0, false, 0xFFFF0000u},
    };
    // Every row takes a new agent id, so no row inherits the view, allegiance or death bit of the
    // one before it.
    AgentId id = 10;
    for (const auto& c : cases) {
        UseMap(c.instance, kAgentMapIdNone);
        TheClient().allegiances[id] = c.allegiance;
        CAgentViewChar* v = Char(id, kNpc, c.player);
        SetDead(v, c.dead);
        EXPECT_EQ(AvCharNameColour(v), c.colour) << "instance " << c.instance << " allegiance " << c.allegiance
                                                 << " player " << c.player << (c.dead ? " dead" : "");
        ++id;
    }
}

TEST_F(AvCharBarsTest, TeamColoursReplaceNamesOnTeamMaps) {
    // The map is searched for by its flag instead of being named, so the test follows the constant
    // tables and skips when no row carries the bit.
    const uint32_t map = MapWithFlag(0x40000);
    if (map == kAgentMapIdNone) GTEST_SKIP() << "no map row with flag 0x40000";
    UseMap(1, map);
    // Both agents are hostile, which would make them red without a team colour. Agent 5 therefore
    // shows the team colour taking precedence, and agent 6 shows the fallback.
    TheClient().allegiances[5] = 3;
    TheClient().allegiances[6] = 3;
    CAgentViewChar* v = Char(5, kNpc);
    v->copy.teamColour = 2;
    EXPECT_EQ(AvCharNameColour(v, 0), ConstColorGetTeamColor(2));
    EXPECT_EQ(AvCharNameColour(v, 1), ConstColorGetTeamColor2(2));
    SetDead(v, true);
    const Color32 t = ConstColorGetTeamColor(2);
    // Each colour channel is scaled with integer division and alpha is left alone, so a channel of
    // 255 becomes 255 * 3 / 4 = 191. The expected value has to round down in the same way to match
    // exactly.
    const Color32 dark = (t & 0xFF000000u) | ((((t >> 16) & 0xFF) * 3 / 4) << 16) | ((((t >> 8) & 0xFF) * 3 / 4) << 8) |
                         ((t & 0xFF) * 3 / 4);
    EXPECT_EQ(AvCharNameColour(v), dark) << "darkened to three quarters when dead";
    CAgentViewChar* w = Char(6, kNpc);
    EXPECT_EQ(AvCharNameColour(w), 0xFFFF0000u) << "one team: a hostile stays red";
    // The double reads teamCount at each query, so the new count shows without another UseMap or a
    // new view.
    TheClient().teamCount = 2;
    EXPECT_EQ(AvCharNameColour(w), 0xFFA0A0A0u) << "several teams: a hostile without a team colour is grey";
}

TEST_F(AvCharBarsTest, DisplayNamesAddGuildTagsAndMarkTheDead) {
    TheClient().guildTags[4] = L"TAG";
    TheClient().playerNumber = 7;
    CAgentViewChar* player = Char(5, kNpc, 8);
    CAgentViewChar* npc = Char(6, kNpc);
    // The double gives every agent the same name, so this one value is the untagged reference for
    // all three characters.
    const CodedString name = AgentName(0);
    EXPECT_EQ(AvCharDisplayName(npc), name) << "the client's name as it is";
    EXPECT_EQ(AvCharDisplayName(player), name) << "no guild";
    player->copy.guild = 4;
    EXPECT_NE(AvCharDisplayName(player), name) << "name and tag";
    // Guild 3 has no entry in guildTags, so the tag query answers null and the name must come back
    // without a tag.
    player->copy.guild = 3;
    EXPECT_EQ(AvCharDisplayName(player), name) << "a guild whose tag is unknown";
    SetDead(npc, true);
    EXPECT_NE(AvCharDisplayName(npc), name);
    // Player 7 equals the client's playerNumber, which makes this the own character. Its guild 4
    // does have a tag, so only the setting can explain the plain name.
    CAgentViewChar* own = Char(9, kNpc, 7);
    own->copy.guild = 4;
    TheClient().ownTagHidden = 1;
    EXPECT_EQ(AvCharDisplayName(own), name) << "the own tag hidden by the setting";
}

// A row passes when a low mask bit admits its allegiance or kind and no higher bit excludes it.
// For a dead hostile with identity flag 0x8, mask 0x8 matches, adding 0x2000 rejects it, and
// adding 0x1000 changes nothing. Bits 0x4000000 and 0x8000000 do not select by themselves here:
// they raise the weight to 1 for a dead match and for allegiance 6.
TEST_F(AvCharBarsTest, TheTargetFilterSelectsByAllegianceDeathAndIdentity) {
    struct Case {
        uint32_t allegiance;
        bool dead;
        uint32_t identity;
        uint32_t mask;
        uint32_t match, weight;
    } cases[] = {
        // Allegiance bits.
        {1, false, kNpc, 219 & 0x1, 1, 0},
        {2, false, kNpc, 0x2, 1, 0},
        {3, false, kNpc, 0x8, 1, 0},
        {3, false, kNpc, 0x2, 0, 0},
        {4, false, kNpc, 0x10, 1, 0},
        {5, false, kNpc, 0x40, 1, 0},
        {6, false, kNpc, 0x80, 1, 0},
        {7, false, kNpc, 0xFF, 0, 0},
        // Alive exclusions.
        {3, false, kNpc, 0x8 | 0x100000, 0, 0},
        {3, false, kNpc, 0x8 | 0x80000, 1, 0},
        {1, false, kNpc, 0x1 | 0x40000, 0, 0},
        // The dead: only with identity flag 0x8, never with the allegiance's dead exclusion.
        {3, true, kNpc, 0x8, 0, 0},
        {3, true, kTargetableDead, 0x8, 1, 0},
        {3, true, kTargetableDead, 0x8 | 0x2000, 0, 0},
        {3, true, kTargetableDead, 0x8 | 0x1000, 1, 0},
        {3, true, kTargetableDead, 0x8 | 0x4000000, 1, 1},
        {6, false, kNpc, 0x80 | 0x8000000, 1, 1},
        // Forced in, and never.
        {7, false, kPartyKind, 0x20, 1, 0},
        {3, false, kNeverTargeted, 0xFFFFFFFF, 0, 0},
    };
    AgentId id = 10;
    for (const Case& c : cases) {
        TheClient().allegiances[id] = c.allegiance;
        CAgentViewChar* v = Char(id, c.identity);
        SetDead(v, c.dead);
        // No row expects 7, so the check below also proves that MatchesFilter writes the weight
        // when the character does not match.
        uint32_t weight = 7;
        EXPECT_EQ(v->MatchesFilter(c.mask, &weight) != 0, c.match != 0)
            << "allegiance " << c.allegiance << (c.dead ? " dead" : "") << " mask 0x" << std::hex << c.mask;
        EXPECT_EQ(weight, c.weight) << "mask 0x" << std::hex << c.mask;
        ++id;
    }
    // The controlled character is excluded by 0x2000000; a player is forced in by 0x100.
    TheClient().allegiances[40] = 1;
    // A null weight pointer is accepted when the caller wants only the match.
    CAgentViewChar* p = Char(40, kNpc, 3);
    EXPECT_EQ(p->MatchesFilter(0x100, nullptr), 1u);
    // Mask bit 0x1 still admits allegiance 1, so once the character is controlled, the exclusion
    // bit must win over it.
    AvCharSetControlled(p, 1);
    EXPECT_EQ(p->MatchesFilter(0x1 | 0x2000000, nullptr), 0u);
}

// The bar runs from -13.5 to 13.5, 27 units, and each cap is the smaller of half the fill and
// 1/63. Fill 0.02 gives caps of 0.01 and no middle. Fill 0.5 gives caps of 27/63, about 0.43, a
// middle of about 12.64, and the empty part starting at 0. Fill 2/63 is the boundary where the
// middle just vanishes.
TEST(AvCharBarGeometry, CapsAndSegmentsFollowTheFill) {
    const struct {
        float fill, cap;
    } cases[] = {{0.02f, 0.01f}, {0.5f, 1.0f / 63.0f}, {2.0f / 63.0f, 1.0f / 63.0f}, {0.0f, 0.0f}, {1.0f, 1.0f / 63.0f}};
    for (const auto& c : cases) {
        // Each vertex has seven floats and each quad four vertices, so quad 3 starts at vertex 12.
        // Float 1 runs along the bar, float 2 across it, and floats 4 and 6 hold the rows of the
        // two texture sets.
        float v[kCharBarVertices * 7];
        AvCharFloatingBarGeometry(c.fill, 1, v);
        auto y = [&](uint32_t vertex) { return v[vertex * 7 + 1]; };
        // Quad 0 spans the cap, quad 1 the middle, quad 2 the cap, quad 3 the rest.
        EXPECT_NEAR(y(1) - y(0), 27.0f * c.cap, 1e-4f) << c.fill;
        EXPECT_NEAR(y(5) - y(4), 27.0f * (c.fill - 2 * c.cap), 1e-4f) << c.fill;
        EXPECT_NEAR(y(9) - y(8), 27.0f * c.cap, 1e-4f) << c.fill;
        EXPECT_NEAR(y(12), 27.0f * c.fill - 13.5f, 1e-4f) << c.fill;
        EXPECT_NEAR(y(13), 13.5f, 1e-4f) << c.fill;
        EXPECT_NEAR(y(0), -13.5f, 1e-4f);
        // Texture rows: 2 for the filled part, 3 for the rest; the colour row in the second set.
        EXPECT_NEAR(v[0 * 7 + 4], 66.0f / 128.0f, 1e-6f);
        EXPECT_NEAR(v[12 * 7 + 4], 98.0f / 128.0f, 1e-6f);
        EXPECT_NEAR(v[14 * 7 + 4], 126.0f / 128.0f, 1e-6f);
        EXPECT_NEAR(v[0 * 7 + 6], 34.0f / 128.0f, 1e-6f);
        EXPECT_EQ(v[0 * 7 + 2], 1.5f);
        EXPECT_EQ(v[2 * 7 + 2], -1.5f);
    }
}

TEST_F(AvCharBarsTest, TheBarShowsOverAHighlightedOrHurtCharacterAndTheMarkerBobs) {
    if (!GrDeviceExists()) GTEST_SKIP() << "no device";
    AgentViewSetCamera({-1000, 0, -100}, {0, 0, 0});
    CAgentViewChar* v = Char(5, kNpc);
    // Draws once and returns how many models were added. The handles placed in the list are closed
    // here, so repeated calls leave none open.
    auto drawn = [&]() {
        Array<HGrModel> list;
        const uint32_t n = AvCharFloatingBarDraw(v, &list);
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        return n;
    };
    EXPECT_EQ(drawn(), 0u) << "full health, not highlighted";
    v->floatingBarFill = 0.5f;
    EXPECT_EQ(drawn(), 1u) << "hurt: the bar alone";
    float fill = 0;
    // Row starts at 9, which no check expects, so the later comparison with 0 shows that the call
    // filled it in.
    uint32_t row = 9, builds = 0;
    ASSERT_NE(AvCharFloatingBarOf(v, &fill, &row, &builds), nullptr);
    EXPECT_EQ(fill, 0.5f);
    EXPECT_EQ(row, 0u);
    const uint32_t before = builds;
    // The change is 0.003, under the 0.005 step, so drawing must reuse the geometry and leave the
    // build count where it was.
    v->floatingBarFill = 0.503f;
    drawn();
    AvCharFloatingBarOf(v, &fill, nullptr, &builds);
    EXPECT_EQ(builds, before) << "a move below 0.005 keeps the quads";
    v->flags |= kAvFlagHighlighted;
    EXPECT_EQ(drawn(), 2u) << "highlighted: the bar and the marker";
    AvCharFloatingBarOf(v, nullptr, &row, nullptr);
    EXPECT_EQ(row, 1u);
    // Not in towns, not too near or far, not when hidden or dead.
    UseMap(0, kAgentMapIdNone);
    EXPECT_EQ(drawn(), 0u);
    // Each condition is restored before the next is tried, so every zero below has a single cause.
    // The camera returns to 1,000 before hiding, and everything is shown again before the death
    // check.
    UseMap(1, kAgentMapIdNone);
    AgentViewSetCamera({-3100, 0, 0}, {0, 0, 0});
    EXPECT_EQ(drawn(), 0u);
    AgentViewSetCamera({-50, 0, 0}, {0, 0, 0});
    EXPECT_EQ(drawn(), 0u);
    AgentViewSetCamera({-1000, 0, 0}, {0, 0, 0});
    AgentViewHideAll();
    EXPECT_EQ(drawn(), 0u);
    AgentViewShowAll();
    SetDead(v, true);
    EXPECT_EQ(drawn(), 0u);
    // The phase advances by 8 per second, modulo 2 pi.
    AvCharMarkerAdvance(0.5f);
    // The starting phase is read, not assumed, because earlier advances count too. Half a second
    // adds 4 radians: from a phase of 4 the sum is 8, which wraps to about 1.717.
    const float p0 = AvCharMarkerPhase();
    AvCharMarkerAdvance(0.5f);
    EXPECT_NEAR(std::fmod(p0 + 4.0f, 6.28318530718f), AvCharMarkerPhase(), 1e-4f);
}

TEST_F(AvCharBarsTest, AStrangerHitByAStrangerShowsNoNumberButItsBarChanges) {
    TheClient().playerNumber = 7;
    TheClient().ownAgent = 9;
    CAgentViewChar* stranger = Char(5, kNpc);
    stranger->copy.bars[1].maximum = 400;
    // Clears whatever creating the character may have sent, so the counts below cover the hit
    // alone.
    HeardLog().clear();
    AvCharShowDamage(stranger, 6, -0.25f, -0.25f, 0, 0);
    EXPECT_EQ(CountHeard(kAvNotifyEvent), 0u);
    EXPECT_EQ(CountHeard(0x1000000B), 0u);
    EXPECT_FLOAT_EQ(stranger->copy.bars[1].value, 0.75f) << "the bar changes";
    // Hit by the player's own character: the number shows and the loss is told.
    FrameSubscribe(m_frame, 0x1000000B);
    TheClient().allegiances[8] = 1;
    CAgentViewChar* friendView = Char(8, kNpc);
    // The change is a fraction of the maximum: 0.25 of 400 is the 100 points expected in the
    // message, while the bar itself drops to 0.75. The source, 9, is the client's ownAgent.
    friendView->copy.bars[1].maximum = 400;
    AvCharShowDamage(friendView, 9, -0.25f, -0.25f, 0, 0);
    ASSERT_EQ(CountHeard(0x1000000B), 1u);
    for (const Heard& h : HeardLog()) {
        if (h.code == 0x1000000B) {
            EXPECT_EQ(uint32_t(h.words[0]), 100u) << "100 points lost";
        }
    }
    EXPECT_FLOAT_EQ(friendView->copy.bars[1].value, 0.75f);
    // A dead character's bar stays.
    friendView->copy.status |= kCharStatusDead;
    AvCharShowDamage(friendView, 9, -0.25f, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(friendView->copy.bars[1].value, 0.75f);
}

// The health number the damage raises, read as its tag reads its record: the digits' kind 0
// (coloured by the sign and by who caused the change), the source agent in the source's place,
// the signed number, and for a skill its id, label mode and coded name.
AtModelNumberInfo s_barsNumberHeard{};
uint32_t s_barsNumbersHeard = 0;
// Frame callbacks are plain functions, so the result goes into file-level variables. The record is
// copied to be read after the notification returns, but the copy is shallow: skillName still
// points at the sender's text. Other codes and null records are ignored.
intptr_t BarsNumberTagReader(const FrameMsg* msg, intptr_t wparam, intptr_t) {
    if (msg->code == kAvNotifyEvent && wparam) {
        s_barsNumberHeard = *reinterpret_cast<const AtModelNumberInfo*>(wparam);
        ++s_barsNumbersHeard;
    }
    return 0;
}

TEST_F(AvCharBarsTest, TheHealthNumberOfAHitNamesItsSourceAndItsDigitsKind) {
    TheClient().playerNumber = 7;
    TheClient().ownAgent = 9;
    TheClient().allegiances[8] = 1;
    CAgentViewChar* v = Char(8, kNpc);
    v->copy.bars[1].maximum = 400;
    v->opacity = 255;
    v->maxOpacity = 255;
    const FrameId reader = FrameCreate(0, 0, 0, &BarsNumberTagReader, 0, nullptr);
    FrameSubscribe(reader, kAvNotifyEvent);
    // The counter outlives a single run of the test, so it starts again from zero before the first
    // hit.
    s_barsNumbersHeard = 0;
    AvCharShowDamage(v, 9, -0.25f, -0.25f, 0, 0);
    ASSERT_EQ(s_barsNumbersHeard, 1u);
    // Agent 8, source 9 and kind 0 are all different, so a record with two of these fields swapped
    // would fail.
    EXPECT_EQ(s_barsNumberHeard.agent, 8u);
    EXPECT_EQ(s_barsNumberHeard.numberKind, 0u) << "not the source's id";
    EXPECT_EQ(s_barsNumberHeard.source, 9u) << "not the colour";
    EXPECT_EQ(s_barsNumberHeard.value, -100);
    EXPECT_EQ(s_barsNumberHeard.skill, 0u);
    EXPECT_EQ(s_barsNumberHeard.skillName, nullptr);
    // By a skill: its id, the label mode and its coded name; the loss notice names the skill.
    FrameSubscribe(m_frame, kAvNotifyDamage);
    // Limits the count to the second hit. A tenth of 400 is 40: the notice carries that loss as a
    // positive number followed by the skill id, while the floating number below is signed, -40.
    HeardLog().clear();
    AvCharShowDamage(v, 9, -0.1f, -0.1f, 3421, 0);
    ASSERT_EQ(s_barsNumbersHeard, 2u);
    ASSERT_EQ(CountHeard(kAvNotifyDamage), 1u);
    for (const Heard& h : HeardLog()) {
        if (h.code == kAvNotifyDamage) {
            EXPECT_EQ(h.words, (std::vector<uintptr_t>{40, 3421}));
        }
    }
    EXPECT_EQ(s_barsNumberHeard.numberKind, 0u);
    EXPECT_EQ(s_barsNumberHeard.source, 9u);
    EXPECT_EQ(s_barsNumberHeard.value, -40);
    EXPECT_EQ(s_barsNumberHeard.skill, 3421u);
    EXPECT_EQ(s_barsNumberHeard.labelMode, 1u);
    EXPECT_EQ(s_barsNumberHeard.labelStyle, 7u);
    ASSERT_NE(s_barsNumberHeard.skillName, nullptr);
    // Both sides are wrapped in std::wstring so that the coded text is compared and not the
    // addresses of two buffers.
    EXPECT_EQ(std::wstring(s_barsNumberHeard.skillName), std::wstring(TextEncode(ConstSkillFind(3421)->name)));
    FrameDestroy(reader);
}

TEST_F(AvCharBarsTest, AGlowSurvivesALaterTeamColourChange) {
    CAgentViewChar* v = Char(5, kNpc);
    Frame(v, 0.01f); // the first drawn frame applies the team colour
    ASSERT_TRUE(v->flags & kAvFlagDrawn);
    AvCharApplyGlow(v, 3);
    EXPECT_EQ(v->viewFlags & (kCharViewTint | kCharViewGlowTint), kCharViewTint | kCharViewGlowTint);
    const uint32_t c = ConstGlowGet(3)->color;
    ModelInstance* m = ModelFromHandle(v->model);
    EXPECT_FLOAT_EQ(m->properties[0][0], float((c >> 16) & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(m->properties[0][3], 1.0f);
    // The team colour is reapplied directly, then hidden and shown again. None of the three steps
    // may clear the glow's tint bits or its fourth property value.
    AvCharApplyTeamColour(v);
    AvCharSetTeamColourShown(v, 0);
    AvCharSetTeamColourShown(v, 1);
    EXPECT_EQ(v->viewFlags & (kCharViewTint | kCharViewGlowTint), kCharViewTint | kCharViewGlowTint);
    EXPECT_FLOAT_EQ(m->properties[0][3], 1.0f);
    // The capture begins only now, so its single line belongs to the invalid row and not to the
    // valid glow above.
    HvLogLines log;
    AvCharApplyGlow(v, 11);
    EXPECT_EQ(log.Lines().size(), 1u) << "a glow row out of range is logged";
}

TEST_F(AvCharBarsTest, AFadeMovesAtItsRateAndStopsAtTheTarget) {
    CAgentViewChar* v = Char(5, kNpc);
    // Going from 1 to 0 in 500 ms is a rate of 2 per second, so 0.25 s leaves 0.5, and 127.5 of
    // 255 rounds to 128. The next 0.3 s would overshoot to -0.1, so the update must stop at the
    // target and clear the rate.
    AvCharFadeTo(v, 0.0f, 500);
    AvCharUpdateOpacity(v, 0.25f);
    EXPECT_FLOAT_EQ(v->opacityNow, 0.5f);
    EXPECT_EQ(v->maxOpacity, 128);
    EXPECT_TRUE(v->flags & kAvFlagKeepOpacity);
    AvCharUpdateOpacity(v, 0.3f);
    EXPECT_EQ(v->opacityNow, 0.0f) << "exactly the target";
    EXPECT_EQ(v->opacityRate, 0.0f);
    EXPECT_EQ(v->maxOpacity, 0);
    // A duration of zero applies the target at once, without an update. Back at full opacity, the
    // keep-opacity flag is dropped.
    AvCharFadeTo(v, 1.0f, 0);
    EXPECT_EQ(v->opacityNow, 1.0f);
    EXPECT_EQ(v->maxOpacity, 255);
    EXPECT_FALSE(v->flags & kAvFlagKeepOpacity);
}

TEST_F(AvCharBarsTest, ACombatReadyCharacterMovesTheEngagedCountWithItsInterest) {
    CAgentViewChar* v = Char(5, kPartyKind);
    EXPECT_FALSE(v->viewFlags & kCharViewOfInterest) << "not in the party";
    // The bit is set by hand while the character is of no interest, so the engaged count must stay
    // at 0: it needs both conditions.
    v->viewFlags |= kCharViewCombatReady;
    EXPECT_EQ(AgentViewAnyEngaged(), 0u);
    // Changing the double's party list tells nobody, so AvCharUpdateInterest has to be called to
    // ask again. The count moves only when the answer changes, which keeps repeated updates from
    // counting a character twice.
    TheClient().partyAgents = {5};
    AvCharUpdateInterest(v);
    EXPECT_TRUE(v->viewFlags & kCharViewOfInterest);
    EXPECT_EQ(AgentViewAnyEngaged(), 1u);
    AvCharUpdateInterest(v);
    EXPECT_EQ(AgentViewAnyEngaged(), 1u) << "no change, no count";
    TheClient().partyAgents = {};
    AvCharUpdateInterest(v);
    EXPECT_EQ(AgentViewAnyEngaged(), 0u);
    v->viewFlags &= ~kCharViewCombatReady;
}

TEST_F(AvCharBarsTest, AShadowBeyondItsDistanceIsReleased) {
    AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
    // The character stands at x = 100, so the first camera is 100 away and the later one at -2000
    // is 2,100 away, past the 1,500 limit.
    CAgentViewChar* v = Char(5, kNpc, 0, 100, 0);
    uint32_t advanced = 0;
    AvCharUpdateShadow(v, &advanced, 0.01f);
    EXPECT_EQ(v->shadow, HShadow::None) << "no shadows while the shadow module is stopped";
    AgentShadowInit();
    AvCharUpdateShadow(v, &advanced, 0.01f);
    EXPECT_NE(v->shadow, HShadow::None) << "near: a shadow";
    AgentViewSetCamera({-2000, 0, 0}, {1, 0, 0});
    AvCharUpdateShadow(v, &advanced, 0.01f);
    EXPECT_EQ(v->shadow, HShadow::None) << "beyond 1,500: released";
    EXPECT_EQ(advanced, 0u);
    // Stops the module again, the state the first check of this test depends on.
    AgentShadowShutdown();
}

struct Played {
    Vector3 at;
    float range;
};
// The sound callback is a lambda without captures, so it can reach its record only through static
// storage. The list therefore survives the test and must be cleared before use.
std::vector<Played>& PlayedSounds() {
    static std::vector<Played> p;
    return p;
}

TEST_F(AvCharBarsTest, AnImpactSoundsASparkAtTheTargetAndNotForATargetWithoutAView) {
    // Static, so the table outlives every use made through the installed pointer until nullptr
    // replaces it at the end. Entries not assigned here stay null.
    static AgentViewSoundCalls calls{};
    calls.SndPlay3d = [](const wchar_t*, SndPlayFlags, const Vector3& at, float range) {
        PlayedSounds().push_back({at, range});
        return HSound::None;
    };
    AgentViewSetSoundCalls(&calls);
    PlayedSounds().clear();
    AgentSoundInit();
    Model(9172, EffectModel()); // the sparks of plain and strong hits
    Model(80843, EffectModel());
    // Reporting no file as ready keeps each spark waiting, which lets the test count sparks
    // through AvCharPendingCount.
    ModelPreloadSetReadyProbe([](FileId, HFile) { return 0; }); // the spark waits for its file
    CAgentViewChar* attacker = Char(5, kNpc, 0, 0, 0);
    CAgentViewChar* target = Char(6, kNpc, 0, 100, 0);
    attacker->weaponClass = 2;
    AvCharShowImpact(attacker, 99, 0, 0);
    EXPECT_TRUE(PlayedSounds().empty()) << "no view: nothing";
    EXPECT_EQ(AvCharPendingCount(), 0u);
    AvCharShowImpact(attacker, target->agentId, 0, 0);
    ASSERT_EQ(PlayedSounds().size(), 1u) << "the strike sound";
    // The attacker stands at x = 0 and the target at 100, so the coordinate tells whose position
    // was used.
    EXPECT_EQ(PlayedSounds()[0].at.x, 100.0f) << "at the target";
    EXPECT_EQ(PlayedSounds()[0].range, 0.0f);
    EXPECT_EQ(AvCharPendingCount(), 1u) << "the spark";
    AvCharShowImpact(attacker, target->agentId, 0x40000 | 0x10000, 0);
    EXPECT_EQ(PlayedSounds().size(), 1u) << "flag 0x40000: no sound";
    EXPECT_EQ(AvCharPendingCount(), 2u) << "but a spark";
    // The controlled attacker with a bow sounds over 2,000 inches.
    AvCharSetControlled(attacker, 1);
    attacker->stance = 4;
    AvCharShowImpact(attacker, target->agentId, 0, 0);
    ASSERT_EQ(PlayedSounds().size(), 2u);
    EXPECT_EQ(PlayedSounds()[1].range, 2000.0f);
    // The target goes first, then the sound module is shut down, and the call table is withdrawn
    // last, so it is still installed during the shutdown.
    AgentViewRemoveCharacter(6);
    AgentSoundShutdown();
    AgentViewSetSoundCalls(nullptr);
}

// Mapped bits add up: 0x811 is 0x800, 0x10 and 0x1, giving 0x2 + 0x20 + 0x1 = 0x23. Material 0x8
// is the fallback when nothing maps, as for 0 and for 0x20000, and it is absent as soon as one bit
// does.
TEST(AvCharMaterial, FlagsTranslateBitByBit) {
    const struct {
        uint32_t flags, material;
    } cases[] = {{0, 0x8},          {0x1, 0x1},      {0x800, 0x2},   {0x400, 0x4},  {0x2000, 0x10}, {0x10, 0x20},
                 {0x8, 0x40},       {0x80, 0x80},    {0x100, 0x100}, {0x4000, 0x200}, {0x4001, 0x201},
                 {0x4800, 0x202},   {0x811, 0x23},   {0x20000, 0x8}};
    for (const auto& c : cases) EXPECT_EQ(AvCharMaterialFromFlags(c.flags), c.material) << std::hex << c.flags;
}

TEST_F(AvCharBarsTest, RandomPartsFavourTheBody) {
    uint32_t counts[8] = {};
    for (int i = 0; i < 800; ++i) {
        const uint32_t p = AvCharRandomPart();
        // Stops the test before a part outside the range could index past the counts array.
        ASSERT_TRUE(p >= 2 && p <= 6) << p;
        ++counts[p];
    }
    // Three eighths of 800 draws is about 300 for part 2. If every part from 3 to 6 has a share,
    // part 6 gets at most two eighths, about 200, so the comparison leaves ample room for chance.
    EXPECT_GT(counts[2], counts[6]) << "part 2 is three of the eight";
    CAgentViewChar* v = Char(5, kNpc);
    EXPECT_NE(AvCharPartMaterial(v, 2), 0u);
}

} // namespace
