// CtlList: the list control: a scrolling table of rows and columns whose cells (fields) each
// hold a coded text, a row of image-list icons, a 32-bit value, caller data and optional
// colours. It keeps one selected row, scrolls by whole rows with its own vertical scroll bar
// (child 0), can keep a header row (row 0) drawn before the scrolled rows, can stack its rows
// from either side, and reports presses, activations, hovering, drag messages and selection
// changes to its parent with the row and column concerned.
//
// Creation argument: a CtlListCreate* or 0 (one column).
// Control messages: 70 insert a row (CtlListFieldDef[columns]), 71 remove all, 72 remove a row
// (-1 = the selected one), 73 measure and draw again (CtlListCell*), 74 find (CtlListFieldDef*),
// 75 hit test (CtlListHit*), 76 read a field (CtlListFieldDef*), 77 row count (reply), 78
// metrics (raised at itself, reply CtlListMetrics), 79 first row (reply), 80 selected row
// (reply), 81 / 83 report a row (CtlListRowReport*), 82 move a row (CtlListMove*), 84 image list,
// 85 set a field (CtlListFieldDef*), 86 scroll to a row, 87 push a procedure on the scroll bar,
// 88 select without notification; raised at itself: 89, 90, 91 text-draw requests (a field that
// can be selected, one that cannot, a field of the selected row).
// Notifications: 6 activation press, 7 a row with data is removed, 8 press, 9 draw a field and
// 11 measure a field (style 0x20000), 10 / 16 reports of messages 81 / 83, 12 to 15 the mouse
// and drag messages 36, 37, 38, 40, 17 selection, 18 / 19 the pointer entered / left a field.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlListStyleHeader = 0x2000,
    kCtlListStyleBarAtX1 = 0x4000,
    kCtlListStyleNoSelection = 0x8000,
    kCtlListStyleReversed = 0x10000,
    kCtlListStyleOwnerDrawn = 0x20000,
    kCtlListStyleAlwaysBar = 0x40000,
};

// Mask bits of a field record.
enum : uint32_t {
    kCtlListMaskData = 0x1,
    kCtlListMaskKind = 0x2,
    kCtlListMaskIcons = 0x4,
    kCtlListMaskRow = 0x8,
    kCtlListMaskValue = 0x10,
    kCtlListMaskText = 0x20,
    kCtlListMaskColour = 0x40,
};

// Kind word bits.
enum : uint32_t {
    kCtlListKindUnselectable = 0x1,
    kCtlListKindSingleLine = 0x2, // the text is drawn with text flag 16
};

// The field record (messages 70, 74, 76 and 85), thirteen words.
struct CtlListFieldDef {
    uint32_t mask;
    uint32_t dataSize;
    void* data;
    uint32_t kind;
    uint32_t iconCount;
    uint32_t* icons;
    int32_t row;
    int32_t column;
    uint32_t value;
    uint32_t textSize; // message 76: the buffer size in characters
    wchar_t* text;     // 70, 85: the coded text; 76: the buffer
    Color32 colour;
    uint32_t format;
};
static_assert(sizeof(void*) != 4 || sizeof(CtlListFieldDef) == 52, "thirteen words");

// The creation record: the column count, the shares of all columns but the last, and one
// field record per column for the header row (style 0x2000).
struct CtlListCreate {
    uint32_t columns;
    const float* shares;
    const CtlListFieldDef* header;
};

// The list metrics (message 78, answered by a skin above the list; zeroed first).
struct CtlListMetrics {
    FrameProc scrollBarProc;
    float x1, y1, x2, y2; // margins
    float rowGap, columnGap;
};

struct CtlListCell {
    int32_t column, row;
};

// Message 73's argument: {row, column}.
struct CtlListRowColumn {
    int32_t row, column;
};

// Message 75: a point in list coordinates and the field under it (-1 when none).
struct CtlListHit {
    float x, y;
    int32_t row, column;
};

// Messages 81 and 83, and notifications 10 and 16 (the point then in the parent's coordinates).
struct CtlListRowReport {
    int32_t row;
    uint32_t reserved;
    float x, y;
};

struct CtlListMove {
    int32_t from, to;
};

// Notification 6.
struct CtlListActivate {
    int32_t row, column;
    float x, y;
};

// Notification 8.
struct CtlListPress {
    int32_t row, column;
    uint32_t value;
    float parentX, parentY;
    float fieldX, fieldY;
    float width, height;
    uint32_t held;
    uint32_t modifiers; // the mouse record's last word
};

// Notifications 12 to 15.
struct CtlListRowPointer {
    int32_t row;
    uint32_t value;
    float parentX, parentY;
    float fieldX, fieldY;
};

// Notifications 18 and 19.
struct CtlListFieldPointer {
    int32_t row, column;
    uint32_t value;
    float parentX, parentY;
    float fieldX, fieldY;
};

// Notification 9 (owner-drawn fields): the parent adds its models to the field's array.
struct CtlListDrawField {
    int32_t row, column;
    struct FrameRect rect;
    FramePoint position;
    Array<HGrModel>* models;
};

// Notification 11 (owner-drawn fields): the parent writes the field's size.
struct CtlListMeasureField {
    int32_t row, column;
    FrameSize available;
    FrameSize* size;
};

intptr_t CtlListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
