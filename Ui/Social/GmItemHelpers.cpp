// GmItemHelpers: see GmItemHelpers.h.
#include "Ui/Social/GmItemHelpers.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"

namespace {

const char kSource[] = "GmItemHelpers";

// Nine slot bits in all: the two hand bits and the seven body bits do not overlap and together
// make 0x1FF.
constexpr uint32_t kMaskAll = 0x1FF, kMaskHands = 0x3, kMaskBody = 0x1FC;
constexpr uint32_t kFlagNotDyeable = 0x200;
constexpr uint32_t kTypeDye = 10;

void PlaySound(uint32_t file) { UiSoundPlay(UiFileName(file), false); }

uint32_t ControlledAgent() { return CharCliGetControlledAgent(); }

} // namespace

bool GmEquipMaskHasBodySlot(uint32_t mask) {
    ED_ASSERT((mask & ~kMaskAll) == 0, kSource, 10);
    return (mask & kMaskBody) != 0;
}

bool GmEquipMaskHasHandSlot(uint32_t mask) {
    ED_ASSERT((mask & ~kMaskAll) == 0, kSource, 11);
    return (mask & kMaskHands) != 0;
}

bool GmItemCanBeDyed(uint32_t item) {
    const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
    if (!look || (look->flags & kFlagNotDyeable) || look->type == kTypeDye) return false;
    // The agent is tested before the inventory lookup because that lookup asserts on 0. The
    // inventory must be nonzero too, or an item without an owner would match a character without
    // an inventory.
    const uint32_t agent = ControlledAgent();
    const uint32_t inventory = agent ? GmItemInventoryOf(agent) : 0;
    return inventory != 0 && ItemCliGetItemOwnerAgent(item) == inventory;
}

uint32_t GmItemCharacterOf(uint32_t inventory) {
    ED_ASSERT(inventory != 0, kSource, 20);
    if (!inventory) return 0;
    // The player's inventory is compared first, and its id is read only once one exists. Heroes
    // are found by walking the enumeration, as the search here is by inventory and not by agent.
    if (ItemCliHasInventory() && inventory == ItemCliGetInventoryAgent()) return ControlledAgent();
    uint32_t cursor = 0;
    while (const CharCliHeroAgent* hero = CharCliHeroEnumAgents(&cursor))
        if (hero->inventory == inventory) return hero->agent;
    return 0;
}

uint32_t GmItemInventoryOf(uint32_t agent) {
    ED_ASSERT(agent != 0, kSource, 21);
    if (!agent) return 0;
    // A player without an inventory yields 0 here and is not looked up among the heroes.
    if (agent == ControlledAgent()) return ItemCliHasInventory() ? ItemCliGetInventoryAgent() : 0;
    const CharCliHeroAgent* hero = CharCliHeroFindByAgent(agent);
    return hero ? hero->inventory : 0;
}

void GmItemUse(uint32_t item, uint32_t agent) {
    ED_ASSERT(item != 0 && agent != 0, kSource, 30);
    if (!item || !agent) return;
    PlaySound(kGmItemSoundUse);
    if (agent == ControlledAgent()) {
        CharCliItemCommand54(item);
    } else if (CharCliHeroFindByAgent(agent)) {
        // The hero request takes the agent first and then the item.
        CharCliItemCommand55(agent, item);
    } else {
        // The agent came from a window's notification (the equipment panel's character): one
        // that is gone by now is not an error of the caller.
        LogReport(2, kSource, __LINE__, "item %u: agent %u is neither the player's nor a hero's, not used", item, agent);
    }
}

uint32_t GmItemUnequipTo(uint32_t agent, uint32_t equipSlot, int32_t bag, uint32_t slot) {
    ED_ASSERT(agent != 0, kSource, 40);
    if (!agent) return 0;
    PlaySound(kGmItemSoundUnequip);
    // The requests take a bag id, not the bag index passed in, so the index is translated; a
    // negative index becomes id 0.
    const uint32_t bagId = bag < 0 ? 0 : ItemCliGetBagId(bag);
    if (agent == ControlledAgent()) return CharCliItemCommand85(equipSlot, bagId, slot) ? 1 : 0;
    if (CharCliHeroFindByAgent(agent)) return CharCliItemCommand86(agent, equipSlot, bagId, slot) ? 1 : 0;
    LogReport(2, kSource, __LINE__, "agent %u is neither the player's nor a hero's, nothing taken off", agent);
    return 0;
}

uint32_t GmItemMoveTo(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot) {
    ED_ASSERT(item != 0 && count != 0 && bag <= kGmItemBagLast, kSource, 50);
    if (!item || !count || bag > kGmItemBagLast) return 0;
    if (!ItemCliItemExists(item)) {
        LogReport(2, kSource, __LINE__, "item %u is not in the item table, not moved", item);
        return 0;
    }
    uint32_t kind = kItemCliBagKindNone, value = 0;
    ItemCliGetContainerInfo(item, &kind, &value);
    // A bag with contents ends here with its container value, so a nonzero result alone does not
    // prove that a request went out.
    if (kind != kItemCliBagKindNone && value != 0) return value;
    const uint32_t equipped = ItemCliGetEquippedSlot(item);
    const uint32_t quantity = ItemCliGetQuantity(item);
    // Tested ahead of the bag and stack cases, so an equipped item is always taken off through the
    // character service. That request carries no count, which is why only the whole quantity is
    // accepted: a count of 2 for a quantity of 1 is refused.
    if (equipped != kGmEquipSlotNone) {
        if (count != quantity) {
            LogReport(2, kSource, __LINE__, "equipped item %u: count %u is not its quantity %u, not moved", item, count,
                      quantity);
            return 0;
        }
        // The item service names the owner by inventory id, but taking off needs the character's
        // agent, hence the translation. Zero is kept from the lookup, which asserts on it.
        const uint32_t inventory = ItemCliGetItemOwnerAgent(item);
        const uint32_t owner = inventory ? GmItemCharacterOf(inventory) : 0;
        if (!owner) {
            LogReport(2, kSource, __LINE__, "equipped item %u has no character, not moved", item);
            return 0;
        }
        return GmItemUnequipTo(owner, equipped, int32_t(bag), slot);
    }
    // Only an empty bag gets this far, and it goes out through its own request whatever the count.
    if (kind != kItemCliBagKindNone) return ItemCliUnequipBag(item, bag, slot) ? 1 : 0;
    // With a stack of 250, a count of 250 moves the stack itself and a count of 100 goes to the
    // split request.
    if (count == quantity) return ItemCliMoveItem(item, int32_t(bag), slot) ? 1 : 0;
    return ItemCliSplitStack(item, count, int32_t(bag), slot) ? 1 : 0;
}
