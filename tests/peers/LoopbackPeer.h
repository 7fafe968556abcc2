// LoopbackPeer: a small blocking TCP server on 127.0.0.1 for socket tests. It shares no
// code with the client's socket layer: plain Windows Sockets calls, every wait bounded by
// a time-out, so a test can never hang on it. Used from the test's own thread.
#pragma once

#include <cstdint>
#include <string>

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Listens on 127.0.0.1 at a free port.
    bool Listen();
    // Listens on 127.0.0.<lastOctet> at the port (0: a free one).
    bool Listen(uint8_t lastOctet, uint16_t port);
    uint16_t Port() const { return m_port; }
    // Accepts one client within the time-out.
    bool Accept(uint32_t timeoutMs = 10000);
    // Receives exactly n bytes within the time-out (false on close, error or time-out).
    bool Receive(std::string& out, size_t n, uint32_t timeoutMs = 10000);
    // Receives what has come within the time-out: 1 bytes appended, 0 nothing yet, -1 the
    // client closed (or the connection failed).
    int ReceiveSome(std::string& out, uint32_t timeoutMs);
    // Receives until the client closes; false on error or time-out.
    bool ReceiveUntilClosed(std::string& out, uint32_t timeoutMs = 10000);
    // Sends every byte (blocking, bounded by the time-out).
    bool Send(const void* data, size_t n, uint32_t timeoutMs = 10000);
    // Closes the accepted connection.
    void CloseClient();
    // Closes the listener (a connect to Port() is then refused).
    void CloseListener();

    // A port on which nothing listens: it stays bound, never listened on, for the program's run.
    static uint16_t RefusedPort();

private:
    uintptr_t m_listener;
    uintptr_t m_client;
    uint16_t m_port = 0;
};
