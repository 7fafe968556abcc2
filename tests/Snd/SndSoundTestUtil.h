// The set-up shared by the tests of sounds, the sound cache and the decode thread: the layer
// started on a recording device with its own parts, a clock the test drives, sound files made
// from frame descriptions in a temporary folder, and a pump that runs frames (and, in manual
// mode, the decode thread's passes) until a condition holds, within a bounded real time.
// Threads: the test's main thread.
#pragma once

#include "Base/rtl/Prop.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndRecordingDevice.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

inline std::atomic<uint32_t> g_sndSoundNow{100000};

inline uint32_t SndSoundTestClock() {
    return g_sndSoundNow.load();
}

// A mono 44.1 kHz stream of n frames holding a tone (each frame 2,304 bytes of PCM).
inline std::string SndToneMono(uint32_t frames) {
    std::string t = "frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\ntone 5 3\n";
    if (frames > 1) t += "repeat " + std::to_string(frames - 1) + "\n";
    return t;
}

inline std::string SndSilentStereo(uint32_t frames) {
    std::string t = "frame 1 44100 stereo\n";
    if (frames > 1) t += "repeat " + std::to_string(frames - 1) + "\n";
    return t;
}

class SndLayerFixture : public testing::Test {
protected:
    virtual bool Manual() const { return true; }

    void SetUp() override {
        m_oldContext = PropGetCurrent();
        PropSetCurrent(PropGetDefault());
        g_sndSoundNow = 100000;
        SndTestSetClock(&SndSoundTestClock);
        SndTestSetParts(nullptr);
        SndTestSetDevices(&device, &device);
        SndTestSetDecodeManual(Manual());
        SndTestReset();
        SndSetQuality(2);
        SndInit(1);
        ASSERT_EQ(SndIsSoundOff(), 0u);
        // Every channel at full volume: a sound's volume is its own.
        for (uint32_t ch = 0; ch < kSndChannelCount; ++ch) SndSetChannelVolume(ch, 1.0f);
        SndSetMasterVolume(1.0f);
        ASSERT_EQ(SndGetChannelAttenuation(1), 0);
        device.ClearCalls();
    }

    void TearDown() override {
        SndTestReset();
        SndTestSetDecodeManual(false);
        SndTestSetCacheBudget(0);
        SndTestSetParts(nullptr);
        SndTestSetDevices(nullptr, nullptr);
        SndTestSetClock(nullptr);
        PropSetCurrent(m_oldContext);
    }

    // Writes the bytes as a file of the folder; its path.
    std::wstring WriteBytes(const std::wstring& name, const std::vector<uint8_t>& bytes) {
        std::wstring path = dir.Path(name);
        EXPECT_TRUE(HvWriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Builds a stream from its description (with an "AMP" record when lead or trail is given).
    std::wstring WriteMp3(const std::wstring& name, const std::string& text, uint32_t lead = 0, uint32_t trail = 0) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(SndMp3FromText(text, &bytes, &error)) << error;
        if (lead || trail) {
            std::vector<uint8_t> amp = SndAmpRecord(lead, trail);
            bytes.insert(bytes.begin(), amp.begin(), amp.end());
        }
        return WriteBytes(name, bytes);
    }

    void Frame(uint32_t ms) {
        g_sndSoundNow += ms;
        SndUpdate();
    }

    // Runs frames of 0 ms (and decode passes in manual mode) until done() holds; false when
    // it did not within 20 s.
    template <class F>
    bool Pump(F done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (Manual()) SndTestDecodePass();
            SndUpdate();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // The device sound of the nth Play (1-based; 0: the last), None when there was none.
    SndDevSound Played(size_t nth = 0) {
        std::vector<std::string> calls = device.Calls();
        std::vector<uint32_t> numbers;
        for (const std::string& c : calls)
            if (c.rfind("Play(#", 0) == 0) numbers.push_back(uint32_t(std::strtoul(c.c_str() + 6, nullptr, 10)));
        if (numbers.empty()) return SndDevSound::None;
        size_t i = nth ? nth - 1 : numbers.size() - 1;
        return i < numbers.size() ? SndRecordingDevice::Handle(numbers[i]) : SndDevSound::None;
    }
    size_t Plays() { return device.Count("Play("); }

    // Plays and pumps until the device plays it or the sound has gone.
    HSound PlayReady(const std::wstring& path, uint32_t flags) {
        size_t before = Plays();
        HSound h = SndPlay(path.c_str(), flags);
        EXPECT_TRUE(Pump([&] { return Plays() > before || (h != HSound::None && !SndIsPlaying(h)); }));
        return h;
    }

    SndRecordingDevice device;
    HvTempDir dir;

private:
    PropContext* m_oldContext = nullptr;
};
