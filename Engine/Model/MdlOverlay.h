// MdlOverlay: the diagnostic overlays of a model instance, a second graphics model drawn with it:
// 1 collision hulls, 2 the model in translucent blue with its pathing outlines as walls, 3 both,
// 4 the pathing outlines as flat shapes, 5 and 6 the normals (tangents, binormals) of the
// geosets and of the hit-test meshes, 7 and 8 the bounds cylinders, 9 a light marker column,
// 10 the sound effects with their ranges. The shapes are made from the model file once per
// geometry and kept with it; collision data that does not make sense is logged and left out.
// Main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <vector>

struct ModelGeometry;

// The overlay types that build a second graphics model.
constexpr uint32_t kModelOverlayFirst = 1, kModelOverlayLast = 10;

// Frees a geometry's overlay shapes (the geometry's texture state owns them).
void ModelOverlayReleaseCache(void* cache);

// The colour of a collision hull drawn by overlay 1 from its flags (the hull's mapped kind).
Color32 ModelOverlayHullColour(uint32_t flags);

// The face of plane `index` of a convex hull: the plane's 200,000-inch square clipped by the
// other planes (a x + b y + c z + d <= 0 inside). Planes are {a, b, c, d} with a unit normal;
// fewer than three corners give an empty face.
void ModelOverlayHullFace(const float (*planes)[4], uint32_t count, uint32_t index, std::vector<Vector3>* face);
