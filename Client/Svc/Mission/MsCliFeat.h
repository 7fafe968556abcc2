// MsCliFeat: the feat lists the server sends on request (message 147), kept for 60 seconds
// after they are complete so that reopening a window does not ask again. A list is keyed by
// list number × 65536 + sub-list; messages 404 (an entry) and 405 (the list is complete) fill it.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

constexpr uint32_t kMsCliFeatReuseMs = 60000;
constexpr uint32_t kMsCliFeatMaxLists = 256;   // lists in the cache
constexpr uint32_t kMsCliFeatMaxEntries = 256; // entry index of one list (the wire sends a byte)

struct MsCliFeatEntry {
    uint32_t list;
    uint32_t page;
    uint32_t subList;
    uint32_t index;
    uint32_t value;
    const wchar_t* text;
    uint32_t stringCount; // 0-8
    const wchar_t* strings[8]; // beyond the count null
    std::vector<wchar_t> buffer; // the text and the strings, each terminated
};

struct MsCliFeatList {
    uint32_t key;
    uint32_t list;
    uint32_t subList;
    std::vector<std::unique_ptr<MsCliFeatEntry>> entries;
    uint32_t received; // TimeGetMs at completion, 0 never
    uint32_t complete;
};

struct MsCliFeatCache {
    std::unordered_map<uint32_t, std::unique_ptr<MsCliFeatList>> lists;
};

// The entry at the index of the cached list (complete or still being received), or null.
const MsCliFeatEntry* MissionCliGetFeat(uint32_t list, uint32_t subList, uint32_t index);
// Broadcasts 0x10000084 at once for a list completed less than 60 s ago, else sends 147
// (only on a keyed game connection). 1 when answered or sent.
int MissionCliRequestFeats(uint32_t list, uint32_t subList);

int MsCliOnFeatEntry(const void* record, void*);    // 404
int MsCliOnFeatComplete(const void* record, void*); // 405
