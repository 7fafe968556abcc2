// RtlTest: figures and resets of the base library that only tests use. The client calls none.
// Any thread may call; each takes its module's lock.
#pragma once

#include <cstdint>

// Handles: record blocks allocated and live handles.
uint32_t HandleBlockCount();
uint32_t HandleLiveCount();

// Time: the clock mode the event system last set.
uint32_t TimeGetMode();

// Log: the bytes of messages queued now (record headers included).
uint32_t LogQueueBytes();

// Scratch space: buffers known to the cache, buffers waiting in it, and the size of the
// buffer behind a pointer from SpaceAlloc (0 for an unknown pointer).
uint32_t SpaceBufferCount();
uint32_t SpaceCachedCount();
uint32_t SpaceBufferSize(const void* buffer);

// Forgets every remembered report, so the next report of each reaches the sinks again (a test
// case starts so, whatever the cases before it reported).
void LogReportsForget();

// The 256-entry approximation tables (reciprocal, inverse square root, square root).
const uint32_t* MathRecipTable();
const uint32_t* MathInvSqrtTable();
const uint32_t* MathSqrtTable();
