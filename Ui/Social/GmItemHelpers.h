// GmItemHelpers: the item functions the game windows share (the in-game view, the inventory
// windows, the doll, the item tooltips and the dye window). They translate between the two
// ids a character has (its agent id in the character service, its inventory id in the item
// service) and turn "put this item there" into the right request of the item or character
// service. No state; each request answers 1 only when it went out on the game connection.
//
// Equipment slots are 0-8 (9 = not equipped); a slot mask has bit n for slot n; slots 0 and 1
// are the hands, 2-8 the body.
//
// Callers' contracts (a zero item, agent or count, a bag above 20, an agent that is neither
// the player's nor a hero's, a mask above 9 bits) are assertions (source "GmItemHelpers").
// Item ids that reach these functions from the server's notifications are checked: an item
// the item service does not know, or an equipped item whose count is not its whole quantity
// (stale data), is logged (level 2) and nothing is sent.
// Threads: the main thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kGmEquipSlotNone = 9;
inline constexpr uint32_t kGmItemBagLast = 20;      // the highest bag index a move may name
inline constexpr uint32_t kGmItemSoundUse = 91608;
inline constexpr uint32_t kGmItemSoundUnequip = 91625;

// Any of the body slots (2-8) in the mask.
bool GmEquipMaskHasBodySlot(uint32_t mask);
// Either hand slot (0, 1) in the mask.
bool GmEquipMaskHasHandSlot(uint32_t mask);

// Whether the item can take a dye: a known item whose definition flags lack 0x200, whose
// type is not 10 (a dye) and that lies in the controlled character's inventory.
bool GmItemCanBeDyed(uint32_t item);

// The character agent of an inventory id (the player's or a hero's), else 0.
uint32_t GmItemCharacterOf(uint32_t inventory);
// The inventory id of a character agent (the player's or a hero's), else 0.
uint32_t GmItemInventoryOf(uint32_t agent);

// Uses (equips) an item on the controlled character (request 54) or a hero (request 55).
void GmItemUse(uint32_t item, uint32_t agent);

// Takes the item in an equipment slot of a character off into a bag slot (bag -1: none, the
// item service picks): request 85 for the player, 86 for a hero.
uint32_t GmItemUnequipTo(uint32_t agent, uint32_t equipSlot, int32_t bag, uint32_t slot);

// Moves count pieces of an item into a bag slot (slot 255: any free slot): an equipped item
// is taken off, a bag item moves with its bag, a whole stack moves (120), part of it splits
// off (123). A bag item whose bag holds something is not moved: its container value is the
// answer. Otherwise 1 when a request went out.
uint32_t GmItemMoveTo(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot);
