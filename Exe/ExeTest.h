// ExeTest: hooks of the platform layer that only tests use. Nothing in the client calls them.
// Set from the test's thread; read by any thread.
#pragma once

#include <cstdint>

// Receives every platform log line (level, narrow text) as well as the log.
using ExeIoLogHook = void (*)(int level, const char* text);
void ExeIoSetLogHook(ExeIoLogHook hook);

// Copies the product name the crash report prints (empty before any was set), cut to the
// capacity.
void ExeGetAppName(char* out, uint32_t capacity);
