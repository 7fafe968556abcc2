/*
 * Creates zone records and turns each zone's outline into a packed coverage mask that chunk
 * queries read instead of walking the tree. Creation appends the vertices to a shared array,
 * builds the BSP from them, and then either adopts a given mask placement or classifies every cell
 * of the clipped bounds through the BSP. Mask bytes of all zones share one array, and each zone
 * holds its offset and cell rectangle.
 */
#include "Engine/Zones/ZnZone.h"

#include "Base/rtl/Log.h"

#include <cmath>
#include <new>

using namespace IZones;

namespace {
// Mask cells are kept within this many cells of the origin; farther zones are refused.
constexpr double kMaxCell = 1 << 20;
} // namespace

Zone* CZonePop::CreateZoneRecord(uint32_t vertexCount, const Vector2* vertices, uint32_t seed, float altitude,
                                 const MaskPlacement* placement) {
    Zone* zone = new (m_pool.Alloc(sizeof(Zone), "ZnZone")) Zone();
    zone->seed = seed;
    zone->altitude = altitude;
    // An index rather than a pointer, so it stays valid when the shared array grows; it must be
    // taken before the vertices are appended.
    zone->firstVertex = m_vertices.Count();
    zone->vertexCount = vertexCount;
    for (uint32_t i = 0; i < vertexCount; ++i) m_vertices.Add(vertices[i]);
    // Needs the vertices in place, and must run before BuildMask, which classifies cells through
    // the tree.
    CZoneBsp::Build(this, zone);
    // A given placement refers to bytes of the shared mask array, so no cell is classified and no
    // byte is added.
    if (placement) {
        zone->maskOffset = placement->offset;
        zone->x0 = placement->x0;
        zone->y0 = placement->y0;
        zone->x1 = placement->x1;
        zone->y1 = placement->y1;
    } else {
        BuildMask(zone, ZoneBounds(zone));
    }
    return zone;
}

// Starts from the first vertex, so the zone needs at least one; top is the smallest y.
Rect CZonePop::ZoneBounds(const Zone* zone) const {
    const Vector2* p = ZoneVertices(zone);
    Rect r = {p[0].x, p[0].y, p[0].x, p[0].y};
    for (uint32_t i = 1; i < zone->vertexCount; ++i) {
        r.left = p[i].x < r.left ? p[i].x : r.left;
        r.right = p[i].x > r.right ? p[i].x : r.right;
        r.top = p[i].y < r.top ? p[i].y : r.top;
        r.bottom = p[i].y > r.bottom ? p[i].y : r.bottom;
    }
    return r;
}

void CZonePop::BuildMask(Zone* zone, const Rect& b) {
    double minX = b.left, minY = b.top, maxX = b.right, maxY = b.bottom;
    if (m_hasMapRect) {
        minX = minX > m_mapRect.left ? minX : m_mapRect.left;
        minY = minY > m_mapRect.top ? minY : m_mapRect.top;
        maxX = maxX < m_mapRect.right ? maxX : m_mapRect.right;
        maxY = maxY < m_mapRect.bottom ? maxY : m_mapRect.bottom;
    }
    // Clamp while still in double, since converting an out-of-range double to int32_t is
    // undefined.
    auto clampCell = [](double v) { return v < -kMaxCell ? -kMaxCell : v > kMaxCell ? kMaxCell : v; };
    // Floor and ceil take in partly covered cells: x from 0 to 1000 gives cells 0 to 6.
    const int32_t x0 = static_cast<int32_t>(clampCell(std::floor(minX / kMaskCell)));
    const int32_t y0 = static_cast<int32_t>(clampCell(std::floor(minY / kMaskCell)));
    int32_t x1 = static_cast<int32_t>(clampCell(std::ceil(maxX / kMaskCell)));
    int32_t y1 = static_cast<int32_t>(clampCell(std::ceil(maxY / kMaskCell)));
    // A zone that misses the map gets an empty mask.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    // Round the width up to a multiple of 4 so that each row fills whole bytes; 6 cells become 8.
    x1 = x0 + (x1 - x0 + 3) / 4 * 4;
    zone->x0 = x0;
    zone->y0 = y0;
    zone->x1 = x1;
    zone->y1 = y1;
    zone->maskOffset = m_mask.Count();
    const uint32_t rowBytes = static_cast<uint32_t>(x1 - x0) / 4;
    m_mask.Extend(zone->maskOffset + static_cast<uint32_t>(y1 - y0) * rowBytes, true);
    // Fetched after Extend, which may move the storage.
    uint8_t* bytes = m_mask.Data() + zone->maskOffset;
    for (int32_t row = y0; row < y1; ++row) {
        for (int32_t col = x0; col < x1; ++col) {
            const uint32_t value = ClassifyMaskCell(zone, static_cast<float>(col) * kMaskCell,
                                                    static_cast<float>(row) * kMaskCell);
            const uint32_t i = static_cast<uint32_t>(row - y0) * rowBytes * 4 + static_cast<uint32_t>(col - x0);
            // The first cell of a byte takes the top two bits: cell 5 goes into byte 1, shifted by
            // 4. OR-ing relies on the bytes starting at zero.
            bytes[i / 4] |= static_cast<uint8_t>(value << (6 - 2 * (i % 4)));
        }
    }
}

// Decides from the cell's four edges: one partly inside edge makes it border, four wholly inside
// edges make it inside. Otherwise the corner (x, y) chooses between border and outside.
uint32_t CZonePop::ClassifyMaskCell(const Zone* zone, float x, float y) {
    const float s = static_cast<float>(kMaskCell);
    const Vector2 edges[4][2] = {{{x, y}, {x + s, y}},
                                 {{x, y + s}, {x + s, y + s}},
                                 {{x, y + s}, {x, y}},
                                 {{x + s, y + s}, {x + s, y}}};
    uint32_t allInside = 1;
    for (const auto& e : edges) {
        const uint32_t c = CZoneBsp::ClassifySegment(this, zone, e[0], e[1]);
        if ((c & CZoneBsp::PartInside) && !(c & CZoneBsp::AllInside)) return 1;
        if (!(c & CZoneBsp::AllInside)) allInside = 0;
    }
    if (allInside) return 3;
    return CZoneBsp::ContainsPoint(this, zone, {x, y}) ? 1 : 0;
}

// Reverses the packing in BuildMask. The cell must lie in the zone's rectangle; nothing here
// checks it, and ChunkCoverage clips first.
uint32_t CZonePop::MaskCell(const Zone* zone, int32_t x, int32_t y) const {
    const uint32_t rowCells = static_cast<uint32_t>(zone->x1 - zone->x0);
    const uint32_t i = static_cast<uint32_t>(y - zone->y0) * rowCells + static_cast<uint32_t>(x - zone->x0);
    return (m_mask[zone->maskOffset + i / 4] >> (6 - 2 * (i % 4))) & 3u;
}

uint32_t CZonePop::ChunkCoverage(const Zone* zone, uint32_t level, int32_t cx, int32_t cy) const {
    int32_t x0, y0, n;
    if (level == 0) {
        // A level 0 chunk is half a cell wide, so chunks 6 and 7 both read cell 3. From level 1 on
        // a chunk spans whole cells: level 3, cx = -2 covers -8 up to but not including -4.
        x0 = cx >> 1;
        y0 = cy >> 1;
        n = 1;
    } else {
        n = 1 << (level - 1);
        x0 = cx * n;
        y0 = cy * n;
    }
    int32_t x1 = x0 + n, y1 = y0 + n;
    const int32_t cx0 = x0 > zone->x0 ? x0 : zone->x0, cy0 = y0 > zone->y0 ? y0 : zone->y0;
    const int32_t cx1 = x1 < zone->x1 ? x1 : zone->x1, cy1 = y1 < zone->y1 ? y1 : zone->y1;
    if (cx0 >= cx1 || cy0 >= cy1) return 0;
    uint32_t inside = 0;
    for (int32_t y = cy0; y < cy1; ++y) {
        for (int32_t x = cx0; x < cx1; ++x) {
            const uint32_t v = MaskCell(zone, x, y);
            // One border cell settles the answer, so the scan can stop.
            if (v == 1) return 1;
            if (v == 3) inside = 1;
        }
    }
    if (!inside) return 0;
    // Ground beyond the mask rectangle counts as outside, so a chunk reaching past it is at best
    // border, even if every cell read was inside.
    const bool cut = cx0 != x0 || cy0 != y0 || cx1 != x1 || cy1 != y1;
    return cut ? 1 : 3;
}

uint32_t CZonePop::MasksFit() const {
    for (const Zone* z : m_zones) {
        if (z->x0 < -kMaxCell || z->x1 > kMaxCell || z->y0 < -kMaxCell || z->y1 > kMaxCell) return 0;
        // Rejecting reversed rectangles first matters, because a negative difference would turn
        // into a huge unsigned value below.
        if (z->x1 < z->x0 || z->y1 < z->y0 || (z->x1 - z->x0) % 4 != 0) return 0;
        // Needs 64 bits: at the limits, 2^19 bytes per row times 2^21 rows is 2^40.
        const uint64_t bytes = static_cast<uint64_t>(z->x1 - z->x0) / 4 * static_cast<uint64_t>(z->y1 - z->y0);
        if (static_cast<uint64_t>(z->maskOffset) + bytes > m_mask.Count()) return 0;
    }
    return 1;
}
