// Agent world figures: the timer queue scheduling and firing 100,000 due times beside
// std::priority_queue on the same (due, id) pairs (target: within 1.5x), one display frame with
// 2,000 moving agents (target: under 333 us, 2 % of a 60 Hz frame), and colliding crowds (the
// time per neighbour check flat from 2,000 to 4,000 agents in one square).
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/agint.h"
#include "Net/Msg/Msg.h"
#include "bench/support/HvBench.h"
#include "tests/Agent/AgFakeMap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace {

constexpr uint32_t kDueCount = 100000;
constexpr uint32_t kMovers = 2000;

uint64_t s_fired = 0;

class Timed : public CAgentTimerClient {
public:
    void OnTimer() override {
        ++s_fired;
        Unqueue();
    }
};

std::vector<uint32_t> DueTimes() {
    std::vector<uint32_t> due(kDueCount);
    uint32_t x = 12345;
    for (uint32_t& d : due) {
        x = x * 1664525u + 1013904223u;
        d = 1 + (x >> 12) % 1000000;
    }
    return due;
}

void RunTimer(void*) {
    static std::vector<uint32_t> due = DueTimes();
    static std::vector<Timed> clients(kDueCount);
    CAgentTimer timer;
    for (uint32_t i = 0; i < kDueCount; ++i) {
        clients[i].SetTieBreak(i);
        clients[i].SetDue(&timer, due[i]);
    }
    s_fired = 0;
    timer.Advance(1000001);
    HvBenchKeep(s_fired);
}

void RunStd(void*) {
    static std::vector<uint32_t> due = DueTimes();
    using Item = std::pair<uint32_t, uint32_t>;
    auto later = [](const Item& a, const Item& b) {
        if (a.first != b.first) return int32_t(a.first - b.first) > 0;
        return a.second > b.second;
    };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> q(later);
    for (uint32_t i = 0; i < kDueCount; ++i) q.push({due[i], i});
    uint64_t fired = 0;
    while (!q.empty()) {
        q.pop();
        ++fired;
    }
    HvBenchKeep(fired);
}

void NoNotify(const AgentNotifyRecord*, int32_t) {}
void TypeProc(AgentId, uint32_t, uint32_t, AgentNotifyProc* notify, void** data, float*, uint32_t*) {
    *notify = &NoNotify;
    *data = nullptr;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

const MsgInDef* Row(uint32_t code) {
    uint32_t count = 0;
    const MsgInDef* rows = AgentInRowsForTest(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].format[0] == code) return &rows[i];
    return nullptr;
}

} // namespace

HV_BENCH(TimerQueueVsStdPriorityQueue, 1) {
    // Paired runs, so that a busy machine slows both sides of one ratio alike.
    double ours = 1e9, std = 1e9;
    std::vector<double> ratios;
    for (int k = 0; k < 9; ++k) {
        const double a = HvBenchSeconds(&RunTimer, nullptr), b = HvBenchSeconds(&RunStd, nullptr);
        ours = std::min(ours, a);
        std = std::min(std, b);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    HvBenchReport("TimerQueue",
                  "100,000 due times: %.2f ms, std::priority_queue %.2f ms; best times %.2f, per-run ratio min %.2f, "
                  "median %.2f (target 1.50)",
                  ours * 1e3, std * 1e3, ours / std, ratios[0], ratios[ratios.size() / 2]);
    HvBenchAtMost("TimerQueue", "per-run ratio median", ratios[ratios.size() / 2], 1.5);
    return kDueCount;
}

HV_BENCH(DisplayFrame2000Movers, 1) {
    AgentWorldInit();
    PropContext* ctx = PropContextCreate(0);
    PropSetCurrent(ctx);
    AgentWorldSetBounds({-60000, -60000, 60000, 60000});
    AgentRegisterType(1, &TypeProc);
    const MsgInDef* create = Row(33);
    for (uint32_t id = 1; id <= kMovers; ++id) {
        const float x = float(int(id % 50) * 2000 - 50000), y = float(int(id / 50) * 2000 - 40000);
        const uint32_t r[29] = {33, id, 0, 1, 1, Bits(x), Bits(y), 0, Bits(1), 0, 1, Bits(300), Bits(1), Bits(20),
                                0, Bits(10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        create->handler(r, nullptr);
        AgentMoveTo(id, {x + 1500, y + 700, 0, 0}, 1, 1, 0);
    }
    std::vector<double> frames;
    struct Arg {
        int32_t ms;
    } arg{16};
    for (int f = 0; f < 300; ++f) {
        // A time message every few frames keeps the display clock at full rate.
        if (f % 10 == 0) {
            const uint32_t t[2] = {31, 160};
            Row(31)->handler(t, nullptr);
        }
        frames.push_back(HvBenchSeconds([](void* a) { AgentAdvanceTime(static_cast<Arg*>(a)->ms); }, &arg));
    }
    std::sort(frames.begin(), frames.end());
    HvBenchReport("DisplayFrame", "2,000 moving agents: median %.1f us, worst %.1f us per frame (target 333 us)",
                  frames[frames.size() / 2] * 1e6, frames.back() * 1e6);
    HvBenchAtMost("DisplayFrame", "median us per frame", frames[frames.size() / 2] * 1e6, 333);
    AgentWorldClear(1);
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
    return kMovers;
}

namespace {

struct Colliding {
    double frame;    // median seconds per frame
    double perCheck; // median over the frames of seconds per neighbour the contact scans looked at
    double checks;   // neighbours looked at per frame, on average
};

// Median display frame with n agents moving about a 20,000-inch square among obstacles of the
// test map, the server moving them and the display records following.
Colliding CollidingFrame(uint32_t n, float half = 10000, int obstacles = 40) {
    AgentWorldInit();
    PropContext* ctx = PropContextCreate(0);
    PropSetCurrent(ctx);
    AgentWorldSetBounds({-half, -half, half, half});
    AgentRegisterType(1, &TypeProc);
    agtest::FakeMap map;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    auto coord = [&]() { return float(int(next(uint32_t(half * 1.9f))) - int(half * 0.95f)); };
    for (int i = 0; i < obstacles; ++i) map.obstacles.push_back({coord(), coord(), float(50 + next(200)), 10});
    map.Install();
    const MsgInDef* create = Row(33);
    const MsgInDef* move = Row(42);
    for (uint32_t id = 1; id <= n; ++id) {
        const float x = coord(), y = coord();
        const uint32_t r[29] = {33, id, 0, 1, 1, Bits(x), Bits(y), 0, Bits(1), 0, 1, Bits(300), Bits(1), Bits(20),
                                0, Bits(10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        create->handler(r, nullptr);
    }
    std::vector<double> frames, perCheck;
    uint64_t checks = 0;
    struct Arg {
        int32_t ms;
    } arg{16};
    for (int f = 0; f < 240; ++f) {
        if (f % 10 == 0) {
            const uint32_t t[2] = {31, 160};
            Row(31)->handler(t, nullptr);
            for (uint32_t k = 0; k < n / 10; ++k) {
                const uint32_t m[6] = {42, 1 + next(n), Bits(coord()), Bits(coord()), 0, 0};
                move->handler(m, nullptr);
            }
        }
        const uint64_t before = AgentContactChecksForTest();
        frames.push_back(HvBenchSeconds([](void* a) { AgentAdvanceTime(static_cast<Arg*>(a)->ms); }, &arg));
        const uint64_t looked = AgentContactChecksForTest() - before;
        checks += looked;
        if (looked) perCheck.push_back(frames.back() / double(looked));
    }
    std::sort(frames.begin(), frames.end());
    std::sort(perCheck.begin(), perCheck.end());
    AgentWorldClear(1);
    agtest::FakeMap::Uninstall();
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
    return {frames[frames.size() / 2], perCheck.empty() ? 0 : perCheck[perCheck.size() / 2],
            double(checks) / double(frames.size())};
}

} // namespace

// Twice the agents in the one square bring about four times the neighbour checks (each scan
// meets twice the neighbours, and contacts come twice as often): the whole frame is reported,
// and the time per neighbour check is what stays flat.
HV_BENCH(CollidingFrame2000And4000, 1) {
    const Colliding a = CollidingFrame(2000), b = CollidingFrame(4000);
    HvBenchReport("CollidingFrame",
                  "2,000 colliding agents: median %.1f us per frame (target 833 us, 5 %% of 60 Hz); 4,000: %.1f us, "
                  "%.2fx",
                  a.frame * 1e6, b.frame * 1e6, b.frame / a.frame);
    HvBenchReport("CollidingFrame",
                  "neighbour checks per frame: %.0f and %.0f (%.2fx); per check %.1f ns and %.1f ns, %.2fx (target at "
                  "most 1.2x)",
                  a.checks, b.checks, b.checks / a.checks, a.perCheck * 1e9, b.perCheck * 1e9,
                  b.perCheck / a.perCheck);
    HvBenchAtMost("CollidingFrame", "2,000 agents: median us per frame", a.frame * 1e6, 833);
    HvBenchAtMost("CollidingFrame", "4,000 agents against 2,000: time per neighbour check", b.perCheck / a.perCheck,
                  1.2);
    return 6000;
}

// The same with the 4,000 agents (and obstacles) spread over twice the area: the cost per agent
// then stays near that of 2,000. In the one square it grows with the agents per 2048-unit cell,
// since each contact test meets twice the neighbours and contacts come twice as often.
HV_BENCH(CollidingFrameSameDensity, 1) {
    const double a = CollidingFrame(2000).frame, b = CollidingFrame(4000, 14142, 80).frame;
    HvBenchReport("CollidingFrameDensity",
                  "2,000 agents: %.1f us; 4,000 in twice the area: %.1f us, %.2fx (target at most 2.5x)", a * 1e6,
                  b * 1e6, b / a);
    HvBenchAtMost("CollidingFrameDensity", "4,000 in twice the area against 2,000", b / a, 2.5);
    return 6000;
}
