// FntHist: coverage histograms walk whole runs, so a range is counted without decoding pixels.
#include "Engine/Gr/FntHist.h"

#include "Ed/EdError.h"
#include "Engine/Gr/FntRle.h"

namespace {
constexpr const char* kSource = "FntHist";
}

bool FntHistBuild(FntHistogram* h, const uint8_t* data, uint32_t size) {
    uint32_t at = 0;
    while (at < size) {
        FntRleReader r;
        if (!FntRleBegin(&r, data, size, at)) return false;
        uint32_t value, length;
        while (FntRleReadRun(&r, &value, &length)) h->count[value] += length;
        if (r.failed) return false;
        // Records lie back to back: the byte after this record's last nibble starts the next one.
        // Counts are added to what the histogram holds, so the caller zeroes it first.
        at = FntRleEnd(&r);
    }
    return true;
}

uint32_t FntHistPercentile(const FntHistogram& h, uint32_t from, uint32_t to, uint32_t percent) {
    ED_ASSERT(from <= to && to <= 255, kSource, 10);
    uint64_t total = 0;
    for (uint32_t v = from; v <= to; ++v) total += h.count[v];
    if (total == 0) return from;
    uint64_t running = 0;
    for (uint32_t v = from; v <= to; ++v) {
        running += h.count[v];
        // Both sides are scaled in 64 bits instead of dividing. Counts 1, 1, 2 at values 10, 11,
        // 12 with percent 50 give total 4, and 11 is returned as 2 * 100 >= 4 * 50. Percent 0
        // returns from at once.
        if (running * 100 >= total * percent) return v;
    }
    return to;
}

uint32_t FntHistPeak(const FntHistogram& h, uint32_t from, uint32_t to) {
    ED_ASSERT(from <= to && to <= 255, kSource, 20);
    uint32_t best = from;
    for (uint32_t v = from + 1; v <= to; ++v)
        if (h.count[v] > h.count[best]) best = v;
    return best;
}
