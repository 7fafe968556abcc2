/*
 * Carries the current map through a drawn frame and its still previews. MapUpdate takes the
 * camera, advances the map's parts and stores the camera and the water-in-view bit in the map
 * record; MapReflect and MapRender take no camera and work from what was stored, so they depend on
 * an update before them. Both collect models into a list, part of it under the scene camera and
 * the rest under one moved to x = y = 0, and capture transforms before the camera changes. The end
 * of the file turns the path map's blocked cells into a terrain texture.
 */
#include "Engine/Map/MapFrame.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Terrain/TrnTexSteps.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Zones/ZnApi.h"

#include <algorithm>
#include <cmath>

namespace {

const char kSource[] = "MapFrame";
constexpr uint32_t kCameraStack = 1;
constexpr uint32_t kPassMain = 0;
constexpr uint32_t kPassReflection = 1;

MapReflectionObserver s_reflectionObserver = nullptr;
MapReflectCounts s_reflectCounts{};

MapRecord* Current() {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 40);
    return map;
}

EnvState* Env(MapRecord* map) { return static_cast<EnvState*>(map->environment); }

// A map without water reports level 0, so the mirror plane and the shore fall back to height 0.
float WaterLevel(const MapRecord* map) {
    return map->water ? MapWaterGetLevel(static_cast<const MapWater*>(map->water)) : 0.0f;
}

// Byte 0 lands in the lowest bits and the top byte stays 0: {0x10, 0x20, 0x30} gives 0x302010.
uint32_t ColourWord(const uint8_t c[3]) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; }

// Exact comparison without a tolerance: the smallest camera movement counts as a change.
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The occluders near the stored eye go to the renderer.
void HandOccluders(MapRecord* map) {
    // With no occluders in reach the call still goes out with a count of 0, which replaces the set
    // of the previous view.
    uint32_t count = 0;
    Array<Vector3> vertices;
    vertices.SetStep(64);
    if (map->occluders) OccludersGather(static_cast<OccluderSet*>(map->occluders), map->eye, &vertices, &count);
    GrTransSetOccluders(count, count ? vertices.Data() : nullptr);
}

// Captures the models from index from to the end of the list. It has to run before the camera-view
// stack is changed, so that each stretch of a list is captured under the camera it was collected
// for.
void Snapshot(Array<HGrModel>* list, uint32_t from) {
    if (list->Count() > from) GrModelCaptureTransformsList(list->Count() - from, list->Data() + from);
}

// Tells the models the view of the camera-view stack: the point and direction at screen centre.
void ViewChangedFromStack() {
    Vector3 point{}, direction{};
    GrTransUnprojectPoint(&point, 0, 0.0f, 0.0f);
    GrTransUnprojectDirection(&direction, 0.0f, 0.0f);
    ModelViewChanged(point.x, point.y, point.z, direction.x, direction.y, direction.z);
}

} // namespace

void MapFrameSetReflectionObserver(MapReflectionObserver observer) { s_reflectionObserver = observer; }

MapReflectCounts MapGetReflectCounts() { return s_reflectCounts; }

// Moves the two points according to the mode bits, then replaces the top of the camera-view stack.
// A shift moves eye and target by the same amount, so the view direction is kept. Callers that
// need the old camera back push the stack first.
void MapSetCamera(uint32_t mode, const Vector3& eye, const Vector3& target, const Vector3& up, float waterLevel) {
    ED_ASSERT(mode != 0, kSource, 60);
    Vector3 e = eye, t = target;
    if (mode & MapCameraShiftXY) {
        // The target moves before the eye is zeroed, because the eye's old coordinates are the
        // shift.
        t.x -= e.x;
        t.y -= e.y;
        e.x = 0.0f;
        e.y = 0.0f;
    }
    if (mode & MapCameraShiftZ) {
        t.z -= e.z;
        e.z = 0.0f;
    }
    // Mirrors after the shifts, so it works on shifted heights. With the water at -10, an eye at z
    // = -100 goes to 2 * -10 + 100 = 80 and a target at -20 goes to 0.
    if (mode & MapCameraMirror) {
        e.z = 2.0f * waterLevel - e.z;
        t.z = 2.0f * waterLevel - t.z;
    }
    GrTransLoadIdentity(kCameraStack);
    GrTransLookAt(kCameraStack, e, t, up);
}

// Steps each part the map has (absent ones are null and skipped), then stores the camera. Sounds,
// environment, shore, visibility, terrain, props and zones get the new camera as arguments; the
// record's copy is for the later passes of the frame.
void MapUpdate(const Vector3& eye, const Vector3& target, float frameTime, const Vector3& up, Vector3* viewDirection) {
    MapRecord* map = Current();
    ++map->frame;
    if (map->sounds) MapSoundsUpdate(static_cast<MapSounds*>(map->sounds), Vector2{target.x, target.y});
    const Vector3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float distance = d.x * d.x + d.y * d.y + d.z * d.z;
    MathFastSqrt(&distance);
    Vector3 direction{0.0f, 0.0f, 0.0f};
    // When eye and target coincide the direction stays zero, which avoids a division by zero.
    if (distance > 0.0f) direction = Vector3{d.x / distance, d.y / distance, d.z / distance};
    if (viewDirection) *viewDirection = direction;
    EnvState* env = Env(map);
    if (env) EnvUpdate(env, map->water, frameTime, target, direction);
    if (map->shore) ShoreUpdate(static_cast<Shore*>(map->shore), eye, frameTime, WaterLevel(map));
    const uint32_t vis = MapVisUpdate(eye, env ? -EnvGetWaterLevel(env) : 0.0f);
    // The water bit is rewritten at each update; MapReflect returns early without it and MapRender
    // leaves out shore and water.
    if (vis & MapVisWaterInView)
        map->visibility |= MapVisibleWater;
    else
        map->visibility &= ~MapVisibleWater;
    // Read before the bit is set near the end of the function. It decides both the mask fill here
    // and the terrain argument below.
    const bool first = (map->updateFlags & MapUpdatedOnce) == 0;
    if (first) MapVisFillMasks();
    // The reset command goes out at most once per record, as the bit is set right after the
    // attempt.
    if ((map->updateFlags & MapUpdatedDevice) == 0) {
        const uint32_t device = GrDeviceGetDefaultId();
        if (device) {
            auto* record = static_cast<GrDdiCommand*>(GrDeviceAppendCommand(device, 0, sizeof(GrDdiCommand)));
            if (record) record->code = GrDdiCmdReset;
        }
        map->updateFlags |= MapUpdatedDevice;
    }
    if (env) {
        EnvLightInfo info{};
        EnvGetLightInfo(env, &info);
        const Vector3& light = EnvGetLightDirection(env);
        const float dir[3] = {light.x, light.y, light.z};
        ITerrain::TrnTexSetFrameLight(ColourWord(info.lightColour), info.lightIntensity, ColourWord(info.ambientColour),
                                      info.ambientIntensity, dir);
        if (map->shore)
            ShoreSetLight(static_cast<Shore*>(map->shore), light, info.lightColour, info.lightIntensity,
                          info.ambientColour, info.ambientIntensity);
    }
    // The last argument is 0 only when this is not the first update and the visibility step
    // reported a rebuild; a first update passes 1 whatever that step reported.
    if (map->terrain)
        ITerrain::TrnUpdateFrame(static_cast<ITerrain::CTerrain*>(map->terrain), eye, target,
                                 (!first && (vis & MapVisRebuilt)) ? 0u : 1u);
    if (map->props) Props::Update(static_cast<Props*>(map->props), eye, target, env ? EnvGetViewDistance(env) : 0.0f);
    if (map->zones) ZnUpdate(static_cast<CZoneSystem*>(map->zones), eye, target);
    Vector3 listener = eye;
    if (!map->frozen) {
        // The listener sits on the line from target to eye, at most MapListenerReach from the
        // target. At a distance of 1000 it is 360 units from the target; at 200 it is the eye
        // itself. A frozen map keeps it at the eye.
        const Vector3 offset = distance <= MapListenerReach
                                   ? d
                                   : Vector3{direction.x * MapListenerReach, direction.y * MapListenerReach,
                                             direction.z * MapListenerReach};
        listener = Vector3{target.x - offset.x, target.y - offset.y, target.z - offset.z};
    }
    MapSndSetListener(&listener, &direction);
    MapSndUpdate();
    // A changed camera marks the overlays dirty, so MapOverlaysRender fetches the ground again for
    // those it draws; an unchanged one lets them keep their geometry.
    if (!Same(eye, map->eye) || !Same(target, map->target) || !Same(up, map->up)) {
        map->overlaysDirty = 1;
        map->eye = eye;
        map->target = target;
        map->up = up;
    }
    map->updateFlags |= MapUpdatedOnce;
    if (MapGetOption(0) == 1) MapVisDebugUpdate();
}

// Collects the mirrored scene into the record's reflection list and draws it through the water.
// The camera stack is restored at the end, but the view announced to the models stays the mirrored
// one, so the main view has to be announced again before the main pass.
void MapReflect(uint32_t count, const HGrModel* models, float frameTime) {
    MapRecord* map = Current();
    EnvState* env = Env(map);
    ++s_reflectCounts.asked;
    // The asked count is already raised here, so its difference from drawn is the number of passes
    // skipped for want of visible water or an environment.
    if ((map->visibility & MapVisibleWater) == 0 || !env || EnvGetWaterState(env) == 0) return;
    ++s_reflectCounts.drawn;
    const uint32_t flags = env->current.waterFlags;
    GrTransPush(kCameraStack);
    const Vector3 up{0.0f, 0.0f, -1.0f};
    const float level = WaterLevel(map);
    MapSetCamera(MapCameraMirror, map->eye, map->target, up, level);
    // Must follow MapSetCamera, since the view is read back from the stack, and precede the render
    // calls that fill the list.
    ViewChangedFromStack();
    Array<HGrModel>* list = &map->reflectionList;
    // The list is shared with MapRenderPreview; leftovers from another pass would be drawn into
    // the reflection.
    ED_ASSERT(list->Count() == 0, kSource, 150);
    // Option 1 sets how much is reflected: 0 gives the environment alone, 1 allows terrain, 2 also
    // the caller's models, props and zones, each subject to its water flag, and 3 takes all of
    // them regardless of the flags. With option 2 and flags 5, the caller's models and the terrain
    // are reflected but props and zones are not.
    const uint32_t q = MapGetOption(1);
    if (q >= 2) {
        if (count && models && ((flags & 1) || q == 3))
            for (uint32_t i = 0; i < count; ++i) list->Add(models[i]);
        if ((flags & 2) || q == 3) {
            if (map->props)
                Props::Render(static_cast<Props*>(map->props), kPassReflection, frameTime, map->frame, list, nullptr);
            if (map->zones)
                ZnRender(static_cast<CZoneSystem*>(map->zones), 1, frameTime, EnvGetWindSpeedScaled(env), map->frame,
                         list);
        }
    }
    if (((q >= 1 && (flags & 4)) || q == 3) && map->terrain)
        ITerrain::TrnRender(static_cast<ITerrain::CTerrain*>(map->terrain), 1, list);
    HandOccluders(map);
    // Captured while the full mirrored camera is loaded; the next line replaces it.
    Snapshot(list, 0);
    // The environment's models are seen from x = y = 0 but keep their mirrored height, so they do
    // not shift as the eye travels across the map.
    MapSetCamera(MapCameraMirror | MapCameraShiftXY, map->eye, map->target, up, level);
    const uint32_t sky = list->Count();
    EnvRender(env, map->eye, list);
    Snapshot(list, sky);
    if (s_reflectionObserver) s_reflectionObserver(list->Count(), list->Data());
    if (map->water) MapWaterDrawReflection(static_cast<MapWater*>(map->water), list->Count(), list->Data());
    // Leaves the list empty for the assertion at the start of the next pass.
    list->Truncate(0);
    GrTransPop(kCameraStack, 1);
}

// Appends to the caller's list and never clears it. Scene models come first, then environment and
// water under the shifted camera, and last the debug quad.
void MapRender(Array<HGrModel>* list, Array<HGrModel>* secondList, float frameTime, uint32_t* outFlag,
               Color32* outColour) {
    ED_ASSERT(list != nullptr, kSource, 180);
    ED_ASSERT(outFlag == nullptr || outColour != nullptr, kSource, 181);
    MapRecord* map = Current();
    EnvState* env = Env(map);
    if (map->props) Props::Render(static_cast<Props*>(map->props), kPassMain, frameTime, map->frame, list, secondList);
    if (map->zones)
        ZnRender(static_cast<CZoneSystem*>(map->zones), 0, frameTime, env ? EnvGetWindSpeedScaled(env) : 0.0f,
                 map->frame, list);
    if (map->visibility & MapVisibleOverlays) MapOverlaysRender(map, frameTime, list);
    if (map->terrain) ITerrain::TrnRender(static_cast<ITerrain::CTerrain*>(map->terrain), 0, list);
    const bool water = (map->visibility & MapVisibleWater) != 0;
    if (water && map->shore) ShoreRender(static_cast<Shore*>(map->shore), list);
    const bool debug = MapGetOption(0) == 1;
    if (debug) {
        const HGrModel box = MapVisDebugBoxModel();
        if (box != HGrModel::None) list->Add(box);
    }
    if (map->path) PathAddDebugModel(static_cast<const PathContext*>(map->path), list);
    if (map->occluders) OccludersAddDisplayModels(static_cast<const OccluderSet*>(map->occluders), list);
    HandOccluders(map);
    // Starts at 0, so models the caller had put in the list beforehand are captured too.
    Snapshot(list, 0);
    if (secondList) Snapshot(secondList, 0);
    GrTransPush(kCameraStack);
    MapSetCamera(MapCameraShiftXY, map->eye, map->target, map->up, 0.0f);
    const uint32_t from = list->Count();
    if (env) EnvRender(env, map->eye, list);
    if (water && map->water) MapWaterRender(static_cast<MapWater*>(map->water), list);
    if (list->Count() > from) {
        Snapshot(list, from);
        if (env) {
            // Models added under the shifted camera get light zone 2; selecting zone 0 afterwards
            // keeps that choice from leaking into later drawing.
            const HGrLightZone zone = EnvSelectLightZoneOf(env, 2);
            GrModelSetLightZone(list->Count() - from, list->Data() + from, zone);
            EnvSelectLightZoneOf(env, 0);
        }
    }
    GrTransPop(kCameraStack, 1);
    if (debug) {
        // Added after the last capture and after the camera is popped, so the quad's transforms
        // are not captured here.
        const HGrModel quad = MapVisDebugQuadModel();
        if (quad != HGrModel::None) list->Add(quad);
    }
    if (outFlag) {
        // The haze colour is made opaque by filling the top byte. Without water in view the colour
        // is left untouched, so a caller must check the flag or preset it, as MapRenderPreview
        // does.
        if (water && env) {
            *outFlag = 1;
            *outColour = EnvGetHazeColour(env) | 0xFF000000u;
        } else {
            *outFlag = 0;
        }
    }
}

void MapGetCamera(Vector3* eye, Vector3* target) {
    ED_ASSERT(eye != nullptr && target != nullptr, kSource, 250);
    const MapRecord* map = Current();
    if (eye) *eye = map->eye;
    if (target) *target = map->target;
}

// Runs a whole frame with a temporary camera and a frame time of 0, then a second update with the
// saved camera to bring the map's parts back. The frame counter therefore advances by two.
void MapRenderPreview(const Vector3& eye, const Vector3& target, const Vector3& up, HGrTexture renderTarget) {
    MapRecord* map = Current();
    // Makes the update below count as a first one, so the masks are filled and the terrain is not
    // told of a mere rebuild.
    map->updateFlags &= ~MapUpdatedOnce;
    const Vector3 savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    // Borrowed as the draw list. This works because MapReflect empties it before MapRender fills
    // it.
    Array<HGrModel>* list = &map->reflectionList;
    ED_ASSERT(list->Count() == 0, kSource, 240);
    Vector3 direction{};
    // A view drawn into a texture builds its models' materials plain.
    const bool intoTexture = renderTarget != HGrTexture::None;
    if (intoTexture) MapModelSetPlainMaterials(1);
    MapUpdate(eye, target, 0.0f, up, &direction);
    MapModelDisableImpostors(1);
    MapModelForceFullDetail(1);
    MapReflect(0, nullptr, 0.0f);
    // Replaces the mirrored view that MapReflect may have left with the models.
    ModelViewChanged(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    const uint32_t visibility = map->visibility;
    map->visibility &= ~MapVisibleOverlays;
    uint32_t flag = 0;
    Color32 colour = 0;
    MapRender(list, nullptr, 0.0f, &flag, &colour);
    // Puts back the overlay bit alone; the rest of the word keeps its current value.
    map->visibility = (map->visibility & ~MapVisibleOverlays) | (visibility & MapVisibleOverlays);
    MapModelForceFullDetail(0);
    MapModelDisableImpostors(0);
    if (renderTarget != HGrTexture::None) {
        GrDeviceSetRenderTarget(HGrDevice::None, renderTarget, 1);
        // Bit 0 of the clear mask is added when MapRender supplied a haze colour.
        GrDeviceClear(HGrDevice::None, flag ? 3u : 2u, &colour);
        GrDeviceDrawModels(HGrDevice::None, list->Count(), list->Data(), 0);
        GrDeviceEndScene(HGrDevice::None);
        GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
        MapModelSetPlainMaterials(0);
    } else {
        PostProcRender(*list, nullptr, int32_t(flag), &colour);
    }
    list->Truncate(0);
    map->updateFlags &= ~MapUpdatedOnce;
    // The saved camera goes back before the update, which then sees no change and does not itself
    // mark the overlays dirty. A mark left by the preview's own update survives, as overlays were
    // not rendered.
    map->eye = savedEye;
    map->target = savedTarget;
    map->up = savedUp;
    Vector3 ignored{};
    MapUpdate(savedEye, savedTarget, 0.0f, savedUp, &ignored);
}

// ---- Walkable-area overlay ----

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Terrain/TrnApi.h"

namespace {

constexpr uint16_t kBlockedRed = 0x7800; // red 15 of 31

// 100 gives 128, 128 stays 128 and 3 gives 4. The upper bound in the loop stops the shift from
// overflowing to 0 and looping forever.
uint32_t PowerOfTwoAtLeast(uint32_t v) {
    uint32_t p = 4; // the smallest texture side
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

} // namespace

void MapPathOverlayImage(const uint8_t* grid, uint32_t width, uint32_t height, uint32_t textureWidth,
                         uint32_t textureHeight, uint16_t* pixels) {
    auto pow2 = [](uint32_t v) { return v && !(v & (v - 1)); };
    ED_ASSERT(pow2(textureWidth) && pow2(textureHeight) && textureWidth >= width && textureHeight >= height, kSource,
              300);
    ED_ASSERT(grid != nullptr && pixels != nullptr && width && height, kSource, 301);
    if (textureWidth == width && textureHeight == height) {
        // Equal sizes need no filtering: any nonzero cell becomes full red.
        for (uint32_t i = 0; i < width * height; ++i) pixels[i] = grid[i] ? kBlockedRed : 0;
        return;
    }
    // Texel centres mapped onto cell centres; cells beyond the edges repeat the edge.
    auto cell = [&](int32_t x, int32_t y) -> float {
        x = x < 0 ? 0 : x >= int32_t(width) ? int32_t(width) - 1 : x;
        y = y < 0 ? 0 : y >= int32_t(height) ? int32_t(height) - 1 : y;
        return grid[size_t(y) * width + size_t(x)] ? 1.0f : 0.0f;
    };
    for (uint32_t ty = 0; ty < textureHeight; ++ty) {
        // Scaling 100 rows to 128, texel row 0 maps to 0.5 * 100 / 128 - 0.5 = -0.109. Floor gives
        // row -1 with fraction 0.891, and cell() clamps both rows to 0. Truncation would give row
        // 0 with a negative fraction.
        const float gy = (float(ty) + 0.5f) * float(height) / float(textureHeight) - 0.5f;
        const int32_t y0 = int32_t(std::floor(gy));
        const float fy = gy - float(y0);
        for (uint32_t tx = 0; tx < textureWidth; ++tx) {
            const float gx = (float(tx) + 0.5f) * float(width) / float(textureWidth) - 0.5f;
            const int32_t x0 = int32_t(std::floor(gx));
            const float fx = gx - float(x0);
            const float top = cell(x0, y0) * (1.0f - fx) + cell(x0 + 1, y0) * fx;
            const float bottom = cell(x0, y0 + 1) * (1.0f - fx) + cell(x0 + 1, y0 + 1) * fx;
            const float blocked = top * (1.0f - fy) + bottom * fy;
            // Red occupies the top five bits. A fully blocked texel gives 15 << 11, equal to
            // kBlockedRed; a half blocked one rounds 7.5 to 8 and gives 0x4000.
            pixels[size_t(ty) * textureWidth + tx] = uint16_t(uint32_t(std::lround(15.0f * blocked)) << 11);
        }
    }
}

// Switching on rasterizes the path map anew, so the picture shows the path data of that moment. A
// map without a path or terrain stays off.
void MapTogglePathOverlay() {
    MapRecord* map = Current();
    auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain);
    if (map->pathOverlay) {
        map->pathOverlay = 0;
    } else if (map->path && terrain) {
        uint32_t width = 0, height = 0;
        Array<uint8_t> grid;
        PathRasterize(static_cast<const PathContext*>(map->path), &width, &height, &grid);
        const uint32_t h = PowerOfTwoAtLeast(height);
        // The texture is never taller than wide: 300 x 100 cells give 512 x 128, while 100 x 300
        // give 512 x 512.
        const uint32_t w = std::max(PowerOfTwoAtLeast(width), h);
        // A path map wider than 4096 cells a side (far beyond any real map) gets no overlay.
        if (!width || !height || grid.Count() < width * height || w > 4096 || h > 4096) {
            LogPrintfA(LogProblem, "MapTogglePathOverlay: the path map gives no overlay (%u x %u cells)", width,
                       height);
        } else {
            ImgMipChain* image = ImgMemCreate(ImgFormat::Rgb565, ImgSize{w, h}, 1, nullptr);
            if (image) {
                MapPathOverlayImage(grid.Data(), width, height, w, h,
                                    reinterpret_cast<uint16_t*>(ImgMemLevels(image)[0]));
                const HGrTexture texture = GrTextureCreateFromImage(image, ImgFormat::Rgb565, ImgSize{w, h}, 1,
                                                                    kGrTexOwnImage | kGrTexLevelCount);
                ITerrain::TrnTexSetMapTexture(terrain, texture);
                // Closes this function's own handle; the terrain was handed the texture just
                // before.
                if (texture != HGrTexture::None) GrTextureClose(texture);
                map->pathOverlay = 1;
            }
        }
    }
    // Sent on each path, so a failed attempt leaves the terrain in mode 0.
    if (terrain) ITerrain::TrnTexSetMode(terrain, map->pathOverlay);
}
