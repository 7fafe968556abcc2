// The store's lists as they grow: the skill list of a product of 30 and of 300 skills filled,
// its names delivered as decoded texts and laid out; and the product list of a catalogue
// refilled after a cart change. Reported: the time of a fill for each skill count and their
// ratio (target: at most 11 for ten times the skills), and the share of a 16.7 ms frame that a
// product list refill takes (target: under 10 %), with the rows it listed and the time a row.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Const/ConstSkill.h"
#include "Const/ConstStore.h"
#include "Engine/Frames/FrInternal.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreFile.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreSkillList.h"
#include "Ui/Store/StoreTest.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

PropContext* s_context = nullptr;

// What Start set up goes before the platform layer does (the exit handler runs before the
// platform's own, installed earlier).
void Stop() {
    StoreFileClear();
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
        BenchCtlStartFrames();
        std::atexit(&Stop);
        return true;
    }();
    (void)s_started;
}

// n skills (ids 1 to n) of set 1 spread over professions 0 to 6, the product of entry 50.
uint32_t s_skills = 0;
int Find(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    for (uint32_t id = std::max(*cursor, 1u); id <= s_skills; ++id) {
        if (set != 1 || id % 7 != profession) continue;
        *skill = id;
        *cursor = id + 1;
        return 1;
    }
    *cursor = kConstSkillCount;
    return 0;
}
uint32_t NoFlags(uint32_t) { return 0; }
uint32_t Name(uint32_t skill) { return 1000 + skill; }
uint32_t NoIcon(uint32_t) { return 0; }
const StoreSkillSource kSource{&Find, &NoFlags, &Name, &NoIcon};

struct SkillRun {
    FrameId list;
    uint32_t count;
};

// One fill: the list rebuilt, every name delivered as its decoded text, one layout pass.
void FillOnce(void* arg) {
    const auto* run = static_cast<const SkillRun*>(arg);
    StoreSkillCounts counts{0, 0};
    FrameSend(run->list, kStoreSkillListFill, 50, reinterpret_cast<intptr_t>(&counts));
    for (uint32_t id = 1; id <= run->count; ++id) {
        wchar_t name[24];
        std::swprintf(name, 24, L"Skill %05u", (id * 7919u) % 100000u);
        const FrTextReadyRecord ready{(1u << 24) | ((id % 7) << 16) | id, name};
        FrameMsgSend(run->list, kFrameMsgTextReady, reinterpret_cast<intptr_t>(&ready), 0);
    }
    FrameLayoutPass();
}

double FillTime(uint32_t n) {
    s_skills = n;
    const FrameId list = FrameCreate(0, 0, 0, &StoreSkillListProc, 0, nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{400, 600});
    SkillRun run{list, n};
    FillOnce(&run);
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&FillOnce, &run));
    FrameDestroy(list);
    return best;
}

// Every entry priced (currency type 1), the listing test on.
void PriceEverything() {
    GcStoreCatalog answer;
    std::memset(&answer, 0, sizeof answer);
    answer.second = 1;
    std::set<uint32_t> codes;
    for (uint32_t e = 0; e < kStoreEntryCount; ++e) codes.insert(StoreEntryProductCode(e));
    const float price = 9.99f;
    for (uint32_t code : codes) {
        answer.values[answer.count] = code;
        std::memcpy(&answer.planes[0][1][answer.count], &price, 4);
        ++answer.count;
    }
    StoreCartSetPrices(answer);
}

void CartChanged(void* arg) {
    const auto* list = static_cast<const FrameId*>(arg);
    FrameSend(*list, StoreMsgCartAdded, 0, 0);
}

} // namespace

HV_BENCH_UNIT(UiStoreSkillList30And300, 1, "skills") {
    Start();
    StoreTestSetSkillSource(&kSource);
    const double small = FillTime(30), large = FillTime(300);
    StoreTestSetSkillSource(nullptr);
    HvBenchReport("skill list", "30: %.3f ms, 300: %.3f ms, ratio %.2f (target <= 11)", small * 1000, large * 1000,
                  small > 0 ? large / small : 0.0);
    HvBenchAtMost("skill list", "time ratio for ten times the skills", small > 0 ? large / small : 0.0, 11.0);
    return 300;
}

HV_BENCH_UNIT(UiStoreProductListRefill, 1, "rows") {
    Start();
    PriceEverything();
    const FrameId list = FrameCreate(0, 0, 0, &StoreProductListProc, 0, nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{290, 700});
    uint32_t listed = 0;
    for (uint32_t catalogue = 0; catalogue < 2; ++catalogue) {
        const ConstStoreRow* const* first;
        const ConstStoreRow* const* last;
        StoreCatalogList(catalogue, &first, &last);
        uint32_t n = 0;
        for (const ConstStoreRow* const* r = first; r && r <= last; ++r) n += StoreEntryListedHere((*r)->entry);
        if (n > listed) {
            listed = n;
            FrameSend(list, StoreMsgCatalogShown, catalogue, 0);
        }
    }
    float step = 0.016f;
    FrameMsgSend(list, kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0); // the first fill
    FrameLayoutPass();
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&CartChanged, const_cast<FrameId*>(&list)));
    FrameDestroy(list);
    const double perRow = listed ? best / listed : 0.0;
    HvBenchReport("product list", "refill of %u listed rows: %.3f ms (%.1f %% of a 16.7 ms frame), %.4f ms a row", listed,
                  best * 1000, best * 1000 / 16.7 * 100, perRow * 1000);
    HvBenchReport("product list", "64 rows at that rate: %.3f ms (%.1f %% of a frame)", perRow * 64 * 1000,
                  perRow * 64 * 1000 / 16.7 * 100);
    HvBenchAtMost("product list", "share of a 16.7 ms frame for 64 rows (per cent)", perRow * 64 * 1000 / 16.7 * 100, 10.0);
    return listed;
}
