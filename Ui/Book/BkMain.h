// BkMain: the book window, child 10 "Book" of the in-game view. It shows one book item at a
// time; its child 0 is the presentation of the book's kind (0 tome, 1 scroll, 2 page board,
// 3 letter). Control message 70 {book item, sound file} opens a book (the open book again
// closes the window); an item change of the open book reloads it (71 to the presentation,
// never closing); an item placed in or leaving a bag refreshes it (72); the server's close
// notification closes the window. The presentation raises 6 (close), 7 (the book's action),
// 8 (take page n out) and 9 (insert the carried copy of page n); the window turns them into
// item requests.
//
// BkContext: the open book's record, one per process while the window exists.
//
// Book items come from the server: an item that is not described, has no book id or one
// above 32, or a page mask with more bits than the book has pages is logged and refused (the
// window does not open, or closes). Page numbers from presentations, drags and the server
// outside the book are logged and ignored.
//
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct BkContext {
    uint32_t item;
    uint32_t bookId;
    uint32_t flags;
    uint32_t coverFileId;
    uint32_t descriptionText;
    uint32_t kind;
    uint32_t pageCount; // page records + 1; pages run from 0 (the contents) to pageCount - 1
    uint32_t pageMask;  // bit n: page n + 1 is in the book
};

constexpr uint32_t kBkKindNone = 4;

// Presentation notifications and control messages.
enum : uint32_t {
    kBkNotifyClose = 6,
    kBkNotifyAction = 7,
    kBkNotifyTakeOut = 8, // page number
    kBkNotifyInsert = 9,  // page number
    kBkMsgOpened = 70,
    kBkMsgReloaded = 71,
    kBkMsgRefresh = 72,
};

// Drag kinds: a page taken from a book (payload BookPageDrag), an item from a bag.
constexpr uint32_t kBkDragPage = 1;
constexpr uint32_t kBkDragItem = 5;

struct BookPageDrag {
    uint32_t bookItem;
    uint32_t pageIndex; // page number - 1
};
static_assert(sizeof(BookPageDrag) == 8, "the page drag payload is two words");

// The context: created with the window (asserts none exists), read by every book class
// (asserts it exists), freed with the window.
BkContext* BkContextCreate();
BkContext* BkContextGet();
BkContext* BkContextFind(); // null without a window
void BkContextFree();

intptr_t BookFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The presentation procedure of a kind 0-3 (asserted). Kinds without a presentation set show
// an empty frame (BkMainEmptyProc); the tome and scroll set theirs with BkMainSetKindProc.
FrameProc BkMainKindProc(uint32_t kind);
void BkMainSetKindProc(uint32_t kind, FrameProc proc); // null restores the built-in one
intptr_t BkMainEmptyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Page number n (1 to pageCount - 1) as the 0-based page index; -1 (logged) outside the book.
int32_t BkMainPageIndex(uint32_t page);

// Taking a page out to a bag slot: what a bag calls when a page drag (kind 1) is dropped on
// one of its slots. Sends the remove request for the open book's page to that bag position
// and slot; 1 when it went out, 0 (a stale or foreign payload is logged) otherwise.
int BkMainTakePageOut(const BookPageDrag* payload, int32_t bagKind, int32_t slot);
