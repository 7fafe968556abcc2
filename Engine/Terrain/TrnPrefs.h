// TrnPrefs: the two graphics preferences of the map that belong to the terrain module, the
// reflection quality (type 1, 0..3, default 1) and the terrain quality (type 2, 0..4, default
// 2). Process-wide; main thread. An unknown type for TrnPrefsGet and a value out of range for
// TrnPrefsSet are assertion failures (source "TrnPrefs"); the value is stored first.
#pragma once

#include <cstdint>

namespace ITerrain {

class CTerrain;

enum : uint32_t {
    TrnPrefReflectionQuality = 1,
    TrnPrefTerrainQuality = 2,
};

uint32_t TrnPrefsGet(uint32_t type);
// Other types are ignored.
void TrnPrefsSet(uint32_t type, uint32_t value);
// Brings the terrain's texture quality in line with the preference; nothing when they agree.
void TrnApplyQuality(CTerrain* terrain);

} // namespace ITerrain
