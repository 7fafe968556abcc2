// The sound tool's stream writer and dump: any bytes dump to a description that builds the same
// bytes again, and damaged descriptions are refused with a line number, never anything worse.
#include "tests/Snd/Mp3TestUtil.h"
#include "tests/support/HvFuzz.h"
#include "tools/snd/SndBuild.h"

#include <gtest/gtest.h>

namespace {

// Checks that a stream and its text description carry the same bytes, and that the parser meets
// damage with a proper message. Samples feeds both tests: the heads of three reference files, then
// one stream built from text. The first test dumps each sample and its mutations, rebuilds the
// text and compares; the second mutates a description itself and inspects the error.
std::vector<std::vector<uint8_t>> Samples() {
    std::vector<std::vector<uint8_t>> out;
    for (const char* name : {"joint44", "stereo16crc", "mono8"}) {
        std::string s = Mp3RefFile(std::string(name) + ".mp3");
        EXPECT_FALSE(s.empty()) << name;
        // The cut ignores frame boundaries, so a sample may end inside a frame and the dump has to
        // carry that tail too.
        out.emplace_back(s.begin(), s.begin() + std::min<size_t>(s.size(), 3000));
    }
    // Must stay the fourth entry: the damage test takes its base text from samples[3].
    std::vector<uint8_t> made;
    std::string error;
    EXPECT_TRUE(SndMp3FromText("amp 5 7\nframe reserved 48000 dual pad=1 priv=1 copyright=1 original=1 emphasis=2\n"
                               "granule 1 1 block=3 subgain=7,0,1\ntone 9 -9\nbytes FF E0 12\n"
                               "frame 2.5 11025 joint ext=3 crc=auto begin=7 sidepriv=3\n",
                               &made, &error))
        << error;
    out.push_back(made);
    return out;
}

TEST(SndBuild, AnyBytesDumpToTheirOwnDescription) {
    HvFuzz fuzz(0x5B11D);
    std::vector<std::vector<uint8_t>> samples = Samples();
    uint32_t n = fuzz.Iterations(150);
    for (size_t k = 0; k < samples.size(); ++k)
        for (uint32_t i = 0; i < n; ++i) {
            // Round 0 runs the sample undamaged.
            std::vector<uint8_t> b = i ? fuzz.Mutate(samples[k]) : samples[k];
            SCOPED_TRACE("sample " + std::to_string(k) + " " + fuzz.Describe(i));
            std::string text, error;
            if (!SndMp3Dump(b.data(), b.size(), &text, &error)) {
                EXPECT_EQ(error, "no layer III frame found");
                continue;
            }
            std::vector<uint8_t> again;
            ASSERT_TRUE(SndMp3FromText(text, &again, &error)) << error;
            ASSERT_EQ(again, b);
        }
}

TEST(SndBuild, DamagedDescriptionsAreRefusedByLine) {
    std::string text, error;
    std::vector<std::vector<uint8_t>> samples = Samples();
    ASSERT_TRUE(SndMp3Dump(samples[3].data(), samples[3].size(), &text, &error)) << error;
    text += "frame 1 44100 joint ext=2\ngranule 0 0 gain=200 tables=13,13,13\nlines 0 1 -2 3\ncount1 1 0 -1 1\n"
            "granule 0 1 sfc=15\nsf 1 2 3\nrepeat 2\ntruncate 5000\n";
    std::vector<uint8_t> base(text.begin(), text.end());
    HvFuzz fuzz(0xDE5C);
    for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
        std::vector<uint8_t> b = fuzz.Mutate(base);
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> out;
        // Cleared so that a message from an earlier round can't satisfy the checks below.
        error.clear();
        if (!SndMp3FromText(std::string(b.begin(), b.end()), &out, &error)) {
            EXPECT_TRUE(error.rfind("line ", 0) == 0 || error.rfind("frame ", 0) == 0 ||
                        error == "the stream grows past 64 MiB")
                << error;
            // Without the cast, a byte such as 0xC3 would be negative where char is signed and
            // would fail as if it were a control character.
            for (char c : error) ASSERT_GE(uint8_t(c), 0x20) << "the message quotes a control character";
        }
    }
}

} // namespace
