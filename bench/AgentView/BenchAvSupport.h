// The agent view benchmarks' common scene: moving agents of one type made through the
// agent-created message, and the character model the character figures pose.
#pragma once

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Net/Msg/Msg.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"
#include "tests/AgentView/AvTestModels.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A character: bounds 14 x 72 in the three stances, the main hand link, a bone that sinks by 2
// over one second; `keysAndSequences` are its event and sequence lines.
inline std::string BenchAvCharacterText(const std::string& keysAndSequences) {
    return avtest::MeshModel("-10 -10 0  10 -10 0  10 10 0  0 0 -60", "0 -1 0  1 0 0  0 1 0  0 0 -1",
                             "0 1 3  1 2 3  2 0 3", "4:1",
                             "  bounds 0 14 72 0\n"
                             "  bounds 1 14 72 0\n"
                             "  bounds 2 14 72 0\n"
                             "  link 0x5F19EA9B 10 0 -40 0 1\n"
                             "  bone 0 0 0 flags=0x300\n"
                             "    t 0 0 0 0\n"
                             "    t 100000 0 0 -2\n" +
                                 keysAndSequences);
}

// A model of one triangle: its corners and their normals, then its animation lines.
inline std::string BenchAvTriangleText(const std::string& positions, const std::string& normals,
                                       const std::string& animation) {
    return avtest::MeshModel(positions, normals, "0 1 2", "3:1", animation);
}

// A sequence line of the sequence `base` in stance u: its length and its run of events.
inline std::string BenchAvSequence(uint32_t base, uint32_t units, uint32_t firstEvent, uint32_t endEvent) {
    return "  sequence " + std::to_string(AvSeqMakeId(base, 'u')) + " 0 " + std::to_string(units) + " " +
           std::to_string(firstEvent) + " " + std::to_string(endEvent) + " 0 0\n";
}

inline void BenchAvIgnore(const AgentNotifyRecord*, int32_t) {}
// The agent type 1 of the benchmarks: its notifications go nowhere.
inline void BenchAvTypeProc(AgentId, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    static int s_data = 0;
    *notify = &BenchAvIgnore;
    *data = &s_data;
}

inline uint32_t BenchAvBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The agent-created message of an agent of type 1 at (x, y) moving at (vx, vy).
inline void BenchAvCreateAgent(AgentId id, float x, float y, float vx, float vy, float baseSpeed) {
    auto b = &BenchAvBits;
    const std::vector<uint32_t> r = {33,    id,           0x77, 1,     0x01, b(x),  b(y), 0,    b(1), b(0),
                                     1,     b(baseSpeed), b(1), b(20), 0,    b(10), 0,    0,    0,    0,
                                     b(vx), b(vy),        b(x), b(y),  0,    0,     b(0), b(0), 0};
    uint32_t count = 0;
    const MsgInDef* rows = AgentInRowsForTest(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].format[0] == 33) rows[i].handler(r.data(), nullptr);
}

// Stores the character model `file` and answers every identity with it (level 10).
inline void BenchAvStoreCharacter(FileId file, const std::string& text) {
    static uint32_t s_identity[8] = {};
    const uint32_t identity[8] = {file, 0, 0, 0, 0, 0, 0, 10};
    std::memcpy(s_identity, identity, sizeof identity);
    BenchModelStore(file, text);
    for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransLoadIdentity(s);
    AgentClientCalls calls{};
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return s_identity; };
    AgentSetClientCalls(&calls);
}

// A world of agents of type 1 on a simulated clock and the agent view started, its camera 300
// above the origin looking along x; with `characters` the character views bound first. The
// world's property context.
inline PropContext* BenchAvStart(bool characters) {
    AgentWorldInit();
    PropContext* ctx = PropContextCreate(PropInteractive);
    PropSetCurrent(ctx);
    TimeSetSimulated(1000, 130000000000000000ull);
    AgentWorldSetBounds({-50000, -50000, 50000, 50000});
    AgentRegisterType(1, &BenchAvTypeProc);
    if (characters) AvCharBindModule();
    AgentViewInit();
    AgentViewSetCamera({0, 0, -300}, {1, 0, 0});
    return ctx;
}

// Stops what BenchAvStart (and BenchAvStoreCharacter) started.
inline void BenchAvStop(PropContext* ctx, bool characters) {
    AgentViewShutdown();
    if (characters) {
        CharAnimCacheShutdown();
        AgentViewModulesReset();
        AgentSetClientCalls(nullptr);
    }
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
}

// One frame of the agent view at 16 ms: update and render, the drawn models released.
inline void BenchAvOneFrame(void*) {
    AgentViewUpdate(0.016f);
    Array<HGrModel> list;
    uint32_t first = 0, count = 0;
    AgentViewRender(&list, &first, 0.016f, &count);
    HvBenchKeep(count);
    for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
}

// The best time of one frame over `runs`, after a first frame that is not timed.
inline double BenchAvBestFrame(int runs) {
    BenchAvOneFrame(nullptr);
    double best = 1e9;
    for (int k = 0; k < runs; ++k) best = std::min(best, HvBenchSeconds(&BenchAvOneFrame, nullptr));
    return best;
}
