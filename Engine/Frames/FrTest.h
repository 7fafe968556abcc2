// FrTest: hooks of the frame toolkit that only tests use. Nothing in the client calls them.
// Called on the thread that owns the frames.
#pragma once

#include <cstdint>

// The cursor's show counter (the cursor is visible while it is not negative).
int32_t FrCursorShownCount();
