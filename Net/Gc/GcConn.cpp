// GcConn: the connection manager (see GcConn.h). Entered from the main thread and from the
// platform's socket and lookup threads; all state behind one lock; leaves the lock only by
// posting events to the captured main context.
#include "Net/Gc/GcConn.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Url.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Os/OsLock.h"
#include "Net/Gc/GcTest.h"

#include <atomic>
#include <cstring>
#include <new>

// Keeps a counted record per connection attempt and turns socket and lookup callbacks into events
// posted to the main context. GcConnConnect starts a host lookup or an account attempt, LookupDone
// carries on from the lookup, and SocketNotify reports the outcome, the data and the close. The
// manager's reference ends with the final failure or the close; a second one travels with the
// connected event until GcConnClaim hands it over. GcConnInit must run first to capture the
// context, and GcConnStop must precede GcConnWait.
struct GcConnRecord {
    uint32_t refs = 1;
    // Never 0, and unique among the live records; it tags the data and disconnect events.
    uint32_t id = 0;
    uint32_t channel = 0;
    uint32_t connectId = 0;   // the pending connect operation, 0 once connected
    ExeSocket* socket = nullptr;
    // Attempts left after the current one: a game connection starting with 2 is tried three times
    // at most.
    uint32_t retries = 0;
    ExeSockAddr address{};
    Array<uint8_t> preamble;
    bool unclaimed = false;   // its connected event is posted, the dispatcher has not taken it
};

namespace {

const char kSrc[] = "GcConn";
constexpr uint32_t kSocketBuffer = 65535;
// Largest payload of a posted event (its record length is 16 bits with a 12-byte header).
constexpr uint32_t kPostMax = 0xFFFF - 12 - 8;

struct Manager {
    OsLock lock;
    EvtContext* context = nullptr;
    uint32_t port = kGcDefaultPort;
    Lcg lcg;
    // 1 means that no set is chosen yet; while it holds, GcConnConnect starts no lookup.
    uint32_t currentSet = 1;
    uint32_t lookupMask = 0;
    Array<ExeSockAddr> addresses;
    ExeSockAddr preferred{};
    // While set, the addresses hold the override alone, and lookup results and set changes leave
    // them as they are.
    bool overridden = false;
    // A replaying context: its connections' events come from the recording, so it makes no
    // account or game connection and no host lookup of its own.
    bool playback = false;
    // In a replay: an account connection the recorded run was waiting for, until the
    // recording's connected or connect-failed event of the account channel comes.
    bool replayPending = false;
    // Not an owning reference. It stays set once the account connection is up, so StartAccount
    // opens no second one until it closes or the set changes.
    GcConnRecord* pending = nullptr;
    Array<GcConnRecord*> records;
    uint32_t lastId = 0;
    // Live records plus running lookups; atomic because GcConnWait polls it without the lock.
    std::atomic<int32_t> outstanding{0};
    Manager() { addresses.SetStep(10); }
};

Manager& M() {
    static Manager s_manager;
    return s_manager;
}

bool IsZero(const ExeSockAddr& a) {
    static const ExeSockAddr zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

uint32_t SocketNotify(ExeSocket* socket, ExeSocketEvent kind, void* notice, uintptr_t* userWord);
void LookupDone(void* user, const wchar_t* host, uint32_t count, const ExeSockAddr* addrs);

// Callers hold the lock, so nothing more is posted once GcConnStop has cleared the context. A
// result of 0 means the event was not delivered.
int Post(Manager& m, uint32_t code, uint32_t word, const void* payload, uint32_t size) {
    if (!m.context) return 0;
    return GcEvents().post(m.context, word, code, payload, size);
}

bool IdInUse(Manager& m, uint32_t id) {
    for (GcConnRecord* r : m.records)
        if (r->id == id) return true;
    return false;
}

GcConnRecord* NewRecord(Manager& m, uint32_t channel, uint32_t retries, const ExeSockAddr& address,
                        const void* preamble, uint32_t size) {
    ED_ASSERT(m.lock.HeldByCaller(), kSrc, __LINE__);
    void* mem = MemAlloc(sizeof(GcConnRecord), 0, kSrc, __LINE__);
    GcConnRecord* r = new (mem) GcConnRecord();
    // Skips 0 when the counter wraps, and any id a long-lived record still holds.
    do {
        m.lastId = m.lastId + 1 == 0 ? 1 : m.lastId + 1;
    } while (IdInUse(m, m.lastId));
    r->id = m.lastId;
    r->channel = channel;
    r->retries = retries;
    r->address = address;
    r->preamble.SetStep(256);
    // The record keeps its own copy of the preamble, because a retry sends it again after the
    // caller's buffer is gone.
    if (size) {
        r->preamble.Grow(size, size);
        MemCopy(r->preamble.Data(), preamble, size);
    }
    m.records.Add(r);
    m.outstanding.fetch_add(1);
    return r;
}

void FailAttempt(Manager& m, GcConnRecord* r);

// The record may already be freed on return, since a connect that cannot start runs through
// FailAttempt; callers must not touch it afterwards.
void Connect(Manager& m, GcConnRecord* r) {
    ED_ASSERT(m.lock.HeldByCaller(), kSrc, __LINE__);
    uint32_t id = 0;
    const uint32_t error = ExeSocketConnect(&id, &r->address, &SocketNotify, 0, reinterpret_cast<uintptr_t>(r),
                                            r->preamble.Data(), r->preamble.Count(), 0, 0, kSocketBuffer,
                                            kSocketBuffer);
    r->connectId = id;
    if (id == 0) {
        // The connect could not even start: the same road as a failed attempt.
        LogPrintfA(LogProblem, "Connection to the %s server could not start (%u)", r->channel == 3 ? "auth" : "game",
                   error);
        FailAttempt(m, r);
    }
}

// Dropping the last reference closes the socket and frees the record, so no caller may use it
// after releasing its own reference. The outstanding count falls last, once the memory is gone.
void ReleaseLocked(Manager& m, GcConnRecord* r) {
    ED_ASSERT(r->refs > 0, kSrc, __LINE__);
    if (--r->refs) return;
    for (uint32_t k = 0; k < m.records.Count(); ++k)
        if (m.records[k] == r) {
            m.records.RemoveAtSwap(k);
            break;
        }
    if (m.pending == r) m.pending = nullptr;
    if (r->socket) ExeSocketClose(r->socket);
    r->~GcConnRecord();
    MemFree(r);
    m.outstanding.fetch_sub(1);
}

// A connect that failed (or a connection closed before use): retry on the same address
// while retries are left, else report it and drop the manager's reference.
void FailAttempt(Manager& m, GcConnRecord* r) {
    r->connectId = 0;
    // After GcConnStop the context is null, so a failure then ends the attempt even with retries
    // left.
    if (m.context && r->retries) {
        // A retry keeps the attempt pending, so that requests wait for its outcome instead
        // of failing as unreachable while it runs.
        --r->retries;
        LogPrintfA(LogProblem, "Retrying %s server connection", r->channel == 3 ? "auth" : "game");
        Connect(m, r);
        return;
    }
    if (m.pending == r) m.pending = nullptr;
    if (m.context) {
        // The channel is copied into the event before the release below, which may free the
        // record.
        const uint32_t channel = r->channel;
        Post(m, kGcEventConnectFailed, 0, &channel, 4);
    }
    ReleaseLocked(m, r);
    // Forgetting the preferred address lets the next account attempt choose another, unless the
    // caller offers it again.
    m.preferred = ExeSockAddr{};
}

// Releases nothing itself: the manager's reference falls later, when the socket notice arrives.
void ShutdownOrCancel(GcConnRecord* r) {
    if (r->socket)
        ExeSocketShutdown(r->socket, 1);
    else if (r->connectId)
        ExeSocketPostCheck(&SocketNotify, r->connectId);
}

void StartAccount(Manager& m) {
    ED_ASSERT(m.lock.HeldByCaller(), kSrc, __LINE__);
    if (m.pending || m.addresses.Empty()) return;
    if (m.playback) {
        m.replayPending = true;
        return;
    }
    // An index equal to the count means the preferred address is not in the list; one is then
    // drawn at random, for example 7 % 3 = 1.
    uint32_t index = m.addresses.Count();
    if (!IsZero(m.preferred))
        for (uint32_t k = 0; k < m.addresses.Count(); ++k)
            if (std::memcmp(&m.addresses[k], &m.preferred, sizeof(ExeSockAddr)) == 0) {
                index = k;
                break;
            }
    if (index == m.addresses.Count()) index = m.lcg.Next() % m.addresses.Count();
    uint8_t preamble[kGcAuthPreambleSize];
    GcConnAuthPreamble(preamble);
    GcConnRecord* r = NewRecord(m, 3, kGcAuthRetries, m.addresses[index], preamble, sizeof preamble);
    // Set before Connect, because a connect that fails at once clears it again; set afterwards, it
    // could point at a freed record.
    m.pending = r;
    Connect(m, r);
}

void StartLookup(Manager& m) {
    ED_ASSERT(m.lock.HeldByCaller(), kSrc, __LINE__);
    const uint32_t bit = 1u << m.currentSet;
    if (m.playback) {
        m.replayPending = true;
        return;
    }
    // One lookup per set at a time; a second request simply waits for the running one.
    if (m.lookupMask & bit) return;
    ED_ASSERT(m.currentSet == 0, kSrc, __LINE__);
    m.lookupMask |= bit;
    wchar_t host[128];
    DnsNameBuild(0, UrlGetSettings().accountServerPrefix, 1, kGcProgramId, 128, host, GcGetFqdn());
    // Counted before the lookup starts, so that LookupDone always has a count to take back.
    m.outstanding.fetch_add(1);
    uint32_t key = 0;
    // The set number travels as the user value, so LookupDone can recognise an answer for a set no
    // longer current.
    ExeAddrLookup(&key, &LookupDone, host, m.port, reinterpret_cast<void*>(uintptr_t(m.currentSet)));
}

void LookupDone(void* user, const wchar_t* host, uint32_t count, const ExeSockAddr* addrs) {
    (void)host;
    Manager& m = M();
    const uint32_t set = uint32_t(reinterpret_cast<uintptr_t>(user));
    {
        OsLockGuard g(m.lock);
        // Cleared even when the answer is ignored below, otherwise the set could not be looked up
        // again.
        m.lookupMask &= ~(1u << set);
        if (set == m.currentSet && m.context && !m.overridden) {
            m.addresses.Truncate(0);
            for (uint32_t k = 0; k < count; ++k) m.addresses.Add(addrs[k]);
            if (count == 0) LogPrintfA(LogProblem, "Auth server lookup gave no address");
            // Runs under the same lock hold that cleared the lookup bit, so GcConnStatus sees no
            // gap between the lookup and the attempt.
            StartAccount(m);
            Post(m, kGcEventAddresses, 0, nullptr, 0);
        }
    }
    // Done after the lock is released, so GcConnWait cannot finish while this callback still uses
    // the manager.
    m.outstanding.fetch_sub(1);
}

uint32_t SocketNotify(ExeSocket* socket, ExeSocketEvent kind, void* notice, uintptr_t* userWord) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    switch (kind) {
    case ExeSocketEvent::ConnectFailed: {
        auto* cn = static_cast<ExeSocketConnectNotice*>(notice);
        // No connected socket carries the record yet, so it comes back through the connect
        // notice's user word.
        FailAttempt(m, reinterpret_cast<GcConnRecord*>(cn->userWord));
        return 0;
    }
    case ExeSocketEvent::Connected: {
        auto* cn = static_cast<ExeSocketConnectNotice*>(notice);
        *userWord = cn->userWord;
        GcConnRecord* r = reinterpret_cast<GcConnRecord*>(cn->userWord);
        r->connectId = 0;
        r->socket = socket;
        GcConnected c{};
        c.socket = socket;
        c.record = r;
        c.address = r->address;
        c.channel = r->channel;
        c.connectionId = r->id;
        GcRandomFill(sizeof c.key, c.key);
        const int posted = Post(m, kGcEventConnected, 0, &c, sizeof c);
        // The event now carries the key, so the copy on the stack is wiped whether or not the post
        // succeeded.
        MemZero(c.key, sizeof c.key);
        if (!posted) return 0;
        // Safe to do after posting, because GcConnClaim needs the lock held here and so cannot see
        // the record before it is marked unclaimed.
        ++r->refs; // held by the dispatcher
        r->unclaimed = true;
        return 1;
    }
    case ExeSocketEvent::Closed: {
        GcConnRecord* r = reinterpret_cast<GcConnRecord*>(*userWord);
        if (!r) return 0;
        if (m.pending == r) m.pending = nullptr;
        // Only the id is posted, as the record may be freed by the release that follows.
        Post(m, kGcEventDisconnected, r->id, nullptr, 0);
        ReleaseLocked(m, r);
        return 0;
    }
    case ExeSocketEvent::Data: {
        GcConnRecord* r = reinterpret_cast<GcConnRecord*>(*userWord);
        auto* dn = static_cast<ExeSocketDataNotice*>(notice);
        if (!r) return 0;
        // What does not fit one posted record stays in the socket's buffer for the next notice.
        const uint32_t n = dn->length < kPostMax ? dn->length : kPostMax;
        if (!Post(m, kGcEventData, r->id, dn->data, n)) return 0;
        // Set only after a successful post. With 70000 bytes waiting, 65515 are consumed and 4485
        // remain.
        dn->consumed = n;
        return 1;
    }
    default: return 1;
    }
}

} // namespace

// Four fixed bytes, then three little-endian words. Build 36850 is 0x8FF2 and goes out as F2 8F 00
// 00.
void GcConnAuthPreamble(uint8_t out[kGcAuthPreambleSize]) {
    const uint32_t build = kGcBuildNumber, program = kGcProgramId, last = 4;
    out[0] = 0;
    out[1] = 4;
    out[2] = 12;
    out[3] = 0;
    for (int k = 0; k < 4; ++k) {
        out[4 + k] = uint8_t(build >> (8 * k));
        out[8 + k] = uint8_t(program >> (8 * k));
        out[12 + k] = uint8_t(last >> (8 * k));
    }
}

// Must be called on the thread whose event context is to receive the events. The addresses and the
// override are left alone, so an override set earlier survives.
void GcConnInit(uint32_t port) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    m.context = GcEvents().contextCurrent();
    m.playback = GcEvents().isPlayback() != 0;
    m.replayPending = false;
    if (m.playback) LogPrintfA(LogInfo, "Connections: a replay makes no connection of its own\n");
    m.port = port;
    uint32_t seed = 0;
    GcRandomFill(sizeof seed, &seed);
    m.lcg.Seed(seed);
    m.currentSet = 1;
    m.lookupMask = 0;
    m.pending = nullptr;
}

// Passing set 1 keeps the current set. The first call with set 0 changes the set from 1, starts a
// lookup when no override is present, and returns true.
bool GcConnConnect(uint32_t set, const ExeSockAddr* preferred) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    bool changed = false;
    if (set != m.currentSet && set != 1) {
        m.currentSet = set;
        // Dropped so that the old set's connection, still shutting down, does not block an attempt
        // on the new one.
        m.pending = nullptr;
        for (GcConnRecord* r : m.records)
            if (r->channel == 3) ShutdownOrCancel(r);
        if (!m.overridden) m.addresses.Truncate(0);
        changed = true;
    }
    if (!m.overridden) m.preferred = preferred ? *preferred : ExeSockAddr{};
    if (!m.addresses.Empty())
        StartAccount(m);
    else if (m.currentSet != 1)
        StartLookup(m);
    return changed;
}

// Null clears the override silently, while unreadable text also logs. The address list is kept in
// both cases, and no connection is started here.
void GcSetAuthServer(const wchar_t* text) {
    Manager& m = M();
    ExeSockAddr a{};
    if (!text || !ExeAddrParse(&a, text, kGcDefaultPort)) {
        OsLockGuard g(m.lock);
        m.overridden = false;
        if (text) LogPrintfW(LogProblem, L"AuthSrv (%s) is not an address; using the normal lookup", text);
        return;
    }
    LogPrintfW(LogInfo, L"AuthSrv (%s)", text);
    OsLockGuard g(m.lock);
    m.addresses.Truncate(0);
    m.addresses.Add(a);
    m.overridden = true;
}

void GcConnConnectGame(uint32_t channel, const ExeSockAddr* address, const void* preamble, uint32_t size) {
    ED_ASSERT(channel == 0 && address != nullptr, kSrc, __LINE__);
    ED_ASSERT(size == 0 || preamble != nullptr, kSrc, __LINE__);
    Manager& m = M();
    OsLockGuard g(m.lock);
    if (m.playback || GcEvents().isPlayback()) return;
    // Works on a copy, because the port the caller gave is replaced by the manager's own.
    ExeSockAddr a = *address;
    ExeAddrSetPort(uint16_t(m.port), &a);
    GcConnRecord* r = NewRecord(m, channel, kGcGameRetries, a, preamble, size);
    // Game records never become the pending one, so GcConnStatus does not reflect them.
    Connect(m, r);
}

int GcConnStatus() {
    Manager& m = M();
    OsLockGuard g(m.lock);
    if (m.lookupMask || m.pending || m.replayPending) return -1;
    return m.addresses.Empty() ? kGcResultNoAddress : kGcResultUnreachable;
}

void GcConnReplayedOutcome(uint32_t channel) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    if (m.playback && channel == 3) m.replayPending = false;
}

void GcConnShutdownChannel(uint32_t channel) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    for (GcConnRecord* r : m.records)
        if (r->channel == channel) ShutdownOrCancel(r);
}

// The caller must already hold a reference, since the record is used without checking that it is
// still listed.
void GcConnAddRef(GcConnRecord* record) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    ++record->refs;
}

void GcConnRelease(GcConnRecord* record) {
    ED_ASSERT(record != nullptr, kSrc, __LINE__);
    Manager& m = M();
    OsLockGuard g(m.lock);
    ReleaseLocked(m, record);
}

// Searches the list instead of reading the given pointer, because the record may already be freed.
// The id tells it from a newer record at the same address, and the cleared flag makes a second
// claim fail.
bool GcConnClaim(GcConnRecord* record, uint32_t connectionId) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    for (GcConnRecord* r : m.records)
        if (r == record && r->id == connectionId && r->unclaimed) {
            r->unclaimed = false;
            return true;
        }
    return false;
}

void GcConnStop() {
    Manager& m = M();
    // Both cancels come before the lock is taken; SocketNotify and LookupDone take it themselves.
    ExeSocketPostCheck(&SocketNotify, 0);
    ExeAddrCancelLookups(&LookupDone, 0);
    OsLockGuard g(m.lock);
    // From here on nothing is posted and no failed attempt is retried.
    m.context = nullptr;
    m.replayPending = false;
    for (GcConnRecord* r : m.records) ShutdownOrCancel(r);
    // A connection whose connected event is still queued is never taken by the dispatcher
    // now: its reference is dropped here, and the event finds no record to claim.
    for (uint32_t k = m.records.Count(); k-- > 0;) {
        // Walking backwards is needed because a release may move the last record into this slot,
        // and that one has been visited already.
        GcConnRecord* r = m.records[k];
        if (!r->unclaimed) continue;
        r->unclaimed = false;
        ReleaseLocked(m, r);
    }
}

bool GcConnWait(uint32_t timeoutMs) {
    Manager& m = M();
    {
        OsLockGuard g(m.lock);
        ED_ASSERT(m.context == nullptr, kSrc, __LINE__);
    }
    // Polls without the lock so the callbacks can finish. The time is checked in steps of 10 ms: a
    // limit of 25 gives up after three sleeps, and a limit of 0 fails at once if anything is open.
    for (uint32_t waited = 0; m.outstanding.load() > 0; waited += 10) {
        if (waited >= timeoutMs) {
            LogPrintfA(LogProblem, "Connections still open after %u ms at shutdown", timeoutMs);
            return false;
        }
        ExeSleep(10);
    }
    return true;
}

uint32_t GcConnAddressCount() {
    Manager& m = M();
    OsLockGuard g(m.lock);
    return m.addresses.Count();
}

bool GcConnAddress(uint32_t index, ExeSockAddr* out) {
    Manager& m = M();
    OsLockGuard g(m.lock);
    // The list may have shrunk since the caller asked for the count, as each call takes the lock
    // separately.
    if (index >= m.addresses.Count()) return false;
    *out = m.addresses[index];
    return true;
}

bool GcConnIsOverridden() {
    Manager& m = M();
    OsLockGuard g(m.lock);
    return m.overridden;
}

int32_t GcConnOutstanding() { return M().outstanding.load(); }
