// ZnDef: zone definitions (class CZoneDefs, records in namespace IZones) and the zone system's
// process-wide values (level cell sizes, the ground-cover size ladder, the level-of-detail scale).
//
// A definition is one allocation: its header, its name text, its layers, the per-model arrays of
// every layer and the model names' text. Ids start at 1 (slot 0 of the id table is never used);
// ids given back by Purge are reused last-in first-out. Definitions come from map files: Create
// checks what the file could get wrong (scale variance, layer model counts, a taken id slot) and
// refuses with a log line instead of asserting. Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"

#include <cstdint>

namespace IZones {

struct ZoneModel;

struct ZoneLayer {
    uint32_t level;         // 0 to 4; level 0 layers are ground cover (their models are textures)
    uint32_t fadeKind;      // as read
    float fadeStart;
    float placementRadius;
    float clearanceRadius;
    float density;
    float scaleVariance;    // 0 to 0.5
    uint32_t noiseKind;     // 0 to 4
    uint32_t modelCount;
    float* choice;          // cumulative choice values
    uint32_t* flags;        // placement flags
    const wchar_t** names;  // model (or texture) names
    ZoneModel** models;     // filled by the population
    float* fadeDistances;   // filled by the population
};

struct ZoneDef {
    const wchar_t* name;    // lower case, or null
    uint32_t id;
    uint32_t users;
    uint32_t layerCount;
    wchar_t* nameText;
    ZoneLayer* layers;
    HashLink link;          // in the name hash (named definitions only)
    uint32_t modelCount;    // over all layers
    uint32_t blockBytes;
};

// Level cell sizes (world units) and the count of levels.
constexpr uint32_t kLevels = 5;
extern const uint32_t kLevelCellSize[kLevels];
// The ground-cover texture size ladder: (width, height) of size class k.
extern const uint32_t kGroundCoverSizes[16][2];

} // namespace IZones

// The level-of-detail scale for zone systems created afterwards (the map's full-detail option
// sets 2, otherwise 1); values below 1 become 1.
void ZnSetLodScale(uint32_t scale);
uint32_t ZnGetLodScale();

// Keeps each name once, in first-seen order (names compared exactly).
void ZnUniqueNames(Array<const wchar_t*>* names);

class CZoneDefs {
public:
    struct NameTraits {
        using Key = const wchar_t*;
        static uint32_t HashOf(const Key& key);
        static bool Matches(const IZones::ZoneDef& e, const Key& key);
    };

    CZoneDefs() = default;
    ~CZoneDefs() { Destroy(); }
    CZoneDefs(const CZoneDefs&) = delete;
    CZoneDefs& operator=(const CZoneDefs&) = delete;

    // Builds the tables (with the unused slot 0); lodScale is the streaming grid's scale.
    void Init(uint32_t lodScale);
    // Purges, then frees the tables (definitions still in use are freed too, logged).
    void Destroy();

    // A new definition, or null (logged) when the input breaks the rules above. names: the
    // model names, consecutive zero-terminated strings, one per model over all layers.
    IZones::ZoneDef* Create(uint32_t id, const wchar_t* name, uint32_t layerCount, const uint32_t* fadeKinds,
                            const float* placementRadii, const float* clearanceRadii, const float* densities,
                            const float* scaleVariances, const uint8_t* noiseKinds, const uint32_t* modelCounts,
                            const float* choice, const uint32_t* flags, const wchar_t* names);
    void AddRef(IZones::ZoneDef* def);
    void Release(IZones::ZoneDef* def);
    // Destroys every definition without users; their ids go on the free list.
    void Purge();
    // Level-0 model names of every definition (with users only, when the flag is set), each once.
    void CollectGroundCover(uint32_t onlyUsed, Array<const wchar_t*>* out) const;

    IZones::ZoneDef* Find(uint32_t id) const;
    IZones::ZoneDef* FindByName(const wchar_t* name) const;
    uint32_t Count() const; // live definitions
    uint32_t ChangeCounter() const { return m_changes; }
    uint32_t LodScale() const { return m_lodScale; }

    static uint32_t LevelForRadius(float radius);
    static float FadeStart(uint32_t lodScale, uint32_t level, uint32_t kind);
    float FadeStart(uint32_t level, uint32_t kind) const { return FadeStart(m_lodScale, level, kind); }

private:
    void Free(IZones::ZoneDef* def);

    Array<IZones::ZoneDef*> m_byId;
    Hash<IZones::ZoneDef, NameTraits> m_byName;
    Array<uint32_t> m_freeIds;
    uint32_t m_changes = 0;
    uint32_t m_lodScale = 1;
    uint32_t m_ready = 0;
};
