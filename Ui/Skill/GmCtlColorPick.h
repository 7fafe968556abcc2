// GmCtlColorPick: the colour picker, a grid of colour swatches from which the player picks one (an
// item colour or a colour-table value). This unit holds the picker's rules: the grid of square
// cells and the swatches' hover spring.
// Threads: the frame system's thread.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>

inline constexpr float kGmColorSwatchRestScale = 0.85f;   // a swatch at rest
inline constexpr float kGmColorSwatchActiveScale = 1.0f;  // hovered, focused or selected
inline constexpr float kGmColorSwatchSmoothTime = 0.075f; // seconds

// The rectangles of count swatches in a w x h control: ceiling(count / rows) columns of square
// cells of side min(w / columns, h), the first row at the top, each row from the left. Rows of 0
// count as 1 (outside records); nothing is placed for a count of 0 or an empty control. Answers
// the number of rectangles written (at most count; `out` holds count entries).
uint32_t GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, FrameRect* out);

// One step of t seconds of the critically damped spring that moves a swatch's scale toward its
// target with the smooth time T (kGmColorSwatchSmoothTime).
void GmCtlColorSwatchSpring(float* current, float* velocity, float target, float t,
                            float smoothTime = kGmColorSwatchSmoothTime);
