// A stand-in for the outside music plug-in "sw_Halvorheim.dll": the eight entry points the
// client looks up, streaming a 440 Hz sine as 16-bit stereo PCM at 22,050 Hz. It links nothing
// of the client. Knobs come from "sw_Halvorheim.knobs" beside the library, read at
// ArtistryInitialize, one "key=value" a line:
//   initialize=0        ArtistryInitialize fails
//   start=0             ArtistryStart fails
//   format=rate0 | channels3 | bits8 | align | nopcm
//                       ArtistryGetFormat gives that bad format (rate 0, three channels, 8
//                       bits, a block align that does not fit its channels, a tag other than PCM)
//   overread=1          ArtistryGetData claims 16 bytes more than it was asked for
//   silent=N            the first N calls of ArtistryGetData deliver nothing
//   volume=V            ArtistryGetVolume's answer in millibels (default -300)
// Every call but ArtistryGetData appends a line to "sw_Halvorheim.calls" beside the library
// (ArtistryStart with the six words of its argument block), so tests can read the order.
// Built without HV_STANDIN_NO_LOGGING_EXPORT it exports all eight names; with it, every name
// but "ArtistrySetLogging" (the client must refuse that library).
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#pragma pack(push, 1)
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)

constexpr uint32_t kRate = 22050;

HMODULE g_module = nullptr;
int g_initialize = 1;
int g_start = 1;
std::string g_format;
int g_overread = 0;
long g_silent = 0;
int g_volume = -300;
bool g_streaming = false;
uint32_t g_sample = 0;
int16_t g_pending[2] = {};
uint32_t g_pendingBytes = 0; // bytes of the current frame already delivered

std::wstring Beside(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.rfind(L'\\') + 1) + name;
}

void Note(const char* text) {
    FILE* f = _wfopen(Beside(L"sw_Halvorheim.calls").c_str(), L"ab");
    if (!f) return;
    std::fputs(text, f);
    std::fputs("\n", f);
    std::fclose(f);
}

void ReadKnobs() {
    g_initialize = 1;
    g_start = 1;
    g_format.clear();
    g_overread = 0;
    g_silent = 0;
    g_volume = -300;
    FILE* f = _wfopen(Beside(L"sw_Halvorheim.knobs").c_str(), L"rb");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        if (key == "initialize")
            g_initialize = std::atoi(value.c_str());
        else if (key == "start")
            g_start = std::atoi(value.c_str());
        else if (key == "format")
            g_format = value;
        else if (key == "overread")
            g_overread = std::atoi(value.c_str());
        else if (key == "silent")
            g_silent = std::atol(value.c_str());
        else if (key == "volume")
            g_volume = std::atoi(value.c_str());
    }
    std::fclose(f);
}

void NextFrame() {
    double v = std::sin(2.0 * 3.14159265358979 * 440.0 * double(g_sample++) / double(kRate));
    int16_t s = int16_t(v * 8000.0);
    g_pending[0] = s;
    g_pending[1] = s;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

__declspec(dllexport) int __stdcall ArtistryInitialize() {
    ReadKnobs();
    Note(g_initialize ? "initialize" : "initialize failed");
    return g_initialize;
}

__declspec(dllexport) void __stdcall ArtistryDestroy() {
    g_streaming = false;
    Note("destroy");
}

#ifndef HV_STANDIN_NO_LOGGING_EXPORT
__declspec(dllexport) void __stdcall ArtistrySetLogging(int) {
    Note("setlogging");
}
#endif

__declspec(dllexport) int __stdcall ArtistryStart(const uint32_t* args) {
    char text[160];
    std::snprintf(text, sizeof text, "start %u %u %u %u %u %u", unsigned(args[0]), unsigned(args[1]), unsigned(args[2]),
                  unsigned(args[3]), unsigned(args[4]), unsigned(args[5]));
    Note(g_start ? text : "start failed");
    if (!g_start) return 0;
    g_streaming = true;
    g_sample = 0;
    g_pendingBytes = 0;
    return 1;
}

__declspec(dllexport) void __stdcall ArtistryStop() {
    g_streaming = false;
    Note("stop");
}

__declspec(dllexport) int __stdcall ArtistryGetFormat(WaveFormat* f) {
    Note("format");
    f->formatTag = 1;
    f->channels = 2;
    f->samplesPerSec = kRate;
    f->bitsPerSample = 16;
    f->blockAlign = 4;
    f->avgBytesPerSec = kRate * 4;
    f->extraSize = 0;
    if (g_format == "rate0") {
        f->samplesPerSec = 0;
        f->avgBytesPerSec = 0;
    } else if (g_format == "channels3") {
        f->channels = 3;
        f->blockAlign = 6;
        f->avgBytesPerSec = kRate * 6;
    } else if (g_format == "bits8") {
        f->bitsPerSample = 8;
        f->blockAlign = 2;
        f->avgBytesPerSec = kRate * 2;
    } else if (g_format == "align") {
        f->blockAlign = 3;
    } else if (g_format == "nopcm") {
        f->formatTag = 3;
    }
    return 1;
}

__declspec(dllexport) int __stdcall ArtistryGetData(void* buffer, int bytes) {
    if (!g_streaming || bytes <= 0) return 0;
    if (g_silent > 0) {
        --g_silent;
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < bytes; ++i) {
        if (g_pendingBytes == 0) NextFrame();
        out[i] = reinterpret_cast<const uint8_t*>(g_pending)[g_pendingBytes];
        g_pendingBytes = (g_pendingBytes + 1) % 4;
    }
    return g_overread ? bytes + 16 : bytes;
}

__declspec(dllexport) int __stdcall ArtistryGetVolume() {
    Note("volume");
    return g_volume;
}

} // extern "C"
