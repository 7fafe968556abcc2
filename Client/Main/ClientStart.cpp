// The start handler: first turn of the event loop.
#include "Client/Main/ClientStart.h"

#include "Base/rtl/Random.h"
#include "Client/Main/ClientView.h"
#include "Const/ConstText.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Exe/ExeTime.h"
#include "Text/TextApi.h"

namespace {

ClientWindowState s_window{1, 1};

void OnShutdown(const EvtMessage*, const void*) {
    // Subsystems that need a clean stop register their own shutdown handlers.
    ClientViewStop();
    // The composites stop after the server connections and before the models.
    CompositeShutdown();
}

void OnActivateApp(const EvtMessage*, const void* payload) {
    s_window.appActive = *static_cast<const uint32_t*>(payload) != 0 ? 1 : 0;
}

void OnFocusGained(const EvtMessage*, const void*) {
    s_window.hasFocus = 1;
}

void OnFocusLost(const EvtMessage*, const void*) {
    s_window.hasFocus = 0;
}

void OnTime(const EvtMessage*, const void*) {}

} // namespace

void ClientStartHandler(const EvtMessage*, const void*) {
    EvtHandlerRegister(kEvtShutdown, &OnShutdown, 0);
    EvtHandlerRegister(kEvtActivateApp, &OnActivateApp, 0);
    EvtHandlerRegister(kEvtFocusGained, &OnFocusGained, 0);
    EvtHandlerRegister(kEvtFocusLost, &OnFocusLost, 0);
    EvtHandlerRegister(kEvtTime, &OnTime, 0);
    EvtSetFrameLimit(60);
    uint64_t now = ExeTimeGetFileTime();
    RandomSeed(static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32) ^ ExeTimeGetMs());
    // The text table: which stored strings only a server's reference with its key may show.
    TextSetProtectedStrings(kConstTextStringCount, ConstTextGetProtectedBits());
    // The composites' data file (after the text tables, before the server connections).
    CompositeInit();
    // The agent world: its context slot, its game messages and the game connection's hand-over.
    AgentInit();
    // The terrain's constant mesh tables (built once; the first terrain would otherwise build them).
    ITerrain::TerrainTablesBuild();
    ClientViewStart();
}

ClientWindowState ClientGetWindowState() {
    return s_window;
}
