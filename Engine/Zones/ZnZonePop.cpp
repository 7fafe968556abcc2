/*
 * Keeps a map's zones and scatters model and ground-texture instances inside them, chunk by chunk.
 * Init sets up the partition, AddZone creates zones and LinkZone enters them in it; PopulateCell
 * then gathers the zones at a chunk and lists their layers for that level, and PopulateChunk tries
 * each layer on the chunk's slots. Candidates pass zone, collision and site tests before
 * PlaceInstance fills a record, and m_map takes the finished records. Random choices come from
 * m_lcg, so the order and number of draws decide the result. The work lists are members, so
 * PopulateCell must not be nested.
 */
#include "Engine/Zones/ZnZone.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/MapIter.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Zones/ZnMap.h"
#include "Engine/Zones/ZnModel.h"
#include "Engine/Zones/ZnTest.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

using namespace IZones;

CZonePop::CZonePop() : m_partition(static_cast<uint32_t>(offsetof(Zone, entry))) {
    m_mask.SetStep(16384);
    m_nodes.SetStep(16384);
    m_vertices.SetStep(16384);
    m_zones.SetStep(64);
    m_segStack.SetStep(12);
    m_discStack.SetStep(64);
}

CZonePop::~CZonePop() { Destroy(); }

uint32_t CZonePop::Init(const Rect* mapRect, CZoneDefs* defs) {
    Destroy();
    m_defs = defs;
    m_hasMapRect = mapRect ? 1 : 0;
    if (!mapRect) return 1;
    m_mapRect = *mapRect;
    if (!CPartition::BoundsFit(*mapRect, kPartitionCells)) {
        LogPrintfA(LogProblem, "Zones: the map rectangle (%g, %g)-(%g, %g) does not fit the zone partition",
                   double(mapRect->left), double(mapRect->top), double(mapRect->right), double(mapRect->bottom));
        m_hasMapRect = 0;
        return 0;
    }
    m_partition.SetBounds(*mapRect, kPartitionCells);
    return 1;
}

// Zones live in m_pool, so the destructor is called by hand before the memory goes back. The
// partition entry sits inside the zone and must be removed before that; the definition reference
// taken in AddZone is given back here.
void CZonePop::DestroyZones() {
    if (m_defs) m_defs->Purge();
    for (Zone* z : m_zones) {
        if (m_partition.IsConfigured()) m_partition.Remove(z);
        if (z->def && m_defs) m_defs->Release(z->def);
        z->~Zone();
        m_pool.Free(z);
    }
    m_zones.Truncate(0);
}

// The order matters: recorded chunks go back to their pool before it is freed, and DestroyZones
// needs m_defs, m_zones and m_pool still in place. The arrays are replaced by new ones, so their
// steps are set again.
void CZonePop::Destroy() {
    if (m_recordedReady) SetRecording(nullptr, 0);
    m_recordedPool.FreeAll();
    m_chunkZones.Truncate(0);
    m_triples.Truncate(0);
    m_partition.Clear();
    DestroyZones();
    m_defs = nullptr;
    m_mask = Array<uint8_t>();
    m_nodes = Array<BspNode>();
    m_vertices = Array<Vector2>();
    m_zones = Array<Zone*>();
    m_segStack = Array<SegWork>();
    m_discStack = Array<int32_t>();
    m_mask.SetStep(16384);
    m_nodes.SetStep(16384);
    m_vertices.SetStep(16384);
    m_zones.SetStep(64);
    m_segStack.SetStep(12);
    m_discStack.SetStep(64);
    m_pool.FreeAll();
}

// The checks come before CreateZoneRecord, so a refused zone leaves nothing behind. A defId of 0
// is allowed and gives a zone without a definition, which PopulateCell passes over.
Zone* CZonePop::AddZone(uint32_t defId, uint32_t vertexCount, const Vector2* vertices, uint32_t seed, float altitude,
                        const MaskPlacement* placement) {
    if (vertexCount < 3) {
        LogPrintfA(LogProblem, "Zones: a zone of definition #%u has only %u vertices", unsigned(defId),
                   unsigned(vertexCount));
        return nullptr;
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y) || std::fabs(vertices[i].x) > 1e8f ||
            std::fabs(vertices[i].y) > 1e8f) {
            LogPrintfA(LogProblem, "Zones: a zone of definition #%u has a vertex out of range", unsigned(defId));
            return nullptr;
        }
    }
    ZoneDef* def = nullptr;
    if (defId) {
        def = m_defs ? m_defs->Find(defId) : nullptr;
        if (!def) {
            LogPrintfA(LogProblem, "Zones: a zone names definition #%u, which does not exist", unsigned(defId));
            return nullptr;
        }
    }
    Zone* zone = CreateZoneRecord(vertexCount, vertices, seed, altitude, placement);
    zone->defId = defId;
    if (def) {
        zone->def = def;
        m_defs->AddRef(def);
    }
    m_zones.Add(zone);
    return zone;
}

void CZonePop::LinkZone(Zone* zone) {
    if (m_partition.IsConfigured()) m_partition.UpdateRect(zone, ZoneBounds(zone));
}

void CZonePop::Trim() {
    m_nodes.Reallocate(m_nodes.Count(), m_nodes.Count());
    m_mask.Reallocate(m_mask.Count(), m_mask.Count());
    m_vertices.Reallocate(m_vertices.Count(), m_vertices.Count());
}

void CZonePop::SetMaskBytes(const uint8_t* bytes, uint32_t n) {
    m_mask.Truncate(0);
    if (n) {
        m_mask.Extend(n, false);
        std::memcpy(m_mask.Data(), bytes, n);
    }
}

// ---- Population -------------------------------------------------------------------------------
// Every client grows the same objects: a chunk's result depends only on the map data, the
// terrain, the chunk's level and coordinates, and the coarser levels' instances around it.

namespace {

constexpr const char* kPopSource = "ZnZonePop";
const float kLattice[256] = {
#include "Engine/Zones/ZnLattice.inc"
};
// Candidate slots, as fractions of the chunk side from its minimum corner.
const float kSlotX[kChunkSlots] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f};
// The five corners use each fifth of the side once in x and once in y, so the squares of 0.4 side
// that start there do not overlap. Slot 0 reaches past the chunk's maximum y (0.8 + 0.4 = 1.2) and
// slot 1 past its maximum x, which is why Collides also looks at neighbours.
const float kSlotY[kChunkSlots] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};

int32_t FloorToInt(float v) { return static_cast<int32_t>(std::floor(v)); }
int32_t CeilToInt(float v) { return static_cast<int32_t>(std::ceil(v)); }

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Normalises in place; false when the vector is (nearly) zero.
bool Unit(Vector3* v) {
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(l > 1e-6f)) return false;
    v->x /= l, v->y /= l, v->z /= l;
    return true;
}

// The level-L extent of the map: the rectangle divided by the cell size, rounded.
int32_t ExtentRound(float v, uint32_t level) {
    return static_cast<int32_t>(std::lround(double(v) / double(kLevelCellSize[level])));
}

} // namespace

const float* ZnLattice() { return kLattice; }

// Blends the four table entries around the scaled key, wrapping at 16. With kx = 3, ky = 0 and f =
// 0.5, x is 1.5, so the result lies halfway between entries 1 and 2 of row 0.
float ZnLatticeNoise(int32_t kx, int32_t ky, float f) {
    const float x = float(kx) * f, y = float(ky) * f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    // Indices modulo 16 (floor values may be negative or beyond the int range for huge keys).
    const uint32_t ix = static_cast<uint32_t>(static_cast<int64_t>(fx) & 15);
    const uint32_t iy = static_cast<uint32_t>(static_cast<int64_t>(fy) & 15);
    const uint32_t ix1 = (ix + 1) & 15, iy1 = (iy + 1) & 15;
    const float* r0 = kLattice + 16 * iy;
    const float* r1 = kLattice + 16 * iy1;
    const float a = r0[ix] + tx * (r0[ix1] - r0[ix]);
    const float b = r1[ix] + tx * (r1[ix1] - r1[ix]);
    return a + ty * (b - a);
}

// Only kind 0 draws from lcg. The lattice kinds read nothing but the keys, so a layer gets the
// same value for each slot of a chunk.
float ZnNoise(uint32_t kind, int32_t kx, int32_t ky, Lcg* lcg) {
    switch (kind) {
    case 0: return lcg->NextFloat();
    case 1: return ZnLatticeNoise(kx, ky, 0.5f) + ZnLatticeNoise(kx, ky, 0.125f);
    case 2: return 2.0f * ZnLatticeNoise(kx, ky, 0.5f);
    case 3: return 2.5f * ZnLatticeNoise(kx, ky, 0.5f);
    case 4: return 1.0f;
    default: break;
    }
    ED_ASSERT(!"noise kind", kPopSource, 100);
    return 0.0f;
}

// Returns the first entry whose running total reaches the draw: totals 0.25 and 1.0 with a draw of
// 0.6 give 1. The last entry catches a draw above the final total. One draw is used whatever the
// count.
uint32_t ZnChooseModel(uint32_t count, const float* cumulative, Lcg* lcg) {
    const float u = lcg->NextFloat();
    for (uint32_t i = 0; i < count; ++i)
        if (u <= cumulative[i]) return i;
    return count ? count - 1 : 0;
}

Rect CZonePop::ChunkRect(uint32_t level, int32_t cx, int32_t cy) const {
    const float s = float(kLevelCellSize[level]);
    return {float(cx) * s, float(cy) * s, float(cx + 1) * s, float(cy + 1) * s};
}

// Finds the partition cell that holds a chunk; 1 << (4 - level) chunks span a cell, and rows count
// from the map's bottom edge towards smaller cy. At level 2, with first = 8 and rowEnd = 16, chunk
// (13, 10) has col 5 and row 5, so cell (1, 1). An empty rectangle means no cell.
IPartition::CellRect CZonePop::ChunkPartitionCells(uint32_t level, int32_t cx, int32_t cy) const {
    const int32_t first = ExtentRound(m_mapRect.left, level);
    const int32_t rowEnd = ExtentRound(m_mapRect.bottom, level);
    const int32_t per = 1 << (4 - level);
    const int32_t col = cx - first, row = rowEnd - cy - 1;
    // Tested before the division, since -1 / 4 is 0 in integers and would land in the first cell.
    if (col < 0 || row < 0) return {0, 0, 0, 0};
    const uint32_t x = uint32_t(col / per), y = uint32_t(row / per);
    if (!m_partition.IsConfigured() || x >= m_partition.CellsAcross() || y >= m_partition.CellsDown())
        return {0, 0, 0, 0};
    return {x, y, x + 1, y + 1};
}

// A null out ends recording and forgets which chunks were recorded. Switching straight to another
// array keeps them, so those chunks are not exported again.
void CZonePop::SetRecording(Array<ExportRecord>* out, uint32_t filter) {
    if (!m_recordedReady) {
        m_recorded.Init(static_cast<uint32_t>(offsetof(PlacementChunk, link)), 256);
        m_recordedReady = 1;
    }
    m_recording = out;
    m_filter = filter;
    if (!out) {
        while (PlacementChunk* c = m_recorded.First()) {
            m_recorded.Remove(c);
            m_recordedPool.Free(c);
        }
    }
}

void CZonePop::PopulateCell(uint32_t level, int32_t cx, int32_t cy) {
    ED_ASSERT(level < kLevels, kPopSource, 110);
    GatherZones(level, cx, cy);
    for (Zone* zone : m_chunkZones) {
        const uint32_t coverage = ChunkCoverage(zone, level, cx, cy);
        if (!coverage || !zone->def) continue;
        for (uint32_t i = 0; i < zone->def->layerCount; ++i) {
            ZoneLayer* layer = &zone->def->layers[i];
            if (layer->level != level || !layer->modelCount) continue;
            m_triples.Add({zone, layer, coverage});
        }
    }
    if (m_triples.Count()) PopulateChunk(level, cx, cy);
    m_chunkZones.Truncate(0);
    m_triples.Truncate(0);
}

// The stamp marks zones already added in this query, so one met under several tags enters the list
// once.
void CZonePop::GatherZones(uint32_t level, int32_t cx, int32_t cy) {
    m_chunkZones.Truncate(0);
    const IPartition::CellRect cells = ChunkPartitionCells(level, cx, cy);
    if (cells.x1 <= cells.x0) return;
    m_partition.GatherCells(cells);
    const int32_t stamp = m_partition.NextQueryStamp();
    for (IPartition::Cell* cell : m_partition.Result()) {
        for (IPartition::Tag* tag = cell->tags.First(); tag; tag = cell->tags.Next(tag)) {
            Zone* zone = static_cast<Zone*>(tag->object);
            if (zone->entry.stampA == stamp) continue;
            zone->entry.stampA = stamp;
            m_chunkZones.Add(zone);
        }
    }
}

// Tries the layers in list order on the slots still free. A later layer can have a slot that an
// earlier one failed to fill, and since a slot is filled only once, count stays within records.
void CZonePop::PopulateChunk(uint32_t level, int32_t cx, int32_t cy) {
    const Rect rect = ChunkRect(level, cx, cy);
    const float s = float(kLevelCellSize[level]);
    uint32_t used = 0, count = 0;
    ZoneInstance records[kChunkSlots];
    std::memset(records, 0, sizeof records);
    const uint32_t key = uint32_t(cy) ^ ((uint32_t(cx) ^ (level << 8)) << 8);
    uint32_t recordedBefore = 0;
    if (m_recording) recordedBefore = m_recorded.Find(key) != nullptr;

    for (const Triple& t : m_triples) {
        Zone* zone = t.zone;
        ZoneLayer* layer = t.layer;
        // Without the zone's seed, cx 1, cy 2 and level 3 give 0x1203000. The layer is not mixed
        // in, so the layers of one zone restart the same sequence.
        const uint32_t seed = (((((uint32_t(cx) << 4) ^ uint32_t(cy)) << 8 ^ level) << 12)) ^ zone->seed;
        m_lcg.Seed(seed);
        const float r = layer->placementRadius;
        // Offsets run from r to 0.4 s - r, which keeps the whole disc in its slot's square. With s
        // = 100 and r = 5, jitter is 30 and offsets lie between 5 and 35.
        const float jitter = 0.4f * s - 2.0f * r;
        const int32_t kx = int32_t(uint32_t(cx) ^ zone->seed), ky = int32_t(uint32_t(cy) ^ zone->seed);
        for (uint32_t k = 0; k < kChunkSlots; ++k) {
            if (used & (1u << k)) continue;
            const float v = ZnNoise(layer->noiseKind, kx, ky, &m_lcg);
            if (v > 1.0f) continue;
            // A refused slot has used only the draws up to its refusal. Moving, adding or dropping
            // a draw shifts what follows in this layer, and clients would no longer agree.
            const float w = m_lcg.NextFloat();
            // The noise scales the density into a chance: 0.5 with density 0.4 accepts draws up to
            // 0.2.
            if (!(w <= v * layer->density)) continue;
            float ox, oy;
            if (layer->noiseKind == 4) {
                ox = oy = jitter + r;
            } else {
                ox = r + m_lcg.NextFloat() * jitter;
                oy = r + m_lcg.NextFloat() * jitter;
            }
            const Vector2 p = {rect.left + s * kSlotX[k] + ox, rect.top + s * kSlotY[k] + oy};
            if (t.coverage != 3 && !CZoneBsp::ContainsDisc(this, zone, p, r)) continue;
            if (level < 4 && Collides(p, r, level, cx, cy)) continue;
            const uint32_t d = ZnChooseModel(layer->modelCount, layer->choice, &m_lcg);
            const uint32_t f = CheckSite(p, r, zone->altitude, layer->flags[d]);
            if (f & 2) continue;
            // PlaceInstance reads the model and fade distance that this fills in.
            EnsureModel(layer, d);
            PlaceInstance(&records[count++], recordedBefore, p, zone, layer, d, f & 1);
            used |= 1u << k;
        }
    }
    if (m_recording && !recordedBefore) {
        PlacementChunk* c = static_cast<PlacementChunk*>(m_recordedPool.Alloc(sizeof(PlacementChunk), kPopSource));
        new (c) PlacementChunk();
        c->key = key;
        m_recorded.Add(c, decltype(m_recorded)::HashOf(key));
    }
    if (count && m_map) m_map->StoreInstances(level, cx, cy, count, used, records);
    else if (count) {
        // No grid to keep them: give the models back.
        for (uint32_t i = 0; i < count; ++i)
            if (records[i].model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(records[i].model));
    }
}

// Climbs from the chunk to its parents, halving the coordinates at each level, and tests the disc
// against the clearance circles there. Its own level is not tested, as slot squares of one level
// do not overlap.
uint32_t CZonePop::Collides(const Vector2& p, float r, uint32_t level, int32_t cx, int32_t cy) const {
    if (!m_map) return 0;
    int32_t x = cx, y = cy;
    for (uint32_t i = level + 1; i < kLevels; ++i) {
        const int32_t px = x, py = y;
        x = px / 2;
        y = py / 2;
        auto hits = [&](const ZoneInstance& inst) {
            const float c = inst.layer->clearanceRadius + r;
            const float dx = inst.position.x - p.x, dy = inst.position.y - p.y;
            return c * c > dx * dx + dy * dy;
        };
        uint32_t n = 0, slots = 0;
        ZoneInstance* list = m_map->CellInstances(i, x, y, &n, &slots);
        for (uint32_t j = 0; j < n; ++j)
            if (hits(list[j])) return 1;
        const int32_t extentX0 = ExtentRound(m_mapRect.left, i), extentY0 = ExtentRound(m_mapRect.top, i);
        // Slot 0 of the chunk at y - 1 spills into x 0.6 to 1 and y 0 to 0.2 of this one, so the
        // child with odd x and even y looks there. The next test does the same for slot 1 of the
        // chunk at x - 1.
        if ((px & 1) && !(py & 1) && y - 1 >= extentY0) {
            list = m_map->CellInstances(i, x, y - 1, &n, &slots);
            if ((slots & 1) && hits(list[0])) return 1;
        }
        if (!(px & 1) && !(py & 1) && x - 1 >= extentX0) {
            list = m_map->CellInstances(i, x - 1, y, &n, &slots);
            if (slots & 2) {
                const ZoneInstance& inst = list[(slots & 1) ? 1 : 0];
                if (hits(inst)) return 1;
            }
        }
    }
    return 0;
}

float CZonePop::GroundHeight(float x, float y, Vector3* normal) const {
    float z = 0.0f;
    Vector3 n = {0, 0, -1};
    if (m_terrain) {
        if (!ITerrain::TerrainQueryAltitude(m_terrain, {x, y, 0.0f}, &z, &n)) {
            z = 0.0f;
            n = {0, 0, -1};
        }
    }
    if (normal) *normal = n;
    return z;
}

// Returns 2 to refuse the site, 1 to accept it as fully dark and 0 to accept it otherwise.
// Materials and heights are read over a box around the disc, and a single bad sample refuses the
// site.
uint32_t CZonePop::CheckSite(const Vector2& p, float r, float altitude, uint32_t flags) {
    const Rect& m = m_mapRect;
    if (p.x < m.left || p.y < m.top || p.x >= m.right || p.y >= m.bottom) return 2;
    float x0 = p.x - r, x1 = p.x + r + 96.0f, y0 = p.y - r - 96.0f, y1 = p.y + r;
    x0 = x0 < m.left ? m.left : x0;
    y0 = y0 < m.top ? m.top : y0;
    x1 = x1 > m.right ? m.right : x1;
    y1 = y1 > m.bottom ? m.bottom : y1;
    // Columns count from the left edge, rows from the bottom edge towards smaller y. With m.left =
    // 0, p.x = 200 and r = 10 the box runs from 190 to 306, which gives c0 = 1 and c1 = 4.
    int32_t c0 = FloorToInt((x0 - m.left) / 96.0f), c1 = CeilToInt((x1 - m.left) / 96.0f);
    int32_t r0 = FloorToInt((m.bottom - y1) / 96.0f), r1 = CeilToInt((m.bottom - y0) / 96.0f);
    // Up is -z, so a larger z is lower ground. For an altitude of 100 the three tests ask for z of
    // at least 220, at least 100, or at most 84.
    auto heightOk = [&](float z) {
        if (flags & PlaceDeepBelow) return z >= altitude + 120.0f;
        if (flags & (PlaceAtAltitude | PlaceBelowAltitude)) return z >= altitude;
        return z <= altitude - 16.0f;
    };
    if (!m_terrain) {
        // Without a terrain the ground is flat at 0 and carries no material flags.
        if (c0 > c1 || r0 > r1) return 0;
        if (flags & PlaceOnlyFlag40Materials) return 2;
        if (!(flags & PlaceNoHeightTest) && !heightOk(0.0f)) return 2;
    } else {
        // Map samples to the terrain's grid (its rectangle may be the map's fitted one); samples
        // beyond the grid are not read.
        const ITerrain::TrnRect& tr = m_terrain->rect;
        const int32_t dc = int32_t(std::lround((m.left - tr.left) / 96.0f));
        const int32_t dr = int32_t(std::lround((tr.top - m.bottom) / 96.0f));
        const int32_t w = int32_t(m_terrain->width), h = int32_t(m_terrain->height);
        c0 += dc, c1 += dc, r0 += dr, r1 += dr;
        c0 = c0 < 0 ? 0 : c0;
        r0 = r0 < 0 ? 0 : r0;
        c1 = c1 > w ? w : c1;
        r1 = r1 > h ? h : r1;
        // A box wholly off the grid accepts the site at once, without the material, height, slope
        // or darkness tests.
        if (c0 > c1 || r0 > r1) return 0;
        for (int32_t row = r0; row <= r1; ++row) {
            for (int32_t col = c0; col <= c1; ++col) {
                // The material grid has one entry per cell: the far sample row and column read
                // the last cell.
                const uint32_t mc = uint32_t(col < w ? col : w - 1), mr = uint32_t(row < h ? row : h - 1);
                const uint32_t mf = ITerrain::TerrainGetSampleMaterial(m_terrain, mc, mr);
                if ((mf & 0x2) && !(flags & PlaceOnFlag2Materials)) return 2;
                if (!(mf & 0x40) && (flags & PlaceOnlyFlag40Materials)) return 2;
            }
        }
        if (!(flags & PlaceNoHeightTest)) {
            ITerrain::GridSpanIter it;
            it.Begin(m_terrain, {0, 0, w + 1, h + 1});
            for (int32_t row = r0; row <= r1; ++row)
                for (int32_t col = c0; col <= c1; ++col)
                    if (!heightOk(it.HeightAt(col, row))) return 2;
        }
    }
    if (flags & (PlaceGentleSlope | PlaceDownSlope)) {
        Vector3 n = {0, 0, -1};
        if (m_terrain) ITerrain::TrnQueryNormal(m_terrain, p, &n);
        const float h2 = n.x * n.x + n.y * n.y, z2 = n.z * n.z;
        // Squares are compared to avoid a root: 2.9929 is 1.73 squared, so a gentle site slopes by
        // at most about 30 degrees, and 0.332929 is 0.577 squared, so PlaceDownSlope needs at
        // least about 60. With both flags only the gentle test runs.
        if (flags & PlaceGentleSlope) {
            if (z2 < 2.9929001f * h2) return 2;
        } else if (!(0.332929f * h2 >= z2)) {
            return 2;
        }
    }
    if (r <= 76.8f && m_terrain && ITerrain::TerrainIsFullyDark(m_terrain, p.x, p.y)) return 1;
    return 0;
}

// The upright pair is written first, so an early return leaves a usable result. PlaceDownSlope
// keeps that up and turns forward along the level part of the normal, or keeps the yaw on flat
// ground.
void CZonePop::Orient(float yaw, uint32_t flags, const Vector3& normal, Vector3* forward, Vector3* up) {
    const Vector3 upright = {0, 0, -1};
    Vector3 yawDir = yaw == 0.0f ? Vector3{0, 1, 0} : Vector3{std::cos(yaw), std::sin(yaw), 0};
    *up = upright;
    *forward = yawDir;
    if (flags & PlaceDownSlope) {
        Vector3 h = {normal.x, normal.y, 0};
        if (Unit(&h)) *forward = h;
        return;
    }
    if (!(flags & (PlaceOnNormal | PlaceSoftNormal))) return;
    Vector3 n = normal;
    // Mixes 35 percent of the normal with 65 percent of straight up: (0.6, 0, -0.8) becomes (0.21,
    // 0, -0.93) before it is normalised.
    if (!(flags & PlaceOnNormal)) n = {0.35f * normal.x, 0.35f * normal.y, 0.35f * normal.z - 0.65f};
    if (!Unit(&n)) return;
    // The yaw direction made perpendicular to n: side = yaw x n, forward = n x side.
    Vector3 side = Cross(yawDir, n);
    if (!Unit(&side)) return;
    Vector3 f = Cross(n, side);
    if (!Unit(&f)) return;
    *forward = f;
    *up = n;
}

void CZonePop::EnsureModel(ZoneLayer* layer, uint32_t index) {
    if (layer->models[index] || !m_models) return;
    if (layer->level) {
        ZoneModel* model = m_models->GetModel(layer->names[index]);
        layer->models[index] = model;
        // The smaller of the two distances wins, so a layer can shorten a model's fade distance
        // but not extend it.
        layer->fadeDistances[index] = model->fadeDistance < layer->fadeStart ? model->fadeDistance : layer->fadeStart;
    } else {
        // Level 0 keeps the ground-cover texture record in the same slot.
        layer->models[index] = reinterpret_cast<ZoneModel*>(m_models->FindTexture(layer->names[index]));
    }
}

// Expects EnsureModel to have run for the index. While recording, no model is created, but the
// draws from m_lcg stay the same, so the placement matches that of a normal run.
void CZonePop::PlaceInstance(ZoneInstance* rec, uint32_t recordedBefore, const Vector2& p, Zone* zone,
                             ZoneLayer* layer, uint32_t index, uint32_t dark) {
    const uint32_t f = layer->flags[index];
    Vector3 normal;
    const float ground = GroundHeight(p.x, p.y, &normal);
    rec->position = {p.x, p.y, (f & PlaceAtAltitude) ? zone->altitude : ground};
    ED_ASSERT(index <= 255, kPopSource, 120);
    rec->level = static_cast<uint8_t>(layer->level);
    rec->modelIndex = static_cast<uint8_t>(index);
    rec->timer = 1.5f;
    rec->opacity = 1.0f;
    rec->layer = layer;
    rec->lastFrame = 0xFFFFFFFFu;
    rec->model = HModel::None;
    rec->textureId = 0;
    float scale = 1.0f;
    ZoneModel* model = layer->level ? layer->models[index] : nullptr;
    if (layer->level) {
        if (!m_recording) {
            rec->model = ModelCreate(layer->names[index], rec->position, dark ? 64u : 0u, nullptr);
            if (rec->model != HModel::None) ModelSetLayer(rec->model, 8);
        }
        const float a = m_lcg.NextFloat() * 6.2831855f;
        Orient(a, f, normal, &rec->forward, &rec->up);
        const float g = layer->scaleVariance;
        if (g != 0.0f) {
            const float u = (f & PlaceScaleDown) ? m_lcg.NextFloat() : 2.0f * m_lcg.NextFloat();
            // u lies between 0 and 1 with PlaceScaleDown and between 0 and 2 otherwise, so the
            // scale varies below 1 or around it, in steps of 0.004. With g = 0.2 and u = 1.5 it is
            // 275 steps, or 1.1.
            scale = float(MathRound(((u - 1.0f) * g + 1.0f) * 250.0f)) * 0.004f;
        }
        // Comes before the opacity is passed to the model, so a change to rec->opacity still
        // reaches it.
        if (m_map) m_map->InitialFade(rec);
        if (rec->model != HModel::None) {
            ModelSetPositionUp(rec->model, rec->position, rec->forward, rec->up);
            ModelSetScale(rec->model, scale);
            ModelSetImpostorDistance(rec->model, layer->fadeDistances[index]);
            ModelSetOpacity(rec->model, uint32_t(MathRound(rec->opacity * 255.0f)));
        }
    } else {
        const float a = m_lcg.NextFloat() * 6.2831855f;
        Orient(a, f, normal, &rec->forward, &rec->up);
        const GroundTexture* t = reinterpret_cast<const GroundTexture*>(layer->models[index]);
        rec->textureId = t ? t->id : 0;
    }
    if (m_recording && !recordedBefore && !(f & PlaceNotRecorded)) {
        const float size = scale * (model ? model->sizeA : 0.0f);
        // Level 0 has no model and so a size of 0, which a non-zero filter drops.
        if (!m_filter || size != 0.0f)
            m_recording->Add({layer->names[index], rec->position, rec->forward, rec->up, size, scale});
    }
}
