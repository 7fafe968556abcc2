// ExeAddr: socket address records and asynchronous host-name lookups. Lookups use the
// Windows Sockets asynchronous host lookup, whose replies arrive at the hidden window
// "IoLookupWnd" of the "ExeLookup" thread; each lookup's procedure is called exactly once,
// on that thread, with the addresses found (none on error, cancellation or shutdown).
#include "Exe/ExeAddr.h"

#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Exe/ExeThread.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

const char kSource[] = "ExeAddr";
constexpr UINT kMsgReply = WM_APP + 1;
constexpr UINT kMsgQuit = WM_APP;

// One lookup in flight. The pending list holds it until the lookup thread unlinks it; that thread
// then completes and frees it. Windows Sockets writes the answer into `reply` on its own time, so
// the record must stay allocated while `request` is outstanding.
struct LookupRecord {
    uint32_t key;
    HANDLE request;            // 0 once the reply arrived or the request was cancelled
    ExeAddrLookupProc proc;
    uint32_t port;             // host order
    void* user;
    wchar_t host[129];
    char reply[MAXGETHOSTSTRUCT];
};

struct LookupState {
    std::vector<LookupRecord*> pending;
    HWND window = nullptr;
    ExeThreadHandle thread = ExeThreadHandle::None;
    // Stays odd: it starts at 1 and steps by 2, so the first key is 3 and even a wrapped counter
    // cannot give 0, which means every key when cancelling.
    uint32_t keyCounter = 1;
};

LookupState& State() {
    static OsStatic<LookupState> state;
    return *state;
}

OsLock& Lock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || (c >= 9 && c <= 13);
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Lookup lock held by the caller. Taking the record off the list hides it from cancellation and
// from the shutdown drain, so it cannot be completed twice.
void Unlink(LookupRecord* r) {
    auto& p = State().pending;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == r) {
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool IsLinked(LookupRecord* r) {
    for (LookupRecord* q : State().pending)
        if (q == r) return true;
    return false;
}

// Call with the record unlinked and the lookup lock released: the procedure runs here and may
// start or cancel lookups itself. `reply` is read just when `error` is 0, as a failed lookup need
// not have filled it.
void Complete(LookupRecord* r, uint32_t error) {
    std::vector<ExeSockAddr> addrs;
    const auto* h = reinterpret_cast<const hostent*>(r->reply);
    if (error == 0 && h->h_addrtype == AF_INET && h->h_length == 4 && h->h_addr_list) {
        for (char** a = h->h_addr_list; *a; ++a) {
            ExeSockAddr addr{};
            addr.family = AF_INET;
            ExeAddrSetPort(static_cast<uint16_t>(r->port), &addr);
            // Host entries already hold addresses in network order, as `ip` does, so the bytes are
            // copied unswapped.
            memcpy(&addr.ip, *a, 4);
            addrs.push_back(addr);
        }
    }
    r->proc(r->user, r->host, static_cast<uint32_t>(addrs.size()), addrs.empty() ? nullptr : addrs.data());
    {
        OsLockGuard guard(Lock());
        ED_ASSERT(!IsLinked(r), kSource, 110);
    }
    // Freed after the procedure returns, since the host text it was given lies inside the record.
    delete r;
    ExeCounterAdd(EXE_COUNTER_LOOKUPS_PENDING, -1);
}

void OnReply(HANDLE request, uint32_t error) {
    LookupRecord* found = nullptr;
    {
        // ExeAddrLookup holds this lock from starting the request until its handle is stored, so
        // even an immediate reply finds its record here.
        OsLockGuard guard(Lock());
        for (LookupRecord* r : State().pending) {
            if (r->request == request) {
                found = r;
                break;
            }
        }
        // A real reply that was already queued when its lookup was cancelled no longer matches a
        // handle and is dropped; the posted failure completes that record instead.
        if (!found) return;
        found->request = nullptr;
        Unlink(found);
    }
    Complete(found, error);
}

uint32_t ExeAddrThreadProc(ExeThreadRecord* record) {
    LookupState& st = State();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"IoLookupWnd";
    // The result is not checked: when the thread is started again after a shutdown, the class is
    // still registered and the window can be created from it.
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"IoLookupWnd", L"IoLookupWnd", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (!window) ExeFatalError("CreateWindow %#x", static_cast<unsigned>(GetLastError()));
    {
        OsLockGuard guard(Lock());
        st.window = window;
    }
    // Signalled after the window is stored, because the starter goes on to post messages to it.
    SetEvent(static_cast<HANDLE>(record->user));
    MSG m;
    while (GetMessageW(&m, window, 0, 0) > 0) {
        if (m.message == kMsgReply) {
            OnReply(reinterpret_cast<HANDLE>(m.wParam), WSAGETASYNCERROR(m.lParam));
            continue;
        }
        if (m.message == kMsgQuit) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Drains one record per pass and reads the front afresh each time, as the lock is released for
    // the procedure and the list can change meanwhile.
    for (;;) {
        LookupRecord* r;
        {
            OsLockGuard guard(Lock());
            if (st.pending.empty()) break;
            r = st.pending.front();
            if (r->request) WSACancelAsyncRequest(r->request);
            r->request = nullptr;
            Unlink(r);
        }
        Complete(r, 0xFFFFFFFFu);
    }
    DestroyWindow(window);
    OsLockGuard guard(Lock());
    st.window = nullptr;
    return 0;
}

// Lookup lock held.
void StartThreadLocked() {
    LookupState& st = State();
    if (st.thread != ExeThreadHandle::None) return;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready) ExeFatalError("CreateEvent %#x", static_cast<unsigned>(GetLastError()));
    st.thread = ExeThreadCreate(&ExeAddrThreadProc, ready, L"ExeLookup");
    // The thread takes the lock only after the window exists; it is recursive, so waiting
    // here with it held would block the thread: release it around the wait.
    OsLock& lock = Lock();
    // Leave gives up one level of the recursive lock, so the caller must hold it exactly once or
    // the new thread stays blocked and the wait does not end.
    lock.Leave();
    WaitForSingleObject(ready, INFINITE);
    lock.Enter();
    CloseHandle(ready);
    ED_ASSERT(st.window != nullptr, kSource, 190);
}

} // namespace

uint32_t ExeAddrGetIp(const ExeSockAddr* addr) {
    return addr->ip;
}

uint16_t ExeAddrGetPort(const ExeSockAddr* addr) {
    return ntohs(addr->port);
}

void ExeAddrSetPort(uint16_t port, ExeSockAddr* addr) {
    addr->port = htons(port);
}

int ExeAddrCompare(const ExeSockAddr* a, const ExeSockAddr* b) {
    if (a->ip != b->ip) return a->ip < b->ip ? -1 : 1;
    return static_cast<int>(a->port) - static_cast<int>(b->port);
}

bool ExeAddrEqualIp(const ExeSockAddr* a, const ExeSockAddr* b) {
    return a->ip == b->ip;
}

int ExeAddrToString(const ExeSockAddr* addr, wchar_t* out, uint32_t capacity, uint32_t style) {
    ED_ASSERT(out && capacity && style <= 1, kSource, 240);
    const auto* b = reinterpret_cast<const uint8_t*>(&addr->ip);
    int n;
    if (style == 0)
        n = swprintf(out, capacity, L"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    else
        n = swprintf(out, capacity, L"%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3],
                     static_cast<unsigned>(ExeAddrGetPort(addr)));
    // A negative result means the text did not fit; the buffer is then ended at its last cell and
    // the length of the cut text returned.
    if (n < 0) {
        out[capacity - 1] = 0;
        n = static_cast<int>(wcslen(out));
    }
    return n;
}

int ExeAddrParse(ExeSockAddr* out, const wchar_t* text, uint32_t defaultPort) {
    ED_ASSERT(out && text, kSource, 260);
    // Cleared first, so a refused text leaves an all-zero record.
    memset(out, 0, sizeof(*out));
    const wchar_t* p = text;
    while (IsBlank(*p)) ++p;
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (!IsDigit(*p)) return 0;
        wchar_t* end = nullptr;
        // Base 0 also takes hexadecimal and octal parts: "0x10" is 16 and "010" is 8.
        unsigned long v = wcstoul(p, &end, 0);
        if (v > 255 || end == p) return 0;
        address |= static_cast<uint32_t>(v) << (24 - 8 * part);
        p = end;
        if (*p == 0 || IsBlank(*p) || *p == L':') break;
        if (part == 3 || *p != L'.') return 0;
        ++p;
    }
    if (address == 0) return 0;
    uint32_t port = defaultPort;
    if (*p == L':') {
        ++p;
        wchar_t* end = nullptr;
        unsigned long v = wcstoul(p, &end, 0);
        // A colon without a number gives port 0 and the text is refused, even when a default port
        // was passed.
        if (end == p) v = 0;
        // Larger values become 0x10000, which the range check below refuses, instead of being cut
        // to 16 bits.
        port = v > 65535 ? 0x10000u : static_cast<uint32_t>(v);
    }
    if (port == 0 || port > 65535) return 0;
    out->family = AF_INET;
    out->port = htons(static_cast<uint16_t>(port));
    out->ip = htonl(address);
    return 1;
}

void ExeAddrLookup(uint32_t* outKey, ExeAddrLookupProc proc, const wchar_t* host,
                   uint32_t defaultPort, void* user) {
    ED_ASSERT(proc && host, kSource, 300);
    ExeIoEnsureStarted();
    ExeCounterAdd(EXE_COUNTER_LOOKUPS_STARTED, 1);
    ExeCounterAdd(EXE_COUNTER_LOOKUPS_PENDING, 1);
    char narrow[129];
    int n = WideCharToMultiByte(CP_ACP, 0, host, -1, narrow, sizeof(narrow), nullptr, nullptr);
    if (n <= 0) narrow[sizeof(narrow) - 1] = 0;
    narrow[sizeof(narrow) - 1] = 0;
    uint32_t port = defaultPort;
    bool badPort = false;
    // Splits just the narrow copy; `r->host` keeps any ":port" for the procedure. A port that
    // reads as 0 leaves the default in place, unlike in ExeAddrParse.
    if (char* colon = strchr(narrow, ':')) {
        unsigned long v = strtoul(colon + 1, nullptr, 0);
        if (v != 0) port = static_cast<uint32_t>(v);
        *colon = 0;
    }
    // A port that does not fit 16 bits would be cut to another port: the lookup fails
    // instead, as the address parser refuses such a port.
    if (port > 65535) {
        ExeIoLog(2, "ExeAddrLookup: port %u out of range", static_cast<unsigned>(port));
        badPort = true;
    }
    auto* r = new LookupRecord{};
    r->proc = proc;
    r->port = port;
    r->user = user;
    wcsncpy(r->host, host, 128);
    r->host[128] = 0;
    OsLockGuard guard(Lock());
    LookupState& st = State();
    // Done before the record is listed, because starting the thread releases the lock for a while.
    StartThreadLocked();
    st.pending.push_back(r);
    ED_ASSERT(st.keyCounter & 1, kSource, 330);
    st.keyCounter += 2;
    r->key = st.keyCounter;
    // Written while the lock is held, so the caller's key is set before the procedure can run.
    if (outKey) *outKey = r->key;
    r->request = badPort ? nullptr
                         : WSAAsyncGetHostByName(st.window, kMsgReply, narrow, r->reply, sizeof(r->reply));
    // A bad port or a failed start is posted as a reply too, so the procedure still runs on the
    // lookup thread and not inside this call. The high word of the posted value, 0xFFFF, is read
    // back as the error.
    if (!r->request) PostMessageW(st.window, kMsgReply, 0, static_cast<LPARAM>(0xFFFFFFFFu));
}

void ExeAddrCancelLookups(ExeAddrLookupProc proc, uint32_t key) {
    OsLockGuard guard(Lock());
    LookupState& st = State();
    for (LookupRecord* r : st.pending) {
        // A record without a request already has its failure message on the way; posting another
        // would leave one message too many.
        if (r->proc != proc || (key != 0 && r->key != key) || !r->request) continue;
        WSACancelAsyncRequest(r->request);
        r->request = nullptr;
        // Handle 0 matches the first record with no request. Which one it picks does not matter,
        // as each such record has one message posted and all of them report failure.
        PostMessageW(st.window, kMsgReply, 0, static_cast<LPARAM>(0xFFFFFFFFu));
    }
}

void ExeAddrShutdown(uint32_t timeoutMs) {
    LookupState& st = State();
    ExeThreadHandle thread;
    {
        OsLockGuard guard(Lock());
        thread = st.thread;
        if (thread == ExeThreadHandle::None) return;
        if (st.window) PostMessageW(st.window, kMsgQuit, 0, 0);
        // Cleared before the join, so a second shutdown returns at once. The lock is released for
        // the join because the ending thread needs it to drain the list.
        st.thread = ExeThreadHandle::None;
    }
    bool ended = ExeThreadJoinTimeout(thread, timeoutMs);
    OsLockGuard guard(Lock());
    // After a time-out the thread may still be draining, so the window is checked just when the
    // join succeeded.
    ED_ASSERT(!ended || st.window == nullptr, kSource, 370);
}
