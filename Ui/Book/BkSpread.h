// BkSpread: the spread view of the tome, the content host and the page background.
//
// A spread view (BookSpreadProc) shows one spread of the tome: the contents (page 0, two
// contents pages) or page n (a left and a right page), each half in a content host 256 x 450.
// Control message 70 with a BkTurnRecord lays it out for the leaf's position
// (BkSpreadGeometry); 71 with n shows page n (-1 empties the view, destroying its content;
// the same page again rebuilds it from scratch). It raises the tome's codes: 6 the book's
// action, 9 insert page n, 10 take the page out, 12 insert page n (from the contents),
// 13 turn to spread n.
//
// A content host (BookContentHostProc) holds one content frame as its child 0 at (0, 0),
// 256 x 450, clipped to the host and shifted by its scroll offset: control 0x7FFFFFFF with a
// BkContentDef replaces the content; other control messages go to the content; the content's
// notifications above 5 are raised again, 0-5 go no further.
//
// The page background (BookPageBackProc) is the base of every page frame (UsePageBackBase):
// the parchment of the left or right page (70: no picture flag, 71: side) and the page margins.
//
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr float kBkPageWidth = 256;
constexpr float kBkPageHeight = 450;

// The turn record the tome sends a spread view (control message 70).
struct BkTurnRecord {
    float edge;
    uint32_t behind;    // 1: the spread is drawn whole
    uint32_t direction; // kBkTurnBackward, kBkTurnForward, else nothing to show
};
static_assert(sizeof(BkTurnRecord) == 12, "the turn record is three words");

// Where the halves and the fold strips of a spread go for a turn record.
struct BkSpreadPlacement {
    bool showLeft, showRight;   // the halves
    bool showShade1, showShade2; // strips along the fold, beside the left and the right half
    bool shadesSwapped;          // backward: strip 1 is the second shading frame
    FramePoint leftPos;
    FrameSize leftSize;
    FramePoint rightPos;
    FrameSize rightSize;
    float rightShift; // horizontal scroll offset of the right half
    uint32_t mirror;  // the strips' mirror flag
    float alpha;      // the strips' opacity
    FramePoint shade1Pos;
    FrameSize shade1Size;
    FramePoint shade2Pos;
    FrameSize shade2Size;
};
void BkSpreadPlace(const BkTurnRecord& turn, BkSpreadPlacement* out);

enum : uint32_t {
    kBkSpreadChildLeft = 0,
    kBkSpreadChildRight = 1,
    kBkSpreadChildShadeA = 2,
    kBkSpreadChildShadeB = 3,
    kBkSpreadChildContentsLeft = 4,
    kBkSpreadChildContentsRight = 5,
};
constexpr uint32_t kBkHostReplace = 0x7FFFFFFF;

// The spread view's codes raised to the tome.
enum : uint32_t {
    kBkSpreadNotifyAction = 6,
    kBkSpreadNotifyInsert = 9,
    kBkSpreadNotifyTakeOut = 10,
    kBkSpreadNotifyContentsInsert = 12,
    kBkSpreadNotifyTurnTo = 13,
};

struct BkContentDef {
    uint32_t style;
    FrameProc proc;
    intptr_t argument;
};

intptr_t BookSpreadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Applies a turn record to a spread view.
void BkSpreadGeometry(FrameId spread, const BkTurnRecord& turn);
intptr_t BookContentHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A content host child of parent holding a content frame of proc.
FrameId BkContentHostCreate(FrameId parent, uint32_t childId, FrameProc proc);

intptr_t BookPageBackProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The traits answer of a page frame: BookPageBackProc as its base.
void UsePageBackBase(FrameProcTraits* traits);
// The background's art slot for a book kind, side (0 left, 1 right) and no-picture flag.
uint32_t BkPageBackSlot(uint32_t kind, uint32_t side, uint32_t noPicture);
// The page margins for a book kind and side.
FrameMargins BkPageBackMargins(uint32_t kind, uint32_t side);
