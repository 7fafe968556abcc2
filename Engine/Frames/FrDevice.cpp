// FrDevice: the graphics device of the interactive context. The frame system's start hands its
// device over; a handle of its own is kept until the event context ends (the context's end
// callback releases it), so the device outlives every frame and handler that may still draw,
// and the device's pending settings are applied once: a device that cannot take them ends the
// program. Thread of the interactive context only.
#include "Engine/Frames/FrApi.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeApi.h"

namespace {

const char kSource[] = "FrDevice";

HandleRecord* s_device = nullptr;

HandleRecord* RecordOf(HGrDevice device) { return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(device)); }

} // namespace

void FrameDeviceHold(HGrDevice device) {
    ED_ASSERT(device != HGrDevice::None, kSource, 10);
    ED_ASSERT(s_device == nullptr, kSource, 11);
    s_device = HandleDuplicate(RecordOf(device));
    EvtSetEndCallback(&FrameDeviceRelease);
    HGrDevice own = static_cast<HGrDevice>(reinterpret_cast<uintptr_t>(s_device));
    if (!GrDeviceApplySettings(own)) ExeFatalError("Failed to validate Gr device");
}

void FrameDeviceRelease() {
    ED_ASSERT(s_device != nullptr, kSource, 20);
    HandleRecord* h = s_device;
    s_device = nullptr;
    HandleClose(h);
}

HGrDevice FrameDeviceGet() { return static_cast<HGrDevice>(reinterpret_cast<uintptr_t>(s_device)); }
