// UiProcTable: a table of frame procedures that their owners set as they start (the screens
// of the UI core, the in-game view's parts). An entry nobody set answers the table's
// placeholder, a plain frame, logged once per entry ("<what> <id> has no procedure yet"), so
// that a frame runs before every child it makes exists. The owner checks the id's range.
//
// Threads: main thread only, no lock.
#pragma once

#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

template <uint32_t N>
struct UiProcTable {
    FrameProc procs[N];
    bool logged[N];

    FrameProc Get(uint32_t id, FrameProc placeholder, const char* what) {
        if (procs[id]) return procs[id];
        if (!logged[id]) {
            logged[id] = true;
            LogPrintfA(LogInfo, "%s %u has no procedure yet; a plain frame stands in\n", what, unsigned(id));
        }
        return placeholder;
    }
};
