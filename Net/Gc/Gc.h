// Gc: the connection client (prefix Gc), the one gateway between the client and its servers:
// the account server (message protocol 3) and the game server (protocol 0).
//
// Every operation that needs a server's answer is a GcRequest in one queue; requests run
// strictly one after another and each ends by posting a GcEvent to the main thread's event
// context. The connection manager (GcConn) owns the TCP connections and the account
// server's addresses; the connection-event dispatcher (GcSrv) hands its events to the
// command channel of each protocol, which registers itself with GcSrvSetProtocol.
//
// Threads and locks: the request queue, the dispatcher and the message connections belong
// to the main thread and take no lock. The connection manager is entered from the socket
// and lookup threads too and keeps its state behind one lock; it reaches the main thread
// only through posted events.
#pragma once

#include "Base/rtl/List.h"
#include "Exe/ExeAddr.h"

#include <cstdint>

struct ExeSocket;
struct MsgFlushQueue;

// ---- Events posted to the main thread (type 35 records {code, source word, size, payload}) ----

enum GcEvent : uint32_t {
    kGcEventConnectFailed = 4,  // u32 channel: an attempt failed after its retries
    kGcEventConnected = 5,      // GcConnected: a connection was established
    kGcEventDisconnected = 6,   // source = connection id
    kGcEventClosed = 7,         // source = connection id; the dispatcher freed its record
    kGcEventData = 8,           // source = connection id; the received bytes
    kGcEventAddresses = 9,      // account-server addresses are known
    kGcEventGreeting = 10,
    kGcEventLogin = 14,
    kGcEventMapServer = 29,
    kGcEventGameConnect = 30,
    kGcEventGameLost = 31,
    kGcEventLoginState = 43,    // u32 logged in
};

// Result codes of requests made by the connection client itself.
enum : int32_t {
    kGcResultOk = 0,
    kGcResultCancelled = 1,
    kGcResultLost = 7,
    kGcResultStoreTooLarge = 10,
    kGcResultNoAddress = 26,
    kGcResultUnreachable = 58,
};

// Request states.
enum : uint32_t {
    kGcStateNew = 0,
    kGcStateAnswered = 1,
    kGcStateStarted = 2,
    kGcStateExecuting = 3,
};

// Request kinds: bit 31 on every request, bit 30 on the district-population, map-server and
// game-connection requests, bit 28 set at run time when completion changes the login state;
// the low 16 bits are the request number.
enum : uint32_t {
    kGcKindRequest = 0x80000000u,
    kGcKindGameRoad = 0x40000000u,
    kGcKindLeaveGame = 0x20000000u, // in cancel masks only: also leave the game server
    kGcKindLoginState = 0x10000000u,
};

// The base of every request. Allocated by the operation that queues it (GcQueueRequest),
// destroyed by the queue runner after Complete.
class GcRequest {
public:
    GcRequest(uint32_t kind, uint32_t channel) : kind(kind), channel(channel) {}
    virtual ~GcRequest() = default;
    GcRequest(const GcRequest&) = delete;
    GcRequest& operator=(const GcRequest&) = delete;

    // Called on each run until it returns non-zero. The base makes sure the account-server
    // connection is being made and returns 1.
    virtual int Start();
    // Sends the request's messages.
    virtual void Execute() = 0;
    // Copies the result into the result record, applies the answer and posts the event.
    virtual void Complete() = 0;
    // A text (up to 2,048 characters) or an address the server sends for this request.
    virtual void OnString(const wchar_t* text) { (void)text; }
    virtual void OnAddress(const ExeSockAddr* address, uint32_t territory) {
        (void)address;
        (void)territory;
    }

    ListLink link;
    uint32_t kind;
    uint32_t channel;
    uint32_t state = kGcStateNew;
    int32_t result = 0;
    uint32_t connectionId = 0;
    uint32_t serial = 0;
};

// ---- Start options ---------------------------------------------------------------------------

// What the start-up hands over from the command line before GcInitialize: the "authsrv"
// string option (null when not given), the switch "nofqdn" and the "portal" string option
// (the portal login service's address; null or empty when not given).
struct GcStartOptions {
    const wchar_t* authsrv;
    bool nofqdn;
    const wchar_t* portal;
};
void GcSetStartOptions(const GcStartOptions& options);
// The switch "fqdn": set on by GcInitialize, off again when "nofqdn" was given. Host names
// of the servers end with a dot while it is on.
bool GcGetFqdn();

// ---- Connection client -------------------------------------------------------------------------

// Starts the connection client on the current (main) event context; `port` is the servers'
// TCP port. Loads the portal login library, registers the account and game channels and
// starts looking up the account server. Returns 0 only when the portal library could not be
// written for lack of installation rights (the program stops); else 1, also without a
// usable portal library.
int GcInitialize(uint32_t port);
// Destroys the queued requests without completing them, closes every connection, waits
// (bounded) until none is left, unregisters the channels and unloads the portal library.
void GcShutdown();
// Queues a request (taking ownership), gives it its serial and runs the queue.
void GcQueueRequest(GcRequest* request);
// Cancels the queued requests whose number is `number`, then runs the queue.
void GcCancelRequests(uint32_t number);
// Runs the queue: the first request, until it waits.
void GcRunRequests();
// Once per frame: flushes the message connections when their queue is due.
void GcFlushMessages();
// Marks requests cancelled: the kind shares a bit with the mask's upper 16 bits, or the
// kind's low 16 bits equal the whole mask. Bit 29 also leaves the game server.
void GcMarkCancelled(uint32_t mask);
// The queued request with this serial, or null.
GcRequest* GcFindRequest(uint32_t serial);
// Readiness of a channel for requests: 0 ready (writes the connection id), -1 wait, else a
// failure code. Channels other than 0 and 3 assert.
int GcChannelStatus(uint32_t channel, uint32_t* connectionId);
// Posts event 43 with the login state.
void GcPostLoginState();
// 1 while the account connection is logged in (what event 43 reports), else 0.
uint32_t GcIsAuthServerConnected();
// Posts an event on the main context; 0 when it could not be posted.
int GcPost(uint32_t code, uint32_t word, const void* payload, uint32_t size);
// The message flush queue shared by the message connections.
MsgFlushQueue* GcGetFlushQueue();

// ---- Command channels ----------------------------------------------------------------------------

// Events of the protocol callback.
enum : uint32_t {
    kGcProtoConnectFailed = 0,
    kGcProtoConnected = 1, // data: the GcConnected record; 0 refuses the connection
    kGcProtoDisconnected = 2,
    kGcProtoClosed = 3,
    kGcProtoData = 4,      // 0 fails the connection
};
// (event, socket, size, data, the handler's word) -> non-zero to go on.
using GcProtocolCallback = int (*)(uint32_t event, ExeSocket* socket, uint32_t size, const void* data,
                                   uintptr_t* word);

// What a command channel gives the connection client.
struct GcProtocol {
    GcProtocolCallback callback;
    // Readiness of the channel for requests (as GcChannelStatus); null: the connection
    // manager's status for channel 3, 0 for channel 0.
    int (*status)(uint32_t* connectionId);
    // Channel 0: leaves the game server (cancel masks with bit 29). May be null.
    void (*leave)();
    // Channel 3: 1 when the account connection is logged in. May be null.
    uint32_t (*loggedIn)();
    // Channel 3: the remembered good address offered to the connection manager. May be null.
    const ExeSockAddr* (*goodAddress)();
};
// Registers (or with null removes) the command channel of protocol 0 or 3.
void GcSrvSetProtocol(uint32_t channel, const GcProtocol* protocol);
