// GuCliApi: the guild service (prefix GuildCli): what the game server says about guilds while
// the player is connected (the own guild, every described guild, the own alliance, held map
// locations, the guild's history, invitations and roster), the guild requests (186-198) and
// the queries the windows read. The record lives in slot 15 of the property context.
// Server messages are outside data: one naming an undescribed guild, a value outside its
// range or passing a cap is logged and dropped (the connection stays).
// Threads: the main thread only; the record is per context.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct GuildId {
    uint8_t bytes[16];
};
static_assert(sizeof(GuildId) == 16, "guild id");
inline bool operator==(const GuildId& a, const GuildId& b) {
    for (int i = 0; i < 16; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}
inline bool operator!=(const GuildId& a, const GuildId& b) { return !(a == b); }
struct GuildIdHash {
    size_t operator()(const GuildId& id) const;
};

constexpr uint32_t kGuildRankCount = 6;     // ranks 0-5; 5 leads the guild
constexpr uint32_t kGuildInviteKinds = 3;   // invitation kinds 0-2
constexpr uint32_t kGuildFactionNone = 4;
constexpr uint32_t kGuildRegionNone = 7;
constexpr uint32_t kGuildNoMap = 877;
// Caps on what the server can make the service hold.
constexpr uint32_t kGuildCliMaxIndex = 0xFFFF;   // guild indexes travel as 16 bits
constexpr uint32_t kGuildCliMaxMembers = 4096;
constexpr uint32_t kGuildCliMaxInvitations = 1024;
constexpr uint32_t kGuildCliMaxEvents = 4096;
constexpr uint32_t kGuildCliMaxHeld = 4096;

// Guild record flags.
enum : uint32_t {
    kGuildInAlliance = 0x1,
    kGuildFull = 0x2,
    kGuildMessageFlag = 0x4,
    kGuildHost = 0x8,
};

namespace GuildClient {
struct Guild {
    GuildId id;
    uint32_t index;
    uint32_t figure3;
    uint32_t stateValue;
    wchar_t name[32];
    uint32_t figure1;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t figure2;
    wchar_t tag[5];
    uint32_t flags;
    GuildTabard tabard;
    uint32_t region;
};
} // namespace GuildClient

struct GuildAllianceEntry {
    uint32_t index;
    uint32_t value;
    uint32_t kind; // 3 heads the alliance, 2 member
    GuildId id;
};

struct GuildHeldLocation {
    uint32_t valueA;
    uint32_t side;
    uint32_t valueB;
    wchar_t name[32];
    wchar_t tag[5];
    GuildTabard tabard;
    uint32_t key;
};

struct GuildEvent {
    uint32_t time;
    wchar_t text[64];
    uint32_t position;
};

struct GuildInvitation {
    wchar_t guildName[32];
    wchar_t guildTag[5];
    wchar_t characterName[32];
    uint32_t valueC;
    uint32_t arrival;
    uint32_t valueD;
    uint32_t slot;
    uint32_t kind;
    GuildId id;
};

// The windows read a member through its name: name, display name, third name, text, offline
// figure, time stamp, time value, rank, status.
struct GuildMemberRecord {
    wchar_t name[20];
    wchar_t displayName[20];
    wchar_t thirdName[20];
    wchar_t text[64];
    uint32_t offlineFigure;
    uint32_t timeStamp;
    uint32_t timeValue;
    uint32_t rank;
    uint32_t status;
    uint32_t slot;
};

enum : uint32_t {
    kGuildUpdateDisplay = 0x1,
    kGuildUpdateText = 0x2,
    kGuildUpdateOffline = 0x4,
    kGuildUpdateRank = 0x8,
};
struct GuildMemberUpdate {
    uint32_t flags;
    wchar_t displayName[20];
    wchar_t text[64];
    uint32_t offlineFigure;
    uint32_t rank;
    uint32_t status;
};

struct GuildCliContext {
    std::unique_ptr<GuildAllianceEntry> own;
    std::vector<std::unique_ptr<GuildAllianceEntry>> alliance; // leader (kind 3) at the front
    wchar_t ownName[20] = {};
    uint32_t infoReady = 0;
    uint32_t ownIndex = 0;
    GuildId ownId = {};
    uint32_t hallMap = 0;
    wchar_t motd[256] = {};
    wchar_t motdAuthor[20] = {};
    uint32_t ownRank = 0;
    uint32_t mapRequestValue = 0;
    // Held locations.
    std::vector<GuildHeldLocation> held;
    uint32_t heldSides[2] = {};
    uint32_t heldMapValue = 0;
    uint32_t heldComplete = 1;
    uint32_t heldClosing = 0;
    // History.
    std::vector<std::unique_ptr<GuildEvent>> history;
    // Guild table.
    uint32_t hostIndex = 0;
    std::vector<std::unique_ptr<GuildClient::Guild>> guilds; // by index
    std::unordered_map<GuildId, GuildClient::Guild*, GuildIdHash> guildById;
    // Invitations (slot 0 never used) and the freed slots, last freed first.
    std::vector<std::unique_ptr<GuildInvitation>> invitations{1};
    uint32_t inviteCounts[kGuildInviteKinds] = {};
    std::vector<uint32_t> inviteFree;
    // Roster.
    std::vector<std::unique_ptr<GuildMemberRecord>> roster{1};
    uint32_t memberCount = 0;
    uint32_t rankCounts[kGuildRankCount] = {};
    std::vector<uint32_t> rosterFree;
    std::unordered_map<std::wstring, GuildMemberRecord*> memberByName;
    std::unique_ptr<GuildMemberUpdate> pending;
};

void* GuildCliContextCreate();
void GuildCliContextDestroy(void* context);
void GuildCliContextReset(GuildCliContext* ctx);
GuildCliContext* GuildCliCtx();

// Table operations (the handlers use them; tests may too).
GuildClient::Guild* GuildTableSetGuild(GuildCliContext* ctx, uint32_t index, const GuildId& id, const wchar_t* name,
                                       const wchar_t* tag, uint32_t stateValue, const GuildTabard& tabard,
                                       uint32_t faction, uint32_t points, uint32_t flags);
GuildClient::Guild* GuildTableSetGuildFull(GuildCliContext* ctx, uint32_t index, const GuildId& id,
                                           const wchar_t* name, const wchar_t* tag, uint32_t stateValue,
                                           uint32_t region, const GuildTabard& tabard, uint32_t faction,
                                           uint32_t points, uint32_t figure2, uint32_t figure1, uint32_t figure3,
                                           uint32_t flags);
GuildClient::Guild* GuildTableGet(GuildCliContext* ctx, uint32_t index);
void GuildAllianceAdd(GuildCliContext* ctx, uint32_t index, const GuildId& id, uint32_t value, uint32_t kind);
void GuildAllianceRemove(GuildCliContext* ctx, GuildAllianceEntry* entry);
void GuildAllianceDissolve(GuildCliContext* ctx);
void GuildAllianceClear(GuildCliContext* ctx);
void GuildAllianceSetOwn(GuildCliContext* ctx, uint32_t index);
int GuildAllianceSetIndex(GuildCliContext* ctx, const GuildId& id, uint32_t index);
GuildAllianceEntry* GuildAllianceFind(GuildCliContext* ctx, const GuildId& id);
GuildAllianceEntry* GuildAllianceFindByIndex(GuildCliContext* ctx, uint32_t index);
uint32_t GuildAllianceLeaderIndex(GuildCliContext* ctx);
void GuildAllianceFaction(GuildCliContext* ctx, uint32_t* faction, uint32_t* points);
void GuildHeldLocationClose(GuildCliContext* ctx, uint32_t closing, uint32_t mapValue);
GuildHeldLocation* GuildHeldLocationFind(GuildCliContext* ctx, uint32_t key);
uint32_t GuildInvitationFind(GuildCliContext* ctx, const GuildId& id, uint32_t kind);
void GuildInvitationRemove(GuildCliContext* ctx, uint32_t slot);
void GuildInvitationRemoveKind(GuildCliContext* ctx, uint32_t kind);
void GuildInvitationDropKind(GuildCliContext* ctx, uint32_t kind);
GuildMemberRecord* GuildRosterFind(GuildCliContext* ctx, const wchar_t* name);
void GuildRosterRemove(GuildCliContext* ctx, GuildMemberRecord* member);

// Queries: a guild index of 0 is the own guild; undescribed guilds give the defaults.
uint32_t GuildCliGetMyGuildIndex();
const GuildId* GuildCliGetMyGuildGuid();
uint32_t GuildCliGetMyRank();
const wchar_t* GuildCliGetMyName();
uint32_t GuildCliIsInfoReady();
const wchar_t* GuildCliGetGuildName(uint32_t index);
const wchar_t* GuildCliGetGuildTag(uint32_t index);
uint32_t GuildCliGetGuildValue(uint32_t index);
const GuildTabard* GuildCliGetGuildTabard(uint32_t index);
void GuildCliGetGuildFaction(uint32_t index, uint32_t* faction, uint32_t* points);
uint32_t GuildCliGetGuildRegion(uint32_t index);
uint32_t GuildCliGetGuildFigure1(uint32_t index);
uint32_t GuildCliGetGuildFigure2(uint32_t index);
uint32_t GuildCliGetGuildFigure3(uint32_t index);
uint32_t GuildCliIsGuildInAlliance(uint32_t index);
uint32_t GuildCliGetGuildFlag(uint32_t index);
uint32_t GuildCliGetHostGuildIndex();
uint32_t GuildCliGetGuildHallMap();
const wchar_t* GuildCliGetMotd();
const wchar_t* GuildCliGetMotdAuthor();
uint32_t GuildCliGetMapRequestValue();
uint32_t GuildCliIsAllianceLeader();
uint32_t GuildCliGetAllianceLeaderIndex();
void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
const GuildId* GuildCliGetAllianceGuildId(uint32_t index);
uint32_t GuildCliGetAllianceKind(uint32_t index);
const GuildAllianceEntry* GuildCliNextAllianceEntry(const GuildAllianceEntry* previous);
const GuildHeldLocation* GuildCliFindHeldLocation(uint32_t key);
uint32_t GuildCliGetHeldLocationMapValue();
// The guild holding a map (its held location's name and tag, each terminated): 1 when a guild
// holds it, 0 (both outputs empty) when none does or the map is not among the held locations.
uint32_t GuildCliGetMapOwner(uint32_t map, wchar_t (&name)[32], wchar_t (&tag)[5]);
const GuildEvent* GuildCliGetEvent(uint32_t position);
const GuildInvitation* GuildCliGetInvitation(uint32_t slot);
const GuildId* GuildCliGetInvitationGuildId(uint32_t slot);
uint32_t GuildCliGetInvitationCount(uint32_t kind);
const GuildInvitation* GuildCliNextInvitation(uint32_t* cursor);
const wchar_t* GuildCliGetMember(uint32_t slot);
const wchar_t* GuildCliNextMember(uint32_t* cursor);
uint32_t GuildCliCountSeniorMembers();

// Requests: each returns 1 when the record was sent on the keyed game connection, else 0.
// A failed rank test sends nothing and broadcasts 0x100000DC {transaction id, 25}; accepting
// or declining an empty invitation slot broadcasts {transaction id, 17}.
int GuildCliRequest186(const wchar_t* name, uint32_t transaction);
int GuildCliRequest187(const wchar_t* name, uint32_t transaction);
int GuildCliInviteGuild(const wchar_t* guildName, uint32_t transaction);
int GuildCliInviteKind1(const wchar_t* characterName, uint32_t transaction);
int GuildCliInviteKind2(const wchar_t* characterName, uint32_t transaction);
int GuildCliAcceptInvitation(uint32_t slot, uint32_t transaction);
int GuildCliDeclineInvitation(uint32_t slot, uint32_t transaction);
int GuildCliRequest191(const wchar_t* name, uint32_t transaction);
int GuildCliRequest192(uint32_t guildIndex, uint32_t transaction);
int GuildCliRequest193(const wchar_t* name, uint32_t transaction);
int GuildCliRequest194(uint32_t transaction);
int GuildCliRequest195(uint32_t transaction);
int GuildCliRequest196(const wchar_t* name, uint32_t transaction);
int GuildCliSetMotd(const wchar_t* text, uint32_t transaction);
int GuildCliRequest198Kind0(const wchar_t* name, uint32_t transaction);
int GuildCliRequest198Kind2(const wchar_t* name, uint32_t transaction);

// Lifecycle: the full reset (then 0x100000C9), the start and the end of a game connection.
void GuildCliReset();
void GuildCliMapStart();
void GuildCliMapEnd();
