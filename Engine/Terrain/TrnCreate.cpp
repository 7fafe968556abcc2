/*
 * Builds, fills, queries and destroys a terrain and the layers it owns. A map rectangle is first
 * fitted to a grid of whole 32-sample chunks, then a common build step allocates the terrain and
 * sets up its helpers, and creation fills the layers with flat default content. Import uses the
 * same build step but fills the layers from data. Chunk bounds and shadow entries are derived from
 * the layers, so they have to be refreshed after the samples or bytes beneath them change.
 */
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace ITerrain {

namespace {
const char kSource[] = "TrnCreate";
const char kMapSource[] = "TrnMap";
const char kIterSource[] = "MapIter";
// 1/96: grid samples lie 96 world units apart.
const float kInv96 = 0.010416667f;

} // namespace

// ---- Iterators ------------------------------------------------------------------------

void GridSpanIter::Begin(const CTerrain* terrain, const SampleRect& rect) {
    // The rectangle is half open, and x1 and y1 may reach one past the grid side, because the
    // layers answer for an extra edge column and row. An empty rectangle (x0 equal to x1) passes
    // these checks.
    ED_ASSERT(terrain != nullptr, kIterSource, 40);
    ED_ASSERT(rect.x1 <= int32_t(terrain->width + 1) && rect.y1 <= int32_t(terrain->height + 1), kIterSource, 41);
    ED_ASSERT(rect.x0 >= 0 && rect.y0 >= 0 && rect.x0 <= rect.x1 && rect.y0 <= rect.y1, kIterSource, 42);
    BeginRect(&terrain->map.heights, rect);
}

void ByteSpanIter::Begin(const CTerrain* terrain, const SampleRect& rect) {
    ED_ASSERT(terrain != nullptr, kIterSource, 47);
    ED_ASSERT(rect.x1 <= int32_t(terrain->width + 1) && rect.y1 <= int32_t(terrain->height + 1), kIterSource, 48);
    ED_ASSERT(rect.x0 >= 0 && rect.y0 >= 0 && rect.x0 <= rect.x1 && rect.y0 <= rect.y1, kIterSource, 49);
    BeginRect(&terrain->map.materials, rect);
}

void GridSpanIter::CopyOut(const CTerrain* terrain, uint32_t size[2], Array<float>* out) {
    ED_ASSERT(terrain != nullptr && out != nullptr, kIterSource, 54);
    size[0] = terrain->width;
    size[1] = terrain->height;
    out->Grow(terrain->width * terrain->height, terrain->width * terrain->height);
    GridSpanIter it;
    // Leaves out the extra edge column and row, so exactly width x height samples come out.
    it.Begin(terrain, {0, 0, int32_t(terrain->width), int32_t(terrain->height)});
    float* dst = out->Data();
    for (uint32_t left = terrain->width * terrain->height; left;) {
        // A run is the stretch of samples that lie together in memory. Capping it at what is left
        // keeps the last copy inside the output.
        const uint32_t n = uint32_t(it.Run()) < left ? uint32_t(it.Run()) : left;
        std::memcpy(dst, it.Cur(), n * 4);
        dst += n;
        left -= n;
        it.Next();
    }
}

// ---- Chunk shadow table ---------------------------------------------------------------

void ChunkShadowTable::Construct(uint32_t across, uint32_t down) {
    m_across = across;
    m_down = down;
    m_entries.SetStep(256);
    m_entries.Truncate(0);
    m_entries.Grow(across * down, across * down);
    m_cellMasks.Truncate(0);
    m_cellMasks.Extend(across * down * TerrainCellMaskBytes, true);
    m_bytes.Truncate(0);
    ResetNone();
}

void ChunkShadowTable::Destroy() {
    m_entries = Array<Entry>();
    m_bytes = Array<uint8_t>();
    m_cellMasks = Array<uint8_t>();
    m_across = m_down = 0;
}

// Gives each entry length 0, no coded bytes and its own cleared slice of the cell masks. The coded
// bytes in m_bytes are left alone.
void ChunkShadowTable::ResetNone() {
    MemZero(m_cellMasks.Data(), m_cellMasks.Count());
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
        m_entries[i] = {0, nullptr, m_cellMasks.Data() + i * TerrainCellMaskBytes};
}

// Gives all chunks the same coded mask without shadow. A row of 272 zero texels codes as 255, 18,
// so the mask takes 544 bytes, stored once and shared by all entries.
void ChunkShadowTable::ResetEmpty() {
    static uint8_t zero[ShadowMaskBytes];
    Array<uint8_t> coded;
    // Room for the worst row: 272 alternating texels that start with 1 need the empty first run
    // plus 272 runs, 273 bytes.
    coded.Grow(ShadowMaskSide * (ShadowMaskSide + 1), ShadowMaskSide * (ShadowMaskSide + 1));
    uint32_t length = 0;
    const uint32_t ok = ShadowCompress(zero, ShadowMaskSide, ShadowMaskStride, ShadowMaskSide, coded.Data(),
                                       coded.Data() + coded.Count(), &length);
    ED_ASSERT(ok, kMapSource, 90);
    m_bytes = Array<uint8_t>(coded.Data(), length);
    // Must come before the loop, since it resets the lengths and data pointers that the loop sets.
    ResetNone();
    for (Entry& e : m_entries) {
        e.length = length;
        e.data = m_bytes.Data();
    }
}

// Reads one record per chunk: a little-endian 32-bit length, that many coded bytes, then the cell
// mask. The cursor moves only when all records fit.
uint32_t ChunkShadowTable::Read(const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* p = *cursor;
    if (end < p) return 0;
    // The shared bytes are allocated once, as large as the section allows, so that the
    // entries' pointers stay valid.
    Array<uint8_t> bytes;
    bytes.Grow(uint32_t(end - p), 0);
    Array<uint32_t> offsets;
    offsets.Grow(m_entries.Count(), m_entries.Count());
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (end - p < 4) return 0;
        const uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        // Added in 64 bits, since a length near 2^32 would wrap in 32 bits and pass the check.
        if (uint64_t(end - p) < uint64_t(length) + TerrainCellMaskBytes) return 0;
        // Positions are kept as offsets here and become pointers once the bytes have moved into
        // m_bytes.
        offsets[i] = bytes.Count();
        if (length) MsChunkAppend(&bytes, p, length);
        p += length;
        m_entries[i].length = length;
        std::memcpy(m_cellMasks.Data() + i * TerrainCellMaskBytes, p, TerrainCellMaskBytes);
        p += TerrainCellMaskBytes;
    }
    m_bytes = static_cast<Array<uint8_t>&&>(bytes);
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        m_entries[i].data = m_entries[i].length ? m_bytes.Data() + offsets[i] : nullptr;
        m_entries[i].cellMask = m_cellMasks.Data() + i * TerrainCellMaskBytes;
    }
    *cursor = p;
    return 1;
}

// Emits the record layout that Read takes, in the same chunk order. A chunk without a shadow still
// writes its zero length and its cell mask.
void ChunkShadowTable::Write(Array<uint8_t>* out) const {
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        const Entry& e = m_entries[i];
        const uint8_t len[4] = {uint8_t(e.length), uint8_t(e.length >> 8), uint8_t(e.length >> 16),
                                uint8_t(e.length >> 24)};
        MsChunkAppend(out, len, 4);
        if (e.length) MsChunkAppend(out, e.data, e.length);
        MsChunkAppend(out, e.cellMask, TerrainCellMaskBytes);
    }
}

// Expands one chunk's mask into out, which needs ShadowMaskBytes bytes. An entry of length 0
// returns 0, because its first row gets no runs.
uint32_t ChunkShadowTable::Decompress(uint32_t cx, uint32_t cy, uint8_t* out) const {
    ED_ASSERT(cx < m_across && cy < m_down && out != nullptr, kMapSource, 140);
    const Entry& e = At(cx, cy);
    return ShadowDecompress(e.length, e.data, out, ShadowMaskSide, ShadowMaskStride, ShadowMaskSide);
}

// ---- Terrain map ----------------------------------------------------------------------

void CTerrainMap::Construct(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    heights.Construct(w, h, false);
    const uint32_t chunks = (w / 32) * (h / 32);
    bounds.Truncate(0);
    bounds.Extend(chunks, true);
    materials.Construct(w, h, false);
    materialFlags.Truncate(0);
    materialBytes.Truncate(0);
    intensity.Construct(w, h, false);
    shadows.Construct(w / 32, h / 32);
    twoBit.width = w;
    twoBit.height = h;
    twoBit.bytes.Truncate(0);
    // Four two-bit samples share a byte: a 64 x 64 grid takes 16 x 64 = 1024 bytes.
    twoBit.bytes.Extend(w / 4 * h, true);
}

void CTerrainMap::Destroy() {
    heights.Destroy();
    bounds = Array<TrnBounds>();
    materials.Destroy();
    materialFlags = Array<uint32_t>();
    materialBytes = Array<uint8_t>();
    intensity.Destroy();
    shadows.Destroy();
    twoBit.bytes = Array<uint8_t>();
}

void CTerrainMap::SetMaterialFlags(uint32_t count, const uint32_t* values) {
    materialFlags = Array<uint32_t>(values, count);
}

void CTerrainMap::SetMaterialBytes(uint32_t count, const uint8_t* values) {
    materialBytes = Array<uint8_t>(values, count);
}

// Finds the lowest and highest height of the chunks in the half-open range cx0 to cx1, cy0 to cy1.
// Edge samples are read too, so they must be filled in beforehand.
void CTerrainMap::UpdateChunkBounds(uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1) {
    const uint32_t across = width / 32;
    ED_ASSERT(cx1 <= across && cy1 <= height / 32, kMapSource, 190);
    for (uint32_t cy = cy0; cy < cy1; ++cy) {
        for (uint32_t cx = cx0; cx < cx1; ++cx) {
            float lo = INFINITY, hi = -INFINITY;
            SpanIter<float> it;
            // A chunk spans 32 cells and so 33 samples a side; the last column and row are shared
            // with the neighbours. Without them a peak on the seam would be missing from one of
            // the two boxes.
            it.BeginRect(&heights, {int32_t(cx * 32), int32_t(cy * 32), int32_t(cx * 32 + 33), int32_t(cy * 32 + 33)});
            for (uint32_t left = 33 * 33; left;) {
                const uint32_t n = uint32_t(it.Run()) < left ? uint32_t(it.Run()) : left;
                const float* p = it.Cur();
                for (uint32_t k = 0; k < n; ++k) {
                    if (p[k] < lo) lo = p[k];
                    if (p[k] > hi) hi = p[k];
                }
                left -= n;
                it.Next();
            }
            bounds[cx + cy * across] = {lo, hi};
        }
    }
}

void CTerrainMap::UpdateAllChunkBounds() { UpdateChunkBounds(0, 0, width / 32, height / 32); }

TrnWorldBox CTerrainMap::GetChunkBox(uint32_t cx, uint32_t cy, const TrnRect& world) const {
    const uint32_t index = cx + cy * (width / 32);
    // Testing cx by itself matters: a cx past the row would otherwise give a valid index in the
    // next row. The index test then covers cy.
    ED_ASSERT(cx < width / 32 && index < bounds.Count(), kMapSource, 214);
    TrnWorldBox box;
    box.x0 = world.left + TerrainChunkUnits * float(cx);
    box.x1 = box.x0 + TerrainChunkUnits;
    // Chunk rows count downwards from the top edge while world y grows upwards, so row 0 touches
    // world.top.
    box.y1 = world.top - TerrainChunkUnits * float(cy);
    box.y0 = box.y1 - TerrainChunkUnits;
    box.zMin = bounds[index].minimum;
    box.zMax = bounds[index].maximum;
    return box;
}

// ---- Terrain --------------------------------------------------------------------------

void CTerrain::Construct(uint32_t w, uint32_t h, const TrnRect& r, uint32_t flags) {
    reserved = 0;
    width = w;
    height = h;
    chunksAcross = int32_t(w / 32);
    chunksDown = int32_t(h / 32);
    loadFlags = flags;
    rect = r;
    map.Construct(w, h);
}

// Fills the height and material blocks with a level plain at -100 and material 0. The one-entry
// tables let index 0 resolve to a flag of 0.
void CTerrain::ResetFlat() {
    for (uint32_t b = 0; b < map.heights.InteriorCount(); ++b) {
        float* p = map.heights.InteriorBlock(b);
        for (uint32_t k = 0; k < 1024; ++k) p[k] = -100.0f;
    }
    for (uint32_t b = 0; b < map.materials.InteriorCount(); ++b) MemZero(map.materials.InteriorBlock(b), 1024);
    const uint8_t zeroByte = 0;
    const uint32_t zeroFlag = 0;
    map.SetMaterialBytes(1, &zeroByte);
    map.SetMaterialFlags(1, &zeroFlag);
}

TrnRect TrnRectFromMap(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Picks the grid for a map rectangle: sides are rounded to whole samples, then up to a multiple of
// 32. A width of 3200 units is 33.3 samples, rounds to 33 and becomes 64. On refusal, ok stays 0.
TrnFitResult TerrainFitGrid(const TrnRect& rect) {
    TrnFitResult fit{};
    const float w = (rect.right - rect.left) * kInv96;
    const float h = (rect.top - rect.bottom) * kInv96;
    // Rectangles from map files are checked here rather than asserted: inverted, not a number
    // or larger than the largest grid.
    if (!(w >= 0.0f && h >= 0.0f && w < 4200.0f && h < 4200.0f)) return fit;
    uint32_t gw = MathRoundU(w), gh = MathRoundU(h);
    // A side that rounds to 0 gets 64 samples instead of an empty grid.
    gw = gw == 0 ? 64 : (gw + 31) & ~31u;
    gh = gh == 0 ? 64 : (gh + 31) & ~31u;
    if (gw > TerrainMaxSide || gh > TerrainMaxSide) return fit;
    fit.width = gw;
    fit.height = gh;
    // The top left corner stays fixed; right and bottom move out to match the rounded grid.
    fit.rect = {rect.left, rect.top - 96.0f * float(gh), rect.left + 96.0f * float(gw), rect.top};
    fit.ok = 1;
    return fit;
}

// Steps 1 and 2 of creation, shared with the import (which brings its own grid size).
CTerrain* TrnBuild(uint32_t width, uint32_t height, const TrnRect& rect, uint32_t flags) {
    TerrainTablesBuild();
    auto* t = new CTerrain();
    t->Construct(width, height, rect, flags);
    t->chunkGrid.Construct(width, height);
    TrnTaskListInit(&t->tasks);
    TrnTexCreate(&t->tex);
    TrnUpdateInit(&t->update);
    TrnApplyQuality(t);
    if (flags & TerrainFlagTextureOption) TrnTexSetOption(t, 1);
    return t;
}

CTerrain* TerrainCreate(const TrnRect& rect, uint32_t loadFlags) {
    const TrnFitResult fit = TerrainFitGrid(rect);
    if (!fit.ok) {
        LogPrintfA(LogProblem, "Terrain: map rectangle %g x %g is too large for a terrain.",
                   double(rect.right - rect.left), double(rect.top - rect.bottom));
        return nullptr;
    }
    CTerrain* t = TrnBuild(fit.width, fit.height, fit.rect, loadFlags);
    t->ResetFlat();
    t->map.shadows.ResetEmpty();
    // Level ground is lit evenly, so one value serves all samples: ambient plus diffuse times the
    // sine of the light's elevation. Ambient 0.4, diffuse 0.8 and 30 degrees give 0.8, stored as
    // 204. The clamp keeps the result within a byte.
    float v = t->tex.ambient + t->tex.diffuse * std::sin(t->tex.elevation);
    if (v > 1.0f) v = 1.0f;
    if (v < 0.0f) v = 0.0f;
    const uint8_t value = uint8_t(MathRoundU(255.0f * v));
    for (uint32_t b = 0; b < t->map.intensity.InteriorCount(); ++b)
        std::memset(t->map.intensity.InteriorBlock(b), value, 1024);
    TrnTexSetFiles(&t->tex, nullptr, 0);
    TrnTexSetLightColor(t, 0, 0, 0);
    return t;
}

// Takes the terrain apart in the reverse order of TrnBuild. The update and texture parts go first,
// while the map they belong to still exists.
void TerrainDestroy(CTerrain* terrain) {
    ED_ASSERT(terrain != nullptr, kSource, 300);
    TrnUpdateDestroy(terrain);
    TrnTexDestroy(&terrain->tex);
    TrnTaskListDestroy(&terrain->tasks);
    terrain->chunkGrid.Destroy();
    terrain->map.Destroy();
    delete terrain;
    // These take no terrain: they drop data held outside the object.
    TrnLodRelease();
    TrnLineQueryRelease();
    TrnGeoQueryRelease();
}

// The returned table belongs to the terrain and must not be used after the flags are replaced or
// the terrain is destroyed.
const uint32_t* TerrainGetMaterialTable(const CTerrain* terrain, uint32_t* count) {
    ED_ASSERT(terrain != nullptr && count != nullptr, kSource, 311);
    *count = terrain->map.materialFlags.Count();
    return terrain->map.materialFlags.Data();
}

uint32_t TerrainGetSampleMaterial(const CTerrain* terrain, uint32_t x, uint32_t y) {
    ED_ASSERT(terrain != nullptr, kSource, 317);
    ByteSpanIter it;
    // A 1 x 1 rectangle lets the iterator find the block that holds the sample; x may equal the
    // width, which addresses the edge column.
    it.Begin(terrain, {int32_t(x), int32_t(y), int32_t(x) + 1, int32_t(y) + 1});
    const uint8_t index = *it.Cur();
    // The import refuses indices past the tables; a terrain without materials answers 0.
    if (index >= terrain->map.materialFlags.Count()) return 0;
    return terrain->map.materialFlags[index];
}

} // namespace ITerrain
