// W9xSocket: non-blocking TCP sockets of the Windows back end. One thread, "W9xSock", owns
// the hidden window "IoSelectWindow"; every socket selects its read, write, connect and
// close notices to that window under its own message number, and the window procedure
// turns them into calls of the socket's notification procedure.
//
// Socket states: created (connect notice pending) -> connected (Connected delivered) ->
// closed (Closed delivered) -> destroyed by W9xSocketClose. A failed connect goes from
// created straight to destroyed by the back end (W9xSocketCheckConnect).
//
// Locks: the module lock guards the table, the window and the thread; each socket's lock
// guards its notice list and send buffer. Lookups release the module lock before calling
// into a socket; notification procedures run without any lock.
#include "W9x/W9xLocal.h"

#include "Ed/EdError.h"
#include "Exe/ExeThread.h"
#include "Os/OsWin.h"

#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

namespace {

const char kSource[] = "W9xSocket";
// Also the longest unit a procedure can wait to see whole: OnRead ends the socket once this many
// bytes are held and none were consumed.
constexpr uint32_t kReceiveSize = 2920;
// The connected bit stays set after a close, so a socket is open only when this bit is set and
// kFlagClosed is not.
constexpr uint32_t kFlagConnected = 1;
constexpr uint32_t kFlagClosed = 2;
// Both private messages carry a socket id in lParam. They lie below 0x8000, clear of the
// per-socket message numbers.
constexpr UINT kMsgCheck = WM_USER;
constexpr UINT kMsgSent = WM_USER + 1;

// Work waiting to be reported to the procedure. W9xSocketConnect queues the connect notice before
// any send can be queued, so it is at the front until CheckConnect takes it. The data pointer is
// the caller's own and is only handed back, not read.
struct Notice {
    uint32_t kind;        // 0 connect, 1 send
    uintptr_t userWord;
    const void* data;     // send: the bytes sent
    uint32_t value;       // connect: first byte of the initial data; send: length
};

// The record behind an ExeSocket pointer. It is created by W9xSocketConnect and freed only in
// Destroy.
struct W9xSocket {
    OsLock lock;
    std::deque<Notice> notices;
    std::vector<uint8_t> sendBuffer;
    uint32_t msg = 0;
    ExeSocketNotify proc = nullptr;
    uint32_t id = 0;
    SOCKET sock = INVALID_SOCKET;
    // Atomic because senders test it without the lock. The closed bit is still set under the lock,
    // which W9xSocketSendNotify relies on.
    std::atomic<uint32_t> flags{0};
    uint8_t receive[kReceiveSize];
    // Bytes at the start of receive that the procedure has not consumed yet. Only OnRead, on the
    // socket thread, changes it.
    uint32_t held = 0;
    // The procedure's own word, passed by address with each event so that it can keep state there.
    // It starts at 0 and is separate from the userWord values carried in notices.
    uintptr_t userWord = 0;
};

struct Entry {
    uint32_t id;
    SOCKET sock;
    uint32_t msg;
    W9xSocket* record;
    ExeSocketNotify proc;
};

struct SocketState {
    std::vector<Entry> table;
    // Null before the thread has made its window and again once a stop has begun. Posting is
    // skipped while it is null.
    HWND window = nullptr;
    ExeThreadHandle thread = ExeThreadHandle::None;
    HANDLE ready = nullptr;
    uint32_t lastId = 0;
    uint32_t msgCounter = 0;
};

SocketState& State() {
    static OsStatic<SocketState> state;
    return *state;
}

OsLock& ModuleLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

ExeSocket* AsExe(W9xSocket* s) {
    return reinterpret_cast<ExeSocket*>(s);
}
W9xSocket* From(ExeSocket* s) {
    return reinterpret_cast<W9xSocket*>(s);
}

// ---- Table (module lock held) -------------------------------------------------------------

W9xSocket* FindById(uint32_t id) {
    for (const Entry& e : State().table)
        if (e.id == id) return e.record;
    return nullptr;
}

// Message numbers repeat after 16384 connects, so the socket handle must match too. A message left
// over from a removed socket finds no entry.
W9xSocket* FindByMessage(uint32_t msg, SOCKET sock) {
    for (const Entry& e : State().table)
        if (e.msg == msg && e.sock == sock) return e.record;
    return nullptr;
}

// Fills the gap with the last entry, so table order is not kept. The index stays put after a
// removal because the moved entry still has to be checked. A record that is absent is no error:
// Destroy normally follows OnClose, which has already removed it.
void RemoveFromTable(W9xSocket* s) {
    auto& t = State().table;
    for (size_t i = 0; i < t.size();) {
        if (t[i].record == s) {
            t[i] = t.back();
            t.pop_back();
        } else {
            ++i;
        }
    }
}

void Destroy(W9xSocket* s) {
    OsLockGuard guard(ModuleLock());
    // A connected socket may be destroyed only after its close was recorded. One that never
    // connected may go at any time.
    ED_ASSERT(!((s->flags & kFlagConnected) && !(s->flags & kFlagClosed)), kSource, 120);
    // The entry goes before the handle is closed, and both under the module lock, because Windows
    // may give the same handle value to a new socket.
    RemoveFromTable(s);
    if (s->sock != INVALID_SOCKET) closesocket(s->sock);
    s->sock = INVALID_SOCKET;
    delete s;
}

// ---- Sending ------------------------------------------------------------------------------

// Sends from the front of the buffer until everything went or the socket would block.
// Returns false on a socket error other than "would block". Socket lock held.
bool SendSome(W9xSocket* s, const uint8_t* data, uint32_t length, uint32_t* sent) {
    *sent = 0;
    while (*sent < length) {
        int n = send(s->sock, reinterpret_cast<const char*>(data + *sent),
                     static_cast<int>(length - *sent), 0);
        // "Would block" counts as success, with the progress in *sent. For 5000 bytes of which
        // 3000 are taken before the socket blocks, the result is true and *sent is 3000.
        if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK;
        if (n == 0) break;
        *sent += static_cast<uint32_t>(n);
    }
    return true;
}

// Returns 0 only for a closed socket. A result of 1 means the bytes were accepted, not that they
// have left.
uint32_t QueueSend(W9xSocket* s, const void* bytes, uint32_t length) {
    if (s->flags & kFlagClosed) return 0;
    OsLockGuard guard(s->lock);
    const auto* data = static_cast<const uint8_t*>(bytes);
    uint32_t sent = 0;
    // Direct sending is allowed only with an empty buffer, otherwise new bytes would overtake
    // older ones. Before the connection is reported everything is buffered.
    if ((s->flags & kFlagConnected) && s->sendBuffer.empty()) {
        if (!SendSome(s, data, length, &sent)) sent = 0; // the write notice reports the failure
    }
    // Copies just the unsent tail: with 3000 of 5000 bytes gone, 2000 wait here for OnWrite.
    if (sent < length) s->sendBuffer.insert(s->sendBuffer.end(), data + sent, data + length);
    return 1;
}

// Declared early because CheckConnect and OnClose call each other.
void OnClose(W9xSocket* s);

// Stops traffic in both directions but keeps the handle, which Destroy closes later. With post
// set, a hand-made FD_CLOSE message lets a caller on any thread have the close handled on the
// socket thread. If the socket has left the table by then, the message is dropped.
void ShutdownSocket(W9xSocket* s, bool post) {
    if (s->sock == INVALID_SOCKET) return;
    shutdown(s->sock, SD_BOTH);
    if (post) {
        HWND window;
        {
            OsLockGuard guard(ModuleLock());
            window = State().window;
        }
        if (window) PostMessageW(window, s->msg, static_cast<WPARAM>(s->sock), FD_CLOSE);
    }
}

// Reports queued sends in order, taking each notice under the lock and calling the procedure
// without it. Sent follows acceptance by QueueSend, so part of the data may still be in the send
// buffer.
void DeliverSent(W9xSocket* s) {
    for (;;) {
        if (!(s->flags & kFlagConnected) || (s->flags & kFlagClosed)) return;
        Notice n;
        {
            OsLockGuard guard(s->lock);
            if (s->notices.empty()) return;
            n = s->notices.front();
            s->notices.pop_front();
        }
        // The connect notice was taken before the connected flag was set, so only send notices can
        // remain.
        ED_ASSERT(n.kind == 1, kSource, 200);
        ExeSocketSentNotice sn{};
        sn.userWord = n.userWord;
        sn.data = n.data;
        sn.length = n.value;
        if (s->proc(AsExe(s), ExeSocketEvent::Sent, &sn, &s->userWord) == 0) ShutdownSocket(s, false);
    }
}

// Reports the outcome of the connect once: Connected, or ConnectFailed and the record is
// destroyed. Returns false when the record no longer exists.
bool CheckConnect(W9xSocket* s) {
    if (s->flags & kFlagConnected) return true;
    Notice n;
    {
        OsLockGuard guard(s->lock);
        // Connect, close and check messages can all lead here. Taking the notice under the lock is
        // what makes the outcome reported once.
        if (s->notices.empty() || s->notices.front().kind != 0) return true;
        n = s->notices.front();
        s->notices.pop_front();
    }
    int pending = 0;
    int len = sizeof(pending);
    getsockopt(s->sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len);
    ExeSocketConnectNotice cn{};
    cn.userWord = n.userWord;
    cn.firstByte = n.value;
    int peerLen = sizeof(cn.peer);
    int error = pending;
    // A connect still in progress has no pending error but also no peer, so a check that arrives
    // this early ends it as failed with WSAENOTCONN.
    if (getpeername(s->sock, reinterpret_cast<sockaddr*>(&cn.peer), &peerLen) != 0) {
        if (WSAGetLastError() == WSAENOTCONN) error = WSAENOTCONN;
        memset(&cn.peer, 0, sizeof(cn.peer));
    }
    if (error == 0) {
        uint32_t go = s->proc(AsExe(s), ExeSocketEvent::Connected, &cn, &s->userWord);
        // Set after the procedure returns, so data it sends from inside Connected goes to the send
        // buffer.
        s->flags |= kFlagConnected;
        if (go == 0) {
            ShutdownSocket(s, true);
            // Closed is delivered right here. The FD_CLOSE posted just above then finds no table
            // entry.
            OnClose(s);
        }
        return true;
    }
    memset(&cn.peer, 0, sizeof(cn.peer));
    // The procedure gets a null socket because the record is about to be destroyed and must not be
    // kept.
    s->proc(nullptr, ExeSocketEvent::ConnectFailed, &cn, &s->userWord);
    Destroy(s);
    return false;
}

void OnClose(W9xSocket* s) {
    if (!(s->flags & kFlagConnected)) {
        // CheckConnect may have destroyed the record, so nothing may touch it afterwards.
        CheckConnect(s);
        return;
    }
    if (s->flags & kFlagClosed) return;
    // Outstanding Sent events must come before Closed, since DeliverSent does nothing once the
    // closed flag is set.
    DeliverSent(s);
    {
        OsLockGuard guard(ModuleLock());
        // Once out of the table, the socket gets no further window messages, so none can reach it
        // after Closed.
        RemoveFromTable(s);
    }
    {
        OsLockGuard guard(s->lock);
        s->flags |= kFlagClosed;
    }
    // Must stay the last use of the record: the procedure may call W9xSocketClose from here, which
    // deletes it.
    s->proc(AsExe(s), ExeSocketEvent::Closed, nullptr, &s->userWord);
}

// Reads until the socket would block, appending to what the procedure left unconsumed. Each Data
// event therefore shows the kept bytes again in front of the new ones. If 100 bytes arrive and 60
// are consumed, 40 move to the front, and 50 more bytes give an event of length 90.
void OnRead(W9xSocket* s) {
    int error = 0;
    for (;;) {
        if (s->held >= kReceiveSize) {
            // A full buffer that the procedure did not consume from can never make progress:
            // the stream does not fit, which is a protocol error on this socket.
            ExeIoLog(2, "W9xSocket: receive buffer full on socket %u", s->id);
            ShutdownSocket(s, true);
            OnClose(s);
            return;
        }
        int n = recv(s->sock, reinterpret_cast<char*>(s->receive + s->held),
                     static_cast<int>(kReceiveSize - s->held), 0);
        if (n == SOCKET_ERROR) {
            error = WSAGetLastError();
            break;
        }
        if (n == 0) {
            ShutdownSocket(s, true);
            OnClose(s);
            return;
        }
        s->held += static_cast<uint32_t>(n);
        // The consumed count starts at 0, so a procedure that leaves it alone keeps all the bytes.
        ExeSocketDataNotice dn{};
        dn.data = s->receive;
        dn.length = s->held;
        uint32_t go = s->proc(AsExe(s), ExeSocketEvent::Data, &dn, &s->userWord);
        if (dn.consumed >= s->held) {
            s->held = 0;
        } else if (dn.consumed > 0) {
            // The two ranges can overlap, which rules out memcpy.
            memmove(s->receive, s->receive + dn.consumed, s->held - dn.consumed);
            s->held -= dn.consumed;
        }
        if (go == 0) {
            ShutdownSocket(s, false);
            return;
        }
    }
    if (error != WSAEWOULDBLOCK) {
        ShutdownSocket(s, true);
        OnClose(s);
    }
}

void OnWrite(W9xSocket* s) {
    if (!(s->flags & kFlagConnected) || (s->flags & kFlagClosed)) return;
    // Only noted while the lock is held. OnClose runs the procedure, which must be called without
    // a lock.
    bool failed = false;
    {
        OsLockGuard guard(s->lock);
        if (!s->sendBuffer.empty()) {
            uint32_t sent = 0;
            if (!SendSome(s, s->sendBuffer.data(), static_cast<uint32_t>(s->sendBuffer.size()), &sent)) {
                failed = true;
            } else if (sent == s->sendBuffer.size()) {
                // Swapping with an empty vector gives the memory back, where clear() would keep
                // the capacity.
                std::vector<uint8_t>().swap(s->sendBuffer);
            } else {
                s->sendBuffer.erase(s->sendBuffer.begin(), s->sendBuffer.begin() + sent);
            }
        }
    }
    if (failed) {
        ShutdownSocket(s, true);
        OnClose(s);
    }
}

LRESULT CALLBACK W9xSocketWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgCheck || msg == kMsgSent) {
        W9xSocket* s;
        {
            OsLockGuard guard(ModuleLock());
            s = FindById(static_cast<uint32_t>(lParam));
        }
        if (s) {
            if (msg == kMsgCheck)
                CheckConnect(s);
            else
                DeliverSent(s);
        }
        return 0;
    }
    // The same range that W9xSocketConnect assigns from: 0x8000 plus a 14-bit counter.
    if (msg >= 0x8000 && msg <= 0xBFFF) {
        W9xSocket* s;
        {
            OsLockGuard guard(ModuleLock());
            s = FindByMessage(msg, static_cast<SOCKET>(wParam));
        }
        if (!s) return 0; // already closed and removed, or destroyed
        // OnClose removes the entry before it sets the flag, so a record found in the table is not
        // closed yet.
        ED_ASSERT(!(s->flags & kFlagClosed), kSource, 330);
        switch (WSAGETSELECTEVENT(lParam)) {
        case FD_READ: OnRead(s); break;
        case FD_WRITE: OnWrite(s); break;
        case FD_CONNECT: CheckConnect(s); break;
        case FD_CLOSE: OnClose(s); break;
        default: break;
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

uint32_t W9xSocketThreadProc(ExeThreadRecord*) {
    SocketState& st = State();
    HWND window;
    {
        OsLockGuard guard(ModuleLock());
        ED_ASSERT(st.window == nullptr, kSource, 350);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &W9xSocketWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"IoSelectWindow";
        RegisterClassW(&wc); // already registered by an earlier thread: fine
        // The window must be created on this thread, because Windows delivers a window's messages
        // to the thread that made it. HWND_MESSAGE makes it a message-only window.
        window = CreateWindowW(L"IoSelectWindow", L"IoSelectWindow", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, wc.hInstance, nullptr);
        if (!window) ExeFatalError("CreateWindow %#x", static_cast<unsigned>(GetLastError()));
        st.window = window;
    }
    // Signalled after the window is stored, so that a waiter in SocketWindow finds it.
    SetEvent(st.ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        // Caught before dispatch so that the window is destroyed below, under the module lock.
        if (m.message == WM_CLOSE) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    OsLockGuard guard(ModuleLock());
    if (st.window) {
        DestroyWindow(st.window);
        st.window = nullptr;
    } else {
        // W9xSocketStopThread has already cleared the shared handle, so the local copy is needed
        // to destroy the window.
        DestroyWindow(window);
    }
    return 0;
}

// Returns the window, starting the thread on first use. Creating the thread under the lock keeps
// two callers from each starting one. The event is manual-reset, so it releases every caller that
// waits.
HWND SocketWindow() {
    SocketState& st = State();
    OsLock& lock = ModuleLock();
    lock.Enter();
    if (!st.window) {
        if (st.thread == ExeThreadHandle::None) {
            ED_ASSERT(st.ready == nullptr, kSource, 390);
            st.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!st.ready) ExeFatalError("CreateEvent %#x", static_cast<unsigned>(GetLastError()));
            st.thread = ExeThreadCreate(&W9xSocketThreadProc, nullptr, L"W9xSock");
        }
        HANDLE ready = st.ready;
        // The new thread takes this lock to create its window, so waiting with it held would
        // deadlock.
        lock.Leave();
        WaitForSingleObject(ready, INFINITE);
        lock.Enter();
    }
    HWND window = st.window;
    lock.Leave();
    return window;
}

} // namespace

// Returns 0 or a Winsock error. WSAEWOULDBLOCK is the usual result and means the connect is under
// way, with the outcome reported later through the procedure.
uint32_t W9xSocketConnect(uint32_t* outId, const ExeSockAddr* addr, ExeSocketNotify proc,
                          uintptr_t userWord, const void* initial, uint32_t initialLength,
                          uint32_t, uint32_t, uint32_t, uint32_t sendBufferSize,
                          uint32_t receiveBufferSize) {
    ED_ASSERT(outId && addr && proc, kSource, 420);
    HWND window = SocketWindow();
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET) {
        *outId = 0;
        return static_cast<uint32_t>(WSAGetLastError());
    }
    if (sendBufferSize) {
        int v = static_cast<int>(sendBufferSize);
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&v), sizeof(v));
    }
    if (receiveBufferSize) {
        int v = static_cast<int>(receiveBufferSize);
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&v), sizeof(v));
    }
    auto* s = new W9xSocket;
    s->proc = proc;
    s->sock = sock;
    {
        OsLockGuard guard(ModuleLock());
        SocketState& st = State();
        // Id 0 is skipped on wrap-around because W9xSocketPostCheck reads it as "every socket of
        // this procedure".
        if (++st.lastId == 0) st.lastId = 1;
        s->id = st.lastId;
        // Counter 0 gives 0x8000, 0x3FFF gives 0xBFFF, and 0x4000 starts again at 0x8000.
        s->msg = 0x8000 | (st.msgCounter++ & 0x3FFF);
        st.table.push_back(Entry{s->id, sock, s->msg, s, proc});
    }
    *outId = s->id;
    {
        OsLockGuard guard(s->lock);
        uint32_t first = (initial && initialLength) ? static_cast<const uint8_t*>(initial)[0] : 0;
        s->notices.push_back(Notice{0, userWord, nullptr, first});
    }
    // The socket is not connected yet, so this copies all the initial data into the send buffer
    // for OnWrite.
    if (initial && initialLength) QueueSend(s, initial, initialLength);
    // Must come before connect: it makes the socket non-blocking and ensures the connect notice is
    // requested in time. The table entry and connect notice already exist, since messages may
    // arrive from here on.
    WSAAsyncSelect(sock, window, s->msg, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
    if (connect(sock, reinterpret_cast<const sockaddr*>(addr), 16) != 0)
        return static_cast<uint32_t>(WSAGetLastError());
    return 0;
}

// Posts instead of calling CheckConnect, so that the check runs on the socket thread. Sockets
// already connected ignore it.
void W9xSocketPostCheck(ExeSocketNotify proc, uint32_t id) {
    OsLockGuard guard(ModuleLock());
    SocketState& st = State();
    if (!st.window) return;
    if (id != 0) {
        PostMessageW(st.window, kMsgCheck, 0, static_cast<LPARAM>(id));
        return;
    }
    for (const Entry& e : st.table)
        if (e.proc == proc) PostMessageW(st.window, kMsgCheck, 0, static_cast<LPARAM>(e.id));
}

uint32_t W9xSocketSend(ExeSocket* socket, const void* bytes, uint32_t length) {
    ED_ASSERT(socket, kSource, 470);
    return QueueSend(From(socket), bytes, length);
}

// A result of 0 means no Sent event will follow, though the bytes may have been accepted if the
// close came in between.
uint32_t W9xSocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length,
                             uintptr_t userWord) {
    ED_ASSERT(socket, kSource, 476);
    W9xSocket* s = From(socket);
    if (!QueueSend(s, bytes, length)) return 0;
    {
        // The peer may close the socket between the send and this point: the socket
        // thread sets the closed flag under this lock, so a late notice is refused here.
        OsLockGuard guard(s->lock);
        if (s->flags & kFlagClosed) return 0;
        s->notices.push_back(Notice{1, userWord, bytes, length});
    }
    OsLockGuard guard(ModuleLock());
    if (State().window) PostMessageW(State().window, kMsgSent, 0, static_cast<LPARAM>(s->id));
    return 1;
}

void W9xSocketShutdown(ExeSocket* socket, uint32_t postClose) {
    ED_ASSERT(socket, kSource, 490);
    ShutdownSocket(From(socket), postClose != 0);
}

// The pointer is invalid afterwards. For a connected socket, call this only once Closed has been
// delivered.
void W9xSocketClose(ExeSocket* socket) {
    ED_ASSERT(socket, kSource, 495);
    Destroy(From(socket));
}

int W9xSocketSetNagle(ExeSocket* socket, uint32_t on) {
    ED_ASSERT(socket, kSource, 500);
    // The option is the inverse of the argument: Nagle on means TCP_NODELAY off.
    BOOL noDelay = on ? FALSE : TRUE;
    return setsockopt(From(socket)->sock, IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
}

void W9xSocketStopThread(uint32_t timeoutMs) {
    SocketState& st = State();
    OsLock& lock = ModuleLock();
    lock.Enter();
    if (st.window) PostMessageW(st.window, WM_CLOSE, 0, 0);
    // Cleared at once so that nothing more is posted to a window that is going away.
    st.window = nullptr;
    if (st.thread != ExeThreadHandle::None) {
        ExeThreadHandle thread = st.thread;
        st.thread = ExeThreadHandle::None;
        // The ending thread needs this lock to destroy its window, so it must be free during the
        // join.
        lock.Leave();
        ExeThreadJoinTimeout(thread, timeoutMs);
        lock.Enter();
    }
    if (st.ready) {
        CloseHandle(st.ready);
        // A later SocketWindow call asserts that this is null before it starts a new thread.
        st.ready = nullptr;
    }
    lock.Leave();
}
