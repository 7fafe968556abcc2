// FntHist: coverage histograms of font ranges (prefix FntHist): 256 counters, counter v = how
// many pixels of the range's glyphs have coverage v, and the two statistics the font's analysis
// reads from them. A from above to is an assertion (source "FntHist"). No state, no lock.
#pragma once

#include <cstdint>

struct FntHistogram {
    uint32_t count[256];
};

// Adds every record of a range's data from its start to its end. False when a record is
// malformed (the histogram then holds what came before it).
bool FntHistBuild(FntHistogram* histogram, const uint8_t* data, uint32_t size);
// The first value at which the running count from `from` reaches percent of the total in
// [from, to]; from when the total is 0.
uint32_t FntHistPercentile(const FntHistogram& histogram, uint32_t from, uint32_t to, uint32_t percent);
// The value with the highest count in [from, to], the first on ties.
uint32_t FntHistPeak(const FntHistogram& histogram, uint32_t from, uint32_t to);
