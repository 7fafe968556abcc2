// Music tracks: the queue and its handover with fades, the fade-out clamp, tracks that keep
// playing, volumes, the music variables with the plug-in's argument block, missing files,
// sound off, shutdown and re-initialisation.
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndScriptTestUtil.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"

#include <mutex>

namespace {

// Each test queues tracks through the fixture's Play and pumps passes and frames until the
// recording device has heard a play or the queue has emptied. It then compares the queue's state
// with what the device recorded. The device has no time of its own, so a track ends only when a
// fade runs out, the layer stops it or the test marks its sound as no longer playing. Handles
// gather in m_music and are closed in TearDown. KeepLog and Logged share g_log under g_logMutex,
// for the test that reads log lines.
std::mutex g_logMutex;
std::vector<std::wstring> g_log;
void KeepLog(int, const wchar_t* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(text);
}
bool Logged(const std::wstring& part) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const std::wstring& line : g_log)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

class SndMusic : public SndScriptFixture {
protected:
    // Some tests have already called SndShutdown by this point, so closing a handle must also work
    // once its track is gone.
    void TearDown() override {
        for (HMusic m : m_music) HandleClose(m);
        m_music.clear();
        SndScriptFixture::TearDown();
    }
    // kSndMusicNoPlugin makes the track come from the file at path. The handle is remembered here,
    // so a test that ignores the result still has it closed.
    HMusic Play(const std::wstring& path, uint32_t extra = 0) {
        SndPlayDesc desc;
        desc.flags = kSndChannelMusic | kSndMusicNoPlugin | extra;
        HMusic m = SndMusicPlay(path.c_str(), desc);
        m_music.push_back(m);
        return m;
    }
    // A track that plays: its device sound.
    SndDevSound PlayUntilHeard(const std::wstring& path, HMusic* out = nullptr, uint32_t extra = 0) {
        // Taken before the request, so that a play from an earlier round of the same test cannot
        // satisfy the wait below.
        size_t before = Plays();
        HMusic m = Play(path, extra);
        if (out) *out = m;
        EXPECT_TRUE(Run([&] { return Plays() > before; }));
        // State 2 is the front track playing; the queue test below sees 3 while it fades.
        EXPECT_EQ(SndMusicFrontState(), 2u);
        return Played();
    }
    // Moves the clock by ms and lets the decode thread's tasks (the fades) run once.
    void Pass(uint32_t ms) {
        // The clock moves first, because the decode pass works out the fade level from the time it
        // finds.
        g_sndSoundNow += ms;
        SndTestDecodePass();
    }
    std::wstring Song(const wchar_t* name) { return WriteMp3(name, SndToneMono(60)); }

    std::vector<HMusic> m_music;
};

TEST_F(SndMusic, ThreeRequestsInAFrameFadeTheTrackAndKeepOnlyTheLast) {
    SndDevSound first = PlayUntilHeard(Song(L"a.mp3"));
    // The start volume travels with the device's Play call and the fade is added to it, so the
    // expected volume is the sum of both.
    int32_t start = device.Get(first).playVolume;
    HMusic b = Play(Song(L"b.mp3"));
    HMusic c = Play(Song(L"c.mp3"));
    std::wstring dPath = Song(L"d.mp3");
    HMusic d = Play(dPath);
    // Right after the requests all four tracks still count, although the front one is already
    // fading. The two in the middle are dropped later, during the wait below.
    EXPECT_EQ(SndMusicCount(), 4u);
    EXPECT_EQ(SndMusicFrontState(), 3u);
    EXPECT_EQ(SndMusicFrontFadeMs(), 1000u);
    // A fade of 1,000 ms: half way, the voice stands at level 0.5.
    Pass(500);
    EXPECT_EQ(device.Get(first).volume, SndLevelToMb(0.5f) + start);
    // One track left is not enough: state 2 also says that it has started and is not merely
    // waiting at the front.
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 1 && SndMusicFrontState() == 2; }));
    EXPECT_EQ(SndMusicIsPlaying(b), 0u);
    EXPECT_EQ(SndMusicIsPlaying(c), 0u);
    EXPECT_EQ(SndMusicIsPlaying(d), 1u);
    EXPECT_EQ(std::wstring(SndMusicGetName(d)), dPath);
    EXPECT_NE(Played(), first);
    // One play for a and one for d; b and c never reached the device.
    EXPECT_EQ(device.Count("Play("), 2u);
}

TEST_F(SndMusic, FadeOutIsClampedTo3500Ms) {
    struct Case {
        uint32_t asked, used;
    } cases[] = {{10000, 3500}, {800, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        SndDevSound voice = PlayUntilHeard(Song(L"a.mp3"));
        int32_t start = device.Get(voice).playVolume;
        SndMusicFadeOut(c.asked);
        EXPECT_EQ(SndMusicFrontFadeMs(), c.used);
        // Half of the fade actually used: 1,750 ms for the request of 10,000. A fade still running
        // over 10,000 ms would stand near level 0.825 here, so this checks the clamp itself and
        // not just the reported number.
        Pass(c.used / 2);
        EXPECT_EQ(device.Get(voice).volume, SndLevelToMb(0.5f) + start);
        // The next round needs an empty queue, or its track would wait behind this one.
        ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
    }
}

TEST_F(SndMusic, ATrackMarkedToKeepPlaysOnUntilItEnds) {
    SndDevSound keep = PlayUntilHeard(Song(L"a.mp3"), nullptr, kSndMusicKeep);
    HMusic next = Play(Song(L"b.mp3"));
    // Twenty rounds give the queue every chance to hand over. Without the keep flag the second
    // request would have started a fade at once, which the state and the volume below would show.
    for (int i = 0; i < 20; ++i) {
        SndTestDecodePass();
        Frame(20);
    }
    EXPECT_EQ(SndMusicCount(), 2u);
    EXPECT_EQ(SndMusicFrontState(), 2u);
    EXPECT_EQ(device.Count("Play("), 1u);
    EXPECT_EQ(device.Get(keep).volume, 0);
    // It ends by itself: the next one starts.
    device.SetPlaying(keep, 0);
    ASSERT_TRUE(Run([&] { return device.Count("Play(") == 2; }));
    EXPECT_EQ(SndMusicIsPlaying(next), 1u);
}

TEST_F(SndMusic, TheMusicChannelAndTheHandleSetTheVolume) {
    HMusic m;
    SndDevSound voice = PlayUntilHeard(Song(L"a.mp3"), &m);
    SndSetChannelVolume(kSndChannelMusic, 0.5f);
    EXPECT_EQ(device.Get(voice).volume, SndLevelToMb(0.5f));
    // A change to another channel must leave the music voice where it was.
    SndSetChannelVolume(kSndChannelEffect, 0.25f);
    EXPECT_EQ(device.Get(voice).volume, SndLevelToMb(0.5f));
    SndMusicSetVolume(m, 0.5f);
    // Levels multiply, so their millibels add: channel 0.5 times handle 0.5 is twice the value of
    // a single 0.5.
    EXPECT_EQ(device.Get(voice).volume, 2 * SndLevelToMb(0.5f));
}

TEST_F(SndMusic, AVolumeEnvelopeStepsEvery50Ms) {
    SndPlayDesc desc;
    desc.flags = kSndChannelMusic | kSndMusicNoPlugin | kSndPlayVolumeEnvelope;
    // Points are a volume in millibels and a time in ms: from -2000 at the start up to 0 after
    // 1,000 ms.
    desc.volumeEnvelope.Add(-2000, 0);
    desc.volumeEnvelope.Add(0, 1000);
    m_music.push_back(SndMusicPlay(Song(L"a.mp3").c_str(), desc));
    ASSERT_TRUE(Run([&] { return Plays() > 0; }, 1));
    SndDevSound voice = Played();
    Frame(40);
    EXPECT_EQ(device.Get(voice).volume, 0); // before the first step nothing changes
    // 40 + 460 = 500 ms, half way between the points: -1000.
    Frame(460);
    EXPECT_EQ(device.Get(voice).volume, -1000);
    // At 1,100 ms the last point is passed, and its value holds.
    Frame(600);
    EXPECT_EQ(device.Get(voice).volume, 0);
}

TEST_F(SndMusic, VariablesKeepThePluginBlockInStep) {
    // The pointer is taken once and read again after the restart below, so the block has to keep
    // its address.
    const uint32_t* block = SndMusicGetPluginArgs();
    EXPECT_EQ(block[0], 1u);
    SndSetVariable(kSndVarMusicState, 7);
    EXPECT_EQ(block[1], 7u);
    SndSetMusicState(3, 9);
    EXPECT_EQ(block[1], 3u);
    EXPECT_EQ(SndGetMusicState(), 3u);
    EXPECT_EQ(SndGetMusicTheme(), 9u);
    SndSetMapId(12);
    EXPECT_EQ(SndGetVariable(kSndVarMusicMap), 12u);
    EXPECT_EQ(block[2], 12u);
    // The three arguments fill block[3] to block[5], behind the state in block[1] and the map in
    // block[2].
    SndMusicSetPluginArgs(4, 5, 6);
    EXPECT_EQ(block[3], 4u);
    EXPECT_EQ(block[5], 6u);
    // The start sets the three variables to 0, and the block follows.
    SndShutdown();
    SndInit(1);
    EXPECT_EQ(SndGetMusicState(), 0u);
    EXPECT_EQ(block[1], 0u);
    EXPECT_EQ(block[2], 0u);
}

TEST_F(SndMusic, FilesThatCannotPlayFinishTheTrack) {
    LogAddSink(&KeepLog);
    g_log.clear();
    wchar_t packed[kFilePackedNameSize];
    // A packed name stands for a file id; the log is expected to show it as the id in hexadecimal,
    // not as the packed characters.
    FileIdToName(0x1234, packed);
    std::vector<uint8_t> script;
    std::string error;
    ASSERT_TRUE(SndScriptAssemble("end", &script, &error));
    struct Case {
        const char* what;
        std::wstring path;
        std::wstring logged;
    } cases[] = {
        {"a missing file", dir.Path(L"none.mp3"), L"Music '" + dir.Path(L"none.mp3") + L"' failed to open ("},
        {"a missing packed file", packed, L"Music '0x001234' failed to open ("},
        {"an empty file", WriteBytes(L"empty.mp3", {}), L""},
        {"a sound script", WriteBytes(L"script.snd", script), L""},
        {"data without a frame", WriteBytes(L"junk.mp3", std::vector<uint8_t>(5000, 0x55)), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMusic m = Play(c.path);
        // The request itself succeeds even for a file that is not there; the failure shows only
        // once the track is opened, so the handle counts as playing until then.
        EXPECT_EQ(SndMusicIsPlaying(m), 1u);
        ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
        EXPECT_EQ(SndMusicIsPlaying(m), 0u);
        // An empty text means that the case expects no particular log line.
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
    EXPECT_EQ(device.Count("Play("), 0u);
    LogRemoveSink(&KeepLog);
}

TEST_F(SndMusic, WithSoundOffTheHandleHasNoTrack) {
    SndShutdown();
    HMusic m = Play(Song(L"a.mp3"));
    EXPECT_EQ(SndMusicIsPlaying(m), 0u);
    EXPECT_EQ(SndMusicCount(), 0u);
    // Nothing is checked after this: the call only has to cope with a handle that has no track.
    SndMusicSetVolume(m, 0.5f);
}

TEST_F(SndMusic, ShutdownDestroysEveryTrack) {
    HMusic a;
    PlayUntilHeard(Song(L"a.mp3"), &a);
    HMusic b = Play(Song(L"b.mp3"));
    SndShutdown();
    EXPECT_EQ(SndMusicCount(), 0u);
    EXPECT_EQ(SndMusicIsPlaying(a), 0u);
    EXPECT_EQ(SndMusicIsPlaying(b), 0u);
    EXPECT_EQ(device.LiveSounds(), 0u);
}

TEST_F(SndMusic, StopAllFadesTheMusicWithTheVoices) {
    // The keep flag holds off a successor, but not SndStopAll.
    SndDevSound voice = PlayUntilHeard(Song(L"a.mp3"), nullptr, kSndMusicKeep);
    Play(Song(L"b.mp3")); // queued behind: dropped
    SndStopAll(600);
    // The queued track is gone at once, while the audible one stays for its fade.
    EXPECT_EQ(SndMusicCount(), 1u);
    EXPECT_EQ(SndMusicFrontFadeMs(), 600u);
    Pass(300);
    EXPECT_EQ(device.Get(voice).volume, SndLevelToMb(0.5f));
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
}

TEST_F(SndMusic, AReinitialisationEndsTheStoppedTrack) {
    HMusic a;
    PlayUntilHeard(Song(L"a.mp3"), &a);
    // The stream's task goes with the decode thread, without its end call: the track still ends.
    SndSetHardware3d(1);
    ASSERT_EQ(SndIsSoundOff(), 0u);
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
    EXPECT_EQ(SndMusicIsPlaying(a), 0u);
    // Music plays again afterwards.
    size_t before = Plays();
    Play(Song(L"b.mp3"));
    ASSERT_TRUE(Run([&] { return Plays() > before; }));
}

} // namespace
