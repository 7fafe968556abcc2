// CtlTest: test-only views into the controls (tests only; same thread rules as the controls).
#pragma once

#include "Engine/Controls/CtlLayout.h"

#include <cstdint>

// Nodes taken from the layout's program-wide node pool and not yet returned.
uint32_t CtlLayoutNodesInUse();
