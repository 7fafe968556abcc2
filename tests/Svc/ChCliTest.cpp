// The character service: its slot-11 record and reset, the message unit, base records of
// character agents with identities, allegiance and the controlled character's movement on the
// server clock, the character data rules, professions, points, titles and notices.
#include "tests/Svc/SvcKit.h"
#include "tests/support/HvAssertCases.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"

#include <atomic>
#include <limits>

// Allocations of the test program so far (SvcAllocCount.cpp).
uint64_t SvcAllocationCount();

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ch_cli_test {

namespace {

// An identity is one of these bases plus a number: kNpc + 1 stands for row 1 of the context's npcs
// table, kPlayer + 4 for player number 4. An identity on neither base, such as 0x10000005, gets no
// identity record.
constexpr uint32_t kNpc = 0x20000000;
constexpr uint32_t kPlayer = 0x30000000;
// Both the context's ownSideCode and the team the fake gives an agent without an entry in m_teams,
// so agents belong to the own side unless a test says otherwise.
constexpr uint32_t kOwnSide = 0x41424344;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Outgoing messages as 32-bit words, in sending order. Word 0 is the message code and floats
// appear as their bit patterns, so expectations compare exact bits.
std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
bool g_connected = true;
// Stands in for the connection. With g_connected false it answers 0 and records nothing, which
// lets a test see what the service does when a send fails. Otherwise it copies size / 4 words,
// because the record is the caller's memory, and answers 1.
int RecordSend(uint32_t size, const void* record) {
    if (!g_connected) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The handlers that tests install capture nothing, so what they receive is carried out through
// this static. It outlives a test; each handler overwrites it with assign instead of adding to it.
std::vector<uint32_t>& HandledRecord() {
    static std::vector<uint32_t> s;
    return s;
}

class ChCliTest : public SvcFixture {
protected:
    // The order matters: the fake's answers must be in place before the character context is
    // destroyed and created anew, because the new context takes its timer from the fake's table
    // and the tests rely on what it registers there.
    void SetUp() override {
        SvcFixture::SetUp();
        Sent().clear();
        g_connected = true;
        SvcTestSetSendHook(&RecordSend);
        m_fake = new SvcFakeNeighbours();
        // Keeps the create procedure registered for each agent type. Make fetches the one for type
        // 1 with at(), which throws if nothing was registered, so this has to be set before the
        // new context exists.
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        m_fake->On<kSvcN_AgentGetTeamCode>([this](uint32_t agent) -> uint32_t {
            return m_teams.count(agent) ? m_teams[agent] : kOwnSide;
        });
        m_fake->On<kSvcN_AgentGetFacing>([this](float* out, uint32_t) {
            out[0] = m_facing[0];
            out[1] = m_facing[1];
        });
        m_fake->On<kSvcN_AgentGetVelocity>([this](float* out, uint32_t) {
            out[0] = m_velocity[0];
            out[1] = m_velocity[1];
        });
        // Straight-line distance, cut off just above the limit as a path search that gives up
        // would answer. With a limit of 10, points 50 apart give 11, which is still recognisably
        // too far.
        m_fake->On<kSvcN_MapPathLength>([](const SvcPathPos* a, const SvcPathPos* b, float limit, uint32_t) {
            const float d = std::hypot(a->x - b->x, a->y - b->y);
            return std::min(d, limit + 1.0f);
        });
        // The map is the square from -1000 to 1000. The tests use x = 1000 as a place outside it,
        // so the upper edge does not count as inside.
        m_fake->On<kSvcN_MapGetRect>([](float* r) {
            r[0] = -1000;
            r[1] = -1000;
            r[2] = 1000;
            r[3] = 1000;
        });
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        CharCliCtx()->ownSideCode = kOwnSide;
        Rec().Watch(kUiCharPoints);
        // Copies the channel and text out of the chat line while the notice is being delivered, so
        // later expectations compare values and hold no pointer into the sender's record.
        Rec().Watch(kUiChatLine, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* l = reinterpret_cast<const CommCliChatLine*>(first);
            note.words = {l->channel};
            note.text = l->text;
        });
    }
    void TearDown() override {
        // Records of agents the test left behind go with the context.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        // The fake goes after the context, since the context's timer was made through the fake's
        // table and has to be given back to it.
        delete m_fake;
        SvcTestSetSendHook(nullptr);
        // Takes out whatever a test installed for codes 0 to 254, so a later test starts with rows
        // that have no handler of their own.
        for (uint32_t c = 0; c < 255; ++c) CharCliSetHandler(c, nullptr);
        SvcFixture::TearDown();
    }
    // Plays the world's part when an agent appears: the create procedure supplies the record and
    // the notify procedure, the fake learns the agent, and then notification 0 is sent. The fake
    // must know the agent before that last call, so that questions about its position or data find
    // an answer.
    CharCliAgentBase* Make(uint32_t agent, uint32_t identity, SvcPathPos pos = {0, 0, 0, 0}) {
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(agent, identity, &data);
        EXPECT_EQ(proc, &CharCliAgentNotify);
        m_fake->agents[agent] = {1, data, pos};
        proc(0, agent, data, 0);
        return static_cast<CharCliAgentBase*>(data);
    }
    // Sends a notification with the record the fake holds. For type 1, removal, the fake forgets
    // the agent after the call, so the service can still ask about it while removing it. An agent
    // the fake does not hold makes at() throw.
    void Notify(uint32_t type, uint32_t agent, uint32_t value = 0) {
        CharCliAgentNotify(type, agent, m_fake->agents.at(agent).data, value);
        if (type == 1) m_fake->agents.erase(agent);
    }
    // The player's own character: player number 4, agent 40, controlled.
    CharCliAgentBase* Own(SvcPathPos pos = {0, 0, 0, 0}) {
        // The player entry and the own player number are set before the agent appears, so creation
        // already finds both. Notification 2 with value 1 then hands over control. A different
        // order would leave the record without its link to player 4.
        CharCliPlayerAt(4, "test")->agent = 40;
        MsCliCtx()->playerNumber = 4;
        CharCliAgentBase* b = Make(40, kPlayer + 4, pos);
        Notify(2, 40, 1);
        return b;
    }
    // Sets the points the fake hands out for a walk. Tests call it again before a different walk,
    // because the service's waypoints are worked out from these.
    void Points(std::vector<SvcPathPos> pts) { m_fake->pathPoints = std::move(pts); }
    SvcFakeNeighbours* m_fake = nullptr;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    // Team codes by agent, for agents that differ from the own side. An entry must be set before
    // Make if the team matters while the agent appears.
    std::map<uint32_t, uint32_t> m_teams;
    // A direction vector, not an angle: {1, 0} is heading 0. The fake does not turn it when the
    // service sends a turn, so expected headings are measured from 0 throughout a test.
    float m_facing[2] = {1, 0};
    // Zero means standing. Keyboard turning sends its message only while standing, so tests switch
    // this to make the character walk.
    float m_velocity[2] = {0, 0};
};

// ---- Rules ------------------------------------------------------------------------------------

TEST(CharDataTest, AppearanceFieldsPackAndUnpack) {
    // Values too wide for their field are cut to it, not spilled into the next. Field 2 starts at
    // bit 24, and 64 << 24 would set bit 30, which belongs to field 4, so 64 must pack to 0. Field
    // 5 is four bits from bit 1, so all ones packs to 15 << 1.
    struct Case {
        uint32_t field, value, packed;
    } cases[] = {
        {2, 31, 31u << 24}, {2, 64, 0}, {5, uint32_t(-1), 15u << 1}, {6, 1, 1}, {3, 10, 10u << 20}, {4, 3, 0xC0000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharDataPackAppearanceField(c.field, c.value), c.packed) << c.field;
        // Unpacking a word of all ones yields the field's own mask, so the round trip can be
        // checked for oversized values too: for field 5 the mask is 15, and 0xFFFFFFFF comes back
        // as 15.
        const uint32_t mask = CharDataUnpackAppearanceField(c.field, 0xFFFFFFFF);
        EXPECT_EQ(CharDataUnpackAppearanceField(c.field, c.packed), c.value & mask) << c.field;
    }
    EXPECT_EQ(CharDataUnpackAppearanceField(4, 0xC0000000), 3u);
    EXPECT_EQ(CharCliPackAppearanceField(2, 31), 31u << 24);
}

TEST(CharDataTest, LevelCurveAndItsBands) {
    // Up to level 22 each level costs 600 more than the one before: 2000, then 2600, which puts
    // level 20 at 154000 and level 22 at 182600. From there each costs 15000. That part equals (xp
    // + 147400) / 15000, and a 32-bit sum would wrap from xp 4294819896 on, hence the two
    // neighbours there.
    struct Case {
        uint32_t xp, level;
    } cases[] = {
        {0, 0}, {1999, 0}, {2000, 1}, {4599, 1}, {4600, 2}, {153999, 19}, {154000, 20}, {167999, 20}, {168000, 21},
        {182599, 21}, {182600, 22}, {197599, 22}, {197600, 23},
        {4294819895u, 286331}, {4294819896u, 286331}, {0xFFFFFFFFu, 286340},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharDataGetLevel(c.xp), c.level) << c.xp;
        uint32_t lower = 0, upper = 0;
        EXPECT_EQ(CharDataGetLevelBounds(c.xp, &lower, &upper), upper);
        EXPECT_LE(lower, c.xp);
        // The xp lies below the upper bound except at the end of the range. Level 286341 would
        // begin at 4294967600, beyond 32 bits, so for xp 0xFFFFFFFF the bound stays at 0xFFFFFFFF
        // and equals the xp itself.
        EXPECT_TRUE(c.xp < upper || upper == 0xFFFFFFFFu) << c.xp;
    }
    EXPECT_EQ(CharDataGetLevelXp(20), 154000u);
    EXPECT_EQ(CharDataGetLevelXp(22), 182600u);
}

TEST(CharDataTest, RankCostsAndSkillPrices) {
    EXPECT_EQ(CharDataGetRankCost(0), 0);
    EXPECT_EQ(CharDataGetRankCost(1), 1);
    EXPECT_EQ(CharDataGetRankCost(12), 20);
    EXPECT_EQ(CharDataGetNextRankCost(0), 1);
    // Rank 12 is the last one: there is no next rank to pay for, and -1 says so. A cost of 0 would
    // read as a free rank.
    EXPECT_EQ(CharDataGetNextRankCost(12), -1);
    // The price stops rising at 20. The huge last input checks that the number is limited before a
    // price is looked up, since 0xFFFFFFFF must also answer 1000.
    const uint32_t prices[][2] = {{0, 50}, {6, 125}, {19, 900}, {20, 1000}, {25, 1000}, {0xFFFFFFFF, 1000}};
    for (auto& p : prices) EXPECT_EQ(CharCliGetSkillPrice(p[0]), p[1]) << p[0];
}

// ---- Context ------------------------------------------------------------------------------------

TEST_F(ChCliTest, AFreshContextAnswersEmptyValues) {
    EXPECT_EQ(CharCliGetControlledAgent(), 0u);
    EXPECT_EQ(CharCliCtx()->controlledPlayer, 0u);
    EXPECT_EQ(CharCliCtx()->controlledBase, nullptr);
    EXPECT_EQ(CharCliCtx()->activeQuest, 0u);
    // Goes one beyond the highest kind that message 239 accepts, 14, so asking for kind 15 must be
    // harmless and answer 0 as well.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(CharCliGetPoints(k), 0);
    EXPECT_TRUE(SvcIsNoPosition(CharCliCtx()->controlledPosition));
    EXPECT_TRUE(SvcIsNoPosition(CharCliCtx()->targetPosition));
    EXPECT_EQ(CharCliGetNamedValues(), nullptr);
    EXPECT_EQ(CharCliGetPlayerName(3), nullptr);
    EXPECT_EQ(CharCliFindPlayerByName(L"Oswin"), 0u);
    EXPECT_EQ(CharCliGetVisibilityFlags(), 0u);
    EXPECT_EQ(CharCliGetTitleTrack(0), nullptr);
    EXPECT_TRUE(CharCliCtx()->completedQuests.empty());
    for (auto& s : CharCliCtx()->mapBits) EXPECT_TRUE(s.empty());
    EXPECT_EQ(CharCliWasRecentlyEngaged(), 0u);
    EXPECT_EQ(CharCliIsControlledFrozen(), 0u);
    EXPECT_EQ(CharCliIsCameraInside(), 0u);
}

TEST_F(ChCliTest, ResetKeepsTheLastingTablesAndEmptiesTheRest) {
    CharCliContext* c = CharCliCtx();
    c->completedQuests = {1, 2};
    c->exploredMap.bits = {7};
    c->exploredMap.width = 32;
    c->mapBits[4] = {9};
    c->scoreTables.value = 5;
    c->locationFlags = {3};
    SvcMsg(244).U(2).U(1).U(1).Str(L"Brave").Deliver();
    // Messages 235 and 238 fill counters 0 and 3. The reset treats the two differently: counter 3
    // still answers 77 afterwards while counter 0 is back at 0, so they must not be cleared as one
    // block.
    SvcMsg(238).U(77).Deliver();
    SvcMsg(235).U(11).Deliver();
    SvcMsg(49).Str(L"Vals").U(1).U(2).U(3).U(4).U(5).U(6).Deliver();
    SvcMsg(240).U(3).U(0).Deliver();
    SvcMsg(234).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(8).U(9).U(10).U(11).U(12).U(13).U(14).U(15).Deliver();
    SvcMsg(247).U(3).U(0).U(1).U(2).U(3).U(4).U(5).U(6).U(7).Str(L"a").Str(L"b").Deliver();
    SvcMsg(106).U(99).Deliver();
    SvcMsg(186).Str(L"note").U(1).Deliver();
    c->ownName = L"Me";
    c->controlledPlayer = 4;
    CharCliPlayerAt(5, "test")->rawName = L"Oswin";
    CharCliProfessionSet(7, 1, 2, 0);
    // Two handles of playing sounds. The reset has to release each one through the sound service
    // and not merely empty the list, which the count of two SndRelease calls below confirms.
    c->placedSounds = {11, 12};
    CharCliSetCameraInside(1);
    EXPECT_EQ(CharCliIsCameraInside(), 1u);
    CharCliReset();
    EXPECT_EQ(CharCliIsCameraInside(), 0u);
    // From here to the counter check stand the values that outlive a reset: completed quests,
    // explored map, map bits, score tables, location flags, title names and counter 3. A new field
    // of the context needs a decision on which side it belongs.
    EXPECT_EQ(c->completedQuests, (CharCliBitSet{1, 2}));
    EXPECT_EQ(c->exploredMap.bits, (CharCliBitSet{7}));
    EXPECT_EQ(c->mapBits[4], (CharCliBitSet{9}));
    EXPECT_EQ(c->scoreTables.value, 5u);
    EXPECT_EQ(c->locationFlags, (CharCliBitSet{3}));
    ASSERT_NE(CharCliGetTitleName(2), nullptr);
    EXPECT_EQ(CharCliGetTitleName(2)->name, L"Brave");
    EXPECT_EQ(CharCliGetCounter(3), 77u);
    EXPECT_EQ(CharCliGetCounter(0), 0u);
    EXPECT_EQ(CharCliGetNamedValues(), nullptr);
    EXPECT_EQ(CharCliGetVisibilityFlags(), 0u);
    EXPECT_EQ(CharCliGetPoints(0), 0);
    EXPECT_EQ(CharCliGetTitleTrack(3), nullptr);
    EXPECT_TRUE(c->requestedFiles.empty());
    EXPECT_TRUE(c->notices.empty());
    EXPECT_TRUE(c->ownName.empty());
    EXPECT_EQ(c->controlledPlayer, 0u);
    EXPECT_EQ(CharCliFindPlayerByName(L"Oswin"), 0u);
    EXPECT_EQ(CharCliGetPrimaryProfession(7), kCharCliNoProfession);
    EXPECT_TRUE(c->placedSounds.empty());
    EXPECT_EQ(m_fake->CountOf("SndRelease"), 2u);
    // After the reset 234 broadcasts nothing: every shown value is 0.
    Rec().Clear();
    SvcMsg(234).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(8).U(9).U(10).U(11).U(12).U(13).U(14).U(15).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharPoints), 0u);
}

TEST_F(ChCliTest, PlayerTableGrowsToTheNumberAskedFor) {
    // Even a plain question grows the table: asking for number 1000 makes entries 0 to 1000, 1001
    // in all. The entries in between are empty ones, so a gap in the numbers reads as a player
    // without agent or name.
    EXPECT_EQ(CharCliGetPlayerAgent(1000), 0u);
    ASSERT_EQ(CharCliCtx()->players.size(), 1001u);
    for (uint32_t n = 0; n < 1000; ++n) {
        EXPECT_EQ(CharCliCtx()->players[n].agent, 0u);
        EXPECT_TRUE(CharCliCtx()->players[n].rawName.empty());
    }
    ASSERT_NE(CharCliGetPlayerData(1000), nullptr);
    EXPECT_EQ(CharCliGetPlayerData(1000)->appearance, 0u);
    // Beyond the cap: logged, the empty value, the table unchanged.
    SvcLog log;
    EXPECT_EQ(CharCliGetPlayerAgent(0x0FFFFFFF), 0u);
    EXPECT_EQ(CharCliGetPlayerData(0x10000000), nullptr);
    EXPECT_EQ(CharCliCtx()->players.size(), 1001u);
    // Counts logged problems that contain the given text. The refused number is reported once for
    // CharCliGetPlayerAgent, and the growth to 1000 above has not been reported.
    EXPECT_EQ(log.Problems(L"CharCliGetPlayerAgent"), 1u);
}

TEST_F(ChCliTest, FindPlayerByNameSkipsEntryZero) {
    // Number 0 is the answer for a name that was not found, so a match in entry 0 could not be
    // told from a miss. The search therefore starts at 1 and finds the same name in entry 3.
    CharCliPlayerAt(0, "test")->rawName = L"Tam";
    CharCliPlayerAt(3, "test")->rawName = L"Tam";
    CharCliPlayerAt(6, "test")->rawName = L"Tamsin";
    EXPECT_EQ(CharCliFindPlayerByName(L"Tam"), 3u);
    EXPECT_EQ(CharCliFindPlayerByName(L"Tamsin"), 6u);
    // The whole name has to match; a leading part such as Ta finds nobody, although two names
    // begin with it.
    EXPECT_EQ(CharCliFindPlayerByName(L"Ta"), 0u);
    EXPECT_EQ(CharCliFindPlayerByName(nullptr), 0u);
    // Clearing the name in the table is enough to make the search miss, so the search has to
    // follow the current entries and not an answer remembered from before.
    CharCliPlayerAt(3, "test")->rawName.clear();
    EXPECT_EQ(CharCliFindPlayerByName(L"Tam"), 0u);
}

// ---- Message unit -------------------------------------------------------------------------------

TEST_F(ChCliTest, EveryCharacterCodeHasItsRow) {
    for (uint32_t code = 49; code <= 254; ++code) {
        // These five codes have no row in the range from 49 to 254. The comparison works both
        // ways, so a row missing elsewhere and a row added at one of these codes both fail.
        const bool none = code == 79 || code == 85 || code == 127 || code == 142 || code == 185;
        EXPECT_EQ(SvcInRow(code) == nullptr, none) << code;
    }
    // A row of a later unit is accepted and reaches the handler it installs.
    EXPECT_EQ(SvcMsg(113).U(5).Deliver(), 1);
    CharCliSetHandler(113, [](const void* r) {
        const auto* w = static_cast<const uint32_t*>(r);
        HandledRecord().assign(w, w + 2);
    });
    EXPECT_EQ(SvcMsg(113).U(5).Deliver(), 1);
    EXPECT_EQ(HandledRecord(), (std::vector<uint32_t>{113, 5}));
}

TEST_F(ChCliTest, EightNpcValuesReachTheHandlerInABlockOfEight) {
    // The handler reads eleven words whatever the count says: the code, a value, the count and
    // eight entries. That holds because the record reserves all eight entries and fills unused
    // ones with 0, as the list of two below shows.
    CharCliSetHandler(87, [](const void* r) {
        const auto* w = static_cast<const uint32_t*>(r);
        HandledRecord().assign(w, w + 11);
    });
    std::string eight;
    for (uint32_t i = 1; i <= 8; ++i) eight.append(reinterpret_cast<const char*>(&i), 4);
    EXPECT_EQ(SvcMsg(87).U(2).List(eight).Deliver(), 1);
    EXPECT_EQ(HandledRecord(), (std::vector<uint32_t>{87, 2, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(SvcMsg(87).U(2).List(eight.substr(0, 8)).Deliver(), 1);
    EXPECT_EQ(HandledRecord(), (std::vector<uint32_t>{87, 2, 2, 1, 2, 0, 0, 0, 0, 0, 0}));
}

// Joins the words in their memory layout, the form List takes for a run of 32-bit values. The
// length is given in bytes, four for each word, and an empty list gives an empty string.
std::string WordBytes(std::initializer_list<uint32_t> words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

// What each row that takes its record apart hands to the installed handler.
std::vector<uint32_t>& Seen() {
    static std::vector<uint32_t> s;
    return s;
}
std::wstring& SeenText() {
    static std::wstring s;
    return s;
}

TEST_F(ChCliTest, RowsThatTakeTheirRecordApart) {
    // Row 59 splits one list into three runs of equal length and hands out a start for each. Six
    // words make a run length of 2, so the runs begin at 1, 3 and 5, and runs[2][1] is 6.
    CharCliSetHandler(59, [](const void* r) {
        const auto* a = static_cast<const CharCliRunsArgs*>(r);
        Seen() = {a->agent, a->runLength, a->runs[0][0], a->runs[1][0], a->runs[2][1]};
    });
    SvcMsg(59).U(9).List(WordBytes({1, 2, 3, 4, 5, 6})).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{9, 2, 1, 3, 6}));
    CharCliSetHandler(86, [](const void* r) {
        const auto* a = static_cast<const CharCliNpcArgs*>(r);
        Seen().assign(a->def, a->def + 8);
        Seen().insert(Seen().begin(), a->index);
        SeenText() = a->name;
    });
    // The seven numbers after the index do not fill the eight words of def in a row: the first six
    // go to def[0] to def[5], def[6] stays 0 and the last, 7, lands in def[7].
    SvcMsg(86).U(4).U(10).U(11).U(12).U(13).U(14).U(200).U(7).Str(L"Wolf").Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{4, 10, 11, 12, 13, 14, 200, 0, 7}));
    EXPECT_EQ(SeenText(), L"Wolf");
    CharCliSetHandler(89, [](const void* r) {
        const auto* a = static_cast<const CharCliPlayerArgs*>(r);
        const auto* d = reinterpret_cast<const uint32_t*>(&a->data);
        Seen().assign(d, d + 8);
        Seen().insert(Seen().begin(), {a->player, a->agent});
        SeenText() = a->name;
    });
    // The player's data is rearranged from the message. The packed appearance word goes to word 3,
    // and word 5 receives the 7 taken from its bits at position 20. The value 2 ends up in word 6,
    // and 99 appears in none of the eight words.
    SvcMsg(89).U(3).U(30).U(7u << 20 | 1).U(2).U(0x800).U(99).Str(L"Rowan").Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{3, 30, 0, 0, 0, 7u << 20 | 1, 0x800, 7, 2, 0}));
    EXPECT_EQ(SeenText(), L"Rowan");
    // Rows 115 and 116 share one argument type. Row 115 carries no look and no name, so its
    // handler receives zeros and a null name, and a handler for both must test the name before
    // using it.
    auto hero = [](const void* r) {
        const auto* a = static_cast<const CharCliHeroArgs*>(r);
        Seen() = {a->fields[0], a->fields[7], a->look[0], a->look[10]};
        SeenText() = a->name ? a->name : L"(none)";
    };
    CharCliSetHandler(115, hero);
    CharCliSetHandler(116, hero);
    SvcMsg(115).U(5).U(1).U(2).U(3).U(4).U(5).U(6).U(1).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{5, 1, 0, 0}));
    EXPECT_EQ(SeenText(), L"(none)");
    SvcMsg msg116(116);
    msg116.U(6).U(1).U(2).U(3).U(4).U(5).U(6).U(0);
    for (uint32_t i = 1; i <= 11; ++i) msg116.U(100 + i);
    msg116.Str(L"Kestrel").Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{6, 0, 101, 111}));
    EXPECT_EQ(SeenText(), L"Kestrel");
    CharCliSetHandler(120, [](const void* r) {
        const auto* a = static_cast<const CharCliOffersArgs*>(r);
        Seen() = {a->value, a->count};
        for (uint32_t i = 0; i < a->count; ++i) Seen().insert(Seen().end(), a->offers[i].words, a->offers[i].words + 12);
    });
    SvcMsg(120).U(4).Repeat(0).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{4, 0}));
    // Each offer of five wire values is spread over twelve words. The first, third and fourth keep
    // their numbers in words 0, 5 and 6, the second goes to word 3, and the last turns 1 into 2 in
    // word 8. The 20 in word 2 comes from the row and not from the message.
    SvcMsg(120).U(4).Repeat(2).U(7).U(1).U(2).U(3).U(0).U(8).U(9).U(10).U(11).U(1).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{4, 2, 7, 0, 20, 1, 0, 2, 3, 0, 0, 0, 0, 0,
                                             8, 0, 20, 9, 0, 10, 11, 0, 2, 0, 0, 0}));
    CharCliSetHandler(146, [](const void* r) {
        const auto* a = static_cast<const CharCliPointsArgs*>(r);
        Seen() = {a->a, a->b, a->count, uint32_t(a->points[0].x), uint32_t(a->points[0].y)};
    });
    // A point is packed into one word, x in the low half and y in the high half, both signed
    // 16-bit. 0xFFFF0001 is therefore x = 1 and y = -1; reading the halves unsigned would give
    // 65535.
    SvcMsg(146).U(1).U(2).List(WordBytes({0xFFFF0001})).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{1, 2, 1, 1, uint32_t(-1)}));
    CharCliSetHandler(147, [](const void* r) {
        const auto* a = static_cast<const CharCliPointValueArgs*>(r);
        Seen() = {uint32_t(a->point.x), uint32_t(a->point.y), a->value};
    });
    SvcMsg(147).U(0x0002FFFF).U(5).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{uint32_t(-1), 2, 5}));
    CharCliSetHandler(149, [](const void* r) {
        const auto* a = static_cast<const CharCliSetsArgs*>(r);
        Seen() = {a->bytes[0], a->bytes[1], a->bytes[4], a->words[1][1], a->words[4][0]};
    });
    // Five lists arrive in sequence and each keeps its place, including the empty ones. The sizes
    // are in bytes, not entries: two words in the second list give bytes[1] = 8, and the single
    // word in the last gives bytes[4] = 4.
    SvcMsg(149).List(WordBytes({})).List(WordBytes({1, 2})).List("").List("").List(WordBytes({9})).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{0, 8, 4, 2, 9}));
    CharCliSetHandler(200, [](const void* r) {
        const auto* a = static_cast<const CharCliValuesArgs*>(r);
        Seen() = {a->kind, a->value, a->count, a->values[0], a->values[2]};
    });
    SvcMsg(200).U(3).U(4).List(WordBytes({5, 6, 7})).Deliver();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{3, 4, 3, 5, 7}));
}

TEST_F(ChCliTest, ScreenTextGoesThroughTheGadgetService) {
    Rec().Watch(kUiScreenText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const GadgetCliText*>(first);
        note.words = {r->value, r->value2, r->value3};
        note.text = r->text;
    });
    // The text stands between the first value and the other two on the wire, while the gadget
    // record keeps the numbers as value, value2 and value3. The expectation checks that they are
    // not swapped on the way.
    SvcMsg(126).U(7).Str(L"Gate opens").U(0x11223344).U(9).Deliver();
    ASSERT_EQ(Rec().Count(kUiScreenText), 1u);
    EXPECT_EQ(Rec().Last(kUiScreenText).words, (std::vector<uint32_t>{7, 0x11223344, 9}));
    EXPECT_EQ(Rec().Last(kUiScreenText).text, L"Gate opens");
}

// ---- Points, titles, notices --------------------------------------------------------------------

TEST_F(ChCliTest, PointChangesWaitForTheDeferredStep) {
    Own();
    std::vector<SvcProc> deferred;
    m_fake->On<kSvcN_AgentViewDeferCall>([&](SvcProc p) { deferred.push_back(p); });
    SvcMsg(239).U(9).I(6).Deliver();
    SvcMsg(239).U(9).I(5).Deliver();
    SvcMsg(239).U(1).I(30).Deliver();
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(CharCliGetPoints(9), 0); // the windows still see the old value
    EXPECT_EQ(m_fake->CountOf("AgentViewQueueCharEffect"), 1u); // only kind 1 pops up
    deferred[0]();
    EXPECT_EQ(CharCliGetPoints(9), 11);
    EXPECT_EQ(CharCliGetPoints(1), 30);
    ASSERT_EQ(Rec().Count(kUiCharPoints), 2u);
    // The notices come in order of kind, not of arrival: kind 1 was changed last yet is announced
    // first. The two changes of kind 9, 6 and 5, have merged into a single notice with the total
    // of 11.
    EXPECT_EQ(Rec().Notes()[0].first, 1);
    EXPECT_EQ(Rec().Notes()[1].first, 9);
    ASSERT_EQ(Rec().Count(kUiChatLine), 1u);
    EXPECT_EQ(Rec().Last(kUiChatLine).words[0], 10u);
    // Level 11 lies in the middle band: number slot 2 is 10.
    const std::wstring want = TextEncodeParams(84410, uint32_t(kTextParamNum1), 11u, uint32_t(kTextParamNum1 + 1), 10u,
                                               uint32_t(kTextParamEnd));
    EXPECT_EQ(Rec().Last(kUiChatLine).text, want);
    // A later change schedules the step again.
    SvcMsg(239).U(0).I(-3).Deliver();
    // The step, once run, has to clear its pending mark. If the mark stayed set, this change would
    // wait for a step that nobody asks for again.
    EXPECT_EQ(deferred.size(), 2u);
}

TEST_F(ChCliTest, LevelNoticeBands) {
    // The second number depends on the level's band: 5 for levels 1 to 10, 10 for 11 to 15 and 15
    // for 16 to 20. The cases sit on both edges of each band.
    const uint32_t cases[][2] = {{1, 5}, {10, 5}, {11, 10}, {15, 10}, {16, 15}, {20, 15}};
    int32_t level = 0;
    for (auto& c : cases) {
        Rec().Clear();
        // Message 239 carries a change and not a total, so the test sends the difference from the
        // level reached so far: going from 10 to 11 sends 1.
        SvcMsg(239).U(9).I(int32_t(c[0]) - level).Deliver(); // the step runs at once here
        level = int32_t(c[0]);
        ASSERT_EQ(Rec().Count(kUiChatLine), 1u) << c[0];
        const std::wstring want = TextEncodeParams(84410, uint32_t(kTextParamNum1), c[0], uint32_t(kTextParamNum1 + 1),
                                                   c[1], uint32_t(kTextParamEnd));
        EXPECT_EQ(Rec().Last(kUiChatLine).text, want) << c[0];
    }
}

TEST_F(ChCliTest, PointKindAboveFourteenIsDropped) {
    SvcLog log;
    // The record counts as handled, shown by the answer 1, although its content is refused. The
    // check has to come before anything is stored, since no deferred step may be left pending for
    // it.
    EXPECT_EQ(SvcMsg(239).U(15).I(1).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"point kind"), 1u);
    EXPECT_EQ(CharCliCtx()->pointUpdatePending, 0u);
}

TEST_F(ChCliTest, VisibilityCountersAndTitleTracks) {
    Rec().Watch(kUiCharVisibility, 2);
    Rec().Watch(kUiCharCounter2);
    Rec().Watch(kUiCharTitleTrack);
    SvcMsg(240).U(0x3).U(0).Deliver();
    // The second word holds bits to clear and the first bits to set. Starting from 0x3, clearing
    // 0x6 leaves 0x1 and adding 0x4 gives 0x5. The notice carries the cleared bits and the
    // resulting flags.
    SvcMsg(240).U(0x4).U(0x6).Deliver();
    EXPECT_EQ(CharCliGetVisibilityFlags(), 0x5u);
    EXPECT_EQ(Rec().Last(kUiCharVisibility).words, (std::vector<uint32_t>{0x6, 0x5}));
    SvcMsg(236).U(500).Deliver();
    EXPECT_EQ(CharCliGetCounter(1), 500u);
    EXPECT_EQ(Rec().Count(kUiCharCounter2), 1u);
    // 246 before the track was defined changes nothing.
    SvcMsg(246).U(3).U(9).Deliver();
    EXPECT_EQ(CharCliGetTitleTrack(3), nullptr);
    EXPECT_EQ(Rec().Count(kUiCharTitleTrack), 0u);
    SvcMsg(247).U(3).U(10).U(11).U(12).U(13).U(14).U(15).U(16).U(17).Str(L"Hunter").Str(L"Lord").Deliver();
    SvcMsg(246).U(3).U(99).Deliver();
    ASSERT_NE(CharCliGetTitleTrack(3), nullptr);
    EXPECT_EQ(CharCliGetTitleTrack(3)->t[1], 99u);
    EXPECT_EQ(CharCliGetTitleTrack(3)->name2, L"Lord");
    // One notice for the definition by 247 and one for the change by 246. The earlier 246 for an
    // undefined track has added none.
    EXPECT_EQ(Rec().Count(kUiCharTitleTrack), 2u);
    SvcLog log;
    // The cap itself is the first index refused. The other message uses 0xFFFFFFFF, where adding 1
    // to get a table size would wrap to 0 in 32 bits, so the index must be checked before any such
    // sum. The track table keeps its four entries, 0 to 3.
    SvcMsg(247).U(kCharCliMaxTitleTracks).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Str(L"x").Str(L"y").Deliver();
    SvcMsg(244).U(0xFFFFFFFF).U(0).U(0).Str(L"x").Deliver();
    EXPECT_EQ(log.Problems(L"cap"), 2u);
    EXPECT_EQ(CharCliCtx()->titleTracks.size(), 4u);
}

TEST_F(ChCliTest, NamedValuesFollowTheirOrder) {
    SvcLog log;
    Rec().Watch(kUiCharNamedCreated);
    // Messages 50 and 51 only change a record that 49 has created. Arriving before it they are
    // logged and dropped, and must not create a half-filled record.
    SvcMsg(50).Str(L"Early").Deliver();
    SvcMsg(51).U(1).U(2).U(3).U(4).U(5).U(6).Deliver();
    EXPECT_EQ(log.Problems(L"no named value record"), 2u);
    SvcMsg(49).Str(L"Stats").U(1).U(2).U(3).U(4).U(5).U(6).Deliver();
    ASSERT_NE(CharCliGetNamedValues(), nullptr);
    EXPECT_EQ(Rec().Last(kUiCharNamedCreated).first, reinterpret_cast<intptr_t>(CharCliGetNamedValues()));
    // A second 49 is refused as a whole: the name stays Stats and the zeros it carries do not
    // replace the values. Only 51 changes the numbers afterwards.
    SvcMsg(49).Str(L"Again").U(0).U(0).U(0).U(0).U(0).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"exists already"), 1u);
    EXPECT_EQ(CharCliGetNamedValues()->name, L"Stats");
    SvcMsg(51).U(9).U(8).U(7).U(6).U(5).U(4).Deliver();
    EXPECT_EQ(CharCliGetNamedValues()->values[0], 9u);
    EXPECT_STREQ(CharCliGetNamedValues()->text, L"Stats");
}

TEST_F(ChCliTest, RequestedFilesAreAskedForOnce) {
    SvcMsg(106).U(42).Deliver();
    SvcMsg(106).U(42).Deliver();
    SvcMsg(106).U(7).Deliver();
    EXPECT_EQ(m_fake->CountOf("DnRequestFiles"), 2u);
    // The list is kept in ascending order and not in order of arrival: 42 came first, yet 7 stands
    // before it. The repeated 42 leaves neither a second entry nor a second request.
    EXPECT_EQ(CharCliCtx()->requestedFiles, (std::vector<uint32_t>{7, 42}));
}

TEST_F(ChCliTest, OwnCharacterReadyAndNotices) {
    Rec().Watch(kUiAgentInitReporting);
    Rec().Watch(kUiCharNoticeAdded, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        // Mirrors the start of the notice's record, a text pointer followed by a 32-bit value. The
        // two fields must stay in this order, because the pointer is cast without any check.
        struct N {
            const wchar_t* text;
            uint32_t value;
        };
        note.text = reinterpret_cast<const N*>(first)->text;
        note.words = {reinterpret_cast<const N*>(first)->value};
    });
    SvcMsg(186).Str(L"Quest done").U(3).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharNoticeAdded).text, L"Quest done");
    // A position already reported. Message 172 has to forget it, because a report is held back
    // while the character stands where it last reported; a leftover from before would suppress the
    // first report of the new start.
    CharCliCtx()->controlledPosition = SvcPathPos{1, 2, 0, 0};
    SvcMsg(172).Deliver();
    EXPECT_EQ(Rec().Count(kUiAgentInitReporting), 1u);
    EXPECT_TRUE(CharCliCtx()->notices.empty());
    EXPECT_TRUE(SvcIsNoPosition(CharCliCtx()->controlledPosition));
}

TEST_F(ChCliTest, AnAnnouncedTextIsHandedOnInARecord) {
    // The announcement window opens on the notice and reads its text from the record's first
    // word; a bare text pointer there was read as the text's own characters.
    Rec().Watch(kUiCharText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        note.text = *reinterpret_cast<const wchar_t* const*>(first);
    });
    const std::wstring coded = TextEncode(7);
    SvcMsg(52).Str(coded).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharText), 1u);
    EXPECT_EQ(Rec().Last(kUiCharText).text, coded);
    // Units that are no coded text never reach the window, which would decode them.
    SvcLog log;
    SvcMsg(52).Str(L"The gates open at dawn").Deliver();
    EXPECT_EQ(Rec().Count(kUiCharText), 1u);
    EXPECT_EQ(log.Problems(L"not a coded text"), 1u);
}

TEST_F(ChCliTest, MessagesThatBreakTheirRulesAreDropped) {
    SvcLog log;
    Rec().Watch(kUiCharTimedText);
    Rec().Watch(kUiCharProfessions);
    // Bit 28 in the first word makes the whole message invalid. The same message with 1 in that
    // place is accepted below, so the refusal comes from that bit and not from the text or the
    // other values.
    SvcMsg(122).U(1u << 28).Str(L"x").U(1).U(2).U(3).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharTimedText), 0u);
    SvcMsg(122).U(1).Str(L"x").U(2).U(3).U(4).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharTimedText), 1u);
    // 11 is the answer that means no profession, so a message may not store it as a real one. The
    // refusal leaves agent 5 without an entry, and the getter still gives that default.
    SvcMsg(184).U(5).U(11).U(1).U(0).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharProfessions), 0u);
    EXPECT_EQ(CharCliGetPrimaryProfession(5), kCharCliNoProfession);
    EXPECT_EQ(log.Problems(L"bit 28"), 1u);
    EXPECT_EQ(log.Problems(L"profession above 10"), 1u);
}

// ---- Professions --------------------------------------------------------------------------------

TEST_F(ChCliTest, ProfessionsOfDescribedAndUndescribedAgents) {
    // The loop includes 11. Although both getters answer 11 for an agent without an entry, asking
    // whether it has profession 11 must still be denied.
    for (uint32_t p = 0; p <= 11; ++p) EXPECT_EQ(CharCliProfessionHas(8, p), 0) << p;
    EXPECT_EQ(CharCliGetPrimaryProfession(8), 11u);
    EXPECT_EQ(CharCliGetSecondaryProfession(8), 11u);
    EXPECT_EQ(CharCliGetSecondaryProfessionBits(8), 0u);
    EXPECT_EQ(CharCliProfessionGetFlags(8), 0u);
    SvcLog log;
    SvcMsg(183).U(8).U(0x1F).Deliver(); // before 184: lost
    EXPECT_EQ(log.Problems(L"Agent not found in sort array"), 1u);
    SvcMsg(184).U(8).U(2).U(5).U(1).Deliver();
    EXPECT_EQ(CharCliGetSecondaryProfessionBits(8), 0u);
    SvcMsg(183).U(8).U(0x24).Deliver();
    // A second description replaces the professions but leaves the bits from 183 alone. Afterwards
    // 3 and 6 count as the agent's professions and the earlier 2 no longer does.
    SvcMsg(184).U(8).U(3).U(6).U(0).Deliver(); // keeps the bits
    EXPECT_EQ(CharCliGetSecondaryProfessionBits(8), 0x24u);
    EXPECT_EQ(CharCliGetPrimaryProfession(8), 3u);
    EXPECT_EQ(CharCliProfessionHas(8, 6), 1);
    EXPECT_EQ(CharCliProfessionHas(8, 2), 0);
    SvcMsg(184).U(2).U(1).U(1).U(1).Deliver();
    SvcMsg(184).U(20).U(1).U(1).U(1).Deliver();
    const auto& t = CharCliCtx()->professions;
    ASSERT_EQ(t.size(), 3u);
    // The table is sorted by agent: the entries arrived as 8, 2 and 20 and stand as 2, 8 and 20.
    // Lookups depend on that order, and a new description of a known agent must update its entry
    // instead of adding another.
    EXPECT_TRUE(t[0].agent == 2 && t[1].agent == 8 && t[2].agent == 20);
    CharCliProfessionRemoveAgent(8);
    EXPECT_EQ(CharCliGetPrimaryProfession(8), 11u);
}

TEST_F(ChCliTest, ProfessionFlagIsTakenAsZeroOrOne) {
    struct Case {
        // Any flag other than 0 is stored as 1. Comparing what was stored with 1 therefore works
        // for 0xFF too, where keeping the raw value would fail.
        uint32_t flag, stored;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {0xFF, 1}};
    for (const Case& k : cases) {
        SvcMsg(184).U(8).U(2).U(5).U(k.flag).Deliver();
        EXPECT_EQ(CharCliProfessionGetFlags(8), k.stored) << k.flag;
    }
}

// ---- Agent base records -------------------------------------------------------------------------

TEST_F(ChCliTest, AllegianceClasses) {
    auto npc = [&](uint32_t index, uint32_t flags) {
        SvcMsg(86).U(index).U(0).U(0).U(0).U(0).U(flags).U(0).U(0).Str(L"Npc").Deliver();
    };
    npc(1, 0);
    npc(2, 0x200);
    npc(3, 0x100);
    npc(4, 0x20);
    npc(5, 0x300);
    // Three team codes decide the class by themselves, and any other foreign team gives 3. On the
    // own side the NPC flags decide: 0x200 gives 6, 0x100 gives 5, 0x20 gives 1 and no flag gives
    // 4, while a player gets 1. Agent 19 carries 0x300 and gets 6, so 0x200 is tested before
    // 0x100.
    struct Case {
        uint32_t agent, identity, team, cls;
    } cases[] = {
        {10, kNpc + 1, 0x616E696D, 2}, {11, kNpc + 1, 0x6E6F6E63, 6}, {12, kNpc + 1, 0x6E6F6E6E, 6},
        {13, kNpc + 1, 0x12345678, 3}, {14, kNpc + 2, kOwnSide, 6},   {15, kNpc + 3, kOwnSide, 5},
        {16, kNpc + 4, kOwnSide, 1},   {17, kNpc + 1, kOwnSide, 4},   {18, kPlayer + 2, kOwnSide, 1},
        {19, kNpc + 5, kOwnSide, 6},
    };
    // NPC definitions arrive through a later unit's handler; the test writes them directly.
    CharCliContext* c = CharCliCtx();
    c->npcs.resize(6);
    c->npcs[2].def[4] = 0x200;
    c->npcs[3].def[4] = 0x100;
    c->npcs[4].def[4] = 0x20;
    c->npcs[5].def[4] = 0x300;
    for (const Case& k : cases) {
        m_teams[k.agent] = k.team;
        Make(k.agent, k.identity);
        EXPECT_EQ(CharCliGetAllegiance(k.agent), k.cls) << k.agent;
        Notify(3, k.agent);
        // Notification 3 has to hand the class on to the view, and as the very last call to the
        // world. The text of that call is compared, so both the agent and the class are checked.
        EXPECT_EQ(m_fake->Calls().back(), "AgentViewSetAllegiance(" + std::to_string(k.agent) + ", " +
                                               std::to_string(k.cls) + ")");
    }
}

TEST_F(ChCliTest, BadIdentitiesAndNotificationsAreLogged) {
    SvcLog log;
    Make(20, 0x10000005);                // neither NPC nor player
    Make(21, kNpc + 50);                 // beyond the NPC table
    // A bad identity still yields an agent record, because Make gets its notify procedure and
    // data. What must not happen is a view for it, since there is no row to take its look from.
    EXPECT_EQ(m_fake->CountOf("AgentViewCreateNpc"), 0u);
    EXPECT_EQ(m_fake->CountOf("AgentViewCreatePlayer"), 0u);
    EXPECT_EQ(CharCliGetIdentityRecord(0x10000005), nullptr);
    EXPECT_EQ(CharCliGetIdentityRecord(kPlayer + 0x0FFFFFFF), nullptr);
    EXPECT_EQ(CharCliGetAgentModelWord(21), 0u);
    // The record belongs to agent 20 but the call names agent 99. The service has to compare the
    // two before it acts, otherwise a step meant for one agent would change another.
    CharCliAgentNotify(5, 99, m_fake->agents.at(20).data, 0); // another agent's record
    EXPECT_GE(log.Problems(L"another agent"), 1u);
    // A controlled character of another side: logged, still controlled.
    m_teams[22] = 0x99;
    CharCliPlayerAt(2, "test");
    Make(22, kPlayer + 2);
    Notify(2, 22, 1);
    EXPECT_EQ(log.Problems(L"another side"), 1u);
    // Control given to an NPC: logged, not controlled.
    Notify(2, 21, 1);
    EXPECT_EQ(log.Problems(L"not a player"), 1u);
    EXPECT_EQ(CharCliCtx()->controlledPlayer, 2u);
    // The refused request changes nothing: player 2 stays the controlled one, and the NPC's record
    // does not get the controlled flag, which would otherwise leave two records claiming control.
    EXPECT_EQ(static_cast<CharCliAgentBase*>(m_fake->agents.at(21).data)->flags & kCharBaseControlled, 0u);
}

TEST_F(ChCliTest, ControlAndRemovalOfTheOwnCharacter) {
    Rec().Watch(kUiCharControlGiven);
    Rec().Watch(kUiAgentInitReporting);
    CharCliPlayerAt(4, "test")->data.appearance = 1; // sex field set
    CharCliAgentBase* b = Own();
    EXPECT_EQ(CharCliCtx()->controlledBase, b);
    EXPECT_EQ(CharCliCtx()->controlledPlayer, 4u);
    EXPECT_EQ(Rec().Last(kUiCharControlGiven).first, 4);
    EXPECT_EQ(CharCliGetControlledAgent(), 40u);
    // Value 2 tells the view again that the character is controlled and additionally reports it as
    // initialised; value 1 in Own gave no such report.
    Notify(2, 40, 2);
    EXPECT_EQ(Rec().Count(kUiAgentInitReporting), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewSetControlled"), 2u);
    // Own name first, then the display name.
    CharCliPlayerAt(4, "test")->displayName = L"coded";
    EXPECT_STREQ(CharCliGetAgentName(40), L"coded");
    CharCliCtx()->ownName = L"Aldo";
    EXPECT_STREQ(CharCliGetAgentName(40), L"Aldo");
    EXPECT_STREQ(CharCliGetPlayerName(4), L"Aldo");
    Notify(1, 40);
    // The pointer refers to the record of the agent that is leaving, so removal has to clear it
    // together with the entry in agentList.
    EXPECT_EQ(CharCliCtx()->controlledBase, nullptr);
    EXPECT_EQ(m_fake->CountOf("AgentViewRemove"), 1u);
    EXPECT_TRUE(CharCliCtx()->agentList.empty());
}

TEST_F(ChCliTest, NamesLooksAndCompositesOfAgents) {
    CharCliContext* c = CharCliCtx();
    c->npcs.resize(3);
    c->npcs[1].name = L"Guard";
    c->npcs[1].def[2] = 0x111;
    c->npcs[1].values = {70, 71, 72};
    c->npcs[2].name = L"Boar";
    c->npcs[2].def[2] = 0x222;
    CharCliAgentBase* guard = Make(50, kNpc + 1);
    Make(51, kNpc + 2);
    CharCliPlayerAt(6, "test")->displayName = L"Pim";
    CharCliPlayerAt(6, "test")->data.model = 0x333;
    Make(52, kPlayer + 6);
    // A custom name takes precedence over the name in the NPC row, so agent 51 answers Snout and
    // not Boar. Agent 50 has none and uses its row.
    CharCliAgentExtraAt(51, "test")->customName = L"Snout";
    struct Case {
        uint32_t agent;
        const wchar_t* name;
    } names[] = {{50, L"Guard"}, {51, L"Snout"}, {52, L"Pim"}};
    for (const Case& k : names) EXPECT_STREQ(CharCliGetAgentName(k.agent), k.name) << k.agent;
    EXPECT_NE(CharCliGetAgentName(999), nullptr); // an agent the world does not know: a text
    EXPECT_EQ(CharCliGetAgentModelWord(50), 0x111u);
    EXPECT_EQ(CharCliGetAgentModelWord(52), 0x333u);
    // Word 12 of the agent's extra values replaces the model word only if its top byte is set.
    // 0x01000444 is used as it stands, while 0x00000444 below falls back to the row's 0x111.
    CharCliAgentExtraAt(50, "test")->values[12] = 0x01000444;
    EXPECT_EQ(CharCliGetAgentModelWord(50), 0x01000444u);
    CharCliAgentExtraAt(50, "test")->values[12] = 0x00000444; // top byte 0: the row's word
    EXPECT_EQ(CharCliGetAgentModelWord(50), 0x111u);
    // The look identity takes over the look, not the identity record.
    guard->lookIdentity = kNpc + 2;
    EXPECT_EQ(CharCliGetAgentModelWord(50), 0x222u);
    EXPECT_EQ(CharCliGetAgentAppearanceRecord(50), c->npcs[2].def);
    EXPECT_EQ(CharCliGetAgentIdentityRecord(50), c->npcs[1].def);
    guard->lookIdentity = 0;
    // Each set bit leaves out the composite at that position. Mask 0x2 drops index 1, so 70, 71
    // and 72 become 70 and 72. The cursor carries the place between calls and must start at 0.
    guard->compositeMask = 0x2;
    std::vector<uint32_t> composites;
    uint32_t cursor = 0, id = 0;
    while (CharCliCharacterEnumCompositeData(50, &cursor, &id)) composites.push_back(id);
    EXPECT_EQ(composites, (std::vector<uint32_t>{70, 72}));
    cursor = 0;
    // A player has no NPC row to take composites from, so the first call already answers 0.
    EXPECT_EQ(CharCliCharacterEnumCompositeData(52, &cursor, &id), 0);
}

TEST_F(ChCliTest, RemovalClearsTheExtrasOfUnlistedNpcs) {
    CharCliContext* c = CharCliCtx();
    c->npcs.resize(2);
    // Agent 61 is on the list of agents whose extras are kept after removal, so its custom name
    // must still be there when it appears again. Agent 60 is not listed and loses its extras.
    c->listedAgents = {{61, 1, 0}};
    Make(60, kNpc + 1);
    Make(61, kNpc + 1);
    m_teams[62] = 0x55;
    Make(62, kPlayer + 7);
    CharCliAgentExtraAt(60, "test")->customName = L"A";
    CharCliAgentExtraAt(61, "test")->customName = L"B";
    CharCliAgentExtraAt(62, "test")->customName = L"C";
    Notify(1, 60);
    Notify(1, 61);
    Notify(1, 62);
    EXPECT_TRUE(c->agentExtra[60].customName.empty());
    EXPECT_EQ(c->agentExtra[61].customName, L"B"); // listed
    EXPECT_EQ(c->agentExtra[62].customName, L"C"); // a player
    // The single reset belongs to player 62, whose team 0x55 is another side. Neither NPC causes
    // one, although all three agents are removed from the view.
    EXPECT_EQ(m_fake->CountOf("AgentViewResetCharData"), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewRemove"), 3u);
    EXPECT_TRUE(c->agentList.empty());
}

// When a map is left the world removes its agents before their removal notices arrive: the
// removal of a player then asks the world nothing about the agent (the bound world logs a problem
// for an agent it does not hold), and the player's view data goes as for a player of no team.
TEST_F(ChCliTest, RemovalOfAnAgentTheWorldNoLongerHolds) {
    struct Case {
        uint32_t agent, team;
        bool inWorld;
        size_t teamAsked, reset;
    } cases[] = {
        {70, 0x55, true, 1, 1},     // another side's player, still in the world
        {71, kOwnSide, true, 1, 0}, // an own side's player, still in the world
        {72, kOwnSide, false, 0, 1}, // the world cleared first: no team, not asked
    };
    for (const Case& k : cases) {
        m_teams[k.agent] = k.team;
        Make(k.agent, kPlayer + k.agent - 60);
        m_fake->ClearCalls();
        // The record pointer is fetched before the entry is erased, because the removal notice
        // still has to carry it. That is also why the notification is called directly here: Notify
        // would look the agent up in the fake and throw.
        void* data = m_fake->agents.at(k.agent).data;
        if (!k.inWorld) m_fake->agents.erase(k.agent);
        CharCliAgentNotify(1, k.agent, data, 0);
        m_fake->agents.erase(k.agent);
        EXPECT_EQ(m_fake->CountOf("AgentGetTeamCode"), k.teamAsked) << k.agent;
        EXPECT_EQ(m_fake->CountOf("AgentViewResetCharData"), k.reset) << k.agent;
        EXPECT_EQ(m_fake->CountOf("AgentViewRemove"), 1u) << k.agent;
    }
    EXPECT_TRUE(CharCliCtx()->agentList.empty());
}

TEST_F(ChCliTest, ResetAndResolverAreInTheLinksTable) {
    EXPECT_EQ(SvcLinksGet().characterReset, &CharCliReset);
    CharCliPlayerAt(8, "test")->displayName = L"Quill";
    EXPECT_STREQ(SvcLinksResolvePlayerName(8), L"Quill");
    // The own name is plain text: the resolver keeps to the coded display name.
    MsCliCtx()->playerNumber = 8;
    CharCliCtx()->ownName = L"Me";
    EXPECT_STREQ(CharCliGetPlayerName(8), L"Me");
    EXPECT_STREQ(SvcLinksResolvePlayerName(8), L"Quill");
    // Nothing was stored for player 9. The answer is null and not an empty text, so a caller can
    // tell a missing name from a blank one.
    EXPECT_EQ(SvcLinksResolvePlayerName(9), nullptr);
}

TEST_F(ChCliTest, ItemSlotsAndTheCarriedBundle) {
    CharCliAgentBase* b = Own();
    // 46 is what the record holds while the hand is empty. Setting item slot 0 to nothing below
    // must bring back this value and not 0.
    EXPECT_EQ(b->heldItemType, 46u);
    b->SetItemSlot(3, 77);
    EXPECT_EQ(CharCliGetItemSlot(40, 5), 77u); // slot 5 reads record slot 3
    EXPECT_EQ(CharCliGetItemSlot(40, 3), 0u);
    b->SetItemSlot(0, 0);
    EXPECT_EQ(b->heldItemType, 46u);
    EXPECT_EQ(CharCliGetCarriedBundle(40), 0u);
    SvcLog log;
    // Record slots are checked before use: 9 is beyond them, so the call is logged instead of
    // writing past the array.
    b->SetItemSlot(9, 1);
    EXPECT_EQ(log.Problems(L"slot"), 1u);
}

// ---- Movement -----------------------------------------------------------------------------------

TEST_F(ChCliTest, WaypointsOfATraceAndOfALaterShorterPath) {
    CharCliAgentBase* b = Own();
    // One point more than the eight waypoints the record can hold. The first point is where the
    // character is heading right away, so the waypoints start with the second: 20 up to 90.
    std::vector<SvcPathPos> nine;
    for (uint32_t i = 1; i <= 9; ++i) nine.push_back(SvcPathPos{float(10 * i), 0, 0, 0});
    Points(nine);
    const float d[2] = {1, 0};
    CharCliMoveInDirection(d, 1, 90, 0, 1);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b->waypoints[i].x, float(10 * (i + 2))) << i;
    EXPECT_EQ(b->moveMode, 0u);
    EXPECT_EQ(b->moveTag, 1u);
    ASSERT_EQ(Sent().size(), 1u);
    // The message carries where the character stands, its plane, then (90, 0), and a final 1. Here
    // the last waypoint and a walk of 90 along the direction are the same place.
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{67, Bits(0), Bits(0), 0, Bits(90), Bits(0), 1}));
    Points({SvcPathPos{5, 5, 0, 0}, SvcPathPos{6, 6, 0, 0}, SvcPathPos{7, 7, 0, 0}});
    const SvcPathPos target{7, 7, 0, 0};
    CharCliMoveToPoint(&target);
    EXPECT_EQ(b->waypoints[0].x, 6.0f);
    EXPECT_EQ(b->waypoints[1].x, 7.0f);
    // The new path is shorter, three points against nine, so the places behind its two waypoints
    // must be emptied. Otherwise the character would walk on to points left over from the first
    // trace.
    for (uint32_t i = 2; i < 8; ++i) EXPECT_TRUE(SvcIsNoPosition(b->waypoints[i])) << i;
    EXPECT_EQ(b->moveMode, 1u);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{68, Bits(7), Bits(7), 0}));
    // Steps: the right tag moves on; an old tag clears the path.
    Notify(5, 40, b->moveTag);
    EXPECT_EQ(b->waypoints[0].x, 7.0f);
    EXPECT_TRUE(SvcIsNoPosition(b->waypoints[1]));
    // A step with an older tag belongs to a path that has since been replaced. It may not move the
    // current path on; the service gives the path up, and a moveTag of 0 means that none is being
    // walked.
    Notify(5, 40, b->moveTag - 1);
    EXPECT_TRUE(SvcIsNoPosition(b->waypoints[0]));
    EXPECT_EQ(b->moveTag, 0u);
}

TEST_F(ChCliTest, WalkingWithoutAUsablePointStopsAndResyncs) {
    Rec().Watch(kUiCharStopMoving);
    Own();
    Points({SvcPathPos{0.5f, 0, 0, 0}}); // within 1 of the start
    const float d[2] = {0, 1};
    // With no usable point there is nothing to send. The windows are told that walking stopped and
    // the agent is set back to the server's track, so the picture does not stay ahead of the
    // server.
    CharCliMoveInDirection(d, 0, 1, 1, 0);
    EXPECT_EQ(Rec().Count(kUiCharStopMoving), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentTrackResync"), 1u); // not walkable without a map
    EXPECT_TRUE(Sent().empty());
    // Outside the map's rectangle nothing happens.
    const SvcPathPos outside{1000, 0, 0, 0};
    // The target is judged against the map's rectangle before any path is asked for. x = 1000 lies
    // exactly on the upper edge and is refused.
    CharCliMoveToPoint(&outside);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChCliTest, MoveCodesGiveSpeedFactors) {
    CharCliAgentBase* b = Own();
    // The forward part decides first: going back costs speed with or without a sideways part, so
    // (-1, 1) gets 0.66. The factor 0.75 applies only to pure sideways movement, and forward
    // diagonals keep full speed.
    struct Case {
        float forward, side;
        uint32_t code;
        float factor;
    } cases[] = {
        {1, 0, 1, 1.0f}, {1, -1, 2, 1.0f}, {1, 1, 3, 1.0f},   {-1, 0, 4, 0.66f},
        {-1, -1, 5, 0.66f}, {-1, 1, 6, 0.66f}, {0, -1, 7, 0.75f}, {0, 1, 8, 0.75f},
    };
    for (const Case& c : cases) {
        Points({SvcPathPos{50, 0, 0, 0}});
        const float d[2] = {c.forward, c.side};
        CharCliMoveInDirection(d, c.forward, 10, c.side, 0);
        EXPECT_EQ(b->moveCode, c.code);
        EXPECT_FLOAT_EQ(b->speedFactor, c.factor);
    }
}

TEST_F(ChCliTest, TurningByKeyboardAndTheFacingStep) {
    CharCliAgentBase* b = Own();
    b->flags |= kCharBaseAutoFacing;
    CharCliTurnByInput(0.5f);
    ASSERT_EQ(Sent().size(), 1u);
    // Keyboard turning has no target heading, so infinity is sent with the sign of the input and
    // the rate as a positive number. An input of 0.5 gives +infinity and 0.5.
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{70, Bits(kInf), Bits(0.5f)}));
    m_velocity[0] = 1; // walking: no turn message
    CharCliTurnByInput(-0.5f);
    EXPECT_EQ(Sent().size(), 1u);
    m_velocity[0] = 0;
    CharCliTurnByInput(0);
    // Letting go of the key ends the open turn with a real heading. The facing {1, 0} is heading
    // 0, sent with the full rate of 1.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{70, Bits(0.0f), Bits(1.0f)}));
    Sent().clear();
    // Facing: a small difference does nothing, a large one turns at full rate.
    struct Case {
        float angle;
        bool turns;
        float rate;
    } cases[] = {{0.09f, false, 0}, {0.2f, true, 0.2f * 3 / 3.14159265f}, {1.2f, true, 1.0f}, {-2.0f, true, 1.0f}};
    uint32_t now = 1000;
    for (const Case& c : cases) {
        Sent().clear();
        m_fake->serverTime = now;
        const float want[2] = {std::cos(c.angle), std::sin(c.angle)};
        CharCliSetDesiredFacing(want);
        // The facing step is due 250 ms after the wish, so one millisecond earlier nothing may
        // have been sent. Advancing the clock by 1000 for each case keeps the cases apart.
        m_fake->RunTimers(now + 249);
        EXPECT_TRUE(Sent().empty());
        m_fake->RunTimers(now + 250);
        EXPECT_EQ(Sent().size(), c.turns ? 1u : 0u) << c.angle;
        if (c.turns && !Sent().empty()) {
            EXPECT_NEAR(Float(Sent()[0][2]), c.rate, 1e-4) << c.angle;
        }
        now += 1000;
    }
}

TEST_F(ChCliTest, TurnRateWarpAndTheWalkOfItsOwn) {
    EXPECT_EQ(CharCliIsControllerMoving(), 0u) << "no controlled character";
    CharCliAgentBase* b = Own();
    // The turn rate is keyboard turning: message 70 while standing.
    CharCliSetTurnRate(-0.425f);
    ASSERT_EQ(Sent().size(), 1u);
    // The sign of the rate moves into the heading: -0.425 is sent as -infinity with a positive
    // 0.425, while the record keeps the signed input.
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{70, Bits(-kInf), Bits(0.425f)}));
    EXPECT_EQ(b->turnInput, -0.425f);
    Sent().clear();
    // A walk to a point moves the character by itself until its path ends or it is stopped.
    EXPECT_EQ(CharCliIsControllerMoving(), 0u);
    // The first point is walked to at once and the second waits. It therefore takes two steps to
    // finish, and the character still counts as walking by itself after the first, although no
    // waypoint is left then.
    Points({SvcPathPos{50, 0, 0, 0}, SvcPathPos{90, 0, 0, 0}});
    const SvcPathPos target{90, 0, 0, 0};
    CharCliMoveToPoint(&target);
    EXPECT_EQ(CharCliIsControllerMoving(), 1u);
    Notify(5, 40, b->moveTag);     // on to the last point
    EXPECT_EQ(CharCliIsControllerMoving(), 1u);
    Notify(5, 40, b->moveTag);     // arrived
    EXPECT_EQ(CharCliIsControllerMoving(), 0u);
    CharCliMoveToPoint(&target);
    CharCliStopMoving(b);
    EXPECT_EQ(CharCliIsControllerMoving(), 0u);
    // Keyboard walking is not a walk of its own.
    const float d[2] = {1, 0};
    CharCliMoveInDirection(d, 1, 90, 0, 0);
    EXPECT_EQ(CharCliIsControllerMoving(), 0u);
    // The developer warp: inside the map only.
    Sent().clear();
    SvcLog log;
    const SvcPathPos warp{-20, 30, 2, 0}, outside{1000, 0, 0, 0};
    CharCliDevWarp(&warp);
    CharCliDevWarp(&outside);
    ASSERT_EQ(Sent().size(), 1u);
    // x and y travel as floats, but the plane is a plain integer in the last word. The second warp
    // aims at the edge x = 1000, so it is logged and adds no message.
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{78, Bits(-20), Bits(30), 2}));
    EXPECT_EQ(log.Problems(L"outside the map"), 1u);
}

TEST_F(ChCliTest, StoppingTheControlledCharacterReportsWhereItStands) {
    CharCliStopMoving(); // no controlled character: nothing
    EXPECT_TRUE(Sent().empty());
    Rec().Watch(kUiCharStopMoving);
    CharCliAgentBase* b = Own(SvcPathPos{10, 10, 0, 0});
    Points({SvcPathPos{50, 10, 0, 0}});
    const SvcPathPos target{50, 10, 0, 0};
    CharCliMoveToPoint(&target);
    Sent().clear();
    CharCliStopMoving();
    EXPECT_EQ(b->moveTag, 0u);
    EXPECT_EQ(Rec().Count(kUiCharStopMoving), 1u);
    ASSERT_EQ(Sent().size(), 1u);
    // The report gives the place where the character stands, (10, 10), and not the target at (50,
    // 10) it was walking to. Stopping must not let the server assume that it arrived.
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{77, Bits(10), Bits(10), 0}));
    CharCliStopMoving(); // not moved since: no second report
    EXPECT_EQ(Sent().size(), 1u);
}

// A rate beyond 1 is a mistake of the caller and ends in an assertion, so it runs as a child case
// and not inside this test program. CharCliTurnByInput differs: the random-record test gives it
// 2.0 and expects no assertion.
HV_CHILD_CASE(CharTurnRateAboveOne) { CharCliSetTurnRate(1.5f); }

// Walking only asks for rates within -1..1.
TEST(ChCliTurnRateMisuse, StopsTheProgram) { HvExpectAsserts({{"CharTurnRateAboveOne", "ChCliBase", 1}}); }

TEST_F(ChCliTest, FollowTimerTracksTheVelocityForTwoSeconds) {
    CharCliAgentBase* b = Own();
    m_fake->serverTime = 5000;
    const SvcPathPos target{0.5f, 0, 0, 0}; // within 1: nothing to walk, the timers still run
    CharCliMoveToPoint(&target);
    EXPECT_EQ(b->armedTimers & 2, 2u);
    m_velocity[0] = 0;
    m_velocity[1] = 3;
    m_fake->RunTimers(5100);
    // The follow timer copies the velocity as the wished facing without scaling it, so the length
    // of 3 is kept. The vector is a direction and need not have length 1.
    EXPECT_EQ(b->desiredFacing[1], 3.0f);
    m_velocity[1] = 0;
    // The character has stood still since the tick at 5100. Ticks every 100 ms up to 7200 go just
    // past two seconds, after which the timer must have taken itself off; otherwise it would run
    // on for an idle character.
    for (uint32_t t = 5200; t <= 7200; t += 100) m_fake->RunTimers(t);
    EXPECT_EQ(b->armedTimers & 2, 0u);
}

TEST_F(ChCliTest, MovementMessagesNeedAKeyedConnection) {
    CharCliAgentBase* b = Own(SvcPathPos{10, 10, 0, 0});
    g_connected = false;
    CharCliReportPosition();
    // A failed send may not be remembered as a report. If the position were stored here, the next
    // call would take the character as not moved and the server would never hear of this place.
    EXPECT_TRUE(SvcIsNoPosition(CharCliCtx()->controlledPosition));
    CharCliTurnByInput(1.0f);
    // The same rule for turning: the last rate is noted only after the message went out, as the
    // repeated call at the end shows.
    EXPECT_NE(b->lastRate, 1.0f);
    g_connected = true;
    CharCliReportPosition();
    EXPECT_EQ(CharCliCtx()->controlledPosition.x, 10.0f);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{77, Bits(10), Bits(10), 0}));
    CharCliReportPosition(); // not moved: nothing
    EXPECT_EQ(Sent().size(), 1u);
    CharCliTurnByInput(1.0f);
    EXPECT_EQ(b->lastRate, 1.0f);
}

TEST_F(ChCliTest, DeathStopsTheCharacterAndFreezesTurning) {
    CharCliAgentBase* b = Own();
    CharCliTurnByInput(0.5f);
    b->SetStatusFlags(kCharStatusDead);
    // Dying resets the turn input, so a key held at that moment does not keep the character
    // turning, and it also stops the local movement. Both have to happen before any later input is
    // refused.
    EXPECT_EQ(b->turnInput, 0.0f);
    EXPECT_EQ(m_fake->CountOf("AgentStopLocalMove"), 1u);
    Sent().clear();
    const float d[2] = {1, 0};
    CharCliMoveInDirection(d, 1, 5, 0, 1);
    CharCliTurnByInput(1);
    EXPECT_TRUE(Sent().empty());
    b->SetStatusFlags(0);
    // Clearing the dead flag arms the timer with bit 1, so coming back to life is not only a
    // change of flags.
    EXPECT_EQ(b->armedTimers & 1, 1u);
    b->OnAgentValue(8, 0, 1);
    // Agent value 8 freezes the character independently of the dead flag, which is already cleared
    // here.
    EXPECT_EQ(CharCliIsControlledFrozen(), 1u);
}

TEST_F(ChCliTest, RecentEngagementOnTheServerClock) {
    CharCliAgentBase* b = Own();
    Make(41, kPlayer + 5);
    m_fake->serverTime = 0;
    b->OnAgentValue(4, 41, 0);
    // Time 0 would look like no event at all, so an event at server time 0 is stored as 1. The
    // window is shorter than 2500 ms: at 2500 the difference is 2499 and still counts, at 2501 it
    // is 2500 and does not.
    EXPECT_EQ(b->lastEventTime, 1u);
    m_fake->serverTime = 2500;
    EXPECT_EQ(CharCliWasRecentlyEngaged(), 1u);
    m_fake->serverTime = 2501;
    EXPECT_EQ(CharCliWasRecentlyEngaged(), 0u);
}

// The movement path allocates nothing: a table of plain procedures stands in for the agent
// world and the map so that only the service's own allocations are counted.
namespace bare {
SvcPathPos g_points[9];
void Position(SvcPathPos* out, uint32_t) { *out = SvcPathPos{0, 0, 0, 0}; }
// Writes at most as many points as the caller has room for and reports that number. The limit of
// nine is the size of g_points, so a larger request does not read past it.
void Trace(const SvcPathPos*, const float*, uint32_t, uint32_t most, uint32_t* count, SvcPathPos* out) {
    for (uint32_t i = 0; i < most && i < 9; ++i) out[i] = g_points[i];
    *count = most < 9 ? most : 9;
}
void Find(const SvcPathPos*, const SvcPathPos*, float, uint32_t most, uint32_t* count, SvcPathPos* out) {
    Trace(nullptr, nullptr, 0, most, count, out);
}
// Same cut-off as in the fixture, one above the limit, so the service takes the same decisions
// with either table.
float Length(const SvcPathPos* a, const SvcPathPos* b, float limit, uint32_t) {
    return std::min(std::hypot(a->x - b->x, a->y - b->y), limit + 1);
}
void Rect(float* r) {
    r[0] = r[1] = -1000;
    r[2] = r[3] = 1000;
}
void Facing(float* out, uint32_t) {
    out[0] = 1;
    out[1] = 0;
}
int Walkable(const SvcPathPos*) { return 1; }
} // namespace bare

TEST_F(ChCliTest, TheMovementPathAllocatesNothing) {
    CharCliAgentBase* b = Own();
    for (uint32_t i = 0; i < 9; ++i) bare::g_points[i] = SvcPathPos{float(10 * (i + 1)), 0, 0, 0};
    SvcNeighbours t{};
    // Gives every entry its absent form first. The movement path may touch only the entries set
    // below; the rest answer as if that neighbour did not exist.
    SvcNeighboursInitAbsent(&t);
    t.AgentGetPosition = &bare::Position;
    t.MapTraceMove = &bare::Trace;
    t.MapFindPath = &bare::Find;
    t.MapPathLength = &bare::Length;
    t.MapGetRect = &bare::Rect;
    t.AgentGetFacing = &bare::Facing;
    t.PathPosIsWalkable = &bare::Walkable;
    // The character context's timer was made by the fake's table and must go back to it.
    t.AgentTimerCreate = SvcN().AgentTimerCreate;
    t.AgentTimerDestroy = SvcN().AgentTimerDestroy;
    SvcNeighboursSet(&t);
    // Answers success and stores nothing. RecordSend would copy each message into a vector and its
    // allocations would be counted as the service's own.
    SvcTestSetSendHook([](uint32_t, const void*) { return 1; });
    const float d[2] = {1, 0};
    const SvcPathPos target{90, 0, 0, 0};
    // Taken after all preparation. From here to the check, test code must not allocate either,
    // which is why notifications are called directly with b and not through the fake.
    const uint64_t before = SvcAllocationCount();
    // Twenty rounds also catch a buffer that grows only now and then. Each round walks both ways,
    // takes a step of each path, turns, lets go and reports.
    for (int i = 0; i < 20; ++i) {
        CharCliMoveInDirection(d, 1, 90, 0, 1);
        CharCliAgentNotify(5, 40, b, b->moveTag);
        CharCliMoveToPoint(&target);
        CharCliAgentNotify(5, 40, b, b->moveTag);
        CharCliTurnByInput(0.5f);
        CharCliTurnByInput(0);
        CharCliReportPosition();
    }
    EXPECT_EQ(SvcAllocationCount() - before, 0u);
    SvcTestSetSendHook(&RecordSend);
    // The count sees the client's heap.
    const uint64_t start = SvcAllocationCount();
    // Shows that the counter is alive: storing a profession must allocate, so a counter that does
    // not see this heap fails here, and the 0 above means something.
    CharCliProfessionSet(1234, 1, 2, 0);
    EXPECT_GT(SvcAllocationCount(), start);
}

// Any well-formed record of any row, in any order, with agents appearing, changing control and
// going in between: logged at most, never an assertion.
class RecordFiller {
public:
    // The same seed gives the same records, so a failing round can be repeated from its seed. The
    // multiplication spreads neighbouring seeds far apart, and adding 1 keeps seed 0 from starting
    // at state 0.
    explicit RecordFiller(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    std::vector<uint8_t> Fill(const MsgInDef* row) {
        // The buffer has the full size of the row's format and starts as zeros, which the string
        // fields rely on for their ends. Word 0 is the code from the format, so the walk begins
        // with field 1.
        std::vector<uint8_t> out(MsgFormatSize(row->format, row->wordCount, kMsgFieldLimitLarge), 0);
        std::memcpy(out.data(), &row->format[0], 4);
        size_t pos = 4;
        Walk(row, 1, out, pos);
        return out;
    }

private:
    uint32_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        // The top four bits choose the kind of value: 4 in 16 are 0, 2 in 16 all ones, 4 in 16 lie
        // between 0 and 63, and 6 in 16 are the raw state. Edge values and small indices thus come
        // up far more often than chance would give.
        const uint32_t pick = m_state >> 28;
        if (pick < 4) return 0;
        if (pick < 6) return 0xFFFFFFFFu;
        if (pick < 10) return (m_state >> 8) & 0x3F;
        return m_state;
    }
    // Writes one field after another in the layout of the row's format. The start index is a
    // parameter so that a repeated group, which is the rest of the format, can be walked once for
    // each repetition.
    void Walk(const MsgInDef* row, uint32_t from, std::vector<uint8_t>& out, size_t& pos) {
        // Byte size of the list announced by the last count field. It is kept here until the data
        // field that follows uses it.
        uint32_t block = 0;
        for (uint32_t i = from; i < row->wordCount; ++i) {
            const uint32_t w = row->format[i];
            const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
            switch (type) {
            case 0: case 1: case 2: case 3:
                // Types 0 and 1 take one word; types 2 and 3 take as many words as their number
                // says.
                for (uint32_t k = 0; k < (type == 0 || type == 1 ? 1u : type); ++k) Put(out, pos, Next());
                break;
            // A number takes a whole word in the record even if fewer bytes travel. With n = 2 the
            // value is cut to 0xFFFF, because a larger one could not have come from a real
            // message.
            case 4: case 8: Put(out, pos, n < 4 ? Next() & ((1u << (8 * n)) - 1) : Next()); break;
            case 5: case 9:
                for (uint32_t k = 0; k < n; ++k) out[pos + k] = uint8_t(Next());
                pos += n;
                break;
            case 7:
                // Up to five letters from a to h, each in the low byte of a two-byte unit. At
                // least one unit stays untouched, so the zeroed buffer ends the text even when the
                // field is as short as possible.
                for (uint32_t k = 0; k + 1 < n && k < 5; ++k) out[pos + 2 * k] = uint8_t('a' + (Next() & 7));
                pos += 2 * size_t(n);
                break;
            case 11: {
                const uint32_t count = Next() % (n + 1);
                Put(out, pos, count);
                // The record reserves room for all n entries whatever the count says, so the block
                // is n << shift bytes: 8 entries with shift 2 make 32 bytes even if the count is
                // 3.
                block = n << shift;
                break;
            }
            case 6: case 10:
                for (uint32_t k = 0; k < block; ++k) out[pos + k] = uint8_t(Next());
                pos += block;
                break;
            case 12: {
                Put(out, pos, Next() % (n + 1));
                // All n groups are filled although the count may be lower, because the record has
                // room for all of them. The group reaches to the end of the format, so there is
                // nothing left to walk afterwards.
                for (uint32_t r = 0; r < n; ++r) Walk(row, i + 1, out, pos);
                return;
            }
            default: break;
            }
        }
    }
    static void Put(std::vector<uint8_t>& out, size_t& pos, uint32_t v) {
        std::memcpy(&out[pos], &v, 4);
        pos += 4;
    }
    uint32_t m_state;
};

TEST_F(ChCliTest, AnyRecordInAnyOrderIsSafe) {
    SvcLog log;
    // A usable NPC identity, one beyond the table, a player, one beyond the player cap, one on
    // neither base, and 0. Each round takes the next in turn by its seed.
    const uint32_t identities[] = {kNpc + 1, kNpc + 5000, kPlayer + 1, kPlayer + 0x0FFFFFFF, 0x10000000, 0};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RecordFiller filler(seed);
        // The own character exists in every fourth round only, so the same messages and inputs run
        // both with and without a controlled character.
        if (seed % 4 == 0) Own();
        for (uint32_t code = 49; code <= 254; ++code) {
            const MsgInDef* row = SvcInRow(code);
            // 182 and 224 hand values to the preferences, which a running client loads at start
            // (the character tables' test runs 224 with the preferences loaded).
            if (!row || code == 182 || code == 224) continue;
            std::vector<uint8_t> record = filler.Fill(row);
            EXPECT_EQ(row->handler(record.data(), nullptr), 1) << code;
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Every third round feeds in a direction that is not a number and every fifth a target of
        // that kind. The second path point lies at infinity in every round, so distances are tried
        // with that too.
        const float d[2] = {seed % 3 ? 1.0f : nan, 0.0f};
        Points({SvcPathPos{float(seed), 0, 0, 0}, SvcPathPos{kInf, kInf, 0, 0}});
        CharCliMoveInDirection(d, 1, float(seed), -1, 1);
        const SvcPathPos target{seed % 5 ? float(seed) : nan, 2, 0, 0};
        CharCliMoveToPoint(&target);
        CharCliTurnByInput(seed % 2 ? 2.0f : -0.5f);
        CharCliSetDesiredFacing(d);
        CharCliReportPosition();
        // 300 ms is past the 250 of the facing step, so the wish set above is acted on within the
        // same round.
        m_fake->RunTimers(m_fake->serverTime + 300);
        // Agents 101 to 300, clear of the own character's 40, so that both can be present in one
        // round.
        const uint32_t agent = 100 + seed;
        Make(agent, identities[seed % 6]);
        for (uint32_t type = 2; type <= 6; ++type) Notify(type, agent, seed * type);
        CharCliGetAllegiance(agent);
        CharCliGetAgentName(agent);
        CharCliGetAgentModelWord(agent);
        Notify(1, agent);
        if (seed % 4 == 0 && m_fake->agents.count(40)) Notify(1, 40);
        // The reset comes after this round's agents have been removed, and the next round
        // continues on the same context, filled again from empty.
        if (seed % 7 == 0) CharCliReset();
    }
}

// ---- On a real game connection ------------------------------------------------------------------

class ChCliPeerTest : public SvcPeerFixture {
protected:
    // The handler is taken out before the connection goes down, so no record arriving late reaches
    // a lambda of a finished test.
    void TearDown() override {
        CharCliSetHandler(87, nullptr);
        SvcPeerFixture::TearDown();
    }
};

// Written by the handler and read by the test. Being atomic, it does not depend on both running in
// the same thread.
std::atomic<uint32_t> g_npcValues{0};

TEST_F(ChCliPeerTest, NineNpcValuesCloseTheConnection) {
    CharCliSetHandler(87, [](const void* r) { g_npcValues = static_cast<const uint32_t*>(r)[2]; });
    // On the wire the count is a 16-bit number in front of the entries; in the record handed on it
    // fills a whole word, the one at index 2. Eight is the most the row allows.
    GamePeerMessage eight = GamePeerMessage(87).U32(3).U16(8);
    GamePeerMessage nine = GamePeerMessage(87).U32(3).U16(9);
    for (uint32_t i = 0; i < 8; ++i) eight.U32(i);
    for (uint32_t i = 0; i < 9; ++i) nine.U32(i);
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Send, eight.Bytes()}, {AuthPeerStep::Send, nine.Bytes()}};
    g_npcValues = 0;
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    // The nine entries break the row's format, and the client answers by giving up the connection.
    // The wait accepts either sign of that: no game connection, or one that is no longer keyed.
    ASSERT_TRUE(Pump([] { return GcGetGameConnection() == nullptr || !GameKeyed(); })) << m_game.Error();
    EXPECT_EQ(g_npcValues.load(), 8u); // the first reached the handler, the second never did
}

TEST_F(ChCliPeerTest, TurnAndPositionMessagesLeaveWithTheirBytes) {
    // 70 {heading +infinity, rate 0.5} then 77 {x 2.0, y -1.0, plane 3}.
    const std::string turn = Sent(70).U32(0x7F800000).U32(0x3F000000).Bytes();
    const std::string report = Sent(77).U32(0x40000000).U32(0xBF800000).U32(3).Bytes();
    // The peer is told to wait for exactly the bytes of both messages together, so the step
    // completes only when both have left.
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Expect, "", uint32_t(turn.size() + report.size())}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    SvcFakeNeighbours fake;
    fake.On<kSvcN_AgentGetTeamCode>([](uint32_t) -> uint32_t { return 0; });
    CharCliContext* c = CharCliCtx();
    ASSERT_NE(c, nullptr);
    CharCliPlayerAt(2, "test")->agent = 30;
    // The player number is known before the agent appears, so notification 0 alone makes this
    // record the controlled one. Notification 2 is not needed here, and the assertion below
    // depends on that.
    c->controlledPlayer = 2;
    void* data = nullptr;
    CharCliCreateAgent(30, kPlayer + 2, &data);
    fake.agents[30] = {1, data, SvcPathPos{2.0f, -1.0f, 3, 0}};
    CharCliAgentNotify(0, 30, data, 0);
    ASSERT_EQ(c->controlledBase, data);
    CharCliTurnByInput(0.5f);
    CharCliReportPosition();
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(turn + report));
    // Spells out the bytes so that both sides cannot be wrong in the same way: two bytes for code
    // 70 with the top bit set, then both floats with the lowest byte first. Infinity ends in 80 7F
    // and 0.5 in 00 3F.
    EXPECT_EQ(nettest::Hex(turn), "46 80 00 00 80 7F 00 00 00 3F");
    // The fake is a local variable and is gone at the end of this test, so the agent has to be
    // removed while the fake can still answer.
    CharCliAgentNotify(1, 30, data, 0);
}

} // namespace

} // namespace svc_ch_cli_test
