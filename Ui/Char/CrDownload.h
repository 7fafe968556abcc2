// CrDownload: the download panel of the creation doll: a text ("downloading") and a row of
// small slot icons, one per equipment slot whose item still waits for its files. Icons slide to
// their places (the first after the text, each further one 28 units on) and fade out when their
// slot is done. Control messages: 70 with an equipment slot (waiting), 71 (done). Slots without
// an icon cell (0 and 1, 9 and above) are not shown.
//
// Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kCrDownloadMsgWaiting = 70,
    kCrDownloadMsgDone = 71,
    kCrDownloadChildText = 0,
    kCrDownloadText = 684,
};

// The image-list cell of an equipment slot's icon (0 for none).
uint32_t CrDownloadCell(uint32_t equipSlot);

intptr_t CrDownloadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
