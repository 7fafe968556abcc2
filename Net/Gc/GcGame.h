// GcGame: the road into a map. The map-server request asks the account server which game
// server runs a map (event 29 with its address); the game-connection request opens the
// message connection on protocol 0 to that server with a 64-byte preamble (event 30). The
// game-server command channel answers the server's few messages of its own (end reason,
// frame-rate query, latency samples) and leaves the server when asked.
//
// Threads: main thread only; no lock.
#pragma once

#include "Exe/ExeAddr.h"
#include "Net/Msg/Msg.h"

#include <cstdint>

struct ExeSocket;

enum : uint32_t {
    kGcEventServerText = 46,
    kGcEventLatency = 162,
};
// Game channel state words.
enum : uint32_t {
    kGcGameOk = 0,
    kGcGameLeft = 1,
    kGcGameConnectFailed = 5,
    kGcGameLost = 7,
};
constexpr uint32_t kGcGamePreambleSize = 64;
constexpr uint32_t kGcLatencyMaxMs = 5000;
constexpr float kGcLeaveCloseSeconds = 4.0f;

// Payload of event 29.
struct GcMapServerResult {
    int32_t result;
    uint32_t kind;
    uint32_t second;
    uint32_t third;
    int32_t territory;
    uint32_t fourth;
    uint8_t characterKey[16];
    uint8_t value[16];
    ExeSockAddr address;
    uint32_t extra;
};
static_assert(sizeof(GcMapServerResult) == 84, "map-server result record is 84 bytes");

// Payload of event 30.
struct GcGameConnectResult {
    int32_t result;
    uint32_t first;
    uint32_t second;
    ExeSockAddr address;
    uint32_t third;
    uint32_t fourth;
    uint32_t fifth;
};
static_assert(sizeof(GcGameConnectResult) == 48, "game-connection result record is 48 bytes");

// The 64-byte preamble of a game connection.
void GcGamePreamble(uint32_t first, uint32_t second, uint32_t third, const uint8_t loginKey[16],
                    const uint8_t characterKey[16], uint32_t fourth, uint32_t fifth,
                    uint8_t out[kGcGamePreambleSize]);

void GcRequestMapServer(uint32_t kind, uint32_t second, uint32_t third, int32_t territory, const wchar_t* character,
                        const uint8_t characterKey[16], const uint8_t value[16], uint32_t fourth);
void GcRequestDefaultMapServer();
void GcConnectGame(uint32_t first, uint32_t second, const ExeSockAddr* address, uint32_t third, uint32_t fourth,
                   uint32_t fifth);
MsgConn* GcGetGameConnection();
bool GcGameRequestActive();
void GcLeaveGame();
void GcGetLatency(uint32_t* latest, uint32_t* average);
void GcSetServerLoad(uint32_t load);
void GcGetServerLoad(uint32_t* load);
// The renderer's frame time in milliseconds for the frame-rate query (the renderer lives
// above this layer and hands it in at start-up; none: the query answers 40).
void GcGameSetFrameTimeProc(uint32_t (*proc)());
// Told of the game connection once the server keyed it, and of null when it closes (the
// agent world sends its lag messages on it; set at start-up).
void GcGameSetConnectionProc(void (*proc)(MsgConn* conn));

// Registers the game messages on protocol 0 and the channel with the connection client.
void GcGameRegister();
void GcGameUnregister();
int GcGameCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word);

// Account-server answer of the map-server request (message 9).
int GcGameOnMapServer(const void* record, void* arg);
