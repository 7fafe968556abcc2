// The Craft page and the client's material cache. The cache alone: tables of stacks in, lists
// (smallest first) and totals out, then taking out, re-filing and recycled nodes. The craft
// rules as tables: how often a recipe can be made, what the page shows of it, which stacks a
// craft gives, the element icons and the recipes that cannot be made. Then the page in the item
// windows' test world with recipes of the tests' own: the button follows the materials, a craft
// sends the stacks smallest first and the products with their quantity, one craft at a time,
// and a craft that would need more than 16 stacks sends nothing.
#include "Client/Svc/SvcTest.h"
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Const/ConstGameTypes.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnCraft.h"
#include "Ui/Vendor/VnElementCache.h"
#include "Ui/Vendor/VnQuantity.h"

#include <gtest/gtest.h>

#include <map>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_craft_test {

namespace {

using itemtest::kBag0;
using itemtest::kInventory;
using itemtest::Words;

// Shared by the cache and the gathering tables, where each entry is filed with one Insert call in
// the order given.
struct Stack {
    uint32_t item, element, quantity;
};

// Each element keeps its own list ordered by quantity, and a new stack goes behind those of equal
// size. Filing an item a second time is ignored, so its first quantity of 5 stands and the total
// is not raised to 12. Element 41 is refused without disturbing the others.
TEST(VnElementCacheTest, StacksAreFiledSmallestFirstWithTotals) {
    struct Case {
        const char* what;
        std::vector<Stack> in;
        uint32_t element;
        std::vector<uint32_t> items;
        uint32_t total;
    } cases[] = {
        {"ordered by quantity", {{1, 3, 10}, {2, 3, 4}, {3, 3, 9}}, 3, {2, 3, 1}, 23},
        {"equal quantities keep their order of arrival", {{5, 7, 2}, {6, 7, 2}, {7, 7, 1}}, 7, {7, 5, 6}, 5},
        {"other elements stay apart", {{1, 0, 5}, {2, 40, 6}, {3, 0, 1}}, 40, {2}, 6},
        {"an element without stacks", {{1, 0, 5}}, 12, {}, 0},
        {"an element above 40 is refused", {{1, 41, 5}, {2, 1, 3}}, 1, {2}, 3},
        {"an item filed once", {{1, 2, 5}, {1, 2, 7}}, 2, {1}, 5},
    };
    for (const Case& c : cases) {
        CVnElementCache cache;
        for (const Stack& s : c.in) cache.Insert(s.item, s.element, s.quantity);
        EXPECT_EQ(cache.Items(c.element), c.items) << c.what;
        EXPECT_EQ(cache.Total(c.element), c.total) << c.what;
    }
}

TEST(VnElementCacheTest, RemoveAndQuantityChangeRefileAndRecycleNodes) {
    CVnElementCache cache;
    for (const Stack& s : std::vector<Stack>{{1, 3, 4}, {2, 3, 9}, {3, 3, 10}, {4, 5, 1}}) cache.Insert(s.item, s.element, s.quantity);
    // Refile returns the element whose list changed, or kVnElementCount if nothing did, so a
    // caller can tell whether anything has to be recounted. Growing item 1 from 4 to 12 moves it
    // behind 9 and 10, and the total becomes 31.
    EXPECT_EQ(cache.Refile(1, 12), 3u) << "grown past the others";
    EXPECT_EQ(cache.Items(3), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(cache.Total(3), 31u);
    EXPECT_EQ(cache.Refile(1, 12), uint32_t(kVnElementCount)) << "unchanged quantity";
    EXPECT_EQ(cache.Refile(99, 1), uint32_t(kVnElementCount)) << "not filed";
    // Erase reports the element in the same way; taking out the stack of 10 brings 31 down to 21.
    EXPECT_EQ(cache.Erase(3), 3u);
    EXPECT_EQ(cache.Items(3), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(cache.Total(3), 21u);
    EXPECT_EQ(cache.Erase(3), uint32_t(kVnElementCount)) << "taken out once";
    // Read after an erase, so one node is free. The next insert goes into another element's list
    // and must still take that node, which shows that free nodes are shared between the elements.
    const uint32_t capacity = cache.NodeCapacity();
    EXPECT_TRUE(cache.Insert(7, 5, 1));
    EXPECT_EQ(cache.NodeCapacity(), capacity) << "the freed node is used again";
    EXPECT_EQ(cache.Items(5), (std::vector<uint32_t>{4, 7}));
    EXPECT_EQ(cache.Erase(2), 3u);
    EXPECT_EQ(cache.Erase(1), 3u);
    // Emptying a list through its nodes must also bring its total back to exactly 0.
    EXPECT_TRUE(cache.Items(3).empty());
    EXPECT_EQ(cache.Total(3), 0u);
}

// Stands in for the cache behind the rule's callback: the context pointer is the case's map, and
// an element not in it counts as 0.
uint32_t Totals(const void* context, uint32_t element) {
    const auto* m = static_cast<const std::map<uint32_t, uint32_t>*>(context);
    const auto it = m->find(element);
    return it == m->end() ? 0 : it->second;
}

// The count is the smallest of what gold, skill points and each element allow. 23 of an element at
// 5 times 2 gives 2, and 250 gold at 100 gives 2. With 20 at 2 each and 6 at 3 each, the second
// element sets the limit of 2. A cost of 0 is left out and never used as a divisor, so a recipe
// without costs is unbounded.
TEST(VnCraftRulesTest, CraftableCounts) {
    struct Case {
        const char* what;
        VnRecipe recipe;
        uint32_t multiplier, gold, points;
        std::map<uint32_t, uint32_t> totals;
        uint32_t flags;
        // max is what the materials allow and shown is what the page offers. They differ when
        // nothing limits the craft, where 10 or 250 is shown, and for flag 0x2, which offers 1
        // even when max is 0.
        uint32_t max, shown;
    } cases[] = {
        {"5 of element 3 times 2 from 23", {0, 0, 1, {{3, 5}}}, 2, 0, 0, {{3, 23}}, 0, 2, 2},
        {"no gold cost, no points: materials only", {0, 0, 1, {{3, 1}}}, 1, 0, 0, {{3, 7}}, 0, 7, 7},
        {"gold limits", {100, 0, 1, {{3, 1}}}, 1, 250, 0, {{3, 7}}, 0, 2, 2},
        {"skill points limit", {0, 2, 0, {}}, 1, 0, 5, {}, 0, 2, 2},
        {"no points at all", {0, 1, 0, {}}, 1, 1000, 0, {}, 0, 0, 0},
        {"nothing needed: 10", {0, 0, 0, {}}, 1, 0, 0, {}, 0, kVnCraftUnbounded, 10},
        {"nothing needed, stackable: 250", {0, 0, 0, {}}, 1, 0, 0, {}, 0x80000, kVnCraftUnbounded, 250},
        {"the scarcest element", {0, 0, 2, {{1, 2}, {2, 3}}}, 1, 0, 0, {{1, 20}, {2, 6}}, 0, 2, 2},
        {"one at a time even when short", {0, 0, 1, {{3, 5}}}, 1, 0, 0, {}, 0x2, 0, 1},
        {"an entry needing 0 does not limit", {0, 0, 2, {{3, 0}, {4, 1}}}, 1, 0, 0, {{4, 3}}, 0, 3, 3},
        {"a multiplier of 0 does not divide", {0, 0, 1, {{3, 5}}}, 0, 0, 0, {}, 0, kVnCraftUnbounded, 10},
    };
    for (const Case& c : cases) {
        const uint32_t max = VnCraftMaxCount(7, c.recipe, c.multiplier, c.gold, c.points, &Totals, &c.totals);
        EXPECT_EQ(max, c.max) << c.what;
        EXPECT_EQ(VnCraftShownCount(max, c.flags), c.shown) << c.what;
    }
}

// Each entry needs its amount times the multiplier times the number crafted, here 5 x 2 x 2 = 20.
// Whole stacks are added, smallest first, until that is reached: 4 and 9 make 13, so the 10 is
// needed too. The gold returned is the cost times the number, such as 7 x 3 = 21.
TEST(VnCraftRulesTest, GatheringTakesSmallestStacksUpToTheNeed) {
    struct Case {
        const char* what;
        VnRecipe recipe;
        uint32_t multiplier, n;
        std::vector<Stack> stacks;
        std::vector<uint32_t> given;
        uint32_t gold;
    } cases[] = {
        {"4, 9 and 10 reach 20", {0, 0, 1, {{3, 5}}}, 2, 2, {{30, 3, 10}, {31, 3, 4}, {32, 3, 9}}, {31, 32, 30}, 0},
        {"stops once reached", {15, 0, 1, {{3, 5}}}, 1, 1, {{30, 3, 10}, {31, 3, 4}, {32, 3, 9}}, {31, 32}, 15},
        {"each entry in turn", {7, 0, 2, {{1, 1}, {2, 2}}}, 1, 3, {{10, 1, 5}, {20, 2, 2}, {21, 2, 2}, {22, 2, 9}}, {10, 20, 21, 22}, 21},
        {"entries needing 0 are skipped", {0, 0, 2, {{1, 0}, {2, 1}}}, 1, 1, {{10, 1, 5}, {20, 2, 2}}, {20}, 0},
        {"the element runs out", {0, 0, 1, {{3, 50}}}, 1, 1, {{30, 3, 10}, {31, 3, 4}}, {31, 30}, 0},
    };
    for (const Case& c : cases) {
        CVnElementCache cache;
        for (const Stack& s : c.stacks) cache.Insert(s.item, s.element, s.quantity);
        std::vector<uint32_t> given;
        // The result is the gold alone. When an element runs out, the stacks found are still
        // listed, so a shortage cannot be read from this call and has to be ruled out by the count
        // beforehand.
        EXPECT_EQ(VnCraftGatherMaterials(c.recipe, c.multiplier, c.n, cache, &given), c.gold) << c.what;
        EXPECT_EQ(given, c.given) << c.what;
    }
}

// An element's icon has its own number, except that 38 and 40 are swapped; above 40 there is none.
TEST(VnCraftRulesTest, ElementIconCells) {
    const uint32_t cases[][2] = {{0, 0}, {3, 3}, {37, 37}, {38, 40}, {39, 39}, {40, 38}, {41, kVnElementIconNone},
                                 {1000, kVnElementIconNone}};
    for (const auto& c : cases) EXPECT_EQ(VnElementIconIndex(c[0]), c[1]) << c[0];
}

// The tests' recipes: definition index -> row (the entries' words stay alive with the table).
struct RecipeTable {
    std::map<uint32_t, ConstItemDefRow> rows;
    std::map<uint32_t, std::vector<uint32_t>> words;

    // The words go into the map first and the row then points at that stored copy. Elements of a
    // std::map do not move when others are added, so earlier rows stay valid. Adding a definition
    // again replaces its words and its row together.
    void Add(uint32_t def, uint32_t gold, uint32_t points, uint32_t count, std::vector<uint32_t> entryWords) {
        words[def] = std::move(entryWords);
        rows[def] = ConstItemDefRow{1.0f, gold, points, count, {words[def].data(), uint32_t(words[def].size())}};
    }
};
RecipeTable* s_recipes = nullptr;
// The definition source is a plain function without a context, so it reads the table through
// s_recipes. The lookup happens on each call, so a row added later is found as well.
const ConstItemDefRow* FindRecipe(uint32_t def) {
    if (!s_recipes) return nullptr;
    const auto it = s_recipes->rows.find(def);
    return it == s_recipes->rows.end() ? nullptr : &it->second;
}

TEST(VnCraftRulesTest, RecipesThatCannotBeMade) {
    RecipeTable table;
    s_recipes = &table;
    ItemCliSetDefinitionSource(&FindRecipe);
    table.Add(10, 5, 1, 2, {3, 5, 0, 0, 4, 1, 0, 0});
    // An entry takes four words, so eight words hold two entries; reading the third would run past
    // the end.
    table.Add(11, 5, 0, 3, {3, 5, 0, 0, 4, 1, 0, 0}); // three entries, two held
    table.Add(12, 5, 0, 1, {41, 5, 0, 0});            // an element above 40
    // All twenty words for five entries are present and name a valid element, so it is the number
    // of entries that is refused.
    table.Add(13, 5, 0, 5, std::vector<uint32_t>(20, 1));
    struct Case {
        uint32_t def;
        bool ok;
    } cases[] = {{10, true}, {11, false}, {12, false}, {13, false}, {1498, false}, {99, false}};
    for (const Case& c : cases) {
        VnRecipe r{};
        EXPECT_EQ(VnCraftReadRecipe(c.def, &r), c.ok) << c.def;
        if (!c.ok) {
            // A refused recipe reports no entries, so code that loops over them does nothing.
            EXPECT_EQ(r.count, 0u) << c.def;
        }
    }
    VnRecipe r{};
    ASSERT_TRUE(VnCraftReadRecipe(10, &r));
    EXPECT_EQ(r.gold, 5u);
    EXPECT_EQ(r.points, 1u);
    EXPECT_EQ(r.entries[1].element, 4u);
    EXPECT_EQ(r.entries[0].amount, 5u);
    ItemCliSetDefinitionSource(nullptr);
    s_recipes = nullptr;
}

constexpr uint32_t kMaterial = 11, kStackable = 0x80000;
constexpr uint32_t kShard = 3, kDust = 5;              // elements
// Each kDef value is a definition index and the constant of the same name below is the item that
// uses it; the item's description ties the two together.
constexpr uint32_t kDefBlade = 300, kDefTonic = 301, kDefCharm = 302, kDefMany = 303;
constexpr uint32_t kBlade = 900, kTonic = 901, kCharm = 902, kMany = 903;

class VnCraftTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "3 None\n967 Done\n972 Craft\n973 %str1%\n974 %str1% (%num1% short)\n"
                                             "975 Pick a product\n976 Too many stacks\n1043 Your gold\n1083 No room\n"
                                             "1084 Failed\n2506 %num1% %str1%\n69952 skill points\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        // Item definitions are looked up through this pointer, so it is set before the products
        // are described and cleared in TearDown while m_table still exists.
        s_recipes = &m_table;
        ItemCliSetDefinitionSource(&FindRecipe);
        m_table.Add(kDefBlade, 10, 0, 1, {kShard, 5, 0, 0}); // 5 shards (x2) and 10 gold
        m_table.Add(kDefTonic, 0, 0, 1, {kDust, 1, 0, 0});
        m_table.Add(kDefCharm, 0, 0, 1, {kShard, 100, 0, 0});
        // 17 dust given in stacks of one means 17 stacks, one more than a request has slots for.
        m_table.Add(kDefMany, 0, 0, 1, {kDust, 17, 0, 0});
        vendorfeed::Described(kBlade, 2, 0, kDefBlade, 2, 0, 1);
        vendorfeed::Described(kTonic, 2, kStackable, kDefTonic, 1, 0, 1);
        // Flag 0x2 marks the one-at-a-time product. It needs 100 shards, and the test that uses it
        // carries 12, so the button is enabled by the flag and not by the materials.
        vendorfeed::Described(kCharm, 2, 0x2, kDefCharm, 1, 0, 1);
        vendorfeed::Described(kMany, 2, 0, kDefMany, 1, 0, 1);
        // The test with 17 stacks fills slots 0 to 16 of this bag.
        itemfeed::Resize(kInventory, kBag0, 40);
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageCraft, &VnCraftProc, &VnCraftAcceptRecord);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageCraft, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemCliSetDefinitionSource(nullptr);
        s_recipes = nullptr;
        ItemHarness::TearDown();
    }
    // A material of an element (its modifier 592).
    void Material(uint32_t id, uint32_t element, uint32_t quantity, uint32_t slot) {
        // The modifier alone ties the stack to an element. Definition 1498 has no row in the
        // table, so a material has no recipe of its own.
        vendorfeed::Described(id, kMaterial, kStackable, 1498, 0, 0, quantity, {itemfeed::Modifier(592, element)});
        itemfeed::Place(kInventory, id, kBag0, slot);
        Step(0.016f);
    }
    FrameId Open(std::vector<uint32_t> items) {
        const VnCraftRecord record{{kVnPageCraft, 5, 0, 1}, 1.0f, uint32_t(items.size()), items.data()};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Row(uint32_t item) const { return FrameGetChild(CtlViewGetContent(PageChild(kVnCraftChildList)), item); }
    FrameId Detail() const { return PageChild(kVnCraftChildDetail); }
    // The quantity belongs to the detail and not to the page, so it follows the selected product.
    FrameId Quantity() const { return FrameGetChild(Detail(), kVnCraftItemChildQuantity); }
    bool CraftEnabled() const { return FrameIsEnabled(PageChild(kVnCraftChildBtnCraft)) != 0; }
    void Select(uint32_t item) {
        FrameNotify(Row(item), kVnItemNotifyClick, 0, 0);
        Step(0.016f);
    }
    void Click() {
        FrameNotify(PageChild(kVnCraftChildBtnCraft), 6, 0, 0);
        Step(0.016f);
    }
    void Answer(uint32_t code, uint32_t kind, uint32_t error = 0) {
        const uint32_t words[2] = {kind, error};
        Broadcast(code, words);
        Step(0.016f);
    }
    // A transaction as the peer reads it: the gold, items and quantities each way.
    struct Deal {
        // Fields ending in 1 are what the player gives, those ending in 2 what comes back.
        uint32_t code = 0, kind = 0, gold1 = 0, gold2 = 0;
        std::vector<uint32_t> items1, q1, items2, q2;
    };
    // Decodes the requests with a running position, because an 83 has quantity lists and an 80 has
    // none, which shifts everything after the first item list.
    std::vector<Deal> Deals() const {
        std::vector<Deal> out;
        for (const Words& w : Sent()) {
            if (w.empty() || (w[0] != 80 && w[0] != 83)) continue;
            Deal d;
            d.code = w[0];
            size_t at = 1;
            d.kind = w[at++];
            d.gold1 = w[at++];
            auto list = [&](std::vector<uint32_t>& items) {
                const uint32_t n = w[at++];
                items.assign(w.begin() + at, w.begin() + at + n);
                // The item list has 16 fixed slots, so the position moves by 16 and not by the
                // count.
                at += 16;
            };
            auto bytes = [&](std::vector<uint32_t>& q) {
                const uint32_t n = w[at++];
                const auto* b = reinterpret_cast<const uint8_t*>(&w[at]);
                q.assign(b, b + n);
                // Up to 16 quantities of one byte each fill four words, whatever the count.
                at += 4;
            };
            list(d.items1);
            // In an 80 the gold received follows the items directly; reading a quantity list there
            // would take that gold for a count.
            if (d.code == 83) bytes(d.q1);
            d.gold2 = w[at++];
            list(d.items2);
            if (d.code == 83) bytes(d.q2);
            out.push_back(d);
        }
        return out;
    }

    RecipeTable m_table;
    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnCraftTest, CraftGivesTheSmallestStacksAndTheProductsQuantity) {
    itemfeed::SetGold(kInventory, 100, 0);
    Material(31, kShard, 4, 0);
    Material(32, kShard, 9, 1);
    Material(33, kShard, 10, 2);
    // The blade is first in the record and is therefore the one selected, without a click.
    ASSERT_NE(Open({kBlade, kTonic}), 0u);
    ASSERT_NE(Row(kBlade), 0u);
    EXPECT_EQ(VnItemGetItem(Detail()), kBlade);
    EXPECT_TRUE(CraftEnabled()) << "23 shards make two blades";
    EXPECT_TRUE(FrameIsShown(Quantity()));
    // A blade takes 5 x 2 = 10 shards and 10 gold. 23 shards allow 2 while 100 gold would allow
    // 10, so the shards cut the 5 down to 2.
    VnQuantitySet(Quantity(), 5);
    EXPECT_EQ(VnQuantityGet(Quantity()), 2u) << "at most 2";
    FrameNotify(Quantity(), kVnQuantityNotifyChanged, 2, 0);
    Click();
    std::vector<Deal> deals = Deals();
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].kind, uint32_t(kVnPageCraft));
    // Two blades at 10 gold each.
    EXPECT_EQ(deals[0].gold1, 20u);
    EXPECT_EQ(deals[0].items1, (std::vector<uint32_t>{31, 32, 33})) << "4, 9 and 10 in that order";
    EXPECT_EQ(deals[0].items2, (std::vector<uint32_t>{kBlade}));
    // Two blades travel as one product with a quantity of 2, not as two entries.
    EXPECT_EQ(deals[0].q2, (std::vector<uint32_t>{2}));
    EXPECT_FALSE(CraftEnabled()) << "pending";
    Click();
    EXPECT_EQ(Deals().size(), 1u) << "one craft at a time";
    // This code reports success and the next one a failure. Here the kind is that of the Buy page,
    // so the craft must stay pending.
    Answer(kUiCharVendorValue, kVnPageBuy);
    EXPECT_FALSE(CraftEnabled()) << "another page's answer";
    Answer(kUiCharDialogPair, kVnPageCraft, 3);
    EXPECT_NE(PageChild(kVnCraftChildError), 0u);
    EXPECT_TRUE(CraftEnabled());
}

TEST_F(VnCraftTest, ButtonFollowsMaterialsGoldAndTheOneAtATimeFlag) {
    itemfeed::SetGold(kInventory, 5, 0);
    Material(31, kShard, 12, 0);
    ASSERT_NE(Open({kBlade, kCharm, kTonic}), 0u);
    // 12 shards would do for one blade, so the gold is the only thing holding the button back.
    EXPECT_FALSE(CraftEnabled()) << "10 gold with 5";
    itemfeed::SetGold(kInventory, 50, 0);
    Step(0.016f);
    EXPECT_TRUE(CraftEnabled()) << "a gold change counts again";
    EXPECT_EQ(FrameIsShown(Quantity()), 0) << "12 shards make one blade";

    Select(kCharm);
    // 12 of 100 shards gives a count of 0, but the flag raises the offer to 1. One piece needs no
    // quantity control, so that stays hidden.
    EXPECT_TRUE(CraftEnabled()) << "one at a time: enabled though short";
    EXPECT_FALSE(FrameIsShown(Quantity()));

    Select(kTonic);
    EXPECT_FALSE(CraftEnabled()) << "no dust";
    // The tonic is already selected, so the button has to react to the new item without another
    // click. With 1 dust each, 3 dust allow 3 and the quantity appears.
    Material(41, kDust, 3, 5);
    EXPECT_TRUE(CraftEnabled()) << "picking up dust recounts the tonic";
    EXPECT_TRUE(FrameIsShown(Quantity()));
    // Down to one piece, the tonic can still be made; what goes is the choice of a quantity.
    itemfeed::Quantity(41, 1);
    Step(0.016f);
    EXPECT_FALSE(FrameIsShown(Quantity())) << "the stack shrank to one";
    itemfeed::TakeOut(kInventory, 41);
    Step(0.016f);
    EXPECT_FALSE(CraftEnabled()) << "the dust left the bag";
}

TEST_F(VnCraftTest, CraftNeedingMoreThanSixteenStacksSendsNothing) {
    for (uint32_t i = 0; i < 17; ++i) Material(50 + i, kDust, 1, i);
    ASSERT_NE(Open({kMany}), 0u);
    // 17 dust is enough for one piece, so the button is enabled; the number of stacks is checked
    // when the craft is started.
    EXPECT_TRUE(CraftEnabled());
    Click();
    EXPECT_TRUE(Deals().empty());
    EXPECT_NE(PageChild(kVnCraftChildError), 0u) << "the too-many-stacks box";
    EXPECT_TRUE(CraftEnabled()) << "nothing pending";
}

TEST_F(VnCraftTest, ProductsThatCannotBeMadeAndUnknownProducts) {
    Material(31, kShard, 12, 0);
    // Unlike 999, this product is in the item table and gets a row; its definition index has no
    // recipe, so it cannot be crafted.
    vendorfeed::Described(904, 2, 0, 1498, 0, 0, 1); // no definition
    // Three entries are declared, but the four words hold just one, so reading the recipe fails.
    m_table.Add(305, 0, 0, 3, {kShard, 1, 0, 0});     // more entries than held
    vendorfeed::Described(905, 2, 0, 305, 1, 0, 1);
    ASSERT_NE(Open({904, 905, 999}), 0u);
    EXPECT_NE(Row(904), 0u);
    EXPECT_NE(Row(905), 0u);
    EXPECT_EQ(Row(999), 0u) << "not in the item table";
    EXPECT_FALSE(CraftEnabled());
    // The first check ran on 904, the first row; selecting 905 covers the other reason for
    // refusal.
    Select(905);
    EXPECT_FALSE(CraftEnabled());
    // A count of 3 with a null list must be refused before the page is made, as it would have
    // nothing to read its products from.
    const VnCraftRecord missing{{kVnPageCraft, 5, 0, 0}, 1.0f, 3, nullptr};
    EXPECT_EQ(VnFrameAddPage(m_vendor, &missing.head), 0u);
}

} // namespace

} // namespace uivendor_vn_craft_test
