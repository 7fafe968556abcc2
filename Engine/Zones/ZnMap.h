// ZnMap: the zone streaming grid (class CZoneMap). Five levels cover the world with square cells
// of 96 x 2^level units; each keeps a window of cells around the camera in a ring, so that a
// camera move populates only the cells entering a window and releases only those leaving it.
// Level 0 holds ground cover, merged into clusters of 4 x 4 cells that sample one texture atlas
// (ZnMapCluster.cpp); levels 1 to 4 hold models, faded with distance and, at levels 2 to 4,
// when they stand between the eye and the target.
//
// Instances live in five pools (pool n holds runs of n records) with free lists, so a cell
// never allocates on its own. A cell word is 0, or count (bits 29-31), used candidate slots
// (bits 24-28) and run index (bits 0-23). Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnZone.h"

#include <cstdint>

namespace IZones {

struct Window {
    int32_t x0, y0, x1, y1; // half-open, absolute level cells

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const Window& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

struct GridLevel {
    Window window;
    Window extent;
    Array<uint32_t> cells;
    uint32_t width, height;   // ring size: 2 x the view radius
    int32_t originX, originY; // the window corner ring offset (0, 0) stands for
    int32_t offsetX, offsetY;
};

struct AtlasEntry {
    HGrGeoset geoset;
    Vector3 u; // slot x / atlas width, 0, element width / atlas width
    Vector3 v; // 0, slot y / atlas height, element height / atlas height
    uint32_t flags; // bit 0: lit by the terrain light texture
};

struct Cluster {
    float centreX, centreY;
    float height;
    float lightX, lightY; // light-block offsets
    HGrModel model;
    uint8_t alpha;
    uint8_t flags; // bit 0 lit, bit 1 needs the light transform
};

struct AtlasSize {
    uint32_t width, height;
};

} // namespace IZones

// The ground-cover size ladder (17 classes, each twice the area of the one before).
extern const uint32_t kZnSizeLadder[17][2];

// Small integer-vector services.
struct ZnVec2i {
    int32_t x, y;
    bool operator==(const ZnVec2i& o) const { return x == o.x && y == o.y; }
    bool operator!=(const ZnVec2i& o) const { return !(*this == o); }
};
ZnVec2i ZnVec2iDiv(ZnVec2i v, int32_t d);
ZnVec2i ZnVec2iAnd(ZnVec2i v, int32_t m);
ZnVec2i ZnVec2iShr(ZnVec2i v, uint32_t s);

// Ground cover: accepted when 8 <= height <= width <= 2 x height and both at most 512; any
// other size counts as 8 x 8.
void ZnClampGroundTextureSize(uint32_t* width, uint32_t* height);
// Packs textures of the given sizes into one atlas; positions get each texture's slot. More than
// one 2048 x 2048 atlas logs and puts every texture at (0, 0).
IZones::AtlasSize ZnPackAtlas(uint32_t count, const uint32_t (*sizes)[2], uint32_t (*positions)[2]);
// The two texture-coordinate rows of a slot.
void ZnAtlasTexRows(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const IZones::AtlasSize& atlas, Vector3* u,
                    Vector3* v);
// The stand-in of an element that does not load: an upright 32 x 32 quad and a fully
// transparent DXT3 texture of the element's size.
HGrGeoset ZnPlaceholderQuad();
HGrTexture ZnTransparentTexture(uint32_t width, uint32_t height);
// A DXT3 texture of the atlas size with every element blitted to its slot.
HGrTexture ZnAtlasCreate(const IZones::AtlasSize& atlas, uint32_t count, const HGrTexture* textures,
                         const uint32_t (*positions)[2]);

class CZoneMap {
public:
    CZoneMap() = default;
    ~CZoneMap() { Destroy(); }
    CZoneMap(const CZoneMap&) = delete;
    CZoneMap& operator=(const CZoneMap&) = delete;

    void Attach(CZonePop* pop, CZoneModels* models, CZoneDefs* defs) {
        m_pop = pop;
        m_models = models;
        m_defs = defs;
    }
    // Without the full flag (bloating) nothing is sized.
    void Init(const Rect& mapRect, uint32_t mapFlags, uint32_t full);
    void InitLevel(uint32_t level);
    void Prime();
    void LoadAll();
    void Update(const Vector3& eye, const Vector3& target);
    void Recentre(uint32_t level, ZnVec2i centre);
    void RenderList(uint32_t view, float elapsed, float windSpeed, uint32_t frame, Array<HGrModel>* list);
    void Destroy();
    void SetPaused(uint32_t paused) { m_paused = paused; }
    uint32_t Paused() const { return m_paused; }

    // Ring windows.
    static uint32_t ViewRadiusCells(uint32_t level, uint32_t scale);
    uint32_t ViewRadius(uint32_t level) const { return ViewRadiusCells(level, m_scale); }
    float FadeEnd(uint32_t level) const;
    uint32_t* CellAt(uint32_t level, int32_t x, int32_t y);
    void ShiftRing(uint32_t level, int32_t dx, int32_t dy);
    void ResetRing(uint32_t level, int32_t x, int32_t y);
    void LoadRect(uint32_t level, const IZones::Window& r);
    void UnloadRect(uint32_t level, const IZones::Window& r);
    void UnloadCell(uint32_t level, int32_t x, int32_t y);

    // Instance storage.
    uint32_t AllocRun(uint32_t n);
    void FreeRun(uint32_t n, uint32_t index);
    void StoreInstances(uint32_t level, int32_t x, int32_t y, uint32_t count, uint32_t slots,
                        const IZones::ZoneInstance* records);
    // The records of a cell (null and 0 when empty); slots gets the used-slot flags.
    IZones::ZoneInstance* CellInstances(uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* slots);
    uint32_t InWindow(uint32_t level, int32_t x, int32_t y) const;

    // Fades (levels 1 to 4).
    void InitialFade(IZones::ZoneInstance* instance) const;
    void UpdateFade(IZones::ZoneInstance* instance, float elapsed, uint32_t drawn, const HGrModel* models);
    uint32_t WithinView(const IZones::ZoneInstance* instance) const;
    float FadeStartOf(const IZones::ZoneInstance* instance) const;

    // Gathering.
    void Gather();
    void GatherLevel(uint32_t level, ZnVec2i block);
    void GatherClusters(ZnVec2i block);

    // Ground cover (ZnMapCluster.cpp).
    void BuildAtlas();
    void BuildClustersRect(const IZones::Window& r);
    void BuildCluster(const IZones::Window& cells, IZones::Cluster* cluster);
    void ClusterPlace(const IZones::Window& cells, float heightSum, uint32_t heightCount, IZones::Cluster* cluster);
    HGrMaterial ClusterMaterial(HGrTexture light, IZones::Cluster* cluster, uint32_t lit);
    HGrMaterial ProgramMaterial(HGrTexture light, uint32_t lit, uint32_t caps);
    void SetMaterialState(uint32_t state) { m_materialState = state; }
    void FadeCluster(IZones::Cluster* cluster);
    void ClusterLightTransform(IZones::Cluster* cluster);
    void UpdateWind(float elapsed, float windSpeed);
    void ReleaseClustersRect(const IZones::Window& r);
    void ReleaseClusters();
    IZones::Cluster* ClusterAt(int32_t bx, int32_t by);

    // Read access for the interface and tests.
    const IZones::GridLevel& Level(uint32_t level) const { return m_levels[level]; }
    void SetWindow(uint32_t level, const IZones::Window& w) { m_levels[level].window = w; }
    const Array<IZones::ZoneInstance*>& Visible(uint32_t view) const { return m_visible[view]; }
    const Array<IZones::Cluster*>& VisibleClusters(uint32_t view) const { return m_visibleClusters[view]; }
    const Array<IZones::AtlasEntry>& Atlas() const { return m_atlas; }
    HGrTexture AtlasTexture() const { return m_atlasTexture; }
    const IZones::AtlasSize& AtlasDims() const { return m_atlasSize; }
    const Vector3& LastEye() const { return m_eye; }
    void SetLastEye(const Vector3& eye) { m_eye = eye; }
    uint32_t Scale() const { return m_scale; }
    uint32_t MaterialState() const { return m_materialState; }
    float WindPhase() const { return m_windPhase; }
    void MarkForGathering() { m_gatherMark = 1; }
    uint32_t NeedsGathering() const { return m_gatherMark; }
    const Rect& MapRect() const { return m_mapRect; }
    uint32_t MapFlags() const { return m_mapFlags; }
    uint32_t PoolRecords(uint32_t n) const { return m_pools[n - 1].Count(); }
    uint32_t Sized() const { return m_sized; }

private:
    CZonePop* m_pop = nullptr;
    CZoneModels* m_models = nullptr;
    CZoneDefs* m_defs = nullptr;
    Rect m_mapRect{};
    uint32_t m_mapFlags = 0;
    IZones::GridLevel m_levels[IZones::kLevels]{};
    Vector3 m_eye{};
    Vector3 m_target{};
    Vector3 m_viewDir{};
    float m_viewLength = 0;
    Array<IZones::ZoneInstance> m_pools[5];
    int32_t m_freeHeads[5] = {-1, -1, -1, -1, -1};
    uint32_t m_gatherMark = 0;
    uint32_t m_paused = 0;
    uint32_t m_scale = 1;
    float m_windPhase = 0;
    uint32_t m_materialState = 1;
    Array<IZones::AtlasEntry> m_atlas;
    Array<IZones::Cluster> m_clusters;
    uint32_t m_clustersAcross = 0, m_clustersDown = 0;
    uint32_t m_afsId = 0;
    HGrTexture m_atlasTexture{};
    IZones::AtlasSize m_atlasSize{};
    Array<IZones::ZoneInstance*> m_visible[2];
    Array<IZones::Cluster*> m_visibleClusters[2];
    uint32_t m_sized = 0;
    uint32_t m_loggedUnregistered = 0;
};
