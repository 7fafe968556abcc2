// GmCtlItemImage: the item image, the reusable frame that draws one item as the inventory and
// trade windows show it: a background cell (tinted by the item's rarity), the icon, a frame cell,
// a key label, a state overlay and the stack quantity in digits, with the item tooltip.
//
// An item is a kind and an id: kind 0 an item of the item service, kind 1 a PvP item definition
// (ConstItemPvpGetItemDef, 0-339), kind 2 a PvP upgrade (ConstItemPvpGetUpgradeDef, 0-389).
// Creation argument: a GmCtlItemImageCreate or null. Control messages:
//
//   70 out u32: the item id          71 out u32: the quantity shown
//   72 i32 quantity override (at most 250, or -1 for the item's own)
//   73 u32 look flags                74 u32 key character (0 none)
//   75 const GmCtlItemImageItem*     76 const GmCtlItemImageSize* (answered to size queries)
//
// Outside data is checked: a PvP index at or beyond its table is logged and shows no item, a PvP
// definition without icon file shows no item, a quantity above 9999 (four digit cells) shows 9999
// and is logged once, a key code outside the label sheet draws no label. An icon file that is not
// in the archive shows the wait placeholder (child 0) until it arrives. A quantity override above
// 250, null records and class artwork made or released twice are programming errors (asserted,
// source "GmCtlItemImage").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Look flags (message 73).
enum : uint32_t {
    kGmItemImageNoBackground = 0x1,
    kGmItemImageNoBackground2 = 0x2,
    kGmItemImageCell3 = 0x4,
    kGmItemImageDimmed = 0x8,
    kGmItemImageQuantity = 0x20,
    kGmItemImageOverlayA = 0x40,
    kGmItemImageOverlayB = 0x80,
    kGmItemImageTipBelow = 0x100,
    kGmItemImageHidden = 0x200,
    kGmItemImageNoTooltip = 0x400,
    kGmItemImageFrame1 = 0x800,
    kGmItemImageBackground2 = 0x1000,
};

enum : uint32_t {
    kGmItemKindItem = 0,
    kGmItemKindPvpItemDef = 1,
    kGmItemKindPvpUpgradeDef = 2,
    kGmItemKindNone = 3,
};

// Art files.
inline constexpr uint32_t kGmItemImageBackgroundFile = 108152;
inline constexpr uint32_t kGmItemImageDigitsFile = 107278;
inline constexpr uint32_t kGmItemImageKeyFile = 143031;
inline constexpr uint32_t kGmItemImageHiddenFile = 197730;
inline constexpr uint32_t kGmItemImageOverlayBFile = 337391;
inline constexpr uint32_t kGmItemImageFrameFile = 108154;
inline constexpr uint32_t kGmItemImageWaitFile = 257172;

struct GmCtlItemImageCreate {
    uint32_t flags, colourWord, item, kind;
};
struct GmCtlItemImageItem {
    uint32_t colourWord, item, kind;
};
struct GmCtlItemImageSize {
    float width, height;
};

intptr_t GmCtlItemImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The wait placeholder (child 0): argument {item, icon material, kind}; notifies 6 when the icon
// file has arrived.
intptr_t GmCtlItemImageWaitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Rules of the control, open for tests.
inline constexpr uint32_t kGmItemImageNoCell = 0xFFFFFFFFu;
// The key label's cell of a character code, or kGmItemImageNoCell.
uint32_t GmCtlItemImageKeyCell(uint32_t code);
// The digits of a quantity from the left (at most four); the count. 1 and 0 show none.
uint32_t GmCtlItemImageDigits(uint32_t quantity, uint32_t digits[4]);
// The background tint of an item's flags.
uint32_t GmCtlItemImageRarityColour(uint32_t itemFlags);
// The icon file and flags of an item (kind 0-2); 0 when there is none (an index beyond its table
// is logged).
uint32_t GmCtlItemImageIconFile(uint32_t kind, uint32_t id, uint32_t* flags);
