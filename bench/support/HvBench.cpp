// Benchmark harness: timing with QueryPerformanceCounter, min and median per case.
#include "bench/support/HvBench.h"

#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    int reps;
    const char* unit;
    HvBenchFn fn;
    const char* skipped; // why the case cannot run in this build (then fn is null)
};

bool s_quick = false;
// Set when the running case skipped a part or measured nothing. A case that did so and returns
// no amount measured nothing at all: it prints no timing line, its own line said why.
bool s_caseUnmeasured = false;

std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

} // namespace

bool HvBenchRegister(const char* name, int repetitions, const char* unit, HvBenchFn fn) {
    Cases().push_back({name, repetitions < 1 ? 1 : repetitions, unit, fn, nullptr});
    return true;
}

bool HvBenchRegisterSkipped(const char* name, const char* why) {
    Cases().push_back({name, 1, "items", nullptr, why});
    return true;
}

double HvBenchSeconds(void (*fn)(void*), void* arg) {
    double t0 = Now();
    fn(arg);
    return Now() - t0;
}

namespace {

double Block(void (*fn)(void*), void* arg, int calls) {
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) fn(arg);
    return Now() - t0;
}

} // namespace

double HvBenchSecondsPerCall(void (*fn)(void*), void* arg, int blocks) {
    constexpr double kBlock = 1e-3;
    constexpr int kMaxCalls = 1 << 20;
    // The calls a block takes: doubled until a block lasts a quarter of the length, then scaled
    // to the whole of it (a call longer than the length makes a block of its own).
    int calls = 1;
    double t = Block(fn, arg, calls);
    while (t < kBlock / 4 && calls < kMaxCalls) {
        calls *= 2;
        t = Block(fn, arg, calls);
    }
    double best = t / calls;
    if (t > 0) calls = std::clamp(int(kBlock * calls / t + 0.5), 1, kMaxCalls);
    for (int b = 0; b < blocks; ++b) best = std::min(best, Block(fn, arg, calls) / calls);
    return best;
}

bool HvBenchQuick() {
    return s_quick;
}

namespace {

void Judge(const char* name, const char* figure, double value, const char* op, double target, bool met) {
    if (s_quick || met) return;
    printf("MISSED %s: %s %.4g (target %s %.4g)\n", name, figure, value, op, target);
    fflush(stdout);
}

} // namespace

void HvBenchAtMost(const char* name, const char* figure, double value, double target) {
    Judge(name, figure, value, "<=", target, value <= target);
}

void HvBenchAtLeast(const char* name, const char* figure, double value, double target) {
    Judge(name, figure, value, ">=", target, value >= target);
}

void HvBenchNotMeasured(const char* name, const char* why) {
    s_caseUnmeasured = true;
    if (s_quick) return;
    printf("MISSED %s: not measured (%s)\n", name, why);
    fflush(stdout);
}

double HvBenchSecondsLeft() {
    static const double start = Now();
    const char* limit = getenv("HV_BENCH_LIMIT");
    const double seconds = limit && *limit ? atof(limit) : 0.0;
    return seconds > 0 ? seconds - (Now() - start) : 1e9;
}

void HvBenchSkip(const char* name, const char* why) {
    s_caseUnmeasured = true;
    printf("  %-32s skipped: %s\n", name, why);
    fflush(stdout);
}

void HvBenchReport(const char* name, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    printf("  %-32s %s\n", name, text);
    fflush(stdout);
}

int main(int argc, char** argv) {
    // Nobody answers a crash dialog during a benchmark: a failure writes its report and ends.
    EdErrorSetUnattended(true);
    HvBenchSecondsLeft(); // the program's start, for its time limit
    int arg = 1;
    if (arg < argc && (strcmp(argv[arg], "-h") == 0 || strcmp(argv[arg], "--help") == 0)) {
        printf("usage: %s [--quick] [FILTER]\n  --quick  every case once at its smallest size, targets not judged\n"
               "  FILTER   only the cases whose names contain it\n",
               argv[0]);
        return 0;
    }
    if (arg < argc && strcmp(argv[arg], "--quick") == 0) {
        s_quick = true;
        ++arg;
    }
    if (arg < argc && argv[arg][0] == '-') {
        fprintf(stderr, "%s: unknown option %s (try --help)\n", argv[0], argv[arg]);
        return 1;
    }
    const char* filter = arg < argc ? argv[arg] : nullptr;
    if (filter && arg + 1 < argc) {
        fprintf(stderr, "%s: one filter at most (try --help)\n", argv[0]);
        return 1;
    }
    for (const Case& c : Cases()) {
        if (filter && !strstr(c.name, filter)) continue;
        if (c.skipped) {
            printf("%-34s skipped: %s\n", c.name, c.skipped);
            fflush(stdout);
            continue;
        }
        std::vector<double> times;
        uint64_t amount = 0;
        const int reps = s_quick ? 1 : c.reps;
        s_caseUnmeasured = false;
        bool unmeasured = false;
        for (int i = 0; i < reps && !unmeasured; ++i) {
            double t0 = Now();
            amount = c.fn();
            times.push_back(Now() - t0);
            unmeasured = s_caseUnmeasured && amount == 0;
        }
        if (unmeasured) continue;
        std::sort(times.begin(), times.end());
        double minT = times.front();
        double median = times[times.size() / 2];
        char rate[96] = "";
        if (amount > 0 && minT > 0) {
            double perSec = static_cast<double>(amount) / minT;
            if (strcmp(c.unit, "bytes") == 0)
                snprintf(rate, sizeof rate, "  %.1f MB/s", perSec / 1e6);
            else
                snprintf(rate, sizeof rate, "  %.3g %s/s", perSec, c.unit);
        }
        printf("%-34s min %10.3f ms  median %10.3f ms  (%d reps)%s\n", c.name, minT * 1e3,
               median * 1e3, reps, rate);
        fflush(stdout);
    }
    return 0;
}

size_t HvBenchPrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX c{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c);
    return c.PrivateUsage;
}
