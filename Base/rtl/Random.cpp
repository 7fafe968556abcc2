// Random: Rng and Lcg, and the generator of property slot 0.
#include "Base/rtl/Random.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"

#include <new>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Random";

constexpr uint32_t RngDefaultSeed0 = 0x1F123BB5u;
constexpr uint32_t RngDefaultSeed1 = 0x159A55E5u;
constexpr uint32_t LcgDefaultSeed = 0x075BD924u; // 123459876

// The largest float below 2^-32: (2^24 - 1) x 2^-56.
constexpr float RngFloatScale = 16777215.0f / 72057594037927936.0f;
static_assert(RngFloatScale < 1.0f / 4294967296.0f, "scale is below 2^-32");

// The process's own generator, held by the default context.
Rng s_processRng;

struct RandomStartup {
    RandomStartup() {
        s_processRng.Seed(0, 0);
        PropGetDefault()->slots[PropSlotRandom] = &s_processRng;
        PropSetCreateProc(PropSlotRandom, &RandomCreate);
        PropSetDestroyProc(PropSlotRandom, &RandomDestroy);
    }
} s_startup;

Rng* Current(int line) {
    PropContext* context = PropGetCurrent();
    ED_ASSERT(context != nullptr && context != PropNoContext(), kSource, line);
    auto* rng = static_cast<Rng*>(context->slots[PropSlotRandom]);
    ED_ASSERT(rng != nullptr, kSource, line);
    return rng;
}

} // namespace

void Rng::Seed(uint32_t a, uint32_t b) {
    seed0 = a ? a : RngDefaultSeed0;
    seed1 = b ? b : RngDefaultSeed1;
    w = seed0;
    z = seed1;
}

uint32_t Rng::Next() {
    z = 36969u * (z & 0xFFFFu) + (z >> 16);
    if (z == 0) z = RngDefaultSeed1;
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    if (w == 0) w = RngDefaultSeed0;
    return (z << 16) + w;
}

float Rng::NextFloat() {
    return static_cast<float>(Next()) * RngFloatScale;
}

void Lcg::Seed(uint32_t s) {
    seed = s ? s : LcgDefaultSeed;
    state = seed;
}

uint32_t Lcg::Next() {
    // Schrage's decomposition of 48271 x state mod (2^31 - 1), with this generator's own
    // correction step (it adds 2^31, not 2^31 - 1).
    uint32_t k = state / 44488u;
    uint32_t t = 48271u * state - k * 0x7FFFFFFFu;
    if (t > 0x7FFFFFFFu) t += 0x80000000u;
    if (t == 0) t = LcgDefaultSeed;
    state = t;
    return t;
}

float Lcg::NextFloat() {
    return static_cast<float>(Next()) * (1.0f / 2147483648.0f);
}

uint32_t Lcg::NextRange(uint32_t lo, uint32_t hi) {
    uint32_t span = hi - lo + 1u;
    // The full u32 range has no modulus: every value is in range.
    return span == 0 ? lo + Next() : lo + Next() % span;
}

void* RandomCreate() {
    auto* rng = new (MemAlloc(sizeof(Rng), 0, kSource, 48)) Rng;
    rng->Seed(0, 0);
    return rng;
}

void RandomDestroy(void* rng) {
    if (rng != nullptr && rng != &s_processRng) MemFree(rng);
}

void RandomSeed(uint32_t a, uint32_t b) {
    Current(391)->Seed(a, b);
}

uint32_t RandomGet() {
    return Current(404)->Next();
}

uint32_t RandomRange(uint32_t lo, uint32_t hi) {
    Rng* rng = Current(417);
    ED_ASSERT(hi > lo, kSource, 417);
    return lo + rng->Next() % (hi - lo);
}

float RandomFloat() {
    return Current(429)->NextFloat();
}

float RandomFloatRange(float lo, float hi) {
    return lo + Current(441)->NextFloat() * (hi - lo);
}
