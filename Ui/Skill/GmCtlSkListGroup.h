// GmCtlSkListGroup: one collapsible group of a skill list (GmCtlSkListGroupProc): a header (a
// group header control, only when the group has a title) over a frame list of entries
// (GmCtlSkListEntry) with selection. Created with a pointer to SkListGroupArg. Entry row ids are
// skill + 65536 x copy index, so a skill may be listed more than once. Control messages:
//
//   70 clear the entries' selection       71 select the first entry when none is
//   72 add an entry (SkListEntry*)        73 remove a skill's last entry
//   74 out: 1 when empty (uint32_t*)      75 out: the header text (Array<wchar_t>*; empty without title)
//   76 out: the selected pair (SkListEntry*, zeroed first)
//   77 count of a skill (skill, out uint32_t*)   78 out: append every pair (Array<SkListEntry>*)
//   79 out: the order key (uint32_t*)     80 select a skill's first entry
//   81 context agent                      82 display mode 0-3 (0 and 1 in a grid)   83 open state
//
// Notifications to the parent: 7 select me, 8 selection cleared, 9 and 10 an entry's drag
// notifications 8 and 9 (with their arguments), 11 the header toggled, 12 the header's name is
// ready, 13 an entry was brought into view (a pointer to its pair). A null argument, a skill or
// copy index above 0xFFFF, removing a skill that is not listed and null reply pointers are
// programming errors (asserted, source "GmCtlSkListGroup").
// Threads: the frame system's thread.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Skill/GmCtlSkListEntry.h"

#include <cstdint>

struct SkListGroupArg {
    uint32_t orderKey;
    const wchar_t* title; // coded; null for none
    CtlFrameListCompareFn compare;
};

enum : uint32_t {
    kSkListGroupChildHeader = 0,
    kSkListGroupChildEntries = 1,
};

intptr_t GmCtlSkListGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The entries' grid in the compact display modes: the frame list's measure and layout callbacks,
// and their arithmetic: the columns of cells cellWidth wide in width (at least 1), the rows of
// count entries, and the left margin that centres the grid.
void SkListGridMeasure(const Array<FrameId>* rows, FrameSizeQuery* query);
void SkListGridLayout(const Array<FrameId>* rows, const FrameSize* client);
struct SkListGridShape {
    uint32_t columns, rows;
    float margin;
};
SkListGridShape SkListGridCompute(uint32_t count, float width, float cellWidth);
