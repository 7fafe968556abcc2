// The inventory windows on a back end that takes every command and does nothing, every other
// slot of a bag holding an item:
// - the bag window's relayout after a resize (the aggregate window resizes its bag rows while
//   the player drags its edge): bags of 20 and 200 slots laid out again at alternating widths
//   that change the column count;
// - the aggregate window's rebuild (it makes every bag window anew on every bag notice): bags
//   0-3 holding 2 and 20 bags' worth of slots (40 and 400), rebuilt and laid out.
// Reported: the time of one resize or rebuild for each size, the ratio (target: at most 11 for
// ten times the slots) and the share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Inventory/InvAggregate.h"
#include "Ui/Inventory/InvBag.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"
#include "Core/PrTest.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr uint32_t kAgent = 7;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

PropContext* s_context = nullptr;
ItemClient::CInventory* s_inventory = nullptr;
ItemClient::CBag* s_bags[4] = {};
uint32_t s_nextBag = 500, s_nextItem = 1000;

// The carried bags 0.. of these sizes in place of the ones before, every other slot holding an
// item.
void Bags(std::initializer_list<uint32_t> sizes) {
    for (ItemClient::CBag*& bag : s_bags)
        if (bag) {
            ItemCliInvDetachBag(s_inventory, bag);
            bag = nullptr;
        }
    uint32_t kind = 0;
    for (uint32_t size : sizes) {
        ItemClient::CBag* bag = ItemCliBagNew();
        ItemCliBagInit(bag, 1, kind, s_nextBag++, size, nullptr);
        ItemCliInvAttachBag(s_inventory, bag);
        for (uint32_t s = 0; s < size; s += 2) {
            ItemClient::CItem* item = ItemCliItemSetInfo(ItemCliGetContext(), s_nextItem++, 0, 11, 0, 0, 0, 0, 0, 1, nullptr);
            ItemCliInvPlaceItem(s_inventory, item, bag, s);
        }
        s_bags[kind++] = bag;
    }
}

// The event state of the context goes with it, once every case has run.
void Stop() {
    PrUnload();
    PrSetServices(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
}

void Start() {
    static const bool s_started = [] {
        HvBenchInstallPlatform();
        s_context = PropContextCreate(PropInteractive);
        PropSetCurrent(s_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        // The aggregate window reads flag preference 87: preferences of no file.
        PrServices services{};
        services.nowMs = [] { return 0u; };
        services.timerAdd = [](uint32_t, float) {};
        services.timerRemove = [](uint32_t) {};
        services.localFile = nullptr;
        PrSetServices(&services);
        PrLoad();
        s_inventory = ItemCliInventoryCreate(kAgent, 0);
        std::atexit(&Stop);
        return true;
    }();
    (void)s_started;
}

struct Resize {
    FrameId window;
    uint32_t n;
};

// One resize: a new width (5 to 9 columns) and the layout pass it causes.
void OneResize(void* arg) {
    auto* r = static_cast<Resize*>(arg);
    const float width = float(5 + (r->n++ % 5)) * 41.0f + 6.0f;
    FrameSetRect(r->window, FramePoint{0, 0}, FrameSize{width, 2000});
    FrameLayoutPass();
}

// Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
double ResizeTime(uint32_t bag) {
    Resize r{FrameCreate(0, kInvBagNoBorder | kInvBagFitWidth, 0, &InvBagProc, intptr_t(bag), nullptr), 0};
    for (int i = 0; i < 10; ++i) OneResize(&r);
    const double best = HvBenchSecondsPerCall(&OneResize, &r, HvBenchPick(15, 1));
    FrameDestroy(r.window);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiInventoryBagResize, 1, "resizes") {
    Start();
    Bags({20, 200});
    // The sizes take turns (see the rebuild below).
    double small = 1e9, large = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        small = std::min(small, ResizeTime(0));
        large = std::min(large, ResizeTime(1));
    }
    HvBenchReport("bag resize", "20 slots: %.3f ms, 200 slots: %.3f ms, ratio %.2f (target <= 11)", small * 1000,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("bag resize", "a resize of 200 slots takes %.1f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("bag resize", "time ratio for ten times the slots", small > 0 ? large / small : 0.0, 11.0);
    return 20;
}

namespace {

// One rebuild: a bag notice and the layout pass the new bag windows cause.
void Rebuild(void* arg) {
    const FrameId w = *static_cast<FrameId*>(arg);
    const uint32_t notice[3] = {kAgent, 0, 0};
    FrameSend(w, 0x100000E0, reinterpret_cast<intptr_t>(notice), 0);
    FrameLayoutPass();
}

// The same without the layout pass: the rows made anew only.
void RowsOnly(void* arg) {
    const FrameId w = *static_cast<FrameId*>(arg);
    const uint32_t notice[3] = {kAgent, 0, 0};
    FrameSend(w, 0x100000E0, reinterpret_cast<intptr_t>(notice), 0);
}

// Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
double RebuildTime(std::initializer_list<uint32_t> sizes, void (*fn)(void*)) {
    Bags(sizes);
    FrameId w = FrameCreate(0, 0, 0, &InvAggregateProc, 0, nullptr);
    FrameSetRect(w, FramePoint{0, 0}, FrameSize{float(kInvAggregateMaxSize[0]), float(kInvAggregateMaxSize[1])});
    for (int i = 0; i < 10; ++i) Rebuild(&w);
    const double best = HvBenchSecondsPerCall(fn, &w, HvBenchPick(15, 1));
    FrameDestroy(w);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiInventoryAggregateRebuild, 1, "rebuilds") {
    Start();
    // The sizes take turns, so that a change in the machine's load between them does not pass
    // for a cost of the size.
    double small = 1e9, large = 1e9, smallRows = 1e9, largeRows = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        small = std::min(small, RebuildTime({20, 20}, &Rebuild));
        large = std::min(large, RebuildTime({100, 100, 100, 100}, &Rebuild));
        smallRows = std::min(smallRows, RebuildTime({20, 20}, &RowsOnly));
        largeRows = std::min(largeRows, RebuildTime({100, 100, 100, 100}, &RowsOnly));
    }
    HvBenchReport("aggregate rebuild", "rows alone (no layout): 40 slots %.3f ms, 400 slots %.3f ms, ratio %.2f",
                  smallRows * 1000, largeRows * 1000, smallRows > 0 ? largeRows / smallRows : 0.0);
    HvBenchReport("aggregate rebuild", "40 slots: %.3f ms, 400 slots: %.3f ms, ratio %.2f (target <= 11)", small * 1000,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("aggregate rebuild", "a rebuild of 400 slots takes %.1f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("aggregate rebuild", "time ratio for ten times the slots", small > 0 ? large / small : 0.0, 11.0);
    return 20;
}

// The frame system and services this program's cases share (started once).
void BenchInvStart() { Start(); }
