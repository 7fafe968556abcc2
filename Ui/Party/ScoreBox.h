// ScoreBox: the score boxes of a competitive match. The box list (ScoreBoxListProc) is a child of
// the mission status window; it follows the mission service's score notices (0x100000AE {slot,
// box data}: create or update box `slot`; 0x100000AF {slot}: remove it) and places up to six
// boxes (ScoreBoxProc, child id = slot 0-5) in fixed slots that grow away from the screen edge
// nearest to the list. A box shows an extra line, a label, a team icon tinted with the team's
// colour (cells of the shared icon sheet, file 332780: 18 cells of 52 x 52) and, when asked,
// the mission timer of its slot (refreshed twice a second). A changed label draws attention with
// a highlight frame; its procedure is the compass flash, set by its owner with
// ScoreSetHighlightProc (a plain frame stands in until then).
//
// Box data comes from the server: a slot above 5 is logged and dropped, an icon cell outside the
// sheet (or one of the cells 11, 12, 13 and 15) shows no icon, a team colour of 0 leaves the icon
// untinted, null texts count as empty, and timers of any size are formatted.
// Threads: the main thread only (frame procedure rules), no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kScoreBoxSlots = 6;
inline constexpr uint32_t kScoreBoxIconFile = 332780;
inline constexpr uint32_t kScoreBoxIconCells = 18;
inline constexpr float kScoreBoxIconSize = 52.0f;
inline constexpr float kScoreBoxSlotWidth = 150.0f;
inline constexpr float kScoreBoxSlotHeight = 100.0f;

// Flags of the box data.
enum : uint32_t {
    kScoreBoxLabelStyle10 = 0x1,
    kScoreBoxTimer = 0x2,
    kScoreBoxTooltip = 0x4,
};

// Placement flags of the list.
enum : uint32_t {
    kScoreBoxListRight = 0x1, // the list's centre lies right of the screen's middle
    kScoreBoxListLow = 0x2,   // its centre lies in the lower half (frame y below half the height)
    kScoreBoxListTall = 0x4,  // the list is taller than wide
};

// The box's children.
enum : uint32_t {
    kScoreBoxChildHighlight = 0,
    kScoreBoxChildIcon = 1,
    kScoreBoxChildTimer = 2,
    kScoreBoxChildLabel = 3,
    kScoreBoxChildExtra = 4,
};

// The lower-left corner of a slot's 150 x 100 cell in a list of client size w x h.
FramePoint ScoreBoxSlotOrigin(uint32_t slot, uint32_t flags, float w, float h);
// The list's placement flags for its centre (root coordinates), its size and the screen's size.
uint32_t ScoreBoxListFlags(FramePoint centre, FrameSize list, FrameSize screen);
// 1 for a cell of the sheet that holds an icon.
uint32_t ScoreBoxIconShown(uint32_t cell);

// Small helpers of the score displays' children: destroy child `id` when present, a text
// control's colour, the size a child asks for at a width (0 x 0 for no child).
void ScoreDestroyChild(FrameId parent, uint32_t id);
void ScoreSetTextColour(FrameId text, Color32 colour);
FrameSize ScoreChildSize(FrameId child, float width);

// The highlight procedure (the compass flash): created with a pointer to its float size; null
// restores the stand-in.
void ScoreSetHighlightProc(FrameProc proc);
FrameProc ScoreGetHighlightProc();

intptr_t ScoreBoxListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ScoreBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
