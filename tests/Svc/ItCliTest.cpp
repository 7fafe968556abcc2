// The item service: item records and their general information, names and extra values, the
// file table of item models with the downloader's idle callback, item agents, the reset,
// inventories with bags, equipment and weapon sets, and the queries the windows read.
// The downloader, agent view and composites are the recording neighbour fake.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemType.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstItem.h"

#include <string>
#include <vector>

using namespace svctest;
using namespace ItemClient;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_it_cli_test {

namespace {

// Marks a model whose file is to be fetched when the item information arrives. The stored look
// drops the bit: 601 | kModelBit reads back as model 601.
constexpr uint32_t kModelBit = 0x80000000u;
constexpr uint32_t kAgent = 7;
// An agent whose inventory is not the player's own. It is created with second argument 1 where
// kAgent's get 0, and ItemCliHasInventory still answers 0 afterwards.
constexpr uint32_t kOther = 9;

class ItCliTest : public SvcFixture {
protected:
    // The hooks go in from the constructor, so they stand before SetUp runs. A registration made
    // while the fixture starts up is then captured as well as one made inside a test.
    ItCliTest() {
        m_fake.On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) {
            // Other agent types may register through the same call; without the check, a later one
            // could overwrite the item proc the agent test drives.
            if (type == 4) m_agentProc = proc;
        });
        m_fake.On<kSvcN_DnAddCompletionCallback>([this](SvcProc proc, uint32_t) { m_idle = proc; });
        m_fake.On<kSvcN_DnRemoveCompletionCallback>([this](SvcProc proc) {
            // Clears the captured callback just when the same proc is withdrawn. If the service
            // removed a different one, m_idle would stay set and the reset test would notice.
            if (proc == m_idle) m_idle = nullptr;
        });
        m_fake.On<kSvcN_DnRequestFiles>([this](uint32_t count, const uint32_t* ids, uint32_t flags) {
            // The ids are copied, since the pointer belongs to the caller and the tests compare
            // the lists long after the call has returned.
            m_requests.push_back({flags, std::vector<uint32_t>(ids, ids + count)});
        });
    }
    // The base fixture has to be set up first, because the context is read after it. Every test
    // uses m_ctx without checking it again.
    void SetUp() override {
        SvcFixture::SetUp();
        m_ctx = ItemCliGetContext();
        ASSERT_NE(m_ctx, nullptr);
        // Four words are kept for each code, which is the most the tests ask of Notes(). A new
        // test that reads another code has to add it here, and one that needs longer notes has to
        // raise the count.
        for (uint32_t code : {0x100000E0u, 0x100000E1u, 0x100000E2u, 0x100000E3u, 0x100000E4u, 0x100000E6u,
                              0x100000E8u, 0x100000E9u, 0x100000EAu, 0x100000EBu, 0x100000ECu, 0x100000EDu,
                              0x100000EEu, 0x100000EFu, 0x100000F7u, 0x10000103u, 0x10000104u})
            Rec().Watch(code, 4);
    }

    // Gives an item its general information and nothing more: it stays undescribed, without name
    // or modifiers, until a name is set. The parameter order differs from the service call, which
    // takes the model before the type. Definition field and byte are passed as 0, so the item has
    // no definition. A repeated id updates the existing record and sets existed to 1.
    CItem* Info(uint32_t id, uint32_t type = 2, uint32_t flags = 0, uint32_t model = 100, uint32_t* existed = nullptr) {
        uint32_t e = 0;
        CItem* item = ItemCliItemSetInfo(m_ctx, id, model, type, 1, 2, 0, 0, flags, 5, &e);
        if (existed) *existed = e;
        return item;
    }
    // Runs both steps of a complete item, information first and then name with modifiers, because
    // the name call addresses a record that must already exist. Tests that need an undescribed
    // item call Info() alone.
    CItem* Item(uint32_t id, uint32_t type = 2, uint32_t flags = 0, std::vector<uint32_t> mods = {}) {
        CItem* item = Info(id, type, flags);
        ItemCliItemSetName(m_ctx, id, 0, 1, m_name.c_str(), uint32_t(mods.size()), mods.data());
        return item;
    }
    // The bag is initialised before it is attached, since type and kind decide where the inventory
    // puts it: a carried bag of kind 4 lands in bags[4]. Type 1 is used for carried bags, type 2
    // with kind 21 for the equipment, and type 4 for storage.
    CBag* Bag(CInventory* inv, uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slots, CItem* bagItem = nullptr) {
        CBag* bag = ItemCliBagNew();
        ItemCliBagInit(bag, type, kind, bagId, slots, bagItem);
        if (inv) ItemCliInvAttachBag(inv, bag);
        return bag;
    }
    // The notes of one code as their words.
    std::vector<std::vector<uint32_t>> Notes(uint32_t code, uint32_t words) const {
        // The copy takes the first words of each note without checking the length, so the count
        // asked for must not exceed the four recorded in SetUp.
        std::vector<std::vector<uint32_t>> out;
        for (const SvcNote& n : Rec().Notes())
            if (n.code == code) out.emplace_back(n.words.begin(), n.words.begin() + words);
        return out;
    }
    // Keeps the codes in the order they were sent, for tests where the sequence itself is the
    // rule, such as items being announced before their bag goes.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const SvcNote& n : Rec().Notes()) out.push_back(n.code);
        return out;
    }
    // Hides the base accessor so that the const helpers above can reach the recorder. The cast is
    // needed because they see this object as const.
    SvcRecorder& Rec() const { return const_cast<ItCliTest*>(this)->SvcFixture::Rec(); }

    SvcFakeNeighbours m_fake;
    ItemCliContext* m_ctx = nullptr;
    // Called with an agent, an item id and a data slot, it returns the event proc for that agent.
    // It plays the part of the agent service.
    SvcAgentTypeProc m_agentProc = nullptr;
    // The downloader callback now registered, or null when there is none. Calling it stands for
    // the downloader having finished its work.
    SvcProc m_idle = nullptr;
    // One call to the downloader. Files asked for together stay in one entry, so the tests can
    // tell a single request for two files from two requests.
    struct Request {
        uint32_t flags;
        std::vector<uint32_t> ids;
    };
    std::vector<Request> m_requests;
    // Held as a string of its own, so its c_str() stays valid for the whole test whatever further
    // texts are encoded.
    std::wstring m_name = TextEncode(31000);
};

// ---- Records ------------------------------------------------------------------------------------

TEST_F(ItCliTest, GeneralInformationForAnExistingItemKeepsPlacementAndExtraValue) {
    // Every field that the second information must keep or reset first gets a value that is not
    // its default: placement in slot 2, extra value 77, quantity 9, one modifier and a
    // description. Otherwise a field left untouched could not be told from one that was reset.
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 0, 50, 4);
    CItem* item = Item(10, 2, 0, {ItemModWord(527, 5, 0)});
    ItemCliInvPlaceItem(inv, item, bag, 2);
    ItemCliItemSetExtraValue(m_ctx, 10, 77);
    item->quantity = 9;
    ASSERT_TRUE(item->description.has_value());

    uint32_t existed = 0;
    // The same pointer has to come back. Bags and weapon sets hold plain CItem pointers, so a
    // replaced record would leave them pointing at the old one.
    EXPECT_EQ(Info(10, 4, 0, 300, &existed), item);
    EXPECT_EQ(existed, 1u);
    EXPECT_EQ(item->holdingBag, bag);
    EXPECT_EQ(item->slot, 2u);
    // Compared as a whole, not by mask: the placed bit survives and the described bit must be
    // gone, since the old name and modifiers no longer apply.
    EXPECT_EQ(item->state, kItemCliStatePlaced);
    EXPECT_EQ(item->extraValue, 77u);
    EXPECT_TRUE(item->modifiers.empty());
    EXPECT_FALSE(item->description.has_value());
    EXPECT_TRUE(item->name.empty());
    EXPECT_EQ(item->quantity, 1u);
    EXPECT_EQ(item->look.type, 4u);
    EXPECT_EQ(item->look.model, 300u);

    // The handler's changed step for an existing item.
    Rec().Clear();
    item->worldAgent = 44;
    ItemCliItemNotifyChanged(item);
    EXPECT_EQ(Notes(0x10000103, 1), (std::vector<std::vector<uint32_t>>{{10}}));
    EXPECT_EQ(m_fake.CountOf("AgentViewItemRefresh"), 1u);
    EXPECT_EQ(m_fake.CountOf("CompositeRefreshItem"), 1u);

    // A new item starts fresh and announces nothing.
    Rec().Clear();
    EXPECT_NE(Info(11, 2, 0, 100, &existed), nullptr);
    EXPECT_EQ(existed, 0u);
    EXPECT_TRUE(Rec().Notes().empty());
    EXPECT_EQ(ItemCliFindItem(m_ctx, 11)->holdingBag, nullptr);
    EXPECT_EQ(ItemCliFindItem(m_ctx, 11)->profession, kItemCliProfessionAny);
}

// The field counts from one, with 0 meaning no definition. Field 1 gives index 0 and field 1498
// gives 1497, while field 0 gives 1498, one past the last index, and drops the byte: {0, 9} is
// stored as index 1498 and byte 0.
TEST_F(ItCliTest, TheDefinitionFieldGivesIndexAndByte) {
    struct Case {
        uint32_t field, byte, index, storedByte;
    };
    const Case cases[] = {{0, 9, 1498, 0}, {1, 9, 0, 9}, {1498, 3, 1497, 3}, {0, 0, 1498, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The same id is used for every case, so each one also proves that the definition left by
        // the case before is overwritten.
        CItem* item = ItemCliItemSetInfo(m_ctx, 20, 100, 2, 0, 0, c.field, c.byte, 0, 0, nullptr);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->defIndex, c.index);
        EXPECT_EQ(item->defByte, c.storedByte);
        EXPECT_EQ(ItemCliGetItemDefIndex(20), c.index);
        EXPECT_EQ(ItemCliGetItemDefByte(20), c.storedByte);
    }
}

// Crafting reads: a material's element is the A part of its modifier 592, a product's multiplier
// its definition byte.
TEST_F(ItCliTest, CraftingElementsComeFromModifier592AndMultipliersFromTheDefinition) {
    struct Case {
        const char* what;
        std::vector<uint32_t> mods;
        uint32_t field, byte;
        uint32_t element, multiplier;
    } cases[] = {
        {"a material of element 3", {ItemModWord(592, 3, 0)}, 11, 2, 3, 2},
        {"element 0 after another modifier", {ItemModWord(527, 5, 0), ItemModWord(592, 0, 0)}, 11, 2, 0, 2},
        {"element 40", {ItemModWord(592, 40, 0)}, 0, 0, 40, 0},
        {"an element above 41 is none", {ItemModWord(592, 55, 0)}, 11, 1, kItemCliElementNone, 1},
        {"no modifier 592", {ItemModWord(606, 3, 0)}, 11, 4, kItemCliElementNone, 4},
        {"a definition the table lacks", {}, 100, 5, kItemCliElementNone, 5},
    };
    SvcLog log;
    for (const Case& c : cases) {
        // The multiplier follows the stored definition byte. In the case of element 40 the field
        // is 0, so the byte counts for nothing and the multiplier is 0; with field 100 and byte 5
        // it is 5, although no element is found.
        ASSERT_NE(ItemCliItemSetInfo(m_ctx, 30, 100, 11, 0, 0, c.field, c.byte, 0, 0, nullptr), nullptr);
        ItemCliItemSetName(m_ctx, 30, 0, 1, m_name.c_str(), uint32_t(c.mods.size()), c.mods.data());
        EXPECT_EQ(ItemCliGetElementKind(30), c.element) << c.what;
        EXPECT_EQ(ItemCliGetFormulaMultiplier(30), c.multiplier) << c.what;
    }
    EXPECT_EQ(ItemCliGetElementKind(31), kItemCliElementNone) << "an unknown item";
    EXPECT_EQ(ItemCliGetFormulaMultiplier(31), 0u);
    EXPECT_NE(ItemCliGetElementName(0), nullptr);
    EXPECT_NE(ItemCliGetElementName(40), nullptr);
    // The names end at element 40, so a caller that goes on from an element to its name has to
    // expect null from 41 on.
    EXPECT_EQ(ItemCliGetElementName(41), nullptr);
}

TEST_F(ItCliTest, ItemIdsAboveTheCapAreRefused) {
    SvcLog log;
    EXPECT_EQ(ItemCliItemSetInfo(m_ctx, kItemCliItemIdMax + 1, 100, 2, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ItemCliItemSetInfo(m_ctx, 0, 100, 2, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ItemCliCheckItemId(0xFFFFFFFFu, "test"), 0);
    EXPECT_EQ(ItemCliItemExists(kItemCliItemIdMax + 1), 0u);
    // The table is indexed by item id, so the largest id needs max + 1 entries. A refused id must
    // be turned away before the table grows, or one huge number from a message would allocate
    // memory to match.
    EXPECT_LE(m_ctx->items.size(), size_t(kItemCliItemIdMax) + 1);
    EXPECT_NE(ItemCliItemSetInfo(m_ctx, kItemCliItemIdMax, 100, 2, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
}

TEST_F(ItCliTest, NamesAreComposedAndRecomposedForTheExtraValue) {
    CItem* item = Item(12, 2, 0, {ItemModWord(527, 5, 0)});
    EXPECT_EQ(item->state & kItemCliStateDescribed, kItemCliStateDescribed);
    EXPECT_EQ(item->modifiers.back(), kItemModEnd);
    // One modifier is stored as two words, because the list is closed with kItemModEnd. Code that
    // counts modifiers has to leave the end word out.
    EXPECT_EQ(item->modifiers.size(), 2u);
    // The service composes with every option: styled, the line took its style from the item.
    const std::wstring styled = TextEncodeParams(2367, 10u, m_name.c_str(), 0u);
    EXPECT_EQ(item->singularName, styled);
    // With option 0x8 a second value adds the 71729 ending.
    ItemCliItemSetExtraValue(m_ctx, 12, 3000);
    EXPECT_EQ(item->name, std::wstring(TextAppend(styled.c_str(), 71729)));
    // The stored name is returned for options 3 and count 0; other counts compose anew.
    EXPECT_EQ(std::wstring(ItemCliGetItemName(12, 3, 0)), item->name);
    // Options 2 with count 5 do not match the stored form, so the text is built for this call and
    // must differ from the stored name.
    EXPECT_NE(std::wstring(ItemCliGetItemName(12, 2, 5)), item->name);
}

// ---- File table -----------------------------------------------------------------------------------

TEST_F(ItCliTest, AModelFileIsAskedForOnceAndEveryWaitingItemIsTold) {
    // Without this switch the file would still be requested, but no item would wait for it and no
    // callback would be registered.
    ItemCliEnableFileNotify();
    Info(30, 2, 0, 500 | kModelBit);
    Info(31, 2, 0, 500 | kModelBit);
    // Two items share model file 500. The second finds the request already made, so it merely
    // joins the waiting list, and one completion later answers for both.
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].flags, 0x14u);
    EXPECT_EQ(m_requests[0].ids, std::vector<uint32_t>{500});
    EXPECT_EQ(m_fake.CountOf("DnAddCompletionCallback"), 1u);
    EXPECT_EQ(m_ctx->files.waiting, (std::vector<uint32_t>{30, 31}));
    ASSERT_NE(m_idle, nullptr);
    // Plays the downloader's completion. The service then announces items 30 and 31 in the order
    // they began to wait and empties the list.
    m_idle();
    EXPECT_EQ(Notes(0x10000104, 1), (std::vector<std::vector<uint32_t>>{{30}, {31}}));
    EXPECT_TRUE(m_ctx->files.waiting.empty());
    EXPECT_EQ(m_ctx->files.callbackRegistered, 0u);
    // A loaded file is neither asked for nor waited on.
    Info(32, 2, 0, 500 | kModelBit);
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_TRUE(m_ctx->files.waiting.empty());
}

TEST_F(ItCliTest, ModelsWithoutTheBitOrOfCompositesAreNotFetchedAtInformationTime) {
    ItemCliEnableFileNotify();
    Info(33, 2, 0, 600);
    // The composite flag wins over the model bit: nothing is requested here, because 601 names a
    // composite that stands for several files and not a file itself.
    Info(34, 2, kItemCliFlagComposite, 601 | kModelBit);
    EXPECT_TRUE(m_requests.empty());
    EXPECT_EQ(ItemCliGetItemInfo(34)->model, 601u);
    // The composite's files are fetched on placement.
    m_fake.On<kSvcN_CompositeCollectFiles>([](uint32_t count, const uint32_t* ids, uint32_t* out, uint32_t max) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(ids[0], 601u);
        // The fake writes two ids, so the service must offer room for at least two.
        EXPECT_GE(max, 2u);
        out[0] = 70;
        out[1] = 71;
        return 2u;
    });
    ItemCliFileTableFetchComposite(&m_ctx->files, 601);
    ASSERT_EQ(m_requests.size(), 1u);
    // The files of a composite go out in one request with flags 0x10, where a single model file is
    // asked for with 0x14.
    EXPECT_EQ(m_requests[0].flags, 0x10u);
    EXPECT_EQ(m_requests[0].ids, (std::vector<uint32_t>{70, 71}));
}

TEST_F(ItCliTest, AResetWithdrawsTheCallbackAndDisablesNotification) {
    ItemCliEnableFileNotify();
    // Leaves one item waiting and the callback registered, which is the state in which a forgotten
    // withdrawal would let the downloader call into a table already emptied.
    Info(35, 2, 0, 700 | kModelBit);
    ASSERT_NE(m_idle, nullptr);
    ItemCliReset();
    EXPECT_EQ(m_fake.CountOf("DnRemoveCompletionCallback"), 1u);
    EXPECT_EQ(m_idle, nullptr);
    EXPECT_EQ(m_ctx->files.notifyEnabled, 0u);
    EXPECT_EQ(ItemCliItemExists(35), 0u);
    // Waiting items are dropped in silence. Their records are gone, so a notice would name an item
    // nobody can look up.
    EXPECT_EQ(Rec().Count(0x10000104), 0u);
    // Until the mission service enables it again, new models wait for nothing.
    Info(36, 2, 0, 701 | kModelBit);
    // The file is still requested, making two with 700 and 701. The callback count stays at the
    // single registration made before the reset, since notification is off.
    EXPECT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_fake.CountOf("DnAddCompletionCallback"), 1u);
    // The links table carries the reset and the switch.
    EXPECT_EQ(SvcLinksGet().itemReset, &ItemCliReset);
    SvcLinksItemEnableFileNotify();
    EXPECT_EQ(m_ctx->files.notifyEnabled, 1u);
}

TEST_F(ItCliTest, BooksAskForTheirPageFiles) {
    // A book row with files: page words (every fourth) and its own file word.
    uint32_t book = kConstItemGroupCount;
    std::vector<uint32_t> expected;
    // The row count serves as the mark for "not found yet", and the second condition ends the
    // search at the first row that qualifies. The test takes its book from the constant table, so
    // it does not depend on a particular row number.
    for (uint32_t b = 0; b < kConstItemGroupCount && book == kConstItemGroupCount; ++b) {
        const ConstItemGroupRow* row = ConstItemGetGroup(b);
        std::vector<uint32_t> files;
        // Entries come in groups of four with the page file last, so indexes 3, 7, 11 and so on
        // are read. A zero word is a page without a file and is skipped. The order matters,
        // because the request is compared as a whole list, with the row's own file at the end.
        for (uint32_t i = 3; i < row->entries.count; i += 4)
            if (row->entries.ids[i]) files.push_back(row->entries.ids[i]);
        if (row->file) files.push_back(row->file);
        // Two files at least are wanted, so that the comparison also shows that they travel in one
        // request and in the right order.
        if (files.size() >= 2) {
            book = b;
            expected = files;
        }
    }
    ASSERT_LT(book, kConstItemGroupCount) << "no book row with two files";
    // The book number is or-ed into the low bits of the modifier word, leaving the A and B parts
    // at 0. The same form is used further down for other modifiers that carry one plain value.
    Item(40, 43, 0, {ItemModWord(647, 0, 0) | book});
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].ids, expected);
    EXPECT_EQ(ItemCliGetBookId(40), book);
    // Book 33 or none: nothing; an out-of-range book number is logged, never asserted.
    Item(41, 43, 0, {ItemModWord(647, 0, 0) | 33});
    Item(42, 43);
    SvcLog log;
    Item(43, 43, 0, {ItemModWord(647, 0, 0) | 500});
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(ItemCliGetBookId(42), 33u);
}

// ---- Item agents ----------------------------------------------------------------------------------

TEST_F(ItCliTest, ItemAgentsAttachAndDetach) {
    ASSERT_NE(m_agentProc, nullptr);
    CItem* item = Info(50);
    void* data = nullptr;
    // The proc fills the data slot, and the caller hands it back with every event. Event 0
    // attaches the agent to the item and event 1 detaches it.
    SvcAgentNotifyProc events = m_agentProc(300, 50, &data);
    ASSERT_NE(events, nullptr);
    events(0, 300, data, 0);
    EXPECT_EQ(item->worldAgent, 300u);
    EXPECT_EQ(m_fake.CountOf("AgentViewItemCreate"), 1u);
    EXPECT_EQ(m_fake.Calls().back(), "AgentViewItemCreate(300, 50)");
    events(1, 300, data, 0);
    EXPECT_EQ(item->worldAgent, 0u);
    EXPECT_EQ(m_fake.Calls().back(), "AgentViewRemove(300)");
    // An agent for an unknown item is logged, not asserted.
    SvcLog log;
    data = nullptr;
    // Even for an item the table lacks the proc must return something callable, because the caller
    // goes on to deliver both events without asking.
    events = m_agentProc(301, 999, &data);
    events(0, 301, data, 0);
    events(1, 301, data, 0);
}

// ---- Inventories ----------------------------------------------------------------------------------

struct Equipped {
    CInventory* inv;
    CBag* equipment;
};

TEST_F(ItCliTest, EquippingSlotZeroAnnouncesTheOffHandAgain) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    // In the equipment bag, slot 0 is the main hand and slot 1 the off hand. Both belong to the
    // active weapon set, which is set 0 here.
    CBag* equipment = Bag(inv, 2, 21, 60, 9);
    CItem* shield = Info(61, 24);                         // type 24: off hand
    CItem* sword = Info(62, 2, kItemCliFlagTwoHanded);    // two-handed main hand
    // The shield goes in first, so that placing the sword changes the state of an item already
    // worn. That change is what the second note reports.
    ItemCliInvPlaceItem(inv, shield, equipment, 1);
    Rec().Clear();
    ItemCliInvPlaceItem(inv, sword, equipment, 0);
    const auto ec = Notes(0x100000EC, 4);
    ASSERT_EQ(ec.size(), 2u);
    // The words are agent, item, slot and active state. Sword 62 is announced as active in slot 0,
    // followed by shield 61 in slot 1 with state 0.
    EXPECT_EQ(ec[0], (std::vector<uint32_t>{kAgent, 62, 0, 1}));
    EXPECT_EQ(ec[1], (std::vector<uint32_t>{kAgent, 61, 1, 0})); // inactive under a two-handed item
    EXPECT_EQ(ItemCliInvIsItemActive(inv, shield), 0u);
    // The active set follows the hands.
    EXPECT_EQ(inv->sets[0].main, sword);
    EXPECT_EQ(inv->sets[0].off, shield);
    uint32_t mainId = 0, offId = 1, two = 0;
    ItemCliInvGetWeaponSet(inv, 0, &mainId, &offId, &two);
    EXPECT_EQ(mainId, 62u);
    // The set still holds the shield, as checked above, but the query leaves out an off hand that
    // a two-handed weapon covers. offId starts at 1 so that the written 0 can be seen.
    EXPECT_EQ(offId, 0u);
    EXPECT_EQ(two, 1u);
    uint32_t active = 9;
    EXPECT_EQ(ItemCliGetEquippedItem(kAgent, 1, &active), 61u);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(ItemCliGetEquippedSlot(61), 1u);
    EXPECT_EQ(ItemCliGetBagId(21), 60u);
}

TEST_F(ItCliTest, UnequippingAnnouncesTheSlotTheOtherHandAndTheRemoval) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* equipment = Bag(inv, 2, 21, 65, 9);
    CItem* sword = Info(66, 2, kItemCliFlagTwoHanded);
    CItem* shield = Info(67, 24);
    ItemCliInvPlaceItem(inv, sword, equipment, 0);
    ItemCliInvPlaceItem(inv, shield, equipment, 1);
    Rec().Clear();
    ItemCliInvRemoveItem(inv, sword, equipment, 0);
    // The whole sequence is fixed: after the first notice the other hand is announced, then the
    // removal from the bag, then the item's weapon set mask, and last the changed set. Listeners
    // that read the state on a notice depend on this order.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x100000EF, 0x100000EC, 0x100000EE, 0x100000ED, 0x100000E8}));
    EXPECT_EQ(Notes(0x100000EC, 4), (std::vector<std::vector<uint32_t>>{{kAgent, 67, 1, 1}})); // active again
    EXPECT_EQ(Notes(0x100000EE, 4), (std::vector<std::vector<uint32_t>>{{kAgent, 66, 21, 0}}));
    EXPECT_EQ(inv->sets[0].main, nullptr);
    EXPECT_EQ(inv->sets[0].off, shield);
}

TEST_F(ItCliTest, CompactingMovesItemsToTheLowestSlots) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 0, 68, 5);
    CItem* a = Info(69);
    CItem* b = Info(70);
    ItemCliInvPlaceItem(inv, a, bag, 2);
    ItemCliInvPlaceItem(inv, b, bag, 4);
    ItemCliBagCompact(bag);
    // The items keep their relative order: slots 2 and 4 become 0 and 1. Each item's own slot
    // number has to move along with the bag's entry, since other queries read it from the item.
    EXPECT_EQ(bag->slots, (std::vector<CItem*>{a, b, nullptr, nullptr, nullptr}));
    EXPECT_EQ(a->slot, 0u);
    EXPECT_EQ(b->slot, 1u);
    EXPECT_EQ(bag->occupied, 2u);
}

TEST_F(ItCliTest, AnotherAgentsInventoryKeepsNoWeaponSets) {
    CInventory* inv = ItemCliInventoryCreate(kOther, 1);
    CBag* equipment = Bag(inv, 2, 21, 70, 9);
    Rec().Clear();
    ItemCliInvPlaceItem(inv, Info(71, 2), equipment, 0);
    ItemCliInvPlaceItem(inv, Info(72, 24), equipment, 1);
    // For an inventory that is not the player's own the switch to set 2 is ignored: no notice goes
    // out and activeSet stays 0.
    ItemCliInvSetActiveWeaponSet(inv, 2);
    EXPECT_EQ(Rec().Count(0x100000ED), 0u);
    EXPECT_EQ(Rec().Count(0x100000E8), 0u);
    EXPECT_EQ(Rec().Count(0x100000E6), 0u);
    EXPECT_EQ(Rec().Count(0x100000EC), 3u); // slot 0, slot 1, and the main hand again
    EXPECT_EQ(inv->activeSet, 0u);
    EXPECT_EQ(ItemCliHasInventory(), 0u);
}

TEST_F(ItCliTest, MovingIntoStorageLeavesEveryWeaponSet) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* carried = Bag(inv, 1, 0, 80, 10);
    CBag* storage = Bag(inv, 4, 8, 81, 10);
    CItem* sword = Info(82, 2);
    CItem* shield = Info(83, 24);
    ItemCliInvPlaceItem(inv, sword, carried, 0);
    ItemCliInvPlaceItem(inv, shield, carried, 1);
    ItemCliInvSetWeaponSet(inv, 1, sword, shield);
    ItemCliInvSetWeaponSet(inv, 3, sword, nullptr);
    // The mask has one bit for each weapon set. Sets 1 and 3 give 0x2 | 0x8 = 0x0A.
    EXPECT_EQ(sword->weaponSetMask, 0x0Au);
    Rec().Clear();
    ItemCliInvMoveItem(inv, sword, storage, 4);
    EXPECT_EQ(sword->weaponSetMask, 0u);
    // The sword leaves the sets one after the other and each step is announced with the mask that
    // remains: 0x0A without set 1 is 0x8, and without set 3 it is 0.
    EXPECT_EQ(Notes(0x100000ED, 3), (std::vector<std::vector<uint32_t>>{{kAgent, 82, 0x8}, {kAgent, 82, 0}}));
    EXPECT_EQ(Notes(0x100000E8, 2), (std::vector<std::vector<uint32_t>>{{kAgent, 1}, {kAgent, 3}}));
    // Just the moved item leaves the set; the shield stays as its off hand because it is still
    // carried.
    EXPECT_EQ(inv->sets[1].off, shield);
    EXPECT_EQ(inv->sets[1].main, nullptr);
    EXPECT_EQ(Notes(0x100000EE, 4), (std::vector<std::vector<uint32_t>>{{kAgent, 82, 0, 0}}));
    // The removal names the old place, kind 0 and slot 0, and this notice names the new one, kind
    // 8 and slot 4.
    EXPECT_EQ(Notes(0x100000EB, 4), (std::vector<std::vector<uint32_t>>{{kAgent, 82, 8, 4}}));
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
}

TEST_F(ItCliTest, SwappingACarriedBagWithAnEmptyPositionMovesIt) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 2, 90, 5);
    Rec().Clear();
    ItemCliInvSwapCarriedBags(inv, 2, 4);
    EXPECT_EQ(inv->bags[4], bag);
    EXPECT_EQ(inv->bags[2], nullptr);
    // A bag's kind is also its position, so the swap must rewrite it. If it kept the old value, a
    // later detach or query by kind would look in the wrong place.
    EXPECT_EQ(bag->kind, 4u);
    EXPECT_EQ(Notes(0x100000E2, 3), (std::vector<std::vector<uint32_t>>{{kAgent, 2, 4}}));
    // Two bags exchange; an empty first position does nothing.
    CBag* other = Bag(inv, 1, 1, 91, 5);
    ItemCliInvSwapCarriedBags(inv, 1, 4);
    EXPECT_EQ(inv->bags[1], bag);
    EXPECT_EQ(inv->bags[4], other);
    EXPECT_EQ(other->kind, 4u);
    Rec().Clear();
    // Position 1 holds a bag, but the first position named is empty. The call is not symmetrical:
    // from bag to empty place it moves, from empty place to bag it does nothing.
    ItemCliInvSwapCarriedBags(inv, 3, 1);
    EXPECT_TRUE(Rec().Notes().empty());
}

TEST_F(ItCliTest, AttachingAnnouncesCarriedBagsWithTheirItems) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CItem* bagItem = Info(100, 3);
    // Built by hand and not with Bag(), which attaches at once. Here the item has to lie in the
    // bag before the inventory sees it.
    CBag* bag = ItemCliBagNew();
    ItemCliBagInit(bag, 1, 1, 101, 3, bagItem);
    CItem* a = Info(102);
    ItemCliBagSetSlot(bag, 2, a);
    // The item's side of the placement is filled in by hand, so that bag and item agree before the
    // attach. Attaching is then what marks the item as placed.
    a->holdingBag = bag;
    a->slot = 2;
    Rec().Clear();
    ItemCliInvAttachBag(inv, bag);
    // The bag is announced before its content, so a listener knows the bag when the item arrives
    // in it. Detaching runs the other way round, item first and bag last.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x100000E0, 0x100000EB}));
    EXPECT_EQ(Notes(0x100000E0, 3), (std::vector<std::vector<uint32_t>>{{kAgent, 1, 100}}));
    EXPECT_EQ(a->state & kItemCliStatePlaced, kItemCliStatePlaced);
    // A bag of kind 21 that is not the equipment set stays unattached.
    Rec().Clear();
    CBag* stray = ItemCliBagNew();
    ItemCliBagInit(stray, 6, 21, 103, 3, nullptr);
    ItemCliInvAttachBag(inv, stray);
    EXPECT_EQ(stray->inventory, nullptr);
    EXPECT_TRUE(Rec().Notes().empty());
    // Detaching lists the items, then the bag.
    ItemCliInvDetachBag(inv, bag);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x100000EE, 0x100000E3}));
    EXPECT_EQ(a->state & kItemCliStatePlaced, 0u);
}

TEST_F(ItCliTest, AResizeThatDropsSlotsClearsTheDroppedItems) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 0, 110, 6);
    CItem* kept = Info(111);
    CItem* dropped = Info(112);
    ItemCliInvPlaceItem(inv, kept, bag, 1);
    ItemCliInvPlaceItem(inv, dropped, bag, 5);
    // Going from 6 to 3 slots cuts off slot 5 but not slot 1. The dropped item must lose its link
    // to the bag, and occupied falls from 2 to 1; growing to 8 afterwards adds empty slots and
    // brings nothing back.
    ItemCliBagResize(bag, 3);
    EXPECT_EQ(bag->slots.size(), 3u);
    EXPECT_EQ(bag->occupied, 1u);
    EXPECT_EQ(dropped->holdingBag, nullptr);
    EXPECT_EQ(dropped->state & kItemCliStatePlaced, 0u);
    EXPECT_EQ(kept->holdingBag, bag);
    ItemCliBagResize(bag, 8);
    EXPECT_EQ(bag->slots.size(), 8u);
    EXPECT_EQ(bag->slots[1], kept);
    EXPECT_EQ(bag->occupied, 1u);
}

TEST_F(ItCliTest, DeletingAnAttachedBagDetachesItAndClearsItsItems) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 3, 120, 4);
    CItem* a = Info(121);
    ItemCliInvPlaceItem(inv, a, bag, 0);
    Rec().Clear();
    // Deleting has to detach first. The inventory and the items hold plain pointers to the bag,
    // and each of them would otherwise point at freed memory.
    ItemCliBagDelete(bag);
    EXPECT_EQ(inv->bags[3], nullptr);
    EXPECT_EQ(a->holdingBag, nullptr);
    EXPECT_EQ(a->state & kItemCliStatePlaced, 0u);
    EXPECT_EQ(Rec().Count(0x100000E3), 1u);
    EXPECT_EQ(ItemCliBagFind(120), nullptr);
    // The freed position is reused by the next bag.
    const size_t positions = m_ctx->bags.size();
    CBag* next = ItemCliBagNew();
    // The table must not grow, as the new bag takes the position the deleted one left. The lookup
    // by bag id afterwards finds the new bag there.
    EXPECT_EQ(m_ctx->bags.size(), positions);
    ItemCliBagInit(next, 1, 3, 122, 2, nullptr);
    EXPECT_EQ(ItemCliBagFind(122), next);
}

TEST_F(ItCliTest, HeldBundlesSilenceBothHands) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* equipment = Bag(inv, 2, 21, 130, 9);
    ItemCliInvPlaceItem(inv, Info(131, 2), equipment, 0);
    ItemCliInvPlaceItem(inv, Info(132, 24), equipment, 1);
    Rec().Clear();
    ItemCliInvSetHeldBundle(inv, Info(133, 6));
    // A held item of type 6 is announced as the active one in slot 0, between the two hands, which
    // are both sent again as inactive. What they hold stays equipped.
    EXPECT_EQ(Notes(0x100000EC, 4), (std::vector<std::vector<uint32_t>>{
                                        {kAgent, 131, 0, 0}, {kAgent, 133, 0, 1}, {kAgent, 132, 1, 0}}));
    Rec().Clear();
    ItemCliInvSetHeldBundle(inv, Info(134, 9)); // another type: not announced, hands still silent
    EXPECT_EQ(Notes(0x100000EC, 4), (std::vector<std::vector<uint32_t>>{{kAgent, 131, 0, 0}, {kAgent, 132, 1, 0}}));
}

TEST_F(ItCliTest, GoldWrapsAndEquipmentRecordsBecomeReady) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    ItemCliInvAddGold(inv, 100);
    ItemCliInvAddGold(inv, -150);
    // The amount is unsigned and gets no clamp: 100 - 150 reads back as 4294967246.
    EXPECT_EQ(ItemCliGetGold(), uint32_t(-50));
    ItemCliInvAddStorageGold(inv, 7);
    EXPECT_EQ(Notes(0x100000EA, 2), (std::vector<std::vector<uint32_t>>{{kAgent, 7}}));
    ItemEquipmentRecord out{};
    EXPECT_EQ(ItemCliHasEquipmentRecord(kAgent), 0u);
    // The request goes out (message 139) before the record is marked asked.
    SvcTestSetSendHook([](uint32_t, const void*) { return 1; });
    EXPECT_EQ(ItemCliInvRequestEquipmentRecord(inv), 1);
    // The hook is taken out again at once, so it cannot answer for sends made later.
    SvcTestSetSendHook(nullptr);
    // The record has been asked for but has not arrived, which counts as no record for a reader.
    // It becomes readable when it is marked ready below.
    EXPECT_EQ(ItemCliGetEquipmentRecord(kAgent, &out), 0u);
    // Written straight into the record, in place of the server's answer.
    inv->record->count = 2;
    ItemCliInvEquipmentRecordReady(inv);
    EXPECT_EQ(ItemCliGetEquipmentRecord(kAgent, &out), 1u);
    EXPECT_EQ(out.count, 2u);
    EXPECT_EQ(Notes(0x100000F7, 1), (std::vector<std::vector<uint32_t>>{{kAgent}}));
    EXPECT_EQ(ItemCliHasEquipmentRecord(12345), 0u);
}

// ---- Queries --------------------------------------------------------------------------------------

TEST_F(ItCliTest, CarriedItemIdsTakeBagsThenEquipmentUpToMax) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    uint32_t id = 200;
    for (uint32_t k = 0; k < 3; ++k) {
        CBag* bag = Bag(inv, 1, k, 140 + k, 10);
        for (uint32_t s = 0; s < 10; ++s) ItemCliInvPlaceItem(inv, Info(id++), bag, s);
    }
    CBag* equipment = Bag(inv, 2, 21, 150, 9);
    // Slots 2 to 7 take six more items. With the thirty from the three bags that makes 36, with
    // ids running from 200 to 235, so the last id shows that the equipment comes after the bags.
    for (uint32_t s = 2; s < 8; ++s) ItemCliInvPlaceItem(inv, Info(id++, 0), equipment, s);
    std::vector<uint32_t> ids(54);
    uint32_t count = 0;
    ItemCliGetCarriedItemIds(kAgent, 54, ids.data(), &count);
    EXPECT_EQ(count, 36u);
    EXPECT_EQ(ids[0], 200u);
    EXPECT_EQ(ids[35], 235u);
    ItemCliGetCarriedItemIds(kAgent, 12, ids.data(), &count);
    EXPECT_EQ(count, 12u);
    // All three bags are filled to their ten slots, so no carried bag has room left.
    EXPECT_EQ(ItemCliInvFirstFreeCarriedBag(inv), kItemCliBagKindNone);
    EXPECT_EQ(ItemCliFindCarriedItemByKindCode(0, 0), 200u);
    // The second argument is the item to continue after, and 0 starts from the beginning. Item 209
    // is the last of the first bag, so finding 210 shows that the search crosses into the next
    // one.
    EXPECT_EQ(ItemCliFindCarriedItemByKindCode(0, 209), 210u);
}

TEST_F(ItCliTest, ModifierQueriesAnswerTheirDefaults) {
    // Two 603 modifiers are given on purpose: the query for the upgrade's target type answers with
    // the first one, 12.
    Item(160, 8, 0, {ItemModWord(590, 0, 0) | 0x123, ItemModWord(603, 12, 0), ItemModWord(603, 24, 0)});
    Item(161, 2);
    uint32_t value = 99;
    EXPECT_EQ(ItemCliGetModifier590Value(161, &value), 14u);
    // The missing modifier returns 14 but still writes 0 to the output, so a caller never reads
    // its old 99.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ItemCliGetModifier590Value(160, &value), 0x123u);
    EXPECT_EQ(value, 0x123u);
    struct Case {
        uint32_t (*query)(uint32_t);
        uint32_t item, expected;
    };
    const Case cases[] = {
        {&ItemCliGetBookId, 161, 33},          {&ItemCliGetModifier648Value, 161, 0},
        {&ItemCliGetUpgradeTargetType, 161, 46}, {&ItemCliGetUpgradeTargetType, 160, 12},
        {&ItemCliGetProfessionModifier, 161, 14}, {&ItemCliGetModifier598Value, 161, 0},
        {&ItemCliGetModifier592A, 161, 41},     {&ItemCliGetModifier606A, 161, 10},
        {&ItemCliGetModifier614Value, 161, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.query(c.item), c.expected);
}

// The unlock pages' reads: the unlock price is modifier 614's value, the fitting kind modifier
// 603 of an upgrade; ids from the server that the table does not hold or has not described
// answer the defaults instead of asserting.
TEST_F(ItCliTest, UnlockReadsAnswerForAnyIdFromTheServer) {
    Item(170, 8, 0, {ItemModWord(603, 24, 0), ItemModWord(614, 0, 0) | 3000});
    Item(171, 2, 0, {ItemModWord(614, 0, 0) | 1000});
    Item(172, 8);
    Info(173, 8); // no name message (and no modifiers) yet
    // The record exists but has no modifiers, unlike item 172, which was described with an empty
    // list. Both have to give the defaults.
    const struct {
        uint32_t item, cost, kind;
    } cases[] = {{170, 3000, 24}, {171, 1000, 46}, {172, 0, 46}, {173, 0, 46}, {999, 0, 46}};
    for (const auto& c : cases) {
        EXPECT_EQ(ItemCliGetUnlockCost(c.item), c.cost) << c.item;
        EXPECT_EQ(ItemCliGetModifier603(c.item), c.kind) << c.item;
    }
}

// The agent view's held-item queries answer 0 for ids the table does not hold or has not
// described yet, instead of asserting.
TEST_F(ItCliTest, HeldItemQueriesOfTheAgentView) {
    Item(190, 6, 0, {ItemModWord(598, 0, 0) | 1});
    Item(191, 6);
    Info(192, 6); // no name message yet
    Item(194, 22, 0, {ItemModWord(587, 5, 0)});
    // Without modifier 587 an item of this type falls back to sound type 14. That differs from the
    // 0 given for an item that is undescribed or unknown.
    Item(195, 26);
    struct Case {
        uint32_t (*query)(uint32_t);
        uint32_t item, expected;
    };
    const Case cases[] = {
        {&ItemCliGetStanceVariant, 190, 1}, {&ItemCliGetStanceVariant, 191, 0}, {&ItemCliGetStanceVariant, 192, 0},
        {&ItemCliGetStanceVariant, 193, 0}, {&ItemCliGetStanceVariant, 0, 0},
        {&ItemCliGetWeaponSoundType, 194, 5}, {&ItemCliGetWeaponSoundType, 195, 14},
        {&ItemCliGetWeaponSoundType, 192, 0}, {&ItemCliGetWeaponSoundType, 193, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.query(c.item), c.expected) << "item " << c.item;
}

// The reads of an item's description answer "none" for an id the server names that the table
// does not hold, and for an item whose information the server sent again (undescribed until its
// description follows), instead of stopping the program; once described they answer again.
TEST_F(ItCliTest, DescriptionReadsAnswerNoneForAnItemSentAgainOrUnknown) {
    constexpr uint32_t kAgain = 180, kTarget = 181, kUnknown = 999;
    const std::wstring name = TextEncode(31000);
    const auto describe = [&name](uint32_t id) {
        // The items come in as server messages, so the handlers are exercised too. Message 354
        // carries the general information and 356 the name and modifiers, in the same field order
        // as the two service calls.
        SvcMsg(354).U(id).U(100).U(8).U(0).U(0).U(0).U(0).U(1u << 26).U(5).Deliver();
        SvcMsg(356).U(id).U(0).U(1).Str(name).Repeat(3).U(ItemModWord(603, 24, 0)).U(ItemModWord(590, 0, 0) | 7)
            .U(ItemModWord(647, 0, 0) | 2).Deliver();
    };
    Item(kTarget, 24, 1u << 27);
    describe(kAgain);
    ASSERT_NE(ItemCliGetItemName(kAgain, 255, 0), nullptr);
    ASSERT_EQ(ItemCliCanApplyUpgrade(kTarget, kAgain), 1u);
    // Sent without the message 356 that normally follows. The record stays, but its name,
    // description and modifiers are gone until describe() runs again.
    SvcMsg(354).U(kAgain).U(100).U(8).U(0).U(0).U(0).U(0).U(1u << 26).U(5).Deliver(); // sent again
    ASSERT_EQ(ItemCliItemExists(kAgain), 1u);
    ASSERT_EQ(ItemCliIsItemDescribed(kAgain), 0u);
    for (uint32_t id : {kAgain, kUnknown, 0u}) {
        EXPECT_EQ(ItemCliGetItemName(id, 255, 0), nullptr) << id;
        EXPECT_EQ(ItemCliGetItemDescription(id, 0xE5, 0), nullptr) << id;
        // Both start out non-null, so that the test can tell a written null from an output left
        // untouched.
        CodedString n = L"x", d = L"x";
        ItemCliDescribeItem(id, 0xFD, 0, 0, &n, &d);
        EXPECT_EQ(n, nullptr) << id;
        EXPECT_EQ(d, nullptr) << id;
        uint32_t value = 99;
        EXPECT_EQ(ItemCliGetModifier590Value(id, &value), 14u) << id;
        EXPECT_EQ(value, 0u) << id;
        // The last two reads try the id on both sides of an upgrade, once as the component and
        // once as the target, because each side is looked up separately.
        const struct {
            const char* what;
            uint32_t got, none;
        } reads[] = {
            {"profession", ItemCliGetItemProfession(id), kItemCliProfessionAny},
            {"custom text", ItemCliHasCustomText(id), 0},
            {"equippable", ItemCliIsEquippable(id), 0},
            {"equip slots", ItemCliGetEquipSlotMask(id), 0},
            {"upgrade target", ItemCliGetUpgradeTargetType(id), kItemTypeCount},
            {"book", ItemCliGetBookId(id), kItemCliBookNone},
            {"pvp number", ItemCliGetPvpItemNumber(id), 0},
            {"as upgrade", ItemCliCanApplyUpgrade(kTarget, id), 0},
            {"as target", ItemCliCanApplyUpgrade(id, kAgain), 0},
        };
        for (const auto& r : reads) EXPECT_EQ(r.got, r.none) << r.what << ", item " << id;
    }
    describe(kAgain);
    EXPECT_NE(ItemCliGetItemName(kAgain, 255, 0), nullptr);
    EXPECT_EQ(ItemCliGetBookId(kAgain), 2u);
    EXPECT_EQ(ItemCliCanApplyUpgrade(kTarget, kAgain), 1u);
}

// The record reads take ids the server named (offers, notifications, agents' items): for an
// id the table does not hold, and for an agent without an inventory, each answers "none" and
// logs a problem instead of stopping the program. The same reads still answer for a known item.
TEST_F(ItCliTest, RecordReadsAnswerNoneAndLogForAnUnknownItemOrAgent) {
    constexpr uint32_t kKnown = 190, kUnknown = 998, kNoAgent = 77;
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CItem* known = Info(kKnown, 2, 0x40);
    ItemCliInvPlaceItem(inv, known, Bag(inv, 1, 0, 140, 4), 2);
    ASSERT_EQ(ItemCliGetItemInfo(kKnown)->flags, 0x40u);
    for (uint32_t id : {kUnknown, 0u}) {
        SvcLog log;
        // The look is never null, even for an unknown item: callers read its fields directly, so
        // they get an empty look with type and flags 0.
        const ItemCliLook* look = ItemCliGetItemInfo(id);
        ASSERT_NE(look, nullptr) << id;
        EXPECT_EQ(look->type, 0u) << id;
        EXPECT_EQ(look->flags, 0u) << id;
        uint32_t kind = 0, occupied = 9;
        ItemCliGetContainerInfo(id, &kind, &occupied);
        const struct {
            const char* what;
            uint32_t got, none;
        } reads[] = {
            {"quantity", ItemCliGetQuantity(id), 0},
            {"definition", ItemCliGetItemDefIndex(id), kItemCliDefNone},
            {"definition byte", ItemCliGetItemDefByte(id), 0},
            {"slot", ItemCliGetItemSlot(id), 0},
            {"weapon sets", ItemCliGetWeaponSetMask(id), 0},
            {"placed", ItemCliIsPlaced(id), 0},
            {"customizable", ItemCliCanCustomize(id), 0},
            {"bag kind", ItemCliGetItemBagKind(id), kItemCliBagKindNone},
            {"equipped slot", ItemCliGetEquippedSlot(id), kItemCliEquipSlotNone},
            {"container kind", kind, kItemCliBagKindNone},
            {"container occupied", occupied, 0},
        };
        for (const auto& r : reads) EXPECT_EQ(r.got, r.none) << r.what << ", item " << id;
        // There are eleven rows, but container kind and container occupied come from a single
        // call, so at least ten problems must name the id.
        EXPECT_GE(log.Problems(L"no item " + std::to_wstring(id)), std::size(reads) - 1) << id;
    }
    {
        // A fresh log is opened so that the exact counts below are not mixed with problems from
        // the loop above.
        SvcLog log;
        // A search that goes on after an unknown item finds nothing (the own inventory exists).
        EXPECT_EQ(ItemCliFindCarriedItemByKindCode(0, kUnknown), 0u);
        EXPECT_EQ(ItemCliFindCarriedItemByKindCode(0, 0), kKnown);
        uint32_t active = 5, ids[4] = {}, count = 9;
        EXPECT_EQ(ItemCliGetEquippedItem(kNoAgent, 0, &active), 0u);
        EXPECT_EQ(active, 0u);
        ItemCliGetCarriedItemIds(kNoAgent, 4, ids, &count);
        EXPECT_EQ(count, 0u);
        ItemEquipmentRecord record;
        record.state = 7;
        EXPECT_EQ(ItemCliGetEquipmentRecord(kNoAgent, &record), 0u);
        EXPECT_EQ(record.state, 0u);
        EXPECT_EQ(log.Problems(L"no item 998"), 1u);
        // One for each of the three reads made with this agent: the equipped item, the carried ids
        // and the equipment record.
        EXPECT_EQ(log.Problems(L"agent 77 has no inventory"), 3u);
    }
    EXPECT_EQ(ItemCliGetItemBagKind(kKnown), 0u);
    EXPECT_EQ(ItemCliGetItemSlot(kKnown), 2u);
    EXPECT_EQ(ItemCliIsPlaced(kKnown), 1u);
}

TEST_F(ItCliTest, UpgradesNeedTypeEightAFittingComponentAndFlags) {
    Item(170, 24, 1u << 27);                                                      // target: type 24
    Item(171, 8, 1u << 26, {ItemModWord(603, 41, 0), ItemModWord(603, 24, 0)}); // second 603 fits
    Item(172, 8, 1u << 26, {ItemModWord(603, 5, 0)});
    // Like 171 in type and with a 603 that matches type 24, but flag bit 16 is set, and that alone
    // refuses it.
    Item(173, 8, (1u << 26) | (1u << 16), {ItemModWord(603, 24, 0)});
    // The modifier and flags would fit, but the item is of type 9 and so no upgrade component.
    Item(174, 9, 1u << 26, {ItemModWord(603, 24, 0)});
    EXPECT_EQ(ItemCliCanApplyUpgrade(170, 171), 1u);
    EXPECT_EQ(ItemCliCanApplyUpgrade(170, 172), 0u);
    EXPECT_EQ(ItemCliCanApplyUpgrade(170, 173), 0u);
    EXPECT_EQ(ItemCliCanApplyUpgrade(170, 174), 0u);
}

TEST_F(ItCliTest, PlacementQueries) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CItem* bagItem = Info(180, 3);
    CBag* bag = ItemCliBagNew();
    ItemCliBagInit(bag, 1, 2, 181, 4, bagItem);
    ItemCliInvAttachItemBag(inv, bag, 2);
    // The bag item forms the bag and does not lie in one, so it has no bag kind. Its owner is
    // still found, through the bag it belongs to.
    EXPECT_EQ(ItemCliGetItemBagKind(180), kItemCliBagKindNone);
    EXPECT_EQ(ItemCliGetItemOwnerAgent(180), kAgent);
    uint32_t kind = 0, occupied = 9;
    ItemCliGetContainerInfo(180, &kind, &occupied);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(occupied, 0u);
    // A bag item lying in a slot is no container.
    CItem* loose = Info(182, 3);
    CBag* carried = Bag(inv, 1, 0, 183, 4);
    ItemCliInvPlaceItem(inv, loose, carried, 3);
    ItemCliGetContainerInfo(182, &kind, &occupied);
    EXPECT_EQ(kind, kItemCliBagKindNone);
    EXPECT_EQ(ItemCliGetEquippedSlot(182), kItemCliEquipSlotNone);
    EXPECT_EQ(ItemCliGetItemBagKind(182), 0u);
    EXPECT_EQ(ItemCliGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagId(2), 181u);
    EXPECT_EQ(ItemCliGetBagItem(2), 180u);
    EXPECT_EQ(ItemCliGetBagSlotCount(0), 4u);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
    std::vector<uint32_t> ids;
    // The answer is the number of slots, not of items, and the list keeps a 0 for each empty slot.
    // The position in the list is therefore the slot number.
    EXPECT_EQ(ItemCliGetBagItemIds(0, &ids), 4u);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 0, 0, 182}));
    EXPECT_EQ(ItemCliGetBagItemIds(9, &ids), 0u);
    EXPECT_EQ(ItemCliGetItemOwnerAgent(999), 0u);
    Item(184, 0);
    EXPECT_EQ(ItemCliIsEquippable(184), 0u);
    Item(185, 24);
    EXPECT_EQ(ItemCliIsEquippable(185), 1u);
    // The mask has one bit for each equipment slot: 2 is 1 << 1, the off hand, which is where type
    // 24 goes.
    EXPECT_EQ(ItemCliGetEquipSlotMask(185), 2u);
}

TEST_F(ItCliTest, TypeNamesAboveTheConstantTableGiveTheNoneText) {
    // 41 is the first type without a row in the constant table, so these numbers must be caught
    // before the table is indexed.
    for (uint32_t type : {41u, 42u, 45u, 46u, 255u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(std::wstring(ItemCliGetTypeName(type)), std::wstring(TextEncode(100298)));
    }
    EXPECT_EQ(std::wstring(ItemCliGetTypeName(3)), std::wstring(TextEncode(ConstItemGetType(3)->name)));
}

TEST_F(ItCliTest, DescriptionsTakeTheCustomTextAndTheNote) {
    CItem* item = Item(190, 2, kItemCliFlagNote, {ItemModWord(527, 5, 0)});
    // Copied before the custom text is set, as the base from which the expected descriptions are
    // built.
    const std::wstring stored = *item->description;
    item->customText = std::wstring(L"Mine");
    CodedString custom = TextEncodeParams(2503, 7u, L"Mine", 0u);
    EXPECT_EQ(std::wstring(ItemCliGetItemDescription(190, 0xE5, 0)),
              std::wstring(TextConcat(TextAppend(stored.c_str(), 2), custom)));
    // 0xE1 lacks the bit 0x4 that 0xE5 has, so the custom text is left out although the item has
    // one. The added 0x10 brings in the note instead.
    EXPECT_EQ(std::wstring(ItemCliGetItemDescription(190, 0xE1 | 0x10, 0)),
              std::wstring(TextAppend(TextAppend(stored.c_str(), 2), 77462)));
    CodedString name = nullptr, description = nullptr;
    ItemCliDescribeItemPlain(190, 0xFD, 0, &name, &description);
    EXPECT_EQ(std::wstring(name), item->singularName);
    // Option 0x10 is among 0xFD: the note follows the custom text.
    EXPECT_EQ(std::wstring(description),
              std::wstring(TextAppend(TextAppend(TextConcat(TextAppend(stored.c_str(), 2), custom), 2), 77462)));
    // The amount is split at a thousand: 2500 gives 2 and a rest of 500, passed as the first and
    // second parameter. The 2500 that leads the expected call is the number of the text and not
    // the amount.
    EXPECT_EQ(std::wstring(ItemCliFormatGold(2500, 1)), std::wstring(TextEncodeParams(2500, 1u, 2u, 2u, 500u, 0u)));
}

TEST_F(ItCliTest, DestroyingAnItemLeavesNoBagNamingIt) {
    CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
    CBag* bag = Bag(inv, 1, 0, 195, 4);
    CItem* item = Info(196);
    ItemCliInvPlaceItem(inv, item, bag, 1);
    // The item is taken out of its bag before it is destroyed, as the bag's slot holds a plain
    // pointer to the record.
    ItemCliInvTakeOutItem(inv, item);
    ItemCliItemDestroy(m_ctx, 196);
    EXPECT_EQ(ItemCliItemExists(196), 0u);
    EXPECT_EQ(bag->occupied, 0u);
    // The reset empties everything and the own inventory goes.
    Item(197);
    // The reset starts from a live inventory, a bag and a described item, so the checks below
    // cover all three being cleared together.
    ItemCliReset();
    EXPECT_EQ(ItemCliHasInventory(), 0u);
    EXPECT_EQ(ItemCliItemExists(197), 0u);
    EXPECT_TRUE(m_ctx->bags.empty());
}

} // namespace

} // namespace svc_it_cli_test
