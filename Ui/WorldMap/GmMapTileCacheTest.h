// GmMapTileCacheTest: a hook of the tile cache that only tests use: the geoset maker the tile
// mesh builder hands its blocks to (null puts GrGeosetCreate back).
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

using GmMapGeosetCreateFn = HGrGeoset (*)(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                                          uint32_t indexCount, const uint16_t* indices, uint32_t ownership);
void GmMapTestSetGeosetCreate(GmMapGeosetCreateFn create);
