// PathTest: hooks of the path map that only tests and benchmarks use.
#pragma once

#include <cstdint>

// Steps taken so far by the location walks over the walk trees: the exact walk's and the
// tolerant walk's (nodes taken off its stack, missing children included), the number of
// tolerant walks, the number of points the near grid answered instead of a tolerant walk,
// the number of tolerant walks that went only to the distance the grid told, and the number of
// points it answered among several nearest trapezoids by the walk's order. The counts
// grow for the process's life; callers take differences.
struct PathLocateSteps {
    uint64_t exact;
    uint64_t tolerant;
    uint64_t tolerantWalks;
    uint64_t nearAnswers;
    uint64_t nearWalks;
    uint64_t nearFirsts;
};
PathLocateSteps PathLocateStepsForTest();

// Caps the words of the exact walk's trees over all planes at the limit (0: the links' own
// range again) for maps loaded after it: a plane whose tree would pass it keeps to the
// tree's own nodes, as one past the links' range does.
void PathSetExactWordLimitForTest(uint32_t limit);
