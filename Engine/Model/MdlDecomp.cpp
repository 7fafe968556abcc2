/*
 * Expands the stored chunks of a model file into the chunks the loader reads, split over a main
 * and a collision output. ModelDecompress runs one expander per stored chunk through ExpandChunk,
 * which opens the output, reports a failure and empties what was written. The expanders read
 * through a bounds-checked MdlCursor and append to a byte array; counts learned on the way are
 * patched into a header reserved at the front. Geometry is the largest case: its sections follow
 * each other without offsets, so they must be read in exactly the order of the code. Geosets are
 * also unpacked into interleaved vertices and may gain two reduced index lists.
 */
#include "Engine/Model/MdlDecomp.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MeshReduce.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The three readers share one contract: when the bytes are not there they return false and leave
// *v as it was.
bool MdlCursor::U8(uint32_t* v) {
    const uint8_t* b;
    if (!Take(1, &b)) return false;
    *v = b[0];
    return true;
}
bool MdlCursor::U16(uint32_t* v) {
    const uint8_t* b;
    if (!Take(2, &b)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
    // The low byte comes first, so bytes 34 12 read as 0x1234.
    return true;
}
bool MdlCursor::U32(uint32_t* v) {
    const uint8_t* b;
    if (!Take(4, &b)) return false;
    // Copied rather than read through a cast pointer, because a stream position need not be
    // aligned for a 32-bit word.
    std::memcpy(v, b, 4);
    return true;
}

void MdlPut(Array<uint8_t>* out, const void* data, uint64_t size) {
    // Lets callers pass a null pointer along with size 0, as an empty level or list does.
    if (!size) return;
    uint32_t at = out->Count();
    // The old count is taken before growing and Data() is asked for afterwards, so the copy lands
    // behind the old contents in the storage the array has now.
    out->Grow(uint32_t(at + size), uint32_t(at + size));
    std::memcpy(out->Data() + at, data, size_t(size));
}
// Returns the offset of the zeroed bytes, not a pointer: an offset stays usable with MdlPatch
// however much is appended later.
uint32_t MdlPutZero(Array<uint8_t>* out, uint32_t size) {
    uint32_t at = out->Count();
    out->Grow(at + size, at + size);
    if (size) std::memset(out->Data() + at, 0, size);
    return at;
}
void MdlPatch(Array<uint8_t>* out, uint32_t offset, const void* data, uint32_t size) {
    // The sum is made in 64 bits so that a large offset cannot wrap round and pass. Patching
    // overwrites bytes already there and does not extend the array.
    ED_ASSERT(uint64_t(offset) + size <= out->Count(), "MdlDecomp", 40);
    std::memcpy(out->Data() + offset, data, size);
}

namespace {

template <class T>
void Patch(Array<uint8_t>* out, uint32_t offset, T value) {
    // T sets how many bytes are overwritten, so callers name it explicitly and it has to match the
    // width of the header field.
    MdlPatch(out, offset, &value, sizeof value);
}

// Copies n bytes from the cursor to out; false when they do not fit.
bool CopyBytes(MdlCursor* c, uint64_t n, Array<uint8_t>* out) {
    const uint8_t* b;
    if (!c->Take(n, &b)) return false;
    MdlPut(out, b, n);
    return true;
}

} // namespace

std::wstring MdlShownName(const wchar_t* name) {
    if (!name) return L"";
    FileId id = FileIdFromName(name);
    // A name that yields no file id is shown as it is; otherwise the id is shown in hexadecimal.
    // The width of 8 includes the 0x, so id 0x1234 becomes 0x001234, and a full id takes 10
    // characters, which fits the buffer.
    if (!id) return name;
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%#08x", id);
    return buf;
}

uint32_t ModelDecompChecksum(const void* data, uint32_t size) {
    // Also the result for empty input. A single byte 0x01 gives (0x4 ^ 0x1 ^ 0xA20B56F5) << 1,
    // which is 0x4416ADE0 in 32 bits.
    uint32_t h = 0xA20B56F5u;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t c = p[i];
        h = ((c << 2) ^ c ^ h) << 1;
    }
    return h;
}

void ModelDecompReportFailure(const wchar_t* name, uint32_t chunk, uint32_t size, uint32_t flags, const void* data) {
    // The temporary string lives until the end of the call, so its c_str() stays valid while the
    // line is formatted.
    LogPrintfA(LogProblem, "Model Decomp failed on '%S' chunk %u size %u flags %x", MdlShownName(name).c_str(), chunk,
               size, flags);
    // With null data the size is forced to 0, so the loop reads nothing and the start value is
    // logged.
    LogPrintfA(LogProblem, "checksum %x", ModelDecompChecksum(data, data ? size : 0));
}

void UnpackUnitVectors(float* out, const uint8_t* packed, uint32_t count) {
    // Scales that spread 16 bits of x and 15 bits of y over -1 to 1. The bit left over in y's word
    // carries the sign of z, whose size follows from unit length.
    const float sx = 2.0f / 65535.0f, sy = 2.0f / 32767.0f;
    for (uint32_t i = 0; i < count; ++i, packed += 4, out += 3) {
        uint32_t x16 = uint32_t(packed[0]) | uint32_t(packed[1]) << 8;
        uint32_t y16 = uint32_t(packed[2]) | uint32_t(packed[3]) << 8;
        float x = float(x16) * sx - 1.0f;
        float y = float(y16 & 0x7FFFu) * sy - 1.0f;
        float d = x * x + y * y;
        // The packed square has corners outside the unit circle, and rounding can also pass 1.
        // Four zero bytes give x = y = -1 and d = 2; without the clamp the root of a negative
        // number would be NaN, with it z is 0.
        if (d > 1.0f) d = 1.0f;
        float z = std::sqrt(1.0f - d);
        if (y16 & 0x8000u) z = -z;
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
}

// ---- Geosets ------------------------------------------------------------------------------

constexpr uint32_t kMdlReduceMaxIndices = 1u << 20;

namespace {

// Builds the lower detail levels; false when a level lies outside the data model.
bool ReduceGeoset(uint32_t grFvf, uint32_t vertexCount, const uint8_t* vertices, uint32_t indexCount,
                  const uint16_t* indices, const std::vector<uint16_t>& locks, float target1, float target2,
                  Array<uint16_t>* level1, Array<uint16_t>* level2, uint32_t* count1, uint32_t* count2) {
    *count1 = *count2 = indexCount;
    // Both counts already equal the full count and the level arrays stay empty, which the caller
    // takes as no separate lists.
    if (target1 == 0.0f && target2 == 0.0f) return true;
    // The reducer's working set grows with the index count (about 100 bytes an index): lists
    // longer than any drawable 16-bit mesh keeps are not reduced.
    bool usable = indexCount % 3 == 0 && vertexCount <= 65536 && indexCount <= kMdlReduceMaxIndices;
    // Each index is checked against the vertex count before the reducer uses it to reach a vertex;
    // the loop stops at the first bad one.
    for (uint32_t i = 0; usable && i < indexCount; ++i) usable = indices[i] < vertexCount;
    if (!usable) {
        LogPrintfA(LogProblem, "Model geoset of %u indices over %u vertices cannot be reduced", indexCount,
                   vertexCount);
        // Not a failure: the geoset is still loaded, with its full list serving both lower levels.
        return true;
    }
    // Built once from the full mesh and used for both reductions; level 2 starts from the full
    // list too, not from level 1.
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(GrFvfVertexSize(grFvf), vertexCount, vertices, indexCount, indices, 0.1f, &adjacency);
    // A reduced list has to save more than a tenth to be worth keeping. For 3000 indices the limit
    // is just under 2700, so 2697 is kept and 2700 is dropped.
    const double limit = double(indexCount) * double(0.9f);
    uint32_t reduced1 = 0, reduced2 = 0;
    if (target1 != 0.0f) {
        MeshReduceToTarget(grFvf, vertexCount, vertices, indexCount, indices, uint32_t(locks.size()), locks.data(),
                           adjacency, target1, 100.0f, 100.0f, level1);
        reduced1 = level1->Count();
        // Tested ahead of the limit, so an oversized result rejects the geoset even if it would
        // have been dropped for saving too little.
        if (reduced1 > 65534) return false;
    }
    if (target2 != 0.0f) {
        MeshReduceToTarget(grFvf, vertexCount, vertices, indexCount, indices, uint32_t(locks.size()), locks.data(),
                           adjacency, target2, 100.0f, 100.0f, level2);
        reduced2 = level2->Count();
        if (reduced2 > 65534) return false;
    }
    // A level that is not kept falls back to the one above. With 3000 indices, a level 1 of 1500
    // and a level 2 of 2800, both counts end as 1500.
    if (target1 != 0.0f && double(reduced1) < limit) *count1 = reduced1;
    *count2 = *count1;
    if (target2 != 0.0f && double(reduced2) < limit) *count2 = reduced2;
    return true;
}

} // namespace

// Reads one stored geoset and appends its expanded form. All parts are located and checked first,
// and out is not touched until the last check has passed. Returns 0 on bad data, which fails the
// whole geometry chunk.
uint32_t ModelDecompressGeoset(MdlCursor* c, Array<uint8_t>* out, uint32_t skinned, float target1, float target2) {
    const uint8_t* headBytes;
    if (!c->Take(sizeof(MdlStoredGeoset), &headBytes)) return 0;
    MdlStoredGeoset h;
    std::memcpy(&h, headBytes, sizeof h);
    // The limit of 8 matches the sets array further down, which is indexed by texture set.
    if (!h.indexCount || !h.vertexCount || h.texSetCount > 8) return 0;
    const uint64_t v = h.vertexCount;
    const uint8_t *indices, *positions, *normals, *tangents = nullptr, *binormals = nullptr;
    // The sizes are computed in 64 bits, so large counts cannot wrap to a small number that would
    // fit. The order of these reads is the layout of the file.
    if (!c->Take(2ull * h.indexCount, &indices) || !c->Take(12 * v, &positions) || !c->Take(4 * v, &normals))
        return 0;
    if ((h.flags & MdlGeosetTangents) && !c->Take(4 * v, &tangents)) return 0;
    if ((h.flags & MdlGeosetBinormals) && !c->Take(4 * v, &binormals)) return 0;
    uint32_t p, q;
    // The numbers of runs for the whole parts of u and of v; the two coordinates are run-length
    // coded independently.
    if (!c->U16(&p) || !c->U16(&q)) return 0;
    const uint8_t *uRuns, *vRuns, *uWhole, *vWhole, *pairs, *groupCounts, *groupBones, *boneRefs, *seams;
    if (!c->Take(2ull * p, &uRuns) || !c->Take(2ull * q, &vRuns) || !c->Take(2ull * p, &uWhole) ||
        !c->Take(2ull * q, &vWhole) || !c->Take(4ull * h.texSetCount * v, &pairs) ||
        !c->Take(2ull * h.groupCount, &groupCounts) || !c->Take(h.groupCount, &groupBones) ||
        !c->Take(h.boneRefCount, &boneRefs) || !c->Take(12ull * h.seamCount, &seams))
        return 0;

    // A single unskinned group needs no matrix index in its vertices.
    uint32_t matrixIndex = skinned || h.groupCount > 1;
    uint32_t fvf = ModelFvfFromGeoset(h.texSetCount, tangents != nullptr, binormals != nullptr, matrixIndex);
    uint32_t grFvf = ModelFvfToGrFvf(fvf);
    uint32_t stride = GrFvfVertexSize(grFvf);

    // Group runs; with matrix indices every vertex must lie in a run.
    std::vector<uint32_t> runs(h.groupCount);
    uint64_t covered = 0;
    for (uint32_t j = 0; j < h.groupCount; ++j) {
        runs[j] = uint32_t(groupCounts[2 * j]) | uint32_t(groupCounts[2 * j + 1]) << 8;
        covered += runs[j];
    }
    // The runs tell which group each vertex belongs to, so a vertex past their end would have no
    // matrix index. Without matrix indices the sum is not checked.
    if (matrixIndex && covered < v) {
        LogPrintfA(LogProblem, "Model geoset groups cover %llu of %u vertices", (unsigned long long)covered,
                   h.vertexCount);
        return 0;
    }

    // Unit vectors and texture coordinates.
    std::vector<float> n(3 * v), t(tangents ? 3 * v : 0), b(binormals ? 3 * v : 0);
    UnpackUnitVectors(n.data(), normals, h.vertexCount);
    if (tangents) UnpackUnitVectors(t.data(), tangents, h.vertexCount);
    if (binormals) UnpackUnitVectors(b.data(), binormals, h.vertexCount);
    std::vector<float> uv(2ull * h.texSetCount * v);
    const float frac = 1.0f / 65535.0f;
    // iu and iv are the current runs, cu and cv how many pairs each has served. Runs continue
    // across texture sets, as k counts straight through all of them.
    uint32_t iu = 0, iv = 0, cu = 0, cv = 0;
    for (uint64_t k = 0; k < uint64_t(h.texSetCount) * v; ++k) {
        if (iu >= p || iv >= q) return 0; // more pairs than the runs cover
        auto u16 = [](const uint8_t* x, uint32_t i) { return uint32_t(x[2 * i]) | uint32_t(x[2 * i + 1]) << 8; };
        int16_t wu = int16_t(u16(uWhole, iu)), wv = int16_t(u16(vWhole, iv));
        // Signed whole part plus a 16-bit fraction: whole -2 with fraction 32768 gives about
        // -1.49999.
        uv[2 * k] = float(wu) + float(u16(pairs, uint32_t(2 * k))) * frac;
        uv[2 * k + 1] = float(wv) + float(u16(pairs, uint32_t(2 * k + 1))) * frac;
        // Moves on once the run is used up: u runs of 3 and 2 with wholes 0 and 1 give 0, 0, 0, 1,
        // 1. The counter is at least 1 here, so a run length of 0 never matches and that run lasts
        // to the end.
        if (++cu == u16(uRuns, iu)) {
            cu = 0;
            ++iu;
        }
        if (++cv == u16(vRuns, iv)) {
            cv = 0;
            ++iv;
        }
    }

    // The expanded head; the lower counts are patched below.
    MdlGeoset g = {};
    g.material = h.material;
    g.marked = (h.flags & MdlGeosetMarked) ? 1 : 0;
    g.indexCount = h.indexCount;
    g.vertexCount = h.vertexCount;
    g.fvf = fvf;
    g.groupCount = h.groupCount;
    g.boneRefCount = h.boneRefCount;
    g.seamCount = h.seamCount;

    std::vector<uint8_t> vertices(size_t(v) * stride);
    const float* sets[8] = {};
    // Coordinates lie set after set, two floats per vertex: with 100 vertices, set 1 starts at
    // float 200. Unused entries stay null.
    for (uint32_t s = 0; s < h.texSetCount; ++s) sets[s] = uv.data() + 2 * size_t(s) * v;
    std::vector<float> pos(3 * v);
    std::memcpy(pos.data(), positions, size_t(12 * v));
    ModelFvfInterleave(vertices.data(), grFvf, stride, h.vertexCount, pos.data(), n.data(),
                       tangents ? t.data() : nullptr, binormals ? b.data() : nullptr, sets, h.groupCount,
                       runs.data());

    // A target of 0 means that the level is not built, so the geoset's own flags override the
    // targets from the geometry header.
    if (h.flags & MdlGeosetNoLevel1) target1 = 0.0f;
    if (h.flags & MdlGeosetNoLevel2) target2 = 0.0f;
    std::vector<uint16_t> idx(h.indexCount), locks;
    std::memcpy(idx.data(), indices, 2ull * h.indexCount);
    for (uint32_t s = 0; s < h.seamCount; ++s) {
        // The first two bytes of a 12-byte seam record name a vertex that the reducer is told to
        // lock. One out of range is left out of the locks, though its record is still written
        // below.
        uint32_t vertex = uint32_t(seams[12 * s]) | uint32_t(seams[12 * s + 1]) << 8;
        if (vertex < h.vertexCount) locks.push_back(uint16_t(vertex));
    }
    Array<uint16_t> level1, level2;
    uint32_t count1, count2;
    if (!ReduceGeoset(grFvf, h.vertexCount, vertices.data(), h.indexCount, idx.data(), locks, target1, target2,
                      &level1, &level2, &count1, &count2)) {
        LogPrintfA(LogProblem, "Model geoset reduces to more than 65534 indices");
        return 0;
    }
    g.level1Count = count1;
    g.level2Count = count2;

    // This order is the expanded layout: head, full indices, level 1, level 2, vertices, group
    // bones, bone references, seams.
    MdlPut(out, &g, sizeof g);
    MdlPut(out, indices, 2ull * h.indexCount);
    // A list is written only when its count differs from that of the level above. Readers must
    // compare the counts in the head the same way to find where the vertices start.
    if (count1 != h.indexCount) MdlPut(out, level1.Data(), 2ull * count1);
    if (count2 != count1) MdlPut(out, level2.Data(), 2ull * count2);
    MdlPut(out, vertices.data(), vertices.size());
    for (uint32_t j = 0; j < h.groupCount; ++j) {
        // Bone numbers are bytes in the file and 32-bit words in the expanded form.
        uint32_t x = groupBones[j];
        MdlPut(out, &x, 4);
    }
    for (uint32_t j = 0; j < h.boneRefCount; ++j) {
        uint32_t x = boneRefs[j];
        MdlPut(out, &x, 4);
    }
    MdlPut(out, seams, 12ull * h.seamCount);
    return 1;
}

// ---- Geometry -----------------------------------------------------------------------------

uint32_t ModelDecompressGeometry(MdlCursor* c, Array<uint8_t>* out, uint32_t* modelFlags) {
    *modelFlags = 0;
    // A missing or nearly empty chunk counts as a model without geometry: success, no output and
    // model flags 0.
    if (c->Left() <= 4) return 1;
    const uint8_t* hb;
    if (!c->Take(sizeof(MdlGeometryHeader), &hb)) return 0;
    MdlGeometryHeader h;
    std::memcpy(&h, hb, sizeof h);
    *modelFlags = h.modelFlags;
    // Field offsets are taken from here and not from 0, so the header need not be the first thing
    // in out.
    const uint32_t base = out->Count();
    MdlPut(out, &h, sizeof h);
    // The extended part starts as zeros, so a section whose flag is clear reads as a count of 0.
    // Sections that are present patch their count in after their data was accepted.
    MdlPutZero(out, sizeof(MdlGeometryHeaderEx) - sizeof h);
    auto at = [base](size_t field) { return uint32_t(base + field); };
    const uint32_t flags = h.sectionFlags;
    uint32_t n;

    if (flags & MdlGeoLights) {
        if (!c->U32(&n) || n > 4 || !CopyBytes(c, 28ull * n, out)) return 0;
        Patch<uint8_t>(out, at(offsetof(MdlGeometryHeaderEx, lightCount)), uint8_t(n));
    }
    if (flags & MdlGeoLightAnims) {
        if (!c->U32(&n) || n > 0xFFFF) return 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* head;
            if (!c->Take(sizeof(MdlLightAnimHead), &head)) return 0;
            MdlLightAnimHead la;
            std::memcpy(&la, head, sizeof la);
            // Seven bytes per colour key and eight per key of the other three tracks: 2 colour
            // keys and tracks of 1, 0 and 3 keys take 14 + 32 = 46 bytes.
            uint64_t bytes = 7ull * la.colorKeys + 8ull * (uint64_t(la.keys[0]) + la.keys[1] + la.keys[2]);
            if (bytes > c->Left()) return 0;
            MdlPut(out, head, sizeof la);
            // The result can be ignored because the size was compared with what is left just
            // above.
            CopyBytes(c, bytes, out);
        }
        Patch<uint16_t>(out, at(offsetof(MdlGeometryHeaderEx, lightAnimCount)), uint16_t(n));
    }

    // Texture groups, then binary materials.
    if (h.texGroupCount == 255 || h.texGroupRefCount > 127 || h.blitFlag > 7) return 0;
    const uint64_t s = h.texGroupRefCount;
    // Eight bytes per group and nine per reference, plus one per reference when blitFlag is set: 2
    // groups and 5 references with it take 16 + 45 + 5 = 66 bytes.
    if (h.texGroupCount && !CopyBytes(c, 8ull * h.texGroupCount + 9 * s + (h.blitFlag ? s : 0), out)) return 0;
    if (h.binMaterialCount == 255 || h.controllerCount > 255 || h.valueCount > 255) return 0;
    if (h.binMaterialCount) {
        // The blit byte makes a reference 4 bytes instead of 3. Two materials, 3 references
        // without it and 1 controller take 18 + 9 + 8 = 35 bytes.
        if (!CopyBytes(c, 9ull * h.binMaterialCount + uint64_t(h.binMaterialRefCount) * (h.blitFlag ? 4 : 3) +
                              8ull * h.controllerCount,
                       out))
            return 0;
        for (uint32_t i = 0; i < h.controllerCount; ++i) {
            const char* cur = reinterpret_cast<const char*>(c->p);
            // Works on a copy of the position, bounded by the end of the chunk. The cursor itself
            // moves when CopyBytes takes everything up to the new position.
            const char* name = StrListNextA(&cur, reinterpret_cast<const char*>(c->end));
            if (!name) return 0;
            CopyBytes(c, uint64_t(reinterpret_cast<const uint8_t*>(cur) - c->p), out);
        }
        if (!CopyBytes(c, 8ull * h.valueCount, out)) return 0;
    }

    if (flags & MdlGeoCloth) {
        uint32_t size, count;
        const uint8_t* records;
        if (!c->U32(&size) || !c->U32(&count) || !count || !c->Take(size, &records)) return 0;
        // Two words are reserved because the expanded size is known only after the cloth has been
        // written; the second holds the count.
        uint32_t head = MdlPutZero(out, 8);
        Patch<uint32_t>(out, head + 4, count);
        // A cursor of its own confines the cloth reader to its records. The outer cursor is
        // already past them, so the next section starts at the right place however much is read
        // here.
        MdlCursor clothCursor = {records, records + size};
        if (!ModelDecompressCloth(&clothCursor, count, out)) return 0;
        // The size leaves out the two words themselves: with head at 200 and the output ending at
        // 708, it is 500.
        Patch<uint32_t>(out, head, out->Count() - head - 8);
    }
    if (flags & MdlGeoLightning) {
        uint32_t a, b;
        // All three counts must be nonzero, but just n goes to the header; a and b are used for
        // the size and are not written out.
        if (!c->U32(&n) || !c->U32(&a) || !c->U32(&b) || !n || !a || !b || n > 0xFFFF) return 0;
        if (!CopyBytes(c, 48ull * n + 24ull * a + 16ull * b, out)) return 0;
        Patch<uint16_t>(out, at(offsetof(MdlGeometryHeaderEx, lightningCount)), uint16_t(n));
    }
    if (flags & MdlGeoGeosets) {
        if (!c->U32(&n) || n > 254) return 0;
        for (uint32_t i = 0; i < n; ++i)
            if (!ModelDecompressGeoset(c, out, flags & MdlGeoSkinned, h.reduceTarget1, h.reduceTarget2)) return 0;
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, geosetCount)), n);
    }
    if (flags & MdlGeoHitTests) {
        if (!c->U32(&n) || n > 0xFFFF) return 0;
        // The records vary in length, so they are walked first to check them and find the end,
        // then copied in one piece with their own counts. The number of records goes to the header
        // instead.
        const uint8_t* start = c->p;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t ni, nv;
            if (!c->U32(&ni) || !c->U32(&nv) || !ni || !nv || !c->Skip(2ull * ni + 12ull * nv)) return 0;
        }
        MdlPut(out, start, uint64_t(c->p - start));
        Patch<uint16_t>(out, at(offsetof(MdlGeometryHeaderEx, hitTestCount)), uint16_t(n));
    }
    if (flags & MdlGeoSecondary) {
        if (!c->U32(&n) || n > 0xFFFF) return 0;
        const uint8_t* start = c->p;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w, a, b;
            // The first word of a record is read to step over it and is not checked; it reaches
            // the output with the block copy.
            if (!c->U32(&w) || !c->U32(&a) || !c->U32(&b) || !a || !b || !c->Skip(12ull * b + 2ull * a)) return 0;
        }
        MdlPut(out, start, uint64_t(c->p - start));
        Patch<uint16_t>(out, at(offsetof(MdlGeometryHeaderEx, secondaryCount)), uint16_t(n));
    }
    if (flags & MdlGeoStreaks) {
        uint32_t a, b;
        // The upper bounds keep both counts within the 8-bit header fields they are patched into.
        if (!c->U32(&a) || !c->U32(&b) || a < 1 || a > 32 || b < 1 || b > 255) return 0;
        if (!CopyBytes(c, 16ull * a + 84ull * b, out)) return 0;
        Patch<uint8_t>(out, at(offsetof(MdlGeometryHeaderEx, streakCount)), uint8_t(a));
        Patch<uint8_t>(out, at(offsetof(MdlGeometryHeaderEx, streakEndpointCount)), uint8_t(b));
    }
    if (flags & MdlGeoVisibility) {
        if (!c->U32(&n)) return 0;
        const uint8_t* start = c->p;
        // n has no limit of its own, but each object takes at least four bytes, so a false count
        // runs out of data and fails.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t m;
            if (!c->U32(&m) || !c->Skip(8ull * m)) return 0;
        }
        MdlPut(out, start, uint64_t(c->p - start));
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, visObjectCount)), n);
    }
    if (flags & MdlGeoEmitters) {
        uint32_t size, e, l, o;
        // The byte size is stored rather than derived from the counts. Emitters and layers must be
        // present, while the obstacle count may be 0.
        if (!c->U32(&size) || !c->U32(&e) || !c->U32(&l) || !c->U32(&o) || !e || !l) return 0;
        if (!CopyBytes(c, size, out)) return 0;
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, emitterBytes)), size);
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, emitterCount)), e);
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, emitterLayerCount)), l);
        Patch<uint32_t>(out, at(offsetof(MdlGeometryHeaderEx, obstacleCount)), o);
    }
    // Bytes left over mean that the flags and the data disagree, so the chunk is refused even
    // though each section was read.
    return c->Left() == 0;
}

// ---- Small chunks -------------------------------------------------------------------------

uint32_t ModelDecompressNameList(const uint8_t* data, uint32_t size, Array<uint8_t>* out) {
    // A model need not have this chunk; its absence is a success with empty output. The other
    // small expanders start the same way.
    if (!data || !size) return 1;
    MdlCursor c = {data, data + size};
    uint32_t version;
    if (!c.U32(&version) || version != 1) return 0;
    // The version word is dropped here: the output starts with the names.
    MdlPut(out, c.p, c.Left());
    return 1;
}

uint32_t ModelDecompressBlock(const uint8_t* data, uint32_t size, Array<uint8_t>* out) {
    if (!data || !size) return 1;
    MdlCursor c = {data, data + size};
    uint32_t version;
    if (!c.U32(&version) || version != 1) return 0;
    // Copied from data, not from the cursor, so the version word stays in the output.
    MdlPut(out, data, size);
    return 1;
}

uint32_t ModelDecompressCollision(const uint8_t* data, uint32_t size, Array<uint8_t>* out) {
    if (!data || !size) return 1;
    MdlCursor c = {data, data + size};
    uint32_t version, n;
    if (!c.U32(&version) || version != 2 || !c.U32(&n)) return 0;
    MdlPut(out, data, 8);
    if (n && !CopyBytes(&c, 16ull * n, out)) return 0;
    // The count must account for the whole chunk; trailing bytes are a failure.
    return c.Left() == 0;
}

uint32_t ModelDecompressKeyedLists(const uint8_t* data, uint32_t size, Array<uint8_t>* out) {
    // Fewer than five bytes cannot hold more than the version word, so this is taken as no lists,
    // whatever the version.
    if (!data || size < 5) return 1;
    MdlCursor c = {data, data + size};
    uint32_t version, n;
    if (!c.U32(&version) || version != 1 || !c.U32(&n) || !n) return 0;
    const uint8_t* start = c.p;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t key, m;
        // Each list is a key, a count and 16 bytes per item. The walk runs to the end before
        // anything is written, so a bad chunk leaves the output empty.
        if (!c.U32(&key) || !c.U32(&m) || !c.Skip(16ull * m)) return 0;
    }
    if (c.Left()) return 0;
    MdlPut(out, data, 8);
    MdlPut(out, start, uint64_t(c.p - start));
    return 1;
}

// ---- The whole file -----------------------------------------------------------------------

namespace {

// Runs one expander over a stored chunk into an output chunk; a failure is reported and empties
// the output. flagsOut gives the report's flags word.
template <class Fn>
bool ExpandChunk(const wchar_t* name, HRiff stored, uint32_t storedId, HRiff target, uint32_t targetId, Fn fn,
                 const uint32_t* flagsWord = nullptr) {
    uint32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(RiffGetChunk(stored, storedId, &size));
    // Begun even when the stored chunk is missing, in which case the expander gets null data.
    Array<uint8_t>* out = RiffBeginChunk(target, targetId);
    bool ok = fn(data, size, out) != 0;
    if (!ok) {
        // The flags word is read through a pointer after the expander has run, so the report shows
        // the value it filled in. The data is still held here; it is released below.
        ModelDecompReportFailure(name, storedId, size, flagsWord ? *flagsWord : 0, data);
        out->Truncate(0);
    }
    RiffEndChunk(target, targetId);
    if (data) RiffReleaseChunk(stored, storedId);
    return ok;
}

} // namespace

uint32_t ModelDecompress(const wchar_t* name, HRiff stored, HRiff bloated, HRiff collision) {
    // Results are gathered with &=, which does not short-circuit: after a failure the remaining
    // chunks are still expanded and the outcome is 0 at the end.
    bool ok = true;
    uint32_t modelFlags = 0, collisionWord = 0;
    ok &= ExpandChunk(
        name, stored, MdlChunkStoredGeometry, bloated, MdlChunkGeometry,
        [&](const uint8_t* d, uint32_t size, Array<uint8_t>* out) {
            MdlCursor c = {d, d + size};
            // Gives a missing chunk an empty cursor, which the geometry expander takes as no
            // geometry.
            if (!d) c.p = c.end = nullptr;
            return ModelDecompressGeometry(&c, out, &modelFlags);
        },
        &modelFlags);
    ok &= ExpandChunk(name, stored, MdlChunkStoredTextureNames, bloated, MdlChunkTextureNames, ModelDecompressNameList);
    ok &= ExpandChunk(name, stored, MdlChunkStoredAnimNames, bloated, MdlChunkAnimNames, ModelDecompressNameList);
    ok &= ExpandChunk(name, stored, MdlChunkStoredMaterialNames, bloated, MdlChunkMaterialNames,
                      ModelDecompressNameList);
    ok &= ExpandChunk(name, stored, MdlChunkStoredModelNames, bloated, MdlChunkModelNames, ModelDecompressNameList);
    ok &= ExpandChunk(name, stored, MdlChunkStoredBlock, bloated, MdlChunkBlock, ModelDecompressBlock);
    // Side results of the animation chunk. They are collected here because they go into chunks of
    // their own, which are written after that one is closed.
    Array<uint8_t> bounds, animFileNames;
    ok &= ExpandChunk(
        name, stored, MdlChunkStoredAnimation, bloated, MdlChunkAnimation,
        [&](const uint8_t* d, uint32_t size, Array<uint8_t>* out) {
            MdlCursor c = {d, d + size};
            if (!d) c.p = c.end = nullptr;
            bounds.Truncate(0);
            animFileNames.Truncate(0);
            uint32_t r = ModelDecompressAnimation(name, &c, out, &collisionWord, &bounds, stored, &animFileNames);
            // A failed animation must not leave half-filled lists behind, as their counts decide
            // below whether the extra chunks are written.
            if (!r) {
                bounds.Truncate(0);
                animFileNames.Truncate(0);
            }
            return r;
        },
        &collisionWord);
    if (animFileNames.Count()) {
        Array<uint8_t>* names = RiffBeginChunk(bloated, MdlChunkAnimFileNames);
        MdlPut(names, animFileNames.Data(), animFileNames.Count());
        RiffEndChunk(bloated, MdlChunkAnimFileNames);
    }

    Array<uint8_t>* summary = RiffBeginChunk(collision, MdlChunkCollisionSummary);
    // Has to come after geometry and animation, which supply the two words. The summary is written
    // even if one of them failed.
    uint32_t words[3] = {1, modelFlags, collisionWord};
    MdlPut(summary, words, sizeof words);
    RiffEndChunk(collision, MdlChunkCollisionSummary);

    ok &= ExpandChunk(name, stored, MdlChunkStoredCollision, collision, MdlChunkCollision, ModelDecompressCollision);
    if (bounds.Count()) {
        Array<uint8_t>* b = RiffBeginChunk(collision, MdlChunkBounds);
        // Bounds arrive as raw bytes, so the number of records is the byte count divided by the
        // record size.
        uint32_t head[2] = {1, bounds.Count() / uint32_t(sizeof(MdlBounds))};
        MdlPut(b, head, sizeof head);
        MdlPut(b, bounds.Data(), bounds.Count());
        RiffEndChunk(collision, MdlChunkBounds);
    }
    ok &= ExpandChunk(name, stored, MdlChunkStoredKeyedLists, collision, MdlChunkKeyedLists,
                      ModelDecompressKeyedLists);
    return ok ? 1 : 0;
}
