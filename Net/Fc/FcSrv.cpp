// FcSrv: the file servers (see Fc.h and FcLocal.h). Finds the servers by name, keeps a few
// connecting or connected, makes the fastest the current server, speaks the file protocol
// with it (requests, files, acknowledgements, window settings, keep-alives) and hands every
// complete file to the file client.
//
// Threads: socket notices (the platform's socket thread), lookups (its lookup thread), the
// 300 ms timer and the file client's calls all take the module lock. The file client is
// called with the lock released (CallClient); nodes live until FcSrvStop, which waits for
// such calls to return, so a node pointer stays valid across one, but its state is looked
// at again afterwards.
#include "Net/Fc/FcLocal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/FileLayer.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Url.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeTime.h"
#include "Exe/ExeTimer.h"
#include "Os/OsLock.h"
#include "Net/Fc/FcTest.h"

#include <cstring>
#include <cwchar>

namespace {

// Looks up host names, connects to a few of the addresses found, and runs the file protocol with
// the server chosen as current. Lookup results become nodes in three classes; arriving server
// info, failed or closed connections and the timer lead to Select, which picks by latency and
// shuts the other connections. Received bytes pass through a node's receiver, return to the node
// as packets and fill the one transfer until the file is handed to the client. One lock guards the
// shared state but is released during client calls, so code must recheck afterwards. Stopping
// waits for sockets, lookups and calls to drain.
const char kSrc[] = "FcSrv";

constexpr uint32_t kClassCount = 3;
constexpr uint32_t kHostCount = 12;
// One above the class numbers 0 to 2: an entry of Module::hosts holds the host's class until its
// lookup succeeds, then this value.
constexpr uint8_t kHostDone = 3;
constexpr uint32_t kHostNameMax = 128;
// Indexed by host number minus one, since hosts count from 1.
constexpr uint8_t kHostClasses[kHostCount] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr uint32_t kTickMs = 300;
constexpr uint32_t kResolveEveryMs = 30000;
constexpr uint32_t kMaxPending = 5;
constexpr uint32_t kPerClass = 2;
constexpr uint32_t kClassRestMs = 5000;
constexpr uint32_t kNodeRestMs = 9999;
// New nodes are dated this far back. It exceeds both rest times, so they can be tried at once, and
// also the 10000 ms up to which FcSelectChoose counts an unanswered attempt as recent.
constexpr uint32_t kNewNodeAge = 10001;
constexpr uint32_t kKeepAliveMs = 300000;
constexpr uint32_t kStallBusyMs = 30000;
constexpr uint32_t kStallIdleMs = 360000;
// 17 ticks of 300 ms put the save about 5.1 seconds after the port changed.
constexpr uint32_t kPortSaveTicks = 17;
constexpr uint32_t kWindowMax = 32768;
constexpr uint32_t kWindowMin = 512;
constexpr uint32_t kCyclesToChange = 4;
constexpr uint32_t kSocketBuffer = 65535;
constexpr uint16_t kPorts[2] = {6112, 80};
constexpr uint32_t kStopTimeoutMs = 15000;

enum : uint32_t {
    kNodeInfo = 1,
    kNodeOtherPort = 4,
};

// One server address and its connection. The node is the sink of its own receiver, so its packets
// come back to it. It is idle when both connectId and socket are empty, connecting while connectId
// is set, and connected while socket is set; FcSrvStop deletes idle nodes.
struct Node final : IFcPacketSink {
    ExeSockAddr address{};
    // The port the lookup gave: after a failed connect the node tries one of the other ports
    // next, and then this one again, so that a server back at its address is found.
    uint16_t givenPort = 0;
    uint32_t otherTurn = 0; // which of the other ports comes next
    uint32_t cls = 0;
    uint32_t flags = 0;
    uint32_t connectId = 0;
    uint32_t latency = 0;
    uint32_t lastAttempt = 0;
    ExeSocket* socket = nullptr;
    // Bytes of file data received and not yet acknowledged.
    uint32_t sinceAck = 0;
    uint32_t lastReceive = 0;
    uint32_t lastSend = 0;
    FcServerInfo info{};
    uint8_t clientSequence = kFcSequenceStart;
    // Runs of quick and slow round trips. At most one of the two is above zero, because a result
    // of the other sort clears both.
    uint32_t fast = 0;
    uint32_t slow = 0;
    uint32_t stepTime = 0;
    uint32_t lastWindow = 0;
    // Indexed by Module::mode, so each mode keeps and adapts its own window.
    uint32_t window[2] = {16384, 512};
    CFcReceiver receiver;
    // Server info arrived on the present connection (kept when the node is dropped, so that
    // a server that answered is not moved to the other port when it is closed).
    bool answered = false;
    // This side shut the connection down (another server was chosen, or this one dropped).
    bool shut = false;

    void OnCycle() override;
    bool OnPacket(const uint8_t* packet, uint32_t size) override;
};

// The one file being received. It owns the buffer until the file client takes the complete file or
// ForgetTransfer frees it.
struct Transfer {
    bool active = false;
    uint32_t fileId = 0;
    uint32_t size = 0;
    uint32_t byteCount = 0;
    uint32_t check = 0;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
};

struct Module {
    OsLock lock;
    bool started = false;
    FcSrvClient client{};
    std::vector<Node*> nodes;               // every node, in creation order
    std::vector<Node*> classes[kClassCount]; // per class, the next to try first
    Node* current = nullptr;
    // Connects still waiting for their outcome; it falls when a connection opens or fails.
    uint32_t pendingTotal = 0;
    // Connects in progress plus open connections of a class; it falls when a connect fails or a
    // socket closes, not when it opens.
    uint32_t perClass[kClassCount] = {};
    uint32_t lookupMask = 0; // bit = host number
    uint32_t lookupsRunning = 0;
    uint8_t hosts[kHostCount + 1] = {};
    // FcSetHostNames: the names of hosts 1..12 in place of the built-in ones.
    bool namesSet = false;
    wchar_t names[kHostCount][kHostNameMax] = {};
    uint32_t lastResolve = 0;
    bool resolvedOnce = false;
    Transfer transfer;
    uint32_t totalReceived = 0;
    bool busy = false;
    uint32_t mode = 0;
    uint32_t port = kPorts[0];
    uint32_t saveCountdown = 0;
    bool stopping = false;
    bool fqdn = false;
    ExeTimer* timer = nullptr;
    Lcg lcg;
    // Calls into the file client in progress (made with the lock released).
    uint32_t calling = 0;
    // Rounds this run's FcSrvStop has waited for sockets, lookups or calls (a test view).
    uint32_t stopRounds = 0;
};

Module& M() {
    static OsStatic<Module> module;
    return *module;
}

void LookupDone(void* user, const wchar_t* host, uint32_t count, const ExeSockAddr* addrs);
uint32_t SocketNotify(ExeSocket* socket, ExeSocketEvent kind, void* notice, uintptr_t* userWord);
void Select(Module& m);

// Calls the file client with the lock released. The caller reads the client's entry under the
// lock first: FcSrvStop clears the entries, and it waits for every call in progress before it
// frees the nodes and returns, so a socket's notice that is being handled while the module
// stops never calls into, or returns to, state that is gone.
template <class F>
void CallClient(Module& m, F call) {
    // Raised before the lock is let go, so that FcSrvStop cannot find it at zero and free nodes
    // while the call runs.
    ++m.calling;
    m.lock.Leave();
    call();
    m.lock.Enter();
    --m.calling;
}

// ---- Sending ---------------------------------------------------------------------------------

void Send(Node* n, const uint8_t* bytes, uint32_t size) {
    if (!n->socket) return;
    ExeSocketSend(n->socket, bytes, size);
    n->lastSend = FcNow();
}

// Moves the client's sequence one step ahead of the server's and notes the time. With both at 0xF1
// the client goes to 0xF2; when the server's packets carry 0xF2 as well, OnCycle measures the time
// between. While the client is already ahead nothing changes, so one round trip is timed at a
// time.
void ClientStep(Node* n) {
    if (n->clientSequence == n->receiver.ServerSequence()) {
        ++n->clientSequence;
        n->stepTime = FcNow();
    }
}

void SendWindow(Module& m, Node* n) {
    const uint32_t value = n->window[m.mode];
    // A setting the server already has is not sent again; a lastWindow of 0 forces it out, as a
    // window is at least 512.
    if (value == n->lastWindow) return;
    uint8_t packet[12];
    Send(n, packet, FcProtoWindow(n->clientSequence, value, packet));
    n->lastWindow = value;
}

void SendAck(Node* n) {
    uint8_t packet[8];
    Send(n, packet, FcProtoAck(n->clientSequence, n->sinceAck, packet));
    n->sinceAck = 0;
}

// ---- Nodes -----------------------------------------------------------------------------------

Node* FindNode(Module& m, uint32_t ip) {
    // Compares the IP address alone, because a node may have switched to another port since it was
    // found.
    for (Node* n : m.nodes)
        if (ExeAddrGetIp(&n->address) == ip) return n;
    return nullptr;
}

// Puts the node last in its class, so that the one tried longest ago comes up first.
void MoveToEnd(std::vector<Node*>& list, Node* n) {
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == n) {
            list.erase(list.begin() + long(k));
            break;
        }
    list.push_back(n);
}

void ForgetTransfer(Module& m) {
    if (m.transfer.buffer) MemFree(m.transfer.buffer);
    m.transfer = Transfer{};
}

// Drops a node: it no longer counts as having server info; the current server's loss is told
// to the file client (with the lock released).
void DropNode(Module& m, Node* n) {
    // A drop counts as an attempt, so the node and its class rest before connecting again.
    n->lastAttempt = FcNow();
    n->flags &= ~kNodeInfo;
    if (m.current != n) return;
    // Cleared before the client is told: the lock opens during that call, and other threads must
    // not find the dropped node as current.
    m.current = nullptr;
    ForgetTransfer(m);
    LogPrintfA(LogProblem, "File server lost");
    if (const auto lost = m.client.serverLost) CallClient(m, [&] { lost(); });
}

// Begins the close but leaves the socket pointer and the counts alone; the Closed notice settles
// those.
void ShutdownNode(Node* n) {
    if (!n->socket) return;
    n->shut = true;
    ExeSocketShutdown(n->socket, 1);
}

void ConnectFailed(Module& m, Node* n);

void StartConnect(Module& m, Node* n) {
    // Counted before the connect starts, so that ConnectFailed can take the counts back whether
    // the connect fails here or in a later notice.
    ++m.pendingTotal;
    ++m.perClass[n->cls];
    uint8_t bytes[kFcConnectSize];
    FcProtoConnectBytes(bytes);
    uint32_t id = 0;
    const uint32_t error = ExeSocketConnect(&id, &n->address, &SocketNotify, 0, reinterpret_cast<uintptr_t>(n), bytes,
                                            kFcConnectSize, 0, 0, kSocketBuffer, kSocketBuffer);
    n->connectId = id;
    if (id == 0) {
        LogPrintfA(LogProblem, "File server connect could not start (%u)", error);
        // This may call ConnectClass again, but not without end: the node's lastAttempt is the
        // present time, so its class is resting and no further connect starts.
        ConnectFailed(m, n);
    }
}

// Starts connects in one class (or all, cls >= kClassCount).
void ConnectClass(Module& m, uint32_t cls) {
    if (cls >= kClassCount) {
        for (uint32_t c = 0; c < kClassCount; ++c) ConnectClass(m, c);
        return;
    }
    if (m.current || m.stopping || !m.started) return;
    if (m.pendingTotal >= kMaxPending || m.perClass[cls] >= kPerClass) return;
    const uint32_t now = FcNow();
    std::vector<Node*>& list = m.classes[cls];
    // One attempt in a class holds up the whole class for 5 seconds. The signed difference stays
    // right when the millisecond clock wraps, and a time slightly ahead of now counts as recent.
    for (Node* n : list)
        if (int32_t(now - n->lastAttempt) < int32_t(kClassRestMs)) return;
    for (Node* n : list) {
        if (n->socket || n->connectId || int32_t(now - n->lastAttempt) <= int32_t(kNodeRestMs)) continue;
        // Reordering the list invalidates the loop's iterators, so every path from here must
        // return and not continue the loop.
        MoveToEnd(list, n);
        n->lastAttempt = now;
        // A failed attempt merely sets the flag; the port is changed here, once per flag, just
        // before the next attempt.
        if (n->flags & kNodeOtherPort) {
            n->flags &= ~kNodeOtherPort;
            ExeAddrSetPort(FcSrvNextPort(ExeAddrGetPort(&n->address), n->givenPort, &n->otherTurn), &n->address);
        }
        StartConnect(m, n);
        return;
    }
}

void ConnectFailed(Module& m, Node* n) {
    n->connectId = 0;
    n->flags |= kNodeOtherPort;
    --m.pendingTotal;
    --m.perClass[n->cls];
    // The failed connect has freed a place, and Select runs because the failure may settle what it
    // was waiting for.
    ConnectClass(m, n->cls);
    Select(m);
}

// ---- Host names ------------------------------------------------------------------------------

void Resolve(Module& m) {
    m.lastResolve = FcNow();
    m.resolvedOnce = true;
    uint32_t list[kHostCount];
    uint32_t count = 0;
    for (uint32_t h = 1; h <= kHostCount; ++h)
        if (m.hosts[h] != kHostDone) list[count++] = h;
    if (!count) return;
    m.lcg.Seed(FcNow());
    // Random swaps vary the order in which hosts are asked. With three hosts still open, six swaps
    // are drawn, and those with equal indexes do nothing.
    for (uint32_t k = 0; k < 2 * count; ++k) {
        const uint32_t a = m.lcg.Next() % count;
        const uint32_t b = m.lcg.Next() % count;
        if (a == b) continue;
        const uint32_t t = list[a];
        list[a] = list[b];
        list[b] = t;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t h = list[k];
        // A lookup still running is not started twice; its bit is cleared when LookupDone runs.
        if (m.lookupMask & (1u << h)) continue;
        wchar_t name[kHostNameMax];
        if (m.namesSet) {
            memcpy(name, m.names[h - 1], sizeof name);
            if (!name[0]) continue;
        } else {
            DnsNameBuild(0, UrlGetSettings().fileServerPrefix, h, kFcProgramId, kHostNameMax, name, m.fqdn);
        }
        // The bit and the counter are set first, because LookupDone takes both back.
        m.lookupMask |= 1u << h;
        ++m.lookupsRunning;
        uint32_t key = 0;
        // The lookup may complete on its own thread at once; it waits for the lock.
        ExeAddrLookup(&key, &LookupDone, name, m.port, reinterpret_cast<void*>(uintptr_t(h)));
    }
}

void LookupDone(void* user, const wchar_t*, uint32_t count, const ExeSockAddr* addrs) {
    Module& m = M();
    OsLockGuard g(m.lock);
    const uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(user));
    // Lowered ahead of every early return, since FcSrvStop waits for it to reach zero.
    --m.lookupsRunning;
    if (h < 1 || h > kHostCount) return;
    m.lookupMask &= ~(1u << h);
    if (m.stopping || !m.started) return;
    const uint32_t cls = kHostClasses[h - 1];
    for (uint32_t k = 0; k < count; ++k) {
        Node* n = FindNode(m, ExeAddrGetIp(&addrs[k]));
        if (!n) {
            n = new Node;
            n->address = addrs[k];
            n->givenPort = ExeAddrGetPort(&addrs[k]);
            n->lastAttempt = FcNow() - kNewNodeAge;
            m.nodes.push_back(n);
        } else {
            // A known node leaves its old list before it is appended below, so it stands in one
            // class list and no more.
            for (auto& list : m.classes)
                for (size_t i = 0; i < list.size(); ++i)
                    if (list[i] == n) {
                        list.erase(list.begin() + long(i));
                        break;
                    }
            // The count must follow a node that is connecting or connected, because its failure or
            // close will lower the count of the class it has by then.
            if (n->cls != cls && (n->socket || n->connectId)) {
                --m.perClass[n->cls];
                ++m.perClass[cls];
            }
        }
        n->cls = cls;
        m.classes[cls].push_back(n);
    }
    // A lookup without addresses leaves the host open, and a later Resolve asks for it again.
    if (count) {
        m.hosts[h] = kHostDone;
        ConnectClass(m, cls);
    }
}

// ---- Selection -------------------------------------------------------------------------------

void MakeCurrent(Module& m, Node* best) {
    m.current = best;
    // Shutting down a connection marks it as ended from this side, so its close does not send the
    // node to another port.
    for (Node* n : m.nodes)
        if (n != best) ShutdownNode(n);
    best->lastReceive = best->lastSend = FcNow();
    best->lastWindow = 0; // the first setting always goes out
    SendWindow(m, best);
    const uint32_t port = ExeAddrGetPort(&best->address);
    if (port != m.port) {
        m.port = port;
        m.saveCountdown = kPortSaveTicks;
    }
    LogPrintfA(LogInfo, "File server selected (%u ms)", best->latency);
    // Copied while the lock is held, as the node's own info may change during the call.
    const FcServerInfo info = best->info;
    if (const auto ready = m.client.serverReady) CallClient(m, [&] { ready(info); });
}

void Select(Module& m) {
    if (!m.started || m.stopping) return;
    std::vector<FcSelectView> views(m.nodes.size());
    int current = -1;
    for (size_t k = 0; k < m.nodes.size(); ++k) {
        const Node* n = m.nodes[k];
        // Info counts only with an open socket, so a server without a connection cannot be chosen.
        views[k] = {n->cls, (n->flags & kNodeInfo) != 0 && n->socket != nullptr, n->latency, n->lastAttempt};
        if (n == m.current) current = int(k);
    }
    const int choice = FcSelectChoose(views.data(), uint32_t(views.size()), current, FcNow());
    if (choice < 0) return;
    Node* best = m.nodes[size_t(choice)];
    if (m.current) {
        Node* old = m.current;
        // The shutdown comes before DropNode because DropNode may release the lock to report the
        // loss.
        ShutdownNode(old);
        DropNode(m, old);
        // The lock was released: the chosen node must still be usable.
        if (m.current || !best->socket || !(best->flags & kNodeInfo) || m.stopping) return;
    }
    MakeCurrent(m, best);
}

// ---- Receiving -------------------------------------------------------------------------------

void Node::OnCycle() {
    Module& m = M();
    const uint32_t now = FcNow();
    // The time from ClientStep to the server's matching step. In mode 1 a trip of up to 500 ms is
    // fast, one of 1000 ms or more is slow, and anything between clears both runs; mode 0 uses 10
    // and 20 seconds. A fast trip after slow ones merely clears the run and is not counted, so
    // four more fast ones must follow.
    const uint32_t d = now - stepTime;
    const uint32_t t = m.mode ? 500 : 10000;
    if (d <= t) {
        if (slow) {
            fast = slow = 0;
        } else if (++fast >= kCyclesToChange) {
            // Four fast trips in mode 1 take 512 to 1024; at 32768 the window stays put.
            window[m.mode] = window[m.mode] * 2 > kWindowMax ? kWindowMax : window[m.mode] * 2;
            if (m.current == this) SendWindow(m, this);
            fast = slow = 0;
        }
    } else if (d >= 2 * t) {
        if (fast) {
            fast = slow = 0;
        } else if (++slow >= kCyclesToChange) {
            // Four slow trips halve the window, but not below 512.
            window[m.mode] = window[m.mode] / 2 < kWindowMin ? kWindowMin : window[m.mode] / 2;
            if (m.current == this) SendWindow(m, this);
            fast = slow = 0;
        }
    } else {
        fast = slow = 0;
    }
}

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool Node::OnPacket(const uint8_t* packet, uint32_t size) {
    Module& m = M();
    const uint8_t kind = packet[1];
    // Taken before the packet is handled, so that file packets are judged by the server's standing
    // on arrival.
    const bool isCurrent = m.current == this;
    if (!FcProtoAccept(kind, size, isCurrent)) {
        LogPrintfA(LogProblem, "File server packet refused (kind %u, %u bytes%s)", kind, size,
                   isCurrent ? "" : ", not the current server");
        return false;
    }
    switch (kind) {
    case kFcKindInfo: {
        info = FcProtoParseInfo(packet);
        // Counted from the start of the connect, so it covers connecting as well as the server's
        // answer.
        latency = FcNow() - lastAttempt;
        flags |= kNodeInfo;
        answered = true;
        Select(m);
        return true;
    }
    case kFcKindFile: {
        const FcFileHeader h = FcProtoParseFile(packet);
        if (m.transfer.active) {
            LogPrintfA(LogProblem, "File server sent file %#x during file %#x", h.fileId, m.transfer.fileId);
            // A second file header makes the data stream ambiguous, so the unfinished file is
            // given up with the connection.
            ForgetTransfer(m);
            return false;
        }
        if (!FcProtoFileSizesValid(h)) {
            LogPrintfA(LogProblem, "File server sent file %#x with sizes %u, %u", h.fileId, h.size, h.byteCount);
            return false;
        }
        m.transfer.active = true;
        m.transfer.fileId = h.fileId;
        m.transfer.size = h.size;
        m.transfer.byteCount = h.byteCount;
        m.transfer.check = h.check;
        m.transfer.received = 0;
        m.transfer.buffer = static_cast<uint8_t*>(MemAlloc(h.byteCount, 0, kSrc, __LINE__));
        return true;
    }
    case kFcKindData: {
        const uint32_t n = size - kFcHeaderSize;
        // The room left is subtracted, not the sum compared, so a large n cannot overflow. With
        // 900 of 1000 bytes received, 100 more complete the file and 101 are refused. Empty
        // packets are refused as well.
        if (!m.transfer.active || n == 0 || n > m.transfer.byteCount - m.transfer.received) {
            LogPrintfA(LogProblem, "File server data refused (%u bytes)", n);
            return false;
        }
        std::memcpy(m.transfer.buffer + m.transfer.received, packet + kFcHeaderSize, n);
        m.transfer.received += n;
        sinceAck += n;
        m.totalReceived += n;
        bool complete = m.transfer.received == m.transfer.byteCount;
        if (complete) {
            // Copied out and cleared before the call, because the lock is released: another thread
            // dropping the server would otherwise free the buffer the client has just been given.
            const Transfer t = m.transfer;
            m.transfer = Transfer{};
            int taken = 0;
            if (const auto arrived = m.client.fileArrived) {
                CallClient(m, [&] { taken = arrived(t.fileId, t.check, t.size, t.byteCount, t.buffer); });
            } else {
                MemFree(t.buffer);
            }
            if (!taken) {
                LogPrintfA(LogProblem, "File server sent file %#x that was not asked for", t.fileId);
                return false;
            }
            // The server may have been dropped during the call, and then must not be sent an
            // acknowledgement.
            if (m.current != this) return true;
        }
        // While busy or within a file, acknowledgements wait until a window's worth has come: with
        // a window of 512, two packets of 300 bytes lead to one acknowledgement of 600. When a
        // file completes and nothing else is wanted, the rest is acknowledged at once, without a
        // sequence step.
        if (m.busy || !complete) {
            if (sinceAck >= window[m.mode]) {
                ClientStep(this);
                SendAck(this);
            }
        } else {
            SendAck(this);
        }
        return true;
    }
    case kFcKindCut: {
        const uint32_t fileId = Get32(packet + 4);
        if (const auto cut = m.client.queueCut) CallClient(m, [&] { cut(fileId); });
        return true;
    }
    default: return true; // 1 and 9 carry nothing
    }
}

uint32_t SocketNotify(ExeSocket* socket, ExeSocketEvent kind, void* notice, uintptr_t* userWord) {
    Module& m = M();
    OsLockGuard g(m.lock);
    switch (kind) {
    case ExeSocketEvent::ConnectFailed: {
        // Until the connection opens, the node is found through the notice; afterwards through the
        // socket's own word, set on Connected.
        Node* n = reinterpret_cast<Node*>(static_cast<ExeSocketConnectNotice*>(notice)->userWord);
        ConnectFailed(m, n);
        return 0;
    }
    case ExeSocketEvent::Connected: {
        Node* n = reinterpret_cast<Node*>(static_cast<ExeSocketConnectNotice*>(notice)->userWord);
        *userWord = reinterpret_cast<uintptr_t>(n);
        n->connectId = 0;
        // The connect is no longer pending, but perClass keeps counting it until the socket
        // closes.
        --m.pendingTotal;
        n->socket = socket;
        n->answered = false;
        n->shut = false;
        // A new connection starts from the protocol's first sequence and default windows, so
        // nothing learnt on the previous one carries over.
        n->receiver.Reset();
        n->clientSequence = kFcSequenceStart;
        n->fast = n->slow = 0;
        n->sinceAck = 0;
        n->lastWindow = 16384;
        n->window[0] = 16384;
        n->window[1] = 512;
        n->lastReceive = n->lastSend = FcNow();
        return m.stopping || !m.started ? 0 : 1;
    }
    case ExeSocketEvent::Closed: {
        Node* n = reinterpret_cast<Node*>(*userWord);
        if (!n) {
            ExeSocketClose(socket);
            return 0;
        }
        if (n->socket == socket) {
            n->socket = nullptr;
            // The other port is tried next only after a connection that the server ended
            // without ever answering.
            if (!(n->flags & kNodeInfo) && !n->answered && !n->shut) n->flags |= kNodeOtherPort;
            --m.perClass[n->cls];
            n->receiver.FreeBuffer();
            DropNode(m, n);
        }
        // The word lives in the socket's record, which the close frees.
        *userWord = 0;
        ExeSocketClose(socket);
        ConnectClass(m, n->cls);
        Select(m);
        return 0;
    }
    case ExeSocketEvent::Data: {
        Node* n = reinterpret_cast<Node*>(*userWord);
        auto* dn = static_cast<ExeSocketDataNotice*>(notice);
        if (!n || n->socket != socket) {
            // Bytes for a node that no longer holds this socket are reported as used, so they are
            // not presented again.
            dn->consumed = dn->length;
            return 0;
        }
        n->lastReceive = n->lastSend = FcNow();
        uint32_t used = 0;
        // Handling these bytes may release the lock through a client call, so the node's state can
        // differ after Feed returns.
        const bool ok = n->receiver.Feed(dn->data, dn->length, &used, *n);
        // Less than the length when the data ends inside a header or a small packet; that tail
        // must come again with the next bytes.
        dn->consumed = used;
        if (ok) return 1;
        LogPrintfA(LogProblem, "File server dropped: protocol error");
        ShutdownNode(n);
        DropNode(m, n);
        Select(m);
        return 0;
    }
    default: return 1;
    }
}

uint32_t TimerProc(uintptr_t) {
    FcSrvTick();
    return kTickMs;
}

void SavePort(Module& m) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(1, name);
    HProfile profile = ProfileCreate();
    // The profile is loaded first so that saving the port keeps its other settings.
    ProfileLoadFile(profile, name);
    ProfileSetInt(profile, L"File", L"ClientPort", int32_t(m.port), 0);
    if (!ProfileSaveFile(profile, name)) LogPrintfA(LogProblem, "File server port %u not saved", m.port);
    HandleClose(profile);
}

uint32_t LoadPort() {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(1, name);
    HProfile profile = ProfileCreate();
    uint32_t port = kPorts[0];
    if (FileHasLayer() && ProfileLoadFile(profile, name)) port = ProfileGetUInt(profile, L"File", L"ClientPort", kPorts[0], 0);
    HandleClose(profile);
    // A stored value outside 1 to 65535, such as 70000, cannot be a port and is replaced by 6112.
    if (port == 0 || port > 0xFFFF) {
        LogPrintfA(LogProblem, "File server port %u in the profile ignored", port);
        port = kPorts[0];
    }
    return port;
}

} // namespace

// From the given port 5000 repeated failures lead to 80, 5000, 6112, 5000 and round again; from
// 6112 they alternate with 80. The given port can equal at most one of the two others, so count is
// at least 1 and the remainder is defined.
uint16_t FcSrvNextPort(uint16_t port, uint16_t given, uint32_t* turn) {
    if (port != given) return given;
    uint16_t others[2];
    uint32_t count = 0;
    for (const uint16_t p : {kPorts[1], kPorts[0]}) // 80 first
        if (p != given) others[count++] = p;
    return others[(*turn)++ % count];
}

int FcSelectChoose(const FcSelectView* v, uint32_t count, int current, uint32_t now) {
    int bestPer[kClassCount] = {-1, -1, -1};
    bool decided[kClassCount];
    for (uint32_t c = 0; c < kClassCount; ++c) {
        uint32_t nodes = 0, withInfo = 0, recent = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (v[k].cls != c) continue;
            ++nodes;
            if (v[k].info) {
                ++withInfo;
                if (bestPer[c] < 0 || v[k].latency < v[bestPer[c]].latency) bestPer[c] = int(k);
            } else {
                const uint32_t age = now - v[k].lastAttempt;
                if (age >= 3000 && age <= 10000) ++recent;
            }
        }
        // A class is settled when it has no nodes, when one has answered, or when enough were
        // tried 3 to 10 seconds ago in vain: two, or one if it has a single node. Of three silent
        // nodes, two tried 4 seconds ago settle it; tried 1 second ago they could still answer.
        decided[c] = nodes == 0 || withInfo != 0 || withInfo + recent >= (nodes < 2 ? nodes : 2);
    }
    int best = -1;
    for (uint32_t c = 0; c < kClassCount; ++c)
        if (bestPer[c] >= 0 && (best < 0 || v[bestPer[c]].latency < v[best].latency)) best = bestPer[c];
    if (best < 0 || best == current) return -1;
    // A server under 200 ms is taken at once; a slower one waits until every class is settled, in
    // case a quicker one answers.
    if (v[best].latency >= 200 && !(decided[0] && decided[1] && decided[2])) return -1;
    // Changing servers must gain at least 50 ms: against a best of 150, a current server at 199
    // stays and one at 200 is replaced.
    if (current >= 0 && v[current].latency < v[best].latency + 50) return -1;
    return best;
}

void FcSrvStart(bool fqdn, const FcSrvClient& client) {
    Module& m = M();
    {
        OsLockGuard g(m.lock);
        ED_ASSERT(!m.started, kSrc, __LINE__);
        m.client = client;
        m.fqdn = fqdn;
        m.stopping = false;
        // Lookup results and connects are ignored while this is false.
        m.started = true;
        m.current = nullptr;
        m.busy = false;
        m.stopRounds = 0;
        m.port = LoadPort();
        for (uint32_t h = 1; h <= kHostCount; ++h)
            if (m.hosts[h] != kHostDone) m.hosts[h] = kHostClasses[h - 1];
        Resolve(m);
    }
    const FcTestHooks* hooks = FcTestGetHooks();
    // Created outside the lock, which the tick itself takes; with manual timers the test drives
    // the tick.
    if (!(hooks && hooks->manualTimers)) ExeTimerCreate(&m.timer, &TimerProc, kTickMs, 0, nullptr);
}

void FcSrvStop() {
    Module& m = M();
    if (m.timer) {
        // Done without holding the lock: a tick in progress needs it, and waiting for that tick
        // with the lock held would not end.
        ExeTimerDestroy(m.timer, EXE_TIMER_WAIT);
        m.timer = nullptr;
    }
    {
        OsLockGuard g(m.lock);
        if (!m.started) return;
        // From here on ticks, lookup results, connects and selection do nothing, so no new work
        // appears while the old drains.
        m.stopping = true;
        // Cleared directly and not through DropNode, so a stop does not report a lost server to
        // the client.
        m.current = nullptr;
        ForgetTransfer(m);
        for (Node* n : m.nodes) ShutdownNode(n);
    }
    ExeSocketPostCheck(&SocketNotify, 0);
    ExeAddrCancelLookups(&LookupDone, 0);
    // The process clock, not FcNow: a test's clock may stand still, and the timeout would then not
    // come.
    const uint32_t start = ExeTimeGetMs();
    for (;;) {
        {
            OsLockGuard g(m.lock);
            // A notice handled on another thread may be inside a call to the file client, and
            // goes on with its node when the call returns.
            for (size_t k = m.calling ? 0 : m.nodes.size(); k-- > 0;) {
                Node* n = m.nodes[k];
                // A node with a socket or a connect under way is still named by a notice to come,
                // so it must outlive that notice.
                if (n->socket || n->connectId) continue;
                for (auto& list : m.classes)
                    for (size_t i = 0; i < list.size(); ++i)
                        if (list[i] == n) {
                            list.erase(list.begin() + long(i));
                            break;
                        }
                m.nodes.erase(m.nodes.begin() + long(k));
                delete n;
            }
            if (m.nodes.empty() && m.lookupsRunning == 0 && m.calling == 0) break;
            ++m.stopRounds;
        }
        if (ExeTimeGetMs() - start > kStopTimeoutMs) {
            LogPrintfA(LogProblem, "File servers did not close in time");
            break;
        }
        // Sleeps with the lock released, so that the notices being waited for can be handled.
        ExeSleep(10);
    }
    OsLockGuard g(m.lock);
    m.started = false;
    m.client = FcSrvClient{};
    m.pendingTotal = 0;
    for (uint32_t& c : m.perClass) c = 0;
    m.lookupMask = 0;
    m.totalReceived = 0;
    // The nodes are gone: a new start looks every host up again.
    for (uint32_t h = 1; h <= kHostCount; ++h) m.hosts[h] = kHostClasses[h - 1];
    m.resolvedOnce = false;
}

void FcSrvTick() {
    Module& m = M();
    OsLockGuard g(m.lock);
    if (!m.started || m.stopping) return;
    // Decrements on each tick and saves once, on reaching zero; a further port change restarts the
    // count.
    if (m.saveCountdown && --m.saveCountdown == 0) SavePort(m);
    const uint32_t now = FcNow();
    if (Node* n = m.current) {
        const uint32_t silent = now - n->lastReceive;
        if (silent >= kKeepAliveMs && now - n->lastSend >= kKeepAliveMs) {
            // Once per 300 s of silence, not on every tick after it.
            uint8_t packet[4];
            Send(n, packet, FcProtoKeepAlive(n->clientSequence, packet));
        }
        // The idle limit of 360 seconds lies beyond the keep-alive at 300, which leaves a quiet
        // server a minute to respond. While files are wanted, 30 seconds of silence are enough.
        if (silent >= (m.busy ? kStallBusyMs : kStallIdleMs)) {
            LogPrintfA(LogProblem, "File server silent for %u ms", silent);
            ShutdownNode(n);
            DropNode(m, n);
            Select(m);
        }
        // With a server in use there are no lookups and no connects.
        return;
    }
    if (!m.resolvedOnce || int32_t(now - m.lastResolve) >= int32_t(kResolveEveryMs)) Resolve(m);
    // Passing the class count itself means all classes.
    ConnectClass(m, kClassCount);
    Select(m);
}

void FcSrvSendRequest(const FcPair* pairs, uint32_t count) {
    Module& m = M();
    OsLockGuard g(m.lock);
    Node* n = m.current;
    if (!n || !n->socket) return;
    // Stepped first, so that the acknowledgement and the request both carry the new sequence.
    ClientStep(n);
    // Room for an 8-byte acknowledgement and the largest request of 132 bytes, which go out in one
    // send.
    uint8_t packet[8 + kFcRequestMax];
    uint32_t size = 0;
    if (n->sinceAck) {
        size = FcProtoAck(n->clientSequence, n->sinceAck, packet);
        n->sinceAck = 0;
    }
    size += FcProtoRequest(n->clientSequence, pairs, count, packet + size);
    Send(n, packet, size);
}

void FcSrvSendCancel() {
    Module& m = M();
    OsLockGuard g(m.lock);
    if (!m.current) return;
    uint8_t packet[4];
    Send(m.current, packet, FcProtoCancel(m.current->clientSequence, packet));
}

void FcSrvSetBusy(bool busy) {
    Module& m = M();
    OsLockGuard g(m.lock);
    // Decides both how long silence is tolerated and whether the end of a file is acknowledged at
    // once.
    m.busy = busy;
}

void FcSrvDropCurrent() {
    Module& m = M();
    OsLockGuard g(m.lock);
    Node* n = m.current;
    if (!n) return;
    ShutdownNode(n);
    DropNode(m, n);
    Select(m);
}

void FcSrvSetMode(uint32_t mode) {
    Module& m = M();
    OsLockGuard g(m.lock);
    // Reduced to 0 or 1 because it indexes each node's two windows.
    m.mode = mode ? 1 : 0;
    if (m.current) SendWindow(m, m.current);
}

void FcSrvGetProgress(uint32_t* received, uint32_t* count, uint32_t* total) {
    Module& m = M();
    OsLockGuard g(m.lock);
    *received = m.transfer.active ? m.transfer.received : 0;
    *count = m.transfer.active ? m.transfer.byteCount : 0;
    *total = m.totalReceived;
}

uint32_t FcGetServerPort() {
    Module& m = M();
    OsLockGuard g(m.lock);
    return m.port;
}

uint32_t FcGetConnState() {
    Module& m = M();
    OsLockGuard g(m.lock);
    // The furthest stage reached wins: a current server, then known nodes, then running lookups.
    if (m.current) return kFcStateConnected;
    if (!m.nodes.empty()) return kFcStateConnecting;
    if (m.lookupMask) return kFcStateResolving;
    return kFcStateNoServer;
}

uint32_t FcSrvTestStopRounds() {
    Module& m = M();
    OsLockGuard g(m.lock);
    return m.stopRounds;
}

void FcSrvTestNodes(std::vector<FcSrvNodeView>& out) {
    Module& m = M();
    OsLockGuard g(m.lock);
    for (const Node* n : m.nodes) {
        FcSrvNodeView v{};
        v.address = n->address;
        v.cls = n->cls;
        v.flags = n->flags;
        v.latency = n->latency;
        v.connected = n->socket != nullptr;
        v.current = n == m.current;
        v.window[0] = n->window[0];
        v.window[1] = n->window[1];
        v.lastWindowSent = n->lastWindow;
        v.clientSequence = n->clientSequence;
        v.serverSequence = n->receiver.ServerSequence();
        out.push_back(v);
    }
}

void FcSetHostNames(const wchar_t* const* names, uint32_t count) {
    Module& m = M();
    OsLockGuard g(m.lock);
    if (!names) count = 0;
    // Null names or a count of 0 bring the built-in names back. Otherwise hosts without a given
    // name keep an empty one, and Resolve passes them over.
    m.namesSet = count != 0;
    for (uint32_t h = 0; h < kHostCount; ++h) {
        m.names[h][0] = 0;
        if (h < count && names[h]) {
            wcsncpy(m.names[h], names[h], kHostNameMax - 1);
            // wcsncpy writes no terminator when the source fills the space, so longer names are
            // cut to 127 characters here.
            m.names[h][kHostNameMax - 1] = 0;
        }
    }
}
