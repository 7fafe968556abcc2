// DlgCustomize: the interface customisation page of the options window (page 4, in the game
// only). When it opens it asks the in-game view for its customisable windows (the broadcast
// kDlgCustomizeMsgQuery with a CustomizeWindowsQuery the view fills), lays a place control
// (UiPlaceProc) over each of them in the frame that holds them, and lists them with one check
// box each for "shown" (CustomizeListProc, the content of the view child 5). "Defaults" (child 0)
// puts every window back to its default placement, "revert" (child 1) to the placement it had
// when the page opened; each is enabled only while it would change something. Closing the page
// broadcasts kUiMsgPlacementEditEnd, which removes the place controls.
//
// The query's answer is checked: entries past the holding frame's children, for a child that
// does not exist, or with a placement index out of range are logged and skipped. An unanswered
// query leaves the page with no windows.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The customisable-windows query (wparam 0, lparam a CustomizeWindowsQuery* zeroed first).
constexpr uint32_t kDlgCustomizeMsgQuery = 0x10000168;

struct CustomizeWindowsQuery {
    FrameId holder;             // the frame that holds the windows
    uint32_t count;
    const uint32_t* childIds;   // the windows' child ids in the holder
    const uint32_t* flags;      // per window: bit 0 leaves it out of the check-box list
    const uint32_t* placements; // the windows' placement preference indices
    uint32_t firstFreeId;       // the first child id free in the holder
};

// Flag bit of a window: it gets a place control but no check box.
constexpr uint32_t kCustomizeWindowNoBox = 1;

enum : uint32_t {
    kDlgCustomizeChildDefaults = 0,
    kDlgCustomizeChildRevert = 1,
    kDlgCustomizeChildHeader = 4,
    kDlgCustomizeChildView = 5,
};

intptr_t DlgCustomizeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The check-box list: creation argument a const CustomizeWindowsQuery*; one box per listed
// window that exists and is not flagged, child id = its placement index.
intptr_t CustomizeListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
