// MapImport: the import filter of combined maps (prefix Map). Positions move by the offset;
// records outside the clip rectangle or inside an excluded rectangle are skipped. The map
// loader passes none. No state; any thread.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct MapImportFilter {
    Rect clip;
    const Rect* excluded;
    uint32_t excludedCount;
    Vector2 offset;
};
// Applies the offset to (x, y); 1 when the moved point is kept.
uint32_t MapImportFilterPoint(const MapImportFilter* filter, float* x, float* y);
