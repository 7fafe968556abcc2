// PathObstacle: the circular obstacles of a path map (prefix Path, namespace IPath).
//
// Circles (tree trunks, pillars and other placed objects with an obstacle radius) are kept in
// a grid of 1024-unit cells over the map rectangle, each cell holding a copy of every circle
// whose box (grown by 100 units) reaches into it, so that a query looks at one cell (the point
// test) or at the cells along a ray (the sweep). The grid has no rectangle of its own: every
// query receives the map rectangle. Stored form (section 13 of the Path chunk): u16 columns,
// u16 rows, u16 circle entries, per cell (row by row, top row first) u8 count and u16 first
// circle, then the circles (f32 x, y, radius).
// Main thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/PathMap.h"

#include <cstdint>

constexpr float PathObstacleMargin = 100.0f;

namespace IPath {
namespace IBuild {
// A circle filed in a cell of the grid being built.
struct Obstacle {
    Obstacle* next;
    float x, y, radius;
};
} // namespace IBuild
} // namespace IPath

// Builds the grid from the circles over the map rectangle and appends its stored form. A
// circle of radius 0 is no obstacle; a negative or non-finite radius or centre is skipped with
// a log line. 0 (logged) when the grid cannot be stored: a cell with more than 255 circles, more
// than 65,535 circle entries, or a rectangle that is not finite or too large.
uint32_t PathObstacleWrite(const Rect& mapRect, uint32_t count, const PathObstacleCircle* circles,
                           Array<uint8_t>* out);
// Reads the stored form (exactly size bytes); 0 when it is malformed.
uint32_t PathObstacleRead(const uint8_t* data, uint32_t size, PathObstacleGrid* grid);
// 1 when the point lies strictly inside the map rectangle and strictly inside a circle.
uint32_t PathObstacleContains(const PathObstacleGrid& grid, const Rect& mapRect, float x, float y);
// See PathSweepCircle.
float PathObstacleSweep(const PathObstacleGrid& grid, const Rect& mapRect, const Vector2& start,
                        const Vector2& vector, float radius, const Rect& walkRect, Vector2* centre,
                        float* obstacleRadius);
