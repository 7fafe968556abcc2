// ClientMain: the client's main routine and the step after the main loop. Main hands
// control to the event loop with the start handler and the start record; the loop then
// runs on the platform's workers until the interactive context ends, which wakes the
// entry thread.
#include "Client/Main/ClientMain.h"

#include "Base/rtl/Log.h"
#include "Client/Main/ClientStart.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeThread.h"
#include "Os/OsPath.h"

#include <cstdint>

namespace {

// The start record handed to the start handler with event 4.
uint8_t s_startRecord[kClientStartRecordSize];
// Kept open and never read, so that every later message stays queued for a crash report.
LogReader* s_logReader = nullptr;

} // namespace

void ClientMain() {
    PathSetCurrentDirToExe();
    s_logReader = LogReaderOpen(0);
    ExeWatchdogSetFlags(1, 0);
    EvtStart(&ClientStartHandler, sizeof s_startRecord, s_startRecord, nullptr);
}

void ClientAfterLoop() {
    if (s_logReader) {
        LogReaderClose(s_logReader);
        s_logReader = nullptr;
    }
}
