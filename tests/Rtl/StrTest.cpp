// Narrow and wide string primitives: copy and append limits, search, compare rules, case
// folding, hashes, formatting into fixed buffers, tokens and UTF-8.
#include "Base/rtl/Str.h"
#include "Base/rtl/Mem.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ---- Copy and append ----------------------------------------------------------------------

struct CopyCase {
    // Room in the destination, in characters and including the terminator. Rows must stay below 8,
    // the length of the arrays in the test, because the last check there reads the element at
    // index size.
    uint32_t size;
    const wchar_t* expected; // null: nothing written
    // Characters copied without the terminator, so a cut copy reports what it wrote and not the
    // length of the source: size 3 gives "he" and 2.
    uint32_t count;
};

class StrCopyTest : public ::testing::TestWithParam<CopyCase> {};

// Both arrays start filled with '#', so an untouched element can be told from a written one. With
// size 0 there is no room even for a terminator, and the first element must still be '#'. With
// size 1 only the terminator is written.
TEST_P(StrCopyTest, CopiesAtMostSizeMinusOneAndTerminates) {
    const CopyCase& c = GetParam();
    wchar_t w[8];
    char a[8];
    std::fill(std::begin(w), std::end(w), L'#');
    std::fill(std::begin(a), std::end(a), '#');
    uint32_t n = StrCopyCountW(w, L"hello", c.size);
    StrCopyA(a, "hello", c.size);
    EXPECT_EQ(n, c.count);
    if (!c.expected) {
        EXPECT_EQ(w[0], L'#');
        EXPECT_EQ(a[0], '#');
        return;
    }
    EXPECT_STREQ(w, c.expected);
    // The expected text is narrowed character by character through the iterator constructor, which
    // works because the rows hold only ASCII.
    EXPECT_EQ(std::string(a), std::string(c.expected, c.expected + wcslen(c.expected)));
    EXPECT_EQ(w[c.size], L'#'); // nothing written past the size
}

// Size 6 is the exact fit for "hello", five characters and the terminator. Size 5 is the first
// that cuts, and size 7 shows that spare room changes neither the text nor the count.
INSTANTIATE_TEST_SUITE_P(Sizes, StrCopyTest,
                         ::testing::Values(CopyCase{0, nullptr, 0}, CopyCase{1, L"", 0},
                                           CopyCase{3, L"he", 2}, CopyCase{5, L"hell", 4},
                                           CopyCase{6, L"hello", 5}, CopyCase{7, L"hello", 5}));

TEST(Str, LengthAndBytes) {
    EXPECT_EQ(StrLenA(""), 0u);
    EXPECT_EQ(StrLenW(L"abc"), 3u);
    // The byte sizes include the terminator, unlike the lengths: three wide characters and the
    // terminator take 4 * 2 = 8 bytes, and an empty wide text still takes 2.
    EXPECT_EQ(StrBytesA("abc"), 4u);
    EXPECT_EQ(StrBytesW(L"abc"), 8u);
    EXPECT_EQ(StrBytesW(L""), 2u);
}

TEST(Str, AppendTruncatesAndTerminates) {
    wchar_t w[8] = L"abc";
    // The size is that of the whole destination, not of the room left. Three characters are
    // present and one place is kept for the terminator, so 8 - 3 - 1 = 4 characters of the source
    // fit.
    StrAppendW(w, L"defghij", 8);
    EXPECT_STREQ(w, L"abcdefg");
    char a[6] = "ab";
    StrAppendA(a, "cd", 6);
    EXPECT_STREQ(a, "abcd");
    StrAppendA(a, "xyz", 6);
    EXPECT_STREQ(a, "abcdx");
    StrAppendA(a, "more", 6); // already full
    EXPECT_STREQ(a, "abcdx");
    // A destination without a terminator inside its size is cut, never left unterminated.
    char full[4] = {'w', 'x', 'y', 'z'};
    // All four elements are in use, so the terminator has to replace the 'z', and nothing of the
    // source is added.
    StrAppendA(full, "q", 4);
    EXPECT_STREQ(full, "wxy");
}

TEST(Str, LowerFoldsAsciiOnly) {
    wchar_t w[16];
    // '@' and '[' are the direct neighbours of 'A' to 'Z' and catch a range check that is off by
    // one. 0xC9 stays as it is here, although StrCharLowerW turns it into 0xE9.
    StrCopyLowerW(w, L"AbZ\x00C9@[", 16);
    EXPECT_STREQ(w, L"abz\x00C9@[");
    StrCopyLowerW(w, L"ABCDEF", 4);
    EXPECT_STREQ(w, L"abc");
    wchar_t t[] = L"HELLO";
    StrLowerW(t, 4); // at most size - 1 characters
    // The fourth character is still 'L', so lowering in place stops at the limit without writing a
    // terminator there.
    EXPECT_STREQ(t, L"helLO");
}

TEST(Str, CharLowerWithLatin1Exceptions) {
    // Folding adds 0x20 to 'A' to 'Z' and to the accented capitals listed here, such as 0xC9 to
    // 0xE9. 0xD7, 0xD8 and 0xDE lie in or beside that range and must come back unchanged, as must
    // 0xBF and 0x100 outside it.
    const struct { wchar_t in, out; } cases[] = {
        {L'A', L'a'}, {L'Z', L'z'}, {L'a', L'a'}, {L'@', L'@'}, {L'[', L'['},
        {0xC0, 0xE0}, {0xC9, 0xE9}, {0xDD, 0xFD}, {0xD7, 0xD7}, {0xD8, 0xD8},
        {0xDE, 0xDE}, {0xBF, 0xBF}, {0x100, 0x100},
    };
    for (const auto& c : cases) EXPECT_EQ(StrCharLowerW(c.in), c.out) << std::hex << int(c.in);
}

TEST(Str, HexDigit) {
    EXPECT_EQ(StrHexDigit(0), '0');
    EXPECT_EQ(StrHexDigit(10), 'A');
    // Only the low four bits count: 0x1F gives the digit for 15, so a caller need not mask the
    // value first.
    EXPECT_EQ(StrHexDigit(0x1F), 'F');
}

// ---- Search -------------------------------------------------------------------------------

TEST(Str, FindCharStopsAtCountAndTerminator) {
    const wchar_t* t = L"abcabc";
    EXPECT_EQ(StrFindCharW(t, L'c'), t + 2);
    // A count of 2 covers indexes 0 and 1, and the first 'c' is at index 2, so it takes a count of
    // 3 to find it.
    EXPECT_EQ(StrFindCharW(t, L'c', 2), nullptr);
    EXPECT_EQ(StrFindCharW(t, L'c', 3), t + 2);
    // Searching for the zero character finds the terminator itself, which gives a pointer to the
    // end of the text. The search for the last character does the same below.
    EXPECT_EQ(StrFindCharW(t, 0), t + 6);
    EXPECT_EQ(StrFindCharW(t, L'x'), nullptr);
    // The search never looks past the terminator even with a larger count.
    const char block[] = {'a', 0, 'b', 0};
    EXPECT_EQ(StrFindCharA(block, 'b', 4), nullptr);
    EXPECT_EQ(StrFindLastCharA("a/b/c", '/'), static_cast<const char*>("a/b/c") + 3);
    const wchar_t* path = L"x\\y\\z";
    EXPECT_EQ(StrFindLastCharW(path, L'\\'), path + 3);
    EXPECT_EQ(StrFindLastCharW(path, L'/'), nullptr);
    EXPECT_EQ(StrFindLastCharW(path, 0), path + 5);
}

TEST(Str, FindPattern) {
    const char* t = "Hello World";
    EXPECT_EQ(StrFindA(t, "World"), t + 6);
    EXPECT_EQ(StrFindA(t, "world"), nullptr);
    EXPECT_EQ(StrFindIA(t, "wORLD"), t + 6);
    // An empty pattern matches at the start of the text instead of counting as not found.
    EXPECT_EQ(StrFindA(t, ""), t);
    EXPECT_EQ(StrFindA(t, "Worlds"), nullptr);
    const wchar_t* w = L"aaab";
    // The attempt at index 0 matches two characters and then fails on the third. The match at
    // index 1 is found only if the search resumes one character further on, not behind the part
    // already matched.
    EXPECT_EQ(StrFindW(w, L"aab"), w + 1);
    EXPECT_EQ(StrFindIW(w, L"AAB"), w + 1);
    EXPECT_EQ(StrFindIW(w, L"c"), nullptr);
}

// ---- Compare ------------------------------------------------------------------------------

struct CompareCase {
    const char* a;
    const char* b;
    // The most characters to compare. Zero makes any two texts equal, and a count beyond the
    // terminator has no effect because the comparison ends there.
    uint32_t count;
    // The expected values are exactly -1, 0 or 1. The test checks for equality and not just for
    // the sign, so returning a plain difference of two characters would fail.
    int plain;
    int folded;
};

class StrCompareTest : public ::testing::TestWithParam<CompareCase> {};

std::wstring Widen(const char* s) {
    std::wstring w;
    // The step through unsigned char keeps a byte above 0x7F at its value, 0xE9 as 0x00E9. A
    // direct cast from a signed char would give 0xFFE9.
    for (; *s; ++s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return w;
}

TEST_P(StrCompareTest, NarrowAndWideAgreeOnAscii) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(StrCompareA(c.a, c.b, c.count), c.plain);
    EXPECT_EQ(StrCompareIA(c.a, c.b, c.count), c.folded);
    // The temporary strings from Widen live until the end of the full expression, so the pointers
    // stay valid during the call. They must not be stored in a variable first.
    EXPECT_EQ(StrCompareW(Widen(c.a).c_str(), Widen(c.b).c_str(), c.count), c.plain);
    EXPECT_EQ(StrCompareIW(Widen(c.a).c_str(), Widen(c.b).c_str(), c.count), c.folded);
}

// The two "_" rows fix the direction of the folding. '_' is 0x5F, between 'A' (0x41) and 'a'
// (0x61), so the plain result changes with the case of the letter. The folded result is -1 in both
// rows, which holds only if letters are folded to lower case before they are compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrCompareTest,
    ::testing::Values(CompareCase{"abc", "abc", STR_COUNT_ALL, 0, 0},
                      CompareCase{"abc", "abd", STR_COUNT_ALL, -1, -1},
                      CompareCase{"ABC", "abd", STR_COUNT_ALL, -1, -1},
                      CompareCase{"abd", "ABC", STR_COUNT_ALL, 1, 1},
                      CompareCase{"ABC", "abc", STR_COUNT_ALL, -1, 0},
                      CompareCase{"ab", "abc", STR_COUNT_ALL, -1, -1},
                      CompareCase{"abc", "ab", STR_COUNT_ALL, 1, 1},
                      CompareCase{"abcX", "abcY", 3, 0, 0},
                      CompareCase{"x", "y", 0, 0, 0},
                      CompareCase{"ab", "ab", 10, 0, 0},
                      CompareCase{"", "", STR_COUNT_ALL, 0, 0},
                      CompareCase{"_", "a", STR_COUNT_ALL, -1, -1},
                      CompareCase{"_", "A", STR_COUNT_ALL, 1, -1}));

TEST(Str, NarrowComparesSignedWideUnsigned) {
    // As a signed char 0xE9 is -23, which sorts before 'a' at 97. As a wide character it is 233
    // and sorts after it. The same text can therefore sort differently in the two widths once it
    // leaves ASCII.
    EXPECT_EQ(StrCompareA("a", "\xE9"), 1);
    EXPECT_EQ(StrCompareW(L"a", L"\x00E9"), -1);
    EXPECT_EQ(StrCompareIA("A", "\xE9"), 1);
    EXPECT_EQ(StrCompareW(L"\xFFFF", L"a"), 1);
}

// ---- Hashes -------------------------------------------------------------------------------

TEST(StrHash, KnownValues) {
    // Fixed results pin the hash function itself: a change that is consistent across all the
    // variants would pass the comparisons in the next test but fail here.
    EXPECT_EQ(StrHashA("abc"), 0x34EA71C8u);
    EXPECT_EQ(StrHashW(L"abc"), 0x34EA71C8u);
    // The case-insensitive hash folds to upper case, so it equals the plain hash of "ABC" and not
    // that of "abc". The comparisons fold to lower case instead.
    EXPECT_EQ(StrHashIW(L"abc"), 0x34EA7428u);
    EXPECT_EQ(StrHashIW(L"ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHashW(L"ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
    EXPECT_EQ(StrHashW(L""), 0x325D1EAEu);
    EXPECT_EQ(StrHashIW(L""), 0x325D1EAEu);
}

TEST(StrHash, CountLimitsAndWidths) {
    EXPECT_EQ(StrHashA("abcdef", 3), StrHashA("abc"));
    EXPECT_EQ(StrHashW(L"abcdef", 3), StrHashW(L"abc"));
    EXPECT_EQ(StrHashIW(L"aBcdef", 3), StrHashW(L"ABC"));
    EXPECT_EQ(StrHashA("ab", 10), StrHashA("ab"));
    // A count of zero hashes like the empty text. In the line above, a count beyond the terminator
    // stops at the terminator.
    EXPECT_EQ(StrHashA("abc", 0), 0x325D1EAEu);
    const char* ascii = "Textures/Sky_01.dds";
    // For ASCII text the narrow and the wide hash are equal, so a name can be hashed in either
    // width and looked up in the other.
    EXPECT_EQ(StrHashA(ascii), StrHashW(Widen(ascii).c_str()));
    // Bytes above 0x7F are sign-extended, so they differ from the same code points in wide.
    EXPECT_NE(StrHashA("caf\xE9"), StrHashW(L"caf\x00E9"));
    EXPECT_NE(StrHashW(L"abc"), StrHashW(L"acb"));
}

// ---- Formatting ---------------------------------------------------------------------------

TEST(StrPrintf, WidthConventionsOfBothFormats) {
    char a[64];
    wchar_t w[64];
    // In both functions %s takes a string of the format's own width and %S one of the other width.
    // The result is the number of characters without the terminator: 3 + 1 + 4 + 1 + 2 = 11.
    EXPECT_EQ(StrPrintfA(a, 64, "%s|%S|%d", "nar", L"wide", -7), 11u);
    EXPECT_STREQ(a, "nar|wide|-7");
    EXPECT_EQ(StrPrintfW(w, 64, L"%s|%S|%u", L"wide", "nar", 42u), 11u);
    EXPECT_STREQ(w, L"wide|nar|42");
    StrPrintfA(a, 64, "%#x %08X %5.2f %c %%", 255u, 0xBEEFu, 3.14159, 'q');
    EXPECT_STREQ(a, "0xff 0000BEEF  3.14 q %");
    StrPrintfW(w, 64, L"%llu %I64d %ls", 1ull << 40, -(1ll << 33), L"x");
    EXPECT_STREQ(w, L"1099511627776 -8589934592 x");
}

struct PrintfCase {
    uint32_t size;
    // Characters actually written, without the terminator. This is not the length the full text
    // would have had: size 4 gives 3, although the whole text has 10 characters.
    uint32_t result;
    const char* text;
};

class StrPrintfCutTest : public ::testing::TestWithParam<PrintfCase> {};

// The text is made of two conversions, so the rows cut it at different places: size 4 ends inside
// the string, and size 10 inside the digits of the number. The rows must stay below 16, because
// the element at index size is read to show that nothing was written beyond the room.
TEST_P(StrPrintfCutTest, CutsAndTerminates) {
    const PrintfCase& c = GetParam();
    char a[16];
    wchar_t w[16];
    std::memset(a, '#', sizeof a);
    std::fill(std::begin(w), std::end(w), L'#');
    EXPECT_EQ(StrPrintfA(a, c.size, "%s%d", "01234", 56789), c.result);
    EXPECT_EQ(StrPrintfW(w, c.size, L"%s%d", L"01234", 56789), c.result);
    if (c.size == 0) {
        EXPECT_EQ(a[0], '#');
        EXPECT_EQ(w[0], L'#');
        return;
    }
    EXPECT_STREQ(a, c.text);
    EXPECT_STREQ(w, Widen(c.text).c_str());
    EXPECT_EQ(a[c.size], '#');
    EXPECT_EQ(w[c.size], L'#');
}

// Size 11 is the exact fit for ten characters and the terminator, and size 12 must give the same
// result.
INSTANTIATE_TEST_SUITE_P(Sizes, StrPrintfCutTest,
                         ::testing::Values(PrintfCase{0, 0, ""}, PrintfCase{1, 0, ""},
                                           PrintfCase{4, 3, "012"}, PrintfCase{10, 9, "012345678"},
                                           PrintfCase{11, 10, "0123456789"},
                                           PrintfCase{12, 10, "0123456789"}));

TEST(StrAppendPrintf, BuildersConcatenateAndStayTerminated) {
    Array<char> a;
    StrAppendPrintfA(a, "%s=%d", "x", 1);
    // Count includes the terminator. The next append overwrites it instead of adding behind it, so
    // five more characters give 4 + 5 = 9 and the text stays one string.
    EXPECT_EQ(a.Count(), 4u);
    EXPECT_STREQ(a.Data(), "x=1");
    StrAppendPrintfA(a, ",%S", L"wide");
    EXPECT_EQ(a.Count(), 9u);
    EXPECT_STREQ(a.Data(), "x=1,wide");

    Array<wchar_t> w;
    StrAppendPrintfW(w, L"%s", L"");
    // Even an empty result leaves a terminator in an array that held nothing, so Data can be read
    // as a string after any of these appends.
    EXPECT_EQ(w.Count(), 1u);
    EXPECT_EQ(w.Data()[0], 0);
    StrAppendPrintfW(w, L"%s-%S", L"ab", "cd");
    EXPECT_STREQ(w.Data(), L"ab-cd");
    EXPECT_EQ(w.Count(), 6u);
}

TEST(StrAppendPrintf, LongTextsGrowTheRoom) {
    // Lengths around the trial rooms of 128, 256, 512 ... characters.
    for (uint32_t len : {126u, 127u, 128u, 129u, 255u, 256u, 1000u, 5000u}) {
        std::string big(len, 'q');
        Array<char> a;
        StrAppendPrintfA(a, "<");
        StrAppendPrintfA(a, "%s>", big.c_str());
        // The opening '<', the closing '>' and one terminator come on top of the long text, hence
        // len + 3. With len 126 the second append produces 127 characters and a terminator,
        // exactly 128.
        ASSERT_EQ(a.Count(), len + 3) << len;
        EXPECT_EQ(std::string(a.Data()), "<" + big + ">");
        std::wstring wide(len, L'z');
        Array<wchar_t> w;
        StrAppendPrintfW(w, L"%s", wide.c_str());
        ASSERT_EQ(w.Count(), len + 1) << len;
        EXPECT_EQ(std::wstring(w.Data()), wide);
    }
}

// A variadic caller of its own, needed to obtain a real va_list for the list form. The list is
// started and ended here, and it must not be read again after the call, since the callee may have
// advanced it.
void AppendThroughList(Array<char>& a, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StrAppendVPrintfA(a, format, args);
    va_end(args);
}

TEST(StrAppendPrintf, ArgumentListForm) {
    Array<char> a;
    for (int i = 0; i < 3; ++i) AppendThroughList(a, ",%d", i);
    EXPECT_STREQ(a.Data(), ",0,1,2");
}

TEST(Str, DuplicatesAreHeapCopies) {
    char* a = StrDupA("narrow");
    wchar_t* w = StrDupW(L"wide");
    EXPECT_STREQ(a, "narrow");
    EXPECT_STREQ(w, L"wide");
    // At least the four wide characters and the terminator, 5 * 2 = 10 bytes. The heap may report
    // more, so the check is not for equality. The caller owns both copies and releases them with
    // MemFree.
    EXPECT_GE(MemSize(w), 10u);
    MemFree(a);
    MemFree(w);
}

// ---- Numbers and string lists -------------------------------------------------------------

TEST(Str, NumberConversions) {
    const wchar_t* end = nullptr;
    const wchar_t* t = L"0x1Fz";
    // Base 0 lets the prefix choose: "0x" means hexadecimal, and a leading zero means octal, so
    // "017" below gives 15. The end pointer is left on the first character that was not used, here
    // the 'z' at index 4.
    EXPECT_EQ(StrToUIntW(t, &end, 0), 31u);
    EXPECT_EQ(end, t + 4);
    EXPECT_EQ(StrToIntW(L"-42", nullptr, 10), -42);
    // The value is above the largest signed 32-bit number, so it must be read through the unsigned
    // form.
    EXPECT_EQ(StrToUIntW(L"4000000000", nullptr, 10), 4000000000u);
    const char* e = nullptr;
    const char* n = "  017 rest";
    EXPECT_EQ(StrToIntA(n, &e, 0), 15);
    // Leading spaces are skipped but still count in the end pointer: two spaces and three digits
    // make 5.
    EXPECT_EQ(e, n + 5);
    EXPECT_EQ(StrToUIntA("ff", nullptr, 16), 255u);
    EXPECT_DOUBLE_EQ(StrToDoubleW(L"2.5e1x", &end), 25.0);
    EXPECT_EQ(*end, L'x');
}

TEST(Str, ListNextWalksTerminatedStrings) {
    const wchar_t block[] = {L'a', L'b', 0, 0, L'c', 0, L'd'};
    const wchar_t* cursor = block;
    const wchar_t* end = block + 7;
    EXPECT_STREQ(StrListNextW(&cursor, end), L"ab");
    // An empty string is an entry like any other and does not end the list. Only a null result
    // does, so a caller must test the pointer and not the first character.
    EXPECT_STREQ(StrListNextW(&cursor, end), L"");
    EXPECT_STREQ(StrListNextW(&cursor, end), L"c");
    EXPECT_EQ(StrListNextW(&cursor, end), nullptr); // "d" has no terminator before the end
    // The failed call leaves the cursor on the unterminated rest instead of moving it to the end.
    EXPECT_EQ(cursor, block + 6);
    const char narrow[] = {'x', 0};
    const char* nc = narrow;
    EXPECT_STREQ(StrListNextA(&nc, narrow + 2), "x");
    EXPECT_EQ(StrListNextA(&nc, narrow + 2), nullptr);
}

// ---- Tokens -------------------------------------------------------------------------------

const wchar_t kCmdSeparators[] = L" \"\t\r\n\x1A";

TEST(StrToken, CommandLineTokensWithQuotes) {
    // A single cursor is carried through the calls, and each call leaves it behind the token it
    // took. The quote is one of the separators, which is what lets "two three" come back as one
    // token without its quotes. At the end the call returns false and still empties the buffer.
    const wchar_t* cursor = L"  one \"two three\" four";
    wchar_t tok[32];
    ASSERT_TRUE(StrTokenW(&cursor, tok, 32, kCmdSeparators));
    EXPECT_STREQ(tok, L"one");
    ASSERT_TRUE(StrTokenW(&cursor, tok, 32, kCmdSeparators));
    EXPECT_STREQ(tok, L"two three");
    ASSERT_TRUE(StrTokenW(&cursor, tok, 32, kCmdSeparators));
    EXPECT_STREQ(tok, L"four");
    EXPECT_FALSE(StrTokenW(&cursor, tok, 32, kCmdSeparators));
    EXPECT_STREQ(tok, L"");
}

TEST(StrToken, EmptyQuotesLongTokensAndSkipping) {
    const wchar_t* cursor = L"\"\" abcdefgh x";
    wchar_t tok[4];
    // An empty pair of quotes is a real token with an empty text. Only the return value tells it
    // from the end of the input.
    ASSERT_TRUE(StrTokenW(&cursor, tok, 4, kCmdSeparators));
    EXPECT_STREQ(tok, L"");
    ASSERT_TRUE(StrTokenW(&cursor, tok, 4, kCmdSeparators));
    EXPECT_STREQ(tok, L"abc"); // the rest of the token is skipped, not copied
    EXPECT_EQ(*cursor, L' ');   // the ending separator is not consumed
    // With no buffer the call only steps over a token, here the "x", and still reports that there
    // was one.
    ASSERT_TRUE(StrTokenW(&cursor, nullptr, 0, kCmdSeparators));
    EXPECT_EQ(*cursor, 0);
    EXPECT_FALSE(StrTokenW(&cursor, tok, 4, kCmdSeparators));
}

TEST(StrToken, QuoteNotASeparatorIsOrdinary) {
    const wchar_t* cursor = L";a\"b c;;d";
    wchar_t tok[16];
    // The quote is not in this set, so it stays in the token as an ordinary character, and so does
    // the space. The two semicolons that follow count as one gap and give no empty token between
    // them.
    ASSERT_TRUE(StrTokenW(&cursor, tok, 16, L";"));
    EXPECT_STREQ(tok, L"a\"b c");
    ASSERT_TRUE(StrTokenW(&cursor, tok, 16, L";"));
    EXPECT_STREQ(tok, L"d");
    EXPECT_FALSE(StrTokenW(&cursor, tok, 16, L";"));
    // An unclosed quoted token runs to the end of the text.
    cursor = L" \"open end";
    ASSERT_TRUE(StrTokenW(&cursor, tok, 16, kCmdSeparators));
    EXPECT_STREQ(tok, L"open end");
    EXPECT_EQ(*cursor, 0);
}

TEST(StrToken, TokensIntoBuilders) {
    const wchar_t* cursor = L"a;\"b;c\";;";
    const wchar_t* expected[] = {L"a", L"b;c"};
    for (const wchar_t* e : expected) {
        // Each token needs a fresh array, because a builder that already holds something is
        // refused with an assertion.
        Array<wchar_t> tok;
        ASSERT_TRUE(StrTokenToArrayW(&cursor, tok, L";\""));
        EXPECT_STREQ(tok.Data(), e);
        EXPECT_EQ(tok.Count(), wcslen(e) + 1);
    }
    Array<wchar_t> tok;
    EXPECT_FALSE(StrTokenToArrayW(&cursor, tok, L";\""));
    EXPECT_EQ(tok.Count(), 1u); // terminated even at the end of the text
    EXPECT_EQ(tok.Data()[0], 0);
}

HV_CHILD_CASE(StrTokenIntoUsedBuilder) {
    Array<wchar_t> tok;
    // One element is enough to break the rule that the builder must start empty. The call ends its
    // process, so the case runs in a child started by the test below.
    tok.Add(L'x');
    const wchar_t* cursor = L"abc";
    StrTokenToArrayW(&cursor, tok, L" ");
}

TEST(StrToken, UsedBuilderAsserts) {
    HvChildResult r = HvRunChild("StrTokenIntoUsedBuilder");
    // The number is the line on which the assertion is expected, so it has to be updated when
    // lines are added or removed above that assertion in the source.
    EXPECT_TRUE(HvChildAsserted(r, "Str", 449));
}

// ---- UTF-8 --------------------------------------------------------------------------------

TEST(StrUtf8, EncodeRangesAndRoom) {
    char out[16];
    // The three characters take 1 + 2 + 3 = 6 bytes. StrUtf8Size adds the terminator and gives 7,
    // the room the encoder needs. With a count of 2 it gives 1 + 2 + 1 = 4.
    EXPECT_EQ(StrUtf8Encode(out, L"A\x00E9\x20AC", 16), 6u);
    EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(StrUtf8Size(L"A\x00E9\x20AC"), 7u);
    EXPECT_EQ(StrUtf8Size(L"A\x00E9\x20AC", 2), 4u);

    std::memset(out, '#', sizeof out);
    EXPECT_EQ(StrUtf8Encode(out, L"\x20AC", 4), 3u);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    std::memset(out, '#', sizeof out);
    // Three bytes would hold the sequence but not the terminator as well. The text ends up empty,
    // and the '#' at index 1 shows that no part of the sequence was left behind.
    EXPECT_EQ(StrUtf8Encode(out, L"\x20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '#');
    // Stops at the first unit that does not fit, even when a later one would.
    EXPECT_EQ(StrUtf8Encode(out, L"a\x20AC" L"b", 4), 1u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(StrUtf8Encode(out, L"x", 0), 0u);
}

// A pair is joined before it is encoded: 0xD83D gives 0x3D and 0xDE00 gives 0x200, so the result
// is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A unit without its partner is written as a
// three-byte sequence of its own, so nothing is dropped, but a strict UTF-8 reader will reject
// such output.
TEST(StrUtf8, SurrogatePairsBecomeOneFourByteSequence) {
    struct Case {
        const wchar_t* text;
        const char* utf8;
    } cases[] = {
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},              // U+1F600
        {L"a\xD800\xDC00z", "a\xF0\x90\x80\x80z"},          // U+10000
        {L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF
        {L"\xD83D" L"a", "\xED\xA0\xBD" "a"},                // a lone high surrogate
        {L"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},      // low before high: two lone units
        {L"x\xD83D", "x\xED\xA0\xBD"},                       // high surrogate before the terminator
    };
    for (const Case& c : cases) {
        char out[32];
        uint32_t n = StrUtf8Encode(out, c.text, sizeof out);
        EXPECT_EQ(std::string(out, n), c.utf8);
        EXPECT_EQ(StrUtf8Size(c.text), n + 1) << n;
    }
    char out[8];
    // The whole sequence fits with the terminator, or nothing of the pair is written.
    EXPECT_EQ(StrUtf8Encode(out, L"\xD83D\xDE00", 5), 4u);
    EXPECT_EQ(StrUtf8Encode(out, L"\xD83D\xDE00", 4), 0u);
    EXPECT_EQ(out[0], 0);
    // A count that ends between the two units leaves the high one alone.
    EXPECT_EQ(StrUtf8Size(L"\xD83D\xDE00", 1), 4u);
    EXPECT_EQ(StrUtf8Size(L"\xD83D\xDE00", 2), 5u);
}

TEST(StrUtf8, DecodeSkipsWhatItCannotHold) {
    wchar_t out[8];
    EXPECT_EQ(StrUtf8Decode(out, "\xE2\x82\xAC", 8), 1u);
    EXPECT_STREQ(out, L"\x20AC");
    // A 4-byte sequence gives its surrogate pair when the pair and the terminator fit.
    EXPECT_EQ(StrUtf8Decode(out, "\xF0\x9F\x98\x80", 8), 2u);
    EXPECT_STREQ(out, L"\xD83D\xDE00");
    EXPECT_EQ(StrUtf8Decode(out, "a\xF0\x9F\x98\x80", 3), 1u) << "no room for the pair: decoding ends";
    EXPECT_STREQ(out, L"a");
    // These bytes decode to 0xFFFF, a value that belongs in a three-byte sequence. The four bytes
    // are passed over as a unit, so the 'b' behind them is still read.
    EXPECT_EQ(StrUtf8Decode(out, "\xF0\x8F\xBF\xBF" "b", 8), 1u) << "below U+10000: skipped";
    EXPECT_STREQ(out, L"b");
    EXPECT_EQ(StrUtf8Decode(out, "\xF4\x90\x80\x80" "b", 8), 1u) << "above U+10FFFF: skipped";
    EXPECT_STREQ(out, L"b");
    EXPECT_EQ(StrUtf8Decode(out, "\xF0\x9F", 8), 0u) << "cut short by the terminator";
    EXPECT_EQ(StrUtf8Decode(out, "\xF8\x88\x80\x80\x80" "c", 8), 1u) << "a 5-byte lead and its bytes are skipped";
    EXPECT_STREQ(out, L"c");
    // A three-byte lead cut short behaves differently from the four-byte one above: the bits read
    // so far are kept as one unit, (0x2 << 6) | 0x2 = 0x82. The decoder must also stop at the
    // terminator instead of reading past it for the missing byte.
    EXPECT_EQ(StrUtf8Decode(out, "\xE2\x82", 8), 1u);
    EXPECT_EQ(out[0], static_cast<wchar_t>((0x2 << 6) | 0x2));
    EXPECT_EQ(out[1], 0);
    // The lone 0x80 is a continuation byte without a lead and is dropped, which leaves 'a', 'b'
    // and 0xE9.
    EXPECT_EQ(StrUtf8Decode(out, "a\x80" "b\xC3\xA9", 8), 3u);
    EXPECT_STREQ(out, L"ab\x00E9");
    // A following byte that is not a continuation byte is consumed without effect.
    EXPECT_EQ(StrUtf8Decode(out, "\xC3Zq", 8), 2u);
    EXPECT_STREQ(out, L"\x0003q");
    // Room: one unit for the character and one for the terminator.
    EXPECT_EQ(StrUtf8Decode(out, "abc", 3), 2u);
    EXPECT_STREQ(out, L"ab");
    EXPECT_EQ(StrUtf8Decode(out, "abc", 1), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(StrUtf8, TextOutsideTheBasicPlaneSurvivesARoundTrip) {
    const wchar_t* text = L"a\xD83D\xDE00\x20AC\xDBFF\xDFFFz";
    char bytes[32];
    StrUtf8Encode(bytes, text, sizeof bytes);
    wchar_t back[16];
    // The count is in 16-bit units, not characters: two pairs and three single units make 7.
    EXPECT_EQ(StrUtf8Decode(back, bytes, 16), 7u);
    EXPECT_STREQ(back, text);
}

TEST(StrUtf8, RoundTripOfBasicPlane) {
    // Units outside the surrogate range (pairs have their own round trip above).
    std::wstring all;
    // Starts at 1 because a zero would end the text early. The step of 7 takes a sample of the
    // range.
    for (wchar_t u = 1; u < 0xD800; u += 7) all.push_back(u);
    // The 16-bit value does not hit zero when it first passes 0xFFFF, so the loop wraps and runs
    // through the lower range again, several times. The step is odd, so it does reach zero, after
    // 40960 steps. The wrapping is why the body has to filter out the surrogate range although the
    // loop starts above it.
    for (wchar_t u = 0xE000; u != 0; u += 13)
        if (u < 0xD800 || u > 0xDFFF) all.push_back(u);
    std::string bytes(StrUtf8Size(all.c_str()), '\0');
    EXPECT_EQ(StrUtf8Encode(bytes.data(), all.c_str(), static_cast<uint32_t>(bytes.size())),
              bytes.size() - 1);
    // One extra unit gives the decoder room for its terminator. It is removed again before the
    // comparison, since a std::wstring would count it as part of the text.
    std::wstring back(all.size() + 1, L'\0');
    EXPECT_EQ(StrUtf8Decode(back.data(), bytes.c_str(), static_cast<uint32_t>(back.size())), all.size());
    back.pop_back();
    EXPECT_EQ(back, all);
}

} // namespace

// ---- Numeric compare ----------------------------------------------------------------------

TEST(StrCompareNumeric, NumbersInsideTextsCompareByValue) {
    // A difference between two numbers is remembered while the comparison goes on, and it decides
    // only if the following letters are equal. In "a10b" and "a9c" 10 is larger, but 'b' sorts
    // before 'c', so the result is -1. In "x3y1" and "x2y10" the first difference, 3 against 2,
    // outweighs the later 1 against 10.
    struct Case {
        const wchar_t *a, *b;
        int result;
    } cases[] = {
        {L"Item9", L"Item10", -1},
        {L"Item10", L"Item9", 1},
        {L"Item10", L"Item10", 0},
        {L"a10b", L"a9c", -1},  // the letters after the numbers decide
        {L"a9c", L"a10b", 1},
        {L"a10b", L"a9b", 1},   // equal after the numbers: the numbers decide
        {L"x2y3", L"x2y10", -1},
        {L"x3y1", L"x2y10", 1}, // the first differing pair decides at the next pair
        {L"007", L"7", 0},
        {L"", L"", 0},
        {L"", L"1", -1},
        {L"abc", L"abd", -1},
        {L"Z", L"a", -1},
        {L"4294967296", L"4294967295", 0}, // both read as the largest number: no crash
        {L"0x10", L"16", 0},               // read as the C library reads base 0
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(StrCompareNumeric(cases[i].a, cases[i].b), cases[i].result) << "row " << i;
}

// The null is passed as the second text, with a valid first one, so the check must cover both
// arguments and not just the first.
HV_CHILD_CASE(StrCompareNumericNull) { StrCompareNumeric(L"a", nullptr); }

TEST(StrCompareNumeric, ANullTextAsserts) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("StrCompareNumericNull"), "Str", 400));
}
