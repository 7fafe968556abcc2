// GmTipItem: the tooltip windows of items and item-like objects. A frame sets one with
// FrameSetTooltip(frame, kind, proc, &record, sizeof record); each shows a name line (child 1)
// above a description (child 0) from the item service and describes again when the service
// reports a change of its item (notification 0x10000103), except the type tooltip. Every item
// tooltip answers at most 400 units of width.
//
//   GmTipItemTypeProc           {item type 0-40}: the type's name and a fixed description
//   GmTipItemProc               {item, name flags}
//   GmTipItemPvpItemDefProc     {PvP item table id below 340, name flags}
//   GmTipItemPvpUpgradeDefProc  {PvP upgrade id, name flags}: through the account's unlocks
//   GmTipItemCodeProc           {item, name code, name flags}
//   GmTipItemQuantityProc       {item, unit count, name flags}: adds the quantity line (child 2)
//   GmTipItemPairProc           {item A, item B, name flags}: B's lines are children 3 and 2
//
// An item the service does not hold (gone, or not yet described) and a PvP id beyond its table
// show empty lines, logged. A missing record and a unit count of 0 are programming errors
// (asserted, source "GmTipItem").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmTipItemRecord {
    uint32_t item;
    uint32_t flags;
};
struct GmTipItemCodeRecord {
    uint32_t item;
    uint32_t code;
    uint32_t flags;
};
struct GmTipItemQuantityRecord {
    uint32_t item;
    uint32_t unitCount;
    uint32_t flags;
};
struct GmTipItemPairRecord {
    uint32_t itemA;
    uint32_t itemB;
    uint32_t flags;
};

inline constexpr float kGmTipItemMaxWidth = 400.0f;

intptr_t GmTipItemTypeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemPvpItemDefProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemPvpUpgradeDefProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemCodeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemQuantityProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTipItemPairProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
