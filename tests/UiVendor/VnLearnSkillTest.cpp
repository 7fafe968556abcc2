// The LearnSkill page: the skill price by points spent and the PvP variant mapping as rules,
// then the page in the item windows' test world: the accept button needs a selected skill, an
// unspent skill point and the gold (the point part of the cost line turns to the warning colour
// without a point), a purchase sends the dialog value (65) once, on PvP maps a listed variant
// is learned as its base and the base's learned note marks the variant known, and a change of
// the controlled character's professions closes the vendor.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Vendor/VnLearnSkill.h"
#include "Core/PrTest.h"
#include "Ui/Vendor/VnTest.h"

#include <gtest/gtest.h>

#include <map>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_learn_skill_test {

namespace {

using itemtest::kInventory;
using itemtest::Words;

// PairSkills links the first two ids to each other in the test rows, while the last two are left
// as compiled. Both paired ids must exist in the compiled table, because PairSkills copies their
// rows from it.
constexpr uint32_t kBase = 100, kVariant = 101, kPlain = 102, kOwned = 103;

// The tests' skill rows: a base skill paired with its PvP variant; the rest as compiled.
std::map<uint32_t, ConstSkillRow>& Rows() {
    // The map outlives each test, and PairSkills assigns the same two keys again. std::map keeps
    // its elements in place, so a row pointer handed out by FindSkill stays valid through that.
    static std::map<uint32_t, ConstSkillRow> rows;
    return rows;
}
// Test rows win over the compiled ones, and any other id gets whatever ConstSkillFind answers,
// including ids past the end of the table.
const ConstSkillRow* FindSkill(uint32_t skill) {
    const auto it = Rows().find(skill);
    return it != Rows().end() ? &it->second : ConstSkillFind(skill);
}
void PairSkills() {
    // Works on copies, so the compiled rows keep their values and only lookups through FindSkill
    // see the pairing.
    ConstSkillRow base = *ConstSkillGet(kBase), variant = *ConstSkillGet(kVariant);
    base.related = kVariant;
    // The flag is cleared on the base and set on the variant, so the direction of the pair doesn't
    // depend on what the compiled rows carry. The related fields alone point both ways and could
    // not tell the two apart.
    base.flags &= ~uint32_t(kVnLearnFlagVariant);
    variant.related = kBase;
    variant.flags |= kVnLearnFlagVariant;
    Rows()[kBase] = base;
    Rows()[kVariant] = variant;
    // The source stays installed after this call, so each user of PairSkills must reset it with
    // nullptr when done.
    VnLearnSetSkillSource(&FindSkill);
}

// A map the mission table marks as PvP.
uint32_t PvpMap() {
    // Reads each mission row as 32-bit words: either the PvP bit in word 4 or the PvP type in word
    // 3 is enough. When no row matches, the result is kConstMissionCount, one past the last valid
    // index, which callers can test for.
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const auto* w = reinterpret_cast<const uint32_t*>(ConstMissionGet(m));
        if ((w[4] & kVnLearnMapFlagPvp) || w[3] == kVnLearnMapTypePvp) return m;
    }
    return kConstMissionCount;
}
// The exact opposite of PvpMap: a map counts as peaceful only when both the flag and the type are
// absent.
uint32_t PeaceMap() {
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        const auto* w = reinterpret_cast<const uint32_t*>(ConstMissionGet(m));
        if (!(w[4] & kVnLearnMapFlagPvp) && w[3] != kVnLearnMapTypePvp) return m;
    }
    return kConstMissionCount;
}

TEST(VnLearnSkillRulesTest, PricesAndVariants) {
    // Pairs of points already spent and the expected price. The page test below relies on the
    // second pair: 12 points spent cost 350 gold.
    const uint32_t prices[][2] = {{0, 50}, {12, 350}, {19, 900}, {25, 1000}};
    for (const auto& p : prices) EXPECT_EQ(CharCliGetSkillPrice(p[0]), p[1]) << p[0];
    PairSkills();
    // Only a base on a PvP map changes its listed id (100 becomes 101). The variant maps back to
    // 100 for learning on any map, and an unpaired or unknown id passes through both functions
    // unchanged.
    struct Case {
        uint32_t skill;
        bool pvp;
        uint32_t listed, base;
    } cases[] = {
        {kBase, true, kVariant, kBase}, {kBase, false, kBase, kBase},       {kVariant, true, kVariant, kBase},
        {kPlain, true, kPlain, kPlain}, {kConstSkillCount + 5, true, kConstSkillCount + 5, kConstSkillCount + 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VnLearnListedSkill(c.skill, c.pvp), c.listed) << c.skill << "/" << c.pvp;
        EXPECT_EQ(VnLearnBaseSkill(c.skill), c.base) << c.skill;
    }
    VnLearnSetSkillSource(nullptr);
}

// SetUp creates the vendor frame on a peaceful map and Open adds the page to it. Tests then act
// through list messages, button notifications and broadcasts, each followed by a Step before the
// page's state is read, and purchases are checked in the harness's record of sent messages.
class VnLearnSkillTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        // Each line is a string id followed by its text, appended to the harness's own strings so
        // that those remain available.
        return ItemHarness::StringSource() + "9 , \n967 Cancel\n1038 Learn\n1039 Learn it\n1047 Cost: %str1%\n"
                                             "1084 Failed\n2507 %num1% point\n58900 %str1%/%str2%\n58901 %str1%\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before building on it.
        if (HasFatalFailure()) return;
        PrLoad();
        PairSkills();
        vendorfeed::Controlled(true);
        vendorfeed::MapId(PeaceMap());
        VnPageSetProc(kVnPageLearnSkill, &VnLearnSkillPageProc, &VnLearnSkillAcceptRecord);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageLearnSkill, nullptr);
        vendorfeed::Controlled(false);
        // The profession test lets the vendor close itself, so the frame is destroyed only if it
        // still exists. This comes before the skill source is reset, so an open page never
        // outlives the rows it was built from.
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        VnLearnSetSkillSource(nullptr);
        vendorfeed::MapId(kConstMissionCount);
        PrUnload();
        ItemHarness::TearDown();
    }
    // The flat list holds a skill and its flag in turn, so {kPlain, 0, kOwned, 1} gives a count of
    // 2. The record only points into the vector, which is taken by value and therefore lives until
    // the Step has run.
    FrameId Open(std::vector<uint32_t> pairs) {
        const VnLearnSkillRecord record{{kVnPageLearnSkill, 5, 0, 1}, uint32_t(pairs.size() / 2), pairs.data()};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId List() const { return PageChild(kVnLearnChildList); }
    bool AcceptEnabled() const { return FrameIsEnabled(PageChild(kVnLearnChildBtnAccept)) != 0; }
    uint32_t Listed(uint32_t skill) const {
        // Starts at 0 so that a message nobody answers reads as "not listed".
        uint32_t n = 0;
        FrameSend(List(), 75, intptr_t(skill), reinterpret_cast<intptr_t>(&n));
        return n;
    }
    // Message 76 sets the selection and notification 8 is then raised by hand, so the page hears
    // of the choice. The entry is read back from the list, and a result of {0, 0} means that
    // nothing was filled in.
    SkListEntry Select(uint32_t skill) {
        FrameSend(List(), 76, intptr_t(skill), 0);
        FrameNotify(List(), 8, 0, 0);
        Step(0.016f);
        SkListEntry e{0, 0};
        FrameSend(List(), 74, reinterpret_cast<intptr_t>(&e), 0);
        return e;
    }
    std::wstring CostSource() const {
        Array<wchar_t> text;
        FrameSend(PageChild(kVnLearnChildCost), 73, 0, reinterpret_cast<intptr_t>(&text));
        // An empty array may hold no terminated text, so it is turned into an empty string instead
        // of being read.
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    // Points spent are the earned ones less the unspent ones: Points(1, 13) means 12 spent. Both
    // values are stored before the broadcast, so the page can't react to a half-changed pair.
    void Points(int32_t unspent, int32_t earned) {
        vendorfeed::Points(13, unspent);
        vendorfeed::Points(14, earned);
        FrameBroadcast(kUiCharPoints, 13, 0);
        Step(0.016f);
    }
    std::vector<uint32_t> Values() const {
        std::vector<uint32_t> out;
        for (const Words& w : Sent())
            if (w.size() >= 2 && w[0] == 65) out.push_back(w[1]);
        return out;
    }
    void Learned(uint32_t skill) {
        const uint32_t note[3] = {skill, 0, 0xFFFFFFFFu};
        Broadcast(kUiSkillCopyOwned, note);
        Step(0.016f);
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnLearnSkillTest, AcceptNeedsAPointAndGold) {
    // Gold is ample here, so the missing point is the only thing that can hold the button back.
    itemfeed::SetGold(kInventory, 1000, 0);
    Points(0, 12);
    ASSERT_NE(Open({kPlain, 0, kOwned, 1}), 0u);
    EXPECT_EQ(Select(kPlain).skill, kPlain);
    EXPECT_FALSE(AcceptEnabled()) << "no unspent point";
    EXPECT_NE(CostSource().find(L"<c=@Warning>"), std::wstring::npos) << "the point part warns";
    // One more point earned and one unspent keeps the spent count at 12, so the price stays at 350
    // while the point condition changes.
    Points(1, 13);
    EXPECT_TRUE(AcceptEnabled()) << "12 spent: 350 of 1000 gold";
    EXPECT_EQ(CostSource().find(L"<c=@Warning>"), std::wstring::npos);
    itemfeed::SetGold(kInventory, 349, 0);
    Step(0.016f);
    EXPECT_FALSE(AcceptEnabled()) << "349 gold";
    EXPECT_NE(CostSource().find(L"<c=@Warning>"), std::wstring::npos) << "the gold part warns";
    itemfeed::SetGold(kInventory, 350, 0);
    Step(0.016f);
    ASSERT_TRUE(AcceptEnabled());
    FrameNotify(PageChild(kVnLearnChildBtnAccept), 6, 0, 0);
    Step(0.016f);
    // The second click arrives while the first purchase is still unanswered and must send nothing.
    FrameNotify(PageChild(kVnLearnChildBtnAccept), 6, 0, 0);
    Step(0.016f);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{kPlain | kVnLearnDialogTag})) << "one purchase";
    EXPECT_FALSE(AcceptEnabled());
    const uint32_t failed[2] = {kVnPageLearnSkill, 5};
    Broadcast(kUiCharDialogPair, failed);
    Step(0.016f);
    EXPECT_NE(PageChild(kVnLearnChildError), 0u);
    EXPECT_TRUE(AcceptEnabled()) << "the failure ends the purchase";
}

TEST_F(VnLearnSkillTest, PvpVariantIsLearnedAsItsBase) {
    const uint32_t map = PvpMap();
    ASSERT_LT(map, kConstMissionCount) << "the mission table has a PvP map";
    // The map changes before the page opens, so the list is filled under the PvP rule from the
    // start.
    vendorfeed::MapId(map);
    itemfeed::SetGold(kInventory, 1000, 0);
    // No points are spent, so the price is 50 and neither gold nor points stand in the way.
    Points(2, 2);
    ASSERT_NE(Open({kBase, 0, kPlain, 0}), 0u);
    EXPECT_EQ(Listed(kVariant), 1u) << "listed as its variant";
    EXPECT_EQ(Listed(kBase), 0u);
    EXPECT_EQ(Select(kVariant).skill, kVariant);
    ASSERT_TRUE(AcceptEnabled());
    FrameNotify(PageChild(kVnLearnChildBtnAccept), 6, 0, 0);
    Step(0.016f);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{kBase | kVnLearnDialogTag})) << "sent as the base";
    // The note names the base although the list shows the variant, so the page has to translate
    // the id to find the row to mark.
    Learned(kBase);
    EXPECT_EQ(Listed(kVariant), 1u);
    EXPECT_EQ(Select(kVariant).flags & 1, 1u) << "the variant is known";
    EXPECT_FALSE(AcceptEnabled());
    // A known skill keeps the button off by itself, so another skill is needed to show that the
    // purchase is no longer pending.
    EXPECT_EQ(Select(kPlain).skill, kPlain);
    EXPECT_TRUE(AcceptEnabled()) << "the learned note ended the purchase";
}

TEST_F(VnLearnSkillTest, ProfessionChangeClosesTheVendorAndBadSkillsAreLeftOut) {
    // The second id is the first one past the skill table. Such entries must not keep the page
    // from opening or the valid skill from being listed.
    ASSERT_NE(Open({kPlain, 0, kConstSkillCount, 0, 70000, 1}), 0u);
    EXPECT_EQ(Listed(kPlain), 1u);
    const uint32_t other[3] = {41, 1, 2};
    Broadcast(kUiCharProfessions, other);
    Step(0.016f);
    EXPECT_TRUE(FrameIsValid(m_vendor)) << "another agent";
    // The first word names the agent; only a match with the controlled character may close the
    // vendor.
    const uint32_t mine[3] = {CharCliGetControlledAgent(), 1, 2};
    Broadcast(kUiCharProfessions, mine);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_vendor));
    m_vendor = 0;
}

} // namespace

} // namespace uivendor_vn_learn_skill_test
