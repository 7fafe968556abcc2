// MapFrame: the current map once per drawn frame (prefix Map): MapUpdate with the camera,
// MapReflect into the water's reflection texture and MapRender into the frame's draw lists, in
// that order; MapSetCamera loads the camera-view stack, MapRenderPreview draws one still view.
// A map must be current (asserted, source "MapFrame"). Main thread only; the camera-view stack
// is pushed and popped within each call.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// MapSetCamera mode bits.
enum : uint32_t {
    MapCameraShiftXY = 1, // the eye at x = y = 0
    MapCameraShiftZ = 2,  // the eye at z = 0
    MapCameraMirror = 4,  // both points mirrored in the water plane
};

// Record visibility bits (MapRecord::visibility).
enum : uint32_t {
    MapVisibleOverlays = 1, // overlays are drawn
    MapVisibleWater = 2,    // water was in view at the last update
};

// Record update bits (MapRecord::updateFlags).
enum : uint32_t {
    MapUpdatedOnce = 1,   // the map has had its first update
    MapUpdatedDevice = 2, // the renderer was told of the new map
};

// The listener stays at most this far in front of the target.
constexpr float MapListenerReach = 360.0f;

void MapUpdate(const Vector3& eye, const Vector3& target, float frameTime, const Vector3& up, Vector3* viewDirection);
// The camera of the last update (both zero before the first).
void MapGetCamera(Vector3* eye, Vector3* target);
void MapReflect(uint32_t count, const HGrModel* models, float frameTime);
// The reflection passes asked for since the start (MapReflect calls, with or without water in
// view) and those that drew the water's reflection.
struct MapReflectCounts {
    uint32_t asked;
    uint32_t drawn;
};
MapReflectCounts MapGetReflectCounts();
// list is required; an out flag needs an out colour (asserted).
void MapRender(Array<HGrModel>* list, Array<HGrModel>* secondList, float frameTime, uint32_t* outFlag,
               Color32* outColour);
void MapSetCamera(uint32_t mode, const Vector3& eye, const Vector3& target, const Vector3& up, float waterLevel);
// target: a render target texture, or none for the post-processing path.
void MapRenderPreview(const Vector3& eye, const Vector3& target, const Vector3& up, HGrTexture renderTarget);

// Shows or hides the walkable area of the path map as a red overlay texture on the terrain.
void MapTogglePathOverlay();
// The overlay image of a path raster (1 = blocked) of width x height cells: RGB 565 pixels of
// textureWidth x textureHeight (powers of two no smaller than the raster; asserted), blocked
// cells red 15; a raster of another size is scaled bilinearly.
void MapPathOverlayImage(const uint8_t* grid, uint32_t width, uint32_t height, uint32_t textureWidth,
                         uint32_t textureHeight, uint16_t* pixels);
