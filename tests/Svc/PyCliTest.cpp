// The party service: party state, its incoming messages, the updates the character service
// forwards, the requests with their local refusals, the queries and the party search.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"

#include <cmath>
#include <cstring>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_py_cli_test {

namespace {

// One sent record seen in two ways: as 32-bit words, where word 0 is the message code, and as raw
// bytes for checking sizes and texts.
struct SentMsg {
    std::vector<uint32_t> words;
    std::string bytes;
};
// The send hook is a plain function and cannot reach a fixture member, so the records live in a
// static. It outlasts a test, which is why SetUp clears it.
std::vector<SentMsg>& Sent() {
    static std::vector<SentMsg> s;
    return s;
}
// While false, RecordSend reports a failed send. This lets a test see what a request changes when
// its message does not leave.
bool& Connected() {
    static bool c = true;
    return c;
}
// Returns before recording when not connected, so a failed send leaves no trace in Sent. A size
// that is no multiple of 4 would lose its tail in words but keep it in bytes.
int RecordSend(uint32_t size, const void* record) {
    if (!Connected()) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().push_back({std::vector<uint32_t>(w, w + size / 4), std::string(static_cast<const char*>(record), size)});
    return 1;
}

// Copies {u32, pointer} records: the u32 and the pointed-at member's first three words.
void CopyPointerNote(intptr_t first, intptr_t, SvcNote& n) {
    struct R {
        uint32_t party;
        const uint32_t* p;
    };
    // The member is read during the callback, so the note keeps its values from that moment even
    // if the member changes or goes away later. The record must have at least three words behind
    // the pointer.
    const auto* r = reinterpret_cast<const R*>(first);
    n.words = {r->party, r->p[0], r->p[1], r->p[2]};
}
// {u32 code, coded text} and {u32 code, u32 kind, coded text}.
void CopyCodeText(intptr_t first, intptr_t, SvcNote& n) {
    struct R {
        uint32_t code;
        const wchar_t* text;
    };
    const auto* r = reinterpret_cast<const R*>(first);
    n.words = {r->code};
    // A null text is recorded as a marker, because building a wstring from a null pointer is
    // undefined.
    n.text = r->text ? r->text : L"(null)";
}
void CopyCodeKindText(intptr_t first, intptr_t, SvcNote& n) {
    struct R {
        uint32_t code, kind;
        const wchar_t* text;
    };
    const auto* r = reinterpret_cast<const R*>(first);
    n.words = {r->code, r->kind};
    n.text = r->text ? r->text : L"(null)";
}

// Runs the party service with sends caught by RecordSend and the neighbouring services replaced by
// a fake that logs the calls it receives. Notifications are copied into plain words, so tests can
// compare them after the event.
class PyCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // Both statics may carry values from the test before.
        Sent().clear();
        Connected() = true;
        SvcTestSetSendHook(&RecordSend);
        m_fake = new SvcFakeNeighbours();
        // The second argument of Watch is how many words of the notification to record. It must
        // fit what that notification really carries; those that carry a pointer use 0 and a copy
        // function instead.
        for (uint32_t c : {kUiPartyWaiting, kUiPartySession, kUiPartyModeFlag, kUiPartyAgentsCleared,
                           kUiPartyIncomingJoined, kUiPartyOutgoingJoined, kUiSearchOwnEntry, kUiSearchEntryRemoved,
                           kUiSearchIncomingLink, kUiSearchLinkRemoved, kUiSearchOutgoingLink, kUiPartyActivity})
            Rec().Watch(c, 1);
        for (uint32_t c : {kUiPartyAssigned, kUiPartyAgentRemoved, kUiPartyListLeft, kUiPartyStatus,
                           kUiPartyPlayerRemoved, kUiPartyMinionRemoved})
            Rec().Watch(c, 2);
        Rec().Watch(kUiPartyDesignated, 3);
        Rec().Watch(kUiPartyHeroRemoved, 4);
        // Recorded without words: tests just count them.
        for (uint32_t c : {kUiTournamentChanged, kUiPartyLeader, kUiPartyFlag8, kUiPartyRedirect})
            Rec().Watch(c);
        for (uint32_t c : {kUiPartyAgentAdded, kUiPartyHeroAdded, kUiPartyPlayerAdded, kUiPartyMemberFlag0Set,
                           kUiPartyMemberFlag2Cleared, kUiPartyMemberFlag0Cleared, kUiPartyMemberFlag2Set,
                           kUiPartyMemberFlag1})
            Rec().Watch(c, 0, &CopyPointerNote);
        // Reads a single word of the minion, where CopyPointerNote would read three.
        Rec().Watch(kUiPartyMinionAdded, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            struct R {
                uint32_t party;
                const uint32_t* p;
            };
            const auto* r = reinterpret_cast<const R*>(first);
            n.words = {r->party, *r->p};
        });
        for (uint32_t c : {kUiPartySessionResult, kUiPartyResult, kUiPartyResult170, kUiPartyNotice})
            Rec().Watch(c, 0, &CopyCodeText);
        Rec().Watch(kUiPartyTravelResult, 0, &CopyCodeKindText);
        // Keeps the channel alone. The text is checked through the result notification that comes
        // with the line.
        Rec().Watch(kUiChatLine, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            struct R {
                uint32_t channel;
                const wchar_t* text;
            };
            n.words = {reinterpret_cast<const R*>(first)->channel};
        });
        // Flattens the options as list values first and then three values for each triple, the
        // same order in which message 473 carries them.
        Rec().Watch(kUiPartyOptions, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            const auto* o = *reinterpret_cast<const PartyCliOptions* const*>(first);
            n.words = o->list;
            for (const PartyOptionTriple& t : o->triples) n.words.insert(n.words.end(), t.values, t.values + 3);
        });
        Rec().Watch(kUiPartyNoticeText, 0, [](intptr_t first, intptr_t, SvcNote& n) {
            struct R {
                const wchar_t* text;
                uint32_t flag, value;
            };
            const auto* r = reinterpret_cast<const R*>(first);
            n.text = r->text;
            n.words = {r->flag, r->value};
        });
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: first the fake, then the hook, then the base
        // fixture.
        delete m_fake;
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // Builds a committed party of players (and makes it the own party when asked).
    static void Party(uint32_t id, std::vector<uint32_t> players, bool own = false, bool leader = true) {
        // 468 opens a party, 461 adds to it and 469 puts it into the table. Until then the queries
        // do not find it.
        SvcMsg(468).U(id).Deliver();
        for (uint32_t p : players) SvcMsg(461).U(id).U(p).U(0).Deliver();
        SvcMsg(469).U(id).Deliver();
        // Must come after the commit, since 436 for a party that is not in the table is logged and
        // dropped.
        if (own) SvcMsg(436).U(id).U(leader ? 1 : 0).Deliver();
    }
    std::vector<uint32_t> SentCodes() const {
        std::vector<uint32_t> out;
        for (auto& s : Sent()) out.push_back(s.words[0]);
        return out;
    }
    size_t Calls(const std::string& name) const {
        size_t n = 0;
        // Matches the start of a logged call. "AgentViewRefreshCharacter(" with its bracket leaves
        // out AgentViewRefreshCharacters, and "AgentViewRefreshCharacter(501)" picks one agent.
        for (auto& c : m_fake->Calls()) n += c.rfind(name, 0) == 0;
        return n;
    }
    SvcFakeNeighbours* m_fake = nullptr;
};

// ---- State -------------------------------------------------------------------------------------

TEST_F(PyCliTest, QueriesBeforeTheOwnPartyFindNothing) {
    EXPECT_EQ(PartyCliGetMyPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerMemberCount(0), 0u);
    EXPECT_EQ(PartyCliGetPlayerMember(0, 0), nullptr);
    EXPECT_EQ(PartyCliGetMemberRef(0, 0), nullptr);
    EXPECT_EQ(PartyCliFindMemberRefByPlayer(0, 1), nullptr);
    // Without a matching member this query answers 1, unlike its neighbours, which answer 0 or
    // null.
    EXPECT_EQ(PartyCliGetMemberFlag1(0, 1), 1u);
    EXPECT_EQ(PartyCliGetPartyStatus(0), 0u);
    // Starts at 9 so that the 0 afterwards proves the index is written even when nothing is found.
    uint32_t index = 9;
    EXPECT_EQ(PartyCliFindPlayerMember(0, 1, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(PartyCliGetDesignatingMember(0), nullptr);
    // The id does not fit in 16 bits, the width party ids have in the messages.
    EXPECT_EQ(PartyCliGetPlayerMemberCount(70000), 0u);
}

TEST_F(PyCliTest, AnyPartyMembershipAndTheUnlistedCount) {
    Party(4, {40, 41}, true);
    Party(6, {60});
    SvcMsg(468).U(7).Deliver(); // still under construction: not tracked yet
    SvcMsg(461).U(7).U(70).U(0).Deliver();
    struct Case {
        // Player 70 has been sent, but its party is not committed and so does not count. Player 0
        // is in no party.
        uint32_t player, member;
    } cases[] = {{40, 1}, {41, 1}, {60, 1}, {70, 0}, {99, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(PartyCliIsInAnyParty(c.player), c.member) << c.player;
    SvcMsg(466).U(6).U(60).Deliver();
    EXPECT_EQ(PartyCliIsInAnyParty(60), 0u);
    EXPECT_EQ(PartyCliGetUnlistedCount(0), 0u);
    // The value of 476 is read here through the unlisted count; other tests read the same message
    // through PartyCliGetPartyStatus. The query takes 0 for the own party, so 0 and 4 give the
    // same answer.
    SvcMsg(476).U(4).U(3).Deliver();
    EXPECT_EQ(PartyCliGetUnlistedCount(0), 3u);
    EXPECT_EQ(PartyCliGetUnlistedCount(4), 3u);
    EXPECT_EQ(PartyCliGetUnlistedCount(9), 0u) << "an unknown party";
}

TEST_F(PyCliTest, ConstructionIsQuietAndTheCommitRefreshesAll) {
    // Messages for the party under construction fill a record outside the table, so there is
    // nothing yet for windows to show.
    SvcMsg(468).U(5).Deliver();
    SvcMsg(461).U(5).U(100).U(3).Deliver();
    SvcMsg(449).U(5).U(900).Str(L"Wolf").U(1).U(2).Deliver();
    SvcMsg(452).U(5).U(100).U(901).U(4).U(7).Deliver();
    EXPECT_EQ(Rec().Count(kUiPartyPlayerAdded) + Rec().Count(kUiPartyAgentAdded) + Rec().Count(kUiPartyHeroAdded), 0u);
    EXPECT_EQ(PartyCliGetPlayerMemberCount(5), 0u); // not in the table yet
    SvcMsg(469).U(5).Deliver();
    // The commit asks for one refresh of the whole view in place of a refresh for each member.
    EXPECT_EQ(Calls("AgentViewRefreshCharacters"), 1u);
    EXPECT_EQ(Calls("AgentViewRefreshCharacter("), 0u);
    ASSERT_EQ(PartyCliGetPlayerMemberCount(5), 1u);
    // The flag byte 3 sent in 461 is stored as it came, even though the member arrived during
    // construction.
    EXPECT_EQ(PartyCliGetPlayerMember(5, 0)->flags, 3u);
    const PartyAgentMember* a = PartyCliGetAgentMember(5, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::wstring(a->name), L"Wolf");
    uint32_t owner = 0;
    EXPECT_EQ(PartyCliFindHeroMember(5, 901, &owner), 1u);
    EXPECT_EQ(owner, 100u);
}

TEST_F(PyCliTest, RecommitKeepsTheRecordItsListMinionsAndStatus) {
    Party(7, {1, 2});
    // Puts the party on the incoming list. This, the minion and the status are the three things a
    // second build does not carry and must not lose.
    SvcMsg(455).U(7).Deliver();
    PartyCliAddMinion(7, 555);
    SvcMsg(476).U(7).U(3).Deliver();
    const PartyPlayerMember* before = PartyCliGetPlayerMember(7, 0);
    (void)before;
    // The address is kept to show that the commit writes into the existing record. Lists and
    // callers that hold the record stay valid that way.
    PartyClient::Party* record = PyFind(7);
    SvcMsg(468).U(7).Deliver();
    SvcMsg(461).U(7).U(9).U(0).Deliver();
    SvcMsg(469).U(7).Deliver();
    EXPECT_EQ(PyFind(7), record);
    // The 42 already in the list shows that ids are appended.
    std::vector<uint32_t> ids{42};
    PartyCliGetIncomingPartyIds(&ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{42, 7}));
    EXPECT_EQ(PartyCliGetMinionMemberCount(7), 1u);
    EXPECT_EQ(PartyCliGetPartyStatus(7), 3u);
    // The players, in contrast, are replaced: 1 and 2 are gone and 9 is the sole member.
    ASSERT_EQ(PartyCliGetPlayerMemberCount(7), 1u);
    EXPECT_EQ(PartyCliGetPlayerMember(7, 0)->PlayerNumber, 9u);
}

TEST_F(PyCliTest, MemberOrderAndSortedIndices) {
    // Player 30 is added before 10, so positions that follow arrival differ from positions sorted
    // by id.
    Party(3, {30, 10});
    SvcMsg(452).U(3).U(10).U(700).U(1).U(0).Deliver(); // hero of 10
    SvcMsg(452).U(3).U(99).U(650).U(2).U(0).Deliver(); // owner is no member
    SvcMsg(449).U(3).U(600).Str(L"Bear").U(0).U(0).Deliver();
    PartyCliAddMinion(3, 500);
    EXPECT_EQ(PartyCliGetHeroMemberCount(3), 2u);
    // Expected order: the players as they arrived, then the hero of player 10, the agent member
    // and the minion. Kind is 0 for a player and 1 for the others. Hero 650 gets no position
    // because its owner 99 is not a member, though the hero count of 2 includes it.
    struct Case {
        uint32_t position, kind, id;
    } cases[] = {{0, 0, 30}, {1, 0, 10}, {2, 1, 700}, {3, 1, 600}, {4, 1, 500}};
    for (const Case& c : cases) {
        const PartyMemberRef* r = PartyCliGetMemberRef(3, c.position);
        ASSERT_NE(r, nullptr) << c.position;
        EXPECT_EQ(r->kind, c.kind) << c.position;
        EXPECT_EQ(r->id, c.id) << c.position;
        EXPECT_EQ(r->position, c.position);
    }
    EXPECT_EQ(PartyCliGetMemberRef(3, 5), nullptr);
    // Follows from the missing position: hero 650 is stored but cannot be found as a member
    // reference.
    EXPECT_EQ(PartyCliFindMemberRefByAgent(3, 650), nullptr);
    EXPECT_EQ(PartyCliFindMemberRefByAgent(3, 600)->position, 3u);
    EXPECT_EQ(PartyCliFindMemberRefByPlayer(3, 10)->position, 1u);
    // 700 is an agent id. Players and agents are looked up apart, so it does not match as a
    // player.
    EXPECT_EQ(PartyCliFindMemberRefByPlayer(3, 700), nullptr);
    // A change marks the order stale; the next query rebuilds it.
    SvcMsg(466).U(3).U(30).Deliver();
    // With 30 gone everyone moves up by one: player 10 goes from 1 to 0 and the minion from 4 to
    // 3. A kept position is therefore no longer good after a member change.
    EXPECT_EQ(PartyCliFindMemberRefByPlayer(3, 10)->position, 0u);
    EXPECT_EQ(PartyCliFindMemberRefByAgent(3, 500)->position, 3u);
}

// ---- Messages ------------------------------------------------------------------------------------

TEST_F(PyCliTest, OwnPartyLeaderAndReportIds) {
    Party(12, {1, 2});
    // Set by hand so that the check below can show 436 clearing the outstanding requests.
    PyCtx()->partyFlags = kPartyFlagBusy;
    SvcMsg(436).U(12).U(1).Deliver();
    EXPECT_EQ(PartyCliGetMyPartyId(), 12u);
    EXPECT_EQ(PartyCliIsLeader(), 1u);
    EXPECT_EQ(PartyCliGetPartyFlags() & kPartyFlagBusy, 0u);
    EXPECT_EQ(Rec().Last(kUiPartyAssigned).words, (std::vector<uint32_t>{12, 1}));
    EXPECT_EQ(Rec().Count(kUiPartyLeader), 1u);
    // The own party is reported as 0.
    SvcMsg(476).U(12).U(4).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyStatus).words, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(PartyCliGetPartyStatus(0), 4u);
    // 460 changes the leader bit of the own party alone and broadcasts kUiPartyLeader a second
    // time; the party id stays.
    SvcMsg(460).U(0).Deliver();
    EXPECT_EQ(PartyCliIsLeader(), 0u);
    EXPECT_EQ(Rec().Count(kUiPartyLeader), 2u);
    // 436 with id 0 keeps the current party.
    SvcMsg(436).U(0).U(1).Deliver();
    EXPECT_EQ(PartyCliGetMyPartyId(), 12u);
}

TEST_F(PyCliTest, BattleListNotifications) {
    // Same fields for 437 and 439, which differ in whether the windows are told at once.
    auto battle = [](uint32_t code, uint32_t slot, uint32_t type, uint32_t event = 0) {
        return SvcMsg(code).U(slot).U(type).Str(L"Bridge").U(1).U(2).U(event).Deliver();
    };
    // A type 6 battle with event 0 is stored, as the next lookup shows, but is not announced.
    // Compare the type 1 battle in slot 3, which is.
    battle(437, 2, 6);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 0u);
    ASSERT_NE(PartyCliGetBattle(2), nullptr);
    battle(437, 3, 1);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 1u);
    // 439 fills its slot silently, and 440 then sends one notification for what came before it.
    battle(439, 1, 1);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 1u);
    SvcMsg(440).Deliver();
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 2u);
    SvcMsg(441).U(3).Deliver();
    EXPECT_EQ(PartyCliGetBattle(3), nullptr);
    EXPECT_EQ(Rec().Count(kUiTournamentChanged), 3u);
    // Availability: type 6 with an unknown event and type 1 with an unknown event are hidden.
    battle(437, 4, 6, 0);
    battle(437, 5, 1, 77);
    uint32_t cursor = 0;
    std::vector<uint32_t> slots;
    while (const PartyCliBattle* b = PartyCliNextBattle(&cursor)) slots.push_back(b->slot);
    // Slot 3 has been removed, and slots 2, 4 and 5 are passed over as hidden. PartyCliGetBattle
    // does find the hidden slot 2, so the two ways of asking can differ.
    EXPECT_EQ(slots, (std::vector<uint32_t>{1}));
    SvcLog log;
    // No battle is in slot 40: the message is logged and the list stays as it is.
    SvcMsg(441).U(40).Deliver();
    EXPECT_EQ(log.Problems(L"PartyBattleRemove"), 1u);
    SvcMsg(438).Deliver();
    EXPECT_EQ(PartyCliGetBattle(1), nullptr);
}

TEST_F(PyCliTest, SessionAndPendingCount) {
    // The waiting state rests on a counter raised by a session and by an activity. The windows
    // hear of it when it leaves 0 or returns to 0: here 0 to 1 with 443, 1 to 2 with 475, 2 to 1
    // with 444, and 1 to 0 with the last 475.
    SvcMsg(443).Deliver();
    EXPECT_EQ(PartyCliIsWaiting(), 1u);
    EXPECT_EQ(PartyCliGetFlag6(), 1u);
    EXPECT_EQ(Rec().Last(kUiPartyWaiting).words, (std::vector<uint32_t>{1}));
    SvcMsg(475).U(2).U(1).Str(L"Marching").Deliver();
    EXPECT_EQ(Rec().Count(kUiPartyWaiting), 1u); // 1 -> 2 broadcasts nothing
    EXPECT_EQ(Rec().Last(kUiPartyActivity).words, (std::vector<uint32_t>{1}));
    EXPECT_EQ(Rec().Last(kUiPartyNoticeText).text, L"Marching");
    EXPECT_EQ(Rec().Last(kUiPartyNoticeText).words, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(PartyCliGetPartyFlags() & kPartyFlagNotice, kPartyFlagNotice);
    // Repeating the activity only updates bits 1-3.
    PyCtx()->partyFlags |= kPartyFlagRequest170 | kPartyFlagTravelRequest;
    // Cleared so that the repeated activity can be seen to broadcast nothing.
    Rec().Clear();
    SvcMsg(475).U(2).U(0).Str(L"Again").Deliver();
    EXPECT_TRUE(Rec().Notes().empty());
    EXPECT_EQ(PartyCliGetPartyFlags() & (kPartyFlagRequest170 | kPartyFlagTravelRequest | kPartyFlagNotice), 0u);
    // Still 2: the same activity again must not count twice, or the later end of the activity
    // would leave the counter above 0.
    EXPECT_EQ(PartyCliGetPendingCount(), 2u);
    SvcMsg(444).Deliver();
    EXPECT_EQ(PartyCliGetFlag6(), 0u);
    // Ends the activity. This is the decrement that brings the counter to 0, so the waiting
    // notification with 0 follows.
    SvcMsg(475).U(0).U(0).Str(L"").Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyActivity).words, (std::vector<uint32_t>{0}));
    EXPECT_EQ(Rec().Last(kUiPartyWaiting).words, (std::vector<uint32_t>{0}));
    EXPECT_EQ(PartyCliIsWaiting(), 0u);
    // A decrement at 0 is logged and the message dropped.
    SvcLog log;
    SvcMsg(443).Deliver();
    SvcMsg(444).Deliver();
    Rec().Clear();
    SvcMsg(444).Deliver();
    // Written past the messages, so the counter was not raised for it. Ending this activity then
    // asks for a decrement at 0, which is what the test needs.
    PyCtx()->activity = 5;
    SvcMsg(475).U(0).U(0).Str(L"").Deliver();
    EXPECT_TRUE(Rec().Notes().empty());
    EXPECT_EQ(PartyCliGetPendingCount(), 0u);
    EXPECT_EQ(log.Problems(L"PartySessionEnd"), 1u);
    EXPECT_EQ(log.Problems(L"PartyActivity"), 1u);
}

TEST_F(PyCliTest, MembersOfOtherPartiesAndTheirNotifications) {
    Party(8, {80});
    SvcMsg(449).U(8).U(300).Str(L"A long agent member").U(1).U(2).Deliver();
    EXPECT_EQ(Rec().Count(kUiPartyAgentAdded), 1u);
    // The first word of the copied member is its agent id.
    EXPECT_EQ(Rec().Last(kUiPartyAgentAdded).words[1], 300u);
    EXPECT_EQ(std::wstring(PartyCliGetAgentMember(8, 0)->name), std::wstring(L"A long agent member"));
    Rec().Clear();
    SvcMsg(449).U(8).U(300).Str(L"Again").U(1).U(2).Deliver(); // already present
    EXPECT_TRUE(Rec().Notes().empty());
    EXPECT_EQ(PartyCliGetAgentMemberCount(8), 1u);
    SvcMsg(452).U(8).U(80).U(301).U(0).U(1).Deliver();
    // Heroes differ from agent members here: a second 452 for the same agent is stored again,
    // while a second 449 is ignored.
    SvcMsg(452).U(8).U(80).U(301).U(0).U(1).Deliver(); // duplicates appended
    EXPECT_EQ(PartyCliGetHeroMemberCount(8), 2u);
    m_fake->Calls();
    // Takes out one of the two equal heroes, so the count falls from 2 to 1.
    SvcMsg(453).U(8).U(80).U(301).Deliver(); // hero id 0: silent, still refreshed
    EXPECT_EQ(Rec().Count(kUiPartyHeroRemoved), 0u);
    EXPECT_EQ(PartyCliGetHeroMemberCount(8), 1u);
    SvcMsg(452).U(8).U(80).U(302).U(6).U(1).Deliver();
    // Names owner 81 although the hero was added under 80. The hero is found by its agent, and the
    // notification repeats the owner from the message, next to hero id 6 from the stored record.
    SvcMsg(453).U(8).U(81).U(302).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyHeroRemoved).words, (std::vector<uint32_t>{8, 302, 81, 6}));
    SvcMsg(450).U(8).U(300).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyAgentRemoved).words, (std::vector<uint32_t>{8, 300}));
    SvcMsg(451).U(8).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyAgentsCleared).words, (std::vector<uint32_t>{8}));
    // Member flags.
    struct Case {
        uint32_t code, extra;
        uint32_t ui;
        uint32_t flags;
    } cases[] = {{464, 0, kUiPartyMemberFlag0Set, 1}, {463, 0, kUiPartyMemberFlag2Set, 5},
                 {467, 1, kUiPartyMemberFlag1, 7},    {462, 0, kUiPartyMemberFlag2Cleared, 3},
                 {465, 0, kUiPartyMemberFlag0Cleared, 2}, {467, 0, kUiPartyMemberFlag1, 0}};
    for (const Case& c : cases) {
        SvcMsg m(c.code);
        m.U(8).U(80);
        // 467 both sets and clears its flag and so has a third field for the value. The other
        // codes each do one thing.
        if (c.code == 467) m.U(c.extra);
        m.Deliver();
        EXPECT_EQ(Rec().Last(c.ui).words, (std::vector<uint32_t>{8, 80, 0, c.flags})) << c.code;
    }
    EXPECT_EQ(PartyCliGetMemberFlag1(8, 80), 0u);
}

TEST_F(PyCliTest, PreconditionBreaksAreLoggedAndDropped) {
    Party(4, {40});
    SvcLog log;
    Rec().Clear();
    // Party 4 exists with the single member 40 and is on no list. The rows name a party that is
    // not there, a player who is not a member, a list the party is not on, a commit without a
    // build, or a notice number that is too high.
    struct Case {
        uint32_t code;
        std::vector<uint32_t> fields;
        const wchar_t* op;
    } cases[] = {
        {436, {9, 1}, L"PartyAssigned"},        {454, {9}, L"PartyLink"},
        {456, {4}, L"PartyUnlink"},             {457, {9}, L"PartyUnlink"},
        {461, {9, 1, 0}, L"PartyPlayerAdd"},    {462, {4, 41}, L"PartyMemberFlag2Clear"},
        {463, {9, 40}, L"PartyMemberFlag2Set"}, {464, {4, 41}, L"PartyMemberFlag0Set"},
        {465, {4, 41}, L"PartyMemberFlag0Clear"}, {466, {4, 41}, L"PartyPlayerRemove"},
        {467, {4, 41, 1}, L"PartyMemberFlag1"}, {469, {4}, L"PartyCommit"},
        {487, {8}, L"PartyTravelNotice"},       {488, {9}, L"PartyNotice"},
    };
    for (const Case& c : cases) {
        SvcMsg m(c.code);
        for (uint32_t f : c.fields) m.U(f);
        // Even a dropped message returns 1, so the connection goes on.
        EXPECT_EQ(m.Deliver(), 1) << c.code;
        // At least 1, because two rows log under PartyUnlink and the count there goes on to 2.
        EXPECT_GE(log.Problems(c.op), 1u) << c.code;
    }
    // A party already on a list; 468 twice; 469 with another id.
    SvcMsg(454).U(4).Deliver();
    // Party 4 is on the outgoing list, so joining the incoming one is refused. The last two checks
    // confirm it: one outgoing notification and no incoming one.
    SvcMsg(455).U(4).Deliver();
    SvcMsg(468).U(5).Deliver();
    // Party 5 is still being built, so a build of 6 is refused, and with it the commit of 6, which
    // does not match the open party.
    SvcMsg(468).U(6).Deliver();
    SvcMsg(469).U(6).Deliver();
    EXPECT_EQ(log.Problems(L"party already on a list"), 1u);
    EXPECT_EQ(log.Problems(L"PartyBuild"), 1u);
    EXPECT_EQ(log.Problems(L"another party is under construction"), 1u);
    // Unknown parties where the table says ignore: nothing, no log.
    SvcMsg(450).U(99).U(1).Deliver();
    SvcMsg(453).U(99).U(1).U(1).Deliver();
    SvcMsg(476).U(99).U(1).Deliver();
    SvcMsg(451).U(99).Deliver();
    SvcMsg(449).U(99).U(1).Str(L"x").U(0).U(0).Deliver();
    EXPECT_EQ(PartyCliGetMyPartyId(), 0u);
    EXPECT_EQ(Rec().Count(kUiPartyOutgoingJoined), 1u);
    EXPECT_EQ(Rec().Count(kUiPartyIncomingJoined), 0u);
}

TEST_F(PyCliTest, ListsLinkAndUnlinkWithReasons) {
    Party(4, {40});
    Party(5, {50});
    Party(6, {60});
    SvcMsg(454).U(4).Deliver();
    SvcMsg(454).U(5).Deliver();
    SvcMsg(455).U(6).Deliver();
    // Looks at the members of the listed parties: 50 is in party 5 on the outgoing list, 60 in
    // party 6 on the incoming list.
    EXPECT_EQ(PartyCliIsPlayerInOutgoingParty(50), 1u);
    EXPECT_EQ(PartyCliIsPlayerInOutgoingParty(60), 0u);
    // The reason is not in the message; it follows from the code: 456 gives 1, 458 gives 2, 459
    // gives 3, and 457, sent below, gives 0.
    struct Case {
        uint32_t code, party, reason;
    } cases[] = {{456, 4, 1}, {458, 6, 2}, {459, 5, 3}};
    for (const Case& c : cases) {
        SvcMsg(c.code).U(c.party).Deliver();
        EXPECT_EQ(Rec().Last(kUiPartyListLeft).words, (std::vector<uint32_t>{c.party, c.reason})) << c.code;
    }
    SvcMsg(455).U(4).Deliver(); // free to join the other list now
    SvcMsg(457).U(4).Deliver();
    // Reason 0 is also a real departure, so a listener has to go by the notification and not by a
    // non-zero reason.
    EXPECT_EQ(Rec().Last(kUiPartyListLeft).words, (std::vector<uint32_t>{4, 0}));
    std::vector<uint32_t> ids;
    PartyCliGetOutgoingPartyIds(&ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(PyCliTest, ResultAndNoticeTexts) {
    // Several codes share text 2599, among them 80 and 255. The notification carries the code too,
    // so a listener can still tell them apart.
    struct Case {
        uint32_t code;
        TextId text;
    } cases[] = {{0, 59896}, {2, 2599}, {33, 2599}, {41, 2599}, {42, 2599}, {79, 89156}, {80, 2599}, {255, 2599}};
    for (const Case& c : cases) {
        SvcMsg(446).U(c.code).Deliver();
        EXPECT_EQ(Rec().Last(kUiPartyResult).words, (std::vector<uint32_t>{c.code})) << c.code;
        EXPECT_EQ(Rec().Last(kUiPartyResult).text, std::wstring(TextEncode(c.text))) << c.code;
    }
    // One chat line for each of the eight codes above.
    EXPECT_EQ(Rec().Count(kUiChatLine), 8u);
    EXPECT_EQ(Rec().Last(kUiChatLine).words, (std::vector<uint32_t>{10}));
    // Codes with map arguments and the nested text of 70.
    EXPECT_EQ(std::wstring(PartyCliResultText(70)),
              std::wstring(TextEncodeParams(82876, uint32_t(kTextParamCoded1), TextEncode(82779), uint32_t(kTextParamEnd))));
    // The text takes two numbers, which are both 0 in this state.
    EXPECT_EQ(std::wstring(PartyCliResultText(46)),
              std::wstring(TextEncodeParams(2601, uint32_t(kTextParamNum1), 0u, uint32_t(kTextParamNum1 + 1), 0u,
                                            uint32_t(kTextParamEnd))));
    SvcMsg(488).U(7).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyNotice).text, std::wstring(TextEncode(51804)));
    // The second word is 8 when the message names no notice of its own, as here and for 486. With
    // 487 it is the notice number, and the result code is then 80.
    SvcMsg(485).U(55).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{55, 8}));
    SvcMsg(486).Str(L"Server says no").Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{80, 8}));
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).text, L"Server says no");
    SvcMsg(487).U(3).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{80, 3}));
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).text, std::wstring(TextEncode(2622)));
    // One past the highest notice accepted. A null text is what tells the callers that the number
    // is out of range.
    EXPECT_EQ(PartyCliNoticeText(8), nullptr);
}

// ---- Character-service updates ---------------------------------------------------------------------

TEST_F(PyCliTest, DesignationOrderReportsTheNewestAfterAClear) {
    // The order is kept newest first, so after these three calls index 0 is player 30 and index 2
    // is player 10.
    Party(1, {10, 20, 30}, true);
    PartyCliSetDesignatedAgent(10, 1000);
    PartyCliSetDesignatedAgent(20, 2000);
    PartyCliSetDesignatedAgent(30, 3000);
    // The words are the player, the agent and the player whose designation was cleared. The last
    // is 0 when one is set.
    EXPECT_EQ(Rec().Last(kUiPartyDesignated).words, (std::vector<uint32_t>{30, 3000, 0}));
    EXPECT_EQ(PartyCliGetDesignatingMember(0)->PlayerNumber, 30u);
    EXPECT_EQ(PartyCliGetDesignatingMember(2)->PlayerNumber, 10u);
    // Clearing the newest reports the member that is now newest.
    PartyCliSetDesignatedAgent(30, 0);
    EXPECT_EQ(Rec().Last(kUiPartyDesignated).words, (std::vector<uint32_t>{20, 2000, 30}));
    // Clearing an older one reports the cleared player.
    PartyCliSetDesignatedAgent(10, 0);
    // Player 20 is still the newest but is not named again, because clearing player 10 did not
    // change who that is.
    EXPECT_EQ(Rec().Last(kUiPartyDesignated).words, (std::vector<uint32_t>{0, 0, 10}));
    PartyCliSetDesignatedAgent(20, 0);
    // Player 20 was the newest and nobody follows, so the first two words are 0.
    EXPECT_EQ(Rec().Last(kUiPartyDesignated).words, (std::vector<uint32_t>{0, 0, 20}));
    EXPECT_EQ(PartyCliGetDesignatingMember(0), nullptr);
}

TEST_F(PyCliTest, DesignationOrderSurvivesRemovalsAndRecommits) {
    Party(1, {10, 20, 30}, true);
    PartyCliSetDesignatedAgent(10, 1000);
    PartyCliSetDesignatedAgent(30, 3000);
    // Removing member 10 moves 30 to index 1; the order still names 30.
    SvcMsg(466).U(1).U(10).Deliver();
    // An order kept as member indices would now point at the wrong record. After the removal it
    // has to lead to 30 at index 0 and to nothing at index 1.
    ASSERT_NE(PartyCliGetDesignatingMember(0), nullptr);
    EXPECT_EQ(PartyCliGetDesignatingMember(0)->PlayerNumber, 30u);
    EXPECT_EQ(PartyCliGetDesignatingMember(1), nullptr);
    // Replacing the members (new records carry no designated agent) empties the order.
    SvcMsg(468).U(1).Deliver();
    SvcMsg(461).U(1).U(30).U(0).Deliver();
    SvcMsg(469).U(1).Deliver();
    EXPECT_EQ(PartyCliGetDesignatingMember(0), nullptr);
    // The order has to work again after it was emptied, with the new record of the same player.
    PartyCliSetDesignatedAgent(30, 77);
    EXPECT_EQ(PartyCliGetDesignatingMember(0)->PlayerNumber, 30u);
    // Unknown players and no own party: nothing.
    Rec().Clear();
    PartyCliSetDesignatedAgent(99, 5);
    EXPECT_TRUE(Rec().Notes().empty());
}

TEST_F(PyCliTest, MinionsCreateTheirPartyAndStayUnique) {
    // No 468 or 469 came for party 20. Adding a minion makes the party, so minion news may arrive
    // before the party messages.
    PartyCliAddMinion(20, 501);
    EXPECT_EQ(Rec().Last(kUiPartyMinionAdded).words, (std::vector<uint32_t>{20, 501}));
    // A repeated minion is ignored and causes no second notification.
    PartyCliAddMinion(20, 501);
    EXPECT_EQ(Rec().Count(kUiPartyMinionAdded), 1u);
    PartyCliAddMinion(20, 502);
    EXPECT_EQ(PartyCliGetMinionMemberCount(20), 2u);
    PartyCliRemoveMinion(20, 501);
    EXPECT_EQ(Rec().Last(kUiPartyMinionRemoved).words, (std::vector<uint32_t>{20, 501}));
    PartyCliRemoveMinion(20, 501);
    EXPECT_EQ(Rec().Count(kUiPartyMinionRemoved), 1u);
    // The repeated add does not ask for a refresh, but the second removal does, although it
    // removes nothing: 1 + 2 = 3.
    EXPECT_EQ(Calls("AgentViewRefreshCharacter(501)"), 3u); // the add and both removals
    SvcLog log;
    // An id above 16 bits cannot get a party; the call is logged and dropped.
    PartyCliAddMinion(70000, 1);
    EXPECT_EQ(log.Problems(L"PartyMinionAdd"), 1u);
}

// ---- Requests -----------------------------------------------------------------------------------------

TEST_F(PyCliTest, SessionRequestsRefuseInOrder) {
    Party(1, {10}, true, false);
    // Result 80 stands for a sent request. The checks run in the order busy, session, leader. With
    // {false, true, 0} a start breaks two rules and gives 42 for the running session, not 55 for
    // the missing lead; the busy row gives 2 whatever else is wrong.
    struct Case {
        bool leader, session;
        uint32_t busy;
        uint32_t start, stop; // result codes
    } cases[] = {
        {true, false, 0, 80, 42}, {false, false, 0, 55, 42}, {true, true, 0, 42, 80},
        {false, true, 0, 42, 55}, {false, false, 4, 2, 2},
    };
    for (const Case& c : cases) {
        for (bool start : {true, false}) {
            // Written as a whole, so nothing from the row before is left, such as the request bit
            // that a successful start sets.
            PyCtx()->partyFlags = (c.leader ? uint32_t(kPartyFlagLeader) : 0u) | (c.session ? uint32_t(kPartyFlagSession) : 0u) | c.busy;
            Sent().clear();
            Rec().Clear();
            const uint32_t expect = start ? c.start : c.stop;
            EXPECT_EQ(start ? PartyCliStartBattleSession() : PartyCliStopBattleSession(), expect == 80 ? 1 : 0);
            if (expect == 80) {
                // 159 starts a session and 160 stops it.
                EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{start ? 159u : 160u}));
                EXPECT_EQ(PartyCliGetPartyFlags() & kPartyFlagSessionRequest, kPartyFlagSessionRequest);
            } else {
                EXPECT_TRUE(Sent().empty());
                // A refusal is reported like a result from the server: a party result and a chat
                // line.
                EXPECT_EQ(Rec().Last(kUiPartyResult).words, (std::vector<uint32_t>{expect}));
                EXPECT_EQ(Rec().Count(kUiChatLine), 1u);
            }
        }
    }
}

TEST_F(PyCliTest, SelectBattleRefusals) {
    Party(1, {10}, true);
    // Slot 0 really holds a battle here, yet selecting it is refused with 42 like the empty slot
    // 1.
    SvcMsg(437).U(0).U(1).Str(L"Zero").U(0).U(0).U(0).Deliver();
    SvcMsg(437).U(2).U(1).Str(L"Two").U(0).U(0).U(0).Deliver();
    // Slot 2 is valid, so the later rows each test one other condition: no leader gives 55, no
    // session 42, an activity 42. The row with an outstanding request lacks the leader bit as well
    // and still gives 2, so busy is checked first.
    struct Case {
        uint32_t slot, flags, activity, code;
    } cases[] = {
        {0, kPartyFlagLeader | kPartyFlagSession, 0, 42},
        {1, kPartyFlagLeader | kPartyFlagSession, 0, 42},
        {2, kPartyFlagSession, 0, 55},
        {2, kPartyFlagLeader, 0, 42},
        {2, kPartyFlagLeader | kPartyFlagSession, 3, 42},
        {2, kPartyFlagSession | kPartyFlagRequest170, 0, 2},
        {2, kPartyFlagLeader | kPartyFlagSession, 0, 80},
    };
    for (const Case& c : cases) {
        PyCtx()->partyFlags = c.flags;
        PyCtx()->activity = c.activity;
        Sent().clear();
        EXPECT_EQ(PartyCliSelectBattle(c.slot, L"Go"), c.code == 80 ? 1 : 0) << c.slot;
        if (c.code == 80) {
            ASSERT_EQ(Sent().size(), 1u);
            // 4 bytes of code, 4 of slot and 64 two-byte characters: 4 + 4 + 128 = 136. The text
            // field has a fixed size in the record, however short the text.
            EXPECT_EQ(Sent()[0].bytes.size(), 136u);
            EXPECT_EQ(Sent()[0].words[1], 2u);
            EXPECT_EQ(PartyCliGetPartyFlags() & kPartyFlagTravelRequest, kPartyFlagTravelRequest);
        } else {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{c.code, 8})) << c.slot;
        }
    }
}

// Every refusal of a battle or map request clears the travel request's outstanding bit, a busy
// refusal too; the other outstanding bits stay.
TEST_F(PyCliTest, ARefusedBattleOrMapRequestClearsTheTravelBit) {
    Party(1, {10}, true);
    SvcMsg(437).U(2).U(1).Str(L"Two").U(0).U(0).U(0).Deliver();
    // Two rows hold a second outstanding bit, to show that it stays. The row with kPartyFlagMode
    // has no travel bit, so its flags must come out unchanged.
    struct Case {
        bool battle;
        uint32_t flags, activity, code;
    } cases[] = {
        {true, kPartyFlagLeader | kPartyFlagSession | kPartyFlagTravelRequest, 0, 2},
        {true, kPartyFlagSession | kPartyFlagTravelRequest | kPartyFlagRequest170, 0, 2},
        {true, kPartyFlagLeader | kPartyFlagMode, 0, 42},
        {false, kPartyFlagLeader | kPartyFlagTravelRequest, 0, 2},
        {false, kPartyFlagTravelRequest | kPartyFlagSessionRequest, 0, 2},
        {false, kPartyFlagLeader | kPartyFlagTravelRequest, 3, 2},
    };
    for (const Case& c : cases) {
        PyCtx()->partyFlags = c.flags;
        PyCtx()->activity = c.activity;
        Sent().clear();
        EXPECT_EQ(c.battle ? PartyCliSelectBattle(2, L"") : PartyCliRequestMap(40, 0, 0), 0);
        EXPECT_TRUE(Sent().empty());
        // Compares the whole flag word, so a refusal that touched another bit would fail too.
        EXPECT_EQ(PartyCliGetPartyFlags(), c.flags & ~uint32_t(kPartyFlagTravelRequest)) << c.flags;
        EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{c.code, 8})) << c.flags;
    }
}

TEST_F(PyCliTest, RequestsSendTheirRecords) {
    Party(1, {10, 11}, true);
    SvcMsg(455).U(1).Deliver(); // the own party is not a list target; use another
    // Party 6 goes on the incoming list and party 7 on the outgoing one, because the two kinds of
    // list request accept a party from their own list.
    Party(6, {60});
    SvcMsg(455).U(6).Deliver();
    Party(7, {70});
    SvcMsg(454).U(7).Deliver();
    // Counting bytes make the order visible: the record holds them unchanged, so the first four
    // read as the little-endian word 0x04030201.
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The rows share one state and run in order. A map request leaves the travel bit set, so the
    // two rows after the first clear the busy bits or they would be refused. Action 165 is refused
    // because party 7 is on the outgoing list.
    struct Case {
        std::function<int()> call;
        // Each field takes a whole word here, whatever its width on the wire. A value too wide is
        // cut to its field: 0x1FF in a one-byte field is recorded as 0xFF.
        std::vector<uint32_t> words; // empty: nothing sent
    } cases[] = {
        {[] { return PartyCliRequestMap(877, 5, 2); }, {172, 2}},
        {[] { PyCtx()->partyFlags &= ~kPartyFlagBusy; return PartyCliRequestMap(40, 5, 2); }, {173, 40, 5, 2}},
        {[] { PyCtx()->partyFlags &= ~kPartyFlagBusy; return PartyCliRequestNoMap(9); }, {172, 9}},
        {[] { return PartyCliIncomingAction163(6); }, {163, 6}},
        {[] { return PartyCliIncomingAction165(7); }, {}},
        {[] { return PartyCliOutgoingAction164(7); }, {164, 7}},
        {[] { return PartyCliLeaderRequest166(3); }, {166, 3}},
        {[] { return PartyCliLeaderRequest167(11); }, {167, 11}},
        {[] { return PartyCliLeaderRequest175(4); }, {175, 4}},
        {[] { return PartyCliLeaderRequest176(5); }, {176, 5}},
        {[] { return PartyCliLeaveParty(); }, {169}},
        {[] { return PartyCliRequest182(8); }, {182, 8}},
        {[] { return PartyCliTravelOther(3); }, {185, 3}},
        {[] { return PartyCliTravelToMap(1, 2, 3, 0x1FF, 5); }, {184, 1, 2, 3, 0xFF, 5}},
        {[&key] { return PartyCliTravelByKey(key, 7); }, {183, 0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 7}},
    };
    for (auto& c : cases) {
        Sent().clear();
        EXPECT_EQ(c.call(), c.words.empty() ? 0 : 1) << (c.words.empty() ? 0 : c.words[0]);
        if (c.words.empty()) EXPECT_TRUE(Sent().empty());
        else {
            ASSERT_EQ(Sent().size(), 1u);
            EXPECT_EQ(Sent()[0].words, c.words);
        }
    }
    Sent().clear();
    EXPECT_EQ(PartyCliLeaderRequest168(L"A name far longer than twenty"), 1);
    ASSERT_EQ(Sent().size(), 1u);
    // 4 bytes of code and 20 two-byte characters make 44. One character is the terminator, so 19
    // of the name remain.
    EXPECT_EQ(Sent()[0].bytes.size(), 44u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(Sent()[0].bytes.data() + 4)), L"A name far longer t");
    // Not leading: leader-only requests send nothing and report nothing.
    SvcMsg(460).U(0).Deliver();
    Sent().clear();
    Rec().Clear();
    EXPECT_EQ(PartyCliLeaderRequest166(3), 0);
    EXPECT_EQ(PartyCliIncomingAction163(6), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Rec().Notes().empty());
    // Without this the request from the table above is still outstanding and the answer would be
    // 2, not the 55 for a missing lead.
    PyCtx()->partyFlags &= ~kPartyFlagBusy;
    EXPECT_EQ(PartyCliRequestMap(40, 0, 0), 0);
    // Unlike the leader-only requests before it, a refused map request does report.
    EXPECT_EQ(Rec().Last(kUiPartyTravelResult).words, (std::vector<uint32_t>{55, 8}));
}

TEST_F(PyCliTest, LeaveAloneSendsNothing) {
    Party(1, {10}, true);
    // A party of one player has nothing to leave.
    EXPECT_EQ(PartyCliLeaveParty(), 0);
    // Party 0 in a message means the own party. The agent member makes it a party of two, and
    // leaving is then possible.
    SvcMsg(449).U(0).U(400).Str(L"Hound").U(0).U(0).Deliver();
    EXPECT_EQ(PartyCliLeaveParty(), 1);
    EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{169}));
}

TEST_F(PyCliTest, OutstandingBitsAndModeFlagChangeOnlyWhenSent) {
    Party(1, {10}, true);
    PyCtx()->partyFlags |= kPartyFlagRedirect;
    Connected() = false;
    // With the send failing, each of these requests must return 0 and leave its bit alone. A bit
    // set too early would block later requests, as no answer would come to clear it.
    EXPECT_EQ(PartyCliSetModeFlag(1), 0);
    EXPECT_EQ(PartyCliRequest170(), 0);
    EXPECT_EQ(PartyCliRequestMap(40, 1, 2), 0);
    EXPECT_EQ(PartyCliRequestRedirect(), 0);
    EXPECT_EQ(PartyCliStartBattleSession(), 0);
    EXPECT_EQ(PartyCliGetPartyFlags() & (kPartyFlagBusy | kPartyFlagMode), 0u);
    Connected() = true;
    // The mode flag changes with the send itself and needs no answer from the server.
    EXPECT_EQ(PartyCliSetModeFlag(1), 1);
    EXPECT_EQ(PartyCliGetModeFlag(), 1u);
    EXPECT_EQ(PartyCliRequest170(), 1);
    EXPECT_EQ(PartyCliRequest170(), 0); // bit 1 outstanding: 42
    EXPECT_EQ(Rec().Last(kUiPartyResult).words, (std::vector<uint32_t>{42}));
    EXPECT_EQ(PartyCliRequestRedirect(), 0); // busy
    // 472 answers request 170 and clears its bit, which frees the way for the redirect.
    SvcMsg(472).U(0).Deliver();
    EXPECT_EQ(PartyCliRequestRedirect(), 1);
    // The failed and the refused requests are not in the list.
    EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{162, 170, 174}));
    // The answer to a redirect is a travel result; with it no request is outstanding.
    SvcMsg(485).U(0).Deliver();
    EXPECT_EQ(PartyCliGetPartyFlags() & kPartyFlagBusy, 0u);
}

TEST_F(PyCliTest, AnEntryIsReadyWhileTheEventWordIsNonZeroAndThatOutlivesAReset) {
    struct Case {
        uint32_t word, ready;
    };
    // The word with just its top bit set shows that any non-zero value counts, also one that is
    // negative as a signed number. The last row shows that 0 takes the readiness back.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {0x80000000u, 1}, {0, 0}};
    EXPECT_EQ(PartyCliIsEntryReady(), 0u) << "a fresh context";
    for (const Case& c : cases) {
        SvcMsg(447).U(c.word).Deliver();
        EXPECT_EQ(PartyCliIsEntryReady(), c.ready) << c.word;
    }
    SvcMsg(447).U(4).Deliver();
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(PartyCliIsEntryReady(), 1u) << "the reset keeps the event word";
}

TEST_F(PyCliTest, OptionsAreCachedUntilReset) {
    // Nothing is cached yet, so the request goes to the server.
    EXPECT_EQ(PartyCliRequestOptions(), 1);
    EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{161}));
    // The list is given as raw bytes, low byte first: 05 00 is 5 and 06 01 is 0x0106. The length 4
    // is needed because the string would otherwise end at its zero byte. Two repeats of three
    // numbers follow.
    SvcMsg(473).List(std::string("\x05\x00\x06\x01", 4)).Repeat(2).U(1).U(2).U(3).U(4).U(5).U(6).Deliver();
    EXPECT_EQ(Rec().Last(kUiPartyOptions).words, (std::vector<uint32_t>{5, 0x106, 1, 2, 3, 4, 5, 6}));
    Sent().clear();
    // Answered from the cache: it succeeds, sends nothing and repeats the notification.
    EXPECT_EQ(PartyCliRequestOptions(), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Rec().Count(kUiPartyOptions), 2u);
    // The disconnect reset empties everything and the next request asks again.
    Party(1, {10}, true);
    // Fills one piece of each kind of state before the reset, so that the checks below do not pass
    // on something that was empty anyway.
    SvcMsg(443).Deliver();
    SvcMsg(437).U(1).U(1).Str(L"b").U(0).U(0).U(0).Deliver();
    SvcMsg(447).U(1).Deliver();
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(PartyCliGetMyPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerMemberCount(1), 0u);
    EXPECT_EQ(PartyCliGetPendingCount(), 0u);
    EXPECT_EQ(PartyCliGetBattle(1), nullptr);
    EXPECT_EQ(PartyCliGetPartyFlags(), 0u);
    EXPECT_EQ(PartyCliIsEventEngaged(), 1u); // the event word stays
    EXPECT_EQ(PartyCliRequestOptions(), 1);
    // Sent was cleared before the cached answer, so this 161 belongs to the request after the
    // reset.
    EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{161}));
}

// ---- Party search ---------------------------------------------------------------------------------------

class PySearchTest : public PyCliTest {
protected:
    static void Entry(uint32_t id, uint32_t category = 1, uint32_t b = 2, const std::wstring& text = L"LFG") {
        // Entries get the same values apart from the parameters: the word 33 is read back as
        // mapWord and the final 9 as valueI.
        SvcMsg(479).U(id).U(33).U(3).U(4).U(5).U(category).U(b).Str(text).Str(L"Orrin").U(6).U(7).U(8).U(9).Deliver();
    }
};

TEST_F(PySearchTest, EntriesAreOverwrittenInPlace) {
    // The notification carries a pointer to the entry. Just the id is kept, since the entry may be
    // overwritten before the test looks.
    Rec().Watch(kUiSearchEntryAdded, 0, [](intptr_t first, intptr_t, SvcNote& n) {
        n.words = {(*reinterpret_cast<const PartySearchEntry* const*>(first))->id};
    });
    Rec().Watch(kUiSearchEntryChanged, 0, [](intptr_t first, intptr_t, SvcNote& n) {
        struct R {
            const PartySearchEntry* e;
            uint32_t mask;
        };
        // The mask tells the windows what changed: 1 for the values of 482, 2 for b, 4 for the
        // category, and 0 for a whole entry that was sent again.
        const auto* r = reinterpret_cast<const R*>(first);
        n.words = {r->e->id, r->mask};
    });
    Entry(4);
    EXPECT_EQ(Rec().Last(kUiSearchEntryAdded).words, (std::vector<uint32_t>{4}));
    // Held across the following messages. A second 479 with the same id must write into this
    // record and not replace it.
    const PartySearchEntry* held = PartyCliGetSearchEntry(4);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mapWord, 33u);
    EXPECT_EQ(held->valueI, 9u);
    Entry(4, 1, 2, L"Changed");
    EXPECT_EQ(PartyCliGetSearchEntry(4), held);
    EXPECT_EQ(std::wstring(held->text), L"Changed");
    EXPECT_EQ(Rec().Last(kUiSearchEntryChanged).words, (std::vector<uint32_t>{4, 0}));
    // The rows build on one another, starting from category 1 and b 2. Sending the same pair gives
    // no notification; 1 to 3 gives 4; 2 to 5 gives 2; both at once give 4 + 2 = 6.
    struct Case {
        uint32_t category, b, mask; // 0: nothing broadcast
    } cases[] = {{1, 2, 0}, {3, 2, 4}, {3, 5, 2}, {4, 6, 6}};
    for (const Case& c : cases) {
        // Taken as a difference, because the overwrite above was counted already.
        const size_t before = Rec().Count(kUiSearchEntryChanged);
        SvcMsg(484).U(4).U(c.category).U(c.b).Deliver();
        EXPECT_EQ(Rec().Count(kUiSearchEntryChanged) - before, c.mask ? 1u : 0u);
        if (c.mask) {
            EXPECT_EQ(Rec().Last(kUiSearchEntryChanged).words, (std::vector<uint32_t>{4, c.mask}));
        }
    }
    SvcMsg(482).U(4).U(11).U(12).Deliver();
    EXPECT_EQ(held->valueD, 11u);
    EXPECT_EQ(Rec().Last(kUiSearchEntryChanged).words, (std::vector<uint32_t>{4, 1}));
    SvcLog log;
    // None of the ids 5, 500 and 3 holds an entry. The three messages are logged and create
    // nothing, as the walk below confirms by finding a single entry.
    SvcMsg(482).U(5).U(1).U(1).Deliver();
    SvcMsg(484).U(500).U(1).U(1).Deliver();
    SvcMsg(481).U(3).Deliver();
    EXPECT_EQ(log.Problems(L"PartySearchValues"), 1u);
    EXPECT_EQ(log.Problems(L"PartySearchCategory"), 1u);
    EXPECT_EQ(log.Problems(L"PartySearchRemove"), 1u);
    uint32_t cursor = 0;
    EXPECT_EQ(PartyCliNextSearchEntry(&cursor), held);
    // The cursor is left one past the entry it returned: 4 + 1. The next call goes on from there.
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(PartyCliNextSearchEntry(&cursor), nullptr);
}

TEST_F(PySearchTest, LinksOfTheOwnEntry) {
    Entry(1);
    Entry(2);
    Entry(70);
    // Links are kept for the own entry alone, so 480 must name it before the 477 messages.
    SvcMsg(480).U(1).Deliver();
    // The first id is where the link starts and the second where it ends. From the own entry 1 to
    // 70 it is outgoing, from 2 to 1 it is incoming.
    SvcMsg(477).U(1).U(70).Deliver();
    SvcMsg(477).U(2).U(1).Deliver();
    SvcMsg(477).U(2).U(9).Deliver(); // absent entry: nothing
    EXPECT_EQ(Rec().Last(kUiSearchOutgoingLink).words, (std::vector<uint32_t>{70}));
    EXPECT_EQ(Rec().Last(kUiSearchIncomingLink).words, (std::vector<uint32_t>{2}));
    EXPECT_EQ(PartyCliSearchHasOutgoingLink(70), 1u);
    EXPECT_EQ(PartyCliSearchHasIncomingLink(2), 1u);
    EXPECT_EQ(PartyCliSearchHasIncomingLink(5000), 0u);
    // Neither end is the own entry. The notification still comes, with 0 for the other entry, and
    // the link to 70 stays.
    SvcMsg(478).U(2).U(70).Deliver();
    EXPECT_EQ(Rec().Last(kUiSearchLinkRemoved).words, (std::vector<uint32_t>{0}));
    // Removing an entry also removes the link to it, so a removed link and a removed entry are
    // both reported.
    SvcMsg(481).U(70).Deliver();
    EXPECT_EQ(Rec().Last(kUiSearchLinkRemoved).words, (std::vector<uint32_t>{70}));
    EXPECT_EQ(Rec().Last(kUiSearchEntryRemoved).words, (std::vector<uint32_t>{70}));
    EXPECT_EQ(PartyCliSearchHasOutgoingLink(70), 0u);
    // 480 empties both sets even with the same id.
    SvcMsg(480).U(1).Deliver();
    EXPECT_EQ(PartyCliSearchHasIncomingLink(2), 0u);
    // The set gives up its words as well, not just its bits.
    EXPECT_EQ(PyCtx()->search.incoming.WordCount(), 0u);
}

TEST_F(PySearchTest, SearchRequests) {
    Party(1, {10}, true);
    Entry(3);
    // There is no own entry yet, so there is no category to set. After the 480 below the same call
    // is sent.
    EXPECT_EQ(PartyCliSetSearchCategory(2), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(PartyCliPostSearchEntry(5, L"Need healer", 9), 1);
    ASSERT_EQ(Sent().size(), 1u);
    // 4 bytes of code, 4 for the first field, 32 two-byte characters and 4 for the entry id: 4 + 4
    // + 64 + 4 = 76. The entry id is therefore word 18.
    EXPECT_EQ(Sent()[0].bytes.size(), 76u);
    EXPECT_EQ(Sent()[0].words[1], 5u);
    EXPECT_EQ(Sent()[0].words[18], 0u); // entry 9 is absent: 0
    EXPECT_EQ(PartyCliPostSearchEntry(5, L"x", 3), 1);
    EXPECT_EQ(Sent()[1].words[18], 3u);
    // Entry 4 does not exist, so the request is refused before anything is sent.
    EXPECT_EQ(PartyCliSearchRequest179(4), 0);
    EXPECT_EQ(PartyCliSearchRequest179(3), 1);
    EXPECT_EQ(PartyCliSearchRequest180(3), 1);
    EXPECT_EQ(PartyCliRemoveSearchEntry(), 1);
    SvcMsg(480).U(3).Deliver();
    EXPECT_EQ(PartyCliSetSearchCategory(2), 1);
    EXPECT_EQ(SentCodes(), (std::vector<uint32_t>{177, 177, 179, 180, 178, 181}));
    SvcMsg(460).U(0).Deliver();
    // Without the lead, posting and removing are refused.
    EXPECT_EQ(PartyCliPostSearchEntry(1, L"x", 0), 0);
    EXPECT_EQ(PartyCliRemoveSearchEntry(), 0);
    // The reset frees the entries; the own id stays until the next 480.
    PartyCliReset();
    EXPECT_EQ(PartyCliGetSearchEntry(3), nullptr);
    EXPECT_EQ(PartyCliGetOwnSearchEntryId(), 3u);
}

} // namespace

// ---- Any well-formed sequence ---------------------------------------------------------------------------

namespace {

// A message of a registered code with values drawn from the generator: numbers small (to hit
// known parties, members and entries) or anywhere in their field, texts of any length that fits.
SvcMsg Random(uint32_t code, uint32_t& seed) {
    auto next = [&seed]() {
        // A linear congruential step on 32 bits, where unsigned overflow wraps. The low bits of
        // such a generator repeat after a short time, so they are dropped and next gives 24-bit
        // values.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    SvcMsg m(code);
    const MsgInDef* row = SvcInRow(code);
    // A code without a row goes back as a bare message.
    if (!row) return m;
    uint32_t repeats = 0, groupStart = 0;
    // Starts at 1, because word 0 of a format is the message code.
    for (uint32_t i = 1; i < row->wordCount; ++i) {
        const uint32_t w = row->format[i];
        const uint32_t n = MsgFieldN(w);
        switch (MsgFieldType(w)) {
        case kMsgFieldInt: {
            // A shift by 32 bits is undefined, so a four-byte field gets its mask directly. One
            // byte gives (1 << 8) - 1 = 0xFF.
            const uint32_t mask = n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
            // About one number in three comes from the full range of next; the rest are 0 to 11,
            // so that messages often meet a party or member that an earlier one made.
            m.U((next() % 3 == 0 ? next() : next() % 12) & mask);
            break;
        }
        // The length stays below n, which leaves room for the terminator.
        case kMsgFieldString: m.Str(std::wstring(next() % n, L'a' + wchar_t(next() % 26))); break;
        // The drawn number counts elements. The shift turns it into bytes, so the list ends on a
        // whole element: 3 elements of two bytes make 6 bytes.
        case kMsgFieldCount: m.List(std::string((next() % (n + 1)) << MsgFieldShift(w), char(next()))); break;
        case kMsgFieldBlock: break;
        case kMsgFieldRepeat:
            repeats = next() % (n + 1);
            m.Repeat(repeats);
            groupStart = i + 1;
            // The words after a repeat word form the group, and the whole group is written once
            // for each repeat. 473 has three words there, so 2 repeats give 6 numbers.
            for (uint32_t r = 0; r < repeats; ++r)
                for (uint32_t j = groupStart; j < row->wordCount; ++j) m.U(next());
            // The group has used up the rest of the row, so this ends the outer loop.
            i = row->wordCount;
            break;
        default: m.U(next()); break;
        }
    }
    return m;
}

} // namespace

TEST_F(PyCliTest, AnyWellFormedSequenceKeepsTheConnectionAndTheState) {
    // The party's messages, with the mission's clock, bar, announcement, event and tournament
    // messages between them (the party's 447 and 475 recompute the tournament notice).
    std::vector<uint32_t> codes;
    // 483 is left out because it has no row in the table.
    for (uint32_t c = 436; c <= 488; ++c)
        if (c != 483) codes.push_back(c);
    for (uint32_t c : {372u, 373u, 374u, 375u, 376u, 377u, 378u, 379u, 380u, 381u, 382u, 383u, 384u, 388u, 389u,
                       390u, 391u, 392u, 393u, 402u, 418u, 419u, 420u, 421u, 433u})
        codes.push_back(c);
    MsCliCtx()->mapId = 0;
    // A fixed seed makes each run send the same sequence, so a failure can be repeated.
    uint32_t seed = 20261214;
    for (uint32_t round = 0; round < 4000; ++round) {
        seed = seed * 1664525u + 1013904223u;
        // Random takes the seed by reference and moves it on, so the next code depends on how many
        // values this message needed.
        const uint32_t code = codes[(seed >> 8) % codes.size()];
        EXPECT_EQ(Random(code, seed).Deliver(), 1) << code;
        // Calls that come from the character service and not from a message. A third of the
        // possible agent values is 0, which clears a designation, and the party ids stay in the
        // small range the messages favour.
        if (round % 97 == 0) {
            PartyCliSetDesignatedAgent(seed % 12, (seed >> 4) % 3);
            PartyCliAddMinion(seed % 12, seed % 50);
            PartyCliRemoveMinion(seed % 12, (seed >> 3) % 50);
        }
        if (round % 13 == 0) {
            for (uint32_t party = 0; party < 12; ++party) {
                // Walks until the query returns null. A rebuilt order must number its members
                // without a gap.
                for (uint32_t pos = 0; const PartyMemberRef* r = PartyCliGetMemberRef(party, pos); ++pos)
                    EXPECT_EQ(r->position, pos);
                PartyCliFindMemberRefByAgent(party, seed % 12);
            }
            uint32_t cursor = 0;
            // Checks nothing but that the walk comes to an end on whatever the messages left
            // behind.
            while (PartyCliNextBattle(&cursor)) {}
            cursor = 0;
            while (const MsCliTournSlot* slot = MissionCliNextTournamentSlot(&cursor))
                MissionCliRequestBracket(slot->slot, seed % 5);
            // Odd rounds pass a NaN. It must not reach a bar, since the checks below would fail: a
            // NaN is neither at least 0 nor at most 1.
            MissionCliAdvanceProgress(round % 2 ? std::nanf("") : 0.25f);
            for (uint32_t i = 0; i < 32; ++i) {
                MsCliProgressBarInfo info{};
                if (MissionCliGetProgressBar(i, &info)) {
                    EXPECT_GE(info.fraction, 0.0f);
                    EXPECT_LE(info.fraction, 1.0f);
                }
            }
            TimeAdvance(seed % 3000);
            // The order must hold no member whose designation was cleared or whose record was
            // replaced.
            for (uint32_t n = 0; const PartyPlayerMember* m = PartyCliGetDesignatingMember(n); ++n)
                EXPECT_NE(m->designatedAgent, 0u);
        }
        if (round % 500 == 0) {
            // A map of type 4, 15 or another, so that the tournament notice runs too.
            const uint32_t want = (round / 500) % 3 == 0 ? 4 : (round / 500) % 3 == 1 ? 15 : 1;
            for (uint32_t map = 0; map < 877; ++map) {
                // The map type is read from the current map, so the id has to be set before each
                // question. The loop leaves the first map of the wanted type in place, or the last
                // id if there is none.
                MsCliCtx()->mapId = map;
                if (MissionCliGetMapType() == want) break;
            }
        }
        // Resets at rounds 999, 1999, 2999 and 3999, so later messages also meet an emptied state.
        if (round % 1000 == 999) PartyCliReset();
    }
}

// ---- Message tables -------------------------------------------------------------------------------------

namespace {

// Field words of a field list written as the protocol tables write it.
std::vector<uint32_t> Fields(const std::string& list) {
    // Turns a readable list into the numbers a table row holds. An empty list gives no words,
    // which is right for a message that is just its code.
    std::vector<uint32_t> out;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(' ', pos);
        if (end == std::string::npos) end = list.size();
        std::string tok = list.substr(pos, end - pos);
        pos = end + 1;
        if (tok.empty()) continue;
        uint32_t times = 1;
        const size_t star = tok.find('*');
        // A star repeats the token, except after "count", where it gives the size of one element.
        if (star != std::string::npos && tok.rfind("count", 0) != 0) {
            times = uint32_t(std::stoul(tok.substr(star + 1)));
            tok = tok.substr(0, star);
        }
        uint32_t w = 0;
        // The low byte of a word holds the type and the bits above it the size or the limit: u16
        // is size 2 and type 4, so 0x204, and wstr32 is 32 << 8 | 0x17 = 0x2017.
        if (tok == "u8") w = 0x104;
        else if (tok == "u16") w = 0x204;
        else if (tok == "u32") w = 0x404;
        else if (tok == "data") w = 0x6;
        else if (tok.rfind("bytes", 0) == 0) w = uint32_t(std::stoul(tok.substr(5))) << 8 | 5;
        else if (tok.rfind("wstr", 0) == 0) w = uint32_t(std::stoul(tok.substr(4))) << 8 | 0x17;
        else if (tok.rfind("count<=", 0) == 0) {
            const size_t s = tok.find('*');
            const uint32_t size = uint32_t(std::stoul(tok.substr(s + 1)));
            // Bits 4 and up in the low byte hold the element size as a power of two. "count<=16*2"
            // gives 16 << 8 | 1 << 4 | 0xB = 0x101B. The limit is the text between position 7,
            // after "count<=", and the star.
            w = uint32_t(std::stoul(tok.substr(7, s - 7))) << 8 | (size == 1 ? 0u : size == 2 ? 1u : 2u) << 4 | 0xB;
        } else if (tok.rfind("repeat<=", 0) == 0) {
            w = uint32_t(std::stoul(tok.substr(8))) << 8 | 0xC;
        } else {
            // An unknown token fails the test and still adds a 0, so the row comparison does not
            // line up by accident.
            ADD_FAILURE() << "token " << tok;
        }
        for (uint32_t k = 0; k < times; ++k) out.push_back(w);
    }
    return out;
}

} // namespace

TEST_F(PyCliTest, EveryCodeHasTheRowOfItsFieldList) {
    struct List {
        uint32_t code;
        const char* fields;
    };
    // Written out by hand and apart from the real tables, so that a change to a field there shows
    // up here.
    const List in[] = {
        {436, "u16 u8"}, {437, "u8 u8 wstr32 u32 u8 u32"}, {438, ""}, {439, "u8 u8 wstr32 u32 u8 u32"}, {440, ""},
        {441, "u8"}, {442, "u8"}, {443, ""}, {444, ""}, {445, "u16 u8 wstr122"}, {446, "u8"}, {447, "u32"},
        {448, "u8"}, {449, "u16 u16 wstr20 u8 u8"}, {450, "u16 u16"}, {451, "u16"}, {452, "u16 u16 u16 u8 u8"},
        {453, "u16 u16 u16"}, {454, "u16"}, {455, "u16"}, {456, "u16"}, {457, "u16"}, {458, "u16"}, {459, "u16"},
        {460, "u8"}, {461, "u16 u16 u8"}, {462, "u16 u16"}, {463, "u16 u16"}, {464, "u16 u16"}, {465, "u16 u16"},
        {466, "u16 u16"}, {467, "u16 u16 u8"}, {468, "u16"}, {469, "u16"}, {470, "wstr122"}, {471, ""},
        {472, "u8"}, {473, "count<=16*2 data repeat<=16 u32 u32 u32"}, {474, ""}, {475, "u8 u8 wstr122"},
        {476, "u16 u8"}, {477, "u16 u16"}, {478, "u16 u16"},
        {479, "u16 u16 u8 u8 u8 u8 u8 wstr32 wstr20 u8 u8 u8 u32"}, {480, "u16"}, {481, "u16"},
        {482, "u16 u8 u8"}, {484, "u16 u8 u8"}, {485, "u8"}, {486, "wstr122"}, {487, "u8"}, {488, "u8"},
    };
    // Codes 436 to 488 are 53, less the unused 483. This catches a row left out of the list above.
    ASSERT_EQ(sizeof in / sizeof in[0], 52u);
    for (const List& l : in) {
        const MsgInDef* row = SvcInRow(l.code);
        ASSERT_NE(row, nullptr) << l.code;
        std::vector<uint32_t> want = Fields(l.fields);
        // A row starts with its own message code, which the lists leave out.
        want.insert(want.begin(), l.code);
        EXPECT_EQ(std::vector<uint32_t>(row->format, row->format + row->wordCount), want) << l.code;
    }
    EXPECT_EQ(SvcInRow(483), nullptr);
    const List out[] = {
        {159, ""}, {160, ""}, {161, ""}, {162, "u8"}, {163, "u16"}, {164, "u16"}, {165, "u16"}, {166, "u16"},
        {167, "u16"}, {168, "wstr20"}, {169, ""}, {170, ""}, {171, "u8 wstr64"}, {172, "u8"},
        {173, "u16 u32 u8"}, {174, ""}, {175, "u16"}, {176, "u16"}, {177, "u8 wstr32 u16"}, {178, ""},
        {179, "u16"}, {180, "u16"}, {181, "u8"}, {182, "u8"}, {183, "bytes16 u8"}, {184, "u16 u8 u16 u8 u8"},
        {185, "u8"},
    };
    uint32_t largest = 0;
    // The outgoing rows are reached through a channel of the game protocol, which is acquired here
    // and given back at the end.
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    ASSERT_NE(ch, nullptr);
    for (const List& l : out) {
        const MsgOutDef* row = MsgChannelGetOutDef(ch, l.code);
        ASSERT_NE(row, nullptr) << l.code;
        std::vector<uint32_t> want = Fields(l.fields);
        want.insert(want.begin(), l.code);
        // Compares the whole row, so a missing or an extra field fails as well as a wrong width.
        EXPECT_EQ(std::vector<uint32_t>(row->format, row->format + row->wordCount), want) << l.code;
    }
    MsgChannelRelease(ch);
}

} // namespace svc_py_cli_test
