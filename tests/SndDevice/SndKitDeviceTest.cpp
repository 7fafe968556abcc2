// The kit device over the kit stand-in: the set-up sequence (driver search and EAX level,
// speaker mode, buffer counts, output override, the crash-report section), sound modes and
// their records, buffers and their shared holders, Play with volume, pan, frequency and 3-D
// distances, and what the mixer renders.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndKit.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndTest.h"
#include "Ed/EdError.h"
#include "tests/SndDevice/SndDeviceSupport.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

KitStandInDriver Driver(const char* name, uint32_t caps, int32_t speakers = SND_KIT_SPEAKERMODE_STEREO) {
    KitStandInDriver d{};
    std::snprintf(d.name, sizeof d.name, "%s", name);
    d.caps = caps;
    d.minFrequency = 100;
    d.maxFrequency = 48000;
    d.speakerMode = speakers;
    return d;
}

class SndKit : public testing::Test {
protected:
    void SetUp() override {
        // Checked first, since every control below is a null pointer when the library did not
        // load.
        ASSERT_TRUE(Kit().Loaded()) << "the kit stand-in is not beside the test program";
        ASSERT_NE(SndTestWindow(), nullptr);
        Kit().reset();
        SndTestSetDevices(nullptr, nullptr);
        SndTestSetKitPath(nullptr);
        SndTestResetKitDevice();
        SndTestReset();
        SndSetWindow(SndTestWindow());
        dev = SndGetFmodDevice();
    }
    void TearDown() override {
        // The pointer is still null when SetUp stopped at an assertion, as TearDown runs even
        // then.
        if (dev) dev->Release();
        SndTestReset();
        SndSetWindow(nullptr);
        SndTestResetKitDevice();
    }
    // Starts the device with the distance settings the Play tests count on: 0.3 and 100 are
    // factors, and 1080 is the range of a sound that has none of its own.
    void Start() {
        ASSERT_EQ(dev->Init(), 1u);
        dev->Set3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    }
    // One second of a 1 kHz mono tone by default, with a peak of 10000 that the mixer test relies
    // on for its expected levels.
    SndDevSound Tone(uint32_t flags, uint32_t hz = 1000, uint32_t frames = 44100, uint32_t channels = 1) {
        std::vector<int16_t> pcm = SndTestSine(hz, 44100, frames, channels, 10000);
        SndWaveFormat f = SndTestFormat(44100, channels);
        return dev->CreateSound(flags, &f, uint32_t(pcm.size() * 2), pcm.data());
    }
    ISndDevice* dev = nullptr;
};

TEST_F(SndKit, SetUpRunsTheSequence) {
    // The first number is the 2-D channel count and the second the 3-D one, as the voice checks
    // below show.
    Kit().setHardwareChannels(40, 12);
    Start();
    EXPECT_EQ(Kit().Lines("init").size(), 1u);
    std::string log = Kit().Log();
    // In order: create, drivers, software channels, caps of driver 0, speakers, buffers, init.
    size_t at = 0;
    for (const char* step : {"System_Create", "getNumDrivers", "getDriverInfo 0", "getDriverCaps 0", "getDriverInfo 1",
                             "getDriverCaps 1", "setSoftwareChannels 128", "getDriverCaps 0", "setSpeakerMode 2",
                             "setDSPBufferSize 1024 6", "init 128 0 null", "getHardwareChannels",
                             "set3DSettings 1 0.0254 1"}) {
        // Each search starts where the last step was found, so the order is checked while other
        // calls may lie between. The second getDriverCaps 0 is looked for from setSoftwareChannels
        // onward and cannot match the first.
        size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << " after " << at << " in\n" << log;
        at = next;
    }
    EXPECT_EQ(dev->GetHardware2dVoices(), 40u);
    EXPECT_EQ(dev->GetHardware3dVoices(), 12u);
    EXPECT_STREQ(dev->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(dev->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(dev->HasFatalError(), 0u);
    EXPECT_EQ(dev->GetHardwareBuffersInUse(), 0u);
}

TEST_F(SndKit, BufferCountsAndTheOutputOverride) {
    // The rows show which setting wins. Emulated hardware gets 10 buffers even with fast buffers
    // on; fast gives 4 where quality 0 alone gives 8. Higher quality means fewer buffers: 8, 8, 6,
    // 4, 4. With both outputs requested, the multimedia one is chosen.
    struct Case {
        const char* what;
        uint32_t caps;
        uint32_t fast, winmm, asio;
        int32_t quality;
        const char* buffers;
        const char* output; // null: none
    } cases[] = {
        {"emulated", SND_KIT_CAPS_HARDWARE_EMULATED, 1, 0, 0, 0, "setDSPBufferSize 1024 10", nullptr},
        {"fast", 0, 1, 0, 0, 0, "setDSPBufferSize 1024 4", nullptr},
        {"quality 0", 0, 0, 0, 0, 0, "setDSPBufferSize 1024 8", nullptr},
        {"quality 1", 0, 0, 0, 0, 1, "setDSPBufferSize 1024 8", nullptr},
        {"quality 2", 0, 0, 0, 0, 2, "setDSPBufferSize 1024 6", nullptr},
        {"quality 3", 0, 0, 0, 0, 3, "setDSPBufferSize 1024 4", nullptr},
        {"quality 4", 0, 0, 0, 0, 4, "setDSPBufferSize 1024 4", nullptr},
        {"asio", 0, 0, 0, 1, 2, "setDSPBufferSize 1024 6", "setOutput 10"},
        {"winmm and asio", 0, 0, 1, 1, 2, "setDSPBufferSize 1024 6", "setOutput 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kit().reset();
        KitStandInDriver d[2] = {Driver("Primary Sound Driver", c.caps), Driver("Card", c.caps)};
        Kit().setDrivers(d, 2);
        // All three variables and the quality are written in every pass, zeros included, so that
        // no choice carries over from the row before.
        SndSetVariable(kSndVarFastBuffers, c.fast);
        SndSetVariable(kSndVarOutputWinMm, c.winmm);
        SndSetVariable(kSndVarOutputAsio, c.asio);
        SndSetQuality(c.quality);
        ASSERT_EQ(dev->Init(), 1u);
        std::vector<std::string> buffers = Kit().Lines("setDSPBufferSize");
        // At least one line is required before the first is read; the exact number depends on the
        // output and is checked further down.
        ASSERT_GE(buffers.size(), 1u);
        EXPECT_EQ(buffers[0], c.buffers);
        std::vector<std::string> outputs = Kit().Lines("setOutput");
        if (c.output) {
            ASSERT_EQ(outputs.size(), 1u);
            EXPECT_EQ(outputs[0], c.output);
            // The multimedia output brings its own buffers.
            EXPECT_EQ(buffers.size(), c.winmm ? 2u : 1u);
            if (c.winmm) {
                EXPECT_EQ(buffers[1], "setDSPBufferSize 1024 10");
            }
        } else {
            EXPECT_TRUE(outputs.empty());
        }
        dev->Release();
    }
}

// The primary driver's capability bits are compared with those of the other drivers, and the level
// counts only when another driver has the same bits. Hence 0x400 beside 0x200 gives 0, while 0x200
// is still matched by the third driver after an unlike second one. Without a driver of the primary
// name the level is 0 even if two cards agree. The maximum is applied last: 0x700 limited to 3
// gives 3.
TEST_F(SndKit, TheEaxLevelComesFromTheDriverMatchingThePrimaryOne) {
    struct Case {
        const char* what;
        std::vector<KitStandInDriver> drivers;
        uint32_t maxEax;
        uint32_t level;
    } cases[] = {
        {"no primary driver", {Driver("Card A", 0x400), Driver("Card B", 0x400)}, 5, 0},
        {"eax 4 capped at 3", {Driver("Primary Sound Driver", 0x700), Driver("Card", 0x700)}, 3, 3},
        {"eax 4 capped at 2", {Driver("Primary Sound Driver", 0x400), Driver("Card", 0x400)}, 2, 2},
        {"eax 3", {Driver("Primary Sound Driver", 0x300), Driver("Card", 0x300)}, 5, 3},
        {"eax 2", {Driver("Primary Sound Driver", 0x100), Driver("Card", 0x100)}, 5, 2},
        {"no match", {Driver("Primary Sound Driver", 0x400), Driver("Card", 0x200)}, 5, 0},
        {"second match", {Driver("Primary Sound Driver", 0x200), Driver("Other", 0), Driver("Card", 0x200)}, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SndTestResetKitDevice();
        Kit().reset();
        Kit().setDrivers(c.drivers.data(), int32_t(c.drivers.size()));
        dev->SetMaxEaxLevel(c.maxEax);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(dev->GetEaxLevel(), c.level);
        dev->Release();
    }
}

// The reported mode follows the driver, while the mode set on the kit can differ. Quad reports 0
// just as stereo does but still sets its own kit mode, and in the last row optimised stereo sets
// mode 2 although the driver's 7.1 is still reported as 4.
TEST_F(SndKit, SpeakerModesAndOptimisedStereo) {
    struct Case {
        int32_t reported;
        uint32_t optimise;
        uint32_t mode;
        const char* set;
    } cases[] = {
        {SND_KIT_SPEAKERMODE_STEREO, 0, 0, "setSpeakerMode 2"},
        {SND_KIT_SPEAKERMODE_QUAD, 0, 0, "setSpeakerMode 3"},
        {SND_KIT_SPEAKERMODE_SURROUND, 0, 2, "setSpeakerMode 4"},
        {SND_KIT_SPEAKERMODE_5POINT1, 0, 3, "setSpeakerMode 5"},
        {SND_KIT_SPEAKERMODE_7POINT1, 0, 4, "setSpeakerMode 6"},
        {SND_KIT_SPEAKERMODE_7POINT1, 1, 4, "setSpeakerMode 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Kit().reset();
        KitStandInDriver d[1] = {Driver("Primary Sound Driver", 0, c.reported)};
        Kit().setDrivers(d, 1);
        dev->SetOptimizeStereo(c.optimise);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(dev->GetSpeakerMode(), c.mode);
        EXPECT_EQ(Kit().Lines("setSpeakerMode")[0], c.set);
        dev->Release();
    }
    dev->SetOptimizeStereo(0);
}

TEST_F(SndKit, AnyFailingStepFailsInitWithItsMessage) {
    // These calls are checked by Init: an error from any one of them ends the start with a single
    // log line.
    for (const char* call : {"System_Create", "setSoftwareChannels", "getDriverCaps", "init", "getHardwareChannels"}) {
        SCOPED_TRACE(call);
        Kit().reset();
        Kit().fail(call, 18);
        HvLogLines log;
        EXPECT_EQ(dev->Init(), 0u);
        EXPECT_EQ(HvLogLines::Count(L"Unable to initialize FMod."), 1u);
        // Releasing after a failed Init has to work too, and the next pass starts the same device
        // object again.
        dev->Release();
    }
    // Results of the speaker, buffer and output calls are not checked.
    for (const char* call : {"setSpeakerMode", "setDSPBufferSize", "getNumDrivers", "getDriverInfo"}) {
        SCOPED_TRACE(call);
        Kit().reset();
        Kit().fail(call, 18);
        EXPECT_EQ(dev->Init(), 1u);
        dev->Release();
    }
    // Without a window nothing is called.
    Kit().reset();
    // The window is tested before the kit is touched, which the empty log proves.
    SndSetWindow(nullptr);
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_EQ(Kit().Log(), "");
}

TEST_F(SndKit, WithoutTheLibraryInitFails) {
    SndTestSetKitPath(L"C:\\no-such-folder\\HvAudioKit.dll");
    HvLogLines log;
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Unable to initialize FMod."), 1u);
    SndTestSetKitPath(nullptr);
    // A failed load must not stick: the same device object starts once the usual path is back.
    EXPECT_EQ(dev->Init(), 1u);
}

// Looping, timed and streamed sounds all swap bit 0x1 of the mode for 0x2. A 3-D sound swaps 0x8
// for 0x10 and adds 0x80000, so 0x1849 becomes 0x81851.
TEST_F(SndKit, ModesAndTheCreateRecord) {
    Start();
    struct Case {
        uint32_t flags;
        const char* mode;
    } cases[] = {
        {0, "createSound mode=0x1849 "},
        {kSndPlayLoop, "createSound mode=0x184a "},
        {kSndPlayTimed, "createSound mode=0x184a "},
        {kSndPlayStreams, "createSound mode=0x184a "},
        {kSndPlay3d, "createSound mode=0x81851 "},
        {kSndPlay3d | kSndPlayLoop, "createSound mode=0x81852 "},
    };
    for (const Case& c : cases) {
        // Empties the log so that a single createSound line is left to count; the started device
        // goes on working across the reset.
        Kit().reset();
        SndDevSound s = Tone(c.flags, 1000, 100, 2);
        ASSERT_NE(s, SndDevSound::None);
        std::vector<std::string> lines = Kit().Lines("createSound");
        ASSERT_EQ(lines.size(), 1u);
        // The length is in bytes: 100 frames * 2 channels * 2 bytes = 400.
        EXPECT_EQ(lines[0], std::string(c.mode) + "size=108 length=400 channels=2 frequency=44100 format=2");
        EXPECT_EQ(dev->ReleaseSound(s), 0u);
    }
    // A refused sound is none, nothing logged.
    Kit().fail("createSound", 20);
    EXPECT_EQ(Tone(0), SndDevSound::None);
}

TEST_F(SndKit, SoundsWithoutDataAreSilenceUpToEightSeconds) {
    Start();
    SndWaveFormat f = SndTestFormat(44100, 2);
    // 1411200 bytes are exactly eight seconds of 16-bit stereo at 44100, the longest sound allowed
    // without data.
    SndDevSound s = dev->CreateSound(kSndPlayStreams, &f, 1411200, nullptr);
    ASSERT_NE(s, SndDevSound::None);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Starts 100 bytes before the end and asks for 200, so the lock comes back in two halves, the
    // second at the start of the sound.
    ASSERT_EQ(dev->Lock(s, 1411200 - 100, 200, &p1, &n1, &p2, &n2), 1u);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    std::vector<uint8_t> zero(100, 0);
    EXPECT_EQ(std::memcmp(p1, zero.data(), 100), 0);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    dev->Unlock(s, p1, n1, p2, n2);
    // Both lengths have to reach the kit, or the wrapped part would not be handed back.
    EXPECT_EQ(Kit().Lines("soundUnlock 100 100").size(), 1u);
    Kit().fail("soundLock", 30);
    EXPECT_EQ(dev->Lock(s, 0, 10, &p1, &n1, &p2, &n2), 0u);
    dev->ReleaseSound(s);
}

// One byte more than the eight seconds accepted above. The child is expected to stop inside
// CreateSound, so it has no assertion of its own.
HV_CHILD_CASE(KitSilenceTooLong) {
    SndSetWindow(SndTestWindow());
    ISndDevice* dev = SndGetFmodDevice();
    if (!dev->Init()) return;
    SndWaveFormat f = SndTestFormat(44100, 2);
    dev->CreateSound(0, &f, 1411201, nullptr);
}

TEST(SndKitChild, ASoundWithoutDataLongerThanTheSilenceAsserts) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("KitSilenceTooLong"), "FModDev", 145));
}

// The section is written once per process and names the hardware level, not the capped one.
HV_CHILD_CASE(KitDeviceInfoSection) {
    Kit().reset();
    // Both drivers carry the same bits, without which no EAX level would be found.
    KitStandInDriver d[2] = {Driver("Primary Sound Driver", 0x400), Driver("Card", 0x400)};
    Kit().setDrivers(d, 2);
    Kit().setHardwareChannels(30, 7);
    SndSetWindow(SndTestWindow());
    ISndDevice* dev = SndGetFmodDevice();
    dev->SetMaxEaxLevel(2);
    if (!dev->Init()) return;
    // Printed to the output the parent reads, so it can compare the capped level with the one in
    // the crash report.
    std::printf("level %u\n", dev->GetEaxLevel());
    dev->Release();
    // The second start would add a second section if it were written at every Init.
    if (!dev->Init()) return;
    ED_ASSERT(false, "KitChild", 1);
}

TEST(SndKitChild, TheCrashReportShowsTheDeviceOnce) {
    HvChildResult r = HvRunChild("KitDeviceInfoSection");
    EXPECT_TRUE(HvChildAsserted(r, "KitChild", 1));
    EXPECT_NE(r.output.find("level 2"), std::string::npos) << r.output;
    // The counts come from setHardwareChannels(30, 7), 2-D first. EAX 4 appears here although
    // GetEaxLevel gives 2 under the cap set in the child.
    const std::string body = "3D channels  = 7\r\n2D channels  = 30\r\nEAX support  = EAX 4\r\nDevice count = 2\r\n";
    size_t at = r.output.find("DirectSound Device Info");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DirectSound Device Info", at + 1), std::string::npos);
    EXPECT_NE(r.output.find(body, at), std::string::npos) << r.output;
}

// Checks how a play description becomes kit calls. A volume of -2000 hundredths of a decibel is a
// gain of 0.1. The distances are 0.3 * 1080 = 324 and 100 * 1080 = 108000 from the settings made
// in Start.
TEST_F(SndKit, PlaySetsVolumePanFrequencyLoopAndDistances) {
    Start();
    SndDevSound s = Tone(kSndPlay3d | kSndPlayLoop);
    SndPlayDesc d;
    d.flags = kSndPlay3d | kSndPlayLoop;
    d.finalVolume = -2000;
    d.position = {10.0f, 20.0f, 30.0f};
    SndWaveFormat f = SndTestFormat(44100, 1);
    // After a reset the channel numbers start again, which is why each play below is expected on
    // ch1.
    Kit().reset();
    dev->Play(&d, &f, s);
    // The channel starts paused and is released last, so that volume, loop and position are in
    // place before anything can be heard.
    std::vector<std::string> want = {"playSound -1 paused=1 -> ch1", "setVolume ch1 0.1", "setLoopCount ch1 -1",
                                     "set3DMinMaxDistance ch1 324 108000", "set3DAttributes ch1 10 20 30, 0 0 0",
                                     "setPaused ch1 0"};
    std::vector<std::string> got;
    // The empty prefix matches every line, so an extra, missing or reordered call fails the
    // comparison.
    for (const std::string& l : Kit().Lines("")) got.push_back(l);
    EXPECT_EQ(got, want);
    // Its own range; pan and frequency on a 2-D sound.
    SndDevSound t = Tone(kSndPlayPan | kSndPlayFrequency);
    SndPlayDesc e;
    e.flags = kSndPlayPan | kSndPlayFrequency;
    e.pan = -0.5f;
    e.frequencyRatio = 0.5f;
    Kit().reset();
    dev->Play(&e, &f, t);
    EXPECT_EQ(Kit().Lines("setPan")[0], "setPan ch1 -0.5");
    // Half of the sound's 44100 Hz; the ratio multiplies the sound's own rate.
    EXPECT_EQ(Kit().Lines("setFrequency")[0], "setFrequency ch1 22050");
    EXPECT_TRUE(Kit().Lines("setLoopCount").empty());
    SndPlayDesc r = d;
    r.flags |= kSndPlayRange;
    // The sound's own range replaces 1080 while the factors stay: 0.3 * 50 = 15 and 100 * 50 =
    // 5000.
    r.range = 50.0f;
    Kit().reset();
    dev->Play(&r, &f, s);
    EXPECT_EQ(Kit().Lines("set3DMinMaxDistance")[0], "set3DMinMaxDistance ch1 15 5000");
    // A refused play leaves the buffer silent: its operations do nothing.
    SndDevSound u = Tone(0);
    Kit().fail("playSound", 40);
    dev->Play(&e, &f, u);
    // With no channel behind it the sound counts as not playing, SetVolume must simply return, and
    // the position query reports failure.
    EXPECT_EQ(dev->IsPlaying(u), 0u);
    dev->SetVolume(u, -100);
    uint32_t pos = 7;
    EXPECT_EQ(dev->GetPlayPosition(u, &pos), 0u);
    for (SndDevSound x : {s, t, u}) dev->ReleaseSound(x);
}

// The gain is ten to the power of volume / 2000, so -6000 gives 0.001. Volumes above 0 are held at
// a gain of 1, and those below -10000 at 1e-5.
TEST_F(SndKit, VolumeGainsAreClamped) {
    Start();
    SndDevSound s = Tone(0);
    ASSERT_NE(s, SndDevSound::None) << Kit().Log();
    SndPlayDesc d;
    SndWaveFormat f = SndTestFormat(44100, 1);
    dev->Play(&d, &f, s);
    struct Case {
        int32_t mb;
        float gain;
    } cases[] = {{300, 1.0f}, {0, 1.0f}, {-2000, 0.1f}, {-6000, 0.001f}, {-10000, 1e-5f}, {-12000, 1e-5f}};
    for (const Case& c : cases) {
        dev->SetVolume(s, c.mb);
        float gain = -1.0f;
        ASSERT_EQ(Kit().channel(1, &gain, nullptr, nullptr, nullptr), 1);
        // The tolerance scales with the expected gain; a fixed one would let the smallest values
        // pass as zero.
        EXPECT_NEAR(gain, c.gain, c.gain * 1e-4f) << c.mb;
    }
    dev->ReleaseSound(s);
}

TEST_F(SndKit, ADuplicatePlaysOnItsOwnChannelAndKeepsTheSound) {
    Start();
    SndDevSound a = Tone(kSndPlayLoop);
    SndDevSound b = dev->DuplicateSound(a);
    ASSERT_NE(b, SndDevSound::None);
    EXPECT_EQ(Kit().sounds(), 1); // nothing copied
    SndPlayDesc d;
    d.flags = kSndPlayLoop;
    SndWaveFormat f = SndTestFormat(44100, 1);
    dev->Play(&d, &f, a);
    dev->Play(&d, &f, b);
    EXPECT_EQ(dev->IsPlaying(a), 1u);
    EXPECT_EQ(dev->IsPlaying(b), 1u);
    // Gives the first buffer two references. ReleaseSound returns how many are left, so the
    // results are 1 and then 0.
    dev->AddRefSound(a);
    EXPECT_EQ(dev->ReleaseSound(a), 1u);
    EXPECT_EQ(dev->ReleaseSound(a), 0u); // its channel stops, the sound stays
    int32_t playing = -1;
    // Channel 1 belongs to the first buffer, as it was played first.
    Kit().channel(1, nullptr, nullptr, nullptr, &playing);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(dev->IsPlaying(b), 1u);
    EXPECT_EQ(Kit().sounds(), 1);
    EXPECT_TRUE(Kit().Lines("soundRelease").empty());
    EXPECT_EQ(dev->ReleaseSound(b), 0u);
    EXPECT_EQ(Kit().sounds(), 0);
}

// The main and decode threads both add and drop references: shared holders must end exactly
// once, after the last buffer on them.
TEST_F(SndKit, ReferencesHoldUnderTwoThreads) {
    Start();
    SndDevSound master = Tone(0, 1000, 64);
    ASSERT_NE(master, SndDevSound::None);
    // Each pass gives back every reference it takes: the duplicate goes 1, 2, 1, 0 and the master
    // one up and one down. However the two threads interleave, only the master's first reference
    // is left at the end.
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            SndDevSound d = dev->DuplicateSound(master);
            dev->AddRefSound(d);
            dev->AddRefSound(master);
            dev->ReleaseSound(d);
            dev->ReleaseSound(master);
            dev->ReleaseSound(d);
        }
    };
    std::thread other(work);
    // The same work runs on this thread while the other is busy, so both change the shared holder
    // at once.
    work();
    other.join();
    EXPECT_EQ(Kit().sounds(), 1);
    EXPECT_EQ(dev->ReleaseSound(master), 0u);
    EXPECT_EQ(Kit().sounds(), 0);
}

TEST_F(SndKit, TheMixerRendersWhatIsPlaying) {
    Start();
    SndWaveFormat f = SndTestFormat(44100, 1);
    // A one-shot of a quarter second at 1 kHz, panned hard left at half gain.
    SndDevSound s = Tone(kSndPlayPan, 1000, 11025);
    SndPlayDesc d;
    d.flags = kSndPlayPan;
    d.pan = -1.0f;
    // -602 hundredths of a decibel is a gain of very nearly 0.5, which turns the tone's peak of
    // 10000 into the 5000 expected below.
    d.finalVolume = -602;
    dev->Play(&d, &f, s);
    // Mixes half a second, twice the length of the tone, so the second half shows whether the
    // one-shot really ended.
    Kit().mix(22050);
    const int16_t* pcm = nullptr;
    uint32_t frames = Kit().capture(&pcm);
    ASSERT_EQ(frames, 22050u);
    // Only the first 11025 frames hold the tone; counting the silent rest as well would halve the
    // measured pitch.
    EXPECT_NEAR(SndTestZeroCrossingHz(pcm, 11025, 44100, 0), 1000.0, 5.0);
    int peakL = 0, peakR = 0, tail = 0;
    for (uint32_t i = 0; i < 11025; ++i) {
        peakL = std::max(peakL, std::abs(int(pcm[i * 2])));
        peakR = std::max(peakR, std::abs(int(pcm[i * 2 + 1])));
    }
    for (uint32_t i = 11025; i < frames; ++i) tail = std::max(tail, std::abs(int(pcm[i * 2])));
    EXPECT_NEAR(peakL, 5000, 60);
    EXPECT_EQ(peakR, 0);
    EXPECT_EQ(tail, 0);          // the one-shot ended
    EXPECT_EQ(dev->IsPlaying(s), 0u);
    dev->ReleaseSound(s);

    // A loop at double frequency until it stops looping; a paused sound is silent.
    SndDevSound loop = Tone(kSndPlayLoop | kSndPlayFrequency, 500, 4410);
    SndPlayDesc l;
    l.flags = kSndPlayLoop | kSndPlayFrequency;
    l.frequencyRatio = 2.0f;
    dev->Play(&l, &f, loop);
    Kit().mix(44100);
    // The capture keeps growing, so the pointer is fetched again after the mix.
    uint32_t before = Kit().capture(&pcm);
    // Skips the 22050 frames of the first part, two samples each, to measure the loop alone.
    EXPECT_NEAR(SndTestZeroCrossingHz(pcm + size_t(22050) * 2, 44100, 44100, 1), 1000.0, 5.0);
    uint32_t pos = 0;
    ASSERT_EQ(dev->GetPlayPosition(loop, &pos), 1u);
    // Positions are in bytes: even for 16-bit mono, and below 4410 * 2 = 8820.
    EXPECT_EQ(pos % 2, 0u);
    EXPECT_LT(pos, 4410u * 2);
    dev->StopLooping(loop);
    // At double speed 4410 output frames use up 8820 of the sound's frames, two full rounds, so
    // whatever was left of the current round is played out.
    Kit().mix(4410);
    EXPECT_EQ(dev->IsPlaying(loop), 0u);
    (void)before;
    dev->ReleaseSound(loop);
}

} // namespace
