// The decoder against reference PCM: streams that lame made over every rate and channel mode,
// decoded by mpg123. The same sample count and every sample within 1 unit of the reference
// (the two decoders round differently).
#include "Engine/Snd/Mp3.h"
#include "tests/Snd/Mp3TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The name is the stem of both the .mp3 and the .pcm file; rate and channels are what the opened
// stream must report.
struct RefCase {
    const char* name;
    uint32_t rate;
    uint32_t channels;
};

const RefCase kCases[] = {
    {"joint44", 44100, 2},   {"stereo44crc", 44100, 2}, {"mono48", 48000, 1},  {"dual32", 32000, 2},
    {"clip44", 44100, 2},    {"vbr44", 44100, 2},       {"silence44", 44100, 2}, {"joint22", 22050, 2},
    {"mono24", 24000, 1},    {"stereo16crc", 16000, 2}, {"mono11", 11025, 1},  {"joint12", 12000, 2},
    {"mono8", 8000, 1},      {"joint8", 8000, 2},
};

TEST(Mp3Reference, MatchesTheReferenceDecoder) {
    Mp3Startup();
    auto ctx = std::make_unique<Mp3Context>();
    for (const RefCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string mp3 = Mp3RefFile(std::string(c.name) + ".mp3");
        std::string pcm = Mp3RefFile(std::string(c.name) + ".pcm");
        ASSERT_FALSE(mp3.empty());
        ASSERT_FALSE(pcm.empty());
        uint8_t format[18] = {};
        // This call is only for the format record; Mp3DecodeAll below opens the stream itself.
        ASSERT_EQ(Mp3Open(ctx.get(), mp3.data(), uint32_t(mp3.size()), reinterpret_cast<SndWaveFormat*>(format)), 1);
        EXPECT_EQ(format[2], c.channels);
        // The record is little-endian and these rates fit in three bytes: 44100 is 0xAC44, stored
        // as 44 AC 00.
        EXPECT_EQ(uint32_t(format[4] | format[5] << 8 | format[6] << 16), c.rate);
        std::vector<int16_t> got = Mp3DecodeAll(ctx.get(), mp3);
        const auto* want = reinterpret_cast<const int16_t*>(pcm.data());
        size_t count = pcm.size() / 2;
        // Counts samples of all channels together. It has to stop the test on a mismatch, because
        // the loop indexes both buffers up to count.
        ASSERT_EQ(got.size(), count);
        size_t worst = 0, worstAt = 0;
        for (size_t i = 0; i < count; ++i) {
            // The difference can reach 65535, too much for 16 bits, so it is taken in int.
            size_t d = size_t(std::abs(int(got[i]) - int(want[i])));
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        // Checking only the largest difference gives one message per stream instead of one per
        // sample.
        EXPECT_LE(worst, 1u) << "at sample " << worstAt << ": " << got[worstAt] << " against " << want[worstAt];
    }
}

} // namespace
