// GrCloud: particle clouds (prefix GrCloud, handle HGrCloud, tag 'grgm'), the smoke, sparks and
// dust that models carry. A cloud owns emitters that spawn particles along a smooth path through
// each emitter's frame, moves the particles under force, gravity and drag, lets them hit planes,
// ages them through colour, size and texture-frame tables, and writes them as billboards (or
// single triangles) straight into the back end's buffers. It is a dynamic vertex object
// (GrDyn.h): a model takes it as a part's geometry. Also here: GrRandomRange, the random ranges
// shared by the model effects (clouds, lightning).
//
// Randomness is the C runtime's rand (one process-wide sequence, 0 to 32767); seeding srand
// makes a run repeatable.
//
// Effect parameters come from model files: values that are not finite, out of their range or
// beyond the caps below are logged (level 2) and the call is refused or the value clamped, never
// asserted. The particles of one cloud are capped at GrCloudMaxParticles so that quad indices
// stay within 16 bits. Misuse by the model code (a wrong handle, an emitter index of -1, a bad
// model handle, output with a wrong format or count, a non-uniformly scaled view) is an
// assertion failure (source "GrCloud"). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

class GrModel;

// ---- Random ranges --------------------------------------------------------------------------

// {min, extent}: values min + rand() * extent / 32767.
struct GrRandomRange {
    float min;
    float extent;
};

// The largest magnitude an effect accepts for a range end, a vector component or a scalar
// (world units, seconds): beyond it random vectors could overflow and never converge.
constexpr float GrEffectMaxValue = 1e6f;

// Sets the range from {min, max}. Refuses (returns false, range untouched) ends that are not
// finite, beyond GrEffectMaxValue, or min > max; the caller logs.
bool GrRandomRangeSet(GrRandomRange* range, const float minMax[2]);
// min + rand() * extent * (1 / 32767) when extent != 0 (one draw), else min (no draw).
float GrRandomRangeValue(const GrRandomRange& range);
// Both min and extent 0.
bool GrRandomRangeIsZero(const GrRandomRange& range);
// A random vector of the range: zero for a zero range; with min 0 a point drawn uniformly in the
// ball of radius extent; otherwise a random direction times a random value of the range.
void GrRandomRangeVector(Vector3* out, const GrRandomRange& range);
// True when every value is finite and within GrEffectMaxValue.
bool GrEffectValuesOk(const float* values, uint32_t count);

// ---- Clouds ---------------------------------------------------------------------------------

constexpr uint32_t GrCloudFvf = 0x109;               // position, colour, one texture pair
constexpr uint32_t GrCloudMaxParticles = 16384;      // 4 vertices each: indices up to 65,535
constexpr uint32_t GrCloudMaxTableEntries = 256;     // colour and size tables
constexpr uint32_t GrCloudMaxPlanes = 64;
constexpr uint32_t GrCloudMaxFrameCells = 256;       // columns and rows
constexpr uint32_t GrCloudMaxFrames = 4096;
constexpr uint32_t GrCloudMaxMeshParts = 256;

// Flags.
enum : uint32_t {
    GrCloudQuads = 0x1, // four vertices and six indices a particle (else one triangle)
    GrCloudFlat = 0x2,  // flat rotated quads in the x-y plane (implies GrCloudQuads)
};

// Emitter shapes.
enum : uint32_t {
    GrCloudRing = 0,
    GrCloudLine = 1,
    GrCloudMesh = 2,
    GrCloudRectangle = 3,
    GrCloudBall = 4,
};

// Plane kinds.
enum : uint32_t {
    GrCloudBounce = 0,
    GrCloudDamp = 1,
    GrCloudStop = 2,
    GrCloudKill = 3,
};

// Extra-word bits of the draw records that OutputVertices reads.
enum : uint32_t {
    GrEffectHalveColor = 0x2000,
    GrCloudSortMask = 0xE0000, // any of these: draw back to front
};

struct GrCloudEmitter {
    uint32_t shape;
    float accumulator; // seconds since the last particle
    float interval;    // seconds between two particles (> 0)
    GrRandomRange shapeRange;
    Vector3 baseVelocity;
    GrRandomRange pathFactor;
    GrRandomRange outwardSpeed;
    GrRandomRange randomVelocity;
    GrRandomRange mass;
    Vector3 previousPosition;
    Vector3 previousVelocity;
    GrModel* mesh; // one reference, or null
    uint32_t meshPartCount;
    GrMatrix transform;
};

struct GrCloudParticle {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration; // force * inverse mass + gravity
    float inverseMass;
    float age;
    float lifetime;
    uint32_t rotation; // 0-15
};

struct GrCloudPlane {
    Vector3 normal;
    float offset; // in front: normal . p + offset > 0
    uint32_t kind;
    float damping;
};

struct GrCloudFrames {
    uint32_t columns, rows, firstCell, count;
    float rate;        // frames per second of age
    Array<float> uv;   // four (u, v) pairs a frame
};

class GrCloud final : public GrDynObject {
public:
    explicit GrCloud(uint32_t slot);
    ~GrCloud() override;

    uint32_t GetFvf() override { return GrCloudFvf; }
    uint32_t GetVertexCount() override;
    uint32_t GetIndexCount() override;
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                        uint16_t* indices, const GrMatrix* palette, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;

    uint32_t updated = 0;
    Vector3 force{};
    Vector3 gravity{};
    float drag = 0;
    GrRandomRange lifetime{};
    uint32_t shareFraction = 0;
    GrCloud* shared = nullptr; // one reference, or null
    uint32_t flags = 0;
    GrCloudFrames* frames = nullptr;
    Array<GrCloudEmitter> emitters;
    Array<GrCloudParticle> particles;
    Array<GrCloudPlane> planes;
    Array<Color32> colors;
    Array<float> sizes;
    float size = 0;
    float tableRate = 0;
    // Scratch of the mesh emitters (position and normal per vertex), kept between emissions.
    Array<float> candidates;
    // Particles not spawned because the cloud was full (tests and diagnostics).
    uint32_t dropped = 0;
};

HGrCloud GrCloudCreate(uint32_t slot, const Vector3* force, float size, const Vector3* gravity, float drag,
                       const float lifetime[2], float shareFraction, HGrCloud shared, uint32_t flags);
void GrCloudClose(HGrCloud cloud);
// The new emitter's index, or -1 when refused (logged).
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float interval, const float shapeRange[2],
                           const Vector3* baseVelocity, const float pathFactor[2], const float outwardSpeed[2],
                           const float randomVelocity[2], const float mass[2]);
// Copies the top of the object stack into the emitter's frame.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
void GrCloudSetEmitterMesh(HGrCloud cloud, uint32_t emitter, HGrModel mesh, uint32_t count, const uint32_t* parts);
// planes: {normal x, y, z, offset} each.
void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float (*planes)[4], const uint32_t* kinds,
                      const float* dampings);
void GrCloudSetColorKeys(HGrCloud cloud, uint32_t count, const float* times, const Color32* colors);
void GrCloudSetSizeKeys(HGrCloud cloud, uint32_t count, const float* times, const float* sizes);
void GrCloudSetTextureFrames(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstCell, uint32_t count,
                             float rate);
// Steps the cloud by `seconds`; enabled[i] != 0 lets emitter i emit. 1 when particles remain.
int GrCloudUpdate(HGrCloud cloud, void* context, float seconds, uint32_t flagCount, const uint32_t* enabled);
// Removes every emitter; the longest remaining life among the particles (0 without particles).
float GrCloudStopEmitters(HGrCloud cloud);
// The longest remaining life among the particles (0 without particles); the emitters stay.
float GrCloudRemainingLife(HGrCloud cloud);

// ---- Shared by the model effects ------------------------------------------------------------

inline Vector3 GrV3Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 GrV3Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 GrV3Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// a + b * s
inline Vector3 GrV3Mad(const Vector3& a, const Vector3& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline float GrV3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 GrV3Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline bool GrV3Finite(const Vector3& a) {
    return a.x - a.x == 0.0f && a.y - a.y == 0.0f && a.z - a.z == 0.0f;
}

// Samples n colour keys into `table` entries at `rate` entries per second (previous/next key
// walk, linear factor, each 8-bit channel truncated).
void GrEffectSampleColors(Color32* table, uint32_t n, float rate, uint32_t count, const float* times,
                          const Color32* colors);
// The inverse rotation of a view (R^T.v, divided by the squared length of R's first column when
// the view is scaled); a non-uniformly scaled view is an assertion failure.
void GrEffectViewToWorld(Vector3* out, const GrMatrix& view, float x, float y, float z);
