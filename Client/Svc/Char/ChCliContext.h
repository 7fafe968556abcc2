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
constexpr uint32_t kCharCliMaxMarkers = 4096;      // marker ids
constexpr uint64_t kCharCliMaxExploredBits = 1ull << 26; // explored-map width x height
constexpr uint32_t kCharCliMaxExploredBytes = 1u << 20;  // a compressed explored map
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

// The score chart: columns 0 to 31, each a list of rows of three values, and the row count.
struct CharCliScoreRow {
    uint32_t v[3];
};
struct CharCliScoreTables {
    std::vector<std::vector<CharCliScoreRow>> columns;
    uint32_t value; // the row count
};

// One morale value per agent (100 is neutral).
struct CharCliMorale {
    uint32_t agent;
    uint32_t value;
};

// The observer's focus and its ranking of teams (on a server-clock timer).
struct CharCliObserverTeam {
    float score;
    uint32_t team;
};
struct CharCliObserver {
    SvcTimedRecord* timer; // created with the first ranking that arms it
    std::vector<CharCliObserverTeam> teams; // sorted by team code between rankings
    uint32_t armed;       // bit 0: the ranking timer is armed
    uint32_t due;
    uint32_t focusAgent;  // 0 = none
    uint32_t focusMarker; // 0 = none
};

// A bit set of u32 words: bit b is bit (b mod 32) of word b / 32.
using CharCliBitSet = std::vector<uint32_t>;

// ---- Character tables: attributes, buffs, pets, heroes, skill bars ---------------------------

constexpr uint32_t kCharCliAttribCount = 51;    // attributes 0 to 50
constexpr uint32_t kCharCliMaxRank = 12;        // base ranks 0 to 12
constexpr uint32_t kCharCliSkillSlots = 8;      // slots 0 to 7; 8 = none
// Caps on the tables the server fills: above them the message is logged and dropped.
constexpr uint32_t kCharCliMaxTableAgents = 1024; // records of each per-agent sorted table
constexpr uint32_t kCharCliMaxBuffs = 512;        // sources or targets of one agent
constexpr uint32_t kCharCliMaxHeroes = 1024;      // roster records
constexpr uint32_t kCharCliMaxPendingUses = 256;  // pending-use keys of one bar
constexpr uint32_t kCharCliMaxCopyEntries = 4096; // copy-count entries
constexpr uint32_t kCharCliMaxSkillCopies = 255;   // copies of one owned skill
constexpr uint32_t kCharCliMaxSkillWords = 2048;  // words of a skill bit set (skill ids are u16)
constexpr uint32_t kCharCliMaxPendingChanges = 256; // local attribute changes awaiting the server
constexpr uint32_t kCharCliMaxPlacedSounds = 64;    // placed sounds kept (the oldest is released)
constexpr uint32_t kCharCliMaxMorale = 0x10000;     // morale entries (one per agent id)
constexpr uint32_t kCharCliScoreColumns = 32;       // score columns 0 to 31
constexpr uint32_t kCharCliMaxScoreRows = 1024;     // rows of the score chart

// One attribute of an agent (windows receive its address).
struct CharCliAttribEntry {
    uint32_t attribute;
    int32_t base;
    int32_t current;
    int32_t lastCost;
    int32_t nextCost;
};
static_assert(sizeof(CharCliAttribEntry) == 20, "attribute entries are 5 words");

// A local purchase (+1) or sale (-1) that the server has not answered yet.
struct CharCliAttribMod {
    uint32_t sequence;
    uint32_t attribute;
    int32_t rankDelta;
    int32_t pointDelta;
};

struct CharCliAttribRecord {
    uint32_t agent;
    CharCliAttribEntry entries[kCharCliAttribCount];
    std::vector<CharCliAttribMod> pending; // oldest first
    std::vector<uint32_t> freeIds;         // a stack of reusable sequence ids
    uint32_t nextSequence;
    std::vector<uint32_t> listed;          // attribute ids, ascending
    int32_t unspent;
    int32_t total;
};

struct CharCliBuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t target;
};
struct CharCliBuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t source;  // 0 for timed buffs
    float duration;   // seconds; 0 for untimed buffs
    uint32_t start;   // TimeGetMs at the add or the last extension; 0 for untimed buffs
};
static_assert(sizeof(CharCliBuffTarget) == 24, "buff targets are 6 words");
struct CharCliBuffState {
    uint32_t agent;
    std::vector<CharCliBuffSource> sources; // sorted by buff id
    std::vector<CharCliBuffTarget> targets; // sorted by buff id
};

// The table's pet record; readers receive a CharCliPet copy (ChCliPet.h).
struct CharCliPetEntry {
    uint32_t agent;
    uint32_t owner;
    std::wstring name;
    uint32_t value1;
    uint32_t value2;
    uint32_t mode;
    uint32_t target;
};

constexpr uint32_t kCharCliHeroNameUnits = 20;
// An active hero (windows receive its address).
struct CharCliHeroAgent {
    uint32_t hero;
    uint32_t agent;
    uint32_t inventory;
    uint32_t mode;
    SvcPathPos point; // no position while no point is commanded
    uint32_t target;
};
static_assert(sizeof(CharCliHeroAgent) == 36, "active hero records are 9 words");
// A hero of the roster (windows receive its address).
struct CharCliHero {
    uint32_t hero;
    uint32_t agent; // while active, else 0
    uint32_t level;
    uint32_t primary;
    uint32_t values[4];
    uint32_t flags; // bit 0: disabled
    uint32_t look;  // 0: an ordinary hero; else a hero with a player's look and name
    uint32_t models[5];
    uint32_t dyes[5];
    wchar_t name[kCharCliHeroNameUnits];
};
static_assert(sizeof(CharCliHero) == 80 + 2 * kCharCliHeroNameUnits, "roster records");

struct CharCliSkillSlot {
    uint32_t adrenaline;
    uint32_t shown;       // the adrenaline the windows show
    uint32_t rechargeEnd; // TimeGetMs; 0 ready, 0xFFFFFFFF disabled without end
    uint32_t skill;       // 0 = empty
    uint32_t copy;
};
static_assert(sizeof(CharCliSkillSlot) == 20, "skill slots are 5 words");
struct CharCliSkillPending {
    uint32_t key; // skill << 16 | copy
    uint32_t count;
};
struct CharCliSkillBar {
    uint32_t agent;
    CharCliSkillSlot slots[kCharCliSkillSlots];
    uint32_t slotFlags;
    std::vector<CharCliSkillPending> pending; // sorted by key
    uint32_t activating;                      // 0 to 7, 8 none
};
struct CharCliSkillCopies {
    uint32_t skill;
    uint32_t copies;
};
// The local character's skills.
struct CharCliSkillTables {
    CharCliBitSet setA;
    CharCliBitSet owned;                     // trailing zero words trimmed
    std::vector<CharCliSkillCopies> copies;  // skills owned more than once, by skill id
};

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
    std::vector<CharCliAttribRecord> attribTables;  // 12 (sorted by agent id)
    std::vector<CharCliAgentBase*> agentList;       // 13 (every live base record, in creation order)
    std::vector<CharCliNotice> notices;             // 14
    std::vector<CharCliBuffState> buffTables;       // 15 (sorted by agent id)
    CharCliBitSet completedQuests;                  // 16 (kept by reset)
    uint32_t activeQuest;                           // 17
    std::vector<CharCliQuest> questLog;             // 18
    uint32_t contextFlags;                          // 19
    std::vector<uint32_t> requestedFiles;           // 20 (sorted)
    uint32_t pendingDisplay[5];                     // 21
    std::vector<CharCliObjective> objectives;       // 22
    std::vector<uint32_t> hireableAgents;           // 23 (sorted)
    std::vector<CharCliHeroAgent> heroAgents;       // 24 (sorted by agent id)
    std::vector<CharCliHero> heroRoster;            // 24 (sorted by hero id)
    struct {
        CharCliBitSet bits;
        uint32_t width, height;
    } exploredMap;                                  // 25 (kept)
    std::vector<CharCliAgentTag> agentTags;         // 26
    CharCliBitSet mapBits[5];                       // 27 (kept)
    std::vector<CharCliMorale> moraleTable;         // 28 (sorted by agent id)
    uint32_t pendingPoolValue;                      // 29
    CharCliObserver observerState;                  // 30
    uint32_t pointUpdatePending;                    // 31
    uint32_t controlledPlayer;                      // 32
    CharCliAgentBase* controlledBase;               // 33
    uint32_t formationValue;                        // 34
    uint32_t gameFrameValue;                        // 35
    std::wstring ownName;                           // 36 (empty = not set)
    SvcPathPos controlledPosition;                  // 37
    uint32_t showcaseAgent;                         // 38
    uint32_t ownSideCode;                           // 39
    std::vector<CharCliPetEntry> petTable;          // 40 (sorted by pet agent id)
    std::vector<CharCliProfession> professions;     // 41 (sorted by agent id)
    CharCliScoreTables scoreTables;                 // 42 (kept)
    std::vector<uint32_t> skillWords;               // 43 (agents whose shown adrenaline waits, FIFO)
    std::vector<CharCliSkillBar> skillBars;         // 44 (sorted by agent id)
    CharCliSkillTables skillTables;                 // 44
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
    uint32_t cameraInside;                          // 57 (the camera is inside the player's character)
};

// The current context's record, or null.
CharCliContext* CharCliCtx();
