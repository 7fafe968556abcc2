// GmItemSplit: the item split dialog (GmItemSplitProc): how many pieces of a stack to move,
// drop or offer. A window opens it as its own child with a GmItemSplitCreate record {item,
// prompt text, OK label} and pushes the dialog decoration (UiCtlDlgProc) on it. The count
// stays within 1 and the stack's quantity (a typed number above it is refused, a typed 0
// empties the field and disables OK); when the stack shrinks the maximum follows, and when the
// stack leaves its slot the dialog closes without a result. OK raises notification 6 with a
// pointer to {item, count} (and the count as its second argument) and the dialog destroys
// itself.
//
// Control messages: 70 copies the two caller words (destination bag and slot) into the reply
// record (lparam, or wparam when lparam is 0); 71 stores them from the record wparam points
// to.
//
// Children (form "GmItemSplit"): 0 "TxtPrompt"; 1 "EditValue" (7 characters; a typed number
// may be decimal, 0x hexadecimal or 0 octal); 2 "Spinner" (6 down, 7 up); 3 "BtnOk"; 4
// "BtnMax" (text 962 with the maximum); 5 "BtnCancel".
//
// An item the item service does not know, or a stack of fewer than 2, is logged (level 2)
// and the dialog closes at once without a result.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmItemSplitCreate {
    uint32_t item;
    uint32_t prompt;  // text id
    uint32_t okLabel; // text id
};
struct GmItemSplitResult {
    uint32_t item;
    uint32_t count;
};

enum : uint32_t {
    kGmItemSplitChildPrompt = 0,
    kGmItemSplitChildEdit = 1,
    kGmItemSplitChildSpinner = 2,
    kGmItemSplitChildOk = 3,
    kGmItemSplitChildMax = 4,
    kGmItemSplitChildCancel = 5,
};
inline constexpr uint32_t kGmItemSplitMsgGetCaller = 70;
inline constexpr uint32_t kGmItemSplitMsgSetCaller = 71;
inline constexpr uint32_t kGmItemSplitMaxText = 962;
inline constexpr uint32_t kGmItemSplitDigits = 7;

intptr_t GmItemSplitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The drop quantity dialog as the in-game view makes it (its child 106, "ItemDrop"): the
// creation argument is the item id itself; prompt 806, OK label 807. Its notification 6
// carries the count as the second argument too.
inline constexpr uint32_t kGmViewChildItemDrop = 106;
inline constexpr uint32_t kGmItemDropPrompt = 806, kGmItemDropLabel = 807;
intptr_t GmItemSplitDropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The number typed: base from the prefix (0x hexadecimal, 0 octal, else decimal), reading
// stops at the first character that does not fit, no digits give 0, an overflow gives the
// largest value.
uint32_t GmItemSplitParse(const wchar_t* text);
