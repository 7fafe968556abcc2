// The character service's tables: attributes with their local purchases, buffs, pets, heroes,
// skill bars and owned skills, and the table messages that feed them.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstChar.h"
#include "Const/ConstEffect.h"
#include "Const/ConstSkill.h"
#include "Text/TextApi.h"
#include "Core/PrTest.h"

#include <limits>
#include <set>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ch_cli_tables_test {

namespace {

// Own() ties agent 40 to player 4 and makes that player the controlled one. Tests that use agent
// 5, 9 or 70 therefore act on somebody else, which matters wherever the service treats the
// controlled character apart.
constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kHeroAgent = 70;

// The list is a function-local static and so outlives each test. SetUp empties it, and a test that
// indexes from the front after earlier traffic clears it again itself.
std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
// Stands for the game connection. While it is false the hook reports failure, which lets tests
// check that a local change is not kept when its message could not go out. It is shared by all
// tests here, so SetUp puts it back to true.
bool g_connected = true;
// The size is in bytes, so a 16-byte purchase becomes four words such as {15, 40, 0, a}, with the
// message code in word 0. The words are copied, so the expectations do not depend on the sender's
// buffer living on. The result 1 means sent and 0 means not sent.
int RecordSend(uint32_t size, const void* record) {
    if (!g_connected) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
// Recorded notes hold 32-bit words, so a float in them is compared by its bit pattern: Bits(1.0f)
// is 0x3F800000. The copy through memcpy avoids reading a float through a pointer of another type.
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
// Appends with an explicit length of four, so zero bytes inside a word do not end the string. This
// overload exists for brace lists in the calls; the one below takes vectors built at run time.
std::string WordBytes(std::initializer_list<uint32_t> words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}
std::string WordBytes(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

// The attributes of a profession in the compiled table.
std::vector<uint32_t> AttribsOf(uint32_t profession) {
    // The cursor belongs to the table function, which moves it on with each call. The loop ends at
    // the first result that is not below kConstAttribCount, so the end marker never gets into the
    // list.
    std::vector<uint32_t> out;
    uint32_t cursor = 0;
    for (uint32_t a; (a = ConstAttribNextOfProfession(profession, &cursor)) < kConstAttribCount;) out.push_back(a);
    return out;
}
// Returns the first primary attribute of the profession, or kConstAttribNone when it has none.
// PlainOf is the counterpart for the first attribute that is not primary, and callers may check
// its result against kConstAttribCount.
uint32_t PrimaryOnlyOf(uint32_t profession) {
    for (uint32_t a : AttribsOf(profession))
        if (ConstAttribIsPrimary(a)) return a;
    return kConstAttribNone;
}
uint32_t PlainOf(uint32_t profession) {
    for (uint32_t a : AttribsOf(profession))
        if (!ConstAttribIsPrimary(a)) return a;
    return kConstAttribNone;
}
// Skills of the compiled table with and without an adrenaline cost.
uint32_t SkillWithAdrenaline(uint32_t min) {
    // Starts at 1 because 0 is the answer for "no such skill", and the messages treat skill 0 as
    // no skill. Callers that need a real skill have to check for 0.
    for (uint32_t s = 1; s < kConstSkillCount; ++s)
        if (ConstSkillGetAdrenaline(*ConstSkillGet(s)) >= min) return s;
    return 0;
}
uint32_t SkillWithoutAdrenaline() {
    for (uint32_t s = 1; s < kConstSkillCount; ++s)
        if (ConstSkillGetAdrenaline(*ConstSkillGet(s)) == 0) return s;
    return 0;
}

// Moves the context's driven clock to a millisecond time (forward, wrapping).
void At(uint32_t ms) { TimeAdvance(ms - TimeGetMs()); }

// Keeps the order in which the service enumerates the attributes, so a caller can check the
// sorting as well as the contents.
std::vector<uint32_t> Listed(uint32_t agent) {
    std::vector<uint32_t> out;
    uint32_t cursor = 0;
    while (const CharCliAttribEntry* e = CharCliAttribEnumListed(agent, &cursor)) out.push_back(e->attribute);
    return out;
}

// Gives the preference store callbacks that do nothing or answer with a constant, so a test
// neither waits for timers nor writes preferences anywhere. The lambdas capture nothing, which is
// what lets them convert to plain function pointers. The braces zero every member that is not
// assigned below.
PrServices QuietPrefs() {
    PrServices s{};
    s.nowMs = [] { return 0u; };
    s.isPlayback = [] { return 0; };
    s.timerAdd = [](uint32_t, float) {};
    s.timerRemove = [](uint32_t) {};
    s.putAccountPrefs = [](uint32_t, const void*) { return 1; };
    s.putCharacterPrefs = [](uint32_t, const void*) {};
    s.keyInstall = [](uint32_t, const uint32_t*) {};
    s.valueMap = [](uint32_t, const PrValuePair**, uint32_t*) { return 0; };
    s.loginTerritory = [] { return int32_t(0); };
    s.districtLanguage = [](int32_t, uint32_t) { return 0u; };
    s.queryAdapter = [](uint32_t* caps, uint32_t* mem) {
        *caps = 0;
        *mem = 0;
        return 1;
    };
    s.deviceProperty = [](uint32_t) { return 0u; };
    s.userLanguage = [] { return 0u; };
    s.localFile = L"C:\\nonexistent\\tables\\prefs.ini";
    return s;
}

// Runs the character service against a recorded send hook and faked neighbours. Messages go in
// through SvcMsg, broadcasts come back through Rec() and outgoing records through Sent(). The
// tables can also be read directly through CharCliCtx(), which several tests do to see state that
// has no getter call here.
class ChCliTablesTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Sent().clear();
        g_connected = true;
        // From here on outgoing records land in Sent(), and g_connected decides whether a send
        // succeeds. TearDown takes the hook out again so it does not reach into other fixtures.
        SvcTestSetSendHook(&RecordSend);
        m_fake = new SvcFakeNeighbours();
        // Calls that the service wants to run later are only collected here. A test decides with
        // RunDeferred when they happen, and so can look at the state before and after the refresh.
        m_fake->On<kSvcN_AgentViewDeferCall>([this](SvcProc p) { m_deferred.push_back(p); });
        // Replaces the context in the slot with a new one so that each test begins with empty
        // tables. The old one is destroyed first, since its pointer is lost once the slot is
        // overwritten.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu; // every chapter
        // Instance type 0 is the setting in which bars may be edited. Tests of hero orders or of
        // effect preloading switch to 1 themselves.
        MsCliCtx()->instanceType = 0;
    }
    // Destroys the context first and clears the slot at once, so nothing that runs later in the
    // teardown finds a freed context there. The fake is owned by this fixture through a raw
    // pointer and is deleted before the base fixture goes down.
    void TearDown() override {
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // Makes two links: player 4 gets agent 40, and the mission context names player 4 as its own.
    // Tests that leave this out have no controlled character set up by this fixture.
    void Own() {
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
    }
    // Swaps the queue into a local vector before running it. A call that queues another one then
    // adds to the empty member, so the loop does not run over a vector that is growing, and the
    // new call waits for the next run.
    void RunDeferred() {
        std::vector<SvcProc> d;
        d.swap(m_deferred);
        for (SvcProc p : d) p();
    }
    // An attribute record for the agent with professions p and s.
    void AttribAgent(uint32_t agent, uint32_t p, uint32_t s, uint32_t unspent = 30) {
        // Message 184 is sent on both sides of 56. The first brings the professions before there
        // is a record, 56 creates the record with its unspent points, and the second applies the
        // professions to the record that now exists. Use this only for an agent without a record,
        // because 56 for an existing one is dropped.
        SvcMsg(184).U(agent).U(p).U(s).U(0).Deliver();
        SvcMsg(56).U(agent).U(unspent).U(100).Deliver();
        SvcMsg(184).U(agent).U(p).U(s).U(0).Deliver();
    }
    // A bar for the agent, set by 219 with reset.
    void Bar(uint32_t agent, const std::vector<uint32_t>& skills, const std::vector<uint32_t>& copies) {
        // The two lists run in parallel, one copy index for each skill. The last word is the reset
        // flag; without it the message would not create a bar for an agent that has none.
        SvcMsg(219).U(agent).List(WordBytes(skills)).List(WordBytes(copies)).U(1).Deliver();
    }
    SvcFakeNeighbours* m_fake = nullptr;
    std::vector<SvcProc> m_deferred;
};

// ---- Attributes ---------------------------------------------------------------------------------

TEST_F(ChCliTablesTest, PurchasesUseSequenceIdsFromTheFreeStack) {
    Own();
    AttribAgent(kOwnAgent, 1, 2);
    const uint32_t a = PlainOf(1);
    ASSERT_LT(a, kConstAttribCount);
    // This pointer leads to the live entry, so the checks below see each change without a new
    // lookup. After the second agent's record is added the test looks entries up afresh, since a
    // growing table may move its records.
    const CharCliAttribEntry* e = CharCliAttribGetEntry(kOwnAgent, a);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nextCost, CharDataGetNextRankCost(0));
    Rec().Watch(kUiAttribUnspent, 2);
    Rec().Watch(kUiAttribEntry, 2);
    // Each purchase takes an id from the free stack, here 0 and then 1, and the id travels as the
    // third word of the record. The server later names that id to settle the change.
    ASSERT_EQ(CharCliAttribIncrease(kOwnAgent, a), 1);
    ASSERT_EQ(CharCliAttribIncrease(kOwnAgent, a), 1);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0], (std::vector<uint32_t>{15, kOwnAgent, 0, a}));
    EXPECT_EQ(Sent()[1], (std::vector<uint32_t>{15, kOwnAgent, 1, a}));
    // Two ranks were bought from 0, so the price is the cost of rank 1 plus the cost of rank 2.
    // The points are taken off at once, before the server has answered.
    const int32_t paid = CharDataGetRankCost(1) + CharDataGetRankCost(2);
    EXPECT_EQ(e->base, 2);
    EXPECT_EQ(e->current, 2);
    EXPECT_EQ(CharCliAttribGetUnspent(kOwnAgent), 30 - paid);
    EXPECT_EQ(e->lastCost, CharDataGetRankCost(2));
    EXPECT_EQ(Rec().Last(kUiAttribUnspent).words, (std::vector<uint32_t>{kOwnAgent, uint32_t(30 - paid)}));
    // Message 57 with both pending: the received value less what they cost; the broadcast keeps it.
    SvcMsg(57).U(kOwnAgent).U(20).Deliver();
    EXPECT_EQ(CharCliAttribGetUnspent(kOwnAgent), 20 - paid);
    EXPECT_EQ(Rec().Last(kUiAttribUnspent).words, (std::vector<uint32_t>{kOwnAgent, 20}));
    // The server confirms id 0: that change is undone (its values come from the server) and id 0
    // is used again.
    SvcMsg(55).U(kOwnAgent).U(0).Deliver();
    // The base was 2 with ids 0 and 1 pending. Settling id 0 takes back one rank and leaves the
    // other purchase in place, hence 1.
    EXPECT_EQ(e->base, 1);
    // Id 1 is still pending, so the free stack can only hand back 0. The sale goes out as code 14
    // where a purchase uses 15, and it takes the base from 1 to 0.
    ASSERT_EQ(CharCliAttribDecrease(kOwnAgent, a), 1);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{14, kOwnAgent, 0, a}));
    EXPECT_EQ(e->base, 0);
    // Selling at rank 0 and buying what costs more than is left change nothing and send nothing.
    const size_t sent = Sent().size();
    EXPECT_EQ(CharCliAttribDecrease(kOwnAgent, a), 0);
    AttribAgent(kHeroAgent, 1, 0, 0);
    // The next rank has a real price and not -1, so the refusal that follows comes from having no
    // points and not from the attribute being barred.
    EXPECT_EQ(CharCliAttribGetEntry(kHeroAgent, a)->nextCost, CharDataGetNextRankCost(0));
    EXPECT_EQ(CharCliAttribIncrease(kHeroAgent, a), 0);
    EXPECT_EQ(CharCliAttribGetEntry(kHeroAgent, a)->base, 0);
    EXPECT_EQ(Sent().size(), sent);
}

TEST_F(ChCliTablesTest, AttributesThatMayNotBeRaisedCostMinusOne) {
    Own();
    AttribAgent(kOwnAgent, 1, 2);
    const uint32_t primaryOnlyOfSecondary = PrimaryOnlyOf(2);
    const uint32_t plainOfSecondary = PlainOf(2);
    const uint32_t primaryOnlyOfPrimary = PrimaryOnlyOf(1);
    const uint32_t other = PlainOf(3);
    // Message 60 carries the agent, the attribute, the base rank and the current rank. These three
    // put each barred case in place: a secondary profession's primary attribute, an attribute of a
    // profession the agent does not have, and one that already stands at the maximum rank.
    SvcMsg(60).U(kOwnAgent).U(primaryOnlyOfSecondary).U(0).U(0).Deliver();
    SvcMsg(60).U(kOwnAgent).U(other).U(1).U(1).Deliver();
    SvcMsg(60).U(kOwnAgent).U(primaryOnlyOfPrimary).U(kCharCliMaxRank).U(kCharCliMaxRank).Deliver();
    // A next cost of -1 marks an attribute that may not be raised. The plain attribute of the
    // secondary profession is the counterexample: it can be raised and so has the normal price.
    struct Case {
        uint32_t attribute;
        int32_t next;
    } cases[] = {
        {primaryOnlyOfSecondary, -1},
        {plainOfSecondary, CharDataGetNextRankCost(0)},
        {primaryOnlyOfPrimary, -1}, // rank 12
        {other, -1},                // a profession the agent lacks
    };
    for (const Case& c : cases) {
        ASSERT_NE(CharCliAttribGetEntry(kOwnAgent, c.attribute), nullptr);
        EXPECT_EQ(CharCliAttribGetEntry(kOwnAgent, c.attribute)->nextCost, c.next) << c.attribute;
        // Only barred attributes are tried. Buying the allowed one would send a record and upset
        // the check for an empty send list at the end.
        if (c.next == -1) {
            EXPECT_EQ(CharCliAttribIncrease(kOwnAgent, c.attribute), 0) << c.attribute;
        }
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChCliTablesTest, SetAllRevertsPendingChangesAndRefreshesTheList) {
    Own();
    AttribAgent(kOwnAgent, 1, 2);
    const uint32_t a = PlainOf(1), b = AttribsOf(1).back();
    const std::vector<uint32_t> formerSecondary = AttribsOf(2);
    ASSERT_GE(formerSecondary.size(), 2u);
    const uint32_t kept = PlainOf(2);
    // Picks an attribute of the former secondary profession that is neither primary nor the one to
    // be kept. If several qualify the last one wins, which is enough because the test only needs
    // one that was listed and can drop out.
    uint32_t dropped = kConstAttribNone;
    for (uint32_t x : formerSecondary)
        if (x != kept && !ConstAttribIsPrimary(x)) dropped = x;
    ASSERT_LT(dropped, kConstAttribCount);
    // Leaves one purchase pending under id 0, so the full set from the server has something to
    // revert.
    ASSERT_EQ(CharCliAttribIncrease(kOwnAgent, a), 1);
    // The agent turns to secondary profession 3; the server's set holds a at 4/5, the two
    // attributes of the former secondary at 0/0 and 2/2.
    SvcMsg(184).U(kOwnAgent).U(1).U(3).U(0).Deliver();
    Rec().Watch(kUiAttribUnlisted, 2);
    Rec().Watch(kUiAttribEntry, 2);
    // The list is laid out by column: first the attribute ids, then all base ranks, then all
    // current ranks. The nine words here are three ids, the bases 4, 0, 2 and the currents 5, 0,
    // 2, so the first attribute gets 4 and 5. The length has to be a multiple of three.
    SvcMsg(59).U(kOwnAgent).List(WordBytes({a, dropped, kept, 4, 0, 2, 5, 0, 2})).Deliver();
    const CharCliAttribEntry* e = CharCliAttribGetEntry(kOwnAgent, a);
    EXPECT_EQ(e->base, 4);
    EXPECT_EQ(e->current, 5);
    // The points are back at 30 because the pending purchase was reverted and its price returned.
    // The ranks in the set do not take anything off this number.
    EXPECT_EQ(CharCliAttribGetUnspent(kOwnAgent), 30);
    EXPECT_TRUE(CharCliCtx()->attribTables[0].pending.empty());
    // Reverting also returns the id, so the stack holds 0 again and the pending queue is empty.
    // Without that, each full set would use up ids.
    EXPECT_EQ(CharCliCtx()->attribTables[0].freeIds, (std::vector<uint32_t>{0}));
    const std::vector<uint32_t> listed = Listed(kOwnAgent);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    std::set<uint32_t> want(listed.begin(), listed.end());
    EXPECT_TRUE(want.count(b));
    EXPECT_EQ(CharCliAttribGetEntry(kOwnAgent, b)->base, 0);
    // This attribute stays listed on the strength of its rank 2, although the agent no longer has
    // its profession. The other one stands at 0 and leaves the list.
    EXPECT_TRUE(want.count(kept));
    EXPECT_FALSE(want.count(dropped));
    // The new secondary profession adds its attributes at rank 0, except its primary one, which is
    // open only to agents who have that profession as their first.
    for (uint32_t x : AttribsOf(3)) EXPECT_EQ(want.count(x), ConstAttribIsPrimary(x) ? 0u : 1u) << x;
    ASSERT_EQ(Rec().Count(kUiAttribUnlisted), 1u);
    EXPECT_EQ(Rec().Last(kUiAttribUnlisted).words, (std::vector<uint32_t>{kOwnAgent, dropped}));
    // The next purchase reuses the freed id.
    Sent().clear();
    ASSERT_EQ(CharCliAttribIncrease(kOwnAgent, a), 1);
    EXPECT_EQ(Sent()[0][2], 0u);
}

TEST_F(ChCliTablesTest, TheContentMaskLimitsOnlyTheOwnCharactersList) {
    Own();
    const uint32_t chapter = ConstCharGetProfessionChapter(2);
    // Clears just the bit of this profession's chapter, so a chapter of 1 would give 0xFFFFFFFD.
    // Both agents then get the same profession, and the only difference between them is which one
    // is controlled.
    MsCliCtx()->maskA = MsCliCtx()->maskC = ~(1u << chapter);
    AttribAgent(kOwnAgent, 2, 0);
    AttribAgent(kHeroAgent, 2, 0);
    EXPECT_TRUE(Listed(kOwnAgent).empty());
    EXPECT_EQ(Listed(kHeroAgent), AttribsOf(2));
    // Bit 0 of the profession flags picks the second mask.
    MsCliCtx()->maskD = 1u << chapter;
    SvcMsg(184).U(kOwnAgent).U(2).U(0).U(1).Deliver();
    EXPECT_EQ(Listed(kOwnAgent), AttribsOf(2));
}

TEST_F(ChCliTablesTest, WithoutAGameConnectionNothingIsBought) {
    Own();
    AttribAgent(kOwnAgent, 1, 0);
    const uint32_t a = PlainOf(1);
    g_connected = false;
    // The send fails, so the rank, the points and the pending queue all have to look as if the
    // call had not been made. A change kept here would wait for a confirmation that cannot come.
    EXPECT_EQ(CharCliAttribIncrease(kOwnAgent, a), 0);
    EXPECT_EQ(CharCliAttribGetEntry(kOwnAgent, a)->base, 0);
    EXPECT_EQ(CharCliAttribGetUnspent(kOwnAgent), 30);
    EXPECT_TRUE(CharCliCtx()->attribTables[0].pending.empty());
    EXPECT_TRUE(Sent().empty());
    const uint32_t ids[2] = {a, 1}, ranks[2] = {3, 0};
    EXPECT_EQ(CharCliAttribSendSet(kOwnAgent, 2, ids, ranks), 0);
    g_connected = true;
    EXPECT_EQ(CharCliAttribSendSet(kOwnAgent, 2, ids, ranks), 1);
    ASSERT_EQ(Sent().size(), 1u);
    // The record in memory has a fixed size of 36 words: code, agent, a count, 16 places for ids,
    // a second count and 16 places for ranks. The ids therefore start at word 3 and the ranks at
    // word 20, and unused places stay 0.
    std::vector<uint32_t> want(36, 0);
    want[0] = 16;
    want[1] = kOwnAgent;
    want[2] = 2;
    want[3] = a;
    want[4] = 1;
    want[19] = 2;
    want[20] = 3;
    EXPECT_EQ(Sent()[0], want);
    // The record has room for 16 attributes, so 17 are refused before the arrays are used. The
    // next line is refused for another reason: that agent has no attribute record.
    EXPECT_EQ(CharCliAttribSendSet(kOwnAgent, 17, ids, ranks), 0);
    EXPECT_EQ(CharCliAttribSendSet(kHeroAgent, 2, ids, ranks), 0);
}

TEST_F(ChCliTablesTest, AttributeMessagesThatBreakTheRulesAreDropped) {
    Own();
    AttribAgent(kOwnAgent, 1, 0);
    const uint32_t a = PlainOf(1);
    ASSERT_EQ(CharCliAttribIncrease(kOwnAgent, a), 1); // id 0 pending
    SvcLog log;
    // Each case sends one message that has to be ignored. They cover agents without a record, a
    // second creation, a confirmation that does not match the oldest pending change, and ids or
    // ranks outside the allowed range.
    struct Case {
        const char* what;
        std::function<void()> send;
    } cases[] = {
        {"55 without record", [] { SvcMsg(55).U(99).U(0).Deliver(); }},
        {"56 with record", [] { SvcMsg(56).U(kOwnAgent).U(1).U(1).Deliver(); }},
        {"57 without record", [] { SvcMsg(57).U(99).U(1).Deliver(); }},
        {"58 without record", [] { SvcMsg(58).U(99).U(1).Deliver(); }},
        {"59 without record", [] { SvcMsg(59).U(99).List(WordBytes({1, 2, 3})).Deliver(); }},
        {"60 without record", [] { SvcMsg(60).U(99).U(1).U(1).U(1).Deliver(); }},
        {"55 not the oldest", [] { SvcMsg(55).U(kOwnAgent).U(5).Deliver(); }},
        {"59 id above 50", [] { SvcMsg(59).U(kOwnAgent).List(WordBytes({51, 1, 1})).Deliver(); }},
        {"59 base above 12", [] { SvcMsg(59).U(kOwnAgent).List(WordBytes({1, 13, 13})).Deliver(); }},
        {"60 id above 50", [] { SvcMsg(60).U(kOwnAgent).U(200).U(1).U(1).Deliver(); }},
        {"60 base above 12", [] { SvcMsg(60).U(kOwnAgent).U(1).U(13).U(1).Deliver(); }},
    };
    // A full copy and not a reference, because the loop compares the live record with it after
    // each message. As no case may change anything, the order of the cases does not matter.
    const CharCliAttribRecord before = CharCliCtx()->attribTables[0];
    size_t logged = 0;
    for (const Case& c : cases) {
        c.send();
        const CharCliAttribRecord& now = CharCliCtx()->attribTables[0];
        // Still one record, so the messages for agent 99 did not create one on the side.
        EXPECT_EQ(CharCliCtx()->attribTables.size(), 1u) << c.what;
        EXPECT_EQ(std::memcmp(now.entries, before.entries, sizeof now.entries), 0) << c.what;
        EXPECT_EQ(now.pending.size(), 1u) << c.what;
        EXPECT_EQ(now.listed, before.listed) << c.what;
        EXPECT_EQ(now.unspent, before.unspent) << c.what;
        // The number of logged problems has to grow with each case, so a message that is dropped
        // in silence fails the test too.
        EXPECT_GT(log.Problems(L""), logged) << c.what;
        logged = log.Problems(L"");
    }
    // An empty queue: 55 is logged too.
    SvcMsg(55).U(kOwnAgent).U(0).Deliver();
    // The first confirmation matches the pending id 0 and empties the queue. The second one then
    // finds nothing to settle, which is logged and not treated as a match.
    EXPECT_TRUE(CharCliCtx()->attribTables[0].pending.empty());
    SvcMsg(55).U(kOwnAgent).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"no pending attribute change"), 1u);
    // Removal and reset.
    CharCliAttribRemoveAgent(kOwnAgent);
    EXPECT_EQ(CharCliAttribFind(kOwnAgent, nullptr), nullptr);
    // A new record can be created for the same agent because the removal above took the old one
    // away. Otherwise 56 would be dropped here.
    AttribAgent(kOwnAgent, 1, 0);
    CharCliReset();
    EXPECT_TRUE(CharCliCtx()->attribTables.empty());
}

// ---- Buffs --------------------------------------------------------------------------------------

TEST_F(ChCliTablesTest, BuffSourcesAndTargets) {
    SvcLog log;
    Rec().Watch(kUiBuffSourceAdded, 1);
    // The broadcast passes an array of pointer-sized values whose second element points to the
    // buff. The callback reads the buff id while the broadcast is running, since a 32-bit word
    // could not hold the pointer on a 64-bit build and the record may not stay where it is.
    Rec().Watch(kUiBuffTargetAdded, 2, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* b = reinterpret_cast<const CharCliBuffTarget*>(reinterpret_cast<const uintptr_t*>(first)[1]);
        note.words.push_back(b->buffId);
    });
    Rec().Watch(kUiBuffTargetExtended, 3);
    Rec().Watch(kUiBuffTargetRemoved);
    Rec().Watch(kUiBuffSourceRemoved, 2);
    // The message names the target 5 first and the source 9 second, but the entry is filed under
    // the source. That is why the enumeration and the removal below ask for agent 9.
    SvcMsg(63).U(5).U(9).U(300).U(7).U(11).Deliver();
    uint32_t cursor = 0;
    const CharCliBuffSource* s = CharCliBuffEnumSources(9, &cursor);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->skill, 300u);
    EXPECT_EQ(s->target, 5u);
    EXPECT_EQ(CharCliBuffEnumSources(9, &cursor), nullptr);
    SvcMsg(64).U(9).U(12).Deliver();
    EXPECT_EQ(log.Problems(L"BuffSourceRemove (agent 9, buffId 12): BuffId is not on agent"), 1u);
    // Agent 8 has no buff state at all, while agent 9 above has one without this id. The two
    // situations are logged with different texts.
    SvcMsg(64).U(8).U(12).Deliver();
    EXPECT_EQ(log.Problems(L"BuffSourceRemove (agent 8, buffId 12): No BuffState exists for agent"), 1u);
    SvcMsg(64).U(9).U(11).Deliver();
    EXPECT_EQ(Rec().Last(kUiBuffSourceRemoved).words, (std::vector<uint32_t>{9, 11}));
    // Targets: a duplicate keeps the first.
    SvcMsg(65).U(5).U(9).U(300).U(1).U(20).Deliver();
    // Same buff id 20 on the same agent, but another source and skill. The first entry has to
    // survive whole, and the refused one must not be broadcast.
    SvcMsg(65).U(5).U(10).U(301).U(2).U(20).Deliver();
    EXPECT_EQ(log.Problems(L"BuffTargetAdd (agent 5, skill 301, buffId 20): BuffId exists on agent already"), 1u);
    cursor = 0;
    const CharCliBuffTarget* t = CharCliBuffEnumTargets(5, &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->skill, 300u);
    EXPECT_EQ(t->source, 9u);
    EXPECT_EQ(Rec().Count(kUiBuffTargetAdded), 1u);
    // A timed buff: extending restarts it with the new duration.
    At(5000);
    SvcMsg(66).U(5).U(302).U(3).U(15).F(8.0f).Deliver();
    At(9000);
    SvcMsg(67).U(5).U(4).U(15).F(12.0f).Deliver();
    cursor = 0;
    CharCliBuffEnumTargets(5, &cursor);
    t = CharCliBuffEnumTargets(5, &cursor); // sorted: 15 before 20
    // The cursor goes back to 0 so that t ends up on the first entry. The targets are sorted by
    // buff id, so that is the timed buff 15, although it was added after 20.
    cursor = 0;
    t = CharCliBuffEnumTargets(5, &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->buffId, 15u);
    EXPECT_EQ(t->duration, 12.0f);
    // The start moves to the time of the extension, 9000, and the duration becomes 12 seconds from
    // there. The rest of the first 8 seconds is not added on top.
    EXPECT_EQ(t->start, 9000u);
    EXPECT_EQ(Rec().Last(kUiBuffTargetExtended).words, (std::vector<uint32_t>{15, 4, Bits(12.0f)}));
    // Extending the untimed buff 20 is dropped.
    SvcMsg(67).U(5).U(4).U(20).F(3.0f).Deliver();
    EXPECT_EQ(log.Problems(L"the buff is not timed"), 1u);
    EXPECT_EQ(Rec().Count(kUiBuffTargetExtended), 1u);
    SvcMsg(68).U(5).U(20).Deliver();
    EXPECT_EQ(Rec().Last(kUiBuffTargetRemoved).first, 20);
    SvcMsg(68).U(5).U(20).Deliver();
    EXPECT_EQ(log.Problems(L"BuffTargetRemove (agent 5, buffId 20): BuffId is not on agent"), 1u);
    CharCliBuffRemoveAgent(5);
    cursor = 0;
    // Buff 15 was still on the agent, so the removal of the agent has to take remaining entries
    // along.
    EXPECT_EQ(CharCliBuffEnumTargets(5, &cursor), nullptr);
}

// ---- Pets and heroes ------------------------------------------------------------------------------

TEST_F(ChCliTablesTest, PetsAndTheirCopies) {
    SvcLog log;
    Rec().Watch(kUiPetAdded, 2);
    Rec().Watch(kUiPetRemoved);
    Rec().Watch(kUiPetRenamed);
    Rec().Watch(kUiPetAiMode, 2);
    Rec().Watch(kUiPetTarget, 2);
    SvcMsg(179).U(50).U(kOwnAgent).Str(L"Fenwick").U(1).U(2).U(3).Deliver();
    // A second pet for the same agent is refused whole: both the name and the mode 3 of the first
    // stay.
    SvcMsg(179).U(50).U(kOwnAgent).Str(L"Other").U(1).U(2).U(4).Deliver();
    EXPECT_EQ(log.Problems(L"PetAdd (agent 50, aiMode 4): Pet already added"), 1u);
    CharCliPet copy{};
    ASSERT_EQ(CharCliPetFind(50, &copy), 1);
    EXPECT_STREQ(copy.name, L"Fenwick");
    EXPECT_EQ(copy.mode, 3u);
    SvcMsg(181).U(50).Str(L"Bramble").Deliver();
    // The lookup fills the caller's struct, so a later rename does not reach this copy. A caller
    // that wants the new name has to look the pet up again, as the enumeration below does.
    EXPECT_STREQ(copy.name, L"Fenwick");
    EXPECT_EQ(Rec().Last(kUiPetRenamed).first, 50);
    // Neither pet nor hero: 98 and 99 change and broadcast nothing.
    SvcMsg(98).U(51).U(2).Deliver();
    SvcMsg(99).U(51).U(9).Deliver();
    EXPECT_EQ(Rec().Count(kUiPetAiMode) + Rec().Count(kUiPetTarget), 0u);
    SvcMsg(98).U(50).U(2).Deliver();
    SvcMsg(99).U(50).U(9).Deliver();
    uint32_t cursor = 0;
    ASSERT_EQ(CharCliPetEnum(&cursor, &copy), 1);
    EXPECT_EQ(copy.mode, 2u);
    EXPECT_EQ(copy.target, 9u);
    EXPECT_STREQ(copy.name, L"Bramble");
    EXPECT_EQ(CharCliPetEnum(&cursor, &copy), 0);
    // Removal of the agent is message 180's removal.
    CharCliPetRemoveAgent(50);
    EXPECT_EQ(Rec().Count(kUiPetRemoved), 1u);
    EXPECT_EQ(Rec().Last(kUiPetRemoved).first, 50);
    // Removing an agent that has no pet is quiet, since agents without pets leave all the time.
    // Message 180 for the same agent is logged, because there the server names a pet that does not
    // exist.
    CharCliPetRemoveAgent(50);
    EXPECT_EQ(Rec().Count(kUiPetRemoved), 1u);
    SvcMsg(180).U(50).Deliver();
    EXPECT_EQ(log.Problems(L"PetRemove (agent 50): Pet not added"), 1u);
    SvcMsg(181).U(50).Str(L"x").Deliver();
    EXPECT_EQ(log.Problems(L"PetRename (agent 50): Pet data not reported"), 1u);
    EXPECT_EQ(CharCliPetFind(50, &copy), 0);
}

// Builds the long form of a hero's data. The second word is the level, the eighth the disabled
// flag and the ninth the look. Ten words from 101 to 110 follow for the models and dyes, so a
// check can tell from the number which word was taken.
SvcMsg Hero116(uint32_t hero, uint32_t look, const std::wstring& name) {
    SvcMsg m(116);
    m.U(hero).U(5).U(3).U(1).U(2).U(3).U(4).U(0).U(look);
    for (uint32_t i = 1; i <= 10; ++i) m.U(100 + i);
    m.Str(name);
    return m;
}

TEST_F(ChCliTablesTest, HeroRosterAndActiveHeroes) {
    SvcLog log;
    Rec().Watch(kUiHeroAdded);
    Rec().Watch(kUiHeroActivated, 9);
    Rec().Watch(kUiHeroDeactivated, 9);
    Rec().Watch(kUiHeroAiMode, 9);
    Rec().Watch(kUiHeroMoveToPoint, 5);
    // With a look of 0 the name in the message is not taken, so hero 7 keeps an empty one. Hero 8
    // has a look other than 0 and keeps its name.
    Hero116(7, 0, L"Ignored").Deliver();
    Hero116(8, 0x1234, L"Marlowe").Deliver();
    // The short form 115 ends with the disabled flag and carries no look, models or name. The
    // model words of such a hero therefore stay 0.
    SvcMsg(115).U(9).U(4).U(2).U(1).U(2).U(3).U(4).U(1).Deliver();
    const CharCliHero* h7 = CharCliHeroFindRoster(7);
    ASSERT_NE(h7, nullptr);
    EXPECT_STREQ(h7->name, L"");
    EXPECT_EQ(h7->models[0], 101u);
    EXPECT_STREQ(CharCliHeroFindRoster(8)->name, L"Marlowe");
    EXPECT_EQ(CharCliHeroIsDisabled(9), 1u);
    EXPECT_EQ(CharCliHeroFindRoster(9)->models[4], 0u);
    Hero116(8, 1, L"Again").Deliver();
    EXPECT_EQ(log.Problems(L"HeroDataAdd (hero 8, level 5): Hero already added"), 1u);
    // Activation: a second activation of the agent keeps the first; a hero outside the roster
    // is dropped.
    SvcMsg(114).U(7).U(kHeroAgent).U(3).U(1).Deliver();
    SvcMsg(114).U(8).U(kHeroAgent).U(4).U(2).Deliver();
    EXPECT_EQ(log.Problems(L"Hero already activated"), 1u);
    SvcMsg(114).U(99).U(kHeroAgent + 1).U(4).U(2).Deliver();
    EXPECT_EQ(log.Problems(L"HeroActivate (hero 99"), 1u);
    EXPECT_EQ(CharCliHeroFindByAgent(kHeroAgent + 1), nullptr);
    const CharCliHeroAgent* a = CharCliHeroFindByAgent(kHeroAgent);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->hero, 7u);
    // A hero that was just activated has no destination yet. That is a special value with its own
    // test and not the point 0, 0, which could be a real place.
    EXPECT_TRUE(SvcIsNoPosition(a->point));
    // The roster entry also holds the agent, so activation and deactivation have to change both
    // tables together. After 117 this field goes back to 0.
    EXPECT_EQ(CharCliHeroFindRoster(7)->agent, kHeroAgent);
    // Commands and values.
    SvcMsg(102).U(kHeroAgent).F(10.0f).F(-4.0f).U(2).Deliver();
    EXPECT_EQ(a->point.x, 10.0f);
    EXPECT_EQ(Rec().Last(kUiHeroMoveToPoint).words,
              (std::vector<uint32_t>{kHeroAgent, Bits(10.0f), Bits(-4.0f), 2, 0}));
    SvcMsg(102).U(kHeroAgent + 1).F(1.0f).F(1.0f).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"Hero not activated"), 1u);
    SvcMsg(121).U(7).U(77).Deliver();
    EXPECT_EQ(CharCliHeroFindRoster(7)->values[2], 77u);
    SvcMsg(118).U(7).Deliver();
    EXPECT_EQ(CharCliHeroIsDisabled(7), 1u);
    SvcMsg(119).U(7).Deliver();
    EXPECT_EQ(CharCliHeroIsDisabled(7), 0u);
    SvcMsg(118).U(55).Deliver();
    EXPECT_EQ(log.Problems(L"HeroDisable (hero 55): Hero not in hero pool"), 1u);
    // The level is set by agent, but it is stored in the roster. The call has to go from agent 70
    // to hero 7 first.
    CharCliHeroSetLevel(kHeroAgent, 17);
    EXPECT_EQ(CharCliHeroFindRoster(7)->level, 17u);
    // Deactivation broadcasts a copy that outlives the record.
    SvcMsg(117).U(kHeroAgent).Deliver();
    EXPECT_EQ(CharCliHeroFindByAgent(kHeroAgent), nullptr);
    EXPECT_EQ(CharCliHeroFindRoster(7)->agent, 0u);
    ASSERT_EQ(Rec().Count(kUiHeroDeactivated), 1u);
    EXPECT_EQ(Rec().Last(kUiHeroDeactivated).words[0], 7u);
    EXPECT_EQ(Rec().Last(kUiHeroDeactivated).words[1], kHeroAgent);
    SvcMsg(117).U(kHeroAgent).Deliver();
    EXPECT_EQ(log.Problems(L"HeroDeactivate (agent 70): Hero not activated"), 1u);
    // Agent removal does the same as 117.
    SvcMsg(114).U(8).U(kHeroAgent).U(4).U(2).Deliver();
    CharCliHeroRemoveAgent(kHeroAgent);
    EXPECT_EQ(Rec().Count(kUiHeroDeactivated), 2u);
    EXPECT_EQ(CharCliHeroFindRoster(8)->agent, 0u);
}

TEST_F(ChCliTablesTest, AnActiveHeroIsNamedByItsHeroRow) {
    Hero116(3, 0, L"").Deliver();
    SvcMsg(114).U(3).U(kHeroAgent).U(0).U(0).Deliver();
    const wchar_t* name = CharCliGetAgentName(kHeroAgent);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, TextEncode(ConstHeroGet(3)->name));
    // A hero id beyond the hero rows falls through to the other steps (the agent world does not
    // know the agent here).
    Hero116(500, 0, L"").Deliver();
    SvcMsg(114).U(500).U(kHeroAgent + 1).U(0).U(0).Deliver();
    EXPECT_STREQ(CharCliGetAgentName(kHeroAgent + 1), TextEncode(3));
}

TEST_F(ChCliTablesTest, SetLookZeroClearsTheLookAndKeepsTheName) {
    Hero116(8, 0x1234, L"Marlowe").Deliver();
    CharCliHeroSetLook(8, 0);
    const CharCliHero* h = CharCliHeroFindRoster(8);
    EXPECT_EQ(h->look, 0u);
    // The bitwise or is 0 only if both words are 0, so one check covers the model and the dye of
    // each of the five places.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(h->models[i] | h->dyes[i], 0u);
    EXPECT_STREQ(h->name, L"Marlowe");
    // Without an inventory the look word is taken and nothing else.
    CharCliHeroSetLook(8, 3);
    EXPECT_EQ(h->look, 3u);
    EXPECT_STREQ(h->name, L"Marlowe");
    SvcLog log;
    CharCliHeroSetLook(99, 1);
    EXPECT_EQ(log.Problems(L"99"), 1u);
}

TEST_F(ChCliTablesTest, SetLookTakesTheOwnEquipmentCostumesAndName) {
    Own();
    CharCliPlayerAt(kOwnPlayer, "test")->rawName = L"Tamsin";
    // The costume tables count professions from 0, so the primary profession 3 reads index 2. The
    // expected files below use that index.
    CharCliProfessionSet(kOwnAgent, 3, 0, 0); // costume files of profession 2
    CharCliCtx()->visibility = 1u << 4 | 1u << 6;
    const uint32_t set = 1, piece = 1;
    // The equipped costumes carry the files of index 0, while the expected models come from index
    // 2. The code thus has to recognise the costume by its file and then look up the file for the
    // character's own profession.
    const uint32_t bodyFile = ConstCostumeGetSetFile(set, 0, 0), headFile = ConstCostumeGetPieceFile(piece, 0);
    ASSERT_NE(bodyFile, 0u);
    ASSERT_NE(headFile, 0u);
    // Checks that each file leads back to the set or piece it came from. If two sets shared a
    // file, the look code could find the wrong one and the expectations below would mean nothing.
    ASSERT_EQ(ConstCostumeFindSet(bodyFile, 0), set);
    ASSERT_EQ(ConstCostumeFindPiece(headFile, 0), piece);
    ItemCliContext* items = ItemCliGetContext();
    ItemClient::CInventory* inv = ItemCliInventoryCreate(kOwnAgent, 0);
    ItemClient::CBag* equipment = ItemCliBagNew();
    ItemCliBagInit(equipment, 2, 21, 60, 9, nullptr);
    ItemCliInvAttachBag(inv, equipment);
    // Slots 2 and 3 hold plain equipment, slot 7 the body costume and slot 8 the head costume.
    // Each item has its own look byte and look word, so a value taken from the wrong slot shows
    // up.
    struct Piece {
        uint32_t id, slot, model, lookByte, lookWord;
    } pieces[] = {
        {81, 2, 0x12345, 1, 0x101}, {82, 3, 0x22, 2, 0x202}, {87, 7, bodyFile, 7, 0x707}, {88, 8, headFile, 8, 0x808},
    };
    for (const Piece& p : pieces) {
        uint32_t existed = 0;
        ItemClient::CItem* item =
            ItemCliItemSetInfo(items, p.id, p.model, 2, p.lookByte, p.lookWord, 0, 0, 0, 5, &existed);
        ASSERT_NE(item, nullptr);
        ItemCliInvPlaceItem(inv, item, equipment, p.slot);
    }
    Hero116(8, 0, L"").Deliver();
    CharCliHeroSetLook(8, 0x55);
    const CharCliHero* h = CharCliHeroFindRoster(8);
    EXPECT_EQ(h->look, 0x55u);
    // Model words 0, 1, 3 and 4 from the body costume's slots 3, 1, 0 and 2; word 2 from the head.
    const uint32_t byte7 = 7u << 16;
    EXPECT_EQ(h->models[0], ConstCostumeGetSetFile(set, 3, 2) | byte7);
    EXPECT_EQ(h->models[1], ConstCostumeGetSetFile(set, 1, 2) | byte7);
    EXPECT_EQ(h->models[2], ConstCostumeGetPieceFile(piece, 2) | 8u << 16);
    EXPECT_EQ(h->models[3], ConstCostumeGetSetFile(set, 0, 2) | byte7);
    EXPECT_EQ(h->models[4], ConstCostumeGetSetFile(set, 2, 2) | byte7);
    EXPECT_EQ(h->dyes[0], 0x707u);
    EXPECT_EQ(h->dyes[2], 0x808u);
    EXPECT_STREQ(h->name, L"Tamsin");
    // Costumes hidden: the equipment itself, model ids in the low 16 bits.
    CharCliCtx()->visibility = 0;
    CharCliHeroSetLook(8, 0x55);
    // The item's model 0x12345 is cut to 0x2345, and the look byte 1 of that item is set above it.
    // The item in slot 2 fills word 0 and the one in slot 3 fills word 1.
    EXPECT_EQ(h->models[0], 0x2345u | 1u << 16);
    EXPECT_EQ(h->dyes[0], 0x101u);
    EXPECT_EQ(h->models[1], 0x22u | 2u << 16);
    // Nothing is equipped for these places, and the costume values of the first call must not
    // remain. Each call has to build all five places anew.
    EXPECT_EQ(h->models[2] | h->dyes[2] | h->models[4], 0u);
}

TEST_F(ChCliTablesTest, CommandsReachBothAHeroAndAPet) {
    Hero116(7, 0, L"").Deliver();
    SvcMsg(114).U(7).U(kHeroAgent).U(3).U(1).Deliver();
    // Gives the pet the same agent as the active hero. Messages 98 and 99 look in both tables and
    // must not stop at the first match.
    SvcMsg(179).U(kHeroAgent).U(kOwnAgent).Str(L"Odd").U(0).U(0).U(1).Deliver();
    Rec().Watch(kUiHeroAiMode);
    Rec().Watch(kUiPetAiMode);
    Rec().Watch(kUiHeroTarget);
    Rec().Watch(kUiPetTarget);
    SvcMsg(98).U(kHeroAgent).U(2).Deliver();
    SvcMsg(99).U(kHeroAgent).U(33).Deliver();
    EXPECT_EQ(CharCliHeroFindByAgent(kHeroAgent)->mode, 2u);
    EXPECT_EQ(CharCliHeroFindByAgent(kHeroAgent)->target, 33u);
    CharCliPet pet{};
    ASSERT_EQ(CharCliPetFind(kHeroAgent, &pet), 1);
    EXPECT_EQ(pet.mode, 2u);
    EXPECT_EQ(pet.target, 33u);
    // Two messages reach two receivers each, which makes four broadcasts.
    EXPECT_EQ(Rec().Count(kUiHeroAiMode) + Rec().Count(kUiPetAiMode) + Rec().Count(kUiHeroTarget) +
                  Rec().Count(kUiPetTarget),
              4u);
}

// ---- Skill bars ------------------------------------------------------------------------------------

TEST_F(ChCliTablesTest, BarSetCreatesOnlyWithResetAndKeepsMovedSlots) {
    const uint32_t s1 = SkillWithoutAdrenaline();
    Rec().Watch(kUiSkillBarChanged, 1);
    SvcMsg(219).U(5).List(WordBytes({s1})).List(WordBytes({0})).U(0).Deliver();
    EXPECT_EQ(CharCliSkillFindBar(5), nullptr);
    EXPECT_EQ(Rec().Count(kUiSkillBarChanged), 0u);
    // Skill 20 stands in the bar twice, so the skill id alone does not name a slot. The copy index
    // 0 or 1 tells the two apart in later messages.
    Bar(5, {s1, 20, 20}, {0, 0, 1});
    ASSERT_NE(CharCliSkillFindBar(5), nullptr);
    EXPECT_EQ(Rec().Count(kUiSkillBarChanged), 1u);
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetSlot(5, 2, &skill, &copy);
    EXPECT_EQ(skill, 20u);
    EXPECT_EQ(copy, 1u);
    // Slot 2 recharges; a new order without reset moves it to slot 0 with its end time.
    At(1000);
    SvcMsg(230).U(5).U(20).U(1).U(10).Deliver();
    // The recharge starts at 1000 and lasts 10 seconds, so it ends at 11000 and 10000 ms remain.
    // The clock does not move until the end of this test, so the same number has to appear in the
    // new slot.
    EXPECT_EQ(CharCliSkillGetRecharge(5, 2), 10000u);
    SvcMsg(219).U(5).List(WordBytes({20, s1})).List(WordBytes({1, 0})).U(0).Deliver();
    CharCliSkillGetSlot(5, 0, &skill, &copy);
    EXPECT_EQ(skill, 20u);
    EXPECT_EQ(copy, 1u);
    EXPECT_EQ(CharCliSkillGetRecharge(5, 0), 10000u);
    EXPECT_EQ(CharCliSkillGetRecharge(5, 1), 0u);
    CharCliSkillGetSlot(5, 2, &skill, &copy);
    // The new list has only two skills. Slots beyond its end are emptied and do not keep what they
    // held.
    EXPECT_EQ(skill, 0u);
    // With reset the old values go.
    Bar(5, {20, s1}, {1, 0});
    EXPECT_EQ(CharCliSkillGetRecharge(5, 0), 0u);
    // A second list shorter than the first is dropped.
    SvcLog log;
    // The lists have to match before anything is stored. The bar still starts with 20 afterwards
    // and not with 7, so the message was not applied in part.
    SvcMsg(219).U(5).List(WordBytes({7, 8})).List(WordBytes({0})).U(1).Deliver();
    CharCliSkillGetSlot(5, 0, &skill, &copy);
    EXPECT_EQ(skill, 20u);
    EXPECT_EQ(log.Problems(L"fewer copy indices"), 1u);
}

TEST_F(ChCliTablesTest, RechargeTimesAndTheRemainingForm) {
    Bar(5, {20, 21, 22}, {0, 0, 0});
    Rec().Watch(kUiSkillRecharge, 5);
    // Sets the clock 1000 ms before it wraps. A recharge of one second then ends at exactly 0, and
    // 0 in the end field already means that the slot is not recharging.
    At(0xFFFFFFFFu - 999);
    SvcMsg(230).U(5).U(20).U(0).U(1).Deliver(); // the end would be 0: moved to 1
    EXPECT_EQ(CharCliCtx()->skillBars[0].slots[0].rechargeEnd, 1u);
    EXPECT_EQ(Rec().Last(kUiSkillRecharge).words,
              (std::vector<uint32_t>{5, 20, 0, Bits(1.0f), Bits(1.0f)}));
    At(1000);
    // The clock has wrapped to 1000 and the recharge lasts 2 seconds, so it ends at 3000. At 2500
    // there are 500 ms left. At 3000 nothing is left, but the answer stays at 1 until message 231
    // reports the skill ready.
    SvcMsg(230).U(5).U(20).U(0).U(2).Deliver();
    At(2500);
    EXPECT_EQ(CharCliSkillGetRecharge(5, 0), 500u);
    At(3000);
    EXPECT_EQ(CharCliSkillGetRecharge(5, 0), 1u); // ended, not yet reported ready
    SvcMsg(231).U(5).U(20).U(0).Deliver();
    EXPECT_EQ(CharCliSkillGetRecharge(5, 0), 0u);
    SvcMsg(232).U(5).U(21).U(0).Deliver();
    // A disabled skill has no known end, so the getter answers with the largest signed value and
    // the broadcast carries infinity. Code that does arithmetic on the remaining time has to
    // expect both.
    EXPECT_EQ(CharCliSkillGetRecharge(5, 1), 0x7FFFFFFFu);
    EXPECT_TRUE(std::isinf(Float(Rec().Last(kUiSkillRecharge).words[3])));
    SvcMsg(233).U(5).U(22).U(0).U(8).F(2.5f).Deliver();
    EXPECT_EQ(CharCliSkillGetRecharge(5, 2), 2500u);
    // The remaining time comes before the full duration in the broadcast, the reverse of the order
    // in message 233. Here 2.5 of 8 seconds are left.
    EXPECT_EQ(Rec().Last(kUiSkillRecharge).words, (std::vector<uint32_t>{5, 22, 0, Bits(2.5f), Bits(8.0f)}));
    SvcMsg(233).U(5).U(22).U(0).U(8).F(0.0f).Deliver();
    EXPECT_EQ(CharCliSkillGetRecharge(5, 2), 0u);
    // A negative or non-numeric remaining time is dropped.
    SvcLog log;
    SvcMsg(233).U(5).U(22).U(0).U(8).F(-1.0f).Deliver();
    SvcMsg(233).U(5).U(22).U(0).U(8).F(std::numeric_limits<float>::quiet_NaN()).Deliver();
    EXPECT_EQ(log.Problems(L"remaining time"), 2u);
    EXPECT_EQ(CharCliSkillGetRecharge(5, 2), 0u);
}

TEST_F(ChCliTablesTest, AdrenalineGainWaitsForTheDeferredRefresh) {
    const uint32_t cheap = SkillWithAdrenaline(1), none = SkillWithoutAdrenaline();
    ASSERT_NE(cheap, 0u);
    const uint32_t cost = ConstSkillGetAdrenaline(*ConstSkillGet(cheap));
    // Slot 0 can gain, slot 1 costs no adrenaline, and slot 2 holds a second copy that starts to
    // recharge below. Only the first may change, which shows both reasons for a slot to be passed
    // over.
    Bar(5, {cheap, none, cheap}, {0, 0, 1});
    SvcMsg(230).U(5).U(cheap).U(1).U(30).Deliver(); // slot 2 recharges
    Rec().Watch(kUiSkillAdrenalineGained, 2);
    Rec().Watch(kUiSkillAdrenalineShown, 1);
    // Gives 100 more than the skill costs. The gain stops at the cost, so a slot cannot save up
    // for a second use.
    SvcMsg(208).U(5).U(cost + 100).Deliver();
    const CharCliSkillBar* bar = CharCliSkillFindBar(5);
    EXPECT_EQ(bar->slots[0].adrenaline, cost);
    EXPECT_EQ(bar->slots[1].adrenaline, 0u);
    EXPECT_EQ(bar->slots[2].adrenaline, 0u);
    // The stored value has changed, but the shown one waits for the deferred call. The two fields
    // are separate so that the display can lag behind the rules.
    EXPECT_EQ(CharCliSkillGetShownAdrenaline(5, 0), 0u);
    EXPECT_EQ(Rec().Last(kUiSkillAdrenalineGained).words, (std::vector<uint32_t>{5, Bits(25.0f)}));
    ASSERT_EQ(m_deferred.size(), 1u);
    RunDeferred();
    EXPECT_EQ(CharCliSkillGetShownAdrenaline(5, 0), cost);
    EXPECT_EQ(Rec().Last(kUiSkillAdrenalineShown).words, (std::vector<uint32_t>{5}));
    // No slot that can gain: nothing broadcast, nothing deferred.
    SvcMsg(208).U(6).U(50).Deliver();
    EXPECT_TRUE(m_deferred.empty());
}

TEST_F(ChCliTablesTest, AdrenalineSpentTakesAStrikeFromTheOthers) {
    Bar(5, {20, 21, 22, 23, 24}, {0, 0, 0, 0, 0});
    // The used skill in slot 0 drops to 0 and the others lose 25 each. The values sit around that
    // limit: 20 would go below zero and stops at 0, 25 reaches 0 exactly, 26 keeps 1 and 100 keeps
    // 75.
    const uint32_t start[5] = {50, 20, 25, 26, 100};
    for (uint32_t i = 0; i < 5; ++i) SvcMsg(210).U(5).U(20 + i).U(0).U(start[i]).Deliver();
    SvcMsg(211).U(5).U(20).U(0).Deliver();
    const uint32_t want[5] = {0, 0, 0, 1, 75};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(CharCliCtx()->skillBars[0].slots[i].adrenaline, want[i]) << i;
        EXPECT_EQ(CharCliSkillGetShownAdrenaline(5, i), want[i]) << i;
    }
    SvcMsg(209).U(5).Deliver();
    EXPECT_EQ(CharCliSkillGetShownAdrenaline(5, 4), 0u);
    // A recharge or a disable of a slot that showed adrenaline names the bar's own agent (a
    // hero's here, not the controlled character).
    Own();
    Rec().Watch(kUiSkillAdrenalineShown, 1);
    for (uint32_t code : {230u, 232u}) {
        SvcMsg(210).U(5).U(23).U(0).U(40).Deliver();
        // Drops the note that message 210 caused while setting the slot up, so the count below
        // belongs to the recharge or disable alone.
        Rec().Clear();
        SvcMsg m(code);
        m.U(5).U(23).U(0);
        // Message 230 has one more word than 232, the duration in seconds.
        if (code == 230) m.U(4);
        m.Deliver();
        EXPECT_EQ(CharCliSkillGetShownAdrenaline(5, 3), 0u) << code;
        ASSERT_EQ(Rec().Count(kUiSkillAdrenalineShown), 1u) << code;
        EXPECT_EQ(Rec().Last(kUiSkillAdrenalineShown).words, (std::vector<uint32_t>{5})) << code;
    }
}

TEST_F(ChCliTablesTest, SwappingAnOwnedSkillRenumbersTheBar) {
    Own();
    Bar(kOwnAgent, {30, 30, 31}, {0, 1, 0});
    SvcMsg(221).U(30).U(2).Deliver();
    SvcMsg(221).U(31).U(1).Deliver();
    EXPECT_EQ(CharCliSkillGetCopies(30), 2u);
    Rec().Watch(kUiSkillCopyOwned, 3);
    Rec().Watch(kUiSkillCopyUnowned, 2);
    Rec().Watch(kUiSkillSwapped);
    // Skill 40 replaces copy 0 of skill 30. The bar 30 copy 0, 30 copy 1, 31 becomes 40, 30 copy
    // 0, 31. The remaining copy has to move down because copy indices run from 0 without gaps;
    // otherwise slot 1 would name a copy that is no longer owned.
    SvcMsg(215).U(40).U(30).U(0).Deliver();
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetSlot(kOwnAgent, 0, &skill, &copy);
    EXPECT_EQ(skill, 40u);
    EXPECT_EQ(copy, 0u);
    CharCliSkillGetSlot(kOwnAgent, 1, &skill, &copy);
    EXPECT_EQ(skill, 30u);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(CharCliSkillGetCopies(40), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(30), 1u);
    EXPECT_EQ(Rec().Last(kUiSkillCopyOwned).words, (std::vector<uint32_t>{40, 0, 0xFFFFFFFFu}));
    EXPECT_EQ(Rec().Last(kUiSkillCopyUnowned).words, (std::vector<uint32_t>{30, 0}));
    EXPECT_EQ(Rec().Last(kUiSkillSwapped).first, 40);
    // Equal skills, a copy out of range and a new skill owned twice are dropped.
    SvcLog log;
    Rec().Clear();
    SvcMsg(215).U(31).U(31).U(0).Deliver();
    SvcMsg(215).U(41).U(31).U(1).Deliver();
    SvcMsg(221).U(42).U(2).Deliver();
    // Message 221 above broadcasts new copies in its own right. Those notes are cleared so that
    // the refused swap is judged alone, while the log still counts all three refusals.
    Rec().Clear();
    SvcMsg(215).U(42).U(31).U(0).Deliver();
    EXPECT_EQ(Rec().Notes().size(), 0u);
    EXPECT_EQ(log.Problems(L"CharCliSkillOnSwapOwned"), 3u);
    EXPECT_EQ(CharCliSkillGetCopies(31), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(41), 0u);
}

TEST_F(ChCliTablesTest, OwnedSkillsAndCopyCounts) {
    Rec().Watch(kUiSkillCopyOwned, 3);
    Rec().Watch(kUiSkillCopyUnowned, 2);
    Rec().Watch(kUiSkillOwnedReplaced);
    SvcMsg(220).List(WordBytes({0x6, 0, 0})).Deliver(); // skills 1 and 2; trailing words trimmed
    // The word 0x6 has bits 1 and 2 set, which stand for skills 1 and 2. Zero words at the end are
    // removed, so two sets with the same skills compare equal whatever length they were sent in.
    EXPECT_EQ(CharCliCtx()->skillTables.owned, (CharCliBitSet{0x6}));
    EXPECT_EQ(Rec().Count(kUiSkillOwnedReplaced), 1u);
    SvcMsg(221).U(100).U(3).Deliver();
    // Three copies have the indices 0, 1 and 2, so the last broadcast names 2.
    EXPECT_EQ(Rec().Last(kUiSkillCopyOwned).words, (std::vector<uint32_t>{100, 2, 0xFFFFFFFFu}));
    uint32_t cursor = 0, skill = 0, copies = 0;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    while (CharCliSkillEnumOwned(&cursor, &skill, &copies)) seen.emplace_back(skill, copies);
    // Skills 1 and 2 have no entry in the copy table and count as one copy. Only a skill owned
    // more than once needs an entry there.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 1}, {100, 3}}));
    EXPECT_EQ(skill, 0u);
    // 222 with 1 keeps the skill owned without entry; with 0 it is no longer owned.
    SvcMsg(222).U(100).U(1).Deliver();
    EXPECT_EQ(CharCliSkillGetCopies(100), 1u);
    EXPECT_TRUE(CharCliCtx()->skillTables.copies.empty());
    SvcMsg(222).U(2).U(0).Deliver();
    EXPECT_EQ(CharCliSkillGetCopies(2), 0u);
    // 223 of a skill owned three times: copies 2, 1, 0.
    SvcMsg(221).U(100).U(3).Deliver();
    Rec().Clear();
    SvcMsg(223).U(100).Deliver();
    // The copies go from the highest index down, so the ones that are left at any moment still run
    // from 0 without gaps.
    ASSERT_EQ(Rec().Count(kUiSkillCopyUnowned), 3u);
    EXPECT_EQ(Rec().Notes()[0].words, (std::vector<uint32_t>{100, 2}));
    EXPECT_EQ(Rec().Notes()[1].words, (std::vector<uint32_t>{100, 1}));
    EXPECT_EQ(Rec().Notes()[2].words, (std::vector<uint32_t>{100, 0}));
    EXPECT_EQ(CharCliSkillGetCopies(100), 0u);
    // Skill 100 sits in the fourth word of the set. With its bit cleared that word is zero and is
    // trimmed along with the empty ones before it, which leaves the single word for skill 1.
    EXPECT_EQ(CharCliCtx()->skillTables.owned, (CharCliBitSet{0x2}));
    // 130 asks whether a skill is owned.
    Rec().Watch(kUiSkillOwnedQuery, 3);
    SvcMsg(130).U(5).U(1).Deliver();
    EXPECT_EQ(Rec().Last(kUiSkillOwnedQuery).words, (std::vector<uint32_t>{5, 1, 1}));
    SvcMsg(130).U(5).U(2).Deliver();
    EXPECT_EQ(Rec().Last(kUiSkillOwnedQuery).words, (std::vector<uint32_t>{5, 2, 0}));
    // 212 keeps its set apart.
    SvcMsg(212).List(WordBytes({9})).Deliver();
    EXPECT_EQ(CharCliCtx()->skillTables.setA, (CharCliBitSet{9}));
    EXPECT_EQ(CharCliSkillGetCopies(3), 0u);
    // Skill 0 and copy counts above the cap are dropped.
    SvcLog log;
    SvcMsg(221).U(0).U(2).Deliver();
    SvcMsg(221).U(7).U(kCharCliMaxSkillCopies + 1).Deliver();
    SvcMsg(221).U(7).U(0).Deliver();
    EXPECT_EQ(CharCliSkillGetCopies(0), 0u);
    EXPECT_EQ(CharCliSkillGetCopies(7), 0u);
    EXPECT_EQ(log.Problems(L"CharCliSkillOwned"), 3u);
}

TEST_F(ChCliTablesTest, SkillIdsBeyondTheTableAreDroppedWhereTheyEnter) {
    Own();
    Bar(kOwnAgent, {20}, {0});
    SvcMsg(221).U(30).U(1).Deliver();
    for (uint32_t code : {kUiBuffSourceAdded, kUiBuffTargetAdded, kUiSkillOwnedQuery, kUiSkillSwapped,
                          kUiSkillCopyOwned, kUiSkillCopyUnowned})
        Rec().Watch(code);
    // The skill id is an argument, so the lambdas capture nothing and fit a plain function
    // pointer. The third member is the operation's name as it begins the logged line.
    struct Case {
        const char* what;
        void (*send)(uint32_t skill);
        const wchar_t* operation;
    };
    const Case cases[] = {
        {"63 upkeep", [](uint32_t s) { SvcMsg(63).U(5).U(9).U(s).U(7).U(11).Deliver(); }, L"BuffSourceAdd"},
        {"65 effect", [](uint32_t s) { SvcMsg(65).U(5).U(9).U(s).U(1).U(20).Deliver(); }, L"BuffTargetAdd"},
        {"66 timed effect", [](uint32_t s) { SvcMsg(66).U(5).U(s).U(1).U(21).F(8.0f).Deliver(); },
         L"BuffTargetAddTimed"},
        {"130 owned query", [](uint32_t s) { SvcMsg(130).U(5).U(s).Deliver(); }, L"CharCliSkillOwnedQuery"},
        {"215 swap", [](uint32_t s) { SvcMsg(215).U(s).U(30).U(0).Deliver(); }, L"CharCliSkillOnSwapOwned"},
        {"221 owned", [](uint32_t s) { SvcMsg(221).U(s).U(1).Deliver(); }, L"CharCliSkillOwned"},
        {"222 copies", [](uint32_t s) { SvcMsg(222).U(s).U(2).Deliver(); }, L"CharCliSkillSetCopies"},
    };
    // Takes the first id past the table, one well past it and the largest 16-bit value. The last
    // valid id is tried at the end and has to be accepted.
    for (uint32_t skill : {kConstSkillCount, 5000u, 65535u}) {
        for (const Case& c : cases) {
            // A new log for each message, so a count of 1 cannot come from an earlier case.
            SvcLog log;
            Rec().Clear();
            c.send(skill);
            EXPECT_TRUE(Rec().Notes().empty()) << c.what << " " << skill;
            EXPECT_EQ(log.Problems(std::wstring(c.operation) + L": " + std::to_wstring(skill) +
                                   L": skill beyond the skill table"),
                      1u)
                << c.what << " " << skill;
        }
        uint32_t cursor = 0;
        EXPECT_EQ(CharCliBuffEnumSources(9, &cursor), nullptr) << skill;
        cursor = 0;
        EXPECT_EQ(CharCliBuffEnumTargets(5, &cursor), nullptr) << skill;
        EXPECT_EQ(CharCliSkillGetCopies(skill), 0u) << skill;
        EXPECT_EQ(CharCliSkillGetCopies(30), 1u) << "the owned skill stays as it was";

        // A bar's slot that names such a skill stays empty; the rest of the bar is set.
        SvcLog log;
        // The bad id sits between two good ones, which shows that slot 2 is still filled after the
        // skipped slot 1. The next message then tries the same id through the single-slot path,
        // and together they log twice.
        Bar(kOwnAgent, {20, skill, 21}, {0, 0, 0});
        SvcMsg(218).U(kOwnAgent).U(3).U(skill).U(0).Deliver();
        const uint32_t expected[4] = {20, 0, 21, 0};
        for (uint32_t slot = 0; slot < 4; ++slot) {
            // Starts from 99, which is not expected in any slot, so a getter that writes nothing
            // cannot pass as an empty slot.
            uint32_t s = 99, copy = 99;
            CharCliSkillGetSlot(kOwnAgent, slot, &s, &copy);
            EXPECT_EQ(s, expected[slot]) << "slot " << slot << " " << skill;
        }
        EXPECT_EQ(log.Problems(L"skill beyond the skill table"), 2u) << skill;
    }
    // The last skill of the table enters.
    SvcMsg(65).U(5).U(9).U(kConstSkillCount - 1).U(1).U(22).Deliver();
    uint32_t cursor = 0;
    const CharCliBuffTarget* t = CharCliBuffEnumTargets(5, &cursor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->skill, kConstSkillCount - 1);
}

TEST_F(ChCliTablesTest, SlotFlagsActivationAndPendingUses) {
    Own();
    Bar(5, {20, 21}, {0, 0});
    Rec().Watch(kUiSkillSlotFlag, 3);
    Rec().Watch(kUiSkillActivating, 4);
    Rec().Watch(kUiSkillPendingUse, 4);
    SvcMsg(100).U(5).U(1).U(1).Deliver();
    EXPECT_EQ(CharCliSkillTestSlotFlag(5, 1), 1u);
    SvcMsg(101).U(5).U(0x5).Deliver(); // slots 0 and 2 on, 1 off
    // One broadcast comes from message 100 and three from 101. The mask 0x5 turns slots 0 and 2 on
    // and slot 1 off; slots whose flag stays the same are not broadcast.
    EXPECT_EQ(Rec().Count(kUiSkillSlotFlag), 4u);
    EXPECT_EQ(CharCliSkillTestSlotFlag(5, 1), 0u);
    SvcMsg(104).U(5).U(20).U(0).Deliver();
    SvcMsg(104).U(5).U(21).U(0).Deliver();
    EXPECT_EQ(CharCliSkillIsActiveSlot(5, 1), 1u);
    // Starting the first skill makes one broadcast. Starting the second makes two, since the first
    // has to be switched off before the new one is switched on: a bar has at most one active slot.
    EXPECT_EQ(Rec().Count(kUiSkillActivating), 3u);
    SvcMsg(105).U(5).Deliver();
    EXPECT_EQ(Rec().Last(kUiSkillActivating).words, (std::vector<uint32_t>{5, 21, 0, 0}));
    EXPECT_EQ(CharCliSkillIsActiveSlot(5, 1), 0u);
    // Pending uses: 229 counts for others, never for the controlled character.
    Bar(kOwnAgent, {20}, {0});
    SvcMsg(229).U(kOwnAgent).U(20).U(0).Deliver();
    EXPECT_EQ(CharCliSkillIsSlotPending(kOwnAgent, 0), 0u);
    SvcMsg(229).U(5).U(20).U(0).Deliver();
    SvcMsg(229).U(5).U(20).U(0).Deliver();
    // The second use raises the count without a broadcast. Only the change between none and some
    // is announced, so 227 takes one away and the slot stays pending, and 228 takes the last and
    // announces the end.
    EXPECT_EQ(Rec().Count(kUiSkillPendingUse), 1u);
    SvcMsg(227).U(5).U(20).U(0).Deliver();
    EXPECT_EQ(CharCliSkillIsSlotPending(5, 0), 1u);
    SvcMsg(228).U(5).U(20).U(0).Deliver();
    EXPECT_EQ(CharCliSkillIsSlotPending(5, 0), 0u);
    EXPECT_EQ(Rec().Last(kUiSkillPendingUse).words, (std::vector<uint32_t>{5, 20, 0, 0}));
    SvcLog log;
    SvcMsg(227).U(5).U(20).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"Pending skill 20 copy 0 not found"), 1u);
    SvcMsg(100).U(5).U(8).U(1).Deliver();
    SvcMsg(218).U(5).U(8).U(3).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"slot above 7"), 2u);
}

TEST_F(ChCliTablesTest, SkillMessagesThatBreakTheRulesAreDropped) {
    Bar(5, {20, 21}, {0, 0});
    // Gives the bar adrenaline, a set flag and a skill owned twice. On an empty bar a message that
    // cleared something by mistake would go unnoticed.
    SvcMsg(210).U(5).U(20).U(0).U(50).Deliver();
    SvcMsg(100).U(5).U(1).U(1).Deliver();
    SvcMsg(221).U(20).U(2).Deliver();
    // Both copies are taken by value before the first case, so they do not follow later changes in
    // the context.
    const CharCliSkillBar before = *CharCliSkillFindBar(5);
    const CharCliSkillTables tables = CharCliCtx()->skillTables;
    SvcLog log;
    struct Case {
        const char* what;
        std::function<void()> send;
    } cases[] = {
        {"210 skill 0", [] { SvcMsg(210).U(5).U(0).U(0).U(10).Deliver(); }},
        {"211 skill 0", [] { SvcMsg(211).U(5).U(0).U(0).Deliver(); }},
        {"100 slot 8", [] { SvcMsg(100).U(5).U(8).U(0).Deliver(); }},
        {"218 slot 9", [] { SvcMsg(218).U(5).U(9).U(22).U(0).Deliver(); }},
        {"219 short copies", [] { SvcMsg(219).U(5).List(WordBytes({1, 2})).List(WordBytes({0})).U(0).Deliver(); }},
        {"221 copies 0", [] { SvcMsg(221).U(21).U(0).Deliver(); }},
        {"221 skill 0", [] { SvcMsg(221).U(0).U(1).Deliver(); }},
        {"215 equal", [] { SvcMsg(215).U(20).U(20).U(0).Deliver(); }},
        {"215 copy out of range", [] { SvcMsg(215).U(30).U(20).U(2).Deliver(); }},
        {"233 not a number", [] {
             SvcMsg(233).U(5).U(20).U(0).U(1).F(std::numeric_limits<float>::infinity()).Deliver();
         }},
    };
    size_t logged = 0;
    for (const Case& c : cases) {
        c.send();
        const CharCliSkillBar& now = *CharCliSkillFindBar(5);
        EXPECT_EQ(std::memcmp(now.slots, before.slots, sizeof now.slots), 0) << c.what;
        EXPECT_EQ(now.slotFlags, before.slotFlags) << c.what;
        EXPECT_EQ(CharCliCtx()->skillTables.owned, tables.owned) << c.what;
        EXPECT_EQ(CharCliCtx()->skillTables.copies.size(), tables.copies.size()) << c.what;
        EXPECT_EQ(CharCliSkillGetCopies(20), 2u) << c.what;
        EXPECT_GT(log.Problems(L""), logged) << c.what;
        logged = log.Problems(L"");
    }
    // Messages for an agent without bar change nothing and log nothing.
    for (uint32_t code : {209u, 230u, 231u, 232u, 104u, 105u}) {
        SvcMsg m(code);
        m.U(6);
        if (code != 209 && code != 105) m.U(20).U(0);
        if (code == 230) m.U(3);
        m.Deliver();
    }
    EXPECT_EQ(CharCliSkillFindBar(6), nullptr);
    EXPECT_EQ(log.Problems(L""), logged);
    CharCliSkillRemoveAgent(5);
    EXPECT_EQ(CharCliSkillFindBar(5), nullptr);
}

TEST_F(ChCliTablesTest, PerAgentTablesStopAtTheirCap) {
    SvcLog log;
    // Fills four tables to the limit in one pass: attributes, buffs, pets and skill bars. No entry
    // may be refused before the limit is reached.
    for (uint32_t a = 1; a <= kCharCliMaxTableAgents; ++a) {
        SvcMsg(56).U(a).U(0).U(0).Deliver();
        SvcMsg(65).U(a).U(0).U(1).U(0).U(1).Deliver();
        SvcMsg(179).U(a).U(0).Str(L"p").U(0).U(0).U(0).Deliver();
        Bar(a, {}, {});
    }
    EXPECT_EQ(log.Problems(L"full"), 0u);
    const uint32_t extra = kCharCliMaxTableAgents + 1;
    SvcMsg(56).U(extra).U(0).U(0).Deliver();
    SvcMsg(65).U(extra).U(0).U(1).U(0).U(1).Deliver();
    SvcMsg(179).U(extra).U(0).Str(L"p").U(0).U(0).U(0).Deliver();
    Bar(extra, {}, {});
    // One refusal for each of the four tables, so each of them checks the limit itself.
    EXPECT_EQ(log.Problems(L"full"), 4u);
    const CharCliContext* c = CharCliCtx();
    EXPECT_EQ(c->attribTables.size(), kCharCliMaxTableAgents);
    EXPECT_EQ(c->buffTables.size(), kCharCliMaxTableAgents);
    EXPECT_EQ(c->petTable.size(), kCharCliMaxTableAgents);
    EXPECT_EQ(c->skillBars.size(), kCharCliMaxTableAgents);
    // One agent's buff list has its own cap.
    for (uint32_t b = 2; b <= kCharCliMaxBuffs; ++b) SvcMsg(65).U(1).U(0).U(1).U(0).U(b).Deliver();
    SvcMsg(65).U(1).U(0).U(1).U(0).U(kCharCliMaxBuffs + 1).Deliver();
    EXPECT_EQ(c->buffTables[0].targets.size(), kCharCliMaxBuffs);
    EXPECT_EQ(log.Problems(L"buff list of the agent full"), 1u);
    CharCliReset();
    EXPECT_TRUE(c->attribTables.empty() && c->buffTables.empty() && c->petTable.empty() && c->skillBars.empty());
}

TEST_F(ChCliTablesTest, LocalBarEditsChangeTheBarOnlyWhenSent) {
    Bar(5, {20, 21}, {0, 0});
    SvcMsg(100).U(5).U(0).U(1).Deliver();
    // Set a slot.
    ASSERT_EQ(CharCliSkillSetSlot(5, 3, 44, 0), 1);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{98, 5, 3, 44, 0}));
    // A whole bar: copies count earlier equal skills.
    const uint32_t ids[3] = {50, 50, 51};
    ASSERT_EQ(CharCliSkillSetBar(5, 3, ids), 1);
    // The record always has eight places for skills, whatever the count says, and the unused ones
    // are 0. It carries no copy indices; they follow from the order, so the second 50 becomes copy
    // 1.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{99, 5, 3, 50, 50, 51, 0, 0, 0, 0, 0}));
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetSlot(5, 1, &skill, &copy);
    EXPECT_EQ(skill, 50u);
    EXPECT_EQ(copy, 1u);
    // Slot flags belong to the old bar and are cleared when a whole bar is set. The flag is set
    // again below so that the swap has one to move.
    EXPECT_EQ(CharCliSkillTestSlotFlag(5, 0), 0u);
    // Swaps: both filled, one filled, both empty.
    SvcMsg(100).U(5).U(0).U(1).Deliver();
    ASSERT_EQ(CharCliSkillSwapSlots(5, 0, 2), 1);
    // Both slots are filled, so the record names the two skills with their copies and no slot
    // numbers. The flag moves with its skill from slot 0 to slot 2.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{100, 5, 50, 0, 51, 0}));
    EXPECT_EQ(CharCliSkillTestSlotFlag(5, 2), 1u);
    ASSERT_EQ(CharCliSkillSwapSlots(5, 6, 0), 1);
    // Only one of the two slots holds a skill, so another record is used: the skill, its copy and
    // the slot it goes to. The filled slot was the second argument, so the order of the arguments
    // does not decide what moves.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{101, 5, 51, 0, 6}));
    const size_t sent = Sent().size();
    // With both slots empty there is nothing to tell the server, yet the call still reports
    // success.
    ASSERT_EQ(CharCliSkillSwapSlots(5, 4, 5), 1);
    EXPECT_EQ(Sent().size(), sent);
    // Without a connection nothing changes; outside an outpost the bar is not edited.
    g_connected = false;
    EXPECT_EQ(CharCliSkillSetSlot(5, 3, 45, 0), 0);
    EXPECT_EQ(CharCliSkillSetBar(5, 1, ids), 0);
    EXPECT_EQ(CharCliSkillSwapSlots(5, 6, 2), 0);
    CharCliSkillGetSlot(5, 6, &skill, &copy);
    EXPECT_EQ(skill, 51u);
    CharCliSkillGetSlot(5, 2, &skill, &copy);
    EXPECT_EQ(skill, 50u);
    g_connected = true;
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(CharCliSkillSetSlot(5, 3, 45, 0), 0);
    CharCliCtx()->contextFlags |= 2;
    // Bit 1 of the context flags allows editing although the instance type is 1. The same call
    // failed just before with only this bit missing.
    EXPECT_EQ(CharCliSkillSetSlot(5, 3, 45, 0), 1);
    // Orders to heroes: only in instance type 1, and they say whether they went out.
    EXPECT_EQ(CharCliSkillOrderUse(5, 1, 77), 1);
    // The caller gives a slot, but the record names its contents. Slot 1 holds copy 1 of skill 50,
    // and the target 77 follows.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{32, 5, 50, 1, 77}));
    EXPECT_EQ(CharCliSkillOrderCancel(5, 1), 1);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{33, 5, 50, 1}));
    MsCliCtx()->instanceType = 0;
    EXPECT_EQ(CharCliSkillOrderUse(5, 1, 77), 0);
    MsCliCtx()->instanceType = 1;
    g_connected = false;
    EXPECT_EQ(CharCliSkillOrderCancel(5, 1), 0);
    EXPECT_EQ(CharCliSkillOrderUse(6, 1, 77), 0);
}

// A whole bar of more than eight skills goes out and is kept as its first eight.
TEST_F(ChCliTablesTest, WholeBarOfMoreThanEightSkillsIsClampedToEight) {
    Bar(5, {20, 21}, {0, 0});
    const uint32_t ids[9] = {30, 31, 32, 33, 34, 35, 36, 37, 38};
    ASSERT_EQ(CharCliSkillSetBar(5, 9, ids), 1);
    // The count in the record is 8 and not 9, so it agrees with the eight skills that follow. The
    // ninth, 38, goes neither to the server nor into the bar.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{99, 5, 8, 30, 31, 32, 33, 34, 35, 36, 37}));
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetSlot(5, 7, &skill, &copy);
    EXPECT_EQ(skill, 37u);
}

// Outside an explorable area an order to a hero is not sent and answers the instance type.
TEST_F(ChCliTablesTest, HeroOrdersOutsideExplorableAreasAnswerTheInstanceType) {
    Bar(5, {20, 21}, {0, 0});
    for (uint32_t type : {0u, 2u}) {
        MsCliCtx()->instanceType = type;
        const size_t sent = Sent().size();
        // For type 2 the answer is 2, so a result other than 0 does not by itself mean that the
        // order went out. The unchanged number of sent records shows that nothing did.
        EXPECT_EQ(CharCliSkillOrderUse(5, 1, 77), int(type)) << type;
        EXPECT_EQ(CharCliSkillOrderCancel(5, 1), int(type)) << type;
        EXPECT_EQ(Sent().size(), sent) << type;
    }
}

TEST_F(ChCliTablesTest, EffectsArePreloadedInExplorableAreas) {
    // A skill whose effects name model files.
    uint32_t skill = 0;
    // Searches the table instead of naming a fixed skill, so the test follows the data. The loop
    // stops at the first skill that qualifies; if there is none the test is skipped.
    for (uint32_t s = 1; s < kConstSkillCount && !skill; ++s)
        for (uint32_t e : ConstSkillGet(s)->effects)
            if (e != kConstEffectNone && ConstEffectGet(e)->file != 0) skill = s;
    if (skill == 0) GTEST_SKIP() << "no skill of the generated rows names an effect with a model file";
    Bar(5, {skill}, {0});
    EXPECT_EQ(m_fake->CountOf("ModelPreload"), 0u);
    MsCliCtx()->instanceType = 1;
    Bar(5, {skill}, {0});
    EXPECT_GT(m_fake->CountOf("ModelPreload"), 0u);
    // Forgets the preloads of the whole bar, so the next count belongs to the message that sets a
    // single slot.
    m_fake->ClearCalls();
    SvcMsg(218).U(5).U(1).U(skill).U(0).Deliver();
    EXPECT_GT(m_fake->CountOf("ModelPreload"), 0u);
}

// ---- Preferences of a sealed deck ---------------------------------------------------------------

class ChCliTablesPrefsTest : public ChCliTablesTest {
protected:
    void SetUp() override {
        ChCliTablesTest::SetUp();
        // Unloads first in case preferences are loaded already. The replacement services have to
        // be in place before PrLoad, so that loading goes through them.
        PrUnload();
        const PrServices s = QuietPrefs();
        PrSetServices(&s);
        PrLoad();
    }
    // Takes things down in the reverse order: the preferences are unloaded while their services
    // are still set, and the context goes last.
    void TearDown() override {
        PrUnload();
        PrSetServices(nullptr);
        ChCliTablesTest::TearDown();
    }
};

TEST_F(ChCliTablesPrefsTest, DeckSeedSetsItsPreferencesEvenWhenSet) {
    Rec().Watch(kUiSkillDeckSeed);
    Rec().Watch(kUiSkillBarChanged, 1);
    // Sets the five flags to 0 before notifications are watched. The message then has to change
    // each of them, and the setup leaves no notes behind.
    for (uint32_t i = 0; i < 5; ++i) PrSetFlag(kPrFlagSealedC0 + i, 0);
    Rec().Watch(kPrNotifyFlag, 2);
    SvcMsg(224).U(5).U(12345).Deliver();
    EXPECT_EQ(PrGetNumber(kPrNumSealedSeed), 12345u);
    EXPECT_EQ(PrGetNumber(kPrNumSealedCount), 20u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(PrGetFlag(kPrFlagSealedC0 + i), 1u) << i;
    EXPECT_EQ(Rec().Last(kUiSkillDeckSeed).first, 12345);
    EXPECT_EQ(Rec().Last(kUiSkillBarChanged).words, (std::vector<uint32_t>{5}));
    // The seed first, then the bar, after the preferences.
    ASSERT_GE(Rec().Notes().size(), 2u);
    // Counts from the end, because the notes about the flags come first and their number does not
    // matter here.
    EXPECT_EQ(Rec().Notes()[Rec().Notes().size() - 2].code, kUiSkillDeckSeed);
    EXPECT_EQ(Rec().Notes().back().code, kUiSkillBarChanged);
    // Again: the flags are set once more, the store stays quiet.
    Rec().Clear();
    SvcMsg(224).U(5).U(7).Deliver();
    EXPECT_EQ(PrGetNumber(kPrNumSealedSeed), 7u);
    // The flags are 1 already, so setting them again is no change and causes no notification. The
    // seed is stored and broadcast all the same.
    EXPECT_EQ(Rec().Count(kPrNotifyFlag), 0u);
    EXPECT_EQ(Rec().Count(kUiSkillDeckSeed), 1u);
}

// Any record of any table code in any order, between agent removals and resets, ends no test.
TEST_F(ChCliTablesPrefsTest, AnyTableRecordInAnyOrderIsSafe) {
    const uint32_t codes[] = {55,  56,  57,  58,  59,  60,  63,  64,  65,  66,  67,  68,  98,  99,  100, 101, 102,
                              104, 105, 114, 115, 116, 117, 118, 119, 121, 130, 179, 180, 181, 184, 208, 209, 210,
                              211, 212, 215, 218, 219, 220, 221, 222, 223, 224, 227, 228, 229, 230, 231, 232, 233};
    uint32_t state = 12345;
    // A generator with a fixed start, so a failure comes back in the next run. The top four bits
    // pick the kind of value: 4 in 16 are 0 to 3, 2 in 16 are all ones, 6 in 16 lie from 0 to 31,
    // and the rest are raw. The first state is 87628868, whose top bits are 0, so the first value
    // is 0.
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = state >> 28;
        if (pick < 4) return uint32_t(pick); // small agent ids and ids that repeat
        if (pick < 6) return 0xFFFFFFFFu;
        if (pick < 12) return (state >> 8) & 0x1F;
        return state;
    };
    Own();
    for (uint32_t round = 0; round < 400; ++round) {
        for (uint32_t code : codes) {
            const MsgInDef* row = SvcInRow(code);
            ASSERT_NE(row, nullptr) << code;
            // Each record is built from the format of its message, so its size and field positions
            // agree with what the handler reads. Starting from zeros keeps every byte that is not
            // written defined.
            std::vector<uint8_t> record(MsgFormatSize(row->format, row->wordCount, kMsgFieldLimitLarge), 0);
            std::memcpy(record.data(), &code, 4);
            size_t pos = 4;
            // Remembers the size of the array that a count field announces, for the data field
            // that comes after it.
            uint32_t block = 0;
            for (uint32_t i = 1; i < row->wordCount; ++i) {
                const uint32_t w = row->format[i];
                const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
                auto put = [&](uint32_t v) {
                    std::memcpy(&record[pos], &v, 4);
                    pos += 4;
                };
                switch (type) {
                case 0: case 1: put(next()); break;
                case 2: case 3: for (uint32_t k = 0; k < type; ++k) put(next()); break;
                // A number of one to three bytes is cut to its width but still takes a whole word:
                // with n = 1 the mask is 0xFF. Wider fields skip the mask, because a shift by 32
                // is undefined.
                case 4: case 8: put(n < 4 ? next() & ((1u << (8 * n)) - 1) : next()); break;
                case 7:
                    // Writes the low byte of each 16-bit unit and stops before the last one. The
                    // string thus stays terminated, and at most six letters are used however long
                    // the field is.
                    for (uint32_t k = 0; k + 1 < n && k < 6; ++k) record[pos + 2 * k] = uint8_t('a' + (next() & 7));
                    pos += 2 * size_t(n);
                    break;
                case 11: {
                    // The count goes from 0 to n, both included. The space taken is always that of
                    // n elements, so with n = 8 and a shift of 2 the next field is 32 bytes long
                    // whatever the count says.
                    const uint32_t count = next() % (n + 1);
                    put(count);
                    block = n << shift;
                    break;
                }
                case 6: case 10:
                    for (uint32_t k = 0; k < block; k += 4) {
                        const uint32_t v = next();
                        std::memcpy(&record[pos + k], &v, std::min<uint32_t>(4, block - k));
                    }
                    pos += block;
                    break;
                default: FAIL() << "field type " << type << " of " << code;
                }
            }
            // A handler has to answer 1 even when it drops the contents. The records have the
            // right form, so bad values are a matter for the log and not a failed message.
            EXPECT_EQ(row->handler(record.data(), nullptr), 1) << code;
        }
        // The local operations on whatever the messages left.
        const uint32_t agent = next() & 7;
        // The local calls also get values out of range: attributes up to 59 and slots up to 8,
        // where 7 is the last one. Agents from 0 to 7 often meet the small ids that the messages
        // used.
        CharCliAttribIncrease(agent, next() % 60);
        CharCliAttribDecrease(agent, next() % 60);
        CharCliSkillSetSlot(agent, next() % 9, next(), next());
        CharCliSkillSwapSlots(agent, next() % 9, next() % 9);
        CharCliHeroSetLook(next() & 7, next() & 1);
        RunDeferred();
        if (round % 5 == 0) {
            CharCliAttribRemoveAgent(agent);
            CharCliBuffRemoveAgent(agent);
            CharCliHeroRemoveAgent(agent);
            CharCliPetRemoveAgent(agent);
            CharCliSkillRemoveAgent(agent);
        }
        // The last reset falls on round 370. The 29 rounds after it fill the tables again, so the
        // checks below do not run on tables that were just emptied.
        if (round % 37 == 0) CharCliReset();
    }
    // The tables stay sorted by their keys.
    const CharCliContext* c = CharCliCtx();
    auto agentsSorted = [](const auto& t) {
        // Asks for strictly rising agents, which rules out two records for one agent as well as a
        // wrong order. Tables with no record or one pass.
        for (size_t i = 1; i < t.size(); ++i)
            if (!(t[i - 1].agent < t[i].agent)) return false;
        return true;
    };
    EXPECT_TRUE(agentsSorted(c->attribTables));
    EXPECT_TRUE(agentsSorted(c->buffTables));
    EXPECT_TRUE(agentsSorted(c->heroAgents));
    EXPECT_TRUE(agentsSorted(c->petTable));
    EXPECT_TRUE(agentsSorted(c->skillBars));
    // Message 57 takes the price of pending purchases off the value it brings, and that value can
    // be anything here. The result still may not fall below 0.
    for (const CharCliAttribRecord& r : c->attribTables) EXPECT_GE(r.unspent, 0);
}

// ---- On a real game connection ------------------------------------------------------------------

class ChCliTablesPeerTest : public SvcPeerFixture {};

TEST_F(ChCliTablesPeerTest, PurchasesAndBarEditsLeaveWithTheirBytes) {
    const uint32_t a = PlainOf(1);
    const std::string buy = Sent(15).U32(40).U32(0).U32(a).Bytes();
    // On the wire the counts take two bytes and only the used elements follow. In memory the same
    // message is a fixed record of 36 words, so this test covers the packing that the send hook
    // does not see.
    const std::string set = Sent(16).U32(40).U16(1).U32(a).U16(1).U32(3).Bytes();
    const std::string bar = Sent(99).U32(40).U16(2).U32(7).U32(7).Bytes();
    const std::string swap = Sent(100).U32(40).U32(7).U32(0).U32(7).U32(1).Bytes();
    // Swapping slots 0 and 1 put copy 1 into slot 0. Moving slot 0 to the empty slot 5 therefore
    // names copy 1 and the slot, in the shorter record for a move.
    const std::string move = Sent(101).U32(40).U32(7).U32(1).U32(5).Bytes(); // slot 0 holds copy 1 now
    const std::string all = buy + set + bar + swap + move;
    // The peer waits for the total length of the five messages in one step, so it does not matter
    // how the connection splits them.
    const std::vector<AuthPeerStep> steps = {{AuthPeerStep::Expect, "", uint32_t(all.size())}};
    ASSERT_TRUE(ConnectGame(steps)) << m_game.Error();
    CharCliContext* c = CharCliCtx();
    ASSERT_NE(c, nullptr);
    // Sets up the state through the service's own functions, where the other tests send 184, 56
    // and 60. The attribute needs its profession, a record with 30 points and an entry at rank 0
    // before it can be bought.
    CharCliProfessionSet(40, 1, 0, 0);
    CharCliAttribOnCreate(40, 30, 100);
    CharCliAttribOnSetOne(40, a, 0, 0);
    EXPECT_EQ(CharCliAttribIncrease(40, a), 1);
    const uint32_t ids[1] = {a}, ranks[1] = {3};
    EXPECT_EQ(CharCliAttribSendSet(40, 1, ids, ranks), 1);
    c->contextFlags |= 2; // bars may be edited here
    // An empty bar with the reset flag creates the bar for the agent, which the edits below need.
    CharCliSkillOnBarSet(40, 0, nullptr, 0, nullptr, 1);
    const uint32_t skills[2] = {7, 7};
    EXPECT_EQ(CharCliSkillSetBar(40, 2, skills), 1);
    EXPECT_EQ(CharCliSkillSwapSlots(40, 0, 1), 1);
    EXPECT_EQ(CharCliSkillSwapSlots(40, 0, 5), 1);
    ASSERT_TRUE(PeerDone(GamePeer::Opening().size() + steps.size())) << m_game.Error();
    // Compares the bytes as hex text, so a mismatch can be read in the test output, where raw
    // bytes could not.
    EXPECT_EQ(nettest::Hex(m_game.Received()), nettest::Hex(all));
    // Empties what this test put into the context for agent 40, in all three tables that it
    // touched.
    CharCliAttribClearAll();
    CharCliSkillClearAll();
    CharCliProfessionRemoveAgent(40);
}

} // namespace

} // namespace svc_ch_cli_tables_test
