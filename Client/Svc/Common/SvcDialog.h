// SvcDialog: the record of the dialog notification 0x100000A3 (kUiGadgetCollectedText), what a
// character (kind 1, the character service) or a gadget (kind 0, the gadget service) says to the
// player; the in-game view opens the interaction window with it.
// Threads: a record type only.
#pragma once

#include <cstdint>

struct SvcDialogRecord {
    uint32_t kind;       // 0 gadget, 1 character
    uint32_t agent;      // the speaker
    const wchar_t* text; // the coded dialog text, or null when nothing was collected
};
static_assert(sizeof(SvcDialogRecord) == 8 + sizeof(void*), "kind, agent and a text pointer");
