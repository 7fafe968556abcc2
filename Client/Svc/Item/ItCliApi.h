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
void ItemCliInvRequestEquipmentRecord(ItemClient::CInventory* inv);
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

// ---- Queries --------------------------------------------------------------------------------
uint32_t ItemCliItemExists(uint32_t itemId);
const ItemCliLook* ItemCliGetItemInfo(uint32_t itemId);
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
uint32_t ItemCliGetModifier590Value(uint32_t itemId, uint32_t* value);
uint32_t ItemCliGetModifier592A(uint32_t itemId);
uint32_t ItemCliGetModifier606A(uint32_t itemId);
uint32_t ItemCliGetModifier614Value(uint32_t itemId);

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
