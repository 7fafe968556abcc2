// The friends window as the friends service grows: one contact added (the service's added
// notification) and removed again in a window that lists 50 and 500 contacts, rows placed in
// their sorted place by name. Reported: the time of one addition for each count, the ratio
// (target: at most 11 for ten times the contacts, that is no worse than one sorted insertion a
// row) and the share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmSocialTest.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

PropContext* s_context = nullptr;
uint32_t Up() { return 1; }

void Start() {
    HvBenchInstallPlatform();
    s_context = PropContextCreate(PropInteractive);
    PropSetCurrent(s_context);
    TimeSetSimulated(1000, 130000000000000000ull);
    BenchCtlStartFrames();
    GmFriendsSetConnectedQuery(&Up);
}

struct Run {
    uint32_t repeats;
    uint32_t serial;
};

// One contact added to the list and removed again, as the service reports them.
void AddOne(void* arg) {
    auto* run = static_cast<Run*>(arg);
    for (uint32_t k = 0; k < run->repeats; ++k) {
        wchar_t name[20];
        std::swprintf(name, 20, L"Mid %u", run->serial++ % 1000);
        FriendEntry* e = FriendTableAdd(1, 1, name, name);
        if (!e) continue;
        const void* added[1] = {e};
        FrameBroadcast(kUiFriendAdded, reinterpret_cast<intptr_t>(added), 0);
        const uint32_t slot = e->index;
        FriendTableRemove(slot);
        const uint32_t removed[1] = {slot};
        FrameBroadcast(kUiFriendRemoved, reinterpret_cast<intptr_t>(removed), 0);
    }
}

// Seconds of one addition (with its removal) in a window of n contacts, best of several runs.
double Time(uint32_t n) {
    FriendClear();
    for (uint32_t i = 0; i < n; ++i) {
        wchar_t name[20];
        std::swprintf(name, 20, L"Friend %05u", (i * 7919u) % 100000u);
        FriendTableAdd(i % 3 == 0 ? 1 : 2 - (i % 2), i % 4, name, name);
    }
    const FrameId window = FrameCreate(0, 0, 31, &GmFriendsProc, 0, L"Friends");
    FrameSetRect(window, FramePoint{0, 0}, FrameSize{400, 600});
    FrameLayoutPass();
    Run run{HvBenchPick(200u, 5u), 0};
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(5, 1); ++r) best = std::min(best, HvBenchSeconds(&AddOne, &run) / run.repeats);
    FrameDestroy(window);
    FriendClear();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiFriendsAdd50And500, 1, "contacts") {
    Start();
    const double small = Time(50), large = Time(500);
    HvBenchReport("friends add", "50: %.4f ms, 500: %.4f ms, ratio %.2f (target <= 11)", small * 1000, large * 1000,
                  small > 0 ? large / small : 0.0);
    HvBenchReport("friends add", "an addition to 500 contacts takes %.2f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("friends add", "time ratio for ten times the contacts", small > 0 ? large / small : 0.0, 11.0);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 550;
}
