// GmCinematicEffects: the screen effects of in-game cinematics (view child 1, layer 5): black
// letterbox bars above and below the picture, a full-screen colour fade, subtitles, captions,
// a skip button and the count of players who voted to skip. The cinematic client drives it with
// UI notifications (0x10000074-0x1000007C, 0x10000089).
//
// The notifications come from the server's cinematics: a start while one runs restarts it, an
// end without a start only clears what is shown (both logged), never asserted.
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Children.
enum : uint32_t {
    kGmCineSkip = 0,
    kGmCineBarTop = 1,
    kGmCineBarBottom = 2,
    kGmCineFade = 3,
    kGmCineCaption = 4,
    kGmCineVotes = 5,
    kGmCineSubtitle = 6,
};

// The height of each letterbox bar on a W x H screen: half the room a picture 1.85 times wider
// than high leaves, between H / 16 and H / 4.
float GmLetterbox(float width, float height);

// What the frame reads from the services (tests replace it).
struct GmCinematicLinks {
    uint32_t (*SessionFlag2)();
    int (*RequestSkip)();
};

intptr_t GmCinematicEffectsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
