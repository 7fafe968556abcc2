// MsCliGame: the road from the player's choice of where to play to the player standing in a
// map: map-server requests (play, travel, redirect, retry), the game connection, the events
// of the connection client (29 map server, 30 game connection, 31 connection closed), the
// ready message, the map entry, redirects, the reconnect record and the disconnect reset.
// Threads: the main thread only; no lock.
#pragma once

#include "Exe/ExeAddr.h"

#include <cstdint>

struct EvtMessage;

// What the road asks of the connection client, the event context and the preferences; the
// defaults are the real modules, tests replace entries.
struct MsCliRoad {
    void (*requestDefaultMapServer)();
    void (*requestMapServer)(uint32_t kind, uint32_t second, uint32_t third, int32_t territory,
                             const wchar_t* character, const uint8_t characterKey[16], const uint8_t value[16],
                             uint32_t fourth);
    void (*connectGame)(uint32_t key, uint32_t mapId, const ExeSockAddr* address, uint32_t value,
                        uint32_t guildValue, uint32_t playFlag);
    void (*cancelRequests)(uint32_t number);
    void (*leaveGame)();
    void (*setTerritory)(int32_t territory);
    void (*getMachineId)(uint8_t out[16]);
    void (*setEventMapId)(uint32_t mapId);
    uint32_t (*prefNumber)(uint32_t index);
    uint32_t (*isTextLanguage)(uint32_t language);
    uint32_t (*isAudioLanguage)(uint32_t language);
    uint32_t (*minutesNow)();
    uint32_t (*build)();
    // The default archive: the ids linked with a file, and deleting one.
    int (*linkedIds)(uint32_t id, uint32_t* first, uint32_t* last);
    int (*deleteId)(uint32_t id);
    void (*timerAdd)(void (*callback)(const EvtMessage*, const void*), uint32_t arg, float seconds);
    void (*timerRemove)(void (*callback)(const EvtMessage*, const void*), uint32_t arg);
};
MsCliRoad& MsCliRoadGet();
// Puts the real modules back.
void MsCliRoadSetDefaults();

// A character-creation session: the map-server request's kind word (the server answers with its
// creation map, which the game connection's opening names again as its second word, with this
// kind word as its first); the map word 0 leaves the creation map to the server.
constexpr uint32_t kMsCliCreationKind = 12;
constexpr uint32_t kMsCliCreationMapAny = 0;

// Request numbers of the connection client's map-server and game-connection requests.
constexpr uint32_t kMsCliMapServerRequestNumber = 15;
constexpr uint32_t kMsCliGameRequestNumber = 16;
// The refresh period of the reconnect record.
constexpr float kMsCliReconnectRefreshSeconds = 60.0f;

// The map-entry record broadcast with 0x10000095; the subscriber stores 0 in *result when the
// map could not be loaded.
struct MsCliMapEntry {
    const wchar_t* fileName; // the map file's packed name
    uint32_t mapId;
    uint32_t instanceType;
    float x;
    float y;
    float heading; // radians
    uint32_t spawn;
    uint32_t* result;
};

// Lifecycle (the game frame's creation and destruction).
void MissionCliStart();
void MissionCliStop();

// Requests.
void MissionCliRequestPlay(uint32_t flag);
void MissionCliRequestTravel(uint32_t code, const uint8_t destination[16]);
// Opens a character-creation session: a map-server request of the creation kind with no
// character (name and key empty), the player-versus-player flag (0 or 1) as its third word;
// the game connection that follows carries the flag as its play flag.
void MissionCliStartCreation(uint32_t pvp);
void RedirectMission(uint32_t code, uint32_t mapId, int32_t territory, uint32_t extra, int32_t value);
void MissionCliRetryMapServerRequest();
uint32_t MissionCliGetRedirectKind(uint32_t mapId, uint32_t flag); // 17: no code
void MissionCliCancelConnecting();
void MissionCliCancelGameConnection();
void MissionCliConnectGame(uint32_t key, uint32_t mapId, uint32_t resume, const uint8_t address[24], uint32_t value,
                           uint32_t playFlag, uint32_t hint);

// The reconnect record.
int MissionCliResume();
int MissionCliHasResumeFor(const uint8_t character[16]);
int MissionCliGetSavedServerAddress(uint8_t out[24]);
void MissionCliGetGameServerAddress(uint8_t out[24]);
void MissionCliDeleteReconnectRecord();
void MissionCliWriteReconnectRecord();

// The event handler of posted events (registered by MissionCliStart).
void MissionCliOnServerEvent(const EvtMessage* msg, const void* payload);

// After event 30, 395 and 411: message 143 or 152 once both entry bits 6 and 7 are set.
void MissionCliSendReady();
// Broadcasts the map entry and handles the subscriber's failure (146) or success (151 when
// `sendMachineId`).
void MissionCliEnterMap(uint32_t mapFile, float x, float y, uint32_t plane, uint32_t headingByte, uint32_t spawn,
                        bool sendMachineId);
// Event 31's reset of the game services (only while in the game).
void MissionCliDisconnectReset();
// The heading byte's angle in radians.
float MsCliHeadingRadians(uint32_t headingByte);

// Message handlers (371, 395, 400, 403, 407, 411, 422, 423).
int MsCliOnFlags(const void* record, void*);
int MsCliOnSpecialMode(const void* record, void*);
int MsCliOnWorldEntered(const void* record, void*);
int MsCliOnErrorRedirect(const void* record, void*);
int MsCliOnMapEntryShort(const void* record, void*);
int MsCliOnInstanceInfo(const void* record, void*);
int MsCliOnMapEntry(const void* record, void*);
int MsCliOnRedirect(const void* record, void*);
