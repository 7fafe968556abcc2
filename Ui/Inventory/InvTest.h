// InvTest: test hooks of the inventory windows (the element bag's cells and the PvP item windows'
// rows read back, the PvP windows' links replaced by a table of the test's own).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Inventory/InvElementBag.h"
#include "Ui/Inventory/PvpItemCreate.h"
#include "Ui/Inventory/PvpItemList.h"

#include <cstdint>
#include <string>

// The cell's state.
uint32_t InvElementSlotItem(FrameId cell);
bool InvElementSlotHighlighted(FrameId cell);
InvElementSlotState InvElementSlotRead(FrameId cell);
// The shared icon lists while any cell exists (none otherwise).
HFrameImageList InvElementIconList(uint32_t list);

// The PvP creation's links (null: the bound table).
void PvpCreateTestSetLinks(const PvpCreateLinks* links);

// The PvP list's links (null: the bound table).
void PvpListTestSetLinks(const PvpListLinks* links);

// The list's rows in display order with their shown flag (the row count), and a row's look.
struct PvpListRow {
    uint32_t id;
    bool shown;
};
struct PvpEntryLook {
    uint32_t id, selected, enabled, locked, notMet, nameColour, descColour, equippedItem;
    uint32_t tipChapter; // the chapter an unavailable row's tooltip names, kPvpNoSelection for none
};
uint32_t PvpListRows(FrameId list, PvpListRow* out, uint32_t max);
PvpEntryLook PvpEntryRead(FrameId row);
// The decoded text of the row's slot 1 (name) or 2 (description); empty until it arrives.
std::wstring PvpEntrySlotText(FrameId row, uint32_t slot);
