// The MP3 decoder on a 60 s, 128 kbit/s, 44.1 kHz joint-stereo stream: whole-stream decode time
// (min and median), the multiple of real time, and, when bench/Snd/BenchSnd.sh timed mpg123's
// native decode of the same file (HV_MPG123_SECONDS="min median"), the ratio to it.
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

std::string ReadStream() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring path = p;
    path = path.substr(0, path.rfind(L'\\') + 1) + L"..\\mp3\\music60.mp3";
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

HV_BENCH_UNIT(Mp3Decode60s, 1, "samples") {
    Mp3Startup();
    static const std::string stream = ReadStream();
    if (stream.empty()) {
        HvBenchReport("Mp3Decode60s", "no stream: build the benchmarks (bench/mp3/music60.mp3)");
        return 0;
    }
    Run run{&stream};
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) times.push_back(HvBenchSeconds(DecodeAll, &run));
    std::sort(times.begin(), times.end());
    double audio = double(run.samples) / 2 / 44100;
    HvBenchReport("Mp3RealTime", "%.1f s of audio: min %.1fx, median %.1fx real time (target 100x)", audio,
                  audio / times[0], audio / times[3]);
    if (const char* m = std::getenv("HV_MPG123_SECONDS")) {
        double mMin = 0, mMedian = 0;
        if (std::sscanf(m, "%lf %lf", &mMin, &mMedian) == 2 && mMin > 0)
            HvBenchReport("Mp3VsMpg123", "time ratio to mpg123 -q -t: min %.2f, median %.2f", times[0] / mMin,
                          times[3] / mMedian);
    } else {
        HvBenchReport("Mp3VsMpg123", "run bench/Snd/BenchSnd.sh for the ratio to mpg123's native decode");
    }
    return run.samples;
}

} // namespace
