// PathSearch: helpers shared by the route search, its straightening and the directional walk.
#pragma once

#include "Engine/Map/PathMap.h"

#include <cstdint>

namespace IPath {

// The trapezoid a position's hint names on its plane; null when the hint is 0 or foreign.
const PathTrapezoid* TrapezoidOf(const PathContext* context, uint32_t plane, uint32_t hint);
// The portal record of a trapezoid side on the plane; null for a wall or an index out of range.
const PathPortal* PortalOf(const PathContext* context, uint32_t plane, uint16_t index);
// 1 when the plane exists and is not disabled.
uint32_t PlaneOpen(const PathContext* context, uint32_t plane);
// The current map's id for log texts (0 without a current map).
uint32_t LogMapId();
// 1 when log texts are written (not while a recorded event file is played back).
uint32_t LogAllowed();

// Builds the location walks' copy of every plane's tree (context->walkNodes and walkRoots)
// and the planes' near grids, for planes with node boxes; the others keep to the trees' own
// nodes.
void BuildWalkTrees(PathContext* context);

// Pulls the chain of forward-linked nodes from the start's trapezoid to the goal's tight and
// writes the waypoints.
void Straighten(PathContext* context, const PathPos& start, const PathPos& goal, uint32_t capacity,
                uint32_t* count, PathPos* out);

} // namespace IPath
