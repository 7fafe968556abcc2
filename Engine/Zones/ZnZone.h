// ZnZone: zones (records in namespace IZones), their BSP (class CZoneBsp) and the zone half of
// the population (class CZonePop): the zone pool, the shared vertex array, the BSP nodes, the
// coverage mask bytes and the zone partition.
//
// A zone's BSP is built from its edges in a shuffled but fixed order, so every client builds the
// same tree. Its coverage mask keeps 2 bits per mask cell of 192 units (0 outside, 1 border,
// 3 inside), four cells per byte with the first in the two highest bits, rows x1 - x0 cells long
// from y0 upward. Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Services/Partition.h"
#include "Engine/Zones/ZnDef.h"

#include <cstdint>

namespace IZones {

constexpr uint32_t kMaskCell = 192;          // world units per mask cell
constexpr uint32_t kMaxZoneVertices = 100;
constexpr uint32_t kPartitionCells = 16;      // the zone partition's cells are 16 x 96 units

// The mask placement of a zone: offset in the mask bytes and cell rectangle.
struct MaskPlacement {
    uint32_t offset;
    int32_t x0, y0, x1, y1;
};

struct Zone {
    uint32_t maskOffset;
    int32_t x0, y0, x1, y1;   // mask cells; x1 - x0 is a multiple of 4
    int32_t bspRoot;
    ZoneDef* def;
    IPartition::Entry entry;
    uint32_t seed;
    float altitude;
    uint32_t vertexCount;
    uint32_t firstVertex;
    uint32_t defId;
};

struct BspNode {
    float x, y;
    float dx, dy;
    int32_t positive; // -1 none: inside
    int32_t other;    // -1 none: outside
};
static_assert(sizeof(BspNode) == 24, "six words");

} // namespace IZones

class CZonePop;

class CZoneBsp {
public:
    // Builds the zone's tree into the population's node array; the zone's vertices must already
    // be in the vertex array (at least 3).
    static void Build(CZonePop* pop, IZones::Zone* zone);
    static float Side(const IZones::BspNode& node, float x, float y) {
        return (x - node.x) * node.dy - (y - node.y) * node.dx;
    }
    static float LineDistSq(const IZones::BspNode& node, float x, float y);
    static uint32_t ContainsPoint(const CZonePop* pop, const IZones::Zone* zone, const Vector2& p);
    static uint32_t ContainsDisc(CZonePop* pop, const IZones::Zone* zone, const Vector2& centre, float radius);
    // Bit 0: part of the segment inside; bit 1: all of it inside.
    static uint32_t ClassifySegment(CZonePop* pop, const IZones::Zone* zone, const Vector2& a, const Vector2& b);

    enum : uint32_t { PartInside = 1, AllInside = 2 };
};

class CZonePop {
public:
    CZonePop();
    ~CZonePop();
    CZonePop(const CZonePop&) = delete;
    CZonePop& operator=(const CZonePop&) = delete;

    // Sets up the arrays and, with a map rectangle, the zone partition over it (cells of 1,536
    // units). 0 (logged) when the partition cannot cover the rectangle. defs: the definitions
    // zones refer to (may be null when only ids 0 are used).
    uint32_t Init(const Rect* mapRect, CZoneDefs* defs);
    void Destroy();
    // Purges unused definitions, gives back every zone's reference and record.
    void DestroyZones();

    // A new zone, or null (logged) when the vertex count is below 3 or the definition id names
    // no definition, or the mask placement does not fit the mask bytes.
    IZones::Zone* AddZone(uint32_t defId, uint32_t vertexCount, const Vector2* vertices, uint32_t seed, float altitude,
                          const IZones::MaskPlacement* placement);
    IZones::Zone* CreateZoneRecord(uint32_t vertexCount, const Vector2* vertices, uint32_t seed, float altitude,
                                   const IZones::MaskPlacement* placement);
    void LinkZone(IZones::Zone* zone);
    Rect ZoneBounds(const IZones::Zone* zone) const;
    void Trim();

    void BuildMask(IZones::Zone* zone, const Rect& bounds);
    uint32_t ClassifyMaskCell(const IZones::Zone* zone, float x, float y);
    // 0 outside, 1 across the border, 3 wholly inside, for a chunk of 96 x 2^level units.
    uint32_t ChunkCoverage(const IZones::Zone* zone, uint32_t level, int32_t cx, int32_t cy) const;
    uint32_t MaskCell(const IZones::Zone* zone, int32_t x, int32_t y) const;
    // 1 when every zone's mask rectangle lies within the mask bytes.
    uint32_t MasksFit() const;

    const Array<uint8_t>& MaskBytes() const { return m_mask; }
    void SetMaskBytes(const uint8_t* bytes, uint32_t n);
    const Array<Vector2>& Vertices() const { return m_vertices; }
    const Vector2* ZoneVertices(const IZones::Zone* zone) const { return m_vertices.Data() + zone->firstVertex; }
    const Array<IZones::BspNode>& Nodes() const { return m_nodes; }
    Array<IZones::BspNode>& NodesMut() { return m_nodes; }
    const Array<IZones::Zone*>& Zones() const { return m_zones; }
    CPartition& Partition() { return m_partition; }
    const Rect& MapRect() const { return m_mapRect; }
    uint32_t HasMapRect() const { return m_hasMapRect; }
    // Clamps masks to the rectangle without configuring the partition.
    void SetMapRect(const Rect& r) {
        m_mapRect = r;
        m_hasMapRect = 1;
    }

    // Work stacks shared by the BSP walks.
    struct SegWork {
        int32_t node;
        Vector2 a, b;
    };
    Array<SegWork>& SegStack() { return m_segStack; }
    Array<int32_t>& DiscStack() { return m_discStack; }

private:
    CZoneDefs* m_defs = nullptr;
    Array<uint8_t> m_mask;
    Array<IZones::BspNode> m_nodes;
    CPartition m_partition;
    Pool m_pool;
    Array<Vector2> m_vertices;
    Array<IZones::Zone*> m_zones;
    Array<SegWork> m_segStack;
    Array<int32_t> m_discStack;
    Rect m_mapRect{};
    uint32_t m_hasMapRect = 0;
};
