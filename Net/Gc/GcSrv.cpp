// GcSrv: the connection-event dispatcher. Takes the connection manager's posted events on
// the main thread and hands them to the command channel of the connection's protocol; one
// record per connection it knows, holding a reference to the manager's record.
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"

#include <cstring>
#include <new>

namespace {

// Turns posted connection events into calls of the callback installed for the connection's
// channel. OnEvent creates a SrvRecord at the connected event, finds it again by connection id for
// data and disconnection, and frees it at the closed event; GcSrvCloseAll frees whatever is left.
// The records, the protocol table and the listener flag share one Dispatcher. A protocol has to be
// set before its connections arrive, because Call refuses them otherwise.
const char kSrc[] = "GcSrv";

// In playback socket and conn stay null: the callbacks still run, but there is nothing to shut
// down or release.
struct SrvRecord {
    uint32_t id = 0;
    ExeSocket* socket = nullptr;
    GcConnRecord* conn = nullptr;
    // Handed by address to each callback for this connection, so the protocol can keep its own
    // state here between events.
    uintptr_t word = 0;
    uint32_t channel = 0;
};

struct Dispatcher {
    Array<SrvRecord*> records;
    // Indexed directly by channel; the asserts admit only 0 and 3.
    GcProtocol protocols[4] = {};
    bool registered = false;
};

Dispatcher& D() {
    static Dispatcher s_dispatcher;
    return s_dispatcher;
}

const GcProtocol& Protocol(uint32_t channel) {
    ED_ASSERT(channel == 0 || channel == 3, kSrc, __LINE__);
    return D().protocols[channel];
}

// A zero result makes OnEvent shut the socket down after a connected or data event; for the other
// events the result is not used.
int Call(uint32_t channel, uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    const GcProtocol& p = Protocol(channel);
    if (!p.callback) {
        // No command channel for this protocol: refuse connections, ignore the rest.
        return event == kGcProtoConnected ? 0 : 1;
    }
    return p.callback(event, socket, size, data, word);
}

// Linear search by connection id. The index serves RemoveAtSwap and is left untouched when nothing
// is found.
SrvRecord* Find(uint32_t id, uint32_t* index) {
    Dispatcher& d = D();
    for (uint32_t k = 0; k < d.records.Count(); ++k)
        if (d.records[k]->id == id) {
            if (index) *index = k;
            return d.records[k];
        }
    return nullptr;
}

// Records are built by placement new in MemAlloc memory, so the destructor and MemFree are called
// separately instead of delete.
void Free(SrvRecord* r) {
    r->~SrvRecord();
    MemFree(r);
}

void OnEvent(const EvtMessage* msg, const void* payload) {
    const auto* head = static_cast<const GcPostedHeader*>(payload);
    const uint8_t* data = static_cast<const uint8_t*>(payload) + sizeof(GcPostedHeader);
    const uint32_t size = head->size;
    if (head->code == kGcEventPortalNotice) {
        GcEvents().stopDispatch(msg);
        GcPortalNoticeReceived(data, size);
        GcRunRequests();
        return;
    }
    // Returns without stopDispatch, leaving codes outside this range to other listeners. A break
    // inside the switch, by contrast, still ends the dispatch and runs the waiting requests.
    if (head->code < kGcEventConnectFailed || head->code > kGcEventAddresses) return;
    Dispatcher& d = D();
    switch (head->code) {
    case kGcEventConnectFailed: {
        if (size < 4) break;
        uint32_t channel;
        std::memcpy(&channel, data, 4);
        if (GcEvents().isPlayback()) GcConnReplayedOutcome(channel);
        // A failed connection has no record, so the callback gets a throwaway word.
        uintptr_t word = 0;
        Call(channel, kGcProtoConnectFailed, nullptr, 0, nullptr, &word);
        break;
    }
    case kGcEventConnected: {
        if (size != sizeof(GcConnected)) break;
        GcConnected c;
        std::memcpy(&c, data, sizeof c);
        if (GcEvents().isPlayback()) GcConnReplayedOutcome(c.channel);
        // A live connection must first be claimed from the manager; when that fails, no record is
        // made and the protocol hears nothing. Playback has no manager record to claim.
        if (!GcEvents().isPlayback() && !GcConnClaim(c.record, c.connectionId)) {
            MemZero(&c, sizeof c);
            break;
        }
        void* mem = MemAlloc(sizeof(SrvRecord), 0, kSrc, __LINE__);
        SrvRecord* r = new (mem) SrvRecord();
        r->id = c.connectionId;
        r->channel = c.channel;
        if (!GcEvents().isPlayback()) {
            r->socket = c.socket;
            r->conn = c.record;
        }
        d.records.Add(r);
        // A refusal only shuts the socket down; the record stays until the closed event.
        if (!Call(r->channel, kGcProtoConnected, r->socket, size, &c, &r->word) && r->socket)
            ExeSocketShutdown(r->socket, 1);
        MemZero(&c, sizeof c);
        break;
    }
    case kGcEventDisconnected: {
        SrvRecord* r = Find(head->word, nullptr);
        if (!r) break;
        Call(r->channel, kGcProtoDisconnected, r->socket, 0, nullptr, &r->word);
        // The record is not freed here: the closed event posted now does that when it is
        // dispatched, so the protocol sees disconnected before closed.
        GcEvents().post(GcEvents().contextCurrent(), head->word, kGcEventClosed, nullptr, 0);
        break;
    }
    case kGcEventClosed: {
        uint32_t index = 0;
        SrvRecord* r = Find(head->word, &index);
        if (!r) break;
        Call(r->channel, kGcProtoClosed, r->socket, 0, nullptr, &r->word);
        if (r->conn) GcConnRelease(r->conn);
        // The last record fills the gap, so order is not kept: removing index 1 of 4 moves record
        // 3 there.
        d.records.RemoveAtSwap(index);
        Free(r);
        break;
    }
    case kGcEventData: {
        SrvRecord* r = Find(head->word, nullptr);
        if (!r) break;
        if (!Call(r->channel, kGcProtoData, r->socket, size, data, &r->word) && r->socket)
            ExeSocketShutdown(r->socket, 1);
        break;
    }
    default: break;
    }
    GcEvents().stopDispatch(msg);
    GcRunRequests();
}

} // namespace

void GcSrvSetProtocol(uint32_t channel, const GcProtocol* protocol) {
    ED_ASSERT(channel == 0 || channel == 3, kSrc, __LINE__);
    // Stored as a copy, so the caller's structure need not outlive the call; null empties the
    // slot.
    D().protocols[channel] = protocol ? *protocol : GcProtocol{};
}

const GcProtocol* GcSrvGetProtocol(uint32_t channel) { return &Protocol(channel); }

void GcSrvRegister() {
    Dispatcher& d = D();
    // Keeps a second call from adding OnEvent as a listener twice.
    if (d.registered) return;
    GcEvents().listenPosted(&OnEvent, 1);
    d.registered = true;
}

void GcSrvUnregister() {
    Dispatcher& d = D();
    if (!d.registered) return;
    GcEvents().unlistenPosted(&OnEvent);
    d.registered = false;
}

// Removes no records; that is left to the closed events or to GcSrvCloseAll.
void GcSrvShutdownSockets() {
    for (SrvRecord* r : D().records)
        if (r->socket) ExeSocketShutdown(r->socket, 1);
}

void GcSrvCloseAll() {
    Dispatcher& d = D();
    while (!d.records.Empty()) {
        SrvRecord* r = d.records[d.records.Count() - 1];
        // Taken off the list before its callback runs, so Find no longer returns a record about to
        // be freed.
        d.records.RemoveLast();
        Call(r->channel, kGcProtoClosed, r->socket, 0, nullptr, &r->word);
        if (r->conn) GcConnRelease(r->conn);
        Free(r);
    }
}
