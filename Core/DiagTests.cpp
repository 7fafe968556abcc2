// DiagTests: the six tests, run in order on the thread "Diag", and the log file.
#include "Core/Diag.h"
#include "Core/DiagLocal.h"

#include "Base/rtl/Path.h"
#include "Exe/ExeAddr.h"
#include "Exe/ExeThread.h"
#include "Os/OsWin.h"
#include "Core/DiagTest.h"

#include <winsock.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Runs the six tests in table order, gathers their text in the run's log and writes it to a file
// at the end. DiagTestsRun takes one copy of the configuration, starts Winsock and passes the
// tests to RunTest, which picks the procedure by kind. Network tests resolve a host with LookUp
// and connect with ConnectTo; system tools go through DiagExecRun into a buffer of their own that
// is added to the log afterwards. Cancelling uses a flag, polled between steps, and an event that
// ends longer waits. Progress reaches the dialog as posted messages.
constexpr uint32_t kWaitMs = 10000;
constexpr size_t kWebAnswerCap = 64 * 1024;
constexpr DWORD kReportFileCap = 4u << 20;

std::mutex s_configLock;
DiagConfig s_config = {"whatismyip.torvelin.com",
                       80,
                       {"diag.torvelin.com", "file.torvelin.com", "auth.torvelin.com", "portal.torvelin.com"},
                       {6112, 80},
                       "echo.torvelin.com"};

enum class Kind { Command, WebProbe, Connect, Trace, SystemDiag };

struct Test {
    const char* name;
    Kind kind;
    const char* command; // program and arguments, for commands
};

const Test kTests[6] = {
    {"Gathering adapter settings", Kind::Command, "ipconfig.exe /all"},
    {"Detecting network connections", Kind::Command, "netstat.exe -n"},
    {"Discovering external address", Kind::WebProbe, nullptr},
    {"Checking server connectivity", Kind::Connect, nullptr},
    {"Tracing network paths", Kind::Trace, nullptr},
    {"Running DirectX diagnostic", Kind::SystemDiag, nullptr},
};

// Comparing with 0 and storing 0 never changes the flag; it is just an atomic read.
bool Cancelled(DiagRunState* run) {
    return InterlockedCompareExchange(&run->cancel, 0, 0) != 0;
}

// Posted, not sent: the UI thread may be joining this thread in EndRun, and a sent message would
// then leave both waiting for each other.
void Post(DiagRunState* run, UINT msg, WPARAM wp, LPARAM lp) {
    if (run->dialog) PostMessageW(static_cast<HWND>(run->dialog), msg, wp, lp);
}

void Heading(DiagRunState* run, const char* title) {
    std::string line(78, '=');
    DiagLogPrintf(run, "\n%s\n= %s\n%s\n", line.c_str(), title, line.c_str());
}

// Operating-system class: 0 Windows 9x, 1 NT before 5.0, 2 Windows 2000, 3 later or other.
uint32_t OsClass() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&v)) return 3;
#pragma GCC diagnostic pop
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 0;
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 3;
    // Version 4.0 gives 1, 5.0 gives 2 and 5.1 gives 3.
    if (v.dwMajorVersion < 5) return 1;
    if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) return 2;
    return 3;
}

// ---- Host look-ups through the platform ----------------------------------------------------

struct Lookup {
    HANDLE done;
    std::vector<ExeSockAddr> addrs;
};

void OnLookup(void* user, const wchar_t*, uint32_t count, const ExeSockAddr* addrs) {
    auto* l = static_cast<Lookup*>(user);
    // The addresses are copied before the event is set, because the waiting thread reads them as
    // soon as it wakes.
    l->addrs.assign(addrs, addrs + count);
    SetEvent(l->done);
}

// Waits for the done event or cancel, at most kWaitMs; false on time-out or cancel.
bool WaitDone(DiagRunState* run) {
    // The done event comes first, so an answer that arrives together with a cancel still counts as
    // done.
    HANDLE waits[2] = {static_cast<HANDLE>(run->doneEvent), static_cast<HANDLE>(run->cancelEvent)};
    return WaitForMultipleObjects(2, waits, FALSE, kWaitMs) == WAIT_OBJECT_0;
}

std::vector<ExeSockAddr> LookUp(DiagRunState* run, const char* host, uint16_t port) {
    wchar_t wide[256];
    MultiByteToWideChar(CP_ACP, 0, host, -1, wide, 256);
    wide[255] = 0;
    Lookup l{static_cast<HANDLE>(run->doneEvent), {}};
    uint32_t key = 0;
    ExeAddrLookup(&key, &OnLookup, wide, port, &l);
    if (!WaitDone(run)) {
        // The callback writes into l on this stack, so LookUp may not return before it has run.
        // Waiting for it also uses up the signal of the auto-reset event, which the next look-up
        // would otherwise take for its own answer.
        ExeAddrCancelLookups(&OnLookup, key);
        // The procedure runs exactly once, also when cancelled.
        while (WaitForSingleObject(l.done, 1000) == WAIT_TIMEOUT) {
        }
    }
    return l.addrs;
}

std::string AddressText(const ExeSockAddr& a, uint32_t style) {
    wchar_t w[64];
    ExeAddrToString(&a, w, 64, style);
    char n[64];
    WideCharToMultiByte(CP_ACP, 0, w, -1, n, sizeof n, nullptr, nullptr);
    return n;
}

// ---- Connections (plain sockets, each wait short and cancellable) ---------------------------

SOCKET ConnectTo(DiagRunState* run, const ExeSockAddr& a) {
    // Connects without blocking and polls in slices of 100 ms, at most 100 of them, so that a
    // cancel is noticed quickly. The socket returned is still non-blocking, and the caller closes
    // it.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return s;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address are copied without conversion, so ExeSockAddr must hold them in network
    // byte order.
    addr.sin_port = a.port;
    addr.sin_addr.s_addr = a.ip;
    // WSAEWOULDBLOCK is the normal answer here: the connection is still being made.
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    for (DWORD waited = 0; waited < kWaitMs && !Cancelled(run); waited += 100) {
        // The sets are rebuilt for each slice because select overwrites them.
        fd_set w, e;
        FD_ZERO(&w);
        FD_ZERO(&e);
        FD_SET(s, &w);
        FD_SET(s, &e);
        timeval tv{0, 100000};
        int n = select(0, nullptr, &w, &e, &tv);
        // Winsock reports a failed connection in the except set and a successful one in the write
        // set.
        if (n == SOCKET_ERROR || (n > 0 && FD_ISSET(s, &e))) break;
        if (n > 0 && FD_ISSET(s, &w)) return s;
    }
    closesocket(s);
    return INVALID_SOCKET;
}

void ConnectTest(DiagRunState* run, const char* host, const DiagConfig& config) {
    std::vector<ExeSockAddr> addrs = LookUp(run, host, config.serverPorts[0]);
    if (Cancelled(run)) return;
    if (addrs.empty()) {
        DiagLogPrintf(run, "%s - address lookup failed\n", host);
        return;
    }
    DiagLogPrintf(run, "%s\n", host);
    for (const ExeSockAddr& found : addrs) {
        for (uint16_t port : config.serverPorts) {
            if (Cancelled(run)) return;
            // A copy, so that the looked-up address stays as it was for the next port. Two
            // addresses and two ports give four result lines.
            ExeSockAddr a = found;
            ExeAddrSetPort(port, &a);
            SOCKET s = ConnectTo(run, a);
            // Closed at once, as only the connection itself is tested; below, s is merely compared
            // as a value.
            if (s != INVALID_SOCKET) closesocket(s);
            DiagLogPrintf(run, "%20s - connect %s\n", AddressText(a, 1).c_str(),
                          s != INVALID_SOCKET ? "succeeded" : "failed");
        }
    }
    DiagLogPrintf(run, "\n");
}

void WebProbe(DiagRunState* run, const DiagConfig& config) {
    std::vector<ExeSockAddr> addrs = LookUp(run, config.echoHost, config.echoPort);
    if (Cancelled(run)) return;
    if (addrs.empty()) {
        DiagLogPrintf(run, "%s - address lookup failed\n", config.echoHost);
        return;
    }
    SOCKET s = ConnectTo(run, addrs[0]);
    if (s == INVALID_SOCKET) {
        DiagLogPrintf(run, "Connect failed\n");
        return;
    }
    char request[512];
    snprintf(request, sizeof request, "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", config.echoHost);
    // ConnectTo left the socket non-blocking; in blocking mode send waits for buffer space instead
    // of failing.
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    send(s, request, static_cast<int>(strlen(request)), 0);
    std::string answer;
    // Only slices without data add to waited, so the limit is 10 seconds of silence in total, not
    // of reading. A closed connection, a full answer buffer or a cancel ends the loop sooner.
    for (DWORD waited = 0; waited < kWaitMs && !Cancelled(run) && answer.size() < kWebAnswerCap;) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(s, &r);
        timeval tv{0, 100000};
        int n = select(0, &r, nullptr, nullptr, &tv);
        if (n == SOCKET_ERROR) break;
        if (n == 0) {
            waited += 100;
            continue;
        }
        char buf[4096];
        int got = recv(s, buf, sizeof buf, 0);
        if (got <= 0) break; // closed
        // Cuts the last piece to fit: with 65000 bytes held and 4096 received, 536 are added.
        answer.append(buf, static_cast<size_t>(got) < kWebAnswerCap - answer.size() ? static_cast<size_t>(got)
                                                                                      : kWebAnswerCap - answer.size());
    }
    closesocket(s);
    size_t open = answer.find("<body>");
    // A missing opening tag passes its npos on to close, so the one check below covers both tags.
    size_t close = open == std::string::npos ? open : answer.find("</body>", open + 6);
    if (close == std::string::npos) {
        DiagLogPrintf(run, "Invalid http response\n");
        return;
    }
    // The 6 is the length of the opening tag. With open at 100 and close at 111, the 5 characters
    // from 106 on are printed.
    DiagLogPrintf(run, "%.*s\n\n", static_cast<int>(close - open - 6), answer.c_str() + open + 6);
}

// One traced address. Its own buffer and lock keep the output of tools running at the same time
// apart. TraceTest owns the job and deletes it after joining its thread.
struct TraceJob {
    std::string commandLine;
    std::string out;
    OsLock lock;
    HANDLE cancel;
};

uint32_t TraceProc(ExeThreadRecord* record) {
    auto* job = static_cast<TraceJob*>(record->user);
    DiagExecRun(job->commandLine, job->cancel, job->out, job->lock);
    return 0;
}

void TraceTest(DiagRunState* run, const DiagConfig& config) {
    std::vector<ExeSockAddr> addrs = LookUp(run, config.traceHost, 80);
    if (Cancelled(run)) return;
    if (addrs.empty()) {
        DiagLogPrintf(run, "%s - address lookup failed\n", config.traceHost);
        return;
    }
    uint32_t osClass = OsClass();
    std::string command = osClass <= 1 ? DiagSystemTool("tracert.exe") + " -w 500"
                          : osClass == 2 ? DiagSystemTool("pathping.exe") + " -w 500 -q 3"
                                         : DiagSystemTool("pathping.exe") + " -w 500 -q 3 -4";
    std::vector<TraceJob*> jobs;
    std::vector<ExeThreadHandle> threads;
    for (const ExeSockAddr& a : addrs) {
        auto* job = new TraceJob;
        job->commandLine = command + " " + AddressText(a, 0);
        job->cancel = static_cast<HANDLE>(run->cancelEvent);
        jobs.push_back(job);
        threads.push_back(ExeThreadCreate(&TraceProc, job, L"Trace"));
    }
    // Joining in list order keeps the log in the order of the addresses, whichever trace ends
    // first. No cancel check is needed, since each DiagExecRun watches the cancel event itself.
    for (size_t i = 0; i < jobs.size(); ++i) {
        ExeThreadJoin(threads[i]);
        DiagLogAppend(run, jobs[i]->out);
        delete jobs[i];
    }
}

void SystemDiag(DiagRunState* run) {
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    // With 0 as the number, GetTempFileNameW also creates the file, so it exists even if the tool
    // never writes its report. That is why it is deleted at the end whatever happened.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"HVT", 0, file)) {
        DiagLogPrintf(run, "Error %u: unable to read file %s\n", static_cast<unsigned>(GetLastError()), "HVT");
        return;
    }
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, file, -1, narrow, MAX_PATH, nullptr, nullptr);
    std::string out;
    OsLock outLock;
    DiagExecRun(DiagSystemTool("dxdiag.exe") + " /whql:off /t " + narrow, run->cancelEvent, out, outLock);
    DiagLogAppend(run, out);
    // Sharing for writing lets the file open even if another process still holds it open for
    // writing.
    HANDLE f = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DiagLogPrintf(run, "Error %u: unable to read file %s\n", static_cast<unsigned>(GetLastError()), narrow);
    } else {
        std::string bytes;
        char buf[65536];
        DWORD got = 0;
        while (bytes.size() < kReportFileCap && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0)
            bytes.append(buf, got < kReportFileCap - bytes.size() ? got : kReportFileCap - bytes.size());
        CloseHandle(f);
        DiagLogAppend(run, bytes);
    }
    DeleteFileW(file);
}

void RunTest(DiagRunState* run, const Test& test, const DiagConfig& config) {
    switch (test.kind) {
    case Kind::Command: {
        // The program by its full path in the system folder; the (empty) target follows.
        const char* space = strchr(test.command, ' ');
        // For "ipconfig.exe /all" the space is at 12, so the first 12 characters name the program
        // and " /all" is put back after its full path.
        std::string program(test.command, space ? static_cast<size_t>(space - test.command) : strlen(test.command));
        std::string line = DiagSystemTool(program.c_str()) + (space ? space : "") + " ";
        std::string out;
        OsLock outLock;
        DiagExecRun(line, run->cancelEvent, out, outLock);
        DiagLogAppend(run, out);
        break;
    }
    case Kind::WebProbe:
        WebProbe(run, config);
        break;
    case Kind::Connect:
        for (const char* host : config.servers) {
            if (Cancelled(run)) break;
            // Null or empty entries are skipped, so a configuration may name fewer than four
            // servers.
            if (host && host[0]) ConnectTest(run, host, config);
        }
        break;
    case Kind::Trace:
        TraceTest(run, config);
        break;
    case Kind::SystemDiag:
        SystemDiag(run);
        break;
    }
}

void WriteLogFile(DiagRunState* run) {
    std::string text;
    {
        // The text is built under the lock, but the file is written after it is released.
        OsLockGuard guard(run->lock);
        text.reserve(run->log.size() + run->log.size() / 16);
        for (char c : run->log) {
            // Tool output may already hold carriage returns. Dropping them and adding one before
            // each line feed gives single "\r\n" endings for both kinds of input.
            if (c == '\r' || c == 0) continue;
            if (c == '\n') text += '\r';
            text += c;
        }
    }
    HANDLE f = CreateFileW(run->logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD wrote = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(f);
}

} // namespace

void DiagSetConfig(const DiagConfig& config) {
    std::lock_guard<std::mutex> guard(s_configLock);
    s_config = config;
}

DiagConfig DiagGetConfig() {
    std::lock_guard<std::mutex> guard(s_configLock);
    return s_config;
}

void DiagLogAppend(DiagRunState* run, const std::string& text) {
    OsLockGuard guard(run->lock);
    run->log += text;
}

void DiagLogPrintf(DiagRunState* run, const char* format, ...) {
    // Longer text is cut to 2047 characters, so tool output and reports go to DiagLogAppend
    // directly.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DiagLogAppend(run, text);
}

void DiagTestsRun(DiagRunState* run) {
    // One copy serves the whole run, so a later DiagSetConfig affects only later runs.
    DiagConfig config = DiagGetConfig();
    WSADATA wsa;
    // A failed start does not stop the run, as the system tools do not need it. The result is kept
    // so that WSACleanup matches a successful start.
    bool sockets = WSAStartup(MAKEWORD(1, 1), &wsa) == 0;
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExA(&v);
#pragma GCC diagnostic pop
    DiagLogPrintf(run, "Torvelin diagnostic utility [%u]\n\n", AppGetBuild());
    DiagLogPrintf(run, "Windows version: %u.%u\nBuild %u\n%s\n\n", static_cast<unsigned>(v.dwMajorVersion),
                  static_cast<unsigned>(v.dwMinorVersion), static_cast<unsigned>(v.dwBuildNumber), v.szCSDVersion);
    for (int id = 0; id < 6 && !Cancelled(run); ++id) {
        Post(run, kDiagMsgTestState, static_cast<WPARAM>(id), 0);
        Heading(run, kTests[id].name);
        DWORD start = GetTickCount();
        RunTest(run, kTests[id], config);
        // The unsigned difference stays right when the tick count wraps; 2500 ticks print as 2.50.
        DiagLogPrintf(run, "Completed in %3.2f seconds\n\n", (GetTickCount() - start) * 0.001);
        Post(run, kDiagMsgTestState, static_cast<WPARAM>(id), 1);
        // The default of -1 matches no test id, so a normal run never cancels itself here.
        if (id == run->cancelAfterTest) {
            InterlockedExchange(&run->cancel, 1);
            SetEvent(static_cast<HANDLE>(run->cancelEvent));
        }
    }
    // Read once, so that the log text, the completed flag and the final message agree even if a
    // cancel arrives in between.
    bool cancelled = Cancelled(run);
    Heading(run, "Result");
    DiagLogPrintf(run, "Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    // Written before the final message is posted, because that message enables the button that
    // leads to opening this file. A cancelled run writes its log too.
    WriteLogFile(run);
    run->completed = !cancelled;
    if (sockets) WSACleanup();
    if (cancelled) Post(run, WM_APP, 0, 0);
    else Post(run, kDiagMsgState, 2, 0);
}
