// The item service's message unit: the incoming messages through their registered formats
// and handlers (effects, direct notifications, and the messages that break a precondition,
// which are logged and dropped), the assignment timers on the recording fake's server clock,
// the market lists and book texts, and the item requests' records.
#include "tests/Svc/SvcKit.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvFuzz.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"

#include <cmath>
#include <functional>
#include <set>
#include <limits>
#include <string>
#include <vector>

using namespace svctest;
using namespace ItemClient;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_it_cli_msg_test {

namespace {

// The agent whose inventory most tests use. It is the own inventory when the 327 message carries 0
// as its second word, and another agent's when it carries 1.
constexpr uint32_t kAgent = 7;
constexpr uint32_t kWorldAgent = 900;
using Words = std::vector<uint32_t>;

// Each record handed to the send hook, oldest first, as 32-bit words with the message code in
// front. The hook is a plain function and can't reach the fixture, so the store is global and
// SetUp empties it.
std::vector<Words> g_sent;
// Copies the record at once, so g_sent doesn't depend on how long the sender keeps its buffer. The
// size is in bytes, so a record of 12 bytes becomes 3 words. The result 1 is what the request
// functions pass on as success.
int RecordSend(uint32_t size, const void* record) {
    Words w(size / 4);
    std::memcpy(w.data(), record, w.size() * 4);
    g_sent.push_back(w);
    return 1;
}

// Drives the item service through its real message rows. Effects are read back from three places:
// the service's own records, the broadcasts kept by Rec(), and the neighbour calls kept by m_fake.
class ItCliMsgTest : public SvcFixture {
protected:
    // The fakes are set in the constructor so that they stand before SvcFixture::SetUp runs. A
    // type procedure registered from there on is caught, and Attach can't work without the one for
    // type 4.
    ItCliMsgTest() {
        m_fake.On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) {
            if (type == 4) m_agentProc = proc;
        });
        // The timer bit is read during the call, because the tests check that the view is told
        // before the bit is cleared. The value 99 marks a watched item that doesn't exist, so it
        // can't pass for a clear bit.
        m_fake.On<kSvcN_AgentViewItemSetAssignee>([this](uint32_t agent, uint32_t value) {
            CItem* item = ItemCliFindItem(m_ctx, m_watchItem);
            m_assignees.push_back({agent, value, item ? (item->state & kItemCliStateTimer) : 99u});
        });
    }
    // The base SetUp comes first, since the item context is only asked for once it has run. The
    // send hook also stands in for a connection: with a null hook SvcGameConnection() gives null
    // and requests return 0.
    void SetUp() override {
        SvcFixture::SetUp();
        m_ctx = ItemCliGetContext();
        ASSERT_NE(m_ctx, nullptr);
        g_sent.clear();
        SvcTestSetSendHook(&RecordSend);
        // Each code copies the words its record has.
        const std::pair<uint32_t, uint32_t> words[] = {
            {kUiItemBagAttached, 3}, {kUiItemBagCompacted, 2}, {kUiItemBagsSwapped, 3}, {kUiItemBagDetached, 2},
            {kUiItemBagResized, 3}, {kUiItemActiveSet, 2}, {kUiItemWeaponSet, 2}, {kUiItemGold, 2},
            {kUiItemStorageGold, 2}, {kUiItemPlaced, 4}, {kUiItemEquipped, 4}, {kUiItemWeaponMask, 3},
            {kUiItemRemoved, 4}, {kUiItemUnequipped, 3}, {kUiItemEquipmentRecord, 1}, {kUiItemFilesLoaded, 1},
            {kUiItemMarketList, 2}, {kUiItemValueE7, 2}, {kUiItemValueF0, 1}, {kUiItemPairF1, 2},
            {kUiItemValueF4, 1}, {kUiItemReplacedNew, 1}, {kUiItemReplacedOld, 1}, {kUiItemReplacedSame, 1},
            {kUiItemDataFA, 5}, {kUiItemSignalFB, 0}, {kUiItemSignalFC, 0}, {kUiItemSignalFD, 0},
            {kUiItemValueFE, 1}, {kUiItemTriple100, 3}, {kUiItemData105, 5}, {kUiItemPair106, 2},
            {kUiItemSignal107, 0}, {kUiItemSignal108, 0}, {kUiItemValue109, 1},
        };
        // The count given here is the number of payload words copied into the note. A later
        // Notes() call must not ask for more words of a code than this table lists for it.
        for (const auto& w : words) Rec().Watch(w.first, w.second);
        // The changed notification records whether the item was named at that moment.
        Rec().Watch(kUiItemChanged, 1, [this](intptr_t first, intptr_t, SvcNote& note) {
            CItem* item = ItemCliFindItem(m_ctx, reinterpret_cast<const uint32_t*>(first)[0]);
            // A missing item is kept apart from one whose name is still empty, so a test can tell
            // an announcement made too early from one for an item that is gone.
            note.text = item ? item->name : L"<none>";
        });
    }
    // Order matters: the agents' procedures get their leave call (code 1) first, then the hook
    // goes, and the base fixture comes down last. An agent that a test has already detached must
    // be erased from m_agentData, or it would leave twice.
    void TearDown() override {
        // World agents leave while the context is there.
        for (auto& a : m_agentData) a.proc(1, a.agent, a.data, 0);
        m_agentData.clear();
        SvcTestSetSendHook(nullptr);
        SvcFixture::TearDown();
    }

    // Builds the record that 354 (information) and 355 (replacement) share: id, model, type, five
    // further words with the flags last among them, and a closing word. The fixed 1, 2 and 5 are
    // mere fillers.
    static int Info(uint32_t code, uint32_t id, uint32_t model = 100, uint32_t type = 2, uint32_t flags = 0) {
        return SvcMsg(code).U(id).U(model).U(type).U(1).U(2).U(0).U(0).U(flags).U(5).Deliver();
    }
    // Sends the name message, which turns a known item into a described one. The modifier words
    // follow as a repeated group, so their count goes in front of them, and an empty list sends a
    // count of 0.
    int Name(uint32_t id, const Words& mods = {}, uint32_t quantity = 1) {
        SvcMsg m(356);
        m.U(id).U(0).U(quantity).Str(m_name).Repeat(uint32_t(mods.size()));
        for (uint32_t w : mods) m.U(w);
        return m.Deliver();
    }
    // Makes a described item in two steps. Information must come first, because a name for an
    // unknown id is refused with "no such item". On an id that already exists, the information
    // message refreshes the item and broadcasts a change.
    CItem* Item(uint32_t id, const Words& mods = {}, uint32_t type = 2) {
        Info(354, id, 100, type);
        Name(id, mods);
        return ItemCliFindItem(m_ctx, id);
    }
    // The second word 0 makes this the own inventory. A second call for an agent that still has
    // one is refused and logged, so a test calls it once per agent.
    static void Inventory(uint32_t agent = kAgent) { SvcMsg(327).U(agent).U(0).Deliver(); }
    // The argument order is that of the message after the agent: type, position kind, bag id, slot
    // count and bag item. A bag item of 0 means the bag has none. The agent needs an inventory
    // first.
    static void NewBag(uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slots, uint32_t bagItem = 0,
                       uint32_t agent = kAgent) {
        SvcMsg(322).U(agent).U(type).U(kind).U(bagId).U(slots).U(bagItem).Deliver();
    }
    // The item, the bag and the agent's inventory must exist, the slot must be empty and the item
    // must lie in no slot. Otherwise the message is dropped and the test goes on with the item
    // unplaced.
    static void Place(uint32_t itemId, uint32_t bagId, uint32_t slot, uint32_t agent = kAgent) {
        SvcMsg(321).U(agent).U(itemId).U(bagId).U(slot).Deliver();
    }
    // Gives the first words of each note with this code, in order of arrival. The cast is needed
    // because Rec() isn't const. The word count must not exceed the one watched in SetUp, or the
    // range would run past the copied words.
    std::vector<Words> Notes(uint32_t code, size_t words) const {
        std::vector<Words> out;
        for (const SvcNote& n : const_cast<ItCliMsgTest*>(this)->Rec().Notes())
            if (n.code == code) out.emplace_back(n.words.begin(), n.words.begin() + long(words));
        return out;
    }
    // Attaches a world agent to an item through the item agent procedure.
    void Attach(uint32_t agent, uint32_t itemId) {
        // This ASSERT only leaves Attach, not the test that called it. A caller that goes on for
        // long has to look at HasFatalFailure itself, as the random test does.
        ASSERT_NE(m_agentProc, nullptr);
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_agentProc(agent, itemId, &data);
        // Code 0 announces the agent and code 1 lets it leave. The data pointer filled in by the
        // type procedure has to be handed back on both calls, which is why it is stored next to
        // the procedure.
        proc(0, agent, data, 0);
        m_agentData.push_back({proc, data, agent});
    }

    // One call to the agent view: who was told, which assignee, and the item's timer bit at that
    // moment (99 when the watched item was not found).
    struct Assignee {
        uint32_t agent, value, timerBit;
    };
    struct AgentData {
        SvcAgentNotifyProc proc;
        void* data;
        uint32_t agent;
    };
    SvcFakeNeighbours m_fake;
    ItemCliContext* m_ctx = nullptr;
    SvcAgentTypeProc m_agentProc = nullptr;
    std::vector<AgentData> m_agentData;
    std::vector<Assignee> m_assignees;
    // The item whose timer bit goes into m_assignees. A test that reads timerBit sets this before
    // the assignment, since the value is taken while the call runs.
    uint32_t m_watchItem = 0;
    std::wstring m_name = TextEncode(31000);
};

// ---- Registration --------------------------------------------------------------------------------

TEST_F(ItCliMsgTest, EveryItemCodeFrom312To369ButTwoHasAHandlerThatKeepsTheConnection) {
    for (uint32_t code = 312; code <= 369; ++code) {
        SCOPED_TRACE(code);
        const MsgInDef* row = SvcInRow(code);
        // These two codes have no row at all, so a lookup gives null and there is no handler to
        // call.
        if (code == 333 || code == 342) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        // Every message, even one naming nothing the service knows, is accepted.
        std::vector<uint8_t> record(MsgFormatSize(row->format, row->wordCount, kMsgFieldLimitLarge), 0);
        // The record is all zeros but for its code, so every id, count and string in it is zero or
        // empty. It has the format's largest size, which leaves a handler that reads any of its
        // fields inside the buffer.
        std::memcpy(record.data(), &code, 4);
        EXPECT_EQ(row->handler(record.data(), nullptr), 1);
    }
}

// ---- General information and names ---------------------------------------------------------------

TEST_F(ItCliMsgTest, InformationAnnouncesOnlyForAnExistingItemAndReplacementRemakesTheRecord) {
    // The first information creates the record silently. The same code for the now known id
    // updates the model to 200 and broadcasts, so windows hear only of items they could already
    // have read.
    Info(354, 10);
    EXPECT_EQ(Rec().Count(kUiItemChanged), 0u);
    Info(354, 10, 200);
    EXPECT_EQ(Notes(kUiItemChanged, 1), (std::vector<Words>{{10}}));
    EXPECT_EQ(ItemCliFindItem(m_ctx, 10)->look.model, 200u);

    // A replacement of an item that lies in a bag takes it out and makes a fresh record.
    Inventory();
    NewBag(1, 0, 50, 4);
    Name(10);
    Place(10, 50, 1);
    // The value 77 is a marker. It must be gone after the replacement, which shows that 355 starts
    // a fresh record and doesn't write over the old one.
    ItemCliItemSetExtraValue(m_ctx, 10, 77);
    Rec().Clear();
    Info(355, 10, 300);
    CItem* item = ItemCliFindItem(m_ctx, 10);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Rec().Count(kUiItemChanged), 0u);
    // The words are agent, item, position kind and slot: item 10 left slot 1 of the bag at kind 0.
    // The removal is announced although the replacement itself sends no change note.
    EXPECT_EQ(Notes(kUiItemRemoved, 4), (std::vector<Words>{{kAgent, 10, 0, 1}}));
    EXPECT_EQ(item->holdingBag, nullptr);
    EXPECT_EQ(item->extraValue, 0u);
    EXPECT_EQ(item->look.model, 300u);
    EXPECT_EQ(ItemCliBagFind(50)->slots[1], nullptr);

    // 355 for an unknown item is a plain new record.
    Info(355, 11);
    EXPECT_NE(ItemCliFindItem(m_ctx, 11), nullptr);
    EXPECT_EQ(Rec().Count(kUiItemChanged), 0u);
}

TEST_F(ItCliMsgTest, InformationWithANameAnnouncesOnceAfterTheNameIsComposed) {
    // Codes 357 and 358 carry information and name in one record: the nine information words, then
    // kind code 4, quantity 3, the name, and one modifier. A single message thus leaves the item
    // described.
    const auto with = [&](uint32_t code, uint32_t id) {
        return SvcMsg(code).U(id).U(100).U(2).U(1).U(2).U(0).U(0).U(0).U(5).U(4).U(3).Str(m_name).Repeat(1)
            .U(ItemModWord(527, 5, 0)).Deliver();
    };
    with(357, 12);
    EXPECT_EQ(Rec().Count(kUiItemChanged), 0u);
    ASSERT_NE(ItemCliFindItem(m_ctx, 12), nullptr);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 12)->state & kItemCliStateDescribed, kItemCliStateDescribed);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 12)->quantity, 3u);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 12)->kindCode, 4u);

    with(357, 12);
    // One message does the work of two but may announce only once. The note's text was read during
    // the broadcast, so a filled text proves that the name was composed before the windows were
    // told.
    ASSERT_EQ(Rec().Count(kUiItemChanged), 1u);
    EXPECT_FALSE(Rec().Last(kUiItemChanged).text.empty()); // named when announced
    EXPECT_NE(Rec().Last(kUiItemChanged).text, L"<none>");

    Rec().Clear();
    with(358, 12); // a replacement: the record is new, nothing announced
    EXPECT_EQ(Rec().Count(kUiItemChanged), 0u);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 12)->state & kItemCliStateDescribed, kItemCliStateDescribed);
}

TEST_F(ItCliMsgTest, QuantityCustomTextExtraValueAndProfessionChangeTheRecord) {
    CItem* item = Item(10);
    // Kept for comparison: a new quantity may change how the item is shown, but the singular name
    // must stay as it was.
    const std::wstring singular = item->singularName;
    Rec().Clear();
    SvcMsg(316).U(10).U(6).Deliver();
    EXPECT_EQ(item->quantity, 6u);
    EXPECT_EQ(item->singularName, singular);
    SvcMsg(317).U(10).Str(L"").Deliver();
    // The text is optional, and an empty string sent by the server counts as a text. Code that
    // tests for emptiness where it means absence would mix up the two states.
    ASSERT_TRUE(item->customText.has_value()); // empty, not none
    EXPECT_TRUE(item->customText->empty());
    SvcMsg(317).U(10).Str(L"Fennick's").Deliver();
    EXPECT_EQ(*item->customText, L"Fennick's");
    SvcMsg(345).U(10).U(44).Deliver();
    EXPECT_EQ(item->extraValue, 44u);
    SvcMsg(346).U(10).Deliver();
    EXPECT_EQ(item->extraValue, 0u);
    // Five changes are announced: the quantity, two custom texts, the extra value, and its
    // clearing by 346. The profession message below must leave this count at five.
    EXPECT_EQ(Notes(kUiItemChanged, 1), (std::vector<Words>(5, Words{10})));
    SvcMsg(350).U(10).U(3).Deliver();
    EXPECT_EQ(item->profession, 3u);
    EXPECT_EQ(Rec().Count(kUiItemChanged), 5u); // no broadcast for the profession
}

TEST_F(ItCliMsgTest, ReplacementMessagesAnnounceByTheIdsTheyCarry) {
    // Message 353 carries a new id and an old id, and either may be 0. Equal ids announce one
    // "same" note and keep the item; a differing old id destroys the old item.
    struct Case {
        uint32_t newId, oldId;
        std::vector<uint32_t> codes;
        bool oldGone;
    };
    const Case cases[] = {
        {20, 20, {kUiItemReplacedSame}, false},
        {0, 20, {kUiItemReplacedOld}, true},
        {21, 20, {kUiItemReplacedOld, kUiItemReplacedNew}, true},
        {21, 0, {kUiItemReplacedNew}, false},
        {0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newId * 100 + c.oldId);
        // Item 20 is made again for each case, since the case before may have destroyed it. Item
        // 21 is never created, so the note about the new id doesn't depend on a record being
        // there.
        Item(20);
        Rec().Clear();
        SvcMsg(353).U(c.newId).U(c.oldId).Deliver();
        std::vector<uint32_t> codes;
        for (const SvcNote& n : Rec().Notes()) codes.push_back(n.code);
        // The whole sequence is compared, not just the counts. With both ids given, the old item
        // must be announced before the new one.
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(ItemCliFindItem(m_ctx, 20) == nullptr, c.oldGone);
    }
}

TEST_F(ItCliMsgTest, TheEquipmentRecordTakesAtMostThreeUpgradesPerEntry) {
    Inventory();
    // Without an asked record the message changes nothing.
    SvcMsg(352).U(kAgent).Repeat(1).U(1).U(2).U(3).U(4).U(5).U(6).U(7).Deliver();
    EXPECT_EQ(ItemCliHasEquipmentRecord(kAgent), 0u);
    // Asking sends {139, agent} and also creates the waiting record. Only from then on does a 352
    // message for that agent have a place to be stored.
    EXPECT_EQ(ItemCliRequestEquipmentRecord(kAgent), 1);
    EXPECT_EQ(g_sent.back(), (Words{139, kAgent}));
    ItemEquipmentRecord out{};
    // An asked record that has no answer yet still reads as none, so a caller can't take the empty
    // entries for real ones.
    EXPECT_EQ(ItemCliGetEquipmentRecord(kAgent, &out), 0u); // asked
    SvcMsg(352).U(kAgent).Repeat(2).U(1).U(500).U(5).U(11).U(12).U(13).U(9).U(2).U(600).U(1).U(21).U(22).U(23).U(8)
        .Deliver();
    ASSERT_EQ(ItemCliGetEquipmentRecord(kAgent, &out), 1u);
    EXPECT_EQ(out.count, 2u);
    // The count is stored as sent, here 5, while only three upgrades are kept. A reader of the
    // record has to cap its loop at three and not trust upgradeCount as an array bound.
    EXPECT_EQ(out.entries[0].upgradeCount, 5u);
    EXPECT_EQ((Words{out.entries[0].upgrades[0], out.entries[0].upgrades[1], out.entries[0].upgrades[2]}),
              (Words{11, 12, 13}));
    EXPECT_EQ(out.entries[0].value, 9u);
    // This entry claims one upgrade but carries three words, 21, 22 and 23. Only the first is
    // taken and the rest read 0, so unclaimed words never show up as upgrades.
    EXPECT_EQ((Words{out.entries[1].upgrades[0], out.entries[1].upgrades[1], out.entries[1].upgrades[2]}),
              (Words{21, 0, 0}));
    EXPECT_EQ(Notes(kUiItemEquipmentRecord, 1), (std::vector<Words>{{kAgent}}));
    // An unknown agent is ignored.
    SvcMsg(352).U(99).Repeat(0).Deliver();
    EXPECT_EQ(Rec().Count(kUiItemEquipmentRecord), 1u);
}

// ---- Bags and inventories through their messages ----------------------------------------------------

TEST_F(ItCliMsgTest, ANewBagWithAKnownIdDetachesAndDeletesTheOldOneFirst) {
    Inventory();
    Item(30, {}, 3);
    Item(31);
    // Bag 60 sits at kind 2 with 3 slots and has item 30 as its bag item. Item 31 goes into its
    // slot 0, so both links have to be undone when the bag is replaced.
    NewBag(1, 2, 60, 3, 30);
    Place(31, 60, 0);
    CItem* bagItem = ItemCliFindItem(m_ctx, 30);
    ASSERT_NE(bagItem->ownBag, nullptr);
    Rec().Clear();
    // The same bag id again at the same position: the old bag leaves first.
    NewBag(1, 2, 60, 5);
    CBag* bag = ItemCliBagFind(60);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->slots.size(), 5u);
    // The position was still taken when the message arrived, which on its own would be refused. It
    // works because the old bag with this id is detached before the new one is attached.
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->bags[2], bag);
    CItem* item = ItemCliFindItem(m_ctx, 31);
    // Deleting a bag doesn't destroy what lay in it. Item 31 lives on, and its bag pointer and
    // placed bit must be cleared or it would name a deleted bag.
    EXPECT_EQ(item->holdingBag, nullptr);
    EXPECT_EQ(item->state & kItemCliStatePlaced, 0u);
    EXPECT_EQ(bagItem->ownBag, nullptr);
    EXPECT_EQ(Notes(kUiItemBagDetached, 2), (std::vector<Words>{{kAgent, 2}}));
    EXPECT_EQ(Notes(kUiItemBagAttached, 3), (std::vector<Words>{{kAgent, 2, 0}}));

    // A bag item lifted out of its slot into use as a carried bag replaces a bag of its id too.
    NewBag(1, 0, 61, 4);
    Place(30, 61, 3);
    Place(31, 60, 1);
    // The words are agent, position kind 3, bag id 60, 6 slots and bag item 30. Item 30 has to lie
    // in a bag slot at this point, and it leaves that slot to become the carried bag.
    SvcMsg(329).U(kAgent).U(3).U(60).U(6).U(30).Deliver();
    EXPECT_EQ(item->holdingBag, nullptr); // its bag 60 was deleted
    CBag* carried = ItemCliBagFind(60);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->kind, 3u);
    EXPECT_EQ(carried->bagItem, bagItem);
    EXPECT_EQ(bagItem->ownBag, carried);
    EXPECT_EQ(bagItem->holdingBag, nullptr);
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->bags[3], carried);

    // And back into a slot.
    SvcMsg(343).U(kAgent).U(30).U(61).U(0).Deliver();
    // Putting the bag item away undoes the link from both sides: the item has no bag of its own
    // any more and lies in slot 0 of bag 61, while the inventory's position 3 is empty.
    EXPECT_EQ(bagItem->ownBag, nullptr);
    EXPECT_EQ(bagItem->holdingBag, ItemCliBagFind(61));
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->bags[3], nullptr);
}

TEST_F(ItCliMsgTest, InformationForAnItemOfADetachedBagEmptiesItsSlot) {
    Inventory();
    NewBag(1, 0, 90, 3);
    Item(91);
    Place(91, 90, 1);
    SvcMsg(337).U(kAgent).U(90).Deliver(); // the bag keeps its slots, the item is no longer placed
    CBag* bag = ItemCliBagFind(90);
    // The two sides differ here on purpose. After the detach the bag's slot still names the item
    // although the item no longer counts as placed, so a cleanup that looks only at the placed bit
    // would miss the slot.
    ASSERT_EQ(bag->slots[1], ItemCliFindItem(m_ctx, 91));
    // Fresh information has to empty the slot too. If it didn't, the slot would go on naming item
    // 91 after the destruction further down.
    Info(354, 91);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 91)->holdingBag, nullptr);
    EXPECT_EQ(bag->slots[1], nullptr);
    EXPECT_EQ(bag->occupied, 0u);
    // Destroying the item now leaves nothing naming it.
    SvcMsg(353).U(0).U(91).Deliver();
    EXPECT_EQ(bag->slots[1], nullptr);
}

TEST_F(ItCliMsgTest, InventoryMessagesMoveGoldItemsAndSets) {
    Inventory();
    // Type 2 makes a storage bag, which is why the storage count below is 1. The bags of type 1
    // are carried, and the type 4 bag at kind 8 takes item 40 when it is moved.
    NewBag(2, 0, 70, 9);
    NewBag(1, 0, 71, 4);
    NewBag(1, 1, 72, 4);
    NewBag(4, 8, 73, 4);
    Item(40);
    Item(41);
    Place(40, 71, 0);
    Place(41, 71, 1);
    SvcMsg(323).U(kAgent).U(100).Deliver();
    SvcMsg(338).U(kAgent).U(30).Deliver();
    SvcMsg(324).U(kAgent).U(9).Deliver();
    SvcMsg(339).U(kAgent).U(10).Deliver();
    EXPECT_EQ(ItemCliGetGold(), 70u);
    // Gold is plain unsigned arithmetic without a floor. The carried side is 100 - 30 = 70, while
    // storage gets 9 and loses 10, so it wraps to the largest 32-bit value.
    EXPECT_EQ(ItemCliGetStorageGold(), uint32_t(-1));
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);

    SvcMsg(334).U(kAgent).U(40).U(73).U(2).Deliver();
    EXPECT_EQ(ItemCliFindItem(m_ctx, 40)->holdingBag, ItemCliBagFind(73));
    // An exchange swaps both places. Item 40 goes from bag 73 slot 2 to bag 71 slot 1, and item 41
    // takes slot 2 of bag 73.
    SvcMsg(341).U(kAgent).U(40).U(41).Deliver();
    EXPECT_EQ(ItemCliFindItem(m_ctx, 40)->holdingBag, ItemCliBagFind(71));
    EXPECT_EQ(ItemCliFindItem(m_ctx, 41)->slot, 2u);
    // Bag 71 now holds only item 40, in slot 1 with slot 0 free. Compaction moves it down to slot
    // 0, which the next check reads.
    SvcMsg(326).U(kAgent).U(71).Deliver();
    EXPECT_EQ(ItemCliFindItem(m_ctx, 40)->slot, 0u);
    EXPECT_EQ(Notes(kUiItemBagCompacted, 2), (std::vector<Words>{{kAgent, 0}}));
    SvcMsg(332).U(kAgent).U(71).U(6).Deliver();
    EXPECT_EQ(Notes(kUiItemBagResized, 3), (std::vector<Words>{{kAgent, 0, 6}}));
    SvcMsg(335).U(kAgent).U(0).U(4).Deliver();
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->bags[4], ItemCliBagFind(71));
    // Only the first exchange is announced. The second names position 4 twice, so nothing moves
    // and the swap count stays 1.
    SvcMsg(335).U(kAgent).U(4).U(4).Deliver(); // equal kinds: nothing
    EXPECT_EQ(Rec().Count(kUiItemBagsSwapped), 1u);
    SvcMsg(336).U(kAgent).U(40).Deliver();
    EXPECT_EQ(ItemCliFindItem(m_ctx, 40)->holdingBag, nullptr);
    SvcMsg(336).U(kAgent).U(4444).Deliver(); // unknown item: nothing

    // Item 9999 doesn't exist. The set is still accepted, with item 40 as its main item and an off
    // id that reads 0, so half of a weapon set may be missing.
    SvcMsg(330).U(kAgent).U(1).U(40).U(9999).Deliver();
    ItemCliWeaponSetIds set{};
    ItemCliGetWeaponSet(1, &set);
    EXPECT_EQ(set.mainId, 40u);
    EXPECT_EQ(set.offId, 0u);
    SvcMsg(331).U(kAgent).U(1).Deliver();
    EXPECT_EQ(ItemCliGetActiveWeaponSet(), 1u);
    SvcMsg(340).U(kAgent).U(41).Deliver();
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->heldBundle, ItemCliFindItem(m_ctx, 41));
    SvcMsg(337).U(kAgent).U(72).Deliver();
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->bags[1], nullptr);
    // Both ending messages are covered: 328 ends the own inventory here, and 325 below ends the
    // one made with a second word of 1.
    SvcMsg(328).U(kAgent).Deliver();
    EXPECT_EQ(ItemCliInventoryFind(kAgent), nullptr);
    SvcMsg(327).U(kAgent).U(1).Deliver();
    SvcMsg(325).U(kAgent).Deliver();
    EXPECT_EQ(ItemCliInventoryFind(kAgent), nullptr);
}

// A window that hears of a bag asks whether it is the own inventory's (as the bag toggles
// do); the server may send another agent's inventory before the own one, or after the own one
// ended, and the own reads then answer none instead of stopping the program.
uint32_t s_ownAgentHeard = 0xFFFFFFFFu;
// Starts at a value the reads should not give. A 0 found later therefore proves that the window
// heard the broadcast and asked.
uint32_t s_ownGoldHeard = 0xFFFFFFFFu;
// Reads the own inventory while the attach broadcast is still running, which is when a real window
// would. The values go to statics, because a frame procedure has no access to the test.
intptr_t ItCliOwnAsker(const FrameMsg* msg, intptr_t, intptr_t) {
    if (msg->code == kUiItemBagAttached) {
        s_ownAgentHeard = ItemCliGetInventoryAgent();
        s_ownGoldHeard = ItemCliGetGold();
    }
    return 0;
}

TEST_F(ItCliMsgTest, TheOwnReadsAnswerNoneWhileOnlyAnotherAgentsInventoryExists) {
    const FrameId asker = FrameCreate(0, 0, 0, &ItCliOwnAsker, 0, nullptr);
    FrameSubscribe(asker, kUiItemBagAttached);
    // Used twice, since the same answers must hold before any own inventory exists and after it
    // has ended. All of these reads give 0 and none may stop the program.
    auto ownReadsAnswerNone = [] {
        EXPECT_EQ(ItemCliHasInventory(), 0u);
        EXPECT_EQ(ItemCliGetInventoryAgent(), 0u);
        EXPECT_EQ(ItemCliGetGold(), 0u);
        EXPECT_EQ(ItemCliGetStorageGold(), 0u);
        EXPECT_EQ(ItemCliGetStorageBagCount(), 0u);
        EXPECT_EQ(ItemCliGetBagId(0), 0u);
        EXPECT_EQ(ItemCliGetBagId(int32_t(kItemCliBagKindNone)), 0u);
        EXPECT_EQ(ItemCliGetBagItemCount(0), 0u);
        EXPECT_EQ(ItemCliGetBagItem(0), 0u);
        EXPECT_EQ(ItemCliGetBagSlotCount(0), 0u);
        std::vector<uint32_t> ids;
        EXPECT_EQ(ItemCliGetBagItemIds(0, &ids), 0u);
        EXPECT_EQ(ItemCliFindCarriedItemByKindCode(0, 0), 0u);
        EXPECT_EQ(ItemCliGetActiveWeaponSet(), 0u);
        // Filled with 5 beforehand so that the zeros prove the function wrote the result. A call
        // that returned early without touching the struct would leave the fives.
        ItemCliWeaponSetIds set{5, 5};
        ItemCliGetWeaponSet(0, &set);
        EXPECT_EQ(set.mainId, 0u);
        EXPECT_EQ(set.offId, 0u);
    };
    // Another agent's inventory and bag, with no own inventory.
    SvcMsg(327).U(kAgent).U(1).Deliver();
    NewBag(1, 0, 80, 2);
    EXPECT_EQ(s_ownAgentHeard, 0u) << "the window heard of the bag and asked";
    EXPECT_EQ(s_ownGoldHeard, 0u);
    ownReadsAnswerNone();
    // The own inventory, then its end while another agent's bags still come.
    SvcMsg(327).U(8).U(0).Deliver();
    EXPECT_EQ(ItemCliGetInventoryAgent(), 8u);
    SvcMsg(328).U(8).Deliver();
    // Set back to the marker, or the 0 from the first part would pass this check even if the
    // window were never told of bag 81.
    s_ownAgentHeard = 0xFFFFFFFFu;
    NewBag(1, 1, 81, 2);
    EXPECT_EQ(s_ownAgentHeard, 0u);
    ownReadsAnswerNone();
    FrameDestroy(asker);
}

// ---- Messages that break a precondition ---------------------------------------------------------

TEST_F(ItCliMsgTest, MessagesThatBreakAPreconditionAreLoggedAndDropped) {
    // The ground state that the cases break one rule at a time: item 50 lies in bag 80 slot 0,
    // item 51 is described but lies nowhere, item 52 is of type 3, and item 53 has no name yet.
    // Bag 82 exists unattached.
    Inventory();
    NewBag(1, 0, 80, 2);
    NewBag(1, 1, 81, 2);
    NewBag(6, 0, 82, 2); // a type that is never attached
    Item(50);
    Item(51);
    Item(52, {}, 3);
    Info(354, 53); // not described
    Place(50, 80, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case is one message and a piece of the log line it must cause. The text matters, since
    // it shows that the message was refused for the intended reason and not by an earlier check.
    struct Case {
        const char* what;
        SvcMsg msg;
        const wchar_t* log;
    };
    // Every id that isn't the point of a case is valid. Bag 80 has 2 slots, so slot 2 is the first
    // one beyond it, and slot 0 is the full one. A new case must leave the ground state as it was,
    // because the cases share it.
    const Case cases[] = {
        {"assignment of an unknown item", SvcMsg(312).U(999).U(1).F(1.0f), L"no such item"},
        {"assignment of an undescribed item", SvcMsg(312).U(53).U(1).F(1.0f), L"not described"},
        {"assignment of NaN seconds", SvcMsg(312).U(51).U(1).F(nan), L"duration"},
        {"assignment of infinite seconds", SvcMsg(312).U(51).U(1).F(std::numeric_limits<float>::infinity()), L"duration"},
        {"negative assignment", SvcMsg(312).U(51).U(1).F(-2.0f), L"duration"},
        {"assignment beyond the clock", SvcMsg(312).U(51).U(1).F(4200.0f), L"duration"},
        {"quantity of an undescribed item", SvcMsg(316).U(53).U(2), L"not described"},
        {"custom text of an unknown item", SvcMsg(317).U(998).Str(L"x"), L"no such item"},
        {"placement of an unknown item", SvcMsg(321).U(kAgent).U(998).U(80).U(1), L"no such item"},
        {"placement in an unknown bag", SvcMsg(321).U(kAgent).U(51).U(89).U(1), L"no such bag"},
        {"placement without inventory", SvcMsg(321).U(8).U(51).U(80).U(1), L"no inventory"},
        {"placement beyond the slots", SvcMsg(321).U(kAgent).U(51).U(80).U(2), L"slot beyond"},
        {"placement in a full slot", SvcMsg(321).U(kAgent).U(51).U(80).U(0), L"not empty"},
        {"placement of a placed item", SvcMsg(321).U(kAgent).U(50).U(81).U(0), L"already lies"},
        {"bag without inventory", SvcMsg(322).U(8).U(1).U(3).U(90).U(4).U(0), L"no inventory"},
        {"bag at a taken position", SvcMsg(322).U(kAgent).U(1).U(0).U(90).U(4).U(0), L"position is taken"},
        {"gold without inventory", SvcMsg(323).U(8).U(5), L"no inventory"},
        {"end of a missing inventory", SvcMsg(325).U(8), L"no inventory"},
        {"compaction of an unknown bag", SvcMsg(326).U(kAgent).U(89), L"no such bag"},
        {"a second inventory", SvcMsg(327).U(kAgent).U(0), L"has an inventory"},
        {"bag item in no slot", SvcMsg(329).U(kAgent).U(2).U(91).U(4).U(52), L"no bag slot"},
        {"bag item at position 21", SvcMsg(329).U(kAgent).U(21).U(91).U(4).U(50), L"position out of range"},
        {"weapon set 4", SvcMsg(330).U(kAgent).U(4).U(50).U(0), L"set out of range"},
        {"active weapon set 9", SvcMsg(331).U(kAgent).U(9), L"set out of range"},
        {"resize of an unknown bag", SvcMsg(332).U(kAgent).U(89).U(3), L"no such bag"},
        {"move into a full slot", SvcMsg(334).U(kAgent).U(51).U(80).U(0), L"not empty"},
        {"exchange with position 7", SvcMsg(335).U(kAgent).U(0).U(7), L"carried bag"},
        {"taking out an item in no slot", SvcMsg(336).U(kAgent).U(51), L"no bag slot"},
        {"detaching for an agent without inventory", SvcMsg(337).U(9).U(80), L"no inventory"},
        {"detaching an unattached bag", SvcMsg(337).U(kAgent).U(82), L"not attached"},
        {"held bundle without inventory", SvcMsg(340).U(8).U(50), L"no inventory"},
        {"exchange with an item in no slot", SvcMsg(341).U(kAgent).U(50).U(51), L"no bag slot"},
        {"exchange of an item with itself", SvcMsg(341).U(kAgent).U(50).U(50), L"itself"},
        {"putting away an item that is no bag", SvcMsg(343).U(kAgent).U(51).U(80).U(1), L"no carried bag"},
        {"extra value of an unknown item", SvcMsg(345).U(998).U(1), L"no such item"},
        {"commit of list 6", SvcMsg(348).U(6).U(1), L"list out of range"},
        {"hand-over of an unknown item", SvcMsg(349).U(998).U(3), L"no such item"},
        {"profession of an unknown item", SvcMsg(350).U(998).U(3), L"no such item"},
        {"replacing an unknown item", SvcMsg(353).U(0).U(998), L"no such item"},
        {"information with model 0", SvcMsg(354).U(51).U(0).U(7).U(0).U(0).U(0).U(0).U(0).U(0), L"FileId=0, type=7"},
        {"replacement with model 0", SvcMsg(355).U(50).U(0).U(2).U(0).U(0).U(0).U(0).U(0).U(0), L"FileId=0, type=2"},
        {"information for item id 0", SvcMsg(354).U(0).U(5).U(2).U(0).U(0).U(0).U(0).U(0).U(0), L"item id 0"},
        {"name of an unknown item", SvcMsg(356).U(998).U(0).U(1).Str(L"").Repeat(0), L"no such item"},
        {"name ending with the terminator", SvcMsg(356).U(51).U(0).U(1).Str(L"").Repeat(1).U(kItemModEnd), L"terminator"},
        {"information and name with model 0",
         SvcMsg(357).U(51).U(0).U(9).U(0).U(0).U(0).U(0).U(0).U(0).U(0).U(1).Str(L"").Repeat(0), L"FileId=0, item name="},
        {"book row beyond the table", SvcMsg(315).U(0xFFFFFFFF).U(0).Str(L"a").Str(L"").Str(L"").Str(L""), L"row out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SvcLog log;
        Rec().Clear();
        m_fake.ClearCalls();
        EXPECT_EQ(c.msg.Deliver(), 1);
        // Exactly one problem is logged per message. A second one would mean that handling went on
        // after the refusal.
        EXPECT_EQ(log.Problems(c.log), 1u);
        EXPECT_TRUE(Rec().Notes().empty());
        // Nothing changed: the items where they were.
        EXPECT_EQ(ItemCliFindItem(m_ctx, 50)->holdingBag, ItemCliBagFind(80));
        // The state is compared as a whole and not bit by bit, so a timer bit or any other bit set
        // before the refusal shows up as well.
        EXPECT_EQ(ItemCliFindItem(m_ctx, 50)->state, kItemCliStateDescribed | kItemCliStatePlaced);
        EXPECT_EQ(ItemCliFindItem(m_ctx, 51)->state, kItemCliStateDescribed);
        EXPECT_EQ(ItemCliFindItem(m_ctx, 51)->look.model, 100u);
        EXPECT_EQ(ItemCliBagFind(80)->occupied, 1u);
        EXPECT_EQ(m_fake.CountOf("AgentTimerCreate"), 0u);
    }
    EXPECT_TRUE(m_ctx->timers.empty());
    // The row 0xFFFFFFFF must be refused before the table grows to fit it, so no text table may
    // exist at the end.
    EXPECT_TRUE(m_ctx->bookTexts.empty());
}

// ---- Forwarded values ---------------------------------------------------------------------------

TEST_F(ItCliMsgTest, ForwardedValuesReachTheWindowsAsListed) {
    struct Case {
        SvcMsg msg;
        uint32_t code; // 0: no broadcast
        Words words;
    };
    // Some codes are forwarded only for certain values. 319 reaches the windows for a first word
    // of 3, with 0 in its place, and not for 2. 351 passes 6 on when both words are 6, but stays
    // silent for 6 and 5 and for two zeros.
    const Case cases[] = {
        {SvcMsg(313).U(9), kUiItemValueF0, {9}},
        {SvcMsg(314).U(4).U(5), kUiItemPairF1, {4, 5}},
        {SvcMsg(319).U(3).U(8), kUiItemValueE7, {0, 8}},
        {SvcMsg(319).U(2).U(8), 0, {}},
        {SvcMsg(320).U(1).U(2).U(3), 0, {}},
        {SvcMsg(344).U(7).U(1).U(2), kUiItemTriple100, {7, 1, 2}},
        {SvcMsg(351).U(6).U(6), kUiItemValueF4, {6}},
        {SvcMsg(351).U(6).U(5), 0, {}},
        {SvcMsg(351).U(0).U(0), 0, {}},
        {SvcMsg(360), kUiItemSignalFB, {}},
        {SvcMsg(361), kUiItemSignalFC, {}},
        {SvcMsg(362), kUiItemSignalFD, {}},
        {SvcMsg(363).U(200), kUiItemValueFE, {200}},
        {SvcMsg(365).U(3).U(70000), kUiItemPair106, {3, 70000}},
        {SvcMsg(367), kUiItemSignal107, {}},
        {SvcMsg(368), kUiItemSignal108, {}},
        {SvcMsg(369).U(1), kUiItemValue109, {1}},
        // The data words beyond the count are 0, never stale.
        {SvcMsg(359).U(1).U(2).List(std::string("\x07\0\0\0\x08\0\0\0\x09\0\0\0", 12)), kUiItemDataFA, {1, 2, 7, 8, 9}},
        {SvcMsg(359).U(1).U(2).List(std::string("\x07\0\0\0", 4)), kUiItemDataFA, {1, 2, 7, 0, 0}},
        {SvcMsg(366).U(3).U(4).List(std::string()), kUiItemData105, {3, 4, 0, 0, 0}},
        {SvcMsg(366).U(3).U(4).List(std::string("\x01\0\0\0\x02\0\0\0", 8)), kUiItemData105, {3, 4, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        Rec().Clear();
        EXPECT_EQ(c.msg.Deliver(), 1);
        if (!c.code) {
            EXPECT_TRUE(Rec().Notes().empty());
            continue;
        }
        ASSERT_EQ(Rec().Notes().size(), 1u);
        const SvcNote& n = Rec().Notes()[0];
        EXPECT_EQ(n.code, c.code);
        if (c.words.empty()) {
            // A signal has no payload, so its first parameter is 0 and a window must not read
            // words through it.
            EXPECT_EQ(n.first, 0);
        } else {
            EXPECT_EQ(Words(n.words.begin(), n.words.begin() + long(c.words.size())), c.words);
        }
    }
    m_fake.ClearCalls();
    SvcMsg(364).U(12).U(34).Deliver();
    // This one goes straight to the agent view and not through a broadcast. The full call list is
    // compared, so any extra neighbour call would fail the test.
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"AgentViewItemNotice(12, 34)"}));
}

// ---- Assignment timers ------------------------------------------------------------------------------

class Recording : public ItemTimer {
public:
    explicit Recording(std::vector<std::string>* log) : ItemTimer(5), m_log(log) {}
    // Destroy() deletes the timer, and this entry shows when. It also shows that the cancel calls
    // come earlier: once this destructor has finished, a virtual call would no longer reach the
    // overrides here.
    ~Recording() override { m_log->push_back("gone"); }
    void EntryDue(uint32_t key, uint32_t value) override {
        m_log->push_back("due " + std::to_string(key) + ":" + std::to_string(value));
    }
    void EntryCancelled(uint32_t key, uint32_t value) override {
        m_log->push_back("cancelled " + std::to_string(key) + ":" + std::to_string(value));
    }

private:
    // Not owned. The vector must outlive the timer, because the destructor still writes to it.
    std::vector<std::string>* m_log;
};

TEST_F(ItCliMsgTest, TimerEntriesFallDueInOrderNewestFirstAmongEqualTimes) {
    std::vector<std::string> log;
    // Made with new and never deleted here, because Destroy() ends the object. A local variable or
    // a second delete would free it wrongly.
    auto* t = new Recording(&log);
    m_fake.serverTime = 1000;
    // The arguments are key, delay in milliseconds and value. From a server time of 1000 the keys
    // 1, 2 and 3 fall due at 1500, 1300 and 1500.
    t->Schedule(1, 500, 10);
    t->Schedule(2, 300, 20);
    t->Schedule(3, 500, 30); // the same due time as key 1, scheduled later
    t->Schedule(4, 0, 40);   // at once, nothing stored
    EXPECT_EQ(log, (std::vector<std::string>{"due 4:40"}));
    uint32_t due = 0;
    ASSERT_EQ(t->FirstDue(&due), 1u);
    EXPECT_EQ(due, 1300u);
    // One millisecond before the later entries. Only key 2, due at 1300, may fire, which pins down
    // that an entry isn't taken early.
    m_fake.RunTimers(1499);
    EXPECT_EQ(log, (std::vector<std::string>{"due 4:40", "due 2:20"}));
    t->Cancel(9); // no such key
    m_fake.RunTimers(1500);
    EXPECT_EQ(log, (std::vector<std::string>{"due 4:40", "due 2:20", "due 3:30", "due 1:10"}));
    EXPECT_FALSE(t->IsScheduled());

    // Cancelling the first entry moves the record to the next; destroying cancels the rest.
    log.clear();
    // The clock stands at 1500 after the last run, so these three are due at 1600, 1700 and 1800.
    // Cancelling key 6 leaves 1700 as the first due time.
    t->Schedule(6, 100, 60);
    t->Schedule(7, 200, 70);
    t->Schedule(8, 300, 80);
    t->Cancel(6);
    ASSERT_EQ(t->FirstDue(&due), 1u);
    EXPECT_EQ(due, 1700u);
    t->Destroy();
    EXPECT_EQ(log, (std::vector<std::string>{"cancelled 6:60", "cancelled 7:70", "cancelled 8:80", "gone"}));
    m_fake.RunTimers(5000);
    // Three cancellations and the destructor make four entries. A fifth would mean that the
    // service's clock still called the destroyed timer.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(ItCliMsgTest, TimerDueTimesCompareAcrossTheClocksWrap) {
    std::vector<std::string> log;
    auto* t = new Recording(&log);
    // 0xFFFFFF00 + 0x200 wraps to 0x100, while 0xFFFFFF00 + 0x10 is 0xFFFFFF10. A plain unsigned
    // comparison would call 0x100 the earlier one, so due times must be compared by their
    // distance.
    m_fake.serverTime = 0xFFFFFF00u;
    t->Schedule(1, 0x200, 1); // due after the wrap
    t->Schedule(2, 0x10, 2);  // before it
    uint32_t due = 0;
    t->FirstDue(&due);
    EXPECT_EQ(due, 0xFFFFFF10u);
    t->Destroy();
}

TEST_F(ItCliMsgTest, AnAssignmentOfZeroSecondsEndsWithinTheMessage) {
    // Durations that round to 0 ms, down to the clock's lowest value of -0.5 ms.
    const float durations[] = {0.0f, -0.0f, 0.0004f, -0.0004f};
    // Multiplied by 1000, the small values give 0.4 and -0.4 ms, and both round to 0. Slightly
    // negative durations are therefore accepted, while -2 seconds is refused.
    for (float seconds : durations) {
        SCOPED_TRACE(seconds);
        // Each round needs a fresh item 60, and only the calls of its own message may be counted
        // in m_assignees.
        ItemCliReset();
        m_assignees.clear();
        Item(60);
        m_watchItem = 60;
        Attach(kWorldAgent, 60);
        SvcMsg(312).U(60).U(3).F(seconds).Deliver();
        // The view was told assignee 0 while the timer bit was still set; nothing remains.
        ASSERT_EQ(m_assignees.size(), 1u);
        EXPECT_EQ(m_assignees[0].agent, kWorldAgent);
        EXPECT_EQ(m_assignees[0].value, 0u);
        EXPECT_EQ(m_assignees[0].timerBit, kItemCliStateTimer);
        EXPECT_EQ(ItemCliFindItem(m_ctx, 60)->state & kItemCliStateTimer, 0u);
        EXPECT_TRUE(m_ctx->timers.empty());
    }
}

TEST_F(ItCliMsgTest, ASecondAssignmentCancelsTheFirstBeforeItStarts) {
    Item(61);
    m_watchItem = 61;
    m_fake.serverTime = 0;
    SvcMsg(312).U(61).U(3).F(2.0f).Deliver(); // due at 2000
    ASSERT_NE(ItemTimerFind(m_ctx, 61), nullptr);
    EXPECT_EQ(ItemTimerFind(m_ctx, 61)->Assignee(), 3u);
    m_fake.serverTime = 1000;
    // 5.0004 s is 5000.4 ms and rounds to 5000, so the entry is due at 1000 + 5000 = 6000. The
    // assignee in the timer changes from 3 to 4.
    SvcMsg(312).U(61).U(4).F(5.0004f).Deliver(); // due at 6000 (rounded)
    // The old clock entry has to be destroyed, not just forgotten. Otherwise it would fall due at
    // 2000 and end the second assignment too early.
    EXPECT_EQ(m_fake.CountOf("AgentTimerDestroy"), 1u);
    ASSERT_NE(ItemTimerFind(m_ctx, 61), nullptr);
    EXPECT_EQ(ItemTimerFind(m_ctx, 61)->Assignee(), 4u);
    uint32_t due = 0;
    ItemTimerFind(m_ctx, 61)->FirstDue(&due);
    EXPECT_EQ(due, 6000u);
    // The first entry never falls due.
    m_fake.RunTimers(2500);
    // The clock is at 2500, past the first due time of 2000, and the assignment still runs. No
    // view has been told anything so far, as no world agent is attached.
    EXPECT_EQ(ItemCliFindItem(m_ctx, 61)->state & kItemCliStateTimer, kItemCliStateTimer);
    // A world agent that attaches while the assignment runs shows its assignee.
    Attach(kWorldAgent, 61);
    // Attaching alone causes this call, so an agent that appears late still shows assignee 4. The
    // later end at 6000 then adds the second call with 0.
    ASSERT_EQ(m_assignees.size(), 1u);
    EXPECT_EQ(m_assignees[0].value, 4u);
    m_fake.RunTimers(6000);
    ASSERT_EQ(m_assignees.size(), 2u);
    EXPECT_EQ(m_assignees[1].value, 0u);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 61)->state & kItemCliStateTimer, 0u);
    EXPECT_TRUE(m_ctx->timers.empty());
}

TEST_F(ItCliMsgTest, AHandOverEndsAnAssignmentAndClearsFlag2000) {
    // The flags are 0x2004 so that the test sees both sides: the hand-over must clear 0x2000 and
    // leave 0x4 alone.
    Info(354, 62, 100, 2, 0x2004);
    Name(62);
    Attach(kWorldAgent, 62);
    m_fake.ClearCalls();
    // Without an assignment: only the flag and the hand-over.
    SvcMsg(349).U(62).U(15).Deliver();
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"AgentViewItemHandOver(900, 15)"}));
    EXPECT_EQ(ItemCliFindItem(m_ctx, 62)->look.flags, 0x4u);
    // With one: the timer goes without falling due.
    SvcMsg(312).U(62).U(3).F(10.0f).Deliver();
    // Dropped here so that the counts below cover the hand-over alone and not the start of the
    // assignment.
    m_fake.ClearCalls();
    SvcMsg(349).U(62).U(16).Deliver();
    EXPECT_EQ(m_fake.CountOf("AgentTimerDestroy"), 1u);
    EXPECT_EQ(m_fake.CountOf("AgentViewItemSetAssignee"), 1u);
    EXPECT_TRUE(m_ctx->timers.empty());
    EXPECT_EQ(ItemCliFindItem(m_ctx, 62)->state & kItemCliStateTimer, 0u);
    m_fake.RunTimers(20000);
    // Still one call after the clock has passed the old due time of ten seconds. The view heard of
    // the end once, from the hand-over, and not again from the timer.
    EXPECT_EQ(m_fake.CountOf("AgentViewItemSetAssignee"), 1u);
}

TEST_F(ItCliMsgTest, DestroyingRefreshingOrResettingAnItemEndsItsAssignment) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // Three ways for an item's record to be remade or to go away. Each has to end the timer with
    // it, since the timer works on the item it was started for.
    const Case cases[] = {
        {"information", [] { SvcMsg(354).U(63).U(100).U(2).U(0).U(0).U(0).U(0).U(0).U(0).Deliver(); }},
        {"replacement", [] { SvcMsg(353).U(0).U(63).Deliver(); }},
        {"reset", [] { ItemCliReset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item(63);
        SvcMsg(312).U(63).U(3).F(10.0f).Deliver();
        ASSERT_FALSE(m_ctx->timers.empty());
        c.act();
        EXPECT_TRUE(m_ctx->timers.empty());
        // The step is relative to the current clock, because earlier rounds have already moved it.
        // Twenty seconds is well past the ten of the assignment, so a leftover entry would fire
        // here.
        m_fake.RunTimers(m_fake.serverTime + 20000); // nothing left to fall due
    }
}

// ---- Market lists -----------------------------------------------------------------------------------

TEST_F(ItCliMsgTest, MarketListsCommitPendingEntriesAndGiveWayBeforeAReplacement) {
    // A commit without pending entries empties the list.
    SvcMsg(348).U(2).U(1).Deliver();
    EXPECT_EQ(Notes(kUiItemMarketList, 2), (std::vector<Words>{{2, 0}}));
    Info(354, 70);
    Info(354, 71);
    // The last word of 347 is an age in seconds. The entry for item 70, sent with 30, is stored as
    // an absolute time of now - 30.
    const uint32_t now = TimeGetSeconds();
    SvcMsg(347).U(70).U(1).U(2).U(30).Deliver();
    SvcMsg(347).U(71).U(3).U(4).U(0).Deliver();
    // Commits everything pending to list 2 and sets the list's value to 9. Pending entries belong
    // to no list until this message names one, and the pending store is empty afterwards.
    SvcMsg(348).U(2).U(9).Deliver();
    const ItemMarketList* list = ItemMarketGetList(2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->entries.size(), 2u);
    EXPECT_EQ(list->value, 9u);
    EXPECT_EQ(list->entries[0].itemId, 70u);
    EXPECT_EQ(list->entries[0].listedTime, now - 30);
    EXPECT_EQ(list->entries[1].itemId, 71u);
    EXPECT_EQ(Notes(kUiItemMarketList, 2).back(), (Words{2, 2}));
    EXPECT_TRUE(m_ctx->markets.pending.empty());

    Rec().Clear();
    Info(355, 70);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].itemId, 71u);
    // The note still says two entries although the list holds one when the test looks. A window
    // should read the list again and not rely on the count in this note.
    EXPECT_EQ(Notes(kUiItemMarketList, 2), (std::vector<Words>{{2, 2}}));

    // A second commit of the same list replaces it; the reset announces every list.
    SvcMsg(347).U(71).U(0).U(0).U(0).Deliver();
    SvcMsg(348).U(0).U(1).Deliver();
    Rec().Clear();
    ItemCliReset();
    // Lists 0 and 2 have been committed, so the reset makes two announcements. After it both read
    // as null, and the list pointer taken above must not be used any more.
    EXPECT_EQ(Rec().Count(kUiItemMarketList), 2u);
    EXPECT_EQ(ItemMarketGetList(0), nullptr);
    EXPECT_EQ(ItemMarketGetList(2), nullptr);
}

TEST_F(ItCliMsgTest, PendingMarketEntriesStopAtTheirCap) {
    SvcLog log;
    // Filled directly up to the cap. The one message after it must be refused and logged, so a
    // server that never commits can't make the store grow without end.
    for (uint32_t i = 0; i < kItemMarketPendingMax; ++i) ItemMarketAddPending(i + 1, 0, 0, 0);
    SvcMsg(347).U(1).U(0).U(0).U(0).Deliver();
    EXPECT_EQ(log.Problems(L"table full"), 1u);
    EXPECT_EQ(m_ctx->markets.pending.size(), size_t(kItemMarketPendingMax));
}

// ---- Book texts ---------------------------------------------------------------------------------------

TEST_F(ItCliMsgTest, BookTextsGrowByRowAndColumnAndSurviveTheReset) {
    SvcMsg(315).U(5).U(3).Str(L"Vale").Str(L"").Str(L"Tarn").Str(L"Sedge").Deliver();
    EXPECT_EQ(Rec().Notes().size(), 0u);
    // Row 5 needs six rows and column 3 needs four columns. The gaps are filled with empty rows
    // and columns, so later reads must expect places without text.
    ASSERT_EQ(m_ctx->bookTexts.size(), 6u);
    EXPECT_EQ(m_ctx->bookTexts[5].size(), 4u);
    EXPECT_TRUE(m_ctx->bookTexts[4].empty());
    // Set to non-null values first, so the nulls below prove that the call wrote all four
    // pointers.
    const wchar_t* out[4] = {L"x", L"x", L"x", L"x"};
    // Column 2 exists only because column 3 was sent. The read succeeds but gives nulls, so a
    // caller has to check each pointer as well as the result.
    EXPECT_EQ(ItemBookTextGet(5, 2, out), 1u);
    for (const wchar_t* p : out) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ItemBookTextGet(6, 0, out), 0u);
    EXPECT_EQ(ItemBookTextGet(4, 0, out), 0u);
    ItemCliReset();
    ASSERT_EQ(ItemBookTextGet(5, 3, out), 1u);
    EXPECT_EQ(std::wstring(out[0]), L"Vale");
    // An empty string that was sent differs from a text that never came: the first gives a pointer
    // to an empty string, the second gives null.
    ASSERT_NE(out[1], nullptr); // empty, not null
    EXPECT_EQ(std::wstring(out[1]), L"");
    EXPECT_EQ(std::wstring(out[3]), L"Sedge");

    // Through a book item: modifier 647 names the row.
    Item(80, {ItemModWord(647, 0, 5)}, 43);
    ASSERT_EQ(ItemCliGetBookText(80, 3, out), 1u);
    EXPECT_EQ(std::wstring(out[2]), L"Tarn");
    Item(81, {}, 43); // no book: row 33
    EXPECT_EQ(ItemCliGetBookText(81, 0, out), 0u);

    // An item whose information came again is not described until its name follows: it reads
    // no row, not the row of its default book id.
    SvcMsg(315).U(33).U(0).Str(L"Moor").Str(L"").Str(L"").Str(L"").Deliver();
    // Row 33 exists now, so the same item 81 that read nothing before succeeds. This makes the
    // failure after the next information message meaningful: the row is there, but the item isn't
    // described.
    EXPECT_EQ(ItemCliGetBookText(81, 0, out), 1u);
    Info(354, 81, 100, 43);
    for (const wchar_t*& p : out) p = L"x";
    SvcLog log;
    EXPECT_EQ(ItemCliGetBookText(81, 0, out), 0u);
    for (const wchar_t* p : out) EXPECT_EQ(p, nullptr);
}

// ---- Requests ---------------------------------------------------------------------------------------

class ItCliRequestTest : public ItCliMsgTest {
protected:
    // Kinds 0, 1 and 3 have carried bags 101, 102 and 103, while kinds 2 and 4 stay empty. Item
    // 110 lies in slot 0 of bag 101, items 111 and 113 lie nowhere, and item 112 is the bag item
    // of 103. The request tables rely on this layout.
    void SetUp() override {
        ItCliMsgTest::SetUp();
        Inventory();
        NewBag(2, 0, 100, 9);
        NewBag(1, 0, 101, 2);
        NewBag(1, 1, 102, 2);
        NewBag(3, 0, 106, 4);
        Item(110);                  // an item
        Item(111, {}, 3);           // a bag item
        Item(112, {}, 3);           // a bag item in use
        Item(113);                  // a stack of 4
        SvcMsg(316).U(113).U(4).Deliver();
        Place(110, 101, 0);
        SvcMsg(322).U(kAgent).U(1).U(3).U(103).U(4).U(112).Deliver();
        g_sent.clear();
    }
};

TEST_F(ItCliRequestTest, EveryRequestFillsItsRecord) {
    // Two 16-bit upgrades share one word of the record, the first in the low half: 300 | (389 <<
    // 16). The record has room for two such words, and the second is 0 here.
    const uint16_t upgrades[2] = {300, 389};
    // The record for use on an item has a fixed four id places. With two items given, the last two
    // are sent as 0.
    const uint32_t items[2] = {111, 113};
    struct Case {
        const char* what;
        std::function<int()> send;
        Words record;
    };
    // Callers name a position kind and the record carries the bag's id, so kind 1 becomes 102 and
    // -1 picks bag 101, which has a free slot. Some positions are sent one higher: equipping to
    // kind 2 sends 3, and unequipping to slot 1 sends 2. A page for the book window sends bag 0
    // and slot 0xFF.
    const Case cases[] = {
        {"book", [] { return ItemCliBookRequest(110); }, {107, 110}},
        {"insert page", [] { return ItemCliBookInsertPage(110, 113, 4); }, {108, 110, 113, 4}},
        {"remove page to the book window", [] { return ItemCliBookRemovePage(110, 2, -1, -1); }, {109, 110, 2, 0, 0xFF}},
        {"remove page to a bag", [] { return ItemCliBookRemovePage(110, 17, 1, 1); }, {109, 110, 17, 102, 1}},
        {"remove page to kind 21", [] { return ItemCliBookRemovePage(110, 0, 21, 3); }, {109, 110, 0, 0, 3}},
        {"destroy", [] { return ItemCliDestroyItem(110); }, {111, 110}},
        {"use on item", [&] { return ItemCliUseItemsOnItem(110, 2, items); }, {112, 110, 2, 111, 113, 0, 0}},
        {"equip bag", [] { return ItemCliEquipBag(111, 2); }, {113, 111, 3}},
        {"swap", [] { return ItemCliSwapItems(110, 113); }, {114, 110, 113}},
        {"tome", [] { return ItemCliUseTome(110, 6); }, {115, 110, 6}},
        {"move", [] { return ItemCliMoveItem(113, 1, 1); }, {120, 113, 102, 1}},
        {"move to the first free bag", [] { return ItemCliMoveItem(113, -1, 1); }, {120, 113, 101, 1}},
        {"aux bag", [] { return ItemCliAuxBagCommand(6); }, {121, 106}},
        {"move bag", [] { return ItemCliMoveBag(1, 4); }, {122, 1, 4}},
        {"split", [] { return ItemCliSplitStack(113, 4, 0, 1); }, {123, 113, 4, 101, 1}},
        {"swap with an agent", [] { return ItemCliSwapAgentItems(110, kAgent, 113); }, {125, kAgent, 110, 113}},
        {"salvage cancel", [] { return ItemCliSalvageCancel(); }, {126}},
        {"salvage continue", [] { return ItemCliSalvageContinue(); }, {127}},
        {"salvage accept", [] { return ItemCliSalvageAccept(); }, {128}},
        {"salvage choose", [] { return ItemCliSalvageChoose(2); }, {129, 2}},
        {"gold", [] { return ItemCliMoveGold(1000, 250); }, {130, 1000, 250}},
        {"item choice", [] { return ItemCliReplyItemChoice(5, 110); }, {133, 5, 110}},
        {"item offer", [] { return ItemCliReplyItemOffer(kAgent, 110); }, {134, kAgent, 110}},
        {"upgrade cancel", [] { return ItemCliUpgradeCancel(); }, {135}},
        {"upgrade accept", [] { return ItemCliUpgradeAccept(); }, {136}},
        {"unequip bag to a kind without bag", [] { return ItemCliUnequipBag(112, 4, 0); }, {131, 112, 0, 1}},
        {"unequip bag", [] { return ItemCliUnequipBag(112, 0, 1); }, {131, 112, 101, 2}},
        {"activate", [] { return ItemCliActivateItem(110); }, {132, 110}},
        {"PvP slot", [] { return ItemCliSetPvpSlotOption(8, 13); }, {138, 8, 13}},
        {"equipment record", [] { return ItemCliRequestEquipmentRecord(kAgent); }, {139, kAgent}},
        {"PvP item", [&] { return ItemCliRequestPvpItem(kAgent, 339, 2, upgrades, 1, 9, 3); },
         {140, kAgent, 339, 2, 300u | (389u << 16), 0, 1, 9, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        EXPECT_EQ(c.send(), 1);
        // One request makes one record. Together with the comparison below, a doubled or split
        // send would fail.
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0], c.record);
    }
}

TEST_F(ItCliRequestTest, RequestsThatFindNothingToDoSendNothing) {
    struct Case {
        const char* what;
        std::function<int()> send;
    };
    // None of these counts as misuse: a window may ask for them when nothing can be done, so they
    // return 0 and send nothing. Item 113 is a stack of 4, which makes a split of 5 the first size
    // that can't work.
    const Case cases[] = {
        {"move to where it lies", [] { return ItemCliMoveItem(110, 0, 0); }},
        {"move to a kind without bag", [] { return ItemCliMoveItem(110, 5, 0); }},
        {"split of 5 from 4", [] { return ItemCliSplitStack(113, 5, 1, 0); }},
        {"remove page to a kind without bag", [] { return ItemCliBookRemovePage(110, 1, 4, 0); }},
        {"aux bag command of kind 5", [] { return ItemCliAuxBagCommand(5); }},
        {"move bag from a negative kind", [] { return ItemCliMoveBag(-1, 2); }},
        {"move bag from an empty kind", [] { return ItemCliMoveBag(4, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(), 0);
        EXPECT_TRUE(g_sent.empty());
    }
    // Every carried bag full: no first free bag.
    Item(114);
    Item(115);
    Item(116);
    Place(114, 101, 1);
    Place(115, 102, 0);
    Place(116, 102, 1);
    CBag* b3 = ItemCliBagFind(103);
    // Fills the last carried bag. Bags 101, 102 and 103 then have all of their 2, 2 and 4 slots
    // taken.
    for (uint32_t s = 0; s < 4; ++s) {
        Item(120 + s);
        Place(120 + s, 103, s);
    }
    // The search with -1 looks only at carried bags. Storage bag 100 is still empty at this point,
    // yet it isn't offered as a target.
    EXPECT_EQ(ItemCliMoveItem(113, -1, 0), 0);
    EXPECT_EQ(ItemCliSplitStack(113, 1, -1, 0), 0);
    EXPECT_EQ(b3->occupied, 4u);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(ItCliRequestTest, WithoutAGameConnectionNoRequestGoesOutAndNoRecordIsAsked) {
    SvcTestSetSendHook(nullptr);
    // Checks the premise of the test. If a connection were still there, the zeros below would
    // prove nothing.
    ASSERT_EQ(SvcGameConnection(), nullptr);
    const std::function<int()> requests[] = {
        [] { return ItemCliBookRequest(110); },
        [] { return ItemCliBookRemovePage(110, 2, -1, -1); },
        [] { return ItemCliDestroyItem(110); },
        [] { return ItemCliEquipBag(111, 2); },
        [] { return ItemCliMoveItem(113, 1, 1); },
        [] { return ItemCliSplitStack(113, 2, 1, 1); },
        [] { return ItemCliAuxBagCommand(6); },
        [] { return ItemCliSalvageAccept(); },
        [] { return ItemCliMoveGold(1, 2); },
        [] { return ItemCliUnequipBag(112, 4, 0); },
        [] { return ItemCliSetPvpSlotOption(0, 0); },
        [] { return ItemCliRequestEquipmentRecord(kAgent); },
    };
    for (const auto& r : requests) EXPECT_EQ(r(), 0);
    EXPECT_EQ(ItemCliHasEquipmentRecord(kAgent), 0u);
    // A failed send must not leave a waiting record behind. No answer could come for it, and the
    // agent would stay marked as asked.
    EXPECT_EQ(ItemCliInventoryFind(kAgent)->record, nullptr);
}

} // namespace

// ---- Any order, any values ------------------------------------------------------------------------

namespace {

// Every pointer the service keeps names a live record, and slots and placements agree.
void CheckConsistent(ItemCliContext* ctx) {
    // Live records are gathered first so that a kept pointer can be looked up by address before
    // anything reads through it. A dangling pointer then fails the check and doesn't crash it.
    std::set<const CItem*> items;
    std::set<const CBag*> bags;
    for (CItem* i : ctx->items)
        if (i) items.insert(i);
    for (CBag* b : ctx->bags)
        if (b) bags.insert(b);
    for (CBag* b : ctx->bags) {
        if (!b) continue;
        uint32_t occupied = 0;
        for (uint32_t s = 0; s < b->slots.size(); ++s) {
            CItem* i = b->slots[s];
            if (!i) continue;
            // Counted anew from the slots and compared with the bag's own counter. Each filled
            // slot must also be named back by its item, with the same bag and the same index.
            ++occupied;
            ASSERT_TRUE(items.count(i));
            EXPECT_EQ(i->holdingBag, b);
            EXPECT_EQ(i->slot, s);
        }
        EXPECT_EQ(b->occupied, occupied);
        if (b->bagItem) {
            ASSERT_TRUE(items.count(b->bagItem));
        }
    }
    for (const CItem* i : items) {
        if (i->holdingBag) {
            ASSERT_TRUE(bags.count(i->holdingBag));
            // The bound is checked with an ASSERT because the next line indexes with this slot.
            // This direction also finds items that claim a slot which doesn't hold them.
            ASSERT_LT(i->slot, i->holdingBag->slots.size());
            EXPECT_EQ(i->holdingBag->slots[i->slot], i);
        }
        if (i->ownBag) {
            ASSERT_TRUE(bags.count(i->ownBag));
        }
        // The timer bit and the entry in the context's timer table must come and go together. A
        // bit without a timer would never be cleared, and a timer without a bit would end an
        // assignment nobody sees.
        EXPECT_EQ((i->state & kItemCliStateTimer) != 0, ctx->timers.count(i->itemId) != 0);
    }
    for (auto& e : ctx->inventories) {
        const CInventory* inv = e.second.get();
        for (const CBag* b : inv->bags) {
            if (b) {
                ASSERT_TRUE(bags.count(b));
            }
        }
        if (inv->equipment) {
            ASSERT_TRUE(bags.count(inv->equipment));
        }
        if (inv->heldBundle) {
            ASSERT_TRUE(items.count(inv->heldBundle));
        }
        for (const CWeaponSet& s : inv->sets) {
            if (s.main) {
                ASSERT_TRUE(items.count(s.main));
            }
            if (s.off) {
                ASSERT_TRUE(items.count(s.off));
            }
        }
    }
}

TEST_F(ItCliMsgTest, NoOrderOfMessagesReachesAnAssertionOrLeavesADanglingPointer) {
    // The seed is fixed, so a failing run can be repeated, and Describe gives the step in the
    // trace.
    HvFuzz fuzz(0x17E3);
    std::vector<uint32_t> codes;
    for (uint32_t c = 312; c <= 369; ++c)
        if (c != 333 && c != 342) codes.push_back(c);
    // Small values hit the records that exist; the rest are anything.
    const auto value = [&](uint32_t bytes) -> uint32_t {
        static const uint32_t kSmall[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 43};
        // Three draws in four take a small number, which is likely to name one of the records made
        // by start(). Purely random words would almost never hit an existing id, and the test
        // would see only refusals.
        uint32_t v = fuzz.Below(4) ? kSmall[fuzz.Below(12)] : fuzz.Next();
        if (fuzz.Below(10) == 0) v = 0x3F800000u; // 1.0 as a duration
        // Cuts the value to the width of a short field: 1 byte keeps the low 8 bits. Four bytes
        // must skip the mask, since a shift by 32 is undefined.
        return bytes < 4 ? v & ((1u << (8 * bytes)) - 1) : v;
    };
    SvcLog log; // the refusals are expected
    // These are sums over all steps, not a final state. They only show that the run touched placed
    // items, inventories and timers at some time.
    size_t placed = 0, inventories = 0, timers = 0;
    // A start that small ids name: two inventories with bags, and described items.
    const auto start = [&] {
        Inventory(1);
        SvcMsg(327).U(2).U(1).Deliver();
        NewBag(1, 0, 1, 6, 0, 1);
        NewBag(1, 1, 2, 6, 0, 1);
        NewBag(2, 0, 3, 9, 0, 1);
        NewBag(4, 8, 4, 6, 0, 2);
        // The ids 1 to 8 lie within the small values, and the types vary with the id. Item 5 gets
        // type 3, so there is a bag item besides item 3.
        for (uint32_t id = 1; id <= 8; ++id) Item(id, {}, id == 5 ? 3 : id);
        Place(1, 1, 0, 1);
        Place(2, 3, 0, 1);
        Place(3, 4, 1, 2);
    };
    start();
    for (uint32_t i = 0; i < fuzz.Iterations(4000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const uint32_t code = codes[fuzz.Below(uint32_t(codes.size()))];
        const MsgInDef* row = SvcInRow(code);
        ASSERT_NE(row, nullptr);
        SvcMsg m(code);
        uint32_t repeats = 1, groupStart = 0;
        // Walks the row's format and builds a well-formed record from it. Word 0 is the message
        // code, which SvcMsg already has.
        for (uint32_t w = 1; w < row->wordCount; ++w) {
            const uint32_t type = MsgFieldType(row->format[w]), n = MsgFieldN(row->format[w]);
            if (type == kMsgFieldInt) {
                m.U(value(n));
            } else if (type == kMsgFieldString) {
                m.Str(std::wstring(fuzz.Below(n), L'a' + wchar_t(fuzz.Below(26))));
            } else if (type == kMsgFieldCount) {
                // Draws 0 to n elements, both ends included, and shifts by the field's element
                // size to get bytes. The full count is a case worth reaching.
                m.List(std::string(size_t(fuzz.Below(n + 1)) << MsgFieldShift(row->format[w]), char(fuzz.Below(9))));
            } else if (type == kMsgFieldRepeat) {
                repeats = fuzz.Below(std::min<uint32_t>(n, 4) + 1);
                m.Repeat(repeats);
                groupStart = w + 1;
                // With no groups there is nothing more to write. This and the jump below take the
                // repeated group to be the last part of the format.
                if (repeats == 0) break;
            }
            // At the end of a group this jumps back, and the loop's own increment then lands on
            // the group's first field. With 2 repeats the first pass leaves 1 and jumps, and the
            // second leaves 0 and ends. The count drops only at the group's last word.
            if (groupStart && w + 1 == row->wordCount && --repeats) w = groupStart - 1;
        }
        EXPECT_EQ(m.Deliver(), 1);
        if (fuzz.Below(50) == 0) m_fake.RunTimers(m_fake.serverTime + fuzz.Below(3000));
        // World agents come and go for items that may or may not exist.
        if (fuzz.Below(60) == 0) Attach(1000 + i, fuzz.Below(10));
        if (fuzz.Below(60) == 0 && !m_agentData.empty()) {
            const size_t k = fuzz.Below(uint32_t(m_agentData.size()));
            // Leave first, then erase: TearDown calls leave for everything still in the list, and
            // an agent must not leave twice.
            m_agentData[k].proc(1, m_agentData[k].agent, m_agentData[k].data, 0);
            m_agentData.erase(m_agentData.begin() + long(k));
        }
        if (fuzz.Below(400) == 0) {
            // World agents stay attached across the reset, so their later leave calls meet a
            // service whose items have all been remade.
            ItemCliReset();
            start();
        }
        // The check walks every record, so it normally runs on each 50th step. Setting
        // HV_ITEM_CHECK_EVERY runs it after each message, which finds the one that first broke the
        // state.
        if (i % 50 == 0 || std::getenv("HV_ITEM_CHECK_EVERY")) {
            SCOPED_TRACE(code);
            CheckConsistent(m_ctx);
        }
        // An ASSERT inside CheckConsistent or Attach leaves only that function. Without this line
        // the run would go on with a state already known to be broken.
        if (HasFatalFailure()) return;
        for (CItem* it : m_ctx->items) placed += it && it->holdingBag;
        inventories += m_ctx->inventories.size();
        timers += m_ctx->timers.size();
    }
    // Covers the steps since the last regular check, since the loop need not end on one.
    CheckConsistent(m_ctx);
    // The sequence reached the records it was meant to stress.
    EXPECT_GT(placed, 0u);
    EXPECT_GT(inventories, 0u);
    EXPECT_GT(timers, 0u);
}

} // namespace

// ---- Contracts of the windows ---------------------------------------------------------------------

namespace {

// Gives a child case its own property context, as the fixture's SetUp doesn't run for it. It has
// to be made current before the item context is asked for.
ItemCliContext* ChildContext() {
    PropSetCurrent(PropContextCreate(PropInteractive));
    return ItemCliGetContext();
}
// No item is created here, so the request's item lookup is what stops the program.
HV_CHILD_CASE(ItemRequestForAnUnknownItem) {
    ChildContext();
    ItemCliDestroyItem(99);
}
// Item 5 exists, so the check for an unknown item passes and the missing inventory is what the
// request runs into.
HV_CHILD_CASE(ItemMoveWithoutAnOwnInventory) {
    ItemCliItemSetInfo(ChildContext(), 5, 100, 2, 0, 0, 0, 0, 0, 0, nullptr);
    ItemCliMoveItem(5, 0, 0);
}
// Item 5 has type 2, while the tests above use type 3 for bag items. The expected assertion
// differs from that of an unknown item, so the item has to exist here.
HV_CHILD_CASE(ItemEquipBagOfAnItemThatIsNoBag) {
    ItemCliItemSetInfo(ChildContext(), 5, 100, 2, 0, 0, 0, 0, 0, 0, nullptr);
    ItemCliEquipBag(5, 0);
}

// A window that breaks a request's contract stops the program; server data never does.
TEST(ItemRequestMisuse, StopsTheProgram) {
    // Each name must match a child case above, and each must stop at the assertion given with it.
    // Stopping somewhere else counts as a failure, so this table has to follow when those
    // assertions change.
    HvExpectAsserts({{"ItemRequestForAnUnknownItem", "ItCliApi", 200},
                     {"ItemMoveWithoutAnOwnInventory", "ItCliApi", 201},
                     {"ItemEquipBagOfAnItemThatIsNoBag", "ItCliApi", 212}});
}

} // namespace

} // namespace svc_it_cli_msg_test
