// PrTest: hooks of the preferences that only tests use. Nothing in the client calls them.
#pragma once

#include "Core/PrApi.h"

// Forgets everything (for a new run in the same process).
void PrUnload();

// Whether a district region (0 to 6) is one, and whether a language (0 to 10) is one the
// region's districts speak.
bool PrDistrictRegionValid(uint32_t region);
bool PrDistrictLanguageValid(uint32_t region, uint32_t language);
