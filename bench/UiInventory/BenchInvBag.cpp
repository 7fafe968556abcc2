// The bag window's relayout after a resize (the aggregate window resizes its bag rows while the
// player drags its edge): bags of 20 and 200 slots, every other slot holding an item, laid out
// again at alternating widths that change the column count, on a back end that takes every
// command and does nothing. Reported: the time of one resize for each size, the ratio (target:
// at most 11 for ten times the slots) and the share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Fr/FrInternal.h"
#include "Ui/Inventory/InvBag.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

namespace {

constexpr uint32_t kAgent = 7;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

PropContext* s_context = nullptr;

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
        ItemClient::CInventory* inv = ItemCliInventoryCreate(kAgent, 0);
        // Bag 0 of 20 slots and bag 1 of 200, every other slot holding an item.
        const uint32_t sizes[2] = {20, 200};
        uint32_t next = 1000;
        for (uint32_t kind = 0; kind < 2; ++kind) {
            ItemClient::CBag* bag = ItemCliBagNew();
            ItemCliBagInit(bag, 1, kind, 500 + kind, sizes[kind], nullptr);
            ItemCliInvAttachBag(inv, bag);
            for (uint32_t s = 0; s < sizes[kind]; s += 2) {
                ItemClient::CItem* item = ItemCliItemSetInfo(ItemCliGetContext(), next++, 0, 11, 0, 0, 0, 0, 0, 1, nullptr);
                ItemCliInvPlaceItem(inv, item, bag, s);
            }
        }
        return true;
    }();
    (void)s_started;
}

struct Resize {
    FrameId window;
    uint32_t n;
};

// One resize: a new width (5 to 9 columns) and the layout pass it causes.
void Resizes(void* arg) {
    auto* r = static_cast<Resize*>(arg);
    for (int i = 0; i < 10; ++i) {
        const float width = float(5 + (r->n++ % 5)) * 41.0f + 6.0f;
        FrameSetRect(r->window, FramePoint{0, 0}, FrameSize{width, 2000});
        FrameLayoutPass();
    }
}

double ResizeTime(uint32_t bag) {
    Resize r{FrameCreate(0, kInvBagNoBorder | kInvBagFitWidth, 0, &InvBagProc, intptr_t(bag), nullptr), 0};
    Resizes(&r);
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(7, 1); ++k) best = std::min(best, HvBenchSeconds(&Resizes, &r) / 10);
    FrameDestroy(r.window);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiInventoryBagResize, 1, "resizes") {
    Start();
    const double small = ResizeTime(0), large = ResizeTime(1);
    HvBenchReport("bag resize", "20 slots: %.3f ms, 200 slots: %.3f ms, ratio %.2f (target <= 11)", small * 1000,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("bag resize", "a resize of 200 slots takes %.1f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("bag resize", "time ratio for ten times the slots", small > 0 ? large / small : 0.0, 11.0);
    // The event state of the context goes with it.
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 20;
}
