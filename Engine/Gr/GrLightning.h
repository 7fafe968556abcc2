// GrLightning: electric arcs between anchor points of a model (prefix GrLightning, handle
// HGrLightning, tag 'grgm'). Sources fire bolts at their own intervals towards random targets;
// each bolt is a jagged line made by midpoint displacement, lives a random time, is drawn as a
// ribbon turned towards the camera and is re-shaped at a fixed rate so that it flickers. It is a
// dynamic vertex object (GrDyn.h) that a model takes as a part's geometry. Randomness is the C
// runtime's rand (one process-wide sequence).
//
// Settings come from model files: values that are not finite or out of range are logged (level
// 2) and refused, counts beyond the caps are clamped. The segment count is capped so that a bolt
// stays small, and the bolts of one object are capped so that their vertices fit 16-bit indices.
// A bolt whose ends coincide or are not finite (a zero-length or a broken anchor) is left out of
// the bounds and drawn as nothing. Misuse by the model code (a wrong handle, a source or target
// index beyond the list, output with a wrong format or count, a non-uniformly scaled object
// matrix) is an assertion failure (source "GrLightning"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

constexpr uint32_t GrLightningFvf = 0x109;
constexpr uint32_t GrLightningMaxSegments = 64;
constexpr uint32_t GrLightningMaxVertices = 65536; // all bolts together
constexpr uint32_t GrLightningMaxTargets = 32;
constexpr uint32_t GrLightningMaxTableEntries = 16;
constexpr float GrLightningMinInterval = 0.01f;

// Spread kinds of sources and targets.
enum : uint32_t {
    GrLightningDisc = 0,
    GrLightningHemisphere = 1,
    GrLightningBall = 2,
};

// Flag bits.
enum : uint32_t {
    GrLightningPhaseOffset = 0x1, // add each bolt's phase to its texture offset
};

struct GrLightningBolt {
    Vector3 start;
    Vector3 end;
    float age;
    float lifetime;
    Vector2* offsets; // n + 2 displacements (x, y); the first and last are 0
    float phase;
    uint32_t source;
    uint32_t target;
};

struct GrLightningSource {
    Vector3 position;
    uint32_t kind;
    GrRandomRange spread;
    float accumulator;
    float interval;
    uint32_t targetMask;
};

struct GrLightningTarget {
    Vector3 position;
    uint32_t kind;
    GrRandomRange spread;
};

class GrLightning final : public GrDynObject {
public:
    explicit GrLightning(uint32_t slot);
    ~GrLightning() override;

    uint32_t GetFvf() override { return GrLightningFvf; }
    uint32_t GetVertexCount() override { return bolts.Count() * (segments + 1) * 2; }
    uint32_t GetIndexCount() override { return bolts.Count() * segments * 6; }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                        uint16_t* indices, const GrMatrix* palette, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;

    Array<GrLightningBolt> bolts;
    Array<Color32> colors;
    float countdown = 0;          // seconds to the next re-shaping
    Array<Vector2*> freeOffsets; // offset lists of dead bolts
    float lifetimeMin = 0;
    float lifetimeMax = 0;
    uint32_t flags = 0;
    float rejitterRate = 0;
    uint32_t segments = 1;
    float scrollRate = 0;
    float textureLength = 1;
    float halfWidth = 0;
    float jaggedness = 0;
    float tableRate = 0;
    Array<GrLightningSource> sources;
    Array<GrLightningTarget> targets;
    float textureOffset = 0;
    // Bolts not fired because the object was full (tests and diagnostics).
    uint32_t dropped = 0;
};

HGrLightning GrLightningCreate(uint32_t slot, const float lifetime[2], float rejitterRate, uint32_t segments,
                               float scrollRate, float textureLength, float halfWidth, float jaggedness,
                               uint32_t flags);
void GrLightningClose(HGrLightning lightning);
GrLightning* GrLightningFromHandle(HGrLightning lightning);
// The new source's index, or -1 when refused (logged).
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t kind, float interval, const float spread[2],
                              const Vector3* position, uint32_t targetMask);
void GrLightningAddTarget(HGrLightning lightning, uint32_t kind, const float spread[2], const Vector3* position);
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t kind, float interval,
                          const float spread[2], const Vector3* position, uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t kind, const float spread[2],
                          const Vector3* position);
// Steps the bolts, re-shapes them when due and fires the active sources at the active targets.
// 1 when bolts exist afterwards.
int GrLightningUpdate(HGrLightning lightning, uint32_t sourceMask, float seconds, uint32_t targetMask);
void GrLightningSetColorKeys(HGrLightning lightning, uint32_t count, const float* times, const Color32* colors);
