// The guild service: the guild table (short and full records, host index, replaced guilds),
// the own alliance, held locations, invitations and roster with reused slots, staged member
// updates, the message of the day, the requests with their rank tests, and the messages that
// name undescribed guilds or carry values outside their range.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/SvcTest.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_gu_cli_test {

namespace {

std::string Id(char c) { return std::string(16, c); }

// Copies of the records passed to the send hook, oldest first. SetUp empties it, and tests clear
// it before a call whose output they count.
std::vector<std::vector<uint8_t>> g_sent;
// Copies the bytes, since the caller's record need not outlive the call, and returns 1 to report a
// successful send.
int RecordSend(uint32_t size, const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    g_sent.emplace_back(p, p + size);
    return 1;
}
// Reads the i-th pointer stored in a note's bytes, or null when the note is too short: with 8-byte
// pointers, i = 1 needs 16 bytes. The memcpy avoids relying on the buffer's alignment.
const void* Ptr(const SvcNote& note, size_t i) {
    const void* p = nullptr;
    if (note.bytes.size() >= (i + 1) * sizeof p) std::memcpy(&p, note.bytes.data() + i * sizeof p, sizeof p);
    return p;
}
// Reads the i-th 32-bit word of a sent record. The record must hold at least 4 * (i + 1) bytes, so
// tests check that something was sent before they call it.
uint32_t Word(const std::vector<uint8_t>& r, size_t i) {
    uint32_t w;
    std::memcpy(&w, r.data() + 4 * i, 4);
    return w;
}

class GuCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        g_sent.clear();
        SvcTestSetSendHook(&RecordSend);
        // Words of each record (0: no data).
        const uint32_t words[] = {1, 1, 0, 2, 0, 0, 0, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 1, 3, 1, 2, 1, 1, 2, 0};
        // The table is indexed by distance from the first code: entry 3 makes 0x100000C8 record
        // two words. The bound must stay equal to the number of entries.
        for (uint32_t i = 0; i < 25; ++i) Rec().Watch(0x100000C5 + i, words[i]);
        // Records that begin with pointers: their pointers are kept in the note's bytes.
        const SvcCopier pointers = [](intptr_t first, intptr_t, SvcNote& note) {
            // Only the pointer values are kept, not what they point to. A test may follow them
            // only while the service still holds the target, so it must look before a later
            // message replaces it.
            if (first) note.bytes.assign(reinterpret_cast<const char*>(first), 2 * sizeof(void*));
        };
        Rec().Watch(kUiGuildAllianceAdded, 0, pointers);
        Rec().Watch(kUiGuildMotd, 0, pointers);
        // This record carries a name and two numbers, so the name is copied as text and the
        // numbers become words[0] (stamp) and words[1] (status).
        Rec().Watch(kUiGuildMemberUpdated, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            struct Updated {
                const wchar_t* name;
                uint32_t stamp, status;
            };
            const auto* r = reinterpret_cast<const Updated*>(first);
            note.text = r->name;
            note.words = {r->stamp, r->status};
        });
        Rec().Watch(kUiChatLine, 0);
    }
    void TearDown() override {
        // The hook is global, so it is removed here to keep later tests from sending into this
        // recorder.
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // Delivers message 291, which carries neither a region nor the three figures. The values 1 to
    // 5, 600 and 7 are the tabard, with 600 as the symbol.
    static void Short(uint32_t index, char id, const std::wstring& name, const std::wstring& tag, uint32_t state,
                      uint32_t faction, uint32_t points, uint32_t flags) {
        SvcMsg(291).U(index).Bytes(Id(id)).Str(name).Str(tag).U(state).U(1).U(2).U(3).U(4).U(5).U(600).U(7)
            .U(faction).U(points).U(flags).Deliver();
    }
    // Delivers message 292, which adds the region after the state and three figures after the
    // points. They are not in getter order: 21 is read back as figure 2, 11 as figure 1 and 31 as
    // figure 3.
    static void Full(uint32_t index, char id, const std::wstring& name, uint32_t state, uint32_t region,
                     uint32_t faction, uint32_t points, uint32_t flags) {
        SvcMsg(292).U(index).Bytes(Id(id)).Str(name).Str(L"TG").U(state).U(region).U(1).U(2).U(3).U(4).U(5)
            .U(600).U(7).U(faction).U(points).U(21).U(11).U(31).U(flags).Deliver();
    }
    static void Join(uint32_t index, char id, uint32_t rank) { SvcMsg(283).U(index).Bytes(Id(id)).U(rank).Deliver(); }
    // The empty second string is the display name, which the service then fills from the name. The
    // 1 before the rank is the status that the staged update test expects as the old one.
    static void Member(const std::wstring& name, uint32_t rank) {
        SvcMsg(298).Str(name).Str(L"").Str(L"third").Str(L"text").U(0).U(9).U(77).U(1).U(rank).Deliver();
    }
    static void Invite(char id, uint32_t kind) {
        SvcMsg(294).Bytes(Id(id)).Str(L"Ashen Oak").Str(L"ASH").Str(L"Merrow").U(4).U(5).U(kind).Deliver();
    }
};

TEST_F(GuCliTest, ShortRecordReplacingAnotherGuildResetsItsFigures) {
    Full(3, 'a', L"Riverwatch", 30, 2, 1, 500, 0);
    ASSERT_EQ(GuildCliGetGuildRegion(3), 2u);
    EXPECT_EQ(GuildCliGetGuildFigure1(3), 11u);
    EXPECT_EQ(GuildCliGetGuildFigure3(3), 31u);
    EXPECT_EQ(GuildCliGetGuildFigure2(3), 21u);

    // A different id at index 3 means a different guild, so the region and figures left by the
    // full record must go, as message 291 brings none of its own. The five-letter tag is cut to
    // four.
    Short(3, 'b', L"Lantern Court", L"LANTE", 25, 2, 40, 0);
    EXPECT_EQ(GuildCliGetGuildRegion(3), kGuildRegionNone);
    EXPECT_EQ(GuildCliGetGuildFigure1(3), 0u);
    EXPECT_EQ(GuildCliGetGuildFigure2(3), 0u);
    EXPECT_EQ(GuildCliGetGuildFigure3(3), 0u);
    EXPECT_EQ(std::wstring(GuildCliGetGuildTag(3)), L"LANT");
    EXPECT_EQ(std::wstring(GuildCliGetGuildName(3)), L"Lantern Court");
    EXPECT_EQ(Rec().Last(kUiGuildShortRecord).words[0], 3u);
    const GuildTabard* t = GuildCliGetGuildTabard(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->symbol, 600u);

    // The same guild again keeps the alliance and full-record bits.
    Full(4, 'c', L"Saltmarsh", 30, 1, 1, 10, 0);
    SvcMsg(281).U(4).Bytes(Id('c')).U(2).U(0).Deliver();
    ASSERT_EQ(GuildCliIsGuildInAlliance(4), 1u);
    // With the id unchanged, the record updates the entry in place: the flag becomes 1, while the
    // region, absent from this message, keeps the value 1 from the full record.
    Short(4, 'c', L"Saltmarsh", L"SM", 30, 1, 10, 1);
    EXPECT_EQ(GuildCliIsGuildInAlliance(4), 1u);
    EXPECT_EQ(GuildCliGetGuildFlag(4), 1u);
    EXPECT_EQ(GuildCliGetGuildRegion(4), 1u);
    EXPECT_EQ(GuildCliCtx()->guilds[4]->flags & kGuildFull, kGuildFull);
}

TEST_F(GuCliTest, HostIndexFollowsTheFlaggedRecordOnly) {
    // A flags value of 2 marks the host guild. A record without it neither claims nor clears the
    // index, so guild 6 takes over from 5 only when its record is sent again with the flag.
    Short(5, 'a', L"Harbour", L"HB", 1, 0, 0, 2);
    EXPECT_EQ(GuildCliGetHostGuildIndex(), 5u);
    Full(6, 'b', L"Fen", 1, 0, 0, 0, 0);
    EXPECT_EQ(GuildCliGetHostGuildIndex(), 5u);
    Full(6, 'b', L"Fen", 1, 0, 0, 0, 2);
    EXPECT_EQ(GuildCliGetHostGuildIndex(), 6u);
    // The map end empties the table; the host index stays.
    GuildCliMapEnd();
    EXPECT_EQ(GuildCliGetGuildName(6), nullptr);
    EXPECT_EQ(GuildCliGetHostGuildIndex(), 6u);
}

TEST_F(GuCliTest, HeldLocationsStartAfreshAfterTheListCloses) {
    auto held = [](uint32_t key, uint32_t side) {
        return SvcMsg(285).U(key).U(1).U(side).U(99).Str(L"Keep").Str(L"KP").U(1).U(2).U(3).U(4).U(5).U(6).U(7)
            .Deliver();
    };
    // Keys arrive as 300, 120, 200 and are stored in ascending order, so held[0] is 120 and
    // held[2] is 300. Two of the three are on side 0, hence heldSides[0] is 2.
    held(300, 0);
    held(120, 1);
    held(200, 0);
    // Closes the list; the second value, 8, is what GuildCliGetHeldLocationMapValue returns.
    SvcMsg(286).U(5).U(8).Deliver();
    EXPECT_EQ(Rec().Count(kUiGuildHeldComplete), 1u);
    GuildCliContext* ctx = GuildCliCtx();
    ASSERT_EQ(ctx->held.size(), 3u);
    EXPECT_EQ(ctx->held[0].key, 120u);
    EXPECT_EQ(ctx->held[2].key, 300u);
    EXPECT_EQ(ctx->heldSides[0], 2u);
    ASSERT_NE(GuildCliFindHeldLocation(200), nullptr);
    EXPECT_EQ(GuildCliFindHeldLocation(201), nullptr);
    EXPECT_EQ(GuildCliGetHeldLocationMapValue(), 8u);

    // The first entry after a close empties the old list and its side counts. Key 50 is on side 1,
    // so side 0 drops from 2 to 0.
    held(50, 1);
    EXPECT_EQ(ctx->held.size(), 1u);
    EXPECT_EQ(ctx->heldSides[0], 0u);
    // A side outside 0-1 is refused; the list is unchanged.
    SvcLog log;
    held(60, 2);
    EXPECT_EQ(ctx->held.size(), 1u);
    EXPECT_EQ(log.Problems(L"side out of range"), 1u);
    // A close announces completion each time but removes nothing. Clearing is left to the next
    // entry, so the location with key 50 survives both closes.
    SvcMsg(286).U(0).U(0).Deliver();
    SvcMsg(286).U(0).U(0).Deliver();
    EXPECT_EQ(Rec().Count(kUiGuildHeldComplete), 3u);
    EXPECT_EQ(ctx->held.size(), 1u);
}

TEST_F(GuCliTest, AllianceLeaderHeadsTheListAndDissolvingKeepsOwnEntry) {
    Full(1, 'o', L"Own Hall", 45, 0, 2, 100, 0);
    Full(2, 'l', L"Leader", 45, 0, 2, 30, 0);
    Full(3, 'm', L"Member", 45, 0, 2, 7, 0);
    // A guild without allies counts as its own alliance: it leads, and the totals are its own
    // faction 2 and 100 points.
    Join(1, 'o', 5);
    EXPECT_EQ(Rec().Count(kUiGuildJoined), 1u);
    EXPECT_EQ(GuildCliGetAllianceLeaderIndex(), 1u);
    EXPECT_EQ(GuildCliIsAllianceLeader(), 1u);
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 100u);

    SvcMsg(281).U(3).Bytes(Id('m')).U(2).U(0).Deliver();
    // Drops the notes so far, so the two checked next can come only from the leader's arrival.
    Rec().Clear();
    // Rank 3 marks the leader. Its arrival first removes the entry for the player's own guild,
    // index 1, then adds the leader at the head of the list although guild 3 was there before it.
    SvcMsg(281).U(2).Bytes(Id('l')).U(3).U(0).Deliver();
    ASSERT_EQ(Rec().Notes().size(), 2u);
    EXPECT_EQ(Rec().Notes()[0].code, uint32_t(kUiGuildAllianceRemoved));
    EXPECT_EQ(Rec().Notes()[0].words[0], 1u);
    EXPECT_EQ(Rec().Notes()[1].code, uint32_t(kUiGuildAllianceAdded));
    const auto* added = static_cast<const GuildAllianceEntry*>(Ptr(Rec().Notes()[1], 0));
    EXPECT_EQ(GuildCliNextAllianceEntry(nullptr), added);
    EXPECT_EQ(GuildCliGetAllianceLeaderIndex(), 2u);
    EXPECT_EQ(GuildCliIsAllianceLeader(), 0u);
    EXPECT_EQ(GuildCliGetAllianceKind(3), 2u);
    GuildCliGetAllianceFaction(&faction, &points);
    // Leader 30 plus member 7. The own guild's 100 points are left out because its entry has just
    // been removed.
    EXPECT_EQ(points, 37u);
    EXPECT_EQ(GuildCliRequest195(1), 1);

    // Naming the own guild's entry dissolves the alliance.
    SvcMsg(281).U(1).Bytes(Id('o')).U(2).U(0).Deliver();
    Rec().Clear();
    SvcMsg(282).Bytes(Id('o')).Deliver();
    // The order matters to listeners: the list is first reported as emptied, then the own entry is
    // added back, leaving the guild as sole member and leader again.
    ASSERT_EQ(Rec().Notes().size(), 2u);
    EXPECT_EQ(Rec().Notes()[0].code, uint32_t(kUiGuildAllianceEmptied));
    EXPECT_EQ(Rec().Notes()[1].code, uint32_t(kUiGuildAllianceAdded));
    EXPECT_EQ(static_cast<const GuildAllianceEntry*>(Ptr(Rec().Notes()[1], 0)),
              GuildCliCtx()->own.get());
    EXPECT_EQ(GuildCliNextAllianceEntry(nullptr), GuildCliCtx()->own.get());
    EXPECT_EQ(GuildCliGetAllianceLeaderIndex(), 1u);
    g_sent.clear();
    // With only the own guild left in the list, the request is refused before anything is sent,
    // unlike the same call above while there were allies.
    EXPECT_EQ(GuildCliRequest195(2), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(GuCliTest, NoGuildNoAlliance) {
    EXPECT_EQ(GuildCliNextAllianceEntry(nullptr), nullptr);
    // Points starts at 9 to show that the call writes both outputs even without a guild, instead
    // of leaving them untouched.
    uint32_t faction = 0, points = 9;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, kGuildFactionNone);
    EXPECT_EQ(points, 0u);
    EXPECT_EQ(GuildCliGetGuildHallMap(), kGuildNoMap);
    EXPECT_EQ(GuildCliGetGuildRegion(9), kGuildRegionNone);
    EXPECT_EQ(GuildCliGetMyName(), nullptr);
}

TEST_F(GuCliTest, InvitationsAndMembersReuseTheLastFreedSlot) {
    // Slots count from 1, so a, b and c take 1, 2 and 3.
    Invite('a', 0);
    Invite('b', 1);
    Invite('c', 1);
    EXPECT_EQ(GuildCliGetInvitationCount(1), 2u);
    SvcMsg(295).Bytes(Id('a')).U(0).Deliver();
    SvcMsg(295).Bytes(Id('b')).U(1).Deliver();
    EXPECT_EQ(Rec().Last(kUiGuildInvitationRemoved).words[0], 2u);
    // Slots 1 and 2 were freed in that order and are handed out in reverse: d gets 2, then e gets
    // 1. An invitation's slot is therefore no guide to its age.
    Invite('d', 2);
    EXPECT_EQ(GuildCliGetInvitation(2)->id.bytes[0], uint8_t('d'));
    Invite('e', 2);
    EXPECT_EQ(GuildCliGetInvitation(1)->id.bytes[0], uint8_t('e'));
    EXPECT_EQ(GuildCliGetInvitationCount(2), 2u);
    // The cursor starts at 0 and is advanced by each call until null comes back; e, d and c are
    // found.
    uint32_t cursor = 0, seen = 0;
    while (GuildCliNextInvitation(&cursor)) ++seen;
    EXPECT_EQ(seen, 3u);

    Member(L"Alda", 3);
    Member(L"Brin", 4);
    Member(L"Cato", 1);
    // Ranks 3 and 4 count as senior, rank 1 does not.
    EXPECT_EQ(GuildCliCountSeniorMembers(), 2u);
    SvcMsg(299).Str(L"Alda").Deliver();
    SvcMsg(299).Str(L"Brin").Deliver();
    Member(L"Dera", 5);
    EXPECT_EQ(std::wstring(GuildCliGetMember(2)), L"Dera");
    // The display name starts 20 characters after the name in the same record.
    EXPECT_EQ(std::wstring(GuildCliGetMember(2) + 20), L"Dera"); // empty display name: the name
    Member(L"Cato", 4); // a name already listed replaces its record
    EXPECT_EQ(std::wstring(GuildCliGetMember(3)), L"Cato");
    // Dera at 5 and Cato, raised from 1 to 4. The replaced record must not be counted any more.
    EXPECT_EQ(GuildCliCountSeniorMembers(), 2u);
}

TEST_F(GuCliTest, StagedUpdateWaitsForAKnownMember) {
    Member(L"Alda", 3);
    SvcMsg(300).Str(L"Al").Deliver();
    // An unknown name changes no member but leaves the staged values waiting, so the display name
    // "Al" is still there when Alda is named.
    SvcMsg(301).Str(L"Nobody").Deliver();
    EXPECT_EQ(Rec().Count(kUiGuildMemberUpdated), 0u);
    // Messages 304 and 303 add a rank and a stamp with status to the same staged record. Message
    // 301 then applies all of it at once to the member it names.
    SvcMsg(304).U(4).Deliver();
    SvcMsg(303).U(12).U(2).Deliver();
    SvcMsg(301).Str(L"Alda").Deliver();
    ASSERT_EQ(Rec().Count(kUiGuildMemberUpdated), 1u);
    EXPECT_EQ(Rec().Last(kUiGuildMemberUpdated).words[1], 1u); // status before
    EXPECT_EQ(Rec().Last(kUiGuildMemberUpdated).text, L"Alda");
    const GuildMemberRecord* m = GuildCliCtx()->roster[1].get();
    EXPECT_EQ(std::wstring(m->displayName), L"Al");
    EXPECT_EQ(m->rank, 4u);
    EXPECT_EQ(m->status, 2u);
    // The count per rank follows the change, moving Alda from rank 3 to rank 4.
    EXPECT_EQ(GuildCliCtx()->rankCounts[3], 0u);
    EXPECT_EQ(GuildCliCtx()->rankCounts[4], 1u);
    // Nothing staged now: logged and dropped.
    SvcLog log;
    SvcMsg(301).Str(L"Alda").Deliver();
    EXPECT_EQ(log.Problems(L"nothing staged"), 1u);
    EXPECT_EQ(Rec().Count(kUiGuildMemberUpdated), 1u);
}

TEST_F(GuCliTest, MessageOfTheDayAndMapRequestValue) {
    // An empty message is still broadcast but adds no chat line.
    SvcMsg(306).Str(L"").Str(L"Alda").Deliver();
    EXPECT_EQ(Rec().Count(kUiChatLine), 0u);
    const SvcNote& empty = Rec().Last(kUiGuildMotd);
    EXPECT_EQ(*static_cast<const wchar_t*>(Ptr(empty, 1)), 0);
    // These are addresses, not texts: with no message, the author getter returns the message's own
    // empty string, so the name "Alda" is not shown.
    EXPECT_EQ(GuildCliGetMotdAuthor(), GuildCliGetMotd());
    SvcMsg(306).Str(L"Meet at dusk").Str(L"Alda").Deliver();
    EXPECT_EQ(Rec().Count(kUiChatLine), 1u);
    EXPECT_EQ(std::wstring(GuildCliGetMotdAuthor()), L"Alda");

    // The cases build on each other. A lower value does not replace a higher one, so 5 after 9
    // leaves 9, while 0 resets it and lets 3 in afterwards.
    const struct {
        uint32_t value, expected;
    } cases[] = {{9, 9}, {5, 9}, {12, 12}, {0, 0}, {3, 3}};
    for (const auto& c : cases) {
        SvcMsg(310).U(c.value).Deliver();
        EXPECT_EQ(GuildCliGetMapRequestValue(), c.expected) << c.value;
    }
}

TEST_F(GuCliTest, RequestsCheckTheRank) {
    Full(1, 'o', L"Own Hall", 19, 0, 0, 0, 0);
    Join(1, 'o', 5);
    EXPECT_EQ(GuildCliRequest187(L"Brin", 7), 1);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].size(), 48u);
    EXPECT_EQ(Word(g_sent[0], 0), 187u);
    EXPECT_EQ(Word(g_sent[0], 1), 7u);
    // Lowers the player's own rank from 5 to 4. Request 187 is now refused locally, and the result
    // broadcast carries the caller's number, 8, and the code 25.
    SvcMsg(288).U(4).Deliver();
    g_sent.clear();
    EXPECT_EQ(GuildCliRequest187(L"Brin", 8), 0);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(Rec().Last(kUiGuildResult).words[0], 8u);
    EXPECT_EQ(Rec().Last(kUiGuildResult).words[1], 25u);

    struct Case {
        const char* what;
        std::function<int()> call;
        uint32_t code, size;
    };
    // Rank 4 is enough for these. Each must send exactly one record that starts with its message
    // code and has the listed size.
    const Case allowed[] = {
        {"191", [] { return GuildCliRequest191(L"Cato", 1); }, 191, 48},
        {"invite 1", [] { return GuildCliInviteKind1(L"Cato", 1); }, 188, 76},
        {"motd", [] { return GuildCliSetMotd(L"Hello", 1); }, 197, 520},
        {"198 kind 2", [] { return GuildCliRequest198Kind2(L"Cato", 1); }, 198, 76},
        {"194", [] { return GuildCliRequest194(1); }, 194, 8},
    };
    for (const Case& c : allowed) {
        g_sent.clear();
        EXPECT_EQ(c.call(), 1) << c.what;
        ASSERT_EQ(g_sent.size(), 1u) << c.what;
        EXPECT_EQ(Word(g_sent[0], 0), c.code) << c.what;
        EXPECT_EQ(g_sent[0].size(), c.size) << c.what;
    }
    // Here the code is the second word of the result broadcast, and size is unused because nothing
    // is sent. Rank 4 gives 25 for the first three, while a slot without an invitation gives 17.
    const Case refused[] = {
        {"186", [] { return GuildCliRequest186(L"Cato", 2); }, 25, 0},
        {"invite guild", [] { return GuildCliInviteGuild(L"Fen", 2); }, 25, 0},
        {"192", [] { return GuildCliRequest192(3, 2); }, 25, 0},
        {"accept empty", [] { return GuildCliAcceptInvitation(5, 2); }, 17, 0},
        {"decline empty", [] { return GuildCliDeclineInvitation(0, 2); }, 17, 0},
    };
    for (const Case& c : refused) {
        g_sent.clear();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_TRUE(g_sent.empty()) << c.what;
        EXPECT_EQ(Rec().Last(kUiGuildResult).words[1], c.code) << c.what;
    }
    // An invitation is answered with its id and kind.
    Invite('z', 1);
    g_sent.clear();
    EXPECT_EQ(GuildCliAcceptInvitation(1, 3), 1);
    ASSERT_EQ(g_sent.size(), 1u);
    // 28 bytes: two words, the 16-byte guild id from byte 8, and the kind in word 6 at byte 24.
    EXPECT_EQ(g_sent[0].size(), 28u);
    EXPECT_EQ(g_sent[0][8], uint8_t('z'));
    EXPECT_EQ(Word(g_sent[0], 6), 1u);

    // Tabard and hall map follow the state value.
    SvcMsg(305).U(4242).Deliver();
    EXPECT_EQ(GuildCliGetGuildTabard(0), nullptr);
    EXPECT_EQ(GuildCliGetGuildHallMap(), kGuildNoMap);
    SvcMsg(297).U(1).U(40).Deliver();
    EXPECT_NE(GuildCliGetGuildTabard(0), nullptr);
    EXPECT_EQ(GuildCliGetGuildHallMap(), 4242u);
}

TEST_F(GuCliTest, RequestsWithoutAGameConnectionReturnZero) {
    SvcTestSetSendHook(nullptr);
    EXPECT_EQ(GuildCliRequest194(1), 0);
}

TEST_F(GuCliTest, MessagesNamingUndescribedGuildsOrBadValuesAreDropped) {
    SvcLog log;
    const uint32_t codes[] = {289, 293, 296, 297, 307};
    for (uint32_t code : codes) {
        SvcMsg m(code);
        m.U(40);
        // Message 293 carries one more value between the index and the last field.
        if (code == 293) m.U(1);
        m.U(5).Deliver();
    }
    Join(40, 'x', 3);
    // Five messages from the loop and the join. Message 281 below logs its own wording, so it is
    // matched separately.
    EXPECT_EQ(log.Problems(L"no such guild"), 6u);
    EXPECT_EQ(GuildCliGetMyGuildIndex(), 0u);
    SvcMsg(281).U(40).Bytes(Id('x')).U(2).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"Guild: 40 Rank: 2"), 1u);

    // Four values beyond the limits: ranks 6, 6 and 9, where 5 is accepted elsewhere, and
    // invitation kind 3, where 0 to 2 are. A refused staged rank must not leave an empty pending
    // record behind.
    Member(L"Alda", 6);
    SvcMsg(288).U(6).Deliver();
    SvcMsg(304).U(9).Deliver();
    Invite('q', 3);
    EXPECT_EQ(log.Problems(L"out of range"), 4u);
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetInvitation(1), nullptr);
    EXPECT_EQ(GuildCliCtx()->pending, nullptr);
    EXPECT_EQ(Rec().Count(kUiGuildRank), 0u);
}

TEST_F(GuCliTest, LeavingAndResetting) {
    Full(1, 'o', L"Own Hall", 45, 0, 2, 100, 0);
    Join(1, 'o', 4);
    Member(L"Alda", 3);
    Invite('a', 0);
    SvcMsg(290).U(1234).Str(L"founded").Deliver();
    SvcMsg(310).U(6).Deliver();
    // Leaving clears what belongs to membership, the roster and the events, but keeps the
    // invitations, the map request value and the guild table.
    SvcMsg(284).Deliver();
    EXPECT_EQ(GuildCliGetMyGuildIndex(), 0u);
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_NE(GuildCliGetInvitation(1), nullptr);
    EXPECT_EQ(GuildCliGetMapRequestValue(), 6u);
    EXPECT_NE(GuildCliGetGuildName(1), nullptr);
    EXPECT_EQ(Rec().Count(kUiGuildLeft), 1u);

    Join(1, 'o', 4);
    // Message 308 goes further than 284 and also drops the invitations and the map request value.
    SvcMsg(308).Deliver();
    EXPECT_EQ(GuildCliGetInvitation(1), nullptr);
    EXPECT_EQ(GuildCliGetMapRequestValue(), 0u);

    SvcMsg(287).Deliver();
    // The reset also clears the guild table and the ready mark that message 287 has just set.
    GuildCliReset();
    EXPECT_EQ(GuildCliIsInfoReady(), 0u);
    EXPECT_EQ(GuildCliGetGuildName(1), nullptr);
    EXPECT_EQ(Rec().Count(kUiGuildLeft), 3u);
}

} // namespace

} // namespace svc_gu_cli_test
