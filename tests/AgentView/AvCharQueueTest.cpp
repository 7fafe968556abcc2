// Character queues, timed events, attack timing and animation choice: bursts of operations as
// the character client sends them, played on model-tool models whose sequences carry the hit,
// footstep, swing and result keys at known times, with time moving through the trigger clock.
// The damage display and impacts are recorded through the module table.
#include "Const/ConstEffect.h"
#include "Const/ConstSkill.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlPreload.h"
#include "tests/AgentView/AvCharTestSupport.h"
#include "tests/AgentView/AvEffectsTestSupport.h"
#include "tests/AgentView/AvGroundTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace avtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_char_queue_test {

namespace {

// Registered as the model in SetUp and used as word 0 of both identity records, which is how a
// view of either identity comes to wear the test character.
constexpr FileId kCharFile = 0xD1;
constexpr uint32_t kNpcIdentity = 0x30000001;
constexpr uint32_t kFidgetingIdentity = 0x30000002; // identity flag 0x200: the set's own fidgets
// Goes into the model as it stands, without the stance letter AvSeqMakeId mixes in, so a view's
// sequenceId can be compared with it directly.
constexpr uint32_t kFidgetId = 0x3036F616;

// Sequences of the test character (stance letter u): base id, seconds, keys {time, key}.
struct Seq {
    // The id before the stance letter: TestCharModel and the tests both pass it through
    // AvSeqMakeId with 'u', and a test that skipped that step would ask for a sequence the model
    // lacks.
    uint32_t base;
    float seconds;
    std::vector<std::pair<float, uint32_t>> keys;
};
const std::vector<Seq>& Sequences() {
    static const std::vector<Seq> s = {
        {0x33E46F23, 1.0f, {}},                      // 2 idle
        {0x3712868A, 1.0f, {}},                      // 3 and 35 ready
        {0x37128598, 1.0f, {}},                      // 7
        {0x33E46E31, 0.5f, {}},                      // 6 fidget
        {0x337C96C1, 0.6f, {{0.1f, 18}, {0.2f, 1}}}, // 41 attack, hit at 0.2
        {0x34D2901F, 0.6f, {{0.1f, 18}, {0.2f, 1}}}, // 44
        {0x3001DCFE, 0.6f, {{0.2f, 1}}},             // 42 follow-up
        {0x3011E7B1, 1.0f, {{0.6f, 1}, {0.8f, 21}}}, // 43, hit at 0.6, result at 0.8
        {0x30321B82, 0.5f, {}},                      // 36 cast start (self)
        {0x3158BD67, 0.5f, {}},                      // 37 cast start (other)
        {0x30398267, 1.0f, {{0.5f, 1}}},             // 48 cast loop (self)
        {0x3160244C, 1.0f, {{0.5f, 1}}},             // 49 cast loop (other)
        {0x365BEA51, 0.8f, {{0.2f, 2}, {0.6f, 6}}},  // 24 run with footsteps
        {0x365BD0E4, 0.8f, {}},                      // 21
        {0x365BF223, 0.8f, {}},                      // 30
        {0x337428C9, 0.8f, {}},                      // 18
        {0x365BE353, 0.8f, {}},                      // 17
        {0x338019B5, 0.5f, {}},                      // 53
        {0x3001EFF5, 0.5f, {}},                      // 56 fall
        {0x33E47BF0, 1.0f, {}},                      // 57 lie
        {0x33D7112B, 0.5f, {}},                      // 58 rise
        {0x35B1C59C, 1.0f, {{0.5f, 1}}},             // 33 pick-up
    };
    return s;
}

// Model files count time in 1/100000 s. Rounding instead of truncating keeps a float that lies
// just under its decimal value from coming out one unit short; 0.6f gives 60000.
uint32_t Units(float seconds) {
    return uint32_t(std::lround(double(seconds) * 100000.0));
}

// The model's sequences sorted by id (as model files keep them), each with its run of events.
std::string TestCharModel() {
    KeyedSequences table;
    for (const Seq& s : Sequences()) {
        SequenceKeys keys;
        for (auto [t, key] : s.keys) keys.emplace_back(Units(t), key);
        table.Add(AvSeqMakeId(s.base, 'u'), Units(s.seconds), keys);
    }
    // 50000 units are 0.5 s. It has no key events, so playing it schedules no hit, footstep or
    // result.
    table.AddPlain(kFidgetId, 50000); // an idle fidget
    return TetraModel(CharTetra(), CharAnimation(kHandLinks, 200000) + table.Text());
}

// Queue arguments are 32-bit words, so a float travels as its bit pattern. A plain conversion
// would turn 0.5 into 0; memcpy keeps the bits without breaking the aliasing rules.
uint32_t W(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// One recorded call of a display hook. `at` is the trigger clock at the call and `view` the view
// it was made for; `other` is the source for damage but the target for an impact, whose delta
// stays 0.
struct Shown {
    double at;
    AgentId view, other;
    float delta;
    uint32_t flags;
};
struct Record {
    std::vector<Shown> damage, impacts;
    // Records are handed out as raw pointers into these vectors, so an entry must not be resized
    // or erased while a view may still read it.
    std::map<uint32_t, std::vector<uint32_t>> identities;
    uint32_t deferred = 0;
};
// The hooks are lambdas without captures, as plain function pointers require, so they cannot reach
// the fixture. They write through this static instead, and SetUp replaces it so that nothing
// carries over from one test to the next.
Record& R() {
    static Record r;
    return r;
}

class AvCharQueueTest : public CharViewFixture {
protected:
    void SetUp() override {
        CharViewFixture::SetUp();
        R() = Record{};
        // Word 0 is the model file and word 4 the identity flags. The two records differ only in
        // that flag word, so any difference in how their views behave comes from 0x200.
        R().identities[kNpcIdentity] = {kCharFile, 0, 0, 0, 0, 0, 0, 10};
        R().identities[kFidgetingIdentity] = {kCharFile, 0, 0, 0, 0x200, 0, 0, 10};
        AgentClientCalls c{};
        // An unknown identity yields null. The pointer leads straight into the map's vector, so
        // nothing has to be freed by the reader.
        c.CharCliGetIdentityRecord = [](uint32_t identity) -> const uint32_t* {
            auto i = R().identities.find(identity);
            return i == R().identities.end() ? nullptr : i->second.data();
        };
        AgentSetClientCalls(&c);
        Model(kCharFile, TestCharModel());
        BindCharacters();
        // The hooks go into the shared module table before AvCharStartup and before the first view
        // exists, so no damage or impact can pass unrecorded.
        AgentViewModuleCalls& m = AgentViewModules();
        // The projectiles and the streaks go with the agent view too (a streak holds its model).
        m.AgentProjectileShutdown = &AgentProjectileShutdown;
        m.AvStreakShutdown = &StreakShutdown;
        m.AvCharShowDamage = [](CAgentViewChar* v, AgentId source, float delta, float, uint32_t, uint32_t flags) {
            R().damage.push_back({AgentTriggerGetClock(), v->agentId, source, delta, flags});
        };
        m.AvCharShowImpact = [](CAgentViewChar* v, AgentId target, uint32_t flags, uint32_t) {
            R().impacts.push_back({AgentTriggerGetClock(), v->agentId, target, 0.0f, flags});
        };
        AvCharStartup();
    }
    // An NPC view of the test character, its attacks a second long.
    CAgentViewChar* Npc(AgentId id, float x = 0, float y = 0) {
        CAgentViewChar* v = Char(id, kNpcIdentity, 0, x, y);
        // With an attack time of 1 s the release falls at 0.5 s, the number most timings below are
        // built on. Tests that need a long hold call this again with a larger value.
        if (v) AvCharSetAttackTime(v, 1.0f, 1.0f);
        m_views.push_back(id);
        return v;
    }
    // One frame: the agent view's update, then every character drawn.
    void Step(float seconds) {
        // The update moves the clock and plays queues and events; drawing comes after it. Views
        // are looked up by id each time, because one may have been removed since the last frame
        // and a kept pointer would dangle.
        AgentViewUpdate(seconds);
        for (AgentId id : m_views) {
            CAgentView* v = AgentViewFindCharacter(id);
            if (!v) continue;
            Array<HGrModel> list;
            v->Draw(false, seconds, &list);
            // Draw fills the list with model handles that the caller has to close; leaving them
            // open would keep the models in use past the test.
            for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        }
    }
    void Run(float seconds, float step = 0.05f) {
        // The sum of float steps can end a hair below the target, and the 1e-4 slack prevents an
        // extra frame then: Run(1.0f) is 20 steps of 0.05. A length that is no multiple of the
        // step is rounded up to the next whole frame.
        for (float t = 0; t < seconds - 1e-4f; t += step) Step(step);
    }
    static void Damage(CAgentViewChar* v, AgentId source, float delta, uint32_t flags = 0) {
        // The delta is a share of the full bar and negative for a loss: -0.25 takes a full bar to
        // 0.75. A gain needs its own flag in the last word, otherwise it is logged and counts as
        // 0.
        const uint32_t args[] = {source, W(delta), 0, flags};
        AvCharQueueEffectArgs(v, kEffectHealthChange, args, 4);
    }
    static void Status(CAgentViewChar* v, uint32_t status) {
        AvCharQueueEffectArgs(v, kEffectStatusChange, &status, 1);
    }
    // Holds ids, not pointers, so a view removed in the middle of a test is simply skipped by
    // Step.
    std::vector<AgentId> m_views;
};

// ---- Bursts and the moments their effects show ----------------------------------------------------

TEST_F(AvCharQueueTest, BurstsShowTheirEffectsAtTheirMoments) {
    // attack then impact mark then damage: at the impact (0.45) the impact, at the release (0.5)
    // the damage; damage alone: at the next update; a fatal blow: impact without hit reaction.
    const struct {
        const char* name;
        bool attack;
        bool mark;
        bool dead;
        double impactAt; // < 0: none
        // Both moments count from t0, the clock before anything is queued. The first update plays
        // the attack at 0.05, so the impact 0.45 s later falls at 0.5 and the release, 0.5 s after
        // the start, at 0.55.
        double damageAt;
        uint32_t impactFlags;
    } cases[] = {
        {"attack, mark, damage", true, true, false, 0.5, 0.55, 0},
        {"damage alone", false, false, false, -1, 0.05, 0},
        {"attack, damage (nothing to tie to)", true, false, false, -1, 0.05, 0},
        {"fatal blow", true, true, true, 0.5, 0.55, kCharHitFatal},
    };
    // Every case takes two new ids, so its attacker starts from the plain idle with empty queues
    // and not in the state the case before left behind.
    AgentId id = 10;
    for (const auto& c : cases) {
        R().damage.clear();
        R().impacts.clear();
        CAgentViewChar* a = Npc(id, 0, 0);
        CAgentViewChar* b = Npc(id + 1, 100, 0);
        Step(0.05f); // drawn once: visible
        const double t0 = AgentTriggerGetClock();
        if (c.attack) AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
        // The mark must stand between the attack and the damage: it is what the damage gets tied
        // to. Without it, as in the third case, the damage has nothing to wait for and shows at
        // the next update.
        if (c.mark) AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
        Damage(b, a->agentId, -0.25f);
        if (c.dead) Status(b, kCharStatusDead);
        // Checked before any update runs. The agent's record changes as soon as the effect is
        // queued, while the view's copy, which the bars show, changes only when the effect is
        // shown. Death empties the bar here although the reported delta is just -0.25.
        EXPECT_FLOAT_EQ(AvCharGetRecord(b->agentId)->bars[1].value, c.dead ? 0.0f : 0.75f)
            << c.name << ": the record at once";
        Run(1.0f);
        ASSERT_EQ(R().damage.size(), 1u) << c.name;
        // A moment lands in the frame that reaches it (the next one when the clock's sum falls
        // just short).
        EXPECT_NEAR(R().damage[0].at - t0, c.damageAt + 0.025, 0.026) << c.name;
        EXPECT_EQ(R().damage[0].view, b->agentId);
        EXPECT_FLOAT_EQ(R().damage[0].delta, -0.25f);
        if (c.impactAt < 0) {
            EXPECT_TRUE(R().impacts.empty()) << c.name;
        } else {
            // Stops the test before element 0 of an empty vector is read.
            ASSERT_FALSE(R().impacts.empty()) << c.name;
            // The window reaches from 0.001 s before the expected moment to 0.051 s after it. For
            // 0.5 that is 0.499 to 0.551: the frame in which the moment is due, or the next one.
            EXPECT_NEAR(R().impacts[0].at - t0, c.impactAt + 0.025, 0.026) << c.name;
            EXPECT_EQ(R().impacts[0].view, a->agentId);
            EXPECT_EQ(R().impacts[0].other, b->agentId);
            EXPECT_EQ(R().impacts[0].flags & kCharHitFatal, c.impactFlags) << c.name;
            EXPECT_EQ(R().impacts.size(), 1u) << c.name << ": one impact per hit";
        }
        // Nothing may be left behind: an action still in progress would hold back whatever is
        // queued after it.
        EXPECT_TRUE(a->actionQueue.Empty() && a->actionsInProgress.Empty());
        EXPECT_TRUE(b->effectQueue.Empty());
        EXPECT_FLOAT_EQ(b->copy.bars[1].value, c.dead ? 0.0f : 0.75f) << c.name << ": the copy follows";
        id += 2;
    }
}

TEST_F(AvCharQueueTest, WhileADamageWaitsTheBarsShowTheOldValue) {
    CAgentViewChar* a = Npc(10);
    CAgentViewChar* b = Npc(11, 100, 0);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    Damage(b, a->agentId, -0.5f);
    Step(0.05f);
    // One frame in, the attack has been played but its release is at 0.55, so the copy still holds
    // the full bar although the record was lowered when the damage was queued.
    EXPECT_FLOAT_EQ(b->copy.bars[1].value, 1.0f) << "the tied damage waits";
    // Brings the time to 0.65 s after queueing, past the release at 0.55.
    Run(0.6f);
    EXPECT_FLOAT_EQ(b->copy.bars[1].value, 0.5f);
}

// ---- Attack timing and types ------------------------------------------------------------------------

TEST_F(AvCharQueueTest, AnEarlyHitPlaysTheReadyStanceFirstALateOneIsSlowed) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    // Type 41 has its hit at 0.2 s: with x = 1 the release is at 0.5, the attack starts 0.3 s
    // later after the ready stance.
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    Step(0.05f);
    EXPECT_EQ(v->animType, 35);
    // The attack was played one frame ago and its own sequence starts 0.5 - 0.2 = 0.3 s after
    // that. This stops at 0.25 s, still in the ready stance; the next run goes to 0.35 s, inside
    // type 41.
    Run(0.25f);
    EXPECT_EQ(v->animType, 35);
    Run(0.1f);
    EXPECT_EQ(v->animType, 41);
    EXPECT_FLOAT_EQ(v->animSpeed, 1.0f);
    Run(2.0f);
    // Type 43 (variant flag) has its hit at 0.6 s: played at once, slowed to hit at 0.5.
    AvCharQueueActionArgs(v, kActionAttack, 0, 1, 0, 0);
    Step(0.05f);
    EXPECT_EQ(v->animType, 43);
    // The hit at 0.6 s of the sequence has to land at 0.5 s, so the speed is 0.6 / 0.5 = 1.2 and
    // the whole second lasts about 0.833 s.
    EXPECT_NEAR(v->animSpeed, 1.2f, 1e-4f) << "1 s of sequence in 0.5 / 0.6 s";
    // Event kind 7 is the attack's result. Its key is scaled with the sequence: 0.8 s divided by
    // 1.2 is about 0.667 s after the start, which was in the update just run.
    IAgentView::CTrigger* result = AvCharFindEvent(v, 7);
    ASSERT_NE(result, nullptr) << "the result key is scheduled";
    EXPECT_NEAR(double(result->due) - AgentTriggerGetClock(), 0.8 / 1.2, 0.01);
}

TEST_F(AvCharQueueTest, AnArmedSwingStreaksTheWeaponNotTheBody) {
    // Only the weapon's model has the streak's link points.
    Make(Model(14392, AvEffectsModelText()));
    CAgentViewChar* v = Npc(10);
    v->copy.status = 5u << 16; // a weapon override: its main-hand model in slot 9
    AvCharApplyWeaponOverride(v);
    Step(0.05f);
    const HModel weapon = AvCharMainHandModel(v);
    ASSERT_NE(weapon, HModel::None) << "the override's main-hand model";
    EXPECT_NE(weapon, v->model);
    // AvCharMainHandModel gives a handle that the caller closes. It is needed only for the
    // comparison, which shows that the weapon is a model of its own and not the body.
    HandleClose(reinterpret_cast<HandleRecord*>(weapon));
    AvCharQueueActionArgs(v, kActionAttack, 0, 1, 0, 0); // type 43: played at once with its streak
    Step(0.05f);
    ASSERT_EQ(v->animType, 43);
    Array<HGrModel> list;
    for (int i = 0; i < 4; ++i) {
        StreakUpdateAll(&list, 0.05f);
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        // The list is emptied after its handles are closed; otherwise the next round would close
        // the same handles a second time.
        list.Truncate(0);
    }
    // Exactly one streak: the attack did not start a second one on the body.
    ASSERT_EQ(StreakTestCount(), 1u);
    StreakTestState st{};
    ASSERT_EQ(StreakTestGet(0, &st), 1u);
    EXPECT_GT(st.emitted, 0u) << "the streak follows the weapon's link points";
}

TEST_F(AvCharQueueTest, AttackTypesFollowTheCombatReadyIdle) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    EXPECT_EQ(v->animType, 2);
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    // The attack is played at 0.05 and its sequence starts at 0.35, so at 0.5 s type 41 is under
    // way. It ends at 0.95, which is why the following 0.8 s reach the combat-ready idle.
    Run(0.5f);
    EXPECT_EQ(v->animType, 41) << "from the plain idle";
    Run(0.8f);
    EXPECT_TRUE(v->viewFlags & kCharViewCombatReady);
    // Which of the two combat-ready idles is playing at this moment is left open, so both are
    // accepted.
    EXPECT_TRUE(v->animType == 3 || v->animType == 7) << v->animType;
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    Run(0.5f);
    EXPECT_EQ(v->animType, 44) << "while in the combat-ready idles";
    // Combat-ready ends 4 s after the last combat event; the plain idle clears the mark.
    Run(3.0f);
    // The two runs stand on either side of the end of combat-ready: 3.5 s after the second attack
    // was queued the mark is still set, and 5.1 s after it the mark is gone.
    EXPECT_TRUE(v->viewFlags & kCharViewCombatReady);
    Run(1.6f);
    EXPECT_FALSE(v->viewFlags & kCharViewCombatReady);
    EXPECT_EQ(v->animType, 2);
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    Run(0.5f);
    EXPECT_EQ(v->animType, 41) << "after the return to the plain idle";
}

TEST_F(AvCharQueueTest, CastsPlayTheirStartThenTheirLoop) {
    const uint32_t skill = 1;
    const ConstSkillRow* row = ConstSkillFind(skill);
    ASSERT_NE(row, nullptr);
    // Flag 0x100 of the skill's row selects the other set of cast types, and type 22 selects
    // within that set. The expected types are worked out from the row, so the test holds whichever
    // way skill 1 is set up.
    const bool alternative = (row->flags & 0x100) != 0;
    const uint32_t start = alternative ? (row->type == 22 ? 38 : 39) : 37;
    const uint32_t loop = alternative ? (row->type == 22 ? 46 : 47) : 49;
    CAgentViewChar* v = Npc(10);
    CAgentViewChar* other = Npc(11, 100, 0);
    Step(0.05f);
    // The activation time is an action of its own and has to be queued before the skill use it
    // belongs to.
    AvCharQueueActionArgs(v, kActionActivationTime, W(2.0f), 0, 0, 0);
    AvCharQueueActionArgs(v, kActionSkillUse, other->agentId, skill, 0, 0);
    Step(0.05f);
    EXPECT_EQ(uint32_t(v->animType), start);
    EXPECT_TRUE(v->animState & kCharAnimCasting);
    // The moment of the change rests on key 1 of the loop's sequence. The table has a sequence for
    // type 49 but none for 46 and 47, so only the normal set is timed.
    if (!alternative) {
        Run(1.4f); // the loop's key 1 is at 0.5 s: the loop starts 1.5 s in
        EXPECT_EQ(uint32_t(v->animType), start);
        Run(0.1f);
        EXPECT_EQ(uint32_t(v->animType), loop);
    }
    Run(2.0f);
    EXPECT_FALSE(v->animState & kCharAnimCasting) << "the cast ended";
    // A cast of 0.05 s plays nothing new; its release still comes.
    AvCharQueueActionArgs(v, kActionActivationTime, W(0.05f), 0, 0, 0);
    AvCharQueueActionArgs(v, kActionSkillUse, other->agentId, skill, 0, 0);
    // The frame is shorter than the 0.05 s cast, so the release event, kind 6, is still waiting
    // when it is looked for below.
    Step(0.01f);
    EXPECT_FALSE(v->animState & kCharAnimCasting);
    // The range takes in the cast starts 36 to 39 and the cast loops 46 to 49.
    EXPECT_FALSE(v->animType >= 36 && v->animType <= 52) << v->animType;
    EXPECT_NE(AvCharFindEvent(v, 6), nullptr);
}

// The skill activity notices as their readers take them (the HUD's warm-up bar and skill monitor, the
// chat's activity lines): records of 32-bit words, {agent, skill} and for a warm-up its two times.
std::vector<std::vector<uint32_t>> s_queueSkillNotices;
intptr_t QueueSkillNoticeReader(const FrameMsg* msg, intptr_t wparam, intptr_t) {
    // The notice's wparam is the address of its words; a notice without one is ignored rather than
    // read through null.
    if (wparam && msg->code >= 0x10000024 && msg->code <= 0x10000027) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        std::vector<uint32_t> heard{msg->code, w[0], w[1]};
        // Only the warm-up notice has four words. Reading w[2] and w[3] of the others would run
        // past the end of their two-word records.
        if (msg->code == 0x10000027) heard.insert(heard.end(), {w[2], w[3]});
        s_queueSkillNotices.push_back(heard);
    }
    return 0;
}

TEST_F(AvCharQueueTest, SkillActivityNoticesAreRecordsOfThirtyTwoBitWords) {
    CAgentViewChar* v = Npc(10);
    CAgentViewChar* other = Npc(11, 100, 0);
    const FrameId reader = FrameCreate(0, 0, 0, &QueueSkillNoticeReader, 0, nullptr);
    for (uint32_t code : {0x10000024u, 0x10000026u, 0x10000027u}) FrameSubscribe(reader, code);
    // The list lives outside the fixture, so notices from an earlier run in the same process would
    // otherwise still be in it.
    s_queueSkillNotices.clear();
    Step(0.05f);
    // Skill 1 warms up for 2 s and is interrupted; skill 2 warms up for 0.5 s and is executed
    // at its release.
    AvCharQueueActionArgs(v, kActionActivationTime, W(2.0f), 0, 0, 0);
    AvCharQueueActionArgs(v, kActionSkillUse, other->agentId, 1, 0, 0);
    Step(0.05f);
    AvCharQueueActionArgs(v, kActionInterrupt, 0, 0, 0, 0);
    Step(0.05f);
    AvCharQueueActionArgs(v, kActionActivationTime, W(0.5f), 0, 0, 0);
    AvCharQueueActionArgs(v, kActionSkillUse, other->agentId, 2, 0, 0);
    // The mark is what turns the release into the executed notice: it waits for the release 0.5 s
    // after the skill use, well inside the second that follows.
    AvCharQueueActionArgs(v, kActionReleaseMark, 0, 0, 0, 0);
    Run(1.0f);
    const std::vector<std::vector<uint32_t>> want = {
        {0x10000027, 10, 1, W(2.0f), W(2.0f)},
        {0x10000026, 10, 1},
        {0x10000027, 10, 2, W(0.5f), W(0.5f)},
        {0x10000024, 10, 2},
    };
    // Compares order as well as content: the interrupt of skill 1 has to come before the warm-up
    // of skill 2, and nothing may be reported twice.
    EXPECT_EQ(s_queueSkillNotices, want);
    // Ends the subscriptions, so the notices of later tests no longer reach this reader.
    FrameDestroy(reader);
}

// ---- Holds, catch-up, congestion and flushing ----------------------------------------------------------

TEST_F(AvCharQueueTest, AStalledHoldIsReleasedAfterSixSecondsWithOneLine) {
    CAgentViewChar* v = Npc(10);
    AvCharSetAttackTime(v, 30.0f, 1.0f); // the release 15 s away
    Step(0.05f);
    HvLogLines log;
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    AvCharQueueActionArgs(v, kActionImpactMark, 0, 0, 0, 0);
    // This action holds nothing itself. It stands behind the held mark to show that a hold stops
    // everything queued after it.
    AvCharQueueActionArgs(v, kActionActivationTime, W(1.0f), 0, 0, 0);
    Step(0.05f);
    EXPECT_TRUE(v->animState & kCharAnimHold);
    EXPECT_EQ(v->actionQueue.CountSlow(), 1u) << "waits behind the hold";
    // The hold began in the frame above. 5.5 s later it still stands; one more second passes the
    // limit of 6 s, long before the release at 15 s.
    Run(5.5f);
    EXPECT_EQ(v->actionQueue.CountSlow(), 1u);
    Run(1.0f);
    EXPECT_TRUE(v->actionQueue.Empty());
    EXPECT_EQ(HvLogLines::Count(L"ActionChar queue congestion"), 1u);
}

TEST_F(AvCharQueueTest, LateActionsArePlayedInCatchUpMode) {
    CAgentViewChar* a = Npc(10);
    CAgentViewChar* b = Npc(11, 100, 0);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    Damage(b, a->agentId, -0.1f);
    AvCharQueueActionArgs(a, kActionEmote, 0x1234, 0, 0, 0);
    // Moves only the clock, without an update, so all four actions are 2.5 s old when the view
    // first sees them. In normal play the emote would wait behind the mark until the release; here
    // one update takes them all.
    AgentTriggerAdvance(2.5); // a long stall: the view sees its actions 2.5 s late
    Step(0.05f);
    EXPECT_TRUE(a->actionQueue.Empty()) << "all played in one update";
    EXPECT_EQ(R().damage.size(), 1u);
}

TEST_F(AvCharQueueTest, CatchUpFiresEveryEventPendingWhenItsRoundBegins) {
    // Kinds a flush cancels (11 does nothing when it fires) fire in a catch-up as the others do.
    CAgentViewChar* a = Npc(10);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionEmote, 0x1234, 0, 0, 0);
    // Both events are due 30 s ahead, far beyond the 2.5 s that pass, so they can be gone
    // afterwards only because the catch-up fired them early. The emote is the late action that
    // sets the catch-up off.
    AvCharScheduleEvent(a, 30.0f, 11, 0, 0);
    AvCharScheduleEvent(a, 30.0f, 15, 0, 0);
    AgentTriggerAdvance(2.5);
    Step(0.05f);
    EXPECT_TRUE(a->actionQueue.Empty());
    EXPECT_EQ(AvCharFindEvent(a, 11), nullptr) << "fired, though a flush would have cancelled it";
    EXPECT_EQ(AvCharFindEvent(a, 15), nullptr);
}

TEST_F(AvCharQueueTest, AnOldQueuedActionFlushesEveryViewOnceTheClockPassedThirtySeconds) {
    CAgentViewChar* a = Npc(10);
    CAgentViewChar* b = Npc(11, 100, 0);
    AvCharSetAttackTime(a, 30.0f, 1.0f);
    // 62 frames of half a second carry the clock past 30 s, the condition for the congestion check
    // on queued actions. In AStalledHoldIsReleasedAfterSixSecondsWithOneLine, run for only a few
    // seconds, the limit of 6 s on the hold acts instead.
    Run(31.0f, 0.5f);
    HvLogLines log;
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    Damage(b, a->agentId, -0.1f);
    AvCharQueueActionArgs(a, kActionActivationTime, W(1.0f), 0, 0, 0);
    // The activation time stuck behind the hold ages: at 4.9 s nothing has happened yet, and 0.3 s
    // more takes it past 5 s, when the views are flushed.
    Run(4.9f);
    EXPECT_EQ(HvLogLines::Count(L"Sequence queue congestion"), 0u);
    EXPECT_TRUE(R().damage.empty());
    Run(0.3f);
    EXPECT_EQ(HvLogLines::Count(L"Sequence queue congestion"), 1u);
    EXPECT_EQ(R().damage.size(), 1u) << "the flush applied the held damage";
    EXPECT_TRUE(a->actionQueue.Empty() && a->actionsInProgress.Empty());
    // The congestion mark must be off again after the flush.
    EXPECT_EQ(AvCharIsQueueCongested(), 0u);
}

TEST_F(AvCharQueueTest, AFlushFiresTheMomentsAndCancelsFidgetsAndFootsteps) {
    CAgentViewChar* a = Npc(10);
    CAgentViewChar* b = Npc(11, 100, 0);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 1, 0); // type 43: a result event too
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    Damage(b, a->agentId, -0.1f);
    AvCharQueueActionArgs(a, kActionResultMark, 0, 0, 0, 0);
    Step(0.05f);
    // Event kind 10 is a footstep. With the fidget, kind 9, it stands for the events a flush
    // drops, while the impact, release and result are fired ahead of time.
    AvCharScheduleEvent(a, 0.5f, 10, 0, 0);
    ASSERT_NE(AvCharFindEvent(a, 9), nullptr) << "a fidget waits";
    ASSERT_NE(AvCharFindEvent(a, 7), nullptr);
    const int32_t type = a->animType;
    a->FlushActions();
    EXPECT_EQ(R().damage.size(), 1u);
    // The impact mark and the result mark each show one impact. A flush that merely cancelled
    // their events would lose both.
    EXPECT_EQ(R().impacts.size(), 2u) << "the impact and the result's";
    EXPECT_TRUE(a->timedEvents.Empty());
    EXPECT_TRUE(a->actionQueue.Empty() && a->actionsInProgress.Empty());
    EXPECT_FALSE(a->animState & (kCharAnimHold | kCharAnimFootstepsPending));
    // Type 6 is the idle fidget, which would be playing if the waiting kind 9 event had been fired
    // instead of cancelled.
    EXPECT_NE(a->animType, 6) << "no fidget played";
    (void)type;
}

TEST_F(AvCharQueueTest, DeferredCallsRunWhenEverythingBeforeThemIsPlayed) {
    // Static so that the lambdas can count without capturing. It keeps its value between runs of
    // the test, hence the reset below.
    static uint32_t s_ran;
    s_ran = 0;
    AvCharDeferCall([] { ++s_ran; });
    EXPECT_EQ(s_ran, 1u) << "nothing queued: at once";
    CAgentViewChar* a = Npc(10);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionAttack, 0, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    AvCharDeferCall([] { ++s_ran; });
    EXPECT_EQ(s_ran, 1u);
    Step(0.05f);
    EXPECT_EQ(s_ran, 1u) << "the impact mark is held";
    // Stands at 0.45 s, before the impact at 0.5 and the release at 0.55. The next run ends at
    // 0.65, by which time the mark has finished and the deferred call has run.
    Run(0.4f);
    EXPECT_EQ(s_ran, 1u);
    Run(0.2f);
    EXPECT_EQ(s_ran, 2u) << "ran when the held action finished";
    // An activation time is finished as soon as it is played, so the call behind it runs in the
    // very next update.
    AvCharQueueActionArgs(a, kActionActivationTime, W(1.0f), 0, 0, 0);
    AvCharDeferCall([] { ++s_ran; });
    Step(0.05f);
    EXPECT_EQ(s_ran, 3u);
}

TEST_F(AvCharQueueTest, APassPlaysAtMostFiveHundredActions) {
    CAgentViewChar* a = Npc(10);
    Step(0.05f);
    // These actions hold nothing, so only the limit on a pass can stop it: the first update plays
    // 500 of the 620 and leaves 120 for the second.
    for (uint32_t i = 0; i < 620; ++i) AvCharQueueActionArgs(a, kActionActivationTime, W(1.0f), 0, 0, 0);
    Step(0.05f);
    EXPECT_EQ(a->actionQueue.CountSlow(), 120u);
    Step(0.05f);
    EXPECT_TRUE(a->actionQueue.Empty());
}

// ---- Reports that cannot be played ----------------------------------------------------------------------

TEST_F(AvCharQueueTest, ReportsThatCannotBePlayedAreLoggedAndDropped) {
    CAgentViewChar* a = Npc(10);
    Step(0.05f);
    HvLogLines log;
    const uint32_t energyBar1[] = {1, W(0.5f)};
    AvCharQueueEffectArgs(a, kEffectEnergyChange, energyBar1, 2);
    const uint32_t bar7[] = {0, 7, W(-0.5f), 0, 0};
    AvCharQueueEffectArgs(a, kEffectBarChange, bar7, 5);
    AvCharQueueEffectArgs(a, 44, nullptr, 0);
    EXPECT_TRUE(a->effectQueue.Empty());
    for (uint32_t kind : {4u, 10u, 14u, 16u, 26u, 28u, 1000u}) AvCharQueueActionArgs(a, kind, 0, 0, 0, 0);
    EXPECT_TRUE(a->actionQueue.Empty());
    EXPECT_EQ(HvLogLines::Count(L"cannot be queued"), 8u);
    // Ten reports are refused, three effects and seven action kinds, and each must leave its line.
    // A report dropped without one would go unnoticed.
    EXPECT_EQ(HvLogLines::Count(L"dropped"), 10u);
    // A gain reported without its flag counts as 0 (logged) and the record keeps its value.
    Damage(a, 0, 0.3f);
    EXPECT_EQ(HvLogLines::Count(L"health gain reported as a loss"), 1u);
    EXPECT_FLOAT_EQ(a->record->bars[1].value, 1.0f);
    // The gain that counted as 0 was still queued as an effect; the next update has to take it out
    // like any other.
    Step(0.05f);
    EXPECT_TRUE(a->effectQueue.Empty());
}

TEST_F(AvCharQueueTest, AnAttackWithoutAnAttackTimeUsesItsOwnLengthLoggedOnce) {
    CAgentViewChar* v = Npc(10);
    // An attack time of 0 stands for one that was never reported.
    AvCharSetAttackTime(v, 0.0f, 1.0f);
    Step(0.05f);
    HvLogLines log;
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    Step(0.05f);
    Run(2.0f);
    // The second attack, on the same view, shows that the line is written once and not for each
    // attack.
    AvCharQueueActionArgs(v, kActionAttack, 0, 0, 0, 0);
    Step(0.05f);
    EXPECT_EQ(HvLogLines::Count(L"attack time not reported"), 1u);
    EXPECT_TRUE(v->animType == 35 || v->animType == 44 || v->animType == 41) << v->animType;
}

// ---- Timed events ---------------------------------------------------------------------------------------

TEST_F(AvCharQueueTest, CancellingSparesEventsThatHoldActions) {
    CAgentViewChar* v = Npc(10);
    IAgentView::CTrigger* held = AvCharScheduleEvent(v, 1.0f, 6, 0, 0);
    IAgentView::CTrigger* free1 = AvCharScheduleEvent(v, 1.0f, 6, 0, 0);
    AvCharScheduleEvent(v, 1.0f, 6, 0, 0);
    // Does by hand what playing a held action does: the action leaves the queue, joins those in
    // progress and is attached to the event that will finish it. The attachment is what protects
    // the event from being cancelled.
    IAgentView::ActionChar* a = AvCharQueueAction(v, kActionReleaseMark);
    v->actionQueue.Remove(a);
    v->actionsInProgress.InsertTail(a);
    held->attached.InsertTail(a);
    // AvCharCancelEvent takes out one event, the first of its kind with nothing attached;
    // AvCharCancelEvents below takes out all of those. Losing an event with an attached action
    // would leave that action in progress with nothing to finish it.
    AvCharCancelEvent(v, 6);
    EXPECT_EQ(AvCharFindEvent(v, 6), held) << "the first free one went";
    // free1 may already be gone here, so the pointer is only compared and not read through.
    EXPECT_NE(v->timedEvents.Next(held), free1);
    AvCharCancelEvents(v, 6);
    EXPECT_EQ(AvCharFindEvent(v, 6), held);
    uint32_t left = 0;
    // AvCharFindEvent returns only the first match, so the list is walked to prove that no other
    // event of kind 6 is left.
    for (IAgentView::CTrigger* t = v->timedEvents.First(); t; t = v->timedEvents.Next(t)) left += t->kind == 6;
    EXPECT_EQ(left, 1u) << "only the one holding an action stays";
    // Bits: a cast-loop event sets 0x200 until the last one goes.
    AvCharScheduleEvent(v, 1.0f, 5, 0, 0);
    AvCharScheduleEvent(v, 1.0f, 5, 0, 0);
    EXPECT_TRUE(v->animState & kCharAnimCastLoopPending);
    AvCharCancelEvent(v, 5);
    EXPECT_TRUE(v->animState & kCharAnimCastLoopPending);
    AvCharCancelEvent(v, 5);
    EXPECT_FALSE(v->animState & kCharAnimCastLoopPending);
    // Unlike a cancel, a flush also clears the event that holds an action, and finishes that
    // action.
    v->FlushActions();
    EXPECT_TRUE(v->timedEvents.Empty());
}

TEST(AvCharSkillTest, SkillFieldsAreReadFromTheRecord) {
    for (uint32_t skill : {1u, 2u, 100u, 3421u}) {
        const ConstSkillRow* r = ConstSkillFind(skill);
        ASSERT_NE(r, nullptr);
        AvCharSkill s;
        ASSERT_EQ(AvCharReadSkill(skill, &s), 1u);
        EXPECT_EQ(s.type, r->type);
        EXPECT_EQ(s.flags, r->flags);
        EXPECT_EQ(s.streakKind, r->bytes52[1]);
        EXPECT_EQ(s.sequences[0], r->value80);
        EXPECT_EQ(s.sequences[1], r->value84);
        EXPECT_EQ(s.effect, r->effects[0]);
        // The row keeps six effects in one array: the first is the skill's own effect and the next
        // five are the ones to preload, hence the shift by one.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(s.preload[i], r->effects[i + 1]);
        EXPECT_EQ(s.name, r->name);
    }
    HvLogLines log;
    AvCharSkill s;
    // An id beyond the table gives 0 and no record, so callers have to check the result before
    // they use the fields.
    EXPECT_EQ(AvCharReadSkill(5000, &s), 0u);
}

// ---- Animation choice -------------------------------------------------------------------------------------

TEST_F(AvCharQueueTest, TheAttackResultSoundsTheMaterialOfTheStruckPart) {
    static std::vector<std::wstring> s_played;
    s_played.clear();
    static AgentViewSoundCalls calls{};
    calls.SndPlay3d = [](const wchar_t* file, SndPlayFlags, const Vector3&, float) {
        s_played.push_back(file ? file : L"");
        return HSound::None;
    };
    AgentViewSetSoundCalls(&calls);
    CAgentViewChar* v = Npc(5);
    ASSERT_NE(v->model, HModel::None);
    // Every attack-result sound on the character's file, named by its entry.
    ModelInstance* m = ModelFromHandle(v->model);
    ModelAnimation* a = m->animation;
    // The test edits the model's own data in place. Names, keyed sounds and file flags are copied
    // first and put back at the end, so other users of the model find it unchanged.
    const auto names = a->names;
    const auto keyed = a->data.keyedSounds;
    const uint32_t fileFlags = m->geometry->modelFlags;
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    for (uint32_t i = 0; i < kAvSoundAttackResults; ++i) ids.push_back({AvSoundContent().attackResult[i], i});
    // Puts the sounds in order of their ids while each pair keeps its entry number, so the file
    // name still tells which entry was chosen.
    std::sort(ids.begin(), ids.end());
    a->data.keyedSounds.clear();
    for (auto [id, entry] : ids) {
        // The size is taken before the name is added, so it is the index that the name gets on the
        // next line.
        a->data.keyedSounds.push_back({id, uint32_t(a->names.size())});
        a->names.push_back(L"result" + std::to_wstring(entry) + L".mp3");
    }
    // An untied result 1 (class 0 counts as 2): entry 20 x (group - 1) + 3, the group being the
    // material of the model file's flags, whatever part is drawn.
    const struct {
        uint32_t fileFlags, group;
    } cases[] = {{0x1, 0x1}, {0x800, 0x2}, {0x400, 0x4}, {0, 0x8}};
    for (const auto& c : cases) {
        m->geometry->modelFlags = c.fileFlags;
        // The part is drawn at random, so this also shows that the material does not depend on
        // which part is struck.
        ASSERT_EQ(AvCharPartMaterial(v, AvCharRandomPart()), c.group);
        s_played.clear();
        const uint32_t result[] = {0, 1};
        AvCharQueueEffectArgs(v, kEffectAttackResult, result, 2);
        Step(0.05f);
        ASSERT_EQ(s_played.size(), 1u) << std::hex << c.fileFlags;
        // Worked out, groups 1, 2, 4 and 8 give entries 3, 23, 63 and 143.
        EXPECT_EQ(s_played[0], L"result" + std::to_wstring(20 * (c.group - 1) + 3) + L".mp3") << std::hex << c.fileFlags;
    }
    m->geometry->modelFlags = fileFlags;
    a->names = names;
    a->data.keyedSounds = keyed;
    AgentViewSetSoundCalls(nullptr);
}

TEST_F(AvCharQueueTest, MovementTypesBySpeedDirectionAndState) {
    CAgentViewChar* v = Npc(10);
    const struct {
        float vx, vy;
        bool player, ready;
        uint32_t status;
        uint32_t want;
    } cases[] = {
        {200, 0, false, false, 0, 24},
        {200, 0, false, true, 0, 21},
        {320, 0, true, false, 0, 30},
        {320, 0, false, false, 0, 24},
        {-200, 0, false, false, 0, 18},
        {-320, 0, true, true, 0, 18},
        {-100, 0, false, false, 0, 18},
        {100, 0, false, false, 0, 17},
        {200, 0, false, false, kCharStatusSlowed, 29},
        {0, 200, false, false, 0, 25},
        {0, -200, false, false, 0, 26},
        {150, 150, false, false, 0, 27},
        {150, -150, false, false, 0, 28},
        {-150, 150, false, false, 0, 19},
        {-150, -150, false, false, 0, 20},
        {0, 0, false, false, 0, kCharAnimNone},
    };
    // Facing along x makes vx the forward speed and vy the sideways speed, so a negative vx in the
    // table means moving backwards.
    v->direction = {1.0f, 0.0f};
    for (const auto& c : cases) {
        v->velocity = {c.vx, c.vy, 0.0f};
        // Any number but 0 makes the view count as a player's. At 320 forward this decides between
        // type 30 for a player and 24 for an NPC; at 200 it would make no difference to the
        // table's cases.
        v->playerNumber = c.player ? 3 : 0;
        // Changes only the combat-ready bit and leaves the view's other flags as they are.
        v->viewFlags = c.ready ? (v->viewFlags | kCharViewCombatReady) : (v->viewFlags & ~kCharViewCombatReady);
        v->copy.status = c.status;
        // The type is computed straight from the fields set above. No update runs in between that
        // could overwrite them.
        EXPECT_EQ(AvCharMovementType(v), c.want) << c.vx << "," << c.vy << " player " << c.player;
    }
    v->playerNumber = 0;
    v->velocity = {0, 0, 0};
    v->copy.status = 0;
}

TEST_F(AvCharQueueTest, KnockDownFallsLiesAndRises) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    const uint32_t seconds[] = {W(3.0f)};
    AvCharQueueEffectArgs(v, kEffectKnockDown, seconds, 1);
    Step(0.05f);
    EXPECT_EQ(v->animType, 56);
    EXPECT_TRUE(v->animState & kCharAnimKnockedDown);
    // The fall begins with the knock-down and lasts 0.5 s, so 1 s in the character lies. The next
    // run reaches 2.6 s, just past the start of the rise at 3.0 - 0.5 = 2.5, and the last one 3.6
    // s, past the end.
    Run(1.0f);
    EXPECT_EQ(v->animType, 57) << "lying after the fall";
    Run(1.6f);
    EXPECT_EQ(v->animType, 58) << "rising 0.5 s before the end";
    Run(1.0f);
    EXPECT_FALSE(v->animState & kCharAnimKnockedDown);
}

TEST_F(AvCharQueueTest, ScalesAboveFiftyAreRefusedAndCinematicsPlayAndStop) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    HvLogLines log;
    // Fitting the 0.6 s sequence into 0.001 s would take a speed of 600, far above the limit of
    // 50, so it plays at normal speed with a line in the log.
    AvCharPlayType(v, 12, AvSeqMakeId(0x337C96C1, 'u'), 4, 0.001f);
    EXPECT_EQ(HvLogLines::Count(L"Animation scale limit exceeded"), 1u);
    EXPECT_FLOAT_EQ(v->animSpeed, 1.0f);
    // The result is -1 when the model has no such sequence and 0 when the cinematic plays, so it
    // must not be tested as a truth value.
    EXPECT_EQ(AvCharPlayCinematic(v, 0x77777777, 0, 0), -1) << "the model lacks it";
    EXPECT_EQ(AvCharPlayCinematic(v, AvSeqMakeId(0x337C96C1, 'u'), 1, 0), 0);
    EXPECT_EQ(v->animType, 60);
    AvCharStopCinematic(v);
    EXPECT_EQ(v->animType, 2);
}

TEST_F(AvCharQueueTest, EmotesPlayOnlyOverIdlesAndMissingOnesPlayTheStandingType) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    const uint32_t emote = AvSeqMakeId(0x33E46E31, 'u'); // a sequence the model has
    const struct {
        uint32_t sequence, flags;
        int32_t want;
    } cases[] = {{emote, 0, 12}, {emote, 0x10, 13}, {0x7777, 0, 2}};
    for (const auto& c : cases) {
        AvCharQueueActionArgs(v, kActionEmote, c.sequence, 0, c.flags, 0);
        Step(0.05f);
        EXPECT_EQ(v->animType, c.want) << std::hex << c.sequence << " " << c.flags;
        // An emote plays only over an idle, so without this the second case would be measured
        // against the first one's emote.
        AvCharPlayIdle(v);
    }
    // The variant attack starts without a ready stance, so one frame later the view is surely in
    // an attack when the emote arrives.
    AvCharQueueActionArgs(v, kActionAttack, 0, 1, 0, 0);
    Step(0.05f);
    ASSERT_EQ(v->animType, 43);
    AvCharQueueActionArgs(v, kActionEmote, emote, 0, 0, 0);
    Step(0.05f);
    EXPECT_EQ(v->animType, 43) << "an attack outranks an emote";
}

TEST_F(AvCharQueueTest, AViewGoingWithQueuedActionsLetsTheCallsBehindThemRun) {
    static uint32_t s_ran;
    s_ran = 0;
    CAgentViewChar* a = Npc(10);
    Step(0.05f);
    AvCharQueueActionArgs(a, kActionAttack, 0, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    Step(0.05f);
    // When the view goes, the mark is held in progress and this action still waits in the queue,
    // so both lists have to be emptied for the deferred call to run.
    AvCharQueueActionArgs(a, kActionActivationTime, W(1.0f), 0, 0, 0);
    AvCharDeferCall([] { ++s_ran; });
    EXPECT_EQ(s_ran, 0u);
    AgentViewRemoveCharacter(10);
    m_views.clear();
    EXPECT_EQ(s_ran, 1u);
    // Every action record went back as well, the held one and the queued one alike.
    EXPECT_EQ(ActionCharCountInUseForTest(), 0u);
}

TEST_F(AvCharQueueTest, ARunningCharacterRunsAndAnAttackIsNotInterruptedByTheRun) {
    agtest::Create c;
    c.id = 10;
    c.velX = 200;
    c.moveEnd = AgentGetServerTime() + 3000; // 3 s of running
    // 200 units a second for 3 s end at x = 600, so the agent arrives just when its move runs out.
    c.finalX = c.legX = 600;
    agtest::Deliver(c.Record());
    AgentViewCreateNpc(10, kNpcIdentity);
    auto* v = static_cast<CAgentViewChar*>(AgentViewFindCharacter(10));
    ASSERT_NE(v, nullptr);
    AvCharSetAttackTime(v, 1.0f, 1.0f);
    m_views.push_back(10);
    Run(0.3f);
    ASSERT_EQ(v->animType, 24) << "running straight ahead, not combat-ready";
    AvCharQueueActionArgs(v, kActionAttack, 0, 1, 0, 0);
    Step(0.05f);
    EXPECT_EQ(v->animType, 43);
    // The attack is played at 0.35 s and at speed 1.2 lasts about 0.83 s, to about 1.18. This
    // check is at 0.85 s, inside it, and the next at 1.45 s, after it but before the run ends at 3
    // s.
    Run(0.5f);
    EXPECT_EQ(v->animType, 43) << "the run does not interrupt the attack";
    Run(0.6f);
    EXPECT_EQ(v->animType, 21) << "after the attack: the run while combat-ready";
    Run(2.0f);
    EXPECT_TRUE(v->animType == 3 || v->animType == 7) << "stopped: the idle while combat-ready, " << v->animType;
    // At 6.45 s the last combat event is more than 4 s past, so the plain idle returns.
    Run(3.0f);
    EXPECT_EQ(v->animType, 2);
}

TEST_F(AvCharQueueTest, AProjectilesDamageShowsWhenItArrives) {
    CAgentViewChar* a = Npc(10);
    CAgentViewChar* b = Npc(11, 300, 0);
    Step(0.05f);
    const double t0 = AgentTriggerGetClock();
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
    AvCharQueueLaunch(a, 300.0f, 0.0f, 0, 0.5f, 1, 7);
    // The 7 matches the last argument of the launch and ties this impact to that projectile. The
    // damage queued next waits for the arrival, not for the attacker's release.
    AvCharQueueActionArgs(a, kActionProjectileImpact, 7, 3, 0, 0);
    Damage(b, a->agentId, -0.2f);
    Run(0.9f);
    EXPECT_TRUE(R().damage.empty()) << "in flight";
    Run(0.3f);
    ASSERT_EQ(R().damage.size(), 1u);
    // Played at the first update, released at 0.5, flying 0.5 s (each moment up to a frame late).
    EXPECT_NEAR(R().damage[0].at - t0, 1.05 + 0.05, 0.051);
    ASSERT_EQ(R().impacts.size(), 1u);
    EXPECT_TRUE(R().impacts[0].flags & 0x80000) << "a projectile's impact";
    EXPECT_TRUE(a->actionQueue.Empty() && a->actionsInProgress.Empty());
}

TEST_F(AvCharQueueTest, ALaunchedProjectileCarriesTheCharactersStreakKind) {
    // Looks for the first effect that has a model file instead of naming one, so the test does not
    // depend on a particular row of the table.
    uint32_t effect = 0;
    for (uint32_t e = 1; e < 2077 && !effect; ++e)
        if (const ConstEffectRow* row = ConstEffectFind(e)) effect = row->file ? e : 0;
    ASSERT_NE(effect, 0u) << "an effect with a model";
    AvTerrain::Install();                                        // the arc over flat ground
    Make(Model(ConstEffectFind(effect)->file, TestCharModel())); // in the model cache: ready to fly
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    for (uint32_t kind : {0u, 2u, 10u}) {
        // The launch reads the kind from the view, so it has to be set before the call.
        v->projectileFlags = uint8_t(kind);
        // The six words of a launch: projectile number, flight time, effect and the target
        // position, with the floats as bit patterns.
        const uint32_t p[6] = {7, AvCharFloatWord(0.5f), effect, AvCharFloatWord(300.0f), 0, 0};
        // No update runs between launches, so earlier projectiles stay alive. The count before a
        // launch is therefore also the index of the new one.
        const uint32_t before = AgentProjectileTestLiveCount();
        AvCharLaunchProjectile(v, p, effect);
        ASSERT_EQ(AgentProjectileTestLiveCount(), before + 1) << "kind " << kind;
        EXPECT_EQ(AgentProjectileTestLive(before)->streakKind, kind);
    }
    AgentSetMapCalls(nullptr);
}

TEST_F(AvCharQueueTest, GroundEffectsWaitForTheirProjectileWithoutACharacter) {
    CAgentViewChar* t = AvCharTemplate();
    ASSERT_NE(t, nullptr);
    AvCharQueueGroundEffect(0, 1, 10.0f, 20.0f, 0, 400, 2);
    EXPECT_TRUE(t->effectQueue.Empty()) << "nothing to wait for: placed at once";
    AvCharQueueTemplateProjectileImpact(9, 0);
    AvCharQueueTemplateProjectileImpact(8, 0);
    // With two projectiles on their way the effect ties itself to the one queued last, number 8;
    // that is why the arrival of 8 alone places it.
    AvCharQueueGroundEffect(0, 1, 10.0f, 20.0f, 0, 400, 2);
    ASSERT_EQ(t->effectQueue.CountSlow(), 1u);
    ASSERT_NE(t->effectQueue.First()->action, nullptr);
    // The size shares its word with other fields and has only 8 bits. Unlimited, 400 would leave
    // 144 in this byte and carry a bit into the next field.
    EXPECT_EQ((t->effectQueue.First()->p[4] >> 16) & 0xFF, 255u) << "the size is at most 255";
    AvCharTemplateProjectileImpact(8);
    EXPECT_TRUE(t->effectQueue.Empty());
    EXPECT_EQ(t->actionQueue.CountSlow(), 1u) << "the other projectile's impact stays";
    AvCharFlushTemplate();
    EXPECT_TRUE(t->actionQueue.Empty() && t->actionsInProgress.Empty() && t->timedEvents.Empty());
}

TEST_F(AvCharQueueTest, AnAttackSkillIsTimedAsASkillAttack) {
    // The count itself means that none was found, since it is one past the last valid index.
    uint32_t skill = kConstSkillCount;
    for (uint32_t i = 0; i < kConstSkillCount && skill == kConstSkillCount; ++i)
        if (ConstSkillGet(i)->type == 14) skill = i;
    if (skill == kConstSkillCount) GTEST_SKIP() << "no attack skill in the table";
    AvCharSkill s;
    ASSERT_EQ(AvCharReadSkill(skill, &s), 1u);
    CAgentViewChar* v = Npc(10);
    CAgentViewChar* target = Npc(11, 100, 0);
    Step(0.05f);
    // A skill without an activation time falls back to the attack time of 1 s that Npc sets.
    const float x = s.activation > 0.0f ? s.activation : 1.0f;
    // This local R hides the R() accessor for the rest of the test. With x = 1 the release is at
    // 0.5 and the attack starts 0.3 s in, after the ready stance.
    const float R = 0.5f * x, c = 0.2f; // the fallback attack sequence hits at 0.2 s
    AvCharQueueActionArgs(v, kActionInstantSkill, target->agentId, skill, 0, 0);
    Step(0.05f);
    EXPECT_EQ(v->lastSkill, skill);
    // Only when the release leaves more than a frame before the hit is there a ready stance to
    // see; otherwise the attack is checked directly.
    if (c + 0.05f < R) {
        EXPECT_EQ(v->animType, 35);
        Run(R - c + 0.05f);
    }
    EXPECT_EQ(v->animType, 45);
    EXPECT_TRUE(target->viewFlags & kCharViewCombatReady);
}

TEST_F(AvCharQueueTest, OwnCharactersScheduleFootstepsAtTheirKeysAndPickUpsCompleteAtTheirs) {
    static std::vector<AgentId> s_pickers;
    s_pickers.clear();
    AgentViewModules().AvItemCompletePickUps = [](AgentId picker) { s_pickers.push_back(picker); };
    CAgentViewChar* own = Npc(10);
    CAgentViewChar* other = Npc(11, 200, 0);
    own->viewFlags |= kCharViewOwn;
    for (CAgentViewChar* v : {own, other}) AvCharPlayTypeLookedUp(v, 24);
    // A short frame, so the first footstep key at 0.2 s is still ahead when the events are read.
    Step(0.01f);
    // Each entry packs two facts into one number: the seconds until the event plus 10 for foot 1.
    // Key 6 at 0.6 s for foot 1 therefore reads 10.6.
    std::vector<float> feet;
    for (IAgentView::CTrigger* t = own->timedEvents.First(); t; t = own->timedEvents.Next(t))
        if (t->kind == 10) feet.push_back(float(double(t->due) - AgentTriggerGetClock()) + 10.0f * float(t->value));
    ASSERT_EQ(feet.size(), 2u);
    EXPECT_NEAR(feet[0], 0.2f, 1e-3f) << "key 2: foot 0";
    EXPECT_NEAR(feet[1], 10.6f, 1e-3f) << "key 6: foot 1";
    EXPECT_TRUE(own->animState & kCharAnimFootstepsPending);
    EXPECT_EQ(AvCharFindEvent(other, 10), nullptr) << "only characters that matter";
    // A pick-up plays type 33 and completes at its key 1 (0.5 s).
    AvCharPlayIdle(other);
    AvCharQueueActionArgs(other, kActionPickUp, 0, 0, 0, 0);
    Step(0.05f);
    EXPECT_EQ(other->animType, 33);
    // The pick-up is played at 0.05, so its key at 0.5 s falls at 0.55. This stops at 0.45, and
    // the next run reaches 0.60.
    Run(0.4f);
    EXPECT_TRUE(s_pickers.empty());
    Run(0.15f);
    ASSERT_EQ(s_pickers.size(), 1u);
    EXPECT_EQ(s_pickers[0], other->agentId);
}

TEST_F(AvCharQueueTest, AModelWithoutTheFootLinkPrintsAtTheCharactersPosition) {
    avground::InstallFakeMap();
    FootprintInit();
    // Placed far from the origin so that the two possible cells differ: the character's position
    // falls in cell (1, 1), an unset foot position in cell (0, 0).
    CAgentViewChar* v = Npc(10, 5000, 5000);
    Step(0.05f);
    ASSERT_GT(v->bounds[1].height, 0.0f) << "the model has its bounds";
    Vector3 foot{};
    // The lookup finds nothing, so the footstep has no foot position to use. Printing at the zero
    // vector instead would put the mark at the world's origin.
    ASSERT_EQ(AgentViewGetLinkPoint(v->model, 0x0932A411, &foot), 0u) << "the test model has no foot link";
    AvCharFootstep(v, 0);
    FootprintCellInfo info{};
    EXPECT_EQ(FootprintGetCell(1, 1, &info, nullptr, nullptr), 1u) << "the cell under the character";
    EXPECT_EQ(info.printCount, 1u);
    EXPECT_EQ(FootprintGetCell(0, 0, &info, nullptr, nullptr), 0u) << "nothing at the world's origin";
    // Taken down in the reverse order of the set-up: the footprints go before the map they lie on.
    FootprintShutdown();
    avground::RemoveFakeMap();
}

TEST_F(AvCharQueueTest, GesturesPlayTheirSequenceOnlyWhenTheModelHasIt) {
    CAgentViewChar* v = Npc(10);
    Step(0.05f);
    const uint32_t have = AvSeqMakeId(0x33E46E31, 'u');
    const struct {
        uint32_t kind, sequence, choice;
        int32_t want;
    } cases[] = {{kActionGesture, have, 9, 12}, {kActionGestureModel, have, 40, 12}, {kActionGesture, 0x7777, 3, 2}};
    for (const auto& c : cases) {
        // Starts each case from the idle, so a type 12 seen below comes from this case and was not
        // left over from the one before.
        AvCharPlayIdle(v);
        AvCharQueueActionArgs(v, c.kind, c.sequence, c.choice, 0, 0);
        Step(0.05f);
        EXPECT_EQ(v->animType, c.want) << c.kind << " " << std::hex << c.sequence;
    }
}

TEST_F(AvCharQueueTest, FidgetsPlayTheSetsOwnOrTheIdlesFidget) {
    // The first view builds the set with its fidgets (identity flag 0x200).
    MakeAgent(10, 0, 0);
    AgentViewCreateNpc(10, kFidgetingIdentity);
    auto* own = static_cast<CAgentViewChar*>(AgentViewFindCharacter(10));
    // This view's identity lacks flag 0x200, so it plays the idle's fidget, type 6, although its
    // model holds the other fidget too.
    CAgentViewChar* plain = Npc(11, 100, 0);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->AnimSet()->FidgetIds().Count(), 1u);
    AvCharFidget(own);
    EXPECT_EQ(own->animType, 12);
    // Type 12 is shared with emotes and gestures, so the sequence id is what proves that the
    // fidget came from the set.
    EXPECT_EQ(own->sequenceId, kFidgetId);
    AvCharFidget(plain);
    EXPECT_EQ(plain->animType, 6) << "the idle's own fidget";
    const IAgentView::CTrigger* next = AvCharFindEvent(own, 9);
    ASSERT_NE(next, nullptr) << "the next fidget is scheduled";
    // The wait is drawn at random between 60 and 400 s; the 0.1 s on each side only absorbs
    // rounding.
    const double in = double(next->due) - AgentTriggerGetClock();
    EXPECT_TRUE(in >= 59.9 && in <= 400.1) << in;
}

} // namespace

} // namespace agentview_av_char_queue_test
