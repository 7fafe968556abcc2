// A party notification on an open roster: one player joins (and leaves again) a roster of 8 and
// of 80 rows, the roster laying itself out again each time, on a back end that takes every
// command and does nothing. The rows' name bars stand on a sizing stand-in (the agent status
// bar needs the agent world). Reported: the time of one join for each size, the ratio (target:
// at most 11 for ten times the rows) and the share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kFirstPlayer = 100, kMaxRows = 81;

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
PartyPlayerMember s_members[kMaxRows];

struct Note {
    uint32_t party;
    const void* pointer;
};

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
        PtNameBarSetBase(&BarStandIn);
        for (uint32_t i = 0; i < kMaxRows; ++i) s_members[i] = PartyPlayerMember{kFirstPlayer + i, 0, 1};
        return true;
    }();
    (void)s_started;
}

void Join(uint32_t index) {
    const Note n{0, &s_members[index]};
    FrameBroadcast(kUiPartyPlayerAdded, reinterpret_cast<intptr_t>(&n), 0);
    FrameLayoutPass();
}
void Leave(uint32_t index) {
    const uint32_t words[2] = {0, s_members[index].PlayerNumber};
    FrameBroadcast(kUiPartyPlayerRemoved, reinterpret_cast<intptr_t>(words), 0);
    FrameLayoutPass();
}

struct Joins {
    uint32_t rows;
};

// Ten joins of one more player, each followed (untimed share included) by the leave.
void TenJoins(void* arg) {
    const auto* j = static_cast<const Joins*>(arg);
    for (int i = 0; i < 10; ++i) {
        Join(j->rows);
        Leave(j->rows);
    }
}

double JoinTime(uint32_t rows) {
    const uint32_t party = 0;
    const FrameId roster = FrameCreate(0, 0, 0, &PtRosterProc, reinterpret_cast<intptr_t>(&party), nullptr);
    FrameSetRect(roster, FramePoint{0, 0}, FrameSize{300, 760});
    for (uint32_t i = 0; i < rows; ++i) Join(i);
    Joins j{rows};
    TenJoins(&j);
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(7, 1); ++k) best = std::min(best, HvBenchSeconds(&TenJoins, &j) / 10);
    FrameDestroy(roster);
    FrameLayoutPass();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiPartyRosterJoin, 1, "joins") {
    Start();
    const double small = JoinTime(8), large = JoinTime(80);
    HvBenchReport("roster join", "8 rows: %.3f ms, 80 rows: %.3f ms, ratio %.2f (target <= 11)", small * 1000,
                  large * 1000, small > 0 ? large / small : 0.0);
    HvBenchReport("roster join", "a join and leave with 80 rows takes %.1f %% of a 16.7 ms frame",
                  large * 1000 / 16.7 * 100);
    HvBenchAtMost("roster join", "time ratio for ten times the rows", small > 0 ? large / small : 0.0, 11.0);
    PtNameBarSetBase(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 20;
}
