// SndUpdate on the mute device with 255 playing looping sounds (a quarter of them following a
// volume envelope) and 64 looping positioned sounds out of range (virtual), the listener moved
// every frame so that the voice selection runs: min and median time of one update and the share
// of a 60 Hz frame (target under 2 %, 333 us).
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"
#include "Exe/ExeApi.h"
#include "Engine/Snd/SndTest.h"
#include "Exe/ExeLocal.h"
#include "Exe/ExeTime.h"
#include "FileSys/ExeFile.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "bench/support/HvBench.h"
#include "tools/snd/SndBuild.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

uint32_t g_now = 0;
uint32_t Clock() {
    return g_now;
}

bool WriteAll(const std::wstring& path, const void* data, size_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = WriteFile(h, data, DWORD(size), &done, nullptr) && done == size;
    CloseHandle(h);
    return ok;
}

} // namespace

HV_BENCH_UNIT(SndUpdate256, 1, "updates") {
    if (!ExeIoBackEndInstalled()) W9xInstall();
    ExeFileInstallLayer();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"hvbench_snd\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    std::vector<uint8_t> mp3;
    std::string error;
    SndMp3FromText("frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\ntone 5 3\nrepeat 39\n",
                   &mp3, &error);
    std::wstring sound = dir + L"loop.mp3", cats = dir + L"cat.ini";
    const char catText[] = "[default]\r\nMinSounds=400\r\nMaxSounds=400\r\n";
    if (!WriteAll(sound, mp3.data(), mp3.size()) || !WriteAll(cats, catText, sizeof catText - 1)) {
        HvBenchReport("SndUpdate256", "cannot write the sound files in %ls", dir.c_str());
        return 0;
    }
    SndSetDeviceType(kSndDeviceMute);
    SndInit(1);
    SndLoadCategories(cats.c_str());
    std::vector<HSound> sounds;
    // The positioned loops first: until their data is ready they wait in the playing queue,
    // which holds 256 sounds, the one starting included: 255 play at most.
    for (int i = 0; i < 64; ++i)
        sounds.push_back(SndPlay3d(sound.c_str(), 0x11, {1e7f + float(i), 0, 0}, 100.0f));
    for (int i = 0; i < 2000 && SndGetStats(0) != 0; ++i) {
        SndUpdate();
        ExeSleep(2);
    }
    for (int i = 0; i < 255; ++i) {
        SndPlayDesc d;
        d.flags = 0x11;
        if (i % 4 == 0) {
            d.flags |= kSndPlayVolumeEnvelope;
            d.volumeEnvelope.Add(0, 0);
            d.volumeEnvelope.Add(-3000, 3600000);
        }
        sounds.push_back(SndPlayEx(sound.c_str(), d));
    }
    for (int i = 0; i < 2000 && SndGetStats(0) != 255; ++i) {
        SndUpdate();
        ExeSleep(2);
    }
    uint32_t voices = SndGetStats(0);
    // From here each update stands for one 60 Hz frame of sound time.
    g_now = ExeTimeGetMs();
    SndTestSetClock(&Clock);
    std::vector<double> us;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < 600; ++i) {
        g_now += 17;
        SndSetListener({float(i) * 20.0f, 0, 0}, {0, 1, 0});
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        SndUpdate();
        QueryPerformanceCounter(&b);
        us.push_back(double(b.QuadPart - a.QuadPart) * 1e6 / double(frequency.QuadPart));
    }
    std::sort(us.begin(), us.end());
    HvBenchReport("SndUpdate256", "%u voices: min %.1f us, median %.1f us, max %.1f us, %.2f %% of a 60 Hz frame (target < 2 %%)",
                  voices, us.front(), us[us.size() / 2], us.back(), us[us.size() / 2] / 16666.7 * 100.0);
    HvBenchAtMost("SndUpdate256", "median: % of a 60 Hz frame", us[us.size() / 2] / 16666.7 * 100.0, 2);
    for (HSound h : sounds) HandleClose(h);
    SndShutdown();
    SndTestSetClock(nullptr);
    DeleteFileW(sound.c_str());
    DeleteFileW(cats.c_str());
    RemoveDirectoryW(dir.c_str());
    return us.size();
}
