// The whole road through the kit device: the layer started on the kit stand-in plays a
// lame-encoded 1 kHz sine from disk (cache, decode, CreateSound, Play) and the stand-in's mixer
// renders it at 1 kHz.
#include "Base/rtl/Path.h"
#include "Os/OsWin.h"
#include "Base/rtl/Prop.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"
#include "tests/SndDevice/SndDeviceSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The layer's clock stands still at this value, since nothing in the test advances it. The wait
// loop below therefore measures its limit with steady_clock.
uint32_t g_now = 100000;
uint32_t Clock() {
    return g_now;
}

TEST(SndKitLayer, ALameSinePlaysThroughTheKitAtItsPitch) {
    ASSERT_TRUE(Kit().Loaded());
    ASSERT_NE(SndTestWindow(), nullptr);
    wchar_t dir[MAX_PATH];
    PathGetExeDir(dir, MAX_PATH);
    std::wstring path = std::wstring(dir) + L"kitsine\\sine1k.mp3";
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(f, nullptr) << "the KitSine fixture has not run";
    std::fclose(f);

    PropContext* old = PropGetCurrent();
    PropSetCurrent(PropGetDefault());
    SndTestSetClock(&Clock);
    SndTestSetParts(nullptr);
    SndTestSetDevices(nullptr, nullptr);
    SndTestSetKitPath(nullptr);
    SndTestResetKitDevice();
    // With manual decoding the wait loop drives the decode itself through SndTestDecodePass, in
    // step with SndUpdate.
    SndTestSetDecodeManual(true);
    SndTestReset();
    Kit().reset();
    SndSetWindow(SndTestWindow());
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(1);
    ASSERT_EQ(SndGetDevice(), SndGetFmodDevice()) << Kit().Log();
    for (uint32_t ch = 0; ch < kSndChannelCount; ++ch) SndSetChannelVolume(ch, 1.0f);
    SndSetMasterVolume(1.0f);

    HSound h = SndPlay(path.c_str(), 0x1);
    // The limit is in real time. Without it, a sound that never reaches Play would keep the loop
    // running for good.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Kit().Lines("setPaused").empty() && std::chrono::steady_clock::now() < end) {
        SndTestDecodePass();
        SndUpdate();
        std::this_thread::yield();
    }
    ASSERT_FALSE(Kit().Lines("setPaused").empty()) << Kit().Log();
    // 22050 frames are half a second at 44100 Hz. The checks below read frames 4410 to 15434,
    // which lie inside that.
    Kit().mix(22050);
    const int16_t* pcm = nullptr;
    uint32_t frames = Kit().capture(&pcm);
    ASSERT_GE(frames, 22050u);
    // Past the encoder's delay: half a second of the tone, on both sides.
    EXPECT_NEAR(SndTestZeroCrossingHz(pcm + 4410 * 2, 11025, 44100, 0), 1000.0, 10.0);
    // The samples are interleaved in pairs, so frame 4410 starts at index 8820. The last argument
    // picks the side.
    EXPECT_NEAR(SndTestZeroCrossingHz(pcm + 4410 * 2, 11025, 44100, 1), 1000.0, 10.0);
    int peak = 0;
    // The same 11025 frames as above, first side only. Widening to int before abs keeps -32768
    // from overflowing.
    for (uint32_t i = 4410; i < 15435; ++i) peak = std::max(peak, std::abs(int(pcm[i * 2])));
    EXPECT_GT(peak, 8000);

    // The sound is released before the layer is reset, and the caller's property context comes
    // back last, after all the teardown that may still use the default one.
    HandleClose(h);
    SndTestReset();
    SndTestSetDecodeManual(false);
    SndSetWindow(nullptr);
    SndTestSetClock(nullptr);
    SndTestResetKitDevice();
    PropSetCurrent(old);
}

} // namespace
