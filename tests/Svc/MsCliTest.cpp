// The mission service: its record (construction, reset), the content masks, the message
// tables against their field lists, the handlers, the queries and the language requests.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Const/ConstMap.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcTest.h"

#include <sstream>

using namespace svctest;

namespace {

// The fixture runs each mission test against a clean context with no network traffic. SetUp clears
// the login state and the territory, then swaps the road's entries for empty lambdas, so code that
// asks for a map server, connects, cancels, leaves or starts a timer runs through without effect.
// Tests then write fields through Ctx() or deliver messages, and read the outcome back through the
// MissionCli queries.
class MsCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        GcLoginResetForTest();
        GcSetTerritory(0);
        // Requests of the road stay here: nothing is queued with the connection client.
        MsCliRoadSetDefaults();
        // The reference is to the live table, so the assignments below take effect for the code
        // under test. The defaults are set first, so an entry not replaced here keeps its default
        // rather than what an earlier test left.
        MsCliRoad& road = MsCliRoadGet();
        road.requestDefaultMapServer = [] {};
        road.requestMapServer = [](uint32_t, uint32_t, uint32_t, int32_t, const wchar_t*, const uint8_t*,
                                   const uint8_t*, uint32_t) {};
        road.connectGame = [](uint32_t, uint32_t, const ExeSockAddr*, uint32_t, uint32_t, uint32_t) {};
        road.cancelRequests = [](uint32_t) {};
        road.leaveGame = [] {};
        road.timerAdd = [](void (*)(const EvtMessage*, const void*), uint32_t, float) {};
        road.timerRemove = [](void (*)(const EvtMessage*, const void*), uint32_t) {};
    }
    void TearDown() override {
        // The road, the login state and the territory are reached through free functions and
        // outlive the fixture object. Without this a later test would start with the silent road
        // or a foreign territory. The base fixture goes down last because it was set up first.
        MsCliRoadSetDefaults();
        GcLoginResetForTest();
        GcSetTerritory(0);
        SvcFixture::TearDown();
    }
    MissionCliContext* Ctx() { return MsCliCtx(); }
};

// ---- Construction, reset and queries -----------------------------------------------------------

TEST_F(MsCliTest, BeforeTheFirstMapEntryEveryQueryAnswersItsSentinel) {
    // 877 is what the map queries answer while no map is set. Map ids run from 0 to 876, so it
    // can't be mistaken for a real one. The value and type queries answer 0 in that state.
    EXPECT_EQ(MissionCliGetMapId(), 877u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 877u);
    EXPECT_EQ(MissionCliGetInstanceType(), 2u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 18u);
    EXPECT_EQ(MissionCliGetPlayerNumber(), 0u);
    EXPECT_EQ(MissionCliIsInGame(), 0u);
    EXPECT_EQ(MissionCliIsObserving(), 0u);
    EXPECT_EQ(MissionCliIsConnecting(), 0u);
    EXPECT_EQ(MissionCliGetMapValue(), 0u);
    EXPECT_EQ(MissionCliGetMapType(), 0u);
    EXPECT_EQ(MissionCliGetCharacterName()[0], 0);
    EXPECT_EQ(MissionCliGetAccountEmail()[0], 0);
    // The unknown mark in maskC means that the masks have not been computed yet. It differs from
    // 0, which is a valid computed mask.
    EXPECT_EQ(Ctx()->maskC, kMsCliMaskUnknown);
    EXPECT_EQ(Ctx()->clock, nullptr);
    EXPECT_EQ(Ctx()->manifestPhase, 2u);
    EXPECT_EQ(Ctx()->downloadKind, 4u);
    EXPECT_EQ(Ctx()->manifestMapId, 877u);
    // One version per map id: indexes 0 to 876 are valid, and the unset manifestMapId of 877 lies
    // one past the end.
    EXPECT_EQ(Ctx()->manifestCache.versions.size(), 877u);
    EXPECT_EQ(Ctx()->manifestCache.flags, kMsCliManifestChanged);
    // Both pointers start on the same table. They part only while a tournament list is being
    // received, so equal pointers also mean that no list is open.
    EXPECT_EQ(Ctx()->tournShown, &Ctx()->tournTables[0]);
    EXPECT_EQ(Ctx()->tournFilling, &Ctx()->tournTables[0]);
}

// Each field is moved away from its default before the reset, so a field that survives can be told
// from one that was merely never changed. The expectations then fall into two groups: values kept
// across a disconnect and values put back to their sentinels.
TEST_F(MsCliTest, ResetKeepsTheOwnMapPlayerNumberMasksAndCharacter) {
    MissionCliContext* c = Ctx();
    const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    MissionCliSetCharacter(id);
    MissionCliSetCharacterName(L"Ione Vantry");
    MissionCliSetAccountEmail(L"ione@example.test");
    // Both map ids get 12, yet only the own one keeps it: after the reset the current map answers
    // 877 and the own map still 12. The instance type splits in the same way, into 2 and 1.
    c->mapId = c->ownMapId = 12;
    c->instanceType = c->ownInstanceType = 1;
    c->district = 3;
    c->districtLanguage = 2;
    c->playerNumber = 6;
    c->playFlags = kMsCliPlayInGame | kMsCliPlayObserving;
    c->entryState = kMsCliEntryGameRequest;
    c->mapValue = 9;
    c->maskA = 1;
    c->maskC = 3;
    c->clock = new MsCliClock{};
    c->announcement.assign(10, L'a');
    c->tournRegistrations.push_back({});
    // This imitates a list that was being received when the reset came. The filling pointer has to
    // return to table 0, or later slots would go to a table that is not shown.
    c->tournFilling = &c->tournTables[1];
    // The entries vector owns the team through a unique_ptr, while byParty borrows the raw
    // pointer. The two have to be emptied together, since a pointer left in byParty would dangle.
    c->teams.entries.push_back(std::make_unique<MsnTeamEntry>());
    c->teams.byParty.push_back(c->teams.entries.back().get());
    c->scores.scores.push_back(std::make_unique<MsnScoreEntry>());
    c->serverTimeOffset = 12345;
    MsCliContextReset(c);
    EXPECT_EQ(MissionCliGetMapId(), 877u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 12u);
    EXPECT_EQ(c->ownInstanceType, 1u);
    EXPECT_EQ(MissionCliGetInstanceType(), 2u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 18u);
    EXPECT_EQ(MissionCliGetPlayerNumber(), 6u);
    EXPECT_EQ(MissionCliIsInGame(), 0u);
    EXPECT_EQ(MissionCliIsConnecting(), 0u);
    EXPECT_EQ(MissionCliGetMapValue(), 0u);
    // The name is cleared although the character's 16-byte record and the account email, both
    // checked below, are kept.
    EXPECT_EQ(MissionCliGetCharacterName()[0], 0);
    EXPECT_EQ(std::wstring(MissionCliGetAccountEmail()), L"ione@example.test");
    EXPECT_EQ(std::memcmp(MissionCliGetCharacterRecord(), id, 16), 0);
    EXPECT_EQ(c->maskA, 1u);
    EXPECT_EQ(c->maskC, 3u);
    EXPECT_EQ(c->clock, nullptr);
    EXPECT_TRUE(c->announcement.empty());
    EXPECT_TRUE(c->tournRegistrations.empty());
    EXPECT_EQ(c->tournFilling, &c->tournTables[0]);
    EXPECT_TRUE(c->teams.entries.empty());
    EXPECT_TRUE(c->scores.scores.empty());
    EXPECT_EQ(c->serverTimeOffset, 0);
}

TEST_F(MsCliTest, NamesAndEmailAreCutToTheirFields) {
    MissionCliSetCharacterName(L"Abcdefghijklmnopqrstuvwxyz");
    // The field holds 20 characters with its terminator, so the 26 letters are cut after the 19th,
    // the s.
    EXPECT_EQ(std::wstring(MissionCliGetCharacterName()), L"Abcdefghijklmnopqrs");
    MissionCliSetAccountEmail(std::wstring(100, L'm').c_str());
    // By the same rule the email keeps 63 of 100 characters in a field of 64.
    EXPECT_EQ(std::wstring(MissionCliGetAccountEmail()).size(), 63u);
}

// The first map id whose constant record satisfies the test.
template <class F>
uint32_t FindMap(F test) {
    // The constant record is viewed as an array of 32-bit words so that the tests can pick by
    // position. As the map word queries below confirm, w[0] is the kind, w[1] the world index,
    // w[3] the type and w[4] the flags.
    for (uint32_t m = 0; m < kConstMissionCount; ++m)
        if (test(reinterpret_cast<const uint32_t*>(ConstMissionGet(m)))) return m;
    // Reached when no record fits. Callers must compare with this value before they use the result
    // as a map id.
    return kConstMissionNone;
}

// Territory -2 makes every tested map mixed, even the unset map 877. With territory 0 the map
// decides: type 4 is mixed, type 6 and maps with flag 0x40000 are mixed in instance type 1 but not
// in 0, and a plain map is not.
TEST_F(MsCliTest, MixedTerritoryFollowsTheMapTypeTerritoryAndInstance) {
    const uint32_t type4 = FindMap([](const uint32_t* w) { return w[3] == 4; });
    // Excluding the flag here, and types 4 and 6 in the next search, leaves one possible cause for
    // each expected result. A map that had both would pass even if one of the two rules were
    // broken.
    const uint32_t type6 = FindMap([](const uint32_t* w) { return w[3] == 6 && !(w[4] & 0x40000); });
    const uint32_t flagged = FindMap([](const uint32_t* w) { return w[3] != 4 && w[3] != 6 && (w[4] & 0x40000); });
    const uint32_t plain = FindMap([](const uint32_t* w) { return w[3] != 4 && w[3] != 6 && !(w[4] & 0x40000); });
    // Only the plain map is indispensable, because the base cases use it. The other kinds depend
    // on the constant table, and their cases are added below only when a map was found.
    ASSERT_NE(plain, kConstMissionNone);
    struct Case {
        uint32_t map;
        uint32_t instance;
        int32_t territory;
        uint32_t mixed;
    };
    std::vector<Case> cases = {
        {plain, 1, 0, 0}, {plain, 0, -2, 1}, {plain, 1, -2, 1}, {plain, 2, -2, 1}, {877, 2, -2, 1}, {877, 2, 0, 0},
    };
    if (type4 != kConstMissionNone) cases.push_back({type4, 0, 0, 1});
    if (type6 != kConstMissionNone) {
        cases.push_back({type6, 1, 0, 1});
        cases.push_back({type6, 0, 0, 0});
    }
    if (flagged != kConstMissionNone) {
        cases.push_back({flagged, 1, 0, 1});
        cases.push_back({flagged, 0, 0, 0});
    }
    // The fields are written straight into the context, so no map entry is needed. The three
    // numbers in the message identify the failing combination.
    for (const Case& c : cases) {
        Ctx()->mapId = c.map;
        Ctx()->instanceType = c.instance;
        GcSetTerritory(c.territory);
        EXPECT_EQ(MissionCliIsMixedTerritory(), c.mixed) << c.map << " " << c.instance << " " << c.territory;
    }
}

TEST_F(MsCliTest, MapWordsComeFromTheCurrentMapsRecord) {
    const uint32_t map = FindMap([](const uint32_t* w) { return w[0] == 5; });
    // The table need not contain a map of kind 5, in which case this part is skipped and the
    // comparison with map 10 still covers the query.
    if (map != kConstMissionNone) {
        Ctx()->mapId = map;
        EXPECT_EQ(MissionCliMapKindIs5(), 1u);
    }
    Ctx()->mapId = 10;
    // The expectations are read from the same record the queries use, so the test checks which
    // word each query picks and doesn't depend on the values in the table.
    const uint32_t* w = reinterpret_cast<const uint32_t*>(ConstMissionGet(10));
    EXPECT_EQ(MissionCliGetMapType(), w[3]);
    EXPECT_EQ(MissionCliGetMapWorldIndex(), w[1]);
    EXPECT_EQ(MissionCliGetMapFlags(), w[4]);
    EXPECT_EQ(MissionCliMapKindIs5(), w[0] == 5 ? 1u : 0u);
    Ctx()->mapId = 877;
    // 877 has no record to read, so the query has to answer 0 without looking one up.
    EXPECT_EQ(MissionCliMapKindIs5(), 0u);
}

TEST_F(MsCliTest, FlagQueriesReadTheirBits) {
    Ctx()->playFlags = kMsCliPlayFlag2 | kMsCliPlayObserving;
    // Two unrelated bits are set together, so a query that compared the whole word instead of
    // testing its own bit would fail. Connecting is true for either request bit, as the next
    // assignment shows with the game request alone.
    Ctx()->entryState = kMsCliEntrySpecialMode | kMsCliEntryMapServerRequest;
    EXPECT_EQ(MissionCliGetPlayFlag2(), 1u);
    EXPECT_EQ(MissionCliGetSessionFlag3(), 0u);
    EXPECT_EQ(MissionCliIsObserving(), 1u);
    EXPECT_EQ(MissionCliIsInGame(), 0u);
    EXPECT_EQ(MissionCliGetMapStateBit0(), 1u);
    EXPECT_EQ(MissionCliIsConnecting(), 1u);
    Ctx()->entryState = kMsCliEntryGameRequest;
    EXPECT_EQ(MissionCliIsConnecting(), 1u);
    Ctx()->entryState = kMsCliEntryInstanceInfo;
    // Waiting for the instance info is not a request, so it doesn't count as connecting.
    EXPECT_EQ(MissionCliIsConnecting(), 0u);
    Ctx()->serverTimeOffset = 10000000; // one second ahead
    EXPECT_EQ(MissionCliGetServerTime(), kSvcTestFileTime + 10000000);
    // The offset is signed and counts file-time units of 100 ns, so -20000000 puts the server two
    // seconds behind the local clock.
    Ctx()->serverTimeOffset = -20000000;
    EXPECT_EQ(MissionCliGetServerTime(), kSvcTestFileTime - 20000000);
}

// ---- Content masks ---------------------------------------------------------------------------------

constexpr uint64_t B(uint32_t n) { return uint64_t(1) << n; }

// Every row gives the account's chapter and feature bits and the four masks they must yield. Take
// chapters 1 and 5: chapter 1 adds 0x4 to both C and D, chapter 5 adds 0x8 to D alone, and bit 0
// joins any mask that is not empty, which gives C 0x5 and D 0xD.
TEST_F(MsCliTest, ContentMasksFollowTheContentTable) {
    struct Case {
        uint64_t chapters, features;
        uint32_t c, d, a, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {B(0), 0, 0x3, 0x3, 0, 0},
        {B(3), 0, 0, 0x3, 0, 0},
        {B(1) | B(5), 0, 0x5, 0xD, 0, 0},
        {B(20), 0, 0, 0, 0x3, 0},
        {B(22), 0, 0, 0, 0x9, 0},
        {B(40) | B(42), 0, 0, 0, 0, 0xB},
        {0, B(17), 0x11, 0x11, 0, 0},
        {0, B(32), 0, 0x11, 0, 0},
        {0, B(33), 0x21, 0x21, 0, 0},
        {0, B(18), 0, 0, 0x11, 0x11},
        // Chapters and features the table does not look at.
        {B(6) | B(23) | B(39) | B(43), B(16) | B(19) | B(34), 0, 0, 0, 0},
        // The account's "all chapters" bit, as the login makes it effective.
        {B(62), 0, 0x1F, 0x1F, 0, 0},
    };
    for (const Case& c : cases) {
        GcLoginSetMasksForTest(c.chapters, c.features, 0);
        // The masks of the previous row would otherwise still be in place, and the queries would
        // return them without looking at the new account bits.
        MissionCliResetContentMasks();
        EXPECT_EQ(MissionCliGetContentMask3(), c.c) << std::hex << c.chapters << " " << c.features;
        EXPECT_EQ(MissionCliGetContentMask2(), c.d) << std::hex << c.chapters << " " << c.features;
        // This query answers A and C merged, so its expectation is built from two columns. B is
        // not part of any of the three queries and is read from the context.
        EXPECT_EQ(MissionCliGetContentMask(), c.a | c.c) << std::hex << c.chapters << " " << c.features;
        EXPECT_EQ(Ctx()->maskB, c.b) << std::hex << c.chapters << " " << c.features;
    }
}

TEST_F(MsCliTest, MasksAreComputedOnceUntilReset) {
    GcLoginSetMasksForTest(B(0) | B(20), B(17), 0);
    // This has to be checked before the first query, because that query computes all four masks at
    // once.
    EXPECT_EQ(Ctx()->maskC, kMsCliMaskUnknown);
    // Chapter 0 gives C 0x3 and feature 17 adds 0x11, together 0x13. Chapter 20 gives A 0x3, whose
    // bits C already has, so the merged answer stays 0x13.
    EXPECT_EQ(MissionCliGetContentMask(), 0x13u);
    EXPECT_EQ(Ctx()->maskA, 0x3u);
    EXPECT_EQ(Ctx()->maskB, 0x0u);
    EXPECT_EQ(Ctx()->maskD, 0x13u);
    // The account changes: the kept masks stand until they are reset.
    GcLoginSetMasksForTest(0, 0, 0);
    EXPECT_EQ(MissionCliGetContentMask(), 0x13u);
    EXPECT_EQ(MissionCliGetContentMask2(), 0x13u);
    MissionCliResetContentMasks();
    EXPECT_EQ(MissionCliGetContentMask(), 0u);
    // The disconnect reset leaves them alone.
    GcLoginSetMasksForTest(B(2), 0, 0);
    MsCliContextReset(Ctx());
    // The stored 0 is a computed result and not the unknown mark. Had the reset dropped the masks,
    // chapter 2 would now show up in the answer.
    EXPECT_EQ(MissionCliGetContentMask(), 0u);
}

// Message 385 overrides what was worked out from the account. The login masks stay set throughout,
// which is why the same 0x1F returns once the content masks are reset.
TEST_F(MsCliTest, ServerMasksReplaceComputedOnesUntilReset) {
    Rec().Watch(kUiContentMasksChanged);
    GcLoginSetMasksForTest(B(0) | B(1) | B(2), B(17), 0);
    EXPECT_EQ(MissionCliGetContentMask3(), 0x1Fu);
    EXPECT_EQ(SvcMsg(385).U(0).U(0).U(0).U(0).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiContentMasksChanged), 1u);
    EXPECT_EQ(Rec().Last(kUiContentMasksChanged).first, 0);
    // Zeros from the server count as real masks. If they were taken for unknown, the queries would
    // compute 0x1F from the account again.
    EXPECT_EQ(MissionCliGetContentMask(), 0u);
    EXPECT_EQ(MissionCliGetContentMask2(), 0u);
    EXPECT_EQ(MissionCliGetContentMask3(), 0u);
    EXPECT_EQ(Ctx()->maskB, 0u);
    // The bytes are C, D, A and B in that order.
    EXPECT_EQ(SvcMsg(385).U(1).U(2).U(4).U(8).Deliver(), 1);
    EXPECT_EQ(MissionCliGetContentMask3(), 1u);
    EXPECT_EQ(MissionCliGetContentMask2(), 2u);
    // A is 4 and C is 1, which merge to 5. Each byte is a different single bit, so a swapped pair
    // would change at least one of these answers.
    EXPECT_EQ(MissionCliGetContentMask(), 5u);
    EXPECT_EQ(Ctx()->maskB, 8u);
    MissionCliResetContentMasks();
    EXPECT_EQ(MissionCliGetContentMask3(), 0x1Fu);
}

// ---- Message tables against their field lists ------------------------------------------------------

// Field lists written as the protocol documents them: "u8 u32*6 wstr64 bytes16 count<=1024*1 data
// repeat<=8{ w32 w32x2 p32" (p32: the player-number word 0x50).
std::vector<uint32_t> Parse(const std::string& list) {
    // Turns a readable field list into the words of a message table row. The low four bits of a
    // word hold the field's kind and the bits from 8 up a size or a limit: "u8" becomes 0x104,
    // "bytes16" 0x1005, "wstr64" 0x4017 and "repeat<=8" 0x80C.
    std::vector<uint32_t> out;
    std::istringstream in(list);
    std::string tok;
    while (in >> tok) {
        uint32_t times = 1;
        const size_t star = tok.find('*');
        // For plain fields the star repeats the word, so "u32*6" yields six of them. In a count
        // token it precedes the element size and has to stay for the count branch.
        if (star != std::string::npos && tok.compare(0, 5, "count") != 0) {
            times = uint32_t(std::stoul(tok.substr(star + 1)));
            tok = tok.substr(0, star);
        }
        uint32_t w = 0;
        if (tok == "u8") w = 0x104;
        else if (tok == "u16") w = 0x204;
        else if (tok == "u32") w = 0x404;
        else if (tok == "w32") w = 0x10;
        else if (tok == "p32") w = 0x50;
        else if (tok == "w32x2") w = 0x12;
        else if (tok == "w32x3") w = 0x3;
        else if (tok == "data") w = 0x6;
        else if (tok.compare(0, 5, "bytes") == 0) w = uint32_t(std::stoul(tok.substr(5))) << 8 | 5;
        else if (tok.compare(0, 4, "wstr") == 0) w = uint32_t(std::stoul(tok.substr(4))) << 8 | 0x17;
        else if (tok.compare(0, 8, "count<=") == 0 || tok.compare(0, 7, "count<=") == 0) {
            const size_t s = tok.find('*');
            // The digits start after the seven characters of "count<=" and end at the star.
            const uint32_t n = uint32_t(std::stoul(tok.substr(7, s - 7)));
            const uint32_t size = uint32_t(std::stoul(tok.substr(s + 1)));
            // The element size is stored as a power of two: size 1 gives shift 0 and size 4 would
            // give 2. With shift 0, "count<=1024*1" becomes 0x4000B.
            uint32_t shift = 0;
            while ((1u << shift) < size) ++shift;
            w = n << 8 | shift << 4 | 0xB;
        } else if (tok.compare(0, 8, "repeat<=") == 0) {
            w = uint32_t(std::stoul(tok.substr(8))) << 8 | 0xC;
        } else {
            // An unknown token fails the test by name. The word 0 is still pushed, so the row
            // comparison fails as well instead of passing with a field short.
            ADD_FAILURE() << "token " << tok;
        }
        for (uint32_t k = 0; k < times; ++k) out.push_back(w);
    }
    return out;
}

// Shared by 374 and 377, which add and replace a slot with the same 23 fields.
const char* const kTournSlot = "u32 u8 u32*6 u8*5 u16*5 u32 u8 u8 u32 u8";

// The fields leave out the message code, which the row tests insert in front because a table row
// starts with it.
struct FieldList {
    uint32_t code;
    std::string fields;
};

std::vector<FieldList> IncomingLists() {
    return {
        {371, "u8"}, {372, ""}, {373, ""}, {374, kTournSlot}, {375, "u32"}, {376, "u32"}, {377, kTournSlot},
        {378, "u32 u16 u8 wstr64"}, {379, "u32 u16"}, {380, "u32 u16 u8 wstr64"},
        {381, "u16 wstr64 wstr6 u16 u8*4 u16*2 u8*4 u16*2 u32*3 u8"}, {382, "u32 u16 u8"}, {383, "u8"},
        {384, ""}, {385, "u8*4"}, {386, "wstr20"}, {388, ""}, {389, "u32"}, {390, "wstr122 u8 u32 u32"},
        {391, "u32"}, {392, "wstr122 u8"}, {393, "u32"}, {394, "bytes16 wstr20 u16 count<=1024*1 data"},
        {395, ""}, {396, ""}, {397, "u32"}, {398, "u8"}, {399, "u16"}, {400, ""}, {401, "u16 u16 u32"},
        {402, "u8 u32"}, {403, "u16"}, {404, "u16 u8 u8 u8 u32 wstr64 repeat<=8 wstr20"}, {405, "u16 u8"},
        {406, "u8"}, {407, "u32 w32x2 u16 u8 u8 bytes8"}, {408, "count<=1024*1 data"}, {409, "u8 u16 u32"},
        {410, "u8"}, {411, "p32 u16 u8 u32 u8 u8"}, {412, "u32"}, {413, "u16"}, {414, "wstr122"},
        {415, "u32 u16 u16 u8 u8 u8 repeat<=2 u8*7 u16 u8 wstr48"}, {416, ""}, {417, "repeat<=16 u16 u32"},
        {418, "u8 wstr122 wstr122 u8 u32 u32 u32 u32"}, {419, "u8"}, {420, "u8 u8 u32 u32 u32 u32"},
        {421, "u8 wstr122 wstr122"},
        {422, "p32 u16 u8 u32 u8 u8 u32 w32x2 u16 u8 u8 wstr20 bytes8"},
        {423, "bytes24 u32 u8 u16 u8 u32"}, {424, "u8 u8 u32 wstr122 u32 wstr122 u32 u8 u8"}, {425, "u8"},
        {426, "u8 u32"}, {427, "u8 u32"}, {428, "u8"}, {429, "u32"}, {430, "u16 u32 u32 wstr20"},
        {431, "u16 u32 u8 u8 u8 wstr20"}, {432, "u16 u8*5 u16 u8 u32 u32 wstr32 wstr6"}, {433, "wstr122"},
        {434, "u32"}, {435, "u16 u8 u32"},
    };
}

TEST_F(MsCliTest, EveryIncomingCodeHasTheRowOfItsFieldList) {
    const std::vector<FieldList> lists = IncomingLists();
    // Codes 371 to 435 are 65 numbers, and 387 has no row, which leaves 64. The count catches an
    // entry dropped from the list, which the loop alone would not notice.
    ASSERT_EQ(lists.size(), 64u);
    for (const FieldList& l : lists) {
        const MsgInDef* row = SvcInRow(l.code);
        ASSERT_NE(row, nullptr) << l.code;
        ASSERT_NE(row->handler, nullptr) << l.code;
        std::vector<uint32_t> want = Parse(l.fields);
        want.insert(want.begin(), l.code);
        // The row's own wordCount bounds the copy, so a row that is too short or too long fails
        // just as a wrong word does.
        EXPECT_EQ(std::vector<uint32_t>(row->format, row->format + row->wordCount), want) << l.code;
    }
    EXPECT_EQ(SvcInRow(387), nullptr);
}

TEST_F(MsCliTest, EveryOutgoingCodeHasTheRowOfItsFieldList) {
    const std::vector<FieldList> lists = {
        {142, ""}, {143, ""}, {144, ""}, {145, "wstr20 bytes8"}, {146, ""}, {147, "u16 u8"}, {148, "u32"},
        {150, ""}, {151, "bytes16"}, {152, "u8 u8"}, {153, "count<=112*1 data"}, {154, "u16"}, {155, "u8"},
        {156, "u8"}, {157, "u32 u16 u8"},
    };
    uint32_t largest = 0;
    // The acquired channel has to be released at the end.
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    ASSERT_NE(ch, nullptr);
    for (const FieldList& l : lists) {
        const MsgOutDef* row = MsgChannelGetOutDef(ch, l.code);
        std::vector<uint32_t> want = Parse(l.fields);
        want.insert(want.begin(), l.code);
        // This is an EXPECT because an ASSERT would return from the test on a mismatch and skip
        // the release below.
        EXPECT_EQ(std::vector<uint32_t>(row->format, row->format + row->wordCount), want) << l.code;
    }
    MsgChannelRelease(ch);
}

// ---- Handlers ---------------------------------------------------------------------------------------

// The state a message of a later source must leave as it was.
struct Snapshot {
    uint32_t masks[4], entry, play, map, own, inst, lang, player, value, event;
    int32_t district;
    std::wstring name;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const MissionCliContext* c) {
    // The braces fill the members by position. Many of them are uint32_t, so two swapped values
    // would compile without complaint.
    return {{c->maskA, c->maskB, c->maskC, c->maskD}, c->entryState, c->playFlags, c->mapId, c->ownMapId,
            c->instanceType, c->districtLanguage, c->playerNumber, c->mapValue, c->eventValue, c->district,
            c->characterName};
}

// A message of a code with every field zero (a repeated group given once), or with every
// field at its largest (numbers all ones, texts and lists full, a group repeated its most).
SvcMsg Filled(uint32_t code, const std::string& fields, bool largest = false) {
    // Builds a message from the same list that checks its table row, so the fields delivered and
    // the fields declared can't drift apart.
    SvcMsg m(code);
    std::vector<std::string> toks;
    {
        std::istringstream in(fields);
        std::string tok;
        while (in >> tok) toks.push_back(tok);
    }
    auto emit = [&](const std::string& tok) {
        uint32_t times = 1;
        const size_t star = tok.find('*');
        if (star != std::string::npos && tok.compare(0, 5, "count") != 0) times = uint32_t(std::stoul(tok.substr(star + 1)));
        for (uint32_t k = 0; k < times; ++k) {
            if (tok.compare(0, 4, "wstr") == 0) {
                // One character less than the field's size leaves room for the terminator:
                // "wstr20" gets 19.
                m.Str(largest ? std::wstring(std::stoul(tok.substr(4)) - 1, L'W') : L"");
            } else if (tok.compare(0, 5, "bytes") == 0) {
                m.Bytes(largest ? std::string(std::stoul(tok.substr(5)), '\xFF') : "");
            } else if (tok.compare(0, 5, "count") == 0) {
                const size_t s = tok.find('*');
                // The list is given in bytes, the element limit times the element size.
                const size_t n = std::stoul(tok.substr(7, s - 7)) * std::stoul(tok.substr(s + 1));
                m.List(largest ? std::string(n, '\xEE') : "");
            } else if (tok == "data") {
                // The List call for the count token has already supplied the contents, so this
                // token adds nothing.
                continue;
            } else if (tok.rfind("u8", 0) == 0) {
                m.U(largest ? 0xFF : 0);
            } else if (tok.rfind("u16", 0) == 0) {
                m.U(largest ? 0xFFFF : 0);
            } else if (tok == "w32x2") {
                // One token stands for two words, so two values have to go in or the later fields
                // would shift.
                m.U(largest ? ~0u : 0).U(largest ? ~0u : 0);
            } else {
                m.U(largest ? ~0u : 0);
            }
        }
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].compare(0, 8, "repeat<=") == 0) {
            // A group runs to the end of its list, which is why the loop ends after it. At its
            // largest, "repeat<=16 u16 u32" writes 16 pairs, 32 values.
            const uint32_t n = largest ? uint32_t(std::stoul(toks[i].substr(8))) : 1;
            m.Repeat(n);
            for (uint32_t r = 0; r < n; ++r)
                for (size_t j = i + 1; j < toks.size(); ++j) emit(toks[j]);
            break;
        }
        emit(toks[i]);
    }
    return m;
}
SvcMsg Zeros(uint32_t code, const std::string& fields) { return Filled(code, fields, false); }

TEST_F(MsCliTest, EveryMessageAtItsExtremesIsAcceptedAndKeepsTheConnection) {
    // Many handlers pass their data on to other services. The fakes receive those calls, and the
    // links scope keeps changes to the service links within this test.
    SvcFakeNeighbours fake;
    SvcTestLinksScope links;
    for (const FieldList& l : IncomingLists()) {
        for (bool largest : {false, true}) {
            // Each message starts from a reset context, so a result can't depend on what the
            // message before it left behind, such as an open tournament list.
            MsCliContextReset(Ctx());
            EXPECT_EQ(Filled(l.code, l.fields, largest).Deliver(), 1) << l.code << (largest ? " largest" : " zero");
        }
    }
    // The largest character name keeps its terminator.
    EXPECT_EQ(Filled(386, "wstr20", true).Deliver(), 1);
    EXPECT_EQ(std::wstring(MissionCliGetCharacterName()), std::wstring(19, L'W'));
}

TEST_F(MsCliTest, MessagesOfLaterSourcesAreAcceptedAndChangeNothing) {
    SvcFakeNeighbours fake;
    const uint32_t later[] = {399};
    // Values other than the defaults are needed here, since a handler that wrongly reset them
    // would go unnoticed if they already held their sentinels.
    Ctx()->mapId = 10;
    Ctx()->district = 4;
    // The recorder notes only codes it was told to watch, so the empty check below speaks for
    // these five.
    for (uint32_t code : {0x10000006u, 0x10000089u, 0x10000092u, 0x10000113u, 0x1000010Cu}) Rec().Watch(code);
    for (const FieldList& l : IncomingLists()) {
        if (std::find(std::begin(later), std::end(later), l.code) == std::end(later)) continue;
        const Snapshot before = Take(Ctx());
        EXPECT_EQ(Zeros(l.code, l.fields).Deliver(), 1) << l.code;
        EXPECT_TRUE(Take(Ctx()) == before) << l.code;
    }
    EXPECT_TRUE(Rec().Notes().empty());
    EXPECT_TRUE(fake.Calls().empty());
    // 399 with any value: accepted, no effect.
    const Snapshot before = Take(Ctx());
    EXPECT_EQ(SvcMsg(399).U(0xFFFF).Deliver(), 1);
    EXPECT_TRUE(Take(Ctx()) == before);
}

TEST_F(MsCliTest, CharacterNameAndEventValue) {
    EXPECT_EQ(SvcMsg(386).Str(L"Sefa Orrin").Deliver(), 1);
    EXPECT_EQ(std::wstring(MissionCliGetCharacterName()), L"Sefa Orrin");
    EXPECT_EQ(SvcMsg(386).Str(std::wstring(19, L'q')).Deliver(), 1);
    EXPECT_EQ(std::wstring(MissionCliGetCharacterName()), std::wstring(19, L'q'));
    EXPECT_EQ(SvcMsg(393).U(0xDEADBEEF).Deliver(), 1);
    EXPECT_EQ(Ctx()->eventValue, 0xDEADBEEFu);
}

TEST_F(MsCliTest, CreationMessagesReachTheCreationScreen) {
    // The broadcast hands over a pointer to a record. The callback copies the text and the bytes
    // while the broadcast runs, and the test compares the copies afterwards.
    Rec().Watch(kUiCreationInfo, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* info = reinterpret_cast<const MsCliCreationInfo*>(first);
        note.text = info->name;
        note.bytes = std::string(reinterpret_cast<const char*>(info->id), 16) +
                     std::string(reinterpret_cast<const char*>(info->data), info->length);
        note.words = {info->value, info->length};
    });
    Rec().Watch(kUiCreationStart);
    Rec().Watch(kUiCreationValue, 1);
    Rec().Watch(kUiMissionValue96, 1);
    EXPECT_EQ(SvcMsg(394).Bytes(std::string(16, 'k')).Str(L"Pell").U(513).List("look").Deliver(), 1);
    const SvcNote& n = Rec().Last(kUiCreationInfo);
    EXPECT_EQ(n.text, L"Pell");
    EXPECT_EQ(n.bytes, std::string(16, 'k') + "look");
    // 513 is the value that was sent and 4 the length of "look".
    EXPECT_EQ(n.words, (std::vector<uint32_t>{513, 4}));
    // Without a game connection the answer to 396 is not sent, and the screen still opens.
    EXPECT_EQ(SvcMsg(396).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiCreationStart), 1u);
    EXPECT_EQ(Rec().Last(kUiCreationStart).first, 0);
    EXPECT_EQ(SvcMsg(397).U(0x01020304).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiCreationValue).words, (std::vector<uint32_t>{0x01020304}));
    EXPECT_EQ(SvcMsg(398).U(200).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiMissionValue96).words, (std::vector<uint32_t>{200}));
}

TEST_F(MsCliTest, SwitchRecordIsOnOnlyForTheByteTwo) {
    Rec().Watch(kUiMissionSwitch97, 2);
    // The values around 2 and the largest byte show that this is a comparison: a bit test would
    // also switch on for 3 and 255, a threshold likewise.
    for (uint32_t b : {0u, 1u, 2u, 3u, 255u}) {
        EXPECT_EQ(SvcMsg(406).U(b).Deliver(), 1);
        EXPECT_EQ(Rec().Last(kUiMissionSwitch97).words, (std::vector<uint32_t>{0, b == 2 ? 1u : 0u})) << b;
    }
}

TEST_F(MsCliTest, TripleAndDistrictBroadcasts) {
    Rec().Watch(kUiMissionTriple98, 3);
    Rec().Watch(kUiDistrictChanged);
    EXPECT_EQ(SvcMsg(435).U(0xFFFF).U(7).U(0x80000000).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiMissionTriple98).words, (std::vector<uint32_t>{0xFFFF, 7, 0x80000000}));
    struct Case {
        uint32_t wire;
        int32_t district;
    };
    // The wire word is unsigned and the district signed, so 0xFFFFFFFF arrives as -1, the answer
    // given when no district is set. The broadcast carries the number itself in its first argument
    // and not a pointer to it.
    for (const Case& c : {Case{3, 3}, Case{0, 0}, Case{0xFFFFFFFF, -1}, Case{1000, 1000}}) {
        EXPECT_EQ(SvcMsg(434).U(c.wire).Deliver(), 1);
        EXPECT_EQ(MissionCliGetDistrictNumber(), c.district);
        EXPECT_EQ(Rec().Last(kUiDistrictChanged).first, intptr_t(c.district)) << c.wire;
        EXPECT_EQ(Rec().Last(kUiDistrictChanged).second, 0);
    }
}

TEST_F(MsCliTest, MessageWindowTextIsBroadcastByPointer) {
    Rec().Watch(kUiMessageWindowText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        // The first argument points to a text pointer, so it takes two steps to reach the
        // characters.
        note.text = *reinterpret_cast<const wchar_t* const*>(first);
    });
    EXPECT_EQ(SvcMsg(414).Str(L"The gate is shut.").Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiMessageWindowText).text, L"The gate is shut.");
}

TEST_F(MsCliTest, EnvironmentFadeAndMusicReachTheNeighbours) {
    SvcFakeNeighbours fake;
    EXPECT_EQ(SvcMsg(401).U(12).U(3).U(2500).Deliver(), 1);
    ASSERT_EQ(fake.Calls().size(), 1u);
    // The duration arrives in milliseconds and is passed on in seconds: 2500 becomes 2.5.
    EXPECT_EQ(fake.Calls()[0], "MapEnvFade(12, 3, 2.5)");
    fake.ClearCalls();
    EXPECT_EQ(SvcMsg(413).U(22).Deliver(), 1);
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0], "AvSetMusicByIndex(22)");
}

TEST_F(MsCliTest, MusicIndexOutOfRangeIsLoggedAndDropped) {
    SvcFakeNeighbours fake;
    SvcLog log;
    // 22 was accepted above, so 23 is the first index refused. The message still returns 1: a bad
    // index costs the music change and not the connection.
    for (uint32_t index : {23u, 100u, 0xFFFFu}) EXPECT_EQ(SvcMsg(413).U(index).Deliver(), 1) << index;
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(log.Problems(L"MissionMusic: 23: "), 1u);
    EXPECT_EQ(log.Problems(L"MissionMusic: 65535: "), 1u);
}

TEST_F(MsCliTest, FireworksModes) {
    SvcFakeNeighbours fake;
    std::vector<uint32_t> files;
    // No case uses 99, so a start that never reached the callback can't pass for a correct mode.
    uint32_t mode = 99;
    fake.On<kSvcN_MapFireworksStart>([&](const wchar_t* const* names, uint32_t m) {
        files.clear();
        // The six names are turned back into file ids here, which lets the test compare numbers.
        for (int i = 0; i < 6; ++i) files.push_back(FileIdFromName(names[i]));
        mode = m;
    });
    struct Case {
        uint32_t mode;
        const char* call; // null: nothing
    };
    const Case cases[] = {{0, "MapFireworksStart"}, {1, "MapFireworksStart"}, {2, "MapFireworksStop"},
                          {3, nullptr},           {255, nullptr}};
    for (const Case& c : cases) {
        fake.ClearCalls();
        EXPECT_EQ(SvcMsg(428).U(c.mode).Deliver(), 1);
        if (!c.call) {
            EXPECT_TRUE(fake.Calls().empty()) << c.mode;
            continue;
        }
        ASSERT_EQ(fake.Calls().size(), 1u) << c.mode;
        EXPECT_EQ(fake.CountOf(c.call), 1u) << c.mode;
        // Only the two start modes pass files and a mode, so there is nothing more to compare
        // after a stop.
        if (c.mode < 2) {
            EXPECT_EQ(files, (std::vector<uint32_t>{158346, 277110, 33265, 277110, 277110, 158358}));
            EXPECT_EQ(mode, c.mode);
        }
    }
}

// The lambda set as the link captures nothing, so it reports through these two variables.
uint32_t s_valueAtNotify = 0;
int s_notified = 0;

TEST_F(MsCliTest, MapValueEnablesFileNotificationsFirst) {
    SvcTestLinksScope scope;
    SvcLinksGet().itemEnableFileNotify = [] {
        ++s_notified;
        s_valueAtNotify = MsCliCtx()->mapValue;
    };
    s_notified = 0;
    EXPECT_EQ(SvcMsg(429).U(31).Deliver(), 1);
    EXPECT_EQ(s_notified, 1);
    // The hook still saw 0 although the message carried 31, which proves that it ran before the
    // value was stored.
    EXPECT_EQ(s_valueAtNotify, 0u);
    EXPECT_EQ(MissionCliGetMapValue(), 31u);
    // Without an item service the value is still kept.
    SvcLinksGet().itemEnableFileNotify = nullptr;
    EXPECT_EQ(SvcMsg(429).U(32).Deliver(), 1);
    EXPECT_EQ(MissionCliGetMapValue(), 32u);
}

TEST_F(MsCliTest, ServerValueGoesToTheConnectionLayer) {
    EXPECT_EQ(SvcMsg(412).U(4321).Deliver(), 1);
    uint32_t load = 0;
    // The value isn't kept in the mission context, so it is read back from the connection layer.
    GcGetServerLoad(&load);
    EXPECT_EQ(load, 4321u);
}

// ---- Requests without a game connection ----------------------------------------------------------------

TEST_F(MsCliTest, WithoutAGameConnectionNoRequestIsSent) {
    ASSERT_EQ(GcGetGameConnection(), nullptr);
    Ctx()->playFlags = kMsCliPlayInGame; // as if in the game: still nothing can leave
    const uint32_t words[2] = {1, 2};
    EXPECT_EQ(MissionCliSetTextLanguage(3), 0);
    EXPECT_EQ(MissionCliSetAudioLanguage(3), 0);
    EXPECT_EQ(MissionCliSendCreationName(L"Pell", words), 0);
    // A request that could not be sent must leave the play flags as they were.
    EXPECT_EQ(Ctx()->playFlags, kMsCliPlayInGame);
}

TEST_F(MsCliTest, LanguageChangesOutsideTheRangeAreIgnored) {
    // Languages 0 to 10 are accepted, so 11 and -1 are the nearest values outside. The bitmap is
    // filled with 0xFF beforehand, which makes even a partial clearing visible.
    for (int32_t lang : {11, -1, 18, 1000}) {
        std::memset(Ctx()->manifestCache.bitmap, 0xFF, kMsCliManifestBitmapBytes);
        Ctx()->manifestCache.saveTime = 0;
        Ctx()->manifestCache.flags = 0;
        EXPECT_EQ(MissionCliSetTextLanguage(lang), 0);
        EXPECT_EQ(MissionCliSetAudioLanguage(lang), 0);
        EXPECT_EQ(Ctx()->manifestCache.bitmap[0], 0xFF) << lang;
        EXPECT_EQ(Ctx()->manifestCache.saveTime, 0u) << lang;
        EXPECT_EQ(Ctx()->manifestCache.flags, 0u) << lang;
    }
}

// The return value tells only whether the request was sent. The manifest bitmap is cleared and
// stamped with the current time all the same, here for both ends of the accepted range.
TEST_F(MsCliTest, LanguageChangeOutsideTheGameStillResetsTheManifestBitmap) {
    for (int32_t lang : {0, 10}) {
        std::memset(Ctx()->manifestCache.bitmap, 0xFF, kMsCliManifestBitmapBytes);
        Ctx()->manifestCache.saveTime = 0;
        Ctx()->manifestCache.flags = 0;
        // The clock has to move away from the fixture's start time, or a saveTime taken from that
        // constant would look correct.
        TimeAdvance(5);
        const uint64_t now = TimeGetFileTime();
        ASSERT_NE(now, kSvcTestFileTime);
        EXPECT_EQ(MissionCliSetTextLanguage(lang), 0);
        for (uint32_t i = 0; i < kMsCliManifestBitmapBytes; ++i) ASSERT_EQ(Ctx()->manifestCache.bitmap[i], 0) << i;
        EXPECT_EQ(Ctx()->manifestCache.saveTime, now);
        // The cache was loaded (no file: empty) and its change saved at once.
        EXPECT_EQ(Ctx()->manifestCache.flags, kMsCliManifestLoaded);
    }
}

} // namespace
