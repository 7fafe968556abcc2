// CpsText: the description language of the cps tool, its writer of composite data files and
// the dump of a file back into the language. The reader here is the tool's own, separate from
// the engine's. Plain functions, no state.
//
// One statement per line; '#' starts a comment; numbers are decimal or 0x hex.
//   races N                      the race count (0-255), once, before any list
//   list RACE PROF LIST ID ...   the composite ids of a list (race < N, profession 0-10,
//                                list 0-19); each cell at most once
//   record KIND PROF FLAGS [SLOT=FILE ...]
//                                the next record (the first is composite id 0): kind 0-1023,
//                                profession 0-15, FLAGS the descriptor bits 11-17, then the
//                                file id of each stored slot 0-10, in ascending slot order
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CpsTextList {
    uint32_t race = 0, profession = 0, list = 0;
    std::vector<uint16_t> ids;
};
struct CpsTextRecord {
    uint32_t descriptor = 0; // with the presence bits 0-10
    std::array<uint32_t, 11> files{};
};
struct CpsDescription {
    uint32_t races = 0;
    std::vector<CpsTextList> lists;
    std::vector<CpsTextRecord> records;
};

// False with "line N: cause" when the text is malformed.
bool CpsParse(const std::string& text, CpsDescription* out, std::string* error);
std::vector<uint8_t> CpsEncode(const CpsDescription& d);
// The description of a file; false with the cause when it is not a well-formed one.
bool CpsDump(const uint8_t* data, size_t size, std::string* text, std::string* error);
