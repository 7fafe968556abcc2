// BkBoard: the page board, the presentation of books of kind 2: a dialog with a picture and a
// grid of page slots, three per row. A slot shows its page's picture (half transparent while
// the page is missing) with a tooltip; a present page whose flag word has bit 2 is dragged
// (kind 1, payload BookPageDrag) after the pointer moved 3 units; an item dragged onto the
// board (kind 5, payload: the item id) that is a missing page of the book goes into it.
// Closing the board's dialog closes the book window instead.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kBkBoardChildPicture = 0,
    kBkBoardChildGrid = 1,
    kBkSlotChildBack = 0,
    kBkSlotChildIcon = 3,
};

constexpr float kBkDragStart = 3.0f; // units the pointer moves before a page drag starts

intptr_t BookBoardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookBoardGridProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookBoardSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The grid list's layout and measure callbacks: rows of three from the top.
void BkBoardArrange(const Array<FrameId>* rows, const FrameSize* client);
void BkBoardMeasure(const Array<FrameId>* rows, FrameSizeQuery* query);
// Shows page `page`'s picture on an icon frame (BookIconProc).
void BkBoardSlotIcon(FrameId icon, uint32_t page);
