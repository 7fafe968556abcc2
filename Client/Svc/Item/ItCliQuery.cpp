// ItCliQuery: what the windows, the agent view and the character composites read of the item
// state: records, placement and equipment, the own inventory, modifiers, upgrades and PvP
// items, names, descriptions and gold texts.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemType.h"

#include "Base/rtl/Log.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"

using namespace ItemClient;

namespace {

// Answers questions about items and inventories for the rest of the client, reading the shared
// item context and leaving its records as they are. An item id is first turned into a record by
// one of two helpers: Record accepts an item in whatever state and logs a miss, while Described
// also demands the described state and stays silent. Reads of the player's own bags, gold and
// weapon sets go through Own, and reads of another agent go through InventoryOf. Modifier reads
// search the item's packed word list by id and fall back to a value that stands for "none". Texts
// are either handed out from the record or composed anew, depending on the option bits and the
// count.
const char kSource[] = "ItCliApi";

// Valid numbers run from 0 to 339 here and from 0 to 389 for the upgrades. The item rows are
// fetched with ConstItemPvpGetUpgrade and the upgrade rows with ConstItemPvpGetItem, so match the
// limit to the getter and not to the word in its name.
constexpr uint32_t kPvpItemCount = 340;    // the PvP item table
constexpr uint32_t kPvpUpgradeCount = 390; // the PvP upgrade table

// Reads that go through here require the context to exist. ItemCliHasInventory asks
// ItemCliGetContext directly instead, because it has to be able to answer before there is one.
ItemCliContext* Context() {
    ItemCliContext* context = ItemCliGetContext();
    ED_ASSERT(context != nullptr, kSource, 10);
    return context;
}

// The record of an item, or null (logged). The ids these reads take come from the server
// (offers, notifications, agents' items): one the table does not hold is the server's fault,
// and the reads answer "none" for it instead of stopping the program.
CItem* Record(uint32_t itemId) {
    // Id 0 gets no special treatment: it is looked up and logged like other ids. Callers for which
    // 0 simply means "no item" use Described or ItemCliFindItemInfo, which skip the lookup.
    CItem* item = ItemCliFindItem(Context(), itemId);
    if (!item) LogPrintfA(LogProblem, "%s: no item %u", kSource, itemId);
    return item;
}

// One blank look shared by every failed ItemCliGetItemInfo call, so that its callers can read
// through the pointer without a null test.
const ItemCliLook kNoLook{};

// The record of an item whose description came, or null. Ids reach these reads from the server
// (agents' held items, offers, notifications), and the server may send an item's information
// again at any time, which leaves the item undescribed until its description follows: the reads
// below answer "none" for such an item instead of stopping the program.
CItem* Described(uint32_t itemId) {
    // The state bit is tested on each call and not remembered, since an item can lose it again. A
    // record found here may therefore be refused a moment later.
    CItem* item = itemId ? ItemCliFindItem(Context(), itemId) : nullptr;
    return item && (item->state & kItemCliStateDescribed) ? item : nullptr;
}

// The agent view asks with the held item ids the server reported: an item the table does not
// hold, or holds without its name message yet, answers 0.
bool HeldItemDescribed(uint32_t itemId) {
    const CItem* item = itemId ? ItemCliFindItem(Context(), itemId) : nullptr;
    return item && (item->state & kItemCliStateDescribed);
}

// The own inventory, or an empty one while there is none: the server may send other agents'
// inventories and bags before the own one (or after it ended), and the windows that hear of
// them ask the own reads, which then answer none (agent 0, no gold, no bags, no weapons).
CInventory* Own() {
    static CInventory none;
    CInventory* own = Context()->own;
    return own ? own : &none;
}

// The inventory of an agent, or null (logged): agent ids come from the server as well.
CInventory* InventoryOf(uint32_t agent) {
    CInventory* inv = ItemCliInventoryFind(agent);
    if (!inv) LogPrintfA(LogProblem, "%s: agent %u has no inventory", kSource, agent);
    return inv;
}

// The first word of `id` in a modifier list, or null.
const uint32_t* FindModifier(const uint32_t* words, uint32_t count, uint32_t id) {
    // The list ends at kItemModEnd or after count words, whichever comes first, so words behind
    // the end mark are not seen. With several words of the same id the first wins; a caller that
    // needs them all must loop itself, as ItemCliCanApplyUpgrade does. The result points into the
    // list and holds only while the list is unchanged.
    for (uint32_t i = 0; i < count; ++i) {
        if (words[i] == kItemModEnd) break;
        if (ItemModId(words[i]) == id) return &words[i];
    }
    return nullptr;
}
const uint32_t* FindModifier(const CItem* item, uint32_t id) {
    return FindModifier(item->modifiers.data(), uint32_t(item->modifiers.size()), id);
}
// Returns `otherwise` both for an item that is not described and for one that lacks the modifier,
// so the caller cannot tell these apart. It should be a value that a real modifier word would not
// carry, unless the mix-up does no harm.
uint32_t ModValue(uint32_t itemId, uint32_t id, uint32_t otherwise) {
    const CItem* item = Described(itemId);
    const uint32_t* w = item ? FindModifier(item, id) : nullptr;
    return w ? ItemModV(*w) : otherwise;
}
// Works like ModValue but takes the A part of the word instead of V.
uint32_t ModA(uint32_t itemId, uint32_t id, uint32_t otherwise) {
    const CItem* item = Described(itemId);
    const uint32_t* w = item ? FindModifier(item, id) : nullptr;
    return w ? ItemModA(*w) : otherwise;
}

// The range test comes before the lookup because kinds arrive from callers unchecked, and
// kItemCliBagKindNone is among the values they may pass.
CBag* OwnBag(uint32_t kind) { return kind < kItemCliBagKinds ? ItemCliInvGetBag(Own(), kind) : nullptr; }

// The three texts one run of the composer yields. They start as null, so a text the composer does
// not set reads as absent.
struct Composed {
    CodedString name = nullptr;
    CodedString singular = nullptr;
    CodedString description = nullptr;
};

Composed ComposeItem(CItem* item, uint32_t options, uint32_t count, uint32_t code) {
    Composed c;
    // A count of 0 means the item's own quantity: for a stack of 7, count 0 composes for 7 and
    // count 1 composes for one piece.
    ItemNameCompose(&Context()->composer, item->nameString.c_str(), count ? count : item->quantity, item->look.type,
                    code, options, item->look.flags, item->look.value, item->extraValue,
                    uint32_t(item->modifiers.size()), item->modifiers.data(), &c.name, &c.singular, &c.description);
    return c;
}

// Adds the texts that belong to this particular item and are not part of what the composer was
// given. It must run on stored and composed descriptions alike, which is why both description
// reads end here.
CodedString AddToDescription(CItem* item, uint32_t options, CodedString description) {
    // Text 2 is put between the description and the addition only when there is a description
    // already; otherwise the addition stands alone. The note below follows the same rule and so
    // lands after the custom text when both apply.
    if ((options & 0x4) && item->customText) {
        CodedString custom = TextEncodeParams(2503, kTextParamStr1, item->customText->c_str(), kTextParamEnd);
        description = description ? TextConcat(TextAppend(description, 2), custom) : custom;
    }
    if ((options & 0x10) && (item->look.flags & kItemCliFlagNote))
        description = description ? TextAppend(TextAppend(description, 2), 77462) : TextEncode(77462);
    return description;
}

} // namespace

// ---- Item records ---------------------------------------------------------------------------------

uint32_t ItemCliItemExists(uint32_t itemId) { return ItemCliFindItem(ItemCliGetContext(), itemId) ? 1 : 0; }
// Never returns null: an unknown id is logged and gets the blank look. ItemCliFindItemInfo is the
// quiet variant, which returns null and leaves the test to the caller.
const ItemCliLook* ItemCliGetItemInfo(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item ? &item->look : &kNoLook;
}
const ItemCliLook* ItemCliFindItemInfo(uint32_t itemId) {
    const CItem* item = itemId ? ItemCliFindItem(Context(), itemId) : nullptr;
    return item ? &item->look : nullptr;
}
uint32_t ItemCliIsItemDescribed(uint32_t itemId) { return HeldItemDescribed(itemId) ? 1 : 0; }
uint32_t ItemCliGetQuantity(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item ? item->quantity : 0;
}
// An unknown item answers kItemCliDefNone, the same value a known item without a definition holds.
uint32_t ItemCliGetItemDefIndex(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item ? item->defIndex : kItemCliDefNone;
}
uint32_t ItemCliGetItemDefByte(uint32_t itemId) {
    const CItem* item = Record(itemId);
    // The byte counts only together with a definition index, so without one the answer is 0
    // whatever the field holds.
    return !item || item->defIndex == kItemCliDefNone ? 0 : item->defByte;
}
// Until the description arrives the answer is "any profession", so a caller that must not let an
// item through too early has to ask ItemCliIsItemDescribed as well.
uint32_t ItemCliGetItemProfession(uint32_t itemId) {
    const CItem* item = Described(itemId);
    return item ? item->profession : kItemCliProfessionAny;
}
// An unknown item answers 0, which is also a possible slot number. ItemCliIsPlaced tells whether
// the item is placed at all.
uint32_t ItemCliGetItemSlot(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item ? item->slot : 0;
}
uint32_t ItemCliGetWeaponSetMask(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item ? item->weaponSetMask : 0;
}
uint32_t ItemCliIsPlaced(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item && (item->state & kItemCliStatePlaced) ? 1 : 0;
}
uint32_t ItemCliHasCustomText(uint32_t itemId) {
    const CItem* item = Described(itemId);
    return item && item->customText ? 1 : 0;
}
uint32_t ItemCliCanCustomize(uint32_t itemId) {
    const CItem* item = Record(itemId);
    // Stacks are refused: a quantity of 2 fails. An item that already carries a custom text is
    // refused too, as is one whose flags forbid it.
    return item && item->quantity <= 1 && !item->customText && !(item->look.flags & kItemCliFlagNoCustomize) ? 1 : 0;
}

// Shared by the two public reads below, which differ only in the expected mark. The flag test is
// reduced to a bool before it is compared with `marked`, so for a described item exactly one of
// the two succeeds. On failure the code is set to 0, and the return value tells that from a real
// code of 0.
static uint32_t KindCode(uint32_t itemId, uint32_t* code, bool marked) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    const bool ok = item && (item->state & kItemCliStateDescribed) &&
                    ((item->look.flags & kItemCliFlagKindMarked) != 0) == marked;
    if (code) *code = ok ? item->kindCode : 0;
    return ok ? 1 : 0;
}
uint32_t ItemCliGetKindCode(uint32_t itemId, uint32_t* code) { return KindCode(itemId, code, false); }
uint32_t ItemCliGetKindCodeMarked(uint32_t itemId, uint32_t* code) { return KindCode(itemId, code, true); }

// ---- Placement and equipment ----------------------------------------------------------------------

uint32_t ItemCliGetItemBagKind(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item && item->holdingBag ? item->holdingBag->kind : kItemCliBagKindNone;
}

// An item's slot is its position in whatever bag holds it, so it names an equipment slot only when
// that bag is of the equipment type. An item at position 5 of another bag answers
// kItemCliEquipSlotNone and not 5.
uint32_t ItemCliGetEquippedSlot(uint32_t itemId) {
    const CItem* item = Record(itemId);
    return item && item->holdingBag && item->holdingBag->type == kItemCliBagEquipment ? item->slot : kItemCliEquipSlotNone;
}

uint32_t ItemCliGetItemOwnerAgent(uint32_t itemId) {
    const CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    if (!item) return 0;
    // An item lying in a bag belongs to that bag's inventory. One that lies in no bag may be a bag
    // itself, and then the inventory of its own bag decides. An item with neither has no owner and
    // answers 0.
    const CBag* bag = item->holdingBag ? item->holdingBag : item->ownBag;
    return bag && bag->inventory ? bag->inventory->agentId : 0;
}

void ItemCliGetContainerInfo(uint32_t itemId, uint32_t* kind, uint32_t* occupied) {
    const CItem* item = Record(itemId);
    // Both conditions are needed: the type alone does not mean that a bag object is attached yet.
    // Otherwise the outputs are kItemCliBagKindNone and 0, so they are set in either case.
    const bool container = item && item->look.type == 3 && item->ownBag;
    if (kind) *kind = container ? item->ownBag->kind : kItemCliBagKindNone;
    if (occupied) *occupied = container ? item->ownBag->occupied : 0;
}

uint32_t ItemCliIsEquippable(uint32_t itemId) {
    const CItem* item = Described(itemId);
    // An item held in a bag of kind 6 is never equippable, whatever its type. An item in no bag
    // passes this test.
    if (!item || (item->holdingBag && item->holdingBag->kind == 6)) return 0;
    // Type 0 is ruled out by name and not by its slot bit. ItemCliGetEquipSlotMask makes no such
    // exception, so a nonzero mask does not by itself mean the item is equippable.
    return ItemTypeSlotBit(item->look.type) != 0 && item->look.type != 0 ? 1 : 0;
}

uint32_t ItemCliGetEquipSlotMask(uint32_t itemId) {
    const CItem* item = Described(itemId);
    return item ? ItemTypeSlotBit(item->look.type) : 0;
}
uint32_t ItemCliGetTypeEquipSlot(uint32_t type) { return ItemTypeGetSlot(type); }
uint32_t ItemCliIsCarriedBagKind(uint32_t kind) { return kind <= 4 ? 1 : 0; }

uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* active) {
    // The slot number comes from the calling code and is asserted, while the agent may be unknown
    // and only leads to 0.
    ED_ASSERT(slot < kItemCliEquipSlots, kSource, 20);
    CInventory* inv = InventoryOf(agent);
    CItem* item = nullptr;
    // The slot list is checked for its real size as well, since it may be shorter than
    // kItemCliEquipSlots.
    if (inv && inv->equipment && slot < inv->equipment->slots.size()) item = inv->equipment->slots[slot];
    if (active) *active = item ? ItemCliInvIsItemActive(inv, item) : 0;
    return item ? item->itemId : 0;
}

void ItemCliGetCarriedItemIds(uint32_t agent, uint32_t max, uint32_t* ids, uint32_t* count) {
    CInventory* inv = InventoryOf(agent);
    // The same counter is handed to both collecting calls, so it must start at 0 and must not be
    // reset between them. An agent without an inventory reports 0 and leaves `ids` untouched.
    uint32_t n = 0;
    if (inv) {
        ItemCliInvCollectItems(inv, 1, max, ids, &n);
        ItemCliInvCollectItems(inv, 2, max, ids, &n);
    }
    if (count) *count = n;
}

// ---- Own inventory ---------------------------------------------------------------------------------

uint32_t ItemCliHasInventory() {
    ItemCliContext* context = ItemCliGetContext();
    return context && context->own ? 1 : 0;
}
uint32_t ItemCliGetInventoryAgent() { return Own()->agentId; }
uint32_t ItemCliGetGold() { return Own()->gold; }
uint32_t ItemCliGetStorageGold() { return Own()->storageGold; }
uint32_t ItemCliGetStorageBagCount() { return Own()->storageBags; }

uint32_t ItemCliGetBagId(int32_t kind) {
    CInventory* own = Own();
    if (kind < 0) return 0;
    // kItemCliBagKindNone asks for the equipment bag here. The test has to come before OwnBag,
    // which looks only among the kinds below kItemCliBagKinds.
    if (uint32_t(kind) == kItemCliBagKindNone) return own->equipment ? own->equipment->bagId : 0;
    const CBag* bag = OwnBag(uint32_t(kind));
    return bag ? bag->bagId : 0;
}
uint32_t ItemCliGetBagItemCount(uint32_t kind) {
    const CBag* bag = OwnBag(kind);
    return bag ? bag->occupied : 0;
}
// Gives the item that is the bag itself, not one inside it. A bag without such an item answers 0,
// just like a missing bag.
uint32_t ItemCliGetBagItem(uint32_t kind) {
    const CBag* bag = OwnBag(kind);
    return bag && bag->bagItem ? bag->bagItem->itemId : 0;
}
uint32_t ItemCliGetBagSlotCount(uint32_t kind) {
    const CBag* bag = OwnBag(kind);
    return bag ? uint32_t(bag->slots.size()) : 0;
}
uint32_t ItemCliGetBagItemIds(uint32_t kind, std::vector<uint32_t>* out) {
    // Without the bag the function returns 0 and does not touch `out`, so a caller that reuses its
    // vector should go by the return value.
    CBag* bag = OwnBag(kind);
    if (!bag) return 0;
    return ItemCliInvListBagItems(bag, out);
}

uint32_t ItemCliFindCarriedItemByKindCode(uint32_t kindCode, uint32_t afterItemId) {
    CInventory* own = Own();
    CItem* after = afterItemId ? Record(afterItemId) : nullptr;
    // A starting item that is unknown, or that lies outside the own inventory, ends the search
    // with 0. Passing null on instead would mean "no starting item", and a caller stepping from
    // hit to hit could then begin again and loop forever.
    if (afterItemId && !after) return 0;
    if (after && (!after->holdingBag || after->holdingBag->inventory != own)) return 0;
    const CItem* item = ItemCliInvFindItemByKindCode(own, kItemCliBagCarried, kindCode, after);
    return item ? item->itemId : 0;
}

uint32_t ItemCliGetActiveWeaponSet() { return Own()->activeSet; }

void ItemCliGetWeaponSet(uint32_t set, ItemCliWeaponSetIds* out) {
    ED_ASSERT(out != nullptr, kSource, 30);
    ItemCliInvGetWeaponSet(Own(), set, &out->mainId, &out->offId, nullptr);
}

uint32_t ItemCliGetEquipmentRecord(uint32_t agent, ItemEquipmentRecord* out) {
    ED_ASSERT(out != nullptr, kSource, 31);
    CInventory* inv = InventoryOf(agent);
    // Only a record in state 1 is given out, as a copy. In the other cases `out` is reset to an
    // empty record, so nothing from an earlier call remains in it.
    if (inv && inv->record && inv->record->state == 1) {
        *out = *inv->record;
        return 1;
    }
    *out = ItemEquipmentRecord{};
    return 0;
}

// Applies the same test as ItemCliGetEquipmentRecord but looks the agent up directly, so asking
// about an agent without an inventory writes nothing to the log.
uint32_t ItemCliHasEquipmentRecord(uint32_t agent) {
    const CInventory* inv = ItemCliInventoryFind(agent);
    return inv && inv->record && inv->record->state == 1 ? 1 : 0;
}

// ---- Modifiers ---------------------------------------------------------------------------------------

uint32_t ItemCliGetBookId(uint32_t itemId) { return ModValue(itemId, 647, kItemCliBookNone); }
uint32_t ItemCliGetModifier648Value(uint32_t itemId) { return ModValue(itemId, 648, 0); }
// Only items of type 8 have a target type. For others, and when modifier 603 is absent, the answer
// is kItemTypeCount, one past the last type, which must not be used as an index.
uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId) {
    const CItem* item = Described(itemId);
    if (!item || item->look.type != 8) return kItemTypeCount;
    return ModA(itemId, 603, kItemTypeCount);
}
uint32_t ItemCliGetProfessionModifier(uint32_t itemId) { return ModA(itemId, 587, 14); }
uint32_t ItemCliGetModifier598Value(uint32_t itemId) { return ModValue(itemId, 598, 0); }
uint32_t ItemCliGetStanceVariant(uint32_t itemId) {
    return HeldItemDescribed(itemId) ? ItemCliGetModifier598Value(itemId) : 0;
}
// There are two different "none" answers: 0 while the item is not described, and 14 when it is
// described but has no modifier 587.
uint32_t ItemCliGetWeaponSoundType(uint32_t itemId) {
    return HeldItemDescribed(itemId) ? ItemCliGetProfessionModifier(itemId) : 0;
}
uint32_t ItemCliGetModifier590Value(uint32_t itemId, uint32_t* value) {
    const CItem* item = Described(itemId);
    const uint32_t* w = item ? FindModifier(item, 590) : nullptr;
    if (value) *value = w ? ItemModV(*w) : 0;
    return w ? ItemModV(*w) : 14;
}
uint32_t ItemCliGetModifier592A(uint32_t itemId) { return ModA(itemId, 592, 41); }
uint32_t ItemCliGetModifier606A(uint32_t itemId) { return ModA(itemId, 606, 10); }
uint32_t ItemCliGetModifier614Value(uint32_t itemId) { return ModValue(itemId, 614, 0); }
uint32_t ItemCliGetUnlockCost(uint32_t itemId) { return HeldItemDescribed(itemId) ? ItemCliGetModifier614Value(itemId) : 0; }
uint32_t ItemCliGetModifier603(uint32_t itemId) {
    return HeldItemDescribed(itemId) ? ItemCliGetUpgradeTargetType(itemId) : kItemTypeCount;
}

// ---- Upgrades and PvP items ------------------------------------------------------------------------

uint32_t ItemCliCanApplyUpgrade(uint32_t targetId, uint32_t upgradeId) {
    const CItem* target = Described(targetId);
    const CItem* upgrade = Described(upgradeId);
    if (!target || !upgrade || upgrade->look.type != 8) return 0;
    // An upgrade bound to a profession fits only a target of that same profession; a target open
    // to any profession does not match it.
    if (upgrade->profession != kItemCliProfessionAny && upgrade->profession != target->profession) return 0;
    if (!ItemTypeAcceptsUpgrade(upgrade->look.flags, target->look.type, target->look.flags, 1)) return 0;
    // An upgrade may carry several 603 words, one per component type, and a single accepted one is
    // enough. ModA would see only the first: if that one is refused and the second accepted, this
    // loop still returns 1.
    for (uint32_t w : upgrade->modifiers) {
        if (w == kItemModEnd) break;
        if (ItemModId(w) == 603 && ItemTypeAcceptsComponent(ItemModA(w), target->look.type)) return 1;
    }
    return 0;
}

// The PvP item table (340 rows: in use when the first word is set; name text, type in the
// first value, flag word in the second, modifiers) and the PvP upgrade table (390 rows:
// name text, flag word in the first value).
uint32_t ItemCliGetPvpItemNumber(uint32_t itemId) {
    const CItem* item = Described(itemId);
    if (!item || !(item->look.flags & kItemCliFlagPvp)) return 0;
    const uint32_t* w = FindModifier(item, 630);
    const uint32_t n = w ? ItemModV(*w) : 0;
    // The range test stands first so that the table is not read out of bounds: 339 is looked up,
    // 340 is not. Since 0 means "no PvP item", row 0 cannot be reported.
    return n < kPvpItemCount && ConstItemPvpGetUpgrade(n)->key != 0 ? n : 0;
}

void ItemCliGetPvpItemName(uint32_t number, uint32_t options, CodedString* name, CodedString* description) {
    ED_ASSERT(number < kPvpItemCount, kSource, 40);
    const ConstItemPvpUpgradeRow* row = ConstItemPvpGetUpgrade(number);
    // The name is composed as for one piece, from the row's own type and modifiers, with the
    // lowest bit of its flag word cleared. No singular text is asked for.
    ItemNameCompose(&Context()->composer, TextEncode(row->name), 1, row->values[kConstPvpItemType], 0, options,
                   row->values[kConstPvpItemFlags] & ~1u,
                    0, 0, row->modifiers.count, row->modifiers.ids, name, nullptr, description);
}

uint32_t ItemCliGetPvpItemRequirement(uint32_t number, uint32_t* a, uint32_t* b) {
    ED_ASSERT(number < kPvpItemCount, kSource, 41);
    const ConstItemPvpUpgradeRow* row = ConstItemPvpGetUpgrade(number);
    // 51 and 0 are the answers for a row that has neither modifier 633 nor modifier 1.
    uint32_t ra = 51, rb = 0;
    for (uint32_t i = 0; i < row->modifiers.count; ++i) {
        const uint32_t w = row->modifiers.ids[i];
        if (w == kItemModEnd) break;
        // Modifier 633 ends the search at once and is the only case that returns 1. Modifier 1 is
        // merely remembered, a later one replacing an earlier. With modifier 1 holding A 9 and B
        // 2, followed by 633 holding A 5 and B 3, the outputs are 5 and 3; without the 633 word
        // they are 9 and 2 and the return value is 0.
        if (ItemModId(w) == 633) {
            if (a) *a = ItemModA(w);
            if (b) *b = ItemModB(w);
            return 1;
        }
        if (ItemModId(w) == 1) {
            ra = ItemModA(w);
            rb = ItemModB(w);
        }
    }
    if (a) *a = ra;
    if (b) *b = rb;
    return 0;
}

void ItemCliGetPvpUpgradeName(uint32_t number, uint32_t options, uint32_t modifierCount, const uint32_t* modifiers,
                              CodedString* name, CodedString* description) {
    ED_ASSERT(number < kPvpUpgradeCount, kSource, 42);
    const ConstItemPvpItemRow* row = ConstItemPvpGetItem(number);
    // The type is fixed at 8, the one the upgrade checks above require. The modifiers come from
    // the caller, unlike those of a PvP item, which are taken from its row.
    ItemNameCompose(&Context()->composer, TextEncode(row->name), 1, 8, 0, options, row->values[kConstPvpUpgradeFlags] & ~1u, 0, 0,
                    modifierCount, modifiers, name, nullptr, description);
}

// ---- Texts --------------------------------------------------------------------------------------------

CodedString ItemCliGetItemName(uint32_t itemId, uint32_t options, uint32_t count) {
    CItem* item = Described(itemId);
    if (!item) return nullptr;
    // The stored name serves only when both low option bits are set and no count is given. Options
    // 3 with count 0 returns it; options 3 with count 5 composes the name, and options 1 composes
    // the singular. The stored text belongs to the item, so the pointer should not be kept beyond
    // a change to the record.
    if ((options & 3) == 3 && count == 0) return item->name.c_str();
    const Composed c = ComposeItem(item, options, count, 0);
    return (options & 2) ? c.name : c.singular;
}

CodedString ItemCliGetItemDescription(uint32_t itemId, uint32_t options, uint32_t code) {
    CItem* item = Described(itemId);
    if (!item) return nullptr;
    CodedString description;
    // 0xE5 stands for bits 0x01, 0x04, 0x20, 0x40 and 0x80: the stored description is used only
    // when all five are set and no code is given. Bit 0x10 may be missing, because the note it
    // controls is added afterwards and is not taken from the stored text.
    if (code == 0 && (options & 0xE5) == 0xE5)
        description = item->description ? item->description->c_str() : nullptr;
    else
        description = ComposeItem(item, options, 0, code).description;
    return AddToDescription(item, options, description);
}

void ItemCliDescribeItem(uint32_t itemId, uint32_t options, uint32_t count, uint32_t code, CodedString* name,
                         CodedString* description) {
    CItem* item = Described(itemId);
    if (!item) {
        // The outputs are cleared even on failure, so callers do not show the texts of a previous
        // item.
        if (name) *name = nullptr;
        if (description) *description = nullptr;
        return;
    }
    CodedString n, d;
    // 0xFD is the low eight bits without 0x02, because that bit only chooses between the two
    // stored names. With count 0, options 0xFF gives the name and 0xFD the singular name. With a
    // bit such as 0x20 missing, or a count given, the texts are composed.
    if ((options & 0xFD) == 0xFD && count == 0) {
        n = (options & 2) ? item->name.c_str() : item->singularName.c_str();
        d = item->description ? item->description->c_str() : nullptr;
    } else {
        const Composed c = ComposeItem(item, options, count, code);
        n = (options & 2) ? c.name : c.singular;
        d = c.description;
    }
    if (name) *name = n;
    // The additions are built only when a description is wanted, and on both paths, since the
    // stored description goes through the same step.
    if (description) *description = AddToDescription(item, options, d);
}

void ItemCliDescribeItemPlain(uint32_t itemId, uint32_t options, uint32_t count, CodedString* name,
                              CodedString* description) {
    ItemCliDescribeItem(itemId, options, count, 0, name, description);
}

CodedString ItemCliGetTypeName(uint32_t type) {
    // The type is checked before the table is read. An unknown type yields the encoded kTextIdNone
    // and not a null pointer, unlike the item texts above.
    const ConstItemTypeRow* row = type < kConstItemTypeCount ? ConstItemGetType(type) : nullptr;
    return TextEncode(row ? row->name : kTextIdNone);
}

CodedString ItemCliFormatGold(uint32_t amount, uint32_t flag) { return ItemNamePriceText(amount, flag); }
