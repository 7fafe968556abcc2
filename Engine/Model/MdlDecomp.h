// MdlDecomp: expansion of the stored chunks of a model file into the expanded chunks the loader
// reads (prefix Model / Expand). Geometry gets interleaved vertices and lower detail levels made
// by mesh reduction, animation gets decoded key times and rotations, the other chunks are checked
// and copied. Every stored section is read through a cursor against its chunk's end: a section
// that overruns, a count over its limit, a wrong version word or trailing bytes fail that chunk,
// which is reported (message and checksum of the stored bytes) and left out of the output; the
// other chunks still expand. Nothing here asserts on file data.
// Main thread only (the mesh reducer's traversal stamp is module state); no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Riff.h"

#include <cstdint>
#include <string>

// A read position inside a chunk: every read checks its bytes against the end.
struct MdlCursor {
    const uint8_t* p;
    const uint8_t* end;

    uint64_t Left() const { return uint64_t(end - p); }
    bool Take(uint64_t n, const uint8_t** out) {
        if (n > Left()) return false;
        *out = p;
        p += n;
        return true;
    }
    bool Skip(uint64_t n) {
        const uint8_t* unused;
        return Take(n, &unused);
    }
    bool U8(uint32_t* v);
    bool U16(uint32_t* v);
    bool U32(uint32_t* v);
};

// Expands every chunk of the stored chunk file into the stream-2 and stream-11 chunk files; 1
// when every chunk expanded, 0 when any failed. name is a path or a packed file name (messages).
uint32_t ModelDecompress(const wchar_t* name, HRiff stored, HRiff bloated, HRiff collision);

// Chunk 3000 into chunk 4000 (appended to out); *modelFlags receives header word +36.
uint32_t ModelDecompressGeometry(MdlCursor* cursor, Array<uint8_t>* out, uint32_t* modelFlags);
// One stored geoset into its expanded form.
uint32_t ModelDecompressGeoset(MdlCursor* cursor, Array<uint8_t>* out, uint32_t skinned, float target1,
                               float target2);
// Chunk 3001 into chunk 4001. *collisionWord receives header word +28, bounds the bounds records.
// With stored, the animation files its chunk 3005 names are combined into the sequence table and
// their names (count first) go to *animFileNames (left empty when none was combined).
uint32_t ModelDecompressAnimation(const wchar_t* name, MdlCursor* cursor, Array<uint8_t>* out,
                                  uint32_t* collisionWord, Array<uint8_t>* bounds, HRiff stored = HRiff::None,
                                  Array<uint8_t>* animFileNames = nullptr);

// The small chunks (an absent chunk is data null, size 0).
uint32_t ModelDecompressNameList(const uint8_t* data, uint32_t size, Array<uint8_t>* out);
uint32_t ModelDecompressBlock(const uint8_t* data, uint32_t size, Array<uint8_t>* out);
uint32_t ModelDecompressCollision(const uint8_t* data, uint32_t size, Array<uint8_t>* out);
uint32_t ModelDecompressKeyedLists(const uint8_t* data, uint32_t size, Array<uint8_t>* out);

// The two variable-length codes. Times never decrease: the unsigned code predicts
// 2 * previous - beforePrevious and adds or subtracts its magnitude; a result below the previous
// value, or outside 32 bits, is refused. The signed code adds to or subtracts from previous,
// modulo 65536. Both return 1 or 0 and log their parse errors.
uint32_t ExpandUnsignedDeltaDeltaVLEToDword(const uint8_t** cursor, const uint8_t* end, uint32_t* out,
                                            uint32_t previous, uint32_t beforePrevious);
uint32_t ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out, uint16_t previous);

// Packed unit vectors (u16 x, u16 y with the sign of z in bit 15) into count float triples.
void UnpackUnitVectors(float* out, const uint8_t* packed, uint32_t count);
// The unit quaternion (x, y, z, w) of the rotation Rx * Ry * Rz.
void EulerToQuaternion(float out[4], float ax, float ay, float az);

// The checksum of a failed chunk's stored bytes, and the failure report.
uint32_t ModelDecompChecksum(const void* data, uint32_t size);
void ModelDecompReportFailure(const wchar_t* name, uint32_t chunk, uint32_t size, uint32_t flags, const void* data);

// Ties the sound effects to the final 23-byte sequence records (sorted by id): effects whose
// sequence is missing are logged and dropped. sounds holds count 21-byte records, positions
// positionCount 12-byte records. Appends the section to out and sets header +64 and +68 of the
// expanded animation chunk whose header starts at headerOffset in out.
void ResolveSoundEffects(const wchar_t* name, uint32_t sequenceCount, const uint8_t* sequences,
                         const uint8_t* sounds, uint32_t count, const uint8_t* positions, uint32_t positionCount,
                         Array<uint8_t>* out, uint32_t headerOffset);

// Byte-array helpers of the expanders.
void MdlPut(Array<uint8_t>* out, const void* data, uint64_t size);
uint32_t MdlPutZero(Array<uint8_t>* out, uint32_t size); // returns the offset of the bytes
void MdlPatch(Array<uint8_t>* out, uint32_t offset, const void* data, uint32_t size);

// The name of a model in messages: its path, or "%#08x" of a packed file id.
std::wstring MdlShownName(const wchar_t* name);
