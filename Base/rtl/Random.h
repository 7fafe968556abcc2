// Random: the two deterministic generators (Rng, Lcg) and the per-context random functions
// (prefix Random). Rng is a multiply-with-carry generator; each property context keeps one in
// slot 0 (the default context holds a static one); Lcg is a Lehmer generator that modules embed
// for reproducible sequences. Both are bit-exact: content is derived from their sequences.
// A generator is used by one thread at a time; there is no lock. The Random functions use the
// calling thread's current context only (no default fallback).
#pragma once

#include <cstdint>

class Rng {
public:
    void Seed(uint32_t a, uint32_t b);
    uint32_t Next();
    float NextFloat(); // [0, 1)

    uint32_t seed0 = 0;
    uint32_t seed1 = 0;
    uint32_t w = 0;
    uint32_t z = 0;
};
static_assert(sizeof(Rng) == 16, "Rng is four u32");

class Lcg {
public:
    void Seed(uint32_t s);
    uint32_t Next();                          // 1 .. 2^31 - 1
    float NextFloat();                        // Next() x 2^-31
    uint32_t NextRange(uint32_t lo, uint32_t hi); // [lo, hi]

    uint32_t seed = 0;
    uint32_t state = 0;
};
static_assert(sizeof(Lcg) == 8, "Lcg is two u32");

// The generator of the calling thread's current property context.
void RandomSeed(uint32_t a, uint32_t b);
uint32_t RandomGet();
uint32_t RandomRange(uint32_t lo, uint32_t hi); // [lo, hi), hi > lo
float RandomFloat();
float RandomFloatRange(float lo, float hi);

// Property slot 0 callbacks (registered at start-up by this module).
void* RandomCreate();
void RandomDestroy(void* rng);
