// Sounds and handles, voices, priorities and envelopes, through the recording device.
#include "Engine/Snd/SndCategory.h"
#include "tests/Snd/SndSoundTestUtil.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace snd_snd_sound_test {

namespace {

// Plays generated sounds through the sound layer and checks on the recording device what reached
// it: plays, volumes, positions and the references a voice still holds. A typical case starts a
// sound, pumps until the device has played it, and only then asks Played() for its voice. From
// there the clock moves in known steps, mostly through Frame, so envelopes, durations, fades and
// the choice of voices can be checked at exact times. ClearCalls before a step keeps older calls
// out of the search that follows. Misuse runs in child cases, whose asserts the last test expects.
class SndSounds : public SndLayerFixture {};

TEST_F(SndSounds, RequestsPlayWithTheirAdjustedFlags) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(10));
    std::wstring stereo = WriteMp3(L"stereo.mp3", SndSilentStereo(10));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    struct Case {
        const char* what;
        const std::wstring* path;
        uint32_t flags;
        bool positioned;
        float range;
        // Bits of with must all reach the device and bits of without must all be missing there; a
        // 0 switches that check off, since masking with 0 gives 0.
        uint32_t with, without;
        bool returnsHandle;
    } cases[] = {
        {"0x42: a UI one-shot without handle", &mono, 0x42, false, 0.0f, 0x2 | kSndPlayHandleless, 0, false},
        {"3-D with range 0: the default range", &mono, 0x1, true, 0.0f, kSndPlay3d, kSndPlayRange, true},
        {"3-D with a range", &mono, 0x1, true, 500.0f, kSndPlay3d | kSndPlayRange, 0, true},
        {"a stereo file through SndPlay3d plays 2-D", &stereo, 0x1, true, 0.0f, 0x1, kSndPlay3d | kSndPlayMoving, true},
    };
    for (const Case& c : cases) {
        // Counted before the request, so that a play started inside the call is seen too. Counted
        // afterwards, Pump could wait for a second play that never comes.
        size_t before = Plays();
        HSound h = c.positioned ? SndPlay3d(c.path->c_str(), c.flags, {10, 0, 0}, c.range)
                                : SndPlay(c.path->c_str(), c.flags);
        EXPECT_EQ(h != HSound::None, c.returnsHandle) << c.what;
        ASSERT_TRUE(Pump([&] { return Plays() > before; })) << c.what;
        SndRecordingDevice::Sound s = device.Get(Played());
        EXPECT_EQ(s.playFlags & c.with, c.with) << c.what;
        EXPECT_EQ(s.playFlags & c.without, 0u) << c.what;
        if (h != HSound::None) HandleClose(h);
    }
    // Pan and 3-D together: a 2-D sound with the given pan.
    SndPlayDesc desc;
    // Both placements are asked for at once. Pan wins: the 3-D bit must be gone from the play
    // flags, and 0.5 must arrive as the pan.
    desc.flags = 0x1 | kSndPlayPan | kSndPlay3d;
    desc.pan = 0.5f;
    size_t before = Plays();
    HSound h = SndPlayEx(mono.c_str(), desc);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    SndRecordingDevice::Sound s = device.Get(Played());
    EXPECT_EQ(s.playFlags & kSndPlay3d, 0u);
    EXPECT_FLOAT_EQ(s.playPan, 0.5f);
    HandleClose(h);
}

TEST_F(SndSounds, AUniqueRequestOfDataInUseGetsAnIdleHandle) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(10));
    HSound a = SndPlay(mono.c_str(), 0x21);
    HSound b = SndPlay(mono.c_str(), 0x21);
    // Both states are read with no Frame or Pump after the requests: the second request gets a
    // real handle, so it must be closed like the first, but no sound of its own.
    EXPECT_EQ(SndIsPlaying(a), 1u);
    EXPECT_NE(b, HSound::None);
    EXPECT_EQ(SndIsPlaying(b), 0u);
    ASSERT_TRUE(Pump([&] { return Plays() == 1; }));
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndSounds, ClosingAHandleSilencesALoopButLetsAOneShotFinish) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(10));
    HSound loop = PlayReady(mono, 0x11);
    // Read before the one-shot starts, because the same call then gives the one-shot's voice.
    SndDevSound loopVoice = Played();
    HSound shot = PlayReady(mono, 0x1);
    SndDevSound shotVoice = Played();
    ASSERT_NE(loopVoice, SndDevSound::None);
    ASSERT_NE(shotVoice, SndDevSound::None);
    // No Frame runs between this close and the check, so the loop's voice has to be released
    // inside HandleClose itself.
    HandleClose(loop);
    EXPECT_EQ(device.Get(loopVoice).refs, 0u); // released at once
    HandleClose(shot);
    Frame(16);
    EXPECT_GT(device.Get(shotVoice).refs, 0u); // still playing
    EXPECT_EQ(SndCountVoices(), 1u);
    // The test ends the one-shot by hand on the device. The next Frame notices that it no longer
    // plays and releases the voice.
    device.SetPlaying(shotVoice, 0);
    Frame(16);
    EXPECT_EQ(device.Get(shotVoice).refs, 0u);
    EXPECT_EQ(SndCountVoices(), 0u);
}

TEST_F(SndSounds, ADetachedLoopPlaysUntilStopAll) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(10));
    HSound loop = PlayReady(mono, 0x11);
    SndDevSound voice = Played();
    SndDetach(loop);
    // The handle stops answering for the sound as soon as it is detached, which is why closing it
    // afterwards leaves the loop running.
    EXPECT_EQ(SndIsPlaying(loop), 0u);
    HandleClose(loop);
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_GT(device.Get(voice).refs, 0u);
    EXPECT_EQ(SndCountVoices(), 1u);
    device.ClearCalls();
    SndStopAll(500);
    // The layer's count drops to 0 at once while the device sound keeps its references, so
    // SndCountVoices does not tell whether a fade is still running.
    EXPECT_EQ(SndCountVoices(), 0u);
    // The fade holds the voice until it has gone silent.
    EXPECT_GT(device.Get(voice).refs, 0u);
    // The clock is moved by hand and only a decode pass follows, so the fade must advance without
    // a Frame. After 250 of 500 ms the gain is 0.5, and 2000 * log10(0.5) is about -602; the
    // search text stops at -60 to leave room for rounding.
    g_sndSoundNow += 250;
    SndTestDecodePass();
    EXPECT_GE(device.Find("SetVolume(#" + std::to_string(uint32_t(voice)) + ", -60"), 0); // -602 halfway
    // 250 + 300 = 550 ms is past the 500 ms fade, so the volume must be at the floor of -10000.
    // The voice is released only by the Frame after that.
    g_sndSoundNow += 300;
    SndTestDecodePass();
    EXPECT_GE(device.Find("SetVolume(#" + std::to_string(uint32_t(voice)) + ", -10000"), 0);
    Frame(200);
    EXPECT_EQ(device.Get(voice).refs, 0u);
}

TEST_F(SndSounds, WithSoundOffEveryOperationDoesNothing) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(10));
    SndShutdown();
    // Cleared after the shutdown, so that calls made while stopping do not spoil the final check
    // that the device saw nothing.
    device.ClearCalls();
    HSound h = SndPlay(mono.c_str(), 0x11);
    HSound h3 = SndPlay3d(mono.c_str(), 0x1, {1, 2, 3}, 0.0f);
    // With sound off a request still returns a real handle, so callers can use and close it
    // without a special case.
    EXPECT_NE(h, HSound::None);
    EXPECT_NE(h3, HSound::None);
    EXPECT_EQ(SndIsPlaying(h), 0u);
    EXPECT_EQ(SndSetPosition(h3, {4, 5, 6}), 0u);
    SndSetVolume(h, 0.5f);
    SndStop(h, 100);
    SndSetScriptArgs(h, 1, 2);
    SndDetach(h);
    EXPECT_EQ(SndGetLevel(h), 0.0f);
    SndRelease(h3, 100);
    HandleClose(h);
    HandleClose(h3);
    EXPECT_TRUE(device.Calls().empty());
}

TEST_F(SndSounds, AFullQueueRefusesAnEffectAndADialogSoundReplacesOne) {
    std::wstring cats = dir.Path(L"cat.ini");
    // A category limit of 1000 lies well above the queue's 256, so the queue is what refuses the
    // sound here.
    ASSERT_TRUE(HvWriteFile(cats, "[default]\r\nMinSounds=1000\r\nMaxSounds=1000\r\n"));
    SndLoadCategories(cats.c_str());
    Frame(16);
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    std::vector<HSound> effects;
    effects.push_back(PlayReady(mono, 0x1));
    // The new sound counts towards the limit of 256: the queue holds 255 effects at most.
    for (int i = 1; i < 255; ++i) effects.push_back(SndPlay(mono.c_str(), 0x1));
    EXPECT_EQ(SndCountVoices(), 255u);
    HSound refused = SndPlay(mono.c_str(), 0x1);
    EXPECT_EQ(SndIsPlaying(refused), 0u);
    EXPECT_EQ(SndCountVoices(), 255u);
    // The dialog sound gets in by pushing out one effect: the count stays at 255, and exactly one
    // of the effect handles stops playing. Which one is left open.
    HSound dialog = SndPlay(mono.c_str(), 0x4);
    EXPECT_EQ(SndIsPlaying(dialog), 1u);
    EXPECT_EQ(SndCountVoices(), 255u);
    size_t gone = 0;
    for (HSound h : effects) gone += SndIsPlaying(h) ? 0 : 1;
    EXPECT_EQ(gone, 1u);
    for (HSound h : effects) HandleClose(h);
    HandleClose(refused);
    HandleClose(dialog);
}

TEST_F(SndSounds, TheNearestLoopsOfACategoryHoldItsVoices) {
    std::wstring cats = dir.Path(L"cat.ini");
    ASSERT_TRUE(HvWriteFile(cats, "[default]\r\n[fog]\r\nMinSounds=2\r\nMaxSounds=2\r\n"));
    SndLoadCategories(cats.c_str());
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    float xs[3] = {100.0f, 200.0f, 300.0f};
    HSound h[3];
    for (int i = 0; i < 3; ++i) {
        SndPlayDesc d;
        d.flags = 0x1 | kSndPlayLoop | kSndPlay3d | kSndPlayCategory;
        d.categoryId = SndCategoryIdFromAnsi("fog");
        d.position = {xs[i], 0, 0};
        h[i] = SndPlayEx(mono.c_str(), d);
    }
    ASSERT_TRUE(Pump([&] { return device.LiveSounds() >= 1; }));
    // Counts playing voices at exactly this x. Only duplicates count, so the sound they were made
    // from is left out. The float comparison is exact because 100, 200 and 300 have exact float
    // values.
    auto playingAt = [&](float x) {
        int n = 0;
        std::vector<std::string> calls = device.Calls();
        for (uint32_t i = 1; i < 64; ++i) {
            SndRecordingDevice::Sound s = device.Get(SndRecordingDevice::Handle(i));
            if (s.refs && s.duplicateOf && s.playing && s.where.x == x) ++n;
        }
        return n;
    };
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(100);
    EXPECT_EQ(playingAt(100), 1);
    EXPECT_EQ(playingAt(200), 1);
    EXPECT_EQ(playingAt(300), 0);
    EXPECT_EQ(SndCountVoices(), 2u);
    // From 310 the loops are 210, 110 and 10 away, so the two places pass to those at 200 and 300,
    // and the one at 100 loses its voice.
    SndSetListener({310, 0, 0}, {0, 1, 0});
    Frame(100);
    EXPECT_EQ(playingAt(100), 0);
    EXPECT_EQ(playingAt(200), 1);
    EXPECT_EQ(playingAt(300), 1);
    for (HSound x : h) EXPECT_EQ(SndIsPlaying(x), 1u); // virtual sounds are kept
    // Far out of range: virtual, never refused.
    SndSetListener({1e6f, 0, 0}, {0, 1, 0});
    Frame(100);
    EXPECT_EQ(SndCountVoices(), 0u);
    for (HSound x : h) EXPECT_EQ(SndIsPlaying(x), 1u);
    for (HSound x : h) HandleClose(x);
}

// A loop whose data can give no voice stays virtual and leaves its category's place to the
// next nearest loop, rather than counting as real while it stays silent.
TEST_F(SndSounds, ALoopThatGetsNoVoiceLeavesItsPlaceToTheNext) {
    std::wstring cats = dir.Path(L"cat.ini");
    ASSERT_TRUE(HvWriteFile(cats, "[default]\r\n[fog]\r\nMinSounds=1\r\nMaxSounds=1\r\n"));
    SndLoadCategories(cats.c_str());
    std::wstring nearFile = WriteMp3(L"near.mp3", SndToneMono(4));
    std::wstring farFile = WriteMp3(L"far.mp3", SndToneMono(4));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    auto play = [&](const std::wstring& file, float x, float range) {
        SndPlayDesc d;
        d.flags = 0x1 | kSndPlayLoop | kSndPlay3d | kSndPlayCategory | kSndPlayRange;
        d.categoryId = SndCategoryIdFromAnsi("fog");
        d.position = {x, 0, 0};
        d.range = range;
        return SndPlayEx(file.c_str(), d);
    };
    // The recording device stands for the kit device: voices are chosen every frame. Only the
    // near loop is audible, and its data refuses to give a voice.
    device.script.duplicateFails = true;
    HSound nearLoop = play(nearFile, 100.0f, 0.0f); // the default range
    HSound farLoop = play(farFile, 200.0f, 1.0f);   // audible within 100 inches
    // Waiting for a DuplicateSound call proves that a voice was tried and refused. Without it, a
    // count of 0 could just mean that the data was not ready yet.
    ASSERT_TRUE(Pump([&] { return device.Count("DuplicateSound") >= 1 && device.LiveSounds() >= 1; }));
    auto playingAt = [&](float x) {
        int n = 0;
        for (uint32_t i = 1; i < 64; ++i) {
            SndRecordingDevice::Sound s = device.Get(SndRecordingDevice::Handle(i));
            if (s.refs && s.duplicateOf && s.playing && s.where.x == x) ++n;
        }
        return n;
    };
    EXPECT_EQ(SndCountVoices(), 0u);
    // The device would now give a voice, yet the near loop must still go without in the next
    // frame: its earlier failure costs it the place. From 130 the loops are 30 and 70 away, both
    // within range.
    device.script.duplicateFails = false;
    // Both audible, the near one nearer: the far one takes the category's only place.
    SndSetListener({130, 0, 0}, {0, 1, 0});
    Frame(100);
    EXPECT_EQ(playingAt(100), 0);
    EXPECT_EQ(playingAt(200), 1);
    EXPECT_EQ(SndIsPlaying(nearLoop), 1u); // virtual, kept
    HandleClose(nearLoop);
    HandleClose(farLoop);
}

TEST_F(SndSounds, AOneShotBeyondItsRangeIsRefused) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    HSound nearby = SndPlay3d(mono.c_str(), 0x1, {10, 0, 0}, 100.0f);
    ASSERT_TRUE(Pump([&] { return Plays() == 1; }));
    // Unlike a loop, which is kept as virtual when out of range, a one-shot is dropped at the
    // request and its handle reports 0.
    HSound distant = SndPlay3d(mono.c_str(), 0x1, {1e7f, 0, 0}, 100.0f);
    EXPECT_EQ(SndIsPlaying(distant), 0u);
    EXPECT_EQ(SndIsPlaying(nearby), 1u);
    HandleClose(nearby);
    HandleClose(distant);
}

TEST_F(SndSounds, AVolumeEnvelopeIsFollowedAndThenLeft) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    SndPlayDesc d;
    d.flags = 0x11 | kSndPlayVolumeEnvelope;
    // Add takes the value first and the time in ms second: the volume falls from 0 to -1000 within
    // one second.
    d.volumeEnvelope.Add(0, 0);
    d.volumeEnvelope.Add(-1000, 1000);
    size_t before = Plays();
    HSound h = SndPlayEx(mono.c_str(), d);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    std::string voice = "SetVolume(#" + std::to_string(uint32_t(Played())) + ", ";
    device.ClearCalls();
    // 10 frames of 50 ms make 500 ms, half of the envelope, so -500 must be hit exactly. The next
    // ten reach -1000, and the last ten must set no volume at all.
    for (int i = 0; i < 10; ++i) Frame(50);
    EXPECT_GE(device.Find(voice + "-500)"), 0);
    device.ClearCalls();
    for (int i = 0; i < 10; ++i) Frame(50);
    EXPECT_GE(device.Find(voice + "-1000)"), 0);
    device.ClearCalls();
    for (int i = 0; i < 10; ++i) Frame(50);
    EXPECT_EQ(device.Count(voice), 0u); // the envelope list was left
    HandleClose(h);
}

TEST_F(SndSounds, EnvelopesInterpolateAndHoldTheirLastPoint) {
    struct Case {
        uint32_t dt;
        int32_t value;
    } steps[] = {{0, 100}, {250, 50}, {250, 0}, {100, -20}, {400, -100}, {1000, -100}};
    SndEnvelope<int32_t> e;
    e.Add(100, 0);
    e.Add(0, 500);
    e.Add(-100, 1000);
    // Evaluate adds dt to the time already passed, so the order of the steps matters. The times
    // are 0, 250, 500, 600, 1000 and 2000 ms; at 600 the value is 0 - 100 * 100 / 500 = -20, and
    // past 1000 it stays at -100.
    for (const Case& c : steps) EXPECT_EQ(e.Evaluate(c.dt), c.value) << c.dt;
    EXPECT_TRUE(e.AtEnd());
    SndEnvelope<float> pitch;
    pitch.Add(1.0f, 0);
    pitch.Add(2.0f, 100);
    // A quarter of the way from 1.0 to 2.0.
    EXPECT_FLOAT_EQ(pitch.Evaluate(25), 1.25f);
    // Points out of time order neither divide by zero nor run backwards.
    SndEnvelope<int32_t> odd;
    odd.Add(0, 100);
    odd.Add(-50, 100);
    odd.Add(-80, 50);
    // The expected value is that of the middle point, although time 10 lies before all three
    // points.
    EXPECT_EQ(odd.Evaluate(10), -50);
}

TEST_F(SndSounds, ATimedLoopIsReapedInTheFirstFrameAfterItsDuration) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    SndPlayDesc d;
    d.flags = 0x1 | kSndPlayTimed;
    d.duration = 3000;
    size_t before = Plays();
    HSound h = SndPlayEx(mono.c_str(), d);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    // 29 * 100 + 99 = 2999 ms, one short of the duration, so the sound must still play. The Frame
    // of 2 ms brings it to 3001.
    for (int i = 0; i < 29; ++i) Frame(100);
    Frame(99);
    EXPECT_EQ(SndIsPlaying(h), 1u);
    Frame(2);
    EXPECT_EQ(SndIsPlaying(h), 0u);
    HandleClose(h);
}

TEST_F(SndSounds, AnInactiveWindowWithoutGlobalFocusSilencesEverySound) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    HSound h = PlayReady(mono, 0x11);
    // The comma after the number keeps voice #1 from matching calls for #12.
    std::string voice = "SetVolume(#" + std::to_string(uint32_t(Played())) + ", ";
    SndSetGlobalFocus(0);
    device.ClearCalls();
    SndSetAppActive(0);
    // No Frame runs in between, so SndSetAppActive itself must silence the voice, and below bring
    // it back to 0, full volume.
    EXPECT_GE(device.Find(voice + "-10000)"), 0);
    device.ClearCalls();
    SndSetAppActive(1);
    EXPECT_GE(device.Find(voice + "0)"), 0);
    SndSetGlobalFocus(1);
    device.ClearCalls();
    SndSetAppActive(0);
    EXPECT_EQ(device.Count(voice), 0u);
    SndSetAppActive(1);
    HandleClose(h);
}

TEST_F(SndSounds, VolumeAndPositionReachTheVoice) {
    std::wstring mono = WriteMp3(L"mono.mp3", SndToneMono(4));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    size_t before = Plays();
    HSound h = SndPlay3d(mono.c_str(), 0x1 | kSndPlayMoving, {10, 0, 0}, 0.0f);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    std::string v = "#" + std::to_string(uint32_t(Played()));
    device.ClearCalls();
    SndSetVolume(h, 0.5f);
    EXPECT_GE(device.Find("SetVolume(" + v + ", -602)"), 0);
    // The call still returns 1 for so small a move, but no SetPosition reaches the device; the
    // jump to 500 causes exactly one.
    EXPECT_EQ(SndSetPosition(h, {10.01f, 0, 0}), 1u); // below the move threshold
    EXPECT_EQ(device.Count("SetPosition(" + v), 0u);
    EXPECT_EQ(SndSetPosition(h, {500, 0, 0}), 1u);
    EXPECT_EQ(device.Count("SetPosition(" + v), 1u);
    HandleClose(h);
}

// 0x52 is the handleless 0x42 with the loop bit 0x10 added: a loop that leaves the caller no
// handle to stop it with.
HV_CHILD_CASE(SndPlayNoHandleLoop) {
    SndPlay(L"x.mp3", 0x52);
}
HV_CHILD_CASE(SndPlayForbiddenBits) {
    SndPlay(L"x.mp3", 0x400);
}
HV_CHILD_CASE(SndPlay3dForbiddenBits) {
    SndPlay3d(L"x.mp3", 0x100, {0, 0, 0}, 0.0f);
}
// The limit is checked even though the handle is HSound::None.
HV_CHILD_CASE(SndVolumeAboveOne) {
    SndSetVolume(HSound::None, 1.5f);
}

// The rows name the child cases above as text, so a renamed case is not caught by the compiler,
// and a new one is checked only once it has a row here.
TEST(SndSoundContract, MisuseAsserts) {
    HvExpectAsserts({
        {"SndPlayNoHandleLoop", "SndSound", 545},
        {"SndPlayForbiddenBits", "SndSound", 580},
        {"SndPlay3dForbiddenBits", "SndSound", 587},
        {"SndVolumeAboveOne", "SndSound", 610},
    });
}

} // namespace

} // namespace snd_snd_sound_test
