// The arrangement of a tournament category's parties in pairs, as the parties page does it on
// every list: the service's records read (names and tags copied bounded), partners matched and
// the lone parties put after the pairs. 32 and 320 parties, most of them in pairs, a few alone
// and a few naming a partner that does not name them back. Reported: the time of one
// arrangement for each count, the ratio (target: at most 11 for ten times the parties, i.e. no
// quadratic search), and the share of a 16.7 ms frame.
#include "Client/Svc/Mission/MsCliContext.h"
#include "Ui/Party/AtnCore.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A category of n parties: pairs (2k, 2k + 1), every seventh party alone, every eleventh naming
// a partner that names someone else.
std::vector<MsCliTournResult> Category(uint32_t n) {
    std::vector<MsCliTournResult> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        MsCliTournResult& r = out[i];
        std::swprintf(r.name, 32, L"Party %u of the marsh", i);
        std::swprintf(r.tag, 5, L"T%u", i % 100);
        r.field4 = (i ^ 1u) < n ? int32_t(i ^ 1u) : -1;
        if (i % 7 == 3) r.field4 = -1;
        if (i % 11 == 5) r.field4 = int32_t((i + 4) % n);
        r.fields17to19[1] = 1;
        r.field20 = i % 13 + 1;
        r.position = i + 1;
    }
    return out;
}

struct Run {
    const std::vector<MsCliTournResult>* results;
    std::vector<AtnParty> parties;
    std::vector<AtnPartyPlace> places;
    uint32_t repeats;
};

void Arrange(void* arg) {
    auto* run = static_cast<Run*>(arg);
    for (uint32_t k = 0; k < run->repeats; ++k) {
        run->parties.clear();
        for (const MsCliTournResult& r : *run->results) run->parties.push_back(AtnPartyRead(r));
        AtnArrangeParties(run->parties.data(), uint32_t(run->parties.size()), 1, true, &run->places);
    }
}

// Seconds of one arrangement of n parties (best of several runs).
double Time(uint32_t n) {
    const std::vector<MsCliTournResult> results = Category(n);
    Run run{&results, {}, {}, HvBenchPick(2000u / (n / 32u), 1u)};
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Arrange, &run) / run.repeats);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiPartyPairs32And320, 1, "parties") {
    HvBenchInstallPlatform(); // the log of the records' checks
    const double small = Time(32), large = Time(320);
    HvBenchReport("party pairs", "32: %.4f ms, 320: %.4f ms, ratio %.2f (target <= 11)", small * 1000, large * 1000,
                  small > 0 ? large / small : 0.0);
    HvBenchReport("party pairs", "320 parties take %.2f %% of a 16.7 ms frame", large * 1000 / 16.7 * 100);
    HvBenchAtMost("party pairs", "time ratio for ten times the parties", small > 0 ? large / small : 0.0, 11.0);
    return 352;
}
