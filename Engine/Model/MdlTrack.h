// MdlTrack: keyframe tracks of model animations: finding a track of a list by id, and sampling
// a track (times strictly increasing; a time before the first key gives the first value, after
// the last the last). Quaternions mix by nlerp. Plain functions, no state.
#pragma once

#include "Engine/Model/MdlAnim.h"

#include <cstdint>

// A track list of the animation chunk: its kind's value size and place.
enum ModelTrackList : uint32_t {
    kModelTracksColor = 0, // four u8
    kModelTracksA = 1,     // one f32 (cloud scale)
    kModelTracksB = 2,     // one f32
    kModelTracksC = 3,     // one u8
    kModelTracksD = 4,     // four f32
};

// A track: n keys, n times, n values of size bytes (n 0 = absent).
struct ModelTrack {
    uint32_t count = 0;
    const int32_t* times = nullptr; // may be unaligned in the chunk: read with memcpy
    const uint8_t* values = nullptr;
};

// The 1-based row of the first track of the list whose id is id; 0 when none.
uint32_t ModelTrackResolve(const ModelAnimationData& data, ModelTrackList list, uint32_t id);
// The track of a 1-based row (absent for 0 or a row past the list).
ModelTrack ModelTrackRow(const ModelAnimationData& data, ModelTrackList list, uint32_t row);
// The later last key time of a track; 0 when absent.
int32_t ModelTrackSpan(const ModelTrack& track);

// The segment and fraction for time tau: false when the track is absent. A key order that does
// not increase is logged once per call and treated as the segment's start.
bool ModelTrackLocate(const ModelTrack& track, int32_t tau, uint32_t* segment, float* fraction);

// Samples n f32 components per key.
bool ModelSampleFloats(const ModelTrack& track, uint32_t n, int32_t tau, float* out);
// Samples n u8 components per key, interpolated and truncated.
bool ModelSampleBytes(const ModelTrack& track, uint32_t n, int32_t tau, uint8_t* out);
// Samples a quaternion track (x y z w) by nlerp.
bool ModelSampleQuaternion(const ModelTrack& track, int32_t tau, float out[4]);

// Nlerp: b negated when a.b < 0, mixed by f and normalised.
void ModelNlerp(const float a[4], const float b[4], float f, float out[4]);
// The rotation rows of a unit quaternion with the given translation.
void ModelQuaternionRows(const float q[4], const float translation[3], float rows[3][4]);
