// UiCtlProgress: the client's four skins of the engine's progress bar. Each names CtlProgressProc
// as its base and draws the bar itself when the engine asks (its bar-draw request 78 and
// invalidation 79), from textures of its own:
//
//   UiProgressColorProc   colour bar: four colour kinds (4 = none) with a 0.3 s cross-fade
//                         between kinds, a flash overlay (80, 81) rising 0.2 s and falling 1 s,
//                         frame art; control message 82 the kind
//   UiProgressTintProc    tinted bar: the bar and its frame coloured by fading colours (80 frame,
//                         81 bar: a Color32*), arrow pips (82 count)
//   UiProgressThinProc    thin bar: a flat fill on black, a tint (81, by value) and a highlight
//                         (80) that eases back with a spring
//   UiProgressStatusProc  status bar: ten colour types (84) and eight team colours (85), a
//                         secondary value (81), pips beside the label (82), overlays (80, 83 flag
//                         bits); style 0x10000 wide frame art, 0x8000 label always, 0x20000 drawn
//                         at alpha 60 without cross-fades
//
// A vertical bar (taller than wide) is drawn horizontally in a quarter-turned rectangle and its
// fill turned back. Same thread rules as every frame procedure (the frame system's thread, no
// lock).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <vector>

enum : uint32_t {
    kUiProgressStatusWide = 0x10000,
    kUiProgressStatusLabelAlways = 0x8000,
    kUiProgressStatusFaint = 0x20000,
    kUiProgressColourNone = 4,
    kUiProgressStatusRowNone = 18,
    kUiProgressPips = 31522,
};

// Colour rows of the colour bar (kinds 0 to 3) and its art.
inline constexpr uint32_t kUiProgressColourTextures[4] = {205419, 205420, 205421, 205422};
enum : uint32_t {
    kUiProgressColourFrame = 205424,
    kUiProgressFlash0 = 205423,
    kUiProgressFlash1 = 205425,
    kUiProgressTintBar = 198581,
    kUiProgressTintBar2 = 198582,
    kUiProgressTintFrame = 198583,
    kUiProgressStatusFrameWide = 205437,
    kUiProgressStatusFrame = 205438,
    kUiProgressOverlay0 = 205439,
    kUiProgressOverlay1 = 205440,
    kUiProgressOverlayBoth = 205441,
    kUiProgressTeamBase = 205435,
};
inline constexpr uint32_t kUiProgressStatusTextures[10] = {205426, 205427, 205428, 205429, 205430,
                                                          205431, 205432, 205433, 205434, 205436};
inline constexpr Color32 kUiProgressPlaceholderFill = 0xFFFF00FFu;
inline constexpr Color32 kUiProgressPlaceholderRest = 0xFF800080u;

// The smooth step: 1 when d <= 0; else b = 1 - t / d, 3b^2 - 2b^3 clamped to 0..1 (running from 0
// to 1 as t counts down from d to 0).
float UiProgressSmoothStep(float t, float d);

// A bar texture row: texture coordinates of the strip, its width W and height H in texels and the
// texels S to E that form the fill's leading edge.
struct UiProgressRow {
    HGrMaterial material;
    float s1, t1, s2, t2;
    float W, H, S, E;
};

// The quads of a textured bar in the rectangle for value / maximum (an empty bar with a maximum
// of 0): each {x1, x2, s at x1, s at x2}, from y2 (t1) to y1 (t2).
struct UiProgressQuad {
    float x1, x2, sA, sB;
};
std::vector<UiProgressQuad> UiProgressBarQuads(struct FrameRect rect, const UiProgressRow& row, uint32_t value,
                                               uint32_t maximum);

// The pip rectangles for a signed count k (not 0) of pips ph high in the rectangle, beside a
// middle gap (0: none); only pips inside [x1, x2] are kept.
std::vector<struct FrameRect> UiProgressPipRects(struct FrameRect rect, int32_t k, float cellW, float cellH, float ph, float gap);

// The status bar's colour row for a colour type and team index (18: none).
uint32_t UiProgressStatusRow(uint32_t type, uint32_t team);

intptr_t UiProgressColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiProgressTintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiProgressThinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiProgressStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
