// PvpItemCreate: the PvP item creation window (CPvpItemCreateFrame, PvpItemCreateProc) and its
// eight pages (CPvpItemPageFrame, PvpItemPageProc). The player picks the character (his own or
// one of his heroes, from the posse roster), a page (an equipment group), an item, up to three
// upgrades and a colour, and the create button sends one PvP item request. The pages start from
// the character's stored PvP equipment, which the window asks the server for; the create button
// is usable only while the account's unlock data are present and that equipment has arrived.
//
// Window children: 0 the posse roster, 3 the page control (page ids 0-7), 1 the create button,
// 2 the equip check button, 4 the text shown in its place, 6 and 7 the dialogs (information and
// confirmation) while open. Nothing is made for a player whose flag 11 is clear.
// Page creation argument: a PvpPageCreate*. Page control messages: 70 load from the stored
// equipment; 71 PvpPageChoice*: fill it; 72 character: set it; 73 colour pick selection: take it
// (without notice). Page notifications: 6 {colour pick selection} a colour was chosen; 7 a choice
// changed.
//
// Outside data is checked: a stored record of more than seven entries is read as its first
// seven (logged); an entry with more than three upgrades or with an item or upgrade id beyond
// its table is logged and left out (the page then starts with nothing selected). A second
// equipment request for a character whose answer is still outstanding is not sent; a request
// that cannot be sent leaves the window as it was.
// Threads: the frame system's thread.
#pragma once

#include "Client/Svc/Item/ItCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPvpCreateChildRoster = 0,
    kPvpCreateChildCreate = 1,
    kPvpCreateChildEquip = 2,
    kPvpCreateChildPages = 3,
    kPvpCreateChildHeroText = 4,
    kPvpCreateChildInfo = 6,
    kPvpCreateChildConfirm = 7,
};
enum : uint32_t {
    kPvpPageChildTitle = 2,
    kPvpPageChildItems = 4,
    kPvpPageChildUpgradeA = 5,
    kPvpPageChildUpgradeB = 6,
    kPvpPageChildUpgradeC = 3,
    kPvpPageChildColour = 0,
};
enum : uint32_t {
    kPvpPageMsgLoad = 70,
    kPvpPageMsgChoice = 71,
    kPvpPageMsgCharacter = 72,
    kPvpPageMsgColour = 73,
    kPvpPageNotifyColour = 6,
    kPvpPageNotifyChanged = 7,
};

inline constexpr uint32_t kPvpColourCount = 8;
inline constexpr uint32_t kPvpColours[kPvpColourCount] = {9, 2, 3, 4, 5, 6, 7, 8};
inline constexpr uint32_t kPvpPageTabTexts[8] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};
inline constexpr uint32_t kPvpUpgradeMasks[3] = {0x00010000, 0x00100000, 0x04000000}; // lists 5, 6, 3
inline constexpr uint32_t kPvpItemPvpFlag = 0x10000000, kPvpItemKeepFlag = 0x10;

struct PvpPageCreate {
    uint32_t character, page;
};
struct PvpPageChoice {
    uint32_t item;
    uint32_t upgrades[3];
    uint32_t colour;
};

// What the window reads and sends besides the lists' reads (tests replace it).
struct PvpCreateLinks {
    uint32_t (*PlayerFlag11)();
    uint32_t (*UnlocksReady)();
    int (*RequestEquipment)(uint32_t agent); // 0 when it could not be sent
    uint32_t (*HasEquipment)(uint32_t agent);
    uint32_t (*GetEquipment)(uint32_t agent, ItemEquipmentRecord* out);
    uint32_t (*ItemType)(uint32_t item); // the type of an inventory item, 46 when unknown
    uint32_t (*Profession)(uint32_t agent);
    int (*RequestItem)(uint32_t agent, uint32_t item, uint32_t count, const uint16_t* upgrades, uint32_t colour,
                       uint32_t slot, uint32_t equip);
};
const PvpCreateLinks& PvpCreateL();

// The profession of the player's own character or of one of his heroes; 11 for anyone else.
uint32_t PvpAgentProfession(uint32_t agent);
// The entries of a stored record that may be used (checked as described above); the count.
uint32_t PvpStoredEntries(const ItemEquipmentRecord& record, ItemEquipmentEntry out[7]);
// The page shown first for a character: by the type of the item worn in slot 0, else slot 1.
uint32_t PvpFirstPage(uint32_t agent);

intptr_t PvpItemCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PvpItemPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
