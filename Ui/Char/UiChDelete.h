// UiChDelete: the character delete dialog of the selection screen. The player confirms the
// deletion by typing the character's name: the delete button stays disabled until the typed
// text, normalised by the name rules (blanks collapsed, words capitalised), equals the name
// exactly. The dialog sends nothing itself: it tells its owner which character to delete.
//
// UiChDeleteProc: creation argument a pointer to a pointer to the name (a null pointer is a
// programming error; the dialog keeps a copy of at most kUiChDeleteNameChars - 1 characters).
// Notifications: 6 with a pointer to the name (valid until the dialog goes, which follows at
// once) when the deletion is confirmed; 7 with 0 when cancelled. The dialog then destroys itself.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kUiChDeleteChildText = 0,
    kUiChDeleteChildEdit = 1,
    kUiChDeleteChildDelete = 2,
    kUiChDeleteChildCancel = 3,
};

constexpr uint32_t kUiChDeleteNameChars = 64;

intptr_t UiChDeleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
