// The observed-parties strip when the observed teams change: the list of 2 and of 20 parties
// replaced by another of the same size (every party's place moves), the strip laying out its
// roster panels again at a width that shows them all, on a back end that takes every command
// and does nothing. The rosters' name bars stand on a sizing stand-in. Reported: the time of one
// change for each count, the ratio (target: at most 11 for ten times the parties) and the share
// of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Party/ObservedParties.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kMaxParties = 40;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return GrDdiOk;
}

intptr_t BarStandIn(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgSizeQuery) {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, 18};
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

PropContext* s_context = nullptr;

struct TeamsRecord {
    uint32_t count;
    const uint32_t* keys;
};

// The team table: key k (1-40) names party 100 + k, as the mission service's message 431 fills it.
void FillTeams() {
    MsCliCtx()->instanceType = 1;
    for (uint32_t k = 1; k <= kMaxParties; ++k) {
        // The unpacked record of message 431: code, party, key, flags, team, region, name.
        struct {
            uint32_t code, party, key, flags, team, region;
            wchar_t name[20];
        } entry{431, 100 + k, k, 0, 1 + k % 8, 0, L"Team"};
        MsnOnTeamEntry(&entry, nullptr);
    }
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
        FrameScreenStateSet(20000.0f, 768.0f, 1.0f);
        FrStartup();
        PtNameBarSetBase(&BarStandIn);
        FillTeams();
        return true;
    }();
    (void)s_started;
}

struct Change {
    uint32_t parties;
    uint32_t round;
};

void Teams(uint32_t count, uint32_t first) {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < count; ++i) keys.push_back(1 + (first + i) % kMaxParties);
    const TeamsRecord r{count, keys.data()};
    FrameBroadcast(kUiCharObserverRanking, reinterpret_cast<intptr_t>(&r), 0);
    FrameLayoutPass();
}

// Ten changes, each to a list of the same size shifted by one party.
void TenChanges(void* arg) {
    auto* c = static_cast<Change*>(arg);
    for (int i = 0; i < 10; ++i) Teams(c->parties, ++c->round);
}

double ChangeTime(uint32_t parties) {
    const FrameId strip = FrameCreate(0, 0x300, 0, &ObservedPartiesStripProc, 0, nullptr);
    FrameSetRect(strip, FramePoint{0, 0}, FrameSize{float(parties) * 280.0f, 700});
    Change c{parties, 0};
    TenChanges(&c); // every panel made once
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(7, 1); ++k) best = std::min(best, HvBenchSeconds(&TenChanges, &c) / 10);
    FrameDestroy(strip);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiPartyObservedStrip, 1, "changes") {
    Start();
    const double small = ChangeTime(2), large = ChangeTime(20);
    HvBenchReport("observed strip", "2 parties: %.3f ms, 20 parties: %.3f ms, ratio %.2f (target <= 11)",
                  small * 1000, large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("observed strip", "a change with 20 parties takes %.1f %% of a 16.7 ms frame",
                  large * 1000 / 16.7 * 100);
    HvBenchAtMost("observed strip", "time ratio for ten times the parties", small > 0 ? large / small : 0.0, 11.0);
    PtNameBarSetBase(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 20;
}
