// The MP3 decoder on a 60 s, 128 kbit/s, 44.1 kHz joint-stereo stream: whole-stream decode time
// (min and median), the multiple of real time, and the ratio to mpg123's native decode of the
// same file (mpg123 only as a yardstick: run as a program of its own, nothing of it linked).
#include "Engine/Snd/Mp3.h"
#include "bench/support/HvBench.h"

#include "Os/OsWin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring StreamPath() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring path = p;
    return path.substr(0, path.rfind(L'\\') + 1) + L"..\\mp3\\music60.mp3";
}

std::string ReadStream() {
    const std::wstring path = StreamPath();
    std::string out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

struct Run {
    const std::string* stream;
    uint64_t samples = 0;
};

void DecodeAll(void* arg) {
    auto* run = static_cast<Run*>(arg);
    static Mp3Context ctx;
    static uint8_t buf[4608];
    run->samples = 0;
    if (!Mp3Open(&ctx, run->stream->data(), uint32_t(run->stream->size()), nullptr)) return;
    for (;;) {
        uint8_t* out = buf;
        uint32_t room = sizeof buf;
        if (Mp3DecodeFrame(&ctx, &out, &room) != 1) break;
        run->samples += (sizeof buf - room) / 2;
    }
}

// mpg123 decoding the stream without output (-q -t), its best time over `runs` including its
// start; 0 when it cannot be run. Under Wine that is the Linux program, given the stream's
// Unix name; elsewhere mpg123.exe on the path.
double Mpg123Seconds(int runs) {
    std::wstring program = L"mpg123.exe", file = StreamPath();
    using UnixName = char* (*)(const wchar_t*);
    if (auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")))) {
        char* name = unixName(file.c_str());
        if (!name) return 0;
        wchar_t wide[MAX_PATH];
        if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH)) wide[0] = 0;
        HeapFree(GetProcessHeap(), 0, name);
        program = L"/usr/bin/mpg123";
        file = wide;
    }
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        std::wstring cmd = L"\"" + program + L"\" -q -t \"" + file + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        LARGE_INTEGER f, t0, t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
        WaitForSingleObject(pi.hProcess, INFINITE);
        QueryPerformanceCounter(&t1);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code != 0) return 0;
        const double t = double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart);
        if (best == 0 || t < best) best = t;
    }
    return best;
}

HV_BENCH_UNIT(Mp3Decode60s, 1, "samples") {
    Mp3Startup();
    static const std::string stream = ReadStream();
    if (stream.empty()) {
        HvBenchReport("Mp3Decode60s", "no stream: build the benchmarks (bench/mp3/music60.mp3)");
        return 0;
    }
    Run run{&stream};
    std::vector<double> times;
    for (int i = 0; i < HvBenchPick(7, 1); ++i) times.push_back(HvBenchSeconds(DecodeAll, &run));
    std::sort(times.begin(), times.end());
    double audio = double(run.samples) / 2 / 44100;
    HvBenchReport("Mp3RealTime", "%.1f s of audio: min %.1fx, median %.1fx real time (target 100x)", audio,
                  audio / times[0], audio / times[times.size() / 2]);
    HvBenchAtLeast("Mp3RealTime", "best multiple of real time", audio / times[0], 100);
    if (const double m = Mpg123Seconds(HvBenchPick(7, 1)))
        HvBenchReport("Mp3VsMpg123", "mpg123 -q -t %.1f ms (best, with its start): time ratio ours/mpg123 %.2f",
                      m * 1e3, times[0] / m);
    else
        HvBenchSkip("Mp3VsMpg123", "mpg123 could not be run (Debian package mpg123): no ratio to it");
    return run.samples;
}

} // namespace
