// The network diagnostic tool's tests against loopback peers: the log's layout, the web
// probe's answer, connection lines, a failed lookup, system tools by full path, cancelling.
#include "Core/Diag.h"
#include "tests/peers/LoopbackPeer.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"
#include "Core/DiagTest.h"

#include <string>
#include <thread>

// Own namespace: this file shares a compile unit with its neighbours.
namespace core_diag_test {

namespace {

// Reads in blocks until ReadFile succeeds with zero bytes, which is how a file handle reports its
// end. A file that cannot be opened gives an empty string, just like an empty file, so a test has
// to check the size before it cuts pieces off the end.
std::string ReadAll(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}


// Builds the whole banner, both 78-character rules included, so a title that turns up in ordinary
// log text does not count as a section.
std::string Heading(const char* title) {
    std::string line(78, '=');
    return "\r\n" + line + "\r\n= " + title + "\r\n" + line + "\r\n";
}

// Serves one web request with the given answer.
struct WebPeer {
    LoopbackPeer peer;
    std::thread thread;
    std::string request;
    // Listening starts before the thread does, so the port can be read as soon as the constructor
    // returns. The answer is captured by value because the thread outlives the parameter.
    explicit WebPeer(std::string answer) {
        peer.Listen();
        thread = std::thread([this, answer] {
            if (!peer.Accept(20000)) return;
            std::string part;
            // A request may arrive in several parts, so reading goes on until the blank line that
            // ends the headers. The size limit stops a client that sends no such line.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096) {
                part.clear();
                if (!peer.Receive(part, 1, 10000)) break;
                request += part;
            }
            peer.Send(answer.data(), answer.size());
            // The answers carry no Content-Length, so under HTTP the closed connection is what
            // marks the end of the body.
            peer.CloseClient();
        });
    }
    // Destroying a thread that is still joinable would end the process. The join also runs before
    // the members go, and the thread uses both peer and request.
    ~WebPeer() { thread.join(); }
};

// Starts from the present configuration, so fields not named here keep their values. Server 1 has
// a name under the reserved .invalid domain, which cannot resolve. Port 1 refuses connections,
// while port 0 is the caller's choice.
DiagConfig LoopbackConfig(uint16_t webPort, uint16_t openPort) {
    DiagConfig c = DiagGetConfig();
    c.echoHost = "127.0.0.1";
    c.echoPort = webPort;
    c.servers[0] = "127.0.0.1";
    c.servers[1] = "no-such-host.invalid";
    c.servers[2] = "";
    c.servers[3] = "";
    c.serverPorts[0] = openPort;
    c.serverPorts[1] = LoopbackPeer::RefusedPort();
    c.traceHost = "127.0.0.1";
    return c;
}

TEST(Diag, AWholeRunWritesEveryTestsSectionAndTheResult) {
    WebPeer web("HTTP/1.1 200 OK\r\n\r\n<html><body>203.0.113.5</body></html>");
    LoopbackPeer open;
    ASSERT_TRUE(open.Listen());
    DiagSetConfig(LoopbackConfig(web.peer.Port(), open.Port()));
    HvTempDir temp;
    std::wstring path = temp.Path(L"NetworkDiag.log");
    EXPECT_TRUE(DiagRunUnattended(path.c_str()));
    std::string log = ReadAll(path);
    EXPECT_EQ(log.find("Torvelin diagnostic utility [36850]\r\n\r\nWindows version: "), 0u) << log.substr(0, 200);
    size_t at = 0;
    for (const char* title : {"Gathering adapter settings", "Detecting network connections",
                              "Discovering external address", "Checking server connectivity",
                              "Tracing network paths", "Running DirectX diagnostic", "Result"}) {
        // The search resumes at the previous banner, so the sections must come in the listed order
        // and not merely be present.
        size_t found = log.find(Heading(title), at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found;
    }
    // Guards the two cuts below: on a shorter log the unsigned subtraction would wrap and substr
    // would throw.
    ASSERT_GT(log.size(), 200u);
    EXPECT_EQ(log.substr(log.size() - 22), "Test complete\r\n<EOF>\r\n") << log.substr(log.size() - 200);
    // System tools by their full path in the system folder.
    EXPECT_NE(log.find("\\ipconfig.exe /all  <--*\r\n"), std::string::npos);
    EXPECT_NE(log.find("\\system32\\netstat.exe -n  <--*"), std::string::npos);
    EXPECT_NE(log.find("\\dxdiag.exe /whql:off /t "), std::string::npos);
    EXPECT_NE(log.find("Completed in "), std::string::npos);
    // The web probe's body, the connections and the failed lookup.
    EXPECT_NE(log.find("\r\n203.0.113.5\r\n\r\n"), std::string::npos);
    EXPECT_NE(web.request.find("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), std::string::npos) << web.request;
    std::string openText = "127.0.0.1:" + std::to_string(open.Port()) + " - connect succeeded\r\n";
    EXPECT_NE(log.find(std::string(20 - (openText.find(' ')), ' ') + openText), std::string::npos) << log;
    EXPECT_NE(log.find(" - connect failed\r\n"), std::string::npos);
    EXPECT_NE(log.find("no-such-host.invalid - address lookup failed\r\n"), std::string::npos);
    // Only carriage return plus line feed line ends.
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\n') { ASSERT_TRUE(i > 0 && log[i - 1] == '\r') << i; }
    }
}

TEST(Diag, AnAnswerWithoutABodyIsAnInvalidResponseAndCancellingEndsTheRun) {
    WebPeer web("HTTP/1.1 200 OK\r\n\r\nno markup here");
    DiagSetConfig(LoopbackConfig(web.peer.Port(), LoopbackPeer::RefusedPort()));
    HvTempDir temp;
    std::wstring path = temp.Path(L"NetworkDiag.log");
    // The log must hold the external address section, number 2 counted from zero, and stop before
    // the connectivity section. A cancelled run returns false but still closes its log with the
    // end mark.
    EXPECT_FALSE(DiagRunUnattended(path.c_str(), 2));
    std::string log = ReadAll(path);
    EXPECT_NE(log.find(Heading("Discovering external address") + "Invalid http response\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(Heading("Checking server connectivity")), std::string::npos);
    ASSERT_GT(log.size(), 22u);
    EXPECT_EQ(log.substr(log.size() - 22), "Test canceled\r\n<EOF>\r\n");
}

} // namespace

} // namespace core_diag_test
