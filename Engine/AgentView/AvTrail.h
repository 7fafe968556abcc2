// AvTrail: the walked-area trail (prefix AgentTrail): a sparse record of where the player's own
// character has been on the current map, at most one mark per 1,152-inch cell and never two
// marks closer than 1,152 inches, read by the world map. Reset at every agent view start.
// The grid is sized from the map rectangle, which comes from content: a rectangle that is not
// finite or reaches beyond the world's limits is clamped (logged), so the grid stays bounded.
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

constexpr float kAgentTrailCell = 1152.0f;
constexpr float kAgentTrailCellSq = 1327104.0f;
// The world's limits (those of the agent cells).
constexpr float kAgentTrailWorldLimit = 262144.0f;

// Sizes the grid from the current map rectangle and zeroes it (no grid without a map).
void AgentTrailReset();
// Offers the position of the player's character.
void AgentTrailRecord(float x, float y);
// Frees the grid.
void AgentTrailFree();
// The grid: width x height u16 entries row by row (0 none, else 0x8000 | y offset << 6 | x
// offset, offsets in 63rds of a cell). Null with 0 x 0 when there is none.
const uint16_t* AgentTrailGetGrid(uint32_t* width, uint32_t* height);
