// MsTest: hooks of the map services that only tests use.
#pragma once

#include "Engine/Services/MsChunk.h"

// The generic copy handler: reads any section (Raw or Bloated input) and writes it to the
// output unchanged, same tag, same length, payload bytes copied.
uint32_t MsCopySection(MsSectionContext* context, uint32_t index);
