// Event post and dispatch throughput through one interactive context: posts queued by
// EvtPost, then drained and dispatched to a handler by the scheduler's runs.
#include "bench/support/HvBench.h"

#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "W9x/W9x.h"
#include "Evt/EvtTest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

EvtContext* s_ctx = nullptr;
uint64_t s_seen = 0;
uint64_t s_bytes = 0;

void OnPosted(const EvtMessage* msg, const void*) {
    ++s_seen;
    s_bytes += msg->size;
}

void OnStart(const EvtMessage*, const void*) {
    s_ctx = EvtContextCurrent();
    EvtHandlerRegister(kEvtPosted, &OnPosted, 0);
    EvtHandlerRegister(kEvtPosted, [](const EvtMessage*, const void*) {}, -1); // a second handler
}

uint32_t s_now = 0;

// One context, started once and kept for every case.
void EnsureLoop() {
    if (s_ctx) return;
    W9xInstall();
    // The benchmark runs the scheduler's passes itself, as the worker pool would.
    EvtHostTestHooks hooks{nullptr, nullptr, 1};
    EvtHostSetTestHooks(&hooks);
    EvtSetFrameLimit(0);
    EvtStart(&OnStart, 0, nullptr, nullptr);
    s_now = EvtHostNowMs();
    while (!s_ctx) EvtSchedulerTick(s_now, 1);
}

void Run() {
    s_now += 1;
    EvtSchedulerTick(s_now, 1);
}

uint64_t PostAndDispatch(uint32_t payloadSize, uint32_t perRun, uint32_t runs) {
    EnsureLoop();
    std::vector<uint8_t> payload(payloadSize, 7);
    s_seen = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        for (uint32_t i = 0; i < perRun; ++i) EvtPost(s_ctx, 1, i, payload.data(), payloadSize);
        Run();
    }
    HvBenchKeep(s_bytes);
    return s_seen;
}

} // namespace

HV_BENCH_UNIT(EvtPostDispatch16B, 7, "events") {
    return PostAndDispatch(16, 1000, 200);
}

HV_BENCH_UNIT(EvtPostDispatch256B, 7, "events") {
    return PostAndDispatch(256, 1000, 200);
}

HV_BENCH_UNIT(EvtPostDispatch16BOneMillionBacklog, 3, "events") {
    return PostAndDispatch(16, 1000000, 1);
}

// The fixed cost of a run with nothing posted, which each run of the cases above pays once
// for its 1,000 events: the frame's own events and the pump of the thread's OS messages
// (under Wine a round trip to its server, tens of microseconds on a busy machine).
HV_BENCH_UNIT(EvtEmptyRun, 7, "runs") {
    EnsureLoop();
    const uint32_t runs = HvBenchPick(2000u, 20u);
    for (uint32_t r = 0; r < runs; ++r) Run();
    return runs;
}

// Two threads post while this thread runs the loop, as the network and worker threads post
// results to the client's context. The posting threads live across runs and are released
// together for each run, so that a run measures posting and dispatch and not the start of
// two threads (under Wine, a thread's start zeroes most of its stack: several milliseconds).
class Posters {
public:
    static constexpr uint32_t kPerThread = 200000;

    Posters() {
        for (int t = 0; t < 2; ++t) m_threads.emplace_back([this] { Loop(); });
    }
    ~Posters() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads) t.join();
    }
    // Starts one round of posts; Done() tells when both threads have posted all of theirs.
    void Release() {
        m_done.store(0);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ++m_round;
        }
        m_cv.notify_all();
    }
    bool Done() const { return m_done.load() == 2; }

private:
    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(m_mutex);
                m_cv.wait(g, [&] { return m_quit || m_round != seen; });
                if (m_quit) return;
                seen = m_round;
            }
            uint8_t payload[16] = {};
            for (uint32_t i = 0; i < kPerThread; ++i) EvtPost(s_ctx, 2, i, payload, sizeof payload);
            m_done.fetch_add(1);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_round = 0;
    bool m_quit = false;
    std::atomic<uint32_t> m_done{0};
    std::vector<std::thread> m_threads;
};

static uint64_t TwoThreads() {
    EnsureLoop();
    static Posters s_posters; // joined at exit
    s_seen = 0;
    s_posters.Release();
    while (!s_posters.Done() || s_seen < 2ull * Posters::kPerThread) Run();
    return s_seen;
}

HV_BENCH_UNIT(EvtPostTwoThreadsDispatch16B, 5, "events") {
    return TwoThreads();
}

// The rates beside their targets (events per second through one context), from 9 runs each.
HV_BENCH(EvtRatesBesideTargets, 1) {
    struct Case {
        const char* name;
        uint64_t (*run)();
        double target;
    };
    const Case cases[] = {{"post+dispatch 16 B", [] { return PostAndDispatch(16, 1000, 200); }, 20e6},
                          {"two posting threads 16 B", &TwoThreads, 16e6}};
    for (const Case& c : cases) {
        std::vector<double> rates;
        for (int k = 0; k < 9; ++k) {
            static uint64_t (*s_run)();
            static uint64_t s_events;
            s_run = c.run;
            double t = HvBenchSeconds([](void*) { s_events = s_run(); }, nullptr);
            rates.push_back(double(s_events) / t);
        }
        std::sort(rates.begin(), rates.end());
        HvBenchReport(c.name, "%.2f M events/s best, %.2f M median; target %.1f M: ratio best %.2f, median %.2f",
                      rates.back() / 1e6, rates[4] / 1e6, c.target / 1e6, rates.back() / c.target,
                      rates[4] / c.target);
        HvBenchAtLeast(c.name, "median events/s", rates[4], c.target);
    }
    return 0;
}
