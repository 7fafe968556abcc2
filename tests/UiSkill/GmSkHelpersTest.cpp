// The skill text helpers over the landed skill and map tables and a character state fed through
// the services' own messages: ranks from attributes and titles, the map rules of skill use, the
// target a bar slot's skill is used on, the type lines, and the coded texts of values, durations
// and descriptions (compared with the coded strings they must equal).
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_sk_helpers_test {

namespace {

constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kOther = 41;
constexpr uint32_t kThird = 42;

// What the fake links answer.
struct LinkState {
    uint32_t concise = 1;
    uint32_t seed = 0;
    uint32_t selected = 0, hovered = 0, held = 0;
    std::set<uint32_t> valid;      // agents whose view is valid
    std::set<uint32_t> targetable; // agents the skill's target kind allows
    // Every agent the helpers ask the view to select, in call order, so a test can tell a changed
    // selection from an untouched one.
    std::vector<uint32_t> selections;
    uint32_t targetedSkill = 0; // the one skill with a target kind (5)
};
// Global because the link functions below capture nothing; a test changes an answer by writing
// here, without setting the links again. SetUp puts the defaults back.
LinkState g;

// Initialised by position, so the order must follow the members of GmSkLinks. Two neighbouring
// links of the same signature could be swapped here without a compile error.
const GmSkLinks kFakeLinks = {
    [](uint32_t flag) { return flag == kGmSkPrefConcise ? g.concise : 0u; },
    [](uint32_t number) { return number == kGmSkPrefSealedSeed ? g.seed : 0u; },
    [] { return g.selected; },
    [] { return g.hovered; },
    [](uint32_t agent) -> uint32_t { return g.valid.count(agent) ? 1 : 0; },
    [](uint32_t agent) { g.selections.push_back(agent); },
    [](uint32_t kind, uint32_t agent) -> uint32_t { return kind && g.targetable.count(agent) ? 1 : 0; },
    [](uint32_t skill) { return skill == g.targetedSkill ? 5u : 0u; },
    [] { return g.held; },
};

std::string WordBytes(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

// Copies the coded text, so that comparisons go by content and not by pointer; a null text becomes
// an empty string.
std::wstring W(CodedString s) { return s ? std::wstring(s) : std::wstring(); }

// The search starts at 1 because 0 stands for no skill, which lets 0 report that nothing matched.
// Callers assert on it, so a change in the table shows up as a failed precondition.
uint32_t FindSkill(const std::function<bool(const ConstSkillRow&)>& want) {
    for (uint32_t s = 1; s < kConstSkillCount; ++s)
        if (want(*ConstSkillGet(s))) return s;
    return 0;
}
// Map 0 is a possible match here, unlike skill 0, so a failed search is reported as
// kConstMissionNone.
uint32_t FindMap(const std::function<bool(const ConstMissionRow&)>& want) {
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (want(*ConstMissionGet(m))) return m;
    return kConstMissionNone;
}

// The coded value of a value pair as the descriptions show it, written out from its texts.
std::wstring Value(uint32_t base, uint32_t top, uint32_t lo, uint32_t hi) {
    // Text 4 takes one number and text 859 takes two. Which one is used depends on the scaled
    // results, so two different ranks that scale to the same number still read as a single value.
    const uint32_t a = ConstSkillScale(lo, base, top), b = ConstSkillScale(hi, base, top);
    CodedString v = a == b ? TextEncodeParams(4, 1u, a, 0u) : TextEncodeParams(859, 1u, a, 2u, b, 0u);
    // The colour depends on the pair and not on the results: 10 and 40 at rank 6 on both ends is
    // one number, yet it is coloured, while 10 and 10 is plain at any ranks.
    if (base == top) return W(v);
    CodedString open = TextEncodeParams(8, 7u, L"<c=#8fff8f>", 0u);
    CodedString s = a == b ? TextAppendParams(open, 4, 1u, a, 0u) : TextAppendParams(open, 859, 1u, a, 2u, b, 0u);
    return W(TextAppendParams(s, 8, 7u, L"</c>", 0u));
}

class GmSkHelpersTest : public SvcFixture {
protected:
    // The send hook records requests instead of letting them go out, and the fake neighbours exist
    // before the character context is created, so the agent procedures registered from then on
    // land in m_procs.
    void SetUp() override {
        SvcFixture::SetUp();
        g = LinkState{};
        SvcSentRecords().clear();
        SvcTestSetSendHook(&SvcRecordSend);
        m_fake = new SvcFakeNeighbours();
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // Bits 0 to 30 of the content masks are set, so content ownership bars nothing for those
        // chapters unless a test narrows the masks.
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu;
        MsCliCtx()->instanceType = 1;
        // No current map, so a test about map rules has to choose its own.
        MsCliCtx()->mapId = kConstMissionNone;
        GmSkTestSetLinks(&kFakeLinks);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the links go first, and the character context is destroyed
        // while the fake neighbours it was created with are still there.
        GmSkTestSetLinks(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // The controlled character, placed and alive.
    void Own() {
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        void* data = nullptr;
        // Relies on the type 1 procedure having been registered when the context was created; at()
        // throws otherwise. The procedure supplies the data pointer, which the fake agent and both
        // notifications then share.
        SvcAgentNotifyProc proc = m_procs.at(1)(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, &data);
        m_fake->agents[kOwnAgent] = {1, data, {0, 0, 0, 0}};
        proc(0, kOwnAgent, data, 0);
        CharCliAgentNotify(2, kOwnAgent, data, 1);
    }
    // The agent's attribute record with one effective level (the server's levels are bytes; the
    // record's are signed).
    static void Attribute(uint32_t agent, uint32_t attribute, int32_t level) {
        // Creates the record and then writes the level straight into it, because a negative level
        // cannot be sent as a byte. The ASSERT leaves just this helper when it fails, not the
        // calling test.
        CharCliAttribOnCreate(agent, 0, 0);
        CharCliAttribRecord* r = CharCliAttribFind(agent, nullptr);
        ASSERT_NE(r, nullptr);
        r->entries[attribute].current = level;
    }
    // Title `title` with `points` in its current rank 3 and the point divisor.
    static void Title(uint32_t title, uint32_t points, uint32_t divisor) {
        // The rank arrives first, so that rank 3 exists by the time the title message refers to
        // it. The doubled points still fit 32 bits for the largest case used here, 0x10000000.
        SvcMsg(244).U(3).U(0).U(points).Str(L"Rank").Deliver();
        SvcMsg(247).U(title).U(0).U(points).U(3).U(0).U(4).U(points * 2).U(divisor).U(0).Str(L"Lbl").Str(L"Txt").Deliver();
    }
    SvcFakeNeighbours* m_fake = nullptr;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
};

// ---- Durations and values -------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, SecondsAreWholeSecondsAndAQuarterCharacter) {
    const std::wstring empty = W(TextEncode(1));
    auto number = [](uint32_t n) { return W(TextEncodeParams(4, 1u, n, 0u)); };
    // The quarter character is appended to whatever comes before it: the number for 2.5, but the
    // empty text for 0.25, so times under a second show no leading 0.
    auto fraction = [](const std::wstring& head, const wchar_t* c) {
        return W(TextAppendParams(head.c_str(), 8, 7u, c, 0u));
    };
    struct Case {
        float seconds;
        std::wstring want;
    };
    const Case cases[] = {
        {0.0f, empty},
        {0.1f, fraction(empty, L"\u00BC")}, // rounds up to the first quarter
        {0.25f, fraction(empty, L"\u00BC")},
        {0.5f, fraction(empty, L"\u00BD")},
        {1.0f, number(1)},
        {2.5f, fraction(number(2), L"\u00BD")},
        {3.75f, fraction(number(3), L"\u00BE")},
        {20.0f, number(20)},
    };
    // For 3.75 the whole part gives the number 3 and the remaining 0.75 the three-quarter
    // character; 20 leaves no remainder, so nothing is appended.
    for (const Case& c : cases) EXPECT_EQ(W(GmSkFormatSeconds(c.seconds)), c.want) << c.seconds;
}

TEST_F(GmSkHelpersTest, TimesFromOutsideThatAreNoDurationShowNothing) {
    SvcLog log;
    const std::wstring empty = W(TextEncode(1));
    EXPECT_EQ(W(GmSkFormatSeconds(-2.0f)), empty);
    EXPECT_EQ(W(GmSkFormatSeconds(std::numeric_limits<float>::quiet_NaN())), empty);
    // One problem for each of the two bad times. The count is taken before the infinite time is
    // tried, which is expected to be capped at 1000000.
    EXPECT_EQ(log.Problems(L"shown as 0 s"), 2u);
    // A time beyond the rounding's range still reads as a number.
    EXPECT_EQ(W(GmSkFormatSeconds(std::numeric_limits<float>::infinity())), W(TextEncodeParams(4, 1u, 1000000u, 0u)));
}

// What decides the colour is that base and top differ, not the direction: the falling pair 40 and
// 10 is coloured as well.
TEST_F(GmSkHelpersTest, AScaledValueIsColouredOnlyWhenItGrowsWithRank) {
    struct Case {
        uint32_t base, top, lo, hi;
        bool coloured;
    };
    const Case cases[] = {
        {10, 10, 0, 12, false}, // equal pair: a plain number whatever the ranks
        {0, 0, 5, 5, false},
        {10, 40, 0, 12, true},  // 10...34
        {10, 40, 6, 6, true},   // one value, still coloured
        {40, 10, 0, 15, true},  // falling values
        {5, 20, 12, 12, true},
    };
    for (const Case& c : cases) {
        Array<wchar_t> out;
        // Left in the buffer on purpose: if the helper appended without clearing, the result would
        // begin with this character and fail the comparison.
        out.Add(L'x'); // emptied first
        GmSkAppendScaledValue(out, c.base, c.top, c.lo, c.hi);
        EXPECT_GE(out.Capacity(), 64u);
        const std::wstring got = out.Data();
        EXPECT_EQ(got, Value(c.base, c.top, c.lo, c.hi)) << c.base << " " << c.top << " " << c.lo << " " << c.hi;
        // Checks the colour tag against the table itself, so a mistake shared by Value and the
        // helper about when to colour would still be noticed.
        EXPECT_EQ(got.find(L"<c=") != std::wstring::npos, c.coloured) << c.base << " " << c.top;
    }
    // Ties the scale to a fixed number: a straight line from 10 at rank 0 to 40 at rank 15 gives
    // 10 + 30 * 12 / 15 = 34 at rank 12.
    EXPECT_EQ(ConstSkillScale(12, 10, 40), 34u);
}

// ---- Type lines ----------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, TypeLinesFollowTheTypeTablesAndTheirModifiers) {
    // E marks elite skills. P and Q change the line just with concise texts: type 4 with E and P
    // is 64889 when concise and 949 when not. V still gives 92313 for type 6 when elite is set and
    // a plain line is asked for.
    constexpr uint32_t E = 4, P = 2, Q = 8, V = 0x800000;
    // Title 48 stands for no title. In the last column 1 is the empty text and 3 is the answer for
    // a combination without a string, which is also logged.
    struct Case {
        uint32_t type, flags, attack, combo, profession, title, concise, plain;
        TextId want;
    };
    // Attack skills (type 14) depend on the weapon bits together with the combo state: bits 185
    // with state 2 have text 919, while bit 1 alone with the same state has none and gives 3. Bits
    // 70, which are 64, 4 and 2 together, have a text of their own, although 4 alone has not.
    const Case cases[] = {
        {1, E, 0, 0, 0, 48, 1, 0, 34036},   {3, 0, 0, 0, 0, 48, 1, 0, 956},     {3, E, 0, 0, 0, 48, 1, 0, 957},
        {3, E, 0, 0, 0, 48, 1, 1, 956},     // plain: no elite
        {4, E | P, 0, 0, 0, 48, 1, 0, 64889}, {4, E | P, 0, 0, 0, 48, 0, 0, 949}, // P only with concise texts
        {4, P, 0, 0, 0, 48, 1, 0, 64891},   {4, Q, 0, 0, 0, 48, 1, 0, 64890},   {4, E | Q, 0, 0, 0, 48, 1, 0, 71977},
        {4, E | P, 0, 0, 0, 48, 1, 1, 948}, {5, 0, 0, 0, 0, 48, 1, 0, 946},     {7, E | Q, 0, 0, 0, 48, 1, 0, 82818},
        {10, Q, 0, 0, 0, 48, 1, 0, 71979},  {6, E, 0, 0, 0, 48, 1, 0, 951},     {6, V, 0, 0, 0, 48, 1, 0, 92313},
        {6, E | V, 0, 0, 0, 48, 1, 1, 92313}, {26, E, 0, 0, 0, 48, 1, 0, 39729}, {26, 0, 0, 0, 0, 48, 1, 0, 38863},
        {17, 0, 0, 0, 0, 48, 1, 0, 1},      {18, E, 0, 0, 0, 48, 1, 0, 1},      {29, 0, 0, 0, 0, 48, 1, 0, 51773},
        {28, E, 0, 0, 0, 48, 1, 0, 18451},  {0, 0, 0, 0, 0, 48, 1, 0, 3},       {30, 0, 0, 0, 0, 48, 1, 0, 3},
        // Attack skills by weapon bits and combo state.
        {14, 0, 8, 1, 0, 48, 1, 0, 927},    {14, E, 8, 2, 0, 48, 1, 0, 930},    {14, 0, 8, 3, 0, 48, 1, 0, 925},
        {14, 0, 185, 2, 0, 48, 1, 0, 919},  {14, 0, 1, 2, 0, 48, 1, 0, 3},      {14, 0, 2, 0, 0, 48, 1, 0, 915},
        {14, Q, 2, 0, 0, 48, 1, 0, 64883},  {14, E | Q, 2, 0, 0, 48, 1, 0, 71973}, {14, E | Q, 2, 0, 0, 48, 0, 0, 916},
        {14, P, 64, 0, 0, 48, 1, 0, 71975}, {14, E, 64, 0, 0, 48, 1, 0, 36633}, {14, 0, 70, 0, 0, 48, 1, 0, 40705},
        {14, E, 255, 0, 0, 48, 1, 0, 912},  {14, 0, 4, 0, 0, 48, 1, 0, 3},
        // Global skills by title and profession.
        {22, E, 0, 0, 2, 40, 1, 0, 73527},  {22, 0, 0, 0, 2, 48, 1, 0, 932},    {22, E, 0, 0, 8, 48, 1, 0, 935},
        {22, 0, 0, 0, 5, 48, 1, 0, 3},
    };
    SvcLog log;
    for (const Case& c : cases) {
        // A blank row keeps skill table data out of the result; the id 77 is there to be found in
        // the logged messages.
        ConstSkillRow row{};
        row.id = 77;
        row.type = c.type;
        row.flags = c.flags;
        // The weapon bits are read from the second word of flagsMore and the combo state from the
        // first cost byte, so these two fields have to be set for type 14.
        row.flagsMore[1] = c.attack;
        row.costs[0] = uint8_t(c.combo);
        row.profession = uint8_t(c.profession);
        row.title = uint8_t(c.title);
        g.concise = c.concise;
        EXPECT_EQ(GmSkGetTypeTextIdOfRow(row, c.plain), c.want)
            << "type " << c.type << " flags " << c.flags << " attack " << c.attack << " combo " << c.combo;
    }
    // The five rows that expect 3 split into this message for types 0 and 30, one for each of the
    // two weapon combinations, and one for the profession. Exact counts also show that the other
    // rows log none of these.
    EXPECT_EQ(log.Problems(L"There is no string to describe skill 77's type."), 2u);
    EXPECT_EQ(log.Problems(L"provides combo state 2 and has attackCompat flags of 0x0001. (skill 77)"), 1u);
    EXPECT_EQ(log.Problems(L"attackCompat flags of 0x0004. (skill 77)"), 1u);
    EXPECT_EQ(log.Problems(L"associated with profession 5 and title 48. (skill 77)"), 1u);
}

TEST_F(GmSkHelpersTest, TheTypeLineOfType29IsDroppedOnMapsOfKind5) {
    const uint32_t map = FindMap([](const ConstMissionRow& m) { return m.chapter == 5; });
    ASSERT_NE(map, kConstMissionNone);
    ConstSkillRow row{};
    row.type = 29;
    MsCliCtx()->mapId = map;
    EXPECT_EQ(GmSkGetTypeTextIdOfRow(row, 0), 1u);
    // The same row without a map gets its text back, which shows that the map and not the row
    // removed the line.
    MsCliCtx()->mapId = kConstMissionNone;
    EXPECT_EQ(GmSkGetTypeTextIdOfRow(row, 0), 51773u);
}

// ---- Ranks ---------------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, AnAttributeSkillsRankIsTheAgentsEffectiveLevel) {
    // Attributes below 51 are real ones and 51 means none; title 48 leaves out skills whose rank
    // would come from a title instead.
    const uint32_t skill =
        FindSkill([](const ConstSkillRow& r) { return r.attribute < 51 && r.title == 48; });
    ASSERT_NE(skill, 0u);
    const uint32_t attribute = ConstSkillGet(skill)->attribute;
    const uint32_t none = FindSkill([](const ConstSkillRow& r) { return r.attribute == 51 && r.title == 48; });
    ASSERT_NE(none, 0u);
    // Two agents with different levels for the same attribute, so a rank read from the wrong agent
    // would show.
    Attribute(kOther, attribute, 9);
    Attribute(kThird, attribute, -2);
    struct Case {
        uint32_t skill, agent, rank;
    };
    const Case cases[] = {
        {skill, kOther, 9}, {skill, kThird, 0}, // a negative level counts as 0
        {skill, 0, 0},      {skill, 99, 0},     // no agent, an agent without attributes
        {none, kOther, 0},  {5000, kOther, 0},  // no attribute; beyond the table
    };
    for (const Case& c : cases) EXPECT_EQ(GmSkGetSkillRank(c.skill, c.agent), c.rank) << c.skill << " " << c.agent;
}

TEST_F(GmSkHelpersTest, ATitleSkillsRankComesFromTheTitlesPoints) {
    const uint32_t skill = FindSkill([](const ConstSkillRow& r) { return r.title < 48; });
    ASSERT_NE(skill, 0u);
    const uint32_t title = ConstSkillGet(skill)->title;
    // The controlled character is set up before the first check, so the rank of 0 there comes from
    // the missing title record and not from a missing agent.
    Own();
    // No title record yet.
    EXPECT_EQ(GmSkGetSkillRank(skill, kOwnAgent), 0u);
    struct Case {
        uint32_t points, divisor, rank;
    };
    // The rank is points * 30 / divisor, capped at 15: 100 * 30 / 1000 = 3, while 2000 gives 60
    // and is cut to 15. In the last case the product exceeds 32 bits; wrapped around it would be
    // 0xE0000000 and yield 7 instead of 15.
    const Case cases[] = {
        {500, 1000, 15}, // half of the divisor already gives the top rank
        {100, 1000, 3},  {2000, 1000, 15}, {7, 0, 15}, // a divisor of 0 counts as 1
        {0x10000000, 0x20000000, 15},                  // no overflow of points x 30
    };
    for (const Case& c : cases) {
        Title(title, c.points, c.divisor);
        EXPECT_EQ(GmSkGetSkillRank(skill, kOwnAgent), c.rank) << c.points << " / " << c.divisor;
    }
    // A hero using the title skill has rank 0, and so has an agent that is not the controlled one.
    CharCliCtx()->heroAgents.push_back(CharCliHeroAgent{1, kOther, 0, 0, SvcNoPosition(), 0});
    // The title still holds the points of the last case, worth 15 to the controlled character, so
    // both zeros are due to the agent asked about.
    EXPECT_EQ(GmSkGetSkillRank(skill, kOther), 0u);
    EXPECT_EQ(GmSkGetSkillRank(skill, kThird), 0u);
}

// ---- Use on the current map ------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, MapRulesDecideWhetherASkillIsUsableHere) {
    // Each skill and map is picked so that a single rule can apply: the plain skill has neither
    // the elite bit 4 nor the barring bits 0x2080000, and the content skill differs from it by its
    // non-zero chapter.
    const uint32_t plain = FindSkill([](const ConstSkillRow& r) { return r.chapter == 0 && !(r.flags & 0x2080004); });
    const uint32_t barred = FindSkill([](const ConstSkillRow& r) { return r.chapter == 0 && (r.flags & 0x2080000); });
    const uint32_t elite = FindSkill([](const ConstSkillRow& r) { return r.chapter == 0 && (r.flags & 4); });
    const uint32_t content = FindSkill([](const ConstSkillRow& r) { return r.chapter != 0 && !(r.flags & 0x2080004); });
    const uint32_t barringMap = FindMap([](const ConstMissionRow& m) { return (m.flags & 0x40000) && m.type != 1; });
    // A low map is of type 1 with a top level other than 20. The barring flag 0x40000 is excluded
    // here, and type 1 in the barring map, so that the two rules cannot hide each other.
    const uint32_t lowMap = FindMap([](const ConstMissionRow& m) { return m.type == 1 && m.levelMax != 20 && !(m.flags & 0x40000); });
    const uint32_t openMap = FindMap([](const ConstMissionRow& m) {
        return m.type != 1 && !(m.flags & 0x40000) && m.chapter != 5;
    });
    ASSERT_TRUE(plain && barred && elite && content);
    ASSERT_NE(barringMap, kConstMissionNone);
    ASSERT_NE(lowMap, kConstMissionNone);
    ASSERT_NE(openMap, kConstMissionNone);
    // The content masks have one bit per chapter, so chapter 3, for example, is owned when bit 3
    // (value 8) is set.
    const uint32_t bit = 1u << (ConstSkillGet(content)->chapter % 32);
    struct Case {
        const char* what;
        uint32_t skill, map, maskAC, maskD, entryState;
        uint32_t usable;
    };
    // The paired cases change one input at a time. With entry state 0 the content skill needs its
    // bit in the first masks; with entry state 1 just maskD counts, so the bit in the first masks
    // no longer helps. Map 721 passes with all masks empty.
    const Case cases[] = {
        {"no skill", 0, barringMap, 0, 0, 0, 1},
        {"plain skill", plain, openMap, 0, 0, 0, 1},
        {"barred skill on a barring map", barred, barringMap, ~0u, ~0u, 0, 0},
        {"barred skill elsewhere", barred, openMap, ~0u, ~0u, 0, 1},
        {"elite skill on a low map", elite, lowMap, ~0u, ~0u, 0, 0},
        {"elite skill elsewhere", elite, openMap, ~0u, ~0u, 0, 1},
        {"content not owned", content, openMap, ~bit, ~0u, 0, 0},
        {"content owned", content, openMap, bit, 0, 0, 1},
        {"map 721 needs no content", content, 721, 0, 0, 0, 1},
        {"the entry state reads the second mask", content, openMap, bit, 0, 1, 0},
        {"the entry state reads the second mask, which has it", content, openMap, 0, bit, 1, 1},
    };
    for (const Case& c : cases) {
        MsCliCtx()->mapId = c.map;
        // Both masks get the same value, so the test does not depend on which of the two is read
        // when the entry state is 0.
        MsCliCtx()->maskA = MsCliCtx()->maskC = c.maskAC;
        MsCliCtx()->maskD = c.maskD;
        MsCliCtx()->entryState = c.entryState;
        EXPECT_EQ(GmSkIsSkillUsableHere(c.skill), c.usable) << c.what;
    }
}

TEST_F(GmSkHelpersTest, SealedDeckMapsAllowOnlyTheSeedsSkills) {
    constexpr uint32_t kSeed = 12345;
    Own();
    const uint32_t profession = 3;
    CharCliProfessionSet(kOwnAgent, profession, 0, 0);
    ASSERT_EQ(CharCliGetPrimaryProfession(kOwnAgent), profession);
    // Leaves out elite skills, the barring bits and 0x400000, and requires mark 1, so that
    // membership in the deck is what separates the two skills chosen with it.
    auto ordinary = [](const ConstSkillRow& r) { return !(r.flags & 0x2480004) && ConstSkillGetMark(r) == 1; };
    const uint32_t inDeck = FindSkill([&](const ConstSkillRow& r) {
        return ordinary(r) && r.profession == profession && ConstSealedDeckContains(r.id, kSeed, profession, false);
    });
    // Must be absent from the deck of profession 0 as well as from that of the character, since
    // being in either could make the skill usable.
    const uint32_t outOfDeck = FindSkill([&](const ConstSkillRow& r) {
        return ordinary(r) && r.profession == profession && !ConstSealedDeckContains(r.id, kSeed, profession, false) &&
               !ConstSealedDeckContains(r.id, kSeed, 0, false);
    });
    // An elite skill of another profession, with the barring bits excluded so that the refusal
    // does not come from them.
    const uint32_t foreignElite = FindSkill([&](const ConstSkillRow& r) {
        return (r.flags & 4) && r.profession != profession && r.profession != 0 && !(r.flags & 0x2080000);
    });
    ASSERT_TRUE(inDeck && outOfDeck && foreignElite);
    MsCliCtx()->mapId = 796;
    g.seed = kSeed;
    EXPECT_EQ(GmSkIsSkillUsableHere(inDeck), 1u);
    EXPECT_EQ(GmSkIsSkillUsableHere(outOfDeck), 0u);
    EXPECT_EQ(GmSkIsSkillUsableHere(foreignElite), 0u);
    // Without a seed these maps follow the content rules.
    g.seed = 0;
    // The skill refused a moment ago is usable again with the same map and character, so the seed
    // alone switches the deck rule on.
    EXPECT_EQ(GmSkIsSkillUsableHere(outOfDeck), 1u);
}

// ---- Using a bar slot ------------------------------------------------------------------------------

TEST_F(GmSkHelpersTest, ABarSlotsSkillGoesToTheTargetItsKindAllows) {
    Own();
    auto usable = [](const ConstSkillRow& r) {
        return r.type != 0 && r.type != 17 && r.type != 14 && r.chapter == 0;
    };
    const uint32_t targeted = FindSkill(usable);
    const uint32_t untargeted = FindSkill([&](const ConstSkillRow& r) { return usable(r) && r.id != targeted; });
    ASSERT_TRUE(targeted && untargeted);
    g.targetedSkill = targeted;
    // The bar has the targeted skill in slot 0 and the untargeted one in slot 1; the six other
    // slots are empty and serve the refusal at the end.
    SvcMsg(219).U(kOwnAgent).List(WordBytes({targeted, untargeted, 0, 0, 0, 0, 0, 0}))
        .List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0})).U(1).Deliver();
    struct Case {
        const char* what;
        uint32_t slot, selected, hovered;
        std::set<uint32_t> valid, targetable;
        uint32_t held;
        uint32_t target;
        std::vector<uint32_t> selections;
    };
    // The order of choice read from the cases: a valid selection the kind allows, then oneself,
    // then a valid hovered agent the kind allows, which also becomes the selection. If all are
    // refused, a valid selection is sent anyway, otherwise 0. A skill without a target kind gets 0
    // whatever is selected.
    const Case cases[] = {
        {"the selection", 0, kOther, kThird, {kOther, kThird}, {kOther, kThird, kOwnAgent}, 0, kOther, {}},
        {"oneself when the selection is refused", 0, kOther, kThird, {kOther, kThird}, {kOwnAgent, kThird}, 0,
         kOwnAgent, {}},
        {"the hovered agent, then selected", 0, kOther, kThird, {kOther, kThird}, {kThird}, 0, kThird, {kThird}},
        {"a hovered agent whose view is gone", 0, kOther, kThird, {kOther}, {kThird}, 0, kOther, {}},
        {"the selection as the last word", 0, kOther, 0, {kOther}, {}, 0, kOther, {}},
        {"nothing at all", 0, kOther, 0, {}, {kOther}, 0, 0, {}},
        {"no target kind", 1, kOther, kThird, {kOther, kThird}, {kOther}, 0, 0, {}},
        {"with the signal key", 1, 0, 0, {}, {}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        g.selected = c.selected;
        g.hovered = c.hovered;
        g.valid = c.valid;
        g.targetable = c.targetable;
        g.held = c.held;
        g.selections.clear();
        g.targetedSkill = targeted;
        SvcSentRecords().clear();
        // The cases reuse the same slots, so uses left pending by one case are dropped before the
        // next.
        CharCliCtx()->skillBars[0].pending.clear();
        EXPECT_EQ(GmSkUseSkillSlot(kOwnAgent, c.slot), 1) << c.what;
        ASSERT_FALSE(SvcSentRecords().empty()) << c.what;
        const uint32_t skill = c.slot == 0 ? targeted : untargeted;
        // The whole record is compared: request 76, skill, copy 0, the chosen target and the state
        // of the signal key.
        EXPECT_EQ(SvcSentRecords().back(), (std::vector<uint32_t>{76, skill, 0, c.target, c.held})) << c.what;
        EXPECT_EQ(g.selections, c.selections) << c.what;
    }
    // An empty slot, and another agent than the controlled one, send nothing.
    SvcSentRecords().clear();
    // Slot 5 fails for want of a skill, while the other call names a filled slot but an agent that
    // is not the controlled one.
    EXPECT_EQ(GmSkUseSkillSlot(kOwnAgent, 5), 0);
    EXPECT_EQ(GmSkUseSkillSlot(kOther, 0), 0);
    EXPECT_TRUE(SvcSentRecords().empty());
}

// ---- Descriptions ----------------------------------------------------------------------------------

// The description the helpers must build, written out from its texts.
std::wstring Description(uint32_t skill, uint32_t lo, uint32_t hi, uint32_t concise) {
    const ConstSkillRow& r = *ConstSkillGet(skill);
    // The three value pairs fill the parameters 10, 11 and 12 of the description in the order
    // scale1, scale2, third. All are scaled over the same two ranks.
    const std::wstring b = Value(r.scale1[0], r.scale1[1], lo, hi), c = Value(r.scale2[0], r.scale2[1], lo, hi),
                       a = Value(r.third[0], r.third[1], lo, hi);
    std::wstring attribute;
    // A title wins over an attribute, so the attribute is not looked at for title skills. Type 8
    // shows no attribute line even if its row names one.
    if (r.title < 48) attribute = W(TextEncodeParams(97702, 10u, TextEncode(ConstTitleGet(r.title)->name), 0u));
    else if (r.attribute == 51 || r.type == 8) attribute = W(TextEncode(1));
    else attribute = W(TextEncodeParams(878, 10u, TextEncode(ConstAttribGetName(r.attribute)), 0u));
    const std::wstring body =
        W(TextEncodeParams(concise ? r.description : r.description2, 10u, b.c_str(), 11u, c.c_str(), 12u, a.c_str(), 0u));
    // The type comes from the helper under test, so this comparison covers how the parts are
    // joined; the ids themselves are checked in the type line table. Type text 1 is empty and
    // switches to frame 877, which has no place for a type.
    const TextId t = GmSkGetTypeTextId(skill, 0);
    if (t == 1) return W(TextEncodeParams(877, 10u, body.c_str(), 11u, attribute.c_str(), 0u));
    return W(TextEncodeParams(876, 10u, TextEncode(t), 11u, body.c_str(), 12u, attribute.c_str(), 0u));
}

TEST_F(GmSkHelpersTest, DescriptionsShowTheirValuesOverTheRanksOfTheirKind) {
    // The first value pair must differ between its ends, so that the ranks have an effect on the
    // text; type 8 is left out because it would have no attribute line.
    const uint32_t attribute = FindSkill([](const ConstSkillRow& r) {
        return r.attribute < 51 && r.title == 48 && r.type != 8 && r.scale1[0] != r.scale1[1];
    });
    const uint32_t title = FindSkill([](const ConstSkillRow& r) { return r.title < 48; });
    ASSERT_TRUE(attribute && title);
    // Both settings are run because each selects a different description text. Attribute skills
    // range over ranks 0 to 12 and title skills over 0 to 15.
    for (uint32_t concise : {0u, 1u}) {
        g.concise = concise;
        EXPECT_EQ(W(GmSkDescribeRange(attribute)), Description(attribute, 0, 12, concise)) << concise;
        EXPECT_EQ(W(GmSkDescribeRange(title)), Description(title, 0, 15, concise)) << concise;
        EXPECT_EQ(W(GmSkDescribeAtRank(attribute, 7)), Description(attribute, 7, 7, concise)) << concise;
        // Passes the opposite of the current preference, which proves that the argument overrides
        // it.
        EXPECT_EQ(W(GmSkDescribeRangeAs(attribute, 1 - concise)), Description(attribute, 0, 12, 1 - concise));
    }
    // The range really runs from rank 0 to rank 12.
    const ConstSkillRow& r = *ConstSkillGet(attribute);
    // Built without the Description helper, so the end ranks 0 and 12 are confirmed on their own
    // and not just by two texts that agree.
    const std::wstring range = W(TextEncodeParams(859, 1u, ConstSkillScale(0, r.scale1[0], r.scale1[1]), 2u,
                                                  ConstSkillScale(12, r.scale1[0], r.scale1[1]), 0u));
    const std::wstring text = W(GmSkDescribeRange(attribute));
    EXPECT_NE(text.find(range.substr(0, range.size())), std::wstring::npos);
}

TEST_F(GmSkHelpersTest, SkillsBeyondTheTableAreDescribedAsNoText) {
    SvcLog log;
    const std::wstring none = W(TextEncode(1));
    EXPECT_EQ(W(GmSkDescribe(kConstSkillNone, 0, 12, 0)), none);
    EXPECT_EQ(W(GmSkDescribeRange(9000)), none);
    EXPECT_EQ(W(GmSkGetAttributeText(9000)), none);
    EXPECT_EQ(GmSkGetTypeTextId(9000, 0), 1u);
    EXPECT_EQ(GmSkGetActivationTime(9000), 0.0f);
    // One problem for each of the four calls with 9000: the description, the attribute text, the
    // type id and the activation time. kConstSkillNone is 3422 and is reported just like any other
    // id beyond the table.
    EXPECT_EQ(log.Problems(L"skill 9000 is beyond the skill table"), 4u);
    EXPECT_EQ(log.Problems(L"skill 3422 is beyond the skill table"), 1u);
    // The usability check does tell them apart: an unknown id is refused, while kConstSkillNone
    // counts as no skill and passes, as skill 0 does.
    EXPECT_EQ(GmSkIsSkillUsableHere(9000), 0u);
    EXPECT_EQ(GmSkIsSkillUsableHere(kConstSkillNone), 1u);
}

TEST_F(GmSkHelpersTest, TheAttributeLineNamesTheAttribute) {
    const uint32_t skill = FindSkill([](const ConstSkillRow& r) { return r.attribute < 51; });
    const uint32_t none = FindSkill([](const ConstSkillRow& r) { return r.attribute == 51; });
    ASSERT_TRUE(skill && none);
    EXPECT_EQ(W(GmSkGetAttributeText(skill)), W(TextEncode(ConstAttribGetName(ConstSkillGet(skill)->attribute))));
    EXPECT_EQ(W(GmSkGetAttributeText(none)), W(TextEncode(1)));
    // The type text is the plain variant, the one with 1 as second argument, whereas descriptions
    // use the id asked for with 0.
    EXPECT_EQ(W(GmSkGetTypeText(skill)), W(TextEncode(GmSkGetTypeTextId(skill, 1))));
}

} // namespace

} // namespace uiskill_gm_sk_helpers_test
