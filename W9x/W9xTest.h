// W9xTest: hooks of the Windows back end that only tests use. Nothing in the client calls them.
#pragma once

#include "W9x/W9x.h"
#include "W9x/W9xLocal.h"

// The back-end table of the Windows back end (all 30 slots).
const ExeBackEnd& W9xBackEnd();

// Test and diagnostics: sets the task key counter (the next key is value + 1, skipping 0).
void W9xTaskSetKeyCounter(uint32_t value);
