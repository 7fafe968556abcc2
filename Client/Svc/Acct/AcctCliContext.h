// AcctCliContext: the account service's record in slot 10 of a property context: the
// account's feature counts, its unlocked heroes, PvP upgrades and skills, and the library of
// saved templates. Created on first use, destroyed with the context.
// Threads: the main thread only; the record is reached through the current context.
#pragma once

#include "Base/rtl/IdMgr.h"
#include "Client/Svc/Acct/AcctTemplate.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct AcctFeature {
    uint32_t id;
    uint32_t total;
    uint32_t used;
};

struct AcctPvpUpgradeEntry {
    uint32_t upgrade;
    uint32_t first; // index of its first word in the word array
    uint32_t count;
};

// A bit set: the words in use (trailing zero words dropped when a bit is cleared).
using AcctBits = std::vector<uint32_t>;

struct AcctCliUnlock {
    AcctBits heroes;
    std::vector<uint32_t> pvpWords;
    std::vector<AcctPvpUpgradeEntry> pvpTable; // sorted by upgrade id
    AcctBits pvpBits;
    std::vector<uint32_t> pendingWords;
    std::vector<AcctPvpUpgradeEntry> pendingTable;
    AcctBits pendingBits;
    AcctBits skills;
    uint32_t flags; // bit 0: a full PvP upgrade list has been received
};

struct AcctTemplateFolder {
    uint32_t id;
    std::wstring name;
    uint32_t kind;
};

struct AcctTemplateEntry {
    uint32_t id;
    std::wstring name;
    uint32_t location; // always 0: a file in the kind's root
    uint32_t kind;
    AcctSkillTemplate skill;         // the cache of a kind-0 entry
    AcctEquipmentTemplate equipment; // the cache of a kind-1 entry
};

struct AcctCliTemplate {
    uint32_t loadState[2]; // 0 not loaded, 1 loading, 2 loaded
    IdMgr<AcctTemplateFolder> folders;
    std::unordered_map<std::wstring, uint32_t> folderHash; // (kind, name without ASCII case) -> id
    IdMgr<AcctTemplateEntry> entries;
    std::unordered_map<std::wstring, uint32_t> entryHash; // (kind, location, name) -> id
};

struct AcctCliContext {
    std::vector<AcctFeature> features; // sorted by id, ids unique
    AcctCliTemplate templates;
    AcctCliUnlock unlocks;
};

// Caps on what the server or the disk can make the service hold.
constexpr uint32_t kAcctPvpUpgradeLimit = 390;       // upgrade ids below this
constexpr uint32_t kAcctPvpWordCap = 65536;          // words of the PvP word array (and its pending one)
constexpr uint32_t kAcctTemplateEntryCap = 8192;     // templates or folders of one kind from a scan
constexpr uint32_t kAcctTemplateFileCap = 1024;      // bytes of a template file worth reading

AcctCliContext* AcctCliCtx(); // the current context's record, or null
void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);
// Empties everything: features, both library kinds, every PvP list, the skill set, the flags.
void AcctCliFullReset(AcctCliContext* ctx);

// Bit sets.
void AcctBitsSet(AcctBits& bits, uint32_t n);
void AcctBitsClear(AcctBits& bits, uint32_t n);
uint32_t AcctBitsTest(const AcctBits& bits, uint32_t n);
