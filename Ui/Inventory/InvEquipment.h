// InvEquipment: the equipment panel of the inventory window (CInvEquipmentFrame, procedure
// InvEquipmentProc) and its visibility menus (CInvVisibilityStatus, InvVisibilityProc).
//
// The panel shows a character (the player's own or a hero) as an agent doll with its nine
// equipment slots around it; for the own character also the costume slots, the guild cape slot
// with its picture by the guild's value, the carried gold, the equipment-set button and the
// visibility menus of cape, helm and the two costume pieces. A hero's armour slots are locked
// (no drag, no drop); the hand slots stay usable.
//   Children: 0 "Background", 1 "ConfigEquipSets", 2 "Doll", 3-11 the equipment slots 0-8,
//   13 "Gold", 14 "PvpItem" (only with the controlled player's flag 11 outside instances),
//   15 "Cape", 17-20 the visibility menus of kinds 0-3.
//   Control message 70 {agent}: show that character. Notifications to the inventory: 6 the
//   equipment-set button, 7 the PvP item button. Answers the view's query 0x1000019B with the
//   shown agent; an item dropped on a slot that does not already hold it is broadcast as
//   0x1000019C {item, agent}.
//
// A visibility menu (creation argument: kind 0-3) is a drop menu of its kind's options whose
// button shows the current option; choosing one sends the character service the option's bits
// (request 93) and the menu's button and tooltip follow the service's answer 0x1000006B.
//
// Outside data: the visibility answer's bits outside the 8-bit word are masked off; any guild
// value only chooses between the two cape pictures.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kInvEquipChildBackground = 0,
    kInvEquipChildSets = 1,
    kInvEquipChildDoll = 2,
    kInvEquipChildSlot0 = 3,
    kInvEquipChildGold = 13,
    kInvEquipChildPvp = 14,
    kInvEquipChildCape = 15,
    kInvEquipChildSaveLoad = 16,
    kInvEquipChildVisCape = 17,
};
inline constexpr uint32_t kInvEquipSlots = 9;
inline constexpr uint32_t kInvEquipCapeValue = 20; // the guild value from which capes are worn
inline constexpr uint32_t kInvVisibilityNoOption = 7;
inline constexpr uint32_t kInvVisibilityChanged = 0x1000006B; // {changed bits, flags}

// The empty picture of equipment slot 0-8.
uint32_t InvEquipEmptyPicture(uint32_t slot);
// The cape slot's picture and tooltip text for a guild value.
uint32_t InvEquipCapePicture(uint32_t guildValue);
uint32_t InvEquipCapeTooltip(uint32_t guildValue);

// The visibility kinds: their mask, title text, options and option texts.
uint32_t InvVisibilityMask(uint32_t kind);
uint32_t InvVisibilityTitle(uint32_t kind);
uint32_t InvVisibilityOptionText(uint32_t option);
// The option matching the flags within the kind's mask (kInvVisibilityNoOption when none).
uint32_t InvVisibilityCurrentOption(uint32_t kind, uint32_t flags);
// Sends the option's bits for the kind (nothing when it is the current option or not one of the
// kind's); 1 when a request went out.
int InvVisibilitySet(uint32_t kind, uint32_t option);

// The icon group of an option (0-3; kInvVisibilityNoIcon: none).
inline constexpr uint32_t kInvVisibilityNoIcon = 4, kInvVisibilityNoCell = 0xFFFFFFFFu;
uint32_t InvVisibilityIconGroup(uint32_t option);
// What the menus' entry procedure draws for an element part of a toggle button showing an option:
// parts 1 and 2 the button's background (pressed, raised), 3 the hover glow, 4 and 5 the option's
// icon (pressed, raised). The list is kInvVisibilityIcons (8 cells of 24 x 24: two per icon
// group), kInvVisibilityBackgrounds (2 cells of 24 x 24) or kInvVisibilityGlow (one 32 x 32
// cell); cell kInvVisibilityNoCell draws nothing.
enum : uint32_t { kInvVisibilityIcons = 0, kInvVisibilityBackgrounds = 1, kInvVisibilityGlow = 2 };
struct InvVisibilityArt {
    uint32_t list, cell;
};
InvVisibilityArt InvVisibilityElementArt(uint32_t part, uint32_t option);

intptr_t InvEquipmentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvVisibilityProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The entry procedure of the visibility menus: a toggle button drawn with the option's art, the
// menu's button and the icon of each entry (creation argument: a pointer to the option, u32).
// Message 71 {option} shows another option.
intptr_t InvVisibilityEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
