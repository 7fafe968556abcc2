// ItCliContext: the item service's record of one property context (slot 16) and the records
// it keeps: items, bags, inventories, the file table of item models, the assignment timers,
// the market lists and the book texts.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Item/ItemName.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

constexpr uint32_t kItemCliItemIdMax = 0xFFFF;   // highest item id the table takes
constexpr uint32_t kItemCliBagTableMax = 4096;   // bag records at most
constexpr uint32_t kItemCliDefNone = 1498;       // no item definition
constexpr uint32_t kItemCliProfessionAny = 11;
constexpr uint32_t kItemCliBagKinds = 21;        // bag positions 0 to 20
constexpr uint32_t kItemCliBagKindNone = 21;
constexpr uint32_t kItemCliEquipSlots = 9;       // equipment slots 0 to 8
constexpr uint32_t kItemCliEquipSlotNone = 9;
constexpr uint32_t kItemCliWeaponSets = 4;
constexpr uint32_t kItemCliBookNone = 33;

// Item state bits.
enum : uint32_t {
    kItemCliStateTimer = 1u << 0,
    kItemCliStateDescribed = 1u << 1,
    kItemCliStatePlaced = 1u << 2,
};
// Item flag bits the client reads.
enum : uint32_t {
    kItemCliFlagComposite = 0x4,
    kItemCliFlagKindMarked = 0x40,
    kItemCliFlagNoCustomize = 0x80,
    kItemCliFlagTwoHanded = 0x200000,
    kItemCliFlagPvp = 0x10000000,
    kItemCliFlagNote = 0x40000000,
};
// Bag types.
enum : uint32_t {
    kItemCliBagCarried = 1,
    kItemCliBagEquipment = 2,
    kItemCliBagAuxiliary = 3,
    kItemCliBagStorage = 4,
    kItemCliBagType5 = 5,
};

// The look block: handed out by address and copied by the character composites.
struct ItemCliLook {
    uint32_t model;
    uint8_t type;
    uint8_t lookByte;
    uint16_t lookWord;
    uint32_t value;
    uint32_t flags;
};
static_assert(sizeof(ItemCliLook) == 16, "the look block is 16 bytes");

struct ItemEquipmentEntry {
    uint32_t slot;
    uint32_t itemNumber;
    uint32_t upgradeCount;
    uint32_t upgrades[3];
    uint32_t value;
};
struct ItemEquipmentRecord {
    uint32_t count;
    ItemEquipmentEntry entries[7];
    uint32_t state; // 0 asked, 1 ready
};
static_assert(sizeof(ItemEquipmentRecord) == 204, "the equipment record is 204 bytes");

namespace ItemClient {

struct CBag;
struct CInventory;

struct CItem {
    uint32_t itemId = 0;
    uint32_t worldAgent = 0;
    CBag* ownBag = nullptr;
    CBag* holdingBag = nullptr;
    std::vector<uint32_t> modifiers; // ended by the terminator once named; empty before
    std::optional<std::wstring> customText;
    ItemCliLook look{};
    uint32_t kindCode = 0;
    std::optional<std::wstring> description;
    std::wstring nameString;
    std::wstring name;
    std::wstring singularName;
    uint32_t state = 0;
    uint32_t extraValue = 0;
    uint16_t defIndex = kItemCliDefNone;
    uint8_t defByte = 0;
    uint16_t quantity = 0;
    uint8_t weaponSetMask = 0;
    uint8_t profession = kItemCliProfessionAny;
    uint8_t slot = 0;
};

struct CBag {
    uint32_t type = 0;
    uint32_t kind = kItemCliBagKindNone;
    uint32_t bagId = 0;
    CItem* bagItem = nullptr;
    uint32_t occupied = 0;
    CInventory* inventory = nullptr;
    std::vector<CItem*> slots;
};

struct CWeaponSet {
    CItem* main = nullptr;
    CItem* off = nullptr;
};

struct CInventory {
    uint32_t agentId = 0;
    CBag* bags[kItemCliBagKinds] = {};
    CBag* equipment = nullptr;
    CItem* heldBundle = nullptr;
    uint32_t storageBags = 0;
    CWeaponSet sets[kItemCliWeaponSets];
    uint32_t activeSet = 0;
    std::unique_ptr<ItemEquipmentRecord> record;
    uint32_t otherAgent = 0;
    uint32_t gold = 0;
    uint32_t storageGold = 0;
};

struct CFileTable {
    std::unordered_map<uint32_t, uint32_t> files; // file id -> loaded flag
    std::vector<uint32_t> request;                // scratch for composite files
    std::vector<uint32_t> waiting;                // item ids told when the downloads end
    uint32_t callbackRegistered = 0;
    uint32_t notifyEnabled = 0;
};

} // namespace ItemClient

class ItemAssignTimer;

// Market lists: entries delivered by the server in two steps (pending, then committed).
struct ItemMarketEntry {
    uint32_t itemId;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t listedTime; // seconds since 2001-01-01 00:00 UTC
};
static_assert(sizeof(ItemMarketEntry) == 16, "market entries are 16 bytes");
constexpr uint32_t kItemMarketListCount = 6;
constexpr uint32_t kItemMarketPendingMax = 4096; // pending entries at most
struct ItemMarketList {
    std::vector<ItemMarketEntry> entries;
    uint32_t value = 0;
};
struct ItemCliMarketLists {
    std::vector<ItemMarketEntry> pending;
    std::unique_ptr<ItemMarketList> lists[kItemMarketListCount]; // null until first committed
};

// Book texts: rows by book id, cells by column; a cell's four texts are null until set.
constexpr uint32_t kItemBookRowsMax = 1024;
constexpr uint32_t kItemBookColumnsMax = 256;
struct ItemBookCell {
    std::optional<std::wstring> texts[4];
};
using ItemBookRow = std::vector<ItemBookCell>;

struct ItemCliContext {
    std::unordered_map<uint32_t, ItemAssignTimer*> timers; // by item id; each timer owns itself
    std::vector<ItemClient::CBag*> bags;    // by position; null = free
    std::vector<uint32_t> freeBagPositions;
    std::vector<ItemBookRow> bookTexts; // survives the reset
    ItemClient::CFileTable files;
    std::vector<ItemClient::CItem*> items; // by item id; null = none
    std::unordered_map<uint32_t, std::unique_ptr<ItemClient::CInventory>> inventories;
    ItemClient::CInventory* own = nullptr;
    ItemCliMarketLists markets;
    ItemNameComposer composer;
};
