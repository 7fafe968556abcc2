// UiCtlSpinner: the client's spinner, a label between a "previous" and a "next" arrow. A press
// on the previous arrow raises notification 6, on the next arrow 7; the owner keeps the value
// and shows what it means elsewhere. The creation argument is the label's coded text (or 0).
// Control message 79 takes a two-word record that the spinner keeps for its owner (readable
// through UiCtlSpinnerGetRecord, Ui/Controls/UiCtlTest.h).
//
// Children: 0 the previous arrow (UiArrowPrevProc), 1 the label (CtlTextProc), 2 the next
// arrow (UiArrowNextProc). The arrows are squares as tall as the spinner at its two ends; the
// label fills the space between them.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kUiSpinnerChildPrev = 0,
    kUiSpinnerChildLabel = 1,
    kUiSpinnerChildNext = 2,

    kUiSpinnerMsgRecord = 79,
    kUiSpinnerNotifyPrev = 6,
    kUiSpinnerNotifyNext = 7,
};

struct UiSpinnerRecord {
    uint32_t first, second;
};
static_assert(sizeof(UiSpinnerRecord) == 8, "the spinner's record is two words");

intptr_t UiCtlSpinnerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
