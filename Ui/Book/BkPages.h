// BkPages: the tome's pages and the index rows.
//
// The left page (BookLeftPageProc) shows the book's name, page n's picture, the button that
// takes a present page out (only for pages whose flag word has bit 2) and the book's action
// button. The right page (BookRightPageProc) shows the caption, scrolled text and number of a
// present page, or the stamp, text 69949 and (with a carried copy) the insert button and text
// 69948 of a missing one. Control message 72 with n shows page n on either.
//
// A contents page (BookContentsPageProc, control 72 with a BkContentsRange) lists index rows
// for pages first to last - 1, or, for an empty range, the book's cover and description. An
// index row (BookIndexRowProc, control 70 with n) shows page n's caption, a dot leader, the
// number and a button: a mark for a present page, insert for a carried missing one.
//
// Raised: the left page 8 (take out) and 7 (action); the right page 6 with n (insert); the
// contents page 6 with n (insert) and 7 with n (turn to page n); a row 6 (insert) and 7 (turn).
//
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct BkContentsRange {
    uint32_t first;
    uint32_t last; // one past the last page listed
    uint32_t side; // 0 left, 1 right
};

enum : uint32_t {
    kBkLeftChildTakeOut = 0,
    kBkLeftChildAction = 1,
    kBkLeftChildRule = 2,
    kBkLeftChildPicture = 3,
    kBkLeftChildName = 4,
};
enum : uint32_t {
    kBkRightChildInsert = 0,
    kBkRightChildRule = 1,
    kBkRightChildStamp = 2,
    kBkRightChildText = 3,
    kBkRightChildInsertText = 4,
    kBkRightChildCaption = 5,
    kBkRightChildMissingText = 6,
    kBkRightChildNumber = 7,
};
enum : uint32_t {
    kBkContentsChildRule = 0,
    kBkContentsChildCover = 1,
    kBkContentsChildRows = 2,
    kBkContentsChildDescription = 3,
    kBkContentsChildHeading = 4,
};
enum : uint32_t {
    kBkRowChildButton = 0,
    kBkRowChildCaption = 1,
    kBkRowChildLeader = 2,
    kBkRowChildNumber = 3,
};

intptr_t BookLeftPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookRightPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookContentsPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookIndexRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A row notification that reached a page through its list of rows (message 46's argument):
// the row's 6 and 7 raised as the frame's own, with the row's page. True when it did.
bool BkForwardRowNotify(FrameId frame, intptr_t argument);

// The rows' frame list of a page whose child viewId is a view of rows, 0 when none.
FrameId BkRowsOf(FrameId page, uint32_t viewId);
// The row of a page in a list of rows, 0 when none.
FrameId BkRowOf(FrameId rows, uint32_t page);
