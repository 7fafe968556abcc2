// A skill-bar slot used through the skill helpers leaves on a real game connection: request 76
// {skill, copy, target, signal flag} with the target the skill's kind allows, in the bytes a
// loopback game server expects; so do the skill bar's placements (request 98).
#include "tests/Svc/SvcKit.h"

#include "App/ClientEvents.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <cstdio>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_sk_helpers_peer_test {

using nettest::Unhex;

namespace {

constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;
// Both low bytes are non-zero and differ, so the expected "07 01 00 00" also proves the byte order
// of the target field.
constexpr uint32_t kSelected = 0x0107;

// The comma expression runs ClientEventsBind() while this file's statics are initialised, before
// any test starts; the stored true is just a value to hang the call on.
const bool s_bound = (ClientEventsBind(), true);
uint32_t g_held = 0;

class GmSkHelpersPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        // Must be in place before the character context is created again below: SetUp later
        // fetches the procedure of type 1 with at(), which throws if none was registered by then.
        m_fake.On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 1;
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu;
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        void* data = nullptr;
        // The create procedure gets the player number as an offset on kCharCliPlayerIdentity,
        // fills in the agent's data and returns its notify procedure. The agent is entered in the
        // fake neighbours before either notification goes out.
        SvcAgentNotifyProc proc = m_procs.at(1)(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, &data);
        m_fake.agents[kOwnAgent] = {1, data, {0, 0, 0, 0}};
        proc(0, kOwnAgent, data, 0);
        CharCliAgentNotify(2, kOwnAgent, data, 1);
        // The agent view: one selected agent that every target kind allows.
        m_links = GmSkBoundLinks();
        // The bound links were copied first, so the ones not replaced here keep their real
        // behaviour. Selected and hovered agents, validity and target kind are fixed, which leaves
        // kSelected as the one possible target.
        m_links.PrefFlag = [](uint32_t) { return 0u; };
        m_links.PrefNumber = [](uint32_t) { return 0u; };
        m_links.AgentViewGetSelected = [] { return kSelected; };
        m_links.AgentViewGetHovered = [] { return 0u; };
        m_links.AgentViewIsValid = [](uint32_t a) -> uint32_t { return a == kSelected; };
        m_links.AgentViewSetSelected = [](uint32_t) {};
        m_links.SkillCanTarget = [](uint32_t kind, uint32_t a) -> uint32_t { return kind && a == kSelected; };
        m_links.SkillTargetKind = [](uint32_t) { return 5u; };
        m_links.SignalKeyHeld = [] { return g_held; };
        GmSkTestSetLinks(&m_links);
    }
    void TearDown() override {
        // The links point into this fixture, so they are detached before its members go away.
        GmSkTestSetLinks(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        SvcPeerFixture::TearDown();
    }
    SvcFakeNeighbours m_fake;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    GmSkLinks m_links{};
};

std::string WordBytes(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

} // namespace

TEST_F(GmSkHelpersPeerTest, ABarSlotsSkillLeavesForTheSelectedAgent) {
    uint32_t skill = 0;
    // Takes the first skill that a bar slot can use without further conditions; chapter 0 keeps
    // the content masks out of the result. A skill of 0 after the loop means that none was found.
    for (uint32_t s = 1; s < kConstSkillCount && !skill; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (r->type != 0 && r->type != 17 && r->type != 14 && r->chapter == 0) skill = s;
    }
    ASSERT_NE(skill, 0u);
    char hex[96];
    // Fifteen bytes: 4C 80 is request 76 with the high bit of its 16-bit header set, then skill,
    // copy and target as little-endian words and the signal flag as one byte. Skill 0x0123 would
    // print as "23 01 00 00".
    std::snprintf(hex, sizeof hex, "4C 80  %02X %02X 00 00  00 00 00 00  07 01 00 00  01", skill & 0xFF, skill >> 8);
    SvcTestSetSendHook(nullptr);
    const std::string want = Unhex(hex);
    // The scripted step waits for a number of bytes and not for their content; the content is
    // compared at the end.
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    // Slot 0 stays empty and slot 1 holds the skill, so one bar serves both the refused use and
    // the sent one.
    SvcMsg(219).U(kOwnAgent).List(WordBytes({0, skill, 0, 0, 0, 0, 0, 0})).List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0}))
        .U(1).Deliver();
    g_held = 1;
    EXPECT_EQ(GmSkUseSkillSlot(kOwnAgent, 0), 0) << "an empty slot sends nothing";
    EXPECT_EQ(GmSkUseSkillSlot(kOwnAgent, 1), 1);
    // The peer is done after the steps of its opening plus the single Expect step added above.
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

// The skill bar's placement of a skill in an outpost: a second elite skill clears the first
// (request 98 with skill 0) and then takes its slot (request 98 {agent, slot, skill, copy}).
TEST_F(GmSkHelpersPeerTest, ASecondEliteSkillOnTheBarClearsTheFirstAtTheServer) {
    // Overrides the fixture's instance type 1, since placing skills on the bar belongs to the
    // outpost state.
    MsCliCtx()->instanceType = 0;
    std::vector<uint32_t> elite;
    for (uint32_t s = 1; s < kConstSkillCount && elite.size() < 2; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (r->name && (r->flags & 0x4) && !(r->flags & 0x400000)) elite.push_back(s);
    }
    ASSERT_EQ(elite.size(), 2u);
    CharCliSkillTables& tables = CharCliCtx()->skillTables;
    for (uint32_t s : elite) {
        // Ownership is a bit set with 32 skills to a word: skill 100 is bit 4 of word 3. The
        // vector grows on demand, so words beyond its end count as not owned until added.
        if (tables.owned.size() <= s / 32) tables.owned.resize(s / 32 + 1, 0);
        tables.owned[s / 32] |= 1u << (s % 32);
    }
    char hex[200];
    // Two requests of 18 bytes each, 62 80 being request 98 and 28 the agent 40. The first empties
    // slot 0, where the bar message puts the first elite skill; the second fills slot 5. Their
    // order on the wire is part of the check.
    std::snprintf(hex, sizeof hex,
                  "62 80  28 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00 "
                  "62 80  28 00 00 00  05 00 00 00  %02X %02X 00 00  00 00 00 00",
                  elite[1] & 0xFF, elite[1] >> 8);
    SvcTestSetSendHook(nullptr);
    const std::string want = Unhex(hex);
    ASSERT_TRUE(ConnectGame({{AuthPeerStep::Expect, "", uint32_t(want.size())}})) << m_game.Error();
    SvcMsg(219).U(kOwnAgent).List(WordBytes({elite[0], 0, 0, 0, 0, 0, 0, 0})).List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0}))
        .U(1).Deliver();
    ASSERT_EQ(SkillBarPlaceSkill(kOwnAgent, 5, elite[1]), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + 1)) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(want));
}

} // namespace uiskill_gm_sk_helpers_peer_test
