// ObGameWindow: the observer selection window (ObGameSelectProc, the in-game view's window row
// "ObserveSelect"). It lists the matches the mission service reports as observable in
// collapsible categories (by code, then running time) with the selected match's card above them
// (ObGameList), observes the selected match by its button or a double click, and observes
// automatically: while the check box of child 5 is on (remembered in flag preference 26), a match
// is picked every 15 seconds, preferring matches not yet watched and skipping folded
// categories; the countdown starts again after every pick, made or not.
// The window asks the service for the list on creation and every 15 seconds, follows the list
// notification and ends a pending observe request on kObObserveEnded, on a map entry or a closed
// game connection, or after 30 s of the clock (the button is never disabled for good); a new
// window starts with nothing pending.
// Threads: the main thread (the frame system's), no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Children of the window.
enum : uint32_t {
    kObSelectChildIntro = 0,   // text 831
    kObSelectChildList = 1,    // the matches (hidden while there are none)
    kObSelectChildEmpty = 2,   // text 832 (shown while there are none)
    kObSelectChildClose = 3,   // text 40
    kObSelectChildObserve = 4, // text 827
    kObSelectChildAuto = 5,    // the automatic observation control (ObAutoObserveProc)
};

constexpr float kObAutoSeconds = 15.0f;

intptr_t ObGameSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
