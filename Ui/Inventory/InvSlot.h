// InvSlot: the square item slot of the inventory windows (CInvSlot, procedure InvSlotProc):
// the bag bar, every slot of a bag window, the equipment panel and the auxiliary window. It
// shows one item (or an empty-slot picture), lets the player drag the item away, answers
// whether a dragged thing may be dropped on it, performs the item-on-item drops (upgrade,
// dye, kits, salvage) and reports everything else to its parent. It knows nothing of bags:
// the parent tells it its item, picture, flags and equipment slot mask.
//
// On creation the slot pushes the item image control (the neighbour entry
// GmCtlItemImageProc) on top of itself: the image draws the item, its quantity, highlight
// and key hint; every message the image does not take reaches the slot.
//
// Control messages (from the parent):
//   77 {kind, texture}  a sticky drag (ends with the next click) of the slot's item, the
//                       texture shown with the cursor (the slot keeps its own reference)
//   78 picture          the empty-slot picture (cell 0-19 of the shared list; 15 none,
//                       13 selected, 16 occupied)
//   79 mask             the equipment slot mask (bit n: equipment slot n fits here)
//   80 flags            kInvSlot* flags below
//   81 key              the key hint of the item image
//   82 item             the item shown (0 empty)
//   83 0/1              marked (an item offered in the trade window)
// Notifications to the parent: 6 a book page (pointer to {book item, page}) was dropped; 7
// click and 8 double-click (pointer to {x, y} in the parent's units); 9 {slot's item}
// something accepted hovered 0.5 s; 10 pointer to InvSlotMove {item, split} an item was
// dropped for a move; 11 {item} an equippable item was dropped on an equipment slot that
// takes it; 12 a drag that started here ended.
//
// Drags: kinds 1 (book page, payload a pointer to {book item, page}), 5 item, 6 bag item and
// 11-15 (tools: upgrade component, dye, identification kit, salvage kit, an item of type 21)
// carry the item id as their payload (a copied u32, as every window reads drag payloads).
//
// Outside data: an item id the item service does not know (a stale slot or payload) is treated
// as no item and logged (level 2); a drag kind the cursor table lacks is logged and shows the
// plain cursor. A picture above 19 and control 78 before the shared list exists are the
// parent's errors (asserted, source "InvSlot").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kInvSlotAcceptEmptyBag = 0x1,
    kInvSlotAcceptFullBag = 0x2,
    kInvSlotAcceptMoves = 0x4,
    kInvSlotInactive = 0x8,
    kInvSlotWeaponSet = 0x20,
    kInvSlotImage80 = 0x40,
    kInvSlotHand = 0x80,
    kInvSlotNoDrag = 0x100,
    kInvSlotNoEquippedSwap = 0x200,
    kInvSlotShowAccepting = 0x400,
    kInvSlotImage20 = 0x800,
    kInvSlotDragging = 0x1000,
};

enum : uint32_t {
    kInvSlotMsgStickyDrag = 77,
    kInvSlotMsgPicture = 78,
    kInvSlotMsgMask = 79,
    kInvSlotMsgFlags = 80,
    kInvSlotMsgKey = 81,
    kInvSlotMsgItem = 82,
    kInvSlotMsgMarked = 83,
};

enum : uint32_t {
    kInvSlotNotifyBookPage = 6,
    kInvSlotNotifyClick = 7,
    kInvSlotNotifyDoubleClick = 8,
    kInvSlotNotifyHover = 9,
    kInvSlotNotifyMove = 10,
    kInvSlotNotifyEquip = 11,
    kInvSlotNotifyDragEnded = 12,
};

enum : uint32_t {
    kInvDragBookPage = 1,
    kInvDragItem = 5,
    kInvDragBagItem = 6,
    kInvDragUpgrade = 11,
    kInvDragDye = 12,
    kInvDragIdentKit = 13,
    kInvDragSalvageKit = 14,
    kInvDragType21 = 15,
};

// Acceptance values of a drag-over query.
enum : uint32_t {
    kInvAcceptNone = 0,
    kInvAcceptUpgrade = 2,
    kInvAcceptMove = 3,
    kInvAcceptEquip = 6,
    kInvAcceptDye = 7,
    kInvAcceptInUseBag = 8,
    kInvAcceptSalvage11 = 11,
    kInvAcceptSalvage12 = 12,
    kInvAcceptKit = 13,
};

inline constexpr uint32_t kInvSlotPictureNone = 15;
inline constexpr uint32_t kInvSlotPictureSelected = 13;
inline constexpr uint32_t kInvSlotPictureOccupied = 16;
inline constexpr uint32_t kInvSlotPictureCount = 20;
inline constexpr float kInvSlotWidth = 39, kInvSlotHeight = 48;
inline constexpr float kInvSlotDragDistance = 3;
inline constexpr float kInvSlotHoverSeconds = 0.5f;

// The slot picture lists (20 cells of 52 x 64 on 260 x 256), by the player's look.
inline constexpr uint32_t kInvSlotPictureFile = 157726, kInvSlotPictureFileAlt = 157728;
// Cursor images.
inline constexpr uint32_t kInvCursorHover = 134684;
inline constexpr uint32_t kInvCursorRefused = 8957, kInvCursorAcceptMark = 89820, kInvCursorAccepted = 9075;
inline constexpr uint32_t kInvCursorTool = 9085, kInvCursorSalvage = 111825, kInvCursorSalvage11 = 265534;
// Sounds.
inline constexpr uint32_t kInvSoundDye = 91632, kInvSoundKit = 91622, kInvSoundUpgrade = 144762;

// Broadcasts of the slots' drops.
inline constexpr uint32_t kInvMsgDyeOpen = 0x1000018F;     // {dye, item}: the view opens the dye window
inline constexpr uint32_t kInvMsgSalvage = 0x100000FF;     // {item, kit}: the pending salvage
inline constexpr uint32_t kInvMsgUpgrade = 0x100001A0;     // {0, state, target, upgrade}
inline constexpr uint32_t kInvMsgIconReady = 0x10000171;   // {item}

// Control 77's record.
struct InvSlotStickyDrag {
    uint32_t kind;
    HGrTexture texture; // none: no picture with the cursor
};

struct InvSlotMove {
    uint32_t item;
    uint32_t split; // the drop asked for a split (modifier bit 2)
};

// The request a salvage-kit drop makes ({kit, the item's inventory, item}); until it is set
// the drop broadcasts the pending salvage only (logged).
using InvSalvageProc = int (*)(uint32_t kit, uint32_t inventory, uint32_t item);
void InvSlotSetSalvageProc(InvSalvageProc proc);

// The picture list's file for the current player's look (the sex field of the appearance).
uint32_t InvSlotPictureFile();
// The image state word sent to the item image (its message 73) for a slot's fields.
uint32_t InvSlotImageState(uint32_t flags, uint32_t picture, uint32_t item, uint32_t accepting, uint32_t marked);
// The item's kit kind (the A part of its modifier 606); 10 without it or when the item is not known.
uint32_t InvItemKitKind(uint32_t item);

// What every cell of the inventory windows that lets the player drag an item away shares with
// the slot (the storage's material cells use them too): the drag kind of the item (bag items 6,
// others 5), the 39 x 48 picture that follows the cursor, the source's cursor while an item
// drag of kind 5 or 6 is over a target that refuses (acceptance 0) or takes it, and the hover
// cursor of a cell that holds an item (cleared for an empty cell).
uint32_t InvItemDragKind(uint32_t item);
void InvItemDragImageCreate(uint32_t item);
void InvItemDragCursor(FrameId frame, intptr_t acceptance);
void InvItemHoverCursor(FrameId frame, uint32_t item);

intptr_t InvSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
