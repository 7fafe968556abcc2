// Benchmark harness. A benchmark executable times each case with the performance counter
// over several repetitions and prints one line per case with the minimum and median:
//
//   HV_BENCH(ArrayAppend, 9) { ... one repetition of the work ...; return bytes or items; }
//
// The value a case returns (items or bytes handled in one repetition, 0 for none) is used
// to print a rate beside the times. HvBenchMain runs every registered case, or only those
// whose names contain the first command-line argument.
#pragma once

#include <cstddef>
#include <cstdint>

using HvBenchFn = uint64_t (*)();

bool HvBenchRegister(const char* name, int repetitions, const char* unit, HvBenchFn fn);

// Times fn once in seconds (for benchmarks that compare two runs inside one case).
double HvBenchSeconds(void (*fn)(void*), void* arg);

// Prints a free-form result line (a ratio, an error figure) in the benchmark's report.
void HvBenchReport(const char* name, const char* fmt, ...);

// The process's private committed bytes now (for checks that steady work allocates nothing).
size_t HvBenchPrivateBytes();

#define HV_BENCH_UNIT(name, reps, unit)                                                \
    static uint64_t HvBench_##name();                                                  \
    static const bool s_hvBenchReg_##name = HvBenchRegister(#name, reps, unit, &HvBench_##name); \
    static uint64_t HvBench_##name()

#define HV_BENCH(name, reps) HV_BENCH_UNIT(name, reps, "items")

// Keeps the compiler from dropping a computed value.
template <class T>
inline void HvBenchKeep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}
