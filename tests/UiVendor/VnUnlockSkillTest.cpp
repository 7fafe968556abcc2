// The skill unlock page on the real skill list: a profession choice asks for its skills (request
// 65) and empties the list until the answer arrives, an elite skill costs 3000 points and another
// 1000, the unlock button follows the points, the unlock sends the base skill (request 65 +
// 0x10000000) and the account's notice marks the skill; unknown skill ids are left out.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Core/PrApi.h"
#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnTest.h"
#include "Ui/Vendor/VnUnlockSkill.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_unlock_skill_test {

namespace {

using itemtest::Words;

// Skills of the table with the properties a test needs.
uint32_t FindSkill(bool elite, bool paired) {
    for (uint32_t s = 1; s < kConstSkillCount; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if (ConstSkillGetMark(*r) != kConstSkillMarkPlayable) continue;
        if (((r->flags & kVnUnlockSkillEliteFlag) != 0) != elite) continue;
        if ((r->related != kConstSkillNone) != paired) continue;
        if (r->flags & kVnUnlockSkillPvpFlag) continue;
        return s;
    }
    return 0;
}

TEST(VnUnlockSkillRules, EliteSkillsCostThreeThousandAndOthersOneThousand) {
    const uint32_t plain = FindSkill(false, false), elite = FindSkill(true, false);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(elite, 0u);
    const struct {
        uint32_t skill, cost, mode;
    } cases[] = {{plain, 1000, 2}, {elite, 3000, 3}, {kConstSkillCount + 5, 1000, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(VnUnlockSkillCost(c.skill), c.cost) << c.skill;
        EXPECT_EQ(VnUnlockSkillCostMode(c.skill), c.mode) << c.skill;
    }
    const uint32_t paired = FindSkill(false, true);
    if (paired) {
        const uint32_t variant = ConstSkillGet(paired)->related;
        EXPECT_EQ(VnUnlockSkillListed(paired), variant);
        if (ConstSkillGet(variant)->flags & kVnUnlockSkillPvpFlag) {
            EXPECT_EQ(VnUnlockSkillBase(variant), paired);
        }
    }
    EXPECT_EQ(VnUnlockSkillListed(plain), plain);
    EXPECT_EQ(VnUnlockSkillBase(plain), plain);
}

class VnUnlockSkillTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "3 -\n967 Done\n1070 Points %num1%\n1075 Costs %num1%\n1078 Unlock\n"
                                             "1079 Pick a profession\n58902 Skills of %str1%\n1066 %str1%\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        PrLoad(); // the skill list follows the grouping and view preferences
        VnPageSetProc(kVnPageUnlockSkill, &VnUnlockSkillPageProc);
        vendorfeed::Controlled(true);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 750, 750}, 0, 72, 0, L"Vendor");
        const VnPageRecord record{kVnPageUnlockSkill, 5, 0, 1};
        m_page = VnFrameAddPage(m_vendor, &record);
        Step(0.016f);
    }
    void TearDown() override {
        VnPageSetProc(kVnPageUnlockSkill, nullptr);
        vendorfeed::Controlled(false);
        vendorfeed::Points(kVnRewardCounter, 0);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId List() const { return PageChild(kVnUnlockSkillChildList); }
    void SetPoints(uint32_t points) {
        vendorfeed::Points(kVnRewardCounter, int32_t(points));
        Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kVnRewardCounter)));
        Step(0.016f);
    }
    void Lists(uint32_t kind, const std::vector<uint32_t>& unlocked, const std::vector<uint32_t>& lockable) {
        struct {
            uint32_t kind, countA;
            const uint32_t* a;
            uint32_t countB;
            const uint32_t* b;
        } note{kind, uint32_t(unlocked.size()), unlocked.data(), uint32_t(lockable.size()), lockable.data()};
        Broadcast(0x100000B7, &note);
        Step(0.016f);
    }
    uint32_t Count(uint32_t skill) const {
        uint32_t n = 0;
        FrameSend(List(), 75, intptr_t(skill), reinterpret_cast<intptr_t>(&n));
        return n;
    }
    bool Empty() const {
        uint32_t empty = 0;
        FrameSend(List(), 73, reinterpret_cast<intptr_t>(&empty), 0);
        return empty != 0;
    }
    void Select(uint32_t skill) {
        FrameSend(List(), 76, intptr_t(skill), 0);
        Step(0.016f);
    }
    bool UnlockOn() const { return FrameIsEnabled(PageChild(kVnUnlockSkillChildUnlock)) != 0; }
    std::vector<Words> Requests(uint32_t code) const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && w[0] == code) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

// The features summary sits on a plate: the plate's border takes its edges.
TEST_F(VnUnlockSkillTest, TheSummarySitsOnAPlate) {
    ASSERT_NE(m_page, 0u);
    const FrameId summary = PageChild(kVnUnlockSkillChildSummary);
    ASSERT_NE(summary, 0u);
    Step(0.016f);
    const struct FrameRect f = FrameGetFrameRect(summary), c = FrameGetClientRect(summary);
    EXPECT_FLOAT_EQ((f.x2 - f.x1) - (c.x2 - c.x1), 8.0f);
    EXPECT_FLOAT_EQ((f.y2 - f.y1) - (c.y2 - c.y1), 19.0f);
}

TEST_F(VnUnlockSkillTest, OnlyTheSkillThePointsCoverCanBeUnlocked) {
    ASSERT_NE(m_page, 0u);
    const uint32_t plain = FindSkill(false, false), elite = FindSkill(true, false);
    SetPoints(2500);
    // Choosing profession 2 asks for its skills.
    const FrameId button = PageChild(kVnUnlockSkillChildProfFirst + 1);
    ASSERT_EQ(VnUnlockSkillButtonProfession(kVnUnlockSkillChildProfFirst + 1), 2u);
    FrameNotify(button, 7, 0, 0);
    Step(0.016f);
    std::vector<Words> sent = Requests(65);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], (2u | 0x1000u) << 16);

    Lists(kVnPageUnlockSkill, {}, {plain, elite, kConstSkillCount + 9});
    EXPECT_EQ(Count(plain), 1u);
    EXPECT_EQ(Count(elite), 1u);
    EXPECT_EQ(Count(kConstSkillCount + 9), 0u) << "unknown ids are left out";

    const struct {
        uint32_t skill;
        bool enabled;
    } cases[] = {{elite, false}, {plain, true}};
    for (const auto& c : cases) {
        Select(c.skill);
        EXPECT_TRUE(FrameIsShown(PageChild(kVnUnlockSkillChildCost))) << c.skill;
        EXPECT_EQ(UnlockOn(), c.enabled) << c.skill;
    }
    FrameNotify(PageChild(kVnUnlockSkillChildUnlock), 6, 0, 0);
    Step(0.016f);
    sent = Requests(65);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][1], plain + 0x10000000u);
    EXPECT_FALSE(UnlockOn()) << "pending";
    const uint32_t other[2] = {kVnPageUnlockItem, 0};
    Broadcast(0x100000B8, other);
    Step(0.016f);
    EXPECT_FALSE(UnlockOn()) << "another page's answer";
    const uint32_t mine[2] = {kVnPageUnlockSkill, 0};
    Broadcast(0x100000B8, mine);
    Step(0.016f);
    EXPECT_TRUE(UnlockOn());

    // The account's notice marks the skill unlocked: it stays listed, the button goes off.
    const uint32_t note[2] = {plain, 0};
    Broadcast(0x100000C0, note);
    Step(0.016f);
    EXPECT_EQ(Count(plain), 1u);
    EXPECT_FALSE(UnlockOn());
    EXPECT_FALSE(FrameIsShown(PageChild(kVnUnlockSkillChildCost)));

    // Another profession empties the list until its answer arrives; another page's list is not ours.
    FrameNotify(PageChild(kVnUnlockSkillChildProfFirst + 2), 7, 0, 0);
    Step(0.016f);
    EXPECT_TRUE(Empty());
    Lists(kVnPageUnlockItem, {plain}, {elite});
    EXPECT_TRUE(Empty());
    Lists(kVnPageUnlockSkill, {plain}, {elite});
    EXPECT_FALSE(Empty());
}

// The vendor window takes its size from its page: the unlock page answers a width of its own and
// a height in which, laid out, the profession buttons, the summary, the skill list beside it and
// the buttons all show.
TEST_F(VnUnlockSkillTest, ThePageAnswersASizeThatShowsTheSummaryAndTheList) {
    ASSERT_NE(m_page, 0u);
    PumpTexts();
    const FrameSize wide = FrameCalcSize(m_page, FrameSize{2000, 0});
    EXPECT_GT(wide.w, 100.0f);
    EXPECT_LT(wide.w, 2000.0f) << "a width of its own, not all that is offered";
    EXPECT_EQ(FrameCalcSize(m_page, FrameSize{200, 0}).w, 200.0f) << "never wider than offered";
    // The window at the size its page answers.
    FrameSetRect(m_vendor, FramePoint{50, 50}, FrameCalcSize(m_vendor, FrameSize{2000, 0}));
    Step(0.016f);
    const struct FrameRect page = FrameGetFrameRect(m_page);
    for (uint32_t id : {uint32_t(kVnUnlockSkillChildSummary), uint32_t(kVnUnlockSkillChildList), uint32_t(kVnUnlockSkillChildHelp),
                        uint32_t(kVnUnlockSkillChildUnlock), uint32_t(kVnUnlockSkillChildExit), uint32_t(kVnUnlockSkillChildProfFirst)}) {
        const FrameId c = PageChild(id);
        ASSERT_NE(c, 0u) << id;
        EXPECT_TRUE(FrameIsShown(c)) << "child " << id;
        const struct FrameRect r = FrameGetFrameRect(c);
        EXPECT_TRUE(r.x1 >= page.x1 - 0.5f && r.x2 <= page.x2 + 0.5f && r.y1 >= page.y1 - 0.5f && r.y2 <= page.y2 + 0.5f)
            << "child " << id << " beyond the page";
    }
    const struct FrameRect list = FrameGetFrameRect(List());
    EXPECT_GE(list.y2 - list.y1, 90.0f) << "the skill list keeps its least height";
}

} // namespace

} // namespace uivendor_vn_unlock_skill_test
