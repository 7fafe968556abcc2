// The decode thread and its tasks: service intervals, streams and their ring, fades, end
// callbacks, reaping, and the thread itself.
#include "Exe/ExeThread.h"
#include "tests/Snd/SndSoundTestUtil.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// The wait a pass returns when no task is left to serve.
constexpr uint32_t kForever = 0xFFFFFFFFu;
// The size of a stream's ring for mono 16-bit sound: 152 frames of 2,304 bytes are 350,208 bytes,
// about 4 s at 44.1 kHz.
constexpr uint32_t kRing = 152u * 2304u;

// Runs in the fixture's manual mode: decode passes happen only when a test or Pump calls for them,
// so the returned waits and the task counts can be checked exactly.
class SndDecode : public SndLayerFixture {};

// A pass returns the shortest wait among its tasks: 166 ms for a stream, 50 ms for a fade, 1 ms
// for a whole decode. The file of 750 frames is long enough to be streamed; those of 20 and 400
// frames are decoded whole.
TEST_F(SndDecode, PassesSleepForTheShortestIntervalAsked) {
    EXPECT_EQ(SndTestDecodePass(), kForever); // nothing queued
    std::wstring stream = WriteMp3(L"stream.mp3", SndToneMono(750));
    std::wstring shot = WriteMp3(L"shot.mp3", SndToneMono(20));
    HSound s = PlayReady(stream, 0x1);
    ASSERT_EQ(SndCountStreams(), 1u);
    EXPECT_EQ(SndTestDecodePass(), 166u); // a stream alone
    HSound o = PlayReady(shot, 0x1);
    uint32_t pending = 0;
    SndTestDecodeTasks(&pending, nullptr);
    EXPECT_EQ(pending, 1u);
    SndStop(o, 500); // a fade joins the stream
    SndTestDecodeTasks(&pending, nullptr);
    EXPECT_EQ(pending, 2u);
    device.ClearCalls();
    EXPECT_EQ(SndTestDecodePass(), 50u);
    g_sndSoundNow += 600;
    EXPECT_EQ(SndTestDecodePass(), 166u); // the fade's last step ended it
    // A whole decode asks again after 1 ms.
    std::wstring whole = WriteMp3(L"whole.mp3", SndToneMono(400));
    HSound w = SndPlay(whole.c_str(), 0x1);
    uint32_t wait = 0;
    Frame(200); // the finished decode of the one-shot is reaped
    // Only SndUpdate runs here, not Pump, so the decode is queued but not yet served, and the pass
    // below is its first.
    for (int i = 0; i < 1000 && SndCountDecodes() == 0; ++i) SndUpdate();
    ASSERT_EQ(SndCountDecodes(), 1u);
    wait = SndTestDecodePass();
    EXPECT_EQ(wait, 1u);
    for (HSound h : {s, o, w}) HandleClose(h);
}

// The fade is linear in amplitude, not in decibels. Halfway through, the factor is 0.5, which is
// 2000 * log10(0.5) = -602, so the start level of -300 becomes -902. The end is full silence,
// -10000.
TEST_F(SndDecode, AFadeFollowsTheLevelCurve) {
    SndWaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
    SndDevSound voice = device.CreateSound(0, &format, 4000, nullptr);
    SndCreateFadeTask(voice, 500, -300);
    struct Case {
        uint32_t at;
        const char* volume;
    } steps[] = {{0, "-300)"}, {250, "-902)"}, {500, "-10000)"}};
    uint32_t start = g_sndSoundNow;
    for (const Case& c : steps) {
        g_sndSoundNow = start + c.at;
        device.ClearCalls();
        SndTestDecodePass();
        EXPECT_GE(device.Find("SetVolume(#" + std::to_string(uint32_t(voice)) + ", " + c.volume), 0) << c.at;
    }
    EXPECT_EQ(SndTestDecodePass(), kForever); // ended at silence
    device.ReleaseSound(voice);
    Frame(200); // the reap drops the fade's reference
    EXPECT_EQ(device.Get(voice).refs, 0u);
}

// Stopping takes the stream out of the count at once, but its task goes in two steps: the next
// pass moves it from pending to done, and the reap in a later frame removes it and lets go of the
// voice.
TEST_F(SndDecode, AClosedStreamEndsAtTheNextPassAndGoesAtTheNextReap) {
    std::wstring stream = WriteMp3(L"stream.mp3", SndToneMono(750));
    HSound s = PlayReady(stream, 0x1);
    SndDevSound voice = Played();
    ASSERT_EQ(SndCountStreams(), 1u);
    uint32_t pending = 0, done = 0;
    SndTestDecodeTasks(&pending, &done);
    EXPECT_EQ(pending, 1u);
    SndStop(s, 0);
    EXPECT_EQ(SndCountStreams(), 0u);
    SndTestDecodePass();
    SndTestDecodeTasks(&pending, &done);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(done, 1u);
    Frame(200);
    EXPECT_EQ(SndTestDecodeTasks(nullptr, nullptr), 0u);
    EXPECT_EQ(device.Get(voice).refs, 0u);
    HandleClose(s);
}

TEST_F(SndDecode, AStreamWithoutLoopFillsZerosAndStopsAtTheEndOfTheRing) {
    // 300 * 1024 / 417 + 2 is 738 frames, a little over 300 KB of file, enough to be streamed.
    // Decoded they are about 4.9 rings of data.
    std::wstring stream = WriteMp3(L"stream.mp3", SndToneMono(300 * 1024 / 417 + 2));
    HSound s = PlayReady(stream, 0x1);
    SndDevSound voice = Played();
    ASSERT_NE(voice, SndDevSound::None);
    ASSERT_EQ(device.Get(voice).size, kRing);
    bool stopped = false;
    uint32_t passes = 0;
    for (; passes < 200 && !stopped; ++passes) {
        // Moves the play position to the other half of the ring on each pass, so the stream always
        // finds about half a ring to refill.
        device.SetPlayPosition(voice, passes % 2 ? 0 : kRing / 2);
        SndTestDecodePass();
        stopped = device.Count("StopLooping(#" + std::to_string(uint32_t(voice)) + ")") == 1;
    }
    ASSERT_TRUE(stopped);
    EXPECT_GT(passes, 8u); // the data filled the ring several times over first
    SndRecordingDevice::Sound rec = device.Get(voice);
    ASSERT_TRUE(rec.data);
    // Past the data's end the ring holds silence: some whole frame of it is zero.
    bool zeroFrame = false;
    for (uint32_t at = 0; at + 2304 <= kRing && !zeroFrame; at += 2304) {
        bool zero = true;
        for (uint32_t i = 0; i < 2304 && zero; ++i) zero = (*rec.data)[at + i] == 0;
        zeroFrame = zero;
    }
    EXPECT_TRUE(zeroFrame);
    EXPECT_EQ(SndTestDecodePass(), kForever); // the task has ended
    // The voice plays the ring out; the one-shot goes when the device says it stopped.
    EXPECT_EQ(SndIsPlaying(s), 1u);
    device.SetPlaying(voice, 0);
    Frame(16);
    EXPECT_EQ(SndIsPlaying(s), 0u);
    HandleClose(s);
}

// Flag 0x10, added to 0x1, makes the stream loop. Sixty passes of about half a ring are some 30
// rings, far more than the 4.9 in the file, so without the loop the stream would have ended.
TEST_F(SndDecode, ALoopingStreamStartsItsDataOver) {
    std::wstring stream = WriteMp3(L"stream.mp3", SndToneMono(300 * 1024 / 417 + 2));
    HSound s = PlayReady(stream, 0x11);
    SndDevSound voice = Played();
    for (uint32_t i = 0; i < 60; ++i) {
        device.SetPlayPosition(voice, i % 2 ? 0 : kRing / 2);
        SndTestDecodePass();
    }
    EXPECT_EQ(device.Count("StopLooping("), 0u);
    EXPECT_EQ(SndCountStreams(), 1u);
    HandleClose(s);
    EXPECT_EQ(SndCountStreams(), 0u);
}

// Sums the arguments of the callbacks, so the total shows which ones ran: 5 after the first, 12
// after both.
uint32_t g_ended = 0;
void OnEnd(uintptr_t argument) {
    g_ended += uint32_t(argument);
}

// Drives the task directly, without a sound. Asking for an end callback also ends the stream's
// service, but the callback runs only when the task is reaped.
TEST_F(SndDecode, EndCallbacksRunWhenTheTaskGoes) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SndMp3FromText(SndToneMono(750), &bytes, &error));
    g_ended = 0;
    HDecodeTask task = SndCreateDecodeTask(HFile::None, bytes.data(), uint32_t(bytes.size()), kSndPlayStreams, nullptr);
    SndTestDecodePass(); // the stream sets up
    SndDevSound voice = SndDevSound::None;
    uint32_t size = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndPollDecodeTask(&task, &voice, &size, &format), 1u);
    ASSERT_NE(task, HDecodeTask::None); // a stream with a voice stays with its owner
    EXPECT_EQ(size, kRing);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    SndDecodeTaskOnEnd(task, &OnEnd, 5);
    SndTestDecodePass(); // the end callback ends its service
    Frame(200);
    EXPECT_EQ(g_ended, 5u);
    // A handle whose task has gone calls at once.
    SndDecodeTaskOnEnd(task, &OnEnd, 7);
    EXPECT_EQ(g_ended, 12u);
    // Polling a handle whose task has gone still counts as finished, and it clears the handle.
    ASSERT_EQ(SndPollDecodeTask(&task, &voice, &size, &format), 1u);
    EXPECT_EQ(task, HDecodeTask::None);
    device.ReleaseSound(SndRecordingDevice::Handle(1));
}

// Streaming needs more than 0x40000 bytes, so exactly that size is refused. A file with a real
// trim in its "AMP" record still streams, unless flag 0x10 or 0x4000 is given; a record with zero
// trim makes no difference.
TEST(SndCanStream, SizeTrimAndLoop) {
    std::vector<uint8_t> big(0x40001, 0);
    std::vector<uint8_t> trimmed = SndAmpRecord(1, 0);
    trimmed.resize(0x40001);
    std::vector<uint8_t> zeroTrim = SndAmpRecord(0, 0);
    zeroTrim.resize(0x40001);
    struct Case {
        const std::vector<uint8_t>* data;
        uint32_t size;
        uint32_t flags;
        bool streams;
    } cases[] = {
        {&big, 0x40000, 0, false},         {&big, 0x40001, 0, true},
        {&trimmed, 0x40001, 0, true},      {&trimmed, 0x40001, 0x10, false},
        {&trimmed, 0x40001, 0x4000, false}, {&zeroTrim, 0x40001, 0x10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCanStream(c.data->data(), c.size, c.flags), c.streams) << c.size << " " << c.flags;
}

// The real thread.
class SndDecodeThread : public SndLayerFixture {
protected:
    // SetUp hands this to the layer, and Pump then runs no passes itself, so progress comes only
    // from the real thread.
    bool Manual() const override { return false; }
};

// The shutdown comes right after a fade was begun and both sounds were closed, so it must end the
// thread and clear tasks that may still be under way.
TEST_F(SndDecodeThread, DecodesAndStreamsOnItsOwnThread) {
    wchar_t names[512];
    ExeThreadListNames(names, 512);
    EXPECT_NE(std::wcsstr(names, L"DsDecodeThread"), nullptr);
    std::wstring shot = WriteMp3(L"shot.mp3", SndToneMono(40));
    std::wstring stream = WriteMp3(L"stream.mp3", SndToneMono(750));
    HSound a = PlayReady(shot, 0x1);
    EXPECT_EQ(device.Get(Played()).playing, 1u);
    HSound b = PlayReady(stream, 0x11);
    EXPECT_EQ(SndCountStreams(), 1u);
    SndStop(a, 200);
    HandleClose(a);
    HandleClose(b);
    SndShutdown();
    ExeThreadListNames(names, 512);
    EXPECT_EQ(std::wcsstr(names, L"DsDecodeThread"), nullptr);
    EXPECT_EQ(SndTestDecodeTasks(nullptr, nullptr), 0u);
}

} // namespace
