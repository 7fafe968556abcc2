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
#include "Base/rtl/Hash.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Model/MdlApi.h"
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

// One placed object (at most five per placement chunk), kept by the streaming grid.
struct ZoneInstance {
    HModel model;        // levels 1 to 4 (None while recording)
    uint32_t textureId;  // level 0: the ground-cover texture; in a free run: the next free run
    uint8_t level;
    uint8_t modelIndex;  // within its layer
    uint16_t unused;
    Vector3 position;
    Vector3 forward;
    Vector3 up;
    float timer;         // fade timer, starts at 1.5
    float opacity;       // starts at 1
    ZoneLayer* layer;
    uint32_t lastFrame;  // last animated frame, starts at -1
};

// What recording hands the path and sight builders for one placed object.
struct ExportRecord {
    const wchar_t* name;
    Vector3 position;
    Vector3 forward;
    Vector3 up;
    float size;          // scale x the model's first size value
    float scale;
};
static_assert(sizeof(void*) != 4 || sizeof(ExportRecord) == 48, "48-byte export records");

// A placement chunk already recorded (key: cy ^ ((cx ^ (level << 8)) << 8)).
struct PlacementChunk {
    HashLink link;
    uint32_t key;
};

// The placement flags of a model (per model of a layer).
enum : uint32_t {
    PlaceNoHeightTest = 0x1,
    PlaceNotRecorded = 0x2,
    PlaceOnNormal = 0x4,
    PlaceDownSlope = 0x8,
    PlaceGentleSlope = 0x10,
    PlaceSoftNormal = 0x20,
    PlaceAtAltitude = 0x40,
    PlaceBelowAltitude = 0x80,
    PlaceDeepBelow = 0x100,
    PlaceOnFlag2Materials = 0x200,
    PlaceOnlyFlag40Materials = 0x400,
    PlaceScaleDown = 0x800,
};

constexpr uint32_t kChunkSlots = 5;

} // namespace IZones

namespace ITerrain {
class CTerrain;
}
class CZoneMap;
class CZoneModels;
class CZonePop;

// The noise of a layer at a key: kind 0 draws from the generator; 1 to 3 read the lattice; 4 is 1.
float ZnNoise(uint32_t kind, int32_t kx, int32_t ky, Lcg* lcg);
// The lattice bilinearly interpolated at (kx x f, ky x f), indices modulo 16.
float ZnLatticeNoise(int32_t kx, int32_t ky, float f);
// The first model whose cumulative value reaches a draw; the last when none does.
uint32_t ZnChooseModel(uint32_t count, const float* cumulative, Lcg* lcg);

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

    // ---- Population ----------------------------------------------------------------------
    // The grid that keeps the instances and the registries that give models and textures.
    void Attach(CZoneMap* map, CZoneModels* models) {
        m_map = map;
        m_models = models;
    }
    void SetTerrain(ITerrain::CTerrain* terrain) { m_terrain = terrain; }
    ITerrain::CTerrain* Terrain() const { return m_terrain; }
    void SetEnvironment(void* environment) { m_environment = environment; }
    void* Environment() const { return m_environment; }
    CZoneModels* Models() const { return m_models; }
    CZoneDefs* Defs() const { return m_defs; }

    // Grows the objects of one placement chunk entering a window of the grid.
    void PopulateCell(uint32_t level, int32_t cx, int32_t cy);
    // Recording on (an output list, with the filter value) or off (null, which also forgets the
    // chunks recorded so far). While recording no model is created.
    void SetRecording(Array<IZones::ExportRecord>* out, uint32_t filter);
    uint32_t Recording() const { return m_recording != nullptr; }

    Rect ChunkRect(uint32_t level, int32_t cx, int32_t cy) const;
    IPartition::CellRect ChunkPartitionCells(uint32_t level, int32_t cx, int32_t cy) const;
    // 2: reject; 1: the site lies on fully dark ground; 0: fine.
    uint32_t CheckSite(const Vector2& p, float r, float altitude, uint32_t flags);
    uint32_t Collides(const Vector2& p, float r, uint32_t level, int32_t cx, int32_t cy) const;
    // The forward and up vectors of an object of yaw a with placement flags f on ground normal n.
    static void Orient(float yaw, uint32_t flags, const Vector3& normal, Vector3* forward, Vector3* up);

    struct Triple {
        IZones::Zone* zone;
        IZones::ZoneLayer* layer;
        uint32_t coverage;
    };

private:
    void GatherZones(uint32_t level, int32_t cx, int32_t cy);
    void PopulateChunk(uint32_t level, int32_t cx, int32_t cy);
    void EnsureModel(IZones::ZoneLayer* layer, uint32_t index);
    void PlaceInstance(IZones::ZoneInstance* record, uint32_t recordedBefore, const Vector2& p, IZones::Zone* zone,
                       IZones::ZoneLayer* layer, uint32_t index, uint32_t dark);
    float GroundHeight(float x, float y, Vector3* normal) const;

    CZoneMap* m_map = nullptr;
    CZoneModels* m_models = nullptr;
    ITerrain::CTerrain* m_terrain = nullptr;
    void* m_environment = nullptr;
    Lcg m_lcg;
    Array<IZones::Zone*> m_chunkZones;
    Array<Triple> m_triples;
    Array<IZones::ExportRecord>* m_recording = nullptr;
    uint32_t m_filter = 0;
    Hash<IZones::PlacementChunk, HashByMember<IZones::PlacementChunk, uint32_t, &IZones::PlacementChunk::key>>
        m_recorded;
    Pool m_recordedPool;
    uint32_t m_recordedReady = 0;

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
