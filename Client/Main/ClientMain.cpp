// ClientMain: the client's main routine and the step after the main loop. Main hands
// control to the event loop with the start handler and the start record; the loop then
// runs on the platform's workers until the interactive context ends, which wakes the
// entry thread.
#include "Client/Main/ClientMain.h"

#include "Client/Main/ClientStart.h"
#include "Evt/EvtApi.h"

#include <cstdint>

namespace {

// The start record handed to the start handler with event 4.
uint8_t s_startRecord[kClientStartRecordSize];

} // namespace

void ClientMain() {
    EvtStart(&ClientStartHandler, sizeof s_startRecord, s_startRecord, nullptr);
}

void ClientAfterLoop() {}
