// CtlImeCand: the candidate window an edit shows while the player composes with an input
// method: numbered rows of conversion candidates (selectable texts), side by side with paging
// buttons and a page counter, or stacked with a scroll bar. The player's choices go back to the
// input method through the graphics device's input-method command. The edit creates it as its
// child 1 and feeds it with control message 70.
//
// Control messages: 70 update (const ImeCandidateInfo*); 71 metrics (ImeCandMetrics*, sent to
// its own frame before the children are made, before each layout and size query, so that a
// procedure above may change them).
// Children: 0 next page ">", 1 previous page "<", 2 to 11 the rows, 13 scroll bar, 14 counter.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

inline constexpr uint32_t kImeCandRowMax = 10;

// The argument of message 70. The page's strings follow one another, each ended by a 0
// character; at most `bytes` bytes of them are read.
struct ImeCandidateInfo {
    uint32_t mode;       // 0 paged row with buttons and counter, else a stacked list with a bar
    uint32_t total;
    uint32_t firstLabel; // number on the first row's label
    int32_t selected;    // -1: none
    uint32_t pageStart;
    uint32_t pageSize;   // at most 10
    uint32_t onPage;     // at most 10
    uint32_t bytes;
    const wchar_t* strings;
};

struct ImeCandMetrics {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc rowProc;
    FrameProc scrollProc;
    FrameProc counterProc;
    float gapPrev;
    float gapScroll;
    float gapCounter;
    float labelWidthPaged;
    float minWidthScrolling;
    float labelWidthScrolling;
};

// Input-method operations of the device command.
enum : uint32_t {
    kImeOpOff = 0,
    kImeOpOn = 1,
    kImeOpCloseCandidates = 2,
    kImeOpSelect = 3,
    kImeOpSelectAsPageStart = 4,
    kImeOpEndComposition = 5,
    kImeOpClick = 6,
};

intptr_t CtlImeCandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The defaults' own procedures: buttons labelled ">" and "<", and rows whose label is drawn
// with text flag 1.
intptr_t CtlImeCandNextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CtlImeCandPrevProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CtlImeCandRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Sends an input-method operation through the default device (nothing without a device).
void CtlImeCommand(uint32_t operation, uint32_t a, uint32_t b);
