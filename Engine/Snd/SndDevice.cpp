// The device getters and the current device (see SndDevice.h).
#include "Engine/Snd/SndDevice.h"

#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndTest.h"

#include <atomic>

namespace {

CNullDevice s_null;
std::atomic<ISndDevice*> s_current{&s_null};
// Stand-ins put in place by tests for the output devices.
std::atomic<ISndDevice*> s_fmod{nullptr};
std::atomic<ISndDevice*> s_dsound{nullptr};

} // namespace

// A test's stand-in, else the program's own device.
ISndDevice* SndGetFmodDevice() {
    ISndDevice* d = s_fmod.load(std::memory_order_acquire);
    return d ? d : SndKitDevice();
}

ISndDevice* SndGetDsDevice() {
    ISndDevice* d = s_dsound.load(std::memory_order_acquire);
    return d ? d : SndDsDevice();
}

ISndDevice* SndGetNullDevice() {
    return &s_null;
}

ISndDevice* SndGetDevice() {
    return s_current.load(std::memory_order_acquire);
}

void SndDeviceSetCurrent(ISndDevice* device) {
    s_current.store(device ? device : &s_null, std::memory_order_release);
}

void SndTestSetDevices(ISndDevice* fmod, ISndDevice* dsound) {
    s_fmod.store(fmod, std::memory_order_release);
    s_dsound.store(dsound, std::memory_order_release);
}
