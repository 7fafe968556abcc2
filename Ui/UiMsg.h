// UiMsg: the codes of the notifications that the user interface's own parts broadcast and
// receive (FrameBroadcast / FrameSubscribe), on the toolkit's base kUiMsgBase. Codes that the
// game services broadcast are declared once in their own list (Client/Svc/Common/SvcCodes.h)
// and those of the preferences in Client/Core/PrApi.h; the names below refer to them instead
// of declaring them again.
//
// Threads: constants only.
#pragma once

#include "Client/Core/PrApi.h"
#include "Fr/FrApi.h"

#include <cstdint>

enum UiMsgCode : uint32_t {
    // A flag preference changed (PrNotifyRecord {index, value}); the dialogs' close key follows
    // flag preference 69.
    kUiMsgPrefFlagChanged = kPrNotifyFlag,
    // A decorated window was moved or resized (a pointer to its FrameId).
    kUiMsgWindowMoved = kUiMsgBase + 0x83,
    // District counts arrived or failed (a UiDistrictCountsNotice*).
    kUiMsgDistrictCounts = kUiMsgBase + 0x16D,
    // The screen-code query: wparam 0, lparam a uint32_t* preset to 10 (no "Game" frame).
    kUiMsgScreenQuery = kUiMsgBase + 0x16F,
    // Open a URL (wparam: the UTF-8 text).
    kUiMsgUrlOpen = kUiMsgBase + 0x17A,
    // A window placement changed (PrPlacementNotifyRecord*).
    kUiMsgPlacementChanged = kPrNotifyPlacement,
    // Placement editing ends: the place controls go.
    kUiMsgPlacementEditEnd = kUiMsgBase + 0x173,
    // Show (wparam 1) or hide (0) the place controls.
    kUiMsgPlaceControlsShow = kUiMsgBase + 0x174,
    // A queued pop-up frame was shown (wparam 1) or hidden (wparam 0).
    kUiMsgQueuedFrameShown = kUiMsgBase + 0x99,
    // A travel question ended without travel (no data).
    kUiMsgTravelDeclined = kUiMsgBase + 0x170,
    // Travel to a district (wparam: a const DistrictChoice*, Ui/Controls/UiCtlDistrict.h).
    kUiMsgTravelDistrict = kUiMsgBase + 0x179,
};
static_assert(kUiMsgPrefFlagChanged == 0x1000013Eu, "the preferences' flag broadcast");

// Flag preference 69: the dialogs have no close key.
inline constexpr uint32_t kUiPrefNoCloseKey = 69;
