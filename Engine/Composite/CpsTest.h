// CpsTest: hooks of the composites that only tests use (live and cache counts, the link keys
// and the rectangle lookup tests install).
#pragma once

#include "Engine/Composite/CpsComponent.h"

#include <cstdint>

// The link location key of a position 0-3.
uint32_t CompositeLinkKey(uint32_t position);
// The composites alive.
uint32_t CompositeLiveCount();

// The number of nodes of the texture cache (0) or skin cache (1), and whether the texture cache
// holds key (synthesized flag out).
uint32_t CompositeCacheCount(uint32_t which);
uint32_t CompositeCacheHas(uint32_t key, uint32_t* synthesized);

// Replaces the rectangle lookup (null: the compiled-in atlas).
void CompositeSetRectsProc(CompositeRectsProc proc);
