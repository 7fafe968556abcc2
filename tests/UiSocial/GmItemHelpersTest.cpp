// The item helpers on an item service filled through its messages: the slot masks, the two
// kinds of character ids, and which request a move, a use and an unequip send (their record
// words as the game connection would carry them), with the stale-data refusals.
#include "tests/UiSocial/ItemHarness.h"

#include "Ui/Social/GmItemHelpers.h"

using namespace itemtest;

namespace {

class GmItemHelpersTest : public ItemHarness {};

TEST_F(GmItemHelpersTest, MasksTellBodyFromHands) {
    const struct { uint32_t mask; bool body, hand; } cases[] = {
        {0, false, false}, {0x1, false, true}, {0x2, false, true}, {0x4, true, false},
        {0x100, true, false}, {0x103, true, true}, {0x1FF, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmEquipMaskHasBodySlot(c.mask), c.body) << c.mask;
        EXPECT_EQ(GmEquipMaskHasHandSlot(c.mask), c.hand) << c.mask;
    }
}

TEST_F(GmItemHelpersTest, CharacterAndInventoryIdsMapBothWays) {
    EXPECT_EQ(GmItemInventoryOf(kAgent), kInventory);
    EXPECT_EQ(GmItemInventoryOf(kHeroAgent), kHeroInventory);
    EXPECT_EQ(GmItemInventoryOf(99), 0u);
    EXPECT_EQ(GmItemCharacterOf(kInventory), kAgent);
    EXPECT_EQ(GmItemCharacterOf(kHeroInventory), kHeroAgent);
    EXPECT_EQ(GmItemCharacterOf(55), 0u);
}

TEST_F(GmItemHelpersTest, MovesSendTheRequestTheItemsPlaceAsks) {
    // 11: a stack of 20 in bag 0; 12: an armour piece worn by the player (slot 4), 13: by the
    // hero; 14: a bag item lying in bag 0.
    itemfeed::Item(11, 11, 0, 20);
    itemfeed::Place(kInventory, 11, kBag0, 0);
    itemfeed::Item(12, 4);
    itemfeed::Place(kInventory, 12, kEquipmentBag, 4);
    itemfeed::Item(13, 4);
    itemfeed::Place(kHeroInventory, 13, kHeroEquipmentBag, 2);
    const struct { uint32_t item, count, bag, slot, result; Words sent; } cases[] = {
        {11, 20, 0, 5, 1, {120, 11, kBag0, 5}},
        {11, 6, 0, 5, 1, {123, 11, 6, kBag0, 5}},
        {11, 21, 0, 5, 0, {}},                       // more than the stack: the service refuses
        {12, 1, 0, 7, 1, {85, 4, kBag0, 7}},
        {13, 1, 0, 255, 1, {86, kHeroAgent, 2, kBag0, 255}},
        {12, 2, 0, 7, 0, {}},                        // stale count of an equipped item
        {404, 1, 0, 7, 0, {}},                       // an item the table does not know
    };
    for (const auto& c : cases) {
        Sent().clear();
        EXPECT_EQ(GmItemMoveTo(c.item, c.count, c.bag, c.slot), c.result) << c.item << " " << c.count;
        if (c.sent.empty()) EXPECT_TRUE(Sent().empty()) << c.item << " " << c.count;
        else EXPECT_EQ(Sent(), std::vector<Words>{c.sent}) << c.item << " " << c.count;
    }
    EXPECT_GE(LogLines().size(), 2u);
}

TEST_F(GmItemHelpersTest, ABagItemHoldingItemsIsNotMovedAndItsValueAnswers) {
    // Bag item 20 provides bag 1 (id 110) holding one item; bag item 21 provides bag 2, empty.
    itemfeed::Item(20, 3);
    itemfeed::Item(21, 3);
    itemfeed::Bag(kInventory, itemfeed::kCarried, 1, 110, 5, 20);
    itemfeed::Bag(kInventory, itemfeed::kCarried, 2, 111, 5, 21);
    itemfeed::Item(22, 11);
    itemfeed::Place(kInventory, 22, 110, 0);
    uint32_t kind = 0, value = 0;
    ItemCliGetContainerInfo(20, &kind, &value);
    ASSERT_NE(value, 0u);
    EXPECT_EQ(GmItemMoveTo(20, 1, 0, 3), value);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(GmItemMoveTo(21, 1, 0, 3), 1u);
    EXPECT_EQ(Sent(), std::vector<Words>{(Words{131, 21, kBag0, 4})}) << "the empty bag moves with its item";
}

TEST_F(GmItemHelpersTest, UseAndUnequipGoToThePlayerOrTheHero) {
    itemfeed::Item(30, 4);
    GmItemUse(30, kAgent);
    GmItemUse(30, kHeroAgent);
    GmItemUse(30, 99); // nobody's: logged, nothing sent
    EXPECT_EQ(Sent(), (std::vector<Words>{{54, 30}, {55, kHeroAgent, 30}}));
    Sent().clear();
    EXPECT_EQ(GmItemUnequipTo(kAgent, 3, -1, 0), 1u);
    EXPECT_EQ(GmItemUnequipTo(kHeroAgent, 5, 0, 9), 1u);
    EXPECT_EQ(Sent(), (std::vector<Words>{{85, 3, 0, 0}, {86, kHeroAgent, 5, kBag0, 9}}));
}

TEST_F(GmItemHelpersTest, OnlyTheOwnCharactersDyeableItemsTakeADye) {
    itemfeed::Item(40, 4);
    itemfeed::Place(kInventory, 40, kBag0, 1);
    itemfeed::Item(41, 4, 0x200); // not dyeable
    itemfeed::Place(kInventory, 41, kBag0, 2);
    itemfeed::Item(42, 10); // a dye
    itemfeed::Place(kInventory, 42, kBag0, 3);
    itemfeed::Item(43, 4); // the hero's
    itemfeed::Place(kHeroInventory, 43, kHeroEquipmentBag, 3);
    const struct { uint32_t item; bool dyeable; } cases[] = {{40, true}, {41, false}, {42, false}, {43, false}, {0, false}, {404, false}};
    for (const auto& c : cases) EXPECT_EQ(GmItemCanBeDyed(c.item), c.dyeable) << c.item;
}

} // namespace
