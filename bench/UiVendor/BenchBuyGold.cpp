// A gold change on the vendor's Buy page: every row's price turns red or back as the player's
// gold passes it. Pages of 30 and 300 items (prices 2 to 60 gold), the gold moving across them
// each time, on a back end that takes every command and does nothing. Reported: the time of one
// gold change for each size, the ratio (target: at most 11 for ten times the rows) and the share
// of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Vendor/VnBuy.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kAgent = 7;
constexpr uint32_t kFirstItem = 1000, kItems = 300;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

PropContext* s_context = nullptr;
ItemClient::CInventory* s_inventory = nullptr;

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
        s_inventory = ItemCliInventoryCreate(kAgent, 0);
        for (uint32_t i = 0; i < kItems; ++i) {
            const uint32_t id = kFirstItem + i;
            ItemCliItemSetInfo(ItemCliGetContext(), id, 0, 11, 0, 0, 0, 0, 0, 1 + i % 30, nullptr);
            ItemCliItemSetName(ItemCliGetContext(), id, 0, 1, TextEncode(1), 0, nullptr);
        }
        return true;
    }();
    (void)s_started;
}

// The gold changes made so far: their parity carries over from page to page, so the gold keeps
// alternating between the same two sums whatever number of changes a page takes.
uint32_t s_changes = 0;

// One gold change, the gold alternating below and above most prices.
void GoldChange(void*) {
    const int32_t delta = (s_changes++ & 1) ? 40 : -40;
    ItemCliInvAddGold(s_inventory, delta);
    const uint32_t words[2] = {kAgent, ItemCliGetGold()};
    FrameBroadcast(kUiItemGold, reinterpret_cast<intptr_t>(words), 0);
    FrameLayoutPass();
}

// Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
double ChangeTime(uint32_t rows) {
    std::vector<uint32_t> items(rows);
    for (uint32_t i = 0; i < rows; ++i) items[i] = kFirstItem + i;
    const VnBuyRecord record{{kVnPageBuy, 5, 0, 1}, 1.0f, rows, items.data()};
    const FrameId page = FrameCreate(0, 0, 0, &VnBuyProc, reinterpret_cast<intptr_t>(&record), nullptr);
    FrameSetRect(page, FramePoint{0, 0}, FrameSize{600, 700});
    for (int i = 0; i < 10; ++i) GoldChange(nullptr);
    const double best = HvBenchSecondsPerCall(&GoldChange, nullptr, HvBenchPick(15, 1));
    FrameDestroy(page);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiVendorBuyGoldChange, 1, "gold changes") {
    Start();
    ItemCliInvAddGold(s_inventory, 20);
    // The sizes take turns, so that a change in the machine's load between them does not pass
    // for a cost of the size.
    double small = 1e9, large = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        small = std::min(small, ChangeTime(30));
        large = std::min(large, ChangeTime(300));
    }
    HvBenchReport("buy gold change", "30 rows: %.3f ms, 300 rows: %.3f ms, ratio %.2f (target <= 11)", small * 1000,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("buy gold change", "a gold change with 300 rows takes %.1f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("buy gold change", "time ratio for ten times the rows", small > 0 ? large / small : 0.0, 11.0);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 20;
}
