// EvtGr: the graphics device of the interactive context. The frame system's start hands its
// device over; the event system keeps a handle of its own until the context ends, so the
// device outlives every frame and handler that may still draw, and applies the device's
// pending settings once: a device that cannot take them ends the program.
// Thread of the interactive context only.
#include "Evt/EvtApi.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Exe/ExeApi.h"

namespace {

const char kSource[] = "EvtGr";

HandleRecord* s_device = nullptr;

HandleRecord* RecordOf(HGrDevice device) { return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(device)); }

} // namespace

void EvtSetGrDevice(HGrDevice device) {
    ED_ASSERT(device != HGrDevice::None, kSource, 10);
    ED_ASSERT(s_device == nullptr, kSource, 11);
    s_device = HandleDuplicate(RecordOf(device));
    EvtSetEndCallback(&EvtReleaseGrDevice);
    HGrDevice own = static_cast<HGrDevice>(reinterpret_cast<uintptr_t>(s_device));
    if (!GrDeviceApplySettings(own)) ExeFatalError("Failed to validate Gr device");
}

void EvtReleaseGrDevice() {
    ED_ASSERT(s_device != nullptr, kSource, 20);
    HandleRecord* h = s_device;
    s_device = nullptr;
    HandleClose(h);
}

HGrDevice EvtGetGrDevice() { return static_cast<HGrDevice>(reinterpret_cast<uintptr_t>(s_device)); }
