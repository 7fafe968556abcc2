// CtlDropList: the drop-down list: a field showing the selected item's text with a drop button
// at its x2 end; a press opens a popup list (a list control, child 0) against the field's y1
// edge, or against its y2 edge when that would leave the root frame. Items are coded texts with
// a value each, decoded by the text system and again on a language change. Keys, type-ahead
// (style 0x1000), hover selection in the popup, an optional sort and disabled items.
//
// Creation argument: a sequence of coded texts, each with its terminator, ended by an empty
// text; or 0. A list created with texts selects item 0.
// Control messages: 70 add an item, 71 add a disabled item (CtlDropListAdd*), 72 remove every
// item, 73 close the popup, 74 count (reply), 76 selection (reply), 77 item text
// (CtlDropListText*), 78 item value (CtlDropListValue*), 79 open, 80 list size limit (float*),
// 81 select without notification (-1 = the last item), 82 compare function, 83 set an item's
// value (CtlDropListValue*), 84 text-draw request; raised at itself: 75 popup style (reply
// CtlDropListPopupStyle).
// Notifications: 6 the selection changed (the new index), 7 the popup was destroyed, 8 the user
// opened the popup.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlDropListStyleKeys = 0x1000,       // focusable: type-ahead and the keys while open
    kCtlDropListStyleSingleLine = 0x2000, // popup rows drawn on one line each
};

inline constexpr Color32 kCtlDropListFieldColour = 0xFF202020u;
inline constexpr Color32 kCtlDropListButtonColour = 0xFF404040u;
inline constexpr Color32 kCtlDropListButtonOpenColour = 0xFF8080FFu;
inline constexpr Color32 kCtlDropListPopupColour = 0xFF000000u;

// Non-zero when a sorts after b (decoded texts and values).
using CtlDropListCompareFn = uint32_t (*)(const wchar_t* a, uint32_t valueA, const wchar_t* b, uint32_t valueB);

struct CtlDropListItem {
    CtlDropListItem() { text.SetStep(64); }
    uint32_t slot = 0;
    int32_t shown = -1; // where the decoded text starts; -1 while not decoded
    uint32_t value = 0;
    Array<wchar_t> text; // the coded text with its terminator, then the decoded text
    uint32_t enabled = 1;

    const wchar_t* Decoded() const { return shown >= 0 ? text.Data() + shown : nullptr; }
};

struct CtlDropListState {
    CtlDropListState() { items.SetStep(8); }
    Array<CtlDropListItem> items;
    wchar_t typed[32] = {};
    uint32_t typedCount = 0;
    float listSize = 2000.0f;
    int32_t selected = -1;
    CtlDropListCompareFn compare = nullptr;
};

// Messages 70 and 71.
struct CtlDropListAdd {
    const wchar_t* text;
    uint32_t value;
};
// Message 77.
struct CtlDropListText {
    uint32_t index;
    uint32_t size;
    wchar_t* buffer;
};
// Messages 78 and 83.
struct CtlDropListValue {
    int32_t index;
    uint32_t value;
};
// Reply of message 75 (zeroed first): the popup's procedure and its offsets.
struct CtlDropListPopupStyle {
    FrameProc proc;
    float x1, x2;
    float first, second;
};

intptr_t CtlDropListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The popup's own procedure (fallback background, the list control beneath) and the hover
// selection pushed above it.
intptr_t CtlDropListPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CtlDropListHoverProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlDropListAddItem(FrameId frame, const wchar_t* coded, uint32_t value);
void CtlDropListAddDisabledItem(FrameId frame, const wchar_t* coded, uint32_t value);
uint32_t CtlDropListGetCount(FrameId frame);
int32_t CtlDropListGetSel(FrameId frame);
void CtlDropListGetItemText(FrameId frame, uint32_t index, uint32_t size, wchar_t* buffer);
uint32_t CtlDropListGetItemData(FrameId frame, int32_t index);
void CtlDropListSetItemData(FrameId frame, int32_t index, uint32_t value);
void CtlDropListSetListSize(FrameId frame, float size);
uint32_t CtlDropListIsOpen(FrameId frame);
