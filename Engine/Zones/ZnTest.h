// ZnTest: hooks of the zones that only tests use (the stored cluster bodies and the noise
// lattice).
#pragma once

#include <cstdint>

// The stored material body of a cluster (lit or not, map variant 0 or 1) and its size.
const void* ZnClusterBody(uint32_t lit, uint32_t variant, uint32_t* size);
// The noise lattice: 256 values, row by row.
const float* ZnLattice();
