// MdlTest: hooks of the model module that only tests use. Nothing in the client calls them.
#pragma once

#include <cstdint>

// The pairs of the sequence substitute table (0 without one, and once it is freed at exit).
uint32_t ModelSequenceSubstituteCount();
