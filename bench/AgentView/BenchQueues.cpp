// Character queues under load: 200 character views, each receiving every second an attack on
// its neighbour with the impact mark and the damage, over 60 s of 60 Hz frames (update and
// render). Targets: no heap allocation after the first second (the records come from pools),
// and under 5 % of a 60 Hz frame per frame on average. The first figure runs without the hit
// spark files (each spark is refused once: the queues alone); the second stores them, so every
// hit also makes its spark model, whose instances are the model layer's allocations.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/Gr/GrTrans.h"
#include "Net/Msg/Msg.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    auto seq = [](uint32_t base, uint32_t end, uint32_t first, uint32_t last) {
        return std::pair<uint32_t, std::string>(AvSeqMakeId(base, 'u'),
                                                "  sequence " + std::to_string(AvSeqMakeId(base, 'u')) + " 0 " +
                                                    std::to_string(end) + " " + std::to_string(first) + " " +
                                                    std::to_string(last) + " 0 0\n");
    };
    // Idle, ready stance and combat-ready idles, and an attack with its hit at 0.3 s.
    std::vector<std::pair<uint32_t, std::string>> rows = {seq(0x33E46F23, 100000, 0, 0), seq(0x3712868A, 100000, 0, 0),
                                                          seq(0x37128598, 100000, 0, 0), seq(0x337C96C1, 60000, 0, 1),
                                                          seq(0x34D2901F, 60000, 0, 1)};
    std::sort(rows.begin(), rows.end());
    std::string sequences;
    for (const auto& r : rows) sequences += r.second;
    return R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  10 10 0  0 0 -60
    normalv 0 -1 0  1 0 0  0 1 0  0 0 -1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 14 72 0
  bounds 1 14 72 0
  bounds 2 14 72 0
  link 0x5F19EA9B 10 0 -40 0 1
  bone 0 0 0 flags=0x300
    t 0 0 0 0
    t 100000 0 0 -2
  event 30000 1
)" + sequences +
           "end\n";
}

// A hit spark: one triangle and a 0.3 s sequence, after which its ghost goes.
const char kSparkText[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -2 0 0  2 0 0  0 0 -4
    normalv 0 -1 0  0 -1 0  0 -1 0
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 4 4 0
  bounds 1 4 4 0
  bounds 2 4 4 0
  bone 0 0 0 flags=0x300
    t 0 0 0 0
    t 30000 0 0 0
  sequence 16 0 30000 0 0 0 0
end
)";
const FileId kSparkFiles[3] = {9172, 284021, 80843};

const uint32_t kFighter[8] = {kFighterId, 0, 0, 0, 0, 0, 0, 10};

void Ignore(const AgentNotifyRecord*, int32_t) {}
int s_agentData = 0;
void FighterType(AgentId, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    *notify = &Ignore;
    *data = &s_agentData;
}

uint32_t Word(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void Appear(AgentId id, float x, float y) {
    const std::vector<uint32_t> r = {
        33,       id, 0x77, 1, 0x01, Word(x), Word(y), 0,       Word(1), Word(0), 1, Word(0), Word(1), Word(20), 0,
        Word(10), 0,  0,    0, 0,    Word(0), Word(0), Word(x), Word(y), 0,       0, Word(0), Word(0), 0};
    uint32_t count = 0;
    const MsgInDef* rows = AgentInRowsForTest(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].format[0] == 33) rows[i].handler(r.data(), nullptr);
}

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
        const uint32_t damage[] = {id, Word(-0.001f), 0, 0};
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
    BenchModelStore(kFighterId, FighterText());
    if (sparks)
        for (FileId f : kSparkFiles) BenchModelStore(f, kSparkText);
    for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransLoadIdentity(s);
    AgentClientCalls calls{};
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return kFighter; };
    AgentSetClientCalls(&calls);
    AgentWorldInit();
    Run run;
    run.ctx = PropContextCreate(PropInteractive);
    PropSetCurrent(run.ctx);
    TimeSetSimulated(1000, 130000000000000000ull);
    AgentWorldSetBounds({-50000, -50000, 50000, 50000});
    AgentRegisterType(1, &FighterType);
    AvCharBindModule();
    AgentViewInit();
    AgentViewSetCamera({0, 0, -300}, {1, 0, 0});
    for (AgentId id = 1; id <= kFighters; ++id) {
        Appear(id, float(id % 20) * 150.0f, float(id / 20) * 150.0f);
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
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(run.ctx);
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
    return 3540;
}
