// Template rules over a faked character, item and mission state: capturing a skill template
// (attributes with points in walk order, ordinary skills, an unused secondary profession dropped),
// the checks' results and reasons as tables of cases, the requests applying a template sends (and
// the slots equipment never touches), and the refusal texts.
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/Templates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_test {

namespace {

// Agents and inventories have separate numbers, so looking up equipment by agent instead of
// inventory finds nothing: items are equipped under 60 and 61, not under 50 and 51.
constexpr uint32_t kOwn = 50, kHero = 51, kInventoryOwn = 60, kInventoryHero = 61;

// State that the faked links read, plus a log of the requests they receive. The defaults describe
// a character of profession 3 whose secondary 6 is allowed (bit 1 << 6 = 64), not observing and
// with full content masks, so a test changes just the fields its case is about.
struct Fake {
    uint32_t primary = 3, secondary = 6, secondaryBits = 1u << 6;
    uint32_t flag11 = 1, observing = 0, instance = 0, mask = 0xFFFFFFFF, mask2 = 0xFFFFFFFF;
    std::vector<std::pair<uint32_t, uint32_t>> attributes; // walk order: id, points
    uint32_t bar[8] = {};
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> equipped; // (inventory, slot) -> item
    // An item counts as PvP-made by being a key here; one that is equipped but has no entry is an
    // ordinary item.
    std::map<uint32_t, uint32_t> pvpDef;                        // PvP-made items -> definition
    std::vector<std::string> requests;
};
// The links are lambdas without captures and reach the state through this pointer. SetUp sets it
// and TearDown clears it, so they can be called only while a test runs.
Fake* g_fake = nullptr;

// Turns a request into one line of text to compare, such as "secondary 50 6". Each number brings
// its own leading space, so an empty name makes a tail that can be appended to an earlier line.
std::string Words(const char* name, std::initializer_list<uint32_t> words) {
    std::string s = name;
    for (uint32_t w : words) s += " " + std::to_string(w);
    return s;
}

TempltLinks FakeLinks() {
    TempltLinks l{};
    l.ControlledAgent = [] { return kOwn; };
    l.ControlledPlayerFlag11 = [] { return g_fake->flag11; };
    l.PrimaryProfession = [](uint32_t) { return g_fake->primary; };
    l.SecondaryProfession = [](uint32_t) { return g_fake->secondary; };
    l.SecondaryProfessionBits = [](uint32_t) { return g_fake->secondaryBits; };
    // The cursor is an index into the list: a call that returns 1 fills id and points and moves it
    // on by one, and at the end the call returns 0 and leaves the outputs alone. Entries with 0
    // points are handed out too, so dropping them is up to the capture.
    l.NextAttribute = [](uint32_t, uint32_t* cursor, uint32_t* id, uint32_t* points) -> uint32_t {
        if (*cursor >= g_fake->attributes.size()) return 0;
        *id = g_fake->attributes[*cursor].first;
        *points = g_fake->attributes[*cursor].second;
        ++*cursor;
        return 1;
    };
    // There is no range check, so the slot has to be below 8.
    l.SkillBarSlot = [](uint32_t, uint32_t slot) { return g_fake->bar[slot]; };
    l.AgentName = [](uint32_t) -> const wchar_t* { return L"Oriel Vantaway"; };
    l.IsObserving = [] { return g_fake->observing; };
    l.InstanceType = [] { return g_fake->instance; };
    l.ContentMask = [] { return g_fake->mask; };
    l.ContentMask2 = [] { return g_fake->mask2; };
    // Other agents get 0, no inventory; the equipment test uses agent 77 for this.
    l.InventoryOf = [](uint32_t agent) { return agent == kOwn ? kInventoryOwn : agent == kHero ? kInventoryHero : 0u; };
    l.EquippedItem = [](uint32_t inventory, uint32_t slot) {
        const auto it = g_fake->equipped.find({inventory, slot});
        return it == g_fake->equipped.end() ? 0u : it->second;
    };
    l.ItemIsPvp = [](uint32_t item) { return g_fake->pvpDef.count(item) ? 1u : 0u; };
    // The count comes first because operator[] would insert a missing item and so turn it into a
    // PvP-made one for later calls.
    l.ItemPvpDef = [](uint32_t item) { return g_fake->pvpDef.count(item) ? g_fake->pvpDef[item] : 0u; };
    l.RequestSecondaryProfession = [](uint32_t agent, uint32_t p) { g_fake->requests.push_back(Words("secondary", {agent, p})); };
    // Logged as agent and count, then id and points in turn, so the order of the attributes is
    // part of the comparison.
    l.RequestAttributes = [](uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* points) {
        std::string s = Words("attributes", {agent, count});
        for (uint32_t i = 0; i < count; ++i) s += Words("", {ids[i], points[i]});
        g_fake->requests.push_back(s);
    };
    l.RequestSkillBar = [](uint32_t agent, const uint32_t* skills) {
        std::string s = Words("bar", {agent});
        for (uint32_t i = 0; i < 8; ++i) s += Words("", {skills[i]});
        g_fake->requests.push_back(s);
    };
    // Logged as inventory, definition, upgrade count, the upgrades, dye and slot. "item 60 33 0 2
    // 2" is definition 33 for inventory 60 without upgrades, with dye 2, in slot 2.
    l.RequestPvpItem = [](uint32_t inventory, uint32_t def, uint32_t count, const uint32_t* upgrades, uint32_t dye,
                          uint32_t slot) {
        std::string s = Words("item", {inventory, def, count});
        for (uint32_t i = 0; i < count; ++i) s += Words("", {upgrades[i]});
        g_fake->requests.push_back(s + Words("", {dye, slot}));
    };
    return l;
}

// Attributes and skills of a profession from the build's tables.
std::vector<uint32_t> AttributesOf(uint32_t profession) {
    // Ids are added in ascending order, so element 0 is the profession's lowest attribute id.
    std::vector<uint32_t> out;
    for (uint32_t a = 0; a <= 50; ++a)
        if (ConstAttribGetProfession(a) == profession) out.push_back(a);
    return out;
}
// Finds the lowest skill id of the profession that a capture leaves as it is. Variants (flag
// 0x400000) are passed over, and so are 3068 and 411, because 3068 is captured as 411. skip is
// tested last and so counts down on matching skills alone: 1 gives the second match. The result is
// 0 if there is none.
uint32_t SkillOf(uint32_t profession, uint32_t skip = 0) {
    for (uint32_t s = 1; s < kConstSkillCount; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (r->profession == profession && !(r->flags & 0x400000) && s != 3068 && s != 411 && skip-- == 0) return s;
    }
    return 0;
}
// A PvP item definition (or, with upgrade, a PvP upgrade) of a profession (11: none). The
// definition's item type differs from the profession, so that reading the type in place of the
// profession shows.
uint32_t PvpDefOf(uint32_t profession) {
    // Starts at 1 because 0 stands for no definition, which is also the result when no row fits.
    for (uint32_t d = 1; d < kAcctTemplateItemLimit; ++d) {
        const ConstItemPvpUpgradeRow* row = ConstItemPvpGetItemDef(d);
        if (row->values[kConstPvpItemProfession] == profession && row->values[kConstPvpItemType] != profession) return d;
    }
    return 0;
}
uint32_t PvpUpgradeOf(uint32_t profession) {
    for (uint32_t u = 1; u < kAcctTemplateUpgradeLimit; ++u)
        if (ConstItemPvpGetUpgradeDef(u)->values[kConstPvpUpgradeProfession] == profession) return u;
    return 0;
}

class TemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        // Static because its address is handed over and has to outlast SetUp. One table serves all
        // tests, as the functions look at g_fake when they are called and not when the table is
        // built.
        static const TempltLinks links = FakeLinks();
        TempltTestSetLinks(&links);
    }
    // The links are unbound first, so that none of them is still in place once g_fake is null.
    void TearDown() override {
        TempltTestSetLinks(nullptr);
        g_fake = nullptr;
    }
    // A skill template of profession 3 with secondary 6 in use (an attribute of 6).
    AcctSkillTemplate SkillTemplate() const {
        // Two things use the secondary: the attribute in second place and the skill in slot 3. A
        // test that wants it unused has to remove both. The empty slots between and after the
        // skills would show a request that closed the gaps.
        AcctSkillTemplate t{};
        t.primary = 3;
        t.secondary = 6;
        t.attributeCount = 2;
        t.attributeIds[0] = AttributesOf(3).at(0);
        t.attributeValues[0] = 12;
        t.attributeIds[1] = AttributesOf(6).at(0);
        t.attributeValues[1] = 8;
        t.skills[0] = SkillOf(3);
        t.skills[3] = SkillOf(6);
        return t;
    }
    Fake fake;
};

TEST_F(TemplatesTest, KindNames) {
    // Copied into wide strings so that the texts are compared and not the pointers.
    EXPECT_EQ(std::wstring(TempltKindName(0, kTempltKindSkill)), std::wstring(TextEncode(54246)));
    EXPECT_EQ(std::wstring(TempltKindName(0, kTempltKindEquip)), std::wstring(TextEncode(54245)));
    EXPECT_EQ(TempltKindName(0, kTempltKindNone), nullptr);
}

TEST_F(TemplatesTest, CaptureKeepsPointedAttributesInWalkOrderAndOrdinarySkills) {
    const std::vector<uint32_t> own = AttributesOf(3), other = AttributesOf(6);
    ASSERT_GE(own.size(), 3u);
    // The walk order 2, 0, 1 differs from the id order, so sorting would be noticed. own[0] has 0
    // points and has to drop out, which leaves own[2] with 10 and own[1] with 12.
    fake.attributes = {{own[2], 10}, {own[0], 0}, {own[1], 12}};
    // Captured as 411, as slot 1 of the expected bar shows.
    fake.bar[1] = 3068;
    fake.bar[4] = SkillOf(3);
    fake.bar[6] = 9000; // beyond the skill table: an empty slot
    AcctSkillTemplate t;
    TempltCaptureSkill(kOwn, &t);
    EXPECT_EQ(t.primary, 3u);
    EXPECT_EQ(t.secondary, 0u) << "secondary 6 has no points and no skills";
    ASSERT_EQ(t.attributeCount, 2u);
    EXPECT_EQ(t.attributeIds[0], own[2]);
    EXPECT_EQ(t.attributeValues[0], 10u);
    EXPECT_EQ(t.attributeIds[1], own[1]);
    EXPECT_EQ(t.attributeValues[1], 12u);
    const uint32_t expected[8] = {0, 411, 0, 0, SkillOf(3), 0, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t.skills[i], expected[i]) << i;

    // A variant skill (when the tables hold one) is captured as its ordinary skill; a point in
    // the secondary profession keeps it; at most 12 attributes are stored.
    for (uint32_t s = 1; s < kConstSkillCount; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        // The related skill has to lie within the table and must not be 3068: that one is captured
        // as 411, so the comparison with related would not hold.
        if ((r->flags & 0x400000) && r->related && r->related < kConstSkillNone && r->related != 3068) {
            fake.bar[7] = s;
            TempltCaptureSkill(kOwn, &t);
            EXPECT_EQ(t.skills[7], r->related);
            // Emptied again so that the next capture turns on its attributes. One variant is
            // enough, hence the break.
            fake.bar[7] = 0;
            break;
        }
    }
    fake.attributes.clear();
    // Fourteen attributes with points, two more than fit. Entry 1 is then swapped for one of
    // profession 6, so the stored ids are 0, other[0] and 2 to 11: index 11 holds id 11, while 12
    // and 13 are left out.
    for (uint32_t a = 0; a < 14; ++a) fake.attributes.push_back({a, 1});
    fake.attributes[1] = {other[0], 3};
    TempltCaptureSkill(kOwn, &t);
    EXPECT_EQ(t.attributeCount, 12u);
    EXPECT_EQ(t.attributeIds[11], 11u);
    EXPECT_EQ(t.secondary, 6u);
}

TEST_F(TemplatesTest, SkillCheckReasons) {
    const uint32_t chapterBit = 1u << ConstCharGetProfessionChapter(6);
    struct Case {
        const char* name;
        uint32_t agent, observing, instance, primary, flag11, mask, mask2, bits;
        bool usesSecondary;
        uint32_t result, reasons;
    };
    // lacking has all bits but the one of profession 6's chapter, so a mask can fail for that
    // profession's content alone.
    const uint32_t all = 0xFFFFFFFF, lacking = ~chapterBit, six = 1u << 6;
    // Reasons add up as bits: 1 for observing or the instance, 2 for a secondary that is not
    // allowed, 4 for the first mask, 8 for the second, 16 for the primary. The observing case has
    // everything wrong and still gives just 1, so that reason ends the check. The first mask
    // counts only with flag 11 clear, where both masks lacking give 4 + 8 = 12. A hero passes even
    // with masks and secondary bits at 0.
    const Case cases[] = {
        {"applicable", kOwn, 0, 0, 3, 1, all, all, six, true, 1, 0},
        {"observing alone", kOwn, 1, 1, 4, 1, 0, 0, 0, true, 0, 1},
        {"instance", kOwn, 0, 1, 3, 1, all, all, six, true, 0, 1},
        {"primary", kOwn, 0, 0, 4, 1, all, all, six, true, 0, 16},
        {"secondary not allowed", kOwn, 0, 0, 3, 1, all, all, 0, true, 0, 2},
        {"second mask decides", kOwn, 0, 0, 3, 1, all, lacking, six, true, 0, 8},
        {"first mask not deciding", kOwn, 0, 0, 3, 1, lacking, all, six, true, 1, 0},
        {"first mask decides", kOwn, 0, 0, 3, 0, lacking, lacking, six, true, 0, 12},
        {"unused secondary", kOwn, 0, 0, 3, 1, 0, 0, 0, false, 1, 0},
        {"a hero is not held to the masks", kHero, 0, 0, 3, 1, 0, 0, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        fake.observing = c.observing;
        fake.instance = c.instance;
        fake.primary = c.primary;
        fake.flag11 = c.flag11;
        fake.mask = c.mask;
        fake.mask2 = c.mask2;
        fake.secondaryBits = c.bits;
        AcctSkillTemplate t = SkillTemplate();
        // t.secondary stays 6; it counts as unused because no attribute or skill of it is left.
        if (!c.usesSecondary) {
            t.attributeCount = 1;
            t.skills[3] = 0;
        }
        // 99 is not among the expected values, so a check that left reasons unwritten would fail
        // even where 0 is expected.
        uint32_t reasons = 99;
        EXPECT_EQ(TempltCheckSkill(c.agent, t, &reasons), c.result) << c.name;
        EXPECT_EQ(reasons, c.reasons) << c.name;
        EXPECT_EQ(TempltCheckSkill(c.agent, t, nullptr), c.result) << c.name;
    }
}

TEST_F(TemplatesTest, EquipmentCheckCountsArmourProfessionsOnly) {
    const uint32_t mine = PvpDefOf(3), foreign = PvpDefOf(7), none = PvpDefOf(11);
    const uint32_t upgradeForeign = PvpUpgradeOf(7), upgradeNone = PvpUpgradeOf(11);
    ASSERT_TRUE(mine && foreign && none && upgradeForeign && upgradeNone);
    // The upgrade count comes from the list, and nothing here bounds it, so a case must not name
    // more upgrades than the entry's array holds.
    auto entry = [](uint32_t slot, uint32_t item, std::initializer_list<uint32_t> upgrades = {}) {
        AcctEquipmentItem e{slot, item, uint32_t(upgrades.size()), {}, 0};
        uint32_t i = 0;
        for (uint32_t u : upgrades) e.upgrades[i++] = u;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<AcctEquipmentItem> entries;
        uint32_t agent, flag11, observing, result, reasons, profession;
    };
    // Slots 0 and 1 are weapons and slot 12 lies past the table, so a foreign item there does no
    // harm. Profession 11 comes back when nothing looked at is bound to one. An entry with item 0
    // still has its upgrades checked, hence 7 in the slot 7 case. With flag 11 clear the own
    // character is refused with reasons 0, so only the result tells success from refusal.
    const Case cases[] = {
        {"weapon of another profession", {entry(0, foreign), entry(1, foreign)}, kOwn, 1, 0, 1, 0, 11},
        {"armour without profession", {entry(2, none), entry(5, none)}, kOwn, 1, 0, 1, 0, 11},
        {"own armour", {entry(3, mine), entry(4, none)}, kOwn, 1, 0, 1, 0, 3},
        {"foreign armour", {entry(2, mine), entry(6, foreign)}, kOwn, 1, 0, 0, 16, 7},
        {"upgrades of an empty entry, last first", {entry(7, 0, {upgradeForeign, upgradeNone})}, kOwn, 1, 0, 0, 16, 7},
        {"flag 11 clear for the own character", {entry(3, foreign)}, kOwn, 0, 0, 0, 0, 11},
        {"flag 11 does not bind a hero", {entry(3, mine)}, kHero, 0, 0, 1, 0, 3},
        {"observing", {entry(3, mine)}, kOwn, 1, 1, 0, 1, 11},
        {"slot beyond the table", {entry(12, foreign)}, kOwn, 1, 0, 1, 0, 11},
    };
    for (const Case& c : cases) {
        fake.flag11 = c.flag11;
        fake.observing = c.observing;
        AcctEquipmentTemplate t{};
        t.itemCount = uint32_t(c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) t.items[i] = c.entries[i];
        uint32_t reasons = 99, profession = 99;
        EXPECT_EQ(TempltCheckEquip(c.agent, t, &reasons, &profession), c.result) << c.name;
        EXPECT_EQ(reasons, c.reasons) << c.name;
        EXPECT_EQ(profession, c.profession) << c.name;
    }
}

TEST_F(TemplatesTest, ApplyingASkillTemplateSendsItsRequestsInOrder) {
    AcctSkillTemplate t = SkillTemplate();
    TempltApplySkill(kOwn, t);
    // Comparing whole lists checks number, order and contents together. The full bar is sent, its
    // empty slots as 0.
    const std::vector<std::string> expected = {
        Words("secondary", {kOwn, 6}),
        Words("attributes", {kOwn, 2, t.attributeIds[0], 12, t.attributeIds[1], 8}),
        Words("bar", {kOwn, t.skills[0], 0, 0, t.skills[3], 0, 0, 0, 0}),
    };
    EXPECT_EQ(fake.requests, expected);
    // Without the secondary in use it is not asked for; a refused template sends nothing.
    fake.requests.clear();
    t.attributeCount = 1;
    t.skills[3] = 0;
    TempltApplySkill(kOwn, t);
    ASSERT_EQ(fake.requests.size(), 2u);
    // rfind from position 0 can match only at the very start, so this reads as "begins with".
    EXPECT_EQ(fake.requests[0].rfind("attributes", 0), 0u);
    fake.requests.clear();
    fake.primary = 4;
    TempltApplySkill(kOwn, t);
    // Put back so that the second refusal comes from the instance alone.
    fake.primary = 3;
    fake.instance = 1;
    TempltApplySkill(kOwn, t);
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(TemplatesTest, ApplyingEquipmentNeverReplacesOrdinaryItems) {
    const uint32_t mine = PvpDefOf(3), none = PvpDefOf(11), upgrade = PvpUpgradeOf(11);
    ASSERT_TRUE(mine && none && upgrade);
    AcctEquipmentTemplate t{};
    t.itemCount = 6;
    t.items[0] = {0, none, 1, {upgrade, 0, 0}, 4}; // slot 0 holds an ordinary item: skipped
    t.items[1] = {1, 0, 0, {}, 0};                 // empty slot, no definition: skipped (own)
    t.items[2] = {2, 0, 0, {}, 2};                 // PvP item held: its definition kept (own)
    t.items[3] = {3, mine, 0, {}, 5};              // PvP item held, replaced
    t.items[4] = {4, none, 0, {}, 13};             // empty slot
    t.items[5] = {5, none, 0, {}, 20};             // dye beyond the table: skipped
    const uint32_t ordinary = 700, pvpA = 701, pvpB = 702;
    fake.pvpDef = {{pvpA, 33}, {pvpB, 34}};
    // Both inventories get the same items, so the requests below differ because of the agent
    // alone. Slots 1, 4 and 5 stay empty.
    for (uint32_t inventory : {kInventoryOwn, kInventoryHero}) {
        fake.equipped[{inventory, 0}] = ordinary;
        fake.equipped[{inventory, 2}] = pvpA;
        fake.equipped[{inventory, 3}] = pvpB;
    }
    TempltApplyEquip(kOwn, t);
    // Slot 2 sends the held item's definition 33 with the template's dye 2, while slot 3 sends the
    // template's definition and not the held 34.
    std::vector<std::string> expected = {
        Words("item", {kInventoryOwn, 33, 0, 2, 2}),
        Words("item", {kInventoryOwn, mine, 0, 5, 3}),
        Words("item", {kInventoryOwn, none, 0, 13, 4}),
    };
    EXPECT_EQ(fake.requests, expected);
    // A hero sends definition 0 where the entry has none.
    fake.requests.clear();
    TempltApplyEquip(kHero, t);
    expected = {
        Words("item", {kInventoryHero, 0, 0, 0, 1}),
        Words("item", {kInventoryHero, 0, 0, 2, 2}),
        Words("item", {kInventoryHero, mine, 0, 5, 3}),
        Words("item", {kInventoryHero, none, 0, 13, 4}),
    };
    EXPECT_EQ(fake.requests, expected);
    // An agent without an inventory, or a refused template, sends nothing.
    fake.requests.clear();
    // InventoryOf knows neither 77 nor 0 and gives inventory 0 for both.
    TempltApplyEquip(77, t);
    TempltApplyEquip(0, t);
    fake.observing = 1;
    TempltApplyEquip(kOwn, t);
    EXPECT_TRUE(fake.requests.empty());
}

TEST_F(TemplatesTest, RefusalTexts) {
    auto name = [](uint32_t p) { return TextEncode(ConstCharGetProfessionName(p)); };
    // The text's parts are the profession passed to the call (7), the character's own (3, from the
    // fake) and the agent's name wrapped in a text of its own.
    const std::wstring mismatch = TextEncodeParams(
        47356, uint32_t(kTextParamCoded1), name(7), uint32_t(kTextParamCoded1 + 1), name(3), uint32_t(kTextParamCoded3),
        TextEncodeParams(8, uint32_t(kTextParamStr1), L"Oriel Vantaway", uint32_t(kTextParamEnd)), uint32_t(kTextParamEnd));
    const uint32_t chapter = ConstCharGetProfessionChapter(6);
    auto content = [&](TextId id) {
        return std::wstring(TextEncodeParams(id, uint32_t(kTextParamCoded1), name(6), uint32_t(kTextParamCoded1 + 1),
                                             TextEncode(ConstChapterGetName(chapter)), uint32_t(kTextParamEnd)));
    };
    const std::wstring secondary = TextEncodeParams(47352, uint32_t(kTextParamCoded1), name(6), uint32_t(kTextParamEnd));
    struct Case {
        uint32_t agent, reasons;
        std::wstring text; // empty: none
    };
    // One text is chosen by rank: 16 beats the others, then come the masks, each with its own text
    // and a third for both together, then the secondary. A hero is told of the primary but gets no
    // text for 4 | 2, and reason 1 gives none either.
    const Case cases[] = {
        {kOwn, 16 | 4 | 2, mismatch}, {kHero, 16, mismatch},        {kOwn, 4 | 8 | 2, content(47353)},
        {kOwn, 4, content(47354)},    {kOwn, 8, content(47355)},     {kOwn, 2, secondary},
        {kHero, 4 | 2, L""},          {kOwn, 1, L""},                {kOwn, 0, L""},
    };
    for (const Case& c : cases) {
        const CodedString text = TempltDescribeBlock(c.agent, c.reasons, 7, 6);
        // A null text is turned into an empty string first, since a wide string must not be built
        // from a null pointer.
        EXPECT_EQ(text ? std::wstring(text) : std::wstring(), c.text) << c.agent << " " << c.reasons;
    }
}

} // namespace

} // namespace uiskill_templates_test
