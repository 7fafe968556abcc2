// AvFlag: see AvFlag.h.
#include "Engine/AgentView/AvFlag.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvTest.h"

#include <limits>

namespace {

// Keeps one ghost pointer per flag slot in a table that grows on demand. Placing empties the slot,
// then creates and stores a new ghost; a ghost that ends by itself clears its own entry through
// OnGhostGone.
constexpr const char* kSource = "AvFlag";
constexpr uint32_t kModelFiles[kAgentFlagSlots] = {0x3E2E2, 0x3E2E7, 0x3E2E8, 0x3E2E9,
                                                   0x3E2E7, 0x3E2E7, 0x3E2E7, 0x3E2E7};

Array<AgentGhost*>& Table() {
    static Array<AgentGhost*> table;
    table.SetStep(64);
    return table;
}

// Finds the slot by pointer, as the callback gets no slot number; a ghost not in the table trips
// the assert.
void OnGhostGone(AgentGhost* ghost) {
    Array<AgentGhost*>& t = Table();
    for (AgentGhost*& g : t)
        if (g == ghost) {
            g = nullptr;
            return;
        }
    ED_ASSERT(false, kSource, 20);
}

} // namespace

uint32_t AgentFlagModelFile(uint32_t slot) { return slot < kAgentFlagSlots ? kModelFiles[slot] : 0; }

void AgentFlagPlace(uint32_t slot, const PathPos& pos) {
    if (slot >= kAgentFlagSlots) {
        LogPrintfA(2, "World flags: slot %u out of range; ignored", slot);
        return;
    }
    // The old flag goes first, so the slot ends up empty if the views are hidden or creation
    // fails.
    AgentFlagRemove(slot);
    if (!AgentViewsShown()) return;
    // Fills up with nulls to reach the slot: slot 5 in an empty table adds six entries.
    Array<AgentGhost*>& t = Table();
    while (t.Count() < slot + 1) t.Add(nullptr);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kModelFiles[slot], name);
    const Vector3 at{pos.x, pos.y, AgentMapGetAltitude(pos, 1.0f)};
    AgentGhost* g =
        GhostCreateFromFile(name, 0, std::numeric_limits<float>::infinity(), at, kGhostNoPreloadWait);
    if (!g) {
        LogPrintfA(2, "World flags: the flag of slot %u could not be made", slot);
        return;
    }
    // Stored before the callback is set, so OnGhostGone can find it.
    t[slot] = g;
    GhostSetEndCallback(g, &OnGhostGone);
}

void AgentFlagRemove(uint32_t slot) {
    Array<AgentGhost*>& t = Table();
    if (slot >= t.Count() || !t[slot]) return;
    GhostDestroy(t[slot]);
    // Cleared only after the destroy, so a callback made during it would still find its entry.
    t[slot] = nullptr;
}

void AgentFlagShutdown() {
    Array<AgentGhost*>& t = Table();
    t.Truncate(0);
    t.Reallocate(0, 0);
}

AgentGhost* AgentFlagGet(uint32_t slot) {
    Array<AgentGhost*>& t = Table();
    return slot < t.Count() ? t[slot] : nullptr;
}
