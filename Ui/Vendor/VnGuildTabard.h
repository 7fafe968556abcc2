// VnGuildTabard: the guild tabard page of the vendor window (page kind 9; the record's price
// word is the tabard's price). Without a guild the page says so (form "VnGuildTabard-Empty");
// with one it shows the player's character on a doll wearing the design being edited, three
// pickers (colours of background, pattern and emblem; pattern and variant; emblem), the price
// and the Accept, Random and Cancel buttons (form "VnGuildTabard-Full"). Accept buys the design
// (request 62 {price, the seven design words}); it is enabled only when nothing is pending, the
// player is in a guild of rank 5 or more, carries the price, and the design differs from the
// guild's tabard. A completed purchase closes the vendor; a failure shows the vendor's error
// text in a message box. Joining or leaving a guild switches between the two pages.
//
// The design is the guild tabard's seven words: background, pattern and emblem colours (colour
// bytes: hue << 4 | brightness), pattern 0-8, variant 0-31, emblem, and the trim carried over
// from the guild's tabard. Only emblems 0-171 have a cell in the emblem picker: a random emblem
// is drawn among them and never repeats the current one. A design read from the guild with an
// emblem without a cell, a pattern above 8 or a variant above 31 is clamped for display (and
// logged); answers for other pages or while nothing is pending change nothing.
// Threads: the frame system's thread.
#pragma once

#include "Const/ConstGameTypes.h"
#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

// The seven words of a tabard design, laid out as the guild's tabard.
using GuildTabardDesign = GuildTabard;

enum : uint32_t {
    kVnTabardModeNone = 0,
    kVnTabardModeEmpty = 1,
    kVnTabardModeFull = 2,
    kVnTabardChildHelp = 0,
    kVnTabardChildDoll = 1,
    kVnTabardChildColor = 2,
    kVnTabardChildEmblem = 3,
    kVnTabardChildPattern = 4,
    kVnTabardChildZoom = 5,
    kVnTabardChildAccept = 6,
    kVnTabardChildRandom = 7,
    kVnTabardChildCancel = 8,
    kVnTabardChildGold = 9,
    kVnTabardChildError = 10,
    // Pickers.
    kVnTabardPickerMsgRandom = 70,
    kVnTabardPickerMsgWrite = 71, // {0, GuildTabardDesign* out}
    kVnTabardPickerMsgRead = 72,  // {const GuildTabardDesign*}
    kVnTabardColorChildBackground = 0,
    kVnTabardColorChildEmblem = 1,
    kVnTabardColorChildPattern = 2,
    kVnTabardColorChildBrightness = 3,
    kVnTabardColorChildPick = 4,
    kVnTabardPatternChildText = 1,
    kVnTabardPatternChildLeftLarge = 2,
    kVnTabardPatternChildLeft = 3,
    kVnTabardPatternChildRight = 4,
    kVnTabardPatternChildRightLarge = 5,
    kVnTabardEmblemChildView = 0,
    kVnTabardEmblemCellMsgSelected = 70, // {0 or 1}
    kVnTabardPatterns = 9,
    kVnTabardVariants = 32,
    kVnTabardEmblems = 174,     // the emblem table
    kVnTabardEmblemCells = 172, // the emblems the picker offers
    kVnTabardMinRank = 5,
    kVnTabardNoEmblem = 0xFFFFFFFFu,
    kVnTabardQueryMode = 90,   // reply: the page's mode
    kVnTabardQueryDesign = 91, // {0, GuildTabardDesign* out}
    kVnTabardQueryZoom = 92,   // reply: the zoom toggle
    kVnTabardEmblemQuery = 90, // to the emblem picker, reply: the selected emblem
};

// Colour bytes of the design.
inline uint32_t VnTabardPackColor(uint32_t hue, uint32_t brightness) { return ((hue & 15) << 4) | (brightness & 15); }
inline uint32_t VnTabardHue(uint32_t colour) { return (colour >> 4) & 15; }
inline uint32_t VnTabardBrightness(uint32_t colour) { return colour & 15; }

// The arrows' walk through the 288 pattern and variant pairs: step -1 or +1 on the variant, -9
// or +9 (any other) on the pattern alone.
void VnTabardStep(uint32_t* pattern, uint32_t* variant, int32_t step);
// The next random emblem among those with a cell, never `current`.
uint32_t VnTabardRandomEmblem(uint32_t current, uint32_t random);
// A design as the pickers can show it; answers whether anything was clamped (logged).
bool VnTabardClamp(GuildTabardDesign* design);
// The image cell of the arrow face for an image argument (1, 2, 4, 8; others: 0), pressed or not.
uint32_t VnTabardArrowCell(uint32_t argument, bool pressed);

intptr_t VnGuildTabardPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnGuildTabardColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnGuildTabardPatternProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnGuildTabardEmblemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnGuildTabardEmblemCellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Pushed on a button whose user value is the image argument.
intptr_t VnTabardArrowFaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
