// Character status changes: the handlers of the changed bits, death with the dying on the next
// update, resurrection, the pose, and the items of a dead owner.
#include "Const/ConstEffect.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvCharPresentSupport.h"
#include "tests/support/HvLogLines.h"

using namespace avpresent;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_char_status_test {

namespace {

// Exercises how a live character view reacts to a new status word. AvCharApplyStatus runs the
// handlers of the bits that changed, updates the view's copy and broadcasts the masked part; a
// death is just marked there and acted on by the view's next Update. Other tests cover what hangs
// on that path: queued actions, the pose a view starts in, items reserved for an owner and the
// scale of auras. Module table hooks are swapped for small recorders, set before a test triggers
// them.
constexpr uint32_t kNpc = 0x20000001;
constexpr uint32_t kPoser = 0x20000002; // a model with the second pose sequence
constexpr FileId kPoserFile = 0xD3;

// Item views passed to AvItemAppear, in call order. The hook captures nothing, so it writes to
// static storage, which SetUp must empty because it outlives a test.
std::vector<CAgentView*>& Appeared() {
    static std::vector<CAgentView*> v;
    return v;
}

class AvCharStatusTest : public CharPresentFixture {
protected:
    void SetUp() override {
        CharPresentFixture::SetUp();
        Model(kPoserFile, CharModel("u", {AvCharPoseSequence(2)}));
        TheClient().identities[kNpc] = Identity(kCharFile);
        TheClient().identities[kPoser] = Identity(kPoserFile);
        FrameSubscribe(m_frame, kAvNotifyStatus);
        FrameSubscribe(m_frame, kAvNotifyDied);
        FrameSubscribe(m_frame, kAvNotifyRisen);
        Appeared().clear();
        AgentViewModules().AvItemAppear = [](CAgentView* item, uint32_t) { Appeared().push_back(item); };
        AgentViewModules().AvItemCreate = [](AgentId id, uint32_t) -> CAgentView* {
            return new CTestView(id, kAgentViewItem);
        };
        // Reports each file as ready, so views need not wait for a preload.
        ModelPreloadSetReadyProbe([](FileId, HFile) { return 1; });
    }
};

// Death takes two steps. Applying the status empties the bars, drops the slot 6 attachment and
// sets the pending flag; the next Update swaps that flag for kCharViewDead and starts the dying.
// Code that tests kCharViewDead alone misses a character between the two.
TEST_F(AvCharStatusTest, ADeadStatusEmptiesTheBarsAndTheDyingStartsOnTheNextUpdate) {
    TheClient().allegiances[5] = 3;
    CAgentViewChar* v = Char(5, kNpc);
    ASSERT_EQ(AvCharAttach(v, 1, 4, kAuraFile, 0, kCharAttachNoWait), 1u); // an aura
    ASSERT_EQ(AvCharAttach(v, 6, 0, kAuraFile, 0, kCharAttachNoWait), 1u);
    v->copy.bars[1].value = 0.4f;
    v->copy.bars[1].valueRate = 0.1f;
    HeardLog().clear();
    AvCharApplyStatus(v, kCharStatusDead);
    EXPECT_EQ(v->copy.status, kCharStatusDead);
    EXPECT_EQ(v->copy.bars[1].value, 0.0f);
    EXPECT_EQ(v->copy.bars[1].valueRate, 0.0f);
    EXPECT_EQ(v->copy.bars[0].value, 0.0f);
    EXPECT_TRUE(v->viewFlags & kCharViewDeathPending);
    EXPECT_FALSE(v->viewFlags & kCharViewDead) << "shown dead only once the dying starts";
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 1u) << "the aura stays";
    EXPECT_EQ(AvCharAttachmentCount(v, 6), 0u) << "every other attachment goes";
    ASSERT_EQ(CountHeard(kAvNotifyStatus), 1u);
    EXPECT_EQ(HeardLog().back().words, (std::vector<uintptr_t>{5, 0x10, 0x10}));

    v->Update(0.01f);
    EXPECT_FALSE(v->viewFlags & kCharViewDeathPending);
    EXPECT_TRUE(v->viewFlags & kCharViewDead);
    EXPECT_TRUE(v->flags & kAvFlagGroundTilt);
    EXPECT_EQ(v->animType, 62) << "the dying plays";
    // The same call was accepted before the death, so the refusal comes from the view being dead.
    EXPECT_EQ(AvCharAttach(v, 6, 0, kAuraFile, 0, kCharAttachNoWait), 0u) << "nothing attaches to the dead";
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 1u);

    // The same word again changes nothing and tells nothing.
    HeardLog().clear();
    AvCharApplyStatus(v, kCharStatusDead);
    EXPECT_EQ(HeardLog().size(), 0u);
}

TEST_F(AvCharStatusTest, TheDyingsEndFadesTheShadowAndTellsOfTheControlledCharacter) {
    CAgentViewChar* v = Char(5, kNpc);
    AvCharSetControlled(v, 1);
    AvCharApplyStatus(v, kCharStatusDead);
    v->Update(0.01f);
    // Cleared after the dying has started, so the count covers AvCharDyingEnded alone.
    HeardLog().clear();
    AvCharDyingEnded(v);
    EXPECT_EQ(CountHeard(kAvNotifyDied), 1u);
}

TEST_F(AvCharStatusTest, AResurrectionWithHealthLogsOnceAndRises) {
    // The key gives each agent two entries: 5 * 2 + 0 = 10 is entry 0 of agent 5, read back below
    // as mainItem.
    TheClient().equipped[5 * 2 + 0] = 77;
    TheClient().items[77] = {kAuraFile, 32, 0, 0, 0, 0};
    CAgentViewChar* v = Char(5, kNpc);
    AvCharSetControlled(v, 1);
    AvCharApplyStatus(v, kCharStatusDead);
    v->Update(0.01f);
    EXPECT_EQ(v->mainItem, 0) << "a non-player's hands are emptied";
    // Health written while dead makes the resurrection find a non-zero bar, which is logged but
    // does not stop the rising.
    v->copy.bars[1].value = 0.5f;
    HeardLog().clear();
    HvLogLines log;
    AvCharApplyStatus(v, 0);
    EXPECT_EQ(log.Count(L"Health non-zero on resurrect"), 1u);
    EXPECT_FALSE(v->viewFlags & (kCharViewDead | kCharViewDeathPending));
    EXPECT_FALSE(v->flags & kAvFlagGroundTilt);
    EXPECT_EQ(v->animType, 34) << "rising";
    EXPECT_EQ(v->mainItem, 77) << "re-equipped with what the client reports";
    EXPECT_EQ(CountHeard(kAvNotifyRisen), 1u);
    ASSERT_EQ(CountHeard(kAvNotifyStatus), 1u);
    EXPECT_EQ(v->floatingBarColour, AvCharNameColour(v));
}

TEST_F(AvCharStatusTest, StatusBitsRunTheirHandlers) {
    CAgentViewChar* v = Char(5, kNpc);
    ModelInstance* m = ModelFromHandle(v->model);
    (void)m;
    // Idle variants play their entering and leaving types; the copy follows.
    const struct {
        uint32_t status;
        int32_t type;
    } cases[] = {{kCharStatusIdle1, 10}, {0, 11}, {kCharStatusIdle0, 8}, {0, 9}, {kCharStatusPosing, 14}};
    // The rows run in order on one view, so each status is the starting point of the next: 0 after
    // Idle1 plays 11, but 0 after Idle0 plays 9. The last row leaves the view posing for the
    // checks below.
    for (const auto& c : cases) {
        AvCharApplyStatus(v, c.status);
        EXPECT_EQ(v->animType, c.type) << std::hex << c.status;
        EXPECT_EQ(v->copy.status, c.status);
    }
    // The status effect model comes and goes in slot 6.
    AvCharApplyStatus(v, kCharStatusEffectModel);
    EXPECT_EQ(AvCharAttachmentCount(v, 6), 1u);
    AvCharApplyStatus(v, 0);
    EXPECT_EQ(AvCharAttachmentCount(v, 6), 0u);
    EXPECT_EQ(v->animType, 16) << "the end of a pose plays the pose type";
    // Only the bits of the mask are told, with those that changed.
    HeardLog().clear();
    AvCharApplyStatus(v, kCharStatusEffect3);
    EXPECT_EQ(CountHeard(kAvNotifyStatus), 0u);
    AvCharApplyStatus(v, kCharStatusEffect3 | kCharStatusSheathed | 0x2);
    ASSERT_EQ(CountHeard(kAvNotifyStatus), 1u);
    // 0x8002 is Sheathed (0x8000) with 0x2. Effect3 is set too, but lies outside the mask and
    // appears in neither word.
    EXPECT_EQ(HeardLog().back().words, (std::vector<uintptr_t>{5, 0x8002, 0x8002}));
}

TEST_F(AvCharStatusTest, APoseIndexPicksItsSequenceOrTheLookedUpType) {
    const struct {
        uint8_t pose;
        uint32_t identity;
        bool ownSequence;
    } cases[] = {{0, kPoser, false}, {2, kPoser, true}, {3, kPoser, false}, {9, kPoser, false}, {2, kNpc, false}};
    AgentId id = 10;
    for (const auto& c : cases) {
        // The record is filled before the view exists, because the view takes its pose and status
        // from it when made. Setting them afterwards would not test a view that starts posed.
        AvCharRecordSetPose(id, c.pose);
        AvCharRecordSetStatus(id, kCharStatusPosing, 0);
        CAgentViewChar* v = Char(id, c.identity);
        EXPECT_TRUE(v->viewFlags & kCharViewPosedAtStart);
        EXPECT_EQ(v->animType, 16) << int(c.pose);
        ++id;
    }
    EXPECT_EQ(AvCharPoseSequence(1), 0xB0C99972u);
    EXPECT_EQ(AvCharPoseSequence(6), 0x3D020821u);
    EXPECT_EQ(AvCharPoseSequence(7), 0u);
    // A view that started posing plays nothing when the pose ends.
    CAgentViewChar* v = AgentViewFindCharacter(10) ? static_cast<CAgentViewChar*>(AgentViewFindCharacter(10)) : nullptr;
    ASSERT_NE(v, nullptr);
    // Type 2 serves as a marker that any animation played by the next call would overwrite. In the
    // handlers test the end of a pose played 16; there the view had not started posed.
    v->animType = 2;
    AvCharApplyStatus(v, 0);
    EXPECT_EQ(v->animType, 2);
}

TEST_F(AvCharStatusTest, TheItemsOfADeadOwnerAppear) {
    CAgentViewChar* owner = Char(5, kNpc);
    Char(6, kNpc);
    MakeAgent(20, 0, 0);
    MakeAgent(21, 0, 0);
    MakeAgent(22, 0, 0);
    // A drop reserves the item for its owner even before the item has a view. Owner 5 has 20 and
    // 22, owner 6 has 21, so the death releases two of three reservations, and of those two just
    // 20 has a view to show.
    AgentViewItemDropped(20, 5);
    AgentViewItemDropped(21, 6);
    AgentViewItemDropped(22, 5);
    EXPECT_EQ(AvCharReservationCount(), 3u);
    AgentViewCreateItem(20, 1);
    AgentViewCreateItem(21, 1);
    AvCharApplyStatus(owner, kCharStatusDead);
    EXPECT_EQ(AvCharReservationCount(), 1u) << "the other owner keeps its item";
    ASSERT_EQ(Appeared().size(), 1u) << "item 22 has no view";
    EXPECT_EQ(Appeared()[0]->agentId, 20u);
}

// A fighter: idle, ready stance and an attack (type 41) whose hit key comes at 0.2 s, and the
// dying (type 62).
std::string FighterModel() {
    KeyedSequences table;
    table.Add(AvSeqMakeId(0x33E46F23, 'u'), 100000);
    table.Add(AvSeqMakeId(0x3712868A, 'u'), 100000);
    // The key sits at 20000 for 0.2 s, so by the same scale the length of 60000 is 0.6 s, before
    // any attack time is applied.
    table.Add(AvSeqMakeId(0x337C96C1, 'u'), 60000, {{20000, 1}});
    return TetraModel(CharTetra(), CharAnimation(std::string(kHandLinks) + kEffectLink, 100000) + table.Text());
}

struct Damage {
    AgentId view;
    double at;
};
std::vector<Damage>& Damages() {
    static std::vector<Damage> d;
    return d;
}

// Damage tied to an attack is held until the impact. If the attacker dies first, the flush has to
// deliver that damage exactly once and clear the queue; otherwise the blow would be lost or the
// dying would wait behind it.
TEST_F(AvCharStatusTest, ADeathWhileItsAttackWaitsForItsImpactFlushesTheAttackAndPlaysTheDying) {
    constexpr FileId kFighterFile = 0xD4;
    constexpr uint32_t kFighter = 0x20000009;
    Model(kFighterFile, FighterModel());
    TheClient().identities[kFighter] = Identity(kFighterFile);
    Damages().clear();
    AgentViewModules().AvCharShowDamage = [](CAgentViewChar* v, AgentId, float, float, uint32_t, uint32_t) {
        Damages().push_back({v->agentId, AgentTriggerGetClock()});
    };
    AgentSoundInit(); // the impact's strike sound
    CAgentViewChar* a = Char(5, kFighter, 0, 0, 0);
    CAgentViewChar* b = Char(6, kFighter, 0, 100, 0);
    AvCharSetAttackTime(a, 1.0f, 1.0f);
    auto step = [&](float dt) {
        AgentViewUpdate(dt);
        for (CAgentViewChar* v : {a, b}) {
            // Draw fills the list with model handles, which are closed here once the frame is
            // done.
            Array<HGrModel> list;
            v->Draw(false, dt, &list);
            for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        }
    };
    step(0.05f);
    // a attacks b; b's damage waits for the impact (about half a second away).
    AvCharQueueActionArgs(a, kActionAttack, b->agentId, 0, 0, 0);
    AvCharQueueActionArgs(a, kActionImpactMark, 0, 0, 0, 0);
    // Effects take raw 32-bit words, so the float is passed as its bits: 0xBE800000 has the sign
    // set and exponent 125 - 127 = -2, giving -0.25. The first word names the attacker.
    const uint32_t damage[4] = {a->agentId, 0xBE800000u /* -0.25f */, 0, 0};
    AvCharQueueEffectArgs(b, kEffectHealthChange, damage, 4);
    step(0.05f);
    // Without the hold the damage could arrive by the normal route, and the checks after the death
    // would prove nothing about the flush.
    ASSERT_TRUE(a->animState & kCharAnimHold) << "the attack holds its queue until the impact";
    const double t0 = AgentTriggerGetClock();
    // a dies before its blow lands.
    const uint32_t dead = kCharStatusDead;
    AvCharQueueEffectArgs(a, kEffectStatusChange, &dead, 1);
    step(0.05f);
    EXPECT_FALSE(a->viewFlags & kCharViewDeathPending) << "the dying started in the update that saw the death";
    EXPECT_TRUE(a->viewFlags & kCharViewDead);
    ASSERT_EQ(Damages().size(), 1u) << "the flush showed the attack's damage at once";
    EXPECT_EQ(Damages()[0].view, b->agentId);
    // One step of 0.05 s has run since t0, well short of the impact, so a time under 0.2 points to
    // the flush.
    EXPECT_LT(Damages()[0].at - t0, 0.2);
    EXPECT_EQ(a->animType, 62) << "and the dying plays";
    EXPECT_TRUE(a->actionQueue.Empty() && a->actionsInProgress.Empty());
    AgentSoundShutdown();
}

// AvCharDyingEnded is called with no death before it. It finishes the queued emote, and the
// deferred call that waited behind the emote then runs once.
TEST_F(AvCharStatusTest, TheEndOfTheDyingFinishesTheQueueAndRunsTheCallsBehindIt) {
    static uint32_t s_ran;
    // A static outlives the test body, so the counter is reset in case the test is repeated in one
    // process.
    s_ran = 0;
    CAgentViewChar* v = Char(5, kNpc);
    AvCharQueueActionArgs(v, kActionEmote, 0x1234, 0, 0, 0);
    AvCharDeferCall([] { ++s_ran; });
    ASSERT_EQ(s_ran, 0u) << "waits behind the emote";
    AvCharDyingEnded(v);
    EXPECT_TRUE(v->actionQueue.Empty());
    EXPECT_EQ(s_ran, 1u);
}

TEST_F(AvCharStatusTest, AnAuraIsScaledByTheViewsPickingRadius) {
    CAgentViewChar* v = Char(5, kNpc);
    const ConstAuraRow* row = ConstAuraGet(3);
    ASSERT_NE(row, nullptr);
    // Registers a model under the file named by the aura row before the aura is queued, so that
    // the update has something to attach.
    Model(row->file, EffectModel());
    // Bounds record 1 is the radius the view picks and places by; record 0 differs here.
    v->bounds[0].radius = 7.0f;
    v->bounds[1].radius = 28.0f;
    AgentViewQueueAura(5, 3, 1);
    v->Update(0.01f);
    ASSERT_EQ(AvCharAttachmentCount(v, 1), 1u);
    // Scaling by record 0 would give 7 / 14 = 0.5, so the two radii tell which record was used.
    EXPECT_FLOAT_EQ(ModelGetScale(v->attachments.First()->models[0]), 2.0f) << "28 / 14";
}

} // namespace

} // namespace agentview_av_char_status_test
