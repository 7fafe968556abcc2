// Baseline: plain memory copy, to read the other figures against on the same machine.
#include "bench/support/HvBench.h"

#include <cstring>
#include <vector>

HV_BENCH_UNIT(MemcpyBaseline64MB, 7, "bytes") {
    static std::vector<char> a(64 << 20, 1), b(64 << 20);
    memcpy(b.data(), a.data(), a.size());
    HvBenchKeep(b[12345]);
    return a.size();
}
