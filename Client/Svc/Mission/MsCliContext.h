// MsCliContext: the mission service's record of one property context (slot 17): the map and
// instance being played or entered, the road into it, and the account's content masks. The
// members of the clock, progress bars, announcements, feats, manifests, teams, scores, the
// observer list and tournaments are kept here and filled by their own sources; the reset
// empties them.
// Threads: the main thread only; no lock.
#pragma once

#include "Base/rtl/IdCache.h"
#include "Client/Svc/Mission/MsCliFeat.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Mission/MsnTeam.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Sentinels.
constexpr uint32_t kMsCliMapNone = 877;
constexpr uint32_t kMsCliInstanceNone = 2;
constexpr int32_t kMsCliDistrictNone = -1;
constexpr uint32_t kMsCliLanguageAny = 18;
constexpr uint32_t kMsCliMaskUnknown = 0xFFFFFFFF;
constexpr uint32_t kMsCliManifestPhaseNone = 2;
constexpr uint32_t kMsCliDownloadKindNone = 4;
constexpr uint32_t kMsCliNameUnits = 20;
constexpr uint32_t kMsCliEmailUnits = 64;
constexpr uint32_t kMsCliManifestBitmapBytes = 112;

// Caps of what server messages append to (above them the message is logged and dropped).
constexpr uint32_t kMsCliAnnouncementMaxUnits = 4096;   // collected announcement text
constexpr uint32_t kMsCliManifestBufferMax = 1u << 20;  // bytes of one manifest phase
constexpr uint32_t kMsCliManifestFifoMax = kMsCliMapNone; // one request per map at most
constexpr uint32_t kMsnTeamMaxEntries = 1024;             // parties of one competitive instance
constexpr uint32_t kMsCliTournRegistrationMax = 1024;  // tournament registrations
constexpr uint32_t kMsCliTournResultMax = 1024;        // results waiting for a slot
constexpr uint32_t kMsCliTournSlotMax = 1024;          // slot ids of one tournament table
constexpr uint32_t kMsCliTournBracketMax = 1024;       // bracket numbers of one slot

// Entry state word.
enum : uint32_t {
    kMsCliEntrySpecialMode = 1u << 0,
    kMsCliEntryCancelGame = 1u << 1,
    kMsCliEntryCancelMapServer = 1u << 2,
    kMsCliEntryReconnectRefresh = 1u << 3,
    kMsCliEntryRedirectWaiting = 1u << 4,
    kMsCliEntryGameRequest = 1u << 5,
    kMsCliEntryGameAttemptEnded = 1u << 6,
    kMsCliEntryInstanceInfo = 1u << 7,
    kMsCliEntryMapServerRequest = 1u << 9,
};
// Play flags.
enum : uint32_t {
    kMsCliPlayFlag0 = 1u << 0,
    kMsCliPlayInGame = 1u << 1,
    kMsCliPlayFlag2 = 1u << 2,
    kMsCliPlayFlag3 = 1u << 3,
    kMsCliPlayObserving = 1u << 4,
};
// Manifest cache flags.
enum : uint32_t {
    kMsCliManifestChanged = 1u << 1,
    kMsCliManifestLoaded = 1u << 2,
};

// Tournaments: a slot of the schedule, a bracket of results, a registration and a result.
struct MsCliTournResult {
    uint32_t field1;
    wchar_t name[32];
    wchar_t tag[5];
    int32_t field4; // 65,535 on the wire becomes -1
    uint32_t fields5to14[10];
    uint32_t field16;
    uint32_t field15;
    uint32_t fields17to19[3];
    uint32_t position; // 1-based place in its bracket
    uint32_t field20;
};
struct MsCliTournBracket {
    uint32_t time; // TimeGetMs of the last update or request
    uint32_t version;
    std::vector<std::unique_ptr<MsCliTournResult>> results;
};
struct MsCliTournSlot {
    uint32_t slot;
    uint32_t kind;
    uint32_t nameText;
    uint32_t value4;
    uint32_t values6[3];   // the third is the duration in seconds
    uint32_t schedule[5];  // the third and fifth are the schedule's numbers, the fourth its format
    uint32_t values16[5];
    uint32_t value19;
    uint32_t pair[2];      // the two bytes after it, the second first
    uint32_t value22;
    uint32_t noticeType;   // 1, 2 and 3 raise notices
    std::vector<std::unique_ptr<MsCliTournBracket>> brackets; // by bracket number
    uint32_t startTime;    // TimeGetSeconds at which the tournament started
    MissionCliEventRecord event; // what the battle guide shows of it
};
struct MsCliTournTable {
    std::vector<std::unique_ptr<MsCliTournSlot>> slots; // by slot id
    uint32_t count;                                     // non-null slots
};
struct MsCliTournRegistration {
    uint32_t slot;
    uint32_t value;
    uint32_t state;
    wchar_t name[32];
};
// The mission clock.
struct MsCliClock {
    uint32_t limit; // 0 counts up
    uint32_t time;  // the base while running, else the elapsed milliseconds
    uint32_t flags; // bits 0-1 from the server, bit 2 running
    std::vector<wchar_t> caption; // terminated
};
constexpr uint32_t kMsCliClockRunning = 1u << 2;
// A progress bar (indices 0-31).
constexpr uint32_t kMsCliProgressBarCount = 32;
struct MsCliProgressBar {
    int32_t value;
    uint32_t colour1;
    uint32_t colour2;
    std::vector<wchar_t> text1; // empty: none
    std::vector<wchar_t> text2;
    uint32_t index;
    float rate;
    float fraction;
};
struct MsCliProgressBars {
    std::vector<MsCliProgressBar*> bars;                   // by index
    std::vector<std::unique_ptr<MsCliProgressBar>> order;  // creation order (owns)
};
// A score the server keeps on screen (some are timers).
struct MsnScoreEntry {
    MsnScoreDesc desc; // what the windows read; its text pointers name the copies below
    std::vector<wchar_t> text1;
    std::vector<wchar_t> text2;
    uint32_t time; // the clock base while running, the elapsed milliseconds while stopped
};
struct MsCliScores {
    std::vector<std::unique_ptr<MsnScoreEntry>> scores; // by u8 index
};
// What a party in a competitive instance plays for.
struct MsnPlayerAffiliation {
    uint32_t values[2];
    wchar_t name[20];
};
static_assert(sizeof(MsnPlayerAffiliation) == 48, "player affiliation");
struct MsnGuildAffiliation {
    uint32_t values[2];
    uint32_t emblem[7];
    wchar_t name[32];
    wchar_t tag[5];
};
struct MsnTeamEntry {
    uint32_t key;
    uint32_t partyId;
    uint32_t flags; // bit 0 a player affiliation, bit 1 a guild affiliation, bit 2 show the emblem
    uint32_t team;  // 1-7 a team colour, 0 none
    uint32_t region;
    wchar_t name[20];
    std::unique_ptr<MsnPlayerAffiliation> player;
    std::unique_ptr<MsnGuildAffiliation> guild;
};
struct MsnTeam {
    std::vector<std::unique_ptr<MsnTeamEntry>> entries; // in arrival order (the key index's chain order)
    std::vector<MsnTeamEntry*> byParty;                 // by party id
};
struct MsCliManifestCache {
    std::vector<uint32_t> versions; // one per map id
    uint32_t flags;
    uint64_t saveTime; // FILETIME of the last bitmap reset
    uint8_t bitmap[kMsCliManifestBitmapBytes];
};

// A pending game connection (and a redirect deferred while one is being opened).
struct MsCliPendingConnection {
    uint32_t key;
    uint32_t mapId;
    uint32_t resume;
    uint8_t address[24];
    uint32_t value;
    uint32_t guildValue;
    uint32_t playFlag;
};

// The map-server request, kept so that it can be repeated.
struct MsCliMapServerRequest {
    uint32_t kind; // 1 play, 2 travel, 3 redirect, 4 character creation
    uint32_t redirectCode;
    uint32_t mapId;
    uint8_t destination[16];
    int32_t territory;
    uint32_t extra;
    int32_t value;
    uint32_t playFlag;
};

struct MissionCliContext {
    // Tournaments.
    MsCliTournTable tournTables[2];
    MsCliTournTable* tournShown;
    MsCliTournTable* tournFilling;
    uint32_t tournFlags;
    std::vector<std::unique_ptr<MsCliTournRegistration>> tournRegistrations;
    std::vector<std::unique_ptr<MsCliTournResult>> tournResults;
    // Content masks.
    uint32_t maskA;
    uint32_t maskB;
    uint32_t maskC;
    uint32_t maskD;
    // The character entering the world.
    uint8_t selectedCharacter[16];
    wchar_t characterName[kMsCliNameUnits];
    // Clock and event value.
    MsCliClock* clock;
    uint32_t eventValue;
    // Manifest reception.
    std::vector<uint8_t> manifestBuffers[2];
    uint32_t manifestVersion;
    uint32_t manifestMapId;
    uint32_t manifestPhase;
    std::deque<uint32_t> manifestFifo;
    std::vector<uint32_t> skillImageFiles;
    uint32_t downloadKind;
    MsCliFeatCache feats;
    // The road into a map.
    uint32_t entryState;
    MsCliPendingConnection pending;
    MsCliPendingConnection deferred;
    MsCliMapServerRequest mapServerRequest;
    // Instance identity.
    int32_t district;
    uint32_t districtLanguage;
    uint32_t mapId;
    uint32_t ownMapId;
    uint32_t instanceType;
    uint32_t ownInstanceType;
    MsCliObserverList observers;
    uint32_t observerRequestMs;
    std::vector<wchar_t> announcement;
    uint32_t playFlags;
    uint32_t playerNumber;
    MsCliManifestCache manifestCache;
    MsCliProgressBars progressBars;
    MsCliScores scores;
    int64_t serverTimeOffset; // 100-ns units
    IdCache skillFiles;
    bool skillFilesBuilt; // the skill images' file set, built once per context
    uint32_t mapValue;
    MsnTeam teams;
    wchar_t accountEmail[kMsCliEmailUnits];
};

// The record of the current context (asserts that the slot holds one).
MissionCliContext* MsCliCtx();
// The reset that the disconnect reset also runs.
void MsCliContextReset(MissionCliContext* ctx);
// Computes the four content masks from the account's chapters and features.
void MsCliComputeContentMasks(MissionCliContext* ctx);
