// ExeFileTest: hooks of the file layer that only tests use. Nothing in the client calls them.
// Any thread may call; each takes the layer's lock.
#pragma once

#include <cstdint>

// Called (module lock held) as each disk-file request starts with its platform kind (flush,
// read or write), offset (a flush's new size, all ones when unchanged) and size.
using ExeFileRequestObserver = void (*)(uint32_t kind, uint64_t offset, uint32_t size);
void ExeFileSetRequestObserver(ExeFileRequestObserver observer);
// The number of stored-byte loads the layer has queued for archive streams.
uint32_t ExeArchiveLoadCount();
// The number of paths open.
uint32_t ExeFileTableCount();
