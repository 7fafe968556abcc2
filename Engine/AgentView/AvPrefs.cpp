// AvPrefs: the preference getter and the link-point queries over one scratch array.
#include "Engine/AgentView/AvPrefs.h"

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvModules.h"

namespace {

// Answers the preference getter and copies a model's link positions out to callers. Both link
// queries go through Gather, which fills one static array that must be empty on entry, and both
// empty it before returning. The storage is thus reused until AgentViewHelpersShutdown frees it.
constexpr char kSource[] = "AvPrefs";
constexpr uint32_t kScratchStep = 21;

// Empty between queries.
struct LinkScratch {
    LinkScratch() { positions.SetStep(kScratchStep); }
    Array<Vector3> positions;
};
Array<Vector3>& Scratch() {
    static LinkScratch s_scratch;
    return s_scratch.positions;
}

// The model's link positions of the key, in the scratch array.
Array<Vector3>& Gather(HModel model, uint32_t linkKey) {
    Array<Vector3>& s = Scratch();
    // Leftover positions would be counted as this model's, so a nested query is caught here.
    ED_ASSERT(s.Count() == 0, kSource, 20);
    ModelGetLinkPositions(model, linkKey, &s, nullptr);
    return s;
}

} // namespace

uint32_t AgentViewGetPref(uint32_t pref) {
    ED_ASSERT(pref == kAgentViewPrefShadowQuality, kSource, 10);
    return AvModShadowGetLevel();
}

uint32_t AgentViewGetLinkPoint(HModel model, uint32_t linkKey, Vector3* position) {
    Array<Vector3>& s = Gather(model, linkKey);
    const uint32_t found = s.Count() ? 1 : 0;
    *position = found ? s[0] : Vector3{0, 0, 0};
    s.Truncate(0);
    return found;
}

uint32_t AgentViewGetLinkPoints(HModel model, uint32_t linkKey, uint32_t count, Vector3* positions) {
    Array<Vector3>& s = Gather(model, linkKey);
    // A count of 0 succeeds for any model and writes nothing.
    const uint32_t found = s.Count() >= count ? 1 : 0;
    if (found)
        for (uint32_t i = 0; i < count; ++i) positions[i] = s[i];
    s.Truncate(0);
    return found;
}

void AgentViewHelpersShutdown() { Scratch().Release(); }
