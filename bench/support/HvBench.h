// Benchmark harness. A benchmark executable times each case with the performance counter
// over several repetitions and prints one line per case with the minimum and median:
//
//   HV_BENCH(ArrayAppend, 9) { ... one repetition of the work ...; return bytes or items; }
//
// The value a case returns (items or bytes handled in one repetition, 0 for none) is used
// to print a rate beside the times. The harness's main runs every registered case, or only
// those whose names contain the argument:
//
//   BenchX.exe [--quick] [FILTER]
//
// --quick runs every case once at its smallest size (HvBenchQuick, HvBenchPick), to show that
// the program runs to its end (the tests do that): figures are printed, targets not judged.
#pragma once

#include <cstddef>
#include <cstdint>

using HvBenchFn = uint64_t (*)();

bool HvBenchRegister(const char* name, int repetitions, const char* unit, HvBenchFn fn);

// Times fn once in seconds (for benchmarks that compare two runs inside one case).
double HvBenchSeconds(void (*fn)(void*), void* arg);

// Seconds of one call of fn (one frame, one rebuild): the best of `blocks` timed blocks of about
// a millisecond each, fn called as many times in a block as fill it. Compare two sizes of a work
// with this, not with blocks of a fixed count of calls: a busy machine cuts a block longer than
// a process's turn on a core, so a fixed count made the larger size's long blocks stretch and left
// the smaller size's short ones whole (ten times the work measured forty times the time at four
// runnable processes a core). Blocks of one length are cut alike, and the best of them ran whole.
double HvBenchSecondsPerCall(void (*fn)(void*), void* arg, int blocks);

// Prints a free-form result line (a ratio, an error figure) in the benchmark's report.
void HvBenchReport(const char* name, const char* fmt, ...);

// Quick mode: one repetition of every case, the smallest sizes, no target judged.
bool HvBenchQuick();

// `full` in a measuring run, `quick` in quick mode: a size, a count of runs.
template <class T>
inline T HvBenchPick(T full, T quick) {
    return HvBenchQuick() ? quick : full;
}

// Judges a figure against the target its report line names. A miss prints the line
// "MISSED <case>: <figure> <value> (target <= <target>)" (or >=), which scripts/bench.sh
// gathers at the end of a run; a miss does not change the exit code. Quick runs judge nothing.
void HvBenchAtMost(const char* name, const char* figure, double value, double target);
void HvBenchAtLeast(const char* name, const char* figure, double value, double target);

// A case that could not measure its figure (a program it runs failed, the time ran out) prints
// "MISSED <case>: not measured (<why>)", gathered with the missed targets. Quick runs print nothing.
void HvBenchNotMeasured(const char* name, const char* why);

// Seconds left of the program's time limit (HV_BENCH_LIMIT, which scripts/bench.sh sets and ends
// the program at), counted from the program's start; a very large number when none is set. A case
// of long steps starts no step that cannot end in time.
double HvBenchSecondsLeft();

// A case whose yardstick (zlib, stb_dxt, mpg123) is missing says so on one line and skips.
void HvBenchSkip(const char* name, const char* why);

// Registers a case that cannot run in this build (its yardstick was missing when the program was
// configured): it runs in its place as one line saying it is skipped, and why.
bool HvBenchRegisterSkipped(const char* name, const char* why);

// The process's private committed bytes now (for checks that steady work allocates nothing).
size_t HvBenchPrivateBytes();

#define HV_BENCH_UNIT(name, reps, unit)                                                \
    static uint64_t HvBench_##name();                                                  \
    static const bool s_hvBenchReg_##name = HvBenchRegister(#name, reps, unit, &HvBench_##name); \
    static uint64_t HvBench_##name()

#define HV_BENCH(name, reps) HV_BENCH_UNIT(name, reps, "items")

#define HV_BENCH_SKIPPED(name, why) \
    static const bool s_hvBenchReg_##name = HvBenchRegisterSkipped(#name, why)

// Keeps the compiler from dropping a computed value.
template <class T>
inline void HvBenchKeep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}
