// Server data against every registered handler: records of the right shape whose values are
// random (ids that exist and ids that do not, 0, all ones, small indices past the tables,
// NaN and infinite floats), delivered in random order. No message may stop the program.
// Each group of codes runs in its own child process, so one run names every group whose
// messages reach an assertion; the child prints each message before it is delivered, so the
// failure shows the last one together with the assertion's source and line.
#include "tests/support/SvcFuzzKit.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliGame.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <map>
#include <string>
#include <vector>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_svc_fuzz_test {

namespace {

// Preferences as the client has them loaded, with services that do nothing.
PrServices QuietPrefs() {
    PrServices s{};
    s.nowMs = [] { return 0u; };
    s.isPlayback = [] { return 0; };
    s.timerAdd = [](uint32_t, float) {};
    s.timerRemove = [](uint32_t) {};
    s.putAccountPrefs = [](uint32_t, const void*) { return 1; };
    s.putCharacterPrefs = [](uint32_t, const void*) {};
    s.keyInstall = [](uint32_t, const uint32_t*) {};
    s.valueMap = [](uint32_t, const PrValuePair**, uint32_t*) { return 0; };
    s.loginTerritory = [] { return int32_t(0); };
    s.districtLanguage = [](int32_t, uint32_t) { return 0u; };
    s.queryAdapter = [](uint32_t* caps, uint32_t* mem) {
        *caps = 0;
        *mem = 0;
        return 1;
    };
    s.deviceProperty = [](uint32_t) { return 0u; };
    s.userLanguage = [] { return 0u; };
    s.localFile = L"C:\\nonexistent\\tables\\prefs.ini";
    return s;
}

// Delivers `count` random messages of the codes in [lo, hi] (and one in eight of any code, so
// that what the others create is there) in random order.
void RunFuzz(uint32_t lo, uint32_t hi, uint32_t count, uint64_t seed) {
    const PrServices prefs = QuietPrefs();
    PrSetServices(&prefs);
    PrLoad();
    SvcTestRegisterTablesAgain();
    SvcFrames frames;
    SvcFakeNeighbours fake;
    std::map<uint32_t, SvcAgentTypeProc> procs;
    fake.On<kSvcN_AgentSetCreateProc>([&procs](uint32_t type, SvcAgentTypeProc proc) { procs[type] = proc; });
    PropContext* prop = PropContextCreate(PropInteractive);
    PropSetCurrent(prop);
    TimeSetSimulated(1000, kSvcTestFileTime);
    for (uint32_t slot = 0; slot < PropSlotCount; ++slot) (void)PropGet(slot);
    // Agents of every type a service creates, with ids 1 and up, as the agent world makes them:
    // characters as players and as others, then two of each other type.
    struct Live {
        uint32_t id, type;
        SvcAgentNotifyProc notify;
        void* data;
        bool alive;
    };
    std::vector<Live> live;
    auto make = [&](Live& a, uint32_t creation) {
        a.data = nullptr;
        a.notify = procs[a.type](a.id, creation, &a.data);
        a.alive = true;
        fake.agents[a.id] = {a.type, a.data, {float(a.id), 0, 0, 0}};
        if (a.notify) a.notify(0, a.id, a.data, 0);
    };
    const uint32_t kCreation[] = {1, 2, 0x20000001, 0x20000005, 0};
    for (auto& [type, proc] : procs) {
        if (!proc) continue;
        for (uint32_t k = 0; k < (type == 1 ? 5u : 2u); ++k) {
            live.push_back({uint32_t(live.size() + 1), type, nullptr, nullptr, false});
            make(live.back(), kCreation[k]);
        }
    }
    SvcFuzzDeliver(seed, lo, hi, count, 300, [&](uint32_t i, HvFuzz& fuzz, SvcFuzzRecordMaker& maker) {
        fake.RunTimers(fake.serverTime + fuzz.Below(3000));
        // Now and then the game connection drops: the agent world empties and the services
        // reset; the agents come back one by one below.
        if (fuzz.Below(600) == 0) {
            std::fprintf(stderr, "msg %u: disconnect\n", i);
            for (Live& a : live)
                if (a.alive) {
                    if (a.notify) a.notify(1, a.id, a.data, 0);
                    fake.agents.erase(a.id);
                    a.alive = false;
                }
            MissionCliDisconnectReset();
        }
        // Now and then the agent world lets an agent leave, or one that left come back.
        if (!live.empty() && fuzz.Below(32) == 0) {
            Live& a = live[fuzz.Below(uint32_t(live.size()))];
            if (a.alive) {
                std::fprintf(stderr, "msg %u: agent %u leaves\n", i, a.id);
                if (a.notify) a.notify(1, a.id, a.data, 0);
                fake.agents.erase(a.id);
                a.alive = false;
            } else {
                std::fprintf(stderr, "msg %u: agent %u comes back\n", i, a.id);
                make(a, maker.Word());
            }
        }
    });
    for (Live& a : live)
        if (a.alive && a.notify) a.notify(1, a.id, a.data, 0);
    std::fflush(stderr);
    PropSetCurrent(nullptr);
    PropContextDestroy(prop);
}

std::map<std::wstring, uint32_t> g_dropped;
void CountDropped(int level, const wchar_t* text) {
    if (level < LogProblem || !text) return;
    std::wstring t(text);
    g_dropped[t.substr(0, t.find(L':'))]++;
}

HV_CHILD_CASE(SvcFuzzRange) {
    LogAddSink(&CountDropped);
    uint32_t lo = 0, hi = 0, count = 0;
    unsigned long long seed = 0;
    if (std::swscanf(HvChildArgs().c_str(), L"%u %u %u %llu", &lo, &hi, &count, &seed) != 4) std::abort();
    _putenv("HV_FUZZ_SEED="); // the seed is the one given
    RunFuzz(lo, hi, count, seed);
    LogRemoveSink(&CountDropped);
    for (auto& [op, n] : g_dropped) std::fprintf(stderr, "dropped %ls %u\n", op.c_str(), n);
}

TEST(SvcFuzz, RandomServerMessagesOfEveryCodeNeverStopTheProgram) {
    // A connection client that an earlier test shut down took the game protocol's tables along.
    SvcTestRegisterTablesAgain();
    // Groups of about 24 codes each, one child each, at most four at a time.
    SvcFuzzRunGroups("SvcFuzzRange", 24, 1500, 4, 0x5eed);
}

} // namespace

} // namespace svc_svc_fuzz_test
