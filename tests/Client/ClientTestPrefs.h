// The preferences module connected for the start-up tests: no playback timers, and a local
// file that does not exist, so that loading gives the defaults.
#pragma once

#include "Core/PrApi.h"

#include <cstdint>

inline void ClientTestConnectPrefs() {
    PrServices svc{};
    svc.isPlayback = [] { return 1; };
    svc.timerAdd = [](uint32_t, float) {};
    svc.timerRemove = [](uint32_t) {};
    svc.localFile = L"C:\\nonexistent\\client start\\prefs.ini";
    PrSetServices(&svc);
}
