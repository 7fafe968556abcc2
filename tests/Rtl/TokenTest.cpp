// Keyword tables and character classes.
#include "Base/rtl/Char.h"
#include "Base/rtl/Token.h"

#include <gtest/gtest.h>

namespace {

// Tests keyword lookup and character classification against fixed tables. The three keyword lists
// are handed to TokenTable::Init with their entry count, after which Find looks up a whole word
// and Match takes a keyword off the front of a text and moves the caller's cursor. The counts 18,
// 21 and 9 in the tests have to follow these lists when entries are added. The Char tests need no
// set-up, apart from the last one, which goes through the system clipboard.
const TokenEntry kLanguages[] = {
    {L"LangEnglish", 1},       {L"LangKorean", 2},     {L"LangFrench", 4},   {L"LangGerman", 8},
    {L"LangItalian", 16},      {L"LangSpanish", 32},   {L"LangCHS", 128},    {L"LangCHT", 64},
    {L"LangJPN", 256},         {L"LangPolish", 512},   {L"LangRussian", 1024}, {L"LocAmerica", 65536},
    {L"LocEurope", 262144},    {L"LocKorea", 131072},  {L"LocCHS", 2097152}, {L"LocCHN", 4194304},
    {L"LocCHT", 524288},       {L"LocJPN", 1048576},
};

// Order matters here, since Match takes the first entry that fits: "<brx" stands before "<br", and
// "<br" before "<b". With "<b" first, "<br>" would yield 7.
const TokenEntry kTags[] = {
    {L"<brx", 0}, {L"<br", 1},   {L"<img", 2},     {L"<p", 3},     {L"<quote", 4},   {L"<a", 5},
    {L"</a", 6},  {L"<b", 7},    {L"</b", 8},      {L"<c", 9},     {L"</c", 10},     {L"<font", 11},
    {L"</font", 12}, {L"<indent", 13}, {L"</indent", 14}, {L"<li", 15}, {L"</li", 16}, {L"<u", 17},
    {L"</u", 18}, {L"<s", 19},   {L"</s", 20},
};

// Ids need not be unique: seven of these words share 2.
const TokenEntry kSlash[] = {
    {L"wiki", 0}, {L"report", 1}, {L"help", 2}, {L"\uB3C4\uC6C0", 2}, {L"aide", 2}, {L"hilfe", 2},
    {L"\u5E6B\u52A9", 2}, {L"\u30D8\u30EB\u30D7", 2}, {L"pomoc", 2},
};

TEST(TokenTable, SlotCountIsTwiceTheKeywordsRoundedToAPowerOfTwo) {
    const TokenEntry five[] = {{L"aa", 1}, {L"bb", 2}, {L"cc", 3}, {L"dd", 4}, {L"ee", 5}};
    // Twice 3 is 6, rounded up to 8; twice 4 is 8 already; twice 5 is 10, rounded up to 16. By the
    // same rule the 18 languages take 36, so 64.
    struct Case { uint32_t count, slots; } cases[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}};
    for (const Case& c : cases) {
        TokenTable t;
        t.Init(c.count, five);
        EXPECT_EQ(t.SlotCount(), c.slots) << c.count;
    }
    TokenTable langs;
    langs.Init(18, kLanguages);
    EXPECT_EQ(langs.SlotCount(), 64u);
    // The prefix length is the length of the shortest keyword in the list, which is why the tags
    // give 2.
    EXPECT_EQ(langs.PrefixLength(), 6u); // "LocCHS"
}

TEST(TokenTable, FindIgnoresAsciiCaseAndNeedsTheWholeWord) {
    TokenTable t;
    t.Init(18, kLanguages);
    int32_t id = 0;
    // A miss returns 0 and sets the id to -1. "LangEnglishX" starts with a complete keyword and
    // still misses, while "Loc" and the empty text are shorter than the six-character prefix.
    struct Case { const wchar_t* text; int found; int32_t id; } cases[] = {
        {L"LANGENGLISH", 1, 1},  {L"langenglish", 1, 1}, {L"LocCHN", 1, 4194304},
        {L"LocEurope", 1, 262144}, {L"LangEnglishX", 0, -1}, {L"LangEngl", 0, -1},
        {L"Loc", 0, -1},          {L"", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.Find(c.text, &id), c.found) << static_cast<const void*>(c.text);
        EXPECT_EQ(id, c.id);
    }
    // Looks up the whole list, so a keyword hidden behind another one in the slots would show.
    for (const TokenEntry& e : kLanguages) {
        ASSERT_EQ(t.Find(e.text, &id), 1);
        EXPECT_EQ(id, e.id);
    }
}

TEST(TokenTable, MatchTakesTheFirstKeywordInListOrderAndMovesPastIt) {
    TokenTable t;
    t.Init(21, kTags);
    EXPECT_EQ(t.PrefixLength(), 2u);
    // In "<br>next" the entry "<brx" fails at '>', then "<br" fits and the cursor moves 3. A miss
    // leaves the cursor where it was, and "<indent=3>" stops in front of "=3>".
    struct Case { const wchar_t* text; int found; int32_t id; uint32_t moved; } cases[] = {
        {L"<br>next", 1, 1, 3},   {L"<brx>", 1, 0, 4},  {L"<b>bold", 1, 7, 2},
        {L"<BR>", 1, 1, 3},       {L"</font>", 1, 12, 6}, {L"<q>", 0, -1, 0},
        {L"<", 0, -1, 0},         {L"text", 0, -1, 0},  {L"<indent=3>", 1, 13, 7},
    };
    for (const Case& c : cases) {
        const wchar_t* cursor = c.text;
        int32_t id = 99;
        EXPECT_EQ(t.Match(&cursor, &id), c.found);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(static_cast<uint32_t>(cursor - c.text), c.moved);
    }
}

TEST(TokenTable, NonAsciiKeywordsCompareExactly) {
    TokenTable t;
    t.Init(9, kSlash);
    int32_t id = 0;
    EXPECT_EQ(t.Find(L"\u30D8\u30EB\u30D7", &id), 1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(t.Find(L"HELP", &id), 1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(t.Find(L"Report", &id), 1);
    EXPECT_EQ(id, 1);
    // Only the first character of a two-character keyword, so no match.
    EXPECT_EQ(t.Find(L"\u5E6B", &id), 0);
}

TEST(Char, ScriptRanges) {
    // The codes come in neighbouring pairs around range ends, with -1 for gaps. 0x10000 must not
    // be cut to 16 bits, which would make it 0x0000 and range 0.
    struct Case { uint32_t code; int range; } cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x00A0, -1},
        {0x00A1, 2},  {0x0390, -1}, {0x0391, 3},  {0x3000, 6},  {0x3040, -1}, {0x4E00, 11},
        {0x9FA5, 11}, {0x9FA6, -1}, {0xD7A3, 12}, {0xFF64, 14}, {0xFF65, 15}, {0xFFE6, 16},
        {0xFFE7, -1}, {0x10000, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CharScriptRange(c.code), c.range) << std::hex << c.code;
}

TEST(Char, LettersAndCase) {
    const uint32_t letters[] = {'A', 'z', 0xC0, 0x17F, 0x391, 0x45F, 0x3131, 0xAC00, 0x3105,
                                0x3041, 0x30FE, 0x4E00, 0x9FA5, 0xF900, 0xFF21, 0xFF5A};
    // Several of these are direct neighbours of accepted codes: '@' comes just before 'A', 0x180
    // just after 0x17F and 0x30FF just after 0x30FE.
    const uint32_t others[] = {'0', '@', '[', 0xBF, 0x180, 0x3040, 0x30FF, 0xFF20, 0xFF3B, 0xFF5B, 0xD7A4};
    for (uint32_t c : letters) EXPECT_EQ(CharIsLetter(c), 1) << std::hex << c;
    for (uint32_t c : others) EXPECT_EQ(CharIsLetter(c), 0) << std::hex << c;
    EXPECT_EQ(CharToUpperAscii('a'), uint32_t('A'));
    EXPECT_EQ(CharToUpperAscii(0xE9), 0xE9u);
    EXPECT_EQ(CharToLowerAscii('Z'), uint32_t('z'));
    // '[' directly follows 'Z', so a range check one too wide would turn it into '{'.
    EXPECT_EQ(CharToLowerAscii('['), uint32_t('['));
}

TEST(Char, CjkFlags) {
    EXPECT_EQ(CharCjkFlags(0x4E00), 0x55);
    EXPECT_EQ(CharCjkFlags(0x4E01), 0x55);
    EXPECT_EQ(CharCjkFlags(0x4E02), 0x80);
    EXPECT_EQ(CharCjkFlags(0x4E03), 0x55);
    // Codes just outside 0x4E00 to 0x9FA5 have no flags at all.
    EXPECT_EQ(CharCjkFlags(0x4DFF), 0);
    EXPECT_EQ(CharCjkFlags(0x9FA6), 0);
}

TEST(Char, ClipboardForwardsToThePlatform) {
    // Replaces whatever the clipboard of the machine holds. If this fails, reading back would
    // compare someone else's text, so the test stops.
    ASSERT_TRUE(ClipboardSetText(L"forwarded"));
    Array<wchar_t> text;
    // The capacity and the returned count both include the terminator: three characters and a zero
    // make 4.
    EXPECT_EQ(ClipboardGetText(4, &text), 4u);
    EXPECT_STREQ(text.Data(), L"for");
}

} // namespace
