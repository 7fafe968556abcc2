// BkScroll: the scroll (books of kind 1). A rolled edge beside a 3-D model of the scroll, and one
// sheet showing the page the scroll holds or, while it holds none, its index. A page item of
// this book dropped on the scroll is offered: the index shows that page with its note and a
// click inserts it. Every change of content rolls the scroll up (the model plays its roll
// sequence) and unrolls it again with the new content, the opening following a spring.
//
// Drops of anything but an item that is a missing page of this book are refused; a page record
// without a picture in the index shows no icon (logged).
//
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kBkScrollChildClose = 0,
    kBkScrollChildModel = 1,
    kBkScrollChildIndex = 2,
    kBkScrollChildPage = 3,
    kBkScrollChildEdge = 4,
};
enum : uint32_t {
    kBkScrollIndexChildNote = 0,
    kBkScrollIndexChildRule = 1,
    kBkScrollIndexChildSlot = 2,
    kBkScrollIndexChildRows = 3,
    kBkScrollIndexChildHeading = 4,
    kBkScrollIndexChildHint = 5,
};
enum : uint32_t {
    kBkScrollPageChildTakeOut = 0,
    kBkScrollPageChildRule = 1,
    kBkScrollPageChildText = 2,
    kBkScrollPageChildCaption = 4,
};

constexpr uint32_t kBkScrollModelFile = 329762;
constexpr uint32_t kBkScrollRollSequence = 0x30502BC2;
constexpr uint32_t kBkMsgItemLeft = 0x100000EE; // an item left its bag slot {.., item, ..}

// The scroll's state, readable for tests and tools.
struct BkScrollState {
    uint32_t phase;      // 1 unrolling or open, 0 rolling up
    int32_t offeredItem; // -1 none
    uint32_t shownPage;  // 0 the index
    float smoothTime;
    float openAmount;
    float openTarget;
    float openSpeed;
};

intptr_t BookScrollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookScrollIndexProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookScrollPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookIndexSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
