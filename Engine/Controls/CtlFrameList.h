// CtlFrameList: a container whose rows are child frames of any kind. It stacks them from its y2
// edge down (or lets a layout callback place them), keeps them sorted by a compare callback,
// shows and hides them, finds neighbours and reports every row notification to its parent as its
// own notification 6. A row's child id is its key in every message; sibling order is display
// order.
//
// CtlFrameListSelProc is the same list with a selection layer on top: it keeps one selected row,
// tells rows with messages 70 (deselected) and 71 (selected), and raises 7 (deselected) and 8
// (selected) with the child id. Rows ask to be selected with their notification 7; a selected
// row's notification 6 loses the selection.
//
// Control messages: 70 remove every row, 71 add a row (CtlFrameListRowDef*, reply the row), 72
// remove a row, 73 find, 74 find a shown row (CtlFrameListFind*), 75 the row of a child id
// (reply), 76 its rectangle in root coordinates (reply FrameRect), 77 empty (reply), 78 shown
// (reply), 79 move (CtlFrameListMove*), 80 sort, 81 put a row in its sorted place, 82 layout
// callback, 83 measure callback, 84 compare callback, 85 show or hide a row (CtlFrameListShow*);
// the selection layer adds 86 deselect, 87 selection (reply CtlFrameListSelection), 88 select.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlFrameListStyleKeepHidden = 0x2000, // hidden rows are laid out and measured like shown ones
    kCtlFrameListStyleWidest = 0x4000,     // the size query answers the widest row's width
    kCtlFrameListStyleSelectNext = 0x8000, // (selection) a lost selection moves to a neighbour
    kCtlFrameListStyleSelectFirst = 0x10000, // (selection) the first row added is selected
};

// Find: how.
enum : uint32_t {
    kCtlFrameListFindNext = 0,
    kCtlFrameListFindPrevious = 1,
    kCtlFrameListFindFirst = 2,
    kCtlFrameListFindLast = 3,
};
// Move: where.
enum : uint32_t {
    kCtlFrameListMoveAfter = 0,
    kCtlFrameListMoveBefore = 1,
    kCtlFrameListMoveFront = 2,
    kCtlFrameListMoveEnd = 3,
};

// Callbacks: a layout of the rows (row array, client size), an answer to the size query (row
// array, size-query record), and the row order (non-zero when a must come after b).
using CtlFrameListLayoutFn = void (*)(const Array<FrameId>* rows, const FrameSize* client);
using CtlFrameListMeasureFn = void (*)(const Array<FrameId>* rows, FrameSizeQuery* query);
using CtlFrameListCompareFn = uint32_t (*)(FrameId a, FrameId b);

struct CtlFrameListRowDef {
    uint32_t style;
    uint32_t childId;
    FrameProc proc;
    intptr_t argument;
};

struct CtlFrameListFind {
    uint32_t how;
    uint32_t childId;
    FrameId* frameOut;   // may be null
    uint32_t* childIdOut; // may be null
};

struct CtlFrameListMove {
    uint32_t childId;
    uint32_t where;
    uint32_t reference;
};

struct CtlFrameListShow {
    uint32_t childId;
    uint32_t show;
};

struct CtlFrameListSelection {
    uint32_t selected;
    uint32_t childId;
};

// The copy of a row's notification that the list raises as its notification 6.
struct CtlFrameListRowNotice {
    FrameId frame;
    uint32_t childId;
    uint32_t code;
    intptr_t a, b;
};

intptr_t CtlFrameListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CtlFrameListSelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

FrameId CtlFrameListAddFrame(FrameId frame, uint32_t style, uint32_t childId, FrameProc proc, intptr_t argument);
// The row after (how 0) or before (1) a row, the first (2) or the last (3); each output optional,
// 0 when there is none.
void CtlFrameListFindFrame(FrameId frame, uint32_t how, uint32_t childId, FrameId* row, uint32_t* rowId);
// The same, skipping hidden rows.
void CtlFrameListFindShownFrame(FrameId frame, uint32_t how, uint32_t childId, FrameId* row, uint32_t* rowId);
// A row's rectangle in root coordinates (zeroed first).
void CtlFrameListGetFrameRect(FrameId frame, uint32_t childId, struct FrameRect* out);
void CtlFrameListMoveFrame(FrameId frame, uint32_t childId, uint32_t where, uint32_t reference);
void CtlFrameListShowFrame(FrameId frame, uint32_t childId, uint32_t show);
// The selection layer's selection (zeroed first).
void CtlFrameListGetSelection(FrameId frame, CtlFrameListSelection* out);
