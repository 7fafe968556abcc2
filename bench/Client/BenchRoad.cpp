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
//
// PlaySteady: the road into the world without an end stage, then a player's loop of play sent
// to the client's window through the system's input queue (SendInput, as a keyboard would),
// once every 19 s: walk forward for 2 s (W), turn for half a second (D), open the inventory (I)
// and close it again a second later (HV_PLAY_ONLY=KEYS keeps only the steps of those keys, W, D
// or I, to tell which of them grows; a letter of none of them, X, plays nothing and measures the
// client idle in the world). The client's committed bytes (the page-file figure: Wine
// gives no private-bytes figure of another process) and working set are sampled every 5 s; after
// a warm-up of two minutes the growth per minute over the rest (a least-squares line, at least
// three and at most ten minutes, as the program's time limit allows: after the other two cases ten
// need HV_BENCH_LIMIT 1260, scripts/bench.sh's default for this program)
// is reported, target: none (at most 0.1 MB a minute), and the growth in all, the play's last
// minute against its first, target at most 3 MB. HV_PLAY_MINUTES=N plays N minutes after the
// warm-up instead, when the time limit allows (the soak: HV_PLAY_MINUTES=60 with HV_BENCH_LIMIT
// 4500 plays an hour). Every play also checks the session itself: a client log naming its game
// connection lost or ended by the server fails the case, whatever its memory did.
#include "bench/support/HvBench.h"

#include <windows.h>
#include <psapi.h>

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

// What a road run does with the event recording; Play runs no end stage and plays the loop.
enum class RoadMode { Plain, Record, Replay, Play };

// The loop of play of a Play road (PlaySteady), run while the client runs; false with the cause
// printed.
bool PlayLoop(const char* name, HANDLE client, const std::wstring& folder);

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
    for (const wchar_t* f : {L"Hv.dat", L"road.args", L"ready.txt", L"stop", L"client-log.txt", L"screens\\stages.txt",
                             L"screens\\replay.txt"})
        DeleteFileW((folder + L"\\" + f).c_str());
    if (!CopyFileW(p.hv.c_str(), (folder + L"\\Hv.exe").c_str(), FALSE)) {
        RoadFailed(name, "the client could not be copied into %ls", folder.c_str());
        return false;
    }
    Installation install(folder + L"\\Hv.exe");
    const std::wstring ready = folder + L"\\ready.txt", stop = folder + L"\\stop";
    // The servers stay for the whole road; a Play road's play outlasts the other roads' five
    // minutes (servers gone in the middle of it would measure the client without its world).
    const unsigned serversLimit = mode == RoadMode::Play ? unsigned(HvBenchSecondsLeft()) + 60 : 300;
    HANDLE servers = Start(L"\"" + p.servers + L"\" --world \"" + p.world + L"\" --motd \"" + p.world +
                               L"\\motd.ini\" --account \"" + p.world + L"\\account.txt\" --game \"" + p.game +
                               L"\" --ready \"" + ready + L"\" --stop \"" + stop + L"\" --pace 0 --limit " +
                               std::to_wstring(serversLimit),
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
        SetEnvironmentVariableW(L"HV_RUN_UNTIL", mode == RoadMode::Play ? nullptr : L"world");
        SetEnvironmentVariableW(L"HV_AUTO_PLAY", L"1");
        SetEnvironmentVariableW(L"HV_UNATTENDED", L"1");
        const std::wstring log = folder + L"\\client-log.txt";
        SetEnvironmentVariableW(L"HV_LOG_FILE", mode == RoadMode::Play ? log.c_str() : nullptr);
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
    if (client && mode == RoadMode::Play) {
        ok = PlayLoop(name, client, folder);
        TerminateProcess(client, 0);
        WaitForSingleObject(client, kStopMs);
        // The session must have lasted the whole play: the client logs a game connection that
        // was lost or that the server ended.
        const std::string log = ReadAll(folder + L"\\client-log.txt");
        for (const char* end : {"Game server connection lost", "Game server ended the connection"}) {
            const size_t at = log.find(end);
            if (ok && at != std::string::npos) {
                const size_t from = log.rfind('\n', at), to = log.find_first_of("\r\n", at);
                const size_t begin = from == std::string::npos ? 0 : from + 1;
                RoadFailed(name, "the session ended during the play: %s", log.substr(begin, to - begin).c_str());
                ok = false;
            }
        }
        CloseHandle(client);
        client = nullptr;
        code = 0;
    }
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
    if (mode == RoadMode::Replay || mode == RoadMode::Play) return true; // no timings of their own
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
    const Paths p{build, build + L"\\world", build + L"\\App\\Hv.exe", build + L"\\tests\\peers\\HvLocalServers.exe",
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

// ---- PlaySteady ----------------------------------------------------------------------------

constexpr DWORD kPlayPeriodMs = 19000, kSampleMs = 5000, kWarmUpMs = 120000;
constexpr double kMinMeasureS = 180, kMaxMeasureS = 600;

// The client's window: the shared device window class, of the client's process.
struct WindowOf {
    DWORD pid;
    HWND found;
};
BOOL CALLBACK MatchWindow(HWND window, LPARAM arg) {
    auto* w = reinterpret_cast<WindowOf*>(arg);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (pid != w->pid || std::wcscmp(cls, L"Torvelin_Dx_Window_Class") != 0 || !IsWindowVisible(window)) return TRUE;
    w->found = window;
    return FALSE;
}

// A key by its virtual key and its scan code (the client reads keys by their position).
void Key(WORD vk, bool down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

struct Sample {
    double minutes, committedMb, workingMb;
};

// The memory figures of the client now.
bool Measure(HANDLE client, DWORD start, Sample* out) {
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    if (!K32GetProcessMemoryInfo(client, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) return false;
    *out = Sample{(GetTickCount() - start) / 60000.0, c.PagefileUsage / 1048576.0, c.WorkingSetSize / 1048576.0};
    return true;
}

// The slope of the least-squares line through (minutes, figure).
double Slope(const std::vector<Sample>& v, double Sample::*figure) {
    double n = double(v.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : v) {
        sx += s.minutes, sy += s.*figure, sxx += s.minutes * s.minutes, sxy += s.minutes * (s.*figure);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

std::vector<Sample> s_samples;
double s_measureS = 0;

bool PlayLoop(const char* name, HANDLE client, const std::wstring& folder) {
    s_samples.clear();
    // The world is on show once its picture is written (three seconds into the in-game view).
    const std::wstring stages = folder + L"\\screens\\stages.txt";
    for (DWORD t0 = GetTickCount(); ReadAll(stages).find("5-world.bmp") == std::string::npos; Sleep(200)) {
        if (WaitForSingleObject(client, 0) == WAIT_OBJECT_0) {
            RoadFailed(name, "the client ended before the world was on show");
            return false;
        }
        if (GetTickCount() - t0 > kClientMs) {
            RoadFailed(name, "the world was not on show within %u s", unsigned(kClientMs / 1000));
            return false;
        }
    }
    WindowOf w{GetProcessId(client), nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&w));
    if (!w.found) {
        RoadFailed(name, "the client's window was not found");
        return false;
    }
    const DWORD start = GetTickCount();
    const DWORD total = kWarmUpMs + DWORD(s_measureS * 1000);
    DWORD nextRound = start, nextSample = start;
    uint32_t rounds = 0;
    while (GetTickCount() - start < total) {
        if (WaitForSingleObject(client, 0) == WAIT_OBJECT_0) {
            RoadFailed(name, "the client ended during the play, after %u rounds", unsigned(rounds));
            return false;
        }
        const DWORD now = GetTickCount();
        if (LONG(now - nextSample) >= 0) {
            Sample s{};
            if (Measure(client, start, &s)) s_samples.push_back(s);
            nextSample += kSampleMs;
        }
        if (LONG(now - nextRound) >= 0) {
            // Keys go to the window in front.
            for (int i = 0; i < 50 && GetForegroundWindow() != w.found; ++i) {
                SetForegroundWindow(w.found);
                Sleep(20);
            }
            struct Step {
                WORD vk;
                DWORD holdMs, afterMs;
            };
            const Step allSteps[] = {{'W', 2000, 200}, {'D', 500, 200}, {'I', 100, 1000}, {'I', 100, 200}};
            std::vector<Step> steps;
            const char* only = getenv("HV_PLAY_ONLY");
            for (const auto& st : allSteps)
                if (!only || !*only || std::strchr(only, char(st.vk))) steps.push_back(st);
            for (const auto& step : steps) {
                Key(step.vk, true);
                Sleep(step.holdMs);
                Key(step.vk, false);
                Sleep(step.afterMs);
            }
            ++rounds;
            nextRound += kPlayPeriodMs;
        }
        Sleep(100);
    }
    std::printf("PlaySteady: %u rounds of play, %u samples of the client's memory\n", unsigned(rounds),
                unsigned(s_samples.size()));
    return true;
}

uint64_t PlaySteady() {
    if (HvBenchQuick()) {
        HvBenchSkip("PlaySteady", "quick mode plays no road (it needs a display and the built world)");
        return 0;
    }
    Paths p;
    if (!FindPaths("PlaySteady", false, &p)) return 0;
    // The road to the world, the warm-up and the measured play must end within the time left.
    const double room = HvBenchSecondsLeft() - kReadyMs / 1000.0 - kClientMs / 1000.0 - 2 * kStopMs / 1000.0 -
                        kWarmUpMs / 1000.0;
    const char* minutes = getenv("HV_PLAY_MINUTES");
    const double asked = minutes && *minutes ? std::max(std::atof(minutes) * 60.0, kMinMeasureS) : kMaxMeasureS;
    s_measureS = std::min(asked, room);
    if (s_measureS < kMinMeasureS) {
        HvBenchNotMeasured("PlaySteady", "the program's time limit (HV_BENCH_LIMIT) leaves no room for the play");
        return 0;
    }
    Timing t;
    if (!PlayRoad("PlaySteady", p, 1, &t, RoadMode::Play)) {
        HvBenchNotMeasured("PlaySteady", s_roadCause);
        return 0;
    }
    std::vector<Sample> warm, after;
    for (const Sample& s : s_samples) (s.minutes * 60000.0 < kWarmUpMs ? warm : after).push_back(s);
    if (warm.empty() || after.size() < 3) {
        HvBenchNotMeasured("PlaySteady", "too few samples of the client's memory");
        return 0;
    }
    for (const Sample& s : s_samples)
        std::printf("PlaySteady: %5.2f min: committed %7.1f MB, working set %7.1f MB\n", s.minutes, s.committedMb,
                    s.workingMb);
    const double committedSlope = Slope(after, &Sample::committedMb), workingSlope = Slope(after, &Sample::workingMb);
    HvBenchReport("PlaySteady", "after %.0f s of warm-up (committed %.1f MB, working set %.1f MB), %.1f min of play: "
                  "committed %+.2f MB a minute, working set %+.2f MB a minute (target: none)",
                  kWarmUpMs / 1000.0, after.front().committedMb, after.front().workingMb,
                  after.back().minutes - after.front().minutes, committedSlope, workingSlope);
    // In all: the play's last minute against its first (means of their samples: memory taken and
    // given back within a minute is no growth).
    auto minuteMean = [&](bool last, double Sample::*figure) {
        const double from = after.front().minutes, to = after.back().minutes;
        double sum = 0;
        int n = 0;
        for (const Sample& s : after)
            if (last ? s.minutes >= to - 1 : s.minutes < from + 1) {
                sum += s.*figure;
                ++n;
            }
        return n ? sum / n : 0.0;
    };
    const double committedAll = minuteMean(true, &Sample::committedMb) - minuteMean(false, &Sample::committedMb);
    const double workingAll = minuteMean(true, &Sample::workingMb) - minuteMean(false, &Sample::workingMb);
    HvBenchReport("PlaySteady", "in all, last minute against the first after the warm-up: committed %+.1f MB, "
                  "working set %+.1f MB (target: at most 3 MB)", committedAll, workingAll);
    HvBenchAtMost("PlaySteady", "committed growth MB/min", committedSlope, 0.1);
    HvBenchAtMost("PlaySteady", "working set growth MB/min", workingSlope, 0.1);
    HvBenchAtMost("PlaySteady", "committed growth MB", committedAll, 3.0);
    HvBenchAtMost("PlaySteady", "working set growth MB", workingAll, 3.0);
    return 1;
}

} // namespace

// The short roads run first: the steady play then measures as long as the time left allows (at
// least three minutes after its warm-up); run first, it took the time the roads needed.
HV_BENCH_UNIT(RoadToWorld, 1, "roads") { return RoadToWorld(); }

HV_BENCH_UNIT(ReplaySpeed, 1, "replays") { return ReplaySpeed(); }

HV_BENCH_UNIT(PlaySteady, 1, "plays") { return PlaySteady(); }
