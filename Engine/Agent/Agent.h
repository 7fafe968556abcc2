// Agent: the agent world (prefix Agent). Every agent the game server reports lives twice,
// on the server timeline (its clock moves only with the server's time messages) and on the
// display timeline (its clock follows the frames, slightly sped up or slowed down to stay
// close behind the server). The world learns of agents only from the agent messages of the
// game connection and tells the services that own them through per-agent notification
// procedures that each agent type registers.
//
// Times are u32 milliseconds of a timeline clock compared by signed 32-bit difference; 0 is
// never an event time and 0x1FFFFFFF ms means never.
//
// Threads: main thread only; no lock. The world lives in slot 2 of the current property
// context; notification procedures run inside these functions and may call back into them.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct MsgConn;
struct GuildTabard;

using AgentId = uint32_t;

// Every table keyed by agent id holds ids 1 to this cap.
constexpr uint32_t kAgentIdMax = 0xFFFF;
constexpr uint32_t kAgentTypeCount = 9; // types 1 to 8
constexpr uint32_t kAgentNever = 0x1FFFFFFF;


enum AgentNotifyCode : uint32_t {
    kAgentNotifyCreated = 0,
    kAgentNotifyRemoved = 1,
    kAgentNotifyValue = 2,
    kAgentNotifyTeam = 3,
    kAgentNotifyMoveStopped = 4,
    kAgentNotifyMoveArrived = 5,
    kAgentNotifyTurnStopped = 6,
    kAgentNotifyTurnDone = 7,
};

struct AgentNotifyRecord {
    uint32_t code;
    uint32_t agent;
    uint32_t type;
    void* data;
    uint32_t other;
    uint32_t otherType;
    void* otherData;
    uint32_t value;
};

using AgentNotifyProc = void (*)(const AgentNotifyRecord* record, int32_t stampOffset);
// (agent id, definition word, zero word, out notification procedure, out data, out three
// floats, out three words); the arrays are zero on entry and must stay so.
using AgentTypeProc = void (*)(AgentId id, uint32_t definition, uint32_t zero, AgentNotifyProc* notify,
                               void** data, float floats[3], uint32_t words[3]);

struct AgentTypeEntry {
    AgentTypeProc proc;
    float cellMargin;
};

// Start-up: the world's property-slot procedures, the agent messages of the game protocol
// and the game connection's hand-over procedure.
void AgentInit();
// The world's property-slot procedures alone.
void AgentWorldInit();
// The 2 outgoing and 18 incoming agent messages on the game protocol (before connecting).
void AgentMsgRegister();

// The per-frame step of the display timeline; returns -1.
int32_t AgentAdvanceTime(int32_t elapsedMs);
// Removes every agent of both timelines; flag 1 also delivers the removals.
void AgentWorldClear(uint32_t flag);
const AgentTypeEntry* AgentRegisterType(uint32_t type, AgentTypeProc proc);
void AgentSetPathingMismatch();
Vector2 AgentGetDirection(AgentId id);
PathPos AgentGetPosition(AgentId id);
uint32_t AgentGetTeamCode(AgentId id);
Vector2 AgentGetVelocity(AgentId id);
uint32_t AgentGetTypeAndData(AgentId id, uint32_t* type, void** data);
uint32_t AgentIsValid(AgentId id);
void AgentStopMove(AgentId id, uint32_t cookie);
void AgentStopTurn(AgentId id, uint32_t cookie);
void AgentSetFacing(AgentId id, Vector2 direction, uint32_t mode);
void AgentMoveTo(AgentId id, PathPos destination, float speedFactor, uint32_t mode, uint32_t cookie);
void AgentTurnTo(AgentId id, uint32_t cookie, float heading, float rate);
uint32_t AgentEndPrediction(AgentId id);
void AgentResyncAll();
void AgentSetConnection(MsgConn* conn);
// The map's rectangle (left = min x, top = min y, right = max x, bottom = max y).
void AgentWorldSetBounds(const Rect& bounds);
// 1 when the point lies within the world's bounds (the map's rectangle widened by 1,024), the
// positions the move functions take.
uint32_t AgentWorldContains(float x, float y);
uint32_t AgentGetServerTime();

// Timed records of the server-clock queue: fire(data) runs when the record's due time comes.
// Scheduling a scheduled record moves it; a due time already past fires at the next advance.
struct AgentTimedRecord;
AgentTimedRecord* AgentTimerCreate(void (*fire)(void* data), void* data);
void AgentTimerSchedule(AgentTimedRecord* record, uint32_t due);
// Takes the record out of the queue (nothing when it is not in it).
void AgentTimerRemove(AgentTimedRecord* record);
void AgentTimerDestroy(AgentTimedRecord* record);

// Ground overlays are the map's (HMapOverlay, type name "HMapOverlay", tag 'ovrl', released with
// HandleClose); a layer setting is {layer, setting index 0 to 6, value} (MapOverlaySetting).
static_assert(sizeof(MapOverlaySetting) == 12, "overlay setting record");

// The map's path queries the agents use. Start-up fills the table from the map's facade;
// an empty entry answers as if there were no pathing data: every position is on the map,
// a sweep never touches anything, the distance is the straight one and there is no path.
struct AgentMapCalls {
    // 1 when the position lies on the pathing data.
    uint32_t (*PathPosIsOnMap)(const PathPos& p);
    // Seconds (0 or more, +infinity for never) until the circle moving at the velocity
    // touches an obstacle inside the limits, with the touching point and the clearance.
    float (*MapPathSweep)(const PathPos& start, Vector2 velocity, float radius, const Rect& limits, Vector2* touch,
                          float* clearance);
    // The points met walking from the position along the vector, at most maxCount.
    void (*MapPathProbe)(const PathPos& from, Vector2 delta, uint32_t flag, uint32_t maxCount, uint32_t* count,
                         PathPos* points);
    // A path of at most maxCount points within the limit; count 0 when there is none.
    void (*MapPathFind)(const PathPos& from, const PathPos& to, float limit, uint32_t maxCount, uint32_t* count,
                        PathPos* points);
    // The path distance, at most limit + 1; the straight distance when straight is set.
    float (*MapPathDistance)(const PathPos& a, const PathPos& b, float limit, uint32_t straight);
    // The current map's rectangle: 1 with it, 0 without a map. None: 0.
    uint32_t (*MapGetRect)(Rect* rect);
    // The ground or plane altitude and normal at the position: 1 on success. None: flat ground
    // at 0 with the normal (0, 0, -1).
    uint32_t (*MapQueryAltitude)(const PathPos& p, float* altitude, float searchHeight, Vector3* normal);
    // The ground points along the horizontal segment from start to end (at least its two ends)
    // appended to the array: 1 when the terrain answered. None: 0.
    uint32_t (*MapQueryTerrainLine)(const Vector2& start, const Vector2& end, Array<Vector3>* points);
    // The ground or plane altitude at the position. None: 0.
    float (*MapGetAltitude)(const PathPos& p, float searchHeight);

    // ---- Ground, environment and ground overlays (the agent view's shadows and prints) ----
    // The current environment's record of a kind, five words: kind 0 the shadow lighting
    // {colour A, float X, colour B, float Y, word}, kind 1 the sun {five floats, the fifth the
    // sun's elevation in radians}. 1 with a record. None: 0.
    uint32_t (*MapGetEnvironmentRecord)(uint32_t kind, uint32_t record[5]);
    // The ground kind at the position (a multiple of 4; 28, 40, 12 or 0 on a prop). None: 4.
    uint32_t (*MapGetSurfaceKind)(const PathPos& p);
    // The terrain's normal at the position: 1 with it. None: (0, 0, -1).
    uint32_t (*MapGetGroundNormal)(const PathPos& p, Vector3* normal, float searchHeight);
    // Ground overlays: created with layer textures (one reference taken each) and per-layer
    // flags; closed with HandleClose. None: no overlay (null handles).
    HMapOverlay (*MapOverlayCreate)(uint32_t layerCount, const HGrTexture* textures, float radius,
                                    const uint32_t* layerFlags);
    HMapOverlay (*MapOverlayCreateRect)(const Rect& rect, uint32_t layerCount, const HGrTexture* textures,
                                        const uint32_t* layerFlags);
    void (*MapOverlaySetRect)(HMapOverlay overlay, const Rect& rect);
    void (*MapOverlaySetRadius)(HMapOverlay overlay, float radius);
    void (*MapOverlaySetPosition)(HMapOverlay overlay, const PathPos& at, const Vector2& direction);
    void (*MapOverlaySetColor)(HMapOverlay overlay, Color32 colour);
    void (*MapOverlaySetTexture)(HMapOverlay overlay, uint32_t layer, HGrTexture texture);
    // A new reference to a layer's texture.
    HGrTexture (*MapOverlayGetTexture)(HMapOverlay overlay, uint32_t layer);
    void (*MapOverlaySetScale)(HMapOverlay overlay, float scale);
    void (*MapOverlaySetAlpha)(HMapOverlay overlay, uint8_t alpha);
    void (*MapOverlayHide)(HMapOverlay overlay);
    void (*MapOverlayShow)(HMapOverlay overlay);
    // Writes count layer settings {layer, setting 0 to 6, value}.
    void (*MapOverlaySetProperties)(HMapOverlay overlay, uint32_t count, const MapOverlaySetting* settings);
    // Releases an overlay. None: HandleClose.
    void (*MapOverlayClose)(HMapOverlay overlay);
    // ---- The terrain ray and the water (the agent view's picking and ghosts) ----
    // Shortens *distance to where the ray (origin, unit direction) meets the terrain when it
    // meets it before: 1 then. None: 0, no terrain.
    uint32_t (*MapRayHitTerrain)(const Vector3& origin, const Vector3& direction, float* distance);
    // The current map's water surface height. None: 0.
    float (*MapGetWaterLevel)();
    // A new reference of the current map's environment cube texture of the index (the
    // composites' player models). None: null.
    HGrTextureCube (*MapGetEnvironmentCube)(uint32_t index);
    // ---- The character views (appended) ----
    // The current map's water kind, 0 to 3. None: 0.
    uint32_t (*MapGetWaterKind)();
    // The ground kind at the position as the map answers it (28, 40, 12 or 0 on a prop's plane,
    // the terrain material's kind bits, 4 when none). None: 0.
    uint32_t (*MapQueryGroundKind)(const PathPos& p);
    // ---- The view manager's culling (appended) ----
    // The first word of the map's visibility mask of layer 0 (ground seen) or 1 (water seen)
    // at level 0 to 4, as the map's last update around the camera left it. None: null, no
    // visibility known (the views count as seen wherever they are in reach).
    const uint32_t* (*MapGetVisMask)(uint32_t layer, uint32_t level);
};
// The entries' names in table order (for the start-up's completeness check and tests).
#define AGENT_MAP_CALL_NAMES(X)                                                                          \
    X(PathPosIsOnMap) X(MapPathSweep) X(MapPathProbe) X(MapPathFind) X(MapPathDistance) X(MapGetRect)    \
    X(MapQueryAltitude) X(MapQueryTerrainLine) X(MapGetAltitude) X(MapGetEnvironmentRecord)              \
    X(MapGetSurfaceKind) X(MapGetGroundNormal) X(MapOverlayCreate) X(MapOverlayCreateRect)               \
    X(MapOverlaySetRect) X(MapOverlaySetRadius) X(MapOverlaySetPosition) X(MapOverlaySetColor)           \
    X(MapOverlaySetTexture) X(MapOverlayGetTexture) X(MapOverlaySetScale) X(MapOverlaySetAlpha)          \
    X(MapOverlayHide) X(MapOverlayShow) X(MapOverlaySetProperties) X(MapOverlayClose) X(MapRayHitTerrain) \
    X(MapGetWaterLevel) X(MapGetEnvironmentCube) X(MapGetWaterKind) X(MapQueryGroundKind) X(MapGetVisMask)
#define AGENT_CALL_COUNT_ONE(name) +1
static_assert(sizeof(AgentMapCalls) == (0 AGENT_MAP_CALL_NAMES(AGENT_CALL_COUNT_ONE)) * sizeof(void (*)()),
              "AGENT_MAP_CALL_NAMES names every entry");
// The table as set (empty entries are null).
const AgentMapCalls& AgentMapGetCalls();
// Replaces the table (null empties every entry).
void AgentSetMapCalls(const AgentMapCalls* calls);
uint32_t AgentMapGetRect(Rect* rect);
uint32_t AgentMapQueryAltitude(const PathPos& p, float* altitude, float searchHeight, Vector3* normal);
float AgentMapGetAltitude(const PathPos& p, float searchHeight);
uint32_t AgentMapQueryTerrainLine(const Vector2& start, const Vector2& end, Array<Vector3>* points);
HMapOverlay AgentMapOverlayCreate(uint32_t layerCount, const HGrTexture* textures, float radius,
                                  const uint32_t* layerFlags);
void AgentMapOverlaySetProperties(HMapOverlay overlay, uint32_t count, const MapOverlaySetting* settings);
void AgentMapOverlaySetPosition(HMapOverlay overlay, const PathPos& at, const Vector2& direction);
void AgentMapOverlaySetColor(HMapOverlay overlay, Color32 colour);
void AgentMapOverlayClose(HMapOverlay overlay);
uint32_t AgentMapRayHitTerrain(const Vector3& origin, const Vector3& direction, float* distance);
float AgentMapGetWaterLevel();
HGrTextureCube AgentMapGetEnvironmentCube(uint32_t index);
uint32_t AgentMapGetWaterKind();
uint32_t AgentMapQueryGroundKind(const PathPos& p);
const uint32_t* AgentMapGetVisMask(uint32_t layer, uint32_t level);

// The client services' queries that the agents and their views make. Client start-up binds
// the entries of the services in the program; tests fill it with doubles; an empty entry
// answers as an absent service would: instance type 2 and map id 877 (no map).
constexpr uint32_t kAgentInstanceTypeNone = 2;
constexpr uint32_t kAgentTintNone = 100u << 24; // no colour shift, scale 100 %
// An item's definition block from the item service.
struct AgentItemInfo {
    uint32_t modelId; // model file id, or composite id with flags bit 2
    uint8_t itemType;
    uint8_t dye;
    uint16_t color;
    uint32_t extra;
    uint32_t flags; // 0x4 composite model, 0x2000 no marker model, 0x20000000 colour holds dye ids
};
static_assert(sizeof(AgentItemInfo) == 16, "item definition block");
constexpr uint32_t kAgentMapIdNone = 877;
// A gadget definition as the gadget views read it.
struct AgentGadgetInfo {
    uint32_t modelId;
    uint32_t flags; // 0x2 or 0x4: the gadget can be targeted
    uint8_t scale;  // percent; 0 and 100 leave the model's size
};
struct AgentClientCalls {
    // The current map's instance type (0, 1, ...) and map id (0 to 876, 877 none).
    uint32_t (*MissionCliGetInstanceType)();
    uint32_t (*MissionCliGetMapId)();
    // The allegiance a new character view starts with. None: 0.
    uint32_t (*CharCliGetAllegiance)(AgentId id);
    // The local player's number and a player's character. None: 0.
    uint32_t (*MissionCliGetPlayerNumber)();
    AgentId (*CharCliGetPlayerAgent)(uint32_t playerNumber);
    // The world marker's record (words 1 to 4: x, y, plane, kind): 1 when it exists. None: 0.
    uint32_t (*CharCliGetMarker)(uint32_t marker, uint32_t record[5]);
    // 1 while the player observes. None: 0.
    uint32_t (*MissionCliIsObserving)();
    // The agent's tint word: bytes 0-2 the signed hue, saturation and lightness shifts, byte 3
    // the scale in percent. None: kAgentTintNone.
    uint32_t (*CharCliGetAgentTint)(AgentId id);
    // The identity's definition record (a creature's word 0 model file id, word 1 skin texture
    // file id, 0 none). None: null.
    const uint32_t* (*CharCliGetIdentityRecord)(uint32_t identity);
    // The record of the agent's look (word 4: flag 4 composite ids, 0x8000 special model).
    // None: null.
    const uint32_t* (*CharCliGetAgentAppearanceRecord)(AgentId id);
    // 1 with the next composite id of the agent's look (cursor starts at 0), 0 at the end.
    // None: 0.
    uint32_t (*CharCliCharacterEnumCompositeData)(AgentId id, uint32_t* cursor, uint32_t* compositeId);
    // The item's definition block, or null for an unknown item. None: null.
    const AgentItemInfo* (*ItemCliGetItemInfo)(uint32_t itemId);
    // Field 0-7 of a packed appearance word (the character client's unpacking). None: 0.
    uint32_t (*CharCliUnpackAppearanceField)(uint32_t field, uint32_t word);
    // ---- The character views (appended) ----
    // The composite data of a player's look (its first word the appearance word), or null for
    // a look without it. None: null.
    const uint32_t* (*CharCliGetCompositeData)(AgentId id);
    // The player's block (its first word the appearance word), or null. None: null.
    const uint32_t* (*CharCliGetPlayerData)(uint32_t playerNumber);
    // Equipment entry 0 to 4: the word (low half the composite id, high half the dye), 0 when
    // empty, and the entry's item record (its colour value), or null. None: 0 and null.
    uint32_t (*CharCliGetAgentEquipWord)(AgentId id, uint32_t entry);
    const AgentItemInfo* (*CharCliGetAgentEquipRecord)(AgentId id, uint32_t entry);
    // The item id held in hand 0 or 1. None: 0.
    uint32_t (*CharCliGetEquippedItem)(AgentId id, uint32_t hand);
    // The display name of the agent. None: null.
    const wchar_t* (*CharCliGetAgentName)(AgentId id); // a coded string
    // 1 when the current map's mode is 5 or 6. None: 0.
    uint32_t (*MissionCliIsMapMode5or6)();
    // Whether the item is known; its stance variant (type 6 taking stance 3) and weapon sound
    // type (both for known items only). None: 0.
    uint32_t (*ItemCliItemExists)(uint32_t itemId);
    uint32_t (*ItemCliGetStanceVariant)(uint32_t itemId);
    uint32_t (*ItemCliGetWeaponSoundType)(uint32_t itemId);
    // Whether the player / agent / hero is a member of the party (0 the own party), with its
    // entry. None: 0.
    uint32_t (*PartyCliFindPlayerMember)(uint32_t party, uint32_t playerNumber, uint32_t* entry);
    uint32_t (*PartyCliFindAgentMember)(uint32_t party, AgentId id, uint32_t* entry);
    uint32_t (*PartyCliFindHeroMember)(uint32_t party, AgentId id, uint32_t* entry);
    // Whether the agent is in the character client's sorted agent list. None: 0.
    uint32_t (*CharCliHasAgentEntry)(AgentId id);
    // The player's title index (0 none) and a title's text for a body variant. None: 0, null.
    uint32_t (*CharCliGetPlayerTitle)(uint32_t playerNumber);
    const wchar_t* (*CharCliGetTitleText)(uint32_t title, uint32_t variant, uint32_t form); // a coded string
    // 1 while a cinematic runs. None: 0.
    uint32_t (*CineCliIsRunning)();
    // ---- Names, colours and guilds of the characters (appended) ----
    // The player's entry in the character client's player table (its second word below 2 picks
    // the light-blue player colour), or null. None: null.
    const uint32_t* (*CharCliGetPlayerRank)(uint32_t playerNumber);
    // Non-zero when the local player's guild tag is hidden in its own name. None: 0.
    uint32_t (*CharCliGetOwnTagSetting)();
    // The local player's guild index. None: 0.
    uint32_t (*GuildCliGetMyGuildIndex)();
    // A guild's tag text, or null when unknown; its flags word (0 = own guild); its
    // bit 0x1; its tabard, or null when it has none. None: null, 0, 0, null.
    const wchar_t* (*GuildCliGetGuildTag)(uint32_t guild);
    uint32_t (*GuildCliGetGuildFlags)(uint32_t guild);
    uint32_t (*GuildCliGuildFlag1)(uint32_t guild);
    const GuildTabard* (*GuildCliGetGuildTabard)(uint32_t guild);
    // The number of teams on the map. None: 0.
    uint32_t (*MissionCliGetTeamCount)();
    // ---- Gadgets, items and teams of the gadget and item views (appended) ----
    // The gadget definition (model file id, flags, scale in percent), or null. None: null.
    const AgentGadgetInfo* (*GadgetCliGetDefinition)(uint32_t definition);
    // The gadget's display name (a coded string). None: null.
    const wchar_t* (*GadgetCliGetName)(AgentId id);
    // The item's name (flags, name code) and its name with quantity and notes (flags 255: the
    // description line). Coded strings. None: null.
    const wchar_t* (*ItemCliGetItemName)(uint32_t itemId, uint32_t flags, uint32_t nameCode);
    const wchar_t* (*ItemCliGetItemLabel)(uint32_t itemId, uint32_t flags, uint32_t nameCode);
    // The n-th member's agent id of the team key (0 none); an agent's team colour; its
    // affiliation's emblem record (null none). None: 0, 0, null.
    AgentId (*MissionCliGetTeamMember)(uint32_t key, uint32_t n);
    uint32_t (*MissionCliGetAgentTeam)(AgentId id);
    const GuildTabard* (*MissionCliGetAgentAffiliation)(AgentId id);
};
// The entries' names in table order (for the start-up's completeness check and tests).
#define AGENT_CLIENT_CALL_NAMES(X)                                                                       \
    X(MissionCliGetInstanceType) X(MissionCliGetMapId) X(CharCliGetAllegiance) X(MissionCliGetPlayerNumber) \
    X(CharCliGetPlayerAgent) X(CharCliGetMarker) X(MissionCliIsObserving) X(CharCliGetAgentTint)         \
    X(CharCliGetIdentityRecord) X(CharCliGetAgentAppearanceRecord) X(CharCliCharacterEnumCompositeData)  \
    X(ItemCliGetItemInfo) X(CharCliUnpackAppearanceField) X(CharCliGetCompositeData) X(CharCliGetPlayerData) \
    X(CharCliGetAgentEquipWord) X(CharCliGetAgentEquipRecord) X(CharCliGetEquippedItem)                  \
    X(CharCliGetAgentName) X(MissionCliIsMapMode5or6) X(ItemCliItemExists) X(ItemCliGetStanceVariant)    \
    X(ItemCliGetWeaponSoundType) X(PartyCliFindPlayerMember) X(PartyCliFindAgentMember)                  \
    X(PartyCliFindHeroMember) X(CharCliHasAgentEntry) X(CharCliGetPlayerTitle) X(CharCliGetTitleText)    \
    X(CineCliIsRunning) X(CharCliGetPlayerRank) X(CharCliGetOwnTagSetting) X(GuildCliGetMyGuildIndex)    \
    X(GuildCliGetGuildTag) X(GuildCliGetGuildFlags) X(GuildCliGuildFlag1) X(GuildCliGetGuildTabard)      \
    X(MissionCliGetTeamCount) X(GadgetCliGetDefinition) X(GadgetCliGetName) X(ItemCliGetItemName)        \
    X(ItemCliGetItemLabel) X(MissionCliGetTeamMember) X(MissionCliGetAgentTeam)                          \
    X(MissionCliGetAgentAffiliation)
static_assert(sizeof(AgentClientCalls) == (0 AGENT_CLIENT_CALL_NAMES(AGENT_CALL_COUNT_ONE)) * sizeof(void (*)()),
              "AGENT_CLIENT_CALL_NAMES names every entry");
// Replaces the table (null empties every entry).
void AgentSetClientCalls(const AgentClientCalls* calls);
uint32_t AgentClientGetInstanceType();
uint32_t AgentClientGetMapId();
uint32_t AgentClientGetAllegiance(AgentId id);
// The local player's character (CharCliGetPlayerAgent of MissionCliGetPlayerNumber).
AgentId AgentClientGetOwnAgent();
uint32_t AgentClientGetMarker(uint32_t marker, uint32_t record[5]);
uint32_t AgentClientIsObserving();
uint32_t AgentClientGetAgentTint(AgentId id);
const uint32_t* AgentClientGetIdentityRecord(uint32_t identity);
const uint32_t* AgentClientGetAppearanceRecord(AgentId id);
uint32_t AgentClientEnumCompositeData(AgentId id, uint32_t* cursor, uint32_t* compositeId);
const AgentItemInfo* AgentClientGetItemInfo(uint32_t itemId);
uint32_t AgentClientUnpackAppearanceField(uint32_t field, uint32_t word);
const uint32_t* AgentClientGetCompositeData(AgentId id);
const uint32_t* AgentClientGetPlayerData(uint32_t playerNumber);
uint32_t AgentClientGetEquipWord(AgentId id, uint32_t entry);
const AgentItemInfo* AgentClientGetEquipRecord(AgentId id, uint32_t entry);
uint32_t AgentClientGetEquippedItem(AgentId id, uint32_t hand);
const wchar_t* AgentClientGetAgentName(AgentId id);
uint32_t AgentClientGetPlayerNumber();
uint32_t AgentClientIsMapMode5or6();
uint32_t AgentClientItemExists(uint32_t itemId);
uint32_t AgentClientGetStanceVariant(uint32_t itemId);
uint32_t AgentClientGetWeaponSoundType(uint32_t itemId);
// Membership of the own party (player by number, agent, hero) and the client's agent list.
uint32_t AgentClientIsPartyPlayer(uint32_t playerNumber);
uint32_t AgentClientIsPartyAgent(AgentId id);
uint32_t AgentClientIsPartyHero(AgentId id);
uint32_t AgentClientHasAgentEntry(AgentId id);
uint32_t AgentClientGetPlayerTitle(uint32_t playerNumber);
const wchar_t* AgentClientGetTitleText(uint32_t title, uint32_t variant, uint32_t form);
uint32_t AgentClientIsCinematicRunning();
const uint32_t* AgentClientGetPlayerRank(uint32_t playerNumber);
uint32_t AgentClientGetOwnTagSetting();
uint32_t AgentClientGetMyGuildIndex();
const wchar_t* AgentClientGetGuildTag(uint32_t guild);
uint32_t AgentClientGetGuildFlags(uint32_t guild);
uint32_t AgentClientGuildFlag1(uint32_t guild);
const GuildTabard* AgentClientGetGuildTabard(uint32_t guild);
uint32_t AgentClientGetTeamCount();
const AgentGadgetInfo* AgentClientGetGadgetDefinition(uint32_t definition);
const wchar_t* AgentClientGetGadgetName(AgentId id);
const wchar_t* AgentClientGetItemName(uint32_t itemId, uint32_t flags, uint32_t nameCode);
const wchar_t* AgentClientGetItemLabel(uint32_t itemId, uint32_t flags, uint32_t nameCode);
AgentId AgentClientGetTeamMember(uint32_t key, uint32_t n);
uint32_t AgentClientGetAgentTeam(AgentId id);
const GuildTabard* AgentClientGetAgentAffiliation(AgentId id);

// Notification hub.
void AgentNotifyRegister(AgentId id, AgentNotifyProc proc, void* data);
void AgentNotifyUnregister(AgentId id);
void AgentNotifyFlush();
uint32_t AgentNotifyIsIdle();
