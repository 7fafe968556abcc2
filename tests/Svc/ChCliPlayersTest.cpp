// The character service's players, NPCs and names, and the texts and chat lines the game
// server sends in chunks.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstSkill.h"
#include "Text/TextApi.h"

#include <cmath>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ch_cli_players_test {

namespace {

// Arbitrary ids that Own ties together. They differ from each other so that a call taking an agent
// id where a player number belongs shows up as a wrong value.
constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;

// Mirrors the record whose address the chat line notification passes as its first argument. The
// order matters, since the watcher reinterprets the pointer: channel first, then a pointer to the
// text.
struct TextNote {
    uint32_t channel;
    const wchar_t* text;
};

// Gives every test a new character context in the property slot and a fake for the neighbouring
// services. Tests drive the service by delivering numbered messages, then compare the context, the
// notifications noted by Rec() and the calls noted by m_fake.
class ChCliPlayersTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        SvcTestClearFriends();
        m_fake = new SvcFakeNeighbours();
        // Installed before the context is created below, so that a create proc registered from
        // then on lands in m_procs under its type. Make looks up type 1 there with at(), which
        // throws if nothing was registered.
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->playerNumber = 0;
        // Word count 0 turns off the plain copying of record words, so the reader picks the fields
        // itself. It takes the text over during the notification, because the service empties its
        // buffer afterwards and the checks run later still.
        Rec().Watch(kUiChatLine, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* l = reinterpret_cast<const TextNote*>(first);
            note.words = {l->channel};
            note.text = l->text;
        });
    }
    void TearDown() override {
        // The context goes first, while the fake it may call is still alive. The slot is then set
        // to null so that the base TearDown finds no pointer to the freed context.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcTestClearFriends();
        SvcFixture::TearDown();
    }
    // Creates an agent through the service's own callbacks: the create proc for type 1 fills in
    // the data pointer and returns the notify proc, which then gets code 0. The agent is entered
    // in the fake before that notification, so a lookup made while handling it finds the type,
    // data and position. The returned pointer belongs to the service.
    CharCliAgentBase* Make(uint32_t agent, uint32_t identity, SvcPathPos pos = {0, 0, 0, 0}) {
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(agent, identity, &data);
        m_fake->agents[agent] = {1, data, pos};
        proc(0, agent, data, 0);
        return static_cast<CharCliAgentBase*>(data);
    }
    // The player's own character, controlled.
    CharCliAgentBase* Own(SvcPathPos pos = {0, 0, 0, 0}) {
        // The player's element and the player number are set before the agent is made, so the link
        // from player 4 to agent 40 exists when the agent's first notification runs. Code 2 with
        // value 1 then hands over control.
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        CharCliAgentBase* b = Make(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, pos);
        CharCliAgentNotify(2, kOwnAgent, b, 1);
        return b;
    }
    // Message 93 adds one part to pendingCodedText and shows nothing by itself. A later 94, 95, 96
    // or 97 takes the joined text and empties the buffer.
    static void Chunk(const std::wstring& part) { SvcMsg(93).Str(part).Deliver(); }
    SvcFakeNeighbours* m_fake = nullptr;
    // Create procs by agent type, filled by the AgentSetCreateProc handler that SetUp installs.
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
};

// The form in which CharCliGetPlayerName hands out a name: coded text 2729 with the raw name as
// its first string parameter. CharCliGetPlayerRawName gives the bare name instead.
std::wstring PlayerNameText(const std::wstring& raw) {
    return TextEncodeParams(2729, uint32_t(kTextParamStr1), raw.c_str(), uint32_t(kTextParamEnd));
}

// ---- Players and NPCs ----------------------------------------------------------------------------

TEST_F(ChCliPlayersTest, AnnouncedPlayerCarriesDataNamesAndProfessions) {
    // Field 3 holds the 6 that is expected back as the primary profession. The secondary
    // profession, 2, is not packed in here but comes from the message's own fourth field.
    const uint32_t appearance = CharCliPackAppearanceField(3, 6) | CharCliPackAppearanceField(6, 1);
    SvcMsg(89).U(7).U(51).U(appearance).U(2).U(0x10).U(99).Str(L"Brannoc Vale").Deliver();
    const CharCliPlayerData* d = CharCliGetPlayerData(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->appearance, appearance);
    // The message brings 0x10 and the handler adds bit 8 by itself, giving 0x18.
    EXPECT_EQ(d->flags, 0x10u | 8u);
    EXPECT_EQ(d->primary, 6u);
    EXPECT_EQ(d->secondary, 2u);
    EXPECT_EQ(CharCliGetPlayerAgent(7), 51u);
    EXPECT_STREQ(CharCliGetPlayerRawName(7), L"Brannoc Vale");
    EXPECT_EQ(std::wstring(CharCliGetPlayerName(7)), PlayerNameText(L"Brannoc Vale"));
    EXPECT_EQ(m_fake->CountOf("AgentViewSetProfessions"), 1u);
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewSetProfessions(51, 6, 2)");
    // 88 names a player without an agent: no profession call.
    SvcMsg(88).U(8).Str(L"Ysolde Marr").Deliver();
    EXPECT_EQ(CharCliGetPlayerAgent(8), 0u);
    EXPECT_STREQ(CharCliGetPlayerRawName(8), L"Ysolde Marr");
    // Still the one call made for player 7.
    EXPECT_EQ(m_fake->CountOf("AgentViewSetProfessions"), 1u);
}

TEST_F(ChCliPlayersTest, PlayerLeavingKeepsBothNames) {
    SvcMsg(88).U(9).Str(L"Corwen Hale").Deliver();
    // Message 245 sets the title value to 33, and the next line sets flags by hand, so the zeros
    // checked after message 90 prove a reset and not merely an untouched element.
    SvcMsg(245).U(9).U(33).Deliver();
    CharCliPlayerAt(9, "test")->data.flags = 5;
    SvcMsg(90).U(9).Deliver();
    const CharCliPlayer* p = CharCliPlayerAt(9, "test");
    EXPECT_EQ(p->titleValue, 0u);
    EXPECT_EQ(p->data.flags, 0u);
    // The names outlive the player's other data. Text expansion looks names up with
    // CharCliGetPlayerName, so a text that mentions this player number can still be resolved after
    // the player has left.
    EXPECT_STREQ(CharCliGetPlayerRawName(9), L"Corwen Hale");
    EXPECT_EQ(std::wstring(CharCliGetPlayerName(9)), PlayerNameText(L"Corwen Hale"));
    EXPECT_EQ(m_fake->CountOf("AgentViewResetCharData"), 0u); // agent id 0: no agent steps
    // With an agent the agent's steps run first.
    SvcMsg(89).U(10).U(61).U(0).U(0).U(0).U(0).Str(L"Tamsin Oke").Deliver();
    // Makes agent 61 hireable, so that the player's leaving has something to take out of that
    // table and to announce.
    SvcMsg(113).U(61).Deliver();
    Rec().Watch(kUiCharHireableRemoved, 1);
    SvcMsg(90).U(10).Deliver();
    EXPECT_EQ(m_fake->CountOf("AgentViewResetCharData"), 1u);
    EXPECT_EQ(Rec().Last(kUiCharHireableRemoved).words, (std::vector<uint32_t>{61}));
    EXPECT_EQ(CharCliGetPlayerAgent(10), 0u);
}

TEST_F(ChCliPlayersTest, AgentLeavingForgetsWhatTheTablesHold) {
    // An agent in no table: only its view data is forgotten.
    Rec().Watch(kUiCharHireableRemoved, 1);
    m_fake->ClearCalls();
    SvcMsg(62).U(70).Deliver();
    // Compares the whole call list, so any further call to a neighbour for an unknown agent would
    // fail here too.
    EXPECT_EQ(m_fake->Calls(), (std::vector<std::string>{"AgentViewResetCharData(70)"}));
    EXPECT_EQ(Rec().Count(kUiCharHireableRemoved), 0u);
    // Listed, hireable and with an extra element.
    SvcMsg(171).U(71).U(3).U(9).Deliver();
    SvcMsg(113).U(71).Deliver();
    SvcMsg(155).U(71).U(44).Deliver();
    ASSERT_TRUE(CharCliIsListedAgent(71));
    EXPECT_EQ(CharCliAgentExtraAt(71, "test")->values[12], 44u);
    SvcMsg(62).U(71).Deliver();
    EXPECT_FALSE(CharCliIsListedAgent(71));
    EXPECT_EQ(CharCliAgentExtraAt(71, "test")->values[12], 0u);
    EXPECT_TRUE(CharCliCtx()->hireableAgents.empty());
    EXPECT_EQ(Rec().Count(kUiCharHireableRemoved), 1u);
}

TEST_F(ChCliPlayersTest, CustomNameBroadcastsOnlyChangesOfListedAgents) {
    // The count 1 copies the record's first word, the agent id, into note.words, and the reader
    // adds the name. That is why the check at the end finds {80} although the reader does not set
    // words.
    Rec().Watch(kUiCharCustomName, 1, [](intptr_t first, intptr_t, SvcNote& note) {
        struct R {
            uint32_t agent;
            const wchar_t* name;
        };
        note.text = reinterpret_cast<const R*>(first)->name;
    });
    SvcMsg(156).U(80).Str(L"Grey Ash").Deliver(); // not listed: stored silently
    EXPECT_EQ(CharCliAgentExtraAt(80, "test")->customName, L"Grey Ash");
    EXPECT_EQ(Rec().Count(kUiCharCustomName), 0u);
    // Lists the agent after its name was stored, so the first case below compares against that
    // stored name.
    SvcMsg(171).U(80).U(1).U(0).Deliver();
    // The cases depend on their order: each is compared with the name the one before it stored,
    // and broadcasts is a running total. The last "G" equals the stored name but still raises the
    // total from 2 to 3, because the stored name is one unit long.
    struct Case {
        std::wstring name;
        size_t broadcasts;
    } cases[] = {
        {L"Grey Ash", 0},  // unchanged
        {L"Grey Ashe", 1}, // changed
        {L"G", 2},         // changed
        {L"G", 3},         // an old name shorter than 2 units counts as changed
    };
    for (const Case& c : cases) {
        SvcMsg(156).U(80).Str(c.name).Deliver();
        EXPECT_EQ(Rec().Count(kUiCharCustomName), c.broadcasts) << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_EQ(Rec().Last(kUiCharCustomName).words, (std::vector<uint32_t>{80}));
    EXPECT_EQ(Rec().Last(kUiCharCustomName).text, L"G");
}

TEST_F(ChCliPlayersTest, LinkChangesMoveThePlayerBetweenMemberLists) {
    // No word count here: this notification passes a player number directly as its first argument,
    // so the checks read first and not words.
    Rec().Watch(kUiCharPlayerGroup);
    SvcMsg(88).U(5).Str(L"Lead One").Deliver();
    SvcMsg(88).U(6).Str(L"Lead Two").Deliver();
    // Message 178 carries the player and then the player it is linked to. Players 2 and 3 are
    // appended to the list of player 5 in order of arrival.
    SvcMsg(178).U(2).U(5).Deliver();
    SvcMsg(178).U(3).U(5).Deliver();
    EXPECT_EQ(CharCliCtx()->players[5].group.members, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(Rec().Count(kUiCharPlayerGroup), 2u);
    // The same link again changes nothing.
    SvcMsg(178).U(2).U(5).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharPlayerGroup), 2u);
    // A move takes the first equal entry out, the last entry into its place.
    SvcMsg(178).U(2).U(6).Deliver();
    // From {2, 3}, taking out the 2 at index 0 moves the 3 there and shortens the list to {3}.
    EXPECT_EQ(CharCliCtx()->players[5].group.members, (std::vector<uint32_t>{3}));
    EXPECT_EQ(CharCliCtx()->players[6].group.members, (std::vector<uint32_t>{2}));
    // The notification names player 2, who moved, not player 5 or 6, whose lists changed.
    EXPECT_EQ(Rec().Last(kUiCharPlayerGroup).first, 2);
    // 177 broadcasts once per member.
    Rec().Clear();
    // Sets the group value of player 5, whose list now holds only player 3. The single
    // notification therefore names 3, the member, and not 5.
    SvcMsg(177).U(5).U(1).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharPlayerGroup), 1u);
    EXPECT_EQ(Rec().Last(kUiCharPlayerGroup).first, 3);
    EXPECT_EQ(CharCliCtx()->players[5].group.groupValue, 1u);
    // Unlinking appends to element 0.
    SvcMsg(178).U(3).U(0).Deliver();
    EXPECT_EQ(CharCliCtx()->players[0].group.members, (std::vector<uint32_t>{3}));
}

TEST_F(ChCliPlayersTest, PlayerLeavingLeavesItsLinkedPlayersMembers) {
    // Grows the player table to take in number 7, and with it number 5. Message 178 drops a link
    // to a player beyond the table, so without this the links below would not be made.
    CharCliPlayerAt(7, "test");
    SvcMsg(178).U(2).U(5).Deliver();
    SvcMsg(178).U(3).U(5).Deliver();
    SvcMsg(178).U(4).U(5).Deliver();
    SvcMsg(90).U(2).Deliver();
    // The list was {2, 3, 4}. Taking out the 2 at index 0 moves the last entry there, giving {4,
    // 3}, so the order of members is not kept.
    EXPECT_EQ(CharCliCtx()->players[5].group.members, (std::vector<uint32_t>{4, 3}));
    // The link is reset along with the list. If it still said 5, the 178 below would count as the
    // same link again and add nothing.
    EXPECT_EQ(CharCliCtx()->players[2].linked, 0u);
    // Linked again later, the player is listed once.
    SvcMsg(178).U(2).U(5).Deliver();
    EXPECT_EQ(CharCliCtx()->players[5].group.members, (std::vector<uint32_t>{4, 3, 2}));
    // A player linked to nobody leaves without touching element 0's list.
    SvcMsg(178).U(7).U(5).Deliver();
    SvcMsg(178).U(7).U(0).Deliver();
    SvcMsg(90).U(6).Deliver();
    EXPECT_EQ(CharCliCtx()->players[0].group.members, (std::vector<uint32_t>{7}));
}

TEST_F(ChCliPlayersTest, MessagesBreakingTheirRulesAreLoggedAndDropped) {
    SvcLog log;
    // Taken before the messages, to show that player numbers this large do not grow the table to
    // match.
    const size_t players = CharCliCtx()->players.size();
    SvcMsg(88).U(0x10000000).Str(L"Far Away").Deliver();
    SvcMsg(89).U(0x10000001).U(5).U(0).U(0).U(0).U(0).Str(L"Far Away").Deliver();
    SvcMsg(90).U(0xFFFFFFFF).Deliver();
    EXPECT_EQ(CharCliCtx()->players.size(), players);
    EXPECT_GE(log.Problems(L"player number beyond"), 3u);
    // 178 naming a linked player beyond the table.
    SvcMsg(178).U(2).U(900).Deliver();
    EXPECT_EQ(CharCliCtx()->players[2].linked, 0u);
    EXPECT_EQ(log.Problems(L"linked player beyond"), 1u);
    // 175 and 54 for an agent that is not a character.
    SvcMsg(175).U(77).U(3).Deliver();
    SvcMsg(54).U(77).U(1).U(2).Deliver();
    EXPECT_EQ(log.Problems(L"not a character agent"), 2u);
    EXPECT_EQ(m_fake->CountOf("AgentViewSetCharLook"), 0u);
    EXPECT_EQ(m_fake->CountOf("AgentViewSetCharPair"), 0u);
    // 72 for one without a character view does nothing, silently.
    SvcMsg(72).U(77).U(1).Deliver();
    EXPECT_EQ(m_fake->CountOf("AgentViewSetCharByte"), 0u);
}

TEST_F(ChCliPlayersTest, NpcLookAndDefinitions) {
    // The seven numbers after the index do not map straight onto the eight words of def: the first
    // six fill def[0] to def[5], def[6] stays 0, and the seventh, 7, lands in def[7].
    SvcMsg(86).U(3).U(10).U(11).U(12).U(13).U(14).U(15).U(7).Str(L"Warden").Deliver();
    // The list field is raw bytes, so 12 bytes make the three 32-bit values counted below.
    SvcMsg(87).U(3).List(std::string(12, '\x01')).Deliver();
    const CharCliNpcDef& d = CharCliCtx()->npcs[3];
    EXPECT_EQ(std::vector<uint32_t>(d.def, d.def + 8), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 0, 7}));
    EXPECT_EQ(d.name, L"Warden");
    EXPECT_EQ(d.values.size(), 3u);
    // Defining the NPC again empties the values that 87 delivered, even when the definition is the
    // same. Message 87 therefore has to follow 86.
    SvcMsg(86).U(3).U(10).U(11).U(12).U(13).U(14).U(15).U(7).Str(L"Warden").Deliver();
    EXPECT_TRUE(CharCliCtx()->npcs[3].values.empty());
    // The agent is NPC 1 by identity and is then made to look like NPC 3. The look is kept apart
    // in lookIdentity, as the NPC identity base plus the index.
    CharCliAgentBase* b = Make(90, kCharCliNpcIdentity + 1);
    SvcMsg(175).U(90).U(3).Deliver();
    EXPECT_EQ(b->lookIdentity, kCharCliNpcIdentity + 3);
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewSetCharLook(90, " + std::to_string(kCharCliNpcIdentity + 3) + ")");
    // Index 0 stands for no look: it stores 0, not the identity base plus 0, and leads to the
    // clear call instead of the set call.
    SvcMsg(175).U(90).U(0).Deliver();
    EXPECT_EQ(b->lookIdentity, 0u);
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewClearCharLook(90)");
    SvcMsg(72).U(90).U(4).Deliver();
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewSetCharByte(90, 4)");
}

// The named notice opens the vote window, whose creation record is {u32 flag, name}: the
// notice carries its value and name in that order.
TEST_F(ChCliPlayersTest, NamedNoticeCarriesValueThenName) {
    // Has to match the creation record in order and size, since the reader reinterprets the
    // notification's pointer.
    struct VoteRecord {
        uint32_t flag;
        const wchar_t* name;
    };
    Rec().Watch(kUiCharNamedNotice, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const VoteRecord*>(first);
        note.words = {r->flag};
        note.text = r->name;
    });
    // In the message the name comes before the value, the reverse of the record. A handler that
    // passed the fields on as they arrive would put a pointer where the flag is read.
    SvcMsg(254).Str(L"Wren Ashdown").U(3).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharNamedNotice), 1u);
    EXPECT_EQ(Rec().Last(kUiCharNamedNotice).words, (std::vector<uint32_t>{3}));
    EXPECT_EQ(Rec().Last(kUiCharNamedNotice).text, L"Wren Ashdown");
}

TEST_F(ChCliPlayersTest, OwnValuesAndPlainNotifications) {
    Rec().Watch(kUiCharFormation, 1);
    Rec().Watch(kUiCharPlayerTitle, 2);
    Rec().Watch(kUiCharHireableAdded, 1);
    SvcMsg(176).Str(L"Edda Thorn").Deliver();
    SvcMsg(243).U(0x55).Deliver();
    SvcMsg(112).U(3).Deliver();
    SvcMsg(124).U(1234).Deliver();
    SvcMsg(245).U(12).U(8).Deliver();
    // Sent twice on purpose: agent 33 is stored once, but each message is announced, which gives
    // the count of 2.
    SvcMsg(113).U(33).Deliver();
    SvcMsg(113).U(33).Deliver();
    EXPECT_EQ(CharCliCtx()->ownName, L"Edda Thorn");
    EXPECT_EQ(CharCliCtx()->ownSideCode, 0x55u);
    EXPECT_EQ(CharCliCtx()->gameFrameValue, 1234u);
    EXPECT_EQ(Rec().Last(kUiCharFormation).words, (std::vector<uint32_t>{3}));
    EXPECT_EQ(Rec().Last(kUiCharPlayerTitle).words, (std::vector<uint32_t>{12, 8}));
    EXPECT_EQ(CharCliCtx()->hireableAgents, (std::vector<uint32_t>{33}));
    EXPECT_EQ(Rec().Count(kUiCharHireableAdded), 2u);
    // 92 reaches the view only for the controlled agent.
    SvcMsg(92).U(41).U(42).U(1).Deliver();
    EXPECT_EQ(m_fake->CountOf("AgentViewSetCharLink"), 0u);
    Own();
    // The first field serves only to match the controlled agent. The view call gets the remaining
    // two, 42 and 1, so the link is set on agent 42.
    SvcMsg(92).U(kOwnAgent).U(42).U(1).Deliver();
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewSetCharLink(42, 1)");
}

// ---- Texts and chat ------------------------------------------------------------------------------

TEST_F(ChCliPlayersTest, ChunksJoinInOrderAndExpandPlayerNames) {
    SvcMsg(88).U(5).Str(L"Brannoc Vale").Deliver();
    // Refers to player 5 by number, so the name has to be filled in when the line is shown. The
    // string parameter makes the text long enough to split.
    const std::wstring coded =
        TextEncodeParams(3001, uint32_t(kTextParamPlayer1), 5u, uint32_t(kTextParamStr1), L"a line of some length",
                         uint32_t(kTextParamEnd));
    // Guards the split: with more than 4 units both halves hold something.
    ASSERT_GT(coded.size(), 4u);
    const size_t half = coded.size() / 2;
    // The cut is made by length alone and may fall inside a parameter. Parts are therefore joined
    // as they are, and only the whole text can be checked or resolved.
    Chunk(coded.substr(0, half));
    Chunk(coded.substr(half));
    EXPECT_EQ(std::wstring(CharCliCtx()->pendingCodedText.data()), coded);
    SvcMsg(94).U(0).U(6).Deliver();
    ASSERT_EQ(Rec().Count(kUiChatLine), 1u);
    // Builds the expected line the way the service must: the player parameters are replaced using
    // CharCliGetPlayerName, the other parameters stay coded.
    const std::wstring expected = TextResolveParams(coded.c_str(), kTextParamPlayer1, kTextParamPlayer3, &CharCliGetPlayerName);
    // Makes sure that resolving changed something. Otherwise the next check would pass even if the
    // service skipped that step.
    EXPECT_NE(expected, coded);
    EXPECT_EQ(Rec().Last(kUiChatLine).text, expected); // no player known: nothing appended
    EXPECT_EQ(Rec().Last(kUiChatLine).words, (std::vector<uint32_t>{6}));
    EXPECT_TRUE(CharCliCtx()->pendingCodedText.empty());
}

TEST_F(ChCliPlayersTest, ChatLineAppendsTheSpeakersTextId) {
    const std::wstring coded = TextEncode(3002);
    // Appearance field 6 of the speaker picks the appended text: 0 gives text 11 and 1 gives text
    // 10. Speaker 0 falls back to controlledPlayer, so the third case takes its field from player
    // 6.
    struct Case {
        uint32_t speaker;
        uint32_t field6;
        uint32_t textId;
    } cases[] = {{5, 0, 11}, {6, 1, 10}, {0, 1, 10}}; // 0: the controlled player's own
    CharCliCtx()->controlledPlayer = 6;
    for (const Case& c : cases) {
        const uint32_t player = c.speaker ? c.speaker : 6;
        // Delivers the appearance for the player whose data the line will use, which for speaker 0
        // is player 6 and not player 0.
        SvcMsg(89).U(player).U(0).U(CharCliPackAppearanceField(6, c.field6)).U(0).U(0).U(0).Str(L"Speaker").Deliver();
        // Needed in every round, because the 94 of the round before emptied the buffer.
        Chunk(coded);
        SvcMsg(94).U(c.speaker).U(1).Deliver();
        EXPECT_EQ(Rec().Last(kUiChatLine).text, std::wstring(TextAppend(coded.c_str(), c.textId))) << c.speaker;
    }
}

TEST_F(ChCliPlayersTest, IgnoredOrInvalidLinesEmptyTheBufferSilently) {
    SvcLog log;
    SvcMsg(88).U(5).Str(L"Quarrel Moss").Deliver();
    // The second name of this entry is the character name. It equals the raw name of player 5,
    // which 94 and 97 look up by number, and the sender name that 96 carries itself, so all three
    // lines are ignored.
    FriendTableAdd(2, 1, L"Quarrel", L"Quarrel Moss");
    Rec().Watch(kUiCharPlayerLine, 1);
    Rec().Watch(kUiCharSenderLine, 1);
    Rec().Watch(kUiCharAgentLine, 1);
    const std::wstring coded = TextEncode(3003);
    Chunk(coded);
    SvcMsg(94).U(5).U(0).Deliver();
    Chunk(coded);
    SvcMsg(97).U(5).U(0).Deliver();
    Chunk(coded);
    SvcMsg(96).U(1).Str(L"Quarrel Moss").Str(L"x").Deliver();
    EXPECT_EQ(Rec().Count(kUiChatLine) + Rec().Count(kUiCharPlayerLine) + Rec().Count(kUiCharSenderLine), 0u);
    // An ignored line must still use up its text. Left in the buffer, it would be joined to the
    // front of the next speaker's line.
    EXPECT_TRUE(CharCliCtx()->pendingCodedText.empty());
    // Texts that are not coded strings: logged, nothing broadcast, the buffer emptied.
    const uint32_t codes[] = {94, 95, 96, 97};
    // The four messages take different fields, so each gets its own form. They share the check of
    // the buffer text and the rule that the buffer ends up empty.
    for (uint32_t code : codes) {
        Chunk(L"\x0001\x0002 not coded");
        if (code == 95) SvcMsg(95).U(3).U(1).Str(L"s").Deliver();
        else if (code == 96) SvcMsg(96).U(1).Str(L"Someone").Str(L"s").Deliver();
        else SvcMsg(code).U(0).U(1).Deliver();
        EXPECT_TRUE(CharCliCtx()->pendingCodedText.empty()) << code;
    }
    // One entry for each of the four codes. The ignored lines further up added none.
    EXPECT_EQ(log.Problems(L"Invalid coded string received from server"), 4u);
    EXPECT_EQ(Rec().Count(kUiChatLine) + Rec().Count(kUiCharPlayerLine) + Rec().Count(kUiCharSenderLine) +
                  Rec().Count(kUiCharAgentLine),
              0u);
    // 96 needs a coded string; 94 passes an empty buffer as an empty text.
    SvcMsg(96).U(1).Str(L"Someone").Str(L"s").Deliver();
    EXPECT_EQ(log.Problems(L"Invalid coded string received from server"), 5u);
    SvcMsg(94).U(0).U(2).Deliver();
    // The first chat line of the whole test, so neither the ignored line nor the invalid ones
    // slipped through before it.
    EXPECT_EQ(Rec().Count(kUiChatLine), 1u);
    EXPECT_EQ(Rec().Last(kUiChatLine).text, L"");
}

TEST_F(ChCliPlayersTest, OverlongChunkedTextIsEmptied) {
    SvcLog log;
    // 600 parts of 121 units make 72600, more than the 65536 units checked for below. Parts that
    // arrive after the buffer was emptied start a new text, so its size at the end need not be 0.
    const std::wstring part(121, L'a');
    for (int i = 0; i < 600; ++i) Chunk(part);
    EXPECT_LT(CharCliCtx()->pendingCodedText.size(), 0x10000u);
    EXPECT_GE(log.Problems(L"chunked text beyond its cap"), 1u);
}

TEST_F(ChCliPlayersTest, DialogTextTurnsTheCharacterTowardTheSpeaker) {
    // The character stands at the origin and the speaker at x 0, y 2, so the expected direction is
    // atan2(2, 0), a quarter turn or about 1.5708.
    Own(SvcPathPos{0, 0, 0, 0});
    Make(91, kCharCliNpcIdentity + 1, SvcPathPos{0, 2, 0, 0});
    Rec().Watch(kUiGadgetCollectedText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const SvcDialogRecord*>(first);
        note.words = {r->kind, r->agent};
        // Keeps a null text apart from an empty one. The last part of the test depends on the
        // difference.
        note.text = r->text ? r->text : L"<null>";
    });
    // Message 128 collects parts and 129 closes the text and names the speaker, in the same way
    // that 93 and 94 work together for chat.
    SvcMsg(128).Str(L"Well met").Deliver();
    SvcMsg(128).Str(L", traveller").Deliver();
    m_fake->ClearCalls();
    SvcMsg(129).U(91).Deliver();
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).words, (std::vector<uint32_t>{1, 91}));
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text, L"Well met, traveller");
    ASSERT_EQ(m_fake->CountOf("AgentTurnToward"), 1u);
    char want[96];
    // Formatted with %g to match the text of the fake's call record. The angle is computed in
    // float and then widened, so that rounding agrees.
    std::snprintf(want, sizeof want, "AgentTurnToward(%u, 0, %g, %g)", kOwnAgent, double(std::atan2(2.0f, 0.0f)),
                  double(2.0943952f));
    // Looks for the call anywhere in the list, since the order among other calls to neighbours is
    // not part of the rule.
    EXPECT_NE(std::find(m_fake->Calls().begin(), m_fake->Calls().end(), want), m_fake->Calls().end());
    // Empty buffer: a null text; a speaker that is not valid: no turn.
    m_fake->ClearCalls();
    SvcMsg(129).U(555).Deliver();
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text, L"<null>");
    EXPECT_EQ(m_fake->CountOf("AgentTurnToward"), 0u);
}

// ---- Dialogs and vendors -------------------------------------------------------------------------

std::string Values(std::initializer_list<uint32_t> v) {
    std::string b;
    for (uint32_t w : v) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

TEST_F(ChCliPlayersTest, DialogFlagMarksOnlyTheFirstNotification) {
    Rec().Watch(kUiCharDialog, 4);
    SvcMsg(197).U(91).Deliver();
    // Message 197 names the dialog's agent once. The 196 messages that follow carry no agent and
    // take 91 from here.
    EXPECT_EQ(CharCliGetDialogAgent(), 91u);
    SvcMsg(196).U(3).U(7).Deliver();
    SvcMsg(196).U(3).U(8).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharDialog), 2u);
    // The record is kind, agent, value and a flag. The flag is 1 in the first notification after
    // 197 and 0 in the one after it, which lets a receiver tell a new dialog from an addition to
    // it.
    EXPECT_EQ(Rec().Notes()[0].words, (std::vector<uint32_t>{3, 91, 7, 1}));
    EXPECT_EQ(Rec().Notes()[1].words, (std::vector<uint32_t>{3, 91, 8, 0}));
}

TEST_F(ChCliPlayersTest, ListsFillBySelectorAndCloseByKind) {
    struct R204 {
        CharCliDialogNote head;
        uint32_t count;
        const uint32_t* pairs;
    };
    Rec().Watch(kUiCharDialog, 4, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const R204*>(first);
        // The count and the pair pointer are read for kind 10 alone, because the kind tells which
        // fields follow the four-word head. Reading them for another kind could run past its
        // record.
        if (r->head.kind == 10) note.words.insert(note.words.end(), r->pairs, r->pairs + 2 * r->count);
    });
    // Selector 2 fills list B, while 0 and 7 both go to list A. Lists are appended to, so A ends
    // as {3} followed by 4.
    SvcMsg(225).U(2).List(Values({1, 2})).Deliver();
    SvcMsg(225).U(0).List(Values({3})).Deliver();
    SvcMsg(225).U(7).List(Values({4})).Deliver();
    EXPECT_EQ(CharCliCtx()->offerListB, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(CharCliCtx()->offerListA, (std::vector<uint32_t>{3, 4}));
    // 204 with a kind other than 10 empties A silently.
    SvcMsg(204).U(9).Deliver();
    EXPECT_TRUE(CharCliCtx()->offerListA.empty());
    EXPECT_EQ(Rec().Count(kUiCharDialog), 0u);
    // Kind 10: pairs {value & 0x7FFFFFFF, value >> 31}.
    SvcMsg(197).U(92).Deliver();
    // 0x80000005 splits into 5 and a top bit of 1, and 6 into 6 and 0. Together they give the
    // pairs 5, 1, 6, 0 after the count of 2 values' head.
    SvcMsg(132).List(Values({0x80000005u, 6})).Deliver();
    SvcMsg(204).U(10).Deliver();
    ASSERT_EQ(Rec().Count(kUiCharDialog), 1u);
    EXPECT_EQ(Rec().Last(kUiCharDialog).words, (std::vector<uint32_t>{10, 92, 0, 1, 5, 1, 6, 0}));
    EXPECT_TRUE(CharCliCtx()->offerListA.empty());
    EXPECT_EQ(CharCliCtx()->offerListB, (std::vector<uint32_t>{1, 2})); // not used: kept
}

TEST_F(ChCliPlayersTest, BrokenListsAreLoggedAndEmptied) {
    SvcLog log;
    Rec().Watch(kUiCharDialog);
    Rec().Watch(kUiCharVendorPairs);
    // List A is still empty here. Message 198 needs at least one value in it, since the first
    // value has a field of its own in the record.
    SvcMsg(198).U(1).Str(L"words").Deliver();
    SvcMsg(132).List(Values({1, 2})).Deliver();
    SvcMsg(217).List(Values({3})).Deliver();
    // Pairs the entries of A and B by position, which needs equal lengths. A holds two values and
    // B one, so nothing is broadcast and both lists are emptied.
    SvcMsg(134).U(1).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharDialog) + Rec().Count(kUiCharVendorPairs), 0u);
    EXPECT_TRUE(CharCliCtx()->offerListA.empty());
    EXPECT_TRUE(CharCliCtx()->offerListB.empty());
    EXPECT_EQ(log.Problems(L"offer list A empty"), 1u);
    EXPECT_EQ(log.Problems(L"different lengths"), 1u);
    // With one value in A, 198 hands out n - 1 values after the first.
    struct R198 {
        CharCliDialogNote head;
        float one;
        uint32_t count;
        const uint32_t* values;
        const wchar_t* text;
        uint32_t first;
    };
    Rec().Watch(kUiCharDialog, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const R198*>(first);
        note.words = {r->count, r->first, r->one == 1.0f ? 1u : 0u};
        note.text = r->text;
    });
    SvcMsg(216).List(Values({44})).Deliver();
    SvcMsg(198).U(1).Str(L"words").Deliver();
    EXPECT_EQ(Rec().Last(kUiCharDialog).words, (std::vector<uint32_t>{0, 44, 1}));
    EXPECT_EQ(Rec().Last(kUiCharDialog).text, L"words");
}

TEST_F(ChCliPlayersTest, OfferRecordsFromTheRepeatGroups) {
    struct R120 {
        uint32_t value, count;
        const CharCliOffer* offers;
    };
    Rec().Watch(kUiCharOffers, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const R120*>(first);
        note.words = {r->value, r->count};
        for (uint32_t i = 0; i < r->count; ++i)
            note.words.insert(note.words.end(), r->offers[i].words, r->offers[i].words + kCharCliOfferWords);
    });
    // A message without repeat groups is still announced, with a count of 0, so that a receiver
    // can show an empty list.
    SvcMsg(120).U(4).Repeat(0).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharOffers).words, (std::vector<uint32_t>{4, 0}));
    SvcMsg(120).U(5).Repeat(2).U(300).U(2).U(30).U(31).U(1).U(301).U(3).U(40).U(41).U(0).Deliver();
    // Each group of five fields becomes twelve words. For 300, 2, 30, 31, 1: the first goes to
    // word 0, the second to word 3, the next two to words 5 and 6, and the last turns into 2 in
    // word 8, or 0 if it was 0. Word 2 is 20 in both offers and the rest are 0.
    const std::vector<uint32_t> want = {5, 2, 300, 0, 20, 2, 0, 30, 31, 0, 2, 0, 0, 0,
                                        301, 0, 20, 3, 0, 40, 41, 0, 0, 0, 0, 0};
    EXPECT_EQ(Rec().Last(kUiCharOffers).words, want);
}

TEST_F(ChCliPlayersTest, VendorNotificationsHandOutTheLists) {
    // Has to match the record in memory, including the room a compiler leaves before each pointer.
    struct R226 {
        uint32_t value, countA;
        const uint32_t* a;
        uint32_t countB;
        const uint32_t* b;
    };
    // Copies both lists during the notification. Their pointers lead into the service's lists,
    // which are empty once the message has been handled.
    Rec().Watch(kUiCharVendorLists, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        const auto* r = reinterpret_cast<const R226*>(first);
        note.words = {r->value, r->countA};
        note.words.insert(note.words.end(), r->a, r->a + r->countA);
        note.words.push_back(r->countB);
        note.words.insert(note.words.end(), r->b, r->b + r->countB);
    });
    Rec().Watch(kUiCharVendorTriple, 3);
    SvcMsg(132).List(Values({1, 2})).Deliver();
    SvcMsg(250).List(Values({9})).Deliver();
    SvcMsg(226).U(6).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharVendorLists).words, (std::vector<uint32_t>{6, 2, 1, 2, 1, 9}));
    EXPECT_TRUE(CharCliCtx()->offerListA.empty());
    EXPECT_TRUE(CharCliCtx()->offerListB.empty());
    SvcMsg(207).U(3).U(4).Deliver();
    // The service puts 15 in front of the two values from the message.
    EXPECT_EQ(Rec().Last(kUiCharVendorTriple).words, (std::vector<uint32_t>{15, 3, 4}));
}

// ---- Queries -------------------------------------------------------------------------------------

TEST_F(ChCliPlayersTest, IteratorsEndWithTheirSentinels) {
    uint32_t cursor = 0;
    // Quests and objectives end with -1, agents with 0. A loop over one kind must not use the end
    // test of the other.
    EXPECT_EQ(CharCliEnumQuests(&cursor), -1);
    cursor = 0;
    EXPECT_EQ(CharCliEnumObjectives(&cursor), -1);
    cursor = 0;
    EXPECT_EQ(CharCliEnumPetAgents(&cursor), 0u);
    SvcMsg(113).U(31).Deliver();
    SvcMsg(113).U(30).Deliver();
    cursor = 0;
    std::vector<uint32_t> hireable;
    while (uint32_t a = CharCliEnumHireableAgents(&cursor)) hireable.push_back(a);
    // Added as 31 and then 30 but handed out in rising order, so the order of the messages does
    // not show.
    EXPECT_EQ(hireable, (std::vector<uint32_t>{30, 31}));
    CharCliCtx()->questLog.push_back(CharCliQuest{});
    CharCliCtx()->questLog.back().questId = 12;
    cursor = 0;
    EXPECT_EQ(CharCliEnumQuests(&cursor), 12);
    EXPECT_EQ(CharCliEnumQuests(&cursor), -1);
}

// ---- Targets and skill search ---------------------------------------------------------------------

constexpr uint32_t kHostileSide = 0x1234;

TEST_F(ChCliPlayersTest, TargetRules) {
    // An agent without an entry reports team 0, and that includes the controlled character. Agents
    // given kHostileSide therefore differ from it in team.
    std::map<uint32_t, uint32_t> teams;
    m_fake->On<kSvcN_AgentGetTeamCode>([&teams](uint32_t agent) -> uint32_t {
        return teams.count(agent) ? teams[agent] : 0;
    });
    CharCliAgentBase* own = Own();
    // Makes an NPC agent whose behaviour under the rules comes from three sources: the
    // definition's flags in def[4], the dead bit in the status, and the team the fake reports.
    // Every agent gets its own NPC index, because agents sharing an index would share the flags.
    auto npc = [&](uint32_t agent, uint32_t index, uint32_t flags, bool dead, uint32_t team = 0) {
        CharCliContext* c = CharCliCtx();
        if (c->npcs.size() <= index) c->npcs.resize(index + 1);
        c->npcs[index].def[4] = flags;
        CharCliAgentBase* b = Make(agent, kCharCliNpcIdentity + index);
        b->statusFlags = dead ? uint32_t{kCharStatusDead} : 0;
        teams[agent] = team;
        return b;
    };
    npc(41, 1, 0x200 | 0x4000 | 0x100, false);          // friendly (class 6)
    npc(42, 2, 0x08, true, kHostileSide);                 // a hostile corpse
    npc(44, 4, 0, false);                                 // the own character's pet
    npc(45, 5, 0x08, true)->statusFlags |= 0x04;          // a corpse with status 0x04
    npc(46, 6, 0x4000, false, kHostileSide);              // a living hostile
    // Ties player 9 to agent 43 in the player table, as Own does for the controlled character. The
    // party is built from player numbers, so this is how a rule gets from a member to an agent.
    CharCliPlayerAt(9, "test")->agent = 43;
    Make(43, kCharCliPlayerIdentity + 9)->statusFlags = kCharStatusDead; // a dead party member
    CharCliPlayerAt(11, "test")->agent = 47;
    Make(47, kCharCliPlayerIdentity + 11);                // a living player, no party
    // Makes 44 a pet of the controlled agent. Rule 7 accepts it and turns down 41, a friendly NPC
    // that is nobody's pet here.
    PetAdd(44, kOwnAgent, L"Rusk", 0, 0, 0);
    // Builds party 3 from players 4 and 9. Agent 43 is thereby a party member and agent 47, player
    // 11, is not, which is what rule 13 tells apart: it takes 47 and refuses 43.
    SvcMsg(468).U(3).Deliver();
    SvcMsg(461).U(3).U(kOwnPlayer).U(0).Deliver();
    SvcMsg(461).U(3).U(9).U(0).Deliver();
    SvcMsg(469).U(3).Deliver();
    SvcMsg(436).U(3).U(1).Deliver();
    // Most rules get both an accepted and a refused agent. Rule 11, for example, takes the corpse
    // 42 but neither the corpse 45 nor the living 41. Agent 99 in the last case was never made.
    const struct {
        uint32_t rule, agent, want;
    } cases[] = {
        {0, 40, 1}, {0, 41, 0}, {1, 41, 1}, {1, 42, 0}, {2, 40, 0}, {2, 41, 1},
        {3, 41, 1}, {3, 46, 0}, {4, 40, 0}, {4, 41, 1}, {5, 46, 1}, {5, 41, 0},
        {5, 42, 0}, {16, 46, 1}, {16, 41, 0}, {6, 43, 1}, {6, 42, 0}, {6, 47, 0},
        {7, 44, 1}, {7, 41, 0}, {8, 41, 0}, {10, 40, 0}, {9, 41, 1}, {9, 46, 0},
        {11, 42, 1}, {11, 45, 0}, {11, 41, 0}, {12, 40, 1}, {12, 41, 0}, {13, 40, 0},
        {13, 47, 1}, {13, 43, 0}, {14, 41, 1}, {14, 46, 0}, {15, 43, 1}, {15, 42, 0},
        {15, 40, 0}, {18, 41, 1}, {18, 46, 0}, {19, 46, 1}, {19, 44, 0}, {1, 99, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CharCliIsValidTarget(k.rule, k.agent), k.want) << "rule " << k.rule << " agent " << k.agent;
    // A skill's target kind is the rule of that number; a kind without a rule (0, 17, above 19)
    // and agent 0 target nothing.
    for (const auto& k : cases) {
        // Rule 0 accepts the controlled character itself, but a skill of target kind 0 has no
        // target, so the two functions differ for this number.
        if (k.rule == 0) continue;
        EXPECT_EQ(CharCliSkillCanTarget(k.rule, k.agent), k.want) << "kind " << k.rule;
    }
    for (uint32_t kind : {0u, 17u, 20u, 255u}) EXPECT_EQ(CharCliSkillCanTarget(kind, 41), 0u) << "kind " << kind;
    EXPECT_EQ(CharCliSkillCanTarget(1, 0), 0u);
    // Rule 6 never takes the controlled character itself, dead and in the party.
    own->statusFlags = kCharStatusDead;
    EXPECT_EQ(CharCliIsValidTarget(6, kOwnAgent), 0u);
    EXPECT_EQ(CharCliIsValidTarget(6, 43), 1u);
    // Without a controlled character nothing is a target.
    MsCliCtx()->playerNumber = 0;
    EXPECT_EQ(CharCliIsValidTarget(1, 41), 0u);
    PetRemove(44);
}

TEST_F(ChCliPlayersTest, NotHostileClasses) {
    // Classes 0, 3, 7 and 8 are the ones that must give 0. The result is compared with exactly 1,
    // not just with nonzero.
    for (uint32_t a = 0; a < 9; ++a)
        EXPECT_EQ(CharCliIsNotHostile(a), (a == 1 || a == 2 || a == 4 || a == 5 || a == 6) ? 1u : 0u) << a;
}

TEST_F(ChCliPlayersTest, SkillSearchWalksPlayableSkillsWithTheKeys) {
    // The keys of the last playable skill, and every playable skill that shares them.
    uint32_t k1 = 0, k2 = 0;
    std::vector<uint32_t> want;
    // Runs from the highest id down and stops at the first playable skill. The test comes before
    // the decrement, so the unsigned id takes the value 0 without wrapping round inside the loop.
    for (uint32_t id = kConstSkillCount; id-- > 0 && want.empty();) {
        const ConstSkillRow& r = *ConstSkillGet(id);
        if (ConstSkillGetMark(r) == kConstSkillMarkPlayable) {
            k1 = ConstSkillGetKey1(r);
            k2 = ConstSkillGetKey2(r);
            want.push_back(id);
        }
    }
    // Fails early if the table has no playable skill, in which case the keys would both be 0 and
    // the rest would prove nothing.
    ASSERT_EQ(want.size(), 1u);
    want.clear();
    // The expected result by a plain scan in rising order. The search must find the same ids in
    // the same order.
    for (uint32_t id = 0; id < kConstSkillCount; ++id) {
        const ConstSkillRow& r = *ConstSkillGet(id);
        if (ConstSkillGetMark(r) == kConstSkillMarkPlayable && ConstSkillGetKey1(r) == k1 && ConstSkillGetKey2(r) == k2)
            want.push_back(id);
    }
    std::vector<uint32_t> got;
    uint32_t cursor = 0, skill = 0;
    while (CharCliFindSkillByKeys(k1, k2, &cursor, &skill)) got.push_back(skill);
    EXPECT_EQ(got, want);
    EXPECT_EQ(CharCliFindSkillByKeys(k1, k2, &cursor, &skill), 0); // stays at the end
    // A cursor past a match starts after it.
    cursor = want.back();
    ASSERT_EQ(CharCliFindSkillByKeys(k1, k2, &cursor, &skill), 1);
    EXPECT_EQ(skill, want.back());
    EXPECT_EQ(CharCliFindSkillByKeys(k1, k2, &cursor, &skill), 0);
    // Keys no playable skill has.
    cursor = 0;
    EXPECT_EQ(CharCliFindSkillByKeys(0xFFFFFFF1, 0xFFFFFFF2, &cursor, &skill), 0);
}

TEST_F(ChCliPlayersTest, MarkerQuestObjectiveAndTitleQueries) {
    // Marker ids with gaps between them. The enumeration must skip the gaps and give just 2 and 5.
    SvcMsg(141).U(2).F(1).F(2).U(0).U(1).U(0).U(0).Str(L"A").Deliver();
    SvcMsg(141).U(5).F(1).F(2).U(0).U(1).U(0).U(0).Str(L"B").Deliver();
    CharCliMarker m;
    uint32_t cursor = 0;
    std::vector<uint32_t> ids;
    while (CharCliEnumMarkers(&cursor, &m)) ids.push_back(m.markerId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(CharCliGetMarker(5, &m), 1);
    EXPECT_EQ(m.label, L"B");
    // Tries 0, a gap, the first id past the table and the largest value. On failure the output is
    // reset as well, so it no longer holds marker 5 from the call above.
    for (uint32_t absent : {0u, 3u, 6u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CharCliGetMarker(absent, &m), 0);
        EXPECT_EQ(m.markerId, 0u);
    }
    // Quest texts and details.
    SvcMsg(73).U(11).F(1).F(2).U(3).U(40).U(0).Str(TextEncode(101)).Str(TextEncode(102)).Str(TextEncode(103)).U(9).Deliver();
    CharCliQuestTexts texts;
    CharCliQuestDetails details;
    EXPECT_EQ(CharCliGetQuestTexts(11, &texts), 1);
    EXPECT_EQ(std::wstring(texts.text2), TextEncode(102));
    EXPECT_EQ(CharCliGetQuestDetails(11, &details), 0); // no details yet
    // Brings the description and the objectives. Until it arrives the details query fails,
    // although the quest's texts can already be read.
    SvcMsg(76).U(11).Str(TextEncode(104)).Str(TextEncode(105)).Deliver();
    EXPECT_EQ(CharCliGetQuestDetails(11, &details), 1);
    EXPECT_EQ(std::wstring(details.description), TextEncode(104));
    EXPECT_EQ(std::wstring(details.objectives), TextEncode(105));
    EXPECT_EQ(std::wstring(details.location), TextEncode(103));
    EXPECT_EQ(details.mapId, 9u);
    EXPECT_EQ(CharCliGetQuestTexts(12, &texts), 0);
    // After a failed query the texts point to an empty string and not to null, so they can be read
    // without a check.
    EXPECT_STREQ(texts.text1, L"");
    // Objectives.
    SvcMsg(188).U(4).U(0).Str(L"Hold").Deliver();
    // Message 188 set the flags to 0, and 189 turns on the bit with value 2.
    SvcMsg(189).U(4).Deliver();
    CharCliObjectiveInfo o;
    EXPECT_EQ(CharCliGetObjective(4, &o), 1);
    EXPECT_STREQ(o.text, L"Hold");
    EXPECT_EQ(o.flags, 2u);
    EXPECT_EQ(CharCliGetObjective(5, &o), 0);
    // Title tracks with a first name, and the decorated title text.
    CharCliContext* c = CharCliCtx();
    // Tracks 0 and 2 keep an empty first name, which marks them as unused, so the enumeration
    // gives 1 and 3.
    c->titleTracks.resize(4);
    c->titleTracks[1].name1 = L"x";
    c->titleTracks[3].name1 = L"y";
    c->titleTracks[3].t[1] = 77;
    cursor = 0;
    EXPECT_EQ(CharCliEnumTitleTracks(&cursor), 1);
    EXPECT_EQ(CharCliEnumTitleTracks(&cursor), 3);
    EXPECT_EQ(CharCliEnumTitleTracks(&cursor), -1);
    EXPECT_EQ(CharCliGetTitleTrackValue(3), 77u);
    EXPECT_EQ(CharCliGetTitleTrackValue(400), 0u);
    EXPECT_STREQ(CharCliGetTitleTrackName1(3), L"y");
    c->titleNames.resize(2);
    c->titleNames[1] = CharCliTitleName{1, 25, TextEncode(500)};
    const std::wstring name = TextEncode(500);
    const std::wstring rank = CharCliFormatTitleRank(1, 25);
    // The decorated text is built from coded pieces: name and rank go in as coded parameters of
    // text 33146, appended to text 10. With both switches 0 the stored name comes back alone.
    const std::wstring want = TextAppendParams(TextEncode(10), 33146, uint32_t(kTextParamCoded1), name.c_str(),
                                               uint32_t(kTextParamCoded1 + 1), rank.c_str(), uint32_t(kTextParamEnd));
    EXPECT_EQ(std::wstring(CharCliGetTitleText(1, 1, 1)), want);
    EXPECT_EQ(std::wstring(CharCliGetTitleText(1, 0, 0)), name);
    // A name that is no coded string is given undecorated.
    c->titleNames[1].name = L"plain";
    EXPECT_EQ(std::wstring(CharCliGetTitleText(1, 1, 1)), L"plain");
    // Visibility flags.
    c->visibility = 0x81;
    EXPECT_EQ(CharCliIsVisibilityFlagSet(0), 1u);
    EXPECT_EQ(CharCliIsVisibilityFlagSet(1), 0u);
    EXPECT_EQ(CharCliIsVisibilityFlagSet(7), 1u);
    EXPECT_EQ(CharCliIsVisibilityFlagSet(8), 0u);
}

TEST_F(ChCliPlayersTest, TitleTierValueFollowsTheTracksTierIndex) {
    // Tiers 1 and 2 of the title name table, worth 3 and 9.
    SvcMsg(244).U(1).U(0).U(3).Str(L"First").Deliver();
    SvcMsg(244).U(2).U(0).U(9).Str(L"Second").Deliver();
    // Track 45 at tier 2, track 46 at tier 1, track 47 at a tier beyond the table, track 48
    // without a second name (empty).
    SvcMsg(247).U(45).U(0).U(100).U(2).U(0).U(0).U(0).U(0).U(0).Str(L"a").Str(L"b").Deliver();
    SvcMsg(247).U(46).U(0).U(100).U(1).U(0).U(0).U(0).U(0).U(0).Str(L"a").Str(L"b").Deliver();
    SvcMsg(247).U(47).U(0).U(100).U(4000).U(0).U(0).U(0).U(0).U(0).Str(L"a").Str(L"b").Deliver();
    SvcMsg(247).U(48).U(0).U(100).U(2).U(0).U(0).U(0).U(0).U(0).Str(L"a").Str(L"").Deliver();
    const struct {
        // Having a track and having a tier value are separate: 47 exists, but its tier 4000 is
        // beyond the table, so its value is 0. Track 44 was never sent, and 5000 is beyond the
        // tracks.
        uint32_t track, has, value;
    } cases[] = {{45, 1, 9}, {46, 1, 3}, {47, 1, 0}, {48, 0, 0}, {44, 0, 0}, {5000, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CharCliHasTitleTrack(c.track), c.has) << c.track;
        EXPECT_EQ(CharCliGetTitleTierValue(c.track), c.value) << c.track;
    }
    // The current value (the second word) is not the tier's value.
    EXPECT_EQ(CharCliGetTitleTrackValue(45), 100u);
}

TEST_F(ChCliPlayersTest, ListedAgentNpcDefinition) {
    SvcLog log;
    CharCliContext* c = CharCliCtx();
    c->npcs.resize(3);
    c->npcs[2].def[4] = 0x55;
    // The third member is the identity, which decides the lookup. Agent 10 leads to NPC 2. Agent
    // 11 has the same index but is a player, and agent 12 names NPC 9 in a table of three.
    c->listedAgents = {{10, 0, kCharCliNpcIdentity + 2}, {11, 0, kCharCliPlayerIdentity + 2}, {12, 0, kCharCliNpcIdentity + 9}};
    const CharCliNpcDef* d = CharCliGetListedAgentNpcDef(10);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->def[4], 0x55u);
    EXPECT_EQ(CharCliGetListedAgentNpcDef(11), nullptr);
    EXPECT_EQ(CharCliGetListedAgentNpcDef(12), nullptr);
    EXPECT_EQ(CharCliGetListedAgentNpcDef(13), nullptr);
    // Agents 11 and 12 share this log text. Agent 13 fails a step earlier, in the list itself, and
    // has its own.
    EXPECT_EQ(log.Problems(L"names no known NPC"), 2u);
    EXPECT_EQ(log.Problems(L"agent not listed"), 1u);
}

TEST_F(ChCliPlayersTest, ActiveQuestMarkerWithoutQuest) {
    // Starts with values other than the expected ones, to show that the call overwrites its
    // outputs even when it returns 0. A caller that ignores the result gets quest 0 and an
    // infinite position.
    uint32_t quest = 5, map = 0;
    SvcPathPos pos{1, 2, 3};
    EXPECT_EQ(CharCliGetActiveQuestMarker(&quest, &pos, &map), 0);
    EXPECT_EQ(quest, 0u);
    EXPECT_EQ(map, 877u);
    EXPECT_EQ(pos.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(pos.y, std::numeric_limits<float>::infinity());
    // Every output may be left out.
    EXPECT_EQ(CharCliGetActiveQuestMarker(nullptr, nullptr, nullptr), 0);
}

TEST_F(ChCliPlayersTest, MapBitsReadZeroBeyondTheSets) {
    // A map's bit is in word map / 32 at bit map % 32: map 35 is bit 3 of word 1, and map 5 is bit
    // 5 of word 0. In the result, set 0 counts as 2 and set 1 as 1. Map 64 would need a third
    // word, so it reads as 0.
    CharCliCtx()->mapBits[0] = {0, 1u << 3}; // map 35 in set 0
    CharCliCtx()->mapBits[1] = {1u << 5};    // map 5 in set 1
    struct Case {
        uint32_t map, bits;
    } cases[] = {{35, 2}, {5, 1}, {0, 0}, {64, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) EXPECT_EQ(CharCliGetMapBits01(c.map), c.bits) << c.map;
    EXPECT_EQ(CharCliGetMapBits23(35), 0u);
}

TEST_F(ChCliPlayersTest, TitleRankText) {
    // With 1 as the first argument the 25 is split into its digits 2 and 5, passed as two number
    // parameters. With 0 it stays whole.
    EXPECT_EQ(std::wstring(CharCliFormatTitleRank(1, 25)),
              std::wstring(TextEncodeParams(33145, uint32_t(kTextParamNum1), 2u, uint32_t(kTextParamNum1 + 1), 5u,
                                            uint32_t(kTextParamEnd))));
    EXPECT_EQ(std::wstring(CharCliFormatTitleRank(0, 25)),
              std::wstring(TextEncodeParams(4, uint32_t(kTextParamNum1), 25u, uint32_t(kTextParamEnd))));
    SvcMsg(245).U(3).U(17).Deliver();
    EXPECT_EQ(CharCliGetPlayerTitle(3), 17u);
    // A player number beyond the table reads as 0 and does not add an element.
    EXPECT_EQ(CharCliGetPlayerTitle(60000), 0u);
}

TEST_F(ChCliPlayersTest, AgentExtraValuesAndOwnValues) {
    EXPECT_EQ(CharCliGetAgentExtraAppearance(500), 0u);
    EXPECT_EQ(CharCliGetAgentExtraPart(500, 9), 0u);
    CharCliAgentExtra* e = CharCliAgentExtraAt(20, "test");
    // Gives every value a number that shows its index. The results reveal the layout: appearance
    // at 0, part 4 at 5, dye 0 at 6 and level at 11.
    for (uint32_t i = 0; i < 13; ++i) e->values[i] = 100 + i;
    EXPECT_EQ(CharCliGetAgentExtraAppearance(20), 100u);
    EXPECT_EQ(CharCliGetAgentExtraPart(20, 4), 105u);
    EXPECT_EQ(CharCliGetAgentExtraDye(20, 0), 106u);
    EXPECT_EQ(CharCliGetAgentLevel(20), 111u);
    // Before message 176 the name is empty, and the query reports that as null, not as an empty
    // string.
    EXPECT_EQ(CharCliGetOwnName(), nullptr);
    SvcMsg(176).Str(L"Edda Thorn").Deliver();
    EXPECT_STREQ(CharCliGetOwnName(), L"Edda Thorn");
    EXPECT_EQ(CharCliGetFactionLead(), 4u);
}

TEST_F(ChCliPlayersTest, CompositeDataOnlyForAnAgentWithAnAppearance) {
    SvcMsg(160).U(0).U(21).U(0x1234).Deliver(); // agent value kind 0: the appearance word
    SvcMsg(160).U(14).U(21).U(0x002B0007).Deliver();
    // Agent 22 has an element, but its word 0 is still 0. An appearance of 0 counts as none, so
    // the parts alone do not yield data.
    CharCliAgentExtraAt(22, "test")->values[1] = 9; // parts without an appearance
    const uint32_t* data = CharCliGetCompositeData(21);
    ASSERT_NE(data, nullptr);
    // The returned words start with the appearance, the value that message 160 stored for kind 0.
    EXPECT_EQ(data[0], 0x1234u);
    for (uint32_t agent : {0u, 22u, 23u, 5000u}) EXPECT_EQ(CharCliGetCompositeData(agent), nullptr) << agent;
}

TEST_F(ChCliPlayersTest, EquipmentRecordIsTheItemTheDyeValueNames) {
    // Makes item 300 known to the item service with the look word 0x0517, which the found record
    // must carry.
    ItemCliItemSetInfo(ItemCliGetContext(), 300, 100, 2, 0, 0x0517, 0, 0, 0, 0, nullptr);
    CharCliAgentExtra* e = CharCliAgentExtraAt(24, "test");
    // The dye values start at index 6 and hold item ids. Entry 1 leads to item 300. Entry 0 is
    // left at 0, and entry 5 would fall on index 11, where the level is kept, so it must not be
    // looked up.
    e->values[6 + 1] = 300; // entry 1
    e->values[6 + 2] = 301; // an item the service does not know
    struct Case {
        uint32_t agent, entry;
        bool found;
    };
    const Case cases[] = {{24, 1, true}, {24, 0, false}, {24, 2, false}, {24, 5, false}, {5000, 1, false}};
    for (const Case& c : cases) {
        const ItemCliLook* look = CharCliGetAgentEquipRecord(c.agent, c.entry);
        EXPECT_EQ(look != nullptr, c.found) << c.agent << " entry " << c.entry;
        if (look) {
            EXPECT_EQ(look->lookWord, 0x0517u);
        }
    }
}

// ---- Quest log -----------------------------------------------------------------------------------

void Quest73(uint32_t id, uint32_t flags) {
    SvcMsg(73).U(id).F(1.5f).F(2.5f).U(3).U(40).U(flags).Str(TextEncode(101)).Str(TextEncode(102)).Str(TextEncode(103)).U(9).Deliver();
}

TEST_F(ChCliPlayersTest, QuestLogAndActiveQuest) {
    // Seven words take in the whole note: the quest, four words of position, the map and the
    // flags. The cast below reads them back as a CharCliQuestNote.
    Rec().Watch(kUiCharQuestSet, 7);
    Rec().Watch(kUiCharQuestRemoved, 1);
    Quest73(11, 4);
    EXPECT_EQ(CharCliCtx()->activeQuest, 11u);
    const CharCliQuestNote* n = reinterpret_cast<const CharCliQuestNote*>(Rec().Last(kUiCharQuestSet).words.data());
    EXPECT_EQ(n->quest, 11u);
    EXPECT_EQ(n->position.x, 1.5f);
    EXPECT_EQ(n->position.plane, 3u);
    EXPECT_EQ(n->mapId, 40u);
    EXPECT_EQ(n->flags, 4u);
    SvcMsg(80).U(12).U(2).Str(TextEncode(106)).Str(TextEncode(107)).Str(TextEncode(108)).U(1).Deliver();
    EXPECT_EQ(CharCliCtx()->activeQuest, 11u); // 80 does not make it active
    // Word 5 is the map. Message 80 has no position fields, and its quest gets 877, the same map
    // number that the marker query gives when there is no active quest.
    EXPECT_EQ(Rec().Last(kUiCharQuestSet).words[5], 877u);
    uint32_t quest = 0, map = 0;
    EXPECT_EQ(CharCliGetActiveQuestMarker(&quest, nullptr, &map), 1);
    EXPECT_EQ(quest, 11u);
    EXPECT_EQ(map, 40u);
    // 82 for a quest not in the log still broadcasts.
    SvcMsg(82).U(99).Deliver();
    EXPECT_EQ(Rec().Last(kUiCharQuestRemoved).words, (std::vector<uint32_t>{99}));
    // 74 completes and removes the active quest.
    SvcMsg(74).U(11).Deliver();
    EXPECT_EQ(CharCliCtx()->activeQuest, 0u);
    // Quest ids are kept as bits, 32 to a word, so quest 11 is bit 11 of the first word.
    EXPECT_EQ(CharCliCtx()->completedQuests, (std::vector<uint32_t>{1u << 11}));
    uint32_t cursor = 0;
    EXPECT_EQ(CharCliEnumQuests(&cursor), 12);
    EXPECT_EQ(CharCliEnumQuests(&cursor), -1);
}

TEST_F(ChCliPlayersTest, QuestLogIsKeptInOrderOfQuestIds) {
    // Arrives out of order, so sorting is put to the test. Each 73 also makes its quest the active
    // one, which leaves 2 active at the end.
    for (uint32_t id : {30u, 7u, 19u, 2u}) Quest73(id, 0);
    // Removes a quest from the middle of the log that is not the active one, so the active quest
    // stays as it is.
    SvcMsg(82).U(19).Deliver();
    std::vector<int32_t> ids;
    uint32_t cursor = 0;
    for (int32_t id; (id = CharCliEnumQuests(&cursor)) >= 0;) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 7, 30}));
    EXPECT_EQ(CharCliCtx()->activeQuest, 2u);
}

TEST_F(ChCliPlayersTest, QuestMessagesForUnknownQuestsAreLoggedAndDropped) {
    SvcLog log;
    Rec().Watch(kUiCharQuestDetails);
    Rec().Watch(kUiCharQuestMarked);
    Rec().Watch(kUiCharQuestMoved);
    Rec().Watch(kUiCharQuestActive);
    Rec().Watch(kUiCharQuestSet);
    SvcMsg(76).U(5).Str(TextEncode(109)).Str(TextEncode(110)).Deliver();
    SvcMsg(77).U(5).F(0).F(0).U(0).U(0).Deliver();
    SvcMsg(81).U(5).F(0).F(0).U(0).U(0).Deliver();
    SvcMsg(83).U(5).F(0).F(0).U(0).U(0).Deliver();
    SvcMsg(84).U(5).Str(TextEncode(109)).Deliver();
    EXPECT_EQ(log.Problems(L"quest not in the log"), 5u);
    // Bit 0 of the flags marks a quest whose details have arrived, which is what 76 sets further
    // down. Message 80 brings no details, so it may not claim the bit.
    SvcMsg(80).U(6).U(1).Str(TextEncode(106)).Str(TextEncode(107)).Str(TextEncode(108)).U(1).Deliver();
    EXPECT_EQ(log.Problems(L"bit 0 set"), 1u);
    // The completed quests are a bit set indexed by quest id. An id this large would need an
    // enormous set, so the message is dropped before the set grows.
    SvcMsg(74).U(0xFFFFFFF0).Deliver();
    EXPECT_EQ(log.Problems(L"completed-quest set"), 1u);
    EXPECT_TRUE(CharCliCtx()->questLog.empty());
    EXPECT_EQ(CharCliCtx()->activeQuest, 0u);
    EXPECT_TRUE(Rec().Notes().empty());
    // 84 before 76 changes nothing; after it replaces text 5.
    Quest73(7, 0);
    SvcMsg(84).U(7).Str(TextEncode(111)).Deliver();
    EXPECT_EQ(Rec().Count(kUiCharQuestDetails), 0u);
    SvcMsg(76).U(7).Str(TextEncode(104)).Str(TextEncode(105)).Deliver();
    SvcMsg(84).U(7).Str(TextEncode(112)).Deliver();
    // One from 76 and one from the second 84. The first 84 came before the details and was not
    // announced.
    EXPECT_EQ(Rec().Count(kUiCharQuestDetails), 2u);
    EXPECT_EQ(CharCliCtx()->questLog[0].text5, TextEncode(112));
    EXPECT_EQ(CharCliCtx()->questLog[0].flags & 1u, 1u);
}

TEST_F(ChCliPlayersTest, QuestTextsThatAreNoCodedTextsDropTheirMessage) {
    // The quest windows and the view's notices decode these texts; plain units reached the
    // decoder's check, which stops the program.
    SvcLog log;
    Rec().Watch(kUiCharQuestSet);
    Rec().Watch(kUiCharQuestDetails);
    // Puts the plain text first, and the 80 after it has it second, to show that more than the
    // first text is checked. The whole message is dropped, so neither the log nor the active quest
    // changes.
    SvcMsg(73).U(3).F(0).F(0).U(0).U(40).U(0).Str(L"plain").Str(L"").Str(L"").U(9).Deliver();
    SvcMsg(80).U(4).U(2).Str(TextEncode(106)).Str(L"plain").Str(L"").U(1).Deliver();
    EXPECT_TRUE(CharCliCtx()->questLog.empty());
    EXPECT_EQ(CharCliCtx()->activeQuest, 0u);
    Quest73(7, 0); // empty texts are fine
    SvcMsg(80).U(8).U(2).Str(TextEncode(106)).Str(L"").Str(L"").U(1).Deliver();
    EXPECT_EQ(CharCliCtx()->questLog.size(), 2u);
    SvcMsg(76).U(7).Str(TextEncode(104)).Str(L"plain").Deliver();
    // The first text of that 76 was valid, but nothing of the message was taken over: the details
    // bit stays off.
    EXPECT_EQ(CharCliCtx()->questLog[0].flags & 1u, 0u);
    SvcMsg(76).U(7).Str(TextEncode(104)).Str(TextEncode(105)).Deliver();
    SvcMsg(84).U(7).Str(L"plain").Deliver();
    // Keeps the text from the valid 76, since the plain one was turned down before it was stored.
    EXPECT_EQ(CharCliCtx()->questLog[0].text5, TextEncode(105));
    // One entry each for 73, 80, 76 and 84. The empty texts added none.
    EXPECT_EQ(log.Problems(L"not a coded text"), 4u);
    EXPECT_EQ(Rec().Count(kUiCharQuestSet), 2u);
    EXPECT_EQ(Rec().Count(kUiCharQuestDetails), 1u);
}

} // namespace

} // namespace svc_ch_cli_players_test
