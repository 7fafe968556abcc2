// The device tests' window, the kit stand-in's controls and test tones (see SndDeviceSupport.h).
#include "tests/SndDevice/SndDeviceSupport.h"

#include "Base/rtl/Path.h"
#include "Engine/Snd/SndKit.h"
#include "Os/OsWin.h"

#include <cmath>
#include <sstream>

HWND__* SndTestWindow() {
    static HWND window = CreateWindowExW(0, L"STATIC", L"sound device tests", WS_POPUP, 0, 0, 16, 16, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
    return window;
}

std::wstring KitPath() {
    wchar_t dir[MAX_PATH];
    PathGetExeDir(dir, MAX_PATH);
    return std::wstring(dir) + SND_KIT_LIBRARY;
}

namespace {
template <class Fn>
void Take(HMODULE lib, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}
} // namespace

// Filled on the first call and kept for the process; nothing here unloads the library, so the
// pointers stay usable. If loading fails they all stay null, so check Loaded() before calling one.
const KitControls& Kit() {
    static KitControls controls = [] {
        KitControls c;
        HMODULE lib = LoadLibraryW(KitPath().c_str());
        if (!lib) return c;
        Take(lib, "KitStandInReset", &c.reset);
        Take(lib, "KitStandInSetDrivers", &c.setDrivers);
        Take(lib, "KitStandInSetHardwareChannels", &c.setHardwareChannels);
        Take(lib, "KitStandInFail", &c.fail);
        Take(lib, "KitStandInLog", &c.log);
        Take(lib, "KitStandInMix", &c.mix);
        Take(lib, "KitStandInCapture", &c.capture);
        Take(lib, "KitStandInSounds", &c.sounds);
        Take(lib, "KitStandInChannel", &c.channel);
        return c;
    }();
    return controls;
}

// Asks for the length first, then offers one byte more for the terminator and cuts that byte off
// again.
std::string KitControls::Log() const {
    uint32_t n = log(nullptr, 0);
    std::string text(n + 1, '\0');
    log(&text[0], n + 1);
    text.resize(n);
    return text;
}

std::vector<std::string> KitControls::Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

std::vector<int16_t> SndTestSine(uint32_t hz, uint32_t rate, uint32_t frames, uint32_t channels, int16_t amplitude) {
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * 3.14159265358979 * hz * i / rate);
        for (uint32_t c = 0; c < channels; ++c) pcm[size_t(i) * channels + c] = int16_t(std::lround(v));
    }
    return pcm;
}

SndWaveFormat SndTestFormat(uint32_t rate, uint32_t channels) {
    SndWaveFormat f{};
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = rate;
    f.blockAlign = uint16_t(channels * 2);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = 16;
    return f;
}

// A sine changes sign twice per cycle, hence the half. For 1 kHz over 11025 frames at 44100 there
// are about 500 changes: 500 * 0.5 * 44100 / 11025 = 1000. Zero frames give 0 instead of a
// division by zero.
double SndTestZeroCrossingHz(const int16_t* stereo, uint32_t frames, uint32_t rate, uint32_t channel) {
    uint32_t crossings = 0;
    for (uint32_t i = 1; i < frames; ++i) {
        int a = stereo[(i - 1) * 2 + channel], b = stereo[i * 2 + channel];
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) ++crossings;
    }
    return frames ? crossings * 0.5 * rate / frames : 0.0;
}
