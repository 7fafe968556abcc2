// GcConn: the connection manager and the connection-event dispatcher of the connection
// client (see Gc.h). The manager finds the account server's addresses (or takes the
// "authsrv" override), chooses one, connects with a preamble, retries, and turns every
// socket notice into a posted event; the dispatcher (GcSrv) takes those events on the main
// thread and hands them to the command channel of the connection's protocol.
//
// Threads and locks: the manager's functions may be called from any thread and take the
// manager's one lock; its socket and lookup procedures run on the platform's threads under
// that lock and never hold it while events are handled. The dispatcher is main-thread only.
#pragma once

#include "Exe/ExeAddr.h"

#include <cstddef>
#include <cstdint>

struct ExeSocket;
struct GcConnRecord;

// Retries of a connection attempt on the same address.
constexpr uint32_t kGcAuthRetries = 1;
constexpr uint32_t kGcGameRetries = 2;
// The account preamble sent at the start of every account-server connection.
constexpr uint32_t kGcAuthPreambleSize = 16;
constexpr uint32_t kGcBuildNumber = 36850;
constexpr uint32_t kGcProgramId = 1;
constexpr uint16_t kGcDefaultPort = 6112;

// Payload of event 5: what the command channel needs to open its message connection.
struct GcConnected {
    ExeSocket* socket;
    GcConnRecord* record;
    ExeSockAddr address;
    uint32_t channel;
    uint32_t connectionId;
    uint8_t key[20]; // fresh random key material for the message connection
};
static_assert(offsetof(GcConnected, key) + 20 == 2 * sizeof(void*) + 52,
              "connected record: two pointers, a 24-byte address, two u32 and 20 key bytes");

// The account preamble's 16 bytes.
void GcConnAuthPreamble(uint8_t out[kGcAuthPreambleSize]);

void GcConnInit(uint32_t port);
// Asks for the account-server connection on address set `set` (0: the account servers),
// offering `preferred` (null or all zero: none). True when the set changed.
bool GcConnConnect(uint32_t set, const ExeSockAddr* preferred);
// The "authsrv" override: address[:port] (default port 6112). Invalid text clears the
// override and changes nothing else.
void GcSetAuthServer(const wchar_t* text);
// Connects to a game server (channel 0) on the manager's port with the given preamble.
void GcConnConnectGame(uint32_t channel, const ExeSockAddr* address, const void* preamble, uint32_t size);
// -1 while a lookup or an account attempt is in progress, else 58 with addresses, else 26.
int GcConnStatus();
// A replay's recorded connected or connect-failed event of the channel: a replayed account
// attempt is no longer in progress (a replay makes no connection of its own; its attempts
// stay in progress from the connect until the recording says how they ended).
void GcConnReplayedOutcome(uint32_t channel);
void GcConnShutdownChannel(uint32_t channel);
void GcConnAddRef(GcConnRecord* record);
void GcConnRelease(GcConnRecord* record);
// The dispatcher takes the record of a connected event (and the reference the event holds);
// false when the manager has stopped and dropped that reference already.
bool GcConnClaim(GcConnRecord* record, uint32_t connectionId);
// Stops the manager: cancels lookups and pending connects, forgets the event context and
// shuts every connection down.
void GcConnStop();
// Waits (bounded) until no record and no lookup is outstanding; false on time-out.
bool GcConnWait(uint32_t timeoutMs);

// Dispatcher.
struct GcProtocol;
// The registered command channel of protocol 0 or 3 (all null when none).
const GcProtocol* GcSrvGetProtocol(uint32_t channel);
void GcSrvRegister();
void GcSrvUnregister();
void GcSrvShutdownSockets();
void GcSrvCloseAll();
