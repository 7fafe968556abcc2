// The DirectSound device over Wine's DirectSound on the null sound device, wrapped by DsWrap:
// set-up, voices and the EAX probe, volumes, lost buffers, the fatal flag, the EAX records,
// the listener without a 3-D primary buffer, and what Wine's play positions do.
#include "Base/rtl/Prop.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndSound.h"
#include "Engine/Snd/SndTest.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"
#include "tests/SndDevice/DsWrap.h"
#include "tests/SndDevice/SndDeviceSupport.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "Ed/EdError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Drives the sound layer's DirectSound device through a wrapper whose script can refuse calls,
// lose buffers, fake a hardware card or raise a fault, then checks the calls and property records
// the wrapper kept. The fixture resets wrapper, device and layer around each test and shares one
// device pointer. Some tests call Init on it directly; others start it through SndInit and set the
// pointer to null once the layer has shut it down. Script fields are set ahead of the call they
// affect. The identifiers below are the EAX property sets that sent records are compared with.
constexpr GUID kEax3Listener = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID kEax3Buffer = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID kEax2Buffer = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID kEax2Listener = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

class SndDs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(SndTestWindow(), nullptr);
        // The layer's start seeds the scripts from the thread's random generator.
        m_oldContext = PropGetCurrent();
        PropSetCurrent(PropGetDefault());
        DsWrapReset();
        SndTestSetDevices(nullptr, nullptr);
        // The wrapper goes in before the device is fetched and started, so that what Init creates
        // is created through it.
        SndTestSetDsWrap(&DsWrapDirectSound);
        SndTestResetDsDevice();
        SndTestReset();
        SndSetWindow(SndTestWindow());
        dev = SndGetDsDevice();
    }
    // Releases the device while the wrapper is still installed. A test whose layer has already
    // shut the device down leaves the pointer null, so it is not released a second time here.
    void TearDown() override {
        if (dev) dev->Release();
        SndTestReset();
        SndSetWindow(nullptr);
        SndSetHardware3d(0);
        SndTestSetDsWrap(nullptr);
        SndTestResetDsDevice();
        PropSetCurrent(m_oldContext);
    }
    PropContext* m_oldContext = nullptr;
    // Makes a 440 Hz tone, by default a tenth of a second long: 4410 mono samples, passed as 8820
    // bytes. The format and the samples come from the same rate and channel count, so they cannot
    // disagree.
    SndDevSound Tone(uint32_t flags, uint32_t frames = 4410, uint32_t channels = 1) {
        std::vector<int16_t> pcm = SndTestSine(440, 44100, frames, channels, 8000);
        SndWaveFormat f = SndTestFormat(44100, channels);
        return dev->CreateSound(flags, &f, uint32_t(pcm.size() * 2), pcm.data());
    }
    ISndDevice* dev = nullptr;
};

TEST_F(SndDs, InitSucceedsOnTheNullDevice) {
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(DsWrap().Count("SetCooperativeLevel(priority)"), 1u);
    EXPECT_EQ(DsWrap().Count("CreateSoundBuffer(primary 3d)"), 1u);
    // Without stereo optimisation the speaker set-up is left alone;
    // OptimisedStereoAndTheNormalLevel expects exactly one such call.
    EXPECT_EQ(DsWrap().Count("SetSpeakerConfig"), 0u);
    EXPECT_EQ(dev->HasFatalError(), 0u);
    // What Wine gives, for the record.
    std::printf("wine: 3-D voices %u, 2-D voices %u, EAX level %u, device \"%s\", vendor \"%s\"\n",
                dev->GetHardware3dVoices(), dev->GetHardware2dVoices(), dev->GetEaxLevel(), dev->GetDeviceName(),
                dev->GetVendorName());
    // These figures go into the test results without being asserted, because they depend on the
    // DirectSound underneath.
    RecordProperty("voices3d", int(dev->GetHardware3dVoices()));
    RecordProperty("voices2d", int(dev->GetHardware2dVoices()));
    RecordProperty("eax", int(dev->GetEaxLevel()));
    // Without a window nothing starts.
    dev->Release();
    // The window is cleared after the release, so the second Init meets a stopped device and its 0
    // comes from the missing window.
    SndSetWindow(nullptr);
    EXPECT_EQ(dev->Init(), 0u);
}

TEST_F(SndDs, AFaultDuringInitIsCaughtAndWhatWasMadeReleased) {
    // The fault strikes inside Init, which has to turn it into a plain 0 and one log line instead
    // of letting it end the test process.
    DsWrap().script.faultInSpeakerConfig = true;
    HvLogLines log;
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_EQ(HvLogLines::Count(L"DirectSound initialization exception caught"), 1u);
    // Nothing wrapped may outlive the failed start. The good start below leaves one live object,
    // which shows that the counter does move.
    EXPECT_EQ(DsWrapLive(), 0u);
    // The next start runs normally.
    DsWrap().script.faultInSpeakerConfig = false;
    EXPECT_EQ(dev->Init(), 1u);
    EXPECT_EQ(DsWrapLive(), 1u);
}

// Runs in a child process for the test below. The device is started twice so that a section
// written at every start would appear twice, and the failed assertion then produces the crash
// report. If either Init fails, the child returns without asserting and the parent's
// HvChildAsserted check fails.
HV_CHILD_CASE(DsDeviceInfoSection) {
    SndSetWindow(SndTestWindow());
    ISndDevice* dev = SndGetDsDevice();
    if (!dev->Init()) return;
    dev->Release();
    if (!dev->Init()) return;
    ED_ASSERT(false, "DsChild", 2);
}

TEST(SndDsChild, TheCrashReportShowsTheDeviceOnce) {
    HvChildResult r = HvRunChild("DsDeviceInfoSection");
    EXPECT_TRUE(HvChildAsserted(r, "DsChild", 2));
    size_t at = r.output.find("DirectSound Device Info");
    ASSERT_NE(at, std::string::npos) << r.output;
    // The search starts one character past the first hit, so any second heading in the report
    // fails the test.
    EXPECT_EQ(r.output.find("DirectSound Device Info", at + 1), std::string::npos);
    // Searching from the heading ties these lines to the device section. The child installs no
    // wrapper, so the values are those of the real platform; the device count itself is left open
    // because it varies with the machine.
    EXPECT_NE(r.output.find("3D channels  = 0\r\n2D channels  = 0\r\nEAX support  = None\r\nDevice count = ", at),
              std::string::npos)
        << r.output;
}

TEST_F(SndDs, OptimisedStereoAndTheNormalLevel) {
    // With the priority level refused, Init has to fall back to the normal cooperative level and
    // still succeed.
    DsWrap().script.refusePriority = true;
    dev->SetOptimizeStereo(1);
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(DsWrap().Count("SetCooperativeLevel(normal)"), 1u);
    EXPECT_EQ(DsWrap().Count("SetSpeakerConfig"), 1u);
    dev->SetOptimizeStereo(0);
}

// DirectSound takes volumes in hundredths of a decibel from -10000 to 0. The cases cover both ends
// and beyond: 300 becomes 0, -20000 becomes -10000, and -1234 passes through unchanged.
TEST_F(SndDs, VolumesAreClamped) {
    ASSERT_EQ(dev->Init(), 1u);
    SndDevSound s = Tone(0);
    ASSERT_NE(s, SndDevSound::None);
    struct Case {
        int32_t mb;
        LONG set;
    } cases[] = {{300, 0}, {0, 0}, {-1234, -1234}, {-10000, -10000}, {-20000, -10000}};
    for (const Case& c : cases) {
        dev->SetVolume(s, c.mb);
        // A sound handle holds the address of its DirectSound buffer, so casting it back gives the
        // pointer by which the wrapper looks up the last volume.
        EXPECT_EQ(DsWrapLastVolume(reinterpret_cast<void*>(static_cast<uintptr_t>(s))), c.set) << c.mb;
    }
    EXPECT_EQ(dev->ReleaseSound(s), 0u);
}

TEST_F(SndDs, ALostBufferIsRestoredOnceInLock) {
    ASSERT_EQ(dev->Init(), 1u);
    SndWaveFormat f = SndTestFormat(44100, 2);
    // 17640 bytes are a tenth of a second of 16-bit stereo at 44100, small enough for the lock
    // below to run over the end.
    SndDevSound s = dev->CreateSound(kSndPlayStreams, &f, 17640, nullptr);
    ASSERT_NE(s, SndDevSound::None);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    DsWrap().script.lostLocks = 1;
    // The first try finds the buffer lost, and one restore lets the second succeed. The range
    // wraps: 17640 - 17000 leaves 640 bytes at the end, and the other 360 come from the start of
    // the buffer.
    ASSERT_EQ(dev->Lock(s, 17000, 1000, &p1, &n1, &p2, &n2), 1u);
    EXPECT_EQ(DsWrap().restores, 1u);
    EXPECT_EQ(n1, 640u);
    EXPECT_EQ(n2, 360u);
    dev->Unlock(s, p1, n1, p2, n2);
    // Two losses in a row use up the single retry, so Lock gives 0 and clears the pointer it was
    // handed, which still held the address from the earlier lock.
    DsWrap().script.lostLocks = 2;
    EXPECT_EQ(dev->Lock(s, 0, 100, &p1, &n1, &p2, &n2), 0u);
    EXPECT_EQ(p1, nullptr);
    dev->ReleaseSound(s);
}

TEST_F(SndDs, NoDriverFromPlayTurnsSoundOffAtTheNextUpdate) {
    SndSetDeviceType(kSndDeviceDsound);
    SndInit(0);
    // The layer must have started this very device, since the test goes on to play through its own
    // pointer and expects the layer to notice.
    ASSERT_EQ(SndGetDevice(), dev);
    SndDevSound s = Tone(0);
    ASSERT_NE(s, SndDevSound::None);
    DsWrap().script.playResult = DSERR_NODRIVER;
    SndPlayDesc d;
    SndWaveFormat f = SndTestFormat(44100, 1);
    HvLogLines log;
    // Play only raises the fatal flag. The log line and the switch to the null device wait for
    // SndUpdate, so the count is checked both before and after it.
    dev->Play(&d, &f, s);
    EXPECT_EQ(dev->HasFatalError(), 1u);
    EXPECT_EQ(HvLogLines::Count(L"serious"), 0u); // nothing logged by Play
    // Released ahead of SndUpdate, because the update shuts the device down.
    dev->ReleaseSound(s);
    SndUpdate();
    EXPECT_EQ(HvLogLines::Count(L"A serious sound error occurred, turning off sound."), 1u);
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    dev = nullptr; // released by the shutdown
}

TEST_F(SndDs, WithoutA3dPrimaryBufferThereIsNoListener) {
    // Only the 3-D form of the primary buffer is refused; Init then makes a plain one and still
    // succeeds.
    DsWrap().script.refuse3dPrimary = true;
    ASSERT_EQ(dev->Init(), 1u);
    EXPECT_EQ(DsWrap().Count("CreateSoundBuffer(primary)"), 1u);
    // 3-D sounds are made without 3-D control; the listener and position calls do nothing.
    SndDevSound s = Tone(kSndPlay3d);
    ASSERT_NE(s, SndDevSound::None);
    IDirectSoundBuffer8* b = reinterpret_cast<IDirectSoundBuffer8*>(static_cast<uintptr_t>(s));
    DSBCAPS caps{};
    // DirectSound needs the structure's size filled in before GetCaps.
    caps.dwSize = sizeof caps;
    ASSERT_EQ(b->GetCaps(&caps), S_OK);
    EXPECT_EQ(caps.dwFlags & DSBCAPS_CTRL3D, 0u);
    dev->SetListener({1, 2, 3}, {0, 1, 0});
    dev->SetPosition(s, {1, 2, 3});
    SndEnvironment env = *SndGetEnvironmentDefaults();
    dev->SetEnvironment(&env);
    EXPECT_TRUE(DsWrap().records.empty());
    dev->ReleaseSound(s);
}

// The level reported is the lower of the card's and the allowed one: card 5 with a maximum of 2
// gives 2. Levels 3 to 5 share the 112-byte listener record, while level 2 uses the older property
// set with 56 bytes.
TEST_F(SndDs, EaxLevelsAndTheRecordsSent) {
    struct Case {
        uint32_t card, maxLevel, reported;
        GUID listenerSet;
        size_t listenerSize;
    } cases[] = {
        {5, 5, 5, kEax3Listener, 112},
        {4, 5, 4, kEax3Listener, 112},
        {3, 5, 3, kEax3Listener, 112},
        {2, 5, 2, kEax2Listener, 56},
        {5, 2, 2, kEax2Listener, 56},
    };
    for (const Case& c : cases) {
        // Puts both levels into one number for failure messages: card 5 with maximum 2 shows as
        // 52.
        SCOPED_TRACE(c.card * 10 + c.maxLevel);
        DsWrapReset();
        DsWrap().script.fakeHardware = true;
        DsWrap().script.eaxLevel = c.card;
        // The card and the maximum are both set before Init, which settles the level that
        // GetEaxLevel then reports.
        dev->SetMaxEaxLevel(c.maxLevel);
        ASSERT_EQ(dev->Init(), 1u);
        EXPECT_EQ(dev->GetEaxLevel(), c.reported);
        SndEnvironment env = *SndGetEnvironmentDefaults();
        env.roomEffect = -1234;
        dev->SetEnvironment(&env);
        // One record in total also shows that Init sent none of its own.
        ASSERT_EQ(DsWrap().records.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(DsWrap().records[0].set, c.listenerSet));
        EXPECT_EQ(DsWrap().records[0].id, 1u);
        ASSERT_EQ(DsWrap().records[0].data.size(), c.listenerSize);
        int32_t room = 0;
        // The room level lies 12 bytes into the larger record and at the very start of the smaller
        // one. The odd value -1234 makes a wrong offset show up.
        std::memcpy(&room, DsWrap().records[0].data.data() + (c.listenerSize == 112 ? 12 : 0), 4);
        EXPECT_EQ(room, -1234);
        dev->Release();
    }
    dev->SetMaxEaxLevel(5);
}

TEST_F(SndDs, AHardware3dBufferGetsItsEaxRecord) {
    struct Case {
        uint32_t card;
        GUID set;
        size_t size;
        size_t occlusionAt;
    } cases[] = {{5, kEax3Buffer, 72, 24}, {2, kEax2Buffer, 52, 28}};
    // In this mode a 3-D source stays in software while its duplicate goes to hardware, which
    // gives the test one sound of each kind from the same samples.
    SndSetHardware3d(1); // few hardware voices: output mode 1
    ASSERT_EQ(SndGetOutputMode(), uint32_t(kSndOutputFewHardware));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        DsWrapReset();
        DsWrap().script.fakeHardware = true;
        DsWrap().script.eaxLevel = c.card;
        ASSERT_EQ(dev->Init(), 1u);
        SndDevSound master = Tone(kSndPlay3d);
        ASSERT_NE(master, SndDevSound::None);
        SndDevSound copy = dev->DuplicateSound(master); // a hardware copy of a 3-D source
        ASSERT_NE(copy, SndDevSound::None);
        // The software master takes no hardware place; only the copy is counted.
        EXPECT_EQ(dev->GetHardwareBuffersInUse(), 1u);
        SndSoundEax props;
        SndGetSoundEaxDefaults(&props);
        props.occlusion = -777;
        // Cleared so that the checks below count only what the two SetSoundEax calls send.
        DsWrap().records.clear();
        dev->SetSoundEax(master, &props); // in software: nothing sent
        EXPECT_TRUE(DsWrap().records.empty());
        dev->SetSoundEax(copy, &props);
        ASSERT_EQ(DsWrap().records.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(DsWrap().records[0].set, c.set));
        ASSERT_EQ(DsWrap().records[0].data.size(), c.size);
        int32_t occlusion = 0;
        std::memcpy(&occlusion, DsWrap().records[0].data.data() + c.occlusionAt, 4);
        EXPECT_EQ(occlusion, -777);
        EXPECT_EQ(dev->ReleaseSound(copy), 0u);
        EXPECT_EQ(dev->GetHardwareBuffersInUse(), 0u);
        // A failing listener write drops EAX until the next Init.
        DsWrap().script.propertySetResult = E_FAIL;
        SndEnvironment env = *SndGetEnvironmentDefaults();
        dev->SetEnvironment(&env);
        // Taken after the failing write, since that attempt may be recorded too. What counts is
        // that the later calls leave the number unchanged.
        size_t sent = DsWrap().records.size();
        dev->SetEnvironment(&env);
        dev->SetSoundEax(master, &props);
        EXPECT_EQ(DsWrap().records.size(), sent);
        dev->ReleaseSound(master);
        dev->Release();
    }
}

// The limit of two covers the duplicates and not the master. A third duplicate is refused with
// None, and releasing one of the first two frees its place for another.
TEST_F(SndDs, InHardwareModeDuplicatesStopAtTheHardwareLimit) {
    DsWrap().script.fakeHardware = true;
    // Set before SndInit, because the output mode checked below depends on how many voices the
    // card offers.
    DsWrap().script.fakeHardwareVoices = 40; // enough 2-D voices for output mode 0
    SndSetHardware3d(1);
    SndSetDeviceType(kSndDeviceDsound);
    SndInit(0);
    ASSERT_EQ(SndGetDevice(), dev);
    ASSERT_EQ(SndGetOutputMode(), uint32_t(kSndOutputHardware));
    dev->SetMaxHardwareBuffers(2);
    SndDevSound master = Tone(kSndPlay3d);
    ASSERT_NE(master, SndDevSound::None);
    SndDevSound a = dev->DuplicateSound(master);
    SndDevSound b = dev->DuplicateSound(master);
    ASSERT_NE(a, SndDevSound::None);
    ASSERT_NE(b, SndDevSound::None);
    EXPECT_EQ(dev->GetHardwareBuffersInUse(), 2u);
    EXPECT_EQ(dev->DuplicateSound(master), SndDevSound::None); // no software duplicate in mode 0
    // The copies were made without any DuplicateSoundBuffer call, and the refused one did not fall
    // back to it either.
    EXPECT_EQ(DsWrap().Count("DuplicateSoundBuffer"), 0u);
    dev->ReleaseSound(a);
    SndDevSound c = dev->DuplicateSound(master);
    EXPECT_NE(c, SndDevSound::None);
    for (SndDevSound x : {b, c, master}) dev->ReleaseSound(x);
    EXPECT_EQ(dev->GetHardwareBuffersInUse(), 0u);
    dev->SetMaxHardwareBuffers(256);
    SndShutdown();
    dev = nullptr;
}

// Wine's play positions on the null device, measured over about a second of wall time.
TEST_F(SndDs, WinePlayPositionsMeasured) {
    ASSERT_EQ(dev->Init(), 1u);
    SndWaveFormat f = SndTestFormat(44100, 2);
    const uint32_t size = 176400 * 4; // four seconds: no wrap within the measure
    SndDevSound loop = dev->CreateSound(kSndPlayStreams, &f, size, nullptr);
    ASSERT_NE(loop, SndDevSound::None);
    SndPlayDesc d;
    d.flags = kSndPlayStreams;
    dev->Play(&d, &f, loop);
    SndDevSound once = Tone(0, 4410); // a tenth of a second
    SndPlayDesc o;
    SndWaveFormat mono = SndTestFormat(44100, 1);
    dev->Play(&o, &mono, once);
    uint32_t start = 0;
    ASSERT_EQ(dev->GetPlayPosition(loop, &start), 1u);
    DWORD t0 = GetTickCount();
    DWORD elapsed = 0;
    uint32_t oneShotEnded = 0;
    uint32_t last = start;
    uint64_t advanced = 0; // summed step by step: the buffer may wrap between reads
    while (elapsed < 1000) { // bounded: about one second
        Sleep(50);
        // The unsigned difference stays right even if the tick counter wraps. The loop runs on
        // wall time, so a play position that never moves cannot hang the test.
        elapsed = GetTickCount() - t0;
        // Zero stands for still playing. Sampling every 50 ms makes the recorded end an upper
        // bound and not the exact moment.
        if (!oneShotEnded && !dev->IsPlaying(once)) oneShotEnded = elapsed;
        uint32_t now = 0;
        if (dev->GetPlayPosition(loop, &now)) {
            // A smaller position means the buffer wrapped: from 700000 to 4400 in 705600 bytes is
            // 4400 + 705600 - 700000 = 10000. A 50 ms step is about 8820 bytes, far less than the
            // buffer, so one wrap is all this has to handle.
            advanced += now >= last ? now - last : now + size - last;
            last = now;
        }
    }
    uint32_t end = 0;
    ASSERT_EQ(dev->GetPlayPosition(loop, &end), 1u);
    advanced += end >= last ? end - last : end + size - last;
    // 176400 bytes are one second of 16-bit stereo at 44100, so a ratio of 1 means the buffer
    // plays in real time.
    double ratio = double(advanced) / (176400.0 * elapsed / 1000.0);
    std::printf("wine: looping buffer advanced %llu bytes in %lu ms (%.3f of 176400 B/s); one-shot %s\n",
                static_cast<unsigned long long>(advanced), static_cast<unsigned long>(elapsed), ratio,
                oneShotEnded ? ("ended within " + std::to_string(oneShotEnded) + " ms").c_str() : "still playing");
    (void)advanced;
    RecordProperty("advancedBytes", int(advanced));
    RecordProperty("elapsedMs", int(elapsed));
    RecordProperty("oneShotEndedMs", int(oneShotEnded));
    // The speed is only recorded, as it depends on the platform; the firm requirement is that a
    // position lies inside the buffer.
    EXPECT_LT(end, size);
    dev->ReleaseSound(once);
    dev->ReleaseSound(loop);
}

// Without the kit library neither the automatic choice nor the kit type falls back to another
// device: the start fails and sound stays off.
TEST_F(SndDs, WithoutTheKitTheStartLeavesSoundOff) {
    SndTestSetKitPath(L"C:\\no-such-folder\\HvAudioKit.dll");
    for (uint32_t type : {uint32_t(kSndDeviceAuto), uint32_t(kSndDeviceFmod)}) {
        SCOPED_TRACE(type);
        SndTestReset();
        SndSetWindow(SndTestWindow());
        // Made anew in each pass, because the counts below expect exactly one line and must not
        // include those of the first type.
        HvLogLines log;
        SndSetDeviceType(type);
        SndInit(0);
        EXPECT_EQ(HvLogLines::Count(L"Unable to initialize FMod."), 1u);
        EXPECT_EQ(HvLogLines::Count(L"Sound failed to init"), 1u);
        EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
        SndShutdown();
    }
    SndTestSetKitPath(nullptr);
    dev = nullptr;
}

// Stand-ins for the version calls: a driver of version 5.1.2600.1 by "Kestrel Audio", in
// English Unicode. Each form counts its calls; the wide form answers in wide text.
struct VersionCalls {
    int narrow = 0;
    int wide = 0;
    std::wstring widePath;
    std::string narrowPath;
};
VersionCalls s_calls;
// Each half of the version packs two 16-bit numbers: 0x00050001 is 5 and 1, and 0x0A280001 is 2600
// and 1.
VS_FIXEDFILEINFO s_fixed = [] {
    VS_FIXEDFILEINFO f{};
    f.dwSignature = 0xFEEF04BD;
    f.dwFileVersionMS = 0x00050001;
    f.dwFileVersionLS = 0x0A280001;
    return f;
}();
// Language 1033 is 0x0409 and code page 1200 is 0x04b0, which together spell the 040904b0 in the
// company name's key.
WORD s_translation[2] = {1033, 1200};
char s_companyA[] = "Kestrel Audio";
wchar_t s_companyW[] = L"Kestrel Audio";

// Answers the three keys it knows from the static data above and returns 0 for any other. The
// company length is 14 for both forms, since version strings are measured in characters with the
// terminator, not in bytes.
int AnswerQuery(bool wide, std::string key, void** value, uint32_t* length) {
    if (key == "\\") {
        *value = &s_fixed;
        *length = sizeof s_fixed;
    } else if (key == "\\VarFileInfo\\Translation") {
        *value = s_translation;
        *length = sizeof s_translation;
    } else if (key == "\\StringFileInfo\\040904b0\\CompanyName") {
        *value = wide ? static_cast<void*>(s_companyW) : static_cast<void*>(s_companyA);
        *length = sizeof s_companyA;
    } else {
        return 0;
    }
    return 1;
}

// The entries come in narrow and wide pairs: the size of the version data, its fetch, and a query.
// The size of 64 is nominal, because the fetch calls leave the buffer untouched and the queries
// answer from the static data.
const SndTestDsVersionCalls kVersionCalls = {
    [](const char* path) -> uint32_t {
        ++s_calls.narrow;
        s_calls.narrowPath = path;
        return 64;
    },
    [](const wchar_t* path) -> uint32_t {
        ++s_calls.wide;
        s_calls.widePath = path;
        return 64;
    },
    [](const char*, uint32_t, void*) -> int { return ++s_calls.narrow, 1; },
    [](const wchar_t*, uint32_t, void*) -> int { return ++s_calls.wide, 1; },
    [](const void*, const char* key, void** value, uint32_t* length) -> int {
        ++s_calls.narrow;
        return AnswerQuery(false, key, value, length);
    },
    [](const void*, const wchar_t* key, void** value, uint32_t* length) -> int {
        ++s_calls.wide;
        std::string narrow;
        // Dropping the upper byte loses nothing for the keys AnswerQuery knows, which are plain
        // ASCII.
        for (const wchar_t* c = key; *c; ++c) narrow += static_cast<char>(*c);
        return AnswerQuery(true, narrow, value, length);
    },
};

// The driver's version is read with the wide calls, and with the narrow ones only on a system
// without wide-character support.
TEST_F(SndDs, TheDriverVersionIsReadWithTheWideCallsWhereTheSystemHasThem) {
    bool savedAnsi = OsIsAnsiSystem;
    for (bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "narrow system" : "wide system");
        s_calls = VersionCalls{};
        OsIsAnsiSystem = ansi;
        SndTestSetDsVersionCalls(&kVersionCalls);
        ASSERT_EQ(dev->Init(), 1u);
        OsIsAnsiSystem = savedAnsi;
        SndTestSetDsVersionCalls(nullptr);
        // Together these two checks demand that one form is used and the other not called even
        // once.
        EXPECT_EQ(s_calls.wide != 0, !ansi);
        EXPECT_EQ(s_calls.narrow != 0, ansi);
        if (ansi)
            EXPECT_NE(s_calls.narrowPath.find("\\drivers\\"), std::string::npos) << s_calls.narrowPath;
        else
            EXPECT_NE(s_calls.widePath.find(L"\\drivers\\"), std::wstring::npos);
        // The name must read the same from either form, so the wide answer has to be converted to
        // narrow text.
        EXPECT_STREQ(dev->GetVendorName(), "Kestrel Audio");
        dev->Release();
    }
}

} // namespace
