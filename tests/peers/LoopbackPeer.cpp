// LoopbackPeer: blocking loopback server for the socket tests (see the header).
#include "tests/peers/LoopbackPeer.h"

#include <winsock2.h>

namespace {

// Plays the server end of a loopback TCP connection, one step per call. Listen binds and stores
// the listening socket, Accept takes a client from it, and the receive and send calls then work on
// that client until CloseClient. Waiting is done in Readable and Writable through select, and the
// looping transfers work out the time left before each wait, so their time-out covers the whole
// call.
struct WsaUser {
    WsaUser() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~WsaUser() { WSACleanup(); }
};

bool Readable(SOCKET s, uint32_t timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A time-out gives 0
    // and an error -1, and both count as not readable.
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

bool Writable(SOCKET s, uint32_t timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    return select(0, nullptr, &set, nullptr, &tv) == 1;
}

SOCKET BindLoopback(uint16_t* port, uint8_t lastOctet = 1) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000000u | lastOctet);
    a.sin_port = htons(*port);
    int len = sizeof(a);
    // With *port 0 the system picks the port at bind, so getsockname has to read it back before it
    // can be reported.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(a.sin_port);
    return s;
}

} // namespace

LoopbackPeer::LoopbackPeer() : m_listener(INVALID_SOCKET), m_client(INVALID_SOCKET) {
    // One static serves every peer, so destroying a peer does not shut Winsock down under another
    // one.
    static WsaUser wsa;
}

LoopbackPeer::~LoopbackPeer() {
    CloseClient();
    CloseListener();
}

bool LoopbackPeer::Listen() { return Listen(1, 0); }

bool LoopbackPeer::Listen(uint8_t lastOctet, uint16_t port) {
    m_port = port;
    SOCKET s = BindLoopback(&m_port, lastOctet);
    if (s == INVALID_SOCKET) return false;
    if (listen(s, 4) != 0) {
        closesocket(s);
        return false;
    }
    m_listener = s;
    return true;
}

bool LoopbackPeer::Accept(uint32_t timeoutMs) {
    if (m_listener == INVALID_SOCKET || !Readable(m_listener, timeoutMs)) return false;
    SOCKET c = accept(m_listener, nullptr, nullptr);
    if (c == INVALID_SOCKET) return false;
    // The previous handle is overwritten, so CloseClient comes first when a test accepts a second
    // client.
    m_client = c;
    return true;
}

bool LoopbackPeer::Receive(std::string& out, size_t n, uint32_t timeoutMs) {
    DWORD start = GetTickCount();
    char buf[4096];
    // Bytes already in out count towards n: with 3 there and n = 10, only 7 more are read.
    while (out.size() < n) {
        DWORD spent = GetTickCount() - start;
        // Testing spent first keeps the unsigned subtraction from wrapping to a huge wait.
        if (spent >= timeoutMs || !Readable(m_client, timeoutMs - spent)) return false;
        size_t want = n - out.size();
        int got = recv(m_client, buf, static_cast<int>(want < sizeof(buf) ? want : sizeof(buf)), 0);
        if (got <= 0) return false;
        out.append(buf, static_cast<size_t>(got));
    }
    return true;
}

int LoopbackPeer::ReceiveSome(std::string& out, uint32_t timeoutMs) {
    if (m_client == INVALID_SOCKET) return -1;
    if (!Readable(m_client, timeoutMs)) return 0;
    char buf[4096];
    const int got = recv(m_client, buf, sizeof(buf), 0);
    if (got <= 0) return -1;
    out.append(buf, static_cast<size_t>(got));
    return 1;
}

bool LoopbackPeer::ReceiveUntilClosed(std::string& out, uint32_t timeoutMs) {
    DWORD start = GetTickCount();
    char buf[4096];
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs || !Readable(m_client, timeoutMs - spent)) return false;
        int got = recv(m_client, buf, sizeof(buf), 0);
        if (got == 0) return true;
        // A client that closes with unread data resets the connection, so a reset counts as closed
        // too.
        if (got < 0) return WSAGetLastError() == WSAECONNRESET;
        out.append(buf, static_cast<size_t>(got));
    }
}

bool LoopbackPeer::Send(const void* data, size_t n, uint32_t timeoutMs) {
    DWORD start = GetTickCount();
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs || !Writable(m_client, timeoutMs - spent)) return false;
        // send may take less than offered, so the loop goes on from done; the chunk limit also
        // keeps the length within an int.
        size_t chunk = n - done < 65536 ? n - done : 65536;
        int sent = send(m_client, p + done, static_cast<int>(chunk), 0);
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

void LoopbackPeer::CloseClient() {
    if (m_client != INVALID_SOCKET) closesocket(m_client);
    m_client = INVALID_SOCKET;
}

void LoopbackPeer::CloseListener() {
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    m_listener = INVALID_SOCKET;
}

uint16_t LoopbackPeer::RefusedPort() {
    static WsaUser wsa;
    // A bound socket that never listens refuses every connect to its port. A port bound and
    // released again could be taken meanwhile by another socket bound to a free port, here or
    // in a test program running beside this one, which would then answer the connect.
    static const uint16_t port = [] {
        uint16_t p = 0;
        BindLoopback(&p); // kept open until the program ends
        return p;
    }();
    return port;
}
