// MdlBuild: the encoder of stored model files, written from the format tables (packed unit
// vectors, the two variable-length codes, texture-coordinate runs, rotation keys as angle words),
// not from the expanders, so that tests compare both against bytes worked by hand. Used by the
// mdl tool and by the tests and benchmarks that need model files. Plain functions, no state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using MdlBytes = std::vector<uint8_t>;

void MdlPutU8(MdlBytes* out, uint32_t v);
void MdlPutU16(MdlBytes* out, uint32_t v);
void MdlPutU32(MdlBytes* out, uint32_t v);
void MdlPutF32(MdlBytes* out, float v);
void MdlPutBytes(MdlBytes* out, const MdlBytes& bytes);

// A unit vector as u16 x, u16 y (bit 15: z negative), as one little-endian word x | y << 16.
uint32_t MdlPackUnitVector(float x, float y, float z);
// A key time after `previous` and `beforePrevious` (times never decrease).
void MdlPutTimeCode(MdlBytes* out, uint32_t value, uint32_t previous, uint32_t beforePrevious);
// The key times of one track (previous values start at 0).
void MdlPutTimes(MdlBytes* out, const std::vector<uint32_t>& times);
// A 16-bit value relative to `previous` (modulo 65536).
void MdlPutWordCode(MdlBytes* out, uint16_t value, uint16_t previous);

// One stored geoset. Normals and tangent frames are given packed (MdlPackUnitVector words);
// texture coordinates as floats, set after set, vertex after vertex.
struct MdlGeosetDesc {
    uint32_t flags = 0;
    uint16_t material = 0;
    std::vector<uint16_t> indices;
    std::vector<float> positions; // 3 per vertex
    std::vector<uint32_t> normals, tangents, binormals;
    uint32_t texSets = 0;
    std::vector<double> uv; // 2 per pair
    std::vector<uint16_t> groupCounts;
    std::vector<uint8_t> groupBones;
    std::vector<uint8_t> boneRefs;
    std::vector<uint32_t> seams; // 3 words per record
};
MdlBytes MdlBuildGeoset(const MdlGeosetDesc& g);

// Chunk 3000: the 48-byte header fields, and the sections as their stored bytes (count heads
// included) in section order; the section flags come from the sections present plus extraFlags.
struct MdlGeometryDesc {
    uint32_t version = 38, reserved0 = 0, extraFlags = 0, signature = 0, visSignature = 0, reserved1 = 0;
    uint32_t texGroups = 0, binMaterials = 0, controllers = 0, texGroupRefs = 0, binMaterialRefs = 0, values = 0;
    uint32_t blitFlag = 0, modelFlags = 0;
    float target1 = 0, target2 = 0;
    std::map<uint32_t, MdlBytes> sections; // by section flag (the material tables: 0; geosets typed)
    std::vector<MdlGeosetDesc> geosets;
};
MdlBytes MdlBuildGeometry(const MdlGeometryDesc& g);

// A bone's stored record with its keys (rotation keys as three angle words each).
struct MdlBoneDesc {
    float pivot[3] = {0, 0, 0};
    uint32_t flags = 0;
    std::vector<uint32_t> translationTimes, rotationTimes, scaleTimes;
    std::vector<float> translations, scales;    // 3 per key
    std::vector<uint16_t> rotations;            // 3 per key
};
// Chunk 3001: header fields, bounds, bones and sequences typed; the other sections as stored
// bytes (count heads included) by section flag.
struct MdlAnimationDesc {
    uint32_t version = 38, reserved = 0, extraFlags = 0, signature = 0, visSignature = 0, collisionWord = 0;
    float impostorDistance = 0;
    uint32_t attachKey = 0;
    float defaultScale = 0;
    MdlBytes bounds; // 16 bytes each
    bool hasBones = false;
    uint32_t palette = 0;
    std::vector<MdlBoneDesc> bones;
    MdlBytes sequences; // 22 bytes each
    std::map<uint32_t, MdlBytes> sections;
};
MdlBytes MdlBuildAnimation(const MdlAnimationDesc& a);

// A name list chunk {version 1, count, UTF-16 names}.
MdlBytes MdlBuildNameList(const std::vector<std::u16string>& names);
// A chunk file: magic, type, then the chunks in id order (empty ones left out).
MdlBytes MdlBuildFile(uint32_t type, const std::map<uint32_t, MdlBytes>& chunks);
