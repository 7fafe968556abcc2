// The vendor window in the UI harness with pages of the test's own: the first page shows without
// a tab strip and stays current when more arrive, a tab switch reaches every page in order, a
// page's exit closes the window with all its pages, records the table cannot place are refused
// without ending anything, and the transaction error texts.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlPage.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnTest.h"

#include <gtest/gtest.h>

#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_frame_test {

namespace {

// One message seen by TestPageProc. A page attached without a record is stored with kind 99, which
// no test here expects.
struct PageEvent {
    FrameId page;
    uint32_t kind; // the record's kind at creation; 70 for a tab switch
};
// Written by the pages in order of arrival, so an index is also a position in time. SetUp empties
// it, and a test that cares only about later messages empties it again.
std::vector<PageEvent> s_events;

// Stands in for the real pages of the four kinds SetUp binds. As they share it, a test tells them
// apart by frame id.
intptr_t TestPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        // The record is valid while the page is created: its kind is read here.
        const auto* record = wparam ? *reinterpret_cast<const VnPageRecord* const*>(wparam) : nullptr;
        // On attach, wparam points to a pointer to the record, so the outer pointer is checked
        // before it is followed and the inner one before its kind is read. The message then goes
        // on to FrameDefaultProc, unlike a tab switch, which ends here.
        s_events.push_back(PageEvent{msg->frame, record ? record->kind : 99});
    }
    if (msg->code == kVnPageMsgTabSwitch) {
        s_events.push_back(PageEvent{msg->frame, 70});
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// What the craft page's check answers. A test flips it to have a well-formed record of a bound
// kind refused.
bool s_acceptAnswer = true;
bool Accept(const VnPageRecord*) { return s_acceptAnswer; }

class VnFrameTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        s_events.clear();
        s_acceptAnswer = true;
        // Kinds left out of this list stay unbound by the fixture; the refusal test uses
        // kVnPageLearnSkill as such a kind. Only the craft page gets a check, so the others accept
        // their records without one.
        for (uint32_t kind : {kVnPageBuy, kVnPageSell, kVnPageCraft, kVnPageGuildTabard})
            VnPageSetProc(kind, &TestPageProc, kind == kVnPageCraft ? &Accept : nullptr);
        m_frame = CreateAt(&VnFrameProc, FrameRect{100, 100, 600, 500}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        // The bindings are made per kind and not per window, so they would outlast this test if
        // they were not taken back.
        for (uint32_t kind : {kVnPageBuy, kVnPageSell, kVnPageCraft, kVnPageGuildTabard}) VnPageSetProc(kind, nullptr);
        if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
        UiHarness::TearDown();
    }
    // Returns 0 when the record is refused. The record lives on this call's stack, so a page
    // cannot keep a pointer to it past creation.
    FrameId Add(uint32_t kind) {
        const VnPageRecord record{kind, 5, 0, 0};
        const FrameId page = VnFrameAddPage(m_frame, &record);
        Step(0.016f);
        return page;
    }
    FrameId Pages() const { return FrameGetChild(m_frame, kVnFrameChildPages); }
    // A tab is a child of the page control under the complement of its page index: page 0 has id
    // 0xFFFFFFFF, page 1 has 0xFFFFFFFE.
    FrameId Tab(uint32_t page) const { return FrameGetChild(Pages(), uint32_t(~page)); }
    // The control writes the index through lparam. If it does not answer, 99 remains and matches
    // no page the tests add.
    uint32_t Current() const {
        uint32_t current = 99;
        FrameSend(Pages(), 73, 0, reinterpret_cast<intptr_t>(&current));
        return current;
    }

    FrameId m_frame = 0;
};

TEST_F(VnFrameTest, FirstPageShowsWithoutTabsAndStaysCurrent) {
    const FrameId buy = Add(kVnPageBuy);
    ASSERT_NE(buy, 0u);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].page, buy);
    EXPECT_EQ(s_events[0].kind, kVnPageBuy) << "the page gets the record while it is created";
    EXPECT_EQ(VnFrameGetPageCount(m_frame), 1u);
    EXPECT_TRUE(FrameIsShown(buy));
    // Either outcome passes: no tab frame at all, or one that exists but is hidden.
    EXPECT_FALSE(Tab(0) && FrameIsShown(Tab(0))) << "a single page shows no tab strip";

    const FrameId sell = Add(kVnPageSell);
    ASSERT_NE(sell, 0u);
    EXPECT_EQ(VnFrameGetPageCount(m_frame), 2u);
    EXPECT_EQ(VnFrameGetPage(m_frame, 0), buy);
    EXPECT_EQ(VnFrameGetPage(m_frame, 1), sell);
    ASSERT_NE(Tab(0), 0u);
    ASSERT_NE(Tab(1), 0u);
    EXPECT_TRUE(FrameIsShown(Tab(0)));
    EXPECT_TRUE(FrameIsShown(Tab(1)));
    EXPECT_EQ(Current(), 0u) << "the first page stays selected";
    EXPECT_TRUE(FrameIsShown(buy));
    EXPECT_FALSE(FrameIsShown(sell));
}

TEST_F(VnFrameTest, TabSwitchReachesEveryPageInOrder) {
    const FrameId buy = Add(kVnPageBuy);
    const FrameId sell = Add(kVnPageSell);
    const FrameId tabard = Add(kVnPageGuildTabard);
    // Drops the three attach events, so that entries 0 to 2 below can only come from the click.
    s_events.clear();
    ClickOn(Tab(2));
    Step(0.016f);
    EXPECT_EQ(Current(), 2u);
    // Three events for one click: the pages that are not selected hear of the switch too.
    ASSERT_EQ(s_events.size(), 3u);
    const FrameId order[] = {buy, sell, tabard};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s_events[i].page, order[i]) << i;
        EXPECT_EQ(s_events[i].kind, 70u) << i;
    }
}

TEST_F(VnFrameTest, PageExitClosesTheWindowWithAllPages) {
    const FrameId buy = Add(kVnPageBuy);
    const FrameId sell = Add(kVnPageSell);
    FrameNotify(sell, 8, 0, 0); // another code leaves the window alone
    Step(0.016f);
    ASSERT_TRUE(FrameIsValid(m_frame));
    FrameNotify(sell, kVnPageNotifyExit, 0, 0);
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_frame));
    EXPECT_FALSE(FrameIsValid(buy));
    EXPECT_FALSE(FrameIsValid(sell));
    // The id is stale now; with 0 here TearDown skips the window.
    m_frame = 0;
}

TEST_F(VnFrameTest, RecordsWithoutAPageAreRefused) {
    // One page goes in first, so each refusal is measured against a count of 1 and would show if
    // it removed the page as well as if it added one.
    ASSERT_NE(Add(kVnPageBuy), 0u);
    s_acceptAnswer = false;
    struct Case {
        uint32_t kind;
        const char* why;
    } cases[] = {
        {kVnPageNone, "kind 7 has no page"},
        {17, "outside the table"},
        {0xFFFFFFFFu, "far outside the table"},
        {kVnPageLearnSkill, "a page nobody bound"},
        {kVnPageCraft, "the page's check refuses the record"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Add(c.kind), 0u) << c.why;
        EXPECT_EQ(VnFrameGetPageCount(m_frame), 1u) << c.why;
    }
    EXPECT_EQ(VnFrameAddPage(m_frame, nullptr), 0u);
    // The same kind is accepted once the check agrees, so the earlier refusal came from the check
    // and left nothing behind that blocks the kind.
    s_acceptAnswer = true;
    EXPECT_NE(Add(kVnPageCraft), 0u);
    EXPECT_EQ(VnFrameGetPageCount(m_frame), 2u);
    EXPECT_EQ(VnPageTable(17), nullptr);
    // These two kinds are not bound by the fixture, yet their table entries carry titles.
    ASSERT_NE(VnPageTable(kVnPageUnlockHero), nullptr);
    EXPECT_EQ(VnPageTable(kVnPageUnlockHero)->title, 36206u);
    EXPECT_EQ(VnPageTable(kVnPageGuildAdjustFaction)->title, 1008u);
}

// The kind is varied for error 2, where kind 0 gives 58770, kind 8 gives 1033, and kinds 1 and 11
// give 1084. Codes without a text of their own, such as 4, 13 or 0xFFFFFFFF, also end at 1084.
TEST(VnTransactionErrorTextTest, ErrorCodesGiveTheirTexts) {
    struct Case {
        uint32_t kind, error;
        TextId text;
    } cases[] = {
        {1, 1, 58771},  {0, 2, 58770},  {8, 2, 1033},   {1, 2, 1084},  {11, 2, 1084}, {1, 3, 1083},
        {1, 5, 1085},   {1, 6, 1086},   {1, 7, 1088},   {1, 8, 1089},  {1, 9, 1087},  {1, 10, 1055},
        {1, 11, 1064},  {1, 12, 1035},  {1, 14, 1034},  {1, 15, 1091}, {1, 17, 1090}, {1, 18, 1092},
        {1, 19, 1093},  {1, 0, 1084},   {1, 4, 1084},   {1, 13, 1084}, {1, 16, 1084}, {1, 20, 1084},
        {0, 0xFFFFFFFFu, 1084},
    };
    for (const Case& c : cases) EXPECT_EQ(VnTransactionErrorText(c.kind, c.error), c.text) << c.kind << "/" << c.error;
}

} // namespace

} // namespace uivendor_vn_frame_test
