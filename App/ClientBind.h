// ClientBind: binds the engine's modules to each other at start-up (prefix Client): the agent
// view's own modules (characters, decals, footprints, shadows, effects, selection, the sound
// layer, the preference getter), the map's sound and model calls and the agents' map calls.
// Entries whose modules the program does not have stay empty (their "none" answers).
// Threads: the entry thread, in ClientMain before the event loop starts.
#pragma once

void ClientBindEngine();
