// The character service's requests: their records, their checks (alive, controlled, instance),
// what they record locally only when sent, and that nothing leaves without a game connection.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Core/PrLocal.h"
#include "App/ClientPrefs.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstSkill.h"
#include "Core/PrTest.h"

#include <cstring>
#include <functional>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ch_cli_request_test {

namespace {

// Ids that Own() gives the controlled character. The tests pass kOwnAgent both to requests and to
// the server messages that prepare its state, so the two must name the same agent.
constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;

// Captured requests, oldest first, each as its 32-bit words with the message code in word 0. The
// list outlives a single test, which is why SetUp clears it.
std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
bool g_connected = true;
// Stands in for the game connection. It returns 1 after storing a copy of the record and 0 without
// storing anything while g_connected is false, so a test can make sending fail without touching
// any other state.
int RecordSend(uint32_t size, const void* record) {
    if (!g_connected) return 0;
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
// Turns words into the raw bytes that a message's list field or a blob comparison needs, keeping
// the machine's byte order. Eight skill ids become a 32-byte list.
std::string WordBytes(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

// Runs the character service against fake neighbours and a recording send hook. SetUp leaves a
// fresh context with no controlled character; a test that needs one calls Own() first, then
// delivers server messages to shape its state, then sends requests and reads Sent() or LastCode().
class ChCliRequestTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        Sent().clear();
        g_connected = true;
        SvcTestSetSendHook(&RecordSend);
        m_fake = new SvcFakeNeighbours();
        // Installed before the context is created, so that create procs registered during creation
        // land in m_procs, where Own() looks up type 1.
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        // The context already in the slot is destroyed and replaced, so no skill bars, quests or
        // heroes carry over from the fixture or an earlier test.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        // Starting values under which the content and instance checks pass. UseSkillChecks changes
        // them row by row to make those same checks refuse.
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu;
        MsCliCtx()->instanceType = 1;
        MsCliCtx()->playerNumber = 0;
    }
    void TearDown() override {
        // The context goes while the fake neighbours still exist, and the slot is emptied so that
        // the base teardown does not find a destroyed context. The fake is deleted only after
        // that.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, nullptr);
        delete m_fake;
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }
    // Creates agent 40 as player 4 through the service's own create proc and makes it the
    // controlled character. The order matters: the player entry and player number come first, the
    // create proc then fills in data, and the fake's agent table must hold that data before the
    // notifications run. The at(1) lookup throws if no proc was registered for type 1.
    CharCliAgentBase* Own() {
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, &data);
        m_fake->agents[kOwnAgent] = {1, data, {0, 0, 0, 0}};
        proc(0, kOwnAgent, data, 0);
        CharCliAgentNotify(2, kOwnAgent, data, 1);
        return static_cast<CharCliAgentBase*>(data);
    }
    // Returns 0 when nothing was captured, so the tables below can use code 0 to mean a refused
    // request. It reports only the newest record, so callers clear Sent() first when an older one
    // could be mistaken for it.
    static uint32_t LastCode() { return Sent().empty() ? 0 : Sent().back()[0]; }
    SvcFakeNeighbours* m_fake = nullptr;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
};

// The first skill of a type the request sends, of type 14 or not as asked.
uint32_t SkillOfType(bool type14) {
    // Starts at 1 because id 0 marks an empty slot in the skill bars the tests deliver. For the
    // same reason a return of 0 means no skill matched, which callers must check or allow for.
    for (uint32_t s = 1; s < kConstSkillCount; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (r->type == 0 || r->type == 17 || r->chapter >= 31) continue;
        if ((r->type == 14) == type14) return s;
    }
    return 0;
}

TEST_F(ChCliRequestTest, DeadCharacterSendsOnlyUncheckedRequests) {
    Own();
    uint32_t existed = 0;
    ASSERT_NE(ItemCliItemSetInfo(ItemCliGetContext(), 9301, 0x100, 6, 0, 0, 0, 0, 0, 1, &existed), nullptr);
    // The messages are delivered after Own() because they address its agent, and before the table
    // because its rows all run in the state they leave behind.
    SvcMsg(111).U(kOwnAgent).U(0).U(9301).Deliver();
    SvcMsg(241).U(kOwnAgent).U(0x10).Deliver();
    const uint32_t items[1] = {5};
    const uint32_t design[7] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* name;
        std::function<int()> send;
        uint32_t code; // 0 = refused
    } cases[] = {
        {"core action 57", [] { return CharCliCoreAction57(kOwnAgent); }, 0},
        {"core action 63", [] { return CharCliCoreAction63(kOwnAgent, 1); }, 0},
        {"game view 46", [] { return CharCliGameViewAction46(); }, 0},
        {"place skill", [] { return CharCliPlaceSkill(3); }, 0},
        {"map point", [] { return CharCliSendMapPoint(1, 1, 0); }, 0},
        {"use skill", [] { return CharCliUseSkill(kOwnAgent, 0, 0, 0); }, 0},
        {"dialog value", [] { return CharCliSendDialogValue(2); }, 0},
        {"transact", [&] { return CharCliTransact(1, 10, items, nullptr, 1, 0, nullptr, nullptr, 0); }, 0},
        {"trader cancel", [] { return CharCliTraderCancel(1); }, 0},
        {"tabard", [&] { return CharCliGuildSetTabard(1, design); }, 0},
        {"account name", [] { return CharCliSetAccountName(1, L"Ferrow"); }, 0},
        {"npc command", [] { return CharCliNpcCommand(1); }, 0},
        {"agent signal", [] { return CharCliSendAgentSignal(3, kOwnAgent); }, 40},
        {"drop bundle", [] { return CharCliDropBundle(); }, 52},
        {"effect 47 (controlled)", [] { return CharCliEffectCommand47(4); }, 47},
        {"core action 44 (controlled)", [] { return CharCliCoreAction44(kOwnAgent, 1); }, 44},
        {"title", [] { return CharCliSetTitle(2); }, 94},
        {"cancel effect", [] { return CharCliCancelEffect(kOwnAgent, 9); }, 38},
        {"hair style", [] { return CharCliApplyHairStyle(1); }, 91},
    };
    // Clearing before each request ties LastCode() to that row alone; otherwise a refused request
    // would show the code of the row before it. Return value and code are checked together, so a
    // request that reports success without sending fails here.
    for (const Case& c : cases) {
        Sent().clear();
        const int sent = c.send();
        EXPECT_EQ(sent, c.code ? 1 : 0) << c.name;
        EXPECT_EQ(LastCode(), c.code) << c.name;
    }
}

TEST_F(ChCliRequestTest, TransactChoosesTheMessageByItsQuantityLists) {
    Own();
    uint32_t existed = 0;
    ItemCliItemSetInfo(ItemCliGetContext(), 9311, 0x100, 2, 0, 0, 0, 0, 0, 1, &existed);
    ItemCliItemSetInfo(ItemCliGetContext(), 9312, 0x100, 2, 0, 0, 0, 0, 0, 1, &existed);
    ItemCliItemSetName(ItemCliGetContext(), 9311, 0, 3, L"", 0, nullptr);
    ItemCliItemSetName(ItemCliGetContext(), 9312, 0, 7, L"", 0, nullptr);
    const uint32_t items[2] = {9311, 9312};
    // The quantities are read back from the item service rather than assumed, because the choice
    // of message depends on whether the list passed in equals what the items hold.
    const uint32_t own[2] = {ItemCliGetQuantity(9311), ItemCliGetQuantity(9312)};
    // One entry has to differ from the held quantity to force the longer message. A stack of 7
    // gives 6; a stack of 1 cannot go down without reaching 0, so it gives 2 instead.
    const uint32_t fewer[2] = {own[0], own[1] > 1 ? own[1] - 1 : 2};
    ASSERT_EQ(CharCliTransact(2, 100, items, own, 2, 0, nullptr, nullptr, 0), 1);
    ASSERT_EQ(LastCode(), 80u);
    // 38 words: code, two values, a list, one value and a second list. A list takes 17 words, its
    // count plus 16 entries, and is sent at full length however few items it holds.
    EXPECT_EQ(Sent().back().size(), size_t(1 + 1 + 1 + 17 + 1 + 17));
    EXPECT_EQ(Sent().back()[3], 2u);
    EXPECT_EQ(Sent().back()[4], 9311u);
    ASSERT_EQ(CharCliTransact(2, 100, items, fewer, 2, 0, nullptr, nullptr, 0), 1);
    ASSERT_EQ(LastCode(), 83u);
    const std::vector<uint32_t>& r = Sent().back();
    // 48 words: each item list is now followed by a quantity list of 5 words, a count and 16
    // single bytes. The first item list fills words 3 to 19, so its quantity count is word 20 and
    // the bytes start at word 21.
    EXPECT_EQ(r.size(), size_t(1 + 1 + 1 + 17 + 5 + 1 + 17 + 5));
    EXPECT_EQ(r[20], 2u);                                          // quantity count
    EXPECT_EQ(r[21], (fewer[1] & 0xFF) << 8 | (fewer[0] & 0xFF)); // one byte per item
    // Only a second list: the first list's items are sent with quantity 1 each.
    const uint32_t q2[1] = {4};
    ASSERT_EQ(CharCliTransact(2, 0, items, nullptr, 2, 5, items, q2, 1), 1);
    EXPECT_EQ(LastCode(), 83u);
    // Two items without quantities become the bytes 01 01, which read as 0x0101 in the low half of
    // the word.
    EXPECT_EQ(Sent().back()[21], 0x0101u);
}

TEST_F(ChCliRequestTest, RecordsAndPackedFields) {
    Own();
    // 16 with 20 attributes sends 16 of them (the agent needs an attribute record).
    SvcMsg(184).U(kOwnAgent).U(1).U(2).U(0).Deliver();
    SvcMsg(56).U(kOwnAgent).U(30).U(100).Deliver();
    std::vector<uint32_t> ids(20), ranks(20);
    for (uint32_t i = 0; i < 20; ++i) ids[i] = i, ranks[i] = 1;
    ASSERT_EQ(CharCliSetAttributes(kOwnAgent, ids.data(), ranks.data(), 20), 1);
    EXPECT_EQ(LastCode(), 16u);
    // 144 bytes are 36 words: code, agent, then ids and ranks as two lists of a count and 16
    // entries each. Word 2 is the first count, already cut from 20 to 16.
    EXPECT_EQ(Sent().back().size() * 4, 144u);
    EXPECT_EQ(Sent().back()[2], 16u);
    // 49 packs (-1, 2) as 0x0002FFFF.
    const int32_t xy[4] = {-1, 2, 3, -4};
    ASSERT_EQ(CharCliSendCompassDrawing(7, xy, 2), 1);
    EXPECT_EQ(Sent().back()[1], 7u);
    EXPECT_EQ(Sent().back()[2], 2u);
    // x goes in the low half and y in the high half, each cut to 16 bits. The second point (3, -4)
    // therefore gives 0x0003 below and 0xFFFC above.
    EXPECT_EQ(Sent().back()[3], 0x0002FFFFu);
    EXPECT_EQ(Sent().back()[4], 0xFFFC0003u);
    // Sizes of 75, 84 and 199 (full room of every list and text).
    const uint8_t blob[10] = {1, 2, 3};
    ASSERT_EQ(CharCliSaveCharacterPrefs(blob, sizeof blob), 1);
    // The 10-byte blob still makes a 264-byte record: 4 bytes of code, 4 of size and room for 256
    // bytes of data. The size word tells how many of them count.
    EXPECT_EQ(Sent().back().size() * 4, 264u);
    ASSERT_EQ(CharCliSetAccountName(1, L"Orrin Vale of the Long Name"), 1);
    EXPECT_EQ(Sent().back().size() * 4, 252u);
    ASSERT_EQ(CharCliSendVote(L"A name longer than thirty-one characters in all", 5), 1);
    const std::vector<uint32_t>& v = Sent().back();
    // 18 words: the code, 32 text units packed two to a word in words 1 to 16, and the value.
    // Units 30 and 31 share word 16, so its high half must be zero even though the name was too
    // long.
    EXPECT_EQ(v.size() * 4, 72u);
    EXPECT_EQ(v[16] >> 16, 0u); // unit 31 is the terminator
    EXPECT_EQ(v[17], 5u);
}

// The client's preferences hand their character blob to the character service: it leaves as
// request 75 while a character is controlled, and the server's message 182 with those bytes
// reads the preferences back.
TEST_F(ChCliRequestTest, CharacterPreferencesGoToTheServerAndComeBack) {
    constexpr uint32_t kCharacterFlag = 11; // a flag kept with the character
    PrUnload();
    ClientPrefsConnect();
    // A copy is taken after connecting, so the functions installed by ClientPrefsConnect stay in
    // place and only the members assigned below change. It must be set before PrLoad, which runs
    // with them.
    PrServices services = PrSvc();
    // No save timers (the test builds the blob itself), no key table, no adapter, no file.
    services.isPlayback = [] { return 1; };
    services.keyInstall = [](uint32_t, const uint32_t*) {};
    services.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
        *caps = *memory = 0;
        return 0;
    };
    services.deviceProperty = [](uint32_t) { return 0u; };
    services.localFile = L"C:\\nonexistent\\character prefs\\prefs.ini";
    PrSetServices(&services);
    PrLoad();
    const uint32_t was = PrGetFlag(kCharacterFlag);
    // Without a controlled character nothing leaves.
    PrBlobBuild(kPrStorageCharacter);
    EXPECT_TRUE(Sent().empty());
    Own();
    // The flag is flipped from its loaded value so that the blob differs from the current
    // preferences; otherwise reading it back could not be told from doing nothing.
    PrSetFlag(kCharacterFlag, was ? 0 : 1);
    PrBlobBuild(kPrStorageCharacter);
    ASSERT_EQ(LastCode(), 75u);
    const std::vector<uint32_t> sent = Sent().back();
    const uint32_t size = sent[1];
    uint8_t built[kPrBlobMaxBytes];
    uint32_t builtSize = 0;
    // Builds the same blob directly, before the flag changes again, to have something to compare
    // the sent bytes with.
    ASSERT_TRUE(PrBlobBuildBytes(kPrStorageCharacter, built, sizeof built, &builtSize));
    ASSERT_EQ(size, builtSize);
    // Skips 8 bytes, the code word and the size word, and takes only the stated size, leaving out
    // the unused room at the end of the record.
    const std::string blob = WordBytes(sent).substr(8, size);
    EXPECT_EQ(blob, std::string(reinterpret_cast<const char*>(built), builtSize));
    // Puts the flag back to its old value, so that only message 182 can account for the flipped
    // value checked afterwards.
    PrSetFlag(kCharacterFlag, was);
    SvcMsg(182).List(blob).Deliver();
    EXPECT_EQ(PrGetFlag(kCharacterFlag), was ? 0u : 1u);
    // The preferences are unloaded while the local services object is still set, and the pointer
    // is then dropped before that object goes out of scope.
    PrUnload();
    PrSetServices(nullptr);
}

// Making a mercenary records the character's look in the hero table, not the chatter entry the
// request carries; removing it forgets the look; a request not sent records nothing.
TEST_F(ChCliRequestTest, AMercenaryRecordsTheLookItWasGivenNotItsChatter) {
    constexpr uint32_t kHero = 30, kLook = 0x00A51C37;
    // Gives the hero a roster entry, which is where the look is recorded and read back from below.
    SvcMsg(115).U(kHero).U(4).U(2).U(1).U(2).U(3).U(4).U(1).Deliver();
    ASSERT_NE(CharCliHeroFindRoster(kHero), nullptr);
    ASSERT_EQ(CharCliSetMercenary(kHero, 6, kLook), 1);
    // One call sends two requests in this order. The 6 travels in the second, while the look
    // appears in neither record and is kept only locally.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{36, kHero}, {92, kHero, 6}}));
    EXPECT_EQ(CharCliHeroFindRoster(kHero)->look, kLook);
    g_connected = false;
    // This would be a removal, with both values 0. The look has to survive it because the send
    // fails.
    EXPECT_EQ(CharCliSetMercenary(kHero, 0, 0), 0);
    EXPECT_EQ(CharCliHeroFindRoster(kHero)->look, kLook) << "not sent: nothing recorded";
    g_connected = true;
    Sent().clear();
    // The look passed here is not zero, so the cleared look below shows that a second argument of
    // 0 decides the removal, whatever look comes with it.
    ASSERT_EQ(CharCliSetMercenary(kHero, 0, kLook), 1);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{36, kHero}, {92, kHero, 0}}));
    EXPECT_EQ(CharCliHeroFindRoster(kHero)->look, 0u);
}

// A map point is sent only inside the map's rectangle: at least its minimum, below its maximum.
TEST_F(ChCliRequestTest, MapPointIsSentOnlyInsideTheMapRectangle) {
    Own();
    m_fake->On<kSvcN_MapGetRect>([](float* r) {
        r[0] = -10;
        r[1] = -20;
        r[2] = 10;
        r[3] = 20;
    });
    // Each bound is tried on both axes: -10 and -20 are accepted, 10 and 20 are refused, and half
    // a unit past the minimum is refused too. The other coordinate stays in range, so a refusal
    // has one cause.
    struct Case {
        float x, y;
        bool sent;
    } cases[] = {
        {-10, -20, true}, {9.5f, 19.5f, true}, {10, 0, false}, {0, 20, false}, {-10.5f, 0, false}, {0, -20.5f, false},
    };
    for (const Case& c : cases) {
        Sent().clear();
        EXPECT_EQ(CharCliSendMapPoint(c.x, c.y, 3), c.sent ? 1 : 0) << c.x << ", " << c.y;
        EXPECT_EQ(LastCode(), c.sent ? 78u : 0u) << c.x << ", " << c.y;
    }
}

TEST_F(ChCliRequestTest, WithoutAConnectionNothingIsSentOrRecorded) {
    Own();
    const uint32_t skill = SkillOfType(false);
    ASSERT_NE(skill, 0u);
    // Fills slot 0 of the skill bar, and the quest added below matches the id the requests use.
    // The same skill and quest requests succeed at the end of the test, so their failure here
    // comes from the connection alone.
    SvcMsg(219).U(kOwnAgent).List(WordBytes({skill, 0, 0, 0, 0, 0, 0, 0})).List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0})).U(1).Deliver();
    CharCliQuest q{};
    q.questId = 12;
    q.position = SvcNoPosition();
    CharCliCtx()->questLog.push_back(q);
    g_connected = false;
    const uint32_t items[1] = {5};
    std::function<int()> requests[] = {
        [] { return CharCliUseSkill(kOwnAgent, 0, 0, 0); },
        [] { return CharCliSetActiveQuest(12); },
        [] { return CharCliClearActiveQuest(); },
        [] { return CharCliCoreAction57(kOwnAgent); },
        [] { return CharCliSendAgentSignal(1, kOwnAgent); },
        [&] { return CharCliTransact(1, 1, items, nullptr, 1, 0, nullptr, nullptr, 0); },
        [] { return CharCliPingPoint(1, 2, 0); },
        [] { return CharCliSetTitle(1); },
        [] { return CharCliSkillCapture(9); },
    };
    // The event must be watched before the requests run, or the zero count below would prove
    // nothing.
    Rec().Watch(kUiCharQuestActiveCleared);
    for (auto& r : requests) EXPECT_EQ(r(), 0);
    EXPECT_TRUE(Sent().empty());
    // The bar may not exist yet, since no skill use has been recorded, so both an absent bar and
    // one with no pending use are accepted.
    EXPECT_TRUE(CharCliCtx()->skillBars.empty() || CharCliCtx()->skillBars[0].pending.empty());
    EXPECT_EQ(CharCliCtx()->activeQuest, 0u);
    EXPECT_EQ(Rec().Count(kUiCharQuestActiveCleared), 0u);
    // With the connection the skill goes out and its use is pending.
    g_connected = true;
    ASSERT_EQ(CharCliUseSkill(kOwnAgent, 0, 77, 1), 1);
    // The caller names slot 0, but the record carries the id of the skill held in that slot.
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{76, skill, 0, 77, 1}));
    ASSERT_FALSE(CharCliCtx()->skillBars.empty());
    EXPECT_FALSE(CharCliCtx()->skillBars[0].pending.empty());
    ASSERT_EQ(CharCliSetActiveQuest(12), 1);
    EXPECT_EQ(Sent().back(), (std::vector<uint32_t>{22, 12, 1}));
    EXPECT_EQ(CharCliCtx()->activeQuest, 12u);
}

// The requests that ask for a stop end the controlled character's walk only when they were sent;
// the others leave it walking.
TEST_F(ChCliRequestTest, WalkStopsOnlyWhenTheRequestWasSent) {
    Own();
    const uint32_t skill = SkillOfType(false);
    ASSERT_NE(skill, 0u);
    const ConstSkillRow* row = ConstSkillGet(skill);
    // Whether a skill stops the walk depends on its type or flag, and the skill is whichever one
    // SkillOfType finds first. The expectation is therefore worked out from its row rather than
    // fixed.
    const bool skillKeepsWalking =
        row->type == 3 || row->type == 15 || row->type == 16 || row->type == 20 || (row->flags & 0x800000);
    SvcMsg(219).U(kOwnAgent).List(WordBytes({skill, 0, 0, 0, 0, 0, 0, 0})).List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0})).U(1).Deliver();
    struct Case {
        const char* name;
        std::function<int()> send;
        bool connected, stops;
    } cases[] = {
        {"core action 57", [] { return CharCliCoreAction57(kOwnAgent); }, true, true},
        {"core action 57 unsent", [] { return CharCliCoreAction57(kOwnAgent); }, false, false},
        {"core action 44", [] { return CharCliCoreAction44(kOwnAgent, 2); }, true, true},
        {"core action 44 unsent", [] { return CharCliCoreAction44(kOwnAgent, 2); }, false, false},
        {"game view 79", [] { return CharCliGameViewAction79(kOwnAgent); }, true, true},
        {"game view 88 unsent", [] { return CharCliGameViewAction88(kOwnAgent, 3); }, false, false},
        {"game view 46", [] { return CharCliGameViewAction46(); }, true, false},
        {"agent signal", [] { return CharCliSendAgentSignal(1, kOwnAgent); }, true, false},
        {"use skill", [] { return CharCliUseSkill(kOwnAgent, 0, 0, 0); }, true, !skillKeepsWalking},
        {"use skill unsent", [] { return CharCliUseSkill(kOwnAgent, 0, 0, 0); }, false, false},
    };
    Rec().Watch(kUiCharStopMoving);
    for (const Case& c : cases) {
        // Connection, recorded events and neighbour calls are reset for each row, so the counts
        // below belong to one request. A stop must show up exactly once in both places, as the UI
        // event and as the neighbour call.
        g_connected = c.connected;
        Rec().Clear();
        m_fake->ClearCalls();
        EXPECT_EQ(c.send(), c.connected ? 1 : 0) << c.name;
        EXPECT_EQ(Rec().Count(kUiCharStopMoving), c.stops ? 1u : 0u) << c.name;
        EXPECT_EQ(m_fake->CountOf("AgentTrackClear"), c.stops ? 1u : 0u) << c.name;
    }
}

TEST_F(ChCliRequestTest, UseSkillChecks) {
    Own();
    const uint32_t plain = SkillOfType(false), t14 = SkillOfType(true);
    ASSERT_NE(plain, 0u);
    // Slot 0 holds an ordinary skill, slot 1 the type 14 skill and the rest are empty. If the
    // table has no type 14 skill, t14 is 0, slot 1 is empty as well and its row expects a refusal
    // instead of code 45.
    SvcMsg(219).U(kOwnAgent).List(WordBytes({plain, t14, 0, 0, 0, 0, 0, 0})).List(WordBytes({0, 0, 0, 0, 0, 0, 0, 0})).U(1).Deliver();
    struct Case {
        uint32_t instance, slot, mask;
        uint32_t code;
    } cases[] = {
        {1, 0, 0x7FFFFFFF, 76},
        {0, 0, 0x7FFFFFFF, 0},               // not a mission instance
        {1, 2, 0x7FFFFFFF, 0},               // empty slot
        {1, 0, 0, 0},                        // content not allowed
        {1, 1, 0x7FFFFFFF, t14 ? 45u : 0u},  // type 14
    };
    for (const Case& c : cases) {
        // Instance and masks are set again for each row, so a value that made one row fail does
        // not carry into the next. Rows two to four each change one thing from the first, which is
        // sent.
        MsCliCtx()->instanceType = c.instance;
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = c.mask;
        Sent().clear();
        CharCliUseSkill(kOwnAgent, c.slot, 0, 0);
        EXPECT_EQ(LastCode(), c.code) << c.instance << " " << c.slot << " " << c.mask;
    }
}

} // namespace

} // namespace svc_ch_cli_request_test
