// The sound cache: entries by name and capability flags, missing and damaged files, the trim of
// the "AMP" record, whole decodes and streams, the budget and eviction, script files.
#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "tests/Snd/SndSoundTestUtil.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvPlatform.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace {

// Plays generated MP3 and script files through the sound layer on a recording device, then judges
// the outcome by the device's calls, the log and the layer's counters. A new file is loaded over
// several updates, so the tests drive the layer with Pump or Frame until a play appears or the
// sound is gone. In the calls, CreateSound stands for a decoded master or a stream's ring,
// DuplicateSound for a voice on a master. Expected sizes rest on SndToneMono(n) decoding to n
// frames of 1,152 mono 16-bit samples, 2,304 bytes each.
class SndCache : public SndLayerFixture {
protected:
    // The size of the nth CreateSound (1-based), 0 when there was none.
    uint32_t CreatedSize(size_t nth) {
        size_t n = 0;
        for (const std::string& c : device.Calls()) {
            if (c.rfind("CreateSound(", 0) != 0) continue;
            if (++n != nth) continue;
            // The size is the third argument: b finds the second separator, the number begins two
            // characters after it, and strtoul stops at the first character that is no digit.
            size_t a = c.find(", ");
            size_t b = c.find(", ", a + 2);
            return uint32_t(std::strtoul(c.c_str() + b + 2, nullptr, 10));
        }
        return 0;
    }
};

TEST_F(SndCache, CapabilityFlagsMakeEntriesAndNamesIgnoreCase) {
    std::wstring path = WriteMp3(L"Bell.mp3", SndToneMono(10));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    HSound a = PlayReady(path, 0x1);
    EXPECT_EQ(device.Count("CreateSound("), 1u);
    // Taken before the request, so that the pump waits for this sound's play and not for the one
    // already recorded.
    size_t before = Plays();
    HSound b = SndPlay3d(path.c_str(), 0x1, {1, 0, 0}, 0.0f);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    EXPECT_EQ(device.Count("CreateSound("), 2u); // its own master: other capabilities
    std::wstring other = path;
    // Flips the case of the whole path, folders included, so a match can't come from comparing the
    // names exactly.
    for (wchar_t& c : other) c = wchar_t(std::iswupper(c) ? std::towlower(c) : std::towupper(c));
    HSound c = SndPlay(other.c_str(), 0x1); // found at once: starts in this call
    EXPECT_EQ(device.Count("CreateSound("), 2u);
    // One duplicate for each of the three sounds, on two masters: a and c share the first, b has
    // the second.
    EXPECT_EQ(device.Count("DuplicateSound("), 3u);
    EXPECT_EQ(SndIsPlaying(c), 1u);
    for (HSound h : {a, b, c}) HandleClose(h);
}

TEST_F(SndCache, AMissingNameIsLoggedOncePerEntryAndPlaysNothing) {
    HvLogLines log;
    std::wstring missing = dir.Path(L"nothing-here.mp3");
    HSound a = SndPlay(missing.c_str(), 0x1);
    HSound b = SndPlay(missing.c_str(), 0x1);
    Frame(16);
    EXPECT_EQ(SndIsPlaying(a), 0u);
    EXPECT_EQ(SndIsPlaying(b), 0u);
    // Two requests but one line: the second finds the entry the first one left behind.
    EXPECT_EQ(HvLogLines::Count(L"Sound '" + missing + L"' not found"), 1u);
    // A packed name is shown by its file id.
    wchar_t packed[kFilePackedNameSize];
    // The id has five hex digits and the log pads it to six, hence 0x02ac58 in the expected line.
    FileIdToName(0x2ac58, packed);
    HSound c = SndPlay(packed, 0x1);
    EXPECT_EQ(SndIsPlaying(c), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound '0x02ac58' not found"), 1u);
    EXPECT_EQ(Plays(), 0u);
    for (HSound h : {a, b, c}) HandleClose(h);
}

TEST_F(SndCache, DamagedSoundFilesMakeTheEntryInvalidWithOneLine) {
    std::vector<uint8_t> oneFrame;
    std::string error;
    ASSERT_TRUE(SndMp3FromText(SndToneMono(1), &oneFrame, &error)) << error;
    std::vector<uint8_t> tone;
    ASSERT_TRUE(SndMp3FromText(SndToneMono(5), &tone, &error)) << error;
    // Guards against wrapping: in 32 bits the two trims add up to 0xFFFFFFFE, and 5,760 samples
    // less that gives 5,762, which would look like a usable length.
    std::vector<uint8_t> hugeTrim = SndAmpRecord(0xFFFFFFFFu, 0xFFFFFFFFu);
    hugeTrim.insert(hugeTrim.end(), tone.begin(), tone.end());
    // The trims add up to 5,660 + 100 = 5,760 samples, exactly the five frames, so nothing is left
    // to play.
    std::vector<uint8_t> eatsAll = SndAmpRecord(5 * 1152 - 100, 100);
    eatsAll.insert(eatsAll.end(), tone.begin(), tone.end());
    struct Case {
        const wchar_t* name;
        std::vector<uint8_t> bytes;
        uint32_t flags;
    } cases[] = {
        {L"empty.mp3", {}, 0x1},
        {L"junk.mp3", std::vector<uint8_t>(5000, 0x5A), 0x1},
        {L"ampOnly.mp3", SndAmpRecord(1, 1), 0x1},
        {L"cut.mp3", std::vector<uint8_t>(oneFrame.begin(), oneFrame.begin() + 3), 0x1},
        {L"hugeTrim.mp3", hugeTrim, 0x11},
        {L"trimEatsAll.mp3", eatsAll, 0x11},
        {L"looped3d.mp3", std::vector<uint8_t>(900, 0xFF), 0x411},
    };
    for (const Case& c : cases) {
        std::wstring path = WriteBytes(c.name, c.bytes);
        HvLogLines log;
        device.ClearCalls();
        auto play = [&] {
            // 0x400 is this table's own mark for a 3D request and is taken off before the call:
            // 0x411 plays as 0x11.
            return (c.flags & 0x400) ? SndPlay3d(path.c_str(), c.flags & ~0x400u, {1, 0, 0}, 0.0f)
                                     : SndPlay(path.c_str(), c.flags);
        };
        HSound h = play();
        // The request itself may still look alive; the damage shows once the data has been read,
        // and the sound then ends by itself.
        EXPECT_TRUE(Pump([&] { return !SndIsPlaying(h); })) << c.name;
        EXPECT_EQ(HvLogLines::Count(path), 1u) << c.name;
        EXPECT_EQ(Plays(), 0u) << c.name;
        // A second request finds the invalid entry: nothing more is logged or played.
        HSound again = play();
        Pump([&] { return !SndIsPlaying(again); });
        EXPECT_EQ(SndIsPlaying(again), 0u) << c.name;
        EXPECT_EQ(HvLogLines::Count(path), 1u) << c.name;
        HandleClose(h);
        HandleClose(again);
    }
    // None of the failed requests may leave a voice taken.
    EXPECT_EQ(SndCountVoices(), 0u);
}

TEST_F(SndCache, AnUnreadableFileIsLoggedAndPlaysNothing) {
    std::wstring path = WriteMp3(L"unreadable.mp3", SndToneMono(10));
    HvLogLines log;
    // Armed after the file is written, so the file is whole and just the read fails. It is
    // disarmed before the test ends so that the fault can't reach other tests.
    HvFaultArm(kHvFaultRead, 1);
    HSound h = SndPlay(path.c_str(), 0x1);
    EXPECT_TRUE(Pump([&] { return !SndIsPlaying(h); }));
    HvFaultDisarm();
    EXPECT_EQ(HvLogLines::Count(path), 1u);
    EXPECT_EQ(Plays(), 0u);
    HandleClose(h);
}

TEST_F(SndCache, TheAmpRecordTrimsAWholeDecode) {
    std::wstring plain = WriteMp3(L"plain.mp3", SndToneMono(10));
    std::wstring trimmed = WriteMp3(L"trimmed.mp3", SndToneMono(10), 1152, 576);
    HvLogLines log;
    HSound a = PlayReady(plain, 0x1);
    HSound b = PlayReady(trimmed, 0x1);
    // PlayReady waits for each sound in turn, so creation 1 belongs to the plain file and creation
    // 2 to the trimmed one.
    uint32_t full = CreatedSize(1);
    EXPECT_EQ(full, 10u * 2304u);
    // Trims count samples, the buffer bytes: 1,152 and 576 samples are 2,304 and 1,152 bytes,
    // which leaves 19,584 of 23,040.
    EXPECT_EQ(CreatedSize(2), full - 2304u - 1152u);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndCache, LargeDataStreamsUnlessTheCreatingRequestLoopsWithTrims) {
    // 750 frames of 417 or 418 bytes: over 300 KiB.
    std::wstring loopFirst = WriteMp3(L"loopFirst.mp3", SndToneMono(750), 10, 10);
    // The same content under a second name, because the request that creates an entry settles
    // whether it streams.
    std::wstring shotFirst = WriteMp3(L"shotFirst.mp3", SndToneMono(750), 10, 10);
    const uint32_t ring = 152u * 2304u;
    HvLogLines log;
    HSound a = PlayReady(loopFirst, 0x11);
    EXPECT_EQ(SndCountStreams(), 0u);
    // 10 samples off each end at 2 bytes each make the 40 bytes: 1,728,000 - 40 = 1,727,960.
    EXPECT_EQ(CreatedSize(1), 750u * 2304u - 40u); // decoded whole, trimmed
    EXPECT_EQ(HvLogLines::Count(L"Sound"), 0u);
    HSound b = PlayReady(shotFirst, 0x1);
    EXPECT_EQ(SndCountStreams(), 1u);
    EXPECT_EQ(CreatedSize(2), ring);
    HSound c = PlayReady(shotFirst, 0x11); // the entry streams: so does a loop of it
    EXPECT_EQ(SndCountStreams(), 2u);
    // Each stream has a ring of its own, 350,208 bytes, even when two play the same entry.
    EXPECT_EQ(CreatedSize(3), ring);
    // Just the whole decode counts as a voice; the two streams are counted apart.
    EXPECT_EQ(SndCountVoices(), 1u);
    for (HSound h : {a, b, c}) HandleClose(h);
}

TEST_F(SndCache, AWholeDecodeNeverPassesTheBudget) {
    SndTestSetCacheBudget(100000);
    // The trims take off 4 bytes, so 138,236 remain, still over the 100,000 allowed. The cache is
    // empty here, so no eviction could make room.
    std::wstring big = WriteMp3(L"big.mp3", SndToneMono(60), 1, 1); // 138,240 bytes of PCM
    HvLogLines log;
    HSound h = SndPlay(big.c_str(), 0x11);
    EXPECT_TRUE(Pump([&] { return !SndIsPlaying(h); }));
    EXPECT_EQ(device.Count("CreateSound("), 0u);
    EXPECT_EQ(HvLogLines::Count(big), 1u);
    HandleClose(h);
}

TEST_F(SndCache, TheLongestIdleEntryGoesWhenTheBudgetIsReached) {
    SndTestSetCacheBudget(50000);
    std::wstring first = WriteMp3(L"first.mp3", SndToneMono(10)); // 23,040 bytes each
    std::wstring second = WriteMp3(L"second.mp3", SndToneMono(10));
    std::wstring third = WriteMp3(L"third.mp3", SndToneMono(10));
    HSound a = PlayReady(first, 0x1);
    // Read now, because Played() will name another voice once the next sound starts.
    SndDevSound firstVoice = Played();
    HandleClose(a);
    // Closing the handle doesn't end a one-shot. The entry turns idle when the device reports the
    // voice as stopped and a frame has seen it.
    device.SetPlaying(firstVoice, 0);
    Frame(16); // reaped: the entry is idle
    HSound loop = PlayReady(second, 0x11); // stays in use
    EXPECT_EQ(SndCacheUsedBytes(), 46080u);
    Frame(16);
    EXPECT_EQ(SndCacheUsedBytes(), 46080u); // below the budget
    HSound c = PlayReady(third, 0x1); // its decode passes the budget: the idle entry goes
    // 46,080 + 23,040 = 69,120 would pass 50,000; dropping the idle first entry brings it back to
    // 46,080.
    EXPECT_EQ(SndCacheUsedBytes(), 46080u);
    Frame(200); // the finished decode tasks let go of their sounds
    EXPECT_EQ(device.Get(SndRecordingDevice::Handle(1)).refs, 0u);
    Frame(16);
    EXPECT_EQ(SndCacheUsedBytes(), 46080u); // entries in use stay over the budget
    EXPECT_EQ(SndIsPlaying(loop), 1u);
    HandleClose(loop);
    HandleClose(c);
}

TEST_F(SndCache, ASilentChannelsSoundIsNeverDecoded) {
    std::wstring path = WriteMp3(L"click.mp3", SndToneMono(4));
    // Set before the request, since the layer decides by the volume whether decoding is
    // worthwhile. The sound's flag 0x2 puts it on this channel.
    SndSetChannelVolume(2, 0.0f);
    HSound h = SndPlay(path.c_str(), 0x2);
    EXPECT_TRUE(Pump([&] { return !SndIsPlaying(h); }));
    SndSetChannelVolume(2, 1.0f);
    // The channel is audible again, yet the count below still expects no buffer: the entry stays
    // given up after the first refusal.
    HSound again = SndPlay(path.c_str(), 0x2);
    Pump([&] { return !SndIsPlaying(again); });
    EXPECT_EQ(device.Count("CreateSound("), 0u);
    HandleClose(h);
    HandleClose(again);
}

// Scripts: a recorder in the parts table.
uint32_t g_builds = 0, g_contexts = 0, g_steps = 0, g_closedContexts = 0, g_closedCodes = 0;
HSndScriptCode BuildCode(HRiff, const wchar_t*) {
    ++g_builds;
    // The running count makes each handle distinct and nonzero.
    return static_cast<HSndScriptCode>(0x5000 + g_builds);
}
void CloseCode(HSndScriptCode) {
    ++g_closedCodes;
}
HSndScriptContext CreateContext(HSndScriptCode, const Vector3&, float, uint32_t) {
    return static_cast<HSndScriptContext>(0x6000 + ++g_contexts);
}
uint32_t Step(HSndScriptContext, uint32_t*) {
    // The first two calls return 100 and later ones 0, which ends the script. The count is shared
    // by all contexts, so steps of an earlier script use it up too.
    return ++g_steps < 3 ? 100 : 0;
}
void CloseContext(HSndScriptContext) {
    ++g_closedContexts;
}

TEST_F(SndCache, AScriptFileKeepsItsEntryAcrossReinitialisation) {
    // Static because a failed ASSERT leaves the test before the table is taken back, and the
    // pointer handed over must not dangle then.
    static SndPartTable parts;
    // Starts from the current table so that the parts not replaced below keep working.
    parts = SndParts();
    parts.scriptsBuildCode = &BuildCode;
    parts.scriptsCloseCode = &CloseCode;
    parts.scriptsCreateContext = &CreateContext;
    parts.scriptsStep = &Step;
    parts.scriptsClose = &CloseContext;
    SndTestSetParts(&parts);
    g_builds = g_contexts = g_steps = g_closedContexts = g_closedCodes = 0;
    HRiff riff = RiffCreate(8);
    Array<uint8_t>* chunk = RiffBeginChunk(riff, 0x31);
    // One byte is enough content, as BuildCode ignores what it is given.
    chunk->Add(7);
    RiffEndChunk(riff, 0x31);
    Array<uint8_t> bytes;
    RiffSave(riff, &bytes);
    RiffClose(riff);
    std::wstring script = WriteBytes(L"wind.scr", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::wstring audio = WriteMp3(L"gust.mp3", SndToneMono(4));

    HSound s = SndPlay(script.c_str(), 0x11);
    ASSERT_TRUE(Pump([&] { return g_contexts == 1; }));
    EXPECT_EQ(SndCountScripts(), 1u);
    HSound a = PlayReady(audio, 0x1);
    EXPECT_EQ(device.Count("CreateSound("), 1u);
    HandleClose(a);
    HandleClose(s); // a script sound ends with its handle
    EXPECT_EQ(SndCountScripts(), 0u);
    EXPECT_EQ(g_closedContexts, 1u);

    // Passes the opposite of the current setting, so that the call is a real change whichever
    // value was set.
    SndSetHardware3d(SndGetHardware3d() ? 0 : 1); // re-initialises the running device
    ASSERT_EQ(SndIsSoundOff(), 0u);
    HSound s2 = SndPlay(script.c_str(), 0x11);
    EXPECT_EQ(g_contexts, 2u); // the entry was kept: started in the call
    EXPECT_EQ(g_builds, 1u);
    HSound a2 = PlayReady(audio, 0x1);
    // The second creation shows that the audio file was decoded anew, while g_builds staying at 1
    // shows that the script was not built again.
    EXPECT_EQ(device.Count("CreateSound("), 2u); // the audio entry was dropped
    // The script runs its steps and ends.
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_EQ(SndIsPlaying(s2), 0u);
    HandleClose(s2);
    HandleClose(a2);
    // Shutdown has to come before the parts are put back: it closes the kept code, and CloseCode
    // must still be in the table to count that.
    SndShutdown();
    EXPECT_EQ(g_closedCodes, 1u);
    SndTestSetParts(nullptr);
}

} // namespace

namespace {

TEST_F(SndCache, MutatedSoundFilesNeverStopTheLayer) {
    std::vector<uint8_t> sample;
    std::string error;
    ASSERT_TRUE(SndMp3FromText("amp 100 50\n" + SndToneMono(6), &sample, &error)) << error;
    HvFuzz fuzz(0x50bd);
    for (uint32_t i = 0; i < fuzz.Iterations(40); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        // A new name for each round; a repeated one would find the entry of an earlier round and
        // never read the new bytes.
        std::wstring path = WriteBytes(L"fuzz" + std::to_wstring(i) + L".mp3", bytes);
        HSound h = SndPlay(path.c_str(), i % 2 ? 0x11 : 0x1);
        size_t before = Plays();
        // Playing and giving up are both fine for damaged data. What fails is a sound that does
        // neither before the pump runs out.
        EXPECT_TRUE(Pump([&] { return Plays() > before || !SndIsPlaying(h); }));
        HandleClose(h);
    }
    // One-shots play on after their handles are closed, so they have to be stopped before the
    // voices can be counted as zero.
    SndStopAll(1);
    EXPECT_EQ(SndCountVoices(), 0u);
}

TEST_F(SndCache, AFilteredSoundReportsItsLevel) {
    std::wstring path = WriteMp3(L"voice.mp3", SndToneMono(200));
    HSound plain = PlayReady(path, 0x11);
    EXPECT_EQ(SndGetLevel(plain), 0.0f); // no filter on its data
    SndPlayDesc d;
    d.flags = 0x11 | kSndPlayFiltered;
    size_t before = Plays();
    std::wstring filtered = WriteMp3(L"filtered.mp3", SndToneMono(200)); // the filter belongs to the data
    HSound h = SndPlayEx(filtered.c_str(), d);
    ASSERT_TRUE(Pump([&] { return Plays() > before; }));
    float level = 0.0f;
    // Gives the filter up to 50 frames of 20 ms, one second in all, since the level needs some
    // sound to have passed through.
    for (int i = 0; i < 50 && level == 0.0f; ++i) {
        Frame(20);
        level = SndGetLevel(h);
    }
    EXPECT_GT(level, 0.0f);
    EXPECT_EQ(SndGetStats(0), 2u); // voices in use
    HandleClose(plain);
    HandleClose(h);
}

} // namespace

namespace {

TEST_F(SndCache, EffectsWaitForNoMoreThanThePresetsDecodes) {
    SndSetQuality(0); // at most 6 whole decodes at once
    std::vector<HSound> sounds;
    for (int i = 0; i < 7; ++i) {
        std::wstring path = WriteMp3(L"fx" + std::to_wstring(i) + L".mp3", SndToneMono(4));
        // Not pumped one by one: all seven requests must be pending together for the limit of six
        // to be reached.
        sounds.push_back(SndPlay(path.c_str(), 0x1));
    }
    std::wstring music = WriteMp3(L"theme.mp3", SndToneMono(4));
    HSound m = SndPlay(music.c_str(), 0x3); // music is always decoded
    // No decode pass runs: the first six hold their decodes while the rest read their data.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // SndUpdate is called directly because Pump would let decodes finish and free their places,
    // and the seventh would then get in. The deadline keeps a failure from hanging the test.
    while (std::chrono::steady_clock::now() < end && SndIsPlaying(sounds[6])) {
        SndUpdate();
        std::this_thread::yield();
    }
    EXPECT_EQ(SndIsPlaying(sounds[6]), 0u); // refused: its file was given up
    EXPECT_EQ(SndCountDecodes(), 7u);       // six effects and the music
    // Six effects and the music; the refused effect adds no play.
    ASSERT_TRUE(Pump([&] { return Plays() == 7; }));
    EXPECT_EQ(SndIsPlaying(m), 1u);
    for (HSound h : sounds) HandleClose(h);
    HandleClose(m);
}

TEST_F(SndCache, AGoneSoundAnswersNothing) {
    std::wstring path = WriteMp3(L"step.mp3", SndToneMono(4));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    HSound h = SndPlay3d(path.c_str(), 0x1 | kSndPlayMoving, {1, 0, 0}, 0.0f);
    ASSERT_TRUE(Pump([&] { return Plays() == 1; }));
    EXPECT_EQ(SndSetPosition(h, {100, 0, 0}), 1u);
    // The device reports the end and the next frame collects the sound. The handle stays open, so
    // the calls below meet a handle whose sound is gone.
    device.SetPlaying(Played(), 0);
    Frame(16);
    EXPECT_EQ(SndIsPlaying(h), 0u);
    EXPECT_EQ(SndSetPosition(h, {200, 0, 0}), 0u);
    // These two return nothing to check; they just have to leave a gone sound alone.
    SndSetVolume(h, 0.3f);
    SndStop(h, 100);
    EXPECT_EQ(SndGetLevel(h), 0.0f);
    HandleClose(h);
}

} // namespace
