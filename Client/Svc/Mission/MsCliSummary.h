// MsCliSummary: the character summary the selection screen draws a character from. The
// mission service writes the current stored form (version 6, 37 + 5n little-endian bytes) and
// reads versions 3 to 6, turning an older record into the next version step by step.
// Threads: any thread; no state.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kMsCliSummaryVersion = 6;
constexpr uint32_t kMsCliSummaryMaxEntries = 5;
constexpr uint32_t kMsCliSummaryHeaderSize = 37;

// The in-memory summary: 28 words. Word 6 is the entry count (0-5); words 7-11, 12-16 and
// 17-21 hold the entries' first u16, second u16 and byte. Words 1 and 26 are 4-bit values,
// 22 a 5-bit value, 25 and 27 single bits, 23 a u16.
struct MsCliSummary {
    uint32_t words[28];
};
static_assert(sizeof(MsCliSummary) == 112, "summary is 28 words");

// Appends the version-6 form (37 + 5n bytes; n is limited to 5).
void MissionCliWriteSummary(const MsCliSummary* summary, std::vector<uint8_t>* out);

// 1 and `out` filled when the bytes hold a readable summary, else 0 (`out` zeroed). The
// converted flag (optional) becomes 1 when a version-3 record was converted.
int MissionCliReadSummary(uint32_t size, const uint8_t* bytes, MsCliSummary* out, uint32_t* converted);
