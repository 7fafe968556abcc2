// The character service's agent values, pool values, equipment and the other messages that
// drive the agent view; agent status and morale; the observer's focus and the score chart.
#include "tests/Svc/SvcKit.h"

#include "App/ClientSvc.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstEffect.h"
#include "Engine/Agent/Agent.h"

#include <cstring>
#include <iterator>
#include <limits>

using namespace svctest;

namespace {

// Agent and player number that stand for the user's own character. They take effect when a test
// stores kOwnAgent in the player's record and kOwnPlayer in MsCliCtx()->playerNumber; SetUp leaves
// that number at 0, so a test starts without a controlled player.
constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;

// Messages and stored values carry floats as raw 32-bit words, so the tests compare bit patterns:
// Bits(0.5f) is 0x3F000000. The copy through memcpy avoids reading a float through an integer
// pointer, which the language does not allow.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Fixture that feeds the character service server messages and watches what comes out. SvcMsg
// delivers a message, the service updates CharCliCtx() and calls its neighbours, and m_fake
// records those calls as text. Tests then compare the recorded calls, the broadcasts that Rec()
// watched, the problems in SvcLog and the context itself. Effects and team codes go through
// handlers set here, because the tests need their raw words or must supply the answers.
class ChCliAgentTest : public SvcFixture {
protected:
    // The handlers must be in place before the context is recreated: the service hands over its
    // agent create procedures through the first one, and Make cannot work without them.
    void SetUp() override {
        SvcFixture::SetUp();
        m_fake = new SvcFakeNeighbours();
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        // Agent, kind and the variable number of values go into one vector, so comparing a whole
        // entry also checks how many values were passed.
        m_fake->On<kSvcN_AgentViewQueueCharEffect>(
            [this](uint32_t agent, uint32_t kind, const uint32_t* v, uint32_t n) {
                std::vector<uint32_t> e{agent, kind};
                e.insert(e.end(), v, v + n);
                m_effects.push_back(e);
            });
        // Agents a test has not listed belong to team 0.
        m_fake->On<kSvcN_AgentGetTeamCode>([this](uint32_t agent) -> uint32_t {
            auto it = m_teams.find(agent);
            return it == m_teams.end() ? 0 : it->second;
        });
        // Drops the context that is already in the slot and builds a new one, this time with the
        // fake listening, which fills m_procs.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->playerNumber = 0;
    }
    // Tears down in reverse: the context goes first, while the fake can still take the calls its
    // destruction makes. The slot is cleared so that the base class does not find a freed pointer
    // there.
    void TearDown() override {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcFixture::TearDown();
    }
    // Plays the agent world's part in creating a character. The create procedure for type 1 fills
    // in the data and returns the notify procedure, which then gets code 0. The agent is entered
    // in the fake before that notification, so lookups made during it already find its type, data
    // and position. at() throws if the service registered no procedure for type 1.
    CharCliAgentBase* Make(uint32_t agent, uint32_t identity, SvcPathPos pos = {0, 0, 0, 0}) {
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(agent, identity, &data);
        m_fake->agents[agent] = {1, data, pos};
        proc(0, agent, data, 0);
        return static_cast<CharCliAgentBase*>(data);
    }
    // An item of the given type and model in the item service's table.
    static void Item(uint32_t id, uint32_t type, uint32_t model = 0x100) {
        // A failed ASSERT leaves just this helper, not the calling test, though the test is still
        // marked as failed. Callers pick the type to make an item a bundle (6) or not (2), and the
        // model to make it match a costume file.
        uint32_t existed = 0;
        ASSERT_NE(ItemCliItemSetInfo(ItemCliGetContext(), id, model, type, 0, 0, 0, 0, 0, 1, &existed), nullptr);
    }
    // The calls of the agent view and the other services (the agent world's lookups left out).
    std::vector<std::string> ViewCalls() const {
        // Filters by prefix: 8 and 12 are the lengths of the two names. Calls that start with
        // AgentView are kept, since they differ from "AgentGet" at the sixth letter.
        std::vector<std::string> out;
        for (const std::string& c : m_fake->Calls())
            if (c.compare(0, 8, "AgentGet") != 0 && c.compare(0, 12, "AgentIsValid") != 0) out.push_back(c);
        return out;
    }
    // Kind comes before agent in the message, here and in the two helpers below. Message 161
    // differs from 160 by a second agent or slot number between agent and value.
    static void Value(uint32_t kind, uint32_t agent, uint32_t value) { SvcMsg(160).U(kind).U(agent).U(value).Deliver(); }
    static void Value2(uint32_t kind, uint32_t agent, uint32_t other, uint32_t value) {
        SvcMsg(161).U(kind).U(agent).U(other).U(value).Deliver();
    }
    static void Pool(uint32_t kind, uint32_t agent, uint32_t value) { SvcMsg(163).U(kind).U(agent).U(value).Deliver(); }

    // Owned by the fixture: made in SetUp, deleted in TearDown after the context is gone.
    SvcFakeNeighbours* m_fake = nullptr;
    // Create procedures by agent type, as the service registered them; Make uses type 1.
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    std::vector<std::vector<uint32_t>> m_effects;
    std::map<uint32_t, uint32_t> m_teams;
};

// ---- Agent values ----------------------------------------------------------------------------------

TEST_F(ChCliAgentTest, RecordsOnlyFlagKeepsRecordsAndSilencesTheView) {
    // Bit 2 of message 91 is the flag under test. Values 0, 36 and 23 must still land in the
    // agent's record or the pending display values, while they and pool value 33 make no view call
    // at all.
    SvcMsg(91).U(2).Deliver();
    m_fake->ClearCalls();
    Value(0, 30, 77);
    EXPECT_EQ(CharCliAgentExtraAt(30, "test")->values[0], 77u);
    Value(36, 30, 12);
    EXPECT_EQ(CharCliAgentExtraAt(30, "test")->values[11], 12u);
    Value(23, 30, 5);
    Pool(33, 30, Bits(0.5f));
    EXPECT_EQ(CharCliCtx()->pendingDisplay[0], 5u);
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    // Without the flag the same value refreshes the equipment.
    SvcMsg(91).U(0).Deliver();
    Value(0, 30, 78);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewRefreshEquipment(30)"}));
}

TEST_F(ChCliAgentTest, PendingDisplayValuesChooseTheAction) {
    struct Case {
        // The values sent first choose the action and its arguments. Kind 26 wins over 27 and 25
        // (action 7), 27 wins over 25 (action 8), and 25 alone gives action 6; otherwise it is
        // action 5 with the values of kinds 24 and 23. Kind 28 works like 22 but passes 19 for a
        // pending 3, which is 16 more.
        std::vector<std::pair<uint32_t, uint32_t>> pending; // kind, value
        uint32_t kind;                                      // 22 or 28
        std::string action;
    } cases[] = {
        {{{23, 3}, {24, 4}}, 22, "AgentViewQueueCharAction(30, 5, 9, 4, 3, 0)"},
        {{{26, 6}, {27, 7}, {25, 5}}, 22, "AgentViewQueueCharAction(30, 7, 9, 6, 0, 0)"},
        {{{27, 7}, {25, 5}}, 22, "AgentViewQueueCharAction(30, 8, 9, 7, 0, 0)"},
        {{{25, 5}, {23, 1}}, 22, "AgentViewQueueCharAction(30, 6, 9, 5, 0, 0)"},
        {{}, 22, "AgentViewQueueCharAction(30, 5, 9, 0, 0, 0)"},
        {{{23, 3}, {24, 4}}, 28, "AgentViewQueueCharAction(30, 5, 9, 4, 19, 0)"},
    };
    for (const Case& c : cases) {
        for (auto& p : c.pending) Value(p.first, 30, p.second);
        m_fake->ClearCalls();
        Value(c.kind, 30, 9);
        EXPECT_EQ(ViewCalls(), (std::vector<std::string>{c.action})) << c.action;
        // The action uses up the pending values. If one stayed behind, it would change the action
        // chosen in the next case.
        for (uint32_t p : CharCliCtx()->pendingDisplay) EXPECT_EQ(p, 0u);
    }
}

TEST_F(ChCliAgentTest, AgentValueKindsReachTheirViewEntries) {
    struct Case {
        // An empty call means the kind must leave the view alone, as 45 and an unknown kind such
        // as 99 do. Kinds 4, 50 and 60 pass the second agent on: {50, 32, 6} becomes action 21
        // with 32 and then 6.
        uint32_t kind, other, value;
        std::string call;
    } cases[] = {
        {1, 0, 0, "AgentViewQueueCharAction(30, 0, 0, 0, 0, 0)"},
        {4, 31, 0, "AgentViewQueueCharAction(30, 3, 31, 0, 0, 0)"},
        {11, 0, 7, "AgentViewPlayTableEffect(30, 7)"},
        {12, 0, 0, "AgentViewStopTableEffect(30)"},
        {19, 0, 0, "AgentViewArmNextAction(30)"},
        {29, 0, 10, "AgentViewSetGlowColour(30, 10)"},
        {30, 0, 66, "AgentViewSetCharDataWord(30, 66)"},
        {39, 0, 4, "AgentViewQueueCharAction(30, 13, 4, 0, 0, 0)"},
        {41, 0, 480, "AgentViewSetBarMax(30, 0, 480)"},
        {42, 0, 25, "AgentViewSetBarMax(30, 1, 25)"},
        {50, 32, 6, "AgentViewQueueCharAction(30, 21, 32, 6, 0, 0)"},
        {60, 33, 2, "AgentViewQueueCharAction(30, 25, 33, 2, 0, 0)"},
        {66, 0, 3, "AgentViewSetCharDataByte7(30, 3)"},
        {45, 0, 1, ""},
        {99, 0, 1, ""},
    };
    for (const Case& c : cases) {
        m_fake->ClearCalls();
        Value2(c.kind, 30, c.other, c.value);
        const std::vector<std::string> want = c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        // Kinds 4, 50 and 60 of an agent without a base turn nothing.
        EXPECT_EQ(ViewCalls(), want) << "kind " << c.kind;
    }
    // Effects carry their values.
    m_effects.clear();
    // Kind 20 becomes effect 9 with both the other agent and the value. Kind 6 becomes effect 0
    // with the value and a 1 for start. Kind 35 becomes effect 19 with a fixed 0.4, although the
    // message carried 0.
    Value2(20, 30, 31, 8);
    Value(6, 30, 3);
    Value(35, 30, 0);
    ASSERT_EQ(m_effects.size(), 3u);
    EXPECT_EQ(m_effects[0], (std::vector<uint32_t>{30, 9, 31, 8}));
    EXPECT_EQ(m_effects[1], (std::vector<uint32_t>{30, 0, 3, 1}));
    EXPECT_EQ(m_effects[2], (std::vector<uint32_t>{30, 19, Bits(0.4f)}));
    // Kind 48 is broadcast.
    Rec().Watch(kUiCharAgentValueNote, 2);
    Value(48, 30, 12);
    EXPECT_EQ(Rec().Last(kUiCharAgentValueNote).words, (std::vector<uint32_t>{30, 12}));
}

TEST_F(ChCliAgentTest, AgentValuesOutsideTheirRangesAreDropped) {
    SvcLog log;
    m_fake->ClearCalls();
    // The values here lie just past a limit or well beyond it: marker entry 7 and glow colour 10
    // are accepted in the kinds test above, while 8 and 11 are refused here.
    Value2(14, 30, 5, 1);  // look slot 5
    Value2(15, 30, 9, 1);  // look slot 9
    Value(11, 30, 8);      // marker entry 8
    Value(29, 30, 11);     // glow colour 11
    Value(0, 0x10000, 1);  // agent beyond the range
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    // At least one problem for each of the five messages; the check leaves room for a message that
    // reports more than one.
    EXPECT_GE(log.Problems(L"CharAgentValue"), 5u);
    // In range they store and refresh.
    Value2(14, 30, 4, 21);
    Value2(15, 30, 0, 22);
    EXPECT_EQ(CharCliAgentExtraAt(30, "test")->values[5], 21u);
    EXPECT_EQ(CharCliAgentExtraAt(30, "test")->values[6], 22u);
    EXPECT_EQ(m_fake->CountOf("AgentViewRefreshEquipment"), 2u);
}

TEST_F(ChCliAgentTest, AgentValuesOfABaseTurnAndRecord) {
    // Agent 31 stands 10 units away in y, so that agent 30 has a direction to turn to. The same
    // kind 60 turned nothing in the kinds test, where neither agent had a base.
    CharCliAgentBase* b = Make(30, kCharCliNpcIdentity + 1, {0, 0, 0, 0});
    Make(31, kCharCliNpcIdentity + 1, {0, 10, 0, 0});
    m_fake->ClearCalls();
    Value2(60, 30, 31, 2);
    EXPECT_EQ(m_fake->CountOf("AgentTurnToward"), 1u);
    // Kind 10 only stores the raw bits; a later pool value picks them up, as the next test shows.
    Value(10, 30, Bits(3.0f));
    EXPECT_EQ(CharCliCtx()->pendingPoolValue, Bits(3.0f));
    Value(64, 30, 0);
    EXPECT_EQ(CharCliCtx()->showcaseAgent, 30u);
    Value(8, 30, 1);
    EXPECT_NE(b->flags & kCharBaseFrozen, 0u);
}

TEST_F(ChCliAgentTest, PoolValuesReachTheBars) {
    // This pending 2.0 is meant for the first case, so the order of the table matters: kind 17
    // passes it on as 2 and clears it, and kind 16 right after it gets 0.
    Value(10, 30, Bits(2.0f));
    struct Case {
        uint32_t kind, value;
        std::string call;
    } cases[] = {
        {17, Bits(0.25f), "AgentViewBarEffect(30, 0, 0.25, 2, 1)"},
        {16, Bits(0.5f), "AgentViewBarEffect(30, 0, 0.5, 0, 0)"}, // the pending value was taken
        {34, Bits(0.75f), "AgentViewSetBarValue(30, 1, 0.75)"},
        {43, Bits(1.5f), "AgentViewSetBarRate(30, 0, 1.5)"},
        {53, Bits(4.0f), "AgentViewBarChange(30, 0, 0, 4, 0, 1)"},
        {62, Bits(1.0f), "AgentViewBarDrain(30, 0, 1)"},
        {61, 7, "AgentViewQueueCharAction(30, 24, 7, 0, 0, 0)"},
        {5, 1, ""},
    };
    for (const Case& c : cases) {
        m_fake->ClearCalls();
        Pool(c.kind, 30, c.value);
        const std::vector<std::string> want = c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call};
        EXPECT_EQ(ViewCalls(), want) << "kind " << c.kind;
    }
    // Message 164 adds a second agent to the pool value. In the expected call 31 is that agent, 6
    // is the pending value set here, and the 1 before it is the value sent; afterwards the pending
    // value must be 0 again.
    Value(10, 30, Bits(6.0f));
    m_fake->ClearCalls();
    SvcMsg(164).U(55).U(30).U(31).U(Bits(1.0f)).Deliver();
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewBarChange(30, 31, 1, 1, 6, 0)"}));
    EXPECT_EQ(CharCliCtx()->pendingPoolValue, 0u);
}

// ---- Equipment -------------------------------------------------------------------------------------

TEST_F(ChCliAgentTest, CarriedBundleIsPickedUpAndPutDown) {
    Make(30, kCharCliNpcIdentity + 1);
    // Type 6 makes an item a bundle in the carried slot. Type 2 is the counterexample: it can be
    // held there without a pick-up or put-down broadcast.
    Item(9001, 6);
    Item(9002, 2);
    Rec().Watch(kUiCharBundlePickedUp, 2);
    Rec().Watch(kUiCharBundlePutDown, 1);
    m_fake->ClearCalls();
    SvcMsg(111).U(30).U(0).U(9001).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharBundlePickedUp).words, (std::vector<uint32_t>{30, 9001}));
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewSetEquipment(30, 0, 9001)"}));
    SvcMsg(111).U(30).U(0).U(0).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharBundlePutDown).words, (std::vector<uint32_t>{30}));
    // Nine empty slots: all cleared, put down only when slot 0 held a bundle.
    struct Case {
        // The expected put-downs are running totals, not counts per case. They start at 1 from the
        // message above: holding 9002 leaves 1, holding the bundle 9001 makes 2, and an empty slot
        // leaves 2.
        uint32_t held;
        size_t putDowns;
    } cases[] = {{9002, 1}, {9001, 2}, {0, 2}};
    for (const Case& c : cases) {
        SvcMsg(111).U(30).U(0).U(c.held).Deliver();
        m_fake->ClearCalls();
        SvcMsg(110).U(30).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Deliver();
        EXPECT_EQ(m_fake->CountOf("AgentViewClearEquipment"), 9u);
        EXPECT_EQ(Rec().Count(kUiCharBundlePutDown), c.putDowns) << c.held;
    }
    // One pick-up from the start of the test and one from the case that held 9001; the plain item
    // added none.
    EXPECT_EQ(Rec().Count(kUiCharBundlePickedUp), 2u);
    // Slots map onto the view's slot kinds.
    m_fake->ClearCalls();
    // Item ids equal their message slots here, so the list below reads as the mapping: slot 3 goes
    // to view kind 5, 4 to 3, 5 to 6 and 6 to 4, while the others keep their number. The base
    // record stays in message order, which is why itemSlots[6] is 6.
    SvcMsg(110).U(30).U(0).U(1).U(2).U(3).U(4).U(5).U(6).U(0).U(0).Deliver();
    const std::vector<std::string> want{
        "AgentViewClearEquipment(30, 0)",        "AgentViewSetEquipment(30, 1, 1)", "AgentViewSetEquipment(30, 2, 2)",
        "AgentViewSetEquipment(30, 5, 3)",       "AgentViewSetEquipment(30, 3, 4)", "AgentViewSetEquipment(30, 6, 5)",
        "AgentViewSetEquipment(30, 4, 6)",       "AgentViewClearEquipment(30, 7)",  "AgentViewClearEquipment(30, 8)",
    };
    EXPECT_EQ(ViewCalls(), want);
    EXPECT_EQ(CharCliGetAgentBase(30)->itemSlots[6], 6u);
}

TEST_F(ChCliAgentTest, TheAgentsAskForTheItemsInACharactersHands) {
    // The client's binding of the agents' query: hands 0 and 1 are the first two slots.
    Make(30, kCharCliNpcIdentity + 1);
    for (uint32_t id : {501u, 502u, 503u}) Item(id, 2);
    SvcMsg(110).U(30).U(501).U(502).U(503).U(0).U(0).U(0).U(0).U(0).U(0).Deliver();
    AgentClientCalls calls;
    ClientSvcFillAgentCalls(&calls);
    AgentSetClientCalls(&calls);
    struct Case {
        // Slot 2 really holds 503, so hand 2 would return it if the query did not stop at two
        // hands. 0xFFFFFFFF stands for a hand of -1 and must not index the slots either.
        uint32_t agent, hand, item;
    } cases[] = {
        {30, 0, 501}, {30, 1, 502}, {30, 2, 0}, {30, 0xFFFFFFFFu, 0}, {31, 0, 0}, // 31: no character
    };
    for (const Case& c : cases) EXPECT_EQ(AgentClientGetEquippedItem(c.agent, c.hand), c.item) << c.agent << " " << c.hand;
    // Unbinds the calls before the local table goes out of scope, so that nothing uses it after
    // this test.
    AgentSetClientCalls(nullptr);
}

TEST_F(ChCliAgentTest, BrokenEquipmentMessagesAreDropped) {
    SvcLog log;
    Make(30, kCharCliNpcIdentity + 1);
    m_fake->ClearCalls();
    SvcMsg(111).U(30).U(9).U(5).Deliver();              // slot beyond 8
    SvcMsg(111).U(31).U(1).U(5).Deliver();              // no base record
    // Message 109 carries items for the first two slots only and needs a base record just as 110
    // and 111 do.
    SvcMsg(109).U(31).U(5).U(6).Deliver();
    SvcMsg(110).U(32).U(1).U(1).U(1).U(1).U(1).U(1).U(1).U(1).U(1).Deliver();
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    EXPECT_EQ(log.Problems(L"CharEquipment"), 4u);
}

TEST_F(ChCliAgentTest, EquipmentOfItemsTheClientDoesNotKnowIsShownWithoutBundleOrAura) {
    // The carried slot (0) and both costume slots (7, 8) look their items up: items the item
    // service never heard of, or that went since, are neither bundles nor costumes.
    Make(30, kCharCliNpcIdentity + 1);
    Item(9001, 6);
    SvcMsg(111).U(30).U(0).U(9001).Deliver();
    // Slot 0 still names 9001 after this, but the item can no longer be looked up. Replacing it
    // below must therefore not broadcast a put-down.
    ItemCliItemDestroy(ItemCliGetContext(), 9001); // as the server's removal does
    Rec().Watch(kUiCharBundlePickedUp, 2);
    Rec().Watch(kUiCharBundlePutDown, 1);
    m_fake->ClearCalls();
    SvcMsg(110).U(30).U(7001).U(0).U(0).U(0).U(0).U(0).U(0).U(7002).U(7003).Deliver();
    SvcMsg(109).U(30).U(7004).U(0).Deliver();
    SvcMsg(111).U(30).U(8).U(0).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharBundlePickedUp), 0u);
    EXPECT_EQ(Rec().Count(kUiCharBundlePutDown), 0u);
    // Three of these come from message 110 (7001, 7002 and 7003) and one from 109 (7004). Unknown
    // items are still passed to the view; the item lookup matters just for bundles and auras.
    EXPECT_EQ(m_fake->CountOf("AgentViewSetEquipment"), 4u);
    EXPECT_EQ(m_fake->CountOf("ModelPreload"), 0u);
    EXPECT_EQ(CharCliGetAgentBase(30)->itemSlots[0], 7004u);
}

TEST_F(ChCliAgentTest, CostumeSlotsStartAndEndAuras) {
    // The first costume set or piece that names an aura.
    uint32_t file = 0, aura = kConstAuraCount, slot = 0;
    // The row must also be the one its own file leads back to. If several rows shared a file, the
    // service would find another row from the item's model, and the aura expected here could be
    // the wrong one.
    for (uint32_t s = 1; s <= kConstCostumeSetCount && !file; ++s)
        if (ConstCostumeGetSetValue(s) < kConstAuraCount && ConstCostumeGetSetFile(s, 0, 0) &&
            ConstCostumeFindSet(ConstCostumeGetSetFile(s, 0, 0), 0) == s)
            file = ConstCostumeGetSetFile(s, 0, 0), aura = ConstCostumeGetSetValue(s), slot = 6;
    for (uint32_t p = 1; p <= kConstCostumePieceCount && !file; ++p)
        if (ConstCostumeGetPieceValue(p) < kConstAuraCount && ConstCostumeGetPieceFile(p, 0) &&
            ConstCostumeFindPiece(ConstCostumeGetPieceFile(p, 0), 0) == p)
            file = ConstCostumeGetPieceFile(p, 0), aura = ConstCostumeGetPieceValue(p), slot = 8;
    if (!file) GTEST_SKIP() << "the generated costume rows name no aura";
    Make(30, kCharCliNpcIdentity + 1);
    // The costume's file is given as the item's model, since that is what ties the item to its
    // costume row.
    Item(9101, 2, file);
    m_effects.clear();
    m_fake->ClearCalls();
    SvcMsg(111).U(30).U(slot == 6 ? 7 : 8).U(9101).Deliver();
    // A model is preloaded when the aura names a file, so the expected count depends on the
    // generated row.
    EXPECT_EQ(m_fake->CountOf("ModelPreload"), ConstAuraGet(aura)->file ? 1u : 0u);
    ASSERT_EQ(m_effects.size(), 1u);
    // Same effect 0 as agent value kind 6: the last word is 1 to start the aura and, once the slot
    // is emptied, 0 to end it.
    EXPECT_EQ(m_effects[0], (std::vector<uint32_t>{30, 0, aura, 1}));
    SvcMsg(111).U(30).U(slot == 6 ? 7 : 8).U(0).Deliver();
    ASSERT_EQ(m_effects.size(), 2u);
    EXPECT_EQ(m_effects[1], (std::vector<uint32_t>{30, 0, aura, 0}));
    // A plain item in a costume slot starts nothing.
    Item(9102, 2, 0x1);
    SvcMsg(111).U(30).U(7).U(9102).Deliver();
    EXPECT_EQ(m_effects.size(), 2u);
}

// ---- Tags, removal, positioned effects and sounds ----------------------------------------------------

TEST_F(ChCliAgentTest, AgentTagsKeepOneEntryPerAgent) {
    Rec().Watch(kUiCharAgentTag, 2);
    SvcMsg(148).U(30).U(1).Deliver();
    SvcMsg(148).U(31).U(5).Deliver();
    // A second tag for agent 30 replaces the value in its existing entry, which keeps its place at
    // index 0. The broadcast still goes out, hence three broadcasts for two entries.
    SvcMsg(148).U(30).U(2).Deliver();
    ASSERT_EQ(CharCliCtx()->agentTags.size(), 2u);
    EXPECT_EQ(CharCliCtx()->agentTags[0].value, 2u);
    EXPECT_EQ(Rec().Count(kUiCharAgentTag), 3u);
    EXPECT_EQ(Rec().Last(kUiCharAgentTag).words, (std::vector<uint32_t>{30, 2}));
    SvcMsg(249).U(30).Deliver();
    ASSERT_EQ(CharCliCtx()->agentTags.size(), 1u);
    EXPECT_EQ(CharCliCtx()->agentTags[0].agent, 31u);
}

TEST_F(ChCliAgentTest, RemovalTakesTheAgentOutOfEveryTable) {
    CharCliProfessionSet(30, 3, 2, 0);
    SvcMsg(179).U(30).U(kOwnAgent).Str(L"Nib").U(0).U(0).U(1).Deliver(); // a pet
    ASSERT_EQ(CharCliGetPrimaryProfession(30), 3u);
    // One removal message has to clear both tables. A later agent with the same id would otherwise
    // start with the old profession or count as a pet.
    SvcMsg(249).U(30).Deliver();
    EXPECT_EQ(CharCliGetPrimaryProfession(30), kCharCliNoProfession);
    EXPECT_TRUE(CharCliCtx()->petTable.empty());
}

TEST_F(ChCliAgentTest, PlacedSoundsAreCappedOldestFirst) {
    uintptr_t next = 1;
    // Sound handles count up from 1, so a handle tells in which order its sound was played.
    m_fake->On<kSvcN_SndPlay3d>([&next](const wchar_t*, uint32_t, const SvcVector3*, float) -> SvcSound { return next++; });
    m_fake->On<kSvcN_MapGetAltitude>([](const SvcPathPos*, float) -> float { return 7.5f; });
    std::vector<SvcSound> released;
    m_fake->On<kSvcN_SndRelease>([&released](SvcSound s, uint32_t) { released.push_back(s); });
    SvcLog log;
    for (uint32_t i = 0; i < kCharCliMaxPlacedSounds + 2; ++i)
        SvcMsg(169).F(1.0f).F(2.0f).U(0).U(0x1234).Deliver();
    EXPECT_EQ(CharCliCtx()->placedSounds.size(), kCharCliMaxPlacedSounds);
    // Two sounds over the cap push out handles 1 and 2, with one problem logged for each, and
    // leave 3 as the oldest. The reset below releases the remaining ones, which brings the total
    // to the cap plus 2.
    EXPECT_EQ(released, (std::vector<SvcSound>{1, 2}));
    EXPECT_EQ(CharCliCtx()->placedSounds.front(), SvcSound(3));
    EXPECT_EQ(log.Problems(L"CharPlacedSound"), 2u);
    // A reset releases the rest (while the fakes above are alive).
    CharCliReset();
    EXPECT_EQ(released.size(), kCharCliMaxPlacedSounds + 2);
    EXPECT_TRUE(CharCliCtx()->placedSounds.empty());
}

TEST_F(ChCliAgentTest, ViewMessagesOfAgentsAndPositions) {
    Make(30, kCharCliNpcIdentity + 1);
    SvcLog log;
    struct Case {
        SvcMsg msg;
        std::vector<std::string> calls;
    } cases[] = {
        {SvcMsg(158).U(30).F(0.5f).F(0.25f), {"AgentViewSetBarFractions(30, 0, 0.5, 0.25)"}},
        {SvcMsg(167).U(30).U(3).U(5), {"AgentViewSetProfessions(30, 3, 5)"}},
        {SvcMsg(162).F(1).F(2).U(3).U(4).U(5).U(6).U(7), {"AgentViewPlaceEffect({1,2,3}, 4, 5, 6, 7)"}},
        {SvcMsg(168).U(30).U(8).U(9), {"AgentViewQueueCharAction(30, 12, 8, 9, 0, 0)"}},
        {SvcMsg(165).U(77).F(1).F(2).U(0).U(1).U(2).U(3).U(0), {}},
        {SvcMsg(136).U(2), {"AgentViewRemoveMannequin(2)"}},
        {SvcMsg(137).U(2).F(1).F(2).U(0).U(5).U(6), {"AgentViewPlaceMannequin(2, {1,2,0}, 5, 6)"}},
    };
    for (const Case& c : cases) {
        m_fake->ClearCalls();
        c.msg.Deliver();
        EXPECT_EQ(ViewCalls(), c.calls);
    }
    EXPECT_EQ(log.Problems(L"CharProjectileLaunch"), 1u); // 165 for an agent the world does not know
    // 191 broadcasts only for the controlled agent.
    Rec().Watch(kUiAgentViewCreated);
    SvcMsg(191).U(30).Deliver();
    EXPECT_EQ(Rec().Count(kUiAgentViewCreated), 0u);
    // Makes agent 40 the controlled one: player record 4 points to it, the mission context names
    // player 4, and its base carries that player's identity. Only then is message 191 expected to
    // broadcast.
    CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
    MsCliCtx()->playerNumber = kOwnPlayer;
    CharCliAgentBase* own = Make(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer);
    CharCliAgentNotify(2, kOwnAgent, own, 1);
    SvcMsg(191).U(kOwnAgent).Deliver();
    EXPECT_EQ(Rec().Count(kUiAgentViewCreated), 1u);
    EXPECT_EQ(Rec().Last(kUiAgentViewCreated).first, intptr_t(kOwnAgent));
}

// Launches and impacts of projectiles go to the view of the agent's kind: a character's action
// queue or a gadget's own queue; other agents show nothing.
TEST_F(ChCliAgentTest, ProjectilesReachTheViewOfTheirAgentsKind) {
    Make(30, kCharCliNpcIdentity + 1);
    // Gadgets and items need no service data here; the type number alone decides which view gets
    // the message.
    m_fake->agents[31] = {2, nullptr, {0, 0, 0, 0}}; // a gadget
    m_fake->agents[32] = {4, nullptr, {0, 0, 0, 0}}; // an item
    // The hint starts at 7 so that the final check for 0 proves the service set it. The recorded
    // call text shows just x, y and plane, which is why the position is captured separately.
    SvcPathPos target{0, 0, 0, 7};
    m_fake->On<kSvcN_AgentViewQueueLaunch>(
        [&](uint32_t, const SvcPathPos* at, float, uint32_t, uint32_t) { target = *at; });
    struct Case {
        SvcMsg msg;
        std::vector<std::string> calls;
    } cases[] = {
        {SvcMsg(165).U(30).F(100).F(-50).U(2).F(0.75f).U(143).U(9).U(0),
         {"AgentViewQueueLaunch(30, {100,-50,2}, 0.75, 143, 9)"}},
        {SvcMsg(165).U(31).F(1).F(2).U(0).F(0).U(kConstEffectCount - 1).U(10).U(0),
         {"AgentViewGadgetQueueLaunch(31, {1,2,0}, 0, 2076, 10)"}},
        {SvcMsg(165).U(32).F(1).F(2).U(0).F(1).U(5).U(11).U(0), {}},
        {SvcMsg(168).U(30).U(9).U(3), {"AgentViewQueueCharAction(30, 12, 9, 3, 0, 0)"}},
        {SvcMsg(168).U(31).U(10).U(1), {"AgentViewGadgetQueueHit(31, 10, 1)"}},
        {SvcMsg(168).U(32).U(10).U(1), {}},
        {SvcMsg(168).U(77).U(10).U(1), {}},
    };
    for (const Case& c : cases) {
        m_fake->ClearCalls();
        c.msg.Deliver();
        EXPECT_EQ(ViewCalls(), c.calls);
    }
    EXPECT_EQ(target.x, 100.0f);
    EXPECT_EQ(target.y, -50.0f);
    EXPECT_EQ(target.plane, 2u);
    EXPECT_EQ(target.hint, 0u);
}

TEST_F(ChCliAgentTest, LaunchesWithValuesOutOfRangeReachNoView) {
    Make(30, kCharCliNpcIdentity + 1);
    m_fake->agents[31] = {2, nullptr, {0, 0, 0, 0}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // One value is bad in each row and the rest are fine, so every check has to catch its own
        // case. NaN needs special care: comparisons such as flight < 0 are false for it, so a
        // plain range test can let it through.
        float x, y, flight;
        uint32_t effect;
    } cases[] = {
        {nan, 0, 1, 5},    {0, nan, 1, 5},  {inf, 0, 1, 5},   {0, -inf, 1, 5}, // the target
        {0, 0, -0.5f, 5},  {0, 0, nan, 5},  {0, 0, inf, 5},   {0, 0, -inf, 5}, // the flight time
        {0, 0, 1, kConstEffectCount}, {0, 0, 1, 0xFFFFFFFFu},                 // the effect
    };
    SvcLog log;
    size_t n = 0;
    for (uint32_t agent : {30u, 31u})
        for (const Case& c : cases) {
            m_fake->ClearCalls();
            SvcMsg(165).U(agent).F(c.x).F(c.y).U(1).F(c.flight).U(c.effect).U(4).U(0).Deliver();
            EXPECT_EQ(ViewCalls(), std::vector<std::string>{}) << agent << " " << c.x << " " << c.y << " " << c.flight;
            ++n;
        }
    // Ten cases for a character and a gadget make n 20, with exactly one problem logged per
    // launch.
    EXPECT_EQ(log.Problems(L"CharProjectileLaunch"), n);
    // The same launch with sound values still goes out.
    m_fake->ClearCalls();
    SvcMsg(165).U(31).F(0).F(0).U(1).F(1).U(5).U(4).U(0).Deliver();
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewGadgetQueueLaunch(31, {0,0,1}, 1, 5, 4)"}));
}

// ---- Status and morale -------------------------------------------------------------------------------

TEST_F(ChCliAgentTest, StatusTableGrowsAndSeedsNewBases) {
    m_fake->ClearCalls();
    // The table is indexed by agent id, so the first entry for agent 40 grows it to 41, with the
    // entries below it zeroed. The status is kept and shown although agent 40 has no base yet.
    SvcMsg(241).U(40).U(0x10).Deliver();
    ASSERT_EQ(CharCliCtx()->agentStatus.size(), 41u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(CharCliCtx()->agentStatus[i].status, 0u);
    EXPECT_EQ(CharCliCtx()->agentStatus[40].status, 0x10u);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewSetCharStatus(40, 16)"}));
    // A base created later must take its status from the table, as the message that set it came
    // earlier.
    CharCliAgentBase* b = Make(40, kCharCliNpcIdentity + 1);
    EXPECT_EQ(b->statusFlags, 0x10u);
    m_fake->ClearCalls();
    // Message 242 changes the table's agent in place: it makes the update call instead of the set
    // call and also reaches the base that exists by now.
    SvcMsg(242).U(40).U(0).Deliver();
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"AgentViewUpdateCharStatus(40, 0)"}));
    EXPECT_EQ(b->statusFlags, 0u);
    // Beyond the agent world's range: logged, the table does not grow.
    SvcLog log;
    SvcMsg(241).U(0x10000).U(0x10).Deliver();
    EXPECT_EQ(CharCliCtx()->agentStatus.size(), 41u);
    EXPECT_EQ(log.Problems(L"CharCliSetAgentStatus"), 1u);
}

TEST_F(ChCliAgentTest, MoraleOfUnknownAgentsIsZero) {
    EXPECT_EQ(CharCliGetMorale(30), 0u);
    Rec().Watch(kUiCharMorale, 2);
    SvcMsg(157).U(30).U(110).Deliver();
    // Agent 20 is added after 30, and 25 lies between them without an entry. The lookup must find
    // both and must not return a neighbour's value for 25.
    SvcMsg(157).U(20).U(90).Deliver();
    SvcMsg(157).U(30).U(100).Deliver();
    EXPECT_EQ(CharCliGetMorale(30), 100u);
    EXPECT_EQ(CharCliGetMorale(20), 90u);
    EXPECT_EQ(CharCliGetMorale(25), 0u);
    EXPECT_EQ(Rec().Count(kUiCharMorale), 3u);
    EXPECT_EQ(Rec().Last(kUiCharMorale).words, (std::vector<uint32_t>{30, 100}));
    CharCliReset();
    EXPECT_EQ(CharCliGetMorale(30), 0u);
}

TEST_F(ChCliAgentTest, MoraleEntriesAreCapped) {
    // Fills the table directly with ids 1 to the cap, before the watch and the log start, so that
    // they see just the messages below.
    for (uint32_t a = 1; a <= kCharCliMaxMorale; ++a) CharCliMoraleSet(a, 100);
    ASSERT_EQ(CharCliCtx()->moraleTable.size(), size_t(kCharCliMaxMorale));
    Rec().Watch(kUiCharMorale, 2);
    SvcLog log;
    SvcMsg(157).U(kCharCliMaxMorale + 1).U(90).Deliver();
    EXPECT_EQ(CharCliGetMorale(kCharCliMaxMorale + 1), 0u);
    EXPECT_EQ(log.Problems(L"CharCliMoraleSet"), 1u);
    EXPECT_EQ(Rec().Count(kUiCharMorale), 0u);
    // An agent that has an entry still changes.
    SvcMsg(157).U(kCharCliMaxMorale).U(120).Deliver();
    EXPECT_EQ(CharCliGetMorale(kCharCliMaxMorale), 120u);
    EXPECT_EQ(Rec().Last(kUiCharMorale).words, (std::vector<uint32_t>{kCharCliMaxMorale, 120}));
    EXPECT_EQ(CharCliCtx()->moraleTable.size(), size_t(kCharCliMaxMorale));
}

// ---- Observer -------------------------------------------------------------------------------------------

TEST_F(ChCliAgentTest, ObserverRanksTeamsAroundTheFocus) {
    // The broadcast passes a pointer to a count and a list of team codes. The codes are copied
    // into the note during the call, so the checks do not depend on the sender's memory. R must
    // match the layout of the struct that is sent.
    Rec().Watch(kUiCharObserverRanking, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        struct R {
            uint32_t count;
            const uint32_t* codes;
        };
        const auto* r = reinterpret_cast<const R*>(first);
        note.words.assign(r->codes, r->codes + r->count);
    });
    // Without a focus there is nothing to rank around, so no broadcast is expected.
    CharCliObserverRefresh();
    EXPECT_EQ(Rec().Count(kUiCharObserverRanking), 0u);
    // Team 7: one player near the focus; team 9: two far players; team 5: a player at the focus.
    struct P {
        uint32_t player, agent, team;
        float x;
    } players[] = {{1, 50, 7, 1000}, {2, 51, 9, 3000}, {3, 52, 9, 3000}, {4, 53, 5, 0}};
    for (const P& p : players) {
        CharCliPlayerAt(p.player, "test")->agent = p.agent;
        Make(p.agent, kCharCliPlayerIdentity + p.player, {p.x, 0, 0, 0});
        m_teams[p.agent] = p.team;
    }
    m_fake->serverTime = 1000;
    SvcMsg(173).U(53).U(0).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharObserverRanking), 1u);
    // Team 5 has the focus (100), team 7 one agent at 1000 units (1), and team 9 two agents at
    // 3000 (0.25 + 0.25 = 0.5).
    EXPECT_EQ(Rec().Last(kUiCharObserverRanking).words, (std::vector<uint32_t>{5, 7, 9}));
    EXPECT_EQ(m_fake->CountOf("AgentViewSetControlled"), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewSetSelected"), 0u);
    // The timer ranks again five seconds later and re-arms.
    m_fake->RunTimers(5999);
    EXPECT_EQ(Rec().Count(kUiCharObserverRanking), 1u);
    // At 5000 units team 7 drops to 0.25 and falls behind the 0.5 of team 9.
    m_fake->agents[50].pos.x = 5000; // team 7 moves away
    m_fake->RunTimers(6000);
    EXPECT_EQ(Rec().Count(kUiCharObserverRanking), 2u);
    EXPECT_EQ(Rec().Last(kUiCharObserverRanking).words, (std::vector<uint32_t>{5, 9, 7}));
    m_fake->RunTimers(11000);
    EXPECT_EQ(Rec().Count(kUiCharObserverRanking), 3u);
    // A reset forgets the focus: the pending timer finds nothing armed.
    CharCliReset();
    m_fake->RunTimers(20000);
    EXPECT_EQ(Rec().Count(kUiCharObserverRanking), 3u);
}

// Each agent adds to its team by its distance from the focus: 100 for the focus and the selected
// agent, 1 up to 1250 units, 0.5 up to 2000, 0.25 beyond.
TEST_F(ChCliAgentTest, ObserverScoresTeamsByDistanceFromTheFocus) {
    // Agent 56 is the selected one. It stands 8990 units from the focus and would score 0.25, so
    // its 100 can come only from the selection.
    m_fake->On<kSvcN_AgentViewGetSelected>([]() -> uint32_t { return 56; });
    struct P {
        uint32_t player, agent, team;
        float x, y;
        float score;
    } players[] = {
        {1, 50, 5, 10, 10, 100.0f},   // the focus
        {2, 51, 6, 1260, 10, 1.0f},   // 1250 away
        {3, 52, 7, 10, 1261, 0.5f},   // 1251
        {4, 53, 8, 2010, 10, 0.5f},   // 2000
        {5, 54, 9, 10, -1991, 0.25f}, // 2001
        {6, 55, 10, 3010, 10, 0.25f},
        {7, 56, 11, 9000, 10, 100.0f}, // selected
    };
    for (const P& p : players) {
        CharCliPlayerAt(p.player, "test")->agent = p.agent;
        Make(p.agent, kCharCliPlayerIdentity + p.player, {p.x, p.y, 0, 0});
        m_teams[p.agent] = p.team;
    }
    SvcMsg(173).U(50).U(0).Deliver();
    const std::vector<CharCliObserverTeam>& teams = CharCliCtx()->observerState.teams;
    // The loop compares by index, so the sizes must match first. The stored teams are in the order
    // of the players, not sorted by score: team 11 comes last with 100.
    ASSERT_EQ(teams.size(), std::size(players));
    for (size_t i = 0; i < teams.size(); ++i) {
        EXPECT_EQ(teams[i].team, players[i].team);
        EXPECT_EQ(teams[i].score, players[i].score) << "team " << players[i].team;
    }
}

TEST_F(ChCliAgentTest, ObserverWatchesOnlyMarkersThatExist) {
    SvcLog log;
    m_fake->ClearCalls();
    // No marker 12 exists, so the message is logged and the focus marker stays 0.
    SvcMsg(174).U(12).U(0).Deliver();
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    EXPECT_EQ(log.Problems(L"CharCliObserverWatchMarker"), 1u);
    EXPECT_EQ(CharCliCtx()->observerState.focusMarker, 0u);
}

// ---- Score chart ----------------------------------------------------------------------------------------

void ScoreValues(std::initializer_list<uint32_t> values) {
    // Sends the values as raw words in message 192, which only buffers them. The next 194 or 195
    // takes them out of the buffer and gives them their place in the chart.
    std::string bytes;
    for (uint32_t v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
    SvcMsg(192).List(bytes).Deliver();
}

TEST_F(ChCliAgentTest, ScoreChartIsRebuiltAndExtended) {
    Rec().Watch(kUiCharScores158);
    Rec().Watch(kUiCharScores159, 1);
    SvcMsg(194).U(3).U(0).Deliver();
    EXPECT_TRUE(CharCliCtx()->scoreTables.columns.empty());
    EXPECT_EQ(CharCliCtx()->scoreTables.value, 3u);
    EXPECT_EQ(Rec().Count(kUiCharScores158), 1u);
    // Columns 1 and 3, two rows each.
    ScoreValues({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16});
    SvcMsg(194).U(2).U(0xA).Deliver();
    uint32_t cursor = 0;
    std::vector<uint32_t> seen;
    while (CharCliEnumScoreColumns(&cursor)) seen.push_back(cursor - 1);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3}));
    std::vector<uint32_t> col;
    CharCliGetScoreColumn(3, 1, &col);
    EXPECT_EQ(col, (std::vector<uint32_t>{12, 15}));
    // Row 2 of column 1 and a new column 4.
    ScoreValues({7, 8, 9, 21, 22, 23});
    SvcMsg(195).U(2).U(0x12).Deliver();
    EXPECT_EQ(CharCliCtx()->scoreTables.value, 3u);
    EXPECT_EQ(Rec().Last(kUiCharScores159).words, (std::vector<uint32_t>{3}));
    col.clear();
    CharCliGetScoreColumn(1, 2, &col);
    EXPECT_EQ(col, (std::vector<uint32_t>{3, 6, 9}));
    col.clear();
    CharCliGetScoreColumn(4, 0, &col);
    EXPECT_EQ(col, (std::vector<uint32_t>{0, 0, 21}));
    EXPECT_TRUE(CharCliCtx()->scoreValues.empty());
}

TEST_F(ChCliAgentTest, BrokenScoreMessagesChangeNothing) {
    // Starting chart with one row in column 0. It is set up before the watch and the log, so that
    // any broadcast or problem seen later comes from the broken messages.
    ScoreValues({1, 2, 3});
    SvcMsg(194).U(1).U(1).Deliver();
    Rec().Watch(kUiCharScores158);
    Rec().Watch(kUiCharScores159, 1);
    SvcLog log;
    struct Case {
        std::vector<uint32_t> values;
        // For 194 the number a is the new row count, for 195 the index of the added row. With one
        // row present, 195 accepts only index 1 and exactly three values. The last case needs no
        // values because its mask is 0, so it can fail on the row limit alone.
        uint32_t code, a, mask;
    } cases[] = {
        {{4, 5, 6}, 195, 0, 1},      // row index is not the row count
        {{4, 5, 6}, 195, 2, 1},
        {{4, 5}, 195, 1, 1},         // too few values
        {{4, 5, 6, 7}, 195, 1, 1},   // too many
        {{4, 5, 6}, 194, 2, 1},      // two rows need six
        {{}, 194, 2000, 0},          // more rows than the chart holds
    };
    for (const Case& c : cases) {
        std::string bytes;
        for (uint32_t v : c.values) bytes.append(reinterpret_cast<const char*>(&v), 4);
        if (!c.values.empty()) SvcMsg(192).List(bytes).Deliver();
        SvcMsg(c.code).U(c.a).U(c.mask).Deliver();
        EXPECT_EQ(CharCliCtx()->scoreTables.value, 1u) << c.code << " " << c.a;
        std::vector<uint32_t> col;
        CharCliGetScoreColumn(0, 0, &col);
        EXPECT_EQ(col, (std::vector<uint32_t>{1}));
        // A refused message must still empty the buffer. Leftover values would otherwise be
        // counted with those of the next message and make a correct one fail.
        EXPECT_TRUE(CharCliCtx()->scoreValues.empty());
    }
    EXPECT_EQ(Rec().Count(kUiCharScores158) + Rec().Count(kUiCharScores159), 0u);
    EXPECT_EQ(log.Problems(L"CharCliScore"), 6u);
}

} // namespace
