// ScoreSummary: the score summary over the in-game view (its child 100): one line per team side
// (side A on the left, side B on the right, each in its team's second colour) or, when both
// colour numbers are 0, one message line in white. The character service's summary
// notification (0x10000157) creates it with the record as creation argument; later ones reach it
// as control message 70. A side whose text changed from a non-empty one draws attention with the
// highlight frame of ScoreBox.h (the compass flash); the first texts never do.
//
// The texts come from the server: null texts count as missing.
// Threads: the main thread only (frame procedure rules), no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The summary record (the leading words of the service's notice).
struct ScoreSummaryRecord {
    uint32_t colourA;
    const wchar_t* textA;
    uint32_t colourB;
    const wchar_t* textB;
};

enum : uint32_t {
    kScoreSummaryChildA = 0,
    kScoreSummaryChildB = 1,
    kScoreSummaryChildFlashA = 2,
    kScoreSummaryChildFlashB = 3,
    kScoreSummaryChildMessage = 4,
};

intptr_t ScoreSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
