// GcApi: the connection client: start and stop, the request queue and its runner,
// cancelling, and the events posted to the main thread. Main thread only; no lock.
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcPortal.h"
#include "Net/Msg/Msg.h"

#include <cstddef>

namespace {

const char kSrc[] = "GcApi";
// Shutdown waits at most this long for the last connection to close.
constexpr uint32_t kShutdownWaitMs = 15000;

// The link's place in a request (GcRequest has a virtual table, so offsetof is only
// conditionally supported; every compiler we build with supports it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t kLinkOffset = static_cast<uint32_t>(offsetof(GcRequest, link));
#pragma GCC diagnostic pop

struct Client {
    List<GcRequest> queue{kLinkOffset};
    uint32_t serial = 0;
    EvtContext* context = nullptr;
    bool portalInitialized = false;
    bool replaying = false; // a recorded run is replayed: the portal library is not loaded
    wchar_t portal[260] = {};
    MsgFlushQueue* flushQueue = nullptr;
    bool fqdn = true;
    bool nofqdn = false;
    bool running = false;
};

Client& C() {
    static Client s_client;
    return s_client;
}

const ExeSockAddr* GoodAddress() {
    const GcProtocol* p = GcSrvGetProtocol(3);
    return p->goodAddress ? p->goodAddress() : nullptr;
}

void Destroy(GcRequest* r) {
    if (C().queue.IsLinked(r)) C().queue.Remove(r);
    delete r;
}

// Runs the first request; returns when it waits or has been completed and freed.
void RunOne(GcRequest* r) {
    for (;;) {
        if (r->result != 0 || r->state == kGcStateAnswered) {
            const bool loginChange = r->result == 14;
            // Out of the queue first: completing may queue (and so run) other requests.
            C().queue.Remove(r);
            r->Complete();
            if (loginChange || (r->kind & kGcKindLoginState)) GcPostLoginState();
            Destroy(r);
            return;
        }
        const uint32_t before = r->state;
        switch (r->state) {
        case kGcStateNew:
            if (!r->Start()) return;
            r->state = kGcStateStarted;
            break;
        case kGcStateStarted: {
            const int status = GcChannelStatus(r->channel, &r->connectionId);
            if (status == -1) return;
            if (status == 0) {
                r->Execute();
                r->state = kGcStateExecuting;
            } else {
                r->result = status;
            }
            break;
        }
        case kGcStateExecuting: {
            uint32_t id = 0;
            const int status = GcChannelStatus(r->channel, &id);
            if (status != 0)
                r->result = status == -1 ? kGcResultLost : status;
            else if (id == r->connectionId)
                return; // the answer is awaited
            else
                r->result = kGcResultLost; // the connection changed under the request
            break;
        }
        default: ED_ASSERT(false, kSrc, __LINE__);
        }
        ED_ASSERT(r->result != 0 || r->state != before, kSrc, __LINE__);
    }
}

} // namespace

int GcRequest::Start() {
    GcConnConnect(0, GoodAddress());
    return 1;
}

void GcSetStartOptions(const GcStartOptions& options) {
    C().nofqdn = options.nofqdn;
    if (options.authsrv) GcSetAuthServer(options.authsrv);
    StrCopyW(C().portal, options.portal ? options.portal : L"", 260);
}

bool GcGetFqdn() { return C().fqdn; }

int GcInitialize(uint32_t port) {
    Client& c = C();
    ED_ASSERT(!c.running, kSrc, __LINE__);
    c.context = GcEvents().contextCurrent();
    ED_ASSERT(c.context != nullptr, kSrc, __LINE__);
    c.flushQueue = MsgFlushQueueCreate(0);
    bool fatal = false;
    c.replaying = GcEvents().isPlayback() != 0;
    if (c.replaying) {
        // A replay talks to no portal: its notices come from the recording.
        GcPortalSetCalls(GcPortalReplayCalls());
        GcPortalReadForReplay();
        LogPrintfA(LogInfo, "Portal: a replay loads no portal library");
    } else {
        c.portalInitialized = GcPortalLoad(c.portal, &fatal);
    }
    if (fatal) {
        // The library cannot be written without installation rights: the program stops.
        MsgFlushQueueDestroy(c.flushQueue);
        c.flushQueue = nullptr;
        c.context = nullptr;
        return 0;
    }
    LogPrintfA(LogInfo, "Portal initialized = %u", c.portalInitialized ? 1u : 0u);
    c.fqdn = !c.nofqdn;
    GcAuthRegister();
    GcGameRegister();
    GcConnInit(port);
    GcSrvRegister();
    c.running = true;
    GcConnConnect(0, GoodAddress());
    return 1;
}

void GcShutdown() {
    Client& c = C();
    while (GcRequest* r = c.queue.First()) Destroy(r);
    if (!c.running) return;
    if (c.flushQueue) MsgFlushQueueRun(c.flushQueue);
    GcSrvShutdownSockets();
    GcConnStop();
    if (c.portalInitialized) GcPortalStartCleanup();
    GcSrvCloseAll();
    GcConnWait(kShutdownWaitMs);
    GcSrvUnregister();
    GcAuthUnregister();
    GcGameUnregister();
    if (c.portalInitialized) GcPortalUnload();
    if (c.replaying) GcPortalSetCalls(nullptr);
    c.portalInitialized = false;
    c.replaying = false;
    MsgFlushQueueDestroy(c.flushQueue);
    c.flushQueue = nullptr;
    c.context = nullptr;
    c.running = false;
}

void GcQueueRequest(GcRequest* request) {
    ED_ASSERT(request != nullptr, kSrc, __LINE__);
    Client& c = C();
    if (!c.running) {
        // Outside the client's life (before the start, after the shutdown) there is no
        // connection and no context to complete into: the request is destroyed unrun, as the
        // shutdown destroys the queued ones, so that it never runs on a later start.
        LogPrintfA(LogProblem, "Connection client not running: request 0x%08x dropped", request->kind);
        delete request;
        return;
    }
    c.serial = c.serial + 1 == 0 ? 1 : c.serial + 1;
    request->serial = c.serial;
    c.queue.InsertTail(request);
    GcRunRequests();
}

void GcCancelRequests(uint32_t number) {
    if (number == 1) {
        // A login may still be with the portal library.
        if (const GcPortalCalls* portal = GcPortalGetCalls()) portal->cancelLogin(1);
    }
    GcMarkCancelled(number);
    GcRunRequests();
}

void GcRunRequests() {
    Client& c = C();
    while (GcRequest* r = c.queue.First()) {
        RunOne(r);
        if (c.queue.First() == r) return;
    }
}

void GcFlushMessages() {
    Client& c = C();
    if (c.flushQueue && MsgFlushQueueSecondsUntilDue(c.flushQueue) <= 0.0f) MsgFlushQueueRun(c.flushQueue);
}

void GcMarkCancelled(uint32_t mask) {
    Client& c = C();
    for (GcRequest* r = c.queue.First(); r; r = c.queue.Next(r))
        if ((r->kind & mask & 0xFFFF0000u) || (r->kind & 0xFFFFu) == mask) r->result = kGcResultCancelled;
    if (mask & kGcKindLeaveGame) {
        const GcProtocol* p = GcSrvGetProtocol(0);
        if (p->leave) p->leave();
    }
}

GcRequest* GcFindRequest(uint32_t serial) {
    Client& c = C();
    for (GcRequest* r = c.queue.First(); r; r = c.queue.Next(r))
        if (r->serial == serial) return r;
    return nullptr;
}

int GcChannelStatus(uint32_t channel, uint32_t* connectionId) {
    ED_ASSERT(channel == 0 || channel == 3, kSrc, __LINE__);
    uint32_t id = 0;
    const GcProtocol* p = GcSrvGetProtocol(channel);
    int status;
    if (p->status)
        status = p->status(&id);
    else
        status = channel == 3 ? GcConnStatus() : 0;
    if (connectionId) *connectionId = id;
    return status;
}

void GcPostLoginState() {
    // Logged in means both: the account connection is logged in and a character is chosen.
    const GcProtocol* p = GcSrvGetProtocol(3);
    wchar_t character[20];
    GcGetCurrentCharacterName(character, 20);
    const uint32_t loggedIn = character[0] && p->loggedIn && p->loggedIn() ? 1u : 0u;
    GcPost(kGcEventLoginState, 0, &loggedIn, 4);
}

uint32_t GcIsAuthServerConnected() {
    const GcProtocol* p = GcSrvGetProtocol(3);
    return p && p->loggedIn ? p->loggedIn() : 0;
}

int GcPost(uint32_t code, uint32_t word, const void* payload, uint32_t size) {
    Client& c = C();
    if (!c.context) return 0;
    return GcEvents().post(c.context, word, code, payload, size);
}

MsgFlushQueue* GcGetFlushQueue() { return C().flushQueue; }

// Test-only: the serial the next request follows.
void GcSetSerialForTest(uint32_t serial) { C().serial = serial; }
