// The Collect page: the exact give as a table (stacks smallest first, the last in part), then
// the page in the item windows' test world with a sample the server described: matching
// stacks of the carried bags count, stored ones do not, the shortfall line and the accept
// button follow the bags, an item heard twice counts once, and the give (83) carries the
// stacks with their quantities in order and the chosen reward.
#include "tests/UiSocial/ItemHarness.h"
#include "tests/UiVendor/VendorFeed.h"

#include "Engine/Controls/CtlView.h"
#include "Ui/Vendor/VnCollect.h"

#include <gtest/gtest.h>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_collect_test {

namespace {

using itemtest::kBag0;
using itemtest::kInventory;
using itemtest::Words;

// Stacks are ordered by quantity, keeping the given order for equal ones, and taken whole until
// the need is met; the last one is cut to the remainder. For 10 from 6, 3 and 5 that is 3, then 5,
// then 2 of the 6. If the total falls short, the plan fails and both lists stay empty.
TEST(VnCollectRulesTest, TheGiveIsExact) {
    struct Case {
        const char* what;
        std::vector<VnCollectStack> stacks;
        uint32_t need;
        bool ok;
        std::vector<uint32_t> items, quantities;
    } cases[] = {
        {"10 from 6, 3 and 5", {{1, 6}, {2, 3}, {3, 5}}, 10, true, {2, 3, 1}, {3, 5, 2}},
        {"exactly the stacks", {{1, 6}, {2, 4}}, 10, true, {2, 1}, {4, 6}},
        {"the smallest suffice", {{1, 6}, {2, 1}, {3, 2}}, 3, true, {2, 3}, {1, 2}},
        {"equal stacks in the given order", {{5, 2}, {4, 2}}, 3, true, {5, 4}, {2, 1}},
        {"too few", {{1, 6}, {2, 3}}, 10, false, {}, {}},
        {"nothing needed", {{1, 6}}, 0, true, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> items, quantities;
        EXPECT_EQ(VnCollectPlanGive(c.stacks, c.need, &items, &quantities), c.ok) << c.what;
        EXPECT_EQ(items, c.items) << c.what;
        EXPECT_EQ(quantities, c.quantities) << c.what;
    }
}

constexpr uint32_t kSample = 600, kRewardA = 610, kRewardB = 611;
// Stacks with kOtherKey agree with the sample in all the rest, so the key alone decides whether
// they count.
constexpr uint32_t kKey = 4242, kOtherKey = 4343;
constexpr uint32_t kStorageBag = 105;

class VnCollectTest : public itemtest::ItemHarness {
public:
    std::string StringSource() const override {
        return ItemHarness::StringSource() + "967 Done\n968 Collect\n969 %num1% more %str1%\n970 Accept\n971 Take\n"
                                             "1084 Failed\n";
    }
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        itemfeed::Bag(kInventory, itemfeed::kStorage, 8, kStorageBag, 10);
        // The sample's own quantity, 10, is the number the page asks for. Its other values equal
        // those Stack uses, which is what makes those stacks match.
        vendorfeed::Described(kSample, 14, 0x80000, 1498, 0, kKey, 10);
        vendorfeed::Item(kRewardA, 15, 0);
        vendorfeed::Item(kRewardB, 15, 0);
        vendorfeed::Controlled(true);
        VnPageSetProc(kVnPageCollect, &VnCollectProc, &VnCollectAcceptRecord);
        m_vendor = CreateAt(&VnFrameProc, FrameRect{50, 50, 650, 650}, 0, 72, 0, L"Vendor");
    }
    void TearDown() override {
        VnPageSetProc(kVnPageCollect, nullptr);
        vendorfeed::Controlled(false);
        if (m_vendor && FrameIsValid(m_vendor)) FrameDestroy(m_vendor);
        ItemHarness::TearDown();
    }
    // The item is described before it is placed, so it is known by the time the bag reports it.
    // The defaults make a matching stack in a carried bag.
    void Stack(uint32_t id, uint32_t quantity, uint32_t slot, uint32_t key = kKey, uint32_t bag = kBag0) {
        vendorfeed::Described(id, 14, 0x80000, 1498, 0, key, quantity);
        itemfeed::Place(kInventory, id, bag, slot);
        Step(0.016f);
    }
    // The record points at the local reward list and text, which stay alive through the step. A
    // sample of 0 means that nothing has to be given.
    FrameId Open(uint32_t sample = kSample) {
        const uint32_t rewards[2] = {kRewardA, kRewardB};
        const std::wstring words = TextEncode(968);
        const VnCollectRecord record{{kVnPageCollect, 5, 0, 1}, 1.0f, 2, rewards, words.c_str(), sample};
        m_page = VnFrameAddPage(m_vendor, &record.head);
        Step(0.016f);
        return m_page;
    }
    FrameId PageChild(uint32_t id) const { return FrameGetChild(m_page, id); }
    FrameId Row(uint32_t item) const { return FrameGetChild(CtlViewGetContent(PageChild(kVnCollectChildList)), item); }
    bool AcceptEnabled() const { return FrameIsEnabled(PageChild(kVnCollectChildBtnAccept)) != 0; }
    bool ShortfallShown() const { return FrameIsShown(PageChild(kVnCollectChildShortfall)) != 0; }
    void Choose(uint32_t reward) {
        FrameNotify(Row(reward), kVnItemNotifyClick, 0, 0);
        Step(0.016f);
    }
    // The notification is raised directly on the button, so a test can also press it while it is
    // disabled and check that the page sends nothing.
    void Accept() {
        FrameNotify(PageChild(kVnCollectChildBtnAccept), 6, 0, 0);
        Step(0.016f);
    }
    // Both request codes are collected, so a test that expects silence also catches a request of
    // the other form.
    std::vector<Words> Requests() const {
        std::vector<Words> out;
        for (const Words& w : Sent())
            if (!w.empty() && (w[0] == 80 || w[0] == 83)) out.push_back(w);
        return out;
    }

    FrameId m_vendor = 0, m_page = 0;
};

TEST_F(VnCollectTest, MetRequirementGivesExactlyAndTheReward) {
    Stack(701, 6, 0);
    Stack(702, 3, 1);
    Stack(703, 5, 2);
    Stack(704, 9, 3, kOtherKey);         // another kind
    // Counting the last two stacks as well would give 32 and change the give, since all the
    // matching stacks are sorted together.
    Stack(705, 9, 0, kKey, kStorageBag); // in storage
    ASSERT_NE(Open(), 0u);
    EXPECT_FALSE(ShortfallShown()) << "14 of 10 carried";
    EXPECT_EQ(VnItemGetItem(PageChild(kVnCollectChildDetail)), kRewardA) << "the first reward is chosen";
    EXPECT_TRUE(AcceptEnabled());
    Choose(kRewardB);
    EXPECT_EQ(VnItemGetItem(PageChild(kVnCollectChildDetail)), kRewardB);
    EXPECT_TRUE(AcceptEnabled());
    Accept();
    const std::vector<Words> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    const Words& w = sent[0];
    ASSERT_EQ(w[0], 83u);
    EXPECT_EQ(w[1], uint32_t(kVnPageCollect));
    EXPECT_EQ(w[2], 0u) << "no gold given";
    // An 83 message holds its code, the page kind, the gold and a count, then 16 fixed item slots
    // in words 4 to 19. The quantity count follows in word 20, whatever number of slots is filled.
    ASSERT_EQ(w[3], 3u);
    EXPECT_EQ(Words(w.begin() + 4, w.begin() + 7), (Words{702, 703, 701})) << "3, 5, then the 6-stack";
    ASSERT_EQ(w[20], 3u);
    // Quantities are packed one per byte, so the 16 of them take words 21 to 24; word 25 is then
    // the gold received, and the reward list starts with its count in word 26.
    const auto* q = reinterpret_cast<const uint8_t*>(&w[21]);
    EXPECT_EQ(Words(q, q + 3), (Words{3, 5, 2})) << "the last stack in part";
    EXPECT_EQ(w[26], 1u) << "one reward";
    EXPECT_EQ(w[27], kRewardB);
    EXPECT_FALSE(AcceptEnabled()) << "pending";
    Accept();
    EXPECT_EQ(Requests().size(), 1u);
    // A successful answer is matched by its kind alone, so one word is enough here.
    const uint32_t done[1] = {kVnPageCollect};
    Broadcast(kUiCharVendorValue, done);
    Step(0.016f);
    EXPECT_TRUE(AcceptEnabled());
}

TEST_F(VnCollectTest, ShortfallFollowsTheBagsAndDuplicatesCountOnce) {
    Stack(701, 6, 0);
    Stack(702, 3, 1);
    ASSERT_NE(Open(), 0u);
    Choose(kRewardA);
    EXPECT_TRUE(ShortfallShown()) << "1 more";
    EXPECT_FALSE(AcceptEnabled());
    // The same item heard twice must not count twice.
    const uint32_t again[4] = {kInventory, 702, 0, 1};
    // Counting 702 again would make 6 + 3 + 3 = 12 and hide the shortfall, although only 9 are
    // carried.
    Broadcast(kUiItemPlaced, again);
    Step(0.016f);
    EXPECT_TRUE(ShortfallShown()) << "still 1 more";
    Stack(703, 5, 2);
    EXPECT_FALSE(ShortfallShown());
    EXPECT_TRUE(AcceptEnabled());
    itemfeed::TakeOut(kInventory, 703);
    Step(0.016f);
    EXPECT_TRUE(ShortfallShown()) << "the stack moved away";
    EXPECT_FALSE(AcceptEnabled());
    // Removing 703 left 9; one more in stack 701 makes exactly 10, so the boundary itself must
    // count as met. No item is placed here, so the page has to listen for quantity changes too.
    itemfeed::Quantity(701, 7);
    Step(0.016f);
    EXPECT_FALSE(ShortfallShown()) << "a grown stack";
    EXPECT_TRUE(AcceptEnabled());
}

// What the in-game view does with a merchant's page: the vendor window adds it.
FrameId s_window = 0;
// Takes the dialog message only while a window is set and a record came with it; everything else
// goes to the default proc. The target window is a static because the proc itself carries no
// pointer to the fixture.
intptr_t PageOpener(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiCharDialog && wparam && s_window) {
        VnFrameAddPage(s_window, reinterpret_cast<const VnPageRecord*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(VnCollectTest, TheServersPageMessagesOpenTheCollector) {
    Stack(701, 6, 0);
    Stack(702, 3, 1);
    Stack(703, 5, 2);
    s_window = m_vendor;
    const FrameId opener = FrameCreate(0, 0, 0, &PageOpener, 0, nullptr);
    FrameSubscribe(opener, kUiCharDialog);
    // The list carries no separate sample field: its first value becomes the sample and the
    // remaining two the rewards.
    vendorfeed::MerchantPage(5, kVnPageCollect, {kSample, kRewardA, kRewardB}, TextEncode(968));
    Step(0.016f);
    // Cleaned up before the first assertion, because a failing ASSERT leaves the test at once and
    // would keep the window set for later ones.
    FrameDestroy(opener);
    s_window = 0;
    // Open was not used, so m_page is taken from the vendor here; the child helpers depend on it.
    m_page = VnFrameGetPage(m_vendor, 0);
    ASSERT_NE(m_page, 0u);
    EXPECT_NE(Row(kRewardA), 0u);
    EXPECT_NE(Row(kRewardB), 0u);
    ASSERT_NE(PageChild(kVnCollectChildShortfall), 0u) << "the sample is the list's first value";
    EXPECT_FALSE(ShortfallShown());
    Choose(kRewardB);
    Accept();
    const std::vector<Words> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][27], kRewardB);
}

TEST_F(VnCollectTest, AGiveOfMoreThanSixteenStacksSendsNothing) {
    // Sixteen stacks of 1 and one of 2. Smallest first, the ones add up to 16, so a need of 17
    // also calls for the last stack, one more than the message has slots for.
    for (uint32_t i = 0; i < 17; ++i) Stack(720 + i, i == 16 ? 2 : 1, i); // 18 in 17 stacks
    vendorfeed::Described(kSample, 14, 0x80000, 1498, 0, kKey, 17); // 17 needed: every stack
    ASSERT_NE(Open(), 0u);
    // The button checks the total, 18 of 17, and not the number of stacks; the limit shows up when
    // the give is planned on accepting.
    ASSERT_TRUE(AcceptEnabled());
    Accept();
    EXPECT_TRUE(Requests().empty());
    EXPECT_NE(PageChild(kVnCollectChildError), 0u);
    EXPECT_TRUE(AcceptEnabled()) << "nothing pending";
}

TEST_F(VnCollectTest, WithoutSampleTheRewardIsFreeAndUnknownRecordsAreRefused) {
    ASSERT_NE(Open(0), 0u);
    EXPECT_EQ(PageChild(kVnCollectChildShortfall), 0u);
    EXPECT_TRUE(AcceptEnabled()) << "the first reward is chosen, nothing is needed";
    Choose(kRewardA);
    Accept();
    const std::vector<Words> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 80u);
    EXPECT_EQ(sent[0][3], 0u) << "nothing given";
    // An 80 message has no quantity list, so after the 16 item slots the gold received is word 20
    // and the reward count word 21, earlier than in an 83.
    EXPECT_EQ(sent[0][21], 1u);
    EXPECT_EQ(sent[0][22], kRewardA);
    EXPECT_EQ(Open(999), 0u) << "a sample the item table does not know";
}

// The vendor window takes its size from its page: the collector answers a width of its own and a
// height in which, laid out, the shortfall line, the reward list, the chosen reward's detail and
// the buttons all show; the shortfall line's going makes the page shorter by its height.
TEST_F(VnCollectTest, ThePageAnswersASizeThatShowsItsDetailAndList) {
    ASSERT_NE(Open(), 0u);
    ASSERT_TRUE(ShortfallShown()) << "none of the 10 carried";
    // Measured while the shortfall line is shown; this height is the reference for the comparison
    // at the end.
    const FrameSize wide = FrameCalcSize(m_page, FrameSize{1000, 0});
    EXPECT_GT(wide.w, 100.0f);
    EXPECT_LT(wide.w, 1000.0f) << "a width of its own, not all that is offered";
    EXPECT_EQ(FrameCalcSize(m_page, FrameSize{200, 0}).w, 200.0f) << "never wider than offered";
    // The window at the size its page answers.
    const FrameSize own = FrameCalcSize(m_vendor, FrameSize{1000, 0});
    // The window is given the size it asked for, so the checks below cover what a player would get
    // and not the roomy rectangle from SetUp.
    FrameSetRect(m_vendor, FramePoint{50, 50}, own);
    Step(0.016f);
    const struct FrameRect page = FrameGetFrameRect(m_page);
    for (uint32_t id : {uint32_t(kVnCollectChildShortfall), uint32_t(kVnCollectChildDetail), uint32_t(kVnCollectChildList),
                        uint32_t(kVnCollectChildBtnAccept), uint32_t(kVnCollectChildBtnExit)}) {
        const FrameId c = PageChild(id);
        ASSERT_NE(c, 0u) << id;
        EXPECT_TRUE(FrameIsShown(c)) << "child " << id;
        const struct FrameRect r = FrameGetFrameRect(c);
        // Half a unit of tolerance absorbs rounding in the layout.
        EXPECT_TRUE(r.y1 >= page.y1 - 0.5f && r.y2 <= page.y2 + 0.5f) << "child " << id << " beyond the page";
    }
    const struct FrameRect list = FrameGetFrameRect(PageChild(kVnCollectChildList));
    EXPECT_GE(list.y2 - list.y1, 90.0f) << "the reward list keeps its least height";

    // Ten carried: the line goes, and the page's answer with it.
    Stack(701, 10, 0);
    ASSERT_FALSE(ShortfallShown());
    // The answer must drop by the line's height of 20, so hiding the line without measuring the
    // page again would leave a gap.
    EXPECT_NEAR(FrameCalcSize(m_page, FrameSize{1000, 0}).h, wide.h - 20.0f, 0.5f);
}

} // namespace

} // namespace uivendor_vn_collect_test
