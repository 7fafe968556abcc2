// GrStreak: motion trails (prefix GrStreak, handle HGrStreak, tag 'grgm'), such as the ribbon
// that a swung blade leaves. Each ribbon follows an edge given by two points at every update,
// lays down samples of it at a fixed spacing of advance (seconds, or the distance its first
// point travels), lets older samples drift with their own velocities and fade out, and is drawn
// as a strip of quads between consecutive samples. Samples between two updates lie on a smooth
// curve through the edge's last three positions. It is a dynamic vertex object (GrDyn.h) that a
// model takes as a part's geometry.
//
// Each ribbon keeps its samples in one ring allocated when it is added; updates never allocate.
// Ribbon settings come from model files: a length or spacing that is not a finite positive
// value, or a ring that would take the object past 16-bit indices, is logged (level 2) and the
// ribbon refused. An advance that is negative or not finite counts as none. Misuse by the model
// code (a wrong handle, a ribbon index beyond the list, output with a wrong format or count) is
// an assertion failure (source "GrStreak"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

constexpr uint32_t GrStreakFvf = 0x109;
// Ring capacities of all ribbons of one object together: two vertices a sample within 16 bits.
constexpr uint32_t GrStreakMaxSamples = 32768;

// Ribbon flags.
enum : uint32_t {
    GrStreakFullAlpha = 0x1,    // alpha 255 instead of fading
    GrStreakFixedTexture = 0x2, // texture fixed to the path instead of travelling with the head
    GrStreakDistance = 0x4,     // advance = distance moved by point A
};

struct GrStreakSample {
    Vector3 a;
    Vector3 b;
    Vector3 velocityA;
    Vector3 velocityB;
    float fade;     // 1 when laid down, 0 when gone
    float distance; // the ribbon's distance when laid down
};

struct GrStreakRibbon {
    Color32 color = 0xFFFFFFFFu;
    float accumulator = 0;
    float spacing = 0;
    uint32_t first = 1;
    uint32_t flags = 0;
    Vector3 a2{}, b2{}; // two updates ago
    Vector3 a1{}, b1{}; // last update
    float length = 0;
    Vector3 boxMax{};
    Vector3 boxMin{};
    uint32_t capacity = 0;
    uint32_t count = 0;
    GrStreakSample* samples = nullptr;
    uint32_t oldest = 0;
    float textureScale = 0;
    float distance = 0;

    GrStreakSample& At(uint32_t i) { return samples[(oldest + i) % capacity]; }
};

class GrStreak final : public GrDynObject {
public:
    explicit GrStreak(uint32_t slot);
    ~GrStreak() override;

    uint32_t GetFvf() override { return GrStreakFvf; }
    uint32_t GetVertexCount() override { return 2 * sampleTotal; }
    uint32_t GetIndexCount() override;
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                        uint16_t* indices, const GrMatrix* palette, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;

    Array<GrStreakRibbon*> ribbons;
    uint32_t sampleTotal = 0;
    uint32_t capacityTotal = 0;
};

HGrStreak GrStreakCreate(uint32_t slot);
void GrStreakClose(HGrStreak streak);
// The new ribbon's index, or -1 when refused (logged).
uint32_t GrStreakAddRibbon(HGrStreak streak, uint32_t flags, float length, float spacing, float textureScale);
void GrStreakUpdateRibbon(HGrStreak streak, uint32_t ribbon, float advance, const Vector3* a,
                          const Vector3* velocityA, const Vector3* b, const Vector3* velocityB);
void GrStreakSetColor(HGrStreak streak, uint32_t ribbon, Color32 color);
// Bounds from every ribbon's box (the bounds are cleared when no ribbon has one).
void GrStreakUpdateBounds(HGrStreak streak);
