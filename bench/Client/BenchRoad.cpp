// RoadToWorld: three plays of the road into the world, as scripts/run.sh plays it with
// HV_RUN_UNTIL=world and the file server's pace 0: a fresh run folder with a copy of the built
// client and no archive, registered as the installation (the earlier value is put back), the local
// servers of the build's world, the login in a response file. From each run's stages.txt: the
// milliseconds from the start to the login screen's picture and to the first world frame, and the
// median of the client's own work per world frame over the world's last three seconds. Reported:
// minimum and median of both times, the ratio (login picture to first world frame) / (start to
// login picture), target at most 1.5, and the work per frame as a share of 16.7 ms, target at most
// 0.5. It needs a display (scripts/bench.sh starts one) and the built world (scripts/world.sh);
// quick mode plays no road.
//
// ReplaySpeed: the same road recorded once (HV_RECORD) and replayed twice (HV_PLAYBACK, which
// replays as fast as it can): each replay's time from its start to its end against the recorded
// context time (the length "evt info" gives), printed as a ratio; below 1 the replay is faster
// than the recorded run was. The replays still make the start-up update live, from the local file
// server (pace 0).
#include "bench/support/HvBench.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRuns = 3;
constexpr DWORD kReadyMs = 30000, kClientMs = 240000, kStopMs = 10000;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::wstring& path) {
    std::string out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(h);
    return ok;
}

// "name=value" lines of a file.
std::string Value(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
    }
    return {};
}

HANDLE Start(const std::wstring& command, const std::wstring& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = command;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

struct Paths {
    std::wstring build, world, hv, servers, account, game, evt;
};

// What a road run does with the event recording.
enum class RoadMode { Plain, Record, Replay };

// The installation key's Path value, set for the run and put back.
const wchar_t kKey[] = L"Software\\Torvelin\\Halvorheim";
struct Installation {
    std::wstring previous;
    bool had = false;
    explicit Installation(const std::wstring& exe) {
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof value, type = 0;
        had = RegGetValueW(HKEY_CURRENT_USER, kKey, L"Path", RRF_RT_REG_SZ, &type, value, &size) == ERROR_SUCCESS;
        if (had) previous = value;
        Set(exe);
    }
    ~Installation() {
        if (had) {
            Set(previous);
        } else {
            HKEY k;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
                RegDeleteValueW(k, L"Path");
                RegCloseKey(k);
            }
        }
    }
    static void Set(const std::wstring& v) {
        HKEY k;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(k, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), DWORD((v.size() + 1) * 2));
        RegCloseKey(k);
    }
};

// The login of the local account's first character, as "-option value" lines.
std::string LoginLines(const std::wstring& accountFile, const std::string& portal) {
    std::istringstream in(ReadAll(accountFile));
    std::string email, password, character;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string key, value;
        w >> key >> value;
        if (key == "email") email = value;
        if (key == "password") password = value;
        if (key == "character" && character.empty()) character = value;
    }
    return "-email " + email + "\n-password " + password + "\n-character " + character + "\n-portal " + portal + "\n";
}

std::string Utf16File(const std::string& text) {
    std::string out = "\xff\xfe";
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

void Wipe(std::string* s) {
    for (char& c : *s) *static_cast<volatile char*>(&c) = 0;
    s->clear();
}

struct Timing {
    double loginMs = 0, worldMs = 0, workMs = 0;
};

// Why the last road failed, for the case's "not measured" line.
char s_roadCause[160];

// Prints the cause of a failed road under the case's name and keeps it.
void RoadFailed(const char* name, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(s_roadCause, sizeof s_roadCause, fmt, args);
    va_end(args);
    std::printf("%s: %s\n", name, s_roadCause);
    std::fflush(stdout);
}

// The longest a road can take: the servers' start, the client's limit, both stops.
constexpr double kRoadMaxSeconds = (kReadyMs + kClientMs + 2 * kStopMs) / 1000.0;

// One road of the case `name`; false with the cause printed. `recording` names the file of a
// Record or Replay run; `wallMs`, when given, gets the client process's time from its start to
// its end. A road that could not end within the program's time limit is not started.
bool PlayRoad(const char* name, const Paths& p, uint32_t run, Timing* out, RoadMode mode = RoadMode::Plain,
              const std::wstring& recording = {}, double* wallMs = nullptr) {
    if (HvBenchSecondsLeft() < kRoadMaxSeconds) {
        RoadFailed(name, "run %u not started: %.0f s of the program's time limit (HV_BENCH_LIMIT) left, a road may take %.0f s",
                   unsigned(run), HvBenchSecondsLeft(), kRoadMaxSeconds);
        return false;
    }
    const std::wstring folder = p.build + L"\\bench\\Client\\road";
    const std::wstring screens = folder + L"\\screens";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(screens.c_str(), nullptr);
    for (const wchar_t* f : {L"Hv.dat", L"road.args", L"ready.txt", L"stop", L"screens\\stages.txt", L"screens\\replay.txt"})
        DeleteFileW((folder + L"\\" + f).c_str());
    if (!CopyFileW(p.hv.c_str(), (folder + L"\\Hv.exe").c_str(), FALSE)) {
        RoadFailed(name, "the client could not be copied into %ls", folder.c_str());
        return false;
    }
    Installation install(folder + L"\\Hv.exe");
    const std::wstring ready = folder + L"\\ready.txt", stop = folder + L"\\stop";
    HANDLE servers = Start(L"\"" + p.servers + L"\" --world \"" + p.world + L"\" --motd \"" + p.world +
                               L"\\motd.ini\" --account \"" + p.world + L"\\account.txt\" --game \"" + p.game +
                               L"\" --ready \"" + ready + L"\" --stop \"" + stop + L"\" --pace 0 --limit 300",
                           folder);
    if (!servers) {
        RoadFailed(name, "HvLocalServers could not be started");
        return false;
    }
    std::string addresses;
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < kReadyMs; Sleep(100)) {
        addresses = ReadAll(ready);
        if (!Value(addresses, "portal").empty()) break;
    }
    bool ok = !Value(addresses, "portal").empty();
    if (ok && mode != RoadMode::Replay) {
        std::string login = LoginLines(p.account, Value(addresses, "portal"));
        std::string args = Utf16File(login);
        ok = WriteAll(folder + L"\\road.args", args);
        Wipe(&login);
        Wipe(&args);
    } else if (!ok) {
        RoadFailed(name, "the local servers were not ready within %u s", unsigned(kReadyMs / 1000));
    }
    HANDLE client = nullptr;
    DWORD started = 0;
    if (ok) {
        SetEnvironmentVariableW(L"HV_FILE_SERVERS", Wide(Value(addresses, "file")).c_str());
        SetEnvironmentVariableW(L"HV_SCREENSHOTS", screens.c_str());
        SetEnvironmentVariableW(L"HV_RUN_UNTIL", L"world");
        SetEnvironmentVariableW(L"HV_AUTO_PLAY", L"1");
        SetEnvironmentVariableW(L"HV_UNATTENDED", L"1");
        SetEnvironmentVariableW(L"HV_RECORD", mode == RoadMode::Record ? recording.c_str() : nullptr);
        SetEnvironmentVariableW(L"HV_PLAYBACK", mode == RoadMode::Replay ? recording.c_str() : nullptr);
        const std::wstring login = mode == RoadMode::Replay ? L"" : L" @road.args";
        started = GetTickCount();
        client = Start(L"\"" + folder + L"\\Hv.exe\" -authsrv " + Wide(Value(addresses, "auth")) + login + L" -windowed",
                       folder);
        ok = client != nullptr;
        SetEnvironmentVariableW(L"HV_RECORD", nullptr);
        SetEnvironmentVariableW(L"HV_PLAYBACK", nullptr);
    }
    DWORD code = 1;
    if (client) {
        if (WaitForSingleObject(client, kClientMs) != WAIT_OBJECT_0) {
            RoadFailed(name, "run %u: the client did not reach the world within %u s", unsigned(run), unsigned(kClientMs / 1000));
            TerminateProcess(client, 1);
            WaitForSingleObject(client, kStopMs);
            ok = false;
        }
        if (wallMs) *wallMs = double(GetTickCount() - started);
        GetExitCodeProcess(client, &code);
        CloseHandle(client);
    }
    DeleteFileW((folder + L"\\road.args").c_str());
    WriteAll(stop, "");
    if (WaitForSingleObject(servers, kStopMs) != WAIT_OBJECT_0) TerminateProcess(servers, 1);
    CloseHandle(servers);
    if (!ok) return false;
    if (code != 0) {
        RoadFailed(name, "run %u: the client ended with exit code %lu", unsigned(run), code);
        return false;
    }
    std::map<std::string, double> marks;
    std::istringstream in(ReadAll(screens + L"\\stages.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string name;
        double value = 0;
        if (w >> name >> value) marks[name] = value;
    }
    if (mode == RoadMode::Replay) return true; // the replay's own timings are the recording's
    if (!marks.count("2-login.bmp") || !marks.count("first-world-frame") || !marks.count("world-frame-work-ms")) {
        RoadFailed(name, "run %u: stages.txt lacks the login picture, the first world frame or the work", unsigned(run));
        return false;
    }
    out->loginMs = marks["2-login.bmp"];
    out->worldMs = marks["first-world-frame"];
    out->workMs = marks["world-frame-work-ms"];
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The paths of the build's client, servers, world and tools; false (the case not measured) when
// one is missing.
bool FindPaths(const char* name, bool needsEvt, Paths* out) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring build = exe;
    for (int up = 0; up < 3; ++up) build = build.substr(0, build.rfind(L'\\')); // bench\Client\BenchClient.exe
    std::wstring source = L"Z:" + Wide(HV_SOURCE_DIR);
    std::replace(source.begin(), source.end(), L'/', L'\\');
    const Paths p{build, build + L"\\world", build + L"\\WinMain\\Hv.exe", build + L"\\tests\\peers\\HvLocalServers.exe",
                  source + L"\\tests\\world\\Account.txt", source + L"\\tests\\world\\Game.txt",
                  build + L"\\tools\\evt\\evt.exe"};
    std::vector<std::wstring> needed{p.hv, p.servers, p.world + L"\\account.txt", p.account, p.game};
    if (needsEvt) needed.push_back(p.evt);
    for (const std::wstring& f : needed) {
        if (!Exists(f)) {
            HvBenchNotMeasured(name, "the client, the local servers, the evt tool or the built world is missing (scripts/world.sh)");
            return false;
        }
    }
    *out = p;
    return true;
}

uint64_t RoadToWorld() {
    if (HvBenchQuick()) {
        HvBenchSkip("RoadToWorld", "quick mode plays no road (it needs a display and the built world)");
        return 0;
    }
    Paths p;
    if (!FindPaths("RoadToWorld", false, &p)) return 0;
    std::vector<double> login, world, ratio, work;
    for (uint32_t run = 1; run <= kRuns; ++run) {
        Timing t;
        if (!PlayRoad("RoadToWorld", p, run, &t)) {
            HvBenchNotMeasured("RoadToWorld", s_roadCause);
            return 0;
        }
        login.push_back(t.loginMs);
        world.push_back(t.worldMs - t.loginMs);
        ratio.push_back((t.worldMs - t.loginMs) / t.loginMs);
        work.push_back(t.workMs / 16.7);
    }
    HvBenchReport("RoadToWorld", "start to login picture: min %.0f ms, median %.0f ms", *std::min_element(login.begin(), login.end()),
                  Median(login));
    HvBenchReport("RoadToWorld", "login picture to first world frame: min %.0f ms, median %.0f ms",
                  *std::min_element(world.begin(), world.end()), Median(world));
    HvBenchReport("RoadToWorld", "ratio (login to world) / (start to login): median %.2f (target 1.5)", Median(ratio));
    HvBenchReport("RoadToWorld", "own work per world frame: median %.2f of 16.7 ms (target 0.5)", Median(work));
    HvBenchAtMost("RoadToWorld", "ratio", Median(ratio), 1.5);
    HvBenchAtMost("RoadToWorld", "work share", Median(work), 0.5);
    return kRuns;
}

// Runs a command to its end with its standard output in a file; its exit code, or -1.
int RunToFile(const std::wstring& command, const std::wstring& outPath) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = command;
    const bool started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) return -1;
    CloseHandle(pi.hThread);
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, kStopMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return int(code);
}

// A number after "name: " at the start of a line of the text, or -1.
double Field(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 2, name + ": ") == 0) return std::atof(line.c_str() + name.size() + 2);
    return -1;
}

uint64_t ReplaySpeed() {
    if (HvBenchQuick()) {
        HvBenchSkip("ReplaySpeed", "quick mode plays no road (it needs a display and the built world)");
        return 0;
    }
    Paths p;
    if (!FindPaths("ReplaySpeed", true, &p)) return 0;
    const std::wstring folder = p.build + L"\\bench\\Client";
    const std::wstring recording = folder + L"\\replay-speed.rec", info = folder + L"\\replay-speed.txt";
    DeleteFileW(recording.c_str());
    Timing t;
    double recordedWall = 0;
    if (!PlayRoad("ReplaySpeed", p, 0, &t, RoadMode::Record, recording, &recordedWall)) {
        HvBenchNotMeasured("ReplaySpeed", s_roadCause);
        return 0;
    }
    if (RunToFile(L"\"" + p.evt + L"\" info \"" + recording + L"\"", info) != 0) {
        std::printf("ReplaySpeed: evt info could not read the recording:\n%s\n", ReadAll(info).c_str());
        HvBenchNotMeasured("ReplaySpeed", "evt info could not read the recording");
        return 0;
    }
    const std::string text = ReadAll(info);
    const double length = Field(text, "length"), frames = Field(text, "frames");
    if (length <= 0 || frames <= 0) {
        std::printf("ReplaySpeed: evt info gives no length or frames:\n%s\n", text.c_str());
        HvBenchNotMeasured("ReplaySpeed", "evt info gives no length or frames");
        return 0;
    }
    std::vector<double> ratios;
    for (uint32_t run = 1; run <= 2; ++run) {
        double wall = 0;
        if (!PlayRoad("ReplaySpeed", p, run, &t, RoadMode::Replay, recording, &wall)) {
            HvBenchNotMeasured("ReplaySpeed", s_roadCause);
            return 0;
        }
        const std::string summary = ReadAll(folder + L"\\road\\screens\\replay.txt");
        if (Field(summary, "frames that differ") != 0 || Field(summary, "frames replayed") != frames) {
            std::printf("ReplaySpeed: replay %u did not replay the recording's %.0f frames alike:\n%s\n", unsigned(run),
                        frames, summary.c_str());
            HvBenchNotMeasured("ReplaySpeed", "a replay differed from the recording");
            return 0;
        }
        ratios.push_back(wall / length);
        HvBenchReport("ReplaySpeed", "replay %u: %.0f ms for %.0f ms of recorded context time (%.0f frames): ratio %.2f",
                      unsigned(run), wall, length, frames, wall / length);
    }
    HvBenchReport("ReplaySpeed", "the recorded run took %.0f ms from its start to its end; replay/recorded context time: "
                  "best %.2f, worst %.2f", recordedWall, *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    return 2;
}

} // namespace

HV_BENCH_UNIT(ReplaySpeed, 1, "replays") { return ReplaySpeed(); }

HV_BENCH_UNIT(RoadToWorld, 1, "roads") { return RoadToWorld(); }
