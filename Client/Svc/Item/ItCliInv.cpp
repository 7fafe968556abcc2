// ItCliInv: inventories, the bag table, bags and slots, the equipment set, weapon sets, the
// held bundle, gold and the equipment record, with every announcement to the windows.
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemType.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <initializer_list>

using namespace ItemClient;

namespace {

// Ties three views of the same facts together: the slots of each bag, the placement fields an item
// holds about itself, and what the windows have been told. A bag must be initialised before it is
// attached, because attaching reads its type, kind and slots. Items then go in and out through the
// place and remove operations, which update slot and item first and announce afterwards. A change
// in hand slot 0 or 1 of the equipment is also written into the active weapon set, and the sets in
// turn keep a bit mask on each item. The context's table holds the bags and its map the
// inventories; items are only pointed to here.
const char kSource[] = "ItCliInv";

// 0 and 1 equal the hand slots of the equipment set. Items of class 2 are passed over by
// ItemCliInvLeaveWeaponSets.
enum HandClass : uint32_t { kHandMain = 0, kHandOff = 1, kHandNone = 2 };

// The list may hold at most five words, as the loop does not check; words not given go out as 0.
// The record lives on the stack, so its address is good only until the broadcast returns.
void Announce(uint32_t code, std::initializer_list<uint32_t> words) {
    uint32_t record[5] = {};
    uint32_t n = 0;
    for (uint32_t w : words) record[n++] = w;
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// For operations that cannot go on without a context. The find functions ask ItemCliGetContext
// themselves and return null instead.
ItemCliContext* Context() {
    ItemCliContext* context = ItemCliGetContext();
    ED_ASSERT(context != nullptr, kSource, 10);
    return context;
}

// Compares the pointer and not the type: a bag of the equipment type that is not attached to this
// inventory does not count.
bool IsEquipment(const CInventory* inv, const CBag* bag) { return inv && bag && inv->equipment == bag; }

// Goes by the item's type and not by where it lies, so an item in a carried bag still has its
// hand.
uint32_t HandOf(const CItem* item) {
    const uint32_t slot = ItemTypeGetSlot(item->look.type);
    return slot == 0 ? kHandMain : slot == 1 ? kHandOff : kHandNone;
}

// The bag goes out before its items, so a window knows the bag by the time an item names it.
void AnnounceAttached(CInventory* inv, CBag* bag) {
    if (bag->type != kItemCliBagCarried) return;
    Announce(kUiItemBagAttached, {inv->agentId, bag->kind, bag->bagItem ? bag->bagItem->itemId : 0});
    for (uint32_t s = 0; s < bag->slots.size(); ++s)
        if (bag->slots[s]) Announce(kUiItemPlaced, {inv->agentId, bag->slots[s]->itemId, bag->kind, s});
}

// The reverse order of AnnounceAttached: items first, then the bag. The inventory comes as a
// parameter because the callers have already cut bag->inventory; the bag's kind and slots must
// still be intact.
void AnnounceDetached(CInventory* inv, CBag* bag) {
    if (bag->type != kItemCliBagCarried) return;
    for (uint32_t s = 0; s < bag->slots.size(); ++s)
        if (bag->slots[s]) Announce(kUiItemRemoved, {inv->agentId, bag->slots[s]->itemId, bag->kind, s});
    Announce(kUiItemBagDetached, {inv->agentId, bag->kind});
}

// Equipment is left out because it has its own equipped and unequipped messages.
bool AnnouncesItems(uint32_t type) {
    return type == kItemCliBagCarried || type == kItemCliBagAuxiliary || type == kItemCliBagStorage ||
           type == kItemCliBagType5;
}

// Placement of one item cleared: it lies in no bag slot any more.
void ClearPlacement(CItem* item) {
    // Changes the item's side only. The bag's slot and its occupied count are the caller's job,
    // and the weapon set mask stays.
    item->holdingBag = nullptr;
    item->slot = 0;
    item->state &= ~kItemCliStatePlaced;
}

// The bag must be in the table, which is searched from the start. Its position goes back to the
// free list for ItemCliBagNew.
void DeleteBag(ItemCliContext* context, CBag* bag) {
    ED_ASSERT(bag != nullptr, kSource, 30);
    uint32_t pos = 0;
    while (pos < context->bags.size() && context->bags[pos] != bag) ++pos;
    ED_ASSERT(pos < context->bags.size(), kSource, 31);
    // A bag still attached is detached first, and no item keeps naming it.
    if (CInventory* inv = bag->inventory) {
        // bag->inventory alone does not prove that the inventory lists the bag, and
        // ItemCliInvDetachBag asserts that it does. The kind is checked before it is used as an
        // index, since a bag may carry kind 21 (none).
        if (inv->equipment == bag || (bag->kind < kItemCliBagKinds && inv->bags[bag->kind] == bag))
            ItemCliInvDetachBag(inv, bag);
    }
    for (CItem* item : context->items) {
        if (!item) continue;
        if (item->holdingBag == bag) ClearPlacement(item);
        if (item->ownBag == bag) item->ownBag = nullptr;
    }
    // The entry is nulled and not erased: erasing would shift the later bags and make the
    // positions in freeBagPositions wrong.
    context->bags[pos] = nullptr;
    context->freeBagPositions.push_back(pos);
    delete bag;
}

// Empties the inventory without a message to the windows; the record itself stays for the caller
// to erase. It writes to items, so they must still exist.
void ClearInventory(ItemCliContext* context, CInventory* inv) {
    for (CBag*& bag : inv->bags) {
        if (!bag) continue;
        CBag* b = bag;
        bag = nullptr;
        // With the back pointer cut, DeleteBag skips ItemCliInvDetachBag and with it the detach
        // announcements.
        b->inventory = nullptr;
        ItemCliBagEmpty(b);
        DeleteBag(context, b);
    }
    if (inv->equipment) {
        CBag* b = inv->equipment;
        inv->equipment = nullptr;
        b->inventory = nullptr;
        ItemCliBagEmpty(b);
        DeleteBag(context, b);
    }
    inv->heldBundle = nullptr;
    inv->storageBags = 0;
    for (CWeaponSet& s : inv->sets) {
        // The items outlive the inventory, so their masks are zeroed here. The whole mask can go
        // at once because all four sets are being cleared.
        if (s.main) s.main->weaponSetMask = 0;
        if (s.off) s.off->weaponSetMask = 0;
        s = CWeaponSet{};
    }
    inv->activeSet = 0;
    inv->otherAgent = 0;
    inv->gold = 0;
    inv->storageGold = 0;
    inv->record.reset();
}

} // namespace

// ---- Inventories ---------------------------------------------------------------------------------

CInventory* ItemCliInventoryCreate(uint32_t agentId, uint32_t otherFlag) {
    ItemCliContext* context = Context();
    // One inventory per agent: creating a second for the same agent is an error, not a
    // replacement.
    ED_ASSERT(context->inventories.find(agentId) == context->inventories.end(), kSource, 20);
    auto inv = std::make_unique<CInventory>();
    inv->agentId = agentId;
    inv->otherAgent = otherFlag ? 1 : 0;
    CInventory* p = inv.get();
    context->inventories.emplace(agentId, std::move(inv));
    // The pointer stays good when the map grows, because the map holds a unique_ptr and not the
    // record itself.
    if (!otherFlag) context->own = p;
    return p;
}

void ItemCliInventoryDestroyAll(ItemCliContext* context) {
    for (auto& e : context->inventories) ClearInventory(context, e.second.get());
    context->inventories.clear();
    context->own = nullptr;
}

void ItemCliInventoryDestroy(uint32_t agentId) {
    ItemCliContext* context = Context();
    auto it = context->inventories.find(agentId);
    ED_ASSERT(it != context->inventories.end(), kSource, 21);
    // Dropped before the record is freed, or context->own would point at freed memory.
    if (context->own == it->second.get()) context->own = nullptr;
    ClearInventory(context, it->second.get());
    context->inventories.erase(it);
}

CInventory* ItemCliInventoryFind(uint32_t agentId) {
    ItemCliContext* context = ItemCliGetContext();
    if (!context) return nullptr;
    auto it = context->inventories.find(agentId);
    return it == context->inventories.end() ? nullptr : it->second.get();
}

// ---- Bag table ------------------------------------------------------------------------------------

CBag* ItemCliBagNew() {
    ItemCliContext* context = Context();
    CBag* bag = nullptr;
    if (!context->freeBagPositions.empty()) {
        // The position freed last is reused first; the table grows only when no gap is left.
        const uint32_t pos = context->freeBagPositions.back();
        context->freeBagPositions.pop_back();
        bag = new CBag();
        context->bags[pos] = bag;
    } else {
        // Reached only when no position is free and 4096 are in use. Callers have to expect null.
        if (context->bags.size() >= kItemCliBagTableMax) {
            SvcLogDropped("new bag", uint32_t(context->bags.size()), "bag table full");
            return nullptr;
        }
        bag = new CBag();
        context->bags.push_back(bag);
    }
    return bag;
}

void ItemCliBagDelete(CBag* bag) { DeleteBag(Context(), bag); }

CBag* ItemCliBagFind(uint32_t bagId) {
    ItemCliContext* context = ItemCliGetContext();
    if (!context) return nullptr;
    for (CBag* bag : context->bags)
        if (bag && bag->bagId == bagId) return bag;
    return nullptr;
}

// The slots are overwritten without touching items that lay in them, so the bag should hold none.
// With a bag item the link runs both ways: bag->bagItem and item->ownBag.
void ItemCliBagInit(CBag* bag, uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slotCount, CItem* bagItem) {
    ED_ASSERT(bag != nullptr, kSource, 40);
    bag->type = type;
    bag->kind = kind;
    bag->bagId = bagId;
    bag->bagItem = bagItem;
    bag->occupied = 0;
    bag->slots.assign(slotCount, nullptr);
    if (bagItem) bagItem->ownBag = bag;
}

// Keeps the occupied count right by looking at the change: empty to item adds 1, item to empty
// takes 1 off, item to another item leaves it. The item's own holdingBag and slot are not written
// here.
void ItemCliBagSetSlot(CBag* bag, uint32_t slot, CItem* item) {
    ED_ASSERT(bag != nullptr && slot < bag->slots.size(), kSource, 41);
    CItem*& entry = bag->slots[slot];
    if (!entry && item) ++bag->occupied;
    if (entry && !item) --bag->occupied;
    entry = item;
}

void ItemCliBagEmpty(CBag* bag) {
    ED_ASSERT(bag != nullptr, kSource, 42);
    for (CItem*& item : bag->slots) {
        // An item that names another bag by now keeps its placement; only the stale slot entry
        // goes.
        if (item && item->holdingBag == bag) ClearPlacement(item);
        item = nullptr;
    }
    bag->occupied = 0;
}

// Moves the items to the front and keeps their order: A, empty, B, empty, C becomes A, B, C,
// empty, empty, with B now in slot 1 and C in slot 2. The occupied count does not change, and
// nothing is announced.
void ItemCliBagCompact(CBag* bag) {
    ED_ASSERT(bag != nullptr, kSource, 43);
    uint32_t next = 0;
    for (uint32_t s = 0; s < bag->slots.size(); ++s) {
        CItem* item = bag->slots[s];
        if (!item) continue;
        // Cleared before the target is written: while no gap has been met, s equals next and both
        // lines hit the same slot, so the other order would lose the item.
        bag->slots[s] = nullptr;
        bag->slots[next] = item;
        item->slot = uint8_t(next);
        ++next;
    }
}

void ItemCliBagResize(CBag* bag, uint32_t count) {
    ED_ASSERT(bag != nullptr, kSource, 44);
    // Items in dropped slots lose their placement; the occupied count follows what is left.
    for (uint32_t s = count; s < bag->slots.size(); ++s) {
        CItem* item = bag->slots[s];
        if (!item || item->holdingBag != bag) continue;
        // Weapon sets belong to the inventory, so an item of an unattached bag has none to leave
        // here.
        if (bag->inventory && item->weaponSetMask) ItemCliInvLeaveWeaponSets(bag->inventory, item);
        ClearPlacement(item);
    }
    // Growing adds empty slots at the end. The dropped slots were dealt with above, as their
    // pointers are gone after this line.
    bag->slots.resize(count, nullptr);
    uint32_t occupied = 0;
    for (CItem* item : bag->slots)
        if (item) ++occupied;
    bag->occupied = occupied;
}

// ---- Inventory operations -------------------------------------------------------------------------

void ItemCliInvAttachBag(CInventory* inv, CBag* bag) {
    ED_ASSERT(inv != nullptr && bag != nullptr, kSource, 50);
    if (bag->type == kItemCliBagEquipment) {
        ED_ASSERT(inv->equipment == nullptr, kSource, 51);
        inv->equipment = bag;
    } else {
        // A bag without a valid position is left as it was: no back pointer, no message.
        if (bag->kind >= kItemCliBagKinds) return;
        ED_ASSERT(inv->bags[bag->kind] == nullptr, kSource, 52);
        inv->bags[bag->kind] = bag;
        // Counts attached bags of the storage type; ItemCliInvDetachBag takes the 1 off again.
        if (bag->type == kItemCliBagStorage) ++inv->storageBags;
    }
    // Items put in while the bag was unattached count as placed from here on. Detaching takes the
    // bit away again.
    for (CItem* item : bag->slots)
        if (item) item->state |= kItemCliStatePlaced;
    bag->inventory = inv;
    AnnounceAttached(inv, bag);
}

// The kind is not written into the bag. The announcement and a later detach read bag->kind, so it
// must already equal kind.
void ItemCliInvAttachItemBag(CInventory* inv, CBag* bag, uint32_t kind) {
    ED_ASSERT(inv != nullptr && bag != nullptr && kind < kItemCliBagKinds, kSource, 53);
    if (CItem* item = bag->bagItem) {
        item->ownBag = bag;
        // An item in use as a bag lies in no slot, yet it is placed: the placed bit is set while
        // holdingBag is null.
        item->holdingBag = nullptr;
        item->state |= kItemCliStatePlaced;
    }
    bag->inventory = inv;
    inv->bags[kind] = bag;
    AnnounceAttached(inv, bag);
}

// The bag keeps its items and they keep holdingBag and slot; they lose only the placed bit and
// their weapon sets. The bag also stays in the table until it is deleted.
void ItemCliInvDetachBag(CInventory* inv, CBag* bag) {
    ED_ASSERT(inv != nullptr && bag != nullptr, kSource, 54);
    for (CItem* item : bag->slots) {
        if (!item) continue;
        item->state &= ~kItemCliStatePlaced;
        if (item->weaponSetMask) ItemCliInvLeaveWeaponSets(inv, item);
    }
    if (bag->type == kItemCliBagEquipment && inv->equipment == bag) {
        inv->equipment = nullptr;
    } else {
        // Anything but the attached equipment set must be found at its own position, or another
        // bag's entry would be nulled.
        ED_ASSERT(bag->kind < kItemCliBagKinds && inv->bags[bag->kind] == bag, kSource, 55);
        inv->bags[bag->kind] = nullptr;
        if (bag->type == kItemCliBagStorage && inv->storageBags) --inv->storageBags;
    }
    bag->inventory = nullptr;
    AnnounceDetached(inv, bag);
}

// For bag positions 0 to 4. Unlike ItemCliInvDetachBag it leaves the placed bits and weapon sets
// of the items inside alone.
void ItemCliInvDetachCarriedBag(CInventory* inv, CBag* bag) {
    ED_ASSERT(inv != nullptr && bag != nullptr && bag->kind <= 4, kSource, 56);
    inv->bags[bag->kind] = nullptr;
    bag->inventory = nullptr;
    AnnounceDetached(inv, bag);
}

// Position a must hold a bag, b may be empty, which makes it a move: with a = 1, b = 3 and nothing
// at 3, the bag gets kind 3 and position 1 becomes null. The kinds are rewritten because later
// messages and detaches index by them.
void ItemCliInvSwapCarriedBags(CInventory* inv, uint32_t a, uint32_t b) {
    ED_ASSERT(inv != nullptr && a <= 4 && b <= 4, kSource, 57);
    CBag* bagA = inv->bags[a];
    if (!bagA) return;
    CBag* bagB = inv->bags[b];
    inv->bags[b] = bagA;
    bagA->kind = b;
    inv->bags[a] = bagB;
    if (bagB) bagB->kind = a;
    Announce(kUiItemBagsSwapped, {inv->agentId, a, b});
}

// The slot must be empty and the item must have left its old one; ItemCliInvMoveItem sees to the
// latter.
void ItemCliInvPlaceItem(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    ED_ASSERT(inv != nullptr && item != nullptr && bag != nullptr, kSource, 60);
    ED_ASSERT(slot < bag->slots.size() && bag->slots[slot] == nullptr, kSource, 61);
    ItemCliBagSetSlot(bag, slot, item);
    // The placed bit and the slot are set before the announcement, because ItemCliInvIsItemActive
    // reads both. The slot is kept in 8 bits, so it has to be 255 at most.
    item->state |= kItemCliStatePlaced;
    item->holdingBag = bag;
    item->slot = uint8_t(slot);
    if (IsEquipment(inv, bag) || bag->type == kItemCliBagEquipment) {
        Announce(kUiItemEquipped, {inv->agentId, item->itemId, slot, ItemCliInvIsItemActive(inv, item)});
        if (IsEquipment(inv, bag)) {
            // A change in one hand can change whether the other is active, for instance when a
            // two-handed item arrives in slot 0, so the other hand is announced again.
            if (slot == 0) ItemCliInvAnnounceHand(inv, 1);
            if (slot == 1) ItemCliInvAnnounceHand(inv, 0);
        }
    } else if (AnnouncesItems(bag->type)) {
        Announce(kUiItemPlaced, {inv->agentId, item->itemId, bag->kind, slot});
    }
    if (IsEquipment(inv, bag) && slot <= 1) ItemCliInvSyncActiveWeaponSet(inv);
}

// The slot must hold exactly this item. Other than the active one, weapon sets go on naming it;
// ItemCliInvTakeOutItem clears those too.
void ItemCliInvRemoveItem(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    ED_ASSERT(inv != nullptr && item != nullptr && bag != nullptr, kSource, 62);
    ED_ASSERT(slot < bag->slots.size() && bag->slots[slot] == item, kSource, 63);
    ItemCliBagSetSlot(bag, slot, nullptr);
    ClearPlacement(item);
    if (bag->type == kItemCliBagEquipment) {
        Announce(kUiItemUnequipped, {inv->agentId, item->itemId, slot});
        if (IsEquipment(inv, bag)) {
            if (slot == 0) ItemCliInvAnnounceHand(inv, 1);
            if (slot == 1) ItemCliInvAnnounceHand(inv, 0);
        }
        // Equipment sends a second message, with kind 21 (none) in place of a bag position.
        Announce(kUiItemRemoved, {inv->agentId, item->itemId, kItemCliBagKindNone, slot});
    } else if (AnnouncesItems(bag->type)) {
        Announce(kUiItemRemoved, {inv->agentId, item->itemId, bag->kind, slot});
    }
    if (IsEquipment(inv, bag) && slot <= 1) ItemCliInvSyncActiveWeaponSet(inv);
}

void ItemCliInvMoveItem(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    ED_ASSERT(item != nullptr, kSource, 64);
    // Taken out first, so a move to the slot the item already has also finds it empty.
    if (item->holdingBag) ItemCliInvRemoveItem(inv, item, item->holdingBag, item->slot);
    ItemCliInvPlaceItem(inv, item, bag, slot);
    // Items in storage belong to no weapon set.
    if (bag->type == kItemCliBagStorage) ItemCliInvLeaveWeaponSets(inv, item);
}

void ItemCliInvTakeOutItem(CInventory* inv, CItem* item) {
    ED_ASSERT(item != nullptr && item->holdingBag != nullptr, kSource, 65);
    ItemCliInvRemoveItem(inv, item, item->holdingBag, item->slot);
    // Removal updates the active set at most. An item with mask 5 taken from the main hand while
    // set 0 is active is left with 4, and this call takes it out of set 2.
    if (item->weaponSetMask) ItemCliInvLeaveWeaponSets(inv, item);
}

void ItemCliInvSwapItems(CInventory* inv, CItem* a, CItem* b) {
    ED_ASSERT(a != nullptr && b != nullptr, kSource, 66);
    ED_ASSERT((a->state & kItemCliStatePlaced) && (b->state & kItemCliStatePlaced), kSource, 67);
    // The placed bit is not enough, as an item in use as a bag has it without a holding bag.
    ED_ASSERT(a->holdingBag != nullptr && b->holdingBag != nullptr, kSource, 68);
    CBag* bagA = a->holdingBag;
    CBag* bagB = b->holdingBag;
    // Remembered now because ItemCliInvRemoveItem clears bag and slot on the items.
    const uint32_t slotA = a->slot, slotB = b->slot;
    if (bagA->type == kItemCliBagStorage) ItemCliInvLeaveWeaponSets(inv, b);
    if (bagB->type == kItemCliBagStorage) ItemCliInvLeaveWeaponSets(inv, a);
    // Both items come out before either goes in, since placing asserts an empty slot.
    ItemCliInvRemoveItem(inv, a, bagA, slotA);
    ItemCliInvRemoveItem(inv, b, bagB, slotB);
    ItemCliInvPlaceItem(inv, a, bagB, slotB);
    ItemCliInvPlaceItem(inv, b, bagA, slotA);
}

void ItemCliInvAddGold(CInventory* inv, int32_t delta) {
    ED_ASSERT(inv != nullptr, kSource, 70);
    // Unsigned arithmetic takes negative amounts too: 100 plus -30 wraps round to 70. The message
    // carries the new total, not the change.
    inv->gold += uint32_t(delta);
    Announce(kUiItemGold, {inv->agentId, inv->gold});
}

void ItemCliInvAddStorageGold(CInventory* inv, int32_t delta) {
    ED_ASSERT(inv != nullptr, kSource, 71);
    inv->storageGold += uint32_t(delta);
    Announce(kUiItemStorageGold, {inv->agentId, inv->storageGold});
}

int ItemCliInvRequestEquipmentRecord(CInventory* inv) {
    ED_ASSERT(inv != nullptr, kSource, 72);
    // The record is asked for only when the request went out.
    const uint32_t request[2] = {139, inv->agentId};
    // When sending fails, a record from an earlier request keeps its state and entries.
    if (!SvcSend(sizeof request, request)) return 0;
    if (!inv->record) inv->record = std::make_unique<ItemEquipmentRecord>(ItemEquipmentRecord{});
    // The record is allocated once and reused; its old entries stay in it, marked as asked, until
    // the answer is in.
    inv->record->state = 0;
    return 1;
}

void ItemCliInvEquipmentRecordReady(CInventory* inv) {
    ED_ASSERT(inv != nullptr && inv->record != nullptr, kSource, 73);
    // Set before the announcement, so a window that reads the record on the message finds it
    // ready.
    inv->record->state = 1;
    Announce(kUiItemEquipmentRecord, {inv->agentId});
}

// Slots from 2 up are active as soon as the item is placed. A held bundle makes slots 0 and 1
// inactive, and a two-handed item in slot 0 makes slot 1 inactive. Only the slot number is read,
// not the bag.
uint32_t ItemCliInvIsItemActive(CInventory* inv, CItem* item) {
    if (!item || !(item->state & kItemCliStatePlaced)) return 0;
    if (item->slot == 0 && inv->heldBundle) return 0;
    if (item->slot != 1) return 1;
    if (inv->heldBundle) return 0;
    CItem* main = ItemCliInvGetEquipped(inv, 0);
    if (main && (main->look.flags & kItemCliFlagTwoHanded)) return 0;
    return 1;
}

// An empty hand sends nothing by itself.
void ItemCliInvAnnounceHand(CInventory* inv, uint32_t hand) {
    ED_ASSERT(inv != nullptr && hand <= 1, kSource, 74);
    CItem* item = nullptr;
    if (inv->equipment && hand < inv->equipment->slots.size()) item = inv->equipment->slots[hand];
    if (item) Announce(kUiItemEquipped, {inv->agentId, item->itemId, hand, ItemCliInvIsItemActive(inv, item)});
    // Comes after the item's own message, which reported it inactive, so the last word on slot 0
    // is the bundle.
    if (hand == 0 && inv->heldBundle && inv->heldBundle->look.type == 6)
        Announce(kUiItemEquipped, {inv->agentId, inv->heldBundle->itemId, 0, 1});
}

// Null lets go of the bundle. Both hands are announced because a bundle decides whether either is
// active.
void ItemCliInvSetHeldBundle(CInventory* inv, CItem* item) {
    ED_ASSERT(inv != nullptr, kSource, 75);
    inv->heldBundle = item;
    ItemCliInvAnnounceHand(inv, 0);
    ItemCliInvAnnounceHand(inv, 1);
}

void ItemCliInvSetWeaponSet(CInventory* inv, uint32_t set, CItem* main, CItem* off) {
    ED_ASSERT(inv != nullptr && set < kItemCliWeaponSets, kSource, 76);
    if (inv->otherAgent) return;
    CWeaponSet& ws = inv->sets[set];
    CItem** hands[2] = {&ws.main, &ws.off};
    CItem* next[2] = {main, off};
    for (int h = 0; h < 2; ++h) {
        CItem* old = *hands[h];
        // An unchanged hand keeps its mask and sends no mask message, but the set message at the
        // end goes out regardless.
        if (old == next[h]) continue;
        if (old) {
            // One bit per set: leaving set 2 turns mask 5 (sets 0 and 2) into 1.
            old->weaponSetMask = uint8_t(old->weaponSetMask & ~(1u << set));
            Announce(kUiItemWeaponMask, {inv->agentId, old->itemId, old->weaponSetMask});
        }
        if (next[h]) {
            next[h]->weaponSetMask = uint8_t(next[h]->weaponSetMask | (1u << set));
            Announce(kUiItemWeaponMask, {inv->agentId, next[h]->itemId, next[h]->weaponSetMask});
        }
        *hands[h] = next[h];
    }
    Announce(kUiItemWeaponSet, {inv->agentId, set});
}

// Clears only the hand the item's type belongs to, in each set its mask names.
void ItemCliInvLeaveWeaponSets(CInventory* inv, CItem* item) {
    ED_ASSERT(inv != nullptr && item != nullptr, kSource, 77);
    if (inv->otherAgent) return;
    const uint32_t hand = HandOf(item);
    if (hand == kHandNone) return;
    ED_ASSERT(item->weaponSetMask < 16, kSource, 78);
    for (uint32_t set = 0; set < kItemCliWeaponSets; ++set) {
        if (!(item->weaponSetMask & (1u << set))) continue;
        // A copy on purpose: ItemCliInvSetWeaponSet compares with the stored set, so clearing the
        // hand there directly would look like no change and leave the mask bit standing.
        CWeaponSet ws = inv->sets[set];
        if (hand == kHandMain)
            ws.main = nullptr;
        else
            ws.off = nullptr;
        ItemCliInvSetWeaponSet(inv, set, ws.main, ws.off);
    }
}

// The active set mirrors the two hand slots, empty hands included.
void ItemCliInvSyncActiveWeaponSet(CInventory* inv) {
    ED_ASSERT(inv != nullptr, kSource, 79);
    if (!inv->equipment || inv->equipment->slots.size() < 2) {
        SvcLogDropped("weapon set of the equipment", inv->agentId, "equipment set without two hand slots");
        return;
    }
    ItemCliInvSetWeaponSet(inv, inv->activeSet, inv->equipment->slots[0], inv->equipment->slots[1]);
}

// Moves no items. Hand changes made before this call land in the old set, those made after it in
// the new one.
void ItemCliInvSetActiveWeaponSet(CInventory* inv, uint32_t set) {
    ED_ASSERT(inv != nullptr && set < kItemCliWeaponSets, kSource, 80);
    if (inv->otherAgent || set == inv->activeSet) return;
    inv->activeSet = set;
    Announce(kUiItemActiveSet, {inv->agentId, set});
}

// ---- Queries of this state ------------------------------------------------------------------------

CBag* ItemCliInvGetBag(CInventory* inv, uint32_t kind) {
    ED_ASSERT(inv != nullptr && kind < kItemCliBagKinds, kSource, 90);
    return inv->bags[kind];
}

// Returns 21 (none) when each of the positions 0 to 4 is empty or its bag full.
uint32_t ItemCliInvFirstFreeCarriedBag(CInventory* inv) {
    ED_ASSERT(inv != nullptr, kSource, 91);
    for (uint32_t k = 0; k <= 4; ++k) {
        CBag* bag = inv->bags[k];
        if (bag && bag->occupied < bag->slots.size()) return k;
    }
    return kItemCliBagKindNone;
}

// Works as a cursor: null starts at position 0, and passing the last result goes on behind it.
CBag* ItemCliInvFindBagOfType(CInventory* inv, uint32_t type, CBag* after) {
    ED_ASSERT(inv != nullptr, kSource, 92);
    uint32_t start = 0;
    if (after) {
        ED_ASSERT(after->inventory == inv && after->kind < kItemCliBagKinds, kSource, 93);
        start = after->kind + 1;
    }
    for (uint32_t k = start; k < kItemCliBagKinds; ++k) {
        CBag* bag = inv->bags[k];
        if (!bag) continue;
        if (bag->type == type) return bag;
        // Stopping early relies on bag types not falling as positions rise.
        if (bag->type > type) break;
    }
    return nullptr;
}

CItem* ItemCliInvFindItemByKindCode(CInventory* inv, uint32_t type, uint32_t kindCode, CItem* after) {
    ED_ASSERT(inv != nullptr, kSource, 94);
    CBag* bag = nullptr;
    uint32_t slot = 0;
    if (after) {
        ED_ASSERT(after->holdingBag != nullptr && after->holdingBag->inventory == inv, kSource, 95);
        bag = after->holdingBag;
        if (bag->type != type) return nullptr;
        // The search goes on one slot behind the last hit: after slot 4 it starts at 5. Later bags
        // start at slot 0 again.
        slot = after->slot + 1u;
    } else {
        bag = ItemCliInvFindBagOfType(inv, type, nullptr);
    }
    while (bag) {
        for (; slot < bag->slots.size(); ++slot) {
            CItem* item = bag->slots[slot];
            if (item && item->kindCode == kindCode) return item;
        }
        bag = ItemCliInvFindBagOfType(inv, type, bag);
        slot = 0;
    }
    return nullptr;
}

// No equipment set gives null, but a slot beyond an existing set is an error.
CItem* ItemCliInvGetEquipped(CInventory* inv, uint32_t slot) {
    ED_ASSERT(inv != nullptr, kSource, 96);
    if (!inv->equipment) return nullptr;
    ED_ASSERT(slot < inv->equipment->slots.size(), kSource, 97);
    return inv->equipment->slots[slot];
}

void ItemCliInvGetWeaponSet(CInventory* inv, uint32_t set, uint32_t* mainId, uint32_t* offId, uint32_t* twoHanded) {
    ED_ASSERT(inv != nullptr && set < kItemCliWeaponSets, kSource, 98);
    const CWeaponSet& ws = inv->sets[set];
    const uint32_t two = ws.main && (ws.main->look.flags & kItemCliFlagTwoHanded) ? 1 : 0;
    if (mainId) *mainId = ws.main ? ws.main->itemId : 0;
    // The set may still name an off-hand item beside a two-handed main one; it is reported as 0.
    if (offId) *offId = (ws.off && !two) ? ws.off->itemId : 0;
    if (twoHanded) *twoHanded = two;
}

// Index equals slot: items 7, none, 9 give 7, 0, 9. The result is the number of slots, not of
// items.
uint32_t ItemCliInvListBagItems(CBag* bag, std::vector<uint32_t>* out) {
    ED_ASSERT(bag != nullptr && out != nullptr, kSource, 99);
    out->assign(bag->slots.size(), 0);
    for (size_t s = 0; s < bag->slots.size(); ++s)
        if (bag->slots[s]) (*out)[s] = bag->slots[s]->itemId;
    return uint32_t(bag->slots.size());
}

// Appends behind what *count already says, so the caller must set it: with count 3 and max 5 at
// most ids[3] and ids[4] are written. Range 1 takes the bags at positions 0 to 4, range 2 the
// equipment.
void ItemCliInvCollectItems(CInventory* inv, uint32_t range, uint32_t max, uint32_t* ids, uint32_t* count) {
    ED_ASSERT(inv != nullptr && count != nullptr && (range == 1 || range == 2), kSource, 100);
    if (*count >= max) return;
    auto collect = [&](CBag* bag) {
        if (!bag) return;
        for (CItem* item : bag->slots) {
            if (*count >= max) return;
            if (item) ids[(*count)++] = item->itemId;
        }
    };
    if (range == 1)
        for (uint32_t k = 0; k <= 4; ++k) collect(inv->bags[k]);
    else
        collect(inv->equipment);
}
