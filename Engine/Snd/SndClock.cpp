// The sound layer's clock source (see SndClock.h).
#include "Engine/Snd/SndClock.h"

#include "Engine/Snd/SndTest.h"
#include "Base/rtl/Time.h"

#include <atomic>

namespace {

std::atomic<SndTestClockFn> s_clock{nullptr};

} // namespace

uint32_t SndClockRead() {
    SndTestClockFn clock = s_clock.load(std::memory_order_acquire);
    return clock ? clock() : TimeGetRunMs();
}

// Null brings back the run's clock. The release store pairs with the acquire load in SndClockRead,
// which picks its source again on each call.
void SndTestSetClock(SndTestClockFn clock) {
    s_clock.store(clock, std::memory_order_release);
}
