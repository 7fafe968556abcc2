// MapQuery: forwards of the map's query facade to the objects of the current map (prefix
// Map): the terrain's height span iterator, the cube maps and the water level. A map must be
// current (asserted, source "MapQuery"), except where said.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/MapIter.h"

#include <cstdint>

// Begins a span iterator over the current terrain's heights (GridSpanIter::Begin).
void MapBeginHeightSpan(ITerrain::GridSpanIter* iterator, const ITerrain::SampleRect& rect);
// The cube texture for a position: the nearest sample's, else a solid grey (128, 128, 128, 255)
// one. The map keeps the reference.
HGrTextureCube MapGetCubeMapAt(const Vector3& position);
// A new reference to the cube texture of the sample with that index (the caller closes it);
// null without a map or past the samples.
HGrTextureCube MapGetCubeMap(uint32_t index);
// The cube map source of the terrain's shiny ground: a new reference (the terrain closes it) to
// the cube texture nearest the point, as MapGetCubeMapAt; null without a current map, so the
// terrain falls back to its own grey cube. Installed into the terrain whenever a map is made
// current.
HGrTexture MapTerrainCubeMapAt(float x, float y, float z);
// The water's level z (0 without water).
float MapGetWaterLevel();
