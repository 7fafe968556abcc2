// Inv: the inventory window (CInvFrame, procedure InvProc), its bag bar (CInvBagsFrame,
// InvBagsProc) and its trash can (CInvTrash, InvTrashProc).
//
// The inventory window holds the bag bar with the five carried bags and the trash can, the bag
// window (InvBag.h) of the one open bag, the equipment panel of the character being looked at,
// a divider and the posse roster (GmPosseRoster.h) that picks that character. The open bag is
// kept in numeric preference 9 ("InventoryBag": bag + 1, 0 none).
//   Children: 0-4 the bag windows (normally only the open bag's exists; one opened by hovering
//   during a drag stays hidden until the drag ends), 6 the bag bar, 7 the equipment panel,
//   8 the divider, 9 the posse roster.
//   Control messages (from the in-game view): 70 the aggregate window opened (only bag 4 may
//   stay open); 71 it closed (the remembered bag opens again); 72 {bag} open the bag; 73 {bag}
//   toggle it (both not while the aggregate window is open). Key commands 178-181 open bags 0-3.
//   Notifications to the view: 6 {bag} a bag opened; 7 close the aggregate window; 8 {u32* out}
//   is the aggregate window open; 9 toggle the equipment-set window; 10 toggle the PvP item
//   window.
//
// The bag bar: slots 0-4 ("Slot1" .. "Slot5") show the bag items of bags 0-4, child 5 ("Trash")
// is the trash can. Control message 70 {bag}: the bar slot of that bag shows the selected
// picture (21: none). Notifications: 6 {bag} a bar slot was clicked; 7 {bag} a drag hovered
// over a bar slot. Items dropped on a bar slot are moved, unequipped, or (bag items) swapped,
// put into the bag or equipped as a bag.
//
// The trash can takes items and empty bag items other than bag 0's and asks before destroying.
//
// Outside data: notifications of another inventory are not these windows'; a bag index outside
// 0-4 from the item service is logged (level 2) and ignored; an item the item table does not
// know is refused.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvBagNone = 21;
inline constexpr uint32_t kInvCarriedBags = 5;
inline constexpr uint32_t kInvEquipmentPack = 4;
inline constexpr uint32_t kInvPrefBag = 9; // numeric preference "InventoryBag"

enum : uint32_t {
    kInvChildBags = 6,
    kInvChildEquipment = 7,
    kInvChildDivider = 8,
    kInvChildRoster = 9,
};

enum : uint32_t {
    kInvMsgAggregateOpened = 70,
    kInvMsgAggregateClosed = 71,
    kInvMsgOpenBag = 72,
    kInvMsgToggleBag = 73,
};

enum : uint32_t {
    kInvNotifyBagOpened = 6,
    kInvNotifyCloseAggregate = 7,
    kInvNotifyAggregateOpen = 8,
    kInvNotifyEquipSets = 9,
    kInvNotifyPvpItem = 10,
};

enum : uint32_t {
    kInvBagsChildTrash = 5,
    kInvBagsMsgSelected = 70,
    kInvBagsNotifyClick = 6,
    kInvBagsNotifyHover = 7,
};

// The item service's bag notifications the windows follow.
inline constexpr uint32_t kInvNoticeBagAdded = 0x100000E0;   // {owner, bag, bag item}
inline constexpr uint32_t kInvNoticeBagsSwapped = 0x100000E2; // {owner, bag a, bag b}
inline constexpr uint32_t kInvNoticeBagRemoved = 0x100000E3;  // {owner, bag}

inline constexpr uint32_t kInvTrashFile = 122676;

// The empty-slot pictures of bar slots 0-4.
uint32_t InvBagsPicture(uint32_t bag);

intptr_t InvProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvBagsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvTrashProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
