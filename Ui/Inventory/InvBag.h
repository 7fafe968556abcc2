// InvBag: the bag window (CInvBagFrame, procedure InvBagProc): the slots of one bag of the
// item service as a grid of item slots (InvSlot), turning the slots' notifications into item
// requests: moves into its slots, use by double-click, the tool drags (upgrade components,
// dyes, kits). It follows the item service's bag and slot notifications so that the grid
// always mirrors the bag, and closes itself when its bag is swapped or removed. The creation
// argument is the bag index (ItemBagKind 0-20).
//
// Children: slot i of the bag is child i + 2 (flags 0xA05, or 0xA25 for an item of a weapon
// set; no picture, no equipment mask).
//
// Styles: 0x1000 no border (else the panel border is pushed); 0x2000 the columns follow the
// width (width / 41, at least 5; else 5); 0x4000 a continuous grid after the previous bags'
// slots (the aggregate window), no background.
//
// Control message 70 {item, split}: move the item into this bag at any slot. Notifications to
// the parent: 6 a drag from one of its slots ended; 7 the bag was resized (the grid changed).
// Moves go out as the in-game view's item broadcast 0x1000019D {item, bag, slot, split}, split
// only for stacks of 2 or more; using an equippable item broadcasts 0x1000019B (the equipment
// panel names the character) and 0x1000019C {item, character}.
//
// Outside data: notifications of another inventory are not this window's; a slot index the
// window does not have, an unknown item and an impossible kit kind are logged (level 2) and
// ignored; a bag that does not exist gives an empty grid.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kInvBagNoBorder = 0x1000,
    kInvBagFitWidth = 0x2000,
    kInvBagContinuous = 0x4000,
};
inline constexpr uint32_t kInvBagFirstSlotChild = 2;
inline constexpr uint32_t kInvBagSlotFlags = 0xA05, kInvBagSlotFlagsWeaponSet = 0xA25;
inline constexpr uint32_t kInvBagMsgMoveIn = 70;
inline constexpr uint32_t kInvBagNotifyDragEnded = 6;
inline constexpr uint32_t kInvBagNotifyResized = 7;
inline constexpr uint32_t kInvBagKeyCommandFirst = 178; // opens the inventory with bag 0 (to 181)
inline constexpr uint32_t kInvBagBackgroundFile = 134698;
inline constexpr uint32_t kInvBagColumns = 5;
inline constexpr float kInvBagPitchX = 41, kInvBagPitchY = 50;

// Broadcasts of the in-game view's item requests.
inline constexpr uint32_t kInvMsgUseTarget = 0x1000019B; // {out agent}: the equipment panel answers
inline constexpr uint32_t kInvMsgUse = 0x1000019C;       // {item, agent}
inline constexpr uint32_t kInvMsgMove = 0x1000019D;      // {item, bag, slot (255: any), split}

// Tool pictures and sounds of the use by type.
inline constexpr uint32_t kInvToolUpgradeFile = 111825, kInvToolDyeFile = 9079, kInvToolIdentFile = 152353;
inline constexpr uint32_t kInvSoundDyeTool = 91633, kInvSoundKitTool = 91621;

// Grid geometry of a bag window (also the size query's): columns for an offered width (w <= 0:
// the default), the start column of a continuous grid, and the size for a slot count.
uint32_t InvBagColumns(uint32_t style, float width);
uint32_t InvBagStartColumn(uint32_t style, uint32_t bag, uint32_t columns);
FrameSize InvBagSize(uint32_t style, uint32_t slots, uint32_t columns, uint32_t startColumn);
// Places slot children 2 .. slots + 1 of a bag window in a client rectangle.
void InvBagPlace(FrameId frame, uint32_t style, uint32_t bag, uint32_t slots, FrameSize client);

intptr_t InvBagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
