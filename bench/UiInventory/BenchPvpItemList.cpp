// The PvP item creation window's lists on a back end that takes every command and does nothing,
// over a stand-in table in which the first n ids fit the list:
// - a rebuild (the page changes the list's set-up: every table id filtered, the fitting rows
//   made, sorted and laid out) of upgrade lists of 39 and 389 fitting rows;
// - an attribute change on item lists of 34 and 339 rows (every row judged again, the list
//   re-sorted and laid out).
// Reported: the time of one rebuild or refresh for each size, the ratio (target: at most 11 for
// ten times the rows) and the share of a 16.7 ms frame.
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Inventory/PvpItemList.h"
#include "bench/support/HvBench.h"

#include <algorithm>

void BenchInvStart();

namespace {

uint32_t s_fitting = 0;
uint32_t s_attributePoints = 0;

PvpListLinks PvpBenchLinks() {
    PvpListLinks l{};
    l.Item = [](uint32_t id, PvpItemFields* out) {
        *out = PvpItemFields{id <= s_fitting ? 1u : 0u, 5, kPvpNoProfession, 0, 1, id % 3 != 0, 7, id % 20};
    };
    l.Upgrade = [](uint32_t id, PvpUpgradeFields* out) {
        *out = PvpUpgradeFields{id <= s_fitting ? 1u : 0u, 37, 0, 0x10000, 0, kPvpNoProfession, (id * 7919) % 389};
    };
    l.ContentMask2 = [] { return 0xFFFFFFFFu; };
    l.UpgradeUnlocked = [](uint32_t id) { return id % 4 != 0 ? 1u : 0u; };
    l.Attribute = [](uint32_t, uint32_t) { return s_attributePoints; };
    l.OwnAgent = [] { return 7u; };
    l.EquippedItem = [](uint32_t, uint32_t) { return 0u; };
    l.ItemFlags = [](uint32_t) { return 0u; };
    l.TypeEquipSlot = [](uint32_t) { return 0u; };
    l.ItemTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.UpgradeTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    l.EquippedTexts = [](uint32_t, CodedString* name, CodedString* description) { *name = *description = nullptr; };
    return l;
}

struct PvpBenchList {
    FrameId list;
    uint32_t n;
};

// One rebuild: the set-up changes (the profession takes turns) and the layout pass follows.
void PvpRebuild(void* arg) {
    auto* b = static_cast<PvpBenchList*>(arg);
    const PvpListSetup s{7, 1, 2, 1 + (b->n++ % 2), 0};
    FrameSend(b->list, kPvpListMsgSetup, reinterpret_cast<intptr_t>(&s), 0);
    FrameLayoutPass();
}

// One refresh: the character's attributes change and the layout pass follows.
void PvpRefresh(void* arg) {
    auto* b = static_cast<PvpBenchList*>(arg);
    const uint32_t words[2] = {7, 0};
    s_attributePoints = (b->n++ % 2) ? 5 : 15;
    FrameSend(b->list, kUiAttribEntry, reinterpret_cast<intptr_t>(words), 0);
    FrameLayoutPass();
}

double PvpListTime(uint32_t kind, uint32_t fitting, void (*fn)(void*)) {
    s_fitting = fitting;
    const PvpListCreate c{7, kind == kPvpListItems ? 0xFFFFFFFFu : 0x10000u, kind};
    PvpBenchList b{FrameCreate(0, 0, 0, &PvpItemListProc, reinterpret_cast<intptr_t>(&c), nullptr), 0};
    FrameSetRect(b.list, FramePoint{0, 0}, FrameSize{400, 600});
    const PvpListSetup s{7, 0, kPvpAnyItemType, 3, 0};
    FrameSend(b.list, kPvpListMsgSetup, reinterpret_cast<intptr_t>(&s), 0);
    for (int i = 0; i < 10; ++i) fn(&b);
    // Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
    const double best = HvBenchSecondsPerCall(fn, &b, HvBenchPick(15, 1));
    FrameDestroy(b.list);
    FrameLayoutPass();
    return best;
}

void PvpReport(const char* name, const char* what, uint32_t smallRows, uint32_t largeRows, double small, double large) {
    HvBenchReport(name, "%u rows: %.3f ms, %u rows: %.3f ms, ratio %.2f (target <= 11)", smallRows, small * 1000, largeRows,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport(name, "%s of %u rows takes %.1f %% of a 16.7 ms frame", what, largeRows, large * 1000 / 16.7 * 100);
    HvBenchAtMost(name, "time ratio for ten times the rows", small > 0 ? large / small : 0.0, 11.0);
}

} // namespace

HV_BENCH_UNIT(UiInventoryPvpListRebuild, 1, "rebuilds") {
    BenchInvStart();
    const PvpListLinks links = PvpBenchLinks();
    PvpListTestSetLinks(&links);
    // The sizes take turns, so that a change in the machine's load does not pass for a cost of
    // the size.
    double small = 1e9, large = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        small = std::min(small, PvpListTime(kPvpListUpgrades, 39, &PvpRebuild));
        large = std::min(large, PvpListTime(kPvpListUpgrades, 389, &PvpRebuild));
    }
    PvpReport("pvp list rebuild", "a rebuild", 39, 389, small, large);
    PvpListTestSetLinks(nullptr);
    return 20;
}

HV_BENCH_UNIT(UiInventoryPvpListRefresh, 1, "refreshes") {
    BenchInvStart();
    const PvpListLinks links = PvpBenchLinks();
    PvpListTestSetLinks(&links);
    double small = 1e9, large = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        small = std::min(small, PvpListTime(kPvpListItems, 34, &PvpRefresh));
        large = std::min(large, PvpListTime(kPvpListItems, 339, &PvpRefresh));
    }
    PvpReport("pvp list refresh", "an attribute refresh", 34, 339, small, large);
    PvpListTestSetLinks(nullptr);
    return 20;
}
