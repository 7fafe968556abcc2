// DnStat: two small status controls of the screens.
// - The connection indicator (DnStatProc, class DnStatCtl): a 16 x 16 picture of the game
//   connection's quality (cell 0 below 250 ms, 1 below 750 ms, 2 from 750 ms, judged by the
//   newest round trip; no picture before the first sample), a download icon (child 0) while the
//   downloader works in the background, and a tooltip of frame rate, round-trip times, server
//   address and amount downloaded. The round trip is read once a second (timer 0). The icon
//   shows while a batch is out and for 3 seconds after the byte count last changed; the
//   indicator then ends the downloader's tracking period it started. The in-game view creates
//   it as child 77, the pre-game scene as its child 3.
// - The clock text (StClockProc, class StClockCtl): the time of day once a second, local time
//   with "ClockMode" (numeric preference 40) 1, server time with 2, hidden otherwise; a change
//   of the preference redraws at once.
//
// Round-trip times come from the server: values above kGcLatencyMaxMs show as that cap.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Content files: the quality pictures (three 16 x 16 cells in 64 x 16) and the download icon.
enum : uint32_t {
    kDnStatQualityList = 277147,
    kDnStatDownloadIcon = 8976,
};

// Picture cells: good, fair, poor, and none before the first sample.
enum : uint32_t {
    kDnStatLevelGood = 0,
    kDnStatLevelFair = 1,
    kDnStatLevelPoor = 2,
    kDnStatLevelNone = 3,
};

// The clock's preference and its modes.
constexpr uint32_t kStClockPref = 40;
enum : uint32_t {
    kStClockHidden = 0,
    kStClockLocal = 1,
    kStClockServer = 2,
};

intptr_t DnStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StClockProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Switches the indicators' download tracking on or off (on at start). Off hides the icon on the
// next tick and ends a tracking period the indicators started at once. The loading screen
// switches it off while it owns the downloader's progress.
void DnStatSetEnabled(uint32_t enabled);

// The cell for the newest and the mean round trip (ms).
uint32_t DnStatLevelFor(uint32_t latest, uint32_t mean);
