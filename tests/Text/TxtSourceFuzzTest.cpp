// The txt tool's source parser against damaged sources: mutated valid sources and a table of
// hostile ones are refused with the line and a cause, never with a crash; what is accepted
// builds string files whose every record checks and unpacks to the source's text. (The table
// of ordinary errors is in TextFixupTest.cpp.)
#include "Const/ConstText.h"
#include "Text/TextFile.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvPrintable.h"
#include "tools/txt/TxtBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers what a valid source may hold, so that mutations start close to each rule: a byte-order
// mark, both line endings, an indented id, escapes, keys, ids out of order, and an id without
// text. Ids 1023 and 1024 lie on either side of a file boundary.
const char kSource[] = "\xEF\xBB\xBF# sample strings\r\n"
                       "language 0\n"
                       "1 You have %num1% sword[s].\n"
                       "2 [an] %str1%\\nsecond line\n"
                       "   3 indented id\n"
                       "7 \\[the] is text\n"
                       "1023 the last of the first file\n"
                       "1024 the first of the second file\n"
                       "40 key=0123456789abcdef enciphered text\n"
                       "41 key=1 K\xC3\xB6nig \xE2\x82\xAC\n"
                       "42\n";

// Walks the records of a file by their sizes and compares them with the source. Record k of file n
// is id n * 1024 + k, so id 1024 is record 0 of file 1. A failed ASSERT leaves this helper but not
// its caller, which has to ask for failures itself.
void ExpectFilesHoldTheSource(const TxtSource& source, const std::map<uint32_t, std::vector<uint8_t>>& files) {
    Array<wchar_t> text;
    Array<uint8_t> work;
    for (const auto& [index, data] : files) {
        // The check comes first because the walk below relies on the sizes it finds in the data.
        ASSERT_EQ(TextFileCheck(data.data(), uint32_t(data.size()), kConstTextStringsPerFile), kConstTextStringsPerFile);
        uint32_t at = 0;
        for (uint32_t k = 0; k < kConstTextStringsPerFile; ++k) {
            // The size is stored low byte first and counts its own two bytes, so adding it to the
            // offset leads to the next record: bytes 10 01 mean 0x110, 272 bytes on.
            uint32_t size = data[at] | data[at + 1] << 8;
            auto it = source.strings.find(index * kConstTextStringsPerFile + k);
            if (it != source.strings.end() && !it->second.text.empty()) {
                ASSERT_TRUE(TextFileUnpackString(data.data() + at, size, it->second.key, text, work)) << k;
                EXPECT_EQ(std::wstring(text.Data()), it->second.text) << k;
            }
            at += size;
        }
    }
}

} // namespace

TEST(TxtSourceFuzz, MutatedSourcesAreRefusedOrBuildCheckedFiles) {
    // The terminator of the literal is left out, since a zero byte in a source is refused as a
    // control character.
    const std::vector<uint8_t> sample(kSource, kSource + sizeof kSource - 1);
    HvFuzz fuzz(0x7A7);
    uint32_t built = 0;
    for (uint32_t i = 0; i < HvFuzz::Iterations(5000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        std::string text(bytes.begin(), bytes.end());
        TxtSource source;
        uint32_t line = 0;
        std::string error;
        if (!TxtParse(text, source, &line, &error)) {
            EXPECT_FALSE(error.empty());
            EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
            EXPECT_TRUE(HvPrintable(error)) << error;
            // One more than the line feeds, because the last line may end without one. It is the
            // upper bound for the reported line.
            uint32_t lines = 1;
            for (char c : text) lines += c == '\n';
            EXPECT_LE(line, lines);
            continue;
        }
        std::map<uint32_t, std::vector<uint8_t>> files;
        // A source that parses may still be refused here, for instance for a text too long for its
        // record, but then with a cause.
        if (!TxtBuildFiles(source, files, &error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++built;
        ExpectFilesHoldTheSource(source, files);
        // Stops at the first bad input, whose trace is enough to repeat it.
        if (testing::Test::HasFailure()) break;
    }
    // Makes sure the mutations leave enough valid sources for the file comparison to mean
    // something.
    EXPECT_GT(built, 100u);
}

TEST(TxtSourceFuzz, HostileSourcesAreRefusedWithTheLineAndCause) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t line;
        const char* cause;
    };
    const std::string lang = "language 0\n";
    // 18446744073709551616 is 2^64 and would wrap to language 0, a valid one. C0 AF is a two-byte
    // form of the slash, and ED A0 80 encodes U+D800. The zero-byte row passes its length of 6, as
    // the string would otherwise end at the zero.
    const Case cases[] = {
        {"empty", "", 0, "no language line"},
        {"a byte-order mark only", "\xEF\xBB\xBF", 0, "no language line"},
        {"a language row of many digits", "language 00000000000000000000000017\n", 1, "language row"},
        {"a language row past 64 bits", "language 18446744073709551616\n", 1, "language row"},
        {"a very long word", lang + std::string(100000, 'w') + " x\n", 2, "expected a string id"},
        {"a terminal escape in a word", lang + "\x1B[2J x\n", 2, "expected a string id"},
        {"a stray continuation byte", lang + "1 a\x80z\n", 2, "not valid UTF-8"},
        {"a cut sequence at the end", lang + "1 a\xE2\x82", 2, "not valid UTF-8"},
        {"an overlong form", lang + "1 \xC0\xAF\n", 2, "not valid UTF-8"},
        {"an encoded surrogate", lang + "1 \xED\xA0\x80\n", 2, "not valid UTF-8"},
        {"a five-byte lead", lang + "1 \xF8\x88\x80\x80\x80\n", 2, "not valid UTF-8"},
        {"a character past U+FFFF", lang + "1 \xF0\x9F\x98\x80\n", 2, "beyond U+FFFF"},
        {"a zero byte", lang + std::string("1 a\0b\n", 6), 2, "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxtSource source;
        uint32_t line = 0;
        std::string error;
        EXPECT_FALSE(TxtParse(c.text, source, &line, &error));
        EXPECT_EQ(line, c.line) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error.substr(0, 80);
        EXPECT_LE(error.size(), 200u) << error.substr(0, 80);
        EXPECT_TRUE(HvPrintable(error)) << error;
    }
    // A text too long for one record is refused when the files are built.
    TxtSource source;
    uint32_t line = 0;
    std::string error;
    std::string wide; // distinct characters across the CJK block: about 15 bits each
    // The step 7919 shares no factor with 0x5200, so the first 20992 characters are all different.
    // 40000 characters at about 15 bits come to some 75000 bytes, more than a 16-bit record size
    // can state.
    for (uint32_t k = 0; k < 40000; ++k) {
        uint32_t cp = 0x4E00 + (k * 7919) % 0x5200;
        wide += char(0xE0 | cp >> 12), wide += char(0x80 | (cp >> 6 & 0x3F)), wide += char(0x80 | (cp & 0x3F));
    }
    ASSERT_TRUE(TxtParse(lang + "1 " + wide + "\n", source, &line, &error)) << error;
    std::map<uint32_t, std::vector<uint8_t>> files;
    EXPECT_FALSE(TxtBuildFiles(source, files, &error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}
