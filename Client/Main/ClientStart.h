// ClientStart: the start handler of the event loop and the start record (prefix Client).
// ClientMain hands ClientStartHandler and the start record to EvtStart; the handler runs on
// the first turn of the loop, on the thread of the interactive context, and registers the
// client's own handlers there. Only that thread touches the state kept here.
#pragma once

#include "Evt/EvtApi.h"

#include <cstdint>

// The start record handed through event 4: e-mail, password, character and flags.
constexpr uint32_t kClientStartRecordSize = 1140;

// Handler of event 4 (payload: EvtTimeBasePayload, then the start record).
void ClientStartHandler(const EvtMessage* msg, const void* payload);

// The window activation state as the client's handlers of events 0, 27 and 36 saw it.
struct ClientWindowState {
    uint32_t appActive;
    uint32_t hasFocus;
};
ClientWindowState ClientGetWindowState();
