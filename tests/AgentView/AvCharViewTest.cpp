// Character views: construction from the record (dead, posing), the pick cylinder, the record
// kept or reset when a view goes, held items and stances, attachments with their availability
// test and fading, pending models waiting for their files, the transformation and the scale
// clamp. Characters are creature composites of model-tool models named by the identity
// records of a client-service double.
#include "Const/ConstEffect.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvCharTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <map>
#include <string>
#include <vector>

using namespace avtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_char_view_test {

namespace {

// Runs character views against a fake client service whose answers come from maps that a test can
// edit. The fixture clears those maps, installs the service calls, registers small models, fills
// in identities and items, and then starts the character code. A typical test creates a view with
// `Npc`, calls the `AvChar` functions on it, and checks its fields, the slots of its composite,
// its attachment counts and the captured log lines. Answers and record values that a view reads
// while it is being built have to be set before the view is created.
constexpr FileId kCharFile = 0xC1;
constexpr FileId kBeastFile = 0xC2;
constexpr FileId kEffectFile = 0xC3;
constexpr FileId kEmitterFile = 0xC4;
constexpr FileId kSwordFile = 0xC5;
constexpr FileId kLateFile = 0xC6; // never instantiated before the pending test
constexpr FileId kLateFile2 = 0xC7;
constexpr uint32_t kCharIdentity = 0x20000001;
constexpr uint32_t kBeastIdentity = 0x20000002;
constexpr uint32_t kMemberIdentity = 0x20000003;

// A character `size` wide with idle sequences in letters d and u.
std::string CharOfSize(float size) {
    // `std::to_string` prints six decimals, so a size of 10 passes "10.000000" and "40.000000".
    return CharModel("du", {}, std::to_string(size), std::to_string(size * 4));
}

// What the client-service doubles answer.
struct Client {
    // The service hands out pointers into these vectors. Adding another identity leaves them valid
    // because map nodes do not move, but replacing an entry's vector invalidates its pointer.
    std::map<uint32_t, std::vector<uint32_t>> identities;
    std::map<uint32_t, AgentItemInfo> items;
    // The top byte is the size in percent: `150u << 24` shows the character at scale 1.5. An agent
    // without an entry gets `kAgentTintNone`.
    std::map<AgentId, uint32_t> tints;
    std::map<AgentId, std::vector<uint32_t>> looks; // appearance records by agent
    std::vector<AgentId> partyAgents;
    uint32_t instanceType = 0;
};
// The service lambdas capture nothing and read this one static object when called, so a test can
// change an answer after `InstallClient` has run.
Client& TheClient() {
    static Client c;
    return c;
}

void InstallClient() {
    // Replaces the whole object, so no identity, item, tint or party member survives from the
    // previous test. Entries added before this call would be lost.
    TheClient() = Client{};
    AgentClientCalls c{};
    c.MissionCliGetInstanceType = [] { return TheClient().instanceType; };
    // An unknown identity gives null. A known one gives the first of its eight words, owned by the
    // map.
    c.CharCliGetIdentityRecord = [](uint32_t identity) -> const uint32_t* {
        auto i = TheClient().identities.find(identity);
        return i == TheClient().identities.end() ? nullptr : i->second.data();
    };
    c.CharCliGetAgentAppearanceRecord = [](AgentId id) -> const uint32_t* {
        auto i = TheClient().looks.find(id);
        return i == TheClient().looks.end() ? nullptr : i->second.data();
    };
    c.CharCliGetAgentTint = [](AgentId id) {
        auto i = TheClient().tints.find(id);
        return i == TheClient().tints.end() ? kAgentTintNone : i->second;
    };
    c.ItemCliGetItemInfo = [](uint32_t item) -> const AgentItemInfo* {
        auto i = TheClient().items.find(item);
        return i == TheClient().items.end() ? nullptr : &i->second;
    };
    c.ItemCliItemExists = [](uint32_t item) -> uint32_t { return TheClient().items.count(item) ? 1 : 0; };
    c.ItemCliGetStanceVariant = [](uint32_t item) -> uint32_t { return item == 66 ? 1 : 0; };
    // The entry is zeroed before the search, so the caller reads a defined value even when nothing
    // matches. Only party 0 has members, and the list is searched by agent.
    c.PartyCliFindAgentMember = [](uint32_t party, AgentId id, uint32_t* entry) -> uint32_t {
        *entry = 0;
        for (AgentId a : TheClient().partyAgents)
            if (party == 0 && a == id) return 1;
        return 0;
    };
    AgentSetClientCalls(&c);
}

// Identity record words: model file, skin, -, appearance, flags, profession, -, level.
std::vector<uint32_t> Identity(FileId model, uint32_t flags = 0, uint32_t level = 255) {
    // `Identity(kCharFile, 0, 7)` gives {0xC1, 0, 0, 0, 0, 0, 0, 7}: flags are word 4 and the
    // level is word 7. Profession, word 5, has no parameter, so a test that needs one writes all
    // eight words itself. The default level, 255, is also what a reset record reports.
    return {model, 0, 0, 0, flags, 0, 0, level};
}

class AvCharViewTest : public CharViewFixture {
protected:
    // The identities and items are filled in after `InstallClient`, which empties the maps, and
    // before the character code starts. The three items share one model file, so tests tell them
    // apart by item number and type.
    void SetUp() override {
        CharViewFixture::SetUp();
        InstallClient();
        Model(kCharFile, CharOfSize(10));
        Model(kBeastFile, CharOfSize(20));
        Model(kEffectFile, EffectModel());
        Model(kEmitterFile, EmitterModel("0x8EBF"));
        Model(kSwordFile, EffectModel());
        Model(kLateFile, EffectModel());
        Model(kLateFile2, EffectModel());
        TheClient().identities[kCharIdentity] = Identity(kCharFile, 0, 7);
        TheClient().identities[kBeastIdentity] = Identity(kBeastFile);
        TheClient().identities[kMemberIdentity] = Identity(kCharFile, 0x10, 9);
        // Items: 1 a type-32 weapon, 2 a type-24 off-hand item, 3 a type-22 weapon, 66 a type-6
        // weapon with the stance variant.
        TheClient().items[1] = {kSwordFile, 32, 0, 0, 0, 0};
        TheClient().items[2] = {kSwordFile, 24, 0, 0, 0, 0};
        TheClient().items[3] = {kSwordFile, 22, 0, 0, 0, 0};
        BindCharacters();
        AvCharStartup();
    }
    // A file made ready for creation (its records in the model cache).
    void Ready(FileId id) {
        // Creating an instance under the packed name is what loads the file, so a later attachment
        // or pending request for it can succeed without waiting.
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        Make(name);
    }
};

TEST_F(AvCharViewTest, TheFacadeMakesCharacterViewsAndTheTemplateExists) {
    ASSERT_NE(AvCharTemplate(), nullptr);
    EXPECT_EQ(AvCharTemplate()->agentId, 0u);
    CAgentViewChar* v = Npc(5, kCharIdentity, 100, 200);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, kAgentViewCharacter);
    EXPECT_NE(v->model, HModel::None);
    EXPECT_EQ(v->position.x, 100.0f);
    EXPECT_EQ(v->position.y, 200.0f);
    EXPECT_EQ(v->copy.level, 7) << "a record never reported takes the identity's level";
    EXPECT_EQ(v->stance, 0);
    EXPECT_EQ(v->mainType, kCharItemTypeNone);
    EXPECT_EQ(v->animType, 2) << "the idle type plays";
    EXPECT_EQ(v->sequenceId, AvSeqMakeId(kIdleBase, 'u'));
    ASSERT_NE(v->AnimSet(), nullptr);
    // The sets are compared by address: the second character must share the first one's set, not
    // own an equal copy.
    CAgentViewChar* w = Npc(6, kCharIdentity);
    EXPECT_EQ(w->AnimSet(), v->AnimSet()) << "one model, one animation set";
}

// All three agents use the same identity and differ only in their appearance record. Flag 0x10000
// blocks selection and 0x10 does not; an agent without a record reads as flags 0 and stays
// selectable.
TEST_F(AvCharViewTest, ACharacterWhoseLookSaysSoCannotBeSelected) {
    TheClient().looks[5] = Identity(kCharFile, 0x10000);
    TheClient().looks[6] = Identity(kCharFile, 0x10);
    ASSERT_NE(AgentViewModules().AvCharGetAppearanceFlags, nullptr);
    const struct {
        AgentId id;
        uint32_t flags, selectable;
    } cases[] = {{5, 0x10000, 0}, {6, 0x10, 1}, {7, 0, 1}}; // 7: no record
    for (const auto& c : cases) {
        ASSERT_NE(Char(c.id, kCharIdentity), nullptr);
        EXPECT_EQ(AgentViewModules().AvCharGetAppearanceFlags(c.id), c.flags) << c.id;
        EXPECT_EQ(AgentSelectIsSelectable(c.id), c.selectable) << c.id;
    }
}

TEST_F(AvCharViewTest, ADeadRecordShowsDeadAndPicksOnlyTheLowestFifth) {
    // The status goes into the record before the view exists, so this checks that construction
    // picks up a death reported earlier.
    AvCharRecordSetStatus(5, kCharStatusDead, 0);
    CAgentViewChar* dead = Npc(5, kCharIdentity, 0, 0);
    // Placed 500 away along y, so that a ray running along x through one character cannot meet the
    // other.
    CAgentViewChar* alive = Npc(6, kCharIdentity, 0, 500);
    EXPECT_TRUE(dead->viewFlags & kCharViewDead);
    EXPECT_TRUE(dead->flags & kAvFlagGroundTilt) << "follows the ground's slope";
    EXPECT_FALSE(alive->viewFlags & kCharViewDead);
    // The living character's height scales the rays for both, so each fraction means the same
    // distance above the feet in either case.
    const float h = alive->bounds[1].height;
    ASSERT_GT(h, 0.0f);
    // Horizontal rays through the character at heights above the feet (up is -z).
    const struct {
        // At 0.1 only the dead character is hit, and at 0.5 and 0.7 only the living one. The
        // living character's cylinder therefore starts above 0.1 of the height and ends below 0.9,
        // where neither is hit.
        float heightFraction;
        bool hitsAlive, hitsDead;
    } cases[] = {{0.1f, false, true}, {0.5f, true, false}, {0.7f, true, false}, {0.9f, false, false}};
    for (auto c : cases) {
        for (CAgentViewChar* v : {dead, alive}) {
            // The ray starts 200 to the side and runs towards +x. Up is -z, so the height is
            // subtracted: fraction 0.5 puts the ray half the height above the feet.
            const Vector3 origin{v->position.x - 200, v->position.y, v->position.z - c.heightFraction * h};
            // Set again for each ray, so that nothing written through the pointer carries over to
            // the next one.
            float d = 1000;
            const bool hit = v->IntersectRay(origin, {1, 0, 0}, &d) != 0;
            EXPECT_EQ(hit, v == dead ? c.hitsDead : c.hitsAlive) << c.heightFraction << (v == dead ? " dead" : " alive");
        }
    }
}

TEST_F(AvCharViewTest, APartyMembersRecordOutlivesItsViewAStrangersIsReset) {
    // Both agents get the same identity and the same record values. Only the party list tells them
    // apart, so any difference after removal comes from membership.
    TheClient().instanceType = 1;
    TheClient().partyAgents = {5};
    for (AgentId id : {5u, 6u}) {
        AvCharRecordSetLevel(id, 20);
        AvCharRecordSetProfessions(id, 3, 4);
        AvCharRecordSetBarValue(id, 1, 0.25f);
    }
    CAgentViewChar* member = Npc(5, kMemberIdentity);
    CAgentViewChar* stranger = Npc(6, kMemberIdentity);
    EXPECT_TRUE(member->viewFlags & kCharViewOfInterest);
    EXPECT_FALSE(stranger->viewFlags & kCharViewOfInterest);
    AgentViewRemoveCharacter(5);
    AgentViewRemoveCharacter(6);
    EXPECT_EQ(AvCharGetLevel(5), 20u);
    EXPECT_EQ(AvCharGetProfession(5, 0), 3u);
    EXPECT_EQ(AvCharFindRecord(5)->bars[1].value, 0.25f);
    // The reset returns the record to its defaults, not to the identity's values: the level reads
    // 255 although the identity says 9, professions read 0 and the bar is full at 1.0.
    EXPECT_EQ(AvCharGetLevel(6), 255u);
    EXPECT_EQ(AvCharGetProfession(6, 1), 0u);
    EXPECT_EQ(AvCharFindRecord(6)->bars[1].value, 1.0f);
    EXPECT_EQ(AvCharIsKnown(6), 0u);
}

// Type 46 stands for an empty hand. A type-24 off-hand item turns stance 9 of main type 32 into 1
// but keeps weapon class 4, while main type 36 keeps stance 11 with or without it. An unlisted
// type such as 99 gives 0 and 0.
TEST(AvCharStanceTest, HeldItemTypesGiveStanceAndWeaponClass) {
    const struct {
        uint32_t main, item, off;
        uint8_t stance, weaponClass;
    } cases[] = {
        {46, 0, 46, 0, 0},  {2, 7, 46, 2, 2},   {5, 7, 46, 4, 1},   {6, 7, 46, 6, 0},  {15, 7, 46, 3, 3},
        {27, 7, 46, 2, 7},  {28, 7, 46, 5, 0},  {42, 7, 46, 5, 0},  {32, 7, 46, 9, 4}, {35, 7, 46, 10, 5},
        {36, 7, 46, 11, 6}, {32, 7, 24, 1, 4},  {46, 0, 24, 1, 0},  {36, 7, 24, 11, 6}, {99, 7, 46, 0, 0},
    };
    for (auto c : cases) {
        // No case expects 0xFF, so an output that the function failed to write would show up as a
        // mismatch.
        uint8_t stance = 0xFF, weaponClass = 0xFF;
        AvCharStanceFor(c.main, c.item, c.off, &stance, &weaponClass);
        EXPECT_EQ(stance, c.stance) << c.main << "/" << c.off;
        EXPECT_EQ(weaponClass, c.weaponClass) << c.main << "/" << c.off;
    }
}

TEST_F(AvCharViewTest, EquippingSetsTheStanceAndUnknownItemsAreIgnored) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    AvCharEquip(v, 0, 1);
    EXPECT_EQ(v->stance, 9);
    EXPECT_EQ(v->mainItem, 1);
    EXPECT_EQ(v->mainType, 32);
    EXPECT_EQ(v->weaponClass, 4);
    EXPECT_EQ(CompositeGetSlotItem(v->ownMonster, 0), 1u) << "the composite holds the weapon";
    AvCharEquip(v, 1, 2);
    EXPECT_EQ(v->stance, 1) << "a type-24 off-hand item";
    EXPECT_EQ(v->offType, 24);
    {
        HvLogLines log;
        // Item 404 is not in the item map, so the lookup returns null. The call must log once and
        // leave the hand as it was.
        AvCharEquip(v, 0, 404);
        EXPECT_EQ(HvLogLines::Count(L"(AgentId=5) equipped unreported item #404"), 1u);
    }
    EXPECT_EQ(v->mainItem, 1) << "the hand keeps its item";
    // The stance is worked out again from what is still held: without the off-hand item, the
    // type-32 weapon goes back from stance 1 to 9.
    AvCharUnequip(v, 1);
    EXPECT_EQ(v->stance, 9);
    AvCharUnequip(v, 0);
    EXPECT_EQ(v->stance, 0);
    EXPECT_EQ(CompositeGetSlotItem(v->ownMonster, 0), 0u);
}

TEST_F(AvCharViewTest, AStanceChangeInAnIdlePlaysTheStandingType) {
    // The standing type of a moving character is its movement type, not the idle it shows.
    const struct {
        const char* name;
        int32_t before;
        float speed;
        int32_t after;
    } cases[] = {
        {"still in the plain idle", 2, 0.0f, 2},
        {"moving while the plain idle shows", 2, 200.0f, 24},
        {"moving while the ready idle shows", 3, 200.0f, 24},
    };
    AgentId id = 5;
    for (const auto& c : cases) {
        // Each case needs a fresh view, because equipping has to change the stance from 0 to 9 for
        // the animation to be chosen again.
        CAgentViewChar* v = Npc(id++, kCharIdentity);
        // The shown animation and the motion are written straight into the view before equipping,
        // so the stance change sees exactly this combination. With speed 200 along the facing
        // direction the result is type 24, whichever idle was showing.
        v->animType = c.before;
        v->velocity = {c.speed, 0.0f, 0.0f};
        v->direction = {1.0f, 0.0f};
        AvCharEquip(v, 0, 1); // a type-32 weapon: stance 9
        ASSERT_EQ(v->stance, 9) << c.name;
        EXPECT_EQ(v->animType, c.after) << c.name;
    }
}

TEST_F(AvCharViewTest, SheathingAndWeaponOverridesHangModelsInTheirSlots) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    AvCharEquip(v, 0, 1);
    // Sheathed (status 0x8000): the type-32 weapon hides and a sheathed model goes to slot 7.
    v->copy.status = kCharStatusSheathed;
    AvCharApplySheathing(v);
    EXPECT_EQ(CompositeGetSlotItem(v->ownMonster, 0), 0u);
    EXPECT_EQ(AvCharAttachmentCount(v, 7), 1u);
    v->copy.status = 0;
    AvCharApplySheathing(v);
    EXPECT_EQ(CompositeGetSlotItem(v->ownMonster, 0), 1u);
    EXPECT_EQ(AvCharAttachmentCount(v, 7), 0u);
    // Override code 1: stance 11 and a main-hand model in slot 9.
    v->copy.status = 1u << 16;
    AvCharApplyWeaponOverride(v);
    EXPECT_EQ(v->stance, 11);
    EXPECT_EQ(AvCharAttachmentCount(v, 9), 1u);
    // The held weapon leaves the composite while the override model stands in for it. Once the
    // status is cleared, stance 9 returns from the item still recorded in the hand.
    EXPECT_EQ(CompositeGetSlotItem(v->ownMonster, 0), 0u);
    v->copy.status = 0;
    AvCharApplyWeaponOverride(v);
    EXPECT_EQ(AvCharAttachmentCount(v, 9), 0u);
    EXPECT_EQ(v->stance, 9);
}

TEST_F(AvCharViewTest, AttachmentsWaitForTheirFileAndUniqueOnesAreNotDoubled) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    ModelPreloadSetReadyProbe([](FileId, HFile) { return 0; }); // the data has not arrived
    EXPECT_EQ(AvCharAttach(v, 1, 3, kEffectFile, 0, 0), 0u) << "not in the archive yet";
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 0u);
    // `kCharAttachNoWait` attaches the model although the probe still reports its data as not
    // ready.
    EXPECT_EQ(AvCharAttach(v, 1, 3, kEffectFile, 0, kCharAttachNoWait), 1u);
    // Refused because slot 1 already has an attachment under number 3. The count of 1 below
    // confirms that no second one was added.
    EXPECT_EQ(AvCharAttach(v, 1, 3, kEffectFile, 0, kCharAttachNoWait | kCharAttachUnique), 0u);
    EXPECT_EQ(AvCharAttach(v, 4, 0, kEffectFile, 0, kCharAttachNoWait), 1u);
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 1u);
    // The slot-4 attachment was added last, so it is at the end of the list.
    IAgentView::LinkObject* l = v->attachments.Last();
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->models[1], HModel::None) << "slot 4 carries two models";
    // Removes just slot 1's attachment number 3. The one in slot 4 remains until `AvCharDetachAll`
    // empties the list.
    AvCharDetach(v, 1, 3);
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 0u) << "no effects running: gone at once";
    AvCharDetachAll(v, 1, kCharAttachSlots);
    EXPECT_TRUE(v->attachments.Empty());
}

TEST_F(AvCharViewTest, ARemovedAurasRunningEffectsFinishBeforeItGoes) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    // The file is made ready first because the attach calls below do not pass `kCharAttachNoWait`.
    Ready(kEmitterFile);
    ASSERT_EQ(AvCharAttach(v, 1, 12, kEmitterFile, 0, kCharAttachUnique), 1u);
    // Sequence 1 starts the emitter. The five frames of 0.1 seconds then leave particles alive,
    // without which the detach would remove the attachment at once instead of fading it.
    ModelPlaySequence(v->attachments.First()->models[0], 1, 0);
    for (int i = 0; i < 5; ++i) Frame(v, 0.1f); // the emitter has particles alive
    AvCharDetach(v, 1, 12);
    ASSERT_EQ(AvCharAttachmentCount(v, 1), 1u) << "still fading";
    EXPECT_EQ(v->attachments.First()->fading, 1u);
    EXPECT_EQ(AvCharAttach(v, 1, 12, kEmitterFile, 0, kCharAttachUnique), 1u) << "a fading one does not count";
    AvCharDetach(v, 1, 12);
    // Runs at most 30 frames, or three seconds, and stops as soon as both fading attachments are
    // gone. If one never finished, the check below would fail instead of the loop running forever.
    for (int i = 0; i < 30 && AvCharAttachmentCount(v, 1); ++i) Frame(v, 0.1f);
    EXPECT_EQ(AvCharAttachmentCount(v, 1), 0u) << "gone once its effects ended";
    // One left attached when the agent view stops goes with its view.
    ASSERT_EQ(AvCharAttach(v, 1, 13, kEmitterFile, 0, kCharAttachUnique), 1u);
}

TEST_F(AvCharViewTest, APendingModelWaitsAndAppearsWhenItsFileArrives) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    // Static so that the probe, which captures nothing, can read it. It is set to 0 again on the
    // next line because a static initialiser runs only once per process.
    static int s_ready = 0;
    s_ready = 0;
    ModelPreloadSetReadyProbe([](FileId, HFile) { return s_ready; });
    IAgentView::PendingGhost* p = AvCharPending(v, kLateFile, 0, 0, 0);
    AvCharPendingSubmit(p);
    EXPECT_EQ(AvCharPendingCount(), 1u);
    EXPECT_EQ(GhostFind(5), nullptr);
    AvCharRetryPending();
    EXPECT_EQ(AvCharPendingCount(), 1u) << "still loading";
    s_ready = 1;
    // The order matters: the probe's answer changes, the preload update takes notice of it, and
    // only then can the retry find the file ready.
    ModelPreloadUpdate();
    AvCharRetryPending();
    EXPECT_EQ(AvCharPendingCount(), 0u);
    uint32_t live = 0, recycle = 0, freeRecords = 0;
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 1u) << "the model appeared as a ghost at the character";
    // A waiting model goes with its view; one without a file is logged and dropped.
    s_ready = 0;
    // A second file is needed here: the first has already arrived and been used, so a request for
    // it would not have to wait.
    AvCharPendingSubmit(AvCharPending(v, kLateFile2, 0, 0, 0));
    EXPECT_EQ(AvCharPendingCount(), 1u);
    AgentViewRemoveCharacter(5);
    EXPECT_EQ(AvCharPendingCount(), 0u);
    HvLogLines log;
    // With neither a view nor a file there is nothing to wait for, so the request is dropped with
    // one log line.
    AvCharPendingSubmit(AvCharPending(nullptr, 0, 0, 0, 0));
    EXPECT_EQ(AvCharPendingCount(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(AvCharViewTest, AnEffectModelMissingFromTheArchiveIsRefusedOnceAndMakesNothing) {
    // This number is never registered as a model, so the file does not exist, unlike one whose
    // data is merely late.
    constexpr FileId kAbsent = 0x7A11;
    CAgentViewChar* v = Npc(5, kCharIdentity);
    HvLogLines log;
    // Three equal requests must give one log line in total. That shows the refusal is remembered,
    // not just repeated.
    for (int i = 0; i < 3; ++i) {
        IAgentView::PendingGhost* p = AvCharPending(v, kAbsent, 0, 0, kPendingAtPosition);
        p->position = {10, 0, 0};
        AvCharPendingSubmit(p);
        EXPECT_EQ(AvCharPendingCount(), 0u) << "nothing waits for a file that is not there";
    }
    uint32_t live = 0, recycle = 0, freeRecords = 0;
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 0u) << "no placeholder ghost per request";
    EXPECT_EQ(HvLogLines::Count(L"not in the archive"), 1u) << "refused once, then remembered";
    // A file of the archive still appears.
    Ready(kEmitterFile);
    AvCharPendingSubmit(AvCharPending(v, kEmitterFile, 0, 0, 0));
    GhostGetCounts(&live, &recycle, &freeRecords);
    EXPECT_EQ(live, 1u);
}

TEST_F(AvCharViewTest, ATransformationKeepsHeldItemsAndItsEndRestoresModelAndScale) {
    TheClient().tints[5] = 150u << 24; // the creature shows at 150 %
    CAgentViewChar* v = Npc(5, kCharIdentity);
    const HModel own = v->model;
    EXPECT_FLOAT_EQ(v->scale, 1.5f);
    AvCharEquip(v, 0, 3);
    AvCharEquip(v, 1, 2);
    AvCharSetOverride(v, kBeastIdentity);
    EXPECT_NE(v->model, own);
    EXPECT_EQ(v->overrideIdentity, kBeastIdentity);
    EXPECT_NE(v->overrideSet, nullptr);
    // The transformation has a composite of its own, so the held items have to be put into it as
    // well as into the character's own.
    EXPECT_EQ(CompositeGetSlotItem(v->overrideComposite, 0), 3u);
    EXPECT_EQ(CompositeGetSlotItem(v->overrideComposite, 1), 2u);
    AvCharEquip(v, 1, 1);
    EXPECT_EQ(CompositeGetSlotItem(v->overrideComposite, 1), 1u) << "held items follow into the override";
    AvCharClearOverride(v);
    // Both handles are resolved first, so the check asks for the same model, not for the same
    // handle value.
    EXPECT_EQ(ModelFromHandle(v->model), ModelFromHandle(own));
    EXPECT_FLOAT_EQ(v->scale, 1.5f);
    EXPECT_EQ(v->overrideIdentity, 0u);
    EXPECT_EQ(v->overrideSet, nullptr);
    EXPECT_EQ(v->AnimSet(), v->baseSet);
}

TEST_F(AvCharViewTest, ACompositeScaleOutOfRangeIsClampedAndLogged) {
    // 2 percent would be a scale of 0.02, which is below the lower limit and is raised to 0.05.
    TheClient().tints[5] = 2u << 24;
    // Log capture starts before the view is created, because the scale is clamped during
    // construction.
    HvLogLines log;
    CAgentViewChar* v = Npc(5, kCharIdentity);
    EXPECT_FLOAT_EQ(v->scale, 0.05f);
    EXPECT_EQ(HvLogLines::Count(L"out of range"), 1u);
}

TEST_F(AvCharViewTest, DrawingAdvancesTheModelAndLogsABadAdvance) {
    CAgentViewChar* v = Npc(5, kCharIdentity, 10, 0);
    Array<HGrModel> list;
    EXPECT_EQ(v->Draw(false, 0.016f, &list), 1u);
    EXPECT_GT(list.Count(), 0u);
    EXPECT_TRUE(v->flags & kAvFlagDrawn);
    // `Draw` returns open handles in the list and the caller has to close them. The list is then
    // emptied so that the culled draw starts from zero.
    for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    list.Truncate(0);
    HvLogLines log;
    // The negative time is logged even though the view is culled, so the advance is checked
    // whether or not anything is drawn.
    EXPECT_EQ(v->Draw(true, -1.0f, &list), 0u) << "culled: nothing drawn";
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(HvLogLines::Count(L"scale=1 elapsed=-1"), 1u);
}

TEST_F(AvCharViewTest, TheHitFlashEndsOnItsTimedEvent) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    AvCharHitFlash(v, 1);
    EXPECT_TRUE(v->viewFlags & kCharViewHitFlash);
    // The flash outlasts the first 0.1 seconds and is gone after the second step, so its event
    // falls due after 0.1 and no later than 0.2 seconds.
    AgentTriggerAdvance(0.1);
    EXPECT_TRUE(v->viewFlags & kCharViewHitFlash);
    AgentTriggerAdvance(0.1);
    EXPECT_FALSE(v->viewFlags & kCharViewHitFlash);
    EXPECT_EQ(AvCharFindEvent(v, 13), nullptr) << "the flash's event is gone (the fidget still waits)";
}

TEST_F(AvCharViewTest, EffectFilesFollowTheMapMode) {
    // This table replaces the fixture's and fills in just the map-mode call, which is all that
    // choosing an effect file needs here.
    AgentClientCalls c{};
    static uint32_t s_mode = 0;
    c.MissionCliIsMapMode5or6 = [] { return s_mode; };
    AgentSetClientCalls(&c);
    for (uint32_t mode : {0u, 1u}) {
        s_mode = mode;
        for (uint32_t e = 0; e < kConstEffectCount; ++e) {
            const ConstEffectRow* r = ConstEffectGet(e);
            // The second file is used only when the mode is on and the row has one. A row whose
            // `file2` is 0 keeps its first file in both modes.
            const FileId expected = (mode && r->file2) ? r->file2 : r->file;
            ASSERT_EQ(AvCharEffectFile(e), expected) << e << " mode " << mode;
        }
    }
    HvLogLines log;
    // The "none" value quietly gives file 0, whereas 5000 is logged. That is why one line is
    // expected for the two calls.
    EXPECT_EQ(AvCharEffectFile(kConstEffectNone), 0u);
    EXPECT_EQ(AvCharEffectFile(5000), 0u) << "out of range: logged, no file";
    EXPECT_EQ(log.Lines().size(), 1u);
    s_mode = 0;
}

} // namespace

namespace {

TEST_F(AvCharViewTest, ProfessionEffectsAndGhostsShowUntilTheEmoteEnds) {
    const struct {
        uint32_t profession;
        uint32_t slot; // 12: none
        bool ghost;
    } cases[] = {{1, 5, false}, {9, 1, false}, {7, 5, true}, {0, 5, false}};
    AgentId id = 10;
    for (auto c : cases) {
        SCOPED_TRACE(c.profession);
        // Written out in full because `Identity` cannot set the profession, which is word 5. Each
        // case gets an identity number of its own.
        TheClient().identities[0x20000100 + c.profession] = {kCharFile, 0, 0, 0, 0, c.profession, 0, 1};
        CAgentViewChar* v = Npc(id, 0x20000100 + c.profession);
        AvCharShowProfessionEffect(v);
        EXPECT_EQ(AvCharAttachmentCount(v, c.slot), 1u);
        EXPECT_TRUE(v->viewFlags & kCharViewProfessionEffect);
        EXPECT_EQ((v->viewFlags & kCharViewProfessionGhost) != 0, c.ghost);
        AvCharShowProfessionEffect(v);
        EXPECT_EQ(AvCharAttachmentCount(v, c.slot), 1u) << "shown once";
        // Type 12 is the emote. While it is shown `Update` leaves the effect alone; at the first
        // update with another type, here idle type 2, it removes the attachment and clears both
        // flags.
        v->animType = 12;
        v->Update(0.016f);
        EXPECT_TRUE(v->viewFlags & kCharViewProfessionEffect) << "while the emote plays";
        v->animType = 2;
        v->Update(0.016f);
        EXPECT_FALSE(v->viewFlags & (kCharViewProfessionEffect | kCharViewProfessionGhost));
        EXPECT_EQ(AvCharAttachmentCount(v, c.slot), 0u);
        AgentViewRemoveCharacter(id++);
    }
}

TEST_F(AvCharViewTest, TheMarkerTakesItsRowsFileByIdentityFlags) {
    const struct {
        uint32_t flags;
        uint32_t column;
    } cases[] = {{0, 0}, {0x40, 1}, {0x80, 2}};
    AgentId id = 10;
    for (auto c : cases) {
        TheClient().identities[0x20000200 + c.flags] = Identity(kCharFile, c.flags, 1);
        CAgentViewChar* v = Npc(id, 0x20000200 + c.flags);
        // The marker's file is not in the archive: it shows the model's placeholder once ready.
        wchar_t name[kFilePackedNameSize];
        // Row 2 lists one file per kind of character: flag 0x40 selects column 1, 0x80 column 2,
        // and neither selects column 0. The file is preloaded because the marker would otherwise
        // have to wait for it.
        FileIdToName(ConstNpcBangGet(2)->files[c.column], name);
        ASSERT_EQ(ModelPreload(name), 1u) << "a file missing from the archive is ready at once";
        AvCharSetMarker(v, 2);
        EXPECT_EQ(AvCharAttachmentCount(v, 3), 1u);
        EXPECT_TRUE(v->viewFlags & kCharViewMarker);
        AvCharSetMarker(v, 2);
        EXPECT_EQ(AvCharAttachmentCount(v, 3), 1u) << "unique by row";
        {
            HvLogLines log;
            // Row 8 is rejected with one log line.
            AvCharSetMarker(v, 8);
            EXPECT_EQ(log.Lines().size(), 1u);
        }
        AvCharClearMarker(v);
        EXPECT_EQ(AvCharAttachmentCount(v, 3), 0u);
        EXPECT_FALSE(v->viewFlags & kCharViewMarker);
        AgentViewRemoveCharacter(id++);
    }
}

TEST_F(AvCharViewTest, ACopyOfTheLookShowsTheTransformationWhenThereIsOne) {
    CAgentViewChar* v = Npc(5, kCharIdentity);
    HModel m = HModel::None;
    // The caller receives two handles, the composite as the result and the model through `m`, and
    // has to close both. They are closed before `m` is reused for the second copy.
    HComposite look = AvCharCopyLook(v, &m);
    ASSERT_NE(look, HComposite{});
    ASSERT_NE(m, HModel::None);
    float radius = 0, top = 0, bottom = 0;
    ModelGetBounds(m, 0, &radius, &top, &bottom);
    EXPECT_NE(ModelFromHandle(m), ModelFromHandle(v->model)) << "a model of its own";
    wchar_t own[261] = {}, copied[261] = {};
    ModelGetFileName(v->model, 261, own);
    ModelGetFileName(m, 261, copied);
    // The names are compared as strings, not as pointers: the copy is a different model object
    // made from the same file.
    EXPECT_EQ(std::wstring(own), std::wstring(copied));
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    HandleClose(reinterpret_cast<HandleRecord*>(look));
    AvCharSetOverride(v, kBeastIdentity);
    look = AvCharCopyLook(v, &m);
    ModelGetFileName(m, 261, copied);
    ModelGetFileName(v->model, 261, own);
    EXPECT_EQ(std::wstring(own), std::wstring(copied)) << "the transformation's model";
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    HandleClose(reinterpret_cast<HandleRecord*>(look));
}

// The copy is for the UI's dolls, whose cameras look at the origin: it stands there whatever the
// agent's place in the world, as it is and when transformed.
TEST_F(AvCharViewTest, ACopyOfTheLookStandsAtTheOriginNotAtTheAgentsPlace) {
    CAgentViewChar* v = Npc(5, kCharIdentity, 100, 200);
    for (const bool transformed : {false, true}) {
        SCOPED_TRACE(transformed ? "transformed" : "as it is");
        // The same view serves both passes and stays transformed after the second one begins, so
        // the untransformed case has to come first.
        if (transformed) AvCharSetOverride(v, kBeastIdentity);
        HModel m = HModel::None;
        const HComposite look = AvCharCopyLook(v, &m);
        ASSERT_NE(look, HComposite{});
        ASSERT_NE(m, HModel::None);
        // The position is copied out by value, so it can still be read whatever happens to the
        // model's handle.
        const Vector3 at = ModelFromHandle(m)->position;
        EXPECT_EQ(at.x, 0.0f);
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_EQ(at.z, 0.0f);
        EXPECT_EQ(ModelFromHandle(v->model)->position.x, 100.0f) << "the agent's own model stays in the world";
        HandleClose(reinterpret_cast<HandleRecord*>(m));
        HandleClose(reinterpret_cast<HandleRecord*>(look));
    }
}

TEST_F(AvCharViewTest, TagLinesCarryTheNameAndAPlayersTitle) {
    AgentClientCalls c{};
    // Answers with the same record for whatever identity is asked, and the name call likewise
    // ignores its agent. Only the title depends on its input: player 3 has title 4.
    c.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return TheClient().identities[kCharIdentity].data(); };
    c.CharCliGetAgentName = [](AgentId) -> const wchar_t* { return L"Orla"; };
    c.CharCliGetPlayerTitle = [](uint32_t player) -> uint32_t { return player == 3 ? 4 : 0; };
    c.CharCliGetTitleText = [](uint32_t title, uint32_t, uint32_t) -> const wchar_t* {
        return title == 4 ? L"Wanderer" : nullptr;
    };
    AgentSetClientCalls(&c); // instance type 2 without a mission service
    MakeAgent(5, 0, 0);
    AgentViewCreatePlayer(5, kCharIdentity, 3);
    auto* v = static_cast<CAgentViewChar*>(AgentViewFindCharacter(5));
    ASSERT_NE(v, nullptr);
    AvTagLine l1{}, l2{};
    v->GetTagText(&l1, &l2);
    EXPECT_STREQ(l1.text, L"Orla");
    EXPECT_EQ(l1.colour >> 24, 0xC0u);
    EXPECT_EQ(l2.text, nullptr) << "titles show on maps of instance type 0 only";
    // Adding the instance-type call and installing the table again is the only change between the
    // two `GetTagText` calls, so the title's appearance comes from the instance type alone.
    c.MissionCliGetInstanceType = [] { return 0u; };
    AgentSetClientCalls(&c);
    v->GetTagText(&l1, &l2);
    EXPECT_STREQ(l2.text, L"Wanderer");
    const Color32 c0 = AvCharNameColour(v);
    // Each colour channel is scaled by itself in whole numbers and the alpha is fixed at 0xC0. A
    // full green channel gives 255 * 3 / 4 = 191, or 0xBF, hence the 0xC000BF00 expected below.
    const Color32 dark = 0xC0000000u | ((((c0 >> 16) & 0xFF) * 3 / 4) << 16) | ((((c0 >> 8) & 0xFF) * 3 / 4) << 8) |
                         ((c0 & 0xFF) * 3 / 4);
    EXPECT_EQ(l2.colour, dark) << "the name colour darkened to three quarters";
    EXPECT_EQ(l2.colour, 0xC000BF00u);
}

} // namespace

} // namespace agentview_av_char_view_test
