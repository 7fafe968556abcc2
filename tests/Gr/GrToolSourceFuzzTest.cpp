// The mat and fnt tools' description parsers against damaged descriptions: mutated valid
// descriptions and a table of hostile ones are refused with the line and a cause, never with a
// crash; what is accepted builds a file that the tool's own dump reads back (mat) or that the
// renderer's record check accepts glyph by glyph (fnt).
#include "Engine/Gr/FntRle.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvPrintable.h"
#include "tools/fnt/FntBuild.h"
#include "tools/mat/MatBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sample uses every kind of statement once or more (texture, coords, transforms, sort, flags,
// stage, chunk, masks), so that mutations land in many different branches of the parser. It must
// stay valid itself: the file-mutation test below asserts that it parses and starts from the file
// it builds.
const char kMatDescription[] = "# two textures, the second a cube texture resident from quality 2 on\n"
                               "texture\n"
                               "texture cube qualities=23\n"
                               "coords 2\n"
                               "transforms 1\n"
                               "sort 4\n"
                               "flags 0x80\n"
                               "stage op=0 coord=0 transform=-1 texture=0\n"
                               "stage op=4 coord=1 transform=0 flags=0x400 texture=1\n"
                               "chunk DX9S 0100000002000000\n"
                               "chunk ABCD 00ff\n"
                               "masks 1 2 3 0xffffffff\n";

// Three glyphs of different sizes cover the ways a glyph is written: with a code and a top, with a
// top and a mode, and with a mode alone and a trailing comment. Each mode fits its pixels, since a
// mode that cannot hold them is refused, as with mode=0 and a pixel 5 in the hostile table below.
const char kFntDescription[] = "first 0x41\n"
                               "line 12\n"
                               "glyph 0x41 top=2\n"
                               "..FF..\n"
                               ".F..F.\n"
                               "FFFFFF\n"
                               "F....F\n"
                               "glyph top=1 mode=1\n"
                               ".5A.\n"
                               "5..5\n"
                               "AFFA\n"
                               "glyph mode=15  # a comment\n"
                               "FF\n"
                               ".F\n";

// A dump that succeeds describes a file that builds again and dumps the same way.
void ExpectDumpRoundTrips(const std::vector<uint8_t>& file) {
    std::string text, error;
    // A refusal also passes here, because the callers hand in arbitrary damaged bytes; only its
    // message is checked. A caller that needs the dump to succeed has to assert that itself before
    // calling.
    if (!MatDump(file.data(), file.size(), &text, &error)) {
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(HvPrintable(error)) << error;
        return;
    }
    MatDescription again;
    // ASSERT returns from this helper only, not from the calling test, so the callers' loops look
    // at HasFailure after each call.
    ASSERT_TRUE(MatParse(text, "", &again, &error)) << error << "\n" << text;
    std::vector<uint8_t> rebuilt = MatBuild(again);
    std::string text2;
    ASSERT_TRUE(MatDump(rebuilt.data(), rebuilt.size(), &text2, &error)) << error;
    // The texts are compared, not the files: damaged bytes that MatBuild would write differently
    // still pass as long as their description is stable.
    EXPECT_EQ(text2, text);
}

} // namespace

TEST(MatToolSource, MutatedDescriptionsAreRefusedOrBuildDumpableFiles) {
    // The minus one drops the terminating zero of the literal, which would otherwise become part
    // of the text to mutate.
    const std::vector<uint8_t> sample(kMatDescription, kMatDescription + sizeof kMatDescription - 1);
    HvFuzz fuzz(0x3A7);
    // Counts accepted descriptions, because a parser that refused everything would get through the
    // loop without a failure.
    uint32_t built = 0;
    for (uint32_t i = 0; i < HvFuzz::Iterations(3000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        MatDescription d;
        std::string error;
        // Starts as true, so the printable check below applies only when the parser has explicitly
        // set it to false.
        bool fileError = true;
        if (!MatParse(std::string(bytes.begin(), bytes.end()), "", &d, &error, &fileError)) {
            // rfind with start position 0 can match only at the front, so this is a prefix test: 0
            // when the message begins with "line ", npos otherwise.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
            // Damaged input can be long, so the message has a cap whatever it quotes. On failure
            // only its first 80 bytes are printed, to keep the log short.
            EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
            EXPECT_TRUE(fileError || HvPrintable(error)) << error;
            continue;
        }
        ++built;
        std::vector<uint8_t> file = MatBuild(d);
        // A file with its own signature and version is one the dump must read.
        if (d.signature == "TMAT" && d.version == 4) {
            std::string text;
            EXPECT_TRUE(MatDump(file.data(), file.size(), &text, &error)) << error;
        }
        // Runs for every accepted description, including those whose signature or version was
        // mutated; for these a refusal by the dump is a valid result.
        ExpectDumpRoundTrips(file);
        // Stops at the first bad input; later iterations would mostly bury the trace that
        // identifies it.
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(built, 100u);
}

// Here the damage is done to the built binary instead of the text, so the dump meets bytes that
// MatBuild might never write.
TEST(MatToolSource, MutatedFilesDumpToDescriptionsThatBuildAgain) {
    MatDescription d;
    std::string error;
    ASSERT_TRUE(MatParse(kMatDescription, "", &d, &error)) << error;
    const std::vector<uint8_t> good = MatBuild(d);
    HvFuzz fuzz(0x3A8);
    for (uint32_t i = 0; i < HvFuzz::Iterations(3000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        ExpectDumpRoundTrips(fuzz.Mutate(good));
        if (testing::Test::HasFailure()) break;
    }
}

TEST(MatToolSource, HostileInputIsRefused) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Some literals are split in two because a hex escape takes all hex digits that follow it:
    // unsplit, the C after \x01 would become part of the escape. The value 4294967296 is 2 to the
    // power 32, the first that no longer fits in 32 bits.
    const Case descriptions[] = {
        {"a tag with a control character", "chunk AB\x01" "C 00\n"},
        {"a tag of bytes that are not ASCII", "chunk \xC3\xA9" "AB 00\n"},
        {"a value past 32 bits", "version 4294967296\n"},
        {"a value of many digits", "coords " + std::string(5000, '9') + "\n"},
        {"a very long statement", std::string(100000, 's') + "\n"},
        {"a terminal escape in a word", "\x1B[2Jcoords 1\n"},
        {"a shader file that is the console", "dx9s CON\n"},
        {"a shader file that is a device in a folder", "dx9s sub/nul.bin\n"},
        {"a shader file that is a port", "dx9s c:\\com1\n"},
        {"an odd number of hex digits", "chunk ABCD 0\n"},
        {"33 stages", std::string("texture\n") + [] {
             std::string s;
             for (int i = 0; i < 33; ++i) s += "stage op=1\n";
             return s;
         }()},
        {"33 texture lines", [] {
             std::string s;
             for (int i = 0; i < 33; ++i) s += "texture\n";
             return s;
         }()},
    };
    for (const Case& c : descriptions) {
        SCOPED_TRACE(c.name);
        MatDescription d;
        std::string error;
        // The optional fileError argument is left out here, and the printable check below holds
        // for all rows, those naming a shader file included.
        EXPECT_FALSE(MatParse(c.text, "", &d, &error));
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
        EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
        EXPECT_TRUE(HvPrintable(error)) << error;
    }
    // A chunk tag with '#' cannot be written in a description (it would start a comment): the
    // dump refuses the file instead of printing a description that does not build.
    MatDescription d;
    std::string error, text;
    ASSERT_TRUE(MatParse("chunk DX9S 0102\n", "", &d, &error)) << error;
    std::vector<uint8_t> file = MatBuild(d);
    // The chunk's tag starts 10 bytes before the end of the file, so index size - 10 + 2 is its
    // third letter, the 9. The offset depends on this chunk being the last one and carrying two
    // data bytes.
    file[file.size() - 10 + 2] = '#'; // "DX#S"
    EXPECT_FALSE(MatDump(file.data(), file.size(), &text, &error)) << text;
    EXPECT_NE(error.find("has a tag a description cannot hold"), std::string::npos) << error;
    // With a control character beside the '#', the message does not quote the tag.
    file[file.size() - 10 + 3] = '\x1B'; // "DX#\x1B"
    EXPECT_FALSE(MatDump(file.data(), file.size(), &text, &error)) << text;
    EXPECT_TRUE(HvPrintable(error)) << error;
}

TEST(FntToolSource, MutatedDescriptionsAreRefusedOrEncodeRecordsTheRendererReads) {
    const std::vector<uint8_t> sample(kFntDescription, kFntDescription + sizeof kFntDescription - 1);
    HvFuzz fuzz(0xF47);
    uint32_t built = 0;
    for (uint32_t i = 0; i < HvFuzz::Iterations(10000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        FntToolFont font;
        std::string error;
        std::vector<uint8_t> out;
        // The encoder runs only if the parser accepted the text, and error holds the message of
        // whichever step refused. No "line " prefix is required, since the encoder's refusals name
        // a glyph instead.
        if (!FntToolParse(std::string(bytes.begin(), bytes.end()), &font, &error) ||
            !FntToolEncode(font, &out, &error)) {
            EXPECT_FALSE(error.empty());
            EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
            EXPECT_TRUE(HvPrintable(error)) << error;
            continue;
        }
        ++built;
        // The renderer's check takes every record whole, one per glyph.
        uint32_t at = 0;
        for (size_t g = 0; g < font.glyphs.size(); ++g) {
            FntGlyphEntry e{};
            const char* why = nullptr;
            // The result is the length of the record at offset at, or 0 for a refusal, so adding
            // it moves on to the next glyph. The assert comes first because a 0 would leave the
            // offset standing still.
            uint32_t size = FntGlyphParse(out.data(), uint32_t(out.size()), at, 0, &e, &why);
            ASSERT_NE(size, 0u) << "glyph " << g << ": " << (why ? why : "");
            at += size;
        }
        // Together with one accepted record per glyph, this proves that nothing is left over after
        // the last record.
        EXPECT_EQ(at, out.size());
        // The tool's decoder gives the same glyphs, and their description encodes the same bytes.
        FntToolFont back;
        ASSERT_TRUE(FntToolDecode(out.data(), out.size(), font.first, &back, &error)) << error;
        // The loop below indexes back.glyphs with the count of font.glyphs, so the counts must
        // agree first.
        ASSERT_EQ(back.glyphs.size(), font.glyphs.size());
        for (size_t g = 0; g < font.glyphs.size(); ++g) {
            EXPECT_EQ(back.glyphs[g].rows, font.glyphs[g].rows) << g;
            EXPECT_EQ(back.glyphs[g].top, font.glyphs[g].top) << g;
        }
        FntToolFont again;
        std::vector<uint8_t> out2;
        // The path is bytes, decoded font, text, font again, bytes again. Comparing out2 with out
        // also catches a difference in anything stored besides rows and top.
        ASSERT_TRUE(FntToolParse(FntToolDescribe(back), &again, &error)) << error;
        ASSERT_TRUE(FntToolEncode(again, &out2, &error)) << error;
        EXPECT_EQ(out2, out);
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(built, 100u);
}

TEST(FntToolSource, MutatedRangeFilesDumpToDescriptionsThatBuildAgain) {
    FntToolFont font;
    std::string error;
    std::vector<uint8_t> good;
    ASSERT_TRUE(FntToolParse(kFntDescription, &font, &error) && FntToolEncode(font, &good, &error)) << error;
    HvFuzz fuzz(0xF48);
    uint32_t dumped = 0;
    for (uint32_t i = 0; i < HvFuzz::Iterations(5000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(good);
        FntToolFont back;
        // The input is binary, so a refusal has to give a byte position where the text parser
        // would give a line.
        if (!FntToolDecode(bytes.data(), bytes.size(), font.first, &back, &error)) {
            EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
            continue;
        }
        ++dumped;
        // What the dump prints builds glyphs that decode to the same pixels.
        FntToolFont again, twice;
        std::vector<uint8_t> out;
        // The new bytes are not compared with the mutated ones, so a file that stores the same
        // pixels another way still passes. The glyphs' rows are compared after one more encode and
        // decode.
        ASSERT_TRUE(FntToolParse(FntToolDescribe(back), &again, &error)) << error;
        ASSERT_TRUE(FntToolEncode(again, &out, &error)) << error;
        ASSERT_TRUE(FntToolDecode(out.data(), out.size(), font.first, &twice, &error)) << error;
        ASSERT_EQ(twice.glyphs.size(), back.glyphs.size());
        for (size_t g = 0; g < back.glyphs.size(); ++g) EXPECT_EQ(twice.glyphs[g].rows, back.glyphs[g].rows) << g;
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(dumped, 100u);
}

TEST(FntToolSource, HostileDescriptionsAreRefusedWithTheLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* line; // "line N", or the whole message when no line applies
    };
    const Case cases[] = {
        {"empty", "", "no first statement"},
        {"bytes that are not text", "first 1\nglyph\n\xFF\xFE\n", "line 3"},
        {"a code point past 16 bits", "first 0x10000\n", "line 1"},
        {"a number of many digits", "first " + std::string(5000, '1') + "\n", "line 1"},
        {"glyphs past the last code point", "first 0xFFFF\nglyph\nF\nglyph\nF\n", "line 4"},
        {"a row of 129 pixels", "first 1\nglyph\n" + std::string(129, 'F') + "\n", "line 3"},
        {"129 rows", "first 1\nglyph\n" + [] {
             std::string s;
             for (int i = 0; i < 129; ++i) s += "F\n";
             return s;
         }(), "line 131"},
        {"a top of 128", "first 1\nglyph top=128\nF\n", "line 2"},
        {"a mode that cannot hold the pixels", "first 1\nglyph mode=0\n5\n", "glyph 1: mode 0"},
        {"a glyph without rows", "first 1\nglyph\nglyph\nF\n", "line 2"},
        {"a very long statement", "first 1\n" + std::string(100000, 'g') + "\n", "line 2"},
        {"a terminal escape in a word", "first 1\n\x1B[2J\n", "line 2"},
        {"a glyph taller than the line", "first 1\nline 1\nglyph top=1\nF\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FntToolFont font;
        std::string error;
        std::vector<uint8_t> out;
        // Either step may refuse, so a row of the table need not say which one does.
        bool ok = FntToolParse(c.text, &font, &error) && FntToolEncode(font, &out, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << error.substr(0, 80);
        EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
        EXPECT_TRUE(HvPrintable(error)) << error;
    }
}
