// Character queues under load: 200 character views, each receiving every second an attack on
// its neighbour with the impact mark and the damage, over 60 s of 60 Hz frames (update and
// render). Targets: no heap allocation after the first second (the records come from pools),
// and under 5 % of a 60 Hz frame per frame on average. The first figure runs without the hit
// spark files (each spark is refused once: the queues alone); the second stores them, so every
// hit also makes its spark model, whose instances are the model layer's allocations.
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvTest.h"
#include "bench/AgentView/BenchAvSupport.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cstdlib>

// The C runtime's allocator, wrapped by the linker for this program: every heap allocation
// (the client heap's included) is counted.
extern "C" void* __real_malloc(size_t size);
static volatile uint32_t s_mallocs = 0;
extern "C" void* __wrap_malloc(size_t size) {
    s_mallocs = s_mallocs + 1;
    return __real_malloc(size);
}

namespace {

constexpr FileId kFighterId = 0x5A92;
constexpr uint32_t kFighters = 200;

std::string FighterText() {
    // Idle, ready stance and combat-ready idles, and an attack with its hit at 0.3 s.
    const struct {
        uint32_t base, units, endEvent;
    } table[] = {{0x33E46F23, 100000, 0},
                 {0x3712868A, 100000, 0},
                 {0x37128598, 100000, 0},
                 {0x337C96C1, 60000, 1},
                 {0x34D2901F, 60000, 1}};
    std::vector<std::pair<uint32_t, std::string>> rows;
    for (const auto& t : table)
        rows.emplace_back(AvSeqMakeId(t.base, 'u'), BenchAvSequence(t.base, t.units, 0, t.endEvent));
    std::sort(rows.begin(), rows.end());
    std::string sequences = "  event 30000 1\n";
    for (const auto& r : rows) sequences += r.second;
    return BenchAvCharacterText(sequences);
}

// A hit spark: one triangle and a 0.3 s sequence, after which its ghost goes.
const std::string kSparkText = BenchAvTriangleText("-2 0 0  2 0 0  0 0 -4", "0 -1 0  0 -1 0  0 -1 0",
                                                   "  bounds 0 4 4 0\n"
                                                   "  bounds 1 4 4 0\n"
                                                   "  bounds 2 4 4 0\n"
                                                   "  bone 0 0 0 flags=0x300\n"
                                                   "    t 0 0 0 0\n"
                                                   "    t 30000 0 0 0\n"
                                                   "  sequence 16 0 30000 0 0 0 0\n");
const FileId kSparkFiles[3] = {9172, 284021, 80843};

struct Run {
    PropContext* ctx = nullptr;
    Array<HGrModel> list;
    uint32_t frame = 0;
};

void Fight() {
    for (AgentId id = 1; id <= kFighters; ++id) {
        auto* v = static_cast<CAgentViewChar*>(AgentViewFindCharacter(id));
        const AgentId target = id % kFighters + 1;
        auto* t = static_cast<CAgentViewChar*>(AgentViewFindCharacter(target));
        if (!v || !t) continue;
        AvCharQueueActionArgs(v, kActionAttack, target, 0, 0, 0);
        AvCharQueueActionArgs(v, kActionImpactMark, 0, 0, 0, 0);
        const uint32_t damage[] = {id, BenchAvBits(-0.001f), 0, 0};
        AvCharQueueEffectArgs(t, kEffectHealthChange, damage, 4);
    }
}

void Frame(void* arg) {
    Run& r = *static_cast<Run*>(arg);
    if (r.frame % 60 == 0) Fight();
    ++r.frame;
    AgentViewUpdate(1.0f / 60.0f);
    uint32_t first = 0, count = 0;
    AgentViewRender(&r.list, &first, 1.0f / 60.0f, &count);
    for (HGrModel m : r.list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    r.list.Truncate(0);
    HvBenchKeep(count);
}

struct Figures {
    double mean = 0, worst = 0;
    uint32_t allocations = 0;
    uint32_t ghosts = 0; // live at the end
};

Figures Battle(bool sparks) {
    BenchAvStoreCharacter(kFighterId, FighterText());
    if (sparks)
        for (FileId f : kSparkFiles) BenchModelStore(f, kSparkText);
    Run run;
    run.ctx = BenchAvStart(true);
    for (AgentId id = 1; id <= kFighters; ++id) {
        BenchAvCreateAgent(id, float(id % 20) * 150.0f, float(id / 20) * 150.0f, 0, 0, 0);
        AgentViewCreateNpc(id, 0x20000001);
        AvCharSetAttackTime(static_cast<CAgentViewChar*>(AgentViewFindCharacter(id)), 1.0f, 1.0f);
    }
    run.list.Grow(4096, 0);
    // The first second fills the pools.
    for (uint32_t f = 0; f < 60; ++f) Frame(&run);
    const uint32_t before = s_mallocs;
    double total = 0, worst = 0;
    for (uint32_t f = 60; f < 3600; ++f) {
        const double t = HvBenchSeconds(&Frame, &run);
        total += t;
        if (t > worst) worst = t;
    }
    const uint32_t allocations = s_mallocs - before;
    const double mean = total / 3540.0;
    uint32_t ghosts = 0, recycled = 0, spare = 0;
    GhostGetCounts(&ghosts, &recycled, &spare);
    BenchAvStop(run.ctx, true);
    return {mean, worst, allocations, ghosts};
}

} // namespace

HV_BENCH(AgentViewCharacterQueues, 1) {
    const Figures f = Battle(false);
    const double frame = 1.0 / 60.0;
    HvBenchReport("AgentViewCharacterQueues",
                  "%u characters, an attack and its damage each per second, 59 s of 60 Hz frames after the first: "
                  "%.3f ms per frame (%.2f %% of a 60 Hz frame, target under 5 %%), worst %.3f ms; %u heap "
                  "allocations after the first second (target 0; the archive's own writes may add a few)",
                  kFighters, f.mean * 1e3, f.mean / frame * 100.0, f.worst * 1e3, f.allocations);
    HvBenchAtMost("AgentViewCharacterQueues", "% of a 60 Hz frame", f.mean / frame * 100.0, 5);
    return 3540;
}

HV_BENCH(AgentViewCharacterQueuesWithSparks, 1) {
    const Figures f = Battle(true);
    const double frame = 1.0 / 60.0;
    const double hits = double(kFighters) * 59.0;
    HvBenchReport("AgentViewCharacterQueuesWithSparks",
                  "the same with the hit spark files: %.3f ms per frame (%.2f %% of a 60 Hz frame, target under 5 %%), "
                  "worst %.3f ms; %u heap allocations after the first second (%.1f per hit: each spark is a new "
                  "model instance and ghost); %u spark ghosts live at the end",
                  f.mean * 1e3, f.mean / frame * 100.0, f.worst * 1e3, f.allocations, double(f.allocations) / hits, f.ghosts);
    HvBenchAtMost("AgentViewCharacterQueuesWithSparks", "% of a 60 Hz frame", f.mean / frame * 100.0, 5);
    return 3540;
}
