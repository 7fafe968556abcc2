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

// mpg123 as the yardstick, timed by a shell beside it: the Linux mpg123, started under Wine
// through /bin/sh (Wine signals the process of a Linux program before that program ends, so the
// shell times each run and leaves its best time in a file). It decodes the stream without output
// (-q -t), `runs` times; the best time in seconds, 0 when it cannot be run.
const char kMpg123Script[] =
    "PATH=/usr/local/bin:/usr/bin:/bin:$PATH\n"
    "best=0\n"
    "i=0\n"
    "while command -v mpg123 >/dev/null && [ $i -lt $3 ]; do\n"
    "  s=$(date +%s%N)\n"
    "  mpg123 -q -t \"$2\" || { best=0; break; }\n"
    "  t=$(($(date +%s%N) - s))\n"
    "  if [ $best -eq 0 ] || [ $t -lt $best ]; then best=$t; fi\n"
    "  i=$((i + 1))\n"
    "done\n"
    "echo $best > \"$1.part\" && mv \"$1.part\" \"$1\"\n";

double Mpg123Seconds(int runs) {
    using UnixName = char* (*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return 0; // not under Wine
    auto toUnix = [unixName](const std::wstring& path) {
        char* name = unixName(path.c_str());
        wchar_t wide[MAX_PATH] = {};
        if (name) MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH);
        HeapFree(GetProcessHeap(), 0, name);
        return L"\"" + std::wstring(wide) + L"\"";
    };
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring script = std::wstring(temp) + L"HvBenchMpg123.sh", result = std::wstring(temp) + L"HvBenchMpg123.txt";
    DeleteFileW(result.c_str());
    HANDLE h = CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    WriteFile(h, kMpg123Script, DWORD(sizeof kMpg123Script - 1), &wrote, nullptr);
    CloseHandle(h);
    std::wstring cmd = L"/bin/sh " + toUnix(script) + L" " + toUnix(result) + L" " + toUnix(StreamPath()) + L" " +
                       std::to_wstring(runs);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string text;
    for (int waited = 0; waited < 120000 && text.empty(); waited += 20) {
        Sleep(20);
        h = CreateFileW(result.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        char buf[32] = {};
        DWORD got = 0;
        ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
        CloseHandle(h);
        text.assign(buf, got);
    }
    DeleteFileW(result.c_str());
    DeleteFileW(script.c_str());
    return std::strtod(text.c_str(), nullptr) / 1e9;
}

HV_BENCH_UNIT(Mp3Decode60s, 1, "samples") {
    Mp3Startup();
    static const std::string stream = ReadStream();
    if (stream.empty()) {
        HvBenchSkip("Mp3Decode60s", "no stream bench/mp3/music60.mp3: the build makes it with lame (Debian package lame)");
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
