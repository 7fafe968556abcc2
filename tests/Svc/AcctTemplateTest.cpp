// Template codes (the bit layouts, the text form, the readers' checks and header dispatch) and
// the library of saved templates in a temporary user folder of the test's own (scan, name
// cleaning, load with its cache, save, rename, delete, and files that are not templates).
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/BitStream.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Os/OsPath.h"
#include "tests/support/HvTempDir.h"

#include <fstream>
#include <random>

using namespace svctest;

namespace {

// The string is built up to the first null character, so it relies on the writers ending the code
// with one.
std::wstring Code(const Array<wchar_t>& a) { return a.Data(); }
std::wstring SkillCode(const AcctSkillTemplate& t) {
    Array<wchar_t> a;
    AcctTemplateSkillToCode(t, &a);
    return Code(a);
}
std::wstring EquipmentCode(const AcctEquipmentTemplate& t) {
    Array<wchar_t> a;
    AcctTemplateEquipmentToCode(t, &a);
    return Code(a);
}

// The first skills of the build's table that templates accept for a profession (0: any).
std::vector<uint32_t> MarkedSkills(uint32_t profession, size_t n, uint32_t from = 1) {
    // The search stops at n matches or at the end of the table, so the result can be shorter than
    // n. Passing a higher from skips the earlier skills.
    std::vector<uint32_t> out;
    for (uint32_t s = from; s < kConstSkillCount && out.size() < n; ++s)
        if (AcctTemplateSkillIsMarked(s) && ConstSkillGet(s)->profession == profession) out.push_back(s);
    return out;
}
// An attribute of the profession that is (or is not) its primary attribute.
uint32_t Attribute(uint32_t profession, bool primary) {
    for (uint32_t a = 0; a <= 50; ++a)
        if (ConstAttribGetProfession(a) == profession && ConstAttribIsPrimary(a) == primary) return a;
    // ADD_FAILURE marks the test as failed without leaving the function. The ASSERT macros return
    // without a value and cannot be used where a result is due.
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}

// The code with its version nibble 1: bit 4 of the stream is bit 4 of the first character.
std::wstring WithVersion1(std::wstring code) {
    // A character's place in this alphabet is its six-bit value, so setting bit 4 is an OR with
    // 16. The O of a skill code is 14 and becomes 30, the letter e; the P of an equipment code is
    // 15 and becomes 31, the letter f.
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    code[0] = alphabet[alphabet.find(code[0]) | 16];
    return code;
}

// A template that passes the reader's checks, used as the base that other tests alter in one
// place. Slots 0 to 3 hold skills of profession 3, slots 4 and 5 skills of profession 6, slot 6 a
// skill of profession 0, and slot 7 stays empty. Unused entries are zero, so a decoded copy can be
// compared with memcmp.
AcctSkillTemplate ValidSkill() {
    AcctSkillTemplate t{};
    t.primary = 3;
    t.secondary = 6;
    t.attributeCount = 3;
    t.attributeIds[0] = Attribute(3, true);
    t.attributeValues[0] = 12;
    t.attributeIds[1] = Attribute(3, false);
    t.attributeValues[1] = 9;
    // The secondary profession may bring only attributes that are not its primary one, so this
    // must ask for false. The refusal test puts the other kind here.
    t.attributeIds[2] = Attribute(6, false);
    t.attributeValues[2] = 1;
    const std::vector<uint32_t> a = MarkedSkills(3, 4), b = MarkedSkills(6, 2), any = MarkedSkills(0, 1);
    uint32_t slot = 0;
    for (uint32_t s : a) t.skills[slot++] = s;
    for (uint32_t s : b) t.skills[slot++] = s;
    t.skills[slot++] = any[0];
    return t;
}

AcctEquipmentTemplate ValidEquipment() {
    AcctEquipmentTemplate t{};
    t.itemCount = 3;
    t.items[0] = {0, 5, 0, {0, 0, 0}, 0};
    // This item sits on the upper limits: item 339, upgrade 389 and dye 13 are accepted, while
    // 340, 390 and 14 are refused in a later test. It also has a zero upgrade between two others,
    // which must keep its place.
    t.items[1] = {4, 339, 3, {389, 0, 17}, 13};
    t.items[2] = {7, 200, 1, {45, 0, 0}, 2};
    return t;
}

TEST(AcctTemplateCode, TheWrittenCodesOfKnownTemplates) {
    AcctSkillTemplate a{};
    a.primary = 1;
    // Each character holds six bits, lowest first. O is 14, the kind in bits 0 to 3. Q is 16, so
    // stream bit 10 is set, which is the lowest bit of the primary profession after the version
    // nibble and a two-bit width field.
    EXPECT_EQ(SkillCode(a), L"OQAAAAAAAAAAAAAA");
    AcctSkillTemplate b{};
    b.primary = 1;
    b.secondary = 2;
    b.attributeCount = 2;
    b.attributeIds[0] = 17;
    b.attributeValues[0] = 12;
    b.attributeIds[1] = 18;
    b.attributeValues[1] = 10;
    // Two attributes add 2 * (5 + 4) = 18 bits: ids 17 and 18 need five bits each and a value
    // takes four. 94 + 18 = 112 bits are 14 bytes, written as 19 characters.
    EXPECT_EQ(SkillCode(b), L"OQISEZpCAAAAAAAAAAA");
    AcctEquipmentTemplate e{};
    e.itemCount = 1;
    e.items[0].item = 5;
    // The code takes 37 bits: two nibbles of header, two nibbles of field widths, a three-bit
    // count, and 18 bits for the item. Rounded up to 5 bytes this gives 7 characters. The item
    // field is nine bits wide even for item 5.
    EXPECT_EQ(EquipmentCode(e), L"PkZQBAA");

    // Skill fields are as wide as the largest skill needs: 8 bits up to 255, 12 bits for 3000.
    AcctSkillTemplate narrow{}, wide{};
    narrow.primary = wide.primary = 1;
    narrow.skills[0] = 255;
    wide.skills[0] = 3000;
    // An empty skill bar already uses 8 bits for a skill, so 255 changes no width. Both codes take
    // 94 bits, which are 12 bytes or 16 characters.
    EXPECT_EQ(SkillCode(narrow).size(), SkillCode(a).size());
    // Eight skills of 12 bits need 32 bits more than eight of 8 bits. 94 + 32 = 126 bits round up
    // to 16 bytes, and 128 bits need 21 full characters and one more for the last two bits, 22 in
    // all.
    EXPECT_EQ(SkillCode(wide).size(), (94u + 32 + 7) / 8 * 8 / 6 + ((94u + 32 + 7) / 8 * 8 % 6 != 0));
}

TEST(AcctTemplateCode, WrittenTemplatesReadBackEqual) {
    const AcctSkillTemplate skill = ValidSkill();
    AcctSkillTemplate backSkill;
    // 9 is none of the results expected in these tests, so a match proves that the reader has
    // written the result.
    uint32_t result = 9;
    ASSERT_EQ(AcctTemplateSkillFromCode(SkillCode(skill).c_str(), &backSkill, &result), 1u) << SkillCode(skill);
    EXPECT_EQ(result, kAcctTemplateDone);
    EXPECT_EQ(std::memcmp(&skill, &backSkill, sizeof skill), 0);
    EXPECT_EQ(AcctTemplateKindOfCode(SkillCode(skill).c_str()), kAcctCodeSkill);

    const AcctEquipmentTemplate equipment = ValidEquipment();
    AcctEquipmentTemplate backEquipment;
    ASSERT_EQ(AcctTemplateEquipmentFromCode(EquipmentCode(equipment).c_str(), &backEquipment, &result), 1u);
    EXPECT_EQ(std::memcmp(&equipment, &backEquipment, sizeof equipment), 0);
    EXPECT_EQ(AcctTemplateKindOfCode(EquipmentCode(equipment).c_str()), kAcctCodeEquipment);

    // A code followed by a blank and more text decodes as the code alone.
    const std::wstring followed = SkillCode(skill) + L" and then some words";
    ASSERT_EQ(AcctTemplateSkillFromCode(followed.c_str(), &backSkill, &result), 1u);
    EXPECT_EQ(std::memcmp(&skill, &backSkill, sizeof skill), 0);
}

TEST(AcctTemplateCode, InvalidTemplatesAndForeignCodesAreRefused) {
    // Each case starts from the valid template and changes one thing, so a refusal can be put down
    // to that change alone. The writer does not check the template, which is what lets a bad one
    // be encoded here.
    auto skillWith = [](std::function<void(AcctSkillTemplate&)> change) {
        AcctSkillTemplate t = ValidSkill();
        change(t);
        return SkillCode(t);
    };
    const uint32_t unmarked = 7; // every eighth placeholder skill is not for players
    // If the skill table ever accepted this skill, the case for unmarked skills below would test
    // nothing, so the test stops here first.
    ASSERT_EQ(AcctTemplateSkillIsMarked(unmarked), 0u);
    const struct {
        const char* what;
        std::wstring code;
    } skills[] = {
        {"attribute 45", skillWith([](AcctSkillTemplate& t) { t.attributeIds[2] = 45; })},
        {"attribute of a third profession", skillWith([](AcctSkillTemplate& t) { t.attributeIds[2] = Attribute(8, false); })},
        {"primary attribute of the secondary",
         skillWith([](AcctSkillTemplate& t) { t.attributeIds[2] = Attribute(6, true); })},
        {"no primary", skillWith([](AcctSkillTemplate& t) { t.primary = 0; })},
        {"unmarked skill", skillWith([unmarked](AcctSkillTemplate& t) { t.skills[7] = unmarked; })},
        {"skill of a third profession", skillWith([](AcctSkillTemplate& t) { t.skills[7] = MarkedSkills(8, 1)[0]; })},
        {"version 1", [] {
             return WithVersion1(SkillCode(ValidSkill()));
         }()},
        {"truncated", SkillCode(ValidSkill()).substr(0, 8)},
        {"equipment code", EquipmentCode(ValidEquipment())},
        {"empty", L""},
        {"not a code", L"*?!"},
    };
    for (const auto& c : skills) {
        AcctSkillTemplate t;
        // The target is filled with nonzero bytes, so the zeros checked below show that a refusal
        // clears the template and does not merely leave it alone.
        std::memset(&t, 0xAB, sizeof t);
        uint32_t result = 9;
        EXPECT_EQ(AcctTemplateSkillFromCode(c.code.c_str(), &t, &result), 0u) << c.what;
        EXPECT_EQ(result, kAcctTemplateNotValid) << c.what;
        EXPECT_EQ(t.primary, 0u) << c.what;
        EXPECT_EQ(t.skills[0], 0u) << c.what;
    }
    auto equipmentWith = [](std::function<void(AcctEquipmentTemplate&)> change) {
        AcctEquipmentTemplate t = ValidEquipment();
        change(t);
        return EquipmentCode(t);
    };
    // Dye has a gap as well as an upper end: 0 and 2 pass in the valid template while 1 is
    // refused. The values 14, 340 and 390 each lie one past a value that the valid template uses.
    const struct {
        const char* what;
        std::wstring code;
    } equipment[] = {
        {"dye 1", equipmentWith([](AcctEquipmentTemplate& t) { t.items[0].dye = 1; })},
        {"dye 14", equipmentWith([](AcctEquipmentTemplate& t) { t.items[0].dye = 14; })},
        {"item 340", equipmentWith([](AcctEquipmentTemplate& t) { t.items[1].item = 340; })},
        {"upgrade 390", equipmentWith([](AcctEquipmentTemplate& t) { t.items[1].upgrades[2] = 390; })},
        {"version 1", [] {
             return WithVersion1(EquipmentCode(ValidEquipment()));
         }()},
        {"skill code", SkillCode(ValidSkill())},
        {"truncated", EquipmentCode(ValidEquipment()).substr(0, 5)},
    };
    for (const auto& c : equipment) {
        AcctEquipmentTemplate t;
        uint32_t result = 9;
        EXPECT_EQ(AcctTemplateEquipmentFromCode(c.code.c_str(), &t, &result), 0u) << c.what;
        EXPECT_EQ(result, kAcctTemplateNotValid) << c.what;
        EXPECT_EQ(t.itemCount, 0u) << c.what;
    }
    // The kind of a code: only valid codes have one.
    EXPECT_EQ(AcctTemplateKindOfCode(skills[0].code.c_str()), kAcctCodeNone);
    // Entry 4 is the version case, and entry 0 of the other table is attribute 45. The two are
    // picked by position, so reordering the tables changes what is checked here.
    EXPECT_EQ(AcctTemplateKindOfCode(equipment[4].code.c_str()), kAcctCodeNone);
    EXPECT_EQ(AcctTemplateKindOfCode(L""), kAcctCodeNone);
}

TEST(AcctTemplateCode, CodesWithoutKindAndVersionAreReadAsTheirBodies) {
    // A skill body behind a header nibble other than 14 and 15 (the nibble is discarded), and
    // an equipment body behind the nibble 1.
    auto body = [](uint32_t nibble, bool skill) {
        Array<uint8_t> bytes;
        BitWriter w;
        w.Init(&bytes);
        w.Write(4, nibble);
        if (skill) {
            // A skill body without attributes: a zero width field that leaves professions at four
            // bits, primary 2, secondary 0, an attribute count of 0, then zero in the two width
            // fields for attributes and skills. A skill width field of zero means 8 bits, hence
            // the eight fields of that size.
            w.Write(2, 0);
            w.Write(4, 2);
            w.Write(4, 0);
            w.Write(4, 0);
            w.Write(4, 0);
            w.Write(4, 0);
            for (int i = 0; i < 8; ++i) w.Write(8, 0);
        } else {
            // The two nines are field widths, so item 77 is written in nine bits. The count of 1
            // comes before the single item, which has no upgrades.
            w.Write(4, 9);
            w.Write(4, 9);
            w.Write(3, 1);
            w.Write(3, 2);
            w.Write(9, 77);
            w.Write(2, 0);
            w.Write(4, 3);
        }
        // With the header nibble the skill body has 90 bits and the equipment body 33. Both end
        // inside a byte, so the writer is flushed before the bytes are turned into text.
        w.Flush();
        Array<wchar_t> code;
        AcctTemplateBytesToCode(bytes, &code);
        return Code(code);
    };
    AcctSkillTemplate s;
    AcctEquipmentTemplate e;
    uint32_t result = 0;
    EXPECT_EQ(AcctTemplateSkillFromCode(body(3, true).c_str(), &s, &result), 1u);
    EXPECT_EQ(s.primary, 2u);
    EXPECT_EQ(AcctTemplateKindOfCode(body(3, true).c_str()), kAcctCodeSkill);
    EXPECT_EQ(AcctTemplateEquipmentFromCode(body(1, false).c_str(), &e, &result), 1u);
    EXPECT_EQ(e.items[0].item, 77u);
    EXPECT_EQ(AcctTemplateKindOfCode(body(1, false).c_str()), kAcctCodeEquipment);
}

TEST(AcctTemplateCode, SecondaryProfessionInUse) {
    AcctSkillTemplate t = ValidSkill();
    EXPECT_EQ(AcctTemplateUsesSecondary(t), 1u);
    // Without its attribute and skills the secondary profession goes.
    t.attributeCount = 2;
    for (uint32_t& s : t.skills)
        if (s && ConstSkillGet(s)->profession == 6) s = 0;
    // The return value tells whether the secondary profession is still in use. Both of its traces
    // had to go first: the third attribute, cut off by the count of 2, and the skills in slots 4
    // and 5.
    EXPECT_EQ(AcctTemplateDropUnusedSecondary(&t), 0u);
    EXPECT_EQ(t.secondary, 0u);
    AcctSkillTemplate bySkill = ValidSkill();
    // Only the attribute is dropped here. The two skills of profession 6 are enough to keep the
    // secondary.
    bySkill.attributeCount = 2;
    EXPECT_EQ(AcctTemplateDropUnusedSecondary(&bySkill), 1u);
    EXPECT_EQ(bySkill.secondary, 6u);
}

TEST(AcctTemplateCode, NormalizingStoresOrdinarySkillsAndDropsAnUnusedSecondary) {
    // A variant skill of the build's tables and the ordinary skill it names.
    uint32_t variant = 0;
    for (uint32_t s = 1; s < kConstSkillCount && !variant; ++s) {
        const ConstSkillRow* row = ConstSkillGet(s);
        // Takes the first flagged row that names a real ordinary skill. Rows naming 3068 are
        // passed over, because that skill is itself stored as 411 and has a case of its own below.
        if ((row->flags & 0x400000) && row->related != 0 && row->related < kConstSkillNone && row->related != 3068) variant = s;
    }
    // Variant rows without an ordinary skill (3422) stay as they are.
    uint32_t lone = 0;
    for (uint32_t s = 1; s < kConstSkillCount && !lone; ++s) {
        const ConstSkillRow* row = ConstSkillGet(s);
        if ((row->flags & 0x400000) && row->related == kConstSkillNone) lone = s;
    }
    // If the table holds no such variant, both numbers are 0 and their cases repeat the one for
    // the empty slot; the same goes for lone.
    const uint32_t ordinary = variant ? ConstSkillGet(variant)->related : 0;
    struct Case {
        uint32_t skill, stored;
    };
    const Case cases[] = {{0, 0}, {variant, ordinary}, {ordinary, ordinary}, {lone, lone},
                          {3068, 411}, {411, 411}, {5000, 5000}};
    for (const Case& c : cases) EXPECT_EQ(AcctTemplateOrdinarySkill(c.skill), c.stored) << c.skill;

    AcctSkillTemplate t = ValidSkill();
    if (variant) t.skills[2] = variant;
    t.skills[5] = 3068;
    // Kept in a variable because normalizing sets the field to 0, while the checks afterwards
    // still need the old profession.
    const uint32_t secondary = t.secondary;
    t.attributeCount = 0;
    // The profession is looked up on the ordinary skill, since that is what normalizing stores.
    // Going by the variant's own row could leave a skill that still counts for the secondary.
    for (uint32_t& s : t.skills)
        if (s && ConstSkillGet(AcctTemplateOrdinarySkill(s))->profession == secondary) s = 0;
    EXPECT_EQ(AcctTemplateNormalizeSkill(&t), 0u);
    EXPECT_EQ(t.secondary, 0u);
    if (variant) {
        // If the ordinary skill belongs to the secondary profession, the loop above has already
        // emptied slot 2, and 0 is the right answer.
        EXPECT_EQ(t.skills[2], ConstSkillGet(ordinary)->profession == secondary ? 0u : ordinary);
    }
    // For the same reason slot 5 is checked only when 411 does not belong to the old secondary.
    if (ConstSkillGet(411)->profession != secondary) {
        EXPECT_EQ(t.skills[5], 411u);
    }
}

TEST(AcctTemplateCode, AnyTextIsReadWithoutFault) {
    // The seed is fixed, so each run reads the same texts and a failure can be repeated.
    std::mt19937 rng(1234);
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 3000; ++i) {
        std::wstring code(rng() % 120, L'A');
        // About one character in fifty is drawn from all values below 0x3000, most of which are
        // outside the alphabet. A zero among them ends the text early, as the readers take a plain
        // pointer.
        for (wchar_t& c : code) c = rng() % 50 == 0 ? wchar_t(rng() % 0x3000) : alphabet[rng() % 64];
        // The odd rounds take turns: i = 1 gives index 0 and the letter O, i = 3 gives index 1 and
        // the letter P. Purely random text would seldom get past the check of the kind.
        if (i % 2) code[0] = L"OP"[i % 4 / 2]; // kinds 14 and 15 in the first nibble
        AcctSkillTemplate s;
        AcctEquipmentTemplate e;
        uint32_t result = 9;
        const uint32_t skill = AcctTemplateSkillFromCode(code.c_str(), &s, &result);
        const uint32_t equipment = AcctTemplateEquipmentFromCode(code.c_str(), &e, &result);
        const uint32_t kind = AcctTemplateKindOfCode(code.c_str());
        if (skill) {
            // The count field has four bits and could say up to 15, so this limit has to come from
            // the reader's own check.
            EXPECT_LE(s.attributeCount, 11u);
            EXPECT_EQ(SkillCode(s).empty(), false); // a valid template can always be written
        }
        if (equipment) {
            EXPECT_LE(e.itemCount, 7u);
        }
        EXPECT_LE(kind, 2u);
    }
}

// ---- The library -------------------------------------------------------------------------------

class AcctTemplateLibraryTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        m_user = m_tmp.Root();
        m_user.pop_back();
        // Points the library at the test's own folder before any kind is loaded, so scans and
        // saves do not touch the templates of the user running the test.
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        for (uint32_t code : {kUiTemplateAdded, kUiTemplateRemoved, kUiTemplateKindLoaded, kUiTemplateReplaced})
            Rec().Watch(code, 0);
    }
    // The entries live in the service's context, so both kinds are unloaded while that context and
    // the test folder are still in place. Only then is the folder override taken back and the base
    // fixture torn down.
    void TearDown() override {
        AcctCliTemplateUnloadKind(0);
        AcctCliTemplateUnloadKind(1);
        AcctCliTemplateSetUserDirForTest(nullptr);
        SvcFixture::TearDown();
    }
    // Kind 0 is the skill templates and kind 1 the equipment templates, each with a root folder of
    // its own.
    std::wstring Root(uint32_t kind) {
        wchar_t root[kPathMax];
        AcctCliTemplateGetRootPath(kind, root);
        return root;
    }
    // Puts a file on disk without telling the library, so it is listed only after the next scan.
    // Folders in the relative path are created as needed; the IsFile flag goes with a path whose
    // last part is the file's name.
    void Write(uint32_t kind, const std::wstring& relative, const std::string& bytes) {
        const std::wstring path = Root(kind) + L"\\" + relative;
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u);
        // Binary mode keeps line ends and odd bytes exactly as the test gives them.
        std::ofstream f(path.c_str(), std::ios::binary);
        f << bytes;
    }
    // A missing file reads as an empty string, so comparing with a code also shows that the file
    // exists.
    std::string Read(uint32_t kind, const std::wstring& relative) {
        std::ifstream f((Root(kind) + L"\\" + relative).c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool Exists(uint32_t kind, const std::wstring& relative) {
        return PathFileExists((Root(kind) + L"\\" + relative).c_str());
    }
    // The names listed under the text, in id order.
    std::vector<std::wstring> Listed(uint32_t kind, const wchar_t* text, bool folders = false) {
        std::vector<std::wstring> out;
        uint32_t cursor = 0;
        if (folders) {
            while (AcctCliTemplateNextFolder(kind, text, &cursor)) out.push_back(AcctCliTemplateGetFolderName(cursor));
        } else {
            while (AcctCliTemplateNext(kind, text, &cursor)) out.push_back(AcctCliCtx()->templates.entries.Get(cursor)->name);
        }
        // Sorting makes the result independent of the order in which the disk scan found the
        // files. Capitals sort before small letters, which is why the tests expect Top ahead of
        // healme.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns 0 when nothing matches, which is also the value that starts and ends the walk over
    // the entries. Both kinds share one table, so the same name can occur twice and the kind has
    // to be compared too.
    uint32_t Find(uint32_t kind, const std::wstring& name) {
        for (uint32_t id = AcctCliCtx()->templates.entries.Next(0); id; id = AcctCliCtx()->templates.entries.Next(id))
            if (AcctCliCtx()->templates.entries.Get(id)->name == name && AcctCliTemplateGetKind(id) == kind) return id;
        return 0;
    }
    std::string CodeOf(const AcctSkillTemplate& t) {
        const std::wstring c = SkillCode(t);
        // Codes consist of plain ASCII letters, digits, plus and slash, so narrowing each
        // character loses nothing.
        return std::string(c.begin(), c.end());
    }

    HvTempDir m_tmp;
    std::wstring m_user;
};

TEST_F(AcctTemplateLibraryTest, NamesAreCleanedAndDeviceNamesRefused) {
    // Cleaning removes dots, tabs and the characters not allowed in file names, and trims blanks
    // at both ends, but keeps backslashes as folder separators. A name can therefore count as
    // usable here and still be refused by a save: two parent folders before up leave two bare
    // backslashes.
    const struct {
        const wchar_t* name;
        const wchar_t* cleaned;
        uint32_t usable;
    } cases[] = {
        {L" heal.me", L"healme", 1},     {L"..\\..\\up", L"\\\\up", 1}, {L"a/b:c*d?e\"f<g>h|i", L"abcdefghi", 1},
        {L"  \t ", L"", 0},              {L"...", L"", 0},             {L"PvP\\Healer  ", L"PvP\\Healer", 1},
        {L"tab\there", L"tabhere", 1},
    };
    for (const auto& c : cases) {
        wchar_t out[kAcctTemplateNameMax];
        EXPECT_EQ(AcctCliTemplateCleanName(c.name, out), c.usable) << c.cleaned;
        EXPECT_EQ(std::wstring(out), c.cleaned);
    }
    const AcctSkillTemplate t = ValidSkill();
    // Device names are refused in any case and in any part of the path, also with an extension.
    // Since cleaning would turn Nul.txt into the harmless Nultxt, the refusal has to see the dot.
    // The rest have an empty folder or file part, or nothing left after cleaning.
    for (const wchar_t* bad : {L"CON", L"con", L"Nul.txt", L"PvP\\COM3", L"lpt9\\x", L"AUX ", L"..\\..\\up", L"a\\\\b",
                               L"x\\", L"\\x", L"???"}) {
        uint32_t result = 9;
        EXPECT_EQ(AcctCliTemplateSaveSkill(0, bad, t, &result), 0u) << std::string(bad, bad + wcslen(bad));
        EXPECT_EQ(result, kAcctTemplateBadName);
    }
    uint32_t result = 9;
    EXPECT_EQ(AcctCliTemplateSaveSkill(0, L"COM10", t, &result), 1u); // not a device
    EXPECT_EQ(result, kAcctTemplateDone);
    EXPECT_EQ(Rec().Count(kUiTemplateAdded), 1u);
}

TEST_F(AcctTemplateLibraryTest, TheScanListsCleanedNamesAndFoldersAndReadsNothing) {
    const std::string code = CodeOf(ValidSkill());
    Write(0, L" heal.me.txt", code);
    Write(0, L"Top.txt", code + "\r\n# a comment\r\n");
    Write(0, L"PvP\\Runner.txt", code);
    Write(0, L"PvP\\Deep\\Inner.txt", code);
    // Only .txt files are templates, so this one must not show up in any list below.
    Write(0, L"notes.doc", code);
    AcctCliTemplateLoadKind(0);
    EXPECT_EQ(AcctCliTemplateIsKindLoaded(0), 1u);
    EXPECT_EQ(AcctCliTemplateIsKindLoaded(1), 0u);
    EXPECT_EQ(Rec().Last(kUiTemplateKindLoaded).first, 0);
    EXPECT_EQ(Listed(0, L""), (std::vector<std::wstring>{L"Top", L"healme"}));
    // A listing holds only what lies directly in the folder: Inner is one level deeper and appears
    // neither here nor at the top.
    EXPECT_EQ(Listed(0, L"PvP\\"), (std::vector<std::wstring>{L"PvP\\Runner"}));
    EXPECT_EQ(Listed(0, L"", true), (std::vector<std::wstring>{L"PvP"}));
    EXPECT_EQ(Listed(0, L"PvP\\", true), (std::vector<std::wstring>{L"PvP\\Deep"}));
    // An entry's name is its path below the root without the extension, while GetName returns just
    // the last part.
    EXPECT_EQ(std::wstring(AcctCliTemplateGetName(Find(0, L"PvP\\Runner"))), L"Runner");

    // " heal.me.txt" is listed as healme, whose file does not exist.
    AcctSkillTemplate out;
    uint32_t result = 9;
    EXPECT_EQ(AcctCliTemplateLoadSkill(Find(0, L"healme"), &out, &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError);
    // Text after the code is ignored.
    EXPECT_EQ(AcctCliTemplateLoadSkill(Find(0, L"Top"), &out, &result), 1u);
    EXPECT_EQ(result, kAcctTemplateDone);
    EXPECT_EQ(out.primary, 3u);
    // A second load does nothing.
    AcctCliTemplateLoadKind(0);
    EXPECT_EQ(Rec().Count(kUiTemplateKindLoaded), 1u);
    // Unloading removes every entry with a notification.
    Rec().Clear();
    AcctCliTemplateUnloadKind(0);
    // The four are healme, Top, Runner and Inner. The entries in subfolders go as well.
    EXPECT_EQ(Rec().Count(kUiTemplateRemoved), 4u);
    EXPECT_EQ(AcctCliTemplateIsKindLoaded(0), 0u);
    EXPECT_TRUE(Listed(0, L"").empty());
}

TEST_F(AcctTemplateLibraryTest, SavingWritesTheCodeAndTheFolderAppearsAtTheNextScan) {
    AcctCliTemplateLoadKind(0);
    const AcctSkillTemplate t = ValidSkill();
    uint32_t result = 9;
    EXPECT_EQ(AcctCliTemplateSaveSkill(0, L"PvP\\New", t, &result), 1u);
    EXPECT_EQ(Read(0, L"PvP\\New.txt"), CodeOf(t));
    // The added notification carries the new entry's id as its first argument, and the replacement
    // below has to report the same id.
    const uint32_t id = uint32_t(Rec().Last(kUiTemplateAdded).first);
    EXPECT_EQ(Listed(0, L"PvP\\"), (std::vector<std::wstring>{L"PvP\\New"}));
    // The save has created the folder on disk and listed the template, but the folder list is
    // built only by a scan. PvP shows up after the reload further down.
    EXPECT_TRUE(Listed(0, L"", true).empty());
    // Saving the same name (any case) replaces the file and the cache.
    AcctSkillTemplate other = t;
    other.attributeValues[0] = 3;
    // Names are matched without regard to case, so this finds the existing entry. It keeps its id
    // and sends a replaced notification in place of a second added one.
    EXPECT_EQ(AcctCliTemplateSaveSkill(0, L"pvp\\NEW", other, &result), 1u);
    EXPECT_EQ(Rec().Count(kUiTemplateAdded), 1u);
    EXPECT_EQ(uint32_t(Rec().Last(kUiTemplateReplaced).first), id);
    EXPECT_EQ(Read(0, L"PvP\\New.txt"), CodeOf(other));
    AcctCliTemplateUnloadKind(0);
    AcctCliTemplateLoadKind(0);
    EXPECT_EQ(Listed(0, L"", true), (std::vector<std::wstring>{L"PvP"}));

    // Equipment templates go to their own root.
    const AcctEquipmentTemplate e = ValidEquipment();
    // The first argument is 0 as for the skill templates, yet the file lands under the root of
    // kind 1.
    EXPECT_EQ(AcctCliTemplateSaveEquipment(0, L"Kit", e, &result), 1u);
    const std::wstring code = EquipmentCode(e);
    EXPECT_EQ(Read(1, L"Kit.txt"), std::string(code.begin(), code.end()));
}

TEST_F(AcctTemplateLibraryTest, TheCacheAndFilesThatHoldNoTemplate) {
    const std::string code = CodeOf(ValidSkill());
    Write(0, L"Good.txt", code);
    // The code at the start is valid and trailing blanks would be ignored, so only the size of the
    // file can be the reason for the refusal.
    Write(0, L"Large.txt", code + std::string(4000, ' '));
    Write(0, L"Garbage.txt", "this is not a code at all");
    // The length is given because the bytes contain a zero, at which a plain literal would end.
    Write(0, L"Binary.txt", std::string("\xff\xfe\x00\x01OQ\x80", 7));
    Write(1, L"Empty kit.txt", [] {
        const std::wstring c = EquipmentCode(AcctEquipmentTemplate{});
        return std::string(c.begin(), c.end());
    }());
    AcctCliTemplateLoadKind(0);
    AcctCliTemplateLoadKind(1);
    const struct {
        const wchar_t* name;
        // The numbers tell three outcomes apart: 3 for a loaded template, 2 for the file that is
        // too large, and 0 for a file that was read but holds no valid code.
        uint32_t loaded, result;
    } cases[] = {{L"Good", 1, 3}, {L"Large", 0, 2}, {L"Garbage", 0, 0}, {L"Binary", 0, 0}};
    for (const auto& c : cases) {
        AcctSkillTemplate out;
        uint32_t result = 9;
        EXPECT_EQ(AcctCliTemplateLoadSkill(Find(0, c.name), &out, &result), c.loaded);
        EXPECT_EQ(result, c.result);
    }
    // A loaded template comes from the cache; an equipment template without items never does.
    ASSERT_TRUE(PathDeleteFile((Root(0) + L"\\Good.txt").c_str()));
    AcctSkillTemplate out;
    uint32_t result = 9;
    EXPECT_EQ(AcctCliTemplateLoadSkill(Find(0, L"Good"), &out, &result), 1u);
    AcctEquipmentTemplate kit;
    // The first load reads the file and succeeds, so an equipment code without items is valid. The
    // second load has to go back to the file, which is gone by then.
    EXPECT_EQ(AcctCliTemplateLoadEquipment(Find(1, L"Empty kit"), &kit, &result), 1u);
    ASSERT_TRUE(PathDeleteFile((Root(1) + L"\\Empty kit.txt").c_str()));
    EXPECT_EQ(AcctCliTemplateLoadEquipment(Find(1, L"Empty kit"), &kit, &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError);
}

TEST_F(AcctTemplateLibraryTest, RenameAndDelete) {
    const std::string code = CodeOf(ValidSkill());
    Write(0, L"One.txt", code);
    Write(0, L"Two.txt", code);
    Write(0, L"Broken.txt", "nothing");
    AcctCliTemplateLoadKind(0);
    // The ids are taken before anything changes, because a successful rename or delete makes the
    // old name impossible to find.
    const uint32_t one = Find(0, L"One"), two = Find(0, L"Two"), broken = Find(0, L"Broken");
    uint32_t result = 9;
    // Onto a name whose file exists: refused, both stay.
    EXPECT_EQ(AcctCliTemplateRename(one, L"Two", &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError);
    EXPECT_TRUE(Exists(0, L"One.txt") && Exists(0, L"Two.txt"));
    EXPECT_EQ(AcctCliTemplateGetKind(one), 0u);
    // A never-loaded template is read first; one that cannot be read is not renamed.
    EXPECT_EQ(AcctCliTemplateRename(broken, L"Fixed", &result), 0u);
    // Although the file can be opened, its text is no code, and the rename reports this as a file
    // error rather than as an invalid template.
    EXPECT_EQ(result, kAcctTemplateFileError);
    EXPECT_TRUE(Exists(0, L"Broken.txt"));
    EXPECT_FALSE(Exists(0, L"Fixed.txt"));
    // The new name lies in a folder that does not exist yet, so the rename has to create it. The
    // entry under the old id goes away with a removed notification.
    EXPECT_EQ(AcctCliTemplateRename(two, L"Moved\\Three", &result), 1u);
    EXPECT_EQ(result, kAcctTemplateDone);
    EXPECT_EQ(Read(0, L"Moved\\Three.txt"), code);
    EXPECT_FALSE(Exists(0, L"Two.txt"));
    EXPECT_EQ(uint32_t(Rec().Last(kUiTemplateRemoved).first), two);

    // A deleted entry's id is the next new entry's.
    EXPECT_EQ(AcctCliTemplateDelete(broken, &result), 1u);
    EXPECT_FALSE(Exists(0, L"Broken.txt"));
    EXPECT_EQ(AcctCliTemplateSaveSkill(0, L"Four", ValidSkill(), &result), 1u);
    EXPECT_EQ(uint32_t(Rec().Last(kUiTemplateAdded).first), broken);
    // A file that cannot be deleted keeps its entry.
    ASSERT_TRUE(PathDeleteFile((Root(0) + L"\\One.txt").c_str()));
    EXPECT_EQ(AcctCliTemplateDelete(one, &result), 0u);
    EXPECT_EQ(result, kAcctTemplateFileError);
    EXPECT_EQ(AcctCliTemplateGetLocation(one), 0u);
}

} // namespace
