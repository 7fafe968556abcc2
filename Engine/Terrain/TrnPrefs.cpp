// Terrain preferences.
#include "Engine/Terrain/TrnPrefs.h"

#include "Ed/EdError.h"
#include "Engine/Terrain/TrnApi.h"

namespace ITerrain {

namespace {
const char kSource[] = "TrnPrefs";

struct Prefs {
    uint32_t reflection = 1;
    uint32_t terrain = 2;
};
Prefs s_prefs;
} // namespace

// A type other than the two known ones trips the assertion here, whereas TrnPrefsSet ignores it.
uint32_t TrnPrefsGet(uint32_t type) {
    if (type == TrnPrefReflectionQuality) return s_prefs.reflection;
    ED_ASSERT(type == TrnPrefTerrainQuality, kSource, 20);
    return s_prefs.terrain;
}

void TrnPrefsSet(uint32_t type, uint32_t value) {
    if (type == TrnPrefReflectionQuality) {
        s_prefs.reflection = value;
        ED_ASSERT(value <= 3, kSource, 30);
    } else if (type == TrnPrefTerrainQuality) {
        s_prefs.terrain = value;
        ED_ASSERT(value <= 4, kSource, 31);
    }
}

// Carries the stored terrain quality over to a terrain; TrnPrefsSet alone changes no existing one.
// An unchanged quality returns early and invalidates nothing.
void TrnApplyQuality(CTerrain* t) {
    ED_ASSERT(t != nullptr, kSource, 40);
    ED_ASSERT(t->reserved == 0, kSource, 41);
    const uint32_t quality = TrnPrefsGet(TrnPrefTerrainQuality);
    if (quality == t->tex.quality) return;
    // The quality is set first, so the invalidation and the flush below run with it in place.
    TrnTexSetQuality(&t->tex, quality);
    TrnInvalidateRectWide(t, t->update.window, 0);
    t->update.flags |= TrnUpdateEvaluate;
    TrnFlushTasks(t);
}

} // namespace ITerrain
