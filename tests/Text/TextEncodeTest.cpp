// Coded strings: the writer's words and the walker's verdicts, pinned by hand.
#include "Text/TextApi.h"
#include "Text/TextLocal.h"
#include "Base/rtl/Prop.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace text_text_encode_test {

namespace {

using Units = std::vector<uint16_t>;

// Copies the units up to the terminator and adds the 0 itself, so a comparison also pins where a
// string ends. The pointer must not be null.
Units UnitsOf(const wchar_t* s) {
    Units u;
    for (; *s; ++s) u.push_back(uint16_t(*s));
    u.push_back(0);
    return u;
}

// Each test runs in a fresh property context, so its text state starts empty.
class TextTest : public testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    PropContext* context = nullptr;
};

struct IdCase {
    uint32_t id;
    Units units;
};

class TextIdWords : public TextTest, public testing::WithParamInterface<IdCase> {};

TEST_P(TextIdWords, EncodeAsTheirDigits) {
    EXPECT_EQ(UnitsOf(TextEncode(GetParam().id)), GetParam().units);
}

// An id is written in base 0x7F00 with 0x100 added to each digit, and bit 0x8000 marks a word that
// has another digit after it. 100298 is 3 * 32512 + 2762, which gives 0x8103 and 0x0ACA + 0x100 =
// 0x0BCA. 32511 is the largest id that fits one word.
INSTANTIATE_TEST_SUITE_P(Ids, TextIdWords, testing::Values(
    IdCase{0, {0x100, 0}},
    IdCase{32511, {0x7FFF, 0}},
    IdCase{32512, {0x8101, 0x0100, 0}},
    IdCase{100298, {0x8103, 0x0BCA, 0}},
    IdCase{0xFFFFFFFFu, {0x8104, 0x8908, 0x08FF, 0}}));

// An argument is a mark, 0x100 plus its slot, then its value; a slot of 0 ends the list. Slot 1
// takes a number written as digits, slot 7 literal text with its brackets escaped, slot 10 a coded
// string. The last two are closed by a unit 1.
TEST_F(TextTest, ArgumentsAreWrittenByTheirSlotKind) {
    EXPECT_EQ(UnitsOf(TextEncodeParams(5, 1u, 1u, 0u)), (Units{0x105, 0x101, 0x101, 0}));
    EXPECT_EQ(UnitsOf(TextEncodeParams(5, 7u, L"a[b]", 0u)),
              (Units{0x105, 0x107, 'a', '\\', '[', 'b', '\\', ']', 1, 0}));
    CodedString inner = TextEncode(9);
    EXPECT_EQ(UnitsOf(TextEncodeParams(5, 10u, inner, 0u)), (Units{0x105, 0x10A, 0x109, 1, 0}));
}

TEST_F(TextTest, LiteralArgumentsLeaveGrammarUnitsOut) {
    // Units 1, 3 and 9 are dropped, while the line feed, 10, stays. The literal is split before
    // the b because b is a hexadecimal digit and would join the escape in front of it.
    EXPECT_EQ(UnitsOf(TextEncodeParams(5, 8u, L"a\x01\x03\x09" L"b\n", 0u)),
              (Units{0x105, 0x108, 'a', 'b', '\n', 1, 0}));
}

TEST_F(TextTest, AppendReplacesTheTerminatorByTheConcatenationMark) {
    CodedString one = TextEncode(5);
    CodedString two = TextAppend(one, 6);
    EXPECT_EQ(UnitsOf(two), (Units{0x105, 2, 0x106, 0}));
    EXPECT_EQ(UnitsOf(one), (Units{0x105, 0})); // inputs are never overwritten
    EXPECT_EQ(UnitsOf(TextAppend(L"", 6)), (Units{2, 0x106, 0}));
    EXPECT_TRUE(TextIsValid(TextConcat(two, TextEncode(7))));
    EXPECT_EQ(UnitsOf(TextConcat(two, TextEncode(7))), (Units{0x105, 2, 0x106, 2, 0x107, 0}));
}

TEST_F(TextTest, ProtectedIdsAreWrittenAsIdZero) {
    // Id 5 is bit 5 of word 0; the bit of id 6 is clear, so it keeps its number.
    static const uint32_t bits[1] = {1u << 5};
    TextSetProtectedStrings(32, bits);
    EXPECT_EQ(UnitsOf(TextEncode(5)), (Units{0x100, 0}));
    EXPECT_EQ(UnitsOf(TextEncode(6)), (Units{0x106, 0}));
    // Ids coded by a server are not tested.
    const wchar_t coded[] = {0x105, 0};
    EXPECT_EQ(UnitsOf(TextEncodeCoded(coded, 0u)), (Units{0x105, 0}));
}

TEST_F(TextTest, CodedIdsKeepTheirKey) {
    // The first two words are the id and the next two its key. The 0x107 after them is not carried
    // over: the new argument, slot 1 with the value 3, follows the key directly.
    const wchar_t withKey[] = {0x8101, 0x0100, 0x8100, 0x0155, 0x107, 0};
    EXPECT_EQ(UnitsOf(TextEncodeCoded(withKey, 1u, 3u, 0u)), (Units{0x8101, 0x0100, 0x8100, 0x0155, 0x101, 0x103, 0}));
}

struct WalkCase {
    const char* what;
    Units units;
    bool valid;
};

class TextWalk : public TextTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(TextWalk, Verdict) {
    std::vector<wchar_t> s(GetParam().units.begin(), GetParam().units.end());
    EXPECT_EQ(TextIsValid(s.data()), GetParam().valid) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Strings, TextWalk, testing::Values(
    WalkCase{"one id", {0x105, 0}, true},
    WalkCase{"id with key", {0x105, 0x8100, 0x0101, 0}, true},
    WalkCase{"numeric, literal and nested arguments", {0x105, 0x101, 0x102, 0x107, 'x', 1, 0x10A, 0x106, 0x10D, 0x100, 1, 0}, true},
    WalkCase{"literal run after an item", {0x105, 3, 'a', 1, 2, 0x106, 0}, true},
    WalkCase{"a top-level 1 with more after it", {0x105, 1, 0x106, 0}, false},
    WalkCase{"leading literal run", {3, 'a', 1, 0}, false},
    WalkCase{"unit 5 in place of an argument", {0x105, 5, 0}, false},
    WalkCase{"control unit inside a literal", {0x105, 0x107, 'a', 4, 1, 0}, false},
    WalkCase{"slot 16 is no argument mark", {0x105, 0x110, 0x101, 0}, false},
    WalkCase{"unterminated literal", {0x105, 0x107, 'a', 0}, false},
    WalkCase{"unterminated nested string", {0x105, 0x10A, 0x106, 0}, false},
    WalkCase{"number cut by the terminator", {0x8105, 0}, false},
    WalkCase{"0x8000 is no digit", {0x105, 0x8000, 0x100, 0}, false}));

// The 40 nested marks are matched by 40 closing units, so depth is the one reason left to refuse
// the string.
TEST_F(TextTest, NestingDeeperThanTheLimitIsRefused) {
    std::vector<wchar_t> s;
    for (uint32_t i = 0; i < 40; ++i) s.insert(s.end(), {0x105, 0x10A});
    s.push_back(0x106);
    for (uint32_t i = 0; i < 40; ++i) s.push_back(1);
    s.push_back(0);
    EXPECT_FALSE(TextIsValid(s.data()));
}

HV_CHILD_CASE(TextSlotSixteenAsserts) {
    PropSetCurrent(PropContextCreate(PropInteractive));
    TextEncodeParams(5, 16u, 3u, 0u);
}

// The failed check ends the process with exit code 1, so the call has to run in a child.
TEST(TextEncodeAssert, SlotSixteenFailsTheCheckAfterTheBuild) {
    HvChildResult r = HvRunChild("TextSlotSixteenAsserts");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("TextParser"), std::string::npos) << r.output;
}

// A built string holds its scratch buffer until TextRecycleBuffers, so 17 calls show 17 in use.
// The recycle keeps 16 for reuse and lets the seventeenth go.
TEST_F(TextTest, SeventeenScratchBuffersLeaveSixteen) {
    for (int i = 0; i < 17; ++i) TextEncode(uint32_t(i));
    TextContext* ctx = TextGetContext();
    EXPECT_EQ(ctx->inUseCount, 17u);
    TextRecycleBuffers();
    EXPECT_EQ(ctx->inUseCount, 0u);
    EXPECT_EQ(ctx->freeCount, 16u);
    // The next frame reuses them.
    for (int i = 0; i < 16; ++i) TextEncode(uint32_t(i));
    EXPECT_EQ(ctx->freeCount, 0u);
    EXPECT_EQ(ctx->freeBuffers.CountSlow(), 0u);
}

const wchar_t kAlice[] = {0x120, 0};
CodedString NameOf(uint32_t value) { return value == 7 ? kAlice : nullptr; }

// Slot 13 with 7 has a name and becomes slot 10 holding the nested string 0x120. Slot 14 with 9
// gets null from NameOf and becomes an empty literal in slot 8. Slot 1 lies outside the range and
// is copied as it is.
TEST_F(TextTest, ResolveParamsTurnsPlayerNumbersIntoNestedStrings) {
    CodedString coded = TextEncodeParams(5, 13u, 7u, 14u, 9u, 1u, 4u, 0u);
    EXPECT_EQ(UnitsOf(TextResolveParams(coded, 13, 15, &NameOf)),
              (Units{0x105, 0x10A, 0x120, 1, 0x108, 1, 0x101, 0x104, 0}));
}

} // namespace

} // namespace text_text_encode_test
