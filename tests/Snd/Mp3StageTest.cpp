// The frame decoder's stages on hand-made frames: mid/side and intensity stereo (MPEG-1 and
// MPEG-2 positions, the illegal position), mixed blocks, the subbands left untransformed, and
// channel-count switches.
#include "Engine/Snd/Mp3Int.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/Mp3TestUtil.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

std::vector<Mp3TestStage> s_stages;
std::vector<std::vector<float>> s_overlaps; // ctx->overlap after each granule's transform

void Record(const Mp3Context* ctx, const Mp3TestStage* stage) {
    s_stages.push_back(*stage);
    const float* o = &ctx->overlap[0][0][0];
    s_overlaps.emplace_back(o, o + 2 * 32 * 18);
}

// Decodes the stream and keeps every granule's stages.
void Decode(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SndMp3FromText(text, &bytes, &error)) << error;
    Mp3Startup();
    auto ctx = std::make_unique<Mp3Context>();
    s_stages.clear();
    s_overlaps.clear();
    Mp3TestSetStageHook(Record);
    Mp3DecodeAll(ctx.get(), std::string(bytes.begin(), bytes.end()));
    Mp3TestSetStageHook(nullptr);
}

TEST(Mp3Stage, MidSide) {
    // Mid 1.0 (gain 210, magnitude 1), side 0.
    Decode("frame 1 44100 joint ext=2\ngranule 0 0 gain=210\ntone 7 1\n");
    ASSERT_EQ(s_stages.size(), 2u);
    const Mp3TestStage& s = s_stages[0];
    EXPECT_FLOAT_EQ(s.requantised[0][7], 1.0f);
    EXPECT_FLOAT_EQ(s.processed[0][7], 0.70710677f);
    EXPECT_FLOAT_EQ(s.processed[1][7], 0.70710677f);
    // Side -1: left 0, right 1.414.
    Decode("frame 1 44100 joint ext=2\ngranule 0 0 gain=210\ntone 7 1\ngranule 0 1 gain=210\ntone 7 -1\n");
    EXPECT_FLOAT_EQ(s_stages[0].processed[0][7], 0.0f);
    EXPECT_FLOAT_EQ(s_stages[0].processed[1][7], 2 * 0.70710677f);
}

// MPEG-1 intensity: the right channel carries no lines, so every band takes the right channel's
// scale factor as its position. sfc 15 gives 4- and 3-bit scale factors.
std::string Mpeg1Intensity(int position, const char* ext) {
    std::string sf = "sf";
    for (int b = 0; b < 21; ++b) sf += " " + std::to_string(position);
    return std::string("frame 1 44100 joint ext=") + ext + "\ngranule 0 0 gain=210\ntone 40 1\ngranule 0 1 sfc=15\n" + sf + "\n";
}

TEST(Mp3Stage, Mpeg1IntensityPositions) {
    struct Case {
        int position;
        const char* ext;
        float left, right;
    } const kCases[] = {
        {0, "1", 0.0f, 1.0f},                               // all of it right
        {3, "1", 0.5f, 0.5f},                               // tan(pi/4) = 1
        {6, "1", 1.0f, 0.0f},                               // all of it left (ratio very large)
        {7, "1", 1.0f, 0.0f},                               // no intensity: copied
        {7, "3", 0.70710677f, 0.70710677f},                 // no intensity: mid/side
        {2, "3", 0.36602542f, 0.6339746f},                  // tan(pi/6) / (1 + tan(pi/6))
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " ext " + c.ext);
        Decode(Mpeg1Intensity(c.position, c.ext));
        ASSERT_EQ(s_stages.size(), 2u);
        EXPECT_NEAR(s_stages[0].processed[0][40], c.left, 2e-6);
        EXPECT_NEAR(s_stages[0].processed[1][40], c.right, 2e-6);
    }
}

TEST(Mp3Stage, IntensityBoundFollowsTheRightChannel) {
    // The right channel's highest line (30) lies in long band 7 (30-35 at 44.1 kHz): bands up
    // to 7 are stereo (mid/side here), band 8 on takes the intensity position.
    std::string sf = "sf";
    for (int b = 0; b < 21; ++b) sf += " 0";
    Decode(std::string("frame 1 44100 joint ext=3\ngranule 0 0 gain=210\nlines 28 1 0 0 0 0 0 0 0 1\n") +
           "granule 0 1 sfc=15 gain=210\nlines 30 1\n" + sf + "\n");
    const Mp3TestStage& s = s_stages[0];
    EXPECT_FLOAT_EQ(s.processed[0][28], 0.70710677f); // mid/side below the bound
    EXPECT_FLOAT_EQ(s.processed[1][28], 0.70710677f);
    EXPECT_FLOAT_EQ(s.processed[0][36], 0.0f); // intensity position 0: all right
    EXPECT_FLOAT_EQ(s.processed[1][36], 1.0f);
}

// MPEG-2 intensity at 22.05 kHz: right sfc 2 x 129 + scale (3-bit positions, illegal 7).
std::string Mpeg2Intensity(int position, int scale, int leftSfc) {
    std::string sf = "sf";
    for (int b = 0; b < 21; ++b) sf += " " + std::to_string(position);
    return "frame 2 22050 joint ext=1\ngranule 0 0 gain=210 sfc=" + std::to_string(leftSfc) + "\ntone 100 1\n" +
           "granule 0 1 sfc=" + std::to_string(258 + scale) + "\n" + sf + "\n";
}

TEST(Mp3Stage, Mpeg2IntensityPositions) {
    const float k4 = 0.8408964f, k2 = 0.70710677f;
    struct Case {
        int position, scale, leftSfc;
        float left, right;
    } const kCases[] = {
        {0, 0, 0, 1.0f, 1.0f},
        {3, 0, 0, k4 * k4, 1.0f},
        {3, 0, 1, k4 * k4, 1.0f}, // the scale is the right channel's, not the left's
        {3, 1, 0, k2 * k2, 1.0f},
        {4, 0, 0, 1.0f, k4 * k4},
        {1, 1, 0, k2, 1.0f},
        {7, 0, 0, 1.0f, 0.0f}, // the illegal position: no intensity, copied
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " scale " + std::to_string(c.scale));
        Decode(Mpeg2Intensity(c.position, c.scale, c.leftSfc));
        ASSERT_EQ(s_stages.size(), 1u);
        EXPECT_NEAR(s_stages[0].processed[0][100], c.left, 1e-6);
        EXPECT_NEAR(s_stages[0].processed[1][100], c.right, 1e-6);
    }
}

TEST(Mp3Stage, MixedBlock) {
    // Lines all over the granule; a mixed short block keeps its long subbands 0 and 1 in place,
    // regroups its short part and gets no alias reduction. Its short part starts at short
    // band 3: line 36, but line 72 for MPEG-2.5 at 8 kHz, whose lines 36-71 are long lines in
    // subbands that get the short transform (handed over as window w's value k at 3k + w).
    std::string lines = "lines 0";
    for (int i = 0; i < 576; ++i) lines += " " + std::to_string(1 + i % 3);
    struct Case {
        const char* frame;
        int set;
        int shortStart;
    } const kCases[] = {{"frame 1 44100 mono bitrate=320000", 3, 36}, {"frame 2.5 8000 mono bitrate=64000", 8, 72}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frame);
        Decode(std::string(c.frame) + "\ngranule 0 0 gain=200 block=2 mixed=1 tables=13,13\n" + lines + "\n");
        ASSERT_GE(s_stages.size(), 1u);
        const Mp3TestStage& s = s_stages[0];
        for (int i = 0; i < 36; ++i) EXPECT_EQ(s.processed[0][i], s.requantised[0][i]) << i;
        for (int i = 36; i < c.shortStart; ++i)
            EXPECT_EQ(s.processed[0][i - i % 18 + 6 * (i % 3) + i % 18 / 3], s.requantised[0][i]) << i;
        for (int i = c.shortStart; i < 576; ++i)
            EXPECT_EQ(s.processed[0][g_mp3.regroup[c.set][i]], s.requantised[0][i]) << i;
        for (int i = 0; i < 576; ++i) EXPECT_EQ(s.aliased[0][i], s.processed[0][i]) << i;
        EXPECT_EQ(s.subbands, 32u);
        // Subbands 0 and 1 through the long transform with the normal window, the rest short.
        float overlap[18] = {}, out[18];
        for (uint32_t sb = 0; sb < 32; ++sb) {
            std::fill(overlap, overlap + 18, 0.0f);
            if (sb < 2)
                Mp3ImdctLong(s.processed[0] + 18 * sb, sb, out, overlap, g_mp3.imdctWin[0]);
            else
                Mp3ImdctShort(s.processed[0] + 18 * sb, sb, out, overlap);
            for (int t = 0; t < 18; ++t) EXPECT_EQ(s.subbandSamples[0][t][sb], out[t]) << sb << " " << t;
        }
    }
    // A long block of the same lines is alias-reduced.
    Decode("frame 1 44100 mono bitrate=320000\ngranule 0 0 gain=200 tables=13,13,13\n" + lines + "\n");
    EXPECT_NE(s_stages[0].aliased[0][17], s_stages[0].processed[0][17]);
}

TEST(Mp3Stage, SubbandsAboveTheLastLineGiveTheirOverlap) {
    // Granule 0 fills every subband; granule 1's lines end at line 40 in both channels.
    std::string full = "lines 0";
    for (int i = 0; i < 576; ++i) full += " 2";
    std::string text = "frame 1 44100 stereo bitrate=320000\n";
    for (int ch = 0; ch < 2; ++ch)
        text += "granule 0 " + std::to_string(ch) + " gain=190\n" + full + "\ngranule 1 " + std::to_string(ch) +
                " gain=190\nlines 36 1 1 1 1 1\n";
    text += "frame 1 44100 stereo\n";
    Decode(text);
    ASSERT_EQ(s_stages.size(), 4u);
    EXPECT_EQ(s_stages[0].subbands, 32u);
    EXPECT_EQ(s_stages[1].subbands, 3u);
    for (int ch = 0; ch < 2; ++ch)
        for (int sb = 3; sb < 32; ++sb)
            for (int t = 0; t < 18; ++t) {
                float kept = s_overlaps[0][size_t((ch * 32 + sb) * 18 + t)];
                float want = (sb & 1) && (t & 1) ? -kept : kept;
                ASSERT_EQ(s_stages[1].subbandSamples[ch][t][sb], want) << ch << " " << sb << " " << t;
                ASSERT_EQ(s_overlaps[1][size_t((ch * 32 + sb) * 18 + t)], 0.0f);
                ASSERT_EQ(s_stages[2].subbandSamples[ch][t][sb], 0.0f) << "silent afterwards";
            }
    // Subbands 0-2 were transformed: their output is not just the overlap.
    EXPECT_NE(s_stages[1].subbandSamples[0][0][2], s_overlaps[0][2 * 18]);
}

TEST(Mp3Stage, AliasSpillTransformsTheNextSubband) {
    // Lines end at line 53, the last of subband 2: alias reduction moves energy into subband 3,
    // which must be transformed too.
    Decode("frame 1 44100 mono\ngranule 0 0 gain=200\nlines 50 3 3 3 3\n");
    EXPECT_EQ(s_stages[0].subbands, 4u);
    EXPECT_NE(s_stages[0].aliased[0][54], 0.0f);
    bool any = false;
    for (int t = 0; t < 18; ++t) any |= s_stages[0].subbandSamples[0][t][3] != 0.0f;
    EXPECT_TRUE(any);
}

TEST(Mp3Stage, ChannelSwitchKeepsTheLeftHistory) {
    // A mono frame after a stereo one continues the left channel: the same samples as after a
    // mono frame with the left channel's content.
    const char* granules = "granule 0 0 gain=190\ntone 20 7\ngranule 1 0 gain=190\ntone 33 5\n";
    std::string right = "granule 0 1 gain=190\ntone 3 9\ngranule 1 1 gain=190\ntone 90 9\n";
    std::string mono = std::string("frame 1 44100 mono\n") + granules;
    std::string a = std::string("frame 1 44100 stereo\n") + granules + right + mono;
    std::string b = mono + mono;
    auto decode = [](const std::string& text) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(SndMp3FromText(text, &bytes, &error)) << error;
        Mp3Startup();
        auto ctx = std::make_unique<Mp3Context>();
        return Mp3DecodeAll(ctx.get(), std::string(bytes.begin(), bytes.end()));
    };
    std::vector<int16_t> pa = decode(a), pb = decode(b);
    ASSERT_EQ(pa.size(), 2304u + 1152u);
    ASSERT_EQ(pb.size(), 2304u);
    EXPECT_TRUE(std::equal(pa.begin() + 2304, pa.end(), pb.begin() + 1152));
    for (size_t i = 0; i < 1152; ++i) ASSERT_EQ(pa[2 * i], pb[i]) << i; // the stereo frame's left
}

} // namespace

namespace {

TEST(Mp3Stage, SynthesisRoundsToNearestAndSaturates) {
    // One matrixed value at element 1 of the newest row: the sample is value x D[1] x 32768.
    Mp3Startup();
    const float d1 = g_mp3.window[1];
    struct Case {
        double sample;
        int16_t want;
    } const kCases[] = {{2.4, 2}, {2.6, 3}, {-2.6, -3}, {-0.4, 0}, {32766.6, 32767}, {40000.0, 32767},
                        {-32767.6, -32768}, {-1e9, -32768}};
    std::vector<float> ring(16 * 64, 0.0f);
    for (const Case& c : kCases) {
        ring[5 * 64 + 1] = float(c.sample / (double(d1) * 32768.0));
        int16_t out[32] = {};
        Mp3SynthWindow(ring.data(), 5, reinterpret_cast<uint8_t*>(out), 2);
        EXPECT_EQ(out[1], c.want) << c.sample;
        EXPECT_EQ(out[0], 0);
    }
}

TEST(Mp3Stage, Count1QuadrupleCrossingTheLastLine) {
    // Big values end at line 574; a count1 quadruple then covers lines 574-577: the last two go
    // to the spare words and the count stops at 576.
    Decode("frame 1 44100 mono bitrate=320000\ngranule 0 0 gain=210 bigvalues=287 tables=1,1,1\n"
           "lines 570 1 1\ncount1 1 -1 1 1\n");
    ASSERT_EQ(s_stages.size(), 2u);
    EXPECT_FLOAT_EQ(s_stages[0].requantised[0][574], 1.0f);
    EXPECT_FLOAT_EQ(s_stages[0].requantised[0][575], -1.0f);
    EXPECT_EQ(s_stages[0].subbands, 32u);
}

} // namespace
