// MsnTeam: the parties of a competitive instance (instance type 1) with their team, colour,
// region, name and what they play for (a player or a guild), and MsnScore: the scores the
// server keeps on screen there, some of them timers. Both live in the mission record and are
// filled by its messages 424-427 and 430-432.
// Threads: the main thread only; no lock.
#pragma once

#include "Text/TextApi.h"

#include <cstdint>
#include <vector>

// The description of a score that 0x100000AE points at: valid until that score changes.
struct MsnScoreDesc {
    uint32_t flags; // bit 1 a timer; bit 3 the timer runs
    uint32_t limit; // milliseconds; 0 counts up
    const wchar_t* text1;
    uint32_t value1;
    const wchar_t* text2;
    uint32_t value2;
    uint32_t value3;
    uint32_t value4;
};
// The record of 0x100000AE ({index, description}) and of 0x100000AF ({index}).
struct MsnScoreNotice {
    uint32_t index;
    const MsnScoreDesc* desc;
};

constexpr uint32_t kMsnScoreTimer = 1u << 1;
constexpr uint32_t kMsnScoreRunning = 1u << 3;
constexpr uint32_t kMsnTeamPlayer = 1u << 0;
constexpr uint32_t kMsnTeamGuild = 1u << 1;
constexpr uint32_t kMsnTeamEmblem = 1u << 2;
constexpr uint32_t kMsnRegionNone = 7;

// Team queries (the instance must be of type 1, except for MissionCliIsTeamKey).
uint32_t MissionCliGetTeamCount();
uint32_t MissionCliGetTeamMember(uint32_t key, uint32_t n); // party id of the n-th entry of the key, 0 none
uint32_t MissionCliIsTeamKey(uint32_t key);
void MissionCliGetTeamKeys(std::vector<uint32_t>* out);  // appends every entry's key
uint32_t MissionCliGetPartyTeam(uint32_t partyId);         // 0 when absent
uint32_t MissionCliGetPartyRegion(uint32_t partyId);       // 7 when absent
CodedString MissionCliGetPartyTeamName(uint32_t partyId);
uint32_t MissionCliGetPartyAffiliationValue(uint32_t partyId);
uint32_t MissionCliGetPartyAffiliationValue2(uint32_t partyId);
const uint32_t* MissionCliGetPartyAffiliation(uint32_t partyId); // the guild emblem's seven words, or null

// Score query: 0 without a score or a timer; else the elapsed time, or with a limit the time
// that remains (at least 0).
uint32_t MissionCliGetScoreTime(uint32_t index);

// Message handlers of the mission unit.
int MsnOnTeamEntry(const void* record, void*);        // 431
int MsnOnTeamPlayer(const void* record, void*);       // 430
int MsnOnTeamGuild(const void* record, void*);        // 432
int MsnOnScore(const void* record, void*);            // 424
int MsnOnScoreRemove(const void* record, void*);      // 425
int MsnOnScoreResume(const void* record, void*);      // 426
int MsnOnScoreStop(const void* record, void*);        // 427
