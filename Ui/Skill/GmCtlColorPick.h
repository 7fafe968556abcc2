// GmCtlColorPick: the colour picker, a grid of colour swatches from which the player picks one (an
// item colour or a colour-table value). Each swatch is a frame of its own (GmCtlColorSwatchProc)
// that behaves as a radio button without mark: it shows its colour by tinting a shared base image,
// grows smoothly when hovered, focused or selected, and wears the animated selection frame when
// selected. The tinted swatches live in an image list of the picker's own, made once per rebuild.
//
// Creation argument: a GmCtlColorPickCreate*. Control messages of the picker:
//
//   70 u32* (wparam): the selected index (kGmColorPickNone when none)
//   71 index: presses that swatch (it becomes checked and the picker notifies 6 with the index)
//   72 const GmCtlColorPickValues*: new colours and selection, without notification
//
// Notification 6 (wparam: the swatch index): the player (or message 71) chose a swatch.
// Rows of 0 count as 1 and a count of 0 draws an empty grid (outside records); a colour-table
// value above 255 is logged and its swatch shows the base image untinted. Message 71 with an index
// not below the count, a missing record and instances made twice are programming errors
// (asserted, source "GmCtlColorPick").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kGmColorPickNone = 0xFFFFFFFFu;
inline constexpr uint32_t kGmColorPickFile = 175123; // the swatch art: frame, -, highlight, colour base
inline constexpr uint32_t kGmColorPickChosen = 6;

enum : uint32_t {
    kGmColorPickItemColours = 0,  // values are item colours (ConstItemColorGet)
    kGmColorPickTableColours = 1, // values are colour-table bytes (ConstColorGetRecord)
};

struct GmCtlColorPickCreate {
    const uint32_t* values; // count values
    uint32_t mode;          // kGmColorPickItemColours, else colour-table values
    uint32_t firstSwatch;   // 1: swatch 0 shows only its frame (a "no colour" choice)
    uint32_t count;
    uint32_t rows;
    uint32_t selected;      // kGmColorPickNone: none
};

struct GmCtlColorPickValues {
    const uint32_t* values;
    uint32_t selected;
};

// The swatch's message 81: where it finds the shared art and the picker's tinted cells, and
// whether it draws its colour (flag 0) or only its frame (1).
struct GmCtlColorSwatchLists {
    const HFrameImageList* shared;
    uintptr_t reserved;
    const HFrameImageList* own;
    uint32_t flag;
};

intptr_t GmCtlColorPickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Creation argument: the swatch's cell in the picker's own image list.
intptr_t GmCtlColorSwatchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The swatch's base: the button of the controls library as a radio button without mark that
// draws no face of its own.
intptr_t GmCtlColorSwatchTraitsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

inline constexpr float kGmColorSwatchRestScale = 0.85f;   // a swatch at rest
inline constexpr float kGmColorSwatchActiveScale = 1.0f;  // hovered, focused or selected
inline constexpr float kGmColorSwatchSmoothTime = 0.075f; // seconds

// The rectangles of count swatches in a w x h control: ceiling(count / rows) columns of square
// cells of side min(w / columns, h), the first row at the top, each row from the left. Rows of 0
// count as 1 (outside records); nothing is placed for a count of 0 or an empty control. Answers
// the number of rectangles written (at most count; `out` holds count entries).
uint32_t GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, struct FrameRect* out);

// One step of t seconds of the critically damped spring that moves a swatch's scale toward its
// target with the smooth time T (kGmColorSwatchSmoothTime).
void GmCtlColorSwatchSpring(float* current, float* velocity, float target, float t,
                            float smoothTime = kGmColorSwatchSmoothTime);
