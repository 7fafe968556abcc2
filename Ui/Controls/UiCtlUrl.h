// UiCtlUrl: the link button, a text button showing the label of one of 26 fixed web links and
// opening that link when clicked. Creation argument: the link index (0 to 25). Control message
// 81: a new link index (the label follows).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

inline constexpr uint32_t kUiLinkCount = 26;

struct UiLinkRow {
    uint32_t link;  // web link number
    uint32_t label; // text id of the label
};

// The row of a link index (asserted 0 to 25).
const UiLinkRow& UiCtlUrlRow(uint32_t index);

intptr_t UiCtlUrlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
