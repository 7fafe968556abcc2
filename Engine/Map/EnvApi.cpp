// EnvApi: settings defaults, the name pool, the environment's state, regional blending, fades,
// the fireworks switch, the accessors and row 9.
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Zones/ZnApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlApi.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Keeps a map's environment and works out each frame which settings apply at the target point. The
// chunk functions put an EnvState into a MapRecord, and EnvStart enters its regions in the
// partition and sends the first haze. EnvUpdate then gathers nearby regions, weighs them, blends
// six groups of values over the base, passes the result to post-processing, haze, wind, clouds,
// light, sky and water, and stores it in current for EnvRender and the accessors. Texture names
// are shared through a reference-counted pool.
constexpr char kSource[] = "EnvApi";

// ---- The name pool ----

struct PooledName {
    HashLink link;
    // EnvNameIntern calls not yet matched by EnvNameRelease; at zero the entry and its text are
    // freed.
    uint32_t refs;
    wchar_t* name;
    struct Traits {
        using Key = const wchar_t*;
        static uint32_t HashOf(const wchar_t* const& key) { return StrHashIW(key); }
        static bool Matches(const PooledName& e, const wchar_t* const& key) { return StrCompareIW(e.name, key) == 0; }
    };
};

Hash<PooledName, PooledName::Traits>* s_pool = nullptr;
EnvSettings s_defaults;
uint32_t s_started = 0;
// Multiplier for the haze distances, shared by all environments. Each EnvState keeps the value it
// last applied in drawScaleInForce, so EnvUpdate can tell when this one has changed.
float s_drawScale = 1.0f;
// Runs on across environments and advances only while EnvUpdate recomputes the wind.
float s_windClock = 0.0f;
Array<EnvRegion*>* s_scratch = nullptr;

// Matches by pointer, not by text: the pointer EnvNameIntern returned is found, a copy with the
// same letters is not. The text is still read for the hash, so the pointer must be valid.
PooledName* FindPooled(const wchar_t* name) {
    if (!s_pool || !name) return nullptr;
    return s_pool->FindHashed(StrHashIW(name), [name](const PooledName& e) { return e.name == name; });
}

// ---- Blending ----

struct Accumulator {
    // Sum of the weights added so far, the divisor that turns sum into averages.
    float total;
    // Must hold the largest group. That is water, with 9 values and 2 colours of 4 bytes, 17
    // floats.
    float sum[24];
};

// The blended components of a group, in accumulator order.
uint32_t Components(uint32_t group, const EnvSettings& s, float* out) {
    uint32_t n = 0;
    switch (group) {
    case 0: // post-processing
        out[n++] = s.postA;
        out[n++] = s.postB;
        out[n++] = s.postC;
        for (uint8_t c : s.postColour) out[n++] = c;
        break;
    case 1: // haze
        for (uint8_t c : s.hazeColour) out[n++] = c;
        out[n++] = s.hazeStart;
        out[n++] = s.hazeEnd;
        out[n++] = s.heightHazeFirst;
        out[n++] = s.heightHazeSecond;
        break;
    case 2: // light
        for (uint8_t c : s.ambientColour) out[n++] = c;
        out[n++] = s.ambientIntensity;
        for (uint8_t c : s.lightColour) out[n++] = c;
        out[n++] = s.lightIntensity;
        break;
    case 3: // sky
        out[n++] = s.skyDomeScale;
        out[n++] = s.skyHazeOffset;
        out[n++] = s.skyHazeHeight;
        out[n++] = s.skyScroll[0];
        out[n++] = s.skyScroll[1];
        out[n++] = s.sunSize;
        break;
    case 4: // water
        for (float v : s.waterValues) out[n++] = v;
        for (uint32_t k = 0; k < 2; ++k)
            for (uint8_t c : s.waterColour[k]) out[n++] = c;
        break;
    default: // wind
        out[n++] = s.windDirection;
        out[n++] = s.windPitch;
        out[n++] = s.windGust;
        out[n++] = s.windSpeed;
        break;
    }
    return n;
}

// Rounds to the nearest byte, so 127.5 gives 128. The negated test also sends NaN to 0, and the
// clamps keep the cast in range.
uint8_t RoundColour(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v + 0.5f);
}

// Writes values back in the order Components read them. A field added or moved in one must be
// changed in the other, or values land in the wrong fields. Colours are blended as floats and
// rounded only here. Fields not listed, such as lightAngle and skyTexture, are left as they were.
void Resolve(uint32_t group, const float* v, EnvSettings* s) {
    uint32_t n = 0;
    switch (group) {
    case 0:
        s->postA = v[n++];
        s->postB = v[n++];
        s->postC = v[n++];
        for (uint8_t& c : s->postColour) c = RoundColour(v[n++]);
        break;
    case 1:
        for (uint8_t& c : s->hazeColour) c = RoundColour(v[n++]);
        s->hazeStart = v[n++];
        s->hazeEnd = v[n++];
        s->heightHazeFirst = v[n++];
        s->heightHazeSecond = v[n++];
        break;
    case 2:
        for (uint8_t& c : s->ambientColour) c = RoundColour(v[n++]);
        s->ambientIntensity = v[n++];
        for (uint8_t& c : s->lightColour) c = RoundColour(v[n++]);
        s->lightIntensity = v[n++];
        break;
    case 3:
        s->skyDomeScale = v[n++];
        s->skyHazeOffset = v[n++];
        s->skyHazeHeight = v[n++];
        s->skyScroll[0] = v[n++];
        s->skyScroll[1] = v[n++];
        s->sunSize = v[n++];
        break;
    case 4:
        for (float& f : s->waterValues) f = v[n++];
        for (uint32_t k = 0; k < 2; ++k)
            for (uint8_t& c : s->waterColour[k]) c = RoundColour(v[n++]);
        break;
    default:
        s->windDirection = v[n++];
        s->windPitch = v[n++];
        s->windGust = v[n++];
        s->windSpeed = v[n++];
        break;
    }
}

constexpr uint32_t kGroupCount = 6;
// Indexed by the group number used in Components and Resolve, so the orders must agree. Clouds
// have no entry; EnvUpdate takes their values from a single region.
constexpr uint32_t kGroupBits[kGroupCount] = {EnvOverridePostProc, EnvOverrideHaze,  EnvOverrideLight,
                                               EnvOverrideSky,      EnvOverrideWater, EnvOverrideWind};

// Adds one weighted set of values to a running average. With hazeStart 5000 at weight 0.25 and
// 1000 at 0.75, the sum is 1250 + 750 = 2000 and the total 1.
void AddTo(Accumulator* acc, uint32_t group, const EnvSettings& s, float w) {
    float v[24];
    const uint32_t n = Components(group, s, v);
    acc->total += w;
    for (uint32_t k = 0; k < n; ++k) acc->sum[k] += w * v[k];
}

// Packs three bytes under full alpha, the first byte lowest. The default haze colour 128, 128, 96
// becomes 0xFF608080.
Color32 Colour(const uint8_t c[3]) {
    return 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}

// The draw scale is applied here and not stored in the settings, so a new scale needs a resend
// even when the settings are equal.
void SendHaze(const EnvSettings& s) {
    if (!GrDeviceExists()) return;
    const Color32 colour = Colour(s.hazeColour);
    GrDeviceSetHaze(HGrDevice::None, &colour, s.hazeStart * s_drawScale, s.hazeEnd * s_drawScale);
}

// Both heights change sign on the way to the device: the default -1000 is sent as 1000.
void SendHazeHeight(const EnvSettings& s) {
    if (GrDeviceExists()) GrDeviceSetHazeHeight(HGrDevice::None, -s.heightHazeFirst, -s.heightHazeSecond);
}

// Comparing pointers is enough for pooled names, since the pool keeps one copy of each.
bool SameNames(const wchar_t* a, const wchar_t* b) { return a == b; }

void WaterValues(const EnvState* env, const EnvSettings& s, MapWaterSettings* out) {
    std::memset(out, 0, sizeof *out);
    out->level = s.waterLevel;
    out->radius = EnvSkyRadius;
    out->amplitude = s.waterValues[0];
    out->slot2Scale = s.waterValues[1];
    out->slot2Second = s.waterValues[2];
    out->slot2Speed = s.waterValues[3];
    out->slot0Scale = s.waterValues[4];
    out->slot0Speed = s.waterValues[5];
    out->fresnel = s.waterValues[6];
    out->specular = s.waterValues[7];
    out->mappingScale = s.waterValues[8];
    const float x = env->windDirection.x, y = env->windDirection.y;
    const float len = std::sqrt(x * x + y * y);
    // Only the horizontal part of the wind is used, scaled to unit length. If that part is zero,
    // the direction stays at the zeros set above.
    if (len > 0.0f) {
        out->direction[0] = x / len;
        out->direction[1] = y / len;
    }
    std::memcpy(out->pattern, s.waterColour[0], 4);
    std::memcpy(out->model, s.waterColour[1], 4);
}

// Turns down names that are too long for a packed name or have no file id. The result is the
// caller's own pointer, not a pooled one.
const wchar_t* PackedOrNull(const wchar_t* name) {
    if (!name || StrLenW(name) >= kFilePackedNameSize || FileIdFromName(name) == 0) return nullptr;
    return name;
}

// An index outside the array, including a tag's -1, means the base.
EnvRegion* RegionAt(EnvState* env, int32_t index) {
    return index < 0 || uint32_t(index) >= env->regions.Count() ? &env->base : env->regions[uint32_t(index)];
}

} // namespace

// ---- Settings and names ----

void EnvStartup() {
    // Repeated calls return here, so EnvDefaultSettings, EnvNameIntern and the EnvState
    // constructor can each call this without relying on start-up order.
    if (s_started) return;
    s_started = 1;
    s_pool = new Hash<PooledName, PooledName::Traits>();
    s_pool->Init(offsetof(PooledName, link), 64);
    s_scratch = new Array<EnvRegion*>();
    s_scratch->SetStep(64);
    EnvSettings& d = s_defaults;
    // Clearing first leaves the name pointers null, so copying the defaults into a new environment
    // needs no name references.
    std::memset(&d, 0, sizeof d);
    d.overrides = 0xFFFFFFFFu;
    d.cloudDensity = 1.0f;
    d.cloudAltitude = 1600.0f;
    d.cloudScale = 4.0f;
    d.cloudSpeed = 0.5f;
    d.postB = 1.0f;
    d.postColour[0] = d.postColour[1] = d.postColour[2] = 255;
    d.hazeColour[0] = 128;
    d.hazeColour[1] = 128;
    d.hazeColour[2] = 96;
    d.hazeStart = 5000.0f;
    d.hazeEnd = 15000.0f;
    d.heightHazeFirst = d.heightHazeSecond = -1000.0f;
    d.ambientColour[0] = 255;
    d.ambientColour[1] = 200;
    d.ambientColour[2] = 200;
    d.ambientIntensity = 0.7f;
    d.lightColour[0] = 128;
    d.lightColour[1] = 255;
    d.lightColour[2] = 255;
    d.lightIntensity = 0.8f;
    d.lightAngle = 0.7853982f;
    d.skyDomeScale = 1.0f;
    d.waterKind = 1;
    d.waterFlags = 7;
    for (uint32_t k = 0; k < 6; ++k) d.waterValues[k] = 1.0f;
    d.waterValues[6] = 0.5f;
    d.waterValues[7] = 0.0f;
    d.waterValues[8] = 0.5f;
    const uint8_t c1[4] = {208, 176, 128, 192}, c2[4] = {128, 128, 128, 96};
    std::memcpy(d.waterColour[0], c1, 4);
    std::memcpy(d.waterColour[1], c2, 4);
}

const EnvSettings& EnvDefaultSettings() {
    EnvStartup();
    return s_defaults;
}

// Returns the shared pointer for a name and adds a reference, which the caller gives back with
// EnvNameRelease. Names that StrCompareIW finds equal share one entry, and later callers get the
// spelling stored first. The text is duplicated, so the caller's buffer need not outlive the call.
const wchar_t* EnvNameIntern(const wchar_t* name) {
    if (!name) return nullptr;
    EnvStartup();
    const uint32_t h = StrHashIW(name);
    PooledName* e = s_pool->FindHashed(h, [name](const PooledName& p) { return StrCompareIW(p.name, name) == 0; });
    if (e) {
        ++e->refs;
        return e->name;
    }
    e = new PooledName();
    e->refs = 1;
    e->name = StrDupW(name);
    s_pool->Add(e, h);
    return e->name;
}

// Drops one reference and frees the entry with the last one. Null is accepted; a pointer that
// isn't in the pool trips the assertion.
void EnvNameRelease(const wchar_t* name) {
    PooledName* e = FindPooled(name);
    ED_ASSERT(!name || e != nullptr, kSource, 10);
    if (!e || --e->refs) return;
    // The hash link lives inside the entry, so it is unlinked before it is deleted.
    s_pool->Remove(e);
    delete[] e->name;
    delete e;
}

uint32_t EnvNameRefCount(const wchar_t* name) {
    PooledName* e = FindPooled(name);
    return e ? e->refs : 0;
}

namespace {
// Maps 0 to 7 to the pooled names of a settings record. A new name field needs a case here and a
// higher count in the two loops below, or its references are neither taken nor released.
const wchar_t** NameSlots(EnvSettings* s, uint32_t k) {
    switch (k) {
    case 0: return &s->cloudTexture;
    case 1: return &s->extraTexture;
    case 2: return &s->skyTexture[0];
    case 3: return &s->skyTexture[1];
    case 4: return &s->skyTexture[2];
    case 5: return &s->sunTexture;
    case 6: return &s->waterTexture[0];
    default: return &s->waterTexture[1];
    }
}
} // namespace

// Makes a plain copy of a settings record an owner of its names. Interning a name already in the
// pool returns the same pointer, so only the counts change.
void EnvSettingsAddRefNames(EnvSettings* settings) {
    for (uint32_t k = 0; k < 8; ++k) {
        const wchar_t** slot = NameSlots(settings, k);
        *slot = EnvNameIntern(*slot);
    }
}

// Each slot is nulled, so releasing the same record again does nothing.
void EnvSettingsReleaseNames(EnvSettings* settings) {
    for (uint32_t k = 0; k < 8; ++k) {
        const wchar_t** slot = NameSlots(settings, k);
        EnvNameRelease(*slot);
        *slot = nullptr;
    }
}

// ---- State ----

EnvState::EnvState() : partition(uint32_t(offsetof(EnvRegion, entry))) {
    EnvStartup();
    base.settings = s_defaults;
    regions.SetStep(32);
    tags.Init(offsetof(EnvTag, link), 16);
    clouds.entries.SetStep(8);
    clouds.env = this;
    sky.entries.SetStep(8);
    sky.cache.SetStep(8);
    sky.env = this;
}

EnvState::~EnvState() = default;

const EnvSettings& EnvSettingsOf(const EnvState* env, int32_t region) {
    return region < 0 || uint32_t(region) >= env->regions.Count() ? env->base.settings
                                                                  : env->regions[uint32_t(region)]->settings;
}

// Makes an environment with default settings and no regions, started without terrain or water.
EnvState* EnvCreate(const Rect& mapRect) {
    EnvState* env = new EnvState();
    EnvStart(env, mapRect, nullptr, nullptr);
    return env;
}

// Readies a filled environment for EnvUpdate. A null terrain skips the cloud preparation, and a
// null water skips setting its textures.
void EnvStart(EnvState* env, const Rect& mapRect, const void* terrain, void* water) {
    ED_ASSERT(env != nullptr, kSource, 20);
    env->rect = mapRect;
    // A plain copy that takes no name references. current borrows pointers owned by base and the
    // regions, which is why EnvFree releases no names for it.
    env->current = env->base.settings;
    env->windDirection = {1.0f, 0.0f, 0.0f};
    env->drawScaleInForce = s_drawScale;
    EnvLightCreate(&env->light, mapRect, EnvLightInfoOf(env->base.settings));
    env->sky.env = env;
    env->sky.radius = EnvSkyRadius;
    if (terrain) EnvCloudsPrepare(env, terrain);
    env->partition.SetQueryStamp(0);
    // When the rectangle doesn't fit, no bounds are set and no region is entered. EnvUpdate checks
    // IsConfigured before it queries.
    if (CPartition::BoundsFit(mapRect, 16)) {
        env->partition.SetBounds(mapRect, 16);
        for (uint32_t k = 0; k < env->regions.Count(); ++k) {
            EnvRegion* r = env->regions[k];
            // The sky and cloud weight lists store this index, so it must equal the region's
            // position in the array.
            r->index = int32_t(k);
            // Polygon regions are entered by a circle too; EnvRegionWeight does the exact test
            // later.
            env->partition.UpdateCircle(r, {r->settings.centreX, r->settings.centreY},
                                        std::sqrt(r->settings.outerRadiusSq));
        }
    } else if (env->regions.Count()) {
        LogPrintfA(LogProblem, "Environment: the map rectangle does not fit a partition; regions are ignored");
    }
    if (water) {
        MapWater* w = static_cast<MapWater*>(water);
        if (env->base.settings.waterTexture[0]) MapWaterSetBaseTexture(w, env->base.settings.waterTexture[0]);
        if (env->base.settings.waterTexture[1]) MapWaterSetBumpTexture(w, env->base.settings.waterTexture[1]);
    }
    // EnvUpdate sends haze only when it differs from current, so the starting values have to be
    // sent here.
    SendHaze(env->base.settings);
    SendHazeHeight(env->base.settings);
}

void EnvFree(EnvState* env) {
    if (!env) return;
    // Stopping the show first moves the names held in saved back into base, where the release
    // below reaches them.
    if (env->fireworks) EnvFireworksStop(env);
    while (EnvTag* tag = env->tags.First()) {
        env->tags.Remove(tag);
        delete tag;
    }
    // The partition links to entries inside the regions, so it is emptied before they are deleted.
    env->partition.Clear();
    EnvSettingsReleaseNames(&env->base.settings);
    for (uint32_t k = 0; k < env->regions.Count(); ++k) {
        EnvSettingsReleaseNames(&env->regions[k]->settings);
        delete env->regions[k];
    }
    env->regions.Truncate(0);
    EnvLightDestroy(&env->light);
    EnvSkyDestroy(&env->sky);
    EnvCloudsDestroy(&env->clouds);
    delete env;
}

void EnvDestroy(EnvState* env) {
    if (!env) return;
    EnvFree(env);
    if (GrDeviceExists()) {
        const Color32 black = 0;
        GrDeviceSetHaze(HGrDevice::None, &black, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(HGrDevice::None, 0.0f, 0.0f);
    }
    PostProcReset();
}

// Circles fade by squared distance: with radii 100 and 200, a point 150 from the centre gets
// (40000 - 22500) / 30000, about 0.58. Polygons fade inward from the edge: with a fade distance of
// 100, a point 50 inside gets 2500 / 10000 = 0.25. Both stop at 1. A point exactly on a circle's
// outer radius gets 0, which still counts as inside.
float EnvRegionWeight(const EnvRegion& region, const Vector2& p) {
    const EnvSettings& s = region.settings;
    if (region.polygon.Count() == 0) {
        const float dx = p.x - s.centreX, dy = p.y - s.centreY;
        const float d2 = dx * dx + dy * dy;
        if (d2 > s.outerRadiusSq) return -1.0f;
        if (d2 < s.innerRadiusSq) return 1.0f;
        const float span = s.outerRadiusSq - s.innerRadiusSq;
        // Equal radii leave no fade band; returning 1 avoids a division by zero.
        return span > 0.0f ? (s.outerRadiusSq - d2) / span : 1.0f;
    }
    if (!PolyContainsPoint(p, region.polygon)) return -1.0f;
    // No fade distance means full weight right up to the edge, and zero would be the divisor
    // below.
    if (s.innerRadiusSq == 0.0f) return 1.0f;
    const uint32_t n = region.polygon.Count();
    float m = INFINITY;
    for (uint32_t k = 0; k < n; ++k) {
        // The modulo closes the outline with an edge from the last point back to the first.
        const float d = MathDistSqToSegment2(p, region.polygon[k], region.polygon[(k + 1) % n]);
        if (d < m) m = d;
    }
    const float w = m / s.innerRadiusSq;
    return w < 1.0f ? w : 1.0f;
}

// Runs one frame, and the order of its steps matters: the wind is set before clouds and water use
// it, the light before water reads the sun direction, and current is replaced at the end.
void EnvUpdate(EnvState* env, void* water, float seconds, const Vector3& target, const Vector3& view) {
    ED_ASSERT(env != nullptr, kSource, 40);
    if (env->fireworks) EnvFireworksUpdate(env->fireworks, target, seconds, view);

    env->clouds.entries.Truncate(0);
    env->sky.entries.Truncate(0);
    Accumulator acc[kGroupCount];
    std::memset(acc, 0, sizeof acc);
    float total = 0.0f;
    const EnvSettings& base = env->base.settings;
    const EnvSettings* bestCloud = &base;
    const EnvSettings* bestSky = &base;
    const EnvSettings* bestWater = &base;
    // Starting at -1 lets an overriding region of weight 0 replace the base. On equal weights the
    // region found first stays.
    float bestCloudW = -1.0f, bestSkyW = -1.0f, bestWaterW = -1.0f;

    s_scratch->Truncate(0);
    if (env->partition.IsConfigured() && env->regions.Count()) {
        // This small rectangle only picks partition cells; whether the target lies inside a region
        // is decided by its weight.
        const Rect area{target.x, target.y, target.x + 16.0f, target.y + 16.0f};
        env->partition.GatherCells(env->partition.RectToCells(area));
        const int32_t stamp = env->partition.NextQueryStamp();
        const Array<IPartition::Cell*>& cells = env->partition.Result();
        for (uint32_t c = 0; c < cells.Count(); ++c)
            for (IPartition::Tag* t = cells[c]->tags.First(); t; t = cells[c]->tags.Next(t)) {
                EnvRegion* r = static_cast<EnvRegion*>(t->object);
                // A region can be tagged in several cells. The stamp marks it as taken for this
                // query, so its weight is not added twice.
                if (r->entry.stampA == stamp) continue;
                r->entry.stampA = stamp;
                s_scratch->Add(r);
            }
    }
    const Vector2 p{target.x, target.y};
    for (uint32_t k = 0; k < s_scratch->Count(); ++k) {
        EnvRegion* r = (*s_scratch)[k];
        const float w = EnvRegionWeight(*r, p);
        // A disabled tag takes its region out entirely, so it adds nothing to total.
        if (w < 0.0f || (r->tag && r->tag->disabled)) continue;
        const EnvSettings& s = r->settings;
        if ((s.overrides & EnvOverrideClouds) && w > bestCloudW) {
            bestCloud = &s;
            bestCloudW = w;
        }
        if ((s.overrides & EnvOverrideSky) && w > bestSkyW) {
            bestSky = &s;
            bestSkyW = w;
        }
        if ((s.overrides & EnvOverrideWater) && w > bestWaterW) {
            bestWater = &s;
            bestWaterW = w;
        }
        // A region that doesn't override clouds or sky gives its weight to the base, index -1,
        // instead of dropping it.
        EnvWeightsAdd(&env->clouds.entries, (s.overrides & EnvOverrideClouds) ? r->index : -1, w);
        EnvWeightsAdd(&env->sky.entries, (s.overrides & EnvOverrideSky) ? r->index : -1, w);
        total += w;
        // A group the region doesn't override takes base values at the region's weight, so each
        // group's total keeps step with total.
        for (uint32_t g = 0; g < kGroupCount; ++g) AddTo(&acc[g], g, (s.overrides & kGroupBits[g]) ? s : base, w);
    }
    // Sums below 1 are topped up with the base and larger ones scaled down: 0.5 and 0.25 leave
    // 0.25 for the base, while 1 and 0.5 become 2/3 and 1/3.
    if (total >= 1.0f) {
        EnvWeightsNormalise(&env->clouds.entries, total);
        EnvWeightsNormalise(&env->sky.entries, total);
    } else {
        EnvWeightsAdd(&env->clouds.entries, -1, 1.0f - total);
        EnvWeightsAdd(&env->sky.entries, -1, 1.0f - total);
    }

    // Starting from base supplies the fields that neither Resolve nor the assignments below write,
    // such as lightAngle.
    EnvSettings next = base;
    if (total > 0.0f) {
        for (uint32_t g = 0; g < kGroupCount; ++g) {
            Accumulator& a = acc[g];
            // Follows the rule of the weight lists: the base fills the gap up to 1, so the
            // division below matters only where overlapping regions add up to more.
            if (a.total < 1.0f) AddTo(&a, g, base, 1.0f - a.total);
            float v[24];
            const uint32_t n = Components(g, base, v);
            for (uint32_t k = 0; k < n; ++k) v[k] = a.sum[k] / a.total;
            Resolve(g, v, &next);
        }
    }
    // These values are not averaged; they switch outright when another region becomes the
    // heaviest.
    next.cloudDensity = bestCloud->cloudDensity;
    next.cloudFadeBand = bestCloud->cloudFadeBand;
    next.cloudAltitude = bestCloud->cloudAltitude;
    next.cloudScale = bestCloud->cloudScale;
    next.cloudSpeed = bestCloud->cloudSpeed;
    next.cloudTexture = bestCloud->cloudTexture;
    next.sunTexture = bestSky->sunTexture;
    next.waterKind = bestWater->waterKind;
    next.waterFlags = bestWater->waterFlags;
    next.waterLevel = bestWater->waterLevel;
    for (uint32_t k = 0; k < 2; ++k)
        next.waterTexture[k] = bestWater->waterTexture[k] ? bestWater->waterTexture[k] : base.waterTexture[k];

    // Post-processing.
    const Color32 postColour = Colour(next.postColour);
    PostProcSetBaseBloom(0, next.postA);
    PostProcSetBaseTint(&postColour, next.postC, next.postB);
    PostProcUpdate(seconds);

    // Haze.
    const EnvSettings& cur = env->current;
    if (s_drawScale != env->drawScaleInForce || std::memcmp(next.hazeColour, cur.hazeColour, 3) != 0 ||
        next.hazeStart != cur.hazeStart || next.hazeEnd != cur.hazeEnd)
        SendHaze(next);
    if (next.heightHazeFirst != cur.heightHazeFirst || next.heightHazeSecond != cur.heightHazeSecond)
        SendHazeHeight(next);

    // Wind.
    if (next.windGust > 0.0f || next.windDirection != cur.windDirection || next.windPitch != cur.windPitch ||
        next.windGust != cur.windGust || next.windSpeed != cur.windSpeed) {
        // Gusts need a new wind every frame; without them this block runs only when a wind value
        // has changed.
        s_windClock += seconds;
        const float t = s_windClock;
        // Two sines of different rates give a wandering horizontal direction, brought to unit
        // length before it is mixed with dir.
        float wx = std::sin(2.223f * t), wy = std::sin(3.223f * t + 0.1243123f);
        const float wl = std::sqrt(wx * wx + wy * wy);
        if (wl > 0.0f) {
            wx /= wl;
            wy /= wl;
        }
        const float cp = std::cos(next.windPitch);
        const Vector3 dir{cp * std::cos(next.windDirection), cp * std::sin(next.windDirection),
                          std::sin(next.windPitch)};
        // Clouds and water get this steady direction; the gusts go only into the vector for
        // ModelSetWind.
        env->windDirection = dir;
        // windGust moves the steady direction towards the wandering one: 0 keeps dir, 1 replaces
        // it. Mixing changes the length, so the result is rescaled to windSpeed.
        Vector3 v{dir.x + next.windGust * (wx - dir.x), dir.y + next.windGust * (wy - dir.y),
                  dir.z + next.windGust * (0.0f - dir.z)};
        const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (vl > 0.0f) v = {v.x / vl * next.windSpeed, v.y / vl * next.windSpeed, v.z / vl * next.windSpeed};
        ModelSetWind(v);
    }

    EnvCloudsUpdate(env, seconds, env->windDirection);
    EnvLightUpdate(&env->light, view, EnvLightInfoOf(cur), EnvLightInfoOf(next));
    EnvSkyUpdate(&env->sky, seconds, env, next);

    if (water) {
        MapWater* w = static_cast<MapWater*>(water);
        if (!SameNames(next.waterTexture[0], cur.waterTexture[0]))
            MapWaterSetBaseTexture(w, next.waterTexture[0] ? next.waterTexture[0] : L"");
        if (!SameNames(next.waterTexture[1], cur.waterTexture[1]))
            MapWaterSetBumpTexture(w, next.waterTexture[1] ? next.waterTexture[1] : L"");
        MapWaterSettings ws;
        WaterValues(env, next, &ws);
        uint8_t sun[3];
        // The water gets the light colour with its intensity multiplied in: 255 at 0.8 becomes
        // 204. RoundColour caps results when the intensity is above 1.
        for (uint32_t k = 0; k < 3; ++k) sun[k] = RoundColour(float(next.lightColour[k]) * next.lightIntensity);
        // The light direction, not the view: the water's glow follows the sun.
        MapWaterUpdate(w, seconds, target, env->light.sunDirection, sun, ws, &env->waterState);
    }

    env->current = next;
    env->drawScaleInForce = s_drawScale;
}

// Uses the settings stored by the last EnvUpdate, or the base settings from EnvStart before the
// first one.
void EnvRender(EnvState* env, const Vector3& eye, Array<HGrModel>* list) {
    ED_ASSERT(env != nullptr && list != nullptr, kSource, 50);
    EnvCloudsRender(env, eye, list);
    EnvSkyRender(&env->sky, env->current, list);
    if (env->fireworks) EnvFireworksRender(env->fireworks, list);
}

// Gives the environment tagged fromTag the settings of the one tagged toTag. An unknown fromTag
// makes the base the target; an unknown toTag is logged and changes nothing.
void EnvFade(EnvState* env, uint32_t fromTag, uint32_t toTag, float) {
    ED_ASSERT(env != nullptr, kSource, 60);
    EnvTag* from = env->tags.Find(fromTag);
    EnvRegion* target = from ? RegionAt(env, from->region) : &env->base;
    EnvTag* to = env->tags.Find(toTag);
    if (!to) {
        LogPrintfA(LogProblem, "EnvFade() could not find tagged environment %u", unsigned(toTag));
        return;
    }
    if (from != to) {
        // A to tag naming the base copies from the base settings.
        EnvRegion* source = RegionAt(env, to->region);
        if (source != target) {
            EnvSettings copy = source->settings;
            // The target becomes a second owner of these names, so the copy takes references of
            // its own. The target's old ones are released before they are overwritten.
            EnvSettingsAddRefNames(&copy);
            EnvSettingsReleaseNames(&target->settings);
            EnvSettings& t = target->settings;
            // Skipping the header keeps the target's own centre, radii and override bits. Header
            // fields must therefore stay in front of cloudDensity.
            const size_t header = offsetof(EnvSettings, cloudDensity);
            std::memcpy(reinterpret_cast<uint8_t*>(&t) + header, reinterpret_cast<const uint8_t*>(&copy) + header,
                        sizeof(EnvSettings) - header);
        }
    }
    // Puts both keys back to their starting value, since the settings behind a region index may
    // have changed while the index did not.
    env->clouds.key = -2;
    env->sky.key = -2;
}

// Puts the show's look on the base settings and keeps the originals in saved for EnvFireworksStop.
// A call during a running show returns at once, so saved is never overwritten with the show's own
// values. Regions are not altered and still blend over the changed base.
void EnvFireworksStart(EnvState* env, const wchar_t* const textures[4], const wchar_t* skyTexture,
                       const wchar_t* sound, uint32_t palette) {
    ED_ASSERT(env != nullptr, kSource, 70);
    if (env->fireworks) return;
    // Texture names are used only when they are packed file names.
    const wchar_t* rows[4] = {};
    for (uint32_t k = 0; k < 4; ++k) rows[k] = textures ? PackedOrNull(textures[k]) : nullptr;
    skyTexture = PackedOrNull(skyTexture);
    env->fireworks = EnvFireworksCreate(rows, sound, palette);
    env->saved = env->base.settings;
    // saved needs its own references, because base gives up some of these names below.
    EnvSettingsAddRefNames(&env->saved);
    env->hasSaved = 1;
    EnvSettings& b = env->base.settings;
    const uint8_t ambient[3] = {118, 116, 105}, light[3] = {255, 127, 118};
    std::memcpy(b.ambientColour, ambient, 3);
    b.ambientIntensity = 0.2f;
    std::memcpy(b.lightColour, light, 3);
    b.lightIntensity = 0.896094f;
    b.sunSize = 0.0f;
    b.skyHazeHeight = 1.0f;
    b.postA = 0.6f;
    std::memset(b.hazeColour, 0, 3);
    // Only the base's references go; saved keeps both names alive for the restore.
    EnvNameRelease(b.skyTexture[1]);
    EnvNameRelease(b.skyTexture[2]);
    b.skyTexture[1] = b.skyTexture[2] = nullptr;
    env->sky.key = -2;
    EnvSkyCacheTexture(&env->sky, skyTexture);
}

void EnvFireworksStop(EnvState* env) {
    ED_ASSERT(env != nullptr, kSource, 75);
    if (!env->fireworks) return;
    EnvFireworksDestroy(env->fireworks);
    env->fireworks = nullptr;
    // The base's references are released first, then the plain copy moves those in saved over to
    // base. Clearing saved leaves a single owner, so the counts need no change.
    EnvSettingsReleaseNames(&env->base.settings);
    env->base.settings = env->saved;
    std::memset(&env->saved, 0, sizeof env->saved);
    env->hasSaved = 0;
    env->sky.key = -2;
}

// ---- Accessors ----

void EnvGetLightInfo(const EnvState* env, EnvLightInfo* out) { *out = EnvLightInfoOf(env->current); }
void EnvGetBaseLightInfo(const EnvState* env, EnvLightInfo* out) { *out = EnvLightInfoOf(env->base.settings); }
const Vector3& EnvGetLightDirection(const EnvState* env) { return env->light.sunDirection; }
HGrLightZone EnvSelectLightZoneOf(EnvState* env, uint32_t kind) { return EnvSelectLightZone(&env->light, kind); }
Color32 EnvGetHazeColour(const EnvState* env) { return Colour(env->current.hazeColour); }
// A scale above 1 gets an extra 0.5, which puts the view distance beyond the haze: with hazeEnd
// 15000 and scale 2 it is 37500, while the haze ends at 30000. At 1 or below the two are equal.
float EnvGetViewDistance(const EnvState* env) {
    const float scale = env->drawScaleInForce;
    return env->current.hazeEnd * (scale > 1.0f ? scale + 0.5f : scale);
}
float EnvGetWaterLevel(const EnvState* env) { return env->current.waterLevel; }
uint32_t EnvGetWaterKind(const EnvState* env) { return env->current.waterKind; }
float EnvGetWindSpeedScaled(const EnvState* env) { return env->current.windSpeed * 0.00125f; }
uint32_t EnvGetWaterState(const EnvState* env) { return env->waterState; }
// The floor is 0.1. NaN, the one value unequal to itself, gives 0.1 as well. The haze follows at
// the next EnvUpdate.
void EnvSetDrawDistanceScale(float scale) { s_drawScale = scale < 0.1f || !(scale == scale) ? 0.1f : scale; }
float EnvGetDrawDistanceScale() { return s_drawScale; }

// ---- Row 9 ----

void EnvChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    if (record->environment) EnvDestroy(static_cast<EnvState*>(record->environment));
    record->environment = EnvCreate(record->params.rect);
    if (record->zones) ZnSetEnvironment(static_cast<CZoneSystem*>(record->zones), record->environment);
}

uint32_t EnvChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                      const wchar_t* deps, MsProgress*, MapRecord* record) {
    // Importing before touching the record means a malformed chunk returns 0 and leaves the old
    // environment in place.
    EnvState* env = EnvImport(size, data, deps);
    if (!env) return 0;
    if (record->environment) EnvDestroy(static_cast<EnvState*>(record->environment));
    record->environment = env;
    // Comes after the old environment is destroyed, because EnvDestroy would clear the haze sent
    // here.
    EnvStart(env, record->params.rect, record->terrain, record->water);
    if (record->zones) ZnSetEnvironment(static_cast<CZoneSystem*>(record->zones), env);
    return 1;
}

void EnvChunkDestroy(uint32_t, MapRecord* record) {
    if (!record->environment) return;
    // The zones are told first, so they are not left with a pointer to a freed environment.
    if (record->zones) ZnSetEnvironment(static_cast<CZoneSystem*>(record->zones), nullptr);
    EnvDestroy(static_cast<EnvState*>(record->environment));
    record->environment = nullptr;
}
