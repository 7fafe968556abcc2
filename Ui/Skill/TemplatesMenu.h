// TemplatesMenu: the template storage menu's rules and the template window types. The menu shows,
// for one kind and one character, the entries that reach the template windows (code, load,
// manage, save); choosing one broadcasts a template notification, which the in-game view answers
// by opening the window of that type (its window table row 46 + type).
// Threads: the main thread only.
#pragma once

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
