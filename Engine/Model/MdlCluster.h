// MdlCluster: the zone renderer draws many small copies of simple models as batched clusters.
// For a list of model files it needs, per model, one renderer geoset, one texture and a few
// flags: the geometry of each file is loaded, checked to be simple enough for a cluster, its
// level-1 geoset handed out, and the distinct textures of the models are loaded once each.
// Main thread only (the model cache belongs to it); no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct ModelGeometry;

// Loads count model files. The caller's zero-filled outputs receive per model its geoset (a
// new reference), its index into the texture list, and its flags (2: the geoset has texture
// coordinates, 1: geometry flag 0x20); the texture count, and the textures (new references;
// the entries from the count on are null). Models that cannot be clusters keep their zeros
// (the caller substitutes its own geoset and texture).
void ModelLoadClusterModels(uint32_t count, const wchar_t* const* names, HGrGeoset* geosets, uint32_t* textureCount,
                            uint32_t* textureIndices, HGrTexture* textures, uint32_t* flags);
// 1 when the geometry can be a cluster model: then name and texture are its file name and its
// first texture name; otherwise both are null (the failure is logged).
uint32_t GetClusterInfo(const ModelGeometry* geometry, const wchar_t** name, const wchar_t** texture);
// A new reference to the level-1 geoset of the geometry's only geoset, made with the geometry's
// level geosets when it has none yet (None when the renderer refuses it).
HGrGeoset ModelGetClusterGeoset(ModelGeometry* geometry);
