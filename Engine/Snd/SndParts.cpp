// The later parts of the sound layer, as the front reaches them (see SndParts.h).
#include "Engine/Snd/SndParts.h"

#include "Engine/Snd/SndTest.h"

#include <atomic>

namespace {

// Each part names its entry points here as it joins the program.
const SndPartTable kSndParts = {};

std::atomic<const SndPartTable*> s_parts{&kSndParts};

} // namespace

const SndPartTable& SndParts() {
    return *s_parts.load(std::memory_order_acquire);
}

void SndTestSetParts(const SndPartTable* parts) {
    s_parts.store(parts ? parts : &kSndParts, std::memory_order_release);
}
