// Opening streams and finding frames: header checks and the first-header latch, frame and
// main-data lengths, samples per frame, the "AMP" record, false syncs, the search limit, cut
// streams, the end of the data, starting over, and output room.
#include "Engine/Snd/Mp3Int.h"
#include "tests/Snd/Mp3TestUtil.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

std::string Stream(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(SndMp3FromText(text, &out, &error)) << error;
    return std::string(out.begin(), out.end());
}

// A short steady tone: `frames` frames of one version, rate and mode.
std::string Tone(const char* version, uint32_t rate, const char* mode, int frames, const char* extra = "") {
    bool mpeg1 = std::string(version) == "1";
    bool stereo = std::string(mode) != "mono";
    std::string t = "frame " + std::string(version) + " " + std::to_string(rate) + " " + mode + " " + extra + "\n";
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr)
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            t += "granule " + std::to_string(gr) + " " + std::to_string(ch) + " gain=180\ntone 12 " + std::to_string(9 + ch) + "\n";
    if (frames > 1) t += "repeat " + std::to_string(frames - 1) + "\n";
    return t;
}

class Mp3Framing : public testing::Test {
protected:
    void SetUp() override {
        Mp3Startup();
        ctx = std::make_unique<Mp3Context>();
    }
    std::unique_ptr<Mp3Context> ctx;
};

TEST_F(Mp3Framing, FrameAndMainDataLengths) {
    struct Case {
        const char* text;
        uint32_t frameBytes, mainBytes, sideBytes;
    } const kCases[] = {
        {"frame 1 44100 stereo bitrate=128000\n", 417, 417 - 4 - 32, 32},
        {"frame 1 44100 stereo bitrate=128000 pad=1\n", 417, 418 - 4 - 32, 32},
        {"frame 1 44100 joint bitrate=128000 crc=auto\n", 417, 379, 32},
        {"frame 1 44100 mono bitrate=128000 crc=auto\n", 417, 417 - 6 - 17, 17},
        {"frame 2 22050 stereo bitrate=64000\n", 208, 208 - 4 - 17, 17},
        {"frame 2 24000 mono bitrate=8000\n", 24, 24 - 4 - 9, 9},
        {"frame 2.5 8000 mono bitrate=8000\n", 72, 72 - 4 - 9, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string s = Stream(c.text);
        ASSERT_EQ(Mp3Open(ctx.get(), s.data(), uint32_t(s.size()), nullptr), 1);
        EXPECT_EQ(ctx->frameBytes, c.frameBytes);
        EXPECT_EQ(ctx->mainDataBytes, c.mainBytes);
        EXPECT_EQ(ctx->sideLen, c.sideBytes);
    }
}

TEST_F(Mp3Framing, SamplesPerFrameAndWaveFormat) {
    struct Case {
        const char* version;
        uint32_t rate;
        const char* mode;
        uint32_t channels, samplesPerChannel;
    } const kCases[] = {
        {"1", 32000, "stereo", 2, 1152}, {"1", 48000, "mono", 1, 1152},  {"2", 24000, "joint", 2, 576},
        {"2.5", 8000, "mono", 1, 576},   {"2.5", 11025, "dual", 2, 576}, {"reserved", 44100, "mono", 1, 1152},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.rate));
        std::string s = Stream(Tone(c.version, c.rate, c.mode, 3));
        uint8_t f[18];
        std::memset(f, 0xCC, sizeof f);
        ASSERT_EQ(Mp3Open(ctx.get(), s.data(), uint32_t(s.size()), reinterpret_cast<SndWaveFormat*>(f)), 1);
        const uint8_t want[18] = {1, 0, uint8_t(c.channels), 0, uint8_t(c.rate), uint8_t(c.rate >> 8), 0, 0,
                                  uint8_t(c.rate * c.channels * 2), uint8_t((c.rate * c.channels * 2) >> 8),
                                  uint8_t((c.rate * c.channels * 2) >> 16), 0, uint8_t(c.channels * 2), 0, 16, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(f, f + 18), std::vector<uint8_t>(want, want + 18));
        uint32_t frames = 0;
        std::vector<int16_t> pcm = Mp3DecodeAll(ctx.get(), s, &frames);
        EXPECT_EQ(frames, 3u);
        EXPECT_EQ(pcm.size(), 3u * c.samplesPerChannel * c.channels);
        EXPECT_EQ(Mp3FrameBytes(c.rate, c.channels, 2), c.samplesPerChannel * c.channels * 2);
    }
}

TEST_F(Mp3Framing, SkipsWhatIsNoFrame) {
    std::string tone = Stream(Tone("1", 44100, "joint", 4));
    Mp3Context plain;
    Mp3Open(&plain, tone.data(), uint32_t(tone.size()), nullptr);
    uint32_t frames = 0;
    std::vector<int16_t> want = Mp3DecodeAll(&plain, tone, &frames);
    ASSERT_EQ(frames, 4u);
    std::string amp;
    for (uint8_t b : SndAmpRecord(1152, 576)) amp += char(b);
    struct Case {
        const char* name;
        std::string stream;
    } const kCases[] = {
        {"an AMP record", amp + tone},
        // Syncs with bitrate index 15, sampling-frequency index 3, layer I and layer II.
        {"false syncs", Stream("bytes FF FF FF FB F0 00 FF FB 9C 00 FF FF FE 90 00 FF FC 90 00\n") + tone},
        {"4,093 bytes before the first sync", std::string(4093, '\x11') + tone},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mp3DecodeAll(ctx.get(), c.stream, &frames), want);
        EXPECT_EQ(frames, 4u);
    }
    std::string distant = std::string(4094, '\x11') + tone;
    EXPECT_EQ(Mp3Open(ctx.get(), distant.data(), uint32_t(distant.size()), nullptr), 0) << "the sync lies beyond 4,097 bytes";
}

TEST_F(Mp3Framing, FreeFormatHasNoMainData) {
    // Bitrate index 0 passes the header check; the frame length is 0, so no main data is read.
    std::string s = Stream("bytes FF FB 00 00\nbytes " + std::string(32 * 3, '0') + "\n");
    s += Stream(Tone("1", 44100, "stereo", 1));
    ASSERT_EQ(Mp3Open(ctx.get(), s.data(), uint32_t(s.size()), nullptr), 1);
    EXPECT_EQ(ctx->bitrate, 0u);
    EXPECT_EQ(ctx->frameBytes, 0u);
    EXPECT_EQ(ctx->mainDataBytes, 0u);
    uint32_t frames = 0;
    std::vector<int16_t> pcm = Mp3DecodeAll(ctx.get(), s, &frames);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(pcm.size(), 2u * 2304);
}

TEST_F(Mp3Framing, LatchesTheFirstHeader) {
    // A frame of another rate between two of the stream's own is skipped like junk; a mono
    // frame in a stereo stream decodes as one channel.
    std::string s = Stream(Tone("1", 44100, "stereo", 1) + Tone("1", 48000, "stereo", 1) + Tone("1", 44100, "mono", 1) +
                           Tone("2", 22050, "stereo", 1) + Tone("1", 44100, "stereo", 1));
    ASSERT_EQ(Mp3Open(ctx.get(), s.data(), uint32_t(s.size()), nullptr), 1);
    std::vector<uint32_t> sizes;
    uint8_t buf[4608];
    for (;;) {
        uint8_t* p = buf;
        uint32_t room = sizeof buf;
        if (Mp3DecodeFrame(ctx.get(), &p, &room) != 1) break;
        sizes.push_back(uint32_t(p - buf));
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4608, 2304, 4608}));
}

TEST_F(Mp3Framing, CutStreamsEndsAndStartingOver) {
    // Frame 1 takes 100 bytes of its main data from frame 0's slot. Cut after frame 0, the
    // stream's first frame reaches before the data held and yields nothing at first.
    std::string whole = Stream(
        "frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\n"
        "frame 1 44100 mono begin=100\ngranule 0 0 gain=170\ntone 5 3\ngranule 1 0 gain=170\ntone 5 3\n"
        "frame 1 44100 mono\ngranule 0 0 gain=170\ntone 5 3\n");
    ASSERT_EQ(whole.size(), 3u * 417);
    std::string cut = whole.substr(417);
    ASSERT_EQ(Mp3Open(ctx.get(), cut.data(), uint32_t(cut.size()), nullptr), 1);
    uint8_t buf[4608];
    uint8_t* p = buf;
    uint32_t room = sizeof buf;
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 0);
    EXPECT_EQ(room, sizeof buf);
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 1);
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 0) << "after the last frame";
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 0);

    // Opening the used context again (no format record) repeats the same samples.
    std::vector<int16_t> first = Mp3DecodeAll(ctx.get(), whole);
    std::vector<int16_t> again = Mp3DecodeAll(ctx.get(), whole);
    EXPECT_EQ(first.size(), 3u * 1152);
    EXPECT_EQ(first, again);
}

TEST_F(Mp3Framing, RoomTooSmallLosesTheFrame) {
    std::string s = Stream(Tone("1", 44100, "stereo", 2));
    ASSERT_EQ(Mp3Open(ctx.get(), s.data(), uint32_t(s.size()), nullptr), 1);
    uint8_t buf[4608 + 16];
    std::memset(buf, 0xAB, sizeof buf);
    uint8_t* p = buf;
    uint32_t room = 4607;
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), -2);
    EXPECT_EQ(p, buf);
    EXPECT_EQ(room, 4607u);
    EXPECT_EQ(buf[0], 0xAB);
    room = 4608;
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 1) << "the next frame";
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(buf[4608], 0xAB);
    EXPECT_EQ(Mp3DecodeFrame(ctx.get(), &p, &room), 0);
}

TEST_F(Mp3Framing, ReservoirMovesDownWhenFull) {
    // 40 frames at 320 kbit/s push the reservoir past its first move; the tone stays the same
    // from frame to frame.
    std::string s = Stream(Tone("1", 32000, "mono", 40, "bitrate=320000"));
    uint32_t frames = 0;
    std::vector<int16_t> pcm = Mp3DecodeAll(ctx.get(), s, &frames);
    ASSERT_EQ(frames, 40u);
    // A steady tone: frame 39 repeats frame 20 exactly (the synthesis history has settled).
    EXPECT_TRUE(std::equal(pcm.begin() + 20 * 1152, pcm.begin() + 21 * 1152, pcm.begin() + 39 * 1152));
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 100);
}

} // namespace
