// PathPos: a position on the pathing planes of the current map, the type that the agents, the
// map queries, the services and the in-game view pass around (16 bytes).
//
// plane 0 is the ground, 1 and above the walkable planes of props. hint caches the trapezoid
// that holds the point (its id + 1; 0 for none): every path operation fills it in the
// positions it returns and none trusts it on input. The none position has x and y both
// +infinity. Plain data; any thread.
#pragma once

#include <cstdint>

struct PathPos {
    float x, y;
    uint32_t plane;
    uint32_t hint;
};
static_assert(sizeof(PathPos) == 16, "path position is 16 bytes");
