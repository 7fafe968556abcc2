// ObservedParties: what an observer sees of the fighting parties on the in-game view.
//
// ObservedPartiesHudProc: the in-game view's child 88 "ObservedPartiesHud", an overlay that
// takes no mouse input. On 0x10000128 it builds its strip (child 0) and keeps it in the corner
// of the screen nearest to its own centre, at the strip's wanted size.
//
// ObservedPartiesStripProc: one roster panel per observed party (the first member of each team
// of 0x1000010B), side by side. As many panels are shown as fit the width (one per 220 units,
// rounded up), each an equal share of it, 4 units apart; panels stay once made and are only
// hidden (child id = party + 0x1000000, user value bit 0 set while left out). While the mouse is
// over the strip the list it shows is frozen: changes arriving then are dropped, and the next
// change after the mouse left applies. A team key without a first member is skipped (logged).
// Read back for tests: Ui/Party/PtTest.h.
//
// ObserveAutoProc: the observer camera panel (child 86 "ObserveAuto"): 0 the automatic camera
// check box (request 37, camera mode flag 8, flag preference 24) and 1 the interface-hiding
// toggle (flag preference 25), stacked from the top, 130 units wide, faded while not hovered.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    kObservedPanelBase = 0x1000000,
    kObservedPanelLeftOut = 1,
    kObserveAutoChildCamera = 0,
    kObserveAutoChildHideUi = 1,
    kObserveAutoWidth = 130,
    kObserveAutoCameraFlag = 8,
    kObserveAutoPrefCamera = 24,
    kObserveAutoPrefHideUi = 25,
};

intptr_t ObservedPartiesHudProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObservedPartiesStripProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObserveAutoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
