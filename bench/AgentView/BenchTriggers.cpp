// Agent view figures: creating and firing 100,000 timed triggers beside std::priority_queue on
// the same due times (target: within 1.5x).
#include "Engine/AgentView/AvTrigger.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace {

constexpr uint32_t kTriggerCount = 100000;

uint64_t s_fired = 0;

void Count(IAgentView::CTrigger*) { ++s_fired; }

// The list is built once, on the first call, which comes from the untimed warm-up run, so both
// queues get identical due times and no timed run pays for generating them.
const std::vector<float>& Delays() {
    static const std::vector<float> delays = [] {
        std::vector<float> d(kTriggerCount);
        uint32_t x = 12345;
        for (float& v : d) {
            x = x * 1664525u + 1013904223u;
            // The shift leaves 20 bits, 0 to 1048575, and the remainder keeps 0 to 999999: 1048575
            // becomes 48575, a delay of about 0.486 s.
            v = float((x >> 12) % 1000000) * 1e-5f; // up to 10 s
        }
        return d;
    }();
    return delays;
}

// Leaves its triggers pending, so a FireOnly has to follow before the next round.
void CreateOnly(void*) {
    const std::vector<float>& delays = Delays();
    AgentTriggerInit();
    for (uint32_t i = 0; i < kTriggerCount; ++i) AgentTriggerCreateCallback(1, &Count, {delays[i], i, 0});
}
void FireOnly(void*) {
    s_fired = 0;
    // 11 s lies beyond the longest delay, just under 10 s, so one advance covers them all.
    AgentTriggerAdvance(11.0);
    HvBenchKeep(s_fired);
}
void RunTriggers(void*) {
    CreateOnly(nullptr);
    FireOnly(nullptr);
}

struct Item {
    float due;
    uint32_t id;
    void (*proc)(IAgentView::CTrigger*);
};

void RunStd(void*) {
    const std::vector<float>& delays = Delays();
    // std::priority_queue keeps its greatest element on top, so the comparison is reversed: of 2 s
    // and 5 s, the 2 s item comes out first.
    auto later = [](const Item& a, const Item& b) { return a.due > b.due; };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> q(later);
    for (uint32_t i = 0; i < kTriggerCount; ++i) q.push({delays[i], i, &Count});
    s_fired = 0;
    while (!q.empty()) {
        // Copied, because pop() destroys the element that top() refers to.
        const Item top = q.top();
        if (double(top.due) > 11.0) break;
        q.pop();
        // Null will do here, as Count ignores its argument.
        top.proc(nullptr);
    }
    HvBenchKeep(s_fired);
}

} // namespace

HV_BENCH(TriggersVsStdPriorityQueue, 1) {
    // The pool's blocks are made by the first run; paired runs after it, so that a busy machine
    // slows both sides of one ratio alike.
    RunTriggers(nullptr);
    double ours = 1e9, std = 1e9;
    std::vector<double> ratios;
    for (int k = 0; k < 9; ++k) {
        const double a = HvBenchSeconds(&RunTriggers, nullptr), b = HvBenchSeconds(&RunStd, nullptr);
        ours = std::min(ours, a);
        std = std::min(std, b);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    double create = 1e9, fire = 1e9;
    for (int k = 0; k < 3; ++k) {
        create = std::min(create, HvBenchSeconds(&CreateOnly, nullptr));
        // Fires what the CreateOnly just above left pending, so the two calls must stay paired.
        fire = std::min(fire, HvBenchSeconds(&FireOnly, nullptr));
    }
    HvBenchReport("Triggers",
                  "100,000 triggers created and fired: %.2f ms, std::priority_queue %.2f ms; best times %.2f, "
                  "per-run ratio min %.2f, median %.2f (target 1.50); creating %.2f ms, firing %.2f ms",
                  ours * 1e3, std * 1e3, ours / std, ratios[0], ratios[ratios.size() / 2], create * 1e3, fire * 1e3);
    // With nine sorted ratios the index is 4, the middle one, so a few disturbed pairs don't
    // decide the result.
    HvBenchAtMost("Triggers", "per-run ratio median", ratios[ratios.size() / 2], 1.5);
    AgentTriggerShutdown();
    return kTriggerCount;
}
