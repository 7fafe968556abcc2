// ClientBind: see ClientBind.h.
#include "App/ClientBind.h"

#include "Core/PrApi.h"
#include "Const/ConstItem.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvDecal.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlTexSets.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"

#include <bit>
#include <limits>

namespace {

void BindAgentView() {
    AvCharBindModule();
    AgentMusicBindModule();
    AvMannequinBindModule();
    AvGadgetBindModule();
    AvItemBindModule();
    AgentViewOpsBindModule();
    DecalBindModule();
    FootprintBindModule();
    AgentShadowBindModule();
    AgentViewRegisterEffects();
    AgentViewRegisterSelection();
    AgentViewBindSoundLayer();
    AgentViewModules().PrGetFlag = &PrGetFlag;
    // The composites rebuild what changed before the views draw; a ghost's team colour tints its
    // texture as the composites' colours do.
    AgentViewModules().CompositeUpdate = &CompositeUpdate;
    AgentViewModules().AvTintTexture = [](HGrTexture texture, const ConstColorAdjust* tint) {
        if (texture != HGrTexture::None && tint)
            GrTextureAdjustColor(texture, tint->brightness, tint->contrast, tint->hue, tint->saturation, tint->value);
    };
}

void BindMap() {
    MapSoundCalls sound{};
    sound.play = [](const wchar_t* name, uint32_t flags) -> void* {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(SndPlay(name, flags)));
    };
    // The map forgets a released sound: its handle is closed with it.
    sound.release = [](void* s, uint32_t fadeMs) {
        const HSound h = static_cast<HSound>(reinterpret_cast<uintptr_t>(s));
        SndRelease(h, fadeMs);
        HandleClose(h);
    };
    sound.setVolume = [](void* s, float volume) {
        SndSetVolume(static_cast<HSound>(reinterpret_cast<uintptr_t>(s)), volume);
    };
    sound.setListener = [](const Vector3* position, const Vector3* forward) {
        if (position && forward) SndSetListener(*position, *forward);
    };
    sound.stopAll = &SndStopAll;
    sound.update = &SndUpdate;
    MapSetSoundCalls(&sound);
    MapModelCalls models{};
    // Maps of kind 3 and up set the model cache's map flag and light their models twice.
    models.setMapFlag = &ModelSetMapFlag;
    models.setDoubleLighting = [](uint32_t on) { ModelSetDoubleLighting(on); };
    models.forceFullDetail = &ModelForceFullDetail;
    models.disableImpostors = &ModelDisableImpostors;
    models.setPlainMaterials = &ModelSetPlainMaterials;
    MapSetModelCalls(&models);
}

// The environment's light as the agents' records: kind 0 the shadow lighting {ambient colour,
// its intensity, light colour, its intensity, the light's angle}, kind 1 the sun (its elevation,
// the light's angle, in the fifth word).
uint32_t EnvironmentRecord(uint32_t kind, uint32_t record[5]) {
    const MapRecord* map = MapGetCurrent();
    if (!map || !map->environment || !record || kind > 1) return 0;
    EnvLightInfo info{};
    MapGetLightInfo(0, &info);
    const auto colour = [](const uint8_t c[3]) { return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; };
    record[0] = kind == 0 ? colour(info.ambientColour) : 0;
    record[1] = kind == 0 ? std::bit_cast<uint32_t>(info.ambientIntensity) : 0;
    record[2] = kind == 0 ? colour(info.lightColour) : 0;
    record[3] = kind == 0 ? std::bit_cast<uint32_t>(info.lightIntensity) : 0;
    record[4] = std::bit_cast<uint32_t>(info.lightAngle);
    return 1;
}

// The agents' map queries the map answers, each only while a map is loaded (else the "none"
// answer the agents' table documents), and the map's ground overlays.
void BindAgentMap() {
    AgentMapCalls t{};
    t.PathPosIsOnMap = [](const PathPos& p) { return MapIsLoaded() ? MapIsPositionOnMap(p) : 1u; };
    t.MapPathSweep = [](const PathPos& start, Vector2 velocity, float radius, const Rect& limits, Vector2* touch,
                        float* clearance) {
        Vector2 centre{};
        float r = 0.0f;
        const float t = MapIsLoaded() ? MapSweepCircle(Vector2{start.x, start.y}, velocity, radius, limits, &centre, &r)
                                      : std::numeric_limits<float>::infinity();
        if (touch) *touch = centre;
        if (clearance) *clearance = r;
        return t;
    };
    t.MapPathProbe = [](const PathPos& from, Vector2 delta, uint32_t flag, uint32_t maxCount, uint32_t* count,
                        PathPos* points) {
        if (count) *count = 0;
        if (MapIsLoaded() && maxCount && count && points) MapWalk(from, delta, flag, maxCount, count, points);
    };
    t.MapPathFind = [](const PathPos& from, const PathPos& to, float limit, uint32_t maxCount, uint32_t* count,
                       PathPos* points) {
        if (count) *count = 0;
        if (MapIsLoaded() && maxCount && count && points) MapFindPath(from, to, limit, maxCount, count, points);
    };
    t.MapQueryTerrainLine = [](const Vector2& start, const Vector2& end, Array<Vector3>* points) -> uint32_t {
        return MapIsLoaded() && points && MapQueryGroundLine(start, end, points) ? 1 : 0;
    };
    t.MapGetEnvironmentRecord = &EnvironmentRecord;
    t.MapGetSurfaceKind = [](const PathPos& p) { return MapIsLoaded() ? MapGetSurfaceKind(p) : 4u; };
    t.MapGetGroundNormal = [](const PathPos& p, Vector3* normal, float searchHeight) -> uint32_t {
        if (!normal) return 0;
        *normal = Vector3{0.0f, 0.0f, -1.0f};
        if (!MapIsLoaded()) return 0;
        MapGetGroundNormal(p, normal, searchHeight);
        return 1;
    };
    t.MapRayHitTerrain = [](const Vector3& origin, const Vector3& direction, float* distance) -> uint32_t {
        return MapIsLoaded() && distance ? MapIntersectTerrain(origin, direction, distance) : 0;
    };
    // Characters reflect the map's global cube, or their own default cube where the map has none.
    t.MapGetEnvironmentCube = [](uint32_t) { return MapGetGlobalCubeMap(); };
    t.MapQueryGroundKind = [](const PathPos& p) { return MapIsLoaded() ? MapGetSurfaceKind(p) : 0u; };
    // The view manager culls by the map's visibility around the camera (the masks of its last
    // update; a map's first update fills them).
    t.MapGetVisMask = [](uint32_t layer, uint32_t level) -> const uint32_t* {
        return MapIsLoaded() && layer < MapVisLayers && level < MapVisLevels ? MapGetVisMask(layer, level) : nullptr;
    };
    t.MapPathDistance = [](const PathPos& a, const PathPos& b, float limit, uint32_t straight) {
        return MapIsLoaded() ? MapPathDistance(a, b, limit, straight) : limit + 1.0f;
    };
    t.MapGetRect = [](Rect* rect) -> uint32_t {
        if (!MapIsLoaded() || !rect) return 0;
        MapGetRect(rect);
        return 1;
    };
    t.MapQueryAltitude = [](const PathPos& p, float* altitude, float searchHeight, Vector3* normal) -> uint32_t {
        if (MapIsLoaded()) return MapQueryAltitude(p, altitude, searchHeight, normal);
        if (altitude) *altitude = 0.0f;
        if (normal) *normal = Vector3{0.0f, 0.0f, -1.0f};
        return 1;
    };
    t.MapGetAltitude = [](const PathPos& p, float searchHeight) {
        return MapIsLoaded() ? MapGetAltitude(p, searchHeight) : 0.0f;
    };
    t.MapGetWaterLevel = [] { return MapIsLoaded() ? MapGetWaterLevel() : 0.0f; };
    t.MapGetWaterKind = [] { return MapIsLoaded() ? MapGetWaterKind() : 0u; };
    // Ground overlays are made on the current map only; made ones outlive it as orphans that
    // draw nothing, so their setters need no map.
    t.MapOverlayCreate = [](uint32_t layerCount, const HGrTexture* textures, float radius,
                            const uint32_t* layerFlags) {
        return MapIsLoaded() ? MapOverlayCreateCircle(layerCount, textures, radius, layerFlags) : HMapOverlay::None;
    };
    t.MapOverlayCreateRect = [](const Rect& rect, uint32_t layerCount, const HGrTexture* textures,
                                const uint32_t* layerFlags) {
        return MapIsLoaded() ? MapOverlayCreateRect(rect, layerCount, textures, layerFlags) : HMapOverlay::None;
    };
    t.MapOverlaySetRect = &MapOverlaySetRect;
    t.MapOverlaySetRadius = &MapOverlaySetRadius;
    t.MapOverlaySetPosition = &MapOverlaySetPosition;
    t.MapOverlaySetColor = &MapOverlaySetColor;
    t.MapOverlaySetTexture = &MapOverlaySetTexture;
    t.MapOverlayGetTexture = &MapOverlayGetTexture;
    t.MapOverlaySetScale = &MapOverlaySetScale;
    t.MapOverlaySetAlpha = &MapOverlaySetAlpha;
    t.MapOverlayHide = &MapOverlayHide;
    t.MapOverlayShow = &MapOverlayShow;
    t.MapOverlaySetProperties = &MapOverlaySetLayerSettings;
    t.MapOverlayClose = &MapOverlayClose;
    AgentSetMapCalls(&t);
}

// The terrain draws the chunks the map's visibility shows: level 4 of the ground layer (one bit
// per chunk, 25 rows centred on the camera's chunk) for the main view, of the water layer for the
// reflection.
const uint32_t* TerrainVisibilityRows(uint32_t view) {
    return MapIsLoaded() ? MapGetVisMask(view == 0 ? 0 : 1, 4) : nullptr;
}

} // namespace

void ClientBindEngine() {
    BindAgentView();
    BindMap();
    BindAgentMap();
    ITerrain::TrnSetVisibilityRows(&TerrainVisibilityRows);
}
