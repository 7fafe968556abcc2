// GmTipCharAttrib: the attribute tooltip, which explains one attribute of a character. Its
// sections follow the tooltip's kind (the style FrameSetTooltip gives it): none, the attribute's
// name and description (attribute names); 0x1000 its base and effective level (level numbers);
// 0x2000 the refund of lowering it, and that it cannot be lowered here in an instance that does
// not allow it (the lower button); 0x4000 the cost of raising it, and the points missing for that
// (the raise button). Several bits give the sections in the order level, lower, raise, apart by
// blank lines. The text is at most 400 units wide and is rebuilt when the character's free points
// or that attribute change.
//
// Tooltip data: a GmTipCharAttribData (an attribute id above 50 or missing data are asserted).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmTipCharAttribLevel = 0x1000,
    kGmTipCharAttribLower = 0x2000,
    kGmTipCharAttribRaise = 0x4000,
};
inline constexpr float kGmTipCharAttribWidth = 400.0f;

struct GmTipCharAttribData {
    uint32_t agent;
    uint32_t attribute; // 0-50
};

intptr_t GmTipCharAttribProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
