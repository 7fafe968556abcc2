// Ed: mailing a crash report through the maker's SMTP gateway, on a thread of its own.
// Every socket wait is short and checks the stop flag, so the owner can always stop the
// thread and join it; the thread is never terminated. The mail counts as sent only once the
// gateway has accepted the message with its final positive reply.
#include "Ed/EdError.h"
#include "Ed/EdLocal.h"

#include "Os/OsWin.h"
#include "Ed/EdErrorTesting.h"

#include <winsock.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Guards s_config, which any thread may set while a report is being prepared.
std::mutex s_configLock;
EdMailConfig s_config = {"crashmail.torvelin.com:6112", "torvelin.com", "crashreport@torvelin.com",
                         "errors@torvelin.com", "crashreport@torvelin.com"};

constexpr uint32_t kReplyBuffer = 1461;
constexpr uint32_t kWaitStepMs = 100;

// A null text keeps the old value, so callers can change single settings. Longer text is cut to
// the field and stays terminated.
void Copy(char* out, size_t size, const char* text) {
    if (text) snprintf(out, size, "%s", text);
}

} // namespace

// Created by EdMailStart and freed by EdMailEnd; the thread only borrows it. Config and message
// are complete before the thread starts and are not changed afterwards, so they need no lock. Stop
// carries the owner's request to the thread, done the thread's answer.
struct EdMail {
    HANDLE thread = nullptr;
    std::atomic<long> stop{0};
    std::atomic<long> done{0};
    // A plain field: the thread writes it before storing done, and readers look at it after they
    // have seen done set. Starts as 1, failure.
    uint32_t result = 1;
    EdMailConfig config;
    std::string message;   // headers and the dot-stuffed body, ending in "\r\n.\r\n"
    std::string subject;
};

namespace {

// Appends body text, doubling a '.' that starts a line so that no line of the report can
// end the message early.
void AppendStuffed(std::string& out, const char* text, size_t length) {
    // Taken from the text already in out, so a line may be split over several calls. For example
    // "a\n" followed by ".b" gives "a\n..b", and the receiving server removes the extra dot.
    bool lineStart = out.empty() || out.back() == '\n';
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
}

void AppendStuffed(std::string& out, const char* text) { AppendStuffed(out, text, strlen(text)); }

// One non-blocking socket and the bytes received on it. Waiting is done with select in short
// steps, so that a stop request is noticed between them. The destructor closes the socket on each
// early return of Deliver.
class Connection {
public:
    explicit Connection(EdMail* mail) : m_mail(mail) {}
    ~Connection() {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    }

    // Tries the host's IPv4 addresses in turn and keeps the first that connects. The address list
    // belongs to Winsock and is not freed here.
    bool Open(const char* host, uint16_t port) {
        hostent* h = gethostbyname(host);
        if (!h || h->h_addrtype != AF_INET) return false;
        for (int i = 0; h->h_addr_list[i] && !Stopped(); ++i) {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            memcpy(&addr.sin_addr, h->h_addr_list[i], 4);
            if (Connect(addr)) return true;
        }
        return false;
    }

    bool Send(const char* data, size_t length) {
        while (length > 0) {
            if (!WaitFor(false)) return false;
            int n = send(m_socket, data, static_cast<int>(length < 0x10000 ? length : 0x10000), 0);
            if (n == SOCKET_ERROR) {
                // The socket can refuse data even after select called it writable; the loop then
                // waits again without moving data.
                if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
                return false;
            }
            // send may take less than it was offered, so the rest goes out on the next pass.
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Send(const std::string& s) { return Send(s.data(), s.size()); }

    // Waits for a reply line that begins with pattern ('?' matches any character). Other
    // lines are skipped; a final refusal (a line "4?? " or "5?? ") or a closed connection
    // fails.
    bool WaitReply(const char* pattern) {
        for (;;) {
            size_t eol;
            // Lines already received are used up before more is read. What follows the matching
            // line stays in m_pending for the next call, as one recv can bring several replies.
            while ((eol = m_pending.find('\n')) != std::string::npos) {
                std::string line = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 1);
                if (Matches(line, pattern)) return true;
                if (line.size() >= 4 && (line[0] == '4' || line[0] == '5') && line[3] == ' ') return false;
            }
            if (!WaitFor(true)) return false;
            char buf[kReplyBuffer];
            int n = recv(m_socket, buf, sizeof buf, 0);
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
            // Zero means that the server closed the connection, a negative value that the socket
            // failed.
            if (n <= 0) return false;
            m_pending.append(buf, static_cast<size_t>(n));
            if (m_pending.size() > 64 * 1024) return false; // no gateway talks this much
        }
    }

private:
    static bool Matches(const std::string& line, const char* pattern) {
        size_t n = strlen(pattern);
        if (line.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (pattern[i] != '?' && pattern[i] != line[i]) return false;
        return true;
    }

    bool Stopped() const { return m_mail->stop.load() != 0; }

    bool Connect(const sockaddr_in& addr) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET) return false;
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        // On a non-blocking socket WSAEWOULDBLOCK means that the connection attempt is under way;
        // other errors end it at once.
        if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            closesocket(s);
            return false;
        }
        m_socket = s;
        for (;;) {
            // select overwrites its sets, so they are filled anew on each pass.
            fd_set w, e;
            FD_ZERO(&w);
            FD_ZERO(&e);
            FD_SET(s, &w);
            FD_SET(s, &e);
            timeval tv{0, kWaitStepMs * 1000};
            // Winsock ignores the first argument. It reports a finished connection in the write
            // set and a failed one in the exception set. There is no time limit here: the loop
            // ends on either of these, on an error or on a stop.
            int n = select(0, nullptr, &w, &e, &tv);
            if (Stopped() || n == SOCKET_ERROR || (n > 0 && FD_ISSET(s, &e))) break;
            if (n > 0 && FD_ISSET(s, &w)) return true;
        }
        closesocket(s);
        // Keeps the destructor from closing the same socket twice, and lets Open go on to the next
        // address.
        m_socket = INVALID_SOCKET;
        return false;
    }

    // Waits in short steps until the socket can be read (or written); false when stopped.
    bool WaitFor(bool read) {
        for (;;) {
            if (Stopped()) return false;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_socket, &set);
            timeval tv{0, kWaitStepMs * 1000};
            int n = select(0, read ? &set : nullptr, read ? nullptr : &set, nullptr, &tv);
            if (n == SOCKET_ERROR) return false;
            if (n > 0) return true;
        }
    }

    EdMail* m_mail;
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_pending;
};

// Runs the SMTP dialogue and returns 0 for success, 1 for failure. Each step first waits for the
// reply to the previous command and then sends its own, so the first wait is for the server's
// greeting.
uint32_t Deliver(EdMail* mail) {
    const EdMailConfig& c = mail->config;
    std::string host = c.server;
    uint16_t port = 25;
    // "host:6112" is split into "host" and 6112; without a colon the port stays 25, the SMTP
    // standard.
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        port = static_cast<uint16_t>(atoi(host.c_str() + colon + 1));
        host.resize(colon);
    }
    Connection conn(mail);
    if (!conn.Open(host.c_str(), port)) return 1;
    if (port != 25) {
        const char prefix = 0x08;
        if (!conn.Send(&prefix, 1)) return 1;
    }
    if (!conn.WaitReply("2?? ") || !conn.Send(std::string("helo ") + c.domain + "\r\n")) return 1;
    if (!conn.WaitReply("2?? ") || !conn.Send(std::string("mail from:<") + c.sender + ">\r\n")) return 1;
    // Recipients are separated by ';'. For "a; b;" the loop sends two commands: the space before b
    // is skipped, and so is the empty entry at the end. One refused recipient fails the whole
    // mail.
    const char* next = c.recipients;
    bool any = false;
    for (;;) {
        while (*next == ' ') ++next;
        const char* end = strchr(next, ';');
        std::string address(next, end ? static_cast<size_t>(end - next) : strlen(next));
        if (!address.empty()) {
            if (!conn.WaitReply("2?? ") || !conn.Send("rcpt to:<" + address + ">\r\n")) return 1;
            any = true;
        }
        if (!end) break;
        next = end + 1;
    }
    if (!any) return 1;
    // This wait takes the reply to the last recipient, which the loop has left unread.
    if (!conn.WaitReply("2?? ") || !conn.Send("data\r\n")) return 1;
    if (!conn.WaitReply("354 ") || !conn.Send(mail->message)) return 1;
    // Only the gateway's positive reply to the message means it was taken.
    if (!conn.WaitReply("2?? ")) return 1;
    // The message is already accepted, so a failure to send this does not change the result.
    conn.Send("quit\r\n");
    return 0;
}

DWORD WINAPI MailProc(void* arg) {
    auto* mail = static_cast<EdMail*>(arg);
    WSADATA wsa;
    uint32_t result = 1;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) == 0) {
        // Deliver's connection is a local object, so its socket is closed before WSACleanup runs.
        result = Deliver(mail);
        WSACleanup();
    }
    mail->result = result;
    // Must come after the result: once done is seen as set, EdMailDone reads result without a
    // lock.
    mail->done.store(1);
    return 0;
}

} // namespace

void EdMailGetConfig(EdMailConfig* out) {
    std::lock_guard<std::mutex> guard(s_configLock);
    *out = s_config;
}

// Null arguments leave their settings as they are. The comparison with the old sender has to come
// before the new one is stored, or the reply address would no longer be seen to follow it.
void EdErrorSetMailConfig(const char* server, const char* domain, const char* sender, const char* recipients) {
    std::lock_guard<std::mutex> guard(s_configLock);
    Copy(s_config.server, sizeof s_config.server, server);
    Copy(s_config.domain, sizeof s_config.domain, domain);
    if (sender) {
        // The reply address follows the sender until the player's address is known.
        if (strcmp(s_config.reply, s_config.sender) == 0) Copy(s_config.reply, sizeof s_config.reply, sender);
        Copy(s_config.sender, sizeof s_config.sender, sender);
    }
    Copy(s_config.recipients, sizeof s_config.recipients, recipients);
}

// A null address, or one that does not fit 128 bytes in the ANSI code page, leaves the previous
// reply address in place. The conversion is done before the lock is taken.
void EdErrorSetReplyAddress(const wchar_t* address) {
    if (!address) return;
    char narrow[128];
    int n = WideCharToMultiByte(CP_ACP, 0, address, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (n <= 0) return;
    narrow[sizeof narrow - 1] = 0;
    std::lock_guard<std::mutex> guard(s_configLock);
    Copy(s_config.reply, sizeof s_config.reply, narrow);
}

// Copies all it needs from the request, so the caller's texts need not outlive the call. Returns
// null when the mail object can't be allocated; otherwise the caller must pass the result to
// EdMailEnd.
EdMail* EdMailStart(const EdMailRequest& request) {
    auto* mail = new (std::nothrow) EdMail();
    if (!mail) return nullptr;
    EdMailGetConfig(&mail->config);
    const EdMailConfig& c = mail->config;
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    exe[n < MAX_PATH ? n : 0] = 0;
    const char* exeName = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    const char* source = request.source ? request.source : "";
    // Keeps what follows the last separator: "Ed/Array" becomes "Array".
    for (const char* p = source; *p; ++p)
        if (*p == '\\' || *p == '/') source = p + 1;
    bool hasNotes = request.notes && request.notes[0];
    char subject[512];
    snprintf(subject, sizeof subject, "Error:%s %s (%s:%u)%s", request.kind, exeName, source,
             static_cast<unsigned>(request.line), hasNotes ? " (notes)" : "");
    // The chosen address is written into the body below; the From header names the sender in both
    // cases.
    const char* reply = request.includeReply ? c.reply : c.sender;

    std::string& m = mail->message;
    m.reserve(request.reportLength + 1024);
    m += std::string("From: ") + c.sender + " <" + c.sender + ">\r\nTo: " + c.recipients + "\r\nSubject: " + subject;
    m += "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n";
    size_t bodyStart = m.size();
    // Built apart from the headers: an empty string counts as a line start, so a dot at the very
    // beginning of the report is doubled too.
    std::string body;
    AppendStuffed(body, request.report, request.reportLength);
    AppendStuffed(body, "\r\n*--> Email from <--*\r\n");
    AppendStuffed(body, reply);
    AppendStuffed(body, "\r\n\r\n");
    if (hasNotes) {
        AppendStuffed(body, "User notes:\r\n");
        AppendStuffed(body, request.notes);
        AppendStuffed(body, "\r\n");
    }
    m.insert(bodyStart, body);
    // Added after stuffing, because this lone dot must stay single to end the message.
    m += "\r\n.\r\n";
    mail->subject = subject;

    // Comes last, since the new thread reads the message at once and without a lock.
    mail->thread = CreateThread(nullptr, 0, &MailProc, mail, 0, nullptr);
    if (!mail->thread) {
        // Without a thread the mail is reported as finished and failed, so polling with EdMailDone
        // ends as after a failed delivery.
        mail->done.store(1);
        mail->result = 1;
    }
    return mail;
}

// Does not wait. While the thread is at work it returns false and leaves *result untouched.
bool EdMailDone(EdMail* mail, uint32_t* result) {
    if (!mail->done.load()) return false;
    *result = mail->result;
    return true;
}

// Accepts null and may be called before the mail is done, which abandons it. The order matters:
// ask the thread to stop, join it, then delete, because the thread uses the object up to its last
// store.
void EdMailEnd(EdMail* mail) {
    if (!mail) return;
    mail->stop.store(1);
    if (mail->thread) {
        // Every wait of the thread is at most one short step, so this join is bounded.
        WaitForSingleObject(mail->thread, INFINITE);
        CloseHandle(mail->thread);
    }
    delete mail;
}
