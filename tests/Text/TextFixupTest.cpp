// The language fixup on its own: tag positions, escapes, scans and what it logs; the text
// sources of the txt tool; and random input through the walker, the string-file checks, the
// fixup and the source parser.
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Os/OsWin.h"
#include "Text/TextApi.h"
#include "Text/TextFile.h"
#include "Text/TextLocal.h"
#include "tools/txt/TxtBuild.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

class TextFixupTest : public testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    // The fixup of one or more literal runs.
    std::wstring Fix(std::vector<std::wstring> runs, uint32_t language, uint32_t gender = 0) {
        // A run is wrapped as 3, its text, 1, and one 0 ends them all: the run "ab" goes in as 3,
        // a, b, 1, 0. Several runs make several items of one coded string, which lets a case put a
        // tag and its word in different items.
        std::vector<wchar_t> in;
        for (const std::wstring& r : runs) {
            in.push_back(3);
            in.insert(in.end(), r.begin(), r.end());
            in.push_back(1);
        }
        in.push_back(0);
        Array<wchar_t> out;
        // TextGetContext works on the current property context, so Fix relies on SetUp having made
        // one current.
        TextFixupRun(TextGetContext(), out, in.data(), language, gender);
        return std::wstring(out.Data());
    }
    PropContext* context = nullptr;
};

struct FixCase {
    const wchar_t* in;
    uint32_t language;
    uint32_t gender;
    const wchar_t* out;
};

TEST_F(TextFixupTest, Cases) {
    // A row gives the text, the language, the gender and the expected result; gender 1 picks the
    // feminine alternate. In "2[plur] apple[s] [b] pear[s]" the look back from the first [s] meets
    // [plur] and shows the s. The look back from the second stops at [b], so pear stays singular,
    // and [b] itself shows nothing, which leaves two blanks. In the second Korean row the syllable
    // before the blank ends in a consonant, so the particle takes its first form.
    const FixCase cases[] = {
        // Markers directly after a word are not markers.
        {L"apple[n]", 0, 0, L"apple[n]"},
        {L"Tag[n]", 3, 0, L"Tag"},
        {L"2[plur] Tag[n]", 3, 0, L"2 Tagn"},
        {L"Tag[sing][n]", 3, 0, L"Tag"},
        {L"[n]Tag", 3, 0, L"Tag"},
        // Escapes: a backslash shows the next character as it is.
        {L"\\[the] \\\\ \\]", 0, 0, L"[the] \\ ]"},
        {L"[unclosed", 0, 0, L"[unclosed"},
        {L"<c=@Warning>[the] x</c>", 0, 0, L"<c=@Warning>the x</c>"},
        // Feminine alternates replace the whole preceding word, escapes removed.
        {L"Guard-captain[f:\"cap\\\"tain\"]", 0, 0, L"Guard-captain"},
        {L"Guard-captain[f:\"cap\\\"tain\"]", 0, 1, L"Guard-cap\"tain"},
        // A Polish request takes the English entry.
        {L"[the] miecz", 9, 0, L"the miecz"},
        {L"[an] hour", 6, 0, L"a hour"},
        // The scans stop at an article or [b].
        {L"[the] [p]x [an] [proper]y", 0, 0, L"the x y"},
        {L"2[plur] apple[s] [b] pear[s]", 0, 0, L"2 apples  pear"},
        {L"[plur]pear[s]", 0, 0, L"pears"},
        {L"[le] [plur]ami", 2, 0, L"les ami"},
        {L"[le] 2[plur]", 2, 0, L"les 2"},
        {L"[un] ours[plur]", 2, 0, L"un(e) ours"},
        // Korean with no word before the particle.
        {L"[\xC774\xAC00]", 1, 0, L"\xC774(\xAC00)"},
        {L"\xAC80 [\xC744\xB97C]", 1, 0, L"\xAC80 \xC744"},
        // Italian onsets.
        {L"[un] [m]hotel", 4, 0, L"un hotel"},
        {L"[il] [m]psicologo", 4, 0, L"lo psicologo"},
        {L"[il] [m]xilofono", 4, 0, L"lo xilofono"},
        {L"[un] [f]isola", 4, 0, L"un'isola"},
        // Separators by the request's language.
        {L"1[sep]000", 3, 0, L"1.000"},
        {L"1[sep]000", 1, 0, L"1,000"},
        {L"[nosep] 1[sep]000", 0, 0, L" 1,000"}, // a blank between: the separator stays
        {L"[nosep]1[sep]000", 3, 0, L"1000"},
        {L"[nosep][b]1[sep]000", 3, 0, L"1.000"},
        {L"[nosep][the]1[sep]000", 0, 0, L"the1,000"}, // an article ends the look back too
        {L"[lbracket][null][rbracket]", 7, 0, L"[]"},
    };
    // The input is printed with the failure because the rows carry no name of their own.
    for (const FixCase& c : cases)
        EXPECT_EQ(Fix({c.in}, c.language, c.gender), c.out) << testing::PrintToString(std::wstring(c.in));
}

TEST_F(TextFixupTest, RunsOfSeveralItemsBreakWordsApart) {
    // Where two stored strings meet, a tag at the start of the second follows no word.
    EXPECT_EQ(Fix({L"sword", L"[s]"}, 0), L"sword[s]");
    // The runs are joined with nothing between them; the blank comes from the end of the first
    // run.
    EXPECT_EQ(Fix({L"[the] ", L"Avelmar"}, 0), L"the Avelmar");
}

// Tags are known by the hash of their name only: a name without quotation marks can share
// the hash of a quoted tag. Its quoted text is then empty, and nothing past the tag's own
// brackets is read (the input ends at an unreadable page here, so a read beyond its end
// ends the test program).
TEST_F(TextFixupTest, NamesThatShareAQuotedTagsHashReadNothingPastTheirBrackets) {
    // "4wj8dh" shares the hash of the plural alternate's name (one quotation mark).
    ASSERT_EQ(StrHashIW(L"4wj8dh"), StrHashIW(L"\""));
    // [p] asks for the plural, which replaces the word by its alternate. With the unquoted name
    // the alternate is empty, so "dogs" vanishes and the blank before it remains. The last row is
    // the same text with a real quoted alternate and shows "dog".
    const struct {
        const wchar_t* in;
        uint32_t language;
        uint32_t gender;
        const wchar_t* out;
    } cases[] = {
        {L"[p] dogs[4wj8dh]", 0, 0, L" "},
        {L"[p] dogs[4wj8dh] bark", 2, 0, L"  bark"},
        {L"[p] dogs[\"dog\"]", 0, 0, L" dog"},
    };
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    // Two pages are committed and the second is then closed to all access, so the input can be
    // laid directly against it.
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
    for (const auto& c : cases) {
        std::wstring text = std::wstring(1, wchar_t(3)) + c.in + wchar_t(1);
        // The offset counts wchar_t units, text plus terminator. The first row has 16 characters
        // and 2 run marks, so it starts 19 units before the closed page and its terminator is the
        // last unit that can be read.
        auto* in = reinterpret_cast<wchar_t*>(block + page) - (text.size() + 1);
        std::copy(text.begin(), text.end(), in);
        in[text.size()] = 0;
        Array<wchar_t> out;
        TextFixupRun(TextGetContext(), out, in, c.language, c.gender);
        EXPECT_EQ(std::wstring(out.Data()), c.out) << testing::PrintToString(std::wstring(c.in));
    }
    // MEM_RELEASE takes the base address with a size of 0 and frees both pages at once.
    VirtualFree(block, 0, MEM_RELEASE);
}

// Guards s_log, which the sink fills and the tests read. The log outlives a single test, so a test
// clears it before it adds the sink.
std::mutex s_logLock;
std::vector<std::wstring> s_log;
// Keeps a copy of the problem lines and drops the other levels, so unrelated messages do not
// disturb the counts below.
void Sink(int level, const wchar_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    if (level == LogProblem) s_log.push_back(text);
}

TEST_F(TextFixupTest, UnknownTagsAreLoggedAndShownAsWritten) {
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log.clear();
    }
    LogAddSink(&Sink);
    EXPECT_EQ(Fix({L"a [zz] b"}, 2), L"a [zz] b");
    // The sink comes off before the assertions, since a failed ASSERT leaves the test at once and
    // would otherwise leave the sink registered.
    LogRemoveSink(&Sink);
    std::lock_guard<std::mutex> guard(s_logLock);
    // One unknown tag logs two lines: the tag with its hash, language and position, then the text
    // it stands in.
    ASSERT_EQ(s_log.size(), 2u);
    EXPECT_EQ(s_log[0].find(L"Invalid text fixup [zz] hash "), 0u) << testing::PrintToString(s_log[0]);
    EXPECT_NE(s_log[0].find(L" language 2 position 1"), std::wstring::npos);
    EXPECT_EQ(s_log[1].find(L"in text string \""), 0u);
}

TEST_F(TextFixupTest, OnlyTheFirstUnknownTagsOfATextAreLogged) {
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log.clear();
    }
    std::wstring text;
    for (int i = 0; i < 1000; ++i) text += L"[zz]";
    LogAddSink(&Sink);
    EXPECT_EQ(Fix({text}, 0), text);
    LogRemoveSink(&Sink);
    std::lock_guard<std::mutex> guard(s_logLock);
    // Four tags are logged in full with two lines each, which makes 8, and the ninth line sums up
    // the other 1000 - 4 = 996. Entry 6 is therefore the first line of the fourth tag. The shown
    // text still holds all 1000 tags as written.
    ASSERT_EQ(s_log.size(), 9u);
    EXPECT_EQ(s_log[6].find(L"Invalid text fixup [zz] hash "), 0u);
    EXPECT_EQ(s_log[8], L"Text: 996 further invalid text fixups in the same text");
}

// ---- Random input ---------------------------------------------------------------------------

TEST_F(TextFixupTest, RandomCodedStringsNeverBreakTheWalker) {
    // The seed is fixed, so a failing string comes up again on the next run.
    std::mt19937 rng(27);
    const uint16_t units[] = {0, 1, 2, 3, 4, 10, 'a', 0x100, 0x101, 0x105, 0x107, 0x10A, 0x10D, 0x110, 0x7FFF, 0x8000,
                              0x8100, 0x8101, 0xFFFF};
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        // A string has 1 to 12 drawn units, and a 0 among them ends it early. The final 0 is added
        // apart, so the walker always meets a terminator.
        std::vector<wchar_t> s(1 + rng() % 12);
        for (wchar_t& c : s) c = wchar_t(units[rng() % (sizeof(units) / sizeof(units[0]))]);
        s.push_back(0);
        if (TextIsValid(s.data())) {
            ++valid;
            // Whatever the walker accepts, the builders take without complaint.
            TextConcat(TextEncode(1), s.data());
            // Without this the scratch buffers of the accepted strings would stay in use until the
            // end of the loop.
            TextRecycleBuffers();
        }
    }
    // Shows that enough strings got past the walker for the builders to be exercised at all.
    EXPECT_GT(valid, 50);
}

TEST_F(TextFixupTest, RandomTextNeverBreaksTheFixup) {
    std::mt19937 rng(6);
    const wchar_t chars[] = {L'[', L']', L'\\', L'"', L'<', L'>', L' ', L'a', L'e', L'h', L's', L'n', L'f', L'p', L':',
                             L'1', L'8', L'.', 0xAC00, 0xAC01, L'%', 10, 12, 0xE9};
    const wchar_t* words[] = {L"[the]", L"[an]", L"[un]", L"[le]", L"[il]", L"[el]", L"[der]", L"[ein]", L"[s]", L"[e]",
                              L"[i]", L"[_]", L"[al]", L"[x]", L"[p]", L"[f]", L"[m]", L"[u]", L"[proper]", L"[plur]",
                              L"[sing]", L"[sep]", L"[nosep]", L"[b]", L"[f:\"q\"]", L"[\"q\"]", L"[pl:\"q\"]",
                              L"[\xC774\xAC00]", L"[\xC73C\xB85C\xB85C]", L"[a6jb92x]"};
    for (int i = 0; i < 3000; ++i) {
        std::wstring text;
        // Draws 1 to 16 pieces, about a third of them whole tags. Single characters alone would
        // seldom spell a known tag.
        for (int k = rng() % 16; k >= 0; --k) {
            if (rng() % 3 == 0) text += words[rng() % (sizeof(words) / sizeof(words[0]))];
            else text += chars[rng() % (sizeof(chars) / sizeof(chars[0]))];
        }
        // The text goes in as two runs, so the scans also meet an item boundary. The result is not
        // compared: what counts is that the fixup returns.
        for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) Fix({text, text}, language, rng() % 2);
    }
}

TEST(TextFileRandom, RandomRecordsAreCheckedWithoutFault) {
    std::mt19937 rng(103);
    Array<wchar_t> text;
    Array<uint8_t> work;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> b(rng() % 24);
        for (uint8_t& x : b) x = uint8_t(rng());
        // The first two bytes are the record's size, low byte first. Random bytes would seldom
        // match the true size, so about half the records get it written in; at most 23 bytes are
        // drawn, so the high byte is 0.
        if (b.size() >= 2 && rng() % 2) b[0] = uint8_t(b.size()), b[1] = 0;
        if (b.size() >= 5 && rng() % 2) b[4] = uint8_t(1 + rng() % 16);
        TextFileCheck(b.data(), uint32_t(b.size()), 3);
        // Unpacking is tried from 6 bytes on. The text array is kept between rounds, so after a
        // skipped record the loop below looks at the earlier text again.
        if (b.size() >= 6) TextFileUnpackString(b.data(), uint32_t(b.size()), rng() % 2 ? rng() : 0, text, work);
        // Whatever unpacks is text: no grammar units, terminated.
        for (uint32_t k = 0; k + 1 < text.Count(); ++k) ASSERT_GE(uint16_t(text[k]), 10);
    }
}

TEST(TextFileRandom, RandomTextsRoundTripWithAndWithoutKey) {
    std::mt19937 rng(104);
    Array<wchar_t> text;
    Array<uint8_t> work;
    for (int i = 0; i < 3000; ++i) {
        std::wstring s;
        // The base starts at 10, which keeps the grammar units out. The offset range goes from 1
        // to 2048 values, so texts run from one repeated character to a wide spread, with common
        // characters mixed in.
        uint32_t base = 10 + rng() % 0xF000;
        for (int k = rng() % 40; k > 0; --k) {
            uint32_t c = rng() % 3 == 0 ? uint32_t(kTextFileCommonChars[rng() % 31]) : base + rng() % (1u << (rng() % 12));
            s += wchar_t(c > 0xFFFF ? 0xFFFF : c);
        }
        // Key 0 packs without a key, which about half the texts use.
        uint64_t key = rng() % 2 ? (uint64_t(rng()) << 32 | rng()) : 0;
        Array<uint8_t> record;
        ASSERT_TRUE(TextFilePackString(record, s.c_str(), key));
        ASSERT_EQ(TextFileCheck(record.Data(), record.Count(), 1), 1u);
        ASSERT_TRUE(TextFileUnpackString(record.Data(), record.Count(), key, text, work));
        EXPECT_EQ(std::wstring(text.Data()), s);
    }
}

} // namespace

namespace {

// Lines count from 1, and the first bad one is reported. With 1024 strings to a file, id 101376 is
// 99 * 1024, the first id past the last file. The key that is too long has 17 hexadecimal digits,
// one more than 64 bits hold.
TEST(TxtSource, LinesAndTheirErrors) {
    struct Case {
        const char* source;
        uint32_t line; // 0: accepted
    } cases[] = {
        {"\xEF\xBB\xBF# a comment\r\nlanguage 2\r\n\r\n7 un texte\r\n8 key=ff chiffr\xC3\xA9\n", 0},
        {"language 0\n1 a\\nb\n", 0},
        {"1 before the language\n", 1},
        {"language 11\n", 1},
        {"language 0\nlanguage 2\n", 2},
        {"language 0\n5 a\n5 b\n", 3},
        {"language 0\n101376 beyond the last file\n", 2},
        {"language 0\n99999999999999999999999 x\n", 2},
        {"language 0\n1 key=12345678901234567 too long a key\n", 2},
        {"language 0\n1 key=xyz not hexadecimal\n", 2},
        {"language 0\n1 bad \xC3 byte\n", 2},
        {"language 0\n1 tab\there\n", 2},
        {"# nothing\n", 1},
    };
    for (const Case& c : cases) {
        TxtSource source;
        uint32_t line = 0;
        std::string error;
        bool ok = TxtParse(c.source, source, &line, &error);
        EXPECT_EQ(ok, c.line == 0) << c.source << " " << error;
        if (!ok) {
            EXPECT_EQ(line, c.line) << c.source;
            EXPECT_FALSE(error.empty());
        }
    }
    TxtSource source;
    uint32_t line = 0;
    std::string error;
    // The first source is parsed again for its values: the byte-order mark and the carriage
    // returns are gone, key=ff is read as hexadecimal, and the two bytes C3 A9 become the one
    // character E9.
    ASSERT_TRUE(TxtParse(cases[0].source, source, &line, &error));
    EXPECT_EQ(source.language, 2u);
    EXPECT_EQ(source.strings.at(7).text, L"un texte");
    EXPECT_EQ(source.strings.at(8).key, 0xFFu);
    EXPECT_EQ(source.strings.at(8).text, L"chiffr\x00E9");
}

TEST(TxtSource, RandomSourcesAreParsedWithoutFault) {
    std::mt19937 rng(105);
    // The pieces join into nearly valid rows as well as nonsense. 4294967296 is 2^32, one past the
    // largest 32-bit id, and C3 without its second byte is a cut UTF-8 sequence.
    const char* pieces[] = {"language ", "0", "17", "12", " ", "\n", "\r\n", "key=", "ff", "#", "\\n", "\xC3\xA9",
                            "\xC3", "\xFF", "[the]", "%num1%", "4294967296", "1024"};
    for (int i = 0; i < 5000; ++i) {
        std::string s;
        for (int k = rng() % 20; k > 0; --k) s += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        TxtSource source;
        uint32_t line = 0;
        std::string error;
        if (TxtParse(s, source, &line, &error)) {
            std::map<uint32_t, std::vector<uint8_t>> files;
            // The accepted texts are far too short to break the record limit, so building them
            // must succeed.
            EXPECT_TRUE(TxtBuildFiles(source, files, &error));
        }
    }
}

} // namespace
