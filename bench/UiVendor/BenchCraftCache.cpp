// The Craft page's material cache: every item notification re-files a stack and the rows that
// use its element count again. A page of 30 products (recipes over ten elements) with 20 and
// with 200 carried material stacks, on a back end that takes every command and does nothing.
// Reported: the time of one stack change for each size and their ratio (target: at most 11
// for ten times the stacks), and a full recount of the 30 products as a share of a 16.7 ms
// frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstGameTypes.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/Vendor/VnCraft.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

// Times changes to carried material stacks against an open Craft page. Start builds the item
// definitions, one inventory with four bags, and every product and stack item once; ChangeTime
// then opens a page, puts the wanted number of stacks into the bags, times StackChanges and
// Recount in turn, and clears up again. A Run carries the page and a running change number between
// the timed calls. The stack items outlive each page, so the second size reuses those of the first
// with the quantities it left.
constexpr uint32_t kAgent = 7;
constexpr uint32_t kProducts = 30, kElements = 10;
constexpr uint32_t kFirstProduct = 1000, kFirstStack = 2000;
constexpr uint32_t kMaterialDef = 100; // definitions 100-109: the materials of elements 0-9
// Four bags of 50 slots hold exactly the 200 stacks of the larger size; more stacks would index
// past s_bags.
constexpr uint32_t kBagSlots = 50;

PropContext* s_context = nullptr;
ItemClient::CInventory* s_inventory = nullptr;
ItemClient::CBag* s_bags[4] = {};

// Product p needs two elements; material definition 100 + e is of element e.
uint32_t s_words[kProducts + kElements][8];
// Rows 0-29 are the products and 30-39 the materials, with the same index in s_words. Each row is
// given a pointer to its words, so both arrays are static.
ConstItemDefRow s_rows[kProducts + kElements];

const ConstItemDefRow* Definitions(uint32_t def) {
    if (def < kProducts) return &s_rows[def];
    if (def >= kMaterialDef && def < kMaterialDef + kElements) return &s_rows[kProducts + def - kMaterialDef];
    return nullptr;
}

void Start() {
    static const bool s_started = [] {
        HvBenchInstallPlatform();
        s_context = PropContextCreate(PropInteractive);
        PropSetCurrent(s_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        GrDdiSetBackEnd(GrBackEndStub, [](uint32_t, uint32_t, const void*) -> uint32_t { return GrDdiOk; });
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        for (uint32_t p = 0; p < kProducts; ++p) {
            uint32_t* w = s_words[p];
            // Two groups of four words, each led by an element and its amount: product 7 takes 2
            // of element 7 and 2 of element 0. Each element occurs in six of the 30 recipes,
            // whatever the number of stacks.
            const uint32_t words[8] = {p % kElements, 1 + p % 3, 0, 0, (p + 3) % kElements, 2, 0, 0};
            std::copy(words, words + 8, w);
            s_rows[p] = ConstItemDefRow{1.0f, 5 + p, p % 2, 2, {w, 8}};
        }
        for (uint32_t e = 0; e < kElements; ++e) {
            uint32_t* w = s_words[kProducts + e];
            w[0] = e;
            w[1] = 1;
            s_rows[kProducts + e] = ConstItemDefRow{1.0f, 0, 0, 1, {w, 4}};
        }
        ItemCliSetDefinitionSource(&Definitions);
        s_inventory = ItemCliInventoryCreate(kAgent, 0);
        ItemCliInvAddGold(s_inventory, 50000);
        for (uint32_t b = 0; b < 4; ++b) {
            s_bags[b] = ItemCliBagNew();
            ItemCliBagInit(s_bags[b], 1, b, 300 + b, kBagSlots, nullptr);
            ItemCliInvAttachBag(s_inventory, s_bags[b]);
        }
        for (uint32_t p = 0; p < kProducts; ++p) {
            // The definition goes in one higher than Definitions expects it: product 0 passes 1, a
            // stack of element 0 passes 101.
            ItemCliItemSetInfo(ItemCliGetContext(), kFirstProduct + p, 0, 2, 0, 0, p + 1, 1, 0, 10, nullptr);
            ItemCliItemSetName(ItemCliGetContext(), kFirstProduct + p, 0, 1, TextEncode(1), 0, nullptr);
        }
        // All 200 stacks are made here but none is placed. Elements go round by s % 10, so 20
        // stacks give two per element and 200 give twenty.
        for (uint32_t s = 0; s < 200; ++s) {
            ItemCliItemSetInfo(ItemCliGetContext(), kFirstStack + s, 0, 11, 0, 0, kMaterialDef + s % kElements + 1, 0,
                               0x80000, 1, nullptr);
            ItemCliItemSetName(ItemCliGetContext(), kFirstStack + s, 0, 1 + s % 50, TextEncode(1), 0, nullptr);
        }
        return true;
    }();
    (void)s_started;
}

struct Run {
    uint32_t stacks;
    uint32_t n;
    FrameId page;
};

// Ten quantity changes of stacks spread over the bags.
void StackChanges(void* arg) {
    auto* r = static_cast<Run*>(arg);
    for (int i = 0; i < 10; ++i) {
        // 7 shares no factor with 20 or 200, so the walk reaches every stack before it repeats
        // one: 2000, 2007, 2014, then 2001 with 20 stacks.
        const uint32_t id = kFirstStack + (r->n * 7) % r->stacks;
        const uint32_t q = ItemCliGetQuantity(id);
        // The quantity changes every time and never reaches 0: an odd n adds one, an even n takes
        // one away, but a stack of 1 goes to 3.
        ItemCliItemSetQuantity(ItemCliGetContext(), id, (r->n++ & 1) ? q + 1 : (q > 1 ? q - 1 : q + 2));
        ItemCliItemNotifyChanged(ItemCliFindItem(ItemCliGetContext(), id));
        FrameLayoutPass();
    }
}

// Every product row (and the detail) counts again, as for a change of any element.
void Recount(void* arg) {
    auto* r = static_cast<Run*>(arg);
    const FrameId list = CtlViewGetContent(FrameGetChild(r->page, kVnCraftChildList));
    FrameSend(FrameGetChild(r->page, kVnCraftChildDetail), kVnCraftItemMsgElement, kVnElementAny, 0);
    // Rows are children of the list's content, with the product's item id as child id; a product
    // without a row is skipped.
    for (uint32_t p = 0; p < kProducts; ++p)
        if (const FrameId row = FrameGetChild(list, kFirstProduct + p)) FrameSend(row, kVnCraftItemMsgElement, kVnElementAny, 0);
    FrameLayoutPass();
}

FrameId OpenPage(uint32_t stacks) {
    std::vector<uint32_t> items(kProducts);
    for (uint32_t p = 0; p < kProducts; ++p) items[p] = kFirstProduct + p;
    const VnCraftRecord record{{kVnPageCraft, 5, 0, 1}, 1.0f, kProducts, items.data()};
    const FrameId page = FrameCreate(0, 0, 0, &VnCraftProc, reinterpret_cast<intptr_t>(&record), nullptr);
    FrameSetRect(page, FramePoint{0, 0}, FrameSize{600, 700});
    // Placed with the page already open. Stack 137 goes to bag 2, slot 37; ClosePage must use the
    // same split.
    for (uint32_t s = 0; s < stacks; ++s)
        ItemCliInvPlaceItem(s_inventory, ItemCliFindItem(ItemCliGetContext(), kFirstStack + s), s_bags[s / kBagSlots],
                            s % kBagSlots);
    FrameLayoutPass();
    return page;
}

void ClosePage(FrameId page, uint32_t stacks) {
    // The page goes first, so the removals below are not spent on updating its rows.
    FrameDestroy(page);
    for (uint32_t s = 0; s < stacks; ++s)
        ItemCliInvRemoveItem(s_inventory, ItemCliFindItem(ItemCliGetContext(), kFirstStack + s), s_bags[s / kBagSlots],
                             s % kBagSlots);
    FrameLayoutPass();
}

double ChangeTime(uint32_t stacks, double* recount) {
    Run r{stacks, 0, OpenPage(stacks)};
    // An untimed run first, so that first-use work stays out of the measured rounds.
    StackChanges(&r);
    double best = 1e9, bestRecount = 1e9;
    for (int k = 0; k < HvBenchPick(7, 1); ++k) {
        // StackChanges makes ten changes a call, hence the division; the fastest round counts, as
        // other load can only add time.
        best = std::min(best, HvBenchSeconds(&StackChanges, &r) / 10);
        bestRecount = std::min(bestRecount, HvBenchSeconds(&Recount, &r));
    }
    if (recount) *recount = bestRecount;
    ClosePage(r.page, stacks);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiVendorCraftStackChange, 1, "stack changes") {
    Start();
    double recount = 0;
    const double small = ChangeTime(20, nullptr), large = ChangeTime(200, &recount);
    // A small time of zero gives a ratio of 0 instead of a division by zero.
    HvBenchReport("craft stack change", "20 stacks: %.3f ms, 200 stacks: %.3f ms, ratio %.2f (target <= 11)",
                  small * 1000, large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("craft recount", "a recount of 30 products takes %.3f ms, %.1f %% of a 16.7 ms frame", recount * 1000,
                  recount * 1000 / 16.7 * 100);
    HvBenchAtMost("craft stack change", "time ratio for ten times the stacks", small > 0 ? large / small : 0.0, 11.0);
    ItemCliSetDefinitionSource(nullptr);
    // The frames shut down while the context is still current; it is then unset before it is
    // destroyed.
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 20;
}
