// The item-type table and the item-name composer: slots and properties of the types, and the
// coded names and descriptions the composer builds from modifier words (compared with the
// coded strings the text functions build for the expected ids and arguments).
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Item/ItemName.h"
#include "Client/Svc/Item/ItemType.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"

#include <string>
#include <vector>

using namespace svctest;

namespace {

// Checks the item-type lookups against fixed tables, then the composer that turns a list of
// modifier words into a name, a singular name and a description. The composer tests build words
// with ItemModWord, run them through Compose and compare the copied results with strings built by
// the same text functions, so an expectation names text ids and arguments rather than readable
// text. In those argument lists each key comes before its value: 1 goes with a number, 10 and 11
// with a coded string, and E ends the list.
constexpr uint32_t E = kTextParamEnd;
// Returns an owning copy, so that T(id).c_str() stays valid until the end of the full expression
// that passes it on. Don't keep that pointer in a variable.
std::wstring T(uint32_t id) { return TextEncode(id); }
// A null result becomes a visible marker, which lets a test tell an output that was not produced
// from an empty one.
std::wstring Str(CodedString s) { return s ? std::wstring(s) : std::wstring(L"<none>"); }

// ---- Item types ---------------------------------------------------------------------------------

TEST(ItemTypeTest, SlotsBitsAndNamesAnswerForEveryTypeNumber) {
    struct Case {
        uint32_t type, slot, bit, name;
    };
    // The bit is 1 shifted left by the slot, so slot 7 gives 128 and slot 8 gives 256. Slot 9
    // means no slot and gives bit 0. Numbers beyond the table, such as 1000, must still answer
    // with slot 9 and name 100298.
    const Case cases[] = {
        {0, 2, 4, 37284},     {1, 0, 1, 100298},   {3, 9, 0, 100298},  {12, 1, 2, 37294}, {14, 9, 0, 100298},
        {24, 1, 2, 37316},    {44, 7, 128, 89031}, {45, 8, 256, 89032}, {46, 9, 0, 100298}, {1000, 9, 0, 100298},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ItemTypeGetSlot(c.type), c.slot);
        EXPECT_EQ(ItemTypeSlotBit(c.type), c.bit);
        EXPECT_EQ(ItemTypeGetName(c.type), c.name);
    }
}

TEST(ItemTypeTest, ComponentsFollowThePropertyBits) {
    struct Case {
        uint32_t component, type, accepts;
    };
    // A component is accepted by a type of the same number, even for 99. Otherwise the answer
    // depends on the pair: type 2 takes 40 but not 0, while type 4 takes 0 but not 40.
    const Case cases[] = {
        {38, 38, 1}, {5, 2, 0},  {40, 2, 1},  {0, 2, 0},  {41, 2, 0}, {38, 2, 1}, {39, 2, 0}, {37, 2, 1},
        {0, 4, 1},   {40, 4, 0}, {41, 22, 1}, {40, 46, 0}, {99, 99, 1}, {12, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.component << " on " << c.type);
        EXPECT_EQ(ItemTypeAcceptsComponent(c.component, c.type), c.accepts);
    }
}

// Bits 16, 20 and 26 of the flags are the kinds. With exactly one set, the kind selects which
// property bit of the type must be present: bit 7 for kind 16, bit 8 for kind 20, bit 6 for kind
// 26. Target bits then narrow the answer, some of them only in strict mode. For example, type 12
// has 0x351, where bits 8 and 9 are both set, so kind 20 also needs target bit 10.
TEST(ItemTypeTest, UpgradesNeedExactlyOneKindBit) {
    const uint32_t b16 = 1u << 16, b20 = 1u << 20, b26 = 1u << 26;
    struct Case {
        uint32_t flags, type, target, strict, accepts;
    };
    // The second row sets target bit 27 on purpose: kind 26 needs that bit, so the refusal can
    // only come from having two kinds.
    const Case cases[] = {
        {b16 | b20, 2, 0, 0, 0},           // two kinds
        {b16 | b26, 2, 1u << 27, 0, 0},    // two kinds
        {0, 2, 0, 0, 0},                   // none
        {b16, 2, 0, 1, 1},                 // type 2: bits 0x1E9, bit 7 set
        {b16, 2, 0x42, 1, 0},              // strict and 0x442 masked to 0x42
        {b16, 2, 0x42, 0, 1},              // not strict
        {b16, 2, 1u << 14, 0, 0},          // target bit 14
        {b20, 2, 0, 1, 1},                 // bit 8 set, bit 9 clear
        {b20, 12, 0, 1, 0},                // type 12: bit 9 set, target lacks bit 10
        {b20, 12, 1u << 10, 1, 1},
        {b20, 12, (1u << 10) | (1u << 15), 1, 0},
        {b26, 12, 0, 0, 0},                // target lacks bit 27
        {b26, 12, 1u << 27, 0, 1},         // bit 6 of 0x351
        {b26, 2, 1u << 27, 0, 1},          // bit 6 of 0x1E9
        {b16, 46, 0, 0, 0},                // no such type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " type " << std::dec << c.type);
        EXPECT_EQ(ItemTypeAcceptsUpgrade(c.flags, c.type, c.target, c.strict), c.accepts);
    }
}

// ---- Composer -------------------------------------------------------------------------------------

class ItemNameTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // The composer is a plain struct set up by this call. GoogleTest creates a new fixture for
        // each test, but all Compose calls within one test share m_c, so the later calls also
        // check that nothing leaks from the earlier ones.
        ItemNameComposerConstruct(&m_c);
    }
    struct Out {
        std::wstring name, singular, description;
    };
    // Defaults describe a single item of type 2 without options. The parameter order here differs
    // from ItemNameCompose, which takes scale before options, so check both lists when adding an
    // argument.
    Out Compose(const std::vector<uint32_t>& words, uint32_t quantity = 1, uint32_t type = 2, uint32_t options = 0,
                uint32_t flags = 0, uint32_t unit = 0, uint32_t second = 0, uint32_t scale = 0) {
        // Start as null so that an output the composer leaves alone reads as the marker from Str.
        CodedString n = nullptr, s = nullptr, d = nullptr;
        ItemNameCompose(&m_c, m_base.c_str(), quantity, type, scale, options, flags, unit, second,
                        uint32_t(words.size()), words.data(), &n, &s, &d);
        return {Str(n), Str(s), Str(d)};
    }
    // The first index of the 549-row item texts that names a text.
    static uint32_t NamedItemText() {
        for (uint32_t i = 0; i < 549; ++i)
            if (ConstItemGetText549(i) != kTextIdNone) return i;
        // The fatal assertion macros need a void function, so this records a failure and returns a
        // usable index instead.
        ADD_FAILURE() << "no named item text";
        return 0;
    }
    // A suffix name part whose text is none: it only sets the name-part bit for the next word.
    static uint32_t EmptySuffixPart() {
        // The bound is tested before the lookup, so the index never goes past the last row.
        uint32_t i = 0;
        while (i < 549 && ConstItemGetText549(i) != kTextIdNone) ++i;
        EXPECT_LT(i, 549u);
        // The row index sits above bit 0, and bit 0 set makes the part a suffix. Row 5, for
        // instance, adds (5 << 1) | 1 = 11 to the word.
        return ItemModWord(595, 0, 0) | (i << 1) | 1;
    }
    ItemNameComposer m_c;
    std::wstring m_base = TextEncode(30000);
};

TEST_F(ItemNameTest, AnEmptyListGivesTheBareNameAndNoDescription) {
    const Out o = Compose({});
    EXPECT_EQ(o.name, m_base);
    EXPECT_EQ(o.singular, m_base);
    EXPECT_EQ(o.description, L"<none>");
}

TEST_F(ItemNameTest, CountsUseTheQuantityFormAndTypeTwentyCountsItsUnitValue) {
    // Text 2357 takes the count under key 1 and the coded base name under key 10.
    EXPECT_EQ(Compose({}, 3).name, std::wstring(TextEncodeParams(2357, 1u, 3u, 10u, m_base.c_str(), E)));
    // Flag 0x8 (option 0x400) asks for the quantity form even for one.
    EXPECT_EQ(Compose({}, 1, 2, kItemNameOptQuantityForm).name,
              std::wstring(TextEncodeParams(2357, 1u, 1u, 10u, m_base.c_str(), E)));
    // The quantity stays 1 while the unit value is 250, and 250 is what the name shows. The
    // singular name carries no count.
    const Out gold = Compose({}, 1, 20, 0, 0, 250);
    EXPECT_EQ(gold.name, std::wstring(TextEncodeParams(2357, 1u, 250u, 10u, m_base.c_str(), E)));
    EXPECT_EQ(gold.singular, m_base);
}

TEST_F(ItemNameTest, SignedArgumentsChooseTheirLine) {
    struct Case {
        uint32_t a;
        uint32_t text;
        uint32_t shown;
    };
    // The A argument is a signed 10-bit number. 0x3F6 is 1014, and 1014 - 1024 = -10, so the
    // negative text 2430 shows the magnitude 10. 0x200 is the lowest value, -512, and shows 512.
    // Zero counts as positive and takes 2436.
    const Case cases[] = {{0x3F6, 2430, 10}, {0x00A, 2436, 10}, {0, 2436, 0}, {0x200, 2430, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const Out o = Compose({ItemModWord(527, c.a, 0)});
        EXPECT_EQ(o.description, std::wstring(TextEncodeParams(c.text, 10u, T(2372).c_str(), 1u, c.shown, E)));
    }
}

TEST_F(ItemNameTest, OnlyTheLastOfTwoDuplicateWordsMakesALine) {
    // The group-end bit puts the two words in separate groups, yet the first still gives way: 7 is
    // shown, and 4 leaves no line behind.
    const Out o = Compose({ItemModWord(572, 4, 0) | kItemModGroupEnd, ItemModWord(572, 7, 0)});
    EXPECT_EQ(o.description, std::wstring(TextEncodeParams(2438, 10u, T(2372).c_str(), 1u, 7u, E)));
}

TEST_F(ItemNameTest, AConditionFollowsItsLineInTheSameSection) {
    const Out o = Compose({ItemModWord(514, 0, 9)});
    std::wstring expected = TextEncodeParams(2430, 10u, T(2372).c_str(), 1u, 9u, E);
    // The condition is joined straight onto its line, without the TextAppend call that separates
    // sections.
    CodedString cond = TextEncodeParams(2472, 10u, T(2485).c_str(), E);
    expected = TextConcat(expected.c_str(), cond);
    EXPECT_EQ(o.description, expected);
}

TEST_F(ItemNameTest, SectionsAreJoinedWithLineBreaksInOrder) {
    // 580 goes to section 0, 527 to section 1.
    const Out o = Compose({ItemModWord(527, 5, 0) | kItemModGroupEnd, ItemModWord(580, 3, 0)});
    std::wstring s0 = TextEncodeParams(2464, 1u, 3u, E);
    std::wstring s1 = TextEncodeParams(2436, 10u, T(2372).c_str(), 1u, 5u, E);
    EXPECT_EQ(o.description, std::wstring(TextConcat(TextAppend(s0.c_str(), 2), s1.c_str())));
}

TEST_F(ItemNameTest, ANamePartOffersItsTextAsPrefixOrSuffix) {
    const uint32_t index = NamedItemText();
    const uint32_t x = ConstItemGetText549(index);
    // Bit 0 is clear for a prefix and set for a suffix; the row index starts at bit 1. Both words
    // therefore name the same text and differ only in the side it goes on.
    const uint32_t prefixWord = ItemModWord(7, 0, 0) | (index << 1);
    const uint32_t suffixWord = prefixWord | 1;
    EXPECT_EQ(Compose({prefixWord}).singular,
              std::wstring(TextEncodeParams(2352, 10u, m_base.c_str(), 11u, T(x).c_str(), E)));
    EXPECT_EQ(Compose({suffixWord}).singular,
              std::wstring(TextEncodeParams(2355, 10u, m_base.c_str(), 11u, T(x).c_str(), E)));
    EXPECT_EQ(Compose({prefixWord}, 2).name,
              std::wstring(TextEncodeParams(2358, 1u, 2u, 10u, m_base.c_str(), 11u, T(x).c_str(), E)));
    // Option 0x100 ignores name parts.
    EXPECT_EQ(Compose({prefixWord}, 1, 2, kItemNameOptNoNameParts).singular, m_base);
}

TEST_F(ItemNameTest, AnAttributeBecomesTheSuffixOnlyRightAfterANamePart) {
    const uint32_t attribute = 3;
    const std::wstring suffix = T(ConstAttribGetName(attribute));
    // A named suffix part would take the suffix itself: use a part whose text is none.
    const uint32_t emptyPart = EmptySuffixPart();
    const uint32_t w577 = ItemModWord(577, attribute, 2);
    EXPECT_EQ(Compose({emptyPart, w577}).singular,
              std::wstring(TextEncodeParams(2355, 10u, m_base.c_str(), 11u, suffix.c_str(), E)));
    // Word 528 between the two is enough to lose the suffix: the name-part bit holds for the very
    // next word only.
    EXPECT_EQ(Compose({emptyPart, ItemModWord(528, 0, 1), w577}).singular, m_base);
}

// A skill line shows the skill's value at level ((rank - 1) x 15 + 1) / 2, ranks above 3
// included (their levels pass 15).
TEST_F(ItemNameTest, ASkillLineScalesItsValueByTheRankPastLevelFifteen) {
    const ConstSkillRow* row = nullptr;
    uint32_t skill = 1;
    for (; skill < kConstSkillCount; ++skill) {
        const ConstSkillRow* r = ConstSkillFind(skill);
        // The two scale ends must differ, or each level would give the same value and a wrong
        // level would go unnoticed.
        if (r && r->scale1[0] != r->scale1[1] && !(r->flags & 0x30000)) {
            row = r;
            break;
        }
    }
    ASSERT_NE(row, nullptr) << "no skill with a scaled value";
    // Word 638 carries rank - 1 from bit 16 up, with the skill below it. The 600 and 601 pair
    // splits them, with rank - 1 in the low bits of 601. Integer division gives the levels: rank 2
    // is (15 + 1) / 2 = 8, rank 4 is (45 + 1) / 2 = 23 and rank 5 is (60 + 1) / 2 = 30.
    struct Case {
        std::vector<uint32_t> words;
        uint32_t level;
    } cases[] = {
        {{ItemModWord(638, 0, 0) | skill}, 0},                        // rank 1
        {{ItemModWord(638, 0, 0) | (1u << 16) | skill}, 8},           // rank 2
        {{ItemModWord(638, 0, 0) | (2u << 16) | skill}, 15},          // rank 3
        {{ItemModWord(638, 0, 0) | (3u << 16) | skill}, 23},          // rank 4
        {{ItemModWord(600, 0, 0) | skill, ItemModWord(601, 0, 0) | 4}, 30}, // rank 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The scaled number fills the skill's own description first, and that result is then
        // wrapped in text 8.
        const std::wstring value =
            TextEncodeParams(row->description, 1u, ConstSkillScale(c.level, row->scale1[0], row->scale1[1]), E);
        EXPECT_EQ(Compose(c.words).description, std::wstring(TextEncodeParams(8, 10u, value.c_str(), E)));
    }
}

TEST_F(ItemNameTest, ArgumentsBeyondTheirRangesGiveNoLineAndNoSuffix) {
    struct Case {
        const char* what;
        uint32_t word;
    };
    // In the row for 615 the index is derived from B: 11 + 2 = 13, the same status row that the
    // 611 case asks for directly.
    const Case cases[] = {
        {"modifier 8 with A 12", ItemModWord(8, 12, 0)},
        {"modifier 589 with A 14", ItemModWord(589, 14, 0)},
        {"modifier 603 with A 46", ItemModWord(603, 46, 0)},
        {"status row 13", ItemModWord(611, 13, 0)},
        {"status row B + 2 beyond", ItemModWord(615, 1, 11)},
        {"modifier 632 with V 354", ItemModWord(632, 0, 0) | 354},
        {"attribute 51", ItemModWord(1, 51, 2)},
        {"attribute 60 for 577", ItemModWord(577, 60, 2)},
        {"modifier 609 with A 5", ItemModWord(609, 5, 0)},
        {"profession 20", ItemModWord(529, 20, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty suffix part goes first so that a name taken from the following word would
        // appear as a suffix. Without it the singular check would pass for an attribute word even
        // if its range were ignored.
        const Out o = Compose({EmptySuffixPart(), c.word}, 1, 5);
        EXPECT_EQ(o.singular, m_base);
        // The profession row is checked by its name only.
        if (std::string(c.what) != "profession 20") {
            EXPECT_EQ(o.description, L"<none>");
        }
    }
}

TEST_F(ItemNameTest, SkippedWordsAndTheTypeNoteAndFooter) {
    // Hidden and kind-3 words make nothing.
    EXPECT_EQ(Compose({ItemModWord(527, 5, 0) | kItemModHidden, ItemModWord(527, 5, 0) | 0xC0000000u}).description,
              L"<none>");
    // Type 17 is not described but gets its note and footer.
    const Out o = Compose({ItemModWord(527, 5, 0)}, 1, 17, kItemNameOptTypeNote | kItemNameOptFooter);
    // The note comes first and the footer last, separated like two sections. The modifier word
    // contributes no line here.
    EXPECT_EQ(o.description, std::wstring(TextConcat(TextAppend(TextEncode(2461), 2), TextEncode(2462))));
}

TEST_F(ItemNameTest, StyledOutputWrapsLinesAndTheName) {
    const Out o = Compose({ItemModWord(527, 5, 0)}, 1, 2, kItemNameOptStyled);
    std::wstring line = TextEncodeParams(2436, 10u, T(2372).c_str(), 1u, 5u, E);
    // Style 2 with plain item flags resolves to style 3 (2364); the name then takes 2367.
    EXPECT_EQ(o.description, std::wstring(TextEncodeParams(2364, 10u, line.c_str(), E)));
    EXPECT_EQ(o.singular, std::wstring(TextEncodeParams(2367, 10u, m_base.c_str(), E)));
}

TEST_F(ItemNameTest, PriceTexts) {
    struct Case {
        uint32_t value, flag, id, a, b;
    };
    // From 1000 up the value is split by 1000: 1234 gives 1 and 234, and the flag picks 2500 or
    // 2501. With no remainder, as in 5000, a single number is shown, and below 1000 the value is
    // shown whole.
    const Case cases[] = {{999, 1, 2498, 999, 0}, {0, 1, 2498, 0, 0}, {5000, 0, 2499, 5, 0},
                          {1234, 1, 2500, 1, 234}, {1234, 0, 2501, 1, 234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::wstring expected = c.id == 2498 || c.id == 2499 ? TextEncodeParams(c.id, 1u, c.a, E)
                                                             : TextEncodeParams(c.id, 1u, c.a, 2u, c.b, E);
        EXPECT_EQ(std::wstring(ItemNamePriceText(c.value, c.flag)), expected);
    }
}

} // namespace
