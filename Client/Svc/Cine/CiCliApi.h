// CiCliApi: the cinematic service (prefix CineCli): the scripted cut-scenes the game server
// sends. Its record lives in slot 12 of the property context; the message unit registers the
// skip request (105) and the eight cinematic messages (256-263). The game view asks for the
// camera every frame while a cinematic runs; the cinematic effects window asks to skip.
// Server messages are outside data: one that breaks the service's order (no script yet) or a
// script of any bytes is logged and dropped or loaded to what it validly holds.
// Threads: the main thread only; the record is per context.
#pragma once

#include "Client/Svc/Common/SvcNeighbour.h"

#include <cstdint>
#include <vector>

struct CineCliScript;

constexpr uint32_t kCineCliAgentType = 5;
constexpr uint32_t kCineCliMaxReceive = 1u << 20; // bytes of one script collected from 262

struct CineCliContext {
    uint32_t agentId = 0;
    CineCliScript* script = nullptr;
    std::vector<uint8_t> receive;
    bool receiveOverflow = false; // the pieces passed the cap: the script is dropped whole
};

// Camera update flags.
enum : uint32_t {
    kCineCameraEnded = 0x01,
    kCineCameraLookMoving = 0x02,
};

void* CineCliContextCreate();
// The cinematic agent type (5) with the agent world: the record keeps the id of the agent most
// recently created (0 after its removal).
void CineCliRegisterAgentType();
SvcAgentNotifyProc CineCliAgentCreate(uint32_t agent, uint32_t creation, void** data);
void CineCliAgentNotify(uint32_t type, uint32_t agent, void* data, uint32_t value);
void CineCliContextDestroy(void* context);
// The current context's record (null when the context has none).
CineCliContext* CineCliCtx();

// 1 while a script exists (loaded or begun).
int CineCliIsRunning();
// Sends 105 when a script exists and the game connection is keyed; 1 when it was sent.
int CineCliRequestSkip();
// The frame's camera; returns 0 (nothing changed) when no script runs.
int CineCliUpdateCamera(SvcVector3* eye, SvcVector3* look, float elapsed, float* fov, uint32_t* flags);
// Ends a running cinematic without notification, frees the receive buffer, clears the agent.
void CineCliReset();

// Begin and end of cinematic mode (the handlers use them; n is the value 0x10000075 carries).
void CineCliBegin(uint32_t n);
void CineCliEnd(uint32_t notify);
// The running script (tests).
CineCliScript* CineCliGetScript();
