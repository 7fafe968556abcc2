// GmPerf: the performance overlay (GmPerfProc), the in-game view's child 7 when the client was
// started with the "perf" switch. It shows one line of figures refreshed once a second by an
// event timer: renderer counters, the frame rate, the network byte rate and the game server's
// processor load. While any overlay exists a renderer graph "Sounds" exists and takes five
// sound statistics every picture. The graph and the timer live from the first overlay to the
// last.
//
// The server's load comes from the server: a value that is no number or lies outside 0-1 is
// clamped before formatting.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t GmPerfProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
