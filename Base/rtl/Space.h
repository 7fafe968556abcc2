// Space: the process-wide scratch-space cache (prefix Space). Large temporary buffers are
// taken with SpaceAlloc and given back with SpaceFree; released buffers of up to 64 KiB are
// kept, largest first, and reused (grown when too small); bigger ones go back to the heap.
// Any thread may call; one lock covers the cache (zeroing runs outside it).
#pragma once

#include <cstdint>

constexpr uint32_t SpaceCacheLimit = 65536; // bytes: larger buffers are not cached

// A buffer of at least size bytes (size not 0); zero != 0 zeroes the first size bytes.
void* SpaceAlloc(uint32_t size, uint32_t zero);
// Returns a buffer obtained from SpaceAlloc.
void SpaceFree(void* buffer);

