// The name rules: normalising, the address check and the three name validators, each as a
// table of inputs with the checked copy and the rules broken.
#include "Ui/Game/GmName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests run tables of inputs through the name functions and compare the returned code or rule
// bits with the text written out. Normalising works in place, so this helper gives it a writable
// copy and returns what stands before the first terminator. The address check returns one code,
// while the three validators, reached through Check, report a mask of broken rules and the room
// left. In the checked copies a refused character appears as #, so a row also shows where a rule
// was broken. The last test covers the lengths, rule masks and type lists by themselves.
std::wstring Normalized(const wchar_t* text, uint32_t* result) {
    std::wstring copy(text);
    copy.push_back(0);
    *result = GmNameNormalize(&copy[0]);
    return std::wstring(copy.c_str());
}

// Blanks at the ends vanish, runs of them become one space, and each word gets a capital followed
// by small letters. The empty and one-letter results give 27, yet the text is still rewritten: x
// becomes X.
TEST(GmName, NormalizeCollapsesBlanksAndCapitalises) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
        uint32_t result;
    };
    const Case cases[] = {
        {L"  aLiCe   bOB ", L"Alice Bob", 0},
        {L"x", L"X", 27},
        {L"", L"", 27},
        {L" \t\r\n ", L"", 27},
        {L"ab", L"Ab", 0},
        {L"\tmArY\n\tjO  anne", L"Mary Jo Anne", 0},
        {L"a b", L"A B", 0},
        {L"\x00e9lan vital", L"\x00e9lan Vital", 0},  // only ASCII letters change case
    };
    for (const Case& c : cases) {
        uint32_t result = 99;
        // This call fills result, so it has to come before the comparison below.
        EXPECT_EQ(Normalized(c.in, &result), c.out) << (const wchar_t*)c.in;
        EXPECT_EQ(result, c.result);
    }
}

TEST(GmName, EmailCheck) {
    struct Case {
        const wchar_t* in;
        uint32_t flags;
        uint32_t capacity;
        const wchar_t* out;
        uint32_t result;
    };
    const Case cases[] = {
        {L"Alice@Example.COM", 0, 64, L"alice@example.com", 0},
        {L"alice@example", 0, 64, L"alice@example", 27},
        {L"alice@example", 2, 64, L"alice@example", 0},
        {L"@example.com", 0, 64, L"@example.com", 27},
        {L"a..b@c.d", 0, 64, L"a.#b@c.d", 28},
        {L"a.b@c.d.", 0, 64, L"a.b@c.d#", 28},
        {L"a..b@c", 6, 64, L"a.#b@c", 28},
        {L"a+b-c.d@e_f", 6, 64, L"a+b-c.d@e_f", 0},
        {L"a@b@c.d", 0, 64, L"a@b#c.d", 28},
        {L"a@b+c.d", 0, 64, L"a@b#c.d", 28},
        {L"a@.b.c", 0, 64, L"a@#b.c", 28},
        {L"a!b@c.d", 0, 64, L"a#b@c.d", 28},
        {L"a\x00e9@c.d", 0, 64, L"a#@c.d", 28},
        {L"domain\\user", 6, 64, L"domain\\user", 0},
        {L"domain\\user", 2, 64, L"domain#user", 27},
        {L"dom;ain@user", 6, 64, L"dom;ain@user", 0},
        {L"dom;ain@user", 2, 64, L"dom#ain@user", 28},
        {L"", 0, 64, L"", 27},
        {L"abcdefgh@x.y", 0, 8, L"abcdefg", 30},
        {L"abc@x.y", 0, 8, L"abc@x.y", 0},
    };
    for (const Case& c : cases) {
        // The buffer holds 64 characters, the largest capacity in the table, so a row with a
        // bigger capacity needs a bigger buffer.
        wchar_t out[64] = {};
        EXPECT_EQ(GmNameCheckEmail(out, c.in, c.capacity, c.flags), c.result) << (const wchar_t*)c.in;
        EXPECT_STREQ(out, c.out) << (const wchar_t*)c.in;
    }
}

TEST(GmName, EmailCharacters) {
    const wchar_t* accepted = L"az09+-.@_";
    for (const wchar_t* p = accepted; *p; ++p) EXPECT_EQ(GmNameIsEmailChar(*p, 0), 1u) << int(*p);
    for (wchar_t ch : {L';', L'\\'}) {
        EXPECT_EQ(GmNameIsEmailChar(ch, 0), 0u);
        EXPECT_EQ(GmNameIsEmailChar(ch, 4), 1u);
    }
    for (uint32_t ch : {uint32_t('A'), uint32_t('!'), uint32_t(' '), 0xE9u, 0x4E00u}) EXPECT_EQ(GmNameIsEmailChar(ch, 4), 0u);
}

enum Kind { kChar, kGuild, kTag };

// The result is a sum of rule bits, so 48 means that rules 16 and 32 were both broken. The
// remaining count is the room left below the maximum length, and refused characters use it up too.
struct NameCase {
    Kind kind;
    uint32_t type;
    const wchar_t* in;
    const wchar_t* out;
    uint32_t result;
    uint32_t remaining;
};

void Check(const NameCase& c, uint32_t capacity = 33) {
    wchar_t out[64] = {};
    // 99 is no expected value in the tables, so an output that the validator leaves unwritten
    // fails the comparison.
    uint32_t result = 99, remaining = 99;
    switch (c.kind) {
    case kChar: GmNameCheckChar(out, c.in, capacity, c.type, &result, &remaining); break;
    case kGuild: GmNameCheckGuild(out, c.in, capacity, c.type, &result, &remaining); break;
    case kTag: GmNameCheckTag(out, c.in, capacity, c.type, &result, &remaining); break;
    }
    EXPECT_EQ(result, c.result) << (const wchar_t*)c.in << " kind " << c.kind << " type " << c.type;
    EXPECT_STREQ(out, c.out) << (const wchar_t*)c.in;
    EXPECT_EQ(remaining, c.remaining) << (const wchar_t*)c.in;
}

// A character name of type 2 has 19 places, so the nine characters of Alice Bob leave 10. Bit 1
// stands for too long, 2 for too short and 8 for a name of a single word. The 21-character name
// keeps 19 characters, and the two beyond them become #. Tags have four places and accept mixed
// case.
TEST(GmName, LatinNames) {
    const NameCase cases[] = {
        {kChar, 2, L"Alice Bob", L"Alice Bob", 0, 10},
        {kChar, 2, L"Alice", L"Alice", 8, 14},
        {kChar, 2, L"alice Bob", L"#lice Bob", 16, 10},
        {kChar, 2, L"Alice  Bob", L"Alice #Bob", 16, 9},
        {kChar, 2, L"Alice Bob ", L"Alice Bob#", 16, 9},
        {kChar, 2, L"AlIce Bob", L"Al#ce Bob", 16, 10},
        {kChar, 2, L"Alice B0b", L"Alice B#b", 48, 10},
        {kChar, 2, L"Abcdefghij Klmnopqrst", L"Abcdefghij Klmnopqr##", 1, 0},
        {kChar, 2, L"", L"", 2 | 8, 19},
        {kChar, 2, L"Al", L"Al", 2 | 8, 17},
        {kGuild, 2, L"Abcdefghij Klmnopqrs", L"Abcdefghij Klmnopqrs", 0, 11},
        {kTag, 2, L"ABCD", L"ABCD", 0, 0},
        {kTag, 2, L"abcd", L"abcd", 0, 0},
        {kTag, 2, L"AbC", L"AbC", 0, 1},
        {kTag, 2, L"AB1", L"AB#", 16 | 32, 1},
        {kTag, 2, L"A B", L"A#B", 64, 1},
        {kTag, 2, L"A", L"A", 2, 3},
        {kTag, 2, L"ABCDE", L"ABCD#", 1, 0},
    };
    for (const NameCase& c : cases) Check(c);
}

// In the character rows of types 0 and 3 a wide character takes two of 16 places, so two of them
// leave 12 and a ninth is too many. Type 4 counts each character once out of 19. Bit 4 can be
// reported without marking a character, as for Abcd under type 1. Type 7 leaves no room at all, so
// both letters are refused.
TEST(GmName, WideScripts) {
    // U+4E00 carries the default code-set flags, which hold 0x40, 0x10 and 0x04.
    const NameCase cases[] = {
        {kChar, 0, L"\x4E00\x4E00", L"\x4E00\x4E00", 0, 12},
        {kChar, 0, L"\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00",
         L"\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00\x4E00#", 1, 0},
        {kChar, 1, L"Abcd", L"Abcd", 4, 12},
        {kChar, 0, L"Ab c", L"Ab##", 16 | 64 | 4, 12},
        {kTag, 0, L"\x4E00\x4E00\x4E00\x4E00", L"\x4E00\x4E00\x4E00\x4E00", 0, 0},
        {kChar, 3, L"\x30A2\x30A4\x30FB", L"\x30A2\x30A4#", 16, 10},
        {kChar, 3, L"Ab\x30FC", L"Ab#", 16, 12},
        {kChar, 3, L"\x30A2\x30FC\x30A4", L"\x30A2\x30FC\x30A4", 0, 10},
        {kChar, 4, L"\xAC00\xAC01 1", L"\xAC00\xAC01 1", 0, 15},
        {kChar, 4, L"\xAC00\xAC01 ", L"\xAC00\xAC01#", 16, 16},
        {kChar, 4, L"Abc", L"Abc", 4, 16},
        {kTag, 4, L"\xAC00" L"1", L"\xAC00#", 32, 2},
        {kChar, 7, L"Ab", L"##", 1 | 16, 0},
    };
    for (const NameCase& c : cases) Check(c);
}

TEST(GmName, InputBeyondTheCapacityIsCut) {
    wchar_t out[8] = {};
    uint32_t result = 0, remaining = 0;
    GmNameCheckChar(out, L"Abcdefghijkl", 8, 2, &result, &remaining);
    // Twelve letters are within the 19 that type 2 allows, so it is the capacity of 8 that raises
    // this bit. It is tested alone because a single word breaks another rule as well.
    EXPECT_TRUE(result & kGmNameRuleMaxLength);
    // The last place of the buffer must hold the terminator, which leaves seven for the name.
    EXPECT_EQ(out[7], 0);
}

TEST(GmName, TablesAndTypes) {
    uint32_t minimum = 9, maximum = 9;
    GmNameGetCharLength(2, &minimum, &maximum);
    EXPECT_EQ(minimum, 3u);
    EXPECT_EQ(maximum, 19u);
    GmNameGetGuildLength(4, &minimum, &maximum);
    EXPECT_EQ(maximum, 31u);
    GmNameGetTagLength(5, &minimum, &maximum);
    // The starting values of 9 or more show that an unknown type writes zeros instead of leaving
    // the outputs alone.
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, 0u);
    // 23 is 1 + 2 + 4 + 16. Bits 32 and 64 are absent, which agrees with the type 4 character name
    // above that may hold a space and a digit.
    EXPECT_EQ(GmNameGetCharRules(4), 23u);
    EXPECT_EQ(GmNameGetGuildRules(0), 119u);
    EXPECT_EQ(GmNameGetTagRules(3), 115u);
    EXPECT_EQ(GmNameGetTagRules(5), 0u);
    uint32_t count = 0;
    const uint32_t* types = GmNameGetCharTypes(4, &count);
    // The count is asserted first because the entries are read by index, and their order is part
    // of the check.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(types[0], 3u);
    EXPECT_EQ(types[1], 2u);
    types = GmNameGetTagTypes(1, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(types[0], 4u);
    // An argument outside the range still gives a usable list, with type 2 as its one entry.
    types = GmNameGetGuildTypes(-3, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(types[0], 2u);
}

}  // namespace
