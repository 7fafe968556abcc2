// Helpers of the decoder tests: the reference streams' folder, whole-stream decoding.
#pragma once

#include "Engine/Snd/Mp3.h"
#include "tests/support/HvFiles.h"

#include "Os/OsWin.h"

#include <cstdint>
#include <string>
#include <vector>

inline std::wstring Mp3RefDir() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return s.substr(0, s.rfind(L'\\') + 1) + L"..\\mp3ref\\";
}

inline std::string Mp3RefFile(const std::string& name) {
    return HvReadFile(Mp3RefDir() + std::wstring(name.begin(), name.end()));
}

// A stream of the fixture folder beside the test program (tests/Snd/data).
inline std::string Mp3DataFile(const std::string& name) {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return HvReadFile(s.substr(0, s.rfind(L'\\') + 1) + L"data\\" + std::wstring(name.begin(), name.end()));
}

// Every frame of the stream as 16-bit samples; *frames (when given) counts the frames that
// gave samples. Stops at the first frame that gives none.
inline std::vector<int16_t> Mp3DecodeAll(Mp3Context* ctx, const std::string& stream, uint32_t* frames = nullptr) {
    std::vector<int16_t> out;
    if (frames) *frames = 0;
    if (!Mp3Open(ctx, stream.data(), uint32_t(stream.size()), nullptr)) return out;
    uint8_t buf[4608];
    for (;;) {
        uint8_t* p = buf;
        uint32_t room = sizeof buf;
        int r = Mp3DecodeFrame(ctx, &p, &room);
        if (r != 1) break;
        if (frames) ++*frames;
        size_t n = (sizeof buf - room) / 2;
        const auto* s = reinterpret_cast<const int16_t*>(buf);
        out.insert(out.end(), s, s + n);
    }
    return out;
}
