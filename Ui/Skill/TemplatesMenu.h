// TemplatesMenu: the template storage menu's rules and the template window types. The menu shows,
// for one kind and one character, the entries that reach the template windows (code, load,
// manage, save); choosing one broadcasts a template notification, which the in-game view answers
// by opening the window of that type (its window table row 46 + type).
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The template windows by type (notifications kUiMsgTempltClose and kUiMsgTempltQuery).
enum TempltWindowType : uint32_t {
    kTempltWindowCodeEquip = 0,
    kTempltWindowCodeSkill = 1,
    kTempltWindowLoadEquip = 2,
    kTempltWindowLoadSkill = 3,
    kTempltWindowManage = 4,
    kTempltWindowSaveEquip = 5,
    kTempltWindowSaveSkill = 6,
    kTempltWindowTypeCount = 7,
};
inline constexpr uint32_t kTempltWindowRowFirst = 46;

// The entry a menu row stands for: its text, its icon cell and the index its choice reports
// (0 code, 1 load, 2 manage, 3 save).
struct TempltMenuEntry {
    uint32_t type;
    uint32_t text;
    uint32_t iconCell;
    uint32_t index;
};
TempltMenuEntry TempltStorageMenuEntryOf(uint32_t type); // type 0-6 (asserted)

// The entries of a menu of a kind (0-2) for a character (0: none), in menu order; their count.
uint32_t TempltStorageMenuEntries(uint32_t kind, uint32_t agent, uint32_t out[4]);
// 1 when the entry is offered enabled: its window is not open, and a load entry not on a map of
// instance type 1.
uint32_t TempltStorageMenuEntryEnabled(uint32_t type, uint32_t windowOpen, uint32_t instanceType);
// 1 when a template notification (code, its argument as broadcast) closes the open list of a menu
// of that kind: a window of the menu's kind opened or closed, or the manage window.
uint32_t TempltStorageMenuClosesOn(uint32_t menuKind, uint32_t code, intptr_t argument);

// ---- The menu control ------------------------------------------------------------------------
// TempltStorageMenuProc: a button with a drop-down list of the entries above. Control messages
// 70 the character (agent id) and 71 the kind (0-2); a change closes the open list. Choosing an
// entry broadcasts kUiMsgTempltCode (code), kUiMsgTempltLoad (load), kUiMsgTempltManage (manage)
// or kUiMsgTempltSave (save). A template window of the menu's kind opening or closing closes its
// open list; the next opening asks again which windows are open.
enum : uint32_t {
    kTempltMenuMsgAgent = 70,
    kTempltMenuMsgKind = 71,
};
// The button face and the entries' icons, drawn from three sheets (A 265577, B 265579,
// C 152636): element 1 A cell 1, 2 A cell 0, 3 C cell 0, 4 and 5 B cell 2 x icon + 1 or 2 x icon.
inline constexpr uint32_t kTempltMenuSheetFiles[3] = {265577, 265579, 152636};
struct TempltMenuCell {
    uint32_t sheet; // 0-2 (A-C); 3 draws nothing
    uint32_t cell;
};
TempltMenuCell TempltStorageMenuElementCell(uint32_t element, uint32_t icon);

intptr_t TempltStorageMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltStorageMenuItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The drop menu's open list, or 0 (tests).
FrameId TempltStorageMenuList(FrameId menu);
