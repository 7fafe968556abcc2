// The decoder against damaged and hostile streams: the bit readers stay inside their buffers,
// the Huffman walk ends on broken trees, truncated and bit-flipped streams that end right before
// a page without access decode without a fault in bounded calls and never write past the room
// given, only the caller's contract reaches an assertion, and no sample depends on memory the
// decoder did not write.
#include "Engine/Snd/Mp3Int.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/Mp3TestUtil.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvFenced.h"
#include "tests/support/HvFuzz.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {


std::vector<uint8_t> FromText(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(SndMp3FromText(text, &out, &error)) << error;
    return out;
}

// Fills the stack below the caller with the byte, then decodes the stream there: a sample that
// depends on a working array the decoder did not write changes with the byte.
__attribute__((noinline)) void FillStack(uint8_t byte) {
    uint8_t area[128 * 1024];
    std::memset(area, byte, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

__attribute__((noinline)) std::vector<int16_t> DecodeOverFilledStack(uint8_t byte, const std::string& stream) {
    FillStack(byte);
    auto ctx = std::make_unique<Mp3Context>();
    return Mp3DecodeAll(ctx.get(), stream);
}

TEST(Mp3Robust, SamplesDoNotDependOnTheStack) {
    // MPEG-2.5 at 8 kHz with a mixed block: its long bands reach line 72, past the two long
    // subbands, and its short part starts there.
    Mp3Startup();
    const std::string stream = Mp3DataFile("mp3-25-mixed-block.mp3");
    ASSERT_FALSE(stream.empty());
    const std::vector<int16_t> first = DecodeOverFilledStack(0x00, stream);
    ASSERT_GE(first.size(), 1152u);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t v) { return v != 0; }));
    for (uint8_t byte : {0x55, 0xC3, 0x7F, 0xFF}) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(DecodeOverFilledStack(byte, stream), first);
    }
}

TEST(Mp3Robust, ReservoirReaderReadsZerosPastTheHeldData) {
    Mp3Startup();
    auto ctx = std::make_unique<Mp3Context>();
    std::memset(ctx->reservoir, 0xFF, sizeof ctx->reservoir);
    ctx->resFill = 10;
    struct Case {
        int32_t bit;
        uint32_t n, want;
    } const kCases[] = {
        {0, 8, 0xFF},            {72, 16, 0xFF00},      {76, 8, 0xF0},     {80, 24, 0},
        {8 * 8188, 24, 0},       {8 * 8192 - 3, 24, 0}, {0x7FFFFFF0, 24, 0},
    };
    for (const Case& c : kCases) {
        ctx->resBit = c.bit;
        EXPECT_EQ(Mp3ResPeek(ctx.get(), c.n), c.want) << c.bit;
    }
    // A damaged part2_3_length and big_values: the granule's reads run past the data held and
    // end where the limits put them.
    std::string text = "frame 1 44100 stereo\n";
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch)
            text += "granule " + std::to_string(gr) + " " + std::to_string(ch) +
                    " gain=200 part23=4095 bigvalues=511 tables=1,1,1 sfc=15\n";
    std::vector<uint8_t> s = FromText(text + "truncate 300\n");
    std::vector<int16_t> pcm = Mp3DecodeAll(ctx.get(), std::string(s.begin(), s.end()));
    EXPECT_EQ(pcm.size(), 2304u);
    EXPECT_LE(ctx->nonzero[0], 576u);
    EXPECT_LE(ctx->nonzero[1], 576u);
}

// A tree with a missing child and one with a cycle, in place of table 1 for one test.
class BrokenTree : public testing::Test {
protected:
    void SetUp() override {
        Mp3Startup();
        saved = g_mp3.huff[1];
        std::memset(nodes, 0, sizeof nodes);
        for (Mp3HuffNode& n : nodes) n.x = n.y = -1;
        g_mp3.huff[1].tree = nodes;
        std::memset(g_mp3.huff[1].lookLen, 9, 256); // every code walks the tree from the root
        std::memset(g_mp3.huff[1].lookNode, 0, sizeof g_mp3.huff[1].lookNode);
        g_mp3.huff[1].depth = 19;
        ctx = std::make_unique<Mp3Context>();
        ctx->resFill = 16;
    }
    void TearDown() override { g_mp3.huff[1] = saved; }
    Mp3Huffman saved;
    Mp3HuffNode nodes[4];
    std::unique_ptr<Mp3Context> ctx;
};

TEST_F(BrokenTree, StopsAtAMissingChild) {
    // Root: bit 0 leads to a leaf (1, 1); bit 1 leads to node 2, whose children are missing.
    nodes[0].child[0] = 1;
    nodes[0].child[1] = 2;
    nodes[1].x = nodes[1].y = 1;
    ctx->reservoir[0] = 0xFF;
    int x = 7, y = 7;
    EXPECT_FALSE(Mp3DecodePair(ctx.get(), 1, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(ctx->resBit, 2);
    ctx->resBit = 0;
    ctx->reservoir[0] = 0x00;
    EXPECT_TRUE(Mp3DecodePair(ctx.get(), 1, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(ctx->resBit, 1);
}

TEST_F(BrokenTree, StopsAfterTheDepthOfTheTree) {
    // Node 1 loops to itself on both bits: the walk gives up after the longest code's bits.
    nodes[0].child[0] = nodes[0].child[1] = 1;
    nodes[1].child[0] = nodes[1].child[1] = 1;
    int x = 7, y = 7;
    EXPECT_FALSE(Mp3DecodePair(ctx.get(), 1, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(ctx->resBit, 19);
}

// Decodes everything the stream gives, as a decode task would: frames without their main data
// are passed over; the end is a call that finds no frame. Every call's output stays inside the
// room given; the number of calls is bounded by the stream's length.
void DecodeGuarded(const uint8_t* data, uint32_t size, uint32_t room) {
    auto ctx = std::make_unique<Mp3Context>();
    if (!Mp3Open(ctx.get(), data, size, nullptr)) return;
    std::vector<uint8_t> out(room + 64, 0x5A);
    uint32_t calls = 0;
    for (;;) {
        ASSERT_LE(++calls, size / 4 + 2);
        uint8_t* p = out.data();
        uint32_t left = room;
        uint32_t before = ctx->streamPos;
        int r = Mp3DecodeFrame(ctx.get(), &p, &left);
        ASSERT_TRUE(r == 1 || r == 0 || r == -2) << r;
        ASSERT_EQ(uint32_t(p - out.data()), room - left);
        for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << "written past the room";
        if (r == 0 && ctx->streamPos == before) break; // no frame found: the end
    }
}

TEST(Mp3Robust, DamagedStreamsEndingAtAPageWithoutAccess) {
    Mp3Startup();
    std::vector<std::vector<uint8_t>> samples;
    for (const char* name : {"joint44", "stereo44crc", "joint22", "mono8", "vbr44"}) {
        std::string s = Mp3RefFile(std::string(name) + ".mp3");
        ASSERT_FALSE(s.empty()) << name;
        samples.emplace_back(s.begin(), s.begin() + std::min<size_t>(s.size(), 6000));
    }
    // Hand-made frames: intensity stereo, mixed blocks, switches of channel count and rate.
    samples.push_back(FromText(
        "amp 1152 576\nframe 1 44100 joint ext=3\ngranule 0 0 gain=200 block=2 mixed=1\nlines 0 5 -3 2 1 15\n"
        "granule 0 1 sfc=15 block=2 mixed=1\nsf 1 2 3 4 5 6 7 1 2 3 4 5 6 7 1 2 3\n"
        "granule 1 0 gain=190 block=1\ntone 70 20\ngranule 1 1 block=3\ncount1 1 -1 0 1\n"
        "frame 1 44100 mono\ngranule 0 0 gain=210\ntone 3 200\nframe 1 48000 stereo\n"
        "bytes FF FB FF 00 FF FA\nframe 1 44100 joint ext=1 crc=auto begin=40\ngranule 0 0 gain=180\ntone 100 1000\n"));
    samples.push_back(FromText(
        "frame 2 22050 joint ext=1\ngranule 0 0 gain=210 sfc=300\ntone 100 7\ngranule 0 1 sfc=259\nsf 3 3 3 7 7 7 1\n"
        "frame 2.5 8000 mono\nframe 2 22050 dual\ngranule 0 0 gain=190 block=2 subgain=1,2,3\nlines 0 1 2 3\n"));
    HvFenced guard(64 * 1024);
    ASSERT_TRUE(guard.Ok());
    HvFuzz fuzz(0x3D3A);
    uint32_t iterations = fuzz.Iterations(120);
    for (size_t k = 0; k < samples.size(); ++k) {
        // Every cut of the sample, then seeded mutations.
        for (size_t cut = 0; cut <= samples[k].size(); cut += 97) {
            std::vector<uint8_t> b(samples[k].begin(), samples[k].begin() + cut);
            SCOPED_TRACE("sample " + std::to_string(k) + " cut at " + std::to_string(cut));
            DecodeGuarded(guard.Place(b), uint32_t(b.size()), 4608);
        }
        for (uint32_t i = 0; i < iterations; ++i) {
            std::vector<uint8_t> b = fuzz.Mutate(samples[k]);
            SCOPED_TRACE("sample " + std::to_string(k) + " " + fuzz.Describe(i));
            DecodeGuarded(guard.Place(b), uint32_t(b.size()), i % 3 ? 4608 : 2304);
            if (HasFatalFailure()) return;
        }
    }
}

HV_CHILD_CASE(Mp3OpenBeforeStartup) {
    Mp3Context* ctx = new Mp3Context;
    uint8_t data[4] = {};
    Mp3Open(ctx, data, sizeof data, nullptr);
}
HV_CHILD_CASE(Mp3OpenNullContext) {
    Mp3Startup();
    uint8_t data[4] = {};
    Mp3Open(nullptr, data, sizeof data, nullptr);
}
HV_CHILD_CASE(Mp3OpenNullData) {
    Mp3Startup();
    Mp3Open(new Mp3Context, nullptr, 0, nullptr);
}
HV_CHILD_CASE(Mp3DecodeBeforeStartup) {
    uint8_t* p = nullptr;
    uint32_t room = 0;
    Mp3DecodeFrame(new Mp3Context, &p, &room);
}
HV_CHILD_CASE(Mp3DecodeNullRoom) {
    Mp3Startup();
    uint8_t* p = nullptr;
    Mp3DecodeFrame(new Mp3Context, &p, nullptr);
}
HV_CHILD_CASE(Mp3FrameBytesThreeChannels) { Mp3FrameBytes(44100, 3, 2); }
HV_CHILD_CASE(Mp3FrameBytesOneByteSamples) { Mp3FrameBytes(44100, 2, 1); }

TEST(Mp3Robust, OnlyTheCallersContractAsserts) {
    HvExpectAsserts({{"Mp3OpenBeforeStartup", "Mp3Api", 210},
                     {"Mp3OpenNullContext", "Mp3Api", 211},
                     {"Mp3OpenNullData", "Mp3Api", 211},
                     {"Mp3DecodeBeforeStartup", "Mp3Api", 320},
                     {"Mp3DecodeNullRoom", "Mp3Api", 321},
                     {"Mp3FrameBytesThreeChannels", "Mp3Api", 400},
                     {"Mp3FrameBytesOneByteSamples", "Mp3Api", 401}});
}

} // namespace
