// MailGatewayPeer: a loopback SMTP gateway for the crash mail tests. It listens on
// 127.0.0.1 at a free port and serves one session on a thread of its own: the one-byte
// gateway prefix, the greeting, helo, mail from, rcpt to, data and quit, each answered as a
// mail server would. How it ends the data step is chosen per test. Every wait is bounded;
// the destructor joins the thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MailGatewayPeer {
public:
    enum class AfterData {
        Accept,       // "250", then serve quit
        CloseEarly,   // close the connection without the final reply
        Reject,       // "554"
    };

    explicit MailGatewayPeer(AfterData after = AfterData::Accept);
    ~MailGatewayPeer();
    MailGatewayPeer(const MailGatewayPeer&) = delete;
    MailGatewayPeer& operator=(const MailGatewayPeer&) = delete;

    uint16_t Port() const { return m_port; }
    // Waits (bounded) until the session is over; true when one was served.
    bool Wait(uint32_t timeoutMs = 30000);

    // What the session saw (valid after Wait).
    int prefixByte = -1;                 // the first byte, 0x08 for a gateway client
    std::vector<std::string> commands;   // command lines without "\r\n"
    std::string rawData;                 // the data as sent, final ".\r\n" excluded
    std::string Message() const;         // rawData with dot-stuffing undone

private:
    void Serve();
    bool ReadLine(std::string& line);
    bool SendText(const char* text);

    AfterData m_after;
    uintptr_t m_listener;
    uintptr_t m_client;
    uint16_t m_port = 0;
    std::string m_pending;
    std::thread m_thread;
    std::mutex m_lock;
    bool m_done = false;
    bool m_served = false;
};
