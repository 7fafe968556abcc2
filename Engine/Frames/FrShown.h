// FrShown: what the frames show, read back for developer aids (the stage pictures'
// descriptions) and tests: the text trace and the shown tooltip.
//
// The text trace: while it is on, every line of text laid out into models (FrameAddText,
// FrameBuildText) is kept with its frame, its rectangle and its characters until the content
// layer holding it is released, so that the texts a frame shows can be read back. Off by
// default; turning it off forgets every line.
// Threads: the thread that owns the frames.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

void FrameTextTraceEnable(uint32_t on);
// One traced line a frame's content layers hold: the line's rectangle in root coordinates and
// the part of it the frame's clipping lets show (all zero when none), its characters (valid
// during the call) and the content layer.
struct FrameTracedText {
    struct FrameRect rect;
    struct FrameRect shown;
    const wchar_t* text;
    uint32_t length;
    uint32_t layer;
};
// Calls `each` for every traced line the frame's own content layers hold (not its children's),
// in layer order; returns how many there were (0 while the trace is off).
uint32_t FrameTextTraceRead(FrameId frame, void (*each)(const FrameTracedText& line, void* context), void* context);

// The shown tooltip frame, or 0.
FrameId FrameGetTooltipFrame();
