// GmMapFrontier: the frontier lines of a world held by two sides. Each side ("kind") has an
// influence field from point sources (the location points of the maps it holds); the line
// where one kind's influence equals the other's is traced on a grid into chains of crossing
// points, and a textured ribbon is laid along each chain on the far side, faded in only where
// the opposing influence is strong. One model per kind; a kind is rebuilt only when something
// it depends on changed (every setter compares with a tolerance, so repeating the same values
// costs nothing).
//
// Positions are the map view's model coordinates: x in map units, y = -(map y).
// GmMapFrontierSet is the holder a map view keeps: the frontier of one world with its kinds'
// materials, its sources refreshed from the maps' allegiances.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <vector>

// A crossing of the traced line with a grid edge.
struct GmFrontierNode {
    int32_t prev, next; // links of its chain (indices; -1 none)
    Vector2 position;
    Vector2 gradient; // of the field there (rising towards the kind's own side)
    float opposing;   // the opposing influence sum there
};

// A ribbon vertex (renderer vertex format 265: position, colour, one coordinate pair).
struct GmFrontierVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GmFrontierVertex) == 24, "ribbon vertices are 24 bytes");

constexpr uint32_t kGmFrontierVertexFormat = 265;
constexpr float kGmFrontierRibbonWidth = 32.0f;

class GmMapFrontier {
public:
    GmMapFrontier(); // cell size 100, alpha range 0..0, falloff (1, 0, 1000, 0)
    ~GmMapFrontier(); // closes every material and model
    GmMapFrontier(const GmMapFrontier&) = delete;
    GmMapFrontier& operator=(const GmMapFrontier&) = delete;

    // Near scale s (k = 1 / s), near radius r0, far radius R (r0 < R), bias.
    void SetFalloff(float nearScale, float nearRadius, float farRadius, float bias);
    void SetCellSize(float cellSize);
    void SetAlphaRange(float low, float high);
    void SetSource(uint32_t map, int32_t side, const Vector2& position);
    void RemoveSource(uint32_t map);
    // The kind (created on demand) takes a new reference to the material (None allowed); its
    // texture repeats every `repeatLength` ribbon widths.
    void SetKindMaterial(uint32_t kind, HGrMaterial material, float repeatLength);
    // Rebuilds the kind's model when dirty; a new reference to the model, or None.
    HGrModel BuildKind(uint32_t kind);

    // The field of a kind at a point: own influence against the others'. The gradient and the
    // opposing sum are written where asked.
    float Field(uint32_t kind, const Vector2& at, Vector2* gradient, float* opposing) const;
    // The traced chains of a kind: each chain's nodes from its first, following `next` (a closed
    // chain once round).
    std::vector<std::vector<GmFrontierNode>> TraceKind(uint32_t kind) const;
    // The ribbon of a kind's chains, as the model would be built.
    void BuildRibbon(uint32_t kind, std::vector<GmFrontierVertex>* vertices, std::vector<uint16_t>* indices) const;
    uint32_t IsDirty(uint32_t kind) const; // 1 for a kind not created yet
    // The side of a map's source; false when the map is no source.
    bool GetSource(uint32_t map, int32_t* side, Vector2* position) const;
    uint32_t GetKindCount() const { return uint32_t(m_kinds.size()); }
    uint32_t GetKindNumber(uint32_t index) const { return m_kinds[index].kind; }

private:
    struct Source {
        uint32_t map;
        int32_t side;
        Vector2 position;
    };
    struct Kind {
        uint32_t kind;
        HGrMaterial material;
        float uScale;
        HGrModel model;
        uint8_t dirty;
    };
    Kind* FindKind(uint32_t kind);
    const Kind* FindKind(uint32_t kind) const;
    Kind& GetKind(uint32_t kind);
    void MarkDirty();
    void Trace(uint32_t kind, std::vector<GmFrontierNode>* nodes, std::vector<int32_t>* chains) const;
    void Ribbon(const std::vector<GmFrontierNode>& nodes, const std::vector<int32_t>& chains, float uScale,
                std::vector<GmFrontierVertex>* vertices, std::vector<uint16_t>* indices) const;

    std::vector<Source> m_sources; // insertion order
    std::vector<Kind> m_kinds;     // creation order
    float m_k = 1.0f;
    float m_nearRadius = 0.0f;
    float m_farRadius = 1000.0f;
    float m_bias = 0.0f;
    float m_farRadiusSquared = 1e6f;
    float m_slope = 0.0f;
    float m_offset = 0.0f;
    float m_nearValue = 1.0f;
    float m_cellSize = 100.0f;
    float m_alphaLow = 0.0f;
    float m_alphaHigh = 0.0f;
};

// The frontier of one world: kinds 0 and 1 on world 2 (the only world held by sides), none on
// the others.
class GmMapFrontierSet {
public:
    explicit GmMapFrontierSet(uint32_t world);
    // Sources from the world's maps: a map whose location point has both words non-zero is a
    // source of its allegiance's side; allegiance 4 removes it.
    void RefreshSources();
    // Appends the built model of each kind of the world (new references); `out` must be empty.
    void CollectModels(Array<HGrModel>* out);
    GmMapFrontier& Frontier() { return m_frontier; }
    uint32_t GetWorld() const { return m_world; }

private:
    GmMapFrontier m_frontier;
    uint32_t m_world;
};

constexpr uint32_t kGmFrontierWorld = 2;
constexpr uint32_t kGmFrontierTexture0 = 265588;
constexpr uint32_t kGmFrontierTexture1 = 265590;
