// VnQuantity: the vendor pages' quantity control: a label, an edit box and a spinner holding a
// count between the step and the maximum, in multiples of the step.
//
// Control messages: 70 get the value (lparam: out word), 71 set the step, 72 set the maximum,
// 73 set the value (72 and 73 clamp the value again and show it, without a notification). The
// control raises notification 6 with the new value whenever the player changes it (typing or
// the spinner). Creation argument, optional: a pointer to a VnQuantityCreate.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct VnQuantityCreate {
    uint32_t step;
    uint32_t maximum;
    uint32_t value;
};

enum : uint32_t {
    kVnQuantityChildEdit = 0,
    kVnQuantityChildSpinner = 1,
    kVnQuantityChildLabel = 2,
    kVnQuantityMsgGet = 70,
    kVnQuantityMsgSetStep = 71,
    kVnQuantityMsgSetMaximum = 72,
    kVnQuantityMsgSet = 73,
    kVnQuantityNotifyChanged = 6,
};

intptr_t VnQuantityProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
uint32_t VnQuantityGet(FrameId frame);
void VnQuantitySet(FrameId frame, uint32_t value);

// The count the control holds for `v`: the maximum above it, the step below the step, else the
// largest multiple of the step not above v.
uint32_t VnQuantityClamp(uint32_t v, uint32_t step, uint32_t maximum);
