// The store's skill list against a small skill fixture (real skill ids and name texts, sets,
// professions and flag words of the test's own): groups per product, hidden skills, merging,
// the name order, rows filling only once a group's names are in, icons once their files arrive.
#include "Ui/Store/StoreSkillList.h"

#include "Base/rtl/Array.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Store/StoreFile.h"
#include "tests/UiStore/StoreSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FakeSkill {
    uint32_t set;
    uint32_t profession;
    uint32_t flags;
    const char* name;
};

// Index i of the fixture is the i-th skill id of SkillIds().
const std::vector<FakeSkill>& Fixture() {
    static const std::vector<FakeSkill> skills = {
        {0, 1, 0, "Quell"},        {0, 1, 0, "anvil"},         {0, 1, 0x80000, "Hidden One"},
        {1, 1, 0, "Zephyr"},       {1, 1, 0x4, "Brand"},       {1, 1, 0, "Apple"},
        {1, 1, 0, "apple"},        {1, 1, 0, "Banana"},        {1, 2, 0x80000, "Gone A"},
        {1, 2, 0x2000000, "Gone B"}, {0, 2, 0, "Keel"},        {0, 3, 0, "Lone"},
        {2, 1, 0, "Other Set"},    {4, 10, 0, "Waiting"},
        {4, 2, 0, "Ready"},        {4, 3, 0, ""},              {4, 3, 0, "Zed"},
    };
    return skills;
}
// Skill i of the fixture: id 11 + i, name text 60001 + i, icon file 810001 + i.
uint32_t IdOf(size_t i) { return uint32_t(11 + i); }
int IndexOf(uint32_t skill) { return skill >= 11 && skill - 11 < Fixture().size() ? int(skill - 11) : -1; }
const std::vector<uint32_t>& SkillIds() {
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < Fixture().size(); ++i) out.push_back(IdOf(i));
        return out;
    }();
    return ids;
}
// An empty name is a text that decodes to nothing.
uint32_t NameText(uint32_t skill) {
    const int i = IndexOf(skill);
    if (i < 0) return 0;
    if (!Fixture()[size_t(i)].name[0]) return 60030;
    return 60001 + uint32_t(i);
}
uint32_t IconFile(uint32_t skill) { return IndexOf(skill) < 0 ? 0 : 810001 + uint32_t(IndexOf(skill)); }
int Find(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    for (size_t i = 0; i < Fixture().size(); ++i) {
        const uint32_t id = SkillIds()[i];
        if (id < *cursor || Fixture()[i].set != set || Fixture()[i].profession != profession) continue;
        *skill = id;
        *cursor = id + 1;
        return 1;
    }
    *cursor = kConstSkillCount;
    return 0;
}
uint32_t g_badId = 0; // a skill id the finder also answers for set 0, profession 3
int FindWithBadId(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    if (set == 0 && profession == 3 && *cursor == 0) {
        *skill = g_badId;
        *cursor = 1;
        return 1;
    }
    return Find(set, profession, cursor, skill);
}
uint32_t Flags(uint32_t skill) { return IndexOf(skill) < 0 ? 0 : Fixture()[size_t(IndexOf(skill))].flags; }
const StoreSkillSource kSource{&Find, &Flags, &NameText, &IconFile};
const StoreSkillSource kSourceWithBadId{&FindWithBadId, &Flags, &NameText, &IconFile};

std::string Narrow(const Array<wchar_t>& text) {
    std::string out;
    for (uint32_t i = 0; i < text.Count() && text[i]; ++i) out += char(text[i]);
    return out;
}

class StoreSkillListTest : public StoreTestBase {
public:
    std::string StringSource() const override {
        std::string s = "language 0\n353 Unlocked skills\n";
        for (size_t i = 0; i < Fixture().size(); ++i)
            if (Fixture()[i].name[0]) s += std::to_string(NameText(SkillIds()[i])) + " " + Fixture()[i].name + "\n";
        for (uint32_t p = 0; p < kStoreSkillProfessions; ++p) s += std::to_string(StoreSkillHeaderText(p)) + " Prof" + std::to_string(p) + "\n";
        return s;
    }
    void SetUp() override {
        StoreTestBase::SetUp();
        StoreTestSetSkillSource(&kSource);
        StoreTestSetFileRequester(&NoRequest);
        list = CreateAt(&StoreSkillListProc, FrameRect{0, 0, 600, 500});
        ASSERT_NE(list, 0u);
    }
    void TearDown() override {
        StoreFileClear();
        StoreTestSetFileRequester(nullptr);
        StoreTestSetSkillSource(nullptr);
        StoreTestBase::TearDown();
    }
    static void NoRequest(uint32_t, const uint32_t*, uint32_t) {}

    StoreSkillCounts Fill(uint32_t entry) {
        StoreSkillCounts counts{99, 99};
        FrameSend(list, kStoreSkillListFill, entry, reinterpret_cast<intptr_t>(&counts));
        return counts;
    }
    static std::string TextOf(FrameId text) {
        Array<wchar_t> out;
        CtlTextGetText(text, &out);
        return Narrow(out);
    }
    // The list as text: "Prof1" for a shown header, "(Prof2)" for a hidden one, "a|b" for a row
    // ("-" an empty slot).
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        const FrameId rows = StoreSkillListRows(list);
        for (FrameId c = rows ? FrameGetFirstChild(rows) : 0; c; c = FrameGetNextChild(c)) {
            if (FrameHasProc(c, &StoreSkillHeaderProc)) {
                const std::string name = TextOf(FrameGetChild(c, 0));
                out.push_back(FrameIsShown(c) ? name : "(" + name + ")");
                continue;
            }
            std::string row;
            for (uint32_t slot = 0; slot < 2; ++slot) {
                const bool empty = FrameSend(c, kStoreSkillRowSkill, slot, 0) == 0;
                row += (slot ? "|" : "") + (empty ? std::string("-") : TextOf(FrameGetChild(c, slot)));
            }
            out.push_back(row);
        }
        return out;
    }
    FrameId RowWith(uint32_t skill) const {
        const FrameId rows = StoreSkillListRows(list);
        for (FrameId c = rows ? FrameGetFirstChild(rows) : 0; c; c = FrameGetNextChild(c))
            if (FrameHasProc(c, &StoreSkillRowProc))
                for (uint32_t slot = 0; slot < 2; ++slot)
                    if (uint32_t(FrameSend(c, kStoreSkillRowSkill, slot, 0)) == skill) return c;
        return 0;
    }

    FrameId list = 0;
};

TEST_F(StoreSkillListTest, ProductsListTheirSetAloneOrWithTheSetZeroSkillsMerged) {
    struct Case {
        uint32_t entry;
        StoreSkillCounts counts;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // Set 0 alone: hidden skills left out, groups without skills keep a hidden header.
        {49, {0, 4}, {"(Prof0)", "Prof1", "Quell|anvil", "Prof2", "Keel|-", "Prof3", "Lone|-", "(Prof4)", "(Prof5)", "(Prof6)"}},
        // Set 1 alone: profession 2's skills are all hidden, so is its header; names in code-point
        // order (upper case first).
        {50, {0, 5}, {"(Prof0)", "Prof1", "Apple|Banana", "Brand|Zephyr", "apple|-", "(Prof2)", "(Prof3)", "(Prof4)", "(Prof5)", "(Prof6)"}},
        // Set 1 with set 0 merged: every header shows, merged groups sort as one.
        {27, {4, 5}, {"Prof0", "Prof1", "Apple|Banana", "Brand|Quell", "Zephyr|anvil", "apple|-", "Prof2", "Keel|-", "Prof3", "Lone|-", "Prof4", "Prof5", "Prof6"}},
        // An entry that is not a skill product lists nothing.
        {17, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const StoreSkillCounts counts = Fill(c.entry);
        EXPECT_EQ(counts.setZero, c.counts.setZero);
        EXPECT_EQ(counts.listed, c.counts.listed);
        PumpTexts();
        EXPECT_EQ(Rows(), c.rows);
    }
}

TEST_F(StoreSkillListTest, ANameThatDecodesToNothingStillCompletesItsGroupAndSortsFirst) {
    Fill(53);
    PumpTexts();
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[3], "Ready|-");
    EXPECT_EQ(rows[5], "|Zed");
    EXPECT_EQ(rows[12], "Prof10");
    EXPECT_EQ(rows[13], "Waiting|-");
}

TEST_F(StoreSkillListTest, AnOutOfRangeSkillIdIsLoggedAndSkipped) {
    for (uint32_t bad : {kConstSkillCount, 70000u}) {
        SCOPED_TRACE(bad);
        g_badId = bad;
        StoreTestSetSkillSource(&kSourceWithBadId);
        const size_t before = LogCount(L"out of range");
        const StoreSkillCounts counts = Fill(49);
        EXPECT_EQ(counts.listed, 4u);
        EXPECT_EQ(LogCount(L"out of range"), before + 1);
        PumpTexts();
        EXPECT_EQ(Rows()[6], "Lone|-");
    }
}

TEST_F(StoreSkillListTest, NamesAndIconsShowOnceTheirFilesAreReadable) {
    Fill(50);
    PumpTexts();
    const uint32_t brand = SkillIds()[4], zephyr = SkillIds()[3];
    const FrameId row = RowWith(brand);
    ASSERT_NE(row, 0u);
    ASSERT_EQ(RowWith(zephyr), row);
    // Gold name for flag bit 4, light grey otherwise.
    const auto colour = [&](uint32_t slot) {
        uint32_t c = 0;
        FrameSend(FrameGetChild(row, slot), 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    };
    EXPECT_EQ(colour(0), kStoreSkillNameGold);
    EXPECT_EQ(colour(1), kStoreSkillNameNormal);
    EXPECT_EQ(FrameSend(row, kStoreSkillRowIconDrawn, 0, 0), 0);
    // Brand's icon file arrives: its slot draws from the next update on, Zephyr's stays blank.
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, IconFile(brand), 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(FileWriteAll(f, bytes, sizeof bytes), 1);
    HandleClose(f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FrameSend(row, kStoreSkillRowIconDrawn, 0, 0) && std::chrono::steady_clock::now() < deadline) {
        Step(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(FrameSend(row, kStoreSkillRowIconDrawn, 0, 0), 1);
    EXPECT_EQ(FrameSend(row, kStoreSkillRowIconDrawn, 1, 0), 0);
}

TEST(StoreSkillSearch, FindsThePlayableSkillsOfASetAndProfessionInIdOrder) {
    for (uint32_t set : {0u, 1u, 3u}) {
        for (uint32_t profession : {1u, 5u}) {
            std::vector<uint32_t> expected, found;
            for (uint32_t id = 0; id < kConstSkillCount; ++id) {
                const ConstSkillRow& r = *ConstSkillGet(id);
                if (ConstSkillGetMark(r) == kConstSkillMarkPlayable && r.chapter == set && r.profession == profession)
                    expected.push_back(id);
            }
            uint32_t cursor = 0, skill = 0;
            while (ConstSkillFindNext(set, profession, &cursor, &skill)) found.push_back(skill);
            EXPECT_EQ(found, expected) << set << "/" << profession;
            EXPECT_EQ(cursor, kConstSkillCount);
        }
    }
}

} // namespace
