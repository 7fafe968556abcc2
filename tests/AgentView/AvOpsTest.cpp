// The facade's operations by agent id: each family called for agents without the view it
// needs (and for agent id 0) answers its default or changes the agent's record, never asserts;
// with the view, gadget and item operations reach their views, and the character operations
// queue their kinds with their words on a character view of a model-tool creature model.
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Composite/CpsApi.h"
#include "tests/AgentView/AvCharPresentSupport.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <fstream>
#include <iterator>
#include <string>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace avtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_ops_test {

namespace {

// Queue entries carry floats as raw 32-bit words, so expected words are written through this
// helper. memcpy copies the bits without a pointer cast, which would break the aliasing rules;
// W(1.0f), for example, is 0x3F800000 and not 1.
uint32_t W(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Holds the state and theme pairs in call order. The list sits in a function-local static because
// the recorder is a lambda without captures, as a plain function pointer requires, and so can't
// reach a member of the fixture. It outlives a single test, which is why SetUp clears it.
std::vector<std::pair<uint32_t, uint32_t>>& MusicStates() {
    static std::vector<std::pair<uint32_t, uint32_t>> m;
    return m;
}

// Puts a sound table with a single entry under the agent view tests, so that music changes land in
// MusicStates. The other entries of the table stay null.
class AvOpsTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        MusicStates().clear();
        // Static because the agent view is handed the table's address: it has to stay valid after
        // SetUp returns, until TearDown withdraws it.
        static AgentViewSoundCalls sounds{};
        sounds.SndSetMusicState = [](uint32_t state, uint32_t theme) { MusicStates().push_back({state, theme}); };
        AgentViewSetSoundCalls(&sounds);
    }
    // The base tears down first, while the table is still installed; the pointer is withdrawn
    // last. With the order turned round, a sound call made during the base's teardown would no
    // longer find the recorder.
    void TearDown() override {
        AgentViewFixture::TearDown();
        AgentViewSetSoundCalls(nullptr);
    }
};

// Asks the character queries with three ids that fail for different reasons: 0 is no agent, 3 has
// a view of the wrong type, 4 has no view. The answers must be the same for the three.
TEST_F(AvOpsTest, QueriesWithoutTheViewTheyNeedGiveTheirDefaults) {
    AddView(3, kAgentViewGadget); // a view, but not a character's
    for (AgentId id : {AgentId(0), AgentId(3), AgentId(4)}) {
        // Made anew for each id: the count of one line for the team colour further down has to
        // hold per id, not for the sum of the three.
        HvLogLines log;
        // Not every default is zero: an unknown allegiance reads as 7 and an unknown level as 255,
        // so callers can't test these two against 0.
        EXPECT_EQ(AgentViewGetAllegiance(id), 7u) << id;
        EXPECT_EQ(AgentViewGetLevel(id), 255u) << id;
        EXPECT_EQ(AgentViewGetPlayerNumber(id), 0u);
        EXPECT_EQ(AgentViewIsPlayer(id), 0u);
        EXPECT_EQ(AgentViewGetCharacterView(id), nullptr);
        EXPECT_EQ(AgentViewGetTeamColour(id), 0u);
        EXPECT_EQ(log.Count(L"AgentViewGetTeamColour"), 1u) << "logged once";
        EXPECT_EQ(AgentViewGetMarkValue(id), 0u);
        EXPECT_EQ(AgentViewGetNameColour(id, 0), 0u);
        // Seeded with 9, a value the defaults don't use, so the zeros below prove that the call
        // writes both outputs even when it finds no character view. The position query further
        // down uses the same trick.
        uint32_t primary = 9, secondary = 9;
        AgentViewGetProfessions(id, &primary, &secondary);
        EXPECT_EQ(primary, 0u);
        EXPECT_EQ(secondary, 0u);
        EXPECT_EQ(AgentViewGetStatusFlags(id), 0u);
        EXPECT_EQ(AgentViewItemGetItemId(id), 0u);
    }
    // Any view: the gadget answers; none: logged defaults.
    EXPECT_EQ(AgentViewGetType(3), kAgentViewGadget);
    EXPECT_EQ(AgentViewIsValid(3), 1u);
    EXPECT_EQ(AgentViewMatchesFilter(3, kAgentViewGadget), 1u);
    EXPECT_EQ(AgentViewMatchesFilter(3, kAgentViewItem), 0u);
    HvLogLines log;
    Vector3 at{9, 9, 9};
    AgentViewGetPosition(4, &at);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(AgentViewGetHeight(4), 0.0f);
    EXPECT_EQ(AgentViewGetType(4), 0u);
    EXPECT_EQ(AgentViewIsValid(4), 0u);
    // Four queries were made for agent 4 but two lines are expected: some of these queries give
    // their default without logging.
    EXPECT_EQ(log.Count(L"has no view"), 2u);
}

// Without a view the effect queue has nowhere to go, so the effect is applied to the agent's
// record straight away and the queries read it back from there. The agent must exist, hence
// MakeAgent, but no view is added.
TEST_F(AvOpsTest, CharacterChangesWithoutAViewGoToTheRecord) {
    MakeAgent(5, 0, 0);
    // The second word is the change as float bits. A bar not reported before counts as full, so
    // 1.0 - 0.25 leaves the fraction 0.75 expected below. The last argument of the queue call is
    // the number of words passed.
    const uint32_t damage[] = {9, W(-0.25f), 0, 0};
    AgentViewQueueCharEffect(5, kEffectHealthChange, damage, 4);
    AvCharBarReport health{};
    AgentViewGetHealth(5, &health);
    EXPECT_FLOAT_EQ(health.fraction, 0.75f) << "the bar a view made now would show";
    const uint32_t level[] = {12};
    AgentViewQueueCharEffect(5, kEffectLevelUp, level, 1);
    EXPECT_EQ(AgentViewGetLevel(5), 12u);
    AgentViewSetProfessions(5, 2, 3);
    uint32_t primary = 0, secondary = 0;
    AgentViewGetProfessions(5, &primary, &secondary);
    EXPECT_EQ(primary, 2u);
    EXPECT_EQ(secondary, 3u);
    const uint32_t dead[] = {kCharStatusDead};
    AgentViewQueueCharEffect(5, kEffectStatusSet, dead, 1);
    EXPECT_EQ(AgentViewGetStatusFlags(5), kCharStatusDead);
    EXPECT_EQ(AgentViewIsCharacterKnown(5), 1u);
    // Resetting drops what the calls above stored: the level falls from 12 back to 255, the answer
    // for an agent nothing is known about.
    AgentViewResetRecord(5);
    EXPECT_EQ(AgentViewGetLevel(5), 255u);
    // Actions need the view: nothing is queued or stored.
    AgentViewQueueCharAction(5, kActionAttack, 6, 0, 0, 0);
    const PathPos target{10, 0, 0, 0};
    AgentViewQueueLaunch(5, &target, 1.0f, 0, 1);
    AgentViewSetFollowUp(5);
    AgentViewFadeTo(5, 0.5f, 100);
}

// Id 0 stands for no agent, so a record must never be kept under it. The four calls come in
// through different entries, a queued effect and three setters, and each has to log its refusal
// once.
TEST_F(AvOpsTest, AgentIdZeroIsRefusedByTheRecordOperations) {
    HvLogLines log;
    const uint32_t damage[] = {9, W(-0.25f), 0, 0};
    AgentViewQueueCharEffect(0, kEffectHealthChange, damage, 4);
    AgentViewSetLevel(0, 3);
    AgentViewSetTeamColour(0, 2);
    AgentViewSetBarValue(0, 1, 0.5f);
    EXPECT_EQ(log.Count(L"agent id 0 refused"), 4u);
    // Bars are numbered 0 and 1, so 2 is the first index past the end. The agent id is a valid one
    // here, so the range check is what answers, with its own message.
    AgentViewSetBarValue(6, 2, 0.5f); // bar out of range
    EXPECT_EQ(log.Count(L"out of range"), 1u);
}

// The developers' error log holds the problems the operations met and the views there are; it
// replaces an older file, and a folder that is not there fails without a word of success.
TEST_F(AvOpsTest, TheErrorLogListsTheProblemsMetAndTheViews) {
    AddView(3, kAgentViewGadget, 100, 50);
    // These three calls each provoke one problem, in a known order: a refused id, a level out of
    // range, a missing character view. They run before the log recorder below is made, so the file
    // must get them from what the agent view itself has kept.
    AgentViewSetLevel(0, 3);
    AgentViewSetLevel(3, 999);
    AgentViewGetTeamColour(4);
    HvTempDir dir;
    const std::wstring path = dir.Path(L"AvError.log");
    // The stream is a temporary and closes at the end of this statement, so the old file is
    // complete and no longer held open when the error log is written over it. Finding "older"
    // afterwards would mean the new text had been appended.
    std::ofstream(path.c_str()) << "an older log that is longer than anything written now\n" << std::string(20000, 'x');
    HvLogLines log;
    ASSERT_EQ(AgentViewWriteErrorLog(path.c_str()), 1u);
    EXPECT_EQ(log.Count(L"AgentView log saved to disk"), 1u);
    std::ifstream in(path.c_str(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("older"), std::string::npos);
    // The newest of each (earlier tests of the process met some of them too).
    const size_t refused = text.rfind("AgentViewSetLevel: agent id 0 refused");
    const size_t range = text.rfind("AgentViewSetLevel: agent 3: level 999 out of range");
    const size_t missing = text.rfind("AgentViewGetTeamColour: agent 4 has no character view");
    // The three positions are asserted before they are compared. npos is the largest size_t, so a
    // missing range message would otherwise pass the check that it comes after the refused one.
    ASSERT_NE(refused, std::string::npos) << text;
    ASSERT_NE(range, std::string::npos) << text;
    ASSERT_NE(missing, std::string::npos) << text;
    EXPECT_LT(refused, range) << "oldest first";
    EXPECT_LT(range, missing);
    // Matches the view's line as far as the opening bracket: the id, its type as a number and the
    // start of the position. The coordinates are left open so that their formatting can change.
    EXPECT_NE(text.find("  3 kind " + std::to_string(kAgentViewGadget) + " at ("), std::string::npos) << text;

    // The successful write above has logged its "saved to disk" line. Without clearing, the check
    // that the failing write reports no success would count that earlier line.
    HvLogLines::Lines().clear();
    EXPECT_EQ(AgentViewWriteErrorLog(dir.Path(L"absent\\AvError.log").c_str()), 0u);
    EXPECT_EQ(log.Count(L"the error log"), 1u);
    EXPECT_EQ(log.Count(L"saved to disk"), 0u);
    EXPECT_EQ(AgentViewWriteErrorLog(nullptr), 0u);
}

// A deferred call waits for queued work. With nothing queued there is nothing to wait for, so it
// must have run by the time AgentViewDeferCall returns; other tests use this to prove that the
// queues are empty.
TEST_F(AvOpsTest, ADeferredCallWithNothingQueuedRunsAtOnce) {
    // A lambda can name a static local without capturing it, which keeps it convertible to a
    // function pointer. The initialiser runs once per process, so the counter is set to 0 again
    // for a repeated run.
    static int ran = 0;
    ran = 0;
    AgentViewDeferCall([] { ++ran; });
    EXPECT_EQ(ran, 1);
    AgentViewDeferCall(nullptr);
}

// The gadget is a candidate of the requested type, so the 0 comes from the missing controlled view
// and not from a lack of targets. Selection has its own start and stop, which must enclose the
// calls.
TEST_F(AvOpsTest, TargetingWithoutAControlledViewSelectsNothing) {
    AgentSelectInit();
    AddView(7, kAgentViewGadget, 100, 0);
    EXPECT_EQ(AgentViewTargetNext(kAgentViewGadget), 0u);
    EXPECT_EQ(AgentViewGetSelected(), 0u);
    AgentViewTargetClear();
    EXPECT_EQ(AgentViewGetSelectedOrHovered(), 0u);
    AgentSelectShutdown();
}

// Two ways of failing are told apart here: the forwards called first do nothing and stay silent,
// while setting or clearing an override does nothing but logs. The ids cover no agent, a view of
// another type and no view.
TEST_F(AvOpsTest, CharacterForwardsWithoutACharacterViewDoNothing) {
    AddView(8, kAgentViewGadget);
    for (AgentId id : {AgentId(0), AgentId(8), AgentId(9)}) {
        HvLogLines log;
        AgentViewSetMarker(id, 1);
        AgentViewClearMarker(id);
        AgentViewPlayCinematic(id, 5, 0, 0);
        AgentViewStopCinematic(id);
        AgentViewOverlayPlay(id, 5, 1);
        AgentViewOverlayStop(id, 5);
        AgentViewOverlaySet(id, 5, 0.5f);
        AgentViewSequenceSoundStart(id);
        AgentViewSequenceSoundStop(id);
        AgentViewPlaySound(id, L"x", 0);
        // Called with both values of the flag because they take different paths: with a character
        // view, 0 equips what the client reports and 1 unequips both hands.
        AgentViewRefreshWeapons(id, 0);
        AgentViewRefreshWeapons(id, 1);
        EXPECT_EQ(AgentViewUpdateInterest(id), 0u);
        // Both outputs start as non-empty values, so the empty model and the 0 show that the call
        // clears them even without a view to copy from. A caller may therefore read them without a
        // check of its own.
        HModel model = HModel(1);
        uintptr_t composite = 1;
        AgentViewCopyLook(id, &model, &composite);
        EXPECT_EQ(model, HModel::None);
        EXPECT_EQ(composite, 0u);
        // Has to stand before the override calls: those log two lines into the same recorder and
        // the count would no longer be 0.
        EXPECT_EQ(log.Lines().size(), 0u) << "pattern C is silent";
        AgentViewSetOverride(id, 3);
        AgentViewClearOverride(id);
        EXPECT_EQ(log.Count(L"has no character view"), 2u) << "pattern E is logged";
    }
    AgentViewUpdateInterestAll();
}

// The table has entries 0 to 22, so 23 is the first index past the end and 1000 lies far beyond
// it. Entry 0 at the end shows that the recorder is connected; without it the empty list would
// prove nothing.
TEST_F(AvOpsTest, MusicEntriesBeyondTheTableDoNothing) {
    AgentViewSetMusicEntry(23);
    AgentViewSetMusicEntry(1000);
    EXPECT_TRUE(MusicStates().empty());
    AgentViewSetMusicEntry(0);
    EXPECT_EQ(MusicStates().size(), 1u);
}

// ---- With a character view --------------------------------------------------------------------------

constexpr uint32_t kNpc = 0x20000001;
constexpr uint32_t kMarked = 0x20000002;     // identity flag 0x10
constexpr uint32_t kProfessional = 0x20000003; // identity flag 0x20 with profession 4
constexpr AgentId kViewed = 5;
constexpr AgentId kUnviewed = 6;              // an agent of the world without a view
constexpr AgentId kBeyondCap = kAgentIdMax + 7; // no agent can have it

// Sets up one agent with a character view, kViewed, and one without, kUnviewed, so that a test can
// run the same call on both. The identities and the item are entered before Char makes the view,
// since the character is built from its identity.
class AvOpsCharTest : public avpresent::CharPresentFixture {
protected:
    void SetUp() override {
        CharPresentFixture::SetUp();
        avpresent::TheClient().identities[kNpc] = avpresent::Identity(avpresent::kCharFile);
        avpresent::TheClient().identities[kMarked] = avpresent::Identity(avpresent::kCharFile, 0x10);
        // An identity record is a list of words. Flag 0x20 alone doesn't say which profession, so
        // the word at kCharIdentityProfession is filled in as well.
        std::vector<uint32_t> professional = avpresent::Identity(avpresent::kCharFile, 0x20);
        professional[kCharIdentityProfession] = 4;
        avpresent::TheClient().identities[kProfessional] = professional;
        avpresent::TheClient().items[77] = {avpresent::kAuraFile, 32, 0, 0, 0, 0};
        m_view = Char(kViewed, kNpc);
        MakeAgent(kUnviewed, 50, 0);
    }
    // Accepts null, so the counts can also be taken for AvCharTemplate() without a check at each
    // use; a missing view counts as an empty queue.
    static uint32_t Actions(CAgentViewChar* v) { return v ? v->actionQueue.CountSlow() : 0; }
    static uint32_t Effects(CAgentViewChar* v) { return v ? v->effectQueue.CountSlow() : 0; }
    CAgentViewChar* m_view = nullptr;
};

// One row of the action table: a call by name and what it must leave in the queue. Words not
// listed in a row are zero-initialised, so the comparison of six words also requires the unused
// ones to be 0.
struct ActionCase {
    const char* name;
    void (*call)(AgentId);
    uint32_t kind;
    std::array<uint32_t, 6> words;
    bool needsView; // logged when the view is missing
};

// The order of the words is not always that of the arguments. Emote takes 2 and then 3 but queues
// 3 before 2; Attack puts its last argument in word 2 and leaves word 3 for the follow-up flag;
// Launch moves its last argument, 9, to word 0. Code that reads the queue relies on the order
// given here.
const ActionCase kActionCases[] = {
    {"ImpactMark", [](AgentId id) { AgentViewQueueImpactMark(id); }, kActionImpactMark, {}, false},
    {"ResultMark", [](AgentId id) { AgentViewQueueResultMark(id); }, kActionResultMark, {}, false},
    {"Cancel", [](AgentId id) { AgentViewQueueCancel(id); }, kActionCancel, {}, false},
    {"Attack", [](AgentId id) { AgentViewQueueAttack(id, 9, 1); }, kActionAttack, {9, 0, 1, 0}, false},
    {"Emote", [](AgentId id) { AgentViewQueueEmote(id, 0x30000005, 2, 3); }, kActionEmote, {0x30000005, 3, 2}, false},
    {"ProfessionGesture", [](AgentId id) { AgentViewQueueProfessionGesture(id, 4, 5); }, kActionProfessionGesture,
     {4, 5}, false},
    {"Gesture", [](AgentId id) { AgentViewQueueGesture(id, 0x30000006, 2); }, kActionGesture, {0x30000006, 2}, false},
    {"GestureModel", [](AgentId id) { AgentViewQueueGestureModel(id, 0x30000007, 1); }, kActionGestureModel,
     {0x30000007, 1}, false},
    {"Equip", [](AgentId id) { AgentViewEquip(id, 1, 77); }, kActionEquip, {1, 77}, true},
    {"ProjectileImpact", [](AgentId id) { AgentViewQueueProjectileImpact(id, 12, 3); }, kActionProjectileImpact,
     {12, 3}, false},
    {"PickUp", [](AgentId id) { AgentViewQueuePickUp(id, 4); }, kActionPickUp, {4}, false},
    {"CompositeRefresh", [](AgentId id) { AgentViewQueueCompositeRefresh(id); }, kActionCompositeRefresh, {}, false},
    {"ImpactMarkB", [](AgentId id) { AgentViewQueueImpactMarkB(id); }, kActionImpactMarkB, {}, false},
    {"ResultMarkB", [](AgentId id) { AgentViewQueueResultMarkB(id); }, kActionResultMarkB, {}, false},
    {"CancelWithNotice", [](AgentId id) { AgentViewQueueCancelWithNotice(id); }, kActionCancelWithNotice, {}, false},
    {"SkillAttack", [](AgentId id) { AgentViewQueueSkillAttack(id, 9, 44); }, kActionInstantSkill, {9, 0, 44, 0},
     false},
    {"ReleaseMark", [](AgentId id) { AgentViewQueueReleaseMark(id); }, kActionReleaseMark, {}, false},
    {"Interrupt", [](AgentId id) { AgentViewQueueInterrupt(id); }, kActionInterrupt, {}, false},
    {"ActivationTime", [](AgentId id) { AgentViewQueueActivationTime(id, 1.5f); }, kActionActivationTime, {W(1.5f)},
     false},
    {"SkillUse", [](AgentId id) { AgentViewQueueSkillUse(id, 9, 44); }, kActionSkillUse, {9, 44}, false},
    {"Unequip", [](AgentId id) { AgentViewUnequip(id, 1); }, kActionUnequip, {1}, true},
    {"Launch",
     [](AgentId id) {
         // The target is a local passed by address. The expected words hold its coordinates by
         // value, x and y as float bits and the third member as the plain integer 2, so it need
         // not outlive the call.
         const PathPos target{100, -50, 2, 0};
         AgentViewQueueLaunch(id, &target, 0.75f, 143, 9);
     },
     kActionLaunch, {9, W(0.75f), 143, W(100.0f), W(-50.0f), 2}, false},
};

// No frame runs between the calls, so the queue of the one view grows by one per row and Last() is
// the entry just made. The count is asserted first, because otherwise Last() could be the entry of
// an earlier row.
TEST_F(AvOpsCharTest, ActionsByNameQueueTheirKindWithTheirWords) {
    for (const ActionCase& c : kActionCases) {
        const uint32_t before = Actions(m_view);
        c.call(kViewed);
        ASSERT_EQ(Actions(m_view), before + 1) << c.name;
        const IAgentView::ActionChar* a = m_view->actionQueue.Last();
        EXPECT_EQ(a->kind, c.kind) << c.name;
        EXPECT_EQ(a->agent, kViewed) << c.name;
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(a->p[i], c.words[i]) << c.name << " word " << i;
    }
}

// Runs the whole table for five ids that can't take an action: no agent, an agent without a view,
// a gadget, an id not in use and one above the highest id. Equip and Unequip are the two rows that
// log the missing view.
TEST_F(AvOpsCharTest, ActionsForAgentsWithoutACharacterViewQueueNothing) {
    AddView(8, kAgentViewGadget);
    // The template is a character view too, and an entry put there by mistake would not show in
    // the count of m_view. Its count is compared with the one from before, so it need not start at
    // 0.
    const uint32_t onTemplate = Actions(AvCharTemplate());
    for (AgentId id : {AgentId(0), kUnviewed, AgentId(8), AgentId(9), kBeyondCap}) {
        for (const ActionCase& c : kActionCases) {
            HvLogLines log;
            c.call(id);
            EXPECT_EQ(log.Count(L"has no character view"), c.needsView ? 1u : 0u) << c.name << " agent " << id;
        }
        EXPECT_EQ(Actions(m_view), 0u) << id;
        EXPECT_EQ(Actions(AvCharTemplate()), onTemplate) << id;
    }
    // The queue counts above cover two views. The deferred call covers the rest: it runs at once
    // when no work is queued, so ran would still be 0 if an action had ended up in some other
    // queue.
    static int ran = 0;
    ran = 0;
    AgentViewDeferCall([] { ++ran; });
    EXPECT_EQ(ran, 1) << "nothing was queued anywhere";
}

// Word 3 of an attack carries the flag, which is set ahead of the attack and used up by it. The
// three attacks read 0, 1 and 0: setting it for an agent without a view has no effect, the skill
// attack takes it, and the plain attack after that finds it cleared.
TEST_F(AvOpsCharTest, TheFollowUpFlagGoesToTheNextAttackOnly) {
    AgentViewSetFollowUp(kUnviewed); // no view: the flag stays clear
    AgentViewQueueAttack(kViewed, 9, 0);
    EXPECT_EQ(m_view->actionQueue.Last()->p[3], 0u);
    AgentViewSetFollowUp(kViewed);
    AgentViewQueueSkillAttack(kViewed, 9, 44);
    EXPECT_EQ(m_view->actionQueue.Last()->p[3], 1u) << "taken";
    AgentViewQueueAttack(kViewed, 9, 0);
    EXPECT_EQ(m_view->actionQueue.Last()->p[3], 0u) << "and cleared";
}

TEST_F(AvOpsCharTest, TheConditionValueIsTheMarkValueAndAsksNothingOfOtherAgents) {
    m_view->markValue = 2;
    EXPECT_EQ(AgentViewGetConditionValue(kViewed), 2u);
    HvLogLines log;
    for (AgentId id : {AgentId(0), kUnviewed}) EXPECT_EQ(AgentViewGetConditionValue(id), 0u) << id;
    EXPECT_TRUE(log.Lines().empty()) << "the HUD asks of any agent it shows: nothing logged";
}

// One row of the effect table. Unlike an action, an effect can also change the agent's record at
// the moment it is queued; the predicate checks that change. A null predicate means more than "not
// checked": without a view, such an effect must not even create a record.
struct EffectCase {
    const char* name;
    void (*call)(AgentId);
    uint32_t kind;
    std::array<uint32_t, 6> words;              // as queued on a fresh view
    bool (*record)(const IAgentView::CCharData&); // the record's change without a view (null: none)
};

// Bar 1 is the health and bar 0 the energy, and both start full: a health change of -0.25 leaves
// 0.75, a bar change of -0.5 leaves 0.5. The predicates may compare floats with == because the
// values used, such as 0.75 and 0.125, are exact in binary.
const EffectCase kEffectCases[] = {
    {"Aura", [](AgentId id) { AgentViewQueueAura(id, 3, 1); }, kEffectAura, {3, 1}, nullptr},
    {"Shake", [](AgentId id) { AgentViewQueueShake(id); }, kEffectShake, {}, nullptr},
    {"HealthChange", [](AgentId id) { AgentViewQueueHealthChange(id, 9, -0.25f, 44, 0); }, kEffectHealthChange,
     {9, W(-0.25f), W(-0.25f), 44, 0, 0}, [](const IAgentView::CCharData& r) { return r.bars[1].value == 0.75f; }},
    {"MarkValue", [](AgentId id) { AgentViewSetMarkValue(id, 3); }, kEffectMarkValue, {3}, nullptr},
    {"Number", [](AgentId id) { AgentViewQueueNumber(id, 120); }, kEffectNumber, {120}, nullptr},
    {"ColouredNumber", [](AgentId id) { AgentViewQueueColouredNumber(id, 120, 2); }, kEffectColouredNumber, {120, 2},
     nullptr},
    {"LevelUp", [](AgentId id) { AgentViewQueueLevelUp(id, 12); }, kEffectLevelUp, {12},
     [](const IAgentView::CCharData& r) { return r.level == 12; }},
    {"AttackResult", [](AgentId id) { AgentViewQueueAttackResult(id, 5, 1); }, kEffectAttackResult, {5, 1}, nullptr},
    {"Allegiance", [](AgentId id) { AgentViewQueueAllegiance(id, 3); }, kEffectAllegiance, {3}, nullptr},
    {"EffectModel", [](AgentId id) { AgentViewQueueEffectModel(id, 7, 143); }, kEffectModel, {7, 143}, nullptr},
    {"BarChange", [](AgentId id) { AgentViewQueueBarChange(id, 9, 0, -0.5f, 44, 0); }, kEffectBarChange,
     {9, 0, W(-0.5f), W(-0.5f), 44, 0}, [](const IAgentView::CCharData& r) { return r.bars[0].value == 0.5f; }},
    {"BarCap", [](AgentId id) { AgentViewQueueBarCap(id, 1, 0.5f, 0.125f); }, kEffectBarCap, {1, W(0.5f), W(0.125f)},
     [](const IAgentView::CCharData& r) { return r.bars[1].cap == 0.5f && r.bars[1].capRate == 0.125f; }},
    {"Value", [](AgentId id) { AgentViewQueueValue(id, 3, 4); }, kEffectValue, {3, 4}, nullptr},
    {"BarMaximum", [](AgentId id) { AgentViewQueueBarMaximum(id, 0, 500); }, kEffectBarMaximum, {0, 500},
     [](const IAgentView::CCharData& r) { return r.bars[0].maximum == 500u; }},
    {"BarRate", [](AgentId id) { AgentViewQueueBarRate(id, 1, 0.25f); }, kEffectBarRate, {1, W(0.25f)},
     [](const IAgentView::CCharData& r) { return r.bars[1].valueRate == 0.25f; }},
    {"EnergyChange", [](AgentId id) { AgentViewQueueEnergyChange(id, 0, -0.25f); }, kEffectEnergyChange,
     {0, W(-0.25f)}, [](const IAgentView::CCharData& r) { return r.bars[0].value == 0.75f; }},
    {"StatusSet", [](AgentId id) { AgentViewQueueStatusSet(id, kCharStatusIdle1); }, kEffectStatusSet,
     {kCharStatusIdle1}, [](const IAgentView::CCharData& r) { return r.status == kCharStatusIdle1; }},
    {"StatusChange", [](AgentId id) { AgentViewQueueStatusChange(id, kCharStatusIdle0); }, kEffectStatusChange,
     {kCharStatusIdle0}, [](const IAgentView::CCharData& r) { return r.status == kCharStatusIdle0; }},
    {"KnockDown", [](AgentId id) { AgentViewQueueKnockDown(id, 2.0f); }, kEffectKnockDown, {W(2.0f)}, nullptr},
};

TEST_F(AvOpsCharTest, EffectsByNameQueueTheirKindWithTheirWords) {
    for (const EffectCase& c : kEffectCases) {
        // Effects add up in the record, so each row starts from a fresh one. Without the reset
        // BarChange would leave bar 0 at 0.5, and the later EnergyChange of -0.25 would give 0.25
        // where its row expects 0.75.
        AgentViewResetRecord(kViewed);
        const uint32_t before = Effects(m_view);
        c.call(kViewed);
        ASSERT_EQ(Effects(m_view), before + 1) << c.name;
        const IAgentView::EffectChar* e = m_view->effectQueue.Last();
        EXPECT_EQ(e->kind, c.kind) << c.name;
        EXPECT_EQ(e->agent, kViewed) << c.name;
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(e->p[i], c.words[i]) << c.name << " word " << i;
        // The record holds the server's value at once; the view shows it when the effect plays.
        if (c.record) {
            // No frame has run since the call, so the effect is still waiting in the queue; the
            // record must have been changed by the queueing itself.
            EXPECT_TRUE(c.record(*AvCharFindRecord(kViewed))) << c.name;
        }
    }
}

// The counterpart of the test above: the same calls, but with the record as the one place they may
// reach. The queues of the existing view and of the template are checked at the end, after the
// whole table has run.
TEST_F(AvOpsCharTest, EffectsWithoutACharacterViewChangeOnlyTheRecord) {
    const uint32_t onTemplate = Effects(AvCharTemplate());
    AgentId id = 20;
    for (const EffectCase& c : kEffectCases) {
        // Each row gets an agent of its own, from id 20 upwards. With a shared one, a record made
        // by an earlier row would still be there when a later row expects none.
        MakeAgent(id, 0, 0);
        c.call(id);
        const IAgentView::CCharData* r = AvCharFindRecord(id);
        if (c.record) {
            ASSERT_NE(r, nullptr) << c.name;
            EXPECT_TRUE(c.record(*r)) << c.name;
        } else {
            EXPECT_EQ(r, nullptr) << c.name << ": nothing kept for an agent without a view";
        }
        // Neither id can belong to an agent, so no record may appear under it, not even for the
        // effects that do keep one for an agent without a view.
        for (AgentId other : {AgentId(0), kBeyondCap}) {
            c.call(other);
            EXPECT_EQ(AvCharFindRecord(other), nullptr) << c.name << " agent " << other;
        }
        ++id;
    }
    EXPECT_EQ(Effects(m_view), 0u);
    EXPECT_EQ(Effects(AvCharTemplate()), onTemplate);
}

// Most values lie just past their limit: bar 2 where 0 and 1 exist, level 256 above 255, guild
// 0x10000 as the first that doesn't fit 16 bits. The energy change refuses bar 1 although that bar
// exists. Each call is made with and without a view, since the two cases store in different
// places.
TEST_F(AvOpsCharTest, OutOfRangeValuesAreLoggedAndChangeNothing) {
    struct Case {
        const char* name;
        void (*call)(AgentId);
    } cases[] = {
        {"bar change of bar 2", [](AgentId id) { AgentViewQueueBarChange(id, 9, 2, -0.5f, 0, 0); }},
        {"bar cap of bar 5", [](AgentId id) { AgentViewQueueBarCap(id, 5, 0.5f, 0); }},
        {"bar maximum of bar 2", [](AgentId id) { AgentViewQueueBarMaximum(id, 2, 100); }},
        {"bar rate of bar 9", [](AgentId id) { AgentViewQueueBarRate(id, 9, 0.5f); }},
        {"energy change of bar 1", [](AgentId id) { AgentViewQueueEnergyChange(id, 1, -0.5f); }},
        {"level-up to 300", [](AgentId id) { AgentViewQueueLevelUp(id, 300); }},
        {"level 256", [](AgentId id) { AgentViewSetLevel(id, 256); }},
        {"bar value of bar 2", [](AgentId id) { AgentViewSetBarValue(id, 2, 0.5f); }},
        {"guild 0x10000", [](AgentId id) { AgentViewSetGuild(id, 0x10000); }},
        {"forced guild 0x12345", [](AgentId id) { AgentViewForceGuild(id, 0x12345); }},
    };
    for (const Case& c : cases) {
        for (AgentId id : {kViewed, kUnviewed}) {
            // Every value the view and the record hold, before.
            const IAgentView::CCharData copy = m_view->copy;
            const IAgentView::CCharData* r = AvCharFindRecord(id);
            // An agent without a record is compared with a default one. A refused call may thus
            // leave a new record behind, as long as no value in it differs from the defaults.
            const IAgentView::CCharData record = r ? *r : IAgentView::CCharData();
            const uint32_t actions = Actions(m_view), effects = Effects(m_view);
            HvLogLines log;
            c.call(id);
            EXPECT_GE(log.Lines().size(), 1u) << c.name << " agent " << id;
            // Compares the structure as a whole rather than field by field, so a change to a field
            // the case isn't about is noticed too, as are fields added later.
            EXPECT_EQ(std::memcmp(&copy, &m_view->copy, sizeof(copy)), 0) << c.name << " agent " << id;
            const IAgentView::CCharData* after = AvCharFindRecord(id);
            if (after) {
                EXPECT_EQ(std::memcmp(&record, after, sizeof(record)), 0) << c.name << " agent " << id;
            }
            EXPECT_EQ(Actions(m_view), actions) << c.name;
            EXPECT_EQ(Effects(m_view), effects) << c.name;
        }
    }
    // The animation speeds of the view stay as they were.
    const float time = m_view->attackTime, factor = m_view->attackSpeedFactor;
    // Zero, negative, not-a-number and infinite inputs must each be refused. NaN needs care when
    // the check is changed: a comparison such as t <= 0 is false for it, so a test written that
    // way alone would let it through. The first pair names its type and the nested lists take it
    // over.
    for (auto [t, f] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {1.0f, std::numeric_limits<float>::infinity()}}) {
        HvLogLines log;
        AgentViewSetAnimationSpeeds(kViewed, t, f);
        EXPECT_EQ(log.Count(L"out of range"), 1u) << t << " " << f;
        EXPECT_EQ(m_view->attackTime, time);
        EXPECT_EQ(m_view->attackSpeedFactor, factor);
    }
}

// With a view, a setter has to write in two places: the view's own copy, which the queries read,
// and the agent's record. The loop below holds both to the same values, so a setter that misses
// one of them fails.
TEST_F(AvOpsCharTest, SettingsChangeTheViewAndItsRecordTogether) {
    AgentViewSetLevel(kViewed, 20);
    AgentViewSetProfessions(kViewed, 2, 3);
    AgentViewSetBarValue(kViewed, 1, 0.4f);
    AgentViewSetTeamColour(kViewed, 3);
    AgentViewSetPose(kViewed, 2);
    AgentViewSetGuild(kViewed, 4);
    const IAgentView::CCharData* r = AvCharFindRecord(kViewed);
    ASSERT_NE(r, nullptr);
    // The cast gives both pointers the same const type, which the braced list needs to deduce its
    // element type.
    for (const IAgentView::CCharData* d : {static_cast<const IAgentView::CCharData*>(&m_view->copy), r}) {
        EXPECT_EQ(d->level, 20u);
        EXPECT_EQ(d->primary, 2u);
        EXPECT_EQ(d->secondary, 3u);
        EXPECT_FLOAT_EQ(d->bars[1].value, 0.4f);
        EXPECT_EQ(d->teamColour, 3u);
        EXPECT_EQ(d->pose, 2u);
        EXPECT_EQ(d->guild, 4u);
    }
    // The queries read the view.
    EXPECT_EQ(AgentViewGetLevel(kViewed), 20u);
    EXPECT_EQ(AgentViewGetTeamColour(kViewed), 3u);
    EXPECT_EQ(AgentViewGetCharacterView(kViewed), m_view);
    AvCharBarReport health{};
    AgentViewGetHealth(kViewed, &health);
    EXPECT_FLOAT_EQ(health.fraction, 0.4f);
    // Death overrides the bar: its value is still the 0.4 set above, yet the report must say 0
    // with the full cap of 1.
    m_view->copy.status |= kCharStatusDead;
    AgentViewGetHealth(kViewed, &health);
    EXPECT_EQ(health.fraction, 0.0f);
    EXPECT_EQ(health.cap, 1.0f);
    AgentViewSetAnimationSpeeds(kViewed, 0.8f, 1.5f);
    EXPECT_FLOAT_EQ(m_view->attackTime, 0.8f);
    EXPECT_FLOAT_EQ(m_view->attackSpeedFactor, 1.5f);
    // A duration of 0 means at once: the opacity is read back in the next line without a frame in
    // between.
    AgentViewFadeTo(kViewed, 0.5f, 0);
    EXPECT_FLOAT_EQ(m_view->opacityNow, 0.5f);
    // The camera's fade: the opacity at once, kept in the full-opacity mode while below 255.
    AgentViewSetAlpha(kViewed, 40);
    EXPECT_EQ(m_view->maxOpacity, 40);
    EXPECT_TRUE(m_view->flags & kAvFlagKeepOpacity);
    AgentViewSetAlpha(kViewed, 255);
    EXPECT_EQ(m_view->maxOpacity, 255);
    EXPECT_FALSE(m_view->flags & kAvFlagKeepOpacity);
    {
        HvLogLines log;
        AgentViewSetAlpha(kUnviewed, 0);
        EXPECT_EQ(log.Count(L"AgentViewSetAlpha"), 1u);
    }
    // Forcing stores the guild in the view only.
    AgentViewForceGuild(kViewed, 7);
    EXPECT_EQ(m_view->copy.guild, 7u);
    // Forcing comes before the plain setter on purpose. AgentViewSetGuild creates a record for
    // this agent, after which the check that forcing leaves none could no longer hold.
    AgentViewForceGuild(kUnviewed, 7);
    EXPECT_EQ(AvCharFindRecord(kUnviewed), nullptr) << "no view: nothing is forced";
    AgentViewSetGuild(kUnviewed, 9);
    ASSERT_NE(AvCharFindRecord(kUnviewed), nullptr);
    EXPECT_EQ(AvCharFindRecord(kUnviewed)->guild, 9u) << "no view: the record takes it";
}

// Applying a guild shows in the tint flag. The test clears the flag before each call and looks
// whether the call has brought it back, so the flag serves as the sign that the look was
// refreshed.
TEST_F(AvOpsCharTest, AGuildIsShownAgainOnlyWhenItChangesUnlessForced) {
    const uint32_t map = avpresent::MapWithFlag(0x40000);
    if (map == kAgentMapIdNone) GTEST_SKIP() << "no map row with flag 0x40000";
    UseMap(1, map);
    CAgentViewChar* v = Char(7, kNpc);
    // Written straight into the view's copy, past the setter, so that drawing the frame is what
    // sets the tint. The assert below makes sure that the tint works on this map at all before the
    // steps depend on it.
    v->copy.teamColour = 2;
    Frame(v, 0.01f); // drawn: the team colour tints the model
    ASSERT_TRUE(v->viewFlags & kCharViewTint);
    const struct {
        void (*call)(AgentId, uint32_t);
        uint32_t guild;
        bool shown;
    } steps[] = {
        {&AgentViewSetGuild, 0, false},  // unchanged
        {&AgentViewSetGuild, 3, true},   // changed
        {&AgentViewSetGuild, 3, false},  // unchanged
        {&AgentViewForceGuild, 3, true}, // forced
    };
    // The steps build on each other: the guild starts at 0, becomes 3 in the second step and stays
    // 3. The last two steps pass the same unchanged 3, so the difference in their result comes
    // from forcing alone.
    for (const auto& s : steps) {
        v->viewFlags &= ~kCharViewTint;
        s.call(7, s.guild);
        EXPECT_EQ((v->viewFlags & kCharViewTint) != 0, s.shown) << "guild " << s.guild;
        EXPECT_EQ(v->copy.guild, s.guild);
    }
}

// Compares three identities: one with flag 0x10, one with flag 0x20 and a profession, and one with
// neither. The first flag alone decides the identity flag and whether the agent can be talked to;
// the second supplies a primary profession.
TEST_F(AvOpsCharTest, IdentityFlagAndProfessionsComeFromTheIdentityRecord) {
    CAgentViewChar* marked = Char(7, kMarked);
    CAgentViewChar* professional = Char(8, kProfessional);
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(professional, nullptr);
    EXPECT_EQ(AgentViewGetIdentityFlag(7), 1u);
    EXPECT_EQ(AgentViewGetIdentityFlag(kViewed), 0u);
    EXPECT_EQ(AgentViewGetIdentityFlag(kUnviewed), 0u);
    EXPECT_EQ(AgentViewGetIdentityFlag(0), 0u);
    // Talking follows the same flag of the character's definition.
    EXPECT_EQ(AgentViewIsTalkable(7), 1u);
    EXPECT_EQ(AgentViewIsTalkable(8), 0u);
    EXPECT_EQ(AgentViewIsTalkable(kUnviewed), 0u);
    EXPECT_EQ(AgentViewIsTalkable(0), 0u);
    uint32_t primary = 0, secondary = 9;
    AgentViewGetProfessions(8, &primary, &secondary);
    EXPECT_EQ(primary, 4u) << "no primary reported: the identity's profession";
    EXPECT_EQ(secondary, 0u);
    // Reported professions take precedence: the primary changes from the identity's 4 to the
    // reported 6. The identity is a fallback for as long as the reported primary is 0.
    AgentViewSetProfessions(8, 6, 1);
    AgentViewGetProfessions(8, &primary, &secondary);
    EXPECT_EQ(primary, 6u);
    EXPECT_EQ(secondary, 1u);
    // The variables still hold 6 and 1 from the query above, so the 0 shows that the primary is
    // written and not just left alone.
    AgentViewGetProfessions(kViewed, &primary, &secondary);
    EXPECT_EQ(primary, 0u) << "without the identity flags the primary stays 0";
}

// The client's equipment is keyed by agent id * 2 + hand, so the off hand of agent 5 is entry 11
// and the main hand, entry 10, is left empty. Equipping looks at these entries and skips the empty
// hand; unequipping queues both hands whatever they hold, which brings the count from 1 to 3.
TEST_F(AvOpsCharTest, RefreshingWeaponsEquipsTheHandsTheClientReports) {
    avpresent::TheClient().equipped[kViewed * 2 + 1] = 77; // off hand only
    AgentViewRefreshWeapons(kViewed, 0);
    ASSERT_EQ(Actions(m_view), 1u) << "the empty hand is skipped";
    EXPECT_EQ(m_view->actionQueue.Last()->kind, kActionEquip);
    EXPECT_EQ(m_view->actionQueue.Last()->p[0], 1u);
    EXPECT_EQ(m_view->actionQueue.Last()->p[1], 77u);
    AgentViewRefreshWeapons(kViewed, 1);
    ASSERT_EQ(Actions(m_view), 3u);
    const IAgentView::ActionChar* second = m_view->actionQueue.Last();
    // The two unequips are the newest entries, so the one before the last belongs to hand 0. Their
    // order is part of what is checked.
    const IAgentView::ActionChar* first = m_view->actionQueue.Prev(second);
    EXPECT_EQ(first->kind, kActionUnequip);
    EXPECT_EQ(first->p[0], 0u);
    EXPECT_EQ(second->kind, kActionUnequip);
    EXPECT_EQ(second->p[0], 1u);
}

// The slots belong to the composite, which a rebuild may replace. They are therefore read through
// m_view->ownMonster again afterwards and not through the handle saved before; a rebuild that
// failed to carry them over would lose item 77 from slot 3.
TEST_F(AvOpsCharTest, ARebuiltModelKeepsTheEquipmentSlots) {
    const HComposite before = m_view->ownMonster;
    ASSERT_NE(before, HComposite{});
    AvCharSetHandItem(m_view, 3, 77);
    ASSERT_EQ(CompositeGetSlotItem(before, 3), 77u);
    const HModel oldModel = m_view->model;
    AgentViewRebuildModel(kViewed);
    ASSERT_NE(m_view->ownMonster, HComposite{});
    EXPECT_NE(m_view->model, HModel::None);
    EXPECT_NE(m_view->model, oldModel) << "a new model";
    EXPECT_EQ(CompositeGetSlotItem(m_view->ownMonster, 3), 77u);
    EXPECT_EQ(m_view->animType, 6);
    AgentViewRebuildModel(kUnviewed); // nothing to rebuild
    AgentViewRebuildModel(0);
}

// The character stands at the origin, inside the rectangle from -10 to 10. The last call passes no
// list and must simply return, so a caller may leave the output out.
TEST_F(AvOpsCharTest, TheRectangleQueryAnswersIdsAndToleratesNoList) {
    AgentViewUpdate(0.02f); // the views are placed in the partition
    Array<AgentId> ids;
    AgentViewQueryRectIds({-10, -10, 10, 10}, kAgentViewCharacter, &ids);
    ASSERT_EQ(ids.Count(), 1u);
    EXPECT_EQ(ids[0], kViewed);
    AgentViewQueryRectIds({-10, -10, 10, 10}, kAgentViewCharacter, nullptr);
}

// Fills the queues of two views and stops the agent view without running a frame. Queued entries
// have to be played or released while their pools still exist, so the stop must work through them
// before it takes the pools down.
TEST_F(AvOpsCharTest, ViewsWithQueuedWorkAtTheStopPlayItOutBeforeThePoolsGo) {
    for (const ActionCase& c : kActionCases) c.call(kViewed);
    for (const EffectCase& c : kEffectCases) c.call(kViewed);
    CAgentViewChar* other = Char(9, kNpc);
    AgentViewQueueNumber(9, 7);
    AgentViewQueueAttack(9, kViewed, 0);
    ASSERT_GT(Actions(other), 0u);
    // Notices heard before the stop are dropped, so the count below covers what the shutdown
    // itself sends.
    HeardLog().clear();
    AgentViewShutdown(); // the views are still there: their services did not remove them
    EXPECT_EQ(AgentViewIsStarted(), 0u);
    EXPECT_EQ(CountHeard(kAvNotifyNumber), 3u) << "the queued numbers showed as the views went";
    // Each as the floating text reads its record: the kind word, then the text's address (read
    // as pointer-sized words, the kind word landed where the tag reads the text's address).
    for (const Heard& h : HeardLog())
        if (h.code == kAvNotifyNumber) {
            // An assert rather than an expectation, because the next line reads the second word
            // and a shorter record would be read past its end.
            ASSERT_GE(h.words.size(), 2u);
            EXPECT_EQ(h.words[1], 2u);
            EXPECT_FALSE(h.text.empty());
        }
}

} // namespace

// Motion takes x and y from the view's velocity and leaves out the vertical part: {3, -4, 7} is
// reported as {3, -4, 0}. The vector is seeded with 9 before the first and the last query, so the
// zeros there are known to be written.
TEST_F(AvOpsTest, MotionIsTheViewsGroundVelocity) {
    CTestView* v = AddView(3, kAgentViewGadget);
    Vector3 m{9, 9, 9};
    AgentViewGetMotion(3, &m);
    EXPECT_EQ(m.x, 0.0f) << "standing still";
    EXPECT_EQ(m.y, 0.0f);
    v->velocity = {3, -4, 7};
    AgentViewGetMotion(3, &m);
    EXPECT_EQ(m.x, 3.0f);
    EXPECT_EQ(m.y, -4.0f);
    EXPECT_EQ(m.z, 0.0f) << "the rise over the ground is not motion";
    // An agent the server removed: zero, logged.
    HvLogLines log;
    m = {9, 9, 9};
    AgentViewGetMotion(8, &m);
    EXPECT_EQ(m.x, 0.0f);
    EXPECT_EQ(m.y, 0.0f);
    EXPECT_EQ(log.Count(L"AgentViewGetMotion"), 1u);
}

} // namespace agentview_av_ops_test
