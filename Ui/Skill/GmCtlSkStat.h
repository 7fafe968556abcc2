// GmCtlSkStat: one stat box of a skill (GmCtlSkStatProc): a small icon from the stat image list
// (archive file 9131, 16 x 16 cells) and a value text to its left, both at the box's right edge,
// with a tooltip naming the stat. The skill card, the skill tooltip and the skill list entries
// create it; the creation argument points to a GmCtlSkStatArg.
//
//   kind  value                                   icon  tooltip
//   0     text 3                                   8     3
//   1     the adrenaline cost / 25, rounded up     4     905
//   2     text 858 around the number 5             5     906
//   3     the energy value of the energy index     1     907
//   4     text 858 around value byte B             7     73188
//   5     the activation time in quarter seconds   2     910
//   6     the recharge time in seconds             3     908
//   7     text 5 with the number 1                 0     909
//   8     text 3                                   6     3
//   9     value byte A                             10    3
//
// The image list is loaded on toolkit message 5 and closed on 6. A null creation argument, a
// kind above 9 and the image list loaded twice are programming errors (asserted, source
// "GmCtlSkStat"); a skill beyond the skill table is logged and shows its stat as 0.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

struct GmCtlSkStatArg {
    uint32_t skill;
    uint32_t kind; // 0-9
};

enum : uint32_t {
    kGmCtlSkStatChildIcon = 0,
    kGmCtlSkStatChildValue = 1,
    kGmCtlSkStatKinds = 10,
};

inline constexpr uint32_t kGmCtlSkStatImageFile = 9131;

intptr_t GmCtlSkStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The coded value text, icon cell and tooltip text of a stat.
CodedString GmCtlSkStatValueText(uint32_t skill, uint32_t kind);
uint32_t GmCtlSkStatIconCell(uint32_t kind);
TextId GmCtlSkStatTipText(uint32_t kind);
// The skill record's values the stats read (0 beyond the skill table).
uint32_t GmCtlSkStatEnergy(uint32_t skill);
uint32_t GmCtlSkStatAdrenaline(uint32_t skill);
uint32_t GmCtlSkStatRecharge(uint32_t skill); // seconds; 0 and 0x7FFFFFFF none
uint32_t GmCtlSkStatByteA(uint32_t skill);
uint32_t GmCtlSkStatByteB(uint32_t skill);
// 1 when the skill's special stat is kind 7 (scaled value A starts at 0x20000).
uint32_t GmCtlSkStatIsKind7(uint32_t skill);
