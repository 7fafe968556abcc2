// BkBook: the tome (books of kind 0) and the turn state of its leaves. The tome shows one
// spread at a time: spread 0 the contents, spread n (1 to pageCount - 1) page n on both halves.
// A leaf is turned by dragging it from a page (or clicking a corner), or by the contents: its
// edge (x from 0 to 512) follows the pointer or a critically damped spring, and the spread it
// uncovers is shown by two stacked spread views, the open one whole at the back and the
// revealed one on top, clipped by the leaf (BkSpreadGeometry).
//
// Spread numbers come from the book row and the item's page mask; one outside the book (a
// contents row of a page the book lacks) is logged and ignored.
//
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr float kBkBookWidth = 512;
constexpr float kBkBookHeight = 450;
constexpr uint32_t kBkBookNoGrip = 6;
constexpr uint32_t kBkBookNone = 0xFFFFFFFFu;

// Turn direction: the leaf moves left to right (back a spread), right to left (forward), none.
enum : uint32_t {
    kBkTurnBackward = 0,
    kBkTurnForward = 1,
    kBkTurnNone = 2,
};

// Book sounds: a leaf dropped, a page turned, a riffle through several leaves.
enum : uint32_t {
    kBkSoundDropped = 0,
    kBkSoundTurn = 1,
    kBkSoundRiffle = 2,
};

struct BkBook {
    float smoothTime;
    float edge;       // x of the turning leaf's edge
    float edgeTarget; // where the edge is heading
    float edgeSpeed;
    uint32_t turnFlags; // bit 0: the turn is one of a short run (a turn sound per leaf)
    uint32_t direction;
    uint32_t grip;      // hot region of the grab, kBkBookNoGrip while not dragging
    float grabX, grabY;
    uint32_t grabTime;  // ms
    int32_t revealed;   // spread under the turning leaf, -1 none
    uint32_t spreadCount;
    uint32_t spread;       // spread now open
    uint32_t spreadTarget; // spread to end on
};

void BkBookInit(BkBook* b);
// The hot region of a point of the tome (0-5, first hit wins; 6 none) and its side
// (kBkTurnBackward for the left regions, kBkTurnForward for the right ones, kBkTurnNone for 6).
uint32_t BkBookRegion(float x, float y);
uint32_t BkBookRegionSide(uint32_t region);

void BkBookSetCount(BkBook* b, uint32_t n);
// Turns to spread n, at once (silently) or leaf by leaf; a run of fewer than three leaves plays
// the turn sound per leaf, a longer one the riffle once. n outside the book is logged and ignored.
void BkBookGoTo(BkBook* b, uint32_t n, bool immediate);
// The same with at most three leaves animated: a longer run first jumps silently to three short.
void BkBookGoToFast(BkBook* b, uint32_t n);
// Pointer operations; the grab and the release take the millisecond clock.
void BkBookGrab(BkBook* b, float x, float y, uint32_t nowMs);
void BkBookDrag(BkBook* b, float x);
void BkBookRelease(BkBook* b, float x, float y, uint32_t nowMs);
// One step of dt seconds: the edge's spring, then the next leaf of a run.
void BkBookStep(BkBook* b, float dt);

// Plays a book sound (kBkSound*); other values play nothing. The default plays the UI sound;
// tests record it.
void BkBookSound(uint32_t n);
using BkBookSoundProc = void (*)(uint32_t n);
// The file of a book sound, 0 for none.
uint32_t BkBookSoundFile(uint32_t n);

// The tome frame, the presentation of kind 0. Children: 0 and 1 the spread views, 2 the close
// button, 3 the contents button.
enum : uint32_t {
    kBkTomeChildSpreadA = 0,
    kBkTomeChildSpreadB = 1,
    kBkTomeChildClose = 2,
    kBkTomeChildContents = 3,
};
intptr_t BookTomeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
