// MailGatewayPeer: plain Windows Sockets, every wait bounded by select.
#include "tests/peers/MailGatewayPeer.h"

#include <winsock2.h>

#include <chrono>
#include <cstring>

namespace {

// Serves one scripted mail session on a background thread and keeps what the client sent. The
// constructor opens the listener and starts Serve, which takes the prefix byte, then reads lines
// through ReadLine and answers each by its first four letters. Serve fills the public results
// without the lock, so a test reads them only after Wait has seen m_done and joined the thread.
// The destructor joins as well and can therefore last as long as the session does.
constexpr uint32_t kStepTimeoutMs = 15000;

bool WaitReadable(SOCKET s, uint32_t timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

} // namespace

MailGatewayPeer::MailGatewayPeer(AfterData after)
    : m_after(after), m_listener(INVALID_SOCKET), m_client(INVALID_SOCKET) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 1) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_listener = s;
        m_port = ntohs(addr.sin_port);
        // Started last, because Serve uses m_listener at once. If a setup step fails, no thread
        // runs, the port stays 0 and Wait returns false after its full time-out.
        m_thread = std::thread([this] { Serve(); });
    } else if (s != INVALID_SOCKET) {
        closesocket(s);
    }
}

MailGatewayPeer::~MailGatewayPeer() {
    // The join comes before the sockets are closed, since Serve may still be using them.
    if (m_thread.joinable()) m_thread.join();
    if (m_client != INVALID_SOCKET) closesocket(m_client);
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    WSACleanup();
}

bool MailGatewayPeer::Wait(uint32_t timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_done) break;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joining makes the results complete and visible to the caller. A second Wait finds nothing to
    // join and returns the same answer.
    if (m_thread.joinable()) m_thread.join();
    return m_served;
}

std::string MailGatewayPeer::Message() const {
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < rawData.size(); ++i) {
        // Only a dot that opens a line is dropped, and only one: "..a" becomes ".a", while "a.b"
        // stays as it is.
        if (lineStart && rawData[i] == '.') {
            lineStart = false;
            continue; // the stuffed dot
        }
        out += rawData[i];
        lineStart = rawData[i] == '\n';
    }
    return out;
}

bool MailGatewayPeer::ReadLine(std::string& line) {
    for (;;) {
        // One recv may bring several lines or part of one, so the rest waits in m_pending: "helo
        // a\r\nma" yields "helo a" and keeps "ma".
        size_t eol = m_pending.find("\r\n");
        if (eol != std::string::npos) {
            line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 2);
            return true;
        }
        if (!WaitReadable(m_client, kStepTimeoutMs)) return false;
        char buf[4096];
        int n = recv(m_client, buf, sizeof buf, 0);
        if (n <= 0) return false;
        m_pending.append(buf, static_cast<size_t>(n));
    }
}

bool MailGatewayPeer::SendText(const char* text) {
    return send(m_client, text, static_cast<int>(strlen(text)), 0) == static_cast<int>(strlen(text));
}

void MailGatewayPeer::Serve() {
    bool served = false;
    if (WaitReadable(m_listener, kStepTimeoutMs)) {
        m_client = accept(m_listener, nullptr, nullptr);
        char first = 0;
        // The prefix is read on its own, before ReadLine, so that it does not end up in the first
        // command.
        if (m_client != INVALID_SOCKET && WaitReadable(m_client, kStepTimeoutMs) && recv(m_client, &first, 1, 0) == 1) {
            prefixByte = static_cast<unsigned char>(first);
            SendText("220 loopback gateway ready\r\n");
            std::string line;
            while (ReadLine(line)) {
                commands.push_back(line);
                // Only this copy is lowered, so "MAIL FROM:" matches "mail" while commands keeps
                // the client's spelling.
                std::string verb = line.substr(0, 4);
                for (char& c : verb) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                if (verb == "helo") {
                    SendText("250 hello\r\n");
                } else if (verb == "mail" || verb == "rcpt") {
                    SendText("250 ok\r\n");
                } else if (verb == "data") {
                    SendText("354 end with <CRLF>.<CRLF>\r\n");
                    std::string dataLine;
                    bool ended = false;
                    while (ReadLine(dataLine)) {
                        // A data line that is really a single dot arrives stuffed as "..", so a
                        // bare "." can only be the end mark.
                        if (dataLine == ".") {
                            ended = true;
                            break;
                        }
                        rawData += dataLine + "\r\n";
                    }
                    if (!ended) break;
                    // Set before m_after is looked at, so Wait returns true for CloseEarly and
                    // Reject too.
                    served = true;
                    if (m_after == AfterData::CloseEarly) break;
                    if (m_after == AfterData::Reject) {
                        SendText("554 rejected\r\n");
                        continue;
                    }
                    SendText("250 queued\r\n");
                } else if (verb == "quit") {
                    SendText("221 bye\r\n");
                    break;
                } else {
                    SendText("500 unknown\r\n");
                }
            }
        }
        if (m_client != INVALID_SOCKET) {
            closesocket(m_client);
            m_client = INVALID_SOCKET;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_served = served;
    m_done = true;
}
