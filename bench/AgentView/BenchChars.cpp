// Character figures: one frame of the agent view (AgentViewUpdate plus AgentViewRender) with 300
// character views of model-tool creature models, half of them beyond the render radius (culled),
// and with 600 (targets: 300 under 10 % of a 60 Hz frame; 600 at most 2.2x the cost of 300).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/Gr/GrTrans.h"
#include "Net/Msg/Msg.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr FileId kCharacterId = 0x5A91;

std::string CharacterText() {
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
  sequence )" + std::to_string(AvSeqMakeId(0x33E46F23, 'u')) + R"( 0 100000 0 0 0 0
end
)";
}

const uint32_t kIdentity[8] = {kCharacterId, 0, 0, 0, 0, 0, 0, 10};

void Notify(const AgentNotifyRecord*, int32_t) {}
int s_data = 0;
void TypeProc(AgentId, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    *notify = &Notify;
    *data = &s_data;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The agent-created message of a moving agent at (x, y).
void CreateAgent(AgentId id, float x, float y, float vx, float vy) {
    const std::vector<uint32_t> r = {33, id, 0x77, 1, 0x01, Bits(x), Bits(y), 0, Bits(1), Bits(0), 1, Bits(300),
                                     Bits(1), Bits(20), 0, Bits(10), 0, 0, 0, 0, Bits(vx), Bits(vy), Bits(x),
                                     Bits(y), 0, 0, Bits(0), Bits(0), 0};
    uint32_t count = 0;
    const MsgInDef* rows = AgentInRowsForTest(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].format[0] == 33) rows[i].handler(r.data(), nullptr);
}

PropContext* Start(uint32_t views) {
    BenchModelStore(kCharacterId, CharacterText());
    for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransLoadIdentity(s);
    AgentClientCalls calls{};
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return kIdentity; };
    AgentSetClientCalls(&calls);
    AgentWorldInit();
    PropContext* ctx = PropContextCreate(PropInteractive);
    PropSetCurrent(ctx);
    TimeSetSimulated(1000, 130000000000000000ull);
    AgentWorldSetBounds({-50000, -50000, 50000, 50000});
    AgentRegisterType(1, &TypeProc);
    AvCharBindModule();
    AgentViewInit();
    AgentViewSetCamera({0, 0, -300}, {1, 0, 0});
    uint32_t x = 777;
    for (uint32_t i = 1; i <= views; ++i) {
        x = x * 1664525u + 1013904223u;
        // Half within 4,500 inches of the camera, half between 8,000 and 20,000.
        const float angle = float(x >> 8) * 3.7e-7f;
        const float r = (i & 1) ? float((x >> 4) % 4500) : 8000.0f + float((x >> 4) % 12000);
        CreateAgent(i, r * std::cos(angle), r * std::sin(angle), 40, 10);
        AgentViewCreateNpc(i, 0x20000001);
    }
    return ctx;
}

void Stop(PropContext* ctx) {
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
}

void OneFrame(void*) {
    AgentViewUpdate(0.016f);
    Array<HGrModel> list;
    uint32_t first = 0, count = 0;
    AgentViewRender(&list, &first, 0.016f, &count);
    HvBenchKeep(count);
    for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
}

double FrameSeconds(uint32_t views) {
    PropContext* ctx = Start(views);
    OneFrame(nullptr);
    double best = 1e9;
    for (int k = 0; k < 20; ++k) best = std::min(best, HvBenchSeconds(&OneFrame, nullptr));
    Stop(ctx);
    return best;
}

} // namespace

HV_BENCH(AgentViewCharacters, 1) {
    const double three = FrameSeconds(300), six = FrameSeconds(600);
    const double frame = 1.0 / 60.0;
    HvBenchReport("AgentViewCharacters",
                  "update + render, 300 character views (half culled): %.3f ms (%.2f %% of a 60 Hz frame, target "
                  "under 10 %%); 600 views: %.3f ms, %.2fx (target at most 2.2x)",
                  three * 1e3, three / frame * 100.0, six * 1e3, six / three);
    return 900;
}
