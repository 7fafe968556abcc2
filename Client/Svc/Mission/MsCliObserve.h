// MsCliObserve: the matches a player can watch. The server sends them one by one (415) and
// then publishes them (416); the windows read the published list and ask to observe one (148).
// A list request (150) is made at most once every 15 seconds.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

constexpr uint32_t kMsCliMatchRequestMs = 15000;
constexpr uint32_t kMsCliMatchMax = 512; // pending and published matches each

// One team of a match: {byte 2, bit 0 of byte 1, bit 1 of byte 1, bytes 3-7, the u16, the
// final byte, the team's name}; all zero beyond the match's team count.
struct MsCliMatchTeam {
    uint32_t words[10];
    const wchar_t* name;
};

// What the windows receive.
struct MsCliMatch {
    uint32_t id;
    uint32_t values16[2];
    uint32_t values8[3];
    uint32_t teamCount; // 0-2
    MsCliMatchTeam teams[2];
};

struct MsCliObservedMatch {
    uint32_t key;
    MsCliMatch match;
    std::vector<wchar_t> names;
};

struct MsCliObserverList {
    std::vector<std::unique_ptr<MsCliObservedMatch>> published;
    std::list<std::unique_ptr<MsCliObservedMatch>> pending;
    std::unordered_map<uint32_t, MsCliObservedMatch*> index;
};

// Broadcasts 0x1000010C at once when a request was made less than 15 s ago; else sends 150
// (only on a keyed game connection) and records the time when it was sent. 1 when answered
// or sent.
int MissionCliRequestMatchList();
uint32_t MissionCliGetMatchCount();
const MsCliMatch* MissionCliGetMatch(uint32_t n);
const MsCliMatch* MissionCliFindMatch(uint32_t id);
// Sends 148 for a published match; a match that is not (any more) published is logged and
// refused (0).
int MissionCliObserveMatch(uint32_t id);

int MsCliOnMatch(const void* record, void*);        // 415
int MsCliOnMatchPublish(const void* record, void*); // 416
void MsCliObserverClear(MsCliObserverList* list);
