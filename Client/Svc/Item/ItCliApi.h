// ItCliApi: the item service (prefix ItemCli). It keeps, per property context (slot 16), the
// client's copy of the items the game server describes, the bags and inventories of every
// agent whose items the player sees, and the model files fetched for items. The record and
// inventory operations hold callers inside the client to their preconditions with
// assertions; the item protocol checks every server value before it calls them. Queries
// answer their none values for anything out of range that comes from outside.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliContext.h"

#include <cstdint>
#include <vector>

// ---- Service lifetime --------------------------------------------------------------------
ItemCliContext* ItemCliContextCreate();
void ItemCliContextDestroy(ItemCliContext* context);
ItemCliContext* ItemCliGetContext(); // the current context's record, or null
void ItemCliReset();
void ItemCliEnableFileNotify();

// ---- Item records --------------------------------------------------------------------------
// 1 when an item id from a server fits the item table; otherwise logged (operation, id), 0.
int ItemCliCheckItemId(uint32_t itemId, const char* operation);
ItemClient::CItem* ItemCliFindItem(ItemCliContext* context, uint32_t itemId); // null when none
// General information; null (logged) for an id above the table's cap.
ItemClient::CItem* ItemCliItemSetInfo(ItemCliContext* context, uint32_t itemId, uint32_t model, uint32_t type,
                                      uint32_t lookByte, uint32_t lookWord, uint32_t definition, uint32_t definitionByte,
                                      uint32_t flags, uint32_t value, uint32_t* existed);
void ItemCliItemSetName(ItemCliContext* context, uint32_t itemId, uint32_t kindCode, uint32_t quantity,
                        const wchar_t* nameString, uint32_t modifierCount, const uint32_t* modifiers);
void ItemCliItemSetExtraValue(ItemCliContext* context, uint32_t itemId, uint32_t value);
// A described item's new quantity: the counted name and the description are composed again
// (the singular name stays).
void ItemCliItemSetQuantity(ItemCliContext* context, uint32_t itemId, uint32_t quantity);
void ItemCliItemDestroy(ItemCliContext* context, uint32_t itemId);
void ItemCliItemNotifyChanged(ItemClient::CItem* item);
void ItemCliFileTableAdd(ItemClient::CFileTable* table, uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void ItemCliFileTableFetchComposite(ItemClient::CFileTable* table, uint32_t compositeId);

// ---- Inventories and bags ----------------------------------------------------------------
ItemClient::CInventory* ItemCliInventoryCreate(uint32_t agentId, uint32_t otherFlag);
void ItemCliInventoryDestroy(uint32_t agentId);
ItemClient::CInventory* ItemCliInventoryFind(uint32_t agentId);
// Every inventory of a context destroyed with its bags (the reset).
void ItemCliInventoryDestroyAll(ItemCliContext* context);

// Null (logged) when the bag table is full.
ItemClient::CBag* ItemCliBagNew();
void ItemCliBagDelete(ItemClient::CBag* bag);
ItemClient::CBag* ItemCliBagFind(uint32_t bagId);
void ItemCliBagInit(ItemClient::CBag* bag, uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slotCount,
                    ItemClient::CItem* bagItem);
void ItemCliBagSetSlot(ItemClient::CBag* bag, uint32_t slot, ItemClient::CItem* item);
void ItemCliBagEmpty(ItemClient::CBag* bag);
void ItemCliBagCompact(ItemClient::CBag* bag);
void ItemCliBagResize(ItemClient::CBag* bag, uint32_t count);

void ItemCliInvAttachBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvAttachItemBag(ItemClient::CInventory* inv, ItemClient::CBag* bag, uint32_t kind);
void ItemCliInvDetachBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvDetachCarriedBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvSwapCarriedBags(ItemClient::CInventory* inv, uint32_t a, uint32_t b);
void ItemCliInvPlaceItem(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItemCliInvRemoveItem(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItemCliInvMoveItem(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItemCliInvTakeOutItem(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvSwapItems(ItemClient::CInventory* inv, ItemClient::CItem* a, ItemClient::CItem* b);
void ItemCliInvAddGold(ItemClient::CInventory* inv, int32_t delta);
void ItemCliInvAddStorageGold(ItemClient::CInventory* inv, int32_t delta);
// Sends message 139 for the inventory's agent; only when it went out (1) is the equipment
// record created if needed and marked asked.
int ItemCliInvRequestEquipmentRecord(ItemClient::CInventory* inv);
void ItemCliInvEquipmentRecordReady(ItemClient::CInventory* inv);
uint32_t ItemCliInvIsItemActive(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvAnnounceHand(ItemClient::CInventory* inv, uint32_t hand);
void ItemCliInvSetHeldBundle(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvSetWeaponSet(ItemClient::CInventory* inv, uint32_t set, ItemClient::CItem* main, ItemClient::CItem* off);
void ItemCliInvLeaveWeaponSets(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvSyncActiveWeaponSet(ItemClient::CInventory* inv);
void ItemCliInvSetActiveWeaponSet(ItemClient::CInventory* inv, uint32_t set);

ItemClient::CBag* ItemCliInvGetBag(ItemClient::CInventory* inv, uint32_t kind);
uint32_t ItemCliInvFirstFreeCarriedBag(ItemClient::CInventory* inv);
ItemClient::CBag* ItemCliInvFindBagOfType(ItemClient::CInventory* inv, uint32_t type, ItemClient::CBag* after);
ItemClient::CItem* ItemCliInvFindItemByKindCode(ItemClient::CInventory* inv, uint32_t type, uint32_t kindCode,
                                                ItemClient::CItem* after);
ItemClient::CItem* ItemCliInvGetEquipped(ItemClient::CInventory* inv, uint32_t slot);
void ItemCliInvGetWeaponSet(ItemClient::CInventory* inv, uint32_t set, uint32_t* mainId, uint32_t* offId,
                            uint32_t* twoHanded);
uint32_t ItemCliInvListBagItems(ItemClient::CBag* bag, std::vector<uint32_t>* out);
void ItemCliInvCollectItems(ItemClient::CInventory* inv, uint32_t range, uint32_t max, uint32_t* ids,
                            uint32_t* count);

// ---- Message unit and requests ------------------------------------------------------------------
// Registers the service's 34 outgoing and 56 incoming messages on the game protocol (done by
// a static initialiser).
void ItemCliRegisterMessages();

// Requests: each returns 1 when it went out on the keyed game connection and 0 when it was
// not sent (no connection, or a check below said no). A kind is a bag position (ItemBagKind);
// the bag id sent is that of the own inventory's bag there. The contracts the windows are held
// to (items that exist, an own inventory, ranges) are assertions.
int ItemCliBookRequest(uint32_t bookItem);
int ItemCliBookInsertPage(uint32_t bookItem, uint32_t pageItem, uint32_t page);
// Kind -1 or 21 sends bag id 0; slot -1 goes out as 0xFF; 0 when the kind has no bag.
int ItemCliBookRemovePage(uint32_t bookItem, uint32_t page, int32_t kind, int32_t slot);
int ItemCliDestroyItem(uint32_t itemId);
int ItemCliUseItemsOnItem(uint32_t target, uint32_t count, const uint32_t* items); // count 1 to 4
int ItemCliEquipBag(uint32_t bagItem, uint32_t kind);                                  // sends kind + 1
int ItemCliSwapItems(uint32_t a, uint32_t b);
int ItemCliUseTome(uint32_t itemId, uint32_t choice);
// Kind -1: the first carried bag with a free slot. 0 without that bag, or when the item lies
// there already.
int ItemCliMoveItem(uint32_t itemId, int32_t kind, uint32_t slot);
int ItemCliAuxBagCommand(uint32_t kind); // kind 6 only
int ItemCliMoveBag(int32_t a, int32_t b);
// As ItemCliMoveItem, and 0 when the stack holds fewer than count.
int ItemCliSplitStack(uint32_t itemId, uint32_t count, int32_t kind, uint32_t slot);
int ItemCliSwapAgentItems(uint32_t a, uint32_t agent, uint32_t b);
int ItemCliSalvageCancel();
int ItemCliSalvageContinue();
int ItemCliSalvageAccept();
int ItemCliSalvageChoose(uint32_t choice);
int ItemCliMoveGold(uint32_t gold, uint32_t storageGold);
int ItemCliReplyItemChoice(uint32_t value, uint32_t itemId);
int ItemCliReplyItemOffer(uint32_t agent, uint32_t itemId);
int ItemCliUpgradeCancel();
int ItemCliUpgradeAccept();
// Bag id 0 when the kind has no bag; sends slot + 1.
int ItemCliUnequipBag(uint32_t bagItem, uint32_t kind, uint32_t slot);
int ItemCliActivateItem(uint32_t itemId);
int ItemCliSetPvpSlotOption(uint32_t slot, uint32_t option);
// The equipment record is created and marked asked only when message 139 went out.
int ItemCliRequestEquipmentRecord(uint32_t agent);
int ItemCliRequestPvpItem(uint32_t agent, uint32_t itemNumber, uint32_t count, const uint16_t* upgrades,
                          uint32_t value, uint32_t slot, uint32_t value2);

// ---- Market lists and book texts ----------------------------------------------------------------
// Message 347: a pending entry, listed `age` seconds ago; 0 (logged) when the pending
// entries are at their cap.
int ItemMarketAddPending(uint32_t itemId, uint32_t valueA, uint32_t valueB, uint32_t age);
// Message 348: list 0 to 5 takes the pending entries and the value; 0 (logged) for another list.
int ItemMarketCommit(uint32_t list, uint32_t value);
// Before a replacement destroys an item: its first entry in each list gives way to the last.
void ItemMarketRemoveItem(uint32_t itemId);
// The reset: every list freed and announced, the pending entries freed.
void ItemMarketReset(ItemCliContext* context);
// Message 315: the four texts of a cell (copies; an empty text stays an empty string); 0
// (logged) for a row or column beyond the table's caps.
int ItemBookTextSet(uint32_t row, uint32_t column, const wchar_t* const texts[4]);
// 1 and the cell's four texts (null where never set), or 0 and four nulls outside the table.
uint32_t ItemBookTextGet(uint32_t row, uint32_t column, const wchar_t* out[4]);
// The texts of the book an item names (modifier 647); none for an item unknown or undescribed.
uint32_t ItemCliGetBookText(uint32_t itemId, uint32_t column, const wchar_t* out[4]);

// ---- Queries --------------------------------------------------------------------------------
// The ids these reads take come from the server. For an item the table does not hold, the reads
// of its record (look, quantity, definition, slot, weapon sets, placement, customizing, bag kind,
// equipped slot, container) answer their none values (an all-zero look, 0, 1498, 21, 9) and log
// a problem; so do the reads of an agent's inventory for an agent without one.
uint32_t ItemCliItemExists(uint32_t itemId);
const ItemCliLook* ItemCliGetItemInfo(uint32_t itemId);
// The look of an item if the table holds it, else null (for ids that come from the server).
const ItemCliLook* ItemCliFindItemInfo(uint32_t itemId);
uint32_t ItemCliGetQuantity(uint32_t itemId);
uint32_t ItemCliGetItemDefIndex(uint32_t itemId);
uint32_t ItemCliGetItemDefByte(uint32_t itemId);
uint32_t ItemCliGetItemProfession(uint32_t itemId);
uint32_t ItemCliGetItemSlot(uint32_t itemId);
uint32_t ItemCliGetWeaponSetMask(uint32_t itemId);
uint32_t ItemCliIsPlaced(uint32_t itemId);
uint32_t ItemCliHasCustomText(uint32_t itemId);
uint32_t ItemCliCanCustomize(uint32_t itemId);
uint32_t ItemCliGetKindCode(uint32_t itemId, uint32_t* code);
uint32_t ItemCliGetKindCodeMarked(uint32_t itemId, uint32_t* code);

uint32_t ItemCliGetItemBagKind(uint32_t itemId);
uint32_t ItemCliGetEquippedSlot(uint32_t itemId);
uint32_t ItemCliGetItemOwnerAgent(uint32_t itemId);
void ItemCliGetContainerInfo(uint32_t itemId, uint32_t* kind, uint32_t* occupied);
uint32_t ItemCliIsEquippable(uint32_t itemId);
uint32_t ItemCliGetEquipSlotMask(uint32_t itemId);
uint32_t ItemCliGetTypeEquipSlot(uint32_t type);
uint32_t ItemCliIsCarriedBagKind(uint32_t kind);
uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* active);
void ItemCliGetCarriedItemIds(uint32_t agent, uint32_t max, uint32_t* ids, uint32_t* count);

// The own inventory's reads below answer none (0) while there is no own inventory.
uint32_t ItemCliHasInventory();
uint32_t ItemCliGetInventoryAgent();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetStorageGold();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetBagId(int32_t kind);
uint32_t ItemCliGetBagItemCount(uint32_t kind);
uint32_t ItemCliGetBagItem(uint32_t kind);
uint32_t ItemCliGetBagSlotCount(uint32_t kind);
uint32_t ItemCliGetBagItemIds(uint32_t kind, std::vector<uint32_t>* out);
uint32_t ItemCliFindCarriedItemByKindCode(uint32_t kindCode, uint32_t afterItemId);
uint32_t ItemCliGetActiveWeaponSet();
struct ItemCliWeaponSetIds {
    uint32_t mainId;
    uint32_t offId;
};
void ItemCliGetWeaponSet(uint32_t set, ItemCliWeaponSetIds* out);
uint32_t ItemCliGetEquipmentRecord(uint32_t agent, ItemEquipmentRecord* out);
uint32_t ItemCliHasEquipmentRecord(uint32_t agent);

uint32_t ItemCliGetBookId(uint32_t itemId);
uint32_t ItemCliGetModifier648Value(uint32_t itemId);
uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId);
uint32_t ItemCliGetProfessionModifier(uint32_t itemId);
uint32_t ItemCliGetModifier598Value(uint32_t itemId);
// Non-zero when a held item of type 6 takes the third stance (its modifier 598); 0 for an item
// that is unknown or not yet described.
uint32_t ItemCliGetStanceVariant(uint32_t itemId);
// The weapon sound type of a held item of type 22 or 26 (its modifier 587, 14 without one); 0
// for an item that is unknown or not yet described.
uint32_t ItemCliGetWeaponSoundType(uint32_t itemId);
// 1 when the item is known and described; 0 otherwise. Its information may come again, and until
// its description follows, the reads of the description (profession, custom text, equipping,
// modifiers, upgrades, PvP number, names and descriptions) answer as for an unknown item: the
// neutral value, a null text.
uint32_t ItemCliIsItemDescribed(uint32_t itemId);
uint32_t ItemCliGetModifier590Value(uint32_t itemId, uint32_t* value);
uint32_t ItemCliGetModifier592A(uint32_t itemId);
uint32_t ItemCliGetModifier606A(uint32_t itemId);
uint32_t ItemCliGetModifier614Value(uint32_t itemId);
// The vendor unlock pages' reads, safe for ids from the server: an item's unlock price (its
// modifier 614; 0 when absent, already unlocked, or the item is unknown or not yet described)
// and the item kind an upgrade of type 8 fits (modifier 603; 46 for other items and unknown ones).
uint32_t ItemCliGetUnlockCost(uint32_t itemId);
uint32_t ItemCliGetModifier603(uint32_t itemId);

uint32_t ItemCliCanApplyUpgrade(uint32_t targetId, uint32_t upgradeId);
uint32_t ItemCliGetPvpItemNumber(uint32_t itemId);
void ItemCliGetPvpItemName(uint32_t number, uint32_t options, CodedString* name, CodedString* description);
uint32_t ItemCliGetPvpItemRequirement(uint32_t number, uint32_t* a, uint32_t* b);
void ItemCliGetPvpUpgradeName(uint32_t number, uint32_t options, uint32_t modifierCount, const uint32_t* modifiers,
                              CodedString* name, CodedString* description);

CodedString ItemCliGetItemName(uint32_t itemId, uint32_t options, uint32_t count);
CodedString ItemCliGetItemDescription(uint32_t itemId, uint32_t options, uint32_t code);
void ItemCliDescribeItem(uint32_t itemId, uint32_t options, uint32_t count, uint32_t code, CodedString* name,
                         CodedString* description);
void ItemCliDescribeItemPlain(uint32_t itemId, uint32_t options, uint32_t count, CodedString* name,
                              CodedString* description);
CodedString ItemCliGetTypeName(uint32_t type);
CodedString ItemCliFormatGold(uint32_t amount, uint32_t flag);

// ---- Crafting (ItCliCraft) ------------------------------------------------------------------
struct ConstItemDefRow;
constexpr uint32_t kItemCliElementNone = 41;      // crafting element kinds are 0 to 40
constexpr uint32_t kItemCliRecipeEntryWords = 4;  // {element kind, amount, two further words}
// An item definition (its crafting record), or null for 1498 (none) and, logged, above the table.
const ConstItemDefRow* ItemCliFindDefinition(uint32_t def);
// The crafting element of a material: the A part of its modifier 592 (ItemCliGetModifier592A);
// 41 for other items, undescribed or unknown ids (an element above 41 is logged and taken as 41).
uint32_t ItemCliGetElementKind(uint32_t itemId);
// The coded name of an element, null above 40.
CodedString ItemCliGetElementName(uint32_t element);
// A product's material multiplier (its definition byte); 0 without a definition or record.
uint32_t ItemCliGetFormulaMultiplier(uint32_t itemId);
