// PvpItemList: the lists of the PvP item creation window's pages. An item list
// (CPvpItemListFrame, PvpItemListProc, kind 0) offers the PvP item definitions (ids 1-339) that
// fit the page, the character's profession and equipment slot and the account's content; an
// upgrade list (kind 1) offers the PvP upgrades (ids 1-389) of its category mask that fit the
// chosen item's type. Each row (CPvpItemEntryFrame, PvpItemEntryProc) shows an icon, a name and
// a description; upgrades the account has not unlocked are listed last, greyed, and cannot be
// chosen. An item list's row 0 shows the item the character wears in the slot; an upgrade list
// with no rows shows the none row (id 0).
//
// The two compiled PvP tables carry crossed names in the constant tables: the item definitions
// (340 rows) are ConstItemPvpGetUpgrade, alias ConstItemPvpGetItemDef, and the upgrades (390
// rows) ConstItemPvpGetItem, alias ConstItemPvpGetUpgradeDef; the lists read them through the
// aliases.
//
// List creation argument: a PvpListCreate*. Control messages: 70 the selected id (returned,
// kPvpNoSelection for none); 71 1 when the list has rows (returned); 72 id: select it without
// notice; 73 const PvpListSetup*: reconfigure (rebuilt only when the set-up changed); 74 refresh
// every row. Notification 6 with the id when the player selects a row (or the selection moved to
// the first shown row).
// Row creation argument: a PvpEntryCreate*. Row control messages: 70 its id (returned); 71 0/1
// the selected look; 72 refresh. A row's name and description also go to its own text slots 1
// and 2. Row notifications: 6 {id} on a press of button 0 (7 with the
// press's flag bit 0), 8 once its texts are shown, 9 {AgentId* out} asks for the character.
//
// Outside data is checked: a set-up's profession above 10 or slot above 8 is logged and taken
// as none; an id beyond its table is logged and selects nothing; table rows whose content bit
// is beyond the mask's 32 bits are not offered.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>
#include <string>

inline constexpr uint32_t kPvpItemIds = 340;    // item ids 1-339
inline constexpr uint32_t kPvpUpgradeIds = 390; // upgrade ids 1-389
inline constexpr uint32_t kPvpNoSlot = 9;
inline constexpr uint32_t kPvpAnyItemType = 46;
inline constexpr uint32_t kPvpNoProfession = 11;
inline constexpr uint32_t kPvpPages = 8;
inline constexpr uint32_t kPvpNoPage = 8;
inline constexpr uint32_t kPvpNoSelection = 0xFFFFFFFFu;

enum : uint32_t {
    kPvpListItems = 0,
    kPvpListUpgrades = 1,
};

enum : uint32_t {
    kPvpListMsgSelected = 70,
    kPvpListMsgHasRows = 71,
    kPvpListMsgSelect = 72,
    kPvpListMsgSetup = 73,
    kPvpListMsgRefresh = 74,
    kPvpListNotifySelected = 6,
    kPvpListChildHeading = 0,
    kPvpListChildView = 1,
};

enum : uint32_t {
    kPvpEntryMsgId = 70,
    kPvpEntryMsgSelectedLook = 71,
    kPvpEntryMsgRefresh = 72,
    kPvpEntryNotifyPressed = 6,
    kPvpEntryNotifyPressedFlag = 7,
    kPvpEntryNotifyTextsReady = 8,
    kPvpEntryNotifyAskCharacter = 9,
    kPvpEntryChildImage = 0,
    kPvpEntryChildName = 1,
    kPvpEntryChildDescription = 2,
    kPvpEntrySlotName = 1,        // the row's own text slots (decoded, message 54)
    kPvpEntrySlotDescription = 2,
};

// Colours of a row's texts.
inline constexpr uint32_t kPvpNameColour = 0xFFFFEAB8, kPvpGreyColour = 0xFFB4B4B4;
inline constexpr uint32_t kPvpDescColour = 0xFFF0F0F0, kPvpDescUnavailable = 0xFFA0A0A0,
                          kPvpDescNotMet = 0xFFACACAC;

inline constexpr uint32_t kPvpPressSound = 175330;

struct PvpListCreate {
    uint32_t character;
    uint32_t mask;
    uint32_t kind;
};
struct PvpListSetup {
    uint32_t character, page, itemType, profession, slot;
};
struct PvpEntryCreate {
    uint32_t character, id, equippedItem, slot, kind;
};

// ---- The pages' tables and the fitting rules -------------------------------------------------
bool PvpPageHasItemType(uint32_t page, uint32_t type);
uint32_t PvpPageSlot(uint32_t page); // kPvpNoSlot for any other page
uint32_t PvpSlotDefaultItemType(uint32_t slot);
bool PvpUpgradeFitsItemType(uint32_t listItemType, uint32_t upgradeType);
bool PvpUpgradeIsLocked(uint32_t upgrade); // not among the account's unlocked upgrades

// ---- What the lists read, as one table (tests replace it) -------------------------------------
struct PvpItemFields {
    uint32_t available, type, profession, contentBit, categoryMask;
    uint32_t hasRequirement, attribute, value;
};
struct PvpUpgradeFields {
    uint32_t available, type, contentBit, categoryMask, hidden, profession, sortKey;
};
struct PvpListLinks {
    void (*Item)(uint32_t id, PvpItemFields* out);       // id < kPvpItemIds
    void (*Upgrade)(uint32_t id, PvpUpgradeFields* out); // id < kPvpUpgradeIds
    uint32_t (*ContentMask2)();
    uint32_t (*UpgradeUnlocked)(uint32_t upgrade);
    uint32_t (*Attribute)(uint32_t agent, uint32_t attribute); // the points, 0 when none
    uint32_t (*OwnAgent)();
    uint32_t (*EquippedItem)(uint32_t agent, uint32_t slot); // 0 none
    uint32_t (*ItemFlags)(uint32_t item);                    // 0 for an unknown item
    uint32_t (*TypeEquipSlot)(uint32_t type);
    void (*ItemTexts)(uint32_t id, CodedString* name, CodedString* description);
    void (*UpgradeTexts)(uint32_t id, CodedString* name, CodedString* description);
    void (*EquippedTexts)(uint32_t item, CodedString* name, CodedString* description);
};
const PvpListLinks& PvpListL();

// Whether table row `id` of the list's kind is offered to the set-up (kind, mask, page, item
// type, profession, slot): the matching rule of the lists' fill.
bool PvpListMatches(uint32_t kind, uint32_t mask, const PvpListSetup& setup, uint32_t id);
// Whether the character meets the item's attribute requirement (false without one).
bool PvpItemRequirementMet(uint32_t agent, uint32_t id);
// A row's texts: name and description (the description may be null).
void PvpEntryTexts(uint32_t kind, uint32_t id, uint32_t equippedItem, CodedString* name, CodedString* description);

intptr_t PvpItemListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PvpItemEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

FrameId PvpListRowFrame(FrameId list, uint32_t id);
