// GmAnnouncement: the announcement window of the in-game view's window table: a scrollable
// marked-up text. Created with a pointer to a record whose first word is the coded text; a
// window opened without a text shows nothing (logged).
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmAnnouncementChildView = 0,
    kGmAnnouncementViewStyle = 0x20080,
};

// The creation record.
struct GmAnnouncementRecord {
    const wchar_t* text; // coded
};

intptr_t GmAnnouncementProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
