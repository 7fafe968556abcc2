// ChCliContext: the character service's record of one property context (slot 11) and the
// records its tables hold. The incoming character messages write it; the character queries,
// requests and tables read it. Tables filled by the character tables, quests, dialogs, morale,
// observer and score units are declared here with their keys and stay empty until those units
// fill them.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstdint>
#include <string>
#include <vector>

struct CharCliAgentBase;

// Caps on what the server may make the service hold; above them the message is logged and
// dropped and a getter answers its empty value.
constexpr uint32_t kCharCliMaxPlayers = 0x10000;    // player numbers 0 to 0xFFFF
constexpr uint32_t kCharCliMaxAgentId = 0xFFFF;     // the agent world's id range
constexpr uint32_t kCharCliMaxNpcs = 0x10000;       // NPC indexes
constexpr uint32_t kCharCliMaxTitleTracks = 4096;   // title track ids
constexpr uint32_t kCharCliMaxTitleNames = 4096;    // title ids
constexpr uint32_t kCharCliPointKinds = 15;
constexpr uint32_t kCharCliNoProfession = 11;

// An AgentIdentity: 0x20000000 + NPC index or 0x30000000 + player number.
constexpr uint32_t kCharCliNpcIdentity = 0x20000000;
constexpr uint32_t kCharCliPlayerIdentity = 0x30000000;
constexpr uint32_t kCharCliIdentityIndexMask = 0x0FFFFFFF;

struct CharCliNamedValues {
    std::wstring name;
    const wchar_t* text; // the name's text
    uint32_t values[6];
    uint32_t zero;
};

struct CharCliQuest {
    uint32_t questId;
    uint32_t flags;
    std::wstring text1, text2, text3;
    uint32_t value;
    SvcPathPos position;
    uint32_t mapId;
    std::wstring text4, text5;
};

struct CharCliObjective {
    uint32_t objectiveId;
    std::wstring text;
    uint32_t flags;
};

struct CharCliAgentExtra {
    uint32_t values[13];
    std::wstring customName; // empty = none
};

struct CharCliMarker {
    uint32_t markerId; // 0 = empty element
    SvcPathPos position;
    uint32_t kind;
    uint32_t valueA;
    uint32_t valueB;
    std::wstring label;
};

struct CharCliNpcDef {
    uint32_t def[8]; // d0 to d5, zero, d7; d2 the model word, d4 the flags word
    std::wstring name;
    std::vector<uint32_t> values; // composite entries, at most 8
};

// The player data block that the look and profession queries read.
struct CharCliPlayerData {
    uint32_t zero0;
    uint32_t zero1;
    uint32_t model;
    uint32_t appearance;
    uint32_t flags;
    uint32_t primary;
    uint32_t secondary;
    uint32_t zero2;
};
static_assert(sizeof(CharCliPlayerData) == 32, "player data block");

struct CharCliPlayerGroup {
    uint32_t playerNumber;
    uint32_t groupValue;
    std::vector<uint32_t> members;
};

struct CharCliPlayer {
    uint32_t agent;
    CharCliPlayerData data;
    std::wstring displayName;
    std::wstring rawName;
    uint32_t linked;
    uint32_t titleValue;
    CharCliPlayerGroup group;
};

struct CharCliTitleTrack {
    uint32_t t[8];
    std::wstring name1;
    std::wstring name2; // empty = the element is empty
};

struct CharCliTitleName {
    uint32_t a;
    uint32_t b;
    std::wstring name;
};

struct CharCliAgentStatus {
    uint32_t status;
};

struct CharCliListedAgent {
    uint32_t agent;
    uint32_t team;
    uint32_t value;
};

struct CharCliNotice {
    uint32_t value;
    std::wstring text;
};

struct CharCliReward {
    uint32_t kind;
    uint32_t a, b, c;
    uint32_t zero[4];
};

struct CharCliAgentTag {
    uint32_t agent;
    uint32_t value;
};

struct CharCliProfession {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flags;
};

struct CharCliPointPair {
    int32_t current;
    int32_t shown;
};

// A per-agent record of a table whose unit fills it later: keyed by agent id.
struct CharCliAgentRecord {
    uint32_t agent;
    std::vector<uint32_t> words;
};

// The score table object and its value.
struct CharCliScoreTables {
    std::vector<uint32_t> table;
    uint32_t value;
};

// A bit set of u32 words: bit b is bit (b mod 32) of word b / 32.
using CharCliBitSet = std::vector<uint32_t>;

struct CharCliContext {
    CharCliNamedValues* namedValues;                // 1
    std::vector<wchar_t> pendingCodedText;          // 2
    std::vector<wchar_t> pendingDialogText;         // 3
    std::vector<uint32_t> offerListA;               // 4
    std::vector<uint32_t> offerListB;               // 5
    struct {
        std::vector<uint8_t> bytes;
        uint32_t width, height, received;
    } exploredDownload;                             // 6
    std::vector<CharCliReward> rewards;             // 7
    std::vector<uint32_t> scoreValues;              // 8
    std::vector<CharCliAgentStatus> agentStatus;    // 9 (indexed by agent id)
    std::vector<CharCliListedAgent> listedAgents;   // 10 (sorted by agent id)
    SvcPathPos targetPosition;                      // 11
    std::vector<CharCliAgentRecord> attribTables;   // 12
    std::vector<CharCliAgentBase*> agentList;       // 13 (every live base record, in creation order)
    std::vector<CharCliNotice> notices;             // 14
    std::vector<CharCliAgentRecord> buffTables;     // 15
    CharCliBitSet completedQuests;                  // 16 (kept by reset)
    uint32_t activeQuest;                           // 17
    std::vector<CharCliQuest> questLog;             // 18
    uint32_t contextFlags;                          // 19
    std::vector<uint32_t> requestedFiles;           // 20 (sorted)
    uint32_t pendingDisplay[5];                     // 21
    std::vector<CharCliObjective> objectives;       // 22
    std::vector<uint32_t> hireableAgents;           // 23 (sorted)
    std::vector<CharCliAgentRecord> heroAgents;     // 24
    std::vector<CharCliAgentRecord> heroRoster;     // 24
    struct {
        CharCliBitSet bits;
        uint32_t width, height;
    } exploredMap;                                  // 25 (kept)
    std::vector<CharCliAgentTag> agentTags;         // 26
    CharCliBitSet mapBits[5];                       // 27 (kept)
    std::vector<CharCliAgentRecord> moraleTable;    // 28
    uint32_t pendingPoolValue;                      // 29
    std::vector<uint32_t> observerState;            // 30
    uint32_t pointUpdatePending;                    // 31
    uint32_t controlledPlayer;                      // 32
    CharCliAgentBase* controlledBase;               // 33
    uint32_t formationValue;                        // 34
    uint32_t gameFrameValue;                        // 35
    std::wstring ownName;                           // 36 (empty = not set)
    SvcPathPos controlledPosition;                  // 37
    uint32_t showcaseAgent;                         // 38
    uint32_t ownSideCode;                           // 39
    std::vector<CharCliAgentRecord> petTable;       // 40
    std::vector<CharCliProfession> professions;     // 41 (sorted by agent id)
    CharCliScoreTables scoreTables;                 // 42 (kept)
    std::vector<uint32_t> skillWords;               // 43
    std::vector<CharCliAgentRecord> skillBars;      // 44
    std::vector<uint32_t> skillTables[3];           // 44
    std::vector<SvcSound> placedSounds;             // 45
    CharCliPointPair points[kCharCliPointKinds];    // 46
    uint32_t counters[4];                           // 47 (the fourth kept)
    uint32_t visibility;                            // 48
    std::vector<CharCliAgentExtra> agentExtra;      // 49 (indexed by agent id)
    std::vector<CharCliMarker> markers;             // 50 (indexed by marker id)
    std::vector<CharCliNpcDef> npcs;                // 51 (indexed by NPC index)
    std::vector<CharCliPlayer> players;             // 52 (indexed by player number)
    std::vector<CharCliTitleTrack> titleTracks;     // 53 (indexed by track id)
    std::vector<CharCliTitleName> titleNames;       // 54 (indexed by title id; kept)
    CharCliBitSet locationFlags;                    // 55 (kept)
    uint32_t effectPair[2];                         // 56
};

// The current context's record, or null.
CharCliContext* CharCliCtx();
