// The effect monitor in the UI harness over the character service fed through its own messages:
// the grid and size rules, the sort groups and re-activation, the agent's rebuild, the skill
// entries' instances, levels and countdown on the injected clock, the status entries (morale
// texts and icons, tally), the tooltip preference, and buff ids shared by two agents.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using svctest::SvcMsg;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_effect_test {

using UiRect = struct FrameRect;

namespace {

// SetUp gives both agents a neutral morale of 100, so neither shows a morale entry until a test
// sets another value.
constexpr uint32_t kAgent = 40, kOther = 41;

// Preference flags the first link below reports as set. They live outside the fixture because a
// lambda without captures cannot reach its members; SetUp clears them so that no test inherits
// another's flags.
std::set<uint32_t> g_flags;
// The entries are matched by position, so their order must follow the struct. Only the first has
// behaviour; the rest return 0 or do nothing.
const GmSkLinks kLinks = {
    [](uint32_t flag) -> uint32_t { return g_flags.count(flag) ? 1 : 0; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t, uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
};

// Searches upwards from after + 1, so feeding a result back in walks through all skills of one
// type. Skill 0 is never returned, which leaves 0 free to mean "none left". The counter skill is
// skipped because it gets the counter entry instead of a skill entry.
uint32_t SkillOfType(uint32_t type, uint32_t after = 0) {
    for (uint32_t s = after + 1; s < kConstSkillCount; ++s)
        if (s != kGmEffectCounterSkill && ConstSkillGet(s)->type == type) return s;
    return 0;
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Each test runs against fresh mission and character contexts placed in the global property slots.
// Effects enter as service messages and the tests read the result from the monitor's child frames.
// Added entries are checked straight after the message; after a removal the tests run a Step
// before they expect the entry to be gone.
class GmEffectTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before anything is built on a broken harness.
        if (HasFatalFailure()) return;
        g_flags.clear();
        SvcTestRegisterTablesAgain();
        GmSkTestSetLinks(&kLinks);
        // The slots are shared by the whole process; what they held is kept here and put back by
        // TearDown.
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
        // Neutral morale: an agent without a morale record shows a morale entry.
        for (uint32_t a : {kAgent, kOther}) CharCliMoraleSet(a, 100);
    }
    void TearDown() override {
        // The frames go first, with a step to finish their destruction, while the character
        // context they read is still in its slot.
        FrameDestroyChildren(Parent());
        Step(0.016f);
        // The fixture keeps no pointer to its character context, so it must be destroyed through
        // the slot before the slot is restored; the other order would destroy the previous
        // context.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        GmSkTestSetLinks(nullptr);
        UiSkillHarness::TearDown();
    }

    // Effects: untimed {agent, source, skill, level key, buff} or timed {agent, skill, key, buff, s}.
    static void Effect(uint32_t agent, uint32_t skill, uint32_t key, uint32_t buff, uint32_t source = 7) {
        // The message wants the source before the skill, unlike this helper's parameters. A failed
        // ASSERT here only leaves the helper; the calling test runs on.
        ASSERT_EQ(SvcMsg(65).U(agent).U(source).U(skill).U(key).U(buff).Deliver(), 1);
    }
    static void Timed(uint32_t agent, uint32_t skill, uint32_t key, uint32_t buff, float seconds) {
        ASSERT_EQ(SvcMsg(66).U(agent).U(skill).U(key).U(buff).U(Bits(seconds)).Deliver(), 1);
    }
    static void Removed(uint32_t agent, uint32_t buff) { ASSERT_EQ(SvcMsg(68).U(agent).U(buff).Deliver(), 1); }

    // Message 70 sets the watched agent, and agent 0 clears it. The default rectangle is 600 x 52
    // units, one row of 52-unit icons. Effects already held by the service get their entries when
    // the agent is set.
    FrameId Monitor(UiRect at = {424, 0, 1024, 52}, uint32_t style = 0, uint32_t agent = kAgent) {
        const FrameId m = CreateAt(&GmEffectProc, at, style, 75);
        Step(0.016f);
        FrameSend(m, 70, intptr_t(agent), 0);
        Step(0.016f);
        return m;
    }
    // Child ids in sibling order, which the tests take as the sort order of the entries.
    static std::vector<uint32_t> Ids(FrameId monitor) {
        std::vector<uint32_t> ids;
        for (FrameId c = FrameGetFirstChild(monitor); c; c = FrameGetNextChild(c)) ids.push_back(FrameGetChildId(c));
        return ids;
    }
    // Tells whether the entry has that floater as a child, as 0 or 1 and not as a count, so a sum
    // over entries is 0 only when none of them pops.
    static uint32_t Pops(FrameId entry, uint32_t floater) { return FrameGetChild(entry, floater) ? 1u : 0u; }

    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
};

} // namespace

TEST(GmEffectRules, WantedSizeByShape) {
    struct Case {
        float w, h, icon;
        uint32_t n;
        float outW, outH;
    };
    // First row traced: 104 / 52 gives 2 rows, 7 entries need 4 columns, so 4 x 52 = 208 wide and
    // 2 x 52 = 104 high. The tall shapes swap the two axes.
    const Case cases[] = {
        {500, 104, 52, 7, 208, 104}, // wide: 2 rows, ceil(7 / 2) columns
        {600, 52, 52, 9, 468, 52},   // one row
        {52, 600, 52, 3, 52, 156},   // tall: one column
        {104, 500, 52, 7, 104, 208}, // tall: 2 columns
        {0, 0, 52, 4, 1, 1},         // nothing offered: edges of one unit, no division by zero
        {500, 0.5f, 52, 3, 3, 1},    // a row below one unit counts as one
        {500, 104, 0, 2, 1, 2},      // icon size 0: edges of one unit
    };
    for (const Case& c : cases) {
        const FrameSize s = GmEffectWantedSize(c.w, c.h, c.icon, c.n);
        EXPECT_FLOAT_EQ(s.w, c.outW) << c.w << "x" << c.h << " n " << c.n;
        EXPECT_FLOAT_EQ(s.h, c.outH) << c.w << "x" << c.h << " n " << c.n;
    }
}

TEST(GmEffectRules, TooltipAnchorsAndMoraleTexts) {
    // Indexed by the three direction bits. Bit 0 swaps 5 with 3 and 12 with 10; bit 1 swaps 5 with
    // 12 and 3 with 10; bit 2 changes the second anchor, as from {5, 12} at 0 to {5, 3} at 4.
    const uint32_t expected[8][2] = {{5, 12}, {3, 10}, {12, 5}, {10, 3}, {5, 3}, {3, 5}, {12, 10}, {10, 12}};
    for (uint32_t d = 0; d < 8; ++d) {
        uint32_t w[2];
        GmEffectTooltipAnchors(d, w);
        EXPECT_EQ(w[0], expected[d][0]) << d;
        EXPECT_EQ(w[1], expected[d][1]) << d;
    }
    struct Case {
        uint32_t morale;
        const wchar_t* text;
    };
    // The text is the signed distance from 100. Morale is unsigned, so 90 and 0 check that the
    // difference does not wrap round.
    for (const Case& c : {Case{110, L"+10%"}, Case{90, L"-10%"}, Case{0, L"-100%"}, Case{1200, L"+1100%"}}) {
        wchar_t text[16];
        GmEffectMoraleText(c.morale, text, 16);
        EXPECT_EQ(std::wstring(text), c.text) << c.morale;
    }
}

TEST_F(GmEffectTest, SortGroupsPutStatusEntriesFirstAndTypesInOrder) {
    const uint32_t type8 = SkillOfType(8), type4 = SkillOfType(4), type3 = SkillOfType(3);
    ASSERT_TRUE(type8 && type4 && type3);
    CharCliMoraleSet(kAgent, 110);
    const FrameId m = Monitor();
    // The effects arrive in the reverse of the expected order, so plain insertion order cannot
    // pass.
    Effect(kAgent, type3, 1, 10);
    Effect(kAgent, type4, 1, 11);
    Effect(kAgent, type8, 1, 12);
    Effect(kAgent, kGmEffectCounterSkill, 0, 13);
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{kGmEffectChildCounter, kGmEffectChildMorale, type8 + 4, type4 + 4, type3 + 4}));
    // Skill 1912 stands for the counter: no skill entry of it.
    EXPECT_EQ(FrameGetChild(m, kGmEffectCounterSkill + 4), 0u);
    EXPECT_EQ(GmEffectSortGroup(type8 + 4), 4u);
    EXPECT_EQ(GmEffectSortGroup(type3 + 4), 9u);
}

TEST_F(GmEffectTest, ReactivationMovesBehindItsGroupAndPopsOnlyOnAChange) {
    const uint32_t a = SkillOfType(3), b = SkillOfType(3, a), c = SkillOfType(4);
    ASSERT_TRUE(a && b && c);
    const FrameId m = Monitor();
    Effect(kAgent, a, 1, 10);
    Effect(kAgent, b, 1, 11);
    Effect(kAgent, c, 1, 12);
    Advance(1.0f); // the pops end
    const FrameId ea = FrameGetChild(m, a + 4), eb = FrameGetChild(m, b + 4);
    // Both entries must be quiet here, or a leftover first pop would be taken for one caused by
    // the re-activation below.
    ASSERT_EQ(Pops(ea, 1) + Pops(eb, 1), 0u);
    // The type 4 skill was added last but stands first, since its group sorts before that of type
    // 3; within type 3 the order of arrival holds.
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{c + 4, a + 4, b + 4}));
    const int32_t layer = FrameGetLayer(ea);
    // A second instance of a re-activates it: it moves behind b and pops again above the others.
    Effect(kAgent, a, 2, 20);
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{c + 4, b + 4, a + 4}));
    EXPECT_EQ(Pops(ea, 1), 1u);
    EXPECT_GT(FrameGetLayer(ea), layer);
    Advance(1.0f);
    // Already last within its group: no move, no pop.
    Effect(kAgent, a, 3, 21);
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{c + 4, b + 4, a + 4}));
    EXPECT_EQ(Pops(ea, 1), 0u);
}

TEST_F(GmEffectTest, NineEntriesFillOneLineFromTheRightEdge) {
    std::vector<uint32_t> skills;
    for (uint32_t s = SkillOfType(3); skills.size() < 9 && s; s = SkillOfType(3, s)) skills.push_back(s);
    ASSERT_EQ(skills.size(), 9u);
    const FrameId m = Monitor({424, 0, 1024, 52});
    for (uint32_t i = 0; i < 9; ++i) Effect(kAgent, skills[i], 1, 100 + i);
    Step(0.016f);
    EXPECT_EQ(GmEffectRead(m).direction & kGmEffectRight, uint32_t(kGmEffectRight));
    uint32_t i = 0;
    for (FrameId c = FrameGetFirstChild(m); c; c = FrameGetNextChild(c), ++i) {
        FramePoint pos{};
        FrameSize size{};
        FrameGetGeometry(c, &pos, &size, nullptr, nullptr);
        // Positions are relative to the 600-unit monitor: the first entry stands at 548 and the
        // ninth at 132.
        EXPECT_FLOAT_EQ(pos.x, 600 - 52.0f * float(i + 1)) << i;
        EXPECT_FLOAT_EQ(pos.y, 0) << i;
        EXPECT_FLOAT_EQ(size.w, 52) << i;
    }
    // Without this count the loop would also pass on a monitor with no entries.
    EXPECT_EQ(i, 9u);
}

TEST_F(GmEffectTest, SettingTheAgentRebuildsAndZeroClears) {
    const uint32_t s = SkillOfType(3);
    // Both agents get their effect, with the same skill and buff id, before any monitor exists, so
    // the entries can only come from reading the service's records when the agent is set.
    Effect(kAgent, s, 1, 10);
    Effect(kOther, s, 1, 10);
    CharCliMoraleSet(kOther, 90);
    const FrameId m = Monitor();
    const FrameId entry = FrameGetChild(m, s + 4);
    ASSERT_NE(entry, 0u);
    FrameSend(m, 70, kAgent, 0);
    EXPECT_EQ(FrameGetChild(m, s + 4), entry); // same agent: nothing rebuilt
    FrameSend(m, 70, kOther, 0);
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{kGmEffectChildMorale, s + 4}));
    FrameSend(m, 70, 0, 0);
    EXPECT_TRUE(Ids(m).empty());
    // Effects of an agent that is not watched make no entry.
    Effect(kOther, SkillOfType(4), 1, 11);
    EXPECT_TRUE(Ids(m).empty());
}

TEST_F(GmEffectTest, OutOfRangeIdsAreLoggedAndDropped) {
    const FrameId m = Monitor();
    // Log lines add up over the run, so the test compares with the count taken beforehand.
    const size_t logged = HvLogLines::Count(L"out of range; dropped");
    // The skill is valid; it is the buff id, 2^24, that lies out of range.
    Effect(kAgent, SkillOfType(3), 1, 0x1000000);
    EXPECT_TRUE(Ids(m).empty());
    EXPECT_EQ(HvLogLines::Count(L"out of range; dropped"), logged + 1);
}

TEST_F(GmEffectTest, EffectsOfSkillsBeyondTheTableAreLoggedAndDroppedAndTheMonitorGoesOn) {
    const FrameId m = Monitor();
    uint32_t buff = 30;
    // The first value is the lowest id past the table, the boundary case.
    for (uint32_t skill : {kConstSkillCount, 5000u, 65535u}) {
        const size_t logged = HvLogLines::Count(L": " + std::to_wstring(skill) + L": skill beyond the skill table");
        Effect(kAgent, skill, 1, ++buff);
        Timed(kAgent, skill, 1, ++buff, 10.0f);
        Step(0.016f);
        EXPECT_TRUE(Ids(m).empty()) << skill;
        // Two more lines: one for the untimed message and one for the timed one.
        EXPECT_EQ(HvLogLines::Count(L": " + std::to_wstring(skill) + L": skill beyond the skill table"), logged + 2)
            << skill;
        // A record that reaches the monitor some other way is refused by the monitor itself.
        const CharCliBuffTarget b{skill, 1, ++buff, 7, 0.0f, 0};
        // The broadcast carries the agent and a pointer to the record, which bypasses the
        // service's own check of the skill.
        const uintptr_t note[2] = {kAgent, reinterpret_cast<uintptr_t>(&b)};
        const size_t refused = HvLogLines::Count(L"out of range; dropped");
        Broadcast(kUiBuffTargetAdded, note);
        EXPECT_TRUE(Ids(m).empty()) << skill;
        EXPECT_EQ(HvLogLines::Count(L"out of range; dropped"), refused + 1) << skill;
        EXPECT_EQ(GmEffectSortGroup(skill + kGmEffectSkillBase), uint32_t(kGmEffectGroupUnassigned)) << skill;
    }
    uint32_t cursor = 0;
    EXPECT_EQ(CharCliBuffEnumTargets(kAgent, &cursor), nullptr) << "nothing was kept";
    // The client goes on: the next effect of a skill of the table shows.
    const uint32_t s = SkillOfType(3);
    Effect(kAgent, s, 1, ++buff);
    EXPECT_EQ(Ids(m), (std::vector<uint32_t>{s + kGmEffectSkillBase}));
}

TEST_F(GmEffectTest, SkillEntryKeepsInstancesByLevelKey) {
    const uint32_t s = SkillOfType(3);
    const FrameId m = Monitor();
    Effect(kAgent, s, 12, 1);
    Effect(kAgent, s, 112, 2);
    Effect(kAgent, s, 5, 3);
    const FrameId e = FrameGetChild(m, s + 4);
    EXPECT_EQ(GmEffectSkillRead(e).instances, 3u);
    // The entry shows the highest level among its instances. Keys 12 and 112 both mean level 12
    // and key 5 means 5, so the level drops to 5 only once both of the others are removed.
    EXPECT_EQ(GmEffectSkillRead(e).level, 12u); // 112 - 100
    Removed(kAgent, 2);
    EXPECT_EQ(GmEffectSkillRead(e).level, 12u);
    Removed(kAgent, 1);
    EXPECT_EQ(GmEffectSkillRead(e).level, 5u);
    // A removal of a buff the entry does not hold changes nothing.
    FrameBroadcast(kUiBuffTargetRemoved, 99, kAgent);
    EXPECT_EQ(GmEffectSkillRead(e).instances, 1u);
    Removed(kAgent, 3);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(m, s + 4), 0u);
}

TEST_F(GmEffectTest, TwoAgentsWithTheSameBuffIdKeepTheirOwnEntries) {
    const uint32_t s = SkillOfType(3);
    const FrameId mine = Monitor({424, 0, 1024, 52});
    const FrameId theirs = Monitor({424, 100, 1024, 152}, 0, kOther);
    Effect(kAgent, s, 1, 5);
    Effect(kOther, s, 1, 5);
    Removed(kOther, 5);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(theirs, s + 4), 0u);
    ASSERT_NE(FrameGetChild(mine, s + 4), 0u);
    EXPECT_EQ(GmEffectSkillRead(FrameGetChild(mine, s + 4)).instances, 1u);
    // Upkeeps: the removal names the maintaining agent.
    const FrameId up1 = Monitor({0, 0, 300, 52}, kGmEffectStyleUpkeep, kAgent);
    const FrameId up2 = Monitor({0, 100, 300, 152}, kGmEffectStyleUpkeep, kOther);
    // The second field names the agent whose upkeep monitor shows the entry, so this message feeds
    // up1 and the next one up2, both with buff id 8.
    ASSERT_EQ(SvcMsg(63).U(kOther).U(kAgent).U(s).U(0).U(8).Deliver(), 1);
    ASSERT_EQ(SvcMsg(63).U(kAgent).U(kOther).U(s).U(0).U(8).Deliver(), 1);
    ASSERT_NE(FrameGetChild(up1, 8 + kGmEffectUpkeepBase), 0u);
    ASSERT_NE(FrameGetChild(up2, 8 + kGmEffectUpkeepBase), 0u);
    ASSERT_EQ(SvcMsg(64).U(kOther).U(8).Deliver(), 1);
    Step(0.016f);
    EXPECT_NE(FrameGetChild(up1, 8 + kGmEffectUpkeepBase), 0u);
    EXPECT_EQ(FrameGetChild(up2, 8 + kGmEffectUpkeepBase), 0u);
}

TEST_F(GmEffectTest, CountdownBlinksFromItsLeadAndDimsAtTheEnd) {
    struct Case {
        float seconds, firstBlink;
    };
    uint32_t buff = 1;
    // The first blink is counted from the start of the effect: 10 s blinks from 8, 2 s before the
    // end, 30 s from 26, 4 s before it, and 1 s at once.
    for (const Case& c : {Case{10, 8}, Case{30, 26}, Case{1, 0}}) {
        const uint32_t s = SkillOfType(3);
        const FrameId m = Monitor();
        Timed(kAgent, s, 1, buff++, c.seconds);
        const FrameId e = FrameGetChild(m, s + 4);
        const GmEffectSkillInfo info = GmEffectSkillRead(e);
        EXPECT_NEAR(info.duration, c.seconds, 0.02f) << c.seconds;
        EXPECT_NEAR(info.nextBlink, c.firstBlink, 0.02f) << c.seconds;
        const FrameId icon = FrameGetChild(e, 0);
        EXPECT_FLOAT_EQ(FrameGetAlpha(icon), 1.0f);
        Advance(c.seconds + 0.2f, 0.05f);
        // Running out does not remove the entry; its icon stays dimmed at a quarter until the
        // service reports the removal.
        EXPECT_FLOAT_EQ(FrameGetAlpha(icon), 0.25f) << c.seconds;
        FrameDestroy(m);
        // buff was already advanced when the effect was sent, so buff - 1 is the id in use.
        // Removing it leaves the next case a clean agent.
        Removed(kAgent, buff - 1);
    }
}

TEST_F(GmEffectTest, AnEffectStartedLongerAgoThanItsDurationStartsNoCountdown) {
    const uint32_t s = SkillOfType(3);
    const FrameId m = Monitor();
    // With no agent watched, the effect below is stored by the service but makes no entry yet,
    // which leaves time to age its record.
    FrameSend(m, 70, 0, 0);
    Timed(kAgent, s, 1, 4, 2.0f);
    // The record ages past its duration before the monitor reads it.
    uint32_t cursor = 0;
    auto* b = const_cast<CharCliBuffTarget*>(CharCliEnumBuffTargets(kAgent, &cursor));
    ASSERT_NE(b, nullptr);
    b->start -= 5000;
    FrameSend(m, 70, kAgent, 0);
    const GmEffectSkillInfo info = GmEffectSkillRead(FrameGetChild(m, s + 4));
    // The effect still counts as an instance; only its countdown is left out.
    EXPECT_EQ(info.instances, 1u);
    EXPECT_FLOAT_EQ(info.duration, 0.0f);
    EXPECT_FLOAT_EQ(info.longest, 0.0f);
}

TEST_F(GmEffectTest, MoraleAndTallyEntriesFollowTheirValues) {
    const FrameId m = Monitor();
    struct Case {
        uint32_t morale;
        // Index of the expected picture: 0 for morale above 100, 1 for morale below it.
        uint32_t cell; // 0xFFFFFFFF: no entry
    };
    for (const Case& c : {Case{110, 0}, Case{90, 1}, Case{1200, 0}, Case{100, 0xFFFFFFFFu}}) {
        CharCliMoraleSet(kAgent, c.morale);
        Step(0.016f);
        const FrameId e = FrameGetChild(m, kGmEffectChildMorale);
        if (c.cell == 0xFFFFFFFFu) {
            EXPECT_EQ(e, 0u) << c.morale;
            continue;
        }
        ASSERT_NE(e, 0u) << c.morale;
        HFrameImageList list = HFrameImageList::None;
        // Starts at a value no case expects, so a call that writes nothing fails the check.
        uint32_t cell = 99;
        CtlImageListGetImage(FrameGetChild(e, 1), &list, &cell);
        EXPECT_EQ(cell, c.cell) << c.morale;
    }
    // The second field is the tally's value: 3 makes the entry appear and 0 takes it away.
    ASSERT_EQ(SvcMsg(148).U(kAgent).U(3).Deliver(), 1);
    EXPECT_NE(FrameGetChild(m, kGmEffectChildTally), 0u);
    ASSERT_EQ(SvcMsg(148).U(kAgent).U(0).Deliver(), 1);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(m, kGmEffectChildTally), 0u);
}

TEST_F(GmEffectTest, PreferenceRemovesTooltipsButUpkeepsKeepTheirs) {
    const uint32_t s = SkillOfType(3);
    CharCliMoraleSet(kAgent, 120);
    const FrameId m = Monitor();
    Effect(kAgent, s, 1, 3);
    const FrameId up = Monitor({0, 0, 300, 52}, kGmEffectStyleUpkeep);
    ASSERT_EQ(SvcMsg(63).U(kOther).U(kAgent).U(s).U(0).U(8).Deliver(), 1);
    const FrameId skill = FrameGetChild(m, s + 4), morale = FrameGetChild(m, kGmEffectChildMorale);
    const FrameId upkeep = FrameGetChild(up, 8 + kGmEffectUpkeepBase);
    ASSERT_TRUE(skill && morale && upkeep);
    EXPECT_TRUE(FrameHasTooltip(skill) && FrameHasTooltip(morale) && FrameHasTooltip(upkeep));
    // The flag is set in the link before the change is broadcast, so the link and the record agree
    // whichever one an entry consults.
    g_flags.insert(kGmEffectPrefNoTips);
    const PrNotifyRecord r{kGmEffectPrefNoTips, 1};
    FrameBroadcast(kUiMsgPrefFlagChanged, reinterpret_cast<intptr_t>(&r), 0);
    EXPECT_FALSE(FrameHasTooltip(skill));
    EXPECT_FALSE(FrameHasTooltip(morale));
    EXPECT_TRUE(FrameHasTooltip(upkeep));
}

} // namespace uiskill_gm_effect_test
