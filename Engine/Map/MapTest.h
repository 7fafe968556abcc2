// MapTest: hooks of the map that only tests use (pool and live counts, state getters, the
// installed call tables, the reflection observer and the sweep's plain reference walk).
// Called on the main thread, like the map itself.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct EnvSettings;
struct MapFormInfo;
enum class HMapOverlay : uintptr_t;
struct MapOverlayState;
struct MapSoundCalls;
struct MapModelCalls;
struct PathContext;
struct PathPos;

// The defaults of a map without an Environment chunk.
const EnvSettings& EnvDefaultSettings();
// The reference count of a pooled name (0 when the name is not pooled).
uint32_t EnvNameRefCount(const wchar_t* name);
// The scale EnvSetDrawDistanceScale set.
float EnvGetDrawDistanceScale();
// The process-wide count of live show objects.
uint32_t EnvFireworksLiveObjects();

// 1 between MapFreeze and MapResume.
uint32_t MapIsFrozen();
// The form record of a map form number.
const MapFormInfo* MapGetForm(uint32_t form);
// The overlay's state; 0 for a handle that is not an overlay.
uint32_t MapOverlayGetState(HMapOverlay overlay, MapOverlayState* out);
// The tables as installed.
const MapSoundCalls& MapGetSoundCalls();
const MapModelCalls& MapGetModelCalls();
// The reference count of a pooled sound name.
uint32_t MapSoundNameRefCount(const wchar_t* name);

// Sees the reflection list just before the water draws it (null: none).
using MapReflectionObserver = void (*)(uint32_t count, const HGrModel* models);
void MapFrameSetReflectionObserver(MapReflectionObserver observer);

// Cells per side of a visibility level.
uint32_t MapVisMaskCells(uint32_t level);
// The swept mask of a layer before the frustum cut: 400 rows of 13 words.
const uint32_t* MapVisGetRawMask(uint32_t layer);
// 1: the sweep casts its rays by the plain walk, the reference the fast walk must match
// (for tests and measurements); 0 (the default): the fast walk. The next update sweeps again.
void MapVisUsePlainRays(uint32_t on);
// The current margin.
float MapVisGetMargin();
// The debug picture: 256 x 256 RGB 565 texels, row by row.
const uint16_t* MapVisDebugImage();

// Ends a straight walk of count points (count > 0) on the goal: the last point becomes the goal;
// going back, points with the goal's x take its plane, those also with its y merge into it, up
// to the first with another y. Returns the new count.
uint32_t MapEndWalkOnGoal(PathPos* points, uint32_t count, const PathPos& to);

// Whether a plane of the path context is enabled, and the context's plane count.
uint32_t PathIsPlaneEnabled(const PathContext* context, uint32_t plane);
uint32_t PathGetPlaneCount(const PathContext* context);
