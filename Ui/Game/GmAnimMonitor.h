// GmAnimMonitor: the developer window of the in-game view (child 0, "AnimMonitor") that lists
// per agent its id, name, animation sequence and animation as they are reported.
// GmAnimMonitorProc is the window (class GmAnimMonitor): it subscribes to the reports
// (kGmAnimReport, a GmAnimReport record) and to the end of an agent's reports (kGmAnimGone, the
// agent id), keeps one row (GmAnimRowProc, class GmAnimRow) per agent in a scrollable frame list
// keyed by the agent id, shows itself for each new agent, hides itself when the list becomes
// empty, and only hides when closed. Rows never become lower than the tallest height they had.
//
// Reports come from the agent view: an agent id of 0 or at or above 0x1000000 is logged
// (level 2) and dropped; a text that is not a valid coded text is dropped (logged), and texts are
// copied bounded (kGmAnimTextMax characters).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmAnimReport = 0x10000015, // GmAnimReport*
    kGmAnimGone = 0x10000016,   // the agent id
};

// The monitor's child id under the in-game view.
constexpr uint32_t kGmAnimMonitorChild = 0;
constexpr uint32_t kGmAnimAgentLimit = 0x1000000;
constexpr uint32_t kGmAnimTextMax = 256;

struct GmAnimReport {
    uint32_t agent;
    const wchar_t* name;      // marked-up coded text
    const wchar_t* sequence;  // coded text
    const wchar_t* animation; // coded text
};

intptr_t GmAnimMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmAnimRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
