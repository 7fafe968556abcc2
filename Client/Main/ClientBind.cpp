// ClientBind: see ClientBind.h.
#include "Client/Main/ClientBind.h"

#include "Client/Core/PrApi.h"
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
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"

namespace {

// The results of these calls, if they have any, are not looked at, so a failed binding would not
// show here.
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
    // Written straight into the table that AgentViewModules returns, so the agent view can read
    // preference flags through a pointer.
    AgentViewModules().PrGetFlag = &PrGetFlag;
}

void BindMap() {
    // Zeroed first, so an entry not set below is null rather than garbage.
    MapSoundCalls sound{};
    // The map keeps a sound as an opaque pointer, while the sound layer uses a numeric handle. The
    // value only carries the number through uintptr_t and must never be dereferenced.
    sound.play = [](const wchar_t* name, uint32_t flags) -> void* {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(SndPlay(name, flags)));
    };
    // Turns the opaque pointer back into the handle that play packed into it; setVolume does the
    // same.
    sound.release = [](void* s, uint32_t fadeMs) { SndRelease(static_cast<HSound>(reinterpret_cast<uintptr_t>(s)), fadeMs); };
    sound.setVolume = [](void* s, float volume) {
        SndSetVolume(static_cast<HSound>(reinterpret_cast<uintptr_t>(s)), volume);
    };
    sound.setListener = [](const Vector3* position, const Vector3* forward) {
        // Both vectors are needed; if either is null, the call is ignored and the listener stays
        // where it was.
        if (position && forward) SndSetListener(*position, *forward);
    };
    sound.stopAll = &SndStopAll;
    sound.update = &SndUpdate;
    MapSetSoundCalls(&sound);
    // The model cache's map flag joins when the model layer has it.
    MapModelCalls models{};
    models.forceFullDetail = &ModelForceFullDetail;
    models.disableImpostors = &ModelDisableImpostors;
    MapSetModelCalls(&models);
}

// The agents' map queries the map answers, each only while a map is loaded (else the "none"
// answer the agents' table documents), and the map's ground overlays. The path queries and the
// environment records join when the map has them in the agents' terms.
void BindAgentMap() {
    // Zeroed, so queries the map does not answer yet stay null entries.
    AgentMapCalls t{};
    t.MapPathDistance = [](const PathPos& a, const PathPos& b, float limit, uint32_t straight) {
        // Without a map the answer lies just beyond the limit, so a caller comparing the two finds
        // the target out of reach: a limit of 500 gives 501.
        return MapIsLoaded() ? MapPathDistance(a, b, limit, straight) : limit + 1.0f;
    };
    t.MapGetRect = [](Rect* rect) -> uint32_t {
        // 0 tells the caller that the rectangle was not written.
        if (!MapIsLoaded() || !rect) return 0;
        MapGetRect(rect);
        return 1;
    };
    t.MapQueryAltitude = [](const PathPos& p, float* altitude, float searchHeight, Vector3* normal) -> uint32_t {
        // Without a map the agents get flat ground at height 0 with a normal along negative z, and
        // the call still returns 1. Either output may be null in that case.
        if (MapIsLoaded()) return MapQueryAltitude(p, altitude, searchHeight, normal);
        if (altitude) *altitude = 0.0f;
        if (normal) *normal = Vector3{0.0f, 0.0f, -1.0f};
        return 1;
    };
    t.MapGetAltitude = [](const PathPos& p, float searchHeight) {
        // Height 0 agrees with the flat ground that MapQueryAltitude reports without a map.
        return MapIsLoaded() ? MapGetAltitude(p, searchHeight) : 0.0f;
    };
    t.MapGetWaterLevel = [] { return MapIsLoaded() ? MapGetWaterLevel() : 0.0f; };
    t.MapGetWaterKind = [] { return MapIsLoaded() ? MapGetWaterKind() : 0u; };
    // Ground overlays are made on the current map only; made ones outlive it as orphans that
    // draw nothing, so their setters need no map.
    t.MapOverlayCreate = [](uint32_t layerCount, const HGrTexture* textures, float radius,
                            const uint32_t* layerFlags) {
        // The agents' plain create is the map's circle overlay; callers must expect None while no
        // map is loaded.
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
    // The two sides name this call differently: the agents' properties are the map's layer
    // settings.
    t.MapOverlaySetProperties = &MapOverlaySetLayerSettings;
    t.MapOverlayClose = &MapOverlayClose;
    // Handed over only when every entry above is set, so the agents are not given a half-filled
    // table.
    AgentSetMapCalls(&t);
}

} // namespace

// The agents' map queries test for a loaded map at each call, not here, so this can run before any
// map is loaded.
void ClientBindEngine() {
    BindAgentView();
    BindMap();
    BindAgentMap();
}
