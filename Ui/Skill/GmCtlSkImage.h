// GmCtlSkImage: the skill image, the reusable frame that shows one skill's icon in its border
// with every state overlay the game puts on a skill. Windows create it as a child with
// GmCtlSkImageProc and drive it with its control messages only:
//
//   70 capture burst            71 out: drag image (GmCtlSkDragImage; the receiver owns the model)
//   72 agent                    73 adrenaline charge (GmCtlSkCharge* or null)
//   74 adrenaline timer (float* seconds, not null)   75/79/81/83/85 plain overlays 0/5/8/10/14 on/off
//   76 greyed on/off            77 time bar (GmCtlSkTimes* or null)
//   78 veil on/off (unusable here)   80 key label: key index 0-117 (117 none)
//   82 use-pending animation on/off  84 recharge clock (GmCtlSkTimes* or null)
//   86 plain border when nothing else shows   87 skill id (0 none)
//
// The overlays are effect frames (GmCtlSkImageEffect.h) at fixed child ids and layers; the veil
// hides the recharge clock, the animation and the charge, which come back when it goes. With
// style 0x2000 the control follows the agent and its items and shows only unmet requirements.
// Skill ids beyond the skill table are logged and shown as no skill. An icon file that is not in
// the archive shows the download mark and the placeholder until it arrives.
//
// Class-wide artwork (grey tint, border sheet, placeholder materials, twelve border quads) and a
// user of the icon texture cache are taken on toolkit message 5 and given back on 6. A key index
// above 117, a null adrenaline timer, artwork made twice or released twice, an instance made
// twice or read before creation and a live-requirement notification without style 0x2000 are
// programming errors (asserted, source "GmCtlSkImage").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiIcon.h"

#include <cstdint>

enum : uint32_t {
    kGmCtlSkStyleTyped = 0x1000,     // border cell and time-bar colour by skill type
    kGmCtlSkStyleLiveMarks = 0x2000, // live requirement marks
};

// The overlays' child ids.
enum : uint32_t {
    kGmCtlSkChildDisabled = 0,
    kGmCtlSkChildCharge = 1,
    kGmCtlSkChildCapture = 2,
    kGmCtlSkChildTimeBar = 3,
    kGmCtlSkChildVeil = 4,
    kGmCtlSkChildOverlay5 = 5,
    kGmCtlSkChildKey = 6,
    kGmCtlSkChildDownload = 7,
    kGmCtlSkChildHighlight = 8,
    kGmCtlSkChildPending = 9,
    kGmCtlSkChildActive = 10,
    kGmCtlSkChildPlainBorder = 11,
    kGmCtlSkChildClock = 12,
    kGmCtlSkChildBadges = 13,
    kGmCtlSkChildDrop = 14,
};

inline constexpr uint32_t kGmCtlSkBorderSheet = 265556;
inline constexpr uint32_t kGmCtlSkPlaceholderIcon = kUiIconSkillPlaceholder;

struct GmCtlSkCharge {
    uint32_t current, required;
};

struct GmCtlSkDragImage {
    HGrModel model;
    float x0, y0, x1, y1;
};

intptr_t GmCtlSkImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A one-part quad model {x0, y0, x1, y1} of the material with one texture-coordinate set running
// from origin to origin + size (v flipped), on render layer 6.
HGrModel GmCtlSkImageCreateQuadModel(const float rect[4], HGrMaterial material, const float origin[2],
                                     const float size[2]);
// The value list of numeric preference 16, 17 or 18 ({value, text} pairs); null and 0 for others.
const uint32_t* GmCtlSkPrefValueList(uint32_t preference, uint32_t* pairs);

// Rules of the control, open for tests: the time bar's colour bytes (blue, green, red, alpha),
// the border quad of a skill, and the rectangle {left, top, right, bottom} of a sheet cell.
void GmCtlSkTimeBarColour(uint32_t skill, uint32_t style, uint8_t out[4]);
uint32_t GmCtlSkBorderIndex(uint32_t skill, uint32_t style);
void GmCtlSkSheetCell(uint32_t cell, uint32_t sheetW, uint32_t sheetH, uint32_t cellW, uint32_t cellH, float out[4]);
